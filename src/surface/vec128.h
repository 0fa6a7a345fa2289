// SSE2 registers as the vector type of the row templates (blit_vector_rows.h,
// vector_row_kernels.h). Internal linkage: each file that includes it gets its own copy.
#pragma once

#if defined(__x86_64__)
#include <emmintrin.h>

#include <cstring>

#include "korvel/abi.h"

namespace korvel::pix {
namespace {

// Stateless wrappers over SSE2 intrinsics, working on 16 bytes at a time. Bytes can be widened to
// 16-bit lanes by UnpackLo8 and UnpackHi8 with Zero() as z, computed on there, then narrowed by
// PackUs16(lo, hi), which restores their order. The Eq functions yield all-ones or all-zero lanes,
// the mask form Select and AllSet work with.
struct V128 {
    using R = __m128i;
    static constexpr int W = 16;
    static R Load(const u8* p) { return _mm_loadu_si128(reinterpret_cast<const R*>(p)); }
    // p must be 16-byte aligned, or the store faults; Store takes any address.
    static void StoreAligned(u8* p, R v) { _mm_store_si128(reinterpret_cast<R*>(p), v); }
    static void Store(u8* p, R v) { _mm_storeu_si128(reinterpret_cast<R*>(p), v); }
    static R Zero() { return _mm_setzero_si128(); }
    static R Set32(u32 v) { return _mm_set1_epi32(static_cast<int>(v)); }
    static R Set16(i16 v) { return _mm_set1_epi16(v); }
    static R And(R a, R b) { return _mm_and_si128(a, b); }
    static R Or(R a, R b) { return _mm_or_si128(a, b); }
    static R Xor(R a, R b) { return _mm_xor_si128(a, b); }
    // The inverted operand is the first: (~a) & b.
    static R AndNot(R a, R b) { return _mm_andnot_si128(a, b); }
    static R Eq32(R a, R b) { return _mm_cmpeq_epi32(a, b); }
    // m set: a, else b.
    static R Select(R m, R a, R b) { return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b)); }
    static R AddsU8(R a, R b) { return _mm_adds_epu8(a, b); }
    static R SubsU8(R a, R b) { return _mm_subs_epu8(a, b); }
    static R UnpackLo8(R a, R z) { return _mm_unpacklo_epi8(a, z); }
    static R UnpackHi8(R a, R z) { return _mm_unpackhi_epi8(a, z); }
    // Keeps the low 16 bits of each product: 255 * 128 = 32640 fits, 256 * 256 wraps to 0.
    static R Mul16(R a, R b) { return _mm_mullo_epi16(a, b); }
    static R Add16(R a, R b) { return _mm_add_epi16(a, b); }
    static R Srl7(R a) { return _mm_srli_epi16(a, 7); }
    // Reads lanes as signed: 300 clamps to 255, but 0x8000 and above count as negative and become
    // 0.
    static R PackUs16(R a, R b) { return _mm_packus_epi16(a, b); }
    static R Eq16(R a, R b) { return _mm_cmpeq_epi16(a, b); }
    static R Eq8(R a, R b) { return _mm_cmpeq_epi8(a, b); }
    static bool AllSet(R m) { return _mm_movemask_epi8(m) == 0xFFFF; }
    static R AddsU16(R a, R b) { return _mm_adds_epu16(a, b); }
    template <int N>
    static R Sll16(R a) { return _mm_slli_epi16(a, N); }
    template <int N>
    static R Srl16(R a) { return _mm_srli_epi16(a, N); }
    template <int N>
    static R Sra16(R a) { return _mm_srai_epi16(a, N); }
    static R Sub16(R a, R b) { return _mm_sub_epi16(a, b); }
    // The W / 4 bytes at p, each spread over the four bytes of one 32-bit lane.
    static R SpreadBytes(const u8* p) {
        int v;
        // Reads exactly four bytes, at any alignment.
        std::memcpy(&v, p, 4);
        const R x = _mm_cvtsi32_si128(v);
        // Bytes 1 2 3 4 become 1 1 2 2 3 3 4 4 here; doubling the 16-bit pairs then gives 1 1 1 1
        // 2 2 2 2 and so on.
        const R x2 = _mm_unpacklo_epi8(x, x);
        return _mm_unpacklo_epi16(x2, x2);
    }
};

}  // namespace
}  // namespace korvel::pix
#endif
