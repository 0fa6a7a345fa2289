// Game sound channels and MIDI music on the manual audio clock: counted sample loops, music loops
// counted from forwarded completion notifications, pause and resume of the music at its position,
// and what destroying the context leaves behind.
#include <gtest/gtest.h>

#include <string>

#include <cmath>

#include "headless/audio_support.h"
#include "korvel/bank.h"
#include "korvel/sound_bank.h"
#include "platform/headless_mci_control.h"
#include "platform/headless/synth.h"
#include "platform/headless_sound_control.h"
#include "unit/sound_bank_test_support.h"
#include "unit/sound_test_support.h"

using namespace korvel;
using korvel::test::GroupPtr;
using korvel::test::Pattern;
using korvel::test::SoundPlugins;
using korvel::test::Val;
using korvel::test::WaveFile;

namespace {

const char* Piece(u32 handle) { return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(handle)); }
const char* const kDone = reinterpret_cast<const char*>(static_cast<std::intptr_t>(-1));
plat::HWND const kWindow = reinterpret_cast<plat::HWND>(static_cast<std::uintptr_t>(0x1234));

class ManualChannels : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plat::headless::UseManualAudioClock(true));
        while (plat::headless::TakeMciNotification(nullptr)) {
        }
        plugins = std::make_unique<SoundPlugins>();
        group.reset(CreateSoundGroup(nullptr));
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(group->Open(nullptr), 1);
        ctx = CreateBankSet(nullptr, nullptr);
        ASSERT_NE(ctx, nullptr);
    }
    void TearDown() override {
        DestroyBankSet(ctx);
        EXPECT_EQ(plat::headless::OpenMciDevices(), 0u);
        if (group != nullptr) EXPECT_EQ(group->GetSoundCount(), 0);
        group.reset();
        plugins.reset();
        EXPECT_EQ(plat::headless::LiveTimers(), 0u);
        EXPECT_TRUE(plat::headless::UseManualAudioClock(false));
    }
    // Advances the clock in timer-sized steps.
    static void Advance(int ms) {
        for (; ms > 0; ms -= 50) plat::headless::AdvanceAudioClock(50);
    }
    // The successful completions delivered so far, forwarded as an application's window would.
    int Forward() {
        int n = 0;
        plat::headless::MciNotification note{};
        while (plat::headless::TakeMciNotification(&note)) {
            EXPECT_EQ(note.window, kWindow);
            if (note.code != plat::MCI_NOTIFY_SUCCESSFUL) continue;
            ++n;
            StopSound(ctx, 2, kDone);
        }
        return n;
    }
    std::unique_ptr<SoundPlugins> plugins;
    GroupPtr group;
    BankSet* ctx = nullptr;
};

// 100 ms of sound: with a loop count it lasts count x 100 ms; without flag bit 4 the count is not
// looked at.
TEST_F(ManualChannels, SampleLoopsAreCounted) {
    const std::string wave = WaveFile(Pattern(800), 8000, 8, 1);
    const u32 h = AddSound(ctx, SOUND_KIND_SAMPLE, "tick", wave.data(), static_cast<u32>(wave.size()));
    const struct {
        u32 flags;
        i32 loops;
        int playingAt250, playingAt1000;
    } cases[] = {{SOUND_PLAY_LOOPS, 3, 1, 0}, {SOUND_PLAY_LOOPS, 0, 1, 1}, {0, 3, 0, 0}};
    for (const auto& c : cases) {
        ASSERT_EQ(PlaySound(group.get(), ctx, Piece(h), nullptr, c.flags, c.loops, 1), 0);
        Advance(250);
        EXPECT_EQ(IsChannelPlaying(ctx, 1), c.playingAt250) << c.flags << " " << c.loops;
        Advance(750);
        EXPECT_EQ(IsSoundPlaying(ctx, Piece(h)), c.playingAt1000) << c.flags << " " << c.loops;
        if (!c.playingAt1000) EXPECT_EQ(Val(ctx->channels[0].sound), nullptr);  // an idle channel is released
        StopChannel(ctx, 1);
    }
}

TEST_F(ManualChannels, MusicLoopsFromForwardedNotifications) {
    test::PluginFolder folder({}, "_music");
    folder.Write("song.mid", test::MidiFile(500000, 480));  // one quarter at 120 bpm: 500 ms
    const std::string path = folder.Joined("song.mid");
    const u32 h = AddSound(ctx, SOUND_KIND_MIDI, "song", path.c_str(), static_cast<u32>(path.size() + 1));

    ASSERT_EQ(PlaySound(nullptr, ctx, Piece(h), kWindow, SOUND_PLAY_LOOPS, 2, 0), 0);
    const i32 device = ctx->musicDevice;
    EXPECT_NE(device, -1);
    Advance(450);
    EXPECT_EQ(Forward(), 0);
    Advance(100);
    EXPECT_EQ(Forward(), 1);  // the first time through: played again
    EXPECT_EQ(ctx->musicDevice, device);
    EXPECT_EQ(Val(ctx->music.loopsLeft), 1);
    EXPECT_EQ(IsSoundPlaying(ctx, Piece(h)), 1);
    Advance(500);
    EXPECT_EQ(Forward(), 1);  // the second: done
    EXPECT_EQ(ctx->musicDevice, -1);
    EXPECT_EQ(Val(ctx->music.piece), nullptr);
    EXPECT_EQ(IsSoundPlaying(ctx, nullptr), 0);

    // Loops 0 play until stopped; without flag bit 4 a completion closes the music.
    ASSERT_EQ(PlaySound(nullptr, ctx, path.c_str(), kWindow, SOUND_PLAY_LOOPS | (2u << 16), 0, 0), 0);
    for (int i = 0; i < 5; ++i) {
        Advance(500);
        EXPECT_EQ(Forward(), 1);
        EXPECT_NE(ctx->musicDevice, -1) << i;
    }
    EXPECT_EQ(IsSoundPlaying(ctx, path.c_str()), 1);
    ASSERT_EQ(PlaySound(nullptr, ctx, Piece(h), kWindow, 0, 7, 0), 0);  // takes over the music
    Advance(500);
    EXPECT_EQ(Forward(), 1);
    EXPECT_EQ(ctx->musicDevice, -1);
}

// Heard: each pass of looped music sounds its note, and nothing follows the last.
TEST_F(ManualChannels, LoopedMusicIsHeardEachTimeThrough) {
    if (!plat::headless::synth::Available()) GTEST_SKIP() << "no soundfont";
    test::PluginFolder folder({}, "_heard");
    folder.Write("note.mid", audio_test::MidiNotes({{0, 300, 60}}, 500));
    const std::string path = folder.Joined("note.mid");
    const u32 h = AddSound(ctx, SOUND_KIND_MIDI, "note", path.c_str(), static_cast<u32>(path.size() + 1));
    plat::headless::StartMixTap();
    ASSERT_EQ(PlaySound(nullptr, ctx, Piece(h), kWindow, SOUND_PLAY_LOOPS, 2, 0), 0);
    int done = 0;
    for (int ms = 0; ms < 2500; ms += 50) {
        Advance(50);
        done += Forward();
    }
    EXPECT_EQ(done, 2);
    plat::WAVEFORMATEX f{};
    const std::vector<plat::BYTE> bytes = plat::headless::EndMixTap(&f);
    ASSERT_EQ(f.wBitsPerSample, 8);  // the primary buffer's first format: 22050 Hz, 8 bits, stereo
    // Level of the left channel over [from, to) ms.
    const auto level = [&](int from, int to) {
        double sum = 0;
        const std::size_t a = static_cast<std::size_t>(from) * f.nSamplesPerSec / 1000, b = static_cast<std::size_t>(to) * f.nSamplesPerSec / 1000;
        for (std::size_t i = a; i < b; ++i) {
            const double v = (bytes[i * f.nChannels] - 128) * 256.0;
            sum += v * v;
        }
        return std::sqrt(sum / static_cast<double>(b - a));
    };
    ASSERT_EQ(bytes.size(), 2500u * f.nSamplesPerSec / 1000 * f.nBlockAlign);
    EXPECT_GT(level(20, 280), 100);   // the first pass
    EXPECT_GT(level(620, 830), 100);  // the second, from the forwarded notification at 500 to 550 ms
    EXPECT_LT(level(2000, 2500), 1);  // the tail has died below the 8-bit step
}

TEST_F(ManualChannels, MarkedMusicIsKeptAndPausedMusicResumesWhereItWas) {
    test::PluginFolder folder({}, "_pause");
    folder.Write("long.mid", test::MidiFile(500000, 480 * 4));  // 2 s
    const std::string path = folder.Joined("long.mid");
    const u32 kMidiByName = 2u << 16;
    ASSERT_EQ(PlaySound(nullptr, ctx, path.c_str(), kWindow, kMidiByName | SOUND_PLAY_KEEP, 0, 0), 0);
    EXPECT_EQ(PlaySound(nullptr, ctx, path.c_str(), kWindow, kMidiByName, 0, 0), -1);
    Advance(600);
    PauseSound(ctx, 2, nullptr);
    EXPECT_EQ(Val(ctx->music.paused), 1);
    EXPECT_EQ(Val(ctx->music.pausedPosition), 600u);
    EXPECT_EQ(IsSoundPaused(ctx, path.c_str()), 2);
    Advance(5000);
    EXPECT_EQ(Forward(), 0);  // nothing finishes while paused
    EXPECT_EQ(ResumeSound(ctx, 2, nullptr), 0);
    EXPECT_EQ(Val(ctx->music.paused), 0);
    Advance(1350);
    EXPECT_EQ(Forward(), 0);
    Advance(100);
    EXPECT_EQ(Forward(), 1);  // 600 + 1400 ms
    EXPECT_EQ(ctx->musicDevice, -1);

    // A forced play replaces kept music.
    ASSERT_EQ(PlaySound(nullptr, ctx, path.c_str(), kWindow, kMidiByName | SOUND_PLAY_KEEP, 0, 0), 0);
    EXPECT_EQ(PlaySound(nullptr, ctx, path.c_str(), kWindow, kMidiByName | SOUND_PLAY_PRIORITY, 0, 0), 0);
    EXPECT_EQ(plat::headless::OpenMciDevices(), 1u);
    // Destroying the context (TearDown) closes it.
}

TEST_F(ManualChannels, DestroyingTheContextStopsEverything) {
    const std::string wave = WaveFile(Pattern(8000), 8000, 8, 1);
    const u32 h = AddSound(ctx, SOUND_KIND_SAMPLE, "s", wave.data(), static_cast<u32>(wave.size()));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(PlaySound(group.get(), ctx, Piece(h), nullptr, 0, 0, 0), 0);
    EXPECT_EQ(group->GetSoundCount(), 3);
    DestroyBankSet(ctx);
    ctx = nullptr;
    EXPECT_EQ(group->GetSoundCount(), 0);
}

}  // namespace

// A sample played from memory streams from its bank entry in place: the channel holds the entry,
// so the owner's ReleaseSound while it plays does not free what the timer still reads; the entry
// goes when the channel lets the sound go.
TEST_F(ManualChannels, AReleasedSampleLivesWhileItsChannelPlaysIt) {
    const std::string wave = WaveFile(Pattern(16000), 8000, 8, 1);  // 2 s: refilled by the timer
    const u32 h = AddSound(ctx, SOUND_KIND_SAMPLE, "long", wave.data(), static_cast<u32>(wave.size()));
    ASSERT_NE(h, 0u);
    ASSERT_EQ(PlaySound(group.get(), ctx, Piece(h), nullptr, 0, 1, 1), 0);
    Advance(200);
    EXPECT_EQ(ReleaseSound(ctx, h), 1);  // the channel's reference is left
    EXPECT_NE(GetSoundDataPtr(ctx, h), nullptr);
    Advance(600);  // the timer refills from the entry
    EXPECT_EQ(IsChannelPlaying(ctx, 1), 1);
    EXPECT_GT(GetChannelPositionMs(ctx, 1), 500u);
    StopChannel(ctx, 1);
    EXPECT_EQ(GetSoundDataPtr(ctx, h), nullptr);

    // An entry still owned keeps its own count once the channel is done with it.
    const u32 kept = AddSound(ctx, SOUND_KIND_SAMPLE, "kept", wave.data(), static_cast<u32>(wave.size()));
    ASSERT_EQ(PlaySound(group.get(), ctx, Piece(kept), nullptr, 0, 1, 2), 0);
    u32 info[6] = {};
    ASSERT_EQ(GetSoundInfo(ctx, kept, info), 1);
    EXPECT_EQ(info[1], 2u);
    StopSound(ctx, SOUND_KIND_SAMPLE, nullptr);
    ASSERT_EQ(GetSoundInfo(ctx, kept, info), 1);
    EXPECT_EQ(info[1], 1u);
}
