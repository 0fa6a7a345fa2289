// The AVX2 resampling kernels with the AVX-VNNI multiply-accumulate, used only when the processor
// has both (the choice is made in surface_stretch.cpp): the same code as resample_avx2.cpp, each
// multiply-add and the addition after it in one instruction.
#include "surface/resample_kernels.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <cstring>

#include "surface/pixel_formats.h"

namespace korvel::resample::avxvnni {
bool Usable() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Leaf 7, sub-leaf 1: EAX bit 4 is AVX-VNNI; the AVX2 check covers the operating system's
    // saving of the registers.
    return pix::avx2::Usable() && __get_cpuid_count(7, 1, &a, &b, &c, &d) != 0 && (a & (1u << 4)) != 0;
}
}  // namespace korvel::resample::avxvnni

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,avxvnni"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,avxvnni")
#endif

#include <immintrin.h>

namespace korvel::resample::avxvnni {
namespace {
inline __m256i Dot(__m256i acc, __m256i a, __m256i b) { return _mm256_dpwssd_avx_epi32(acc, a, b); }
}  // namespace
}  // namespace korvel::resample::avxvnni

#define KORVEL_RESAMPLE_ISA avxvnni
#include "surface/resample_avx2_body.h"
#undef KORVEL_RESAMPLE_ISA

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
