// Window classes of the headless platform: a registry of names per instance. Its windows receive
// no messages, so a class's procedure is only kept; the default procedure answers 0, and there is
// no z-order (GetWindow finds no neighbour) and no activation.
#include <cctype>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/plat_files.h"
#include "platform/plat_window_class.h"

namespace plat {
namespace {

struct ClassRegistry {
    std::mutex mutex;
    // (instance, name in upper case: class names are not case-sensitive) → procedure
    std::map<std::pair<std::uintptr_t, std::string>, WNDPROC> classes;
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

ATOM Register(const char* name, WNDPROC procedure, HINSTANCE instance) {
    if (name == nullptr || name[0] == '\0' || procedure == nullptr) return 0;
    ClassRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    if (!r.classes.emplace(Key(instance, name), procedure).second) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    const ATOM atom = r.nextAtom;
    r.nextAtom = static_cast<ATOM>(r.nextAtom == 0xFFFF ? 0xC000 : r.nextAtom + 1);
    return atom;
}

}  // namespace

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
    if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXA)) return 0;
    return Register(windowClass->lpszClassName, windowClass->lpfnWndProc, windowClass->hInstance);
}

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
    if (windowClass == nullptr) return 0;
    return Register(windowClass->lpszClassName, windowClass->lpfnWndProc, windowClass->hInstance);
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

LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }

HWND GetWindow(HWND, UINT) { return nullptr; }

HWND SetActiveWindow(HWND) { return nullptr; }

}  // namespace plat
