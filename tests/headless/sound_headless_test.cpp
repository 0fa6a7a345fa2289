// The headless sound services on the manual audio clock: exact cursors, timer order, lost buffers,
// a missing device and leaks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless_sound_control.h"
#include "platform/plat_sound.h"

namespace {

using namespace plat;

class ManualClock : public ::testing::Test {
protected:
    void SetUp() override {
        objectsBefore = headless::LiveSoundObjects();
        ASSERT_TRUE(headless::UseManualAudioClock(true));
        ASSERT_EQ(DirectSoundCreate(nullptr, &sound, nullptr), DS_OK);
        ASSERT_EQ(sound->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    }
    void TearDown() override {
        if (sound != nullptr) sound->Release();
        EXPECT_EQ(headless::LiveSoundObjects(), objectsBefore);
        EXPECT_EQ(headless::LiveTimers(), 0u);
        EXPECT_TRUE(headless::UseManualAudioClock(false));
    }
    // One second of 16-bit stereo at 22050 Hz: 88200 bytes, 88.2 bytes per millisecond.
    IDirectSoundBuffer* OneSecond(DWORD extraFlags = 0) {
        WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
        DSBUFFERDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = DSBCAPS_CTRLFREQUENCY | extraFlags;
        d.dwBufferBytes = 88200;
        d.lpwfxFormat = &f;
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(sound->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
        return b;
    }
    DWORD Cursor(IDirectSoundBuffer* b) {
        DWORD play = 0;
        EXPECT_EQ(b->GetCurrentPosition(&play, nullptr), DS_OK);
        return play;
    }
    DWORD Status(IDirectSoundBuffer* b) {
        DWORD s = 0;
        EXPECT_EQ(b->GetStatus(&s), DS_OK);
        return s;
    }
    IDirectSound* sound = nullptr;
    std::size_t objectsBefore = 0;
};

}  // namespace

TEST_F(ManualClock, CursorsMoveByTheClockAtTheBuffersFrequency) {
    IDirectSoundBuffer* b = OneSecond();
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(Cursor(b), 0u);
    headless::AdvanceAudioClock(100);
    EXPECT_EQ(Cursor(b), 8820u);
    // Twice the rate from here on; what was played before stays counted.
    ASSERT_EQ(b->SetFrequency(44100), DS_OK);
    headless::AdvanceAudioClock(100);
    EXPECT_EQ(Cursor(b), 8820u + 17640u);
    // Partial frames wait for the next reading: 1 ms is 176.4 bytes, so 176 now and 352 after 2.
    ASSERT_EQ(b->SetCurrentPosition(0), DS_OK);
    headless::AdvanceAudioClock(1);
    EXPECT_EQ(Cursor(b), 176u);
    headless::AdvanceAudioClock(1);
    EXPECT_EQ(Cursor(b), 352u);
    // Looping wraps past the end.
    ASSERT_EQ(b->SetFrequency(22050), DS_OK);
    ASSERT_EQ(b->SetCurrentPosition(88200 - 4000), DS_OK);
    headless::AdvanceAudioClock(100);
    EXPECT_EQ(Cursor(b), 8820u - 4000u);
    EXPECT_EQ(Status(b), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    b->Release();
}

TEST_F(ManualClock, ACursorReadOftenKeepsTheClocksPace) {
    // Every reading counts whole blocks; what is left of a block's time must stay counted, or a
    // buffer read every millisecond (88.2 bytes) would run ahead of the clock.
    IDirectSoundBuffer* b = OneSecond();
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    for (int ms = 1; ms <= 4999; ++ms) {
        headless::AdvanceAudioClock(1);
        Cursor(b);
    }
    // 4999 ms: 440911.8 bytes, 110227 whole blocks, 440908 bytes: five laps of the second and 88108.
    EXPECT_EQ(Cursor(b), 88108u);
    b->Release();
}

TEST_F(ManualClock, AOncePlayedBufferStopsAtItsEndAndGoesBackToTheStart) {
    IDirectSoundBuffer* b = OneSecond(DSBCAPS_STATIC);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->SetCurrentPosition(88200 - 8820), DS_OK);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    headless::AdvanceAudioClock(99);
    EXPECT_EQ(Status(b), DSBSTATUS_PLAYING);
    headless::AdvanceAudioClock(1);
    EXPECT_EQ(Status(b), 0u);
    EXPECT_EQ(Cursor(b), 0u);
    b->Release();
}

TEST_F(ManualClock, LostBuffersRefuseLockAndPlayUntilRestored) {
    IDirectSoundBuffer* b = OneSecond();
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    headless::LoseSoundBuffers();
    EXPECT_EQ(Status(b), DSBSTATUS_BUFFERLOST);
    void* p = nullptr;
    DWORD n = 0;
    EXPECT_EQ(b->Lock(0, 4, &p, &n, nullptr, nullptr, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(b->Play(0, 0, 0), DSERR_BUFFERLOST);
    ASSERT_EQ(b->Restore(), DS_OK);
    EXPECT_EQ(Status(b), 0u);
    ASSERT_EQ(b->Lock(0, 4, &p, &n, nullptr, nullptr, 0), DS_OK);
    EXPECT_EQ(b->Unlock(p, n, nullptr, 0), DS_OK);
    b->Release();
}

namespace {

struct Tick {
    UINT id;
    DWORD time;
};
std::vector<Tick> gTicks;
UINT gKillInside = 0;

void PLAT_STDCALL Record(UINT id, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    gTicks.push_back({id, timeGetTime()});
    if (id == gKillInside) timeKillEvent(id);
}

}  // namespace

TEST_F(ManualClock, TimersFireInOrderOfDueTimeOnTheAdvancingThread) {
    gTicks.clear();
    gKillInside = 0;
    const DWORD start = timeGetTime();
    const UINT a = timeSetEvent(30, 1, Record, 0, TIME_PERIODIC);
    const UINT b = timeSetEvent(50, 1, Record, 0, TIME_PERIODIC);
    const UINT once = timeSetEvent(70, 1, Record, 0, TIME_ONESHOT);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    ASSERT_NE(once, 0u);
    EXPECT_FALSE(headless::UseManualAudioClock(false));  // not while timers exist
    headless::AdvanceAudioClock(150);
    EXPECT_EQ(timeGetTime() - start, 150u);
    const std::vector<std::pair<UINT, DWORD>> expected = {{a, 30},  {b, 50},  {a, 60},  {once, 70}, {a, 90},
                                                          {b, 100}, {a, 120}, {a, 150}, {b, 150}};
    ASSERT_EQ(gTicks.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(gTicks[i].id, expected[i].first) << i;
        EXPECT_EQ(gTicks[i].time - start, expected[i].second) << i;
    }
    // The one-shot timer is gone; a timer killed from its own callback calls no more.
    EXPECT_EQ(timeKillEvent(once), TIMERR_NOCANDO);
    gKillInside = a;
    gTicks.clear();
    headless::AdvanceAudioClock(60);
    EXPECT_EQ(timeKillEvent(a), TIMERR_NOCANDO);
    ASSERT_EQ(gTicks.size(), 2u);  // a at 180 (killing itself), b at 200
    EXPECT_EQ(gTicks[0].id, a);
    EXPECT_EQ(gTicks[1].id, b);
    EXPECT_EQ(timeKillEvent(b), TIMERR_NOERROR);
}

TEST(HeadlessSound, WithoutADeviceCreationFails) {
    headless::SetSoundDeviceAvailable(false);
    IDirectSound* sound = nullptr;
    EXPECT_EQ(DirectSoundCreate(nullptr, &sound, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(sound, nullptr);
    headless::SetSoundDeviceAvailable(true);
    ASSERT_EQ(DirectSoundCreate(nullptr, &sound, nullptr), DS_OK);
    EXPECT_EQ(sound->Release(), 0u);
}
