// Run-length coding of transparent images, and the blits that read a coded block as their source.
//
// Block: total size (u32) | row table (per row: u32 count offset, u32 pixel offset, both from the
// byte after the total) | count stream (per row, (skip, copy) byte pairs adding up to the width)
// | pixel stream (the copied pixels, raw).
#include "surface/pixel_formats.h"

namespace korvel::pix::rle {
namespace {

// A run does not fit a count byte from 256 on: 255 is written, then a 0 of the other kind keeps
// skip and copy counts alternating, and the rest follows. So 255 stays one byte, 256 becomes
// 255 0 1 and 510 becomes 255 0 255.
template <class Out>
void PutRun(u32 run, Out& out) {
    for (; run >= 256; run -= 255) {
        out.Count(255);
        out.Count(0);
    }
    out.Count(static_cast<u8>(run));
}

// Walks one row as (skip, copy) pairs. Every row starts with a skip and ends with a copy, so a row
// ending in transparent pixels gets a copy of 0, and an empty row is the pair 0 0.
template <int Bpp, class Out>
void EncodeRow(const u8* row, i32 width, u32 key, Out& out) {
    i32 x = 0;
    do {
        const i32 skipStart = x;
        while (x < width && LoadRaw<Bpp>(row + x * Bpp) == key) ++x;
        PutRun(static_cast<u32>(x - skipStart), out);
        const i32 copyStart = x;
        while (x < width && LoadRaw<Bpp>(row + x * Bpp) != key) ++x;
        PutRun(static_cast<u32>(x - copyStart), out);
        out.Pixels(row + copyStart * Bpp, x - copyStart);
    } while (x < width);
}

struct Counter {
    u64 counts = 0;
    u64 pixels = 0;
    void Count(u8) { ++counts; }
    void Pixels(const u8*, i32 n) { pixels += static_cast<u64>(n); }
};

template <int Bpp>
struct Writer {
    u8* base;  // the byte after the total field
    u32 countAt;
    u32 pixelAt;
    void Count(u8 c) { base[countAt++] = c; }
    void Pixels(const u8* p, i32 n) {
        std::memcpy(base + pixelAt, p, static_cast<size_t>(n) * Bpp);
        pixelAt += static_cast<u32>(n) * Bpp;
    }
};

struct RowStreams {
    const u8* counts;
    const u8* pixels;
};

inline RowStreams RowOf(const BitmapDesc* src, i32 row) {
    const u8* base = src->firstRow + 4;
    const u8* entry = base + static_cast<i64>(row) * 8;
    return {base + LoadRaw<4>(entry), base + LoadRaw<4>(entry + 4)};
}

// Copies b ≥ 1 bytes. Runs of up to 64 bytes (256 with Long) go by fixed 16-byte moves, where a
// call to memcpy costs more than the run (a memcpy of a size the compiler sees as a multiple of
// the pixel size also tends to become a string move, slow at these sizes): K moves from the start
// and K ending at the end cover any length from K to 2K moves by overlapping; source and
// destination are different images, so the bytes moved twice come out the same. Longer runs go to
// the C library's memcpy. Long suits runs of 2- to 4-byte pixels: for sprites of 16 to 32 bits it
// measured 5 to 15 % faster than handing runs from 64 bytes on to memcpy, even where memcpy uses
// 32-byte moves (so did a 32-byte-move variant for AVX2 processors, which measured no better
// than this one). At 8 bits sprite runs are short and the longer ladder measured no gain. The
// moves are spelt out and forced inline: left to itself the compiler keeps them as small loops
// and the copy as a call per run.
template <size_t Size>
[[gnu::always_inline]] inline void Move(u8* o, const u8* p) {
    std::memcpy(o, p, Size);
}

template <size_t Size>
[[gnu::always_inline]] inline void MoveEnds(u8* o, const u8* p, size_t b) {
    Move<Size>(o, p);
    Move<Size>(o + b - Size, p + b - Size);
}

// Four moves of 16 bytes from o and p on.
[[gnu::always_inline]] inline void Move64(u8* o, const u8* p) {
    Move<16>(o, p);
    Move<16>(o + 16, p + 16);
    Move<16>(o + 32, p + 32);
    Move<16>(o + 48, p + 48);
}

// Out of line, so that the compiler sees a plain size and calls memcpy.
[[gnu::noinline]] void CopyLong(u8* o, const u8* p, size_t b) { std::memcpy(o, p, b); }

template <bool Long = false>
[[gnu::always_inline]] inline void CopyRun(u8* o, const u8* p, size_t b) {
    if (b >= 16) {
        if (b <= 32) {
            MoveEnds<16>(o, p, b);
        } else if (b <= 64) {
            MoveEnds<16>(o, p, 32);
            MoveEnds<16>(o + b - 32, p + b - 32, 32);
        } else if (Long && b <= 128) {
            Move64(o, p);
            Move64(o + b - 64, p + b - 64);
        } else if (Long && b <= 256) {
            size_t i = 0;
            do {
                Move64(o + i, p + i);
                i += 64;
            } while (i + 64 < b);
            Move64(o + b - 64, p + b - 64);
        } else {
            CopyLong(o, p, b);
        }
    } else if (b >= 8) {
        MoveEnds<8>(o, p, b);
    } else if (b >= 4) {
        MoveEnds<4>(o, p, b);
    } else {
        o[0] = p[0];
        if (b > 1) Move<2>(o + b - 2, p + b - 2);
    }
}

// The sprite case of the transparent blit, whole rows: the same walk as WalkRows with its skips
// doing nothing, written out so that the compiler keeps the row state in registers and the copies
// inline (through the walker's lambdas it spilled both and called a copy per run). Positions are
// byte offsets into the destination row.
//
// It trusts the block: the rows follow one another in both streams and each row's runs add up to
// the width, as the encoder writes them and as the image bank checks of every block it is given,
// so the walk reads on from the first row's entry instead of looking each row up, and no run is
// cut at the row end (measured 8 to 20 % faster on 64 × 64 sprites). A copy of 256 pixels or more
// (255, a skip of 0 and the rest) goes as its pieces.
template <int Bpp>
[[gnu::noinline]] void TransparentWholeRows(u8* out, i64 step, const u8* base, const u8* entry, i32 w, i32 h) {
    if (h <= 0) return;  // entry may be past the table then
    const size_t rowBytes = static_cast<size_t>(w) * Bpp;
    const u8* counts = base + LoadRaw<4>(entry);
    const u8* pixels = base + LoadRaw<4>(entry + 4);
    for (; h > 0; --h, out += step) {
        size_t x = 0;
        for (;;) {
            x += static_cast<size_t>(counts[0]) * Bpp;
            const size_t m = static_cast<size_t>(counts[1]) * Bpp;
            counts += 2;
            if (x >= rowBytes) break;  // the row ends in a skip (and a copy of 0)
            if (m != 0) {
                CopyRun<(Bpp > 1)>(out + x, pixels, m);
                pixels += m;
                x += m;
                if (x >= rowBytes) break;
            }
        }
    }
}

// Runs over the source columns [sx, sx + w) of each row: skip(first, n) and copy(first, pixels, n)
// get destination pixel numbers already cut to the rectangle.
template <int Bpp, class Skip, class Copy>
void WalkRows(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h,
              Skip skip, Copy copy) {
    const i32 end = sx + w;
    if (sx == 0 && w == src->width && w > 0) {
        // Whole rows, the sprite case: nothing to cut but a run that would pass the row end,
        // which a coded row never has.
        const u8* const base = src->firstRow + 4;
        const u8* entry = base + static_cast<i64>(sy) * 8;
        u8* out = PixelAt(dst, dx, dy, Bpp);
        const i64 step = dst->rowStep;
        for (i32 r = 0; r < h; ++r, entry += 8, out += step) {
            const u8* counts = base + LoadRaw<4>(entry);
            const u8* pixels = base + LoadRaw<4>(entry + 4);
            i32 x = 0;
            for (;;) {
                const i32 n = counts[0];
                if (n != 0) skip(out + static_cast<i64>(x) * Bpp, n < end - x ? n : end - x);
                x += n;
                if (x >= end) break;  // the row ends in a skip (and a copy of 0)
                i32 m = counts[1];
                counts += 2;
                // A copy of 256 pixels or more is coded as 255, a skip of 0 and the rest: the
                // pieces lie end to end in both streams, so they go as one copy. The row's
                // counts go on as long as the row has pixels left.
                while (x + m < end && counts[0] == 0) {
                    m += counts[1];
                    counts += 2;
                }
                if (m != 0) {
                    copy(out + static_cast<i64>(x) * Bpp, pixels, m < end - x ? m : end - x);
                    pixels += static_cast<i64>(m) * Bpp;
                    x += m;
                    if (x >= end) break;
                }
            }
        }
        return;
    }
    for (i32 r = 0; r < h; ++r) {
        RowStreams s = RowOf(src, sy + r);
        u8* out = PixelAt(dst, dx, dy + r, Bpp);
        i32 x = 0;
        while (x < end) {
            const i32 n = s.counts[0];
            i32 a = x > sx ? x : sx, b = x + n < end ? x + n : end;
            if (a < b) skip(out + static_cast<i64>(a - sx) * Bpp, b - a);
            x += n;
            const i32 m = s.counts[1];
            s.counts += 2;
            a = x > sx ? x : sx;
            b = x + m < end ? x + m : end;
            if (a < b)
                copy(out + static_cast<i64>(a - sx) * Bpp, s.pixels + static_cast<i64>(a - x) * Bpp,
                     b - a);
            s.pixels += static_cast<i64>(m) * Bpp;
            x += m;
        }
    }
}

}  // namespace

template <int Bpp>
void Measure(RleMeasure* out, const u8* firstRow, i32 width, i32 height, i32 rowStep,
             u32 transparentRaw) {
    Counter c;
    const u32 key = transparentRaw & RawMask<Bpp>();
    for (i32 y = 0; y < height; ++y)
        EncodeRow<Bpp>(firstRow + static_cast<i64>(y) * rowStep, width, key, c);
    const u32 table = 8u * static_cast<u32>(height > 0 ? height : 0);
    out->countsOffset = table;
    out->pixelsOffset = table + static_cast<u32>(c.counts);
    out->totalSize = 4 + out->pixelsOffset + static_cast<u32>(c.pixels * Bpp);
}

// The caller has put the first row's offsets (countsOffset, pixelsOffset of the measure) into the
// row table; everything else is written here, the total last.
template <int Bpp>
void Write(u8* block, const u8* firstRow, i32 width, i32 height, i32 rowStep, u32 transparentRaw) {
    if (height <= 0) {
        StoreRaw<4>(block, 4);
        return;
    }
    Writer<Bpp> w{block + 4, LoadRaw<4>(block + 4), LoadRaw<4>(block + 8)};
    const u32 key = transparentRaw & RawMask<Bpp>();
    for (i32 y = 0; y < height; ++y) {
        StoreRaw<4>(w.base + 8 * y, w.countAt);
        StoreRaw<4>(w.base + 8 * y + 4, w.pixelAt);
        EncodeRow<Bpp>(firstRow + static_cast<i64>(y) * rowStep, width, key, w);
    }
    StoreRaw<4>(block, 4 + w.pixelAt);
}

template <int Bpp>
void BlitTransparent(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w,
                     i32 h) {
    if (sx == 0 && w == src->width && w > 0) {
        TransparentWholeRows<Bpp>(PixelAt(dst, dx, dy, Bpp), dst->rowStep, src->firstRow + 4,
                                  src->firstRow + 4 + static_cast<i64>(sy) * 8, w, h);
        return;
    }
    WalkRows<Bpp>(
        dst, dx, dy, src, sx, sy, w, h, [](u8*, i32) {},
        [](u8* o, const u8* p, i32 n) { CopyRun(o, p, static_cast<size_t>(n) * Bpp); });
}

// Skipped pixels come out as the transparent value, so the result equals the image that was coded.
template <int Bpp>
void BlitOpaque(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h) {
    const u32 key = src->transparentRaw;
    WalkRows<Bpp>(
        dst, dx, dy, src, sx, sy, w, h,
        [key](u8* o, i32 n) {
            for (i32 i = 0; i < n; ++i) StoreRaw<Bpp>(o + i * Bpp, key);
        },
        [](u8* o, const u8* p, i32 n) { CopyRun(o, p, static_cast<size_t>(n) * Bpp); });
}

template void Measure<1>(RleMeasure*, const u8*, i32, i32, i32, u32);
template void Write<1>(u8*, const u8*, i32, i32, i32, u32);
template void BlitTransparent<1>(BitmapDesc*, i32, i32, BitmapDesc*, i32, i32, i32, i32);
template void BlitOpaque<1>(BitmapDesc*, i32, i32, BitmapDesc*, i32, i32, i32, i32);
template void Measure<2>(RleMeasure*, const u8*, i32, i32, i32, u32);
template void Write<2>(u8*, const u8*, i32, i32, i32, u32);
template void BlitTransparent<2>(BitmapDesc*, i32, i32, BitmapDesc*, i32, i32, i32, i32);
template void BlitOpaque<2>(BitmapDesc*, i32, i32, BitmapDesc*, i32, i32, i32, i32);
template void Measure<3>(RleMeasure*, const u8*, i32, i32, i32, u32);
template void Write<3>(u8*, const u8*, i32, i32, i32, u32);
template void BlitTransparent<3>(BitmapDesc*, i32, i32, BitmapDesc*, i32, i32, i32, i32);
template void BlitOpaque<3>(BitmapDesc*, i32, i32, BitmapDesc*, i32, i32, i32, i32);
template void Measure<4>(RleMeasure*, const u8*, i32, i32, i32, u32);
template void Write<4>(u8*, const u8*, i32, i32, i32, u32);
template void BlitTransparent<4>(BitmapDesc*, i32, i32, BitmapDesc*, i32, i32, i32, i32);
template void BlitOpaque<4>(BitmapDesc*, i32, i32, BitmapDesc*, i32, i32, i32, i32);

}  // namespace korvel::pix::rle
