// The effect formulas per depth as inline templates, shared by the table routines and by the
// scalar ends of the vector rows. Everything here has internal linkage: the vector files compile
// it for their own instruction sets, and no such copy may stand in for the baseline one.
#pragma once

#include "surface/blit_effects.h"

namespace korvel::pix::fx {
namespace {

struct Rgb3 {
    i32 r, g, b;
};

// How a depth turns a raw pixel into 8-bit components and back (truncating).
template <int D>
struct Fmt {
    static constexpr int bpp = kBppOfDepth[D];
    static constexpr u32 mask = RawMask<bpp>();

    static Rgb3 Split(const EffectContext* c, u32 v) {
        if constexpr (D == 0) {
            const PaletteEntry& e = c->entries[v & 0xFF];
            return {e.red, e.green, e.blue};
        } else if constexpr (D == 1) {
            return {static_cast<i32>((v >> 7) & 0xF8), static_cast<i32>((v >> 2) & 0xF8),
                    static_cast<i32>((v << 3) & 0xF8)};
        } else if constexpr (D == 2) {
            return {static_cast<i32>((v >> 8) & 0xF8), static_cast<i32>((v >> 3) & 0xFC),
                    static_cast<i32>((v << 3) & 0xF8)};
        } else {
            return {static_cast<i32>((v >> 16) & 0xFF), static_cast<i32>((v >> 8) & 0xFF),
                    static_cast<i32>(v & 0xFF)};
        }
    }

    // At 32 bits the fourth byte comes out 0.
    static u32 Join(EffectContext* c, Rgb3 x) {
        const u32 r = static_cast<u32>(x.r), g = static_cast<u32>(x.g), b = static_cast<u32>(x.b);
        if constexpr (D == 0) {
            const u32 key = (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
            const u8 known = c->lookup[key];
            if (known != 0) return known;
            return static_cast<u32>(PaletteNearestIndexCached(c->palette, r | g << 8 | b << 16));
        } else if constexpr (D == 1) {
            return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
        } else if constexpr (D == 2) {
            return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
        } else {
            return r << 16 | g << 8 | b;
        }
    }
};

inline Rgb3 SplitColour(u32 colour) {
    return {static_cast<i32>(colour & 0xFF), static_cast<i32>((colour >> 8) & 0xFF),
            static_cast<i32>((colour >> 16) & 0xFF)};
}

template <bool Mmx>
inline i32 Mix(i32 s, i32 d, i32 p, i32 q) {
    // Both forms are floor((S × q + D × p) / 128) for p + q = 128; the shift of a negative
    // product rounds towards minus infinity.
    if constexpr (Mmx) {
        return s + (((d - s) * p) >> 7);
    } else {
        return (s * q + d * p) >> 7;
    }
}

template <bool Mmx>
inline Rgb3 Mix(Rgb3 s, Rgb3 d, const EffectContext* c) {
    const i32 p = static_cast<i32>(c->p), q = static_cast<i32>(c->q);
    return {Mix<Mmx>(s.r, d.r, p, q), Mix<Mmx>(s.g, d.g, p, q), Mix<Mmx>(s.b, d.b, p, q)};
}

template <int D, u32 E>
void Setup(EffectContext* c) {
    if constexpr (E == 1) {
        c->p = CapWeight(c->parameter);
    } else if constexpr (E == 6 || E == 12) {
        c->p = CapWeight(c->parameter >> 24);
    } else {
        c->p = 0;
    }
    c->q = 128 - c->p;
    const u32 k = c->parameter & 0xFFFFFF;
    c->scratch[0] = k;
    if constexpr (E == 12 && D != 0) c->scratch[0] = Fmt<D>::Join(c, SplitColour(k));
}

// Raw S and raw D to the raw result. RowForm is the opaque-mode shape of the routine; it differs
// from the per-pixel one only for invert at 32 bits, where the per-pixel form keeps S's fourth
// byte.
template <int D, u32 E, bool Mmx, bool RowForm>
inline u32 Apply(EffectContext* c, u32 s, u32 d) {
    using F = Fmt<D>;
    if constexpr (E == 2) {
        if constexpr (D == 4 && !RowForm) return s ^ 0x00FFFFFFu;
        return ~s & F::mask;
    } else if constexpr (E == 3) {
        return s ^ d;
    } else if constexpr (E == 4) {
        return s & d;
    } else if constexpr (E == 5) {
        return s | d;
    } else if constexpr (E == 8) {
        return ~s & d & F::mask;
    } else if constexpr (E == 1) {
        return F::Join(c, Mix<Mmx>(F::Split(c, s), F::Split(c, d), c));
    } else if constexpr (E == 6) {
        const bool background = D == 0 ? d == 0 : d == c->transparentRaw;
        const Rgb3 under = background ? SplitColour(c->scratch[0]) : F::Split(c, d);
        return F::Join(c, Mix<Mmx>(F::Split(c, s), under, c));
    } else if constexpr (E == 12) {
        if constexpr (D == 0) {
            const PaletteEntry& e = c->entries[d & 0xFF];
            if (Rgb(e.red, e.green, e.blue) == c->scratch[0]) return d;
        } else {
            if (d == c->scratch[0]) return d;
        }
        return F::Join(c, Mix<Mmx>(F::Split(c, s), F::Split(c, d), c));
    } else if constexpr (E == 9) {
        const Rgb3 a = F::Split(c, s), b = F::Split(c, d);
        auto add = [](i32 x, i32 y) { return x + y > 255 ? 255 : x + y; };
        return F::Join(c, {add(a.r, b.r), add(a.g, b.g), add(a.b, b.b)});
    } else if constexpr (E == 11) {
        const Rgb3 a = F::Split(c, s), b = F::Split(c, d);
        auto sub = [](i32 x, i32 y) { return y > x ? y - x : 0; };
        return F::Join(c, {sub(a.r, b.r), sub(a.g, b.g), sub(a.b, b.b)});
    } else if constexpr (E == 10) {
        const Rgb3 a = F::Split(c, s);
        const i32 y = (5 * a.r + 9 * a.g + 2 * a.b) >> 4;
        return F::Join(c, {y, y, y});
    } else {
        return s;
    }
}

// Effects 1 and 9 at 24 bits over `bytes` bytes: each byte is a whole component, so the row
// needs no pixel boundaries. Both forms of effect 1 give these values (see Mix).
template <u32 E>
inline void MixOrAddBytes(const EffectContext* c, u8* o, const u8* s, i64 bytes) {
    const u32 p = c->p, q = c->q;
    for (i64 i = 0; i < bytes; ++i) {
        const u32 a = s[i], b = o[i];
        if constexpr (E == 1) {
            o[i] = static_cast<u8>((a * q + b * p) >> 7);
        } else {
            const u32 t = a + b;
            o[i] = static_cast<u8>(t > 255 ? 255 : t);
        }
    }
}

// Whether an effect reads the destination pixel at all.
constexpr bool ReadsDest(u32 e) { return e != 2 && e != 10; }

}  // namespace
}  // namespace korvel::pix::fx
