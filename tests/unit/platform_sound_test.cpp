// Conformance of plat_sound.h (DirectSound and the multimedia timer) on both builds: the headless
// layer and the system (Wine, playing into a PulseAudio null sink at real speed). Waits poll with a
// generous limit; nothing here measures how long anything takes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/plat_sound.h"

namespace {

using namespace plat;

// Releases a COM-style object at the end of a scope.
template <class T>
struct Ref {
    T* p = nullptr;
    // The null check lets a Ref whose creation call failed leave its scope. Each Ref owns one
    // reference, so don't copy one: both copies would release it.
    ~Ref() {
        if (p != nullptr) p->Release();
    }
    T* operator->() const { return p; }
};

// The block size and byte rate follow from the three arguments: 22050 Hz, 16 bits, 2 channels give
// 2 * 16 / 8 = 4 bytes a frame and 22050 * 4 = 88200 bytes a second.
WAVEFORMATEX Pcm(DWORD rate, WORD bits, WORD channels) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

// Stores only the pointer to the format, so the caller's format must live until the buffer has
// been created.
DSBUFFERDESC Desc(DWORD flags, DWORD bytes, WAVEFORMATEX* format) {
    DSBUFFERDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = flags;
    d.dwBufferBytes = bytes;
    d.lpwfxFormat = format;
    return d;
}

// The device, or a skip where the machine has no output device (Wine without an audio sink).
class PlatformSound : public ::testing::Test {
protected:
    // Runs before each test of the fixture; a skip or a failed ASSERT here keeps the test body
    // from running, so bodies can use `sound` unchecked.
    void SetUp() override {
        const HRESULT made = DirectSoundCreate(nullptr, &sound.p, nullptr);
        // Tested before the ASSERT below, which would turn a missing device into a failure.
        if (made == DSERR_NODRIVER) GTEST_SKIP() << "no sound output device";
        ASSERT_EQ(made, DS_OK);
        ASSERT_EQ(sound->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    }
    // Returns a reference the caller must release, normally by wrapping it in a Ref. An ASSERT
    // can't be used in a function that returns a value, so a failed creation is recorded and null
    // comes back; callers check for it.
    IDirectSoundBuffer* Secondary(DWORD flags, DWORD bytes, WAVEFORMATEX format) {
        DSBUFFERDESC d = Desc(flags, bytes, &format);
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(sound->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
        return b;
    }
    DWORD Status(IDirectSoundBuffer* b) {
        // Starts with all bits set, so a status that was never written can't pass for "stopped"
        // (0).
        DWORD s = 0xFFFFFFFF;
        EXPECT_EQ(b->GetStatus(&s), DS_OK);
        return s;
    }
    // Belongs to the fixture, so it is released after the buffers held by the test body's locals.
    Ref<IDirectSound> sound;
};

// Without the three CTRL flags the matching setters answer DSERR_CONTROLUNAVAIL.
constexpr DWORD kControls = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY | DSBCAPS_GETCURRENTPOSITION2;

}  // namespace

TEST(PlatformSoundDevice, CreationArguments) {
    EXPECT_EQ(DirectSoundCreate(nullptr, nullptr, nullptr), DSERR_INVALIDPARAM);
    // A non-null start value, never dereferenced: the check below then proves that the refused
    // call itself wrote null.
    IDirectSound* sound = reinterpret_cast<IDirectSound*>(1);
    int outer = 0;
    EXPECT_EQ(DirectSoundCreate(nullptr, &sound, &outer), DSERR_INVALIDPARAM);
    EXPECT_EQ(sound, nullptr);
}

TEST_F(PlatformSound, CooperativeLevelsAndThePrimaryBuffer) {
    // The primary buffer takes no format; a size is ignored.
    WAVEFORMATEX format = Pcm(22050, 16, 2);
    DSBUFFERDESC formatted = Desc(DSBCAPS_PRIMARYBUFFER, 0, &format);
    IDirectSoundBuffer* refused = nullptr;
    EXPECT_EQ(sound->CreateSoundBuffer(&formatted, &refused, nullptr), DSERR_INVALIDPARAM);
    EXPECT_EQ(refused, nullptr);

    Ref<IDirectSoundBuffer> primary;
    DSBUFFERDESC d = Desc(DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLVOLUME, 4096, nullptr);
    ASSERT_EQ(sound->CreateSoundBuffer(&d, &primary.p, nullptr), DS_OK);
    DWORD needed = 0;
    // A null format with size 0 only asks how many bytes the format takes.
    EXPECT_EQ(primary->GetFormat(nullptr, 0, &needed), DS_OK);
    EXPECT_GE(needed, sizeof(WAVEFORMATEX));

    // Setting its format needs the priority level.
    WAVEFORMATEX wanted = Pcm(44100, 16, 2);
    // The fixture has already set the priority level, so it has to be lowered to see the refusal.
    ASSERT_EQ(sound->SetCooperativeLevel(nullptr, DSSCL_NORMAL), DS_OK);
    EXPECT_EQ(primary->SetFormat(&wanted), DSERR_PRIOLEVELNEEDED);
    ASSERT_EQ(sound->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    EXPECT_EQ(primary->SetFormat(&wanted), DS_OK);
    WAVEFORMATEX now{};
    DWORD written = 0;
    EXPECT_EQ(primary->GetFormat(&now, sizeof now, &written), DS_OK);
    EXPECT_EQ(written, sizeof now);
    EXPECT_EQ(now.nSamplesPerSec, 44100u);
    EXPECT_EQ(now.wBitsPerSample, 16);
    EXPECT_EQ(now.nChannels, 2);
}

TEST_F(PlatformSound, SecondaryBufferArguments) {
    WAVEFORMATEX format = Pcm(22050, 8, 1);
    IDirectSoundBuffer* b = nullptr;
    DSBUFFERDESC noFormat = Desc(0, 1000, nullptr);
    EXPECT_EQ(sound->CreateSoundBuffer(&noFormat, &b, nullptr), DSERR_INVALIDPARAM);
    // 2 bytes is below DirectSound's minimum buffer size of 4.
    DSBUFFERDESC tiny = Desc(0, 2, &format);
    EXPECT_EQ(sound->CreateSoundBuffer(&tiny, &b, nullptr), DSERR_INVALIDPARAM);
    DSBUFFERDESC badSize = Desc(0, 1000, &format);
    badSize.dwSize = 12;
    EXPECT_EQ(sound->CreateSoundBuffer(&badSize, &b, nullptr), DSERR_INVALIDPARAM);
    DSBUFFERDESC fine = Desc(0, 1000, &format);
    EXPECT_EQ(sound->CreateSoundBuffer(&fine, nullptr, nullptr), DSERR_INVALIDPARAM);
    // The refused calls above that were given &b must have left no buffer in it.
    EXPECT_EQ(b, nullptr);

    Ref<IDirectSoundBuffer> made{Secondary(DSBCAPS_STATIC, 1000, format)};
    ASSERT_NE(made.p, nullptr);
    WAVEFORMATEX back{};
    EXPECT_EQ(made->GetFormat(&back, sizeof back, nullptr), DS_OK);
    EXPECT_EQ(back.nSamplesPerSec, 22050u);
    EXPECT_EQ(back.wBitsPerSample, 8);
    // Only the primary buffer has a format to set.
    EXPECT_EQ(made->SetFormat(&format), DSERR_INVALIDCALL);
}

TEST_F(PlatformSound, LockGivesTwoPiecesAcrossTheEnd) {
    Ref<IDirectSoundBuffer> b{Secondary(kControls, 1000, Pcm(22050, 16, 2))};
    ASSERT_NE(b.p, nullptr);
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0, secondBytes = 0;

    // With DSBLOCK_ENTIREBUFFER the byte count of 0 is ignored and the whole buffer comes back as
    // one piece.
    ASSERT_EQ(b->Lock(0, 0, &first, &firstBytes, &second, &secondBytes, DSBLOCK_ENTIREBUFFER), DS_OK);
    EXPECT_EQ(firstBytes, 1000u);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(secondBytes, 0u);
    // Kept past the Unlock to compare addresses: the later locks must point into the same memory.
    auto* base = static_cast<BYTE*>(first);
    // As 7 is odd, the pattern repeats only every 256 bytes, so the two pieces checked below
    // differ: byte 905 holds 6335 mod 256 = 191, byte 5 holds 35.
    for (DWORD i = 0; i < firstBytes; ++i) base[i] = static_cast<BYTE>(i * 7);
    ASSERT_EQ(b->Unlock(first, firstBytes, nullptr, 0), DS_OK);

    // 900 + 200 runs 100 bytes past the end of 1000, so the second piece starts again at the
    // buffer's first byte.
    ASSERT_EQ(b->Lock(900, 200, &first, &firstBytes, &second, &secondBytes, 0), DS_OK);
    EXPECT_EQ(first, base + 900);
    EXPECT_EQ(firstBytes, 100u);
    EXPECT_EQ(second, base);
    EXPECT_EQ(secondBytes, 100u);
    // The bytes written before are still there.
    EXPECT_EQ(static_cast<BYTE*>(first)[5], static_cast<BYTE>(905 * 7));
    EXPECT_EQ(static_cast<BYTE*>(second)[5], static_cast<BYTE>(5 * 7));
    ASSERT_EQ(b->Unlock(first, firstBytes, second, secondBytes), DS_OK);

    ASSERT_EQ(b->Lock(100, 200, &first, &firstBytes, &second, &secondBytes, 0), DS_OK);
    EXPECT_EQ(first, base + 100);
    EXPECT_EQ(firstBytes, 200u);
    EXPECT_EQ(second, nullptr);
    ASSERT_EQ(b->Unlock(first, firstBytes, second, secondBytes), DS_OK);

    // Offset 1000 is the first one outside the buffer; in the next call the length alone is too
    // large.
    EXPECT_EQ(b->Lock(1000, 4, &first, &firstBytes, &second, &secondBytes, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 1004, &first, &firstBytes, &second, &secondBytes, 0), DSERR_INVALIDPARAM);
}

TEST_F(PlatformSound, ControlsKeepTheirRangesAndNeedTheirFlags) {
    const WAVEFORMATEX format = Pcm(22050, 16, 2);
    Ref<IDirectSoundBuffer> b{Secondary(kControls, 4000, format)};
    ASSERT_NE(b.p, nullptr);
    LONG volume = 1, pan = 1;
    DWORD frequency = 0;
    // Volume is in hundredths of a decibel, from DSBVOLUME_MIN up to 0, so this is -10.03 dB and
    // any positive value is refused.
    EXPECT_EQ(b->SetVolume(-1003), DS_OK);
    EXPECT_EQ(b->GetVolume(&volume), DS_OK);
    EXPECT_EQ(volume, -1003);
    EXPECT_EQ(b->SetVolume(DSBVOLUME_MIN - 1), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetPan(-10000), DS_OK);
    EXPECT_EQ(b->GetPan(&pan), DS_OK);
    EXPECT_EQ(pan, -10000);
    EXPECT_EQ(b->SetPan(10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetFrequency(44100), DS_OK);
    EXPECT_EQ(b->GetFrequency(&frequency), DS_OK);
    EXPECT_EQ(frequency, 44100u);
    // Goes back to the rate of the buffer's own format, undoing the 44100 set above.
    EXPECT_EQ(b->SetFrequency(DSBFREQUENCY_ORIGINAL), DS_OK);
    EXPECT_EQ(b->GetFrequency(&frequency), DS_OK);
    EXPECT_EQ(frequency, 22050u);
    EXPECT_EQ(b->SetFrequency(50), DSERR_INVALIDPARAM);

    // The values passed to this buffer are all valid, so only the missing control flags can cause
    // the refusals.
    Ref<IDirectSoundBuffer> plain{Secondary(0, 4000, format)};
    ASSERT_NE(plain.p, nullptr);
    EXPECT_EQ(plain->SetVolume(0), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->SetPan(0), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->SetFrequency(22050), DSERR_CONTROLUNAVAIL);
}

TEST_F(PlatformSound, PlayStopAndTheCursor) {
    // One second of 16-bit stereo at 22050 Hz.
    Ref<IDirectSoundBuffer> b{Secondary(kControls, 88200, Pcm(22050, 16, 2))};
    ASSERT_NE(b.p, nullptr);
    EXPECT_EQ(Status(b.p), 0u);
    // A stopped buffer's cursor stays where it is put, on a whole frame; past the end wraps.
    DWORD play = 0, write = 0;
    // 88208 mod 88200 = 8, which is already a multiple of the 4-byte frame.
    ASSERT_EQ(b->SetCurrentPosition(88200 + 8), DS_OK);
    ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(play, 8u);
    // 4002 lies inside frame 1000 and is rounded down to that frame's start, 4000.
    ASSERT_EQ(b->SetCurrentPosition(4002), DS_OK);
    ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(play, 4000u);

    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(Status(b.p), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    bool moved = false;
    // Gives up after 300 waits of 10 ms, about 3 seconds, and leaves the loop as soon as the
    // cursor has left 4000.
    for (int i = 0; i < 300 && !moved; ++i) {
        plat::Sleep(10);
        ASSERT_EQ(b->GetCurrentPosition(&play, nullptr), DS_OK);
        moved = play != 4000;
    }
    EXPECT_TRUE(moved);
    ASSERT_EQ(b->Stop(), DS_OK);
    EXPECT_EQ(Status(b.p), 0u);
    DWORD stopped = 0, later = 0;
    ASSERT_EQ(b->GetCurrentPosition(&stopped, nullptr), DS_OK);
    // At 88200 bytes a second a buffer still playing would move about 4410 bytes in this time.
    plat::Sleep(50);
    ASSERT_EQ(b->GetCurrentPosition(&later, nullptr), DS_OK);
    EXPECT_EQ(later, stopped);
}

TEST_F(PlatformSound, AStaticBufferPlayedOnceStopsAtItsEnd) {
    // 50 ms of 8-bit mono.
    Ref<IDirectSoundBuffer> b{Secondary(DSBCAPS_STATIC | kControls, 1103, Pcm(22050, 8, 1))};
    ASSERT_NE(b.p, nullptr);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    // Only the looping bit is checked: a buffer this short may already have ended, so the playing
    // bit could be either.
    EXPECT_EQ(Status(b.p) & DSBSTATUS_LOOPING, 0u);
    bool ended = false;
    for (int i = 0; i < 300 && !ended; ++i) {
        plat::Sleep(10);
        ended = (Status(b.p) & DSBSTATUS_PLAYING) == 0;
    }
    EXPECT_TRUE(ended);
}

namespace {

// Written on the timer's thread and read on the test's, hence the atomics.
struct TimerLog {
    std::atomic<int> calls{0};
    std::atomic<DWORD> thread{0};
    std::atomic<UINT> id{0};
};

// The count is raised last, so a test that sees the call counted also sees its id and thread.
// `user` must point to a TimerLog that outlives the timer.
void PLAT_STDCALL CountTick(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* log = reinterpret_cast<TimerLog*>(user);
    log->id = id;
    log->thread = plat::GetCurrentThreadId();
    ++log->calls;
}

// Waits up to about 5 seconds. More calls than asked for also count as success, as a periodic
// timer may tick again between two polls.
bool WaitForCalls(const TimerLog& log, int calls) {
    for (int i = 0; i < 500 && log.calls.load() < calls; ++i) plat::Sleep(10);
    return log.calls.load() >= calls;
}

}  // namespace

TEST(PlatformTimer, PeriodicTimerTicksOnItsOwnThreadUntilKilled) {
    EXPECT_EQ(timeBeginPeriod(10), TIMERR_NOERROR);
    TimerLog log;
    const MMRESULT id = timeSetEvent(10, 10, CountTick, reinterpret_cast<DWORD_PTR>(&log), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(WaitForCalls(log, 3));
    // The log is on this function's stack, so the timer must be killed before the function
    // returns.
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    EXPECT_EQ(log.id.load(), id);
    EXPECT_NE(log.thread.load(), plat::GetCurrentThreadId());
    const int seen = log.calls.load();
    // Six periods of 10 ms: a timer still alive would have raised the count.
    plat::Sleep(60);
    EXPECT_EQ(log.calls.load(), seen);
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOCANDO);
    EXPECT_EQ(timeEndPeriod(10), TIMERR_NOERROR);
}

TEST(PlatformTimer, OneShotTimerFiresOnce) {
    TimerLog log;
    const MMRESULT id = timeSetEvent(5, 1, CountTick, reinterpret_cast<DWORD_PTR>(&log), TIME_ONESHOT);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(WaitForCalls(log, 1));
    // Eight times the 5 ms delay, long enough for a wrongly repeating timer to show a second call.
    plat::Sleep(40);
    EXPECT_EQ(log.calls.load(), 1);
}

TEST(PlatformTimer, RefusedArguments) {
    TimerLog log;
    // Periods of 0 and of more than 1000000 ms are refused. The user value is 0, which CountTick
    // would dereference, so no timer may start here.
    EXPECT_EQ(timeSetEvent(0, 1, CountTick, 0, TIME_PERIODIC), 0u);
    EXPECT_EQ(timeSetEvent(1000001, 1, CountTick, 0, TIME_PERIODIC), 0u);
    EXPECT_EQ(timeKillEvent(0xFFFF), TIMERR_NOCANDO);
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
    const DWORD before = timeGetTime();
    plat::Sleep(20);
    // The unsigned difference stays right when the millisecond clock wraps; asking for 10 of the
    // 20 ms slept leaves room for a coarse clock.
    EXPECT_GE(timeGetTime() - before, 10u);
}
