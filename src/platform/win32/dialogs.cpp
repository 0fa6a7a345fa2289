// Dialogs, the common file dialogs, painting and string resources on Windows: each forwards to the
// system function of the same name. plat_dialogs.h comes first: <windows.h> defines its constant
// names as macros.
#include "platform/plat_dialogs.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commdlg.h>

#include <cstddef>

static_assert(sizeof(plat::OPENFILENAMEA) == sizeof(::OPENFILENAMEA));
static_assert(offsetof(plat::OPENFILENAMEA, nFilterIndex) == offsetof(::OPENFILENAMEA, nFilterIndex));
static_assert(offsetof(plat::OPENFILENAMEA, Flags) == offsetof(::OPENFILENAMEA, Flags));
static_assert(offsetof(plat::OPENFILENAMEA, nFileExtension) == offsetof(::OPENFILENAMEA, nFileExtension));
static_assert(offsetof(plat::OPENFILENAMEA, lCustData) == offsetof(::OPENFILENAMEA, lCustData));
static_assert(offsetof(plat::OPENFILENAMEA, lpTemplateName) == offsetof(::OPENFILENAMEA, lpTemplateName));
static_assert(offsetof(plat::OPENFILENAMEA, FlagsEx) == offsetof(::OPENFILENAMEA, FlagsEx));
static_assert(sizeof(plat::NMHDR) == sizeof(::NMHDR));
static_assert(sizeof(plat::OFNOTIFYA) == sizeof(::OFNOTIFYA));
static_assert(offsetof(plat::OFNOTIFYA, lpOFN) == offsetof(::OFNOTIFYA, lpOFN));
static_assert(sizeof(plat::PAINTSTRUCT) == sizeof(::PAINTSTRUCT));
static_assert(offsetof(plat::PAINTSTRUCT, rcPaint) == offsetof(::PAINTSTRUCT, rcPaint));

namespace plat {
namespace {

::HWND Sys(HWND window) { return reinterpret_cast<::HWND>(window); }
::HDC Sys(HDC dc) { return reinterpret_cast<::HDC>(dc); }
::OPENFILENAMEA* Sys(OPENFILENAMEA* ofn) { return reinterpret_cast<::OPENFILENAMEA*>(ofn); }

}  // namespace

BOOL GetOpenFileNameA(OPENFILENAMEA* ofn) { return ::GetOpenFileNameA(Sys(ofn)); }
BOOL GetSaveFileNameA(OPENFILENAMEA* ofn) { return ::GetSaveFileNameA(Sys(ofn)); }
DWORD CommDlgExtendedError() { return ::CommDlgExtendedError(); }

HWND CreateDialogIndirectParamA(HINSTANCE instance, const void* dialogTemplate, HWND parent, DLGPROC procedure,
                                LPARAM param) {
    return reinterpret_cast<HWND>(::CreateDialogIndirectParamA(reinterpret_cast<::HINSTANCE>(instance),
                                                               static_cast<const ::DLGTEMPLATE*>(dialogTemplate),
                                                               Sys(parent), reinterpret_cast<::DLGPROC>(procedure),
                                                               param));
}

BOOL MapDialogRect(HWND dialog, RECT* rect) { return ::MapDialogRect(Sys(dialog), reinterpret_cast<::RECT*>(rect)); }
HWND GetDlgItem(HWND dialog, int id) { return reinterpret_cast<HWND>(::GetDlgItem(Sys(dialog), id)); }
BOOL SetDlgItemTextA(HWND dialog, int id, const char* text) { return ::SetDlgItemTextA(Sys(dialog), id, text); }
UINT GetDlgItemTextA(HWND dialog, int id, char* buffer, int size) {
    return ::GetDlgItemTextA(Sys(dialog), id, buffer, size);
}
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    return ::SetDlgItemInt(Sys(dialog), id, value, isSigned);
}

BOOL ShowWindow(HWND window, int command) { return ::ShowWindow(Sys(window), command); }
BOOL IsWindowVisible(HWND window) { return ::IsWindowVisible(Sys(window)); }
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
    return ::MapWindowPoints(Sys(from), Sys(to), reinterpret_cast<::POINT*>(points), count);
}
BOOL ScreenToClient(HWND window, POINT* point) {
    return ::ScreenToClient(Sys(window), reinterpret_cast<::POINT*>(point));
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    return ::InvalidateRect(Sys(window), reinterpret_cast<const ::RECT*>(rect), erase);
}
HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    return reinterpret_cast<HDC>(::BeginPaint(Sys(window), reinterpret_cast<::PAINTSTRUCT*>(paint)));
}
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    return ::EndPaint(Sys(window), reinterpret_cast<const ::PAINTSTRUCT*>(paint));
}
BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags) {
    return ::DrawEdge(Sys(dc), reinterpret_cast<::RECT*>(rect), edge, flags);
}
HPALETTE CreateHalftonePalette(HDC dc) { return reinterpret_cast<HPALETTE>(::CreateHalftonePalette(Sys(dc))); }

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    return ::MessageBoxA(Sys(owner), text, caption, type);
}

int LoadStringA(HINSTANCE instance, UINT id, char* buffer, int size) {
    return ::LoadStringA(reinterpret_cast<::HINSTANCE>(instance), id, buffer, size);
}

}  // namespace plat
