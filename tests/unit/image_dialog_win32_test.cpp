// The system's own Open dialog with the library's template and hook (Windows only): a thread hook
// notes the dialog when it is first activated; a timer, once the dialog runs its loop, looks at
// the child dialog and cancels, so no one has to answer it.
#if defined(_WIN32)

#include <gtest/gtest.h>

#include <string>

#include "korvel/filter.h"
#include "korvel/image_dialog.h"
#include "unit/plugin_test_support.h"

// After the test support: <windows.h> defines the platform layer's constant names as macros.
#include <windows.h>
#include <commdlg.h>

namespace {

struct Seen {
    bool activated = false;
    bool childFound = false;
    std::string format;       // item 100 of the child dialog
    bool framesShown = false;  // item 106
};
Seen g_seen;
HHOOK g_hook = nullptr;
HWND g_dialog = nullptr;

BOOL CALLBACK FindChild(HWND window, LPARAM) {
    if (GetDlgItem(window, 104) == nullptr || GetDlgItem(window, 100) == nullptr) return TRUE;
    g_seen.childFound = true;
    char text[64] = {};
    GetDlgItemTextA(window, 100, text, sizeof text);
    g_seen.format = text;
    g_seen.framesShown = IsWindowVisible(GetDlgItem(window, 106)) != 0;
    return FALSE;
}

LRESULT CALLBACK WatchDialog(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && !g_seen.activated) {
        g_seen.activated = true;
        g_dialog = reinterpret_cast<HWND>(wParam);
    }
    return CallNextHookEx(g_hook, code, wParam, lParam);
}

void CALLBACK LookAndCancel(HWND, UINT, UINT_PTR timer, DWORD) {
    if (g_dialog == nullptr) return;
    KillTimer(nullptr, timer);
    EnumChildWindows(g_dialog, FindChild, 0);
    PostMessageA(g_dialog, WM_COMMAND, IDCANCEL, 0);
}

TEST(ImageDialogWindows, SystemDialogTakesTheTemplateAndHook) {
    korvel::test::PluginFolder folder({"netpbm.ift"});
    korvel::cImageFilterManager manager;
    manager.Load(folder.Path().c_str(), 0);
    char file[MAX_PATH] = {};
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = "C:\\";
    ofn.Flags = OFN_EXPLORER;
    g_seen = Seen{};
    g_dialog = nullptr;
    g_hook = SetWindowsHookExA(WH_CBT, WatchDialog, nullptr, GetCurrentThreadId());
    ASSERT_NE(g_hook, nullptr);
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, LookAndCancel);
    ASSERT_NE(timer, 0u);
    korvel::u32 id = 5;
    const int result = korvel::ImageFileDialog(&ofn, 1, &manager, &id, 3);
    UnhookWindowsHookEx(g_hook);
    KillTimer(nullptr, timer);
    manager.UnloadAll();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_EQ(id, 5u);
    EXPECT_TRUE(g_seen.activated);
    EXPECT_TRUE(g_seen.childFound);
    // The dialog announces its first selection (nothing) as it starts: the hook has cleared the
    // panel's "..." and, for animations, shown the frame count.
    EXPECT_EQ(g_seen.format, "");
    EXPECT_TRUE(g_seen.framesShown);
    EXPECT_EQ(ofn.lpstrFilter, nullptr);
}

}  // namespace

#endif
