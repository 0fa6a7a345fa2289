// Conformance of the drawing part of plat.h (plat_draw.h): small shapes read back pixel by pixel,
// on both builds (the headless GDI on Linux, the system's under Wine). Pictures are written as
// rows of characters: '.' untouched, 'P' pen, 'B' brush.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/plat.h"
#include "platform/plat_draw.h"
#include "unit/platform_test_support.h"

using namespace platform_test;

namespace {

constexpr plat::COLORREF kPen = Rgb(255, 0, 0);
constexpr plat::COLORREF kBrush = Rgb(0, 0, 255);
// A COLORREF holds red in its low byte, a 32-bit DIB pixel holds blue there. The red pen is
// therefore 0x0000FF as a COLORREF but reads back as 0xFF0000.
constexpr std::uint32_t kPenPixel = 0xFF0000, kBrushPixel = 0x0000FF;

// Reads the bitmap back as text, indexed [y][x] with the row first. Zero counts as untouched
// because DIB sections start out zeroed, so black drawing cannot be seen here. A colour that is
// neither pen nor brush becomes '?', which makes a comparison with an expected picture fail.
std::vector<std::string> Picture(const Dib& d) {
    std::vector<std::string> rows;
    for (int y = 0; y < d.height(); ++y) {
        std::string row;
        for (int x = 0; x < d.width(); ++x) {
            const std::uint32_t v = d.pixel32(x, y) & 0xFFFFFF;
            row += v == 0 ? '.' : v == kPenPixel ? 'P' : v == kBrushPixel ? 'B' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

// A 32-bit top-down DIB with a pen and a brush selected; both are released with it.
class Canvas {
public:
    Canvas(int width, int height, int penStyle, int penWidth, bool brush)
        : dib_(Spec(32, width, -height)),
          pen_(plat::CreatePen(penStyle, penWidth, kPen)),
          brush_(brush ? plat::CreateSolidBrush(kBrush) : plat::GetStockObject(plat::NULL_BRUSH)),
          ownBrush_(brush) {
        // The previous objects are kept so that the destructor can put them back; a null result
        // means the selection failed and makes ok() false.
        oldPen_ = plat::SelectObject(dib_.dc(), pen_);
        oldBrush_ = plat::SelectObject(dib_.dc(), brush_);
    }
    // The body runs before the members are destroyed, so the DC of dib_ still exists here. Pen and
    // brush are deselected first, because an object should not be deleted while a DC uses it.
    ~Canvas() {
        plat::SelectObject(dib_.dc(), oldPen_);
        plat::SelectObject(dib_.dc(), oldBrush_);
        plat::DeleteObject(pen_);
        // Without a brush of its own the canvas holds the stock NULL_BRUSH, which belongs to the
        // system.
        if (ownBrush_) plat::DeleteObject(brush_);
    }
    bool ok() const { return dib_.ok() && pen_ != nullptr && brush_ != nullptr && oldPen_ != nullptr && oldBrush_ != nullptr; }
    plat::HDC dc() const { return dib_.dc(); }
    const Dib& dib() const { return dib_; }
    std::vector<std::string> picture() const { return Picture(dib_); }

private:
    Dib dib_;
    plat::HPEN pen_;
    plat::HBRUSH brush_;
    bool ownBrush_;
    plat::HGDIOBJ oldPen_ = nullptr;
    plat::HGDIOBJ oldBrush_ = nullptr;
};

// Compares each pixel of the half-open box with its mirror images left to right and top to bottom.
// For columns 1 to 12 (left 1, right 13) column 1 pairs with 12 and column 5 with 8. The box must
// lie within the picture, as indices are not checked.
bool MirrorSymmetric(const std::vector<std::string>& p, int left, int top, int right, int bottom) {
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const char c = p[y][x];
            if (p[y][left + right - 1 - x] != c || p[top + bottom - 1 - y][x] != c) return false;
        }
    return true;
}

}  // namespace

// --- rectangles ---

TEST(PlatformDraw, RectangleLeavesOutItsRightAndBottomEdge) {
    // Widths 0 and 1 are both one pixel.
    for (int width : {0, 1}) {
        Canvas c(8, 7, plat::PS_SOLID, width, true);
        ASSERT_TRUE(c.ok());
        // The outline falls on columns 1 and 6 and rows 1 and 5; column 7 and row 6 stay
        // untouched.
        EXPECT_TRUE(plat::Rectangle(c.dc(), 1, 1, 7, 6));
        const std::vector<std::string> expected = {
            "........",
            ".PPPPPP.",
            ".PBBBBP.",
            ".PBBBBP.",
            ".PBBBBP.",
            ".PPPPPP.",
            "........",
        };
        EXPECT_EQ(c.picture(), expected) << "width " << width;
    }
}

TEST(PlatformDraw, RectangleCornersMayComeInAnyOrder) {
    Canvas a(6, 6, plat::PS_SOLID, 1, true), b(6, 6, plat::PS_SOLID, 1, true);
    ASSERT_TRUE(a.ok() && b.ok());
    plat::Rectangle(a.dc(), 1, 1, 5, 4);
    plat::Rectangle(b.dc(), 5, 4, 1, 1);
    EXPECT_EQ(a.picture(), b.picture());
}

TEST(PlatformDraw, NullPenFillsOnePixelLessAndNullBrushOnlyOutlines) {
    Canvas filled(6, 5, plat::PS_NULL, 0, true);
    ASSERT_TRUE(filled.ok());
    // Columns 1 to 3 and rows 1 to 2 are filled. The same box drawn with a pen below reaches
    // column 4 and row 3, so the null pen costs one column and one row.
    plat::Rectangle(filled.dc(), 1, 1, 5, 4);
    const std::vector<std::string> fill = {"......", ".BBB..", ".BBB..", "......", "......"};
    EXPECT_EQ(filled.picture(), fill);

    Canvas outlined(6, 5, plat::PS_SOLID, 1, false);
    ASSERT_TRUE(outlined.ok());
    plat::Rectangle(outlined.dc(), 1, 1, 5, 4);
    const std::vector<std::string> outline = {"......", ".PPPP.", ".P..P.", ".PPPP.", "......"};
    EXPECT_EQ(outlined.picture(), outline);
}

TEST(PlatformDraw, EmptyRectanglesAndEllipsesDrawNothing) {
    Canvas c(6, 6, plat::PS_SOLID, 3, true);
    ASSERT_TRUE(c.ok());
    // First no width, then no height. Both calls still succeed, and even a pen three pixels wide
    // leaves no mark.
    EXPECT_TRUE(plat::Rectangle(c.dc(), 2, 1, 2, 5));
    EXPECT_TRUE(plat::Ellipse(c.dc(), 1, 3, 5, 3));
    EXPECT_EQ(c.picture(), Picture(Dib(Spec(32, 6, -6))));
}

TEST(PlatformDraw, WidePenIsCentredOnTheRectangleOutline) {
    // The outline runs along x = 2, x = 7, y = 2 and y = 6, one pixel to each side, with round
    // corners; the brush fills what the pen leaves inside.
    Canvas c(10, 9, plat::PS_SOLID, 3, true);
    ASSERT_TRUE(c.ok());
    // The pen covers columns 1 to 3 and 6 to 8, and rows 1 to 3 and 5 to 7. That leaves the brush
    // only columns 4 and 5 of row 4.
    plat::Rectangle(c.dc(), 2, 2, 8, 7);
    const std::vector<std::string> expected = {
        "..........", "..PPPPPP..", ".PPPPPPPP.", ".PPPPPPPP.", ".PPPBBPPP.",
        ".PPPPPPPP.", ".PPPPPPPP.", "..PPPPPP..", "..........",
    };
    EXPECT_EQ(c.picture(), expected);
}

TEST(PlatformDraw, InsideFramePenStaysInsideTheBox) {
    Canvas c(12, 12, plat::PS_INSIDEFRAME, 3, true);
    ASSERT_TRUE(c.ok());
    // The box spans columns 2 to 9 and rows 2 to 8. The pen's centre moves in by one pixel, to
    // columns 3 and 8 and rows 3 and 7, so its full width fits; a PS_SOLID pen would spill onto
    // columns 1 and 10.
    plat::Rectangle(c.dc(), 2, 2, 10, 9);
    const std::vector<std::string> p = c.picture();
    const std::vector<std::string> expected = {
        "............", "............", "...PPPPPP...", "..PPPPPPPP..", "..PPPPPPPP..", "..PPPBBPPP..",
        "..PPPPPPPP..", "..PPPPPPPP..", "...PPPPPP...", "............", "............", "............",
    };
    EXPECT_EQ(p, expected);
}

// --- ellipses ---

TEST(PlatformDraw, EllipseFitsItsBoxSymmetricallyAndTouchesEachSide) {
    for (int width : {1, 3}) {
        Canvas c(22, 20, plat::PS_SOLID, width, true);
        ASSERT_TRUE(c.ok());
        // The ellipse occupies columns 3 to 18 and rows 2 to 16. Its mirror pairs add up to 21 and
        // 18, as they do in an area 22 wide and 19 high, which is why the symmetry check below
        // stops at 19 although the bitmap has 20 rows.
        plat::Ellipse(c.dc(), 3, 2, 19, 17);  // 16 x 15
        const std::vector<std::string> p = c.picture();
        // How far the pen may stick out of the box: 0 pixels for width 1, 1 pixel for width 3.
        const int reach = width / 2;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 22; ++x)
                if (x < 3 - reach || x >= 19 + reach || y < 2 - reach || y >= 17 + reach)
                    EXPECT_EQ(p[y][x], '.') << "width " << width << " at " << x << "," << y;
        // One-pixel outlines are symmetric; wide ones lean by the odd pixel of their rounding.
        if (width == 1) EXPECT_TRUE(MirrorSymmetric(p, 0, 0, 22, 19));
        EXPECT_EQ(p[9][11], 'B');
        // The pen passes through the middle of each side.
        EXPECT_EQ(p[9][3], 'P');
        EXPECT_EQ(p[9][18], 'P');
        EXPECT_EQ(p[2][11], 'P');
        EXPECT_EQ(p[16][11], 'P');
        // Corners of the box are outside the ellipse.
        EXPECT_EQ(p[2][3], '.');
        EXPECT_EQ(p[16][18], '.');
    }
}

TEST(PlatformDraw, EllipseOutlineIsClosedAndSymmetric) {
    Canvas c(14, 12, plat::PS_SOLID, 0, false);
    ASSERT_TRUE(c.ok());
    plat::Ellipse(c.dc(), 1, 1, 13, 11);
    const std::vector<std::string> p = c.picture();
    EXPECT_TRUE(MirrorSymmetric(p, 1, 1, 13, 11));
    // Every row and column of the box meets the outline, and every outline pixel has two
    // neighbours on it: the curve is closed.
    for (int y = 1; y < 11; ++y) EXPECT_NE(p[y].find('P'), std::string::npos) << y;
    // A closed curve crosses a column at least twice, once in its upper and once in its lower
    // half.
    for (int x = 1; x < 13; ++x) {
        int count = 0;
        for (int y = 0; y < 12; ++y) count += p[y][x] == 'P';
        EXPECT_GE(count, 2) << x;
    }
    for (int y = 1; y < 11; ++y)
        for (int x = 1; x < 13; ++x) {
            if (p[y][x] != 'P') continue;
            int neighbours = 0;
            // Diagonal neighbours count, the pixel itself does not. The ellipse leaves a border
            // one pixel wide around it, so y + dy and x + dx stay inside the picture.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) neighbours += (dx != 0 || dy != 0) && p[y + dy][x + dx] == 'P';
            EXPECT_GE(neighbours, 2) << x << "," << y;
        }
    EXPECT_EQ(p[5][6], '.');  // not filled
}

TEST(PlatformDraw, FilledEllipseWithoutPenKeepsTheWholeBox) {
    Canvas c(12, 10, plat::PS_NULL, 0, true);
    ASSERT_TRUE(c.ok());
    // Unlike Rectangle, Ellipse loses nothing to the null pen: the fill still reaches column 10
    // and row 8, the last ones inside the box.
    plat::Ellipse(c.dc(), 1, 1, 11, 9);
    const std::vector<std::string> p = c.picture();
    EXPECT_TRUE(MirrorSymmetric(p, 1, 1, 11, 9));
    EXPECT_EQ(p[4], ".BBBBBBBBBB.");  // the middle rows reach both sides of the box
    EXPECT_EQ(p[1][5], 'B');
    EXPECT_EQ(p[8][5], 'B');
    EXPECT_EQ(p[0], "............");
    EXPECT_EQ(p[9], "............");
}

TEST(PlatformDraw, NarrowEllipsesAreRectangles) {
    Canvas a(8, 8, plat::PS_SOLID, 1, true), b(8, 8, plat::PS_SOLID, 1, true);
    ASSERT_TRUE(a.ok() && b.ok());
    // A box two pixels wide leaves no room for a curve, so the result must equal the rectangle's,
    // corners included.
    plat::Ellipse(a.dc(), 1, 1, 3, 7);
    plat::Rectangle(b.dc(), 1, 1, 3, 7);
    EXPECT_EQ(a.picture(), b.picture());
}

// --- lines ---

TEST(PlatformDraw, LineToLeavesOutTheEndPointAndMovesThePosition) {
    Canvas c(8, 8, plat::PS_SOLID, 0, false);
    ASSERT_TRUE(c.ok());
    // Starts at a value the DC would not report, so the zeros below prove that MoveToEx wrote the
    // old position, which is the origin in a new DC.
    plat::POINT old{-1, -1};
    EXPECT_TRUE(plat::MoveToEx(c.dc(), 1, 1, &old));
    EXPECT_EQ(old.x, 0);
    EXPECT_EQ(old.y, 0);
    // Colours columns 1 to 5 only. The corner (6, 1) comes from the next line, which starts there,
    // just as (6, 6) comes from the diagonal.
    EXPECT_TRUE(plat::LineTo(c.dc(), 6, 1));   // right
    EXPECT_TRUE(plat::LineTo(c.dc(), 6, 6));   // down, from where the last one ended
    EXPECT_TRUE(plat::LineTo(c.dc(), 2, 2));   // diagonal up-left
    plat::MoveToEx(c.dc(), 0, 7, &old);
    // The position is the end point (2, 2) itself, although that pixel was left out of the line.
    EXPECT_EQ(old.x, 2);
    EXPECT_EQ(old.y, 2);
    plat::LineTo(c.dc(), 0, 4);                // up
    const std::vector<std::string> expected = {
        "........",
        ".PPPPPP.",
        "......P.",
        "...P..P.",
        "....P.P.",
        "P....PP.",
        "P.....P.",
        "P.......",
    };
    EXPECT_EQ(c.picture(), expected);
}

TEST(PlatformDraw, ShallowLinesStepOncePerColumn) {
    Canvas c(12, 5, plat::PS_SOLID, 1, false);
    ASSERT_TRUE(c.ok());
    plat::MoveToEx(c.dc(), 0, 0, nullptr);
    // Ten columns, 0 to 9, get one pixel each. At x = 9 the exact height is 2.7, which rounds to
    // row 3, while the end point (10, 3) stays out.
    plat::LineTo(c.dc(), 10, 3);
    const std::vector<std::string> p = c.picture();
    for (int x = 0; x < 10; ++x) {
        int count = 0;
        for (int y = 0; y < 5; ++y) count += p[y][x] == 'P';
        EXPECT_EQ(count, 1) << x;
    }
    EXPECT_EQ(p[0][0], 'P');
    EXPECT_EQ(p[3][10], '.');
    EXPECT_EQ(p[3][9], 'P');
}

TEST(PlatformDraw, WideLinesHaveRoundCapsThatCoverTheEnds) {
    Canvas c(16, 11, plat::PS_SOLID, 3, false);
    ASSERT_TRUE(c.ok());
    plat::MoveToEx(c.dc(), 4, 5, nullptr);
    plat::LineTo(c.dc(), 11, 5);
    const std::vector<std::string> p = c.picture();
    // Column 11 is included: a wide line covers its end point, where a thin one leaves it out.
    for (int y = 4; y <= 6; ++y)
        for (int x = 4; x <= 11; ++x) EXPECT_EQ(p[y][x], 'P') << x << "," << y;
    for (int y : {0, 1, 2, 8, 9, 10}) EXPECT_EQ(p[y], "................") << y;
    EXPECT_TRUE(MirrorSymmetric(p, 0, 0, 16, 11));  // caps alike at both ends
    // The caps may extend past the ends at columns 4 and 11, but not as far as columns 1 and 14.
    EXPECT_EQ(p[5][1], '.');
    EXPECT_EQ(p[5][14], '.');
}

// --- polygons and fill modes ---

TEST(PlatformDraw, PolygonFillModesDifferOnlyWhereTheOutlineCrossesItself) {
    // A five-pointed star: its centre is inside twice over.
    const plat::POINT star[5] = {{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}};
    Canvas alternate(21, 20, plat::PS_NULL, 0, true), winding(21, 20, plat::PS_NULL, 0, true);
    ASSERT_TRUE(alternate.ok() && winding.ok());
    EXPECT_EQ(plat::GetPolyFillMode(alternate.dc()), plat::ALTERNATE);
    // The return value is the previous mode, which also shows that ALTERNATE is the default.
    EXPECT_EQ(plat::SetPolyFillMode(winding.dc(), plat::WINDING), plat::ALTERNATE);
    EXPECT_EQ(plat::GetPolyFillMode(winding.dc()), plat::WINDING);
    EXPECT_TRUE(plat::Polygon(alternate.dc(), star, 5));
    EXPECT_TRUE(plat::Polygon(winding.dc(), star, 5));
    const std::vector<std::string> a = alternate.picture(), w = winding.picture();
    EXPECT_EQ(a[10][10], '.');
    EXPECT_EQ(w[10][10], 'B');
    EXPECT_EQ(a[7][3], 'B');  // on an arm, in one layer only
    EXPECT_EQ(a[3][10], 'B');
    EXPECT_EQ(w[3][10], 'B');
    // Outside the star both are empty; the points are the bottom corners.
    EXPECT_EQ(a[0][0], '.');
    EXPECT_EQ(w[19][10], '.');
}

TEST(PlatformDraw, PolygonFillsLeftAndTopButNotRightAndBottomEdges) {
    const plat::POINT square[4] = {{1, 1}, {5, 1}, {5, 4}, {1, 4}};
    Canvas c(7, 6, plat::PS_NULL, 0, true);
    ASSERT_TRUE(c.ok());
    // The fill is 4 by 3 pixels, the differences of the coordinates. Rectangle with the same
    // corners and a null pen fills only 3 by 2, so the two calls are not interchangeable.
    plat::Polygon(c.dc(), square, 4);
    const std::vector<std::string> expected = {".......", ".BBBB..", ".BBBB..", ".BBBB..", ".......", "......."};
    EXPECT_EQ(c.picture(), expected);
    // Too few points make the call fail.
    EXPECT_FALSE(plat::Polygon(c.dc(), square, 1));
    EXPECT_FALSE(plat::Polygon(c.dc(), square, 0));
}

TEST(PlatformDraw, PolygonOutlineIsClosed) {
    const plat::POINT triangle[3] = {{1, 1}, {8, 1}, {1, 6}};
    Canvas c(10, 8, plat::PS_SOLID, 1, false);
    ASSERT_TRUE(c.ok());
    plat::Polygon(c.dc(), triangle, 3);
    const std::vector<std::string> p = c.picture();
    EXPECT_EQ(p[1], ".PPPPPPPP.");
    // The first point is not repeated in the array; Polygon itself adds the edge from (1, 6) back
    // to it.
    for (int y = 1; y <= 6; ++y) EXPECT_EQ(p[y][1], 'P') << y;  // the closing edge back to (1, 1)
}

// --- FillRect ---

TEST(PlatformDraw, FillRectUsesItsBrushNotTheSelectedOnes) {
    // A red pen and the null brush are selected, so using either of them would leave red pixels or
    // an empty interior instead of green.
    Canvas c(6, 5, plat::PS_SOLID, 1, false);
    ASSERT_TRUE(c.ok());
    plat::HBRUSH green = plat::CreateSolidBrush(Rgb(0, 255, 0));
    ASSERT_NE(green, nullptr);
    // Covers columns 1 to 3 and rows 1 to 2, without an outline and without the pixel that a null
    // pen costs Rectangle.
    const plat::RECT r{1, 1, 4, 3};
    EXPECT_NE(plat::FillRect(c.dc(), &r, green), 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(c.dib().pixel32(x, y) & 0xFFFFFF, x >= 1 && x < 4 && y >= 1 && y < 3 ? 0x00FF00u : 0u) << x << "," << y;
    plat::DeleteObject(green);
}

TEST(PlatformDraw, PenAndBrushColoursMatchAnIndexedTable) {
    // Neither pure red nor pure blue is in the table, so the nearest entry has to be chosen: red
    // (255, 0, 0) is 5, 10 and 10 away from entry 1, and blue is as close to entry 2.
    Dib dib(Spec8(6, 4, {Rgb(0, 0, 0), Rgb(250, 10, 10), Rgb(10, 10, 250)}));
    ASSERT_TRUE(dib.ok());
    plat::HPEN pen = plat::CreatePen(plat::PS_SOLID, 1, kPen);
    plat::HBRUSH brush = plat::CreateSolidBrush(kBrush);
    plat::HGDIOBJ oldPen = plat::SelectObject(dib.dc(), pen), oldBrush = plat::SelectObject(dib.dc(), brush);
    plat::Rectangle(dib.dc(), 0, 0, 5, 4);
    EXPECT_EQ(dib.pixel8(0, 0), 1);
    EXPECT_EQ(dib.pixel8(2, 1), 2);
    EXPECT_EQ(dib.pixel8(5, 0), 0);
    plat::SelectObject(dib.dc(), oldPen);
    plat::SelectObject(dib.dc(), oldBrush);
    plat::DeleteObject(pen);
    plat::DeleteObject(brush);
}

// --- pens and brushes as objects ---

TEST(PlatformDraw, ObjectsDeletedWhileSelectedStayUsableUntilDeselected) {
    Dib dib(Spec(32, 4, -3));
    ASSERT_TRUE(dib.ok());
    plat::HPEN pen = plat::CreatePen(plat::PS_SOLID, 1, kPen);
    ASSERT_NE(pen, nullptr);
    plat::HGDIOBJ old = plat::SelectObject(dib.dc(), pen);
    ASSERT_NE(old, nullptr);
    // The call succeeds although the pen is selected, and the line drawn next still comes out in
    // its colour.
    EXPECT_TRUE(plat::DeleteObject(pen));
    plat::MoveToEx(dib.dc(), 0, 1, nullptr);
    plat::LineTo(dib.dc(), 3, 1);
    EXPECT_EQ(dib.pixel32(2, 1) & 0xFFFFFF, kPenPixel);
    // Deselecting still returns the old handle. The pen must not be deleted again after this,
    // since its deletion was already requested.
    EXPECT_EQ(plat::SelectObject(dib.dc(), old), pen);
}

TEST(PlatformDraw, NewDCsDrawWithABlackPenAndAWhiteBrush) {
    Dib dib(Spec(32, 6, -5));
    ASSERT_TRUE(dib.ok());
    plat::Rectangle(dib.dc(), 0, 0, 5, 5);
    // The bitmap was zero to begin with, so this shows that the white fill stops short of the
    // edge; with a null pen it would start at (0, 0).
    EXPECT_EQ(dib.pixel32(0, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(dib.pixel32(2, 2) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(plat::GetStockObject(plat::NULL_PEN) != nullptr, true);
    EXPECT_EQ(plat::GetStockObject(plat::BLACK_BRUSH) != nullptr, true);
}

// --- clip regions ---

TEST(PlatformDraw, IntersectClipRectLimitsDrawingUntilTheClipIsRemoved) {
    Canvas c(8, 6, plat::PS_NULL, 0, true);
    ASSERT_TRUE(c.ok());
    // GetClipRgn copies into an existing region, so an empty one is made to receive the result. It
    // returns 0 when the DC has no clip region and 1 when it has one.
    plat::HRGN saved = plat::CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(plat::GetClipRgn(c.dc(), saved), 0);
    // Logical coordinates with a window origin; the region itself is in device coordinates.
    plat::SetWindowOrgEx(c.dc(), 1, 0, nullptr);
    // With the window origin at x = 1, logical columns 3 to 6 become device columns 2 to 5, which
    // is what the box below reports.
    EXPECT_EQ(plat::IntersectClipRect(c.dc(), 3, 1, 6, 3), plat::SIMPLEREGION);
    EXPECT_EQ(plat::GetClipRgn(c.dc(), saved), 1);
    plat::RECT box{};
    EXPECT_EQ(plat::GetRgnBox(saved, &box), plat::SIMPLEREGION);
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.top, 1);
    EXPECT_EQ(box.right, 5);
    EXPECT_EQ(box.bottom, 3);
    // Larger than the bitmap on all sides, so only the clip decides which pixels change.
    plat::Rectangle(c.dc(), -5, -5, 20, 20);
    plat::SetWindowOrgEx(c.dc(), 0, 0, nullptr);
    const std::vector<std::string> clipped = {"........", "..BBB...", "..BBB...", "........", "........", "........"};
    EXPECT_EQ(c.picture(), clipped);

    EXPECT_NE(plat::SelectClipRgn(c.dc(), nullptr), plat::ERROR);
    EXPECT_EQ(plat::GetClipRgn(c.dc(), saved), 0);
    // The null pen costs one column and one row, so 9 by 7 fills exactly the 8 by 6 bitmap. This
    // needs the window origin already back at 0.
    plat::Rectangle(c.dc(), 0, 0, 9, 7);
    for (const std::string& row : c.picture()) EXPECT_EQ(row, "BBBBBBBB");
    plat::DeleteObject(saved);
}

TEST(PlatformDraw, SelectedClipRegionIsACopyAndLimitsBlitsAndPixels) {
    Dib dib(Spec(32, 6, -4)), src(Spec(32, 6, -4));
    ASSERT_TRUE(dib.ok() && src.ok());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) src.setPixel32(x, y, 0x123456);
    // Normalised to columns 1 to 3 and rows 1 to 2.
    plat::HRGN region = plat::CreateRectRgn(4, 3, 1, 1);  // corners in any order
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(plat::SelectClipRgn(dib.dc(), region), plat::SIMPLEREGION);
    plat::DeleteObject(region);  // the DC keeps its own copy
    // The blit covers the whole bitmap and the pixel set after it lies at (5, 0), so both would
    // show outside the region if the clip were ignored.
    EXPECT_TRUE(plat::BitBlt(dib.dc(), 0, 0, 6, 4, src.dc(), 0, 0, plat::SRCCOPY));
    plat::SetPixel(dib.dc(), 5, 0, 0xFFFFFF);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(dib.pixel32(x, y) & 0xFFFFFF, x >= 1 && x < 4 && y >= 1 && y < 3 ? 0x123456u : 0u) << x << "," << y;
    // An empty intersection leaves nothing to draw on.
    EXPECT_EQ(plat::IntersectClipRect(dib.dc(), 4, 0, 6, 4), plat::NULLREGION);
    // This pixel is inside the rectangle just passed but outside the old clip. It would turn white
    // if the call replaced the clip instead of intersecting it, or if an empty clip counted as
    // none.
    plat::SetPixel(dib.dc(), 4, 1, 0xFFFFFF);
    EXPECT_EQ(dib.pixel32(4, 1) & 0xFFFFFF, 0u);
}
