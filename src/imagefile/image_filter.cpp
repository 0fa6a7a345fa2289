// The image filter base class: the image's description and the conversion of native rows to the
// caller's depth and palette. Plug-ins build this file into themselves (they link nothing of the
// library), so it uses nothing but the C run-time heap; inside the library the blocks come from
// the retrying allocators, which hand out the same heap's blocks.
#include <cstdlib>
#include <cstring>
#include <new>

#include "korvel/imagefile.h"

#if defined(KORVEL_BUILDING)
#include "korvel/memory.h"
#include "runtime/export_vtable.h"

KORVEL_EXPORT_VTABLE(kv_vt_cImageFilter, "N6korvel12cImageFilterE");
#endif

namespace korvel {
namespace {

void* TakeZeroed(size_t size) {
#if defined(KORVEL_BUILDING)
    void* block = nullptr;
    return AllocZeroRetry(size, &block) ? block : nullptr;
#else
    return std::calloc(1, size);
#endif
}

template <class T>
void Release(T*& block) {
    std::free(block);
    block = nullptr;
}

// Bytes of a palette block holding count entries.
size_t PaletteBytes(int count) { return 4 + static_cast<size_t>(count) * 4; }

// The entries a block holds: a plug-in may write any count, the block never has more than 256.
int EntryCount(const ImagePalette& p) { return p.count > 256 ? 256 : p.count; }

bool SameColours(const ImagePalette& a, const ImagePalette& b) {
    const int count = EntryCount(a);
    if (count != EntryCount(b)) return false;
    for (int i = 0; i < count; ++i)
        if (std::memcmp(&a.entries[i], &b.entries[i], 3) != 0) return false;
    return true;
}

// The value that marks a colour-cache key not yet computed.
constexpr u8 kUncached = 253;

u32 Load16(const u8* p) { return p[0] | (p[1] << 8); }
void Store16(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}

struct Rgb8 {
    u32 r, g, b;
};

// A native pixel as 8-bit red, green and blue (the low bits of 15- and 16-bit fields zero).
Rgb8 Unpack(const u8* p, int depth) {
    switch (depth) {
        case 15: {
            const u32 v = Load16(p);
            return {(v >> 7) & 0xF8, (v >> 2) & 0xF8, (v << 3) & 0xF8};
        }
        case 16: {
            const u32 v = Load16(p);
            return {(v >> 8) & 0xF8, (v >> 3) & 0xFC, (v << 3) & 0xF8};
        }
        default:  // 24 and 32: blue, green, red
            return {p[2], p[1], p[0]};
    }
}

u32 Pack555(Rgb8 c) { return ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3); }
u32 Pack565(Rgb8 c) { return ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3); }

// The 5-6-5 key of a native pixel of 15 bits and more.
u32 KeyOf(const u8* p, int depth) {
    if (depth == 16) return Load16(p);
    if (depth == 15) {
        const u32 v = Load16(p);
        return ((v & 0x7FE0) << 1) | (v & 0x1F);
    }
    return Pack565(Unpack(p, depth));
}

void Put(u8* dst, int targetDepth, Rgb8 c) {
    switch (targetDepth) {
        case 15: Store16(dst, Pack555(c)); break;
        case 16: Store16(dst, Pack565(c)); break;
        case 24:
            dst[0] = static_cast<u8>(c.b);
            dst[1] = static_cast<u8>(c.g);
            dst[2] = static_cast<u8>(c.r);
            break;
        default:
            dst[0] = static_cast<u8>(c.b);
            dst[1] = static_cast<u8>(c.g);
            dst[2] = static_cast<u8>(c.r);
            dst[3] = 0;
            break;
    }
}

}  // namespace

cImageFilter::cImageFilter() = default;

cImageFilter::~cImageFilter() {
    Release(palette);
    Release(targetPalette);
    Release(remapSource);
    Release(remapTable);
    Release(colorCache);
}

cImageFilter* cImageFilter::DeletingDestructor(u32 flags) {
    this->~cImageFilter();
    if (flags & 1u) ::operator delete(static_cast<void*>(this));
    return this;
}

void cImageFilter::Reserved2(int, int) {}
u32 cImageFilter::GetSaveDepths() {
    return IMAGE_SAVE_8 | IMAGE_SAVE_15 | IMAGE_SAVE_16 | IMAGE_SAVE_24 | IMAGE_SAVE_32;
}
int cImageFilter::Reserved6() { return 1; }
void cImageFilter::SetOption(int) {}
int cImageFilter::HandlesImages() { return 0; }
int cImageFilter::HandlesAnimations() { return 0; }
int cImageFilter::CanSave() { return 0; }
int cImageFilter::CanSaveAnimation() { return 0; }
u32 cImageFilter::SaveImage(cOutputStream*, const u8*, int, int, int, int, const ImagePalette*, const u8*, int) {
    return IMAGE_ERR_UNSUPPORTED;
}
void cImageFilter::EndRead(cInputStream*) {}
void cImageFilter::EndSave(cOutputStream*) {}
int cImageFilter::GetWidth() { return width; }
int cImageFilter::GetHeight() { return height; }
int cImageFilter::GetPitch() { return pitch; }
int cImageFilter::GetDepth() { return depth; }
int cImageFilter::GetDataSize() { return pitch * height; }
ImagePalette* cImageFilter::GetPalette() { return palette; }
int cImageFilter::GetTransparentColor(Colour*) { return 0; }
int cImageFilter::HasAlpha() { return hasAlpha; }
int cImageFilter::IsAnimation() { return 0; }
int cImageFilter::GetFrameCount() { return frameCount; }
int cImageFilter::GetFrameIndex() { return frameIndex; }
void cImageFilter::GetFrameRect(ImageRect* rect) {
    if (rect != nullptr) *rect = ImageRect{0, 0, width, height};
}
int cImageFilter::FrameQuery31() { return 0; }
int cImageFilter::FrameQuery32() { return 0; }
int cImageFilter::FrameQuery33() { return frameWord33; }
int cImageFilter::FrameQuery34(int) { return frameWord34; }
int cImageFilter::FrameQuery35() { return 1; }
int cImageFilter::FrameQuery36() { return 0; }
void cImageFilter::Rewind() {}
u32 cImageFilter::BeginSaveAnimation(cOutputStream*, int, int, int, int, int, int, int, int, int) {
    return IMAGE_ERR_UNSUPPORTED;
}
u32 cImageFilter::SaveFrame(cOutputStream*, const u8*, const u8*, int, int, int, int, const ImagePalette*, int, int,
                            int, int, int) {
    return IMAGE_ERR_UNSUPPORTED;
}
void cImageFilter::EndSaveAnimation(cOutputStream*, int) {}

void cImageFilter::ComputeRowBytes() {
    bytesPerPixel = (depth + 1) / 8;
    switch (depth) {
        case 1: rowBytes = ((width + 15) / 16) * 2; break;
        case 4: rowBytes = (width + 1) / 2; break;
        case 15:
        case 16: rowBytes = width * 2; break;
        case 24: rowBytes = width * 3; break;
        case 32: rowBytes = width * 4; break;
        default: rowBytes = width; break;
    }
}

int cImageFilter::CreatePalette(int count) {
    if (palette != nullptr) {
        std::memset(palette->entries, 0, sizeof palette->entries);
    } else {
        palette = static_cast<ImagePalette*>(TakeZeroed(sizeof(ImagePalette)));
        if (palette == nullptr) return 0;
        palette->version = 0x300;
    }
    // A block the filter makes holds 256 entries, never more.
    palette->count = static_cast<u16>(count < 0 ? 0 : count > 256 ? 256 : count);
    return 1;
}

int cImageFilter::FindNearestColor(const ImagePalette* palette, int red, int green, int blue) {
    if (palette == nullptr || palette->count == 0) return 0;
    auto distance = [&](int i) {
        const PaletteEntry& e = palette->entries[i];
        return std::abs(red - e.red) + std::abs(green - e.green) + std::abs(blue - e.blue);
    };
    const int count = EntryCount(*palette);
    int best = 0;
    int bestDistance = distance(0);
    for (int i = 1; i < count && bestDistance != 0; ++i) {
        const int d = distance(i);
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

int cImageFilter::BuildRemap() {
    conversionNeeded = 1;
    if (palette == nullptr || targetPalette == nullptr) return 0;
    const int count = EntryCount(*palette);
    if (remapSource != nullptr && remapSource->count != count) Release(remapSource);
    if (remapSource == nullptr) {
        remapSource = static_cast<ImagePalette*>(TakeZeroed(PaletteBytes(count)));
        if (remapSource == nullptr) return 0;
    }
    std::memcpy(remapSource, palette, PaletteBytes(count));
    remapSource->count = static_cast<u16>(count);
    if (remapTable == nullptr) {
        remapTable = static_cast<u8*>(TakeZeroed(256));
        if (remapTable == nullptr) return 0;
    }
    for (int i = 0; i < count; ++i) {
        const PaletteEntry& e = palette->entries[i];
        remapTable[i] = static_cast<u8>(FindNearestColor(targetPalette, e.red, e.green, e.blue));
    }
    return 1;
}

int cImageFilter::UpdateConversion() {
    conversionNeeded = targetDepth != depth ? 1 : 0;
    if (targetDepth != 8) return 1;
    if (depth == 8) {
        if (palette == nullptr || targetPalette == nullptr) return 1;
        if (remapTable != nullptr && remapSource != nullptr && !targetPaletteChanged &&
            SameColours(*palette, *remapSource)) {
            conversionNeeded = 1;  // the table built before still holds
            return 1;
        }
        targetPaletteChanged = 0;
        if (!SameColours(*palette, *targetPalette)) return BuildRemap();
        Release(remapSource);
        Release(remapTable);
        return 1;
    }
    if (targetPalette == nullptr) return 1;
    const bool fresh = colorCache == nullptr;
    if (fresh) {
        colorCache = static_cast<u8*>(TakeZeroed(65536));
        if (colorCache == nullptr) return 0;
    }
    if (fresh || targetPaletteChanged) {
        std::memset(colorCache, kUncached, 65536);
        for (int i = 0; i < targetPalette->count; ++i) {
            const PaletteEntry& e = targetPalette->entries[i];
            colorCache[((e.red >> 3) << 11) | ((e.green >> 2) << 5) | (e.blue >> 3)] = static_cast<u8>(i);
        }
    }
    targetPaletteChanged = 0;
    return 1;
}

u32 cImageFilter::SetOutputFormat(int outDepth, const ImagePalette* outPalette) {
    switch (outDepth) {
        case 8: {
            targetDepth = 8;
            targetBytesPerPixel = 1;
            if (outPalette == nullptr || outPalette->count > 256) return IMAGE_ERR_ARGUMENT;
            if (depth == 8 && outPalette == palette) {
                Release(targetPalette);
                Release(remapSource);
                Release(remapTable);
                Release(colorCache);
                conversionNeeded = 0;
                return 0;
            }
            const bool had = targetPalette != nullptr;
            if (!had) {
                targetPalette = static_cast<ImagePalette*>(TakeZeroed(sizeof(ImagePalette)));
                if (targetPalette == nullptr) return IMAGE_ERR_OUT_OF_MEMORY;
            }
            const size_t bytes = PaletteBytes(outPalette->count);
            if (!had || std::memcmp(targetPalette, outPalette, bytes) != 0) targetPaletteChanged = 1;
            std::memcpy(targetPalette, outPalette, bytes);
            break;
        }
        case 15:
        case 16:
        case 24:
        case 32:
            targetDepth = outDepth;
            targetBytesPerPixel = (outDepth + 1) / 8;
            Release(targetPalette);
            break;
        default: return IMAGE_ERR_ARGUMENT;
    }
    return UpdateConversion() ? 0 : IMAGE_ERR_OUT_OF_MEMORY;
}

void cImageFilter::ConvertPixels(u8* dst, const u8* src, int count) {
    if (dst == nullptr || src == nullptr || count <= 0) return;
    const int from = depth;
    const int to = targetDepth != 0 ? targetDepth : depth;  // no output format set: native rows
    if (from == to && !(from == 8 && remapTable != nullptr)) {
        std::memcpy(dst, src, static_cast<size_t>(count) * ((from + 1) / 8));
        return;
    }
    const int dstStep = (to + 1) / 8;
    if (from == 8) {
        for (int i = 0; i < count; ++i, dst += dstStep) {
            const u8 index = src[i];
            if (to == 8) {
                *dst = remapTable[index];
                continue;
            }
            Rgb8 c{0, 0, 0};
            if (palette != nullptr && index < palette->count)
                c = {palette->entries[index].red, palette->entries[index].green, palette->entries[index].blue};
            Put(dst, to, c);
        }
        return;
    }
    const int srcStep = (from + 1) / 8;
    for (int i = 0; i < count; ++i, src += srcStep, dst += dstStep) {
        if (to == 8) {
            const u32 key = KeyOf(src, from);
            if (colorCache == nullptr) {
                *dst = 0;
                continue;
            }
            if (colorCache[key] == kUncached)
                colorCache[key] = static_cast<u8>(
                    FindNearestColor(targetPalette, (key >> 8) & 0xF8, (key >> 3) & 0xFC, (key << 3) & 0xF8));
            *dst = colorCache[key];
        } else if (to == 24 && from == 32) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        } else if (to == 32 && from == 24) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = 0;
        } else if (to == 15 && from == 16) {
            const u32 v = Load16(src);
            Store16(dst, ((v >> 1) & 0x7FE0) | (v & 0x1F));
        } else if (to == 16 && from == 15) {
            const u32 v = Load16(src);
            Store16(dst, ((v & 0x7FE0) << 1) | (v & 0x1F));
        } else {
            Put(dst, to, Unpack(src, from));
        }
    }
}

}  // namespace korvel
