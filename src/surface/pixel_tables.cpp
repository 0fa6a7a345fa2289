// The per-depth routine tables that surfaces dispatch through.
#include "surface/pixel_formats.h"

namespace korvel {
namespace {

using namespace pix;

// Fills and blits go through the rows chosen once by pix::Chosen(), so that
// KORVEL_REFERENCE_PIXELS=1 can put a whole process on the reference routines.
// Each entry keeps its routine in a static of its own: one load on the way, not a walk through
// the chosen rows, which shows on small blits.
template <int Depth>
void FillEntry(BitmapDesc* d, i32 x, i32 y, i32 rowStep, i32 width, i32 height, u32 colour) {
    static const FillFn fill = Chosen().fill->byDepth[Depth];
    fill(d, x, y, rowStep, width, height, colour);
}

// Blending by a source's alpha plane belongs to the alpha blits; until they exist a source with
// an alpha plane is copied by its transparent colour alone.
template <int Depth>
void BlitTransparentByAlphaPlane(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy,
                                 i32 w, i32 h) {
    Chosen().keyed->byDepth[Depth](dst, dx, dy, src, sx, sy, w, h);
}

template <int Depth>
void BlitTransparentEntry(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w,
                          i32 h) {
    static const BlitFn keyed = Chosen().keyed->byDepth[Depth];
    if (src->alphaFirstRow != nullptr) {
        BlitTransparentByAlphaPlane<Depth>(dst, dx, dy, src, sx, sy, w, h);
        return;
    }
    keyed(dst, dx, dy, src, sx, sy, w, h);
}

void BlitOpaqueEntry(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w,
                     i32 h) {
    static const BlitFn copy = Chosen().copy->blit;
    copy(dst, dx, dy, src, sx, sy, w, h);
}

// Entries 4 and 6 to 10 belong to the ink effects, the callback blits, mirroring and colour
// replacement, which are not written yet: they stay null.
constexpr PixelRoutines kTable8 = {
    .setPixel = ref::SetPixel8,
    .getPixel = ref::GetPixel8,
    .fill = FillEntry<0>,
    .blitTransparent = BlitTransparentEntry<0>,
    .blitTransparentFx = nullptr,
    .blitOpaque = BlitOpaqueEntry,
    .blitOpaqueFx = nullptr,
    .blitCombineTransparent = nullptr,
    .blitCombineOpaque = nullptr,
    .mirrorX = nullptr,
    .replaceColour = nullptr,
    .convertCopy = ref::ConvertCopy,
    .rleMeasure = rle::Measure<1>,
    .rleWrite = rle::Write<1>,
};
// 15 and 16 bits differ only where colours are converted; keyed copies and run-length coding see
// raw words and are shared.
constexpr PixelRoutines kTable15 = {
    .setPixel = ref::SetPixel15,
    .getPixel = ref::GetPixel15,
    .fill = FillEntry<1>,
    .blitTransparent = BlitTransparentEntry<1>,
    .blitTransparentFx = nullptr,
    .blitOpaque = BlitOpaqueEntry,
    .blitOpaqueFx = nullptr,
    .blitCombineTransparent = nullptr,
    .blitCombineOpaque = nullptr,
    .mirrorX = nullptr,
    .replaceColour = nullptr,
    .convertCopy = ref::ConvertCopy,
    .rleMeasure = rle::Measure<2>,
    .rleWrite = rle::Write<2>,
};
constexpr PixelRoutines kTable16 = {
    .setPixel = ref::SetPixel16,
    .getPixel = ref::GetPixel16,
    .fill = FillEntry<2>,
    .blitTransparent = BlitTransparentEntry<1>,
    .blitTransparentFx = nullptr,
    .blitOpaque = BlitOpaqueEntry,
    .blitOpaqueFx = nullptr,
    .blitCombineTransparent = nullptr,
    .blitCombineOpaque = nullptr,
    .mirrorX = nullptr,
    .replaceColour = nullptr,
    .convertCopy = ref::ConvertCopy,
    .rleMeasure = rle::Measure<2>,
    .rleWrite = rle::Write<2>,
};
constexpr PixelRoutines kTable24 = {
    .setPixel = ref::SetPixel24,
    .getPixel = ref::GetPixel24,
    .fill = FillEntry<3>,
    .blitTransparent = BlitTransparentEntry<3>,
    .blitTransparentFx = nullptr,
    .blitOpaque = BlitOpaqueEntry,
    .blitOpaqueFx = nullptr,
    .blitCombineTransparent = nullptr,
    .blitCombineOpaque = nullptr,
    .mirrorX = nullptr,
    .replaceColour = nullptr,
    .convertCopy = ref::ConvertCopy,
    .rleMeasure = rle::Measure<3>,
    .rleWrite = rle::Write<3>,
};
constexpr PixelRoutines kTable32 = {
    .setPixel = ref::SetPixel32,
    .getPixel = ref::GetPixel32,
    .fill = FillEntry<4>,
    .blitTransparent = BlitTransparentEntry<4>,
    .blitTransparentFx = nullptr,
    .blitOpaque = BlitOpaqueEntry,
    .blitOpaqueFx = nullptr,
    .blitCombineTransparent = nullptr,
    .blitCombineOpaque = nullptr,
    .mirrorX = nullptr,
    .replaceColour = nullptr,
    .convertCopy = ref::ConvertCopy,
    .rleMeasure = rle::Measure<4>,
    .rleWrite = rle::Write<4>,
};

// The coded block is the source; effects (entries 4 and 6) are not written yet.
constexpr PixelRoutines kRle1 = {
    .setPixel = nullptr,
    .getPixel = nullptr,
    .fill = nullptr,
    .blitTransparent = rle::BlitTransparent<1>,
    .blitTransparentFx = nullptr,
    .blitOpaque = rle::BlitOpaque<1>,
    .blitOpaqueFx = nullptr,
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
    .blitTransparent = rle::BlitTransparent<2>,
    .blitTransparentFx = nullptr,
    .blitOpaque = rle::BlitOpaque<2>,
    .blitOpaqueFx = nullptr,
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
    .blitTransparent = rle::BlitTransparent<2>,
    .blitTransparentFx = nullptr,
    .blitOpaque = rle::BlitOpaque<2>,
    .blitOpaqueFx = nullptr,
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
    .blitTransparent = rle::BlitTransparent<3>,
    .blitTransparentFx = nullptr,
    .blitOpaque = rle::BlitOpaque<3>,
    .blitOpaqueFx = nullptr,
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
    .blitTransparent = rle::BlitTransparent<4>,
    .blitTransparentFx = nullptr,
    .blitOpaque = rle::BlitOpaque<4>,
    .blitOpaqueFx = nullptr,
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
// One table per depth even where the entries are the same, so that a table tells its depth.
const PixelRoutines* const kRlePixelRoutines[5] = {&kRle1, &kRle15, &kRle16, &kRle3, &kRle4};

}  // namespace korvel
