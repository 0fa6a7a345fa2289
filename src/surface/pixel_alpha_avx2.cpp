// AVX2 alpha blending of 32-bit pixels, used only when the processor has AVX2 (the choice is made
// in pixel_alpha.cpp). Only the code between the target pragmas is compiled for AVX2, and all of
// it but the entry point has internal linkage.
#include "surface/blit_effects.h"

#if defined(__x86_64__)

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "surface/vec256.h"
#include "surface/alpha_vector_rows.h"

namespace korvel::pix::fx {

void avx2::Alpha32(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h, u32, u32) {
    alpha::Blit32<V256>(dst, dx, dy, src, sx, sy, w, h);
}

}  // namespace korvel::pix::fx

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
