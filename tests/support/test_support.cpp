/*
 * Backs the unit-test helpers: injected allocation failures, surfaces cleared to 0, pixel reads
 * and run-length coded blocks. The failure predicate and attempt counter are file globals, so only
 * one FailAllocations scope can be in force at a time.
 */
#include "support/test_support.h"

#include <atomic>
#include <cstring>

#include "runtime/memory_hooks.h"

namespace korvel::test {
namespace {

std::function<bool(std::size_t, std::size_t)> g_pick;
std::atomic<std::size_t> g_attempts{0};

// fetch_add returns the old count, so the predicate sees 0 for the first attempt.
bool Hook(std::size_t size) { return g_pick(g_attempts.fetch_add(1), size); }

}  // namespace

FailAllocations::FailAllocations(std::function<bool(std::size_t, std::size_t)> pick) {
    g_pick = std::move(pick);
    g_attempts = 0;
    detail::SetAllocFailHook(&Hook);
}

FailAllocations::FailAllocations() : FailAllocations([](std::size_t, std::size_t) { return true; }) {}

FailAllocations::~FailAllocations() {
    // The hook goes first, because calling an emptied std::function throws.
    detail::SetAllocFailHook(nullptr);
    g_pick = nullptr;
}

std::size_t FailAllocations::attempts() const { return g_attempts.load(); }

void MakeSurface(cSurface& s, std::int32_t bits, std::int32_t type, std::int32_t width, std::int32_t height) {
    cSurface* prototype = nullptr;
    GetSurfacePrototype(&prototype, bits, type, 0);
    s.Create(width, height, prototype);
    s.Fill(0u);
}

std::uint32_t PixelColour(const cSurface& s, std::int32_t x, std::int32_t y) {
    std::uint32_t c = 0xDEADBEEF;
    s.GetPixel(x, y, &c);
    return c;
}

std::vector<std::uint8_t> CodeRows(const PixelRoutines& routines, const std::uint8_t* firstRow, std::int32_t width,
                                   std::int32_t height, std::int32_t rowStep, std::uint32_t key) {
    RleMeasure m{};
    routines.rleMeasure(&m, firstRow, width, height, rowStep, key);
    std::vector<std::uint8_t> block(m.totalSize, 0);
    // Bytes 4 to 11 of the zeroed block take the first row's two offsets before rleWrite runs, so
    // totalSize must be at least 12.
    std::memcpy(&block[4], &m.countsOffset, 4);
    std::memcpy(&block[8], &m.pixelsOffset, 4);
    routines.rleWrite(block.data(), firstRow, width, height, rowStep, key);
    return block;
}

}  // namespace korvel::test
