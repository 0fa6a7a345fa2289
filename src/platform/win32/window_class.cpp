// Window classes on Windows: each forwards to the system function of the same name.
// plat_window_class.h comes first: <windows.h> defines its constant names as macros.
#include "platform/plat_window_class.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>

static_assert(sizeof(plat::WNDCLASSEXA) == sizeof(::WNDCLASSEXA));
static_assert(offsetof(plat::WNDCLASSEXA, lpszClassName) == offsetof(::WNDCLASSEXA, lpszClassName));
static_assert(sizeof(plat::WNDCLASSA) == sizeof(::WNDCLASSA));
static_assert(offsetof(plat::WNDCLASSA, lpszClassName) == offsetof(::WNDCLASSA, lpszClassName));

namespace plat {

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
    return ::RegisterClassExA(reinterpret_cast<const ::WNDCLASSEXA*>(windowClass));
}

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
    return ::RegisterClassA(reinterpret_cast<const ::WNDCLASSA*>(windowClass));
}

BOOL UnregisterClassA(const char* className, HINSTANCE instance) {
    return ::UnregisterClassA(className, reinterpret_cast<::HINSTANCE>(instance));
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcA(reinterpret_cast<::HWND>(window), message, wParam, lParam);
}

HWND GetWindow(HWND window, UINT command) {
    return reinterpret_cast<HWND>(::GetWindow(reinterpret_cast<::HWND>(window), command));
}

HWND SetActiveWindow(HWND window) {
    return reinterpret_cast<HWND>(::SetActiveWindow(reinterpret_cast<::HWND>(window)));
}

}  // namespace plat
