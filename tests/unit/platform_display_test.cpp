// Conformance of the display subset of the platform: windows and their DCs, DC clip boxes,
// display settings, StretchDIBits and DirectDraw. plat headers only, so the same tests run against
// the headless platform and against Windows (Wine), the reference. A changed display mode may be
// refused or emulated under Wine: only setting the current mode and restoring are asserted.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/plat_ddraw.h"
#include "platform/plat_display.h"
#include "unit/platform_test_support.h"

using namespace platform_test;

namespace {


// The tests set up windows, DIBs or surfaces, act on them, and compare rectangles, pixels and
// return codes with fixed values, rectangles through Equal, which wants all four edges exact.
// DirectDraw goes from IDirectDraw to IDirectDraw2 and hands out surfaces that the caller must
// release; ok() has to be checked before anything else is used on it. Read32 locks a surface to
// read one pixel, so a DC taken from that surface must be given back first. Seen carries the
// current mode into the CountMode callback and the findings out again.
bool Equal(const plat::RECT& r, plat::LONG left, plat::LONG top, plat::LONG right, plat::LONG bottom) {
    return r.left == left && r.top == top && r.right == right && r.bottom == bottom;
}

// The thread's DirectDraw as the library makes it: IDirectDraw2 at the normal level.
class DirectDraw {
public:
    DirectDraw() {
        plat::IDirectDraw* first = nullptr;
        // A failure at any step leaves dd_ null, which is what ok() reports; no exception or
        // assertion is raised here.
        if (plat::DirectDrawCreate(nullptr, &first, nullptr) != plat::DD_OK || first == nullptr) return;
        void* second = nullptr;
        // The order matters: the second interface is asked for only once the cooperative level has
        // been accepted, so a non-null dd_ implies both.
        if (first->SetCooperativeLevel(nullptr, plat::DDSCL_NORMAL) == plat::DD_OK &&
            first->QueryInterface(plat::IID_IDirectDraw2, &second) == plat::DD_OK)
            dd_ = static_cast<plat::IDirectDraw2*>(second);
        // QueryInterface took a reference of its own, so the object lives on through dd_. When a
        // step above failed, this release frees it.
        first->Release();
    }
    ~DirectDraw() {
        if (dd_ != nullptr) dd_->Release();
    }
    // A copy would release the same interface twice.
    DirectDraw(const DirectDraw&) = delete;
    DirectDraw& operator=(const DirectDraw&) = delete;
    plat::IDirectDraw2* operator->() const { return dd_; }
    bool ok() const { return dd_ != nullptr; }

    // The flags tell DirectDraw which fields of the description are filled in. With system false
    // no memory kind is asked for and the choice is left to DirectDraw. Returns null on failure;
    // otherwise the caller owns the surface.
    plat::IDirectDrawSurface* Offscreen(int width, int height, bool system) {
        plat::DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = plat::DDSD_CAPS | plat::DDSD_WIDTH | plat::DDSD_HEIGHT;
        d.dwWidth = static_cast<plat::DWORD>(width);
        d.dwHeight = static_cast<plat::DWORD>(height);
        d.ddsCaps.dwCaps = plat::DDSCAPS_OFFSCREENPLAIN | (system ? plat::DDSCAPS_SYSTEMMEMORY : 0);
        plat::IDirectDrawSurface* s = nullptr;
        return dd_->CreateSurface(&d, &s, nullptr) == plat::DD_OK ? s : nullptr;
    }
    // No size is given because the primary surface takes that of the display mode.
    plat::IDirectDrawSurface* Primary() {
        plat::DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = plat::DDSD_CAPS;
        d.ddsCaps.dwCaps = plat::DDSCAPS_PRIMARYSURFACE;
        plat::IDirectDrawSurface* s = nullptr;
        return dd_->CreateSurface(&d, &s, nullptr) == plat::DD_OK ? s : nullptr;
    }

private:
    plat::IDirectDraw2* dd_ = nullptr;
};

// Rows are stepped by lPitch, which may be larger than 4 * width: pixel (1, 2) is at 2 * lPitch +
// 4. This works for 32-bit surfaces only. A failed lock gives 0xDEADBEEF, which masked to 24 bits
// is 0xADBEEF, a value no check here expects, so the failure shows.
std::uint32_t Read32(plat::IDirectDrawSurface* s, int x, int y) {
    plat::DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    if (s->Lock(nullptr, &d, plat::DDLOCK_WAIT, nullptr) != plat::DD_OK) return 0xDEADBEEF;
    std::uint32_t v = 0;
    std::memcpy(&v, static_cast<std::uint8_t*>(d.lpSurface) + y * d.lPitch + 4 * x, 4);
    s->Unlock(nullptr);
    return v;
}

// The test must fill in mode before the enumeration starts, since CountMode compares every mode
// with it.
struct Seen {
    int count;
    bool current;
    plat::DEVMODEA mode;
};

plat::HRESULT PLAT_STDMETHOD CountMode(plat::DDSURFACEDESC* d, void* context) {
    auto* s = static_cast<Seen*>(context);
    ++s->count;
    // Once a match has been seen the flag stays true, whatever modes follow; returning
    // DDENUMRET_OK keeps the enumeration going.
    s->current = s->current || (d->dwWidth == s->mode.dmPelsWidth && d->dwHeight == s->mode.dmPelsHeight &&
                                d->ddpfPixelFormat.dwRGBBitCount == s->mode.dmBitsPerPel);
    return plat::DDENUMRET_OK;
}

}  // namespace

// --- windows ---

TEST(PlatformWindows, RectanglesOfTopLevelAndChildWindows) {
    Window top(30, 40, 120, 90);
    ASSERT_NE(top.get(), nullptr);
    EXPECT_TRUE(plat::IsWindow(top.get()));
    plat::RECT r{};
    ASSERT_TRUE(plat::GetWindowRect(top.get(), &r));
    // Right and bottom are position plus size: 30 + 120 = 150 and 40 + 90 = 130. The client area
    // below has the same 120 x 90, so the test window has no frame.
    EXPECT_TRUE(Equal(r, 30, 40, 150, 130));
    ASSERT_TRUE(plat::GetClientRect(top.get(), &r));
    EXPECT_TRUE(Equal(r, 0, 0, 120, 90));
    plat::POINT p{5, 6};
    ASSERT_TRUE(plat::ClientToScreen(top.get(), &p));
    EXPECT_EQ(p.x, 35);
    EXPECT_EQ(p.y, 46);

    // A child is placed relative to its parent's client area: 30 + 10 = 40 and 40 + 20 = 60 on the
    // screen, with the far corner at (70, 85).
    Window child(10, 20, 30, 25, plat::WS_CHILD | plat::WS_VISIBLE, top.get());
    ASSERT_NE(child.get(), nullptr);
    EXPECT_EQ(plat::GetParent(child.get()), top.get());
    EXPECT_EQ(plat::GetParent(top.get()), nullptr);
    ASSERT_TRUE(plat::GetWindowRect(child.get(), &r));
    EXPECT_TRUE(Equal(r, 40, 60, 70, 85));

    // Moving the parent moves the child with it.
    ASSERT_TRUE(plat::SetWindowPos(top.get(), nullptr, 0, 0, 200, 100, plat::SWP_NOZORDER));
    ASSERT_TRUE(plat::GetWindowRect(child.get(), &r));
    EXPECT_TRUE(Equal(r, 10, 20, 40, 45));
    ASSERT_TRUE(plat::GetClientRect(top.get(), &r));
    EXPECT_TRUE(Equal(r, 0, 0, 200, 100));
}

TEST(PlatformWindows, StylesAndDestruction) {
    // A raw handle instead of the Window helper, because this test destroys the window itself and
    // goes on using the handle.
    plat::HWND w = plat::CreateWindowExA(0, "STATIC", "", plat::WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                         nullptr);
    ASSERT_NE(w, nullptr);
    const plat::LONG style = plat::GetWindowLongA(w, plat::GWL_STYLE);
    EXPECT_TRUE(static_cast<plat::DWORD>(style) & plat::WS_POPUP);
    const plat::LONG wanted = static_cast<plat::LONG>(plat::WS_POPUP | plat::WS_CLIPSIBLINGS | plat::WS_CLIPCHILDREN);
    // SetWindowLongA returns the previous value, here the style read above.
    EXPECT_EQ(plat::SetWindowLongA(w, plat::GWL_STYLE, wanted), style);
    // Masked, so style bits the system adds by itself don't fail the check.
    EXPECT_EQ(plat::GetWindowLongA(w, plat::GWL_STYLE) & wanted, wanted);
    ASSERT_TRUE(plat::SetWindowPos(w, nullptr, 0, 0, 10, 10, plat::SWP_SHOWWINDOW | plat::SWP_NOZORDER));
    EXPECT_TRUE(static_cast<plat::DWORD>(plat::GetWindowLongA(w, plat::GWL_STYLE)) & plat::WS_VISIBLE);
    ASSERT_TRUE(plat::DestroyWindow(w));
    EXPECT_FALSE(plat::IsWindow(w));
    // A null window would give the DC of the screen, but the handle of a destroyed window must
    // give none.
    EXPECT_EQ(plat::GetDC(w), nullptr);
    plat::RECT r{};
    EXPECT_FALSE(plat::GetWindowRect(w, &r));
}

TEST(PlatformWindows, MessagePumpDrains) {
    plat::MSG msg{};
    int n = 0;
    // Messages are dispatched, not just removed, because a WM_PAINT stays pending until its window
    // has been painted. The bound of 10000 keeps a queue that refills itself from hanging the
    // test.
    while (plat::PeekMessageA(&msg, nullptr, 0, 0, plat::PM_REMOVE) && n < 10000) {
        plat::TranslateMessage(&msg);
        plat::DispatchMessageA(&msg);
        ++n;
    }
    EXPECT_FALSE(plat::PeekMessageA(&msg, nullptr, 0, 0, plat::PM_NOREMOVE));
}

// --- window DCs and clip boxes ---

TEST(PlatformWindowDC, PixelsRoundTripThroughTheClientDC) {
    Window w(50, 60, 40, 30);
    plat::HDC dc = plat::GetDC(w.get());
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(plat::SetPixel(dc, 3, 4, Rgb(200, 100, 48)), Rgb(200, 100, 48));
    EXPECT_EQ(plat::GetPixel(dc, 3, 4), Rgb(200, 100, 48));
    // Outside the client area nothing is drawn.
    EXPECT_EQ(plat::GetPixel(dc, 40, 0), plat::CLR_INVALID);
    plat::RECT box{};
    EXPECT_EQ(plat::GetClipBox(dc, &box), plat::SIMPLEREGION);
    EXPECT_TRUE(Equal(box, 0, 0, 40, 30));
    // The new clip is the overlap with the 40 x 30 client area, so the bottom asked for as 50 ends
    // at 30.
    EXPECT_EQ(plat::IntersectClipRect(dc, 10, 5, 20, 50), plat::SIMPLEREGION);
    EXPECT_EQ(plat::GetClipBox(dc, &box), plat::SIMPLEREGION);
    EXPECT_TRUE(Equal(box, 10, 5, 20, 30));
    plat::SetPixel(dc, 3, 4, Rgb(1, 2, 3));  // clipped out (Windows says -1, Wine the colour)
    EXPECT_EQ(plat::SetPixel(dc, 12, 6, Rgb(0, 0, 255)), Rgb(0, 0, 255));
    EXPECT_EQ(plat::GetPixel(dc, 12, 6), Rgb(0, 0, 255));
    // The clip belongs to this use of the DC, so releasing it is what the checks on the next DC
    // depend on.
    plat::ReleaseDC(w.get(), dc);
    // A new DC has the whole client area again, and the clipped pixel was left alone.
    dc = plat::GetDC(w.get());
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(plat::GetPixel(dc, 3, 4), Rgb(200, 100, 48));
    EXPECT_EQ(plat::GetClipBox(dc, &box), plat::SIMPLEREGION);
    EXPECT_TRUE(Equal(box, 0, 0, 40, 30));
    plat::ReleaseDC(w.get(), dc);
}

TEST(PlatformWindowDC, ClipBoxFollowsTheWindowOrigin) {
    Dib dib(Spec(32, 20, 10));
    ASSERT_TRUE(dib.ok());
    plat::RECT box{};
    EXPECT_EQ(plat::GetClipBox(dib.dc(), &box), plat::SIMPLEREGION);
    EXPECT_TRUE(Equal(box, 0, 0, 20, 10));
    plat::SetWindowOrgEx(dib.dc(), 5, 3, nullptr);
    EXPECT_EQ(plat::GetClipBox(dib.dc(), &box), plat::SIMPLEREGION);
    // With the window origin at (5, 3), logical (5, 3) is the device's (0, 0), so the same 20 x 10
    // area now reads as 5..25 by 3..13.
    EXPECT_TRUE(Equal(box, 5, 3, 25, 13));
    // The clip is kept in device coordinates: (6, 4, 8, 9) less the origin (5, 3) is (1, 1, 3, 6),
    // which is what shows once the origin is back at zero.
    EXPECT_EQ(plat::IntersectClipRect(dib.dc(), 6, 4, 8, 9), plat::SIMPLEREGION);
    plat::SetWindowOrgEx(dib.dc(), 0, 0, nullptr);
    EXPECT_EQ(plat::GetClipBox(dib.dc(), &box), plat::SIMPLEREGION);
    EXPECT_TRUE(Equal(box, 1, 1, 3, 6));
    // The clip spans x from 1 to 3 and this rectangle begins at 10, so nothing is left.
    EXPECT_EQ(plat::IntersectClipRect(dib.dc(), 10, 0, 12, 10), plat::NULLREGION);
}

// --- display settings ---

TEST(PlatformDisplaySettings, ModesAreListedAndTheCurrentOneCanBeSetAndRestored) {
    plat::DEVMODEA current{};
    ASSERT_TRUE(plat::EnumDisplaySettingsA(nullptr, plat::ENUM_CURRENT_SETTINGS, &current));
    EXPECT_GT(current.dmPelsWidth, 0u);
    EXPECT_GT(current.dmBitsPerPel, 0u);
    bool listed = false;
    plat::DEVMODEA m{};
    plat::DWORD n = 0;
    // Modes are asked for by index until the call fails, which leaves n as their count; the bound
    // stops an enumeration that never ends.
    for (; n < 10000 && plat::EnumDisplaySettingsA(nullptr, n, &m); ++n)
        listed = listed || (m.dmPelsWidth == current.dmPelsWidth && m.dmPelsHeight == current.dmPelsHeight &&
                            m.dmBitsPerPel == current.dmBitsPerPel);
    EXPECT_GT(n, 0u);
    EXPECT_TRUE(listed);

    plat::DEVMODEA same{};
    // Only the fields named here count, so the refresh rate and everything else left at zero are
    // not requested.
    same.dmFields = plat::DM_BITSPERPEL | plat::DM_PELSWIDTH | plat::DM_PELSHEIGHT;
    same.dmBitsPerPel = current.dmBitsPerPel;
    same.dmPelsWidth = current.dmPelsWidth;
    same.dmPelsHeight = current.dmPelsHeight;
    // CDS_TEST only asks whether the mode would be accepted. The next call really sets it, for the
    // time being, and the one with null goes back to the stored settings.
    EXPECT_EQ(plat::ChangeDisplaySettingsA(&same, plat::CDS_TEST), plat::DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(plat::ChangeDisplaySettingsA(&same, plat::CDS_FULLSCREEN), plat::DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(plat::ChangeDisplaySettingsA(nullptr, 0), plat::DISP_CHANGE_SUCCESSFUL);
    plat::DEVMODEA after{};
    ASSERT_TRUE(plat::EnumDisplaySettingsA(nullptr, plat::ENUM_CURRENT_SETTINGS, &after));
    EXPECT_EQ(after.dmPelsWidth, current.dmPelsWidth);
    EXPECT_EQ(after.dmBitsPerPel, current.dmBitsPerPel);

    plat::DEVMODEA odd = same;
    // The copy keeps the field flags and colour depth, so only the size is at fault. CDS_TEST
    // makes sure the screen isn't changed even if the size were accepted.
    odd.dmPelsWidth = 1234;
    odd.dmPelsHeight = 77;
    EXPECT_EQ(plat::ChangeDisplaySettingsA(&odd, plat::CDS_TEST), plat::DISP_CHANGE_BADMODE);
}

// --- StretchDIBits ---

TEST(PlatformStretchDIBits, BottomUpSourcesCountRowsFromTheBottom) {
    // A 2 x 3 bottom-up DIB: rows top to bottom red, green, blue.
    Info info{};
    info.header.biSize = sizeof info.header;
    info.header.biWidth = 2;
    // A positive height is what makes the DIB bottom-up; a negative one would mean top-down rows.
    info.header.biHeight = 3;
    info.header.biPlanes = 1;
    info.header.biBitCount = 32;
    // Each value is 0x00RRGGBB, so 0x0000FF is blue and 0xFF0000 is red.
    const std::uint32_t bits[6] = {0x0000FF, 0x0000FF, 0x00FF00, 0x00FF00, 0xFF0000, 0xFF0000};  // bottom row first
    Dib dest(Spec(32, 8, 8));
    ASSERT_TRUE(dest.ok());
    // The whole picture, doubled.
    EXPECT_GT(plat::StretchDIBits(dest.dc(), 0, 0, 4, 6, 0, 0, 2, 3, bits, info.get(), plat::DIB_RGB_COLORS,
                                  plat::SRCCOPY),
              0);
    // Doubled, each source row covers two destination rows: red 0 and 1, green 2 and 3, blue 4 and
    // 5.
    EXPECT_EQ(plat::GetPixel(dest.dc(), 3, 0), Rgb(255, 0, 0));
    EXPECT_EQ(plat::GetPixel(dest.dc(), 0, 3), Rgb(0, 255, 0));
    EXPECT_EQ(plat::GetPixel(dest.dc(), 1, 5), Rgb(0, 0, 255));
    // Column 4 is the first one past the 4-pixel-wide picture and must still hold the zero the DIB
    // began with.
    EXPECT_EQ(plat::GetPixel(dest.dc(), 4, 0), 0u);
    // Source row 0 is the bottom one: (0, 0, 2, 1) is the blue row.
    EXPECT_GT(plat::StretchDIBits(dest.dc(), 6, 0, 2, 2, 0, 0, 2, 1, bits, info.get(), plat::DIB_RGB_COLORS,
                                  plat::SRCCOPY),
              0);
    EXPECT_EQ(plat::GetPixel(dest.dc(), 7, 1), Rgb(0, 0, 255));
}

// --- DirectDraw ---

TEST(PlatformDirectDraw, OffscreenSurfacesLockBlitAndDCRoundTrips) {
    DirectDraw dd;
    ASSERT_TRUE(dd.ok());
    plat::IDirectDrawSurface* primary = dd.Primary();
    ASSERT_NE(primary, nullptr);
    plat::DDPIXELFORMAT screen{};
    screen.dwSize = sizeof screen;
    ASSERT_EQ(primary->GetPixelFormat(&screen), plat::DD_OK);
    primary->Release();
    // Read32 and the red mask below assume 4-byte pixels, so other screen depths are skipped. The
    // primary surface is released beforehand so the skip doesn't leak it.
    if (screen.dwRGBBitCount != 32) GTEST_SKIP() << "the pixel checks below read 32-bit pixels";

    for (bool system : {false, true}) {
        plat::IDirectDrawSurface* s = dd.Offscreen(10, 7, system);
        ASSERT_NE(s, nullptr) << system;
        plat::DDPIXELFORMAT pf{};
        pf.dwSize = sizeof pf;
        ASSERT_EQ(s->GetPixelFormat(&pf), plat::DD_OK);
        EXPECT_EQ(pf.dwRGBBitCount, 32u);
        EXPECT_EQ(pf.dwRBitMask, 0xFF0000u);

        // Lock and write, read through the DC.
        plat::DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        ASSERT_EQ(s->Lock(nullptr, &d, plat::DDLOCK_WAIT, nullptr), plat::DD_OK);
        ASSERT_NE(d.lpSurface, nullptr);
        // Ten pixels of 4 bytes need 40; the pitch may be larger because of padding.
        EXPECT_GE(d.lPitch, 40);
        EXPECT_EQ(d.dwWidth, 10u);
        EXPECT_EQ(d.dwHeight, 7u);
        const std::uint32_t value = 0x123456;
        std::memcpy(d.lpSurface, &value, 4);
        // The lock must end before GetDC, as a surface can't be locked and lend out a DC at the
        // same time.
        EXPECT_EQ(s->Unlock(nullptr), plat::DD_OK);
        plat::HDC dc = nullptr;
        ASSERT_EQ(s->GetDC(&dc), plat::DD_OK);
        EXPECT_EQ(plat::GetPixel(dc, 0, 0), Rgb(0x12, 0x34, 0x56));  // bytes blue, green, red
        plat::SetPixel(dc, 1, 2, Rgb(1, 2, 3));
        plat::HDC second = nullptr;
        // A surface lends out one DC at a time, so the second request is refused while the first
        // is still held.
        EXPECT_EQ(s->GetDC(&second), plat::DDERR_DCALREADYCREATED);
        EXPECT_EQ(s->ReleaseDC(dc), plat::DD_OK);
        // The mask drops the top byte, which carries no colour. Rgb(1, 2, 3) has red first, giving
        // 0x010203 in the surface.
        EXPECT_EQ(Read32(s, 1, 2) & 0xFFFFFF, 0x010203u);

        // Colour fills: inside only; a rectangle past the edge is refused.
        plat::DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        fx.dwFillColor = 0xABCDEF;
        // Right and bottom are exclusive: (3, 3) is the last pixel filled and (4, 4) the first
        // left alone.
        plat::RECT r{2, 2, 4, 4};
        EXPECT_EQ(s->Blt(&r, nullptr, nullptr, plat::DDBLT_COLORFILL | plat::DDBLT_WAIT, &fx), plat::DD_OK);
        EXPECT_EQ(Read32(s, 3, 3) & 0xFFFFFF, 0xABCDEFu);
        EXPECT_EQ(Read32(s, 4, 4) & 0xFFFFFF, 0u);
        // The surface is 10 x 7, and this rectangle reaches 12 and 9. It is refused as a whole,
        // not cut to the part that fits.
        plat::RECT outside{8, 5, 12, 9};
        EXPECT_EQ(s->Blt(&outside, nullptr, nullptr, plat::DDBLT_COLORFILL | plat::DDBLT_WAIT, &fx),
                  plat::DDERR_INVALIDRECT);

        // Copies to another surface: BltFast and Blt, stretched.
        plat::IDirectDrawSurface* t = dd.Offscreen(10, 7, !system);
        ASSERT_NE(t, nullptr);
        plat::RECT from{2, 2, 4, 4};
        // BltFast takes only the destination corner and never scales: the 2 x 2 source covers x 5
        // to 6 and y 3 to 4, so (7, 4) stays zero.
        EXPECT_EQ(t->BltFast(5, 3, s, &from, plat::DDBLTFAST_WAIT), plat::DD_OK);
        EXPECT_EQ(Read32(t, 6, 4) & 0xFFFFFF, 0xABCDEFu);
        EXPECT_EQ(Read32(t, 7, 4) & 0xFFFFFF, 0u);
        // 9 + 2 = 11 passes the width of 10, which BltFast refuses like the fill above.
        EXPECT_EQ(t->BltFast(9, 3, s, &from, plat::DDBLTFAST_WAIT), plat::DDERR_INVALIDRECT);
        plat::RECT to{0, 0, 4, 4};
        // Blt takes a destination rectangle and stretches the 2 x 2 source to 4 x 4, hence the
        // checks at both opposite corners.
        EXPECT_EQ(t->Blt(&to, s, &from, plat::DDBLT_WAIT, nullptr), plat::DD_OK);
        EXPECT_EQ(Read32(t, 0, 0) & 0xFFFFFF, 0xABCDEFu);
        EXPECT_EQ(Read32(t, 3, 3) & 0xFFFFFF, 0xABCDEFu);
        EXPECT_EQ(s->IsLost(), plat::DD_OK);
        t->Release();
        s->Release();
    }
}

TEST(PlatformDirectDraw, PrimaryClipperAndScanLine) {
    DirectDraw dd;
    ASSERT_TRUE(dd.ok());
    plat::IDirectDrawSurface* primary = dd.Primary();
    ASSERT_NE(primary, nullptr);
    plat::DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    ASSERT_EQ(primary->GetSurfaceDesc(&d), plat::DD_OK);
    EXPECT_EQ(static_cast<int>(d.dwWidth), plat::GetSystemMetrics(plat::SM_CXSCREEN));
    EXPECT_EQ(static_cast<int>(d.dwHeight), plat::GetSystemMetrics(plat::SM_CYSCREEN));

    Window w(10, 20, 50, 40);
    plat::IDirectDrawClipper* clipper = nullptr;
    ASSERT_EQ(dd->CreateClipper(0, &clipper, nullptr), plat::DD_OK);
    EXPECT_EQ(clipper->SetHWnd(0, w.get()), plat::DD_OK);
    plat::HWND back = nullptr;
    EXPECT_EQ(clipper->GetHWnd(&back), plat::DD_OK);
    EXPECT_EQ(back, w.get());
    EXPECT_EQ(primary->SetClipper(clipper), plat::DD_OK);
    plat::DDSCAPS caps{plat::DDSCAPS_BACKBUFFER};
    plat::IDirectDrawSurface* attached = nullptr;
    // The primary was created without a back buffer, so there is nothing attached to find and
    // nothing to flip to.
    EXPECT_EQ(primary->GetAttachedSurface(&caps, &attached), plat::DDERR_NOTFOUND);
    EXPECT_EQ(primary->Flip(nullptr, plat::DDFLIP_WAIT), plat::DDERR_NOTFLIPPABLE);
    // The clipper is detached before its release, so the primary no longer holds on to it.
    EXPECT_EQ(primary->SetClipper(nullptr), plat::DD_OK);
    clipper->Release();
    primary->Release();

    plat::DWORD line = 0;
    const plat::HRESULT hr = dd->GetScanLine(&line);
    // Where the beam is when the call is made is a matter of chance, so both answers count as
    // correct.
    EXPECT_TRUE(hr == plat::DD_OK || hr == plat::DDERR_VERTICALBLANKINPROGRESS) << hr;
    EXPECT_EQ(dd->WaitForVerticalBlank(plat::DDWAITVB_BLOCKBEGIN, nullptr), plat::DD_OK);
}

TEST(PlatformDirectDraw, DisplayModesIncludeTheCurrentOne) {
    DirectDraw dd;
    ASSERT_TRUE(dd.ok());
    Seen seen{0, false, {}};
    // Must come before the enumeration, because CountMode reads this mode through the context
    // pointer.
    ASSERT_TRUE(plat::EnumDisplaySettingsA(nullptr, plat::ENUM_CURRENT_SETTINGS, &seen.mode));
    // With refresh rates listed separately the same size and depth can come up several times, so
    // the count is only required to be above zero.
    EXPECT_EQ(dd->EnumDisplayModes(plat::DDEDM_REFRESHRATES | plat::DDEDM_STANDARDVGAMODES, nullptr, &seen, CountMode),
              plat::DD_OK);
    EXPECT_GT(seen.count, 0);
    EXPECT_TRUE(seen.current);
}
