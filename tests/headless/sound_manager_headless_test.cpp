// The sound classes on the headless platform's manual audio clock: the ring's refills, the silence
// after the data and the self-stop, counted loops, lost buffers, a missing device, the hidden
// window and what is left behind.
#include <gtest/gtest.h>

#include <vector>

#include "platform/headless_sound_control.h"
#include "platform/plat_display.h"
#include "unit/sound_test_support.h"

using namespace korvel;
using korvel::test::GroupPtr;
using korvel::test::OwnedStream;
using korvel::test::Pattern;
using korvel::test::SoundPlugins;
using korvel::test::WaveFile;

namespace {

// 8-bit mono at 8000 Hz: a 9600-byte ring, 400 bytes per 50 ms tick.
constexpr u32 kRate = 8000;
constexpr u32 kRing = 9600;
constexpr u32 kTick = 400;

class ManualSound : public ::testing::Test {
protected:
    void SetUp() override {
        objectsBefore = plat::headless::LiveSoundObjects();
        ASSERT_TRUE(plat::headless::UseManualAudioClock(true));
        plugins = std::make_unique<SoundPlugins>();
        group.reset(CreateSoundGroup(nullptr));
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(group->Open(nullptr), 1);
    }
    void TearDown() override {
        group.reset();
        plugins.reset();
        plat::headless::SetSoundDeviceAvailable(true);
        EXPECT_EQ(plat::headless::LiveSoundObjects(), objectsBefore);
        EXPECT_EQ(plat::headless::LiveTimers(), 0u);
        EXPECT_TRUE(plat::headless::UseManualAudioClock(false));
    }
    cSound* Load(u32 bytes, u32 flags = 0) {
        return group->LoadSound(OwnedStream(WaveFile(Pattern(bytes), kRate, 8, 1)), 1, flags);
    }
    // The ring's bytes as they stand.
    static std::vector<u8> Ring(cSound* s) {
        plat::IDirectSoundBuffer* b = test::Device(s)->buffer;
        void* p = nullptr;
        plat::DWORD n = 0;
        EXPECT_EQ(b->Lock(0, s->bufferSize, &p, &n, nullptr, nullptr, 0), plat::DS_OK);
        std::vector<u8> bytes(static_cast<u8*>(p), static_cast<u8*>(p) + n);
        b->Unlock(p, n, nullptr, 0);
        return bytes;
    }
    static std::vector<u8> Slice(const std::vector<u8>& v, std::size_t from, std::size_t n) {
        return std::vector<u8>(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(from + n));
    }
    std::size_t objectsBefore = 0;
    std::unique_ptr<SoundPlugins> plugins;
    GroupPtr group;
};

}  // namespace

TEST_F(ManualSound, RingIsRefilledByWhatWasPlayed) {
    const std::vector<u8> data = Pattern(24000);  // 3 seconds
    cSound* s = Load(24000);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(+s->bufferSize, kRing);
    ASSERT_EQ(s->Play(), 1);
    EXPECT_EQ(Ring(s), Slice(data, 0, kRing));
    plat::headless::AdvanceAudioClock(50);
    std::vector<u8> ring = Ring(s);
    EXPECT_EQ(Slice(ring, 0, kTick), Slice(data, kRing, kTick));
    EXPECT_EQ(Slice(ring, kTick, kRing - kTick), Slice(data, kTick, kRing - kTick));
    EXPECT_EQ(test::Device(s)->writePosition, kTick);
    EXPECT_EQ(s->GetPosition(), kTick);
    // A refill that wraps writes both ends of the ring.
    plat::headless::AdvanceAudioClock(50 * 23 + 25);  // cursor at 9800 - 9600 = 200 past the start
    ring = Ring(s);
    EXPECT_EQ(Slice(ring, 9200, 400), Slice(data, 9600 + 23 * 400, 400));
    EXPECT_EQ(s->GetPosition(), 24 * kTick + 200);
}

TEST_F(ManualSound, SilenceFollowsTheDataUntilItHasBeenHeard) {
    cSound* s = Load(24000);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Play(), 1);
    plat::headless::AdvanceAudioClock(1900);
    EXPECT_EQ(test::Device(s)->ending, 1);
    plat::headless::AdvanceAudioClock(1100);  // 3 s: every byte of the ring has been rewritten since
    EXPECT_EQ(Ring(s), std::vector<u8>(kRing, 0x80));
    EXPECT_EQ(s->IsPlaying(), 1);
    EXPECT_EQ(s->IsFinished(), 0);
    EXPECT_EQ(s->GetPosition(), 24000u);
    plat::headless::AdvanceAudioClock(100);
    EXPECT_EQ(s->IsPlaying(), 0);
    EXPECT_EQ(s->IsFinished(), 1);
    plat::DWORD status = 1;
    test::Device(s)->buffer->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(group->IsActive(), 0);
}

TEST_F(ManualSound, CountedLoopPlaysTheDataThatManyTimes) {
    const std::vector<u8> data = Pattern(8000);  // 1 second: static until looped a counted number
    cSound* s = Load(8000);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(+s->isStatic, 1);
    s->SetLoop(1, 3);
    ASSERT_EQ(s->Play(), 1);
    EXPECT_EQ(+s->isStatic, 0);
    EXPECT_EQ(+s->bufferSize, kRing);
    const std::vector<u8> ring = Ring(s);
    EXPECT_EQ(Slice(ring, 0, 8000), data);
    EXPECT_EQ(Slice(ring, 8000, 1600), Slice(data, 0, 1600));
    EXPECT_EQ(s->GetLoopsLeft(), 1);  // the first repeat is under way in the ring
    plat::headless::AdvanceAudioClock(2900);
    EXPECT_EQ(s->IsFinished(), 0);
    EXPECT_EQ(s->GetLoop(), 0);
    plat::headless::AdvanceAudioClock(200);
    EXPECT_EQ(s->IsFinished(), 1);
    // The request stays for the next Play.
    EXPECT_EQ(+s->loop, 1);
    EXPECT_EQ(+s->loopCount, 3);
}

TEST_F(ManualSound, EndlessLoopKeepsPlaying) {
    cSound* s = Load(8000);
    ASSERT_NE(s, nullptr);
    s->SetLoop(1, 0);
    EXPECT_EQ(+s->isStatic, 0);
    ASSERT_EQ(s->Play(), 1);
    plat::headless::AdvanceAudioClock(10000);
    EXPECT_EQ(s->IsPlaying(), 1);
    EXPECT_EQ(test::Device(s)->ending, 0);
    s->Stop(1, 1);
    EXPECT_EQ(test::Device(s)->buffer, nullptr);
    EXPECT_EQ(test::Device(group.get())->device->timerRunning, 0);
}

TEST_F(ManualSound, LostBufferIsRestoredAndRefilledByAThird) {
    const std::vector<u8> data = Pattern(24000);
    cSound* s = Load(24000);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Play(), 1);
    plat::headless::AdvanceAudioClock(100);
    plat::headless::LoseSoundBuffers();
    plat::headless::AdvanceAudioClock(50);
    plat::DWORD status = 0;
    test::Device(s)->buffer->GetStatus(&status);
    EXPECT_EQ(status & (plat::DSBSTATUS_PLAYING | plat::DSBSTATUS_BUFFERLOST), plat::DSBSTATUS_PLAYING);
    EXPECT_EQ(test::Device(s)->writePosition, kRing / 3);
    EXPECT_EQ(Slice(Ring(s), 0, kRing / 3), Slice(data, kRing + 2 * kTick, kRing / 3));
    plat::headless::AdvanceAudioClock(10000);
    EXPECT_EQ(s->IsFinished(), 1);
}

TEST_F(ManualSound, StaticSoundPlaysOnceFromItsPosition) {
    cSound* s = Load(4000);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(+s->isStatic, 1);
    s->SetPosition(1000);  // kept for the next Play
    ASSERT_EQ(s->Play(), 1);
    EXPECT_EQ(test::Device(group.get())->device->timerRunning, 0);
    EXPECT_EQ(Ring(s), Pattern(4000));
    plat::headless::AdvanceAudioClock(100);
    EXPECT_EQ(s->GetPosition(), 1800u);
    plat::headless::AdvanceAudioClock(300);
    EXPECT_EQ(s->IsFinished(), 1);
    EXPECT_EQ(s->IsPlaying(), 0);
}

TEST_F(ManualSound, PositionOfAPlayingStreamingSound) {
    const std::vector<u8> data = Pattern(24000);
    cSound* s = Load(24000);
    ASSERT_NE(s, nullptr);
    s->SetLoop(1, 2);
    ASSERT_EQ(s->Play(), 1);
    s->SetPosition(20000);
    EXPECT_EQ(s->IsPlaying(), 1);
    EXPECT_EQ(s->GetPosition(), 20000u);
    const std::vector<u8> ring = Ring(s);
    EXPECT_EQ(Slice(ring, 0, 4000), Slice(data, 20000, 4000));
    EXPECT_EQ(Slice(ring, 4000, 5600), Slice(data, 0, 5600));  // the loop in force goes on
    EXPECT_EQ(+s->loopCount, 2);
    // The position starts again from 0 when the cursor reaches the restart, not when it is written.
    plat::headless::AdvanceAudioClock(400);
    EXPECT_EQ(s->GetPosition(), 23200u);
    plat::headless::AdvanceAudioClock(200);
    EXPECT_EQ(s->GetPosition(), 800u);
}

TEST_F(ManualSound, GroupPlaysPausesResumesAndStopsAll) {
    cSound* a = Load(24000);
    cSound* b = Load(4000);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    group->PlayAll();
    EXPECT_EQ(a->IsPlaying() + b->IsPlaying(), 2);
    group->PauseAll();
    EXPECT_EQ(a->IsPaused() + b->IsPaused(), 2);
    EXPECT_EQ(group->IsActive(), 1);
    plat::headless::AdvanceAudioClock(1000);  // paused sounds do not move
    EXPECT_EQ(b->IsFinished(), 0);
    group->ResumeAll();
    EXPECT_EQ(a->IsPlaying() + b->IsPlaying(), 2);
    group->StopAll(0);
    EXPECT_EQ(group->IsActive(), 0);
    EXPECT_NE(test::Device(a)->buffer, nullptr);
    group->StopAll(1);
    EXPECT_EQ(test::Device(a)->buffer, nullptr);
    EXPECT_EQ(test::Device(b)->buffer, nullptr);
    EXPECT_EQ(test::Device(group.get())->device->timerRunning, 0);
    EXPECT_EQ(plat::headless::LiveTimers(), 0u);
}

TEST_F(ManualSound, FirstSoundRaisesThePrimaryFormat) {
    cSound* s = group->LoadSound(OwnedStream(WaveFile(Pattern(8000), 44100, 16, 1)), 1, 0);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Play(), 1);
    plat::IDirectSoundBuffer* primary = test::Device(group.get())->primaryBuffer;
    ASSERT_NE(primary, nullptr);
    plat::WAVEFORMATEX f{};
    ASSERT_EQ(primary->GetFormat(&f, sizeof f, nullptr), plat::DS_OK);
    // From the starting 8-bit stereo at 22050 Hz: bits and rate raised, channels kept.
    EXPECT_EQ(+f.wBitsPerSample, 16);
    EXPECT_EQ(+f.nSamplesPerSec, 44100u);
    EXPECT_EQ(+f.nChannels, 2);
    EXPECT_EQ(+f.nBlockAlign, 4);
}

TEST_F(ManualSound, NoDeviceNoOpenAndNoPlay) {
    GroupPtr other(CreateSoundGroup(nullptr));
    ASSERT_NE(other, nullptr);
    plat::headless::SetSoundDeviceAvailable(false);
    // An open group holds the device: a second one shares it.
    EXPECT_EQ(other->Open(nullptr), 1);
    other->Close();
    other->Delete();
    other.release();
    group.reset(CreateSoundGroup(nullptr));
    ASSERT_NE(group, nullptr);
    // The first group opened checks for the device.
    EXPECT_EQ(group->Open(nullptr), 0);
    EXPECT_EQ(group->registered, 0);
    cSound* s = Load(4000);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Play(), 0);
    EXPECT_EQ(s->SetVolume(10), 0);
    EXPECT_EQ(+s->volume, 10);
}

TEST(SoundWindow, HiddenWindowBelongsToTheDeviceOnlyWhenItMadeIt) {
    SoundPlugins plugins;
    plat::HWND made = nullptr;
    {
        GroupPtr first(CreateSoundGroup(nullptr));
        ASSERT_NE(first, nullptr);
        SoundMgr* device = test::Device(first.get())->device;
        made = device->window;
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(device->ownsWindow, 1);
        EXPECT_EQ(device->classRegistered, 1);
        GroupPtr second(CreateSoundGroup(nullptr));
        EXPECT_EQ(device->window, made);
        second.reset();
        EXPECT_TRUE(plat::IsWindow(made));
    }
    EXPECT_FALSE(plat::IsWindow(made));

    plat::HWND mine = plat::CreateWindowExA(0, "SoundMgr_SoundClass", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                            nullptr);
    {
        GroupPtr group(CreateSoundGroup(mine));
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(test::Device(group.get())->device->window, mine);
        EXPECT_EQ(test::Device(group.get())->device->ownsWindow, 0);
    }
    EXPECT_TRUE(plat::IsWindow(mine));
    plat::DestroyWindow(mine);
}

// The whole path, heard: a streamed sound of three seconds (22050 Hz 8-bit mono, the primary
// buffer's rate, so the mix repeats each sample in both channels unchanged) comes out of the mix
// sample for sample while the timer refills the ring, then silence once it has stopped itself.
TEST_F(ManualSound, TheMixHearsAStreamedSoundSampleForSample) {
    constexpr u32 kBytes = 3 * 22050;
    const std::vector<u8> data = Pattern(kBytes);
    cSound* s = group->LoadSound(OwnedStream(WaveFile(data, 22050, 8, 1)), 1, 0);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(+s->isStatic, 0);
    plat::headless::StartMixTap();
    ASSERT_EQ(s->Play(), 1);
    for (int t = 0; t < 3500; t += 10) plat::headless::AdvanceAudioClock(10);
    plat::WAVEFORMATEX f{};
    const std::vector<plat::BYTE> heard = plat::headless::EndMixTap(&f);
    ASSERT_EQ(f.nSamplesPerSec, 22050u);
    ASSERT_EQ(f.wBitsPerSample, 8);
    ASSERT_EQ(f.nChannels, 2);
    ASSERT_EQ(heard.size(), 3500u * 2205 / 100 * 2);
    for (u32 i = 0; i < heard.size() / 2; ++i) {
        const u8 want = i < kBytes ? data[i] : 0x80;
        ASSERT_EQ(heard[2 * i], want) << "frame " << i;
        ASSERT_EQ(heard[2 * i + 1], want) << "frame " << i;
    }
    EXPECT_EQ(s->IsPlaying(), 0);
}
