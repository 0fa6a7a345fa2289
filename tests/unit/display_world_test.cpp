#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <vector>

#include "korvel/bank.h"
#include "korvel/image.h"
#include "korvel/surface.h"
#include "korvel/world.h"
#include "platform/plat.h"
#if !defined(_WIN32)
#include "platform/headless_control.h"
#endif
#include "platform/plat_display.h"
#include "platform/plat_draw.h"
#include "platform/plat_window_class.h"
#include "support/test_support.h"
#include "surface/palette.h"
#include "world/sprites_internal.h"

using namespace korvel;

namespace korvel {
bool operator==(const DirtyRect& a, const DirtyRect& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
void PrintTo(const DirtyRect& r, std::ostream* os) {
    *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
}  // namespace korvel

namespace {

// Fields of packed records are compared by value: the test macros take references.
template <class T>
T V(T value) {
    return value;
}

// A world record without a window, with a dirty list: what the dirty-list and drawing functions
// need.
struct BareWorld {
    DirtyList list{};  // first: the record after it is packed
    SpriteWorld w{};
    explicit BareWorld(i32 width = 320, i32 height = 200, u16 flags = 0) {
        w.dirtyList = &list;
        w.playWidth = width;
        w.playHeight = height;
        w.windowFlags = flags;
    }
    std::vector<DirtyRect> Rects() const { return {list.rects, list.rects + list.count}; }
};

struct Context {
    BankSet* c = CreateBankSet(nullptr, nullptr);
    ~Context() { DestroyBankSet(c); }
};

plat::LRESULT PLAT_WNDPROC_CALL TestProc(plat::HWND window, plat::UINT message, plat::WPARAM wParam,
                                         plat::LPARAM lParam) {
    return plat::DefWindowProcA(window, message, wParam, lParam);
}

const char* TestClass() {
    static const char* name = [] {
        plat::WNDCLASSEXA c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = &TestProc;
        c.cbWndExtra = 4;
        c.lpszClassName = "KorvelWorldTest";
        plat::RegisterClassExA(&c);
        return "KorvelWorldTest";
    }();
    return name;
}

WorldParams Params(i32 kind, i32 width, i32 height, u32 style) {
    return test::WorldParamsFor(TestClass(), kind, width, height, style);
}

// A surface of the given depth filled with one colour; for AttachDisplaySurface. Type 0: memory;
// 2: a DIB section, which can be copied to a window's DC.
cSurface* Filled(i32 bits, i32 width, i32 height, u32 colour, i32 type = 0) {
    cSurface* s = cSurface::NewSurface();
    test::MakeSurface(*s, bits, type, width, height);
    s->Fill(colour);
    return s;
}

// A pixel of a surface's own, whatever its origin.
u32 ImplPixel(cSurface* s, i32 x, i32 y) {
    u32 c = 0xDEADBEEF;
    s->GetImpl()->GetPixel(x, y, &c);
    return c;
}

}  // namespace

// --- dirty rectangles (no window) ---

TEST(WorldDirtyRects, MergingKeepsTheListDisjoint) {
    struct Case {
        std::vector<DirtyRect> add;
        std::vector<DirtyRect> expect;
    };
    const Case cases[] = {
        {{{0, 0, 10, 10}, {5, 5, 20, 20}}, {{0, 0, 20, 20}}},
        {{{0, 0, 10, 10}, {10, 0, 20, 10}}, {{0, 0, 10, 10}, {10, 0, 20, 10}}},  // touching edges stay apart
        {{{20, 30, 10, 5}}, {{10, 5, 20, 30}}},                                  // normalised
        // The union of two overlaps a third: the scan starts again and takes it too.
        {{{0, 0, 4, 4}, {10, 0, 14, 4}, {3, 0, 11, 2}}, {{0, 0, 14, 4}}},
    };
    for (const Case& c : cases) {
        BareWorld b;
        for (const DirtyRect& r : c.add) AddDirtyRect(&b.w, &r);
        EXPECT_EQ(b.Rects(), c.expect);
    }
}

// Seeded random runs of additions against the merge rule written out plainly: the first listed
// rectangle that overlaps the new one is taken into it and its place given to the last one, again
// until none overlaps; then it is appended (a full list enlarges its first rectangle). Lists of
// every length up to full, odd lengths for the tails of the four-at-a-time scan, and rectangles
// that are empty, inverted or reach the ends of the coordinates. KORVEL_DIRTY_CASE=n replays one.
TEST(WorldDirtyRects, RandomAdditionsFollowTheMergeRule) {
    struct Rng {
        u32 state;
        u32 Next() {
            state = state * 1664525u + 1013904223u;
            return state >> 8;
        }
        i32 In(i32 lo, i32 hi) { return lo + static_cast<i32>(Next() % static_cast<u32>(hi - lo + 1)); }
    };
    auto overlaps = [](const DirtyRect& a, const DirtyRect& b) {
        return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    };
    const char* v = std::getenv("KORVEL_DIRTY_CASE");
    const int replay = v != nullptr ? std::atoi(v) : -1;
    for (int n = replay >= 0 ? replay : 0; n < (replay >= 0 ? replay + 1 : 60); ++n) {
        Rng rng{static_cast<u32>(n) * 2246822519u + 7};
        BareWorld b;
        std::vector<DirtyRect> model;
        // Small rectangles over a large area keep most apart, so that the list grows long.
        const i32 span = n % 3 == 0 ? 300 : 20000, most = n % 3 == 0 ? 40 : 12;
        const int adds = n % 5 == 0 ? 1200 : rng.In(1, 700);
        for (int k = 0; k < adds; ++k) {
            DirtyRect r{rng.In(-50, span), rng.In(-50, span), 0, 0};
            r.right = r.left + rng.In(-3, most);
            r.bottom = r.top + rng.In(-3, most);
            if (rng.Next() % 64 == 0) r = {INT32_MIN, rng.In(0, span), INT32_MAX, rng.In(0, span)};
            AddDirtyRect(&b.w, &r);
            DirtyRect m{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                        std::max(r.top, r.bottom)};
            for (bool merged = true; merged;) {
                merged = false;
                for (size_t i = 0; i < model.size(); ++i) {
                    if (!overlaps(m, model[i])) continue;
                    m = {std::min(m.left, model[i].left), std::min(m.top, model[i].top),
                         std::max(m.right, model[i].right), std::max(m.bottom, model[i].bottom)};
                    model[i] = model.back();
                    model.pop_back();
                    merged = true;
                    break;
                }
            }
            if (model.size() < static_cast<size_t>(kDirtyCapacity))
                model.push_back(m);
            else
                model[0] = {std::min(m.left, model[0].left), std::min(m.top, model[0].top),
                            std::max(m.right, model[0].right), std::max(m.bottom, model[0].bottom)};
            ASSERT_EQ(b.Rects(), model) << "case " << n << " addition " << k << "; replay with KORVEL_DIRTY_CASE=" << n;
        }
    }
}

TEST(WorldDirtyRects, ContainmentModeDropsContainedRectangles) {
    BareWorld b(320, 200, WORLD_DIRTY_CONTAIN);
    AddDirtyRect(&b.w, 0, 0, 10, 10);
    AddDirtyRect(&b.w, 2, 2, 5, 5);      // inside: dropped
    AddDirtyRect(&b.w, 5, 5, 20, 20);    // overlaps without containment: kept as it is
    AddDirtyRect(&b.w, -1, -1, 11, 11);  // holds the first: replaces it
    EXPECT_EQ(b.Rects(), (std::vector<DirtyRect>{{-1, -1, 11, 11}, {5, 5, 20, 20}}));
}

TEST(WorldDirtyRects, AFullListEnlargesItsFirstRectangle) {
    BareWorld b;
    for (i32 i = 0; i < kDirtyCapacity; ++i) AddDirtyRect(&b.w, i * 2, 0, i * 2 + 1, 1);
    ASSERT_EQ(b.list.count, kDirtyCapacity);
    AddDirtyRect(&b.w, 5000, 7, 5001, 8);
    EXPECT_EQ(b.list.count, kDirtyCapacity);
    EXPECT_EQ(b.list.rects[0], (DirtyRect{0, 0, 5001, 8}));
    EXPECT_EQ(b.list.rects[1], (DirtyRect{2, 0, 3, 1}));
}

TEST(WorldDirtyRects, NullResetsToThePlayAreaAndWithoutAListNothingHappens) {
    BareWorld b;
    AddDirtyRect(&b.w, 1, 1, 2, 2);
    AddDirtyRect(&b.w, 5, 5, 6, 6);
    AddDirtyRect(&b.w, nullptr);
    EXPECT_EQ(b.Rects(), (std::vector<DirtyRect>{{0, 0, 320, 200}}));
    ClearDirtyRects(&b.w);
    EXPECT_EQ(b.list.count, 0);
    b.w.dirtyList = nullptr;
    AddDirtyRect(&b.w, 1, 1, 2, 2);
    AddDirtyRect(nullptr, 1, 1, 2, 2);
    EXPECT_EQ(b.list.count, 0);
    EXPECT_EQ(GetDirtyRects(nullptr), nullptr);
}

// --- drawing into the display surface (no window) ---

TEST(WorldDrawing, SaveAndRestoreARectangle) {
    BareWorld b(16, 16);
    b.w.displaySurface = Filled(32, 16, 16, 0x0000FF);
    b.w.displayImpl = b.w.displaySurface->GetImpl();
    b.w.displaySurface->FillRect(2, 2, 4, 4, 0x00FF00);
    SnapshotRecord snap{};
    ASSERT_EQ(SaveWorldRect(&b.w, &snap, 5, 5, 2, 2), 0);  // inclusive, any corner order
    EXPECT_EQ((DirtyRect{snap.left, snap.top, snap.right, snap.bottom}), (DirtyRect{2, 2, 6, 6}));
    b.w.displaySurface->Fill(0xFF0000u);
    RestoreWorldRect(&b.w, &snap);
    u32 c = 0;
    b.w.displaySurface->GetPixel(3, 3, &c);
    EXPECT_EQ(c, 0x00FF00u);
    b.w.displaySurface->GetPixel(7, 7, &c);
    EXPECT_EQ(c, 0xFF0000u);
    EXPECT_EQ(b.Rects(), (std::vector<DirtyRect>{{2, 2, 6, 6}}));
    // A smaller area reuses the saved implementation; one outside the surface frees it.
    cSurfaceImpl* kept = snap.impl;
    ASSERT_EQ(SaveWorldRect(&b.w, &snap, 0, 0, 1, 1), 0);
    EXPECT_EQ(snap.impl, kept);
    EXPECT_EQ(SaveWorldRect(&b.w, &snap, 40, 40, 50, 50), -1);
    EXPECT_EQ(snap.impl, nullptr);
    cSurface::DeleteSurface(b.w.displaySurface);
}

TEST(WorldDrawing, FillWithColourTakesTheIndexAt8Bits) {
    for (i32 bits : {8, 32}) {
        BareWorld b(8, 8);
        b.w.displaySurface = Filled(bits, 8, 8, 0);
        b.w.displayImpl = b.w.displaySurface->GetImpl();
        FillWorldRect(&b.w, 1, 1, 3, 2, 0x00FFFF07);  // inclusive
        u32 inside = 0, outside = 1;
        if (bits == 8) {
            b.w.displaySurface->GetPixelRaw(3, 2, &inside);
            b.w.displaySurface->GetPixelRaw(4, 2, &outside);
            EXPECT_EQ(inside, 7u);
        } else {
            b.w.displaySurface->GetPixel(3, 2, &inside);
            b.w.displaySurface->GetPixel(4, 2, &outside);
            EXPECT_EQ(inside, 0x00FFFF07u);
        }
        EXPECT_EQ(outside, 0u) << bits;
        EXPECT_EQ(b.Rects(), (std::vector<DirtyRect>{{1, 1, 4, 3}}));
        cSurface::DeleteSurface(b.w.displaySurface);
    }
}

TEST(WorldDrawing, DrawImageMarksTheDrawnRectangle) {
    Context ctx;
    ASSERT_NE(ctx.c, nullptr);
    std::vector<u8> pixels(4 * 3, 5);
    const u32 image = AddImage(ctx.c, 4, 3, 1, 1, 0, 0, 0, 0, pixels.data(), nullptr);
    ASSERT_NE(image, 0u);
    BareWorld b(16, 16);
    b.w.context = ctx.c;
    b.w.displaySurface = Filled(8, 16, 16, 0);
    b.w.displayImpl = b.w.displaySurface->GetImpl();
    DrawImageInWorld(&b.w, image, 0, 0, 0, 0x30000000, 0);
    EXPECT_EQ(b.Rects(), (std::vector<DirtyRect>{{0, 0, 5, 4}}));
    ClearDirtyRects(&b.w);
    DrawImageInWorld(&b.w, image, 6, 6, 1);  // moved by minus the hot spot
    EXPECT_EQ(b.Rects(), (std::vector<DirtyRect>{{5, 5, 9, 8}}));
    u32 raw = 0;
    b.w.displaySurface->GetPixelRaw(5, 5, &raw);
    EXPECT_EQ(raw, 5u);
    ClearDirtyRects(&b.w);
    DrawImageInWorld(&b.w, image + 100, 0, 0, 0);  // no such image
    EXPECT_EQ(b.list.count, 0);
    cSurface::DeleteSurface(b.w.displaySurface);
    DeleteImage(ctx.c, image);
}

// A caller's origin on the display surface moves the positions DrawImageInWorld is given, once;
// everything else the world draws, and the dirty rectangles, count in the surface's own pixels.
TEST(WorldDrawing, TheDisplayOriginMovesOnlyTheImagePosition) {
    Context ctx;
    ASSERT_NE(ctx.c, nullptr);
    std::vector<u8> pixels(4 * 3, 5);
    const u32 image = AddImage(ctx.c, 4, 3, 0, 0, 0, 0, 0, 0, pixels.data(), nullptr);
    ASSERT_NE(image, 0u);
    BareWorld b(16, 16);
    b.w.context = ctx.c;
    b.w.displaySurface = Filled(8, 16, 16, 0);
    b.w.displayImpl = b.w.displaySurface->GetImpl();
    cSurface* display = b.w.displaySurface;
    display->SetOrigin(3, 2);
    DrawImageInWorld(&b.w, image, 6, 6, 2);  // opaque, at (3, 4) of the surface
    EXPECT_EQ(b.Rects(), (std::vector<DirtyRect>{{3, 4, 7, 7}}));
    u32 raw = 0;
    display->GetImpl()->GetPixelRaw(3, 4, &raw);
    EXPECT_EQ(raw, 5u);
    display->GetImpl()->GetPixelRaw(6, 6, &raw);
    EXPECT_EQ(raw, 5u);
    display->GetImpl()->GetPixelRaw(2, 4, &raw);
    EXPECT_EQ(raw, 0u);
    display->GetImpl()->GetPixelRaw(0, 2, &raw);
    EXPECT_EQ(raw, 0u);

    ClearDirtyRects(&b.w);
    FillWorldRect(&b.w, 10, 10, 11, 12, 7);
    EXPECT_EQ(b.Rects(), (std::vector<DirtyRect>{{10, 10, 12, 13}}));
    display->GetImpl()->GetPixelRaw(11, 12, &raw);
    EXPECT_EQ(raw, 7u);
    display->GetImpl()->GetPixelRaw(12, 12, &raw);
    EXPECT_EQ(raw, 0u);

    // Saved and restored where the rectangle says, and marked dirty there.
    SnapshotRecord snap{};
    ASSERT_EQ(SaveWorldRect(&b.w, &snap, 10, 10, 11, 12), 0);
    EXPECT_EQ((DirtyRect{snap.left, snap.top, snap.right, snap.bottom}), (DirtyRect{10, 10, 12, 13}));
    display->GetImpl()->FillRectRaw(0, 0, 16, 16, 9);
    ClearDirtyRects(&b.w);
    RestoreWorldRect(&b.w, &snap);
    EXPECT_EQ(b.Rects(), (std::vector<DirtyRect>{{10, 10, 12, 13}}));
    display->GetImpl()->GetPixelRaw(10, 10, &raw);
    EXPECT_EQ(raw, 7u);
    display->GetImpl()->GetPixelRaw(9, 10, &raw);
    EXPECT_EQ(raw, 9u);
    cSurfaceImpl::Destroy(snap.impl);
    cSurface::DeleteSurface(display);
    DeleteImage(ctx.c, image);
}

TEST(WorldDrawing, OptionsAndSurfaces) {
    Context ctx;
    ASSERT_NE(ctx.c, nullptr);
    BareWorld b;
    b.w.context = ctx.c;
    EXPECT_EQ(SetWorldOption(&b.w, 2, 0x40, 0), 1u);
    EXPECT_EQ(SetWorldOption(&b.w, 4, 0, 0), 0x40u);
    ctx.c->state = 0;
    EXPECT_EQ(SetWorldOption(&b.w, 10, 0x13, 0), 1u);
    EXPECT_EQ(SetWorldOption(&b.w, 9, 0, 0), 0x13u);  // no beam bit here: no device surfaces
    EXPECT_EQ(SetWorldOption(&b.w, 77, 0, 0), 1u);
    ASSERT_EQ(SetWorldOption(&b.w, 1, 0, 10), 1u);  // room for 9 sprites
    EXPECT_NE(V(b.w.spritePool), nullptr);
    EXPECT_EQ(SetWorldOption(nullptr, 1, 0, 10), 0u);
    EXPECT_EQ(GetWorldSurface(&b.w, 2), nullptr);
    std::free(b.w.spritePool);
}

// --- worlds over windows ---

TEST(DisplayWorld, ANegativeSizeAsksForTheClientArea) {
    Context ctx;
    ASSERT_NE(ctx.c, nullptr);
    const WorldParams p = Params(1, -320, -200, plat::WS_OVERLAPPEDWINDOW);
    SpriteWorld* w = CreateWorld(ctx.c, &p);
    ASSERT_GT(reinterpret_cast<std::uintptr_t>(w), 2u);
    plat::RECT client{};
    ASSERT_TRUE(plat::GetClientRect(static_cast<plat::HWND>(w->window), &client));
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 200);
    EXPECT_EQ(V(w->playWidth), 320);
    EXPECT_EQ(V(w->playHeight), 200);
    EXPECT_GT(V(w->frameHeight), 0);
    EXPECT_NE(V(w->dirtyList), nullptr);
    EXPECT_NE(V(w->windowDC), nullptr);
    EXPECT_EQ(V(w->windowFlags) & WORLD_PERMANENT_DC, WORLD_PERMANENT_DC);
    EXPECT_EQ(V(w->fillColour), 0xFFFFFFu);
    EXPECT_EQ(FindWorldByWindow(w->window), w);
    void* window = w->window;
    DestroyWorld(w);
    EXPECT_FALSE(plat::IsWindow(static_cast<plat::HWND>(window)));
    EXPECT_EQ(FindWorldByWindow(window), nullptr);
}

TEST(DisplayWorld, ACallersWindowOutlivesItsWorldAndItsContext) {
    plat::HWND window = plat::CreateWindowExA(0, TestClass(), "", plat::WS_POPUP, 0, 0, 40, 30, nullptr, nullptr,
                                              nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    {
        Context ctx;
        SpriteWorld* w = CreateWorldOnWindow(ctx.c, window);
        ASSERT_GT(reinterpret_cast<std::uintptr_t>(w), 2u);
        EXPECT_EQ(V(w->windowFlags) & 0x1100, 0x1100);
        EXPECT_EQ(V(w->windowDC), nullptr);
        EXPECT_EQ(GetWorldDC(w), nullptr);  // permanent and not taken: the caller's to store
        EXPECT_EQ(V(w->playWidth), 40);
        EXPECT_EQ(V(w->playHeight), 30);
        EXPECT_EQ(V(w->dirtyList), nullptr);
        SpriteWorld* child = CreateWorldOnWindow(ctx.c, window);
        ASSERT_GT(reinterpret_cast<std::uintptr_t>(child), 2u);
        DestroyWorld(w);
        EXPECT_EQ(FindWorldByWindow(window), child);
    }  // the context takes its last world with it
    EXPECT_EQ(FindWorldByWindow(window), nullptr);
    EXPECT_TRUE(plat::IsWindow(window));
    plat::DestroyWindow(window);
}

TEST(DisplayWorld, FailuresAreReportedAndUndone) {
    Context ctx;
    WorldParams p = Params(1, 40, 30, plat::WS_POPUP);
    EXPECT_EQ(CreateWorld(nullptr, &p), reinterpret_cast<SpriteWorld*>(1));
    p.kind = 3;  // no window to use
    EXPECT_EQ(CreateWorld(ctx.c, &p), reinterpret_cast<SpriteWorld*>(2));
    EXPECT_EQ(ctx.c->worlds.capacity - ctx.c->worlds.freeCount, 0);
    p.kind = 1;
    for (std::size_t size : {sizeof(SpriteWorld), sizeof(DirtyList), static_cast<std::size_t>(detail::SpritePoolBytes(400))}) {
        test::FailAllocations fail([size](std::size_t, std::size_t asked) { return asked == size; });
        EXPECT_EQ(CreateWorld(ctx.c, &p), nullptr) << size;
        EXPECT_EQ(ctx.c->worlds.capacity - ctx.c->worlds.freeCount, 0) << size;
    }
    EXPECT_EQ(SetWorldDisplayMode(nullptr, 640, 480, 8), 0);
    EXPECT_EQ(RestoreWorldDisplayMode(), 0);
}

TEST(DisplayWorld, RefreshCopiesTheDirtyRectanglesToTheWindow) {
    Context ctx;
    const WorldParams p = Params(1, 32, 16, plat::WS_POPUP | plat::WS_VISIBLE);
    SpriteWorld* w = CreateWorld(ctx.c, &p);
    ASSERT_GT(reinterpret_cast<std::uintptr_t>(w), 2u);
    cSurface* previous = reinterpret_cast<cSurface*>(1);
    ASSERT_EQ(AttachDisplaySurface(w, Filled(32, 32, 16, 0x0000FF, 2), &previous), 1);
    EXPECT_EQ(previous, nullptr);
    EXPECT_EQ(V(w->displayAttached), -1);
    EXPECT_EQ(GetWorldSurface(w, 0), V(w->displaySurface));
    plat::HDC dc = static_cast<plat::HDC>(w->windowDC);
    plat::RECT all{0, 0, 32, 16};
    plat::FillRect(dc, &all, static_cast<plat::HBRUSH>(plat::GetStockObject(plat::BLACK_BRUSH)));  // black
    AddDirtyRect(w, 0, 0, 8, 8);
    EnableRefresh(w, 0);
    RefreshWorld(w);
    EXPECT_EQ(plat::GetPixel(dc, 2, 2), 0u);
    EnableRefresh(w, 1);
    RefreshWorld(w);
    EXPECT_EQ(plat::GetPixel(dc, 2, 2), 0x0000FFu);
    EXPECT_EQ(plat::GetPixel(dc, 20, 10), 0u);
    EXPECT_EQ(GetDirtyRects(w)->count, 0);
    RefreshRect(w, 16, 8, 32, 16);
    EXPECT_EQ(plat::GetPixel(dc, 20, 10), 0x0000FFu);
    cSurface* mine = w->displaySurface;
    DetachDisplaySurface(w);
    EXPECT_EQ(V(w->displaySurface), nullptr);
    EXPECT_EQ(V(w->windowFlags) & WORLD_DISPLAY_ATTACHED, 0);
    cSurface::DeleteSurface(mine);
    DestroyWorld(w);
}

// The window shows the display surface's own pixels at their places, whatever origin the caller
// set on the surface; refreshing first finishes the drawing the system batched.
TEST(DisplayWorld, RefreshCopiesTheSurfacesOwnPixels) {
    Context ctx;
    const WorldParams p = Params(1, 32, 16, plat::WS_POPUP | plat::WS_VISIBLE);
    SpriteWorld* w = CreateWorld(ctx.c, &p);
    ASSERT_GT(reinterpret_cast<std::uintptr_t>(w), 2u);
    cSurface* display = Filled(32, 32, 16, 0x0000FF, 2);
    display->GetImpl()->FillRect(0, 0, 4, 4, 0x00FF00);
    display->SetOrigin(6, 5);
    ASSERT_EQ(AttachDisplaySurface(w, display, nullptr), 1);
    plat::HDC dc = static_cast<plat::HDC>(w->windowDC);
#if !defined(_WIN32)
    const std::size_t flushes = plat::headless::GdiFlushCalls();
#endif
    AddDirtyRect(w, 0, 0, 32, 16);
    RefreshWorld(w);
    EXPECT_EQ(plat::GetPixel(dc, 1, 1), 0x00FF00u);
    EXPECT_EQ(plat::GetPixel(dc, 8, 8), 0x0000FFu);
#if !defined(_WIN32)
    EXPECT_GT(plat::headless::GdiFlushCalls(), flushes);
    // The copy to the screen, seen through the window over it (a system's screen DC need not
    // show through a window DC at once, so this part is headless only).
    plat::RECT all{0, 0, 32, 16};
    plat::FillRect(dc, &all, static_cast<plat::HBRUSH>(plat::GetStockObject(plat::BLACK_BRUSH)));
    EXPECT_EQ(CopyWorldToScreen(w), 1);
    EXPECT_EQ(plat::GetPixel(dc, 1, 1), 0x00FF00u);
    EXPECT_EQ(plat::GetPixel(dc, 8, 8), 0x0000FFu);
#endif
    DestroyWorld(w);
}

// With the stretch flag a display surface smaller than the client area is stretched onto it,
// from a DIB section (which copies to a window through GDI) as from any other surface.
TEST(DisplayWorld, StretchedWorldsFillTheirWindow) {
    Context ctx;
    const WorldParams p = test::WorldParamsFor(TestClass(), 1, 64, 32, plat::WS_POPUP | plat::WS_VISIBLE, WORLD_STRETCH);
    SpriteWorld* w = CreateWorld(ctx.c, &p);
    ASSERT_GT(reinterpret_cast<std::uintptr_t>(w), 2u);
    ASSERT_EQ(AttachDisplaySurface(w, Filled(32, 32, 16, 0x0000FF, 2), nullptr), 1);
    w->displaySurface->FillRect(16, 8, 16, 8, 0x00FF00);
    plat::HDC dc = static_cast<plat::HDC>(w->windowDC);
    AddDirtyRect(w, 0, 0, 2, 2);
    RefreshWorld(w);
    EXPECT_EQ(plat::GetPixel(dc, 2, 2), 0x0000FFu);
    EXPECT_EQ(plat::GetPixel(dc, 40, 20), 0x00FF00u);  // (20, 10) of the surface
    EXPECT_EQ(plat::GetPixel(dc, 63, 31), 0x00FF00u);
    EXPECT_EQ(plat::GetPixel(dc, 30, 30), 0x0000FFu);
    // The whole play area is dirty again after a stretch.
    EXPECT_EQ(GetDirtyRects(w)->count, 1);
    // The repaint of the window procedure takes the same way.
    plat::RECT all{0, 0, 64, 32};
    plat::FillRect(dc, &all, static_cast<plat::HBRUSH>(plat::GetStockObject(plat::BLACK_BRUSH)));
    RefreshRect(w, 0, 0, 4, 4);
    EXPECT_EQ(plat::GetPixel(dc, 50, 25), 0x00FF00u);
    DestroyWorld(w);
}

// A world made over another world's window goes with that world, and its window with it.
TEST(DisplayWorld, AWorldOverAWorldsWindowGoesWithIt) {
    Context ctx;
    const WorldParams p = Params(1, 40, 30, plat::WS_POPUP);
    SpriteWorld* owner = CreateWorld(ctx.c, &p);
    ASSERT_GT(reinterpret_cast<std::uintptr_t>(owner), 2u);
    void* window = owner->window;
    SpriteWorld* over = CreateWorldOnWindow(ctx.c, window);
    ASSERT_GT(reinterpret_cast<std::uintptr_t>(over), 2u);
    EXPECT_EQ(V(over->parent), window);
    DestroyWorld(owner);
    EXPECT_FALSE(plat::IsWindow(static_cast<plat::HWND>(window)));
    EXPECT_EQ(FindWorldByWindow(window), nullptr);
    EXPECT_EQ(ctx.c->worlds.capacity - ctx.c->worlds.freeCount, 0);
}

TEST(DisplayWorld, TheContextPaletteIsSelectedIntoItsWorlds) {
    Context ctx;
    ASSERT_NE(GetGdiPalette(ctx.c->palette), nullptr);
    const WorldParams p = Params(0, 16, 16, plat::WS_POPUP);
    SpriteWorld* w = CreateWorld(ctx.c, &p);
    ASSERT_GT(reinterpret_cast<std::uintptr_t>(w), 2u);
    EXPECT_EQ(V(w->selectedPalette), V(ctx.c->palette->gdiPalette));
    EXPECT_NE(V(w->previousPalette), nullptr);
    // A record of other colours: the world shows it.
    LogPalette256 table{};
    std::memcpy(&table, ctx.c->palette, sizeof table);
    table.entries[40] = {1, 2, 3, 0};
    PaletteRecord* other = FindOrCreatePalette(&table);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(GetGdiPalette(other), nullptr);
    SetContextPalette(ctx.c, nullptr, other);
    EXPECT_EQ(V(ctx.c->palette), other);
    EXPECT_EQ(V(w->selectedPalette), V(other->gdiPalette));
    ReleasePalette(other);
    DestroyWorld(w);
}

TEST(DisplayWorld, MoveSizeAndDrawingSettings) {
    Context ctx;
    const WorldParams p = Params(1, 200, 150, plat::WS_OVERLAPPEDWINDOW);  // above the system's minimum
    SpriteWorld* w = CreateWorld(ctx.c, &p);
    ASSERT_GT(reinterpret_cast<std::uintptr_t>(w), 2u);
    plat::HWND window = static_cast<plat::HWND>(w->window);
    MoveWorldWindow(w, 30, 0x8000);
    SizeWorldWindow(w, 0x8000, -50);  // a client height of 50
    plat::RECT outer{}, client{};
    plat::GetWindowRect(window, &outer);
    plat::GetClientRect(window, &client);
    EXPECT_EQ(outer.left, 30);
    EXPECT_EQ(outer.top, 0);
    EXPECT_EQ(outer.right - outer.left, 200);
    EXPECT_EQ(client.bottom, 50);

    SetWorldPen(w, 0x0000FF, 0, 3);
    EXPECT_NE(V(w->pen), nullptr);
    EXPECT_EQ(V(w->penThickness), 2);
    EXPECT_EQ(V(w->penColour), 0x0000FFu);

    ASSERT_EQ(AttachDisplaySurface(w, Filled(32, 16, 16, 0, 2), nullptr), 1);
    ClearDirtyRects(w);
    FillWorldRectWithBrush(w, 2, 3, 6, 5, plat::GetStockObject(plat::WHITE_BRUSH));
    u32 c = 0;
    w->displaySurface->GetPixel(5, 4, &c);
    EXPECT_EQ(c, 0xFFFFFFu);
    w->displaySurface->GetPixel(6, 4, &c);
    EXPECT_EQ(c, 0u);
    EXPECT_EQ(GetDirtyRects(w)->count, 1);
    EXPECT_EQ(GetDirtyRects(w)->rects[0], (DirtyRect{2, 3, 6, 5}));
    DestroyWorld(w);  // the pen and the display surface go with it
}
