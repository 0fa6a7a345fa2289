// The window procedure of display worlds, the key hook, the world's cursor, and the world
// operations that use them (menu, rubber band, polyline, text).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <vector>

#include "korvel/bank.h"
#include "korvel/surface.h"
#include "korvel/window.h"
#include "korvel/world.h"
#include "platform/plat.h"
#include "platform/plat_cursor.h"
#include "platform/plat_display.h"
#include "platform/plat_draw.h"
#include "platform/plat_mdi.h"
#include "platform/plat_messages.h"
#include "platform/plat_text.h"
#include "platform/plat_window_class.h"
#include "support/test_support.h"

using namespace korvel;

namespace {

// Returns a copy. The EXPECT macros take their arguments by reference, so a field wrapped in V is
// read once and the macro binds to the temporary, not to the field inside the world.
template <class T>
T V(T value) {
    return value;
}

// Owns one bank set for the length of a scope, so worlds still open at the closing brace go with
// it. Worlds() counts the slots in use as capacity minus free ones, which lets a test see that a
// world was really released and not just that its window is gone.
struct Context {
    BankSet* c = CreateBankSet(nullptr, nullptr);
    ~Context() { DestroyBankSet(c); }
    i32 Worlds() const { return c->worlds.capacity - c->worlds.freeCount; }
};

// Registers the class on the first call and hands out the same name afterwards. The static local
// makes this happen once per process, since Windows refuses a second registration of the same
// name.
const char* WorldClass() {
    static const char* name = [] {
        // The zeroed structure leaves hbrBackground null, so default handling of WM_ERASEBKGND
        // paints nothing. The last part of the erase test relies on that.
        plat::WNDCLASSA c{};
        c.lpfnWndProc = reinterpret_cast<plat::WNDPROC>(&WorldWindowProc);
        // Room for one pointer per window. The tests read the bound world back from it at offset 0
        // with GetWindowLongPtrA.
        c.cbWndExtra = sizeof(void*);
        c.lpszClassName = "KorvelWorldWindow";
        plat::RegisterClassA(&c);
        return "KorvelWorldWindow";
    }();
    return name;
}

WorldParams Params(i32 kind, i32 width, i32 height, u32 style, u32 flags = 0) {
    return test::WorldParamsFor(WorldClass(), kind, width, height, style, flags);
}

// CreateWorld reports failure through small values in place of a pointer, so comparing with null
// is not enough. A child world without a frame, for example, comes back as 2, which this rejects.
bool Made(const SpriteWorld* w) { return reinterpret_cast<std::uintptr_t>(w) > 2; }
plat::HWND Wnd(const SpriteWorld* w) { return static_cast<plat::HWND>(w->window); }

// Makes a surface on the heap that the caller must hand on or release. The erase test passes its
// surface to AttachDisplaySurface, while LineWorld deletes its own.
cSurface* Filled(i32 width, i32 height, u32 colour) {
    cSurface* s = cSurface::NewSurface();
    test::MakeSurface(*s, 32, 2, width, height);
    s->Fill(colour);
    return s;
}

// Size of the whole window, borders and caption included. Expectations in client pixels therefore
// need frameWidth and frameHeight added.
plat::SIZE OuterSize(plat::HWND window) {
    plat::RECT r{};
    plat::GetWindowRect(window, &r);
    return plat::SIZE{r.right - r.left, r.bottom - r.top};
}

}  // namespace

TEST(WorldWindow, TheWindowIsBoundToItsWorldAndFreesItWhenItGoes) {
    Context ctx;
    // With these negative sizes the client area comes out at exactly 200 x 120, as checked below;
    // the frame is added around it.
    const WorldParams p = Params(1, -200, -120, plat::WS_OVERLAPPEDWINDOW);
    SpriteWorld* w = CreateWorld(ctx.c, &p);
    ASSERT_TRUE(Made(w));
    EXPECT_EQ(FindWorldByWindow(w->window), w);
    EXPECT_EQ(plat::GetWindowLongPtrA(Wnd(w), 0), reinterpret_cast<plat::LONG_PTR>(w));
    EXPECT_EQ(V(w->cursor), static_cast<void*>(plat::LoadCursorA(nullptr, plat::IDC_ARROW)));
    plat::RECT client{};
    plat::GetClientRect(Wnd(w), &client);
    EXPECT_EQ(client.right, 200);
    EXPECT_EQ(client.bottom, 120);
    // The window's destruction frees the world.
    void* window = w->window;
    // The procedure frees the world during this call, so w dangles afterwards. The handle was
    // copied beforehand for the lookup that follows.
    plat::DestroyWindow(Wnd(w));
    EXPECT_EQ(FindWorldByWindow(window), nullptr);
    EXPECT_EQ(ctx.Worlds(), 0);

    // DestroyWorld lets the procedure free it.
    w = CreateWorld(ctx.c, &p);
    ASSERT_TRUE(Made(w));
    window = w->window;
    DestroyWorld(w);
    EXPECT_FALSE(plat::IsWindow(static_cast<plat::HWND>(window)));
    EXPECT_EQ(ctx.Worlds(), 0);

    // So does the context's destruction.
    {
        // The inner scope makes the bank set go away while the world is still open. The window
        // handle is kept outside it, to be checked after the closing brace.
        Context other;
        w = CreateWorld(other.c, &p);
        ASSERT_TRUE(Made(w));
        window = w->window;
    }
    EXPECT_FALSE(plat::IsWindow(static_cast<plat::HWND>(window)));
    EXPECT_EQ(FindWorldByWindow(window), nullptr);
}

// A window of the class made by someone else, with a creation record that points anywhere: only
// a world of a context's list is taken for one, so the memory the record points at is untouched.
TEST(WorldWindow, ACreationRecordOfAnUnlistedWorldIsIgnored) {
    Context ctx;
    // A known pattern, longer than a SpriteWorld. Any differing byte written by a procedure that
    // took this block for a world would show up in the comparisons with the copy.
    std::vector<u8> stranger(sizeof(SpriteWorld) + 64, 0xA5);
    const std::vector<u8> before = stranger;
    plat::MDICREATESTRUCTA record{};
    // The last argument of CreateWindowExA reaches the procedure as lpCreateParams. It points at
    // this record, whose lParam holds the address that could be mistaken for a world.
    record.lParam = reinterpret_cast<plat::LPARAM>(stranger.data());
    plat::HWND window = plat::CreateWindowExA(0, WorldClass(), "", plat::WS_OVERLAPPEDWINDOW, 0, 0, 120, 80, nullptr,
                                              nullptr, nullptr, &record);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(stranger, before);
    EXPECT_EQ(FindWorldByWindow(window), nullptr);
    plat::DestroyWindow(window);
    // Compared again because the messages sent during destruction also run through the procedure.
    EXPECT_EQ(stranger, before);

    // A real world still binds through the same record.
    const WorldParams p = Params(1, -200, -120, plat::WS_OVERLAPPEDWINDOW);
    SpriteWorld* w = CreateWorld(ctx.c, &p);
    ASSERT_TRUE(Made(w));
    EXPECT_EQ(FindWorldByWindow(w->window), w);
    DestroyWorld(w);
}

// A 320 x 200 play area: the window may not grow past it, unless the world stretches.
TEST(WorldWindow, SizingIsLimitedToThePlayArea) {
    Context ctx;
    const WorldParams p = Params(1, -320, -200, plat::WS_OVERLAPPEDWINDOW);
    SpriteWorld* w = CreateWorld(ctx.c, &p);
    ASSERT_TRUE(Made(w));
    // Difference between outer and client size. It turns the client sizes of the table into the
    // outer sizes that SetWindowPos and GetWindowRect use.
    const i32 fw = w->frameWidth, fh = w->frameHeight;
    const struct {
        i32 clientWidth, clientHeight, expectedWidth, expectedHeight;
    } cases[] = {
        {400, 300, 320, 200},
        {400, 150, 320, 150},
        {300, 150, 300, 150},
        {250, 300, 250, 200},
    };
    // Each axis is limited on its own: 400 x 150 becomes 320 x 150, because the width is cut and
    // the height already fits.
    for (const auto& c : cases) {
        plat::SetWindowPos(Wnd(w), nullptr, 0, 0, c.clientWidth + fw, c.clientHeight + fh,
                           plat::SWP_NOMOVE | plat::SWP_NOZORDER);
        const plat::SIZE s = OuterSize(Wnd(w));
        EXPECT_EQ(s.cx, c.expectedWidth + fw) << c.clientWidth << "x" << c.clientHeight;
        EXPECT_EQ(s.cy, c.expectedHeight + fh) << c.clientWidth << "x" << c.clientHeight;
        // The guard bit must be clear again once a resize has finished, whether or not the size
        // was cut.
        EXPECT_EQ(V(w->windowFlags) & WORLD_SIZE_GUARD, 0);
    }
    plat::MINMAXINFO info{};
    // One value lies below its limit on purpose. The handler may lower 5000 to 320 + fw, but it
    // must leave 100 alone and not raise it to 200 + fh.
    info.ptMaxSize = {5000, 100};
    info.ptMaxTrackSize = {5000, 5000};
    EXPECT_EQ(plat::SendMessageA(Wnd(w), plat::WM_GETMINMAXINFO, 0, reinterpret_cast<plat::LPARAM>(&info)), 0);
    EXPECT_EQ(info.ptMaxSize.x, 320 + fw);
    EXPECT_EQ(info.ptMaxSize.y, 100);
    EXPECT_EQ(info.ptMaxTrackSize.x, 320 + fw);
    EXPECT_EQ(info.ptMaxTrackSize.y, 200 + fh);

    // With this flag set, the 400 x 300 that was cut to 320 x 200 above goes through whole.
    w->windowFlags |= WORLD_STRETCH;
    plat::SetWindowPos(Wnd(w), nullptr, 0, 0, 400 + fw, 300 + fh, plat::SWP_NOMOVE | plat::SWP_NOZORDER);
    EXPECT_EQ(OuterSize(Wnd(w)).cx, 400 + fw);
    EXPECT_EQ(OuterSize(Wnd(w)).cy, 300 + fh);
    DestroyWorld(w);
}

TEST(WorldWindow, ErasingRepaintsFromTheDisplaySurface) {
    Context ctx;
    // Kind 0: the background is a brush (for kind 1 it is a colour).
    const WorldParams p = Params(0, 32, 16, plat::WS_POPUP | plat::WS_VISIBLE);
    SpriteWorld* w = CreateWorld(ctx.c, &p);
    ASSERT_TRUE(Made(w));
    plat::HDC dc = static_cast<plat::HDC>(w->windowDC);
    const plat::RECT all{0, 0, 32, 16};
    const auto black = plat::GetStockObject(plat::BLACK_BRUSH);
    // WM_ERASEBKGND carries the DC in wParam. Passing the world's own window DC lets GetPixel read
    // the result from the same place. Before each call the area is painted black, so a changed
    // pixel can come from the handler alone.
    const auto erase = [&] {
        return plat::SendMessageA(Wnd(w), plat::WM_ERASEBKGND, reinterpret_cast<plat::WPARAM>(dc), 0);
    };
    // Without a display surface: the background brush (white).
    plat::FillRect(dc, &all, black);
    EXPECT_EQ(erase(), 1);
    EXPECT_EQ(plat::GetPixel(dc, 5, 5), 0xFFFFFFu);

    ASSERT_EQ(AttachDisplaySurface(w, Filled(32, 16, 0x0000FF), nullptr), 1);
    plat::FillRect(dc, &all, black);
    EXPECT_EQ(erase(), 1);
    EXPECT_EQ(plat::GetPixel(dc, 5, 5), 0x0000FFu);
    // The last pixel of the 32 x 16 area, to show that the copy reaches the far corner.
    EXPECT_EQ(plat::GetPixel(dc, 31, 15), 0x0000FFu);

    // Left to the system.
    w->windowFlags |= WORLD_SYSTEM_ERASE;
    plat::FillRect(dc, &all, black);
    erase();
    // Still the black from FillRect: the surface was not copied, and the class has no brush for
    // the system to erase with.
    EXPECT_EQ(plat::GetPixel(dc, 5, 5), 0u);
    DestroyWorld(w);
}

TEST(WorldWindow, AFrameHoldsAnMdiClientForItsChildWorlds) {
    Context ctx;
    const WorldParams frameParams = Params(0, 400, 300, plat::WS_OVERLAPPEDWINDOW | plat::WS_CLIPCHILDREN, WORLD_FRAME);
    SpriteWorld* frame = CreateWorld(ctx.c, &frameParams);
    ASSERT_TRUE(Made(frame));
    plat::HWND client = static_cast<plat::HWND>(frame->mdiClient);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(plat::GetParent(client), Wnd(frame));
    EXPECT_EQ(plat::GetWindowLongPtrA(client, plat::GWL_ID), 1);
    char name[16] = {};
    plat::GetClassNameA(client, name, sizeof name);
    // Lower-cased so that the comparison does not depend on how Windows spells the class name.
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_STREQ(name, "mdiclient");

    WorldParams childParams = Params(1, -200, -120, 0, WORLD_MDI_CHILD);
    childParams.parent = frame->window;
    SpriteWorld* child = CreateWorld(ctx.c, &childParams);
    ASSERT_TRUE(Made(child));
    EXPECT_EQ(plat::GetParent(Wnd(child)), client);
    // A child world stores the MDI client it lives in, in the same field where the frame keeps the
    // one it holds.
    EXPECT_EQ(V(child->mdiClient), static_cast<void*>(client));
    // Windows numbers MDI children upwards from the first id given to the client at its creation,
    // so the first child has 50.
    EXPECT_EQ(plat::GetWindowLongPtrA(Wnd(child), plat::GWL_ID), 50);
    EXPECT_EQ(plat::GetWindowLongPtrA(Wnd(child), 0), reinterpret_cast<plat::LONG_PTR>(child));
    plat::RECT r{};
    plat::GetClientRect(Wnd(child), &r);
    EXPECT_EQ(r.right, 200);
    EXPECT_EQ(r.bottom, 120);
    EXPECT_EQ(ctx.Worlds(), 2);

    // A child alone goes through its MDI client.
    void* childWindow = child->window;
    DestroyWorld(child);
    EXPECT_FALSE(plat::IsWindow(static_cast<plat::HWND>(childWindow)));
    EXPECT_EQ(ctx.Worlds(), 1);
    // The frame takes its children along.
    child = CreateWorld(ctx.c, &childParams);
    ASSERT_TRUE(Made(child));
    // The child created just above is still open. The count falls from 2 to 0, so its world is
    // freed along with its window, and child must not be used after this.
    DestroyWorld(frame);
    EXPECT_EQ(ctx.Worlds(), 0);
    EXPECT_FALSE(plat::IsWindow(client));

    // Without a frame world there is no MDI client to live in.
    childParams.parent = nullptr;
    // The parameters still ask for an MDI child. The failure code is 2, and the count below shows
    // that no slot stays taken.
    EXPECT_EQ(CreateWorld(ctx.c, &childParams), reinterpret_cast<SpriteWorld*>(2));
    EXPECT_EQ(ctx.Worlds(), 0);
}

TEST(WorldWindow, TheCursorFollowsBusyPeriods) {
    Context ctx;
    const WorldParams p = Params(0, 40, 30, plat::WS_POPUP);
    SpriteWorld* w = CreateWorld(ctx.c, &p);
    ASSERT_TRUE(Made(w));
    const auto arrow = static_cast<void*>(plat::LoadCursorA(nullptr, plat::IDC_ARROW));
    const auto wait = static_cast<void*>(plat::LoadCursorA(nullptr, plat::IDC_WAIT));
    const auto cross = static_cast<void*>(plat::LoadCursorA(nullptr, plat::IDC_CROSS));
    // The call returns the cursor it replaces and shows the new one at once.
    EXPECT_EQ(SetWorldCursor(w, cross), arrow);
    EXPECT_EQ(static_cast<void*>(plat::GetCursor()), cross);
    // Clears the shown cursor, so that finding the cross again proves that the mouse message set
    // it.
    plat::SetCursor(nullptr);
    EXPECT_EQ(plat::SendMessageA(Wnd(w), plat::WM_MOUSEMOVE, 0, 0), 0);
    EXPECT_EQ(static_cast<void*>(plat::GetCursor()), cross);

    EndBusyCursor(w);  // none begun: nothing changes
    EXPECT_EQ(V(w->cursor), cross);
    // Busy periods nest by count. Two begins need two ends: after the first end the count is still
    // above zero and the wait cursor stays, and the second brings back the cross saved at the
    // start.
    BeginBusyCursor(w);
    BeginBusyCursor(w);
    EXPECT_EQ(V(w->cursor), wait);
    EXPECT_EQ(static_cast<void*>(plat::GetCursor()), wait);
    EXPECT_EQ(V(w->busyCount), 2);
    EndBusyCursor(w);
    EXPECT_EQ(V(w->cursor), wait);
    EndBusyCursor(w);
    EXPECT_EQ(V(w->cursor), cross);
    EXPECT_EQ(static_cast<void*>(plat::GetCursor()), cross);
    EXPECT_EQ(V(w->savedCursor), nullptr);
    // The value 1 is no cursor handle here but selects the arrow, as the next check shows.
    EXPECT_EQ(SetWorldCursor(w, reinterpret_cast<void*>(1)), cross);
    EXPECT_EQ(V(w->cursor), arrow);
    EXPECT_EQ(SetWorldCursor(nullptr, arrow), nullptr);
    DestroyWorld(w);
}

TEST(WorldWindow, TheKeyHookForwardsDialogKeysToTheParent) {
    plat::HWND parent =
        plat::CreateWindowExA(0, "STATIC", "", plat::WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    plat::HWND control =
        plat::CreateWindowExA(0, "STATIC", "", plat::WS_CHILD, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(RemoveKeyHook(0), 0);
    void* hook = InstallKeyHook(0);
    ASSERT_NE(hook, nullptr);
    // A second install returns the same hook and counts one more user, so two removals are needed
    // before it is gone.
    EXPECT_EQ(InstallKeyHook(0), hook);

    plat::MSG key{control, plat::WM_KEYDOWN, 0x41, 0x1E0001, 0, {0, 0}};
    // CallMsgFilterA passes the message to the message filter hooks and returns nonzero when one
    // of them claims it. This tests the hook without running a real dialog.
    EXPECT_TRUE(plat::CallMsgFilterA(&key, plat::MSGF_DIALOGBOX));
    plat::MSG posted{};
    // The key goes to the control's parent as a posted message with wParam and lParam unchanged,
    // so it has to be fetched from the queue.
    ASSERT_TRUE(plat::PeekMessageA(&posted, parent, KeyForwardMessage, KeyForwardMessage, plat::PM_REMOVE));
    EXPECT_EQ(posted.hwnd, parent);
    EXPECT_EQ(posted.wParam, 0x41u);
    EXPECT_EQ(posted.lParam, 0x1E0001);
    // Other messages and other filters pass.
    plat::MSG up{control, plat::WM_KEYUP, 0x41, 0, 0, {0, 0}};
    EXPECT_FALSE(plat::CallMsgFilterA(&up, plat::MSGF_DIALOGBOX));
    EXPECT_FALSE(plat::CallMsgFilterA(&key, plat::MSGF_MENU));
    EXPECT_FALSE(plat::PeekMessageA(&posted, parent, KeyForwardMessage, KeyForwardMessage, plat::PM_REMOVE));

    EXPECT_EQ(RemoveKeyHook(0), 1);
    EXPECT_TRUE(plat::CallMsgFilterA(&key, plat::MSGF_DIALOGBOX));  // still there for its second user
    // Takes out the message that the call above has just posted, so it does not linger in the
    // thread's queue.
    plat::PeekMessageA(&posted, parent, KeyForwardMessage, KeyForwardMessage, plat::PM_REMOVE);
    EXPECT_EQ(RemoveKeyHook(0), 1);
    EXPECT_FALSE(plat::CallMsgFilterA(&key, plat::MSGF_DIALOGBOX));
    EXPECT_EQ(RemoveKeyHook(0), 0);
    plat::DestroyWindow(parent);
}

TEST(WorldWindow, AMenuAddsItsBarToTheFrame) {
    Context ctx;
    const WorldParams p = Params(0, 200, 150, plat::WS_OVERLAPPEDWINDOW);
    SpriteWorld* w = CreateWorld(ctx.c, &p);
    ASSERT_TRUE(Made(w));
    const i32 frameHeight = w->frameHeight;
    const i32 bar = plat::GetSystemMetrics(plat::SM_CYMENU);
    plat::HMENU menu = plat::CreateMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(SetWorldMenu(w, menu, 7), static_cast<void*>(menu));
    EXPECT_EQ(static_cast<void*>(plat::GetMenu(Wnd(w))), static_cast<void*>(menu));
    EXPECT_EQ(V(w->menuValue), 7u);
    EXPECT_EQ(V(w->frameHeight), frameHeight + bar);
    // Setting the menu that is already there must not add the bar's height a second time.
    EXPECT_EQ(SetWorldMenu(w, menu, 8), static_cast<void*>(menu));  // the same menu again
    EXPECT_EQ(V(w->frameHeight), frameHeight + bar);
    EXPECT_EQ(SetWorldMenu(w, nullptr, 0), nullptr);
    EXPECT_EQ(V(w->frameHeight), frameHeight);
    EXPECT_EQ(plat::GetMenu(Wnd(w)), nullptr);
    // Destroying a window also destroys the menu attached to it. The menu was detached above, so
    // it belongs to the test again and has to be destroyed here.
    plat::DestroyMenu(menu);
    DestroyWorld(w);
}

// --- what the world draws through its display surface's DC (no window) ---

namespace {

// A world put together by hand, with just the fields that the line and text drawing tests need. w
// points at the list beside it, so a copy of a LineWorld would still mark the original's list. The
// destructor releases the surface and whatever pen the world holds at the end.
struct LineWorld {
    DirtyList list{};
    SpriteWorld w{};
    LineWorld() {
        w.dirtyList = &list;
        w.playWidth = 16;
        w.playHeight = 12;
        w.penThickness = 0;
        w.lineBackgroundMode = 2;
        w.lineRasterOp = plat::R2_COPYPEN;
        w.fillColour = 0xFFFFFF;
        w.displaySurface = Filled(16, 12, 0);
        w.displayImpl = w.displaySurface->GetImpl();
    }
    ~LineWorld() {
        cSurface::DeleteSurface(w.displaySurface);
        if (w.pen != nullptr) plat::DeleteObject(static_cast<plat::HGDIOBJ>(w.pen));
    }
    u32 Pixel(i32 x, i32 y) {
        u32 c = 0;
        w.displaySurface->GetPixel(x, y, &c);
        // Drops the top byte, so the tests compare the three colour bytes alone.
        return c & 0xFFFFFF;
    }
    std::vector<DirtyRect> Rects() const { return {list.rects, list.rects + list.count}; }
};

// Compares all bytes of the records, which works as equality as long as DirtyRect has no padding.
bool Same(const DirtyRect& a, const DirtyRect& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Right and bottom are exclusive: {1, 1, 7, 10} covers (6, 9) but not (7, 9).
bool Covered(const std::vector<DirtyRect>& rects, i32 x, i32 y) {
    for (const DirtyRect& r : rects)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
}

}  // namespace

TEST(WorldLines, ARubberBandMarksItsFourEdges) {
    LineWorld lw;
    SetWorldPen(&lw.w, 0x00FF00, plat::PS_SOLID, 1);
    // Right and bottom are exclusive, so the outline's last corner is (9, 7) and (10, 8) stays
    // untouched.
    const i32 rect[4] = {2, 2, 10, 8};
    DrawWorldRubberBand(&lw.w, rect);
    EXPECT_EQ(lw.Pixel(2, 2), 0x00FF00u);
    EXPECT_EQ(lw.Pixel(9, 7), 0x00FF00u);
    EXPECT_EQ(lw.Pixel(5, 5), 0u);  // the null brush
    EXPECT_EQ(lw.Pixel(10, 8), 0u);
    const std::vector<DirtyRect> rects = lw.Rects();
    for (i32 x = 2; x < 10; ++x) EXPECT_TRUE(Covered(rects, x, 2) && Covered(rects, x, 7)) << x;
    for (i32 y = 2; y < 8; ++y) EXPECT_TRUE(Covered(rects, 2, y) && Covered(rects, 9, y)) << y;
    // The edges are marked and the inside is not. One box around the whole rectangle would pass
    // the loops above but fail here.
    EXPECT_FALSE(Covered(rects, 5, 5));

    // Exclusive-or with a thin pen: a focus rectangle, which a second drawing takes away.
    ClearDirtyRects(&lw.w);
    lw.w.penThickness = 0;
    lw.w.lineRasterOp = plat::R2_XORPEN;
    // The 16-bit variant takes inclusive corners: (7, 5) is drawn and marked, and column 8 is not.
    const i16 inclusive[4] = {1, 1, 7, 5};
    DrawWorldRubberBand16(&lw.w, inclusive);
    // The first rectangle is still on the surface. The pixels probed here lie off its edges, so
    // they show the second drawing alone. A focus rectangle is dotted, hence (1, 1) is lit and its
    // neighbour (2, 1) is not.
    EXPECT_EQ(lw.Pixel(1, 1), 0xFFFFFFu);
    EXPECT_EQ(lw.Pixel(2, 1), 0u);
    EXPECT_EQ(lw.Pixel(7, 5), 0xFFFFFFu);
    EXPECT_TRUE(Covered(lw.Rects(), 7, 5));
    EXPECT_FALSE(Covered(lw.Rects(), 8, 5));
    DrawWorldRubberBand16(&lw.w, inclusive);
    EXPECT_EQ(lw.Pixel(1, 1), 0u);
    EXPECT_EQ(lw.Pixel(7, 5), 0u);
}

TEST(WorldLines, APolylineDrawsCountPlusOnePointsAndMarksTheirBox) {
    LineWorld lw;
    SetWorldPen(&lw.w, 0x0000FF, plat::PS_SOLID, 1);
    lw.w.penThickness = 0;
    // Three x, y pairs for a count of 2: the count is the number of segments.
    const i32 points[] = {1, 1, 6, 1, 6, 9};
    DrawWorldPolyline(&lw.w, points, 2);
    EXPECT_EQ(lw.Pixel(1, 1), 0x0000FFu);
    EXPECT_EQ(lw.Pixel(6, 5), 0x0000FFu);
    EXPECT_EQ(lw.Pixel(6, 9), 0u);  // the last point is not drawn
    ASSERT_EQ(lw.list.count, 1);
    // The points span x 1 to 6 and y 1 to 9, and one is added for the exclusive edges. The end
    // point counts towards the box although its pixel is not drawn.
    EXPECT_TRUE(Same(lw.list.rects[0], DirtyRect{1, 1, 7, 10}));
    DrawWorldPolyline(&lw.w, points, 0);  // one point: nothing
    EXPECT_EQ(lw.list.count, 1);
    // Exclusive-or draws the same line away.
    lw.w.lineRasterOp = plat::R2_XORPEN;
    // The line's pixels already hold the pen colour, and a colour combined with itself by
    // exclusive-or gives 0.
    DrawWorldPolyline(&lw.w, points, 2);
    EXPECT_EQ(lw.Pixel(1, 1), 0u);
    EXPECT_EQ(lw.Pixel(6, 5), 0u);
}

TEST(WorldLines, TextIsDrawnAndMarkedOrOnlyMeasured) {
    LineWorld lw;
    i32 rect[4] = {0, 0, 16, 12};
    EXPECT_GT(DrawWorldText(&lw.w, nullptr, rect, "Hi", 0xFFFFFF, 0), 0);
    ASSERT_EQ(lw.list.count, 1);
    // The whole rectangle passed in is marked, not just the part the letters cover.
    EXPECT_TRUE(Same(lw.list.rects[0], DirtyRect{0, 0, 16, 12}));
    // Looks for any lit pixel, because where the glyphs fall depends on the font.
    bool inked = false;
    for (i32 y = 0; y < 12; ++y)
        for (i32 x = 0; x < 16; ++x) inked = inked || lw.Pixel(x, y) != 0;
    EXPECT_TRUE(inked);

    // A fresh world, so that an empty list and a black surface prove that measuring leaves both
    // alone.
    LineWorld measured;
    i32 tall[4] = {0, 0, 16, 1000};
    // With 0x8000 the call returns the height and pulls the rectangle's bottom up from 1000 to fit
    // the text, without drawing.
    const int height = DrawWorldText(&measured.w, nullptr, tall, "Hi", 0xFFFFFF, 0x8000);
    EXPECT_GT(height, 0);
    EXPECT_EQ(tall[2], 16);  // the right edge is kept
    EXPECT_LT(tall[3], 1000);
    EXPECT_EQ(measured.list.count, 0);
    for (i32 y = 0; y < 12; ++y)
        for (i32 x = 0; x < 16; ++x) EXPECT_EQ(measured.Pixel(x, y), 0u);
    EXPECT_EQ(DrawWorldText(nullptr, nullptr, rect, "Hi", 0, 0), 0);
}
