// Depth numbering, colour ↔ raw conversion and row sizes.
#include <gtest/gtest.h>

#include "surface/pixel_routines.h"

namespace korvel {
namespace {

// Used in both directions: in RawToColour the colour field holds the raw input and raw holds the
// expected colour.
struct ToRawCase {
    i32 bits;
    u32 colour;
    u32 raw;
};

// Channels are truncated, never rounded: 0x07 vanishes at 5 bits, 0x08 is the first step.
TEST(PixelFormats, ColourToRaw) {
    // At 16 bits green has six bits, so 0x04 is its first step, while red and blue still start at
    // 0x08. At 24 and 32 bits red moves from the low byte to the third one, and the top byte is
    // dropped. At 8 bits the low byte is taken as the index.
    const ToRawCase cases[] = {
        {15, 0x00FFFFFF, 0x7FFF},
        {15, Rgb(0xFF, 0, 0), 0x7C00},
        {15, Rgb(0, 0xFF, 0), 0x03E0},
        {15, Rgb(0, 0, 0xFF), 0x001F},
        {15, Rgb(0x07, 0x07, 0x07), 0},
        {15, Rgb(0x08, 0x10, 0x18), 1 << 10 | 2 << 5 | 3},
        {15, 0xFF000000, 0},
        {16, 0x00FFFFFF, 0xFFFF},
        {16, Rgb(0xFF, 0, 0), 0xF800},
        {16, Rgb(0, 0xFF, 0), 0x07E0},
        {16, Rgb(0, 0, 0xFF), 0x001F},
        {16, Rgb(0, 0x04, 0), 1 << 5},
        {16, Rgb(0, 0x03, 0x07), 0},
        {24, Rgb(0x33, 0x22, 0x11), 0x00332211},
        {32, Rgb(0x33, 0x22, 0x11), 0x00332211},
        {32, 0xFF112233, 0x00332211},
        {8, 0x00123456, 0x56},
    };
    // The depth is printed before std::hex so that it stays decimal.
    for (const ToRawCase& c : cases)
        EXPECT_EQ(ColourToRaw(c.bits, c.colour), c.raw)
            << c.bits << " bits, colour 0x" << std::hex << c.colour;
}

// Low bits come back as zeros: full white at 15 bits is 0x00F8F8F8, not white.
TEST(PixelFormats, RawToColour) {
    // The unused top bit at 15 bits and the top byte at 32 bits are ignored. 0x0421 has 1 in each
    // channel, which comes back as 1 << 3 = 8; green at 16 bits shifts by two, so 0x07E0 gives 63
    // << 2 = 0xFC.
    const ToRawCase cases[] = {
        {15, 0x7FFF, 0x00F8F8F8},
        {15, 0xFFFF, 0x00F8F8F8},
        {15, 0x7C00, Rgb(0xF8, 0, 0)},
        {15, 0x03E0, Rgb(0, 0xF8, 0)},
        {15, 0x001F, Rgb(0, 0, 0xF8)},
        {15, 0x0421, Rgb(8, 8, 8)},
        {16, 0xFFFF, 0x00F8FCF8},
        {16, 0xF800, Rgb(0xF8, 0, 0)},
        {16, 0x07E0, Rgb(0, 0xFC, 0)},
        {16, 0x0020, Rgb(0, 4, 0)},
        {16, 0x001F, Rgb(0, 0, 0xF8)},
        {24, 0x00332211, Rgb(0x33, 0x22, 0x11)},
        {32, 0xAB332211, Rgb(0x33, 0x22, 0x11)},
    };
    for (const ToRawCase& c : cases)
        EXPECT_EQ(RawToColour(c.bits, c.colour), c.raw)
            << c.bits << " bits, raw 0x" << std::hex << c.colour;
}

// Going down and back up keeps exactly the top bits of each channel.
TEST(PixelFormats, RoundTripKeepsTopBits) {
    for (u32 v = 0; v < 256; v += 5) {
        // Steps of 5 reach both 0 and 255, and the channels differ so that a swap would show. For
        // v = 5 the colour is (0x05, 0xFA, 0x5F), which comes back from 15 bits as (0x00, 0xF8,
        // 0x58).
        const u32 colour = Rgb(v, 255 - v, v ^ 0x5A);
        EXPECT_EQ(RawToColour(15, ColourToRaw(15, colour)), colour & 0x00F8F8F8)
            << std::hex << colour;
        EXPECT_EQ(RawToColour(16, ColourToRaw(16, colour)), colour & 0x00F8FCF8)
            << std::hex << colour;
        EXPECT_EQ(RawToColour(24, ColourToRaw(24, colour)), colour) << std::hex << colour;
        EXPECT_EQ(RawToColour(32, ColourToRaw(32, colour)), colour) << std::hex << colour;
    }
}

TEST(PixelFormats, DepthIndexAndCode) {
    struct Case {
        i32 bits;
        int index;
        int code;
    };
    // Depths between the supported ones round up, as 9 does to 15 and 17 to 24. Anything up to 8,
    // zero and negatives included, counts as 8, and anything above 24 as 32.
    const Case cases[] = {{-1, 0, 3}, {0, 0, 3},  {1, 0, 3},  {4, 0, 3},  {8, 0, 3},
                          {9, 1, 6},  {15, 1, 6}, {16, 2, 7}, {17, 3, 4}, {24, 3, 4},
                          {25, 4, 8}, {32, 4, 8}, {48, 4, 8}};
    for (const Case& c : cases) {
        EXPECT_EQ(DepthIndexOfBits(c.bits), c.index) << c.bits;
        EXPECT_EQ(DepthCodeOfBits(c.bits), c.code) << c.bits;
    }
    const i32 bitsOfIndex[5] = {8, 15, 16, 24, 32};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(BitsOfDepthIndex(i), bitsOfIndex[i]);
    EXPECT_EQ(BitsOfDepthIndex(5), 0);
    EXPECT_EQ(BitsOfDepthIndex(-1), 0);
    // Not an inverse of DepthCodeOfBits for small depths: codes 2 and 5 both mean 4 bits, but 4
    // bits gives code 3, which reads back as 8. Codes outside 0 to 8 give 0.
    const i32 bitsOfCode[9] = {0, 1, 4, 8, 24, 4, 15, 16, 32};
    for (int c = 0; c < 9; ++c) EXPECT_EQ(BitsOfDepthCode(c), bitsOfCode[c]) << c;
    EXPECT_EQ(BitsOfDepthCode(9), 0);
    EXPECT_EQ(BitsOfDepthCode(-1), 0);
}

TEST(PixelFormats, RowSizes) {
    struct Case {
        i32 width;
        i32 bits;
        u32 mem;
        u32 image;
    };
    // Memory rows round up to four bytes. Image rows round the width up to even at 8 and 24 bits,
    // so 5 pixels at 24 bits take 6 * 3 = 18 bytes against 16 in memory. Below 8 bits memory rows
    // are packed, 9 pixels at 4 bits being 5 bytes rounded to 8, while image rows spend a whole
    // byte on each pixel.
    const Case cases[] = {
        {1, 8, 4, 2},    {3, 8, 4, 4},    {4, 8, 4, 4},    {5, 8, 8, 6},          {1, 15, 4, 2},
        {3, 15, 8, 6},   {3, 16, 8, 6},   {2, 16, 4, 4},   {1, 24, 4, 6},         {3, 24, 12, 12},
        {4, 24, 12, 12}, {5, 24, 16, 18}, {3, 32, 12, 12}, {640, 24, 1920, 1920}, {0, 32, 0, 0},
        {7, 1, 4, 7},    {33, 1, 8, 33},  {9, 4, 8, 9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MemRowSize(c.width, c.bits), c.mem) << c.width << " px at " << c.bits;
        EXPECT_EQ(ImageRowSize(c.width, c.bits), c.image) << c.width << " px at " << c.bits;
    }
}

TEST(PixelFormats, ImageDataSize) {
    struct Case {
        i32 width, height, bits;
        u64 size;
    };
    // The size is the image row times the height: 3x2 at 24 bits is 4 * 3 * 2 = 24. The 40000
    // square at 32 bits needs 6.4 billion bytes, past the 4294967295 that 32 bits can hold.
    const Case cases[] = {
        {3, 2, 8, 8},
        {3, 2, 15, 12},
        {3, 2, 16, 12},
        {3, 2, 24, 24},
        {3, 2, 32, 24},
        {3, 2, 4, 6},
        {0, 5, 32, 0},
        // Beyond 32 bits: sizes are computed in 64.
        {40000, 40000, 32, 6400000000ull},
        {65535, 65535, 24, 65536ull * 3 * 65535},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImageDataSize(c.width, c.height, c.bits), c.size)
            << c.width << "x" << c.height << " at " << c.bits;
    // The row rule and the size rule agree for every depth.
    for (i32 bits : {8, 15, 16, 24, 32})
        for (i32 w = 1; w < 10; ++w)
            EXPECT_EQ(ImageDataSize(w, 3, bits), u64{ImageRowSize(w, bits)} * 3)
                << w << " " << bits;
    // Large memory rows do not overflow on the way.
    EXPECT_EQ(MemRowSize(200000000, 32), 800000000u);
}

}  // namespace
}  // namespace korvel
