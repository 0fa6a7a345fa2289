// The image filter base class: the pixel conversion of every source and target depth, the nearest
// colour, the remap and colour-cache tables behind 8-bit targets, and the output format checks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "korvel/imagefile.h"
#include "support/test_support.h"

using namespace korvel;

namespace {

// A filter with nothing to read: the base's services on a description the test sets.
class BareFilter final : public cImageFilter {
public:
    void Delete() override { delete this; }
    u32 GetID() override { return 0; }
    const char* GetName() override { return "bare"; }
    int CanRead(cInputStream*) override { return 0; }
    u32 ReadHeader(cInputStream*) override { return IMAGE_ERR_UNSUPPORTED; }
    u32 ReadImage(cInputStream*, u8*, int, u8*, int) override { return IMAGE_ERR_UNSUPPORTED; }
};

ImagePalette MakePalette(std::initializer_list<PaletteEntry> entries) {
    ImagePalette p{};
    p.version = 0x300;
    for (const PaletteEntry& e : entries) p.entries[p.count++] = e;
    return p;
}

// The filter's own palette as a copy of p.
void GivePalette(cImageFilter& f, const ImagePalette& p) {
    ASSERT_EQ(f.CreatePalette(p.count), 1);
    std::memcpy(f.palette->entries, p.entries, sizeof p.entries);
}

std::vector<u8> Convert(cImageFilter& f, std::vector<u8> src, int count) {
    std::vector<u8> out(static_cast<size_t>(count) * 4 + 4, 0xEE);
    f.ConvertPixels(out.data(), src.data(), count);
    out.resize(static_cast<size_t>(count) * ((f.targetDepth + 1) / 8));
    return out;
}

}  // namespace

TEST(ImageFilter, ConstructionLeavesOneFrameAndNothingElse) {
    BareFilter f;
    EXPECT_EQ(f.frameCount, 1);
    EXPECT_EQ(f.width | f.height | f.depth | f.pitch | f.frameIndex | f.conversionNeeded, 0);
    EXPECT_EQ(f.palette, nullptr);
    EXPECT_EQ(f.GetSaveDepths(), 124u);
    EXPECT_EQ(f.SaveImage(nullptr, nullptr, 1, 1, 24, 3, nullptr, nullptr, 0), IMAGE_ERR_UNSUPPORTED);
    EXPECT_EQ(f.FrameQuery35(), 1);
    f.width = 7;
    f.height = 3;
    ImageRect r{9, 9, 9, 9};
    f.GetFrameRect(&r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 7);
    EXPECT_EQ(r.bottom, 3);
}

TEST(ImageFilter, RowBytesPerDepth) {
    const struct {
        int depth, width, rowBytes, bytesPerPixel;
    } cases[] = {{1, 17, 4, 0},  {4, 5, 3, 0},   {8, 5, 5, 1},  {15, 5, 10, 2},
                 {16, 5, 10, 2}, {24, 5, 15, 3}, {32, 5, 20, 4}};
    for (const auto& c : cases) {
        BareFilter f;
        f.depth = c.depth;
        f.width = c.width;
        f.ComputeRowBytes();
        EXPECT_EQ(f.rowBytes, c.rowBytes) << c.depth;
        EXPECT_EQ(f.bytesPerPixel, c.bytesPerPixel) << c.depth;
    }
}

TEST(ImageFilter, ConvertsBetweenDirectDepths) {
    const struct {
        int from, to;
        std::vector<u8> src, expected;
    } cases[] = {
        // 0xFFFF at 16 bits: blue 0xF8, green 0xFC, red 0xF8.
        {16, 24, {0xFF, 0xFF}, {0xF8, 0xFC, 0xF8}},
        {16, 32, {0xFF, 0xFF}, {0xF8, 0xFC, 0xF8, 0x00}},
        // 15-bit red 0x1F, green 0x01, blue 0x02 -> 16-bit red 0x1F, green 0x02, blue 0x02.
        {15, 16, {0x22, 0x7C}, {0x42, 0xF8}},
        {16, 15, {0x42, 0xF8}, {0x22, 0x7C}},
        {15, 24, {0x22, 0x7C}, {0x10, 0x08, 0xF8}},
        {24, 15, {0x10, 0x08, 0xF8}, {0x22, 0x7C}},
        {24, 16, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF}},
        {32, 24, {1, 2, 3, 4}, {1, 2, 3}},
        {24, 32, {1, 2, 3}, {1, 2, 3, 0}},
        {32, 16, {0x00, 0x00, 0xFF, 0x77}, {0x00, 0xF8}},
        {24, 24, {9, 8, 7}, {9, 8, 7}},
    };
    for (const auto& c : cases) {
        BareFilter f;
        f.depth = c.from;
        ASSERT_EQ(f.SetOutputFormat(c.to, nullptr), 0u);
        EXPECT_EQ(f.conversionNeeded, c.from != c.to ? 1 : 0);
        EXPECT_EQ(Convert(f, c.src, 1), c.expected) << c.from << " -> " << c.to;
    }
}

TEST(ImageFilter, EightBitSourcesGoThroughTheirPalette) {
    const ImagePalette p = MakePalette({{0, 0, 0, 0}, {255, 128, 8, 0}});
    const struct {
        int to;
        std::vector<u8> expected;
    } cases[] = {{24, {8, 128, 255, 0, 0, 0}}, {32, {8, 128, 255, 0, 0, 0, 0, 0}}, {16, {0x01, 0xFC, 0, 0}}};
    for (const auto& c : cases) {
        BareFilter f;
        f.depth = 8;
        GivePalette(f, p);
        ASSERT_EQ(f.SetOutputFormat(c.to, nullptr), 0u);
        // Index 7 lies outside the palette: black.
        EXPECT_EQ(Convert(f, {1, 7}, 2), c.expected) << c.to;
    }
}

TEST(ImageFilter, NearestColourBySumOfDifferencesWithTiesToTheLowerIndex) {
    const ImagePalette p = MakePalette({{100, 100, 100, 0}, {10, 0, 0, 0}, {0, 10, 0, 0}, {0, 0, 4, 0}});
    EXPECT_EQ(cImageFilter::FindNearestColor(&p, 5, 5, 0), 1);  // 10 from both 1 and 2
    EXPECT_EQ(cImageFilter::FindNearestColor(&p, 0, 9, 0), 2);
    EXPECT_EQ(cImageFilter::FindNearestColor(&p, 0, 0, 0), 3);  // 4 away, nearer than 10
    EXPECT_EQ(cImageFilter::FindNearestColor(&p, 100, 100, 100), 0);
    const ImagePalette empty = MakePalette({});
    EXPECT_EQ(cImageFilter::FindNearestColor(&empty, 1, 2, 3), 0);
    EXPECT_EQ(cImageFilter::FindNearestColor(nullptr, 1, 2, 3), 0);
}

TEST(ImageFilter, PaletteBlocksAreReadToTheirLast256Entries) {
    // A block whose count says 300: the entries past 256 are not the palette's, even where the
    // memory holds an exact match.
    std::vector<u8> block(4 + 300 * 4, 0);
    auto* wide = reinterpret_cast<ImagePalette*>(block.data());
    wide->version = 0x300;
    wide->count = 300;
    PaletteEntry* entries = reinterpret_cast<PaletteEntry*>(block.data() + 4);
    for (int i = 0; i < 300; ++i) entries[i] = PaletteEntry{255, 255, 255, 0};
    entries[7] = PaletteEntry{40, 40, 40, 0};
    entries[256] = PaletteEntry{1, 2, 3, 0};
    EXPECT_EQ(cImageFilter::FindNearestColor(wide, 1, 2, 3), 7);

    // The filter's own palette with a count a plug-in wrote past its 256 entries: the remap copies
    // and maps the 256 the block has.
    BareFilter f;
    f.depth = 8;
    GivePalette(f, MakePalette({{0, 0, 0, 0}, {200, 0, 0, 0}, {0, 200, 0, 0}}));
    f.palette->count = 300;
    const ImagePalette target = MakePalette({{0, 0, 0, 0}, {0, 190, 0, 0}, {190, 0, 0, 0}});
    ASSERT_EQ(f.SetOutputFormat(8, &target), 0u);
    ASSERT_NE(f.remapSource, nullptr);
    ASSERT_NE(f.remapTable, nullptr);
    EXPECT_LE(f.remapSource->count, 256);
    EXPECT_EQ(Convert(f, {0, 1, 2, 255}, 4), (std::vector<u8>{0, 2, 1, 0}));
    ASSERT_EQ(f.SetOutputFormat(8, &target), 0u);  // the copy still matches: the table stays
    EXPECT_EQ(Convert(f, {1, 2}, 2), (std::vector<u8>{2, 1}));
}

TEST(ImageFilter, OwnPaletteAsTargetNeedsNoBuffers) {
    BareFilter f;
    f.depth = 8;
    GivePalette(f, MakePalette({{0, 0, 0, 0}, {1, 2, 3, 0}}));
    ASSERT_EQ(f.SetOutputFormat(8, f.palette), 0u);
    EXPECT_EQ(f.conversionNeeded, 0);
    EXPECT_EQ(f.targetPalette, nullptr);
    EXPECT_EQ(f.remapTable, nullptr);
    EXPECT_EQ(f.colorCache, nullptr);
    EXPECT_EQ(Convert(f, {1, 0}, 2), (std::vector<u8>{1, 0}));
}

TEST(ImageFilter, RemapOnlyWhenTheTargetColoursDiffer) {
    const ImagePalette image = MakePalette({{0, 0, 0, 0}, {200, 0, 0, 0}, {0, 200, 0, 0}});
    BareFilter f;
    f.depth = 8;
    GivePalette(f, image);
    ImagePalette target = image;
    ASSERT_EQ(f.SetOutputFormat(8, &target), 0u);
    EXPECT_EQ(f.remapTable, nullptr);
    EXPECT_EQ(Convert(f, {0, 1, 2}, 3), (std::vector<u8>{0, 1, 2}));

    // Index 1 changes to green-ish: image red now lies nearest to black (200 against 390).
    target.entries[1] = PaletteEntry{0, 190, 0, 0};
    ASSERT_EQ(f.SetOutputFormat(8, &target), 0u);
    ASSERT_NE(f.remapTable, nullptr);
    EXPECT_EQ(f.conversionNeeded, 1);
    EXPECT_EQ(Convert(f, {0, 1, 2}, 3), (std::vector<u8>{0, 0, 2}));

    // The same target again keeps the table; going back to the image's colours drops it.
    ASSERT_EQ(f.SetOutputFormat(8, &target), 0u);
    EXPECT_NE(f.remapTable, nullptr);
    ASSERT_EQ(f.SetOutputFormat(8, &image), 0u);
    EXPECT_EQ(f.remapTable, nullptr);
}

TEST(ImageFilter, DeepSourcesFindTheirNearestTargetIndexThroughTheCache) {
    const ImagePalette target = MakePalette({{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 0, 255, 0}, {120, 120, 120, 0}});
    BareFilter f;
    f.depth = 24;
    ASSERT_EQ(f.SetOutputFormat(8, &target), 0u);
    ASSERT_NE(f.colorCache, nullptr);
    // B, G, R: pure red, near blue, grey, near black.
    EXPECT_EQ(Convert(f, {0, 0, 255, 240, 10, 0, 128, 128, 128, 3, 3, 3}, 4), (std::vector<u8>{1, 2, 3, 0}));
    // A new target palette rebuilds the cache.
    ImagePalette swapped = target;
    std::swap(swapped.entries[1], swapped.entries[2]);
    ASSERT_EQ(f.SetOutputFormat(8, &swapped), 0u);
    EXPECT_EQ(Convert(f, {0, 0, 255, 240, 10, 0}, 2), (std::vector<u8>{2, 1}));
}

TEST(ImageFilter, OutputFormatRefusals) {
    BareFilter f;
    f.depth = 24;
    EXPECT_EQ(f.SetOutputFormat(8, nullptr), IMAGE_ERR_ARGUMENT);
    ImagePalette tooLong = MakePalette({});
    tooLong.count = 257;
    EXPECT_EQ(f.SetOutputFormat(8, &tooLong), IMAGE_ERR_ARGUMENT);
    for (int depth : {0, 1, 4, 12, 33}) EXPECT_EQ(f.SetOutputFormat(depth, nullptr), IMAGE_ERR_ARGUMENT) << depth;
    const ImagePalette p = MakePalette({{0, 0, 0, 0}});
    {
        test::FailAllocations fail;
        EXPECT_EQ(f.SetOutputFormat(8, &p), IMAGE_ERR_OUT_OF_MEMORY);
    }
    EXPECT_EQ(f.SetOutputFormat(8, &p), 0u);
}

TEST(ImageFilter, CreatePaletteClearsAnExistingOne) {
    BareFilter f;
    ASSERT_EQ(f.CreatePalette(4), 1);
    ImagePalette* first = f.palette;
    EXPECT_EQ(first->version, 0x300);
    first->entries[2] = PaletteEntry{1, 2, 3, 4};
    ASSERT_EQ(f.CreatePalette(16), 1);
    EXPECT_EQ(f.palette, first);
    EXPECT_EQ(f.palette->count, 16);
    EXPECT_EQ(f.palette->entries[2].red, 0);
}
