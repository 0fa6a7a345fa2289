// Internal to the pixel routines: how each depth stores a pixel, the reference routines, and the
// tables the faster paths are chosen from.
#pragma once

#include <cstring>

#include "surface/pixel_routines.h"

namespace korvel {

// --- palette seams ---
// Index of the palette entry nearest to colour; 0 for a null palette.
u8 NearestIndex(PaletteRecord* palette, u32 colour);
// Colour (0x00BBGGRR) of a palette entry; 0 for a null palette.
u32 PaletteColour(PaletteRecord* palette, u8 index);

namespace pix {

// --- raw pixel access ---
// A raw value is stored as its low Bpp bytes, little-endian; that is why a 24-bit raw value reads
// 0x00RRGGBB from the bytes B, G, R.
template <int Bpp>
inline u32 LoadRaw(const u8* p) {
    if constexpr (Bpp == 1) {
        return p[0];
    } else if constexpr (Bpp == 2) {
        return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8;
    } else if constexpr (Bpp == 3) {
        return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16;
    } else {
        return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
               static_cast<u32>(p[3]) << 24;
    }
}

template <int Bpp>
inline void StoreRaw(u8* p, u32 raw) {
    p[0] = static_cast<u8>(raw);
    if constexpr (Bpp >= 2) p[1] = static_cast<u8>(raw >> 8);
    if constexpr (Bpp >= 3) p[2] = static_cast<u8>(raw >> 16);
    if constexpr (Bpp >= 4) p[3] = static_cast<u8>(raw >> 24);
}

// The part of a transparent raw value that a pixel of Bpp bytes can match: the whole value at 32
// bits (so a 32-bit pixel with a non-zero fourth byte never matches a 0x00RRGGBB key), the low
// bytes otherwise.
template <int Bpp>
constexpr u32 RawMask() {
    return Bpp >= 4 ? 0xFFFFFFFFu : (1u << (8 * Bpp)) - 1u;
}

inline u32 LoadRaw(const u8* p, int bpp) {
    switch (bpp) {
        case 1:
            return LoadRaw<1>(p);
        case 2:
            return LoadRaw<2>(p);
        case 3:
            return LoadRaw<3>(p);
        default:
            return LoadRaw<4>(p);
    }
}

inline void StoreRaw(u8* p, int bpp, u32 raw) {
    switch (bpp) {
        case 1:
            StoreRaw<1>(p, raw);
            break;
        case 2:
            StoreRaw<2>(p, raw);
            break;
        case 3:
            StoreRaw<3>(p, raw);
            break;
        default:
            StoreRaw<4>(p, raw);
            break;
    }
}

// Bytes per pixel of each DepthIndex.
inline constexpr int kBppOfDepth[5] = {1, 2, 2, 3, 4};

inline u8* PixelAt(const BitmapDesc* d, i32 x, i32 y, int bpp) {
    return d->firstRow + static_cast<i64>(y) * d->rowStep + static_cast<i64>(x) * bpp;
}

// --- routine shapes ---
// A fill or converting copy finds its first pixel through d->rowStep and then moves from row to
// row by its own rowStep argument (the callers pass d->rowStep).
using FillFn = void (*)(BitmapDesc* d, i32 x, i32 y, i32 rowStep, i32 width, i32 height,
                        u32 colour);
using BlitFn = void (*)(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w,
                        i32 h);
// A keyed-copy row kernel: height rows of rowBytes bytes.
using KeyedRowsFn = void (*)(u8* dst, i64 dstStep, const u8* src, i64 srcStep, i64 rowBytes,
                             i32 height, u32 key);

// --- reference routines: written straight from the pixel rules, always compiled ---
namespace ref {
void SetPixel8(BitmapDesc* d, i32 x, i32 y, u32 colour);
void SetPixel15(BitmapDesc* d, i32 x, i32 y, u32 colour);
void SetPixel16(BitmapDesc* d, i32 x, i32 y, u32 colour);
void SetPixel24(BitmapDesc* d, i32 x, i32 y, u32 colour);
void SetPixel32(BitmapDesc* d, i32 x, i32 y, u32 colour);
u32 GetPixel8(BitmapDesc* d, i32 x, i32 y);
u32 GetPixel15(BitmapDesc* d, i32 x, i32 y);
u32 GetPixel16(BitmapDesc* d, i32 x, i32 y);
u32 GetPixel24(BitmapDesc* d, i32 x, i32 y);
u32 GetPixel32(BitmapDesc* d, i32 x, i32 y);
// The 8-bit fill takes the wide path when d->flags has DESC_FLAG_CPU_MMX.
void Fill8(BitmapDesc* d, i32 x, i32 y, i32 rowStep, i32 width, i32 height, u32 colour);
void Fill15(BitmapDesc* d, i32 x, i32 y, i32 rowStep, i32 width, i32 height, u32 colour);
void Fill16(BitmapDesc* d, i32 x, i32 y, i32 rowStep, i32 width, i32 height, u32 colour);
void Fill24(BitmapDesc* d, i32 x, i32 y, i32 rowStep, i32 width, i32 height, u32 colour);
void Fill32(BitmapDesc* d, i32 x, i32 y, i32 rowStep, i32 width, i32 height, u32 colour);
// Keyed copies by pixel size (15 and 16 bits share the 2-byte one). The key is src->transparentRaw
// cut to the pixel size, except at 32 bits where all four bytes count. Source and destination
// must not overlap: the vector paths read destination pixels back.
void BlitTransparent1(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w,
                      i32 h);
void BlitTransparent2(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w,
                      i32 h);
void BlitTransparent3(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w,
                      i32 h);
void BlitTransparent4(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w,
                      i32 h);
// Any depth: rows of w × dst->bytesPerPixel bytes. Overlapping rectangles of one pixel block are
// copied as if through a temporary copy.
void BlitOpaque(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h);
// The raw value a converted colour is stored as in dst: the nearest palette index at 8 bits (black
// gives 0), else the colour in dst's format with black kept apart at 15 and 16 bits.
u32 ConvertedRaw(const BitmapDesc* dst, u32 colour);
// Routine 10 above 8 bits, by pixel size: every pixel of the rectangle whose raw value is oldValue
// becomes newValue. At 4 bytes only the colour bytes are compared and written; the fourth byte
// stays. rowBytes is the signed step from one row to the next.
template <int Bpp>
void ReplaceColour(BitmapDesc* d, i32 x, i32 y, i32 width, i32 height, i32 rowBytes, u32 newValue, u32 oldValue);
// Converts through the colour of each pixel (stored by ConvertedRaw); the destination depth is
// dst->bits.
void ConvertCopy(BitmapDesc* dst, i32 dx, i32 dy, i32 dstRowBytes, BitmapDesc* src, i32 sx, i32 sy,
                 i32 w, i32 h);
}  // namespace ref

// --- run-length coding (one implementation per pixel size) ---
namespace rle {
template <int Bpp>
void Measure(RleMeasure* out, const u8* firstRow, i32 width, i32 height, i32 rowStep,
             u32 transparentRaw);
template <int Bpp>
void Write(u8* block, const u8* firstRow, i32 width, i32 height, i32 rowStep, u32 transparentRaw);
// Blits whose source is a coded block (src->firstRow at its total field, src->width its width).
// Each row is found through its own row-table entry, so a rectangle may start at any row.
template <int Bpp>
void BlitTransparent(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w,
                     i32 h);
template <int Bpp>
void BlitOpaque(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h);
}  // namespace rle

// --- faster paths ---
// Row kernels of the vector paths. The fills take the pixel value as stored (see StoredValue);
// the keyed copies exist for every pixel size (1 to 4 bytes) and take the key already cut to the pixel
// size. Source and destination rows of a keyed copy must not overlap.
#if defined(__x86_64__)
namespace sse2 {
template <int Bpp>
void FillRaw(u8* row, i64 rowStep, i64 rowBytes, i32 height, u32 value);
template <int Bpp>
void KeyedRows(u8* dst, i64 dstStep, const u8* src, i64 srcStep, i64 rowBytes, i32 height, u32 key);
}  // namespace sse2
namespace avx2 {
bool Usable();
template <int Bpp>
void FillRaw(u8* row, i64 rowStep, i64 rowBytes, i32 height, u32 value);
template <int Bpp>
void KeyedRows(u8* dst, i64 dstStep, const u8* src, i64 srcStep, i64 rowBytes, i32 height, u32 key);
}  // namespace avx2
// Three-byte keyed rows only: the other pixel sizes gain nothing over AVX2 (pixel_fast_avx512.cpp).
namespace avx512 {
bool Usable();  // AVX2 as well as AVX-512 BW
void KeyedRows3(u8* dst, i64 dstStep, const u8* src, i64 srcStep, i64 rowBytes, i32 height, u32 key);
}  // namespace avx512
#endif

// Fills pat with the pixel value over and over (byte k is byte k % Bpp of the value). At 3 bytes a
// pixel the last two bytes of pat are left undefined.
template <int Bpp>
inline void RepeatPixel(u8* pat, size_t size, u32 value) {
    if constexpr (Bpp == 3) {
        for (size_t i = 0; i + 4 <= size; i += 3) std::memcpy(pat + i, &value, 4);
    } else {
        const u32 word = Bpp == 1   ? (value & 0xFF) * 0x01010101u
                         : Bpp == 2 ? (value & 0xFFFF) * 0x00010001u
                                    : value;
        for (size_t i = 0; i + 4 <= size; i += 4) std::memcpy(pat + i, &word, 4);
    }
}

// What a fill stores for a colour: at 8 bits the caller has already turned the colour into an
// index; at 32 bits the whole word is written, so the fourth byte becomes 0.
inline u32 StoredValue(int depthIndex, u32 colour) {
    static constexpr i32 kBits[5] = {8, 15, 16, 24, 32};
    return depthIndex == 0 ? colour & 0xFF : ColourToRaw(kBits[depthIndex], colour);
}

// --- path tables: one per decision, best first; the last row is the reference and always usable
struct FillPath {
    const char* name;
    bool (*usable)();
    FillFn byDepth[5];
};
struct CopyPath {
    const char* name;
    bool (*usable)();
    BlitFn blit;
};
struct KeyedPath {
    const char* name;
    bool (*usable)();
    BlitFn byDepth[5];
};
// Transparent blits from a run-length coded source, effect 0 and no alpha plane.
using CodedKeyedPath = KeyedPath;

extern const FillPath kFillPaths[];
extern const int kFillPathCount;
extern const CopyPath kCopyPaths[];
extern const int kCopyPathCount;
extern const KeyedPath kKeyedPaths[];
extern const int kKeyedPathCount;
extern const CodedKeyedPath kCodedKeyedPaths[];
extern const int kCodedKeyedPathCount;

// The rows in force: the first usable row of each table, or the reference rows when the
// environment has KORVEL_REFERENCE_PIXELS=1. Decided once, at the first call.
struct ChosenPaths {
    const FillPath* fill;
    const CopyPath* copy;
    const KeyedPath* keyed;
    const CodedKeyedPath* codedKeyed;
};
const ChosenPaths& Chosen();
// KORVEL_REFERENCE_PIXELS set (and not "0"): every choice takes its reference row.
bool ReferenceRequested();

}  // namespace pix
}  // namespace korvel
