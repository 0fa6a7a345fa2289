// The per-depth table of pixel routines that surfaces dispatch through. Every routine trusts its
// arguments: coordinates are clipped and the surfaces locked before one runs.
#pragma once

#include <cstdint>

#include "korvel/surface_impl.h"

namespace korvel {

// Output record of the run-length measuring pass (routine 12).
struct RleMeasure {
    u32 totalSize;     // 4 + 8 × height + count bytes + pixel bytes
    u32 countsOffset;  // 8 × height, counted from the byte after the total field
    u32 pixelsOffset;  // 8 × height + count bytes
};

struct PixelRoutines {
    /* 0 */ void (*setPixel)(BitmapDesc* d, i32 x, i32 y, u32 colour);
    /* 1 */ u32 (*getPixel)(BitmapDesc* d, i32 x, i32 y);
    /* 2 */ void (*fill)(BitmapDesc* d, i32 x, i32 y, i32 rowStep, i32 width, i32 height, u32 colour);
    /* 3 */ void (*blitTransparent)(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy,
                                   i32 w, i32 h);
    /* 4 */ void (*blitTransparentFx)(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx,
                                     i32 sy, i32 w, i32 h, u32 effect, u32 param);
    /* 5 */ void (*blitOpaque)(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy,
                              i32 w, i32 h);
    /* 6 */ void (*blitOpaqueFx)(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy,
                                i32 w, i32 h, u32 effect, u32 param);
    /* 7 */ void (*blitCombineTransparent)(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx,
                                          i32 sy, i32 w, i32 h, BlitCombineFn fn, u32 user);
    /* 8 */ void (*blitCombineOpaque)(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx,
                                     i32 sy, i32 w, i32 h, BlitCombineFn fn, u32 user);
    /* 9 */ void (*mirrorX)(BitmapDesc* d, i32 x, i32 y, i32 rowStep, i32 width, i32 height);
    /* 10 */ void (*replaceColour)(BitmapDesc* d, i32 x, i32 y, i32 width, i32 height, i32 rowBytes,
                                   u32 newValue, u32 oldValue);
    /* 11 */ void (*convertCopy)(BitmapDesc* dst, i32 dx, i32 dy, i32 dstRowBytes, BitmapDesc* src,
                                 i32 sx, i32 sy, i32 w, i32 h);
    /* 12 */ void (*rleMeasure)(RleMeasure* out, const u8* firstRow, i32 width, i32 height,
                                i32 rowStep, u32 transparentRaw);
    /* 13 */ void (*rleWrite)(u8* block, const u8* firstRow, i32 width, i32 height, i32 rowStep,
                              u32 transparentRaw);
};

// Indexed by DepthIndex (0: 8 bits, 1: 15, 2: 16, 3: 24, 4: 32).
extern const PixelRoutines* const kPixelRoutines[5];
// Run-length tables: only the blit entries 3 to 6 exist; they read the coded block as source.
extern const PixelRoutines* const kRlePixelRoutines[5];
extern const PixelRoutines kRleTables[5];  // what kRlePixelRoutines points into

// True for the run-length tables: such surfaces are read-only sources. Every blit asks, so it is
// one unsigned range check on the address.
inline bool IsRleRoutines(const PixelRoutines* routines) {
    return reinterpret_cast<std::uintptr_t>(routines) - reinterpret_cast<std::uintptr_t>(kRleTables) <
           sizeof kRleTables;
}

// --- depth rules ---
// Bits → DepthIndex by ranges (≤8 → 0, 9..15 → 1, 16 → 2, 17..24 → 3, above → 4).
int DepthIndexOfBits(i32 bits);
i32 BitsOfDepthIndex(int depthIndex);
// DepthCode (0..8) → bits, and bits → DepthCode by the same ranges as DepthIndex.
i32 BitsOfDepthCode(int code);
int DepthCodeOfBits(i32 bits);

// Colour ↔ pixel for the direct-colour depths (15, 16, 24, 32). Truncating, never rounding.
u32 ColourToRaw(i32 bits, u32 colour);
u32 RawToColour(i32 bits, u32 raw);

// Row sizes of the storage rules.
// In 64 bits: a row of a wide surface can pass 2^32 bytes, and callers refuse what is too large.
u64 MemRowSize(i32 width, i32 bits);    // padded to 4 bytes, 15 bits counted as 16
u64 ImageRowSize(i32 width, i32 bits);  // image-bank rows
u64 ImageDataSize(i32 width, i32 height, i32 bits);

}  // namespace korvel
