// The headless DirectSound mix, listened to through the tap on the manual audio clock: levels by
// volume and pan, pitch by frequency, saturation, silence after a sound ends; the faster mixing
// routines against the plain one; MIDI rendered by the sequencer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "headless/audio_support.h"
#include "platform/headless/mixer.h"
#include "platform/headless/synth.h"
#include "platform/headless_mci_control.h"
#include "platform/headless_sound_control.h"
#include "platform/plat_mci.h"
#include "platform/plat_sound.h"

namespace {

using namespace plat;
using korvel::audio_test::Rms;
using korvel::audio_test::Sine;

// Plays known samples through a DirectSound device on a clock the tests advance by hand, and
// compares the captured mix with levels, pitches and sample values worked out beforehand. The
// fixture opens the device, sets the primary format and starts the tap; a test then makes a source
// with Buffer, plays it and calls Listen, which moves the clock and hands over what the tap
// gathered. The clock stands still between calls, so successive Listens join without a gap. The
// MIDI fixture adds a sequencer to the same setup and hears it through the same tap. The
// comparison of mixing routines needs no device and calls them directly.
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

// DirectSound refuses SetVolume, SetPan and SetFrequency on a buffer created without the matching
// flag, so Buffer asks for all three by default.
constexpr DWORD kControls = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;

// Owns the device, the primary buffer and the sources made by Buffer; tests stop sources but leave
// releasing them to TearDown.
class Mixing : public ::testing::Test {
protected:
    // The frame arithmetic in the tests rests on this format: 10 ms are 441 frames, and each frame
    // is two 16-bit values, left then right.
    void SetUp() override { Open(Pcm(44100, 16, 2)); }
    // An ASSERT here leaves only this helper, but a fatal failure during SetUp makes gtest skip
    // the test body and still run TearDown, which therefore has to cope with a half-opened
    // fixture.
    void Open(WAVEFORMATEX primaryFormat) {
        ASSERT_TRUE(headless::UseManualAudioClock(true));
        ASSERT_EQ(DirectSoundCreate(nullptr, &sound, nullptr), DS_OK);
        // DirectSound accepts SetFormat on the primary buffer only from priority level upwards, so
        // this comes before it.
        ASSERT_EQ(sound->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
        // A primary buffer is described without size or format; its format is set in a separate
        // call below.
        DSBUFFERDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = DSBCAPS_PRIMARYBUFFER;
        ASSERT_EQ(sound->CreateSoundBuffer(&d, &primary, nullptr), DS_OK);
        ASSERT_EQ(primary->SetFormat(&primaryFormat), DS_OK);
        // Started last, so that the captured bytes are in the format just set and begin with the
        // first clock step.
        headless::StartMixTap();
    }
    // Sources go first, then the primary buffer, then the device that created them; the clock is
    // handed back once nothing is left playing on it. The null checks cover a SetUp that failed
    // part way.
    void TearDown() override {
        headless::EndMixTap(nullptr);
        for (IDirectSoundBuffer* b : buffers) b->Release();
        if (primary != nullptr) primary->Release();
        if (sound != nullptr) sound->Release();
        EXPECT_TRUE(headless::UseManualAudioClock(false));
    }
    // A buffer holding these 16-bit samples at `rate`.
    IDirectSoundBuffer* Buffer(const std::vector<std::int16_t>& samples, WORD channels, DWORD rate, DWORD flags = kControls) {
        WAVEFORMATEX f = Pcm(rate, 16, channels);
        DSBUFFERDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = flags;
        // The vector counts single values, not frames: 4410 stereo frames are 8820 values and
        // 17640 bytes.
        d.dwBufferBytes = static_cast<DWORD>(samples.size() * 2);
        d.lpwfxFormat = &f;
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(sound->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
        // The failure is already recorded above; returning null lets the caller stop with its own
        // ASSERT instead of locking a missing buffer.
        if (b == nullptr) return nullptr;
        void* p = nullptr;
        DWORD n = 0;
        // With the entire-buffer flag the size argument is ignored, and a lock from offset 0
        // cannot wrap, so no second region is asked for.
        EXPECT_EQ(b->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
        std::memcpy(p, samples.data(), n);
        EXPECT_EQ(b->Unlock(p, n, nullptr, 0), DS_OK);
        // From here the fixture holds the reference, and a Release in a test would be one too
        // many.
        buffers.push_back(b);
        return b;
    }
    // What the mix gave since the last Listen (or the start) and over the next `ms` of clock, as
    // 16-bit stereo frames (the fixture's format).
    std::vector<std::int16_t> Listen(DWORD ms) {
        // Moves on in steps of at most 10 ms, the last one shorter where needed: 7 ms is a single
        // step of 7, 300 ms are thirty steps of 10.
        for (DWORD t = 0; t < ms; t += 10) headless::AdvanceAudioClock(std::min<DWORD>(10, ms - t));
        WAVEFORMATEX f{};
        std::vector<BYTE> bytes = headless::EndMixTap(&f);
        // Restarted before the clock moves again, so the next Listen begins with the very next
        // frame.
        headless::StartMixTap();
        std::vector<std::int16_t> s(bytes.size() / 2);
        std::memcpy(s.data(), bytes.data(), s.size() * 2);
        return s;
    }

    IDirectSound* sound = nullptr;
    IDirectSoundBuffer* primary = nullptr;
    std::vector<IDirectSoundBuffer*> buffers;
};

// Upward zero crossings of the left channel per second.
double Pitch(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
    int crossings = 0;
    // Starts one past `from` because each frame is compared with the one before it. The caller
    // must pass a `to` no larger than the number of frames in s.
    for (std::size_t i = from + 1; i < to; ++i)
        if (s[(i - 1) * 2] < 0 && s[i * 2] >= 0) ++crossings;
    // Over the 21609 frames used below, 490 crossings give exactly 1000 Hz, and one crossing more
    // or less shifts the result by about 2 Hz.
    return crossings * 44100.0 / static_cast<double>(to - from);
}

TEST_F(Mixing, VolumeAndPanSetEachChannelsLevel) {
    struct Case {
        // In hundredths of a decibel, as DirectSound takes them: -600 is 6 dB down.
        LONG volume, pan;
        double leftDb, rightDb;  // expected attenuation, -100 = silent
    };
    // A positive pan lowers the left channel, a negative one the right, and the volume adds to
    // both. For volume -1500 and pan -400 the left is 15 dB down and the right 15 + 4 = 19.
    const Case cases[] = {
        {0, 0, 0, 0},          {-600, 0, -6, -6},      {0, -1000, 0, -10},     {0, 1000, -10, 0},
        {-1500, -400, -15, -19}, {0, DSBPAN_RIGHT, -100, 0}, {DSBVOLUME_MIN, 0, -100, -100},
    };
    constexpr double kAmplitude = 16000;
    // One second holds 1000 whole periods, so the loop's wrap leaves the level undisturbed.
    IDirectSoundBuffer* b = Buffer(Sine(44100, 1, 1000, 44100, kAmplitude), 1, 44100);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "volume " << c.volume << " pan " << c.pan);
        // The sound keeps playing from case to case; as the clock stands still here, each Listen
        // hears one setting only.
        ASSERT_EQ(b->SetVolume(c.volume), DS_OK);
        ASSERT_EQ(b->SetPan(c.pan), DS_OK);
        const std::vector<std::int16_t> s = Listen(100);
        // The tolerance: 0.5 % of the level (the gains' and samples' rounding) and one step.
        for (int ch = 0; ch < 2; ++ch) {
            const double db = ch == 0 ? c.leftDb : c.rightDb;
            // A sine's RMS is its peak over the square root of 2: 16000 gives about 11314, and 6
            // dB less about 5670, with a tolerance near 29. A silent channel wants 0 and may miss
            // it by one step.
            const double want = db <= -100 ? 0 : kAmplitude / std::sqrt(2.0) * std::pow(10.0, db / 20);
            EXPECT_NEAR(Rms(s.data(), 2, ch, 0, s.size() / 2), want, want * 0.005 + 1) << "channel " << ch;
        }
    }
}

TEST_F(Mixing, FrequencyShiftsThePitchAndLoopsWithoutClicks) {
    // A tenth of a second of 1 kHz (a whole number of periods), looped: every wrap is in the
    // middle of the mix, so a click there shows as a jump larger than the sine's steepest step.
    constexpr double kAmplitude = 12000;
    IDirectSoundBuffer* b = Buffer(Sine(4410, 2, 1000, 44100, kAmplitude), 2, 44100);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    for (DWORD frequency : {44100u, 22050u, 66150u, 11025u, 30000u}) {
        SCOPED_TRACE(frequency);
        // Changed while the loop plays, so the source runs on from wherever the previous frequency
        // left it.
        ASSERT_EQ(b->SetFrequency(frequency), DS_OK);
        const std::vector<std::int16_t> s = Listen(500);
        // The samples hold 1 kHz when played at 44100, so 66150 is heard as 1500 Hz and 11025 as
        // 250 Hz.
        const double hz = 1000.0 * frequency / 44100;
        // Leaves out the first 10 ms after the change. The margin of 3 Hz allows for one crossing
        // falling just inside or outside the stretch.
        EXPECT_NEAR(Pitch(s, 441, s.size() / 2), hz, 3);
        // The largest step between neighbouring frames of a sine is about its peak times the phase
        // advance: at 1000 Hz some 1710, which the check below widens to about 1746.
        const double steepest = kAmplitude * 2 * M_PI * hz / 44100;
        int jump = 0;
        for (std::size_t i = 442; i < s.size() / 2; ++i) jump = std::max(jump, std::abs(s[i * 2] - s[(i - 1) * 2]));
        EXPECT_LE(jump, steepest * 1.02 + 2);
    }
}

TEST_F(Mixing, ThirtyTwoVoicesAtFullVolumeSaturate) {
    // Both signs are tried because the rails differ, 32767 above and -32768 below.
    for (std::int16_t level : {std::int16_t{20000}, std::int16_t{-20000}}) {
        SCOPED_TRACE(level);
        std::vector<IDirectSoundBuffer*> voices;
        // The sum is 32 * 20000 = 640000, far outside 16 bits; a sum that wrapped instead of
        // clamping would miss the rail.
        for (int i = 0; i < 32; ++i) {
            voices.push_back(Buffer(std::vector<std::int16_t>(2 * 4410, level), 2, 44100));
            ASSERT_EQ(voices.back()->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        }
        const std::vector<std::int16_t> s = Listen(50);
        const std::int16_t rail = level > 0 ? 32767 : -32768;
        for (std::size_t i = 0; i < s.size(); ++i) ASSERT_EQ(s[i], rail) << "sample " << i;
        // The buffers live until TearDown, so they must be stopped here: still looping, the first
        // 32 would cancel the 32 of opposite sign in the next round.
        for (IDirectSoundBuffer* v : voices) ASSERT_EQ(v->Stop(), DS_OK);
    }
}

TEST_F(Mixing, AFinishedOrStoppedSoundLeavesSilence) {
    // 100 ms once, then silence, to the frame.
    IDirectSoundBuffer* once = Buffer(std::vector<std::int16_t>(2 * 4410, 10000), 2, 44100);
    ASSERT_NE(once, nullptr);
    ASSERT_EQ(once->Play(0, 0, 0), DS_OK);
    std::vector<std::int16_t> s = Listen(300);
    // Exact equality is possible because the source has the mix's own rate and full volume. The
    // index counts values, hence 2 * 4410 for 100 ms of stereo.
    for (std::size_t i = 0; i < s.size(); ++i) ASSERT_EQ(s[i], i < 2 * 4410 ? 10000 : 0) << "sample " << i;
    DWORD status = 0;
    ASSERT_EQ(once->GetStatus(&status), DS_OK);
    // No status bit remains, so the buffer has stopped playing by itself, without a call to Stop.
    EXPECT_EQ(status, 0u);

    // A loop stopped after 150 ms.
    IDirectSoundBuffer* loop = Buffer(std::vector<std::int16_t>(2 * 4410, -7000), 2, 44100);
    ASSERT_NE(loop, nullptr);
    ASSERT_EQ(loop->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // Runs past the buffer's 100 ms, so the loop has wrapped once before it is stopped.
    s = Listen(150);
    ASSERT_EQ(loop->Stop(), DS_OK);
    const std::vector<std::int16_t> after = Listen(150);
    // Joined into one stretch of 300 ms, in which the sound must end exactly at frame 6615, where
    // Stop was called.
    s.insert(s.end(), after.begin(), after.end());
    for (std::size_t i = 0; i < s.size(); ++i) ASSERT_EQ(s[i], i < 2 * 6615 ? -7000 : 0) << "sample " << i;
}

TEST_F(Mixing, ARingRefilledUpToThePlayCursorIsHeardInOrder) {
    // A ring at a rate of no simple ratio to the mix's, each frame refilled, once played, with
    // the value of its next lap (100 for the first, 200 for the second...). Heard in order, the
    // values only rise; a frame overwritten before the mix had read it shows as a step down.
    constexpr DWORD kFrames = 3000;
    // How often each frame has been refilled; the value written next follows from it.
    std::vector<int> lap(kFrames, 0);
    IDirectSoundBuffer* b = Buffer(std::vector<std::int16_t>(kFrames, 100), 1, 30000);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // Where the next refill starts; the frames from here up to the play cursor have been played
    // and not yet replaced.
    DWORD written = 0;  // frames
    std::vector<std::int16_t> heard;
    for (int t = 0; t < 200; ++t) {
        // 7 ms are 210 source frames at 30000 Hz, far less than the ring's 3000, so the cursor
        // cannot complete a lap unnoticed between two refills.
        const std::vector<std::int16_t> s = Listen(7);
        heard.insert(heard.end(), s.begin(), s.end());
        DWORD play = 0;
        ASSERT_EQ(b->GetCurrentPosition(&play, nullptr), DS_OK);
        // The position comes in bytes, and a mono 16-bit frame has two.
        const DWORD cursor = play / 2;
        // The distance from written to the cursor around the ring: from 2940 to 150 it is (150 +
        // 3000 - 2940) % 3000 = 210.
        const DWORD count = (cursor + kFrames - written) % kFrames;
        if (count == 0) continue;
        void* p1 = nullptr;
        void* p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        // A stretch across the ring's end comes back as two regions: 210 frames from 2940 give 60
        // in the first and 150 in the second.
        ASSERT_EQ(b->Lock(written * 2, count * 2, &p1, &n1, &p2, &n2, 0), DS_OK);
        for (DWORD i = 0; i < count; ++i) {
            const DWORD frame = (written + i) % kFrames;
            // The count goes up before it is used, so a frame's first refill writes 200, following
            // the 100 it was created with.
            const auto value = static_cast<std::int16_t>(100 * (++lap[frame] + 1));
            std::memcpy(i < n1 / 2 ? static_cast<BYTE*>(p1) + i * 2 : static_cast<BYTE*>(p2) + (i - n1 / 2) * 2, &value, 2);
        }
        ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
        written = cursor;
    }
    // Keeps the check below from passing on a ring that barely moved: 1400 ms are 14 laps of 100
    // ms, enough to take the value past 1000.
    ASSERT_GT(heard.back(), 1000);  // laps went by
    for (std::size_t i = 1; i < heard.size() / 2; ++i) ASSERT_GE(heard[i * 2], heard[(i - 1) * 2]) << "frame " << i;
}

TEST(MixingFormats, TheMixTakesThePrimaryFormat) {
    struct Case {
        WAVEFORMATEX primary;
        std::vector<BYTE> frame;  // of a 16-bit stereo source holding (8000, -8000)
    };
    // 8000 >> 8 is 31, giving 159, and -8000 >> 8 is -32, giving 96. In 16 bits, 8000 is 0x1F40
    // and -8000 is 0xE0C0, low byte first. In mono the two channels cancel, which is 128 in
    // unsigned 8-bit samples and 0 in 16-bit ones.
    const Case cases[] = {
        {Pcm(22050, 8, 1), {128}},             // the mean of the channels
        {Pcm(22050, 8, 2), {159, 96}},         // (v >> 8) + 128, rounding down
        {Pcm(11025, 16, 2), {0x40, 0x1F, 0xC0, 0xE0}},
        {Pcm(48000, 16, 1), {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.primary.nSamplesPerSec << " Hz " << c.primary.wBitsPerSample << " bits "
                                          << c.primary.nChannels << " channels");
        ASSERT_TRUE(headless::UseManualAudioClock(true));
        IDirectSound* sound = nullptr;
        ASSERT_EQ(DirectSoundCreate(nullptr, &sound, nullptr), DS_OK);
        ASSERT_EQ(sound->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
        DSBUFFERDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = DSBCAPS_PRIMARYBUFFER;
        IDirectSoundBuffer* primary = nullptr;
        ASSERT_EQ(sound->CreateSoundBuffer(&d, &primary, nullptr), DS_OK);
        ASSERT_EQ(primary->SetFormat(&c.primary), DS_OK);
        // The source stays at 22050 Hz, so two of the cases also convert the rate; as its samples
        // are constant, that must not alter the values.
        WAVEFORMATEX f = Pcm(22050, 16, 2);
        DSBUFFERDESC bd{};
        bd.dwSize = sizeof bd;
        bd.dwBufferBytes = 4 * 2205;
        bd.lpwfxFormat = &f;
        IDirectSoundBuffer* b = nullptr;
        ASSERT_EQ(sound->CreateSoundBuffer(&bd, &b, nullptr), DS_OK);
        void* p = nullptr;
        DWORD n = 0;
        ASSERT_EQ(b->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
        for (DWORD i = 0; i < n / 4; ++i) {
            const std::int16_t frame[2] = {8000, -8000};
            std::memcpy(static_cast<BYTE*>(p) + i * 4, frame, 4);
        }
        ASSERT_EQ(b->Unlock(p, n, nullptr, 0), DS_OK);
        headless::StartMixTap();
        ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        headless::AdvanceAudioClock(20);
        WAVEFORMATEX got{};
        const std::vector<BYTE> bytes = headless::EndMixTap(&got);
        // Stops short of cbSize, which carries no meaning for plain PCM.
        EXPECT_EQ(std::memcmp(&got, &c.primary, offsetof(WAVEFORMATEX, cbSize)), 0);
        // 20 ms are a fiftieth of a second, in whole frames: 11025 / 50 gives 220 frames, or 880
        // bytes of 16-bit stereo.
        ASSERT_EQ(bytes.size(), c.primary.nSamplesPerSec / 50 * c.primary.nBlockAlign);
        for (std::size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], c.frame[i % c.frame.size()]) << "byte " << i;
        b->Release();
        primary->Release();
        sound->Release();
        ASSERT_TRUE(headless::UseManualAudioClock(false));
    }
}

// Every faster routine against the plain one on seeded random voices: source depth and channels,
// length, rate ratio, loop, gains, start and count all follow from the case number, and every
// accumulator and end position is folded into one checksum. A failing case replays alone with
// KORVEL_MIX_CASE=n.
TEST(MixRoutines, MatchThePlainRoutine) {
    namespace mix = plat::headless::mix;
    // Both ends are included, so one number in the variable runs exactly that case.
    int first = 0, last = 3000;
    if (const char* one = std::getenv("KORVEL_MIX_CASE")) first = last = std::atoi(one);
    std::uint64_t checksum = 1469598103934665603ull;
    const auto fold = [&](std::uint64_t v) { checksum = (checksum ^ v) * 1099511628211ull; };
    for (int n = first; n <= last; ++n) {
        // Seeded afresh for each case, so a case draws the same values whether it runs alone or
        // among the others.
        std::mt19937 rng(static_cast<unsigned>(n));
        // The order of the draws is part of a case: a pick added or moved changes what the later
        // ones in it return.
        const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        mix::Voice v;
        const int depths[] = {8, 16, 24, 32};
        v.bits = depths[pick(0, 3)];
        v.channels = pick(1, 3);
        v.frames = static_cast<std::uint32_t>(pick(1, 400));
        // The spare byte leaves room for the voice when its data starts one byte in.
        std::vector<std::uint8_t> data(v.frames * v.channels * (v.bits / 8) + 1);
        for (auto& b : data) b = static_cast<std::uint8_t>(pick(0, 255));
        v.data = data.data() + (n % 5 == 0 ? 1 : 0);  // sometimes unaligned
        data.resize(data.size());
        const int outChannels = pick(1, 2);
        v.step = mix::StepOf(static_cast<std::uint32_t>(pick(100, 200000)), static_cast<std::uint32_t>(pick(8000, 96000)));
        v.looping = pick(0, 1) == 1;
        mix::PanGains(-pick(0, 10000), pick(-10000, 10000), &v.gainLeft, &v.gainRight);
        // The upper 32 bits are the frame, here always inside the voice, and the lower 32 the
        // fraction between frames.
        v.position = (static_cast<std::uint64_t>(pick(0, static_cast<int>(v.frames) - 1)) << 32) | static_cast<std::uint32_t>(rng());
        const std::size_t count = static_cast<std::size_t>(pick(1, 2000));
        // Copied before mixing, since mixing moves the position and may set finished.
        mix::Voice plain = v;
        // Both start from the case number rather than from zero, so a routine that overwrites the
        // accumulators differs from one that adds to them.
        std::vector<std::int32_t> fast(count * outChannels, n), reference(count * outChannels, n);
        mix::MixVoice(v, fast.data(), count, outChannels);
        mix::MixVoiceReference(plain, reference.data(), count, outChannels);
        ASSERT_EQ(fast, reference) << "case " << n;
        ASSERT_EQ(v.position, plain.position) << "case " << n;
        ASSERT_EQ(v.finished, plain.finished) << "case " << n;
        // Skipping moves on exactly as mixing does.
        mix::Voice skipped = v;
        // Goes back to the first frame and clears finished, because the voice may have come to its
        // end above.
        skipped.position = (static_cast<std::uint64_t>(0) << 32);
        skipped.finished = false;
        mix::Voice walked = skipped;
        std::vector<std::int32_t> scratch(count * outChannels);
        mix::Skip(skipped, count);
        // Only the position and the finished flag matter here; the mixed values are thrown away.
        mix::MixVoiceReference(walked, scratch.data(), count, outChannels);
        ASSERT_EQ(skipped.position, walked.position) << "case " << n;
        ASSERT_EQ(skipped.finished, walked.finished) << "case " << n;
        for (std::int32_t a : reference) fold(static_cast<std::uint32_t>(a));
        fold(plain.position);
    }
    // Goes into the test report and is not checked, so runs can be compared by hand. The draws
    // depend on the standard library's distribution, so compare only runs of like builds.
    RecordProperty("checksum", std::to_string(checksum));
}

// --- MIDI ---

class MidiMixing : public Mixing {
protected:
    // The device is opened before the check for a soundfont; when the test is skipped, TearDown
    // still runs and closes it.
    void SetUp() override {
        Mixing::SetUp();
        if (!headless::synth::Available()) GTEST_SKIP() << "no soundfont";
    }
    MCIDEVICEID OpenPiece(const std::string& bytes) {
        // Named after the running test, so that tests running side by side do not share a file.
        path = ::testing::TempDir() + "korvel_mixer_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".mid";
        EXPECT_TRUE(korvel::audio_test::WriteWholeFile(path, bytes));
        MCI_OPEN_PARMSA open{};
        open.lpstrDeviceType = "sequencer";
        open.lpstrElementName = path.c_str();
        EXPECT_EQ(mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, reinterpret_cast<DWORD_PTR>(&open)), 0u);
        // The open command fills in the device's number, which the later commands need; closing
        // the device is left to the test.
        return open.wDeviceID;
    }
    void TearDown() override {
        // The path stays empty when the test was skipped before a piece was opened.
        if (!path.empty()) std::remove(path.c_str());
        Mixing::TearDown();
    }
    std::string path;
};

// Level of the left channel over [fromMs, toMs) of a stretch that started at 0.
double Level(const std::vector<std::int16_t>& s, int fromMs, int toMs) {
    // There are 44.1 frames to a millisecond; multiplying before dividing keeps this in whole
    // numbers, so 20 ms is frame 882.
    return Rms(s.data(), 2, 0, static_cast<std::size_t>(fromMs) * 441 / 10, static_cast<std::size_t>(toMs) * 441 / 10);
}

TEST_F(MidiMixing, NotesSoundWhereThePieceHasThemAndSilenceFollows) {
    const MCIDEVICEID id = OpenPiece(korvel::audio_test::MidiNotes({{0, 200, 60}, {1200, 1400, 67}}, 1400));
    MCI_GENERIC_PARMS notify{};
    notify.dwCallback = 0x1234;
    ASSERT_EQ(mciSendCommandA(id, MCI_PLAY, MCI_NOTIFY, reinterpret_cast<DWORD_PTR>(&notify)), 0u);
    // The piece's 1400 ms and two seconds more, to hear the sound die away.
    const std::vector<std::int16_t> s = Listen(3400);
    ASSERT_EQ(s.size(), 3400u * 441 / 10 * 2);
    // Measured inside the note, away from its start and its release; the later silence is judged
    // against this level.
    const double note = Level(s, 20, 180);
    EXPECT_GT(note, 100);
    EXPECT_LT(Level(s, 1000, 1190), note / 30);  // the first note has died away
    EXPECT_GT(Level(s, 1220, 1380), 100);
    EXPECT_LT(Level(s, 3000, 3400), 2);  // two seconds after the end
    headless::MciNotification n{};
    // The end was reached inside Listen, so the notification asked for with MCI_NOTIFY is already
    // queued.
    ASSERT_TRUE(headless::TakeMciNotification(&n));
    EXPECT_EQ(n.code, static_cast<WPARAM>(MCI_NOTIFY_SUCCESSFUL));
    EXPECT_EQ(n.device, id);
    EXPECT_EQ(mciSendCommandA(id, MCI_CLOSE, 0, 0), 0u);
}

TEST_F(MidiMixing, StopAndPauseSilenceAtOnceAndResumeCarriesOn) {
    const MCIDEVICEID id = OpenPiece(korvel::audio_test::MidiNotes({{0, 1000, 60}, {1000, 2000, 64}}, 2000));
    ASSERT_EQ(mciSendCommandA(id, MCI_PLAY, 0, 0), 0u);
    std::vector<std::int16_t> s = Listen(300);
    const double note = Level(s, 20, 300);
    EXPECT_GT(note, 100);
    // The voices end at once; what is left is the reverberation's tail.
    ASSERT_EQ(mciSendCommandA(id, MCI_PAUSE, 0, 0), 0u);
    // The clock goes on for 300 ms while the piece stays at its 300 ms mark.
    s = Listen(300);
    EXPECT_LT(Level(s, 5, 300), note / 40);
    // Resumed from 300 ms: a note struck before the pause is not struck again, the next one
    // comes 700 ms later.
    ASSERT_EQ(mciSendCommandA(id, MCI_PLAY, 0, 0), 0u);
    // Plays the piece from 300 to 1300 ms, so its second note, at 1000, falls 700 ms into this
    // stretch.
    s = Listen(1000);
    EXPECT_LT(Level(s, 20, 690), note / 40);
    EXPECT_GT(Level(s, 720, 1000), 100);
    ASSERT_EQ(mciSendCommandA(id, MCI_STOP, 0, 0), 0u);
    s = Listen(200);
    EXPECT_LT(Level(s, 5, 200), note / 40);
    MCI_STATUS_PARMS status{};
    status.dwItem = MCI_STATUS_POSITION;
    ASSERT_EQ(mciSendCommandA(id, MCI_STATUS, MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&status)), 0u);
    // Only playing time counts: 300 ms before the pause and 1000 after it. Neither the pause nor
    // the 200 ms after the stop moves the position, and stopping does not rewind it.
    EXPECT_EQ(status.dwReturn, 1300u);
    EXPECT_EQ(mciSendCommandA(id, MCI_CLOSE, 0, 0), 0u);
}

}  // namespace

namespace {

TEST(MidiFiles, BadFilesAreRefusedAsBefore) {
    const std::string good = korvel::audio_test::MidiNotes({{0, 100, 60}}, 100);
    struct Case {
        const char* name;
        std::string bytes;  // empty: no file at all
        MCIERROR error;
    };
    // The damaged pieces are cut from the good one: its header takes 14 bytes with the division in
    // the last two, and the first track's length starts at byte 18. Strings with zero bytes inside
    // need their length given; the RIFF text has none, so it ends at its first zero, after five
    // bytes.
    const Case cases[] = {
        {"missing", "", MCIERR_FILE_NOT_FOUND},
        {"not MIDI", "RIFF\x10\0\0\0WAVEfmt ", MCIERR_INVALID_FILE},
        {"track cut short", good.substr(0, good.size() - 3), MCIERR_INVALID_FILE},
        {"running status first", good.substr(0, 18) + std::string("\0\0\0\x04\x00\x3C\x40\x00", 8), MCIERR_INVALID_FILE},
        {"no division", good.substr(0, 12) + std::string("\0\0", 2) + good.substr(14), MCIERR_INVALID_FILE},
    };
    // Compared with the count at the end, so a refused open must not leave a device behind,
    // whatever was open before.
    const std::size_t before = plat::headless::OpenMciDevices();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = ::testing::TempDir() + "korvel_bad_midi.mid";
        // The cases share one path, and the missing-file case only works if nothing is left there.
        std::remove(path.c_str());
        if (!c.bytes.empty()) ASSERT_TRUE(korvel::audio_test::WriteWholeFile(path, c.bytes));
        plat::MCI_OPEN_PARMSA open{};
        open.lpstrDeviceType = "sequencer";
        open.lpstrElementName = path.c_str();
        EXPECT_EQ(plat::mciSendCommandA(0, plat::MCI_OPEN, plat::MCI_OPEN_TYPE | plat::MCI_OPEN_ELEMENT,
                                        reinterpret_cast<plat::DWORD_PTR>(&open)),
                  c.error);
        std::remove(path.c_str());
    }
    EXPECT_EQ(plat::headless::OpenMciDevices(), before);
}

}  // namespace
