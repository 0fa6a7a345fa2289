// The platform services the library calls, in namespace plat, under the system's own names,
// argument orders and flag values. On Windows they forward to the system (src/platform/win32);
// elsewhere they are the headless implementation (src/platform/headless): a virtual screen, memory
// device contexts and DIB sections, deterministic and complete for what the library asks.
//
// No other directory includes <windows.h>: the types below have the system's 32-bit layouts so the
// Windows forwarders can hand them over unchanged. <windows.h> defines most of the constant names
// below as macros, so the forwarders include this header first and name no constant after it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = unsigned int;
using BOOL = int;
using COLORREF = DWORD;
using HANDLE = void*;

struct HDC__;
struct HGDIOBJ__;
struct HWND__;
struct HINSTANCE__;
struct HICON__;
using HDC = HDC__*;
using HGDIOBJ = HGDIOBJ__*;
using HBITMAP = HGDIOBJ;
using HPALETTE = HGDIOBJ;
using HWND = HWND__*;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
// Icons and cursors are USER objects: GDI calls (DeleteObject, SelectObject) refuse them.
using HICON = HICON__*;
using HCURSOR = HICON;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

struct POINT {
    LONG x, y;
};
struct RECT {
    LONG left, top, right, bottom;
};

#pragma pack(push, 2)
struct BITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14);

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
    BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
struct PALETTEENTRY {
    BYTE peRed, peGreen, peBlue, peFlags;
};

// What GetObjectA tells of a bitmap. bmWidthBytes is the row length of the bitmap's own storage:
// rows padded to 2 bytes for device bitmaps, to 4 for DIB sections (whose pixels bmBits points at;
// null for device bitmaps).
struct BITMAP {
    LONG bmType;  // 0
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    void* bmBits;
};
static_assert(sizeof(void*) != 4 || sizeof(BITMAP) == 24);

// An icon (fIcon TRUE; its hot spot is always its centre) or a cursor (fIcon FALSE, hot spot as
// given). hbmMask is the AND mask, hbmColor the XOR picture; without hbmColor the mask is twice the
// height, AND half on top.
struct ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
};
static_assert(sizeof(void*) != 4 || sizeof(ICONINFO) == 20);

// The fields of the system's DEVMODEA that the library reads or sets.
struct DEVMODEA {
    DWORD dmFields;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmDisplayFrequency;
};

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};

// The fields of the system's SYSTEM_INFO that the library reads.
struct SYSTEM_INFO {
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    WORD wProcessorLevel;
};

// Opaque lock; Initialize/Delete own whatever the platform needs behind it. Recursive.
struct CRITICAL_SECTION {
    void* impl;
};

// --- Flag values (the system's) ---
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CXCURSOR = 13;
inline constexpr int SM_CYCURSOR = 14;
inline constexpr int SM_CXVIRTUALSCREEN = 78;
inline constexpr int SM_CYVIRTUALSCREEN = 79;
inline constexpr int SM_CMONITORS = 80;

inline constexpr int TECHNOLOGY = 2;
inline constexpr int HORZSIZE = 4;
inline constexpr int VERTSIZE = 6;
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int NUMCOLORS = 24;
inline constexpr int RASTERCAPS = 38;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int SIZEPALETTE = 104;
inline constexpr int NUMRESERVED = 106;
inline constexpr int COLORRES = 108;
inline constexpr int VREFRESH = 116;
inline constexpr int DESKTOPVERTRES = 117;
inline constexpr int DESKTOPHORZRES = 118;
inline constexpr int DT_RASDISPLAY = 1;
inline constexpr int RC_BITBLT = 0x0001;
inline constexpr int RC_BITMAP64 = 0x0008;
inline constexpr int RC_GDI20_OUTPUT = 0x0010;
inline constexpr int RC_DI_BITMAP = 0x0080;
inline constexpr int RC_PALETTE = 0x0100;
inline constexpr int RC_DIBTODEV = 0x0200;
inline constexpr int RC_BIGFONT = 0x0400;
inline constexpr int RC_STRETCHBLT = 0x0800;
inline constexpr int RC_FLOODFILL = 0x1000;
inline constexpr int RC_STRETCHDIB = 0x2000;
inline constexpr int RC_DEVBITS = 0x8000;

// Raster operations: the ROP3 index is bits 16-23.
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD SRCPAINT = 0x00EE0086;
inline constexpr DWORD SRCAND = 0x008800C6;
inline constexpr DWORD SRCINVERT = 0x00660046;
inline constexpr DWORD SRCERASE = 0x00440328;
inline constexpr DWORD NOTSRCCOPY = 0x00330008;
inline constexpr DWORD NOTSRCERASE = 0x001100A6;
inline constexpr DWORD DSTINVERT = 0x00550009;
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr UINT DIB_PAL_COLORS = 1;
inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD BI_RLE8 = 1;
inline constexpr DWORD BI_RLE4 = 2;
inline constexpr DWORD BI_BITFIELDS = 3;
inline constexpr int BLACKONWHITE = 1;
inline constexpr int WHITEONBLACK = 2;
inline constexpr int COLORONCOLOR = 3;
inline constexpr int HALFTONE = 4;
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
inline constexpr DWORD ENUM_CURRENT_SETTINGS = 0xFFFFFFFF;
inline constexpr DWORD ENUM_REGISTRY_SETTINGS = 0xFFFFFFFE;
inline constexpr DWORD DM_BITSPERPEL = 0x00040000;
inline constexpr DWORD DM_PELSWIDTH = 0x00080000;
inline constexpr DWORD DM_PELSHEIGHT = 0x00100000;
inline constexpr DWORD DM_DISPLAYFREQUENCY = 0x00400000;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
inline constexpr DWORD PROCESSOR_INTEL_386 = 386;
inline constexpr DWORD PROCESSOR_INTEL_486 = 486;
inline constexpr DWORD PROCESSOR_INTEL_PENTIUM = 586;
inline constexpr int COLOR_SCROLLBAR = 0;  // system colour indices run 0 to 30

// --- Kernel ---
DWORD GetCurrentThreadId();
DWORD GetModuleFileNameA(HMODULE module, char* name, DWORD size);
BOOL GetVersionExA(OSVERSIONINFOA* info);
void GetSystemInfo(SYSTEM_INFO* info);
void InitializeCriticalSection(CRITICAL_SECTION* cs);
void EnterCriticalSection(CRITICAL_SECTION* cs);
// Takes the lock only when that needs no wait (or the thread holds it already): TRUE then.
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs);
void LeaveCriticalSection(CRITICAL_SECTION* cs);
void DeleteCriticalSection(CRITICAL_SECTION* cs);
void OutputDebugStringA(const char* text);
void Sleep(DWORD milliseconds);
DWORD GetTickCount();

// --- USER: screen facts ---
int GetSystemMetrics(int index);
DWORD GetSysColor(int index);
BOOL EnumDisplaySettingsA(const char* device, DWORD mode, DEVMODEA* out);

// --- GDI: device contexts, bitmaps, DIB sections ---
// (Pens, brushes, shapes and clip regions: plat_draw.h.)
HDC GetDC(HWND window);        // null: the screen
HDC GetWindowDC(HWND window);  // null: the screen
int ReleaseDC(HWND window, HDC dc);
HDC CreateCompatibleDC(HDC dc);  // null: compatible with the screen
BOOL DeleteDC(HDC dc);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
int GetDeviceCaps(HDC dc, int index);
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* old);
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                int srcWidth, int srcHeight, DWORD rop);
int SetStretchBltMode(HDC dc, int mode);
// Finishes the drawing the system has batched for the calling thread; nonzero when all of it was
// done. Headless nothing is batched, but live it is where what was drawn into windows is shown
// (a refresh's end).
BOOL GdiFlush();
COLORREF GetPixel(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info,
              UINT usage);
UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colours);
UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colours);
UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, PALETTEENTRY* entries);
// A device bitmap from rows padded to 2 bytes, top row first (bits may be null: all zero).
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// Copies DIB scan lines [start, start + lines) into a bitmap; the number of lines copied.
int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
// With a null buffer: the size the object's description needs. Bitmaps give a BITMAP.
int GetObjectA(HGDIOBJ object, int size, void* buffer);

// --- GDI: logical palettes ---
inline constexpr BYTE PC_RESERVED = 1;    // the entry gets a system entry of its own, for animation
inline constexpr BYTE PC_EXPLICIT = 2;    // the low word of the entry is a system palette index
inline constexpr BYTE PC_NOCOLLAPSE = 4;  // the entry gets a system entry of its own if one is free
inline constexpr int DEFAULT_PALETTE = 15;
inline constexpr UINT GDI_ERROR = 0xFFFFFFFF;

// Colour forms that name an entry of the DC's logical palette, or its nearest entry.
constexpr COLORREF PALETTEINDEX(WORD index) { return 0x01000000u | index; }
constexpr COLORREF PALETTERGB(BYTE r, BYTE g, BYTE b) {
    return 0x02000000u | r | static_cast<COLORREF>(g) << 8 | static_cast<COLORREF>(b) << 16;
}
// The pixel value itself, on DIB sections of 8 bits or less.
constexpr COLORREF DIBINDEX(WORD index) { return 0x10FF0000u | index; }

// palPalEntry is followed by palNumEntries - 1 more entries.
struct LOGPALETTE {
    WORD palVersion;  // 0x300
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
};

// DEFAULT_PALETTE, or a stock pen or brush (plat_draw.h).
HGDIOBJ GetStockObject(int index);
HPALETTE CreatePalette(const LOGPALETTE* palette);
// With a zero count: the number of entries in the palette.
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries);
UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF colour);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
UINT RealizePalette(HDC dc);
COLORREF GetNearestColor(HDC dc, COLORREF colour);

// --- USER: icons and cursors ---
// The icon keeps copies of the bitmaps: the caller still owns and deletes them.
HICON CreateIconIndirect(const ICONINFO* info);
// Fills info with new copies of the icon's bitmaps, which the caller deletes.
BOOL GetIconInfo(HICON icon, ICONINFO* info);
BOOL DestroyIcon(HICON icon);
BOOL DestroyCursor(HCURSOR cursor);

}  // namespace plat
