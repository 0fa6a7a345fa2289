// Conformance of the icon services of plat.h and the bitmap calls they rest on: CreateBitmap,
// SetDIBits, GetObjectA, CreateIconIndirect, GetIconInfo, DestroyIcon. They run on both builds, so
// they assert only what Windows and Wine agree on; colours are ones every display shows exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/plat.h"
#include "unit/platform_test_support.h"

using namespace platform_test;

namespace {

// Builds small bitmaps and icons from known pixels, hands them to the bitmap and icon calls, and
// reads the results back for comparison. Colour goes in through Dib24 and SetDIBits, monochrome
// masks through MaskPattern and CreateBitmap; Pixels and Describe bring contents and dimensions
// back out. The tests share no state, so they can run in any order. Handles from the create calls
// and from GetIconInfo belong to the test, which has to delete them, while ScreenDC releases its
// DC by itself. The colours use only 0 and 255 per channel, which keeps them exact at reduced
// display depths.
constexpr std::uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF,
                        kYellow = 0xFFFF00;

// A bitmap's pixels as 0x00RRGGBB, top row first (empty when GetDIBits fails). The bitmap must not
// be selected into a DC.
std::vector<std::uint32_t> Pixels(plat::HBITMAP bitmap, int width, int height) {
    Info info{};
    info.header.biSize = sizeof(plat::BITMAPINFOHEADER);
    info.header.biWidth = width;
    // The negative height asks for top-down rows, so pixel (x, y) lands at index y * width + x. At
    // 32 bits a row needs no padding, and the vector can be exactly width * height long.
    info.header.biHeight = -height;
    info.header.biPlanes = 1;
    info.header.biBitCount = 32;
    info.header.biCompression = plat::BI_RGB;
    std::vector<std::uint32_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    plat::HDC dc = plat::CreateCompatibleDC(nullptr);
    const int lines = plat::GetDIBits(dc, bitmap, 0, static_cast<plat::UINT>(height), out.data(), info.get(),
                                      plat::DIB_RGB_COLORS);
    plat::DeleteDC(dc);
    // A partial read counts as a failure. Callers compare the size of the result before indexing
    // it, because the empty vector returned here would otherwise be read out of bounds.
    if (lines != height) return {};
    // The fourth byte of a 32-bit BI_RGB pixel carries no colour and may hold anything, so it is
    // cleared before comparing.
    for (std::uint32_t& p : out) p &= 0xFFFFFF;
    return out;
}

plat::BITMAP Describe(plat::HGDIOBJ object) {
    plat::BITMAP b{};
    // GetObjectA returns the number of bytes it wrote. The check does not stop the test: on
    // failure the caller gets whatever is in b, which starts zeroed.
    EXPECT_EQ(plat::GetObjectA(object, sizeof b, &b), static_cast<int>(sizeof b));
    return b;
}

// A 24-bit DIB in memory: header and rows, bottom-up unless the height is negative.
struct Dib24 {
    Info info{};
    std::vector<std::uint8_t> bits;
    int width, height;

    // The header keeps the sign of h, which sets the row order, while the height member holds the
    // plain row count used to size the buffer. Dib24(3, -4) has biHeight -4 and height 4. The
    // width must be positive.
    Dib24(int w, int h) : width(w), height(h < 0 ? -h : h) {
        info.header.biSize = sizeof(plat::BITMAPINFOHEADER);
        info.header.biWidth = w;
        info.header.biHeight = h;
        info.header.biPlanes = 1;
        info.header.biBitCount = 24;
        info.header.biCompression = plat::BI_RGB;
        bits.assign(static_cast<std::size_t>(Stride(w, 24)) * static_cast<std::size_t>(height), 0);
    }
    // Row y of memory (not of the picture).
    void Set(int x, int memoryRow, std::uint32_t rgb) {
        // Nothing checks the range: x must be below width and memoryRow below height. In a
        // bottom-up DIB memory row 0 is the lowest row of the picture.
        std::uint8_t* p = bits.data() + static_cast<std::size_t>(memoryRow) * Stride(width, 24) + 3 * x;
        // A 24-bit DIB stores blue first, then green, then red. kRed, 0xFF0000, becomes the bytes
        // 00 00 FF.
        p[0] = static_cast<std::uint8_t>(rgb);
        p[1] = static_cast<std::uint8_t>(rgb >> 8);
        p[2] = static_cast<std::uint8_t>(rgb >> 16);
    }
};

// Holds a DC for the whole screen and releases it at the end of the scope, also when a failed
// ASSERT leaves the test early. Copying is disabled because two owners would release the same DC
// twice.
class ScreenDC {
public:
    ScreenDC() : dc_(plat::GetDC(nullptr)) {}
    ~ScreenDC() {
        if (dc_ != nullptr) plat::ReleaseDC(nullptr, dc_);
    }
    ScreenDC(const ScreenDC&) = delete;
    ScreenDC& operator=(const ScreenDC&) = delete;
    plat::HDC get() const { return dc_; }

private:
    plat::HDC dc_;
};

// A screen-compatible bitmap whose pixel (x, y) is colours[(x + y) % size].
plat::HBITMAP ColourBitmap(plat::HDC screen, int width, int height, const std::vector<std::uint32_t>& colours) {
    // The caller owns the returned bitmap and deletes it.
    plat::HBITMAP bitmap = plat::CreateCompatibleBitmap(screen, width, height);
    // The negative height makes the DIB top-down, so the memory row passed to Set is also the row
    // of the picture.
    Dib24 dib(width, -height);
    // The colours run along diagonals, so a shift by one row or one column shows up. With seven
    // colours, pixel (5, 4) takes entry 9 % 7 = 2.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) dib.Set(x, y, colours[static_cast<std::size_t>(x + y) % colours.size()]);
    EXPECT_EQ(plat::SetDIBits(screen, bitmap, 0, static_cast<plat::UINT>(height), dib.bits.data(), dib.info.get(),
                              plat::DIB_RGB_COLORS),
              height);
    return bitmap;
}

// The rows of a monochrome bitmap in CreateBitmap's layout (2-byte units), bit (x, y) set when
// (x * 7 + y * 3) % 5 < 2.
std::vector<std::uint8_t> MaskPattern(int width, int height) {
    // Rounds the row up to whole 16-bit units: width 12 gives 27 / 16 * 2 = 2 bytes, width 17
    // gives 32 / 16 * 2 = 4.
    const int row = (width + 15) / 16 * 2;
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(row) * static_cast<std::size_t>(height), 0);
    // The leftmost pixel is the top bit of its byte. In row 0 the pixels 0, 3 and 5 of the first
    // eight are set, which makes the first byte 0x94. The pattern repeats every 5 pixels and so
    // never lines up with the bytes.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((x * 7 + y * 3) % 5 < 2) bits[static_cast<std::size_t>(y * row + x / 8)] |= 0x80 >> (x % 8);
    return bits;
}

// Repeats the formula in MaskPattern for a single pixel, to give the expected value. The two must
// change together.
bool MaskBit(int x, int y) { return (x * 7 + y * 3) % 5 < 2; }

}  // namespace

// --- CreateBitmap and GetObjectA ---

TEST(PlatformIcon, CreateBitmapReadsRowsPaddedToTwoBytes) {
    // The width decides the row length of the caller's bits: 2-byte units.
    struct Case {
        // The widths lie on both sides of the 16-pixel boundary and tell 2-byte padding from byte
        // or 4-byte padding. 33 pixels need 5 bytes, padded to 6 here, where 4-byte units would
        // give 8.
        int width, rowBytes;
    } cases[] = {{1, 2}, {12, 2}, {16, 2}, {17, 4}, {24, 4}, {33, 6}};
    for (const Case& c : cases) {
        const int height = 3;
        const std::vector<std::uint8_t> bits = MaskPattern(c.width, height);
        // CreateBitmap gets only a pointer and works out the buffer length from the width and
        // height, so the size has to be right before the call.
        ASSERT_EQ(bits.size(), static_cast<std::size_t>(c.rowBytes * height));
        plat::HBITMAP bitmap = plat::CreateBitmap(c.width, height, 1, 1, bits.data());
        ASSERT_NE(bitmap, nullptr) << c.width;
        const plat::BITMAP b = Describe(bitmap);
        EXPECT_EQ(b.bmType, 0);
        EXPECT_EQ(b.bmWidth, c.width);
        EXPECT_EQ(b.bmHeight, height);
        EXPECT_EQ(b.bmWidthBytes, c.rowBytes) << c.width;
        EXPECT_EQ(b.bmPlanes, 1);
        EXPECT_EQ(b.bmBitsPixel, 1);
        // The memory of a device-dependent bitmap is not exposed, so no pointer is reported.
        EXPECT_EQ(b.bmBits, nullptr);
        // A set bit is white.
        const std::vector<std::uint32_t> pixels = Pixels(bitmap, c.width, height);
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(c.width * height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(pixels[static_cast<std::size_t>(y * c.width + x)], MaskBit(x, y) ? kWhite : kBlack)
                    << "width " << c.width << " at " << x << "," << y;
        EXPECT_TRUE(plat::DeleteObject(bitmap));
    }
}

TEST(PlatformIcon, CreateBitmapSizes) {
    // Without bits: all black.
    plat::HBITMAP blank = plat::CreateBitmap(9, 2, 1, 1, nullptr);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(Pixels(blank, 9, 2), std::vector<std::uint32_t>(18, kBlack));
    plat::DeleteObject(blank);

    // Negative extents count by their size.
    plat::HBITMAP negative = plat::CreateBitmap(-4, -2, 1, 1, nullptr);
    ASSERT_NE(negative, nullptr);
    const plat::BITMAP b = Describe(negative);
    EXPECT_EQ(b.bmWidth, 4);
    EXPECT_EQ(b.bmHeight, 2);
    plat::DeleteObject(negative);

    // An empty one is the stock 1x1 bitmap, which deleting leaves alone.
    ScreenDC screen;
    // Serves as the reference handle: the empty bitmaps below must be this same object, not merely
    // look like it.
    plat::HBITMAP stock = plat::CreateCompatibleBitmap(screen.get(), 0, 0);
    for (plat::HBITMAP empty : {plat::CreateBitmap(0, 0, 1, 1, nullptr), plat::CreateBitmap(0, 5, 1, 1, nullptr)}) {
        EXPECT_EQ(empty, stock);
        // Deleting a stock object reports success without removing it. Describe afterwards shows
        // that the handle still works, and the second round deletes it once more.
        EXPECT_TRUE(plat::DeleteObject(empty));
        const plat::BITMAP s = Describe(empty);
        EXPECT_EQ(s.bmWidth, 1);
        EXPECT_EQ(s.bmBitsPixel, 1);
    }
}

TEST(PlatformIcon, GetObjectDescribesBitmaps) {
    ScreenDC screen;
    ASSERT_NE(screen.get(), nullptr);
    const int depth = plat::GetDeviceCaps(screen.get(), plat::BITSPIXEL);
    plat::HBITMAP device = plat::CreateCompatibleBitmap(screen.get(), 5, 3);
    ASSERT_NE(device, nullptr);
    const plat::BITMAP d = Describe(device);
    EXPECT_EQ(d.bmWidth, 5);
    EXPECT_EQ(d.bmHeight, 3);
    EXPECT_EQ(d.bmBitsPixel, depth);
    // At 32 bits this is (160 + 15) / 16 * 2 = 20 bytes, at 16 bits (80 + 15) / 16 * 2 = 10.
    EXPECT_EQ(d.bmWidthBytes, (5 * depth + 15) / 16 * 2);  // device bitmaps: 2-byte units
    EXPECT_EQ(d.bmBits, nullptr);

    // A DIB section: rows of 4-byte units, and its pixels.
    Dib section(Spec(24, 5, 3));
    ASSERT_TRUE(section.ok());
    const plat::BITMAP s = Describe(section.bitmap());
    EXPECT_EQ(s.bmBitsPixel, 24);
    // Five pixels of 3 bytes make 15, rounded up to 16.
    EXPECT_EQ(s.bmWidthBytes, 16);
    EXPECT_EQ(s.bmBits, section.bytes());

    // The size asked for: a BITMAP's without a buffer, nothing for a short one.
    EXPECT_EQ(plat::GetObjectA(device, 0, nullptr), static_cast<int>(sizeof(plat::BITMAP)));
    plat::BITMAP shortBuffer{};
    // One byte too few is enough for a refusal; the structure is not filled in part.
    EXPECT_EQ(plat::GetObjectA(device, sizeof(plat::BITMAP) - 1, &shortBuffer), 0);
    EXPECT_EQ(plat::GetObjectA(nullptr, sizeof shortBuffer, &shortBuffer), 0);
    plat::DeleteObject(device);
}

// --- SetDIBits ---

TEST(PlatformIcon, SetDIBitsPlacesScanLinesFromTheBottom) {
    ScreenDC screen;
    ASSERT_NE(screen.get(), nullptr);
    const std::uint32_t rowColour[4] = {kRed, kGreen, kBlue, kYellow};  // memory row i of the block
    // Scan 0 is the bottom row of the picture. With start 1 and 2 lines, memory row 0 (red) is
    // scan 1 and lands in bitmap row 4 - 1 - 1 = 2, and green lands in row 1. With start 2 and 3
    // lines only scans 2 and 3 exist, so the result is 2.
    struct Case {
        int height;  // of the DIB; negative: top-down
        plat::UINT start, lines;
        int result;
        std::uint32_t rows[4];  // the bitmap's rows afterwards, top first
    } cases[] = {
        {4, 0, 4, 4, {kYellow, kBlue, kGreen, kRed}},
        {4, 1, 2, 2, {kBlack, kGreen, kRed, kBlack}},
        {4, 0, 1, 1, {kBlack, kBlack, kBlack, kRed}},
        {4, 3, 1, 1, {kRed, kBlack, kBlack, kBlack}},
        {4, 2, 3, 2, {kGreen, kRed, kBlack, kBlack}},  // only the scans the DIB has
        {4, 4, 1, 0, {kBlack, kBlack, kBlack, kBlack}},
        {-4, 0, 4, 4, {kRed, kGreen, kBlue, kYellow}},
    };
    for (const Case& c : cases) {
        Dib24 dib(3, c.height);
        // The bits passed to SetDIBits begin with scan c.start, not with scan 0, so the block is
        // filled from memory row 0 whatever the start is.
        for (int i = 0; i < static_cast<int>(c.lines) && i < 4; ++i)
            for (int x = 0; x < 3; ++x) dib.Set(x, i, rowColour[i]);
        // Rows that the call leaves alone are expected to be black, which relies on a new
        // compatible bitmap starting out black.
        plat::HBITMAP bitmap = plat::CreateCompatibleBitmap(screen.get(), 3, 4);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(plat::SetDIBits(screen.get(), bitmap, c.start, c.lines, dib.bits.data(), dib.info.get(),
                                  plat::DIB_RGB_COLORS),
                  c.result)
            << c.height << " start " << c.start << " lines " << c.lines;
        const std::vector<std::uint32_t> pixels = Pixels(bitmap, 3, 4);
        ASSERT_EQ(pixels.size(), 12u);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(pixels[static_cast<std::size_t>(y * 3 + x)], c.rows[y])
                    << c.height << " start " << c.start << " lines " << c.lines << " at " << x << "," << y;
        plat::DeleteObject(bitmap);
    }
}

TEST(PlatformIcon, SetDIBitsConvertsIntoTheBitmapsFormat) {
    ScreenDC screen;
    // An indexed DIB: its colour table decides.
    struct {
        // The colour table has to follow the header directly in memory, since the struct is passed
        // as a BITMAPINFO below.
        plat::BITMAPINFOHEADER header;
        plat::RGBQUAD colours[2];
    } indexed{};
    indexed.header.biSize = sizeof(plat::BITMAPINFOHEADER);
    indexed.header.biWidth = 5;
    indexed.header.biHeight = 1;
    indexed.header.biPlanes = 1;
    indexed.header.biBitCount = 8;
    // Without this count an 8-bit DIB implies 256 table entries, and the call would read past the
    // two that exist.
    indexed.header.biClrUsed = 2;
    indexed.colours[0] = Quad(Rgb(0, 0, 255));
    indexed.colours[1] = Quad(Rgb(255, 255, 0));
    // Five one-byte pixels padded to the 4-byte row unit, hence 8 bytes with the last three
    // unused.
    const std::uint8_t indices[8] = {1, 0, 1, 1, 0};
    plat::HBITMAP colour = plat::CreateCompatibleBitmap(screen.get(), 5, 1);
    ASSERT_EQ(plat::SetDIBits(screen.get(), colour, 0, 1, indices, reinterpret_cast<plat::BITMAPINFO*>(&indexed),
                              plat::DIB_RGB_COLORS),
              1);
    EXPECT_EQ(Pixels(colour, 5, 1), (std::vector<std::uint32_t>{kYellow, kBlue, kYellow, kYellow, kBlue}));

    // Into a monochrome bitmap: black stays 0, white becomes 1.
    Dib24 dib(6, 1);
    const std::uint32_t row[6] = {kWhite, kBlack, kBlack, kWhite, kWhite, kBlack};
    for (int x = 0; x < 6; ++x) dib.Set(x, 0, row[x]);
    plat::HBITMAP mono = plat::CreateBitmap(6, 1, 1, 1, nullptr);
    // With a single row the bottom-up DIB needs no thought about order: memory row 0 is the whole
    // picture. The same DIB is used again for the section below.
    ASSERT_EQ(plat::SetDIBits(screen.get(), mono, 0, 1, dib.bits.data(), dib.info.get(), plat::DIB_RGB_COLORS), 1);
    EXPECT_EQ(Pixels(mono, 6, 1), std::vector<std::uint32_t>(row, row + 6));

    // Into a DIB section.
    Dib section(Spec(32, 6, 1));
    ASSERT_TRUE(section.ok());
    ASSERT_EQ(plat::SetDIBits(screen.get(), section.bitmap(), 0, 1, dib.bits.data(), dib.info.get(),
                              plat::DIB_RGB_COLORS),
              1);
    for (int x = 0; x < 6; ++x) EXPECT_EQ(section.pixel32(x, 0) & 0xFFFFFF, row[x]);

    plat::DeleteObject(colour);
    plat::DeleteObject(mono);
}

TEST(PlatformIcon, SetDIBitsRefusals) {
    ScreenDC screen;
    plat::HBITMAP bitmap = plat::CreateCompatibleBitmap(screen.get(), 4, 2);
    ASSERT_NE(bitmap, nullptr);
    Dib24 dib(4, 2);
    EXPECT_EQ(plat::SetDIBits(screen.get(), bitmap, 0, 0, dib.bits.data(), dib.info.get(), plat::DIB_RGB_COLORS), 0);
    EXPECT_EQ(plat::SetDIBits(screen.get(), bitmap, 0, 2, nullptr, dib.info.get(), plat::DIB_RGB_COLORS), 0);
    // A DC is not a bitmap.
    EXPECT_EQ(plat::SetDIBits(screen.get(), reinterpret_cast<plat::HBITMAP>(screen.get()), 0, 2, dib.bits.data(),
                              dib.info.get(), plat::DIB_RGB_COLORS),
              0);
    // Works on a copy, so dib keeps a valid header. It is copied afresh before the next case,
    // which leaves the zero width out of that one.
    Info bad = dib.info;
    bad.header.biWidth = 0;
    EXPECT_EQ(plat::SetDIBits(screen.get(), bitmap, 0, 2, dib.bits.data(), bad.get(), plat::DIB_RGB_COLORS), 0);
    bad = dib.info;
    // BI_RLE8 is defined only for 8 bits per pixel, so the depth changes along with the
    // compression.
    bad.header.biBitCount = 8;
    bad.header.biCompression = plat::BI_RLE8;
    EXPECT_EQ(plat::SetDIBits(screen.get(), bitmap, 0, 2, dib.bits.data(), bad.get(), plat::DIB_RGB_COLORS), 0);
    plat::DeleteObject(bitmap);
}

// --- Icons and cursors ---

TEST(PlatformIcon, IconsKeepCopiesOfTheirBitmaps) {
    ScreenDC screen;
    ASSERT_NE(screen.get(), nullptr);
    const int depth = plat::GetDeviceCaps(screen.get(), plat::BITSPIXEL);
    const std::vector<std::uint32_t> colours = {kRed, kGreen, kBlue, kWhite, kBlack, kYellow, 0x00FFFF};
    const int w = 24, h = 24;
    // The picture as a screen-compatible bitmap or as a DIB section of another depth: the icon's
    // copy is in the screen's format either way.
    for (const bool section : {false, true}) {
        const std::vector<std::uint8_t> maskBits = MaskPattern(w, h);
        plat::HBITMAP mask = plat::CreateBitmap(w, h, 1, 1, maskBits.data());
        plat::HBITMAP colour = nullptr;
        if (section) {
            void* bits = nullptr;
            Info info = InfoFor(Spec(24, w, h));
            colour = plat::CreateDIBSection(nullptr, info.get(), plat::DIB_RGB_COLORS, &bits, nullptr, 0);
            // The pixels go in through SetDIBits rather than through the bits pointer, so the
            // section's own row order does not matter here.
            Dib24 dib(w, -h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) dib.Set(x, y, colours[static_cast<std::size_t>(x + y) % colours.size()]);
            ASSERT_EQ(plat::SetDIBits(screen.get(), colour, 0, h, dib.bits.data(), dib.info.get(),
                                      plat::DIB_RGB_COLORS),
                      h);
        } else {
            colour = ColourBitmap(screen.get(), w, h, colours);
        }
        ASSERT_NE(mask, nullptr);
        ASSERT_NE(colour, nullptr);
        const plat::ICONINFO in{plat::TRUE, 3, 4, mask, colour};
        plat::HICON icon = plat::CreateIconIndirect(&in);
        ASSERT_NE(icon, nullptr) << section;
        // The icon does not need the caller's bitmaps any more.
        EXPECT_TRUE(plat::DeleteObject(mask));
        EXPECT_TRUE(plat::DeleteObject(colour));

        plat::ICONINFO out{};
        ASSERT_TRUE(plat::GetIconInfo(icon, &out));
        EXPECT_TRUE(out.fIcon);
        ASSERT_NE(out.hbmMask, nullptr);
        ASSERT_NE(out.hbmColor, nullptr);
        const plat::BITMAP m = Describe(out.hbmMask);
        EXPECT_EQ(m.bmWidth, w);
        EXPECT_EQ(m.bmHeight, h);
        EXPECT_EQ(m.bmBitsPixel, 1);
        // (24 + 15) / 16 * 2 = 4 bytes for a mask row.
        EXPECT_EQ(m.bmWidthBytes, 4);
        const plat::BITMAP c = Describe(out.hbmColor);
        EXPECT_EQ(c.bmWidth, w);
        EXPECT_EQ(c.bmHeight, h);
        // Holds for the 24-bit section as well: its copy reports the screen's depth, not 24.
        EXPECT_EQ(c.bmBitsPixel, depth) << section;

        const std::vector<std::uint32_t> maskPixels = Pixels(out.hbmMask, w, h);
        const std::vector<std::uint32_t> colourPixels = Pixels(out.hbmColor, w, h);
        ASSERT_EQ(maskPixels.size(), static_cast<std::size_t>(w * h));
        ASSERT_EQ(colourPixels.size(), static_cast<std::size_t>(w * h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t i = static_cast<std::size_t>(y * w + x);
                ASSERT_EQ(maskPixels[i], MaskBit(x, y) ? kWhite : kBlack) << x << "," << y;
                ASSERT_EQ(colourPixels[i], colours[static_cast<std::size_t>(x + y) % colours.size()]) << x << "," << y;
            }

        // Each call hands out new bitmaps of the caller's.
        plat::ICONINFO again{};
        ASSERT_TRUE(plat::GetIconInfo(icon, &again));
        EXPECT_NE(again.hbmMask, out.hbmMask);
        EXPECT_NE(again.hbmColor, out.hbmColor);
        // All four bitmaps came from GetIconInfo and belong to the caller. Destroying the icon
        // does not free them.
        for (plat::HBITMAP b : {out.hbmMask, out.hbmColor, again.hbmMask, again.hbmColor})
            EXPECT_TRUE(plat::DeleteObject(b));
        EXPECT_TRUE(plat::DestroyIcon(icon));
    }
}

TEST(PlatformIcon, HotSpotsOfIconsAndCursors) {
    ScreenDC screen;
    // For icons the given hot spot is ignored and half the size is reported, rounded down: 5x3
    // gives (2, 1). Cursors keep what was given, up to the last column in the 32-pixel case.
    struct Case {
        bool icon;
        bool colour;  // false: a monochrome icon, the mask twice the height
        int width, height;
        plat::DWORD hotX, hotY;            // given
        plat::DWORD expectedX, expectedY;  // reported
    } cases[] = {
        {true, true, 24, 24, 3, 4, 12, 12},  // an icon's hot spot is its centre
        {true, true, 5, 3, 0, 0, 2, 1},
        {false, true, 24, 24, 3, 4, 3, 4},
        {false, true, 32, 32, 31, 0, 31, 0},
        {true, false, 16, 16, 1, 1, 8, 8},
        {false, false, 16, 16, 5, 6, 5, 6},
    };
    for (const Case& c : cases) {
        // A monochrome icon keeps its AND mask and its XOR mask one above the other in a single
        // bitmap, so a 16x16 icon needs a mask of 16x32. Its centre is still (8, 8), counted from
        // one half.
        plat::HBITMAP mask = plat::CreateBitmap(c.width, c.colour ? c.height : 2 * c.height, 1, 1, nullptr);
        plat::HBITMAP colour = c.colour ? plat::CreateCompatibleBitmap(screen.get(), c.width, c.height) : nullptr;
        const plat::ICONINFO in{c.icon ? plat::TRUE : plat::FALSE, c.hotX, c.hotY, mask, colour};
        plat::HICON icon = plat::CreateIconIndirect(&in);
        ASSERT_NE(icon, nullptr);
        plat::ICONINFO out{};
        ASSERT_TRUE(plat::GetIconInfo(icon, &out));
        EXPECT_EQ(out.fIcon != plat::FALSE, c.icon);
        EXPECT_EQ(out.xHotspot, c.expectedX) << c.width << "x" << c.height << " icon " << c.icon;
        EXPECT_EQ(out.yHotspot, c.expectedY) << c.width << "x" << c.height << " icon " << c.icon;
        EXPECT_EQ(out.hbmColor != nullptr, c.colour);
        const plat::BITMAP m = Describe(out.hbmMask);
        EXPECT_EQ(m.bmWidth, c.width);
        EXPECT_EQ(m.bmHeight, c.colour ? c.height : 2 * c.height);
        plat::DeleteObject(out.hbmMask);
        if (out.hbmColor != nullptr) plat::DeleteObject(out.hbmColor);
        EXPECT_TRUE(c.icon ? plat::DestroyIcon(icon) : plat::DestroyCursor(icon));
        plat::DeleteObject(mask);
        if (colour != nullptr) plat::DeleteObject(colour);
    }
}

TEST(PlatformIcon, IconHandlesAreNotGdiObjects) {
    ScreenDC screen;
    plat::HBITMAP mask = plat::CreateBitmap(8, 8, 1, 1, nullptr);
    plat::HBITMAP colour = plat::CreateCompatibleBitmap(screen.get(), 8, 8);
    plat::ICONINFO in{plat::TRUE, 0, 0, mask, colour};
    plat::HICON icon = plat::CreateIconIndirect(&in);
    in.fIcon = plat::FALSE;
    // The same call makes cursors; only fIcon tells the two kinds apart.
    plat::HCURSOR cursor = plat::CreateIconIndirect(&in);
    ASSERT_NE(icon, nullptr);
    ASSERT_NE(cursor, nullptr);
    EXPECT_NE(icon, cursor);

    auto* asObject = reinterpret_cast<plat::HGDIOBJ>(icon);
    EXPECT_FALSE(plat::DeleteObject(asObject));
    plat::HDC dc = plat::CreateCompatibleDC(nullptr);
    EXPECT_EQ(plat::SelectObject(dc, asObject), nullptr);
    plat::DeleteDC(dc);
    plat::BITMAP b{};
    EXPECT_EQ(plat::GetObjectA(asObject, sizeof b, &b), 0);
    // Nor are bitmaps icons.
    EXPECT_FALSE(plat::DestroyIcon(reinterpret_cast<plat::HICON>(mask)));
    EXPECT_EQ(Describe(mask).bmWidth, 8);

    // DestroyIcon and DestroyCursor take either, once.
    EXPECT_TRUE(plat::DestroyIcon(cursor));
    EXPECT_TRUE(plat::DestroyCursor(icon));
    EXPECT_FALSE(plat::DestroyIcon(icon));
    plat::ICONINFO out{};
    EXPECT_FALSE(plat::GetIconInfo(icon, &out));

    // No icon without a mask.
    in.hbmMask = nullptr;
    EXPECT_EQ(plat::CreateIconIndirect(&in), nullptr);
    plat::DeleteObject(mask);
    plat::DeleteObject(colour);
}

TEST(PlatformIcon, SystemIconAndCursorSizes) {
    const int cx = plat::GetSystemMetrics(plat::SM_CXICON), cy = plat::GetSystemMetrics(plat::SM_CYICON);
    EXPECT_GT(cx, 0);
    // Icons are expected to be square. The sizes themselves depend on the system, so no fixed
    // number is compared.
    EXPECT_EQ(cx, cy);
    EXPECT_GT(plat::GetSystemMetrics(plat::SM_CXCURSOR), 0);
    EXPECT_GT(plat::GetSystemMetrics(plat::SM_CYCURSOR), 0);
}
