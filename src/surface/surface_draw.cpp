// Plain-colour shapes of cSurface, drawn with GDI on the surface's device context, the pixel line,
// the DC clipping pair, fills by fill object and colour replacement.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "korvel/fill.h"
#include "korvel/memory.h"
#include "surface/draw_routines.h"
#include "surface/surface_classes.h"

namespace korvel {
namespace detail {
namespace {

// The pen and brush of one routine, selected for its lifetime.
class Tools {
public:
    Tools(plat::HDC dc, plat::COLORREF fill, i32 width, plat::COLORREF border, bool filled) : dc_(dc) {
        pen_ = filled && width == 0 ? plat::GetStockObject(plat::NULL_PEN) : (ownPen_ = plat::CreatePen(plat::PS_SOLID, width, border));
        brush_ = filled ? (ownBrush_ = plat::CreateSolidBrush(fill)) : plat::GetStockObject(plat::NULL_BRUSH);
        if (pen_ != nullptr) oldPen_ = plat::SelectObject(dc, pen_);
        if (brush_ != nullptr) oldBrush_ = plat::SelectObject(dc, brush_);
    }
    ~Tools() {
        if (oldPen_ != nullptr) plat::SelectObject(dc_, oldPen_);
        if (oldBrush_ != nullptr) plat::SelectObject(dc_, oldBrush_);
        if (ownPen_ != nullptr) plat::DeleteObject(ownPen_);
        if (ownBrush_ != nullptr) plat::DeleteObject(ownBrush_);
    }
    Tools(const Tools&) = delete;
    Tools& operator=(const Tools&) = delete;
    bool ok() const { return oldPen_ != nullptr && oldBrush_ != nullptr; }

private:
    plat::HDC dc_;
    plat::HGDIOBJ pen_ = nullptr, brush_ = nullptr;
    plat::HGDIOBJ ownPen_ = nullptr, ownBrush_ = nullptr;
    plat::HGDIOBJ oldPen_ = nullptr, oldBrush_ = nullptr;
};

// The box moved inwards so that a pen of the width lies inside it.
struct Box {
    i32 left, top, right, bottom;
};

Box Inset(i32 left, i32 top, i32 right, i32 bottom, i32 width) {
    return Box{Clamp32(static_cast<i64>(left) + width / 2), Clamp32(static_cast<i64>(top) + width / 2),
               Clamp32(static_cast<i64>(right) - (width - 1) / 2), Clamp32(static_cast<i64>(bottom) - (width - 1) / 2)};
}

}  // namespace

SurfacePoint DcOffset(const cSurface& surface) {
    return surface.GetImpl()->HasDC() ? SurfacePoint{0, 0} : surface.GetOrigin();
}

plat::COLORREF GdiColour(const cSurface& surface, u32 colour) {
    if (surface.GetDepth() != 8 || (colour & SURFACE_PALETTE_INDEX) == 0) return colour & 0xFFFFFF;
    // DIB sections draw the index itself (GDI's DIBINDEX form); other DCs the entry's colour.
    const int kind = surface.GetImpl()->GetKind();
    if (kind == 3 || kind == 4) return plat::DIBINDEX(static_cast<plat::WORD>(colour & 0xFF));
    return surface.GetPaletteColor(static_cast<i32>(colour & 0xFF)) & 0xFFFFFF;
}

void EllipseRoutine(plat::HDC dc, i32 left, i32 top, i32 right, i32 bottom, plat::COLORREF fill, i32 width,
                    plat::COLORREF border, bool filled) {
    Tools tools(dc, fill, width, border, filled);
    if (!tools.ok()) return;
    const Box b = filled && width == 0 ? Box{left, top, right, bottom} : Inset(left, top, right, bottom, width);
    plat::Ellipse(dc, b.left, b.top, b.right, b.bottom);
}

void RectangleRoutine(plat::HDC dc, i32 left, i32 top, i32 right, i32 bottom, plat::COLORREF fill, i32 width,
                      plat::COLORREF border, bool filled) {
    Tools tools(dc, fill, width, border, filled);
    if (!tools.ok()) return;
    const Box b = filled && width == 0 ? Box{left, top, right, bottom} : Inset(left, top, right, bottom, width);
    plat::Rectangle(dc, b.left, b.top, b.right, b.bottom);
}

void PolygonRoutine(plat::HDC dc, const plat::POINT* points, i32 count, plat::COLORREF fill, i32 width,
                    plat::COLORREF border, bool filled) {
    Tools tools(dc, fill, width, border, filled);
    if (tools.ok()) plat::Polygon(dc, points, count);
}

void LineRoutine(plat::HDC dc, i32 x1, i32 y1, i32 x2, i32 y2, i32 width, plat::COLORREF colour) {
    Tools tools(dc, 0, width, colour, false);
    if (!tools.ok()) return;
    plat::MoveToEx(dc, x1, y1, nullptr);
    plat::LineTo(dc, x2, y2);
}

}  // namespace detail

namespace {

using detail::Clamp32;
using detail::Order;

// Runs draw(dc, offset) on the surface's DC, limited to the clip rectangle; 0 with ERR_BAD_FORMAT
// when the surface has no DC.
template <class Draw>
int DrawThroughDC(cSurface& surface, Draw draw) {
    SurfaceDC dc = surface.GetDC();
    if (dc == nullptr) {
        surface.lastError = ERR_BAD_FORMAT;
        return 0;
    }
    void* saved = surface.ClipDCToSurface(dc);
    draw(static_cast<plat::HDC>(dc), detail::DcOffset(surface));
    surface.RestoreDCClip(dc, saved);
    surface.ReleaseDC(dc);
    return 1;
}

// A box shape (ellipse or rectangle) drawn by routine(dc, left, top, right, bottom) in DC
// coordinates, the corners moved by the DC offset.
template <class Routine>
int DrawBoxThroughDC(cSurface& surface, i32 x1, i32 y1, i32 x2, i32 y2, Routine routine) {
    return DrawThroughDC(surface, [&](plat::HDC dc, SurfacePoint off) {
        routine(dc, Clamp32(static_cast<i64>(x1) - off.x), Clamp32(static_cast<i64>(y1) - off.y),
                Clamp32(static_cast<i64>(x2) - off.x), Clamp32(static_cast<i64>(y2) - off.y));
    });
}

// Points in DC coordinates, in a block of the retrying allocator (null when memory is short).
plat::POINT* DcPoints(const SurfacePoint* points, i32 count, SurfacePoint offset) {
    void* block = nullptr;
    if (!AllocRetry(static_cast<size_t>(count) * sizeof(plat::POINT), &block)) return nullptr;
    auto* out = static_cast<plat::POINT*>(block);
    for (i32 i = 0; i < count; ++i) {
        SurfacePoint p;
        std::memcpy(&p, points + i, sizeof p);  // the caller's array is packed
        out[i] = plat::POINT{Clamp32(static_cast<i64>(p.x) - offset.x), Clamp32(static_cast<i64>(p.y) - offset.y)};
    }
    return out;
}

// a * b / c truncated toward zero, for c != 0, without overflowing on 33-bit operands.
i64 MulDiv(i64 a, i64 b, i64 c) {
    constexpr i64 kSafe = i64{1} << 31;
    if (a > -kSafe && a < kSafe && b > -kSafe && b < kSafe) return a * b / c;
    return static_cast<i64>(static_cast<long double>(a) * b / c);
}

// Cohen-Sutherland outcodes against a rectangle whose far edges belong to it.
struct ClipBox {
    i64 left, top, right, bottom;
    int Code(i64 x, i64 y) const {
        return (y > bottom ? 1 : 0) | (y < top ? 2 : 0) | (x > right ? 4 : 0) | (x < left ? 8 : 0);
    }
};

}  // namespace

int cSurface::ReplaceColor(u32 newColour, u32 oldColour) { return impl->ReplaceColor(newColour, oldColour); }

int cSurface::Fill(cFill* fill) { return fill != nullptr ? fill->FillSurface(this, 0x7FFFFFFF, 0x7FFFFFFF, 0) : 0; }

int cSurface::FillRect(i32 x, i32 y, i32 width, i32 height, cFill* fill) {
    if (fill == nullptr) return 0;
    // Fills take wrapper coordinates, like FillRect with a colour.
    return fill->FillArea(this, x, y, Clamp32(static_cast<i64>(x) + width), Clamp32(static_cast<i64>(y) + height), 0);
}

void* cSurface::ClipDCToSurface(SurfaceDC dcHandle) {
    auto dc = static_cast<plat::HDC>(dcHandle);
    if (dc == nullptr) return nullptr;
    plat::HRGN saved = plat::CreateRectRgn(0, 0, 0, 0);
    if (saved != nullptr && plat::GetClipRgn(dc, saved) != 1) {
        plat::DeleteObject(saved);
        saved = nullptr;
    }
    i32 x = 0, y = 0, w = 0, h = 0;
    GetClipRect(&x, &y, &w, &h);
    const SurfacePoint off = detail::DcOffset(*this);
    const i64 left = static_cast<i64>(x) - off.x, top = static_cast<i64>(y) - off.y;
    plat::IntersectClipRect(dc, Clamp32(left), Clamp32(top), Clamp32(left + w), Clamp32(top + h));
    return saved;
}

void cSurface::RestoreDCClip(SurfaceDC dc, void* savedRegion) {
    if (dc != nullptr) plat::SelectClipRgn(static_cast<plat::HDC>(dc), static_cast<plat::HRGN>(savedRegion));
    if (savedRegion != nullptr) plat::DeleteObject(static_cast<plat::HRGN>(savedRegion));
}

int cSurface::Ellipse(i32 x1, i32 y1, i32 x2, i32 y2, u32 fillColour, i32 borderWidth, u32 borderColour, int filled) {
    Order(x1, x2);
    Order(y1, y2);
    const plat::COLORREF fill = detail::GdiColour(*this, fillColour), border = detail::GdiColour(*this, borderColour);
    return DrawBoxThroughDC(*this, x1, y1, x2, y2, [&](plat::HDC dc, i32 l, i32 t, i32 r, i32 b) {
        detail::EllipseRoutine(dc, l, t, r, b, fill, borderWidth, border, filled != 0);
    });
}

int cSurface::EllipseOutline(i32 x1, i32 y1, i32 x2, i32 y2, i32 width, u32 colour) {
    return width != 0 ? Ellipse(x1, y1, x2, y2, 0, width, colour, 0) : 0;
}

int cSurface::Rectangle(i32 x1, i32 y1, i32 x2, i32 y2, u32 fillColour, i32 borderWidth, u32 borderColour,
                        int filled) {
    Order(x1, x2);
    Order(y1, y2);
    if (filled && borderWidth == 0)
        return FillRect(x1, y1, Clamp32(static_cast<i64>(x2) - x1), Clamp32(static_cast<i64>(y2) - y1), fillColour);
    const plat::COLORREF fill = detail::GdiColour(*this, fillColour), border = detail::GdiColour(*this, borderColour);
    return DrawBoxThroughDC(*this, x1, y1, x2, y2, [&](plat::HDC dc, i32 l, i32 t, i32 r, i32 b) {
        detail::RectangleRoutine(dc, l, t, r, b, fill, borderWidth, border, filled != 0);
    });
}

int cSurface::RectangleOutline(i32 x1, i32 y1, i32 x2, i32 y2, i32 width, u32 colour) {
    return width != 0 ? Rectangle(x1, y1, x2, y2, 0, width, colour, 0) : 0;
}

int cSurface::Polygon(const SurfacePoint* points, i32 count, u32 fillColour, i32 borderWidth, u32 borderColour,
                      int filled) {
    if (points == nullptr || count <= 0) return 0;
    const plat::COLORREF fill = detail::GdiColour(*this, fillColour), border = detail::GdiColour(*this, borderColour);
    plat::POINT* copy = nullptr;
    const int result = DrawThroughDC(*this, [&](plat::HDC dc, SurfacePoint off) {
        copy = DcPoints(points, count, off);
        if (copy != nullptr) detail::PolygonRoutine(dc, copy, count, fill, borderWidth, border, filled != 0);
    });
    if (result && copy == nullptr) {
        lastError = ERR_OUT_OF_MEMORY;
        return 0;
    }
    std::free(copy);
    return result;
}

int cSurface::PolygonOutline(const SurfacePoint* points, i32 count, i32 width, u32 colour) {
    return width != 0 ? Polygon(points, count, 0, width, colour, 0) : 0;
}

int cSurface::Line(i32 x1, i32 y1, i32 x2, i32 y2, i32 width, u32 colour) {
    if (width != 1) {
        const plat::COLORREF c = detail::GdiColour(*this, colour);
        return DrawThroughDC(*this, [&](plat::HDC dc, SurfacePoint off) {
            detail::LineRoutine(dc, Clamp32(static_cast<i64>(x1) - off.x), Clamp32(static_cast<i64>(y1) - off.y),
                                Clamp32(static_cast<i64>(x2) - off.x), Clamp32(static_cast<i64>(y2) - off.y), width, c);
        });
    }
    // The end points are first clipped to the visible rectangle with its far edges included, so
    // that the loop below visits only what can show.
    i32 cx = 0, cy = 0, cw = 0, ch = 0;
    GetClipRect(&cx, &cy, &cw, &ch);
    const ClipBox clip{cx, cy, static_cast<i64>(cx) + cw, static_cast<i64>(cy) + ch};
    i64 ax = x1, ay = y1, bx = x2, by = y2;
    int codeA = clip.Code(ax, ay), codeB = clip.Code(bx, by);
    while (codeA | codeB) {
        // Nothing of a line wholly outside can show: every pixel would be clipped away.
        if (codeA & codeB) return 1;
        const bool first = codeA != 0;
        const int code = first ? codeA : codeB;
        i64 x, y;
        if (code & 3) {
            y = (code & 1) ? clip.bottom : clip.top;
            x = ax + MulDiv(ax - bx, ay - y, by - ay);
        } else {
            x = (code & 4) ? clip.right : clip.left;
            y = ay + MulDiv(x - ax, by - ay, bx - ax);
        }
        if (first) {
            ax = x, ay = y;
            codeA = clip.Code(ax, ay);
        } else {
            bx = x, by = y;
            codeB = clip.Code(bx, by);
        }
    }
    // Bresenham, both end points drawn.
    const i64 dx = bx - ax, dy = by - ay;
    const i64 sx = dx >= 0 ? 1 : -1, sy = dy >= 0 ? 1 : -1;
    const i64 ex = 2 * (dx < 0 ? -dx : dx), ey = 2 * (dy < 0 ? -dy : dy);
    i64 x = ax, y = ay;
    const auto plot = [&] { SetPixel(static_cast<i32>(x), static_cast<i32>(y), colour); };
    plot();
    if (ex > ey) {
        i64 e = ey - (ex >> 1);
        while (x != bx) {
            if (e >= 0) {
                y += sy;
                e -= ex;
            }
            x += sx;
            e += ey;
            plot();
        }
    } else {
        i64 e = ex - (ey >> 1);
        while (y != by) {
            if (e >= 0) {
                x += sx;
                e -= ey;
            }
            y += sy;
            e += ex;
            plot();
        }
    }
    return 1;
}

}  // namespace korvel
