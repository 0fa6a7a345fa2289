// Conformance of the text subset of the platform (plat_text.h), on both builds. The fonts differ in
// shape (the headless build has its own glyphs, Wine real ones), so these tests assert what holds
// for any font: where pixels may appear, in which colour, relations between measurements and
// positions.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/plat_text.h"
#include "unit/platform_test_support.h"
#include "unit/text_test_support.h"

using namespace platform_test;
using namespace text_test;

namespace {

constexpr std::uint32_t kPaper = 0x00204060;  // 32-bit pixel values: 0x00RRGGBB
// The same red in two byte orders: a COLORREF keeps red in its low byte, giving 0x000000FF, while
// a 32-bit pixel keeps it in bits 16 to 23. Pass kInk to the colour setters and compare pixels
// read back with kInkPixel.
constexpr plat::COLORREF kInk = Rgb(255, 0, 0);
constexpr std::uint32_t kInkPixel = 0x00FF0000;

// A 32-bit top-down section filled with kPaper, with the test font selected.
class Canvas {
public:
    // The negated height asks Spec for a top-down section, so y = 0 is the first row, the same way
    // text coordinates run. selected_ takes the font the DC had before and doubles as the success
    // flag: it stays null when the section or the font could not be made, and ok() reports that.
    Canvas(int width, int height, int fontHeight = -16) : dib_(Spec(32, width, -height)), font_(fontHeight) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) dib_.setPixel32(x, y, kPaper);
        if (dib_.ok() && font_.get() != nullptr) selected_ = plat::SelectObject(dib_.dc(), font_.get());
    }
    // This body runs before the members are destroyed, so the DC gets its former font back while
    // font_ still exists. GDI does not properly delete a font that is selected in a DC.
    ~Canvas() {
        if (selected_ != nullptr) plat::SelectObject(dib_.dc(), selected_);
    }
    bool ok() const { return selected_ != nullptr; }
    plat::HDC dc() const { return dib_.dc(); }
    const Dib& dib() const { return dib_; }
    // Anything that is not paper counts, including a background filled in opaque mode. To measure
    // glyphs alone, call Transparent first.
    Box Ink() const {
        return BoxOf(dib_.width(), dib_.height(), [&](int x, int y) { return dib_.pixel32(x, y) != kPaper; });
    }
    // Pixels that are neither paper nor `pixel`.
    int Others(std::uint32_t pixel) const {
        return BoxOf(dib_.width(), dib_.height(), [&](int x, int y) {
                   const std::uint32_t v = dib_.pixel32(x, y);
                   return v != kPaper && v != pixel;
               }).count;
    }
    // Resets the pixels but not the DC: text colour, background mode, alignment and window origin
    // carry over to the next drawing call.
    void Clear() const {
        for (int y = 0; y < dib_.height(); ++y)
            for (int x = 0; x < dib_.width(); ++x) dib_.setPixel32(x, y, kPaper);
    }
    plat::SIZE Extent(const char* text) const {
        plat::SIZE size{};
        plat::GetTextExtentPoint32A(dib_.dc(), text, static_cast<int>(std::strlen(text)), &size);
        return size;
    }

private:
    // Members are destroyed in reverse order, so the font goes before the section and its DC. The
    // destructor has deselected it by then.
    Dib dib_;
    Font font_;
    plat::HGDIOBJ selected_ = nullptr;
};

// In transparent mode a drawing call changes glyph pixels alone, which is what lets Ink measure
// glyph shapes and Others(kInkPixel) be expected to be 0. In the default OPAQUE mode the
// background would count as ink.
void Transparent(const Canvas& c) {
    plat::SetBkMode(c.dc(), plat::TRANSPARENT);
    plat::SetTextColor(c.dc(), kInk);
}

// Clears first, so the box describes this one call. The alignment stays set in the DC afterwards,
// and later direct ExtTextOutA calls on the same canvas use it.
Box TextBox(Canvas& c, int x, int y, plat::UINT align, const char* text) {
    c.Clear();
    plat::SetTextAlign(c.dc(), align);
    plat::ExtTextOutA(c.dc(), x, y, 0, nullptr, text, static_cast<plat::UINT>(std::strlen(text)), nullptr);
    return c.Ink();
}

// DrawTextExA takes a writable buffer, hence the copy; -1 tells it to stop at the terminating
// zero. r goes both ways: with DT_CALCRECT it comes back as the measured rectangle. The result is
// the text height.
int DrawText(const Canvas& c, const char* text, plat::RECT& r, plat::UINT format, plat::DRAWTEXTPARAMS* p = nullptr) {
    std::string copy(text);
    return plat::DrawTextExA(c.dc(), copy.data(), -1, &r, format, p);
}

}  // namespace

// --- fonts and DC state ---

TEST(PlatformText, FontsSelectAndDeleteLikeOtherObjects) {
    EXPECT_EQ(plat::CreateFontIndirectA(nullptr), nullptr);
    Dib dib(Spec(32, 8, 8));
    ASSERT_TRUE(dib.ok());
    Font font(-20);
    ASSERT_NE(font.get(), nullptr);
    // A DC starts with a font of its own, which selecting another returns.
    plat::HGDIOBJ initial = plat::SelectObject(dib.dc(), font.get());
    ASSERT_NE(initial, nullptr);
    // Selecting the initial font again must hand back the test font, and it also takes that font
    // out of the DC before `font` is destroyed.
    EXPECT_EQ(plat::SelectObject(dib.dc(), initial), font.get());
    EXPECT_EQ(plat::SelectObject(nullptr, font.get()), nullptr);

    // This font is never selected into a DC, so the first delete can succeed. The second passes a
    // handle that is already gone and must report failure.
    const plat::LOGFONTA lf = TestLogFont(12);
    plat::HFONT other = plat::CreateFontIndirectA(&lf);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(plat::DeleteObject(other));
    EXPECT_FALSE(plat::DeleteObject(other));
}

TEST(PlatformText, TextStateSettersReturnThePreviousValue) {
    Dib dib(Spec(32, 4, 4));
    ASSERT_TRUE(dib.ok());
    const plat::HDC dc = dib.dc();
    EXPECT_EQ(plat::GetTextColor(dc), 0u);
    EXPECT_EQ(plat::GetBkMode(dc), plat::OPAQUE);
    EXPECT_EQ(plat::GetTextAlign(dc), plat::TA_LEFT | plat::TA_TOP);
    // The second call returns what the first one stored and puts black back, so one pair of calls
    // checks both the setter and its return value.
    EXPECT_EQ(plat::SetTextColor(dc, Rgb(1, 2, 3)), 0u);
    EXPECT_EQ(plat::SetTextColor(dc, 0), Rgb(1, 2, 3));
    EXPECT_EQ(plat::SetBkMode(dc, plat::TRANSPARENT), plat::OPAQUE);
    EXPECT_EQ(plat::GetBkMode(dc), plat::TRANSPARENT);
    EXPECT_EQ(plat::SetTextAlign(dc, plat::TA_RIGHT | plat::TA_BASELINE), plat::TA_LEFT | plat::TA_TOP);
    EXPECT_EQ(plat::GetTextAlign(dc), plat::TA_RIGHT | plat::TA_BASELINE);

    // The failure values differ because 0 is a valid colour (black) and a valid alignment (TA_LEFT
    // | TA_TOP), so those two setters need another marker. Background modes start at 1, which
    // leaves 0 free.
    EXPECT_EQ(plat::SetTextColor(nullptr, 0), plat::CLR_INVALID);
    EXPECT_EQ(plat::SetBkMode(nullptr, plat::OPAQUE), 0);
    EXPECT_EQ(plat::SetTextAlign(nullptr, 0), plat::GDI_ERROR);
}

TEST(PlatformText, MeasurementsGrowWithTextAndFont) {
    // An 8 × 8 surface is enough: the test measures text and draws none, and measurements do not
    // depend on the size of the bitmap.
    Canvas small(8, 8, -12), large(8, 8, -36);
    ASSERT_TRUE(small.ok() && large.ok());
    const plat::SIZE shortText = small.Extent("abc"), longText = small.Extent("abcabc");
    EXPECT_GT(shortText.cx, 0);
    EXPECT_GT(longText.cx, shortText.cx);
    EXPECT_EQ(longText.cy, shortText.cy);
    plat::TEXTMETRICA smallMetrics{}, largeMetrics{};
    ASSERT_TRUE(plat::GetTextMetricsA(small.dc(), &smallMetrics));
    ASSERT_TRUE(plat::GetTextMetricsA(large.dc(), &largeMetrics));
    // The extent's height is the font's line height, not the height of the particular glyphs,
    // which is why "abc" and "abcabc" agree in cy.
    EXPECT_EQ(shortText.cy, smallMetrics.tmHeight);
    EXPECT_EQ(smallMetrics.tmAscent + smallMetrics.tmDescent, smallMetrics.tmHeight);
    EXPECT_GT(largeMetrics.tmHeight, smallMetrics.tmHeight);
    EXPECT_GT(large.Extent("abc").cx, shortText.cx);
    EXPECT_FALSE(plat::GetTextMetricsA(nullptr, &smallMetrics));
}

// --- ExtTextOutA ---

TEST(PlatformText, TransparentTextDrawsOnlyTheTextColourInsideTheClip) {
    Canvas c(120, 40);
    ASSERT_TRUE(c.ok());
    Transparent(c);
    // The text starts at (4, 4), 16 pixels left of and 4 above the clip's corner, so a missing
    // clip shows up as ink outside it. The minimum count below keeps an empty drawing from
    // passing.
    const plat::RECT clip{20, 8, 70, 30};
    ASSERT_TRUE(plat::ExtTextOutA(c.dc(), 4, 4, plat::ETO_CLIPPED, &clip, "WWWWWWWWWWWW", 12, nullptr));
    const Box ink = c.Ink();
    EXPECT_GT(ink.count, 20);
    EXPECT_TRUE(ink.Inside(clip.left, clip.top, clip.right, clip.bottom))
        << ink.left << "," << ink.top << " " << ink.right << "," << ink.bottom;
    EXPECT_EQ(c.Others(kInkPixel), 0);

    // Without ETO_CLIPPED the rectangle does not clip.
    c.Clear();
    plat::ExtTextOutA(c.dc(), 4, 4, 0, &clip, "WWWWWWWWWWWW", 12, nullptr);
    EXPECT_LT(c.Ink().left, clip.left);
}

TEST(PlatformText, OpaqueModeFillsTheTextExtentWithTheBackground) {
    Canvas c(120, 40);
    ASSERT_TRUE(c.ok());
    plat::SetTextColor(c.dc(), kInk);  // background colour and mode: the defaults, white and OPAQUE
    plat::ExtTextOutA(c.dc(), 10, 5, 0, nullptr, "Hi there", 8, nullptr);
    const plat::SIZE extent = c.Extent("Hi there");
    const Box all = c.Ink();
    EXPECT_EQ(all.left, 10);
    EXPECT_EQ(all.top, 5);
    // In opaque mode the whole text cell is painted, including the blank space around the glyphs,
    // so the changed box equals the measured extent exactly rather than the tighter glyph box.
    EXPECT_EQ(all.Width(), extent.cx);
    EXPECT_EQ(all.Height(), extent.cy);
    // Inside the box every pixel is text or background colour.
    auto count = [&](std::uint32_t pixel) {
        return BoxOf(120, 40, [&](int x, int y) { return c.dib().pixel32(x, y) == pixel; }).count;
    };
    const int white = count(0x00FFFFFF), ink = count(kInkPixel);
    EXPECT_GT(white, ink);
    EXPECT_GT(ink, 0);
    // The two colours must account for all changed pixels. A blended edge pixel would be a third
    // colour and make the sum fall short.
    EXPECT_EQ(white + ink, all.count);
}

TEST(PlatformText, AlignmentMovesTheTextByItsExtent) {
    Canvas c(200, 80);
    ASSERT_TRUE(c.ok());
    Transparent(c);
    const char* text = "Align me";
    const plat::SIZE extent = c.Extent(text);
    plat::TEXTMETRICA tm{};
    ASSERT_TRUE(plat::GetTextMetricsA(c.dc(), &tm));
    // The reference position leaves room to the left and above, so moving the text by its extent
    // should not push glyphs off the canvas. The equal pixel counts below rely on that.
    const Box left = TextBox(c, 100, 30, plat::TA_LEFT | plat::TA_TOP, text);
    ASSERT_GT(left.count, 0);
    struct Case {
        plat::UINT align;
        int dx, dy;  // expected shift against TA_LEFT | TA_TOP
    } cases[] = {
        {plat::TA_RIGHT | plat::TA_TOP, -extent.cx, 0},
        {plat::TA_CENTER | plat::TA_TOP, -extent.cx / 2, 0},
        {plat::TA_LEFT | plat::TA_BOTTOM, 0, -tm.tmHeight},
        {plat::TA_LEFT | plat::TA_BASELINE, 0, -tm.tmAscent},
    };
    // For an extent 61 wide, centring expects a shift of -61 / 2 = -30; the tolerance of 1 allows
    // the platform to round the half pixel the other way.
    for (const Case& k : cases) {
        const Box moved = TextBox(c, 100, 30, k.align, text);
        EXPECT_EQ(moved.count, left.count) << k.align;
        EXPECT_NEAR(moved.left - left.left, k.dx, 1) << k.align;
        EXPECT_NEAR(moved.top - left.top, k.dy, 1) << k.align;
    }
}

TEST(PlatformText, TheWindowOriginShiftsText) {
    Canvas c(120, 40);
    ASSERT_TRUE(c.ok());
    Transparent(c);
    const Box plain = TextBox(c, 30, 10, 0, "Moved");
    // Device position is logical position minus the window origin, so text at (30, 10) lands at
    // (20, 6). This is a whole-pixel move, hence the exact comparisons below.
    plat::SetWindowOrgEx(c.dc(), 10, 4, nullptr);
    const plat::RECT clip{30, 10, 120, 40};  // logical: clips the device pixels 20..110, 6..36
    c.Clear();
    plat::ExtTextOutA(c.dc(), 30, 10, plat::ETO_CLIPPED, &clip, "Moved", 5, nullptr);
    const Box moved = c.Ink();
    EXPECT_EQ(moved.count, plain.count);
    EXPECT_EQ(moved.left, plain.left - 10);
    EXPECT_EQ(moved.top, plain.top - 4);
}

// --- DrawTextExA ---

TEST(PlatformText, CalcRectMeasuresWithoutDrawingAndHoldsWhatIsDrawn) {
    Canvas c(240, 120);
    ASSERT_TRUE(c.ok());
    Transparent(c);
    const char* text = "Hello World";
    plat::RECT r{10, 10, 230, 110};
    const int height = DrawText(c, text, r, plat::DT_CALCRECT | plat::DT_SINGLELINE);
    EXPECT_GT(height, 0);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(r.bottom - r.top, height);
    EXPECT_EQ(r.right - r.left, c.Extent(text).cx);
    EXPECT_EQ(c.Ink().count, 0);

    // A fresh rectangle is needed because r now holds the measured box, which the drawn ink is
    // compared with. DT_NOCLIP matters too: with clipping, the containment check could pass merely
    // because stray pixels were cut off.
    plat::RECT draw{10, 10, 230, 110};
    EXPECT_EQ(DrawText(c, text, draw, plat::DT_SINGLELINE | plat::DT_NOCLIP), height);
    const Box ink = c.Ink();
    EXPECT_GT(ink.count, 0);
    // One pixel of slack on the left and right, since a glyph may reach slightly beyond its
    // advance width.
    EXPECT_TRUE(ink.Inside(r.left - 1, r.top, r.right + 1, r.bottom));
    EXPECT_EQ(c.Others(kInkPixel), 0);
}

TEST(PlatformText, LinesBreakAtNewlinesAndWordsWrapInTheWidth) {
    Canvas c(300, 200);
    ASSERT_TRUE(c.ok());
    plat::RECT one{0, 0, 300, 200};
    // The height of one line is the unit for the rest of the test: heights below are expected as
    // multiples of it.
    const int line = DrawText(c, "one", one, plat::DT_CALCRECT);
    ASSERT_GT(line, 0);
    // A carriage return followed by a newline is one break, not two, and a lone carriage return
    // breaks as well.
    for (const char* twoLines : {"one\ntwo", "one\r\ntwo", "one\rtwo"}) {
        plat::RECT r{0, 0, 300, 200};
        EXPECT_EQ(DrawText(c, twoLines, r, plat::DT_CALCRECT), 2 * line) << twoLines;
    }
    plat::RECT single{0, 0, 300, 200};
    EXPECT_EQ(DrawText(c, "one\ntwo", single, plat::DT_CALCRECT | plat::DT_SINGLELINE), line);

    const char* words = "several short words that cannot fit on one narrow line";
    // Twice the width of "several " leaves room for any single word of the sentence, while the
    // whole sentence needs at least three lines.
    const int wordWidth = c.Extent("several ").cx * 2;
    plat::RECT wrapped{0, 0, wordWidth, 200};
    const int height = DrawText(c, words, wrapped, plat::DT_CALCRECT | plat::DT_WORDBREAK);
    EXPECT_GE(height, 3 * line);
    EXPECT_EQ(height % line, 0);
    EXPECT_LE(wrapped.right, wordWidth);  // every line fits: the width shrinks to the widest
    plat::RECT unwrapped{0, 0, wordWidth, 200};
    // Without DT_WORDBREAK the sentence stays on one line and the measured right edge grows past
    // the width passed in.
    EXPECT_EQ(DrawText(c, words, unwrapped, plat::DT_CALCRECT), line);
    EXPECT_EQ(unwrapped.right, c.Extent(words).cx);

    // Drawn wrapped, the text stays within the rectangle.
    Transparent(c);
    plat::RECT box{0, 0, wordWidth, 200};
    EXPECT_EQ(DrawText(c, words, box, plat::DT_WORDBREAK), height);
    // No Clear is needed before this: the earlier calls all had DT_CALCRECT, so this is the first
    // ink on the canvas.
    EXPECT_TRUE(c.Ink().Inside(0, 0, wordWidth, height));
}

TEST(PlatformText, AlignmentPlacesTextInTheRectangle) {
    Canvas c(300, 100);
    ASSERT_TRUE(c.ok());
    Transparent(c);
    const plat::RECT area{20, 10, 280, 90};
    // Works on a copy of the area and a cleared canvas, so the variants are independent.
    // DT_SINGLELINE is added because DT_VCENTER and DT_BOTTOM take effect only together with it.
    auto drawn = [&](plat::UINT format, int* result = nullptr) {
        c.Clear();
        plat::RECT r = area;
        const int h = DrawText(c, "Centre", r, format | plat::DT_SINGLELINE);
        if (result) *result = h;
        return c.Ink();
    };
    const Box left = drawn(plat::DT_LEFT), centred = drawn(plat::DT_CENTER), right = drawn(plat::DT_RIGHT);
    ASSERT_GT(left.count, 0);
    const int width = c.Extent("Centre").cx;
    EXPECT_EQ(centred.count, left.count);
    // The area is 260 wide. Text 60 wide would move by (260 - 60) / 2 = 100 when centred and by
    // 200 when right-aligned.
    EXPECT_NEAR(centred.left - left.left, (area.right - area.left - width) / 2, 1);
    EXPECT_NEAR(right.left - left.left, area.right - area.left - width, 1);
    // Centred ink sits in the middle of the rectangle within a couple of pixels (side bearings).
    EXPECT_NEAR((centred.left + centred.right) / 2, (area.left + area.right) / 2, 2);

    int top = 0, middle = 0, bottom = 0;
    const Box high = drawn(plat::DT_TOP, &top), mid = drawn(plat::DT_VCENTER, &middle),
              low = drawn(plat::DT_BOTTOM, &bottom);
    // The area is 80 high. With a tmHeight of 16, centred text would start 32 below the top and
    // report 48, and bottom text would start 64 below and report 80.
    plat::TEXTMETRICA tm{};
    ASSERT_TRUE(plat::GetTextMetricsA(c.dc(), &tm));
    EXPECT_EQ(top, tm.tmHeight);
    // Centred and bottom text report how far below the top their text ends.
    EXPECT_NEAR(middle, (area.bottom - area.top + tm.tmHeight) / 2, 1);
    EXPECT_EQ(bottom, area.bottom - area.top);
    EXPECT_NEAR(mid.top - high.top, (area.bottom - area.top - tm.tmHeight) / 2, 1);
    EXPECT_EQ(low.top - high.top, area.bottom - area.top - tm.tmHeight);
}

TEST(PlatformText, DrawTextClipsToItsRectangleUnlessToldNot) {
    Canvas c(200, 60);
    ASSERT_TRUE(c.ok());
    Transparent(c);
    // The rectangle is narrower than the text and only 10 high against a 16-pixel font, so both
    // directions are clipped.
    plat::RECT r{30, 10, 60, 20};
    DrawText(c, "Far too long for this", r, plat::DT_SINGLELINE);
    const Box clipped = c.Ink();
    EXPECT_GT(clipped.count, 0);
    EXPECT_TRUE(clipped.Inside(30, 10, 60, 20));
    c.Clear();
    DrawText(c, "Far too long for this", r, plat::DT_SINGLELINE | plat::DT_NOCLIP);
    EXPECT_GT(c.Ink().right, 60);
}

TEST(PlatformText, MarginsTabsAndPrefixes) {
    Canvas c(400, 60);
    ASSERT_TRUE(c.ok());
    Transparent(c);
    // The first field must hold the structure's size; then come tab length, left margin and right
    // margin. All zero gives the baseline position for the margin check.
    plat::DRAWTEXTPARAMS params{sizeof(plat::DRAWTEXTPARAMS), 0, 0, 0, 0};
    plat::RECT r{10, 10, 390, 50};
    DrawText(c, "Margin", r, plat::DT_SINGLELINE, &params);
    const Box plain = c.Ink();
    c.Clear();
    params.iLeftMargin = 25;
    r = plat::RECT{10, 10, 390, 50};
    DrawText(c, "Margin", r, plat::DT_SINGLELINE, &params);
    EXPECT_EQ(c.Ink().left - plain.left, 25);

    // Wider tab stops push the text after a tab further.
    auto tabbed = [&](int tabLength) {
        // DT_EXPANDTABS makes the tab advance to a stop, and DT_TABSTOP makes the call take the
        // distance between stops from this structure, in average character widths.
        plat::DRAWTEXTPARAMS p{sizeof(plat::DRAWTEXTPARAMS), tabLength, 0, 0, 0};
        plat::RECT m{0, 0, 400, 60};
        DrawText(c, "a\tb", m, plat::DT_CALCRECT | plat::DT_SINGLELINE | plat::DT_EXPANDTABS | plat::DT_TABSTOP, &p);
        return m.right;
    };
    EXPECT_GT(tabbed(8), tabbed(2));
    EXPECT_GT(tabbed(2), c.Extent("ab").cx);

    // '&' marks a prefix and is not drawn; "&&" is one '&'; DT_NOPREFIX shows them all.
    auto width = [&](const char* text, plat::UINT format) {
        // The left edge is 0, so the right edge after DT_CALCRECT is the text width.
        plat::RECT m{0, 0, 400, 60};
        DrawText(c, text, m, plat::DT_CALCRECT | plat::DT_SINGLELINE | format);
        return m.right;
    };
    // Extent treats '&' as an ordinary character, so it can serve as the reference for what should
    // remain visible after prefix handling.
    EXPECT_EQ(width("&File", 0), c.Extent("File").cx);
    EXPECT_EQ(width("&File", plat::DT_NOPREFIX), c.Extent("&File").cx);
    EXPECT_EQ(width("A&&B", 0), c.Extent("A&B").cx);
}

TEST(PlatformText, DrawTextOfNoCharactersDrawsNothing) {
    Canvas c(20, 20);
    ASSERT_TRUE(c.ok());
    Transparent(c);
    plat::RECT r{0, 0, 20, 20};
    // A writable array, because DrawTextExA does not take a const string. The count of 0 below
    // means no characters, unlike -1, which would measure up to the terminator.
    char text[] = "x";
    EXPECT_EQ(plat::DrawTextExA(c.dc(), text, 0, &r, 0, nullptr), 0);
    EXPECT_EQ(plat::DrawTextExA(nullptr, text, 1, &r, 0, nullptr), 0);
    EXPECT_EQ(c.Ink().count, 0);
}
