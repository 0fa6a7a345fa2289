// The sample converters against SDL2's SDL_AudioCVT on the same format pairs: 8-bit unsigned and
// 16-bit signed little-endian, mono and stereo, at the same rate and at twice the rate. That is
// every pair that needs a converter, so every table entry is run once per block size.
//
// korvel_MBps, sdl_MBps: source megabytes (10^6 bytes) converted per second. x_sdl: how much
// faster the converter is than SDL on the same block (SDL's time / the converter's time; above 1 =
// faster). SDL converts in place, so its time includes refilling its buffer with the source block.
// The work is not quite the same: SDL goes through 32-bit floats, averages stereo in floats and
// resamples with a filter, where the converters repeat frames. The reported time is that of one
// iteration: a batch of converter calls then a batch of SDL calls on the same block (timing the
// converters alone would make the run repeat SDL's much slower resampling for minutes).
//
// Built without SDL2 (not found at configure time), only the converters are timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if KORVEL_BENCH_SDL2
#define SDL_MAIN_HANDLED
#include <SDL.h>
#endif

#include "sound/sample_convert.h"

namespace korvel {
namespace {

constexpr i32 kBaseRate = 22050;

struct Format {
    i32 bits, channels;
    const char* name;
};
constexpr Format kFormats[4] = {
    {8, 1, "U8_mono"}, {8, 2, "U8_stereo"}, {16, 1, "S16_mono"}, {16, 2, "S16_stereo"}};

// Block sizes in frames: one that stays in the L1/L2 caches and one that streams from memory.
constexpr i32 kFrameCounts[] = {4096, 1 << 20};

struct Case {
    SampleFormat native, output;
    int entry;
    i32 step, repeat;
    i32 frames;
};

// Calls per timed batch: about 256 KB of source, so the clock reads stay out of small blocks'
// figures.
int BatchOf(size_t sourceBytes) {
    return static_cast<int>(std::max<size_t>(1, (256u << 10) / std::max<size_t>(sourceBytes, 1)));
}

#if KORVEL_BENCH_SDL2
// SDL's conversion of the same pair, with a buffer it can convert in place.
struct SdlConversion {
    SDL_AudioCVT cvt{};
    std::vector<u8> buffer;
    bool usable = false;

    SdlConversion(const SampleFormat& n, const SampleFormat& o, size_t sourceBytes) {
        const auto fmt = [](i32 bits) { return bits == 8 ? AUDIO_U8 : AUDIO_S16LSB; };
        if (SDL_BuildAudioCVT(&cvt, fmt(n.bits), static_cast<Uint8>(n.channels), n.rate,
                              fmt(o.bits), static_cast<Uint8>(o.channels), o.rate) <= 0)
            return;
        cvt.len = static_cast<int>(sourceBytes);
        buffer.assign(sourceBytes * static_cast<size_t>(cvt.len_mult), 0);
        cvt.buf = buffer.data();
        usable = true;
    }
    void Run(const u8* source, size_t sourceBytes) {
        std::memcpy(cvt.buf, source, sourceBytes);
        cvt.len = static_cast<int>(sourceBytes);
        SDL_ConvertAudio(&cvt);
    }
};
#endif

void BenchConvert(benchmark::State& state, Case c) {
    using Clock = std::chrono::steady_clock;
    const size_t inFrame = static_cast<size_t>(c.native.channels * c.native.bits / 8);
    const size_t sourceBytes = static_cast<size_t>(c.frames) * inFrame;
    std::vector<u8> source(sourceBytes);
    for (size_t i = 0; i < sourceBytes; ++i) source[i] = static_cast<u8>(i * 131 >> 3);
    std::vector<u8> destination(
        static_cast<size_t>(ConvertedSize(c.frames, c.step, c.repeat, c.output)));
    const SampleConverter convert = kSampleConverters[c.entry];
    const int batch = BatchOf(sourceBytes);

#if KORVEL_BENCH_SDL2
    SdlConversion sdl(c.native, c.output, sourceBytes);
    if (!sdl.usable) {
        state.SkipWithError(SDL_GetError());
        return;
    }
#endif

    double korvelSeconds = 0, sdlSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int k = 0; k < batch; ++k) {
            convert(source.data(), destination.data(), c.frames, c.step, c.repeat);
            benchmark::ClobberMemory();
        }
        const auto t1 = Clock::now();
        korvelSeconds += std::chrono::duration<double>(t1 - t0).count();
#if KORVEL_BENCH_SDL2
        for (int j = 0; j < batch; ++j) {
            sdl.Run(source.data(), sourceBytes);
            benchmark::ClobberMemory();
        }
        sdlSeconds += std::chrono::duration<double>(Clock::now() - t1).count();
#endif
    }
    const double bytes = static_cast<double>(state.iterations()) * batch *
                         static_cast<double>(sourceBytes);
    state.counters["entry"] = c.entry;
    state.counters["korvel_MBps"] = korvelSeconds > 0 ? bytes / korvelSeconds / 1e6 : 0;
#if KORVEL_BENCH_SDL2
    state.counters["sdl_MBps"] = sdlSeconds > 0 ? bytes / sdlSeconds / 1e6 : 0;
    state.counters["x_sdl"] = korvelSeconds > 0 ? sdlSeconds / korvelSeconds : 0;
#else
    (void)sdlSeconds;
#endif
}

void RegisterAll() {
    for (i32 frames : kFrameCounts) {
        for (i32 rateFactor : {1, 2}) {
            for (const Format& n : kFormats) {
                for (const Format& o : kFormats) {
                    Case c{};
                    c.native = {n.channels, kBaseRate, n.bits};
                    c.output = {o.channels, kBaseRate * rateFactor, o.bits};
                    c.entry = ChooseConverter(c.native, c.output);
                    if (c.entry < 0) continue;  // the same format: nothing to convert
                    RateFactors(c.native, c.output, &c.step, &c.repeat);
                    c.frames = frames;
                    const std::string name = std::string(n.name) + "->" + o.name +
                                             (rateFactor == 1 ? "/same_rate/" : "/x2_rate/") +
                                             std::to_string(frames);
                    benchmark::RegisterBenchmark(name.c_str(), BenchConvert, c)->UseRealTime();
                }
            }
        }
    }
}

}  // namespace
}  // namespace korvel

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
#if KORVEL_BENCH_SDL2
    // Format conversion needs no subsystem: no audio device is opened.
    if (SDL_Init(0) != 0) {
        std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
        return 1;
    }
#endif
    korvel::RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
#if KORVEL_BENCH_SDL2
    SDL_Quit();
#endif
    return 0;
}
