// Mirroring, rotation by any angle and by quarter turns, the rotated size and the rotation entry
// points. Expected pixels are worked out by hand from the single-precision walk (and, for the
// 30-degree pictures, by a separate single-precision model of it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "korvel/palette.h"
#include "korvel/surface.h"
#include "support/test_support.h"
#include "surface/pixel_formats.h"
#include "surface/surface_classes.h"

using namespace korvel;

namespace {

constexpr i32 kDepths[] = {8, 15, 16, 24, 32};

cSurface* Prototype(i32 bits) {
    cSurface* p = nullptr;
    GetSurfacePrototype(&p, bits, 0, 0);
    return p;
}

// 8-bit surfaces get a palette whose 255 colours are far apart (distinct in the top bits of every
// channel, none black): a colour read from an entry always finds that entry again. Channels step
// by 32 (red, green) and 64 (blue, from 0x20), so halfway blends of two entries are entries too.
const LogPalette256& SpreadPalette() {
    static const LogPalette256 table = [] {
        LogPalette256 t{};
        t.version = 0x300;
        t.count = 256;
        for (int i = 1; i < 256; ++i)
            t.entries[i] = PaletteEntry{u8((i & 7) << 5), u8(((i >> 3) & 7) << 5), u8((((i >> 6) & 3) << 6) | 0x20), 0};
        return t;
    }();
    return table;
}

void Make(cSurface& s, i32 w, i32 h, i32 bits) {
    s.Create(w, h, Prototype(bits));
    ASSERT_TRUE(s.IsValid());
    if (bits == 8) ASSERT_EQ(s.SetPaletteFromTable(&SpreadPalette(), 0), 1);
}

u32 Raw(const cSurface& s, i32 x, i32 y) {
    const BitmapDesc& d = s.GetImpl()->desc;
    return pix::LoadRaw(d.Pixel(x, y), d.bytesPerPixel);
}

void PutRaw(cSurface& s, i32 x, i32 y, u32 v) {
    const BitmapDesc& d = s.GetImpl()->desc;
    pix::StoreRaw(d.Pixel(x, y), d.bytesPerPixel, v);
}

std::vector<u32> Raws(const cSurface& s) {
    std::vector<u32> out;
    for (i32 y = 0; y < s.GetHeight(); ++y)
        for (i32 x = 0; x < s.GetWidth(); ++x) out.push_back(Raw(s, x, y));
    return out;
}

u8& AlphaAt(const cSurface& s, i32 x, i32 y) {
    return s.GetAlphaPointer()[static_cast<i64>(y) * s.GetAlphaRowStep() + x];
}

std::vector<u32> Alphas(const cSurface& s) {
    std::vector<u32> out;
    for (i32 y = 0; y < s.GetHeight(); ++y)
        for (i32 x = 0; x < s.GetWidth(); ++x) out.push_back(AlphaAt(s, x, y));
    return out;
}

u32 ColourAt(const cSurface& s, i32 x, i32 y) {
    u32 c = 0;
    EXPECT_EQ(s.GetPixel(x, y, &c), 1);
    return c;
}

// Distinct raw values per depth (k < 255): 8-bit indices of the spread palette, 15-bit values
// without bit 15 and 32-bit values with a fourth byte, so that whole pixels must be moved.
u32 Tag(i32 bits, int k) {
    const u32 n = static_cast<u32>(k + 1);
    switch (bits) {
        case 8: return n;
        case 15: return (0x1235u * n) & 0x7FFF;
        case 16: return (0x1235u * n) & 0xFFFF;
        case 24: return 0x030201u * n;
        default: return 0xA0000000u | (0x030201u * n);
    }
}

// A w × h surface whose pixel (x, y) holds Tag(y × w + x).
void Tagged(cSurface& s, i32 w, i32 h, i32 bits) {
    Make(s, w, h, bits);
    for (i32 y = 0; y < h; ++y)
        for (i32 x = 0; x < w; ++x) PutRaw(s, x, y, Tag(bits, y * w + x));
}

// The raw value a rotation stores where it covers nothing.
u32 FillRaw(const cSurface& dest, u32 colour) {
    if (dest.GetDepth() == 8) return static_cast<u32>(dest.GetNearestIndex(colour));
    return ColourToRaw(dest.GetDepth(), colour);
}

void FillAll(cSurface& s, u32 raw) {
    for (i32 y = 0; y < s.GetHeight(); ++y)
        for (i32 x = 0; x < s.GetWidth(); ++x) PutRaw(s, x, y, raw);
}

// A run-length coded image over plain rows (key 0); the block lives as long as the object.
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

constexpr u32 kFill = 0x00336699;  // red 0x99, green 0x66, blue 0x33

}  // namespace

// --- Rotate: copies, quarter and half turns through the entry points ---

TEST(Rotate, ZeroAndHalfTurnCopyWithoutChecks) {
    // 24 bits onto 16 bits: the copy converts, whatever the antialias flag says; the alpha plane
    // comes along and, for 180 degrees, is mirrored with the pixels.
    cSurface src, dst;
    Make(src, 3, 2, 24);
    const u32 colours[6] = {0x000008, 0x001000, 0x180000, 0x202020, 0x0000F8, 0xF8FC00};
    for (int k = 0; k < 6; ++k) src.SetPixel(k % 3, k / 3, colours[k]);
    ASSERT_NE(src.CreateAlpha(), nullptr);
    for (int k = 0; k < 6; ++k) AlphaAt(src, k % 3, k / 3) = static_cast<u8>(10 * (k + 1));
    for (i32 angle : {0, 180}) {
        SCOPED_TRACE(angle);
        Make(dst, 3, 2, 16);
        ASSERT_EQ(src.GetImpl()->Rotate(dst.GetImpl(), angle, 1, 0xFFFFFF, 1), 1);
        ASSERT_TRUE(dst.HasAlpha());
        for (i32 y = 0; y < 2; ++y)
            for (i32 x = 0; x < 3; ++x) {
                const i32 sx = angle == 0 ? x : 2 - x, sy = angle == 0 ? y : 1 - y;
                EXPECT_EQ(ColourAt(dst, x, y), colours[sy * 3 + sx]) << x << "," << y;
                EXPECT_EQ(AlphaAt(dst, x, y), 10 * (sy * 3 + sx + 1)) << x << "," << y;
            }
    }
    // Any other angle needs equal depths.
    EXPECT_EQ(src.GetImpl()->Rotate(dst.GetImpl(), 45, 0, 0, 0), 0);
    EXPECT_EQ(src.GetImpl()->Rotate(nullptr, 45, 0, 0, 0), 0);
    EXPECT_EQ(src.GetImpl()->Rotate(nullptr, 0, 0, 0, 0), 0);
}

TEST(Rotate, EntryPointsReduceTheAngle) {
    cSurface src;
    Tagged(src, 4, 3, 32);
    // The pictures of the reduced angles, made directly.
    cSurface copy, half, ccw, cw, ten;
    Make(copy, 4, 3, 32);
    ASSERT_EQ(src.Blit(&copy), 1);
    Make(half, 4, 3, 32);
    ASSERT_EQ(src.Blit(&half), 1);
    ASSERT_EQ(half.ReverseX(), 1);
    ASSERT_EQ(half.ReverseY(), 1);
    Make(ccw, 3, 4, 32);
    ASSERT_EQ(src.Rotate90(&ccw, 0), 1);
    Make(cw, 3, 4, 32);
    ASSERT_EQ(src.Rotate90(&cw, 1), 1);
    Make(ten, 4, 3, 32);
    ASSERT_EQ(src.GetImpl()->Rotate(ten.GetImpl(), 10, 0, kFill, 0), 1);

    const struct {
        i32 angle;
        const cSurface* expected;
    } cases[] = {{360, &copy}, {-360, &copy}, {0, &copy}, {-180, &half}, {540, &half}, {450, &ccw},
                 {-270, &ccw}, {-90, &cw}, {630, &cw}, {370, &ten}, {-350, &ten}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        cSurface dst;
        Make(dst, c.expected->GetWidth(), c.expected->GetHeight(), 32);
        EXPECT_EQ(src.Rotate(&dst, c.angle, 0, kFill, 0), 1);
        EXPECT_EQ(Raws(dst), Raws(*c.expected));
        cSurface made;
        EXPECT_EQ(src.CreateRotatedSurface(&made, c.angle, 0, kFill, 0), 1);
        if (c.expected != &ten) EXPECT_EQ(Raws(made), Raws(*c.expected));
    }
    EXPECT_EQ(src.Rotate(nullptr, 90, 0, 0, 0), 0);

    // Radians truncate to whole degrees; pi and pi / 2 give exactly 180 and 90.
    const struct {
        double radians;
        const cSurface* expected;
    } radians[] = {{3.15, &half},   {std::numbers::pi, &half},     {std::numbers::pi / 2, &ccw},
                   {1.58, &ccw},   {-1.58, &cw},                  {2 * std::numbers::pi, &copy}};
    for (const auto& c : radians) {
        SCOPED_TRACE(c.radians);
        cSurface dst;
        Make(dst, c.expected->GetWidth(), c.expected->GetHeight(), 32);
        EXPECT_EQ(src.RotateRadians(&dst, c.radians, 0, kFill, 77), 1);
        EXPECT_EQ(Raws(dst), Raws(*c.expected));
        cSurface made;
        EXPECT_EQ(src.CreateRotatedSurfaceRadians(&made, c.radians, 0, kFill, 77), 1);
        EXPECT_EQ(Raws(made), Raws(*c.expected));
    }
    cSurface dst;
    Make(dst, 4, 3, 32);
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(src.RotateRadians(&dst, bad, 0, 0, 0), 0);
        EXPECT_EQ(src.CreateRotatedSurfaceRadians(&dst, bad, 0, 0, 0), 0);
    }
    // Huge but finite: reduced exactly (1e6 radians is 57295779 degrees, 339 after reduction).
    cSurface a, b;
    Make(a, 4, 3, 32);
    Make(b, 4, 3, 32);
    FillAll(a, 0);
    FillAll(b, 0);  // blends keep the fourth byte, which a new surface leaves undefined
    EXPECT_EQ(src.RotateRadians(&a, 1e6, 1, kFill, 0), 1);
    EXPECT_EQ(src.Rotate(&b, 339, 1, kFill, 1), 1);
    EXPECT_EQ(Raws(a), Raws(b));
}

TEST(Rotate, RadiansKeyOutTheFillColour) {
    // RotateRadians always keys: a source pixel of the fill colour becomes fill, a neighbour of
    // that colour is replaced by the pixel itself. 0.5 radians is 28 degrees.
    cSurface src;
    Make(src, 4, 4, 24);
    for (i32 y = 0; y < 4; ++y)
        for (i32 x = 0; x < 4; ++x) src.SetPixel(x, y, Rgb(40 * x, 50 * y, 100));
    src.SetPixel(1, 1, kFill);
    src.SetPixel(2, 2, kFill);
    cSurface viaRadians, keyed, plain;
    for (cSurface* s : {&viaRadians, &keyed, &plain}) Make(*s, 4, 4, 24);
    ASSERT_EQ(src.RotateRadians(&viaRadians, 0.5, 1, kFill, 0), 1);
    ASSERT_EQ(src.Rotate(&keyed, 28, 1, kFill, 1), 1);
    ASSERT_EQ(src.Rotate(&plain, 28, 1, kFill, 0), 1);
    EXPECT_EQ(Raws(viaRadians), Raws(keyed));
    EXPECT_NE(Raws(keyed), Raws(plain));
}

// --- Rotate: the walk ---

TEST(Rotate, NearestHandCasesAtEveryDepth) {
    for (i32 bits : kDepths) {
        SCOPED_TRACE(bits);
        // 45 degrees, 2 × 2 onto 2 × 2: the positions are (1, -0.41), (1.71, 0.29) in the top
        // row and (0.29, 0.29), (1, 1) below; the image turns counter-clockwise.
        cSurface src, dst;
        Tagged(src, 2, 2, bits);
        Make(dst, 2, 2, bits);
        ASSERT_EQ(src.GetImpl()->Rotate(dst.GetImpl(), 45, 0, kFill, 1), 1);
        const u32 f = FillRaw(dst, kFill);
        EXPECT_EQ(Raws(dst), (std::vector<u32>{Tag(bits, 1), f, Tag(bits, 0), Tag(bits, 3)}));

        // 90 degrees through the walk, 3 × 2 onto 3 × 3: destination (i, j) samples (3 − j,
        // i − 0.5). Ties go to even: -0.5 and 0.5 to 0, 1.5 to 2 (outside).
        Tagged(src, 3, 2, bits);
        Make(dst, 3, 3, bits);
        ASSERT_EQ(src.GetImpl()->Rotate(dst.GetImpl(), 90, 0, kFill, 0), 1);
        const u32 c = Tag(bits, 2), b = Tag(bits, 1);
        EXPECT_EQ(Raws(dst), (std::vector<u32>{f, f, f, c, c, f, b, b, f}));
    }
}

TEST(Rotate, QuarterTurnsOfTheWalkAreRotate90OffByOne) {
    // The walk turns about (width / 2, height / 2) with pixel k at position k, so a quarter turn
    // through it lands one pixel beside Rotate90: 90 degrees one row down (fill on top), 270 one
    // column right (fill on the left). Both modes, every depth; the positions are whole numbers,
    // so bilinear mode copies colours.
    for (i32 bits : kDepths) {
        for (i32 antialias : {0, 1}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, antialias " << antialias);
            cSurface src;
            Tagged(src, 5, 3, bits);
            for (i32 direction : {0, 1}) {
                cSurface turned, walked;
                Make(turned, 3, 5, bits);
                Make(walked, 3, 5, bits);
                FillAll(walked, bits == 32 ? 0xEE000000u : 0);
                ASSERT_EQ(src.Rotate90(&turned, direction), 1);
                ASSERT_EQ(src.GetImpl()->Rotate(walked.GetImpl(), direction ? 270 : 90, antialias, kFill, 0), 1);
                const u32 f = FillRaw(walked, kFill);
                for (i32 y = 0; y < 5; ++y)
                    for (i32 x = 0; x < 3; ++x) {
                        const bool rim = direction == 0 ? y == 0 : x == 0;
                        u32 want = rim ? f : direction == 0 ? Raw(turned, x, y - 1) : Raw(turned, x - 1, y);
                        // Blended 32-bit pixels keep the destination's fourth byte.
                        if (bits == 32 && antialias && !rim) want = (want & 0xFFFFFF) | 0xEE000000u;
                        EXPECT_EQ(Raw(walked, x, y), want) << "direction " << direction << " at " << x << "," << y;
                    }
            }
        }
    }
}

TEST(Rotate, ThirtyDegreesBothModes) {
    // 5 × 4 onto 6 × 6 at 30 degrees; the pictures come from a separate single-precision model
    // of the walk and the blend. They also pin the results across compilers and processors.
    constexpr u32 F = 0xFFFFFFFFu;  // the fill
    const u32 nearest[36] = {
        F,        F,        F,        F,        F,        F,         //
        F,        F,        0x6E1E8C, 0x501EB4, 0x3C50B4, F,         //
        0xC81E14, 0xAA1E3C, 0x785064, 0x5A508C, 0x2882B4, F,         //
        0xB45014, 0x96503C, 0x648264, 0x648264, 0x46828C, 0x14B4B4,  //
        F,        0xA08214, 0x82823C, 0x50B464, 0x32B48C, F,         //
        F,        0x8CB414, 0x6EB43C, F,        F,        F,
    };
    const u32 bilinear[36] = {
        F, F,        F,        F,        F,        F,         //
        F, F,        F,        0x5A2BA0, 0x4636B4, F,         //
        F, 0x9F2547, 0x7B3E69, 0x57578C, 0x3370AF, 0x2784B4,  //
        F, 0x9D5033, 0x796955, 0x558278, 0x319B9B, 0x14B4B4,  //
        F, 0x9B7B1F, 0x779441, 0x53AD64, 0x40B47A, 0x2FB490,  //
        F, F,        0x7DB427, 0x6AB441, F,        F,
    };
    cSurface src;
    Make(src, 5, 4, 24);
    for (i32 y = 0; y < 4; ++y)
        for (i32 x = 0; x < 5; ++x) src.SetPixel(x, y, Rgb(20 + 40 * x, 30 + 50 * y, 200 - 30 * x - 20 * y));
    for (i32 antialias : {0, 1}) {
        SCOPED_TRACE(antialias);
        cSurface dst;
        Make(dst, 6, 6, 24);
        ASSERT_EQ(src.GetImpl()->Rotate(dst.GetImpl(), 30, antialias, 0xFF00FF, 0), 1);
        const u32* want = antialias ? bilinear : nearest;
        for (int k = 0; k < 36; ++k)
            EXPECT_EQ(ColourAt(dst, k % 6, k / 6), want[k] == F ? 0xFF00FFu : want[k]) << k % 6 << "," << k / 6;
    }
}

TEST(Rotate, BilinearHalfwayBlendsAndKeysAtEveryDepth) {
    // 3 × 2 onto 3 × 3 at 90 degrees: destination (i, j) samples (3 − j, i − 0.5). Row 0 lies
    // above the source (y = −0.5: outside, not truncated to 0), column 0 right of it. Inside, the
    // fraction is 0.5 vertically: each pixel is the halfway blend of a source pixel and the one
    // below, rounded half up; the bottom row has no pixel below and keeps its own.
    // The colours are exact at every depth and the blends are entries of the 8-bit palette.
    const u32 A = Rgb(0, 224, 0x20), B = Rgb(128, 0, 0x20), C = Rgb(32, 32, 0x20);
    const u32 D = Rgb(224, 224, 0xE0), E = Rgb(192, 64, 0xA0), F = Rgb(96, 96, 0xA0);
    const u32 CF = Rgb(64, 64, 0x60), BE = Rgb(160, 32, 0x60);
    for (i32 bits : kDepths) {
        SCOPED_TRACE(bits);
        cSurface src;
        Make(src, 3, 2, bits);
        const u32 pixels[6] = {A, B, C, D, E, F};
        for (int k = 0; k < 6; ++k) src.SetPixel(k % 3, k / 3, pixels[k]);
        for (int k = 0; k < 6; ++k) ASSERT_EQ(ColourAt(src, k % 3, k / 3), pixels[k]);
        for (i32 keyed : {0, 1}) {
            SCOPED_TRACE(keyed);
            cSurface dst;
            Make(dst, 3, 3, bits);
            // Keyed on F: the pixel sampling F becomes fill, F below C is replaced by C.
            const u32 fill = keyed ? F : kFill;
            ASSERT_EQ(src.GetImpl()->Rotate(dst.GetImpl(), 90, 1, fill, keyed), 1);
            const u32 f = FillRaw(dst, fill);
            for (i32 k : {0, 1, 2, 3, 6}) EXPECT_EQ(Raw(dst, k % 3, k / 3), f) << k;
            // Column i samples y = i − 0.5, row j samples x = 3 − j.
            EXPECT_EQ(ColourAt(dst, 1, 1), keyed ? C : CF);
            EXPECT_EQ(ColourAt(dst, 1, 2), BE);
            if (keyed) EXPECT_EQ(Raw(dst, 2, 1), f);
            else EXPECT_EQ(ColourAt(dst, 2, 1), F);
            EXPECT_EQ(ColourAt(dst, 2, 2), E);
        }
    }
}

TEST(Rotate, FillValuePerDepth) {
    // 45 degrees, 2 × 2 onto 2 × 2: nearest mode leaves the top right uncovered; bilinear mode
    // the top left instead (it samples y = −0.41, while the top right blends the right column).
    // Fills write whole pixels (a zero fourth byte at 32 bits); blends at 32 bits leave the
    // fourth byte alone.
    const struct {
        i32 bits;
        u32 fill;  // 0: the palette's nearest index
    } cases[] = {{8, 0}, {15, 0x4D86}, {16, 0x9B26}, {24, 0x996633}, {32, 0x00996633}};
    for (const auto& c : cases) {
        for (i32 antialias : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.bits << " bits, antialias " << antialias);
            cSurface src, dst;
            Tagged(src, 2, 2, c.bits);
            Make(dst, 2, 2, c.bits);
            FillAll(dst, 0xEEEEEEEEu);
            const u32 fillColour = c.bits == 8 ? Rgb(64, 32, 0x20) : kFill;
            ASSERT_EQ(src.GetImpl()->Rotate(dst.GetImpl(), 45, antialias, fillColour, 0), 1);
            const u32 want = c.bits == 8 ? 0x0Au : c.fill;  // entry 10 is (64, 32, 0x20)
            if (antialias) {
                EXPECT_EQ(Raw(dst, 0, 0), want);
                EXPECT_NE(Raw(dst, 1, 0), want);
                if (c.bits == 32) EXPECT_EQ(Raw(dst, 1, 0) >> 24, 0xEEu);
            } else {
                EXPECT_EQ(Raw(dst, 1, 0), want);
                EXPECT_EQ(Raw(dst, 0, 0), Tag(c.bits, 1));
            }
        }
    }
}

TEST(Rotate, AlphaPlaneTurnsAlong) {
    cSurface src;
    Tagged(src, 2, 2, 24);
    ASSERT_NE(src.CreateAlpha(), nullptr);
    AlphaAt(src, 0, 0) = 10;
    AlphaAt(src, 1, 0) = 20;
    AlphaAt(src, 0, 1) = 30;
    AlphaAt(src, 1, 1) = 40;
    // 45 degrees as in the fill cases; uncovered alpha is 0. Bilinear: (1.71, 0.29) blends 20
    // with the 40 below it (22), (0.29, 0.29) all four (19).
    const struct {
        i32 antialias;
        std::vector<u32> alpha;
    } cases[] = {{0, {20, 0, 10, 40}}, {1, {0, 22, 19, 40}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.antialias);
        cSurface dst;
        Make(dst, 2, 2, 24);
        ASSERT_FALSE(dst.HasAlpha());
        ASSERT_EQ(src.GetImpl()->Rotate(dst.GetImpl(), 45, c.antialias, kFill, 1), 1);
        ASSERT_TRUE(dst.HasAlpha());
        EXPECT_EQ(Alphas(dst), c.alpha);
    }

    // With an alpha plane the colour key is off: a neighbour of the fill colour is blended in.
    cSurface keyed, plain;
    src.SetPixel(1, 1, kFill);
    Make(keyed, 2, 2, 24);
    Make(plain, 2, 2, 24);
    ASSERT_EQ(src.GetImpl()->Rotate(keyed.GetImpl(), 45, 1, kFill, 1), 1);
    ASSERT_EQ(src.GetImpl()->Rotate(plain.GetImpl(), 45, 1, kFill, 0), 1);
    EXPECT_EQ(Raws(keyed), Raws(plain));

    // No memory for the destination's plane: nothing is drawn at all.
    cSurface dst;
    Make(dst, 2, 2, 24);
    FillAll(dst, 0x123456);
    {
        test::FailAllocations fail;
        EXPECT_EQ(src.GetImpl()->Rotate(dst.GetImpl(), 45, 1, kFill, 0), 0);
        EXPECT_EQ(src.Rotate90(&dst, 0), 0);
    }
    EXPECT_FALSE(dst.HasAlpha());
    EXPECT_EQ(Raws(dst), std::vector<u32>(4, 0x123456u));
}

TEST(Rotate, SourcesThatNeedACopyAndRefusals) {
    cSurface src;
    Make(src, 6, 5, 24);
    for (i32 y = 0; y < 5; ++y)
        for (i32 x = 0; x < 6; ++x) src.SetPixel(x, y, x + y == 4 ? 0 : Rgb(30 * x + 5, 40 * y + 5, 99));
    for (i32 antialias : {0, 1}) {
        SCOPED_TRACE(antialias);
        cSurface expected;
        Make(expected, 6, 5, 24);
        ASSERT_EQ(src.GetImpl()->Rotate(expected.GetImpl(), 33, antialias, kFill, 0), 1);

        // A coded source is read through a plain copy of it.
        Coded coded;
        Code(coded, src, 4);
        cSurface fromCoded;
        Make(fromCoded, 6, 5, 24);
        EXPECT_EQ(coded.surface.GetImpl()->Rotate(fromCoded.GetImpl(), 33, antialias, kFill, 0), 1);
        EXPECT_EQ(Raws(fromCoded), Raws(expected));

        // Onto itself: it reads a copy taken first, not the pixels it has already written.
        cSurface self;
        Make(self, 6, 5, 24);
        ASSERT_EQ(src.Blit(&self), 1);
        EXPECT_EQ(self.GetImpl()->Rotate(self.GetImpl(), 33, antialias, kFill, 0), 1);
        EXPECT_EQ(Raws(self), Raws(expected));

        // The source's clip rectangle does not count, as in a blit.
        cSurface clipped, out;
        Make(clipped, 6, 5, 24);
        ASSERT_EQ(src.Blit(&clipped), 1);
        clipped.SetClipRect(2, 2, 1, 1);
        Make(out, 6, 5, 24);
        EXPECT_EQ(clipped.GetImpl()->Rotate(out.GetImpl(), 33, antialias, kFill, 0), 1);
        EXPECT_EQ(Raws(out), Raws(expected));

        // A coded destination cannot take pixels.
        Coded target;
        Code(target, src, 4);
        const std::vector<u8> block = target.block;
        EXPECT_EQ(src.GetImpl()->Rotate(target.surface.GetImpl(), 33, antialias, kFill, 0), 0);
        EXPECT_EQ(target.block, block);
    }
    // The destination's clip rectangle does not count either: every pixel is written.
    cSurface a, b;
    Make(a, 6, 5, 24);
    Make(b, 6, 5, 24);
    b.SetClipRect(1, 1, 2, 2);
    ASSERT_EQ(src.GetImpl()->Rotate(a.GetImpl(), 33, 1, kFill, 0), 1);
    ASSERT_EQ(src.GetImpl()->Rotate(b.GetImpl(), 33, 1, kFill, 0), 1);
    EXPECT_EQ(Raws(a), Raws(b));
    // An empty surface neither rotates nor is rotated into.
    cSurface empty;
    EXPECT_EQ(empty.Rotate(&a, 33, 0, 0, 0), 0);
    EXPECT_EQ(src.Rotate(&empty, 33, 0, 0, 0), 0);
}

// --- Rotate90 ---

TEST(Rotate90, EdgesInBothDirections) {
    for (i32 bits : kDepths) {
        SCOPED_TRACE(bits);
        // 3 × 2, tags t0 t1 t2 / t3 t4 t5.
        cSurface src;
        Tagged(src, 3, 2, bits);
        ASSERT_NE(src.CreateAlpha(), nullptr);
        for (int k = 0; k < 6; ++k) AlphaAt(src, k % 3, k / 3) = static_cast<u8>(k + 1);
        const auto t = [&](int k) { return Tag(bits, k); };
        const struct {
            i32 direction;
            std::vector<int> order;  // source index of each destination pixel, 2 × 3
        } cases[] = {
            // Counter-clockwise: the top row t0 t1 t2 becomes the left column, read upwards.
            {0, {2, 5, 1, 4, 0, 3}},
            // Clockwise: the left column t0 t3 becomes the top row, read right to left.
            {1, {3, 0, 4, 1, 5, 2}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.direction);
            cSurface dst;
            Make(dst, 2, 3, bits);
            ASSERT_EQ(src.Rotate90(&dst, c.direction), 1);
            std::vector<u32> want, wantAlpha;
            for (int k : c.order) {
                want.push_back(t(k));
                wantAlpha.push_back(static_cast<u32>(k + 1));
            }
            EXPECT_EQ(Raws(dst), want);
            ASSERT_TRUE(dst.HasAlpha());
            EXPECT_EQ(Alphas(dst), wantAlpha);
        }
    }
}

TEST(Rotate90, DestinationsThatCannotHoldTheTurn) {
    cSurface src;
    Tagged(src, 3, 2, 16);
    // Too small either way: refused before anything is written (it would run past the rows).
    for (auto size : {std::pair<i32, i32>{1, 3}, std::pair<i32, i32>{2, 2}, std::pair<i32, i32>{3, 2}}) {
        cSurface dst;
        Make(dst, size.first, size.second, 16);
        FillAll(dst, 0x5555);
        EXPECT_EQ(src.Rotate90(&dst, 0), 0);
        EXPECT_EQ(Raws(dst), std::vector<u32>(static_cast<size_t>(size.first * size.second), 0x5555u));
    }
    // Larger: the turn lands at the top left, the rest is left alone.
    cSurface big;
    Make(big, 4, 4, 16);
    FillAll(big, 0x5555);
    ASSERT_EQ(src.Rotate90(&big, 1), 1);
    EXPECT_EQ(Raw(big, 0, 0), Tag(16, 3));
    EXPECT_EQ(Raw(big, 1, 2), Tag(16, 2));
    EXPECT_EQ(Raw(big, 2, 0), 0x5555u);
    EXPECT_EQ(Raw(big, 0, 3), 0x5555u);
    // Other depths and absent destinations.
    cSurface other;
    Make(other, 2, 3, 15);
    EXPECT_EQ(src.Rotate90(&other, 0), 0);
    EXPECT_EQ(src.Rotate90(nullptr, 0), 0);
    EXPECT_EQ(src.GetImpl()->Rotate90(nullptr, 0), 0);
    // A square onto itself turns correctly (from a copy).
    cSurface square, expected;
    Tagged(square, 3, 3, 32);
    Make(expected, 3, 3, 32);
    ASSERT_EQ(square.Rotate90(&expected, 0), 1);
    ASSERT_EQ(square.Rotate90(&square, 0), 1);
    EXPECT_EQ(Raws(square), Raws(expected));
}

// --- GetRotatedSize ---

TEST(GetRotatedSize, TruncatedCorners) {
    // The products of the sides less one with sin and cos truncate toward zero, and the angle
    // constant is a hair below pi / 180: sin 30 and cos 300 fall just short of 0.5, cos 60 just
    // over it. Angles are not reduced.
    const struct {
        i32 w, h, angle, wantW, wantH;
    } cases[] = {
        {10, 20, 90, 20, 10}, {10, 20, 270, 20, 10}, {10, 20, 45, 20, 20}, {10, 20, 0, 10, 20},
        {10, 20, 180, 10, 20}, {10, 20, -90, 20, 10}, {1, 21, 30, 10, 18}, {1, 21, 60, 18, 11},
        {1, 21, 300, 18, 10}, {5, 4, 30, 5, 4}, {1, 1, 45, 1, 1}, {0, 0, 0, 2, 2},
    };
    for (const auto& c : cases) {
        i32 w = c.w, h = c.h;
        EXPECT_EQ(GetRotatedSize(&w, &h, c.angle), c.wantH) << c.w << "x" << c.h << " at " << c.angle;
        EXPECT_EQ(w, c.wantW) << c.w << "x" << c.h << " at " << c.angle;
        EXPECT_EQ(h, c.wantH) << c.w << "x" << c.h << " at " << c.angle;
    }
    // Sizes beyond 32 bits are held at the largest value instead of wrapping.
    i32 w = std::numeric_limits<i32>::max(), h = std::numeric_limits<i32>::max();
    EXPECT_EQ(GetRotatedSize(&w, &h, 45), std::numeric_limits<i32>::max());
    EXPECT_EQ(w, std::numeric_limits<i32>::max());
    w = std::numeric_limits<i32>::min();
    h = 5;
    GetRotatedSize(&w, &h, 10);
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    EXPECT_EQ(GetRotatedSize(nullptr, &h, 90), 0);
    EXPECT_EQ(GetRotatedSize(&w, nullptr, 90), 0);
}

// --- CreateRotatedSurface ---

TEST(CreateRotatedSurface, SizesFillsAndAlpha) {
    cSurface src;
    Tagged(src, 5, 3, 16);
    ASSERT_NE(src.CreateAlpha(), nullptr);
    for (i32 y = 0; y < 3; ++y)
        for (i32 x = 0; x < 5; ++x) AlphaAt(src, x, y) = static_cast<u8>(100 + 5 * y + x);

    // Quarter turns are Rotate90 into a surface of the swapped size.
    for (i32 angle : {90, 270}) {
        SCOPED_TRACE(angle);
        cSurface made, turned;
        Make(turned, 3, 5, 16);
        ASSERT_EQ(src.Rotate90(&turned, angle == 90 ? 0 : 1), 1);
        ASSERT_EQ(src.CreateRotatedSurface(&made, angle, 1, kFill, 0), 1);
        EXPECT_EQ(made.GetWidth(), 3);
        EXPECT_EQ(made.GetHeight(), 5);
        EXPECT_EQ(Raws(made), Raws(turned));
        EXPECT_EQ(Alphas(made), Alphas(turned));
    }
    // Other angles: the size of GetRotatedSize, filled, then keyed on the fill colour.
    cSurface made;
    ASSERT_EQ(src.CreateRotatedSurface(&made, 40, 1, kFill, 0), 1);
    i32 w = 5, h = 3;
    GetRotatedSize(&w, &h, 40);
    EXPECT_EQ(made.GetWidth(), w);
    EXPECT_EQ(made.GetHeight(), h);
    EXPECT_EQ(made.GetDepth(), 16);
    EXPECT_EQ(Raw(made, 0, 0), FillRaw(made, kFill));
    EXPECT_EQ(AlphaAt(made, 0, 0), 0);
    cSurface direct;
    Make(direct, w, h, 16);
    ASSERT_EQ(direct.Fill(kFill), 1);
    ASSERT_EQ(src.Rotate(&direct, 40, 1, kFill, 1), 1);
    EXPECT_EQ(Raws(made), Raws(direct));
    EXPECT_EQ(Alphas(made), Alphas(direct));

    // The destination may be the source itself.
    cSurface self;
    Tagged(self, 5, 3, 16);
    cSurface expected;
    ASSERT_EQ(self.CreateRotatedSurface(&expected, 90, 0, 0, 0), 1);
    ASSERT_EQ(self.CreateRotatedSurface(&self, 90, 0, 0, 0), 1);
    EXPECT_EQ(Raws(self), Raws(expected));
    // A half turn of a source turned onto itself again.
    ASSERT_EQ(self.CreateRotatedSurface(&self, 180, 0, 0, 0), 1);
    ASSERT_EQ(expected.ReverseX(), 1);
    ASSERT_EQ(expected.ReverseY(), 1);
    EXPECT_EQ(Raws(self), Raws(expected));
}

TEST(CreateRotatedSurface, FailuresAndErrors) {
    cSurface src;
    Tagged(src, 5, 3, 24);
    const std::vector<u32> pixels = Raws(src);
    for (i32 angle : {90, 180, 45}) {
        SCOPED_TRACE(angle);
        cSurface dst;
        Make(dst, 2, 2, 24);
        {
            test::FailAllocations fail;
            EXPECT_EQ(src.CreateRotatedSurface(&dst, angle, 0, kFill, 0), 0);
        }
        EXPECT_EQ(dst.GetLastError(), ERR_OUT_OF_MEMORY);
        EXPECT_FALSE(dst.IsValid());  // as after any failed creation
        // Onto itself: the source survives the failure.
        {
            test::FailAllocations fail;
            EXPECT_EQ(src.CreateRotatedSurface(&src, angle, 0, kFill, 0), 0);
        }
        EXPECT_EQ(src.GetLastError(), ERR_OUT_OF_MEMORY);
        EXPECT_EQ(Raws(src), pixels);
        // A success clears the error.
        EXPECT_EQ(src.CreateRotatedSurface(&dst, angle, 0, kFill, 0), 1);
        EXPECT_EQ(dst.GetLastError(), 0u);
    }
    // An empty source makes nothing and leaves the destination alone.
    cSurface empty, dst;
    Make(dst, 2, 2, 24);
    EXPECT_EQ(empty.CreateRotatedSurface(&dst, 45, 0, 0, 0), 0);
    EXPECT_TRUE(dst.IsValid());
    EXPECT_EQ(src.CreateRotatedSurface(nullptr, 45, 0, 0, 0), 0);
}

// --- ReverseX / ReverseY ---

TEST(Reverse, MirrorsTheClippedRectangleWithItsAlpha) {
    struct Case {
        const char* what;
        i32 bits, w, h;
        i32 clip[4];  // x, y, width, height
        i32 rect[4];
        int result;
    };
    const Case cases[] = {
        {"whole, odd width and height", 24, 5, 3, {0, 0, 5, 3}, {0, 0, 5, 3}, 1},
        {"whole, even sizes", 32, 4, 4, {0, 0, 4, 4}, {0, 0, 4, 4}, 1},
        {"inner rectangle", 16, 7, 5, {0, 0, 7, 5}, {1, 1, 5, 3}, 1},
        {"cut by the clip", 8, 7, 5, {2, 1, 3, 4}, {0, 0, 7, 5}, 1},
        {"partly left of and above the surface", 15, 6, 4, {0, 0, 6, 4}, {-2, -1, 5, 4}, 1},
        {"one pixel wide or high after clipping", 24, 6, 4, {3, 2, 1, 1}, {0, 0, 6, 4}, 1},
        {"right of the surface", 24, 6, 4, {0, 0, 6, 4}, {6, 0, 3, 3}, 0},
        {"ends at the left edge", 24, 6, 4, {0, 0, 6, 4}, {-3, 0, 3, 3}, 0},
        {"outside the clip", 24, 6, 4, {0, 0, 2, 2}, {3, 3, 2, 1}, 0},
        {"negative size", 24, 6, 4, {0, 0, 6, 4}, {2, 1, -2, 2}, 0},
    };
    for (const Case& c : cases) {
        for (int axis = 0; axis < 2; ++axis) {
            SCOPED_TRACE(testing::Message() << c.what << (axis ? ", ReverseY" : ", ReverseX"));
            cSurface s;
            Tagged(s, c.w, c.h, c.bits);
            ASSERT_NE(s.CreateAlpha(), nullptr);
            for (i32 y = 0; y < c.h; ++y)
                for (i32 x = 0; x < c.w; ++x) AlphaAt(s, x, y) = static_cast<u8>(y * c.w + x);
            s.SetClipRect(c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
            const int got = axis ? s.ReverseY(c.rect[0], c.rect[1], c.rect[2], c.rect[3])
                                 : s.ReverseX(c.rect[0], c.rect[1], c.rect[2], c.rect[3]);
            EXPECT_EQ(got, c.result);
            // The mirrored rectangle: the given one cut to the clip.
            const i32 x0 = std::max(c.rect[0], c.clip[0]), y0 = std::max(c.rect[1], c.clip[1]);
            const i32 x1 = std::min(c.rect[0] + c.rect[2], c.clip[0] + c.clip[2]);
            const i32 y1 = std::min(c.rect[1] + c.rect[3], c.clip[1] + c.clip[3]);
            for (i32 y = 0; y < c.h; ++y)
                for (i32 x = 0; x < c.w; ++x) {
                    i32 sx = x, sy = y;
                    if (c.result && x >= x0 && x < x1 && y >= y0 && y < y1) {
                        if (axis) sy = y0 + y1 - 1 - y;
                        else sx = x0 + x1 - 1 - x;
                    }
                    EXPECT_EQ(Raw(s, x, y), Tag(c.bits, sy * c.w + sx)) << x << "," << y;
                    EXPECT_EQ(AlphaAt(s, x, y), sy * c.w + sx) << x << "," << y;
                }
        }
    }
}

TEST(Reverse, WholeSurfaceFormsAndRefusals) {
    // The forms without a rectangle take the whole surface, whatever the origin.
    cSurface s;
    Tagged(s, 3, 2, 24);
    s.SetOrigin(10, 20);
    ASSERT_EQ(s.ReverseX(), 1);
    EXPECT_EQ(Raws(s), (std::vector<u32>{Tag(24, 2), Tag(24, 1), Tag(24, 0), Tag(24, 5), Tag(24, 4), Tag(24, 3)}));
    ASSERT_EQ(s.ReverseY(), 1);
    EXPECT_EQ(Raws(s), (std::vector<u32>{Tag(24, 5), Tag(24, 4), Tag(24, 3), Tag(24, 2), Tag(24, 1), Tag(24, 0)}));
    // With a rectangle, wrapper coordinates: (10, 20) is the top left pixel.
    ASSERT_EQ(s.ReverseX(10, 20, 2, 1), 1);
    EXPECT_EQ(Raw(s, 0, 0), Tag(24, 4));
    // A coded image cannot be mirrored in place.
    Coded coded;
    Code(coded, s, 4);
    const std::vector<u8> block = coded.block;
    EXPECT_EQ(coded.surface.ReverseX(), 0);
    EXPECT_EQ(coded.surface.ReverseY(), 0);
    EXPECT_EQ(coded.block, block);
    cSurface empty;
    EXPECT_EQ(empty.ReverseX(), 0);
    EXPECT_EQ(empty.ReverseY(0, 0, 5, 5), 0);
}
