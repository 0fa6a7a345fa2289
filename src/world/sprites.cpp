// The sprite list: the pool allocator, adding and deleting sprites, their setters, order,
// visibility and the overlap lists that keep redraws local.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "korvel/image.h"
#include "korvel/sprite.h"
#include "korvel/surface_impl.h"
#include "world/display_world_internal.h"
#include "world/sprites_internal.h"

namespace korvel {
namespace detail {
namespace {

u8* Bytes(Sprite* s) { return reinterpret_cast<u8*>(s); }

// The chunk after c in memory, null at the end of the chunks (where the block's zeros start).
Sprite* ChunkAfter(Sprite* c) {
    auto* n = reinterpret_cast<Sprite*>(Bytes(c) + c->size);
    return n->state != 0 ? n : nullptr;
}
Sprite* ChunkBefore(Sprite* c) {
    return c->previousSize != 0 ? reinterpret_cast<Sprite*>(Bytes(c) - c->previousSize) : nullptr;
}
void FixFollowing(Sprite* c) {
    if (Sprite* n = ChunkAfter(c)) n->previousSize = c->size;
}

void UnlinkFree(SpritePool* pool, Sprite* c) {
    if (c->previous != nullptr) c->previous->next = c->next; else pool->firstFree = c->next;
    if (c->next != nullptr) c->next->previous = c->previous; else pool->lastFree = c->previous;
}
// Puts c in the free list where old was.
void ReplaceFree(SpritePool* pool, Sprite* old, Sprite* c) {
    c->previous = old->previous;
    c->next = old->next;
    if (c->previous != nullptr) c->previous->next = c; else pool->firstFree = c;
    if (c->next != nullptr) c->next->previous = c; else pool->lastFree = c;
}

Sprite* AllocateSprite(SpritePool* pool) {
    Sprite* c = pool->firstFree;
    while (c != nullptr && c->size < kSpriteBytes) c = c->next;
    if (c == nullptr) return nullptr;
    if (c->size <= kSpriteBytes + kChunkHeader) {
        UnlinkFree(pool, c);  // too little would be left for a chunk of its own
    } else {
        auto* rest = reinterpret_cast<Sprite*>(Bytes(c) + kSpriteBytes);
        rest->size = c->size - kSpriteBytes;
        rest->previousSize = kSpriteBytes;
        rest->state = kChunkFree;
        ReplaceFree(pool, c, rest);
        FixFollowing(rest);
        c->size = kSpriteBytes;
    }
    c->state = kChunkSprite;
    std::memset(Bytes(c) + kChunkHeader, 0, c->size - kChunkHeader);
    c->next = nullptr;
    c->previous = pool->last;
    if (pool->last != nullptr) pool->last->next = c; else pool->first = c;
    pool->last = c;
    SpriteOrderChanged(pool, c);
    return c;
}

void UnlinkSprite(SpritePool* pool, Sprite* s) {
    if (s->previous != nullptr) s->previous->next = s->next; else pool->first = s->next;
    if (s->next != nullptr) s->next->previous = s->previous; else pool->last = s->previous;
    s->previous = s->next = nullptr;
}

void ReleaseChunk(SpritePool* pool, Sprite* s) {
    UnlinkSprite(pool, s);
    s->state = kChunkFree;
    Sprite* before = ChunkBefore(s);
    Sprite* after = ChunkAfter(s);
    if (before != nullptr && before->state == kChunkFree) {
        before->size += s->size;
        if (after != nullptr && after->state == kChunkFree) {
            UnlinkFree(pool, after);
            before->size += after->size;
        }
        FixFollowing(before);
    } else if (after != nullptr && after->state == kChunkFree) {
        ReplaceFree(pool, after, s);
        s->size += after->size;
        FixFollowing(s);
    } else {
        // The free list runs in address order.
        Sprite* prior = nullptr;
        for (Sprite* f = pool->firstFree; f != nullptr && f < s; f = f->next) prior = f;
        s->previous = prior;
        s->next = prior != nullptr ? prior->next : pool->firstFree;
        if (prior != nullptr) prior->next = s; else pool->firstFree = s;
        if (s->next != nullptr) s->next->previous = s; else pool->lastFree = s;
    }
}

// Places a sprite appended at the end at its place in (key, sub-order); the newest of equals is
// in front.
void PlaceInOrder(SpritePool* pool, Sprite* s) {
    Sprite* p = s->previous;
    while (p != nullptr && (p->key > s->key || (p->key == s->key && p->subOrder > s->subOrder))) p = p->previous;
    if (p == s->previous) return;
    SpriteOrderChanged(pool, nullptr);
    UnlinkSprite(pool, s);
    s->previous = p;
    s->next = p != nullptr ? p->next : pool->first;
    if (p != nullptr) p->next = s; else pool->first = s;
    s->next->previous = s;
}

// Exchanges the places of a and b in the list.
void SwapPlaces(SpritePool* pool, Sprite* a, Sprite* b) {
    if (a == b) return;
    SpriteOrderChanged(pool, nullptr);
    if (b->next == a) std::swap(a, b);
    if (a->next == b) {  // neighbours: a b → b a
        Sprite* before = a->previous;
        Sprite* after = b->next;
        b->previous = before;
        b->next = a;
        a->previous = b;
        a->next = after;
        if (before != nullptr) before->next = b; else pool->first = b;
        if (after != nullptr) after->previous = a; else pool->last = a;
        return;
    }
    Sprite* ap = a->previous;
    Sprite* an = a->next;
    Sprite* bp = b->previous;
    Sprite* bn = b->next;
    a->previous = bp;
    a->next = bn;
    b->previous = ap;
    b->next = an;
    if (ap != nullptr) ap->next = b; else pool->first = b;
    if (an != nullptr) an->previous = b; else pool->last = b;
    if (bp != nullptr) bp->next = a; else pool->first = a;
    if (bn != nullptr) bn->previous = a; else pool->last = a;
}

bool Visible(const Sprite* s) { return !(s->flags & SpriteHidden); }

void RemoveOverlap(Sprite* s, const Sprite* other) {
    void* const* items = s->overlaps.items;
    i32 i = s->overlaps.count - 1;
    // Four at a time from the end, one branch for the four: the partner is anywhere in the list.
    for (; i >= 3; i -= 4) {
        const bool a = items[i] == other, b = items[i - 1] == other, c = items[i - 2] == other,
                   d = items[i - 3] == other;
        if (a | b | c | d) {
            i = a ? i : b ? i - 1 : c ? i - 2 : i - 3;
            break;
        }
    }
    for (; i >= 0 && items[i] != other; --i) {
    }
    if (i < 0) return;
    s->overlaps.Put(i, s->overlaps.At(s->overlaps.count - 1));
    s->overlaps.Resize(s->overlaps.count - 1);
}
// RemoveOverlap of the partner listed at i, which is its last place in the list.
void RemoveOverlapAt(Sprite* s, i32 i) {
    s->overlaps.Put(i, s->overlaps.At(s->overlaps.count - 1));
    s->overlaps.Resize(s->overlaps.count - 1);
}

bool NeedsPropagation(const Sprite* s) {
    return (s->flags & SpriteRedrawOnChange) &&
           !(s->flags & (SpriteNeedsRedraw | SpriteFrozen | SpriteHidden | SpriteChanged));
}

u32 EraseColourValue(SpriteWorld* world, u32 flags, u32 colour) {
    return (flags & SpriteEraseByColour) ? WorldColourValue(world->context, colour) : 0;
}

// Setting the smoothing flags of the transform.
u32 WithSmoothing(u32 flags, u32 bit, int on) { return on ? flags | bit : flags & ~bit; }

void RebuildLater(Sprite* s) {
    s->flags |= SpriteRebuildTransform;
    DropTransform(s);
}

// What every setter ends with: the new rectangle, the change mark, the overlap lists and the
// redraws the change brings.
void Refresh(SpriteWorld* world, Sprite* s, bool recompute, bool propagate) {
    if (recompute && !(s->flags & SpriteOwnerDrawn)) {
        const SpriteRect r = ComputeSpriteRect(world->context, s->image, s->x, s->y, s->angle, s->scaleX, s->scaleY,
                                               (s->flags & SpriteNoHotSpot) != 0);
        s->left = r.left;
        s->top = r.top;
        s->right = r.right;
        s->bottom = r.bottom;
    }
    s->flags |= SpriteChanged;
    UpdateOverlaps(world, s);
    if (propagate) PropagateRedraw(s);
}

Sprite* NewSprite(SpriteWorld* world, i32 layer, i32 subOrder, u32 flags, std::uintptr_t userValue) {
    if (world == nullptr || world->spritePool == nullptr) return nullptr;
    Sprite* s = AllocateSprite(Pool(world));
    if (s == nullptr) return nullptr;
    s->key = LayerKey(layer, (flags & SpriteBackground) != 0);
    s->subOrder = subOrder;
    s->userValue = userValue;
    s->effect = SPRITE_EFFECT_TRANSPARENT;
    s->scaleX = s->scaleY = s->cachedScaleX = s->cachedScaleY = 1.0f;
    s->savedLeft = s->savedTop = -1;
    return s;
}

void Settle(SpriteWorld* world, Sprite* s) {
    s->shownLeft = s->left;
    s->shownTop = s->top;
    s->shownRight = s->right;
    s->shownBottom = s->bottom;
    PlaceInOrder(Pool(world), s);
    UpdateOverlaps(world, s);
    if (Visible(s) && (s->flags & SpriteRedrawOnChange)) PropagateRedraw(s);
}

}  // namespace

// --- the pool ---

void InitSpritePool(void* block, u64 bytes) {
    if (block == nullptr || bytes < sizeof(SpritePool) + kChunkHeader) return;
    ForgetSpriteIndex(block);
    auto* pool = static_cast<SpritePool*>(block);
    const u64 slots = (bytes - sizeof(SpritePool) - kChunkHeader) / kSpriteBytes;
    if (slots == 0) return;
    auto* chunk = reinterpret_cast<Sprite*>(static_cast<u8*>(block) + sizeof(SpritePool));
    chunk->size = static_cast<u32>(slots * kSpriteBytes - kChunkHeader);
    chunk->state = kChunkFree;
    pool->firstFree = pool->lastFree = chunk;
}

// --- rectangles and overlaps ---

SpriteRect SpriteArea(const Sprite* s) {
    const SpriteRect shown = ShownRect(s), asked = AskedRect(s);  // by value: the record is packed
    return {std::min(shown.left, asked.left), std::min(shown.top, asked.top), std::max(shown.right, asked.right),
            std::max(shown.bottom, asked.bottom)};
}

SpriteRect ComputeSpriteRect(const BankSet* context, u32 image, i32 x, i32 y, i32 angle, float scaleX, float scaleY,
                             bool noHotSpot) {
    const ImageRecord* record = context != nullptr ? GetImage(const_cast<BankSet*>(context), image) : nullptr;
    if (record == nullptr) return {x, y, x + 1, y + 1};
    auto trunc = [](double v) { return static_cast<i32>(v); };
    i32 w = static_cast<i32>(record->width), h = static_cast<i32>(record->height);
    i32 hx = noHotSpot ? 0 : record->hotX, hy = noHotSpot ? 0 : record->hotY;
    if (scaleX != 1.0f) {
        hx = trunc(static_cast<double>(hx) * scaleX);
        w = trunc(static_cast<double>(w) * scaleX);
    }
    if (scaleY != 1.0f) {
        hy = trunc(static_cast<double>(hy) * scaleY);
        h = trunc(static_cast<double>(h) * scaleY);
    }
    if (angle == 0) return {x - hx, y - hy, x - hx + w, y - hy + h};
    double c = 0, s = 0;
    switch (angle) {
        case 90: c = 0; s = 1; break;
        case 180: c = -1; s = 0; break;
        case 270: c = 0; s = -1; break;
        default: {
            const double radians = angle * 0.01745329251993889;
            c = std::cos(radians);
            s = std::sin(radians);
        }
    }
    const i32 hs = trunc((h - 1) * s), wc = trunc((w - 1) * c), hc = trunc((h - 1) * c), ws = trunc((w - 1) * s);
    const i32 xs[4] = {0, hs, wc + hs, wc};
    const i32 ys[4] = {0, hc, hc - ws, -ws};
    const i32 ox = x - trunc(hx * c + hy * s), oy = y - trunc(hy * c - hx * s);
    return {ox + *std::min_element(xs, xs + 4), oy + *std::min_element(ys, ys + 4),
            ox + *std::max_element(xs, xs + 4) + 1, oy + *std::max_element(ys, ys + 4) + 1};
}

bool UpdateOverlaps(SpriteWorld* world, Sprite* sprite) {
    const SpriteRect area = SpriteArea(sprite);
    bool complete = true;
    auto add = [&](Sprite* t) {
        if (sprite->overlaps.Append(t) < 0) {
            complete = false;
        } else if (t->overlaps.Append(sprite) < 0) {
            RemoveOverlap(sprite, t);
            complete = false;
        }
    };
    if (OverlapIndexInForce()) {
        if (OverlapAnswer* answer = IndexedOverlapCandidates(world, sprite, area)) {
            for (Sprite* t : answer->fresh) add(t);
            // As below, on the index's marks. The partners after i have had their marks taken
            // or were never marked, so i is o's last place, where RemoveOverlap finds it. The walk's
            // marks leave no SpriteMark flag on a partner, not even one a caller set: the partners
            // kept have theirs cleared in the same pass (what propagates the change reads these
            // flags next).
            for (i32 i = sprite->overlaps.count - 1; i >= 0; --i) {
                auto* o = static_cast<Sprite*>(sprite->overlaps.At(i));
                if (o->flags & SpriteMark) o->flags &= ~SpriteMark;
                if (!answer->TakeMark(o)) continue;
                RemoveOverlapAt(sprite, i);
                RemoveOverlap(o, sprite);
            }
            return complete;
        }
    }
    for (i32 i = 0; i < sprite->overlaps.count; ++i) static_cast<Sprite*>(sprite->overlaps.At(i))->flags |= SpriteMark;
    {
        // The plain walk, which the index must agree with.
        for (Sprite* t = FirstSprite(world); t != nullptr; t = t->next) {
            if (t == sprite || !(RectsOverlap(ShownRect(t), area) || RectsOverlap(AskedRect(t), area))) continue;
            if (t->flags & SpriteMark)
                t->flags &= ~SpriteMark;
            else
                add(t);
        }
    }
    for (i32 i = sprite->overlaps.count - 1; i >= 0; --i) {
        auto* o = static_cast<Sprite*>(sprite->overlaps.At(i));
        if (!(o->flags & SpriteMark)) continue;
        o->flags &= ~SpriteMark;
        RemoveOverlap(sprite, o);
        RemoveOverlap(o, sprite);
    }
    return complete;
}

void DropOverlaps(Sprite* sprite) {
    for (i32 i = 0; i < sprite->overlaps.count; ++i) RemoveOverlap(static_cast<Sprite*>(sprite->overlaps.At(i)), sprite);
    sprite->overlaps.Clear();
}

void PropagateRedraw(Sprite* sprite) {
    // Depth first through the overlap lists with a stack of our own: chains of overlapping
    // sprites can be as long as the pool.
    cPointerArray stack;
    for (Sprite* from = sprite;;) {
        for (i32 i = 0; i < from->overlaps.count; ++i) {
            auto* b = static_cast<Sprite*>(from->overlaps.At(i));
            if (!NeedsPropagation(b)) continue;
            b->flags |= SpriteNeedsRedraw;
            if (stack.Append(b) < 0) PropagateRedraw(b);  // no memory for the stack: recurse
        }
        if (stack.count == 0) break;
        from = static_cast<Sprite*>(stack.At(stack.count - 1));
        stack.Resize(stack.count - 1);
    }
}

void MarkChanged(Sprite* sprite) {
    sprite->flags |= SpriteChanged;
    PropagateRedraw(sprite);
}

std::uintptr_t CallOwner(Sprite* sprite, u32 message, std::uintptr_t value) {
    if (!(sprite->flags & SpriteOwnerDrawn) || sprite->routine == nullptr) return 0;
    return sprite->routine(sprite, message, value);
}

}  // namespace detail

using namespace detail;

// --- adding and deleting ---

Sprite* AddSprite(SpriteWorld* world, i32 x, i32 y, u32 image, i32 layer, i32 subOrder, u32 eraseColour, u32 flags,
                  std::uintptr_t userValue) {
    Sprite* s = NewSprite(world, layer, subOrder, flags, userValue);
    if (s == nullptr) return nullptr;
    s->flags = (flags & ~(0x7000u | 0x62u)) | SpriteChanged;
    s->x = s->shownX = x;
    s->y = s->shownY = y;
    s->image = s->shownImage = image;
    s->eraseColour = EraseColourValue(world, flags, eraseColour);
    const SpriteRect r = ComputeSpriteRect(world->context, image, x, y, 0, 1.0f, 1.0f, (flags & SpriteNoHotSpot) != 0);
    s->left = r.left;
    s->top = r.top;
    s->right = r.right;
    s->bottom = r.bottom;
    Settle(world, s);
    return s;
}

Sprite* AddOwnerSprite(SpriteWorld* world, i32 left, i32 top, i32 right, i32 bottom, i32 layer, i32 subOrder,
                       u32 eraseColour, u32 flags, std::uintptr_t userValue, SpriteRoutine routine) {
    Sprite* s = NewSprite(world, layer, subOrder, flags, userValue);
    if (s == nullptr) return nullptr;
    s->flags = (flags & ~0x1022u) | SpriteOwnerDrawn | SpriteChanged;
    s->x = s->shownX = left;
    s->y = s->shownY = top;
    s->routine = routine;
    s->eraseColour = EraseColourValue(world, flags, eraseColour);
    s->left = left;
    s->top = top;
    s->right = right;
    s->bottom = bottom;
    Settle(world, s);
    return s;
}

void DeleteSpriteLater(SpriteWorld* /*world*/, Sprite* sprite) {
    if (sprite == nullptr) return;
    sprite->flags = (sprite->flags & ~SpriteCollides) | SpriteDeletePending | SpriteChanged;
    if (Visible(sprite) && (sprite->flags & SpriteRedrawOnChange)) {
        sprite->flags &= ~SpriteRedrawOnChange;
        PropagateRedraw(sprite);
    }
}

void DeleteSprite(SpriteWorld* world, Sprite* sprite) {
    if (world == nullptr || sprite == nullptr || world->spritePool == nullptr || sprite->state != kChunkSprite) return;
    cSurfaceImpl::Destroy(sprite->saveSurface);
    sprite->saveSurface = nullptr;
    CallOwner(sprite, SPRITE_MSG_DELETE, 0);
    DropOverlaps(sprite);
    UnindexSprite(world, sprite);
    DropTransform(sprite);
    DropSecondTransform(sprite);
    ReleaseChunk(Pool(world), sprite);
}

void DeleteAllSprites(SpriteWorld* world) {
    if (world == nullptr) return;
    while (Sprite* s = FirstSprite(world)) DeleteSprite(world, s);
}

// --- position, image and transform ---

Sprite* SetSpritePosition(SpriteWorld* world, Sprite* sprite, i32 x, i32 y, u32 image) {
    if (world == nullptr || sprite == nullptr) return nullptr;
    if (sprite->x == x && sprite->y == y && sprite->image == image) return sprite;
    if (sprite->flags & SpriteOwnerDrawn) {
        // The caller's rectangle moves with the position.
        const i32 dx = x - sprite->x, dy = y - sprite->y;
        sprite->left += dx;
        sprite->right += dx;
        sprite->top += dy;
        sprite->bottom += dy;
    } else if (image != sprite->image && IsTransformed(sprite->angle, sprite->scaleX, sprite->scaleY)) {
        RebuildLater(sprite);
    }
    sprite->x = x;
    sprite->y = y;
    sprite->image = image;
    Refresh(world, sprite, true, Visible(sprite));
    return sprite;
}

Sprite* SetSpriteTransform(SpriteWorld* world, Sprite* sprite, i32 x, i32 y, u32 image, float scaleX, float scaleY,
                           int smoothScale, i32 angle, int smoothRotate) {
    if (world == nullptr || sprite == nullptr) return nullptr;
    scaleX = NonNegative(scaleX);
    scaleY = NonNegative(scaleY);
    const u16 a = NormalAngle(angle);
    u32 flags = WithSmoothing(sprite->flags, SpriteSmoothScale, smoothScale);
    flags = WithSmoothing(flags, SpriteSmoothRotate, smoothRotate);
    const bool sameTransform =
        scaleX == sprite->scaleX && scaleY == sprite->scaleY && a == sprite->angle && flags == sprite->flags;
    if (sameTransform && x == sprite->x && y == sprite->y && image == sprite->image) return sprite;
    const bool keep =
        sameTransform && (image == sprite->image || !IsTransformed(sprite->angle, sprite->scaleX, sprite->scaleY));
    sprite->flags = flags;
    if (!keep) RebuildLater(sprite);
    sprite->x = x;
    sprite->y = y;
    sprite->image = image;
    sprite->scaleX = scaleX;
    sprite->scaleY = scaleY;
    sprite->angle = a;
    Refresh(world, sprite, true, Visible(sprite));
    return sprite;
}

void SetSpriteScale(SpriteWorld* world, Sprite* sprite, float scaleX, float scaleY, int smooth) {
    if (world == nullptr || sprite == nullptr) return;
    scaleX = NonNegative(scaleX);
    scaleY = NonNegative(scaleY);
    const u32 flags = WithSmoothing(sprite->flags, SpriteSmoothScale, smooth);
    if (scaleX == sprite->scaleX && scaleY == sprite->scaleY && flags == sprite->flags) return;
    sprite->flags = flags;
    RebuildLater(sprite);
    sprite->scaleX = scaleX;
    sprite->scaleY = scaleY;
    Refresh(world, sprite, true, Visible(sprite));
}

void GetSpriteScale(Sprite* sprite, float* scaleX, float* scaleY, int* smooth) {
    if (scaleX != nullptr) *scaleX = sprite != nullptr ? sprite->scaleX : 1.0f;
    if (scaleY != nullptr) *scaleY = sprite != nullptr ? sprite->scaleY : 1.0f;
    if (smooth != nullptr) *smooth = sprite != nullptr && (sprite->flags & SpriteSmoothScale) ? 1 : 0;
}

void SetSpriteAngle(SpriteWorld* world, Sprite* sprite, i32 angle, int smooth) {
    if (world == nullptr || sprite == nullptr) return;
    const u16 a = NormalAngle(angle);
    const u32 flags = WithSmoothing(sprite->flags, SpriteSmoothRotate, smooth);
    if (a == sprite->angle && flags == sprite->flags) return;
    sprite->flags = flags;
    RebuildLater(sprite);
    sprite->angle = a;
    Refresh(world, sprite, true, Visible(sprite));
}

i32 GetSpriteAngle(Sprite* sprite, int* smooth) {
    if (sprite == nullptr) return 0;
    if (smooth != nullptr) *smooth = (sprite->flags & SpriteSmoothRotate) ? 1 : 0;
    return sprite->angle;
}

Sprite* SetSpriteEffect(SpriteWorld* world, Sprite* sprite, u32 effect, u32 param) {
    if (world == nullptr || sprite == nullptr) return nullptr;
    sprite->effect = effect;
    sprite->effectParam = param;
    Refresh(world, sprite, true, !(sprite->flags & (SpriteHidden | SpriteFrozen)));
    return sprite;
}

Sprite* SetSpriteRect(SpriteWorld* world, Sprite* sprite, i32 left, i32 top, i32 right, i32 bottom) {
    if (world == nullptr || sprite == nullptr) return nullptr;
    sprite->left = left;
    sprite->top = top;
    sprite->right = right;
    sprite->bottom = bottom;
    if (sprite->flags & SpriteOwnerDrawn) {
        sprite->x = left;
        sprite->y = top;
    }
    Refresh(world, sprite, false, !(sprite->flags & (SpriteHidden | SpriteFrozen)));
    return sprite;
}

i32* GetSpriteRect(Sprite* sprite, i32* rect) {
    if (sprite == nullptr || rect == nullptr) return nullptr;
    rect[0] = sprite->left;
    rect[1] = sprite->top;
    rect[2] = sprite->right;
    rect[3] = sprite->bottom;
    return rect;
}

// --- flags and values ---

u32 GetSpriteFlags(Sprite* sprite) { return sprite != nullptr ? sprite->flags : 0; }

u32 SetSpriteFlags(Sprite* sprite, u32 flags) {
    if (sprite == nullptr) return 0;
    const u32 previous = sprite->flags;
    sprite->flags = flags;
    return previous;
}

u32 SetSpriteCollides(Sprite* sprite, u32 value) {
    if (sprite == nullptr) return 0;
    const u32 previous = sprite->flags & SpriteCollides;
    sprite->flags = (sprite->flags & ~SpriteCollides) | value;
    return previous;
}

std::uintptr_t GetSpriteUserValue(Sprite* sprite) { return sprite != nullptr ? sprite->userValue : 0; }

void ShowSprite(SpriteWorld* world, Sprite* sprite, int show) {
    if (world == nullptr || sprite == nullptr) return;
    if (show) {
        sprite->flags &= ~(SpriteHidden | SpriteHidePending);
        if (sprite->flags & SpriteRedrawOnChange) MarkChanged(sprite);
        return;
    }
    if (sprite->flags & SpriteHidden) return;
    if (sprite->savedLeft == -1 && sprite->savedTop == -1) {
        sprite->flags |= SpriteHidden;  // nothing on screen to take away
        return;
    }
    sprite->flags |= SpriteHidePending;
    if (sprite->flags & SpriteRedrawOnChange) MarkChanged(sprite);
}

void InvalidateSprites(SpriteWorld* world, Sprite* sprite, i32 type) {
    if (world == nullptr) return;
    if (sprite != nullptr) {
        switch (type) {
            case 0: sprite->flags |= SpriteRedrawOnChange; MarkChanged(sprite); break;
            case 1: MarkChanged(sprite); break;
            case 2: sprite->flags &= ~SpriteRedrawOnChange; break;
            case 4: sprite->flags &= ~SpriteFrozen; break;
            case 8: sprite->flags |= SpriteFrozen; break;
            case 32: {
                const i32* r = reinterpret_cast<const i32*>(sprite);
                const SpriteRect area{r[0], r[1], r[2], r[3]};
                for (Sprite* s = FirstSprite(world); s != nullptr; s = s->next) {
                    if (!NeedsPropagation(s)) continue;
                    if (!RectsOverlap(ShownRect(s), area) && !RectsOverlap(AskedRect(s), area)) continue;
                    s->flags |= SpriteNeedsRedraw;
                    PropagateRedraw(s);
                }
                break;
            }
            default: break;
        }
        return;
    }
    for (Sprite* s = FirstSprite(world); s != nullptr; s = s->next) {
        switch (type) {
            case 0:
                s->flags |= SpriteRedrawOnChange;
                if (Visible(s)) s->flags |= SpriteChanged;
                break;
            case 1:
                if (Visible(s)) s->flags |= SpriteChanged;
                break;
            case 4: s->flags &= ~SpriteFrozen; break;
            case 8: s->flags |= SpriteFrozen; break;
            case 17:
                if (!(s->flags & (SpriteHidden | SpriteBackground))) s->flags |= SpriteChanged;
                break;
            default: s->flags &= ~SpriteRedrawOnChange; break;
        }
    }
}

// --- order ---

i32 GetSpriteLayer(Sprite* sprite) { return sprite != nullptr ? sprite->key / 2 : 0; }

void SetSpriteLayer(SpriteWorld* world, Sprite* sprite, i32 layer) {
    if (sprite == nullptr) return;
    const u16 key = LayerKey(layer, (sprite->flags & SpriteBackground) != 0);
    if (key == sprite->key) return;
    if (world != nullptr && world->spritePool != nullptr) {
        SpritePool* pool = Pool(world);
        if (key > sprite->key) {
            while (sprite->next != nullptr && sprite->next->key <= key) SwapPlaces(pool, sprite, sprite->next);
        } else {
            while (sprite->previous != nullptr && sprite->previous->key > key) SwapPlaces(pool, sprite, sprite->previous);
        }
    }
    sprite->key = key;
    const Sprite* p = sprite->previous;
    sprite->subOrder = p != nullptr && p->key == key ? static_cast<i32>(static_cast<u32>(p->subOrder) + 1) : 1;
    if (Visible(sprite)) MarkChanged(sprite);
}

void SwapSprites(SpriteWorld* world, Sprite* a, Sprite* b) {
    if (world == nullptr || a == nullptr || b == nullptr || a == b || world->spritePool == nullptr) return;
    SwapPlaces(Pool(world), a, b);
    const i32 order = a->subOrder;  // packed fields: no references to them
    a->subOrder = b->subOrder;
    b->subOrder = order;
}

namespace {
void MarkIfVisible(Sprite* s) {
    if (Visible(s)) MarkChanged(s);
}
}  // namespace

void SpriteToFront(SpriteWorld* world, Sprite* sprite) {
    if (world == nullptr || sprite == nullptr) return;
    while (sprite->next != nullptr && sprite->next->key <= sprite->key) SwapSprites(world, sprite, sprite->next);
    MarkIfVisible(sprite);
}

void SpriteToBack(SpriteWorld* world, Sprite* sprite) {
    if (world == nullptr || sprite == nullptr) return;
    while (sprite->previous != nullptr && sprite->previous->key >= sprite->key)
        SwapSprites(world, sprite, sprite->previous);
    MarkIfVisible(sprite);
}

void MoveSpriteBehind(SpriteWorld* world, Sprite* sprite, Sprite* other) {
    if (world == nullptr || sprite == nullptr || other == nullptr || other == sprite) return;
    // Only an other of the same key that lies behind: the walk would otherwise cross keys.
    const Sprite* p = sprite->previous;
    while (p != nullptr && p != other && p->key == sprite->key) p = p->previous;
    if (p != other || other->key != sprite->key) return;
    for (Sprite* q = sprite->previous; q != nullptr; q = sprite->previous) {
        SwapSprites(world, sprite, q);
        if (q == other) break;
    }
    MarkIfVisible(sprite);
}

void MoveSpriteInFront(SpriteWorld* world, Sprite* sprite, Sprite* other) {
    if (world == nullptr || sprite == nullptr || other == nullptr || other == sprite) return;
    const Sprite* n = sprite->next;
    while (n != nullptr && n != other && n->key == sprite->key) n = n->next;
    if (n != other || other->key != sprite->key) return;
    for (Sprite* q = sprite->next; q != nullptr; q = sprite->next) {
        SwapSprites(world, sprite, q);
        if (q == other) break;
    }
    MarkIfVisible(sprite);
}

int IsSpriteBehind(Sprite* a, Sprite* b) {
    if (a == nullptr || b == nullptr || a == b) return 0;
    if (a->key != b->key) return a->key < b->key ? 1 : 0;
    if (a->subOrder != b->subOrder) return a->subOrder < b->subOrder ? 1 : 0;
    // Equal places: the list itself says which is newer.
    for (const Sprite* s = a->next; s != nullptr; s = s->next)
        if (s == b) return 1;
    return 0;
}

int IsSpriteInFront(Sprite* a, Sprite* b) { return IsSpriteBehind(b, a); }

Sprite* FirstSpriteOfLayer(SpriteWorld* world, i32 layer, int background) {
    if (world == nullptr || world->spritePool == nullptr) return nullptr;
    Sprite* s = Pool(world)->first;
    if (layer == -1) return s;
    const u16 key = LayerKey(layer, background != 0);
    for (; s != nullptr && s->key <= key; s = s->next)
        if (s->key == key) return s;
    return nullptr;
}

Sprite* LastSpriteOfLayer(SpriteWorld* world, i32 layer, int background) {
    if (world == nullptr || world->spritePool == nullptr) return nullptr;
    Sprite* s = Pool(world)->last;
    if (layer == -1) return s;
    const u16 key = LayerKey(layer, background != 0);
    for (; s != nullptr && s->key >= key; s = s->previous)
        if (s->key == key) return s;
    return nullptr;
}

Sprite* SkipSprites(Sprite* sprite, u32 flags, int forward) {
    if (sprite == nullptr) return nullptr;
    const bool background = (flags & 1) != 0;
    Sprite* s = forward ? sprite->next : sprite->previous;
    while (s != nullptr && ((s->flags & SpriteBackground) != 0) == background &&
           (!(flags & 2) || s->key == sprite->key))
        s = forward ? s->next : s->previous;
    return s;
}

}  // namespace korvel
