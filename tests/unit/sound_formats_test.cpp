// The Ogg Vorbis and FLAC sound plug-ins on both builds, over files made with oggenc, flac and sox:
// the samples the libraries decode (bit for bit where the library is the same), exact lengths,
// seeking to a sample, choice by content, loading as static and streamed sounds, and refusing cut,
// corrupt and hostile files. The Windows build has no FLAC plug-in: its FLAC cases skip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/sound_formats_test_support.h"

using namespace korvel;
using namespace korvel::test;

namespace {

struct FileCase {
    const char* file;
    const char* plugin;
    bool exact;  // the plug-in decodes as the reference does, bit for bit
    u16 channels;
    u32 rate;
    u16 bits;
    u32 frames;
    const char* reference;  // a file of the same samples made by the format's tools, or null
};

std::vector<FileCase> Cases() {
    std::vector<FileCase> cases;
    for (const VorbisPlugin& p : kVorbisPlugins) {
        cases.push_back({"tone.ogg", p.file, p.exact, 2, 22050, 16, 22050, "tone.ogg.raw"});
        cases.push_back({"long.ogg", p.file, p.exact, 1, 8000, 16, 24000, "long.ogg.raw"});
    }
    if (kHaveFlac) {
        cases.push_back({"tone16.flac", "flac.sft", true, 2, 22050, 16, 22050, "tone.wav"});
        cases.push_back({"tone24.flac", "flac.sft", true, 2, 22050, 16, 22050, nullptr});
        cases.push_back({"tone8.flac", "flac.sft", true, 1, 11025, 8, 11025, "tone8.wav"});
        cases.push_back({"long.flac", "flac.sft", true, 1, 8000, 16, 24000, nullptr});
    }
    return cases;
}

std::string Name(const FileCase& c) { return std::string(c.file) + " by " + c.plugin; }

// The samples of a reference file: raw as it stands, a wave file's data chunk.
std::vector<u8> ReferenceSamples(const std::string& bytes, const char* name) {
    if (std::string(name).find(".wav") == std::string::npos) return std::vector<u8>(bytes.begin(), bytes.end());
    const size_t data = bytes.find("data");
    if (data == std::string::npos || data + 8 > bytes.size()) return {};
    const u32 length = static_cast<u8>(bytes[data + 4]) | static_cast<u8>(bytes[data + 5]) << 8 |
                       static_cast<u8>(bytes[data + 6]) << 16 | static_cast<u32>(static_cast<u8>(bytes[data + 7])) << 24;
    const size_t start = data + 8;
    return std::vector<u8>(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                           bytes.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(bytes.size(), start + length)));
}

void ExpectSameSamples(const std::vector<u8>& got, const std::vector<u8>& expected, bool exact, u16 bits,
                       const std::string& what) {
    ASSERT_EQ(got.size(), expected.size()) << what;
    if (exact) {
        EXPECT_TRUE(got == expected) << what;
    } else {
        ASSERT_EQ(bits, 16) << what;
        EXPECT_LE(MaxDifference16(got, expected), 2) << what;
    }
}

// The CRC of an Ogg page (polynomial 0x04C11DB7, no reflection, the CRC field taken as zero),
// stored again after a test changed the page.
void FixOggPageCrc(std::string& bytes, size_t page) {
    const u32 segments = static_cast<u8>(bytes[page + 26]);
    size_t length = 27 + segments;
    for (u32 i = 0; i < segments; ++i) length += static_cast<u8>(bytes[page + 27 + i]);
    for (int i = 22; i < 26; ++i) bytes[page + i] = 0;
    u32 crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= static_cast<u32>(static_cast<u8>(bytes[page + i])) << 24;
        for (int b = 0; b < 8; ++b) crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
    }
    for (int i = 0; i < 4; ++i) bytes[page + 22 + i] = static_cast<char>(crc >> (8 * i));
}

}  // namespace

// Opened from the middle of a stream (as the sound bank's file references are), each file gives
// the format of its own, an exact length, and the samples that the format's library decodes.
TEST(SoundFormats, DecodeToTheLibrarysSamplesWithExactLengths) {
    KORVEL_SOUND_FILE(probe, "tone.ogg");
    for (const FileCase& c : Cases()) {
        SCOPED_TRACE(Name(c));
        const std::string bytes = SoundFileBytes(c.file);
        ASSERT_FALSE(bytes.empty());
        FormatPlugins plugins({c.plugin});
        const std::string padded = "xyz" + bytes;
        cMemoryInputStream stream;
        stream.Open(padded.data(), static_cast<i32>(padded.size()));
        stream.Seek(3, STREAM_SEEK_SET);
        FilterPtr filter = OpenFilter(plugins.Manager(), &stream);
        ASSERT_NE(filter, nullptr);
        const u16 block = static_cast<u16>(c.channels * c.bits / 8);
        const WaveFormat expected{1, c.channels, c.rate, c.rate * block, block, c.bits, 0};
        EXPECT_EQ(std::memcmp(&filter->nativeFormat, &expected, sizeof expected), 0);
        EXPECT_EQ(std::memcmp(&filter->outputFormat, &expected, sizeof expected), 0);
        EXPECT_EQ(filter->GetLength(), c.frames * block);

        // Pieces of an odd size: frames cut between two reads come out whole.
        const Decoded all = ReadAll(filter.get(), 1001);
        EXPECT_EQ(all.error, 0u);
        EXPECT_EQ(all.data.size(), c.frames * block);
        u32 got = 7;
        u8 past[16];
        EXPECT_EQ(filter->Read(past, sizeof past, &got), 0u);
        EXPECT_EQ(got, 0u);
        if (c.reference != nullptr) {
            KORVEL_SOUND_FILE(reference, c.reference);
            ExpectSameSamples(all.data, ReferenceSamples(reference, c.reference), c.exact, c.bits, c.reference);
        }
#if !defined(_WIN32)
        const bool ogg = std::string(c.file).find(".ogg") != std::string::npos;
        ExpectSameSamples(all.data, ogg ? DecodeWithVorbisfile(bytes) : DecodeWithLibFlac(bytes), c.exact, c.bits,
                          "the library decoding directly");
#endif
    }
}

// Seeking (slot 6, a byte position) to a sample gives the samples that reading up to it gives.
TEST(SoundFormats, SeekingToASampleGivesWhatReadingUpToItGives) {
    KORVEL_SOUND_FILE(probe, "tone.ogg");
    for (const FileCase& c : Cases()) {
        SCOPED_TRACE(Name(c));
        const std::string bytes = SoundFileBytes(c.file);
        FormatPlugins plugins({c.plugin});
        cMemoryInputStream stream;
        stream.Open(bytes.data(), static_cast<i32>(bytes.size()));
        FilterPtr filter = OpenFilter(plugins.Manager(), &stream);
        ASSERT_NE(filter, nullptr);
        const std::vector<u8> whole = ReadAll(filter.get()).data;
        const u32 block = filter->nativeFormat.blockAlign;
        ASSERT_EQ(whole.size(), c.frames * block);
        for (u32 frame : {0u, 1u, 577u, 4097u, c.frames / 2 + 3, c.frames - 1, c.frames, c.frames + 100}) {
            filter->Seek(frame * block);
            const Decoded rest = ReadAll(filter.get());
            EXPECT_EQ(rest.error, 0u) << frame;
            const size_t from = std::min<size_t>(static_cast<size_t>(frame) * block, whole.size());
            EXPECT_TRUE(rest.data == std::vector<u8>(whole.begin() + static_cast<std::ptrdiff_t>(from), whole.end()))
                << "frame " << frame;
        }
        // A position inside a frame goes to the frame's start.
        if (block > 1) {
            filter->Seek(10 * block + 1);
            EXPECT_EQ(ReadAll(filter.get()).data.size(), whole.size() - 10 * block);
        }
    }
}

// Plug-ins are chosen by content, never by the name: "OggS" with a Vorbis first packet, "fLaC".
TEST(SoundFormats, ChosenByContent) {
    KORVEL_SOUND_FILE(ogg, "tone.ogg");
    KORVEL_SOUND_FILE(flac, "tone16.flac");
    KORVEL_SOUND_FILE(wave, "tone.wav");
    std::string notVorbis = ogg;
    notVorbis.replace(notVorbis.find("vorbis"), 6, "vorbiz");
    FixOggPageCrc(notVorbis, 0);
    std::vector<const char*> plugins;
    for (const VorbisPlugin& p : kVorbisPlugins) plugins.push_back(p.file);
    if (kHaveFlac) plugins.push_back("flac.sft");
    for (const char* plugin : plugins) {
        FormatPlugins loaded({plugin});
        ASSERT_EQ(loaded.Manager().GetCount(), 1) << plugin;
        const bool isFlac = std::string(plugin) == "flac.sft";
        EXPECT_EQ(loaded.Manager().GetIDAt(0), isFlac ? FourCharCode("FLAC") : FourCharCode("OGGV"));
        const struct {
            const std::string* bytes;
            bool forFlac, forVorbis;
        } cases[] = {{&ogg, false, true}, {&flac, true, false}, {&wave, false, false}, {&notVorbis, false, false}};
        for (const auto& c : cases) {
            cMemoryInputStream stream;
            stream.Open(c.bytes->data(), static_cast<i32>(c.bytes->size()));
            EXPECT_EQ(loaded.Manager().CanReadFileAt(0, &stream), (isFlac ? c.forFlac : c.forVorbis) ? 1 : 0) << plugin;
            EXPECT_EQ(stream.GetPosition(), 0);
            EXPECT_EQ(OpenFilter(loaded.Manager(), &stream) != nullptr, isFlac ? c.forFlac : c.forVorbis) << plugin;
        }
    }
}

// A stream cut short is refused when it is opened; one corrupt inside is refused or fails to read:
// never a shorter or damaged sound that reads without an error (damage to parts that hold no
// samples, such as FLAC's padding, may go unnoticed).
TEST(SoundFormats, CutAndCorruptFilesGiveErrors) {
    KORVEL_SOUND_FILE(probe, "tone.ogg");
    for (const FileCase& c : Cases()) {
        if (std::string(c.file).rfind("tone", 0) != 0) continue;
        SCOPED_TRACE(Name(c));
        const std::string bytes = SoundFileBytes(c.file);
        FormatPlugins plugins({c.plugin});
        const size_t size = bytes.size();
        std::vector<u8> clean;
        {
            cMemoryInputStream stream;
            stream.Open(bytes.data(), static_cast<i32>(size));
            FilterPtr filter = OpenFilter(plugins.Manager(), &stream);
            ASSERT_NE(filter, nullptr);
            clean = ReadAll(filter.get()).data;
        }
        for (size_t cut : {size_t{60}, size_t{200}, size / 3, size / 2, size - 300, size - 1}) {
            cMemoryInputStream stream;
            stream.Open(bytes.data(), static_cast<i32>(cut));
            EXPECT_EQ(OpenFilter(plugins.Manager(), &stream), nullptr) << "cut at " << cut;
        }
        for (size_t at : {size / 4, size / 2, size * 3 / 4, size - 600}) {
            std::string corrupt = bytes;
            for (size_t i = 0; i < 64; ++i) corrupt[at + i] = static_cast<char>(corrupt[at + i] ^ 0x5A);
            cMemoryInputStream stream;
            stream.Open(corrupt.data(), static_cast<i32>(corrupt.size()));
            FilterPtr filter = OpenFilter(plugins.Manager(), &stream);
            if (filter == nullptr) continue;
            const Decoded all = ReadAll(filter.get());
            EXPECT_TRUE(all.error != 0 || all.data == clean) << "corrupt at " << at << ": " << all.data.size() << " bytes read";
        }
    }
}

// Headers that would make the decoder allocate for or promise what is not there are refused
// before the decoder library sees them: at most 8 channels and 384000 Hz, Vorbis codebooks that
// make complete codes, a FLAC block size of 16 to 65535 with frames no larger than the stream
// declares, and a sample count that the frames hold and whose output fits in 2^31 - 1 bytes.
TEST(SoundFormats, HostileVorbisHeadersAreRefused) {
    KORVEL_SOUND_FILE(ogg, "tone.ogg");
    auto refused = [](cSoundFilterManager& manager, const std::string& bytes) {
        cMemoryInputStream stream;
        stream.Open(bytes.data(), static_cast<i32>(bytes.size()));
        return OpenFilter(manager, &stream) == nullptr;
    };
    // The identification header: packet at 28 (one segment), channels at 11, rate at 12.
    const size_t packet = 28;
    ASSERT_EQ(ogg.compare(packet + 1, 6, "vorbis"), 0);
    for (const VorbisPlugin& p : kVorbisPlugins) {
        FormatPlugins plugins({p.file});
        EXPECT_FALSE(refused(plugins.Manager(), ogg));
        const struct {
            size_t at;
            std::vector<u8> value;
        } edits[] = {{11, {0}}, {11, {9}}, {11, {255}}, {12, {0, 0, 0, 0}}, {12, {0x80, 0x1A, 0x06, 0}}, {12, {0xFF, 0xFF, 0xFF, 0xFF}}};
        for (const auto& e : edits) {
            std::string hostile = ogg;
            for (size_t i = 0; i < e.value.size(); ++i) hostile[packet + e.at + i] = static_cast<char>(e.value[i]);
            FixOggPageCrc(hostile, 0);
            EXPECT_TRUE(refused(plugins.Manager(), hostile)) << p.file << " byte " << e.at << " = " << +e.value[0];
        }
    }
    // A codebook whose code lengths leave part of the code space empty (the first length of the
    // first codebook made one longer): libvorbisfile would go on and divide by zero decoding.
    {
        std::string hostile = ogg;
        const size_t setup = hostile.find("\x05vorbis");
        ASSERT_NE(setup, std::string::npos);
        const size_t byte = setup + 130 / 8;
        const u32 length = (static_cast<u8>(hostile[byte]) >> 2) & 0x1F;
        ASSERT_LT(length, 31u);
        hostile[byte] = static_cast<char>((static_cast<u8>(hostile[byte]) & ~0x7C) | (length + 1) << 2);
        FixOggPageCrc(hostile, hostile.rfind("OggS", setup));
        for (const VorbisPlugin& p : kVorbisPlugins) {
            FormatPlugins plugins({p.file});
            EXPECT_TRUE(refused(plugins.Manager(), hostile)) << p.file << ": an incomplete codebook";
        }
    }
}

TEST(SoundFormats, HostileFlacHeadersAreRefused) {
    if (!kHaveFlac) GTEST_SKIP() << "no FLAC plug-in on this build";
    KORVEL_SOUND_FILE(flac, "tone16.flac");
    auto refused = [](cSoundFilterManager& manager, const std::string& bytes) {
        cMemoryInputStream stream;
        stream.Open(bytes.data(), static_cast<i32>(bytes.size()));
        return OpenFilter(manager, &stream) == nullptr;
    };
    FormatPlugins plugins({"flac.sft"});
    EXPECT_FALSE(refused(plugins.Manager(), flac));
    // STREAMINFO from byte 8: block sizes at 0 and 2, rate in 10..12, sample count in 13..17.
    auto streamInfo = [&](size_t at, std::vector<u8> value) {
        std::string hostile = flac;
        for (size_t i = 0; i < value.size(); ++i) hostile[8 + at + i] = static_cast<char>(value[i]);
        return hostile;
    };
    const u8 countHigh = static_cast<u8>(flac[8 + 13]) & 0xF0;
    const std::string cases[] = {
        streamInfo(0, {0x00, 0x10, 0x00, 0x10}),  // frames of 4096 samples in a stream of 16
        streamInfo(0, {0x00, 0x00}),              // a minimum block size of 0
        streamInfo(0, {0xFF, 0xFF, 0x10, 0x00}),  // minimum above the maximum
        streamInfo(10, {0x00, 0x00, static_cast<u8>(flac[8 + 12] & 0x0F)}),  // 0 Hz
        streamInfo(13, {static_cast<u8>(countHigh | 0x0F), 0xFF, 0xFF, 0xFF, 0xFF}),  // 2^36 - 1 samples
        streamInfo(13, {countHigh, 0x00, 0x00, 0x00, 0x00}),                          // no sample count
        streamInfo(13, {countHigh, 0x00, 0x01, 0x58, 0x88}),  // 88200 samples in frames of 22050
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_TRUE(refused(plugins.Manager(), cases[i])) << "case " << i;
}

// Through the sound classes: a second of sound plays from a static buffer, three seconds (or a
// forced stream) through the ring, the lengths in milliseconds exact.
TEST(SoundFormats, LoadAsStaticAndStreamedSounds) {
    KORVEL_SOUND_FILE(ogg, "tone.ogg");
    KORVEL_SOUND_FILE(longOgg, "long.ogg");
    for (const VorbisPlugin& p : kVorbisPlugins) {
        FormatPlugins plugins({p.file, "wave.sft"});
        GroupPtr group(CreateSoundGroup(nullptr));
        ASSERT_NE(group, nullptr);
        const struct {
            const std::string* bytes;
            u32 flags;
            int isStatic;
            u32 bufferSize, lengthMs;
        } cases[] = {
            {&ogg, 0, 1, 88200, 1000},
            {&ogg, 1, 0, 105840, 1000},
            {&longOgg, 0, 0, 19200, 3000},
        };
        for (const auto& c : cases) {
            cSound* s = group->LoadSound(OwnedStream(*c.bytes), 1, c.flags);
            ASSERT_NE(s, nullptr) << p.file;
            EXPECT_EQ(+s->isStatic, c.isStatic);
            EXPECT_EQ(+s->bufferSize, c.bufferSize);
            EXPECT_EQ(s->GetLengthMs(), c.lengthMs);
            s->SetPositionMs(500);
            s->Delete();
        }
    }
}
