// What a window procedure of the library needs beyond plat_messages.h: the MDI frame and child
// default procedures and the system "mdiclient" class, the size limits a window is asked for
// (WM_GETMINMAXINFO), erasing and mouse messages, minimised windows, menus, and message-filter
// hooks. The system's names, layouts and flag values.
//
// In the headless layer "mdiclient" is a class of its own that every instance sees: its windows
// read their CLIENTCREATESTRUCT at WM_CREATE, make a child for WM_MDICREATE (identifiers from the
// first child identifier on, the creation record's lpCreateParams the MDICREATESTRUCTA itself,
// where Wine passes a copy) and destroy it for WM_MDIDESTROY. DefFrameProcA keeps the MDI client as large
// as the frame's client area. Menus are handles a window holds; they take no room in its frame.
// Hooks run only through CallMsgFilterA (the system's dialog boxes and menus call it in their
// message loops; the headless layer has none).
#pragma once

#include "platform/plat.h"
#include "platform/plat_display.h"
#include "platform/plat_messages.h"
#include "platform/plat_window_class.h"

namespace plat {

using HHOOK = void*;
using HOOKPROC = LRESULT(PLAT_WNDPROC_CALL*)(int code, WPARAM wParam, LPARAM lParam);

struct CLIENTCREATESTRUCT {
    HMENU hWindowMenu;
    UINT idFirstChild;
};

struct MDICREATESTRUCTA {
    const char* szClass;
    const char* szTitle;
    HANDLE hOwner;  // the instance
    int x;
    int y;
    int cx;
    int cy;
    DWORD style;
    LPARAM lParam;
};
static_assert(sizeof(void*) != 4 || (sizeof(MDICREATESTRUCTA) == 36 && offsetof(MDICREATESTRUCTA, lParam) == 32));

struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};
static_assert(sizeof(MINMAXINFO) == 40);

inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_MAXIMIZE = 0x01000000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_EX_MDICHILD = 0x00000040;

inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_GETMINMAXINFO = 0x0024;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_MDICREATE = 0x0220;
inline constexpr UINT WM_MDIDESTROY = 0x0221;

// The frame's default procedure; client is its MDI client (may be null).
LRESULT DefFrameProcA(HWND window, HWND client, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefMDIChildProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL IsIconic(HWND window);

// --- menus ---
inline constexpr int SM_CYMENU = 15;
HMENU CreateMenu();
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// FALSE for a child window or a handle that is no menu; a null menu removes the window's.
BOOL SetMenu(HWND window, HMENU menu);
HMENU GetMenu(HWND window);

// --- message-filter hooks ---
inline constexpr int WH_MSGFILTER = -1;
inline constexpr int MSGF_DIALOGBOX = 0;
inline constexpr int MSGF_MENU = 2;
inline constexpr DWORD ERROR_INVALID_HOOK_HANDLE = 1404;
inline constexpr DWORD ERROR_HOOK_NEEDS_HMOD = 1428;

// threadId 0 (every thread) needs a module. Hooks of a thread run newest first.
HHOOK SetWindowsHookExA(int idHook, HOOKPROC procedure, HINSTANCE module, DWORD threadId);
BOOL UnhookWindowsHookEx(HHOOK hook);
// The hook after the given one in its chain; 0 when it is the last.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
// Gives the message to the calling thread's message-filter hooks, as a dialog's loop does with
// code MSGF_DIALOGBOX; TRUE when a hook took it (answered nonzero). Wine hands the hooks a copy
// of the message, the headless layer the caller's.
BOOL CallMsgFilterA(MSG* msg, int code);

}  // namespace plat
