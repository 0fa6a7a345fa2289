// SSE2 row kernels (the x86-64 baseline). pixel_fast_avx2.cpp has the same kernels at twice the
// width; keep the two in step.
#include "surface/pixel_formats.h"

#if defined(__x86_64__)
#include <emmintrin.h>

#include <cstdint>

#include "surface/vector_row_kernels.h"
#include "surface/vec128.h"

namespace korvel::pix::sse2 {
namespace {

constexpr int W = 16;

__m128i Load(const u8* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void Store(u8* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Rows shorter than one vector, pixel by pixel.
template <int Bpp>
void KeyedRowsByPixel(u8* dst, i64 dstStep, const u8* src, i64 srcStep, i64 n, i32 height, u32 key) {
    for (i32 r = 0; r < height; ++r, dst += dstStep, src += srcStep)
        for (i64 i = 0; i < n; i += Bpp) {
            const u32 v = LoadRaw<Bpp>(src + i);
            if (v != key) StoreRaw<Bpp>(dst + i, v);
        }
}

// Three-byte pixels: 16 of them fill three vectors, with pixels 5 and 10 across vector borders.
// A byte compare against the key repeated gives byte masks; a pixel is transparent when the
// bytes at its start and the two after it all match, which is read at each pixel start (shifting
// the next vector in for the pixels that cross) and then spread back over the pixel's three bytes.
struct Key24 {
    __m128i k0, k1, k2;     // the key repeated, at the phase of each vector of a 48-byte block
    __m128i st0, st1, st2;  // pixel starts in each vector
};

Key24 MakeKey24(u32 key) {
    u8 pat[56];
    RepeatPixel<3>(pat, sizeof pat, key);
    return {Load(pat),
            Load(pat + W),
            Load(pat + 2 * W),
            _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1),
            _mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0),
            _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0)};
}

struct Block48 {
    __m128i v0, v1, v2;
};

Block48 Load48(const u8* p) { return {Load(p), Load(p + W), Load(p + 2 * W)}; }

void Store48(u8* p, const Block48& b) {
    Store(p, b.v0);
    Store(p + W, b.v1);
    Store(p + 2 * W, b.v2);
}

__m128i Pick(__m128i keep, __m128i d, __m128i s) {
    return _mm_or_si128(_mm_and_si128(keep, d), _mm_andnot_si128(keep, s));
}

// Inlined by force, as in pixel_fast_avx2.cpp: out of line its blocks go through memory.
[[gnu::always_inline]] inline Block48 Select24(const Block48& s, const Block48& d, const Key24& k) {
    const __m128i e0 = _mm_cmpeq_epi8(s.v0, k.k0), e1 = _mm_cmpeq_epi8(s.v1, k.k1),
                  e2 = _mm_cmpeq_epi8(s.v2, k.k2);
    const __m128i a0 = _mm_and_si128(
        _mm_and_si128(e0, k.st0),
        _mm_and_si128(_mm_or_si128(_mm_srli_si128(e0, 1), _mm_slli_si128(e1, 15)),
                      _mm_or_si128(_mm_srli_si128(e0, 2), _mm_slli_si128(e1, 14))));
    const __m128i a1 = _mm_and_si128(
        _mm_and_si128(e1, k.st1),
        _mm_and_si128(_mm_or_si128(_mm_srli_si128(e1, 1), _mm_slli_si128(e2, 15)),
                      _mm_or_si128(_mm_srli_si128(e1, 2), _mm_slli_si128(e2, 14))));
    const __m128i a2 = _mm_and_si128(_mm_and_si128(e2, k.st2),
                                     _mm_and_si128(_mm_srli_si128(e2, 1), _mm_srli_si128(e2, 2)));
    // The pixel starting at byte 15 ends at byte 17, the one at byte 30 at byte 32.
    const __m128i f0 = _mm_or_si128(a0, _mm_or_si128(_mm_slli_si128(a0, 1), _mm_slli_si128(a0, 2)));
    const __m128i f1 = _mm_or_si128(
        _mm_or_si128(a1, _mm_or_si128(_mm_slli_si128(a1, 1), _mm_slli_si128(a1, 2))),
        _mm_or_si128(_mm_srli_si128(a0, 14), _mm_srli_si128(a0, 15)));
    const __m128i f2 =
        _mm_or_si128(_mm_or_si128(a2, _mm_or_si128(_mm_slli_si128(a2, 1), _mm_slli_si128(a2, 2))),
                     _mm_srli_si128(a1, 14));
    return {Pick(f0, d.v0, s.v0), Pick(f1, d.v1, s.v1), Pick(f2, d.v2, s.v2)};
}

// As KeyedRows below, by 48-byte blocks: a row shorter than one block goes pixel by pixel, and
// the last block of a longer row starts at n - 48, a pixel boundary since n is whole pixels.
void KeyedRows24(u8* dst, i64 dstStep, const u8* src, i64 srcStep, i64 n, i32 height, u32 key) {
    const Key24 k = MakeKey24(key);
    for (i32 r = 0; r < height; ++r, dst += dstStep, src += srcStep) {
        if (n < 3 * W) {
            for (i64 i = 0; i < n; i += 3) {
                const u32 v = LoadRaw<3>(src + i);
                if (v != key) StoreRaw<3>(dst + i, v);
            }
            continue;
        }
        const Block48 lastSrc = Load48(src + n - 3 * W), lastDst = Load48(dst + n - 3 * W);
        i64 i = 0;
        for (; n - i >= 3 * W; i += 3 * W)
            Store48(dst + i, Select24(Load48(src + i), Load48(dst + i), k));
        if (i < n) Store48(dst + n - 3 * W, Select24(lastSrc, lastDst, k));
    }
}

}  // namespace

template <int Bpp>
void FillRaw(u8* row, i64 rowStep, i64 n, i32 height, u32 value) {
    FillRowsOf<V128, Bpp>(row, rowStep, n, height, value);
}

// Three-byte pixels go by 48-byte blocks (KeyedRows24); the others by vector_row_kernels.h.
template <int Bpp>
void KeyedRows(u8* dst, i64 dstStep, const u8* src, i64 srcStep, i64 n, i32 height, u32 key) {
    if constexpr (Bpp == 3)
        KeyedRows24(dst, dstStep, src, srcStep, n, height, key);
    else
        KeyedRowsOf<V128, Bpp>(dst, dstStep, src, srcStep, n, height, key, KeyedRowsByPixel<Bpp>);
}

template void FillRaw<1>(u8*, i64, i64, i32, u32);
template void FillRaw<2>(u8*, i64, i64, i32, u32);
template void FillRaw<3>(u8*, i64, i64, i32, u32);
template void FillRaw<4>(u8*, i64, i64, i32, u32);
template void KeyedRows<1>(u8*, i64, const u8*, i64, i64, i32, u32);
template void KeyedRows<2>(u8*, i64, const u8*, i64, i64, i32, u32);
template void KeyedRows<3>(u8*, i64, const u8*, i64, i64, i32, u32);
template void KeyedRows<4>(u8*, i64, const u8*, i64, i64, i32, u32);

}  // namespace korvel::pix::sse2
#endif
