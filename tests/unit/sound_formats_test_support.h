// The sound format plug-ins' tests, common parts: the files made at build time with the formats'
// own tools (tests/sound_files), a sound filter manager over the format plug-ins, the plug-in
// filters' whole output, and on Linux the same files decoded by libvorbisfile and libFLAC directly.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <FLAC/stream_decoder.h>
#include <vorbis/vorbisfile.h>

#include "support/vorbis_memory.h"
#endif

#include "unit/plugin_test_support.h"
#include "unit/sound_test_support.h"

namespace korvel::test {

// The bytes of a made file, or an empty string when it was not made.
inline std::string SoundFileBytes(const char* name) {
    char program[1024] = {};
    const plat::DWORD n = plat::GetModuleFileNameA(nullptr, program, sizeof program);
    const std::string path(program, n < sizeof program ? n : 0);
    const size_t slash = path.find_last_of("\\/");
    const std::string dir = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/" +
                            KORVEL_SOUND_FILES_DIR;
    std::FILE* f = std::fopen((dir + "/" + name).c_str(), "rb");
    if (f == nullptr) return {};
    std::string bytes;
    char chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
    std::fclose(f);
    return bytes;
}

#define KORVEL_SOUND_FILE(var, name)                                                                    \
    const std::string var = ::korvel::test::SoundFileBytes(name);                                       \
    if (var.empty()) GTEST_SKIP() << name << " was not made (sox, oggenc, oggdec or flac missing at build time)"

// The Ogg Vorbis plug-ins of this build: the shipped one, and on Linux the stb_vorbis variant that
// the Windows build ships. exact: decodes as libvorbisfile does, bit for bit; otherwise within one
// step of 16 bits (stb_vorbis's own floating-point path).
struct VorbisPlugin {
    const char* file;
    bool exact;
};
#if defined(_WIN32)
inline const VorbisPlugin kVorbisPlugins[] = {{"vorbis.sft", false}};
inline constexpr bool kHaveFlac = false;
#else
inline const VorbisPlugin kVorbisPlugins[] = {{"vorbis.sft", true}, {"vorbis_stb.sft", false}};
inline constexpr bool kHaveFlac = true;
#endif

// A loaded sound filter manager over the given plug-ins of the build (the shared device exists
// while it lives).
class FormatPlugins {
public:
    explicit FormatPlugins(std::initializer_list<const char*> plugins, const char* suffix = "_formats")
        : folder_({}, suffix) {
        for (const char* p : plugins) folder_.Copy((std::string("../sound_filters/") + p).c_str(), p);
        manager_.Load(folder_.Path().c_str(), 0);
    }
    ~FormatPlugins() { manager_.UnloadAll(); }
    FormatPlugins(const FormatPlugins&) = delete;
    FormatPlugins& operator=(const FormatPlugins&) = delete;
    cSoundFilterManager& Manager() { return manager_; }

private:
    PluginFolder folder_;
    cSoundFilterManager manager_;
};

struct FilterDeleter {
    void operator()(cSoundFilterSlots* f) const {
        if (f != nullptr) f->Delete();
    }
};
using FilterPtr = std::unique_ptr<cSoundFilterSlots, FilterDeleter>;

inline FilterPtr OpenFilter(cSoundFilterManager& manager, cInputStream* stream) {
    return FilterPtr(static_cast<cSoundFilterSlots*>(manager.OpenStream(stream)));
}

struct Decoded {
    std::vector<u8> data;
    u32 error = 0;
};

// Everything the filter's Read delivers from where it stands, in pieces of the given size.
inline Decoded ReadAll(cSoundFilterSlots* filter, u32 piece = 4096) {
    Decoded out;
    std::vector<u8> buffer(piece);
    for (;;) {
        u32 got = 0;
        out.error = filter->Read(buffer.data(), piece, &got);
        out.data.insert(out.data.end(), buffer.begin(), buffer.begin() + got);
        if (out.error != 0 || got < piece || out.data.size() > (64u << 20)) break;
    }
    return out;
}

// The largest difference between two runs of 16-bit samples (of the same length).
inline int MaxDifference16(const std::vector<u8>& a, const std::vector<u8>& b) {
    int worst = 0;
    for (size_t i = 0; i + 1 < a.size() && i + 1 < b.size(); i += 2) {
        const int x = static_cast<i16>(a[i] | a[i + 1] << 8), y = static_cast<i16>(b[i] | b[i + 1] << 8);
        worst = std::max(worst, std::abs(x - y));
    }
    return worst;
}

#if !defined(_WIN32)
// The file decoded by libvorbisfile over memory: 16-bit little-endian signed, interleaved.
inline std::vector<u8> DecodeWithVorbisfile(const std::string& bytes) {
    VorbisMemory memory{&bytes, 0};
    const ov_callbacks callbacks = VorbisMemoryCallbacks();
    OggVorbis_File file;
    std::vector<u8> pcm;
    if (ov_open_callbacks(&memory, &file, nullptr, 0, callbacks) != 0) return pcm;
    char buffer[8192];
    int section = 0;
    for (long n; (n = ov_read(&file, buffer, sizeof buffer, 0, 2, 1, &section)) > 0;) pcm.insert(pcm.end(), buffer, buffer + n);
    ov_clear(&file);
    return pcm;
}

// The file decoded by libFLAC: 8-bit streams as unsigned bytes, others as 16-bit samples (the top
// 16 bits of deeper ones).
inline std::vector<u8> DecodeWithLibFlac(const std::string& bytes) {
    struct State {
        const std::string* bytes;
        size_t at = 0;
        std::vector<u8> pcm;
    } state{&bytes};
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    auto read = [](const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* n, void* s) {
        auto* st = static_cast<State*>(s);
        *n = std::min(*n, st->bytes->size() - st->at);
        std::memcpy(buffer, st->bytes->data() + st->at, *n);
        st->at += *n;
        return *n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    };
    auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[], void* s) {
        auto* st = static_cast<State*>(s);
        const unsigned bits = frame->header.bits_per_sample;
        for (unsigned i = 0; i < frame->header.blocksize; ++i)
            for (unsigned c = 0; c < frame->header.channels; ++c) {
                const FLAC__int32 v = buffer[c][i];
                if (bits == 8) {
                    st->pcm.push_back(static_cast<u8>(v + 128));
                } else {
                    const int s16 = bits > 16 ? v >> (bits - 16) : v * (1 << (16 - bits));
                    st->pcm.push_back(static_cast<u8>(s16 & 0xFF));
                    st->pcm.push_back(static_cast<u8>((s16 >> 8) & 0xFF));
                }
            }
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    if (FLAC__stream_decoder_init_stream(decoder, read, nullptr, nullptr, nullptr, nullptr, write, nullptr, error,
                                         &state) == FLAC__STREAM_DECODER_INIT_STATUS_OK)
        FLAC__stream_decoder_process_until_end_of_stream(decoder);
    FLAC__stream_decoder_delete(decoder);
    return state.pcm;
}
#endif

}  // namespace korvel::test
