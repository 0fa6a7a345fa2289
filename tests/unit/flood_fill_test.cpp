// Seed flood fill with a colour tolerance, and the replacement of one colour by another.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "korvel/palette.h"
#include "korvel/surface.h"
#include "support/test_support.h"

using namespace korvel;

namespace {

constexpr u32 kFill = Rgb(40, 200, 40);

void Make(cSurface& s, i32 bits, i32 width, i32 height) { test::MakeSurface(s, bits, 0, width, height); }
u32 Pixel(const cSurface& s, i32 x, i32 y) { return test::PixelColour(s, x, y); }

// Rows of characters: '#' a wall (white), '.' background (black); after a fill, 'o' is the fill.
void Draw(cSurface& s, const std::vector<std::string>& rows) {
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            s.SetPixel(static_cast<i32>(x), static_cast<i32>(y), rows[y][x] == '#' ? Rgb(255, 255, 255) : 0u);
}

std::vector<std::string> Read(const cSurface& s) {
    std::vector<std::string> rows;
    for (i32 y = 0; y < s.GetHeight(); ++y) {
        std::string row;
        for (i32 x = 0; x < s.GetWidth(); ++x) {
            const u32 c = Pixel(s, x, y);
            row += c == Rgb(255, 255, 255) ? '#' : c == 0 ? '.' : c == kFill ? 'o' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

TEST(FloodFill, FillsTheConnectedAreaAndReportsItsRectangle) {
    cSurface s;
    Make(s, 32, 10, 7);
    Draw(s, {
        "..........",
        ".#####....",
        ".#...#....",
        ".#.#.#..#.",
        ".#...#.#..",
        ".#####....",
        "..........",
    });
    i32 l = -1, t = -1, r = -1, b = -1;
    EXPECT_EQ(s.FloodFill(2, 2, &l, &t, &r, &b, kFill, 0, 0, 0, 0, 0), 1);
    // Neighbours across a corner are not connected.
    const std::vector<std::string> expected = {
        "..........",
        ".#####....",
        ".#ooo#....",
        ".#o#o#..#.",
        ".#ooo#.#..",
        ".#####....",
        "..........",
    };
    EXPECT_EQ(Read(s), expected);
    EXPECT_EQ(l, 2);
    EXPECT_EQ(t, 2);
    EXPECT_EQ(r, 5);
    EXPECT_EQ(b, 5);

    // Outside, the fill runs to the surface's edges and reports a rectangle ending there.
    EXPECT_EQ(s.FloodFill(9, 6, &l, &t, &r, &b, kFill, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(Pixel(s, 9, 3), kFill);
    EXPECT_EQ(Pixel(s, 8, 4), kFill);  // past the diagonal wall, around it
    EXPECT_EQ(l, 0);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(b, 7);
}

TEST(FloodFill, DoesNothingOnThePixelsOwnColourOrOutsideTheClip) {
    cSurface s;
    Make(s, 24, 6, 6);
    s.Fill(kFill);
    EXPECT_EQ(s.FloodFill(2, 2, kFill, 0, 255, 0, 0, 0), 0);
    s.Fill(0u);
    s.SetClipRect(1, 1, 3, 3);
    EXPECT_EQ(s.FloodFill(5, 5, kFill, 0, 0, 0, 0, 0), 0);
    // From inside, the fill stops at the clip.
    i32 l, t, r, b;
    EXPECT_EQ(s.FloodFill(2, 2, &l, &t, &r, &b, kFill, 0, 0, 0, 0, 0), 1);
    s.ResetClipRect();
    for (i32 y = 0; y < 6; ++y)
        for (i32 x = 0; x < 6; ++x) EXPECT_EQ(Pixel(s, x, y), x >= 1 && x < 4 && y >= 1 && y < 4 ? kFill : 0u) << x << "," << y;
    EXPECT_EQ(l, 1);
    EXPECT_EQ(r, 4);
}

TEST(FloodFill, ToleranceBoundsEachChannel) {
    struct Case {
        i32 tolerance;
        const char* filled;  // which of the five pixels right of the seed are taken
    } cases[] = {{0, "o...."}, {9, "oo..."}, {10, "ooo.."}, {30, "ooooo"}};
    for (const Case& c : cases) {
        cSurface s;
        Make(s, 32, 5, 1);
        // Differences from the seed: 0, red 9, blue 10, then green 10 with red 30, then red 30.
        const u32 pixels[5] = {Rgb(100, 100, 100), Rgb(109, 100, 100), Rgb(100, 100, 90), Rgb(130, 110, 100),
                               Rgb(70, 100, 100)};
        for (i32 x = 0; x < 5; ++x) s.SetPixel(x, 0, pixels[x]);
        EXPECT_EQ(s.FloodFill(0, 0, kFill, 0, c.tolerance, 0, 0, 0), 1);
        std::string got;
        for (i32 x = 0; x < 5; ++x) got += Pixel(s, x, 0) == kFill ? 'o' : '.';
        EXPECT_EQ(got, c.filled) << "tolerance " << c.tolerance;
    }
}

TEST(FloodFill, WorksInWrapperCoordinates) {
    cSurface s;
    Make(s, 16, 8, 4);
    s.SetPixel(4, 0, Rgb(255, 255, 255));
    s.SetPixel(4, 1, Rgb(255, 255, 255));
    s.SetPixel(4, 2, Rgb(255, 255, 255));
    s.SetPixel(4, 3, Rgb(255, 255, 255));
    s.SetOrigin(100, 50);
    i32 l, t, r, b;
    EXPECT_EQ(s.FloodFill(106, 52, &l, &t, &r, &b, kFill, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(l, 105);
    EXPECT_EQ(t, 50);
    EXPECT_EQ(r, 108);
    EXPECT_EQ(b, 54);
    s.SetOrigin(0, 0);
    // At 16 bits the colour is kept as the surface stores it, and the fill ends.
    EXPECT_EQ(Pixel(s, 7, 3), kFill & 0xF8FCF8);
    EXPECT_EQ(Pixel(s, 3, 3), 0u);
}

TEST(FloodFill, FillsLargeIntricateAreasCompletely) {
    // A grid of one-pixel pillars splits every other row into hundreds of runs: far more pending
    // segments than the first stack holds.
    cSurface s;
    Make(s, 8, 1201, 401);
    const u32 white = Rgb(255, 255, 255);
    for (i32 y = 1; y < 401; y += 2)
        for (i32 x = 1; x < 1201; x += 2) s.SetPixel(x, y, white);
    const u32 fill = s.GetPaletteColor(s.GetNearestIndex(kFill));
    EXPECT_EQ(s.FloodFill(0, 0, kFill, 0, 0, 0, 0, 0), 1);
    int missed = 0;
    for (i32 y = 0; y < 401; ++y)
        for (i32 x = 0; x < 1201; ++x) {
            const bool pillar = (x % 2 == 1) && (y % 2 == 1);
            missed += Pixel(s, x, y) != (pillar ? white : fill);
        }
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(s.GetLastError(), 0u);
}

TEST(FloodFill, InkEffectsApplyToTheFilledAreaOnly) {
    cSurface s;
    Make(s, 32, 6, 3);
    s.Fill(Rgb(100, 100, 100));
    s.SetPixel(3, 0, Rgb(255, 255, 255));
    s.SetPixel(3, 1, Rgb(255, 255, 255));
    s.SetPixel(3, 2, Rgb(255, 255, 255));
    // Semi-transparent by half.
    EXPECT_EQ(s.FloodFill(0, 1, Rgb(200, 0, 50), 0, 0, 0, 1, 64), 1);
    EXPECT_EQ(Pixel(s, 1, 1), Rgb(150, 50, 75));
    EXPECT_EQ(Pixel(s, 3, 1), Rgb(255, 255, 255));
    EXPECT_EQ(Pixel(s, 4, 1), Rgb(100, 100, 100));
}

TEST(FloodFill, ShortMemoryFailsCleanly) {
    cSurface s;
    Make(s, 32, 4, 4);
    {
        test::FailAllocations fail;
        EXPECT_EQ(s.FloodFill(1, 1, kFill, 0, 0, 0, 0, 0), 0);
    }
    EXPECT_EQ(s.GetLastError(), ERR_OUT_OF_MEMORY);
    EXPECT_EQ(Pixel(s, 1, 1), 0u);
}

// --- colour replacement ---

TEST(ReplaceColor, ReplacesOnlyTheOldColourAsTheSurfaceStoresIt) {
    struct Case {
        i32 bits;
        u32 stored;    // drawn first
        u32 asked;     // the old colour given
        bool matches;
    } cases[] = {
        {15, Rgb(80, 160, 240), Rgb(87, 167, 247), true},   // low three bits dropped
        {15, Rgb(80, 160, 240), Rgb(88, 160, 240), false},
        {16, Rgb(80, 160, 240), Rgb(87, 163, 247), true},   // green keeps six bits
        {16, Rgb(80, 160, 240), Rgb(80, 164, 240), false},
        {24, Rgb(80, 160, 240), Rgb(80, 160, 240), true},
        {24, Rgb(80, 160, 240), Rgb(81, 160, 240), false},
        {32, Rgb(80, 160, 240), Rgb(80, 160, 240), true},
    };
    for (const Case& c : cases) {
        cSurface s;
        Make(s, c.bits, 3, 2);
        s.SetPixel(1, 1, c.stored);
        s.SetClipRect(0, 0, 1, 1);  // the clip is not what limits the replacement
        EXPECT_EQ(s.ReplaceColor(Rgb(0, 0, 248), c.asked), 1);
        s.ResetClipRect();
        EXPECT_EQ(Pixel(s, 1, 1), c.matches ? Rgb(0, 0, 248) : Pixel(s, 1, 1)) << c.bits;
        EXPECT_EQ(Pixel(s, 1, 1) == Rgb(0, 0, 248), c.matches) << c.bits;
        EXPECT_EQ(Pixel(s, 0, 0), 0u) << c.bits;
    }
}

TEST(ReplaceColor, KeepsTheFourthByteAndChangesNothingForTheSameColour) {
    cSurface s;
    Make(s, 32, 2, 1);
    u8* row = s.GetPixelPointer();
    ASSERT_NE(row, nullptr);
    const u8 pixel[8] = {3, 2, 1, 0x7F, 3, 2, 1, 0};  // two pixels of colour (1, 2, 3)
    std::memcpy(row, pixel, 8);
    s.ReleasePixelPointer(row);
    EXPECT_EQ(s.ReplaceColor(Rgb(1, 2, 3), Rgb(1, 2, 3)), 1);
    row = s.GetPixelPointer();
    EXPECT_EQ(std::memcmp(row, pixel, 8), 0);
    s.ReleasePixelPointer(row);
    EXPECT_EQ(s.ReplaceColor(Rgb(9, 8, 7), Rgb(1, 2, 3)), 1);
    row = s.GetPixelPointer();
    const u8 replaced[8] = {7, 8, 9, 0x7F, 7, 8, 9, 0};
    EXPECT_EQ(std::memcmp(row, replaced, 8), 0);
    s.ReleasePixelPointer(row);
}

TEST(ReplaceColor, ComparesPaletteIndicesAtEightBits) {
    cSurface s;
    Make(s, 8, 4, 1);
    LogPalette256 palette{};
    palette.version = 0x300;
    palette.count = 256;
    for (int i = 1; i < 256; ++i) palette.entries[i] = PaletteEntry{static_cast<u8>(i), 50, 50, 0};
    ASSERT_TRUE(s.SetPaletteFromTable(&palette, 0));
    for (i32 x = 0; x < 4; ++x) s.SetPixelIndexFast(x, 0, static_cast<u32>(10 + x));
    // The nearest entry of the old colour is 11; the new colour goes in as its nearest entry, or
    // as the index a palette-index colour names.
    EXPECT_EQ(s.ReplaceColor(Rgb(200, 50, 50), Rgb(11, 51, 49)), 1);
    EXPECT_EQ(s.ReplaceColor(SURFACE_PALETTE_INDEX | 99, SURFACE_PALETTE_INDEX | 12), 1);
    EXPECT_EQ(s.GetPixelIndexFast(0, 0), 10u);
    EXPECT_EQ(s.GetPixelIndexFast(1, 0), 200u);
    EXPECT_EQ(s.GetPixelIndexFast(2, 0), 99u);
    EXPECT_EQ(s.GetPixelIndexFast(3, 0), 13u);
}

TEST(ReplaceColor, NeedsReachablePixels) {
    cSurface empty;
    EXPECT_EQ(empty.ReplaceColor(1, 2), 0);
}
