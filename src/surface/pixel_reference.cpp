// The reference routines: one pixel at a time, straight from the storage rules. The faster paths
// are checked against these, and KORVEL_REFERENCE_PIXELS=1 runs everything on them.
#include <cstdint>

#include "surface/pixel_formats.h"

namespace korvel::pix::ref {
namespace {

// DepthIndex → bits as the conversions expect them.
constexpr i32 kBits[5] = {8, 15, 16, 24, 32};

template <int Depth>
void SetPixelDirect(BitmapDesc* d, i32 x, i32 y, u32 colour) {
    constexpr int bpp = kBppOfDepth[Depth];
    // At 32 bits only B, G, R are written: a single pixel keeps whatever its fourth byte held.
    StoreRaw<(bpp == 4 ? 3 : bpp)>(PixelAt(d, x, y, bpp), ColourToRaw(kBits[Depth], colour));
}

template <int Depth>
u32 GetPixelDirect(BitmapDesc* d, i32 x, i32 y) {
    constexpr int bpp = kBppOfDepth[Depth];
    return RawToColour(kBits[Depth], LoadRaw<bpp>(PixelAt(d, x, y, bpp)));
}

// The MMX-era path: 32 bytes a step while at least that much of the row is left, then 4-byte and
// single-byte stores. Same bytes as the plain loop; kept so that both paths stay exercised.
void FillRow8Wide(u8* p, i32 width, u8 value) {
    const u64 v8 = value * 0x0101010101010101ull;
    const u32 v4 = static_cast<u32>(v8);
    i32 n = width;
    for (; n >= 32; n -= 32, p += 32)
        for (int k = 0; k < 32; k += 8) std::memcpy(p + k, &v8, 8);
    for (; n >= 4; n -= 4, p += 4) std::memcpy(p, &v4, 4);
    for (; n > 0; --n) *p++ = value;
}

template <int Depth>
void Fill(BitmapDesc* d, i32 x, i32 y, i32 rowStep, i32 width, i32 height, u32 colour) {
    constexpr int bpp = kBppOfDepth[Depth];
    const u32 value = StoredValue(Depth, colour);
    u8* row = PixelAt(d, x, y, bpp);
    for (i32 r = 0; r < height; ++r, row += rowStep) {
        if (Depth == 0 && (d->flags & DESC_FLAG_CPU_MMX)) {
            FillRow8Wide(row, width, static_cast<u8>(value));
            continue;
        }
        for (i32 i = 0; i < width; ++i) StoreRaw<bpp>(row + i * bpp, value);
    }
}

template <int bpp>
void Keyed(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h) {
    const u32 key = src->transparentRaw & RawMask<bpp>();
    for (i32 r = 0; r < h; ++r) {
        const u8* s = PixelAt(src, sx, sy + r, bpp);
        u8* o = PixelAt(dst, dx, dy + r, bpp);
        for (i32 i = 0; i < w; ++i) {
            const u32 v = LoadRaw<bpp>(s + i * bpp);
            if (v != key) StoreRaw<bpp>(o + i * bpp, v);
        }
    }
}

// Source pixel → colour → destination pixel, for any pair of depths.
u32 ReadColour(BitmapDesc* src, const u8* p, int depth) {
    if (depth == 0) return PaletteColour(src->palette, *p);
    return RawToColour(kBits[depth], LoadRaw(p, kBppOfDepth[depth]));
}

}  // namespace

template <int Bpp>
void ReplaceColour(BitmapDesc* d, i32 x, i32 y, i32 width, i32 height, i32 rowBytes, u32 newValue, u32 oldValue) {
    constexpr int bytes = Bpp == 4 ? 3 : Bpp;
    constexpr u32 mask = RawMask<bytes>();
    u8* row = PixelAt(d, x, y, Bpp);
    for (i32 r = 0; r < height; ++r, row += rowBytes)
        for (i32 i = 0; i < width; ++i) {
            u8* p = row + static_cast<i64>(i) * Bpp;
            if ((LoadRaw<bytes>(p) & mask) == (oldValue & mask)) StoreRaw<bytes>(p, newValue);
        }
}
template void ReplaceColour<2>(BitmapDesc*, i32, i32, i32, i32, i32, u32, u32);
template void ReplaceColour<3>(BitmapDesc*, i32, i32, i32, i32, i32, u32, u32);
template void ReplaceColour<4>(BitmapDesc*, i32, i32, i32, i32, i32, u32, u32);

void SetPixel8(BitmapDesc* d, i32 x, i32 y, u32 colour) {
    u8* p = PixelAt(d, x, y, 1);
    *p = (colour & SURFACE_PALETTE_INDEX) ? static_cast<u8>(colour)
                                          : NearestIndex(d->palette, colour);
}
void SetPixel15(BitmapDesc* d, i32 x, i32 y, u32 colour) { SetPixelDirect<1>(d, x, y, colour); }
void SetPixel16(BitmapDesc* d, i32 x, i32 y, u32 colour) { SetPixelDirect<2>(d, x, y, colour); }
void SetPixel24(BitmapDesc* d, i32 x, i32 y, u32 colour) { SetPixelDirect<3>(d, x, y, colour); }
void SetPixel32(BitmapDesc* d, i32 x, i32 y, u32 colour) { SetPixelDirect<4>(d, x, y, colour); }

u32 GetPixel8(BitmapDesc* d, i32 x, i32 y) { return *PixelAt(d, x, y, 1); }
u32 GetPixel15(BitmapDesc* d, i32 x, i32 y) { return GetPixelDirect<1>(d, x, y); }
u32 GetPixel16(BitmapDesc* d, i32 x, i32 y) { return GetPixelDirect<2>(d, x, y); }
u32 GetPixel24(BitmapDesc* d, i32 x, i32 y) { return GetPixelDirect<3>(d, x, y); }
u32 GetPixel32(BitmapDesc* d, i32 x, i32 y) { return GetPixelDirect<4>(d, x, y); }

void Fill8(BitmapDesc* d, i32 x, i32 y, i32 rs, i32 w, i32 h, u32 c) {
    Fill<0>(d, x, y, rs, w, h, c);
}
void Fill15(BitmapDesc* d, i32 x, i32 y, i32 rs, i32 w, i32 h, u32 c) {
    Fill<1>(d, x, y, rs, w, h, c);
}
void Fill16(BitmapDesc* d, i32 x, i32 y, i32 rs, i32 w, i32 h, u32 c) {
    Fill<2>(d, x, y, rs, w, h, c);
}
void Fill24(BitmapDesc* d, i32 x, i32 y, i32 rs, i32 w, i32 h, u32 c) {
    Fill<3>(d, x, y, rs, w, h, c);
}
void Fill32(BitmapDesc* d, i32 x, i32 y, i32 rs, i32 w, i32 h, u32 c) {
    Fill<4>(d, x, y, rs, w, h, c);
}

void BlitTransparent1(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w,
                      i32 h) {
    Keyed<1>(dst, dx, dy, src, sx, sy, w, h);
}
void BlitTransparent2(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w,
                      i32 h) {
    Keyed<2>(dst, dx, dy, src, sx, sy, w, h);
}
void BlitTransparent3(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w,
                      i32 h) {
    Keyed<3>(dst, dx, dy, src, sx, sy, w, h);
}
void BlitTransparent4(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w,
                      i32 h) {
    Keyed<4>(dst, dx, dy, src, sx, sy, w, h);
}

// Byte by byte, in the order of falling addresses when the destination lies above the source and
// of rising addresses otherwise, like memmove in two dimensions: MoveRect hands the same pixel
// block in as both source and destination. The argument needs rows that do not interleave, which
// holds for any surface (|rowStep| ≥ its width in bytes).
void BlitOpaque(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h) {
    const int bpp = dst->bytesPerPixel;
    const i64 rowBytes = static_cast<i64>(w) * bpp;
    if (w <= 0 || h <= 0) return;
    u8* const d0 = PixelAt(dst, dx, dy, bpp);
    const u8* const s0 = PixelAt(src, sx, sy, bpp);
    const bool falling =
        reinterpret_cast<std::uintptr_t>(d0) > reinterpret_cast<std::uintptr_t>(s0);
    const bool rowsUp = falling == (dst->rowStep < 0);
    for (i32 k = 0; k < h; ++k) {
        const i32 r = rowsUp ? k : h - 1 - k;
        u8* o = d0 + static_cast<i64>(r) * dst->rowStep;
        const u8* s = s0 + static_cast<i64>(r) * src->rowStep;
        if (falling) {
            for (i64 i = rowBytes - 1; i >= 0; --i) o[i] = s[i];
        } else {
            for (i64 i = 0; i < rowBytes; ++i) o[i] = s[i];
        }
    }
}

// A converting copy writes whole pixels: at 32 bits the fourth byte becomes 0.
// At 15 and 16 bits a colour that is not black but would become 0 is stored as 1 (the smallest
// blue), so that after a conversion only black matches the usual transparent 0.
u32 ConvertedRaw(const BitmapDesc* dst, u32 colour) {
    const int depth = DepthIndexOfBits(dst->bits);
    if (depth == 0) return NearestIndex(dst->palette, colour);
    const u32 raw = ColourToRaw(kBits[depth], colour);
    return raw == 0 && (depth == 1 || depth == 2) && (colour & 0xFFFFFF) != 0 ? 1 : raw;
}

void ConvertCopy(BitmapDesc* dst, i32 dx, i32 dy, i32 dstRowBytes, BitmapDesc* src, i32 sx, i32 sy,
                 i32 w, i32 h) {
    const int sd = DepthIndexOfBits(src->bits), dd = DepthIndexOfBits(dst->bits);
    const int sb = kBppOfDepth[sd], db = kBppOfDepth[dd];
    u8* drow = PixelAt(dst, dx, dy, db);
    for (i32 r = 0; r < h; ++r, drow += dstRowBytes) {
        const u8* s = PixelAt(src, sx, sy + r, sb);
        for (i32 i = 0; i < w; ++i)
            StoreRaw(drow + i * db, db, ConvertedRaw(dst, ReadColour(src, s + i * sb, sd)));
    }
}

}  // namespace korvel::pix::ref
