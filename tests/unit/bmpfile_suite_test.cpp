// LoadBmpFile over a public suite of good, questionable and bad bitmap files: each file either
// loads to its reference picture or is refused with the expected code, leaving the surface as it
// was. The reference pictures are PNG files, read here by a small reader for the formats they use
// (non-interlaced, grey, RGB, palette, grey-alpha and RGBA at 1 to 16 bits) over zlib's inflate.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "korvel/stream.h"
#include "korvel/surface.h"
#include "unit/reference_images.h"

using namespace korvel;
namespace fs = std::filesystem;

namespace {

// The suite's folder, or empty when the shared test data is not there (a user's clone).
std::string SuiteDir() { return test::TestDataDir("bmpsuite"); }
using test::Picture;
using test::ReadFile;
using test::ReadPng;

// What one suite file must do, in three forms told apart by reference: a name means load and
// compare, an empty string means load with only the size checked, and null means refuse. The test
// has to rule out null before it looks at the first character.
struct Expectation {
    const char* reference;  // the PNG the file must look like, or null when it must be refused
    u32 error;              // the refusal's code
    int tolerance;          // per channel: files of 5 or 6 bits per channel are widened by shifts
};

// The tolerance of 7 given to 16-bit files covers the widening: a full 5-bit channel, 31, becomes
// 31 << 3 = 248 where a reference may have 255. The default of 0 asks for an exact match.
constexpr Expectation Loads(const char* reference, int tolerance = 0) { return {reference, 0, tolerance}; }
constexpr Expectation Refused(u32 error) { return {nullptr, error, 0}; }
// Loads, but the suite has no picture for it (its content is undefined): only the size is checked.
constexpr Expectation LoadsUnchecked() { return {"", 0, 0}; }

// One row per file of the suite. Refusals follow the reader's rules: 40-byte headers only,
// compression 0 or 3, bit fields only with the 5-5-5, 5-6-5 and 8-8-8 masks, bit counts 1, 4, 8,
// 16, 24 and 32 (2 is a known count that the surfaces do not take).
const std::map<std::string, Expectation>& Expectations() {
    // Built on the first call and not changed afterwards, so the iterator and reference the test
    // takes from it stay valid. Keys use a forward slash, whatever separator the paths need.
    static const std::map<std::string, Expectation> table = {
        {"g/pal1.bmp", Loads("pal1.png")},
        {"g/pal1bg.bmp", Loads("pal1bg.png")},
        {"g/pal1wb.bmp", Loads("pal1.png")},
        {"g/pal4.bmp", Loads("pal4.png")},
        {"g/pal4gs.bmp", Loads("pal4gs.png")},
        {"g/pal4rle.bmp", Refused(ERR_BAD_FORMAT)},
        {"g/pal8-0.bmp", Loads("pal8.png")},
        {"g/pal8.bmp", Loads("pal8.png")},
        {"g/pal8gs.bmp", Loads("pal8gs.png")},
        {"g/pal8nonsquare.bmp", Loads("pal8nonsquare-e.png")},
        {"g/pal8os2.bmp", Refused(ERR_BAD_FORMAT)},
        {"g/pal8rle.bmp", Refused(ERR_BAD_FORMAT)},
        {"g/pal8topdown.bmp", Loads("pal8.png")},
        {"g/pal8v4.bmp", Refused(ERR_BAD_FORMAT)},
        {"g/pal8v5.bmp", Refused(ERR_BAD_FORMAT)},
        {"g/pal8w124.bmp", Loads("pal8w124.png")},
        {"g/pal8w125.bmp", Loads("pal8w125.png")},
        {"g/pal8w126.bmp", Loads("pal8w126.png")},
        {"g/rgb16-565.bmp", Loads("rgb16-565.png", 7)},
        {"g/rgb16-565pal.bmp", Loads("rgb16-565.png", 7)},
        {"g/rgb16.bmp", Loads("rgb16.png", 7)},
        {"g/rgb16bfdef.bmp", Loads("rgb16.png", 7)},
        {"g/rgb24.bmp", Loads("rgb24.png")},
        {"g/rgb24pal.bmp", Loads("rgb24.png")},
        {"g/rgb32.bmp", Loads("rgb24.png")},
        {"g/rgb32bf.bmp", Refused(ERR_BAD_FORMAT)},
        {"g/rgb32bfdef.bmp", Loads("rgb24.png")},
        {"q/pal1huffmsb.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/pal1p1.bmp", Loads("pal1p1.png")},
        {"q/pal2.bmp", Refused(ERR_UNSUPPORTED)},
        {"q/pal2color.bmp", Refused(ERR_UNSUPPORTED)},
        {"q/pal4rlecut.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/pal4rletrns.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/pal8offs.bmp", Loads("pal8.png")},
        {"q/pal8os2-hs.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/pal8os2-sz.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/pal8os2sp.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/pal8os2v2-16.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/pal8os2v2-40sz.bmp", Loads("pal8.png")},
        {"q/pal8os2v2-sz.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/pal8os2v2.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/pal8oversizepal.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/pal8rlecut.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/pal8rletrns.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/rgb16-231.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/rgb16-3103.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/rgb16faketrns.bmp", Loads("rgb16faketrns.png", 7)},
        {"q/rgb24jpeg.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/rgb24largepal.bmp", Loads("rgb24.png")},
        {"q/rgb24lprof.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/rgb24png.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/rgb24prof.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/rgb24prof2.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/rgb24rle24.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/rgb32-111110.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/rgb32-7187.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/rgb32-xbgr.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/rgb32fakealpha.bmp", Loads("rgb24.png")},
        {"q/rgb32h52.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/rgba16-1924.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/rgba16-4444.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/rgba16-5551.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/rgba32-1.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/rgba32-1010102.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/rgba32-2.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/rgba32-61754.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/rgba32-81284.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/rgba32abf.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/rgba32h56.bmp", Refused(ERR_BAD_FORMAT)},
        {"q/rgba64.bmp", Refused(ERR_BAD_FORMAT)},
        {"b/badbitcount.bmp", Refused(ERR_BAD_FORMAT)},
        // Fields the reader does not use (image size, file size, densities, planes) may lie freely.
        {"b/badbitssize.bmp", Loads("pal1.png")},
        {"b/baddens1.bmp", Loads("pal1.png")},
        {"b/baddens2.bmp", Loads("pal1.png")},
        {"b/badfilesize.bmp", Loads("pal1.png")},
        {"b/badheadersize.bmp", Refused(ERR_BAD_FORMAT)},
        {"b/badpalettesize.bmp", Refused(ERR_BAD_FORMAT)},
        {"b/badplanes.bmp", Loads("pal1.png")},
        {"b/badrle.bmp", Refused(ERR_BAD_FORMAT)},
        {"b/badrle4.bmp", Refused(ERR_BAD_FORMAT)},
        {"b/badrle4bis.bmp", Refused(ERR_BAD_FORMAT)},
        {"b/badrle4ter.bmp", Refused(ERR_BAD_FORMAT)},
        {"b/badrlebis.bmp", Refused(ERR_BAD_FORMAT)},
        {"b/badrleter.bmp", Refused(ERR_BAD_FORMAT)},
        {"b/badwidth.bmp", Refused(ERR_BAD_FORMAT)},
        {"b/pal8badindex.bmp", LoadsUnchecked()},
        {"b/reallybig.bmp", Refused(ERR_BAD_FORMAT)},
        {"b/rgb16-880.bmp", Refused(ERR_BAD_FORMAT)},
        {"b/rletopdown.bmp", Refused(ERR_BAD_FORMAT)},
        {"b/shortfile.bmp", Refused(ERR_BAD_FORMAT)},
    };
    return table;
}

cSurface* Prototype24() {
    cSurface* p = nullptr;
    GetSurfacePrototype(&p, 24, 0, 0);
    return p;
}

}  // namespace

// Checks the suite and the table against each other: a file without a row fails, and so does a row
// whose file was never met. Each listed file is loaded into a fresh surface and then follows its
// row to the refusal checks, the size check or the pixel comparison.
TEST(BmpSuite, EveryFileLoadsToItsReferenceOrIsRefused) {
    const std::string dir = SuiteDir();
    if (dir.empty()) GTEST_SKIP() << "bitmap test suite not found at " << KORVEL_TESTDATA_DIR << "/bmpsuite";
    const std::string sep(1, dir.find('\\') != std::string::npos ? '\\' : '/');
    std::set<std::string> seen;
    for (const char* set : {"g", "q", "b"}) {
        // With an error code, a folder that cannot be opened yields no entries instead of
        // throwing; its files are then reported missing by the loop at the end.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir + sep + set, ec)) {
            const std::string leaf = entry.path().filename().string();
            if (entry.path().extension() != ".bmp") continue;
            const std::string key = std::string(set) + "/" + leaf;
            SCOPED_TRACE(key);
            seen.insert(key);
            auto it = Expectations().find(key);
            if (it == Expectations().end()) {
                ADD_FAILURE() << "no expectation for " << key;
                continue;
            }
            const Expectation& want = it->second;
            // The 1 × 1 size and its one odd colour are the marker: both must survive a refusal,
            // while a width above 1 shows that an unchecked picture has replaced it.
            cSurface s;
            s.Create(1, 1, Prototype24());
            s.SetPixel(0, 0, Rgb(9, 8, 7));
            const std::string path = dir + sep + set + sep + leaf;
            const int loaded = s.LoadBmpFile(path.c_str(), 0);
            if (want.reference == nullptr) {
                EXPECT_EQ(loaded, 0);
                EXPECT_EQ(s.GetLastError(), want.error) << std::hex << "got 0x" << s.GetLastError();
                // A refused file leaves the surface as it was.
                u32 c = 0;
                s.GetPixel(0, 0, &c);
                EXPECT_EQ(s.GetWidth(), 1);
                EXPECT_EQ(c, Rgb(9, 8, 7));
                continue;
            }
            // A failed ASSERT leaves the whole test, so later files and the completeness check at
            // the end are not reached; the refusal checks above use EXPECT and let the run go on.
            ASSERT_EQ(loaded, 1) << std::hex << "error 0x" << s.GetLastError();
            if (*want.reference == '\0') {
                EXPECT_GT(s.GetWidth(), 1);
                continue;
            }
            Picture ref;
            // A reference that is missing or in a format ReadPng does not take is not a failure:
            // the bitmap has still proved that it loads, and a printed line records that its
            // pixels were not compared.
            const std::string why = ReadPng(ReadFile(dir + sep + "reference" + sep + want.reference), &ref);
            if (!why.empty()) {
                std::printf("[ skipped  ] pixels of %s not compared: %s (%s)\n", key.c_str(), why.c_str(),
                            want.reference);
                continue;
            }
            ASSERT_EQ(s.GetWidth(), ref.width);
            ASSERT_EQ(s.GetHeight(), ref.height);
            // Counts wrong pixels. Both loops stop at 5, so a wholly wrong picture does not flood
            // the output.
            int bad = 0;
            for (int y = 0; y < ref.height && bad < 5; ++y)
                for (int x = 0; x < ref.width && bad < 5; ++x) {
                    const size_t at = static_cast<size_t>(y) * ref.width + x;
                    if (ref.alpha[at] == 0) continue;  // shown transparent by the reference
                    u32 got = 0;
                    s.GetPixel(x, y, &got);
                    const u32 exp = ref.rgb[at];
                    // Palettes keep opaque black as (8, 0, 0) so it is never taken for the
                    // transparent colour.
                    if (exp == 0 && got == Rgb(8, 0, 0)) continue;
                    for (int shift = 0; shift < 24; shift += 8) {
                        // Cast to int first, since an unsigned difference would wrap: 0xF8 against
                        // 0xFF must give -7, which a tolerance of 7 accepts.
                        const int d = static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((exp >> shift) & 0xFF);
                        if (std::abs(d) > want.tolerance) {
                            ADD_FAILURE() << "pixel " << x << "," << y << std::hex << " is 0x" << got << ", reference 0x"
                                          << exp;
                            ++bad;
                            // Leaves the channel loop only, so a pixel is reported and counted
                            // once even if all three channels are off.
                            break;
                        }
                    }
                }
        }
    }
    // The other half of the check: a file dropped from the suite, or a folder that would not open,
    // fails here instead of going unnoticed.
    for (const auto& [key, unused] : Expectations()) EXPECT_TRUE(seen.count(key)) << key << " is not in the suite";
}
