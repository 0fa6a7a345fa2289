// The drawing part of the platform's GDI and USER: pens, brushes, the shapes drawn with them,
// rectangular clip regions and FillRect, under the system's names, argument orders and values.
// Windows forwards to the system (src/platform/win32/draw.cpp); the headless implementation
// rasterises as Wine's DIB engine does (src/platform/headless/gdi_draw.cpp, raster.cpp).
//
// Conventions the shapes share (logical coordinates; device = logical - window origin):
// - Rectangle and Ellipse take a bounding box whose right and bottom edges are outside the
//   shape; the pen is centred on the box's edge (PS_INSIDEFRAME keeps it inside).
// - LineTo draws from the current position up to, not including, the end point with one-pixel
//   pens; wider pens have round caps at both ends.
// - Pens of width 0 are one pixel wide. CreatePen pens have round joins and caps.
// - Shapes are filled with the selected brush and outlined with the selected pen; the stock
//   NULL_PEN and NULL_BRUSH leave out the outline or the interior.
#pragma once

#include "platform/plat.h"
#include "platform/plat_display.h"  // the region types and IntersectClipRect

namespace plat {

using HPEN = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HRGN = HGDIOBJ;

// --- pens and brushes ---
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_DASH = 1;
inline constexpr int PS_DOT = 2;
inline constexpr int PS_DASHDOT = 3;
inline constexpr int PS_DASHDOTDOT = 4;
inline constexpr int PS_NULL = 5;
inline constexpr int PS_INSIDEFRAME = 6;

// Stock objects (GetStockObject).
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int HOLLOW_BRUSH = NULL_BRUSH;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;

// A negative width counts as its absolute value; PS_NULL gives the stock NULL_PEN.
HPEN CreatePen(int style, int width, COLORREF colour);
HBRUSH CreateSolidBrush(COLORREF colour);

// --- shapes ---
inline constexpr int ALTERNATE = 1;
inline constexpr int WINDING = 2;

BOOL MoveToEx(HDC dc, int x, int y, POINT* old);
BOOL LineTo(HDC dc, int x, int y);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
// FALSE for fewer than two points. Filled by the DC's polygon fill mode.
BOOL Polygon(HDC dc, const POINT* points, int count);
int SetPolyFillMode(HDC dc, int mode);  // the previous mode, 0 on failure
int GetPolyFillMode(HDC dc);
// The lines between count points, open (nothing filled, the current position unused); FALSE for
// fewer than two points.
BOOL Polyline(HDC dc, const POINT* points, int count);

// --- drawing modes: how pens and brush interiors of shapes combine with the pixels under them
// (FillRect and the blits are not affected) ---
inline constexpr int R2_BLACK = 1;
inline constexpr int R2_NOTMERGEPEN = 2;
inline constexpr int R2_MASKNOTPEN = 3;
inline constexpr int R2_NOTCOPYPEN = 4;
inline constexpr int R2_MASKPENNOT = 5;
inline constexpr int R2_NOT = 6;
inline constexpr int R2_XORPEN = 7;
inline constexpr int R2_NOTMASKPEN = 8;
inline constexpr int R2_MASKPEN = 9;
inline constexpr int R2_NOTXORPEN = 10;
inline constexpr int R2_NOP = 11;
inline constexpr int R2_MERGENOTPEN = 12;
inline constexpr int R2_COPYPEN = 13;
inline constexpr int R2_MERGEPENNOT = 14;
inline constexpr int R2_MERGEPEN = 15;
inline constexpr int R2_WHITE = 16;
// The previous mode; 0 for an unknown DC or a mode outside R2_BLACK..R2_WHITE.
int SetROP2(HDC dc, int mode);
int GetROP2(HDC dc);
// The background colour (gaps of styled lines, opaque text, monochrome conversions); the
// previous one, CLR_INVALID for an unknown DC.
COLORREF SetBkColor(HDC dc, COLORREF colour);
COLORREF GetBkColor(HDC dc);

// USER: the dotted frame of a focused control inside the rectangle, drawn by inverting every other
// pixel of its one-pixel edges (drawing it twice restores the pixels).
BOOL DrawFocusRect(HDC dc, const RECT* rect);

// USER: fills [left, right) x [top, bottom) with the brush, whatever the DC's pen and brush. A
// brush value of 1 to 31 stands for the system colour brush of index value - 1.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);

// --- clip regions (rectangles only); the region types and IntersectClipRect are in
// plat_display.h. A DC keeps one clip rectangle: SelectClipRgn sets it, IntersectClipRect
// narrows it. ---
HRGN CreateRectRgn(int left, int top, int right, int bottom);
int GetRgnBox(HRGN region, RECT* box);
// Copies the DC's clip region (device coordinates) into an existing region: 1; 0 when the DC has
// none; -1 on failure.
int GetClipRgn(HDC dc, HRGN region);
// The DC's clip region becomes a copy of the region (device coordinates); null removes it.
int SelectClipRgn(HDC dc, HRGN region);

}  // namespace plat
