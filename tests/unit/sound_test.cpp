// The sound classes on both builds: the filter base class's conversion, loading through the wave
// plug-in (static or streaming, formats refused), the group's list, and real playback (under Wine
// into a PulseAudio null sink at real speed; waits poll with generous limits and time nothing).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "korvel/errors.h"
#include "sound/sound_device.h"
#include "unit/sound_test_support.h"

using namespace korvel;
using korvel::test::GroupPtr;
using korvel::test::OwnedStream;
using korvel::test::Pattern;
using korvel::test::SoundPlugins;
using korvel::test::WaveFile;

namespace {

WaveFormat Pcm(u32 rate, u16 bits, u16 channels) {
    const u16 block = static_cast<u16>(channels * bits / 8);
    return WaveFormat{1, channels, rate, rate * block, block, bits, 0};
}

// A filter of the library's base class over native bytes in memory.
class MemoryFilter final : public cSoundFilter {
public:
    MemoryFilter(const WaveFormat& native, std::vector<u8> data) : data_(std::move(data)) { nativeFormat = native; }
    u32 GetLength() override { return static_cast<u32>(data_.size()); }
    void Seek(u32 p) override { at_ = p < data_.size() ? p : data_.size(); }
    u32 Read(void* d, u32 n, u32* got) override {
        const std::size_t k = std::min<std::size_t>(n, data_.size() - at_);
        std::memcpy(d, data_.data() + at_, k);
        at_ += k;
        *got = static_cast<u32>(k);
        return 0;
    }
private:
    std::vector<u8> data_;
    std::size_t at_ = 0;
};

bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 600; ++i) {
        if (done()) return true;
        plat::Sleep(50);
    }
    return done();
}

}  // namespace

TEST(SoundVolume, AttenuationInHundredthsOfDecibels) {
    const struct {
        int volume;
        plat::LONG attenuation;
    } cases[] = {{500, -1003}, {100, -3333}, {0, -10000}, {-7, -10000}, {1000, 0}, {2000, 0}, {999, -1}};
    for (const auto& c : cases) EXPECT_EQ(VolumeAttenuation(c.volume), c.attenuation) << c.volume;
}

TEST(SoundFilterBase, SameFormatPassesThrough) {
    MemoryFilter f(Pcm(22050, 16, 2), Pattern(64));
    const WaveFormat same = Pcm(22050, 16, 2);
    f.SetOutputFormat(&same);
    EXPECT_EQ(f.converting, 0);
    EXPECT_EQ(f.convertBuffer, nullptr);
    std::vector<u8> out(100, 0xEE);
    u32 done = 0;
    EXPECT_EQ(f.ReadConverted(out.data(), 100, &done), 0u);
    EXPECT_EQ(done, 64u);
    EXPECT_EQ(std::vector<u8>(out.begin(), out.begin() + 64), Pattern(64));
}

TEST(SoundFilterBase, ConvertsAndReportsOutputBytes) {
    // 8-bit mono at 11025 Hz to 16-bit stereo at 22050 Hz: 8 output bytes per native byte.
    std::vector<u8> native = {0x80, 0xFF, 0x00};
    MemoryFilter f(Pcm(11025, 8, 1), native);
    const WaveFormat out = Pcm(22050, 16, 2);
    f.SetOutputFormat(&out);
    EXPECT_EQ(f.converting, 1);
    EXPECT_FLOAT_EQ(f.ratio, 8.0f);
    EXPECT_EQ(f.upFactor, 2);
    EXPECT_EQ(f.downFactor, 1);
    EXPECT_NE(f.convertBuffer, nullptr);
    EXPECT_EQ(std::memcmp(f.GetOutputFormat(), &out, sizeof out), 0);
    EXPECT_EQ(+f.GetNativeFormat()->samplesPerSec, 11025u);
    std::vector<i16> pcm(16, 0x5555);
    u32 done = 0;
    EXPECT_EQ(f.ReadConverted(pcm.data(), 64, &done), 0u);
    EXPECT_EQ(done, 24u);  // three native frames, each written twice in both channels
    const std::vector<i16> expected = {0, 0, 0, 0, 0x7F00, 0x7F00, 0x7F00, 0x7F00, -32768, -32768, -32768, -32768};
    EXPECT_EQ(std::vector<i16>(pcm.begin(), pcm.begin() + 12), expected);
    EXPECT_EQ(pcm[12], 0x5555);
}

TEST(SoundFilterBase, LargeReadsGoThroughTheBlockInPieces) {
    // More than the 1.2-second conversion block in one call, as a static sound's single fill asks.
    const u32 nativeBytes = 30000;
    MemoryFilter f(Pcm(11025, 8, 1), std::vector<u8>(nativeBytes, 0x90));
    const WaveFormat out = Pcm(11025, 16, 1);
    f.SetOutputFormat(&out);
    std::vector<u8> dest(2 * nativeBytes + 16, 0xEE);
    u32 done = 0;
    EXPECT_EQ(f.ReadConverted(dest.data(), 2 * nativeBytes, &done), 0u);
    EXPECT_EQ(done, 2 * nativeBytes);
    EXPECT_EQ(dest[2 * nativeBytes - 1], 0x10);
    EXPECT_EQ(dest[2 * nativeBytes], 0xEE);
}

TEST(SoundFilterBase, UnevenRatesNeverWritePastTheDestination) {
    // 44100 to 32000 Hz: the whole-number factor is 1, so frames go one to one while the ratio
    // asks for more native bytes than the destination holds once converted.
    MemoryFilter f(Pcm(44100, 16, 1), Pattern(40000));
    const WaveFormat out = Pcm(32000, 8, 1);
    f.SetOutputFormat(&out);
    EXPECT_EQ(f.downFactor, 1);
    std::vector<u8> dest(1016, 0xEE);
    u32 done = 0;
    f.ReadConverted(dest.data(), 1000, &done);
    EXPECT_LE(done, 1000u);
    EXPECT_GT(done, 0u);
    for (int i = 1000; i < 1016; ++i) EXPECT_EQ(dest[i], 0xEE) << i;
}

TEST(SoundGroups, NoGroupWithoutALoadedSoundFilterManager) {
    if (detail::SoundFilterManagerCount() != 0) GTEST_SKIP() << "a manager is loaded elsewhere";
    EXPECT_EQ(CreateSoundGroup(nullptr), nullptr);
}

TEST(SoundLoad, ShortSoundsAreStaticAndLongOnesStream) {
    SoundPlugins plugins;
    GroupPtr group(CreateSoundGroup(nullptr));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetFilterManager(), &plugins.Manager());
    const u32 rate = 11025;
    const u32 second = 4 * rate;                 // 16-bit stereo
    const u32 streaming = 4 * rate * 120 / 100;  // 52920
    const struct {
        u32 bytes;
        u32 flags;
        int isStatic;
        u32 bufferSize;
    } cases[] = {
        {second, 0, 1, second},
        {2 * streaming - 4, 0, 1, 2 * streaming - 4},
        {2 * streaming, 0, 0, streaming},
        {3 * second, 0, 0, streaming},
        {second, 1, 0, streaming},  // always streamed
    };
    for (const auto& c : cases) {
        cSound* s = group->LoadSound(OwnedStream(WaveFile(Pattern(c.bytes), rate, 16, 2)), 1, c.flags);
        ASSERT_NE(s, nullptr) << c.bytes;
        EXPECT_EQ(+s->isStatic, c.isStatic) << c.bytes;
        EXPECT_EQ(+s->bufferSize, c.bufferSize) << c.bytes;
    }
    EXPECT_EQ(group->GetSoundCount(), 5);
    cSound* first = group->GetNextSound(nullptr);
    EXPECT_EQ(first, nullptr);
    i32 position = group->GetFirstSound();
    int seen = 0;
    while (position != 0) {
        cSound* s = group->GetNextSound(&position);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(+s->group, group.get());
        ++seen;
    }
    EXPECT_EQ(seen, 5);
}

// Sounds open their streams through a loaded manager: the device's first one while it is loaded,
// then another, never one unloaded or destroyed.
TEST(SoundLoad, SoundsOpenThroughAManagerThatIsStillLoaded) {
    if (detail::SoundFilterManagerCount() != 0) GTEST_SKIP() << "a manager is loaded elsewhere";
    test::PluginFolder firstFolder({}, "_first"), secondFolder({}, "_second");
    firstFolder.Copy("../sound_filters/wave.sft", "wave.sft");
    secondFolder.Copy("../sound_filters/wave.sft", "wave.sft");
    const std::string wave = WaveFile(Pattern(400), 11025, 8, 1);
    auto* first = cSoundFilterManager::Create();
    ASSERT_NE(first, nullptr);
    cSoundFilterManager second, third;
    first->Load(firstFolder.Path().c_str(), 0);
    second.Load(secondFolder.Path().c_str(), 0);
    {
        GroupPtr group(CreateSoundGroup(nullptr));
        ASSERT_NE(group, nullptr);
        auto loads = [&] {
            cInputStream* stream = OwnedStream(wave);
            cSound* sound = group->LoadSound(stream, 1, 0);
            if (sound == nullptr) {
                stream->Delete();  // a sound that did not load took nothing over
                return false;
            }
            sound->Delete();
            return true;
        };
        EXPECT_EQ(group->GetFilterManager(), first);
        EXPECT_TRUE(loads());
        first->UnloadAll();
        EXPECT_EQ(group->GetFilterManager(), &second);
        EXPECT_TRUE(loads());
        first->Delete();
        EXPECT_TRUE(loads());
        // The third, loaded now, stands in once the second goes.
        third.Load(firstFolder.Path().c_str(), 0);
        EXPECT_EQ(group->GetFilterManager(), &second);
        second.UnloadAll();
        EXPECT_EQ(group->GetFilterManager(), &third);
        EXPECT_TRUE(loads());
        // Destroyed while loaded: let go of as well (its plug-ins stay loaded, and the device too).
        {
            cSoundFilterManager fourth;
            fourth.Load(secondFolder.Path().c_str(), 0);
            third.UnloadAll();
            EXPECT_EQ(group->GetFilterManager(), &fourth);
            fourth.cFilterManager::UnloadAll();  // its plug-ins, without the device's count
        }
        EXPECT_EQ(group->GetFilterManager(), nullptr);
        EXPECT_FALSE(loads());
        third.Load(firstFolder.Path().c_str(), 0);
        EXPECT_EQ(group->GetFilterManager(), &third);
        EXPECT_TRUE(loads());
    }
    third.UnloadAll();
    // The count the destroyed manager left goes with it: unload the device by hand.
    EXPECT_EQ(detail::SoundFilterManagerCount(), 1);
    detail::StopSoundDevice(nullptr);
    EXPECT_EQ(detail::SharedSoundDevice(), nullptr);
}

TEST(SoundLoad, FormatFacts) {
    SoundPlugins plugins;
    GroupPtr group(CreateSoundGroup(nullptr));
    ASSERT_NE(group, nullptr);
    cSound* s = group->LoadSound(OwnedStream(WaveFile(Pattern(22050), 22050, 8, 1)), 1, 2);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetLengthMs(), 1000u);
    EXPECT_EQ(s->GetFrequency(), 22050);
    EXPECT_EQ(+s->globalFocus, 1);
    EXPECT_EQ(+s->volume, 1000);
    unsigned char format[22];
    std::memset(format, 0xEE, sizeof format);
    s->GetFormat(format);
    const WaveFormat expected = Pcm(22050, 8, 1);
    EXPECT_EQ(std::memcmp(format, &expected, sizeof expected), 0);
    EXPECT_EQ(format[20], 0xEE);
    s->SetPositionMs(500);
    EXPECT_EQ(s->GetPosition(), 11025u);
    EXPECT_EQ(s->GetPositionMs(), 500u);
    s->SetPositionMs(5000);  // limited to the length
    EXPECT_EQ(s->GetPosition(), 22050u);
    // A static sound looped endlessly streams.
    ASSERT_EQ(+s->isStatic, 1);
    s->SetLoop(1, 0);
    EXPECT_EQ(+s->isStatic, 0);
    EXPECT_EQ(+s->bufferSize, 22050u * 120 / 100);
    EXPECT_EQ(s->GetLoop(), 1);
    s->SetLoop(1, 1);
    EXPECT_EQ(s->GetLoop(), 0);
    EXPECT_EQ(s->GetLoopsLeft(), 1);
    EXPECT_EQ(s->IsFinished(), 0);
    EXPECT_EQ(group->RemoveSound(s) != 0, true);
    EXPECT_EQ(group->RemoveSound(s), 0);
    EXPECT_EQ(group->HasSounds(), 0);
    s->Delete();
}

TEST(SoundLoad, RefusedStreams) {
    SoundPlugins plugins;
    GroupPtr group(CreateSoundGroup(nullptr));
    ASSERT_NE(group, nullptr);
    const std::string notWave = "RIFX not a wave file at all";
    const std::string adpcm = WaveFile(Pattern(4000), 22050, 16, 1, 2);
    for (const std::string* bytes : {&notWave, &adpcm}) {
        cMemoryInputStream stream;
        stream.Open(bytes->data(), static_cast<i32>(bytes->size()));
        EXPECT_EQ(group->LoadSound(&stream, 0, 0), nullptr);
        cSound* s = group->CreateSound();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->Load(&stream, 0, 0), SOUND_ERR_FORMAT);
        EXPECT_EQ(+s->filter, nullptr);
        s->Delete();
    }
    EXPECT_EQ(group->GetSoundCount(), 0);
}

class SoundPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::HaveSoundDevice()) GTEST_SKIP() << "no sound output device";
        plugins = std::make_unique<SoundPlugins>();
        group.reset(CreateSoundGroup(nullptr));
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(group->Open(nullptr), 1);
    }
    void TearDown() override {
        group.reset();
        plugins.reset();
    }
    cSound* Load(u32 bytes, u32 rate, u16 bits, u16 channels, u32 flags = 0) {
        return group->LoadSound(OwnedStream(WaveFile(Pattern(bytes), rate, bits, channels)), 1, flags);
    }
    std::unique_ptr<SoundPlugins> plugins;
    GroupPtr group;
};

TEST_F(SoundPlayback, StaticSoundPlaysToItsEnd) {
    cSound* s = Load(4 * 22050 / 4, 22050, 16, 2);  // a quarter of a second
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(+s->isStatic, 1);
    ASSERT_EQ(s->Play(), 1);
    EXPECT_EQ(group->IsActive(), 1);
    EXPECT_TRUE(WaitFor([&] { return s->IsFinished() == 1; }));
    EXPECT_EQ(s->IsPlaying(), 0);
}

TEST_F(SoundPlayback, StreamingSoundPlaysPausesAndStopsItself) {
    cSound* s = Load(20000, 8000, 8, 1);  // 2.5 seconds, past twice the ring
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(+s->isStatic, 0);
    ASSERT_EQ(s->Play(), 1);
    EXPECT_EQ(test::Device(group.get())->device->timerRunning, 1);
    EXPECT_EQ(s->Pause(), 1);
    EXPECT_EQ(s->IsPaused(), 1);
    EXPECT_EQ(s->IsPlaying(), 0);
    EXPECT_EQ(group->IsActive(), 1);
    EXPECT_EQ(s->Resume(), 1);
    EXPECT_EQ(s->Resume(), 0);
    EXPECT_TRUE(WaitFor([&] { return s->IsFinished() == 1; }));
    EXPECT_EQ(s->GetPosition(), 20000u);
    group->StopAll(1);
    EXPECT_EQ(test::Device(group.get())->device->timerRunning, 0);
}

// The caller's thread asks for the state the timer's thread updates, all through the sound's life
// (ThreadSanitizer watches the run): the answers stay consistent with one another.
TEST_F(SoundPlayback, StateQueriesDuringTimerRefillsAgree) {
    cSound* s = Load(4000, 8000, 8, 1, 1);  // half a second, streamed
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(+s->isStatic, 0);
    ASSERT_EQ(s->Play(), 1);
    u32 last = 0;
    int polls = 0;
    const bool ended = WaitFor([&] {
        const u32 at = s->GetPosition();
        EXPECT_GE(at, last);
        EXPECT_LE(at, 4000u);
        last = at;
        if (++polls == 2) s->SetLoop(0, 0);
        if (polls == 3 && s->Pause() == 1) EXPECT_EQ(s->Resume(), 1);
        const int playing = s->IsPlaying();
        const int finished = s->IsFinished();
        EXPECT_FALSE(playing && finished);
        s->GetLoopsLeft();
        return finished == 1;
    });
    EXPECT_TRUE(ended);
    EXPECT_EQ(s->GetPosition(), 4000u);
}

TEST_F(SoundPlayback, ControlsClampAndReachTheBuffer) {
    cSound* s = Load(4 * 22050 / 4, 22050, 16, 2);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Play(), 1);
    plat::IDirectSoundBuffer* buffer = test::Device(s)->buffer;
    ASSERT_NE(buffer, nullptr);
    const struct {
        int set, kept;
        plat::LONG buffer;
    } volumes[] = {{500, 500, -1003}, {0, 0, -10000}, {2000, 1000, 0}};
    for (const auto& v : volumes) {
        EXPECT_EQ(s->SetVolume(v.set), 1);
        EXPECT_EQ(+s->volume, v.kept);
        plat::LONG got = 1;
        EXPECT_EQ(buffer->GetVolume(&got), plat::DS_OK);
        EXPECT_EQ(got, v.buffer) << v.set;
    }
    const struct {
        int set, kept;
    } pans[] = {{-2000, -1000}, {300, 300}, {5000, 1000}};
    for (const auto& p : pans) {
        EXPECT_EQ(s->SetPan(p.set), 1);
        EXPECT_EQ(+s->pan, p.kept);
        plat::LONG got = 1;
        EXPECT_EQ(buffer->GetPan(&got), plat::DS_OK);
        EXPECT_EQ(got, p.kept * 10) << p.set;
    }
    const struct {
        int set, kept;
        plat::DWORD buffer;
    } frequencies[] = {{50, 100, 100}, {44100, 44100, 44100}, {0, 0, 22050}};
    for (const auto& f : frequencies) {
        EXPECT_EQ(s->SetFrequency(f.set), 1);
        EXPECT_EQ(+s->frequency, f.kept);
        plat::DWORD got = 1;
        EXPECT_EQ(buffer->GetFrequency(&got), plat::DS_OK);
        EXPECT_EQ(got, f.buffer) << f.set;
    }
    EXPECT_EQ(s->GetFrequency(), 22050);
    s->Stop(1, 1);
    EXPECT_EQ(test::Device(s)->buffer, nullptr);
    // Without a buffer the values are kept for the next Play.
    EXPECT_EQ(s->SetVolume(700), 1);
    EXPECT_EQ(+s->volume, 700);
}

TEST_F(SoundPlayback, SecondGroupSharesTheDevice) {
    cSound* s = Load(20000, 8000, 8, 1);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Play(), 1);
    SoundMgr* device = test::Device(group.get())->device;
    plat::IDirectSound* shared = device->directSound;
    ASSERT_NE(shared, nullptr);
    GroupPtr second(CreateSoundGroup(nullptr));
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->Open(nullptr), 1);
    EXPECT_EQ(device->directSound, shared);
    EXPECT_EQ(device->primaryUsers, 2);
    EXPECT_EQ(device->window, test::Device(second.get())->window);
    second.reset();
    EXPECT_EQ(device->primaryUsers, 1);
    EXPECT_EQ(device->directSound, shared);
    EXPECT_EQ(s->IsPlaying(), 1);
}
