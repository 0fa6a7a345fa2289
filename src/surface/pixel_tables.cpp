// The per-depth routine tables that surfaces dispatch through.
#include <atomic>

#include "surface/blit_effects.h"

namespace korvel {
namespace {

using namespace pix;

// Fills and blits go through the rows chosen once by pix::Chosen(), so that
// KORVEL_REFERENCE_PIXELS=1 can put a whole process on the reference routines.
// Each entry calls through a slot of its own that starts out at a resolver: the first call puts
// the chosen routine in the slot and forwards to it, later calls are one load and a jump. (A
// function-local static would do the same, but its first-call path makes the compiler save every
// argument on every call, which shows on small blits.) Racing first calls store the same value.
template <class Fn>
Fn LoadSlot(const std::atomic<Fn>& slot) {
    return slot.load(std::memory_order_relaxed);
}

template <int Depth>
void FillFirst(BitmapDesc* d, i32 x, i32 y, i32 rowStep, i32 width, i32 height, u32 colour);
template <int Depth>
void KeyedFirst(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h);
void CopyFirst(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h);
template <int Depth>
void CodedKeyedFirst(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h);

std::atomic<FillFn> gFill[5] = {FillFirst<0>, FillFirst<1>, FillFirst<2>, FillFirst<3>, FillFirst<4>};
std::atomic<BlitFn> gKeyed[5] = {KeyedFirst<0>, KeyedFirst<1>, KeyedFirst<2>, KeyedFirst<3>, KeyedFirst<4>};
std::atomic<BlitFn> gCopy{CopyFirst};
// By depth; 15 bits is never used: the 2-byte coded entries are the 16-bit ones.
std::atomic<BlitFn> gCodedKeyed[5] = {CodedKeyedFirst<0>, CodedKeyedFirst<1>, CodedKeyedFirst<2>, CodedKeyedFirst<3>,
                                      CodedKeyedFirst<4>};

template <int Depth>
void FillFirst(BitmapDesc* d, i32 x, i32 y, i32 rowStep, i32 width, i32 height, u32 colour) {
    gFill[Depth].store(Chosen().fill->byDepth[Depth], std::memory_order_relaxed);
    LoadSlot(gFill[Depth])(d, x, y, rowStep, width, height, colour);
}

template <int Depth>
void KeyedFirst(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h) {
    gKeyed[Depth].store(Chosen().keyed->byDepth[Depth], std::memory_order_relaxed);
    LoadSlot(gKeyed[Depth])(dst, dx, dy, src, sx, sy, w, h);
}

void CopyFirst(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h) {
    gCopy.store(Chosen().copy->blit, std::memory_order_relaxed);
    LoadSlot(gCopy)(dst, dx, dy, src, sx, sy, w, h);
}

template <int Depth>
void CodedKeyedFirst(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h) {
    gCodedKeyed[Depth].store(Chosen().codedKeyed->byDepth[Depth], std::memory_order_relaxed);
    LoadSlot(gCodedKeyed[Depth])(dst, dx, dy, src, sx, sy, w, h);
}

template <int Depth>
void FillEntry(BitmapDesc* d, i32 x, i32 y, i32 rowStep, i32 width, i32 height, u32 colour) {
    LoadSlot(gFill[Depth])(d, x, y, rowStep, width, height, colour);
}

// A source with an alpha plane blends by it (the transparent colour is not consulted), with or
// without an effect; coded sources take the same branches. Kept out of line: the branch to them
// must not weigh on the keyed entries' plain path.
// The depth comes from the destination: 15 and 16 bits share the keyed entries but not the blend.
[[gnu::noinline]] void BlitTransparentByAlphaPlane(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx,
                                                   i32 sy, i32 w, i32 h) {
    fx::ChosenAlpha(DepthIndexOfBits(dst->bits), 0, false)(dst, dx, dy, src, sx, sy, w, h, 0, 0);
}

template <int Bpp>
[[gnu::noinline]] void CodedTransparentByAlphaPlane(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src,
                                                    i32 sx, i32 sy, i32 w, i32 h) {
    fx::ChosenAlpha(DepthIndexOfBits(dst->bits), 0, true)(dst, dx, dy, src, sx, sy, w, h, 0, 0);
}

[[gnu::noinline]] void BlitTransparentFxByAlphaPlane(int depth, bool coded, BitmapDesc* dst, i32 dx, i32 dy,
                                                     BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h, u32 effect,
                                                     u32 param) {
    fx::ChosenAlpha(depth, effect, coded)(dst, dx, dy, src, sx, sy, w, h, effect, param);
}

template <int Depth>
void BlitTransparentEntry(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w,
                          i32 h) {
    if (src->alphaFirstRow != nullptr) {
        BlitTransparentByAlphaPlane(dst, dx, dy, src, sx, sy, w, h);
        return;
    }
    LoadSlot(gKeyed[Depth])(dst, dx, dy, src, sx, sy, w, h);
}

template <int Bpp>
void CodedTransparentEntry(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w,
                           i32 h) {
    if (src->alphaFirstRow != nullptr) {
        CodedTransparentByAlphaPlane<Bpp>(dst, dx, dy, src, sx, sy, w, h);
        return;
    }
    constexpr int kDepth = Bpp == 1 ? 0 : Bpp;
    LoadSlot(gCodedKeyed[kDepth])(dst, dx, dy, src, sx, sy, w, h);
}

void BlitOpaqueEntry(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w,
                     i32 h) {
    LoadSlot(gCopy)(dst, dx, dy, src, sx, sy, w, h);
}

// Effect 0 is the plain entry; 7 and codes from 13 have no routine and draw nothing.
bool NoEffectRoutine(u32 effect) { return effect == fx::kEffectReserved || effect >= fx::kEffectCount; }

// By pixel size, as 15 and 16 bits share them: the colour effects of 2-byte pixels take the
// depth from the destination's bits (both surfaces have the same).
template <int Bpp>
int FxDepth(const BitmapDesc* dst) {
    if constexpr (Bpp == 1) return 0;
    if constexpr (Bpp == 2) return dst->bits == 15 ? 1 : 2;
    if constexpr (Bpp == 3) return 3;
    return 4;
}

template <int Bpp, bool Coded>
void BlitTransparentFxEntry(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy,
                            i32 w, i32 h, u32 effect, u32 param) {
    if (NoEffectRoutine(effect)) return;
    if (effect == 0) {
        src->routines->blitTransparent(dst, dx, dy, src, sx, sy, w, h);
        return;
    }
    const int depth = FxDepth<Bpp>(dst);
    if (src->alphaFirstRow != nullptr) {
        BlitTransparentFxByAlphaPlane(depth, Coded, dst, dx, dy, src, sx, sy, w, h, effect, param);
        return;
    }
    fx::ChosenFx(depth, true, effect, Coded)(dst, dx, dy, src, sx, sy, w, h, effect, param);
}

// Opaque blits never look at the alpha plane.
template <int Bpp, bool Coded>
void BlitOpaqueFxEntry(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w,
                       i32 h, u32 effect, u32 param) {
    if (NoEffectRoutine(effect)) return;
    if (effect == 0) {
        src->routines->blitOpaque(dst, dx, dy, src, sx, sy, w, h);
        return;
    }
    fx::ChosenFx(FxDepth<Bpp>(dst), false, effect, Coded)(dst, dx, dy, src, sx, sy, w, h, effect,
                                                          param);
}

// One pair per depth, since the colours they hand to the function depend on it. The alpha plane
// is not used.
template <int Depth>
void BlitCombineTransparentEntry(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy,
                                 i32 w, i32 h, BlitCombineFn fn, u32 user) {
    fx::ref::BlitCombine(dst, dx, dy, src, sx, sy, w, h, fn, user, true);
}
template <int Depth>
void BlitCombineOpaqueEntry(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy,
                            i32 w, i32 h, BlitCombineFn fn, u32 user) {
    fx::ref::BlitCombine(dst, dx, dy, src, sx, sy, w, h, fn, user, false);
}

// Entry 9 belongs to mirroring, which is not written yet: it stays null. Entry 10 (colour
// replacement) works on raw pixels above 8 bits; 8-bit surfaces compare indices themselves.
constexpr PixelRoutines kTable8 = {
    .setPixel = ref::SetPixel8,
    .getPixel = ref::GetPixel8,
    .fill = FillEntry<0>,
    .blitTransparent = BlitTransparentEntry<0>,
    .blitTransparentFx = BlitTransparentFxEntry<1, false>,
    .blitOpaque = BlitOpaqueEntry,
    .blitOpaqueFx = BlitOpaqueFxEntry<1, false>,
    .blitCombineTransparent = BlitCombineTransparentEntry<0>,
    .blitCombineOpaque = BlitCombineOpaqueEntry<0>,
    .mirrorX = nullptr,
    .replaceColour = nullptr,
    .convertCopy = ref::ConvertCopy,
    .rleMeasure = rle::Measure<1>,
    .rleWrite = rle::Write<1>,
};
// 15 and 16 bits differ only where colours are converted; keyed copies, effect blits (which look
// at the destination's bits) and run-length coding see raw words and are shared.
constexpr PixelRoutines kTable15 = {
    .setPixel = ref::SetPixel15,
    .getPixel = ref::GetPixel15,
    .fill = FillEntry<1>,
    .blitTransparent = BlitTransparentEntry<1>,
    .blitTransparentFx = BlitTransparentFxEntry<2, false>,
    .blitOpaque = BlitOpaqueEntry,
    .blitOpaqueFx = BlitOpaqueFxEntry<2, false>,
    .blitCombineTransparent = BlitCombineTransparentEntry<1>,
    .blitCombineOpaque = BlitCombineOpaqueEntry<1>,
    .mirrorX = nullptr,
    .replaceColour = ref::ReplaceColour<2>,
    .convertCopy = ref::ConvertCopy,
    .rleMeasure = rle::Measure<2>,
    .rleWrite = rle::Write<2>,
};
constexpr PixelRoutines kTable16 = {
    .setPixel = ref::SetPixel16,
    .getPixel = ref::GetPixel16,
    .fill = FillEntry<2>,
    .blitTransparent = BlitTransparentEntry<1>,
    .blitTransparentFx = BlitTransparentFxEntry<2, false>,
    .blitOpaque = BlitOpaqueEntry,
    .blitOpaqueFx = BlitOpaqueFxEntry<2, false>,
    .blitCombineTransparent = BlitCombineTransparentEntry<2>,
    .blitCombineOpaque = BlitCombineOpaqueEntry<2>,
    .mirrorX = nullptr,
    .replaceColour = ref::ReplaceColour<2>,
    .convertCopy = ref::ConvertCopy,
    .rleMeasure = rle::Measure<2>,
    .rleWrite = rle::Write<2>,
};
constexpr PixelRoutines kTable24 = {
    .setPixel = ref::SetPixel24,
    .getPixel = ref::GetPixel24,
    .fill = FillEntry<3>,
    .blitTransparent = BlitTransparentEntry<3>,
    .blitTransparentFx = BlitTransparentFxEntry<3, false>,
    .blitOpaque = BlitOpaqueEntry,
    .blitOpaqueFx = BlitOpaqueFxEntry<3, false>,
    .blitCombineTransparent = BlitCombineTransparentEntry<3>,
    .blitCombineOpaque = BlitCombineOpaqueEntry<3>,
    .mirrorX = nullptr,
    .replaceColour = ref::ReplaceColour<3>,
    .convertCopy = ref::ConvertCopy,
    .rleMeasure = rle::Measure<3>,
    .rleWrite = rle::Write<3>,
};
constexpr PixelRoutines kTable32 = {
    .setPixel = ref::SetPixel32,
    .getPixel = ref::GetPixel32,
    .fill = FillEntry<4>,
    .blitTransparent = BlitTransparentEntry<4>,
    .blitTransparentFx = BlitTransparentFxEntry<4, false>,
    .blitOpaque = BlitOpaqueEntry,
    .blitOpaqueFx = BlitOpaqueFxEntry<4, false>,
    .blitCombineTransparent = BlitCombineTransparentEntry<4>,
    .blitCombineOpaque = BlitCombineOpaqueEntry<4>,
    .mirrorX = nullptr,
    .replaceColour = ref::ReplaceColour<4>,
    .convertCopy = ref::ConvertCopy,
    .rleMeasure = rle::Measure<4>,
    .rleWrite = rle::Write<4>,
};

// The coded block is the source of entries 3 to 6; nothing else is offered on such surfaces.
constexpr PixelRoutines kRle1 = {
    .setPixel = nullptr,
    .getPixel = nullptr,
    .fill = nullptr,
    .blitTransparent = CodedTransparentEntry<1>,
    .blitTransparentFx = BlitTransparentFxEntry<1, true>,
    .blitOpaque = rle::BlitOpaque<1>,
    .blitOpaqueFx = BlitOpaqueFxEntry<1, true>,
    .blitCombineTransparent = nullptr,
    .blitCombineOpaque = nullptr,
    .mirrorX = nullptr,
    .replaceColour = nullptr,
    .convertCopy = nullptr,
    .rleMeasure = nullptr,
    .rleWrite = nullptr,
};
constexpr PixelRoutines kRle15 = {
    .setPixel = nullptr,
    .getPixel = nullptr,
    .fill = nullptr,
    .blitTransparent = CodedTransparentEntry<2>,
    .blitTransparentFx = BlitTransparentFxEntry<2, true>,
    .blitOpaque = rle::BlitOpaque<2>,
    .blitOpaqueFx = BlitOpaqueFxEntry<2, true>,
    .blitCombineTransparent = nullptr,
    .blitCombineOpaque = nullptr,
    .mirrorX = nullptr,
    .replaceColour = nullptr,
    .convertCopy = nullptr,
    .rleMeasure = nullptr,
    .rleWrite = nullptr,
};
constexpr PixelRoutines kRle16 = {
    .setPixel = nullptr,
    .getPixel = nullptr,
    .fill = nullptr,
    .blitTransparent = CodedTransparentEntry<2>,
    .blitTransparentFx = BlitTransparentFxEntry<2, true>,
    .blitOpaque = rle::BlitOpaque<2>,
    .blitOpaqueFx = BlitOpaqueFxEntry<2, true>,
    .blitCombineTransparent = nullptr,
    .blitCombineOpaque = nullptr,
    .mirrorX = nullptr,
    .replaceColour = nullptr,
    .convertCopy = nullptr,
    .rleMeasure = nullptr,
    .rleWrite = nullptr,
};
constexpr PixelRoutines kRle3 = {
    .setPixel = nullptr,
    .getPixel = nullptr,
    .fill = nullptr,
    .blitTransparent = CodedTransparentEntry<3>,
    .blitTransparentFx = BlitTransparentFxEntry<3, true>,
    .blitOpaque = rle::BlitOpaque<3>,
    .blitOpaqueFx = BlitOpaqueFxEntry<3, true>,
    .blitCombineTransparent = nullptr,
    .blitCombineOpaque = nullptr,
    .mirrorX = nullptr,
    .replaceColour = nullptr,
    .convertCopy = nullptr,
    .rleMeasure = nullptr,
    .rleWrite = nullptr,
};
constexpr PixelRoutines kRle4 = {
    .setPixel = nullptr,
    .getPixel = nullptr,
    .fill = nullptr,
    .blitTransparent = CodedTransparentEntry<4>,
    .blitTransparentFx = BlitTransparentFxEntry<4, true>,
    .blitOpaque = rle::BlitOpaque<4>,
    .blitOpaqueFx = BlitOpaqueFxEntry<4, true>,
    .blitCombineTransparent = nullptr,
    .blitCombineOpaque = nullptr,
    .mirrorX = nullptr,
    .replaceColour = nullptr,
    .convertCopy = nullptr,
    .rleMeasure = nullptr,
    .rleWrite = nullptr,
};

}  // namespace

const PixelRoutines* const kPixelRoutines[5] = {&kTable8, &kTable15, &kTable16, &kTable24,
                                                &kTable32};
// One table per depth even where the entries are the same, so that a table tells its depth. They
// sit side by side so that IsRleRoutines is one range check.
const PixelRoutines kRleTables[5] = {kRle1, kRle15, kRle16, kRle3, kRle4};
const PixelRoutines* const kRlePixelRoutines[5] = {&kRleTables[0], &kRleTables[1], &kRleTables[2],
                                                   &kRleTables[3], &kRleTables[4]};

}  // namespace korvel
