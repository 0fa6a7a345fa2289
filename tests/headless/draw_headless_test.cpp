// Drawing through the headless GDI's bookkeeping: shapes, fills and clipping give back every pen,
// brush, region and DC they make, and pens and brushes deleted while selected go with their DC.
#include <gtest/gtest.h>

#include <cstdint>

#include "korvel/fill.h"
#include "korvel/surface.h"
#include "platform/headless_control.h"
#include "platform/plat_draw.h"
#include "support/test_support.h"

using namespace korvel;
namespace headless = plat::headless;

TEST(HeadlessDraw, ShapesAndFillsReleaseWhatTheyMake) {
    // Both kinds run through the same calls, because a DC that is kept could hold on to a pen,
    // brush or region that a fresh DC would drop.
    for (i32 type : {1, 2}) {  // a DC made per GetDC, and one kept for the surface's life
        cSurface s, tile;
        test::MakeSurface(s, 32, type, 40, 30);
        test::MakeSurface(tile, 32, 0, 3, 3);
        tile.Fill(Rgb(1, 2, 3));
        // Counted once both surfaces exist, so the objects they own are part of the base and only
        // what drawing leaves behind shows up.
        const std::size_t before = headless::LiveGdiObjects();
        cFillGradient gradient(Rgb(10, 20, 30), Rgb(200, 100, 0), 1, 2, 3);
        // tile is declared before the pattern that points to it and so is destroyed after it.
        cFillPattern pattern(&tile, 1, 1);
        cFillSolid solid(Rgb(9, 9, 9));
        const SurfacePoint points[4] = {{2, 2}, {30, 4}, {25, 25}, {4, 20}};
        // Stays set for the rest of the round, so the calls below draw under a clip rectangle,
        // some of them reaching beyond it.
        s.SetClipRect(3, 3, 30, 20);
        EXPECT_EQ(s.Ellipse(1, 1, 30, 20, Rgb(255, 0, 0), 3, Rgb(0, 0, 255), 1), 1);
        EXPECT_EQ(s.Rectangle(5, 5, 35, 25, 0, 2, Rgb(0, 255, 0), 0), 1);
        EXPECT_EQ(s.Polygon(points, 4, Rgb(1, 1, 1), 1, Rgb(2, 2, 2), 1), 1);
        EXPECT_EQ(s.Line(0, 0, 39, 29, 4, Rgb(3, 3, 3)), 1);
        EXPECT_EQ(s.EllipseFill(0, 0, 40, 30, &gradient, 2, &solid, 0, 0, 1, 64, 1), 1);
        EXPECT_EQ(s.RectangleFill(2, 2, 38, 28, &pattern, 3, &gradient, 0, 0, 0, 0, 1), 1);
        EXPECT_EQ(s.PolygonFill(points, 4, &gradient, 2, &pattern, 0, 0, 0, 0, 1), 1);
        EXPECT_EQ(s.LineFill(1, 28, 38, 2, 5, &gradient, 0, 0, 0, 0), 1);
        EXPECT_EQ(s.Fill(&gradient), 1);
        EXPECT_EQ(s.FloodFill(10, 10, Rgb(7, 7, 7), 0, 20, 0, 1, 32), 1);
        // The three fills are still alive here, so they too must not hold on to a GDI object after
        // use.
        EXPECT_EQ(headless::LiveGdiObjects(), before) << "type " << type;
    }
}

TEST(HeadlessDraw, ToolsDeletedWhileSelectedGoWithTheirLastDC) {
    const std::size_t before = headless::LiveGdiObjects();
    plat::HDC a = plat::CreateCompatibleDC(nullptr), b = plat::CreateCompatibleDC(nullptr);
    plat::HPEN pen = plat::CreatePen(plat::PS_SOLID, 2, 0x123456);
    plat::HBRUSH brush = plat::CreateSolidBrush(0x654321);
    ASSERT_NE(pen, nullptr);
    ASSERT_NE(brush, nullptr);
    plat::HGDIOBJ oldPen = plat::SelectObject(a, pen);
    // The pen now sits in both DCs while the brush goes only into b, which lets the two be
    // released at different moments.
    plat::SelectObject(b, pen);
    plat::SelectObject(b, brush);
    // Deleting succeeds at once, but the object stays counted as long as a DC has it selected.
    EXPECT_TRUE(plat::DeleteObject(pen));
    EXPECT_TRUE(plat::DeleteObject(brush));
    EXPECT_EQ(headless::LiveGdiObjects(), before + 4);  // both DCs, the pen and the brush
    plat::SelectObject(a, oldPen);
    EXPECT_EQ(headless::LiveGdiObjects(), before + 4);  // b still holds the pen
    plat::DeleteDC(b);
    // Three objects go together: b itself, the brush, and the pen, whose last holder was b. Only a
    // is left.
    EXPECT_EQ(headless::LiveGdiObjects(), before + 1);
    plat::DeleteDC(a);
    EXPECT_EQ(headless::LiveGdiObjects(), before);
    // Stock objects are never deleted.
    EXPECT_TRUE(plat::DeleteObject(plat::GetStockObject(plat::NULL_PEN)));
    EXPECT_NE(plat::GetStockObject(plat::NULL_PEN), nullptr);
}

TEST(HeadlessDraw, ExtremeCoordinatesAndWidthsFinishAndStayInside) {
    plat::BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(plat::BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 16;
    info.bmiHeader.biHeight = -12;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    plat::HBITMAP bitmap = plat::CreateDIBSection(nullptr, &info, plat::DIB_RGB_COLORS, &bits, nullptr, 0);
    plat::HDC dc = plat::CreateCompatibleDC(nullptr);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_NE(dc, nullptr);
    plat::HGDIOBJ oldBitmap = plat::SelectObject(dc, bitmap);
    // The distance between the two is 2^32 - 1, so even the width of such a shape does not fit in
    // 32 bits.
    constexpr int kMin = INT32_MIN, kMax = INT32_MAX;
    // The loop has no checks of its own: it passes when each call returns within reasonable time
    // and without writing outside the bitmap.
    for (int width : {0, 1, 7, 100000, kMax}) {
        plat::HPEN pen = plat::CreatePen(plat::PS_SOLID, width, 0x0000FF);
        plat::HGDIOBJ oldPen = plat::SelectObject(dc, pen);
        const plat::POINT far[4] = {{kMin, kMin}, {kMax, kMin + 5}, {kMax, kMax}, {3, kMax}};
        plat::Rectangle(dc, kMin, kMin, kMax, kMax);
        plat::Ellipse(dc, kMin, 0, kMax, 10);
        // Half axes of 3000000 and 2000000 have squares whose product is 3.6e25, far beyond the
        // 9.2e18 of a signed 64-bit integer.
        plat::Ellipse(dc, -3000000, -2000000, 3000000, 2000000);
        plat::Polygon(dc, far, 4);
        plat::MoveToEx(dc, kMin, kMax, nullptr);
        plat::LineTo(dc, kMax, kMin);
        plat::LineTo(dc, kMax, kMax);
        plat::SetWindowOrgEx(dc, kMin, kMax, nullptr);
        // With the origin at (kMin, kMax) the logical x of 0 becomes 2^31 on the device, one more
        // than an int can hold.
        plat::LineTo(dc, 0, 0);
        // Without this the next round's shapes would be drawn shifted.
        plat::SetWindowOrgEx(dc, 0, 0, nullptr);
        plat::SelectObject(dc, oldPen);
        plat::DeleteObject(pen);
    }
    // A filled rectangle over everything leaves no pixel of the bitmap out.
    plat::HGDIOBJ oldPen = plat::SelectObject(dc, plat::GetStockObject(plat::NULL_PEN));
    // The null pen draws no outline, so the pixels come from the brush alone, which in a new DC is
    // the white stock brush.
    plat::Rectangle(dc, kMin, kMin, kMax, kMax);
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    // Rows of 32-bit pixels have no padding, so all 192 pixels can be walked as one array. The
    // mask drops the top byte, which holds no colour.
    for (int i = 0; i < 16 * 12; ++i) EXPECT_EQ(pixels[i] & 0xFFFFFF, 0xFFFFFFu) << i;
    plat::SelectObject(dc, oldPen);
    plat::SelectObject(dc, oldBitmap);
    plat::DeleteObject(bitmap);
    plat::DeleteDC(dc);
}
