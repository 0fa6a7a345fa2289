// GDI on Windows: each function forwards to the system function of the same name. Structures and
// handles have the system's layouts, so pointers are handed over as they are.
// plat.h comes first: <windows.h> defines its constant names as macros.
#include "platform/plat.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

static_assert(sizeof(plat::POINT) == sizeof(::POINT));
static_assert(sizeof(plat::RECT) == sizeof(::RECT));
static_assert(sizeof(plat::BITMAPINFOHEADER) == sizeof(::BITMAPINFOHEADER));
static_assert(sizeof(plat::BITMAPINFO) == sizeof(::BITMAPINFO));
static_assert(sizeof(plat::RGBQUAD) == sizeof(::RGBQUAD));
static_assert(sizeof(plat::PALETTEENTRY) == sizeof(::PALETTEENTRY));
static_assert(sizeof(plat::BITMAPFILEHEADER) == sizeof(::BITMAPFILEHEADER));
static_assert(sizeof(plat::LOGPALETTE) == sizeof(::LOGPALETTE));
static_assert(sizeof(plat::BITMAP) == sizeof(::BITMAP));
static_assert(offsetof(plat::BITMAP, bmBits) == offsetof(::BITMAP, bmBits));

namespace plat {
namespace {

::HDC Sys(HDC dc) { return reinterpret_cast<::HDC>(dc); }
::HWND Sys(HWND window) { return reinterpret_cast<::HWND>(window); }
::HGDIOBJ Sys(HGDIOBJ object) { return reinterpret_cast<::HGDIOBJ>(object); }
::HBITMAP SysBitmap(HBITMAP bitmap) { return reinterpret_cast<::HBITMAP>(bitmap); }
::HPALETTE SysPalette(HPALETTE palette) { return reinterpret_cast<::HPALETTE>(palette); }
HDC Ours(::HDC dc) { return reinterpret_cast<HDC>(dc); }
HGDIOBJ Ours(::HGDIOBJ object) { return reinterpret_cast<HGDIOBJ>(object); }

}  // namespace

HDC GetDC(HWND window) { return Ours(::GetDC(Sys(window))); }

HDC GetWindowDC(HWND window) { return Ours(::GetWindowDC(Sys(window))); }

int ReleaseDC(HWND window, HDC dc) { return ::ReleaseDC(Sys(window), Sys(dc)); }

HDC CreateCompatibleDC(HDC dc) { return Ours(::CreateCompatibleDC(Sys(dc))); }

BOOL DeleteDC(HDC dc) { return ::DeleteDC(Sys(dc)); }

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    return Ours(::CreateCompatibleBitmap(Sys(dc), width, height));
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset) {
    return Ours(::CreateDIBSection(Sys(dc), reinterpret_cast<const ::BITMAPINFO*>(info), usage, bits, section, offset));
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) { return Ours(::SelectObject(Sys(dc), Sys(object))); }

BOOL DeleteObject(HGDIOBJ object) { return ::DeleteObject(Sys(object)); }

int GetDeviceCaps(HDC dc, int index) { return ::GetDeviceCaps(Sys(dc), index); }

BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* old) {
    return ::SetWindowOrgEx(Sys(dc), x, y, reinterpret_cast<::POINT*>(old));
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
    return ::BitBlt(Sys(dest), x, y, width, height, Sys(src), srcX, srcY, rop);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth, int srcHeight,
                DWORD rop) {
    return ::StretchBlt(Sys(dest), x, y, width, height, Sys(src), srcX, srcY, srcWidth, srcHeight, rop);
}

int SetStretchBltMode(HDC dc, int mode) { return ::SetStretchBltMode(Sys(dc), mode); }


COLORREF GetPixel(HDC dc, int x, int y) { return ::GetPixel(Sys(dc), x, y); }

COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour) { return ::SetPixel(Sys(dc), x, y, colour); }

int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage) {
    return ::GetDIBits(Sys(dc), SysBitmap(bitmap), start, lines, bits, reinterpret_cast<::BITMAPINFO*>(info), usage);
}

UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colours) {
    return ::SetDIBColorTable(Sys(dc), start, count, reinterpret_cast<const ::RGBQUAD*>(colours));
}

UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colours) {
    return ::GetDIBColorTable(Sys(dc), start, count, reinterpret_cast<::RGBQUAD*>(colours));
}

UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, PALETTEENTRY* entries) {
    return ::GetSystemPaletteEntries(Sys(dc), start, count, reinterpret_cast<::PALETTEENTRY*>(entries));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    return Ours(::CreateBitmap(width, height, planes, bitsPerPixel, bits));
}

int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
    return ::SetDIBits(Sys(dc), SysBitmap(bitmap), start, lines, bits, reinterpret_cast<const ::BITMAPINFO*>(info),
                       usage);
}

int GetObjectA(HGDIOBJ object, int size, void* buffer) { return ::GetObjectA(Sys(object), size, buffer); }

HGDIOBJ GetStockObject(int index) { return Ours(::GetStockObject(index)); }

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    return Ours(::CreatePalette(reinterpret_cast<const ::LOGPALETTE*>(palette)));
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
    return ::GetPaletteEntries(SysPalette(palette), start, count, reinterpret_cast<::PALETTEENTRY*>(entries));
}

UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries) {
    return ::SetPaletteEntries(SysPalette(palette), start, count, reinterpret_cast<const ::PALETTEENTRY*>(entries));
}

UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF colour) {
    return ::GetNearestPaletteIndex(SysPalette(palette), colour);
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground) {
    return Ours(::SelectPalette(Sys(dc), SysPalette(palette), forceBackground));
}

UINT RealizePalette(HDC dc) { return ::RealizePalette(Sys(dc)); }

COLORREF GetNearestColor(HDC dc, COLORREF colour) { return ::GetNearestColor(Sys(dc), colour); }

}  // namespace plat
