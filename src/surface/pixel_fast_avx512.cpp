// AVX-512 keyed rows of three-byte pixels (BW and VBMI), used only when the processor has them.
// Sixteen pixels at a time, read as one 64-byte load whose first 48 bytes are used: each byte is
// XORed with the key byte at its place, the whole-register byte permute gathers the first, second
// and third byte of its pixel under each byte, and a byte is stored when any of the three is
// non-zero, through the byte mask that comes out of the test. So the key rule is applied per pixel
// without shifts across registers, nothing is blended, and nothing outside the row is read or
// written: the groups that a whole load would overrun are read through the same byte masks.
//
// Only the code between the target pragmas is compiled for AVX-512, all of it with internal
// linkage but the entry points (see pixel_fast_avx2.cpp).
#include "surface/pixel_formats.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <cstdint>

namespace korvel::pix::avx512 {
bool Usable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
}
}  // namespace korvel::pix::avx512

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,avx512f,avx512bw,avx512vbmi"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw,avx512vbmi")
// GCC 12's byte permute passes an undefined register as the unused merge source.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace korvel::pix::avx512 {
namespace {

constexpr i64 kGroup = 48;  // 16 pixels
constexpr u64 kGroupBytes = (1ull << kGroup) - 1;

// Byte permutes: kPlace gives byte j the key byte j % 3; kFirst, kSecond and kThird give it the
// first, second and third byte of its pixel (bytes 48 to 63 are never stored).
struct alignas(64) Indices {
    u8 place[64], first[64], second[64], third[64];
};
constexpr Indices MakeIndices() {
    Indices x{};
    for (int j = 0; j < 64; ++j) {
        const int start = j < kGroup ? j / 3 * 3 : 0;
        x.place[j] = static_cast<u8>(j % 3);
        x.first[j] = static_cast<u8>(start);
        x.second[j] = static_cast<u8>(start + 1);
        x.third[j] = static_cast<u8>(start + 2);
    }
    return x;
}
constexpr Indices kIndices = MakeIndices();

struct Consts {
    __m512i key, first, second, third;
};

__m512i At(const u8* p) { return _mm512_load_si512(p); }

// The bytes of the group in s to store, among `valid`: those of pixels that are not the key.
[[gnu::always_inline]] inline u64 Keep(__m512i s, const Consts& c, u64 valid) {
    const __m512i x = _mm512_xor_si512(s, c.key);
    const __m512i any = _mm512_ternarylogic_epi32(_mm512_permutexvar_epi8(c.first, x),
                                                  _mm512_permutexvar_epi8(c.second, x),
                                                  _mm512_permutexvar_epi8(c.third, x), 0xFE);  // a | b | c
    return _mm512_mask_test_epi8_mask(valid, any, any);
}

// Bytes [0, n) of a group, for n below 64.
u64 FirstBytes(i64 n) { return n <= 0 ? 0 : ((1ull << n) - 1) & kGroupBytes; }

void KeyedRows24(u8* dst, i64 dstStep, const u8* src, i64 srcStep, i64 n, i32 height, u32 key) {
    const Consts c{_mm512_permutexvar_epi8(At(kIndices.place), _mm512_set1_epi32(static_cast<int>(key))),
                   At(kIndices.first), At(kIndices.second), At(kIndices.third)};
    // Groups read with whole loads: those whose 64 bytes end inside the row. Fewer than 64 bytes
    // are left after them, in at most two groups read through masks.
    const i64 whole = n >= 64 ? (n - 64) / kGroup * kGroup + kGroup : 0;
    const u64 tail0 = FirstBytes(n - whole), tail1 = FirstBytes(n - whole - kGroup);
    for (i32 r = 0; r < height; ++r, dst += dstStep, src += srcStep) {
        for (i64 i = 0; i < whole; i += kGroup) {
            const __m512i s = _mm512_loadu_si512(src + i);
            _mm512_mask_storeu_epi8(dst + i, Keep(s, c, kGroupBytes), s);
        }
        if (tail0 != 0) {
            const __m512i s = _mm512_maskz_loadu_epi8(tail0, src + whole);
            _mm512_mask_storeu_epi8(dst + whole, Keep(s, c, tail0), s);
        }
        if (tail1 != 0) {
            const __m512i s = _mm512_maskz_loadu_epi8(tail1, src + whole + kGroup);
            _mm512_mask_storeu_epi8(dst + whole + kGroup, Keep(s, c, tail1), s);
        }
    }
}

}  // namespace

void KeyedRows3(u8* dst, i64 dstStep, const u8* src, i64 srcStep, i64 n, i32 height, u32 key) {
    KeyedRows24(dst, dstStep, src, srcStep, n, height, key);
}

}  // namespace korvel::pix::avx512

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif
#endif
