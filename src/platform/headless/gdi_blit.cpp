// Pixel transfer of the headless GDI: BitBlt, StretchBlt, GetPixel, SetPixel, GetNearestColor.
// Coordinates are logical; device = logical - window origin. The loops themselves live in pixels.cpp.
#include <algorithm>
#include <climits>

#include "platform/headless/gdi_objects.h"
#include "platform/headless/screen.h"
#include "platform/plat.h"

namespace plat {
namespace headless::detail {
namespace {

int ClampToInt(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN / 2, INT_MAX / 2)); }

// A GDI extent that may be negative: the run then covers origin + extent + 1 .. origin.
void Normalise(long long& origin, long long& extent) {
    if (extent < 0) {
        origin += extent + 1;
        extent = -extent;
    }
}

// Fills the destination rectangle under a raster operation that reads no source.
BOOL FillRect(const DrawTarget& t, long long x, long long y, long long w, long long h, DWORD rop) {
    Normalise(x, w);
    Normalise(y, h);
    x -= t.origin.x;
    y -= t.origin.y;
    const long long left = std::max<long long>(x, t.clip.left), right = std::min<long long>(x + w, t.clip.right);
    const long long top = std::max<long long>(y, t.clip.top), bottom = std::min<long long>(y + h, t.clip.bottom);
    if (left < right && top < bottom)
        FillBlock(t.surface, static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                  static_cast<int>(bottom - top), 0, RopIndex(rop));
    return TRUE;
}

BOOL BlitLocked(DeviceContextObject& d, long long x, long long y, long long w, long long h, DeviceContextObject& s,
                long long sx, long long sy, DWORD rop) {
    DrawTarget dt, st;
    if (!ResolveTarget(d, dt) || !ResolveTarget(s, st)) return FALSE;
    if (w < 0) {
        sx += w + 1;
        Normalise(x, w);
    }
    if (h < 0) {
        sy += h + 1;
        Normalise(y, h);
    }
    const long long dx = x - dt.origin.x, dy = y - dt.origin.y;
    const long long ox = (sx - st.origin.x) - dx, oy = (sy - st.origin.y) - dy;  // source = destination + offset
    // Clipped to the destination and to the source bitmap (the source DC's clip region plays no
    // part): pixels from outside the source stay as they were.
    const long long left = std::max({dx, static_cast<long long>(dt.clip.left), st.bounds.left - ox});
    const long long right = std::min({dx + w, static_cast<long long>(dt.clip.right), st.bounds.right - ox});
    const long long top = std::max({dy, static_cast<long long>(dt.clip.top), st.bounds.top - oy});
    const long long bottom = std::min({dy + h, static_cast<long long>(dt.clip.bottom), st.bounds.bottom - oy});
    if (left >= right || top >= bottom) return TRUE;
    Quantiser to = QuantiserFor(d, dt.surface.format);
    Converter convert(st.surface.format, to, MonochromeColours{d.textColour, d.backgroundColour, s.backgroundColour});
    BlitBlock(dt.surface, static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
              static_cast<int>(bottom - top), st.surface, static_cast<int>(left + ox), static_cast<int>(top + oy), convert,
              RopIndex(rop));
    return TRUE;
}

StretchAxis AxisOf(long long start, long long extent) {
    return StretchAxis{ClampToInt(start), extent < 0 ? -1 : 1, ClampToInt(extent < 0 ? -extent : extent)};
}

// The pixel value SetPixel writes for a colour (GetNearestColor tells its colour).
DWORD SolidValue(const DeviceContextObject& d, const PixelFormat& f, COLORREF colour) {
    DWORD value = 0;
    if (ResolveColourForm(d, f, colour, value)) return value;
    // On a monochrome bitmap the DC's background colour is white; other colours go to the nearer.
    return f.monochrome && colour == (d.backgroundColour & 0xFFFFFF) ? 1 : QuantiserFor(d, f).ValueOf(colour);
}

}  // namespace
}  // namespace headless::detail

using namespace headless::detail;

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
    GdiLock lock(GdiMutex());
    DeviceContextObject* d = FindDC(dest);
    if (d == nullptr || RopUsesPattern(rop)) return FALSE;  // no brushes yet: pattern operations fail
    if (!RopUsesSource(rop)) {
        DrawTarget t;
        return ResolveTarget(*d, t) ? FillRect(t, x, y, width, height, rop) : FALSE;
    }
    DeviceContextObject* s = FindDC(src);
    if (s == nullptr) return FALSE;
    return BlitLocked(*d, x, y, width, height, *s, srcX, srcY, rop);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth, int srcHeight,
                DWORD rop) {
    GdiLock lock(GdiMutex());
    DeviceContextObject* d = FindDC(dest);
    if (d == nullptr || RopUsesPattern(rop)) return FALSE;
    DrawTarget dt;
    if (!ResolveTarget(*d, dt)) return FALSE;
    if (!RopUsesSource(rop)) return FillRect(dt, x, y, width, height, rop);
    DeviceContextObject* s = FindDC(src);
    DrawTarget st;
    if (s == nullptr || !ResolveTarget(*s, st)) return FALSE;
    if (width == 0 || height == 0 || srcWidth == 0 || srcHeight == 0) return TRUE;
    if (width == srcWidth && height == srcHeight) return BlitLocked(*d, x, y, width, height, *s, srcX, srcY, rop);
    // Windows drops the last source column (row) when shrinking onto a single one; Wine copies that.
    if (width == 1 && srcWidth > 1) --srcWidth;
    if (height == 1 && srcHeight > 1) --srcHeight;
    Quantiser to = QuantiserFor(*d, dt.surface.format);
    Converter convert(st.surface.format, to, MonochromeColours{d->textColour, d->backgroundColour, s->backgroundColour});
    StretchBlock(dt.surface, dt.clip, AxisOf(static_cast<long long>(x) - dt.origin.x, width),
                 AxisOf(static_cast<long long>(y) - dt.origin.y, height), st.surface,
                 AxisOf(static_cast<long long>(srcX) - st.origin.x, srcWidth),
                 AxisOf(static_cast<long long>(srcY) - st.origin.y, srcHeight), d->stretchMode, convert, RopIndex(rop));
    return TRUE;
}

COLORREF GetPixel(HDC dc, int x, int y) {
    GdiLock lock(GdiMutex());
    DeviceContextObject* d = FindDC(dc);
    DrawTarget t;
    if (d == nullptr || !ResolveTarget(*d, t)) return CLR_INVALID;
    // The whole bitmap, whatever the clip region (Wine reads there too).
    const long long dx = static_cast<long long>(x) - t.origin.x, dy = static_cast<long long>(y) - t.origin.y;
    if (dx < t.bounds.left || dx >= t.bounds.right || dy < t.bounds.top || dy >= t.bounds.bottom) return CLR_INVALID;
    return ColourOfValue(t.surface.format, ReadPixel(t.surface, static_cast<int>(dx), static_cast<int>(dy)));
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour) {
    GdiLock lock(GdiMutex());
    DeviceContextObject* d = FindDC(dc);
    DrawTarget t;
    if (d == nullptr || !ResolveTarget(*d, t)) return CLR_INVALID;
    const long long dx = static_cast<long long>(x) - t.origin.x, dy = static_cast<long long>(y) - t.origin.y;
    if (dx < t.clip.left || dx >= t.clip.right || dy < t.clip.top || dy >= t.clip.bottom) return CLR_INVALID;
    const PixelFormat& f = t.surface.format;
    const DWORD value = SolidValue(*d, f, colour);
    WritePixel(t.surface, static_cast<int>(dx), static_cast<int>(dy), value);
    return ColourOfValue(f, value);
}

COLORREF GetNearestColor(HDC dc, COLORREF colour) {
    GdiLock lock(GdiMutex());
    DeviceContextObject* d = FindDC(dc);
    DrawTarget t;
    if (d == nullptr || !ResolveTarget(*d, t)) return CLR_INVALID;
    return ColourOfValue(t.surface.format, SolidValue(*d, t.surface.format, colour));
}

}  // namespace plat
