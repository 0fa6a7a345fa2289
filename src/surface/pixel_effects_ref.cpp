// The reference effect blitter: one pixel at a time, each effect written from its formula on
// colours, for any depth and for plain or run-length sources. Slow on purpose; the faster paths
// must give the same bytes.
#include <vector>

#include "surface/blit_effects.h"

namespace korvel::pix::fx::ref {
namespace {

constexpr i32 kBits[5] = {8, 15, 16, 24, 32};

struct Colour3 {
    u32 r, g, b;
};

Colour3 ColourOf(u32 c) { return {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF}; }
u32 ToColour(Colour3 c) { return Rgb(c.r, c.g, c.b); }

struct Blit {
    int depth;
    int bpp;
    u32 mask;
    PaletteRecord* palette;  // the destination's: 8-bit sources are read through it too
    u32 key;
    u32 effect;
    u32 p;
    u32 k;  // the colour of effects 6 and 12
    bool transparent;
    bool coded;

    // 8-bit components of a raw pixel.
    Colour3 Components(u32 raw) const {
        if (depth == 0) {
            const PaletteEntry& e = palette->entries[raw & 0xFF];
            return {e.red, e.green, e.blue};
        }
        return ColourOf(RawToColour(kBits[depth], raw));
    }

    // Back to raw, truncating; at 8 bits through the destination palette's cache, searching (and
    // remembering) on a miss.
    u32 Raw(Colour3 c) const {
        if (depth == 0) {
            const u32 key15 = (c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3);
            if (palette->lookup[key15] != 0) return palette->lookup[key15];
            return static_cast<u32>(PaletteNearestIndexCached(palette, ToColour(c)));
        }
        return ColourToRaw(kBits[depth], ToColour(c));
    }

    Colour3 Semi(Colour3 s, Colour3 d) const {
        auto mix = [this](u32 a, u32 b) { return (a * (128 - p) + b * p) / 128; };
        return {mix(s.r, d.r), mix(s.g, d.g), mix(s.b, d.b)};
    }

    // Saturating add or subtract on the stored fields (15 and 16 bits) or on bytes.
    u32 FieldWise(u32 s, u32 d, bool add) const {
        struct Field {
            int shift;
            u32 max;
        };
        static const Field k555[3] = {{10, 31}, {5, 31}, {0, 31}};
        static const Field k565[3] = {{11, 31}, {5, 63}, {0, 31}};
        if (depth == 1 || depth == 2) {
            const Field* f = depth == 1 ? k555 : k565;
            u32 out = 0;
            for (int i = 0; i < 3; ++i) {
                const u32 a = (s >> f[i].shift) & f[i].max, b = (d >> f[i].shift) & f[i].max;
                const u32 v = add ? (a + b > f[i].max ? f[i].max : a + b) : (b > a ? b - a : 0);
                out |= v << f[i].shift;
            }
            return out;
        }
        const Colour3 a = Components(s), b = Components(d);
        auto op = [add](u32 x, u32 y) { return add ? (x + y > 255 ? 255 : x + y) : (y > x ? y - x : 0); };
        return Raw({op(a.r, b.r), op(a.g, b.g), op(a.b, b.b)});
    }

    // The value stored for source S over destination D. rowForm: the pixel went through a row
    // routine (opaque mode, or a copy run of a coded source).
    u32 Result(u32 s, u32 d, bool rowForm) const {
        switch (effect) {
            case 2:
                if (depth == 4 && !rowForm) return s ^ 0x00FFFFFFu;
                return ~s & mask;
            case 3:
                return s ^ d;
            case 4:
                return s & d;
            case 5:
                return s | d;
            case 8:
                return ~s & d & mask;
            case 1:
                return Raw(Semi(Components(s), Components(d)));
            case 6: {
                const bool background = depth == 0 ? d == 0 : d == key;
                return Raw(Semi(Components(s), background ? ColourOf(k) : Components(d)));
            }
            case 9:
                return FieldWise(s, d, true);
            case 10: {
                const Colour3 c = Components(s);
                const u32 y = (5 * c.r + 9 * c.g + 2 * c.b) / 16;
                return Raw({y, y, y});
            }
            case 11:
                return FieldWise(s, d, false);
            case 12: {
                const bool keep = depth == 0 ? ToColour(Components(d)) == k
                                             : d == ColourToRaw(kBits[depth], k);
                return keep ? d : Raw(Semi(Components(s), Components(d)));
            }
            default:
                return s;
        }
    }
};

Blit MakeBlit(const BitmapDesc* dst, const BitmapDesc* src, u32 effect, u32 param, bool transparent, bool coded) {
    Blit b{};
    b.depth = DepthIndexOfBits(dst->bits);
    b.bpp = kBppOfDepth[b.depth];
    b.mask = b.bpp >= 4 ? 0xFFFFFFFFu : (1u << (8 * b.bpp)) - 1u;
    b.palette = dst->palette;
    b.key = src->transparentRaw & b.mask;
    b.effect = effect;
    b.p = effect == 1 ? param : (param >> 24);
    if (b.p > 128) b.p = 128;
    b.k = param & 0xFFFFFF;
    b.transparent = transparent;
    b.coded = coded;
    return b;
}

// One source row, [sx, sx + w), as raw values; skipped pixels of a coded source are flagged.
void ReadRow(const BitmapDesc* src, const Blit& b, i32 sx, i32 y, i32 w, std::vector<u32>& raw,
             std::vector<bool>& skipped) {
    raw.assign(static_cast<size_t>(w), 0);
    skipped.assign(static_cast<size_t>(w), false);
    if (!b.coded) {
        for (i32 i = 0; i < w; ++i) raw[i] = LoadRaw(PixelAt(src, sx + i, y, b.bpp), b.bpp);
        return;
    }
    const u8* base = src->firstRow + 4;
    const u8* counts = base + LoadRaw<4>(base + static_cast<i64>(y) * 8);
    const u8* pixels = base + LoadRaw<4>(base + static_cast<i64>(y) * 8 + 4);
    i32 x = 0;
    bool copying = false;
    while (x < sx + w) {
        const i32 n = *counts++;
        for (i32 j = 0; j < n; ++j, ++x) {
            u32 v = b.key;
            if (copying) {
                v = LoadRaw(pixels, b.bpp);
                pixels += b.bpp;
            }
            if (x >= sx && x < sx + w) {
                raw[x - sx] = v;
                skipped[x - sx] = !copying;
            }
        }
        copying = !copying;
    }
}

}  // namespace

void BlitFx(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h,
            u32 effect, u32 param, bool transparent, bool coded) {
    if (w <= 0 || h <= 0) return;
    const Blit b = MakeBlit(dst, src, effect, param, transparent, coded);
    std::vector<u32> raw;
    std::vector<bool> skipped;
    for (i32 r = 0; r < h; ++r) {
        ReadRow(src, b, sx, sy + r, w, raw, skipped);
        for (i32 i = 0; i < w; ++i) {
            u8* o = PixelAt(dst, dx + i, dy + r, b.bpp);
            const u32 s = raw[i];
            if (transparent && (coded ? static_cast<bool>(skipped[i]) : s == b.key)) continue;
            // A coded source goes through rows (and its skip runs through constant rows) in
            // both modes; a plain one only in opaque mode.
            const bool rowForm = coded || !transparent;
            StoreRaw(o, b.bpp, b.Result(s, LoadRaw(o, b.bpp), rowForm));
        }
    }
}

void BlitAlpha(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h,
               u32 effect, u32 param, bool coded) {
    if (w <= 0 || h <= 0) return;
    const Blit b = MakeBlit(dst, src, effect, param, true, coded);
    const bool mmx = b.depth == 4 && (dst->flags & DESC_FLAG_CPU_MMX) != 0;
    std::vector<u32> raw;
    std::vector<bool> skipped;
    for (i32 r = 0; r < h; ++r) {
        ReadRow(src, b, sx, sy + r, w, raw, skipped);
        const u8* alpha = src->alphaFirstRow + static_cast<i64>(sy + r) * src->alphaRowStep + sx;
        for (i32 i = 0; i < w; ++i) {
            const u32 a = alpha[i];
            if (a == 0) continue;
            u8* o = PixelAt(dst, dx + i, dy + r, b.bpp);
            const u32 d = LoadRaw(o, b.bpp);
            // E: the source pixel, or what the effect makes of S over D (a coded source goes
            // through rows, as without alpha).
            const u32 e = effect == 0 ? raw[i] & b.mask : b.Result(raw[i] & b.mask, d, coded);
            if (a == 255) {
                StoreRaw(o, b.bpp, e);
                continue;
            }
            if (mmx) {
                // D + floor((E − D) × floor(a / 2) / 128) on all four bytes.
                u32 out = 0;
                for (int k = 0; k < 4; ++k) {
                    const i32 ek = static_cast<i32>((e >> (8 * k)) & 0xFF), dk = static_cast<i32>((d >> (8 * k)) & 0xFF);
                    const i32 t = (ek - dk) * static_cast<i32>(a >> 1);
                    const i32 v = dk + (t >= 0 ? t / 128 : -((-t + 127) / 128));
                    out |= static_cast<u32>(v) << (8 * k);
                }
                StoreRaw(o, b.bpp, out);
                continue;
            }
            // An 8-bit source pixel is an index of the source's palette; an effect's result and
            // the destination pixel are indices of the destination's.
            Colour3 ec;
            if (b.depth == 0 && effect == 0 && src->palette != nullptr) {
                const PaletteEntry& pe = src->palette->entries[e & 0xFF];
                ec = {pe.red, pe.green, pe.blue};
            } else {
                ec = b.Components(e);
            }
            const Colour3 dc = b.Components(d);
            auto mix = [a](u32 x, u32 y) { return (x * a + y * (256 - a)) / 256; };
            StoreRaw(o, b.bpp, b.Raw({mix(ec.r, dc.r), mix(ec.g, dc.g), mix(ec.b, dc.b)}));
        }
    }
}

void BlitCombine(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h,
                 BlitCombineFn fn, u32 user, bool transparent) {
    const int depth = DepthIndexOfBits(dst->bits), bpp = kBppOfDepth[depth];
    const u32 mask = bpp >= 4 ? 0xFFFFFFFFu : (1u << (8 * bpp)) - 1u;
    const u32 key = src->transparentRaw & mask;
    auto colour = [depth](const BitmapDesc* d, u32 raw) {
        return depth == 0 ? PaletteColour(d->palette, static_cast<u8>(raw)) : RawToColour(kBits[depth], raw);
    };
    for (i32 r = 0; r < h; ++r) {
        for (i32 i = 0; i < w; ++i) {
            const u32 s = LoadRaw(PixelAt(src, sx + i, sy + r, bpp), bpp);
            if (transparent && s == key) continue;
            u8* o = PixelAt(dst, dx + i, dy + r, bpp);
            const u32 c = fn(colour(dst, LoadRaw(o, bpp)), colour(src, s), user);
            StoreRaw(o, bpp, depth == 0 ? static_cast<u32>(PaletteNearestIndex(dst->palette, c))
                                        : ColourToRaw(kBits[depth], c));
        }
    }
}

}  // namespace korvel::pix::fx::ref
