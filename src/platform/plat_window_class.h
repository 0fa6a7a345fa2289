// Window classes and the few window messages and calls a window procedure of the library needs:
// registering and unregistering a class, the default procedure, the next window in z-order and
// activation. Names, layouts and flag values are the system's. In the headless layer classes are a
// registry; messages reach the class's procedure as plat_messages.h says.
#pragma once

#include <cstdint>

#include "platform/plat.h"
#include "platform/plat_display.h"  // windows, WPARAM / LPARAM / LRESULT and the window styles

#if defined(_WIN32) && defined(__i386__)
#define PLAT_WNDPROC_CALL __attribute__((stdcall))
#else
#define PLAT_WNDPROC_CALL
#endif

namespace plat {

using ATOM = WORD;
using HBRUSH = HGDIOBJ;
using WNDPROC = LRESULT(PLAT_WNDPROC_CALL*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char* lpszMenuName;
    const char* lpszClassName;
    HICON hIconSm;
};
static_assert(sizeof(void*) != 4 || sizeof(WNDCLASSEXA) == 48);

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char* lpszMenuName;
    const char* lpszClassName;
};
static_assert(sizeof(void*) != 4 || sizeof(WNDCLASSA) == 40);

inline constexpr UINT CS_DBLCLKS = 0x0008;
inline constexpr UINT CS_OWNDC = 0x0020;

inline constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;

inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_DISPLAYCHANGE = 0x007E;
inline constexpr WORD WA_INACTIVE = 0;

inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;

inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;

// 0 when the class cannot be registered (one of that name exists for the instance: the last
// error is ERROR_CLASS_ALREADY_EXISTS). A null instance stands for the program's module.
ATOM RegisterClassExA(const WNDCLASSEXA* windowClass);
ATOM RegisterClassA(const WNDCLASSA* windowClass);
BOOL UnregisterClassA(const char* className, HINSTANCE instance);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
HWND GetWindow(HWND window, UINT command);
HWND SetActiveWindow(HWND window);

}  // namespace plat
