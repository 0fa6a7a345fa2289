// The three passes of a frame (erase, prepare, draw with background saving) and the transformed
// images of scaled and rotated sprites.
#include <algorithm>
#include <optional>
#include <new>
#include <vector>

#include "korvel/image.h"
#include "korvel/sprite.h"
#include "korvel/surface.h"
#include "korvel/surface_impl.h"
#include "surface/pixel_routines.h"
#include "surface/surface_classes.h"
#include "world/display_world_internal.h"
#include "world/sprites_internal.h"

namespace korvel {
namespace detail {
namespace {

bool HasSaved(const Sprite* s) { return s->savedLeft != -1 || s->savedTop != -1; }
// A sprite that redraws on change only and has neither changed nor been asked to redraw.
bool Resting(const Sprite* s) {
    return (s->flags & SpriteRedrawOnChange) && !(s->flags & (SpriteChanged | SpriteNeedsRedraw));
}
bool DirtiesScreen(const Sprite* s) { return !((s->flags & SpriteRedrawOnChange) && !(s->flags & SpriteChanged)); }
bool Smoothed(const Sprite* s) { return (s->effect & SPRITE_EFFECT_SMOOTH) != 0; }

void ClearSaved(Sprite* s) { s->savedLeft = s->savedTop = s->savedRight = s->savedBottom = -1; }

// A new implementation like model's class and depth (falling back on the prototype of its kind).
cSurfaceImpl* CompatibleWith(cSurface* model, i32 width, i32 height) {
    if (model == nullptr || model->GetImpl() == nullptr) return nullptr;
    if (cSurfaceImpl* made = model->GetImpl()->CreateCompatible(width, height)) return made;
    cSurface* prototype = nullptr;
    GetSurfacePrototype(&prototype, model->GetDepth(), model->GetSurfaceType(), model->GetDriver());
    return prototype != nullptr ? prototype->GetImpl()->CreateCompatible(width, height) : nullptr;
}

bool EnsureBackgroundCopy(SpriteWorld* world) {
    if (world->backgroundCopy != nullptr) return true;
    cSurface* display = world->displaySurface;
    cSurfaceImpl* impl = CompatibleWith(display, display->GetWidth(), display->GetHeight());
    if (impl == nullptr) return false;
    cSurface* copy = cSurface::NewSurface();
    if (copy == nullptr) {
        cSurfaceImpl::Destroy(impl);
        return false;
    }
    copy->Attach(impl);
    world->backgroundCopy = copy;
    world->backgroundImpl = impl;
    return true;
}

// The sprite's own save surface, at least width × height.
cSurfaceImpl* OwnSaveSurface(SpriteWorld* world, Sprite* s, i32 width, i32 height) {
    cSurfaceImpl* own = s->saveSurface;
    if (own != nullptr && own->desc.width >= width && own->desc.height >= height) return own;
    if (own != nullptr &&
        own->Resize(std::max<i32>(own->desc.width, width), std::max<i32>(own->desc.height, height)) &&
        own->desc.width >= width && own->desc.height >= height)
        return own;
    cSurfaceImpl* made = CompatibleWith(world->displaySurface, width, height);
    if (made == nullptr) return nullptr;
    cSurfaceImpl::Destroy(own);
    s->saveSurface = made;
    return made;
}

// Copies between the display and the world's background copy at the same place, gathered while
// no other drawing comes between them and then made once per piece of their union: sprites that
// overlap share the pixels they cover instead of each copying them again. The copies read a
// surface the gathered ones do not write, so their order never mattered; any other drawing in
// between flushes first.
class MergedCopies {
public:
    // The copies address the surfaces' own pixels, as world rectangles do (whatever origin a
    // caller set on them).
    MergedCopies(cSurface* from, cSurface* to) : fromPixels_(from), toPixels_(to), from_(fromPixels_.Get()), to_(toPixels_.Get()) {}
    ~MergedCopies() { Flush(); }
    MergedCopies(const MergedCopies&) = delete;
    MergedCopies& operator=(const MergedCopies&) = delete;

    // false when it cannot take the rectangle (memory ran out): the caller copies it alone.
    bool Add(i32 left, i32 top, i32 right, i32 bottom) {
        if (left >= right || top >= bottom) return true;
        if (!MergedBackgroundCopies()) return false;
        try {
            rects_.push_back({left, top, right, bottom});
        } catch (const std::bad_alloc&) {
            Flush();
            return false;
        }
        return true;
    }
    void Flush() {
        if (rects_.empty()) return;
        // Cutting the union into pieces pays only where the rectangles pile up: until they cover
        // their bounding box twice over, each is copied whole (the cut of a crowded screen costs
        // about what copying it a second time does).
        i64 area = 0;
        SpriteRect box = rects_.front();
        for (const SpriteRect& r : rects_) {
            area += static_cast<i64>(r.right - r.left) * (r.bottom - r.top);
            box = {std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
                   std::max(box.bottom, r.bottom)};
        }
        bool covered = false;
        if (area > 2 * (static_cast<i64>(box.right) - box.left) * (static_cast<i64>(box.bottom) - box.top)) {
            try {
                CoverUnion(rects_, pieces_);
                covered = true;
            } catch (const std::bad_alloc&) {
            }
        }
        const std::vector<SpriteRect>& out = covered ? pieces_ : rects_;
        if (!CopyDirect(out))
            for (const SpriteRect& r : out)
                from_->Blit(to_, r.left, r.top, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, 0, 0, 0);
        rects_.clear();
        pieces_.clear();
    }

private:
    // Between two plain memory surfaces of one depth, what Blit would do for each piece (mode 0,
    // no effect: its clipping, then the source's opaque row routine) under one lock → false
    // when the surfaces are of another kind, for Blit itself.
    bool CopyDirect(const std::vector<SpriteRect>& pieces) {
        cSurfaceImpl* si = from_->GetImpl();
        cSurfaceImpl* di = to_->GetImpl();
        if (si == di || si->GetKind() != 1 || di->GetKind() != 1 || di->IsDCOnly()) return false;
        const BitmapDesc& s = si->desc;
        BitmapDesc& d = di->desc;
        if (s.bits != d.bits || IsRleRoutines(s.routines) || IsRleRoutines(d.routines)) return false;
        if (s.alphaFirstRow != nullptr && d.bits == 8) return false;  // Blit readies a palette look-up first
        if (!detail::LockBoth(si, di)) return true;  // every Blit would fail alike
        if (s.firstRow != nullptr && d.firstRow != nullptr) {
            const SurfacePoint so = from_->GetOrigin(), to = to_->GetOrigin();
            for (const SpriteRect& r : pieces) {
                i64 dx = static_cast<i64>(r.left) - to.x, dy = static_cast<i64>(r.top) - to.y;
                i64 sx = static_cast<i64>(r.left) - so.x, sy = static_cast<i64>(r.top) - so.y;
                i64 w = static_cast<i64>(r.right) - r.left, h = static_cast<i64>(r.bottom) - r.top;
                if (sx < 0) { dx -= sx; w += sx; sx = 0; }
                if (sy < 0) { dy -= sy; h += sy; sy = 0; }
                if (sx + w > s.width) w = s.width - sx;
                if (sy + h > s.height) h = s.height - sy;
                if (dx < d.clipLeft) { sx += d.clipLeft - dx; w -= d.clipLeft - dx; dx = d.clipLeft; }
                if (dy < d.clipTop) { sy += d.clipTop - dy; h -= d.clipTop - dy; dy = d.clipTop; }
                if (dx + w > d.clipRight) w = d.clipRight - dx;
                if (dy + h > d.clipBottom) h = d.clipBottom - dy;
                if (w <= 0 || h <= 0) continue;
                s.routines->blitOpaque(&d, static_cast<i32>(dx), static_cast<i32>(dy), const_cast<BitmapDesc*>(&s),
                                       static_cast<i32>(sx), static_cast<i32>(sy), static_cast<i32>(w),
                                       static_cast<i32>(h));
            }
        }
        detail::UnlockBoth(si, di);
        return true;
    }

    struct Pixels {
        explicit Pixels(cSurface* s) {
            if (s != nullptr) view.emplace(s);
        }
        cSurface* Get() { return view ? &view->surface : nullptr; }
        std::optional<WorldPixels> view;
    };
    Pixels fromPixels_, toPixels_;
    cSurface* from_;
    cSurface* to_;
    std::vector<SpriteRect> rects_, pieces_;
};

void MarkDirty(SpriteWorld* world, i32 left, i32 top, i32 right, i32 bottom) {
    AddDirtyRect(world, std::max(left, 0), std::max(top, 0), right, bottom);
}

void Restore(SpriteWorld* world, Sprite* s) {
    WorldPixels pixels(world->displaySurface);
    cSurface* display = &pixels.surface;
    const i32 w = s->savedRight - s->savedLeft, h = s->savedBottom - s->savedTop;
    if (s->flags & SpriteEraseByColour) {
        FillWorldRect(world, s->shownLeft, s->shownTop, s->shownRight - 1, s->shownBottom - 1, s->eraseColour);
    } else if (s->saveSurface != nullptr) {
        BorrowedSurface own(s->saveSurface);
        own.surface.Blit(display, s->savedLeft, s->savedTop, 0, 0, w, h, 0, 0, 0, 0);
    } else if (world->backgroundCopy != nullptr) {
        WorldPixels background(world->backgroundCopy);
        background.surface.Blit(display, s->savedLeft, s->savedTop, s->savedLeft, s->savedTop, w, h, 0, 0, 0, 0);
    }
}

// Whether Restore copies from the world's background copy: the copies MergedCopies can gather.
bool RestoresFromCopy(const SpriteWorld* world, const Sprite* s) {
    return !(s->flags & SpriteEraseByColour) && s->saveSurface == nullptr && world->backgroundCopy != nullptr;
}

void Save(SpriteWorld* world, Sprite* s, i32 clipX, i32 clipY, i32 clipW, i32 clipH, MergedCopies& saves) {
    const i32 grow = Smoothed(s) ? 1 : 0;
    const i32 l = std::max(s->shownLeft - grow, clipX), t = std::max(s->shownTop - grow, clipY);
    const i32 r = std::min(s->shownRight + grow, clipX + clipW), b = std::min(s->shownBottom + grow, clipY + clipH);
    if (l >= r || t >= b) {
        ClearSaved(s);
        return;
    }
    s->savedLeft = l;
    s->savedTop = t;
    s->savedRight = r;
    s->savedBottom = b;
    if (s->flags & SpriteEraseByColour) return;
    if (s->flags & SpriteOwnerSaves) {
        saves.Flush();
        CallOwner(s, SPRITE_MSG_SAVE, 0);
        return;
    }
    if (world->displayFlags & WORLD_OWN_SAVES) {
        cSurfaceImpl* own = OwnSaveSurface(world, s, r - l, b - t);
        if (own == nullptr) {
            ClearSaved(s);  // nothing could be kept: the sprite is not drawn over what it cannot put back
            return;
        }
        BorrowedSurface target(own);
        WorldPixels display(world->displaySurface);
        display.surface.Blit(&target.surface, 0, 0, l, t, r - l, b - t, 0, 0, 0, 0);
    } else if (world->backgroundCopy != nullptr) {
        if (!saves.Add(l, t, r, b)) {
            WorldPixels background(world->backgroundCopy);
            WorldPixels display(world->displaySurface);
            display.surface.Blit(&background.surface, l, t, l, t, r - l, b - t, 0, 0, 0, 0);
        }
    } else {
        ClearSaved(s);
    }
}

// The image views of one drawing pass, kept from sprite to sprite: sprites showing the same
// image draw through one view instead of making and freeing one each (and, for coded images,
// decoding them each time). Views are dropped before anything that could change the images runs.
class ViewCache {
public:
    explicit ViewCache(BankSet* context) : context_(context) {}
    ~ViewCache() { Clear(); }
    ViewCache(const ViewCache&) = delete;
    ViewCache& operator=(const ViewCache&) = delete;

    // A view of the image (whose record is given), null when none can be made.
    cSurface* Get(u32 handle, const ImageRecord* record) {
        for (Slot& slot : slots_)
            if (slot.record != nullptr && slot.handle == handle && slot.record == record) return &slot.view;
        Slot& slot = slots_[next_];
        next_ = (next_ + 1) % kSlots;
        Drop(slot);
        if (!ImageToSurface(context_, handle, &slot.view, 0)) return nullptr;
        slot.handle = handle;
        slot.record = record;
        return &slot.view;
    }
    void Clear() {
        for (Slot& slot : slots_) Drop(slot);
    }

private:
    static constexpr int kSlots = 8;
    struct Slot {
        u32 handle = 0;
        const ImageRecord* record = nullptr;  // null: the slot holds no view
        cSurface view;
    };
    static void Drop(Slot& slot) {
        if (slot.record == nullptr) return;
        ReleaseSurfaceImage(&slot.view);
        slot.record = nullptr;
    }
    BankSet* context_;
    Slot slots_[kSlots];
    int next_ = 0;
};

// display: the pass's view of the world's display; image: the shown image's record (null for a
// transformed sprite, which draws its own image).
void Draw(Sprite* s, cSurface* display, const ImageRecord* image, ViewCache& views) {
    const i32 rw = s->shownRight - s->shownLeft, rh = s->shownBottom - s->shownTop;
    const u32 mode = (s->effect & SPRITE_EFFECT_TRANSPARENT) ? 1 : 0;
    const u32 flags = Smoothed(s) ? 1 : 0;
    if (s->transformed != nullptr) {
        BorrowedSurface source(s->transformed);
        source.surface.Blit(display, s->shownLeft, s->shownTop, 0, 0, std::min(rw, s->transformed->desc.width),
                            std::min(rh, s->transformed->desc.height), mode, s->effect & 0xFFFF, s->effectParam, flags);
        return;
    }
    cSurface* view = image != nullptr ? views.Get(s->shownImage, image) : nullptr;
    if (view == nullptr) return;
    // A sprite whose transform could not be made shows its plain image inside its rectangle.
    view->Blit(display, s->shownLeft, s->shownTop, 0, 0, std::min<i32>(rw, static_cast<i32>(image->width)),
               std::min<i32>(rh, static_cast<i32>(image->height)), mode, s->effect & 0xFFFF, s->effectParam, flags);
}

}  // namespace

// --- transformed images ---

void DropTransform(Sprite* sprite) {
    cSurfaceImpl::Destroy(sprite->transformed);
    sprite->transformed = nullptr;
    std::free(sprite->transformedMask);
    sprite->transformedMask = nullptr;
}

void DropSecondTransform(Sprite* sprite) {
    cSurfaceImpl::Destroy(sprite->secondTransformed);
    sprite->secondTransformed = nullptr;
    std::free(sprite->secondMask);
    sprite->secondMask = nullptr;
}

bool MakeTransformedImage(SpriteWorld* world, u32 image, i32 angle, float scaleX, float scaleY, u32 flags,
                          u32 effect, cSurfaceImpl** slot) {
    BankSet* context = world->context;
    const ImageRecord* record = GetImage(context, image);
    const SpriteRect r = ComputeSpriteRect(context, image, 0, 0, angle, scaleX, scaleY, true);
    const i32 w = r.right - r.left, h = r.bottom - r.top;
    cSurface view;
    if (record == nullptr || w <= 0 || h <= 0 || !ImageToSurface(context, image, &view, 1)) return false;
    cSurfaceImpl* target = *slot;
    if (target != nullptr && (target->desc.width != w || target->desc.height != h) &&
        (!target->Resize(w, h) || target->desc.width != w || target->desc.height != h)) {
        cSurfaceImpl::Destroy(target);
        target = *slot = nullptr;
    }
    if (target == nullptr) {
        cSurface* model = context->prototype != nullptr ? context->prototype : &view;
        target = *slot = model->GetImpl()->CreateCompatible(w, h);
    }
    bool done = false;
    if (target != nullptr) {
        BorrowedSurface dest(target);
        const u32 transparent = record->transparentColor;
        dest.surface.SetTransparentColor(transparent);
        u32 stretch = 4 | ((flags & SpriteSmoothScale) ? 1 : 0);
        if ((flags & SpriteSmoothScale) && (effect & SPRITE_EFFECT_TRANSPARENT)) stretch = 7;
        const int smooth = (flags & SpriteSmoothRotate) ? 1 : 0;
        auto rotate = [&](const cSurface& from) {
            dest.surface.FillRaw(dest.surface.GetTransparentRaw());
            if (angle == 90 || angle == 270) return from.Rotate90(&dest.surface, angle == 90 ? 0 : 1) != 0;
            return from.Rotate(&dest.surface, angle, smooth, transparent, 1) != 0;
        };
        if (scaleX == 1.0f && scaleY == 1.0f) {
            done = rotate(view);
        } else if (angle == 0) {
            done = view.Stretch(&dest.surface, 0, 0, w, h, 0, 0, 0, stretch) != 0;
        } else {
            const SpriteRect scaled = ComputeSpriteRect(context, image, 0, 0, 0, scaleX, scaleY, true);
            const i32 sw = scaled.right - scaled.left, sh = scaled.bottom - scaled.top;
            cSurfaceImpl* temp = sw > 0 && sh > 0 ? target->CreateCompatible(sw, sh) : nullptr;
            if (temp != nullptr) {
                BorrowedSurface middle(temp);
                middle.surface.SetTransparentColor(transparent);
                done = view.Stretch(&middle.surface, 0, 0, sw, sh, 0, 0, 0, stretch) != 0 && rotate(middle.surface);
                cSurfaceImpl::Destroy(temp);
            }
        }
    }
    ReleaseSurfaceImage(&view);
    if (!done) {
        cSurfaceImpl::Destroy(*slot);
        *slot = nullptr;
    }
    return done;
}

void BuildTransform(SpriteWorld* world, Sprite* sprite) {
    std::free(sprite->transformedMask);
    sprite->transformedMask = nullptr;
    if (!IsTransformed(sprite->angle, sprite->scaleX, sprite->scaleY) || (sprite->flags & SpriteOwnerDrawn)) {
        DropTransform(sprite);
        return;
    }
    if (sprite->secondTransformed != nullptr && sprite->cachedImage == static_cast<u16>(sprite->image) &&
        sprite->cachedAngle == sprite->angle && sprite->cachedScaleX == sprite->scaleX &&
        sprite->cachedScaleY == sprite->scaleY) {
        // The trial transform of a collision test is the one now asked for.
        DropTransform(sprite);
        sprite->transformed = sprite->secondTransformed;
        sprite->transformedMask = sprite->secondMask;
        sprite->secondTransformed = nullptr;
        sprite->secondMask = nullptr;
        return;
    }
    cSurfaceImpl* slot = sprite->transformed;
    MakeTransformedImage(world, sprite->image, sprite->angle, sprite->scaleX, sprite->scaleY, sprite->flags,
                         sprite->effect, &slot);
    sprite->transformed = slot;
}

}  // namespace detail

using namespace detail;

// --- the frame ---

void EraseSprites(SpriteWorld* world) {
    if (world == nullptr || world->spritePool == nullptr) return;
    cSurface* display = world->displaySurface;
    if (display != nullptr) {
        const SpriteRect screen{0, 0, display->GetWidth(), display->GetHeight()};
        // Resting sprites under sprites drawn every frame must be drawn again over them.
        for (Sprite* s = FirstSprite(world); s != nullptr; s = s->next) {
            if (!(s->flags & SpriteRedrawOnChange) ||
                (s->flags & (SpriteNeedsRedraw | SpriteFrozen | SpriteHidden | SpriteChanged)))
                continue;
            const SpriteRect area = SpriteArea(s);
            if (!RectsOverlap(area, screen)) continue;
            for (i32 i = 0; i < s->overlaps.count; ++i) {
                const auto* o = static_cast<const Sprite*>(s->overlaps.At(i));
                if ((o->flags & (SpriteHidden | SpriteRedrawOnChange)) || !RectsOverlap(SpriteArea(o), area)) continue;
                s->flags |= SpriteNeedsRedraw;
                PropagateRedraw(s);
                break;
            }
        }
        MergedCopies restores(world->backgroundCopy, display);
        for (Sprite* s = FirstSprite(world); s != nullptr; s = s->next) {
            if ((s->flags & SpriteFrozen) || Resting(s)) continue;
            if (HasSaved(s)) {
                if (s->flags & SpriteOwnerSaves) {
                    restores.Flush();
                    CallOwner(s, SPRITE_MSG_RESTORE, 0);
                    continue;
                }
                if (!RestoresFromCopy(world, s) ||
                    !restores.Add(s->savedLeft, s->savedTop, s->savedRight, s->savedBottom)) {
                    restores.Flush();
                    Restore(world, s);
                }
            }
            if (DirtiesScreen(s) && !(s->flags & SpriteHidden)) {
                const i32 grow = Smoothed(s) ? 1 : 0;
                MarkDirty(world, s->shownLeft - grow, s->shownTop - grow, s->shownRight + grow, s->shownBottom + grow);
            }
        }
    }
    for (Sprite* s = FirstSprite(world); s != nullptr;) {
        Sprite* next = s->next;
        if (s->flags & SpriteHidePending) {
            cSurfaceImpl::Destroy(s->saveSurface);
            s->saveSurface = nullptr;
            s->flags = (s->flags & ~SpriteHidePending) | SpriteHidden;
            ClearSaved(s);
        }
        if (s->flags & SpriteDeletePending) DeleteSprite(world, s);
        s = next;
    }
}

void PrepareSprites(SpriteWorld* world) {
    if (world == nullptr) return;
    for (Sprite* s = FirstSprite(world); s != nullptr; s = s->next) {
        if (s->flags & SpriteChanged) {
            s->shownX = s->x;
            s->shownY = s->y;
            s->shownLeft = s->left;
            s->shownTop = s->top;
            s->shownRight = s->right;
            s->shownBottom = s->bottom;
            if (!(s->flags & SpriteOwnerDrawn)) s->shownImage = s->image;
        }
        if (s->flags & SpriteRebuildTransform) {
            s->flags &= ~SpriteRebuildTransform;
            BuildTransform(world, s);
        }
    }
}

void DrawSprites(SpriteWorld* world) {
    if (world == nullptr || world->displaySurface == nullptr || world->spritePool == nullptr) return;
    cSurface* display = world->displaySurface;
    const bool shared = !(world->displayFlags & WORLD_OWN_SAVES);
    if (shared) EnsureBackgroundCopy(world);
    i32 cx = 0, cy = 0, cw = 0, ch = 0;
    display->GetImpl()->GetClipRect(&cx, &cy, &cw, &ch);
    {
        MergedCopies saves(display, world->backgroundCopy);
        for (Sprite* s = FirstSprite(world); s != nullptr; s = s->next) {
            if ((s->flags & (SpriteFrozen | SpriteHidden)) || Resting(s)) continue;
            if ((s->flags & SpriteNoSave) && !(s->flags & SpriteEraseByColour)) continue;
            Save(world, s, cx, cy, cw, ch, saves);
        }
    }
    cSurfaceImpl* impl = display->GetImpl();
    if (!impl->Lock()) return;  // drawn by a later pass
    ViewCache views(world->context);
    // One view of the display for the sprites drawn here, made again after a caller's routine.
    std::optional<WorldPixels> pixels(std::in_place, display);
    for (Sprite* s = FirstSprite(world); s != nullptr; s = s->next) {
        if ((s->flags & (SpriteFrozen | SpriteHidden)) || Resting(s)) continue;
        if (!HasSaved(s) && !(s->flags & SpriteNoSave)) continue;
        if (s->flags & SpriteOwnerDrawn) {
            // The caller's routine may draw through a DC, which a locked surface cannot give.
            impl->Unlock();
            views.Clear();  // the routine may change or delete images
            pixels.reset();
            CallOwner(s, SPRITE_MSG_DRAW, 0);
            pixels.emplace(display);
            if (!impl->Lock()) return;
        } else if (s->transformed != nullptr) {
            Draw(s, &pixels->surface, nullptr, views);
        } else if (const ImageRecord* image = GetImage(world->context, s->shownImage)) {
            Draw(s, &pixels->surface, image, views);
        } else {
            continue;  // its image is gone
        }
        if (DirtiesScreen(s)) {
            if (Smoothed(s))
                MarkDirty(world, s->shownLeft - 1, s->shownTop - 1, s->shownRight + 2, s->shownBottom + 2);
            else
                MarkDirty(world, s->shownLeft, s->shownTop, s->shownRight + 1, s->shownBottom + 1);
        }
        s->flags &= ~(SpriteChanged | SpriteNeedsRedraw);
    }
    impl->Unlock();
}

}  // namespace korvel
