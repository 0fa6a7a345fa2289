// Windows, the DC clip box, display-settings changes, StretchDIBits and the message pump on
// Windows: each forwards to the system function of the same name.
// plat_display.h comes first: <windows.h> defines its constant names as macros.
#include "platform/plat_display.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>

static_assert(sizeof(plat::MSG) == sizeof(::MSG));
static_assert(offsetof(plat::MSG, pt) == offsetof(::MSG, pt));

namespace plat {
namespace {

::HWND Sys(HWND window) { return reinterpret_cast<::HWND>(window); }
::HDC Sys(HDC dc) { return reinterpret_cast<::HDC>(dc); }
HWND Ours(::HWND window) { return reinterpret_cast<HWND>(window); }

}  // namespace

HWND CreateWindowExA(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    return Ours(::CreateWindowExA(exStyle, className, title, style, x, y, width, height, Sys(parent),
                                  static_cast<::HMENU>(menu), reinterpret_cast<::HINSTANCE>(instance), param));
}

BOOL DestroyWindow(HWND window) { return ::DestroyWindow(Sys(window)); }
BOOL IsWindow(HWND window) { return ::IsWindow(Sys(window)); }
HWND GetParent(HWND window) { return Ours(::GetParent(Sys(window))); }
BOOL GetWindowRect(HWND window, RECT* rect) { return ::GetWindowRect(Sys(window), reinterpret_cast<::RECT*>(rect)); }
BOOL GetClientRect(HWND window, RECT* rect) { return ::GetClientRect(Sys(window), reinterpret_cast<::RECT*>(rect)); }
BOOL ClientToScreen(HWND window, POINT* point) {
    return ::ClientToScreen(Sys(window), reinterpret_cast<::POINT*>(point));
}
LONG GetWindowLongA(HWND window, int index) { return ::GetWindowLongA(Sys(window), index); }
LONG SetWindowLongA(HWND window, int index, LONG value) { return ::SetWindowLongA(Sys(window), index, value); }
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    return ::SetWindowPos(Sys(window), Sys(insertAfter), x, y, width, height, flags);
}

BOOL PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
    return ::PeekMessageA(reinterpret_cast<::MSG*>(msg), Sys(window), first, last, remove);
}
BOOL TranslateMessage(const MSG* msg) { return ::TranslateMessage(reinterpret_cast<const ::MSG*>(msg)); }
LRESULT DispatchMessageA(const MSG* msg) { return ::DispatchMessageA(reinterpret_cast<const ::MSG*>(msg)); }

// Our DEVMODEA is the subset of fields the library uses: the system's record is made from it.
LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags) {
    if (mode == nullptr) return ::ChangeDisplaySettingsA(nullptr, flags);
    ::DEVMODEA system{};
    system.dmSize = sizeof system;
    system.dmFields = mode->dmFields;
    system.dmBitsPerPel = mode->dmBitsPerPel;
    system.dmPelsWidth = mode->dmPelsWidth;
    system.dmPelsHeight = mode->dmPelsHeight;
    system.dmDisplayFrequency = mode->dmDisplayFrequency;
    return ::ChangeDisplaySettingsA(&system, flags);
}

int GetClipBox(HDC dc, RECT* rect) { return ::GetClipBox(Sys(dc), reinterpret_cast<::RECT*>(rect)); }
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
    return ::IntersectClipRect(Sys(dc), left, top, right, bottom);
}

int StretchDIBits(HDC dc, int x, int y, int width, int height, int srcX, int srcY, int srcWidth, int srcHeight,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
    return ::StretchDIBits(Sys(dc), x, y, width, height, srcX, srcY, srcWidth, srcHeight, bits,
                           reinterpret_cast<const ::BITMAPINFO*>(info), usage, rop);
}

}  // namespace plat
