// The headless platform's DirectDraw: IDirectDraw and IDirectDraw2 over the virtual screen, the
// primary surface (the screen's own pixels), offscreen surfaces (DIB sections of the headless GDI
// in the screen's format, so that their DCs are ordinary memory DCs) and clippers naming a window.
// There are no flip chains: the primary has no back buffer. A mode change (ours or through
// ChangeDisplaySettingsA) makes primary surfaces lost until Restore; offscreen surfaces keep their
// format and pixels. Methods the library does not call answer DDERR_UNSUPPORTED.
//
// Results follow Wine's DirectDraw where Windows and Wine agree: rectangles outside a surface are
// DDERR_INVALIDRECT unless a clipper clips them, a second GetDC is DDERR_DCALREADYCREATED, BltFast
// on a surface with a clipper is DDERR_BLTFASTCANTCLIP, Blt and BltFast on a surface whose DC is
// out or that is locked are DDERR_SURFACEBUSY.
#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

#include "platform/headless/display_modes.h"
#include "platform/headless/gdi_objects.h"
#include "platform/headless/live.h"
#include "platform/headless/screen.h"
#include "platform/headless/windows.h"
#include "platform/headless_display.h"
#include "platform/plat_ddraw.h"
#include "platform/plat_display.h"

namespace plat {
namespace headless {
namespace detail {
namespace {

std::atomic<int> gScanLine{0};
std::atomic<bool> gAvailable{true};

constexpr DWORD kPatCopy = 0x00F00021;
constexpr int kMaxSurfaceSide = 16384;

bool Inside(const RECT& r, int width, int height) {
    return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height && r.left < r.right && r.top < r.bottom;
}

RECT Meet(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

void DescribeFormat(const PixelFormat& f, DDPIXELFORMAT& out) {
    out = DDPIXELFORMAT{};
    out.dwSize = sizeof out;
    out.dwFlags = DDPF_RGB | (f.bits == 8 ? DDPF_PALETTEINDEXED8 : 0);
    out.dwRGBBitCount = static_cast<DWORD>(f.bits);
    if (f.bits > 8) {
        out.dwRBitMask = f.masks[0];
        out.dwGBitMask = f.masks[1];
        out.dwBBitMask = f.masks[2];
    }
}

// Shared by the IDirectDraw and IDirectDraw2 interfaces of one object.
struct DriverState {
    DWORD cooperation = 0;
    HWND window = nullptr;
    std::optional<DisplayMode> savedMode;  // the mode before this object's first SetDisplayMode
    int interfaceRefs = 0;
};

// The reference count of every object here, counted from 1 by its maker, and the
// QueryInterface of those that answer to IUnknown and one interface of their own.
template <class Derived, class Interface>
class Counted : public Interface {
public:
    ULONG PLAT_STDMETHOD AddRef() override { return ++refs_; }
    ULONG PLAT_STDMETHOD Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete static_cast<Derived*>(this);
        return left;
    }

protected:
    HRESULT QueryOwn(const GUID& iid, const GUID& own, void** out) {
        if (out == nullptr) return DDERR_INVALIDPARAMS;
        if (!SameGuid(iid, IID_IUnknown) && !SameGuid(iid, own)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *out = this;
        return DD_OK;
    }

private:
    ULONG refs_ = 1;
};

class Clipper final : public Counted<Clipper, IDirectDrawClipper> {
public:
    HRESULT PLAT_STDMETHOD QueryInterface(const GUID& iid, void** out) override {
        return QueryOwn(iid, IID_IDirectDrawClipper, out);
    }
    HRESULT PLAT_STDMETHOD GetClipList(RECT*, RGNDATA*, DWORD*) override { return DDERR_UNSUPPORTED; }
    HRESULT PLAT_STDMETHOD GetHWnd(HWND* window) override {
        if (window == nullptr) return DDERR_INVALIDPARAMS;
        *window = window_;
        return DD_OK;
    }
    HRESULT PLAT_STDMETHOD Initialize(IDirectDraw*, DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT PLAT_STDMETHOD IsClipListChanged(BOOL*) override { return DDERR_UNSUPPORTED; }
    HRESULT PLAT_STDMETHOD SetClipList(RGNDATA*, DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT PLAT_STDMETHOD SetHWnd(DWORD, HWND window) override {
        GdiLock lock(GdiMutex());
        RECT area;
        if (window != nullptr && !WindowScreenArea(window, false, area)) return DDERR_INVALIDPARAMS;
        window_ = window;
        return DD_OK;
    }

    // Where a blit through this clipper may draw on the screen: the window's client area (all of
    // the screen without a window). Empty when the window is gone.
    RECT ScreenClip(int width, int height) const {
        RECT all{0, 0, width, height};
        if (window_ == nullptr) return all;
        RECT area;
        if (!WindowScreenArea(window_, false, area)) return RECT{0, 0, 0, 0};
        return Meet(all, area);
    }

private:
    HWND window_ = nullptr;
};

class SurfaceObject final : public Counted<SurfaceObject, IDirectDrawSurface> {
public:
    explicit SurfaceObject(bool primary) : primary_(primary) {
        if (primary_) generation_ = Screen().generation;
    }
    SurfaceObject(const SurfaceObject&) = delete;
    SurfaceObject& operator=(const SurfaceObject&) = delete;

    // An offscreen surface's pixels: a top-down DIB section in the given format.
    bool MakeMemory(int width, int height, const PixelFormat& format) {
        struct {
            BITMAPINFOHEADER header;
            RGBQUAD colours[256];
        } info{};
        info.header.biSize = sizeof info.header;
        info.header.biWidth = width;
        info.header.biHeight = -height;
        info.header.biPlanes = 1;
        info.header.biBitCount = static_cast<WORD>(format.bits);
        info.header.biCompression = format.bits == 16 || format.bits == 32 ? BI_BITFIELDS : BI_RGB;
        if (format.bits == 16 || format.bits == 32) std::copy(format.masks, format.masks + 3, reinterpret_cast<DWORD*>(info.colours));
        if (format.bits == 8 && format.colours != nullptr) std::copy(format.colours, format.colours + 256, info.colours);
        void* bits = nullptr;
        section_ = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
        return section_ != nullptr && bits != nullptr;
    }

    HRESULT PLAT_STDMETHOD QueryInterface(const GUID& iid, void** out) override {
        return QueryOwn(iid, IID_IDirectDrawSurface, out);
    }

    HRESULT PLAT_STDMETHOD AddAttachedSurface(IDirectDrawSurface*) override { return DDERR_UNSUPPORTED; }
    HRESULT PLAT_STDMETHOD AddOverlayDirtyRect(RECT*) override { return DDERR_UNSUPPORTED; }

    HRESULT PLAT_STDMETHOD Blt(RECT* destRect, IDirectDrawSurface* src, RECT* srcRect, DWORD flags,
                               DDBLTFX* fx) override {
        GdiLock lock(GdiMutex());
        if (Lost()) return DDERR_SURFACELOST;
        if (Busy()) return DDERR_SURFACEBUSY;
        const auto target = View();
        RECT dest = destRect != nullptr ? *destRect : RECT{0, 0, target.width, target.height};
        const RECT clip = ClipArea(target);
        if (primary_) NoteScreenDrawn(Meet(dest, clip));
        if (flags & DDBLT_COLORFILL) {
            if (fx == nullptr || fx->dwSize != sizeof(DDBLTFX)) return DDERR_INVALIDPARAMS;
            if (clipper_ == nullptr && !Inside(dest, target.width, target.height)) return DDERR_INVALIDRECT;
            const RECT r = Meet(dest, clip);
            if (!Empty(r))
                FillBlock(target, r.left, r.top, r.right - r.left, r.bottom - r.top,
                          fx->dwFillColor & target.format.ValueMask(), RopIndex(kPatCopy));
            return DD_OK;
        }
        auto* from = static_cast<SurfaceObject*>(src);
        if (from == nullptr) return DDERR_INVALIDPARAMS;
        if (from->Lost()) return DDERR_SURFACELOST;
        if (from != this && from->Busy()) return DDERR_SURFACEBUSY;
        const auto source = from->View();
        const RECT s = srcRect != nullptr ? *srcRect : RECT{0, 0, source.width, source.height};
        if (!Inside(s, source.width, source.height)) return DDERR_INVALIDRECT;
        if (clipper_ == nullptr && !Inside(dest, target.width, target.height)) return DDERR_INVALIDRECT;
        if (Empty(dest)) return DDERR_INVALIDRECT;
        Quantiser to(target.format);
        Converter convert(source.format, to);
        const int width = dest.right - dest.left, height = dest.bottom - dest.top;
        if (width == s.right - s.left && height == s.bottom - s.top) {
            // A copy: the part of the destination inside the clip, the source shifted with it.
            const RECT r = Meet(dest, clip);
            if (!Empty(r))
                BlitBlock(target, r.left, r.top, r.right - r.left, r.bottom - r.top, source, s.left + (r.left - dest.left),
                          s.top + (r.top - dest.top), convert, RopIndex(SRCCOPY));
            return DD_OK;
        }
        StretchBlock(target, clip, StretchAxis{dest.left, 1, width}, StretchAxis{dest.top, 1, height}, source,
                     StretchAxis{s.left, 1, s.right - s.left}, StretchAxis{s.top, 1, s.bottom - s.top}, COLORONCOLOR,
                     convert, RopIndex(SRCCOPY));
        return DD_OK;
    }

    HRESULT PLAT_STDMETHOD BltBatch(DDBLTBATCH*, DWORD, DWORD) override { return DDERR_UNSUPPORTED; }

    HRESULT PLAT_STDMETHOD BltFast(DWORD x, DWORD y, IDirectDrawSurface* src, RECT* srcRect, DWORD) override {
        GdiLock lock(GdiMutex());
        auto* from = static_cast<SurfaceObject*>(src);
        if (from == nullptr) return DDERR_INVALIDPARAMS;
        if (Lost() || from->Lost()) return DDERR_SURFACELOST;
        if (clipper_ != nullptr) return DDERR_BLTFASTCANTCLIP;
        if (Busy() || (from != this && from->Busy())) return DDERR_SURFACEBUSY;
        const auto target = View();
        const auto source = from->View();
        const RECT s = srcRect != nullptr ? *srcRect : RECT{0, 0, source.width, source.height};
        if (!Inside(s, source.width, source.height) || x > static_cast<DWORD>(kMaxSurfaceSide) ||
            y > static_cast<DWORD>(kMaxSurfaceSide))
            return DDERR_INVALIDRECT;
        const RECT dest{static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(x) + (s.right - s.left),
                        static_cast<LONG>(y) + (s.bottom - s.top)};
        if (!Inside(dest, target.width, target.height)) return DDERR_INVALIDRECT;
        if (primary_) NoteScreenDrawn(dest);
        Quantiser to(target.format);
        Converter convert(source.format, to);
        BlitBlock(target, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, source, s.left, s.top,
                  convert, RopIndex(SRCCOPY));
        return DD_OK;
    }

    HRESULT PLAT_STDMETHOD DeleteAttachedSurface(DWORD, IDirectDrawSurface*) override { return DDERR_UNSUPPORTED; }
    HRESULT PLAT_STDMETHOD EnumAttachedSurfaces(void*, LPDDENUMSURFACESCALLBACK) override { return DDERR_UNSUPPORTED; }
    HRESULT PLAT_STDMETHOD EnumOverlayZOrders(DWORD, void*, LPDDENUMSURFACESCALLBACK) override {
        return DDERR_UNSUPPORTED;
    }
    // Without flip chains a flip changes nothing, but it is where a program shows its frame.
    HRESULT PLAT_STDMETHOD Flip(IDirectDrawSurface*, DWORD) override {
        if (primary_) PresentPoint();
        return DDERR_NOTFLIPPABLE;
    }
    HRESULT PLAT_STDMETHOD GetAttachedSurface(DDSCAPS*, IDirectDrawSurface** out) override {
        if (out != nullptr) *out = nullptr;
        return DDERR_NOTFOUND;
    }
    HRESULT PLAT_STDMETHOD GetBltStatus(DWORD) override { return DD_OK; }
    HRESULT PLAT_STDMETHOD GetCaps(DDSCAPS* caps) override {
        if (caps == nullptr) return DDERR_INVALIDPARAMS;
        caps->dwCaps = Caps();
        return DD_OK;
    }
    HRESULT PLAT_STDMETHOD GetClipper(IDirectDrawClipper** out) override {
        if (out == nullptr) return DDERR_INVALIDPARAMS;
        GdiLock lock(GdiMutex());
        *out = clipper_;
        if (clipper_ == nullptr) return DDERR_NOCLIPPERATTACHED;
        clipper_->AddRef();
        return DD_OK;
    }
    HRESULT PLAT_STDMETHOD GetColorKey(DWORD, DDCOLORKEY*) override { return DDERR_UNSUPPORTED; }

    HRESULT PLAT_STDMETHOD GetDC(HDC* dc) override {
        if (dc == nullptr) return DDERR_INVALIDPARAMS;
        *dc = nullptr;
        GdiLock lock(GdiMutex());
        if (Lost()) return DDERR_SURFACELOST;
        if (dc_ != nullptr) return DDERR_DCALREADYCREATED;
        HDC made = nullptr;
        if (primary_) {
            made = plat::GetDC(nullptr);
        } else if ((made = CreateCompatibleDC(nullptr)) != nullptr) {
            old_ = SelectObject(made, section_);
            if (old_ == nullptr) {
                DeleteDC(made);
                made = nullptr;
            }
        }
        if (made == nullptr) return DDERR_GENERIC;
        dc_ = made;
        *dc = made;
        return DD_OK;
    }

    HRESULT PLAT_STDMETHOD GetFlipStatus(DWORD) override { return DD_OK; }
    HRESULT PLAT_STDMETHOD GetOverlayPosition(LONG*, LONG*) override { return DDERR_UNSUPPORTED; }
    HRESULT PLAT_STDMETHOD GetPalette(IDirectDrawPalette**) override { return DDERR_UNSUPPORTED; }

    HRESULT PLAT_STDMETHOD GetPixelFormat(DDPIXELFORMAT* format) override {
        if (format == nullptr || format->dwSize != sizeof(DDPIXELFORMAT)) return DDERR_INVALIDPARAMS;
        GdiLock lock(GdiMutex());
        DescribeFormat(View().format, *format);
        return DD_OK;
    }

    HRESULT PLAT_STDMETHOD GetSurfaceDesc(DDSURFACEDESC* desc) override {
        if (desc == nullptr || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
        GdiLock lock(GdiMutex());
        Describe(*desc, View(), false);
        return DD_OK;
    }

    HRESULT PLAT_STDMETHOD Initialize(IDirectDraw*, DDSURFACEDESC*) override { return DDERR_UNSUPPORTED; }

    HRESULT PLAT_STDMETHOD IsLost() override {
        GdiLock lock(GdiMutex());
        return Lost() ? DDERR_SURFACELOST : DD_OK;
    }

    HRESULT PLAT_STDMETHOD Lock(RECT* rect, DDSURFACEDESC* desc, DWORD, HANDLE) override {
        if (desc == nullptr || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
        GdiLock lock(GdiMutex());
        if (Lost()) return DDERR_SURFACELOST;
        if (locked_) return DDERR_SURFACEBUSY;
        const auto view = View();
        if (rect != nullptr && !Inside(*rect, view.width, view.height)) return DDERR_INVALIDRECT;
        Describe(*desc, view, true);
        if (rect != nullptr)
            desc->lpSurface = view.Row(rect->top) + static_cast<std::ptrdiff_t>(rect->left) * (view.format.bits / 8);
        locked_ = true;
        return DD_OK;
    }

    HRESULT PLAT_STDMETHOD ReleaseDC(HDC dc) override {
        GdiLock lock(GdiMutex());
        if (dc_ == nullptr || dc != dc_) return DDERR_NODC;
        if (primary_) {
            plat::ReleaseDC(nullptr, dc_);
        } else {
            SelectObject(dc_, old_);
            DeleteDC(dc_);
        }
        dc_ = nullptr;
        old_ = nullptr;
        return DD_OK;
    }

    HRESULT PLAT_STDMETHOD Restore() override {
        GdiLock lock(GdiMutex());
        generation_ = Screen().generation;
        return DD_OK;
    }

    HRESULT PLAT_STDMETHOD SetClipper(IDirectDrawClipper* clipper) override {
        GdiLock lock(GdiMutex());
        if (clipper != nullptr) clipper->AddRef();
        if (clipper_ != nullptr) clipper_->Release();
        clipper_ = static_cast<Clipper*>(clipper);
        return DD_OK;
    }

    HRESULT PLAT_STDMETHOD SetColorKey(DWORD, DDCOLORKEY*) override { return DDERR_UNSUPPORTED; }
    HRESULT PLAT_STDMETHOD SetOverlayPosition(LONG, LONG) override { return DDERR_UNSUPPORTED; }
    HRESULT PLAT_STDMETHOD SetPalette(IDirectDrawPalette*) override { return DDERR_UNSUPPORTED; }

    // Unlocking the primary shows what was written into it.
    HRESULT PLAT_STDMETHOD Unlock(void*) override {
        {
            GdiLock lock(GdiMutex());
            if (!locked_) return DDERR_NOTLOCKED;
            locked_ = false;
            if (primary_) NoteWholeScreenDrawn();
        }
        if (primary_) PresentPoint();
        return DD_OK;
    }

    HRESULT PLAT_STDMETHOD UpdateOverlay(RECT*, IDirectDrawSurface*, RECT*, DWORD, DDOVERLAYFX*) override {
        return DDERR_UNSUPPORTED;
    }
    HRESULT PLAT_STDMETHOD UpdateOverlayDisplay(DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT PLAT_STDMETHOD UpdateOverlayZOrder(DWORD, IDirectDrawSurface*) override { return DDERR_UNSUPPORTED; }

private:
    friend Counted<SurfaceObject, IDirectDrawSurface>;  // deletes it at the last Release
    ~SurfaceObject() {
        GdiLock lock(GdiMutex());
        if (dc_ != nullptr) ReleaseDC(dc_);
        if (clipper_ != nullptr) clipper_->Release();
        if (section_ != nullptr) DeleteObject(section_);
    }

    bool Lost() const { return primary_ && generation_ != Screen().generation; }
    bool Busy() const { return locked_ || dc_ != nullptr; }
    DWORD Caps() const {
        return primary_ ? DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER | DDSCAPS_VIDEOMEMORY
                        : DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    }

    headless::detail::Surface View() const {
        if (primary_) return ScreenSurface();
        const BitmapObject* b = FindBitmap(section_);
        return b != nullptr ? b->View() : headless::detail::Surface{};
    }

    // The primary's blits reach no further than its clipper's window.
    RECT ClipArea(const headless::detail::Surface& view) const {
        const RECT all{0, 0, view.width, view.height};
        return clipper_ != nullptr && primary_ ? clipper_->ScreenClip(view.width, view.height) : all;
    }

    void Describe(DDSURFACEDESC& d, const headless::detail::Surface& view, bool withMemory) const {
        const DWORD size = d.dwSize;
        d = DDSURFACEDESC{};
        d.dwSize = size;
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | (withMemory ? DDSD_LPSURFACE : 0);
        d.dwWidth = static_cast<DWORD>(view.width);
        d.dwHeight = static_cast<DWORD>(view.height);
        d.lPitch = static_cast<LONG>(view.pitch);
        if (withMemory) d.lpSurface = view.row0;
        DescribeFormat(view.format, d.ddpfPixelFormat);
        d.ddsCaps.dwCaps = Caps();
    }

    const bool primary_;
    unsigned generation_ = 0;
    HBITMAP section_ = nullptr;
    HDC dc_ = nullptr;
    HGDIOBJ old_ = nullptr;
    bool locked_ = false;
    Clipper* clipper_ = nullptr;
};

// Both interfaces of the object: the shared methods once, SetDisplayMode in both forms.
template <class Interface>
class DirectDraw final : public Counted<DirectDraw<Interface>, Interface> {
public:
    explicit DirectDraw(std::shared_ptr<DriverState> state) : state_(std::move(state)) { ++state_->interfaceRefs; }
    DirectDraw(const DirectDraw&) = delete;
    DirectDraw& operator=(const DirectDraw&) = delete;

    HRESULT PLAT_STDMETHOD QueryInterface(const GUID& iid, void** out) override;

    HRESULT PLAT_STDMETHOD Compact() override { return DD_OK; }

    HRESULT PLAT_STDMETHOD CreateClipper(DWORD, IDirectDrawClipper** out, IUnknown* outer) override {
        if (out == nullptr) return DDERR_INVALIDPARAMS;
        *out = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        *out = new (std::nothrow) Clipper;
        return *out != nullptr ? DD_OK : DDERR_OUTOFMEMORY;
    }

    HRESULT PLAT_STDMETHOD CreatePalette(DWORD, PALETTEENTRY*, IDirectDrawPalette**, IUnknown*) override {
        return DDERR_UNSUPPORTED;
    }

    HRESULT PLAT_STDMETHOD CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** out, IUnknown* outer) override {
        if (out == nullptr) return DDERR_INVALIDPARAMS;
        *out = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        if (desc == nullptr || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
        GdiLock lock(GdiMutex());
        if (state_->cooperation == 0) return DDERR_NOCOOPERATIVELEVELSET;
        const DWORD caps = desc->dwFlags & DDSD_CAPS ? desc->ddsCaps.dwCaps : 0;
        if (caps & DDSCAPS_PRIMARYSURFACE) {
            if (desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT)) return DDERR_INVALIDPARAMS;
            auto* s = new (std::nothrow) SurfaceObject(true);
            if (s == nullptr) return DDERR_OUTOFMEMORY;
            *out = s;
            return DD_OK;
        }
        if ((desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
        if (desc->dwWidth == 0 || desc->dwHeight == 0 || desc->dwWidth > static_cast<DWORD>(kMaxSurfaceSide) ||
            desc->dwHeight > static_cast<DWORD>(kMaxSurfaceSide))
            return DDERR_INVALIDPARAMS;
        PixelFormat format = ScreenFormat();
        if (desc->dwFlags & DDSD_PIXELFORMAT) {
            const DDPIXELFORMAT& pf = desc->ddpfPixelFormat;
            if (!(pf.dwFlags & DDPF_RGB) || (pf.dwRGBBitCount != 8 && pf.dwRGBBitCount != 16 &&
                                            pf.dwRGBBitCount != 24 && pf.dwRGBBitCount != 32))
                return DDERR_INVALIDPARAMS;
            format.bits = static_cast<int>(pf.dwRGBBitCount);
            format.devicePalette = false;
            if (format.bits > 8) {
                const DWORD masks[3] = {pf.dwRBitMask, pf.dwGBitMask, pf.dwBBitMask};
                if (!ValidMasks(masks, format.bits)) return DDERR_INVALIDPARAMS;
                std::copy(masks, masks + 3, format.masks);
            }
        }
        auto* s = new (std::nothrow) SurfaceObject(false);
        if (s == nullptr) return DDERR_OUTOFMEMORY;
        if (!s->MakeMemory(static_cast<int>(desc->dwWidth), static_cast<int>(desc->dwHeight), format)) {
            s->Release();
            return DDERR_OUTOFMEMORY;
        }
        *out = s;
        return DD_OK;
    }

    HRESULT PLAT_STDMETHOD DuplicateSurface(IDirectDrawSurface*, IDirectDrawSurface**) override {
        return DDERR_UNSUPPORTED;
    }

    HRESULT PLAT_STDMETHOD EnumDisplayModes(DWORD flags, DDSURFACEDESC*, void* context,
                                            LPDDENUMMODESCALLBACK callback) override {
        if (callback == nullptr) return DDERR_INVALIDPARAMS;
        std::vector<DisplayMode> modes;
        {
            GdiLock lock(GdiMutex());
            modes = DisplayModes();
        }
        for (const DisplayMode& m : modes) {
            DDSURFACEDESC d{};
            d.dwSize = sizeof d;
            d.dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
            d.dwWidth = static_cast<DWORD>(m.width);
            d.dwHeight = static_cast<DWORD>(m.height);
            const int stored = m.bits == 15 ? 16 : m.bits;
            d.lPitch = static_cast<LONG>(DibRowBytes(m.width, stored));
            PixelFormat f;
            f.bits = stored;
            if (m.bits == 15) f.masks[0] = 0x7C00, f.masks[1] = 0x03E0, f.masks[2] = 0x001F;
            if (m.bits == 16) f.masks[0] = 0xF800, f.masks[1] = 0x07E0, f.masks[2] = 0x001F;
            DescribeFormat(f, d.ddpfPixelFormat);
            if (flags & DDEDM_REFRESHRATES) {
                d.dwFlags |= DDSD_REFRESHRATE;
                d.dwRefreshRate = 60;
            }
            if (callback(&d, context) == DDENUMRET_CANCEL) break;
        }
        return DD_OK;
    }

    HRESULT PLAT_STDMETHOD EnumSurfaces(DWORD, DDSURFACEDESC*, void*, LPDDENUMSURFACESCALLBACK) override {
        return DDERR_UNSUPPORTED;
    }
    HRESULT PLAT_STDMETHOD FlipToGDISurface() override { return DD_OK; }
    HRESULT PLAT_STDMETHOD GetCaps(DDCAPS*, DDCAPS*) override { return DDERR_UNSUPPORTED; }

    HRESULT PLAT_STDMETHOD GetDisplayMode(DDSURFACEDESC* desc) override {
        if (desc == nullptr || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
        GdiLock lock(GdiMutex());
        const auto screen = ScreenSurface();
        *desc = DDSURFACEDESC{};
        desc->dwSize = sizeof *desc;
        desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
        desc->dwWidth = static_cast<DWORD>(screen.width);
        desc->dwHeight = static_cast<DWORD>(screen.height);
        desc->lPitch = static_cast<LONG>(screen.pitch);
        desc->dwRefreshRate = 60;
        DescribeFormat(screen.format, desc->ddpfPixelFormat);
        return DD_OK;
    }

    HRESULT PLAT_STDMETHOD GetFourCCCodes(DWORD*, DWORD*) override { return DDERR_UNSUPPORTED; }
    HRESULT PLAT_STDMETHOD GetGDISurface(IDirectDrawSurface**) override { return DDERR_UNSUPPORTED; }
    HRESULT PLAT_STDMETHOD GetMonitorFrequency(DWORD* frequency) override {
        if (frequency == nullptr) return DDERR_INVALIDPARAMS;
        *frequency = 60;
        return DD_OK;
    }

    HRESULT PLAT_STDMETHOD GetScanLine(DWORD* line) override {
        if (line == nullptr) return DDERR_INVALIDPARAMS;
        GdiLock lock(GdiMutex());
        const int at = std::max(gScanLine.load(), 0);
        if (at >= Screen().config.height) return DDERR_VERTICALBLANKINPROGRESS;
        *line = static_cast<DWORD>(at);
        return DD_OK;
    }

    HRESULT PLAT_STDMETHOD GetVerticalBlankStatus(BOOL* inBlank) override {
        if (inBlank == nullptr) return DDERR_INVALIDPARAMS;
        GdiLock lock(GdiMutex());
        *inBlank = gScanLine.load() >= Screen().config.height ? TRUE : FALSE;
        return DD_OK;
    }

    HRESULT PLAT_STDMETHOD Initialize(GUID*) override { return DDERR_UNSUPPORTED; }

    HRESULT PLAT_STDMETHOD RestoreDisplayMode() override {
        GdiLock lock(GdiMutex());
        if (state_->savedMode) {
            SwitchDisplayMode(*state_->savedMode);
            state_->savedMode.reset();
        }
        return DD_OK;
    }

    HRESULT PLAT_STDMETHOD SetCooperativeLevel(HWND window, DWORD flags) override {
        GdiLock lock(GdiMutex());
        RECT area;
        if (window != nullptr && !WindowScreenArea(window, true, area)) return DDERR_INVALIDPARAMS;
        const bool exclusive = flags & DDSCL_EXCLUSIVE;
        if (exclusive != static_cast<bool>(flags & DDSCL_FULLSCREEN)) return DDERR_INVALIDPARAMS;
        if (exclusive && window == nullptr) return DDERR_INVALIDPARAMS;
        if (!exclusive && !(flags & DDSCL_NORMAL)) return DDERR_INVALIDPARAMS;
        state_->cooperation = flags;
        state_->window = window;
        return DD_OK;
    }

    // One of the two forms overrides, by the interface.
    HRESULT PLAT_STDMETHOD SetDisplayMode(DWORD width, DWORD height, DWORD bits) {
        return SetDisplayMode(width, height, bits, 0, 0);
    }

    HRESULT PLAT_STDMETHOD SetDisplayMode(DWORD width, DWORD height, DWORD bits, DWORD, DWORD) {
        GdiLock lock(GdiMutex());
        if (state_->cooperation == 0) return DDERR_NOCOOPERATIVELEVELSET;
        const DisplayMode wanted{static_cast<int>(width), static_cast<int>(height), static_cast<int>(bits)};
        if (width > static_cast<DWORD>(kMaxSurfaceSide) || height > static_cast<DWORD>(kMaxSurfaceSide) ||
            !IsDisplayMode(wanted))
            return DDERR_INVALIDMODE;
        const DisplayMode now = CurrentDisplayMode();
        if (now.width == wanted.width && now.height == wanted.height && now.bits == wanted.bits) return DD_OK;
        if (!state_->savedMode) state_->savedMode = now;
        SwitchDisplayMode(wanted);
        return DD_OK;
    }

    HRESULT PLAT_STDMETHOD WaitForVerticalBlank(DWORD, HANDLE) override { return DD_OK; }

    HRESULT PLAT_STDMETHOD GetAvailableVidMem(DDSCAPS*, DWORD* total, DWORD* free) {
        if (total != nullptr) *total = 0;
        if (free != nullptr) *free = 0;
        return DD_OK;
    }

private:
    friend Counted<DirectDraw<Interface>, Interface>;  // deletes it at the last Release
    ~DirectDraw() {
        // The last interface of the object gone: a mode it set is undone, as DirectDraw does for
        // an application that ends without restoring.
        if (--state_->interfaceRefs == 0) RestoreDisplayMode();
    }

    std::shared_ptr<DriverState> state_;
};

template <class Interface>
HRESULT PLAT_STDMETHOD DirectDraw<Interface>::QueryInterface(const GUID& iid, void** out) {
    if (out == nullptr) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    const bool wantOne = SameGuid(iid, IID_IDirectDraw), wantTwo = SameGuid(iid, IID_IDirectDraw2);
    const bool isTwo = std::is_same_v<Interface, IDirectDraw2>;
    if (SameGuid(iid, IID_IUnknown) || (wantOne && !isTwo) || (wantTwo && isTwo)) {
        this->AddRef();
        *out = this;
        return DD_OK;
    }
    if (!wantOne && !wantTwo) return E_NOINTERFACE;
    IUnknown* other = nullptr;
    if (wantTwo) other = new (std::nothrow) DirectDraw<IDirectDraw2>(state_);
    else other = new (std::nothrow) DirectDraw<IDirectDraw>(state_);
    if (other == nullptr) return DDERR_OUTOFMEMORY;
    *out = other;
    return DD_OK;
}

}  // namespace
}  // namespace detail

void SetScanLine(int line) { detail::gScanLine.store(line); }
void SetDirectDrawAvailable(bool available) { detail::gAvailable.store(available); }

}  // namespace headless

HRESULT DirectDrawCreate(GUID* guid, IDirectDraw** out, IUnknown* outer) {
    using namespace headless::detail;
    if (out == nullptr) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (guid != nullptr) return DDERR_INVALIDPARAMS;  // only the primary display's driver exists
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if (!gAvailable.load()) return DDERR_GENERIC;
    try {
        *out = new DirectDraw<IDirectDraw>(std::make_shared<DriverState>());
    } catch (const std::bad_alloc&) {
        return DDERR_OUTOFMEMORY;
    }
    return DD_OK;
}

}  // namespace plat
