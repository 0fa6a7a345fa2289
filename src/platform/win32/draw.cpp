// Pens, brushes, shapes and clip regions on Windows: each forwards to the system function of the
// same name. plat_draw.h comes first: <windows.h> defines its constant names as macros.
#include "platform/plat_draw.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace plat {
namespace {

::HDC Sys(HDC dc) { return reinterpret_cast<::HDC>(dc); }
::HRGN SysRegion(HRGN region) { return reinterpret_cast<::HRGN>(region); }
::HBRUSH SysBrush(HBRUSH brush) { return reinterpret_cast<::HBRUSH>(brush); }
HGDIOBJ Ours(void* object) { return reinterpret_cast<HGDIOBJ>(object); }

}  // namespace

HPEN CreatePen(int style, int width, COLORREF colour) { return Ours(::CreatePen(style, width, colour)); }

HBRUSH CreateSolidBrush(COLORREF colour) { return Ours(::CreateSolidBrush(colour)); }

BOOL MoveToEx(HDC dc, int x, int y, POINT* old) { return ::MoveToEx(Sys(dc), x, y, reinterpret_cast<::POINT*>(old)); }

BOOL LineTo(HDC dc, int x, int y) { return ::LineTo(Sys(dc), x, y); }

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    return ::Rectangle(Sys(dc), left, top, right, bottom);
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) { return ::Ellipse(Sys(dc), left, top, right, bottom); }

BOOL Polygon(HDC dc, const POINT* points, int count) {
    return ::Polygon(Sys(dc), reinterpret_cast<const ::POINT*>(points), count);
}

int SetPolyFillMode(HDC dc, int mode) { return ::SetPolyFillMode(Sys(dc), mode); }

int GetPolyFillMode(HDC dc) { return ::GetPolyFillMode(Sys(dc)); }

BOOL Polyline(HDC dc, const POINT* points, int count) {
    return ::Polyline(Sys(dc), reinterpret_cast<const ::POINT*>(points), count);
}

int SetROP2(HDC dc, int mode) { return ::SetROP2(Sys(dc), mode); }

int GetROP2(HDC dc) { return ::GetROP2(Sys(dc)); }

COLORREF SetBkColor(HDC dc, COLORREF colour) { return ::SetBkColor(Sys(dc), colour); }

COLORREF GetBkColor(HDC dc) { return ::GetBkColor(Sys(dc)); }

BOOL DrawFocusRect(HDC dc, const RECT* rect) { return ::DrawFocusRect(Sys(dc), reinterpret_cast<const ::RECT*>(rect)); }

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    return ::FillRect(Sys(dc), reinterpret_cast<const ::RECT*>(rect), SysBrush(brush));
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    return Ours(::CreateRectRgn(left, top, right, bottom));
}

int GetRgnBox(HRGN region, RECT* box) { return ::GetRgnBox(SysRegion(region), reinterpret_cast<::RECT*>(box)); }

int GetClipRgn(HDC dc, HRGN region) { return ::GetClipRgn(Sys(dc), SysRegion(region)); }

int SelectClipRgn(HDC dc, HRGN region) { return ::SelectClipRgn(Sys(dc), SysRegion(region)); }

}  // namespace plat
