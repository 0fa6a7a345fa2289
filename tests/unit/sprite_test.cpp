#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "korvel/bank.h"
#include "korvel/image.h"
#include "korvel/mask.h"
#include "korvel/sprite.h"
#include "korvel/surface.h"
#include "korvel/world.h"
#include "runtime/export_table.h"
#include "support/test_support.h"
#include "surface/palette.h"
#include "world/display_world_internal.h"
#include "world/sprites_internal.h"

using namespace korvel;

namespace {

template <class T>
T V(T value) {
    return value;
}

constexpr u32 kBlue = 0xFF0000;
constexpr u32 kRed = 0x0000FF;
constexpr u32 kGreen = 0x00FF00;

#if KORVEL_ABI32
static_assert(detail::SpritePoolBytes(400) == 67236, "the full pool is 400 slots of 168 bytes and 36 more");
#endif

// A display world without a window over a 32-bit memory display surface, in a 32-bit context.
struct SpriteScene {
    test::Context ctx{8};
    SpriteWorld* w = nullptr;
    cSurface* display = nullptr;

    explicit SpriteScene(i32 slots = 400, i32 width = 64, i32 height = 48, u16 displayFlags = 0) {
        w = static_cast<SpriteWorld*>(std::calloc(1, sizeof(SpriteWorld)));
        w->context = ctx.c;
        w->dirtyList = std::calloc(1, sizeof(DirtyList));
        w->playWidth = width;
        w->playHeight = height;
        w->displayFlags = displayFlags;
        w->ObstacleOffset = w->PlatformOffset = -1;
        ctx.c->worlds.AddTail(w);
        display = cSurface::NewSurface();
        test::MakeSurface(*display, 32, 0, width, height);
        display->Fill(kBlue);
        w->displaySurface = display;
        w->displayImpl = display->GetImpl();
        if (slots > 0) SetWorldOption(w, 1, 0, slots);
    }
    ~SpriteScene() { detail::FreeWorld(w); }
    SpriteScene(const SpriteScene&) = delete;
    SpriteScene& operator=(const SpriteScene&) = delete;

    // A solid image of the colour; the pixels listed stay transparent (black).
    u32 Image(i32 width, i32 height, u32 colour, i32 hotX = 0, i32 hotY = 0, std::vector<std::pair<i32, i32>> holes = {}) {
        const u32 h = AddImage(ctx.c, width, height, hotX, hotY, 0, 0, 0, 8, nullptr, nullptr);
        cSurface view;
        EXPECT_EQ(ImageToSurface(ctx.c, h, &view, 0), 1);
        view.Fill(colour);
        for (auto [x, y] : holes) view.SetPixel(x, y, 0u);
        ReleaseSurfaceImage(&view);
        return h;
    }
    void Frame() {
        ClearDirtyRects(w);
        EraseSprites(w);
        PrepareSprites(w);
        DrawSprites(w);
    }
    u32 At(i32 x, i32 y) const { return test::PixelColour(*display, x, y); }
    std::vector<Sprite*> Order() const {
        std::vector<Sprite*> out;
        for (Sprite* s = detail::FirstSprite(w); s != nullptr; s = s->next) out.push_back(s);
        return out;
    }
    std::vector<DirtyRect> Dirty() const {
        const DirtyList* list = GetDirtyRects(w);
        return {list->rects, list->rects + list->count};
    }
    // True when the pool is back to one free chunk of its first size.
    bool PoolWhole(u32 size) const {
        const detail::SpritePool* pool = detail::Pool(w);
        return pool->first == nullptr && pool->firstFree != nullptr && pool->firstFree == pool->lastFree &&
               pool->firstFree->size == size;
    }
};

// Owner routines: what they were told.
int gDeleted = 0;
std::vector<u32> gMessages;
cSurface* gTarget = nullptr;
std::uintptr_t KORVEL_STDCALL CountDeletes(Sprite*, u32 message, std::uintptr_t) {
    if (message == SPRITE_MSG_DELETE) ++gDeleted;
    return 0;
}
std::uintptr_t KORVEL_STDCALL RecordMessages(Sprite* sp, u32 message, std::uintptr_t) {
    gMessages.push_back(message);
    if (message == SPRITE_MSG_DRAW) gTarget->FillRect(sp->shownLeft, sp->shownTop, 2, 2, kGreen);
    return 0;
}

bool Covers(const std::vector<DirtyRect>& rects, i32 left, i32 top, i32 right, i32 bottom) {
    for (const DirtyRect& r : rects)
        if (r.left <= left && r.top <= top && r.right >= right && r.bottom >= bottom) return true;
    return false;
}

}  // namespace

// --- the pool ---

TEST(SpritePool, SlotsHoldOneSpriteLessAndDeletingMakesRoom) {
    SpriteScene s(3);
    Sprite* a = AddSprite(s.w, 0, 0, 0, 0, 0, 0, 0, 1);
    Sprite* b = AddSprite(s.w, 0, 0, 0, 0, 0, 0, 0, 2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(AddSprite(s.w, 0, 0, 0, 0, 0, 0, 0, 3), nullptr);
    EXPECT_EQ(s.Order().size(), 2u);
    EXPECT_EQ(V(a->size), detail::kSpriteBytes);
    EXPECT_EQ(V(a->state), 2u);
    DeleteSprite(s.w, a);
    Sprite* c = AddSprite(s.w, 0, 0, 0, 0, 0, 0, 0, 3);
    EXPECT_EQ(c, a);  // first fit
    EXPECT_EQ(GetSpriteUserValue(c), 3u);

    // A world that is not a sprite world has a pool without room; no pool at all adds nothing.
    SpriteScene bare(0);
    EXPECT_EQ(AddSprite(bare.w, 0, 0, 0, 0, 0, 0, 0, 0), nullptr);
    ASSERT_EQ(SetWorldOption(bare.w, 1, 0, 1), 1u);
    EXPECT_EQ(AddSprite(bare.w, 0, 0, 0, 0, 0, 0, 0, 0), nullptr);
}

TEST(SpritePool, FullPoolHolds399AndCoalescesInAnyOrder) {
    SpriteScene s;
    const u32 whole = detail::Pool(s.w)->firstFree->size;
    test::Rng rng{7};
    for (int round = 0; round < 3; ++round) {
        std::vector<Sprite*> all;
        while (Sprite* sp = AddSprite(s.w, rng.Below(60), rng.Below(40), 0, rng.Below(4), rng.Below(5), 0, 0, 0))
            all.push_back(sp);
        EXPECT_EQ(all.size(), 399u);
        for (std::size_t i = all.size(); i > 1; --i) std::swap(all[i - 1], all[rng.Below(static_cast<i32>(i))]);
        // Half deleted at random, then refilled: released chunks are found again.
        for (std::size_t i = 0; i < all.size() / 2; ++i) DeleteSprite(s.w, all[i]);
        std::size_t refilled = 0;
        while (AddSprite(s.w, 0, 0, 0, 0, 0, 0, 0, 0) != nullptr) ++refilled;
        EXPECT_EQ(refilled, all.size() / 2);
        DeleteAllSprites(s.w);
        EXPECT_TRUE(s.PoolWhole(whole)) << round;
    }
}

TEST(SpritePool, NewPoolDeletesTheSpritesOfTheOldOne) {
    SpriteScene s;
    gDeleted = 0;
    const u32 image = s.Image(4, 4, kRed);
    Sprite* a = AddSprite(s.w, 5, 5, image, 0, 0, 0, SpriteRedrawOnChange, 0);
    ASSERT_NE(AddSprite(s.w, 6, 6, image, 0, 0, 0, 0, 0), nullptr);
    ASSERT_NE(AddOwnerSprite(s.w, 0, 0, 8, 8, 0, 0, 0, 0, 0, &CountDeletes), nullptr);
    SetSpriteAngle(s.w, a, 45, 0);
    s.Frame();
    EXPECT_GT(V(a->overlaps.count), 0);
    EXPECT_NE(V(a->transformed), nullptr);
    ASSERT_EQ(SetWorldOption(s.w, 1, 0, 10), 1u);  // the leak checker sees what is left behind
    EXPECT_EQ(gDeleted, 1);
    EXPECT_TRUE(s.Order().empty());
    i32 added = 0;
    while (AddSprite(s.w, 0, 0, 0, 0, 0, 0, 0, 0) != nullptr) ++added;
    EXPECT_EQ(added, 9);
    {
        // A pool that cannot be had leaves the old one and its sprites alone.
        test::FailAllocations fail;
        EXPECT_EQ(SetWorldOption(s.w, 1, 0, 10), 0u);
    }
    EXPECT_EQ(s.Order().size(), 9u);
}

// --- order ---

TEST(SpriteOrder, KeyAndSubOrderSortTheListNewestInFront) {
    SpriteScene s;
    Sprite* a = AddSprite(s.w, 0, 0, 0, 1, 5, 0, 0, 0);
    Sprite* b = AddSprite(s.w, 0, 0, 0, 1, 2, 0, 0, 0);
    Sprite* c = AddSprite(s.w, 0, 0, 0, 0, 9, 0, 0, 0);
    EXPECT_EQ(s.Order(), (std::vector<Sprite*>{c, b, a}));
    Sprite* d = AddSprite(s.w, 0, 0, 0, 1, 2, 0, 0, 0);
    EXPECT_EQ(s.Order(), (std::vector<Sprite*>{c, b, d, a}));
    Sprite* bg = AddSprite(s.w, 0, 0, 0, 1, 100, 0, SpriteBackground, 0);
    EXPECT_EQ(s.Order(), (std::vector<Sprite*>{c, bg, b, d, a}));
    EXPECT_EQ(V(bg->key), 2);
    EXPECT_EQ(GetSpriteLayer(bg), 1);

    EXPECT_EQ(FirstSpriteOfLayer(s.w, 1, 0), b);
    EXPECT_EQ(LastSpriteOfLayer(s.w, 1, 0), a);
    EXPECT_EQ(FirstSpriteOfLayer(s.w, 1, 1), bg);
    EXPECT_EQ(FirstSpriteOfLayer(s.w, -1, 0), c);
    EXPECT_EQ(LastSpriteOfLayer(s.w, -1, 0), a);
    EXPECT_EQ(FirstSpriteOfLayer(s.w, 7, 0), nullptr);
    EXPECT_EQ(IsSpriteBehind(b, d), 1);  // equal place: the older is behind
    EXPECT_EQ(IsSpriteInFront(b, d), 0);
    EXPECT_EQ(IsSpriteBehind(c, a), 1);
    EXPECT_EQ(IsSpriteInFront(a, bg), 1);

    EXPECT_EQ(SkipSprites(c, 1, 1), b);        // over the background sprite of layer 1
    EXPECT_EQ(SkipSprites(bg, 0, 1), nullptr);  // every normal sprite up to the end
    EXPECT_EQ(SkipSprites(c, 2, 1), bg);       // the next key ends a walk within the key
    EXPECT_EQ(SkipSprites(a, 0, 0), bg);       // backward over b and d
}

TEST(SpriteOrder, SwapsAndMovesKeepTheListSorted) {
    SpriteScene s;
    Sprite* a = AddSprite(s.w, 0, 0, 0, 1, 1, 0, 0, 0);
    Sprite* b = AddSprite(s.w, 0, 0, 0, 1, 2, 0, 0, 0);
    Sprite* c = AddSprite(s.w, 0, 0, 0, 1, 3, 0, 0, 0);
    Sprite* top = AddSprite(s.w, 0, 0, 0, 2, 0, 0, 0, 0);
    SpriteToFront(s.w, a);
    EXPECT_EQ(s.Order(), (std::vector<Sprite*>{b, c, a, top}));
    EXPECT_EQ(V(a->subOrder), 3);
    SpriteToBack(s.w, a);
    EXPECT_EQ(s.Order(), (std::vector<Sprite*>{a, b, c, top}));
    MoveSpriteBehind(s.w, c, a);
    EXPECT_EQ(s.Order(), (std::vector<Sprite*>{c, a, b, top}));
    MoveSpriteInFront(s.w, c, a);
    EXPECT_EQ(s.Order(), (std::vector<Sprite*>{a, c, b, top}));
    MoveSpriteBehind(s.w, a, top);  // top is neither behind nor of the same key
    EXPECT_EQ(s.Order(), (std::vector<Sprite*>{a, c, b, top}));
    SwapSprites(s.w, a, top);  // far apart, ends of the list
    EXPECT_EQ(s.Order(), (std::vector<Sprite*>{top, c, b, a}));
    EXPECT_EQ(detail::Pool(s.w)->last, a);
    SwapSprites(s.w, top, a);

    SetSpriteLayer(s.w, a, 3);
    EXPECT_EQ(s.Order(), (std::vector<Sprite*>{c, b, top, a}));
    EXPECT_EQ(V(a->subOrder), 1);
    SetSpriteLayer(s.w, a, 1);
    EXPECT_EQ(s.Order(), (std::vector<Sprite*>{c, b, a, top}));
    EXPECT_EQ(V(a->subOrder), V(b->subOrder) + 1);
    EXPECT_EQ(GetSpriteLayer(a), 1);
}

// --- overlap lists ---

namespace {
std::vector<Sprite*> Listed(const Sprite* s) {
    std::vector<Sprite*> out;
    for (i32 i = 0; i < s->overlaps.count; ++i) out.push_back(static_cast<Sprite*>(s->overlaps.At(i)));
    std::sort(out.begin(), out.end());
    return out;
}
// Every pair listed once and both ways.
void ExpectSymmetric(const SpriteScene& s) {
    for (Sprite* a : s.Order()) {
        const std::vector<Sprite*> mine = Listed(a);
        EXPECT_EQ(std::adjacent_find(mine.begin(), mine.end()), mine.end());
        for (Sprite* b : mine) {
            const std::vector<Sprite*> theirs = Listed(b);
            EXPECT_TRUE(std::binary_search(theirs.begin(), theirs.end(), a));
        }
    }
}
}  // namespace

TEST(SpriteOverlaps, ListsHoldExactlyTheSpritesOverTheChangedArea) {
    SpriteScene s;
    const u32 image = s.Image(6, 6, kRed);
    test::Rng rng{11};
    std::vector<Sprite*> all;
    for (int step = 0; step < 400; ++step) {
        Sprite* changed = nullptr;
        const int op = all.empty() ? 0 : rng.Below(5);
        if (op == 0 && all.size() < 40) {
            changed = AddSprite(s.w, rng.Below(60), rng.Below(40), image, rng.Below(3), 0, 0, 0, 0);
            all.push_back(changed);
        } else if (op == 1) {
            const std::size_t k = static_cast<std::size_t>(rng.Below(static_cast<i32>(all.size())));
            DeleteSprite(s.w, all[k]);
            all.erase(all.begin() + static_cast<std::ptrdiff_t>(k));
        } else if (op == 2) {
            s.Frame();
        } else {
            changed = all[static_cast<std::size_t>(rng.Below(static_cast<i32>(all.size())))];
            SetSpritePosition(s.w, changed, rng.Below(60), rng.Below(40), image);
        }
        ExpectSymmetric(s);
        if (changed == nullptr) continue;
        const detail::SpriteRect area = detail::SpriteArea(changed);
        std::vector<Sprite*> expect;
        for (Sprite* t : s.Order())
            if (t != changed && (detail::RectsOverlap(detail::ShownRect(t), area) ||
                                 detail::RectsOverlap(detail::AskedRect(t), area)))
                expect.push_back(t);
        std::sort(expect.begin(), expect.end());
        ASSERT_EQ(Listed(changed), expect) << step;
    }
}

TEST(SpriteOverlaps, ShortMemoryLeavesListsIncompleteButSymmetric) {
    SpriteScene s;
    const u32 image = s.Image(6, 6, kRed);
    std::vector<Sprite*> all;
    {
        test::FailAllocations fail([](std::size_t attempt, std::size_t) { return attempt % 3 != 0; });
        for (int k = 0; k < 12; ++k) all.push_back(AddSprite(s.w, k, k, image, 0, 0, 0, SpriteRedrawOnChange, 0));
        for (Sprite* sp : all) SetSpritePosition(s.w, sp, V(sp->x) + 1, V(sp->y), image);
        ExpectSymmetric(s);
        s.Frame();
    }
    for (std::size_t k = 0; k < all.size(); k += 2) DeleteSprite(s.w, all[k]);
    ExpectSymmetric(s);
}

// --- geometry and setters ---

TEST(SpriteGeometry, RectanglesFollowHotSpotScaleAndAngle) {
    SpriteScene s;
    const u32 tall = s.Image(10, 20, kRed);
    const u32 hot = s.Image(10, 20, kRed, 2, 3);
    struct Case {
        u32 image;
        i32 angle;
        float sx, sy;
        u32 flags;
        i32 rect[4];
    };
    const Case cases[] = {
        {tall, 0, 1.0f, 1.0f, 0, {100, 100, 110, 120}},
        {hot, 0, 1.0f, 1.0f, 0, {98, 97, 108, 117}},
        {hot, 0, 1.0f, 1.0f, SpriteNoHotSpot, {100, 100, 110, 120}},
        {hot, 0, 2.0f, 0.5f, 0, {96, 99, 116, 109}},
        {tall, 90, 1.0f, 1.0f, 0, {100, 91, 120, 101}},
        {tall, 180, 1.0f, 1.0f, 0, {91, 81, 101, 101}},
        {tall, 270, 1.0f, 1.0f, 0, {81, 100, 101, 110}},
        {0, 30, 1.0f, 1.0f, 0, {100, 100, 101, 101}},  // no image: one pixel
    };
    for (const Case& c : cases) {
        Sprite* sp = AddSprite(s.w, 100, 100, c.image, 0, 0, 0, c.flags, 0);
        SetSpriteTransform(s.w, sp, 100, 100, c.image, c.sx, c.sy, 0, c.angle, 0);
        i32 r[4] = {};
        EXPECT_EQ(GetSpriteRect(sp, r), r);
        EXPECT_EQ(std::vector<i32>(r, r + 4), std::vector<i32>(c.rect, c.rect + 4)) << c.angle << " " << c.sx;
        DeleteSprite(s.w, sp);
    }
}

TEST(SpriteGeometry, SettersNormaliseAndMarkChanges) {
    SpriteScene s;
    const u32 image = s.Image(4, 4, kRed);
    Sprite* sp = AddSprite(s.w, 0, 0, image, 0, 0, 0, 0, 0);
    for (auto [in, out] : {std::pair{-90, 270}, {720, 0}, {359, 359}, {-360, 0}, {450, 90}}) {
        SetSpriteAngle(s.w, sp, in, 1);
        int smooth = 0;
        EXPECT_EQ(GetSpriteAngle(sp, &smooth), out) << in;
        EXPECT_EQ(smooth, 1);
    }
    SetSpriteScale(s.w, sp, -2.0f, 3.0f, 1);
    float sx = 9, sy = 9;
    int smooth = 0;
    GetSpriteScale(sp, &sx, &sy, &smooth);
    EXPECT_EQ(sx, 0.0f);
    EXPECT_EQ(sy, 3.0f);
    EXPECT_EQ(smooth, 1);
    GetSpriteScale(nullptr, &sx, &sy, nullptr);
    EXPECT_EQ(sx, 1.0f);
    EXPECT_EQ(sy, 1.0f);

    // Unchanged values change nothing; a new position marks the sprite changed.
    SetSpriteTransform(s.w, sp, 0, 0, image, 1.0f, 1.0f, 0, 0, 0);
    s.Frame();
    EXPECT_FALSE(V(sp->flags) & SpriteChanged);
    EXPECT_EQ(SetSpritePosition(s.w, sp, 0, 0, image), sp);
    EXPECT_FALSE(V(sp->flags) & SpriteChanged);
    SetSpritePosition(s.w, sp, 3, 0, image);
    EXPECT_TRUE(V(sp->flags) & SpriteChanged);
    EXPECT_EQ(V(sp->shownLeft), 0);  // until the frame makes it current
    s.Frame();
    EXPECT_EQ(V(sp->shownLeft), 3);

    // AddSprite keeps the caller's bits but not the library's state bits.
    Sprite* t = AddSprite(s.w, 0, 0, image, 0, 0, 0, 0xFFFFFFFFu & ~SpriteMark, 0);
    EXPECT_EQ(V(t->flags) & (0x7000u | 0x22u), 0u);
    EXPECT_TRUE(V(t->flags) & SpriteChanged);
    EXPECT_EQ(SetSpriteCollides(t, 0), 1u);
    EXPECT_EQ(GetSpriteFlags(t) & SpriteCollides, 0u);
    const u32 before = GetSpriteFlags(t);
    EXPECT_EQ(SetSpriteFlags(t, 0x40), before);
    EXPECT_EQ(GetSpriteFlags(t), 0x40u);
}

// --- frames ---

TEST(SpriteFrame, DrawSavesAndEraseRestoresTheBackground) {
    for (u16 displayFlags : {u16{0}, WORLD_OWN_SAVES}) {
        SpriteScene s(400, 64, 48, displayFlags);
        const u32 image = s.Image(4, 4, kRed, 0, 0, {{1, 1}});
        Sprite* sp = AddSprite(s.w, 10, 10, image, 0, 0, 0, 0, 0);
        s.Frame();
        EXPECT_EQ(s.At(10, 10), kRed);
        EXPECT_EQ(s.At(11, 11), kBlue);  // transparent
        EXPECT_EQ(s.At(14, 10), kBlue);
        EXPECT_TRUE(Covers(s.Dirty(), 10, 10, 14, 14));
        EXPECT_EQ(V(sp->savedLeft), 10);
        EXPECT_EQ(V(sp->savedRight), 14);
        EXPECT_EQ(GetWorldSurface(s.w, 1) != nullptr, displayFlags == 0);
        EXPECT_EQ(V(sp->saveSurface) != nullptr, displayFlags != 0);

        // The background drawn meanwhile under the sprite is what erasing puts back.
        SetSpritePosition(s.w, sp, 30, 20, image);
        s.Frame();
        EXPECT_EQ(s.At(10, 10), kBlue);
        EXPECT_EQ(s.At(30, 20), kRed);
        EXPECT_TRUE(Covers(s.Dirty(), 10, 10, 14, 14));
        EXPECT_TRUE(Covers(s.Dirty(), 30, 20, 34, 24));

        ShowSprite(s.w, sp, 0);
        EXPECT_TRUE(V(sp->flags) & SpriteHidePending);
        EXPECT_FALSE(V(sp->flags) & SpriteHidden);
        s.Frame();
        EXPECT_TRUE(V(sp->flags) & SpriteHidden);
        EXPECT_EQ(V(sp->savedLeft), -1);
        EXPECT_EQ(s.At(30, 20), kBlue);
        ShowSprite(s.w, sp, 1);
        SetSpritePosition(s.w, sp, 40, 20, image);
        s.Frame();
        EXPECT_EQ(s.At(40, 20), kRed);

        DeleteSpriteLater(s.w, sp);
        EXPECT_FALSE(V(sp->flags) & SpriteCollides);
        s.Frame();
        EXPECT_EQ(s.At(40, 20), kBlue);
        EXPECT_TRUE(s.Order().empty());
    }
}

// Sprites are drawn, saved, restored and marked dirty in the display surface's own pixels, whatever
// origin a caller set on it.
TEST(SpriteFrame, TheDisplayOriginDoesNotMoveSprites) {
    for (u16 displayFlags : {u16{0}, WORLD_OWN_SAVES}) {
        SpriteScene s(400, 64, 48, displayFlags);
        s.display->SetOrigin(7, 5);
        auto at = [&](i32 x, i32 y) {
            u32 c = 0;
            s.display->GetImpl()->GetPixel(x, y, &c);
            return c;
        };
        const u32 image = s.Image(4, 4, kRed);
        Sprite* sp = AddSprite(s.w, 10, 10, image, 0, 0, 0, 0, 0);
        s.Frame();
        EXPECT_EQ(at(10, 10), kRed) << displayFlags;
        EXPECT_EQ(at(13, 13), kRed) << displayFlags;
        EXPECT_EQ(at(3, 5), kBlue) << displayFlags;
        EXPECT_TRUE(Covers(s.Dirty(), 10, 10, 14, 14));
        SetSpritePosition(s.w, sp, 30, 20, image);
        s.Frame();
        EXPECT_EQ(at(10, 10), kBlue) << displayFlags;
        EXPECT_EQ(at(30, 20), kRed) << displayFlags;
        EXPECT_TRUE(Covers(s.Dirty(), 10, 10, 14, 14));
    }
}

TEST(SpriteFrame, HidingASpriteNeverDrawnIsImmediate) {
    SpriteScene s;
    Sprite* sp = AddSprite(s.w, 1, 1, s.Image(2, 2, kRed), 0, 0, 0, 0, 0);
    ShowSprite(s.w, sp, 0);
    EXPECT_TRUE(V(sp->flags) & SpriteHidden);
    EXPECT_FALSE(V(sp->flags) & SpriteHidePending);
    s.Frame();
    EXPECT_EQ(s.At(1, 1), kBlue);
}

TEST(SpriteFrame, ASpriteWithoutItsImageIsNotDrawn) {
    SpriteScene s;
    const u32 image = s.Image(4, 4, kRed);
    Sprite* none = AddSprite(s.w, 2, 2, 77, 0, 0, 0, 0, 0);
    EXPECT_EQ(V(none->right) - V(none->left), 1);
    Sprite* gone = AddSprite(s.w, 10, 10, image, 0, 0, 0, 0, 0);
    SetSpriteAngle(s.w, gone, 90, 0);
    DeleteImage(s.ctx.c, image);
    s.Frame();
    EXPECT_EQ(s.At(2, 2), kBlue);
    EXPECT_EQ(s.At(10, 10), kBlue);
    EXPECT_EQ(V(gone->transformed), nullptr);
    EXPECT_EQ(GetSpriteMask(s.w, gone, 0, 0), nullptr);
    EXPECT_EQ(SpriteCollision(s.w, gone, 0, 2, 2, 90, 1.0f, 1.0f, 0, 0), nullptr);
}

TEST(SpriteFrame, RestingSpritesAreRedrawnWhenASpriteOverThemChanges) {
    SpriteScene s;
    const u32 back = s.Image(10, 10, kRed);
    const u32 front = s.Image(4, 4, kGreen);
    Sprite* a = AddSprite(s.w, 10, 10, back, 0, 0, 0, SpriteRedrawOnChange, 0);
    Sprite* b = AddSprite(s.w, 12, 12, front, 1, 0, 0, SpriteRedrawOnChange, 0);
    s.Frame();
    EXPECT_EQ(s.At(13, 13), kGreen);
    // A frame with no change touches nothing.
    s.Frame();
    EXPECT_TRUE(s.Dirty().empty());
    EXPECT_FALSE(V(a->flags) & (SpriteChanged | SpriteNeedsRedraw));
    // Moving the front sprite off the back one: the back one shows again where it was covered.
    SetSpritePosition(s.w, b, 40, 30, front);
    EXPECT_TRUE(V(a->flags) & SpriteNeedsRedraw);
    s.Frame();
    EXPECT_EQ(s.At(13, 13), kRed);
    EXPECT_EQ(s.At(41, 31), kGreen);
    EXPECT_EQ(s.At(9, 9), kBlue);
}

TEST(SpriteFrame, EraseByColourAndFrozenSprites) {
    SpriteScene s;
    const u32 image = s.Image(4, 4, kRed);
    Sprite* sp = AddSprite(s.w, 5, 5, image, 0, 0, kGreen, SpriteEraseByColour, 0);
    EXPECT_EQ(V(sp->eraseColour), kGreen);  // a direct-colour context keeps the colour
    s.Frame();
    SetSpritePosition(s.w, sp, 20, 5, image);
    s.Frame();
    EXPECT_EQ(s.At(5, 5), kGreen);
    EXPECT_EQ(s.At(20, 5), kRed);

    Sprite* frozen = AddSprite(s.w, 40, 5, image, 0, 0, 0, SpriteFrozen, 0);
    s.Frame();
    EXPECT_EQ(s.At(40, 5), kBlue);
    InvalidateSprites(s.w, frozen, 4);
    s.Frame();
    EXPECT_EQ(s.At(40, 5), kRed);
}

TEST(SpriteFrame, OwnerRoutinesDrawSaveAndRestore) {
    SpriteScene s;
    gMessages.clear();
    gTarget = s.display;
    Sprite* sp = AddOwnerSprite(s.w, 3, 4, 5, 6, 0, 0, 0, SpriteOwnerSaves, 7, &RecordMessages);
    ASSERT_NE(sp, nullptr);
    EXPECT_TRUE(V(sp->flags) & SpriteOwnerDrawn);
    s.Frame();
    EXPECT_EQ(s.At(3, 4), kGreen);
    SetSpriteRect(s.w, sp, 10, 10, 12, 12);
    s.Frame();
    DeleteSprite(s.w, sp);
    EXPECT_EQ(gMessages, (std::vector<u32>{SPRITE_MSG_SAVE, SPRITE_MSG_DRAW, SPRITE_MSG_RESTORE, SPRITE_MSG_SAVE,
                                          SPRITE_MSG_DRAW, SPRITE_MSG_DELETE}));
}

TEST(SpriteFrame, RotatedAndScaledSpritesDrawTheirTransformedImage) {
    SpriteScene s(400, 64, 64);
    // Left column red, the rest green: a quarter turn puts the red column at the bottom.
    const u32 image = AddImage(s.ctx.c, 4, 6, 0, 0, 0, 0, 0, 8, nullptr, nullptr);
    {
        cSurface view;
        ImageToSurface(s.ctx.c, image, &view, 0);
        view.Fill(kGreen);
        view.FillRect(0, 0, 1, 6, kRed);
        ReleaseSurfaceImage(&view);
    }
    Sprite* sp = AddSprite(s.w, 20, 20, image, 0, 0, 0, 0, 0);
    SetSpriteAngle(s.w, sp, 90, 0);
    EXPECT_TRUE(V(sp->flags) & SpriteRebuildTransform);
    s.Frame();
    ASSERT_NE(V(sp->transformed), nullptr);
    EXPECT_EQ(V(sp->shownRight) - V(sp->shownLeft), 6);
    EXPECT_EQ(V(sp->shownBottom) - V(sp->shownTop), 4);
    EXPECT_EQ(s.At(V(sp->shownLeft), V(sp->shownBottom) - 1), kRed);
    EXPECT_EQ(s.At(V(sp->shownLeft), V(sp->shownTop)), kGreen);

    SetSpriteTransform(s.w, sp, 20, 20, image, 2.0f, 2.0f, 0, 0, 0);
    s.Frame();
    EXPECT_EQ(V(sp->shownRight) - V(sp->shownLeft), 8);
    EXPECT_EQ(s.At(21, 20), kRed);
    EXPECT_EQ(s.At(22, 20), kGreen);
    EXPECT_EQ(s.At(27, 31), kGreen);
    EXPECT_EQ(s.At(28, 20), kBlue);
    CollisionMask* mask = GetSpriteMask(s.w, sp, 0, 0);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(V(mask->width), 8);
    EXPECT_EQ(V(mask->height), 12);

    // Masks of transformed images are records like any other: their reserved words stay 0, whichever
    // kind was asked for, and a mask of another kind is made when one is asked.
    CollisionMask* top = GetSpriteMask(s.w, sp, 0, 1);
    ASSERT_NE(top, nullptr);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(V(top->reserved[i]), 0u) << i;
    EXPECT_EQ(TestImageMaskPoint(MaskBits(top), 4, 10, 8, 12), 0);  // below the six top rows
    mask = GetSpriteMask(s.w, sp, 0, 0);
    ASSERT_NE(mask, nullptr);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(V(mask->reserved[i]), 0u) << i;
    EXPECT_EQ(TestImageMaskPoint(MaskBits(mask), 4, 10, 8, 12), 1);
    EXPECT_EQ(GetSpriteMask(s.w, sp, 0, 0), mask);

    // A trial at another transform leaves the displayed one alone; asking for it later takes it.
    i32 rect[4];
    CollisionMask* trialMask = nullptr;
    EXPECT_EQ(GetTransformedGeometry(s.w, sp, 0, 20, 20, 90, 1.0f, 1.0f, rect, &trialMask), 2);
    CollisionMask* second = BuildTransformedMask(s.w, sp, 2, 0, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(V(second->width), 6);
    cSurfaceImpl* trial = sp->secondTransformed;
    EXPECT_EQ(GetTransformedGeometry(s.w, sp, 0, 25, 20, 0, 2.0f, 2.0f, rect, &trialMask), 1);
    EXPECT_EQ(rect[0], 25);
    SetSpriteAngle(s.w, sp, 90, 0);
    SetSpriteScale(s.w, sp, 1.0f, 1.0f, 0);
    s.Frame();
    EXPECT_EQ(V(sp->transformed), trial);
    EXPECT_EQ(V(sp->secondTransformed), nullptr);
}

// --- collisions ---

namespace {
// Two 4 × 4 sprites of layer 0 whose top-left pixels are transparent, side by side.
struct CollisionScene : SpriteScene {
    u32 image;
    Sprite* a;
    Sprite* b;
    CollisionScene() {
        image = Image(4, 4, kRed, 0, 0, {{0, 0}, {1, 0}, {0, 1}, {1, 1}});
        a = AddSprite(w, 10, 10, image, 0, 0, 0, SpriteCollides, 11);
        b = AddSprite(w, 20, 10, image, 0, 0, 0, SpriteCollides, 22);
        Frame();
    }
};
}  // namespace

TEST(SpriteCollision, BoxesAndMasksDecide) {
    CollisionScene s;
    // Box test: a's box at (18, 8) overlaps b's corner, which is transparent.
    s.w->preciseCollisions = 0;
    EXPECT_EQ(SpriteCollision(s.w, s.a, 0, 18, 8, 0, 1.0f, 1.0f, 0, 0), s.b);
    s.w->preciseCollisions = 1;
    EXPECT_EQ(SpriteCollision(s.w, s.a, 0, 18, 8, 0, 1.0f, 1.0f, 0, 0), nullptr);
    EXPECT_EQ(SpriteCollision(s.w, s.a, 0, 19, 9, 0, 1.0f, 1.0f, 0, 0), s.b);
    s.b->flags |= SpriteBoxCollisions;
    EXPECT_EQ(SpriteCollision(s.w, s.a, 0, 18, 8, 0, 1.0f, 1.0f, 0, 0), s.b);
    s.b->flags &= ~SpriteBoxCollisions;

    std::uintptr_t out[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(SpriteCollisions(s.w, s.a, out, 0, 20, 10, 0, 1.0f, 1.0f, 0), 1);
    EXPECT_EQ(out[0], reinterpret_cast<std::uintptr_t>(s.b));
    EXPECT_EQ(out[1], 22u);
    EXPECT_EQ(out[2], 0u);
    EXPECT_EQ(SpriteCollisions(s.w, s.a, nullptr, 0, 40, 40, 0, 1.0f, 1.0f, 0), 0);

    // Without SpriteCollides a sprite touches nothing of its own group.
    SetSpriteCollides(s.a, 0);
    EXPECT_EQ(SpriteCollision(s.w, s.a, 0, 20, 10, 0, 1.0f, 1.0f, 0, 0), nullptr);
    SetSpriteCollides(s.a, 1);
    // The background group of the layer is another group.
    EXPECT_EQ(SpriteCollision(s.w, s.a, 0, 20, 10, 0, 1.0f, 1.0f, 0, SPRITE_QUERY_BACKGROUND), nullptr);
    Sprite* ground = AddSprite(s.w, 10, 30, s.image, 0, 0, 0, SpriteCollides | SpriteBackground, 0);
    s.Frame();
    EXPECT_EQ(SpriteCollision(s.w, s.a, 0, 10, 30, 0, 1.0f, 1.0f, 0, SPRITE_QUERY_BACKGROUND), ground);
    EXPECT_EQ(SpriteCollision(s.w, s.a, 0, 10, 30, 0, 1.0f, 1.0f, 0, 0), nullptr);
    // Platforms of the background group: tested with their top edge, or skipped with flag 0x1.
    ground->flags |= SpritePlatform;
    EXPECT_EQ(SpriteCollision(s.w, s.a, 0, 10, 30, 0, 1.0f, 1.0f, 0, SPRITE_QUERY_BACKGROUND), ground);
    EXPECT_EQ(SpriteCollision(s.w, s.a, 0, 10, 30, 0, 1.0f, 1.0f, 0,
                              SPRITE_QUERY_BACKGROUND | SPRITE_QUERY_SKIP_PLATFORMS),
              nullptr);
    EXPECT_EQ(SpriteAtPoint(s.w, nullptr, 0, 12, 32, SPRITE_QUERY_BACKGROUND), ground);
    EXPECT_EQ(SpriteAtPoint(s.w, nullptr, 0, 12, 32, SPRITE_QUERY_BACKGROUND | SPRITE_QUERY_SKIP_PLATFORMS), nullptr);

    // Foot rows: only the bottom row of the trial takes part.
    EXPECT_EQ(SpriteCollision(s.w, s.a, 0, 18, 12, 0, 1.0f, 1.0f, 0, 0), s.b);
    EXPECT_EQ(SpriteCollision(s.w, s.a, 0, 18, 12, 0, 1.0f, 1.0f, 1, 0), nullptr);

    // A sprite being deleted is no candidate.
    DeleteSpriteLater(s.w, s.b);
    EXPECT_EQ(SpriteCollision(s.w, s.a, 0, 20, 10, 0, 1.0f, 1.0f, 0, 0), nullptr);
}

TEST(SpriteCollision, PointAndRectangleQueries) {
    CollisionScene s;
    s.w->preciseCollisions = 0;
    EXPECT_EQ(SpriteAtPoint(s.w, nullptr, -1, 10, 10, 0), s.a);  // transparent, but inside the box
    EXPECT_EQ(SpriteAtPoint(s.w, nullptr, 0, 21, 12, 0), s.b);
    EXPECT_EQ(SpriteAtPoint(s.w, s.a, 0, 10, 10, 0), nullptr);  // the walk starts after a
    EXPECT_EQ(SpriteAtPoint(s.w, nullptr, 1, 10, 10, 0), nullptr);
    // Boxes: a covers (10, 10) to (14, 14), right and bottom edges excluded, as for the point.
    const struct {
        i32 x, y, width, height;
        bool hit;
    } boxes[] = {
        {13, 13, 1, 1, true},  {14, 10, 2, 2, false}, {10, 14, 2, 2, false}, {14, 14, 3, 3, false},
        {8, 8, 2, 2, false},   {8, 8, 3, 3, true},    {13, 8, 1, 3, true},   {9, 9, 10, 10, true},
    };
    for (const auto& b : boxes)
        EXPECT_EQ(SpriteInRect(s.w, nullptr, 0, b.x, b.y, b.width, b.height, 0), b.hit ? s.a : nullptr)
            << b.x << "," << b.y << " " << b.width << "x" << b.height;
    s.w->preciseCollisions = 1;
    EXPECT_EQ(SpriteAtPoint(s.w, nullptr, -1, 10, 10, 0), nullptr);
    EXPECT_EQ(SpriteAtPoint(s.w, nullptr, -1, 12, 12, 0), s.a);
    EXPECT_EQ(SpriteInRect(s.w, nullptr, -1, 8, 8, 4, 4, 0), nullptr);  // only a's transparent corner
    EXPECT_EQ(SpriteInRect(s.w, nullptr, -1, 8, 8, 5, 5, 0), s.a);
    EXPECT_EQ(SpriteInRect(s.w, nullptr, -1, 15, 11, 8, 2, 0), s.b);

    SetSpriteCollides(s.a, 0);
    EXPECT_EQ(SpriteAtPoint(s.w, nullptr, -1, 12, 12, 0), nullptr);
    EXPECT_EQ(SpriteAtPoint(s.w, nullptr, -1, 12, 12, SPRITE_QUERY_ANY), s.a);
}

TEST(SpriteCollision, BackgroundMaskTests) {
    CollisionScene s;
    ASSERT_EQ(CreateBackgroundMask(s.w, 0, 0, MASK_PLANES_SHARED), 1);
    FillMaskRect(s.w, 0, 16, 63, 16, 3);  // one solid row (both bits: the plane is shared)
    struct Case {
        i16 precise;
        i32 y, foot, expect;
    };
    const Case cases[] = {
        {1, 13, 1, 1}, {1, 12, 0, 0}, {1, 14, 1, 0}, {1, 14, 0, 1}, {1, 16, 0, 1}, {1, 17, 0, 0},
        {0, 13, 1, 1}, {0, 14, 1, 0}, {0, 14, 0, 1},
    };
    for (const Case& c : cases) {
        s.w->preciseCollisions = c.precise;
        EXPECT_EQ(SpriteTestBackground(s.w, s.a, 0, 10, c.y, 0, 1.0f, 1.0f, c.foot, ObstaclePlane), c.expect)
            << c.precise << " " << c.y << " " << c.foot;
    }
    // Precise tests see the transparent top-left corner of the image.
    FillBackgroundMask(s.w, 0);
    FillMaskRect(s.w, 10, 10, 11, 11, 3);
    s.w->preciseCollisions = 1;
    EXPECT_EQ(SpriteTestBackground(s.w, s.a, 0, 10, 10, 0, 1.0f, 1.0f, 0, ObstaclePlane), 0);
    s.w->preciseCollisions = 0;
    EXPECT_EQ(SpriteTestBackground(s.w, s.a, 0, 10, 10, 0, 1.0f, 1.0f, 0, ObstaclePlane), 1);
}

TEST(SpriteCollision, NullArgumentsDoNothing) {
    CollisionScene s;
    EXPECT_EQ(SpriteCollision(nullptr, s.a, 0, 0, 0, 0, 1.0f, 1.0f, 0, 0), nullptr);
    EXPECT_EQ(SpriteCollision(s.w, nullptr, 0, 0, 0, 0, 1.0f, 1.0f, 0, 0), nullptr);
    EXPECT_EQ(SpriteTestBackground(s.w, s.a, 0, 0, 0, 0, 1.0f, 1.0f, 0, 0), 0);  // no mask
    EXPECT_EQ(GetSpriteMask(s.w, nullptr, 0, 0), nullptr);
    EXPECT_EQ(AddSprite(nullptr, 0, 0, 0, 0, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(SetSpritePosition(s.w, nullptr, 0, 0, 0), nullptr);
    EraseSprites(nullptr);
    PrepareSprites(nullptr);
    DrawSprites(nullptr);
    DeleteSprite(s.w, nullptr);
}

TEST(SpriteFrame, EraseColourIsAPaletteIndexInAn8BitContext) {
    test::Context ctx8;  // 8 bits
    SpriteWorld w{};
    w.context = ctx8.c;
    SetWorldOption(&w, 1, 0, 4);
    const u32 inPalette = GetContextPaletteColor(ctx8.c, 3, 200);
    Sprite* a = AddSprite(&w, 0, 0, 0, 0, 0, inPalette, SpriteEraseByColour, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_LT(V(a->eraseColour), 256u);
    EXPECT_EQ(GetContextPaletteColor(ctx8.c, 3, static_cast<i32>(V(a->eraseColour))), inPalette);
    u32 outside = 0x123457;
    while (GetContextPaletteColor(ctx8.c, 3, GetContextNearestIndex(ctx8.c, 3, outside)) == outside) ++outside;
    EXPECT_EQ(V(AddSprite(&w, 0, 0, 0, 0, 0, outside, SpriteEraseByColour, 0)->eraseColour), outside);
    EXPECT_EQ(V(AddSprite(&w, 0, 0, 0, 0, 0, outside, 0, 0)->eraseColour), 0u);  // only for erasing by colour
    DeleteAllSprites(&w);
    std::free(w.spritePool);
}

// --- entry points ---

namespace {
template <class Fn>
Fn Entry(int number) {
    void* address = detail::EntryPointAddress(number);
    EXPECT_NE(address, nullptr) << "entry point " << number;
    return reinterpret_cast<Fn>(address);
}
}  // namespace

TEST(SpriteEntryPoints, ArgumentsArriveInTheirPlaces) {
    SpriteScene s;
    const u32 image = s.Image(4, 4, kRed, 1, 1);
    auto add = Entry<Sprite* (*)(SpriteWorld*, i32, i32, u32, i32, i32, u32, u32, std::uintptr_t)>(74);
    auto position = Entry<Sprite* (*)(SpriteWorld*, Sprite*, i32, i32, u32)>(75);
    auto transform =
        Entry<Sprite* (*)(SpriteWorld*, Sprite*, i32, i32, u32, float, float, int, i32, int)>(187);
    auto getScale = Entry<void (*)(void*, Sprite*, float*, float*, int*)>(86);
    auto getAngle = Entry<i32 (*)(void*, Sprite*, int*)>(88);
    auto getRect = Entry<i32* (*)(void*, Sprite*, i32*)>(93);
    auto getLayer = Entry<i32 (*)(void*, Sprite*)>(90);
    auto setFlags = Entry<u32 (*)(void*, Sprite*, u32)>(85);
    auto getFlags = Entry<u32 (*)(void*, Sprite*)>(84);
    auto collides = Entry<u32 (*)(void*, Sprite*, u32)>(69);
    auto user = Entry<std::uintptr_t (*)(void*, Sprite*)>(77);
    auto pass = [](int n) { return Entry<void (*)(SpriteWorld*)>(n); };
    auto atPoint = Entry<Sprite* (*)(SpriteWorld*, Sprite*, i32, i32, i32, u32)>(70);
    auto collisions =
        Entry<i32 (*)(SpriteWorld*, Sprite*, std::uintptr_t*, u32, i32, i32, i32, float, float, u32)>(72);
    auto behind = Entry<int (*)(void*, Sprite*, Sprite*)>(99);
    auto first = Entry<Sprite* (*)(SpriteWorld*, i32, int)>(819);

    Sprite* a = add(s.w, 10, 10, image, 2, 0, 0, SpriteCollides, 1234);
    Sprite* b = add(s.w, 30, 10, image, 2, 1, 0, SpriteCollides, 5678);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(transform(s.w, a, 11, 12, image, 2.0f, 3.0f, 1, 90, 0), a);
    float sx = 0, sy = 0;
    int smooth = 0;
    getScale(nullptr, a, &sx, &sy, &smooth);
    EXPECT_EQ(sx, 2.0f);
    EXPECT_EQ(sy, 3.0f);
    EXPECT_EQ(smooth, 1);
    EXPECT_EQ(getAngle(nullptr, a, &smooth), 90);
    EXPECT_EQ(smooth, 0);
    EXPECT_EQ(transform(s.w, a, 10, 10, image, 1.0f, 1.0f, 0, 0, 0), a);
    i32 rect[4] = {};
    EXPECT_EQ(getRect(nullptr, a, rect), rect);
    EXPECT_EQ(rect[0], 9);
    EXPECT_EQ(rect[3], 13);
    EXPECT_EQ(getLayer(nullptr, a), 2);
    EXPECT_EQ(user(nullptr, b), 5678u);
    EXPECT_EQ(collides(nullptr, b, 1), 1u);
    const u32 flags = getFlags(nullptr, b);
    EXPECT_EQ(setFlags(nullptr, b, flags | 0x4), flags);
    EXPECT_EQ(behind(nullptr, a, b), 1);
    EXPECT_EQ(first(s.w, 2, 0), a);
    pass(59)(s.w);
    pass(61)(s.w);
    pass(60)(s.w);
    EXPECT_EQ(s.At(10, 10), kRed);
    EXPECT_EQ(atPoint(s.w, nullptr, -1, 31, 11, 0), b);
    std::uintptr_t out[4] = {};
    EXPECT_EQ(collisions(s.w, a, out, 0, 30, 10, 0, 1.0f, 1.0f, 0), 1);
    EXPECT_EQ(out[1], 5678u);
    EXPECT_EQ(position(s.w, b, 40, 10, image), b);
    pass(67)(s.w);
    EXPECT_TRUE(s.Order().empty());
}
