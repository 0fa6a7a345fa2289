// SSE2 alpha blending of 32-bit pixels (the x86-64 baseline; pixel_alpha_avx2.cpp runs the same
// rows at twice the width) and of 15-, 16- and 24-bit pixels.
#include "surface/blit_effects.h"

#if defined(__x86_64__)
#include "surface/vec128.h"
#include "surface/alpha_vector_rows.h"

#include <emmintrin.h>

#include <cstring>

namespace korvel::pix::fx {

void sse2::Alpha32(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h, u32, u32) {
    alpha::Blit32<V128>(dst, dx, dy, src, sx, sy, w, h);
}

namespace {

// Eight 15- or 16-bit pixels of S over D by eight alpha bytes, as the plain rows blend them: each
// field widened to the top of a byte, floor((S·a + D·(256 − a)) / 256) (below 65536, so exact in
// 16-bit lanes), packed again; alpha 0 keeps D and 255 takes S as stored.
template <bool Five>
__m128i Blend16(__m128i s, __m128i d, __m128i a16) {
    const __m128i f8 = _mm_set1_epi16(0xF8), g = _mm_set1_epi16(Five ? 0xF8 : 0xFC);
    auto red = [&](__m128i v) { return _mm_and_si128(_mm_srli_epi16(v, Five ? 7 : 8), f8); };
    auto green = [&](__m128i v) { return _mm_and_si128(_mm_srli_epi16(v, Five ? 2 : 3), g); };
    auto blue = [&](__m128i v) { return _mm_and_si128(_mm_slli_epi16(v, 3), f8); };
    const __m128i na = _mm_sub_epi16(_mm_set1_epi16(256), a16);
    auto mix = [&](__m128i x, __m128i y) {
        return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(x, a16), _mm_mullo_epi16(y, na)), 8);
    };
    const __m128i r = mix(red(s), red(d)), gr = mix(green(s), green(d)), b = mix(blue(s), blue(d));
    const __m128i out =
        Five ? _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(r, 3), 10), _mm_slli_epi16(_mm_srli_epi16(gr, 3), 5)),
                            _mm_srli_epi16(b, 3))
             : _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(r, 3), 11), _mm_slli_epi16(_mm_srli_epi16(gr, 2), 5)),
                            _mm_srli_epi16(b, 3));
    const __m128i none = _mm_cmpeq_epi16(a16, _mm_setzero_si128()), full = _mm_cmpeq_epi16(a16, _mm_set1_epi16(255));
    const __m128i picked = _mm_or_si128(_mm_and_si128(full, s), _mm_andnot_si128(full, out));
    return _mm_or_si128(_mm_and_si128(none, d), _mm_andnot_si128(none, picked));
}

template <bool Five>
void Alpha16Rows(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h) {
    if (w <= 0 || h <= 0) return;
    u8* o = PixelAt(dst, dx, dy, 2);
    const u8* s = PixelAt(src, sx, sy, 2);
    const u8* a = src->alphaFirstRow + static_cast<i64>(sy) * src->alphaRowStep + sx;
    const __m128i zero = _mm_setzero_si128();
    for (i32 r = 0; r < h; ++r, o += dst->rowStep, s += src->rowStep, a += src->alphaRowStep) {
        i32 i = 0;
        for (; i + 8 <= w; i += 8) {
            const __m128i a8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + i));
            // Eight clear alpha bytes leave D, eight full ones copy S.
            const int clear = _mm_movemask_epi8(_mm_cmpeq_epi8(a8, zero)) & 0xFF;
            if (clear == 0xFF) continue;
            if ((_mm_movemask_epi8(_mm_cmpeq_epi8(a8, _mm_set1_epi8(-1))) & 0xFF) == 0xFF) {
                std::memcpy(o + 2 * i, s + 2 * i, 16);
                continue;
            }
            const __m128i a16 = _mm_unpacklo_epi8(a8, zero);
            const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * i));
            const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o + 2 * i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * i), Blend16<Five>(sv, dv, a16));
        }
        if (i < w) {
            // The rest through a block of eight, only its pixels stored back.
            alignas(16) u16 sb[8] = {}, db[8] = {};
            alignas(16) u8 ab[8] = {};
            const i32 rest = w - i;
            std::memcpy(sb, s + 2 * i, static_cast<size_t>(rest) * 2);
            std::memcpy(db, o + 2 * i, static_cast<size_t>(rest) * 2);
            std::memcpy(ab, a + i, static_cast<size_t>(rest));
            const __m128i a16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ab)), zero);
            _mm_store_si128(reinterpret_cast<__m128i*>(db),
                            Blend16<Five>(_mm_load_si128(reinterpret_cast<const __m128i*>(sb)),
                                          _mm_load_si128(reinterpret_cast<const __m128i*>(db)), a16));
            std::memcpy(o + 2 * i, db, static_cast<size_t>(rest) * 2);
        }
    }
}

// Sixteen bytes of S over D by sixteen alpha bytes, each byte a channel of its own.
inline __m128i BlendBytes(__m128i s, __m128i d, __m128i a) {
    const __m128i zero = _mm_setzero_si128(), n256 = _mm_set1_epi16(256);
    auto half = [&](__m128i s16, __m128i d16, __m128i a16) {
        return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(s16, a16), _mm_mullo_epi16(d16, _mm_sub_epi16(n256, a16))), 8);
    };
    const __m128i out = _mm_packus_epi16(half(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(a, zero)),
                                         half(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(a, zero)));
    const __m128i none = _mm_cmpeq_epi8(a, zero), full = _mm_cmpeq_epi8(a, _mm_set1_epi8(-1));
    const __m128i picked = _mm_or_si128(_mm_and_si128(full, s), _mm_andnot_si128(full, out));
    return _mm_or_si128(_mm_and_si128(none, d), _mm_andnot_si128(none, picked));
}

// 24-bit pixels: the blend of each byte is that of its channel, so sixteen pixels at a time are
// blended as 48 bytes by their alpha bytes spread to three each.
void Alpha24Rows(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h) {
    if (w <= 0 || h <= 0) return;
    u8* o = PixelAt(dst, dx, dy, 3);
    const u8* s = PixelAt(src, sx, sy, 3);
    const u8* a = src->alphaFirstRow + static_cast<i64>(sy) * src->alphaRowStep + sx;
    alignas(16) u8 spread[52];
    alignas(16) u8 sb[48], db[48];
    for (i32 r = 0; r < h; ++r, o += dst->rowStep, s += src->rowStep, a += src->alphaRowStep) {
        for (i32 i = 0; i < w; i += 16) {
            const i32 n = w - i < 16 ? w - i : 16;
            u8* op = o + 3 * static_cast<i64>(i);
            const u8* sp = s + 3 * static_cast<i64>(i);
            if (n == 16) {
                // Sixteen clear alpha bytes leave D, sixteen full ones copy S.
                const int clear = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)), _mm_setzero_si128()));
                if (clear == 0xFFFF) continue;
                const int full = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)), _mm_set1_epi8(-1)));
                if (full == 0xFFFF) {
                    std::memcpy(op, sp, 48);
                    continue;
                }
            }
            for (i32 k = 0; k < n; ++k) {
                const u32 v = a[i + k] * 0x010101u;  // the fourth byte is overwritten next
                std::memcpy(spread + 3 * k, &v, 4);
            }
            if (n == 16) {
                for (int v = 0; v < 3; ++v) {
                    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + 16 * v));
                    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(op + 16 * v));
                    const __m128i av = _mm_load_si128(reinterpret_cast<const __m128i*>(spread + 16 * v));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(op + 16 * v), BlendBytes(sv, dv, av));
                }
                continue;
            }
            // The rest through blocks, only its pixels stored back.
            const size_t bytes = static_cast<size_t>(n) * 3;
            std::memset(spread + bytes, 0, 48 - bytes);
            std::memcpy(sb, sp, bytes);
            std::memcpy(db, op, bytes);
            for (int v = 0; v < 3; ++v)
                _mm_store_si128(reinterpret_cast<__m128i*>(db + 16 * v),
                                BlendBytes(_mm_load_si128(reinterpret_cast<const __m128i*>(sb + 16 * v)),
                                           _mm_load_si128(reinterpret_cast<const __m128i*>(db + 16 * v)),
                                           _mm_load_si128(reinterpret_cast<const __m128i*>(spread + 16 * v))));
            std::memcpy(op, db, bytes);
        }
    }
}

}  // namespace

void sse2::Alpha24(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h, u32, u32) {
    Alpha24Rows(dst, dx, dy, src, sx, sy, w, h);
}

void sse2::Alpha15(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h, u32, u32) {
    Alpha16Rows<true>(dst, dx, dy, src, sx, sy, w, h);
}

void sse2::Alpha16(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h, u32, u32) {
    Alpha16Rows<false>(dst, dx, dy, src, sx, sy, w, h);
}

}  // namespace korvel::pix::fx
#endif
