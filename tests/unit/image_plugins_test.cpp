// The image plug-ins of plugins/ as callers meet them: loaded by a filter manager from the build's
// plug-in folder and reached through the library's image import and export. Real files: the PNG
// and bitmap suites of the shared test data (skipped, saying so, when absent), and files the
// formats' own tools make (see image_plugins_generated_test.cpp).
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "korvel/filter.h"
#include "korvel/imagefile.h"
#include "korvel/stream.h"
#include "korvel/surface.h"
#include "unit/image_plugins_support.h"
#include "unit/reference_images.h"
#include "window/image_dialog_internal.h"

using namespace korvel;
using namespace korvel::test;
namespace fs = std::filesystem;

namespace {

// --- the PNG suite ---

// The decoded pixels of a suite file: a flat JSON array of RGBA samples.
std::vector<int> ReadJsonSamples(const std::string& path) {
    const std::vector<u8> text = ReadFile(path);
    std::vector<int> values;
    int value = 0;
    bool in = false;
    for (u8 c : text) {
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            in = true;
        } else if (in) {
            values.push_back(value);
            value = 0;
            in = false;
        }
    }
    if (in) values.push_back(value);
    return values;
}

TEST(PngPlugin, SuiteFilesLoadToTheirPixelsAndDamagedOnesAreRefused) {
    const std::string dir = TestDataDir("pngsuite");
    if (dir.empty()) GTEST_SKIP() << "PNG suite not found at " << KORVEL_TESTDATA_DIR << "/pngsuite";
    Plugins plugins;
    if (!plugins.Has("PNG ")) GTEST_SKIP() << "no PNG plug-in in this build";
    const std::string sep = Sep(dir);
    int good = 0, bad = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir + sep + "png", ec)) {
        const std::string leaf = entry.path().filename().string();
        if (entry.path().extension() != ".png") continue;
        const std::string base = leaf.substr(0, leaf.size() - 4);
        SCOPED_TRACE(leaf);
        const std::string path = dir + sep + "png" + sep + leaf;
        if (leaf[0] == 'x') {
            ++bad;
            ExpectRefused(plugins, path);
            continue;
        }
        ++good;
        Loaded got = plugins.Load(path, 32);
        ASSERT_TRUE(got.ok);
        // 8-bit samples where the suite has them; 16-bit ones compared within a step of 8 bits.
        std::vector<int> want = ReadJsonSamples(dir + sep + "json" + sep + base + "_to8.json");
        bool sixteen = false;
        if (want.empty()) {
            want = ReadJsonSamples(dir + sep + "json" + sep + base + ".json");
            sixteen = base.find("16") != std::string::npos;
            for (int v : want) sixteen |= v > 255;
        }
        ASSERT_EQ(want.size(), static_cast<size_t>(got.width) * got.height * 4);
        int wrong = 0;
        for (int i = 0; i < got.width * got.height && wrong < 5; ++i) {
            const int x = i % got.width, y = i / got.width;
            const u32 c = got.Pixel(x, y);
            const int have[4] = {static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                                 static_cast<int>((c >> 16) & 0xFF), got.Alpha(x, y)};
            for (int k = 0; k < 4; ++k) {
                const int v = want[static_cast<size_t>(i) * 4 + k];
                const bool close = sixteen ? std::abs(257 * have[k] - v) <= 257 : std::abs(have[k] - v) <= 1;
                if (!close) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << k << ": " << have[k] << ", reference "
                                  << v;
                    ++wrong;
                    break;
                }
            }
        }
    }
    EXPECT_GT(good, 150);
    EXPECT_EQ(bad, 14);
}

// --- the bitmap suite ---

// Files whose reference picture has another name.
std::string BmpReference(const std::string& base) {
    static const std::map<std::string, std::string> other = {
        {"pal1wb", "pal1"},          {"pal8-0", "pal8"},         {"pal8nonsquare", "pal8nonsquare-e"},
        {"pal8os2", "pal8"},         {"pal8topdown", "pal8"},    {"pal8v4", "pal8"},
        {"pal8v5", "pal8"},          {"rgb16-565pal", "rgb16-565"}, {"rgb16bfdef", "rgb16"},
        {"rgb24pal", "rgb24"},       {"rgb32", "rgb24"},         {"rgb32bf", "rgb24"},
        {"rgb32bfdef", "rgb24"},     {"pal4rle", "pal4"},        {"pal8rle", "pal8"},
        {"pal8offs", "pal8"},        {"pal8os2-hs", "pal8"},     {"pal8os2-sz", "pal8"},
        {"pal8os2sp", "pal8"},       {"pal8os2v2-16", "pal8"},   {"pal8os2v2-40sz", "pal8"},
        {"pal8os2v2-sz", "pal8"},    {"pal8os2v2", "pal8"},      {"pal8oversizepal", "pal8"},
        {"rgb24largepal", "rgb24"},  {"rgb24lprof", "rgb24"},    {"rgb24prof", "rgb24"},
        {"rgb32-111110", "rgb24"},
        {"rgb32-xbgr", "rgb24"},     {"rgb32fakealpha", "rgb24"}, {"rgb32h52", "rgb24"},
        {"rgba32-1", "rgba32"},      {"rgba32-2", "rgba32"},     {"rgba32abf", "rgba32"},
        {"rgba32h56", "rgba32"},     {"pal1huffmsb", "pal1"},    {"rgb24jpeg", "rgb24"},
        {"rgb24png", "rgb24"},       {"rgba64", "rgba32"},
    };
    const auto it = other.find(base);
    return (it != other.end() ? it->second : base) + ".png";
}

// Channels of 1 to 6 bits are widened, and the references may round differently.
int BmpTolerance(const std::string& base) {
    if (base.rfind("rgb16", 0) == 0 || base.rfind("rgba16", 0) == 0 || base == "rgb32-111110") return 40;
    if (base.find("1010102") != std::string::npos || base.find("61754") != std::string::npos ||
        base.find("81284") != std::string::npos || base.find("7187") != std::string::npos)
        return 40;
    return 0;
}

// Bad files whose damage lies in fields a reader has no use for (sizes, densities, planes) or in
// indices past the palette: loading them is as right as refusing them.
const std::set<std::string> kHarmlessDamage = {"badbitssize", "baddens1", "baddens2", "badfilesize", "badplanes",
                                               "pal8badindex"};

TEST(BmpPlugin, SuiteFilesLoadToTheirReferencesOrAreRefusedCleanly) {
    const std::string dir = TestDataDir("bmpsuite");
    if (dir.empty()) GTEST_SKIP() << "bitmap suite not found at " << KORVEL_TESTDATA_DIR << "/bmpsuite";
    Plugins plugins;
    ASSERT_TRUE(plugins.Has("BMP "));
    const std::string sep = Sep(dir);
    int byPlugin = 0, bySurfaces = 0;
    for (const char* set : {"g", "q", "b"}) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir + sep + set, ec)) {
            if (entry.path().extension() != ".bmp") continue;
            const std::string leaf = entry.path().filename().string();
            const std::string base = leaf.substr(0, leaf.size() - 4);
            const std::string path = dir + sep + set + sep + leaf;
            SCOPED_TRACE(std::string(set) + "/" + leaf);
            {
                cSurface s;
                s.Create(1, 1, Prototype(24));
                bySurfaces += s.LoadBmpFile(path.c_str(), 0) == 1;
            }
            if (*set == 'b' && kHarmlessDamage.count(base) == 0) {
                ExpectRefused(plugins, path);
                continue;
            }
            Loaded got = plugins.Load(path, 32, /*quiet=*/true);
            if (!got.ok) {
                EXPECT_NE(*set, 'g') << "a good file is refused";
                continue;
            }
            ++byPlugin;
            if (base == "pal8badindex") continue;  // no reference: its content is undefined
            Picture ref;
            const std::string refName = *set == 'b' ? "pal1.png" : BmpReference(base);
            std::error_code missing;
            if (!fs::exists(dir + sep + "reference" + sep + refName, missing)) {
                std::printf("[ skipped  ] %s/%s loads; the suite has no picture to compare it with\n", set, leaf.c_str());
                continue;
            }
            const std::string why = ReadPng(ReadFile(dir + sep + "reference" + sep + refName), &ref);
            ASSERT_EQ(why, "") << refName;
            ASSERT_EQ(got.width, ref.width);
            ASSERT_EQ(got.height, ref.height);
            const int tolerance = BmpTolerance(base);
            int wrong = 0;
            for (int y = 0; y < ref.height && wrong < 5; ++y)
                for (int x = 0; x < ref.width && wrong < 5; ++x) {
                    const size_t at = static_cast<size_t>(y) * ref.width + x;
                    const int alpha = got.Alpha(x, y);
                    // The reference of a file whose unused bits are set shows them as transparency
                    // no reader should make of them.
                    if (base != "rgb16faketrns" && std::abs(alpha - ref.alpha[at]) > (tolerance != 0 ? 40 : 0)) {
                        ADD_FAILURE() << "alpha at " << x << "," << y << ": " << alpha << ", reference "
                                      << int{ref.alpha[at]};
                        ++wrong;
                        continue;
                    }
                    if (ref.alpha[at] == 0) continue;  // the colour of a transparent pixel is anyone's
                    if (!Near(got.Pixel(x, y), ref.rgb[at], tolerance)) {
                        ADD_FAILURE() << "pixel " << x << "," << y << std::hex << " is 0x" << got.Pixel(x, y)
                                      << ", reference 0x" << ref.rgb[at];
                        ++wrong;
                    }
                }
        }
    }
    EXPECT_GT(byPlugin, bySurfaces);
}

// --- round trips through every saving plug-in ---

TEST(ImagePlugins, EverySavedDepthReadsBackAsItWas) {
    Plugins plugins;
    Scratch scratch;
    for (const SaveCase& c : SaveCases()) {
        if (!plugins.Has(c.code)) {
            std::printf("[ skipped  ] no %s plug-in in this build\n", c.code);
            continue;
        }
        for (int depth : {8, 15, 16, 24, 32}) {
            if ((depth == 32 && !c.alpha) || (depth == 8 && c.greyOnly8)) continue;
            SCOPED_TRACE(std::string(c.code) + " at " + std::to_string(depth) + " bits");
            cSurface source;
            Pattern(&source, 37, 23, depth, c.levels);
            const std::string name = scratch.Path(std::string("round.") + c.extension);
            ASSERT_EQ(SaveImageFile(&plugins.manager, name.c_str(), &source, Code(c.code)), 1);
            Loaded got = plugins.Load(name, 32);
            ASSERT_TRUE(got.ok);
            ASSERT_EQ(got.width, 37);
            ASSERT_EQ(got.height, 23);
            int wrong = 0;
            for (int y = 0; y < 23 && wrong < 5; ++y)
                for (int x = 0; x < 37 && wrong < 5; ++x) {
                    u32 want = 0;
                    source.GetPixel(x, y, &want);
                    // 15 and 16-bit pixels are widened on the way, by the surfaces as by the plug-ins.
                    const bool packed = depth == 15 || depth == 16;
                    if (!Near(got.Pixel(x, y), want, packed ? std::max(c.tolerance, 8) : c.tolerance)) {
                        ADD_FAILURE() << "pixel " << x << "," << y << std::hex << " is 0x" << got.Pixel(x, y)
                                      << ", saved 0x" << want;
                        ++wrong;
                    }
                    if (depth == 32 && got.Alpha(x, y) != SourceAlpha(source, x, y)) {
                        ADD_FAILURE() << "alpha at " << x << "," << y;
                        ++wrong;
                    }
                }
        }
    }
}

TEST(ImagePlugins, TheDefaultIdentifierSavesABitmap) {
    Plugins plugins;
    Scratch scratch;
    cSurface source;
    Pattern(&source, 5, 4, 24);
    const std::string name = scratch.Path("default.bmp");
    ASSERT_EQ(SaveImageFile(&plugins.manager, name.c_str(), &source, 0), 1);
    const std::vector<u8> bytes = ReadFile(name);
    ASSERT_GT(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    // The surfaces' own reader takes what the plug-in writes.
    cSurface back;
    back.Create(1, 1, Prototype(24));
    ASSERT_EQ(back.LoadBmpFile(name.c_str(), 0), 1);
    u32 a = 0, b = 0;
    source.GetPixel(3, 2, &a);
    back.GetPixel(3, 2, &b);
    EXPECT_EQ(a, b);
}

// A file cut anywhere is refused, and the surface it was to go into is left as it was.
TEST(ImagePlugins, TruncatedFilesAreRefused) {
    Plugins plugins;
    Scratch scratch;
    for (const SaveCase& c : SaveCases()) {
        if (!plugins.Has(c.code)) continue;
        cSurface source;
        Pattern(&source, 40, 30, c.alpha ? 32 : 24);
        const std::string name = scratch.Path(std::string("whole.") + c.extension);
        ASSERT_EQ(SaveImageFile(&plugins.manager, name.c_str(), &source, Code(c.code)), 1);
        const std::vector<u8> bytes = ReadFile(name);
        for (size_t keep : {bytes.size() / 4, bytes.size() / 2, bytes.size() - bytes.size() / 8}) {
            SCOPED_TRACE(std::string(c.code) + " cut to " + std::to_string(keep) + " of " + std::to_string(bytes.size()));
            const std::string cut = scratch.Path(std::string("cut.") + c.extension);
            WriteBytes(cut, std::vector<u8>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)));
            ExpectRefused(plugins, cut);
        }
    }
}

TEST(ImagePlugins, HostileSizesAreRefusedFromTheHeader) {
    Plugins plugins;
    Scratch scratch;
    for (const auto& [leaf, bytes] : HostileFiles()) {
        SCOPED_TRACE(leaf);
        const std::string name = scratch.Path(leaf);
        WriteBytes(name, bytes);
        ExpectRefused(plugins, name);
    }
}

// Every image plug-in is listed for the file dialogs as a still-image format, the animated ones as
// animation formats too, each with its extensions.
TEST(ImagePlugins, TheManagerListsEveryFormat) {
    Plugins plugins;
    for (const FormatInfo& f : Formats()) {
        const int at = plugins.manager.FindByID(Code(f.code));
        if (at < 0) {
            EXPECT_FALSE(f.everywhere) << f.code << " is missing";
            continue;
        }
        SCOPED_TRACE(f.code);
        EXPECT_EQ(plugins.manager.HandlesImages(at), 1);
        EXPECT_EQ(plugins.manager.HandlesAnimations(at), f.animated ? 1 : 0);
        const char** exts = plugins.manager.GetExtsAt(at);
        ASSERT_NE(exts, nullptr);
        ASSERT_NE(exts[0], nullptr);
        EXPECT_STREQ(exts[0], f.extension);
    }
}

}  // namespace

namespace {

// The option slot: a lower JPEG quality, a PNG compression level of 0, a lossy WebP quality each
// change the file, and what is read back stays within what that setting allows.
TEST(ImagePlugins, OptionsChangeWhatIsSaved) {
    Plugins plugins;
    Scratch scratch;
    struct Case {
        const char* code;
        int first, second;  // options: the second gives another file (for JPEG and PNG, a smaller one)
        int tolerance;      // the second's mean difference a channel
    };
    const Case cases[] = {{"JPEG", 95, 20, 12}, {"PNG ", 0, 9, 0}, {"WEBP", 0, 50, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        if (!plugins.Has(c.code)) continue;
        cSurface source;
        Pattern(&source, 64, 48, 24);
        u8* pixels = source.GetPixelPointer();
        ASSERT_NE(pixels, nullptr);
        std::vector<u8> rows(static_cast<size_t>(64) * 3 * 48);
        for (int y = 0; y < 48; ++y)
            std::memcpy(&rows[static_cast<size_t>(y) * 64 * 3], pixels + static_cast<ptrdiff_t>(source.GetRowStep()) * y, 64 * 3);
        size_t sizes[2] = {};
        for (int k = 0; k < 2; ++k) {
            cImageFile file(&plugins.manager);
            ASSERT_EQ(file.SelectFilterByID(Code(c.code)), 1);
            file.SetOption(k == 0 ? c.first : c.second);
            const std::string name = scratch.Path("option" + std::to_string(k));
            ASSERT_EQ(file.WriteImageFile(name.c_str(), rows.data(), 64, 48, 24, 64 * 3, nullptr, nullptr, 0), 0u);
            sizes[k] = ReadFile(name).size();
            if (k == 1) {
                Loaded got = plugins.Load(name, 24);
                ASSERT_TRUE(got.ok);
                long total = 0;
                for (int y = 0; y < 48; ++y)
                    for (int x = 0; x < 64; ++x) {
                        u32 want = 0;
                        source.GetPixel(x, y, &want);
                        for (int shift = 0; shift < 24; shift += 8)
                            total += std::abs(static_cast<int>((got.Pixel(x, y) >> shift) & 0xFF) -
                                              static_cast<int>((want >> shift) & 0xFF));
                    }
                EXPECT_LE(total, static_cast<long>(c.tolerance) * 64 * 48 * 3);
            }
        }
#if defined(_WIN32)
        // The system's codecs take no compression level, and Wine's JPEG encoder no quality.
        if (sizes[0] == sizes[1]) {
            std::printf("[ skipped  ] the %s codec of this system ignores the setting\n", c.code);
            continue;
        }
#endif
        EXPECT_NE(sizes[0], sizes[1]);
        if (c.code[0] != 'W') EXPECT_GT(sizes[0], sizes[1]);
    }
}

}  // namespace

namespace {

std::string DialogFilter(cImageFilterManager* manager, bool open, int kind) {
    std::vector<char> filter(detail::kImageDialogFilterBytes, 0), entries(detail::kImageDialogEntryBytes, 0),
        list(detail::kImageDialogExtensionBytes, 0);
    detail::BuildImageDialogFilter(manager, open, kind, filter.data(), entries.data(), list.data());
    std::string text;
    for (size_t i = 0; i + 1 < filter.size() && !(filter[i] == 0 && filter[i + 1] == 0); ++i)
        text += filter[i] == 0 ? '|' : filter[i];
    return text;
}

// The Open dialogs list every format under "Image files" and the animated ones under "Animation
// files"; the Save dialogs those the plug-ins save.
TEST(ImagePlugins, TheFileDialogsListTheFormats) {
    Plugins plugins;
    const std::string images = DialogFilter(&plugins.manager, true, 1);
    const std::string animations = DialogFilter(&plugins.manager, true, 2);
    const std::string savedAnimations = DialogFilter(&plugins.manager, false, 2);
    EXPECT_EQ(images.rfind("Image files|", 0), 0u) << images;
    EXPECT_EQ(animations.rfind("Animation files|", 0), 0u) << animations;
    for (const FormatInfo& f : Formats()) {
        SCOPED_TRACE(f.code);
        if (!plugins.Has(f.code)) continue;
        const std::string pattern = std::string("*.") + f.extension;
        EXPECT_NE(images.find(pattern), std::string::npos) << images;
        EXPECT_EQ(animations.find(pattern) != std::string::npos, f.animated) << animations;
        cImageFile file(&plugins.manager);
        ASSERT_EQ(file.SelectFilterByID(Code(f.code)), 1);
        EXPECT_EQ(savedAnimations.find(pattern) != std::string::npos, f.animated && file.CanSaveAnimation() != 0)
            << savedAnimations;
    }
}

}  // namespace
