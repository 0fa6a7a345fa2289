// Surfaces over device contexts and DirectDraw, display modes, and the exported display
// functions. They run on both builds: against the headless platform and against Windows (Wine).
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "korvel/surface.h"
#include "platform/plat_display.h"
#include "surface/surface_directdraw.h"
#include "unit/platform_test_support.h"

using namespace korvel;
using TestDib = platform_test::Dib;
using platform_test::Window;
using platform_test::Spec;

extern "C" {
int kv_GetPixelFormatTable(void* dest, i32 count, u32 flags);
int kv_CopyDCScaled(void* source, void* destination, i32 srcX, i32 srcY, i32 destX, i32 destY, i32 srcWidth,
                    i32 srcHeight, i32 destWidth, i32 destHeight, int pumpMessages, int keepAspect);
int kv_GetVirtualScreenRect(i32* rect);
}

namespace {


cSurface* Prototype(i32 bits, i32 type, i32 driver = 0) {
    cSurface* p = nullptr;
    GetSurfacePrototype(&p, bits, type, driver);
    return p;
}

int ScreenBits() {
    plat::HDC screen = plat::GetDC(nullptr);
    const int bits = plat::GetDeviceCaps(screen, plat::BITSPIXEL) * plat::GetDeviceCaps(screen, plat::PLANES);
    plat::ReleaseDC(nullptr, screen);
    return bits;
}

int KORVEL_STDCALL CountModes(const DisplayModeInfo* mode, void* user) {
    auto* modes = static_cast<std::vector<DisplayModeInfo>*>(user);
    modes->push_back(*mode);
    return 1;
}

int KORVEL_STDCALL FirstModeOnly(const DisplayModeInfo* mode, void* user) {
    static_cast<std::vector<DisplayModeInfo>*>(user)->push_back(*mode);
    return 0;
}

}  // namespace

// --- surfaces over device contexts ---

TEST(DCSurface, OverACallersDCDrawsThroughIt) {
    TestDib dib(Spec(32, 16, 8));
    ASSERT_TRUE(dib.ok());
    cSurface s;
    s.CreateFromDC(dib.dc());
    ASSERT_TRUE(s.IsValid());
    EXPECT_EQ(s.GetLastError(), 0u);
    cSurfaceImpl* impl = s.GetImpl();
    EXPECT_EQ(impl->GetKind(), 2);
    EXPECT_EQ(impl->HasDC(), 1);
    EXPECT_EQ(impl->IsDCOnly(), 1);
    EXPECT_EQ(s.GetDC(), static_cast<SurfaceDC>(dib.dc()));
    EXPECT_EQ(s.GetWidth(), 16);
    EXPECT_EQ(s.GetHeight(), 8);

    EXPECT_EQ(s.SetPixel(3, 2, Rgb(10, 20, 30)), 1);
    EXPECT_EQ(dib.pixel32(3, 2) & 0xFFFFFF, 0x0A141Eu);
    // No pixel memory: reads, fills and palette requests do nothing.
    u32 colour = 0;
    EXPECT_EQ(s.GetPixel(3, 2, &colour), 0);
    EXPECT_EQ(s.FillRect(0, 0, 4, 4, Rgb(255, 0, 0)), 0);
    EXPECT_EQ(dib.pixel32(0, 0), 0u);
    EXPECT_EQ(s.GetPixelPointer(), nullptr);
    s.ReleasePixelPointer(nullptr);

    i32 x, y, w, h;
    s.GetClipRect(&x, &y, &w, &h);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    s.SetClipRect(2, 1, 5, 3);
    s.GetClipRect(&x, &y, &w, &h);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 1);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    s.SetPixel(0, 0, Rgb(1, 1, 1));  // outside the clip now
    EXPECT_EQ(dib.pixel32(0, 0), 0u);

    // The origin goes into the DC and GetDCOrigin packs it.
    impl->SetDCOrigin(-3, 7);
    EXPECT_EQ(impl->GetDCOrigin(), (7u << 16) | 0xFFFDu);

    // A caller's DC stays the caller's (with the clip the surface gave it).
    s.Delete();
    EXPECT_EQ(plat::SetPixel(dib.dc(), 0, 9, Rgb(0, 0, 255)), Rgb(0, 0, 255));  // device (3, 2)
}

TEST(DCSurface, CopiesToAndFromOtherSurfaces) {
    TestDib dib(Spec(32, 16, 8));
    ASSERT_TRUE(dib.ok());
    cSurface dcs, section;
    dcs.CreateFromDC(dib.dc());
    section.Create(8, 8, Prototype(32, 2));
    ASSERT_TRUE(dcs.IsValid() && section.IsValid());

    // A DIB section onto the DC: a GDI copy.
    section.FillRect(0, 0, 8, 8, Rgb(0, 255, 0));
    section.SetPixel(1, 1, Rgb(255, 0, 0));
    EXPECT_NE(section.Blit(&dcs, 4, 2, 0, 0, 3, 3, 0, 0, 0, 0), 0);
    EXPECT_EQ(dib.pixel32(5, 3) & 0xFFFFFF, 0xFF0000u);  // red: bytes blue, green, red
    EXPECT_EQ(dib.pixel32(4, 2) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(dib.pixel32(7, 2), 0u);

    // The DC onto a DIB section: the section's copy from a DC.
    cSurface back;
    back.Create(8, 8, Prototype(32, 1));
    ASSERT_TRUE(back.IsValid());
    back.FillRect(0, 0, 8, 8, 0);
    EXPECT_NE(dcs.Blit(&back, 0, 0, 4, 2, 3, 3, 0, 0, 0, 0), 0);
    u32 c = 0;
    ASSERT_TRUE(back.GetPixel(1, 1, &c));
    EXPECT_EQ(c, Rgb(255, 0, 0));
    // Stretched, doubled.
    EXPECT_NE(dcs.Stretch(&back, 0, 0, 6, 6, 4, 2, 3, 3, 0, 0, 0, 0), 0);
    ASSERT_TRUE(back.GetPixel(3, 3, &c));
    EXPECT_EQ(c, Rgb(255, 0, 0));
    ASSERT_TRUE(back.GetPixel(0, 0, &c));
    EXPECT_EQ(c, Rgb(0, 255, 0));

    // A memory surface cannot take a copy from a DC: nothing is drawn.
    cSurface memory;
    memory.Create(4, 4, Prototype(32, 0));
    EXPECT_EQ(dcs.Blit(&memory, 0, 0, 0, 0, 4, 4, 0, 0, 0, 0), 0);
}

TEST(DCSurface, OverWindowsAndTheScreen) {
    Window w(20, 30, 64, 48);
    ASSERT_NE(w.get(), nullptr);
    cSurface client, whole, screen;
    client.CreateFromWindow(w.get(), 0);
    whole.CreateFromWindow(w.get(), 1);
    screen.CreateFromDC(nullptr);
    ASSERT_TRUE(client.IsValid() && whole.IsValid() && screen.IsValid());
    EXPECT_EQ(client.GetWidth(), 64);
    EXPECT_EQ(client.GetHeight(), 48);
    EXPECT_EQ(whole.GetWidth(), 64);
    EXPECT_EQ(screen.GetWidth(), plat::GetSystemMetrics(plat::SM_CXSCREEN));
    EXPECT_EQ(screen.GetHeight(), plat::GetSystemMetrics(plat::SM_CYSCREEN));
    EXPECT_EQ(client.SetPixel(5, 6, Rgb(200, 100, 48)), 1);
    EXPECT_EQ(plat::GetPixel(static_cast<plat::HDC>(client.GetDC()), 5, 6), Rgb(200, 100, 48));

    // A DC surface copies to another DC surface with BitBlt.
    TestDib dib(Spec(32, 16, 16));
    ASSERT_TRUE(dib.ok());
    cSurface target;
    target.CreateFromDC(dib.dc());
    EXPECT_NE(client.Blit(&target, 1, 1, 5, 6, 1, 1, 0, 0, 0, 0), 0);
    EXPECT_EQ(dib.pixel32(1, 1) & 0xFFFFFF, 0xC86430u);

    // The display world's switch to a DC of its own: the window's DC goes back, the new one is
    // not the surface's to release.
    static_cast<cDCSurface*>(client.GetImpl())->ReplaceDC(dib.dc());
    EXPECT_EQ(client.SetPixel(2, 2, Rgb(0, 0, 255)), 1);
    EXPECT_EQ(dib.pixel32(2, 2) & 0xFFFFFF, 0x0000FFu);
    client.Delete();
    EXPECT_EQ(plat::SetPixel(dib.dc(), 3, 3, Rgb(0, 0, 255)), Rgb(0, 0, 255));

    cSurface none;
    plat::HWND gone = plat::CreateWindowExA(0, "STATIC", "", plat::WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr,
                                            nullptr);
    plat::DestroyWindow(gone);
    none.CreateFromWindow(gone, 0);
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(none.GetLastError(), ERR_OUT_OF_MEMORY);
}

// --- DirectDraw surfaces ---

class DirectDrawSurface : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(detail::IsDirectDrawUsable());
        for (int i = 0; i < 2; ++i) {
            surfaces[i].Create(16, 8, Prototype(32, i == 0 ? 1 : 3, 2));
            ASSERT_TRUE(surfaces[i].IsValid()) << i;
        }
        if (surfaces[0].GetDepth() != 32) GTEST_SKIP() << "pixel values below are for 32-bit displays";
    }
    cSurface surfaces[2];
};

TEST_F(DirectDrawSurface, PixelsFillsAndLocks) {
    for (cSurface& s : surfaces) {
        EXPECT_EQ(s.GetDriver(), 2);
        EXPECT_NE(s.FillRect(0, 0, 16, 8, Rgb(0, 0, 255)), 0);
        EXPECT_NE(s.SetPixel(2, 3, Rgb(10, 20, 30)), 0);
        u32 c = 0;
        ASSERT_TRUE(s.GetPixel(2, 3, &c));
        EXPECT_EQ(c, Rgb(10, 20, 30));
        ASSERT_TRUE(s.GetPixel(15, 7, &c));
        EXPECT_EQ(c, Rgb(0, 0, 255));
        // The clip rectangle limits the fill.
        s.SetClipRect(0, 0, 4, 4);
        EXPECT_NE(s.FillRect(0, 0, 16, 8, Rgb(255, 0, 0)), 0);
        s.ResetClipRect();
        ASSERT_TRUE(s.GetPixel(3, 3, &c));
        EXPECT_EQ(c, Rgb(255, 0, 0));
        ASSERT_TRUE(s.GetPixel(4, 4, &c));
        EXPECT_EQ(c, Rgb(0, 0, 255));

        // Nested locks: the pixels stay addressable until the outer Unlock.
        u8* outer = s.GetPixelPointer();
        ASSERT_NE(outer, nullptr);
        EXPECT_EQ(s.GetImpl()->Lock(), 1);
        s.GetImpl()->Unlock();
        EXPECT_EQ(s.GetImpl()->desc.firstRow, outer);
        EXPECT_NE(s.GetPixel(2, 3, &c), 0);  // a read inside the outer lock
        EXPECT_EQ(s.GetImpl()->GetDC(), nullptr);  // no DC while locked
        s.ReleasePixelPointer(outer);
        EXPECT_EQ(s.GetImpl()->desc.firstRow, nullptr);
    }
}

TEST_F(DirectDrawSurface, NestedDCsAreOneDC) {
    cSurfaceImpl* impl = surfaces[0].GetImpl();
    SurfaceDC first = impl->GetDC();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(impl->GetDC(), first);
    EXPECT_EQ(impl->Lock(), 0);  // not while a DC is out
    plat::SetPixel(static_cast<plat::HDC>(first), 1, 1, Rgb(1, 2, 3));
    impl->ReleaseDC(first);
    EXPECT_EQ(impl->Lock(), 0);  // the outer GetDC still holds it
    impl->ReleaseDC(first);
    ASSERT_EQ(impl->Lock(), 1);
    impl->Unlock();
    u32 c = 0;
    ASSERT_TRUE(surfaces[0].GetPixel(1, 1, &c));
    EXPECT_EQ(c, Rgb(1, 2, 3));
}

TEST_F(DirectDrawSurface, CopiesBetweenSurfaces) {
    cSurface& a = surfaces[0];
    cSurface& b = surfaces[1];
    a.FillRect(0, 0, 16, 8, Rgb(0, 255, 0));
    a.SetPixel(0, 0, Rgb(255, 0, 0));
    b.FillRect(0, 0, 16, 8, 0);
    // The hardware copy, clipped by the destination's clip rectangle.
    b.SetClipRect(0, 0, 6, 8);
    EXPECT_EQ(a.Blit(&b, 4, 1, 0, 0, 4, 2, 0, 0, 0, 0), 1);
    b.ResetClipRect();
    u32 c = 0;
    ASSERT_TRUE(b.GetPixel(4, 1, &c));
    EXPECT_EQ(c, Rgb(255, 0, 0));
    ASSERT_TRUE(b.GetPixel(5, 2, &c));
    EXPECT_EQ(c, Rgb(0, 255, 0));
    ASSERT_TRUE(b.GetPixel(6, 1, &c));
    EXPECT_EQ(c, 0u);
    EXPECT_EQ(a.Blit(&b, 20, 1, 0, 0, 4, 2, 0, 0, 0, 0), 0);  // nothing left after clipping

    // With the memory blitter (flags 2) to and from memory surfaces.
    cSurface memory;
    memory.Create(16, 8, Prototype(32, 0));
    ASSERT_NE(a.Blit(&memory, 0, 0, 0, 0, 16, 8, 0, 0, 0, 2), 0);
    ASSERT_TRUE(memory.GetPixel(0, 0, &c));
    EXPECT_EQ(c, Rgb(255, 0, 0));
    memory.SetPixel(3, 3, Rgb(9, 9, 9));
    ASSERT_NE(memory.Blit(&b, 0, 0, 0, 0, 16, 8, 0, 0, 0, 0), 0);
    ASSERT_TRUE(b.GetPixel(3, 3, &c));
    EXPECT_EQ(c, Rgb(9, 9, 9));

    // MoveRect within one surface.
    EXPECT_NE(b.MoveRect(10, 4, 3, 3, 2, 2), 0);
    ASSERT_TRUE(b.GetPixel(10, 4, &c));
    EXPECT_EQ(c, Rgb(9, 9, 9));

    // Copy from the screen: the primary surface, clipped to the surface.
    EXPECT_EQ(a.GetImpl()->BlitFromDC(12, 6, nullptr, 0, 0, 10, 10, 0, 0, 0), 1);
}

TEST_F(DirectDrawSurface, DriverInfoAndVerticalBlank) {
    DriverInfo info{};
    EXPECT_EQ(surfaces[1].GetDriverInfo(&info), static_cast<int>(sizeof(DriverInfo)));
    EXPECT_EQ(info.size, sizeof(DriverInfo));
    EXPECT_NE(info.directDraw, nullptr);
    EXPECT_NE(info.primary, nullptr);
    EXPECT_NE(info.surface, nullptr);
    EXPECT_EQ(info.reserved, nullptr);
    EXPECT_EQ(info.systemMemory, 1u);
    EXPECT_EQ(surfaces[0].GetDriverInfo(nullptr), static_cast<int>(sizeof(DriverInfo)));
    EXPECT_EQ(surfaces[0].WaitVerticalBlank(), 1);
    const int line = surfaces[0].GetImpl()->GetScanLine();
    EXPECT_TRUE(line == 32000 || (line >= 0 && line < plat::GetSystemMetrics(plat::SM_CYSCREEN))) << line;
    EXPECT_EQ(surfaces[0].IsPrimary(), 0);
    EXPECT_EQ(surfaces[0].CreateFromBackBuffer(), 0);  // no full-screen mode
}

TEST_F(DirectDrawSurface, PresentsToAWindow) {
    Window w(40, 50, 32, 16);
    cSurface window;
    window.CreateFromWindow(w.get(), 0);
    ASSERT_TRUE(window.IsValid());
    EXPECT_EQ(surfaces[0].AttachWindow(w.get()), 1);
    DriverInfo info{};
    surfaces[0].GetDriverInfo(&info);
    EXPECT_NE(info.clipper, nullptr);
    surfaces[0].FillRect(0, 0, 16, 8, Rgb(0, 0, 255));
    EXPECT_EQ(surfaces[0].Blit(&window, 0, 0, 0, 0, 16, 8, 0, 0, 0, 0), 1);
    EXPECT_EQ(surfaces[0].Blit(&window, 0, 0, 20, 20, 4, 4, 0, 0, 0, 0), 1);  // nothing inside the source
    // Stretched onto the window through the DCs.
    EXPECT_NE(surfaces[0].Stretch(&window, 0, 0, 32, 16, 0, 0, 16, 8, 0, 0, 0, 0), 0);
    EXPECT_EQ(plat::GetPixel(static_cast<plat::HDC>(window.GetDC()), 31, 15), Rgb(0, 0, 255));
    EXPECT_EQ(surfaces[0].AttachWindow(nullptr), 1);
    surfaces[0].GetDriverInfo(&info);
    EXPECT_EQ(info.clipper, nullptr);
}

// --- display modes ---

TEST(DisplayModes, EnumerationThroughBothDrivers) {
    plat::DEVMODEA current{};
    ASSERT_TRUE(plat::EnumDisplaySettingsA(nullptr, plat::ENUM_CURRENT_SETTINGS, &current));
    for (int driver : {0, 2}) {
        cSurface s;
        s.Create(4, 4, Prototype(32, 1, driver));
        ASSERT_TRUE(s.IsValid());
        std::vector<DisplayModeInfo> modes;
        s.EnumDisplayModes(reinterpret_cast<void*>(&CountModes), &modes);
        ASSERT_FALSE(modes.empty()) << driver;
        bool found = false;
        for (const DisplayModeInfo& m : modes)
            found = found || (m.width == static_cast<i32>(current.dmPelsWidth) &&
                              m.height == static_cast<i32>(current.dmPelsHeight) &&
                              m.bits == static_cast<i32>(current.dmBitsPerPel));
        EXPECT_TRUE(found) << driver;
        std::vector<DisplayModeInfo> first;
        s.EnumDisplayModes(reinterpret_cast<void*>(&FirstModeOnly), &first);
        EXPECT_EQ(first.size(), 1u) << driver;
    }
}

TEST(DisplayModes, DibSectionsSetAndRestoreTheCurrentMode) {
    plat::DEVMODEA current{};
    ASSERT_TRUE(plat::EnumDisplaySettingsA(nullptr, plat::ENUM_CURRENT_SETTINGS, &current));
    Window w(30, 40, 100, 80);
    cSurface s, copy;
    s.Create(4, 4, Prototype(32, 2));
    copy.Create(4, 4, Prototype(32, 2));
    ASSERT_TRUE(s.IsValid() && copy.IsValid());
    const plat::LONG style = plat::GetWindowLongA(w.get(), plat::GWL_STYLE);
    const i32 width = static_cast<i32>(current.dmPelsWidth), height = static_cast<i32>(current.dmPelsHeight);
    ASSERT_EQ(s.SetDisplayMode(w.get(), width, height, static_cast<i32>(current.dmBitsPerPel)), 1);
    plat::RECT r{};
    plat::GetWindowRect(w.get(), &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, width);
    // WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, shown.
    EXPECT_EQ(static_cast<plat::DWORD>(plat::GetWindowLongA(w.get(), plat::GWL_STYLE)) & 0xFF000000u, 0x96000000u);

    // The state moves to another surface of the same kind, which then restores.
    copy.CopyDisplayState(&s);
    copy.RestoreDisplayMode(w.get());
    plat::GetWindowRect(w.get(), &r);
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.top, 40);
    EXPECT_EQ(r.right, 130);
    EXPECT_EQ(plat::GetWindowLongA(w.get(), plat::GWL_STYLE) & ~static_cast<plat::LONG>(plat::WS_VISIBLE),
              style & ~static_cast<plat::LONG>(plat::WS_VISIBLE));
    // A mode that does not exist is refused, and nothing is changed.
    EXPECT_EQ(s.SetDisplayMode(nullptr, 1234, 77, 32), 0);
    plat::DEVMODEA after{};
    ASSERT_TRUE(plat::EnumDisplaySettingsA(nullptr, plat::ENUM_CURRENT_SETTINGS, &after));
    EXPECT_EQ(after.dmPelsWidth, current.dmPelsWidth);
    s.RestoreDisplayMode(nullptr);
}

// --- exported display functions ---

TEST(DisplayFunctions, PixelFormatTable) {
    u32 table[10][8];
    std::memset(table, 0xCC, sizeof table);
    EXPECT_EQ(kv_GetPixelFormatTable(table, 10, 0), 4);
    const u32 expected[4][3] = {{8, 8, 3}, {16, 15, 6}, {24, 24, 4}, {8, 8, 3}};
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 3; ++k) EXPECT_EQ(table[i][k], expected[i][k]) << i;
        for (int k = 3; k < 8; ++k) EXPECT_EQ(table[i][k], 0u) << i;
    }
    EXPECT_EQ(table[4][0], 0xCCCCCCCCu);  // nothing past the records copied
    EXPECT_EQ(kv_GetPixelFormatTable(table, 2, 0), 2);
    EXPECT_EQ(kv_GetPixelFormatTable(table, 0, 0), 0);
    EXPECT_EQ(kv_GetPixelFormatTable(nullptr, 10, 0), 0);
    const int palettised = ScreenBits() == 8 ? 1 : 0;
    EXPECT_EQ(kv_GetPixelFormatTable(table, 10, 0x20), palettised);
}

TEST(DisplayFunctions, CopyDCScaledKeepsTheAspect) {
    TestDib source(Spec(32, 100, 50));
    ASSERT_TRUE(source.ok());
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) source.setPixel32(x, y, x < 50 ? 0xFF0000 : 0x0000FF);
    struct Case {
        int keep;
        int width, height;  // what the copy covers
    } cases[] = {{1, 300, 150}, {0, 300, 300}};
    for (const Case& c : cases) {
        TestDib dest(Spec(32, 300, 300));
        ASSERT_TRUE(dest.ok());
        EXPECT_EQ(kv_CopyDCScaled(source.dc(), dest.dc(), 0, 0, 0, 0, 100, 50, 300, 300, 1, c.keep), 1);
        EXPECT_EQ(dest.pixel32(0, 0) & 0xFFFFFF, 0xFF0000u) << c.keep;
        EXPECT_EQ(dest.pixel32(c.width - 1, c.height - 1) & 0xFFFFFF, 0x0000FFu) << c.keep;
        if (c.height < 300) EXPECT_EQ(dest.pixel32(150, c.height), 0u);
    }
    TestDib dest(Spec(32, 8, 8));
    EXPECT_EQ(kv_CopyDCScaled(source.dc(), dest.dc(), 0, 0, 0, 0, 0, 50, 8, 8, 0, 1), 0);
    EXPECT_EQ(kv_CopyDCScaled(nullptr, dest.dc(), 0, 0, 0, 0, 10, 10, 8, 8, 0, 0), 0);
}

TEST(DisplayFunctions, CopyDCScaledCopiesTheGivenArea) {
    // Four 10 x 10 quadrants; each copy takes one of them, whole, into a 20 x 20 area at (4, 6).
    TestDib source(Spec(32, 20, 20));
    ASSERT_TRUE(source.ok());
    const u32 colours[2][2] = {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFF00}};  // [top/bottom][left/right]
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) source.setPixel32(x, y, colours[y / 10][x / 10]);
    for (int qy = 0; qy < 2; ++qy)
        for (int qx = 0; qx < 2; ++qx) {
            TestDib dest(Spec(32, 30, 30));
            ASSERT_TRUE(dest.ok());
            EXPECT_EQ(kv_CopyDCScaled(source.dc(), dest.dc(), qx * 10, qy * 10, 4, 6, 10, 10, 20, 20, 0, 0), 1);
            for (const auto& p : {std::pair{4, 6}, std::pair{23, 6}, std::pair{4, 25}, std::pair{23, 25},
                                  std::pair{13, 15}})
                EXPECT_EQ(dest.pixel32(p.first, p.second) & 0xFFFFFF, colours[qy][qx])
                    << qx << "," << qy << " at " << p.first << "," << p.second;
            EXPECT_EQ(dest.pixel32(3, 6) & 0xFFFFFF, 0u);
            EXPECT_EQ(dest.pixel32(24, 26) & 0xFFFFFF, 0u);
        }
}

TEST(DisplayFunctions, VirtualScreenRect) {
    i32 rect[4] = {-1, -1, -1, -1};
    kv_GetVirtualScreenRect(rect);
    EXPECT_EQ(rect[2] - rect[0], plat::GetSystemMetrics(plat::SM_CXVIRTUALSCREEN));
    EXPECT_EQ(rect[3] - rect[1], plat::GetSystemMetrics(plat::SM_CYVIRTUALSCREEN));
    EXPECT_EQ(kv_GetVirtualScreenRect(nullptr), 0);
}
