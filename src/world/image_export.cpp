// Images out of the bank and packed bitmaps into it: pixels (plain or byte-run packed), packed
// bitmaps, stretched copies into caller buffers, images made from bitmaps, bitmap fills and
// palette remapping, and the collision masks made from images.
#include <cstdlib>
#include <cstring>

#include "korvel/image.h"
#include "korvel/memory.h"
#include "korvel/surface.h"
#include "platform/plat.h"
#include "surface/palette.h"
#include "surface/pixel_routines.h"
#include "surface/surface_classes.h"
#include "world/image_bank_internal.h"

namespace korvel {
namespace {

constexpr u32 kBlitOpaque = 0;
constexpr u32 kImportMapToPalette = 1;
constexpr u32 kMaskHeaderSize = 60;   // the bank header and the 44-byte mask record
constexpr u32 kMaskRecordSize = 44;

plat::BITMAPINFOHEADER ReadHeader(const void* dib) {
    plat::BITMAPINFOHEADER h;
    std::memcpy(&h, dib, sizeof h);  // packed bitmaps inside callers' blocks need not be aligned
    return h;
}

plat::RGBQUAD Quad(const PaletteEntry& e) { return plat::RGBQUAD{e.blue, e.green, e.red, 0}; }

// The colour table of a packed bitmap from the palette that applies to the depth code; entries
// the palette does not have are 0.
void WriteColourTable(u8* table, u32 entries, u32 depthCode, const BankSet* context) {
    LogPalette256 palette{};
    const i32 count = CopyContextPalette(&palette, static_cast<i32>(depthCode), context);
    for (u32 i = 0; i < entries; ++i) {
        const plat::RGBQUAD q = static_cast<i32>(i) < count ? Quad(palette.entries[i]) : plat::RGBQUAD{0, 0, 0, 0};
        std::memcpy(table + 4 * i, &q, sizeof q);
    }
}

}  // namespace

u32 MakeDibHeader(BankSet* context, u32 depthCode, i32 width, i32 height, void* buffer, u32* tableSize) {
    if (context == nullptr) return 0;
    if (depthCode == 6 || depthCode == 7 || depthCode == 8) depthCode = 4;
    const i32 bits = depthCode <= 8 ? BitsOfDepthCode(static_cast<int>(depthCode)) : 0;
    if (bits == 0 || width < 1 || height < 1) return 0;
    const u64 image = ((static_cast<u64>(width) * static_cast<u64>(bits) + 31) >> 5) * 4 * static_cast<u64>(height);
    const u32 table = (4u << bits) & 0xFFFF;  // 2^bits entries; none at 24 bits
    const u64 total = 40 + table + image;
    if (total > 0xFFFFFFFFu) return 0;
    if (buffer != nullptr) {
        plat::BITMAPINFOHEADER h{};
        h.biSize = 40;
        h.biWidth = width;
        h.biHeight = height;  // positive: rows run bottom-up
        h.biPlanes = 1;
        h.biBitCount = static_cast<plat::WORD>(bits);
        h.biCompression = plat::BI_RGB;
        h.biSizeImage = static_cast<plat::DWORD>(image);
        std::memcpy(buffer, &h, sizeof h);
        WriteColourTable(static_cast<u8*>(buffer) + 40, table / 4, depthCode, context);
    }
    if (tableSize != nullptr) *tableSize = table;
    return static_cast<u32>(total);
}

u32 GetImagePixels(BankSet* context, u32 handle, u32 method, void* buffer) {
    ImageRecord* image = GetImage(context, handle);
    if (image == nullptr || method > 7) return 0;
    detail::OwnedImpl view(detail::NewImageView(context, image));
    if (view.p == nullptr) return 0;
    cSurfaceImpl* plain = view.p;
    detail::OwnedImpl decoded(nullptr);
    if (image->flags & ImageRunLength) {
        decoded.p = detail::NewPlainCopy(static_cast<cImageSurface*>(view.p));
        if (decoded.p == nullptr) return 0;
        plain = decoded.p;
    }
    // Both views are image surfaces: they copy out in the image-bank layout.
    const auto* source = static_cast<cImageSurface*>(plain);
    const u64 size = source->DataSize();
    if (size > 0xFFFFFFFFu) return 0;
    if (method == 0 || source->desc.alphaFirstRow != nullptr) {
        if (buffer != nullptr) source->CopyData(static_cast<u8*>(buffer));
        return static_cast<u32>(size);
    }
    const u8* pixels = detail::ImageData(image);
    void* rows = nullptr;
    if (plain != view.p) {
        // The decoded copy has surface rows; packing reads image-bank rows.
        if (!AllocRetry(static_cast<size_t>(size), &rows)) return 0;
        source->CopyData(static_cast<u8*>(rows));
        pixels = static_cast<const u8*>(rows);
    }
    const u32 length = static_cast<u32>(size);
    const u32 result = buffer != nullptr ? PackPixels(static_cast<u8*>(buffer), pixels, length, method)
                                         : PackedSize(pixels, length, method);
    std::free(rows);
    return result;
}

u32 ImageToDib(BankSet* context, u32 handle, u32 depthCode, void* buffer) {
    ImageRecord* image = GetImage(context, handle);
    if (image == nullptr) return 0;
    if (depthCode == 0) {
        if (image->format == 3) depthCode = 3;
        else if (image->format == 4 || image->format == 6 || image->format == 7 || image->format == 8) depthCode = 4;
        else return 0;
    }
    const i32 w = static_cast<i32>(image->width), h = static_cast<i32>(image->height);
    u32 table = 0;
    const u32 size = MakeDibHeader(context, depthCode, w, h, buffer, &table);
    if (size == 0 || buffer == nullptr) return size;
    detail::OwnedImpl view(detail::NewImageView(context, image));
    detail::OwnedImpl dib(NewImpl<cDibViewSurface>(buffer, static_cast<u8*>(buffer) + 40 + table, true));
    if (view.p == nullptr || dib.p == nullptr || dib.p->desc.bits == 0) return 0;
    return static_cast<u32>(view.p->Blit(dib.p, 0, 0, 0, 0, w, h, kBlitOpaque, 0, 0, 0));
}

int DrawImageToBuffer(BankSet* context, u32 handle, i32 width, i32 height, void* pixels) {
    ImageRecord* image = GetImage(context, handle);
    if (image == nullptr || pixels == nullptr || width < 1 || height < 1) return 0;
    int code = BankSetDepthCode(context);
    // Callers of a 16-bit context have always been given 15-bit pixels here.
    if (code == 7) code = 6;
    detail::OwnedImpl view(detail::NewImageView(context, image));
    detail::OwnedImpl dest(NewImpl<cImageSurface>(code, context->palette, width, height, image->transparentColor,
                                          static_cast<u8*>(pixels), nullptr, false));
    if (view.p == nullptr || dest.p == nullptr || dest.p->desc.firstRow == nullptr) return 0;
    return view.p->Stretch(dest.p, 0, 0, width, height, 0, 0, view.p->desc.width, view.p->desc.height, kBlitOpaque,
                           0, 0, 0);
}

u32 AddImageFromDibEx(BankSet* context, const ImageInfo* info, const void* dib, u32 transparentColour, u32 options) {
    if (context == nullptr || info == nullptr || dib == nullptr || context->prototype == nullptr) return 0;
    const plat::BITMAPINFOHEADER h = ReadHeader(dib);
    if (h.biSize != 40 || h.biWidth < 1 || h.biWidth > 0xFFFF || h.biHeight == 0 || h.biHeight < -0xFFFF ||
        h.biHeight > 0xFFFF)
        return 0;
    const i32 w = h.biWidth, rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    cSurface loaded;
    loaded.Create(w, rows, context->prototype);
    if (!loaded.IsValid() || !loaded.ImportDib(dib, nullptr, kImportMapToPalette)) return 0;
    const bool withAlpha = (options & IMAGE_OPT_ALPHA) != 0;
    const u32 blank = static_cast<u32>(BankSetDepthCode(context)) | (withAlpha ? IMAGE_OPT_ALPHA : 0);
    const u32 handle = AddImage(context, static_cast<u32>(w), static_cast<u32>(rows), info->hotX, info->hotY,
                                info->actionX, info->actionY, transparentColour, blank, nullptr, nullptr);
    if (handle == 0) return 0;
    cSurface view;
    if (!ImageToSurface(context, handle, &view, 0) || !loaded.Blit(&view, 0, 0, 0, 0, w, rows, kBlitOpaque, 0, 0, 0)) {
        DeleteImage(context, handle);
        return 0;
    }
    ReleaseSurfaceImage(&view);
    ImageRecord* image = GetImage(context, handle);
    if (withAlpha) {
        // The plane follows the pixels, which follow the table the header declares; a 16-bit
        // bitmap without masks is sized as 15 bits.
        i32 bits = h.biBitCount;
        if (bits == 16 && h.biCompression == plat::BI_RGB) bits = 15;
        const u8* pixels = cSurface::DibBits(dib);
        const u64 at = static_cast<u64>(pixels - static_cast<const u8*>(dib)) +
                       static_cast<u64>(cSurface::DibRowSize(w, bits)) * static_cast<u64>(rows);
        std::memcpy(detail::ImageAlphaPlane(image), static_cast<const u8*>(dib) + at,
                    static_cast<size_t>(((static_cast<u64>(w) + 3) & ~u64{3}) * static_cast<u64>(rows)));
    }
    detail::StampImage(image);
    return (options & IMAGE_OPT_SHARE) ? detail::ShareImage(context, handle) : handle;
}

u32 AddImageFromDib(BankSet* context, const ImageInfo* info, const void* dib) {
    return AddImageFromDibEx(context, info, dib, 0, IMAGE_OPT_SHARE);
}

int FillDib(void* dib, u32 value) {
    if (dib == nullptr) return 0;
    const plat::BITMAPINFOHEADER h = ReadHeader(dib);
    if (h.biBitCount < 8 || (h.biCompression != plat::BI_RGB && h.biCompression != plat::BI_BITFIELDS)) return 0;
    detail::OwnedImpl view(NewImpl<cDibViewSurface>(dib, nullptr, false));
    if (view.p == nullptr || view.p->desc.bits == 0) return 0;
    // The whole raw value into every pixel, whatever the depth.
    const BitmapDesc& d = view.p->desc;
    const size_t bytes = static_cast<size_t>(d.bytesPerPixel);
    for (i32 y = 0; y < d.height; ++y) {
        u8* p = d.Row(y);
        for (i32 x = 0; x < d.width; ++x, p += bytes) std::memcpy(p, &value, bytes);
    }
    return 1;
}

int RemapDibToPalette(void* dib, BankSet* context, const u8* table) {
    if (dib == nullptr || context == nullptr || context->palette == nullptr) return 0;
    const plat::BITMAPINFOHEADER h = ReadHeader(dib);
    // The new colour table has 256 entries: a shorter one would be overrun and the pixels after
    // it overwritten.
    if (h.biBitCount != 8 || h.biCompression != plat::BI_RGB || (h.biClrUsed != 0 && h.biClrUsed != 256)) return 0;
    detail::OwnedImpl view(NewImpl<cDibViewSurface>(dib, nullptr, table == nullptr));
    if (view.p == nullptr || view.p->desc.bits != 8) return 0;
    if (table != nullptr) {
        if (!view.p->RemapPixels(table)) return 0;
    } else {
        // The pixels index the bitmap's own table: taken onto the context's palette.
        PaletteRecord* own = AddPaletteRef(view.p->desc.palette);
        view.p->SetPalette(context->palette, 0);
        view.p->RemapToPalette(own);
        ReleasePalette(own);
    }
    u8* colours = static_cast<u8*>(dib) + 40;
    for (int i = 0; i < 256; ++i) {
        const plat::RGBQUAD q = Quad(context->palette->entries[i]);
        std::memcpy(colours + 4 * i, &q, sizeof q);
    }
    return 1;
}

// --- masks ---

i32 DeleteImageMasks(BankSet* context, u32 handle) { return detail::ReleaseImageMasks(context, handle); }

void* MakeImageMask(BankSet* context, u32 handle, u32 kind) {
    ImageRecord* image = GetImage(context, handle);
    if (image == nullptr) return nullptr;
    const i32 bank = (kind & 1) ? BANK_EDGE_MASKS : BANK_MASKS;
    const u64 rowBytes = ((static_cast<u64>(image->width) + 15) >> 3) & ~u64{1};
    const u64 dataSize = (rowBytes * image->height + 7) & ~u64{7};
    detail::OwnedImpl view(detail::NewImageView(context, image));
    void* block = nullptr;
    if (view.p == nullptr || !AllocZeroRetry(static_cast<size_t>(kMaskHeaderSize + dataSize), &block)) return nullptr;
    // Built aside first: a mask already at the handle stays until the new one is complete.
    u8* record = static_cast<u8*>(block) + sizeof(BankEntryHeader);
    const u32 head[4] = {kMaskRecordSize, image->width, image->height, static_cast<u32>(rowBytes)};
    std::memcpy(record, head, sizeof head);
    u32 placed = 0;
    if (view.p->BuildCollisionMask(record, kind) != 0) {
        const i32 hot[2] = {image->hotX, image->hotY};
        std::memcpy(record + 16, hot, sizeof hot);
        placed =
            PutBankEntry(context, bank, handle, kMaskHeaderSize, static_cast<u32>(dataSize), BANK_ZERO_FILL, block);
    }
    std::free(block);
    if (placed == 0) return nullptr;
    BankEntryHeader* entry = GetBankEntry(context, bank, handle);
    entry->refCount = 1;
    entry->checksum = 0;
    return reinterpret_cast<u8*>(entry) + sizeof(BankEntryHeader);
}

void* GetImageMask(BankSet* context, u32 handle, u32 kind) {
    const i32 bank = (kind & 1) ? BANK_EDGE_MASKS : BANK_MASKS;
    if (BankEntryHeader* entry = GetBankEntry(context, bank, handle))
        return reinterpret_cast<u8*>(entry) + sizeof(BankEntryHeader);
    return MakeImageMask(context, handle, kind);
}

}  // namespace korvel
