// Device contexts of the headless GDI: display and memory DCs, object selection and deletion,
// device capabilities, window origin, stretch mode, DIB colour tables, the system palette.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <new>

#include "platform/headless/gdi_objects.h"
#include "platform/headless/live.h"
#include "platform/headless/gdi_text.h"
#include "platform/headless/screen.h"
#include "platform/headless/windows.h"
#include "platform/headless_control.h"
#include "platform/plat.h"

namespace plat {
namespace headless::detail {
namespace {

// Takes a bitmap out of the DC it was selected into; frees it if DeleteObject came meanwhile.
void Deselect(BitmapObject* bitmap) {
    if (bitmap == nullptr || bitmap->stock) return;
    bitmap->selectedInto = nullptr;
    if (bitmap->deletePending) DestroyObject(bitmap);
}

HDC NewDisplayDC(HWND window = nullptr, bool wholeWindow = false) {
    RECT area{};
    if (window == nullptr ? Screen().config.noScreenDC : !WindowScreenArea(window, wholeWindow, area)) return nullptr;
    auto dc = std::unique_ptr<DeviceContextObject>(new (std::nothrow) DeviceContextObject(DeviceContextObject::Type::Display));
    if (!dc) return nullptr;
    dc->window = window;
    dc->wholeWindow = wholeWindow;
    InitDrawState(*dc);
    return static_cast<HDC>(AddObject(std::move(dc)));
}

RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

// Frees a DC and lets go of what it held.
void DestroyDC(DeviceContextObject* dc) {
    BitmapObject* bitmap = dc->type == DeviceContextObject::Type::Memory ? dc->bitmap : nullptr;
    ReleaseDrawState(*dc);
    DestroyObject(dc);
    Deselect(bitmap);
}

BOOL DeleteDCLocked(DeviceContextObject* dc) {
    // A display DC is the system's: DeleteDC leaves it for ReleaseDC, as Windows does.
    if (dc->type == DeviceContextObject::Type::Display) return TRUE;
    DestroyDC(dc);
    return TRUE;
}

BitmapObject* SelectedDibSection(HDC handle) {
    DeviceContextObject* dc = FindDC(handle);
    if (dc == nullptr || dc->bitmap == nullptr) return nullptr;
    BitmapObject* b = dc->bitmap;
    return b->dibSection && b->bits <= 8 ? b : nullptr;
}

}  // namespace

bool ResolveTarget(const DeviceContextObject& dc, DrawTarget& target) {
    if (dc.type == DeviceContextObject::Type::Memory) {
        if (dc.bitmap == nullptr) return false;
        target.surface = dc.bitmap->View();
    } else {
        target.surface = ScreenSurface();
    }
    target.bounds = RECT{0, 0, target.surface.width, target.surface.height};
    target.clip = target.bounds;
    target.origin = dc.windowOrigin;
    // A window's DC: its device coordinates start at the window's corner on the screen.
    RECT area{0, 0, 0, 0};
    if (dc.window != nullptr) {
        if (!WindowScreenArea(dc.window, dc.wholeWindow, area)) return false;
        // Reading (GetPixel, a blit's source) stays inside the window too.
        target.bounds = Intersect(target.bounds, area);
        target.clip = Intersect(target.clip, area);
        target.origin.x -= area.left;
        target.origin.y -= area.top;
    }
    if (dc.clipped) {
        const RECT own{dc.clip.left + area.left, dc.clip.top + area.top, dc.clip.right + area.left,
                       dc.clip.bottom + area.top};
        target.clip = Intersect(target.clip, own);
    }
    // Whatever a display DC is resolved for may draw: the presenter shows that part again.
    if (dc.type != DeviceContextObject::Type::Memory) NoteScreenDrawn(target.clip);
    return true;
}

Quantiser QuantiserFor(const DeviceContextObject& dc, const PixelFormat& format) {
    if (format.devicePalette) return Quantiser(format, LogicalPaletteChoices(&dc));
    return Quantiser(format);
}

bool ResolveColourForm(const DeviceContextObject& dc, const PixelFormat& format, COLORREF& colour, DWORD& value) {
    if ((colour >> 16) == 0x10FF) {  // DIBINDEX(n): the pixel value itself on indexed DIBs
        if (format.Indexed() && !format.devicePalette) {
            value = colour & 0xFFFF & format.ValueMask();
            return true;
        }
        colour = 0;
        return false;
    }
    if ((colour >> 24) == 0x01) {  // PALETTEINDEX(n): an entry of the DC's logical palette
        unsigned index = colour & 0xFFFF;
        if (index >= LogicalPaletteSize(&dc)) index = 0;
        if (format.devicePalette) {
            value = LogicalPaletteSystemIndex(&dc, index);
            return true;
        }
        colour = LogicalPaletteColour(&dc, index);
        return false;
    }
    const bool paletteRelative = (colour >> 24) == 0x02;  // PALETTERGB
    colour &= 0x00FFFFFF;
    if (format.devicePalette) {
        // A palette device draws plain colours with the static ones; only PALETTERGB looks for the
        // nearest entry of the DC's logical palette.
        Quantiser to(format, paletteRelative ? LogicalPaletteChoices(&dc) : StaticPaletteChoices());
        value = to.ValueOf(colour);
        return true;
    }
    return false;
}

}  // namespace headless::detail

using namespace headless::detail;

HDC GetDC(HWND window) {
    GdiLock lock(GdiMutex());
    return NewDisplayDC(window, false);
}

HDC GetWindowDC(HWND window) {
    GdiLock lock(GdiMutex());
    return NewDisplayDC(window, true);
}

// Releasing a display DC is a point where what it drew is shown.
int ReleaseDC(HWND, HDC dc) {
    {
        GdiLock lock(GdiMutex());
        DeviceContextObject* d = FindDC(dc);
        if (d == nullptr || d->type != DeviceContextObject::Type::Display) return 0;
        DestroyDC(d);
    }
    PresentPoint();
    return 1;
}

HDC CreateCompatibleDC(HDC dc) {
    GdiLock lock(GdiMutex());
    if (dc != nullptr && FindDC(dc) == nullptr) return nullptr;
    BitmapObject* stock = StockBitmap();
    if (stock == nullptr) return nullptr;
    auto memory = std::unique_ptr<DeviceContextObject>(new (std::nothrow) DeviceContextObject(DeviceContextObject::Type::Memory));
    if (!memory) return nullptr;
    memory->bitmap = stock;
    InitDrawState(*memory);
    return static_cast<HDC>(AddObject(std::move(memory)));
}

BOOL DeleteDC(HDC dc) {
    GdiLock lock(GdiMutex());
    DeviceContextObject* d = FindDC(dc);
    return d == nullptr ? FALSE : DeleteDCLocked(d);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    GdiLock lock(GdiMutex());
    DeviceContextObject* d = FindDC(dc);
    GdiObject* o = FindObject(object);
    if (d == nullptr || o == nullptr) return nullptr;
    switch (o->kind) {
    case ObjectKind::Bitmap: {
        // Bitmaps go into memory DCs only, and into one DC at a time (the stock one excepted).
        if (d->type != DeviceContextObject::Type::Memory) return nullptr;
        auto* bitmap = static_cast<BitmapObject*>(o);
        if (bitmap == d->bitmap) return object;
        if (!bitmap->stock && bitmap->selectedInto != nullptr) return nullptr;
        BitmapObject* previous = d->bitmap;
        HGDIOBJ previousHandle = static_cast<HGDIOBJ>(previous->handle);
        d->bitmap = bitmap;
        if (!bitmap->stock) bitmap->selectedInto = d;
        Deselect(previous);
        return previousHandle;
    }
    case ObjectKind::Font: return SelectFont(*d, *static_cast<FontObject*>(o));
    case ObjectKind::Pen:
    case ObjectKind::Brush:
    case ObjectKind::Region: return SelectDrawObject(*d, *o);
    case ObjectKind::DeviceContext:
    case ObjectKind::Palette:  // palettes go in with SelectPalette only
    case ObjectKind::Icon: return nullptr;
    }
    return nullptr;
}

BOOL DeleteObject(HGDIOBJ object) {
    GdiLock lock(GdiMutex());
    GdiObject* o = FindObject(object);
    if (o == nullptr) return FALSE;
    if (o->stock) return TRUE;
    switch (o->kind) {
    case ObjectKind::Bitmap: {
        // A selected bitmap stays usable until its DC lets it go (as Windows and Wine do).
        auto* bitmap = static_cast<BitmapObject*>(o);
        if (bitmap->selectedInto != nullptr) bitmap->deletePending = true;
        else DestroyObject(bitmap);
        return TRUE;
    }
    case ObjectKind::DeviceContext: return DeleteDCLocked(static_cast<DeviceContextObject*>(o));
    case ObjectKind::Palette:
        // Even a selected palette goes at once: the DCs holding its handle fall back to
        // DEFAULT_PALETTE (Wine frees it too, and its DCs then read freed entries).
        DestroyObject(o);
        return TRUE;
    case ObjectKind::Font: return DeleteFont(*static_cast<FontObject*>(o));
    case ObjectKind::Pen:
    case ObjectKind::Brush:
    case ObjectKind::Region: return DeleteDrawObject(*o);
    case ObjectKind::Icon: return FALSE;  // DestroyIcon's, not GDI's
    }
    return FALSE;
}

int GetDeviceCaps(HDC dc, int index) {
    GdiLock lock(GdiMutex());
    if (FindDC(dc) == nullptr) return 0;
    // Memory DCs answer for the display they are compatible with, whatever bitmap they hold.
    const ScreenState& s = Screen();
    const bool palettised = ScreenPalettised();
    switch (index) {
    case TECHNOLOGY: return DT_RASDISPLAY;
    case HORZSIZE: return s.config.width * 254 / 960;  // millimetres at 96 dots per inch
    case VERTSIZE: return s.config.height * 254 / 960;
    case HORZRES:
    case DESKTOPHORZRES: return s.config.width;
    case VERTRES:
    case DESKTOPVERTRES: return s.config.height;
    case BITSPIXEL: return ScreenBitsPixel();
    case PLANES: return 1;
    case NUMCOLORS: return palettised ? 20 : -1;
    case RASTERCAPS:
        return RC_BITBLT | RC_BITMAP64 | RC_GDI20_OUTPUT | RC_DI_BITMAP | RC_DIBTODEV | RC_BIGFONT | RC_STRETCHBLT |
               RC_FLOODFILL | RC_STRETCHDIB | RC_DEVBITS | (palettised ? RC_PALETTE : 0);
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case SIZEPALETTE: return palettised ? 256 : 0;
    case NUMRESERVED: return 20;
    case COLORRES: return palettised ? 18 : 24;
    case VREFRESH: return 60;
    default: return 0;
    }
}

BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* old) {
    GdiLock lock(GdiMutex());
    DeviceContextObject* d = FindDC(dc);
    if (d == nullptr) return FALSE;
    if (old != nullptr) *old = d->windowOrigin;
    d->windowOrigin = POINT{x, y};
    return TRUE;
}

// Headless GDI draws at once: there is no batch to finish, but the end of a refresh is a present
// point of the live windows. The calls are counted for tests.
namespace {
std::atomic<std::size_t> gGdiFlushes{0};
}  // namespace

BOOL GdiFlush() {
    gGdiFlushes.fetch_add(1, std::memory_order_relaxed);
    PresentPoint();
    return TRUE;
}

std::size_t headless::GdiFlushCalls() { return gGdiFlushes.load(std::memory_order_relaxed); }

int SetStretchBltMode(HDC dc, int mode) {
    GdiLock lock(GdiMutex());
    DeviceContextObject* d = FindDC(dc);
    if (d == nullptr || mode < BLACKONWHITE || mode > HALFTONE) return 0;
    const int previous = d->stretchMode;
    d->stretchMode = mode;
    return previous;
}

UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colours) {
    GdiLock lock(GdiMutex());
    BitmapObject* b = SelectedDibSection(dc);
    const UINT size = b != nullptr ? 1u << b->bits : 0;
    if (b == nullptr || colours == nullptr || start >= size) return 0;
    const UINT n = std::min(count, size - start);
    std::copy(colours, colours + n, b->colours.begin() + start);
    return n;
}

UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colours) {
    GdiLock lock(GdiMutex());
    BitmapObject* b = SelectedDibSection(dc);
    const UINT size = b != nullptr ? 1u << b->bits : 0;
    if (b == nullptr || colours == nullptr || start >= size) return 0;
    const UINT n = std::min(count, size - start);
    std::copy(b->colours.begin() + start, b->colours.begin() + start + n, colours);
    return n;
}

UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, PALETTEENTRY* entries) {
    GdiLock lock(GdiMutex());
    if (FindDC(dc) == nullptr || !ScreenPalettised()) return 0;
    if (entries == nullptr) return 256;
    if (start >= 256) return 0;
    const UINT n = std::min(count, 256 - start);
    const ScreenState& s = Screen();
    std::copy(s.systemPalette.begin() + start, s.systemPalette.begin() + start + n, entries);
    return n;
}

}  // namespace plat
