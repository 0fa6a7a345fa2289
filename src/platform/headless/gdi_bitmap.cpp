// Bitmaps of the headless GDI: compatible and monochrome device bitmaps, DIB sections, GetDIBits,
// SetDIBits, and GetObjectA's description of a bitmap.
#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <new>

#include "platform/headless/gdi_objects.h"
#include "platform/headless/screen.h"
#include "platform/plat.h"
#include "platform/plat_display.h"

namespace plat {
namespace headless::detail {
namespace {

// Rows of device bitmaps as GDI hands them over (CreateBitmap, BITMAP::bmWidthBytes): 2-byte units.
std::size_t DdbRowBytes(long long width, int bits) { return static_cast<std::size_t>((width * bits + 15) / 16 * 2); }

bool DibBitCount(int bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32; }

// Bytes after the fixed header fields: masks (BI_BITFIELDS with a 40-byte header) and colour
// tables start at the end of the header the caller declared; a V4/V5 header holds its masks at
// the same offset, 40.
const BYTE* AfterHeader(const BITMAPINFO* info) { return reinterpret_cast<const BYTE*>(info) + info->bmiHeader.biSize; }
const BYTE* MasksOf(const BITMAPINFO* info) { return reinterpret_cast<const BYTE*>(info) + 40; }

// The masks of a 16- or 32-bit format: given by BI_BITFIELDS, else the defaults (5-5-5, 8-8-8).
bool ReadMasks(const BITMAPINFO* info, int bits, DWORD compression, DWORD masks[3]) {
    if (compression == BI_BITFIELDS) {
        std::memcpy(masks, MasksOf(info), 3 * sizeof(DWORD));
        return ValidMasks(masks, bits);
    }
    if (bits == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    else masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;
    return true;
}

// The colour table of a DIB of 8 bits or less: 2^bits entries, those the header does not give
// black. DIB_PAL_COLORS tables index the DC's logical palette (DEFAULT_PALETTE without a DC).
void ReadColourTable(const BITMAPINFO* info, UINT usage, const DeviceContextObject* dc, ColourTable& colours) {
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const DWORD size = 1u << h.biBitCount;
    const DWORD given = h.biClrUsed == 0 ? size : std::min<DWORD>(h.biClrUsed, size);
    const BYTE* table = AfterHeader(info);
    for (DWORD i = 0; i < given; ++i) {
        if (usage == DIB_RGB_COLORS) {
            std::memcpy(&colours[i], table + 4 * i, sizeof(RGBQUAD));
        } else {
            WORD index;
            std::memcpy(&index, table + 2 * i, sizeof index);
            colours[i] = QuadOf(LogicalPaletteColour(dc, index % LogicalPaletteSize(dc)));
        }
    }
}

// Whether a header describes uncompressed DIB rows this GDI reads (RLE is not supported).
bool PlainDibHeader(const BITMAPINFOHEADER& h) {
    if (h.biSize < sizeof(BITMAPINFOHEADER)) return false;
    if (!DibBitCount(h.biBitCount) || h.biWidth <= 0 || h.biHeight == 0 ||
        h.biHeight == std::numeric_limits<LONG>::min())
        return false;
    return h.biCompression == BI_RGB || (h.biCompression == BI_BITFIELDS && (h.biBitCount == 16 || h.biBitCount == 32));
}

std::unique_ptr<BitmapObject> CopyFormatDibSection(const BitmapObject& model, int width, int height) {
    auto b = std::unique_ptr<BitmapObject>(new (std::nothrow) BitmapObject);
    if (!b || !AllocatePixels(*b, width, height, model.bits)) return nullptr;
    b->dibSection = true;
    b->topDown = false;
    std::copy(model.masks, model.masks + 3, b->masks);
    b->compression = model.compression;
    b->colours = model.colours;
    return b;
}

}  // namespace
}  // namespace headless::detail

using namespace headless::detail;

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    GdiLock lock(GdiMutex());
    DeviceContextObject* d = FindDC(dc);
    if (d == nullptr || width < 0 || height < 0) return nullptr;
    // An empty size gives the stock 1x1 monochrome bitmap, as on Windows.
    if (width == 0 || height == 0) {
        BitmapObject* stock = StockBitmap();
        return stock != nullptr ? static_cast<HBITMAP>(stock->handle) : nullptr;
    }
    std::unique_ptr<BitmapObject> bitmap;
    if (d->type == DeviceContextObject::Type::Memory && d->bitmap != nullptr && d->bitmap->dibSection)
        bitmap = CopyFormatDibSection(*d->bitmap, width, height);  // a DIB section selected: a DIB section
    else if (d->type == DeviceContextObject::Type::Memory && d->bitmap != nullptr && d->bitmap->monochrome)
        bitmap = NewMonochromeBitmap(width, height);  // a fresh memory DC holds the monochrome stock bitmap
    else
        bitmap = NewScreenBitmap(width, height);
    return static_cast<HBITMAP>(AddObject(std::move(bitmap)));
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset) {
    if (bits != nullptr) *bits = nullptr;
    GdiLock lock(GdiMutex());
    // No file mappings exist in the headless platform: every section lives in its own memory.
    if (info == nullptr || section != nullptr || usage > DIB_PAL_COLORS) return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER)) return nullptr;
    const int bitCount = h.biBitCount;
    if (!DibBitCount(bitCount) || h.biWidth <= 0 || h.biHeight == 0 ||
        h.biHeight == std::numeric_limits<LONG>::min())
        return nullptr;
    if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && (bitCount == 16 || bitCount == 32)))
        return nullptr;
    DeviceContextObject* d = nullptr;
    if (usage == DIB_PAL_COLORS && dc != nullptr && (d = FindDC(dc)) == nullptr) return nullptr;

    auto b = std::unique_ptr<BitmapObject>(new (std::nothrow) BitmapObject);
    if (!b) return nullptr;
    b->dibSection = true;
    b->compression = h.biCompression;
    if ((bitCount == 16 || bitCount == 32) && !ReadMasks(info, bitCount, h.biCompression, b->masks)) return nullptr;
    if (bitCount <= 8) ReadColourTable(info, usage, d, b->colours);
    const int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    if (!AllocatePixels(*b, h.biWidth, height, bitCount)) return nullptr;
    b->topDown = h.biHeight < 0;
    void* memory = b->memory.get();
    HBITMAP handle = static_cast<HBITMAP>(AddObject(std::move(b)));
    if (handle != nullptr && bits != nullptr) *bits = memory;
    return handle;
}

int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage) {
    GdiLock lock(GdiMutex());
    DeviceContextObject* d = FindDC(dc);
    BitmapObject* b = FindBitmap(bitmap);
    if (d == nullptr || b == nullptr || info == nullptr || usage > DIB_PAL_COLORS) return 0;
    BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER)) return 0;

    if (bits == nullptr && h.biBitCount == 0) {
        // Describe the bitmap itself.
        h.biWidth = b->width;
        h.biHeight = b->height;
        h.biPlanes = 1;
        h.biBitCount = static_cast<WORD>(b->bits);
        h.biCompression = b->compression;
        h.biSizeImage = static_cast<DWORD>(b->stride * static_cast<std::size_t>(b->height));
        h.biXPelsPerMeter = h.biYPelsPerMeter = 0;
        h.biClrUsed = h.biClrImportant = 0;
        return b->height;
    }

    const int outBits = h.biBitCount;
    if (!DibBitCount(outBits) || h.biWidth <= 0 || h.biHeight == 0 ||
        h.biHeight == std::numeric_limits<LONG>::min())
        return 0;
    if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && (outBits == 16 || outBits == 32)))
        return 0;
    PixelFormat out;
    out.bits = outBits;
    if ((outBits == 16 || outBits == 32) && !ReadMasks(info, outBits, h.biCompression, out.masks)) return 0;
    const std::size_t stride = DibRowBytes(h.biWidth, outBits);
    const long long outHeight = h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight;
    if (stride * static_cast<unsigned long long>(outHeight) > std::numeric_limits<DWORD>::max()) return 0;

    // The colour table of indexed output: the bitmap's own when it has one of that size.
    ColourTable table{};
    if (outBits <= 8) {
        const PixelFormat source = b->Format();
        if (source.bits == outBits && source.colours != nullptr)
            std::copy(source.colours, source.colours + (1 << outBits), table.begin());
        else
            DefaultColourTable(outBits, table.data());
        BYTE* area = reinterpret_cast<BYTE*>(info) + h.biSize;
        for (int i = 0; i < (1 << outBits); ++i) {
            if (usage == DIB_RGB_COLORS) {
                std::memcpy(area + 4 * i, &table[static_cast<std::size_t>(i)], sizeof(RGBQUAD));
            } else {
                const WORD index = static_cast<WORD>(i);
                std::memcpy(area + 2 * i, &index, sizeof index);
            }
        }
        out.colours = table.data();
        h.biClrUsed = 0;
    }
    h.biSizeImage = static_cast<DWORD>(stride * static_cast<std::size_t>(outHeight));
    if (bits == nullptr) return 1;

    // Scan lines count from the bottom of the bitmap whatever the orientations: the block of
    // scans [start, start + n) is image rows [H - start - n, H - start).
    const UINT height = static_cast<UINT>(b->height);
    if (start >= height) return 0;
    const int n = static_cast<int>(std::min<long long>({static_cast<long long>(lines), height - start, outHeight}));
    if (n <= 0) return 0;
    Surface target;
    target.width = h.biWidth;
    target.height = n;
    target.format = out;
    target.storage = bits;
    auto* base = static_cast<std::uint8_t*>(bits);
    if (h.biHeight > 0) {
        target.row0 = base + stride * static_cast<std::size_t>(n - 1);
        target.pitch = -static_cast<std::ptrdiff_t>(stride);
    } else {
        target.row0 = base;
        target.pitch = static_cast<std::ptrdiff_t>(stride);
    }
    Quantiser to(out);
    Converter convert(b->Format(), to);
    BlitBlock(target, 0, 0, std::min(h.biWidth, b->width), n, b->View(), 0, static_cast<int>(height - start) - n, convert,
              RopIndex(SRCCOPY));
    return n;
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    GdiLock lock(GdiMutex());
    // Only monochrome device bitmaps are made here: the library asks for no other kind.
    if (planes != 1 || bitsPerPixel != 1) return nullptr;
    // GDI takes the size of negative extents; an empty one gives the stock 1x1 bitmap.
    const long long w = width < 0 ? -static_cast<long long>(width) : width;
    const long long h = height < 0 ? -static_cast<long long>(height) : height;
    if (w == 0 || h == 0) {
        BitmapObject* stock = StockBitmap();
        return stock != nullptr ? static_cast<HBITMAP>(stock->handle) : nullptr;
    }
    if (w > std::numeric_limits<int>::max() || h > std::numeric_limits<int>::max()) return nullptr;
    auto bitmap = NewMonochromeBitmap(static_cast<int>(w), static_cast<int>(h));
    if (!bitmap) return nullptr;
    if (bits != nullptr) {
        // The caller's rows are padded to 2 bytes, ours to 4.
        const std::size_t from = DdbRowBytes(bitmap->width, 1);
        const auto* in = static_cast<const std::uint8_t*>(bits);
        for (int y = 0; y < bitmap->height; ++y)
            std::memcpy(bitmap->memory.get() + bitmap->stride * static_cast<std::size_t>(y),
                        in + from * static_cast<std::size_t>(y), from);
    }
    return static_cast<HBITMAP>(AddObject(std::move(bitmap)));
}

int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
    GdiLock lock(GdiMutex());
    BitmapObject* b = FindBitmap(bitmap);
    DeviceContextObject* d = dc != nullptr ? FindDC(dc) : nullptr;
    if (b == nullptr || b->stock || bits == nullptr || info == nullptr || usage > DIB_PAL_COLORS) return 0;
    if (dc != nullptr && d == nullptr) return 0;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (!PlainDibHeader(h) || lines == 0) return 0;
    const int bitCount = h.biBitCount;
    PixelFormat from;
    from.bits = bitCount;
    if ((bitCount == 16 || bitCount == 32) && !ReadMasks(info, bitCount, h.biCompression, from.masks)) return 0;
    ColourTable table{};
    if (bitCount <= 8) {
        ReadColourTable(info, usage, d, table);
        from.colours = table.data();
    }

    // Scan lines count from the bottom of the DIB whichever way its rows run. A bottom-up DIB
    // holds scans [start, start + n), the lowest first; a top-down one holds `lines` rows whose
    // last is scan `start`, and GDI reports them all even where they fall outside the picture.
    const long long height = h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight;
    if (start >= height) return h.biHeight < 0 ? static_cast<int>(std::min<UINT>(lines, INT_MAX)) : 0;
    const bool topDown = h.biHeight < 0;
    const long long n = topDown ? lines : std::min<long long>(lines, height - start);
    const long long firstRow = height - start - n;  // picture row of the block's top, may be < 0
    const std::size_t stride = DibRowBytes(h.biWidth, bitCount);
    if (static_cast<unsigned long long>(n) > std::numeric_limits<DWORD>::max() / stride) return 0;

    // Only the block's rows that land inside both the picture and the bitmap are read.
    const long long top = std::max<long long>(firstRow, 0);
    const long long bottom = std::min<long long>({firstRow + n, height, static_cast<long long>(b->height)});
    const int width = std::min(h.biWidth, b->width);
    if (top < bottom) {
        Surface source;
        source.width = h.biWidth;
        source.height = static_cast<int>(bottom - top);
        source.format = from;
        source.storage = bits;
        auto* base = static_cast<std::uint8_t*>(const_cast<void*>(bits));
        const long long first = top - firstRow;  // block row of the picture row `top`
        if (topDown) {
            source.row0 = base + stride * static_cast<std::size_t>(first);
            source.pitch = static_cast<std::ptrdiff_t>(stride);
        } else {
            source.row0 = base + stride * static_cast<std::size_t>(n - 1 - first);
            source.pitch = -static_cast<std::ptrdiff_t>(stride);
        }
        Surface target = b->View();
        // Colours go to the nearer of black and white, as GetDIBits reads them back: the
        // background-colour rule of blits into monochrome bitmaps does not apply here.
        target.format.monochrome = false;
        try {  // the quantiser's tables
            Quantiser to =
                b->devicePalette ? Quantiser(target.format, LogicalPaletteChoices(d)) : Quantiser(target.format);
            Converter convert(from, to);
            BlitBlock(target, 0, static_cast<int>(top), width, static_cast<int>(bottom - top), source, 0, 0, convert,
                      RopIndex(SRCCOPY));
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }
    return static_cast<int>(n);
}

int GetObjectA(HGDIOBJ object, int size, void* buffer) {
    GdiLock lock(GdiMutex());
    const BitmapObject* b = FindBitmap(object);
    // Only bitmaps are described (a DIB section as its BITMAP part, never as a DIBSECTION).
    if (b == nullptr) return 0;
    constexpr int kSize = static_cast<int>(sizeof(BITMAP));
    if (buffer == nullptr) return kSize;
    if (size < kSize) return 0;
    BITMAP out{};
    out.bmType = 0;
    out.bmWidth = b->width;
    out.bmHeight = b->height;
    out.bmWidthBytes = static_cast<LONG>(b->dibSection ? b->stride : DdbRowBytes(b->width, b->bits));
    out.bmPlanes = 1;
    out.bmBitsPixel = static_cast<WORD>(b->bits);
    out.bmBits = b->dibSection ? b->memory.get() : nullptr;
    std::memcpy(buffer, &out, sizeof out);
    return kSize;
}

}  // namespace plat

namespace plat {

int StretchDIBits(HDC dc, int x, int y, int width, int height, int srcX, int srcY, int srcWidth, int srcHeight,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
    GdiLock lock(GdiMutex());
    DeviceContextObject* d = FindDC(dc);
    DrawTarget dt;
    if (d == nullptr || bits == nullptr || info == nullptr || usage > DIB_PAL_COLORS || RopUsesPattern(rop)) return 0;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (!PlainDibHeader(h) || !ResolveTarget(*d, dt)) return 0;
    PixelFormat from;
    from.bits = h.biBitCount;
    if ((from.bits == 16 || from.bits == 32) && !ReadMasks(info, from.bits, h.biCompression, from.masks)) return 0;
    ColourTable table{};
    if (from.bits <= 8) {
        ReadColourTable(info, usage, d, table);
        from.colours = table.data();
    }
    const long long rows = h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight;
    const std::size_t stride = DibRowBytes(h.biWidth, from.bits);
    if (rows > INT_MAX || stride * static_cast<unsigned long long>(rows) > std::numeric_limits<DWORD>::max()) return 0;
    Surface source;
    source.width = h.biWidth;
    source.height = static_cast<int>(rows);
    source.format = from;
    source.storage = bits;
    auto* base = static_cast<std::uint8_t*>(const_cast<void*>(bits));
    const bool topDown = h.biHeight < 0;
    source.row0 = topDown ? base : base + stride * static_cast<std::size_t>(rows - 1);
    source.pitch = topDown ? static_cast<std::ptrdiff_t>(stride) : -static_cast<std::ptrdiff_t>(stride);
    if (width == 0 || height == 0 || srcWidth == 0 || srcHeight == 0) return 0;
    // A bottom-up DIB's srcY counts from its bottom row: the rectangle's top row, counted from
    // the top, is rows - srcY - srcHeight (and the run goes the other way for a negative height).
    long long top = srcY;
    if (!topDown) top = srcHeight > 0 ? rows - srcY - srcHeight : rows - 1 - srcY;
    const auto axis = [](long long start, long long extent) {
        const long long clamped = std::clamp<long long>(start, INT_MIN / 2, INT_MAX / 2);
        return StretchAxis{static_cast<int>(clamped), extent < 0 ? -1 : 1,
                           static_cast<int>(std::min<long long>(extent < 0 ? -extent : extent, INT_MAX / 2))};
    };
    try {
        Quantiser to = QuantiserFor(*d, dt.surface.format);
        Converter convert(from, to);
        StretchBlock(dt.surface, dt.clip, axis(static_cast<long long>(x) - dt.origin.x, width),
                     axis(static_cast<long long>(y) - dt.origin.y, height), source, axis(srcX, srcWidth),
                     axis(top, srcHeight), d->stretchMode, convert,
                     RopIndex(rop));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return static_cast<int>(srcHeight < 0 ? -static_cast<long long>(srcHeight) : srcHeight);
}

}  // namespace plat
