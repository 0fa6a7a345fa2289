// AVX-512 resampling kernels on 4-byte pixels (F, BW, VBMI and VNNI), used only when the processor
// has them (the choice is made in surface_stretch.cpp). Both passes place pixel bytes with the
// two-register byte permute straight into the 16-bit pairs the multiply-adds read, each zero byte
// coming from the permute's zero mask, and keep one 32-bit sum a channel whose bits 16 to 23 are
// the result, gathered by a last permute instead of shifts and packs. The weights are signed:
// the main pixel's (the first of 0x8000 or more) less 0x10000, its byte added at bits 16 to 23
// instead; what does not fit that goes to the AVX2 kernels.
//
// Only the code between the target pragmas is compiled for AVX-512, all of it with internal
// linkage but the entry points (see resample_avx2.cpp).
#include "surface/resample_kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include "surface/pixel_formats.h"

namespace korvel::resample::avx512 {
bool Usable() {
    __builtin_cpu_init();
    return pix::avx2::Usable() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vnni");
}
namespace {
// The AVX2 kernels for what these leave, with the VNNI multiply-add where there is one.
bool VnniUsable() {
    static const bool usable = avxvnni::Usable();
    return usable;
}
}  // namespace
}  // namespace korvel::resample::avx512

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,avx512f,avx512bw,avx512vbmi,avx512vnni"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw,avx512vbmi,avx512vnni")
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace korvel::resample::avx512 {
namespace {

constexpr u64 kWordBytes = 0x5555555555555555ull;  // bytes 0 and 2 of each 32-bit lane
constexpr u64 kLowBytes = 0x3333333333333333ull;   // bytes 0 and 1
constexpr u64 kThirdBytes = 0x4444444444444444ull;  // byte 2

inline __m512i Load(const u8* p) { return _mm512_loadu_si512(p); }

// Byte picks of the permutes, made at compile time. pixels: byte 0 of lane i from byte 4i + 2 of
// the first register, byte 1 from the second's (see Pixels). For the vertical sums, lane i of
// register r: main, bytes 0x00, 0x80, byte 16r + i of the main row, 0x00 (the rounding under the
// main row's byte); pair, byte 16r + i of either row of a pair at bytes 0 and 2; out, bytes 0 to
// 15 from byte 2 of the first register's lanes, 16 to 31 from the second's.
struct alignas(64) Picks {
    u8 pixels[64], main[4][64], pair[4][64], out[64];
};
constexpr Picks MakePicks() {
    Picks p{};
    for (int i = 0; i < 16; ++i) {
        p.pixels[4 * i] = static_cast<u8>(4 * i + 2);
        p.pixels[4 * i + 1] = static_cast<u8>(64 + 4 * i + 2);
    }
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 16; ++i) {
            p.main[r][4 * i + 1] = 0x80;
            p.main[r][4 * i + 2] = static_cast<u8>(16 * r + i);
            p.pair[r][4 * i] = static_cast<u8>(16 * r + i);
            p.pair[r][4 * i + 2] = static_cast<u8>(64 + 16 * r + i);
        }
    for (int j = 0; j < 32; ++j) p.out[j] = static_cast<u8>(j < 16 ? 4 * j + 2 : 64 + 4 * (j - 16) + 2);
    return p;
}
constexpr Picks kPicks = MakePicks();


// Byte 2 of every lane of a (pixel byte 0) and b (byte 1) under each pixel, byte 2 of c, byte 3
// zero: the channels' results of sixteen columns as sixteen pixels.
inline __m512i Pixels(__m512i a, __m512i b, __m512i c, __m512i pick) {
    return _mm512_mask_mov_epi8(_mm512_maskz_permutex2var_epi8(kLowBytes, a, pick, b), kThirdBytes, c);
}

template <int Pairs>
inline __m512i Window(const u8* in, const u8* block, u64 mains, i32 pairs, __m512i pick) {
    const i32 p = Pairs > 0 ? Pairs : pairs;
    const __m512i lo = Load(in), hi = Load(in + 64);
    // The picks of channels 1 and 2 are those of channel 0 plus 1 and 2 (only where picked for
    // the main pixel, whose other bytes are the rounding).
    const __m512i one = _mm512_set1_epi8(1), two = _mm512_set1_epi8(2);
    const __m512i m = Load(block);
    __m512i s0 = _mm512_mask2_permutex2var_epi8(lo, m, mains, hi);
    __m512i s1 = _mm512_mask2_permutex2var_epi8(lo, _mm512_mask_add_epi8(m, mains, m, one), mains, hi);
    __m512i s2 = _mm512_mask2_permutex2var_epi8(lo, _mm512_mask_add_epi8(m, mains, m, two), mains, hi);
    for (i32 k = 0; k < p; ++k) {
        const u8* b = block + 64 + 128 * k;
        const __m512i at = Load(b), w = Load(b + 64);
        s0 = _mm512_dpwssd_epi32(s0, _mm512_maskz_permutex2var_epi8(kWordBytes, lo, at, hi), w);
        s1 = _mm512_dpwssd_epi32(s1, _mm512_maskz_permutex2var_epi8(kWordBytes, lo, _mm512_add_epi8(at, one), hi), w);
        s2 = _mm512_dpwssd_epi32(s2, _mm512_maskz_permutex2var_epi8(kWordBytes, lo, _mm512_add_epi8(at, two), hi), w);
    }
    return Pixels(s0, s1, s2, pick);
}

template <int Pairs>
void WindowRow(const u8* in, const Plan4& plan, u8* out) {
    const __m512i pick = Load(kPicks.pixels);
    // Copies of the plan's fields: the stores through bytes could otherwise change them.
    const i32 pairs = plan.pairs, count = plan.count;
    const i32* const offsets = plan.windowOffsets;
    const u64* const mains = plan.windowMains;
    const i64 blockBytes = (1 + 2 * static_cast<i64>(pairs)) * 64;
    const u8* block = plan.windowBlocks;
    i32 w = 0, j = 0;
    for (; j + 16 <= count; j += 16, ++w, block += blockBytes)
        _mm512_storeu_si512(out + 4 * static_cast<i64>(j), Window<Pairs>(in + offsets[w], block, mains[w], pairs, pick));
    if (j < count)
        _mm512_mask_storeu_epi32(out + 4 * static_cast<i64>(j), static_cast<__mmask16>((1u << (count - j)) - 1),
                                 Window<Pairs>(in + offsets[w], block, mains[w], pairs, pick));
}

// Vertical sums of 64 bytes at a time, lane i of register r standing for byte 16r + i. The main
// row's byte goes to bits 16 to 23 over the rounding, then each pair of rows adds its bytes
// times its signed weights.
struct RowPair {
    __m512i weights;
    const u8* first;
    const u8* second;
};

template <int Pairs>
void SumBlocks(const RowPair* w, i32 pairs, const u8* main, i64 bytes, bool clearFourth, u8* out) {
    const i32 p = Pairs > 0 ? Pairs : pairs;
    const Picks& picks = kPicks;
    const __m512i round = _mm512_set1_epi32(0x8000);
    const __m512i pair0 = Load(picks.pair[0]), pair1 = Load(picks.pair[1]), pair2 = Load(picks.pair[2]),
                  pair3 = Load(picks.pair[3]), last = Load(picks.out);
    const __mmask64 keep = clearFourth ? 0x77777777ull : 0xFFFFFFFFull;
    for (i64 x = 0; x < bytes; x += 64) {
        const __mmask64 part = bytes - x >= 64 ? ~0ull : (1ull << (bytes - x)) - 1;
        __m512i s0 = round, s1 = round, s2 = round, s3 = round;
        if (main != nullptr) {
            const __m512i m = _mm512_maskz_loadu_epi8(part, main + x);
            s0 = _mm512_mask_permutexvar_epi8(round, kThirdBytes, Load(picks.main[0]), m);
            s1 = _mm512_mask_permutexvar_epi8(round, kThirdBytes, Load(picks.main[1]), m);
            s2 = _mm512_mask_permutexvar_epi8(round, kThirdBytes, Load(picks.main[2]), m);
            s3 = _mm512_mask_permutexvar_epi8(round, kThirdBytes, Load(picks.main[3]), m);
        }
        for (i32 k = 0; k < p; ++k) {
            const __m512i a = _mm512_maskz_loadu_epi8(part, w[k].first + x);
            const __m512i b = _mm512_maskz_loadu_epi8(part, w[k].second + x);
            s0 = _mm512_dpwssd_epi32(s0, _mm512_maskz_permutex2var_epi8(kWordBytes, a, pair0, b), w[k].weights);
            s1 = _mm512_dpwssd_epi32(s1, _mm512_maskz_permutex2var_epi8(kWordBytes, a, pair1, b), w[k].weights);
            s2 = _mm512_dpwssd_epi32(s2, _mm512_maskz_permutex2var_epi8(kWordBytes, a, pair2, b), w[k].weights);
            s3 = _mm512_dpwssd_epi32(s3, _mm512_maskz_permutex2var_epi8(kWordBytes, a, pair3, b), w[k].weights);
        }
        const __m512i lo = _mm512_maskz_permutex2var_epi8(keep, s0, last, s1);
        const __m512i hi = _mm512_maskz_permutex2var_epi8(keep, s2, last, s3);
        _mm512_mask_storeu_epi8(out + x, part, _mm512_inserti64x4(lo, _mm512_castsi512_si256(hi), 1));
    }
}

}  // namespace

void FilterRow4(const u8* in, const Plan4& plan, u8* out) {
    if (!plan.windowed) {
        if (VnniUsable())
            avxvnni::FilterRow4(in, plan, out);
        else
            avx2::FilterRow4(in, plan, out);
        return;
    }
    switch (plan.pairs) {
        case 1: WindowRow<1>(in, plan, out); break;
        case 2: WindowRow<2>(in, plan, out); break;
        case 3: WindowRow<3>(in, plan, out); break;
        default: WindowRow<0>(in, plan, out); break;
    }
}

void SumRows(const u8* const* rows, const i32* weights, i32 count, i64 bytes, bool clearFourth, u8* out) {
    // Terms of the sums as in the windowed plans (see RowPlan::BuildWindows): the main row's weight
    // less 0x10000, a second weight of 0x8000 or more as two halves of the same row.
    constexpr i32 kMaxPairs = 16;
    const u8* termRows[2 * kMaxPairs];
    i32 termWeights[2 * kMaxPairs];
    i32 terms = 0, main = -1;
    // A whole weight is the row itself, copied faster by the AVX2 kernels.
    bool fits = !(count == 1 && weights[0] == 0x10000);
    for (i32 i = 0; i < count && fits; ++i) {
        const i32 w = weights[i];
        if (terms + 2 > 2 * kMaxPairs) {
            fits = false;
        } else if (w < 0x8000) {
            termRows[terms] = rows[i];
            termWeights[terms++] = w;
        } else if (main < 0) {
            main = i;
            termRows[terms] = rows[i];
            termWeights[terms++] = w - 0x10000;
        } else if (w <= 0x8000) {
            termRows[terms] = termRows[terms + 1] = rows[i];
            termWeights[terms++] = w / 2;
            termWeights[terms++] = w - w / 2;
        } else {
            fits = false;
        }
    }
    if (!fits) {
        if (VnniUsable())
            avxvnni::SumRows(rows, weights, count, bytes, clearFourth, out);
        else
            avx2::SumRows(rows, weights, count, bytes, clearFourth, out);
        return;
    }
    const i32 pairs = (terms + 1) / 2;
    RowPair w[kMaxPairs];
    for (i32 k = 0; k < pairs; ++k) {
        const bool both = 2 * k + 1 < terms;
        const u32 w0 = static_cast<u32>(termWeights[2 * k]) & 0xFFFF;
        const u32 w1 = both ? static_cast<u32>(termWeights[2 * k + 1]) & 0xFFFF : 0;
        w[k].weights = _mm512_set1_epi32(static_cast<int>(w0 | w1 << 16));
        w[k].first = termRows[2 * k];
        w[k].second = both ? termRows[2 * k + 1] : termRows[2 * k];
    }
    const u8* mainRow = main >= 0 ? rows[main] : nullptr;
    switch (pairs) {
        case 1: SumBlocks<1>(w, pairs, mainRow, bytes, clearFourth, out); break;
        case 2: SumBlocks<2>(w, pairs, mainRow, bytes, clearFourth, out); break;
        default: SumBlocks<0>(w, pairs, mainRow, bytes, clearFourth, out); break;
    }
}

}  // namespace korvel::resample::avx512

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif
#endif
