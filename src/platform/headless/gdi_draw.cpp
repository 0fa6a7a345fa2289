// Drawing in the headless GDI: pens, brushes and their stock objects, rectangular clip regions,
// and the shapes (LineTo, Rectangle, Ellipse, Polygon, FillRect). A shape is first worked out as
// the pixels it covers within the DC's clip (raster.h), then painted: outline pixels with the
// pen's colour, the others of the interior with the brush's (the drawing mode is always
// R2_COPYPEN). Pens and brushes of palette devices take the nearest colour they can draw, without
// dithering.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "platform/headless/gdi_objects.h"
#include "platform/headless/raster.h"
#include "platform/plat_draw.h"

namespace plat {
namespace headless::detail {
namespace {

constexpr int kStockPens = 3;     // WHITE_PEN, BLACK_PEN, NULL_PEN
constexpr int kStockBrushes = 6;  // WHITE_BRUSH .. NULL_BRUSH

struct StockObjects {
    BrushObject* brushes[kStockBrushes] = {};
    PenObject* pens[kStockPens] = {};
};

// Made on first use and never freed, like the other stock objects; an entry stays null only when
// memory ran out.
StockObjects& Stock() {
    static StockObjects* stock = [] {
        auto* s = new (std::nothrow) StockObjects;
        if (s == nullptr) return s;
        static constexpr COLORREF kBrushColours[kStockBrushes] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000, 0};
        for (int i = 0; i < kStockBrushes; ++i) {
            auto brush = std::unique_ptr<BrushObject>(new (std::nothrow) BrushObject);
            if (!brush) continue;
            brush->stock = true;
            brush->colour = kBrushColours[i];
            brush->null = i == NULL_BRUSH;
            BrushObject* raw = brush.get();
            if (AddObject(std::move(brush)) != nullptr) s->brushes[i] = raw;
        }
        static constexpr COLORREF kPenColours[kStockPens] = {0xFFFFFF, 0x000000, 0x000000};
        for (int i = 0; i < kStockPens; ++i) {
            auto pen = std::unique_ptr<PenObject>(new (std::nothrow) PenObject);
            if (!pen) continue;
            pen->stock = true;
            pen->colour = kPenColours[i];
            pen->style = i == NULL_PEN - WHITE_PEN ? PS_NULL : PS_SOLID;
            PenObject* raw = pen.get();
            if (AddObject(std::move(pen)) != nullptr) s->pens[i] = raw;
        }
        return s;
    }();
    static StockObjects none;
    return stock != nullptr ? *stock : none;
}

void Hold(DrawToolObject* tool) {
    if (tool != nullptr && !tool->stock) ++tool->selections;
}

// A DC lets go of a pen or brush; one deleted meanwhile goes with its last selection.
void LetGo(DrawToolObject* tool) {
    if (tool == nullptr || tool->stock) return;
    if (--tool->selections == 0 && tool->deletePending) DestroyObject(tool);
}

RECT Normalised(long long left, long long top, long long right, long long bottom) {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    if (left == right || top == bottom) return RECT{0, 0, 0, 0};
    const auto clamp = [](long long v) { return static_cast<LONG>(std::clamp<long long>(v, INT_MIN, INT_MAX)); };
    return RECT{clamp(left), clamp(top), clamp(right), clamp(bottom)};
}

bool IsEmpty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

int RegionType(const RECT& r) { return IsEmpty(r) ? NULLREGION : SIMPLEREGION; }

int SelectClip(DeviceContextObject& dc, const RegionObject* region) {
    // The DC keeps one clip rectangle (DeviceContextObject::clip), which IntersectClipRect narrows.
    if (region == nullptr) {
        dc.clipped = false;
        return SIMPLEREGION;
    }
    dc.clipped = true;
    dc.clip = region->rect;
    return RegionType(region->rect);
}

// The pixel value a pen or brush draws a colour with. 1-bit targets take an exact match of either
// table colour; otherwise the DC's background colour keeps its own value and every other colour
// gets the other one (GDI's rule for monochrome pens and brushes).
DWORD ToolValue(const DeviceContextObject& dc, const PixelFormat& format, COLORREF colour) {
    DWORD value = 0;
    if (ResolveColourForm(dc, format, colour, value)) return value;
    if (format.bits == 1) {
        if (colour == ColourOfValue(format, 0)) return 0;
        if (colour == ColourOfValue(format, 1)) return 1;
        Quantiser nearest(format);
        const COLORREF background = dc.backgroundColour & 0xFFFFFF;
        const DWORD backgroundValue = nearest.ValueOf(background);
        return colour == background ? backgroundValue : backgroundValue ^ 1;
    }
    return QuantiserFor(dc, format).ValueOf(colour);
}

// The pen as the shapes use it: its width in pixels (0 for the null pen, which draws nothing).
struct PenUse {
    long long width = 0;
    bool insideFrame = false;
    COLORREF colour = 0;
};

PenUse PenOf(const DeviceContextObject& dc) {
    PenUse use;
    const PenObject* pen = dc.pen;
    if (pen == nullptr || pen->style == PS_NULL) return use;
    use.width = std::max(pen->width, 1);
    use.insideFrame = pen->style == PS_INSIDEFRAME;
    use.colour = pen->colour;
    return use;
}

bool HasBrush(const DeviceContextObject& dc) { return dc.brush != nullptr && !dc.brush->null; }

// A shape being drawn: its DC, where it draws, the pen, and what it covers.
struct Shape {
    DeviceContextObject* dc = nullptr;
    DrawTarget target;
    PenUse pen;
    Point64 Device(long long x, long long y) const { return Point64{x - target.origin.x, y - target.origin.y}; }
};

// Runs a shape's drawing; running out of memory while working it out draws nothing.
template <class Draw>
BOOL Guarded(Draw draw) {
    try {
        return draw();
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

bool Begin(HDC handle, Shape& shape) {
    shape.dc = FindDC(handle);
    if (shape.dc == nullptr || !ResolveTarget(*shape.dc, shape.target)) return false;
    shape.pen = PenOf(*shape.dc);
    return true;
}

// The part of the clip a shape with these device bounds can reach, its pen included.
RECT Reach(const Shape& shape, long long left, long long top, long long right, long long bottom) {
    const long long margin = shape.pen.width + 2;
    const RECT& clip = shape.target.clip;
    const RECT r{static_cast<LONG>(std::max<long long>(clip.left, left - margin)),
                 static_cast<LONG>(std::max<long long>(clip.top, top - margin)),
                 static_cast<LONG>(std::min<long long>(clip.right, right + margin)),
                 static_cast<LONG>(std::min<long long>(clip.bottom, bottom + margin))};
    return IsEmpty(r) ? RECT{0, 0, 0, 0} : r;
}

RECT ReachOf(const Shape& shape, const std::vector<Point64>& points) {
    long long left = points[0].x, right = points[0].x, top = points[0].y, bottom = points[0].y;
    for (const Point64& p : points) {
        left = std::min(left, p.x), right = std::max(right, p.x);
        top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
    return Reach(shape, left, top, right + 1, bottom + 1);
}

void AddOutline(Coverage& c, const Shape& shape, const std::vector<Point64>& points, bool close) {
    if (shape.pen.width == 1) AddThinLines(c, points, close, kOutline);
    else if (shape.pen.width > 1) AddWideLines(c, points, close, shape.pen.width, kOutline);
}

// A drawing mode applied to a pixel value: (mode - 1) is the truth table over (pen bit, pixel
// bit), bit 3 for (1, 1) down to bit 0 for (0, 0), taken bit by bit of the values.
DWORD ApplyRop2(int mode, DWORD pen, DWORD pixel, DWORD mask) {
    const unsigned table = static_cast<unsigned>(mode - 1);
    DWORD out = 0;
    if (table & 1) out |= ~pen & ~pixel;
    if (table & 2) out |= ~pen & pixel;
    if (table & 4) out |= pen & ~pixel;
    if (table & 8) out |= pen & pixel;
    return out & mask;
}

DWORD ValueMask(const PixelFormat& format) {
    return format.bits >= 32 ? 0xFFFFFFFFu : (DWORD{1} << format.bits) - 1;
}

void PutPixel(const Surface& s, int x, int y, DWORD value, int mode, DWORD mask) {
    if (mode == R2_COPYPEN) WritePixel(s, x, y, value);
    else if (mode != R2_NOP) WritePixel(s, x, y, ApplyRop2(mode, value, ReadPixel(s, x, y), mask));
}

// Outline pixels take one colour, the rest of the interior the other, combined with the pixels
// under them by the DC's drawing mode when useMode is set.
void PaintColours(const Shape& shape, const Coverage& c, COLORREF outline, COLORREF interior, bool useMode) {
    if (c.Empty()) return;
    const Surface& s = shape.target.surface;
    const DWORD outlineValue = ToolValue(*shape.dc, s.format, outline);
    const DWORD interiorValue = ToolValue(*shape.dc, s.format, interior);
    const int mode = useMode ? shape.dc->rop2 : R2_COPYPEN;
    const DWORD mask = ValueMask(s.format);
    const RECT& box = c.Box();
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) {
            const std::uint8_t f = c.At(x, y);
            if (f & kOutline) PutPixel(s, x, y, outlineValue, mode, mask);
            else if (f & kInterior) PutPixel(s, x, y, interiorValue, mode, mask);
        }
}

// With the DC's pen, brush and drawing mode.
void Paint(const Shape& shape, const Coverage& c) {
    PaintColours(shape, c, shape.pen.colour, HasBrush(*shape.dc) ? shape.dc->brush->colour : 0, true);
}

std::vector<Point64> DevicePoints(const Shape& shape, const POINT* points, int count) {
    std::vector<Point64> device;
    device.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) device.push_back(shape.Device(points[i].x, points[i].y));
    return device;
}

// The device box of Rectangle and Ellipse: ordered, and for PS_INSIDEFRAME pens moved inwards so
// that the pen stays inside. False for an empty box (nothing is drawn).
bool DeviceBox(const Shape& shape, int left, int top, int right, int bottom, long long box[4]) {
    Point64 a = shape.Device(left, top), b = shape.Device(right, bottom);
    if (a.x > b.x) std::swap(a.x, b.x);
    if (a.y > b.y) std::swap(a.y, b.y);
    if (a.x == b.x || a.y == b.y) return false;
    box[0] = a.x, box[1] = a.y, box[2] = b.x, box[3] = b.y;
    if (shape.pen.insideFrame) {
        const long long w = shape.pen.width;
        box[0] += w / 2, box[1] += w / 2, box[2] -= (w - 1) / 2, box[3] -= (w - 1) / 2;
    }
    return true;
}

BOOL DrawRectangle(Shape& shape, int left, int top, int right, int bottom) {
    long long b[4];
    if (!DeviceBox(shape, left, top, right, bottom, b)) return TRUE;
    // The outline runs through the last column and row inside the box.
    // (A PS_INSIDEFRAME pen wider than the box turns it inside out, and GDI draws it so.)
    const long long l = b[0], t = b[1], r = b[2] - 1, btm = b[3] - 1;
    Coverage c(Reach(shape, std::min(l, r), std::min(t, btm), std::max(l, r) + 1, std::max(t, btm) + 1));
    if (!c.Valid()) return FALSE;
    const std::vector<Point64> corners = {{r, t}, {l, t}, {l, btm}, {r, btm}};
    AddOutline(c, shape, corners, true);
    if (HasBrush(*shape.dc)) {
        const long long w = shape.pen.width;
        // Wide pens: the box without the outline; thinner ones: inside the one-pixel frame.
        if (w > 1) c.AddRect(std::min(l, r), std::min(t, btm), std::max(l, r), std::max(t, btm), kInterior);
        else c.AddRect(l + (w + 1) / 2, t + (w + 1) / 2, r - w / 2, btm - w / 2, kInterior);
    }
    Paint(shape, c);
    return TRUE;
}

}  // namespace

void InitDrawState(DeviceContextObject& dc) {
    StockObjects& stock = Stock();
    dc.pen = stock.pens[BLACK_PEN - WHITE_PEN];
    dc.brush = stock.brushes[WHITE_BRUSH];
}

void ReleaseDrawState(DeviceContextObject& dc) {
    LetGo(dc.pen);
    LetGo(dc.brush);
    dc.pen = nullptr;
    dc.brush = nullptr;
}

// Puts the object into the DC's slot, holding it, and lets the one it held go → that one's handle.
template <class T>
HGDIOBJ Replace(T*& slot, T* object) {
    T* previous = slot;
    Hold(object);
    slot = object;
    HGDIOBJ result = previous != nullptr ? static_cast<HGDIOBJ>(previous->handle) : nullptr;
    LetGo(previous);
    return result;
}

HGDIOBJ SelectDrawObject(DeviceContextObject& dc, GdiObject& object) {
    switch (object.kind) {
    case ObjectKind::Pen:
        return Replace(dc.pen, static_cast<PenObject*>(&object));
    case ObjectKind::Brush:
        return Replace(dc.brush, static_cast<BrushObject*>(&object));
    case ObjectKind::Region:
        // SelectObject of a region is SelectClipRgn; it answers with the region type.
        return reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(SelectClip(dc, static_cast<RegionObject*>(&object))));
    default: return nullptr;
    }
}

BOOL DeleteDrawObject(GdiObject& object) {
    if (object.kind == ObjectKind::Pen || object.kind == ObjectKind::Brush) {
        auto& tool = static_cast<DrawToolObject&>(object);
        if (tool.selections > 0) {
            tool.deletePending = true;
            return TRUE;
        }
    }
    DestroyObject(&object);
    return TRUE;
}

HGDIOBJ StockDrawObject(int index) {
    StockObjects& stock = Stock();
    GdiObject* o = nullptr;
    if (index >= WHITE_BRUSH && index <= NULL_BRUSH) o = stock.brushes[index];
    else if (index >= WHITE_PEN && index <= NULL_PEN) o = stock.pens[index - WHITE_PEN];
    return o != nullptr ? static_cast<HGDIOBJ>(o->handle) : nullptr;
}

}  // namespace headless::detail

using namespace headless::detail;

HPEN CreatePen(int style, int width, COLORREF colour) {
    GdiLock lock(GdiMutex());
    if (style == PS_NULL) return StockDrawObject(NULL_PEN);
    // Dashed styles would need their patterns; the library draws solid lines only.
    if (style != PS_SOLID && style != PS_INSIDEFRAME) return nullptr;
    auto pen = std::unique_ptr<PenObject>(new (std::nothrow) PenObject);
    if (!pen) return nullptr;
    pen->style = style;
    pen->width = width == INT_MIN ? INT_MAX : std::abs(width);
    pen->colour = colour;
    return static_cast<HPEN>(AddObject(std::move(pen)));
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    GdiLock lock(GdiMutex());
    auto brush = std::unique_ptr<BrushObject>(new (std::nothrow) BrushObject);
    if (!brush) return nullptr;
    brush->colour = colour;
    return static_cast<HBRUSH>(AddObject(std::move(brush)));
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* old) {
    GdiLock lock(GdiMutex());
    DeviceContextObject* d = FindDC(dc);
    if (d == nullptr) return FALSE;
    if (old != nullptr) *old = d->position;
    d->position = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
    GdiLock lock(GdiMutex());
    Shape shape;
    if (!Begin(dc, shape)) return FALSE;
    return Guarded([&] {
        const std::vector<Point64> ends = {shape.Device(shape.dc->position.x, shape.dc->position.y), shape.Device(x, y)};
        Coverage c(ReachOf(shape, ends));
        if (!c.Valid()) return FALSE;
        AddOutline(c, shape, ends, false);
        Paint(shape, c);
        shape.dc->position = POINT{x, y};
        return TRUE;
    });
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    GdiLock lock(GdiMutex());
    Shape shape;
    if (!Begin(dc, shape)) return FALSE;
    return Guarded([&] { return DrawRectangle(shape, left, top, right, bottom); });
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
    GdiLock lock(GdiMutex());
    Shape shape;
    if (!Begin(dc, shape)) return FALSE;
    long long b[4];
    if (!DeviceBox(shape, left, top, right, bottom, b)) return TRUE;
    return Guarded([&] {
        // Boxes of 2 pixels or less across are drawn as rectangles.
        if (b[2] - b[0] <= 2 || b[3] - b[1] <= 2) return DrawRectangle(shape, left, top, right, bottom);
        Coverage c(Reach(shape, b[0], b[1], b[2], b[3]));
        if (!c.Valid()) return FALSE;
        std::vector<Point64> outline;
        if (HasBrush(*shape.dc) && !AddEllipticArea(c, b[0], b[1], b[2], b[3], kInterior)) return FALSE;
        if (shape.pen.width > 0) {
            if (!EllipseOutline(b[0], b[1], b[2], b[3], outline)) return FALSE;
            AddOutline(c, shape, outline, true);
        }
        Paint(shape, c);
        return TRUE;
    });
}

namespace {

// A closed outline filled with the brush (Polygon), or an open one alone (Polyline).
BOOL PolyShape(HDC dc, const POINT* points, int count, bool closed) {
    GdiLock lock(GdiMutex());
    Shape shape;
    if (points == nullptr || count < 2 || !Begin(dc, shape)) return FALSE;
    return Guarded([&] {
        const std::vector<Point64> device = DevicePoints(shape, points, count);
        Coverage c(ReachOf(shape, device));
        if (!c.Valid()) return FALSE;
        if (closed && HasBrush(*shape.dc)) AddPolygon(c, device, shape.dc->polyFillMode, kInterior);
        AddOutline(c, shape, device, closed);
        Paint(shape, c);
        return TRUE;
    });
}

}  // namespace

BOOL Polygon(HDC dc, const POINT* points, int count) { return PolyShape(dc, points, count, true); }

BOOL Polyline(HDC dc, const POINT* points, int count) { return PolyShape(dc, points, count, false); }

int SetROP2(HDC dc, int mode) {
    GdiLock lock(GdiMutex());
    DeviceContextObject* d = FindDC(dc);
    if (d == nullptr || mode < R2_BLACK || mode > R2_WHITE) return 0;
    const int previous = d->rop2;
    d->rop2 = mode;
    return previous;
}

int GetROP2(HDC dc) {
    GdiLock lock(GdiMutex());
    const DeviceContextObject* d = FindDC(dc);
    return d != nullptr ? d->rop2 : 0;
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
    GdiLock lock(GdiMutex());
    DeviceContextObject* d = FindDC(dc);
    if (d == nullptr) return CLR_INVALID;
    const COLORREF previous = d->backgroundColour;
    d->backgroundColour = colour;
    return previous;
}

COLORREF GetBkColor(HDC dc) {
    GdiLock lock(GdiMutex());
    const DeviceContextObject* d = FindDC(dc);
    return d != nullptr ? d->backgroundColour : CLR_INVALID;
}

// Every other pixel of the one-pixel edges inverted, counted from the top-left corner along the
// top and bottom rows and from two below it down the sides: the pixels Wine's changes.
BOOL DrawFocusRect(HDC dc, const RECT* rect) {
    GdiLock lock(GdiMutex());
    Shape shape;
    if (rect == nullptr || !Begin(dc, shape)) return FALSE;
    Point64 a = shape.Device(rect->left, rect->top), b = shape.Device(rect->right, rect->bottom);
    if (a.x >= b.x || a.y >= b.y) return TRUE;
    const Surface& s = shape.target.surface;
    const RECT& clip = shape.target.clip;
    const DWORD mask = ValueMask(s.format);
    auto flip = [&](long long x, long long y) {
        if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) return;
        const int px = static_cast<int>(x), py = static_cast<int>(y);
        WritePixel(s, px, py, ~ReadPixel(s, px, py) & mask);
    };
    const long long l = a.x, t = a.y, r = b.x - 1, btm = b.y - 1;
    for (long long x = l; x <= r; x += 2) {
        flip(x, t);
        if (btm != t) flip(x, btm);
    }
    for (long long y = t + 2; y < btm; y += 2) {
        flip(l, y);
        if (r != l) flip(r, y);
    }
    return TRUE;
}

int SetPolyFillMode(HDC dc, int mode) {
    GdiLock lock(GdiMutex());
    DeviceContextObject* d = FindDC(dc);
    if (d == nullptr || (mode != ALTERNATE && mode != WINDING)) return 0;
    const int previous = d->polyFillMode;
    d->polyFillMode = mode;
    return previous;
}

int GetPolyFillMode(HDC dc) {
    GdiLock lock(GdiMutex());
    DeviceContextObject* d = FindDC(dc);
    return d != nullptr ? d->polyFillMode : 0;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    GdiLock lock(GdiMutex());
    Shape shape;
    if (rect == nullptr || !Begin(dc, shape)) return 0;
    COLORREF colour = 0;
    const auto value = reinterpret_cast<std::uintptr_t>(brush);
    if (value >= 1 && value <= 31) {
        colour = GetSysColor(static_cast<int>(value - 1));
    } else {
        const BrushObject* b = FindBrush(brush);
        if (b == nullptr) return 0;
        if (b->null) return 1;
        colour = b->colour;
    }
    // [left, right) x [top, bottom); a reversed side covers (right, left] instead (PatBlt's rule
    // for negative extents).
    Point64 a = shape.Device(rect->left, rect->top), b = shape.Device(rect->right, rect->bottom);
    if (b.x < a.x) std::swap(a.x, b.x), ++a.x, ++b.x;
    if (b.y < a.y) std::swap(a.y, b.y), ++a.y, ++b.y;
    Coverage c(Reach(shape, a.x, a.y, b.x, b.y));
    if (!c.Valid()) return 0;
    c.AddRect(a.x, a.y, b.x, b.y, kInterior);
    PaintColours(shape, c, colour, colour, false);
    return 1;
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    GdiLock lock(GdiMutex());
    auto region = std::unique_ptr<RegionObject>(new (std::nothrow) RegionObject);
    if (!region) return nullptr;
    region->rect = Normalised(left, top, right, bottom);
    return static_cast<HRGN>(AddObject(std::move(region)));
}

int GetRgnBox(HRGN region, RECT* box) {
    GdiLock lock(GdiMutex());
    const RegionObject* r = FindRegion(region);
    if (r == nullptr || box == nullptr) return ERROR;
    *box = r->rect;
    return RegionType(r->rect);
}

int GetClipRgn(HDC dc, HRGN region) {
    GdiLock lock(GdiMutex());
    const DeviceContextObject* d = FindDC(dc);
    RegionObject* r = FindRegion(region);
    if (d == nullptr || r == nullptr) return -1;
    if (!d->clipped) return 0;
    r->rect = d->clip;
    return 1;
}

int SelectClipRgn(HDC dc, HRGN region) {
    GdiLock lock(GdiMutex());
    DeviceContextObject* d = FindDC(dc);
    if (d == nullptr) return ERROR;
    const RegionObject* r = nullptr;
    if (region != nullptr && (r = FindRegion(region)) == nullptr) return ERROR;
    return SelectClip(*d, r);
}

}  // namespace plat
