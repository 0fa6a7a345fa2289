// The pieces the shape methods and the fill objects share: where a surface's device context puts
// wrapper coordinates, colours as GDI takes them, and the GDI routines that draw one shape each.
#pragma once

#include "korvel/surface.h"
#include "platform/plat_draw.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace korvel::detail {

inline i32 Clamp32(i64 v) { return static_cast<i32>(std::clamp<i64>(v, INT32_MIN, INT32_MAX)); }

// Puts two coordinates of a box in increasing order.
inline void Order(i32& a, i32& b) {
    if (a > b) std::swap(a, b);
}

// DC coordinates = wrapper coordinates - offset. Implementations that apply the surface's origin
// in their DC (HasDC) take wrapper coordinates as they are; the others draw in implementation
// coordinates.
SurfacePoint DcOffset(const cSurface& surface);

// A colour value as a GDI colour. An 8-bit surface's palette-index form (which GDI would read as
// an entry of the DC's logical palette) names the pixel value on DIB sections, else becomes the
// colour of its entry; other high bits are dropped.
plat::COLORREF GdiColour(const cSurface& surface, u32 colour);

// Each routine makes its pen (PS_SOLID of the width; 0 is one pixel) and brush, selects them,
// draws, selects back what was there and deletes what it made. Filled shapes take the brush and,
// for a width of 0, no pen at all; unfilled ones take no brush.
//
// Ellipse and rectangle: the box is moved inwards by half the width so that the pen stays inside
// (not for a filled shape without pen).
void EllipseRoutine(plat::HDC dc, i32 left, i32 top, i32 right, i32 bottom, plat::COLORREF fill, i32 width,
                    plat::COLORREF border, bool filled);
void RectangleRoutine(plat::HDC dc, i32 left, i32 top, i32 right, i32 bottom, plat::COLORREF fill, i32 width,
                      plat::COLORREF border, bool filled);
void PolygonRoutine(plat::HDC dc, const plat::POINT* points, i32 count, plat::COLORREF fill, i32 width,
                    plat::COLORREF border, bool filled);
// MoveToEx then LineTo: the end point itself is GDI's to draw or not.
void LineRoutine(plat::HDC dc, i32 x1, i32 y1, i32 x2, i32 y2, i32 width, plat::COLORREF colour);

}  // namespace korvel::detail
