// Fonts from bank 5 drawn by the library's text functions on surfaces of every depth, on both
// builds: grey edges where the depth has colours to blend with, one palette colour at 8 bits,
// mono everywhere when the font asks for it, and measurements that agree with what is drawn.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "korvel/font.h"
#include "korvel/surface.h"
#include "platform/plat_text.h"
#include "support/test_support.h"
#include "unit/text_test_support.h"

using namespace korvel;

namespace {

constexpr Colour kPaper = Rgb(0x20, 0x30, 0x80);
constexpr Colour kInk = Rgb(250, 240, 40);
constexpr const char* kText = "Grey edges, Wave 42";

struct Context {
    BankSet* c = CreateBankSet(nullptr, nullptr);
    ~Context() { DestroyBankSet(c); }
};

// A font added to the context's bank and made into a GDI font from its entry.
plat::HFONT BankFont(BankSet* c, plat::BYTE quality) {
    FontInfo info{};
    info.logFont.height = -18;
    info.logFont.weight = 700;
    info.logFont.quality = quality;
    std::strcpy(info.logFont.faceName, "Liberation Sans");
    const u32 handle = AddFont(c, 0, &info, 0, 0);
    return handle != 0 ? static_cast<plat::HFONT>(CreateBankFont(c, handle)) : nullptr;
}

struct Drawn {
    std::set<u32> colours;  // of the pixels the text changed
    text_test::Box box;
    bool sawInk = false;
};

Drawn DrawOn(i32 bits, plat::HFONT font, i32& extent) {
    cSurface* prototype = nullptr;
    GetSurfacePrototype(&prototype, bits, 1, 0);
    cSurface s;
    s.Create(200, 40, prototype);
    s.Fill(kPaper);
    u32 paper = 0, ink = 0;
    s.GetImpl()->GetPixel(199, 39, &paper);
    plat::RECT clip{0, 0, 200, 40};
    EXPECT_NE(s.DrawTextLine(kText, -1, 4, 6, plat::TA_LEFT | plat::TA_TOP, &clip, kInk, font, 0, 0, 0, 0), 0) << bits;
    plat::RECT r{0, 0, 200, 40};
    s.DrawTextRect(kText, -1, &r, plat::DT_CALCRECT | plat::DT_SINGLELINE, kInk, font, 0, 0, 0, 0, 0, 0, 0);
    extent = r.right - r.left;
    // The colour a surface of this depth stores for the ink.
    cSurface swatch;
    swatch.Create(2, 2, prototype);
    swatch.Fill(kInk);
    swatch.GetImpl()->GetPixel(0, 0, &ink);
    Drawn d;
    std::vector<u32> px(200 * 40);
    for (i32 y = 0; y < 40; ++y)
        for (i32 x = 0; x < 200; ++x) s.GetImpl()->GetPixel(x, y, &px[static_cast<size_t>(y) * 200 + x]);
    d.box = text_test::BoxOf(200, 40, [&](int x, int y) { return px[static_cast<size_t>(y) * 200 + x] != paper; });
    for (u32 c : px)
        if (c != paper) {
            d.colours.insert(c);
            if (c == ink) d.sawInk = true;
        }
    return d;
}

}  // namespace

TEST(FontDepths, BankFontsDrawAtEveryDepth) {
    Context ctx;
    plat::HFONT grey = BankFont(ctx.c, plat::ANTIALIASED_QUALITY);
    plat::HFONT mono = BankFont(ctx.c, plat::NONANTIALIASED_QUALITY);
    ASSERT_NE(grey, nullptr);
    ASSERT_NE(mono, nullptr);
    // What GDI measures for the line with this font.
    plat::HDC dc = plat::CreateCompatibleDC(nullptr);
    plat::SIZE size{};
    {
        text_test::Selected selected(dc, grey);
        plat::GetTextExtentPoint32A(dc, kText, static_cast<int>(std::strlen(kText)), &size);
    }
    plat::DeleteDC(dc);
    ASSERT_GT(size.cx, 100);

    for (i32 bits : {8, 15, 16, 24, 32}) {
        i32 extent = 0;
        const Drawn g = DrawOn(bits, grey, extent);
        EXPECT_EQ(extent, size.cx) << bits;
        EXPECT_GT(g.box.count, 100) << bits;
        EXPECT_TRUE(g.sawInk) << bits;
        // The ink stays near the measured line: glyphs may overhang their cells, and mono glyphs
        // (all of them at 8 bits) are hinted for mono, which may widen their advances.
        EXPECT_TRUE(g.box.Inside(2, 6, 4 + size.cx + size.cx / 8, 6 + size.cy))
            << bits << ": " << g.box.left << "," << g.box.top << " " << g.box.right << "," << g.box.bottom << " n " << g.colours.size();
        if (bits == 8) EXPECT_EQ(g.colours.size(), 1u) << "8 bits: the one palette colour, no blending";
        else EXPECT_GT(g.colours.size(), 4u) << bits << " bits: grey edges blend ink and paper";

        const Drawn m = DrawOn(bits, mono, extent);
        EXPECT_EQ(m.colours.size(), 1u) << bits << " bits, mono";
        EXPECT_TRUE(m.sawInk) << bits;
    }
    plat::DeleteObject(grey);
    plat::DeleteObject(mono);
}
