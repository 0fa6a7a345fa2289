// Internal to the blitter: the row routines of the converting copy between depths and the one
// table they are chosen from.
#pragma once

#include "surface/pixel_formats.h"

namespace korvel::pix {

// One row of a converting copy: width source pixels from src, stored at dst in the destination's
// depth. A keyed row leaves alone the destination pixels whose converted value equals key (the
// source's transparent colour as the destination's depth stores it).
using ConvertRowFn = void (*)(u8* dst, const u8* src, i32 width, u32 key);

// Rows by [source depth index][destination depth index][keyed]; a null entry has no fast row and
// takes the per-pixel routine. 8-bit sources and destinations always do (palette colours and the
// nearest-index cache).
extern const ConvertRowFn kConvertRows[5][5][2];

// The row for a copy from s to d, or null when the per-pixel routine must do it: no row for the
// pair, or a source whose pixels are not read by the plain routines of its depth.
ConvertRowFn ConvertRowFor(const BitmapDesc& s, const BitmapDesc& d, bool keyed);

// The converting copy of a clipped rectangle, through the fast rows where there are some
// (reference false) or the per-pixel routine (reference true). key as for ConvertRowFn; ignored
// unless keyed. Blit goes through here; the tests call both ways.
void ConvertingCopyRect(const BitmapDesc& s, BitmapDesc& d, i32 destX, i32 destY, i32 srcX, i32 srcY, i32 width,
                        i32 height, bool keyed, bool reference);

}  // namespace korvel::pix
