// Transparent-mode blits of sources with an alpha plane: the decision table and the plain
// reference rows. The blend itself is written once, in the reference effect blitter.
#include "surface/blit_effects.h"

namespace korvel::pix::fx {
namespace {

bool Always() { return true; }

constexpr u16 kEffectsWithPlain = static_cast<u16>((1u << kEffectCount) - 1u) & ~(1u << kEffectReserved);

template <bool Coded>
void Reference(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h, u32 effect,
               u32 param) {
    ref::BlitAlpha(dst, dx, dy, src, sx, sy, w, h, effect, param, Coded);
}

}  // namespace

const EffectPath kAlphaPaths[] = {
#if defined(__x86_64__)
    {"avx2", pix::avx2::Usable, kTransparent, kPlain, 1u, false, {nullptr, nullptr, nullptr, nullptr, avx2::Alpha32}},
    {"sse2", Always, kTransparent, kPlain, 1u, false, {nullptr, nullptr, nullptr, nullptr, sse2::Alpha32}},
#endif
    {"reference", Always, kTransparent, kPlain, kEffectsWithPlain, true,
     {Reference<false>, Reference<false>, Reference<false>, Reference<false>, Reference<false>}},
    {"reference", Always, kTransparent, kCoded, kEffectsWithPlain, true,
     {Reference<true>, Reference<true>, Reference<true>, Reference<true>, Reference<true>}},
};
const int kAlphaPathCount = sizeof kAlphaPaths / sizeof kAlphaPaths[0];

FxBlitFn ChosenAlpha(int depth, u32 effect, bool coded) {
    // [depth][coded][effect], filled once: the first usable row that covers the case, or with
    // KORVEL_REFERENCE_PIXELS the first reference row.
    struct Choice {
        FxBlitFn fn[5][2][kEffectCount];
    };
    static const Choice chosen = [] {
        Choice out{};
        const bool reference = ReferenceRequested();
        for (int d = 0; d < 5; ++d)
            for (int k = 0; k < 2; ++k)
                for (u32 e = 0; e < kEffectCount; ++e)
                    for (int i = 0; i < kAlphaPathCount; ++i) {
                        const EffectPath& p = kAlphaPaths[i];
                        if ((reference && !p.reference) || !Covers(p, d, true, e, k != 0) || !p.usable()) continue;
                        out.fn[d][k][e] = p.byDepth[d];
                        break;
                    }
        return out;
    }();
    return chosen.fn[depth][coded ? 1 : 0][effect];
}

}  // namespace korvel::pix::fx
