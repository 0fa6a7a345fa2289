// Windows of the headless platform: a rectangle, a style and a parent each. There is no window
// procedure and no message queue; the frame is a fixed thickness by style (1 pixel for WS_BORDER,
// 3 for a dialog frame or caption, 4 for WS_THICKFRAME, and 19 more on top for a caption), so the
// client area of a given window rectangle is the same on every run.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>

#include "platform/headless/gdi_objects.h"
#include "platform/headless/windows.h"
#include "platform/plat_display.h"

namespace plat {
namespace headless::detail {
namespace {

constexpr int kUseDefault = static_cast<int>(0x80000000u);

struct WindowObject {
    std::string className;
    std::string title;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect{};  // relative to the parent's client area, or the screen for top-level windows
    HWND parent = nullptr;
};

struct WindowTable {
    std::map<std::uintptr_t, WindowObject> windows;
    // Window handles are even, like the system's, and lie apart from the GDI handle values.
    std::uintptr_t next = 0x40000002;
};

// Never destroyed: windows may be asked about while the process tears down.
WindowTable& Table() {
    static WindowTable* table = new WindowTable;
    return *table;
}

WindowObject* Find(HWND window) {
    if (window == nullptr) return nullptr;
    auto& windows = Table().windows;
    const auto it = windows.find(reinterpret_cast<std::uintptr_t>(window));
    return it == windows.end() ? nullptr : &it->second;
}

RECT FrameOf(DWORD style) {
    int edge = 0;
    if (style & WS_THICKFRAME) edge = 4;
    else if (style & WS_DLGFRAME) edge = 3;
    else if (style & WS_BORDER) edge = 1;
    const int caption = (style & WS_CAPTION) == WS_CAPTION ? 19 : 0;
    return RECT{edge, edge + caption, edge, edge};
}

// The window's rectangle on the screen.
RECT ScreenRect(const WindowObject& w) {
    RECT r = w.rect;
    RECT parentClient{};
    if (w.parent != nullptr && WindowScreenArea(w.parent, false, parentClient)) {
        r.left += parentClient.left;
        r.right += parentClient.left;
        r.top += parentClient.top;
        r.bottom += parentClient.top;
    }
    return r;
}

RECT ClientOf(const WindowObject& w) {
    const RECT r = ScreenRect(w);
    const RECT f = FrameOf(w.style);
    RECT c{r.left + f.left, r.top + f.top, r.right - f.right, r.bottom - f.bottom};
    c.right = std::max(c.right, c.left);
    c.bottom = std::max(c.bottom, c.top);
    return c;
}

void DestroyTree(std::uintptr_t key) {
    auto& windows = Table().windows;
    for (auto it = windows.begin(); it != windows.end();) {
        if (it->second.parent == reinterpret_cast<HWND>(key)) {
            const std::uintptr_t child = it->first;
            DestroyTree(child);
            it = windows.upper_bound(child);
        } else {
            ++it;
        }
    }
    windows.erase(key);
}

}  // namespace

bool WindowScreenArea(HWND window, bool wholeWindow, RECT& area) {
    const WindowObject* w = Find(window);
    if (w == nullptr) return false;
    area = wholeWindow ? ScreenRect(*w) : ClientOf(*w);
    return true;
}

}  // namespace headless::detail

using namespace headless::detail;

HWND CreateWindowExA(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU, HINSTANCE, void*) {
    if (className == nullptr) return nullptr;
    GdiLock lock(GdiMutex());
    if (parent != nullptr && Find(parent) == nullptr) return nullptr;
    if ((style & WS_CHILD) && parent == nullptr) return nullptr;
    WindowObject w;
    w.className = className;
    w.title = title != nullptr ? title : "";
    w.style = style;
    w.exStyle = exStyle;
    w.parent = parent;
    if (x == kUseDefault) x = y = 0;
    if (width == kUseDefault) width = 320, height = 240;
    width = std::max(width, 0);
    height = std::max(height, 0);
    w.rect = RECT{x, y, x + width, y + height};
    WindowTable& t = Table();
    const std::uintptr_t key = t.next;
    t.next += 4;
    t.windows.emplace(key, std::move(w));
    return reinterpret_cast<HWND>(key);
}

BOOL DestroyWindow(HWND window) {
    GdiLock lock(GdiMutex());
    if (Find(window) == nullptr) return FALSE;
    DestroyTree(reinterpret_cast<std::uintptr_t>(window));
    return TRUE;
}

BOOL IsWindow(HWND window) {
    GdiLock lock(GdiMutex());
    return Find(window) != nullptr ? TRUE : FALSE;
}

HWND GetParent(HWND window) {
    GdiLock lock(GdiMutex());
    const WindowObject* w = Find(window);
    return w != nullptr ? w->parent : nullptr;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    GdiLock lock(GdiMutex());
    const WindowObject* w = Find(window);
    if (w == nullptr || rect == nullptr) return FALSE;
    *rect = ScreenRect(*w);
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
    GdiLock lock(GdiMutex());
    const WindowObject* w = Find(window);
    if (w == nullptr || rect == nullptr) return FALSE;
    const RECT c = ClientOf(*w);
    *rect = RECT{0, 0, c.right - c.left, c.bottom - c.top};
    return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point) {
    GdiLock lock(GdiMutex());
    const WindowObject* w = Find(window);
    if (w == nullptr || point == nullptr) return FALSE;
    const RECT c = ClientOf(*w);
    point->x += c.left;
    point->y += c.top;
    return TRUE;
}

LONG GetWindowLongA(HWND window, int index) {
    GdiLock lock(GdiMutex());
    const WindowObject* w = Find(window);
    if (w == nullptr) return 0;
    if (index == GWL_STYLE) return static_cast<LONG>(w->style);
    if (index == GWL_EXSTYLE) return static_cast<LONG>(w->exStyle);
    return 0;
}

LONG SetWindowLongA(HWND window, int index, LONG value) {
    GdiLock lock(GdiMutex());
    WindowObject* w = Find(window);
    if (w == nullptr) return 0;
    DWORD* field = index == GWL_STYLE ? &w->style : index == GWL_EXSTYLE ? &w->exStyle : nullptr;
    if (field == nullptr) return 0;
    const LONG previous = static_cast<LONG>(*field);
    *field = static_cast<DWORD>(value);
    return previous;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
    GdiLock lock(GdiMutex());
    WindowObject* w = Find(window);
    if (w == nullptr) return FALSE;
    RECT& r = w->rect;
    if (!(flags & SWP_NOMOVE)) {
        const LONG dx = x - r.left, dy = y - r.top;
        r.left += dx, r.right += dx, r.top += dy, r.bottom += dy;
    }
    if (!(flags & SWP_NOSIZE)) {
        r.right = r.left + std::max(width, 0);
        r.bottom = r.top + std::max(height, 0);
    }
    if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
    if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
    return TRUE;
}

BOOL PeekMessageA(MSG* msg, HWND, UINT, UINT, UINT) {
    if (msg != nullptr) *msg = MSG{};
    return FALSE;  // no message queue: nothing is ever pending
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG*) { return 0; }

}  // namespace plat
