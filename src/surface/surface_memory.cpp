// Surfaces whose pixels are plain memory: owned blocks, image-bank data, packed bitmaps and
// 8-bit planes viewed in place.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "korvel/memory.h"
#include "surface/surface_classes.h"

namespace korvel {
namespace {

// Block of rowSize × height + slack bytes, or null when it would pass the block limit.
u8* AllocPixelBlock(u64 rowSize, i32 height, u32 slack) {
    const u64 bytes = rowSize * static_cast<u64>(height) + slack;
    if (height < 1 || rowSize == 0 || bytes > kMaxBlockBytes) return nullptr;
    void* block = nullptr;
    AllocRetry(static_cast<size_t>(bytes), &block);
    return static_cast<u8*>(block);
}

u8* AlignUp8(u8* p) {
    return reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(p) + 7) & ~static_cast<uintptr_t>(7));
}

void SetWholeClip(BitmapDesc& d) {
    d.clipLeft = d.clipTop = 0;
    d.clipRight = d.width;
    d.clipBottom = d.height;
}

}  // namespace

// --- cMemSurface ---

cMemSurface::~cMemSurface() {
    std::free(desc.pixelBlock);
    desc.pixelBlock = nullptr;
}

cSurfaceImpl* cMemSurface::DeletingDestructor(u32 flags) { return DeleteThis(this, flags); }

int cMemSurface::InitPrototype(i32 bits) { return cSurfaceImpl::InitPrototype(bits); }

void cMemSurface::CopyAttributes(const cSurfaceImpl& from) {
    const BitmapDesc& f = from.desc;
    desc.bits = f.bits;
    desc.depthIndex = f.depthIndex;
    desc.transparentColor = f.transparentColor;
    desc.transparentRaw = f.transparentRaw;
    desc.bytesPerPixel = f.bytesPerPixel;
    // Memory surfaces are always top-down: a bottom-up flag copied from a DIB-section prototype
    // would make rowStep point before the block.
    desc.bottomUp = 0;
    desc.routines = kPixelRoutines[f.depthIndex];
    desc.palette = f.bits == 8 ? AddPaletteRef(f.palette) : nullptr;
}

bool cMemSurface::AllocatePixels(i32 width, i32 height) {
    if (width < 1 || height < 1) return false;
    const u64 rowSize = MemRowSize(width, desc.bits);
    u8* block = AllocPixelBlock(rowSize, height, 7);
    if (block == nullptr) return false;
    std::free(desc.pixelBlock);
    desc.pixelBlock = block;
    desc.firstRow = AlignUp8(block);
    desc.rowSize = static_cast<u32>(rowSize);
    desc.rowStep = static_cast<i32>(rowSize);
    desc.width = width;
    desc.height = height;
    SetWholeClip(desc);
    return true;
}

cSurfaceImpl* cMemSurface::CreateCompatible(i32 width, i32 height) {
    cMemSurface* s = NewImpl<cMemSurface>();
    if (s == nullptr) return nullptr;
    s->CopyAttributes(*this);
    if (!s->AllocatePixels(width, height)) {
        Destroy(s);
        return nullptr;
    }
    return s;
}

int cMemSurface::Resize(i32 width, i32 height) {
    if (!AllocatePixels(width, height)) return 0;
    // The old alpha plane no longer matches the size.
    if ((desc.flags & DESC_FLAG_OWNS_ALPHA) && desc.alphaBlock != nullptr) std::free(desc.alphaBlock);
    desc.flags &= ~DESC_FLAG_OWNS_ALPHA;
    desc.alphaBlock = desc.alphaFirstRow = nullptr;
    desc.alphaRowSize = 0;
    desc.alphaRowStep = 0;
    return 1;
}

// --- cImageSurface ---

cImageSurface::cImageSurface(int depthCode, PaletteRecord* palette, i32 width, i32 height, u32 transparentColour,
                             u8* pixels, u8* alpha, bool rle) {
    i32 bits = BitsOfDepthCode(depthCode);
    if (bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32) bits = 8;
    SetDepth(bits);
    if (bits == 8) desc.palette = AddPaletteRef(palette);
    if (pixels == nullptr || width < 1 || height < 1) return;
    // Image data the caller holds can never pass the largest block either.
    const u64 rowSize = ImageRowSize(width, bits);
    if (rowSize * static_cast<u64>(height) > kMaxBlockBytes) return;
    desc.width = width;
    desc.height = height;
    SetWholeClip(desc);
    desc.rowSize = static_cast<u32>(rowSize);
    desc.rowStep = static_cast<i32>(desc.rowSize);
    desc.firstRow = desc.pixelBlock = pixels;
    if (alpha != nullptr) {
        desc.alphaFirstRow = desc.alphaBlock = alpha;
        desc.alphaRowSize = static_cast<u32>((static_cast<u64>(width) + 3) & ~u64{3});
        desc.alphaRowStep = static_cast<i32>(desc.alphaRowSize);
    }
    SetTransparentColor(transparentColour);
    if (rle) desc.routines = kRlePixelRoutines[desc.depthIndex];
}

cImageSurface::~cImageSurface() {
    Destroy(decoded_);
    if (owns_) std::free(desc.pixelBlock);
    desc.pixelBlock = nullptr;
}

namespace {

u32 StoredValue(const u8* p, int bytes) {
    u32 v = 0;
    std::memcpy(&v, p, static_cast<size_t>(bytes));  // little-endian, as pixels are stored
    return v;
}

}  // namespace

cSurfaceImpl* cImageSurface::DecodeForShortRuns() {
    if (!IsRle() || desc.firstRow == nullptr) return nullptr;
    if (decoded_ != nullptr && decodedKey_ == desc.transparentRaw) return decoded_;
    if (decodedRefused_ && decodedKey_ == desc.transparentRaw) return nullptr;
    Destroy(decoded_);
    decoded_ = nullptr;
    decodedKey_ = desc.transparentRaw;
    decodedRefused_ = true;

    // The first row's entry tells where the counts begin and the pixels begin: the count bytes
    // of all rows lie between, two per run pair.
    u32 counts = 0, pixels = 0;
    std::memcpy(&counts, desc.firstRow + 4, 4);
    std::memcpy(&pixels, desc.firstRow + 8, 4);
    const u64 area = static_cast<u64>(desc.width) * static_cast<u64>(desc.height);
    if (pixels < counts || static_cast<u64>(pixels - counts) / 2 * 8 < area) return nullptr;  // runs of 8+ on average

    // plain: skips hold the key (opaque decode); marked: skips hold a value that is not the key.
    cSurfaceImpl* plain = CreateCompatible(desc.width, desc.height);
    cSurfaceImpl* marked = CreateCompatible(desc.width, desc.height);
    bool usable = plain != nullptr && marked != nullptr;
    if (usable) {
        const int bpp = desc.bytesPerPixel;
        const u32 key = desc.transparentRaw;
        const u32 notKey = key ^ 1u;
        for (i32 y = 0; y < desc.height; ++y)
            for (i32 x = 0; x < desc.width; ++x) std::memcpy(marked->desc.Pixel(x, y), &notKey, static_cast<size_t>(bpp));
        desc.routines->blitOpaque(&plain->desc, 0, 0, &desc, 0, 0, desc.width, desc.height);
        desc.routines->blitTransparent(&marked->desc, 0, 0, &desc, 0, 0, desc.width, desc.height);
        // Keying the decoded copy skips exactly the key's pixels: that matches the runs only when
        // no coded pixel holds the key (it can, once the transparent colour changed after coding).
        const u32 mask = bpp >= 4 ? 0xFFFFFFFFu : (1u << (8 * bpp)) - 1u;
        for (i32 y = 0; y < desc.height && usable; ++y)
            for (i32 x = 0; x < desc.width && usable; ++x)
                if (StoredValue(plain->desc.Pixel(x, y), bpp) == (key & mask) &&
                    StoredValue(marked->desc.Pixel(x, y), bpp) == (key & mask))
                    usable = false;
    }
    Destroy(marked);
    if (!usable) {
        Destroy(plain);
        return nullptr;
    }
    decoded_ = plain;
    decodedRefused_ = false;
    return decoded_;
}

cSurfaceImpl* cImageSurface::DeletingDestructor(u32 flags) { return DeleteThis(this, flags); }

int cImageSurface::IsRle() { return desc.routines != kPixelRoutines[desc.depthIndex] ? 1 : 0; }

cSurfaceImpl* cImageSurface::CreateCompatible(i32 width, i32 height) {
    if (width < 1 || height < 1) return nullptr;
    cImageSurface* s = NewImpl<cImageSurface>();
    if (s == nullptr) return nullptr;
    s->SetDepth(desc.bits);
    s->desc.transparentColor = desc.transparentColor;
    s->desc.transparentRaw = desc.transparentRaw;
    s->desc.palette = desc.bits == 8 ? AddPaletteRef(desc.palette) : nullptr;
    const u64 rowSize = MemRowSize(width, desc.bits);
    u8* block = AllocPixelBlock(rowSize, height, 0);
    if (block == nullptr) {
        Destroy(s);
        return nullptr;
    }
    s->owns_ = true;
    s->desc.pixelBlock = s->desc.firstRow = block;
    s->desc.rowSize = static_cast<u32>(rowSize);
    s->desc.rowStep = static_cast<i32>(rowSize);
    s->desc.width = width;
    s->desc.height = height;
    SetWholeClip(s->desc);
    return s;
}

u64 cImageSurface::DataSize() const {
    u64 size = ImageDataSize(desc.width, desc.height, desc.bits);
    if (desc.alphaFirstRow != nullptr) size += static_cast<u64>((desc.width + 3) & ~3) * static_cast<u64>(desc.height);
    return size;
}

u64 cImageSurface::CopyData(u8* buffer) const {
    if (buffer == nullptr || desc.firstRow == nullptr) return 0;
    const u64 rowBytes = ImageRowSize(desc.width, desc.bits);
    // A copy made by CreateCompatible has surface rows, which at 24 bits and an odd width are
    // shorter than image-bank rows: only what the row holds is read, the rest written as 0.
    const u64 held = rowBytes < desc.rowSize ? rowBytes : desc.rowSize;
    u8* out = buffer;
    for (i32 y = 0; y < desc.height; ++y, out += rowBytes) {
        std::memcpy(out, desc.Row(y), held);
        std::memset(out + held, 0, rowBytes - held);
    }
    if (desc.alphaFirstRow != nullptr) {
        const u64 alphaRow = static_cast<u64>((desc.width + 3) & ~3);
        for (i32 y = 0; y < desc.height; ++y, out += alphaRow)
            std::memcpy(out, desc.alphaFirstRow + static_cast<i64>(y) * desc.alphaRowStep, alphaRow);
    }
    return static_cast<u64>(out - buffer);
}

// --- cDibViewSurface ---

cDibViewSurface::cDibViewSurface(const void* header, void* pixels, bool makePalette) {
    if (header == nullptr) return;
    plat::BITMAPINFOHEADER hdr;
    std::memcpy(&hdr, header, sizeof hdr);  // packed bitmaps inside files sit at odd offsets
    const plat::BITMAPINFOHEADER* h = &hdr;
    if (h->biSize != sizeof(plat::BITMAPINFOHEADER)) return;
    const u32 count = h->biBitCount;
    i32 bits = 0;
    const u8* tail = static_cast<const u8*>(header) + sizeof *h;  // masks or colour table
    if (h->biCompression == plat::BI_RGB) {
        if (count == 8 || count == 24 || count == 32) bits = static_cast<i32>(count);
        else if (count == 16) bits = 15;
    } else if (h->biCompression == plat::BI_BITFIELDS) {
        u32 masks[3];
        std::memcpy(masks, tail, sizeof masks);
        if (count == 16 && masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F) bits = 15;
        else if (count == 16 && masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F) bits = 16;
        else if (count == 32 && masks[0] == 0xFF0000 && masks[1] == 0x00FF00 && masks[2] == 0x0000FF) bits = 32;
    }
    // Views exist for 8 bits and up only: 1- and 4-bit bitmaps are expanded before a view is made.
    if (bits == 0 || h->biWidth < 1 || h->biHeight == 0 || h->biHeight == INT32_MIN) return;
    const i32 width = h->biWidth;
    const i32 height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    const u64 rowSize = Dib::RowSize(width, bits);
    if (rowSize * static_cast<u64>(height) > kMaxBlockBytes) return;
    // A header that states its image size must hold the pixels it describes.
    if (h->biSizeImage != 0 && h->biSizeImage < rowSize * static_cast<u64>(height)) return;
    // The pixels follow the table the header declares (a short one too), whether or not the view
    // takes its colours.
    u32 tableEntries = 0;
    if (bits == 8) {
        if (h->biClrUsed > 256) return;
        tableEntries = h->biClrUsed != 0 ? h->biClrUsed : 256;
    }
    u8* start = static_cast<u8*>(pixels);
    if (start == nullptr) {
        start = const_cast<u8*>(tail);
        if (h->biCompression == plat::BI_BITFIELDS) start += 12;
        else start += 4 * tableEntries;
    }
    if (bits == 8 && makePalette) {
        LogPalette256 table{};
        table.version = 0x300;
        table.count = 256;
        for (u32 i = 0; i < tableEntries; ++i) {
            const plat::RGBQUAD* q = reinterpret_cast<const plat::RGBQUAD*>(tail) + i;
            table.entries[i] = PaletteEntry{q->rgbRed, q->rgbGreen, q->rgbBlue, 0};
        }
        desc.palette = FindOrCreatePalette(&table);
        if (desc.palette == nullptr) return;
    }
    SetDepth(bits);
    desc.width = width;
    desc.height = height;
    SetWholeClip(desc);
    desc.rowSize = static_cast<u32>(rowSize);
    desc.pixelBlock = start;
    if (h->biHeight > 0) {
        desc.bottomUp = 1;
        desc.firstRow = start + static_cast<u64>(height - 1) * rowSize;
        desc.rowStep = -static_cast<i32>(rowSize);
    } else {
        desc.firstRow = start;
        desc.rowStep = static_cast<i32>(rowSize);
    }
}

cSurfaceImpl* cDibViewSurface::DeletingDestructor(u32 flags) { return DeleteThis(this, flags); }

// --- cGreySurface ---

// Made on first use and kept for the process; a first use that ran out of memory is tried again
// next time instead of leaving every later grey surface without a palette.
PaletteRecord* GreyPalette() {
    static std::atomic<PaletteRecord*> grey{nullptr};
    static std::mutex making;
    if (PaletteRecord* p = grey.load(std::memory_order_acquire)) return p;
    const std::lock_guard<std::mutex> hold(making);
    if (PaletteRecord* p = grey.load(std::memory_order_relaxed)) return p;
    LogPalette256 t{};
    t.version = 0x300;
    t.count = 256;
    for (int i = 0; i < 256; ++i) t.entries[i] = PaletteEntry{u8(i), u8(i), u8(i), 0};
    PaletteRecord* p = FindOrCreatePalette(&t);
    if (p != nullptr) grey.store(p, std::memory_order_release);
    return p;
}

cGreySurface::cGreySurface(u8* data, i32 width, i32 height, i32 rowStep) {
    SetDepth(8);
    desc.palette = AddPaletteRef(GreyPalette());
    if (data == nullptr || width < 1 || height < 1) return;
    desc.width = width;
    desc.height = height;
    SetWholeClip(desc);
    desc.firstRow = desc.pixelBlock = data;
    desc.rowStep = rowStep;
    desc.rowSize = static_cast<u32>(rowStep < 0 ? -static_cast<i64>(rowStep) : rowStep);
    desc.bottomUp = rowStep < 0 ? 1 : 0;
    owns_ = false;
}

cSurfaceImpl* cGreySurface::DeletingDestructor(u32 flags) {
    if (!owns_) desc.pixelBlock = nullptr;  // a view never frees what it looks at
    return DeleteThis(this, flags);
}

cSurfaceImpl* cGreySurface::CreateCompatible(i32 width, i32 height) {
    if (width < 1 || height < 1) return nullptr;
    cGreySurface* s = NewImpl<cGreySurface>();
    if (s == nullptr) return nullptr;
    s->CopyAttributes(*this);
    const u64 rowSize = MemRowSize(width, 8);
    u8* block = AllocPixelBlock(rowSize, height, 8);
    if (block == nullptr) {
        Destroy(s);
        return nullptr;
    }
    s->desc.pixelBlock = block;
    s->desc.firstRow = AlignUp8(block);
    s->desc.rowSize = static_cast<u32>(rowSize);
    s->desc.rowStep = static_cast<i32>(rowSize);
    s->desc.width = width;
    s->desc.height = height;
    SetWholeClip(s->desc);
    return s;
}

}  // namespace korvel
