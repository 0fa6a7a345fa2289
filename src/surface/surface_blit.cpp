// The memory blitter's clipping and dispatch layer.
#include <cstdlib>
#include <cstring>

#include "korvel/memory.h"
#include "surface/surface_classes.h"

namespace korvel {
namespace {

constexpr u32 kBlitTransparent = 1;
constexpr u32 kBlitCopyAlpha = 2;

struct BlitRect {
    i32 destX, destY, srcX, srcY, width, height;
};

// The source rectangle is clipped to the whole source, the destination to the destination's
// clip rectangle; each cut moves the other rectangle's origin by the same amount.
bool ClipBlit(const BitmapDesc& src, const BitmapDesc& dst, BlitRect& r) {
    i64 dx = r.destX, dy = r.destY, sx = r.srcX, sy = r.srcY, w = r.width, h = r.height;
    if (sx < 0) { dx -= sx; w += sx; sx = 0; }
    if (sy < 0) { dy -= sy; h += sy; sy = 0; }
    if (sx + w > src.width) w = src.width - sx;
    if (sy + h > src.height) h = src.height - sy;
    if (dx < dst.clipLeft) { sx += dst.clipLeft - dx; w -= dst.clipLeft - dx; dx = dst.clipLeft; }
    if (dy < dst.clipTop) { sy += dst.clipTop - dy; h -= dst.clipTop - dy; dy = dst.clipTop; }
    if (dx + w > dst.clipRight) w = dst.clipRight - dx;
    if (dy + h > dst.clipBottom) h = dst.clipBottom - dy;
    if (w <= 0 || h <= 0) return false;
    r = BlitRect{static_cast<i32>(dx), static_cast<i32>(dy), static_cast<i32>(sx), static_cast<i32>(sy),
                 static_cast<i32>(w), static_cast<i32>(h)};
    return true;
}

// The stored value of a pixel: what transparentRaw is compared with (all four bytes at 32 bits).
u32 RawAt(const BitmapDesc& s, i32 x, i32 y) {
    const u8* p = s.Pixel(x, y);
    switch (s.bytesPerPixel) {
        case 1: return p[0];
        case 2: return static_cast<u32>(p[0] | (p[1] << 8));
        case 3: return static_cast<u32>(p[0] | (p[1] << 8) | (p[2] << 16));
        default: return static_cast<u32>(p[0] | (p[1] << 8) | (p[2] << 16)) | (static_cast<u32>(p[3]) << 24);
    }
}

// Colour of a source pixel as the destination sees it.
u32 SourceColour(const BitmapDesc& s, i32 x, i32 y) {
    const u32 v = s.routines->getPixel(const_cast<BitmapDesc*>(&s), x, y);
    if (s.bits != 8) return v;
    if (s.palette == nullptr) return 0;
    const PaletteEntry& e = s.palette->entries[v & 0xFF];
    return Rgb(e.red, e.green, e.blue);
}

// Depth-converting copy, pixel by pixel through colours. Transparent mode skips the source's
// transparent raw value.
void ConvertingCopy(const BitmapDesc& s, BitmapDesc& d, const BlitRect& r, bool transparent) {
    for (i32 y = 0; y < r.height; ++y) {
        for (i32 x = 0; x < r.width; ++x) {
            const i32 sx = r.srcX + x, sy = r.srcY + y;
            if (transparent && RawAt(s, sx, sy) == s.transparentRaw) continue;
            u32 c = SourceColour(s, sx, sy);
            if (d.bits == 8) c = SURFACE_PALETTE_INDEX | static_cast<u32>(PaletteNearestIndex(d.palette, c));
            d.routines->setPixel(&d, r.destX + x, r.destY + y, c);
        }
    }
}

void CopyAlphaRows(const BitmapDesc& s, BitmapDesc& d, const BlitRect& r) {
    for (i32 y = 0; y < r.height; ++y)
        std::memcpy(d.alphaFirstRow + static_cast<i64>(r.destY + y) * d.alphaRowStep + r.destX,
                    s.alphaFirstRow + static_cast<i64>(r.srcY + y) * s.alphaRowStep + r.srcX,
                    static_cast<size_t>(r.width));
}

}  // namespace

namespace detail {

bool EnsureAlphaPlane(cSurfaceImpl* impl) {
    BitmapDesc& d = impl->desc;
    if (d.alphaFirstRow != nullptr) return true;
    const u64 rowSize = static_cast<u64>((d.width + 3) & ~3);
    const u64 bytes = rowSize * static_cast<u64>(d.height);
    if (d.width < 1 || d.height < 1 || bytes > kMaxBlockBytes) return false;
    void* block = nullptr;
    if (!AllocZeroRetry(static_cast<size_t>(bytes), &block)) return false;
    d.alphaBlock = d.alphaFirstRow = static_cast<u8*>(block);
    d.alphaRowSize = static_cast<u32>(rowSize);
    d.alphaRowStep = static_cast<i32>(rowSize);
    d.flags |= DESC_FLAG_OWNS_ALPHA;
    return true;
}

}  // namespace detail

int cSurfaceImpl::Blit(cSurfaceImpl* dest, i32 destX, i32 destY, i32 srcX, i32 srcY, i32 width, i32 height,
                       u32 mode, u32 effect, u32 param, u32 flags) {
    if (mode >= 2 || effect >= 13 || effect == 7) return 0;
    if (effect == 1 && param == 0) effect = 0;
    if (effect == 1 && param == 128) return 1;
    // A coded destination would be overwritten as if it were plain rows.
    if (dest == nullptr || dest->IsDCOnly() || IsRleRoutines(dest->desc.routines)) return 0;
    BlitRect r{destX, destY, srcX, srcY, width, height};
    if (!ClipBlit(desc, dest->desc, r)) return 0;
    const bool transparent = mode == kBlitTransparent;
    if (effect != 0) return 0;  // ink effects are not available yet

    if (!Lock()) return 0;
    if (!dest->Lock()) {
        Unlock();
        return 0;
    }
    BitmapDesc& s = desc;
    BitmapDesc& d = dest->desc;
    if (s.firstRow != nullptr && d.firstRow != nullptr) {
        if (s.bits != d.bits) {
            if (IsRleRoutines(s.routines)) {
                // Reading a coded source pixel by pixel needs a plain copy first.
                cSurfaceImpl* plain = CreateCompatible(s.width, s.height);
                if (plain == nullptr) {
                    dest->Unlock();
                    Unlock();
                    return 0;
                }
                s.routines->blitOpaque(&plain->desc, 0, 0, &s, 0, 0, s.width, s.height);
                ConvertingCopy(plain->desc, d, r, transparent);
                Destroy(plain);
            } else {
                ConvertingCopy(s, d, r, transparent);
            }
        } else if (transparent) {
            s.routines->blitTransparent(&d, r.destX, r.destY, &s, r.srcX, r.srcY, r.width, r.height);
        } else {
            s.routines->blitOpaque(&d, r.destX, r.destY, &s, r.srcX, r.srcY, r.width, r.height);
        }
        if (!transparent && (flags & kBlitCopyAlpha) && s.alphaFirstRow != nullptr &&
            detail::EnsureAlphaPlane(dest))
            CopyAlphaRows(s, d, r);
    }
    dest->Unlock();
    Unlock();
    return 1;
}

int cSurfaceImpl::MoveRect(i32 destX, i32 destY, i32 srcX, i32 srcY, i32 width, i32 height) {
    auto inside = [this](i64 x, i64 y, i64 w, i64 h) {
        return x >= 0 && y >= 0 && w >= 0 && h >= 0 && x + w <= desc.width && y + h <= desc.height;
    };
    if (!inside(destX, destY, width, height) || !inside(srcX, srcY, width, height)) return 0;
    if (IsRleRoutines(desc.routines) || !Lock()) return 0;
    if (desc.firstRow != nullptr) {
        const size_t bytes = static_cast<size_t>(width) * desc.bytesPerPixel;
        // Rows are walked away from the overlap so no row is read after it was written.
        const bool upward = destY > srcY;
        for (i32 i = 0; i < height; ++i) {
            const i32 row = upward ? height - 1 - i : i;
            std::memmove(desc.Pixel(destX, destY + row), desc.Pixel(srcX, srcY + row), bytes);
        }
    }
    Unlock();
    return 1;
}

int cSurfaceImpl::BlitCallback(cSurfaceImpl*, i32, i32, i32, i32, i32, i32, u32, BlitCombineFn, u32) { return 0; }

int cSurfaceImpl::FilterBlit(cSurfaceImpl*, i32, i32, i32, i32, i32, i32, i32, i32, i32, i32, i32, i32,
                             FilterBlitFn, u32) {
    return 0;
}

}  // namespace korvel
