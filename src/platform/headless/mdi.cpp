// The MDI of the headless platform: the system class "mdiclient", the frame and child default
// procedures, and IsIconic. An MDI client keeps, for itself, the identifier its next child gets.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/headless/windows.h"
#include "platform/plat_mdi.h"

namespace plat {
namespace {

struct ClientState {
    UINT nextId = 0;
};

struct MdiClients {
    std::mutex mutex;
    std::map<std::uintptr_t, ClientState> clients;
};

MdiClients& Clients() {
    static MdiClients* clients = new MdiClients;
    return *clients;
}

std::uintptr_t Key(HWND window) { return reinterpret_cast<std::uintptr_t>(window); }

HWND CreateChild(HWND client, const MDICREATESTRUCTA* create) {
    if (create == nullptr || create->szClass == nullptr) return nullptr;
    UINT id = 0;
    {
        MdiClients& c = Clients();
        std::lock_guard<std::mutex> guard(c.mutex);
        id = c.clients[Key(client)].nextId++;
    }
    // Without MDIS_ALLCHILDSTYLES the system gives every child the overlapped window's frame and
    // keeps only these of the caller's styles.
    const DWORD kept = WS_MINIMIZE | WS_MAXIMIZE | WS_CLIPCHILDREN | WS_DISABLED | WS_VSCROLL | WS_HSCROLL;
    const DWORD style = (create->style & kept) | WS_CHILD | WS_CLIPSIBLINGS | WS_VISIBLE | WS_OVERLAPPEDWINDOW;
    // The child's creation record carries the MDICREATESTRUCTA itself.
    return CreateWindowExA(WS_EX_MDICHILD, create->szClass, create->szTitle, style, create->x, create->y, create->cx,
                           create->cy, client, reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)),
                           static_cast<HINSTANCE>(create->hOwner), const_cast<MDICREATESTRUCTA*>(create));
}

LRESULT PLAT_WNDPROC_CALL MdiClientProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
            const auto* client = create != nullptr ? static_cast<const CLIENTCREATESTRUCT*>(create->lpCreateParams) : nullptr;
            MdiClients& c = Clients();
            std::lock_guard<std::mutex> guard(c.mutex);
            c.clients[Key(window)].nextId = client != nullptr ? client->idFirstChild : 0;
            return 0;
        }
        case WM_MDICREATE:
            return reinterpret_cast<LRESULT>(CreateChild(window, reinterpret_cast<const MDICREATESTRUCTA*>(lParam)));
        case WM_MDIDESTROY: {
            const HWND child = reinterpret_cast<HWND>(wParam);
            if (GetParent(child) == window) DestroyWindow(child);
            return 0;
        }
        case WM_NCDESTROY: {
            MdiClients& c = Clients();
            std::lock_guard<std::mutex> guard(c.mutex);
            c.clients.erase(Key(window));
            return 0;
        }
        default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace

bool headless::detail::SystemWindowClass(const std::string& upperName, WindowClassInfo& info) {
    if (upperName != "MDICLIENT") return false;
    info = WindowClassInfo{&MdiClientProc, 0};
    return true;
}

LRESULT DefFrameProcA(HWND window, HWND client, UINT message, WPARAM wParam, LPARAM lParam) {
    // The MDI client fills the frame's client area.
    if (message == WM_SIZE && client != nullptr && !IsIconic(window)) {
        const LONG cx = static_cast<LONG>(lParam & 0xFFFF), cy = static_cast<LONG>((lParam >> 16) & 0xFFFF);
        SetWindowPos(client, nullptr, 0, 0, cx, cy, SWP_NOZORDER);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT DefMDIChildProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

BOOL IsIconic(HWND window) {
    return IsWindow(window) && (static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & WS_MINIMIZE) ? TRUE : FALSE;
}

}  // namespace plat
