// AVX2 rows of effects 1 and 9 between 8-bit (palettised) surfaces, used only when the processor
// has AVX2 (the choice is made in pixel_effects.cpp). Eight pixels at a time: both colours come
// from the destination palette by gathers, the blend or the saturating add works on their bytes,
// and the nearest-index cache is read by a gather too. A group in which any pixel misses the
// cache is done pixel by pixel in order by the scalar combine, so the cache fills in the same
// order as the scalar rows fill it, and a cache entry decides the same index for every colour of
// its key as there.
//
// Only the code between the target pragmas is compiled for AVX2, and all of it but the entry
// point has internal linkage.
#include "surface/blit_effects.h"

#if defined(__x86_64__)

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include <immintrin.h>

namespace korvel::pix::fx {
namespace {

template <u32 E, bool Mmx>
[[gnu::always_inline]] inline __m256i Combine(__m256i a, __m256i b, __m256i p, __m256i q) {
    if constexpr (E == 9) {
        return _mm256_adds_epu8(a, b);
    } else {
        // Components in 16-bit lanes; the unpacks keep their order within each 128-bit lane and
        // the pack puts them back.
        const __m256i zero = _mm256_setzero_si256();
        const __m256i alo = _mm256_unpacklo_epi8(a, zero), ahi = _mm256_unpackhi_epi8(a, zero);
        const __m256i blo = _mm256_unpacklo_epi8(b, zero), bhi = _mm256_unpackhi_epi8(b, zero);
        __m256i lo, hi;
        if constexpr (Mmx) {
            // S + floor((D − S)·p / 128): the product fits a signed 16-bit lane (|D − S| ≤ 255,
            // p ≤ 128) and the arithmetic shift floors it.
            lo = _mm256_add_epi16(alo, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(blo, alo), p), 7));
            hi = _mm256_add_epi16(ahi, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(bhi, ahi), p), 7));
        } else {
            // floor((S·q + D·p) / 128) with p + q = 128: at most 255·128, an unsigned 16-bit lane.
            lo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(alo, q), _mm256_mullo_epi16(blo, p)), 7);
            hi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(ahi, q), _mm256_mullo_epi16(bhi, p)), 7);
        }
        return _mm256_packus_epi16(lo, hi);
    }
}

template <u32 E, bool Mmx, bool Transparent>
void Row(EffectContext* c, CombineFn combine, u8* o, const u8* s, i32 n) {
    const int* entries = reinterpret_cast<const int*>(c->entries);
    const int* lookup = reinterpret_cast<const int*>(c->lookup);
    const __m256i p = _mm256_set1_epi16(static_cast<i16>(c->p)), q = _mm256_set1_epi16(static_cast<i16>(c->q));
    const __m256i five = _mm256_set1_epi32(0x1F), byte = _mm256_set1_epi32(0xFF);
    const __m256i key = _mm256_set1_epi32(static_cast<int>(c->transparentRaw & 0xFF));
    // Byte 0 of each dword of a 128-bit lane to the lane's first four bytes.
    const __m256i gatherBytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4,
                                                 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i lanesTogether = _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1);
    i32 i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i si = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i)));
        const __m256i di = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(o + i)));
        const __m256i a = _mm256_i32gather_epi32(entries, si, 4);
        const __m256i b = _mm256_i32gather_epi32(entries, di, 4);
        const __m256i r = Combine<E, Mmx>(a, b, p, q);
        // The cache key: 5 bits of each component, red highest.
        const __m256i k = _mm256_or_si256(
            _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(r, 3), five), 10),
                            _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(r, 11), five), 5)),
            _mm256_and_si256(_mm256_srli_epi32(r, 19), five));
        // Whole dwords of the cache, so that no read passes its end; the byte is shifted out.
        const __m256i words = _mm256_i32gather_epi32(lookup, _mm256_srli_epi32(k, 2), 4);
        __m256i index =
            _mm256_and_si256(_mm256_srlv_epi32(words, _mm256_slli_epi32(_mm256_and_si256(k, _mm256_set1_epi32(3)), 3)),
                             byte);
        __m256i miss = _mm256_cmpeq_epi32(index, _mm256_setzero_si256());
        if constexpr (Transparent) {
            const __m256i keep = _mm256_cmpeq_epi32(si, key);
            miss = _mm256_andnot_si256(keep, miss);
            index = _mm256_blendv_epi8(index, di, keep);
        }
        if (_mm256_movemask_epi8(miss) != 0) {
            for (i32 j = i; j < i + 8; ++j)
                if (!Transparent || s[j] != (c->transparentRaw & 0xFF)) o[j] = static_cast<u8>(combine(c, s[j], o[j]));
            continue;
        }
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(index, gatherBytes), lanesTogether);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o + i), _mm256_castsi256_si128(packed));
    }
    for (; i < n; ++i)
        if (!Transparent || s[i] != (c->transparentRaw & 0xFF)) o[i] = static_cast<u8>(combine(c, s[i], o[i]));
}

template <u32 E, bool Mmx, bool Transparent>
void Rows(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h, u32 param) {
    EffectContext c;
    InitContext(&c, dst, src, param);
    const EffectTables& t = *kEffectTables[0][Mmx ? 1 : 0];
    t.setup[E](&c);
    for (i32 r = 0; r < h; ++r) Row<E, Mmx, Transparent>(&c, t.combine[E], PixelAt(dst, dx, dy + r, 1), PixelAt(src, sx, sy + r, 1), w);
}

#define KORVEL_INDEXED_ISA avx2
#include "surface/pixel_effects_indexed_entry.h"
#undef KORVEL_INDEXED_ISA

}  // namespace korvel::pix::fx

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
