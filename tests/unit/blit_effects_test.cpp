// Blit, ink effects, BlitCallback, FilterBlit, the edge smoothers and MoveRect on hand-made
// numbers: the cases where the formulas have an edge (saturation, fourth bytes, widths of the
// stored fields, refusals), and the faults that review found.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "korvel/surface.h"
#include "support/test_support.h"
#include "surface/blit_effects.h"
#include "surface/surface_classes.h"

using namespace korvel;

namespace {

cSurface* Prototype(i32 bits) {
    cSurface* p = nullptr;
    GetSurfacePrototype(&p, bits, 0, 0);
    return p;
}

int BppOf(i32 bits) { return (bits + 7) / 8; }

u32 Raw(cSurface& s, i32 x, i32 y) {
    const BitmapDesc& d = s.GetImpl()->desc;
    return pix::LoadRaw(d.Pixel(x, y), d.bytesPerPixel);
}

void PutRaw(cSurface& s, i32 x, i32 y, u32 v) {
    const BitmapDesc& d = s.GetImpl()->desc;
    pix::StoreRaw(d.Pixel(x, y), d.bytesPerPixel, v);
}

std::vector<u8> Bytes(cSurface& s) {
    const BitmapDesc& d = s.GetImpl()->desc;
    std::vector<u8> out;
    for (i32 y = 0; y < d.height; ++y) out.insert(out.end(), d.Row(y), d.Row(y) + d.width * d.bytesPerPixel);
    return out;
}

// A two-pixel source (the first pixel S, the second the key) over a destination D: opaque and
// transparent mode must both give the result at pixel 0, and transparent mode must leave pixel 1.
struct FormulaCase {
    const char* what;
    i32 bits;
    u32 effect, param, s, d, opaque, transparent;
};

TEST(BlitEffects, FormulasAtTheirEdges) {
    const FormulaCase cases[] = {
        {"semi 64, white on black", 24, 1, 64, 0xFFFFFF, 0x000000, 0x7F7F7F, 0x7F7F7F},
        {"semi at 32 bits clears the fourth byte", 32, 1, 64, 0xAAFFFFFF, 0xBB000000, 0x007F7F7F, 0x007F7F7F},
        {"semi at 15 bits truncates each field", 15, 1, 32, 0x7FFF, 0x0000, 0x5EF7, 0x5EF7},
        {"add saturates red at 16 bits", 16, 9, 0, 0xF800, 0xF800, 0xF800, 0xF800},
        {"add saturates green on 6 bits", 16, 9, 0, 0x07E0, 0x0020, 0x07E0, 0x07E0},
        {"add at 15 bits: 5-bit fields", 15, 9, 0, 0x4210, 0x3DEF, 0x7FFF, 0x7FFF},
        {"add 0x80 + 0x90 gives 0xFF", 24, 9, 0, 0x800000, 0x900000, 0xFF0000, 0xFF0000},
        {"subtract never wraps", 24, 11, 0, 0x102030, 0x201010, 0x100000, 0x100000},
        {"subtract at 32 bits clears the fourth byte", 32, 11, 0, 0x01000001, 0xFF0000FF, 0x000000FE, 0x000000FE},
        {"monochrome of pure red is 79", 24, 10, 0, 0xFF0000, 0x123456, 0x4F4F4F, 0x4F4F4F},
        {"monochrome at 16 bits uses the 8-bit expansion", 16, 10, 0, 0xF800, 0, 0x4A69, 0x4A69},
        {"invert at 32 bits: opaque form takes the fourth byte", 32, 2, 0, 0x12345678, 0, 0xEDCBA987, 0x12CBA987},
        {"invert at 15 bits takes bit 15", 15, 2, 0, 0x0002, 0, 0xFFFD, 0xFFFD},
        {"xor on raw values", 24, 3, 0, 0x0F0F0F, 0xFF00FF, 0xF00FF0, 0xF00FF0},
        {"and-not", 32, 8, 0, 0x0000FFFF, 0xFFFFFFFF, 0xFFFF0000, 0xFFFF0000},
        // Key 0x000001 here: D equal to it is blended with K (blue 200) instead.
        {"semi over K where D is the key", 24, 6, (64u << 24) | 0xC80000, 0x000000, 0x000001, 0x000064, 0x000064},
        {"semi over D elsewhere", 24, 6, (64u << 24) | 0xC80000, 0x000000, 0x0000FE, 0x00007F, 0x00007F},
        {"semi except K: D of colour K kept", 24, 12, (64u << 24) | 0x0000FE, 0xFFFFFF, 0xFE0000, 0xFE0000, 0xFE0000},
        {"semi except K: other D blended", 24, 12, (64u << 24) | 0x0000FE, 0xFFFFFF, 0xFD0000, 0xFE7F7F, 0xFE7F7F},
    };
    for (const FormulaCase& c : cases) {
        for (int mode = 0; mode < 2; ++mode) {
            cSurface src, dst;
            src.Create(2, 1, Prototype(c.bits));
            dst.Create(2, 1, Prototype(c.bits));
            src.GetImpl()->desc.transparentRaw = 1;
            PutRaw(src, 0, 0, c.s);
            PutRaw(src, 1, 0, 1);
            PutRaw(dst, 0, 0, c.d);
            PutRaw(dst, 1, 0, 0x3C3C);
            EXPECT_EQ(src.Blit(&dst, 0, 0, 0, 0, 2, 1, static_cast<u32>(mode), c.effect, c.param, 0), 1) << c.what;
            EXPECT_EQ(Raw(dst, 0, 0), mode ? c.transparent : c.opaque) << c.what << ", mode " << mode;
            if (mode == 1) EXPECT_EQ(Raw(dst, 1, 0), 0x3C3Cu) << c.what;
        }
    }
}

// 8 bits: bitwise effects work on indices, colour effects through the destination palette.
TEST(BlitEffects, EightBitsIndicesAndPaletteColours) {
    cSurface src, dst;
    src.Create(1, 1, Prototype(8));
    dst.Create(1, 1, Prototype(8));
    src.SetPixelIndexFast(0, 0, 5);
    dst.SetPixelIndexFast(0, 0, 3);
    EXPECT_EQ(src.Blit(&dst, 0, 0, 0, 0, 1, 1, 0, 3, 0, 0), 1);
    EXPECT_EQ(dst.GetPixelIndexFast(0, 0), 6u);
    // White (255) onto blue (252) by add: white again.
    src.SetPixelIndexFast(0, 0, 255);
    dst.SetPixelIndexFast(0, 0, 252);
    EXPECT_EQ(src.Blit(&dst, 0, 0, 0, 0, 1, 1, 0, 9, 0, 0), 1);
    EXPECT_EQ(dst.GetPixelIndexFast(0, 0), 255u);
    // Red (249) minus white (255) is black: index 0.
    src.SetPixelIndexFast(0, 0, 255);
    dst.SetPixelIndexFast(0, 0, 249);
    EXPECT_EQ(src.Blit(&dst, 0, 0, 0, 0, 1, 1, 0, 11, 0, 0), 1);
    EXPECT_EQ(dst.GetPixelIndexFast(0, 0), 0u);
}

TEST(BlitEffects, RefusalsAndTheSemiTransparentShortcuts) {
    cSurface src, dst;
    src.Create(3, 3, Prototype(24));
    dst.Create(3, 3, Prototype(24));
    src.Fill(0xFFFFFF);
    dst.Fill(0x102030);
    const std::vector<u8> before = Bytes(dst);
    struct Refused {
        u32 mode, effect;
    } refused[] = {{2, 0}, {5, 1}, {0, 7}, {0, 13}, {0, 0xFFFFFFFFu}, {1, 7}};
    for (const Refused& r : refused) {
        EXPECT_EQ(src.Blit(&dst, 0, 0, 0, 0, 3, 3, r.mode, r.effect, 64, 0), 0) << r.mode << " " << r.effect;
        EXPECT_EQ(Bytes(dst), before);
    }
    // Effect 1 at 128 draws nothing and says it drew, even where the clip leaves nothing.
    EXPECT_EQ(src.Blit(&dst, 0, 0, 0, 0, 3, 3, 0, 1, 128, 0), 1);
    EXPECT_EQ(src.Blit(&dst, 50, 50, 0, 0, 3, 3, 0, 1, 128, 0), 1);
    EXPECT_EQ(Bytes(dst), before);
    // At 0 it is the plain copy.
    EXPECT_EQ(src.Blit(&dst, 0, 0, 0, 0, 3, 3, 0, 1, 0, 0), 1);
    EXPECT_EQ(Raw(dst, 2, 2), 0xFFFFFFu);
}

TEST(BlitEffects, ClippingMovesBothRectangles) {
    cSurface src, dst;
    src.Create(6, 2, Prototype(32));
    dst.Create(10, 4, Prototype(32));
    for (i32 x = 0; x < 6; ++x) PutRaw(src, x, 0, 0x100 + x), PutRaw(src, x, 1, 0x200 + x);
    dst.Fill(0);
    src.GetImpl()->SetClipRect(4, 1, 1, 1);  // the source's clip does not limit a blit
    // srcX = −3: source column 0 lands at destX + 3, three columns fewer.
    EXPECT_EQ(src.Blit(&dst, 1, 1, -3, 0, 6, 2, 0, 3, 0, 0), 1);
    EXPECT_EQ(Raw(dst, 3, 1), 0u);
    EXPECT_EQ(Raw(dst, 4, 1), 0x100u);
    EXPECT_EQ(Raw(dst, 6, 2), 0x202u);
    EXPECT_EQ(Raw(dst, 7, 1), 0u);
    // Wholly outside the destination's clip: 0, nothing changed.
    dst.GetImpl()->SetClipRect(0, 0, 2, 2);
    const std::vector<u8> before = Bytes(dst);
    EXPECT_EQ(src.Blit(&dst, 2, 0, 0, 0, 6, 2, 0, 9, 0, 0), 0);
    EXPECT_EQ(src.Blit(&dst, -6, 0, 0, 0, 6, 2, 1, 1, 64, 0), 0);
    EXPECT_EQ(Bytes(dst), before);
}

// A 4 × 1 image-bank surface coded from (key, A, key, B), 24 bits.
struct CodedSource {
    std::vector<u8> block;
    cSurface s;
    explicit CodedSource(u32 key) {
        const u8 plain[12] = {static_cast<u8>(key), static_cast<u8>(key >> 8), static_cast<u8>(key >> 16), 1, 2, 3,
                              static_cast<u8>(key), static_cast<u8>(key >> 8), static_cast<u8>(key >> 16), 4, 5, 6};
        block = test::CodeRows(*kPixelRoutines[3], plain, 4, 1, 12, key);
        s.Attach(NewImpl<cImageSurface>(4, nullptr, 4, 1, key, block.data(), nullptr, true));
    }
};

TEST(BlitEffects, CodedSourceWithAnEffect) {
    CodedSource coded(0x0000FF);  // colour 0x0000FF is raw 0xFF0000
    cSurface dst;
    dst.Create(4, 1, Prototype(24));
    for (i32 x = 0; x < 4; ++x) PutRaw(dst, x, 0, 0x0F0F0F);
    // Opaque: skipped pixels are the key, combined through the constant row.
    EXPECT_EQ(coded.s.Blit(&dst, 0, 0, 0, 0, 4, 1, 0, 3, 0, 0), 1);
    EXPECT_EQ(Raw(dst, 0, 0), 0xF00F0Fu);
    EXPECT_EQ(Raw(dst, 1, 0), 0x0F0F0Fu ^ 0x030201u);
    // Transparent: skipped pixels are left alone.
    for (i32 x = 0; x < 4; ++x) PutRaw(dst, x, 0, 0x0F0F0F);
    EXPECT_EQ(coded.s.Blit(&dst, 0, 0, 1, 0, 3, 1, 1, 3, 0, 0), 1);
    EXPECT_EQ(Raw(dst, 0, 0), 0x0F0F0Fu ^ 0x030201u);
    EXPECT_EQ(Raw(dst, 1, 0), 0x0F0F0Fu);
    EXPECT_EQ(Raw(dst, 2, 0), 0x0F0F0Fu ^ 0x060504u);
}

TEST(BlitEffects, OpaqueBlitCopiesTheAlphaPlaneOnRequest) {
    cSurface src, dst;
    src.Create(4, 2, Prototype(32));
    dst.Create(5, 3, Prototype(32));
    ASSERT_TRUE(detail::EnsureAlphaPlane(src.GetImpl()));
    BitmapDesc& a = src.GetImpl()->desc;
    for (i32 y = 0; y < 2; ++y)
        for (i32 x = 0; x < 4; ++x) a.alphaFirstRow[y * a.alphaRowStep + x] = static_cast<u8>(10 * y + x + 1);
    EXPECT_EQ(src.Blit(&dst, 2, 1, 1, 0, 3, 2, 0, 0, 0, 0), 1);
    EXPECT_EQ(dst.GetImpl()->desc.alphaFirstRow, nullptr);  // no flag: no plane
    EXPECT_EQ(src.Blit(&dst, 2, 1, 1, 0, 3, 2, 0, 9, 0, 2), 1);
    const BitmapDesc& d = dst.GetImpl()->desc;
    ASSERT_NE(d.alphaFirstRow, nullptr);
    EXPECT_EQ(d.alphaFirstRow[1 * d.alphaRowStep + 1], 0);  // outside the rectangle: zero-filled
    EXPECT_EQ(d.alphaFirstRow[1 * d.alphaRowStep + 2], 2);
    EXPECT_EQ(d.alphaFirstRow[2 * d.alphaRowStep + 4], 14);
}

// --- between depths ---

// Near-black colours must not turn into the transparent 0 on the way down to 15 or 16 bits, and
// a black-keyed source skips exactly its black pixels.
TEST(BlitBetweenDepths, BlackStaysApartAndOnlyTheKeyIsSkipped) {
    for (i32 bits : {15, 16}) {
        cSurface src, dst;
        src.Create(3, 1, Prototype(24));
        dst.Create(3, 1, Prototype(bits));
        PutRaw(src, 0, 0, 0x010101);  // would convert to 0
        PutRaw(src, 1, 0, 0x000000);  // the key
        PutRaw(src, 2, 0, 0x0000FF);  // blue 255
        for (i32 x = 0; x < 3; ++x) PutRaw(dst, x, 0, 0x1234);
        EXPECT_EQ(src.Blit(&dst, 0, 0, 0, 0, 3, 1, 1, 0, 0, 0), 1);
        EXPECT_EQ(Raw(dst, 0, 0), 1u) << bits;
        EXPECT_EQ(Raw(dst, 1, 0), 0x1234u) << bits;
        EXPECT_EQ(Raw(dst, 2, 0), 0x1Fu) << bits;
        EXPECT_EQ(src.Blit(&dst, 0, 0, 0, 0, 3, 1, 0, 0, 0, 0), 1);
        EXPECT_EQ(Raw(dst, 0, 0), 1u) << bits;
        EXPECT_EQ(Raw(dst, 1, 0), 0u) << bits;  // real black stays black
    }
}

// A source with an alpha plane blends by it across depths too: converted with its plane, then
// blended at the destination's depth.
TEST(BlitBetweenDepths, AlphaPlaneBlendsAfterConversion) {
    cSurface src, dst;
    src.Create(3, 1, Prototype(32));
    dst.Create(3, 1, Prototype(24));
    for (i32 x = 0; x < 3; ++x) PutRaw(src, x, 0, 0xFFFFFF);
    ASSERT_NE(src.CreateAlpha(), nullptr);
    u8* a = src.GetAlphaPointer();
    a[0] = 0;
    a[1] = 128;
    a[2] = 255;
    for (i32 x = 0; x < 3; ++x) PutRaw(dst, x, 0, 0);
    EXPECT_EQ(src.Blit(&dst, 0, 0, 0, 0, 3, 1, 1, 0, 0, 0), 1);
    EXPECT_EQ(Raw(dst, 0, 0), 0u);
    EXPECT_EQ(Raw(dst, 1, 0), 0x7F7F7Fu);
    EXPECT_EQ(Raw(dst, 2, 0), 0xFFFFFFu);
    EXPECT_FALSE(dst.HasAlpha());  // blending does not give the destination a plane

    // Whichever allocation fails, the blit either blends correctly or draws nothing at all (never
    // by the key instead of the plane).
    for (size_t k = 0; k < 6; ++k) {
        for (i32 x = 0; x < 3; ++x) PutRaw(dst, x, 0, 0x123456);
        int drawn = 0;
        {
            test::FailAllocations fail([k](size_t attempt, size_t) { return attempt >= k; });
            drawn = src.Blit(&dst, 0, 0, 0, 0, 3, 1, 1, 0, 0, 0);
        }
        const u32 want[3] = {0x123456u, drawn ? 0x8899AAu : 0x123456u, drawn ? 0xFFFFFFu : 0x123456u};
        for (i32 x = 0; x < 3; ++x) EXPECT_EQ(Raw(dst, x, 0), want[x]) << "allocations from " << k << " fail";
    }
}

// A converting blit is a copy of the source into a surface like the destination that takes the
// source's transparent colour, and then the blit from there at one depth: the whole source is
// converted here (its clip is the whole surface), and the same rectangle drawn from the copy.
void ConvertedFirst(cSurface& src, cSurface& dst, i32 dx, i32 dy, i32 sx, i32 sy, i32 w, i32 h, u32 mode, u32 effect,
                    u32 param, u32 flags) {
    cSurface copy;
    copy.Create(src.GetWidth(), src.GetHeight(), &dst);
    ASSERT_TRUE(copy.IsValid());
    copy.SetTransparentColor(src.GetTransparentColor());
    ASSERT_EQ(src.Blit(&copy, 0, 0, 0, 0, src.GetWidth(), src.GetHeight(), 0, 0, 0, 2), 1);
    copy.Blit(&dst, dx, dy, sx, sy, w, h, mode, effect, param, flags);
}

void FillRandom(cSurface& s, test::Rng& rng, u32 key, int keyInFour) {
    const BitmapDesc& d = s.GetImpl()->desc;
    const u32 mask = d.bits == 15 ? 0x7FFFu : d.bits == 32 ? 0xFFFFFFFFu : (1u << (8 * d.bytesPerPixel)) - 1u;
    for (i32 y = 0; y < d.height; ++y)
        for (i32 x = 0; x < d.width; ++x) PutRaw(s, x, y, rng.OneIn(keyInFour) ? key : static_cast<u32>(rng.Next()) & mask);
}

// A transparent blit between depths skips the pixels whose converted colour is the key, not the
// ones whose stored value is: a 32-bit black with its fourth byte set is black, and a colour that
// converts onto the key is the key.
TEST(BlitBetweenDepths, TransparentBlitsSkipWhatConvertsOntoTheKey) {
    struct Case {
        const char* what;
        i32 srcBits, dstBits;
        u32 key, pixel;
    } cases[] = {
        {"32-bit black with a fourth byte onto 24 bits", 32, 24, 0, 0xFF000000u},
        {"32-bit black with a fourth byte onto 16 bits", 32, 16, 0, 0x80000000u},
        {"a red that is the red key at 16 bits", 24, 16, 0x0000FF, 0xFC0102},
        {"a grey that is the grey key at 15 bits", 32, 15, 0x808080, 0x00818486},
    };
    for (const Case& c : cases) {
        cSurface src, dst;
        src.Create(2, 1, Prototype(c.srcBits));
        dst.Create(2, 1, Prototype(c.dstBits));
        src.SetTransparentColor(c.key);
        PutRaw(src, 0, 0, c.pixel);
        PutRaw(src, 1, 0, 0x00FFFFFF & (c.srcBits == 16 || c.srcBits == 15 ? 0x1F : 0xFFFFFF));
        PutRaw(dst, 0, 0, 0x1234);
        PutRaw(dst, 1, 0, 0x1234);
        EXPECT_EQ(src.Blit(&dst, 0, 0, 0, 0, 2, 1, 1, 0, 0, 0), 1) << c.what;
        EXPECT_EQ(Raw(dst, 0, 0), 0x1234u) << c.what;
        EXPECT_NE(Raw(dst, 1, 0), 0x1234u) << c.what;
    }
}

// The converting blit without an effect keeps its own loop; it must draw what the work-surface
// route draws, for every pair of depths, keys and near-keys included.
TEST(BlitBetweenDepths, TransparentBlitMatchesTheWorkSurfaceRoute) {
    const i32 depths[] = {8, 15, 16, 24, 32};
    int n = 0;
    for (i32 from : depths) {
        for (i32 to : depths) {
            if (from == to) continue;
            test::Rng rng{static_cast<u64>(0x5EED + 97 * ++n)};
            cSurface src, a, b;
            src.Create(24, 3, Prototype(from));
            a.Create(24, 3, Prototype(to));
            b.Create(24, 3, Prototype(to));
            // A key of a colour the source can hold exactly (or black).
            cSurface probe;
            probe.Create(1, 1, Prototype(from));
            PutRaw(probe, 0, 0, static_cast<u32>(rng.Next()) & (from == 15 ? 0x7FFF : 0xFFFFFF));
            const u32 key = rng.OneIn(3) ? 0 : test::PixelColour(probe, 0, 0);
            src.SetTransparentColor(key);
            FillRandom(src, rng, src.GetTransparentRaw(), 4);
            // Near-keys: the key with its low bits or fourth byte changed.
            for (i32 x = 0; x < 24; x += 3) PutRaw(src, x, 1, src.GetTransparentRaw() ^ (x % 2 ? 0x01010101u : 0xFF000000u));
            FillRandom(a, rng, 0, 1000);
            ASSERT_EQ(a.Blit(&b, 0, 0, 0, 0, 24, 3, 0, 0, 0, 0), 1);
            EXPECT_EQ(src.Blit(&a, 1, 0, 2, 0, 20, 3, 1, 0, 0, 0), 1) << from << " to " << to;
            ConvertedFirst(src, b, 1, 0, 2, 0, 20, 3, 1, 0, 0, 0);
            EXPECT_EQ(Bytes(a), Bytes(b)) << from << " to " << to;
        }
    }
}

// Edge smoothing between depths smooths what a blit at one depth from the converted source
// smooths, for both smoothers and both modes, from a rectangle inside the source so that the
// pixels around it take part.
TEST(BlitBetweenDepths, EdgeSmoothingAsAfterConversion) {
    const struct {
        i32 from, to;
    } pairs[] = {{24, 16}, {32, 24}, {16, 32}, {15, 24}, {24, 8}, {8, 32}};
    const struct {
        u32 mode, effect, param;
    } draws[] = {{1, 0, 0}, {0, 0, 0}, {1, 6, 0x40303030}};
    int n = 0;
    for (const auto& p : pairs) {
        for (const auto& d : draws) {
            test::Rng rng{static_cast<u64>(0xED6E + 31 * ++n)};
            cSurface src, a, b;
            src.Create(9, 6, Prototype(p.from));
            a.Create(12, 8, Prototype(p.to));
            b.Create(12, 8, Prototype(p.to));
            src.SetTransparentColor(0);
            FillRandom(src, rng, 0, 2);
            FillRandom(a, rng, 0, 5);
            cSurface plain;
            plain.Create(12, 8, Prototype(p.to));
            ASSERT_EQ(a.Blit(&b, 0, 0, 0, 0, 12, 8, 0, 0, 0, 0), 1);
            ASSERT_EQ(a.Blit(&plain, 0, 0, 0, 0, 12, 8, 0, 0, 0, 0), 1);
            EXPECT_EQ(src.Blit(&a, 3, 2, 2, 1, 6, 4, d.mode, d.effect, d.param, 1), 1);
            ConvertedFirst(src, b, 3, 2, 2, 1, 6, 4, d.mode, d.effect, d.param, 1);
            EXPECT_EQ(Bytes(a), Bytes(b)) << p.from << " to " << p.to << ", effect " << d.effect;
            // Drawn without smoothing the result differs, or the case would show nothing.
            EXPECT_EQ(src.Blit(&plain, 3, 2, 2, 1, 6, 4, d.mode, d.effect, d.param, 0), 1);
            EXPECT_NE(Bytes(plain), Bytes(a)) << p.from << " to " << p.to << ", effect " << d.effect;
        }
    }
}

// --- BlitCallback ---

u32 KORVEL_STDCALL AverageWithUser(u32 dest, u32 src, u32 user) {
    return ((dest & 0xFEFEFE) >> 1) + ((src & 0xFEFEFE) >> 1) + user;
}

TEST(BlitCallback, CombinesColoursAndSkipsTheKey) {
    for (i32 bits : {15, 16, 24, 32}) {
        cSurface src, dst;
        src.Create(2, 1, Prototype(bits));
        dst.Create(2, 1, Prototype(bits));
        src.Fill(0);  // a fill clears the fourth byte at 32 bits, so pixel 1 is the key
        src.SetPixel(0, 0, 0x804020);
        src.SetTransparentColor(0);
        dst.Fill(0x204080);
        EXPECT_EQ(src.BlitCallback(&dst, 0, 0, 0, 0, 2, 1, 1, AverageWithUser, 0x000008), 1) << bits;
        u32 c0 = 0, c1 = 0, d0 = 0;
        dst.GetPixel(0, 0, &c0);
        dst.GetPixel(1, 0, &c1);
        cSurface want;
        want.Create(1, 1, Prototype(bits));
        u32 s0 = 0, dd = 0;
        src.GetPixel(0, 0, &s0);
        want.Fill(0x204080);
        want.GetPixel(0, 0, &dd);
        want.SetPixel(0, 0, AverageWithUser(dd, s0, 8));
        want.GetPixel(0, 0, &d0);
        EXPECT_EQ(c0, d0) << bits;
        EXPECT_EQ(c1, dd) << bits;  // the key was skipped
    }
}

// A surface whose Lock always fails.
class cUnlockable final : public cMemSurface {
public:
    cUnlockable(cSurfaceImpl& like, i32 w, i32 h) {
        CopyAttributes(like);
        AllocatePixels(w, h);
    }
    cSurfaceImpl* DeletingDestructor(u32 flags) override { return DeleteThis(this, flags); }
    int Lock() override { return 0; }
};

TEST(BlitCallback, FailedLockDrawsNothingAndSaysSo) {
    cSurface src, dst;
    src.Create(2, 2, Prototype(24));
    src.Fill(0x123456);
    dst.Attach(NewImpl<cUnlockable>(*Prototype(24)->GetImpl(), 2, 2));
    u8* block = dst.GetImpl()->desc.pixelBlock;
    dst.GetImpl()->desc.pixelBlock = nullptr;
    EXPECT_EQ(src.BlitCallback(&dst, 0, 0, 0, 0, 2, 2, 0, AverageWithUser, 0), 0);
    EXPECT_EQ(dst.BlitCallback(&src, 0, 0, 0, 0, 2, 2, 0, AverageWithUser, 0), 0);
    EXPECT_EQ(src.Blit(&dst, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0), 0);
    dst.GetImpl()->desc.pixelBlock = block;  // the destructor frees it
}

u32 KORVEL_STDCALL White(u32, u32, u32) { return 0xFFFFFF; }
u32 KORVEL_STDCALL WhiteBlock(const u32*, const u32*, u32) { return 0xFFFFFF; }

TEST(BlitFaults, CodedDestinationIsNeverWritten) {
    CodedSource coded(0x0000FF);
    CodedSource other(0x0000FF);
    const std::vector<u8> before = coded.block;
    cSurface plain;
    plain.Create(4, 1, Prototype(24));
    plain.Fill(0x00FF00);
    EXPECT_EQ(plain.Blit(&coded.s, 0, 0, 0, 0, 4, 1, 0, 0, 0, 0), 0);
    EXPECT_EQ(plain.Blit(&coded.s, 0, 0, 0, 0, 4, 1, 1, 9, 0, 1), 0);  // smoothing too
    EXPECT_EQ(plain.BlitCallback(&coded.s, 0, 0, 0, 0, 4, 1, 0, White, 0), 0);
    EXPECT_EQ(plain.GetImpl()->FilterBlit(coded.s.GetImpl(), 0, 0, 0, 0, 4, 1, 3, 3, 1, 1, 1, 1, WhiteBlock, 0), 0);
    EXPECT_EQ(other.s.GetImpl()->FilterBlit(coded.s.GetImpl(), 0, 0, 0, 0, 4, 1, 3, 3, 1, 1, 1, 1, WhiteBlock, 0),
              0);
    EXPECT_EQ(coded.block, before);
    // As a source the coded surface is read through a plain copy.
    EXPECT_EQ(coded.s.BlitCallback(&plain, 0, 0, 0, 0, 4, 1, 1, White, 0), 1);
    EXPECT_EQ(Raw(plain, 0, 0), 0x00FF00u);
    EXPECT_EQ(Raw(plain, 1, 0), 0xFFFFFFu);
}

// --- FilterBlit ---

std::vector<u32> gDestBlock, gSrcBlock;
u32 KORVEL_STDCALL Record(const u32* d, const u32* s, u32 user) {
    gDestBlock.assign(d, d + 9);
    gSrcBlock.assign(s, s + 9);
    return user;
}

TEST(FilterBlit, BlocksAroundThePixelWithEdgesAndTheSourceKey) {
    cSurface src, dst;
    src.Create(2, 2, Prototype(24));
    dst.Create(3, 2, Prototype(24));
    for (i32 y = 0; y < 2; ++y)
        for (i32 x = 0; x < 3; ++x) dst.SetPixel(x, y, Rgb(10 * x, 10 * y, 1));
    for (i32 y = 0; y < 2; ++y)
        for (i32 x = 0; x < 2; ++x) src.SetPixel(x, y, Rgb(100 + x, 100 + y, 2));
    src.SetTransparentColor(0x00070707);
    src.GetImpl()->SetClipRect(0, 0, 2, 1);  // row 1 of the source reads as its key
    // One pixel: destination (0, 0) from source (0, 0).
    EXPECT_EQ(src.GetImpl()->FilterBlit(dst.GetImpl(), 0, 0, 0, 0, 1, 1, 3, 3, 1, 1, 1, 1, Record, 0x00ABCDEF), 1);
    const u32 d00 = Rgb(0, 0, 1), d10 = Rgb(10, 0, 1), d01 = Rgb(0, 10, 1), d11 = Rgb(10, 10, 1);
    EXPECT_EQ(gDestBlock, (std::vector<u32>{d00, d00, d10, d00, d00, d10, d01, d01, d11}));
    const u32 t = 0x070707, s00 = Rgb(100, 100, 2), s10 = Rgb(101, 100, 2);
    EXPECT_EQ(gSrcBlock, (std::vector<u32>{t, t, t, t, s00, s10, t, t, t}));
    u32 c = 0;
    dst.GetPixel(0, 0, &c);
    EXPECT_EQ(c, 0x00ABCDEFu);
    dst.GetPixel(1, 0, &c);
    EXPECT_EQ(c, d10);  // outside the rectangle
    EXPECT_EQ(src.GetImpl()->FilterBlit(dst.GetImpl(), 0, 0, 0, 0, 1, 1, 0, 3, 1, 1, 1, 1, Record, 0), 0);
    EXPECT_EQ(src.GetImpl()->FilterBlit(dst.GetImpl(), 9, 9, 0, 0, 1, 1, 3, 3, 1, 1, 1, 1, Record, 0), 0);
}

// --- the edge smoothers, through Blit's flag bit 0 ---
// Source 3 × 3, transparent black except A at (1, 0) and (0, 1). Pixels (0, 0) and (1, 1) touch
// the drawn area on both axes: 20 parts of themselves and 2 + 2 of the two A neighbours, over 24.
TEST(BlitSmoothing, TransparentEdgeAndBackgroundColour) {
    const u32 a = 0xF0F0F0;
    struct Case {
        const char* what;
        u32 effect, param, destFill, smoothed, untouched;
    } cases[] = {
        {"transparent edge", 0, 0, 0x181818, 0x3C3C3C, 0x181818},
        // Effect 6 at p = 0 draws S; black destination pixels count as the colour (48, 48, 48),
        // and an untouched pixel keeps its own black.
        {"background colour", 6, 0x303030, 0x000000, 0x505050, 0x000000},
    };
    for (const Case& c : cases) {
        cSurface src, dst;
        src.Create(3, 3, Prototype(24));
        dst.Create(5, 5, Prototype(24));
        src.Fill(0);
        src.SetPixel(1, 0, a);
        src.SetPixel(0, 1, a);
        src.SetTransparentColor(0);
        dst.Fill(c.destFill);
        EXPECT_EQ(src.Blit(&dst, 0, 0, 0, 0, 3, 3, 1, c.effect, c.param, 1), 1) << c.what;
        auto at = [&](i32 x, i32 y) {
            u32 v = 0;
            dst.GetPixel(x, y, &v);
            return v;
        };
        EXPECT_EQ(at(0, 0), c.smoothed) << c.what;
        EXPECT_EQ(at(1, 1), c.smoothed) << c.what;
        EXPECT_EQ(at(1, 0), a) << c.what;
        EXPECT_EQ(at(2, 0), c.untouched) << c.what;
        EXPECT_EQ(at(0, 2), c.untouched) << c.what;
        EXPECT_EQ(at(2, 2), c.untouched) << c.what;
    }
}

// Smoothing follows the rectangle drawn and reads the source where the blit read it. The source
// (red R on transparent black) is its top row and its column 2; a blit from (2, 0) puts source
// (3, 1), a corner with R above and to the left, at (11, 6): 7 parts of R, 17 of the grey there.
TEST(BlitSmoothing, FromASourceOffsetAtTheDrawnPlace) {
    const u32 red = Rgb(255, 0, 0), grey = Rgb(100, 100, 100);
    auto make = [&](cSurface& src, cSurface& dst) {
        src.Create(6, 3, Prototype(24));
        dst.Create(20, 10, Prototype(24));
        src.Fill(0u);
        src.SetTransparentColor(0);
        for (i32 x = 0; x < 6; ++x) src.SetPixel(x, 0, red);
        for (i32 y = 0; y < 3; ++y) src.SetPixel(2, y, red);
        dst.Fill(grey);
    };
    {
        cSurface src, dst;
        make(src, dst);
        EXPECT_EQ(src.Blit(&dst, 10, 5, 2, 0, 4, 3, 1, 0, 0, 1), 1);
        for (i32 y = 0; y < 10; ++y) {
            for (i32 x = 0; x < 20; ++x) {
                const bool drawn = (y == 5 && x >= 10 && x < 14) || (x == 10 && y >= 5 && y < 8);
                const u32 want = drawn ? red : x == 11 && y == 6 ? Rgb(145, 70, 70) : grey;
                EXPECT_EQ(test::PixelColour(dst, x, y), want) << x << ", " << y;
            }
        }
    }
    {
        // Columns 4 and 5 below the top row are wholly transparent: nothing is drawn, and nothing
        // around them may change either (the corner at source (3, 1) is not part of the blit).
        cSurface src, dst;
        make(src, dst);
        const std::vector<u8> before = Bytes(dst);
        EXPECT_EQ(src.Blit(&dst, 10, 5, 4, 1, 2, 2, 1, 0, 0, 1), 1);
        EXPECT_EQ(Bytes(dst), before);
        // Clipped on the left: the part drawn is still smoothed where it lies.
        cSurface src2, dst2;
        make(src2, dst2);
        dst2.SetClipRect(11, 0, 20, 10);
        EXPECT_EQ(src2.Blit(&dst2, 10, 5, 2, 0, 4, 3, 1, 0, 0, 1), 1);
        // Its neighbours at x = 10 lie outside the clip and read the pixels at x = 11: 4 parts of R.
        dst2.ResetClipRect();
        EXPECT_EQ(test::PixelColour(dst2, 11, 6), Rgb(125, 83, 83));
        EXPECT_EQ(test::PixelColour(dst2, 10, 6), grey);
        EXPECT_EQ(test::PixelColour(dst2, 13, 6), grey);
    }
}

TEST(BlitMoveRect, OnePixelRightWithoutSmearing) {
    for (i32 bits : {8, 24, 32}) {
        cSurface s;
        s.Create(5, 2, Prototype(bits));
        for (i32 y = 0; y < 2; ++y)
            for (i32 x = 0; x < 5; ++x) PutRaw(s, x, y, static_cast<u32>(1 + x + 5 * y));
        EXPECT_EQ(s.MoveRect(1, 0, 0, 0, 4, 2), 1);
        for (i32 y = 0; y < 2; ++y) {
            EXPECT_EQ(Raw(s, 0, y), static_cast<u32>(1 + 5 * y)) << bits;
            for (i32 x = 1; x < 5; ++x) EXPECT_EQ(Raw(s, x, y), static_cast<u32>(x + 5 * y)) << bits;
        }
        (void)BppOf;
    }
}

}  // namespace
