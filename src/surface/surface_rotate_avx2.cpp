// AVX2 kernels of the rotation walk at 32 bits, used only when the processor has AVX2.
//
// Eight destination rows walk side by side, one per lane, with the same single-precision
// additions as the one-row walk, so every lane meets the positions the plain routine does. Each
// column's eight source pixels come in one gather; eight columns are then turned round (an 8 x 8
// transpose) so that every row receives them in one store.
//
// Only the code between the target pragmas is compiled for AVX2 (FMA stays off: the blend's
// products and sums must each round on their own, as in the plain routine), and all of it but the
// entry points has internal linkage.
#include "surface/rotate_rows.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <cstring>

namespace korvel::rot::avx2 {
bool Usable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
}  // namespace korvel::rot::avx2

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace korvel::rot::avx2 {
namespace {

// Gathers address the source by 32-bit byte offsets from its first row.
bool OffsetsFit(const RotateJob& j) {
    if (j.srcWidth < 1 || j.srcHeight < 1 || j.srcWidth >= (1 << 24) || j.srcHeight >= (1 << 24)) return false;
    const i64 step = j.srcStep < 0 ? -j.srcStep : j.srcStep;
    return step * j.srcHeight + static_cast<i64>(j.srcWidth) * 4 < (i64{1} << 31);
}

[[gnu::always_inline]] inline void Transpose8(__m256i (&v)[8]) {
    const __m256i a0 = _mm256_unpacklo_epi32(v[0], v[1]), a1 = _mm256_unpackhi_epi32(v[0], v[1]);
    const __m256i a2 = _mm256_unpacklo_epi32(v[2], v[3]), a3 = _mm256_unpackhi_epi32(v[2], v[3]);
    const __m256i a4 = _mm256_unpacklo_epi32(v[4], v[5]), a5 = _mm256_unpackhi_epi32(v[4], v[5]);
    const __m256i a6 = _mm256_unpacklo_epi32(v[6], v[7]), a7 = _mm256_unpackhi_epi32(v[6], v[7]);
    const __m256i b0 = _mm256_unpacklo_epi64(a0, a2), b1 = _mm256_unpackhi_epi64(a0, a2);
    const __m256i b2 = _mm256_unpacklo_epi64(a1, a3), b3 = _mm256_unpackhi_epi64(a1, a3);
    const __m256i b4 = _mm256_unpacklo_epi64(a4, a6), b5 = _mm256_unpackhi_epi64(a4, a6);
    const __m256i b6 = _mm256_unpacklo_epi64(a5, a7), b7 = _mm256_unpackhi_epi64(a5, a7);
    v[0] = _mm256_permute2x128_si256(b0, b4, 0x20);
    v[1] = _mm256_permute2x128_si256(b1, b5, 0x20);
    v[2] = _mm256_permute2x128_si256(b2, b6, 0x20);
    v[3] = _mm256_permute2x128_si256(b3, b7, 0x20);
    v[4] = _mm256_permute2x128_si256(b0, b4, 0x31);
    v[5] = _mm256_permute2x128_si256(b1, b5, 0x31);
    v[6] = _mm256_permute2x128_si256(b2, b6, 0x31);
    v[7] = _mm256_permute2x128_si256(b3, b7, 0x31);
}

// Lanes whose index lies in 0..limit-1.
[[gnu::always_inline]] inline __m256i Below(__m256i n, __m256i lastIndex) {
    return _mm256_cmpeq_epi32(_mm256_min_epu32(n, lastIndex), n);
}

// The walk over eight rows, a column at a time. Column(x, y) gives the column's eight pixels;
// Put(row, column, pixels, index) writes eight columns that have been gathered, Put of a single
// column lane by lane for the last columns of a row.
template <class Column, class Block, class Single>
i32 Walk8(const RotateJob& j, i32 firstRow, Column column, Block block, Single single) {
    const __m256 cs = _mm256_set1_ps(j.cs), sn = _mm256_set1_ps(j.sn);
    i32 r = firstRow;
    for (; r + 8 <= j.dstHeight; r += 8) {
        __m256 x = _mm256_loadu_ps(j.xs + r), y = _mm256_loadu_ps(j.ys + r);
        u8* rows[8];
        for (int l = 0; l < 8; ++l) rows[l] = j.dst + (r + l) * j.dstStep;
        i32 i = 0;
        for (; i + 8 <= j.dstWidth; i += 8) {
            __m256i v[8], keep[8];
            for (int k = 0; k < 8; ++k) {
                column(x, y, v[k], keep[k]);
                x = _mm256_add_ps(x, cs);
                y = _mm256_add_ps(y, sn);
            }
            block(rows, i, v, keep);
        }
        for (; i < j.dstWidth; ++i) {
            __m256i v, keep;
            column(x, y, v, keep);
            single(rows, i, v, keep);
            x = _mm256_add_ps(x, cs);
            y = _mm256_add_ps(y, sn);
        }
    }
    return r;
}

}  // namespace

i32 Nearest32(const RotateJob& j, i32 firstRow) {
    if (!OffsetsFit(j)) return firstRow;
    const int* base = reinterpret_cast<const int*>(j.src);
    const __m256i lastX = _mm256_set1_epi32(j.srcWidth - 1), lastY = _mm256_set1_epi32(j.srcHeight - 1);
    const __m256i step = _mm256_set1_epi32(static_cast<i32>(j.srcStep));
    const __m256i fill = _mm256_set1_epi32(static_cast<i32>(j.fill));
    // Ties to even whatever the rounding mode, as the plain rule; a position beyond i32 or not a
    // number converts to the most negative value, which is outside.
    constexpr int kNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
    auto column = [&](__m256 x, __m256 y, __m256i& v, __m256i&) {
        const __m256i nx = _mm256_cvttps_epi32(_mm256_round_ps(x, kNearest));
        const __m256i ny = _mm256_cvttps_epi32(_mm256_round_ps(y, kNearest));
        const __m256i inside = _mm256_and_si256(Below(nx, lastX), Below(ny, lastY));
        if (_mm256_testz_si256(inside, inside)) {
            v = fill;
            return;
        }
        const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(ny, step), _mm256_slli_epi32(nx, 2));
        v = _mm256_mask_i32gather_epi32(fill, base, _mm256_and_si256(at, inside), inside, 1);
    };
    auto block = [&](u8* const* rows, i32 i, __m256i (&v)[8], __m256i (&)[8]) {
        Transpose8(v);
        for (int l = 0; l < 8; ++l) _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows[l] + i * i64{4}), v[l]);
    };
    auto single = [&](u8* const* rows, i32 i, __m256i v, __m256i) {
        alignas(32) u32 p[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
        for (int l = 0; l < 8; ++l) std::memcpy(rows[l] + i * i64{4}, &p[l], 4);
    };
    return Walk8(j, firstRow, column, block, single);
}

i32 Bilinear32(const RotateJob& j, i32 firstRow) {
    if (!OffsetsFit(j)) return firstRow;
    const int* base = reinterpret_cast<const int*>(j.src);
    const __m256i width = _mm256_set1_epi32(j.srcWidth), height = _mm256_set1_epi32(j.srcHeight);
    const __m256 limX = _mm256_set1_ps(static_cast<float>(j.srcWidth));
    const __m256 limY = _mm256_set1_ps(static_cast<float>(j.srcHeight));
    const __m256i step = _mm256_set1_epi32(static_cast<i32>(j.srcStep));
    const __m256i fill = _mm256_set1_epi32(static_cast<i32>(j.fill));
    const __m256i colourBytes = _mm256_set1_epi32(0xFFFFFF), byte = _mm256_set1_epi32(0xFF);
    const __m256i fourth = _mm256_set1_epi32(static_cast<i32>(0xFF000000u)), one = _mm256_set1_epi32(1);
    const __m256i key = _mm256_set1_epi32(static_cast<i32>(j.key));
    const __m256 zero = _mm256_setzero_ps(), onef = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
    const bool keyed = j.keyed;
    // v: the blended colour, or the fill; keep: the fourth byte's mask where the destination's
    // own fourth byte stays.
    auto column = [&](__m256 x, __m256 y, __m256i& v, __m256i& keep) {
        const __m256 in = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(x, zero, _CMP_GE_OQ), _mm256_cmp_ps(x, limX, _CMP_LT_OQ)),
                                        _mm256_and_ps(_mm256_cmp_ps(y, zero, _CMP_GE_OQ), _mm256_cmp_ps(y, limY, _CMP_LT_OQ)));
        __m256i ok = _mm256_castps_si256(in);
        if (_mm256_testz_si256(ok, ok)) {
            v = fill;
            keep = _mm256_setzero_si256();
            return;
        }
        const __m256i tx = _mm256_and_si256(_mm256_cvttps_epi32(x), ok), ty = _mm256_and_si256(_mm256_cvttps_epi32(y), ok);
        const __m256 fx = _mm256_sub_ps(x, _mm256_cvtepi32_ps(tx)), fy = _mm256_sub_ps(y, _mm256_cvtepi32_ps(ty));
        const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(ty, step), _mm256_slli_epi32(tx, 2));
        const __m256i p = _mm256_and_si256(_mm256_mask_i32gather_epi32(fill, base, at, ok, 1), colourBytes);
        if (keyed) ok = _mm256_andnot_si256(_mm256_cmpeq_epi32(p, key), ok);
        const __m256i right = _mm256_and_si256(ok, _mm256_cmpgt_epi32(width, _mm256_add_epi32(tx, one)));
        const __m256i below = _mm256_and_si256(ok, _mm256_cmpgt_epi32(height, _mm256_add_epi32(ty, one)));
        // A neighbour outside the source or of the key colour counts as the cell's own colour.
        auto neighbour = [&](__m256i mask, __m256i offset) {
            __m256i n = _mm256_and_si256(_mm256_mask_i32gather_epi32(p, base, _mm256_add_epi32(at, offset), mask, 1),
                                         colourBytes);
            if (keyed) n = _mm256_blendv_epi8(n, p, _mm256_cmpeq_epi32(n, key));
            return n;
        };
        const __m256i p11 = neighbour(_mm256_and_si256(right, below), _mm256_add_epi32(step, _mm256_set1_epi32(4)));
        const __m256i p01 = neighbour(below, step);
        const __m256i p10 = neighbour(right, _mm256_set1_epi32(4));
        const __m256 w11 = _mm256_mul_ps(fx, fy);
        const __m256 w01 = _mm256_sub_ps(fy, w11);
        const __m256 w10 = _mm256_sub_ps(fx, w11);
        const __m256 w00 = _mm256_sub_ps(_mm256_sub_ps(onef, fy), w10);
        auto channel = [&](__m256i c, int shift) {
            return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(c, shift), byte));
        };
        __m256i joined = _mm256_setzero_si256();
        for (int shift = 0; shift < 24; shift += 8) {
            __m256 acc = _mm256_add_ps(_mm256_mul_ps(channel(p, shift), w00), half);
            acc = _mm256_add_ps(acc, _mm256_mul_ps(channel(p11, shift), w11));
            acc = _mm256_add_ps(acc, _mm256_mul_ps(channel(p01, shift), w01));
            acc = _mm256_add_ps(acc, _mm256_mul_ps(channel(p10, shift), w10));
            joined = _mm256_or_si256(joined, _mm256_slli_epi32(_mm256_and_si256(_mm256_cvttps_epi32(acc), byte), shift));
        }
        v = _mm256_blendv_epi8(fill, joined, ok);
        keep = _mm256_and_si256(ok, fourth);
    };
    auto block = [&](u8* const* rows, i32 i, __m256i (&v)[8], __m256i (&keep)[8]) {
        Transpose8(v);
        Transpose8(keep);
        for (int l = 0; l < 8; ++l) {
            auto* o = reinterpret_cast<__m256i*>(rows[l] + i * i64{4});
            _mm256_storeu_si256(o, _mm256_or_si256(v[l], _mm256_and_si256(_mm256_loadu_si256(o), keep[l])));
        }
    };
    auto single = [&](u8* const* rows, i32 i, __m256i v, __m256i keep) {
        alignas(32) u32 p[8], k[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
        _mm256_store_si256(reinterpret_cast<__m256i*>(k), keep);
        for (int l = 0; l < 8; ++l) std::memcpy(rows[l] + i * i64{4}, &p[l], k[l] != 0 ? 3 : 4);
    };
    return Walk8(j, firstRow, column, block, single);
}

namespace {

// 15 and 16 bits (Depth 1 and 2). A pixel and the one right of it are read as one 32-bit word;
// in the last column, where there is none right of it, the word starts a pixel further left, so
// that no read leaves the row.
template <int Depth>
i32 Bilinear16(const RotateJob& j, i32 firstRow) {
    if (!OffsetsFit(j) || j.srcWidth < 2) return firstRow;
    const int* base = reinterpret_cast<const int*>(j.src);
    const __m256i width = _mm256_set1_epi32(j.srcWidth), height = _mm256_set1_epi32(j.srcHeight);
    const __m256 limX = _mm256_set1_ps(static_cast<float>(j.srcWidth));
    const __m256 limY = _mm256_set1_ps(static_cast<float>(j.srcHeight));
    const __m256i step = _mm256_set1_epi32(static_cast<i32>(j.srcStep));
    const __m256i fill = _mm256_set1_epi32(static_cast<i32>(j.fill & 0xFFFF));
    const __m256i low = _mm256_set1_epi32(0xFFFF), byte = _mm256_set1_epi32(0xFF), one = _mm256_set1_epi32(1);
    const __m256i key = _mm256_set1_epi32(static_cast<i32>(j.key));
    const __m256 zero = _mm256_setzero_ps(), onef = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
    const bool keyed = j.keyed;
    // The colour of a raw value, red lowest, with the depth's bits at the top of each byte.
    auto colourOf = [&](__m256i raw) {
        const auto field = [&](int mask, int right, int left) {
            return _mm256_slli_epi32(_mm256_srli_epi32(_mm256_and_si256(raw, _mm256_set1_epi32(mask)), right), left);
        };
        if constexpr (Depth == 1)
            return _mm256_or_si256(_mm256_or_si256(field(0x7C00, 7, 0), field(0x03E0, 2, 8)), field(0x001F, 0, 19));
        else
            return _mm256_or_si256(_mm256_or_si256(field(0xF800, 8, 0), field(0x07E0, 3, 8)), field(0x001F, 0, 19));
    };
    auto column = [&](__m256 x, __m256 y, __m256i& v, __m256i& keep) {
        keep = _mm256_setzero_si256();
        const __m256 in = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(x, zero, _CMP_GE_OQ), _mm256_cmp_ps(x, limX, _CMP_LT_OQ)),
                                        _mm256_and_ps(_mm256_cmp_ps(y, zero, _CMP_GE_OQ), _mm256_cmp_ps(y, limY, _CMP_LT_OQ)));
        __m256i ok = _mm256_castps_si256(in);
        if (_mm256_testz_si256(ok, ok)) {
            v = fill;
            return;
        }
        const __m256i tx = _mm256_and_si256(_mm256_cvttps_epi32(x), ok), ty = _mm256_and_si256(_mm256_cvttps_epi32(y), ok);
        const __m256 fx = _mm256_sub_ps(x, _mm256_cvtepi32_ps(tx)), fy = _mm256_sub_ps(y, _mm256_cvtepi32_ps(ty));
        const __m256i right = _mm256_and_si256(ok, _mm256_cmpgt_epi32(width, _mm256_add_epi32(tx, one)));
        const __m256i last = _mm256_andnot_si256(right, ok);  // the last column: the word one pixel left
        const __m256i at = _mm256_sub_epi32(_mm256_add_epi32(_mm256_mullo_epi32(ty, step), _mm256_slli_epi32(tx, 1)),
                                            _mm256_and_si256(last, _mm256_set1_epi32(2)));
        // The cell's own pixel is the word's high half in the last column, else its low half.
        auto own = [&](__m256i word) { return _mm256_blendv_epi8(_mm256_and_si256(word, low), _mm256_srli_epi32(word, 16), last); };
        const __m256i top = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base, at, ok, 1);
        const __m256i p = colourOf(own(top));
        if (keyed) ok = _mm256_andnot_si256(_mm256_cmpeq_epi32(p, key), ok);
        const __m256i below = _mm256_and_si256(ok, _mm256_cmpgt_epi32(height, _mm256_add_epi32(ty, one)));
        const __m256i bottom = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base, _mm256_add_epi32(at, step), below, 1);
        // A neighbour outside the source or of the key colour counts as the cell's own colour.
        auto neighbour = [&](__m256i mask, __m256i raw) {
            __m256i n = _mm256_blendv_epi8(p, colourOf(raw), mask);
            if (keyed) n = _mm256_blendv_epi8(n, p, _mm256_cmpeq_epi32(n, key));
            return n;
        };
        const __m256i p11 = neighbour(_mm256_and_si256(right, below), _mm256_srli_epi32(bottom, 16));
        const __m256i p01 = neighbour(below, own(bottom));
        const __m256i p10 = neighbour(right, _mm256_srli_epi32(top, 16));
        const __m256 w11 = _mm256_mul_ps(fx, fy);
        const __m256 w01 = _mm256_sub_ps(fy, w11);
        const __m256 w10 = _mm256_sub_ps(fx, w11);
        const __m256 w00 = _mm256_sub_ps(_mm256_sub_ps(onef, fy), w10);
        auto channel = [&](__m256i c, int shift) {
            return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(c, shift), byte));
        };
        __m256i ch[3];
        for (int k = 0; k < 3; ++k) {
            const int shift = 8 * k;
            __m256 acc = _mm256_add_ps(_mm256_mul_ps(channel(p, shift), w00), half);
            acc = _mm256_add_ps(acc, _mm256_mul_ps(channel(p11, shift), w11));
            acc = _mm256_add_ps(acc, _mm256_mul_ps(channel(p01, shift), w01));
            acc = _mm256_add_ps(acc, _mm256_mul_ps(channel(p10, shift), w10));
            ch[k] = _mm256_and_si256(_mm256_cvttps_epi32(acc), byte);
        }
        __m256i raw;
        if constexpr (Depth == 1)
            raw = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(_mm256_srli_epi32(ch[0], 3), 10),
                                                  _mm256_slli_epi32(_mm256_srli_epi32(ch[1], 3), 5)),
                                  _mm256_srli_epi32(ch[2], 3));
        else
            raw = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(_mm256_srli_epi32(ch[0], 3), 11),
                                                  _mm256_slli_epi32(_mm256_srli_epi32(ch[1], 2), 5)),
                                  _mm256_srli_epi32(ch[2], 3));
        v = _mm256_blendv_epi8(fill, raw, ok);
    };
    auto block = [&](u8* const* rows, i32 i, __m256i (&v)[8], __m256i (&)[8]) {
        Transpose8(v);
        for (int l = 0; l < 8; ++l) {
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(v[l], v[l]), 0x08);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[l] + i * i64{2}), _mm256_castsi256_si128(packed));
        }
    };
    auto single = [&](u8* const* rows, i32 i, __m256i v, __m256i) {
        alignas(32) u32 p[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
        for (int l = 0; l < 8; ++l) std::memcpy(rows[l] + i * i64{2}, &p[l], 2);
    };
    return Walk8(j, firstRow, column, block, single);
}

}  // namespace

i32 Bilinear15(const RotateJob& j, i32 firstRow) { return Bilinear16<1>(j, firstRow); }
i32 Bilinear16(const RotateJob& j, i32 firstRow) { return Bilinear16<2>(j, firstRow); }

}  // namespace korvel::rot::avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
