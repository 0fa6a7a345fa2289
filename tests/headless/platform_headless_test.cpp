// The headless platform through its controls: screen formats, display settings, the palettised
// screen, system colours, handle bookkeeping, threads, and the GDI details measured on Wine that
// Windows may do differently (so they are not in the conformance tests of tests/unit/).
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless_control.h"
#include "platform/plat.h"
#include "unit/platform_test_support.h"

using namespace platform_test;
namespace headless = plat::headless;

namespace {

// Exercises the simulated screen, GDI and kernel calls through plat, while the headless controls
// set up state and inspect the outcome. The screen configuration is shared by the whole process,
// so tests that change it derive from this fixture, which saves it and puts it back even when an
// assertion ends a test early. The other suites run on whatever screen is in force and judge by
// handle counts, return values and pixels read back. Late GDI tests compare whole blits with
// expected tables or with a slower copy made pixel by pixel.
class HeadlessScreen : public testing::Test {
protected:
    void SetUp() override { saved_ = headless::CurrentScreen(); }
    void TearDown() override { headless::ConfigureScreen(saved_); }

    // The failure flags keep their ScreenConfig defaults here, so a test that needs
    // enumSettingsFails or noScreenDC builds its own configuration.
    static void Configure(int width, int height, int bits) {
        headless::ScreenConfig c;
        c.width = width;
        c.height = height;
        c.bits = bits;
        headless::ConfigureScreen(c);
    }

    headless::ScreenConfig saved_;
};

}  // namespace

// --- Screen formats ---

TEST_F(HeadlessScreen, FifteenAndSixteenBitScreensDifferInGreen) {
    for (int bits : {15, 16}) {
        Configure(64, 32, bits);
        plat::HDC screen = plat::GetDC(nullptr);
        ASSERT_NE(screen, nullptr);
        // Both depths report 16 bits per pixel, so the display mode below, or a green value that
        // just 5-6-5 can hold, has to tell them apart.
        EXPECT_EQ(plat::GetDeviceCaps(screen, plat::BITSPIXEL), 16);
        plat::DEVMODEA mode{};
        ASSERT_TRUE(plat::EnumDisplaySettingsA(nullptr, plat::ENUM_CURRENT_SETTINGS, &mode));
        EXPECT_EQ(mode.dmBitsPerPel, static_cast<plat::DWORD>(bits));
        // Green 4 is 00000100. Five bits keep 4 >> 3 = 0, so it reads back as black; six bits keep
        // 4 >> 2 = 1, which expands to 4 again.
        const plat::COLORREF set = plat::SetPixel(screen, 3, 3, Rgb(0, 4, 0));
        const plat::COLORREF back = plat::GetPixel(screen, 3, 3);
        EXPECT_EQ(set, back);
        EXPECT_EQ(back, bits == 15 ? 0u : Rgb(0, 4, 0)) << bits;
        EXPECT_EQ(headless::ScreenPixel(3, 3), back);
        // Bits replicate downwards: the top of each field reads as full intensity.
        EXPECT_EQ(plat::SetPixel(screen, 0, 0, Rgb(255, 255, 255)), Rgb(255, 255, 255));
        // 0x84 is 10000 followed by 100, the top bits of that same field, so it survives the round
        // trip unchanged.
        EXPECT_EQ(plat::SetPixel(screen, 0, 0, Rgb(0x84, 0, 0)), Rgb(0x84, 0, 0));
        plat::ReleaseDC(nullptr, screen);
    }
}

TEST_F(HeadlessScreen, EachDepthReportsItsCapabilities) {
    for (int bits : {8, 15, 16, 24, 32}) {
        Configure(320, 200, bits);
        EXPECT_EQ(plat::GetSystemMetrics(plat::SM_CXSCREEN), 320);
        EXPECT_EQ(plat::GetSystemMetrics(plat::SM_CYSCREEN), 200);
        plat::HDC screen = plat::GetWindowDC(nullptr);
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(plat::GetDeviceCaps(screen, plat::BITSPIXEL), bits == 15 ? 16 : bits);
        EXPECT_EQ(plat::GetDeviceCaps(screen, plat::HORZRES), 320);
        EXPECT_EQ(plat::GetDeviceCaps(screen, plat::VERTRES), 200);
        EXPECT_EQ(plat::GetDeviceCaps(screen, plat::PLANES), 1);
        const bool palettised = bits == 8;
        EXPECT_EQ((plat::GetDeviceCaps(screen, plat::RASTERCAPS) & plat::RC_PALETTE) != 0, palettised);
        EXPECT_EQ(plat::GetDeviceCaps(screen, plat::SIZEPALETTE), palettised ? 256 : 0);
        // The palettised screen counts its 20 static colours, while deeper ones answer -1.
        // NUMRESERVED below stays 20 at every depth in the list.
        EXPECT_EQ(plat::GetDeviceCaps(screen, plat::NUMCOLORS), palettised ? 20 : -1);
        EXPECT_EQ(plat::GetDeviceCaps(screen, plat::NUMRESERVED), 20);
        // A memory DC answers for the screen.
        plat::HDC mem = plat::CreateCompatibleDC(nullptr);
        EXPECT_EQ(plat::GetDeviceCaps(mem, plat::BITSPIXEL), plat::GetDeviceCaps(screen, plat::BITSPIXEL));
        EXPECT_EQ(plat::GetDeviceCaps(mem, plat::RASTERCAPS), plat::GetDeviceCaps(screen, plat::RASTERCAPS));
        plat::DeleteDC(mem);
        EXPECT_EQ(plat::ReleaseDC(nullptr, screen), 1);
    }
}

TEST_F(HeadlessScreen, ConfiguringClearsTheScreen) {
    Configure(16, 16, 32);
    plat::HDC screen = plat::GetDC(nullptr);
    plat::SetPixel(screen, 1, 1, Rgb(1, 2, 3));
    EXPECT_EQ(headless::ScreenPixel(1, 1), Rgb(1, 2, 3));
    // Same size but another depth: the pixel set above must be gone, even when read through a DC
    // obtained before the change.
    Configure(16, 16, 24);
    // The DC shows the new screen.
    EXPECT_EQ(plat::GetPixel(screen, 1, 1), 0u);
    // Columns run from 0 to 15, so x = 16 is the first one outside.
    EXPECT_EQ(headless::ScreenPixel(16, 0), plat::CLR_INVALID);
    plat::ReleaseDC(nullptr, screen);
    EXPECT_EQ(headless::CurrentScreen().bits, 24);
}

TEST_F(HeadlessScreen, UnknownConfigurationsAreSanitised) {
    headless::ScreenConfig c;
    c.width = -5;
    c.height = 100000;
    c.bits = 12;
    headless::ConfigureScreen(c);
    const headless::ScreenConfig now = headless::CurrentScreen();
    // Each field is repaired on its own: the negative width becomes the default 1024, the
    // oversized height is capped at 16384, and the unsupported depth 12 becomes 32.
    EXPECT_EQ(now.width, 1024);
    EXPECT_EQ(now.height, 16384);
    EXPECT_EQ(now.bits, 32);
}

TEST_F(HeadlessScreen, ScreenPixelsCanBeSavedAsABmpFile) {
    Configure(5, 3, 16);
    plat::HDC screen = plat::GetDC(nullptr);
    plat::SetPixel(screen, 4, 0, Rgb(255, 0, 0));
    plat::ReleaseDC(nullptr, screen);
    const std::string path = testing::TempDir() + "korvel_platform_screen.bmp";
    ASSERT_TRUE(headless::SaveScreenBmp(path.c_str()));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The buffer is larger than the 102 bytes expected, so a file that is too long also fails the
    // size check.
    std::vector<std::uint8_t> file(200);
    file.resize(std::fread(file.data(), 1, file.size(), f));
    std::fclose(f);
    // Removed before the checks on the content, so a failing assertion leaves no file behind.
    std::remove(path.c_str());
    // The 16-bit screen is saved with 24-bit pixels: 5 of them take 15 bytes, padded to 16 per
    // row. With headers of 14 and 40 bytes, three rows make 102.
    ASSERT_EQ(file.size(), 14u + 40u + 3u * 16u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    // Bottom-up: the top row is the last; pixel 4 of it is red.
    const std::uint8_t* top = file.data() + 54 + 2 * 16;
    // Pixel 4 starts at byte 4 * 3 = 12, and its bytes are stored as blue, green, red.
    EXPECT_EQ(top[12], 0);
    EXPECT_EQ(top[13], 0);
    EXPECT_EQ(top[14], 255);
    EXPECT_FALSE(headless::SaveScreenBmp("/nonexistent-dir/x.bmp"));
}

// The first use of the platform reads KORVEL_SCREEN: checked in a child run of this program.
TEST(HeadlessEnvironment, TheFirstUseReadsKorvelScreen) {
    // This branch runs in the child, which inherits both variables from the command built below.
    // It reports through its exit status and returns here, otherwise it would start children of
    // its own.
    if (const char* expected = std::getenv("KORVEL_PLATFORM_TEST_EXPECT")) {
        const headless::ScreenConfig c = headless::CurrentScreen();
        EXPECT_EQ(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.bits), expected);
        return;
    }
    char self[PATH_MAX];
    // readlink writes no terminator, so one byte of the buffer is held back for the zero stored
    // afterwards.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    const auto run = [&](const char* value, const char* expected) {
        // The filter limits the child to this suite, so no other test can use the platform before
        // the configuration is read. The program's path is quoted because it may contain spaces.
        const std::string command = std::string("KORVEL_SCREEN='") + value + "' KORVEL_PLATFORM_TEST_EXPECT=" + expected +
                                    " '" + self + "' --gtest_filter=HeadlessEnvironment.* >/dev/null 2>&1";
        return std::system(command.c_str());
    };
    EXPECT_EQ(run("800x600x16", "800x600x16"), 0);
    EXPECT_EQ(run("640x480x8", "640x480x8"), 0);
    // A value that cannot be parsed gives the complete default screen. In the next case just the
    // depth is unsupported, so 320x200 is kept and 12 becomes 32.
    EXPECT_EQ(run("nonsense", "1024x768x32"), 0);
    EXPECT_EQ(run("320x200x12", "320x200x32"), 0);
    EXPECT_NE(run("800x600x16", "1x1x1"), 0);  // the check itself can fail
}

// --- Display settings ---

TEST_F(HeadlessScreen, DisplaySettingsCanFail) {
    headless::ScreenConfig c;
    c.bits = 16;
    c.enumSettingsFails = true;
    headless::ConfigureScreen(c);
    plat::DEVMODEA mode{};
    EXPECT_FALSE(plat::EnumDisplaySettingsA(nullptr, plat::ENUM_CURRENT_SETTINGS, &mode));
    // Numbered modes still answer.
    EXPECT_TRUE(plat::EnumDisplaySettingsA(nullptr, 0, &mode));
}

TEST_F(HeadlessScreen, DisplayModesIncludeTheCurrentOne) {
    for (int bits : {15, 24}) {
        // 700x500 is not a customary display size, so finding it in the list shows that the
        // configured mode is added to the fixed ones.
        Configure(700, 500, bits);
        plat::DEVMODEA mode{};
        bool found = false;
        // Declared outside the loop because, once enumeration fails, it holds the number of modes.
        // The upper bound below catches a list that grows unexpectedly.
        plat::DWORD n = 0;
        for (; plat::EnumDisplaySettingsA(nullptr, n, &mode); ++n) {
            EXPECT_EQ(mode.dmDisplayFrequency, 60u);
            found = found || (mode.dmPelsWidth == 700 && mode.dmPelsHeight == 500 && mode.dmBitsPerPel == static_cast<plat::DWORD>(bits));
        }
        EXPECT_TRUE(found) << bits;
        EXPECT_GE(n, 9u);
        EXPECT_LT(n, 20u);
    }
    plat::DEVMODEA mode{};
    // The first display can be addressed by name as well as by null. A second display and a
    // missing output structure are both refused.
    EXPECT_TRUE(plat::EnumDisplaySettingsA("\\\\.\\DISPLAY1", plat::ENUM_CURRENT_SETTINGS, &mode));
    EXPECT_FALSE(plat::EnumDisplaySettingsA("\\\\.\\DISPLAY2", plat::ENUM_CURRENT_SETTINGS, &mode));
    EXPECT_FALSE(plat::EnumDisplaySettingsA(nullptr, plat::ENUM_CURRENT_SETTINGS, nullptr));
}

TEST_F(HeadlessScreen, WithoutAScreenDCMemoryDCsStillWork) {
    headless::ScreenConfig c;
    c.noScreenDC = true;
    headless::ConfigureScreen(c);
    EXPECT_EQ(plat::GetDC(nullptr), nullptr);
    EXPECT_EQ(plat::GetWindowDC(nullptr), nullptr);
    Dib dib(Spec(32, 2, 2));
    EXPECT_TRUE(dib.ok());
    // Capabilities are still answered through the section's memory DC, although both requests for
    // a screen DC gave null.
    EXPECT_EQ(plat::GetDeviceCaps(dib.dc(), plat::BITSPIXEL), 32);
}

// --- The palettised screen ---

TEST_F(HeadlessScreen, PalettisedScreenHasTheStaticColours) {
    Configure(32, 32, 8);
    plat::HDC screen = plat::GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    plat::PALETTEENTRY entries[256];
    // With a null buffer the call just reports how many entries there are.
    EXPECT_EQ(plat::GetSystemPaletteEntries(screen, 0, 0, nullptr), 256u);
    ASSERT_EQ(plat::GetSystemPaletteEntries(screen, 0, 256, entries), 256u);
    // The static colours sit at both ends of the palette, ten at 0 to 9 and ten at 246 to 255, so
    // the samples come from either end.
    EXPECT_EQ(entries[1].peRed, 128);
    EXPECT_EQ(entries[1].peGreen, 0);
    EXPECT_EQ(entries[8].peGreen, 220);
    EXPECT_EQ(entries[9].peBlue, 240);
    EXPECT_EQ(entries[246].peRed, 255);
    EXPECT_EQ(entries[246].peBlue, 240);
    EXPECT_EQ(entries[249].peRed, 255);
    EXPECT_EQ(entries[249].peGreen, 0);
    EXPECT_EQ(entries[255].peRed + entries[255].peGreen + entries[255].peBlue, 765);
    // The count is cut at the end of the palette: from 250 there are 256 - 250 = 6 entries left,
    // and a start at 256 leaves none.
    EXPECT_EQ(plat::GetSystemPaletteEntries(screen, 250, 10, entries), 6u);
    EXPECT_EQ(plat::GetSystemPaletteEntries(screen, 256, 1, entries), 0u);

    // Without a realized palette, drawing uses the static colours only.
    EXPECT_EQ(plat::SetPixel(screen, 0, 0, Rgb(200, 10, 10)), Rgb(255, 0, 0));
    EXPECT_EQ(plat::SetPixel(screen, 1, 0, Rgb(51, 102, 153)), Rgb(0, 128, 128));
    EXPECT_EQ(plat::GetPixel(screen, 0, 0), Rgb(255, 0, 0));
    // PALETTEINDEX(13) is default-palette entry 13: system entry 249.
    EXPECT_EQ(plat::SetPixel(screen, 2, 0, 0x0100000D), Rgb(255, 0, 0));

    // Changing an entry recolours the pixels that use it.
    headless::SetSystemPaletteEntry(249, plat::PALETTEENTRY{1, 2, 3, 0});
    EXPECT_EQ(plat::GetPixel(screen, 0, 0), Rgb(1, 2, 3));
    EXPECT_EQ(headless::ScreenPixel(0, 0), Rgb(1, 2, 3));
    ASSERT_EQ(plat::GetSystemPaletteEntries(screen, 249, 1, entries), 1u);
    EXPECT_EQ(entries[0].peBlue, 3);
    headless::SetSystemPaletteEntry(300, plat::PALETTEENTRY{1, 2, 3, 0});  // ignored
    plat::ReleaseDC(nullptr, screen);
}

TEST_F(HeadlessScreen, PalettisedCompatibleBitmapsCopyIndicesToTheScreen) {
    Configure(8, 8, 8);
    plat::HDC screen = plat::GetDC(nullptr);
    plat::HDC mem = plat::CreateCompatibleDC(screen);
    plat::HBITMAP bitmap = plat::CreateCompatibleBitmap(screen, 4, 4);
    ASSERT_NE(bitmap, nullptr);
    plat::HGDIOBJ old = plat::SelectObject(mem, bitmap);
    EXPECT_EQ(plat::SetPixel(mem, 1, 1, Rgb(0, 0, 250)), Rgb(0, 0, 255));
    // The blit shifts by (2, 2), so the pixel set at (1, 1) arrives at (3, 3).
    ASSERT_TRUE(plat::BitBlt(screen, 2, 2, 4, 4, mem, 0, 0, plat::SRCCOPY));
    EXPECT_EQ(headless::ScreenPixel(3, 3), Rgb(0, 0, 255));
    // A 32-bit section blitted onto the screen comes through the static colours.
    Dib dib(Spec(32, 1, 1));
    // Grey 240 is at squared distance 225 + 121 + 0 = 346 from the static (255, 251, 240) and 675
    // from white, so the cream entry is chosen.
    dib.setPixel32(0, 0, 0x00F0F0F0);
    ASSERT_TRUE(plat::BitBlt(screen, 0, 0, 1, 1, dib.dc(), 0, 0, plat::SRCCOPY));
    EXPECT_EQ(headless::ScreenPixel(0, 0), Rgb(255, 251, 240));
    // Read back as 24 bits.
    Info info{};
    info.header.biSize = sizeof(plat::BITMAPINFOHEADER);
    info.header.biWidth = 4;
    // A negative height asks for rows from the top down, so row 1 of the buffer is y = 1 of the
    // bitmap.
    info.header.biHeight = -4;
    info.header.biPlanes = 1;
    info.header.biBitCount = 24;
    // Four 24-bit pixels take 12 bytes, already a multiple of four, so the rows need no padding.
    std::uint8_t rows[4 * 12] = {};
    // Win32 requires that a bitmap passed to GetDIBits is not selected into a DC, so the old one
    // is put back first.
    plat::SelectObject(mem, old);
    ASSERT_EQ(plat::GetDIBits(mem, bitmap, 0, 4, rows, info.get(), plat::DIB_RGB_COLORS), 4);
    // Pixel (1, 1) starts at 12 + 3, blue first; the byte at 12 + 5 is its red.
    EXPECT_EQ(rows[12 + 3], 255);
    EXPECT_EQ(rows[12 + 5], 0);
    plat::DeleteObject(bitmap);
    plat::DeleteDC(mem);
    plat::ReleaseDC(nullptr, screen);
}

// --- System colours ---

TEST(HeadlessUser, SystemColoursStartClassicAndCanBeSet) {
    EXPECT_EQ(plat::GetSysColor(5), Rgb(255, 255, 255));  // COLOR_WINDOW
    EXPECT_EQ(plat::GetSysColor(15), Rgb(212, 208, 200));  // COLOR_BTNFACE
    // Indices outside the known colours, above or below, read as zero instead of failing.
    EXPECT_EQ(plat::GetSysColor(31), 0u);
    EXPECT_EQ(plat::GetSysColor(-1), 0u);
    // System colours are shared by the process and this test has no fixture to restore them, so
    // the old value is saved and set again by hand.
    const plat::COLORREF saved = plat::GetSysColor(2);
    headless::SetSysColor(2, 0x00123456);
    EXPECT_EQ(plat::GetSysColor(2), 0x00123456u);
    headless::SetSysColor(2, saved);
    headless::SetSysColor(40, 0);  // ignored
}

// --- Kernel details ---

TEST(HeadlessKernel, ModuleFileNameIsAnExistingAbsolutePath) {
    char name[1024];
    ASSERT_GT(plat::GetModuleFileNameA(nullptr, name, sizeof name), 0u);
    EXPECT_EQ(name[0], '/');
    std::FILE* f = std::fopen(name, "rb");
    EXPECT_NE(f, nullptr);
    if (f) std::fclose(f);
    char small[6];
    // A buffer that is too small gets what fits, here five characters and a terminator. The return
    // value equals the buffer size, which is how a caller recognises a shortened name.
    EXPECT_EQ(plat::GetModuleFileNameA(nullptr, small, sizeof small), sizeof small);
    EXPECT_EQ(small[5], '\0');
    EXPECT_EQ(std::strncmp(small, name, 5), 0);
    EXPECT_EQ(plat::GetModuleFileNameA(nullptr, small, 0), 0u);
}

TEST(HeadlessKernel, VersionIsWindowsXP) {
    plat::OSVERSIONINFOA v{};
    // Win32 callers must fill in the structure size before the call, as it tells the function
    // which layout it was given.
    v.dwOSVersionInfoSize = sizeof v;
    ASSERT_TRUE(plat::GetVersionExA(&v));
    EXPECT_EQ(v.dwMajorVersion, 5u);
    EXPECT_EQ(v.dwMinorVersion, 1u);
}

TEST(HeadlessKernel, DebugOutputIsKeptWithoutTheVariable) {
    if (std::getenv("KORVEL_DEBUG_OUTPUT") != nullptr) GTEST_SKIP() << "debug output goes to stderr";
    // Earlier tests may have left messages, which would upset the count and the order checked
    // below.
    headless::ClearDebugOutput();
    // The log keeps the newest 64 messages: of 70, numbers 0 to 5 are dropped and the oldest one
    // left is 6.
    for (int i = 0; i < 70; ++i) plat::OutputDebugStringA(("message " + std::to_string(i)).c_str());
    const std::vector<std::string> kept = headless::RecentDebugOutput();
    ASSERT_EQ(kept.size(), 64u);
    EXPECT_EQ(kept.front(), "message 6");
    EXPECT_EQ(kept.back(), "message 69");
    headless::ClearDebugOutput();
    EXPECT_TRUE(headless::RecentDebugOutput().empty());
}

// --- Handles ---

TEST(HeadlessGdi, ObjectsAreFreedAndStaleHandlesRefused) {
    // Other code may hold GDI objects already, so the checks compare with this starting count. The
    // DC and the section then add two.
    const std::size_t before = headless::LiveGdiObjects();
    plat::HDC dc = plat::CreateCompatibleDC(nullptr);
    Info info = InfoFor(Spec(32, 4, 4));
    void* bits = nullptr;
    plat::HBITMAP bitmap = plat::CreateDIBSection(nullptr, info.get(), plat::DIB_RGB_COLORS, &bits, nullptr, 0);
    EXPECT_EQ(headless::LiveGdiObjects(), before + 2);
    // The bitmap returned is the DC's initial one. It is kept because selecting it again is what
    // releases the section.
    plat::HGDIOBJ stock = plat::SelectObject(dc, bitmap);
    // Deleted while selected: kept until the DC lets go, then freed.
    EXPECT_TRUE(plat::DeleteObject(bitmap));
    EXPECT_EQ(headless::LiveGdiObjects(), before + 2);
    EXPECT_TRUE(plat::DeleteObject(bitmap));  // still pending: still accepted
    // Selecting the stock bitmap still returns the section's handle, but the pending deletion is
    // then carried out, so the count falls to the DC alone and the handle is stale.
    EXPECT_EQ(plat::SelectObject(dc, stock), bitmap);
    EXPECT_EQ(headless::LiveGdiObjects(), before + 1);
    EXPECT_FALSE(plat::DeleteObject(bitmap));
    EXPECT_EQ(plat::GetDIBits(dc, bitmap, 0, 1, nullptr, info.get(), plat::DIB_RGB_COLORS), 0);
    // The stock bitmap cannot be deleted.
    EXPECT_TRUE(plat::DeleteObject(stock));
    // Deleting the stock bitmap reported success without effect: it is still selected, and
    // selecting it again returns it.
    EXPECT_EQ(plat::SelectObject(dc, stock), stock);
    // A pending bitmap goes with its DC.
    bitmap = plat::CreateDIBSection(nullptr, info.get(), plat::DIB_RGB_COLORS, &bits, nullptr, 0);
    plat::SelectObject(dc, bitmap);
    plat::DeleteObject(bitmap);
    // The section was deleted while selected, so removing the DC frees both objects and brings the
    // count back to its start.
    EXPECT_TRUE(plat::DeleteDC(dc));
    EXPECT_EQ(headless::LiveGdiObjects(), before);
    // Screen DCs go with ReleaseDC; DeleteDC leaves them alone, as Windows does.
    plat::HDC screen = plat::GetDC(nullptr);
    EXPECT_TRUE(plat::DeleteDC(screen));
    EXPECT_NE(plat::GetDeviceCaps(screen, plat::BITSPIXEL), 0);
    EXPECT_EQ(plat::ReleaseDC(nullptr, screen), 1);
    // The first release ended this DC, so a second one is refused with 0.
    EXPECT_EQ(plat::ReleaseDC(nullptr, screen), 0);
    EXPECT_EQ(headless::LiveGdiObjects(), before);
    // Nonsense handles.
    EXPECT_FALSE(plat::DeleteObject(reinterpret_cast<plat::HGDIOBJ>(0x1234)));
    EXPECT_FALSE(plat::DeleteDC(reinterpret_cast<plat::HDC>(0x1234)));
    EXPECT_EQ(plat::SelectObject(reinterpret_cast<plat::HDC>(0x1234), stock), nullptr);
    EXPECT_EQ(plat::ReleaseDC(nullptr, nullptr), 0);
}

TEST(HeadlessGdi, CompatibleBitmapOfASectionIsASection) {
    Dib dib(Spec565(2, 2));
    ASSERT_TRUE(dib.ok());
    // A DC with a section selected determines the new bitmap's format, so this should be a 16-bit
    // section with the same channel masks, whatever the screen's depth.
    plat::HBITMAP made = plat::CreateCompatibleBitmap(dib.dc(), 3, 3);
    ASSERT_NE(made, nullptr);
    Info info{};
    info.header.biSize = sizeof(plat::BITMAPINFOHEADER);
    // With a zero bit count and no buffer, GetDIBits fills in the header with the bitmap's own
    // format instead of copying pixels.
    ASSERT_NE(plat::GetDIBits(dib.dc(), made, 0, 3, nullptr, info.get(), plat::DIB_RGB_COLORS), 0);
    EXPECT_EQ(info.header.biBitCount, 16);
    EXPECT_EQ(info.header.biCompression, plat::BI_BITFIELDS);
    plat::DeleteObject(made);
}

TEST(HeadlessGdi, ObjectsFromSeveralThreads) {
    const std::size_t before = headless::LiveGdiObjects();
    std::vector<std::thread> threads;
    // Every thread writes to its own element, so the counters need no lock. They are read after
    // the threads have been joined.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 200; ++i) {
                Dib a(Spec(32, 8, 8));
                // Odd threads use 16-bit sections and even ones 8-bit, so different colour
                // conversions run at the same time.
                Dib b(Spec(t % 2 ? 16 : 8, 8, 8));
                if (!a.ok() || !b.ok()) {
                    ++failures[static_cast<std::size_t>(t)];
                    continue;
                }
                plat::SetPixel(a.dc(), 1, 1, Rgb(255, 255, 255));
                plat::BitBlt(b.dc(), 0, 0, 8, 8, a.dc(), 0, 0, plat::SRCCOPY);
                // Copies the upper left quarter back at twice the size, converting to 32 bits on
                // the way.
                plat::StretchBlt(a.dc(), 0, 0, 8, 8, b.dc(), 0, 0, 4, 4, plat::SRCCOPY);
                if (plat::GetPixel(a.dc(), 2, 2) == plat::CLR_INVALID) ++failures[static_cast<std::size_t>(t)];
            }
        });
    for (std::thread& t : threads) t.join();
    for (int f : failures) EXPECT_EQ(f, 0);
    // Both sections go out of scope in each round, including the rounds that fail, so no object
    // may remain after the join.
    EXPECT_EQ(headless::LiveGdiObjects(), before);
}

TEST(HeadlessGdi, HugeBitmapsFailCleanly) {
    // 100000 * 100000 pixels of 4 bytes are 40,000,000,000 bytes, more than a 32-bit size can
    // express, so the product must not wrap to a small allocation.
    Info info = InfoFor(Spec(32, 100000, 100000));
    // Starts out non-null so that the check below proves the failed call cleared it.
    void* bits = &info;
    EXPECT_EQ(plat::CreateDIBSection(nullptr, info.get(), plat::DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    plat::HDC dc = plat::CreateCompatibleDC(nullptr);
    EXPECT_EQ(plat::CreateCompatibleBitmap(dc, 1 << 30, 1 << 30), nullptr);
    EXPECT_EQ(plat::CreateCompatibleBitmap(dc, -1, 4), nullptr);
    // Absurd coordinates are clipped, not followed.
    Dib dib(Spec(32, 4, 4));
    // The destination ends at -2000000000 + 2100000000 = 100000000, so the section lies inside it.
    // Scaling multiplies such offsets by the source width, which goes beyond 32 bits.
    EXPECT_TRUE(plat::StretchBlt(dib.dc(), -2000000000, 0, 2100000000, 4, dib.dc(), 0, 0, 3, 3, plat::SRCCOPY));
    // Here x + width is 4000000000, above the largest int. Nothing overlaps the section, and a
    // blit clipped away entirely still succeeds.
    EXPECT_TRUE(plat::BitBlt(dib.dc(), 2000000000, 2000000000, 2000000000, 5, dib.dc(), -2000000000, 0, plat::SRCCOPY));
    plat::DeleteDC(dc);
}

// --- Stretching as Wine's DIB engine does it (measured on Wine 8) ---

namespace {

// One row (or column) of 1..n source pixels stretched onto m, read back as source positions.
std::vector<int> StretchRun(int mode, bool vertical, int from, int to) {
    Dib src(Spec(32, 16, 16));
    Dib dst(Spec(32, 16, 16));
    // Each source pixel encodes its own position, x in the low byte and y in the next one, so a
    // copied value tells where it came from. Pixel (0, 5) is 0x100500.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) src.setPixel32(x, y, 0x100000u | static_cast<std::uint32_t>(y << 8 | x));
    // The mode is set on the destination DC, which is the one StretchBlt consults.
    plat::SetStretchBltMode(dst.dc(), mode);
    if (vertical) plat::StretchBlt(dst.dc(), 0, 0, 1, to, src.dc(), 0, 0, 1, from, plat::SRCCOPY);
    else plat::StretchBlt(dst.dc(), 0, 0, to, 1, src.dc(), 0, 0, from, 1, plat::SRCCOPY);
    std::vector<int> out;
    for (int i = 0; i < to; ++i) {
        const std::uint32_t v = vertical ? dst.pixel32(0, i) : dst.pixel32(i, 0);
        // Both masks strip the 0x100000 mark. For a column, 0x100500 >> 8 = 0x1005, and & 0xFFF
        // leaves row 5.
        out.push_back(static_cast<int>(vertical ? (v >> 8) & 0xFFF : v & 0xFFFFF));
    }
    return out;
}

}  // namespace

TEST(HeadlessGdi, StretchPicksPixelsLikeWine) {
    using V = std::vector<int>;
    // Enlarging: the source pixel under each centre, ties to the lower one.
    EXPECT_EQ(StretchRun(plat::COLORONCOLOR, false, 4, 6), (V{0, 0, 1, 2, 2, 3}));
    EXPECT_EQ(StretchRun(plat::COLORONCOLOR, false, 3, 8), (V{0, 0, 0, 1, 1, 2, 2, 2}));
    EXPECT_EQ(StretchRun(plat::COLORONCOLOR, true, 5, 9), (V{0, 0, 1, 1, 2, 3, 3, 4, 4}));
    // Shrinking with COLORONCOLOR: the last merged column, the first merged row.
    EXPECT_EQ(StretchRun(plat::COLORONCOLOR, false, 9, 4), (V{1, 4, 6, 8}));
    EXPECT_EQ(StretchRun(plat::COLORONCOLOR, true, 9, 4), (V{0, 2, 5, 7}));
    EXPECT_EQ(StretchRun(plat::COLORONCOLOR, false, 5, 1), (V{3}));  // the last column dropped
    EXPECT_EQ(StretchRun(plat::COLORONCOLOR, true, 5, 1), (V{0}));
    // BLACKONWHITE ands the merged pixels, WHITEONBLACK ors them.
    EXPECT_EQ(StretchRun(plat::BLACKONWHITE, false, 5, 3), (V{0, 2, 0}));
    EXPECT_EQ(StretchRun(plat::BLACKONWHITE, true, 4, 2), (V{0, 2}));
    // The middle pixel merges 1 and 2, and 1 | 2 = 3; the outer two are copied from 0 and 3.
    EXPECT_EQ(StretchRun(plat::WHITEONBLACK, false, 4, 3), (V{0, 3, 3}));
}

TEST(HeadlessGdi, StretchClipsSourceAndDestinationLikeWine) {
    Dib src(Spec(32, 16, 1));
    Dib dst(Spec(32, 8, 1));
    for (int x = 0; x < 16; ++x) src.setPixel32(x, 0, static_cast<std::uint32_t>(x));
    plat::SetStretchBltMode(dst.dc(), plat::COLORONCOLOR);
    // Clipping the three columns on the left must not restart the scale. Column 0 is the fourth of
    // nine, with its centre at 3.5 * 4 / 9 = 1.56, so it shows source pixel 1.
    ASSERT_TRUE(plat::StretchBlt(dst.dc(), -3, 0, 9, 1, src.dc(), 0, 0, 4, 1, plat::SRCCOPY));
    const std::uint32_t clippedLeft[8] = {1, 1, 2, 2, 3, 3, 0, 0};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.pixel32(x, 0), clippedLeft[x]) << x;
    // 99 occurs nowhere in the source, so columns the next blit leaves alone can be recognised.
    for (int x = 0; x < 8; ++x) dst.setPixel32(x, 0, 99);
    // Of the six source pixels just 13, 14 and 15 exist. Column 4 has its centre at 4.5 * 6 / 8 =
    // 3.375, meaning pixel 16, so columns from there on stay untouched.
    ASSERT_TRUE(plat::StretchBlt(dst.dc(), 0, 0, 8, 1, src.dc(), 13, 0, 6, 1, plat::SRCCOPY));
    const std::uint32_t clippedSource[8] = {13, 14, 14, 15, 99, 99, 99, 99};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.pixel32(x, 0), clippedSource[x]) << x;
    // Both mirrored: 3 source pixels from 7 leftwards onto 5 from 5 leftwards.
    for (int x = 0; x < 8; ++x) dst.setPixel32(x, 0, 0);
    // The destination covers columns 5 down to 1 and the source pixels 7 down to 5. As both run
    // leftwards the picture is not reversed, and column 1 shows pixel 5.
    ASSERT_TRUE(plat::StretchBlt(dst.dc(), 5, 0, -5, 1, src.dc(), 7, 0, -3, 1, plat::SRCCOPY));
    const std::uint32_t mirrored[8] = {0, 5, 5, 6, 7, 7, 0, 0};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.pixel32(x, 0), mirrored[x]) << x;
}

TEST(HeadlessGdi, MonochromeAndColourTableDetailsLikeWine) {
    // Colour to monochrome: the nearest of black and white (mid grey is nearer white).
    plat::HDC dc = plat::CreateCompatibleDC(nullptr);
    // A new memory DC holds a monochrome bitmap, so a bitmap compatible with it is monochrome too.
    plat::HBITMAP mono = plat::CreateCompatibleBitmap(dc, 2, 1);
    plat::HGDIOBJ old = plat::SelectObject(dc, mono);
    // 128 is 127 away from white and 128 from black.
    EXPECT_EQ(plat::SetPixel(dc, 0, 0, Rgb(128, 128, 128)), Rgb(255, 255, 255));
    plat::SelectObject(dc, old);
    plat::DeleteObject(mono);
    plat::DeleteDC(dc);
    // Short colour tables are padded to 2^bits black entries; pixels past the given ones are black.
    Dib dib(Spec8(2, 1, {Rgb(255, 0, 0)}));
    plat::RGBQUAD table[256];
    EXPECT_EQ(plat::GetDIBColorTable(dib.dc(), 0, 256, table), 256u);
    dib.setPixel8(1, 0, 200);
    EXPECT_EQ(plat::GetPixel(dib.dc(), 1, 0), 0u);
    // DIB_PAL_COLORS indices past the default palette wrap around it.
    struct {
        // BITMAPINFO has room for one colour, so this layout puts two 16-bit palette indices
        // straight after the header, where DIB_PAL_COLORS looks for them.
        plat::BITMAPINFOHEADER header;
        plat::WORD indices[2];
    } info{};
    info.header.biSize = sizeof(plat::BITMAPINFOHEADER);
    info.header.biWidth = 1;
    info.header.biHeight = 1;
    info.header.biPlanes = 1;
    info.header.biBitCount = 1;
    // With 20 default entries, 21 wraps to 1, dark red, and 39 wraps to 19, white.
    info.indices[0] = 21;
    info.indices[1] = 39;
    void* bits = nullptr;
    plat::HBITMAP pal = plat::CreateDIBSection(nullptr, reinterpret_cast<plat::BITMAPINFO*>(&info), plat::DIB_PAL_COLORS,
                                               &bits, nullptr, 0);
    ASSERT_NE(pal, nullptr);
    plat::HDC palDC = plat::CreateCompatibleDC(nullptr);
    old = plat::SelectObject(palDC, pal);
    ASSERT_EQ(plat::GetDIBColorTable(palDC, 0, 2, table), 2u);
    EXPECT_EQ(table[0].rgbRed, 128);
    EXPECT_EQ(table[1].rgbRed + table[1].rgbGreen + table[1].rgbBlue, 765);
    plat::SelectObject(palDC, old);
    plat::DeleteObject(pal);
    plat::DeleteDC(palDC);
}

TEST(HeadlessGdi, GetDIBitsScanLinesCountFromTheBottom) {
    Dib dib(Spec(32, 1, -3));
    for (int y = 0; y < 3; ++y) dib.setPixel32(0, y, static_cast<std::uint32_t>(10 + y));
    Info info{};
    info.header.biSize = sizeof(plat::BITMAPINFOHEADER);
    info.header.biWidth = 1;
    info.header.biHeight = 3;
    info.header.biPlanes = 1;
    info.header.biBitCount = 32;
    std::uint32_t out[3] = {0, 0, 0};
    ASSERT_EQ(plat::GetDIBits(dib.dc(), dib.bitmap(), 1, 1, out, info.get(), plat::DIB_RGB_COLORS), 1);
    EXPECT_EQ(out[0], 11u);  // scan 1 from the bottom is the middle row
    // A top-down header changes the order of the rows written, not the numbering of scans. Five
    // scans are requested from 2, but one is left, so 1 is returned.
    info.header.biHeight = -3;
    ASSERT_EQ(plat::GetDIBits(dib.dc(), dib.bitmap(), 2, 5, out, info.get(), plat::DIB_RGB_COLORS), 1);
    EXPECT_EQ(out[0], 10u);  // scan 2 is the top row
    EXPECT_EQ(plat::GetDIBits(dib.dc(), dib.bitmap(), 3, 1, out, info.get(), plat::DIB_RGB_COLORS), 0);
}

// --- Seeded random blits against a pixel-by-pixel reference ---

namespace {

DibSpec RandomSpec(std::mt19937& rng) {
    // 16 is listed twice because that depth is split below between the 5-5-5 and 5-6-5 formats.
    static const int depths[] = {1, 4, 8, 16, 16, 24, 32};
    DibSpec s = Spec(depths[rng() % 7], 1 + static_cast<int>(rng() % 13), 1 + static_cast<int>(rng() % 9));
    if (rng() % 2) s.height = -s.height;
    if (s.bits == 16 && rng() % 2) {
        s.compression = plat::BI_BITFIELDS;
        s.masks[0] = 0xF800, s.masks[1] = 0x07E0, s.masks[2] = 0x001F;
    }
    if (s.bits <= 8) {
        // The table is filled to its full 2^bits entries, so any random pixel value has a colour
        // of its own.
        const int n = 1 << s.bits;
        for (int i = 0; i < n; ++i) s.colours.push_back(Quad(static_cast<plat::COLORREF>(rng() & 0xFFFFFF)));
    }
    return s;
}

}  // namespace

TEST(HeadlessGdi, RandomBlitsMatchPixelByPixelCopies) {
    // The seed fixes the shapes, contents and offsets of a round, and failure messages print it so
    // that the round can be repeated alone.
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 rng(seed);
        const DibSpec srcSpec = RandomSpec(rng), dstSpec = RandomSpec(rng);
        Dib src(srcSpec), dst(dstSpec), ref(dstSpec);
        ASSERT_TRUE(src.ok() && dst.ok() && ref.ok()) << seed;
        const int srcBytes = src.stride() * src.height(), dstBytes = dst.stride() * dst.height();
        for (int i = 0; i < srcBytes; ++i) src.bytes()[i] = static_cast<std::uint8_t>(rng());
        // Target and reference start with identical bytes, so pixels the blit must leave alone
        // compare equal as well.
        for (int i = 0; i < dstBytes; ++i) dst.bytes()[i] = ref.bytes()[i] = static_cast<std::uint8_t>(rng());
        // Offsets from -3 up to 12 and sizes from 0 up to 14, against bitmaps of at most 13 by 9,
        // produce blits that are empty, partly outside or wholly outside.
        const int x = static_cast<int>(rng() % 16) - 3, y = static_cast<int>(rng() % 12) - 3;
        const int sx = static_cast<int>(rng() % 16) - 3, sy = static_cast<int>(rng() % 12) - 3;
        const int w = static_cast<int>(rng() % 15), h = static_cast<int>(rng() % 11);
        const int ox = static_cast<int>(rng() % 5) - 2, oy = static_cast<int>(rng() % 5) - 2;
        plat::SetWindowOrgEx(dst.dc(), ox, oy, nullptr);
        ASSERT_TRUE(plat::BitBlt(dst.dc(), x, y, w, h, src.dc(), sx, sy, plat::SRCCOPY)) << seed;
        // The reference: each pixel read as a colour and set as one, skipped outside either bitmap.
        plat::SetWindowOrgEx(ref.dc(), ox, oy, nullptr);
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                plat::COLORREF c = plat::GetPixel(src.dc(), sx + i, sy + j);
                // Outside the source there is nothing to copy, so the reference keeps its old
                // pixel, as the blit must.
                if (c == plat::CLR_INVALID) continue;
                // Blits of direct colours to 8 bits match with 5 bits per channel.
                if (dstSpec.bits == 8 && srcSpec.bits > 8) c = (c & 0xF8F8F8) + 0x040404;
                plat::SetPixel(ref.dc(), x + i, y + j, c);
            }
        // Padding and unused bits are don't-cares: compare pixel values.
        std::uint32_t care = dstSpec.bits >= 32 ? 0xFFFFFF : (1u << dstSpec.bits) - 1;
        // 5-5-5 pixels leave the top bit of the word unused, so it is masked out as well.
        if (dstSpec.bits == 16 && dstSpec.compression == plat::BI_RGB) care = 0x7FFF;
        for (int row = 0; row < dst.height(); ++row)
            for (int col = 0; col < dst.width(); ++col)
                ASSERT_EQ(RawPixel(dst, dstSpec.bits, col, row) & care, RawPixel(ref, dstSpec.bits, col, row) & care)
                    << "seed " << seed << " pixel " << col << "," << row << " (" << srcSpec.bits << " -> "
                    << dstSpec.bits << ")";
    }
}
