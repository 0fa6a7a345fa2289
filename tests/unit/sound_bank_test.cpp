// The sound bank (bank 1), the game sound channels and MIDI music through the MCI sequencer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "korvel/bank.h"
#include "korvel/compress.h"
#include "korvel/sound_bank.h"
#include "korvel/stream.h"
#include "platform/plat_mci.h"
#include "support/test_support.h"
#include "unit/sound_bank_test_support.h"
#include "unit/sound_test_support.h"

using namespace korvel;
using korvel::test::GroupPtr;
using korvel::test::Pattern;
using korvel::test::SoundPlugins;
using korvel::test::Val;
using korvel::test::WaveFile;

namespace {

struct ContextDeleter {
    void operator()(BankSet* c) const { DestroyBankSet(c); }
};
using ContextPtr = std::unique_ptr<BankSet, ContextDeleter>;

ContextPtr NewContext() { return ContextPtr(CreateBankSet(nullptr, nullptr)); }

const char* Piece(u32 handle) { return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(handle)); }

SoundEntry* EntryOf(BankSet* c, u32 h) { return reinterpret_cast<SoundEntry*>(GetBankEntry(c, BANK_MUSIC, h)); }

}  // namespace

TEST(SoundBank, EntryLayoutAndQueries) {
    ContextPtr ctx = NewContext();
    ASSERT_NE(ctx, nullptr);
    const std::string data = "wave bytes";
    // Names of 0..5 characters: nameSize rounds (length + 4) down to a multiple of 4.
    const struct {
        const char* name;
        u32 nameSize;
    } cases[] = {{"", 4}, {"a", 4}, {"abc", 4}, {"abcd", 8}, {"abcde", 8}};
    for (const auto& c : cases) {
        const u32 h = AddSound(ctx.get(), 0xABCC0001u, c.name, data.data(), static_cast<u32>(data.size()));
        ASSERT_NE(h, 0u) << c.name;
        SoundEntry* e = EntryOf(ctx.get(), h);
        EXPECT_EQ(e->header.headerSize, 28 + c.nameSize) << c.name;
        EXPECT_EQ(e->header.headerSize, 32 + (std::strlen(c.name) & ~3u));
        EXPECT_EQ(e->nameSize, c.nameSize);
        EXPECT_EQ(e->header.checksum,
                  EntryChecksum(reinterpret_cast<u8*>(e) + 16, e->header.headerSize + e->header.dataSize - 16));
        u32 info[6] = {};
        ASSERT_EQ(GetSoundInfo(ctx.get(), h, info), 1);
        EXPECT_EQ(info[0], e->header.checksum);
        EXPECT_EQ(info[1], 1u);
        EXPECT_EQ(info[2], data.size() + c.nameSize);
        EXPECT_EQ(info[3], 1u);  // the low 16 bits
        EXPECT_EQ(info[4], 0u);
        EXPECT_EQ(info[5], c.nameSize);
        std::string out(data.size(), '\0');
        EXPECT_EQ(GetSoundData(ctx.get(), h, out.data()), data.size());
        EXPECT_EQ(out, data);
        EXPECT_EQ(std::memcmp(GetSoundDataPtr(ctx.get(), h), data.data(), data.size()), 0);
        char name[8];
        std::memset(name, 'x', sizeof name);
        ASSERT_EQ(GetSoundName(ctx.get(), h, name, sizeof name), 1);
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(name[7], 0);  // padded like strncpy
    }
    EXPECT_EQ(GetSoundData(ctx.get(), 99, nullptr), 0u);
    EXPECT_EQ(GetSoundDataPtr(ctx.get(), 99), nullptr);
    EXPECT_EQ(GetSoundInfo(nullptr, 1, nullptr), 0);
    EXPECT_EQ(AddSound(nullptr, 1, "x", nullptr, 0), 0u);
}

TEST(SoundBank, FindKindsSharingAndReferences) {
    ContextPtr ctx = NewContext();
    const u32 midi = AddSound(ctx.get(), SOUND_KIND_MIDI, "Theme", "theme.mid", 10);
    const u32 sample = AddSound(ctx.get(), SOUND_KIND_SAMPLE, "Boom", "abc", 3);
    EXPECT_EQ(FindSound(ctx.get(), SOUND_KIND_MIDI, "theme"), midi);
    EXPECT_EQ(FindSound(ctx.get(), SOUND_KIND_SAMPLE, "THEME"), 0u);  // a MIDI piece of the same name
    EXPECT_EQ(FindSound(ctx.get(), SOUND_KIND_SAMPLE, "boom"), sample);
    ASSERT_EQ(SetSoundKind(ctx.get(), midi, SOUND_KIND_SAMPLE | 0x30), 1);
    EXPECT_EQ(EntryOf(ctx.get(), midi)->flags, SOUND_KIND_SAMPLE);
    EXPECT_EQ(FindSound(ctx.get(), SOUND_KIND_SAMPLE, "theme"), midi);
    EXPECT_EQ(SetSoundKind(ctx.get(), 77, 1), 0);

    // Bit 16 shares an identical entry; without it a copy is made.
    const u32 shared = AddSound(ctx.get(), SOUND_KIND_SAMPLE | SOUND_ADD_SHARE, "Boom", "abc", 3);
    EXPECT_EQ(shared, sample);
    EXPECT_EQ(EntryOf(ctx.get(), sample)->header.refCount, 2);
    const u32 copy = AddSound(ctx.get(), SOUND_KIND_SAMPLE, "Boom", "abc", 3);
    EXPECT_NE(copy, sample);
    const u32 other = AddSound(ctx.get(), SOUND_KIND_SAMPLE | SOUND_ADD_SHARE, "Boom", "abd", 3);
    EXPECT_EQ(other, GetBankCount(ctx.get(), 1));
    EXPECT_EQ(AddSoundRef(ctx.get(), sample), 3);
    EXPECT_EQ(ReleaseSound(ctx.get(), sample), 2);
    EXPECT_EQ(ReleaseSound(ctx.get(), copy), 0);
    EXPECT_EQ(EntryOf(ctx.get(), copy), nullptr);

    // Replacing keeps the slot's references; an empty slot gets one.
    EXPECT_EQ(ReplaceSound(ctx.get(), SOUND_KIND_SAMPLE, sample, "New", "wxyz", 4), sample);
    EXPECT_EQ(EntryOf(ctx.get(), sample)->header.refCount, 2);
    EXPECT_EQ(GetSoundData(ctx.get(), sample, nullptr), 4u);
    EXPECT_EQ(ReplaceSound(ctx.get(), SOUND_KIND_SAMPLE, 300, "Far", "q", 1), 300u);
    EXPECT_EQ(EntryOf(ctx.get(), 300)->header.refCount, 1);
    EXPECT_EQ(ReplaceSound(ctx.get(), 1, 0, "zero", nullptr, 0), 0u);
}

TEST(SoundBank, ChannelSettingsClampAndRejectBadChannels) {
    ContextPtr ctx = NewContext();
    BankSet* c = ctx.get();
    EXPECT_EQ(SetChannelCount(c, 0), 1);
    EXPECT_EQ(SetChannelCount(c, 40), 32);
    EXPECT_EQ(SetChannelCount(c, 4), 4);
    EXPECT_EQ(SetMasterVolume(c, 1, 150), 1);
    EXPECT_EQ(GetMasterVolume(c, 1), 100);
    SetMasterVolume(c, 1, -5);
    EXPECT_EQ(GetMasterVolume(c, 1), 0);
    SetMasterPan(c, 1, -300);
    EXPECT_EQ(GetMasterPan(c, 1), -100);
    EXPECT_EQ(SetMasterVolume(c, 2, 50), 0);  // music has no master volume
    EXPECT_EQ(GetMasterVolume(c, 1), 0);
    EXPECT_EQ(GetMasterPan(c, 2), 0);
    SetChannelVolume(c, 2, 101);
    SetChannelPan(c, 2, 101);
    EXPECT_EQ(GetChannelVolume(c, 2), 100);
    EXPECT_EQ(GetChannelPan(c, 2), 100);
    for (i32 bad : {0, 5, -1, 33}) {
        EXPECT_EQ(SetChannelVolume(c, bad, 10), 0) << bad;
        EXPECT_EQ(GetChannelVolume(c, bad), 0) << bad;
        EXPECT_EQ(StopChannel(c, bad), 0) << bad;
        EXPECT_EQ(IsChannelPlaying(c, bad), 0) << bad;
        EXPECT_EQ(GetChannelLengthMs(c, bad), 0u) << bad;
    }
    EXPECT_EQ(Val(c->channels[4].volume), 100);  // channel 5 is past the count: untouched
    EXPECT_EQ(SetChannelCount(nullptr, 3), 0);
    EXPECT_EQ(IsSoundPlaying(c, nullptr), 0);
}

TEST(SoundBank, PlayRejectsWhatItCannotPlay) {
    ContextPtr ctx = NewContext();
    BankSet* c = ctx.get();
    const u32 none = AddSound(c, 0, "kindless", "x", 1);
    EXPECT_EQ(PlaySound(nullptr, nullptr, Piece(1), nullptr, 0, 0, 0), -1);
    EXPECT_EQ(PlaySound(nullptr, c, Piece(42), nullptr, 0, 0, 0), -1);      // no entry
    EXPECT_EQ(PlaySound(nullptr, c, Piece(none), nullptr, 0, 0, 0), -1);    // kind 0
    EXPECT_EQ(PlaySound(nullptr, c, "x.wav", nullptr, 3u << 16, 0, 0), -1);  // kind 3 by name
    // A MIDI entry whose data holds no terminated path.
    const u32 bad = AddSound(c, SOUND_KIND_MIDI, "bad", "abc", 3);
    EXPECT_EQ(PlaySound(nullptr, c, Piece(bad), nullptr, 0, 0, 0), -1);
    EXPECT_EQ(c->musicDevice, -1);
}

// Entries that name a piece inside a file are loaded on the first play, even without a group.
TEST(SoundBank, LoadOnFirstPlayFromPlainAndCompressedFiles) {
    test::PluginFolder folder({}, "_pieces");
    const std::string piece = std::string("Drum") + WaveFile(Pattern(64), 8000, 8, 1);
    const std::string path = folder.Joined("pieces.bin");
    FileHandle f = FileCreate(path.c_str());
    ASSERT_NE(f, InvalidFile());
    ASSERT_EQ(FileWrite(f, "0123456789", 10), 0u);
    ASSERT_EQ(FileWrite(f, piece.data(), static_cast<u32>(piece.size())), 0u);  // plain at 10
    const i32 packedAt = FileTell(f);
    u32 length = 0;
    ASSERT_EQ(FileWrite(f, &length, 4), 0u);
    ASSERT_EQ(CompressMemory(f, piece.data(), static_cast<i32>(piece.size()), -1), 0u);
    length = static_cast<u32>(FileTell(f) - packedAt - 4);
    FileSeek(f, packedAt);
    ASSERT_EQ(FileWrite(f, &length, 4), 0u);
    FileClose(f);

    f = FileOpen(path.c_str(), 0);
    ASSERT_NE(f, InvalidFile());
    ContextPtr ctx = NewContext();
    BankSet* c = ctx.get();
    const struct {
        u32 offset, prefix, compressed;
        bool ok;
    } cases[] = {{10, 4, 0, true}, {static_cast<u32>(packedAt), 4, 1, true}, {10, 0, 0, true},
                 {5000, 4, 0, false}, {10, 4, 1, false} /* no zlib data there */};
    for (const auto& t : cases) {
        SoundFileReference ref{f, t.offset, static_cast<u32>(piece.size()), t.prefix, t.compressed};
        const u32 h = AddSound(c, SOUND_KIND_SAMPLE | SOUND_ENTRY_LOAD_ON_PLAY, "ref", &ref, sizeof ref);
        AddSoundRef(c, h);
        const int result = PlaySound(nullptr, c, Piece(h), nullptr, 0, 0, 0);
        SoundEntry* e = EntryOf(c, h);
        if (!t.ok) {
            EXPECT_EQ(result, -1) << t.offset;
            EXPECT_EQ(e->flags, SOUND_KIND_SAMPLE | SOUND_ENTRY_LOAD_ON_PLAY);  // left as it was
            continue;
        }
        EXPECT_EQ(result, 0) << t.offset;
        EXPECT_EQ(e->flags, 1u);
        EXPECT_EQ(e->header.refCount, 2);
        EXPECT_STREQ(e->name, t.prefix ? "Drum" : "");
        EXPECT_EQ(std::string(static_cast<char*>(GetSoundDataPtr(c, h)), GetSoundData(c, h, nullptr)),
                  piece.substr(t.prefix));
    }
    FileClose(f);
}

// Samples on channels through a real group (skipped without an output device).
class SoundChannels : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::HaveSoundDevice()) GTEST_SKIP() << "no sound output device";
        plugins = std::make_unique<SoundPlugins>();
        group.reset(CreateSoundGroup(nullptr));
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(group->Open(nullptr), 1);
        ctx = NewContext();
        const std::string wave = WaveFile(Pattern(8000), 8000, 8, 1);  // one second
        sample = AddSound(ctx.get(), SOUND_KIND_SAMPLE, "beep", wave.data(), static_cast<u32>(wave.size()));
        ASSERT_NE(sample, 0u);
    }
    void TearDown() override {
        ctx.reset();  // stops the channels before the group goes
        group.reset();
        plugins.reset();
    }
    std::unique_ptr<SoundPlugins> plugins;
    GroupPtr group;
    ContextPtr ctx;
    u32 sample = 0;
};

TEST_F(SoundChannels, VolumeAndPanMixWithTheMaster) {
    BankSet* c = ctx.get();
    SetMasterVolume(c, 1, 50);
    SetMasterPan(c, 1, 80);
    ASSERT_EQ(PlaySound(group.get(), c, Piece(sample), nullptr, 0, 0, 0), 0);
    ASSERT_EQ(FindChannel(c, Piece(sample)), 1);
    cSound* s = Val(c->channels[0].sound);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->volume, 500);
    EXPECT_EQ(s->pan, 800);
    SetChannelPan(c, 1, 50);
    EXPECT_EQ(s->pan, 1000);
    SetSoundVolume(c, 1, Piece(sample), 20);
    EXPECT_EQ(s->volume, 100);
    SetMasterVolume(c, 1, 100);
    EXPECT_EQ(s->volume, 200);
    EXPECT_EQ(GetSoundVolume(c, 1, Piece(sample)), 20);
    EXPECT_EQ(GetSoundLengthMs(c, 1, Piece(sample)), 1000u);
    EXPECT_EQ(GetChannelLengthMs(c, 1), 1000u);
    EXPECT_EQ(IsSoundPlaying(c, Piece(sample)), 1);
    EXPECT_EQ(IsChannelPlaying(c, 1), 1);

    PauseSound(c, 1, Piece(sample));
    EXPECT_EQ(IsSoundPaused(c, nullptr), 1);
    EXPECT_EQ(IsChannelPaused(c, 1), 1);
    EXPECT_EQ(IsSoundPlaying(c, Piece(sample)), 1);  // paused counts as playing
    ResumeSound(c, 1, Piece(sample));
    EXPECT_EQ(IsSoundPaused(c, nullptr), 0);
    StopSound(c, 1, Piece(sample));
    EXPECT_EQ(Val(c->channels[0].sound), nullptr);
    EXPECT_EQ(Val(c->channels[0].handle), 0u);
    EXPECT_EQ(FindChannel(c, Piece(sample)), 0);
}

TEST_F(SoundChannels, MarkedChannelsAreKeptUnlessForced) {
    BankSet* c = ctx.get();
    for (i32 i = 0; i < 32; ++i) ASSERT_EQ(PlaySound(group.get(), c, Piece(sample), nullptr, 1, 0, 0), 0) << i;
    EXPECT_EQ(Val(c->channels[31].handle), sample);
    EXPECT_EQ(PlaySound(group.get(), c, Piece(sample), nullptr, 0, 0, 0), 1);
    EXPECT_EQ(PlaySound(group.get(), c, Piece(sample), nullptr, 0, 0, 5), -1);  // channel 5 is marked
    SetChannelVolume(c, 32, 10);
    EXPECT_EQ(PlaySound(group.get(), c, Piece(sample), nullptr, 2, 0, 0), 0);
    EXPECT_EQ(Val(c->channels[31].flags), 2u);
    EXPECT_EQ(Val(c->channels[31].volume), 100);  // a chosen channel starts at full volume
    EXPECT_EQ(group->GetSoundCount(), 32);
    // An unmarked channel is taken before the last one.
    StopChannel(c, 3);
    EXPECT_EQ(PlaySound(group.get(), c, Piece(sample), nullptr, 0, 0, 0), 0);
    EXPECT_EQ(Val(c->channels[2].flags), 0u);
    EXPECT_EQ(PlaySound(group.get(), c, Piece(sample), nullptr, 0, 0, 0), 0);
    EXPECT_EQ(Val(c->channels[2].flags), 0u);
    EXPECT_EQ(group->GetSoundCount(), 32);
    StopSound(c, 1, nullptr);
    EXPECT_EQ(group->GetSoundCount(), 0);
    EXPECT_EQ(IsSoundPlaying(c, nullptr), 0);
}

TEST_F(SoundChannels, PlayByFileNameKeepsACopyOfTheName) {
    test::PluginFolder folder({}, "_wave");
    folder.Write("Beep.wav", WaveFile(Pattern(800), 8000, 8, 1));
    std::string name = folder.Joined("Beep.wav");
    BankSet* c = ctx.get();
    ASSERT_EQ(PlaySound(group.get(), c, name.c_str(), nullptr, 1u << 16, 0, 4), 0);
    EXPECT_EQ(Val(c->channels[3].handle), 0u);
    ASSERT_NE(Val(c->channels[3].name), nullptr);
    EXPECT_NE(Val(c->channels[3].name), name.c_str());
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(FindChannel(c, name.c_str()), 4);
    EXPECT_EQ(PlaySound(group.get(), c, folder.Joined("missing.wav").c_str(), nullptr, 1u << 16, 0, 4), -1);
    EXPECT_EQ(Val(c->channels[3].sound), nullptr);  // a failure leaves the chosen channel empty
    EXPECT_EQ(Val(c->channels[3].name), nullptr);
}

// MIDI music by file name. Under Wine in a container the sequencer opens but has no MIDI device to
// play on: the play's MCI error must come back and leave the music closed.
TEST(SoundBankMusic, PlayOpensTheSequencerOrReportsItsError) {
    test::PluginFolder folder({}, "_midi");
    folder.Write("song.mid", test::MidiFile(500000, 960));
    folder.Write("junk.mid", "not a midi file at all");
    ContextPtr ctx = NewContext();
    BankSet* c = ctx.get();
    const std::string song = folder.Joined("song.mid");
    const u32 h = AddSound(c, SOUND_KIND_MIDI, "song", song.c_str(), static_cast<u32>(song.size() + 1));
    const int result = PlaySound(nullptr, c, Piece(h), nullptr, 0, 0, 0);
    if (result == 0) {
        EXPECT_NE(c->musicDevice, -1);
        EXPECT_EQ(Val(c->music.piece), Piece(h));
        EXPECT_EQ(IsSoundPlaying(c, Piece(h)), 1);
        EXPECT_EQ(IsSoundPlaying(c, nullptr), 2);
        PauseSound(c, 2, nullptr);
        EXPECT_EQ(IsSoundPaused(c, nullptr), 2);
        EXPECT_EQ(ResumeSound(c, 2, nullptr), 0);
        EXPECT_EQ(IsSoundPaused(c, nullptr), 0);
        StopSound(c, 2, nullptr);
    } else {
        EXPECT_GT(result, 256);  // an MCI error code
    }
    EXPECT_EQ(c->musicDevice, -1);
    EXPECT_EQ(Val(c->music.piece), nullptr);
    const int junk = PlaySound(nullptr, c, folder.Joined("junk.mid").c_str(), nullptr, 2u << 16, 0, 0);
    EXPECT_GT(junk, 256);
    EXPECT_EQ(PlaySound(nullptr, c, folder.Joined("none.mid").c_str(), nullptr, 2u << 16, 0, 0), 275);
    EXPECT_EQ(c->musicDevice, -1);
}

// The sequencer's own length of a file, asked directly.
TEST(SoundBankMusic, SequencerReportsTheLength) {
    test::PluginFolder folder({}, "_len");
    const struct {
        u32 tempo, ticks, ms;
    } cases[] = {
        {500000, 1920, 2000},  // four quarters at the default tempo
#if !defined(_WIN32)
        // Wine's sequencer reports these at the default tempo too; ours follows the tempo map.
        {250000, 1920, 1000},
        {1000000, 240, 500},
#endif
    };
    for (const auto& c : cases) {
        folder.Write("a.mid", test::MidiFile(c.tempo, c.ticks));
        const std::string name = folder.Joined("a.mid");
        plat::MCI_OPEN_PARMSA o{};
        o.lpstrDeviceType = "sequencer";
        o.lpstrElementName = name.c_str();
        ASSERT_EQ(plat::mciSendCommandA(0, plat::MCI_OPEN, plat::MCI_OPEN_TYPE | plat::MCI_OPEN_ELEMENT,
                                        reinterpret_cast<plat::DWORD_PTR>(&o)),
                  0u);
        plat::MCI_SET_PARMS set{};
        set.dwTimeFormat = plat::MCI_FORMAT_MILLISECONDS;
        EXPECT_EQ(plat::mciSendCommandA(o.wDeviceID, plat::MCI_SET, plat::MCI_SET_TIME_FORMAT,
                                        reinterpret_cast<plat::DWORD_PTR>(&set)),
                  0u);
        plat::MCI_STATUS_PARMS s{};
        s.dwItem = plat::MCI_STATUS_LENGTH;
        EXPECT_EQ(plat::mciSendCommandA(o.wDeviceID, plat::MCI_STATUS, plat::MCI_STATUS_ITEM,
                                        reinterpret_cast<plat::DWORD_PTR>(&s)),
                  0u);
        EXPECT_NEAR(static_cast<double>(s.dwReturn), c.ms, 2.0) << c.tempo;
        plat::MCI_GENERIC_PARMS g{};
        EXPECT_EQ(plat::mciSendCommandA(o.wDeviceID, plat::MCI_CLOSE, 0, reinterpret_cast<plat::DWORD_PTR>(&g)),
                  0u);
    }
}

TEST_F(SoundChannels, FailedAllocationsLeaveBankChannelAndMusicEmpty) {
    BankSet* c = ctx.get();
    const u32 count = GetBankCount(c, BANK_MUSIC);
    {
        test::FailAllocations fail;
        EXPECT_EQ(AddSound(c, SOUND_KIND_SAMPLE, "x", "abc", 3), 0u);
        EXPECT_EQ(PlaySound(group.get(), c, "any.wav", nullptr, 1u << 16, 0, 2), -1);
        EXPECT_EQ(PlaySound(nullptr, c, "any.mid", nullptr, 2u << 16, 0, 0), -1);
    }
    EXPECT_EQ(GetBankCount(c, BANK_MUSIC), count);
    EXPECT_EQ(Val(c->channels[1].sound), nullptr);
    EXPECT_EQ(Val(c->channels[1].name), nullptr);
    EXPECT_EQ(c->musicDevice, -1);
    EXPECT_EQ(group->GetSoundCount(), 0);
}
