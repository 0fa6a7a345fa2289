// The Ogg Vorbis and FLAC sound plug-ins beside their libraries called directly, on the sound
// format tests' files (tests/sound_files, made by the build: bench.* five seconds of 44100 Hz
// stereo, tone* one second of 22050 Hz stereo, where opening weighs more): each file opened from memory and
// decoded whole to 16-bit PCM, through the plug-in (the sound filter manager's OpenStream, then the
// filter's Read in pieces of 1.2 seconds, as a sound streams it) and through libvorbisfile's
// ov_open_callbacks / ov_read or libFLAC's stream decoder with the same conversion. Rounds
// alternate between the two (the plug-ins come from DefaultPluginFolder); the figures are the medians over the rounds, and x_direct is the
// plug-in's speed over the library's (direct time / plug-in time; 1 = as fast).
//   bench_sound_decode [rounds]      (default 15)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <FLAC/stream_decoder.h>
#include <vorbis/vorbisfile.h>

#include "korvel/filter.h"
#include "korvel/sound.h"
#include "korvel/stream.h"
#include "support/vorbis_memory.h"

using namespace korvel;

namespace {

using Clock = std::chrono::steady_clock;

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The plug-in's way: the manager picks and opens the filter, which is read as a sound reads it.
size_t DecodeByPlugin(cSoundFilterManager& manager, const std::string& bytes, std::vector<u8>& out) {
    cMemoryInputStream stream;
    stream.Open(bytes.data(), static_cast<i32>(bytes.size()));
    auto* filter = static_cast<cSoundFilterSlots*>(manager.OpenStream(&stream));
    if (filter == nullptr) return 0;
    const u32 piece = StreamingBufferSize(filter->outputFormat);
    size_t total = 0;
    for (;;) {
        if (out.size() < total + piece) out.resize(total + piece);
        u32 got = 0;
        if (filter->Read(out.data() + total, piece, &got) != 0) break;
        total += got;
        if (got < piece) break;
    }
    filter->Delete();
    return total;
}

size_t DecodeVorbisDirectly(const std::string& bytes, std::vector<u8>& out) {
    test::VorbisMemory memory{&bytes, 0};
    const ov_callbacks callbacks = test::VorbisMemoryCallbacks();
    OggVorbis_File file;
    if (ov_open_callbacks(&memory, &file, nullptr, 0, callbacks) != 0) return 0;
    const size_t length = static_cast<size_t>(ov_pcm_total(&file, -1)) * ov_info(&file, -1)->channels * 2;
    if (out.size() < length) out.resize(length);
    size_t total = 0;
    int section = 0;
    for (long n; total < length && (n = ov_read(&file, reinterpret_cast<char*>(out.data()) + total,
                                                static_cast<int>(length - total), 0, 2, 1, &section)) > 0;)
        total += static_cast<size_t>(n);
    ov_clear(&file);
    return total;
}

size_t DecodeFlacDirectly(const std::string& bytes, std::vector<u8>& out) {
    struct State {
        const std::string* bytes;
        size_t at;
        std::vector<u8>* out;
        size_t total;
    } state{&bytes, 0, &out, 0};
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
        const unsigned bits = frame->header.bits_per_sample, channels = frame->header.channels;
        const size_t need = st->total + static_cast<size_t>(frame->header.blocksize) * channels * 2;
        if (st->out->size() < need) st->out->resize(need);
        u8* p = st->out->data() + st->total;
        for (unsigned i = 0; i < frame->header.blocksize; ++i)
            for (unsigned c = 0; c < channels; ++c) {
                const FLAC__int32 v = buffer[c][i];
                const int s16 = bits > 16 ? v >> (bits - 16) : v * (1 << (16 - bits));
                *p++ = static_cast<u8>(s16 & 0xFF);
                *p++ = static_cast<u8>((s16 >> 8) & 0xFF);
            }
        st->total = need;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    FLAC__stream_decoder_set_md5_checking(decoder, false);
    if (FLAC__stream_decoder_init_stream(decoder, read, nullptr, nullptr, nullptr, nullptr, write, nullptr, error,
                                         &state) == FLAC__STREAM_DECODER_INIT_STATUS_OK)
        FLAC__stream_decoder_process_until_end_of_stream(decoder);
    FLAC__stream_decoder_delete(decoder);
    return state.total;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const std::string files = KORVEL_BENCH_SOUND_FILES;
    cSoundFilterManager manager;
    // The shipped plug-ins only (the build's sound_filters folder also holds test modules).
    manager.Load(DefaultPluginFolder(), 0);
    const struct {
        const char* file;
        bool flac;
    } cases[] = {{"bench.ogg", false}, {"bench.flac", true}, {"tone.ogg", false}, {"tone16.flac", true},
                 {"tone24.flac", true}};
    std::printf("%-12s %10s %12s %12s %9s\n", "file", "PCM bytes", "plugin_MBps", "direct_MBps", "x_direct");
    int worse = 0;
    for (const auto& c : cases) {
        const std::string bytes = ReadFile(files + "/" + c.file);
        if (bytes.empty()) {
            std::printf("%-12s not made (sox, oggenc or flac missing at build time)\n", c.file);
            continue;
        }
        std::vector<u8> a, b;
        const size_t pcm = DecodeByPlugin(manager, bytes, a);
        const size_t same = c.flac ? DecodeFlacDirectly(bytes, b) : DecodeVorbisDirectly(bytes, b);
        if (pcm == 0 || pcm != same || std::memcmp(a.data(), b.data(), pcm) != 0) {
            std::printf("%-12s FAIL: the plug-in's samples differ from the library's\n", c.file);
            return 1;
        }
        // About 30 ms of work per timing, whatever the file.
        int repeat = 1;
        for (auto t0 = Clock::now(); std::chrono::duration<double>(Clock::now() - t0).count() < 0.03; repeat *= 2)
            for (int i = 0; i < repeat; ++i) DecodeByPlugin(manager, bytes, a);
        std::vector<double> plugin, direct, ratio;
        for (int r = 0; r < rounds; ++r) {
            auto t0 = Clock::now();
            for (int i = 0; i < repeat; ++i) DecodeByPlugin(manager, bytes, a);
            auto t1 = Clock::now();
            for (int i = 0; i < repeat; ++i) c.flac ? DecodeFlacDirectly(bytes, b) : DecodeVorbisDirectly(bytes, b);
            auto t2 = Clock::now();
            const double p = std::chrono::duration<double>(t1 - t0).count(), d = std::chrono::duration<double>(t2 - t1).count();
            plugin.push_back(pcm * repeat / p / 1e6);
            direct.push_back(pcm * repeat / d / 1e6);
            ratio.push_back(d / p);
        }
        const double x = Median(ratio);
        if (std::strncmp(c.file, "bench.", 6) == 0) worse += x < 0.95;
        std::printf("%-12s %10zu %12.1f %12.1f %9.3f\n", c.file, pcm, Median(plugin), Median(direct), x);
    }
    manager.UnloadAll();
    std::printf("target x_direct >= 0.95 on the five-second files: %s (the one-second files also pay for the\n"
                "checks made on opening: the last page or frame, the headers)\n",
                worse == 0 ? "met" : "missed");
    return 0;
}
