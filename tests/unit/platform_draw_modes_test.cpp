// Conformance of the drawing modes, Polyline, the background colour and DrawFocusRect on both
// builds, on 32-bit DIB sections.
#include <gtest/gtest.h>

#include <string>

#include "platform/plat_draw.h"
#include "unit/platform_test_support.h"

namespace {

using namespace plat;
using platform_test::Dib;
using platform_test::Spec;

// The top byte is zero, and the comparisons rely on it: pixels a call must leave alone are
// compared whole, while drawn ones are masked with 0xFFFFFF, so whatever drawing leaves in the top
// byte does not matter.
constexpr std::uint32_t kGround = 0x00123456;

void Fill(const Dib& d, std::uint32_t value) {
    for (int y = 0; y < d.height(); ++y)
        for (int x = 0; x < d.width(); ++x) d.setPixel32(x, y, value);
}

TEST(PlatformDrawModes, ModesAndBackgroundColourAreKeptPerDC) {
    Dib d(Spec(32, 4, -4));
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(GetROP2(d.dc()), R2_COPYPEN);
    EXPECT_EQ(SetROP2(d.dc(), R2_XORPEN), R2_COPYPEN);
    EXPECT_EQ(GetROP2(d.dc()), R2_XORPEN);
    // Valid modes run from 1 to 16, so 0 and 17 lie just outside the range. A refused call returns
    // 0, which is no mode, and the next check shows that it left R2_XORPEN in place.
    for (int bad : {0, 17, -1}) EXPECT_EQ(SetROP2(d.dc(), bad), 0) << bad;
    EXPECT_EQ(GetROP2(d.dc()), R2_XORPEN);
    EXPECT_EQ(SetROP2(nullptr, R2_NOT), 0);
    EXPECT_EQ(GetBkColor(d.dc()), 0xFFFFFFu);
    EXPECT_EQ(SetBkColor(d.dc(), 0x010203), 0xFFFFFFu);
    EXPECT_EQ(GetBkColor(d.dc()), 0x010203u);
    // Black is 0 and a valid previous colour, so failure has to be reported by a value that is not
    // a colour.
    EXPECT_EQ(SetBkColor(nullptr, 0), CLR_INVALID);
}

// The pen's value combined with the pixel's, bit by bit, for each mode.
TEST(PlatformDrawModes, PolylineCombinesThePenWithThePixels) {
    constexpr std::uint32_t kPen = 0x0F0F0F;  // COLORREF and pixel value alike (grey)
    // The ~ operator also sets the top byte, hence the masks on the inverted results. With
    // 0x123456 on the bitmap and the pen 0x0F0F0F, XORPEN gives 0x1D3B59, MASKPEN 0x020406,
    // MERGEPEN 0x1F3F5F and MASKPENNOT 0x0D0B09.
    const struct {
        int mode;
        std::uint32_t expected;
    } cases[] = {
        {R2_BLACK, 0}, {R2_WHITE, 0xFFFFFF}, {R2_COPYPEN, kPen}, {R2_NOTCOPYPEN, ~kPen & 0xFFFFFF},
        {R2_NOP, kGround}, {R2_NOT, ~kGround & 0xFFFFFF}, {R2_XORPEN, kGround ^ kPen},
        {R2_MASKPEN, kGround & kPen}, {R2_MERGEPEN, kGround | kPen}, {R2_NOTXORPEN, ~(kGround ^ kPen) & 0xFFFFFF},
        {R2_MASKPENNOT, kPen & ~kGround & 0xFFFFFF}, {R2_MERGENOTPEN, (kGround | ~kPen) & 0xFFFFFF},
    };
    HPEN pen = CreatePen(PS_SOLID, 1, kPen);
    ASSERT_NE(pen, nullptr);
    for (const auto& c : cases) {
        // A new bitmap and DC for each mode keep pixels and modes from carrying over. The pen is
        // shared, so it is deselected at the end of each pass and deleted only after the loop.
        Dib d(Spec(32, 6, -3));
        ASSERT_TRUE(d.ok());
        Fill(d, kGround);
        HGDIOBJ old = SelectObject(d.dc(), pen);
        SetROP2(d.dc(), c.mode);
        const POINT points[] = {{0, 1}, {4, 1}};
        EXPECT_TRUE(Polyline(d.dc(), points, 2));
        EXPECT_EQ(d.pixel32(0, 1) & 0xFFFFFF, c.expected) << c.mode;
        EXPECT_EQ(d.pixel32(3, 1) & 0xFFFFFF, c.expected) << c.mode;
        EXPECT_EQ(d.pixel32(4, 1), kGround) << c.mode;  // the last point is left out
        EXPECT_EQ(d.pixel32(0, 0), kGround) << c.mode;
        SelectObject(d.dc(), old);
    }
    DeleteObject(pen);
}

TEST(PlatformDrawModes, PolylineIsOpenAndNeedsTwoPoints) {
    Dib d(Spec(32, 6, -6));
    ASSERT_TRUE(d.ok());
    Fill(d, 0);
    HPEN pen = CreatePen(PS_SOLID, 1, 0xFFFFFF);
    HGDIOBJ old = SelectObject(d.dc(), pen);
    // Right along y = 1, down x = 4, then back left along y = 4. An edge closing the figure would
    // run up x = 1 and colour (1, 3).
    const POINT points[] = {{1, 1}, {4, 1}, {4, 4}, {1, 4}};
    EXPECT_FALSE(Polyline(d.dc(), points, 1));
    EXPECT_EQ(d.pixel32(1, 1), 0u);
    ASSERT_TRUE(Polyline(d.dc(), points, 4));
    EXPECT_EQ(d.pixel32(1, 1) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(d.pixel32(4, 3) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(d.pixel32(2, 4) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(d.pixel32(1, 4), 0u);  // the end point
    EXPECT_EQ(d.pixel32(1, 3), 0u);  // not closed
    EXPECT_EQ(d.pixel32(2, 2), 0u);  // nothing filled
    SelectObject(d.dc(), old);
    DeleteObject(pen);
}

TEST(PlatformDrawModes, RectangleOutlinesTakeTheMode) {
    Dib d(Spec(32, 6, -6));
    ASSERT_TRUE(d.ok());
    Fill(d, kGround);
    // With a solid brush the interior would be painted too, and (2, 2) could not show that only
    // the outline changed.
    HGDIOBJ oldBrush = SelectObject(d.dc(), GetStockObject(NULL_BRUSH));
    SetROP2(d.dc(), R2_NOT);
    ASSERT_TRUE(Rectangle(d.dc(), 1, 1, 5, 5));
    EXPECT_EQ(d.pixel32(1, 1) & 0xFFFFFF, ~kGround & 0xFFFFFF);
    EXPECT_EQ(d.pixel32(4, 4) & 0xFFFFFF, ~kGround & 0xFFFFFF);
    EXPECT_EQ(d.pixel32(2, 2), kGround);
    EXPECT_EQ(d.pixel32(5, 5), kGround);
    // R2_NOT undoes itself: 0x123456 becomes 0xEDCBA9 and then 0x123456 again. This also needs the
    // corner (1, 1) to be inverted an odd number of times per call, since two inversions would
    // cancel out.
    ASSERT_TRUE(Rectangle(d.dc(), 1, 1, 5, 5));
    EXPECT_EQ(d.pixel32(1, 1) & 0xFFFFFF, kGround);
    // FillRect is not a shape: the mode does not apply.
    const RECT r{0, 0, 1, 1};
    FillRect(d.dc(), &r, GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(d.pixel32(0, 0) & 0xFFFFFF, 0xFFFFFFu);
    SelectObject(d.dc(), oldBrush);
}

TEST(PlatformDrawModes, AFocusRectangleInvertsEveryOtherEdgePixel) {
    constexpr int kW = 9, kH = 7;
    Dib d(Spec(32, kW, -kH));
    ASSERT_TRUE(d.ok());
    Fill(d, 0);
    // The edges lie on columns 1 and 7 and rows 1 and 5. The inverted pixels are those edge pixels
    // where x + y is even, so (1, 1) and (1, 3) change but (1, 2) does not.
    const RECT r{1, 1, 8, 6};
    ASSERT_TRUE(DrawFocusRect(d.dc(), &r));
    std::string seen;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) seen += (d.pixel32(x, y) & 0xFFFFFF) != 0 ? '#' : '.';
        seen += '\n';
    }
    EXPECT_EQ(seen,
              ".........\n"
              ".#.#.#.#.\n"
              ".........\n"
              ".#.....#.\n"
              ".........\n"
              ".#.#.#.#.\n"
              ".........\n");
    // Drawing the same rectangle again inverts the same pixels back, which is how a focus
    // rectangle is erased.
    ASSERT_TRUE(DrawFocusRect(d.dc(), &r));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) EXPECT_EQ(d.pixel32(x, y) & 0xFFFFFF, 0u) << x << "," << y;
}

}  // namespace
