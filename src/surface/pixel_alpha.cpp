// Transparent-mode blits of sources with an alpha plane: the decision table and the plain
// reference rows. The blend itself is written once, in the reference effect blitter.
#include "surface/blit_effects.h"

namespace korvel::pix::fx {
namespace {

bool Always() { return true; }

constexpr u16 kEffectsWithPlain = static_cast<u16>((1u << kEffectCount) - 1u) & ~(1u << kEffectReserved);

template <bool Coded>
void Reference(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h, u32 effect,
               u32 param) {
    ref::BlitAlpha(dst, dx, dy, src, sx, sy, w, h, effect, param, Coded);
}

// Plain sources without effect at any depth, pixel by pixel on the raw values: the blend of the
// reference without its per-pixel generality.
struct Rgb8 {
    u32 r, g, b;
};

template <int Depth>
Rgb8 Split(u32 v, const PaletteRecord* palette) {
    if constexpr (Depth == 0) {
        const PaletteEntry& e = palette->entries[v & 0xFF];
        return {e.red, e.green, e.blue};
    } else if constexpr (Depth == 1) {
        return {(v >> 7) & 0xF8, (v >> 2) & 0xF8, (v << 3) & 0xF8};
    } else if constexpr (Depth == 2) {
        return {(v >> 8) & 0xF8, (v >> 3) & 0xFC, (v << 3) & 0xF8};
    } else {
        return {(v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF};
    }
}

template <int Depth>
u32 Join(Rgb8 c, PaletteRecord* palette) {
    if constexpr (Depth == 0) {
        const u32 key = (c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3);
        if (palette->lookup[key] != 0) return palette->lookup[key];
        return static_cast<u32>(PaletteNearestIndexCached(palette, Rgb(c.r, c.g, c.b)));
    } else if constexpr (Depth == 1) {
        return (c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3);
    } else if constexpr (Depth == 2) {
        return (c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3);
    } else {
        return c.r << 16 | c.g << 8 | c.b;
    }
}

template <int Depth>
void PlainRows(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h, u32, u32) {
    constexpr int bpp = kBppOfDepth[Depth];
    if (w <= 0 || h <= 0) return;
    if (Depth == 4 && (dst->flags & DESC_FLAG_CPU_MMX) != 0) {
        // The other formula: the reference has it.
        ref::BlitAlpha(dst, dx, dy, src, sx, sy, w, h, 0, 0, false);
        return;
    }
    // An 8-bit source pixel is an index of the source's palette, the destination's of its own.
    const PaletteRecord* srcPalette = Depth == 0 && src->palette != nullptr ? src->palette : dst->palette;
    u8* o = PixelAt(dst, dx, dy, bpp);
    const u8* s = PixelAt(src, sx, sy, bpp);
    const u8* a = src->alphaFirstRow + static_cast<i64>(sy) * src->alphaRowStep + sx;
    for (i32 r = 0; r < h; ++r, o += dst->rowStep, s += src->rowStep, a += src->alphaRowStep) {
        for (i32 i = 0; i < w; ++i) {
            const u32 alpha = a[i];
            if (alpha == 0) continue;
            const u32 e = LoadRaw<bpp>(s + i * bpp);
            if (alpha == 255) {
                StoreRaw<bpp>(o + i * bpp, e);
                continue;
            }
            const Rgb8 ec = Split<Depth>(e, srcPalette), dc = Split<Depth>(LoadRaw<bpp>(o + i * bpp), dst->palette);
            auto mix = [alpha](u32 x, u32 y) { return (x * alpha + y * (256 - alpha)) >> 8; };
            StoreRaw<bpp>(o + i * bpp, Join<Depth>({mix(ec.r, dc.r), mix(ec.g, dc.g), mix(ec.b, dc.b)}, dst->palette));
        }
    }
}

}  // namespace

const EffectPath kAlphaPaths[] = {
#if defined(__x86_64__)
    {"avx2", pix::avx2::Usable, kTransparent, kPlain, 1u, false, {nullptr, nullptr, nullptr, nullptr, avx2::Alpha32}},
    {"sse2", Always, kTransparent, kPlain, 1u, false, {nullptr, sse2::Alpha15, sse2::Alpha16, sse2::Alpha24, sse2::Alpha32}},
#endif
    {"rows", Always, kTransparent, kPlain, 1u, false,
     {PlainRows<0>, PlainRows<1>, PlainRows<2>, PlainRows<3>, PlainRows<4>}},
    {"reference", Always, kTransparent, kPlain, kEffectsWithPlain, true,
     {Reference<false>, Reference<false>, Reference<false>, Reference<false>, Reference<false>}},
    {"reference", Always, kTransparent, kCoded, kEffectsWithPlain, true,
     {Reference<true>, Reference<true>, Reference<true>, Reference<true>, Reference<true>}},
};
const int kAlphaPathCount = sizeof kAlphaPaths / sizeof kAlphaPaths[0];

FxBlitFn ChosenAlpha(int depth, u32 effect, bool coded) {
    // [depth][coded][effect], filled once: the first usable row that covers the case, or with
    // KORVEL_REFERENCE_PIXELS the first reference row.
    struct Choice {
        FxBlitFn fn[5][2][kEffectCount];
    };
    static const Choice chosen = [] {
        Choice out{};
        const bool reference = ReferenceRequested();
        for (int d = 0; d < 5; ++d)
            for (int k = 0; k < 2; ++k)
                for (u32 e = 0; e < kEffectCount; ++e)
                    for (int i = 0; i < kAlphaPathCount; ++i) {
                        const EffectPath& p = kAlphaPaths[i];
                        if ((reference && !p.reference) || !Covers(p, d, true, e, k != 0) || !p.usable()) continue;
                        out.fn[d][k][e] = p.byDepth[d];
                        break;
                    }
        return out;
    }();
    return chosen.fn[depth][coded ? 1 : 0][effect];
}

}  // namespace korvel::pix::fx
