// The headless platform's built-in font (what a machine without font files draws with), pixel for
// pixel: glyph placement and scaling, the styles, the metrics it reports, DrawTextExA's exact
// layout, and GDI object bookkeeping of the text calls. The fixture turns the font files off.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "korvel/surface.h"
#include "platform/headless/gdi_text.h"
#include "platform/headless_control.h"
#include "platform/plat_text.h"
#include "unit/platform_test_support.h"
#include "unit/text_test_support.h"

using namespace platform_test;
namespace glyphs = plat::headless::detail;

namespace {

constexpr std::uint32_t kInkPixel = 0x00FFFFFF;  // white text on the zeroed section

// A zeroed 32-bit top-down section with a font of the given description selected, text drawn
// white and transparently.
class Sheet {
public:
    Sheet(int width, int height, const plat::LOGFONTA& lf) : dib_(Spec(32, width, -height)) {
        font_ = plat::CreateFontIndirectA(&lf);
        old_ = plat::SelectObject(dib_.dc(), font_);
        plat::SetTextColor(dib_.dc(), 0xFFFFFF);
        plat::SetBkMode(dib_.dc(), plat::TRANSPARENT);
    }
    ~Sheet() {
        plat::SelectObject(dib_.dc(), old_);
        plat::DeleteObject(font_);
    }
    plat::HDC dc() const { return dib_.dc(); }
    bool Ink(int x, int y) const {
        return x >= 0 && y >= 0 && x < dib_.width() && y < dib_.height() && dib_.pixel32(x, y) == kInkPixel;
    }
    text_test::Box Box() const {
        return text_test::BoxOf(dib_.width(), dib_.height(), [&](int x, int y) { return dib_.pixel32(x, y) != 0; });
    }
    void Text(int x, int y, const char* text) const {
        plat::ExtTextOutA(dib_.dc(), x, y, 0, nullptr, text, static_cast<plat::UINT>(std::strlen(text)), nullptr);
    }
    int Draw(const char* text, plat::RECT& r, plat::UINT format, plat::DRAWTEXTPARAMS* p = nullptr) const {
        std::string copy(text);
        return plat::DrawTextExA(dib_.dc(), copy.data(), -1, &r, format, p);
    }
    const Dib& dib() const { return dib_; }

private:
    Dib dib_;
    plat::HFONT font_ = nullptr;
    plat::HGDIOBJ old_ = nullptr;
};

plat::LOGFONTA Described(plat::LONG height, plat::LONG weight = plat::FW_NORMAL) {
    plat::LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    return lf;
}

bool DesignInk(unsigned char c, int column, int row) {
    return column < glyphs::kGlyphInkColumns && (glyphs::GlyphRows(c)[row] & (0x10 >> column)) != 0;
}

// Whether the sheet shows character c at its design scaled by `scale` with its cell at (x, y),
// and nothing else.
::testing::AssertionResult ShowsGlyph(const Sheet& s, unsigned char c, int x, int y, int scale) {
    const Dib& d = s.dib();
    for (int py = 0; py < d.height(); ++py)
        for (int px = 0; px < d.width(); ++px) {
            const int cx = px - x, cy = py - y;
            const bool inCell = cx >= 0 && cy >= 0 && cx < glyphs::kGlyphCellWidth * scale &&
                                cy < glyphs::kGlyphCellHeight * scale;
            const bool want = inCell && DesignInk(c, cx / scale, cy / scale);
            if (s.Ink(px, py) != want)
                return ::testing::AssertionFailure() << "pixel " << px << "," << py << (want ? " missing" : " extra");
        }
    return ::testing::AssertionSuccess();
}

class HeadlessText : public ::testing::Test {
protected:
    void SetUp() override { plat::headless::ConfigureFonts(plat::headless::FontSource::BuiltIn); }
    void TearDown() override { plat::headless::ConfigureFonts(plat::headless::FontSource::System); }
};

}  // namespace

TEST_F(HeadlessText, GlyphsFollowTheirDesignAtWholeScales) {
    for (int scale : {1, 2, 3}) {
        for (int c : {int{'A'}, int{'g'}, int{'@'}, int{'~'}, 0x80}) {
            Sheet s(40, 40, Described(glyphs::kGlyphCellHeight * scale));
            s.Text(3, 2, std::string(1, static_cast<char>(c)).c_str());
            EXPECT_TRUE(ShowsGlyph(s, static_cast<unsigned char>(c), 3, 2, scale)) << c << " at scale " << scale;
        }
    }
    // Characters without a picture of their own share the hollow box.
    EXPECT_EQ(std::memcmp(glyphs::GlyphRows(0x80), glyphs::GlyphRows(7), glyphs::kGlyphCellHeight), 0);
    EXPECT_NE(std::memcmp(glyphs::GlyphRows(0x80), glyphs::GlyphRows(' '), glyphs::kGlyphCellHeight), 0);
}

TEST_F(HeadlessText, MetricsFollowTheRequestedSize) {
    struct Case {
        plat::LONG height, width, weight;
        int cell, ascent, advance;
    } cases[] = {
        {0, 0, 0, 10, 8, 6},          {10, 0, 400, 10, 8, 6},    {20, 0, 400, 20, 16, 12},
        {-9, 0, 400, 10, 8, 6},       {-18, 0, 400, 20, 16, 12}, {15, 0, 400, 15, 12, 9},
        {20, 0, 700, 20, 16, 14},     {20, 10, 400, 20, 16, 10}, {20, 10, 700, 20, 16, 10},
        {1, 0, 400, 1, 1, 1},
    };
    for (const Case& k : cases) {
        plat::LOGFONTA lf = Described(k.height, k.weight);
        lf.lfWidth = k.width;
        Sheet s(4, 4, lf);
        plat::TEXTMETRICA tm{};
        ASSERT_TRUE(plat::GetTextMetricsA(s.dc(), &tm));
        EXPECT_EQ(tm.tmHeight, k.cell) << k.height;
        EXPECT_EQ(tm.tmAscent, k.ascent) << k.height;
        EXPECT_EQ(tm.tmAveCharWidth, k.advance) << k.height << " " << k.weight;
        plat::SIZE size{};
        ASSERT_TRUE(plat::GetTextExtentPoint32A(s.dc(), "abcd", 4, &size));
        EXPECT_EQ(size.cx, 4 * k.advance);
        EXPECT_EQ(size.cy, k.cell);
    }
}

TEST_F(HeadlessText, StylesWidenSlantAndRule) {
    Sheet plain(40, 30, Described(10));
    plain.Text(2, 2, "I");
    Sheet bold(40, 30, Described(10, plat::FW_BOLD));
    bold.Text(2, 2, "I");
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) EXPECT_EQ(bold.Ink(x, y), plain.Ink(x, y) || plain.Ink(x - 1, y)) << x << "," << y;

    plat::LOGFONTA lf = Described(10);
    lf.lfUnderline = 1;
    lf.lfStrikeOut = 1;
    Sheet ruled(40, 30, lf);
    ruled.Text(2, 2, "  ");  // spaces: only the lines
    const text_test::Box box = ruled.Box();
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.right, 14);
    for (int x = 2; x < 14; ++x) {
        EXPECT_TRUE(ruled.Ink(x, 2 + 8)) << "underline under the baseline";
        EXPECT_TRUE(ruled.Ink(x, 2 + 5)) << "strike-out through the middle";
    }
    EXPECT_EQ(box.count, 24);

    lf = Described(20);
    lf.lfItalic = 1;
    Sheet italic(40, 40, lf);
    italic.Text(4, 4, "l");
    Sheet upright(40, 40, Described(20));
    upright.Text(4, 4, "l");
    // The top leans right of the upright stem, the baseline row stays.
    auto leftmost = [](const Sheet& s, int y) {
        for (int x = 0; x < 40; ++x)
            if (s.Ink(x, y)) return x;
        return -1;
    };
    EXPECT_GT(leftmost(italic, 4 + 2), leftmost(upright, 4 + 2));
    EXPECT_EQ(leftmost(italic, 4 + 15), leftmost(upright, 4 + 15));
}

TEST_F(HeadlessText, ExtTextOutPlacesAndFillsExactly) {
    Sheet s(100, 40, Described(10));
    plat::SetTextAlign(s.dc(), plat::TA_CENTER | plat::TA_BASELINE);
    s.Text(50, 20, "ab");  // 12 wide, ascent 8: the cells start at (44, 12)
    EXPECT_TRUE(s.Box().Inside(44, 12, 56, 22));
    EXPECT_TRUE(s.Ink(44 + 1, 12 + 3));  // 'a' row 3: ".###."
    plat::SetTextAlign(s.dc(), plat::TA_LEFT | plat::TA_TOP);

    Sheet o(30, 20, Described(10));
    const plat::RECT r{5, 5, 15, 9};
    plat::ExtTextOutA(o.dc(), 0, 0, plat::ETO_OPAQUE, &r, "", 0, nullptr);
    const text_test::Box filled = o.Box();  // the default background colour is white
    EXPECT_EQ(filled.count, 40);
    EXPECT_EQ(filled.left, 5);
    EXPECT_EQ(filled.bottom, 9);

    // Spacing from the caller's array.
    Sheet spaced(60, 20, Described(10));
    const int dx[2] = {20, 6};
    plat::ExtTextOutA(spaced.dc(), 0, 0, 0, nullptr, "II", 2, dx);
    EXPECT_TRUE(spaced.Ink(2, 1) && spaced.Ink(22, 1));
}

TEST_F(HeadlessText, DrawTextLayoutIsExact) {
    Sheet s(200, 100, Described(10));
    plat::RECT r{10, 5, 40, 100};  // room for five characters
    // A word joins a line only with the space after it: "aa " then "bb cc".
    EXPECT_EQ(s.Draw("aa bb cc", r, plat::DT_CALCRECT | plat::DT_WORDBREAK), 20);
    EXPECT_EQ(r.right, 40);
    EXPECT_EQ(r.bottom, 25);
    r = plat::RECT{10, 5, 46, 100};  // six characters: the space after "bb" fits, and counts
    EXPECT_EQ(s.Draw("aa bb cc", r, plat::DT_CALCRECT | plat::DT_WORDBREAK), 20);
    EXPECT_EQ(r.right, 46);
    r = plat::RECT{10, 5, 40, 100};
    EXPECT_EQ(s.Draw("abcdefgh ij", r, plat::DT_CALCRECT | plat::DT_WORDBREAK), 20);
    EXPECT_EQ(r.right, 10 + 48);  // a word wider than the line keeps it whole (its space not counted)

    r = plat::RECT{0, 0, 100, 40};
    EXPECT_EQ(s.Draw("abc", r, plat::DT_CENTER | plat::DT_VCENTER | plat::DT_SINGLELINE), 25);
    EXPECT_TRUE(s.Box().Inside(41, 15, 59, 25));
    EXPECT_TRUE(s.Ink(41 + 1, 15 + 3));

    plat::DRAWTEXTPARAMS p{sizeof p, 4, 3, 0, 0};
    r = plat::RECT{0, 0, 200, 20};
    EXPECT_EQ(s.Draw("a\tb", r, plat::DT_CALCRECT | plat::DT_EXPANDTABS | plat::DT_TABSTOP, &p), 10);
    EXPECT_EQ(r.right, 3 + 24 + 6);  // the tab stop 4 characters in, after the left margin

    // A prefixed character is underlined under its own cell only.
    Sheet u(40, 20, Described(10));
    r = plat::RECT{0, 0, 40, 20};
    u.Draw("x&yz", r, plat::DT_SINGLELINE);
    for (int x = 0; x < 18; ++x) EXPECT_EQ(u.Ink(x, 8), x >= 6 && x < 12) << x;
}

// Where Windows would crash or Wine answers 0, the headless build refuses plainly.
TEST_F(HeadlessText, BadArgumentsFail) {
    Sheet s(20, 20, Described(10));
    char text[] = "x";
    plat::RECT r{0, 0, 20, 20};
    EXPECT_EQ(plat::DrawTextExA(s.dc(), text, 1, nullptr, 0, nullptr), 0);
    EXPECT_EQ(plat::DrawTextExA(s.dc(), nullptr, 1, &r, 0, nullptr), 0);
    EXPECT_EQ(plat::DrawTextExA(s.dc(), text, -2, &r, 0, nullptr), 0);
    EXPECT_FALSE(plat::ExtTextOutA(s.dc(), 0, 0, 0, nullptr, nullptr, 3, nullptr));
    EXPECT_EQ(plat::GetTextAlign(nullptr), plat::GDI_ERROR);
    EXPECT_EQ(plat::GetBkMode(nullptr), 0);
    EXPECT_EQ(plat::SetBkMode(s.dc(), 7), 0);
    plat::SIZE size{};
    EXPECT_FALSE(plat::GetTextExtentPoint32A(s.dc(), "x", -1, &size));
    EXPECT_EQ(s.Box().count, 0);
}

TEST_F(HeadlessText, DeletedFontsFallBackToTheStockFont) {
    Dib dib(Spec(32, 8, 8));
    const plat::LOGFONTA lf = Described(30);
    plat::HFONT font = plat::CreateFontIndirectA(&lf);
    const std::size_t live = plat::headless::LiveGdiObjects();
    plat::HGDIOBJ stock = plat::SelectObject(dib.dc(), font);
    plat::TEXTMETRICA tm{};
    plat::GetTextMetricsA(dib.dc(), &tm);
    EXPECT_EQ(tm.tmHeight, 30);
    EXPECT_TRUE(plat::DeleteObject(font));
    EXPECT_EQ(plat::headless::LiveGdiObjects(), live - 1);
    plat::GetTextMetricsA(dib.dc(), &tm);
    EXPECT_EQ(tm.tmHeight, glyphs::kDefaultFontHeight);
    EXPECT_EQ(plat::SelectObject(dib.dc(), stock), stock);
    EXPECT_TRUE(plat::DeleteObject(stock));  // stock objects stay
    plat::GetTextMetricsA(dib.dc(), &tm);
    EXPECT_EQ(tm.tmHeight, glyphs::kDefaultFontHeight);
}

TEST_F(HeadlessText, LibraryTextCallsLeaveNoGdiObjectsBehind) {
    korvel::cSurface* prototype = nullptr;
    for (int type : {1, 2}) {
        korvel::GetSurfacePrototype(&prototype, 32, type, 0);
        korvel::cSurface page;
        page.Create(80, 30, prototype);
        const std::size_t live = plat::headless::LiveGdiObjects();
        plat::RECT r{0, 0, 80, 30};
        EXPECT_NE(page.DrawTextLine("leak", 4, 0, 0, 0, &r, 0xFF, nullptr, 0, 1, 64, 0), 0);
        EXPECT_NE(page.DrawTextRect("leak", 4, &r, 0, 0xFF, nullptr, 0, 2, 0, 0, 0, 0, 0), 0);
        EXPECT_NE(page.DrawTextRect("leak", 4, &r, 0, 0xFF, nullptr, 0, 0, 0, 0, 0, 0, 0), 0);
        EXPECT_EQ(plat::headless::LiveGdiObjects(), live) << type;
    }
}
