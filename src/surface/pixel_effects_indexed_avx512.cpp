// AVX-512 rows of effects 1 and 9 between 8-bit (palettised) surfaces, used only when the
// processor has AVX-512 BW and VBMI (the choice is made in pixel_effects.cpp). Sixty-four pixels
// at a time: each colour component of the destination palette sits in four registers (64 entries
// each), so both colours of a pixel come from byte permutes instead of gathers; the blend or the
// saturating add works on those bytes, and only the nearest-index cache is read by gathers. As in
// the AVX2 rows, a group in which any pixel misses the cache is done pixel by pixel in order by
// the scalar combine, so the cache fills in the order the scalar rows fill it.
//
// Only the code between the target pragmas is compiled for AVX-512, and all of it but the entry
// points has internal linkage.
#include "surface/blit_effects.h"

#if defined(__x86_64__)

namespace korvel::pix::fx::avx512 {
bool Usable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
}
}  // namespace korvel::pix::fx::avx512

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vbmi"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vbmi")
// GCC 12's AVX-512 intrinsics start some results from an undefined value and warn about it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

namespace korvel::pix::fx {
namespace {

// One component of the palette, entry k at byte k % 64 of part k / 64.
struct Component {
    __m512i part[4];
};

[[gnu::always_inline]] inline __m512i Look(const Component& t, __m512i index) {
    const __m512i low = _mm512_permutex2var_epi8(t.part[0], index, t.part[1]);
    const __m512i high = _mm512_permutex2var_epi8(t.part[2], index, t.part[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
}

template <u32 E, bool Mmx>
[[gnu::always_inline]] inline __m512i Combine(__m512i a, __m512i b, __m512i p, __m512i q) {
    if constexpr (E == 9) {
        return _mm512_adds_epu8(a, b);
    } else {
        // As in the AVX2 rows: 16-bit lanes, the unpacks and the pack keep the byte order.
        const __m512i zero = _mm512_setzero_si512();
        const __m512i alo = _mm512_unpacklo_epi8(a, zero), ahi = _mm512_unpackhi_epi8(a, zero);
        const __m512i blo = _mm512_unpacklo_epi8(b, zero), bhi = _mm512_unpackhi_epi8(b, zero);
        __m512i lo, hi;
        if constexpr (Mmx) {
            lo = _mm512_add_epi16(alo, _mm512_srai_epi16(_mm512_mullo_epi16(_mm512_sub_epi16(blo, alo), p), 7));
            hi = _mm512_add_epi16(ahi, _mm512_srai_epi16(_mm512_mullo_epi16(_mm512_sub_epi16(bhi, ahi), p), 7));
        } else {
            lo = _mm512_srli_epi16(_mm512_add_epi16(_mm512_mullo_epi16(alo, q), _mm512_mullo_epi16(blo, p)), 7);
            hi = _mm512_srli_epi16(_mm512_add_epi16(_mm512_mullo_epi16(ahi, q), _mm512_mullo_epi16(bhi, p)), 7);
        }
        return _mm512_packus_epi16(lo, hi);
    }
}

// The cache's answers for the 16 pixels of quarter K of a group, from the two key bytes.
template <int K>
[[gnu::always_inline]] inline __m128i Lookup(const int* lookup, __m512i high, __m512i low) {
    const __m512i hk = _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(high, K));
    const __m512i lk = _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(low, K));
    const __m512i words =
        _mm512_i32gather_epi32(_mm512_or_si512(_mm512_slli_epi32(hk, 6), _mm512_srli_epi32(lk, 2)), lookup, 4);
    const __m512i shift = _mm512_slli_epi32(_mm512_and_si512(lk, _mm512_set1_epi32(3)), 3);
    return _mm512_cvtepi32_epi8(_mm512_srlv_epi32(words, shift));
}

template <u32 E, bool Mmx, bool Transparent>
void Rows(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h, u32 param) {
    EffectContext c;
    InitContext(&c, dst, src, param);
    const EffectTables& t = *kEffectTables[0][Mmx ? 1 : 0];
    t.setup[E](&c);
    const CombineFn combine = t.combine[E];
    // The palette's components, 16 entries a step: the low byte of each shifted dword.
    alignas(64) u8 bytes[3][256];
    for (int k = 0; k < 256; k += 16) {
        const __m512i v = _mm512_loadu_si512(c.entries + k);
        _mm_store_si128(reinterpret_cast<__m128i*>(&bytes[0][k]), _mm512_cvtepi32_epi8(v));
        _mm_store_si128(reinterpret_cast<__m128i*>(&bytes[1][k]), _mm512_cvtepi32_epi8(_mm512_srli_epi32(v, 8)));
        _mm_store_si128(reinterpret_cast<__m128i*>(&bytes[2][k]), _mm512_cvtepi32_epi8(_mm512_srli_epi32(v, 16)));
    }
    Component red, green, blue;
    for (int part = 0; part < 4; ++part) {
        red.part[part] = _mm512_load_si512(&bytes[0][64 * part]);
        green.part[part] = _mm512_load_si512(&bytes[1][64 * part]);
        blue.part[part] = _mm512_load_si512(&bytes[2][64 * part]);
    }
    const __m512i p = _mm512_set1_epi16(static_cast<i16>(c.p)), q = _mm512_set1_epi16(static_cast<i16>(c.q));
    const __m512i five = _mm512_set1_epi8(0x1F), zero = _mm512_setzero_si512();
    const __m512i key = _mm512_set1_epi8(static_cast<char>(c.transparentRaw & 0xFF));
    const int* lookup = reinterpret_cast<const int*>(c.lookup);
    const u8 rawKey = static_cast<u8>(c.transparentRaw & 0xFF);
    for (i32 r = 0; r < h; ++r) {
        u8* o = PixelAt(dst, dx, dy + r, 1);
        const u8* s = PixelAt(src, sx, sy + r, 1);
        for (i32 i = 0; i < w; i += 64) {
            const i32 n = w - i < 64 ? w - i : 64;
            const __mmask64 in = n == 64 ? ~0ull : (1ull << n) - 1;
            const __m512i si = _mm512_maskz_loadu_epi8(in, s + i), di = _mm512_maskz_loadu_epi8(in, o + i);
            const __m512i cr = Combine<E, Mmx>(Look(red, si), Look(red, di), p, q);
            const __m512i cg = Combine<E, Mmx>(Look(green, si), Look(green, di), p, q);
            const __m512i cb = Combine<E, Mmx>(Look(blue, si), Look(blue, di), p, q);
            // The cache key (red, green, blue, 5 bits each, red highest) as two bytes: its dword
            // in the cache is high << 6 | low >> 2, its byte there low & 3.
            const __m512i r5 = _mm512_and_si512(_mm512_srli_epi16(cr, 3), five);
            const __m512i g5 = _mm512_and_si512(_mm512_srli_epi16(cg, 3), five);
            const __m512i b5 = _mm512_and_si512(_mm512_srli_epi16(cb, 3), five);
            // Byte shifts done in 16-bit lanes and masked: r5 ≤ 31 so r5 << 2 stays in its byte.
            const __m512i high = _mm512_or_si512(_mm512_slli_epi16(r5, 2),
                                                 _mm512_and_si512(_mm512_srli_epi16(g5, 3), _mm512_set1_epi8(3)));
            const __m512i low = _mm512_or_si512(
                _mm512_and_si512(_mm512_slli_epi16(g5, 5), _mm512_set1_epi8(static_cast<char>(0xE0))), b5);
            __m512i index = _mm512_castsi128_si512(Lookup<0>(lookup, high, low));
            index = _mm512_inserti32x4(index, Lookup<1>(lookup, high, low), 1);
            index = _mm512_inserti32x4(index, Lookup<2>(lookup, high, low), 2);
            index = _mm512_inserti32x4(index, Lookup<3>(lookup, high, low), 3);
            __mmask64 miss = _mm512_mask_cmpeq_epi8_mask(in, index, zero);
            if constexpr (Transparent) {
                const __mmask64 keep = _mm512_mask_cmpeq_epi8_mask(in, si, key);
                miss &= ~keep;
                index = _mm512_mask_blend_epi8(keep, index, di);
            }
            if (miss != 0) {
                for (i32 j = i; j < i + n; ++j)
                    if (!Transparent || s[j] != rawKey) o[j] = static_cast<u8>(combine(&c, s[j], o[j]));
                continue;
            }
            _mm512_mask_storeu_epi8(o + i, in, index);
        }
    }
}

#define KORVEL_INDEXED_ISA avx512
#include "surface/pixel_effects_indexed_entry.h"
#undef KORVEL_INDEXED_ISA

}  // namespace korvel::pix::fx

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif
#endif
