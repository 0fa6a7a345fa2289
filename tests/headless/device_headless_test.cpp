// Device surfaces against the headless platform's controls: display-mode switches of both drivers
// over the virtual screen, what presenting leaves on the screen, the vertical blank, the fixed
// debug messages and DirectDraw failing.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "korvel/surface.h"
#include "platform/headless_control.h"
#include "platform/headless_display.h"
#include "platform/plat_display.h"
#include "surface/surface_directdraw.h"

using namespace korvel;
namespace headless = plat::headless;

extern "C" {
// Declared here by hand with C linkage, so these signatures have to match the definitions exactly;
// the linker does not check the parameters.
int kv_GetPixelFormatTable(void* dest, i32 count, u32 flags);
int kv_CopyDCScaled(void* source, void* destination, i32 srcX, i32 srcY, i32 destX, i32 destY, i32 srcWidth,
                    i32 srcHeight, i32 destWidth, i32 destHeight, int pumpMessages, int keepAspect);
}

namespace {

// The screen, the scan line and the DirectDraw switch are reached through free functions and
// outlive a test, so the fixture saves the screen first and puts all three back afterwards.
class HeadlessDevices : public testing::Test {
protected:
    void SetUp() override {
        saved_ = headless::CurrentScreen();
        // Logged searches the shared debug log, so messages of an earlier test have to go before
        // this one starts.
        headless::ClearDebugOutput();
    }
    // Runs even when an ASSERT leaves the test body early, so a test may switch DirectDraw off or
    // change the mode without undoing it itself.
    void TearDown() override {
        headless::SetScanLine(0);
        headless::SetDirectDrawAvailable(true);
        headless::ConfigureScreen(saved_);
    }
    // Members of ScreenConfig not set here keep their defaults. Passing the present size again
    // still counts as a display change, which the presenting test relies on.
    static void Configure(int width, int height, int bits) {
        headless::ScreenConfig c;
        c.width = width;
        c.height = height;
        c.bits = bits;
        headless::ConfigureScreen(c);
    }
    // Compares whole messages, so the expected text needs its ">> " prefix and its trailing
    // newline.
    static bool Logged(const std::string& message) {
        for (const std::string& m : headless::RecentDebugOutput())
            if (m == message) return true;
        return false;
    }
    // The pointer stays null if no prototype is found, since the call's result is not looked at.
    // The prototype is borrowed: no test deletes it.
    static cSurface* DirectDrawPrototype(i32 type = 1) {
        cSurface* p = nullptr;
        GetSurfacePrototype(&p, 32, type, 2);
        return p;
    }

    headless::ScreenConfig saved_;
};

// A popup without border or caption has no frame, so its client area begins at x, y on the screen
// and client pixels map to screen pixels by plain addition. The caller destroys the window.
plat::HWND NewWindow(int x, int y, int width, int height) {
    return plat::CreateWindowExA(0, "STATIC", "", plat::WS_POPUP | plat::WS_VISIBLE, x, y, width, height, nullptr,
                                 nullptr, nullptr, nullptr);
}

}  // namespace

TEST_F(HeadlessDevices, PresentingDrawsInsideTheWindowOnly) {
    Configure(320, 200, 32);
    plat::HWND w = NewWindow(100, 50, 20, 10);
    cSurface dd, window;
    dd.Create(40, 30, DirectDrawPrototype());
    window.CreateFromWindow(w, 0);
    ASSERT_TRUE(dd.IsValid() && window.IsValid());
    ASSERT_EQ(dd.AttachWindow(w), 1);
    dd.FillRect(0, 0, 40, 30, Rgb(255, 0, 0));
    // One odd pixel away from the corner shows that the picture is neither shifted nor mirrored:
    // (2, 1) has to land at (100 + 2, 50 + 1).
    dd.SetPixel(2, 1, Rgb(0, 255, 0));
    EXPECT_EQ(dd.Blit(&window, 0, 0, 0, 0, 40, 30, 0, 0, 0, 0), 1);
    EXPECT_EQ(headless::ScreenPixel(100, 50), Rgb(255, 0, 0));
    EXPECT_EQ(headless::ScreenPixel(102, 51), Rgb(0, 255, 0));
    // The window spans 100..119 by 50..59, so this is its last pixel.
    EXPECT_EQ(headless::ScreenPixel(119, 59), Rgb(255, 0, 0));
    // The clipper keeps the rest of the 40 x 30 picture off the screen.
    EXPECT_EQ(headless::ScreenPixel(120, 50), 0u);
    // The first row below the window; the checks around it take the first column to the right and
    // the last one to the left. 0 means that nothing was drawn there.
    EXPECT_EQ(headless::ScreenPixel(100, 60), 0u);
    EXPECT_EQ(headless::ScreenPixel(99, 50), 0u);

    // A display change loses the primary; the next present restores it.
    Configure(320, 200, 32);
    // Nothing is called in between to restore the surface, so the blit has to do that itself and
    // still return 1.
    EXPECT_EQ(dd.Blit(&window, 0, 0, 0, 0, 40, 30, 0, 0, 0, 0), 1);
    EXPECT_EQ(headless::ScreenPixel(102, 51), Rgb(0, 255, 0));

    // The screen's pixels come back with BlitFromDC.
    cSurface back;
    back.Create(8, 8, DirectDrawPrototype(3));
    ASSERT_TRUE(back.IsValid());
    // With a null DC the source is the screen. Reading from (100, 50) puts the window's corner at
    // (0, 0), so the green pixel from screen (102, 51) is expected at (2, 1).
    EXPECT_EQ(back.GetImpl()->BlitFromDC(0, 0, nullptr, 100, 50, 8, 8, 0, 0, 0), 1);
    u32 c = 0;
    ASSERT_TRUE(back.GetPixel(2, 1, &c));
    EXPECT_EQ(c, Rgb(0, 255, 0));
    plat::DestroyWindow(w);
}

TEST_F(HeadlessDevices, DirectDrawFullScreenModeAndBack) {
    Configure(1024, 768, 32);
    plat::HWND w = NewWindow(30, 40, 200, 100);
    // Kept to show below that the way back from full screen also restores the style.
    const plat::LONG style = plat::GetWindowLongA(w, plat::GWL_STYLE);
    cSurface s;
    s.Create(64, 64, DirectDrawPrototype());
    ASSERT_TRUE(s.IsValid());
    ASSERT_EQ(s.SetDisplayMode(w, 800, 600, 16), 1);
    EXPECT_EQ(headless::CurrentScreen().width, 800);
    EXPECT_EQ(headless::CurrentScreen().bits, 16);
    // The surface takes on the size and depth of the mode and gives up its own 64 x 64.
    EXPECT_EQ(s.GetWidth(), 800);
    EXPECT_EQ(s.GetHeight(), 600);
    EXPECT_EQ(s.GetDepth(), 16);
    EXPECT_EQ(headless::ScreenPixel(0, 0), 0u);  // cleared to black
    plat::RECT r{};
    plat::GetWindowRect(w, &r);
    EXPECT_EQ(r.right, 800);
    EXPECT_EQ(r.bottom, 600);
    // The prototypes now report the display's new depth.
    cSurface* p = nullptr;
    // 32 bits are asked for, so a depth of 16 can only come from the display.
    EXPECT_EQ(GetSurfacePrototype(&p, 32, 2, 2), 1);
    EXPECT_EQ(p->GetDepth(), 16);
    // The primary has no flip chain: no back buffer to attach.
    cSurface backBuffer;
    EXPECT_EQ(backBuffer.CreateFromBackBuffer(), 0);
    EXPECT_TRUE(Logged(">> cDDSurface::MakeInstance failed!\n"));

    s.RestoreDisplayMode(w);
    EXPECT_EQ(headless::CurrentScreen().width, 1024);
    EXPECT_EQ(headless::CurrentScreen().bits, 32);
    plat::GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 30);
    // The left edge 30 plus the width 200: the window is back at its place and size from before
    // the switch.
    EXPECT_EQ(r.right, 230);
    EXPECT_EQ(plat::GetWindowLongA(w, plat::GWL_STYLE), style);
    // A mode the display does not have leaves everything as it was.
    EXPECT_EQ(s.SetDisplayMode(w, 1234, 77, 32), 0);
    EXPECT_EQ(headless::CurrentScreen().width, 1024);
    // Still the width from the successful switch: neither restoring the display nor the refused
    // mode resizes the surface.
    EXPECT_EQ(s.GetWidth(), 800);
    plat::DestroyWindow(w);
}

TEST_F(HeadlessDevices, DibSectionModeChangesSwitchTheScreen) {
    Configure(1024, 768, 32);
    cSurface s;
    cSurface* p = nullptr;
    // The last argument is 0 where DirectDrawPrototype passes 2, so the mode change goes through
    // the other driver.
    GetSurfacePrototype(&p, 32, 2, 0);
    s.Create(4, 4, p);
    ASSERT_EQ(s.SetDisplayMode(nullptr, 640, 480, 8), 1);
    EXPECT_EQ(headless::CurrentScreen().width, 640);
    EXPECT_EQ(headless::CurrentScreen().bits, 8);
    // Only a palettised display offers the extra 8-bit record.
    u32 table[4][8] = {};
    // The table has room for 4 records of 8 values; the result counts the records delivered.
    ASSERT_EQ(kv_GetPixelFormatTable(table, 4, 0x20), 1);
    EXPECT_EQ(table[0][0], 8u);
    EXPECT_EQ(table[0][2], 0x23u);
    s.RestoreDisplayMode(nullptr);
    EXPECT_EQ(headless::CurrentScreen().width, 1024);
    // The same request finds no record once the screen is back at 32 bits. Only the count matters
    // here, as the table still holds the old values.
    EXPECT_EQ(kv_GetPixelFormatTable(table, 4, 0x20), 0);
}

TEST_F(HeadlessDevices, EightBitDirectDrawSurfacesMatchTheirPalette) {
    Configure(640, 480, 8);
    cSurface s;
    s.Create(8, 8, DirectDrawPrototype());
    ASSERT_TRUE(s.IsValid());
    EXPECT_EQ(s.GetDepth(), 8);
    ASSERT_NE(s.GetPalette(), nullptr);
    EXPECT_NE(s.FillRect(0, 0, 8, 8, Rgb(255, 255, 255)), 0);
    u32 c = 0;
    ASSERT_TRUE(s.GetPixel(7, 7, &c));
    // An 8-bit surface stores an index, so reading back yields the palette's own entry. The
    // expected value is therefore looked up through the nearest index instead of being taken as
    // pure white.
    EXPECT_EQ(c, s.GetPaletteColor(s.GetNearestIndex(Rgb(255, 255, 255))));
}

TEST_F(HeadlessDevices, ScanLineAndVerticalBlank) {
    Configure(320, 200, 32);
    cSurface s;
    s.Create(4, 4, DirectDrawPrototype());
    ASSERT_TRUE(s.IsValid());
    headless::SetScanLine(123);
    EXPECT_EQ(s.GetImpl()->GetScanLine(), 123);
    headless::SetScanLine(200);
    EXPECT_EQ(s.GetImpl()->GetScanLine(), 32000);
    // A thread without DirectDraw objects of its own gets -1 and no vertical blank.
    int line = 0, waited = 1;
    // The surface belongs to the main thread, so the outcome depends on the calling thread and not
    // on the surface. line and waited start with values that would fail the checks, and the join
    // makes sure they are written before being read.
    std::thread([&] {
        line = s.GetImpl()->GetScanLine();
        waited = s.WaitVerticalBlank();
    }).join();
    EXPECT_EQ(line, -1);
    EXPECT_EQ(waited, 0);
}

TEST_F(HeadlessDevices, FailuresWriteTheirMessages) {
    cSurface s;
    s.Create(4, 4, DirectDrawPrototype());
    ASSERT_TRUE(s.IsValid());
    // The call still returns 1 for a null window, so the debug message is what tells of the
    // failure.
    EXPECT_EQ(s.AttachWindow(nullptr), 1);
    EXPECT_TRUE(Logged(">> cDDSurface::AttachWindow didn't succeed!\n"));

    // Without DirectDraw a thread that has none cannot make a surface.
    headless::SetDirectDrawAvailable(false);
    // Drops the AttachWindow message, so that the check at the end sees only what the failed
    // creation writes.
    headless::ClearDebugOutput();
    u32 error = 0;
    bool valid = true;
    cSurface* prototype = DirectDrawPrototype();
    // The main thread already got its DirectDraw objects with the surface above, so only a new
    // thread has to ask for them and be refused. The results are copied out because t is gone when
    // the thread ends.
    std::thread([&] {
        cSurface t;
        t.Create(4, 4, prototype);
        valid = t.IsValid();
        error = t.GetLastError();
    }).join();
    EXPECT_FALSE(valid);
    EXPECT_EQ(error, ERR_OUT_OF_MEMORY);
    EXPECT_TRUE(Logged(">> cDDSurface::MakeInstance failed!\n"));
}

TEST_F(HeadlessDevices, SurfacesGiveBackTheirGdiObjects) {
    Configure(320, 200, 32);
    plat::HWND w = NewWindow(10, 10, 30, 20);
    {
        // The DirectDraw objects of the thread live on; make them before counting.
        cSurface warmUp;
        warmUp.Create(2, 2, DirectDrawPrototype());
        ASSERT_TRUE(warmUp.IsValid());
    }
    // Taken after the window and the warm-up surface exist, so only the objects of the surfaces in
    // the next block can change the count.
    const std::size_t before = headless::LiveGdiObjects();
    {
        // Declared in a block of their own so that their destructors have run before the count is
        // compared.
        cSurface client, whole, screen, dd, system;
        client.CreateFromWindow(w, 0);
        whole.CreateFromWindow(w, 1);
        screen.CreateFromDC(nullptr);
        dd.Create(16, 16, DirectDrawPrototype());
        system.Create(16, 16, DirectDrawPrototype(3));
        ASSERT_TRUE(client.IsValid() && whole.IsValid() && screen.IsValid() && dd.IsValid() && system.IsValid());
        // Shows that the counter does react to surfaces; without it the equality at the end could
        // hold for no reason.
        EXPECT_GT(headless::LiveGdiObjects(), before);
        EXPECT_NE(dd.Blit(&client, 0, 0, 0, 0, 16, 16, 0, 0, 0, 0), 0);
        SurfaceDC dc = dd.GetDC();
        ASSERT_NE(dc, nullptr);
        EXPECT_EQ(dd.Blit(&client, 0, 0, 0, 0, 16, 16, 0, 0, 0, 0), 0);  // not while its DC is out
        EXPECT_NE(dd.Stretch(&whole, 0, 0, 8, 8, 0, 0, 16, 16, 0, 0, 0, 0), 0);  // a DC already out: shared
        dd.ReleaseDC(dc);
    }
    EXPECT_EQ(headless::LiveGdiObjects(), before);
    plat::DestroyWindow(w);
}

TEST_F(HeadlessDevices, CopyDCScaledFromAPalettisedScreen) {
    Configure(64, 32, 8);
    plat::HDC screen = plat::GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    plat::SetPixel(screen, 1, 0, Rgb(255, 0, 0));  // a static colour of the system palette
    struct {
        plat::BITMAPINFOHEADER header;
        plat::RGBQUAD colours[1];
    } info{};
    info.header.biSize = sizeof info.header;
    info.header.biWidth = 8;
    // A negative height makes the rows run from the top down.
    info.header.biHeight = -8;
    info.header.biPlanes = 1;
    info.header.biBitCount = 32;
    void* bits = nullptr;
    plat::HBITMAP section =
        plat::CreateDIBSection(nullptr, reinterpret_cast<plat::BITMAPINFO*>(&info), plat::DIB_RGB_COLORS, &bits, nullptr, 0);
    plat::HDC dest = plat::CreateCompatibleDC(nullptr);
    plat::HGDIOBJ old = plat::SelectObject(dest, section);
    // The DC and the section are made before this count, so the comparison covers only what the
    // copy itself makes.
    const std::size_t before = headless::LiveGdiObjects();
    EXPECT_EQ(kv_CopyDCScaled(screen, dest, 0, 0, 0, 0, 4, 2, 8, 8, 0, 1), 1);
    EXPECT_EQ(headless::LiveGdiObjects(), before);  // its bitmap, DC and palette are gone again
    // 4 x 2 onto 8 x 8 keeping the aspect: 8 x 4, the red pixel doubled at (2..3, 0..1).
    EXPECT_EQ(plat::GetPixel(dest, 3, 1), Rgb(255, 0, 0));
    // This pixel comes from source pixel (0, 0), which was never painted. The 8 x 4 picture starts
    // at the top; centred in the 8 rows, it would have the red pixel in rows 2..3.
    EXPECT_EQ(plat::GetPixel(dest, 1, 1), 0u);
    // A bitmap has to be out of its DC before it is deleted, hence the order of these calls.
    plat::SelectObject(dest, old);
    plat::DeleteDC(dest);
    plat::DeleteObject(section);
    plat::ReleaseDC(nullptr, screen);
}
