// Ogg Vorbis and FLAC sounds on the headless platform's manual audio clock: what reaches the
// buffers of static and streamed sounds is the decoded data, looping goes back to the first
// sample, moving a streamed sound reads on from the sample it was moved to, and the sound bank
// plays an Ogg sample.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "korvel/bank.h"
#include "korvel/sound_bank.h"
#include "platform/headless_sound_control.h"
#include "unit/sound_formats_test_support.h"

using namespace korvel;
using namespace korvel::test;

namespace {

// Runs the same sound checks once per decoder plug-in, with the plug-in's file name as the test
// parameter. Each test decodes a file directly through the plug-in, loads the same bytes as a
// sound in the group, and compares the decoded data with what the sound device's buffer holds as
// the manual clock is stepped. Sounds move only when a test advances that clock, so the byte
// offsets expected at a given time are exact. The clock is switched to manual before the group
// exists and back only after the group and its timers are gone.
class ManualFormats : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(plat::headless::UseManualAudioClock(true));
        std::vector<const char*> files;
        plugins = std::make_unique<FormatPlugins>(std::initializer_list<const char*>{GetParam()});
        group.reset(CreateSoundGroup(nullptr));
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(group->Open(nullptr), 1);
    }
    void TearDown() override {
        // Sounds in the group may still be reading through the plug-ins' decoders, so the group
        // goes first. The clock can leave manual mode only when no timer is left, which is why the
        // timer count is checked before the switch.
        group.reset();
        plugins.reset();
        EXPECT_EQ(plat::headless::LiveTimers(), 0u);
        EXPECT_TRUE(plat::headless::UseManualAudioClock(false));
    }
    bool IsFlac() const { return std::string(GetParam()) == "flac.sft"; }
    // The result points into a static string that the next call overwrites, so use it before
    // asking for another name. For FLAC, "tone" becomes tone16.flac and "long" becomes long.flac.
    const char* File(const char* stem) const {
        static std::string name;
        name = std::string(stem) + (IsFlac() ? ".flac" : ".ogg");
        if (IsFlac() && std::string(stem) == "tone") name = "tone16.flac";
        return name.c_str();
    }
    // The file as the plug-in decodes it outside the sound.
    std::vector<u8> Decode(const std::string& bytes) {
        cMemoryInputStream stream;
        stream.Open(bytes.data(), static_cast<i32>(bytes.size()));
        // The filter reads from the local stream and is declared after it, so it is destroyed
        // first. If no filter opens, the result is empty and the callers' size checks stop the
        // test.
        FilterPtr filter = OpenFilter(plugins->Manager(), &stream);
        EXPECT_NE(filter, nullptr);
        return filter != nullptr ? ReadAll(filter.get()).data : std::vector<u8>();
    }
    // Copies the whole device buffer in ring order, starting at offset 0 and not at the play
    // cursor. The sound must have a device buffer, so the tests call this after Play. The bytes
    // are copied before Unlock because the locked pointer is not valid afterwards.
    static std::vector<u8> Buffer(cSound* s) {
        plat::IDirectSoundBuffer* b = Device(s)->buffer;
        void* p = nullptr;
        plat::DWORD n = 0;
        EXPECT_EQ(b->Lock(0, s->bufferSize, &p, &n, nullptr, nullptr, 0), plat::DS_OK);
        std::vector<u8> bytes(static_cast<u8*>(p), static_cast<u8*>(p) + n);
        b->Unlock(p, n, nullptr, 0);
        return bytes;
    }
    // There is no bounds check: from + n must not exceed the size of v, so callers first assert
    // the size of the decoded data.
    static std::vector<u8> Slice(const std::vector<u8>& v, size_t from, size_t n) {
        return std::vector<u8>(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(from + n));
    }
    std::unique_ptr<FormatPlugins> plugins;
    GroupPtr group;
};

std::vector<const char*> Plugins() {
    std::vector<const char*> p;
    for (const VorbisPlugin& v : kVorbisPlugins) p.push_back(v.file);
    p.push_back("flac.sft");
    return p;
}

}  // namespace

TEST_P(ManualFormats, StaticSoundHoldsTheDecodedSecond) {
    KORVEL_SOUND_FILE(bytes, File("tone"));
    const std::vector<u8> data = Decode(bytes);
    ASSERT_EQ(data.size(), 88200u);
    cSound* s = group->LoadSound(OwnedStream(bytes), 1, 0);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(+s->isStatic, 1);
    ASSERT_EQ(s->Play(), 1);
    EXPECT_TRUE(Buffer(s) == data);
    // The sound lasts one second: at 900 ms it is still playing, and at 1100 ms it has passed its
    // end.
    plat::headless::AdvanceAudioClock(900);
    EXPECT_EQ(s->IsPlaying(), 1);
    plat::headless::AdvanceAudioClock(200);
    EXPECT_EQ(s->IsPlaying(), 0);
    EXPECT_EQ(s->IsFinished(), 1);
}

// Three seconds of 8000 Hz mono: a ring of 19200 bytes refilled by 800 bytes a tick.
TEST_P(ManualFormats, StreamedSoundPlaysTheDecodedDataThroughTheRing) {
    KORVEL_SOUND_FILE(bytes, File("long"));
    const std::vector<u8> data = Decode(bytes);
    ASSERT_EQ(data.size(), 48000u);
    cSound* s = group->LoadSound(OwnedStream(bytes), 1, 0);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(+s->isStatic, 0);
    ASSERT_EQ(+s->bufferSize, 19200u);
    ASSERT_EQ(s->Play(), 1);
    EXPECT_TRUE(Buffer(s) == Slice(data, 0, 19200));
    std::vector<u8> heard;  // what the ring held, a tick at a time, as the cursor passed it
    for (int tick = 0; tick < 60; ++tick) {
        // The ring is copied before the clock moves, because the next tick overwrites the 800
        // bytes just played. A lap is 24 ticks, so tick 24 reads offset 0 again and finds decoded
        // bytes 19200 to 19999 there. Sixty ticks of 800 bytes make up all 48000.
        const std::vector<u8> ring = Buffer(s);
        const size_t at = (static_cast<size_t>(tick) * 800) % 19200;
        heard.insert(heard.end(), ring.begin() + static_cast<std::ptrdiff_t>(at), ring.begin() + static_cast<std::ptrdiff_t>(at + 800));
        plat::headless::AdvanceAudioClock(50);
    }
    EXPECT_TRUE(heard == data);
    plat::headless::AdvanceAudioClock(3000);
    EXPECT_EQ(s->IsFinished(), 1);
    EXPECT_EQ(s->GetPosition(), 48000u);
}

// A second of 8000 Hz looped: the ring holds it and then its start again.
TEST_P(ManualFormats, LoopsGoBackToTheFirstSample) {
    KORVEL_SOUND_FILE(bytes, File("long"));
    const std::vector<u8> data = Decode(bytes);
    ASSERT_EQ(data.size(), 48000u);
    cSound* s = group->LoadSound(OwnedStream(bytes), 1, 0);
    ASSERT_NE(s, nullptr);
    s->SetLoop(1, 2);
    ASSERT_EQ(s->Play(), 1);
    // 48000 bytes through a 19200-byte ring: after 2.4 s the second pass begins at 48000 - 38400.
    plat::headless::AdvanceAudioClock(2400);
    const std::vector<u8> ring = Buffer(s);
    // 2.4 s at 16000 bytes per second is 38400 bytes, exactly two laps, so ring offset 0 lines up
    // with data byte 38400.
    EXPECT_TRUE(Slice(ring, 9600, 9600) == Slice(data, 0, 9600));
    EXPECT_TRUE(Slice(ring, 0, 9600) == Slice(data, 38400, 9600));
    // Two passes last 6 s: the clock now stands at 5.4 s, and the next step takes it to 6.6 s.
    plat::headless::AdvanceAudioClock(3000);
    EXPECT_EQ(s->IsFinished(), 0);
    plat::headless::AdvanceAudioClock(1200);
    EXPECT_EQ(s->IsFinished(), 1);
}

TEST_P(ManualFormats, MovedStreamReadsOnFromThatSample) {
    KORVEL_SOUND_FILE(bytes, File("long"));
    const std::vector<u8> data = Decode(bytes);
    ASSERT_EQ(data.size(), 48000u);
    cSound* s = group->LoadSound(OwnedStream(bytes), 1, 0);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Play(), 1);
    // Two ticks have already refilled the first 1600 bytes of the ring, so the match below shows
    // that the move rewrites it from offset 0.
    plat::headless::AdvanceAudioClock(100);
    s->SetPositionMs(1250);  // sample 10000
    EXPECT_EQ(s->GetPosition(), 20000u);
    // The slice ends at byte 39200, short of 48000, so no silence is expected in the ring.
    EXPECT_TRUE(Buffer(s) == Slice(data, 20000, 19200));
}

INSTANTIATE_TEST_SUITE_P(Plugins, ManualFormats, ::testing::ValuesIn(Plugins()),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

TEST(ManualFormatBank, PlaysAnOggSample) {
    KORVEL_SOUND_FILE(bytes, "tone.ogg");
    ASSERT_TRUE(plat::headless::UseManualAudioClock(true));
    {
        FormatPlugins plugins({"vorbis.sft", "wave.sft"});
        GroupPtr group(CreateSoundGroup(nullptr));
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(group->Open(nullptr), 1);
        BankSet* ctx = CreateBankSet(nullptr, nullptr);
        ASSERT_NE(ctx, nullptr);
        const u32 h = AddSound(ctx, SOUND_KIND_SAMPLE, "tone", bytes.data(), static_cast<u32>(bytes.size()));
        ASSERT_NE(h, 0u);
        const char* piece = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(h));
        // The handle travels in the name pointer. Channel 0 leaves the choice to the bank, which
        // takes channel 1 here.
        ASSERT_EQ(PlaySound(group.get(), ctx, piece, nullptr, 0, 0, 0), 0);
        EXPECT_EQ(FindChannel(ctx, piece), 1);
        EXPECT_EQ(IsSoundPlaying(ctx, piece), 1);
        EXPECT_EQ(GetSoundLengthMs(ctx, SOUND_KIND_SAMPLE, piece), 1000u);
        plat::headless::AdvanceAudioClock(1100);
        EXPECT_EQ(IsSoundPlaying(ctx, piece), 0);
        // The bank set is destroyed while the group still exists, and its channel must give its
        // sound back to the group. The block then destroys the group before the plug-ins, and the
        // clock is switched back after that.
        DestroyBankSet(ctx);
        EXPECT_EQ(group->GetSoundCount(), 0);
    }
    EXPECT_TRUE(plat::headless::UseManualAudioClock(false));
}
