// AVX2 effect rows for 32-bit pixels, used only when the processor has AVX2 (the choice is made
// in pixel_effects.cpp). Only the code between the target pragmas is compiled for AVX2, and all
// of it but the entry point has internal linkage.
#include "surface/blit_effects.h"

#if defined(__x86_64__)
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "surface/blit_vector_rows.h"
#include "surface/vec256.h"

namespace korvel::pix::fx {

void avx2::Blit32(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h,
                  u32 effect, u32 param, bool transparent) {
    if (transparent)
        Blit32With<V256, true>(dst, dx, dy, src, sx, sy, w, h, effect, param);
    else
        Blit32With<V256, false>(dst, dx, dy, src, sx, sy, w, h, effect, param);
}

void avx2::BlitLow(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h,
                  u32 effect, u32 param, bool transparent) {
    if (transparent)
        BlitLowWith<V256, true>(dst, dx, dy, src, sx, sy, w, h, effect, param);
    else
        BlitLowWith<V256, false>(dst, dx, dy, src, sx, sy, w, h, effect, param);
}

}  // namespace korvel::pix::fx

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
