// Coded (run-length) sources of short runs draw from a decoded copy: the pixels must be exactly
// those the runs give.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "korvel/surface.h"
#include "support/test_support.h"
#include "surface/surface_classes.h"

using namespace korvel;

namespace {

struct Coded {
    std::vector<u8> plain;
    std::vector<u8> block;
};

// A w × h image at the depth code's bits whose pixels are the key with probability 1/2 (noise),
// coded against key raw value 0.
Coded Noise(int bpp, i32 w, i32 h, std::uint32_t seed) {
    Coded c;
    const i32 row = w * bpp;
    c.plain.assign(static_cast<size_t>(row) * h, 0);
    std::mt19937 rng(seed);
    for (i32 i = 0; i < w * h; ++i)
        if (rng() & 1)
            for (int b = 0; b < bpp; ++b) c.plain[static_cast<size_t>(i) * bpp + b] = static_cast<u8>(1 + rng() % 255);
    const PixelRoutines& t = *kPixelRoutines[bpp == 1 ? 0 : bpp == 2 ? 2 : bpp == 3 ? 3 : 4];
    c.block = test::CodeRows(t, c.plain.data(), w, h, row, 0);
    return c;
}

cSurface* Prototype(i32 bits) {
    cSurface* p = nullptr;
    GetSurfacePrototype(&p, bits, 0, 0);
    return p;
}

// Draws the coded image with Blit, and the same runs walked by the coded routine itself.
void DrawBoth(cImageSurface* coded, i32 bits, u32 mode, std::vector<u8>& viaBlit, std::vector<u8>& viaRuns) {
    for (int pass = 0; pass < 2; ++pass) {
        cSurface dest;
        dest.Create(coded->desc.width + 7, coded->desc.height + 5, Prototype(bits));
        dest.Fill(0x00336699u);
        if (pass == 0) {
            ASSERT_EQ(coded->Blit(dest.GetImpl(), 3, 2, 0, 0, coded->desc.width, coded->desc.height, mode, 0, 0, 0), 1);
        } else {
            BitmapDesc& d = dest.GetImpl()->desc;
            const PixelRoutines& t = *coded->desc.routines;
            if (mode == 1) t.blitTransparent(&d, 3, 2, &coded->desc, 0, 0, coded->desc.width, coded->desc.height);
            else t.blitOpaque(&d, 3, 2, &coded->desc, 0, 0, coded->desc.width, coded->desc.height);
        }
        const BitmapDesc& d = dest.GetImpl()->desc;
        std::vector<u8>& out = pass == 0 ? viaBlit : viaRuns;
        out.clear();
        for (i32 y = 0; y < d.height; ++y) out.insert(out.end(), d.Row(y), d.Row(y) + d.width * d.bytesPerPixel);
    }
}

}  // namespace

TEST(CodedBlit, ShortRunsDrawExactlyWhatTheRunsGive) {
    const struct {
        int depthCode;
        i32 bits;
        int bpp;
    } depths[] = {{3, 8, 1}, {7, 16, 2}, {4, 24, 3}, {8, 32, 4}};
    for (const auto& dc : depths) {
        SCOPED_TRACE(dc.bits);
        Coded c = Noise(dc.bpp, 37, 11, 5u + static_cast<unsigned>(dc.bits));
        cImageSurface* coded =
            NewImpl<cImageSurface>(dc.depthCode, GreyPalette(), 37, 11, 0u, c.block.data(), nullptr, true);
        ASSERT_NE(coded->DecodedForShortRuns(), nullptr);  // noise: the decoded copy is used
        for (u32 mode : {0u, 1u}) {
            std::vector<u8> a, b;
            DrawBoth(coded, dc.bits, mode, a, b);
            EXPECT_EQ(a, b) << "mode " << mode;
        }
        cSurfaceImpl::Destroy(coded);
    }
}

TEST(CodedBlit, AKeyThatCodedPixelsHoldKeepsTheRuns) {
    // Coded against key 0, then given a key that some copied pixels hold: keying a decoded copy
    // would drop them, so the runs are walked.
    Coded c = Noise(4, 20, 6, 9);
    cImageSurface* coded = NewImpl<cImageSurface>(8, nullptr, 20, 6, 0u, c.block.data(), nullptr, true);
    const u8* p = &c.plain[0];
    while (p[0] == 0 && p[1] == 0 && p[2] == 0) p += 4;  // the first coded pixel
    coded->desc.transparentRaw = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<u32>(p[3]) << 24);
    EXPECT_EQ(coded->DecodedForShortRuns(), nullptr);
    std::vector<u8> a, b;
    DrawBoth(coded, 32, 1, a, b);
    EXPECT_EQ(a, b);
    cSurfaceImpl::Destroy(coded);
}

TEST(CodedBlit, LongRunsWalkTheRuns) {
    // Half transparent, half opaque in long runs: the coded walk is quick and no copy is made.
    std::vector<u8> plain(64 * 4 * 8, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 32; x < 64; ++x) plain[(y * 64 + x) * 4] = 9;
    std::vector<u8> block = test::CodeRows(*kPixelRoutines[4], plain.data(), 64, 8, 256, 0);
    cImageSurface* coded = NewImpl<cImageSurface>(8, nullptr, 64, 8, 0u, block.data(), nullptr, true);
    EXPECT_EQ(coded->DecodedForShortRuns(), nullptr);
    cSurfaceImpl::Destroy(coded);
}
