// Windows of the headless platform: a rectangle, a style, a parent, a procedure and the words of
// each. The frame is a fixed thickness by style (1 pixel for WS_BORDER, 3 for a dialog frame or
// caption, 4 for WS_THICKFRAME, and 19 more on top for a caption), so the client area of a given
// window rectangle is the same on every run. Procedures are called without the GDI lock held, so
// they may use any window or GDI function, on any window, themselves included.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/headless/gdi_objects.h"
#include "platform/headless/live.h"
#include "platform/headless/live_mode.h"
#include "platform/headless/screen.h"
#include "platform/headless/windows.h"
#include "platform/plat_display.h"
#include "platform/plat_files.h"
#include "platform/plat_input.h"
#include "platform/plat_messages.h"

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
    HINSTANCE instance = nullptr;
    LONG_PTR id = 0;  // a child's identifier: the menu argument of CreateWindowExA
    WNDPROC procedure = nullptr;  // null: DefWindowProcA
    LONG_PTR userData = 0;
    std::vector<unsigned char> extra;  // the class's extra bytes, zeroed at creation
    UINT classStyle = 0;
    bool destroying = false;
};

struct WindowTable {
    std::map<std::uintptr_t, WindowObject> windows;
    std::deque<MSG> posted;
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

// The window and its descendants, each before its children.
void CollectTree(HWND window, std::vector<HWND>& out) {
    out.push_back(window);
    for (const auto& [key, w] : Table().windows) {
        if (w.parent == window) CollectTree(reinterpret_cast<HWND>(key), out);
    }
}

bool IsSelfOrDescendant(HWND window, HWND ancestor) {
    for (int depth = 0; window != nullptr && depth < 10000; ++depth) {
        if (window == ancestor) return true;
        const WindowObject* w = Find(window);
        window = w != nullptr ? w->parent : nullptr;
    }
    return false;
}

// Calls the window's procedure without the GDI lock; 0 when the window is gone.
LRESULT Deliver(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC procedure = nullptr;
    {
        GdiLock lock(GdiMutex());
        const WindowObject* w = Find(window);
        if (w == nullptr) return 0;
        procedure = w->procedure;
    }
    return procedure != nullptr ? procedure(window, message, wParam, lParam)
                                : DefWindowProcA(window, message, wParam, lParam);
}

LPARAM PackPoint(LONG x, LONG y) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) | static_cast<std::uint32_t>(x & 0xFFFF));
}

struct Extent {
    LONG cx, cy;
};

// The client area's origin relative to the parent's client area (the screen for top-level windows).
POINT ClientOrigin(const WindowObject& w) {
    const RECT f = FrameOf(w.style);
    return POINT{w.rect.left + f.left, w.rect.top + f.top};
}

Extent ClientSize(const WindowObject& w) {
    const RECT c = ClientOf(w);
    return Extent{c.right - c.left, c.bottom - c.top};
}

// The word at a byte offset into the extra bytes, width bytes wide; null outside them.
unsigned char* ExtraWord(WindowObject& w, int index, std::size_t width) {
    if (index < 0 || static_cast<std::size_t>(index) + width > w.extra.size()) return nullptr;
    return w.extra.data() + index;
}

LONG_PTR ReadWord(HWND window, int index, std::size_t width) {
    GdiLock lock(GdiMutex());
    WindowObject* w = Find(window);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
        case GWL_STYLE: return static_cast<LONG>(w->style);
        case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
        case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(w->procedure);
        case GWL_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
        case GWL_ID: return w->id;
        case GWL_USERDATA: return w->userData;
        default: break;
    }
    const unsigned char* p = ExtraWord(*w, index, width);
    if (p == nullptr) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    if (width == sizeof(LONG)) {
        LONG v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    LONG_PTR v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

LONG_PTR WriteWord(HWND window, int index, LONG_PTR value, std::size_t width) {
    GdiLock lock(GdiMutex());
    WindowObject* w = Find(window);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR previous = 0;
    switch (index) {
        case GWL_STYLE:
            previous = static_cast<LONG>(w->style);
            w->style = static_cast<DWORD>(value);
            return previous;
        case GWL_EXSTYLE:
            previous = static_cast<LONG>(w->exStyle);
            w->exStyle = static_cast<DWORD>(value);
            return previous;
        case GWL_WNDPROC:
            previous = reinterpret_cast<LONG_PTR>(w->procedure);
            w->procedure = reinterpret_cast<WNDPROC>(value);
            return previous;
        case GWL_HINSTANCE:
            previous = reinterpret_cast<LONG_PTR>(w->instance);
            w->instance = reinterpret_cast<HINSTANCE>(value);
            return previous;
        case GWL_ID:
            previous = w->id;
            w->id = value;
            return previous;
        case GWL_USERDATA:
            previous = w->userData;
            w->userData = value;
            return previous;
        default: break;
    }
    unsigned char* p = ExtraWord(*w, index, width);
    if (p == nullptr) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    if (width == sizeof(LONG)) {
        LONG old;
        std::memcpy(&old, p, sizeof old);
        const LONG v = static_cast<LONG>(value);
        std::memcpy(p, &v, sizeof v);
        return old;
    }
    std::memcpy(&previous, p, sizeof previous);
    std::memcpy(p, &value, sizeof value);
    return previous;
}

// Sends the window and its descendants their destruction messages and forgets them.
BOOL Destroy(HWND window, bool sendDestroy) {
    std::vector<HWND> tree;
    {
        GdiLock lock(GdiMutex());
        WindowObject* w = Find(window);
        if (w == nullptr || w->destroying) return FALSE;
        CollectTree(window, tree);
        for (HWND h : tree) Find(h)->destroying = true;
    }
    // WM_DESTROY goes to the window before its children; WM_NCDESTROY to the children first.
    if (sendDestroy) {
        for (HWND h : tree) Deliver(h, WM_DESTROY, 0, 0);
    }
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) Deliver(*it, WM_NCDESTROY, 0, 0);
    GdiLock lock(GdiMutex());
    for (HWND h : tree) Table().windows.erase(reinterpret_cast<std::uintptr_t>(h));
    // A child the procedures made during destruction goes with its parent.
    for (bool again = true; again;) {
        again = false;
        for (auto it = Table().windows.begin(); it != Table().windows.end(); ++it) {
            if (it->second.parent != nullptr && Find(it->second.parent) == nullptr) {
                Table().windows.erase(it);
                again = true;
                break;
            }
        }
    }
    return TRUE;
}

}  // namespace

bool WindowScreenArea(HWND window, bool wholeWindow, RECT& area) {
    const WindowObject* w = Find(window);
    if (w == nullptr) return false;
    area = wholeWindow ? ScreenRect(*w) : ClientOf(*w);
    return true;
}

UINT WindowClassStyle(HWND window) {
    GdiLock lock(GdiMutex());
    const WindowObject* w = Find(window);
    return w != nullptr ? w->classStyle : 0;
}

std::vector<PresentedView> PresentedViews() {
    const ScreenState& s = Screen();
    const RECT screen{0, 0, s.config.width, s.config.height};
    const bool fullScreen = s.config.width != s.desktop.width || s.config.height != s.desktop.height ||
                            s.config.bits != s.desktop.bits;
    std::vector<PresentedView> views;
    for (const auto& [key, w] : Table().windows) {
        if (w.parent != nullptr || !(w.style & WS_VISIBLE) || w.destroying) continue;
        PresentedView v;
        v.window = reinterpret_cast<HWND>(key);
        v.title = w.title;
        v.style = w.style;
        if (fullScreen) {
            // One window holds the whole screen; the others wait until the mode returns.
            if (!views.empty()) break;
            v.area = screen;
            v.fullScreen = true;
        } else {
            const RECT c = ClientOf(w);
            v.area = RECT{std::max(c.left, screen.left), std::max(c.top, screen.top), std::min(c.right, screen.right),
                          std::min(c.bottom, screen.bottom)};
            if (v.area.right <= v.area.left || v.area.bottom <= v.area.top) continue;
        }
        views.push_back(std::move(v));
    }
    return views;
}

}  // namespace headless::detail

using namespace headless::detail;

HWND CreateWindowExA(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    if (className == nullptr) return nullptr;
    WindowClassInfo info{};
    const bool registered = FindWindowClass(className, instance, info);
    if (x == kUseDefault) x = y = 0;
    if (width == kUseDefault) width = 320, height = 240;
    width = std::max(width, 0);
    height = std::max(height, 0);

    WindowObject w;
    w.className = className;
    w.title = title != nullptr ? title : "";
    w.style = style;
    w.exStyle = exStyle;
    w.parent = parent;
    w.rect = RECT{x, y, x + width, y + height};
    w.instance = instance;
    w.id = (style & WS_CHILD) ? reinterpret_cast<LONG_PTR>(menu) : 0;
    if (registered) {
        w.procedure = info.procedure;
        w.extra.assign(static_cast<std::size_t>(info.wndExtra), 0);
        w.classStyle = info.style;
    }
    HWND handle = nullptr;
    {
        GdiLock lock(GdiMutex());
        if (parent != nullptr && Find(parent) == nullptr) return nullptr;
        if ((style & WS_CHILD) && parent == nullptr) return nullptr;
        WindowTable& t = Table();
        handle = reinterpret_cast<HWND>(t.next);
        t.windows.emplace(t.next, std::move(w));
        t.next += 4;
    }

    CREATESTRUCTA create{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style),
                         title, className, exStyle};
    if (Deliver(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == 0) {
        Deliver(handle, WM_NCDESTROY, 0, 0);
        GdiLock lock(GdiMutex());
        Table().windows.erase(reinterpret_cast<std::uintptr_t>(handle));
        return nullptr;
    }
    if (Deliver(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        // A window that refused to be made was never there: it gets WM_NCDESTROY alone.
        Destroy(handle, false);
        return nullptr;
    }
    POINT origin{};
    Extent size{};
    {
        GdiLock lock(GdiMutex());
        const WindowObject* made = Find(handle);
        if (made == nullptr) return nullptr;  // the procedure destroyed it
        origin = ClientOrigin(*made);
        size = ClientSize(*made);
    }
    Deliver(handle, WM_SIZE, SIZE_RESTORED, PackPoint(size.cx, size.cy));
    Deliver(handle, WM_MOVE, 0, PackPoint(origin.x, origin.y));
    return IsWindow(handle) ? handle : nullptr;
}

BOOL DestroyWindow(HWND window) { return Destroy(window, true); }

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

LONG GetWindowLongA(HWND window, int index) { return static_cast<LONG>(ReadWord(window, index, sizeof(LONG))); }

LONG SetWindowLongA(HWND window, int index, LONG value) {
    return static_cast<LONG>(WriteWord(window, index, value, sizeof(LONG)));
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) { return ReadWord(window, index, sizeof(LONG_PTR)); }

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
    return WriteWord(window, index, value, sizeof(LONG_PTR));
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
    bool moved = false, sized = false;
    POINT origin{};
    Extent size{};
    {
        GdiLock lock(GdiMutex());
        WindowObject* w = Find(window);
        if (w == nullptr) return FALSE;
        RECT& r = w->rect;
        const RECT before = r;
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
        moved = r.left != before.left || r.top != before.top;
        sized = r.right - r.left != before.right - before.left || r.bottom - r.top != before.bottom - before.top;
        origin = ClientOrigin(*w);
        size = ClientSize(*w);
    }
    if (moved) Deliver(window, WM_MOVE, 0, PackPoint(origin.x, origin.y));
    if (sized) Deliver(window, WM_SIZE, SIZE_RESTORED, PackPoint(size.cx, size.cy));
    return TRUE;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Deliver(window, message, wParam, lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    {
        GdiLock lock(GdiMutex());
        if (window != nullptr && Find(window) == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        Table().posted.push_back(MSG{window, message, wParam, lParam, 0, POINT{0, 0}});
    }
    WakeLive();
    return TRUE;
}

// A null window takes every message; a window, those of it and its descendants. first = last = 0
// takes every message number.
// Live, the devices' events are taken in first (and what was drawn is presented).
BOOL PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
    PumpLiveEvents();
    GdiLock lock(GdiMutex());
    auto& posted = Table().posted;
    for (auto it = posted.begin(); it != posted.end(); ++it) {
        if (window != nullptr && !IsSelfOrDescendant(it->hwnd, window)) continue;
        if ((first != 0 || last != 0) && (it->message < first || it->message > last)) continue;
        const MSG taken = *it;
        if (msg != nullptr) *msg = taken;
        if (remove & PM_REMOVE) {
            posted.erase(it);
            NoteMessageTaken(taken);
        }
        return TRUE;
    }
    if (msg != nullptr) *msg = MSG{};
    return FALSE;
}

BOOL GetMessageA(MSG* msg, HWND window, UINT first, UINT last) {
    if (msg == nullptr) return -1;
    // Headless, nothing else can post while the only thread waits: an empty queue would never
    // fill. Live, the devices or another thread will.
    while (!PeekMessageA(msg, window, first, last, PM_REMOVE)) {
        if (!LiveDisplay()) return -1;
        WaitLiveEvent(100);
    }
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* msg) {
    if (msg == nullptr || msg->hwnd == nullptr) return 0;
    return Deliver(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return procedure != nullptr ? procedure(window, message, wParam, lParam) : 0;
}

int GetClassNameA(HWND window, char* buffer, int size) {
    GdiLock lock(GdiMutex());
    const WindowObject* w = Find(window);
    if (w == nullptr || buffer == nullptr || size <= 0) {
        SetLastError(w == nullptr ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::size_t n = std::min(w->className.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, w->className.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

}  // namespace plat
