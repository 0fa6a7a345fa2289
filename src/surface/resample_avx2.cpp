// AVX2 kernels of the resampling filter on 4-byte pixels, used only when the processor has AVX2
// (the choice is made in surface_stretch.cpp). Only the code between the target pragmas is compiled
// for AVX2, and it instantiates no template of a header: a copy compiled here could be the one
// the linker keeps for every caller.
#include "surface/resample_kernels.h"

#if defined(__x86_64__)
#include <cstring>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include <immintrin.h>

namespace korvel::resample::avx2 {
namespace {
inline __m256i Dot(__m256i acc, __m256i a, __m256i b) { return _mm256_add_epi32(acc, _mm256_madd_epi16(a, b)); }
}  // namespace
}  // namespace korvel::resample::avx2

#define KORVEL_RESAMPLE_ISA avx2
#include "surface/resample_avx2_body.h"
#undef KORVEL_RESAMPLE_ISA

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
