// Bitmap files: saving and loading every depth, the layouts that used to fail (top-down, short
// colour tables, 32-bit bit fields, gaps before the pixels, bare packed bitmaps), headers that lie,
// save failures that must neither report success nor destroy the old file, and the raw pixel rows.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "korvel/stream.h"
#include "korvel/surface.h"
#include "support/test_support.h"

using namespace korvel;

namespace {

// The suite and test names in the path keep different tests off each other's files; leaf only has
// to differ within one test. It works only while a test is running, since current_test_info is
// null otherwise.
std::string TempPath(const char* leaf) {
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    return testing::TempDir() + "korvel_" + t->test_suite_name() + "_" + t->name() + "_" + leaf;
}

cSurface* Prototype(i32 bits) {
    cSurface* p = nullptr;
    GetSurfacePrototype(&p, bits, 0, 0);
    return p;
}

// An existing file is replaced, and an empty vector leaves a file of 0 bytes, which the cut and
// handle tests rely on. A failed ASSERT returns from this helper only, not from the test that
// called it.
void WriteBytes(const std::string& path, const std::vector<u8>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::vector<u8> ReadBytes(const std::string& path) {
    std::vector<u8> bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<u8>(c));
    std::fclose(f);
    return bytes;
}

// Deletes the file when the scope ends, including when a failed ASSERT returns early. A path at
// which nothing exists does no harm, because the result of remove is ignored.
struct Removed {
    std::string path;
    ~Removed() { std::remove(path.c_str()); }
};

// The Put helpers write low byte first, as bitmap files do: Put32 stores 0x12345678 as 78 56 34
// 12. The vector must already reach past the last byte, since nothing here grows it.
void Put16(std::vector<u8>& v, size_t at, u32 x) {
    v[at] = static_cast<u8>(x);
    v[at + 1] = static_cast<u8>(x >> 8);
}
void Put32(std::vector<u8>& v, size_t at, u32 x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<u8>(x >> (8 * i));
}
u32 Get32(const std::vector<u8>& v, size_t at) {
    return v[at] | (v[at + 1] << 8) | (v[at + 2] << 16) | (static_cast<u32>(v[at + 3]) << 24);
}

// Field offsets of a bitmap file with its 14-byte file header.
constexpr size_t kOffBits = 10, kHeaderSize = 14, kWidth = 18, kHeight = 22, kBitCount = 28, kCompression = 30,
                 kClrUsed = 46;

// A bitmap file written the way writers do: file header, 40-byte header, masks or table, an
// optional gap, then rows of `rowBytes` (the caller fills them).
struct BmpLayout {
    i32 width = 4;
    i32 height = 3;
    u16 bits = 24;
    u32 compression = 0;
    std::vector<u32> table;  // BGRA entries as 0x00RRGGBB; clrUsed = their count when not 2^bits
    // Needed with compression 3, and placed straight after the 40-byte header; BuildBmp does not
    // add them by itself.
    std::vector<u32> masks;
    u32 gap = 0;
};

// Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4
// words, so 16 bytes for 15 bytes of pixels.
u32 RowBytes(i32 width, u32 bits) { return ((static_cast<u32>(width) * bits + 31) / 32) * 4; }

// Lays out a file with all pixels zero and reports where they start, so that the test can fill in
// its rows. The layout is not checked, which lets a test ask for odd combinations or overwrite
// fields afterwards.
std::vector<u8> BuildBmp(const BmpLayout& s, size_t* pixelOffset) {
    const u32 rows = static_cast<u32>(s.height < 0 ? -s.height : s.height);
    const u32 tableBytes = static_cast<u32>(4 * s.table.size() + 4 * s.masks.size());
    // 54 is the 14-byte file header plus the 40-byte one. Two table entries and a gap of 20 put
    // the pixels at 54 + 8 + 20 = 82.
    const u32 off = 54 + tableBytes + s.gap;
    std::vector<u8> v(off + RowBytes(s.width, s.bits) * rows, 0);
    v[0] = 'B';
    v[1] = 'M';
    Put32(v, 2, static_cast<u32>(v.size()));
    Put32(v, kOffBits, off);
    Put32(v, kHeaderSize, 40);
    Put32(v, kWidth, static_cast<u32>(s.width));
    Put32(v, kHeight, static_cast<u32>(s.height));
    Put16(v, 26, 1);
    Put16(v, kBitCount, s.bits);
    Put32(v, kCompression, s.compression);
    // A full table leaves the count at 0, which stands for 2^bits; a shorter one, or one in a
    // bitmap deeper than 8 bits, has to state its length.
    const bool fullTable = s.bits <= 8 && s.table.size() == (1u << s.bits);
    if (!s.table.empty() && !fullTable) Put32(v, kClrUsed, static_cast<u32>(s.table.size()));
    size_t at = 54;
    for (u32 m : s.masks) Put32(v, at, m), at += 4;
    for (u32 c : s.table) Put32(v, at, c), at += 4;
    *pixelOffset = off;
    return v;
}

// A 13 × 7 picture with a colour per pixel that survives every depth (5 significant bits).
u32 PatternColour(i32 x, i32 y) { return Rgb((x * 19) & 0xF8, (y * 37) & 0xF8, ((x + y) * 11) & 0xF8); }

// An 8-bit surface is filled with palette indices rather than colours, so a round trip can be
// checked index by index. At 13 × 7 they run from 0 to 12 * 7 + 6 * 3 = 102.
void FillPattern(cSurface& s) {
    for (i32 y = 0; y < s.GetHeight(); ++y)
        for (i32 x = 0; x < s.GetWidth(); ++x)
            s.SetPixel(x, y, s.GetDepth() == 8 ? SURFACE_PALETTE_INDEX | static_cast<u32>((x * 7 + y * 3) % 256)
                                               : PatternColour(x, y));
}

}  // namespace

// Saves a pattern at each depth, checks the header fields in the bytes on disk, then loads the
// file into a second surface and compares pixels. Looking at the bytes matters because a save and
// a load that shared one mistake would still agree with each other.
TEST(BmpFile, EveryDepthSavesAndLoadsBack) {
    for (i32 bits : {8, 15, 16, 24, 32}) {
        SCOPED_TRACE("depth " + std::to_string(bits));
        Removed file{TempPath(("d" + std::to_string(bits) + ".bmp").c_str())};
        cSurface s;
        s.Create(13, 7, Prototype(bits));
        FillPattern(s);
        ASSERT_EQ(s.SaveBmpFile(file.path.c_str(), 0), 1);
        EXPECT_EQ(s.GetLastError(), 0u);

        const auto bytes = ReadBytes(file.path);
        ASSERT_GE(bytes.size(), 54u);
        EXPECT_EQ(bytes[0], 'B');
        EXPECT_EQ(bytes[1], 'M');
        EXPECT_EQ(Get32(bytes, 2), bytes.size());
        EXPECT_EQ(Get32(bytes, kOffBits), 14 + cSurface::DibHeaderSize(bits));
        EXPECT_EQ(bytes[kBitCount], bits == 15 ? 16 : bits);
        // Both 15 and 16 bits are stored with a bit count of 16. Uncompressed 16-bit data is read
        // as 5-5-5, so only the 5-6-5 depth needs compression 3 with its masks.
        EXPECT_EQ(Get32(bytes, kCompression), bits == 16 ? 3u : 0u);
        EXPECT_EQ(bytes.size(), 14 + cSurface::DibSize(13, 7, bits));

        cSurface back;
        back.Create(1, 1, Prototype(bits));
        // At 8 bits the surface takes the file's own palette, so the indices come back unchanged.
        ASSERT_EQ(back.LoadBmpFile(file.path.c_str(), bits == 8 ? 4 : 0), 1) << std::hex << back.GetLastError();
        ASSERT_EQ(back.GetWidth(), 13);
        ASSERT_EQ(back.GetHeight(), 7);
        for (i32 y = 0; y < 7; ++y)
            for (i32 x = 0; x < 13; ++x) {
                u32 want = 0, got = 0;
                s.GetPixel(x, y, &want);
                back.GetPixel(x, y, &got);
                ASSERT_EQ(got, want) << x << "," << y;
                // The indices are compared as well, since two palette entries may hold the same
                // colour and a changed index would then not show.
                if (bits == 8) ASSERT_EQ(back.GetPixelIndexFast(x, y), s.GetPixelIndexFast(x, y));
            }
    }
}

// The layouts the first loader got wrong: a top-down file (negative height) with a short colour
// table, 32-bit bit fields (masks before the pixels), and a gap between the table and the pixels.
TEST(BmpFile, LoadsTopDownShortTablesBitfieldsAndGaps) {
    cSurface s;
    s.Create(1, 1, Prototype(24));
    {
        BmpLayout layout;
        layout.width = 3;
        layout.height = -2;
        layout.bits = 8;
        layout.table = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
        size_t off = 0;
        auto v = BuildBmp(layout, &off);
        // Three index bytes and one of padding per row. Index 1 is the table's 0xFF0000, red, and
        // index 3 is 0x0000FF, blue, so a picture read upside down would have blue at the top
        // left.
        const u8 rows[2][4] = {{1, 2, 3, 0}, {3, 3, 1, 0}};  // top row first
        std::memcpy(v.data() + off, rows, sizeof rows);
        Removed file{TempPath("topdown.bmp")};
        WriteBytes(file.path, v);
        ASSERT_EQ(s.LoadBmpFile(file.path.c_str(), 0), 1) << std::hex << s.GetLastError();
        ASSERT_EQ(s.GetWidth(), 3);
        ASSERT_EQ(s.GetHeight(), 2);
        u32 c;
        s.GetPixel(0, 0, &c);
        EXPECT_EQ(c, Rgb(255, 0, 0));
        s.GetPixel(2, 0, &c);
        EXPECT_EQ(c, Rgb(0, 0, 255));
        s.GetPixel(2, 1, &c);
        EXPECT_EQ(c, Rgb(255, 0, 0));
    }
    {
        BmpLayout layout;
        layout.width = 2;
        layout.height = 2;
        layout.bits = 32;
        layout.compression = 3;
        layout.masks = {0xFF0000, 0x00FF00, 0x0000FF};
        size_t off = 0;
        auto v = BuildBmp(layout, &off);
        // A positive height stores the bottom row first. Each row takes 8 bytes, so offset 12 is
        // the second pixel of the second stored row.
        Put32(v, off, 0x00112233);      // bottom row, left
        Put32(v, off + 12, 0x00AABBCC);  // top row, right
        Removed file{TempPath("bf32.bmp")};
        WriteBytes(file.path, v);
        ASSERT_EQ(s.LoadBmpFile(file.path.c_str(), 0), 1) << std::hex << s.GetLastError();
        u32 c;
        s.GetPixel(0, 1, &c);
        EXPECT_EQ(c, Rgb(0x11, 0x22, 0x33));
        s.GetPixel(1, 0, &c);
        EXPECT_EQ(c, Rgb(0xAA, 0xBB, 0xCC));
    }
    {
        BmpLayout layout;
        layout.width = 1;
        layout.height = 1;
        layout.bits = 24;
        layout.table = {0x123456, 0x654321};  // a display hint of a deeper bitmap
        layout.gap = 20;
        size_t off = 0;
        auto v = BuildBmp(layout, &off);
        v[off] = 0x30;
        v[off + 1] = 0x20;
        v[off + 2] = 0x10;
        Removed file{TempPath("gap.bmp")};
        WriteBytes(file.path, v);
        ASSERT_EQ(s.LoadBmpFile(file.path.c_str(), 0), 1) << std::hex << s.GetLastError();
        u32 c;
        s.GetPixel(0, 0, &c);
        EXPECT_EQ(c, Rgb(0x10, 0x20, 0x30));
    }
}

// Each lie is refused with its code and leaves the surface as it was.
TEST(BmpFile, HeadersThatLieAreRefused) {
    // The sound file that the cases spoil: 16 table entries put the pixels at 54 + 64 = 118, and 4
    // rows of 8 bytes end the file at 150.
    BmpLayout base;
    base.width = 5;
    base.height = 4;
    base.bits = 8;
    base.table.assign(16, 0x808080);
    size_t off = 0;
    const auto good = BuildBmp(base, &off);

    struct Case {
        const char* what;
        size_t at;  // field to change, or SIZE_MAX for a size change
        u32 value;
        int width;  // 2 or 4 bytes
        u32 expected;
    };
    // Each row spoils one field, so the refusal can be put down to it. For instance, 62 falls
    // before the table's end at 118, 300 colours exceed the 256 of 8 bits, 100000 rows would need
    // 800000 bytes where 32 are there, and the most negative height has no positive counterpart in
    // 32 bits.
    const Case cases[] = {
        {"V4 header", kHeaderSize, 108, 4, ERR_BAD_FORMAT},
        {"OS/2 header", kHeaderSize, 12, 4, ERR_BAD_FORMAT},
        {"run-length", kCompression, 1, 4, ERR_BAD_FORMAT},
        {"JPEG inside", kCompression, 4, 4, ERR_BAD_FORMAT},
        {"table larger than 8 bits allow", kClrUsed, 300, 4, ERR_BAD_FORMAT},
        {"absurd table", kClrUsed, 0x12345678, 4, ERR_BAD_FORMAT},
        {"pixels inside the header", kOffBits, 20, 4, ERR_BAD_FORMAT},
        {"pixels inside the table", kOffBits, 54 + 8, 4, ERR_BAD_FORMAT},
        {"pixels after the end", kOffBits, 100000, 4, ERR_BAD_FORMAT},
        {"zero width", kWidth, 0, 4, ERR_BAD_FORMAT},
        {"negative width", kWidth, static_cast<u32>(-5), 4, ERR_BAD_FORMAT},
        {"huge width", kWidth, 0x7FFFFFFF, 4, ERR_BAD_FORMAT},
        {"zero height", kHeight, 0, 4, ERR_BAD_FORMAT},
        {"most negative height", kHeight, 0x80000000u, 4, ERR_BAD_FORMAT},
        {"more rows than the file holds", kHeight, 100000, 4, ERR_BAD_FORMAT},
        {"more top-down rows than the file holds", kHeight, static_cast<u32>(-100000), 4, ERR_BAD_FORMAT},
        {"bit count 3", kBitCount, 3, 2, ERR_BAD_FORMAT},
        {"bit count 64", kBitCount, 64, 2, ERR_BAD_FORMAT},
        {"bit count 0", kBitCount, 0, 2, ERR_BAD_FORMAT},
        {"2 bits per pixel", kBitCount, 2, 2, ERR_UNSUPPORTED},
        {"bit fields at 8 bits", kCompression, 3, 4, ERR_BAD_FORMAT},
        {"not a bitmap", 0, 0x38464947, 4, ERR_BAD_FORMAT},
    };
    cSurface s;
    s.Create(2, 2, Prototype(24));
    // The same surface goes through all the cases, so its size and this marked pixel must outlast
    // every refusal, not just one.
    s.SetPixel(1, 1, Rgb(1, 2, 3));
    for (const Case& c : cases) {
        auto v = good;
        if (c.width == 2) Put16(v, c.at, c.value);
        else Put32(v, c.at, c.value);
        // A 2-bit file can have at most 4 colours, so the 16 entries of the good file would be a
        // second lie. With 4 the bit count alone decides the code.
        if (std::string(c.what) == "2 bits per pixel") Put32(v, kClrUsed, 4);
        Removed file{TempPath("lie.bmp")};
        WriteBytes(file.path, v);
        EXPECT_EQ(s.LoadBmpFile(file.path.c_str(), 0), 0) << c.what;
        EXPECT_EQ(s.GetLastError(), c.expected) << c.what << std::hex << " got " << s.GetLastError();
        EXPECT_EQ(s.GetWidth(), 2) << c.what;
        u32 colour = 0;
        s.GetPixel(1, 1, &colour);
        EXPECT_EQ(colour, Rgb(1, 2, 3)) << c.what;
    }
    // The good file cut short. The headers end at 54, so 0, 14 and 30 cut into them and give
    // ERR_END_OF_DATA; 60 lies in the table and 149 lacks only a byte of the last row's padding,
    // and both give ERR_BAD_FORMAT.
    struct Cut {
        const char* what;
        size_t size;
        u32 expected;
    } cuts[] = {{"empty file", 0, ERR_END_OF_DATA},
                {"file header only", 14, ERR_END_OF_DATA},
                {"header cut", 30, ERR_END_OF_DATA},
                {"table cut", 60, ERR_BAD_FORMAT},
                {"last pixel byte missing", good.size() - 1, ERR_BAD_FORMAT}};
    for (const Cut& c : cuts) {
        Removed file{TempPath("cut.bmp")};
        WriteBytes(file.path, std::vector<u8>(good.begin(), good.begin() + static_cast<long>(c.size)));
        EXPECT_EQ(s.LoadBmpFile(file.path.c_str(), 0), 0) << c.what;
        EXPECT_EQ(s.GetLastError(), c.expected) << c.what;
        EXPECT_EQ(s.GetWidth(), 2) << c.what;
    }
    EXPECT_EQ(s.LoadBmpFile(TempPath("missing.bmp").c_str(), 0), 0);
    EXPECT_EQ(s.GetLastError(), ERR_OPEN);
}

// A packed bitmap (no file header) written by SaveDibHandle in the middle of a file, read back by
// LoadBmpHandle from the same offset.
TEST(BmpFile, PackedBitmapsOnAnOpenHandle) {
    Removed file{TempPath("packed.bin")};
    cSurface s;
    s.Create(9, 5, Prototype(16));
    FillPattern(s);
    FileHandle h = FileCreate(file.path.c_str());
    ASSERT_NE(h, InvalidFile());
    // Seven bytes in front make the bitmap start at an odd offset, so the load works only if it
    // counts from the handle's position and not from the start of the file.
    ASSERT_EQ(FileWrite(h, "prefix!", 7), 0u);
    ASSERT_EQ(s.SaveDibHandle(h, 0), 1);
    EXPECT_EQ(FileGetSize(h), static_cast<i32>(7 + s.GetDibSize()));
    FileWrite(h, "tail", 4);
    FileSeek(h, 7);
    cSurface back;
    back.Create(1, 1, Prototype(16));
    ASSERT_EQ(back.LoadBmpHandle(h, 0, 0), 1) << std::hex << back.GetLastError();
    FileClose(h);
    ASSERT_EQ(back.GetWidth(), 9);
    for (i32 y = 0; y < 5; ++y)
        for (i32 x = 0; x < 9; ++x) {
            u32 want, got;
            s.GetPixel(x, y, &want);
            back.GetPixel(x, y, &got);
            ASSERT_EQ(got, want);
        }
}

// A failed save must say so, and a failed export must not cost the caller the file it had.
TEST(BmpFile, SaveFailuresAreReportedAndKeepTheOldFile) {
    Removed file{TempPath("keep.bmp")};
    const std::vector<u8> precious = {'o', 'l', 'd', ' ', 'd', 'a', 't', 'a'};
    WriteBytes(file.path, precious);
    cSurface s;
    s.Create(40, 30, Prototype(24));
    {
        // The 40 × 30 picture has 30 rows of 120 bytes, 3600 in all, so a buffer for it is over
        // the limit while small allocations are let through. The failure ends with the block,
        // before the old file is read back.
        test::FailAllocations fail([](size_t, size_t size) { return size > 1000; });
        EXPECT_EQ(s.SaveBmpFile(file.path.c_str(), 0), 0);
    }
    EXPECT_EQ(s.GetLastError(), ERR_OUT_OF_MEMORY);
    EXPECT_EQ(ReadBytes(file.path), precious);

    // Never created, so it has no picture to save; the refusal must not leave a file behind.
    cSurface empty;
    const std::string none = TempPath("none.bmp");
    EXPECT_EQ(empty.SaveBmpFile(none.c_str(), 0), 0);
    EXPECT_EQ(FileExists(none.c_str()), 0);

    const std::string nowhere = TempPath("no_dir") + "/x.bmp";
    EXPECT_EQ(s.SaveBmpFile(nowhere.c_str(), 0), 0);
    EXPECT_EQ(s.GetLastError(), ERR_CREATE);

    // SaveDibHandle: a failed export writes nothing; a handle without write access reports it.
    Removed dib{TempPath("dib.bin")};
    // Starts from an empty file, so any byte the failed export wrote would show in the size
    // checked below.
    WriteBytes(dib.path, {});
    FileHandle rw = FileOpen(dib.path.c_str(), 2);
    ASSERT_NE(rw, InvalidFile());
    {
        test::FailAllocations fail([](size_t, size_t size) { return size > 1000; });
        EXPECT_EQ(s.SaveDibHandle(rw, 0), 0);
    }
    EXPECT_EQ(s.GetLastError(), ERR_OUT_OF_MEMORY);
    EXPECT_EQ(FileGetSize(rw), 0);
    FileClose(rw);
    FileHandle ro = FileOpen(dib.path.c_str(), 0);
    EXPECT_EQ(s.SaveDibHandle(ro, 0), 0);
    EXPECT_EQ(s.GetLastError(), ERR_WRITE);
    FileClose(ro);
    EXPECT_EQ(empty.SaveDibHandle(ro, 0), 0);
}

// Writes the rows of one surface to a file without any header and reads them into another of the
// same size and depth. The second is never filled by the test, so the pattern can only reach it
// through the file.
TEST(BmpFile, RawPixelRowsOfAMemorySurface) {
    Removed file{TempPath("rows.bin")};
    cSurface a, b;
    a.Create(5, 3, Prototype(24));
    b.Create(5, 3, Prototype(24));
    FillPattern(a);
    FileHandle h = FileCreate(file.path.c_str());
    ASSERT_NE(h, InvalidFile());
    ASSERT_NE(a.GetImpl()->WritePixels(h), 0);
    const i32 rowBytes = 16;  // 5 × 3 bytes padded to 4
    EXPECT_EQ(FileGetSize(h), rowBytes * 3);
    FileSeek(h, 0);
    ASSERT_NE(b.GetImpl()->ReadPixels(h), 0);
    for (i32 y = 0; y < 3; ++y)
        for (i32 x = 0; x < 5; ++x) {
            u32 want, got;
            a.GetPixel(x, y, &want);
            b.GetPixel(x, y, &got);
            ASSERT_EQ(got, want);
        }
    // From offset 10 only 38 of the 48 bytes are left, which is less than three rows.
    FileSeek(h, 10);
    EXPECT_EQ(b.GetImpl()->ReadPixels(h), 0);  // the file ends early
    FileClose(h);
}
