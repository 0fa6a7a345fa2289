/// @file
/// Collision masks: one bit per pixel, set where a pixel is solid.
///
/// Bit layout, shared by image masks and the background planes: rows run top to bottom, each a
/// whole number of 16-bit words (((width + 15) >> 4) × 2 bytes); bit 0 of a byte is the leftmost
/// of its 8 pixels and bytes follow left to right, so a little-endian word holds 16 pixels with
/// bit i = pixel i. Bits past the width in a row's last word are 0 in every mask the library builds; the
/// tests below never look at them, whatever they hold.
///
/// An image's masks live in banks 2 (full) and 3 (top edge) of its context under the image's
/// handle (see image.h: MakeImageMask, GetImageMask, DeleteImageMasks). A display world's
/// background mask is one or two planes held in its SpriteWorld record (world.h).
#pragma once

#include "korvel/abi.h"
#include "korvel/world.h"

namespace korvel {

inline constexpr u32 MASK_RECORD_SIZE = 44;
/// Kind bit of BuildCollisionMask and the image mask functions: only the six topmost solid pixels
/// of each column are set (what platforms are made of).
inline constexpr u32 MASK_TOP_EDGE = 1;

/// The plane argument of TestMaskPoint and TestMaskRect (any other value tests the obstacle plane).
inline constexpr i32 ObstaclePlane = 0;
inline constexpr i32 PlatformPlane = 1;

/// The planes argument of CreateBackgroundMask(Rect): one plane serving as both, the platform
/// plane only, or both planes (obstacle plane first).
inline constexpr u32 MASK_PLANES_SHARED = 1;
inline constexpr u32 MASK_PLANES_PLATFORM = 2;
inline constexpr u32 MASK_PLANES_BOTH = 3;

#pragma pack(push, 1)
/// The record callers and sprites hold; the bits follow it.
struct CollisionMask {
    u32 MaskHeaderSize;  ///< 44: the bits start this many bytes after the record's start
    i32 width;
    i32 height;
    u32 rowBytes;  ///< ((width + 15) >> 3) & ~1
    i32 hotX;      ///< the image's hot spot, 0 when not set
    i32 hotY;
    u32 reserved[5];
};
#pragma pack(pop)

static_assert(sizeof(CollisionMask) == MASK_RECORD_SIZE, "CollisionMask is shared with callers");
static_assert(offsetof(CollisionMask, rowBytes) == 12 && offsetof(CollisionMask, hotX) == 16 &&
                  offsetof(CollisionMask, reserved) == 24,
              "CollisionMask field offsets");

inline const u8* MaskBits(const CollisionMask* mask) {
    return reinterpret_cast<const u8*>(mask) + mask->MaskHeaderSize;
}
inline u8* MaskBits(CollisionMask* mask) { return reinterpret_cast<u8*>(mask) + mask->MaskHeaderSize; }
/// Bytes of one mask row for a width in pixels.
inline constexpr u32 MaskRowBytesFor(u32 width) { return ((width + 15) >> 4) * 2; }

// --- bit tests ---
/// Each takes the bits of a mask and its size; the row size follows from the width. A null
/// pointer, a width or height below 1 and an empty rectangle give 0.

/// 1 when 0 ≤ x < width, 0 ≤ y < height and the bit at (x, y) is set.
KORVEL_API int TestImageMaskPoint(const u8* bits, i32 x, i32 y, i32 width, i32 height);
/// 1 when any bit is set in columns x .. x + w − 1 and rows y .. y + h − 1, the rectangle first
/// cut to the mask.
KORVEL_API int TestBitsRect(const u8* bits, i32 width, i32 height, i32 x, i32 y, i32 w, i32 h);
/// 1 when some pixel is set in both masks with A's top-left at (xA, yA) and B's at (xB, yB).
KORVEL_API int TestMaskOverlap(const u8* bitsA, const u8* bitsB, i32 xA, i32 yA, i32 widthA, i32 heightA, i32 xB,
                               i32 yB, i32 widthB, i32 heightB);

// --- the background mask of a world ---
/// Coordinates given to these functions are caller coordinates: MaskOffsetX and MaskOffsetY are
/// added before they are compared with the clip rectangle or turned into plane columns and rows.
/// A world without a mask (null MaskBuffer) makes them do nothing and return 0.

/// Planes covering the play area (playWidth × playHeight) widened by the margins, with MaskLeft
/// and MaskRight + 1 on multiples of 16 → 1; 0 when the planes cannot be allocated or the area is
/// empty or too large for the record's fields (the world is then left without a mask). Any
/// previous mask is freed first; the clip becomes the whole mask and both offsets 0. planes:
/// MASK_PLANES_SHARED, _PLATFORM or _BOTH; 0 sets up the geometry without planes and returns 1.
KORVEL_API int CreateBackgroundMask(SpriteWorld* world, i32 marginX, i32 marginY, u32 planes);
/// The same over the play-area columns from left (rounded away from 0 to a multiple of 16) to
/// max(right, playWidth) (rounded up), rows from top to max(bottom, playHeight) − 1.
KORVEL_API int CreateBackgroundMaskRect(SpriteWorld* world, i32 left, i32 top, i32 right, i32 bottom, u32 planes);
/// Frees the planes; both plane offsets become −1.
KORVEL_API void FreeBackgroundMask(SpriteWorld* world);
/// rect: left, top, right, bottom (inclusive) in mask coordinates; null resets the clip to the
/// whole mask. Painting and point tests also stop at the planes' edges, whatever the clip says.
KORVEL_API void SetMaskClip(SpriteWorld* world, const i32* rect);
KORVEL_API void SetMaskOffset(SpriteWorld* world, i32 x, i32 y);

/// Painting: bit 0 of value paints the obstacle plane (1 solid, 0 empty), then bit 1 the platform
/// plane; with one shared plane the second write wins. Each returns 1 when the world has a mask.
KORVEL_API int FillBackgroundMask(SpriteWorld* world, u32 value);
/// Inclusive rectangle, cut to the clip rectangle.
KORVEL_API int FillMaskRect(SpriteWorld* world, i32 left, i32 top, i32 right, i32 bottom, u32 value);
/// The mask's set bits painted with its top-left at (x, y), inside the clip rectangle; its clear
/// bits leave the planes alone. planes: bit 0 the obstacle plane, bit 1 the platform plane.
KORVEL_API int PasteMaskBits(SpriteWorld* world, const CollisionMask* mask, i32 x, i32 y, u32 planes, u32 value);
/// For each mask column that has a set pixel, the six rows from its topmost set pixel down are
/// copied (set and clear bits alike) into the platform plane; needs a platform plane.
KORVEL_API int PasteTopEdgeBits(SpriteWorld* world, const CollisionMask* mask, i32 x, i32 y);
/// The image's full mask (built on first use) pasted into both planes / its top edge into the
/// platform plane. 0 also when the image has no mask.
KORVEL_API int PasteImageMask(SpriteWorld* world, u32 image, i32 x, i32 y, u32 value);
KORVEL_API int PasteImageTopEdge(SpriteWorld* world, u32 image, i32 x, i32 y);

/// 1 when the point lies inside the clip rectangle and its bit is set in the chosen plane.
KORVEL_API int TestMaskPoint(SpriteWorld* world, i32 x, i32 y, i32 plane);
/// 1 when any bit of the rectangle is set in the chosen plane; limited by the plane's edges, not
/// by the clip rectangle.
KORVEL_API int TestMaskRect(SpriteWorld* world, i32 x, i32 y, i32 width, i32 height, i32 plane);

/// Moves the planes' contents dx pixels right and dy rows down (negative: left, up). Whole bytes
/// move; the remaining 0 to 7 pixels go into MaskOffsetX. When anything moved → 1, with the
/// stale column strip in r1 and the stale row strip in r2 (left, top, right, bottom, inclusive,
/// cut to the mask; either may be null). With both rectangles null it only sets the offsets to
/// (dx, dy) and returns 0.
KORVEL_API int ScrollBackgroundMask(SpriteWorld* world, i32 dx, i32 dy, i32* r1, i32* r2);

}  // namespace korvel
