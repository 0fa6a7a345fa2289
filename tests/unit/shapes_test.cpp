// The shape methods of cSurface: plain-colour shapes through the device context, the pixel line,
// the DC clipping pair, and the shapes painted by fill objects through scratch surfaces.
#include <gtest/gtest.h>

#include <vector>

#include "korvel/fill.h"
#include "korvel/palette.h"
#include "korvel/surface.h"
#include "platform/plat_draw.h"
#include "support/test_support.h"

using namespace korvel;

namespace {

constexpr u32 kRed = Rgb(200, 0, 0), kBlue = Rgb(0, 0, 200), kGreen = Rgb(0, 200, 0);

void Make(cSurface& s, i32 bits, i32 type, i32 width, i32 height) { test::MakeSurface(s, bits, type, width, height); }
u32 Pixel(const cSurface& s, i32 x, i32 y) { return test::PixelColour(s, x, y); }

std::vector<u32> Pixels(const cSurface& s) {
    std::vector<u32> out;
    for (i32 y = 0; y < s.GetHeight(); ++y)
        for (i32 x = 0; x < s.GetWidth(); ++x) out.push_back(Pixel(s, x, y));
    return out;
}

// True when nothing outside [left, right) x [top, bottom) differs from 0.
bool OnlyInside(const cSurface& s, i32 left, i32 top, i32 right, i32 bottom) {
    for (i32 y = 0; y < s.GetHeight(); ++y)
        for (i32 x = 0; x < s.GetWidth(); ++x)
            if ((x < left || x >= right || y < top || y >= bottom) && Pixel(s, x, y) != 0) return false;
    return true;
}

int Count(const cSurface& s, u32 colour) {
    int n = 0;
    for (u32 c : Pixels(s)) n += c == colour;
    return n;
}

}  // namespace

// --- plain colours ---

TEST(Shapes, PlainShapesNeedADeviceContext) {
    cSurface s;
    Make(s, 32, 0, 8, 8);
    EXPECT_EQ(s.Ellipse(0, 0, 8, 8, kRed, 1, kBlue, 1), 0);
    EXPECT_EQ(s.GetLastError(), ERR_BAD_FORMAT);
    s.lastError = 0;
    const SurfacePoint triangle[3] = {{0, 0}, {7, 0}, {0, 7}};
    EXPECT_EQ(s.Polygon(triangle, 3, kRed, 1, kBlue, 1), 0);
    EXPECT_EQ(s.GetLastError(), ERR_BAD_FORMAT);
    // A filled rectangle without border and the one-pixel line work on any surface.
    s.lastError = 0;
    EXPECT_EQ(s.Rectangle(6, 6, 2, 1, kRed, 0, kBlue, 1), 1);
    EXPECT_EQ(s.Line(0, 7, 7, 7, 1, kGreen), 1);
    EXPECT_EQ(s.GetLastError(), 0u);
    EXPECT_EQ(Pixel(s, 2, 1), kRed);
    EXPECT_EQ(Pixel(s, 5, 5), kRed);
    EXPECT_EQ(Pixel(s, 6, 5), 0u);
    EXPECT_EQ(Pixel(s, 7, 7), kGreen);
}

TEST(Shapes, BordersStayInsideTheBoxWhateverTheWidth) {
    for (i32 width : {1, 2, 3, 6}) {
        for (int shape = 0; shape < 2; ++shape) {
            cSurface s;
            Make(s, 32, 2, 24, 20);
            const int r = shape == 0 ? s.Ellipse(3, 2, 21, 17, kRed, width, kBlue, 1)
                                     : s.Rectangle(3, 2, 21, 17, kRed, width, kBlue, 1);
            ASSERT_EQ(r, 1);
            EXPECT_TRUE(OnlyInside(s, 3, 2, 21, 17)) << "shape " << shape << " width " << width;
            EXPECT_EQ(Pixel(s, 12, 9), kRed) << "shape " << shape << " width " << width;
            // The border reaches the box on the left and right.
            EXPECT_EQ(Pixel(s, 3, 9), kBlue) << "shape " << shape << " width " << width;
            EXPECT_EQ(Pixel(s, 20, 9), kBlue) << "shape " << shape << " width " << width;
            if (width > 1) EXPECT_EQ(Pixel(s, 3 + width - 1, 9), kBlue) << "shape " << shape << " width " << width;
        }
    }
}

TEST(Shapes, FilledWithoutBorderAndOutlinesWithoutWidth) {
    cSurface a, b;
    Make(a, 16, 2, 12, 10);
    Make(b, 16, 2, 12, 10);
    // A filled rectangle without border is FillRect of the box.
    EXPECT_EQ(a.Rectangle(9, 8, 2, 1, kRed, 0, kBlue, 1), 1);
    b.FillRect(2, 1, 7, 7, kRed);
    EXPECT_EQ(Pixels(a), Pixels(b));
    // A filled ellipse without border has no pen and is not moved inwards.
    a.Fill(0u);
    EXPECT_EQ(a.Ellipse(1, 1, 11, 9, kRed, 0, kBlue, 1), 1);
    EXPECT_EQ(Count(a, kBlue), 0);
    EXPECT_EQ(Pixel(a, 1, 4), Rgb(200, 0, 0) & 0xF8FCF8);
    // Outlines of width 0 draw nothing.
    a.Fill(0u);
    EXPECT_EQ(a.EllipseOutline(1, 1, 11, 9, 0, kBlue), 0);
    EXPECT_EQ(a.RectangleOutline(1, 1, 11, 9, 0, kBlue), 0);
    const SurfacePoint line[2] = {{0, 0}, {9, 9}};
    EXPECT_EQ(a.PolygonOutline(line, 2, 0, kBlue), 0);
    EXPECT_EQ(Count(a, 0), 120);
    // Unfilled shapes with a border leave the inside alone.
    EXPECT_EQ(a.RectangleOutline(1, 1, 11, 9, 1, kBlue), 1);
    EXPECT_EQ(Pixel(a, 1, 1), Rgb(0, 0, 200) & 0xF8FCF8);
    EXPECT_EQ(Pixel(a, 5, 5), 0u);
}

TEST(Shapes, CornersInAnyOrderDrawTheSameShape) {
    cSurface a, b;
    Make(a, 24, 2, 16, 12);
    Make(b, 24, 2, 16, 12);
    a.Ellipse(2, 1, 14, 11, kRed, 2, kBlue, 1);
    b.Ellipse(14, 11, 2, 1, kRed, 2, kBlue, 1);
    EXPECT_EQ(Pixels(a), Pixels(b));
    a.Rectangle(1, 10, 15, 2, kGreen, 3, kRed, 0);
    b.Rectangle(15, 2, 1, 10, kGreen, 3, kRed, 0);
    EXPECT_EQ(Pixels(a), Pixels(b));
}

TEST(Shapes, WrapperCoordinatesAndTheClipRectangleHold) {
    cSurface s;
    Make(s, 32, 2, 12, 10);
    s.SetOrigin(10, 20);
    s.SetClipRect(12, 22, 6, 5);  // implementation (2, 2) to (8, 7)
    EXPECT_EQ(s.Rectangle(0, 0, 40, 40, kRed, 1, kBlue, 1), 1);
    s.SetOrigin(0, 0);
    s.ResetClipRect();
    EXPECT_TRUE(OnlyInside(s, 2, 2, 8, 7));
    EXPECT_EQ(Pixel(s, 2, 2), kRed);
    EXPECT_EQ(Pixel(s, 7, 6), kRed);
    // The clip given to the DC for drawing is gone afterwards.
    void* dc = s.GetDC();
    ASSERT_NE(dc, nullptr);
    plat::HRGN region = plat::CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(plat::GetClipRgn(static_cast<plat::HDC>(dc), region), 0);
    plat::DeleteObject(region);
    s.ReleaseDC(dc);
}

TEST(Shapes, ClipDCToSurfaceSavesAndRestoresTheDCsOwnClip) {
    cSurface s;
    Make(s, 32, 2, 10, 10);
    s.SetClipRect(1, 1, 4, 4);
    auto dc = static_cast<plat::HDC>(s.GetDC());
    ASSERT_NE(dc, nullptr);
    plat::IntersectClipRect(dc, 3, 0, 10, 10);
    void* saved = s.ClipDCToSurface(dc);
    ASSERT_NE(saved, nullptr);
    plat::RECT box{};
    plat::HRGN now = plat::CreateRectRgn(0, 0, 0, 0);
    ASSERT_EQ(plat::GetClipRgn(dc, now), 1);
    plat::GetRgnBox(now, &box);
    EXPECT_EQ(box.left, 3);
    EXPECT_EQ(box.top, 1);
    EXPECT_EQ(box.right, 5);
    EXPECT_EQ(box.bottom, 5);
    s.RestoreDCClip(dc, saved);
    ASSERT_EQ(plat::GetClipRgn(dc, now), 1);
    plat::GetRgnBox(now, &box);
    EXPECT_EQ(box.left, 3);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, 10);
    EXPECT_EQ(box.bottom, 10);
    plat::DeleteObject(now);
    // A DC without a clip region gets none back.
    plat::SelectClipRgn(dc, nullptr);
    void* none = s.ClipDCToSurface(dc);
    EXPECT_EQ(none, nullptr);
    s.RestoreDCClip(dc, none);
    plat::HRGN after = plat::CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(plat::GetClipRgn(dc, after), 0);
    plat::DeleteObject(after);
    s.ReleaseDC(dc);
}

TEST(Shapes, PaletteIndexColoursDrawThatIndex) {
    cSurface s;
    Make(s, 8, 2, 8, 8);
    // Every entry distinct, and entries 200 and 250 alike: only the index form tells them apart.
    LogPalette256 palette{};
    palette.version = 0x300;
    palette.count = 256;
    for (int i = 0; i < 256; ++i)
        palette.entries[i] = PaletteEntry{static_cast<u8>(i), static_cast<u8>(255 - i), static_cast<u8>(i / 2), 0};
    palette.entries[250] = palette.entries[200];
    ASSERT_TRUE(s.SetPaletteFromTable(&palette, 0));
    const u32 index = 200;
    EXPECT_EQ(s.Rectangle(0, 0, 8, 8, SURFACE_PALETTE_INDEX | index, 1, SURFACE_PALETTE_INDEX | 250, 1), 1);
    EXPECT_EQ(s.GetPixelIndexFast(4, 4), index);
    EXPECT_EQ(s.GetPixelIndexFast(0, 0), 250u);
}

TEST(Shapes, PolygonsFollowTheirPointsInWrapperCoordinates) {
    cSurface s;
    Make(s, 32, 2, 12, 12);
    s.SetOrigin(-5, -5);
    const SurfacePoint square[4] = {{-4, -4}, {2, -4}, {2, 2}, {-4, 2}};
    EXPECT_EQ(s.Polygon(square, 4, kRed, 0, 0, 1), 1);
    s.SetOrigin(0, 0);
    // Filled without pen: the left and top edges in, the right and bottom ones out.
    for (i32 y = 0; y < 12; ++y)
        for (i32 x = 0; x < 12; ++x)
            EXPECT_EQ(Pixel(s, x, y), x >= 1 && x < 7 && y >= 1 && y < 7 ? kRed : 0u) << x << "," << y;
    EXPECT_EQ(s.Polygon(nullptr, 3, kRed, 1, kBlue, 1), 0);
}

TEST(Shapes, PixelLinesDrawBothEndsAndGdiLinesLeaveOutTheEnd) {
    cSurface s;
    Make(s, 32, 2, 10, 6);
    EXPECT_EQ(s.Line(1, 1, 8, 4, 1, kRed), 1);
    EXPECT_EQ(Pixel(s, 1, 1), kRed);
    EXPECT_EQ(Pixel(s, 8, 4), kRed);
    for (i32 x = 1; x <= 8; ++x) {
        int n = 0;
        for (i32 y = 0; y < 6; ++y) n += Pixel(s, x, y) == kRed;
        EXPECT_EQ(n, 1) << x;  // one pixel a column for a shallow line
    }
    s.Fill(0u);
    EXPECT_EQ(s.Line(1, 2, 8, 2, 0, kBlue), 1);
    EXPECT_EQ(Pixel(s, 1, 2), kBlue);
    EXPECT_EQ(Pixel(s, 7, 2), kBlue);
    EXPECT_EQ(Pixel(s, 8, 2), 0u);
}

TEST(Shapes, PixelLinesAreClippedToTheVisibleRectangle) {
    cSurface s;
    Make(s, 32, 0, 10, 8);
    s.SetClipRect(2, 1, 5, 6);
    // From far outside to far outside: only the visible part is visited.
    EXPECT_EQ(s.Line(-2000000000, 3, 2000000000, 3, 1, kRed), 1);
    EXPECT_EQ(s.Line(4, -2000000000, 4, 2000000000, 1, kBlue), 1);
    // Wholly outside: nothing.
    EXPECT_EQ(s.Line(-50, -60, -10, 100, 1, kGreen), 1);
    s.ResetClipRect();
    for (i32 y = 0; y < 8; ++y)
        for (i32 x = 0; x < 10; ++x) {
            const bool visible = x >= 2 && x < 7 && y >= 1 && y < 7;
            const u32 want = !visible ? 0u : x == 4 ? kBlue : y == 3 ? kRed : 0u;
            EXPECT_EQ(Pixel(s, x, y), want) << x << "," << y;
        }
    // A diagonal entering through a corner keeps its slope.
    s.Fill(0u);
    EXPECT_EQ(s.Line(-3, -3, 20, 20, 1, kRed), 1);
    for (i32 i = 0; i < 8; ++i) EXPECT_EQ(Pixel(s, i, i), kRed) << i;
}

// --- fill objects ---

TEST(Shapes, FillObjectShapesMatchThePlainOnes) {
    // A solid fill without border paints what the plain filled shape without pen paints, also
    // where the shape is partly outside the surface (the scratch surfaces cover the visible part).
    struct Case {
        i32 x1, y1, x2, y2;
    } cases[] = {{2, 2, 18, 14}, {-7, 3, 12, 30}, {15, -4, 4, 9}};
    for (const Case& c : cases)
        for (i32 bits : {8, 16, 32}) {
            cSurface a, b;
            Make(a, bits, 2, 20, 16);
            Make(b, bits, 2, 20, 16);
            cFillSolid red(kRed);
            EXPECT_EQ(a.EllipseInteriorFill(c.x1, c.y1, c.x2, c.y2, &red, 0, 0, 0, 0), 1);
            b.Ellipse(c.x1, c.y1, c.x2, c.y2, kRed, 0, 0, 1);
            EXPECT_EQ(Pixels(a), Pixels(b)) << bits << " bits, ellipse " << c.x1 << "," << c.y1;
            a.Fill(0u);
            b.Fill(0u);
            EXPECT_EQ(a.RectangleInteriorFill(c.x1, c.y1, c.x2, c.y2, &red, 0, 0, 0, 0), 1);
            b.Rectangle(c.x1, c.y1, c.x2, c.y2, kRed, 0, 0, 1);
            EXPECT_EQ(Pixels(a), Pixels(b)) << bits << " bits, rectangle " << c.x1 << "," << c.y1;
        }
}

TEST(Shapes, BorderAndInteriorFillsShareTheBox) {
    for (int shape = 0; shape < 2; ++shape) {
        cSurface s;
        Make(s, 32, 2, 24, 20);
        cFillSolid inside(kRed), border(kBlue);
        const int r = shape == 0 ? s.EllipseFill(2, 2, 22, 18, &inside, 3, &border, 0, 0, 0, 0, 1)
                                 : s.RectangleFill(2, 2, 22, 18, &inside, 3, &border, 0, 0, 0, 0, 1);
        ASSERT_EQ(r, 1);
        EXPECT_TRUE(OnlyInside(s, 2, 2, 22, 18)) << shape;
        EXPECT_EQ(Pixel(s, 12, 10), kRed) << shape;
        EXPECT_EQ(Pixel(s, 2, 10), kBlue) << shape;
        EXPECT_EQ(Pixel(s, 4, 10), kBlue) << shape;
        EXPECT_EQ(Pixel(s, 21, 10), kBlue) << shape;
        // Nothing is left uncovered between the border and the interior.
        for (i32 x = 2; x < 22; ++x) EXPECT_NE(Pixel(s, x, 10), 0u) << shape << " at " << x;
        // The outline form leaves the inside alone.
        s.Fill(0u);
        const int o = shape == 0 ? s.EllipseOutlineFill(2, 2, 22, 18, 3, &border, 0, 0, 0, 0)
                                 : s.RectangleOutlineFill(2, 2, 22, 18, 3, &border, 0, 0, 0, 0);
        EXPECT_EQ(o, 1);
        EXPECT_EQ(Pixel(s, 12, 10), 0u) << shape;
        EXPECT_EQ(Pixel(s, 2, 10), kBlue) << shape;
        EXPECT_EQ(shape == 0 ? s.EllipseOutlineFill(2, 2, 22, 18, 0, &border, 0, 0, 0, 0)
                             : s.RectangleOutlineFill(2, 2, 22, 18, 0, &border, 0, 0, 0, 0),
                  0);
    }
}

TEST(Shapes, FillShapesBlendWithTheirInkEffect) {
    cSurface s;
    Make(s, 32, 2, 8, 8);
    s.Fill(Rgb(100, 100, 100));
    cFillSolid white(Rgb(200, 200, 200));
    // Effect 1 with parameter 64: half of each.
    EXPECT_EQ(s.RectangleInteriorFill(2, 2, 6, 6, &white, 0, 0, 1, 64), 1);
    EXPECT_EQ(Pixel(s, 3, 3), Rgb(150, 150, 150));
    EXPECT_EQ(Pixel(s, 1, 1), Rgb(100, 100, 100));
    EXPECT_EQ(Pixel(s, 6, 6), Rgb(100, 100, 100));
}

TEST(Shapes, FillOriginsComeBackAfterwards) {
    cSurface s;
    Make(s, 32, 2, 30, 20);
    cFillGradient g(Rgb(10, 0, 0), Rgb(250, 0, 0), 0, -3, 1000);
    cFillPattern p(&s, 7, -12);
    EXPECT_EQ(s.EllipseFill(-5, 2, 25, 18, &g, 2, &g, 0, 0, 0, 0, 1), 1);
    EXPECT_EQ(g.originX, -3);
    EXPECT_EQ(g.originY, 1000);
    cSurface tile;
    Make(tile, 32, 0, 3, 3);
    tile.Fill(kGreen);
    p.pattern = &tile;
    EXPECT_EQ(s.RectangleFill(4, -6, 20, 14, &p, 1, &g, 0, 0, 0, 0, 1), 1);
    EXPECT_EQ(p.originX, 7);
    EXPECT_EQ(p.originY, -12);
    EXPECT_EQ(g.originX, -3);
}

// A fill of the caller's own class: the library knows only what its SetFillOrigin returns.
struct CallersFill : cFill {
    i32 x = 40000, y = 7;
    u32 SetFillOrigin(i32 nx, i32 ny) override {
        const u32 previous = (static_cast<u32>(y) << 16) | (static_cast<u32>(x) & 0xFFFF);
        x = nx;
        y = ny;
        return previous;
    }
    int FillArea(cSurface* surface, i32 left, i32 top, i32 right, i32 bottom, int) override {
        return surface->FillRect(left, top, right - left, bottom - top, kGreen);
    }
};

// A caller's class that keeps the library's SetFillOrigin keeps its fields as well.
struct CallersGradient : cFillGradient {
    CallersGradient() : cFillGradient(Rgb(0, 0, 90), Rgb(0, 0, 200), 0, -50000, 65536) {}
    int FillArea(cSurface* surface, i32 left, i32 top, i32 right, i32 bottom, int black) override {
        return cFillGradient::FillArea(surface, left, top, right, bottom, black);
    }
};

// Origins beyond 16 bits come back exactly for the library's fills, and as unsigned 16-bit halves
// for a caller's.
TEST(Shapes, FillOriginsComeBackExactly) {
    cSurface s;
    Make(s, 32, 2, 30, 20);
    cFillGradient g(Rgb(10, 0, 0), Rgb(250, 0, 0), 1, 40000, -70000);
    cFillPattern p(&s, -40000, 123456);
    CallersFill mine;
    EXPECT_EQ(s.EllipseFill(-5, 2, 25, 18, &g, 2, &p, 0, 0, 0, 0, 1), 1);
    EXPECT_EQ(g.originX, 40000);
    EXPECT_EQ(g.originY, -70000);
    EXPECT_EQ(p.originX, -40000);
    EXPECT_EQ(p.originY, 123456);
    EXPECT_EQ(s.RectangleFill(4, -6, 20, 14, &mine, 1, &g, 0, 0, 0, 0, 1), 1);
    EXPECT_EQ(mine.x, 40000);
    EXPECT_EQ(mine.y, 7);
    EXPECT_EQ(g.originX, 40000);
    EXPECT_EQ(g.originY, -70000);
    CallersGradient derived;
    EXPECT_EQ(s.RectangleFill(0, 0, 10, 10, &derived, 0, nullptr, 0, 0, 0, 0, 1), 1);
    EXPECT_EQ(derived.originX, -50000);
    EXPECT_EQ(derived.originY, 65536);
    // A copy is an object of the same class: exact too.
    cFillGradient copy(g);
    EXPECT_EQ(s.RectangleFill(0, 0, 10, 10, &copy, 0, nullptr, 0, 0, 0, 0, 1), 1);
    EXPECT_EQ(copy.originX, 40000);
    EXPECT_EQ(copy.originY, -70000);
}

TEST(Shapes, GradientFillsSpanTheWholeShapeEvenWhenClipped) {
    // The part of a shape that shows carries the colours it would have were all of it visible.
    cSurface whole, clipped;
    Make(whole, 32, 2, 40, 10);
    Make(clipped, 32, 2, 40, 10);
    cFillGradient g(Rgb(10, 0, 0), Rgb(50, 0, 0), 0, 0, 0);
    whole.RectangleInteriorFill(0, 0, 40, 10, &g, 0, 0, 0, 0);
    clipped.SetClipRect(25, 0, 15, 10);
    clipped.RectangleInteriorFill(0, 0, 40, 10, &g, 0, 0, 0, 0);
    clipped.ResetClipRect();
    for (i32 x = 0; x < 40; ++x) EXPECT_EQ(Pixel(clipped, x, 5), x < 25 ? 0u : Pixel(whole, x, 5)) << x;
    EXPECT_EQ(Pixel(whole, 0, 5), Rgb(10, 0, 0));
    EXPECT_EQ(Pixel(whole, 39, 5), Rgb(49, 0, 0));
}

TEST(Shapes, PolygonAndLineFillsMatchThePlainOnes) {
    const SurfacePoint points[5] = {{3, 1}, {17, 4}, {12, 13}, {6, 15}, {1, 7}};
    for (i32 width : {0, 1, 3}) {
        cSurface a, b;
        Make(a, 32, 2, 20, 18);
        Make(b, 32, 2, 20, 18);
        cFillSolid red(kRed), blue(kBlue);
        EXPECT_EQ(a.PolygonFill(points, 5, &red, width, &blue, 0, 0, 0, 0, 1), 1);
        b.Polygon(points, 5, kRed, width, kBlue, 1);
        if (width == 0) EXPECT_EQ(Pixels(a), Pixels(b));
        EXPECT_EQ(Pixel(a, 9, 8), kRed) << width;
        EXPECT_EQ(Pixel(a, 0, 0), 0u) << width;

        a.Fill(0u);
        b.Fill(0u);
        EXPECT_EQ(a.LineFill(2, 15, 17, 3, width, &red, 0, 0, 0, 0), 1);
        b.Line(2, 15, 17, 3, width, kRed);
        EXPECT_EQ(Pixels(a), Pixels(b)) << "line width " << width;
    }
    cSurface s;
    Make(s, 32, 2, 8, 8);
    cFillSolid red(kRed);
    EXPECT_EQ(s.PolygonInteriorFill(nullptr, 3, &red, 0, 0, 0, 0), 0);
    EXPECT_EQ(s.PolygonInteriorFill(points, 5, nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(s.PolygonOutlineFill(points, 5, 0, &red, 0, 0, 0, 0), 0);
}

TEST(Shapes, InvisibleOrImpossibleFillShapesReportIt) {
    cSurface s;
    Make(s, 32, 2, 10, 10);
    cFillSolid red(kRed);
    EXPECT_EQ(s.EllipseInteriorFill(20, 20, 30, 30, &red, 0, 0, 0, 0), 0);
    EXPECT_EQ(s.EllipseInteriorFill(2, 2, 8, 8, nullptr, 0, 0, 0, 0), 0);
    // Scratch surfaces that cannot be made are a failure, not a silent success.
    {
        test::FailAllocations fail;
        EXPECT_EQ(s.RectangleInteriorFill(1, 1, 8, 8, &red, 0, 0, 0, 0), 0);
        EXPECT_EQ(s.LineFill(1, 1, 8, 8, 3, &red, 0, 0, 0, 0), 0);
    }
    EXPECT_EQ(s.GetLastError(), ERR_OUT_OF_MEMORY);
    EXPECT_EQ(Count(s, 0), 100);
}
