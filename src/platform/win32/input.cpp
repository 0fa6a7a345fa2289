// Key and cursor state, capture, focus, WM_QUIT and GdiFlush on Windows: each forwards to the
// system function of the same name.
#include "platform/plat_input.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace plat {
namespace {

::HWND Sys(HWND window) { return reinterpret_cast<::HWND>(window); }
HWND Ours(::HWND window) { return reinterpret_cast<HWND>(window); }

}  // namespace

SHORT GetKeyState(int key) { return ::GetKeyState(key); }
SHORT GetAsyncKeyState(int key) { return ::GetAsyncKeyState(key); }

BOOL GetCursorPos(POINT* point) {
    if (point == nullptr) return FALSE;
    ::POINT p{};
    if (!::GetCursorPos(&p)) return FALSE;
    point->x = p.x;
    point->y = p.y;
    return TRUE;
}

HWND SetCapture(HWND window) { return Ours(::SetCapture(Sys(window))); }
BOOL ReleaseCapture() { return ::ReleaseCapture(); }
HWND GetCapture() { return Ours(::GetCapture()); }
HWND GetFocus() { return Ours(::GetFocus()); }
void PostQuitMessage(int exitCode) { ::PostQuitMessage(exitCode); }
BOOL GdiFlush() { return ::GdiFlush(); }

}  // namespace plat
