// SSE2 effect rows for 32-bit pixels (the x86-64 baseline); pixel_effects_avx2.cpp runs the same
// rows at twice the width.
#include "surface/blit_effects.h"

#if defined(__x86_64__)
#include <emmintrin.h>

#include "surface/blit_vector_rows.h"

namespace korvel::pix::fx {
namespace {

struct V128 {
    using R = __m128i;
    static constexpr int W = 16;
    static R Load(const u8* p) { return _mm_loadu_si128(reinterpret_cast<const R*>(p)); }
    static void Store(u8* p, R v) { _mm_storeu_si128(reinterpret_cast<R*>(p), v); }
    static R Zero() { return _mm_setzero_si128(); }
    static R Set32(u32 v) { return _mm_set1_epi32(static_cast<int>(v)); }
    static R Set16(i16 v) { return _mm_set1_epi16(v); }
    static R And(R a, R b) { return _mm_and_si128(a, b); }
    static R Or(R a, R b) { return _mm_or_si128(a, b); }
    static R Xor(R a, R b) { return _mm_xor_si128(a, b); }
    static R AndNot(R a, R b) { return _mm_andnot_si128(a, b); }
    static R Eq32(R a, R b) { return _mm_cmpeq_epi32(a, b); }
    // m set: a, else b.
    static R Select(R m, R a, R b) { return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b)); }
    static R AddsU8(R a, R b) { return _mm_adds_epu8(a, b); }
    static R SubsU8(R a, R b) { return _mm_subs_epu8(a, b); }
    static R UnpackLo8(R a, R z) { return _mm_unpacklo_epi8(a, z); }
    static R UnpackHi8(R a, R z) { return _mm_unpackhi_epi8(a, z); }
    static R Mul16(R a, R b) { return _mm_mullo_epi16(a, b); }
    static R Add16(R a, R b) { return _mm_add_epi16(a, b); }
    static R Srl7(R a) { return _mm_srli_epi16(a, 7); }
    static R PackUs16(R a, R b) { return _mm_packus_epi16(a, b); }
};

}  // namespace

void sse2::Blit32(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h,
                  u32 effect, u32 param, bool transparent) {
    if (transparent)
        Blit32With<V128, true>(dst, dx, dy, src, sx, sy, w, h, effect, param);
    else
        Blit32With<V128, false>(dst, dx, dy, src, sx, sy, w, h, effect, param);
}

}  // namespace korvel::pix::fx
#endif
