// The AVX2 nearest-colour search, used only when the processor has AVX2 (chosen in
// palette_search.cpp). Eight entries a step, the same lane scheme as the SSE2 search there: each
// lane keeps the first least distance of its positions, the lanes are merged by least distance
// and then lowest position, and a short last step overlaps the one before.
//
// Only the code between the target pragmas is compiled for AVX2.
#include "surface/palette_search.h"

#if defined(__x86_64__)

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include <immintrin.h>

#include <climits>

namespace korvel::palsearch {
namespace {

[[gnu::always_inline]] inline __m256i AllLanesMin(__m256i v) {
    v = _mm256_min_epi32(v, _mm256_permute2x128_si256(v, v, 1));
    v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm256_min_epi32(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
}

}  // namespace

int avx2::Search(const PaletteEntry* entries, int n, u32 colour) {
    if (n < 8) return Reference(entries, n, colour);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF);
    const short r = static_cast<short>(colour & 0xFF), g = static_cast<short>(colour >> 8 & 0xFF),
                b = static_cast<short>(colour >> 16 & 0xFF);
    const __m256i q = _mm256_setr_epi16(r, g, b, 0, r, g, b, 0, r, g, b, 0, r, g, b, 0);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i best = _mm256_set1_epi32(INT_MAX), bestAt = zero;
    for (int i = 0;; i += 8) {
        if (i > n - 8) i = n - 8;
        const __m256i v = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(entries + i)), rgb);
        // Within each 128-bit lane: entries 0, 1 (lo) and 2, 3 (hi) of its four as 16-bit
        // components, then per entry two dwords (red² + green², blue²), which the horizontal add
        // sums in entry order.
        const __m256i lo = _mm256_sub_epi16(_mm256_unpacklo_epi8(v, zero), q);
        const __m256i hi = _mm256_sub_epi16(_mm256_unpackhi_epi8(v, zero), q);
        const __m256i d = _mm256_hadd_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi));
        const int exact = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(d, zero)));
        if (exact != 0) return i + __builtin_ctz(static_cast<unsigned>(exact));
        const __m256i less = _mm256_cmpgt_epi32(best, d);
        best = _mm256_min_epi32(best, d);
        bestAt = _mm256_blendv_epi8(bestAt, _mm256_add_epi32(_mm256_set1_epi32(i), lanes), less);
        if (i == n - 8) break;
    }
    const __m256i least = AllLanesMin(best);
    const __m256i at = _mm256_blendv_epi8(_mm256_set1_epi32(INT_MAX), bestAt, _mm256_cmpeq_epi32(best, least));
    return _mm256_cvtsi256_si32(AllLanesMin(at));
}

}  // namespace korvel::palsearch

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
