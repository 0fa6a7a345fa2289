// Shapes painted by fill objects with an ink effect. The fill is painted into a scratch surface F
// and the shape drawn in white on black into a scratch mask M (GDI, on M's device context); F is
// ANDed into M, so that M holds the fill where the shape is and black elsewhere, and M is blitted
// onto the target with black transparent and the caller's effect. Fills are asked to keep off
// black so that no painted pixel turns transparent.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "korvel/fill.h"
#include "korvel/memory.h"
#include "surface/draw_routines.h"
#include "surface/surface_classes.h"

// The exported SetFillOrigin members (draw_exports.cpp): tables that callers build from the entry
// points hold these.
extern "C" {
KORVEL_THISCALL korvel::u32 kv_cFillGradient_SetFillOrigin(korvel::cFillGradient*, korvel::i32, korvel::i32);
KORVEL_THISCALL korvel::u32 kv_cFillPattern_SetFillOrigin(korvel::cFillPattern*, korvel::i32, korvel::i32);
}

namespace korvel {
namespace {

constexpr plat::COLORREF kWhite = 0xFFFFFF;
constexpr plat::COLORREF kBlack = 0;
constexpr u32 kEffectAnd = 4;

// F and M for a target: of the target's depth (and, at 8 bits, its palette), M cleared to its
// transparent black.
class Scratch {
public:
    Scratch(const cSurface& target, i64 width, i64 height) {
        if (width < 1) width = 1;
        if (height < 1) height = 1;
        if (width > INT32_MAX || height > INT32_MAX) return;
        cSurface* prototype = detail::ScratchPrototype(target.GetDepth());
        fill.Create(static_cast<i32>(width), static_cast<i32>(height), prototype);
        mask.Create(static_cast<i32>(width), static_cast<i32>(height), prototype);
        if (!fill.IsValid() || !mask.IsValid()) return;
        if (target.GetDepth() == 8 && target.GetPalette() != nullptr) {
            fill.SetPalette(target.GetPalette(), 0);
            mask.SetPalette(target.GetPalette(), 0);
        }
        fill.SetTransparentColor(0);
        mask.SetTransparentColor(0);
        mask.Fill(0u);
        ok_ = true;
    }
    bool ok() const { return ok_; }

    // F ANDed into M, then M onto the target at (x, y).
    void Compose(cSurface& target, i32 x, i32 y, u32 flags, u32 effect, u32 param) {
        fill.Blit(&mask, 0, 0, 0, kEffectAnd, 0, 0);
        mask.Blit(&target, x, y, 1, effect, param, flags);
    }

    cSurface fill;
    cSurface mask;

private:
    bool ok_ = false;
};

// Sets a fill's origin for a shape and paints F with it; the destructor puts the old origin back.
// The gradient and pattern fills of this library (objects whose SetFillOrigin is theirs) get their
// exact origin again; of any other fill only the packed previous origin is known, 16 bits per
// coordinate, and each half is taken back as an unsigned value.
class Prepared {
public:
    Prepared(cFill* fill, cSurface& f, i32 originX, i32 originY, i32 extentWidth, i32 extentHeight) : fill_(fill) {
        if (auto* g = GradientOf(fill)) {
            exact_ = true;
            savedX_ = g->originX;
            savedY_ = g->originY;
        } else if (auto* p = PatternOf(fill)) {
            exact_ = true;
            savedX_ = p->originX;
            savedY_ = p->originY;
        }
        const u32 packed = fill->SetFillOrigin(originX, originY);
        if (!exact_) {
            savedX_ = static_cast<i32>(packed & 0xFFFF);
            savedY_ = static_cast<i32>(packed >> 16);
        }
        fill->FillSurface(&f, extentWidth, extentHeight, 1);
    }
    ~Prepared() { fill_->SetFillOrigin(savedX_, savedY_); }
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;

private:
    // A fill object's SetFillOrigin: slot 1 of the table its first word points at.
    using Slot = void*;
    static Slot SetOriginSlot(const cFill* fill) { return (*reinterpret_cast<Slot const* const*>(fill))[1]; }
    // Our fills' own tables, read from objects of ours (a derived class that keeps the slot keeps
    // the fields it reaches).
    static Slot GradientSlot() {
        static const cFillGradient model(0, 0, 0, 0, 0);
        static const Slot slot = SetOriginSlot(&model);
        return slot;
    }
    static Slot PatternSlot() {
        static const cFillPattern model(nullptr, 0, 0);
        static const Slot slot = SetOriginSlot(&model);
        return slot;
    }
    static cFillGradient* GradientOf(cFill* fill) {
        const Slot s = SetOriginSlot(fill);
        const bool ours = s == GradientSlot() || s == reinterpret_cast<Slot>(&kv_cFillGradient_SetFillOrigin);
        return ours ? static_cast<cFillGradient*>(fill) : nullptr;
    }
    static cFillPattern* PatternOf(cFill* fill) {
        const Slot s = SetOriginSlot(fill);
        const bool ours = s == PatternSlot() || s == reinterpret_cast<Slot>(&kv_cFillPattern_SetFillOrigin);
        return ours ? static_cast<cFillPattern*>(fill) : nullptr;
    }

    cFill* fill_;
    bool exact_ = false;
    i32 savedX_ = 0;
    i32 savedY_ = 0;
};

using detail::Clamp32;
using detail::Order;

enum class Kind { Ellipse, Rectangle };

// Draws the mask shape of the box on M's DC; false (ERR_BAD_FORMAT on the target) without a DC.
bool MaskShape(cSurface& target, Scratch& s, Kind kind, i32 left, i32 top, i32 right, i32 bottom, plat::COLORREF fill,
               i32 width, plat::COLORREF border, bool filled) {
    auto dc = static_cast<plat::HDC>(s.mask.GetDC());
    if (dc == nullptr) {
        target.lastError = ERR_BAD_FORMAT;
        return false;
    }
    if (kind == Kind::Ellipse) detail::EllipseRoutine(dc, left, top, right, bottom, fill, width, border, filled);
    else detail::RectangleRoutine(dc, left, top, right, bottom, fill, width, border, filled);
    s.mask.ReleaseDC(dc);
    return true;
}

// Ellipse and rectangle: scratch surfaces of the visible part of the box only.
int BoxFill(cSurface& target, Kind kind, i32 x1, i32 y1, i32 x2, i32 y2, cFill* interior, i32 width, cFill* border,
            u32 flags, u32 effect, u32 param, int hasInterior) {
    Order(x1, x2);
    Order(y1, y2);
    i32 cx = 0, cy = 0, cw = 0, ch = 0;
    target.GetClipRect(&cx, &cy, &cw, &ch);
    const i64 vl = std::max<i64>(x1, cx), vt = std::max<i64>(y1, cy);
    const i64 vr = std::min<i64>(x2, static_cast<i64>(cx) + cw), vb = std::min<i64>(y2, static_cast<i64>(cy) + ch);
    if (vl >= vr || vt >= vb) return 0;
    Scratch s(target, vr - vl, vb - vt);
    if (!s.ok()) {
        target.lastError = ERR_OUT_OF_MEMORY;
        return 0;
    }
    // The box in M's coordinates, and the shape's size over which fills are laid.
    const i32 ox = Clamp32(x1 - vl), oy = Clamp32(y1 - vt);
    const i32 w = Clamp32(static_cast<i64>(x2) - x1), h = Clamp32(static_cast<i64>(y2) - y1);
    const i32 right = Clamp32(static_cast<i64>(ox) + w), bottom = Clamp32(static_cast<i64>(oy) + h);
    const i32 vx = static_cast<i32>(vl), vy = static_cast<i32>(vt);
    const bool inside = hasInterior != 0 && interior != nullptr;
    if (width < 0) width = 0;

    if (kind == Kind::Rectangle && width == 0) {
        // A plain box needs no mask: F itself is blitted.
        if (interior == nullptr) return 1;
        Prepared p(interior, s.fill, -ox, -oy, w, h);
        s.fill.Blit(&target, vx, vy, 1, effect, param, flags);
        return 1;
    }
    if (kind == Kind::Ellipse) {
        if (width == 0) {
            if (interior == nullptr) return 1;
            Prepared p(interior, s.fill, -ox, -oy, w, h);
            if (!MaskShape(target, s, kind, ox, oy, right, bottom, kWhite, 0, kBlack, true)) return 0;
            s.Compose(target, vx, vy, flags, effect, param);
            return 1;
        }
        // The interior inside a border one pixel thinner, then the border over it.
        if (inside) {
            {
                Prepared p(interior, s.fill, -ox, -oy, w, h);
                if (!MaskShape(target, s, kind, ox, oy, right, bottom, kWhite, width - 1, kBlack, true)) return 0;
                s.Compose(target, vx, vy, flags, effect, param);
            }
            s.mask.Fill(0u);
        }
        if (border != nullptr) {
            Prepared p(border, s.fill, -ox, -oy, w, h);
            if (!MaskShape(target, s, kind, ox, oy, right, bottom, kBlack, width, kWhite, false)) return 0;
            s.Compose(target, vx, vy, flags, effect, param);
        }
        return 1;
    }
    // Rectangle with a border: the border first, then the interior inside it.
    if (border != nullptr) {
        Prepared p(border, s.fill, -ox, -oy, w, h);
        if (!MaskShape(target, s, kind, ox, oy, right, bottom, kBlack, width, kWhite, false)) return 0;
        s.Compose(target, vx, vy, flags, effect, param);
    }
    if (!inside) return 1;
    s.mask.Fill(0u);
    Prepared p(interior, s.fill, -ox, -oy, w, h);
    if (!MaskShape(target, s, kind, ox, oy, right, bottom, kWhite, width, kBlack, true)) return 0;
    s.Compose(target, vx, vy, flags, effect, param);
    return 1;
}

// Draws the polygon on M's DC; false (ERR_BAD_FORMAT on the target) without a DC.
bool MaskPolygon(cSurface& target, Scratch& s, const plat::POINT* points, i32 count, plat::COLORREF fill, i32 width,
                 plat::COLORREF border, bool filled) {
    auto dc = static_cast<plat::HDC>(s.mask.GetDC());
    if (dc == nullptr) {
        target.lastError = ERR_BAD_FORMAT;
        return false;
    }
    detail::PolygonRoutine(dc, points, count, fill, width, border, filled);
    s.mask.ReleaseDC(dc);
    return true;
}

}  // namespace

int cSurface::EllipseFill(i32 x1, i32 y1, i32 x2, i32 y2, cFill* interior, i32 borderWidth, cFill* border, u32 flags,
                          u32, u32 effect, u32 effectParam, int hasInterior) {
    return BoxFill(*this, Kind::Ellipse, x1, y1, x2, y2, interior, borderWidth, border, flags, effect, effectParam,
                   hasInterior);
}

int cSurface::EllipseOutlineFill(i32 x1, i32 y1, i32 x2, i32 y2, i32 borderWidth, cFill* border, u32 flags,
                                 u32 unused, u32 effect, u32 effectParam) {
    if (borderWidth == 0) return 0;
    return EllipseFill(x1, y1, x2, y2, nullptr, borderWidth, border, flags, unused, effect, effectParam, 0);
}

int cSurface::EllipseInteriorFill(i32 x1, i32 y1, i32 x2, i32 y2, cFill* fill, u32 flags, u32 unused, u32 effect,
                                  u32 effectParam) {
    if (fill == nullptr) return 0;
    return EllipseFill(x1, y1, x2, y2, fill, 0, nullptr, flags, unused, effect, effectParam, 1);
}

int cSurface::RectangleFill(i32 x1, i32 y1, i32 x2, i32 y2, cFill* interior, i32 borderWidth, cFill* border,
                            u32 flags, u32, u32 effect, u32 effectParam, int hasInterior) {
    return BoxFill(*this, Kind::Rectangle, x1, y1, x2, y2, interior, borderWidth, border, flags, effect, effectParam,
                   hasInterior);
}

int cSurface::RectangleOutlineFill(i32 x1, i32 y1, i32 x2, i32 y2, i32 borderWidth, cFill* border, u32 flags,
                                   u32 unused, u32 effect, u32 effectParam) {
    if (borderWidth == 0) return 0;
    return RectangleFill(x1, y1, x2, y2, nullptr, borderWidth, border, flags, unused, effect, effectParam, 0);
}

int cSurface::RectangleInteriorFill(i32 x1, i32 y1, i32 x2, i32 y2, cFill* fill, u32 flags, u32 unused, u32 effect,
                                    u32 effectParam) {
    if (fill == nullptr) return 0;
    return RectangleFill(x1, y1, x2, y2, fill, 0, nullptr, flags, unused, effect, effectParam, 1);
}

int cSurface::PolygonFill(const SurfacePoint* points, i32 count, cFill* interior, i32 borderWidth, cFill* border,
                          u32 flags, u32, u32 effect, u32 effectParam, int hasInterior) {
    if (points == nullptr || count <= 0 || !IsValid()) return 0;
    const i64 d = borderWidth > 0 ? borderWidth : 0;
    SurfacePoint first;
    std::memcpy(&first, points, sizeof first);  // the caller's array is packed
    i64 minX = first.x, minY = first.y, maxX = first.x, maxY = first.y;
    for (i32 i = 1; i < count; ++i) {
        SurfacePoint p;
        std::memcpy(&p, points + i, sizeof p);
        minX = std::min<i64>(minX, p.x), maxX = std::max<i64>(maxX, p.x);
        minY = std::min<i64>(minY, p.y), maxY = std::max<i64>(maxY, p.y);
    }
    // The points moved into M, where the bounding box starts d pixels in from the corner.
    void* block = nullptr;
    if (!AllocRetry(static_cast<size_t>(count) * sizeof(plat::POINT), &block)) return 0;
    auto* moved = static_cast<plat::POINT*>(block);
    for (i32 i = 0; i < count; ++i) {
        SurfacePoint p;
        std::memcpy(&p, points + i, sizeof p);
        moved[i] = plat::POINT{Clamp32(p.x + d - minX), Clamp32(p.y + d - minY)};
    }
    const int result = [&] {
        Scratch s(*this, maxX - minX + 2 * d, maxY - minY + 2 * d);
        if (!s.ok()) {
            lastError = ERR_OUT_OF_MEMORY;
            return 0;
        }
        const i32 fw = s.fill.GetWidth(), fh = s.fill.GetHeight();
        const i32 at = Clamp32(minX - d), atY = Clamp32(minY - d);
        const bool inside = hasInterior != 0 && interior != nullptr;
        const i32 width = static_cast<i32>(d);
        if (width == 0) {
            if (interior == nullptr) return 1;
            interior->FillSurface(&s.fill, fw, fh, 1);
            if (!MaskPolygon(*this, s, moved, count, kWhite, 0, kBlack, true)) return 0;
            s.Compose(*this, at, atY, flags, effect, effectParam);
            return 1;
        }
        if (border != nullptr) {
            border->FillSurface(&s.fill, fw, fh, 1);
            if (!MaskPolygon(*this, s, moved, count, kBlack, width, kWhite, false)) return 0;
            s.Compose(*this, at, atY, flags, effect, effectParam);
        }
        if (!inside) return 1;
        s.mask.Fill(0u);
        interior->FillSurface(&s.fill, fw, fh, 1);
        if (!MaskPolygon(*this, s, moved, count, kWhite, width, kBlack, true)) return 0;
        s.Compose(*this, at, atY, flags, effect, effectParam);
        return 1;
    }();
    std::free(block);
    return result;
}

int cSurface::PolygonOutlineFill(const SurfacePoint* points, i32 count, i32 borderWidth, cFill* border, u32 flags,
                                 u32 unused, u32 effect, u32 effectParam) {
    if (borderWidth == 0) return 0;
    return PolygonFill(points, count, nullptr, borderWidth, border, flags, unused, effect, effectParam, 0);
}

int cSurface::PolygonInteriorFill(const SurfacePoint* points, i32 count, cFill* fill, u32 flags, u32 unused, u32 effect,
                                  u32 effectParam) {
    if (fill == nullptr) return 0;
    return PolygonFill(points, count, fill, 0, nullptr, flags, unused, effect, effectParam, 1);
}

int cSurface::LineFill(i32 x1, i32 y1, i32 x2, i32 y2, i32 width, cFill* fill, u32 flags, u32, u32 effect,
                       u32 effectParam) {
    if (fill == nullptr || !IsValid()) return 0;
    // A negative width is its size, as for GDI pens. The scratch surfaces reach a margin past the
    // end points on every side: the pen's width, and one pixel at least, since even a line of
    // width 0 covers the column and row of its far end point.
    const i64 w = width == INT32_MIN ? INT32_MAX : std::abs(width);
    const i64 margin = std::max<i64>(w, 1);
    const i64 minX = std::min(x1, x2), minY = std::min(y1, y2);
    Scratch s(*this, std::abs(static_cast<i64>(x2) - x1) + 2 * margin, std::abs(static_cast<i64>(y2) - y1) + 2 * margin);
    if (!s.ok()) {
        lastError = ERR_OUT_OF_MEMORY;
        return 0;
    }
    fill->FillSurface(&s.fill, s.fill.GetWidth(), s.fill.GetHeight(), 1);
    const auto inMask = [&](i64 v, i64 min) { return Clamp32(v + margin - min); };
    if (w == 1) {
        // The pixel line, both end points drawn.
        s.mask.Line(inMask(x1, minX), inMask(y1, minY), inMask(x2, minX), inMask(y2, minY), 1, 0xFFFFFF);
    } else {
        auto dc = static_cast<plat::HDC>(s.mask.GetDC());
        if (dc == nullptr) {
            lastError = ERR_BAD_FORMAT;
            return 0;
        }
        detail::LineRoutine(dc, inMask(x1, minX), inMask(y1, minY), inMask(x2, minX), inMask(y2, minY),
                            static_cast<i32>(w), kWhite);
        s.mask.ReleaseDC(dc);
    }
    s.Compose(*this, Clamp32(minX - margin), Clamp32(minY - margin), flags, effect, effectParam);
    return 1;
}

}  // namespace korvel
