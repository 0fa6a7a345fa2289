// Exported display functions: the table of supported pixel formats, copying a DC's picture onto
// another DC scaled, and the rectangle of the virtual screen.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "korvel/memory.h"
#include "platform/plat_display.h"
#include "surface/surface_classes.h"

using namespace korvel;

namespace {

// Bits per pixel in memory, colour bits, depth code (0x20: the palettised-display variant), then
// five zeros.
struct PixelFormatRecord {
    u32 values[8];
};
static_assert(sizeof(PixelFormatRecord) == 32);

constexpr PixelFormatRecord kPixelFormats[] = {
    {{8, 8, 3}}, {{16, 15, 6}}, {{24, 24, 4}}, {{8, 8, 3}}, {{0}},
};
constexpr PixelFormatRecord kPalettisedDisplayFormat = {{8, 8, 3 | 0x20}};

struct DibInfo256 {
    plat::BITMAPINFOHEADER header;
    plat::RGBQUAD colours[256];
};

struct LogPalette256Gdi {
    plat::WORD version;
    plat::WORD count;
    plat::PALETTEENTRY entries[256];
};

// Reads the bitmap (not selected into any DC) as a DIB of the header's format into a new block.
void* ReadDibBits(plat::HDC dc, plat::HBITMAP bitmap, DibInfo256& info) {
    const plat::UINT lines = static_cast<plat::UINT>(info.header.biHeight);
    auto* asInfo = reinterpret_cast<plat::BITMAPINFO*>(&info);
    if (plat::GetDIBits(dc, bitmap, 0, lines, nullptr, asInfo, plat::DIB_RGB_COLORS) == 0) return nullptr;
    u64 size = info.header.biSizeImage;
    const u64 computed = Dib::RowSize(info.header.biWidth, info.header.biBitCount) * lines;
    if (size < computed) size = computed;  // a driver may leave the size of uncompressed bits 0
    if (size == 0 || size > kMaxBlockBytes) return nullptr;
    void* bits = nullptr;
    if (!AllocRetry(static_cast<size_t>(size), &bits)) return nullptr;
    if (plat::GetDIBits(dc, bitmap, 0, lines, bits, asInfo, plat::DIB_RGB_COLORS) == 0) {
        std::free(bits);
        return nullptr;
    }
    return bits;
}

}  // namespace

extern "C" {

int kv_GetPixelFormatTable(void* dest, i32 count, u32 flags) {
    if (dest == nullptr || count <= 0) return 0;
    auto* out = static_cast<PixelFormatRecord*>(dest);
    i32 copied = 0;
    // The all-zero record ends the table and is not copied.
    for (const PixelFormatRecord* r = kPixelFormats; r->values[0] != 0; ++r) {
        if (copied >= count) break;
        if ((r->values[2] & 0x20) == (flags & 0x20)) out[copied++] = *r;
    }
    if ((flags & 0x20) && copied < count) {
        plat::HDC screen = plat::GetDC(nullptr);
        if (screen != nullptr) {
            const int bits = plat::GetDeviceCaps(screen, plat::BITSPIXEL) * plat::GetDeviceCaps(screen, plat::PLANES);
            plat::ReleaseDC(nullptr, screen);
            if (bits == 8) out[copied++] = kPalettisedDisplayFormat;
        }
    }
    return copied;
}

int kv_CopyDCScaled(void* source, void* destination, i32 srcX, i32 srcY, i32 destX, i32 destY, i32 srcWidth,
                    i32 srcHeight, i32 destWidth, i32 destHeight, int pumpMessages, int keepAspect) {
    auto* from = static_cast<plat::HDC>(source);
    auto* to = static_cast<plat::HDC>(destination);
    if (pumpMessages) {
        plat::MSG msg{};
        while (plat::PeekMessageA(&msg, nullptr, 0, 0, plat::PM_REMOVE)) {
            plat::TranslateMessage(&msg);
            plat::DispatchMessageA(&msg);
        }
    }
    // Nothing to copy from an empty area; the aspect factor would divide by zero.
    if (from == nullptr || to == nullptr || srcWidth <= 0 || srcHeight <= 0) return 0;
    if (keepAspect) {
        const double fx = static_cast<double>(destWidth) / srcWidth, fy = static_cast<double>(destHeight) / srcHeight;
        const double factor = fx < fy ? fx : fy;
        destHeight = static_cast<i32>(std::trunc(factor * srcHeight));
        destWidth = static_cast<i32>(std::trunc(srcWidth * factor));
    }

    plat::HDC memory = plat::CreateCompatibleDC(from);
    plat::HBITMAP bitmap = memory != nullptr ? plat::CreateCompatibleBitmap(from, srcWidth, srcHeight) : nullptr;
    plat::HGDIOBJ old = bitmap != nullptr ? plat::SelectObject(memory, bitmap) : nullptr;
    int result = 0;
    // The bitmap holds the source area alone, so the stretch below reads all of it from its own (0, 0).
    if (old != nullptr && plat::BitBlt(memory, 0, 0, srcWidth, srcHeight, from, srcX, srcY, plat::SRCCOPY)) {
        // GetDIBits reads a bitmap that no DC holds.
        plat::SelectObject(memory, old);
        old = nullptr;
        DibInfo256 info{};
        info.header.biSize = sizeof info.header;
        info.header.biWidth = srcWidth;
        info.header.biHeight = srcHeight;
        info.header.biPlanes = static_cast<plat::WORD>(plat::GetDeviceCaps(from, plat::PLANES));
        info.header.biBitCount = static_cast<plat::WORD>(plat::GetDeviceCaps(from, plat::BITSPIXEL));
        info.header.biCompression = plat::BI_RGB;
        info.header.biClrUsed = 256;
        void* bits = ReadDibBits(memory, bitmap, info);
        if (bits != nullptr) {
            plat::HPALETTE palette = nullptr;
            plat::HPALETTE previous = nullptr;
            if (info.header.biBitCount <= 8) {
                void* block = nullptr;
                if (AllocZeroRetry(sizeof(LogPalette256Gdi), &block)) {
                    auto* table = static_cast<LogPalette256Gdi*>(block);
                    const int n = 1 << info.header.biBitCount;
                    table->version = 0x300;
                    table->count = static_cast<plat::WORD>(n);
                    for (int i = 0; i < n; ++i)
                        table->entries[i] = plat::PALETTEENTRY{info.colours[i].rgbRed, info.colours[i].rgbGreen,
                                                               info.colours[i].rgbBlue, 0};
                    palette = plat::CreatePalette(reinterpret_cast<const plat::LOGPALETTE*>(table));
                    std::free(block);  // only now: the GDI palette has its own copy
                }
                if (palette != nullptr) {
                    previous = plat::SelectPalette(to, palette, plat::TRUE);
                    plat::RealizePalette(to);
                }
            }
            const int lines =
                plat::StretchDIBits(to, destX, destY, destWidth, destHeight, 0, 0, srcWidth, srcHeight, bits,
                                    reinterpret_cast<const plat::BITMAPINFO*>(&info), plat::DIB_RGB_COLORS,
                                    plat::SRCCOPY);
            result = lines > 0 && static_cast<plat::UINT>(lines) != plat::GDI_ERROR ? 1 : 0;
            // The caller's DC gets its own palette back; ours would stay selected, and leak.
            if (palette != nullptr) {
                if (previous != nullptr) plat::SelectPalette(to, previous, plat::TRUE);
                plat::DeleteObject(palette);
            }
            std::free(bits);
        }
    }
    if (old != nullptr) plat::SelectObject(memory, old);
    if (memory != nullptr) plat::DeleteDC(memory);
    if (bitmap != nullptr) plat::DeleteObject(bitmap);
    return result;
}

int kv_GetVirtualScreenRect(i32* rect) {
    if (rect == nullptr) return 0;
    plat::OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    const bool known = plat::GetVersionExA(&version) != 0;
    const bool nt = version.dwPlatformId == plat::VER_PLATFORM_WIN32_NT;
    if (known && ((nt && version.dwMajorVersion >= 5) || (!nt && version.dwMinorVersion != 0))) {
        rect[0] = plat::GetSystemMetrics(plat::SM_XVIRTUALSCREEN);
        rect[1] = plat::GetSystemMetrics(plat::SM_YVIRTUALSCREEN);
        rect[2] = rect[0] + plat::GetSystemMetrics(plat::SM_CXVIRTUALSCREEN);
        rect[3] = rect[1] + plat::GetSystemMetrics(plat::SM_CYVIRTUALSCREEN);
        return 1;
    }
    plat::HDC screen = plat::GetDC(nullptr);
    rect[0] = rect[1] = 0;
    rect[2] = screen != nullptr ? plat::GetDeviceCaps(screen, plat::HORZRES) : 0;
    rect[3] = screen != nullptr ? plat::GetDeviceCaps(screen, plat::VERTRES) : 0;
    if (screen != nullptr) plat::ReleaseDC(nullptr, screen);
    return 1;
}

}  // extern "C"
