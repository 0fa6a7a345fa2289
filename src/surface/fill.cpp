// The fill objects: solid colour, banded gradient, tiled pattern.
#include "korvel/fill.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "korvel/surface.h"
#include "platform/plat_draw.h"
#include "runtime/export_vtable.h"
#include "surface/draw_routines.h"

KORVEL_EXPORT_VTABLE(kv_vt_cFill, "N6korvel5cFillE");
KORVEL_EXPORT_VTABLE(kv_vt_cFillSolid, "N6korvel10cFillSolidE");
KORVEL_EXPORT_VTABLE(kv_vt_cFillGradient, "N6korvel13cFillGradientE");
KORVEL_EXPORT_VTABLE(kv_vt_cFillPattern, "N6korvel12cFillPatternE");

namespace korvel {
namespace {

Colour NonBlack(Colour c) { return c == 0 ? kNonBlack : c; }

u32 PackOrigin(i32 x, i32 y) { return (static_cast<u32>(y) << 16) | (static_cast<u32>(x) & 0xFFFFu); }

// Slot 0 of a fill class. Arrays made with new[] carry their element count just before the first
// element; the block to free starts there.
template <class T>
cFill* DeleteFill(T* self, u32 flags) {
    if (flags & 2u) {
        auto* count = reinterpret_cast<std::size_t*>(self) - 1;
        for (std::size_t i = *count; i-- > 0;) self[i].~T();
        if (flags & 1u) std::free(count);
        return reinterpret_cast<cFill*>(count);
    }
    self->~T();
    if (flags & 1u) std::free(self);
    return self;
}

// Every intermediate of the gradient arithmetic is rounded to double: the x87 unit of the 32-bit
// build would otherwise carry extended precision from step to step, and bands would end, or
// channels truncate, one apart from the 64-bit build's.
double Double(double v) {
    volatile double rounded = v;
    return rounded;
}

struct Channels {
    double red, green, blue;
};

Channels ChannelsOf(Colour c) {
    return Channels{static_cast<double>(c & 0xFF), static_cast<double>((c >> 8) & 0xFF), static_cast<double>((c >> 16) & 0xFF)};
}

// The gradient's steps: one per unit of the channel that changes most (at least one), and the
// change of every channel per step.
struct Steps {
    i32 count;
    Channels step;
};

Steps StepsOf(Colour from, Colour to) {
    const int dr = static_cast<int>(to & 0xFF) - static_cast<int>(from & 0xFF);
    const int dg = static_cast<int>((to >> 8) & 0xFF) - static_cast<int>((from >> 8) & 0xFF);
    const int db = static_cast<int>((to >> 16) & 0xFF) - static_cast<int>((from >> 16) & 0xFF);
    const int count = std::max({std::abs(dr), std::abs(dg), std::abs(db), 1});
    return Steps{count, Channels{Double(static_cast<double>(dr) / count), Double(static_cast<double>(dg) / count),
                                 Double(static_cast<double>(db) / count)}};
}

// A band's colour: each running channel truncated, modulo 256. With avoidBlack a colour whose
// channels are all below 8 gets 8 in its strongest channel (red when none is strictly strongest).
Colour BandColour(const Channels& c, int avoidBlack) {
    const auto channel = [](double v) { return static_cast<u32>(static_cast<i64>(std::trunc(v))) & 0xFFu; };
    u32 r = channel(c.red), g = channel(c.green), b = channel(c.blue);
    if (avoidBlack && r < 8 && g < 8 && b < 8) {
        if (b > r && b > g) b = 8;
        else if (g > r && g > b) g = 8;
        else r = 8;
    }
    return Rgb(r, g, b);
}

void Advance(Channels& c, const Channels& step) {
    c.red = Double(c.red + step.red);
    c.green = Double(c.green + step.green);
    c.blue = Double(c.blue + step.blue);
}

// The running colour `times` steps on, as one product per channel.
void AdvanceBy(Channels& c, const Channels& step, double times) {
    c.red = Double(c.red + Double(step.red * times));
    c.green = Double(c.green + Double(step.green * times));
    c.blue = Double(c.blue + Double(step.blue * times));
}

i64 Trunc(double v) { return static_cast<i64>(std::trunc(v)); }

// Paints one band with GDI through the surface's DC (DC coordinates, clamped to 32 bits).
void PaintBand(plat::HDC dc, i64 left, i64 top, i64 right, i64 bottom, Colour colour) {
    using detail::Clamp32;
    const plat::RECT r{Clamp32(left), Clamp32(top), Clamp32(right), Clamp32(bottom)};
    plat::HBRUSH brush = plat::CreateSolidBrush(colour);
    if (brush == nullptr) return;
    plat::FillRect(dc, &r, brush);
    plat::DeleteObject(brush);
}

}  // namespace

Colour* NonBlackColor(Colour* colour) {
    if (colour != nullptr) *colour = NonBlack(*colour);
    return colour;
}

// --- cFill ---

cFill* cFill::DeletingDestructor(u32 flags) { return DeleteFill(this, flags); }

u32 cFill::SetFillOrigin(i32, i32) { return 0; }

int cFill::FillSurface(cSurface* surface, i32, i32, int avoidBlack) {
    if (surface == nullptr) return 0;
    // The whole surface, wherever its origin puts it.
    const SurfacePoint o = surface->GetOrigin();
    const i64 right = static_cast<i64>(o.x) + surface->GetWidth(), bottom = static_cast<i64>(o.y) + surface->GetHeight();
    return FillArea(surface, o.x, o.y, detail::Clamp32(right), detail::Clamp32(bottom), avoidBlack);
}

// --- cFillSolid ---

cFillSolid::cFillSolid(Colour c) : colour(NonBlack(c)) {}

cFill* cFillSolid::DeletingDestructor(u32 flags) { return DeleteFill(this, flags); }

int cFillSolid::FillArea(cSurface* surface, i32 left, i32 top, i32 right, i32 bottom, int avoidBlack) {
    if (surface == nullptr) return 0;
    const Colour c = avoidBlack ? NonBlack(colour) : colour;
    return surface->FillRect(left, top, static_cast<i32>(static_cast<i64>(right) - left),
                             static_cast<i32>(static_cast<i64>(bottom) - top), static_cast<u32>(c));
}

// --- cFillGradient ---

cFillGradient::cFillGradient(Colour c1, Colour c2, u32 isVertical, i32 x, i32 y)
    : originX(x), originY(y), colour1(NonBlack(c1)), colour2(NonBlack(c2)), vertical(isVertical) {}

cFill* cFillGradient::DeletingDestructor(u32 flags) { return DeleteFill(this, flags); }

u32 cFillGradient::SetFillOrigin(i32 x, i32 y) {
    const u32 previous = PackOrigin(originX, originY);
    originX = x;
    originY = y;
    return previous;
}

int cFillGradient::FillArea(cSurface* surface, i32 left, i32 top, i32 right, i32 bottom, int avoidBlack) {
    if (surface == nullptr) return 0;
    plat::HDC dc = static_cast<plat::HDC>(surface->GetDC());
    if (dc == nullptr) return 0;
    const SurfacePoint at = detail::DcOffset(*surface);
    const Steps steps = StepsOf(colour1, colour2);
    Channels c = ChannelsOf(colour1);
    const i64 l = static_cast<i64>(left) - at.x, t = static_cast<i64>(top) - at.y;
    const i64 r = static_cast<i64>(right) - at.x, b = static_cast<i64>(bottom) - at.y;
    const double band = Double(static_cast<double>(vertical ? b - t : r - l) / steps.count);
    for (i32 i = 0; i < steps.count; ++i) {
        const i64 from = Trunc(Double(i * band)), to = Trunc(Double((i + 1) * band));
        const Colour colour = BandColour(c, avoidBlack);
        if (vertical) PaintBand(dc, l, t + from, r, t + to, colour);
        else PaintBand(dc, l + from, t, l + to, b, colour);
        Advance(c, steps.step);
    }
    surface->ReleaseDC(dc);
    return 1;
}

int cFillGradient::FillSurface(cSurface* surface, i32 extentWidth, i32 extentHeight, int avoidBlack) {
    if (surface == nullptr) return 0;
    plat::HDC dc = static_cast<plat::HDC>(surface->GetDC());
    if (dc == nullptr) return 0;
    const i64 extent = vertical ? extentHeight : extentWidth;
    // An empty extent has no bands to show.
    if (extent <= 0) {
        surface->ReleaseDC(dc);
        return 1;
    }
    // The surface's top left corner in DC coordinates, and its far side.
    const SurfacePoint at = detail::DcOffset(*surface);
    const SurfacePoint o = surface->GetOrigin();
    const i64 x0 = static_cast<i64>(o.x) - at.x, y0 = static_cast<i64>(o.y) - at.y;
    const i64 width = surface->GetWidth(), height = surface->GetHeight();
    const auto paint = [&](i64 from, i64 to, Colour colour) {
        if (vertical) PaintBand(dc, x0, y0 + from, x0 + width, y0 + to, colour);
        else PaintBand(dc, x0 + from, y0, x0 + to, y0 + height, colour);
    };

    const Steps steps = StepsOf(colour1, colour2);
    const double origin = vertical ? originY : originX;
    const double band = Double(static_cast<double>(extent) / steps.count);
    const double inverse = Double(1 / band);
    const double phase = Double(band - std::fmod(origin, band));
    const i64 first = Trunc(Double(origin * inverse));
    const i64 count = Trunc(Double(Double(static_cast<double>(extent) - phase) * inverse));
    Channels c = ChannelsOf(colour1);
    AdvanceBy(c, steps.step, static_cast<double>(first));

    // The band at the origin ends after the phase; the others follow a whole band apart.
    double end = phase;
    paint(0, Trunc(end), BandColour(c, avoidBlack));
    Advance(c, steps.step);
    for (i64 k = 1; k < count; ++k) {
        const i64 from = Trunc(end);
        end = Double(end + band);
        const i64 to = Trunc(end);
        if (from != to) paint(from, to, BandColour(c, avoidBlack));
        Advance(c, steps.step);
    }
    if (Trunc(end) != extent) paint(Trunc(end), extent, BandColour(c, avoidBlack));
    surface->ReleaseDC(dc);
    return 1;
}

// --- cFillPattern ---

cFillPattern::cFillPattern(cSurface* p, i32 x, i32 y) : pattern(p), originX(x), originY(y) {}

cFill* cFillPattern::DeletingDestructor(u32 flags) { return DeleteFill(this, flags); }

u32 cFillPattern::SetFillOrigin(i32 x, i32 y) {
    const u32 previous = PackOrigin(originX, originY);
    originX = x;
    originY = y;
    return previous;
}

int cFillPattern::FillArea(cSurface* surface, i32 left, i32 top, i32 right, i32 bottom, int) {
    if (pattern == nullptr || surface == nullptr) return 0;
    const i64 pw = pattern->GetWidth(), ph = pattern->GetHeight();
    if (pw <= 0 || ph <= 0) return 0;  // an empty pattern has nothing to tile with
    // Only the part the target shows is tiled; the tiles stay where the whole area puts them.
    i32 cx = 0, cy = 0, cw = 0, ch = 0;
    surface->GetClipRect(&cx, &cy, &cw, &ch);
    const i64 l = std::max<i64>(left, cx), t = std::max<i64>(top, cy);
    const i64 r = std::min<i64>(right, static_cast<i64>(cx) + cw), b = std::min<i64>(bottom, static_cast<i64>(cy) + ch);
    if (l >= r || t >= b) return 1;
    // The pattern pixel under (l, t); a negative sum still gives a place inside the pattern.
    const auto wrap = [](i64 v, i64 n) { return ((v % n) + n) % n; };
    const i64 sx = wrap(l + originX, pw), sy = wrap(t + originY, ph);
    const i64 w0 = std::min(r - l, pw - sx), h0 = std::min(b - t, ph - sy);
    // Blit takes the pattern's pixels in its wrapper coordinates.
    const SurfacePoint po = pattern->GetOrigin();
    const auto copy = [&](i64 fromX, i64 fromY, i64 w, i64 h, i64 toX, i64 toY) {
        pattern->Blit(surface, static_cast<i32>(toX), static_cast<i32>(toY), static_cast<i32>(fromX + po.x),
                      static_cast<i32>(fromY + po.y), static_cast<i32>(w), static_cast<i32>(h), 0, 0, 0, 0);
    };
    // The corner piece, the rest of the first column, the rest of the first row, then the grid of
    // whole tiles column by column.
    copy(sx, sy, w0, h0, l, t);
    for (i64 y = t + h0; y < b; y += ph) copy(sx, 0, w0, std::min(ph, b - y), l, y);
    for (i64 x = l + w0; x < r; x += pw) copy(0, sy, std::min(pw, r - x), h0, x, t);
    for (i64 x = l + w0; x < r; x += pw)
        for (i64 y = t + h0; y < b; y += ph) copy(0, 0, std::min(pw, r - x), std::min(ph, b - y), x, y);
    return 1;
}

}  // namespace korvel
