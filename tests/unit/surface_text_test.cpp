// Text on surfaces (slots 44 and 45 and their cSurface forwarders), on both builds: where text
// lands, in which colour, what the effect path adds, and that the DC is left as it was found.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "korvel/surface.h"
#include "platform/plat_text.h"
#include "support/test_support.h"
#include "unit/text_test_support.h"

using namespace korvel;
using text_test::Font;

namespace {

// Ink and paper differ in each channel, so a text pixel cannot be mistaken for paper, and each
// channel sum is even (250 + 96, 10 + 64, 10 + 32), so rounding plays no part when the two are
// averaged.
constexpr Colour kPaper = Rgb(0x60, 0x40, 0x20);
constexpr Colour kInk = Rgb(250, 10, 10);
constexpr const char* kText = "Text on a surface";

// A surface of a prototype type (0 memory, 1 DIB section, 2 DIB section with a kept DC), filled
// with the paper colour.
struct Page {
    cSurface s;
    // The width and height defaults leave a border around the areas the effect test draws into;
    // Mask() relies on the bottom-right pixel staying paper.
    Page(i32 bits, i32 type, i32 width = 180, i32 height = 48) {
        cSurface* prototype = nullptr;
        GetSurfacePrototype(&prototype, bits, type, 0);
        s.Create(width, height, prototype);
        s.Fill(kPaper);
    }
    // In surface pixels, whatever the origin.
    std::vector<u32> Pixels() const {
        std::vector<u32> out;
        for (i32 y = 0; y < s.GetHeight(); ++y)
            for (i32 x = 0; x < s.GetWidth(); ++x) {
                u32 c = 0;
                // Read through the implementation object, so an origin set on the surface does not
                // shift the reading. The vector is filled row by row: pixel (x, y) is at y * width
                // + x, which InkBox() counts on.
                s.GetImpl()->GetPixel(x, y, &c);
                out.push_back(c);
            }
        return out;
    }
};

// Which pixels differ from the surface's paper.
std::vector<bool> Mask(const Page& p) {
    const std::vector<u32> px = p.Pixels();
    // Taken from the page rather than from kPaper, because at 8 or 16 bits the value read back
    // need not equal the 32-bit constant. The page must not be empty, since back() needs an
    // element.
    const u32 paper = px.back();  // the bottom-right corner never gets text here
    std::vector<bool> mask;
    for (u32 c : px) mask.push_back(c != paper);
    return mask;
}

int Count(const std::vector<bool>& mask) {
    int n = 0;
    for (bool b : mask) n += b;
    return n;
}

text_test::Box InkBox(const Page& p) {
    const std::vector<bool> mask = Mask(p);
    const i32 w = p.s.GetWidth();
    return text_test::BoxOf(w, p.s.GetHeight(), [&](int x, int y) { return mask[static_cast<size_t>(y) * w + x]; });
}

// Returns the surface's own result, 0 meaning nothing was drawn. The clip is taken by value so
// that callers can pass a temporary while the call still gets an address. The default length is
// 17, the characters of kText without the terminator.
int Line(Page& p, plat::RECT clip, Colour colour, void* font, u32 effect = 0, u32 param = 0, u32 flags = 0,
         i32 x = 4, i32 y = 6, i32 length = static_cast<i32>(std::strlen(kText))) {
    return p.s.DrawTextLine(kText, length, x, y, plat::TA_LEFT | plat::TA_TOP, &clip, colour, font, 0, effect,
                            param, flags);
}

// The rectangle is a copy, so what a DT_CALCRECT call writes into it is lost here; tests that need
// the measured size call DrawTextRect themselves. The last four zeros are the flags, the left and
// right margins and the tab size.
int Rect(Page& p, plat::RECT r, u32 format, Colour colour, void* font, u32 effect = 0, u32 param = 0) {
    return p.s.DrawTextRect(kText, -1, &r, format, colour, font, 0, effect, param, 0, 0, 0, 0);
}

}  // namespace

// The text starts at x = 4 but the clip at x = 30, so the beginning of the line has to be cut off
// for the test to pass.
TEST(SurfaceText, DirectTextDrawsInTheTextColourInsideTheClipOnly) {
    Font font(-16);
    ASSERT_NE(font.get(), nullptr);
    for (i32 type : {1, 2}) {
        Page p(32, type);
        ASSERT_TRUE(p.s.IsValid());
        const plat::RECT clip{30, 4, 120, 30};
        EXPECT_NE(Line(p, clip, kInk, font.get()), 0) << type;
        const text_test::Box ink = InkBox(p);
        // Needed beside the next check, because Inside() is also true for a box without any
        // pixels.
        EXPECT_GT(ink.count, 20) << type;
        EXPECT_TRUE(ink.Inside(clip.left, clip.top, clip.right, clip.bottom)) << type;
        // Exact equality works only because Font turns smoothing off; blended glyph edges would
        // match neither colour. ASSERT stops at the first bad pixel instead of reporting
        // thousands.
        for (u32 c : p.Pixels()) ASSERT_TRUE(c == kInk || c == kPaper) << std::hex << c;
    }
}

TEST(SurfaceText, TheSurfaceOriginMovesTextThroughTheDC) {
    Font font(-16);
    Page plain(32, 2), shifted(32, 2);
    Line(plain, plat::RECT{0, 0, 180, 48}, kInk, font.get());
    // The origin is subtracted: text asked for at (4, 6) starts at (1, 4). It stays on the page,
    // so the pixel count can be compared as well as the position.
    shifted.s.SetOrigin(3, 2);
    Line(shifted, plat::RECT{0, 0, 180, 48}, kInk, font.get());
    const text_test::Box a = InkBox(plain), b = InkBox(shifted);
    EXPECT_EQ(b.count, a.count);
    EXPECT_EQ(b.left, a.left - 3);
    EXPECT_EQ(b.top, a.top - 2);
}

// The effect path draws through a keyed scratch surface: the same pixels as the direct path, each
// combined with the page by the effect.
TEST(SurfaceText, EffectsChangeExactlyThePixelsDirectTextDraws) {
    Font font(-16);
    // Effect 1 with parameter 64 averages text and page, while effect 2 replaces the page with the
    // inverse of the text colour. Black under effect 2 therefore turns white, which still differs
    // from the paper and shows up in the mask.
    struct Case {
        i32 bits;
        Colour colour;
        u32 effect, param;
        i32 originX, originY;
    } cases[] = {
        {32, kInk, 1, 64, 0, 0},  {32, kInk, 1, 64, 7, 3}, {24, kInk, 2, 0, -4, 2},
        {32, 0, 2, 0, 0, 0},      // black text: keyed on white, so it survives
        {16, 0, 2, 0, 3, 0},      {8, 0, 2, 0, 0, 0},
    };
    for (const Case& k : cases) {
        for (bool rect : {false, true}) {
            SCOPED_TRACE(testing::Message() << k.bits << " bits, colour " << k.colour << ", effect " << k.effect
                                            << ", origin " << k.originX << "," << k.originY
                                            << (rect ? ", rect" : ", line"));
            // Two equal pages with the same origin: the direct one is the reference for which
            // pixels may change.
            Page direct(k.bits, 2), effect(k.bits, 2);
            ASSERT_TRUE(direct.s.IsValid() && effect.s.IsValid());
            direct.s.SetOrigin(k.originX, k.originY);
            effect.s.SetOrigin(k.originX, k.originY);
            // For Line() this cuts the text on the left, as it starts at x = 4. With origin (7, 3)
            // the area becomes 13..143 by -1..37, so its top row falls outside the page and the
            // effect path has to cope with that too.
            const plat::RECT area{20, 2, 150, 40};
            const u32 format = plat::DT_CENTER | plat::DT_VCENTER | plat::DT_SINGLELINE;
            int a, b;
            if (rect) {
                a = Rect(direct, area, format, k.colour, font.get());
                b = Rect(effect, area, format, k.colour, font.get(), k.effect, k.param);
            } else {
                a = Line(direct, area, k.colour, font.get());
                b = Line(effect, area, k.colour, font.get(), k.effect, k.param);
            }
            EXPECT_NE(a, 0);
            EXPECT_EQ(b, a);
            const std::vector<bool> mask = Mask(direct);
            // Without a minimum, two blank pages would pass the comparison below.
            EXPECT_GT(Count(mask), 20);
            EXPECT_EQ(Mask(effect), mask);
            if (k.bits == 32) {
                const std::vector<u32> px = effect.Pixels();
                // Worked out channel by channel. Effect 1 with kInk gives (250 + 96) / 2 = 173,
                // then 37 and 21; effect 2 with black gives 255 three times. The other depths are
                // held to the mask only.
                u32 expected = 0;
                for (int c = 0; c < 3; ++c) {
                    const u32 s = (k.colour >> (8 * c)) & 0xFF, d = (kPaper >> (8 * c)) & 0xFF;
                    expected |= (k.effect == 1 ? (s + d) / 2 : 255 - s) << (8 * c);
                }
                for (size_t i = 0; i < px.size(); ++i)
                    if (mask[i]) ASSERT_EQ(px[i], expected) << i;
            }
        }
    }
}

TEST(SurfaceText, TheDCStateIsLeftAsItWasFound) {
    Font mine(-12), theirs(-24);
    Page p(32, 2);  // a kept DC: whatever the calls leave stays visible afterwards
    plat::HDC dc = static_cast<plat::HDC>(p.s.GetDC());
    ASSERT_NE(dc, nullptr);
    // Kept so that the last SelectObject() can put it back; theirs must not remain selected when
    // its Font deletes it.
    plat::HGDIOBJ original = plat::SelectObject(dc, theirs.get());
    // Colour and alignment are set to values the drawing calls below do not pass, so a setting
    // left behind by them is noticed.
    plat::SetTextColor(dc, Rgb(1, 2, 3));
    plat::SetBkMode(dc, plat::OPAQUE);
    plat::SetTextAlign(dc, plat::TA_BASELINE | plat::TA_RIGHT);
    p.s.ReleaseDC(dc);

    const plat::RECT area{0, 0, 180, 48};
    // One call for each route: direct line, direct rectangle, measuring, both effect routes, and a
    // line without a font. The state is read only after the last one, so a failure below does not
    // tell which call caused it.
    EXPECT_NE(Line(p, area, kInk, mine.get()), 0);
    EXPECT_NE(Rect(p, area, plat::DT_LEFT, kInk, mine.get()), 0);
    EXPECT_NE(Rect(p, area, plat::DT_CALCRECT, kInk, mine.get()), 0);
    EXPECT_NE(Line(p, area, kInk, mine.get(), 1, 64), 0);
    EXPECT_NE(Rect(p, area, plat::DT_LEFT, kInk, mine.get(), 1, 64), 0);
    EXPECT_NE(Line(p, area, kInk, nullptr), 0);  // no font: the DC's own

    dc = static_cast<plat::HDC>(p.s.GetDC());
    EXPECT_EQ(plat::GetTextColor(dc), Rgb(1, 2, 3));
    EXPECT_EQ(plat::GetBkMode(dc), plat::OPAQUE);
    EXPECT_EQ(plat::GetTextAlign(dc), plat::TA_BASELINE | plat::TA_RIGHT);
    // SelectObject() returns the object it replaces, so this one call both checks that theirs was
    // still selected and restores the original font.
    EXPECT_EQ(plat::SelectObject(dc, original), theirs.get());
    p.s.ReleaseDC(dc);
}

TEST(SurfaceText, CalcRectMeasuresEvenWithAnEffectAndDrawsNothing) {
    Font font(-16);
    Page p(32, 2);
    plat::HDC dc = static_cast<plat::HDC>(p.s.GetDC());
    plat::SetTextColor(dc, Rgb(9, 9, 9));
    p.s.ReleaseDC(dc);
    plat::RECT r{10, 10, 170, 40};
    int height = 0;
    {
        // No scratch surface can be made: measuring must not need one.
        test::FailAllocations fail;
        height = p.s.DrawTextRect(kText, -1, &r, plat::DT_CALCRECT | plat::DT_SINGLELINE, kInk, font.get(), 0, 1, 64,
                                  0, 0, 0, 0);
        // A fresh rectangle, since r now holds the measured size. These two calls ask for the same
        // effect without DT_CALCRECT and must fail, which proves that allocations really are
        // failing while the measuring above succeeds.
        plat::RECT area{10, 10, 170, 40};
        EXPECT_EQ(p.s.DrawTextRect(kText, -1, &area, plat::DT_SINGLELINE, kInk, font.get(), 0, 1, 64, 0, 0, 0, 0), 0);
        EXPECT_EQ(p.s.DrawTextLine(kText, -1, 10, 10, 0, &area, kInk, font.get(), 0, 1, 64, 0), 0);
    }
    EXPECT_GT(height, 0);
    // Measuring rewrites the rectangle: its height has to agree with the returned one.
    EXPECT_EQ(r.bottom - r.top, height);
    EXPECT_GT(r.right, r.left);
    EXPECT_EQ(Count(Mask(p)), 0);
    dc = static_cast<plat::HDC>(p.s.GetDC());
    EXPECT_EQ(plat::GetTextColor(dc), Rgb(9, 9, 9));
    p.s.ReleaseDC(dc);
}

TEST(SurfaceText, MarginsAndTabsReachDrawText) {
    Font font(-16);
    // Gives the measured right edge, which equals the width because the rectangle starts at 0. A
    // new page and rectangle each time keep the measurements independent.
    auto measured = [&](i32 left, i32 right, i32 tab) {
        Page p(32, 2);
        plat::RECT r{0, 0, 180, 48};
        const u32 format = plat::DT_CALCRECT | plat::DT_SINGLELINE | plat::DT_EXPANDTABS | plat::DT_TABSTOP;
        p.s.DrawTextRect("a\tb", -1, &r, format, kInk, font.get(), 0, 0, 0, 0, left, right, tab);
        return r.right;
    };
    // Margins of 5 and 7 widen the result by exactly 12, so they count in pixels and not in
    // character widths.
    EXPECT_EQ(measured(5, 7, 4) - measured(0, 0, 4), 12);
    EXPECT_GT(measured(0, 0, 8), measured(0, 0, 2));
}

TEST(SurfaceText, SurfacesWithoutADCAndMissingArgumentsDrawNothing) {
    Font font(-16);
    // Type 0 is plain memory without a DC, so both the direct and the effect route have to return
    // 0 and leave the page alone.
    Page memory(32, 0);
    const plat::RECT area{0, 0, 180, 48};
    EXPECT_EQ(Line(memory, area, kInk, font.get()), 0);
    EXPECT_EQ(Line(memory, area, kInk, font.get(), 1, 64), 0);
    EXPECT_EQ(Rect(memory, area, plat::DT_LEFT, kInk, font.get()), 0);
    EXPECT_EQ(Rect(memory, area, plat::DT_LEFT, kInk, font.get(), 1, 64), 0);
    EXPECT_EQ(Count(Mask(memory)), 0);

    // Never created, so there is no implementation behind it to forward to.
    cSurface empty;
    plat::RECT r = area;
    EXPECT_EQ(empty.DrawTextLine(kText, 4, 0, 0, 0, &r, kInk, nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(empty.DrawTextRect(kText, 4, &r, 0, kInk, nullptr, 0, 0, 0, 0, 0, 0, 0), 0);

    Page p(32, 2);
    EXPECT_EQ(p.s.DrawTextLine(nullptr, 4, 0, 0, 0, &r, kInk, nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(p.s.DrawTextRect(nullptr, 4, &r, 0, kInk, nullptr, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(p.s.DrawTextRect(kText, 4, nullptr, 0, kInk, nullptr, 0, 0, 0, 0, 0, 0, 0), 0);
    // The effect path draws into a scratch surface the size of the clip rectangle: none, no text.
    EXPECT_EQ(p.s.DrawTextLine(kText, 4, 0, 0, 0, nullptr, kInk, nullptr, 0, 1, 64, 0), 0);
    // The right edge is left of the left one, a width of 20 - 50 = -30, for which no scratch
    // surface can exist.
    plat::RECT inverted{50, 10, 20, 40};
    EXPECT_EQ(p.s.DrawTextLine(kText, 4, 0, 0, 0, &inverted, kInk, nullptr, 0, 1, 64, 0), 0);
    // Covers all the failed calls on p at once.
    EXPECT_EQ(Count(Mask(p)), 0);
}

TEST(SurfaceText, ANegativeLengthMeansTheWholeText) {
    Font font(-16);
    Page counted(32, 2), terminated(32, 2);
    const plat::RECT area{0, 0, 180, 48};
    Line(counted, area, kInk, font.get());
    // The -1 must find the same 17 characters that Line() counts by default.
    Line(terminated, area, kInk, font.get(), 0, 0, 0, 4, 6, -1);
    EXPECT_EQ(Mask(terminated), Mask(counted));
}
