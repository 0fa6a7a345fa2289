// The faster paths and the one table per decision they are chosen from (fill, opaque copy, keyed
// copy, keyed copy from a coded source). Each table lists its rows best first and ends with the
// reference row.
#include <cstdint>
#include <cstdlib>

#include "surface/blit_effects.h"
#include "surface/pixel_formats.h"

namespace korvel::pix {
namespace {

using FillRawFn = void (*)(u8* row, i64 rowStep, i64 rowBytes, i32 height, u32 value);

bool Always() { return true; }

// --- portable kernels ---

// 24-byte chunks hold a whole number of pixels at every size (1, 2, 3 or 4 bytes), so each chunk
// starts at the pattern's first byte.
template <int Bpp>
void PortableFillRaw(u8* row, i64 rowStep, i64 n, i32 height, u32 value) {
    if constexpr (Bpp == 1) {
        for (i32 r = 0; r < height; ++r, row += rowStep)
            std::memset(row, static_cast<int>(value), static_cast<size_t>(n));
    } else {
        u8 pat[28];
        RepeatPixel<Bpp>(pat, sizeof pat, value);
        u64 v[3];
        std::memcpy(v, pat, 24);
        for (i32 r = 0; r < height; ++r, row += rowStep) {
            i64 i = 0;
            for (; n - i >= 24; i += 24) {
                std::memcpy(row + i, &v[0], 8);
                std::memcpy(row + i + 8, &v[1], 8);
                std::memcpy(row + i + 16, &v[2], 8);
            }
            std::memcpy(row + i, pat, static_cast<size_t>(n - i));
        }
    }
}

// --- from routine arguments to kernel arguments ---

// Rows that lie end to end (a full-width fill of an unpadded surface) are one long row: the
// pattern runs on across them since a row holds whole pixels.
template <int Depth, FillRawFn Kernel>
void FillWith(BitmapDesc* d, i32 x, i32 y, i32 rowStep, i32 width, i32 height, u32 colour) {
    constexpr int bpp = kBppOfDepth[Depth];
    if (width <= 0 || height <= 0) return;
    u8* row = PixelAt(d, x, y, bpp);
    const i64 rowBytes = static_cast<i64>(width) * bpp;
    const u32 value = StoredValue(Depth, colour);
    if (rowStep == rowBytes || rowStep == -rowBytes) {
        if (rowStep < 0) row += static_cast<i64>(height - 1) * rowStep;
        Kernel(row, 0, rowBytes * height, 1, value);
        return;
    }
    Kernel(row, rowStep, rowBytes, height, value);
}

template <int Bpp, KeyedRowsFn Kernel>
void KeyedWith(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h) {
    if (w <= 0 || h <= 0) return;
    Kernel(PixelAt(dst, dx, dy, Bpp), dst->rowStep, PixelAt(src, sx, sy, Bpp), src->rowStep,
           static_cast<i64>(w) * Bpp, h, src->transparentRaw & RawMask<Bpp>());
}

// Rows through memmove, in the order that keeps an overlapping move of one pixel block right
// (see ref::BlitOpaque); a block whose rows lie end to end in both images is one memmove.
void BlitOpaqueRows(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w,
                    i32 h) {
    if (w <= 0 || h <= 0) return;
    const int bpp = dst->bytesPerPixel;
    const i64 rowBytes = static_cast<i64>(w) * bpp;
    u8* d0 = PixelAt(dst, dx, dy, bpp);
    const u8* s0 = PixelAt(src, sx, sy, bpp);
    const i64 step = dst->rowStep;
    if (step == src->rowStep && (step == rowBytes || step == -rowBytes)) {
        const i64 first = step < 0 ? static_cast<i64>(h - 1) * step : 0;
        std::memmove(d0 + first, s0 + first, static_cast<size_t>(rowBytes * h));
        return;
    }
    const bool falling =
        reinterpret_cast<std::uintptr_t>(d0) > reinterpret_cast<std::uintptr_t>(s0);
    if (falling == (step < 0)) {
        for (i32 r = 0; r < h; ++r, d0 += step, s0 += src->rowStep)
            std::memmove(d0, s0, static_cast<size_t>(rowBytes));
    } else {
        d0 += static_cast<i64>(h - 1) * step;
        s0 += static_cast<i64>(h - 1) * src->rowStep;
        for (i32 r = 0; r < h; ++r, d0 -= step, s0 -= src->rowStep)
            std::memmove(d0, s0, static_cast<size_t>(rowBytes));
    }
}

template <class Path>
const Path* Pick(const Path* paths, int count, bool reference) {
    if (reference) return &paths[count - 1];
    for (int i = 0; i < count - 1; ++i)
        if (paths[i].usable()) return &paths[i];
    return &paths[count - 1];
}

}  // namespace

bool ReferenceRequested() {
    const char* v = std::getenv("KORVEL_REFERENCE_PIXELS");
    return v != nullptr && v[0] != '\0' && !(v[0] == '0' && v[1] == '\0');
}

const FillPath kFillPaths[] = {
#if defined(__x86_64__)
    {"avx2",
     avx2::Usable,
     {FillWith<0, avx2::FillRaw<1>>, FillWith<1, avx2::FillRaw<2>>, FillWith<2, avx2::FillRaw<2>>,
      FillWith<3, avx2::FillRaw<3>>, FillWith<4, avx2::FillRaw<4>>}},
    {"sse2",
     Always,
     {FillWith<0, sse2::FillRaw<1>>, FillWith<1, sse2::FillRaw<2>>, FillWith<2, sse2::FillRaw<2>>,
      FillWith<3, sse2::FillRaw<3>>, FillWith<4, sse2::FillRaw<4>>}},
#endif
    {"portable",
     Always,
     {FillWith<0, PortableFillRaw<1>>, FillWith<1, PortableFillRaw<2>>,
      FillWith<2, PortableFillRaw<2>>, FillWith<3, PortableFillRaw<3>>,
      FillWith<4, PortableFillRaw<4>>}},
    {"reference", Always, {ref::Fill8, ref::Fill15, ref::Fill16, ref::Fill24, ref::Fill32}},
};
const int kFillPathCount = sizeof kFillPaths / sizeof kFillPaths[0];

const CopyPath kCopyPaths[] = {
    {"rows", Always, BlitOpaqueRows},
    {"reference", Always, ref::BlitOpaque},
};
const int kCopyPathCount = sizeof kCopyPaths / sizeof kCopyPaths[0];

const KeyedPath kKeyedPaths[] = {
#if defined(__x86_64__)
    {"avx512",
     avx512::Usable,
     {KeyedWith<1, avx2::KeyedRows<1>>, KeyedWith<2, avx2::KeyedRows<2>>,
      KeyedWith<2, avx2::KeyedRows<2>>, KeyedWith<3, avx512::KeyedRows3>,
      KeyedWith<4, avx2::KeyedRows<4>>}},
    {"avx2",
     avx2::Usable,
     {KeyedWith<1, avx2::KeyedRows<1>>, KeyedWith<2, avx2::KeyedRows<2>>,
      KeyedWith<2, avx2::KeyedRows<2>>, KeyedWith<3, avx2::KeyedRows<3>>,
      KeyedWith<4, avx2::KeyedRows<4>>}},
    {"sse2",
     Always,
     {KeyedWith<1, sse2::KeyedRows<1>>, KeyedWith<2, sse2::KeyedRows<2>>,
      KeyedWith<2, sse2::KeyedRows<2>>, KeyedWith<3, sse2::KeyedRows<3>>,
      KeyedWith<4, sse2::KeyedRows<4>>}},
#endif
    {"reference",
     Always,
     {ref::BlitTransparent1, ref::BlitTransparent2, ref::BlitTransparent2, ref::BlitTransparent3,
      ref::BlitTransparent4}},
};
const int kKeyedPathCount = sizeof kKeyedPaths / sizeof kKeyedPaths[0];

namespace {

// The reference: the effect blitter's pixel-by-pixel reading of the runs, with effect 0.
void CodedTransparentReference(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h) {
    fx::ref::BlitFx(dst, dx, dy, src, sx, sy, w, h, 0, 0, true, true);
}

}  // namespace

const CodedKeyedPath kCodedKeyedPaths[] = {
    {"rows",
     Always,
     {rle::BlitTransparent<1>, rle::BlitTransparent<2>, rle::BlitTransparent<2>, rle::BlitTransparent<3>,
      rle::BlitTransparent<4>}},
    {"reference",
     Always,
     {CodedTransparentReference, CodedTransparentReference, CodedTransparentReference, CodedTransparentReference,
      CodedTransparentReference}},
};
const int kCodedKeyedPathCount = sizeof kCodedKeyedPaths / sizeof kCodedKeyedPaths[0];

const ChosenPaths& Chosen() {
    static const ChosenPaths chosen = [] {
        const bool reference = ReferenceRequested();
        return ChosenPaths{Pick(kFillPaths, kFillPathCount, reference),
                           Pick(kCopyPaths, kCopyPathCount, reference),
                           Pick(kKeyedPaths, kKeyedPathCount, reference),
                           Pick(kCodedKeyedPaths, kCodedKeyedPathCount, reference)};
    }();
    return chosen;
}

}  // namespace korvel::pix
