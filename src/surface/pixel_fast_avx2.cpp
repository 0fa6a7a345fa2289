// AVX2 row kernels, used only when the processor has AVX2. The same kernels as
// pixel_fast_sse2.cpp at twice the width; keep the two in step.
//
// Only the code between the target pragmas is compiled for AVX2, and all of it but the entry
// points has internal linkage: an inline function of a header compiled here for AVX2 could be
// the copy the linker keeps for every caller.
#include "surface/pixel_formats.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <cstdint>

namespace korvel::pix::avx2 {
bool Usable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
}  // namespace korvel::pix::avx2

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "surface/vector_row_kernels.h"
#include "surface/vec256.h"

namespace korvel::pix::avx2 {
namespace {

constexpr int W = 32;

[[gnu::always_inline]] inline __m256i Load(const u8* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
[[gnu::always_inline]] inline void Store(u8* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Three-byte pixels by 96-byte blocks (32 pixels in three vectors), on the plan of the SSE2
// kernel: byte matches against the key repeated, a pixel transparent when its three bytes match,
// the answer spread back over the three bytes. The byte shifts cross the 128-bit halves, so each
// takes the neighbouring vector's adjoining half through a permute first.
struct Key24 {
    __m256i k[3];   // the key repeated, at the phase of each vector of a block
    __m256i st[3];  // pixel starts in each vector
};

struct alignas(W) Starts {
    u8 b[3 * W];
};
constexpr Starts MakeStarts() {
    Starts s{};
    for (int i = 0; i < 3 * W; ++i) s.b[i] = i % 3 == 0 ? 0xFF : 0;
    return s;
}
constexpr Starts kStarts = MakeStarts();

Key24 MakeKey24(u32 key) {
    u8 pat[3 * W + 8];
    RepeatPixel<3>(pat, sizeof pat, key);
    const u8* starts = kStarts.b;
    Key24 k;
    for (int v = 0; v < 3; ++v) {
        k.k[v] = Load(pat + v * W);
        k.st[v] = Load(starts + v * W);
    }
    return k;
}

// Bytes K.. of v followed by the first K bytes of next.
template <int K>
[[gnu::always_inline]] inline __m256i ShiftInNext(__m256i v, __m256i next) {
    return _mm256_alignr_epi8(_mm256_permute2x128_si256(v, next, 0x21), v, K);
}

// The last K bytes of prev followed by v up to its last K bytes.
template <int K>
[[gnu::always_inline]] inline __m256i ShiftInPrev(__m256i v, __m256i prev) {
    return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(prev, v, 0x21), 16 - K);
}

struct Block96 {
    __m256i v[3];
};

[[gnu::always_inline]] inline Block96 Load96(const u8* p) { return {{Load(p), Load(p + W), Load(p + 2 * W)}}; }

// Inlined by force and its loops unrolled: left to the compiler, the blocks went through memory
// and the keyed rows ran at less than half the speed.
[[gnu::always_inline]] inline Block96 Select24(const Block96& s, const Block96& d, const Key24& k) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i e[4], a[3];
#pragma GCC unroll 3
    for (int v = 0; v < 3; ++v) e[v] = _mm256_cmpeq_epi8(s.v[v], k.k[v]);
    e[3] = zero;  // no pixel of the last vector reaches past it
#pragma GCC unroll 3
    for (int v = 0; v < 3; ++v)
        a[v] = _mm256_and_si256(_mm256_and_si256(e[v], k.st[v]),
                                _mm256_and_si256(ShiftInNext<1>(e[v], e[v + 1]),
                                                 ShiftInNext<2>(e[v], e[v + 1])));
    Block96 out;
#pragma GCC unroll 3
    for (int v = 0; v < 3; ++v) {
        const __m256i prev = v == 0 ? zero : a[v - 1];
        const __m256i keep = _mm256_or_si256(
            a[v], _mm256_or_si256(ShiftInPrev<1>(a[v], prev), ShiftInPrev<2>(a[v], prev)));
        out.v[v] = _mm256_blendv_epi8(s.v[v], d.v[v], keep);
    }
    return out;
}

[[gnu::always_inline]] inline void Store96(u8* p, const Block96& b) {
#pragma GCC unroll 3
    for (int v = 0; v < 3; ++v) Store(p + v * W, b.v[v]);
}

// Rows shorter than a block go to the SSE2 kernel, which takes 48-byte blocks.
void KeyedRows24(u8* dst, i64 dstStep, const u8* src, i64 srcStep, i64 n, i32 height, u32 key) {
    if (n < 3 * W) {
        sse2::KeyedRows<3>(dst, dstStep, src, srcStep, n, height, key);
        return;
    }
    const Key24 k = MakeKey24(key);
    for (i32 r = 0; r < height; ++r, dst += dstStep, src += srcStep) {
        const Block96 lastSrc = Load96(src + n - 3 * W), lastDst = Load96(dst + n - 3 * W);
        i64 i = 0;
        for (; n - i >= 3 * W; i += 3 * W)
            Store96(dst + i, Select24(Load96(src + i), Load96(dst + i), k));
        if (i < n) Store96(dst + n - 3 * W, Select24(lastSrc, lastDst, k));
    }
}

}  // namespace

template <int Bpp>
void FillRaw(u8* row, i64 rowStep, i64 n, i32 height, u32 value) {
    FillRowsOf<V256, Bpp>(row, rowStep, n, height, value);
}

// Three-byte pixels go by 96-byte blocks (KeyedRows24); the others by vector_row_kernels.h, rows
// shorter than one AVX2 vector through the SSE2 kernel.
template <int Bpp>
void KeyedRows(u8* dst, i64 dstStep, const u8* src, i64 srcStep, i64 n, i32 height, u32 key) {
    if constexpr (Bpp == 3)
        KeyedRows24(dst, dstStep, src, srcStep, n, height, key);
    else
        KeyedRowsOf<V256, Bpp>(dst, dstStep, src, srcStep, n, height, key, sse2::KeyedRows<Bpp>);
}

template void FillRaw<1>(u8*, i64, i64, i32, u32);
template void FillRaw<2>(u8*, i64, i64, i32, u32);
template void FillRaw<3>(u8*, i64, i64, i32, u32);
template void FillRaw<4>(u8*, i64, i64, i32, u32);
template void KeyedRows<1>(u8*, i64, const u8*, i64, i64, i32, u32);
template void KeyedRows<2>(u8*, i64, const u8*, i64, i64, i32, u32);
template void KeyedRows<3>(u8*, i64, const u8*, i64, i64, i32, u32);
template void KeyedRows<4>(u8*, i64, const u8*, i64, i64, i32, u32);

}  // namespace korvel::pix::avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
