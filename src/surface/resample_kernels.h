// Row kernels of the resampling filter on 4-byte pixels (blue, green, red, unused), shared by the
// stretch code and its vector files. Every kernel computes, for each byte, the exact integer
// (0x8000 + sum of weight × byte) >> 16 with 16.16 weights, as the plain loops do; the horizontal
// one stores the fourth byte of each pixel as 0, the vertical one when asked.
#pragma once

#include "korvel/abi.h"

namespace korvel::resample {

// The horizontal pass's weights laid out for the vector kernels, built once per pass. Columns go
// by groups of eight; in a group, register q (0 to 3) holds column 8g + q in its low 128 bits and
// column 8g + q + 4 in its high ones, so that packing the four registers leaves the eight pixels in
// order. Each column reads 2 × pairs whole pixels from its base (always inside the row), so
// a column's weights include the zero ones of pixels outside its span.
struct Plan4 {
    i32 count = 0;  // destination columns
    i32 pairs = 0;  // pixel pairs read per column
    i32 groups = 0;
    // Byte offsets of the columns' bases: per group, for q = 0 to 3, column 8g + q then 8g + q + 4.
    const i32* offsets = nullptr;
    // Per group, pair k and register q, 64 bytes at ((g × pairs + k) × 4 + q) × 64: the high-byte
    // weights (at most 256) then the low-byte ones, each 32 bytes of two columns' four 32-bit words
    // (weight of the pair's first pixel | weight of its second << 16).
    const u8* weights = nullptr;
    // Set (with pairs 2) when no column has more than one weight of 0x8000 or more: then each
    // register q of a group takes 96 bytes at (g × 4 + q) × 96, the signed weights of its two pairs
    // (the main pixel's weight less 0x10000), then the byte picks that put each column's main
    // pixel's channels at bits 16 to 23 of their 32-bit words (none without a main pixel).
    bool signedMain = false;
    // Set when the AVX-512 kernel takes the plan (then nothing above but count and pairs is set):
    // columns go by windows of sixteen, each read as 128 bytes (32 pixels) from its byte offset in
    // windowOffsets, inside the row. Lane i (32 bits) of every register stands for column 16w + i.
    // Per window, (1 + 2 × pairs) × 64 bytes at w × (1 + 2 × pairs) × 64: the byte picks of the
    // main pixel's first channel (bytes 0x00, 0x80, pick, 0x00 a lane: the rounding 0x8000 with the
    // main pixel's channel at bits 16 to 23, where windowMains[w] has bit 4i + 2), then per pair of
    // terms the picks of its two pixels' first channel (bytes 0 and 2 of a lane; the kernel adds 1
    // and 2 for the others) and the pair's signed weights (the main pixel's less 0x10000; a second
    // weight of 0x8000 makes two terms of its pixel, each of half).
    bool windowed = false;
    const i32* windowOffsets = nullptr;
    const u64* windowMains = nullptr;
    const u8* windowBlocks = nullptr;
};

#if defined(__x86_64__)
namespace avx2 {  // chosen when pix::avx2::Usable()
// One row of plan.count pixels from a row holding every pixel the plan reads.
void FilterRow4(const u8* in, const Plan4& plan, u8* out);
// out[x] for x < bytes: the weighted sum of the rows' bytes x (count rows, weights 16.16); with
// clearFourth every fourth byte comes out 0.
void SumRows(const u8* const* rows, const i32* weights, i32 count, i64 bytes, bool clearFourth, u8* out);
}  // namespace avx2
namespace avxvnni {  // the same with AVX-VNNI
bool Usable();
void FilterRow4(const u8* in, const Plan4& plan, u8* out);
void SumRows(const u8* const* rows, const i32* weights, i32 count, i64 bytes, bool clearFourth, u8* out);
}  // namespace avxvnni
namespace avx512 {  // AVX-512 F, BW, VBMI and VNNI; plans not windowed go to the kernels above
bool Usable();
void FilterRow4(const u8* in, const Plan4& plan, u8* out);
void SumRows(const u8* const* rows, const i32* weights, i32 count, i64 bytes, bool clearFourth, u8* out);
}  // namespace avx512
#endif

}  // namespace korvel::resample
