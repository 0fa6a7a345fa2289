// SSE2 effect rows for 32-bit pixels (the x86-64 baseline); pixel_effects_avx2.cpp runs the same
// rows at twice the width.
#include "surface/blit_effects.h"

#if defined(__x86_64__)
#include <emmintrin.h>

#include "surface/blit_vector_rows.h"
#include "surface/vec128.h"

namespace korvel::pix::fx {
namespace {


// Transparent mode at 24 bits, 16 pixels (three registers) at a time. A pixel is kept when all
// three of its bytes equal the key's: the byte matches are ANDed over each pixel onto its first
// byte and then spread over the three again, both steps shifting bytes across the registers.
struct Block24 {
    __m128i r[3];
};

inline Block24 LoadBlock(const u8* p) {
    return {{V128::Load(p), V128::Load(p + 16), V128::Load(p + 32)}};
}

// Byte i of the result is byte i + k of the block (zero past its end).
template <int K>
inline Block24 Down(const Block24& b) {
    return {{_mm_or_si128(_mm_srli_si128(b.r[0], K), _mm_slli_si128(b.r[1], 16 - K)),
             _mm_or_si128(_mm_srli_si128(b.r[1], K), _mm_slli_si128(b.r[2], 16 - K)),
             _mm_srli_si128(b.r[2], K)}};
}

// Byte i of the result is byte i − k of the block (zero before its start).
template <int K>
inline Block24 Up(const Block24& b) {
    return {{_mm_slli_si128(b.r[0], K), _mm_or_si128(_mm_slli_si128(b.r[1], K), _mm_srli_si128(b.r[0], 16 - K)),
             _mm_or_si128(_mm_slli_si128(b.r[2], K), _mm_srli_si128(b.r[1], 16 - K))}};
}

struct Keyed24 {
    Block24 key;     // the key's bytes B, G, R repeated from the block's first byte
    Block24 starts;  // 0xFF on the first byte of each pixel
};

template <u32 E>
inline void CombineBlock(u8* o, const Block24& s, const Block24& d, const Keyed24& k, const Consts<V128>& c) {
    Block24 m;
    for (int i = 0; i < 3; ++i) m.r[i] = _mm_cmpeq_epi8(s.r[i], k.key.r[i]);
    const Block24 m1 = Down<1>(m), m2 = Down<2>(m);
    Block24 first;
    for (int i = 0; i < 3; ++i)
        first.r[i] = _mm_and_si128(_mm_and_si128(m.r[i], m1.r[i]), _mm_and_si128(m2.r[i], k.starts.r[i]));
    const Block24 f1 = Up<1>(first), f2 = Up<2>(first);
    for (int i = 0; i < 3; ++i) {
        const __m128i keep = _mm_or_si128(first.r[i], _mm_or_si128(f1.r[i], f2.r[i]));
        V128::Store(o + 16 * i, V128::Select(keep, d.r[i], CombineBytes<V128, E>(s.r[i], d.r[i], c)));
    }
}

template <u32 E>
void KeyedRows24(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h, u32 param) {
    EffectContext ctx;
    InitContext(&ctx, dst, src, param);
    Setup<3, E>(&ctx);
    Consts<V128> c;
    c.p = V128::Set16(static_cast<i16>(ctx.p));
    c.q = V128::Set16(static_cast<i16>(ctx.q));
    Keyed24 k;
    alignas(16) u8 key[48], starts[48];
    for (int i = 0; i < 48; ++i) {
        key[i] = static_cast<u8>(ctx.transparentRaw >> (8 * (i % 3)));
        starts[i] = i % 3 == 0 ? 0xFF : 0;
    }
    k.key = LoadBlock(key);
    k.starts = LoadBlock(starts);
    u8* o = PixelAt(dst, dx, dy, 3);
    const u8* s = PixelAt(src, sx, sy, 3);
    const i64 bytes = static_cast<i64>(w) * 3;
    for (i32 r = 0; r < h; ++r, o += dst->rowStep, s += src->rowStep) {
        if (bytes < 48) {
            for (i64 i = 0; i < bytes; i += 3)
                if (LoadRaw<3>(s + i) != ctx.transparentRaw) MixOrAddBytes<E>(&ctx, o + i, s + i, 3);
            continue;
        }
        // The last block overlaps pixels already done and is computed from what they were before
        // (see Row32); 48 bytes being whole pixels, it starts on a pixel.
        const Block24 lastS = LoadBlock(s + bytes - 48), lastD = LoadBlock(o + bytes - 48);
        i64 i = 0;
        for (; bytes - i >= 48; i += 48) CombineBlock<E>(o + i, LoadBlock(s + i), LoadBlock(o + i), k, c);
        if (i < bytes) CombineBlock<E>(o + bytes - 48, lastS, lastD, k, c);
    }
}

}  // namespace

void sse2::Blit32(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h,
                  u32 effect, u32 param, bool transparent) {
    if (transparent)
        Blit32With<V128, true>(dst, dx, dy, src, sx, sy, w, h, effect, param);
    else
        Blit32With<V128, false>(dst, dx, dy, src, sx, sy, w, h, effect, param);
}

void sse2::BlitLow(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h,
                  u32 effect, u32 param, bool transparent) {
    if (transparent && dst->bits == 24 && w > 0 && h > 0) {
        if (effect == 9)
            KeyedRows24<9>(dst, dx, dy, src, sx, sy, w, h, param);
        else
            KeyedRows24<1>(dst, dx, dy, src, sx, sy, w, h, param);
    } else if (transparent)
        BlitLowWith<V128, true>(dst, dx, dy, src, sx, sy, w, h, effect, param);
    else
        BlitLowWith<V128, false>(dst, dx, dy, src, sx, sy, w, h, effect, param);
}

}  // namespace korvel::pix::fx
#endif
