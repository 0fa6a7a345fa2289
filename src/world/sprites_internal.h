// What the parts of the sprite list share, and what the display world asks of it.
#pragma once

#include <vector>

#include "korvel/sprite.h"

namespace korvel::detail {

// The pool block's header; the chunks follow it.
#pragma pack(push, 1)
struct SpritePool {
    Sprite* firstFree;
    Sprite* lastFree;
    Sprite* first;  // backmost
    Sprite* last;   // frontmost
};
#pragma pack(pop)

inline constexpr u32 kChunkHeader = offsetof(Sprite, flags);
inline constexpr u32 kSpriteBytes = sizeof(Sprite);
inline constexpr u32 kChunkFree = 1;
inline constexpr u32 kChunkSprite = 2;

// Bytes of a pool block for n slots. Its one free chunk is a chunk header short of n slots, so the
// pool holds n − 1 sprites; the bytes after the chunks stay zero and end the chunk walk.
constexpr u64 SpritePoolBytes(i64 slots) {
    return sizeof(SpritePool) + kChunkHeader + static_cast<u64>(slots > 0 ? slots : 0) * kSpriteBytes;
}
// Lays out a zero-filled block of that many bytes as an empty pool.
void InitSpritePool(void* block, u64 bytes);

inline SpritePool* Pool(const SpriteWorld* world) { return static_cast<SpritePool*>(world->spritePool); }
inline Sprite* FirstSprite(const SpriteWorld* world) {
    return world->spritePool != nullptr ? Pool(world)->first : nullptr;
}

// Rectangles: left, top, right, bottom, right and bottom exclusive.
struct SpriteRect {
    i32 left, top, right, bottom;
};
inline bool RectsOverlap(const SpriteRect& a, const SpriteRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
inline SpriteRect ShownRect(const Sprite* s) { return {s->shownLeft, s->shownTop, s->shownRight, s->shownBottom}; }
inline SpriteRect AskedRect(const Sprite* s) { return {s->left, s->top, s->right, s->bottom}; }
// The bounding box of the shown and asked-for rectangles.
SpriteRect SpriteArea(const Sprite* s);

// The rectangle of a sprite at (x, y) showing image with the transform; (x, y, x + 1, y + 1)
// without an image. noHotSpot: the image's hot spot is taken as (0, 0).
SpriteRect ComputeSpriteRect(const BankSet* context, u32 image, i32 x, i32 y, i32 angle, float scaleX, float scaleY,
                             bool noHotSpot);
// The key of a layer: layer × 2, plus 1 for sprites that are not background sprites (the 16-bit
// field keeps the low bits of any layer).
inline u16 LayerKey(i32 layer, bool background) {
    return static_cast<u16>(static_cast<u32>(layer) * 2 + (background ? 0 : 1));
}
// Angles are kept as 0 to 359 degrees, scales not below 0.
inline u16 NormalAngle(i32 angle) {
    const i32 a = angle % 360;
    return static_cast<u16>(a < 0 ? a + 360 : a);
}
inline float NonNegative(float scale) { return scale < 0.0f ? 0.0f : scale; }
inline bool IsTransformed(i32 angle, float scaleX, float scaleY) {
    return angle != 0 || scaleX != 1.0f || scaleY != 1.0f;
}

// Keeps the overlap lists right after the sprite's rectangles changed → false when memory ran out
// (the lists then miss some pairs, never hold a dangling one).
bool UpdateOverlaps(SpriteWorld* world, Sprite* sprite);
// What the overlap lists' spatial index answers an update: the sprites over the area that the
// sprite does not list yet, in list order, and a mark on each sprite it lists that is not over the
// area any more. The marks are the index's own (by slot), not the sprites' SpriteMark flags.
struct OverlapAnswer {
    std::vector<Sprite*> fresh;
    const u8* first = nullptr;  // the pool's first slot
    u32* marks = nullptr;
    u32 stamp = 0;
    // Whether the listed sprite is marked → true once, clearing the mark.
    bool TakeMark(const Sprite* o) {
        u32& m = marks[static_cast<u64>(reinterpret_cast<const u8*>(o) - first) / kSpriteBytes];
        if (m != stamp) return false;
        m = 0;
        return true;
    }
};
// The overlap lists' spatial index (sprite_index.cpp): its answer for the sprite's update (the
// sprite's list as it was, its rectangles as they are) → null when it has no index (memory ran
// out, or it is switched off): the update then walks the whole list. The answer holds until the
// next call.
OverlapAnswer* IndexedOverlapCandidates(SpriteWorld* world, Sprite* sprite, const SpriteRect& area);
bool OverlapIndexInForce();
// Tests: off runs every update on the walk of the whole list (as KORVEL_REFERENCE_PIXELS=1 does).
void UseOverlapIndex(bool on);
void UnindexSprite(const SpriteWorld* world, const Sprite* sprite);
// A pool block laid out anew, or about to be.
void ForgetSpriteIndex(const void* pool);
// The list order changed: appended is the sprite just added at the end, or null for any other change.
void SpriteOrderChanged(const SpritePool* pool, const Sprite* appended);
// The union of the rectangles as disjoint ones → out (rect_cover.cpp); may throw std::bad_alloc.
void CoverUnion(const std::vector<SpriteRect>& rects, std::vector<SpriteRect>& out);
// Background saves and restores through the copy made once per piece of their union; false under
// KORVEL_REFERENCE_PIXELS=1 or a test's switch, which copy each sprite's rectangle alone.
bool MergedBackgroundCopies();
void UseMergedBackgroundCopies(bool on);
// Removes the sprite from every list it is in and frees its own.
void DropOverlaps(Sprite* sprite);
void PropagateRedraw(Sprite* sprite);
// Marks the sprite changed (InvalidateSprites type 1).
void MarkChanged(Sprite* sprite);

// Deletes the transformed image and its mask (not the trial slot).
void DropTransform(Sprite* sprite);
// Deletes the trial slot's image and mask.
void DropSecondTransform(Sprite* sprite);
// Makes the transformed image for the asked-for image and transform; the sprite keeps none when
// it cannot be made (or needs none).
void BuildTransform(SpriteWorld* world, Sprite* sprite);
// Makes (or remakes in place) *slot holding image scaled and rotated as asked → false, with *slot
// deleted, when it cannot be made.
bool MakeTransformedImage(SpriteWorld* world, u32 image, i32 angle, float scaleX, float scaleY, u32 flags,
                          u32 effect, cSurfaceImpl** slot);

// Calls an owner-drawn sprite's routine; 0 without one.
std::uintptr_t CallOwner(Sprite* sprite, u32 message, std::uintptr_t value);

}  // namespace korvel::detail
