// Window classes of the headless platform: a registry of names per instance, each with its
// procedure and the size of its windows' extra bytes. The default procedure answers 0, and there
// is no z-order (GetWindow finds no neighbour) and no activation.
#include <cctype>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/headless/windows.h"
#include "platform/plat_files.h"
#include "platform/plat_window_class.h"

namespace plat {
namespace {

struct ClassRegistry {
    std::mutex mutex;
    // (instance, name in upper case: class names are not case-sensitive) → the class
    std::map<std::pair<std::uintptr_t, std::string>, headless::detail::WindowClassInfo> classes;
    ATOM nextAtom = 0xC000;  // where the system's string atoms start
};

ClassRegistry& Registry() {
    static ClassRegistry* registry = new ClassRegistry;
    return *registry;
}

std::pair<std::uintptr_t, std::string> Key(HINSTANCE instance, const char* name) {
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return {reinterpret_cast<std::uintptr_t>(instance), upper};
}

ATOM Register(const char* name, WNDPROC procedure, int wndExtra, HINSTANCE instance, UINT style) {
    if (name == nullptr || name[0] == '\0' || procedure == nullptr || wndExtra < 0 || wndExtra > 40000) return 0;
    ClassRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    if (!r.classes.emplace(Key(instance, name), headless::detail::WindowClassInfo{procedure, wndExtra, style}).second) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    const ATOM atom = r.nextAtom;
    r.nextAtom = static_cast<ATOM>(r.nextAtom == 0xFFFF ? 0xC000 : r.nextAtom + 1);
    return atom;
}

}  // namespace

// The instance's own class first, then one of that name from any module: the headless layer
// treats every class as global.
bool headless::detail::FindWindowClass(const char* name, HINSTANCE instance, WindowClassInfo& info) {
    if (name == nullptr) return false;
    ClassRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    const auto key = Key(instance, name);
    auto it = r.classes.find(key);
    if (it == r.classes.end()) {
        for (it = r.classes.begin(); it != r.classes.end() && it->first.second != key.second; ++it) {
        }
    }
    if (it == r.classes.end()) return SystemWindowClass(key.second, info);
    info = it->second;
    return true;
}

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
    if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXA)) return 0;
    return Register(windowClass->lpszClassName, windowClass->lpfnWndProc, windowClass->cbWndExtra,
                    windowClass->hInstance, windowClass->style);
}

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
    if (windowClass == nullptr) return 0;
    return Register(windowClass->lpszClassName, windowClass->lpfnWndProc, windowClass->cbWndExtra,
                    windowClass->hInstance, windowClass->style);
}

BOOL UnregisterClassA(const char* className, HINSTANCE instance) {
    if (className == nullptr) return FALSE;
    ClassRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    if (r.classes.erase(Key(instance, className)) == 0) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    return TRUE;
}

// WM_NCCREATE must answer TRUE or the window is not made.
// WM_CLOSE destroys the window, as the system's default does.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
    if (message == 0x0010) {
        DestroyWindow(window);
        return 0;
    }
    return message == 0x0081 ? 1 : 0;
}

HWND GetWindow(HWND, UINT) { return nullptr; }

HWND SetActiveWindow(HWND) { return nullptr; }

}  // namespace plat
