// Surfaces over GDI device contexts. Pixels go through GDI calls on the DC; copies to and from
// other surfaces are GDI copies (BitBlt, StretchBlt) or the other surface's copy from a DC.
#include "platform/plat_display.h"
#include "surface/surface_classes.h"

namespace korvel {
namespace {

// Draws on a GDI device context through the surface interface. The two factories obtain or take
// over a DC, note in ownsDC_ and window_ whether and how it must be released, and fill desc with
// its size and depth; later calls work on dc_ directly. Blit and Stretch choose their path by the
// destination: one with pixel memory pulls the pixels out of dc_ itself, while a DC-only one is
// drawn DC to DC with both origins added.
i32 BitsOfDC(plat::HDC dc) {
    const int bits = plat::GetDeviceCaps(dc, plat::BITSPIXEL) * plat::GetDeviceCaps(dc, plat::PLANES);
    if (bits <= 8) return 8;
    if (bits <= 16) return bits <= 15 ? 15 : 16;
    return bits <= 24 ? 24 : 32;
}

// A DC origin packed as GetDCOrigin gives it: y in the high 16 bits, x in the low 16, both signed.
i32 OriginX(u32 packed) { return static_cast<i16>(packed & 0xFFFF); }
// The cast to i16 brings the sign back: an origin of (-3, 7) travels as 0x0007FFFD and unpacks to
// the same pair. Values outside -32768..32767 do not survive the packing.
i32 OriginY(u32 packed) { return static_cast<i16>(packed >> 16); }

}  // namespace

cDCSurface* cDCSurface::FromDC(plat::HDC dc) {
    const bool screen = dc == nullptr;
    if (screen && (dc = plat::GetDC(nullptr)) == nullptr) return nullptr;
    cDCSurface* s = NewImpl<cDCSurface>();
    if (s == nullptr) {
        if (screen) plat::ReleaseDC(nullptr, dc);
        return nullptr;
    }
    s->dc_ = dc;
    // Only the screen DC was obtained here, so only that one is released later. window_ stays
    // null, which matches the GetDC(nullptr) it came from.
    s->ownsDC_ = screen;
    if (screen) {
        s->DescribeDC(plat::GetDeviceCaps(dc, plat::HORZRES), plat::GetDeviceCaps(dc, plat::VERTRES));
    } else {
        plat::RECT box{};
        const int kind = plat::GetClipBox(dc, &box);
        // An empty region or a failed call gives size 0 by 0. Otherwise the far edges serve as the
        // size, counted from the DC's zero point: a clip box from 10 to 110 gives width 110, not
        // 100.
        const bool known = kind == plat::SIMPLEREGION || kind == plat::COMPLEXREGION;
        s->DescribeDC(known ? box.right : 0, known ? box.bottom : 0);
    }
    return s;
}

cDCSurface* cDCSurface::FromWindow(plat::HWND window, bool wholeWindow) {
    plat::HDC dc = wholeWindow ? plat::GetWindowDC(window) : plat::GetDC(window);
    if (dc == nullptr) return nullptr;
    cDCSurface* s = NewImpl<cDCSurface>();
    if (s == nullptr) {
        plat::ReleaseDC(window, dc);
        return nullptr;
    }
    s->dc_ = dc;
    s->window_ = window;
    s->ownsDC_ = true;
    plat::RECT r{};
    if (wholeWindow ? plat::GetWindowRect(window, &r) : plat::GetClientRect(window, &r))
        s->DescribeDC(r.right - r.left, r.bottom - r.top);
    else
        s->DescribeDC(0, 0);
    return s;
}

// Needs dc_ set beforehand, because the depth is read from it. Negative sizes become 0, and the
// clip edges follow the size.
void cDCSurface::DescribeDC(i32 width, i32 height) {
    SetDepth(BitsOfDC(dc_));
    desc.width = width > 0 ? width : 0;
    desc.height = height > 0 ? height : 0;
    desc.clipRight = desc.width;
    desc.clipBottom = desc.height;
}

cDCSurface::~cDCSurface() {
    if (ownsDC_ && dc_ != nullptr) plat::ReleaseDC(window_, dc_);
}

cSurfaceImpl* cDCSurface::DeletingDestructor(u32 flags) { return DeleteThis(this, flags); }

void cDCSurface::ReplaceDC(plat::HDC dc) {
    // The old DC must go back before dc_ is overwritten, or its handle would be lost. Clearing
    // ownsDC_ then keeps the destructor from releasing the caller's DC.
    if (ownsDC_ && dc_ != nullptr) plat::ReleaseDC(window_, dc_);
    dc_ = dc;
    ownsDC_ = false;
}

void cDCSurface::SetDCOrigin(i32 x, i32 y) {
    originX_ = x;
    originY_ = y;
    plat::SetWindowOrgEx(dc_, x, y, nullptr);
}

u32 cDCSurface::GetDCOrigin() { return (static_cast<u32>(originY_) << 16) | (static_cast<u32>(originX_) & 0xFFFFu); }

void cDCSurface::GetClipRect(i32* x, i32* y, i32* width, i32* height) {
    plat::RECT r{0, 0, 0x7FFF, 0x7FFF};
    const int kind = plat::GetClipBox(dc_, &r);
    // For an empty region or an error the box is set again, since GetClipBox may have changed it.
    if (kind != plat::SIMPLEREGION && kind != plat::COMPLEXREGION) r = plat::RECT{0, 0, 0x7FFF, 0x7FFF};
    if (x) *x = r.left;
    if (y) *y = r.top;
    if (width) *width = r.right - r.left;
    if (height) *height = r.bottom - r.top;
}

void cDCSurface::SetClipRect(i32 x, i32 y, i32 width, i32 height) {
    // 64-bit sums, clamped: GDI takes 32-bit edges.
    const auto edge = [](i64 v) { return static_cast<int>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); };
    // Intersecting can only shrink the clip region, and ResetClipRect does nothing here, so later
    // calls cannot win back area that an earlier one cut off.
    plat::IntersectClipRect(dc_, x, y, edge(static_cast<i64>(x) + width), edge(static_cast<i64>(y) + height));
}

int cDCSurface::SetPixel(i32 x, i32 y, u32 colour) {
    // The top byte of a COLORREF selects palette forms, so it is masked off to leave a plain RGB
    // value. A point outside the clip region also gives 0.
    return plat::SetPixel(dc_, x, y, colour & 0xFFFFFF) != plat::CLR_INVALID ? 1 : 0;
}

int cDCSurface::BlitFromDC(i32 x, i32 y, SurfaceDC src, i32 srcX, i32 srcY, i32 width, i32 height, u32, u32, u32) {
    if (src == nullptr) return 0;
    return plat::BitBlt(dc_, x, y, width, height, static_cast<plat::HDC>(src), srcX, srcY, plat::SRCCOPY);
}

int cDCSurface::StretchFromDC(i32 x, i32 y, i32 width, i32 height, SurfaceDC src, i32 srcX, i32 srcY, i32 srcWidth,
                              i32 srcHeight, u32, u32, u32) {
    if (src == nullptr) return 0;
    return plat::StretchBlt(dc_, x, y, width, height, static_cast<plat::HDC>(src), srcX, srcY, srcWidth, srcHeight,
                            plat::SRCCOPY);
}

int cDCSurface::Blit(cSurfaceImpl* dest, i32 destX, i32 destY, i32 srcX, i32 srcY, i32 width, i32 height, u32 mode,
                     u32 effect, u32 param, u32) {
    if (dest == nullptr) return 0;
    if (!dest->IsDCOnly()) {
        if (dc_ == nullptr) return 0;
        return dest->BlitFromDC(destX, destY, dc_, srcX, srcY, width, height, mode, effect, param);
    }
    if (dest->HasDC()) {
        // SetDCOrigin moves the DC's logical zero, so adding the origin cancels it: with origin
        // 10, destX 5 becomes logical 15, which lands 5 pixels from the corner.
        const u32 o = dest->GetDCOrigin();
        destX += OriginX(o);
        destY += OriginY(o);
    }
    plat::HDC to = static_cast<plat::HDC>(dest->GetDC());
    if (to == nullptr) return 0;
    const int r = plat::BitBlt(to, destX, destY, width, height, dc_, srcX + originX_, srcY + originY_, plat::SRCCOPY);
    dest->ReleaseDC(to);
    return r;
}

int cDCSurface::Stretch(cSurfaceImpl* dest, i32 destX, i32 destY, i32 destWidth, i32 destHeight, i32 srcX, i32 srcY,
                        i32 srcWidth, i32 srcHeight, u32 mode, u32 effect, u32 param, u32) {
    if (dest == nullptr) return 0;
    if (!dest->IsDCOnly()) {
        if (dc_ == nullptr) return 0;
        return dest->StretchFromDC(destX, destY, destWidth, destHeight, dc_, srcX, srcY, srcWidth, srcHeight, mode,
                                   effect, param);
    }
    if (dest->HasDC()) {
        const u32 o = dest->GetDCOrigin();
        destX += OriginX(o);
        destY += OriginY(o);
    }
    plat::HDC to = static_cast<plat::HDC>(dest->GetDC());
    if (to == nullptr) return 0;
    // The origins shift positions only; widths and heights pass unchanged.
    const int r = plat::StretchBlt(to, destX, destY, destWidth, destHeight, dc_, srcX + originX_, srcY + originY_,
                                   srcWidth, srcHeight, plat::SRCCOPY);
    dest->ReleaseDC(to);
    return r;
}

}  // namespace korvel
