// Icons and cursors of the headless platform: CreateIconIndirect, GetIconInfo, DestroyIcon,
// DestroyCursor. An icon keeps its own copies of the mask and the colour picture, so the caller's
// bitmaps can be deleted or drawn on afterwards, and GetIconInfo hands out further copies, as
// Windows does.
#include <algorithm>
#include <new>

#include "platform/headless/gdi_objects.h"
#include "platform/headless/screen.h"
#include "platform/plat.h"

namespace plat {
namespace headless::detail {
namespace {

// Colours into a device bitmap outside any DC: a palettised screen draws them with the colours of
// DEFAULT_PALETTE.
Quantiser DeviceQuantiser(const PixelFormat& format) {
    return format.devicePalette ? Quantiser(format, LogicalPaletteChoices(nullptr)) : Quantiser(format);
}

// Copies the top-left part of `from` that fits into `to`, as a BitBlt between two fresh memory
// DCs would (text black, background white): monochrome into colour takes black for 0 and white
// for 1, colour into monochrome gives 1 for white only.
void CopyInto(BitmapObject& to, const BitmapObject& from) {
    const int width = std::min(to.width, from.width);
    const int height = std::min(to.height, from.height);
    if (width <= 0 || height <= 0) return;
    Quantiser q = DeviceQuantiser(to.Format());
    Converter convert(from.Format(), q);
    BlitBlock(to.View(), 0, 0, width, height, from.View(), 0, 0, convert, RopIndex(SRCCOPY));
}

std::unique_ptr<BitmapObject> MonochromeCopy(const BitmapObject& from, int width, int height) {
    auto copy = NewMonochromeBitmap(width, height);
    if (copy) CopyInto(*copy, from);
    return copy;
}

std::unique_ptr<BitmapObject> ScreenCopy(const BitmapObject& from) {
    auto copy = NewScreenBitmap(from.width, from.height);
    if (copy) CopyInto(*copy, from);
    return copy;
}

HICON CreateIconLocked(const ICONINFO& info) {
    const BitmapObject* mask = FindBitmap(info.hbmMask);
    const BitmapObject* colour = info.hbmColor != nullptr ? FindBitmap(info.hbmColor) : nullptr;
    if (mask == nullptr || (info.hbmColor != nullptr && colour == nullptr)) return nullptr;

    auto icon = std::unique_ptr<IconObject>(new (std::nothrow) IconObject);
    if (!icon) return nullptr;
    int width = 0, height = 0;
    if (colour != nullptr) {
        // A colour icon has the size of its picture; even a monochrome picture is kept in the
        // screen's format. The mask is cut or padded to that size.
        width = colour->width;
        height = colour->height;
        icon->colour = ScreenCopy(*colour);
        icon->mask = MonochromeCopy(*mask, width, height);
        if (!icon->colour) return nullptr;
    } else {
        // A monochrome icon: the mask's upper half is the AND mask, the lower the XOR picture.
        width = mask->width;
        height = mask->height / 2;
        icon->mask = MonochromeCopy(*mask, mask->width, mask->height);
    }
    if (!icon->mask) return nullptr;
    icon->icon = info.fIcon != FALSE;
    // An icon's hot spot is its centre whatever the record says.
    icon->hotSpot = icon->icon ? POINT{width / 2, height / 2}
                               : POINT{static_cast<LONG>(info.xHotspot), static_cast<LONG>(info.yHotspot)};
    return static_cast<HICON>(AddObject(std::move(icon)));
}

BOOL DestroyIconLocked(HICON handle) {
    IconObject* icon = FindIcon(handle);
    if (icon == nullptr) return FALSE;
    DestroyObject(icon);
    return TRUE;
}

}  // namespace
}  // namespace headless::detail

using namespace headless::detail;

HICON CreateIconIndirect(const ICONINFO* info) {
    if (info == nullptr) return nullptr;
    GdiLock lock(GdiMutex());
    try {
        return CreateIconLocked(*info);
    } catch (const std::bad_alloc&) {  // the quantisers' tables
        return nullptr;
    }
}

BOOL GetIconInfo(HICON handle, ICONINFO* info) {
    if (info == nullptr) return FALSE;
    GdiLock lock(GdiMutex());
    const IconObject* icon = FindIcon(handle);
    if (icon == nullptr) return FALSE;
    try {
        auto mask = MonochromeCopy(*icon->mask, icon->mask->width, icon->mask->height);
        std::unique_ptr<BitmapObject> colour;
        if (icon->colour) {
            colour = ScreenCopy(*icon->colour);
            if (!colour) return FALSE;
        }
        if (!mask) return FALSE;
        void* maskHandle = AddObject(std::move(mask));
        if (maskHandle == nullptr) return FALSE;
        void* colourHandle = nullptr;
        if (colour) {
            colourHandle = AddObject(std::move(colour));
            if (colourHandle == nullptr) {
                DestroyObject(FindObject(maskHandle));
                return FALSE;
            }
        }
        info->fIcon = icon->icon ? TRUE : FALSE;
        info->xHotspot = static_cast<DWORD>(icon->hotSpot.x);
        info->yHotspot = static_cast<DWORD>(icon->hotSpot.y);
        info->hbmMask = static_cast<HBITMAP>(maskHandle);
        info->hbmColor = static_cast<HBITMAP>(colourHandle);
        return TRUE;
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

// The two are one operation, on icons and cursors alike.
BOOL DestroyIcon(HICON icon) {
    GdiLock lock(GdiMutex());
    return DestroyIconLocked(icon);
}

BOOL DestroyCursor(HCURSOR cursor) {
    GdiLock lock(GdiMutex());
    return DestroyIconLocked(cursor);
}

}  // namespace plat
