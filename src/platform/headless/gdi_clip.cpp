// The clip box of a DC and IntersectClipRect. A DC's clip region is the rectangle its drawing
// reaches (the bitmap of a memory DC, the screen, or the part of the screen a window lies on)
// narrowed by every IntersectClipRect since the DC was made; it is kept in device coordinates, so
// a later change of the window origin moves the logical clip box, as GDI does.
#include <algorithm>

#include "platform/headless/gdi_objects.h"
#include "platform/plat_display.h"

namespace plat {

using namespace headless::detail;

int GetClipBox(HDC dc, RECT* rect) {
    GdiLock lock(GdiMutex());
    DeviceContextObject* d = FindDC(dc);
    DrawTarget t;
    if (d == nullptr || rect == nullptr || !ResolveTarget(*d, t)) return ERROR;
    // Surface coordinates back to logical ones: logical = device + origin.
    const RECT& c = t.clip;
    if (c.right <= c.left || c.bottom <= c.top) {
        *rect = RECT{0, 0, 0, 0};
        return NULLREGION;
    }
    *rect = RECT{c.left + t.origin.x, c.top + t.origin.y, c.right + t.origin.x, c.bottom + t.origin.y};
    return SIMPLEREGION;
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
    GdiLock lock(GdiMutex());
    DeviceContextObject* d = FindDC(dc);
    if (d == nullptr) return ERROR;
    // The DC's own device coordinates: logical minus the window origin.
    RECT r{left - d->windowOrigin.x, top - d->windowOrigin.y, right - d->windowOrigin.x, bottom - d->windowOrigin.y};
    if (r.right < r.left) std::swap(r.left, r.right);
    if (r.bottom < r.top) std::swap(r.top, r.bottom);
    if (d->clipped) {
        r = RECT{std::max(r.left, d->clip.left), std::max(r.top, d->clip.top), std::min(r.right, d->clip.right),
                 std::min(r.bottom, d->clip.bottom)};
        r.right = std::max(r.right, r.left);
        r.bottom = std::max(r.bottom, r.top);
    }
    d->clip = r;
    d->clipped = true;
    RECT box;
    return GetClipBox(dc, &box);
}

}  // namespace plat
