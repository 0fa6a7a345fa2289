// An icon or cursor from a surface: the surface is drawn onto a 24-bit picture filled with the key
// colour, the key pixels become the AND mask (and black in the picture, so that they leave the
// screen alone), and the system makes the icon from the mask and a screen copy of the picture.
#include "surface/surface_icon.h"

#include "korvel/memory.h"
#include "surface/surface_classes.h"

namespace korvel {
namespace {

constexpr u32 kHeaderBytes = sizeof(plat::BITMAPINFOHEADER);

// Where the source lands on the icon.
struct Placement {
    i32 x, y, width, height;
    bool stretched;
};

Placement PlaceSource(i64 sourceWidth, i64 sourceHeight, i64 width, i64 height) {
    if (sourceWidth <= width && sourceHeight <= height)
        return Placement{static_cast<i32>((width - sourceWidth) / 2), static_cast<i32>((height - sourceHeight) / 2),
                         static_cast<i32>(sourceWidth), static_cast<i32>(sourceHeight), false};
    // The side that overflows more (compared in 1/256 steps) fills the icon; the other follows
    // the source's proportions. The divisor is never 0: that side is the one that overflows.
    i64 drawnWidth, drawnHeight;
    if (sourceHeight * 256 / height < sourceWidth * 256 / width) {
        drawnWidth = width;
        drawnHeight = width * sourceHeight / sourceWidth;
    } else {
        drawnHeight = height;
        drawnWidth = sourceWidth * height / sourceHeight;
    }
    if (drawnWidth < 1) drawnWidth = 1;
    if (drawnHeight < 1) drawnHeight = 1;
    return Placement{static_cast<i32>((width - drawnWidth) / 2), static_cast<i32>((height - drawnHeight) / 2),
                     static_cast<i32>(drawnWidth), static_cast<i32>(drawnHeight), true};
}

// Everything an icon is built from, released whichever way the build ends.
struct IconParts {
    void* dib = nullptr;   // the packed 24-bit picture: header, then bottom-up rows
    void* mask = nullptr;  // 1-bit rows in 2-byte units, top row first
    plat::HDC screen = nullptr;
    plat::HBITMAP maskBitmap = nullptr;
    plat::HBITMAP colourBitmap = nullptr;

    IconParts() = default;
    IconParts(const IconParts&) = delete;
    IconParts& operator=(const IconParts&) = delete;
    ~IconParts() {
        if (maskBitmap != nullptr) plat::DeleteObject(maskBitmap);
        if (colourBitmap != nullptr) plat::DeleteObject(colourBitmap);
        if (screen != nullptr) plat::ReleaseDC(nullptr, screen);
        FreeAndClear(&dib);
        FreeAndClear(&mask);
    }
};

bool DrawSource(const cSurface& source, cSurface& work) {
    const Placement p = PlaceSource(source.GetWidth(), source.GetHeight(), work.GetWidth(), work.GetHeight());
    if (p.stretched) return source.Stretch(&work, p.x, p.y, p.width, p.height, 0, 0, 0, 3) != 0;
    return source.Blit(&work, p.x, p.y, 0, 0, 0, 0) != 0;
}

// Sets the mask bit of every pixel of the key colour and blackens the pixel.
void BuildMask(u8* pixels, u64 dibRow, u8* mask, u64 maskRow, i32 width, i32 height, u32 key) {
    const u8 red = static_cast<u8>(key), green = static_cast<u8>(key >> 8), blue = static_cast<u8>(key >> 16);
    for (i32 y = 0; y < height; ++y) {
        u8* p = pixels + static_cast<u64>(height - 1 - y) * dibRow;  // the rows are stored bottom-up
        u8* m = mask + static_cast<u64>(y) * maskRow;
        for (i32 x = 0; x < width; ++x, p += 3) {
            if (p[0] != blue || p[1] != green || p[2] != red) continue;
            m[x >> 3] = static_cast<u8>(m[x >> 3] | (0x80u >> (x & 7)));
            p[0] = p[1] = p[2] = 0;
        }
    }
}

}  // namespace

plat::HICON IconFromSurface(const cSurface& source, i32 width, i32 height, u32 keyColour, const plat::POINT* hotSpot) {
    if (!source.IsValid() || source.GetWidth() <= 0 || source.GetHeight() <= 0) return nullptr;
    if (width == 0) width = plat::GetSystemMetrics(plat::SM_CXICON);
    if (height == 0) height = plat::GetSystemMetrics(plat::SM_CYICON);
    if (width <= 0 || height <= 0) return nullptr;
    keyColour &= 0x00FFFFFF;

    cSurface* prototype = nullptr;
    GetSurfacePrototype(&prototype, 24, 0, 0);
    if (prototype == nullptr) return nullptr;
    cSurface work;
    work.Create(width, height, prototype);
    if (!work.IsValid() || work.GetDepth() != 24 || work.GetWidth() != width || work.GetHeight() != height)
        return nullptr;
    if (!work.Fill(keyColour) || !DrawSource(source, work)) return nullptr;

    // The block sizes in 64 bits: the work surface exists, but the mask and the picture are
    // allocated here and must not wrap.
    const u64 dibRow = (static_cast<u64>(width) * 24 + 31) / 32 * 4;
    const u64 dibBytes = kHeaderBytes + dibRow * static_cast<u64>(height);
    const u64 maskRow = (static_cast<u64>(width) + 15) / 16 * 2;
    const u64 maskBytes = maskRow * static_cast<u64>(height);
    if (dibBytes > kMaxBlockBytes || maskBytes > kMaxBlockBytes || work.GetDibSize() != dibBytes) return nullptr;

    IconParts parts;
    if (!AllocRetry(static_cast<size_t>(dibBytes), &parts.dib) ||
        !AllocZeroRetry(static_cast<size_t>(maskBytes), &parts.mask))
        return nullptr;
    u8* pixels = static_cast<u8*>(parts.dib) + kHeaderBytes;
    if (!work.ExportDib(parts.dib, pixels, 0)) return nullptr;
    work.Delete();  // no longer needed: free it before the system copies are made
    BuildMask(pixels, dibRow, static_cast<u8*>(parts.mask), maskRow, width, height, keyColour);

    parts.screen = plat::GetDC(nullptr);
    if (parts.screen == nullptr) return nullptr;
    parts.maskBitmap = plat::CreateBitmap(width, height, 1, 1, parts.mask);
    parts.colourBitmap = plat::CreateCompatibleBitmap(parts.screen, width, height);
    if (parts.maskBitmap == nullptr || parts.colourBitmap == nullptr) return nullptr;
    if (plat::SetDIBits(parts.screen, parts.colourBitmap, 0, static_cast<plat::UINT>(height), pixels,
                        static_cast<const plat::BITMAPINFO*>(parts.dib), plat::DIB_RGB_COLORS) != height)
        return nullptr;

    plat::ICONINFO info{};
    info.fIcon = hotSpot == nullptr ? plat::TRUE : plat::FALSE;
    if (hotSpot != nullptr) {
        info.xHotspot = static_cast<plat::DWORD>(hotSpot->x);
        info.yHotspot = static_cast<plat::DWORD>(hotSpot->y);
    }
    info.hbmMask = parts.maskBitmap;
    info.hbmColor = parts.colourBitmap;
    // The icon holds copies: the bitmaps go with the other parts.
    return plat::CreateIconIndirect(&info);
}

}  // namespace korvel
