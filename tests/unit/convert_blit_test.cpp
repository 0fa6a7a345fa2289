// Converting blits between surfaces of two depths, through Blit: the destination's clip and the
// rectangle's overhang cut the rectangle, and the pixels drawn are those of the per-pixel copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "korvel/surface.h"
#include "support/test_support.h"
#include "surface/pixel_convert.h"
#include "surface/surface_classes.h"

namespace korvel {
namespace {

using test::Rng;

cSurface* Prototype(i32 bits) {
    cSurface* p = nullptr;
    GetSurfacePrototype(&p, bits, 0, 0);
    return p;
}

// Every pixel byte of a surface, top row first.
std::vector<u8> Pixels(const BitmapDesc& d) {
    std::vector<u8> v;
    for (i32 y = 0; y < d.height; ++y) v.insert(v.end(), d.Row(y), d.Row(y) + d.width * d.bytesPerPixel);
    return v;
}

// Blit between surfaces of two depths: the destination's clip and the rectangle's overhang on
// either image cut the rectangle, the source's key colour is the one the blit skips by, and the
// pixels drawn are those of the per-pixel copy over the cut rectangle (applied here to a copy of
// the destination's bytes).
TEST(ConvertBlit, DrawsThroughTheRowsInsideTheClip) {
    const i32 pairs[][2] = {{32, 24}, {24, 32}, {32, 16}, {16, 32}, {24, 15}, {15, 24}, {16, 15}};
    Rng rng{0xC0FFEEull};
    int drawn = 0;
    for (int round = 0; round < 280; ++round) {
        const i32 fromBits = pairs[round % 7][0], toBits = pairs[round % 7][1];
        const bool keyed = round / 7 % 2 == 1;
        cSurface src, dst;
        src.Create(1 + rng.Below(40), 1 + rng.Below(12), Prototype(fromBits));
        dst.Create(1 + rng.Below(40), 1 + rng.Below(12), Prototype(toBits));
        BitmapDesc& s = src.GetImpl()->desc;
        BitmapDesc& d = dst.GetImpl()->desc;
        ASSERT_NE(s.firstRow, nullptr);
        ASSERT_NE(d.firstRow, nullptr);
        const u32 key = rng.Coin() ? 0 : static_cast<u32>(rng.Next()) & 0xFFFFFF;
        for (i32 y = 0; y < s.height; ++y)
            for (i32 x = 0; x < s.width; ++x)
                pix::StoreRaw(s.Pixel(x, y), s.bytesPerPixel,
                              ColourToRaw(fromBits, rng.Coin() ? key : static_cast<u32>(rng.Next())));
        for (i32 y = 0; y < d.height; ++y)
            for (i32 x = 0; x < d.width * d.bytesPerPixel; ++x) d.Row(y)[x] = static_cast<u8>(rng.Next());
        src.SetTransparentColor(key);
        const i32 cx = rng.Below(d.width), cy = rng.Below(d.height);
        const i32 cw = 1 + rng.Below(d.width - cx), ch = 1 + rng.Below(d.height - cy);
        dst.SetClipRect(cx, cy, cw, ch);
        // Mostly overlapping the clip; now and then beside it or empty.
        const i32 dx = rng.Between(-8, cx + cw / 2), dy = rng.Between(-4, cy + ch / 2);
        const i32 sx = rng.Between(-6, s.width / 2), sy = rng.Between(-3, s.height / 2);
        const i32 w = rng.Below(50), h = rng.Below(16);

        // The expectation: the rectangle cut by hand, the per-pixel copy over a copy of the bytes.
        i32 ex = dx, ey = dy, fx = sx, fy = sy, ew = w, eh = h;
        if (fx < 0) { ex -= fx; ew += fx; fx = 0; }
        if (fy < 0) { ey -= fy; eh += fy; fy = 0; }
        ew = std::min(ew, s.width - fx);
        eh = std::min(eh, s.height - fy);
        if (ex < cx) { fx += cx - ex; ew -= cx - ex; ex = cx; }
        if (ey < cy) { fy += cy - ey; eh -= cy - ey; ey = cy; }
        ew = std::min(ew, cx + cw - ex);
        eh = std::min(eh, cy + ch - ey);
        std::vector<u8> block(static_cast<size_t>(d.rowSize) * d.height);
        BitmapDesc want = d;
        const i64 top = d.bottomUp ? static_cast<i64>(d.height - 1) * d.rowSize : 0;
        for (i32 y = 0; y < d.height; ++y)
            std::memcpy(block.data() + top + static_cast<i64>(y) * d.rowStep, d.Row(y), d.rowSize);
        want.firstRow = block.data() + top;
        if (ew > 0 && eh > 0) {
            pix::ConvertingCopyRect(s, want, ex, ey, fx, fy, ew, eh, keyed, true);
            ++drawn;
        }

        const int result = src.Blit(&dst, dx, dy, sx, sy, w, h, keyed ? 1 : 0, 0, 0, 0);
        EXPECT_EQ(result, ew > 0 && eh > 0 ? 1 : 0) << "round " << round;
        ASSERT_EQ(Pixels(dst.GetImpl()->desc), Pixels(want))
            << "round " << round << ": " << fromBits << " -> " << toBits << (keyed ? " keyed" : "") << ", " << w << "x"
            << h << " from " << sx << "," << sy << " to " << dx << "," << dy << ", clip " << cx << "," << cy << " "
            << cw << "x" << ch;
    }
    EXPECT_GT(drawn, 90);
}

}  // namespace
}  // namespace korvel
