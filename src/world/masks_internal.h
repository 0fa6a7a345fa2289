// What the collision masks share within the library: bit-row helpers for building masks, and
// the background planes as the sprite list tests against them.
#pragma once

#include "korvel/mask.h"

namespace korvel::detail {

// Sets (solid) or clears the bits of pixel columns [from, to) of a mask row; 0 ≤ from ≤ to.
void SetBitRun(u8* row, i64 from, i64 to, bool solid);

// The chosen plane of a world's background mask (PlatformPlane, else the obstacle plane), null
// when the world has no mask or not that plane. A plane is BackgroundPlaneWidth pixels wide (its
// left column is MaskLeft) and BackgroundPlaneRows rows high (its top row is MaskTop), so
// TestMaskOverlap against it at (MaskLeft, MaskTop) tests a mask placed in mask coordinates.
const u8* BackgroundPlane(const SpriteWorld* world, i32 plane);
i32 BackgroundPlaneWidth(const SpriteWorld* world);
i32 BackgroundPlaneRows(const SpriteWorld* world);

}  // namespace korvel::detail
