// Collision questions of the sprite list: the masks of sprites (also of trial transforms, kept in a
// second slot so that the displayed transform survives), sprites at a point or in a rectangle,
// sprites touching a sprite, and sprites against the world's background mask.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "korvel/image.h"
#include "korvel/memory.h"
#include "korvel/sprite.h"
#include "korvel/surface.h"
#include "world/display_world_internal.h"
#include "world/masks_internal.h"
#include "world/sprites_internal.h"

namespace korvel {
namespace detail {
namespace {

// The kind a mask of a transformed image was built for is kept in a word after its bits, outside
// the record callers see (whose reserved words stay 0).
size_t MaskBytes(const CollisionMask* mask) {
    return static_cast<size_t>(mask->MaskHeaderSize) + static_cast<size_t>(mask->rowBytes) * static_cast<size_t>(mask->height);
}
u32 KindOf(const CollisionMask* mask) {
    u32 kind = 0;
    std::memcpy(&kind, reinterpret_cast<const u8*>(mask) + MaskBytes(mask), sizeof kind);
    return kind;
}

CollisionMask* BuildMaskOf(cSurfaceImpl* impl, u32 kind) {
    if (impl == nullptr) return nullptr;
    BorrowedSurface surface(impl);
    const int bytes = surface.surface.BuildCollisionMask(nullptr, kind);
    void* block = nullptr;
    if (bytes <= 0 || !AllocZeroRetry(static_cast<size_t>(bytes) + sizeof kind, &block)) return nullptr;
    if (surface.surface.BuildCollisionMask(block, kind) <= 0) {
        std::free(block);
        return nullptr;
    }
    auto* mask = static_cast<CollisionMask*>(block);
    std::memcpy(static_cast<u8*>(block) + MaskBytes(mask), &kind, sizeof kind);
    return mask;
}

// The mask of the transformed image (which 1) or of the trial slot's (2), made again when it is
// of another kind. (The record is packed: its fields are never reached through pointers.)
CollisionMask* MaskInSlot(Sprite* s, i32 which, u32 kind) {
    cSurfaceImpl* impl = which == 1 ? s->transformed : s->secondTransformed;
    CollisionMask* kept = which == 1 ? s->transformedMask : s->secondMask;
    if (impl == nullptr) return nullptr;
    if (kept != nullptr && KindOf(kept) == kind) return kept;
    CollisionMask* made = BuildMaskOf(impl, kind);
    if (made == nullptr) return nullptr;
    std::free(kept);
    if (which == 1)
        s->transformedMask = made;
    else
        s->secondMask = made;
    return made;
}

bool SecondSlotHolds(const Sprite* s, u32 image, i32 angle, float scaleX, float scaleY) {
    return s->cachedImage == static_cast<u16>(image) && s->cachedAngle == angle && s->cachedScaleX == scaleX &&
           s->cachedScaleY == scaleY;
}

// The trial area of a collision test and the mask that fills it (null: boxes only). rowOffset and
// rows select the rows of the mask that take part (foot rows).
struct Trial {
    SpriteRect area{};
    const CollisionMask* mask = nullptr;
    i32 rowOffset = 0;

    const u8* Bits() const { return MaskBits(mask) + static_cast<size_t>(rowOffset) * mask->rowBytes; }
    i32 Rows() const { return area.bottom - area.top; }
};

Trial TrialOf(SpriteWorld* world, Sprite* s, u32 image, i32 x, i32 y, i32 angle, float scaleX, float scaleY) {
    Trial t;
    const u32 img = image != 0 ? image : s->shownImage;
    angle = NormalAngle(angle);
    scaleX = NonNegative(scaleX);
    scaleY = NonNegative(scaleY);
    if (!(s->flags & SpriteOwnerDrawn) && IsTransformed(angle, scaleX, scaleY)) {
        i32 rect[4] = {};
        CollisionMask* mask = nullptr;
        const i32 which = GetTransformedGeometry(world, s, img, x, y, angle, scaleX, scaleY, rect, &mask);
        t.area = {rect[0], rect[1], rect[2], rect[3]};
        t.mask = mask != nullptr ? mask : BuildTransformedMask(world, s, which, 0, 0);
        return t;
    }
    const CollisionMask* mask = nullptr;
    if (s->flags & SpriteOwnerDrawn)
        mask = reinterpret_cast<const CollisionMask*>(CallOwner(s, SPRITE_MSG_MASK, 0));
    else
        mask = static_cast<const CollisionMask*>(GetImageMask(world->context, img, 0));
    if (mask != nullptr) {
        const bool hot = !(s->flags & (SpriteNoHotSpot | SpriteOwnerDrawn));
        const i32 left = x - (hot ? mask->hotX : 0), top = y - (hot ? mask->hotY : 0);
        t.area = {left, top, left + mask->width, top + mask->height};
        t.mask = mask;
    } else {
        t.area = {x, y, x + (s->shownRight - s->shownLeft), y + (s->shownBottom - s->shownTop)};
    }
    return t;
}

// Only the bottom footRows rows of the area (and of its mask) take part.
void KeepFoot(Trial& t, i32 footRows) {
    if (footRows <= 0) return;
    const i32 rows = std::min(footRows, t.Rows());
    t.rowOffset = t.Rows() - rows;
    t.area.top = t.area.bottom - rows;
}

bool InGroupOf(const Sprite* c, u16 key, u32 flags, bool background) {
    if (c->key != key || (c->flags & SpriteDeletePending)) return false;
    return !(background && (flags & SPRITE_QUERY_SKIP_PLATFORMS) && (c->flags & SpritePlatform));
}

u32 KindFor(const Sprite* c, bool background) { return background && (c->flags & SpritePlatform) ? MASK_TOP_EDGE : 0; }

// Walks the candidates of SpriteAtPoint and SpriteInRect → the first that passes the test.
template <class Test>
Sprite* FindSprite(SpriteWorld* world, Sprite* start, i32 layer, u32 flags, Test test) {
    if (world == nullptr || world->spritePool == nullptr) return nullptr;
    const bool background = (flags & SPRITE_QUERY_BACKGROUND) != 0;
    const u16 parity = background ? 0 : 1;
    const u16 key = LayerKey(layer, background);
    for (Sprite* s = start != nullptr ? start->next : FirstSprite(world); s != nullptr; s = s->next) {
        if (layer != -1) {
            if (s->key < key) continue;
            if (s->key > key) break;
        } else if ((s->key & 1) != parity) {
            continue;
        }
        if (!(flags & SPRITE_QUERY_ANY) && !(s->flags & SpriteCollides)) continue;
        if (s->flags & SpriteDeletePending) continue;
        if (background && (flags & SPRITE_QUERY_SKIP_PLATFORMS) && (s->flags & SpritePlatform)) continue;
        const bool precise = world->preciseCollisions != 0 && !(s->flags & SpriteBoxCollisions);
        if (!test(s, nullptr)) continue;
        if (!precise) return s;
        const CollisionMask* mask = GetSpriteMask(world, s, 0, KindFor(s, background));
        if (mask != nullptr && test(s, mask)) return s;
    }
    return nullptr;
}

// SpriteCollision and SpriteCollisions: each sprite touched goes to found until it says stop.
template <class Found>
void Collide(SpriteWorld* world, Sprite* s, u32 image, i32 x, i32 y, i32 angle, float scaleX, float scaleY,
             i32 footRows, u32 flags, Found found) {
    if (world == nullptr || s == nullptr || world->spritePool == nullptr) return;
    const bool background = (flags & SPRITE_QUERY_BACKGROUND) != 0;
    if (!background && !(s->flags & SpriteCollides)) return;
    const u16 key = background ? static_cast<u16>(s->key & ~1u) : s->key;
    Trial t = TrialOf(world, s, image, x, y, angle, scaleX, scaleY);
    KeepFoot(t, footRows);
    const SpriteRect own = SpriteArea(s);
    const bool local = t.area.left >= own.left && t.area.top >= own.top && t.area.right <= own.right &&
                       t.area.bottom <= own.bottom;
    const bool boxes = world->preciseCollisions == 0 || (s->flags & SpriteBoxCollisions) || t.mask == nullptr;
    auto consider = [&](Sprite* c) {
        if (c == s || !(c->flags & SpriteCollides) || !InGroupOf(c, key, flags, background) ||
            !RectsOverlap(ShownRect(c), t.area))
            return true;
        if (!boxes && !(c->flags & SpriteBoxCollisions)) {
            const CollisionMask* cm = GetSpriteMask(world, c, 0, KindFor(c, background));
            if (cm == nullptr ||
                !TestMaskOverlap(t.Bits(), MaskBits(cm), t.area.left, t.area.top, t.mask->width, t.Rows(),
                                 c->shownLeft, c->shownTop, cm->width, cm->height))
                return true;
        }
        return found(c);
    };
    if (local) {
        for (i32 i = 0; i < s->overlaps.count; ++i)
            if (!consider(static_cast<Sprite*>(s->overlaps.At(i)))) return;
    } else {
        for (Sprite* c = FirstSprite(world); c != nullptr; c = c->next)
            if (!consider(c)) return;
    }
}

}  // namespace
}  // namespace detail

using namespace detail;

CollisionMask* GetSpriteMask(SpriteWorld* world, Sprite* sprite, u32 image, u32 kind) {
    if (world == nullptr || sprite == nullptr) return nullptr;
    kind &= MASK_TOP_EDGE;
    if (sprite->flags & SpriteOwnerDrawn)
        return reinterpret_cast<CollisionMask*>(CallOwner(sprite, SPRITE_MSG_MASK, kind));
    const u32 img = image != 0 ? image : sprite->shownImage;
    if (!IsTransformed(sprite->angle, sprite->scaleX, sprite->scaleY))
        return static_cast<CollisionMask*>(GetImageMask(world->context, img, kind));
    if (sprite->flags & SpriteRebuildTransform) {
        sprite->flags &= ~SpriteRebuildTransform;
        BuildTransform(world, sprite);
    }
    if (img != sprite->image) {
        // Another image at the sprite's transform: the trial slot.
        i32 rect[4];
        CollisionMask* mask = nullptr;
        GetTransformedGeometry(world, sprite, img, sprite->x, sprite->y, sprite->angle, sprite->scaleX,
                               sprite->scaleY, rect, &mask);
        if (sprite->secondTransformed == nullptr) BuildTransformedMask(world, sprite, 2, 0, 0);
        return MaskInSlot(sprite, 2, kind);
    }
    return MaskInSlot(sprite, 1, kind);
}

i32 GetTransformedGeometry(SpriteWorld* world, Sprite* sprite, u32 image, i32 x, i32 y, i32 angle, float scaleX,
                           float scaleY, i32* rect, CollisionMask** mask) {
    if (world == nullptr || sprite == nullptr) return 0;
    const u32 img = image != 0 ? image : sprite->image;
    const u16 a = NormalAngle(angle);
    scaleX = NonNegative(scaleX);
    scaleY = NonNegative(scaleY);
    SpriteRect r{};
    i32 result = 0;
    if (sprite->transformed != nullptr && img == sprite->image && a == sprite->angle && scaleX == sprite->scaleX &&
        scaleY == sprite->scaleY) {
        const bool asked = (sprite->flags & SpriteRebuildTransform) != 0;
        r = asked ? AskedRect(sprite) : ShownRect(sprite);
        const i32 dx = x - (asked ? sprite->x : sprite->shownX), dy = y - (asked ? sprite->y : sprite->shownY);
        r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
        if (mask != nullptr) *mask = sprite->transformedMask;
        result = 1;
    } else {
        if (!SecondSlotHolds(sprite, img, a, scaleX, scaleY)) {
            DropSecondTransform(sprite);
            sprite->cachedImage = static_cast<u16>(img);
            sprite->cachedAngle = a;
            sprite->cachedScaleX = scaleX;
            sprite->cachedScaleY = scaleY;
        }
        r = ComputeSpriteRect(world->context, img, x, y, a, scaleX, scaleY, (sprite->flags & SpriteNoHotSpot) != 0);
        if (mask != nullptr) *mask = sprite->secondMask;
        result = 2;
    }
    if (rect != nullptr) {
        rect[0] = r.left;
        rect[1] = r.top;
        rect[2] = r.right;
        rect[3] = r.bottom;
    }
    return result;
}

// width and height are taken from the transform itself.
CollisionMask* BuildTransformedMask(SpriteWorld* world, Sprite* sprite, i32 which, i32 /*width*/, i32 /*height*/) {
    if (world == nullptr || sprite == nullptr) return nullptr;
    if (which == 1) return MaskInSlot(sprite, 1, 0);
    if (which != 2) return nullptr;
    if (sprite->secondTransformed == nullptr) {
        // The slot's key holds the low 16 bits of the handle; the sprite's own image is whole.
        cSurfaceImpl* slot = nullptr;
        const u32 image = sprite->cachedImage == static_cast<u16>(sprite->image) ? sprite->image : sprite->cachedImage;
        if (!MakeTransformedImage(world, image, sprite->cachedAngle, sprite->cachedScaleX, sprite->cachedScaleY,
                                  sprite->flags, sprite->effect, &slot))
            return nullptr;
        sprite->secondTransformed = slot;
        std::free(sprite->secondMask);
        sprite->secondMask = nullptr;
    }
    return MaskInSlot(sprite, 2, 0);
}

Sprite* SpriteAtPoint(SpriteWorld* world, Sprite* start, i32 layer, i32 x, i32 y, u32 flags) {
    return FindSprite(world, start, layer, flags, [x, y](const Sprite* s, const CollisionMask* mask) {
        if (mask == nullptr)
            return x >= s->shownLeft && x < s->shownRight && y >= s->shownTop && y < s->shownBottom;
        return TestImageMaskPoint(MaskBits(mask), x - s->shownLeft, y - s->shownTop, mask->width, mask->height) != 0;
    });
}

Sprite* SpriteInRect(SpriteWorld* world, Sprite* start, i32 layer, i32 x, i32 y, i32 width, i32 height, u32 flags) {
    return FindSprite(world, start, layer, flags, [=](const Sprite* s, const CollisionMask* mask) {
        if (mask == nullptr)
            return s->shownRight > x && s->shownLeft < x + width && s->shownBottom > y && s->shownTop < y + height;
        return TestBitsRect(MaskBits(mask), mask->width, mask->height, x - s->shownLeft, y - s->shownTop, width,
                            height) != 0;
    });
}

Sprite* SpriteCollision(SpriteWorld* world, Sprite* sprite, u32 image, i32 x, i32 y, i32 angle, float scaleX,
                        float scaleY, i32 footRows, u32 flags) {
    Sprite* first = nullptr;
    Collide(world, sprite, image, x, y, angle, scaleX, scaleY, footRows, flags, [&first](Sprite* c) {
        first = c;
        return false;
    });
    return first;
}

i32 SpriteCollisions(SpriteWorld* world, Sprite* sprite, std::uintptr_t* out, u32 image, i32 x, i32 y, i32 angle,
                     float scaleX, float scaleY, u32 flags) {
    i32 count = 0;
    Collide(world, sprite, image, x, y, angle, scaleX, scaleY, 0, flags, [&](Sprite* c) {
        if (out != nullptr) {
            out[2 * count] = reinterpret_cast<std::uintptr_t>(c);
            out[2 * count + 1] = c->userValue;
        }
        ++count;
        return true;
    });
    if (out != nullptr) out[2 * count] = 0;
    return count;
}

int SpriteTestBackground(SpriteWorld* world, Sprite* sprite, u32 image, i32 x, i32 y, i32 angle, float scaleX,
                         float scaleY, i32 footRows, i32 plane) {
    if (world == nullptr || sprite == nullptr || world->MaskBuffer == nullptr) return 0;
    const u8* bits = BackgroundPlane(world, plane);
    if (bits == nullptr) return 0;
    if (world->preciseCollisions != 0 && !(sprite->flags & SpriteBoxCollisions)) {
        Trial t = TrialOf(world, sprite, image, x, y, angle, scaleX, scaleY);
        if (t.mask != nullptr) {
            KeepFoot(t, footRows);
            return TestMaskOverlap(bits, t.Bits(), world->MaskLeft, world->MaskTop, BackgroundPlaneWidth(world),
                                   BackgroundPlaneRows(world), t.area.left + world->MaskOffsetX,
                                   t.area.top + world->MaskOffsetY, t.mask->width, t.Rows());
        }
    }
    Trial box;
    const ImageRecord* record = GetImage(world->context, image);
    if (image == 0 || image == sprite->shownImage || (sprite->flags & SpriteOwnerDrawn) || record == nullptr) {
        const i32 dx = x - sprite->shownX, dy = y - sprite->shownY;
        box.area = {sprite->shownLeft + dx, sprite->shownTop + dy, sprite->shownRight + dx, sprite->shownBottom + dy};
    } else {
        const bool hot = !(sprite->flags & SpriteNoHotSpot);
        const i32 left = x - (hot ? record->hotX : 0), top = y - (hot ? record->hotY : 0);
        box.area = {left, top, left + static_cast<i32>(record->width), top + static_cast<i32>(record->height)};
    }
    KeepFoot(box, footRows);
    return TestMaskRect(world, box.area.left, box.area.top, box.area.right - box.area.left, box.Rows(), plane);
}

}  // namespace korvel
