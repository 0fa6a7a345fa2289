// Conformance of plat_messages.h on both builds: what a window procedure is sent while its window
// is made, moved, sized and destroyed, the window words, and posted messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/plat_display.h"
#include "platform/plat_files.h"
#include "platform/plat_messages.h"
#include "platform/plat_window_class.h"

namespace {

using namespace plat;

struct Seen {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

std::vector<Seen>& Log() {
    static std::vector<Seen> log;
    return log;
}

void* g_createParam = nullptr;
LONG_PTR g_createWord = 0;  // the first extra word, read while WM_CREATE is handled

LRESULT PLAT_WNDPROC_CALL RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Log().push_back(Seen{window, message, wParam, lParam});
    if (message == WM_CREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        g_createParam = create->lpCreateParams;
        g_createWord = GetWindowLongPtrA(window, 0);
        if (create->lpCreateParams == &g_createWord) return -1;  // asked to refuse
    }
    if (message == WM_USER + 7) return static_cast<LRESULT>(wParam + lParam);
    return DefWindowProcA(window, message, wParam, lParam);
}

// The messages of one window in the order they came, those of interest only.
std::vector<UINT> MessagesOf(HWND window, std::initializer_list<UINT> interesting) {
    std::vector<UINT> out;
    for (const Seen& s : Log()) {
        if (s.window == window && std::find(interesting.begin(), interesting.end(), s.message) != interesting.end())
            out.push_back(s.message);
    }
    return out;
}

const Seen* Last(HWND window, UINT message) {
    const Seen* found = nullptr;
    for (const Seen& s : Log()) {
        if (s.window == window && s.message == message) found = &s;
    }
    return found;
}

class PlatformMessages : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSEXA c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = &RecordingProc;
        c.cbWndExtra = 2 * static_cast<int>(sizeof(void*));
        c.lpszClassName = "KorvelMessagesTest";
        ASSERT_NE(RegisterClassExA(&c), 0);
        Log().clear();
    }
    void TearDown() override { UnregisterClassA("KorvelMessagesTest", nullptr); }

    static HWND Make(DWORD style, HWND parent, void* param, int id = 0) {
        return CreateWindowExA(WS_EX_TOOLWINDOW, "KorvelMessagesTest", "t", style, -300, -300, 120, 90, parent,
                               reinterpret_cast<HMENU>(static_cast<LONG_PTR>(id)), nullptr, param);
    }
};

}  // namespace

TEST_F(PlatformMessages, CreationSendsItsRecordThenSizeAndMove) {
    int token = 0;
    HWND w = Make(WS_POPUP, nullptr, &token);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(g_createParam, &token);
    EXPECT_EQ(g_createWord, 0);  // extra bytes start zeroed
    EXPECT_EQ(MessagesOf(w, {WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}),
              (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}));
    const Seen* size = Last(w, WM_SIZE);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->lParam & 0xFFFF, 120);
    EXPECT_EQ((size->lParam >> 16) & 0xFFFF, 90);

    Log().clear();
    EXPECT_TRUE(SetWindowPos(w, nullptr, 0, 0, 200, 150, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
    size = Last(w, WM_SIZE);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->lParam & 0xFFFF, 200);
    EXPECT_EQ((size->lParam >> 16) & 0xFFFF, 150);
    EXPECT_EQ(Last(w, WM_MOVE), nullptr);

    Log().clear();
    EXPECT_TRUE(SetWindowPos(w, nullptr, -250, -240, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
    const Seen* move = Last(w, WM_MOVE);
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(static_cast<short>(move->lParam & 0xFFFF), -250);
    EXPECT_EQ(static_cast<short>((move->lParam >> 16) & 0xFFFF), -240);
    EXPECT_EQ(Last(w, WM_SIZE), nullptr);
    EXPECT_TRUE(DestroyWindow(w));
}

TEST_F(PlatformMessages, RefusedCreationLeavesNoWindow) {
    HWND w = Make(WS_POPUP, nullptr, &g_createWord);
    EXPECT_EQ(w, nullptr);
    ASSERT_FALSE(Log().empty());
    const HWND attempted = Log().front().window;
    EXPECT_FALSE(IsWindow(attempted));
    // A window that refused WM_CREATE never existed for its procedure: no WM_DESTROY.
    EXPECT_EQ(MessagesOf(attempted, {WM_CREATE, WM_DESTROY, WM_NCDESTROY}),
              (std::vector<UINT>{WM_CREATE, WM_NCDESTROY}));
}

TEST_F(PlatformMessages, DestructionReachesParentThenChildren) {
    HWND parent = Make(WS_POPUP, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    HWND child = Make(WS_CHILD, parent, nullptr, 42);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetWindowLongPtrA(child, GWL_ID), 42);
    Log().clear();
    EXPECT_TRUE(DestroyWindow(parent));
    std::vector<std::pair<HWND, UINT>> order;
    for (const Seen& s : Log()) {
        if (s.message == WM_DESTROY || s.message == WM_NCDESTROY) order.emplace_back(s.window, s.message);
    }
    const std::vector<std::pair<HWND, UINT>> expected{
        {parent, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY}};
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(SendMessageA(parent, WM_USER + 7, 1, 2), 0);
}

TEST_F(PlatformMessages, WindowWordsAndSending) {
    HWND w = Make(WS_POPUP, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    int value = 0;
    const auto pointer = reinterpret_cast<LONG_PTR>(&value);
    EXPECT_EQ(SetWindowLongPtrA(w, 0, pointer), 0);
    EXPECT_EQ(GetWindowLongPtrA(w, 0), pointer);
    EXPECT_EQ(SetWindowLongPtrA(w, static_cast<int>(sizeof(void*)), 5), 0);
    EXPECT_EQ(GetWindowLongPtrA(w, static_cast<int>(sizeof(void*))), 5);
    SetLastError(0);
    EXPECT_EQ(GetWindowLongPtrA(w, 2 * static_cast<int>(sizeof(void*))), 0);  // past the extra bytes
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
    EXPECT_EQ(SetWindowLongPtrA(w, GWL_USERDATA, 77), 0);
    EXPECT_EQ(GetWindowLongPtrA(w, GWL_USERDATA), 77);

    EXPECT_EQ(SendMessageA(w, WM_USER + 7, 30, 12), 42);
    const auto procedure = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(w, GWL_WNDPROC));
    ASSERT_NE(procedure, nullptr);
    EXPECT_EQ(CallWindowProcA(procedure, w, WM_USER + 7, 1, 2), 3);

    char name[64];
    EXPECT_EQ(GetClassNameA(w, name, sizeof name), static_cast<int>(std::strlen("KorvelMessagesTest")));
    EXPECT_STREQ(name, "KorvelMessagesTest");
    EXPECT_EQ(GetClassNameA(w, name, 7), 6);
    EXPECT_STREQ(name, "Korvel");
    EXPECT_TRUE(DestroyWindow(w));
}

TEST_F(PlatformMessages, PostedMessagesWaitInOrder) {
    HWND w = Make(WS_POPUP, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    MSG m{};
    while (PeekMessageA(&m, w, 0, 0, PM_REMOVE)) {
    }
    EXPECT_TRUE(PostMessageA(w, WM_USER + 7, 1, 2));
    EXPECT_TRUE(PostMessageA(w, WM_USER + 8, 3, 4));
    ASSERT_TRUE(PeekMessageA(&m, w, WM_USER + 8, WM_USER + 8, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER + 8u);
    ASSERT_TRUE(PeekMessageA(&m, w, WM_USER, WM_USER + 100, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 7u);
    EXPECT_EQ(DispatchMessageA(&m), 3);
    ASSERT_TRUE(PeekMessageA(&m, w, WM_USER, WM_USER + 100, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 8u);
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_EQ(m.lParam, 4);
    EXPECT_FALSE(PeekMessageA(&m, w, WM_USER, WM_USER + 100, PM_REMOVE));
    EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x7FFFFFF2)), WM_USER, 0, 0));
    EXPECT_TRUE(DestroyWindow(w));
}
