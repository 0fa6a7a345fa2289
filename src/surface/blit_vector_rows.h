// The effect rows over a vector type V (SSE2 or AVX2 registers with the same lane rules),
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

// --- 15, 16 and 24 bits: effects 1 and 9 (kVectorEffectsLow) ---

// One register of 15- or 16-bit pixels (D 1 or 2), each in a 16-bit lane. Effect 1 works on the
// stored fields: with the 8-bit components a·2^k and b·2^k, floor((a·2^k·q + b·2^k·p) / 128)
// truncated back by k bits is floor((a·q + b·p) / 128). Effect 9 moves each field to the top of
// the lane so that the unsigned saturating add stops it at its own maximum. Bit 15 of a 15-bit
// pixel comes out 0, as in Join.
template <class V, int D, u32 E, bool T>
typename V::R Combine16(typename V::R s, typename V::R d, const Consts<V>& c) {
    using R = typename V::R;
    constexpr int redShift = D == 1 ? 10 : 11;
    constexpr int greenBits = D == 1 ? 5 : 6;
    R r;
    if constexpr (E == 1) {
        const R five = V::Set16(31), green = V::Set16(static_cast<i16>((1 << greenBits) - 1));
        auto mix = [&](R a, R b) { return V::template Srl16<7>(V::Add16(V::Mul16(a, c.q), V::Mul16(b, c.p))); };
        const R red = mix(V::And(V::template Srl16<redShift>(s), five), V::And(V::template Srl16<redShift>(d), five));
        const R gr = mix(V::And(V::template Srl16<5>(s), green), V::And(V::template Srl16<5>(d), green));
        const R bl = mix(V::And(s, five), V::And(d, five));
        r = V::Or(V::Or(V::template Sll16<redShift>(red), V::template Sll16<5>(gr)), bl);
    } else {
        const R top5 = V::Set16(static_cast<i16>(0xF800));
        const R topGreen = V::Set16(static_cast<i16>(D == 1 ? 0xF800 : 0xFC00));
        constexpr int up = 16 - 5 - redShift;  // 1 at 15 bits, 0 at 16
        constexpr int greenUp = 16 - greenBits - 5;
        const R red = V::And(V::AddsU16(V::And(V::template Sll16<up>(s), top5), V::And(V::template Sll16<up>(d), top5)), top5);
        const R gr = V::And(V::AddsU16(V::And(V::template Sll16<greenUp>(s), topGreen),
                                       V::And(V::template Sll16<greenUp>(d), topGreen)),
                            topGreen);
        const R bl = V::AddsU16(V::template Sll16<11>(s), V::template Sll16<11>(d));
        r = V::Or(V::Or(V::template Srl16<up>(red), V::template Srl16<greenUp>(gr)), V::template Srl16<11>(bl));
    }
    if constexpr (T) r = V::Select(V::Eq16(s, c.key), d, r);
    return r;
}

// One register of bytes at 24 bits (opaque mode only): every byte is a whole component.
template <class V, u32 E>
typename V::R CombineBytes(typename V::R s, typename V::R d, const Consts<V>& c) {
    using R = typename V::R;
    if constexpr (E == 1) {
        const R z = V::Zero();
        const R lo = V::Srl7(V::Add16(V::Mul16(V::UnpackLo8(s, z), c.q), V::Mul16(V::UnpackLo8(d, z), c.p)));
        const R hi = V::Srl7(V::Add16(V::Mul16(V::UnpackHi8(s, z), c.q), V::Mul16(V::UnpackHi8(d, z), c.p)));
        return V::PackUs16(lo, hi);
    } else {
        return V::AddsU8(s, d);
    }
}

// `bytes` bytes of a row through one register kernel, with the overlapping last register of
// Row32. Narrow rows go to the scalar `small`.
template <class V, class Kernel, class Small>
void RowOfRegisters(u8* o, const u8* s, i64 bytes, Kernel kernel, Small small) {
    using R = typename V::R;
    if (bytes < V::W) return small();
    const R lastS = V::Load(s + bytes - V::W), lastD = V::Load(o + bytes - V::W);
    i64 i = 0;
    for (; bytes - i >= 2 * V::W; i += 2 * V::W) {
        const R s0 = V::Load(s + i), s1 = V::Load(s + i + V::W);
        const R d0 = V::Load(o + i), d1 = V::Load(o + i + V::W);
        V::Store(o + i, kernel(s0, d0));
        V::Store(o + i + V::W, kernel(s1, d1));
    }
    if (bytes - i >= V::W) {
        V::Store(o + i, kernel(V::Load(s + i), V::Load(o + i)));
        i += V::W;
    }
    if (i < bytes) V::Store(o + bytes - V::W, kernel(lastS, lastD));
}

template <class V, int D, u32 E, bool T>
void RowsLow(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h, u32 param) {
    constexpr int bpp = Fmt<D>::bpp;
    static_assert(D != 3 || !T, "24-bit transparent rows: KeyedRows24 in pixel_effects_sse2.cpp");
    EffectContext ctx;
    InitContext(&ctx, dst, src, param);
    Setup<D, E>(&ctx);
    Consts<V> c;
    c.p = V::Set16(static_cast<i16>(ctx.p));
    c.q = V::Set16(static_cast<i16>(ctx.q));
    c.key = V::Set16(static_cast<i16>(ctx.transparentRaw));
    u8* o = PixelAt(dst, dx, dy, bpp);
    const u8* s = PixelAt(src, sx, sy, bpp);
    const i64 bytes = static_cast<i64>(w) * bpp;
    for (i32 r = 0; r < h; ++r, o += dst->rowStep, s += src->rowStep) {
        if constexpr (D == 3) {
            RowOfRegisters<V>(
                o, s, bytes, [&](typename V::R a, typename V::R b) { return CombineBytes<V, E>(a, b, c); },
                [&] { MixOrAddBytes<E>(&ctx, o, s, bytes); });
        } else {
            RowOfRegisters<V>(
                o, s, bytes, [&](typename V::R a, typename V::R b) { return Combine16<V, D, E, T>(a, b, c); },
                [&] {
                    u8* po = o;
                    const u8* ps = s;
                    for (i32 i = 0; i < w; ++i, po += 2, ps += 2) {
                        const u32 v = LoadRaw<2>(ps);
                        if (T && v == ctx.transparentRaw) continue;
                        StoreRaw<2>(po, Apply<D, E, false, !T>(&ctx, v, LoadRaw<2>(po)));
                    }
                });
        }
    }
}

template <class V, bool T>
void BlitLowWith(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h,
                 u32 effect, u32 param) {
    if (w <= 0 || h <= 0) return;
    const int depth = DepthIndexOfBits(dst->bits);
    const bool add = effect == 9;
    switch (depth) {
        case 1:
            return add ? RowsLow<V, 1, 9, T>(dst, dx, dy, src, sx, sy, w, h, param)
                       : RowsLow<V, 1, 1, T>(dst, dx, dy, src, sx, sy, w, h, param);
        case 2:
            return add ? RowsLow<V, 2, 9, T>(dst, dx, dy, src, sx, sy, w, h, param)
                       : RowsLow<V, 2, 1, T>(dst, dx, dy, src, sx, sy, w, h, param);
        case 3:
            if constexpr (!T) {
                return add ? RowsLow<V, 3, 9, false>(dst, dx, dy, src, sx, sy, w, h, param)
                           : RowsLow<V, 3, 1, false>(dst, dx, dy, src, sx, sy, w, h, param);
            }
            return;
        default:
            return;  // not covered: never chosen
    }
}

}  // namespace
}  // namespace korvel::pix::fx
