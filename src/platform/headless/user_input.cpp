// Cursors, menus and message-filter hooks of the headless platform. System cursors are fixed
// handles; the cursor shown is one value. Menus are handles in a set of their own, and a window's
// menu is remembered by window. Hooks are kept per thread, newest first, and run only through
// CallMsgFilterA.
#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/headless/live.h"
#include "platform/plat_cursor.h"
#include "platform/plat_files.h"
#include "platform/plat_mdi.h"

namespace plat {
namespace {

struct Hook {
    HHOOK handle;
    int id;
    HOOKPROC procedure;
    DWORD thread;
};

struct UserInput {
    std::mutex mutex;
    HCURSOR shown = nullptr;
    std::set<std::uintptr_t> menus;
    std::map<std::uintptr_t, HMENU> windowMenus;
    std::vector<Hook> hooks;  // newest first
    // Handles lie apart from the GDI and window handle values.
    std::uintptr_t nextMenu = 0x50000004;
    std::uintptr_t nextHook = 0x58000004;
};

UserInput& State() {
    static UserInput* state = new UserInput;
    return *state;
}

// Below the lowest system cursor: the handle of cursor n is kCursorBase + 4 n.
constexpr std::uintptr_t kCursorBase = 0x5F000000;
constexpr std::uintptr_t kFirstCursor = 32512, kLastCursor = 32651;

// The hook's procedure and the procedure of the next hook of the same thread and kind.
bool NextHook(HHOOK after, Hook& next) {
    UserInput& s = State();
    std::lock_guard<std::mutex> guard(s.mutex);
    auto it = std::find_if(s.hooks.begin(), s.hooks.end(), [after](const Hook& h) { return h.handle == after; });
    if (it == s.hooks.end()) return false;
    const int id = it->id;
    const DWORD thread = it->thread;
    it = std::find_if(it + 1, s.hooks.end(),
                      [&](const Hook& h) { return h.id == id && (h.thread == thread || h.thread == 0); });
    if (it == s.hooks.end()) return false;
    next = *it;
    return true;
}

bool FirstHook(int id, Hook& first) {
    UserInput& s = State();
    std::lock_guard<std::mutex> guard(s.mutex);
    const DWORD thread = GetCurrentThreadId();
    const auto it = std::find_if(s.hooks.begin(), s.hooks.end(),
                                 [&](const Hook& h) { return h.id == id && (h.thread == thread || h.thread == 0); });
    if (it == s.hooks.end()) return false;
    first = *it;
    return true;
}

}  // namespace

HCURSOR LoadCursorA(HINSTANCE instance, const char* name) {
    const auto id = reinterpret_cast<std::uintptr_t>(name);
    if (instance != nullptr || id < kFirstCursor || id > kLastCursor) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HCURSOR>(kCursorBase + 4 * (id - kFirstCursor));
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR previous = nullptr;
    {
        UserInput& s = State();
        std::lock_guard<std::mutex> guard(s.mutex);
        previous = s.shown;
        s.shown = cursor;
    }
    if (cursor != previous) {
        const auto h = reinterpret_cast<std::uintptr_t>(cursor);
        const bool system = h >= kCursorBase && h <= kCursorBase + 4 * (kLastCursor - kFirstCursor) && (h - kCursorBase) % 4 == 0;
        headless::detail::ShowLiveCursor(cursor == nullptr ? 0 : system ? static_cast<int>(kFirstCursor + (h - kCursorBase) / 4) : -1);
    }
    return previous;
}

HCURSOR GetCursor() {
    UserInput& s = State();
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.shown;
}

HMENU CreateMenu() {
    UserInput& s = State();
    std::lock_guard<std::mutex> guard(s.mutex);
    const std::uintptr_t handle = s.nextMenu;
    s.nextMenu += 4;
    s.menus.insert(handle);
    return reinterpret_cast<HMENU>(handle);
}

BOOL DestroyMenu(HMENU menu) {
    UserInput& s = State();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (s.menus.erase(reinterpret_cast<std::uintptr_t>(menu)) == 0) return FALSE;
    for (auto it = s.windowMenus.begin(); it != s.windowMenus.end();) {
        if (it->second == menu) it = s.windowMenus.erase(it);
        else ++it;
    }
    return TRUE;
}

BOOL IsMenu(HMENU menu) {
    UserInput& s = State();
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.menus.count(reinterpret_cast<std::uintptr_t>(menu)) != 0 ? TRUE : FALSE;
}

BOOL SetMenu(HWND window, HMENU menu) {
    if (!IsWindow(window) || (static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & WS_CHILD)) return FALSE;
    UserInput& s = State();
    std::lock_guard<std::mutex> guard(s.mutex);
    const auto key = reinterpret_cast<std::uintptr_t>(window);
    if (menu == nullptr) {
        s.windowMenus.erase(key);
        return TRUE;
    }
    if (s.menus.count(reinterpret_cast<std::uintptr_t>(menu)) == 0) return FALSE;
    s.windowMenus[key] = menu;
    return TRUE;
}

HMENU GetMenu(HWND window) {
    if (!IsWindow(window)) return nullptr;
    UserInput& s = State();
    std::lock_guard<std::mutex> guard(s.mutex);
    const auto it = s.windowMenus.find(reinterpret_cast<std::uintptr_t>(window));
    return it != s.windowMenus.end() ? it->second : nullptr;
}

HHOOK SetWindowsHookExA(int idHook, HOOKPROC procedure, HINSTANCE module, DWORD threadId) {
    if (procedure == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (threadId == 0 && module == nullptr) {
        SetLastError(ERROR_HOOK_NEEDS_HMOD);
        return nullptr;
    }
    UserInput& s = State();
    std::lock_guard<std::mutex> guard(s.mutex);
    const auto handle = reinterpret_cast<HHOOK>(s.nextHook);
    s.nextHook += 4;
    s.hooks.insert(s.hooks.begin(), Hook{handle, idHook, procedure, threadId});
    return handle;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
    UserInput& s = State();
    std::lock_guard<std::mutex> guard(s.mutex);
    const auto it = std::find_if(s.hooks.begin(), s.hooks.end(), [hook](const Hook& h) { return h.handle == hook; });
    if (it == s.hooks.end()) {
        SetLastError(ERROR_INVALID_HOOK_HANDLE);
        return FALSE;
    }
    s.hooks.erase(it);
    return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
    Hook next{};
    return NextHook(hook, next) ? next.procedure(code, wParam, lParam) : 0;
}

BOOL CallMsgFilterA(MSG* msg, int code) {
    Hook first{};
    if (msg == nullptr || !FirstHook(WH_MSGFILTER, first)) return FALSE;
    return first.procedure(code, 0, reinterpret_cast<LPARAM>(msg)) != 0 ? TRUE : FALSE;
}

}  // namespace plat
