// Conformance of the GDI subset of plat.h. These tests use plat.h only and run on both builds: on
// Linux against the headless GDI, on Windows (under Wine) against the system's, which is the
// reference. They assert only what Windows and Wine agree on; Wine-measured details that Windows
// may do differently live in tests/headless/.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/plat.h"
#include "unit/platform_test_support.h"

using namespace platform_test;

namespace {

// The bit count GetDIBits reports for a bitmap (its own format).
int BitmapBits(plat::HBITMAP bitmap, int* width = nullptr, int* height = nullptr) {
    // The DC is here because GetDIBits takes one. The bitmap is never selected into it, so the
    // helper also works on a bitmap that another DC has held.
    plat::HDC dc = plat::CreateCompatibleDC(nullptr);
    // The zeroed header matters: a null buffer together with a biBitCount of 0 makes GetDIBits
    // fill in the bitmap's own description instead of copying rows.
    Info info{};
    info.header.biSize = sizeof(plat::BITMAPINFOHEADER);
    const int lines = plat::GetDIBits(dc, bitmap, 0, 0, nullptr, info.get(), plat::DIB_RGB_COLORS);
    plat::DeleteDC(dc);
    // A failed query returns 0, which no real bitmap has as its bit count, and leaves width and
    // height as the caller set them.
    if (lines == 0) return 0;
    if (width) *width = info.header.biWidth;
    if (height) *height = info.header.biHeight;
    return info.header.biBitCount;
}

}  // namespace

// --- DIB sections ---

TEST(PlatformGdi, DibSectionsAtEachDepthAreZeroedAndPadded) {
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        DibSpec spec = Spec(bits, 5, 3);
        // Depths up to 8 bits store indices, so they need a table. Black at 0 matches the zeroed
        // memory, and white at 1 gives the later SetPixel an entry whose index is not zero.
        if (bits <= 8) spec.colours = {Quad(Rgb(0, 0, 0)), Quad(Rgb(255, 255, 255))};
        Dib dib(spec);
        ASSERT_TRUE(dib.ok()) << bits;
        // Five pixels need 1, 3, 5, 10, 15 and 20 bytes at the six depths. Rounded up to a
        // multiple of 4, the rows take 4, 4, 8, 12, 16 and 20.
        const int stride = Stride(5, bits);
        EXPECT_EQ(stride % 4, 0);
        // The loop covers the padding as well as the pixels. ASSERT stops at the first bad byte
        // instead of reporting up to 60 of them.
        for (int i = 0; i < stride * 3; ++i) ASSERT_EQ(dib.bytes()[i], 0) << bits << " bits, byte " << i;
        // The top-right pixel of a bottom-up section is in the last row of memory.
        plat::SetPixel(dib.dc(), 4, 0, 0xFFFFFF);
        // The count spans the whole section, and the loop after it shows that the first two rows
        // in memory are still zero. Together they prove that the write landed in the third row,
        // without assuming which bits each depth sets.
        int nonzero = 0;
        for (int i = 0; i < stride * 3; ++i) nonzero += dib.bytes()[i] != 0;
        EXPECT_GT(nonzero, 0) << bits;
        for (int i = 0; i < stride * 2; ++i) EXPECT_EQ(dib.bytes()[i], 0) << bits << " bits, byte " << i;
    }
}

// The same logical pixel is written to two sections that differ only in the sign of the height,
// then looked for in raw memory. Offsets are bytes: 4 for one pixel, 12 for a row of three.
TEST(PlatformGdi, DibSectionRowOrderFollowsTheSignOfTheHeight) {
    Dib up(Spec(32, 3, 2));
    Dib down(Spec(32, 3, -2));
    ASSERT_TRUE(up.ok() && down.ok());
    plat::SetPixel(up.dc(), 1, 0, Rgb(1, 2, 3));
    plat::SetPixel(down.dc(), 1, 0, Rgb(1, 2, 3));
    std::uint32_t first;
    std::memcpy(&first, down.bytes() + 4, 4);
    EXPECT_EQ(first, 0x010203u);  // top-down: row 0 first, blue-green-red-unused bytes
    // In the bottom-up section the first row in memory is y = 1, which was not drawn on, so the
    // same offset holds zero here.
    std::memcpy(&first, up.bytes() + 4, 4);
    EXPECT_EQ(first, 0u);
    std::uint32_t last;
    // Skips one 12-byte row and then one 4-byte pixel to reach (1, 0) in the second row of memory.
    std::memcpy(&last, up.bytes() + 12 + 4, 4);
    EXPECT_EQ(last, 0x010203u);  // bottom-up: row 0 last
}

TEST(PlatformGdi, DibSectionRowsArePaddedToFourBytes) {
    Dib dib(Spec(24, 3, 2));
    ASSERT_TRUE(dib.ok());
    plat::SetPixel(dib.dc(), 0, 0, Rgb(3, 2, 1));
    plat::SetPixel(dib.dc(), 2, 1, Rgb(6, 5, 4));
    // Three 24-bit pixels take 9 bytes, padded to 12. Pixel (2, 1) is in the first row of memory
    // at bytes 6 to 8, stored blue first as 4, 5, 6. Pixel (0, 0) opens the second row at byte 12
    // as 1, 2, 3.
    const std::uint8_t expected[24] = {0, 0, 0, 0, 0, 0, 4, 5, 6, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(dib.bytes(), expected, 24), 0);

    Dib indexed(Spec8(5, 2, {Rgb(0, 0, 0), Rgb(255, 255, 255)}));
    ASSERT_TRUE(indexed.ok());
    plat::SetPixel(indexed.dc(), 4, 0, Rgb(255, 255, 255));
    EXPECT_EQ(indexed.bytes()[8 + 4], 1);  // rows of 8 bytes, the top one last
}

TEST(PlatformGdi, InvalidDibSectionsFail) {
    // Each case breaks one rule: bitfields at a depth without masks, a depth that does not exist
    // or is 0, an empty width or height, a negative width (only the height may carry a sign), and
    // a compressed format.
    struct Case {
        int bits, width, height;
        plat::DWORD compression;
    } cases[] = {
        {24, 4, 4, plat::BI_BITFIELDS}, {8, 4, 4, plat::BI_BITFIELDS}, {2, 4, 4, plat::BI_RGB},
        {0, 4, 4, plat::BI_RGB},        {8, 0, 4, plat::BI_RGB},       {8, 4, 0, plat::BI_RGB},
        {8, -4, 4, plat::BI_RGB},       {8, 4, 4, plat::BI_RLE8},
    };
    for (const Case& c : cases) {
        DibSpec spec = Spec(c.bits, c.width, c.height);
        spec.compression = c.compression;
        Info info = InfoFor(spec);
        // The pointer starts out non-null on purpose, so that finding it null afterwards proves
        // the failing call cleared it.
        void* bits = &info;
        plat::HBITMAP bitmap = plat::CreateDIBSection(nullptr, info.get(), plat::DIB_RGB_COLORS, &bits, nullptr, 0);
        EXPECT_EQ(bitmap, nullptr) << c.bits << " bits " << c.width << "x" << c.height;
        EXPECT_EQ(bits, nullptr);
        if (bitmap) plat::DeleteObject(bitmap);
    }
    // Bitfields are accepted at 16 bits, as the 565 sections show, so depth and compression are
    // not what is refused here. The spec sets no masks of its own.
    DibSpec zeroMasks = Spec(16, 2, 2);
    zeroMasks.compression = plat::BI_BITFIELDS;
    Info info = InfoFor(zeroMasks);
    void* bits = nullptr;
    EXPECT_EQ(plat::CreateDIBSection(nullptr, info.get(), plat::DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

// SetPixel returns the colour that was stored, not the one asked for, so its result shows the loss
// of each format. GetPixel and the raw 16-bit value then confirm it.
TEST(PlatformGdi, SixteenBitSectionsDefaultTo555AndHonour565) {
    Dib d555(Spec(16, 2, 1));
    Dib d565(Spec565(2, 1));
    ASSERT_TRUE(d555.ok() && d565.ok());
    // Five bits of green lose green 4; six keep it.
    EXPECT_EQ(plat::SetPixel(d555.dc(), 0, 0, Rgb(0, 4, 0)), 0u);
    EXPECT_EQ(plat::GetPixel(d555.dc(), 0, 0), 0u);
    // Green has six bits here: 4 >> 2 is 1, stored at bit 5, and it expands back to 4. With five
    // bits 4 >> 3 is already 0.
    EXPECT_EQ(plat::SetPixel(d565.dc(), 0, 0, Rgb(0, 4, 0)), Rgb(0, 4, 0));
    EXPECT_EQ(plat::GetPixel(d565.dc(), 0, 0), Rgb(0, 4, 0));
    EXPECT_EQ(d565.pixel16(0, 0), 1 << 5);
    // Fields truncate.
    EXPECT_EQ(plat::SetPixel(d555.dc(), 1, 0, Rgb(0x1F, 0x0F, 0x17)), Rgb(0x18, 0x08, 0x10));
    // The low three bits of each channel are dropped: 0x1F gives 3, 0x0F gives 1 and 0x17 gives 2.
    // Widened back to 8 bits these are 0x18, 0x08 and 0x10. Rounding would have given larger
    // values.
    EXPECT_EQ(d555.pixel16(1, 0), (3 << 10) | (1 << 5) | 2);
    EXPECT_EQ(plat::SetPixel(d565.dc(), 1, 0, Rgb(0x1F, 0x0F, 0x17)), Rgb(0x18, 0x0C, 0x10));
    // Red and blue match the 555 case, but green keeps one more bit: 0x0F >> 2 is 3, which widens
    // to 0x0C instead of 0x08.
    EXPECT_EQ(d565.pixel16(1, 0), (3 << 11) | (3 << 5) | 2);
}

TEST(PlatformGdi, ThirtyTwoBitBitfieldsWithTheStandardMasks) {
    DibSpec spec = Spec(32, 2, 1);
    spec.compression = plat::BI_BITFIELDS;
    // Masks go in the order red, green, blue. These describe the same layout as a plain 32-bit
    // section, so the stored value must read as 0x123456.
    spec.masks[0] = 0xFF0000, spec.masks[1] = 0x00FF00, spec.masks[2] = 0x0000FF;
    Dib dib(spec);
    ASSERT_TRUE(dib.ok());
    EXPECT_EQ(plat::SetPixel(dib.dc(), 1, 0, Rgb(0x12, 0x34, 0x56)), Rgb(0x12, 0x34, 0x56));
    EXPECT_EQ(dib.pixel32(1, 0), 0x123456u);
}

TEST(PlatformGdi, EightBitSectionsUseTheirColourTable) {
    Dib dib(Spec8(4, 1, {Rgb(0, 0, 0), Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255)}));
    ASSERT_TRUE(dib.ok());
    EXPECT_EQ(plat::SetPixel(dib.dc(), 0, 0, Rgb(0, 255, 0)), Rgb(0, 255, 0));
    EXPECT_EQ(dib.pixel8(0, 0), 2);
    // Nearest colour.
    EXPECT_EQ(plat::SetPixel(dib.dc(), 1, 0, Rgb(200, 10, 10)), Rgb(255, 0, 0));
    // Measured by squared distance, (200, 10, 10) is 3225 from red and 40200 from black, so index
    // 1 is stored.
    EXPECT_EQ(dib.pixel8(1, 0), 1);
    // Dark blue goes to black, not to blue: the squared distance is 100 * 100 = 10000 to black and
    // 155 * 155 = 24025 to blue.
    EXPECT_EQ(plat::SetPixel(dib.dc(), 2, 0, Rgb(0, 0, 100)), Rgb(0, 0, 0));
    // Writes the index straight into memory, so the GetPixel that follows tests the lookup from
    // index to colour apart from SetPixel's matching.
    dib.setPixel8(3, 0, 3);
    EXPECT_EQ(plat::GetPixel(dib.dc(), 3, 0), Rgb(0, 0, 255));
}

TEST(PlatformGdi, DibColourTableOfTheSelectedSection) {
    std::vector<plat::COLORREF> colours(256, 0);
    // Every index gets its own colour, so an entry copied from the wrong position would show.
    // Entry 10, for example, is (10, 245, 5).
    for (int i = 0; i < 256; ++i) colours[static_cast<std::size_t>(i)] = Rgb(i, 255 - i, i / 2);
    Dib dib(Spec8(2, 1, colours));
    ASSERT_TRUE(dib.ok());
    plat::RGBQUAD table[256];
    EXPECT_EQ(plat::GetDIBColorTable(dib.dc(), 0, 256, table), 256u);
    EXPECT_EQ(table[10].rgbRed, 10);
    EXPECT_EQ(table[10].rgbGreen, 245);
    EXPECT_EQ(table[10].rgbBlue, 5);
    // The range is cut at the end of the table: from 250 only entries 250 to 255 exist, so 6 of
    // the 10 are returned. They are written from table[0] on, not at their own index.
    EXPECT_EQ(plat::GetDIBColorTable(dib.dc(), 250, 10, table), 6u);
    EXPECT_EQ(table[0].rgbRed, 250);
    EXPECT_EQ(plat::GetDIBColorTable(dib.dc(), 256, 1, table), 0u);

    // A new colour for index 7 changes what its pixels show.
    dib.setPixel8(1, 0, 7);
    // The pixel already holds index 7 when the entry changes. GetPixel must then show purple while
    // the byte in memory stays 7, which proves that colours are looked up at the time of reading.
    const plat::RGBQUAD purple = Quad(Rgb(128, 0, 128));
    EXPECT_EQ(plat::SetDIBColorTable(dib.dc(), 7, 1, &purple), 1u);
    EXPECT_EQ(plat::GetPixel(dib.dc(), 1, 0), Rgb(128, 0, 128));
    EXPECT_EQ(dib.pixel8(1, 0), 7);
    // Setting entries is cut at 256 just like reading them, so 6 of the 10 are taken.
    EXPECT_EQ(plat::SetDIBColorTable(dib.dc(), 250, 10, table), 6u);

    // Not a section of 8 bits or less: no table.
    Dib deep(Spec(32, 1, 1));
    ASSERT_TRUE(deep.ok());
    EXPECT_EQ(plat::GetDIBColorTable(deep.dc(), 0, 1, table), 0u);
    // A new memory DC holds the stock bitmap. That has one bit per pixel but is not a DIB section,
    // so it has no table to return.
    plat::HDC fresh = plat::CreateCompatibleDC(nullptr);
    EXPECT_EQ(plat::GetDIBColorTable(fresh, 0, 1, table), 0u);
    plat::DeleteDC(fresh);
}

TEST(PlatformGdi, PaletteIndexColourTablesUseTheDefaultPalette) {
    // With DIB_PAL_COLORS the header is followed by 16-bit palette indices instead of RGBQUAD
    // entries, so the test lays out its own struct and casts it to BITMAPINFO for the call.
    struct {
        plat::BITMAPINFOHEADER header;
        plat::WORD indices[256];
    } info{};
    info.header.biSize = sizeof(plat::BITMAPINFOHEADER);
    info.header.biWidth = 2;
    info.header.biHeight = 2;
    info.header.biPlanes = 1;
    info.header.biBitCount = 8;
    // Index i refers to palette entry i, so the section's table comes out in the same order as the
    // palette itself.
    for (int i = 0; i < 256; ++i) info.indices[i] = static_cast<plat::WORD>(i);
    plat::HDC dc = plat::CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    // The DC matters in this call, because the indices are resolved through the palette selected
    // into it. The tests that pass DIB_RGB_COLORS can give a null DC.
    plat::HBITMAP bitmap = plat::CreateDIBSection(dc, reinterpret_cast<plat::BITMAPINFO*>(&info), plat::DIB_PAL_COLORS,
                                                  &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    plat::HGDIOBJ old = plat::SelectObject(dc, bitmap);
    plat::RGBQUAD table[20];
    ASSERT_EQ(plat::GetDIBColorTable(dc, 0, 20, table), 20u);
    // The 20 entries of the default palette: the 10 first static colours, then the 10 last.
    EXPECT_EQ(table[0].rgbRed + table[0].rgbGreen + table[0].rgbBlue, 0);
    EXPECT_EQ(table[1].rgbRed, 128);
    EXPECT_EQ(table[7].rgbRed, 192);
    EXPECT_EQ(table[9].rgbBlue, 240);
    EXPECT_EQ(table[13].rgbRed, 255);
    EXPECT_EQ(table[13].rgbGreen, 0);
    EXPECT_EQ(table[19].rgbRed + table[19].rgbGreen + table[19].rgbBlue, 3 * 255);
    // The section has to leave the DC before it is deleted, since deleting a selected bitmap is
    // put off until the DC lets it go.
    plat::SelectObject(dc, old);
    plat::DeleteObject(bitmap);
    plat::DeleteDC(dc);
}

// --- BitBlt between formats ---

TEST(PlatformGdi, BitBltConvertsBetweenDepths) {
    Dib d32(Spec(32, 4, 1));
    Dib d24(Spec(24, 4, 1));
    Dib d565(Spec565(4, 1));
    Dib d555(Spec(16, 4, 1));
    ASSERT_TRUE(d32.ok() && d24.ok() && d565.ok() && d555.ok());
    // Values read as 0x00RRGGBB. The first has its low three bits clear in every channel, so it
    // survives five-bit fields. The last has them set, so it shows what gets cut. The two in the
    // middle are pure red and pure green.
    const std::uint32_t pixels[4] = {0x00180810, 0x00FF0000, 0x0000FF00, 0x001F0F17};
    for (int x = 0; x < 4; ++x) d32.setPixel32(x, 0, pixels[x]);

    ASSERT_TRUE(plat::BitBlt(d24.dc(), 0, 0, 4, 1, d32.dc(), 0, 0, plat::SRCCOPY));
    EXPECT_EQ(d24.row(0)[0], 0x10);
    EXPECT_EQ(d24.row(0)[1], 0x08);
    EXPECT_EQ(d24.row(0)[2], 0x18);
    // Byte 5 is the red byte of the second pixel: 3 bytes for the first pixel, then blue and
    // green.
    EXPECT_EQ(d24.row(0)[5], 0xFF);

    ASSERT_TRUE(plat::BitBlt(d565.dc(), 0, 0, 4, 1, d32.dc(), 0, 0, plat::SRCCOPY));
    // 0x18 >> 3 is 3, 0x08 >> 2 is 2 and 0x10 >> 3 is 2. Green is shifted by 2 because its field
    // has six bits.
    EXPECT_EQ(d565.pixel16(0, 0), (3 << 11) | (2 << 5) | 2);
    EXPECT_EQ(d565.pixel16(1, 0), 0xF800);
    EXPECT_EQ(d565.pixel16(2, 0), 0x07E0);
    EXPECT_EQ(d565.pixel16(3, 0), (3 << 11) | (3 << 5) | 2);

    ASSERT_TRUE(plat::BitBlt(d555.dc(), 0, 0, 4, 1, d32.dc(), 0, 0, plat::SRCCOPY));
    EXPECT_EQ(d555.pixel16(0, 0), (3 << 10) | (1 << 5) | 2);
    EXPECT_EQ(d555.pixel16(1, 0), 0x7C00);
    // The last pixel now equals the first: 0x1F0F17 and 0x180810 differ only in bits that the
    // five-bit fields drop.
    EXPECT_EQ(d555.pixel16(3, 0), (3 << 10) | (1 << 5) | 2);

    // Back to 32 bits: what survived the 5-bit fields.
    Dib back(Spec(32, 4, 1));
    ASSERT_TRUE(back.ok());
    ASSERT_TRUE(plat::BitBlt(back.dc(), 0, 0, 4, 1, d555.dc(), 0, 0, plat::SRCCOPY));
    EXPECT_EQ(back.pixel32(0, 0), 0x00180810u);
    EXPECT_EQ(back.pixel32(3, 0), 0x00180810u);
    ASSERT_TRUE(plat::BitBlt(back.dc(), 0, 0, 4, 1, d565.dc(), 0, 0, plat::SRCCOPY));
    EXPECT_EQ(back.pixel32(0, 0), 0x00180810u);
    // Green came through the six-bit field as 3 and widens to 0x0C, where the 555 route gave 0x08.
    EXPECT_EQ(back.pixel32(3, 0), 0x00180C10u);
    ASSERT_TRUE(plat::BitBlt(back.dc(), 0, 0, 4, 1, d24.dc(), 0, 0, plat::SRCCOPY));
    // The 24-bit section holds all eight bits of each channel, so this round trip gives back the
    // original values exactly, including the zero in the unused byte.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(back.pixel32(x, 0), pixels[x]);
}

TEST(PlatformGdi, BitBltThroughEightBitColourTables) {
    const std::vector<plat::COLORREF> rgbk = {Rgb(0, 0, 0), Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255)};
    const std::vector<plat::COLORREF> reversed = {Rgb(0, 0, 255), Rgb(0, 255, 0), Rgb(255, 0, 0), Rgb(0, 0, 0)};
    Dib src(Spec8(4, 1, rgbk));
    Dib d32(Spec(32, 4, 1));
    ASSERT_TRUE(src.ok() && d32.ok());
    for (int x = 0; x < 4; ++x) src.setPixel8(x, 0, static_cast<std::uint8_t>(x));

    ASSERT_TRUE(plat::BitBlt(d32.dc(), 0, 0, 4, 1, src.dc(), 0, 0, plat::SRCCOPY));
    EXPECT_EQ(d32.pixel32(0, 0), 0x000000u);
    EXPECT_EQ(d32.pixel32(1, 0), 0xFF0000u);
    EXPECT_EQ(d32.pixel32(2, 0), 0x00FF00u);
    EXPECT_EQ(d32.pixel32(3, 0), 0x0000FFu);

    // Another table: pixels are matched by colour.
    Dib other(Spec8(4, 1, reversed));
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(plat::BitBlt(other.dc(), 0, 0, 4, 1, src.dc(), 0, 0, plat::SRCCOPY));
    // The second table is the first one reversed, so a colour at index x is found at 3 - x.
    // Copying the raw indices would give x instead.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(other.pixel8(x, 0), 3 - x);

    // From 32 bits: the nearest entry.
    d32.setPixel32(0, 0, 0xC81010);
    d32.setPixel32(1, 0, 0x101010);
    d32.setPixel32(2, 0, 0x0000C0);
    d32.setPixel32(3, 0, 0x20E020);
    ASSERT_TRUE(plat::BitBlt(src.dc(), 0, 0, 4, 1, d32.dc(), 0, 0, plat::SRCCOPY));
    EXPECT_EQ(src.pixel8(0, 0), 1);
    EXPECT_EQ(src.pixel8(1, 0), 0);
    EXPECT_EQ(src.pixel8(2, 0), 3);
    EXPECT_EQ(src.pixel8(3, 0), 2);

    // 565 bitfields to 8 bits and back.
    Dib d565(Spec565(2, 1));
    ASSERT_TRUE(d565.ok());
    d565.setPixel16(0, 0, 0x07E0);
    d565.setPixel16(1, 0, 0x001F);
    ASSERT_TRUE(plat::BitBlt(src.dc(), 0, 0, 2, 1, d565.dc(), 0, 0, plat::SRCCOPY));
    EXPECT_EQ(src.pixel8(0, 0), 2);
    EXPECT_EQ(src.pixel8(1, 0), 3);
    // Reads from x = 2, where the earlier blit from 32 bits left indices 3 and 2. The two-pixel
    // blit just before wrote only x = 0 and 1, so these are still in place.
    ASSERT_TRUE(plat::BitBlt(d565.dc(), 0, 0, 2, 1, src.dc(), 2, 0, plat::SRCCOPY));
    EXPECT_EQ(d565.pixel16(0, 0), 0x001F);  // index 3 is blue
    EXPECT_EQ(d565.pixel16(1, 0), 0x07E0);
}

TEST(PlatformGdi, BitBltBetweenIdenticalTablesCopiesIndices) {
    // Entries 1 and 2 are both red. Matching by colour could not tell them apart, so index 2
    // arriving as 2 shows that equal tables lead to a plain copy of the bytes.
    const std::vector<plat::COLORREF> table = {Rgb(0, 0, 0), Rgb(255, 0, 0), Rgb(255, 0, 0), Rgb(9, 9, 9)};
    Dib a(Spec8(3, 1, table));
    Dib b(Spec8(3, 1, table));
    ASSERT_TRUE(a.ok() && b.ok());
    a.setPixel8(0, 0, 2);  // a duplicate colour keeps its own index
    a.setPixel8(1, 0, 1);
    a.setPixel8(2, 0, 3);
    ASSERT_TRUE(plat::BitBlt(b.dc(), 0, 0, 3, 1, a.dc(), 0, 0, plat::SRCCOPY));
    EXPECT_EQ(b.pixel8(0, 0), 2);
    EXPECT_EQ(b.pixel8(1, 0), 1);
    EXPECT_EQ(b.pixel8(2, 0), 3);
}

TEST(PlatformGdi, BitBltWithMonochromeSections) {
    DibSpec mono = Spec(1, 8, 1);
    mono.colours = {Quad(Rgb(0, 0, 0)), Quad(Rgb(255, 255, 255))};
    Dib m(mono);
    Dib d32(Spec(32, 4, 1));
    ASSERT_TRUE(m.ok() && d32.ok());
    d32.setPixel32(0, 0, 0xFFFFFF);
    d32.setPixel32(1, 0, 0x000000);
    d32.setPixel32(2, 0, 0xFFFFFF);
    d32.setPixel32(3, 0, 0x000000);
    ASSERT_TRUE(plat::BitBlt(m.dc(), 0, 0, 4, 1, d32.dc(), 0, 0, plat::SRCCOPY));
    // The leftmost pixel is the highest bit, so white, black, white, black gives 1010. The lower
    // four bits belong to pixels outside the blit and stay zero, which makes 0xA0.
    EXPECT_EQ(m.row(0)[0], 0xA0);
    // 0x50 is the opposite pattern, 0101, so all four 32-bit pixels have to change in the blit
    // back. One that was left alone would fail.
    m.row(0)[0] = 0x50;
    ASSERT_TRUE(plat::BitBlt(d32.dc(), 0, 0, 4, 1, m.dc(), 0, 0, plat::SRCCOPY));
    EXPECT_EQ(d32.pixel32(0, 0), 0u);
    EXPECT_EQ(d32.pixel32(1, 0), 0xFFFFFFu);
    EXPECT_EQ(d32.pixel32(2, 0), 0u);
    EXPECT_EQ(d32.pixel32(3, 0), 0xFFFFFFu);
}

TEST(PlatformGdi, BitBltClipsToTheDestination) {
    Dib src(Spec(32, 4, 1));
    Dib dst(Spec(32, 4, 2));
    ASSERT_TRUE(src.ok() && dst.ok());
    for (int x = 0; x < 4; ++x) src.setPixel32(x, 0, static_cast<std::uint32_t>(x + 1));
    // Of four columns starting at x = 2 only two fit. The clipped blit keeps the start of the
    // source, values 1 and 2, and drops its end instead of squeezing the row.
    EXPECT_TRUE(plat::BitBlt(dst.dc(), 2, 1, 4, 1, src.dc(), 0, 0, plat::SRCCOPY));
    EXPECT_EQ(dst.pixel32(2, 1), 1u);
    EXPECT_EQ(dst.pixel32(3, 1), 2u);
    EXPECT_EQ(dst.pixel32(0, 1), 0u);
    EXPECT_EQ(dst.pixel32(3, 0), 0u);
    // Entirely outside: nothing drawn, still a success.
    EXPECT_TRUE(plat::BitBlt(dst.dc(), 10, 10, 4, 1, src.dc(), 0, 0, plat::SRCCOPY));
}

TEST(PlatformGdi, BitBltWithinOneSectionHandlesOverlap) {
    Dib dib(Spec(32, 4, 4));
    ASSERT_TRUE(dib.ok());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) dib.setPixel32(x, y, static_cast<std::uint32_t>(y * 4 + x + 1));
    // Pixels hold 1 to 16 in reading order, and (3, 3) must receive the 11 from (2, 2). A plain
    // forward copy would have overwritten (2, 2) with 1 by then and carried that 1 down the
    // diagonal.
    ASSERT_TRUE(plat::BitBlt(dib.dc(), 1, 1, 3, 3, dib.dc(), 0, 0, plat::SRCCOPY));
    EXPECT_EQ(dib.pixel32(1, 1), 1u);
    EXPECT_EQ(dib.pixel32(3, 3), 11u);
    EXPECT_EQ(dib.pixel32(2, 1), 2u);
    EXPECT_EQ(dib.pixel32(1, 3), 9u);
    // Moving the block back up tests the opposite order. A copy that always ran backwards would
    // pass the first blit but carry 11 up the diagonal to (0, 0) here.
    ASSERT_TRUE(plat::BitBlt(dib.dc(), 0, 0, 3, 3, dib.dc(), 1, 1, plat::SRCCOPY));
    EXPECT_EQ(dib.pixel32(0, 0), 1u);
    EXPECT_EQ(dib.pixel32(2, 2), 11u);
}

TEST(PlatformGdi, BitBltWithoutSourceOperations) {
    Dib dib(Spec(32, 2, 1));
    ASSERT_TRUE(dib.ok());
    dib.setPixel32(0, 0, 0x123456);
    // These operations use no source pixels, so a null source DC is accepted. The results are
    // masked to 24 bits because the unused top byte is not part of what is promised.
    ASSERT_TRUE(plat::BitBlt(dib.dc(), 0, 0, 1, 1, nullptr, 0, 0, plat::WHITENESS));
    EXPECT_EQ(dib.pixel32(0, 0) & 0xFFFFFF, 0xFFFFFFu);
    ASSERT_TRUE(plat::BitBlt(dib.dc(), 0, 0, 2, 1, nullptr, 0, 0, plat::BLACKNESS));
    EXPECT_EQ(dib.pixel32(0, 0) & 0xFFFFFF, 0u);
    dib.setPixel32(1, 0, 0x0F0F0F);
    ASSERT_TRUE(plat::BitBlt(dib.dc(), 1, 0, 1, 1, nullptr, 0, 0, plat::DSTINVERT));
    EXPECT_EQ(dib.pixel32(1, 0) & 0xFFFFFF, 0xF0F0F0u);
}

// The steps build on each other, as the destination is never reset: 0x0F0F0F AND 0xFF00FF is
// 0x0F000F, OR gives 0xFF00FF, XOR with the same source gives 0, and the inverted source gives
// 0x00FF00. Reordering them changes the expected values.
TEST(PlatformGdi, BitBltRasterOperationsOnTheSource) {
    Dib src(Spec(32, 1, 1));
    Dib dst(Spec(32, 1, 1));
    ASSERT_TRUE(src.ok() && dst.ok());
    src.setPixel32(0, 0, 0x00FF00FF);
    dst.setPixel32(0, 0, 0x000F0F0F);
    ASSERT_TRUE(plat::BitBlt(dst.dc(), 0, 0, 1, 1, src.dc(), 0, 0, plat::SRCAND));
    EXPECT_EQ(dst.pixel32(0, 0) & 0xFFFFFF, 0x000F000Fu);
    ASSERT_TRUE(plat::BitBlt(dst.dc(), 0, 0, 1, 1, src.dc(), 0, 0, plat::SRCPAINT));
    EXPECT_EQ(dst.pixel32(0, 0) & 0xFFFFFF, 0x00FF00FFu);
    ASSERT_TRUE(plat::BitBlt(dst.dc(), 0, 0, 1, 1, src.dc(), 0, 0, plat::SRCINVERT));
    EXPECT_EQ(dst.pixel32(0, 0) & 0xFFFFFF, 0u);
    ASSERT_TRUE(plat::BitBlt(dst.dc(), 0, 0, 1, 1, src.dc(), 0, 0, plat::NOTSRCCOPY));
    EXPECT_EQ(dst.pixel32(0, 0) & 0xFFFFFF, 0x0000FF00u);
}

// --- Window origin ---

TEST(PlatformGdi, WindowOriginShiftsLogicalCoordinates) {
    Dib dib(Spec(32, 4, 4));
    ASSERT_TRUE(dib.ok());
    // Starts at (7, 7) so that reading (0, 0) afterwards proves the call wrote the previous
    // origin.
    plat::POINT old{7, 7};
    ASSERT_TRUE(plat::SetWindowOrgEx(dib.dc(), 2, 1, &old));
    EXPECT_EQ(old.x, 0);
    EXPECT_EQ(old.y, 0);
    // Logical (2, 1) is device (0, 0).
    plat::SetPixel(dib.dc(), 2, 1, Rgb(9, 9, 9));
    EXPECT_EQ(dib.pixel32(0, 0), 0x090909u);
    EXPECT_EQ(plat::GetPixel(dib.dc(), 2, 1), Rgb(9, 9, 9));
    // Device position is logical position minus origin, so logical (0, 0) is now device (-2, -1),
    // outside the bitmap. Logical (5, 4) is device (3, 3), the last pixel still inside.
    EXPECT_EQ(plat::GetPixel(dib.dc(), 0, 0), plat::CLR_INVALID);
    EXPECT_EQ(plat::GetPixel(dib.dc(), 5, 4), 0u);
    ASSERT_TRUE(plat::SetWindowOrgEx(dib.dc(), 0, 0, &old));
    EXPECT_EQ(old.x, 2);
    EXPECT_EQ(old.y, 1);
    EXPECT_TRUE(plat::SetWindowOrgEx(dib.dc(), 0, 0, nullptr));
}

TEST(PlatformGdi, WindowOriginAppliesToBothEndsOfABlit) {
    Dib src(Spec(32, 4, 4));
    Dib dst(Spec(32, 4, 4));
    ASSERT_TRUE(src.ok() && dst.ok());
    src.setPixel32(3, 2, 0xABCDEF);
    plat::SetWindowOrgEx(src.dc(), 10, 20, nullptr);
    // A negative origin moves drawing right and down: logical 0 minus -1 is device 1.
    plat::SetWindowOrgEx(dst.dc(), -1, -1, nullptr);
    // Source logical (13, 22) = device (3, 2); destination logical (0, 0) = device (1, 1).
    ASSERT_TRUE(plat::BitBlt(dst.dc(), 0, 0, 1, 1, src.dc(), 13, 22, plat::SRCCOPY));
    EXPECT_EQ(dst.pixel32(1, 1), 0xABCDEFu);
    EXPECT_EQ(dst.pixel32(0, 0), 0u);
    // StretchBlt too: logical (0, 0) to (1, 1) doubled covers device (1, 1) to (2, 2).
    ASSERT_TRUE(plat::StretchBlt(dst.dc(), 0, 0, 2, 2, src.dc(), 13, 22, 1, 1, plat::SRCCOPY));
    EXPECT_EQ(dst.pixel32(2, 2), 0xABCDEFu);
    EXPECT_EQ(dst.pixel32(3, 3), 0u);
}

// --- StretchBlt ---

TEST(PlatformGdi, StretchBltDoubles) {
    Dib src(Spec(32, 2, 2));
    Dib dst(Spec(32, 4, 4));
    ASSERT_TRUE(src.ok() && dst.ok());
    src.setPixel32(0, 0, 1);
    src.setPixel32(1, 0, 2);
    src.setPixel32(0, 1, 3);
    src.setPixel32(1, 1, 4);
    ASSERT_TRUE(plat::StretchBlt(dst.dc(), 0, 0, 4, 4, src.dc(), 0, 0, 2, 2, plat::SRCCOPY));
    // Each source pixel fills a 2 by 2 block with its exact value. Blending neighbours would
    // produce other numbers at the borders.
    const std::uint32_t expected[4][4] = {{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}, {3, 3, 4, 4}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.pixel32(x, y), expected[y][x]) << x << "," << y;
}

TEST(PlatformGdi, StretchBltDoublesAcrossFormats) {
    Dib src(Spec8(2, 1, {Rgb(0, 0, 0), Rgb(255, 0, 0), Rgb(0, 0, 255)}));
    Dib dst(Spec565(4, 1));
    ASSERT_TRUE(src.ok() && dst.ok());
    src.setPixel8(0, 0, 1);
    src.setPixel8(1, 0, 2);
    // One call does both jobs: it looks up the indices in the source table and packs the colours
    // as 565 while doubling the width.
    ASSERT_TRUE(plat::StretchBlt(dst.dc(), 0, 0, 4, 1, src.dc(), 0, 0, 2, 1, plat::SRCCOPY));
    EXPECT_EQ(dst.pixel16(0, 0), 0xF800);
    EXPECT_EQ(dst.pixel16(1, 0), 0xF800);
    EXPECT_EQ(dst.pixel16(2, 0), 0x001F);
    EXPECT_EQ(dst.pixel16(3, 0), 0x001F);
}

TEST(PlatformGdi, StretchBltMirrorsWithNegativeExtents) {
    Dib src(Spec(32, 4, 1));
    Dib dst(Spec(32, 4, 2));
    ASSERT_TRUE(src.ok() && dst.ok());
    for (int x = 0; x < 4; ++x) src.setPixel32(x, 0, static_cast<std::uint32_t>(x + 1));
    // A negative width runs left from its origin: pixels 3 down to 0.
    ASSERT_TRUE(plat::StretchBlt(dst.dc(), 3, 0, -4, 1, src.dc(), 0, 0, 4, 1, plat::SRCCOPY));
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.pixel32(x, 0), static_cast<std::uint32_t>(4 - x));
    // The same mirror made from the other side: the source starts at x = 3 and runs left, so
    // destination 0 receives source pixel 3, which holds 4.
    ASSERT_TRUE(plat::StretchBlt(dst.dc(), 0, 1, 4, 1, src.dc(), 3, 0, -4, 1, plat::SRCCOPY));
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.pixel32(x, 1), static_cast<std::uint32_t>(4 - x));
    // Vertically.
    Dib column(Spec(32, 1, 2));
    ASSERT_TRUE(column.ok());
    column.setPixel32(0, 0, 5);
    column.setPixel32(0, 1, 6);
    // A height of -2 from y = 1 covers rows 1 and 0, so the top of the column lands on row 1. Only
    // x = 0 of the earlier results is overwritten.
    ASSERT_TRUE(plat::StretchBlt(dst.dc(), 0, 1, 1, -2, column.dc(), 0, 0, 1, 2, plat::SRCCOPY));
    EXPECT_EQ(dst.pixel32(0, 1), 5u);
    EXPECT_EQ(dst.pixel32(0, 0), 6u);
}

// SetStretchBltMode returns the mode it replaces, and each call checks the one before it. The
// invalid 9 returns 0 and must leave the mode alone, which the last call confirms by still
// returning COLORONCOLOR.
TEST(PlatformGdi, StretchBltModeIsKeptPerDC) {
    Dib dib(Spec(32, 1, 1));
    ASSERT_TRUE(dib.ok());
    EXPECT_EQ(plat::SetStretchBltMode(dib.dc(), plat::COLORONCOLOR), plat::BLACKONWHITE);
    EXPECT_EQ(plat::SetStretchBltMode(dib.dc(), plat::COLORONCOLOR), plat::COLORONCOLOR);
    EXPECT_EQ(plat::SetStretchBltMode(dib.dc(), 9), 0);
    EXPECT_EQ(plat::SetStretchBltMode(dib.dc(), plat::BLACKONWHITE), plat::COLORONCOLOR);
}

// --- GetPixel / SetPixel ---

TEST(PlatformGdi, PixelsOutsideTheBitmapAreInvalid) {
    Dib dib(Spec(32, 2, 2));
    ASSERT_TRUE(dib.ok());
    // x = 2 is the first column past the right edge and y = -1 is just above the top. A black
    // pixel inside reads as 0, which is distinct from CLR_INVALID.
    EXPECT_EQ(plat::GetPixel(dib.dc(), 2, 0), plat::CLR_INVALID);
    EXPECT_EQ(plat::GetPixel(dib.dc(), 0, -1), plat::CLR_INVALID);
    EXPECT_EQ(plat::GetPixel(dib.dc(), 1, 1), 0u);
    EXPECT_EQ(plat::SetPixel(dib.dc(), 1, 1, Rgb(1, 2, 3)), Rgb(1, 2, 3));
    EXPECT_EQ(dib.pixel32(1, 1), 0x010203u);
}

// --- GetDIBits ---

TEST(PlatformGdi, GetDIBitsReadsBack24BitRows) {
    Dib dib(Spec(32, 3, 2));
    ASSERT_TRUE(dib.ok());
    dib.setPixel32(0, 0, 0x112233);
    dib.setPixel32(2, 0, 0x445566);
    dib.setPixel32(1, 1, 0x778899);
    Info info{};
    info.header.biSize = sizeof(plat::BITMAPINFOHEADER);
    info.header.biWidth = 3;
    info.header.biHeight = 2;
    info.header.biPlanes = 1;
    info.header.biBitCount = 24;
    info.header.biCompression = plat::BI_RGB;
    std::uint8_t rows[2 * 12];
    // The non-zero fill proves that the zeros expected below were written by GetDIBits. Each
    // 12-byte row has 9 bytes of pixels, and the comparisons leave out the 3 bytes of padding.
    std::memset(rows, 0xEE, sizeof rows);
    // Selected into a DC while read: allowed.
    ASSERT_EQ(plat::GetDIBits(dib.dc(), dib.bitmap(), 0, 2, rows, info.get(), plat::DIB_RGB_COLORS), 2);
    // Bottom-up: the top row comes last.
    const std::uint8_t top[9] = {0x33, 0x22, 0x11, 0, 0, 0, 0x66, 0x55, 0x44};
    const std::uint8_t bottom[9] = {0, 0, 0, 0x99, 0x88, 0x77, 0, 0, 0};
    EXPECT_EQ(std::memcmp(rows + 12, top, 9), 0);
    EXPECT_EQ(std::memcmp(rows, bottom, 9), 0);
    // Top-down when the height is negative.
    info.header.biHeight = -2;
    // The buffer still holds the bottom-up result, and the two rows differ, so a call that ignored
    // the sign of the height would fail here.
    ASSERT_EQ(plat::GetDIBits(dib.dc(), dib.bitmap(), 0, 2, rows, info.get(), plat::DIB_RGB_COLORS), 2);
    EXPECT_EQ(std::memcmp(rows, top, 9), 0);
    EXPECT_EQ(std::memcmp(rows + 12, bottom, 9), 0);
}

TEST(PlatformGdi, GetDIBitsOfAnUnselectedCompatibleBitmap) {
    plat::HDC screen = plat::GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    plat::HDC mem = plat::CreateCompatibleDC(screen);
    // Made from the screen DC, not from mem: a memory DC that still holds its stock bitmap would
    // give a monochrome bitmap, and red would be lost.
    plat::HBITMAP bitmap = plat::CreateCompatibleBitmap(screen, 5, 3);
    ASSERT_NE(bitmap, nullptr);
    plat::HGDIOBJ old = plat::SelectObject(mem, bitmap);
    ASSERT_NE(old, nullptr);
    // Colours every display shows exactly (black, white, pure red).
    plat::SetPixel(mem, 0, 0, Rgb(255, 0, 0));
    plat::SetPixel(mem, 4, 2, Rgb(255, 255, 255));
    // GetDIBits expects a bitmap that no DC holds, so it is taken out before the read. The return
    // value confirms that it was the one selected.
    EXPECT_EQ(plat::SelectObject(mem, old), bitmap);

    Info info{};
    info.header.biSize = sizeof(plat::BITMAPINFOHEADER);
    info.header.biWidth = 5;
    info.header.biHeight = -3;
    info.header.biPlanes = 1;
    info.header.biBitCount = 32;
    info.header.biCompression = plat::BI_RGB;
    std::uint32_t pixels[15] = {};
    ASSERT_EQ(plat::GetDIBits(mem, bitmap, 0, 3, pixels, info.get(), plat::DIB_RGB_COLORS), 3);
    EXPECT_EQ(pixels[0] & 0xFFFFFF, 0xFF0000u);
    // The negative height asks for top-down rows, so pixel (4, 2) is at 2 * 5 + 4 = 14.
    EXPECT_EQ(pixels[14] & 0xFFFFFF, 0xFFFFFFu);

    plat::DeleteObject(bitmap);
    plat::DeleteDC(mem);
    EXPECT_EQ(plat::ReleaseDC(nullptr, screen), 1);
}

TEST(PlatformGdi, GetDIBitsDescribesTheBitmapWithoutBits) {
    Dib dib(Spec565(5, 3));
    ASSERT_TRUE(dib.ok());
    Info info{};
    info.header.biSize = sizeof(plat::BITMAPINFOHEADER);
    EXPECT_NE(plat::GetDIBits(dib.dc(), dib.bitmap(), 0, 3, nullptr, info.get(), plat::DIB_RGB_COLORS), 0);
    EXPECT_EQ(info.header.biWidth, 5);
    EXPECT_EQ(info.header.biHeight, 3);
    EXPECT_EQ(info.header.biBitCount, 16);
    EXPECT_EQ(info.header.biCompression, plat::BI_BITFIELDS);
    // Five 16-bit pixels take 10 bytes, padded to 12 per row.
    EXPECT_EQ(info.header.biSizeImage, 3u * 12u);

    // With a bit count asked: the size of that format.
    info.header.biBitCount = 24;
    info.header.biCompression = plat::BI_RGB;
    // Cleared so that a stale 36 cannot pass for an answer. Width and height carry over from the
    // first call, and five 24-bit pixels take 15 bytes, padded to 16.
    info.header.biSizeImage = 0;
    EXPECT_NE(plat::GetDIBits(dib.dc(), dib.bitmap(), 0, 3, nullptr, info.get(), plat::DIB_RGB_COLORS), 0);
    EXPECT_EQ(info.header.biSizeImage, 3u * 16u);
}

TEST(PlatformGdi, GetDIBitsToEightBitsGivesTheSectionsTable) {
    Dib dib(Spec8(2, 1, {Rgb(0, 0, 0), Rgb(10, 20, 30), Rgb(40, 50, 60)}));
    ASSERT_TRUE(dib.ok());
    dib.setPixel8(0, 0, 2);
    dib.setPixel8(1, 0, 1);
    Info info{};
    info.header.biSize = sizeof(plat::BITMAPINFOHEADER);
    info.header.biWidth = 2;
    info.header.biHeight = 1;
    info.header.biPlanes = 1;
    info.header.biBitCount = 8;
    std::uint8_t row[4] = {};
    ASSERT_EQ(plat::GetDIBits(dib.dc(), dib.bitmap(), 0, 1, row, info.get(), plat::DIB_RGB_COLORS), 1);
    // Row bytes and table must agree. The indices come back unchanged because the call also fills
    // info with the section's own table, checked below.
    EXPECT_EQ(row[0], 2);
    EXPECT_EQ(row[1], 1);
    EXPECT_EQ(info.colours[2].rgbRed, 40);
    EXPECT_EQ(info.colours[2].rgbBlue, 60);
    EXPECT_EQ(info.colours[1].rgbGreen, 20);
}

TEST(PlatformGdi, GetDIBitsRejectsWhatIsNotABitmap) {
    plat::HDC dc = plat::CreateCompatibleDC(nullptr);
    Info info{};
    info.header.biSize = sizeof(plat::BITMAPINFOHEADER);
    std::uint8_t bits[16];
    // A live handle of the wrong kind: the DC exists, so the call has to check the handle's type
    // and not just whether it is known.
    EXPECT_EQ(plat::GetDIBits(dc, reinterpret_cast<plat::HBITMAP>(dc), 0, 1, bits, info.get(), plat::DIB_RGB_COLORS), 0);
    plat::DeleteDC(dc);
}

// --- Selection and deletion ---

TEST(PlatformGdi, MemoryDCsStartWithTheMonochromeStockBitmap) {
    plat::HDC dc = plat::CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    // The stock bitmap is 1 by 1, so (0, 0) can be read while (1, 0) already lies outside.
    EXPECT_NE(plat::GetPixel(dc, 0, 0), plat::CLR_INVALID);
    EXPECT_EQ(plat::GetPixel(dc, 1, 0), plat::CLR_INVALID);
    // The new bitmap is created before SelectObject runs, while the DC still holds the stock
    // bitmap. Its handle is not kept here and comes back from the SelectObject that restores the
    // stock one.
    plat::HGDIOBJ stock = plat::SelectObject(dc, plat::CreateCompatibleBitmap(dc, 3, 3));
    ASSERT_NE(stock, nullptr);
    int w = 0, h = 0;
    EXPECT_EQ(BitmapBits(stock, &w, &h), 1);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    plat::HGDIOBJ mono = plat::SelectObject(dc, stock);
    EXPECT_EQ(BitmapBits(mono), 1);  // made on a DC holding the stock bitmap: monochrome
    EXPECT_TRUE(plat::DeleteObject(mono));
    plat::DeleteDC(dc);
}

TEST(PlatformGdi, CompatibleBitmapsTakeTheScreenFormat) {
    plat::HDC screen = plat::GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    plat::HBITMAP bitmap = plat::CreateCompatibleBitmap(screen, 4, 2);
    ASSERT_NE(bitmap, nullptr);
    int w = 0, h = 0;
    EXPECT_EQ(BitmapBits(bitmap, &w, &h), plat::GetDeviceCaps(screen, plat::BITSPIXEL));
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    plat::DeleteObject(bitmap);
    // An empty size: the 1x1 monochrome bitmap.
    plat::HBITMAP empty = plat::CreateCompatibleBitmap(screen, 0, 5);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(BitmapBits(empty, &w, &h), 1);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(plat::CreateCompatibleBitmap(nullptr, 2, 2), nullptr);
    plat::ReleaseDC(nullptr, screen);
}

TEST(PlatformGdi, MonochromeBitmapsShowBlackAndWhite) {
    plat::HDC dc = plat::CreateCompatibleDC(nullptr);
    plat::HBITMAP mono = plat::CreateCompatibleBitmap(dc, 4, 1);
    ASSERT_NE(mono, nullptr);
    plat::HGDIOBJ old = plat::SelectObject(dc, mono);
    EXPECT_EQ(plat::SetPixel(dc, 0, 0, Rgb(255, 255, 255)), Rgb(255, 255, 255));
    EXPECT_EQ(plat::SetPixel(dc, 1, 0, Rgb(0, 0, 0)), 0u);
    // A monochrome bitmap can show just two colours. Red is stored as black, and the return value
    // reports that.
    EXPECT_EQ(plat::SetPixel(dc, 2, 0, Rgb(255, 0, 0)), 0u);
    EXPECT_EQ(plat::GetPixel(dc, 0, 0), Rgb(255, 255, 255));
    EXPECT_EQ(plat::GetPixel(dc, 2, 0), 0u);
    // Blitted to colour with the default text (black) and background (white) colours.
    Dib d32(Spec(32, 4, 1));
    ASSERT_TRUE(d32.ok());
    ASSERT_TRUE(plat::BitBlt(d32.dc(), 0, 0, 4, 1, dc, 0, 0, plat::SRCCOPY));
    EXPECT_EQ(d32.pixel32(0, 0), 0xFFFFFFu);
    EXPECT_EQ(d32.pixel32(1, 0), 0u);
    plat::SelectObject(dc, old);
    plat::DeleteObject(mono);
    plat::DeleteDC(dc);
}

TEST(PlatformGdi, ColourToMonochromeKeepsOnlyTheBackgroundColour) {
    Dib src(Spec(32, 4, 1));
    ASSERT_TRUE(src.ok());
    src.setPixel32(0, 0, 0xFFFFFF);
    // This grey is slightly nearer to white (127 away per channel) than to black (128), yet it
    // must become 0. It tells the background-colour rule apart from nearest-colour matching.
    src.setPixel32(1, 0, 0x808080);
    src.setPixel32(2, 0, 0x000000);
    src.setPixel32(3, 0, 0xFF0000);
    plat::HDC dc = plat::CreateCompatibleDC(nullptr);
    plat::HBITMAP mono = plat::CreateCompatibleBitmap(dc, 4, 1);
    ASSERT_NE(mono, nullptr);
    plat::HGDIOBJ old = plat::SelectObject(dc, mono);
    // The source DC's background colour (white by default) becomes 1, every other colour 0.
    ASSERT_TRUE(plat::BitBlt(dc, 0, 0, 4, 1, src.dc(), 0, 0, plat::SRCCOPY));
    EXPECT_EQ(plat::GetPixel(dc, 0, 0), Rgb(255, 255, 255));
    EXPECT_EQ(plat::GetPixel(dc, 1, 0), 0u);
    EXPECT_EQ(plat::GetPixel(dc, 2, 0), 0u);
    EXPECT_EQ(plat::GetPixel(dc, 3, 0), 0u);
    plat::SelectObject(dc, old);
    plat::DeleteObject(mono);
    plat::DeleteDC(dc);
}

TEST(PlatformGdi, SelectObjectReturnsThePreviousBitmap) {
    plat::HDC dc = plat::CreateCompatibleDC(nullptr);
    Info info = InfoFor(Spec(32, 2, 2));
    void* bits = nullptr;
    // Both sections write their memory address into the same variable. That is fine here because
    // the test works with the handles and never touches the pixels.
    plat::HBITMAP a = plat::CreateDIBSection(nullptr, info.get(), plat::DIB_RGB_COLORS, &bits, nullptr, 0);
    plat::HBITMAP b = plat::CreateDIBSection(nullptr, info.get(), plat::DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    plat::HGDIOBJ stock = plat::SelectObject(dc, a);
    ASSERT_NE(stock, nullptr);
    EXPECT_EQ(plat::SelectObject(dc, b), a);
    EXPECT_EQ(plat::SelectObject(dc, b), b);  // already there
    // One DC at a time.
    plat::HDC other = plat::CreateCompatibleDC(nullptr);
    // b is still selected in dc, so other refuses it. a was released when b replaced it, so the
    // next call accepts it.
    EXPECT_EQ(plat::SelectObject(other, b), nullptr);
    EXPECT_NE(plat::SelectObject(other, a), nullptr);
    EXPECT_EQ(plat::SelectObject(dc, stock), b);
    // The stock bitmap may be in several DCs.
    EXPECT_EQ(plat::SelectObject(other, stock), a);
    // Not a bitmap, or not a memory DC: nothing.
    EXPECT_EQ(plat::SelectObject(dc, reinterpret_cast<plat::HGDIOBJ>(other)), nullptr);
    plat::HDC screen = plat::GetDC(nullptr);
    if (screen != nullptr) {
        // By now both memory DCs hold the stock bitmap again and a is free, so the refusal can
        // only come from the screen DC not being a memory DC.
        EXPECT_EQ(plat::SelectObject(screen, a), nullptr);
        plat::ReleaseDC(nullptr, screen);
    }
    plat::DeleteObject(a);
    plat::DeleteObject(b);
    plat::DeleteDC(other);
    plat::DeleteDC(dc);
}

TEST(PlatformGdi, DeletingASelectedBitmapWaitsForItsDC) {
    plat::HDC dc = plat::CreateCompatibleDC(nullptr);
    Info info = InfoFor(Spec(32, 2, 2));
    void* bits = nullptr;
    plat::HBITMAP bitmap = plat::CreateDIBSection(nullptr, info.get(), plat::DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    plat::HGDIOBJ stock = plat::SelectObject(dc, bitmap);
    // Deletion reports success at once, but the bitmap has to stay usable until dc selects
    // something else. Until then drawing must still work.
    EXPECT_TRUE(plat::DeleteObject(bitmap));
    // Still drawn on while selected.
    EXPECT_EQ(plat::SetPixel(dc, 1, 1, Rgb(1, 2, 3)), Rgb(1, 2, 3));
    EXPECT_EQ(plat::GetPixel(dc, 1, 1), Rgb(1, 2, 3));
    // Gone once the DC lets it go.
    EXPECT_EQ(plat::SelectObject(dc, stock), bitmap);
    // A new DC shows that the handle itself is dead. The refusal cannot come from the bitmap being
    // selected elsewhere, since dc has just given it up.
    plat::HDC other = plat::CreateCompatibleDC(nullptr);
    EXPECT_EQ(plat::SelectObject(other, bitmap), nullptr);
    plat::DeleteDC(other);
    EXPECT_TRUE(plat::DeleteDC(dc));
}

TEST(PlatformGdi, DeletedDCsAreRefused) {
    plat::HDC dc = plat::CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    ASSERT_TRUE(plat::DeleteDC(dc));
    // The stale handle is then tried in every role below: deleted again, queried, read from, used
    // as source and as destination of a blit, and as a model for a new DC.
    EXPECT_FALSE(plat::DeleteDC(dc));
    EXPECT_EQ(plat::GetDeviceCaps(dc, plat::BITSPIXEL), 0);
    EXPECT_EQ(plat::GetPixel(dc, 0, 0), plat::CLR_INVALID);
    Dib dib(Spec(32, 1, 1));
    ASSERT_TRUE(dib.ok());
    EXPECT_FALSE(plat::BitBlt(dib.dc(), 0, 0, 1, 1, dc, 0, 0, plat::SRCCOPY));
    EXPECT_FALSE(plat::BitBlt(dc, 0, 0, 1, 1, dib.dc(), 0, 0, plat::SRCCOPY));
    // A null handle means the screen and succeeds elsewhere in these tests, while a stale one must
    // fail. The two cannot be treated alike.
    EXPECT_EQ(plat::CreateCompatibleDC(dc), nullptr);
}

// --- Device capabilities ---

TEST(PlatformGdi, MemoryDCsReportTheScreensFormat) {
    plat::HDC screen = plat::GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    plat::HDC mem = plat::CreateCompatibleDC(nullptr);
    // The 8-bit, 1 by 1 section makes the point: its DC must still report the screen's depth and
    // size, not those of the selected bitmap.
    Dib dib(Spec(8, 1, 1));
    ASSERT_TRUE(dib.ok());
    for (plat::HDC dc : {screen, mem, dib.dc()}) {
        EXPECT_EQ(plat::GetDeviceCaps(dc, plat::PLANES), 1);
        EXPECT_EQ(plat::GetDeviceCaps(dc, plat::BITSPIXEL), plat::GetDeviceCaps(screen, plat::BITSPIXEL));
        EXPECT_EQ(plat::GetDeviceCaps(dc, plat::HORZRES), plat::GetSystemMetrics(plat::SM_CXSCREEN));
        EXPECT_EQ(plat::GetDeviceCaps(dc, plat::VERTRES), plat::GetSystemMetrics(plat::SM_CYSCREEN));
        EXPECT_EQ(plat::GetDeviceCaps(dc, plat::RASTERCAPS), plat::GetDeviceCaps(screen, plat::RASTERCAPS));
    }
    const int bits = plat::GetDeviceCaps(screen, plat::BITSPIXEL);
    EXPECT_TRUE(bits == 8 || bits == 16 || bits == 24 || bits == 32) << bits;
    const bool palettised = (plat::GetDeviceCaps(screen, plat::RASTERCAPS) & plat::RC_PALETTE) != 0;
    // The palette flag and the depth have to agree in both directions: an 8-bit screen has a
    // palette and a deeper one does not.
    EXPECT_EQ(palettised, bits == 8);
    if (!palettised) {
        EXPECT_EQ(plat::GetDeviceCaps(screen, plat::SIZEPALETTE), 0);
        // A screen without a palette reports -1 here instead of a number of colours, so a caller
        // must not use the value as a count.
        EXPECT_EQ(plat::GetDeviceCaps(screen, plat::NUMCOLORS), -1);
        plat::PALETTEENTRY entries[4];
        EXPECT_EQ(plat::GetSystemPaletteEntries(screen, 0, 4, entries), 0u);
    }
    plat::DeleteDC(mem);
    EXPECT_EQ(plat::ReleaseDC(nullptr, screen), 1);
}

TEST(PlatformGdi, ScreenDCsReadAndWritePixels) {
    plat::HDC screen = plat::GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    // Kept so the test can put the pixel back, since it draws on the real screen.
    const plat::COLORREF saved = plat::GetPixel(screen, 0, 0);
    if (saved == plat::CLR_INVALID) {
        // Some displays (a bare X server under Wine) have nothing readable.
        plat::ReleaseDC(nullptr, screen);
        // GTEST_SKIP leaves the test at once, so the DC has to be released before it.
        GTEST_SKIP() << "screen pixels are not readable here";
    }
    // White is used because it reads back exactly at any screen depth, where another colour might
    // come back rounded.
    plat::SetPixel(screen, 0, 0, Rgb(255, 255, 255));
    EXPECT_EQ(plat::GetPixel(screen, 0, 0), Rgb(255, 255, 255));
    plat::SetPixel(screen, 0, 0, saved);
    EXPECT_EQ(plat::ReleaseDC(nullptr, screen), 1);
}
