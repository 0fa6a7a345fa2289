// The content queries: the bounding box of the visible pixels, cropping to it, and the blank test.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "korvel/surface.h"
#include "support/test_support.h"
#include "surface/pixel_formats.h"
#include "surface/surface_classes.h"

using namespace korvel;

namespace {

cSurface* Prototype(i32 bits) {
    cSurface* p = nullptr;
    GetSurfacePrototype(&p, bits, 0, 0);
    return p;
}

u32 Raw(const cSurface& s, i32 x, i32 y) {
    const BitmapDesc& d = s.GetImpl()->desc;
    return pix::LoadRaw(d.Pixel(x, y), d.bytesPerPixel);
}

void PutRaw(cSurface& s, i32 x, i32 y, u32 v) {
    const BitmapDesc& d = s.GetImpl()->desc;
    pix::StoreRaw(d.Pixel(x, y), d.bytesPerPixel, v);
}

void FillRaw(cSurface& s, u32 raw) {
    for (i32 y = 0; y < s.GetHeight(); ++y)
        for (i32 x = 0; x < s.GetWidth(); ++x) PutRaw(s, x, y, raw);
}

// A surface with the given transparent colour, transparent everywhere.
void Plain(cSurface& s, i32 w, i32 h, i32 bits, u32 transparent = 0) {
    s.Create(w, h, Prototype(bits));
    ASSERT_TRUE(s.IsValid());
    s.SetTransparentColor(transparent);
    FillRaw(s, s.GetTransparentRaw());
}

u8& AlphaAt(const cSurface& s, i32 x, i32 y) {
    return s.GetAlphaPointer()[static_cast<i64>(y) * s.GetAlphaRowStep() + x];
}

struct Rect {
    i32 v[4];
    bool operator==(const Rect& o) const { return std::memcmp(v, o.v, sizeof v) == 0; }
};

std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "(" << r.v[0] << ", " << r.v[1] << ", " << r.v[2] << ", " << r.v[3] << ")";
}

// A run-length coded copy (key 0) of a plain surface; the block lives as long as the object.
struct Coded {
    std::vector<u8> block;
    cSurface surface;
};

void Code(Coded& c, const cSurface& plain, int depthCode) {
    const BitmapDesc& d = plain.GetImpl()->desc;
    c.block = test::CodeRows(*d.routines, d.firstRow, d.width, d.height, d.rowStep, 0);
    c.surface.Attach(NewImpl<cImageSurface>(depthCode, d.palette, d.width, d.height, 0u, c.block.data(), nullptr, true));
    ASSERT_TRUE(IsRleRoutines(c.surface.GetImpl()->desc.routines));
}

struct Dot {
    i32 x, y;
    u32 raw;
};

}  // namespace

TEST(ContentRect, BoundsOfTheVisiblePixels) {
    struct Case {
        const char* what;
        i32 bits, w, h;
        u32 transparent;  // colour given to SetTransparentColor
        std::vector<Dot> dots;
        int result;
        Rect rect;
    };
    const Case cases[] = {
        {"2 x 2 is too small", 24, 2, 2, 0, {{0, 0, 5}}, 0, {}},
        {"1 x 1 is too small", 8, 1, 1, 0, {{0, 0, 5}}, 0, {}},
        {"3 x 1 is not", 8, 3, 1, 0, {{1, 0, 5}}, 1, {{1, 0, 2, 1}}},
        {"1 x 3 neither", 16, 1, 3, 0, {{0, 2, 5}}, 1, {{0, 2, 1, 3}}},
        {"nothing visible", 24, 10, 10, 0, {}, 1, {{9, 9, 1, 1}}},
        {"one pixel", 15, 10, 10, 0, {{3, 4, 1}}, 1, {{3, 4, 4, 5}}},
        {"two corners", 32, 7, 5, 0, {{0, 4, 1}, {6, 0, 1}}, 1, {{0, 0, 7, 5}}},
        {"scattered", 8, 9, 8, 0, {{5, 1, 3}, {2, 6, 3}, {7, 3, 3}}, 1, {{2, 1, 8, 7}}},
        {"a fourth byte alone is visible", 32, 6, 6, 0, {{2, 3, 0xFF000000u}}, 1, {{2, 3, 3, 4}}},
        // Red is transparent here: raw 0xFF0000 at 24 bits; black is visible.
        {"another transparent colour", 24, 6, 6, 0x0000FF, {{1, 1, 0}, {4, 2, 0}}, 1, {{1, 1, 5, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cSurface s;
        Plain(s, c.w, c.h, c.bits, c.transparent);
        for (const Dot& d : c.dots) PutRaw(s, d.x, d.y, d.raw);
        Rect r{{-7, -7, -7, -7}};
        EXPECT_EQ(s.GetContentRect(r.v), c.result);
        if (c.result) EXPECT_EQ(r, c.rect);
    }
    cSurface s;
    Plain(s, 5, 5, 24);
    EXPECT_EQ(s.GetContentRect(nullptr), 0);
    cSurface empty;
    Rect r{};
    EXPECT_EQ(empty.GetContentRect(r.v), 0);
}

TEST(ContentRect, TheAlphaPlaneDecides) {
    cSurface s;
    Plain(s, 8, 6, 24);
    FillRaw(s, 0x123456);  // every pixel visible by colour
    ASSERT_NE(s.CreateAlpha(), nullptr);
    Rect r{};
    EXPECT_EQ(s.GetContentRect(r.v), 1);
    EXPECT_EQ(r, (Rect{{7, 5, 1, 1}}));
    AlphaAt(s, 2, 3) = 1;
    AlphaAt(s, 5, 4) = 255;
    EXPECT_EQ(s.GetContentRect(r.v), 1);
    EXPECT_EQ(r, (Rect{{2, 3, 6, 5}}));
    // A coded image is read through a plain copy.
    cSurface plain;
    Plain(plain, 9, 4, 24);
    PutRaw(plain, 3, 1, 0x010203);
    PutRaw(plain, 6, 2, 0x010203);
    Coded coded;
    Code(coded, plain, 4);
    EXPECT_EQ(coded.surface.GetContentRect(r.v), 1);
    EXPECT_EQ(r, (Rect{{3, 1, 7, 3}}));
}

TEST(CropToContent, KeepsTheContentWithItsAlpha) {
    cSurface s;
    Plain(s, 10, 8, 16);
    for (i32 y = 2; y < 5; ++y)
        for (i32 x = 3; x < 7; ++x) PutRaw(s, x, y, static_cast<u32>(0x100 * y + x));
    PutRaw(s, 4, 3, 0);  // a hole inside the box stays
    ASSERT_NE(s.CreateAlpha(), nullptr);
    for (i32 y = 2; y < 5; ++y)
        for (i32 x = 3; x < 7; ++x) AlphaAt(s, x, y) = static_cast<u8>(10 * y + x);
    s.SetOrigin(100, 200);
    s.SetTransparentColor(0xF8FCF8);
    const u32 key = s.GetTransparentColor();
    // The box is found on the alpha plane: the pixels outside it are transparent there.
    Rect r{};
    ASSERT_EQ(s.CropToContent(r.v), 1);
    EXPECT_EQ(r, (Rect{{3, 2, 7, 5}}));
    ASSERT_EQ(s.GetWidth(), 4);
    ASSERT_EQ(s.GetHeight(), 3);
    EXPECT_EQ(s.GetDepth(), 16);
    EXPECT_EQ(s.GetTransparentColor(), key);
    EXPECT_EQ(s.GetOrigin().x, 100);
    ASSERT_TRUE(s.HasAlpha());
    for (i32 y = 0; y < 3; ++y)
        for (i32 x = 0; x < 4; ++x) {
            EXPECT_EQ(Raw(s, x, y), x == 1 && y == 1 ? 0u : static_cast<u32>(0x100 * (y + 2) + x + 3)) << x << "," << y;
            EXPECT_EQ(AlphaAt(s, x, y), 10 * (y + 2) + x + 3) << x << "," << y;
        }
    // Already cropped: nothing to do.
    EXPECT_EQ(s.CropToContent(r.v), 0);
    EXPECT_EQ(r, (Rect{{0, 0, 4, 3}}));
    EXPECT_EQ(s.GetWidth(), 4);
}

TEST(CropToContent, RefusalsLeaveTheSurfaceAlone) {
    // All transparent: the box is (9, 9, 1, 1), −8 wide, so there is nothing to crop.
    cSurface s;
    Plain(s, 10, 10, 24);
    Rect r{};
    EXPECT_EQ(s.CropToContent(r.v), 0);
    EXPECT_EQ(r, (Rect{{9, 9, 1, 1}}));
    EXPECT_EQ(s.CropToContent(), 0);
    EXPECT_EQ(s.GetWidth(), 10);
    // Too small to ask.
    cSurface tiny;
    Plain(tiny, 2, 2, 24);
    PutRaw(tiny, 0, 0, 1);
    EXPECT_EQ(tiny.CropToContent(), 0);
    // Content across the full width but not the full height is cropped (and the other way).
    cSurface wide;
    Plain(wide, 6, 6, 32);
    PutRaw(wide, 0, 2, 7);
    PutRaw(wide, 5, 3, 8);
    ASSERT_EQ(wide.CropToContent(), 1);
    EXPECT_EQ(wide.GetWidth(), 6);
    EXPECT_EQ(wide.GetHeight(), 2);
    EXPECT_EQ(Raw(wide, 0, 0), 7u);
    EXPECT_EQ(Raw(wide, 5, 1), 8u);
    // No memory for the copy, or for its alpha plane: unchanged. The content is 2 × 1, so the
    // copy's rows are 8 bytes and its plane 4.
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha);
        cSurface full;
        Plain(full, 6, 5, 24);
        PutRaw(full, 2, 2, 9);
        PutRaw(full, 3, 2, 10);
        if (alpha) {
            ASSERT_NE(full.CreateAlpha(), nullptr);
            AlphaAt(full, 2, 2) = 200;
            AlphaAt(full, 3, 2) = 100;
        }
        cSurfaceImpl* before = full.GetImpl();
        {
            test::FailAllocations fail([&](size_t, size_t size) { return !alpha || size == 4; });
            EXPECT_EQ(full.CropToContent(), 0);
        }
        EXPECT_EQ(full.GetImpl(), before);
        EXPECT_EQ(full.GetWidth(), 6);
        ASSERT_EQ(full.CropToContent(), 1);
        EXPECT_EQ(full.GetWidth(), 2);
        EXPECT_EQ(Raw(full, 0, 0), 9u);
        EXPECT_EQ(Raw(full, 1, 0), 10u);
        EXPECT_EQ(full.HasAlpha(), alpha ? 1 : 0);
        if (alpha) EXPECT_EQ(AlphaAt(full, 1, 0), 100);
    }
    cSurface empty;
    EXPECT_EQ(empty.CropToContent(), 0);
}

TEST(CropToContent, CodedImages) {
    cSurface plain;
    Plain(plain, 8, 5, 24);
    PutRaw(plain, 2, 1, 0x0A0B0C);
    PutRaw(plain, 5, 3, 0x0D0E0F);
    Coded coded;
    Code(coded, plain, 4);
    Rect r{};
    ASSERT_EQ(coded.surface.CropToContent(r.v), 1);
    EXPECT_EQ(r, (Rect{{2, 1, 6, 4}}));
    ASSERT_EQ(coded.surface.GetWidth(), 4);
    EXPECT_EQ(Raw(coded.surface, 0, 0), 0x0A0B0Cu);
    EXPECT_EQ(Raw(coded.surface, 3, 2), 0x0D0E0Fu);
    EXPECT_EQ(Raw(coded.surface, 1, 1), 0u);
}

TEST(IsBlank, EveryPixelTransparent) {
    struct Case {
        const char* what;
        i32 bits;
        u32 transparent;  // colour
        std::vector<Dot> dots;  // raw values written over the transparent value
        int blank;
    };
    const Case cases[] = {
        {"8 bits, all index 0", 8, 0, {}, 1},
        {"8 bits, one index 1", 8, 0, {{4, 2, 1}}, 0},
        {"15 bits, the unused top bit counts", 15, 0, {{0, 0, 0x8000}}, 0},
        {"16 bits, last pixel", 16, 0, {{6, 4, 1}}, 0},
        {"24 bits, odd width leaves a tail byte", 24, 0, {{6, 4, 0x010000}}, 0},
        {"24 bits, blank", 24, 0, {}, 1},
        {"24 bits, keyed on white", 24, 0xFFFFFF, {}, 1},
        {"24 bits, black on a white key", 24, 0xFFFFFF, {{3, 1, 0}}, 0},
        {"32 bits, fourth byte alone", 32, 0, {{5, 3, 0x01000000}}, 0},
        {"32 bits, keyed on blue", 32, 0xFF0000, {}, 1},
        {"16 bits, keyed", 16, 0x00FC00, {}, 1},
        {"16 bits, keyed, one other", 16, 0x00FC00, {{2, 2, 0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cSurface s;
        Plain(s, 7, 5, c.bits, c.transparent);
        for (const Dot& d : c.dots) PutRaw(s, d.x, d.y, d.raw);
        EXPECT_EQ(s.IsBlank(), c.blank);
        // A coded copy gives the same answer (coded against black, so keyed cases are skipped).
        if (c.transparent == 0 && c.bits != 15) {
            Coded coded;
            Code(coded, s, c.bits == 8 ? 3 : c.bits == 16 ? 7 : c.bits == 24 ? 4 : 8);
            EXPECT_EQ(coded.surface.IsBlank(), c.blank);
        }
    }
    cSurface empty;
    EXPECT_EQ(empty.IsBlank(), 0);
}

TEST(IsBlank, OnlyTheAlphaPlaneCounts) {
    cSurface s;
    Plain(s, 5, 3, 24);
    FillRaw(s, 0xABCDEF);  // visible by colour everywhere
    ASSERT_NE(s.CreateAlpha(), nullptr);
    EXPECT_EQ(s.IsBlank(), 1);
    AlphaAt(s, 4, 2) = 1;
    EXPECT_EQ(s.IsBlank(), 0);
    // Transparent by colour, visible by alpha.
    Plain(s, 5, 3, 24);
    ASSERT_NE(s.CreateAlpha(), nullptr);
    AlphaAt(s, 0, 0) = 255;
    EXPECT_EQ(s.IsBlank(), 0);
}
