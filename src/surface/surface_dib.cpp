// Packed device-independent bitmaps: sizes, import into a surface, export from one.
#include <cstdlib>
#include <cstring>

#include "korvel/memory.h"
#include "platform/plat_resources.h"
#include "surface/surface_classes.h"

namespace korvel {

namespace Dib {

// Converts between packed bitmaps and surfaces, with the size helpers that both directions rely
// on. ImportDib checks the header, widens 1- and 4-bit bitmaps to 8 bits, lays a temporary view
// over the bitmap and blits from it into the surface or into a new block of the bitmap's size.
// ExportDib goes the other way: it writes header and colour table first, then blits into a view
// over the caller's buffer. LoadBmpResource finds a bitmap resource and hands it to ImportDib.
u32 HeaderSize(i32 bits) {
    if (bits <= 8) return 40 + 4 * (1u << (bits > 0 ? bits : 0));
    return bits == 16 ? 52 : 40;
}

u64 RowSize(i64 width, i32 bits) {
    const i64 b = bits == 15 ? 16 : bits;
    if (width <= 0 || b <= 0) return 0;
    // Rounds up to whole 4-byte units, as packed bitmaps require: 10 pixels at 8 bits give (80 +
    // 31) / 8 = 13, cut to 12. Depth 15 counts as 16 because its pixels take two bytes.
    return static_cast<u64>((width * b + 31) / 8) & ~static_cast<u64>(3);
}

}  // namespace Dib

namespace {

constexpr u32 kImportKeepPalette = 1;  // map the bitmap onto the surface's palette
constexpr u32 kImportOwnPalette = 4;   // give the surface the bitmap's own palette
constexpr u32 kExportHeaderOnly = 1;

// Expands a 1- or 4-bit bitmap into an 8-bit one whose table starts with the surface's palette
// (or the default one) and holds the bitmap's colours from entry 10 on. Null with an error code
// on failure.
u8* ExpandToEightBits(const void* header, const u8* pixels, const PaletteRecord* surfacePalette, u32* error) {
    plat::BITMAPINFOHEADER hdr;
    std::memcpy(&hdr, header, sizeof hdr);  // callers' headers need not be aligned
    const plat::BITMAPINFOHEADER* h = &hdr;
    const i32 width = h->biWidth;
    // The negation cannot overflow, because ImportDib has already refused INT32_MIN.
    const i32 height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    const u32 bits = h->biBitCount;
    // A count of 0 stands for the full table of 2^bits colours. ImportDib refuses larger counts,
    // so there are at most 16 entries and the highest one written below is 25.
    const u32 tableEntries = h->biClrUsed != 0 ? h->biClrUsed : (1u << bits);
    const u64 srcRow = Dib::RowSize(width, static_cast<i32>(bits));
    const u64 dstRow = Dib::RowSize(width, 8);
    const u64 total = 40 + 1024 + dstRow * static_cast<u64>(height);
    if (total > kMaxBlockBytes) {
        *error = ERR_BAD_FORMAT;
        return nullptr;
    }
    void* block = nullptr;
    if (!AllocZeroRetry(static_cast<size_t>(total), &block)) {
        *error = ERR_OUT_OF_MEMORY;
        return nullptr;
    }
    u8* out = static_cast<u8*>(block);
    // Width and signed height are kept, so the expanded copy has the same row direction as the
    // source. A colour count of 0 now means all 256 entries, which puts the pixels at 40 + 1024.
    plat::BITMAPINFOHEADER oh = *h;
    oh.biBitCount = 8;
    oh.biCompression = plat::BI_RGB;
    oh.biClrUsed = 0;
    oh.biClrImportant = 0;
    oh.biSizeImage = static_cast<plat::DWORD>(dstRow * static_cast<u64>(height));
    std::memcpy(out, &oh, sizeof oh);

    auto* table = reinterpret_cast<plat::RGBQUAD*>(out + 40);
    const PaletteEntry* base = surfacePalette != nullptr ? surfacePalette->entries : DefaultPalette()->entries;
    // All 256 entries are filled first, so those the bitmap does not overwrite still hold the base
    // palette. RGBQUAD stores blue first.
    for (int i = 0; i < 256; ++i) table[i] = plat::RGBQUAD{base[i].blue, base[i].green, base[i].red, 0};
    // Only the entries the bitmap really has: a short table must not be read past its end.
    const auto* own = reinterpret_cast<const plat::RGBQUAD*>(static_cast<const u8*>(header) + 40);
    for (u32 i = 0; i < tableEntries; ++i) table[10 + i] = own[i];

    // Without a separate pixel pointer the pixels follow the bitmap's own table, whose length
    // depends on the real entry count.
    if (pixels == nullptr) pixels = reinterpret_cast<const u8*>(own + tableEntries);
    u8* dst = out + 40 + 1024;
    for (i32 y = 0; y < height; ++y) {
        const u8* s = pixels + static_cast<u64>(y) * srcRow;
        u8* d = dst + static_cast<u64>(y) * dstRow;
        for (i32 x = 0; x < width; ++x) {
            u32 v;
            if (bits == 4) {
                // The left pixel sits in the high half of the byte: 0x5C gives 5 and 12, stored as
                // 15 and 22. Index 0 stays 0 and so shows entry 0 of the base palette.
                v = (s[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
                v = v == 0 ? 0 : v + 10;
            } else {
                // The leftmost pixel is the top bit, so 0x80 gives 11 for the first pixel and 10
                // for the seven after it.
                v = 10 + ((s[x >> 3] >> (7 - (x & 7))) & 1);
            }
            d[x] = static_cast<u8>(v);
        }
    }
    return out;
}

}  // namespace

u32 cSurface::DibHeaderSize(i32 bits) { return Dib::HeaderSize(bits); }
u32 cSurface::DibRowSize(i32 width, i32 bits) { return static_cast<u32>(Dib::RowSize(width, bits)); }

// For example, 10 by 10 pixels at 8 bits need 1064 bytes of header and table plus 10 rows of 12,
// which makes 1184.
u32 cSurface::DibSize(i32 width, i32 height, i32 bits) {
    return static_cast<u32>(static_cast<i64>(Dib::HeaderSize(bits)) +
                            static_cast<i64>(height) * static_cast<i64>(Dib::RowSize(width, bits)));
}

u8* cSurface::DibBits(const void* header) {
    if (header == nullptr) return nullptr;
    plat::BITMAPINFOHEADER hdr;
    std::memcpy(&hdr, header, sizeof hdr);
    const plat::BITMAPINFOHEADER* h = &hdr;
    u8* p = const_cast<u8*>(static_cast<const u8*>(header));
    // Above 8 bits no colour table is counted, but BI_BITFIELDS puts three 4-byte masks between
    // header and pixels.
    if (h->biBitCount > 8) return p + (h->biCompression == plat::BI_BITFIELDS ? 52 : 40);
    const u32 entries = h->biClrUsed != 0 ? h->biClrUsed : (1u << h->biBitCount);
    // A shortened table moves the pixels forward: with biClrUsed 16 they start at 40 + 64 = 104.
    return p + 40 + 4 * static_cast<u64>(entries);
}

u32 cSurface::GetDibSize() const { return DibSize(impl->desc.width, impl->desc.height, impl->desc.bits); }

int cSurface::ImportDib(const void* header, const void* bits, u32 flags) {
    cSurfaceImpl* current = impl;
    if (header == nullptr) {
        lastError = ERR_BAD_FORMAT;
        return 0;
    }
    if (current->IsDCOnly()) {
        lastError = ERR_UNSUPPORTED;
        return 0;
    }
    plat::BITMAPINFOHEADER hdr;
    std::memcpy(&hdr, header, sizeof hdr);  // callers' headers need not be aligned
    const plat::BITMAPINFOHEADER* h = &hdr;
    if (h->biCompression != plat::BI_RGB && h->biCompression != plat::BI_BITFIELDS) {
        lastError = ERR_UNSUPPORTED;
        return 0;
    }
    // Headers from outside: a short or unknown header, a width below 1, a height of 0, or a
    // colour count above what the bit count allows would make the reads below leave the bitmap.
    if (h->biSize != 40 || h->biWidth < 1 || h->biHeight == 0 || h->biHeight == INT32_MIN ||
        (h->biBitCount <= 8 && h->biClrUsed > (1u << h->biBitCount))) {
        lastError = ERR_BAD_FORMAT;
        return 0;
    }
    u8* expanded = nullptr;
    if (h->biBitCount < 8) {
        if (h->biBitCount != 1 && h->biBitCount != 4) {
            lastError = ERR_UNSUPPORTED;
            return 0;
        }
        u32 error = 0;
        const PaletteRecord* own = current->desc.bits == 8 ? current->desc.palette : nullptr;
        expanded = ExpandToEightBits(header, static_cast<const u8*>(bits), own, &error);
        if (expanded == nullptr) {
            lastError = error;
            return 0;
        }
        header = expanded;
        bits = nullptr;
    }
    auto release = [&] { std::free(expanded); };

    cDibViewSurface* view = NewImpl<cDibViewSurface>(header, const_cast<void*>(bits), true);
    if (view == nullptr) {
        release();
        lastError = ERR_OUT_OF_MEMORY;
        return 0;
    }
    if (view->desc.bits == 0) {
        cSurfaceImpl::Destroy(view);
        release();
        lastError = ERR_BAD_FORMAT;
        return 0;
    }

    // The new pixels are had before the palette changes: a failure leaves the surface as it was,
    // its indices still on their own palette. A new target shares the current palette until then.
    cSurfaceImpl* target = current;
    if (view->desc.width != current->desc.width || view->desc.height != current->desc.height) {
        target = current->CreateCompatible(view->desc.width, view->desc.height);
        if (target == nullptr) {
            cSurfaceImpl::Destroy(view);
            release();
            lastError = ERR_OUT_OF_MEMORY;
            return 0;
        }
    }
    bool remap = (flags & kImportKeepPalette) != 0;
    if (!remap && target->desc.bits != 0 && target->desc.bits <= 8 && view->desc.bits <= 8) {
        if (flags & kImportOwnPalette) {
            target->SetPalette(view->desc.palette, 0);
        } else {
            PaletteRecord* fitted = MakeSystemPalette(view->desc.palette, nullptr);
            target->SetPalette(fitted, 0);
            if (fitted != view->desc.palette) remap = true;
            ReleasePalette(fitted);
        }
    }

    view->Blit(target, 0, 0, 0, 0, view->desc.width, view->desc.height, 0, 0, 0, 0);
    if (remap && target->desc.bits <= 8 && view->desc.bits <= 8) target->RemapToPalette(view->desc.palette);
    cSurfaceImpl::Destroy(view);
    release();

    if (target != current) Attach(target);
    BitmapDesc& d = target->desc;
    if ((d.flags & DESC_FLAG_OWNS_ALPHA) && d.alphaBlock != nullptr) std::free(d.alphaBlock);
    d.flags &= ~DESC_FLAG_OWNS_ALPHA;
    d.alphaBlock = d.alphaFirstRow = nullptr;
    d.alphaRowSize = 0;
    d.alphaRowStep = 0;
    return 1;
}

// With bits null the caller's buffer must hold the whole bitmap, GetDibSize bytes; with
// kExportHeaderOnly the header and its masks or table are enough.
int cSurface::ExportDib(void* header, void* bits, u32 flags) {
    if (header == nullptr) {
        lastError = ERR_BAD_FORMAT;
        return 0;
    }
    if (impl->IsDCOnly()) {
        lastError = ERR_UNSUPPORTED;
        return 0;
    }
    const BitmapDesc& s = impl->desc;
    if (!IsValid() || s.bits == 0) return 0;
    plat::BITMAPINFOHEADER hdr{};
    plat::BITMAPINFOHEADER* h = &hdr;
    h->biSize = 40;
    h->biWidth = s.width;
    h->biHeight = s.height;
    h->biPlanes = 1;
    h->biBitCount = static_cast<plat::WORD>(s.bits == 15 ? 16 : s.bits);
    // A 16-bit BI_RGB bitmap means 5-5-5, which suits depth 15. Depth 16 is 5-6-5 and has to say
    // so through the three masks written after the header.
    h->biCompression = s.bits == 16 ? plat::BI_BITFIELDS : plat::BI_RGB;
    h->biSizeImage = static_cast<plat::DWORD>(Dib::RowSize(s.width, h->biBitCount) * static_cast<u64>(s.height));
    std::memcpy(header, h, sizeof *h);  // the caller's buffer need not be aligned
    u8* tail = static_cast<u8*>(header) + 40;
    if (s.bits == 16) {
        const u32 masks[3] = {0xF800, 0x07E0, 0x001F};
        std::memcpy(tail, masks, sizeof masks);
    }
    if (s.bits <= 8) {
        const i32 entries = 1 << s.bits;
        PaletteEntry table[256] = {};
        impl->GetPaletteEntries(table, 0, entries);
        for (i32 i = 0; i < entries; ++i) {
            const plat::RGBQUAD q{table[i].blue, table[i].green, table[i].red, 0};
            std::memcpy(tail + 4 * i, &q, sizeof q);
        }
    }
    if (!(flags & kExportHeaderOnly)) {
        // The view reads its format from the header just written, so header, masks and table must
        // be complete by now.
        cDibViewSurface* view = NewImpl<cDibViewSurface>(header, bits, false);
        if (view == nullptr) {
            lastError = ERR_OUT_OF_MEMORY;
            return 0;
        }
        impl->Blit(view, 0, 0, 0, 0, s.width, s.height, 0, 0, 0, 0);
        cSurfaceImpl::Destroy(view);
    }
    return 1;
}

}  // namespace korvel

namespace korvel {
namespace {

// True when a packed bitmap of size bytes holds the table and the pixels its header declares, at
// the place the import reads them from.
bool HoldsItsPixels(const void* bitmap, u32 size) {
    plat::BITMAPINFOHEADER h;
    std::memcpy(&h, bitmap, sizeof h);
    const u32 count = h.biBitCount;
    if (h.biSize != sizeof h || h.biWidth < 1 || h.biHeight == 0 || h.biHeight == INT32_MIN || count == 0 ||
        count > 32 || (count <= 8 && h.biClrUsed > (1u << count)))
        return false;
    const i32 bits = count == 16 && h.biCompression != plat::BI_BITFIELDS ? 15 : static_cast<i32>(count);
    const u64 height = static_cast<u64>(h.biHeight < 0 ? -static_cast<i64>(h.biHeight) : h.biHeight);
    const u64 start = static_cast<u64>(cSurface::DibBits(bitmap) - static_cast<const u8*>(bitmap));
    return start + Dib::RowSize(h.biWidth, bits) * height <= size;
}

}  // namespace

int cSurface::LoadBmpResource(void* module, u32 id, u32 flags) {
    auto* m = static_cast<plat::HMODULE>(module);
    plat::HRSRC found = plat::FindResourceA(m, plat::MAKEINTRESOURCEA(id), plat::RT_BITMAP);
    if (found == nullptr) return 0;
    plat::HGLOBAL data = plat::LoadResource(m, found);
    const void* bitmap = data != nullptr ? plat::LockResource(data) : nullptr;
    // A resource too short for its own header, or for the colour table and pixels the header
    // declares, is refused like any other bad bitmap.
    const u32 size = bitmap != nullptr ? plat::SizeofResource(m, found) : 0;
    if (bitmap == nullptr || size < sizeof(plat::BITMAPINFOHEADER) || !HoldsItsPixels(bitmap, size)) {
        if (data != nullptr) plat::FreeResource(data);
        lastError = ERR_BAD_FORMAT;
        return 0;
    }
    const int result = ImportDib(bitmap, nullptr, flags);
    plat::FreeResource(data);
    return result;
}

}  // namespace korvel
