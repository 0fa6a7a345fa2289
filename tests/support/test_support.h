// Shared helpers for the unit tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "korvel/bank.h"
#include "korvel/surface.h"
#include "korvel/world.h"
#include "surface/pixel_routines.h"

namespace korvel::test {

// splitmix64: the same numbers on every compiler and word size, so seeded tests can pin
// checksums. Draw values into locals when their order matters: the order in which a call's
// arguments are evaluated differs between compilers.
struct Rng {
    std::uint64_t state;
    std::uint64_t Next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::int32_t Below(std::int32_t n) { return static_cast<std::int32_t>(Next() % static_cast<std::uint64_t>(n)); }
    std::int32_t Between(std::int32_t lo, std::int32_t hi) { return lo + Below(hi - lo + 1); }
    bool OneIn(int n) { return Below(n) == 0; }
    bool Coin() { return Next() & 1; }
};

// While alive, makes the retrying allocators fail for every request the predicate picks (it sees
// the 0-based number of the attempt and the size). Attempts are counted per scope.
class FailAllocations {
public:
    explicit FailAllocations(std::function<bool(std::size_t attempt, std::size_t size)> pick);
    // Fails every attempt.
    FailAllocations();
    ~FailAllocations();
    FailAllocations(const FailAllocations&) = delete;
    FailAllocations& operator=(const FailAllocations&) = delete;
    std::size_t attempts() const;
};

// A surface of a depth made from the prototype of a storage type (0: memory; 2: a DIB section
// with a device context, which GDI drawing needs), cleared to 0.
void MakeSurface(cSurface& s, std::int32_t bits, std::int32_t type, std::int32_t width, std::int32_t height);
// The colour of a pixel in wrapper coordinates; 0xDEADBEEF where it cannot be read.
std::uint32_t PixelColour(const cSurface& s, std::int32_t x, std::int32_t y);

// A run-length coded block of rows as an image-bank surface holds it: routine 12 measures, the
// first row's offsets go into the row table, routine 13 writes the rest.
std::vector<std::uint8_t> CodeRows(const PixelRoutines& routines, const std::uint8_t* firstRow, std::int32_t width,
                                   std::int32_t height, std::int32_t rowStep, std::uint32_t key);

// An application context at a depth code (3, the default, leaves the context's own), destroyed at
// the end of the scope.
struct Context {
    BankSet* c;
    explicit Context(u32 depthCode = 3) : c(CreateBankSet(nullptr, nullptr)) {
        if (c != nullptr && depthCode != 3) SetBankSetDepth(c, depthCode);
    }
    ~Context() { DestroyBankSet(c); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    operator BankSet*() const { return c; }
};

// Creation parameters of a world over a window of the class at (0, 0): play area as big as the
// window (negative sizes ask for that client area), the standard arrow, the white brush.
inline WorldParams WorldParamsFor(const char* className, i32 kind, i32 width, i32 height, u32 style, u32 flags = 0) {
    WorldParams p{};
    p.size = WORLD_PARAMS_SIZE;
    p.className = className;
    p.title = "world";
    p.style = style;
    p.width = width;
    p.height = height;
    p.playWidth = width;
    p.playHeight = height;
    p.kind = kind;
    p.cursor = reinterpret_cast<void*>(1);
    p.background = 1;
    p.flags = flags;
    return p;
}

}  // namespace korvel::test
