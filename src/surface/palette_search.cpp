// The nearest-colour search: the plain routine every faster one must match (ties included), an
// SSE2 one for x86-64 and the table they are chosen from. The AVX2 one is in
// palette_search_avx2.cpp.
#include "surface/palette_search.h"

#include <climits>

#include "surface/pixel_formats.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace korvel::palsearch {

int Reference(const PaletteEntry* entries, int n, u32 colour) {
    const int r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < n; ++i) {
        const PaletteEntry& e = entries[i];
        const long dr = e.red - r, dg = e.green - g, db = e.blue - b;
        const long d = dr * dr + dg * dg + db * db;
        if (d == 0) return i;
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

namespace {

bool Always() { return true; }

#if defined(__x86_64__)
// Four entries a step, each lane keeping the first least distance of its own positions; the lanes
// are merged at the end (least distance, then lowest position), which is the plain routine's
// answer. A last step of fewer than four entries goes back to overlap the one before: an entry
// seen twice brings the same distance and position both times.
int SearchSse2(const PaletteEntry* entries, int n, u32 colour) {
    if (n < 4) return Reference(entries, n, colour);
    const __m128i zero = _mm_setzero_si128();
    const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
    const short r = static_cast<short>(colour & 0xFF), g = static_cast<short>(colour >> 8 & 0xFF),
                b = static_cast<short>(colour >> 16 & 0xFF);
    const __m128i q = _mm_setr_epi16(r, g, b, 0, r, g, b, 0);
    __m128i best = _mm_set1_epi32(INT_MAX), bestAt = zero;
    for (int i = 0;; i += 4) {
        if (i > n - 4) i = n - 4;
        const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + i)), rgb);
        const __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(v, zero), q);
        const __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(v, zero), q);
        // Per entry two dwords: red² + green², blue²; the shuffles pair them up in entry order.
        const __m128 a = _mm_castsi128_ps(_mm_madd_epi16(lo, lo)), c = _mm_castsi128_ps(_mm_madd_epi16(hi, hi));
        const __m128i d = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(a, c, _MM_SHUFFLE(2, 0, 2, 0))),
                                        _mm_castps_si128(_mm_shuffle_ps(a, c, _MM_SHUFFLE(3, 1, 3, 1))));
        const int exact = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(d, zero)));
        if (exact != 0) return i + __builtin_ctz(static_cast<unsigned>(exact));
        const __m128i less = _mm_cmpgt_epi32(best, d);
        best = _mm_or_si128(_mm_and_si128(less, d), _mm_andnot_si128(less, best));
        const __m128i at = _mm_add_epi32(_mm_set1_epi32(i), _mm_setr_epi32(0, 1, 2, 3));
        bestAt = _mm_or_si128(_mm_and_si128(less, at), _mm_andnot_si128(less, bestAt));
        if (i == n - 4) break;
    }
    alignas(16) int distance[4], at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(distance), best);
    _mm_store_si128(reinterpret_cast<__m128i*>(at), bestAt);
    int found = at[0], least = distance[0];
    for (int k = 1; k < 4; ++k)
        if (distance[k] < least || (distance[k] == least && at[k] < found)) {
            least = distance[k];
            found = at[k];
        }
    return found;
}
#endif

}  // namespace

const SearchPath kSearchPaths[] = {
#if defined(__x86_64__)
    {"avx2", pix::avx2::Usable, avx2::Search},
    {"sse2", Always, SearchSse2},
#endif
    {"reference", Always, Reference},
};
const int kSearchPathCount = sizeof kSearchPaths / sizeof kSearchPaths[0];

SearchFn Chosen() {
    static const SearchFn chosen = [] {
        if (pix::ReferenceRequested()) return kSearchPaths[kSearchPathCount - 1].search;
        for (int i = 0; i < kSearchPathCount; ++i)
            if (kSearchPaths[i].usable()) return kSearchPaths[i].search;
        return kSearchPaths[kSearchPathCount - 1].search;
    }();
    return chosen;
}

}  // namespace korvel::palsearch
