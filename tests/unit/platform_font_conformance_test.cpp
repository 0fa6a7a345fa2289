// Text measured and drawn through the same font files on both builds, against Wine's GDI: the
// Liberation and DejaVu faces at several heights, weights and slants. For each case: the text
// metrics, a string's extent, character widths, ABC widths and a word-wrapped DrawTextExA
// rectangle (all exact), the mono rendering of a line (exact, by checksum), and for the upright
// cases the grey rendering (at least 95 % of the pixels either side touches agree). Then the rest
// of text output by checksum: the font's rules, opaque, clipped and aligned text, DrawTextExA's
// drawn layout (mono), grey text blended into 5-6-5, 5-5-5 and 24-bit pixels, and on 8 bits.
//
// The expected values were measured under Wine 8.0 (Debian) with the fonts of fonts-liberation2
// and fonts-dejavu-core; they live in platform_font_conformance_wine.inc. On Windows the test
// compares too, and with KORVEL_FONT_TABLE=path it writes what it measured to that file in the
// .inc's form (how the table was made).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/plat_draw.h"
#include "platform/plat_text.h"
#include "unit/platform_test_support.h"

using namespace platform_test;

namespace {

// One combination of face, height, weight and slant. Its place in the list that Cases() returns is
// also its index into kWineMetrics, so the list's order is part of the table's format.
struct FontCase {
    const char* face;
    int height;
    int weight;
    bool italic;
};

// The smallest rectangle holding every non-black pixel of one grey rendering, in pixels of the
// kWidth by kHeight frame, with its levels stored row by row.
struct WineGrey {
    int left, top, width, height;
    const char* levels;  // see DecodeLevels
};

#include "unit/platform_font_conformance_wine.inc"

constexpr const char* kFaces[] = {"Liberation Sans", "Liberation Serif", "Liberation Mono", "DejaVu Sans"};
// By LOGFONT's convention a negative height asks for a character height and a positive one for a
// cell height, which includes the internal leading. So 20 takes a different sizing path from the
// other three.
constexpr int kHeights[] = {-11, -16, 20, -28};
// The last two bytes lie above 0x7F, so the extent and the drawing also depend on how the ANSI
// calls map the upper half of the code page.
constexpr const char* kLine = "Quick fox: 0123 WAVE &%$ jump! \xE9\x80";
constexpr const char* kParagraph = "Several words that wrap within a narrow rectangle, some of them longish.";
// The size of the test bitmaps and also of the frame that EncodeLevels and DecodeLevels index by.
// Stored boxes must fit inside it, because DecodeLevels writes them without clipping.
constexpr int kWidth = 420, kHeight = 48;

// Builds 4 faces x 4 heights x 2 weights x 2 slants = 64 cases, with the slant changing fastest.
// Liberation Serif, height 20, weight 700, upright is 1*16 + 2*4 + 1*2 + 0 = case 26. Reordering
// the loops or the arrays would pair cases with the wrong expected rows.
std::vector<FontCase> Cases() {
    std::vector<FontCase> cases;
    for (const char* face : kFaces)
        for (int height : kHeights)
            for (int weight : {400, 700})
                for (bool italic : {false, true}) cases.push_back(FontCase{face, height, weight, italic});
    return cases;
}

// The caller owns the returned font and must delete it once it is no longer selected into a DC.
plat::HFONT MakeFont(const FontCase& c, plat::BYTE quality) {
    plat::LOGFONTA lf{};
    lf.lfHeight = c.height;
    lf.lfWeight = c.weight;
    lf.lfItalic = c.italic ? 1 : 0;
    lf.lfQuality = quality;
    // At most LF_FACESIZE - 1 characters are copied into a zeroed structure, so the name keeps its
    // terminator even if it is cut.
    std::strncpy(lf.lfFaceName, c.face, plat::LF_FACESIZE - 1);
    return plat::CreateFontIndirectA(&lf);
}

// Gives for example "Liberation Sans -11 700 italic". It labels both the failure messages and the
// rows of the written table.
std::string Describe(const FontCase& c) {
    return std::string(c.face) + " " + std::to_string(c.height) + " " + std::to_string(c.weight) +
           (c.italic ? " italic" : "");
}

// Everything measured of a font, as one line.
std::string Measure(plat::HDC dc) {
    // The font to measure must already be selected into dc. The resulting text is compared as a
    // whole with the stored string, so changing the format or the order of the fields invalidates
    // every row of kWineMetrics.
    plat::TEXTMETRICA tm{};
    plat::GetTextMetricsA(dc, &tm);
    plat::SIZE extent{};
    plat::GetTextExtentPoint32A(dc, kLine, static_cast<int>(std::strlen(kLine)), &extent);
    // One entry for each character code from 32 to 255 inclusive, hence 224.
    int widths[224] = {};
    plat::GetCharWidth32A(dc, 32, 255, widths);
    long long widthSum = 0;
    unsigned long long mix = 0;  // wraps, as the table was measured
    for (int i = 0; i < 224; ++i) {
        widthSum += widths[i];
        // The sum alone would miss widths that changed places; this mix depends on their order.
        // Widths 5, 7 give 5*31 + 7 = 162 while 7, 5 give 222, though both sum to 12.
        mix = mix * 31 + static_cast<unsigned long long>(static_cast<long long>(widths[i]));
    }
    // Read as signed, the mix may be negative, and the remainder printed below then keeps the
    // minus sign, as the stored rows must.
    const long long widthMix = static_cast<long long>(mix);
    plat::ABC abc[3] = {};
    plat::GetCharABCWidthsA(dc, 'f', 'f', &abc[0]);
    plat::GetCharABCWidthsA(dc, 'W', 'W', &abc[1]);
    plat::GetCharABCWidthsA(dc, 'j', 'j', &abc[2]);
    // With DT_CALCRECT nothing is drawn: 150 is the width to wrap at, and the call changes the
    // rectangle to fit the text. That is why wrapped.right is recorded along with the returned
    // height.
    plat::RECT wrapped{0, 0, 150, 0};
    // A copy, because DrawTextExA takes a writable buffer.
    std::string paragraph = kParagraph;
    const int wrappedHeight =
        plat::DrawTextExA(dc, paragraph.data(), -1, &wrapped, plat::DT_CALCRECT | plat::DT_WORDBREAK, nullptr);
    char row[400];
    std::snprintf(row, sizeof row,
                  "tm %ld %ld %ld %ld %ld %ld %ld %ld %u %u %u %u %u %u; ext %ld %ld; w %lld %lld; abc %d %u %d %d %u "
                  "%d %d %u %d; wrap %d %ld",
                  (long)tm.tmHeight, (long)tm.tmAscent, (long)tm.tmDescent, (long)tm.tmInternalLeading,
                  (long)tm.tmExternalLeading, (long)tm.tmAveCharWidth, (long)tm.tmMaxCharWidth, (long)tm.tmWeight,
                  tm.tmFirstChar, tm.tmLastChar, tm.tmDefaultChar, tm.tmBreakChar, tm.tmItalic, tm.tmPitchAndFamily,
                  (long)extent.cx, (long)extent.cy, widthSum, widthMix % 1000000007, abc[0].abcA, abc[0].abcB,
                  abc[0].abcC, abc[1].abcA, abc[1].abcB, abc[1].abcC, abc[2].abcA, abc[2].abcB, abc[2].abcC,
                  wrappedHeight, (long)wrapped.right);
    return row;
}

// The line drawn in white on black at (4, 4), transparently.
void DrawLine(const Dib& dib) {
    // The same bitmap serves one font after another, so the previous text has to be wiped before
    // each drawing.
    for (int y = 0; y < dib.height(); ++y)
        for (int x = 0; x < dib.width(); ++x) dib.setPixel32(x, y, 0);
    plat::SetBkMode(dib.dc(), plat::TRANSPARENT);
    plat::SetTextColor(dib.dc(), Rgb(255, 255, 255));
    plat::ExtTextOutA(dib.dc(), 4, 4, 0, nullptr, kLine, static_cast<plat::UINT>(std::strlen(kLine)), nullptr);
}

std::uint32_t MonoHash(const Dib& dib) {
    // The top byte of a 32-bit pixel carries no colour in GDI, so it is masked out of the hash.
    Hasher h;
    for (int y = 0; y < dib.height(); ++y)
        for (int x = 0; x < dib.width(); ++x) h.add(dib.pixel32(x, y) & 0xFFFFFF);
    return h.h;
}

// Grey levels of white on black: the green byte (all three are equal).
std::vector<std::uint8_t> Levels(const Dib& dib) {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(dib.width()) * dib.height());
    for (int y = 0; y < dib.height(); ++y)
        for (int x = 0; x < dib.width(); ++x) v[static_cast<std::size_t>(y) * dib.width() + x] = (dib.pixel32(x, y) >> 8) & 0xFF;
    return v;
}

// The grey levels white text on black shows (GDI's blend ramp): the stored form writes each as a
// letter, 'A' (0) to 'Q' (0xFF), a run of n > 2 zeros as "zN;", any other value as "#hh".
constexpr std::uint8_t kRamp[17] = {0,    0x4d, 0x68, 0x7c, 0x8c, 0x9a, 0xa7, 0xb2, 0xbd,
                                    0xc7, 0xd0, 0xd9, 0xe1, 0xe9, 0xf0, 0xf8, 0xff};

std::string EncodeLevels(const std::vector<std::uint8_t>& v, int& left, int& top, int& width, int& height) {
    // The box starts inside out, so the first lit pixel sets all four edges. If r is still -1
    // after the scan, no pixel was lit and the box is reported as empty.
    int l = kWidth, t = kHeight, r = -1, b = -1;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (v[static_cast<std::size_t>(y) * kWidth + x] != 0) {
                l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
            }
    if (r < 0) {
        left = top = width = height = 0;
        return "";
    }
    left = l, top = t, width = r - l + 1, height = b - t + 1;
    std::string out;
    // The pending run of zeros is not reset at the end of a row, so one run can span several rows
    // of the box.
    int zeros = 0;
    // Writes out the pending zeros: two become "AA", four become "z4;". The lower-case z cannot be
    // confused with a level, as those use only 'A' to 'Q'.
    auto flush = [&] {
        if (zeros > 2) out += "z" + std::to_string(zeros) + ";";
        else out.append(static_cast<std::size_t>(zeros), 'A');
        zeros = 0;
    };
    for (int y = t; y <= b; ++y)
        for (int x = l; x <= r; ++x) {
            const std::uint8_t c = v[static_cast<std::size_t>(y) * kWidth + x];
            if (c == 0) {
                ++zeros;
                continue;
            }
            flush();
            // Zeros never get here, so this yields 'B' to 'Q'. The values 0, 0, 0, 0, 0x4d, 0x12
            // are stored as "z4;B#12".
            const std::uint8_t* level = std::find(kRamp, kRamp + 17, c);
            if (level != kRamp + 17) {
                out += static_cast<char>('A' + (level - kRamp));
            } else {
                char hex[4];
                std::snprintf(hex, sizeof hex, "#%02x", c);
                out += hex;
            }
        }
    // Zeros after the last lit pixel still belong to the box and are written too, so the text
    // covers width * height values.
    flush();
    return out;
}

// The inverse of EncodeLevels: expands the text into the box's values, then places them in a full
// black frame that can be compared pixel by pixel with the result of Levels().
std::vector<std::uint8_t> DecodeLevels(const WineGrey& g) {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(kWidth) * kHeight, 0);
    std::vector<std::uint8_t> box;
    for (const char* p = g.levels; *p != 0;) {
        if (*p == 'z') {
            box.insert(box.end(), static_cast<std::size_t>(std::strtol(p + 1, nullptr, 10)), 0);
            // strtol stops at the ';' that must close every run, and reading resumes just after
            // it.
            p = std::strchr(p, ';') + 1;
        } else if (*p == '#') {
            // Exactly two digits are cut out first, because the level letters 'A' to 'F' are hex
            // digits as well: in "#12B" strtol alone would read 0x12B instead of 0x12 followed by
            // level 'B'.
            box.push_back(static_cast<std::uint8_t>(std::strtol(std::string(p + 1, 2).c_str(), nullptr, 16)));
            p += 3;
        } else {
            const int level = *p++ - 'A';
            box.push_back(level >= 0 && level <= 16 ? kRamp[level] : 0);
        }
    }
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            // For a box 10 wide at left 4, top 6, value 12 is x = 2, y = 1 and lands at 7 * 420 +
            // 6 = 2946 in the frame. If the text holds fewer values than the box, the remaining
            // pixels stay black.
            const std::size_t i = static_cast<std::size_t>(y) * g.width + x;
            if (i < box.size()) v[static_cast<std::size_t>(g.top + y) * kWidth + g.left + x] = box[i];
        }
    return v;
}

// The rest of text output, mono so that pixels must match exactly: the font's underline and
// strike-out, opaque backgrounds, clipping rectangles, alignment and reference points, and
// DrawTextExA's drawn layout (word breaks, alignment, prefixes, tabs, ellipses).
std::uint32_t DrawExtra(const Dib& dib, const char* face, int scene) {
    // Scenes 0 to 2 are drawn here; the caller sends the higher numbers to DrawGreyAt. Only scene
    // 0 asks for the underline and strike-out.
    plat::LOGFONTA lf{};
    lf.lfHeight = -16;
    lf.lfWeight = 400;
    lf.lfQuality = plat::NONANTIALIASED_QUALITY;
    lf.lfUnderline = scene == 0;
    lf.lfStrikeOut = scene == 0;
    std::strncpy(lf.lfFaceName, face, plat::LF_FACESIZE - 1);
    plat::HFONT font = plat::CreateFontIndirectA(&lf);
    plat::HGDIOBJ old = plat::SelectObject(dib.dc(), font);
    const plat::HDC dc = dib.dc();
    // All three scenes share the caller's bitmap and DC. Scene 1 leaves opaque mode and
    // right-bottom alignment behind, so the pixels, colours, mode and alignment are set afresh
    // before each scene.
    for (int y = 0; y < dib.height(); ++y)
        for (int x = 0; x < dib.width(); ++x) dib.setPixel32(x, y, 0x00102030);
    plat::SetTextColor(dc, Rgb(255, 255, 0));
    plat::SetBkColor(dc, Rgb(0, 0, 160));
    plat::SetBkMode(dc, plat::TRANSPARENT);
    plat::SetTextAlign(dc, plat::TA_LEFT | plat::TA_TOP);
    std::string text = "Ruled Text, 1234";
    switch (scene) {
    case 0:  // underline and strike-out
        plat::ExtTextOutA(dc, 6, 8, 0, nullptr, text.data(), static_cast<plat::UINT>(text.size()), nullptr);
        break;
    case 1: {  // opaque, clipped, centred on the baseline
        plat::SetBkMode(dc, plat::OPAQUE);
        plat::SetTextAlign(dc, plat::TA_CENTER | plat::TA_BASELINE);
        // The reference point x = 120 is the middle of 40 to 200. With ETO_CLIPPED alone the
        // rectangle only limits the output; the background is painted just behind the text.
        const plat::RECT clip{40, 10, 200, 40};
        plat::ExtTextOutA(dc, 120, 30, plat::ETO_CLIPPED, &clip, text.data(), static_cast<plat::UINT>(text.size()), nullptr);
        plat::SetTextAlign(dc, plat::TA_RIGHT | plat::TA_BOTTOM);
        // ETO_OPAQUE fills the whole box with the background colour before the text is drawn, with
        // its right edge at x = 400 and its bottom at y = 40.
        const plat::RECT box{250, 4, 410, 44};
        plat::ExtTextOutA(dc, 400, 40, plat::ETO_OPAQUE | plat::ETO_CLIPPED, &box, text.data(),
                          static_cast<plat::UINT>(text.size()), nullptr);
        break;
    }
    case 2: {  // wrapped and centred, with a prefix
        std::string words = "A &paragraph of words, wrapped and centred here";
        // The three rectangles of this scene do not overlap, so the drawing of one layout cannot
        // hide an error in another.
        plat::RECT r{10, 0, 170, 48};
        plat::DrawTextExA(dc, words.data(), -1, &r, plat::DT_WORDBREAK | plat::DT_CENTER, nullptr);
        std::string right = "Right\tTabbed";
        plat::RECT q{180, 0, 410, 20};
        plat::DrawTextExA(dc, right.data(), -1, &q, plat::DT_RIGHT | plat::DT_EXPANDTABS | plat::DT_SINGLELINE, nullptr);
        std::string cut = "An ellipsis ends this far too long line of text";
        plat::RECT e{180, 24, 400, 44};
        plat::DrawTextExA(dc, cut.data(), -1, &e, plat::DT_END_ELLIPSIS | plat::DT_SINGLELINE, nullptr);
        break;
    }
    }
    // The font has to leave the DC before it is deleted, since GDI objects must not be deleted
    // while selected.
    plat::SelectObject(dib.dc(), old);
    plat::DeleteObject(font);
    Hasher h;
    for (int y = 0; y < dib.height(); ++y)
        for (int x = 0; x < dib.width(); ++x) h.add(dib.pixel32(x, y) & 0xFFFFFF);
    return h.h;
}

}  // namespace

// Grey text blended into 16-bit (5-6-5, 5-5-5) and 24-bit pixels over a ramp of backgrounds, and
// the same text on an 8-bit section, where it is mono in the palette's nearest colour.
enum class Depth { r565, r555, bgr24, indexed8 };

// Unlike DrawExtra this creates its own section on each call, as the pixel format differs, and so
// starts from a fresh DC. It returns 0 if the section cannot be created.
std::uint32_t DrawGreyAt(const char* face, Depth depth) {
    const int bits = depth == Depth::bgr24 ? 24 : depth == Depth::indexed8 ? 8 : 16;
    DibSpec spec = Spec(bits, kWidth, -kHeight);
    // A 16-bit section with plain BI_RGB means 5-5-5, so 5-6-5 has to be requested through
    // explicit masks. That is all that separates the two 16-bit depths.
    if (depth == Depth::r565) {
        spec.compression = plat::BI_BITFIELDS;
        spec.masks[0] = 0xF800, spec.masks[1] = 0x07E0, spec.masks[2] = 0x001F;
    }
    // Entry 10, for example, is red 370 % 256 = 114, green 910 % 256 = 142, blue 10. Blue equals
    // the index, so no two entries are the same colour.
    if (depth == Depth::indexed8)
        for (int i = 0; i < 256; ++i) spec.colours.push_back(Quad(Rgb(i * 37 % 256, i * 91 % 256, i)));
    Dib dib(spec);
    if (!dib.ok()) return 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // The multiplier repeats the value in each byte: x = 1, y = 0 gives 0x9D9D9D. Above
            // 255 the carries make the bytes differ, as 314 gives 0x13B3B3A. The product can pass
            // 32 bits, so it is computed unsigned, where wrapping is defined.
            const std::uint32_t v = static_cast<std::uint32_t>(x * 157 + y * 31) * 0x10101u;
            // Copies only the low 1, 2 or 3 bytes, so a pixel never spills into its neighbour or
            // past the end of the row.
            std::memcpy(dib.row(y) + bits / 8 * x, &v, static_cast<std::size_t>(bits / 8));
        }
    plat::LOGFONTA lf{};
    lf.lfHeight = -20;
    lf.lfWeight = 400;
    lf.lfQuality = plat::ANTIALIASED_QUALITY;
    std::strncpy(lf.lfFaceName, face, plat::LF_FACESIZE - 1);
    plat::HFONT font = plat::CreateFontIndirectA(&lf);
    plat::HGDIOBJ old = plat::SelectObject(dib.dc(), font);
    plat::SetBkMode(dib.dc(), plat::TRANSPARENT);
    // Three different channel values, so that swapped or wrongly scaled channels show up in the
    // hash.
    plat::SetTextColor(dib.dc(), Rgb(250, 200, 40));
    plat::ExtTextOutA(dib.dc(), 4, 4, 0, nullptr, kLine, static_cast<plat::UINT>(std::strlen(kLine)), nullptr);
    plat::SelectObject(dib.dc(), old);
    plat::DeleteObject(font);
    // In 5-5-5 pixels bit 15 carries no colour and is left out of the hash.
    Hasher h;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            h.add(RawPixel(dib, bits, x, y) & (depth == Depth::r555 ? 0x7FFFu : 0xFFFFFFu));
    return h.h;
}

TEST(PlatformFontConformance, TextOutputMatchesWine) {
    Dib dib(Spec(32, kWidth, -kHeight));
    ASSERT_TRUE(dib.ok());
    std::string table;
    std::size_t n = 0;
    // The table must hold 7 scenes for each of the 4 faces, 28 values. With any other size nothing
    // is compared, but the hashes are still measured and can be written out.
    const bool haveTable = sizeof(kWineExtras) / sizeof(kWineExtras[0]) == 7 * (sizeof(kFaces) / sizeof(kFaces[0]));
    for (const char* face : kFaces)
        for (int scene = 0; scene < 7; ++scene, ++n) {
            // Scenes 3 to 6 become the Depth values in the order they are declared, so that order
            // is tied to the table. The third face's scene 3 is entry 2 * 7 + 3 = 17.
            const std::uint32_t hash = scene < 3 ? DrawExtra(dib, face, scene) : DrawGreyAt(face, static_cast<Depth>(scene - 3));
            char row[80];
            std::snprintf(row, sizeof row, "//X 0x%08Xu,\n", hash);
            table += row;
            if (haveTable) EXPECT_EQ(hash, kWineExtras[n]) << face << " scene " << scene;
        }
    if (const char* path = std::getenv("KORVEL_FONT_TABLE")) {
        // The other test writes to the path itself and truncates it, so this one adds a suffix to
        // keep both outputs.
        if (FILE* f = std::fopen((std::string(path) + ".extra").c_str(), "w")) {
            std::fputs(table.c_str(), f);
            std::fclose(f);
        }
    }
    // Comes after the writing, because GTEST_SKIP returns from the test and a missing table is
    // just when the output is needed.
    if (!haveTable) GTEST_SKIP() << "no table measured under Wine yet";
}

TEST(PlatformFontConformance, MetricsAndPixelsMatchWine) {
    const std::vector<FontCase> cases = Cases();
    const bool haveTable = sizeof(kWineMetrics) / sizeof(kWineMetrics[0]) == cases.size();
    const char* tablePath = std::getenv("KORVEL_FONT_TABLE");
    std::string table;
    Dib dib(Spec(32, kWidth, -kHeight));
    ASSERT_TRUE(dib.ok());
    long long touched = 0, agreeing = 0, partial = 0, partialAgreeing = 0;
    // Counts upright cases only, since kWineGrey has no rows for italic ones. Metrics case 26 is
    // therefore grey case 13.
    int greyCase = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const FontCase& c = cases[i];
        plat::HFONT mono = MakeFont(c, plat::NONANTIALIASED_QUALITY);
        plat::HFONT grey = MakeFont(c, plat::ANTIALIASED_QUALITY);
        ASSERT_NE(mono, nullptr);
        // Only this first selection returns the DC's original font. The later one returns mono,
        // which is ignored, and restoring old frees both fonts for deletion.
        plat::HGDIOBJ old = plat::SelectObject(dib.dc(), mono);
        const std::string measured = Measure(dib.dc());
        DrawLine(dib);
        const std::uint32_t monoHash = MonoHash(dib);
        plat::SelectObject(dib.dc(), grey);
        DrawLine(dib);
        const std::vector<std::uint8_t> levels = Levels(dib);
        plat::SelectObject(dib.dc(), old);
        plat::DeleteObject(mono);
        plat::DeleteObject(grey);

        char hash[16];
        std::snprintf(hash, sizeof hash, "0x%08X", monoHash);
        // The rows are built whether or not a table exists. Grey rows get a "//G" prefix, which
        // keeps them apart from the metrics rows among which they are written.
        table += "// " + Describe(c) + "\n";
        table += "    {\"" + measured + "\", " + hash + "u},\n";
        if (haveTable) {
            EXPECT_EQ(measured, kWineMetrics[i].metrics) << Describe(c);
            EXPECT_EQ(monoHash, kWineMetrics[i].monoHash) << Describe(c) << " mono pixels";
        }
        if (!c.italic) {
            int l = 0, t = 0, w = 0, h = 0;
            const std::string encoded = EncodeLevels(levels, l, t, w, h);
            table += "//G {" + std::to_string(l) + ", " + std::to_string(t) + ", " + std::to_string(w) + ", " +
                     std::to_string(h) + ", \"" + encoded + "\"},\n";
            if (haveTable && greyCase < static_cast<int>(sizeof(kWineGrey) / sizeof(kWineGrey[0]))) {
                const std::vector<std::uint8_t> wine = DecodeLevels(kWineGrey[greyCase]);
                long long caseTouched = 0, caseAgreeing = 0;
                for (std::size_t p = 0; p < wine.size(); ++p) {
                    // Pixels black on both sides are skipped, as they would drown the differences.
                    // With 1000 touched pixels and 300 wrong ones the agreement is 70 %, but over
                    // all 20160 pixels it would read 98.5 %.
                    if (wine[p] == 0 && levels[p] == 0) continue;
                    ++caseTouched;
                    if (wine[p] == levels[p]) ++caseAgreeing;
                    // This also counts pixels that are black in Wine but lit here. The partial
                    // figures are only printed, never checked.
                    if (wine[p] != 0xFF) {  // partly covered: where grey shows
                        ++partial;
                        if (wine[p] == levels[p]) ++partialAgreeing;
                    }
                }
                touched += caseTouched;
                agreeing += caseAgreeing;
                // A single case may drop to 90 %, while the total over all cases must reach 95 %
                // below. Whole-number products avoid rounding, and a case with no touched pixels
                // passes as 0 >= 0.
                EXPECT_GE(caseAgreeing * 100, caseTouched * 90) << Describe(c) << " grey pixels";
            }
            // Advances even when nothing was compared, so that the index stays in step with the
            // upright cases.
            ++greyCase;
        }
    }
    if (tablePath != nullptr) {
        if (FILE* f = std::fopen(tablePath, "w")) {
            std::fputs(table.c_str(), f);
            std::fclose(f);
        }
    }
    if (!haveTable) GTEST_SKIP() << "no table measured under Wine yet";
    std::printf("grey text pixels agreeing with Wine: %lld of %lld (%.2f %%); partly covered ones: %lld of %lld\n",
                agreeing, touched, touched ? 100.0 * agreeing / touched : 100.0, partialAgreeing, partial);
    EXPECT_GE(agreeing * 100, touched * 95);
}
