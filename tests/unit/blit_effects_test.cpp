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
