// The fill objects: solid colours, banded gradients (over a rectangle and over an extent) and tiled
// patterns, their origins, and their deleting destructor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "korvel/fill.h"
#include "korvel/stream.h"
#include "korvel/surface.h"
#include "support/test_support.h"

using namespace korvel;

namespace {

void Make(cSurface& s, i32 bits, i32 type, i32 width, i32 height) { test::MakeSurface(s, bits, type, width, height); }
u32 Pixel(const cSurface& s, i32 x, i32 y) { return test::PixelColour(s, x, y); }

std::vector<u32> Row(const cSurface& s, i32 y) {
    std::vector<u32> row;
    for (i32 x = 0; x < s.GetWidth(); ++x) row.push_back(Pixel(s, x, y));
    return row;
}

std::vector<u32> Reds(std::vector<int> reds) {
    std::vector<u32> out;
    for (int r : reds) out.push_back(Rgb(static_cast<unsigned>(r), 16, 16));
    return out;
}

}  // namespace

TEST(FillObjects, SolidFillAvoidsBlackWhenAsked) {
    EXPECT_EQ(cFillSolid(0).colour, 8u);
    EXPECT_EQ(cFillSolid(0x123456).colour, 0x123456u);
    cSurface s;
    Make(s, 32, 0, 4, 2);
    cFillSolid black(1);
    black.colour = 0;
    EXPECT_EQ(black.FillArea(&s, 0, 0, 2, 1, 1), 1);
    EXPECT_EQ(black.FillArea(&s, 2, 0, 4, 1, 0), 1);
    EXPECT_EQ(Pixel(s, 0, 0), 8u);
    EXPECT_EQ(Pixel(s, 3, 0), 0u);
    // The base FillSurface covers the whole surface whatever the extent.
    cFillSolid blue(Rgb(0, 0, 200));
    EXPECT_EQ(blue.FillSurface(&s, 1, 1, 0), 1);
    EXPECT_EQ(Pixel(s, 3, 1), Rgb(0, 0, 200));
    EXPECT_EQ(blue.SetFillOrigin(5, 6), 0u);
    EXPECT_EQ(blue.FillArea(nullptr, 0, 0, 1, 1, 0), 0);
}

TEST(FillObjects, NonBlackColorReplacesOnlyBlack) {
    Colour a = 0, b = 0x000100;
    EXPECT_EQ(NonBlackColor(&a), &a);
    EXPECT_EQ(a, kNonBlack);
    NonBlackColor(&b);
    EXPECT_EQ(b, 0x000100u);
    EXPECT_EQ(NonBlackColor(nullptr), nullptr);
}

TEST(FillObjects, GradientPaintsOneBandPerStepAndNeverColour2) {
    cSurface s;
    Make(s, 32, 2, 16, 3);
    cFillGradient g(Rgb(16, 16, 16), Rgb(32, 16, 16), 0, 0, 0);
    EXPECT_EQ(g.FillArea(&s, 0, 0, 16, 3, 0), 1);
    EXPECT_EQ(Row(s, 1), Reds({16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}));

    // Bands of 2.5 pixels end at the truncated multiples: 2, 5, 7, 10.
    Make(s, 32, 2, 3, 10);
    cFillGradient down(Rgb(16, 16, 16), Rgb(20, 16, 16), 1, 0, 0);
    EXPECT_EQ(down.FillArea(&s, 0, 0, 3, 10, 0), 1);
    const int expected[10] = {16, 16, 17, 17, 17, 18, 18, 19, 19, 19};
    for (int y = 0; y < 10; ++y) EXPECT_EQ(Pixel(s, 1, y), Rgb(static_cast<unsigned>(expected[y]), 16, 16)) << y;
}

TEST(FillObjects, GradientKeepsOffBlackBandByBand) {
    cSurface s;
    Make(s, 32, 2, 4, 1);
    cFillGradient g(0x000001, 0x000401, 0, 0, 0);
    EXPECT_EQ(g.FillArea(&s, 0, 0, 4, 1, 1), 1);
    EXPECT_EQ(Row(s, 0), (std::vector<u32>{Rgb(8, 0, 0), Rgb(8, 1, 0), Rgb(1, 8, 0), Rgb(1, 8, 0)}));
    // A constructed colour of 0 is 8 already.
    EXPECT_EQ(cFillGradient(0, 0, 0, 0, 0).colour1, 8u);
}

TEST(FillObjects, GradientOverAnExtentStartsAtTheOrigin) {
    cSurface s;
    Make(s, 32, 2, 8, 1);
    cFillGradient g(Rgb(10, 16, 16), Rgb(14, 16, 16), 0, 0, 0);
    // Four bands of 2 pixels over an extent of 8.
    EXPECT_EQ(g.FillSurface(&s, 8, 1, 0), 1);
    EXPECT_EQ(Row(s, 0), Reds({10, 10, 11, 11, 12, 12, 13, 13}));
    // From the origin 3 on: half of band 1 first, then whole bands; past the end, colour2.
    g.SetFillOrigin(3, 0);
    EXPECT_EQ(g.FillSurface(&s, 8, 1, 0), 1);
    EXPECT_EQ(Row(s, 0), Reds({11, 12, 12, 13, 13, 14, 14, 14}));
    // The largest extent shows colour1 alone (what Fill asks for).
    s.Fill(0u);
    EXPECT_EQ(s.Fill(&g), 1);
    EXPECT_EQ(Row(s, 0), Reds({10, 10, 10, 10, 10, 10, 10, 10}));
    // An empty extent paints nothing.
    s.Fill(0u);
    EXPECT_EQ(g.FillSurface(&s, 0, 1, 0), 1);
    EXPECT_EQ(Pixel(s, 0, 0), 0u);
}

TEST(FillObjects, GradientStepsAreRoundedToDoubleOnEveryBuild) {
    // Steps of -1, -120/175 and 160/175 accumulated over 175 bands, and bands of fractional
    // sizes: an x87 unit that kept its extended precision between steps would end some bands or
    // truncate some channels one off. The hash was measured with plain double arithmetic.
    cSurface s;
    Make(s, 32, 2, 1, 175);
    cFillGradient g(Rgb(255, 120, 0), Rgb(80, 0, 160), 1, 0, 0);
    u32 h = 2166136261u;
    const auto add = [&] {
        for (i32 y = 0; y < s.GetHeight(); ++y) h = (h ^ Pixel(s, 0, y)) * 16777619u;
    };
    ASSERT_EQ(g.FillArea(&s, 0, 0, 1, 175, 0), 1);
    add();
    // Over extents shorter than the steps and from origins, as the shapes lay fills out.
    for (i32 extent : {70, 101, 173}) {
        g.SetFillOrigin(0, extent / 3);
        ASSERT_EQ(g.FillSurface(&s, 1, extent, 0), 1);
        add();
    }
    EXPECT_EQ(h, 0x199E3FE5u);
}

TEST(FillObjects, GradientNeedsADeviceContext) {
    cSurface memory;
    Make(memory, 32, 0, 4, 4);
    cFillGradient g(Rgb(10, 0, 0), Rgb(200, 0, 0), 1, 0, 0);
    EXPECT_EQ(g.FillArea(&memory, 0, 0, 4, 4, 0), 0);
    EXPECT_EQ(g.FillSurface(&memory, 4, 4, 0), 0);
    EXPECT_EQ(Pixel(memory, 1, 1), 0u);
}

TEST(FillObjects, SetFillOriginReturnsThePreviousOriginPacked) {
    cFillGradient g(1, 2, 0, -2, 7);
    EXPECT_EQ(g.SetFillOrigin(0x12345, -1), (7u << 16) | 0xFFFEu);
    EXPECT_EQ(g.originX, 0x12345);
    EXPECT_EQ(g.SetFillOrigin(0, 0), 0xFFFF2345u);
    cFillPattern p(nullptr, 3, 4);
    EXPECT_EQ(p.SetFillOrigin(1, 2), (4u << 16) | 3u);
    EXPECT_EQ(p.originY, 2);
}

TEST(FillObjects, PatternTilesFromItsOrigin) {
    cSurface tile;
    Make(tile, 32, 0, 3, 2);
    for (i32 y = 0; y < 2; ++y)
        for (i32 x = 0; x < 3; ++x) tile.SetPixel(x, y, Rgb(static_cast<unsigned>(10 + x), static_cast<unsigned>(20 + y), 1));
    // Origins on either side of zero: the tile phase follows (x + originX) mod 3, (y + originY) mod 2.
    for (const i32 origin : {1, 0, -4, 5}) {
        cSurface s;
        Make(s, 24, 0, 12, 8);
        cFillPattern p(&tile, origin, origin);
        EXPECT_EQ(p.FillArea(&s, 1, 1, 10, 7, 0), 1);
        for (i32 y = 0; y < 8; ++y)
            for (i32 x = 0; x < 12; ++x) {
                const bool inside = x >= 1 && x < 10 && y >= 1 && y < 7;
                const i32 tx = (((x + origin) % 3) + 3) % 3, ty = (((y + origin) % 2) + 2) % 2;
                const u32 want = inside ? Rgb(static_cast<unsigned>(10 + tx), static_cast<unsigned>(20 + ty), 1) : 0u;
                ASSERT_EQ(Pixel(s, x, y), want) << "origin " << origin << " at " << x << "," << y;
            }
    }
}

TEST(FillObjects, PatternStaysInTheClipAndKeepsItsPhase) {
    cSurface tile, s, whole;
    Make(tile, 32, 0, 4, 4);
    for (i32 y = 0; y < 4; ++y)
        for (i32 x = 0; x < 4; ++x) tile.SetPixel(x, y, Rgb(static_cast<unsigned>(1 + x * 4 + y), 9, 9));
    Make(s, 32, 0, 20, 20);
    Make(whole, 32, 0, 20, 20);
    cFillPattern p(&tile, 1, 2);
    p.FillArea(&whole, -1000000, -1000000, 1000000, 1000000, 0);
    s.SetClipRect(5, 3, 7, 9);
    EXPECT_EQ(p.FillArea(&s, -1000000, -1000000, 1000000, 1000000, 0), 1);
    s.ResetClipRect();
    for (i32 y = 0; y < 20; ++y)
        for (i32 x = 0; x < 20; ++x) {
            const bool inside = x >= 5 && x < 12 && y >= 3 && y < 12;
            ASSERT_EQ(Pixel(s, x, y), inside ? Pixel(whole, x, y) : 0u) << x << "," << y;
        }
}

TEST(FillObjects, PatternWithoutPixelsPaintsNothing) {
    cSurface s, empty;
    Make(s, 32, 0, 4, 4);
    EXPECT_EQ(cFillPattern(nullptr, 0, 0).FillArea(&s, 0, 0, 4, 4, 0), 0);
    EXPECT_EQ(cFillPattern(&empty, 0, 0).FillArea(&s, 0, 0, 4, 4, 0), 0);
    EXPECT_EQ(Pixel(s, 2, 2), 0u);
}

TEST(FillObjects, DeletingDestructorFreesSingleObjectsAndArrays) {
    // A heap object deleted through slot 0, as DeleteObject does.
    void* block = std::malloc(sizeof(cFillGradient));
    ASSERT_NE(block, nullptr);
    cFill* single = new (block) cFillGradient(1, 2, 0, 0, 0);
    DeleteObject(single);

    // An array made as new[] lays it out: the element count, then the elements.
    constexpr std::size_t n = 3;
    void* arrayBlock = std::malloc(sizeof(std::size_t) + n * sizeof(cFillPattern));
    ASSERT_NE(arrayBlock, nullptr);
    *static_cast<std::size_t*>(arrayBlock) = n;
    auto* first = reinterpret_cast<cFillPattern*>(static_cast<std::size_t*>(arrayBlock) + 1);
    for (std::size_t i = 0; i < n; ++i) new (first + i) cFillPattern(nullptr, static_cast<i32>(i), 0);
    EXPECT_EQ(static_cast<void*>(first->DeletingDestructor(3)), arrayBlock);

    // Without the freeing bit the memory stays the caller's.
    cFillSolid onStack(5);
    EXPECT_EQ(onStack.DeletingDestructor(0), &onStack);
}
