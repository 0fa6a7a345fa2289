// 8-bit RGB rows as PNG stores them widened into 32-bit pixels, blue first with a fourth byte of
// 0 (what a 32-bit surface holds). One table of routines, the plain loop last as the reference;
// the first usable one serves, and KORVEL_REFERENCE_PIXELS=1 (anything but empty or "0") keeps the
// plain loop. tests/unit/png_rows_test.cpp holds every routine of the table to the plain loop.
#pragma once

#include <cstdlib>

#include "korvel/abi.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KORVEL_PNG_ROWS_SSSE3 1
#endif

namespace korvel::plugin::png_rows {

inline void WidenPlain(u8* dst, const u8* src, int width) {
    for (int x = 0; x < width; ++x, src += 3, dst += 4) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = 0;
    }
}

#if defined(KORVEL_PNG_ROWS_SSSE3)
// Four pixels a shuffle. A 16-byte load reads 4 bytes past the 12 it uses, so the loop stops
// while a whole load still lies inside the row and the plain loop ends it: nothing outside the
// row is read or written.
__attribute__((target("ssse3"))) inline void WidenSsse3(u8* dst, const u8* src, int width) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    int x = 0;
    for (; x + 6 <= width; x += 4, src += 12, dst += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), order));
    WidenPlain(dst, src, width - x);
}
inline bool HasSsse3() { return __builtin_cpu_supports("ssse3"); }
#endif

inline bool Always() { return true; }

using WidenRow = void (*)(u8* dst, const u8* src, int width);

struct WidenPath {
    const char* name;
    bool (*usable)();
    WidenRow widen;
};

inline constexpr WidenPath kWidenPaths[] = {
#if defined(KORVEL_PNG_ROWS_SSSE3)
    {"ssse3", HasSsse3, WidenSsse3},
#endif
    {"plain", Always, WidenPlain},
};
inline constexpr int kWidenPathCount = static_cast<int>(sizeof kWidenPaths / sizeof kWidenPaths[0]);

inline bool ReferenceRequested() {
    const char* v = std::getenv("KORVEL_REFERENCE_PIXELS");
    return v != nullptr && v[0] != '\0' && !(v[0] == '0' && v[1] == '\0');
}

// The routine in force, decided at the first call.
inline WidenRow ChosenWiden() {
    static const WidenRow chosen = [] {
        if (!ReferenceRequested())
            for (int i = 0; i < kWidenPathCount - 1; ++i)
                if (kWidenPaths[i].usable()) return kWidenPaths[i].widen;
        return kWidenPaths[kWidenPathCount - 1].widen;
    }();
    return chosen;
}

}  // namespace korvel::plugin::png_rows
