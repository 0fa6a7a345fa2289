// Fill rows and keyed rows (1-, 2- and 4-byte pixels) over a vector type V (vec128.h, vec256.h),
// included by pixel_fast_sse2.cpp and pixel_fast_avx2.cpp after each has set its target.
// Internal linkage throughout, for the reason given in vec256.h.
#pragma once

#include <cstdint>
#include <cstring>

#include "surface/pixel_formats.h"

namespace korvel::pix {
namespace {

// One unaligned store at the row start, then aligned stores from the next vector boundary, then
// one unaligned store that ends exactly at the row end. The stores overlap instead of falling
// back to bytes; pat holds the pixel repeated, so a vector starting at byte k of the row is the
// one read at pat + k % Bpp (and, for 3 bytes per pixel, three vectors make one period).
template <class V, int Bpp>
void FillRowsOf(u8* row, i64 rowStep, i64 n, i32 height, u32 value) {
    using R = typename V::R;
    constexpr i64 W = V::W;
    alignas(W) u8 pat[3 * W + 8];
    RepeatPixel<Bpp>(pat, sizeof pat, value);
    for (i32 r = 0; r < height; ++r, row += rowStep) {
        if (n < W) {
            std::memcpy(row, pat, static_cast<size_t>(n));
            continue;
        }
        u8* const end = row + n;
        V::Store(row, V::Load(pat));
        u8* a = reinterpret_cast<u8*>((reinterpret_cast<std::uintptr_t>(row) + W) &
                                      ~std::uintptr_t{W - 1});
        const i64 phase = (a - row) % Bpp;
        const R v0 = V::Load(pat + phase), v1 = V::Load(pat + phase + W),
                v2 = V::Load(pat + phase + 2 * W);
        if constexpr (Bpp == 3) {
            for (; end - a >= 3 * W; a += 3 * W) {
                V::StoreAligned(a, v0);
                V::StoreAligned(a + W, v1);
                V::StoreAligned(a + 2 * W, v2);
            }
            if (end - a >= W) {
                V::StoreAligned(a, v0);
                a += W;
                if (end - a >= W) {
                    V::StoreAligned(a, v1);
                    a += W;
                }
            }
        } else {
            for (; end - a >= 4 * W; a += 4 * W) {
                V::StoreAligned(a, v0);
                V::StoreAligned(a + W, v0);
                V::StoreAligned(a + 2 * W, v0);
                V::StoreAligned(a + 3 * W, v0);
            }
            for (; end - a >= W; a += W) V::StoreAligned(a, v0);
        }
        if (a < end) V::Store(end - W, V::Load(pat + (n - W) % Bpp));
    }
}

template <class V, int Bpp>
typename V::R EqualKey(typename V::R a, typename V::R key) {
    if constexpr (Bpp == 1) return V::Eq8(a, key);
    if constexpr (Bpp == 2) return V::Eq16(a, key);
    return V::Eq32(a, key);
}

template <class V, int Bpp>
typename V::R KeyVector(u32 key) {
    u32 repeated = key;
    if constexpr (Bpp == 1) repeated = (key & 0xFF) * 0x01010101u;
    if constexpr (Bpp == 2) repeated = (key & 0xFFFF) * 0x00010001u;
    return V::Set32(repeated);
}

// The destination keeps its pixel where the source equals the key.
template <class V, int Bpp>
typename V::R Keyed(typename V::R s, typename V::R d, typename V::R key) {
    return V::Select(EqualKey<V, Bpp>(s, key), d, s);
}

// Rows by blocks of four vectors, source and destination read before the block is written; the
// only branch on pixel values skips a block that is all transparent. Per-vector branches (all
// opaque, all transparent, a mix) mispredict on every sprite edge, and each mispredict also throws
// away the destination loads in flight, which costs more than blending every vector.
// The last vector of a row overlaps pixels already done. It is loaded before the row is written:
// blending the old destination again gives the same bytes for the overlap, and a load of bytes
// just stored by an overlapping store would stall. Rows shorter than one vector go to `narrow`.
template <class V, int Bpp>
void KeyedRowsOf(u8* dst, i64 dstStep, const u8* src, i64 srcStep, i64 n, i32 height, u32 key,
                 KeyedRowsFn narrow) {
    using R = typename V::R;
    constexpr i64 W = V::W;
    if (n < W) {
        narrow(dst, dstStep, src, srcStep, n, height, key);
        return;
    }
    const R k = KeyVector<V, Bpp>(key);
    // Only a row that is not a whole number of vectors ends in an overlapping one.
    const bool ragged = n % W != 0;
    for (i32 r = 0; r < height; ++r, dst += dstStep, src += srcStep) {
        R lastSrc{}, lastDst{};
        if (ragged) {
            lastSrc = V::Load(src + n - W);
            lastDst = V::Load(dst + n - W);
        }
        i64 i = 0;
        for (; n - i >= 4 * W; i += 4 * W) {
            const R s0 = V::Load(src + i), s1 = V::Load(src + i + W), s2 = V::Load(src + i + 2 * W),
                    s3 = V::Load(src + i + 3 * W);
            const R e0 = EqualKey<V, Bpp>(s0, k), e1 = EqualKey<V, Bpp>(s1, k),
                    e2 = EqualKey<V, Bpp>(s2, k), e3 = EqualKey<V, Bpp>(s3, k);
            if (V::AllSet(V::And(V::And(e0, e1), V::And(e2, e3)))) continue;
            const R d0 = V::Load(dst + i), d1 = V::Load(dst + i + W), d2 = V::Load(dst + i + 2 * W),
                    d3 = V::Load(dst + i + 3 * W);
            V::Store(dst + i, V::Select(e0, d0, s0));
            V::Store(dst + i + W, V::Select(e1, d1, s1));
            V::Store(dst + i + 2 * W, V::Select(e2, d2, s2));
            V::Store(dst + i + 3 * W, V::Select(e3, d3, s3));
        }
        for (; n - i >= W; i += W) {
            const R s = V::Load(src + i);
            V::Store(dst + i, Keyed<V, Bpp>(s, V::Load(dst + i), k));
        }
        if (ragged) V::Store(dst + n - W, Keyed<V, Bpp>(lastSrc, lastDst, k));
    }
}

}  // namespace
}  // namespace korvel::pix
