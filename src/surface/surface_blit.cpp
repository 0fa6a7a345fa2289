// The memory blitter's clipping and dispatch layer, the combine-function and filter blits, and
// the edge smoothers.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "korvel/memory.h"
#include "surface/blit_effects.h"
#include "surface/pixel_convert.h"
#include "surface/surface_classes.h"

namespace korvel {
namespace {

constexpr u32 kBlitTransparent = 1;
constexpr u32 kBlitSmoothEdges = 1;
constexpr u32 kBlitCopyAlpha = 2;

struct BlitRect {
    i32 destX, destY, srcX, srcY, width, height;
};

// The source rectangle is clipped to the whole source, the destination to the destination's
// clip rectangle; each cut moves the other rectangle's origin by the same amount.
[[gnu::always_inline]] inline bool ClipBlit(const BitmapDesc& src, const BitmapDesc& dst, BlitRect& r) {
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

// Colour of a source pixel as the destination sees it.
u32 SourceColour(const BitmapDesc& s, i32 x, i32 y) {
    const u32 v = s.routines->getPixel(const_cast<BitmapDesc*>(&s), x, y);
    if (s.bits != 8) return v;
    if (s.palette == nullptr) return 0;
    const PaletteEntry& e = s.palette->entries[v & 0xFF];
    return Rgb(e.red, e.green, e.blue);
}

// The transparent raw value a surface of d's depth and palette takes for a colour (what
// SetTransparentColor stores there).
u32 KeyRawLike(const BitmapDesc& d, u32 colour) {
    colour &= 0xFFFFFF;
    if (colour == 0) return 0;
    if (d.bits == 8) return d.palette != nullptr ? static_cast<u32>(PaletteNearestIndex(d.palette, colour)) : 0;
    return ColourToRaw(d.bits, colour);
}

// Depth-converting copy, pixel by pixel through colours, stored as the converting routine stores
// them (black kept apart at 15 and 16 bits). Transparent mode skips the pixels whose converted
// value is the source's transparent colour as the destination's depth stores it: the decision a
// copy into a work surface of the destination's kind and a keyed blit from there would make, so
// a 32-bit key with a stray fourth byte is skipped and a colour that lands on the key is too.
void ConvertingCopy(const BitmapDesc& s, BitmapDesc& d, const BlitRect& r, bool transparent) {
    const u32 key = KeyRawLike(d, s.transparentColor);
    for (i32 y = 0; y < r.height; ++y) {
        for (i32 x = 0; x < r.width; ++x) {
            const i32 sx = r.srcX + x, sy = r.srcY + y;
            const u32 raw = pix::ref::ConvertedRaw(&d, SourceColour(s, sx, sy));
            if (transparent && raw == key) continue;
            pix::StoreRaw(d.Pixel(r.destX + x, r.destY + y), d.bytesPerPixel, raw);
        }
    }
}

// The rows of the table where it has one for the pair, else the per-pixel routine above.
void ConvertingBlit(const BitmapDesc& s, BitmapDesc& d, const BlitRect& r, bool transparent, bool reference) {
    const pix::ConvertRowFn row = reference ? nullptr : pix::ConvertRowFor(s, d, transparent);
    if (row == nullptr) {
        ConvertingCopy(s, d, r, transparent);
        return;
    }
    const u32 key = transparent ? KeyRawLike(d, s.transparentColor) : 0;
    for (i32 y = 0; y < r.height; ++y)
        row(d.Pixel(r.destX, r.destY + y), s.Pixel(r.srcX, r.srcY + y), r.width, key);
}

bool ConvertReference() {
    static const bool reference = pix::ReferenceRequested();
    return reference;
}

void CopyAlphaRows(const BitmapDesc& s, BitmapDesc& d, const BlitRect& r) {
    for (i32 y = 0; y < r.height; ++y)
        std::memcpy(d.alphaFirstRow + static_cast<i64>(r.destY + y) * d.alphaRowStep + r.destX,
                    s.alphaFirstRow + static_cast<i64>(r.srcY + y) * s.alphaRowStep + r.srcX,
                    static_cast<size_t>(r.width));
}

}  // namespace

namespace pix {

void ConvertingCopyRect(const BitmapDesc& s, BitmapDesc& d, i32 destX, i32 destY, i32 srcX, i32 srcY, i32 width,
                        i32 height, bool keyed, bool reference) {
    ConvertingBlit(s, d, BlitRect{destX, destY, srcX, srcY, width, height}, keyed, reference);
}

}  // namespace pix

namespace {

// The edge smoothers of Blit's flag bit 0, ordinary FilterBlit functions over a 3 × 3 block (D and
// S row by row, [4] the pixel). A pixel is smoothed only where the source left it alone and the
// drawn area touches it on both axes; its colour becomes a 24-weight mean in which transparent
// neighbours count as the pixel itself.
u32 SmoothBlock(const u32* D, const u32* S, u32 transparent, u32 background) {
    auto see = [&](int i) { return S[i] == transparent; };
    if (!see(4) || (see(1) && see(7)) || (see(3) && see(5))) return D[4];
    // The background smoother reads black destination pixels as the background colour; the
    // pixel it returns unchanged above is the one that was there.
    auto dest = [&](int i) { return background != 0 && D[i] == 0 ? background : D[i]; };
    static constexpr u32 kWeight[9] = {1, 2, 1, 2, 12, 2, 1, 2, 1};
    const u32 centre = dest(4);
    u32 sum[3] = {0, 0, 0};
    for (int i = 0; i < 9; ++i) {
        const u32 c = i == 4 || see(i) ? centre : dest(i);
        for (int k = 0; k < 3; ++k) sum[k] += kWeight[i] * ((c >> (8 * k)) & 0xFF);
    }
    return Rgb(sum[0] / 24, sum[1] / 24, sum[2] / 24);
}

u32 KORVEL_STDCALL SmoothTransparentEdge(const u32* destBlock, const u32* srcBlock, u32 transparentColour) {
    return SmoothBlock(destBlock, srcBlock, transparentColour, 0);
}

// Source positions count as transparent where they are black.
u32 KORVEL_STDCALL SmoothOverBackground(const u32* destBlock, const u32* srcBlock, u32 background) {
    return SmoothBlock(destBlock, srcBlock, 0, background);
}

// A plain copy of a coded surface, for the operations that read source pixels one by one.
cSurfaceImpl* PlainCopy(cSurfaceImpl* coded) {
    BitmapDesc& s = coded->desc;
    cSurfaceImpl* plain = coded->CreateCompatible(s.width, s.height);
    if (plain == nullptr) return nullptr;
    if (IsRleRoutines(plain->desc.routines) || plain->desc.firstRow == nullptr) {
        cSurfaceImpl::Destroy(plain);
        return nullptr;
    }
    s.routines->blitOpaque(&plain->desc, 0, 0, &s, 0, 0, s.width, s.height);
    return plain;
}

using detail::LockBoth;
using detail::UnlockBoth;

// Colour of a pixel through its own palette at 8 bits.
u32 ColourAt(const BitmapDesc& s, i32 x, i32 y) {
    const u32 v = s.routines->getPixel(const_cast<BitmapDesc*>(&s), x, y);
    if (s.bits != 8) return v;
    return s.palette != nullptr ? PaletteColour(s.palette, static_cast<u8>(v)) : 0;
}

i32 Clamp(i64 v, i32 lo, i32 hiExclusive) {
    return static_cast<i32>(v < lo ? lo : v >= hiExclusive ? hiExclusive - 1 : v);
}

}  // namespace

int cSurfaceImpl::Blit(cSurfaceImpl* dest, i32 destX, i32 destY, i32 srcX, i32 srcY, i32 width, i32 height,
                       u32 mode, u32 effect, u32 param, u32 flags) {
    // The codes arrive unsigned: a negative effect is a large one.
    if (mode >= 2 || effect >= pix::fx::kEffectCount || effect == pix::fx::kEffectReserved) return 0;
    if (effect == 1) {
        if (param == 0) effect = 0;
        else if (param == 128) return 1;
    }
    // A coded destination would be overwritten as if it were plain rows.
    if (dest == nullptr || IsRleRoutines(dest->desc.routines) || dest->IsDCOnly()) return 0;
    BlitRect r{destX, destY, srcX, srcY, width, height};
    if (!ClipBlit(desc, dest->desc, r)) return 0;
    const bool transparent = mode == kBlitTransparent;
    BitmapDesc& s = desc;
    BitmapDesc& d = dest->desc;

    // An opaque blit that carries the source's alpha plane makes the destination's plane before
    // any pixel is drawn: when it cannot be had, nothing is drawn (pixels without their plane
    // would be a half-done copy).
    const bool copyAlpha = !transparent && (flags & kBlitCopyAlpha) && s.alphaFirstRow != nullptr;
    if (copyAlpha && d.alphaFirstRow == nullptr) {
        if (!LockBoth(this, dest)) return 0;
        const bool made = s.firstRow == nullptr || d.firstRow == nullptr || detail::EnsureAlphaPlane(dest);
        UnlockBoth(this, dest);
        if (!made) return 0;
    }

    if (s.bits != d.bits) {
        if (effect != 0 || (flags & kBlitSmoothEdges) || (transparent && s.alphaFirstRow != nullptr)) {
            // Converted first, with the alpha plane, into a surface like the destination, then
            // drawn from there with the mode, effect and flags (blended by the plane, smoothed)
            // as a blit between equal depths draws. The smoothers look one pixel around each
            // drawn one, so the copy takes that border too where the source has it, and the
            // source's clip, beyond which they read the transparent colour.
            const i32 margin = (flags & kBlitSmoothEdges) ? 1 : 0;
            const i32 left = std::max(r.srcX - margin, 0), top = std::max(r.srcY - margin, 0);
            const i32 right = std::min(r.srcX + r.width + margin, s.width);
            const i32 bottom = std::min(r.srcY + r.height + margin, s.height);
            cSurfaceImpl* work = dest->CreateCompatible(right - left, bottom - top);
            if (work == nullptr) return 0;
            work->SetTransparentColor(s.transparentColor);
            int drawn = Blit(work, 0, 0, left, top, right - left, bottom - top, 0, 0, 0, kBlitCopyAlpha);
            // Without its plane the copy would be drawn by the key instead of blended.
            if (transparent && s.alphaFirstRow != nullptr && work->desc.alphaFirstRow == nullptr) drawn = 0;
            if (drawn && margin != 0)
                work->SetClipRect(s.clipLeft - left, s.clipTop - top, s.clipRight - s.clipLeft, s.clipBottom - s.clipTop);
            if (drawn)
                drawn = work->Blit(dest, r.destX, r.destY, r.srcX - left, r.srcY - top, r.width, r.height, mode, effect,
                                   param, flags);
            Destroy(work);
            return drawn;
        }
        // Colours become indices through the destination palette's cache.
        if (d.bits == 8 && !PreparePaletteLookup(d.palette)) return 0;
        if (!LockBoth(this, dest)) return 0;
        if (s.firstRow != nullptr && d.firstRow != nullptr) {
            if (IsRleRoutines(s.routines)) {
                // Reading a coded source pixel by pixel needs a plain copy first.
                cSurfaceImpl* plain = PlainCopy(this);
                if (plain == nullptr) {
                    UnlockBoth(this, dest);
                    return 0;
                }
                ConvertingBlit(plain->desc, d, r, transparent, ConvertReference());
                Destroy(plain);
            } else {
                ConvertingBlit(s, d, r, transparent, ConvertReference());
            }
            if (copyAlpha && detail::EnsureAlphaPlane(dest)) CopyAlphaRows(s, d, r);
        }
        UnlockBoth(this, dest);
        return 1;
    }

    // 8-bit colour effects (and the alpha blending to come) turn colours back into indices
    // through the destination palette's cache.
    if (d.bits == 8 && (effect != 0 || s.alphaFirstRow != nullptr) && !PreparePaletteLookup(d.palette)) return 0;
    if (!LockBoth(this, dest)) return 0;
    if (s.firstRow != nullptr && d.firstRow != nullptr) {
        const PixelRoutines& t = *s.routines;
        // A coded image of short runs draws from its decoded copy: same pixels, vector speed.
        BitmapDesc* plain = &s;
        // Only image surfaces are ever given the coded tables, so the cast needs no run-time check
        // (a sprite blit is short enough for one to show).
        if (effect == 0 && s.alphaFirstRow == nullptr && IsRleRoutines(s.routines))
            if (cSurfaceImpl* decoded = static_cast<cImageSurface*>(this)->DecodedForShortRuns())
                plain = &decoded->desc;
        if (transparent) {
            if (effect != 0)
                t.blitTransparentFx(&d, r.destX, r.destY, &s, r.srcX, r.srcY, r.width, r.height, effect, param);
            else
                plain->routines->blitTransparent(&d, r.destX, r.destY, plain, r.srcX, r.srcY, r.width, r.height);
        } else {
            if (effect != 0)
                t.blitOpaqueFx(&d, r.destX, r.destY, &s, r.srcX, r.srcY, r.width, r.height, effect, param);
            else
                plain->routines->blitOpaque(&d, r.destX, r.destY, plain, r.srcX, r.srcY, r.width, r.height);
        }
        if (copyAlpha && detail::EnsureAlphaPlane(dest)) CopyAlphaRows(s, d, r);
        if (flags & kBlitSmoothEdges) {
            // The rectangle drawn, reading the source where it was read.
            cSurfaceImpl* from = this;
            cSurfaceImpl* plain = nullptr;
            if (IsRleRoutines(s.routines)) from = plain = PlainCopy(this);
            const u32 colour = param & 0xFFFFFF;
            if (from != nullptr) {
                const bool background = effect == 6 && colour != 0;
                from->FilterBlit(dest, r.destX, r.destY, r.srcX, r.srcY, r.width, r.height, 3, 3, 1, 1, 1, 1,
                                 background ? SmoothOverBackground : SmoothTransparentEdge,
                                 background ? colour : s.transparentColor);
            }
            Destroy(plain);
        }
    }
    UnlockBoth(this, dest);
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

int cSurfaceImpl::BlitCallback(cSurfaceImpl* dest, i32 destX, i32 destY, i32 srcX, i32 srcY, i32 width, i32 height,
                               u32 mode, BlitCombineFn fn, u32 user) {
    if (mode >= 2 || fn == nullptr) return 0;
    if (dest == nullptr || dest->IsDCOnly() || IsRleRoutines(dest->desc.routines) || dest->desc.bits != desc.bits)
        return 0;
    if (desc.bits == 8 && !PreparePaletteLookup(dest->desc.palette)) return 0;
    if (IsRleRoutines(desc.routines)) {
        cSurfaceImpl* plain = PlainCopy(this);
        if (plain == nullptr) return 0;
        const int result = plain->BlitCallback(dest, destX, destY, srcX, srcY, width, height, mode, fn, user);
        Destroy(plain);
        return result;
    }
    BlitRect r{destX, destY, srcX, srcY, width, height};
    if (!ClipBlit(desc, dest->desc, r)) return 0;
    // Nothing is drawn when a surface cannot be locked, and the caller is told so.
    if (!LockBoth(this, dest)) return 0;
    BitmapDesc& s = desc;
    BitmapDesc& d = dest->desc;
    int drawn = 0;
    if (s.firstRow != nullptr && d.firstRow != nullptr) {
        (mode == kBlitTransparent ? s.routines->blitCombineTransparent : s.routines->blitCombineOpaque)(
            &d, r.destX, r.destY, &s, r.srcX, r.srcY, r.width, r.height, fn, user);
        drawn = 1;
    }
    UnlockBoth(this, dest);
    return drawn;
}

int cSurfaceImpl::FilterBlit(cSurfaceImpl* dest, i32 destX, i32 destY, i32 srcX, i32 srcY, i32 width, i32 height,
                             i32 blockWidth, i32 blockHeight, i32 marginLeft, i32 marginTop, i32, i32,
                             FilterBlitFn fn, u32 user) {
    if (fn == nullptr || blockWidth <= 0 || blockHeight <= 0) return 0;
    if (dest == nullptr || dest->IsDCOnly() || IsRleRoutines(dest->desc.routines) || dest->desc.bits != desc.bits)
        return 0;
    if (desc.bits == 8 &&
        (desc.palette == nullptr || dest->desc.palette == nullptr || !PreparePaletteLookup(dest->desc.palette)))
        return 0;
    if (IsRleRoutines(desc.routines)) {
        cSurfaceImpl* plain = PlainCopy(this);
        if (plain == nullptr) return 0;
        const int result = plain->FilterBlit(dest, destX, destY, srcX, srcY, width, height, blockWidth, blockHeight,
                                             marginLeft, marginTop, marginLeft, marginTop, fn, user);
        Destroy(plain);
        return result;
    }
    BlitRect r{destX, destY, srcX, srcY, width, height};
    if (!ClipBlit(desc, dest->desc, r)) return 0;

    // The destination colours every block can reach, read before anything is written: block
    // (i, j) of pixel (x, y) covers (x − marginLeft + i, y − marginTop + j). Positions outside
    // the destination's clip read its nearest edge pixel.
    const u64 workWidth = static_cast<u64>(r.width) + static_cast<u64>(blockWidth) - 1;
    const u64 workHeight = static_cast<u64>(r.height) + static_cast<u64>(blockHeight) - 1;
    const u64 blockCells = static_cast<u64>(blockWidth) * static_cast<u64>(blockHeight);
    if (workWidth * workHeight > kMaxBlockBytes / 4 || blockCells > kMaxBlockBytes / 8) return 0;
    void* work = nullptr;
    void* blocks = nullptr;
    if (!AllocRetry(static_cast<size_t>(workWidth * workHeight * 4), &work)) return 0;
    if (!AllocRetry(static_cast<size_t>(blockCells * 8), &blocks)) {
        std::free(work);
        return 0;
    }
    u32* const area = static_cast<u32*>(work);
    u32* const destBlock = static_cast<u32*>(blocks);
    u32* const srcBlock = destBlock + blockCells;

    int done = 0;
    if (LockBoth(this, dest)) {
        BitmapDesc& s = desc;
        BitmapDesc& d = dest->desc;
        if (s.firstRow != nullptr && d.firstRow != nullptr && d.clipRight > d.clipLeft && d.clipBottom > d.clipTop) {
            const i64 left = static_cast<i64>(r.destX) - marginLeft, top = static_cast<i64>(r.destY) - marginTop;
            for (u64 j = 0; j < workHeight; ++j)
                for (u64 i = 0; i < workWidth; ++i)
                    area[j * workWidth + i] = ColourAt(d, Clamp(left + static_cast<i64>(i), d.clipLeft, d.clipRight),
                                                       Clamp(top + static_cast<i64>(j), d.clipTop, d.clipBottom));
            for (i32 y = 0; y < r.height; ++y) {
                for (i32 x = 0; x < r.width; ++x) {
                    for (i32 j = 0; j < blockHeight; ++j) {
                        const i64 sy = static_cast<i64>(r.srcY) + y - marginTop + j;
                        for (i32 i = 0; i < blockWidth; ++i) {
                            const u64 cell = static_cast<u64>(j) * blockWidth + i;
                            destBlock[cell] = area[(static_cast<u64>(y) + j) * workWidth + x + i];
                            const i64 sx = static_cast<i64>(r.srcX) + x - marginLeft + i;
                            const bool inside = sx >= s.clipLeft && sx < s.clipRight && sy >= s.clipTop && sy < s.clipBottom;
                            srcBlock[cell] = inside ? ColourAt(s, static_cast<i32>(sx), static_cast<i32>(sy))
                                                    : s.transparentColor;
                        }
                    }
                    dest->SetPixel(r.destX + x, r.destY + y, fn(destBlock, srcBlock, user));
                }
            }
            done = 1;
        }
        UnlockBoth(this, dest);
    }
    std::free(work);
    std::free(blocks);
    return done;
}

}  // namespace korvel
