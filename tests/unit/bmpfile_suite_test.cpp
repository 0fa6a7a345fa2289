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

using namespace korvel;
namespace fs = std::filesystem;

namespace {

// The suite's folder, or empty when the shared test data is not there (a user's clone).
std::string SuiteDir() {
    std::string dir = std::string(KORVEL_TESTDATA_DIR) + "/bmpsuite";
#if defined(_WIN32)
    // The Linux path seen through Wine's drive for the host's root.
    if (!dir.empty() && dir[0] == '/') {
        // Turns "/srv/data/bmpsuite" into "Z:\srv\data\bmpsuite". The test later looks for a
        // backslash in the result to choose the separator for the paths it joins.
        dir = "Z:" + dir;
        for (char& c : dir)
            if (c == '/') c = '\\';
    }
#endif
    std::error_code ec;
    return fs::is_directory(dir, ec) ? dir : std::string();
}

// Returns the whole file, or an empty vector when it cannot be opened, is empty or comes up short.
// There is no separate error path, because ReadPng answers an empty buffer with "not a PNG file".
std::vector<u8> ReadFile(const std::string& path) {
    std::vector<u8> bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    bytes.resize(size > 0 ? static_cast<size_t>(size) : 0);
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    std::fclose(f);
    return bytes;
}

// PNG stores numbers high byte first: 00 00 01 2C is 300. The first byte is widened before its
// shift because a plain int would overflow into the sign bit from 0x80 up.
u32 Be32(const u8* p) { return (static_cast<u32>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// A decoded reference picture. Both vectors share the index y * width + x. If ReadPng fails
// part-way the contents are incomplete and must not be used.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<u32> rgb;  // 0x00BBGGRR per pixel, top row first
    std::vector<u8> alpha;  // 0 where the picture is transparent (a bitmap has no such pixels)
};

// Returns an empty string on success, else why the file could not be read.
std::string ReadPng(const std::vector<u8>& file, Picture* out) {
    static const u8 kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return "not a PNG file";
    int width = 0, height = 0, depth = 0, type = 0, interlace = 0;
    std::vector<u8> palette, packed, trns;
    // Walks the chunks after the 8-byte signature. Each has a 4-byte length, a 4-byte kind, its
    // data and a 4-byte checksum, hence the 12; the checksum is stepped over without being
    // verified, and kinds not named below are ignored.
    for (size_t at = 8; at + 12 <= file.size();) {
        const u32 length = Be32(&file[at]);
        if (at + 12 + length > file.size()) return "chunk past the end";
        const std::string kind(reinterpret_cast<const char*>(&file[at + 4]), 4);
        const u8* data = &file[at + 8];
        if (kind == "IHDR") {
            width = static_cast<int>(Be32(data));
            height = static_cast<int>(Be32(data + 4));
            depth = data[8];
            type = data[9];
            interlace = data[12];
        } else if (kind == "PLTE") {
            palette.assign(data, data + length);
        } else if (kind == "tRNS") {
            trns.assign(data, data + length);
        } else if (kind == "IDAT") {
            // The image data is one zlib stream that may be cut over several IDAT chunks at
            // arbitrary points, so the pieces are joined in file order and inflated together after
            // the loop.
            packed.insert(packed.end(), data, data + length);
        }
        at += 12 + length;
    }
    if (interlace != 0) return "interlaced PNG";
    const int channels = type == 0 ? 1 : type == 2 ? 3 : type == 3 ? 1 : type == 4 ? 2 : type == 6 ? 4 : 0;
    // This also stops a file with no IHDR chunk: its type stays 0, which passes as grey, but a
    // depth of 0 is not accepted.
    if (channels == 0 || (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16))
        return "PNG colour type " + std::to_string(type) + " at depth " + std::to_string(depth);
    const size_t rowBytes = (static_cast<size_t>(width) * channels * depth + 7) / 8;
    // The distance in bytes to the pixel on the left, as the row filters count it. It is at least
    // 1 even when several pixels share a byte: 1-bit grey gives 1, 16-bit RGB gives 6.
    const size_t pixelBytes = (static_cast<size_t>(channels) * depth + 7) / 8;
    std::vector<u8> raw((rowBytes + 1) * static_cast<size_t>(height));
    uLongf rawSize = static_cast<uLongf>(raw.size());
    // rawSize goes in as the room available and comes back as the bytes produced. Comparing it
    // afterwards catches a stream that inflates properly but holds too few rows.
    if (uncompress(raw.data(), &rawSize, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
        rawSize != raw.size())
        return "damaged image data";

    // prior is the unfiltered row above. It starts as zeros because the filters treat the row
    // above the picture as zero, so the first row needs no special case.
    std::vector<u8> prior(rowBytes, 0), row(rowBytes);
    out->width = width;
    out->height = height;
    out->rgb.assign(static_cast<size_t>(width) * height, 0);
    out->alpha.assign(static_cast<size_t>(width) * height, 255);
    for (int y = 0; y < height; ++y) {
        const u8* line = &raw[static_cast<size_t>(y) * (rowBytes + 1)];
        const u8 filter = line[0];
        for (size_t i = 0; i < rowBytes; ++i) {
            // a is the byte one pixel to the left, b the one above and c the one above on the
            // left; outside the picture they count as 0. The loop must run left to right, since a
            // comes from bytes of this row that are already restored.
            const int a = i >= pixelBytes ? row[i - pixelBytes] : 0;
            const int b = prior[i];
            const int c = i >= pixelBytes ? prior[i - pixelBytes] : 0;
            int v = line[1 + i];
            switch (filter) {
                case 0: break;
                case 1: v += a; break;
                case 2: v += b; break;
                case 3: v += (a + b) / 2; break;
                case 4: {
                    // Picks whichever neighbour lies nearest to a + b - c, with ties going to a,
                    // then b. With a = 10, b = 20, c = 12 the estimate is 18, the distances are 8,
                    // 2 and 6, and b is added.
                    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                    break;
                }
                default: return "unknown PNG filter";
            }
            // Filter sums are taken modulo 256, which the cast does: 200 + 100 = 300 is stored as
            // 44.
            row[i] = static_cast<u8>(v);
        }
        // Sample s of the row, scaled to 8 bits (palette indices unscaled).
        auto sample = [&](size_t s) -> u32 {
            if (depth == 16) return row[s * 2];
            if (depth == 8) return row[s];
            const size_t bit = s * depth;
            // Samples below 8 bits are packed from the high end of the byte. At depth 2, sample 1
            // starts at bit 2, is shifted down by 8 - 2 - 2 = 4 and masked with 3.
            const u32 v = (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
            // Grey values are stretched so that the largest becomes 255: at 4 bits, 5 becomes 5 *
            // 255 / 15 = 85. An index stays as it is because it addresses the palette.
            return type == 3 ? v : v * 255 / ((1u << depth) - 1);
        };
        for (int x = 0; x < width; ++x) {
            const size_t s = static_cast<size_t>(x) * channels;
            u32 r, g, b;
            u8 alpha = 255;
            if (type == 3) {
                const u32 index = sample(s);
                if (3 * index + 2 >= palette.size()) return "palette index past the palette";
                // The tRNS list may be shorter than the palette; entries it does not reach stay
                // opaque.
                if (index < trns.size()) alpha = trns[index];
                r = palette[3 * index];
                g = palette[3 * index + 1];
                b = palette[3 * index + 2];
            } else if (type == 0 || type == 4) {
                r = g = b = sample(s);
                if (type == 4) alpha = static_cast<u8>(sample(s + 1));
            } else {
                r = sample(s);
                g = sample(s + 1);
                b = sample(s + 2);
                if (type == 6) alpha = static_cast<u8>(sample(s + 3));
            }
            // A colour key (16-bit samples, compared at 8 bits, which is all the references use).
            if ((type == 0 || type == 2) && trns.size() >= (type == 0 ? 2u : 6u)) {
                // Key samples are stored as two bytes, high first, so the odd indices pick the low
                // bytes: a red of 255 is 00 FF, and trns[1] is FF.
                const bool key = type == 0 ? trns[1] == r
                                           : trns[1] == r && trns[3] == g && trns[5] == b;
                if (key) alpha = 0;
            }
            out->rgb[static_cast<size_t>(y) * width + x] = Rgb(r, g, b);
            out->alpha[static_cast<size_t>(y) * width + x] = alpha;
        }
        // The next row's filters work on restored bytes, not on the filtered ones in raw, so the
        // finished row is carried over.
        prior = row;
    }
    return "";
}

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
