// Window procedures and messages on Windows: each forwards to the system function of the same name.
// plat_messages.h comes first: <windows.h> defines its constant names as macros.
#include "platform/plat_messages.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>

// 32-bit headers make the pointer-wide words macros for the 32-bit ones, which would rename ours.
#ifdef GetWindowLongPtrA
#undef GetWindowLongPtrA
#undef SetWindowLongPtrA
#define KORVEL_WINDOW_WORD_IS_LONG 1
#endif

static_assert(sizeof(plat::CREATESTRUCTA) == sizeof(::CREATESTRUCTA));
static_assert(offsetof(plat::CREATESTRUCTA, lpszClass) == offsetof(::CREATESTRUCTA, lpszClass));
static_assert(offsetof(plat::CREATESTRUCTA, dwExStyle) == offsetof(::CREATESTRUCTA, dwExStyle));

namespace plat {
namespace {

::HWND Sys(HWND window) { return reinterpret_cast<::HWND>(window); }

}  // namespace

#ifdef KORVEL_WINDOW_WORD_IS_LONG
LONG_PTR GetWindowLongPtrA(HWND window, int index) { return ::GetWindowLongA(Sys(window), index); }
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
    return ::SetWindowLongA(Sys(window), index, static_cast<LONG>(value));
}
#else
LONG_PTR GetWindowLongPtrA(HWND window, int index) { return ::GetWindowLongPtrA(Sys(window), index); }
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
    return ::SetWindowLongPtrA(Sys(window), index, value);
}
#endif

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageA(Sys(window), message, wParam, lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageA(Sys(window), message, wParam, lParam);
}

BOOL GetMessageA(MSG* msg, HWND window, UINT first, UINT last) {
    return ::GetMessageA(reinterpret_cast<::MSG*>(msg), Sys(window), first, last);
}

LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::CallWindowProcA(reinterpret_cast<::WNDPROC>(procedure), Sys(window), message, wParam, lParam);
}

int GetClassNameA(HWND window, char* buffer, int size) { return ::GetClassNameA(Sys(window), buffer, size); }

}  // namespace plat
