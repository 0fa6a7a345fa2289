// MDI, menus and message-filter hooks on Windows: each forwards to the system function of the same
// name. plat_mdi.h comes first: <windows.h> defines its constant names as macros.
#include "platform/plat_mdi.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>

static_assert(sizeof(plat::MDICREATESTRUCTA) == sizeof(::MDICREATESTRUCTA));
static_assert(offsetof(plat::MDICREATESTRUCTA, lParam) == offsetof(::MDICREATESTRUCTA, lParam));
static_assert(sizeof(plat::CLIENTCREATESTRUCT) == sizeof(::CLIENTCREATESTRUCT));
static_assert(sizeof(plat::MINMAXINFO) == sizeof(::MINMAXINFO));

namespace plat {
namespace {

::HWND Sys(HWND window) { return reinterpret_cast<::HWND>(window); }
::HMENU SysMenu(HMENU menu) { return reinterpret_cast<::HMENU>(menu); }

}  // namespace

LRESULT DefFrameProcA(HWND window, HWND client, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefFrameProcA(Sys(window), Sys(client), message, wParam, lParam);
}

LRESULT DefMDIChildProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefMDIChildProcA(Sys(window), message, wParam, lParam);
}

BOOL IsIconic(HWND window) { return ::IsIconic(Sys(window)); }

HMENU CreateMenu() { return reinterpret_cast<HMENU>(::CreateMenu()); }

BOOL DestroyMenu(HMENU menu) { return ::DestroyMenu(SysMenu(menu)); }

BOOL IsMenu(HMENU menu) { return ::IsMenu(SysMenu(menu)); }

BOOL SetMenu(HWND window, HMENU menu) { return ::SetMenu(Sys(window), SysMenu(menu)); }

HMENU GetMenu(HWND window) { return reinterpret_cast<HMENU>(::GetMenu(Sys(window))); }

HHOOK SetWindowsHookExA(int idHook, HOOKPROC procedure, HINSTANCE module, DWORD threadId) {
    return reinterpret_cast<HHOOK>(::SetWindowsHookExA(idHook, reinterpret_cast<::HOOKPROC>(procedure),
                                                       reinterpret_cast<::HINSTANCE>(module), threadId));
}

BOOL UnhookWindowsHookEx(HHOOK hook) { return ::UnhookWindowsHookEx(reinterpret_cast<::HHOOK>(hook)); }

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
    return ::CallNextHookEx(reinterpret_cast<::HHOOK>(hook), code, wParam, lParam);
}

BOOL CallMsgFilterA(MSG* msg, int code) { return ::CallMsgFilterA(reinterpret_cast<::MSG*>(msg), code); }

}  // namespace plat
