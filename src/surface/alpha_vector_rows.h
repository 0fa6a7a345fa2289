// Alpha blending of 32-bit pixels over a vector type V (vec128.h, vec256.h), included by
// pixel_alpha_sse2.cpp and pixel_alpha_avx2.cpp after each has set its target. Internal linkage
// throughout, for the reason given in vec256.h.
#pragma once

#include "surface/pixel_formats.h"

namespace korvel::pix::alpha {
namespace {

// One pixel: a = 0 keeps D, 255 takes S; otherwise floor((S·a + D·(256 − a)) / 256) per byte with
// the fourth byte 0, or with Mmx D + floor((S − D)·floor(a / 2) / 128) on all four bytes.
template <bool Mmx>
u32 BlendPixel(u32 s, u32 d, u32 a) {
    if (a == 0) return d;
    if (a == 255) return s;
    u32 out = 0;
    for (int k = 0; k < (Mmx ? 4 : 3); ++k) {
        const i32 sk = static_cast<i32>((s >> (8 * k)) & 0xFF), dk = static_cast<i32>((d >> (8 * k)) & 0xFF);
        const i32 v = Mmx ? dk + (((sk - dk) * static_cast<i32>(a >> 1)) >> 7)
                          : (sk * static_cast<i32>(a) + dk * static_cast<i32>(256 - a)) >> 8;
        out |= static_cast<u32>(v) << (8 * k);
    }
    return out;
}

template <class V, bool Mmx>
typename V::R BlendVector(typename V::R s, typename V::R d, typename V::R a) {
    using R = typename V::R;
    const R z = V::Zero();
    auto half = [&](R s16, R d16, R a16) {
        if constexpr (Mmx)
            return V::Add16(d16, V::template Sra16<7>(V::Mul16(V::Sub16(s16, d16), V::template Srl16<1>(a16))));
        else
            return V::template Srl16<8>(
                V::Add16(V::Mul16(s16, a16), V::Mul16(d16, V::Sub16(V::Set16(256), a16))));
    };
    const R lo = half(V::UnpackLo8(s, z), V::UnpackLo8(d, z), V::UnpackLo8(a, z));
    const R hi = half(V::UnpackHi8(s, z), V::UnpackHi8(d, z), V::UnpackHi8(a, z));
    R r = V::PackUs16(lo, hi);
    if constexpr (!Mmx) r = V::And(r, V::Set32(0x00FFFFFFu));
    r = V::Select(V::Eq8(a, V::Set32(0xFFFFFFFFu)), s, r);
    return V::Select(V::Eq8(a, z), d, r);
}

// n pixels of S over D by the alpha bytes at a. The last vector of a row overlaps pixels already
// done; blending is not idempotent, so it is computed from the pixels read before the row was
// written and gives the overlap the same values again.
template <class V, bool Mmx>
void Row(u8* o, const u8* s, const u8* a, i64 n) {
    constexpr i64 lanes = V::W / 4;
    if (n < lanes) {
        for (i64 i = 0; i < n; ++i)
            StoreRaw<4>(o + 4 * i, BlendPixel<Mmx>(LoadRaw<4>(s + 4 * i), LoadRaw<4>(o + 4 * i), a[i]));
        return;
    }
    using R = typename V::R;
    const i64 last = n - lanes;
    // Only a row that is not a whole number of vectors ends in an overlapping one.
    const bool ragged = n % lanes != 0;
    R lastS{}, lastD{}, lastA{};
    if (ragged) {
        lastS = V::Load(s + 4 * last);
        lastD = V::Load(o + 4 * last);
        lastA = V::SpreadBytes(a + last);
    }
    for (i64 i = 0; n - i >= lanes; i += lanes)
        V::Store(o + 4 * i, BlendVector<V, Mmx>(V::Load(s + 4 * i), V::Load(o + 4 * i), V::SpreadBytes(a + i)));
    if (ragged) V::Store(o + 4 * last, BlendVector<V, Mmx>(lastS, lastD, lastA));
}

// A transparent-mode blit without effect of a plain 32-bit source with an alpha plane.
template <class V>
void Blit32(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h) {
    if (w <= 0 || h <= 0) return;
    const bool mmx = (dst->flags & DESC_FLAG_CPU_MMX) != 0;
    u8* o = PixelAt(dst, dx, dy, 4);
    const u8* s = PixelAt(src, sx, sy, 4);
    const u8* a = src->alphaFirstRow + static_cast<i64>(sy) * src->alphaRowStep + sx;
    for (i32 r = 0; r < h; ++r, o += dst->rowStep, s += src->rowStep, a += src->alphaRowStep) {
        if (mmx)
            Row<V, true>(o, s, a, w);
        else
            Row<V, false>(o, s, a, w);
    }
}

}  // namespace
}  // namespace korvel::pix::alpha
