// SSE2 alpha blending of 32-bit pixels (the x86-64 baseline); pixel_alpha_avx2.cpp runs the same
// rows at twice the width.
#include "surface/blit_effects.h"

#if defined(__x86_64__)
#include "surface/vec128.h"
#include "surface/alpha_vector_rows.h"

namespace korvel::pix::fx {

void sse2::Alpha32(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h, u32, u32) {
    alpha::Blit32<V128>(dst, dx, dy, src, sx, sy, w, h);
}

}  // namespace korvel::pix::fx
#endif
