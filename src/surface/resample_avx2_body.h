// The bodies of the AVX2 resampling kernels, included by resample_avx2.cpp and
// resample_avxvnni.cpp between their target pragmas, each having defined KORVEL_RESAMPLE_ISA (the
// namespace of its entry points) and, in that namespace's unnamed namespace, Dot(acc, a, b): acc
// plus the 16-bit pairs of a times those of b summed into 32-bit lanes. Everything but the entry
// points has internal linkage.
// No include guard: meant to be included once per file.
#include <cstring>
#include <immintrin.h>

#include "surface/resample_kernels.h"

namespace korvel::resample::KORVEL_RESAMPLE_ISA {
namespace {

inline __m256i Load(const u8* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// The two 8-byte pixel pairs of a register's columns, as 16-bit pairs per channel of the same
// column: (blue, blue'), (green, green'), (red, red'), (0, 0). The unused bytes are dropped here,
// so the fourth channel sums to 0.
inline __m256i PairWords(const u8* a, const u8* b, __m256i order) {
    const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a));
    const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b));
    return _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), order);
}

// (high sum << 8) + low sum + 0x8000, shifted down to the channel value (at most 255).
inline __m256i Finish(__m256i h, __m256i l) {
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(h, 8), l), _mm256_set1_epi32(0x8000)),
                             16);
}

// One register of a group (two columns); Pairs > 0 fixes the pair count, 0 reads it from the plan.
template <int Pairs>
inline __m256i Columns(const u8* a, const u8* b, const u8* wq, i32 pairs, __m256i order) {
    const i32 p = Pairs > 0 ? Pairs : pairs;
    __m256i v = PairWords(a, b, order);
    __m256i h = Dot(_mm256_setzero_si256(), v, Load(wq));
    __m256i l = Dot(_mm256_setzero_si256(), v, Load(wq + 32));
    for (i32 k = 1; k < p; ++k) {
        v = PairWords(a + 8 * k, b + 8 * k, order);
        const u8* wk = wq + 256 * k;
        h = Dot(h, v, Load(wk));
        l = Dot(l, v, Load(wk + 32));
    }
    return Finish(h, l);
}

// Two columns of four pixels each, signed weights (see Plan4::signedMain).
inline __m256i ColumnsSigned(const u8* a, const u8* b, const u8* wq, __m256i order0, __m256i order1) {
    const __m256i raw = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
    const __m256i main = _mm256_add_epi32(_mm256_shuffle_epi8(raw, Load(wq + 64)), _mm256_set1_epi32(0x8000));
    const __m256i s0 = Dot(main, _mm256_shuffle_epi8(raw, order0), Load(wq));
    return _mm256_srli_epi32(Dot(s0, _mm256_shuffle_epi8(raw, order1), Load(wq + 32)), 16);
}

inline __m256i GroupSigned(const u8* in, const i32* off, const u8* w, __m256i order0, __m256i order1) {
    const __m256i c0 = ColumnsSigned(in + off[0], in + off[1], w, order0, order1);
    const __m256i c1 = ColumnsSigned(in + off[2], in + off[3], w + 96, order0, order1);
    const __m256i c2 = ColumnsSigned(in + off[4], in + off[5], w + 192, order0, order1);
    const __m256i c3 = ColumnsSigned(in + off[6], in + off[7], w + 288, order0, order1);
    return _mm256_packus_epi16(_mm256_packs_epi32(c0, c1), _mm256_packs_epi32(c2, c3));
}

void RowSigned(const u8* in, const Plan4& plan, u8* out) {
    const __m256i order0 = _mm256_setr_epi8(0, -128, 4, -128, 1, -128, 5, -128, 2, -128, 6, -128, -128, -128, -128, -128,
                                            0, -128, 4, -128, 1, -128, 5, -128, 2, -128, 6, -128, -128, -128, -128, -128);
    const __m256i order1 = _mm256_add_epi8(order0, _mm256_and_si256(_mm256_set1_epi8(8), _mm256_cmpgt_epi8(order0, _mm256_set1_epi8(-1))));
    const i32* off = plan.offsets;
    const u8* w = plan.weights;
    i32 j = 0;
    for (; j + 8 <= plan.count; j += 8, off += 8, w += 384)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * static_cast<i64>(j)), GroupSigned(in, off, w, order0, order1));
    if (j < plan.count) {
        alignas(32) u8 last[32];
        _mm256_store_si256(reinterpret_cast<__m256i*>(last), GroupSigned(in, off, w, order0, order1));
        std::memcpy(out + 4 * static_cast<i64>(j), last, static_cast<size_t>(plan.count - j) * 4);
    }
}

// One group of eight columns.
template <int Pairs>
inline __m256i Group(const u8* in, const i32* off, const u8* w, i32 pairs, __m256i order) {
    const __m256i c0 = Columns<Pairs>(in + off[0], in + off[1], w, pairs, order);
    const __m256i c1 = Columns<Pairs>(in + off[2], in + off[3], w + 64, pairs, order);
    const __m256i c2 = Columns<Pairs>(in + off[4], in + off[5], w + 128, pairs, order);
    const __m256i c3 = Columns<Pairs>(in + off[6], in + off[7], w + 192, pairs, order);
    // Register q holds columns q and q + 4: the packs leave 0 to 3 in the low half, 4 to 7 in the
    // high one.
    return _mm256_packus_epi16(_mm256_packs_epi32(c0, c1), _mm256_packs_epi32(c2, c3));
}

template <int Pairs>
void Row(const u8* in, const Plan4& plan, u8* out) {
    const __m256i order = _mm256_setr_epi8(0, -128, 4, -128, 1, -128, 5, -128, 2, -128, 6, -128, -128, -128, -128, -128,
                                           0, -128, 4, -128, 1, -128, 5, -128, 2, -128, 6, -128, -128, -128, -128, -128);
    const i32 pairs = plan.pairs;
    const i64 groupBytes = 256 * static_cast<i64>(pairs);
    const i32* off = plan.offsets;
    const u8* w = plan.weights;
    i32 j = 0;
    for (; j + 8 <= plan.count; j += 8, off += 8, w += groupBytes)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * static_cast<i64>(j)), Group<Pairs>(in, off, w, pairs, order));
    if (j < plan.count) {
        alignas(32) u8 last[32];
        _mm256_store_si256(reinterpret_cast<__m256i*>(last), Group<Pairs>(in, off, w, pairs, order));
        std::memcpy(out + 4 * static_cast<i64>(j), last, static_cast<size_t>(plan.count - j) * 4);
    }
}

// A pair of rows and their split weights (an odd last row is paired with itself, weight 0).
struct Weights {
    __m256i hi, lo;
    const u8* first;
    const u8* second;
};

struct Sums {
    __m256i h0, h1, h2, h3, l0, l1, l2, l3;
};

inline void AddPair(Sums& s, const Weights& w, i64 x) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i p = Load(w.first + x), q = Load(w.second + x);
    const __m256i t0 = _mm256_unpacklo_epi8(p, q), t1 = _mm256_unpackhi_epi8(p, q);
    const __m256i u0 = _mm256_unpacklo_epi8(t0, zero), u1 = _mm256_unpackhi_epi8(t0, zero);
    const __m256i u2 = _mm256_unpacklo_epi8(t1, zero), u3 = _mm256_unpackhi_epi8(t1, zero);
    s.h0 = Dot(s.h0, u0, w.hi);
    s.l0 = Dot(s.l0, u0, w.lo);
    s.h1 = Dot(s.h1, u1, w.hi);
    s.l1 = Dot(s.l1, u1, w.lo);
    s.h2 = Dot(s.h2, u2, w.hi);
    s.l2 = Dot(s.l2, u2, w.lo);
    s.h3 = Dot(s.h3, u3, w.hi);
    s.l3 = Dot(s.l3, u3, w.lo);
}

// 32 bytes a step from x while they fit; returns where it stopped.
template <int Pairs>
i64 SumBlocks(const Weights* w, i32 pairs, i64 x, i64 bytes, __m256i keep, u8* out) {
    const i32 p = Pairs > 0 ? Pairs : pairs;
    const __m256i zero = _mm256_setzero_si256();
    for (; x + 32 <= bytes; x += 32) {
        Sums s{zero, zero, zero, zero, zero, zero, zero, zero};
        for (i32 k = 0; k < p; ++k) AddPair(s, w[k], x);
        // The unpacks and packs both keep to 128-bit halves, so the bytes come back in order.
        const __m256i v = _mm256_packus_epi16(_mm256_packs_epi32(Finish(s.h0, s.l0), Finish(s.h1, s.l1)),
                                              _mm256_packs_epi32(Finish(s.h2, s.l2), Finish(s.h3, s.l3)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_and_si256(v, keep));
    }
    return x;
}

// The rows' sums with one multiply-add a pair, when every weight but at most one (the main row's)
// is below 0x8000: the main row's weight less 0x10000 fits the signed 16 bits too, and the sum
// of these weights is the true sum less 0x10000 × the main row's byte, so the shifted sum is the
// result less that byte, added back in 16-bit lanes. main is null without a main row.
template <int Pairs>
i64 SumBlocksSigned(const Weights* w, i32 pairs, const u8* main, i64 x, i64 bytes, __m256i keep, u8* out) {
    const i32 p = Pairs > 0 ? Pairs : pairs;
    const __m256i zero = _mm256_setzero_si256(), round = _mm256_set1_epi32(0x8000);
    for (; x + 32 <= bytes; x += 32) {
        __m256i s0 = round, s1 = round, s2 = round, s3 = round;
        for (i32 k = 0; k < p; ++k) {
            const __m256i a = Load(w[k].first + x), b = Load(w[k].second + x);
            const __m256i t0 = _mm256_unpacklo_epi8(a, b), t1 = _mm256_unpackhi_epi8(a, b);
            s0 = Dot(s0, _mm256_unpacklo_epi8(t0, zero), w[k].hi);
            s1 = Dot(s1, _mm256_unpackhi_epi8(t0, zero), w[k].hi);
            s2 = Dot(s2, _mm256_unpacklo_epi8(t1, zero), w[k].hi);
            s3 = Dot(s3, _mm256_unpackhi_epi8(t1, zero), w[k].hi);
        }
        __m256i lo = _mm256_packs_epi32(_mm256_srai_epi32(s0, 16), _mm256_srai_epi32(s1, 16));
        __m256i hi = _mm256_packs_epi32(_mm256_srai_epi32(s2, 16), _mm256_srai_epi32(s3, 16));
        if (main != nullptr) {
            const __m256i m = Load(main + x);
            lo = _mm256_add_epi16(lo, _mm256_unpacklo_epi8(m, zero));
            hi = _mm256_add_epi16(hi, _mm256_unpackhi_epi8(m, zero));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_and_si256(_mm256_packus_epi16(lo, hi), keep));
    }
    return x;
}

inline u8 Narrow(u32 acc) { return static_cast<u8>((acc > 0xFF0000u ? 0xFF0000u : acc) >> 16); }

}  // namespace

void FilterRow4(const u8* in, const Plan4& plan, u8* out) {
    if (plan.signedMain) {
        RowSigned(in, plan, out);
        return;
    }
    switch (plan.pairs) {
        case 1: Row<1>(in, plan, out); break;
        case 2: Row<2>(in, plan, out); break;
        case 3: Row<3>(in, plan, out); break;
        default: Row<0>(in, plan, out); break;
    }
}

void SumRows(const u8* const* rows, const i32* weights, i32 count, i64 bytes, bool clearFourth, u8* out) {
    i64 x = 0;
    const __m256i keep = clearFourth ? _mm256_set1_epi32(0x00FFFFFF) : _mm256_set1_epi32(-1);
    if (count == 1 && weights[0] == 0x10000) {
        // A whole weight: the row itself.
        for (; x + 32 <= bytes; x += 32)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_and_si256(Load(rows[0] + x), keep));
    }
    constexpr i32 kMaxPairs = 16;
    const i32 pairs = (count + 1) / 2;
    i32 main = -1, large = 0;
    for (i32 i = 0; i < count; ++i)
        if (weights[i] >= 0x8000) {
            main = i;
            ++large;
        }
    if (pairs <= kMaxPairs && x + 32 <= bytes && large <= 1) {
        Weights w[kMaxPairs];
        auto signedWeight = [&](i32 i) -> u32 {
            if (i >= count) return 0;
            return static_cast<u32>(i == main ? weights[i] - 0x10000 : weights[i]) & 0xFFFF;
        };
        for (i32 k = 0; k < pairs; ++k) {
            w[k].hi = _mm256_set1_epi32(static_cast<int>(signedWeight(2 * k) | signedWeight(2 * k + 1) << 16));
            w[k].first = rows[2 * k];
            w[k].second = 2 * k + 1 < count ? rows[2 * k + 1] : rows[2 * k];
        }
        const u8* mainRow = main >= 0 ? rows[main] : nullptr;
        switch (pairs) {
            case 1: x = SumBlocksSigned<1>(w, pairs, mainRow, x, bytes, keep, out); break;
            case 2: x = SumBlocksSigned<2>(w, pairs, mainRow, x, bytes, keep, out); break;
            default: x = SumBlocksSigned<0>(w, pairs, mainRow, x, bytes, keep, out); break;
        }
    }
    if (pairs <= kMaxPairs && x + 32 <= bytes) {
        Weights w[kMaxPairs];
        for (i32 k = 0; k < pairs; ++k) {
            const u32 w0 = static_cast<u32>(weights[2 * k]);
            const u32 w1 = 2 * k + 1 < count ? static_cast<u32>(weights[2 * k + 1]) : 0;
            w[k].hi = _mm256_set1_epi32(static_cast<int>((w0 >> 8) | (w1 >> 8) << 16));
            w[k].lo = _mm256_set1_epi32(static_cast<int>((w0 & 255) | (w1 & 255) << 16));
            w[k].first = rows[2 * k];
            w[k].second = 2 * k + 1 < count ? rows[2 * k + 1] : rows[2 * k];
        }
        switch (pairs) {
            case 1: x = SumBlocks<1>(w, pairs, x, bytes, keep, out); break;
            case 2: x = SumBlocks<2>(w, pairs, x, bytes, keep, out); break;
            default: x = SumBlocks<0>(w, pairs, x, bytes, keep, out); break;
        }
    }
    for (; x < bytes; ++x) {
        u32 a = 0x8000;
        for (i32 i = 0; i < count; ++i) a += static_cast<u32>(weights[i]) * rows[i][x];
        out[x] = clearFourth && x % 4 == 3 ? 0 : Narrow(a);
    }
}

}  // namespace korvel::resample::KORVEL_RESAMPLE_ISA
