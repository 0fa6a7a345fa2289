// Collision masks: the bit tests (point, rectangle, overlap of two placed masks) and the
// background mask of a world (geometry, painting, pasting, scrolling, tests).
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "korvel/image.h"
#include "korvel/mask.h"
#include "korvel/memory.h"
#include "world/masks_internal.h"

namespace korvel {
namespace {

// Whole 8-byte loads read 64 pixels in order only on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "mask rows are read as little-endian words");

// MaskRowBytes is a 16-bit field; MaskPlaneSize and the plane offsets are 32-bit.
constexpr i64 kMaxRowBytes = 0xFFFE;
constexpr i64 kMaxBlockBytes = 0x7FFFFF00;

i64 RowBytes(i64 width) { return ((width + 15) >> 4) * 2; }

u64 LowBits(i64 n) { return n >= 64 ? ~u64{0} : (u64{1} << n) - 1; }

// 64 pixels of a row from pixel `at` (≥ 0) on: bit j is pixel at + j. Bytes past rowBytes read
// as 0, so the last window of a row never leaves it.
u64 Window64(const u8* row, i64 rowBytes, i64 at) {
    const i64 byte = at >> 3;
    const int shift = static_cast<int>(at & 7);
    u64 lo = 0;
    u64 hi = 0;
    if (byte + 9 <= rowBytes) {
        std::memcpy(&lo, row + byte, 8);
        hi = row[byte + 8];
    } else {
        for (i64 k = 0; k < 8 && byte + k < rowBytes; ++k) lo |= static_cast<u64>(row[byte + k]) << (8 * k);
        if (byte + 8 < rowBytes) hi = row[byte + 8];
    }
    return shift == 0 ? lo : (lo >> shift) | (hi << (64 - shift));
}

bool Bit(const u8* row, i64 x) { return (row[x >> 3] >> (x & 7)) & 1; }

void PutBit(u8* row, i64 x, bool solid) {
    const u8 bit = static_cast<u8>(1u << (x & 7));
    if (solid) row[x >> 3] |= bit;
    else row[x >> 3] &= static_cast<u8>(~bit);
}

// Any set bit in columns [from, to) of a row.
bool RowHasBits(const u8* row, i64 rowBytes, i64 from, i64 to) {
    for (i64 at = from; at < to; at += 64)
        if (Window64(row, rowBytes, at) & LowBits(to - at)) return true;
    return false;
}

// Any column k in [0, n) set in both rows, row A from column a, row B from column b.
bool RowsOverlap(const u8* rowA, i64 bytesA, i64 a, const u8* rowB, i64 bytesB, i64 b, i64 n) {
    for (i64 k = 0; k < n; k += 64)
        if (Window64(rowA, bytesA, a + k) & Window64(rowB, bytesB, b + k) & LowBits(n - k)) return true;
    return false;
}

// Any set bit in columns [x, x + w) and rows [y, y + h) of a mask columns × rows, the rectangle
// cut to the mask first. In 64 bits: the background planes add caller offsets before the cut.
bool AnyBitInRect(const u8* bits, i64 columns, i64 rows, i64 x, i64 y, i64 w, i64 h) {
    const i64 left = std::max<i64>(x, 0), right = std::min(x + w, columns);
    const i64 top = std::max<i64>(y, 0), bottom = std::min(y + h, rows);
    if (left >= right || top >= bottom) return false;
    const i64 rowBytes = RowBytes(columns);
    for (i64 r = top; r < bottom; ++r)
        if (RowHasBits(bits + r * rowBytes, rowBytes, left, right)) return true;
    return false;
}

// The set bits of n source columns from srcAt painted into the destination row from dstAt;
// destination bits where the source is clear are left alone.
void PasteRow(u8* dst, i64 dstAt, const u8* src, i64 srcBytes, i64 srcAt, i64 n, bool solid) {
    const i64 end = dstAt + n;
    for (i64 p = dstAt; p < end;) {
        const i64 low = p & 7;
        const i64 count = std::min<i64>(8 - low, end - p);
        const u8 bits = static_cast<u8>((Window64(src, srcBytes, srcAt + (p - dstAt)) & LowBits(count)) << low);
        if (solid) dst[p >> 3] |= bits;
        else dst[p >> 3] &= static_cast<u8>(~bits);
        p += count;
    }
}

// --- the background planes ---

// The planes' size as allocated: the bounds every write and read keeps to, whatever the clip
// rectangle or the offsets say.
struct Planes {
    i64 rowBytes;
    i64 columns;
    i64 rows;
};

Planes PlaneSize(const SpriteWorld* w) {
    const i64 rowBytes = w->MaskRowBytes;
    const i64 rows = rowBytes > 0 ? w->MaskPlaneSize / rowBytes : 0;
    return Planes{rowBytes, rowBytes * 8, rows};
}

u8* PlaneAt(const SpriteWorld* w, i32 offset) { return offset < 0 ? nullptr : w->MaskBuffer + offset; }

u8* ChosenPlane(const SpriteWorld* w, i32 plane) {
    if (w == nullptr || w->MaskBuffer == nullptr) return nullptr;
    return PlaneAt(w, plane == PlatformPlane ? w->PlatformOffset : w->ObstacleOffset);
}

// An inclusive range of plane columns or rows; empty when first > last.
struct Span {
    i64 first;
    i64 last;
    bool Empty() const { return first > last; }
};

// The clip rectangle as plane columns and rows, cut to the planes.
void ClipSpans(const SpriteWorld* w, const Planes& p, Span& cols, Span& rows) {
    cols = {std::max<i64>(i64{w->ClipLeft} - w->MaskLeft, 0),
            std::min<i64>(i64{w->ClipRight} - w->MaskLeft, p.columns - 1)};
    rows = {std::max<i64>(i64{w->ClipTop} - w->MaskTop, 0), std::min<i64>(i64{w->ClipBottom} - w->MaskTop, p.rows - 1)};
}

// Calls paint(plane, solid) for the obstacle plane with bit 0 of value, then the platform plane
// with bit 1, each when it exists and `planes` names it. A shared plane is painted twice, so the
// platform bit decides there.
template <class Paint>
void PaintPlanes(SpriteWorld* w, u32 planes, u32 value, Paint paint) {
    if ((planes & 1) && w->ObstacleOffset != -1) paint(PlaneAt(w, w->ObstacleOffset), (value & 1) != 0);
    if ((planes & 2) && w->PlatformOffset != -1) paint(PlaneAt(w, w->PlatformOffset), (value & 2) != 0);
}

bool HasMask(const SpriteWorld* w) { return w != nullptr && w->MaskBuffer != nullptr; }

// Makes the planes over mask columns [left, right + 1) and rows [top, bottom], after freeing any
// previous mask. left and right + 1 are multiples of 16.
int MakePlanes(SpriteWorld* w, i64 left, i64 right, i64 top, i64 bottom, u32 planes) {
    FreeBackgroundMask(w);
    const i64 columns = right - left + 1;
    const i64 rows = bottom - top + 1;
    if (columns < 16 || rows < 1 || columns / 8 > kMaxRowBytes || left < INT32_MIN || right > INT32_MAX ||
        top < INT32_MIN || bottom > INT32_MAX)
        return 0;
    const i64 rowBytes = columns / 8;
    const i64 planeSize = rowBytes * rows;
    const int count = (planes & 3) == MASK_PLANES_BOTH ? 2 : (planes & 3) != 0 ? 1 : 0;
    if (planeSize * count + 4 > kMaxBlockBytes) return 0;
    w->MaskLeft = static_cast<i32>(left);
    w->MaskRight = static_cast<i32>(right);
    w->MaskTop = static_cast<i32>(top);
    w->MaskBottom = static_cast<i32>(bottom);
    w->MaskRowBytes = static_cast<u16>(rowBytes);
    w->ClipLeft = w->MaskLeft;
    w->ClipTop = w->MaskTop;
    w->ClipRight = w->MaskRight;
    w->ClipBottom = w->MaskBottom;
    w->MaskOffsetX = 0;
    w->MaskOffsetY = 0;
    w->MaskPlaneSize = static_cast<i32>(planeSize);
    if (count == 0) return 1;
    void* block = nullptr;
    if (!AllocZeroRetry(static_cast<size_t>(planeSize * count + 4), &block)) return 0;
    w->MaskBuffer = static_cast<u8*>(block);
    switch (planes & 3) {
        case MASK_PLANES_SHARED:
            w->ObstacleOffset = 0;
            w->PlatformOffset = 0;
            break;
        case MASK_PLANES_PLATFORM:
            w->PlatformOffset = 0;
            break;
        default:
            w->ObstacleOffset = 0;
            w->PlatformOffset = static_cast<i32>(planeSize);
            break;
    }
    return 1;
}

// Floor of a / 8 for any sign of a.
i64 FloorDiv8(i64 a) { return a >= 0 ? a / 8 : -((-a + 7) / 8); }

// Moves a plane's block of n bytes × m rows; rows are taken in the order that keeps an
// overlapping block intact (memmove handles the overlap within a row).
void MoveBlock(u8* plane, i64 rowBytes, i64 srcCol, i64 dstCol, i64 srcRow, i64 dstRow, i64 n, i64 m) {
    const bool backwards = dstRow > srcRow;
    for (i64 k = 0; k < m; ++k) {
        const i64 i = backwards ? m - 1 - k : k;
        std::memmove(plane + (dstRow + i) * rowBytes + dstCol, plane + (srcRow + i) * rowBytes + srcCol,
                     static_cast<size_t>(n));
    }
}

void StoreRect(i32* out, i64 left, i64 top, i64 right, i64 bottom, const SpriteWorld* w) {
    if (out == nullptr) return;
    out[0] = static_cast<i32>(std::clamp<i64>(left, w->MaskLeft, w->MaskRight));
    out[1] = static_cast<i32>(std::clamp<i64>(top, w->MaskTop, w->MaskBottom));
    out[2] = static_cast<i32>(std::clamp<i64>(right, w->MaskLeft, w->MaskRight));
    out[3] = static_cast<i32>(std::clamp<i64>(bottom, w->MaskTop, w->MaskBottom));
}

// A caller's mask record, if its sizes describe bits the tests can walk.
bool UsableMask(const CollisionMask* m) {
    return m != nullptr && m->width > 0 && m->height > 0 && m->rowBytes >= RowBytes(m->width);
}

}  // namespace

namespace detail {

void SetBitRun(u8* row, i64 from, i64 to, bool solid) {
    if (from >= to) return;
    const i64 firstFull = (from + 7) >> 3;  // first byte wholly inside the run
    const i64 endFull = to >> 3;            // byte after the last one wholly inside
    if (firstFull > endFull) {
        // The run lies inside one byte.
        const u8 bits = static_cast<u8>(LowBits(to - from) << (from & 7));
        if (solid) row[from >> 3] |= bits;
        else row[from >> 3] &= static_cast<u8>(~bits);
        return;
    }
    if (from & 7) {
        const u8 bits = static_cast<u8>(0xFFu << (from & 7));
        if (solid) row[from >> 3] |= bits;
        else row[from >> 3] &= static_cast<u8>(~bits);
    }
    if (endFull > firstFull) std::memset(row + firstFull, solid ? 0xFF : 0, static_cast<size_t>(endFull - firstFull));
    if (to & 7) {
        const u8 bits = static_cast<u8>(LowBits(to & 7));
        if (solid) row[endFull] |= bits;
        else row[endFull] &= static_cast<u8>(~bits);
    }
}

const u8* BackgroundPlane(const SpriteWorld* world, i32 plane) {
    return ChosenPlane(world, plane);
}

i32 BackgroundPlaneWidth(const SpriteWorld* world) { return world != nullptr ? world->MaskRowBytes * 8 : 0; }

i32 BackgroundPlaneRows(const SpriteWorld* world) {
    return world != nullptr ? static_cast<i32>(PlaneSize(world).rows) : 0;
}

}  // namespace detail

// --- bit tests ---

int TestImageMaskPoint(const u8* bits, i32 x, i32 y, i32 width, i32 height) {
    if (bits == nullptr || x < 0 || y < 0 || x >= width || y >= height) return 0;
    return Bit(bits + static_cast<i64>(y) * RowBytes(width), x) ? 1 : 0;
}

int TestBitsRect(const u8* bits, i32 width, i32 height, i32 x, i32 y, i32 w, i32 h) {
    if (bits == nullptr || width < 1 || height < 1) return 0;
    return AnyBitInRect(bits, width, height, x, y, w, h) ? 1 : 0;
}

int TestMaskOverlap(const u8* bitsA, const u8* bitsB, i32 xA, i32 yA, i32 widthA, i32 heightA, i32 xB, i32 yB,
                    i32 widthB, i32 heightB) {
    if (bitsA == nullptr || bitsB == nullptr || widthA < 1 || heightA < 1 || widthB < 1 || heightB < 1) return 0;
    // The common area in placed coordinates; only pixels inside both masks count.
    const i64 left = std::max<i64>(xA, xB), right = std::min<i64>(i64{xA} + widthA, i64{xB} + widthB);
    const i64 top = std::max<i64>(yA, yB), bottom = std::min<i64>(i64{yA} + heightA, i64{yB} + heightB);
    if (left >= right || top >= bottom) return 0;
    const i64 bytesA = RowBytes(widthA), bytesB = RowBytes(widthB);
    for (i64 y = top; y < bottom; ++y) {
        const u8* rowA = bitsA + (y - yA) * bytesA;
        const u8* rowB = bitsB + (y - yB) * bytesB;
        if (RowsOverlap(rowA, bytesA, left - xA, rowB, bytesB, left - xB, right - left)) return 1;
    }
    return 0;
}

// --- the background mask ---

int CreateBackgroundMask(SpriteWorld* world, i32 marginX, i32 marginY, u32 planes) {
    if (world == nullptr) return 0;
    const i64 mx = marginX, my = marginY;
    const i64 left = -((mx + 15) & ~i64{15});
    const i64 right = ((world->playWidth + mx + 31) & ~i64{15}) - 1;
    return MakePlanes(world, left, right, -my, world->playHeight + my - 1, planes);
}

int CreateBackgroundMaskRect(SpriteWorld* world, i32 left, i32 top, i32 right, i32 bottom, u32 planes) {
    if (world == nullptr) return 0;
    const i64 l = left >= 0 ? (i64{left} + 15) & ~i64{15} : (i64{left} - 15) & ~i64{15};
    const i64 r = ((std::max<i64>(right, world->playWidth) + 15) & ~i64{15}) - 1;
    return MakePlanes(world, l, r, top, std::max<i64>(bottom, world->playHeight) - 1, planes);
}

void FreeBackgroundMask(SpriteWorld* world) {
    if (world == nullptr) return;
    std::free(world->MaskBuffer);
    world->MaskBuffer = nullptr;
    world->ObstacleOffset = -1;
    world->PlatformOffset = -1;
}

void SetMaskClip(SpriteWorld* world, const i32* rect) {
    if (!HasMask(world)) return;
    if (rect == nullptr) {
        world->ClipLeft = world->MaskLeft;
        world->ClipTop = world->MaskTop;
        world->ClipRight = world->MaskRight;
        world->ClipBottom = world->MaskBottom;
        return;
    }
    world->ClipLeft = rect[0];
    world->ClipTop = rect[1];
    world->ClipRight = rect[2];
    world->ClipBottom = rect[3];
}

void SetMaskOffset(SpriteWorld* world, i32 x, i32 y) {
    if (!HasMask(world)) return;
    world->MaskOffsetX = x;
    world->MaskOffsetY = y;
}

int FillBackgroundMask(SpriteWorld* world, u32 value) {
    if (!HasMask(world)) return 0;
    const size_t size = static_cast<size_t>(world->MaskPlaneSize);
    PaintPlanes(world, 3, value, [&](u8* plane, bool solid) { std::memset(plane, solid ? 0xFF : 0, size); });
    return 1;
}

int FillMaskRect(SpriteWorld* world, i32 left, i32 top, i32 right, i32 bottom, u32 value) {
    if (!HasMask(world)) return 0;
    const Planes p = PlaneSize(world);
    Span cols, rows;
    ClipSpans(world, p, cols, rows);
    const i64 x0 = i64{left} + world->MaskOffsetX - world->MaskLeft;
    const i64 x1 = i64{right} + world->MaskOffsetX - world->MaskLeft;
    const i64 y0 = i64{top} + world->MaskOffsetY - world->MaskTop;
    const i64 y1 = i64{bottom} + world->MaskOffsetY - world->MaskTop;
    cols = {std::max(cols.first, x0), std::min(cols.last, x1)};
    rows = {std::max(rows.first, y0), std::min(rows.last, y1)};
    if (cols.Empty() || rows.Empty()) return 1;
    PaintPlanes(world, 3, value, [&](u8* plane, bool solid) {
        for (i64 r = rows.first; r <= rows.last; ++r)
            detail::SetBitRun(plane + r * p.rowBytes, cols.first, cols.last + 1, solid);
    });
    return 1;
}

int PasteMaskBits(SpriteWorld* world, const CollisionMask* mask, i32 x, i32 y, u32 planes, u32 value) {
    if (!HasMask(world) || !UsableMask(mask)) return 0;
    const Planes p = PlaneSize(world);
    Span cols, rows;
    ClipSpans(world, p, cols, rows);
    // The mask's top-left as a plane column and row.
    const i64 mx = i64{x} + world->MaskOffsetX - world->MaskLeft;
    const i64 my = i64{y} + world->MaskOffsetY - world->MaskTop;
    cols = {std::max(cols.first, mx), std::min(cols.last, mx + mask->width - 1)};
    rows = {std::max(rows.first, my), std::min(rows.last, my + mask->height - 1)};
    if (cols.Empty() || rows.Empty()) return 1;
    const u8* bits = MaskBits(mask);
    const i64 srcBytes = mask->rowBytes;
    PaintPlanes(world, planes, value, [&](u8* plane, bool solid) {
        for (i64 r = rows.first; r <= rows.last; ++r)
            PasteRow(plane + r * p.rowBytes, cols.first, bits + (r - my) * srcBytes, srcBytes, cols.first - mx,
                     cols.last - cols.first + 1, solid);
    });
    return 1;
}

int PasteTopEdgeBits(SpriteWorld* world, const CollisionMask* mask, i32 x, i32 y) {
    if (!HasMask(world) || world->PlatformOffset == -1 || !UsableMask(mask)) return 0;
    constexpr i64 kEdgeRows = 6;
    const Planes p = PlaneSize(world);
    Span cols, rows;
    ClipSpans(world, p, cols, rows);
    // A clip rectangle ending within 120 pixels of the mask's left edge lets the edge run up to
    // 16 pixels past its right side (never past the planes).
    if (i64{world->ClipRight} - world->MaskLeft <= 120)
        cols.last = std::min(i64{world->ClipRight} + 16 - world->MaskLeft, p.columns - 1);
    u8* plane = PlaneAt(world, world->PlatformOffset);
    const u8* bits = MaskBits(mask);
    const i64 srcBytes = mask->rowBytes;
    const i64 mx = i64{x} + world->MaskOffsetX - world->MaskLeft;
    const i64 my = i64{y} + world->MaskOffsetY - world->MaskTop;
    const i64 firstCol = std::max<i64>(cols.first - mx, 0), lastCol = std::min<i64>(cols.last - mx, mask->width - 1);
    for (i64 c = firstCol; c <= lastCol; ++c) {
        i64 top = 0;
        while (top < mask->height && !Bit(bits + top * srcBytes, c)) ++top;
        const i64 end = std::min<i64>(top + kEdgeRows, mask->height);
        for (i64 r = top; r < end; ++r) {
            const i64 row = my + r;
            if (row < rows.first) continue;
            if (row > rows.last) break;
            PutBit(plane + row * p.rowBytes, mx + c, Bit(bits + r * srcBytes, c));
        }
    }
    return 1;
}

int PasteImageMask(SpriteWorld* world, u32 image, i32 x, i32 y, u32 value) {
    if (!HasMask(world)) return 0;
    const auto* mask = static_cast<const CollisionMask*>(GetImageMask(world->context, image, 0));
    return mask != nullptr ? PasteMaskBits(world, mask, x, y, MASK_PLANES_BOTH, value) : 0;
}

int PasteImageTopEdge(SpriteWorld* world, u32 image, i32 x, i32 y) {
    if (!HasMask(world) || world->PlatformOffset == -1) return 0;
    const auto* mask = static_cast<const CollisionMask*>(GetImageMask(world->context, image, 0));
    return mask != nullptr ? PasteTopEdgeBits(world, mask, x, y) : 0;
}

int TestMaskPoint(SpriteWorld* world, i32 x, i32 y, i32 plane) {
    const u8* bits = ChosenPlane(world, plane);
    if (bits == nullptr) return 0;
    const Planes p = PlaneSize(world);
    Span cols, rows;
    ClipSpans(world, p, cols, rows);
    const i64 c = i64{x} + world->MaskOffsetX - world->MaskLeft;
    const i64 r = i64{y} + world->MaskOffsetY - world->MaskTop;
    if (c < cols.first || c > cols.last || r < rows.first || r > rows.last) return 0;
    return Bit(bits + r * p.rowBytes, c) ? 1 : 0;
}

int TestMaskRect(SpriteWorld* world, i32 x, i32 y, i32 width, i32 height, i32 plane) {
    const u8* bits = ChosenPlane(world, plane);
    if (bits == nullptr) return 0;
    const Planes p = PlaneSize(world);
    return AnyBitInRect(bits, p.columns, p.rows, i64{x} + world->MaskOffsetX - world->MaskLeft,
                        i64{y} + world->MaskOffsetY - world->MaskTop, width, height)
               ? 1
               : 0;
}

int ScrollBackgroundMask(SpriteWorld* world, i32 dx, i32 dy, i32* r1, i32* r2) {
    if (!HasMask(world)) return 0;
    if (r1 == nullptr && r2 == nullptr) {
        world->MaskOffsetX = dx;
        world->MaskOffsetY = dy;
        return 0;
    }
    const i64 t = i64{world->MaskOffsetX} - dx;
    const i64 c = FloorDiv8(t);
    world->MaskOffsetX = static_cast<i32>(t - 8 * c);
    if (c == 0 && dy == 0) return 0;
    const i64 left = world->MaskLeft, right = world->MaskRight, top = world->MaskTop, bottom = world->MaskBottom;
    // The stale columns: at the right edge when the contents moved left, else at the left edge.
    if (c > 0) StoreRect(r1, right - 8 * c - 7, top, right, bottom, world);
    else StoreRect(r1, left, top, left + ((1 - c) & ~i64{1}) * 8 + 15, bottom, world);
    if (dy < 0) StoreRect(r2, left, bottom + dy, right, bottom, world);
    else if (dy > 0) StoreRect(r2, left, top, right, top + dy - 1, world);
    else StoreRect(r2, left, top, right, bottom, world);
    const Planes p = PlaneSize(world);
    const i64 n = p.rowBytes - (c < 0 ? -c : c);
    const i64 m = p.rows - (dy < 0 ? -i64{dy} : i64{dy});
    if (n > 0 && m > 0) {
        const auto move = [&](u8* plane) {
            MoveBlock(plane, p.rowBytes, std::max<i64>(c, 0), std::max<i64>(-c, 0), std::max<i64>(-i64{dy}, 0),
                      std::max<i64>(dy, 0), n, m);
        };
        if (world->ObstacleOffset != -1) move(PlaneAt(world, world->ObstacleOffset));
        if (world->PlatformOffset != -1 && world->PlatformOffset != world->ObstacleOffset)
            move(PlaneAt(world, world->PlatformOffset));
    }
    return 1;
}

}  // namespace korvel
