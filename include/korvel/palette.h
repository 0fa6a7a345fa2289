/// @file
/// Palette records shared by 8-bit surfaces and callers: reference-counted, 256 entries, with a
/// 32 KB nearest-index cache. Index 0 is black and transparent.
#pragma once

#include "korvel/abi.h"

namespace korvel {

#pragma pack(push, 1)
struct PaletteEntry {
    u8 red, green, blue, flags;
};

/// The first 1028 bytes have the layout of a LOGPALETTE with 256 entries.
struct LogPalette256 {
    u16 version;  ///< 0x300
    u16 count;    ///< entries in use, at most 256
    PaletteEntry entries[256];
};

struct PaletteRecord {
    u16 version;
    u16 count;
    PaletteEntry entries[256];
    u8* lookup;         ///< 32768-byte nearest-index cache, or null
    void* gdiPalette;   ///< owned GDI palette, or null
    i32 darkestIndex;   ///< entry nearest to black among 1 .. count − 1
    i32 refCount;
};
#pragma pack(pop)

#if KORVEL_ABI32
static_assert(sizeof(PaletteRecord) == 1044, "palette records are shared with callers");
#endif

}  // namespace korvel
