// Nearest-colour look-ups in a 256-colour palette, on one stream of 65,536 random colours, in
// one run: medians of nine interleaved rounds, look-ups per second, pinned to one core
// (taskset -c 3 bench_palette).
// - uncached: PaletteNearestIndex on a palette record without its cache, a search of the 255
//   entries after black for every colour; its peer is SDL_MapRGB on an 8-bit indexed SDL surface
//   holding the same 256 colours, which searches its palette for every colour too;
// - cached: the same colours through the record's 32 KB cache made by PreparePaletteLookup,
//   after one untimed pass over the stream has filled it (so the hit path). SDL2 keeps no such
//   cache: this one has no peer.
// Before timing, the answers of the uncached search and of SDL are compared: "agree" is the
// share of the stream on which they pick the same entry. They can differ only where black decides
// (entry 0, which the records keep for black alone, is SDL's answer for near-black colours) or
// a tie does (the first entry wins in both, but SDL also weighs alpha).
//
// Built without SDL2 (not found at configure time), only the palette records are timed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#if KORVEL_BENCH_SDL2
#define SDL_MAIN_HANDLED
#include <SDL.h>
#endif

#include "bench_rounds.h"
#include "runtime/lifetime_internal.h"
#include "surface/palette.h"

namespace korvel {
namespace {

constexpr std::size_t kStreamLength = 1 << 16;


// Look-ups per second of each body (one pass over the stream a call; rounds of ~20 ms).
std::vector<double> Rates(const std::vector<std::function<void()>>& bodies) {
    return bench::InterleavedRates(static_cast<double>(kStreamLength), 0.02, bodies);
}

// The palette: black first, as records keep it, then 255 random colours.
LogPalette256 Table() {
    LogPalette256 t{};
    t.version = 0x300;
    t.count = 256;
    std::mt19937 random(256);
    for (int i = 1; i < 256; ++i) {
        const u32 c = static_cast<u32>(random());
        t.entries[i] = PaletteEntry{static_cast<u8>(c), static_cast<u8>(c >> 8), static_cast<u8>(c >> 16), 0};
    }
    return t;
}

// Random 0x00BBGGRR colours.
std::vector<u32> Stream() {
    std::vector<u32> s(kStreamLength);
    std::mt19937 random(2024);
    for (u32& c : s) c = static_cast<u32>(random()) & 0xFFFFFF;
    return s;
}

volatile u32 sink;

[[gnu::noinline]] u32 LookUpAll(PaletteRecord* record, const std::vector<u32>& stream) {
    u32 sum = 0;
    for (u32 c : stream) sum += static_cast<u32>(PaletteNearestIndex(record, c));
    return sum;
}

int Run() {
    const LogPalette256 table = Table();
    const std::vector<u32> stream = Stream();
    // Records are interned, so one record serves both: timed without its cache first, then
    // given it.
    PaletteRecord* record = FindOrCreatePalette(&table);
    if (record == nullptr || record->lookup != nullptr) {
        std::printf("no palette record without a cache\n");
        return 1;
    }
    std::vector<int> uncachedAnswers(stream.size());
    for (std::size_t i = 0; i < stream.size(); ++i) uncachedAnswers[i] = PaletteNearestIndex(record, stream[i]);

    std::vector<std::function<void()>> bodies(2);
    bodies[0] = [&] { sink = LookUpAll(record, stream); };
    double agree = -1;
#if KORVEL_BENCH_SDL2
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 8, SDL_PIXELFORMAT_INDEX8);
    if (surface == nullptr || surface->format->palette == nullptr) {
        std::printf("SDL: %s\n", SDL_GetError());
        return 1;
    }
    // The colours as the record holds them (it stores other blacks as (8, 0, 0)).
    SDL_Color colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = SDL_Color{record->entries[i].red, record->entries[i].green, record->entries[i].blue, 255};
    if (SDL_SetPaletteColors(surface->format->palette, colours, 0, 256) != 0) {
        std::printf("SDL: %s\n", SDL_GetError());
        return 1;
    }
    const SDL_PixelFormat* format = surface->format;
    std::size_t same = 0;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        const u32 c = stream[i];
        same += SDL_MapRGB(format, c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF) == static_cast<Uint32>(uncachedAnswers[i]);
    }
    agree = static_cast<double>(same) / static_cast<double>(stream.size());
    bodies[1] = [&] {
        Uint32 sum = 0;
        for (u32 c : stream) sum += SDL_MapRGB(format, c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF);
        sink = sum;
    };
#endif
    const std::vector<double> uncached = Rates(bodies);

    if (!PreparePaletteLookup(record)) {
        std::printf("no palette cache\n");
        return 1;
    }
    std::vector<std::function<void()>> cachedBody(1, bodies[0]);
    const std::vector<double> cached = Rates(cachedBody);

    std::printf("look-ups per second, medians of 9 interleaved rounds\n");
    std::printf("%-32s %14s %14s %9s  %s\n", "case", "korvel", "SDL_MapRGB", "/SDL", "check");
    char ratio[32] = "        -", check[64] = "";
    if (uncached[1] > 0) {
        std::snprintf(ratio, sizeof ratio, "%9.2f", uncached[0] / uncached[1]);
        std::snprintf(check, sizeof check, "agree %.4f", agree);
    }
    std::printf("%-32s %14.0f %14.0f %s  %s\n", "nearest index, uncached", uncached[0], uncached[1], ratio, check);
    std::printf("%-32s %14.0f %14s %9s  %s\n", "nearest index, cached (hits)", cached[0], "-", "-",
                "no peer: SDL2 keeps no cache");
#if KORVEL_BENCH_SDL2
    SDL_FreeSurface(surface);
#endif
    ReleasePalette(record);
    return 0;
}

}  // namespace
}  // namespace korvel

int main() {
    // Palette records belong to attached threads: this one attaches as the library's loader would.
    korvel::detail::ProcessAttach(nullptr);
    const int rc = korvel::Run();
    korvel::detail::ProcessDetach();
    return rc;
}
