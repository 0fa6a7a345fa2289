// Where the pixel routines meet the palette records.
#include "surface/palette.h"
#include "surface/pixel_formats.h"

namespace korvel {

u8 NearestIndex(PaletteRecord* palette, u32 colour) {
    return static_cast<u8>(PaletteNearestIndex(palette, colour & 0xFFFFFF));
}

u32 PaletteColour(PaletteRecord* palette, u8 index) {
    if (palette == nullptr) return 0;
    const PaletteEntry& e = palette->entries[index];
    return Rgb(e.red, e.green, e.blue);
}

}  // namespace korvel
