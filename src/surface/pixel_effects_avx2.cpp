// AVX2 effect rows for 32-bit pixels, used only when the processor has AVX2 (the choice is made
// in pixel_effects.cpp). Only the code between the target pragmas is compiled for AVX2, and all
// of it but the entry point has internal linkage.
#include "surface/blit_effects.h"

#if defined(__x86_64__)
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "surface/blit_vector_rows.h"

namespace korvel::pix::fx {
namespace {

struct V256 {
    using R = __m256i;
    static constexpr int W = 32;
    static R Load(const u8* p) { return _mm256_loadu_si256(reinterpret_cast<const R*>(p)); }
    static void Store(u8* p, R v) { _mm256_storeu_si256(reinterpret_cast<R*>(p), v); }
    static R Zero() { return _mm256_setzero_si256(); }
    static R Set32(u32 v) { return _mm256_set1_epi32(static_cast<int>(v)); }
    static R Set16(i16 v) { return _mm256_set1_epi16(v); }
    static R And(R a, R b) { return _mm256_and_si256(a, b); }
    static R Or(R a, R b) { return _mm256_or_si256(a, b); }
    static R Xor(R a, R b) { return _mm256_xor_si256(a, b); }
    static R AndNot(R a, R b) { return _mm256_andnot_si256(a, b); }
    static R Eq32(R a, R b) { return _mm256_cmpeq_epi32(a, b); }
    static R Select(R m, R a, R b) { return _mm256_blendv_epi8(b, a, m); }
    static R AddsU8(R a, R b) { return _mm256_adds_epu8(a, b); }
    static R SubsU8(R a, R b) { return _mm256_subs_epu8(a, b); }
    // Within each 128-bit lane, as PackUs16 packs: the pair keeps pixel order.
    static R UnpackLo8(R a, R z) { return _mm256_unpacklo_epi8(a, z); }
    static R UnpackHi8(R a, R z) { return _mm256_unpackhi_epi8(a, z); }
    static R Mul16(R a, R b) { return _mm256_mullo_epi16(a, b); }
    static R Add16(R a, R b) { return _mm256_add_epi16(a, b); }
    static R Srl7(R a) { return _mm256_srli_epi16(a, 7); }
    static R PackUs16(R a, R b) { return _mm256_packus_epi16(a, b); }
    static R Eq16(R a, R b) { return _mm256_cmpeq_epi16(a, b); }
    static R AddsU16(R a, R b) { return _mm256_adds_epu16(a, b); }
    template <int N>
    static R Sll16(R a) { return _mm256_slli_epi16(a, N); }
    template <int N>
    static R Srl16(R a) { return _mm256_srli_epi16(a, N); }
};

}  // namespace

void avx2::Blit32(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h,
                  u32 effect, u32 param, bool transparent) {
    if (transparent)
        Blit32With<V256, true>(dst, dx, dy, src, sx, sy, w, h, effect, param);
    else
        Blit32With<V256, false>(dst, dx, dy, src, sx, sy, w, h, effect, param);
}

void avx2::BlitLow(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h,
                  u32 effect, u32 param, bool transparent) {
    if (transparent)
        BlitLowWith<V256, true>(dst, dx, dy, src, sx, sy, w, h, effect, param);
    else
        BlitLowWith<V256, false>(dst, dx, dy, src, sx, sy, w, h, effect, param);
}

}  // namespace korvel::pix::fx

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
