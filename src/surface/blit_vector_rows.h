// The 32-bit effect rows over a vector type V (SSE2 or AVX2 registers with the same lane rules),
// included by pixel_effects_sse2.cpp and pixel_effects_avx2.cpp after each has set its target.
// Internal linkage throughout, for the reason given in blit_effect_ops.h.
#pragma once

#include "surface/blit_effect_ops.h"

namespace korvel::pix::fx {
namespace {

template <class V>
struct Consts {
    typename V::R p, q, key, rgb, k, ones;
};

// One register of pixels. Transparent: the per-pixel form, and pixels whose S is the key keep D.
template <class V, u32 E, bool T>
typename V::R Combine32(typename V::R s, typename V::R d, const Consts<V>& c) {
    using R = typename V::R;
    auto semi = [&](R a, R b) {
        const R z = V::Zero();
        const R lo = V::Srl7(V::Add16(V::Mul16(V::UnpackLo8(a, z), c.q), V::Mul16(V::UnpackLo8(b, z), c.p)));
        const R hi = V::Srl7(V::Add16(V::Mul16(V::UnpackHi8(a, z), c.q), V::Mul16(V::UnpackHi8(b, z), c.p)));
        return V::And(V::PackUs16(lo, hi), c.rgb);
    };
    R r;
    if constexpr (E == 1) {
        r = semi(s, d);
    } else if constexpr (E == 2) {
        r = V::Xor(s, T ? c.rgb : c.ones);
    } else if constexpr (E == 3) {
        r = V::Xor(s, d);
    } else if constexpr (E == 4) {
        r = V::And(s, d);
    } else if constexpr (E == 5) {
        r = V::Or(s, d);
    } else if constexpr (E == 6) {
        r = semi(s, V::Select(V::Eq32(d, c.key), c.k, d));
    } else if constexpr (E == 8) {
        r = V::AndNot(s, d);
    } else if constexpr (E == 9) {
        r = V::And(V::AddsU8(s, d), c.rgb);
    } else if constexpr (E == 11) {
        r = V::And(V::SubsU8(d, s), c.rgb);
    } else if constexpr (E == 12) {
        r = V::Select(V::Eq32(d, c.k), d, semi(s, d));
    } else {
        r = s;
    }
    if constexpr (T) r = V::Select(V::Eq32(s, c.key), d, r);
    return r;
}

// n pixels. The last register of a row overlaps pixels already done; it is computed from the
// source and destination read before the row was written, so the overlap gets the same values
// again.
template <class V, u32 E, bool T>
void Row32(EffectContext* ctx, u8* o, const u8* s, i64 n, const Consts<V>& c) {
    constexpr i64 lanes = V::W / 4;
    if (n < lanes) {
        for (i64 i = 0; i < n; ++i, o += 4, s += 4) {
            const u32 v = LoadRaw<4>(s);
            if (T && v == ctx->transparentRaw) continue;
            StoreRaw<4>(o, Apply<4, E, false, !T>(ctx, v, LoadRaw<4>(o)));
        }
        return;
    }
    const i64 bytes = n * 4;
    const typename V::R lastS = V::Load(s + bytes - V::W), lastD = V::Load(o + bytes - V::W);
    i64 i = 0;
    for (; bytes - i >= 2 * V::W; i += 2 * V::W) {
        const typename V::R s0 = V::Load(s + i), s1 = V::Load(s + i + V::W);
        const typename V::R d0 = V::Load(o + i), d1 = V::Load(o + i + V::W);
        V::Store(o + i, Combine32<V, E, T>(s0, d0, c));
        V::Store(o + i + V::W, Combine32<V, E, T>(s1, d1, c));
    }
    if (bytes - i >= V::W) {
        V::Store(o + i, Combine32<V, E, T>(V::Load(s + i), V::Load(o + i), c));
        i += V::W;
    }
    if (i < bytes) V::Store(o + bytes - V::W, Combine32<V, E, T>(lastS, lastD, c));
}

template <class V, u32 E, bool T>
void Rows32(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h,
            u32 param) {
    EffectContext ctx;
    InitContext(&ctx, dst, src, param);
    Setup<4, E>(&ctx);
    Consts<V> c;
    c.p = V::Set16(static_cast<i16>(ctx.p));
    c.q = V::Set16(static_cast<i16>(ctx.q));
    c.key = V::Set32(ctx.transparentRaw);
    c.rgb = V::Set32(0x00FFFFFFu);
    c.ones = V::Set32(0xFFFFFFFFu);
    // Effect 6 puts K where D is the key; effect 12 keeps D where it is K (raw, fourth byte 0).
    c.k = V::Set32(E == 12 ? ctx.scratch[0] : ColourToRaw(32, ctx.scratch[0]));
    u8* o = PixelAt(dst, dx, dy, 4);
    const u8* s = PixelAt(src, sx, sy, 4);
    for (i32 r = 0; r < h; ++r, o += dst->rowStep, s += src->rowStep) Row32<V, E, T>(&ctx, o, s, w, c);
}

template <class V, bool T>
void Blit32With(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h,
                u32 effect, u32 param) {
    if (w <= 0 || h <= 0) return;
    switch (effect) {
        case 1: return Rows32<V, 1, T>(dst, dx, dy, src, sx, sy, w, h, param);
        case 2: return Rows32<V, 2, T>(dst, dx, dy, src, sx, sy, w, h, param);
        case 3: return Rows32<V, 3, T>(dst, dx, dy, src, sx, sy, w, h, param);
        case 4: return Rows32<V, 4, T>(dst, dx, dy, src, sx, sy, w, h, param);
        case 5: return Rows32<V, 5, T>(dst, dx, dy, src, sx, sy, w, h, param);
        case 6: return Rows32<V, 6, T>(dst, dx, dy, src, sx, sy, w, h, param);
        case 8: return Rows32<V, 8, T>(dst, dx, dy, src, sx, sy, w, h, param);
        case 9: return Rows32<V, 9, T>(dst, dx, dy, src, sx, sy, w, h, param);
        case 11: return Rows32<V, 11, T>(dst, dx, dy, src, sx, sy, w, h, param);
        case 12: return Rows32<V, 12, T>(dst, dx, dy, src, sx, sy, w, h, param);
        default: return;  // not in kVectorEffects32: never chosen
    }
}

}  // namespace
}  // namespace korvel::pix::fx
