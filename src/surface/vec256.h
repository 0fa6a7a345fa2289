// AVX2 registers as the vector type of the row templates (blit_vector_rows.h,
// vector_row_kernels.h). Include it only between a file's AVX2 target pragmas: everything here has
// internal linkage so that no copy compiled for AVX2 can stand in for another.
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>

#include "korvel/abi.h"

namespace korvel::pix {
namespace {

struct V256 {
    using R = __m256i;
    static constexpr int W = 32;
    static R Load(const u8* p) { return _mm256_loadu_si256(reinterpret_cast<const R*>(p)); }
    static void StoreAligned(u8* p, R v) { _mm256_store_si256(reinterpret_cast<R*>(p), v); }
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
    static R Eq8(R a, R b) { return _mm256_cmpeq_epi8(a, b); }
    static bool AllSet(R m) { return _mm256_movemask_epi8(m) == -1; }
    static R AddsU16(R a, R b) { return _mm256_adds_epu16(a, b); }
    template <int N>
    static R Sll16(R a) { return _mm256_slli_epi16(a, N); }
    template <int N>
    static R Srl16(R a) { return _mm256_srli_epi16(a, N); }
    template <int N>
    static R Sra16(R a) { return _mm256_srai_epi16(a, N); }
    static R Sub16(R a, R b) { return _mm256_sub_epi16(a, b); }
    // The W / 4 bytes at p, each spread over the four bytes of one 32-bit lane.
    static R SpreadBytes(const u8* p) {
        const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        const __m128i x2 = _mm_unpacklo_epi8(x, x);
        return _mm256_set_m128i(_mm_unpackhi_epi16(x2, x2), _mm_unpacklo_epi16(x2, x2));
    }
};

}  // namespace
}  // namespace korvel::pix
#endif
