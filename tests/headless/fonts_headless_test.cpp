// Where the headless GDI's fonts come from: face matching through fontconfig (Windows names mapped
// to their free equivalents, unknown faces by pitch and family, synthesised bold and italic), the
// built-in design when there are no font files at all, the grey blend's fast routine against its
// reference, and the realised-font cache.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/headless/font_engine.h"
#include "platform/headless/gdi_objects.h"
#include "platform/headless/gdi_text.h"
#include "platform/headless_control.h"
#include "platform/plat_text.h"
#include "unit/platform_test_support.h"

using namespace platform_test;
namespace detail = plat::headless::detail;

namespace {

plat::LOGFONTA Font(const char* face, plat::LONG height = -16, plat::LONG weight = 400, bool italic = false,
                    plat::BYTE pitchAndFamily = 0) {
    plat::LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfItalic = italic ? 1 : 0;
    lf.lfPitchAndFamily = pitchAndFamily;
    std::strncpy(lf.lfFaceName, face, plat::LF_FACESIZE - 1);
    return lf;
}

// The realised font's file name without its folder (empty without one).
std::string FileOf(const plat::LOGFONTA& lf) {
    detail::GdiLock lock(detail::GdiMutex());
    detail::RealFont* f = detail::RealiseFont(lf);
    if (f == nullptr) return "";
    const std::string& path = f->File();
    return path.substr(path.find_last_of('/') + 1);
}

plat::TEXTMETRICA MetricsOf(const plat::LOGFONTA& lf) {
    Dib dib(Spec(32, 4, 4));
    plat::HFONT font = plat::CreateFontIndirectA(&lf);
    plat::HGDIOBJ old = plat::SelectObject(dib.dc(), font);
    plat::TEXTMETRICA tm{};
    plat::GetTextMetricsA(dib.dc(), &tm);
    plat::SelectObject(dib.dc(), old);
    plat::DeleteObject(font);
    return tm;
}

// The pixels a string changes, drawn white on black.
std::vector<std::uint32_t> Drawn(const plat::LOGFONTA& lf, const char* text) {
    Dib dib(Spec(32, 200, -40));
    plat::HFONT font = plat::CreateFontIndirectA(&lf);
    plat::HGDIOBJ old = plat::SelectObject(dib.dc(), font);
    plat::SetBkMode(dib.dc(), plat::TRANSPARENT);
    plat::SetTextColor(dib.dc(), Rgb(255, 255, 255));
    plat::ExtTextOutA(dib.dc(), 4, 4, 0, nullptr, text, static_cast<plat::UINT>(std::strlen(text)), nullptr);
    std::vector<std::uint32_t> px;
    for (int y = 0; y < dib.height(); ++y)
        for (int x = 0; x < dib.width(); ++x) px.push_back(dib.pixel32(x, y));
    plat::SelectObject(dib.dc(), old);
    plat::DeleteObject(font);
    return px;
}

int Inked(const std::vector<std::uint32_t>& px) {
    int n = 0;
    for (std::uint32_t p : px) n += (p & 0xFFFFFF) != 0;
    return n;
}

bool HaveLiberation() { return FileOf(Font("Liberation Sans")) == "LiberationSans-Regular.ttf"; }

class HeadlessFonts : public ::testing::Test {
protected:
    void TearDown() override { plat::headless::ConfigureFonts(plat::headless::FontSource::System); }
};

}  // namespace

TEST_F(HeadlessFonts, WindowsNamesFindTheirMetricCompatibleFaces) {
    if (!HaveLiberation()) GTEST_SKIP() << "fonts-liberation2 is not installed";
    struct Case {
        const char* face;
        plat::LONG weight;
        bool italic;
        const char* file;
    } cases[] = {
        {"Arial", 400, false, "LiberationSans-Regular.ttf"},
        {"arial", 700, false, "LiberationSans-Bold.ttf"},
        {"Arial", 400, true, "LiberationSans-Italic.ttf"},
        {"Arial", 800, true, "LiberationSans-BoldItalic.ttf"},
        {"Helvetica", 400, false, "LiberationSans-Regular.ttf"},
        {"MS Sans Serif", 400, false, "LiberationSans-Regular.ttf"},
        {"System", 400, false, "LiberationSans-Regular.ttf"},
        {"Times New Roman", 400, false, "LiberationSerif-Regular.ttf"},
        {"Times New Roman", 700, true, "LiberationSerif-BoldItalic.ttf"},
        {"Courier New", 400, false, "LiberationMono-Regular.ttf"},
        {"Courier New", 600, false, "LiberationMono-Bold.ttf"},
        {"Liberation Serif", 0, false, "LiberationSerif-Regular.ttf"},
    };
    for (const Case& c : cases) EXPECT_EQ(FileOf(Font(c.face, -16, c.weight, c.italic)), c.file) << c.face;
    // The mapped name measures as its face does.
    const plat::TEXTMETRICA arial = MetricsOf(Font("Arial")), liberation = MetricsOf(Font("Liberation Sans"));
    EXPECT_EQ(std::memcmp(&arial, &liberation, sizeof arial), 0);
}

TEST_F(HeadlessFonts, UnknownFacesFallBackByPitchAndFamily) {
    if (!HaveLiberation()) GTEST_SKIP() << "fonts-liberation2 is not installed";
    // The generic faces are the system's choice: what is checked is what kind of face comes.
    const plat::TEXTMETRICA fixed = MetricsOf(Font("No Such Face", -16, 400, false, plat::FIXED_PITCH));
    EXPECT_EQ(fixed.tmPitchAndFamily & 0x01, 0) << "fixed pitch";
    EXPECT_EQ(fixed.tmPitchAndFamily & 0xF0, plat::FF_MODERN);
    const plat::TEXTMETRICA modern = MetricsOf(Font("No Such Face", -16, 400, false, plat::FF_MODERN));
    EXPECT_EQ(modern.tmPitchAndFamily & 0x01, 0) << "FF_MODERN asks for fixed pitch too";
    const plat::TEXTMETRICA sans = MetricsOf(Font("No Such Face", -16, 400, false, plat::FF_SWISS));
    EXPECT_EQ(sans.tmPitchAndFamily & 0x01, 1) << "variable pitch";
    EXPECT_NE(sans.tmPitchAndFamily & 0xF0, plat::FF_ROMAN);
    const std::string serif = FileOf(Font("No Such Face", -16, 400, false, plat::FF_ROMAN));
    EXPECT_NE(serif, FileOf(Font("No Such Face", -16, 400, false, plat::FF_SWISS)));
    EXPECT_NE(serif.find("Serif"), std::string::npos) << serif;
    // An empty name is no face at all: the same fallback.
    EXPECT_EQ(FileOf(Font("", -16, 400, false, plat::FF_ROMAN)), serif);
}

TEST_F(HeadlessFonts, MissingStylesAreSynthesised) {
    // A face with one style only: bold and italic requests keep its file and make the style.
    plat::LOGFONTA plain = Font("DejaVu Sans Light", -20);
    if (FileOf(plain) != "DejaVuSans-ExtraLight.ttf") GTEST_SKIP() << "fonts-dejavu-core is not installed";
    plat::LOGFONTA bold = Font("DejaVu Sans Light", -20, 700);
    plat::LOGFONTA italic = Font("DejaVu Sans Light", -20, 400, true);
    plain.lfQuality = bold.lfQuality = italic.lfQuality = plat::NONANTIALIASED_QUALITY;  // ink is ink
    EXPECT_EQ(FileOf(bold), "DejaVuSans-ExtraLight.ttf");
    EXPECT_EQ(FileOf(italic), "DejaVuSans-ExtraLight.ttf");
    const plat::TEXTMETRICA tmPlain = MetricsOf(plain), tmBold = MetricsOf(bold), tmItalic = MetricsOf(italic);
    EXPECT_EQ(tmBold.tmWeight, 700);
    EXPECT_EQ(tmBold.tmAveCharWidth, tmPlain.tmAveCharWidth + 1);
    EXPECT_EQ(tmItalic.tmItalic, 255);
    EXPECT_EQ(tmPlain.tmItalic, 0);
    EXPECT_EQ(tmItalic.tmHeight, tmPlain.tmHeight);

    const std::vector<std::uint32_t> upright = Drawn(plain, "Illl"), heavy = Drawn(bold, "Illl"),
                                     slanted = Drawn(italic, "Illl");
    EXPECT_GE(Inked(heavy), Inked(upright) * 3 / 2) << "bold strokes are wider";
    EXPECT_NE(slanted, upright);
    // Slanted: the ink of the upper half lies further right than the lower half's.
    auto lean = [&](const std::vector<std::uint32_t>& px) {
        const int middle = 4 + tmPlain.tmAscent / 2;
        double upper = 0, lower = 0;
        int nu = 0, nl = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 200; ++x)
                if (px[static_cast<std::size_t>(y) * 200 + x] & 0xFFFFFF) {
                    if (y < middle) upper += x, ++nu;
                    else lower += x, ++nl;
                }
        return nu && nl ? upper / nu - lower / nl : 0.0;
    };
    EXPECT_NEAR(lean(upright), 0.0, 1.0);
    EXPECT_GT(lean(slanted), 1.5);
}

TEST_F(HeadlessFonts, WithoutFontFilesTheBuiltInDesignDrawsAndSaysSoOnce) {
    plat::headless::ConfigureFonts(plat::headless::FontSource::Directory, "/nonexistent/korvel-no-fonts");
    ::testing::internal::CaptureStderr();
    const plat::TEXTMETRICA first = MetricsOf(Font("Arial", 0));
    const plat::TEXTMETRICA second = MetricsOf(Font("Times New Roman", 20));
    const std::vector<std::uint32_t> px = Drawn(Font("Arial", 10), "Hi");
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(first.tmHeight, detail::kDefaultFontHeight);
    EXPECT_EQ(second.tmHeight, 20);
    EXPECT_EQ(first.tmAveCharWidth, detail::kGlyphCellWidth);
    plat::headless::ConfigureFonts(plat::headless::FontSource::BuiltIn);
    EXPECT_GT(Inked(px), 10);
    EXPECT_EQ(px, Drawn(Font("Arial", 10), "Hi")) << "the built-in design";
    EXPECT_NE(said.find("built-in"), std::string::npos) << said;
    EXPECT_EQ(said.find("built-in"), said.rfind("built-in")) << "one message: " << said;

    // Fonts of one directory only: every face comes from there.
    plat::headless::ConfigureFonts(plat::headless::FontSource::Directory, "/usr/share/fonts/truetype/liberation2");
    const std::string file = FileOf(Font("DejaVu Sans"));
    if (file.empty()) GTEST_SKIP() << "fonts-liberation2 is not installed";
    EXPECT_EQ(file.rfind("Liberation", 0), 0u) << file;
}

TEST_F(HeadlessFonts, RealisedFontsAreCachedAndRedrawIdentically) {
    const plat::LOGFONTA lf = Font("Liberation Sans", -16);
    detail::RealFont* a = nullptr;
    detail::RealFont* b = nullptr;
    {
        detail::GdiLock lock(detail::GdiMutex());
        a = detail::RealiseFont(lf);
        b = detail::RealiseFont(lf);
        plat::LOGFONTA other = lf;
        other.lfHeight = -17;
        EXPECT_NE(detail::RealiseFont(other), a);
    }
    if (a == nullptr) GTEST_SKIP() << "no font files";
    EXPECT_EQ(a, b);
    EXPECT_EQ(Drawn(lf, "Cache me"), Drawn(lf, "Cache me"));
    // The size decides whether the face wants grey: Liberation's gasp table keeps small sizes mono
    // (Wine and Windows read it the same way).
    {
        detail::GdiLock lock(detail::GdiMutex());
        EXPECT_FALSE(detail::RealiseFont(Font("Liberation Sans", -11))->Grey());
        EXPECT_TRUE(detail::RealiseFont(Font("Liberation Sans", -28))->Grey());
        plat::LOGFONTA mono = lf;
        mono.lfQuality = plat::NONANTIALIASED_QUALITY;
        EXPECT_FALSE(detail::RealiseFont(mono)->Grey());
    }
}

// Seeded rows of coverage onto 32-bit pixels: the fast routine must give the reference's pixels.
// A failing case number replays with KORVEL_BLEND_CASE=n.
TEST_F(HeadlessFonts, FastGreyBlendMatchesTheReference) {
    constexpr int kCases = 2000;
    const char* only = std::getenv("KORVEL_BLEND_CASE");
    int mismatches = 0;
    for (int n = only != nullptr ? std::atoi(only) : 0; n < (only != nullptr ? std::atoi(only) + 1 : kCases); ++n) {
        std::mt19937 rng(static_cast<unsigned>(n));
        const int width = 1 + static_cast<int>(rng() % 24);
        std::vector<std::uint32_t> a(static_cast<std::size_t>(width)), b;
        for (std::uint32_t& p : a) p = rng();
        b = a;
        std::vector<std::uint8_t> levels(static_cast<std::size_t>(width));
        for (std::uint8_t& l : levels) l = static_cast<std::uint8_t>(rng() % 17);
        const plat::DWORD text = rng() & 0xFFFFFF;
        detail::Surface s;
        s.width = width;
        s.height = 1;
        s.format.bits = 32;
        s.row0 = reinterpret_cast<std::uint8_t*>(a.data());
        s.pitch = static_cast<std::ptrdiff_t>(width) * 4;
        detail::BlendCoverageRow(s, 0, 0, width, levels.data(), text, false);
        s.row0 = reinterpret_cast<std::uint8_t*>(b.data());
        detail::BlendCoverageRow(s, 0, 0, width, levels.data(), text, true);
        for (int i = 0; i < width; ++i)
            if ((a[static_cast<std::size_t>(i)] & 0xFFFFFF) != (b[static_cast<std::size_t>(i)] & 0xFFFFFF)) {
                ADD_FAILURE() << "case " << n << " pixel " << i << ": fast " << std::hex << a[static_cast<std::size_t>(i)]
                              << " reference " << b[static_cast<std::size_t>(i)];
                if (++mismatches > 5) return;
                break;
            }
    }
}
