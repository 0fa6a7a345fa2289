// The rotation walk's row kernels and what they are given. A kernel turns whole blocks of
// destination rows from a first row on and returns the row where it stopped; the next kernel of
// the chosen path (surface_rotate.cpp) goes on from there.
#pragma once

#include "korvel/abi.h"

namespace korvel::rot {

struct RotateJob {
    const u8* src;
    i64 srcStep;
    i32 srcWidth, srcHeight;
    u8* dst;
    i64 dstStep;
    i32 dstWidth, dstHeight;
    const float* xs;  // the walk's position at the start of each destination row
    const float* ys;
    float cs, sn;     // the step along a row
    u32 fill;         // raw value of uncovered pixels
    u32 key;          // bilinear: the colour key in stored byte order (all ones matches nothing)
    bool keyed;
};

using RowsFn = i32 (*)(const RotateJob& job, i32 firstRow);

namespace avx2 {
bool Usable();
// 32-bit pixels, eight destination rows at a time: nearest copies raw values, bilinear blends
// the three colour bytes and keeps the destination's fourth.
i32 Nearest32(const RotateJob& job, i32 firstRow);
i32 Bilinear32(const RotateJob& job, i32 firstRow);
// 15 and 16 bits, bilinear.
i32 Bilinear15(const RotateJob& job, i32 firstRow);
i32 Bilinear16(const RotateJob& job, i32 firstRow);
}  // namespace avx2

}  // namespace korvel::rot
