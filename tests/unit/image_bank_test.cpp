/*
 * Adds images to a bank in many source forms and compares the stored bytes, record fields and
 * exported pictures with values worked out in the tests. Small helpers carry the data: one adds an
 * image without hot spot or action point, others read back its stored bytes or its colours through
 * a 32-bit surface, so that images of different depths can be compared. The contexts are built for
 * a depth code, which decides the format that sources are converted into. Packing and run coding
 * are checked first as plain byte routines and then as options of adding and exporting. Several
 * tests change reference counts, refuse allocations or damage a coded block, and then check that
 * the bank and the caller's surface or buffer kept what they held.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "korvel/bank.h"
#include "korvel/image.h"
#include "korvel/surface.h"
#include "platform/plat.h"
#include "support/test_support.h"
#include "surface/palette.h"
#include "surface/pixel_formats.h"
#include "surface/pixel_routines.h"
#include "surface/surface_classes.h"
#include "world/image_bank_internal.h"

using namespace korvel;
using detail::ImageData;

namespace {

using test::Context;

// Hot spot and action point are all zero here; tests that care about them call AddImage directly.
// The options word carries the source's depth code in its low bits, and a code of 0 means the
// context's own format.
u32 Add(BankSet* c, u32 w, u32 h, u32 options, const void* source, u32 colour = 0, const void* extra = nullptr) {
    return AddImage(c, w, h, 0, 0, 0, 0, colour, options, source, extra);
}

// Returns a copy of the dataSize bytes behind the record, row padding and any alpha plane
// included. A handle without an image gives an empty vector.
std::vector<u8> Data(BankSet* c, u32 handle) {
    ImageRecord* image = GetImage(c, handle);
    if (image == nullptr) return {};
    const u8* p = ImageData(image);
    return std::vector<u8>(p, p + image->header.dataSize);
}

// With zeroOneIn at 0 no byte is 0, so at 8 bits no pixel has index 0. Otherwise about one byte in
// zeroOneIn is 0.
std::vector<u8> Noise(size_t n, u64 seed, int zeroOneIn = 0) {
    test::Rng rng{seed};
    std::vector<u8> v(n);
    for (u8& b : v) b = zeroOneIn != 0 && rng.OneIn(zeroOneIn) ? 0 : static_cast<u8>(rng.Between(1, 255));
    return v;
}

// Sprite-like 8-bit rows (image layout: even width): runs of index 0 around coloured runs.
std::vector<u8> SpriteRows(i32 w, i32 h, u64 seed) {
    test::Rng rng{seed};
    // Rows are padded to an even width: 37 pixels take 38 bytes. The vector starts as zeros and
    // the loops write x below w only, so the padding byte stays 0 and whole blocks can be
    // compared.
    const i32 row = (w + 1) & ~1;
    std::vector<u8> v(static_cast<size_t>(row) * h, 0);
    for (i32 y = 0; y < h; ++y)
        for (i32 x = 0; x < w;) {
            // A run is cut at the end of its row, so no run carries over into the next one. The
            // coin makes about half of the runs index 0.
            const i32 run = rng.Between(1, 40);
            const u8 value = rng.Coin() ? 0 : static_cast<u8>(rng.Between(1, 255));
            for (i32 k = 0; k < run && x < w; ++k, ++x) v[static_cast<size_t>(y) * row + x] = value;
        }
    return v;
}

// Pixels of a surface as colours, row by row (drawn onto a 32-bit surface first).
std::vector<u32> Colours(const cSurface& s) {
    // Drawing onto a 32-bit surface resolves palettes and run coding, which lets an 8-bit image be
    // compared with its 24-bit or 32-bit conversion.
    std::vector<u32> out;
    cSurface* proto = nullptr;
    GetSurfacePrototype(&proto, 32, 0, 0);
    cSurface plain;
    plain.Create(s.GetWidth(), s.GetHeight(), proto);
    s.Blit(&plain, 0, 0, 0, 0, s.GetWidth(), s.GetHeight(), 0, 0, 0, 0);
    for (i32 y = 0; y < plain.GetHeight(); ++y)
        for (i32 x = 0; x < plain.GetWidth(); ++x) {
            u32 v = 0;
            plain.GetPixel(x, y, &v);
            out.push_back(v);
        }
    return out;
}

// Views the image in place and reads its colours. The result is empty when no view can be made, so
// tests assert the handle where that matters.
std::vector<u32> ImageColours(BankSet* c, u32 handle) {
    cSurface view;
    if (!ImageToSurface(c, handle, &view, 0)) return {};
    return Colours(view);
}

}  // namespace

// --- byte-run packing ---

TEST(ImagePacking, KnownPackets) {
    struct Case {
        std::vector<u8> in;
        u32 flags;
        std::vector<u8> out;
    };
    const std::vector<u8> twoHundred(200, 7);
    // The expected bytes show the format: a count up to 127 and one unit is a run, a count with
    // the high bit set is followed by that many literal units, and 0 ends the stream. So 200
    // sevens become 127 and 73, and the literal 1, 2 starts with 0x82. Flags of 0 pack nothing but
    // the end mark.
    const Case cases[] = {
        {twoHundred, 1, {127, 7, 73, 7, 0}},
        {{1, 2, 3, 3, 3, 3}, 1, {0x82, 1, 2, 0x04, 3, 0}},
        // Two equal bytes do not end a 1-byte literal; two equal 2-byte units do.
        {{1, 5, 5, 2}, 1, {0x84, 1, 5, 5, 2, 0}},
        {{1, 0, 2, 0, 2, 0, 2, 0}, 2, {0x81, 1, 0, 0x03, 2, 0, 0}},
        {{1, 2, 3, 1, 2, 3, 9}, 4, {0x02, 1, 2, 3, 0}},  // the odd byte is dropped
        {{1, 2, 3}, 0, {0}},
        {{}, 1, {0}},
    };
    for (const Case& c : cases) {
        // The filler shows nothing by itself; the check is that the returned length cuts the
        // buffer to exactly the expected packets, end mark included, and that PackedSize gives the
        // same length without writing.
        std::vector<u8> out(c.in.size() * 2 + 8, 0xEE);
        const u32 n = PackPixels(out.data(), c.in.data(), static_cast<u32>(c.in.size()), c.flags);
        out.resize(n);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(PackedSize(c.in.data(), static_cast<u32>(c.in.size()), c.flags), n);
    }
}

TEST(ImagePacking, RoundTripsEveryUnitAndStaysInsideTheDestination) {
    test::Rng rng{42};
    for (u32 flags : {1u, 2u, 4u, 7u}) {
        // The larger unit wins when several bits are set: flags 7 has all three and packs by 3
        // bytes, like flags 4.
        const u32 unit = (flags & 4) ? 3 : (flags & 2) ? 2 : 1;
        for (int trial = 0; trial < 20; ++trial) {
            // Runs and noise mixed, lengths a multiple of the unit.
            std::vector<u8> in;
            // Whole units are appended, so the length is a multiple of the unit and no remainder
            // is dropped. Runs go up to 300 units, more than the 127 one packet holds, which
            // forces splitting.
            while (in.size() < 1500) {
                const int run = rng.Between(1, 300);
                const bool same = rng.Coin();
                std::vector<u8> u(unit);
                // Just four byte values, so that noise often repeats a unit by chance and the
                // packer must choose between short runs and literals.
                for (u8& b : u) b = static_cast<u8>(rng.Below(4));
                for (int k = 0; k < run; ++k) {
                    if (!same)
                        for (u8& b : u) b = static_cast<u8>(rng.Below(4));
                    in.insert(in.end(), u.begin(), u.end());
                }
            }
            std::vector<u8> packed(in.size() * 2 + 8);
            const u32 n = PackPixels(packed.data(), in.data(), static_cast<u32>(in.size()), flags);
            ASSERT_EQ(PackedSize(in.data(), static_cast<u32>(in.size()), flags), n);
            // The spare bytes after the expected length act as a guard: the first of them must
            // still be 0xEE after unpacking.
            std::vector<u8> back(in.size() + 16, 0xEE);
            ASSERT_EQ(UnpackPixels(back.data(), static_cast<u32>(in.size()), packed.data(), flags), in.size());
            EXPECT_TRUE(std::equal(in.begin(), in.end(), back.begin()));
            EXPECT_EQ(back[in.size()], 0xEE);
            // A destination smaller than the stream is filled and not passed.
            std::vector<u8> small(101, 0xEE);
            // The limit of 100 bytes is not a multiple of 3, so with 3-byte units the last unit is
            // cut: 33 units give 99 bytes and one more byte is taken from the next.
            EXPECT_EQ(UnpackPixels(small.data(), 100, packed.data(), flags), 100u);
            EXPECT_TRUE(std::equal(in.begin(), in.begin() + 100, small.begin()));
            EXPECT_EQ(small[100], 0xEE);
        }
    }
}

// --- adding ---

TEST(ImageBank, AddImageFillsTheRecord) {
    Context c;
    EXPECT_EQ(Add(c, 0, 5, 0, nullptr), 0u);
    EXPECT_EQ(Add(c, 5, 0x10000, 0, nullptr), 0u);  // low 16 bits: height 0
    EXPECT_EQ(Add(nullptr, 5, 5, 0, nullptr), 0u);
    EXPECT_EQ(Add(c, 5, 5, 1, nullptr), 0u);  // a 1-bit source is not a pixel format
    // The sizes and points are cut to 16 bits. Width 0x10003 becomes 3, hot spot x 0xFFFF is read
    // as signed −1, and y 0x18000 becomes 0x8000, which is −32768.
    const u32 h = AddImage(c, 0x10003, 2, 0xFFFF, 0x18000, -2, 7, 0, 0, nullptr, nullptr);
    ASSERT_NE(h, 0u);
    ImageRecord* image = GetImage(c, h);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->header.headerSize, 56u);
    EXPECT_EQ(image->header.dataSize, 8u);  // 3 rounded up to even, two rows
    EXPECT_EQ(image->header.refCount, 1);
    EXPECT_EQ(image->width, 3u);
    EXPECT_EQ(image->height, 2u);
    // The default context has depth code 3, the 8-bit one, and the image takes it because the
    // options name no depth.
    EXPECT_EQ(image->format, 3u);
    EXPECT_EQ(image->flags, 0u);
    EXPECT_EQ(image->hotX, -1);
    EXPECT_EQ(image->hotY, -32768);
    EXPECT_EQ(image->actionX, -2);
    EXPECT_EQ(image->actionY, 7);
    EXPECT_EQ(image->reserved, 0u);
    for (u8 b : Data(c, h)) EXPECT_EQ(b, 0);
    // The checksum starts 16 bytes into the entry: it covers the remaining 40 bytes of the 56-byte
    // header and the 8 data bytes. Any change to that range must keep this sum in step.
    EXPECT_EQ(image->header.checksum, EntryChecksum(reinterpret_cast<u8*>(image) + 16, 40 + 8));

    ImageInfo info;
    // Filled with junk first, so that a field GetImageInfo failed to write, such as reserved,
    // would not pass as 0 by luck.
    std::memset(&info, 0xCC, sizeof info);
    ASSERT_EQ(GetImageInfo(c, h, &info), 1);
    EXPECT_EQ(info.checksum, image->header.checksum);
    EXPECT_EQ(info.refCount, 1);
    EXPECT_EQ(info.dataSize, 8u);
    EXPECT_EQ(info.width, 3);
    EXPECT_EQ(info.height, 2);
    EXPECT_EQ(info.format, 3);
    EXPECT_EQ(info.flags, 0);
    EXPECT_EQ(info.reserved, 0);
    EXPECT_EQ(info.hotX, -1);
    EXPECT_EQ(info.actionY, 7);
    // An unknown handle, handle 0 and a null context are each answered with 0.
    EXPECT_EQ(GetImageInfo(c, h + 1, &info), 0);
    EXPECT_EQ(GetImageInfo(c, 0, &info), 0);
    EXPECT_EQ(GetImageInfo(nullptr, h, &info), 0);
}

TEST(ImageBank, DataSizesPerDepth) {
    struct Case {
        u32 code;
        u32 w, h;
        u32 options;
        u32 size;
    };
    // Code 3 with 3 × 2 pixels pads the row to 4 bytes, giving 8; option 0x1000 adds an alpha
    // plane whose rows are padded to 4, another 8. In the last case one 24-bit pixel takes a
    // 6-byte row, and its alpha row 4, together 10.
    const Case cases[] = {
        {3, 3, 2, 0x1000, 16}, {3, 3, 2, 0, 8},  {6, 3, 2, 0, 12},       {7, 3, 2, 0, 12},
        {4, 3, 2, 0, 24},      {8, 3, 2, 0, 24}, {8, 3, 2, 0x1000, 32},  {4, 1, 1, 0x1000, 10},
    };
    for (const Case& k : cases) {
        // The size worked out in advance and the size of the stored record must agree, since
        // callers use the first to lay out source buffers. Here the context's depth, not the
        // options, supplies the code to AddImage.
        EXPECT_EQ(GetImageDataSize(k.w, k.h, k.code | k.options), k.size) << k.code;
        Context c(k.code);
        const u32 h = Add(c, k.w, k.h, k.options, nullptr);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(GetImage(c, h)->header.dataSize, k.size) << k.code;
        EXPECT_EQ(GetImage(c, h)->flags, (k.options & 0x1000) ? ImageAlpha : 0u);
    }
    EXPECT_EQ(GetImageDataSize(65535, 65535, 8 | 0x1000), 0u);  // more than 32 bits hold
}

TEST(ImageBank, TransparentColourFollowsTheContextDepth) {
    Context eight;
    const u32 h = Add(eight, 2, 2, 0, nullptr, Rgb(0, 255, 0));
    // At 8 bits the stored colour is that of the nearest palette entry, not the one asked for.
    // Comparing with a pixel's palette colour would otherwise fail.
    const u32 expected = GetContextPaletteColor(eight, 3, GetContextNearestIndex(eight, 3, Rgb(0, 255, 0)));
    EXPECT_EQ(GetImage(eight, h)->transparentColor, expected);
    EXPECT_EQ(GetImage(eight, Add(eight, 2, 2, 0, nullptr, 0))->transparentColor, 0u);
    const u32 odd = Rgb(0x17, 0x27, 0x37);
    // Deeper contexts keep what their pixels can hold. From 0x17, 0x27, 0x37, code 6 keeps 0x10,
    // 0x20, 0x30; code 7 keeps two more bits than that to green's three dropped ones, so 0x24; the
    // 24-bit and 32-bit codes keep the colour whole.
    for (auto [code, colour] : {std::pair<u32, u32>{6, odd & 0xF8F8F8}, {7, odd & 0xF8FCF8}, {4, odd}, {8, odd}}) {
        Context c(code);
        EXPECT_EQ(GetImage(c, Add(c, 2, 2, 0, nullptr, odd))->transparentColor, colour) << code;
    }
}

TEST(ImageBank, SharingAndReferences) {
    Context c;
    const std::vector<u8> pixels = Noise(4 * 3, 1);
    // Option 0x20 asks for sharing: a second identical add returns the first handle and raises its
    // count to 2. Without the option the same pixels get an entry of their own.
    const u32 a = Add(c, 4, 3, 0x20, pixels.data());
    const u32 b = Add(c, 4, 3, 0x20, pixels.data());
    EXPECT_EQ(a, b);
    EXPECT_EQ(GetImage(c, a)->header.refCount, 2);
    const u32 unshared = Add(c, 4, 3, 0, pixels.data());
    EXPECT_NE(unshared, a);
    // A different hot spot is a different image.
    EXPECT_NE(AddImage(c, 4, 3, 1, 0, 0, 0, 0, 0x20, pixels.data(), nullptr), a);
    EXPECT_EQ(AddImageRef(c, a), 3);
    EXPECT_EQ(AddImageRef(c, 999), 0);
    // Each release answers the count that is left, so 3 goes to 2 and then 1, and the image is
    // still there for the mask checks below.
    EXPECT_EQ(DeleteImage(c, a), 2);
    EXPECT_EQ(DeleteImage(c, a), 1);

    // The last release also releases the masks of that handle, top-edge and full.
    ASSERT_EQ(PutBankEntry(c, BANK_MASKS, a, 60, 8, BANK_ZERO_FILL, nullptr), a);
    ASSERT_EQ(PutBankEntry(c, BANK_EDGE_MASKS, a, 60, 8, BANK_ZERO_FILL, nullptr), a);
    // The counts are set by hand to tell the two outcomes apart: the full mask at 1 disappears
    // with the image, while the edge mask at 2 drops to 1 and stays.
    GetBankEntry(c, BANK_MASKS, a)->refCount = 1;
    GetBankEntry(c, BANK_EDGE_MASKS, a)->refCount = 2;
    EXPECT_EQ(DeleteImage(c, a), 0);
    EXPECT_EQ(GetImage(c, a), nullptr);
    EXPECT_EQ(GetBankEntry(c, BANK_MASKS, a), nullptr);
    ASSERT_NE(GetBankEntry(c, BANK_EDGE_MASKS, a), nullptr);
    EXPECT_EQ(GetBankEntry(c, BANK_EDGE_MASKS, a)->refCount, 1);
    EXPECT_EQ(DeleteImage(c, a), 0);  // already gone: the masks stay
    EXPECT_NE(GetBankEntry(c, BANK_EDGE_MASKS, a), nullptr);

    // DeleteImageMasks: bank 3, then bank 2, answering bank 2's release.
    ASSERT_EQ(PutBankEntry(c, BANK_MASKS, a, 60, 8, BANK_ZERO_FILL, nullptr), a);
    // The edge mask is still at 1 from above and goes on the first call, while the full mask at 2
    // survives it with 1, which is the answer. The second call then removes the full mask and
    // answers 0.
    GetBankEntry(c, BANK_MASKS, a)->refCount = 2;
    EXPECT_EQ(GetImageMask(c, a, 0), reinterpret_cast<u8*>(GetBankEntry(c, BANK_MASKS, a)) + 16);
    EXPECT_EQ(DeleteImageMasks(c, a), 1);
    EXPECT_EQ(GetBankEntry(c, BANK_EDGE_MASKS, a), nullptr);
    EXPECT_EQ(DeleteImageMasks(c, a), 0);
    EXPECT_EQ(GetBankEntry(c, BANK_MASKS, a), nullptr);
}

TEST(ImageBank, SourcesInTheContextFormatAreCopied) {
    for (u32 code : {3u, 6u, 7u, 4u, 8u}) {
        Context c(code);
        const u32 w = 5, h = 3;
        const u32 size = GetImageDataSize(w, h, code);
        // The added term is the size of the alpha plane alone, found by taking the 8-bit pixels (6
        // × 3 = 18) from the 8-bit image with alpha (42), which leaves 24. The source is therefore
        // long enough for both adds below.
        std::vector<u8> source = Noise(size + GetImageDataSize(w, h, 0x1000 | 3) - (((w + 1) & ~1u) * h), code);
        const u32 plainHandle = Add(c, w, h, 0, source.data());
        EXPECT_EQ(Data(c, plainHandle), std::vector<u8>(source.begin(), source.begin() + size)) << code;
        // With alpha: the plane follows the pixels in the source and in the image.
        const u32 alphaSize = ((w + 3) & ~3u) * h;
        // alphaSize is 8 × 3 = 24 too, so the length stays as it was and the noise after the
        // pixels serves as the plane.
        source.resize(size + alphaSize);
        const u32 alphaHandle = Add(c, w, h, 0x1000, source.data());
        EXPECT_EQ(GetImage(c, alphaHandle)->flags, ImageAlpha);
        EXPECT_EQ(Data(c, alphaHandle), source) << code;
    }
}

TEST(ImageBank, ConvertsOtherDepths) {
    // 24-bit colours into each context: the pixels hold what the view's depth makes of them.
    const u32 w = 3, h = 2;
    std::vector<u8> rgb(GetImageDataSize(w, h, 4));
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<u8>(i * 37 + 11);
    for (u32 code : {6u, 7u, 8u}) {
        Context c(code);
        const u32 handle = Add(c, w, h, 4, rgb.data());
        ASSERT_NE(handle, 0u);
        const i32 bits = BitsOfDepthCode(static_cast<int>(code));
        const std::vector<u8> data = Data(c, handle);
        ASSERT_EQ(data.size(), GetImageDataSize(w, h, code));
        for (u32 y = 0; y < h; ++y)
            for (u32 x = 0; x < w; ++x) {
                // A 24-bit pixel lies in memory as blue, green, red, so the bytes are swapped
                // round for Rgb.
                const u8* s = &rgb[y * ImageRowSize(w, 24) + x * 3];
                const u32 colour = Rgb(s[2], s[1], s[0]);
                const u8* p = &data[y * ImageRowSize(w, bits) + x * ((bits + 7) / 8)];
                // Cleared first because 15-bit and 16-bit pixels fill just two of its bytes. At 32
                // bits the fourth byte is not part of the colour and is masked off below.
                u32 raw = 0;
                std::memcpy(&raw, p, static_cast<size_t>((bits + 7) / 8));
                EXPECT_EQ(raw & 0xFFFFFF, ColourToRaw(bits, colour)) << code << " " << x << "," << y;
            }
    }

    // An 8-bit source into a 32-bit context takes its colours from the palette argument.
    LogPalette256 grey{};
    grey.version = 0x300;
    grey.count = 256;
    for (int i = 0; i < 256; ++i) grey.entries[i] = PaletteEntry{u8(i), u8(i), u8(i), 0};
    Context deep(8);
    const u8 indices[4] = {0, 10, 200, 255};
    // The extra argument changes its meaning with the target depth: here, into a deeper context,
    // it is a palette; into an 8-bit context, as below, it is a 256-byte translation table.
    const u32 viaPalette = Add(deep, 4, 1, 3, indices, 0, &grey);
    const std::vector<u32> greys = {0, Rgb(10, 10, 10), Rgb(200, 200, 200), Rgb(255, 255, 255)};
    EXPECT_EQ(ImageColours(deep, viaPalette), greys);
    // Without one, from the context's palette.
    const u32 viaContext = Add(deep, 4, 1, 3, indices);
    PaletteRecord* p = deep.c->palette;
    const std::vector<u32> expected = {0, PaletteColour(p, 10), PaletteColour(p, 200), PaletteColour(p, 255)};
    EXPECT_EQ(ImageColours(deep, viaContext), expected);

    // 8 bits into 8 bits with a translation table.
    Context eight;
    u8 table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<u8>(255 - i);
    // With the table 255 − i, the indices 0, 10, 200 and 255 are stored as 255, 245, 55 and 0. No
    // colour matching takes part.
    const u32 translated = Add(eight, 4, 1, 3, indices, 0, table);
    EXPECT_EQ(Data(eight, translated), (std::vector<u8>{255, 245, 55, 0}));
}

TEST(ImageBank, FourBitSources) {
    Context c;
    const u8 darkest = static_cast<u8>(c.c->darkestIndex);
    // Four pixels 0, 3, 8, 15 packed two a byte; transparency marks the second and the third.
    const u8 packed[] = {0x03, 0x8F, 0x08, 0x80};
    // The first pixel of a byte is its high half. Colours 0 to 7 keep their index, and 8 to 15
    // move to the last eight entries, so 8 becomes 248 and 15 becomes 255.
    EXPECT_EQ(Data(c, Add(c, 4, 1, 2, packed)), (std::vector<u8>{0, 3, 248, 255}));
    // With option 0x10 the marked pixels become index 0, which stands for transparent. The
    // unmarked first pixel would be 0 as well, so it is moved to the palette's darkest entry to
    // stay visible.
    EXPECT_EQ(Data(c, Add(c, 4, 1, 2 | 0x10, packed)), (std::vector<u8>{darkest, 0, 0, 255}));
    // The same colours as four bit planes (two bytes each, most significant bit first), then
    // the transparency plane: colour bit k of pixel x is bit 7 − x of plane k's first byte.
    const u8 planar[] = {
        0x50, 0, 0x50, 0, 0x10, 0, 0x30, 0,  // planes 0 to 3 of pixels 0, 3, 8, 15
        0x60, 0,                             // transparency: pixels 1 and 2
    };
    // Pixel 1 has its bit set in the two 0x50 planes alone, which gives 1 + 2 = 3. Pixel 2 has it
    // in the 0x30 plane alone, which gives 8 and is stored as 248, so both layouts must end in the
    // same bytes.
    EXPECT_EQ(Data(c, Add(c, 4, 1, 5, planar)), (std::vector<u8>{0, 3, 248, 255}));
    EXPECT_EQ(Data(c, Add(c, 4, 1, 5 | 0x10, planar)), (std::vector<u8>{darkest, 0, 0, 255}));
    // Alpha data cannot follow a 4-bit or a packed source.
    EXPECT_EQ(Add(c, 4, 1, 2 | 0x1000, packed), 0u);
    EXPECT_EQ(Add(c, 4, 1, 3 | 0x100 | 0x1000, packed), 0u);
}

TEST(ImageBank, PackedSourcesUnpackToThePlainImage) {
    for (u32 code : {3u, 7u, 4u}) {
        Context c(code);
        const u32 w = 37, h = 9;
        const u32 size = GetImageDataSize(w, h, code);
        // At 8 bits the size is 38 × 9 = 342, which divides by 1, 2 and 3, so no unit size drops a
        // tail that the plain image would have.
        std::vector<u8> pixels = Noise(size, code, 3);
        for (size_t i = 0; i < 60; ++i) pixels[i] = 5;  // a run too
        const u32 plain = Add(c, w, h, 0, pixels.data());
        for (u32 unit : {1u, 2u, 4u}) {
            // The packing unit sits in the options from bit 8 up: units 1, 2 and 4 become 0x100,
            // 0x200 and 0x400.
            std::vector<u8> packed(size * 2 + 8);
            PackPixels(packed.data(), pixels.data(), size, unit);
            EXPECT_EQ(Data(c, Add(c, w, h, unit << 8, packed.data())), Data(c, plain)) << code << " " << unit;
        }
    }
}

TEST(ImageBank, RunLengthImages) {
    const i32 w = 37, h = 11;
    const std::vector<u8> rows = SpriteRows(w, h, 9);
    // The expected block is made directly by the coder from the same rows, so it can be compared
    // byte by byte with what the bank stores.
    const std::vector<u8> block = test::CodeRows(*kPixelRoutines[0], rows.data(), w, h, (w + 1) & ~1, 0);
    Context c;
    const u32 plain = Add(c, w, h, 0, rows.data());
    const std::vector<u32> picture = ImageColours(c, plain);

    // Plain pixels kept coded: the block the coder makes.
    const u32 recoded = Add(c, w, h, 0x80, rows.data());
    // Option 0x80 asks for the stored form to be run-coded, and 0x4000 says that the source is
    // coded already. The two are independent, which gives the combinations tried below.
    ASSERT_NE(recoded, 0u);
    EXPECT_EQ(GetImage(c, recoded)->flags, ImageRunLength);
    EXPECT_EQ(Data(c, recoded), block);
    EXPECT_EQ(ImageColours(c, recoded), picture);
    // A coded source kept coded is copied; made plain it is decoded; packed it unpacks first.
    EXPECT_EQ(Data(c, Add(c, w, h, 0x4000 | 0x80, block.data())), block);
    EXPECT_EQ(Data(c, Add(c, w, h, 0x4000, block.data())), Data(c, plain));
    std::vector<u8> packed(block.size() * 2);
    // The word at byte 8 is the first row's pixel offset, counted from byte 4. Everything before
    // the pixel stream, that is the total, the row table and the run counts, stays unpacked in a
    // packed coded source; packing it as well would hide the offsets needed to find the stream.
    const u32 leading = 4 + [&] { u32 v; std::memcpy(&v, &block[8], 4); return v; }();
    std::memcpy(packed.data(), block.data(), leading);
    PackPixels(packed.data() + leading, block.data() + leading, static_cast<u32>(block.size() - leading), 1);
    EXPECT_EQ(Data(c, Add(c, w, h, 0x4000 | 0x80 | 0x100, packed.data())), block);
    // Alpha wins over keeping the image coded.
    std::vector<u8> withAlpha = rows;
    // The plane follows the pixels and has rows padded to 4, so 37 pixels take 40 bytes and the
    // plane is 440.
    withAlpha.resize(rows.size() + ((w + 3) & ~3) * h, 0x77);
    EXPECT_EQ(GetImage(c, Add(c, w, h, 0x80 | 0x1000, withAlpha.data()))->flags, ImageAlpha);
    // Converted into a 24-bit context and coded again.
    Context deep(4);
    // The 8-bit coded source has to be decoded, turned into 24-bit pixels and coded again. The
    // picture is compared with that of the plain rows converted the same way, not with a fixed
    // block.
    const u32 deepCoded = Add(deep, w, h, 3 | 0x4000 | 0x80, block.data());
    ASSERT_NE(deepCoded, 0u);
    EXPECT_EQ(GetImage(deep, deepCoded)->flags, ImageRunLength);
    EXPECT_EQ(ImageColours(deep, deepCoded), ImageColours(deep, Add(deep, w, h, 3, rows.data())));
}

TEST(ImageBank, CodedSourcesThatDoNotDescribeTheImageAreRefused) {
    const i32 w = 20, h = 4;
    const std::vector<u8> rows = SpriteRows(w, h, 3);
    const std::vector<u8> block = test::CodeRows(*kPixelRoutines[0], rows.data(), w, h, w, 0);
    Context c;
    // The intact block must be accepted first; otherwise the refusals below could come from the
    // block itself and not from the change made to it.
    ASSERT_NE(Add(c, w, h, 0x4000 | 0x80, block.data()), 0u);
    const u32 before = GetBankCount(c, BANK_IMAGES);
    EXPECT_EQ(Add(c, w + 1, h, 0x4000 | 0x80, block.data()), 0u);  // rows sum to another width
    EXPECT_EQ(Add(c, w, h + 1, 0x4000 | 0x80, block.data()), 0u);
    std::vector<u8> bad = block;
    // Row entries are 8 bytes each and start at byte 4, so this flips a bit in the entry of row 2.
    bad[4 + 8 * 2] ^= 1;  // a row-table entry pointing elsewhere
    EXPECT_EQ(Add(c, w, h, 0x4000 | 0x80, bad.data()), 0u);
    bad = block;
    bad[0] -= 1;  // the total cuts the pixel stream
    EXPECT_EQ(Add(c, w, h, 0x4000, bad.data()), 0u);
    bad = block;
    u32 counts;
    // The first word of row 0's entry leads to its run counts, again counted from byte 4. The
    // second count is set to 200, far more than the row's 20 pixels.
    std::memcpy(&counts, &bad[4], 4);
    bad[4 + counts + 1] = 200;  // a copy run past the row
    EXPECT_EQ(Add(c, w, h, 0x4000 | 0x80, bad.data()), 0u);
    // A refused source must not leave an entry behind, not even an empty one.
    EXPECT_EQ(GetBankCount(c, BANK_IMAGES), before);
}

TEST(ImageBank, FailedAllocationsLeaveNothingBehind) {
    const i32 w = 30, h = 8;
    const std::vector<u8> rows = SpriteRows(w, h, 5);
    std::vector<u8> packed(rows.size() * 2 + 8);
    PackPixels(packed.data(), rows.data(), static_cast<u32>(rows.size()), 1);
    LogPalette256 grey{};
    grey.version = 0x300;
    grey.count = 256;
    for (int i = 0; i < 256; ++i) grey.entries[i] = PaletteEntry{u8(i), u8(255 - i), u8(i / 2), 0};
    struct Case {
        u32 code, options;
        const void* source;
        const void* extra;
    };
    // The cases take different paths with temporary blocks: coding, converting and then coding,
    // unpacking and then looking for a shared image, and converting through a palette.
    const Case cases[] = {{3, 0x80, rows.data(), nullptr},
                          {4, 3 | 0x80, rows.data(), nullptr},
                          {3, 0x100 | 0x20, packed.data(), nullptr},
                          {8, 3, rows.data(), &grey}};
    for (const Case& k : cases) {
        Context c(k.code);
        ASSERT_NE(Add(c, w, h, k.options & ~0x20u, k.source, 0, k.extra), 0u);  // a first image to share with
        bool succeeded = false;
        // Failure moves one allocation further on each round, until a call gets through and
        // returns a handle. Each step that holds earlier blocks is thus made to fail once; 40 is
        // just a bound for the loop.
        for (size_t failAt = 0; !succeeded && failAt < 40; ++failAt) {
            u32 handle;
            {
                // Both tries of the retrying allocator fail.
                test::FailAllocations fail(
                    [failAt](size_t attempt, size_t) { return attempt == failAt || attempt == failAt + 1; });
                handle = Add(c, w, h, k.options, k.source, 0, k.extra);
            }
            succeeded = handle != 0;
            u32 live = 0;
            // Handles run from 1 to the bank's count, and freed ones give null, so this counts the
            // images that exist.
            for (u32 i = 1; i <= GetBankCount(c, BANK_IMAGES); ++i) live += GetImage(c, i) != nullptr;
            // A failed add leaves the first image alone, so 1. A success makes 2, except with
            // sharing, where the handle found is the first image's and the number stays 1.
            EXPECT_EQ(live, (succeeded && !(k.options & 0x20)) ? 2u : 1u) << failAt;
            if (succeeded && !(k.options & 0x20)) DeleteImage(c, handle);
        }
        EXPECT_TRUE(succeeded);
    }
}

// --- measuring ---

TEST(ImageBank, TransformedInfo) {
    Context c;
    const u32 h = AddImage(c, 10, 20, 2, 3, 4, 5, 0, 0, nullptr, nullptr);
    struct Case {
        i32 angle;
        float sx, sy;
        i32 w, h, hx, hy, ax, ay;
    };
    // Scaling comes before turning, and points are cut toward zero: 3 × 0.26 = 0.78 gives 0. At 90
    // degrees a point (x, y) goes to (y, width − x), so (2, 3) becomes (3, 8); with x scale 2 the
    // width is 20 and it becomes (3, 16). At 270 degrees it goes to (height − y, x), which is (17,
    // 2).
    const Case cases[] = {
        {0, 1.0f, 1.0f, 10, 20, 2, 3, 4, 5},
        {0, 2.0f, 1.0f, 20, 20, 4, 3, 8, 5},
        {0, 0.5f, 0.26f, 5, 5, 1, 0, 2, 1},
        {90, 1.0f, 1.0f, 20, 10, 3, 8, 5, 6},
        {270, 1.0f, 1.0f, 20, 10, 17, 2, 15, 4},
        {90, 2.0f, 1.0f, 20, 20, 3, 16, 5, 12},
    };
    for (const Case& k : cases) {
        ImageInfo info;
        std::memset(&info, 0xCC, sizeof info);
        ASSERT_EQ(GetTransformedImageInfo(c, h, k.angle, k.sx, k.sy, &info), 1);
        EXPECT_EQ(info.width, k.w) << k.angle << " " << k.sx;
        EXPECT_EQ(info.height, k.h) << k.angle << " " << k.sx;
        EXPECT_EQ(info.hotX, k.hx) << k.angle << " " << k.sx;
        EXPECT_EQ(info.hotY, k.hy) << k.angle << " " << k.sx;
        EXPECT_EQ(info.actionX, k.ax) << k.angle << " " << k.sx;
        EXPECT_EQ(info.actionY, k.ay) << k.angle << " " << k.sx;
        // The result describes a picture that is not stored, so checksum and data size are 0 and
        // the count is 1, whatever the buffer held before.
        EXPECT_EQ(info.checksum, 0u);
        EXPECT_EQ(info.dataSize, 0u);
        EXPECT_EQ(info.refCount, 1);
        EXPECT_EQ(info.format, 3);
    }
    // 45 degrees: the bounding box of the turned rectangle.
    ImageInfo info;
    ASSERT_EQ(GetTransformedImageInfo(c, h, 45, 1.0f, 1.0f, &info), 1);
    EXPECT_EQ(info.width, 21);   // round(20 sin 45) + round(10 cos 45) = 14 + 7
    EXPECT_EQ(info.height, 21);  // round(20 cos 45) + round(10 sin 45)
    EXPECT_EQ(GetTransformedImageInfo(c, h + 1, 0, 1.0f, 1.0f, &info), 0);
    // Scales past any size give 0, not an undefined conversion.
    ASSERT_EQ(GetTransformedImageInfo(c, h, 0, 1e30f, std::nanf(""), &info), 1);
    // The call still answers 1, so a caller has to look at the sizes to notice an unusable scale.
    EXPECT_EQ(info.width, 0);
    EXPECT_EQ(info.height, 0);
}

TEST(ImageBank, IsImageBlank) {
    Context c;
    // An image added without a source is all zeros and counts as blank. A single nonzero index is
    // enough for 0, coded or plain. A missing image also gives 0, so that answer does not prove
    // that there are pixels.
    EXPECT_EQ(IsImageBlank(c, Add(c, 4, 4, 0, nullptr)), 1);
    std::vector<u8> rows(4 * 4, 0);
    rows[9] = 7;
    EXPECT_EQ(IsImageBlank(c, Add(c, 4, 4, 0, rows.data())), 0);
    EXPECT_EQ(IsImageBlank(c, Add(c, 4, 4, 0x80, rows.data())), 0);
    EXPECT_EQ(IsImageBlank(c, 77), 0);
}

// --- export ---

TEST(ImageExport, MakeDibHeader) {
    Context c;
    u32 table = 99;
    // Five 24-bit pixels are 15 bytes, padded to 16 per row. The answer counts header, colour
    // table and pixels, even when no buffer is given.
    EXPECT_EQ(MakeDibHeader(c, 4, 5, 3, nullptr, &table), 40u + 16 * 3);
    EXPECT_EQ(table, 0u);
    // Every depth above 8 bits has the size of a 24-bit bitmap, and the out parameter for the
    // table size may be null.
    for (u32 code : {6u, 7u, 8u}) EXPECT_EQ(MakeDibHeader(c, code, 5, 3, nullptr, nullptr), 40u + 16 * 3);
    EXPECT_EQ(MakeDibHeader(c, 3, 1, 2, nullptr, &table), 40u + 1024 + 4 * 2);
    EXPECT_EQ(table, 1024u);
    // Rows are padded to 4 bytes at the low depths too: three 4-bit pixels need 2 bytes and take
    // 4, and forty 1-bit pixels need 5 and take 8. The tables are 16 and 2 entries of 4 bytes.
    EXPECT_EQ(MakeDibHeader(c, 2, 3, 1, nullptr, &table), 40u + 64 + 4);
    EXPECT_EQ(table, 64u);
    EXPECT_EQ(MakeDibHeader(c, 1, 40, 1, nullptr, &table), 40u + 8 + 8);
    for (u32 code : {0u, 9u, 15u}) EXPECT_EQ(MakeDibHeader(c, code, 5, 3, nullptr, nullptr), 0u);
    EXPECT_EQ(MakeDibHeader(c, 3, 0, 3, nullptr, nullptr), 0u);
    EXPECT_EQ(MakeDibHeader(nullptr, 3, 5, 3, nullptr, nullptr), 0u);

    std::vector<u8> dib(40 + 1024 + 8, 0xEE);
    ASSERT_EQ(MakeDibHeader(c, 3, 3, 2, dib.data(), nullptr), dib.size());
    plat::BITMAPINFOHEADER hdr;
    std::memcpy(&hdr, dib.data(), sizeof hdr);
    EXPECT_EQ(hdr.biSize, 40u);
    EXPECT_EQ(hdr.biWidth, 3);
    EXPECT_EQ(hdr.biHeight, 2);
    EXPECT_EQ(hdr.biPlanes, 1);
    EXPECT_EQ(hdr.biBitCount, 8);
    EXPECT_EQ(hdr.biCompression, 0u);
    EXPECT_EQ(hdr.biSizeImage, 8u);
    EXPECT_EQ(hdr.biClrUsed, 0u);
    for (int i : {0, 1, 100, 255}) {
        const PaletteEntry& e = c.c->palette->entries[i];
        // Bitmap tables store blue, green, red and a zero byte, the reverse of the palette entry's
        // order.
        EXPECT_EQ(dib[40 + 4 * i], e.blue);
        EXPECT_EQ(dib[40 + 4 * i + 1], e.green);
        EXPECT_EQ(dib[40 + 4 * i + 2], e.red);
        EXPECT_EQ(dib[40 + 4 * i + 3], 0);
    }
    EXPECT_EQ(dib[40 + 1024], 0xEE);  // the pixels are the caller's
}

TEST(ImageExport, ImageToDibLoadsBackToTheSamePicture) {
    const i32 w = 13, h = 5;
    const std::vector<u8> rows = SpriteRows(w, h, 21);
    for (u32 code : {3u, 7u, 8u}) {
        Context c(code);
        for (u32 keep : {0u, 0x80u}) {
            const u32 handle = Add(c, w, h, 3 | keep, rows.data());
            ASSERT_NE(handle, 0u);
            // A null buffer asks for the size; with a buffer the answer is 1 for success. The size
            // must match the header's: 8-bit images stay 8-bit, and deeper ones leave as 24-bit.
            const u32 size = ImageToDib(c, handle, 0, nullptr);
            ASSERT_EQ(size, MakeDibHeader(c, code == 3 ? 3 : 4, w, h, nullptr, nullptr));
            std::vector<u8> dib(size);
            ASSERT_EQ(ImageToDib(c, handle, 0, dib.data()), 1u);
            cSurface back;
            back.Create(1, 1, c.c->prototype);
            ASSERT_EQ(back.ImportDib(dib.data(), nullptr, 1), 1);
            // Compared as colours, because a 16-bit or 32-bit image comes back from a 24-bit
            // bitmap and its bytes have no common layout with it.
            EXPECT_EQ(Colours(back), ImageColours(c, handle)) << code << " " << keep;
        }
        EXPECT_EQ(ImageToDib(c, 99, 0, nullptr), 0u);
        EXPECT_EQ(ImageToDib(c, 1, 12, nullptr), 0u);
    }
}

TEST(ImageExport, GetImagePixels) {
    const i32 w = 21, h = 6;
    const std::vector<u8> rows = SpriteRows(w, h, 4);
    Context c;
    const u32 plain = Add(c, w, h, 0, rows.data());
    const u32 coded = Add(c, w, h, 0x80, rows.data());
    // The same checks run on both images, since a coded one must hand out the pixels it stands for
    // and not its runs.
    for (u32 handle : {plain, coded}) {
        EXPECT_EQ(GetImagePixels(c, handle, 0, nullptr), rows.size());
        std::vector<u8> out(rows.size() + 4, 0xEE);
        ASSERT_EQ(GetImagePixels(c, handle, 0, out.data()), rows.size());
        EXPECT_TRUE(std::equal(rows.begin(), rows.end(), out.begin()));
        for (u32 method : {1u, 2u, 3u, 4u, 7u}) {
            const size_t bytes = (method & 4) ? 3 : (method & 2) ? 2 : 1;
            const u32 size = GetImagePixels(c, handle, method, nullptr);
            EXPECT_EQ(size, PackedSize(rows.data(), static_cast<u32>(rows.size()), method));
            std::vector<u8> packed(size);
            ASSERT_EQ(GetImagePixels(c, handle, method, packed.data()), size);
            std::vector<u8> back(rows.size());
            // Here the rows make 22 × 6 = 132 bytes, which divides by 1, 2 and 3, so whole is 132
            // for each method.
            const size_t whole = rows.size() / bytes * bytes;  // a remainder is not packed
            EXPECT_EQ(UnpackPixels(back.data(), static_cast<u32>(back.size()), packed.data(), method), whole);
            EXPECT_TRUE(std::equal(rows.begin(), rows.begin() + static_cast<long>(whole), back.begin()));
        }
    }
    // An image with alpha always gives its plain pixels and the plane.
    std::vector<u8> withAlpha = rows;
    withAlpha.resize(rows.size() + ((w + 3) & ~3) * h, 0x42);
    const u32 alpha = Add(c, w, h, 0x1000, withAlpha.data());
    std::vector<u8> out(withAlpha.size());
    // Method 1 asks for packing but is passed over because of the alpha plane: the answer is the
    // full 132 + 144 = 276 bytes, so the buffer must be sized for the plain data.
    EXPECT_EQ(GetImagePixels(c, alpha, 1, out.data()), withAlpha.size());
    EXPECT_EQ(out, withAlpha);
    EXPECT_EQ(GetImagePixels(c, plain, 8, nullptr), 0u);
    EXPECT_EQ(GetImagePixels(c, 0, 0, nullptr), 0u);

    // 24 bits and an odd width: image rows are longer than the decoded copy's surface rows.
    Context deep(4);
    const u32 row = static_cast<u32>(ImageRowSize(5, 24));
    std::vector<u8> rgb = Noise(row * 3, 8, 2);
    // Five pixels use 15 bytes of each row. The rest is cleared because whole rows are compared
    // below and the decoded rows must have zeros there.
    for (u32 y = 0; y < 3; ++y) std::memset(&rgb[y * row + 15], 0, row - 15);
    const u32 deepCoded = Add(deep, 5, 3, 0x80, rgb.data());
    ASSERT_EQ(GetImage(deep, deepCoded)->flags, ImageRunLength);
    std::vector<u8> out24(rgb.size() + 1, 0xEE);
    ASSERT_EQ(GetImagePixels(deep, deepCoded, 0, out24.data()), rgb.size());
    EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), out24.begin()));
    EXPECT_EQ(out24.back(), 0xEE);
}

TEST(ImageExport, DrawImageToBufferStretches) {
    Context c(8);
    const u32 src[4] = {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255), Rgb(9, 9, 9)};
    std::vector<u8> bytes(16);
    for (int i = 0; i < 4; ++i) {
        const u32 raw = ColourToRaw(32, src[i]);
        std::memcpy(&bytes[4 * i], &raw, 4);
    }
    const u32 handle = Add(c, 2, 2, 0, bytes.data());
    std::vector<u32> out(16, 0xDEADBEEF);
    ASSERT_EQ(DrawImageToBuffer(c, handle, 4, 4, out.data()), 1);
    // Rows come out top first and each source pixel covers a 2 × 2 block: output (3, 1) comes from
    // source 0 × 2 + 1, the green one.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(out[y * 4 + x] & 0xFFFFFF, ColourToRaw(32, src[(y / 2) * 2 + x / 2]));

    // A 16-bit context is given 15-bit pixels.
    Context sixteen(7);
    const u16 white = 0xFFFF;
    const u32 one = Add(sixteen, 1, 1, 0, &white);
    u16 pixel[2] = {0, 0};
    ASSERT_EQ(DrawImageToBuffer(sixteen, one, 1, 1, pixel), 1);
    // White in 16 bits has sixteen bits set; in 15 bits the top one is unused, so 0xFFFF becomes
    // 0x7FFF.
    EXPECT_EQ(pixel[0], 0x7FFF);
    EXPECT_EQ(DrawImageToBuffer(sixteen, 55, 1, 1, pixel), 0);
}

TEST(ImageViews, DrawingOnTheSurfaceDrawsOnTheImage) {
    Context c;
    const u32 handle = Add(c, 4, 2, 0, nullptr);
    cSurface s;
    ASSERT_EQ(ImageToSurface(c, handle, &s, 0), 1);
    EXPECT_EQ(s.GetWidth(), 4);
    EXPECT_EQ(s.GetDepth(), 8);
    EXPECT_EQ(s.GetPalette(), c.c->palette);
    s.SetPixelIndex(2, 1, 9);
    // The row is 4 bytes, so pixel (2, 1) is byte 6. The stored image shows the write without any
    // copying back.
    EXPECT_EQ(Data(c, handle)[4 + 2], 9);
    ReleaseSurfaceImage(&s);
    EXPECT_EQ(s.IsValid(), 0);
    EXPECT_NE(GetImage(c, handle), nullptr);  // the view owned nothing

    // A coded image: the view reads the runs; mode 1 gives a plain copy that can be drawn on.
    const std::vector<u8> rows = SpriteRows(9, 3, 8);
    const u32 coded = Add(c, 9, 3, 0x80, rows.data());
    ASSERT_EQ(ImageToSurface(c, coded, &s, 0), 1);
    EXPECT_EQ(s.GetImpl()->IsRle(), 1);
    ASSERT_EQ(ImageToSurface(c, coded, &s, 1), 1);
    EXPECT_EQ(s.GetImpl()->IsRle(), 0);
    u32 index = 0;
    s.GetPixelRaw(1, 1, &index);
    // A width of 9 is padded to 10 in the source rows, so row 1 starts at byte 10.
    EXPECT_EQ(index, rows[10 + 1]);
    // Without memory for the plain copy the call fails and the surface keeps what it had.
    {
        cSurface other;
        ASSERT_EQ(ImageToSurface(c, handle, &other, 0), 1);
        // The view is the first block the call takes; every later one (the copy's) is refused.
        test::FailAllocations fail([](std::size_t attempt, std::size_t) { return attempt > 0; });
        EXPECT_EQ(ImageToSurface(c, coded, &other, 1), 0);
        // More than one attempt shows that the view itself was made and that the copy was what
        // failed. The surface must still be the 4-pixel view from before.
        EXPECT_GT(fail.attempts(), 1u);
        EXPECT_EQ(other.GetWidth(), 4);
        ReleaseSurfaceImage(&other);
    }
    // A missing image leaves the surface as it was.
    EXPECT_EQ(ImageToSurface(c, 999, &s, 0), 0);
    EXPECT_EQ(s.GetWidth(), 9);
    EXPECT_EQ(ImageToSurface(c, handle, nullptr, 0), 0);
}

TEST(ImageExport, AddImageFromDib) {
    Context c(8);
    // A 3 × 2 24-bit bitmap (bottom-up), then an alpha plane.
    const i32 w = 3, h = 2;
    const u32 row = cSurface::DibRowSize(w, 24);
    // The rows are 9 bytes padded to 12. The 8 extra bytes hold the alpha plane, two rows of 4
    // right after the pixels.
    std::vector<u8> dib(cSurface::DibSize(w, h, 24) + 4 * 2);
    plat::BITMAPINFOHEADER hdr{};
    hdr.biSize = 40;
    hdr.biWidth = w;
    hdr.biHeight = h;
    hdr.biPlanes = 1;
    hdr.biBitCount = 24;
    std::memcpy(dib.data(), &hdr, sizeof hdr);
    for (u32 i = 0; i < row * h; ++i) dib[40 + i] = static_cast<u8>(i * 20 + 1);
    const u8 alpha[8] = {1, 2, 3, 0, 4, 5, 6, 0};
    std::memcpy(&dib[cSurface::DibSize(w, h, 24)], alpha, 8);
    ImageInfo info{};
    info.hotX = -3;
    info.actionY = 9;
    const u32 handle = AddImageFromDibEx(c, &info, dib.data(), 0, 0x1000);
    ASSERT_NE(handle, 0u);
    ImageRecord* image = GetImage(c, handle);
    EXPECT_EQ(image->width, 3u);
    EXPECT_EQ(image->flags, ImageAlpha);
    EXPECT_EQ(image->hotX, -3);
    EXPECT_EQ(image->actionY, 9);
    // The plane is stored in the order given, top row first, although the pixel rows of this
    // bottom-up bitmap are turned over. A caller must not flip both.
    EXPECT_EQ(std::memcmp(detail::ImageAlphaPlane(image), alpha, 8), 0);
    EXPECT_EQ(image->header.checksum, EntryChecksum(reinterpret_cast<u8*>(image) + 16, 40 + image->header.dataSize));
    // The bottom row of the bitmap is the image's last row.
    const u8* top = &dib[40 + row];
    u32 pixel = 0;
    std::memcpy(&pixel, ImageData(image), 4);
    EXPECT_EQ(pixel & 0xFFFFFF, ColourToRaw(32, Rgb(top[2], top[1], top[0])));
    // The plain form shares.
    const u32 first = AddImageFromDib(c, &info, dib.data());
    EXPECT_NE(first, 0u);
    EXPECT_EQ(AddImageFromDib(c, &info, dib.data()), first);
    EXPECT_EQ(GetImage(c, first)->header.refCount, 2);
    // A compressed bitmap is refused with 0 and not read as plain pixels.
    hdr.biCompression = 1;
    std::memcpy(dib.data(), &hdr, sizeof hdr);
    EXPECT_EQ(AddImageFromDib(c, &info, dib.data()), 0u);
}

TEST(ImageExport, FillDibSetsEveryPixel) {
    for (u16 bits : {8, 16, 24, 32}) {
        const i32 w = 5, h = 3;
        // An uncompressed 16-bit bitmap holds 15-bit colours, so the view's depth is 15; the row
        // size is the same for both.
        const i32 viewBits = bits == 16 ? 15 : bits;
        std::vector<u8> dib(cSurface::DibSize(w, h, viewBits) + 4, 0xEE);
        plat::BITMAPINFOHEADER hdr{};
        hdr.biSize = 40;
        hdr.biWidth = w;
        // A negative height means that the rows are stored top first.
        hdr.biHeight = -h;
        hdr.biPlanes = 1;
        hdr.biBitCount = bits;
        std::memcpy(dib.data(), &hdr, sizeof hdr);
        ASSERT_EQ(FillDib(dib.data(), 0x44332211), 1);
        const u8* pixels = cSurface::DibBits(dib.data());
        const u32 row = cSurface::DibRowSize(w, viewBits);
        const int bpp = bits / 8;
        for (i32 y = 0; y < h; ++y)
            for (i32 x = 0; x < w; ++x)
                for (int b = 0; b < bpp; ++b) EXPECT_EQ(pixels[y * row + x * bpp + b], 0x11 + 0x11 * b) << bits;
        EXPECT_EQ(dib.back(), 0xEE);
    }
    std::vector<u8> four(40 + 64 + 4, 0);
    plat::BITMAPINFOHEADER hdr{};
    hdr.biSize = 40;
    hdr.biWidth = 2;
    hdr.biHeight = 1;
    hdr.biBitCount = 4;
    std::memcpy(four.data(), &hdr, sizeof hdr);
    // A 4-bit bitmap is turned down before anything is written, so its pixel bytes remain 0.
    EXPECT_EQ(FillDib(four.data(), 0xFF), 0);
    EXPECT_EQ(four[40 + 64], 0);
}

// An 8-bit bitmap with a short colour table (16 entries) has its pixels right after those
// entries: the functions that take a packed bitmap find them there and stay inside the block.
TEST(ImageExport, ShortColourTablesPlaceThePixels) {
    const i32 w = 4, h = 2;
    const u32 row = cSurface::DibRowSize(w, 8);
    auto make = [&](u32 extra) {
        // The block ends right after the pixels and the extra bytes. Code that assumed a full
        // table of 1024 bytes would look for the pixels well past its end.
        std::vector<u8> dib(40 + 16 * 4 + row * h + extra, 0);
        plat::BITMAPINFOHEADER hdr{};
        hdr.biSize = 40;
        hdr.biWidth = w;
        hdr.biHeight = -h;
        hdr.biPlanes = 1;
        hdr.biBitCount = 8;
        hdr.biClrUsed = 16;
        std::memcpy(dib.data(), &hdr, sizeof hdr);
        for (u32 i = 0; i < 16; ++i) {
            const u8 q[4] = {static_cast<u8>(i * 16), static_cast<u8>(255 - i * 16), static_cast<u8>(i * 8), 0};
            std::memcpy(&dib[40 + 4 * i], q, 4);
        }
        for (u32 i = 0; i < row * h; ++i) dib[40 + 64 + i] = static_cast<u8>(i % 16);
        return dib;
    };

    std::vector<u8> filled = make(0);
    EXPECT_EQ(cSurface::DibBits(filled.data()), filled.data() + 40 + 64);
    ASSERT_EQ(FillDib(filled.data(), 9), 1);
    for (u32 i = 0; i < row * h; ++i) EXPECT_EQ(filled[40 + 64 + i], 9) << i;
    EXPECT_EQ(filled[40 + 4 * 15], 15 * 16);  // the table is left alone

    // Imported with its alpha plane, which follows the pixels.
    Context c(8);
    std::vector<u8> dib = make(4 * h);
    const u8 alpha[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    std::memcpy(&dib[40 + 64 + row * h], alpha, sizeof alpha);
    ImageInfo info{};
    const u32 handle = AddImageFromDibEx(c, &info, dib.data(), 0, 0x1000);
    ASSERT_NE(handle, 0u);
    ImageRecord* image = GetImage(c, handle);
    EXPECT_EQ(std::memcmp(detail::ImageAlphaPlane(image), alpha, sizeof alpha), 0);
    u32 pixel = 0;
    std::memcpy(&pixel, ImageData(image) + 4 * 5, 4);  // row 1, x 1: table entry 5
    // The bitmap is top-down, so the sixth pixel has index 5. Its table entry is blue 80, green
    // 175, red 40, given here in the order red, green, blue.
    EXPECT_EQ(pixel & 0xFFFFFF, ColourToRaw(32, Rgb(5 * 8, 255 - 5 * 16, 5 * 16)));
}

TEST(ImageExport, RemapDibToPalette) {
    Context c;
    PaletteRecord* p = c.c->palette;
    auto make = [&](u32 used) {
        std::vector<u8> dib(40 + 1024 + 4, 0);
        plat::BITMAPINFOHEADER hdr{};
        hdr.biSize = 40;
        hdr.biWidth = 3;
        hdr.biHeight = 1;
        hdr.biPlanes = 1;
        hdr.biBitCount = 8;
        hdr.biClrUsed = used;
        std::memcpy(dib.data(), &hdr, sizeof hdr);
        // The bitmap's table: entry i holds the context palette's colour of 255 − i.
        for (int i = 0; i < 256; ++i) {
            // The table is the palette turned round, so that each pixel must change its index to
            // keep its colour. A remap that left the indices alone would be noticed.
            const PaletteEntry& e = p->entries[255 - i];
            dib[40 + 4 * i] = e.blue;
            dib[41 + 4 * i] = e.green;
            dib[42 + 4 * i] = e.red;
        }
        dib[1064] = 0;
        dib[1065] = 5;
        dib[1066] = 250;
        return dib;
    };
    // After a remap the bitmap's own table must be the context's palette, or the new indices would
    // show wrong colours. Three entries are sampled.
    auto checkTable = [&](const std::vector<u8>& dib) {
        for (int i : {0, 7, 255}) {
            EXPECT_EQ(dib[40 + 4 * i], p->entries[i].blue);
            EXPECT_EQ(dib[42 + 4 * i], p->entries[i].red);
        }
    };
    std::vector<u8> dib = make(0);
    ASSERT_EQ(RemapDibToPalette(dib.data(), c, nullptr), 1);
    // Each pixel keeps its colour: bitmap index i showed the palette's colour of 255 − i.
    EXPECT_EQ(PaletteColour(p, dib[1064]), PaletteColour(p, 255));
    EXPECT_EQ(PaletteColour(p, dib[1065]), PaletteColour(p, 250));
    EXPECT_EQ(PaletteColour(p, dib[1066]), PaletteColour(p, 5));
    checkTable(dib);

    u8 table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<u8>(i + 1);
    dib = make(256);
    // A given table replaces the search by colour: 0, 5 and 250 become 1, 6 and 251, whatever the
    // bitmap's colours were. An entry count of 256 is taken as a full table, just like 0.
    ASSERT_EQ(RemapDibToPalette(dib.data(), c, table), 1);
    EXPECT_EQ(dib[1064], 1);
    EXPECT_EQ(dib[1065], 6);
    EXPECT_EQ(dib[1066], 251);
    checkTable(dib);

    // A short colour table has no room for the palette: the bitmap is left alone.
    dib = make(16);
    const std::vector<u8> before = dib;
    // The translation table does not help here: the palette still has to be written into the
    // bitmap, and its 1024 bytes would run over the pixels. The refusal must come before any byte
    // changes.
    EXPECT_EQ(RemapDibToPalette(dib.data(), c, table), 0);
    EXPECT_EQ(dib, before);
    EXPECT_EQ(RemapDibToPalette(dib.data(), nullptr, table), 0);
}
