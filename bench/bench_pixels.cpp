// Fills, opaque copies and keyed copies at every depth, through kPixelRoutines ("table") and
// through each row of the choice tables, on the shapes of kShapes.
//
// x_memcpy: how fast the routine is against memcpy of the same bytes, measured alongside it (1.0 =
// as fast as memcpy, above 1 = faster). ns_per_call: one call of the routine. The reported time
// is that of one batch of calls (see Measure).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "surface/pixel_formats.h"

namespace korvel {
namespace {

constexpr i32 kBitsOf[5] = {8, 15, 16, 24, 32};

struct Surface {
    std::vector<u8> storage;
    BitmapDesc d{};

    Surface(int depth, i32 w, i32 h) {
        const i32 bpp = pix::kBppOfDepth[depth];
        const u32 row = MemRowSize(w, kBitsOf[depth]);
        storage.assign(static_cast<size_t>(row) * h + 64, 0);
        u8* base = storage.data();
        base += (64 - reinterpret_cast<std::uintptr_t>(base) % 64) % 64;
        for (size_t i = 0; i < static_cast<size_t>(row) * h; ++i)
            base[i] = static_cast<u8>(i * 131 >> 3);
        d.width = w;
        d.height = h;
        d.clipRight = w;
        d.clipBottom = h;
        d.bits = kBitsOf[depth];
        d.depthIndex = depth;
        d.bytesPerPixel = bpp;
        d.pixelBlock = d.firstRow = base;
        d.rowSize = row;
        d.rowStep = static_cast<i32>(row);
        d.transparentRaw = 0x00000000;
        d.routines = kPixelRoutines[depth];
    }
};

// Each iteration times a batch of calls of the routine, then a batch of memcpy calls of the same
// bytes into the same destination, so both see the same caches and clock. Batches of about 256 KB
// keep the clock reads out of the small sizes' figures.
template <class Routine>
void Measure(benchmark::State& state, size_t bytes, u8* to, const u8* from, Routine routine) {
    using Clock = std::chrono::steady_clock;
    const int batch =
        static_cast<int>(std::max<size_t>(1, (256u << 10) / std::max<size_t>(bytes, 1)));
    double routineSeconds = 0, memcpySeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int k = 0; k < batch; ++k) {
            routine();
            benchmark::ClobberMemory();
        }
        const auto t1 = Clock::now();
        for (int k = 0; k < batch; ++k) {
            std::memcpy(to, from, bytes);
            benchmark::ClobberMemory();
        }
        const auto t2 = Clock::now();
        const double r = std::chrono::duration<double>(t1 - t0).count();
        routineSeconds += r;
        memcpySeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(r);
    }
    const double calls = static_cast<double>(state.iterations()) * batch;
    state.SetBytesProcessed(static_cast<int64_t>(calls * static_cast<double>(bytes)));
    state.counters["x_memcpy"] = routineSeconds > 0 ? memcpySeconds / routineSeconds : 0;
    state.counters["ns_per_call"] = calls > 0 ? routineSeconds / calls * 1e9 : 0;
}

// A rectangle of w x h pixels at (x, y) in a surface of surfaceW x surfaceH.
struct Shape {
    const char* label;
    i32 surfaceW, surfaceH, x, y, w, h;
};
// The whole screen, a whole sprite that stays in the first-level cache, and a sprite-sized
// rectangle at an odd place in the screen (rows apart, unaligned starts).
constexpr Shape kShapes[] = {
    {"640x480", 640, 480, 0, 0, 640, 480},
    {"64x64", 64, 64, 0, 0, 64, 64},
    {"61x61_in_640x480", 640, 480, 3, 5, 61, 61},
};

size_t Bytes(int depth, const Shape& sh) {
    return static_cast<size_t>(sh.w) * sh.h * pix::kBppOfDepth[depth];
}

void BenchFill(benchmark::State& state, pix::FillFn fill, int depth, Shape sh) {
    Surface s(depth, sh.surfaceW, sh.surfaceH), from(depth, sh.surfaceW, sh.surfaceH);
    const u32 colour = depth == 0 ? 0x5A : Rgb(0x40, 0x80, 0xC0);
    Measure(state, Bytes(depth, sh), s.d.firstRow, from.d.firstRow,
            [&] { fill(&s.d, sh.x, sh.y, s.d.rowStep, sh.w, sh.h, colour); });
}

void BenchBlit(benchmark::State& state, pix::BlitFn blit, int depth, Shape sh) {
    Surface src(depth, sh.surfaceW, sh.surfaceH), dst(depth, sh.surfaceW, sh.surfaceH);
    Measure(state, Bytes(depth, sh), dst.d.firstRow, src.d.firstRow,
            [&] { blit(&dst.d, sh.x, sh.y, &src.d, sh.y, sh.x, sh.w, sh.h); });
}

std::string Name(const char* what, const std::string& path, int depth, const Shape& sh) {
    return std::string(what) + "/" + path + "/" + std::to_string(kBitsOf[depth]) + "bit/" +
           sh.label;
}

template <class... Args>
void Register(const std::string& name, Args... args) {
    benchmark::RegisterBenchmark(name.c_str(), args...)->UseManualTime();
}

void RegisterAll() {
    for (const Shape& sz : kShapes) {
        for (int depth = 0; depth < 5; ++depth) {
            const PixelRoutines* t = kPixelRoutines[depth];
            Register(Name("Fill", "table", depth, sz).c_str(), BenchFill, t->fill, depth, sz);
            for (int i = 0; i < pix::kFillPathCount; ++i)
                if (pix::kFillPaths[i].usable())
                    Register(Name("Fill", pix::kFillPaths[i].name, depth, sz).c_str(), BenchFill,
                             pix::kFillPaths[i].byDepth[depth], depth, sz);
            Register(Name("Copy", "table", depth, sz).c_str(), BenchBlit, t->blitOpaque, depth, sz);
            for (int i = 0; i < pix::kCopyPathCount; ++i)
                Register(Name("Copy", pix::kCopyPaths[i].name, depth, sz).c_str(), BenchBlit,
                         pix::kCopyPaths[i].blit, depth, sz);
            Register(Name("Keyed", "table", depth, sz).c_str(), BenchBlit, t->blitTransparent,
                     depth, sz);
            for (int i = 0; i < pix::kKeyedPathCount; ++i)
                if (pix::kKeyedPaths[i].usable())
                    Register(Name("Keyed", pix::kKeyedPaths[i].name, depth, sz).c_str(), BenchBlit,
                             pix::kKeyedPaths[i].byDepth[depth], depth, sz);
        }
    }
}

}  // namespace
}  // namespace korvel

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    korvel::RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
