// Window procedures and messages: sending and posting messages, the creation record a window
// procedure sees, the window words (procedure, instance, identifier, user value and the class's
// extra bytes). The system's names, layouts and flag values.
//
// In the headless layer every window has a procedure, its class's one, or DefWindowProcA's for a
// class name nobody registered. CreateWindowExA sends WM_NCCREATE and WM_CREATE, DestroyWindow
// WM_DESTROY (the window first, then its children) and WM_NCDESTROY, SetWindowPos WM_MOVE and
// WM_SIZE when the rectangle changes. Posted messages wait in one queue per process, in order;
// live, the devices' input joins it (plat_input.h).
#pragma once

#include "platform/plat.h"
#include "platform/plat_display.h"
#include "platform/plat_window_class.h"

namespace plat {

struct CREATESTRUCTA {
    void* lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    const char* lpszName;
    const char* lpszClass;
    DWORD dwExStyle;
};
static_assert(sizeof(void*) != 4 || sizeof(CREATESTRUCTA) == 48);

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

inline constexpr WPARAM SIZE_RESTORED = 0;

inline constexpr int GWL_WNDPROC = -4;
inline constexpr int GWL_HINSTANCE = -6;
inline constexpr int GWL_ID = -12;
inline constexpr int GWL_USERDATA = -21;

// A window's word at index (one of the GWL_ values, or a byte offset into the class's extra
// bytes), as wide as a pointer; the previous value. 0 for a handle that names no window or an
// offset outside the extra bytes (the last error is then ERROR_INVALID_INDEX).
LONG_PTR GetWindowLongPtrA(HWND window, int index);
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);

// The window procedure's result; 0 for a handle that names no window.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Waits for a posted message; 0 when the message is WM_QUIT. The headless layer waits only when
// live (real windows, whose devices or other threads may post); with the virtual screen an empty
// queue gives -1 at once, as an error would, since nothing could ever fill it.
BOOL GetMessageA(MSG* msg, HWND window, UINT first, UINT last);
LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The class name copied into buffer (at most size − 1 characters and the zero); its length.
int GetClassNameA(HWND window, char* buffer, int size);

inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr DWORD ERROR_INVALID_INDEX = 1413;
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;

}  // namespace plat
