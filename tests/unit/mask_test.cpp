#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "korvel/bank.h"
#include "korvel/image.h"
#include "korvel/mask.h"
#include "korvel/surface.h"
#include "support/test_support.h"
#include "world/masks_internal.h"

using namespace korvel;

namespace {

// --- a bit-by-bit model of the layout ---

u32 RowBytesOf(i32 width) { return static_cast<u32>(((width + 15) >> 4) * 2); }

bool GetBit(const u8* bits, i32 width, i32 x, i32 y) {
    return (bits[static_cast<size_t>(y) * RowBytesOf(width) + (x >> 3)] >> (x & 7)) & 1;
}

void SetBit(u8* bits, i32 width, i32 x, i32 y, bool on) {
    u8& b = bits[static_cast<size_t>(y) * RowBytesOf(width) + (x >> 3)];
    if (on) b |= static_cast<u8>(1u << (x & 7));
    else b &= static_cast<u8>(~(1u << (x & 7)));
}

// A CollisionMask record followed by its bits.
struct Mask {
    std::vector<u8> block;
    Mask(i32 w, i32 h) : block(MASK_RECORD_SIZE + RowBytesOf(w) * static_cast<size_t>(h), 0) {
        const u32 head[4] = {MASK_RECORD_SIZE, static_cast<u32>(w), static_cast<u32>(h), RowBytesOf(w)};
        std::memcpy(block.data(), head, sizeof head);
    }
    CollisionMask* record() { return reinterpret_cast<CollisionMask*>(block.data()); }
    u8* bits() { return block.data() + MASK_RECORD_SIZE; }
    i32 w() { return record()->width; }
    i32 h() { return record()->height; }
    bool Get(i32 x, i32 y) { return GetBit(bits(), w(), x, y); }
    void Set(i32 x, i32 y, bool on = true) { SetBit(bits(), w(), x, y, on); }
};

// Random bits; with `padding`, the unused bits past the width are random too (the tests must
// not look at them).
Mask RandomMask(test::Rng& rng, i32 w, i32 h, int density, bool padding) {
    Mask m(w, h);
    for (i32 y = 0; y < h; ++y)
        for (i32 x = 0; x < static_cast<i32>(RowBytesOf(w) * 8); ++x)
            if ((x < w || padding) && rng.Below(100) < density) m.Set(x, y);
    return m;
}

int RefOverlap(Mask& a, Mask& b, i32 xA, i32 yA, i32 xB, i32 yB) {
    for (i32 y = 0; y < a.h(); ++y)
        for (i32 x = 0; x < a.w(); ++x) {
            const i32 bx = x + xA - xB, by = y + yA - yB;
            if (a.Get(x, y) && bx >= 0 && by >= 0 && bx < b.w() && by < b.h() && b.Get(bx, by)) return 1;
        }
    return 0;
}

int RefRect(Mask& m, i32 x, i32 y, i32 w, i32 h) {
    for (i32 r = 0; r < m.h(); ++r)
        for (i32 c = 0; c < m.w(); ++c)
            if (c >= x && c < x + w && r >= y && r < y + h && m.Get(c, r)) return 1;
    return 0;
}

// A world record with only what the background mask uses.
struct World {
    SpriteWorld w{};
    explicit World(i32 width = 320, i32 height = 200) {
        w.playWidth = width;
        w.playHeight = height;
        w.ObstacleOffset = -1;
        w.PlatformOffset = -1;
    }
    ~World() { FreeBackgroundMask(&w); }
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    SpriteWorld* operator->() { return &w; }
    operator SpriteWorld*() { return &w; }
    i32 columns() const { return w.MaskRowBytes * 8; }
    i32 rows() const { return w.MaskBottom - w.MaskTop + 1; }
    // A bit of a plane by plane column and row.
    bool Bit(i32 offset, i32 col, i32 row) const {
        return (w.MaskBuffer[offset + row * w.MaskRowBytes + (col >> 3)] >> (col & 7)) & 1;
    }
    std::vector<u8> Plane(i32 offset) const {
        return std::vector<u8>(w.MaskBuffer + offset, w.MaskBuffer + offset + w.MaskPlaneSize);
    }
};

cSurface* Prototype(i32 bits) {
    cSurface* proto = nullptr;
    GetSurfacePrototype(&proto, bits, 0, 0);
    return proto;
}

using test::Context;

// The bits of a mask entry as built, the record included.
std::vector<u8> MaskBlock(const void* record) {
    const auto* m = static_cast<const CollisionMask*>(record);
    const u8* p = static_cast<const u8*>(record);
    return std::vector<u8>(p, p + MASK_RECORD_SIZE + m->rowBytes * static_cast<size_t>(m->height));
}

}  // namespace

// --- building masks from pixels ---

TEST(MaskBuild, KeyedPixelsAtEveryDepth) {
    test::Rng rng{21};
    for (i32 bits : {8, 15, 16, 24, 32}) {
        for (i32 w : {1, 16, 17, 45}) {
            const i32 h = 5;
            cSurface s;
            s.Create(w, h, Prototype(bits));
            ASSERT_TRUE(s.IsValid());
            s.SetTransparentColor(bits == 8 ? 0 : Rgb(0, 255, 0));
            const u32 key = s.GetTransparentRaw();
            BitmapDesc& d = s.GetImpl()->desc;
            std::vector<bool> solid;
            for (i32 y = 0; y < h; ++y)
                for (i32 x = 0; x < w; ++x) {
                    u32 raw = rng.Coin() ? key : static_cast<u32>(rng.Next());
                    // At 32 bits a pixel that differs from the key only in its fourth byte is solid.
                    if (bits == 32 && rng.OneIn(4)) raw = key | 0x01000000u;
                    std::memcpy(d.Pixel(x, y), &raw, static_cast<size_t>(d.bytesPerPixel));
                    const u32 cut = d.bytesPerPixel == 4 ? 0xFFFFFFFFu : (1u << (8 * d.bytesPerPixel)) - 1;
                    solid.push_back((raw & cut) != key);
                }
            const u32 size = 44 + RowBytesOf(w) * h;
            EXPECT_EQ(s.BuildCollisionMask(nullptr, 0), static_cast<int>(size));
            std::vector<u8> record(size + 8, 0xCC);
            ASSERT_EQ(s.BuildCollisionMask(record.data(), 0), static_cast<int>(size));
            u32 head[11];
            std::memcpy(head, record.data(), sizeof head);
            EXPECT_EQ(head[0], 44u);
            EXPECT_EQ(head[1], static_cast<u32>(w));
            EXPECT_EQ(head[2], static_cast<u32>(h));
            EXPECT_EQ(head[3], RowBytesOf(w)) << w;
            for (int k = 4; k < 11; ++k) EXPECT_EQ(head[k], 0u);
            EXPECT_EQ(record[size], 0xCC);  // nothing written past the bits
            const u8* maskBits = record.data() + 44;
            for (i32 y = 0; y < h; ++y)
                for (i32 x = 0; x < static_cast<i32>(RowBytesOf(w) * 8); ++x)
                    ASSERT_EQ(GetBit(maskBits, w, x, y), x < w && solid[static_cast<size_t>(y * w + x)])
                        << bits << " " << w << " " << x << "," << y;
        }
    }
    EXPECT_EQ(RowBytesOf(1), 2u);
    EXPECT_EQ(RowBytesOf(17), 4u);
}

TEST(MaskBuild, TopEdgeKeepsTheSixTopmostSolidPixelsOfEachColumn) {
    // Columns: 0 solid, 1 solid in rows 7..9 only, 2 empty, 3 solid every other row, then a
    // second word of columns (16..19) solid from row 2.
    const i32 w = 20, h = 14;
    cSurface s;
    s.Create(w, h, Prototype(8));
    s.Fill(0);
    const auto solid = [](i32 x, i32 y) {
        if (x == 0) return true;
        if (x == 1) return y >= 7 && y <= 9;
        if (x == 3) return y % 2 == 0;
        return x >= 16 && y >= 2;
    };
    for (i32 y = 0; y < h; ++y)
        for (i32 x = 0; x < w; ++x)
            if (solid(x, y)) s.SetPixelIndex(x, y, 5);
    Mask full(w, h), edge(w, h);
    ASSERT_NE(s.BuildCollisionMask(full.block.data(), 0), 0);
    ASSERT_NE(s.BuildCollisionMask(edge.block.data(), MASK_TOP_EDGE), 0);
    for (i32 x = 0; x < w; ++x) {
        i32 seen = 0;
        for (i32 y = 0; y < h; ++y) {
            EXPECT_EQ(full.Get(x, y), solid(x, y)) << x << "," << y;
            EXPECT_EQ(edge.Get(x, y), solid(x, y) && seen < 6) << x << "," << y;
            seen += solid(x, y);
        }
    }
    EXPECT_TRUE(edge.Get(0, 5));
    EXPECT_FALSE(edge.Get(0, 6));
    EXPECT_TRUE(edge.Get(1, 9));
    EXPECT_TRUE(edge.Get(3, 10));
    EXPECT_FALSE(edge.Get(3, 12));
}

TEST(MaskBuild, AlphaPlaneDecidesWhenThereIsOne) {
    cSurface s;
    s.Create(9, 3, Prototype(32));
    s.SetTransparentColor(Rgb(0, 0, 255));
    s.Fill(Rgb(0, 0, 255));       // every pixel has the key colour...
    s.SetPixel(8, 2, Rgb(1, 2, 3));  // ...but one, which the alpha plane hides
    ASSERT_NE(s.GetImpl()->CreateAlpha(), nullptr);
    BitmapDesc& d = s.GetImpl()->desc;
    d.alphaFirstRow[1] = 1;
    d.alphaFirstRow[2 * d.alphaRowStep + 4] = 255;
    Mask m(9, 3);
    ASSERT_NE(s.BuildCollisionMask(m.block.data(), 0), 0);
    for (i32 y = 0; y < 3; ++y)
        for (i32 x = 0; x < 9; ++x) EXPECT_EQ(m.Get(x, y), (x == 1 && y == 0) || (x == 4 && y == 2)) << x << "," << y;
}

TEST(MaskBuild, UnreachablePixelsWriteNothing) {
    cSurface empty;
    std::vector<u8> record(64, 0xCC);
    EXPECT_EQ(empty.BuildCollisionMask(record.data(), 0), 0);
    EXPECT_EQ(empty.BuildCollisionMask(nullptr, 0), 0);
    EXPECT_EQ(record, std::vector<u8>(64, 0xCC));
}

// --- the masks of images ---

TEST(ImageMasks, CodedImagesGiveTheMasksOfTheirPlainPixels) {
    // Long runs too, so that coded runs of 256 pixels and more are split.
    const i32 w = 601, h = 9;
    const i32 row = (w + 1) & ~1;
    test::Rng rng{7};
    std::vector<u8> pixels(static_cast<size_t>(row) * h, 0);
    for (i32 y = 0; y < h; ++y)
        for (i32 x = 0; x < w;) {
            const i32 run = rng.OneIn(3) ? rng.Between(250, 520) : rng.Between(1, 12);
            const u8 v = rng.Coin() ? 0 : static_cast<u8>(rng.Between(1, 255));
            for (i32 k = 0; k < run && x < w; ++k, ++x) pixels[static_cast<size_t>(y) * row + x] = v;
        }
    Context c;
    const u32 plain = AddImage(c, w, h, -3, 7, 0, 0, 0, 0, pixels.data(), nullptr);
    const u32 coded = AddImage(c, w, h, -3, 7, 0, 0, 0, 0x80, pixels.data(), nullptr);
    ASSERT_EQ(GetImage(c, coded)->flags, ImageRunLength);
    for (u32 kind : {0u, MASK_TOP_EDGE}) {
        const void* a = MakeImageMask(c, plain, kind);
        const void* b = MakeImageMask(c, coded, kind);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        const std::vector<u8> blockA = MaskBlock(a);
        EXPECT_EQ(blockA, MaskBlock(b)) << kind;
        Mask expected(w, h);
        for (i32 x = 0; x < w; ++x)
            for (i32 y = 0, seen = 0; y < h; ++y)
                if (pixels[static_cast<size_t>(y) * row + x] != 0 && (kind == 0 || seen++ < 6)) expected.Set(x, y);
        EXPECT_TRUE(std::equal(expected.block.begin() + 24, expected.block.end(), blockA.begin() + 24)) << kind;
    }
}

TEST(ImageMasks, KeptInTheirBanksUnderTheImageHandle) {
    Context c;
    const i32 w = 17, h = 3;
    std::vector<u8> pixels(18 * h, 9);
    const u32 image = AddImage(c, w, h, -4, 6, 0, 0, 0, 0, pixels.data(), nullptr);
    ASSERT_NE(image, 0u);
    auto* full = static_cast<CollisionMask*>(GetImageMask(c, image, 0));
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(GetImageMask(c, image, 0), full);  // made once
    const BankEntryHeader* entry = GetBankEntry(c, BANK_MASKS, image);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(reinterpret_cast<const u8*>(entry) + 16, reinterpret_cast<u8*>(full));
    EXPECT_EQ(entry->headerSize, 60u);
    EXPECT_EQ(entry->dataSize, (4u * h + 7) & ~7u);
    EXPECT_EQ(entry->refCount, 1);
    EXPECT_EQ(+full->MaskHeaderSize, 44u);
    EXPECT_EQ(full->rowBytes, 4u);
    EXPECT_EQ(full->hotX, -4);
    EXPECT_EQ(full->hotY, 6);
    EXPECT_EQ(TestBitsRect(MaskBits(full), w, h, 0, 0, w, h), 1);
    EXPECT_EQ(GetBankEntry(c, BANK_EDGE_MASKS, image), nullptr);
    ASSERT_NE(GetImageMask(c, image, MASK_TOP_EDGE), nullptr);
    EXPECT_NE(GetBankEntry(c, BANK_EDGE_MASKS, image), nullptr);
    EXPECT_EQ(DeleteImageMasks(c, image), 0);
    EXPECT_EQ(GetBankEntry(c, BANK_MASKS, image), nullptr);
    EXPECT_EQ(GetBankEntry(c, BANK_EDGE_MASKS, image), nullptr);
    ASSERT_NE(GetImageMask(c, image, 0), nullptr);  // made again on demand
    ASSERT_NE(GetImageMask(c, image, MASK_TOP_EDGE), nullptr);

    // The last release of the image takes both masks with it.
    AddImageRef(c, image);
    DeleteImage(c, image);
    EXPECT_NE(GetBankEntry(c, BANK_MASKS, image), nullptr);
    DeleteImage(c, image);
    EXPECT_EQ(GetBankEntry(c, BANK_MASKS, image), nullptr);
    EXPECT_EQ(GetBankEntry(c, BANK_EDGE_MASKS, image), nullptr);
    EXPECT_EQ(GetImageMask(c, image, 0), nullptr);
    EXPECT_EQ(MakeImageMask(c, 0, 0), nullptr);
    EXPECT_EQ(MakeImageMask(nullptr, 1, 0), nullptr);
}

TEST(ImageMasks, FailedAllocationsLeaveNoMask) {
    Context c;
    std::vector<u8> pixels(40 * 30, 3);
    const u32 image = AddImage(c, 40, 30, 0, 0, 0, 0, 0, 0, pixels.data(), nullptr);
    bool made = false;
    for (size_t failAt = 0; !made && failAt < 20; ++failAt) {
        void* mask;
        {
            test::FailAllocations fail(
                [failAt](size_t attempt, size_t) { return attempt == failAt || attempt == failAt + 1; });
            mask = MakeImageMask(c, image, 0);
        }
        made = mask != nullptr;
        EXPECT_EQ(GetBankEntry(c, BANK_MASKS, image) != nullptr, made) << failAt;
    }
    EXPECT_TRUE(made);
}

// --- bit tests ---

TEST(MaskBits, OverlapMatchesThePixelByPixelAnswer) {
    test::Rng rng{2024};
    int hits = 0;
    for (int n = 0; n < 3000; ++n) {
        const i32 wA = rng.Between(1, 90), hA = rng.Between(1, 12), wB = rng.Between(1, 90), hB = rng.Between(1, 12);
        const int density = rng.OneIn(3) ? 1 : rng.Between(2, 30);
        Mask a = RandomMask(rng, wA, hA, density, true);
        Mask b = RandomMask(rng, wB, hB, density, true);
        const i32 xA = rng.Between(-100, 100), yA = rng.Between(-15, 15);
        const i32 xB = xA + rng.Between(-wB - 2, wA + 2), yB = yA + rng.Between(-hB - 2, hA + 2);
        const int expected = RefOverlap(a, b, xA, yA, xB, yB);
        hits += expected;
        ASSERT_EQ(TestMaskOverlap(a.bits(), b.bits(), xA, yA, wA, hA, xB, yB, wB, hB), expected)
            << "case " << n << ": " << wA << "x" << hA << " at " << xA << "," << yA << " / " << wB << "x" << hB
            << " at " << xB << "," << yB;
        ASSERT_EQ(TestMaskOverlap(b.bits(), a.bits(), xB, yB, wB, hB, xA, yA, wA, hA), expected) << n;
    }
    EXPECT_GT(hits, 300);
    EXPECT_LT(hits, 2700);
}

TEST(MaskBits, OverlapEdges) {
    Mask solid(16, 16);
    for (i32 y = 0; y < 16; ++y)
        for (i32 x = 0; x < 16; ++x) solid.Set(x, y);
    const u8* s = solid.bits();
    EXPECT_EQ(TestMaskOverlap(s, s, 0, 0, 16, 16, 15, 0, 16, 16), 1);
    EXPECT_EQ(TestMaskOverlap(s, s, 0, 0, 16, 16, 16, 0, 16, 16), 0);
    EXPECT_EQ(TestMaskOverlap(s, s, 0, 0, 16, 16, 0, -15, 16, 16), 1);
    EXPECT_EQ(TestMaskOverlap(s, s, 0, 0, 16, 16, 0, -16, 16, 16), 0);
    EXPECT_EQ(TestMaskOverlap(s, s, 0, 0, 0, 16, 0, 0, 16, 16), 0);
    EXPECT_EQ(TestMaskOverlap(s, s, 0, 0, 16, 16, 0, 0, 16, 0), 0);
    EXPECT_EQ(TestMaskOverlap(s, nullptr, 0, 0, 16, 16, 0, 0, 16, 16), 0);
    // Far apart positions do not wrap around.
    EXPECT_EQ(TestMaskOverlap(s, s, INT32_MAX - 8, 0, 16, 16, INT32_MIN, 0, 16, 16), 0);
}

TEST(MaskBits, RectAndPointMatchThePixelByPixelAnswer) {
    test::Rng rng{99};
    for (int n = 0; n < 2000; ++n) {
        const i32 w = rng.Between(1, 150), h = rng.Between(1, 10);
        Mask m = RandomMask(rng, w, h, rng.OneIn(2) ? 1 : 10, true);
        const i32 x = rng.Between(-40, w + 10), y = rng.Between(-5, h + 3);
        const i32 rw = rng.Between(-3, w + 20), rh = rng.Between(-2, h + 4);
        ASSERT_EQ(TestBitsRect(m.bits(), w, h, x, y, rw, rh), RefRect(m, x, y, rw, rh))
            << n << ": " << w << "x" << h << " rect " << x << "," << y << " " << rw << "x" << rh;
        const i32 px = rng.Between(-2, w + 1), py = rng.Between(-2, h + 1);
        ASSERT_EQ(TestImageMaskPoint(m.bits(), px, py, w, h), RefRect(m, px, py, 1, 1)) << n;
    }
    Mask full(20, 2);
    for (i32 x = 0; x < 20; ++x) full.Set(x, 0);
    EXPECT_EQ(TestBitsRect(full.bits(), 20, 2, -5, 0, 5, 1), 0);  // wholly left of the mask
    EXPECT_EQ(TestBitsRect(full.bits(), 20, 2, -5, 0, 6, 1), 1);
    EXPECT_EQ(TestBitsRect(nullptr, 20, 2, 0, 0, 5, 1), 0);
    EXPECT_EQ(TestImageMaskPoint(nullptr, 0, 0, 20, 2), 0);
}

// --- the background mask: geometry ---

TEST(BackgroundMask, Geometry) {
    struct Case {
        bool rect;
        i32 a, b, c, d;
        i32 left, right, top, bottom;
    };
    const Case cases[] = {
        {false, 0, 0, 0, 0, 0, 335, 0, 199},
        {false, 20, 10, 0, 0, -32, 367, -10, 209},
        {false, 16, 0, 0, 0, -16, 351, 0, 199},
        {true, -16, -5, 100, 100, -32, 319, -5, 199},
        {true, 1, 3, 400, 250, 16, 399, 3, 249},
        {true, 0, 0, 330, 0, 0, 335, 0, 199},
    };
    for (const Case& k : cases) {
        World w;
        const int made =
            k.rect ? CreateBackgroundMaskRect(w, k.a, k.b, k.c, k.d, 3) : CreateBackgroundMask(w, k.a, k.b, 3);
        ASSERT_EQ(made, 1);
        EXPECT_EQ(+w->MaskLeft, k.left) << k.a;
        EXPECT_EQ(+w->MaskRight, k.right) << k.a;
        EXPECT_EQ(+w->MaskTop, k.top) << k.a;
        EXPECT_EQ(+w->MaskBottom, k.bottom) << k.a;
        EXPECT_EQ(+w->MaskRowBytes, (k.right - k.left + 1) / 8);
        EXPECT_EQ(+w->MaskPlaneSize, +w->MaskRowBytes * (k.bottom - k.top + 1));
        EXPECT_EQ(+w->ClipLeft, k.left);
        EXPECT_EQ(+w->ClipTop, k.top);
        EXPECT_EQ(+w->ClipRight, k.right);
        EXPECT_EQ(+w->ClipBottom, k.bottom);
        EXPECT_EQ(+w->MaskOffsetX, 0);
        EXPECT_EQ(+w->MaskOffsetY, 0);
    }
    World w;
    ASSERT_EQ(CreateBackgroundMask(w, 0, 0, 3), 1);
    EXPECT_EQ(+w->MaskRowBytes, 42);
    EXPECT_EQ(w.Plane(0), std::vector<u8>(42 * 200, 0));
}

TEST(BackgroundMask, PlaneLayouts) {
    struct Case {
        u32 planes;
        i32 obstacle, platform;  // as multiples of the plane size
    };
    for (const Case& k : {Case{1, 0, 0}, Case{2, -1, 0}, Case{3, 0, 1}}) {
        World w(64, 10);
        w->MaskOffsetX = 5;
        ASSERT_EQ(CreateBackgroundMask(w, 0, 0, k.planes), 1);
        ASSERT_NE(+w->MaskBuffer, nullptr);
        EXPECT_EQ(+w->ObstacleOffset, k.obstacle < 0 ? -1 : k.obstacle * +w->MaskPlaneSize);
        EXPECT_EQ(+w->PlatformOffset, k.platform * +w->MaskPlaneSize);
        EXPECT_EQ(+w->MaskOffsetX, 0);
        EXPECT_EQ(TestMaskPoint(w, 0, 0, ObstaclePlane), 0);
    }
    // No plane asked for: the geometry alone, and every operation does nothing.
    World none;
    ASSERT_EQ(CreateBackgroundMask(none, 0, 0, 0), 1);
    EXPECT_EQ(+none->MaskBuffer, nullptr);
    EXPECT_EQ(+none->ObstacleOffset, -1);
    EXPECT_EQ(+none->PlatformOffset, -1);
    EXPECT_EQ(+none->MaskRowBytes, 42);
    EXPECT_EQ(FillBackgroundMask(none, 3), 0);
    EXPECT_EQ(TestMaskPoint(none, 0, 0, 0), 0);
    EXPECT_EQ(TestMaskRect(none, 0, 0, 10, 10, 0), 0);
    i32 r[4] = {7, 7, 7, 7};
    EXPECT_EQ(ScrollBackgroundMask(none, 3, 3, r, r), 0);
    EXPECT_EQ(r[0], 7);

    // A null world is ignored everywhere.
    EXPECT_EQ(CreateBackgroundMask(nullptr, 0, 0, 3), 0);
    EXPECT_EQ(CreateBackgroundMaskRect(nullptr, 0, 0, 10, 10, 3), 0);
    FreeBackgroundMask(nullptr);
    SetMaskClip(nullptr, nullptr);
    SetMaskOffset(nullptr, 1, 1);
    EXPECT_EQ(FillMaskRect(nullptr, 0, 0, 1, 1, 1), 0);
    EXPECT_EQ(PasteImageMask(nullptr, 1, 0, 0, 1), 0);
    EXPECT_EQ(TestMaskPoint(nullptr, 0, 0, 0), 0);
}

TEST(BackgroundMask, CreationFailuresLeaveNoMask) {
    World w;
    ASSERT_EQ(CreateBackgroundMask(w, 0, 0, 3), 1);
    {
        test::FailAllocations fail;
        EXPECT_EQ(CreateBackgroundMask(w, 8, 8, 3), 0);
    }
    EXPECT_EQ(+w->MaskBuffer, nullptr);  // the old mask was freed first
    EXPECT_EQ(+w->ObstacleOffset, -1);
    EXPECT_EQ(+w->PlatformOffset, -1);
    // Areas that are empty or larger than the 16-bit row size and 32-bit offsets hold.
    ASSERT_EQ(CreateBackgroundMask(w, 0, 0, 3), 1);
    EXPECT_EQ(CreateBackgroundMask(w, 0, -100, 3), 0);
    EXPECT_EQ(+w->MaskBuffer, nullptr);
    EXPECT_EQ(CreateBackgroundMaskRect(w, 0, 0, 0x100000, 10, 3), 0);
    EXPECT_EQ(CreateBackgroundMask(w, 0, INT32_MAX, 3), 0);
    EXPECT_EQ(CreateBackgroundMask(w, INT32_MAX, 0, 3), 0);
    EXPECT_EQ(+w->MaskBuffer, nullptr);
    ASSERT_EQ(CreateBackgroundMask(w, 0, 0, 1), 1);
    FreeBackgroundMask(w);
    EXPECT_EQ(+w->MaskBuffer, nullptr);
    EXPECT_EQ(+w->ObstacleOffset, -1);
}

// --- painting and point tests ---

TEST(BackgroundMask, FillValuesPerPlane) {
    struct Case {
        u32 planes, value;
        u8 obstacle, platform;
    };
    const Case cases[] = {{1, 1, 0x00, 0x00}, {1, 2, 0xFF, 0xFF}, {1, 3, 0xFF, 0xFF},
                          {3, 1, 0xFF, 0x00}, {3, 2, 0x00, 0xFF}, {2, 3, 0, 0xFF}};
    for (const Case& k : cases) {
        World w(64, 8);
        ASSERT_EQ(CreateBackgroundMask(w, 0, 0, k.planes), 1);
        FillBackgroundMask(w, 3 - k.value);  // something to overwrite
        EXPECT_EQ(FillBackgroundMask(w, k.value), 1);
        const size_t size = static_cast<size_t>(w->MaskPlaneSize);
        if (w->ObstacleOffset != -1)
            EXPECT_EQ(w.Plane(w->ObstacleOffset), std::vector<u8>(size, k.obstacle)) << k.planes << k.value;
        EXPECT_EQ(w.Plane(w->PlatformOffset), std::vector<u8>(size, k.platform)) << k.planes << k.value;
    }
}

// Random rectangles, offsets and clips painted, each plane compared bit by bit with what the
// rules give; then every point tested.
TEST(BackgroundMask, FillRectAndPasteMatchTheBitModel) {
    test::Rng rng{77};
    for (int n = 0; n < 60; ++n) {
        World w(rng.Between(1, 200), rng.Between(1, 40));
        ASSERT_EQ(CreateBackgroundMask(w, rng.Between(0, 20), rng.Between(0, 5), 3), 1);
        const i32 cols = w.columns(), rows = w.rows();
        std::vector<std::vector<u8>> model(2, std::vector<u8>(static_cast<size_t>(cols) * rows, 0));
        const i32 offsets[2] = {w->ObstacleOffset, w->PlatformOffset};
        for (int op = 0; op < 30; ++op) {
            if (rng.OneIn(4)) {
                const i32 clip[4] = {w->MaskLeft + rng.Between(-4, cols / 2), w->MaskTop + rng.Between(-2, rows / 2),
                                     w->MaskLeft + rng.Between(cols / 2, cols + 4),
                                     w->MaskTop + rng.Between(rows / 2, rows + 2)};
                SetMaskClip(w, rng.OneIn(5) ? nullptr : clip);
            }
            if (rng.OneIn(4)) SetMaskOffset(w, rng.Between(-20, 20), rng.Between(-5, 5));
            const u32 value = static_cast<u32>(rng.Below(4));
            const i32 x = w->MaskLeft + rng.Between(-30, cols + 5), y = w->MaskTop + rng.Between(-5, rows + 2);
            // Where a caller point lands in the plane, and whether the clip lets it be painted.
            const auto paintable = [&](i32 px, i32 py, i32& c, i32& r) {
                const i32 mx = px + w->MaskOffsetX, my = py + w->MaskOffsetY;
                c = mx - w->MaskLeft;
                r = my - w->MaskTop;
                return mx >= w->ClipLeft && mx <= w->ClipRight && my >= w->ClipTop && my <= w->ClipBottom && c >= 0 &&
                       c < cols && r >= 0 && r < rows;
            };
            if (rng.Coin()) {
                const i32 right = x + rng.Between(-2, 70), bottom = y + rng.Between(-1, 12);
                EXPECT_EQ(FillMaskRect(w, x, y, right, bottom, value), 1);
                for (i32 py = y; py <= bottom; ++py)
                    for (i32 px = x; px <= right; ++px) {
                        i32 c, r;
                        if (!paintable(px, py, c, r)) continue;
                        for (int p = 0; p < 2; ++p) model[p][static_cast<size_t>(r) * cols + c] = (value >> p) & 1;
                    }
            } else {
                Mask m = RandomMask(rng, rng.Between(1, 50), rng.Between(1, 9), 40, false);
                const u32 planes = static_cast<u32>(rng.Between(1, 3));
                EXPECT_EQ(PasteMaskBits(w, m.record(), x, y, planes, value), 1);
                for (i32 my = 0; my < m.h(); ++my)
                    for (i32 mx = 0; mx < m.w(); ++mx) {
                        i32 c, r;
                        if (!m.Get(mx, my) || !paintable(x + mx, y + my, c, r)) continue;
                        for (int p = 0; p < 2; ++p)
                            if ((planes >> p) & 1) model[p][static_cast<size_t>(r) * cols + c] = (value >> p) & 1;
                    }
            }
        }
        for (int p = 0; p < 2; ++p)
            for (i32 r = 0; r < rows; ++r)
                for (i32 c = 0; c < cols; ++c)
                    ASSERT_EQ(w.Bit(offsets[p], c, r), model[p][static_cast<size_t>(r) * cols + c] != 0)
                        << "case " << n << " plane " << p << " at " << c << "," << r;
        // Point tests go through the offsets and the clip; rectangle tests only through the offsets.
        for (i32 r = -1; r <= rows; ++r)
            for (i32 c = -1; c <= cols; ++c) {
                const i32 px = c + w->MaskLeft - w->MaskOffsetX, py = r + w->MaskTop - w->MaskOffsetY;
                const i32 mx = c + w->MaskLeft, my = r + w->MaskTop;
                const bool inside = c >= 0 && c < cols && r >= 0 && r < rows;
                const bool clipped = mx >= w->ClipLeft && mx <= w->ClipRight && my >= w->ClipTop && my <= w->ClipBottom;
                for (int p = 0; p < 2; ++p) {
                    const bool bit = inside && model[p][static_cast<size_t>(r) * cols + c] != 0;
                    ASSERT_EQ(TestMaskPoint(w, px, py, p == 1 ? PlatformPlane : ObstaclePlane), bit && clipped ? 1 : 0);
                    ASSERT_EQ(TestMaskRect(w, px, py, 1, 1, p == 1 ? PlatformPlane : 7), bit ? 1 : 0);
                }
            }
    }
}

TEST(BackgroundMask, PointTestsStopAtTheClipRectangle) {
    World w;
    ASSERT_EQ(CreateBackgroundMask(w, 0, 0, 2), 1);
    FillBackgroundMask(w, 2);
    EXPECT_EQ(TestMaskPoint(w, 50, 50, PlatformPlane), 1);
    EXPECT_EQ(TestMaskPoint(w, 50, 50, ObstaclePlane), 0);  // no obstacle plane
    const i32 clip[4] = {10, 10, 40, 40};
    SetMaskClip(w, clip);
    EXPECT_EQ(TestMaskPoint(w, 50, 50, PlatformPlane), 0);
    EXPECT_EQ(TestMaskPoint(w, 40, 40, PlatformPlane), 1);
    EXPECT_EQ(TestMaskRect(w, 50, 50, 2, 2, PlatformPlane), 1);  // not limited by the clip
    SetMaskOffset(w, 20, 0);
    EXPECT_EQ(TestMaskPoint(w, 20, 40, PlatformPlane), 1);
    EXPECT_EQ(TestMaskPoint(w, 21, 40, PlatformPlane), 0);
    // A clip rectangle wider than the mask never reads outside the plane.
    const i32 huge[4] = {-100000, -100000, 100000, 100000};
    SetMaskClip(w, huge);
    SetMaskOffset(w, 0, 0);
    EXPECT_EQ(TestMaskPoint(w, 336, 0, PlatformPlane), 0);
    EXPECT_EQ(TestMaskPoint(w, -1, 0, PlatformPlane), 0);
    EXPECT_EQ(TestMaskPoint(w, 335, 199, PlatformPlane), 1);
    EXPECT_EQ(FillMaskRect(w, -1000, -1000, 1000, 1000, 0), 1);
    EXPECT_EQ(TestMaskRect(w, -1000, -1000, 3000, 3000, PlatformPlane), 0);
    SetMaskClip(w, nullptr);
    EXPECT_EQ(+w->ClipRight, 335);
}

TEST(BackgroundMask, TopEdgePaste) {
    // A mask with columns: 0 set from row 2 to 10, 1 set in rows 3 and 5, 2 empty.
    Mask m(3, 12);
    for (i32 y = 2; y <= 10; ++y) m.Set(0, y);
    m.Set(1, 3);
    m.Set(1, 5);
    World w(64, 32);
    ASSERT_EQ(CreateBackgroundMask(w, 0, 0, 3), 1);
    EXPECT_EQ(PasteTopEdgeBits(w, m.record(), 4, 0), 1);
    const i32 platform = w->PlatformOffset;
    for (i32 y = 0; y < 12; ++y) {
        EXPECT_EQ(w.Bit(platform, 4, y), y >= 2 && y <= 7) << y;
        EXPECT_EQ(w.Bit(platform, 5, y), y == 3 || y == 5) << y;
        EXPECT_FALSE(w.Bit(+w->ObstacleOffset, 4, y));
    }
    // The six rows are copied as they are: clear mask bits clear the plane, and columns without
    // a set pixel are left alone.
    FillBackgroundMask(w, 2);
    PasteTopEdgeBits(w, m.record(), 4, 0);
    for (i32 y = 0; y < 12; ++y) {
        EXPECT_EQ(w.Bit(platform, 5, y), !(y == 4 || y == 6 || y == 7 || y == 8)) << y;
        EXPECT_TRUE(w.Bit(platform, 6, y));
    }
    // Rows above the clip are skipped but count among the six.
    FillBackgroundMask(w, 0);
    const i32 clip[4] = {0, 4, 300, 31};
    SetMaskClip(w, clip);
    PasteTopEdgeBits(w, m.record(), 4, 0);
    for (i32 y = 0; y < 12; ++y) EXPECT_EQ(w.Bit(platform, 4, y), y >= 4 && y <= 7) << y;
    World none(64, 32);
    EXPECT_EQ(PasteTopEdgeBits(none, m.record(), 0, 0), 0);
}

TEST(BackgroundMask, TopEdgePastePastANarrowClip) {
    Mask bar(200, 1);
    for (i32 x = 0; x < 200; ++x) bar.Set(x, 0);
    struct Case {
        i32 clipRight;
        i32 last;  // last plane column the bar reaches
    };
    // A clip ending within 120 pixels of the mask's left edge takes 16 columns more.
    for (const Case& k : {Case{20, 36}, Case{120, 136}, Case{121, 121}, Case{150, 150}}) {
        World w(320, 8);
        ASSERT_EQ(CreateBackgroundMask(w, 0, 0, 2), 1);
        const i32 clip[4] = {0, 0, k.clipRight, 7};
        SetMaskClip(w, clip);
        PasteTopEdgeBits(w, bar.record(), 0, 0);
        for (i32 x = 0; x < 220; ++x) ASSERT_EQ(w.Bit(0, x, 0), x <= k.last) << k.clipRight << " " << x;
    }
    // Never past the planes.
    World small(16, 4);
    ASSERT_EQ(CreateBackgroundMask(small, 0, 0, 2), 1);
    EXPECT_EQ(+small->MaskRight, 31);
    PasteTopEdgeBits(small, bar.record(), 0, 0);
    for (i32 x = 0; x < 32; ++x) EXPECT_TRUE(small.Bit(0, x, 0));
}

TEST(BackgroundMask, ImagesPaintedIntoThePlanes) {
    Context c;
    // A 4 × 8 image solid in its right half.
    std::vector<u8> pixels(4 * 8, 0);
    for (i32 y = 0; y < 8; ++y) pixels[y * 4 + 2] = pixels[y * 4 + 3] = 7;
    const u32 image = AddImage(c, 4, 8, 5, 5, 0, 0, 0, 0, pixels.data(), nullptr);
    World w;
    w->context = c;
    EXPECT_EQ(PasteImageMask(w, image, 10, 20, 3), 0);  // no mask yet: the image's mask is not made
    EXPECT_EQ(GetBankEntry(c, BANK_MASKS, image), nullptr);
    ASSERT_EQ(CreateBackgroundMask(w, 0, 0, 3), 1);
    EXPECT_EQ(PasteImageMask(w, image, 10, 20, 1), 1);
    for (i32 x = 10; x < 14; ++x)
        for (i32 y = 20; y < 28; ++y) {
            EXPECT_EQ(TestMaskPoint(w, x, y, ObstaclePlane), x >= 12) << x << "," << y;
            EXPECT_EQ(TestMaskPoint(w, x, y, PlatformPlane), 0);
        }
    EXPECT_EQ(PasteImageTopEdge(w, image, 10, 20), 1);
    for (i32 y = 18; y < 30; ++y) EXPECT_EQ(TestMaskPoint(w, 13, y, PlatformPlane), y >= 20 && y < 26) << y;
    EXPECT_EQ(PasteImageMask(w, image + 1, 10, 20, 1), 0);
    EXPECT_EQ(PasteMaskBits(w, nullptr, 0, 0, 3, 1), 0);
}

// How sprites test a mask against the background: the plane placed at (MaskLeft, MaskTop), the
// mask at its caller position plus the offsets.
TEST(BackgroundMask, MasksTestedAgainstAPlane) {
    World w(100, 50);
    ASSERT_EQ(CreateBackgroundMask(w, 8, 4, 3), 1);
    SetMaskOffset(w, 3, -2);
    Mask dot(5, 5);
    dot.Set(4, 4);
    ASSERT_EQ(PasteMaskBits(w, dot.record(), 20, 30, 1, 1), 1);  // the obstacle plane only
    const u8* obstacles = detail::BackgroundPlane(w, ObstaclePlane);
    ASSERT_EQ(obstacles, +w->MaskBuffer);
    EXPECT_EQ(detail::BackgroundPlane(w, PlatformPlane), w->MaskBuffer + w->MaskPlaneSize);
    const i32 width = detail::BackgroundPlaneWidth(w), rows = detail::BackgroundPlaneRows(w);
    EXPECT_EQ(width, w.columns());
    EXPECT_EQ(rows, w.rows());
    const auto test = [&](const u8* plane, i32 x, i32 y) {
        return TestMaskOverlap(plane, dot.bits(), w->MaskLeft, w->MaskTop, width, rows, x + w->MaskOffsetX,
                               y + w->MaskOffsetY, 5, 5);
    };
    EXPECT_EQ(test(obstacles, 20, 30), 1);
    EXPECT_EQ(test(obstacles, 21, 30), 0);
    EXPECT_EQ(test(obstacles, 16, 26), 0);
    EXPECT_EQ(test(detail::BackgroundPlane(w, PlatformPlane), 20, 30), 0);
    FreeBackgroundMask(w);
    EXPECT_EQ(detail::BackgroundPlane(w, ObstaclePlane), nullptr);
}

// --- scrolling ---

TEST(BackgroundMask, ScrollMovesWholeBytesAndReportsTheStaleStrips) {
    World w;
    ASSERT_EQ(CreateBackgroundMask(w, 0, 0, 3), 1);
    FillMaskRect(w, 0, 0, 7, 0, 1);
    i32 r1[4] = {}, r2[4] = {};
    EXPECT_EQ(ScrollBackgroundMask(w, 3, 0, r1, r2), 1);
    EXPECT_EQ(+w->MaskOffsetX, 5);
    EXPECT_EQ(+w->MaskBuffer[0], 0xFF);  // stale: keeps its bits
    EXPECT_EQ(+w->MaskBuffer[1], 0xFF);  // moved one byte right
    EXPECT_EQ(+w->MaskBuffer[2], 0x00);
    EXPECT_EQ(std::vector<i32>(r1, r1 + 4), (std::vector<i32>{0, 0, 31, 199}));
    EXPECT_EQ(std::vector<i32>(r2, r2 + 4), (std::vector<i32>{0, 0, 335, 199}));
    // The painted pixels follow the scroll.
    EXPECT_EQ(TestMaskPoint(w, 3, 0, ObstaclePlane), 1);
    EXPECT_EQ(TestMaskPoint(w, 10, 0, ObstaclePlane), 1);
    EXPECT_EQ(TestMaskPoint(w, 11, 0, ObstaclePlane), 0);

    // Nothing to move: neither rectangle is written.
    i32 s1[4] = {9, 9, 9, 9}, s2[4] = {9, 9, 9, 9};
    EXPECT_EQ(ScrollBackgroundMask(w, 0, 0, s1, s2), 0);
    EXPECT_EQ(ScrollBackgroundMask(w, 2, 0, s1, s2), 0);  // 5 − 2 stays inside the byte
    EXPECT_EQ(+w->MaskOffsetX, 3);
    EXPECT_EQ(s1[0], 9);
    EXPECT_EQ(s2[0], 9);
    // Without rectangles only the offsets are set.
    EXPECT_EQ(ScrollBackgroundMask(w, -4, 6, nullptr, nullptr), 0);
    EXPECT_EQ(+w->MaskOffsetX, -4);
    EXPECT_EQ(+w->MaskOffsetY, 6);
    EXPECT_EQ(+w->MaskBuffer[1], 0xFF);

    struct Case {
        i32 dx, dy;
        i32 r1[4], r2[4];
    };
    const Case cases[] = {
        {-9, 0, {335 - 8 - 7, 0, 335, 199}, {0, 0, 335, 199}},  // one byte left
        {-17, 0, {335 - 16 - 7, 0, 335, 199}, {0, 0, 335, 199}},
        {16, 0, {0, 0, 0 + 2 * 8 + 15, 199}, {0, 0, 335, 199}},  // (1 − (−2)) & ~1 = 2
        {0, 5, {0, 0, 15, 199}, {0, 0, 335, 4}},
        {0, -5, {0, 0, 15, 199}, {0, 194, 335, 199}},
        {0, 1000, {0, 0, 15, 199}, {0, 0, 335, 199}},  // cut to the mask
        {-100000, 0, {0, 0, 335, 199}, {0, 0, 335, 199}},
    };
    for (const Case& k : cases) {
        World v;
        ASSERT_EQ(CreateBackgroundMask(v, 0, 0, 1), 1);
        i32 a[4] = {}, b[4] = {};
        EXPECT_EQ(ScrollBackgroundMask(v, k.dx, k.dy, a, b), 1) << k.dx << "," << k.dy;
        EXPECT_EQ(std::vector<i32>(a, a + 4), std::vector<i32>(k.r1, k.r1 + 4)) << k.dx << "," << k.dy;
        EXPECT_EQ(std::vector<i32>(b, b + 4), std::vector<i32>(k.r2, k.r2 + 4)) << k.dx << "," << k.dy;
    }
}

// After any scroll, every pixel outside the stale strips holds the bit it came from, and a caller
// point moved by (dx, dy) answers what the point answered before, in both planes.
TEST(BackgroundMask, ScrolledContentStaysWhereTheViewPutsIt) {
    test::Rng rng{5};
    for (int n = 0; n < 200; ++n) {
        World w(rng.Between(16, 120), rng.Between(1, 30));
        ASSERT_EQ(CreateBackgroundMask(w, rng.Between(0, 20), rng.Between(0, 4), rng.Coin() ? 3 : 1), 1);
        const i32 planes = w->PlatformOffset != 0 ? 2 : 1;
        for (u8* p = w->MaskBuffer; p < w->MaskBuffer + planes * w->MaskPlaneSize; ++p)
            *p = static_cast<u8>(rng.Next());
        w->MaskOffsetX = rng.Between(0, 7);
        const i32 dx = rng.OneIn(4) ? rng.Between(-300, 300) : rng.Between(-20, 20);
        const i32 dy = rng.OneIn(4) ? rng.Between(-40, 40) : rng.Between(-3, 3);
        const std::vector<u8> old(w->MaskBuffer, w->MaskBuffer + planes * w->MaskPlaneSize);
        const i32 offsetBefore = w->MaskOffsetX;
        i32 r1[4] = {}, r2[4] = {};
        const int moved = ScrollBackgroundMask(w, dx, dy, r1, r2);
        ASSERT_GE(+w->MaskOffsetX, 0);
        ASSERT_LE(+w->MaskOffsetX, 7);
        const i32 cols = w.columns(), rows = w.rows();
        const i32 c = (offsetBefore - dx - w->MaskOffsetX) / 8;
        ASSERT_EQ(moved, c != 0 || dy != 0 ? 1 : 0);
        for (i32 p = 0; p < planes; ++p) {
            const i32 plane = p * w->MaskPlaneSize;
            for (i32 row = 0; row < rows; ++row)
                for (i32 col = 0; col < cols; ++col) {
                    // Where this plane pixel's content came from.
                    const i32 fromCol = col + 8 * c, fromRow = row - dy;
                    const bool fresh = moved && (col + w->MaskLeft >= r1[0] && col + w->MaskLeft <= r1[2]);
                    const bool freshRow = moved && dy != 0 && row + w->MaskTop >= r2[1] && row + w->MaskTop <= r2[3];
                    if (fresh || freshRow) continue;
                    ASSERT_TRUE(fromCol >= 0 && fromCol < cols && fromRow >= 0 && fromRow < rows)
                        << "case " << n << ": a pixel outside the stale strips has no source";
                    const bool was = (old[plane + fromRow * w->MaskRowBytes + (fromCol >> 3)] >> (fromCol & 7)) & 1;
                    ASSERT_EQ(w.Bit(plane, col, row), was) << "case " << n << " at " << col << "," << row;
                    const i32 px = fromCol + w->MaskLeft - offsetBefore, py = fromRow + w->MaskTop - w->MaskOffsetY;
                    ASSERT_EQ(TestMaskPoint(w, px + dx, py + dy, p == 1 ? PlatformPlane : ObstaclePlane), was ? 1 : 0)
                        << "case " << n;
                }
        }
    }
}

// --- pixel overlap of two surfaces ---

namespace {

// The raw pixel at a position given in the surface's own (origin) coordinates; false outside it.
bool RawAt(const cSurface& s, i32 x, i32 y, u32& raw) {
    const BitmapDesc& d = s.impl->desc;
    x -= s.originX;
    y -= s.originY;
    if (x < 0 || y < 0 || x >= d.width || y >= d.height) return false;
    raw = 0;
    std::memcpy(&raw, d.Pixel(x, y), static_cast<size_t>(d.bytesPerPixel));
    return true;
}

}  // namespace

TEST(PixelOverlap, MatchesThePixelByPixelAnswer) {
    test::Rng rng{31};
    int hits = 0;
    for (int n = 0; n < 300; ++n) {
        const i32 bits = (n % 5 == 0) ? 8 : (n % 5 == 1) ? 16 : (n % 5 == 2) ? 24 : (n % 5 == 3) ? 32 : 15;
        cSurface a, b;
        a.Create(rng.Between(1, 30), rng.Between(1, 20), Prototype(bits));
        b.Create(rng.Between(1, 30), rng.Between(1, 20), Prototype(bits));
        for (cSurface* s : {&a, &b}) {
            s->SetTransparentColor(bits == 8 ? 0 : Rgb(255, 0, 255));
            s->Fill(s->GetTransparentColor());
            const int count = rng.Between(0, s->GetWidth() * s->GetHeight() / 4);
            for (int k = 0; k < count; ++k)
                s->SetPixel(rng.Below(s->GetWidth()), rng.Below(s->GetHeight()),
                            bits == 8 ? (SURFACE_PALETTE_INDEX | 9) : Rgb(10, 20, 30));
        }
        a.SetOrigin(rng.Between(-3, 3), rng.Between(-3, 3));
        const i32 x = rng.Between(-6, a.GetWidth()) + a.originX, y = rng.Between(-6, a.GetHeight()) + a.originY;
        const i32 ox = rng.Between(-6, b.GetWidth()), oy = rng.Between(-6, b.GetHeight());
        const i32 w = rng.Between(0, 35), h = rng.Between(0, 25);
        int expected = 0;
        for (i32 j = 0; j < h && !expected; ++j)
            for (i32 i = 0; i < w && !expected; ++i) {
                u32 pa = 0, pb = 0;
                if (RawAt(a, x + i, y + j, pa) && RawAt(b, ox + i, oy + j, pb))
                    expected = pa != a.GetTransparentRaw() && pb != b.GetTransparentRaw();
            }
        ASSERT_EQ(a.TestPixelOverlap(&b, ox, oy, x, y, w, h), expected) << "case " << n;
        hits += expected;
    }
    EXPECT_GT(hits, 15);
    EXPECT_LT(hits, 240);
}

TEST(PixelOverlap, SurfacesItCannotCompare) {
    cSurface a, b, empty;
    a.Create(4, 4, Prototype(16));
    b.Create(4, 4, Prototype(32));
    a.Fill(0);
    b.Fill(0);
    EXPECT_EQ(a.TestPixelOverlap(&b, 0, 0, 0, 0, 4, 4), 1);  // different pixel sizes
    EXPECT_EQ(a.TestPixelOverlap(&a, 0, 0, 0, 0, 4, 4), 0);
    EXPECT_EQ(a.TestPixelOverlap(nullptr, 0, 0, 0, 0, 4, 4), 0);
    EXPECT_EQ(a.TestPixelOverlap(&empty, 0, 0, 0, 0, 4, 4), 0);
    EXPECT_EQ(empty.TestPixelOverlap(&a, 0, 0, 0, 0, 4, 4), 0);
    // A run-length coded image is compared through its plain pixels.
    Context c;
    std::vector<u8> pixels = {0, 5, 0, 0, 0, 0, 0, 0};
    const u32 image = AddImage(c, 4, 2, 0, 0, 0, 0, 0, 0x80, pixels.data(), nullptr);
    ASSERT_EQ(GetImage(c, image)->flags, ImageRunLength);
    cSurface coded, plain;
    ASSERT_EQ(ImageToSurface(c, image, &coded, 0), 1);
    plain.Create(4, 2, Prototype(8));
    plain.Fill(0);
    plain.SetPixelIndex(1, 0, 3);
    EXPECT_EQ(coded.TestPixelOverlap(&plain, 0, 0, 0, 0, 4, 2), 1);
    EXPECT_EQ(coded.TestPixelOverlap(&plain, 1, 1, 0, 0, 4, 1), 0);
    ReleaseSurfaceImage(&coded);
}
