// Content queries: the bounding box of the visible pixels, the blank test and the pixel overlap
// of two surfaces.
#include <algorithm>

#include "surface/pixel_formats.h"
#include "surface/surface_classes.h"

namespace korvel {
namespace {

// Rows of fixed-size values, each compared with one "empty" value.
struct Grid {
    const u8* first;
    i64 step;
    i32 width;
    i32 height;
    int bpp;
    u32 empty;  // already cut to what a value of bpp bytes can hold
};

// The value a pixel of the surface has when it shows nothing: transparentRaw cut to the pixel
// size, all four bytes at 32 bits (as the transparent blits compare them).
Grid PixelGrid(const BitmapDesc& d) {
    const int bpp = d.bytesPerPixel;
    const u32 mask = bpp >= 4 ? 0xFFFFFFFFu : (1u << (8 * bpp)) - 1u;
    return Grid{d.firstRow, d.rowStep, d.width, d.height, bpp, d.transparentRaw & mask};
}

Grid AlphaGrid(const BitmapDesc& d) { return Grid{d.alphaFirstRow, d.alphaRowStep, d.width, d.height, 1, 0}; }

template <int Bpp>
bool Bounds(const Grid& g, i32& left, i32& top, i32& right, i32& bottom) {
    bool any = false;
    for (i32 y = 0; y < g.height; ++y) {
        const u8* row = g.first + y * g.step;
        i32 first = -1, last = -1;
        for (i32 x = 0; x < g.width; ++x) {
            if (pix::LoadRaw<Bpp>(row + static_cast<i64>(x) * Bpp) == g.empty) continue;
            if (first < 0) first = x;
            last = x;
        }
        if (first < 0) continue;
        any = true;
        if (first < left) left = first;
        if (last > right) right = last;
        if (y < top) top = y;
        if (y > bottom) bottom = y;
    }
    return any;
}

// The bounding box in max-index form. Starting from (width − 1, height − 1, 0, 0), an empty grid
// keeps those values.
void ContentBounds(const Grid& g, i32* rect) {
    i32 left = g.width - 1, top = g.height - 1, right = 0, bottom = 0;
    switch (g.bpp) {
        case 1: Bounds<1>(g, left, top, right, bottom); break;
        case 2: Bounds<2>(g, left, top, right, bottom); break;
        case 3: Bounds<3>(g, left, top, right, bottom); break;
        default: Bounds<4>(g, left, top, right, bottom); break;
    }
    rect[0] = left;
    rect[1] = top;
    rect[2] = right + 1;
    rect[3] = bottom + 1;
}

template <int Bpp>
bool AllEmpty(const Grid& g) {
    for (i32 y = 0; y < g.height; ++y) {
        const u8* row = g.first + y * g.step;
        for (i32 x = 0; x < g.width; ++x)
            if (pix::LoadRaw<Bpp>(row + static_cast<i64>(x) * Bpp) != g.empty) return false;
    }
    return true;
}

bool Empty(const Grid& g) {
    switch (g.bpp) {
        case 1: return AllEmpty<1>(g);
        case 2: return AllEmpty<2>(g);
        case 3: return AllEmpty<3>(g);
        default: return AllEmpty<4>(g);
    }
}

// Runs a question on the pixels of a surface while it is locked. A coded image is asked through
// a plain copy (its skipped runs hold the transparent value there). False when the pixels cannot
// be reached.
template <class Ask>
bool WithPixelGrid(cSurfaceImpl& s, Ask ask) {
    cSurfaceImpl* from = &s;
    cSurfaceImpl* plain = nullptr;
    if (IsRleRoutines(s.desc.routines)) {
        plain = s.CreateCompatible(s.desc.width, s.desc.height);
        if (plain == nullptr || IsRleRoutines(plain->desc.routines) || plain->desc.bits != s.desc.bits ||
            !s.Blit(plain, 0, 0, 0, 0, s.desc.width, s.desc.height, 0, 0, 0, 0)) {
            cSurfaceImpl::Destroy(plain);
            return false;
        }
        from = plain;
    }
    bool done = false;
    if (from->Lock()) {
        if (from->desc.firstRow != nullptr) {
            ask(PixelGrid(from->desc));
            done = true;
        }
        from->Unlock();
    }
    cSurfaceImpl::Destroy(plain);
    return done;
}

// Positions (ax + i, ay + j) of grid a and (bx + i, by + j) of grid b for i in [i0, i1) and j in
// [j0, j1), all inside both grids: whether one of them shows a pixel in both.
template <int Bpp>
bool BothVisible(const Grid& a, i64 ax, i64 ay, const Grid& b, i64 bx, i64 by, i64 i0, i64 i1, i64 j0, i64 j1) {
    for (i64 j = j0; j < j1; ++j) {
        const u8* rowA = a.first + (ay + j) * a.step + (ax + i0) * Bpp;
        const u8* rowB = b.first + (by + j) * b.step + (bx + i0) * Bpp;
        for (i64 i = 0; i < i1 - i0; ++i)
            if (pix::LoadRaw<Bpp>(rowA + i * Bpp) != a.empty && pix::LoadRaw<Bpp>(rowB + i * Bpp) != b.empty)
                return true;
    }
    return false;
}

}  // namespace

int cSurface::TestPixelOverlap(const cSurface* other, i32 otherX, i32 otherY, i32 x, i32 y, i32 width,
                               i32 height) const {
    if (other == nullptr || !IsValid() || !other->IsValid() || width < 1 || height < 1) return 0;
    if (impl->desc.bytesPerPixel != other->impl->desc.bytesPerPixel) return 1;
    const i64 ax = i64{x} - originX, ay = i64{y} - originY;
    const i64 bx = i64{otherX} - other->originX, by = i64{otherY} - other->originY;
    bool hit = false;
    bool reached = false;
    WithPixelGrid(*impl, [&](const Grid& a) {
        reached = WithPixelGrid(*other->impl, [&](const Grid& b) {
            // Offsets of the rectangles at which both pixels lie inside their surfaces.
            const i64 i0 = std::max<i64>({0, -ax, -bx});
            const i64 i1 = std::min<i64>({width, a.width - ax, b.width - bx});
            const i64 j0 = std::max<i64>({0, -ay, -by});
            const i64 j1 = std::min<i64>({height, a.height - ay, b.height - by});
            if (i0 >= i1 || j0 >= j1) return;
            switch (a.bpp) {
                case 1: hit = BothVisible<1>(a, ax, ay, b, bx, by, i0, i1, j0, j1); break;
                case 2: hit = BothVisible<2>(a, ax, ay, b, bx, by, i0, i1, j0, j1); break;
                case 3: hit = BothVisible<3>(a, ax, ay, b, bx, by, i0, i1, j0, j1); break;
                default: hit = BothVisible<4>(a, ax, ay, b, bx, by, i0, i1, j0, j1); break;
            }
        });
    });
    return !reached || hit ? 1 : 0;
}

int cSurfaceImpl::GetContentRect(i32* rect) {
    if (rect == nullptr) return 0;
    if (desc.width <= 2 && desc.height <= 2) return 0;
    if (desc.width < 1 || desc.height < 1) return 0;
    // The alpha plane, when there is one, decides what is visible; it needs no lock.
    if (desc.alphaFirstRow != nullptr) {
        ContentBounds(AlphaGrid(desc), rect);
        return 1;
    }
    return WithPixelGrid(*this, [&](const Grid& g) { ContentBounds(g, rect); }) ? 1 : 0;
}

int cSurfaceImpl::IsBlank() {
    if (desc.alphaFirstRow != nullptr) return Empty(AlphaGrid(desc)) ? 1 : 0;
    bool blank = false;
    if (!WithPixelGrid(*this, [&](const Grid& g) { blank = Empty(g); })) return 0;
    return blank ? 1 : 0;
}

}  // namespace korvel
