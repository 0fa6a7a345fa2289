// The image bank: adding images (plain, packed, 4-bit, run-length coded, with alpha), their
// records and the views through which they are drawn.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "korvel/image.h"
#include "korvel/memory.h"
#include "korvel/surface.h"
#include "surface/palette.h"
#include "surface/pixel_routines.h"
#include "surface/surface_classes.h"
#include "world/image_bank_internal.h"

namespace korvel {
namespace {

// Larger data cannot be an entry: bank blocks stop below 2 GB.
constexpr u64 kMaxImageData = 0x7FFFFF00u;
constexpr u32 kBlitOpaque = 0;
constexpr u32 kBlitCopyAlpha = 2;

// A temporary block freed on every way out.
struct TempBlock {
    void* p = nullptr;
    TempBlock() = default;
    TempBlock(const TempBlock&) = delete;
    TempBlock& operator=(const TempBlock&) = delete;
    ~TempBlock() { std::free(p); }
    u8* Zeroed(u64 size) {
        if (size > kMaxImageData || !AllocZeroRetry(static_cast<size_t>(size), &p)) p = nullptr;
        return static_cast<u8*>(p);
    }
    u8* get() const { return static_cast<u8*>(p); }
};

u32 Read32(const void* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

bool IsStoredCode(u32 code) { return code == 3 || code == 4 || code == 6 || code == 7 || code == 8; }

u64 AlphaSize(u64 width, u64 height) { return ((width + 3) & ~u64{3}) * height; }

i32 Sign16(i32 v) { return static_cast<i16>(static_cast<u16>(v & 0xFFFF)); }

// In an 8-bit context the colour becomes that of its nearest palette entry; at 15 and 16 bits it
// loses the bits the pixels cannot hold, so that keyed pixels compare equal to it.
u32 AdjustColour(const BankSet* context, u32 code, u32 colour) {
    if (colour == 0) return 0;
    switch (code) {
        case 3: {
            const i32 index = GetContextNearestIndex(context, 3, colour);
            return index >= 0 && index < 256 ? GetContextPaletteColor(context, 3, index) : colour;
        }
        case 6:
            return colour & 0xF8F8F8;
        case 7:
            return colour & 0xF8FCF8;
        default:
            return colour;
    }
}

// 4-bit colours 0..7 are the first palette entries, 8..15 the last eight.
u8 FourBitIndex(u32 c) { return static_cast<u8>(c < 8 ? c : 240 + c); }

u64 FourBitSourceSize(u32 code, u64 w, u64 h, bool transparency) {
    if (code == IMAGE_SOURCE_PACKED4) return ((w + 3) & ~u64{3}) / 2 * h * (transparency ? 2 : 1);
    const u64 plane = ((w + 15) & ~u64{15}) / 8;
    return plane * 4 * h + (transparency ? plane * h : 0);
}

// Expands a 4-bit source into 8-bit image rows. With transparency data a transparent pixel is
// index 0 and an opaque black one the darkest index, so that it stays visible.
void ExpandFourBit(const u8* src, i32 w, i32 h, u32 code, bool transparency, u8 darkest, u8* out) {
    const u64 outRow = (static_cast<u64>(w) + 1) & ~u64{1};
    if (code == IMAGE_SOURCE_PACKED4) {
        const u64 row = ((static_cast<u64>(w) + 3) >> 2) * 2;
        const u8* mask = src + row * static_cast<u64>(h);
        for (i32 y = 0; y < h; ++y)
            for (i32 x = 0; x < w; ++x) {
                const u64 at = static_cast<u64>(y) * row + static_cast<u64>(x >> 1);
                const int shift = (x & 1) ? 0 : 4;
                u8 v = FourBitIndex((src[at] >> shift) & 0xF);
                if (transparency) {
                    if ((mask[at] >> shift) & 8) v = 0;
                    else if (v == 0) v = darkest;
                }
                out[static_cast<u64>(y) * outRow + static_cast<u64>(x)] = v;
            }
        return;
    }
    const u64 plane = ((static_cast<u64>(w) + 15) >> 4) * 2;
    const u8* mask = src + plane * 4 * static_cast<u64>(h);
    for (i32 y = 0; y < h; ++y) {
        const u8* row = src + static_cast<u64>(y) * plane * 4;
        for (i32 x = 0; x < w; ++x) {
            const u64 byte = static_cast<u64>(x >> 3);
            const int bit = 7 - (x & 7);
            u32 c = 0;
            for (int k = 0; k < 4; ++k) c |= static_cast<u32>((row[k * plane + byte] >> bit) & 1) << k;
            u8 v = FourBitIndex(c);
            if (transparency) {
                if ((mask[static_cast<u64>(y) * plane + byte] >> bit) & 1) v = 0;
                else if (v == 0) v = darkest;
            }
            out[static_cast<u64>(y) * outRow + static_cast<u64>(x)] = v;
        }
    }
}

// A LOGPALETTE of 256 entries: what an 8-bit source going into a deeper context may bring.
bool IsFullPalette(const void* p) {
    u16 head[2];
    std::memcpy(head, p, sizeof head);
    return head[0] == 0x300 && head[1] == 0x100;
}

// Most bytes a run-length block of the image can take: every pixel its own run, every run of a
// row split at 255, the row table and the total.
u64 CodedBound(u64 w, u64 h, u64 bpp) { return 4 + 8 * h + h * (2 * w + 4 * (w / 255 + 2)) + w * h * bpp; }

ImageRecord* NewImageEntry(BankSet* context, u32* handle, i32 w, i32 h, u32 format, u32 flags, u32 colour,
                           u64 dataSize) {
    if (dataSize > kMaxImageData) return nullptr;
    *handle =
        AddBankEntry(context, BANK_IMAGES, IMAGE_RECORD_SIZE, static_cast<u32>(dataSize), BANK_ZERO_FILL, nullptr);
    if (*handle == 0) return nullptr;
    auto* image = reinterpret_cast<ImageRecord*>(GetBankEntry(context, BANK_IMAGES, *handle));
    image->width = static_cast<u32>(w);
    image->height = static_cast<u32>(h);
    image->format = format;
    image->flags = flags;
    image->transparentColor = colour;
    image->reserved = 0;
    return image;
}

// The last steps of every add: hot spot and action point, checksum, and sharing with an
// identical image already in the bank.
u32 FinishImage(BankSet* context, u32 handle, i32 hotX, i32 hotY, i32 actionX, i32 actionY, bool share) {
    auto* image = reinterpret_cast<ImageRecord*>(GetBankEntry(context, BANK_IMAGES, handle));
    image->hotX = Sign16(hotX);
    image->hotY = Sign16(hotY);
    image->actionX = Sign16(actionX);
    image->actionY = Sign16(actionY);
    detail::StampImage(image);
    return share ? detail::ShareImage(context, handle) : handle;
}

void FillInfo(const ImageRecord* image, ImageInfo* info) {
    info->refCount = image->header.refCount;
    info->width = static_cast<u16>(image->width);
    info->height = static_cast<u16>(image->height);
    info->format = static_cast<u8>(image->format);
    info->flags = static_cast<u8>(image->flags);
    info->reserved = 0;
    info->transparentColor = image->transparentColor;
}

// Re-codes a freshly converted plain image run-length: the coded entry replaces it. 0 (the plain
// image released) when memory ran out; the plain handle when coding gains nothing to measure.
u32 RecodeImage(BankSet* context, u32 handle) {
    auto* image = reinterpret_cast<ImageRecord*>(GetBankEntry(context, BANK_IMAGES, handle));
    const i32 w = static_cast<i32>(image->width), h = static_cast<i32>(image->height);
    detail::OwnedImpl view(detail::NewImageView(context, image));
    if (view.p == nullptr) {
        ReleaseBankEntry(context, BANK_IMAGES, handle);
        return 0;
    }
    const BitmapDesc& d = view.p->desc;
    // A block larger than the measuring pass can count is left plain.
    if (CodedBound(static_cast<u64>(w), static_cast<u64>(h), static_cast<u64>(d.bytesPerPixel)) > kMaxImageData)
        return handle;
    RleMeasure m{};
    d.routines->rleMeasure(&m, d.firstRow, w, h, d.rowStep, d.transparentRaw);
    if (m.totalSize == 0) return handle;
    TempBlock coded;
    if (coded.Zeroed(static_cast<u64>(m.totalSize) + 16) == nullptr) {
        ReleaseBankEntry(context, BANK_IMAGES, handle);
        return 0;
    }
    std::memcpy(coded.get(), &m, sizeof m);
    d.routines->rleWrite(coded.get(), d.firstRow, w, h, d.rowStep, d.transparentRaw);
    const u32 format = image->format, colour = image->transparentColor;
    cSurfaceImpl::Destroy(view.p);
    view.p = nullptr;
    ReleaseBankEntry(context, BANK_IMAGES, handle);
    u32 recoded = 0;
    ImageRecord* out = NewImageEntry(context, &recoded, w, h, format, ImageRunLength, colour, m.totalSize);
    if (out == nullptr) return 0;
    std::memcpy(detail::ImageData(out), coded.get(), m.totalSize);
    return recoded;
}

}  // namespace

namespace detail {

u64 ImagePlainSize(const ImageRecord* image) {
    return ImageDataSize(static_cast<i32>(image->width), static_cast<i32>(image->height),
                         BitsOfDepthCode(static_cast<int>(image->format)));
}

u8* ImageAlphaPlane(ImageRecord* image) {
    if ((image->flags & ImageRunLength) || !(image->flags & ImageAlpha)) return nullptr;
    return ImageData(image) + ImagePlainSize(image);
}

cImageSurface* NewImageView(const BankSet* context, ImageRecord* image) {
    cImageSurface* view = NewImpl<cImageSurface>(static_cast<int>(image->format), context->palette,
                                                 static_cast<i32>(image->width), static_cast<i32>(image->height),
                                                 image->transparentColor, ImageData(image), ImageAlphaPlane(image),
                                                 (image->flags & ImageRunLength) != 0);
    if (view != nullptr && view->desc.firstRow == nullptr) {
        cSurfaceImpl::Destroy(view);
        return nullptr;
    }
    return view;
}

void StampImage(ImageRecord* image) {
    image->header.checksum =
        EntryChecksum(reinterpret_cast<const u8*>(image) + sizeof(BankEntryHeader),
                      IMAGE_RECORD_SIZE - static_cast<u32>(sizeof(BankEntryHeader)) + image->header.dataSize);
}

cSurfaceImpl* NewPlainCopy(cImageSurface* view) {
    const i32 w = view->desc.width, h = view->desc.height;
    cSurfaceImpl* copy = view->CreateCompatible(w, h);
    if (copy == nullptr) return nullptr;
    // The row padding is copied out with the pixels, so it must not be whatever the heap held.
    std::memset(copy->desc.firstRow, 0, static_cast<size_t>(copy->desc.rowSize) * static_cast<size_t>(h));
    if (!view->Blit(copy, 0, 0, 0, 0, w, h, kBlitOpaque, 0, 0, kBlitCopyAlpha)) {
        cSurfaceImpl::Destroy(copy);
        return nullptr;
    }
    return copy;
}

u32 ShareImage(BankSet* context, u32 handle) {
    const BankEntryHeader* entry = GetBankEntry(context, BANK_IMAGES, handle);
    const u32 same = FindSameBankEntry(context, BANK_IMAGES, entry);
    if (same == 0) return handle;
    AddBankRef(context, BANK_IMAGES, same);
    ReleaseBankEntry(context, BANK_IMAGES, handle);
    return same;
}

i32 ReleaseImageMasks(BankSet* context, u32 handle) {
    ReleaseBankEntry(context, BANK_EDGE_MASKS, handle);
    return ReleaseBankEntry(context, BANK_MASKS, handle);
}

bool IsValidCodedBlock(const u8* block, u64 size, i32 width, i32 height, int bytesPerPixel) {
    if (block == nullptr || width < 1 || height < 1) return false;
    const u64 rows = static_cast<u64>(height);
    if (size < 4 + 8 * rows || Read32(block) != size) return false;
    const u8* base = block + 4;
    const u64 available = size - 4;
    const u64 countsStart = Read32(base), pixelsStart = Read32(base + 4);
    if (countsStart < 8 * rows || countsStart > pixelsStart || pixelsStart > available) return false;
    u64 c = countsStart, p = pixelsStart;
    for (u64 y = 0; y < rows; ++y) {
        // The coded blits find a row through its table entry and then read on in order.
        if (Read32(base + 8 * y) != c || Read32(base + 8 * y + 4) != p) return false;
        u64 covered = 0;
        while (covered < static_cast<u64>(width)) {
            if (c + 2 > pixelsStart) return false;
            const u32 skip = base[c], copy = base[c + 1];
            c += 2;
            covered += skip + copy;
            p += static_cast<u64>(copy) * static_cast<u64>(bytesPerPixel);
        }
        if (covered != static_cast<u64>(width) || p > available) return false;
    }
    return true;
}

}  // namespace detail

ImageRecord* GetImage(BankSet* context, u32 handle) {
    BankEntryHeader* entry = GetBankEntry(context, BANK_IMAGES, handle);
    if (entry == nullptr || entry->headerSize < IMAGE_RECORD_SIZE) return nullptr;
    auto* image = reinterpret_cast<ImageRecord*>(entry);
    if (image->width < 1 || image->width > 0xFFFF || image->height < 1 || image->height > 0xFFFF ||
        !IsStoredCode(image->format))
        return nullptr;
    return image;
}

u32 GetImageDataSize(u32 width, u32 height, u32 options) {
    const i32 w = static_cast<i32>(width & 0xFFFF), h = static_cast<i32>(height & 0xFFFF);
    u64 size = ImageDataSize(w, h, BitsOfDepthCode(static_cast<int>(options & IMAGE_OPT_DEPTH_MASK)));
    if (options & IMAGE_OPT_ALPHA) size += AlphaSize(static_cast<u64>(w), static_cast<u64>(h));
    return size > 0xFFFFFFFFu ? 0 : static_cast<u32>(size);
}

u32 AddImage(BankSet* context, u32 width, u32 height, i32 hotX, i32 hotY, i32 actionX, i32 actionY,
             u32 transparentColour, u32 options, const void* source, const void* extra) {
    if (context == nullptr) return 0;
    const i32 w = static_cast<i32>(width & 0xFFFF), h = static_cast<i32>(height & 0xFFFF);
    if (w == 0 || h == 0) return 0;
    const u32 storedCode = static_cast<u32>(BankSetDepthCode(context));
    u32 sourceCode = options & IMAGE_OPT_DEPTH_MASK;
    if (sourceCode == 0) sourceCode = storedCode;
    const bool fourBit = sourceCode == IMAGE_SOURCE_PACKED4 || sourceCode == IMAGE_SOURCE_PLANAR4;
    if (!IsStoredCode(storedCode) || (!fourBit && !IsStoredCode(sourceCode))) return 0;
    const bool withAlpha = (options & IMAGE_OPT_ALPHA) != 0;
    const bool keepCoded = (options & IMAGE_OPT_KEEP_CODED) != 0 && !withAlpha;
    bool coded = (options & IMAGE_OPT_CODED) != 0;
    const u32 packing = (options >> 8) & 7;
    // The alpha plane is read from right after the caller's pixels, which packed and 4-bit
    // sources do not have as plain bytes; a 4-bit source has no coded form.
    if (source != nullptr && withAlpha && (packing != 0 || fourBit)) return 0;
    if (source != nullptr && coded && fourBit) return 0;
    const u32 colour = AdjustColour(context, storedCode, transparentColour);
    const i32 storedBits = BitsOfDepthCode(static_cast<int>(storedCode));
    const u64 plainStored = ImageDataSize(w, h, storedBits);
    const u64 alphaSize = withAlpha ? AlphaSize(static_cast<u64>(w), static_cast<u64>(h)) : 0;
    const bool share = (options & IMAGE_OPT_SHARE) != 0;
    u32 handle = 0;

    if (source == nullptr) {
        if (NewImageEntry(context, &handle, w, h, storedCode, withAlpha ? ImageAlpha : 0, colour,
                          plainStored + alphaSize) == nullptr)
            return 0;
        return FinishImage(context, handle, hotX, hotY, actionX, actionY, share);
    }

    const u8* src = static_cast<const u8*>(source);
    i32 sourceBits = fourBit ? 4 : BitsOfDepthCode(static_cast<int>(sourceCode));
    const bool transparency = (options & IMAGE_OPT_TRANSPARENCY) != 0;
    // Bytes of the source's pixels: the block's total for a coded source.
    u64 sourcePixels = fourBit ? FourBitSourceSize(sourceCode, static_cast<u64>(w), static_cast<u64>(h), transparency)
                               : ImageDataSize(w, h, sourceBits);
    TempBlock unpacked;
    if (packing != 0) {
        if (coded) {
            // Only the pixel stream is packed: the total, the row table and the counts lead plain.
            const u64 total = Read32(src);
            const u64 leading = static_cast<u64>(Read32(src + 8)) + 4;
            if (total < 12 || leading > total || unpacked.Zeroed(total + 32) == nullptr) return 0;
            std::memcpy(unpacked.get(), src, static_cast<size_t>(leading));
            UnpackPixels(unpacked.get() + leading, static_cast<u32>(total - leading), src + leading, packing);
        } else {
            if (sourcePixels > kMaxImageData || unpacked.Zeroed(sourcePixels + 32) == nullptr) return 0;
            UnpackPixels(unpacked.get(), static_cast<u32>(sourcePixels), src, packing);
        }
        src = unpacked.get();
    }
    if (coded) {
        sourcePixels = Read32(src);
        if (!detail::IsValidCodedBlock(src, sourcePixels, w, h, (sourceBits + 7) / 8)) return 0;
    }
    TempBlock expanded;
    if (fourBit) {
        if (expanded.Zeroed(ImageDataSize(w, h, 8) + 16) == nullptr) return 0;
        ExpandFourBit(src, w, h, sourceCode, transparency, static_cast<u8>(GetContextDarkestIndex(context)),
                      expanded.get());
        src = expanded.get();
        sourceCode = 3;
        sourceBits = 8;
        sourcePixels = ImageDataSize(w, h, 8);
    }
    const u8* sourceAlpha = withAlpha ? src + sourcePixels : nullptr;

    if (sourceCode == storedCode && coded == keepCoded && extra == nullptr) {
        // Already in the bank's form: copied as it is.
        const u64 pixels = keepCoded ? sourcePixels : plainStored;
        ImageRecord* image = NewImageEntry(context, &handle, w, h, storedCode,
                                           (keepCoded ? ImageRunLength : 0) | (withAlpha ? ImageAlpha : 0), colour,
                                           pixels + alphaSize);
        if (image == nullptr) return 0;
        std::memcpy(detail::ImageData(image), src, static_cast<size_t>(pixels));
        if (withAlpha) std::memcpy(detail::ImageData(image) + pixels, sourceAlpha, static_cast<size_t>(alphaSize));
        return FinishImage(context, handle, hotX, hotY, actionX, actionY, share);
    }

    // Converted by the blitter from a view of the source onto a view of the new image.
    ImageRecord* image = NewImageEntry(context, &handle, w, h, storedCode, withAlpha ? ImageAlpha : 0, colour,
                                       plainStored + alphaSize);
    if (image == nullptr) return 0;
    PaletteRecord* sourcePalette = nullptr;
    const bool ownPalette = sourceBits == 8 && storedBits != 8 && extra != nullptr && IsFullPalette(extra);
    // Only the LOGPALETTE part is read, so a bare table serves as well as a palette record.
    if (ownPalette) sourcePalette = FindOrCreatePalette(static_cast<const LogPalette256*>(extra));
    int drawn = 0;
    if (!ownPalette || sourcePalette != nullptr) {
        detail::OwnedImpl view(detail::NewImageView(context, image));
        detail::OwnedImpl from(NewImpl<cImageSurface>(static_cast<int>(sourceCode),
                                              sourcePalette != nullptr ? sourcePalette : context->palette, w, h, colour,
                                              const_cast<u8*>(src), nullptr, coded));
        if (view.p != nullptr && from.p != nullptr && from.p->desc.firstRow != nullptr)
            drawn = from.p->Blit(view.p, 0, 0, 0, 0, w, h, kBlitOpaque, 0, 0, kBlitCopyAlpha);
    }
    ReleasePalette(sourcePalette);
    if (!drawn) {
        ReleaseBankEntry(context, BANK_IMAGES, handle);
        return 0;
    }
    if (withAlpha) std::memcpy(detail::ImageData(image) + plainStored, sourceAlpha, static_cast<size_t>(alphaSize));
    if (sourceBits == 8 && storedBits == 8 && extra != nullptr) {
        const u8* table = static_cast<const u8*>(extra);
        const u64 row = ImageRowSize(w, 8);
        for (i32 y = 0; y < h; ++y) {
            u8* p = detail::ImageData(image) + static_cast<u64>(y) * row;
            for (i32 x = 0; x < w; ++x) p[x] = table[p[x]];
        }
    }
    if (keepCoded) {
        handle = RecodeImage(context, handle);
        if (handle == 0) return 0;
    }
    return FinishImage(context, handle, hotX, hotY, actionX, actionY, share);
}

i32 DeleteImage(BankSet* context, u32 handle) {
    const bool present = GetBankEntry(context, BANK_IMAGES, handle) != nullptr;
    const i32 left = ReleaseBankEntry(context, BANK_IMAGES, handle);
    if (present && left == 0) detail::ReleaseImageMasks(context, handle);
    return left > 0 ? left : 0;
}

i32 AddImageRef(BankSet* context, u32 handle) {
    return GetImage(context, handle) != nullptr ? AddBankRef(context, BANK_IMAGES, handle) : 0;
}

int GetImageInfo(BankSet* context, u32 handle, ImageInfo* info) {
    const ImageRecord* image = GetImage(context, handle);
    if (image == nullptr || info == nullptr) return 0;
    FillInfo(image, info);
    info->checksum = image->header.checksum & 0xFFFF;
    info->dataSize = image->header.dataSize;
    info->hotX = static_cast<i16>(image->hotX);
    info->hotY = static_cast<i16>(image->hotY);
    info->actionX = static_cast<i16>(image->actionX);
    info->actionY = static_cast<i16>(image->actionY);
    return 1;
}

int GetTransformedImageInfo(BankSet* context, u32 handle, i32 angle, float scaleX, float scaleY, ImageInfo* info) {
    const ImageRecord* image = GetImage(context, handle);
    if (image == nullptr || info == nullptr) return 0;
    FillInfo(image, info);
    info->checksum = 0;
    info->dataSize = 0;
    double w = image->width, h = image->height;
    double hx = image->hotX, hy = image->hotY, ax = image->actionX, ay = image->actionY;
    if (scaleX != 1.0f) {
        w = std::trunc(w * scaleX);
        hx = std::trunc(hx * scaleX);
        ax = std::trunc(ax * scaleX);
    }
    if (scaleY != 1.0f) {
        h = std::trunc(h * scaleY);
        hy = std::trunc(hy * scaleY);
        ay = std::trunc(ay * scaleY);
    }
    if (angle != 0) {
        double sn, cs;
        if (angle == 90) {
            sn = 1;
            cs = 0;
        } else if (angle == 270) {
            sn = -1;
            cs = 0;
        } else {
            const double radians = angle * 0.01745329251993889;
            sn = std::sin(radians);
            cs = std::cos(radians);
        }
        const double hs = std::round(h * sn), ws = -std::round(w * sn);
        const double hc = cs == 0 ? 0 : std::round(h * cs), wc = cs == 0 ? 0 : std::round(w * cs);
        const double minX = std::fmin(std::fmin(0, hs), std::fmin(wc + hs, wc));
        const double maxX = std::fmax(std::fmax(0, hs), std::fmax(wc + hs, wc));
        const double minY = std::fmin(std::fmin(0, hc), std::fmin(hc + ws, ws));
        const double maxY = std::fmax(std::fmax(0, hc), std::fmax(hc + ws, ws));
        auto turn = [&](double& px, double& py) {
            const double x = std::trunc(px * cs + py * sn) - minX;
            const double y = std::trunc(py * cs - px * sn) - minY;
            px = x;
            py = y;
        };
        turn(hx, hy);
        turn(ax, ay);
        w = maxX - minX;
        h = maxY - minY;
    }
    // 16-bit fields: the values wrap as the record stores them. A scale so large (or not a number)
    // that the value leaves 64 bits gives 0 rather than an undefined conversion.
    auto field = [](double v) { return v > -9.0e18 && v < 9.0e18 ? static_cast<i64>(v) : 0; };
    info->width = static_cast<u16>(field(w));
    info->height = static_cast<u16>(field(h));
    info->hotX = static_cast<i16>(static_cast<u16>(field(hx)));
    info->hotY = static_cast<i16>(static_cast<u16>(field(hy)));
    info->actionX = static_cast<i16>(static_cast<u16>(field(ax)));
    info->actionY = static_cast<i16>(static_cast<u16>(field(ay)));
    return 1;
}

int IsImageBlank(BankSet* context, u32 handle) {
    ImageRecord* image = GetImage(context, handle);
    if (image == nullptr) return 0;
    detail::OwnedImpl view(detail::NewImageView(context, image));
    return view.p != nullptr ? view.p->IsBlank() : 0;
}

int ImageToSurface(BankSet* context, u32 handle, cSurface* surface, u32 mode) {
    ImageRecord* image = GetImage(context, handle);
    if (image == nullptr || surface == nullptr) return 0;
    cImageSurface* view = detail::NewImageView(context, image);
    if (view == nullptr) return 0;
    if (mode == 1 && (image->flags & ImageRunLength)) {
        // A plain copy that can be drawn on; without memory for it the surface is left as it was.
        cSurfaceImpl* copy = detail::NewPlainCopy(view);
        cSurfaceImpl::Destroy(view);
        if (copy == nullptr) return 0;
        surface->Attach(copy);
        return 1;
    }
    surface->Attach(view);
    return 1;
}

void ReleaseSurfaceImage(cSurface* surface) {
    if (surface != nullptr) surface->Delete();
}

}  // namespace korvel
