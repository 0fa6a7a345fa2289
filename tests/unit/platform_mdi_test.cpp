// Conformance of plat_mdi.h and plat_cursor.h on both builds: the "mdiclient" class and its MDI
// messages, the frame default procedure, menus, message-filter hooks and cursors.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/plat_cursor.h"
#include "platform/plat_display.h"
#include "platform/plat_files.h"
#include "platform/plat_mdi.h"
#include "platform/plat_messages.h"
#include "platform/plat_window_class.h"

namespace {

using namespace plat;

HWND g_client = nullptr;  // the frame procedure's MDI client
const void* g_childCreateParam = nullptr;
LPARAM g_childValue = 0;

LRESULT PLAT_WNDPROC_CALL FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefFrameProcA(window, g_client, message, wParam, lParam);
}

LRESULT PLAT_WNDPROC_CALL ChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        g_childCreateParam = create->lpCreateParams;
        g_childValue = static_cast<const MDICREATESTRUCTA*>(create->lpCreateParams)->lParam;
    }
    return DefMDIChildProcA(window, message, wParam, lParam);
}

void Register(const char* name, WNDPROC procedure) {
    WNDCLASSA c{};
    c.lpfnWndProc = procedure;
    c.lpszClassName = name;
    RegisterClassA(&c);
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST(PlatformMdiWindows, TheClientMakesAndDestroysChildren) {
    Register("KorvelMdiFrame", &FrameProc);
    Register("KorvelMdiChild", &ChildProc);
    HWND frame = CreateWindowExA(0, "KorvelMdiFrame", "frame", WS_OVERLAPPEDWINDOW, 10, 10, 400, 300, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(frame, nullptr);
    CLIENTCREATESTRUCT ccs{nullptr, 50};
    g_client = CreateWindowExA(0, "mdiclient", nullptr, WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, 100, 100, frame,
                               reinterpret_cast<HMENU>(std::uintptr_t{1}), nullptr, &ccs);
    ASSERT_NE(g_client, nullptr);
    char name[32] = {};
    GetClassNameA(g_client, name, sizeof name);
    EXPECT_EQ(Lower(name), "mdiclient");
    EXPECT_EQ(GetParent(g_client), frame);

    // The frame's default procedure keeps the client over the whole client area.
    SetWindowPos(frame, nullptr, 0, 0, 420, 320, SWP_NOMOVE | SWP_NOZORDER);
    RECT frameClient{}, client{};
    GetClientRect(frame, &frameClient);
    GetWindowRect(g_client, &client);
    EXPECT_EQ(client.right - client.left, frameClient.right);
    EXPECT_EQ(client.bottom - client.top, frameClient.bottom);

    MDICREATESTRUCTA create{"KorvelMdiChild", "child", nullptr, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, 0, 0x1234};
    HWND child = reinterpret_cast<HWND>(SendMessageA(g_client, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&create)));
    ASSERT_NE(child, nullptr);
    // The child's creation record carries the MDI record (Wine's is a copy).
    EXPECT_NE(g_childCreateParam, nullptr);
    EXPECT_EQ(g_childValue, 0x1234);
    EXPECT_EQ(GetParent(child), g_client);
    EXPECT_EQ(GetWindowLongPtrA(child, GWL_ID), 50);
    EXPECT_NE(static_cast<DWORD>(GetWindowLongA(child, GWL_EXSTYLE)) & WS_EX_MDICHILD, 0u);
    EXPECT_NE(static_cast<DWORD>(GetWindowLongA(child, GWL_STYLE)) & WS_CHILD, 0u);
    EXPECT_FALSE(IsIconic(child));
    EXPECT_FALSE(IsIconic(nullptr));

    HWND second = reinterpret_cast<HWND>(SendMessageA(g_client, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&create)));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetWindowLongPtrA(second, GWL_ID), 51);

    EXPECT_EQ(SendMessageA(g_client, WM_MDIDESTROY, reinterpret_cast<WPARAM>(child), 0), 0);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_TRUE(IsWindow(second));
    DestroyWindow(frame);
    EXPECT_FALSE(IsWindow(second));
    EXPECT_FALSE(IsWindow(g_client));
    g_client = nullptr;
    UnregisterClassA("KorvelMdiFrame", nullptr);
    UnregisterClassA("KorvelMdiChild", nullptr);
}

TEST(PlatformMdiWindows, MenusBelongToTopLevelWindows) {
    HWND top = CreateWindowExA(0, "STATIC", "", WS_OVERLAPPEDWINDOW, 0, 0, 200, 150, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(top, nullptr);
    HWND child = CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 20, 20, top, nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    HMENU menu = CreateMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(IsMenu(menu));
    EXPECT_EQ(GetMenu(top), nullptr);
    EXPECT_TRUE(SetMenu(top, menu));
    EXPECT_EQ(GetMenu(top), menu);
    EXPECT_FALSE(SetMenu(child, menu));
    EXPECT_FALSE(SetMenu(top, reinterpret_cast<HMENU>(std::uintptr_t{0x7777})));
    EXPECT_EQ(GetMenu(top), menu);
    EXPECT_TRUE(SetMenu(top, nullptr));
    EXPECT_EQ(GetMenu(top), nullptr);
    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_FALSE(IsMenu(menu));
    DestroyWindow(top);
}

// --- hooks ---

struct HookCall {
    int hook;
    int code;
    WPARAM key;  // of the message the hook was given (Wine gives a copy of the caller's)
};
std::vector<HookCall> g_calls;
HHOOK g_first = nullptr, g_second = nullptr;
LRESULT g_firstAnswer = 0;

LRESULT PLAT_WNDPROC_CALL FirstHook(int code, WPARAM, LPARAM lParam) {
    g_calls.push_back(HookCall{1, code, reinterpret_cast<const MSG*>(lParam)->wParam});
    return g_firstAnswer;
}

LRESULT PLAT_WNDPROC_CALL SecondHook(int code, WPARAM wParam, LPARAM lParam) {
    g_calls.push_back(HookCall{2, code, reinterpret_cast<const MSG*>(lParam)->wParam});
    return CallNextHookEx(g_second, code, wParam, lParam);
}

TEST(PlatformHooks, MessageFiltersRunNewestFirst) {
    g_calls.clear();
    MSG msg{};
    msg.message = WM_KEYDOWN;
    msg.wParam = 0x41;
    EXPECT_FALSE(CallMsgFilterA(&msg, MSGF_DIALOGBOX));
    EXPECT_EQ(SetWindowsHookExA(WH_MSGFILTER, &FirstHook, nullptr, 0), nullptr);  // every thread needs a module
    g_first = SetWindowsHookExA(WH_MSGFILTER, &FirstHook, nullptr, GetCurrentThreadId());
    ASSERT_NE(g_first, nullptr);
    g_second = SetWindowsHookExA(WH_MSGFILTER, &SecondHook, nullptr, GetCurrentThreadId());
    ASSERT_NE(g_second, nullptr);

    g_firstAnswer = 1;
    EXPECT_TRUE(CallMsgFilterA(&msg, MSGF_DIALOGBOX));
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].hook, 2);
    EXPECT_EQ(g_calls[1].hook, 1);
    EXPECT_EQ(g_calls[1].code, MSGF_DIALOGBOX);
    EXPECT_EQ(g_calls[1].key, 0x41u);
    g_firstAnswer = 0;
    EXPECT_FALSE(CallMsgFilterA(&msg, MSGF_MENU));
    EXPECT_EQ(g_calls.back().code, MSGF_MENU);

    EXPECT_TRUE(UnhookWindowsHookEx(g_second));
    EXPECT_FALSE(UnhookWindowsHookEx(g_second));
    g_calls.clear();
    g_firstAnswer = 1;
    EXPECT_TRUE(CallMsgFilterA(&msg, MSGF_DIALOGBOX));
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].hook, 1);
    EXPECT_TRUE(UnhookWindowsHookEx(g_first));
    EXPECT_FALSE(CallMsgFilterA(&msg, MSGF_DIALOGBOX));
    EXPECT_EQ(g_calls.size(), 1u);
}

// --- cursors ---

TEST(PlatformCursors, SystemCursorsAreSharedAndTheShownOneIsKept) {
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
    ASSERT_NE(arrow, nullptr);
    ASSERT_NE(wait, nullptr);
    EXPECT_NE(arrow, wait);
    EXPECT_EQ(LoadCursorA(nullptr, IDC_ARROW), arrow);
    EXPECT_EQ(LoadCursorA(nullptr, reinterpret_cast<const char*>(std::uintptr_t{12345})), nullptr);
    HCURSOR before = SetCursor(arrow);
    EXPECT_EQ(GetCursor(), arrow);
    EXPECT_EQ(SetCursor(wait), arrow);
    EXPECT_EQ(GetCursor(), wait);
    EXPECT_EQ(SetCursor(nullptr), wait);
    EXPECT_EQ(GetCursor(), nullptr);
    SetCursor(before);
}

}  // namespace
