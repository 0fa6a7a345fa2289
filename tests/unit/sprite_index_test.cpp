// The overlap lists kept through the spatial index against the plain walk of the whole list:
// seeded random scenes (the case number is the seed) run once on each, and after every step the
// lists of every sprite, in their order, must be the same. KORVEL_SPRITE_INDEX_CASE=n replays one
// case and prints its steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "korvel/bank.h"
#include "korvel/image.h"
#include "korvel/sprite.h"
#include "korvel/surface.h"
#include "korvel/world.h"
#include "support/test_support.h"
#include "world/display_world_internal.h"
#include "world/sprites_internal.h"

using namespace korvel;

namespace {

template <class T>
T V(T value) {
    return value;  // packed fields by value
}

struct Rng {
    u32 state;
    u32 Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    i32 In(i32 lo, i32 hi) { return lo + static_cast<i32>(Next() % static_cast<u32>(hi - lo + 1)); }
};

std::uintptr_t KORVEL_STDCALL Quiet(Sprite*, u32, std::uintptr_t) { return 0; }

// A world without a window over a small 32-bit display, as the sprite tests make it.
struct Scene {
    test::Context ctx{8};
    SpriteWorld* w = nullptr;
    cSurface* display = nullptr;
    explicit Scene(i32 slots = 120) {
        w = static_cast<SpriteWorld*>(std::calloc(1, sizeof(SpriteWorld)));
        w->context = ctx.c;
        w->dirtyList = std::calloc(1, sizeof(DirtyList));
        w->playWidth = 160;
        w->playHeight = 120;
        w->ObstacleOffset = w->PlatformOffset = -1;
        ctx.c->worlds.AddTail(w);
        display = cSurface::NewSurface();
        test::MakeSurface(*display, 32, 0, 160, 120);
        w->displaySurface = display;
        w->displayImpl = display->GetImpl();
        SetWorldOption(w, 1, 0, slots);
    }
    ~Scene() { detail::FreeWorld(w); }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
};

// The lists of every sprite as slot numbers, in list order, a sprite with its SpriteMark flag set
// marked "*"; a missing partner shows as −1.
std::string Lists(SpriteWorld* w) {
    const u8* base = static_cast<const u8*>(w->spritePool) + sizeof(detail::SpritePool);
    auto slot = [&](const void* s) {
        return std::to_string((static_cast<const u8*>(s) - base) / static_cast<long>(detail::kSpriteBytes));
    };
    std::string out;
    for (Sprite* s = detail::FirstSprite(w); s != nullptr; s = s->next) {
        out += slot(s) + ((s->flags & SpriteMark) ? "*:" : ":");
        for (i32 i = 0; i < s->overlaps.count; ++i) out += " " + slot(s->overlaps.At(i));
        out += ";";
    }
    return out;
}

// Each step's lists, for the case's scene run on the index (or on the walk). crowd: that many
// sprites are added first (enough for the index's tables to grow while sprites are filed), over a
// wider area, and the lists of every 50th step are kept. stray: some steps set the SpriteMark
// flag on a sprite, as a caller may.
std::vector<std::string> RunScene(int n, bool indexed, bool verbose, int crowd = 0, bool stray = false) {
    detail::UseOverlapIndex(indexed);
    Rng rng{static_cast<u32>(n) * 2654435761u + 1};
    Scene scene(crowd + 120);
    SpriteWorld* w = scene.w;
    std::vector<u32> images;
    for (int k = 0; k < 4; ++k)
        images.push_back(AddImage(scene.ctx.c, static_cast<u32>(rng.In(1, 90)), static_cast<u32>(rng.In(1, 90)),
                                  rng.In(-8, 8), rng.In(-8, 8), 0, 0, 0, 8, nullptr, nullptr));
    // Coordinates mostly on and near the screen, some far out (sprites over many cells, or none).
    const i32 spread = crowd > 0 ? 2000 : (n % 4 == 3) ? 5000 : 300;
    auto coord = [&] { return rng.Next() % 16 == 0 ? rng.In(-100000, 100000) : rng.In(-40, spread); };
    std::vector<Sprite*> live;
    std::vector<std::string> steps;
    const int count = 10 + static_cast<int>(rng.Next() % 50);
    for (int step = 0; step < crowd + count * 6; ++step) {
        const u32 op = step < crowd ? 0 : rng.Next() % 16;
        Sprite* s = live.empty() ? nullptr : live[rng.Next() % live.size()];
        std::string what;
        if (op < 3 || s == nullptr) {
            Sprite* made = nullptr;
            if (rng.Next() % 5 == 0) {
                // Owner-drawn: any rectangle, empty and inverted ones too.
                const i32 l = coord(), t = coord();
                made = AddOwnerSprite(w, l, t, l + rng.In(-20, 120), t + rng.In(-20, 120), rng.In(0, 3), rng.In(0, 2),
                                      0, 0, 0, Quiet);
            } else {
                made = AddSprite(w, coord(), coord(), images[rng.Next() % images.size()], rng.In(0, 3), rng.In(0, 2), 0,
                                 rng.Next() % 3 == 0 ? SpriteRedrawOnChange : 0, 0);
            }
            if (made != nullptr) live.push_back(made);
            what = "add";
        } else if (op < 8) {
            SetSpritePosition(w, s, V(s->x) + rng.In(-6, 6), V(s->y) + rng.In(-6, 6), V(s->image));
            what = "nudge";
        } else if (op == 8) {
            SetSpritePosition(w, s, coord(), coord(), (s->flags & SpriteOwnerDrawn) ? V(s->image) : images[rng.Next() % 4]);
            what = "jump";
        } else if (op == 9) {
            if (s->flags & SpriteOwnerDrawn) {
                const i32 l = coord(), t = coord();
                SetSpriteRect(w, s, l, t, l + rng.In(-20, 200), t + rng.In(-20, 200));
            } else {
                SetSpriteScale(w, s, static_cast<float>(rng.In(0, 40)) / 10.0f, static_cast<float>(rng.In(0, 40)) / 10.0f, 0);
            }
            what = "resize";
        } else if (op == 10) {
            DeleteSprite(w, s);
            live.erase(std::find(live.begin(), live.end(), s));
            what = "delete";
        } else if (op == 11) {
            DeleteSpriteLater(w, s);
            live.erase(std::find(live.begin(), live.end(), s));
            what = "delete later";
        } else if (op == 12) {
            switch (rng.Next() % 4) {
                case 0: SetSpriteLayer(w, s, rng.In(0, 3)); break;
                case 1: SpriteToFront(w, s); break;
                case 2: SpriteToBack(w, s); break;
                default: SwapSprites(w, s, live[rng.Next() % live.size()]); break;
            }
            what = "reorder";
        } else if (op == 13) {
            SetSpriteAngle(w, s, rng.In(0, 359), 0);
            what = "turn";
        } else if (op == 14 && stray) {
            SetSpriteFlags(s, GetSpriteFlags(s) | SpriteMark);
            what = "stray mark";
        } else {
            ClearDirtyRects(w);
            EraseSprites(w);
            PrepareSprites(w);
            DrawSprites(w);
            what = "frame";
        }
        if (crowd > 0 && step % 50 != 0 && step + 1 != crowd + count * 6) continue;  // a few lists of a crowd
        steps.push_back(Lists(w));
        if (verbose) std::printf("step %d %s: %s\n", step, what.c_str(), steps.back().c_str());
    }
    detail::UseOverlapIndex(true);
    return steps;
}

}  // namespace

TEST(SpriteOverlapIndex, RandomScenesKeepTheListsOfThePlainWalk) {
    const char* v = std::getenv("KORVEL_SPRITE_INDEX_CASE");
    const int replay = v != nullptr ? std::atoi(v) : -1;
    const int first = replay >= 0 ? replay : 0, last = replay >= 0 ? replay + 1 : 120;
    for (int n = first; n < last; ++n) {
        const std::vector<std::string> walked = RunScene(n, false, false);
        const std::vector<std::string> indexed = RunScene(n, true, replay >= 0);
        ASSERT_EQ(walked.size(), indexed.size());
        for (size_t k = 0; k < walked.size(); ++k)
            ASSERT_EQ(indexed[k], walked[k]) << "case " << n << " step " << k
                                             << "; replay with KORVEL_SPRITE_INDEX_CASE=" << n;
    }
}

// A SpriteMark flag a caller sets is met by the updates as the walk meets it: it ends cleared
// wherever the walk clears it, and the lists stay the walk's.
TEST(SpriteOverlapIndex, StrayMarksEndAsOnThePlainWalk) {
    for (int n = 0; n < 60; ++n) {
        const std::vector<std::string> walked = RunScene(n, false, false, 0, true);
        const std::vector<std::string> indexed = RunScene(n, true, false, 0, true);
        ASSERT_EQ(walked.size(), indexed.size());
        for (size_t k = 0; k < walked.size(); ++k)
            ASSERT_EQ(indexed[k], walked[k]) << "stray case " << n << " step " << k;
    }
}

// An index made for a pool that already holds sprites files them all from the list first.
// Hundreds of sprites: the tables of small and of larger sprites are made larger while sprites are
// filed and moved, and every list must stay that of the walk.
TEST(SpriteOverlapIndex, CrowdedScenesKeepTheListsOfThePlainWalk) {
    for (int n : {3, 6, 7}) {
        const std::vector<std::string> walked = RunScene(n, false, false, 1500);
        const std::vector<std::string> indexed = RunScene(n, true, false, 1500);
        ASSERT_EQ(walked.size(), indexed.size());
        for (size_t k = 0; k < walked.size(); ++k)
            ASSERT_EQ(indexed[k], walked[k]) << "crowded case " << n << " step " << k;
    }
}

TEST(SpriteOverlapIndex, AnIndexMadeLateFilesTheSpritesAlreadyThere) {
    Scene scene;
    const u32 image = AddImage(scene.ctx.c, 10, 10, 0, 0, 0, 0, 0, 8, nullptr, nullptr);
    detail::UseOverlapIndex(false);
    std::vector<Sprite*> all;
    for (int k = 0; k < 30; ++k) all.push_back(AddSprite(scene.w, k * 3, k * 2, image, 0, 0, 0, 0, 0));
    detail::UseOverlapIndex(true);
    for (Sprite* s : all) SetSpritePosition(scene.w, s, V(s->x) + 40, V(s->y), image);
    const std::string indexed = Lists(scene.w);
    detail::UseOverlapIndex(false);
    for (Sprite* s : all) SetSpritePosition(scene.w, s, V(s->x) - 40, V(s->y), image);
    for (Sprite* s : all) SetSpritePosition(scene.w, s, V(s->x) + 40, V(s->y), image);
    detail::UseOverlapIndex(true);
    EXPECT_EQ(indexed, Lists(scene.w));
}

// --- merged background copies ---

// Random sets of rectangles: the pieces cut from their union are disjoint and cover exactly the
// pixels the rectangles cover.
TEST(SpriteBackgroundCopies, UnionPiecesCoverExactlyTheRectangles) {
    for (int n = 0; n < 200; ++n) {
        Rng rng{static_cast<u32>(n) * 7919u + 3};
        const i32 w = rng.In(1, 140), h = rng.In(1, 60);
        std::vector<detail::SpriteRect> rects;
        const int count = rng.In(0, 40);
        for (int k = 0; k < count; ++k) {
            const i32 l = rng.In(0, w - 1), t = rng.In(0, h - 1);
            // Some empty and inverted ones, which cover nothing.
            rects.push_back({l, t, std::min(w, l + rng.In(-3, 70)), std::min(h, t + rng.In(-3, 30))});
        }
        std::vector<detail::SpriteRect> pieces;
        detail::CoverUnion(rects, pieces);
        std::vector<int> want(static_cast<size_t>(w * h), 0), got(static_cast<size_t>(w * h), 0);
        for (const auto& r : rects)
            for (i32 y = r.top; y < r.bottom; ++y)
                for (i32 x = r.left; x < r.right; ++x) want[static_cast<size_t>(y * w + x)] = 1;
        for (const auto& r : pieces) {
            ASSERT_TRUE(r.left < r.right && r.top < r.bottom) << "case " << n;
            for (i32 y = r.top; y < r.bottom; ++y)
                for (i32 x = r.left; x < r.right; ++x) ++got[static_cast<size_t>(y * w + x)];
        }
        ASSERT_EQ(got, want) << "case " << n;
    }
}

namespace {

// The screens of the frames of a random scene, with merged copies on or off.
std::vector<u32> RunFrames(int n, bool merged) {
    detail::UseMergedBackgroundCopies(merged);
    Rng rng{static_cast<u32>(n) * 40503u + 11};
    Scene scene(200);
    SpriteWorld* w = scene.w;
    if (n % 3 == 1) scene.display->SetClipRect(rng.In(0, 30), rng.In(0, 30), rng.In(40, 160), rng.In(40, 120));
    std::vector<u32> images;
    for (int k = 0; k < 3; ++k) {
        const i32 iw = rng.In(4, 50), ih = rng.In(4, 50);
        const u32 h = AddImage(scene.ctx.c, static_cast<u32>(iw), static_cast<u32>(ih), 0, 0, 0, 0, 0, 8, nullptr, nullptr);
        cSurface view;
        if (ImageToSurface(scene.ctx.c, h, &view, 0)) {
            for (i32 y = 0; y < ih; ++y)
                for (i32 x = 0; x < iw; ++x) view.SetPixel(x, y, rng.Next() % 4 == 0 ? 0u : rng.Next() | 0x010101u);
            ReleaseSurfaceImage(&view);
        }
        images.push_back(h);
    }
    std::vector<Sprite*> live;
    // Every other case piles the sprites up enough for the copies to be cut into pieces.
    const int count = n % 2 == 0 ? rng.In(100, 160) : rng.In(1, 60);
    for (int k = 0; k < count; ++k) {
        u32 flags = 0;
        const u32 pick = rng.Next() % 8;
        if (pick == 0) flags |= SpriteEraseByColour;
        if (pick == 1) flags |= SpriteNoSave;
        live.push_back(AddSprite(w, rng.In(-30, 170), rng.In(-30, 130), images[rng.Next() % 3], rng.In(0, 2), 0,
                                 0x00FF00FF, flags, 0));
    }
    std::vector<u32> out;
    for (int frame = 0; frame < 6; ++frame) {
        for (Sprite* s : live) {
            if (rng.Next() % 3 == 0) continue;
            SetSpritePosition(w, s, V(s->x) + rng.In(-9, 9), V(s->y) + rng.In(-9, 9), V(s->image));
        }
        if (rng.Next() % 4 == 0) ShowSprite(w, live[rng.Next() % live.size()], 0);
        ClearDirtyRects(w);
        EraseSprites(w);
        // What a caller draws between the passes: it must be saved under the sprites drawn next.
        scene.display->FillRect(rng.In(0, 150), rng.In(0, 110), rng.In(1, 40), rng.In(1, 40), rng.Next() & 0xFFFFFF);
        PrepareSprites(w);
        DrawSprites(w);
        // The screen: the background copy outside the saved rectangles holds whatever its new
        // block held, and what it holds inside them shows on the screen at the next erase.
        for (i32 y = 0; y < 120; ++y)
            for (i32 x = 0; x < 160; ++x) out.push_back(test::PixelColour(*scene.display, x, y));
    }
    detail::UseMergedBackgroundCopies(true);
    return out;
}

}  // namespace

// Random scenes drawn with merged copies give the screens of the sprite-by-sprite copies, frame
// after frame.
TEST(SpriteBackgroundCopies, MergedCopiesDrawWhatSingleCopiesDraw) {
    for (int n = 0; n < 40; ++n) {
        const std::vector<u32> merged = RunFrames(n, true), single = RunFrames(n, false);
        ASSERT_EQ(merged.size(), single.size()) << "case " << n;
        size_t k = 0;
        while (k < merged.size() && merged[k] == single[k]) ++k;
        ASSERT_EQ(k, merged.size()) << "case " << n << ": frame " << k / (160 * 120) << ", pixel (" << k % 160
                                    << ", " << (k / 160) % 120 << ")";
    }
}

// --- image views kept through a drawing pass ---

namespace {
BankSet* gContext = nullptr;
u32 gDoomed = 0, gReborn = 0;
u32 SolidImage(BankSet* context, u32 colour) {
    const u32 h = AddImage(context, 8, 8, 0, 0, 0, 0, 0, 8, nullptr, nullptr);
    cSurface view;
    if (ImageToSurface(context, h, &view, 0)) {
        view.Fill(colour);
        ReleaseSurfaceImage(&view);
    }
    return h;
}
// Deletes the image and makes another, which takes the freed handle.
std::uintptr_t KORVEL_STDCALL ReplaceTheImage(Sprite*, u32 message, std::uintptr_t) {
    if (message == SPRITE_MSG_DRAW && gDoomed != 0) {
        while (DeleteImage(gContext, gDoomed) > 0) {
        }
        gDoomed = 0;
        gReborn = SolidImage(gContext, 0x00FF00u);
    }
    return 0;
}
}  // namespace

// An owner routine that replaces an image between two sprites showing its handle: the sprite
// after it shows the new image, not a view kept of the freed one.
TEST(SpriteViews, AnImageReplacedByAnOwnerRoutineIsDrawnAnew) {
    Scene scene;
    const u32 image = SolidImage(scene.ctx.c, 0x0000FFu);
    scene.display->Fill(0xFF0000u);
    AddSprite(scene.w, 0, 0, image, 0, 0, 0, 0, 0);
    AddOwnerSprite(scene.w, 20, 20, 22, 22, 0, 0, 0, 0, 0, ReplaceTheImage);
    AddSprite(scene.w, 40, 0, image, 0, 0, 0, 0, 0);
    gContext = scene.ctx.c;
    gDoomed = image;
    ClearDirtyRects(scene.w);
    EraseSprites(scene.w);
    PrepareSprites(scene.w);
    DrawSprites(scene.w);
    ASSERT_EQ(gReborn, image) << "the new image was expected to reuse the handle";
    EXPECT_EQ(test::PixelColour(*scene.display, 2, 2), 0x0000FFu);
    EXPECT_EQ(test::PixelColour(*scene.display, 42, 2), 0x00FF00u);
}
