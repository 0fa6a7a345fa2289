// Packed bitmaps: sizes, export, import, and bitmaps from outside that lie about themselves.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "korvel/surface.h"
#include "platform/plat.h"
#include "support/test_support.h"

using namespace korvel;

namespace {

cSurface* Prototype(i32 bits, i32 type = 0) {
    cSurface* p = nullptr;
    GetSurfacePrototype(&p, bits, type, 0);
    return p;
}

// A packed bitmap in a block of exactly its own size, so a read past it is a real overrun.
struct PackedDib {
    std::vector<u8> bytes;
    plat::BITMAPINFOHEADER* header() { return reinterpret_cast<plat::BITMAPINFOHEADER*>(bytes.data()); }
    plat::RGBQUAD* table() { return reinterpret_cast<plat::RGBQUAD*>(bytes.data() + 40); }
};

PackedDib MakeDib(i32 width, i32 height, u16 bits, u32 compression, u32 tableEntries, u32 extra = 0) {
    const u32 absHeight = static_cast<u32>(height < 0 ? -height : height);
    const u32 row = ((static_cast<u32>(width) * bits + 31) / 32) * 4;
    PackedDib d;
    d.bytes.assign(40 + 4 * tableEntries + extra + row * absHeight, 0);
    plat::BITMAPINFOHEADER* h = d.header();
    h->biSize = 40;
    h->biWidth = width;
    h->biHeight = height;
    h->biPlanes = 1;
    h->biBitCount = bits;
    h->biCompression = compression;
    h->biClrUsed = tableEntries != (bits <= 8 ? (1u << bits) : 0u) ? tableEntries : 0;
    return d;
}

u8* PixelsOf(PackedDib& d, u32 tableEntries, u32 extra = 0) { return d.bytes.data() + 40 + 4 * tableEntries + extra; }

}  // namespace

TEST(DibSizes, HeaderRowAndWholeSizes) {
    EXPECT_EQ(cSurface::DibHeaderSize(8), 1064u);
    EXPECT_EQ(cSurface::DibHeaderSize(4), 104u);
    EXPECT_EQ(cSurface::DibHeaderSize(1), 48u);
    EXPECT_EQ(cSurface::DibHeaderSize(16), 52u);
    EXPECT_EQ(cSurface::DibHeaderSize(15), 40u);
    EXPECT_EQ(cSurface::DibHeaderSize(24), 40u);
    EXPECT_EQ(cSurface::DibRowSize(3, 15), 8u);
    EXPECT_EQ(cSurface::DibRowSize(3, 24), 12u);
    EXPECT_EQ(cSurface::DibRowSize(9, 1), 4u);
    EXPECT_EQ(cSurface::DibRowSize(5, 4), 4u);
    EXPECT_EQ(cSurface::DibSize(3, 2, 24), 40u + 24u);
    EXPECT_EQ(cSurface::DibSize(3, -2, 24), 40u - 24u);  // the height keeps its sign

    PackedDib d = MakeDib(2, 2, 8, plat::BI_RGB, 16);
    EXPECT_EQ(cSurface::DibBits(d.header()), d.bytes.data() + 40 + 64);
    PackedDib f = MakeDib(2, 2, 32, plat::BI_BITFIELDS, 0, 12);
    EXPECT_EQ(cSurface::DibBits(f.header()), f.bytes.data() + 52);
}

TEST(DibExport, HeaderFieldsPerDepth) {
    struct Case {
        i32 bits;
        u16 bitCount;
        u32 compression;
        u32 bitsOffset;
    } cases[] = {{15, 16, plat::BI_RGB, 40}, {16, 16, plat::BI_BITFIELDS, 52}, {24, 24, plat::BI_RGB, 40},
                 {32, 32, plat::BI_RGB, 40}, {8, 8, plat::BI_RGB, 1064}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        cSurface s;
        s.Create(3, 2, Prototype(c.bits));
        std::vector<u8> dib(s.GetDibSize());
        ASSERT_EQ(dib.size(), c.bitsOffset + 2 * cSurface::DibRowSize(3, c.bits));
        ASSERT_EQ(s.ExportDib(dib.data(), dib.data() + c.bitsOffset, 0), 1);
        auto* h = reinterpret_cast<plat::BITMAPINFOHEADER*>(dib.data());
        EXPECT_EQ(h->biSize, 40u);
        EXPECT_EQ(h->biWidth, 3);
        EXPECT_EQ(h->biHeight, 2);
        EXPECT_EQ(h->biBitCount, c.bitCount);
        EXPECT_EQ(h->biCompression, c.compression);
        EXPECT_EQ(h->biSizeImage, 2 * cSurface::DibRowSize(3, c.bits));
        if (c.bits == 16) {
            u32 masks[3];
            std::memcpy(masks, dib.data() + 40, 12);
            EXPECT_EQ(masks[0], 0xF800u);
            EXPECT_EQ(masks[1], 0x07E0u);
            EXPECT_EQ(masks[2], 0x001Fu);
        }
    }
    cSurface s;
    s.Create(2, 2, Prototype(24));
    EXPECT_EQ(s.ExportDib(nullptr, nullptr, 0), 0);
    EXPECT_EQ(s.GetLastError(), ERR_BAD_FORMAT);
}

TEST(DibExport, RowsAreBottomUp) {
    cSurface s;
    s.Create(2, 2, Prototype(24));
    s.Fill(0u);
    s.SetPixel(0, 0, 0x00332211u);  // top-left
    std::vector<u8> dib(s.GetDibSize());
    ASSERT_EQ(s.ExportDib(dib.data(), nullptr, 0), 1);  // bits right after the header
    const u8* bottomRowFirst = dib.data() + 40;
    const u8* topRow = bottomRowFirst + cSurface::DibRowSize(2, 24);
    EXPECT_EQ(topRow[0], 0x33);  // blue, green, red bytes of 0x00BBGGRR = 0x332211
    EXPECT_EQ(topRow[2], 0x11);
    EXPECT_EQ(bottomRowFirst[0], 0);
}

TEST(DibImport, RoundTripEveryDepthAndKind) {
    for (i32 bits : {15, 16, 24, 32}) {
        for (i32 type : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, type " << type);
            cSurface s;
            s.Create(5, 3, Prototype(bits, type));
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 5; ++x) s.SetPixel(x, y, Rgb(x * 50, y * 100, 200 - x * 20));
            std::vector<u8> dib(s.GetDibSize());
            ASSERT_EQ(s.ExportDib(dib.data(), dib.data() + cSurface::DibHeaderSize(bits), 0), 1);
            cSurface t;
            t.Create(1, 1, Prototype(bits, type));
            ASSERT_EQ(t.ImportDib(dib.data(), nullptr, 0), 1);
            ASSERT_EQ(t.GetWidth(), 5);
            ASSERT_EQ(t.GetDepth(), bits);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 5; ++x) {
                    u32 a, b;
                    s.GetPixel(x, y, &a);
                    t.GetPixel(x, y, &b);
                    EXPECT_EQ(a, b) << x << "," << y;
                }
        }
    }
}

TEST(DibImport, SameSizeKeepsTheImplementationAndOtherSizesReplaceIt) {
    PackedDib d = MakeDib(4, -2, 24, plat::BI_RGB, 0);  // top-down
    u8* px = PixelsOf(d, 0);
    px[0] = 0x10, px[1] = 0x20, px[2] = 0x30;
    cSurface s;
    s.Create(4, 2, Prototype(32));
    cSurfaceImpl* before = s.GetImpl();
    ASSERT_EQ(s.ImportDib(d.header(), nullptr, 0), 1);
    EXPECT_EQ(s.GetImpl(), before);
    u32 c;
    s.GetPixel(0, 0, &c);
    EXPECT_EQ(c, 0x00102030u);  // converted from 24 to 32 bits

    cSurface other;
    other.Create(9, 9, Prototype(16));
    ASSERT_EQ(other.ImportDib(d.header(), nullptr, 0), 1);
    EXPECT_EQ(other.GetWidth(), 4);
    EXPECT_EQ(other.GetDepth(), 16);

    cSurface empty;
    EXPECT_EQ(empty.ImportDib(d.header(), nullptr, 0), 0);
    EXPECT_EQ(empty.GetLastError(), ERR_OUT_OF_MEMORY);

    {
        test::FailAllocations failAll;
        EXPECT_EQ(other.ImportDib(MakeDib(3, 3, 24, plat::BI_RGB, 0).header(), nullptr, 0), 0);
    }
    EXPECT_EQ(other.GetLastError(), ERR_OUT_OF_MEMORY);
    EXPECT_EQ(other.GetWidth(), 4);  // the old surface stays
}

// An import that cannot get the pixels of its new size must leave the surface's palette as it
// was: its old indices still refer to it.
TEST(DibImport, AFailedImportKeepsThePalette) {
    cSurface s;
    s.Create(4, 4, Prototype(8));
    PaletteRecord* before = s.GetPalette();
    const u32 colour = s.GetPaletteColor(100);
    PackedDib d = MakeDib(200, 100, 8, plat::BI_RGB, 256);
    for (int i = 0; i < 256; ++i) d.table()[i] = plat::RGBQUAD{u8(i), u8(255 - i), 33, 0};
    const std::size_t pixelBlock = 200 * 100 + 7;
    for (u32 flags : {0u, 4u}) {  // the system palette of the bitmap's, or the bitmap's own
        {
            test::FailAllocations failPixels([&](std::size_t, std::size_t size) { return size == pixelBlock; });
            EXPECT_EQ(s.ImportDib(d.header(), nullptr, flags), 0) << flags;
        }
        EXPECT_EQ(s.GetLastError(), ERR_OUT_OF_MEMORY);
        EXPECT_EQ(s.GetWidth(), 4);
        EXPECT_EQ(s.GetPalette(), before) << flags;
        EXPECT_EQ(s.GetPaletteColor(100), colour) << flags;
    }
    ASSERT_EQ(s.ImportDib(d.header(), nullptr, 4), 1);
    EXPECT_EQ(s.GetWidth(), 200);
    EXPECT_EQ(s.GetPaletteColor(100), Rgb(33, 155, 100));
}

TEST(DibImport, SixteenBitMasks) {
    struct Case {
        u32 compression;
        u32 masks[3];
        int ok;
        u32 expected;  // colour of the raw word 0x7FFF
    } cases[] = {
        {plat::BI_RGB, {0, 0, 0}, 1, 0x00F8F8F8},                          // no masks: 5-5-5
        {plat::BI_BITFIELDS, {0x7C00, 0x03E0, 0x001F}, 1, 0x00F8F8F8},
        {plat::BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, 1, 0x00F8FC78},     // 5-6-5 reading of 0x7FFF
        {plat::BI_BITFIELDS, {0x001F, 0x07E0, 0xF800}, 0, 0},
    };
    for (const Case& c : cases) {
        const u32 extra = c.compression == plat::BI_BITFIELDS ? 12 : 0;
        PackedDib d = MakeDib(1, 1, 16, c.compression, 0, extra);
        std::memcpy(d.bytes.data() + 40, c.masks, extra);
        PixelsOf(d, 0, extra)[0] = 0xFF;
        PixelsOf(d, 0, extra)[1] = 0x7F;
        cSurface s;
        s.Create(1, 1, Prototype(32));
        EXPECT_EQ(s.ImportDib(d.header(), nullptr, 0), c.ok) << std::hex << c.masks[0];
        if (!c.ok) {
            EXPECT_EQ(s.GetLastError(), ERR_BAD_FORMAT);
            continue;
        }
        u32 colour;
        s.GetPixel(0, 0, &colour);
        EXPECT_EQ(colour, c.expected);
    }
}

TEST(DibImport, RefusedFormats) {
    cSurface s;
    s.Create(2, 2, Prototype(24));
    s.Fill(0x00ABCDEFu);
    struct Case {
        const char* what;
        void (*spoil)(plat::BITMAPINFOHEADER*);
        u32 error;
    } cases[] = {
        {"run-length 8", [](plat::BITMAPINFOHEADER* h) { h->biCompression = plat::BI_RLE8; }, ERR_UNSUPPORTED},
        {"run-length 4", [](plat::BITMAPINFOHEADER* h) { h->biCompression = plat::BI_RLE4; }, ERR_UNSUPPORTED},
        {"2 bits", [](plat::BITMAPINFOHEADER* h) { h->biBitCount = 2; }, ERR_UNSUPPORTED},
        {"12 bits", [](plat::BITMAPINFOHEADER* h) { h->biBitCount = 12; }, ERR_BAD_FORMAT},
        {"64 bits", [](plat::BITMAPINFOHEADER* h) { h->biBitCount = 64; }, ERR_BAD_FORMAT},
        {"truncated header", [](plat::BITMAPINFOHEADER* h) { h->biSize = 12; }, ERR_BAD_FORMAT},
        {"negative width", [](plat::BITMAPINFOHEADER* h) { h->biWidth = -2; }, ERR_BAD_FORMAT},
        {"zero width", [](plat::BITMAPINFOHEADER* h) { h->biWidth = 0; }, ERR_BAD_FORMAT},
        {"zero height", [](plat::BITMAPINFOHEADER* h) { h->biHeight = 0; }, ERR_BAD_FORMAT},
        {"lowest height", [](plat::BITMAPINFOHEADER* h) { h->biHeight = INT32_MIN; }, ERR_BAD_FORMAT},
        {"huge", [](plat::BITMAPINFOHEADER* h) { h->biWidth = 0x7FFFFFFF; h->biHeight = 0x7FFFFFFF; }, ERR_BAD_FORMAT},
        {"products wrap", [](plat::BITMAPINFOHEADER* h) { h->biWidth = 0x10000; h->biHeight = 0x10001; }, ERR_BAD_FORMAT},
        {"image size too small", [](plat::BITMAPINFOHEADER* h) { h->biSizeImage = 4; }, ERR_BAD_FORMAT},
    };
    for (const Case& c : cases) {
        PackedDib d = MakeDib(2, 2, 24, plat::BI_RGB, 0);
        c.spoil(d.header());
        EXPECT_EQ(s.ImportDib(d.header(), nullptr, 0), 0) << c.what;
        EXPECT_EQ(s.GetLastError(), c.error) << c.what;
    }
    // A colour count above what the bits allow.
    PackedDib d = MakeDib(2, 2, 4, plat::BI_RGB, 16);
    d.header()->biClrUsed = 17;
    EXPECT_EQ(s.ImportDib(d.header(), nullptr, 0), 0);
    EXPECT_EQ(s.GetLastError(), ERR_BAD_FORMAT);
    EXPECT_EQ(s.ImportDib(nullptr, nullptr, 0), 0);
    // The surface is untouched by all of it.
    u32 c;
    s.GetPixel(1, 1, &c);
    EXPECT_EQ(c, 0x00ABCDEFu);
    EXPECT_EQ(s.GetWidth(), 2);
}

TEST(DibImport, FourAndOneBitBitmapsExpandToEightBits) {
    // 4 bits, 3 × 1: values 0, 3, 15.
    PackedDib d4 = MakeDib(3, 1, 4, plat::BI_RGB, 16);
    u8* p4 = PixelsOf(d4, 16);
    p4[0] = 0x03;
    p4[1] = 0xF0;
    cSurface s;
    s.Create(1, 1, Prototype(8));
    ASSERT_EQ(s.ImportDib(d4.header(), nullptr, 1), 1);
    ASSERT_EQ(s.GetDepth(), 8);
    EXPECT_EQ(s.GetPixelIndexFast(0, 0), 0u);
    EXPECT_EQ(s.GetPixelIndexFast(1, 0), 13u);
    EXPECT_EQ(s.GetPixelIndexFast(2, 0), 25u);

    // 1 bit, 10 × 1: only indices 10 and 11.
    PackedDib d1 = MakeDib(10, 1, 1, plat::BI_RGB, 2);
    u8* p1 = PixelsOf(d1, 2);
    p1[0] = 0xA5;
    p1[1] = 0x80;
    ASSERT_EQ(s.ImportDib(d1.header(), nullptr, 1), 1);
    const u32 expected[10] = {11, 10, 11, 10, 10, 11, 10, 11, 11, 10};
    for (int x = 0; x < 10; ++x) EXPECT_EQ(s.GetPixelIndexFast(x, 0), expected[x]) << x;

    // A short colour table: the pixels follow the entries the bitmap has.
    PackedDib shortTable = MakeDib(2, 1, 4, plat::BI_RGB, 2);
    PixelsOf(shortTable, 2)[0] = 0x10;
    ASSERT_EQ(s.ImportDib(shortTable.header(), nullptr, 1), 1);
    EXPECT_EQ(s.GetPixelIndexFast(0, 0), 11u);
    EXPECT_EQ(s.GetPixelIndexFast(1, 0), 0u);

    // Into a 24-bit surface: through the colours of the bitmap's table.
    PackedDib colour = MakeDib(2, 1, 1, plat::BI_RGB, 2);
    colour.table()[1] = plat::RGBQUAD{0x30, 0x20, 0x10, 0};
    PixelsOf(colour, 2)[0] = 0x40;
    cSurface deep;
    deep.Create(1, 1, Prototype(24));
    ASSERT_EQ(deep.ImportDib(colour.header(), nullptr, 0), 1);
    u32 c;
    deep.GetPixel(1, 0, &c);
    EXPECT_EQ(c, 0x00302010u);
}
