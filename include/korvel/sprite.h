/// @file
/// The sprite list of a display world: images of the image bank (or caller-drawn objects) placed
/// with a hot spot, optionally scaled and rotated, kept back to front by (key, sub-order) in the
/// world's fixed pool and drawn over the display surface with their background saved. Callers
/// read the Sprite record directly, so its field order and widths are fixed.
#pragma once

#include "korvel/abi.h"
#include "korvel/mask.h"
#include "korvel/memory.h"
#include "korvel/world.h"

namespace korvel {

class cSurfaceImpl;
struct Sprite;

/// The routine of a SpriteOwnerDrawn sprite: (sprite, message, value) with the platform's system
/// calling convention; message 4 returns a CollisionMask* (or null), the others 0.
using SpriteRoutine = std::uintptr_t(KORVEL_STDCALL*)(Sprite* sprite, u32 message, std::uintptr_t value);
inline constexpr u32 SPRITE_MSG_DRAW = 0;
inline constexpr u32 SPRITE_MSG_RESTORE = 1;  ///< only with SpriteOwnerSaves
inline constexpr u32 SPRITE_MSG_SAVE = 2;     ///< only with SpriteOwnerSaves
inline constexpr u32 SPRITE_MSG_DELETE = 3;
inline constexpr u32 SPRITE_MSG_MASK = 4;  ///< value 1: the top-edge kind

/// Sprite flags.
inline constexpr u32 SpriteCollides = 0x1;
inline constexpr u32 SpriteRebuildTransform = 0x2;
inline constexpr u32 SpriteRedrawOnChange = 0x8;
inline constexpr u32 SpriteHidePending = 0x10;
inline constexpr u32 SpriteDeletePending = 0x20;
inline constexpr u32 SpriteChanged = 0x40;
inline constexpr u32 SpriteHidden = 0x80;
inline constexpr u32 SpriteBoxCollisions = 0x100;
inline constexpr u32 SpriteNoSave = 0x200;
inline constexpr u32 SpriteEraseByColour = 0x400;
inline constexpr u32 SpriteFrozen = 0x800;
inline constexpr u32 SpriteNeedsRedraw = 0x1000;
inline constexpr u32 SpriteOwnerDrawn = 0x2000;
inline constexpr u32 SpriteOwnerSaves = 0x4000;
inline constexpr u32 SpritePlatform = 0x20000;
inline constexpr u32 SpriteBackground = 0x80000;
inline constexpr u32 SpriteSmoothScale = 0x100000;
inline constexpr u32 SpriteSmoothRotate = 0x200000;
inline constexpr u32 SpriteNoHotSpot = 0x400000;
inline constexpr u32 SpriteMark = 0x10000000;

/// Effect word: bit 28 transparent drawing, bit 29 smoothed edges, bits 0–15 the ink effect.
inline constexpr u32 SPRITE_EFFECT_TRANSPARENT = 0x10000000;
inline constexpr u32 SPRITE_EFFECT_SMOOTH = 0x20000000;

/// Query flags of SpriteAtPoint, SpriteInRect, SpriteCollision(s).
inline constexpr u32 SPRITE_QUERY_SKIP_PLATFORMS = 0x1;  ///< with the background group
inline constexpr u32 SPRITE_QUERY_ANY = 0x4;             ///< also sprites without SpriteCollides
inline constexpr u32 SPRITE_QUERY_BACKGROUND = 0x8;      ///< the background group (key parity 0)

#pragma pack(push, 1)
/// One sprite: the first five fields are the pool chunk header every chunk starts with.
struct Sprite {
    u32 size;          ///< bytes of the chunk
    u32 previousSize;  ///< of the chunk before it in memory, 0 for the first
    u32 state;         ///< 1 free, 2 sprite
    Sprite* previous;  ///< the sprite behind (free chunks: the free list in address order)
    Sprite* next;      ///< the sprite in front
    u32 flags;
    u16 key;    ///< layer × 2 + 1, or layer × 2 for a SpriteBackground sprite
    u16 angle;  ///< degrees, 0 to 359
    i32 subOrder;
    i32 shownX;  ///< the position in force on screen
    i32 shownY;
    i32 shownLeft, shownTop, shownRight, shownBottom;  ///< right and bottom exclusive
    i32 x;  ///< the position asked for
    i32 y;
    i32 left, top, right, bottom;  ///< for the position, image and transform asked for
    i32 savedLeft, savedTop, savedRight, savedBottom;  ///< left and top −1 when nothing is saved
    float scaleX;
    float scaleY;
    u16 cachedImage;  ///< the second transformed image's image, angle and scales
    u16 cachedAngle;
    float cachedScaleX;
    float cachedScaleY;
    union {
        u32 shownImage;  ///< the image in force
        SpriteRoutine routine;  ///< SpriteOwnerDrawn
    };
    u32 image;  ///< asked for
    u32 effect;
    u32 effectParam;
    u32 eraseColour;
    cSurfaceImpl* saveSurface;  ///< own saved background (display flag 0x10)
    cSurfaceImpl* transformed;
    CollisionMask* transformedMask;
    cSurfaceImpl* secondTransformed;  ///< made for a collision test at another transform
    CollisionMask* secondMask;
    std::uintptr_t userValue;
    cPointerArray overlaps;  ///< the sprites whose rectangles overlap this one's area
};
#pragma pack(pop)

#if KORVEL_ABI32
static_assert(sizeof(Sprite) == 168, "Sprite is shared with callers");
static_assert(offsetof(Sprite, flags) == 20 && offsetof(Sprite, key) == 24 && offsetof(Sprite, subOrder) == 28 &&
                  offsetof(Sprite, shownLeft) == 40 && offsetof(Sprite, x) == 56 && offsetof(Sprite, left) == 64 &&
                  offsetof(Sprite, savedLeft) == 80 && offsetof(Sprite, scaleX) == 96 &&
                  offsetof(Sprite, cachedImage) == 104 && offsetof(Sprite, cachedScaleX) == 108 &&
                  offsetof(Sprite, shownImage) == 116 && offsetof(Sprite, image) == 120 &&
                  offsetof(Sprite, effect) == 124 && offsetof(Sprite, eraseColour) == 132 &&
                  offsetof(Sprite, saveSurface) == 136 && offsetof(Sprite, transformed) == 140 &&
                  offsetof(Sprite, secondMask) == 152 && offsetof(Sprite, userValue) == 156 &&
                  offsetof(Sprite, overlaps) == 160,
              "Sprite field offsets");
#endif

// --- adding and deleting ---
/// A new sprite, null when the world has no pool room (nothing is then changed).
KORVEL_API Sprite* AddSprite(SpriteWorld* world, i32 x, i32 y, u32 image, i32 layer, i32 subOrder, u32 eraseColour,
                             u32 flags, std::uintptr_t userValue);
/// A caller-drawn sprite over the rectangle (right and bottom exclusive).
KORVEL_API Sprite* AddOwnerSprite(SpriteWorld* world, i32 left, i32 top, i32 right, i32 bottom, i32 layer,
                                  i32 subOrder, u32 eraseColour, u32 flags, std::uintptr_t userValue,
                                  SpriteRoutine routine);
/// Erased and released by the next EraseSprites.
KORVEL_API void DeleteSpriteLater(SpriteWorld* world, Sprite* sprite);
/// Released at once, without touching the screen.
KORVEL_API void DeleteSprite(SpriteWorld* world, Sprite* sprite);
KORVEL_API void DeleteAllSprites(SpriteWorld* world);

// --- position, image and transform ---
KORVEL_API Sprite* SetSpritePosition(SpriteWorld* world, Sprite* sprite, i32 x, i32 y, u32 image);
KORVEL_API Sprite* SetSpriteTransform(SpriteWorld* world, Sprite* sprite, i32 x, i32 y, u32 image, float scaleX,
                                      float scaleY, int smoothScale, i32 angle, int smoothRotate);
KORVEL_API void SetSpriteScale(SpriteWorld* world, Sprite* sprite, float scaleX, float scaleY, int smooth);
/// A null sprite gives 1.0 and 1.0.
KORVEL_API void GetSpriteScale(Sprite* sprite, float* scaleX, float* scaleY, int* smooth);
/// Any angle in degrees: stored modulo 360, 0 to 359.
KORVEL_API void SetSpriteAngle(SpriteWorld* world, Sprite* sprite, i32 angle, int smooth);
KORVEL_API i32 GetSpriteAngle(Sprite* sprite, int* smooth);
KORVEL_API Sprite* SetSpriteEffect(SpriteWorld* world, Sprite* sprite, u32 effect, u32 param);
/// The rectangle of an owner-drawn sprite (right and bottom exclusive).
KORVEL_API Sprite* SetSpriteRect(SpriteWorld* world, Sprite* sprite, i32 left, i32 top, i32 right, i32 bottom);
/// The asked-for rectangle (left, top, right, bottom) into rect when given → rect.
KORVEL_API i32* GetSpriteRect(Sprite* sprite, i32* rect);

// --- flags and values ---
KORVEL_API u32 GetSpriteFlags(Sprite* sprite);
KORVEL_API u32 SetSpriteFlags(Sprite* sprite, u32 flags);  ///< → the previous flags
KORVEL_API u32 SetSpriteCollides(Sprite* sprite, u32 value);  ///< → the previous bit 0
KORVEL_API std::uintptr_t GetSpriteUserValue(Sprite* sprite);
KORVEL_API void ShowSprite(SpriteWorld* world, Sprite* sprite, int show);
/// sprite null: every sprite. type 32 takes sprite as a rectangle (left, top, right, bottom).
KORVEL_API void InvalidateSprites(SpriteWorld* world, Sprite* sprite, i32 type);

// --- order ---
KORVEL_API i32 GetSpriteLayer(Sprite* sprite);
/// world may be null: the key changes without the sprite moving in the list.
KORVEL_API void SetSpriteLayer(SpriteWorld* world, Sprite* sprite, i32 layer);
KORVEL_API void SwapSprites(SpriteWorld* world, Sprite* a, Sprite* b);
KORVEL_API void SpriteToFront(SpriteWorld* world, Sprite* sprite);  ///< within its key
KORVEL_API void SpriteToBack(SpriteWorld* world, Sprite* sprite);
/// other has the sprite's key and lies behind (in front of) it.
KORVEL_API void MoveSpriteBehind(SpriteWorld* world, Sprite* sprite, Sprite* other);
KORVEL_API void MoveSpriteInFront(SpriteWorld* world, Sprite* sprite, Sprite* other);
KORVEL_API int IsSpriteBehind(Sprite* a, Sprite* b);
KORVEL_API int IsSpriteInFront(Sprite* a, Sprite* b);
/// layer −1: the first (last) sprite of all.
KORVEL_API Sprite* FirstSpriteOfLayer(SpriteWorld* world, i32 layer, int background);
KORVEL_API Sprite* LastSpriteOfLayer(SpriteWorld* world, i32 layer, int background);
/// Walks from the sprite forward (or backward) over the sprites that are SpriteBackground sprites
/// (flags bit 0 set) or are not (bit 0 clear), with bit 1 only while their key is the sprite's →
/// the sprite that ends the walk, null at the end of the list.
KORVEL_API Sprite* SkipSprites(Sprite* sprite, u32 flags, int forward);

// --- the frame ---
KORVEL_API void EraseSprites(SpriteWorld* world);
KORVEL_API void PrepareSprites(SpriteWorld* world);
KORVEL_API void DrawSprites(SpriteWorld* world);

// --- masks and collisions ---
/// image 0: the shown image. kind MASK_TOP_EDGE or 0.
KORVEL_API CollisionMask* GetSpriteMask(SpriteWorld* world, Sprite* sprite, u32 image, u32 kind);
/// rect: left, top, right, bottom → 1 (the displayed transform matches) or 2 (the trial slot).
KORVEL_API i32 GetTransformedGeometry(SpriteWorld* world, Sprite* sprite, u32 image, i32 x, i32 y, i32 angle,
                                      float scaleX, float scaleY, i32* rect, CollisionMask** mask);
/// which 1: the transformed image's mask, 2: the trial slot's.
KORVEL_API CollisionMask* BuildTransformedMask(SpriteWorld* world, Sprite* sprite, i32 which, i32 width, i32 height);
KORVEL_API Sprite* SpriteAtPoint(SpriteWorld* world, Sprite* start, i32 layer, i32 x, i32 y, u32 flags);
KORVEL_API Sprite* SpriteInRect(SpriteWorld* world, Sprite* start, i32 layer, i32 x, i32 y, i32 width, i32 height,
                                u32 flags);
KORVEL_API Sprite* SpriteCollision(SpriteWorld* world, Sprite* sprite, u32 image, i32 x, i32 y, i32 angle,
                                   float scaleX, float scaleY, i32 footRows, u32 flags);
/// out receives pairs (sprite, user value) and a null sprite at the end.
KORVEL_API i32 SpriteCollisions(SpriteWorld* world, Sprite* sprite, std::uintptr_t* out, u32 image, i32 x, i32 y,
                                i32 angle, float scaleX, float scaleY, u32 flags);
/// plane: PlatformPlane or the obstacle plane.
KORVEL_API int SpriteTestBackground(SpriteWorld* world, Sprite* sprite, u32 image, i32 x, i32 y, i32 angle,
                                    float scaleX, float scaleY, i32 footRows, i32 plane);

}  // namespace korvel
