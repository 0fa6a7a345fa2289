// Conformance of plat_window_class.h and the windows of plat_display.h on both builds: classes
// registered once per name, windows of a class living until DestroyWindow.
#include <gtest/gtest.h>

#include "platform/plat_display.h"
#include "platform/plat_files.h"
#include "platform/plat_window_class.h"

namespace {

using namespace plat;

LRESULT PLAT_WNDPROC_CALL TestProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

TEST(PlatformWindowClass, RegisteredOncePerName) {
    // Zeroing leaves the instance handle null, matching the null passed to UnregisterClassA below.
    WNDCLASSEXA c{};
    c.cbSize = sizeof c;
    c.style = CS_DBLCLKS | CS_OWNDC;
    c.lpfnWndProc = &TestProc;
    c.lpszClassName = "KorvelTestClassEx";
    ASSERT_NE(RegisterClassExA(&c), 0);
    EXPECT_EQ(RegisterClassExA(&c), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    // The bad size goes with an unused name, so a refusal cannot come from the duplicate-name
    // check instead.
    WNDCLASSEXA wrongSize = c;
    wrongSize.cbSize = 0;
    wrongSize.lpszClassName = "KorvelTestClassBadSize";
    EXPECT_EQ(RegisterClassExA(&wrongSize), 0);
    EXPECT_TRUE(UnregisterClassA("KorvelTestClassEx", nullptr));
    // The first call removed the name, so the second finds nothing, and the last error must say
    // so.
    EXPECT_FALSE(UnregisterClassA("KorvelTestClassEx", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);

    // The older structure has no size field, but its names follow the same once-only rule.
    WNDCLASSA old{};
    old.lpfnWndProc = &TestProc;
    old.lpszClassName = "KorvelTestClassOld";
    ASSERT_NE(RegisterClassA(&old), 0);
    EXPECT_EQ(RegisterClassA(&old), 0);
    EXPECT_TRUE(UnregisterClassA("KorvelTestClassOld", nullptr));
}

TEST(PlatformWindowClass, WindowsOfAClass) {
    WNDCLASSEXA c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = &TestProc;
    c.lpszClassName = "KorvelTestWindows";
    ASSERT_NE(RegisterClassExA(&c), 0);
    // At (-50, -50) and 10 × 10 the window ends at -40, outside the primary screen although it is
    // WS_VISIBLE.
    HWND w = CreateWindowExA(WS_EX_TOOLWINDOW, "KorvelTestWindows", "", WS_POPUP | WS_VISIBLE, -50, -50, 10, 10,
                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(IsWindow(w));
    // SWP_NOSIZE makes the zero width and height ignored, so this is purely a move.
    EXPECT_TRUE(SetWindowPos(w, nullptr, -60, -60, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
    SetActiveWindow(GetWindow(w, GW_HWNDNEXT));
    EXPECT_TRUE(DestroyWindow(w));
    EXPECT_FALSE(IsWindow(w));
    EXPECT_FALSE(DestroyWindow(w));
    // A class cannot be unregistered while a window of it exists, so this must follow
    // DestroyWindow.
    EXPECT_TRUE(UnregisterClassA("KorvelTestWindows", nullptr));
}
