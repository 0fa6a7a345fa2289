// Nearest-colour look-ups in a 256-colour palette, on one stream of random colours:
// - PaletteNearestIndex/uncached: a palette record without its cache (a search of the 255 entries
//   after black for every colour);
// - PaletteNearestIndex/cached: the same colours through the record's 32 KB cache made by
//   PreparePaletteLookup, after one untimed pass over the stream has filled it (so this is the
//   hit path; the fills cost what uncached look-ups cost);
// - SDL_MapRGB/INDEX8: SDL2's look-up on an 8-bit indexed surface holding the same 256 colours.
//
// items_per_second: look-ups per second. agree (SDL only): the share of the stream for which SDL
// picks the entry the uncached search picks; they can differ where black (entry 0, which the
// records keep for black alone) or a tie decides. The cache answers for a 15-bit cell of colours,
// so it can differ from both by a near neighbour.
//
// Built without SDL2 (not found at configure time), only the palette records are timed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#if KORVEL_BENCH_SDL2
#define SDL_MAIN_HANDLED
#include <SDL.h>
#endif

#include "runtime/lifetime_internal.h"
#include "surface/palette.h"

namespace korvel {
namespace {

constexpr std::size_t kStreamLength = 1 << 16;

// The palette: black first, as records keep it, then 255 random colours.
const LogPalette256& Table() {
    static const LogPalette256 table = [] {
        LogPalette256 t{};
        t.version = 0x300;
        t.count = 256;
        std::mt19937 random(256);
        for (int i = 1; i < 256; ++i) {
            const u32 c = static_cast<u32>(random());
            t.entries[i] = PaletteEntry{static_cast<u8>(c), static_cast<u8>(c >> 8), static_cast<u8>(c >> 16), 0};
        }
        return t;
    }();
    return table;
}

// Random 0x00BBGGRR colours, the same for every benchmark.
const std::vector<u32>& Stream() {
    static const std::vector<u32> stream = [] {
        std::vector<u32> s(kStreamLength);
        std::mt19937 random(2024);
        for (u32& c : s) c = static_cast<u32>(random()) & 0xFFFFFF;
        return s;
    }();
    return stream;
}

// A record of its own for one benchmark: records are interned per thread, so the table's record
// goes away (cache and all) when the benchmark lets it go.
class Record {
public:
    Record() : record_(FindOrCreatePalette(&Table())) {}
    ~Record() { ReleasePalette(record_); }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    PaletteRecord* get() const { return record_; }

private:
    PaletteRecord* record_;
};

int LookUpAll(PaletteRecord* record, const std::vector<u32>& stream) {
    int sum = 0;
    for (u32 c : stream) sum += PaletteNearestIndex(record, c);
    return sum;
}

void Uncached(benchmark::State& state) {
    Record record;
    if (record.get() == nullptr || record.get()->lookup != nullptr) {
        state.SkipWithError("no palette record without a cache");
        return;
    }
    const std::vector<u32>& stream = Stream();
    for (auto _ : state) benchmark::DoNotOptimize(LookUpAll(record.get(), stream));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stream.size()));
}

void Cached(benchmark::State& state) {
    Record record;
    if (record.get() == nullptr || !PreparePaletteLookup(record.get())) {
        state.SkipWithError("no palette cache");
        return;
    }
    const std::vector<u32>& stream = Stream();
    benchmark::DoNotOptimize(LookUpAll(record.get(), stream));
    for (auto _ : state) benchmark::DoNotOptimize(LookUpAll(record.get(), stream));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stream.size()));
}

#if KORVEL_BENCH_SDL2
void SdlMapRgb(benchmark::State& state) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 8, SDL_PIXELFORMAT_INDEX8);
    if (surface == nullptr || surface->format->palette == nullptr) {
        state.SkipWithError(SDL_GetError());
        if (surface != nullptr) SDL_FreeSurface(surface);
        return;
    }
    // The colours as the record holds them (it stores other blacks as (8, 0, 0)).
    Record record;
    const PaletteEntry* entries = record.get() != nullptr ? record.get()->entries : Table().entries;
    SDL_Color colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = SDL_Color{entries[i].red, entries[i].green, entries[i].blue, 255};
    if (SDL_SetPaletteColors(surface->format->palette, colours, 0, 256) != 0) {
        state.SkipWithError(SDL_GetError());
        SDL_FreeSurface(surface);
        return;
    }
    const SDL_PixelFormat* format = surface->format;
    const std::vector<u32>& stream = Stream();
    std::size_t same = 0;
    for (u32 c : stream)
        same += SDL_MapRGB(format, c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF) ==
                static_cast<Uint32>(PaletteNearestIndex(record.get(), c));
    for (auto _ : state) {
        Uint32 sum = 0;
        for (u32 c : stream) sum += SDL_MapRGB(format, c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stream.size()));
    state.counters["agree"] = static_cast<double>(same) / static_cast<double>(stream.size());
    SDL_FreeSurface(surface);
}
#endif

void RegisterAll() {
    benchmark::RegisterBenchmark("PaletteNearestIndex/uncached", Uncached);
    benchmark::RegisterBenchmark("PaletteNearestIndex/cached", Cached);
#if KORVEL_BENCH_SDL2
    benchmark::RegisterBenchmark("SDL_MapRGB/INDEX8", SdlMapRgb);
#endif
}

}  // namespace
}  // namespace korvel

int main(int argc, char** argv) {
    // Palette records belong to attached threads: this one attaches as the library's loader would.
    korvel::detail::ProcessAttach(nullptr);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    korvel::RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    korvel::detail::ProcessDetach();
    return 0;
}
