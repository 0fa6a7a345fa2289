// Seed flood fill with a colour tolerance: Heckbert's scanline fill (Graphics Gems, 1990) over a
// stack of row segments, reading and writing pixels through the implementation.
#include <cstdlib>

#include "korvel/memory.h"
#include "surface/surface_classes.h"

namespace korvel {
namespace {

constexpr size_t kInitialSegments = 10000;

struct Segment {
    i32 y;
    i32 left;
    i32 right;
    i32 dy;  // the row to scan next is y + dy
};

// The segments still to scan. It starts at 10000 entries and grows, so that no part of a large or
// intricate area is dropped; should memory run out, segments are dropped (and lost reported).
class SegmentStack {
public:
    explicit SegmentStack(i32 height) : height_(height) {
        void* block = nullptr;
        if (AllocRetry(kInitialSegments * sizeof(Segment), &block)) {
            items_ = static_cast<Segment*>(block);
            capacity_ = kInitialSegments;
        }
    }
    ~SegmentStack() { std::free(items_); }
    SegmentStack(const SegmentStack&) = delete;
    SegmentStack& operator=(const SegmentStack&) = delete;

    bool ok() const { return items_ != nullptr; }
    bool lost() const { return lost_; }
    bool empty() const { return count_ == 0; }

    // Only segments whose next row lies on the surface.
    void Push(i32 y, i32 left, i32 right, i32 dy) {
        const i64 next = static_cast<i64>(y) + dy;
        if (next < 0 || next >= height_) return;
        if (count_ == capacity_) {
            void* block = items_;
            if (!ReallocRetry(2 * capacity_ * sizeof(Segment), &block)) {
                lost_ = true;
                return;
            }
            items_ = static_cast<Segment*>(block);
            capacity_ *= 2;
        }
        items_[count_++] = Segment{y, left, right, dy};
    }
    Segment Pop() { return items_[--count_]; }

private:
    i32 height_;
    Segment* items_ = nullptr;
    size_t capacity_ = 0;
    size_t count_ = 0;
    bool lost_ = false;
};

u32 Distance(u32 a, u32 b, int shift) {
    const int x = static_cast<int>((a >> shift) & 0xFF), y = static_cast<int>((b >> shift) & 0xFF);
    return static_cast<u32>(x > y ? x - y : y - x);
}

}  // namespace

int cSurface::FloodFill(i32 x, i32 y, i32* left, i32* top, i32* right, i32* bottom, u32 colour, u32 flags,
                        i32 tolerance, u32, u32 effect, u32 effectParam) {
    cSurfaceImpl* surface = impl;
    const BitmapDesc& d = surface->desc;
    // The colour as the surface stores it, so that filled pixels read back as exactly it.
    colour &= 0xFFFFFF;
    if (d.bits == 8) colour = surface->GetPaletteColor(surface->GetNearestIndex(colour));
    else if (d.bits == 15) colour &= 0xF8F8F8;
    else if (d.bits == 16) colour &= 0xF8FCF8;

    // Implementation coordinates from here on.
    const i64 sx = static_cast<i64>(x) - originX, sy = static_cast<i64>(y) - originY;
    if (sx < d.clipLeft || sx >= d.clipRight || sy < d.clipTop || sy >= d.clipBottom) return 0;
    u32 seed = 0;
    if (!surface->GetPixel(static_cast<i32>(sx), static_cast<i32>(sy), &seed) || seed == colour) return 0;

    // With an ink effect the fill is made on a black copy (limited to the same clip) and blitted.
    cSurface scratch;
    cSurfaceImpl* target = surface;
    if (colour != 0 && effectParam != 0) {
        scratch.Create(d.width, d.height, this);
        if (!scratch.IsValid()) {
            lastError = ERR_OUT_OF_MEMORY;
            return 0;
        }
        scratch.SetTransparentColor(0);
        scratch.Fill(0u);
        scratch.impl->SetClipRect(d.clipLeft, d.clipTop, d.clipRight - d.clipLeft, d.clipBottom - d.clipTop);
        target = scratch.impl;
    }
    SegmentStack stack(d.height);
    if (!stack.ok()) {
        lastError = ERR_OUT_OF_MEMORY;
        return 0;
    }

    const u32 tol = tolerance < 0 ? 0 : static_cast<u32>(tolerance);
    const bool none = tolerance < 0;
    // Inside: readable on the surface, close enough to the seed, and not yet of the colour on the
    // target (which makes every filled pixel stop counting).
    const auto inside = [&](i32 px, i32 py) {
        u32 c = 0, t = 0;
        if (none || !surface->GetPixel(px, py, &c)) return false;
        if (Distance(c, seed, 0) > tol || Distance(c, seed, 8) > tol || Distance(c, seed, 16) > tol) return false;
        return target->GetPixel(px, py, &t) && t != colour;
    };
    i32 minX = static_cast<i32>(sx), minY = static_cast<i32>(sy), maxX = minX, maxY = minY;
    bool filled = false;
    const auto fill = [&](i32 px, i32 py) {
        target->SetPixel(px, py, colour);
        filled = true;
        if (px < minX) minX = px;
        if (px > maxX) maxX = px;
        if (py < minY) minY = py;
        if (py > maxY) maxY = py;
    };

    const i32 width = d.width;
    const i32 seedX = static_cast<i32>(sx), seedY = static_cast<i32>(sy);
    stack.Push(seedY, seedX, seedX, 1);
    stack.Push(seedY + 1, seedX, seedX, -1);
    while (!stack.empty()) {
        const Segment s = stack.Pop();
        const i32 row = s.y + s.dy, x1 = s.left, x2 = s.right, dy = s.dy;
        i32 px = x1;
        while (px >= 0 && inside(px, row)) fill(px--, row);
        i32 l = 0;
        bool skip = px >= x1;
        if (!skip) {
            l = px + 1;
            if (l < x1) stack.Push(row, l, x1 - 1, -dy);
            px = x1 + 1;
        }
        do {
            if (!skip) {
                while (px < width && inside(px, row)) fill(px++, row);
                stack.Push(row, l, px - 1, dy);
                if (px > x2 + 1) stack.Push(row, x2 + 1, px - 1, -dy);
            }
            skip = false;
            for (++px; px <= x2 && !inside(px, row); ++px) {}
            l = px;
        } while (px <= x2);
    }
    if (stack.lost()) lastError = ERR_OUT_OF_MEMORY;
    if (!filled) return 0;

    if (target != surface) scratch.impl->Blit(surface, 0, 0, 0, 0, d.width, d.height, 1, effect, effectParam, flags);
    // The rectangle: right and bottom exclusive, in wrapper coordinates.
    if (left != nullptr) *left = minX + originX;
    if (top != nullptr) *top = minY + originY;
    if (right != nullptr) *right = maxX + 1 + originX;
    if (bottom != nullptr) *bottom = maxY + 1 + originY;
    return 1;
}

int cSurface::FloodFill(i32 x, i32 y, u32 colour, u32 flags, i32 tolerance, u32 unused, u32 effect, u32 effectParam) {
    return FloodFill(x, y, nullptr, nullptr, nullptr, nullptr, colour, flags, tolerance, unused, effect, effectParam);
}

}  // namespace korvel
