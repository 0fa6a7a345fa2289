/*
 * Checks cSurface and the implementations behind it: creation, clipping, pixel access, fills,
 * moves, blits, clones and the memory layout underneath. Many tests take a prototype from
 * GetSurfacePrototype, hand it to Create and then draw through the cSurface, which maps logical
 * coordinates through its origin and clip to the implementation. Others build an implementation
 * with NewImpl and either Attach it to a cSurface or Destroy it by hand. Colours are 0x00BBGGRR,
 * while raw values and bytes in memory follow the surface's depth, so expected values differ by
 * depth.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "korvel/surface.h"
#include "support/test_support.h"
#include "surface/surface_classes.h"

using namespace korvel;

namespace {

// Depths whose pixels hold the colour itself. 8 bits is left out because its pixels are palette
// indices, so the rounding expected for white below would not apply.
constexpr i32 kDirectDepths[] = {15, 16, 24, 32};

// Drops the result of GetSurfacePrototype, which is 0 when another depth was substituted, so
// callers pass depths that are stored as asked. The driver is fixed at 0; the DirectDraw test
// calls GetSurfacePrototype itself to choose driver 2.
cSurface* Prototype(i32 bits, i32 type = 0) {
    cSurface* p = nullptr;
    GetSurfacePrototype(&p, bits, type, 0);
    return p;
}

}  // namespace

TEST(Surface, EmptySurfaceDoesNothing) {
    cSurface s;
    EXPECT_FALSE(s.IsValid());
    EXPECT_EQ(s.GetWidth(), 0);
    EXPECT_EQ(s.GetHeight(), 0);
    EXPECT_EQ(s.GetDepth(), 0);
    // A recognisable start value: it must still be 77 after the failed GetPixel, because a failed
    // read leaves the output alone.
    u32 c = 77;
    EXPECT_EQ(s.SetPixel(0, 0, 0xFFFFFFu), 0);
    EXPECT_EQ(s.GetPixel(0, 0, &c), 0);
    EXPECT_EQ(c, 77u);
    EXPECT_EQ(s.Fill(0x123456u), 0);
    EXPECT_EQ(s.FillRectRaw(0, 0, 5, 5, 1), 0);
    EXPECT_EQ(s.GetSurfaceType(), 0);
    EXPECT_EQ(s.GetDriver(), 0);
    EXPECT_EQ(s.GetPixelPointer(), nullptr);
    // Starting at 1 shows that GetClipRect really writes the zero size, unlike GetPixel, which
    // leaves its output untouched.
    i32 x = 1, y = 1, w = 1, h = 1;
    s.GetClipRect(&x, &y, &w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    cSurface d;
    d.Create(4, 4, Prototype(32));
    EXPECT_EQ(s.Blit(&d), 0);
    s.Delete();
    s.Delete();  // twice is harmless; the null implementation survives
    EXPECT_EQ(s.GetImpl(), NullSurfaceImpl());
    // Memory surfaces also answer kind 1, so the kind cannot tell an empty surface from one with
    // pixels; IsValid can.
    EXPECT_EQ(NullSurfaceImpl()->GetKind(), 1);
    EXPECT_EQ(NullSurfaceImpl()->CreateCompatible(4, 4), nullptr);
}

TEST(Surface, CreateClampsSizeAndReportsFailure) {
    cSurface s;
    // Width 0 and height -5 are both raised to 1, so the result is a valid 1 x 1 surface and not
    // an error.
    s.Create(0, -5, Prototype(24));
    ASSERT_TRUE(s.IsValid());
    EXPECT_EQ(s.GetWidth(), 1);
    EXPECT_EQ(s.GetHeight(), 1);
    EXPECT_EQ(s.GetLastError(), 0u);

    {
        // Allocations fail until the end of this block. The earlier 1 x 1 surface does not survive
        // the failed Create: s is empty afterwards.
        test::FailAllocations failAll;
        s.Create(10, 10, Prototype(24));
    }
    EXPECT_FALSE(s.IsValid());
    EXPECT_EQ(s.GetLastError(), ERR_OUT_OF_MEMORY);
    // A missing prototype is reported with the same code as a failed allocation.
    s.Create(10, 10, nullptr);
    EXPECT_EQ(s.GetLastError(), ERR_OUT_OF_MEMORY);
    s.Create(10, 10, Prototype(16));  // clears the old error
    EXPECT_EQ(s.GetLastError(), 0u);

    // Blocks above 2^31 − 1 bytes are refused, never wrapped: neither the whole block nor a single
    // row whose size passes 2^32 bytes.
    const struct {
        // The sizes are chosen so that 32-bit arithmetic would look harmless: 0x10000 x 0x10000 x
        // 4 is 2^34, which wraps to 0, and a row of 2^30 + 1 pixels of 4 bytes is 2^32 + 4, which
        // wraps to 4. Either would allocate a tiny block for a huge surface.
        i32 width, height, bits;
    } huge[] = {{0x10000, 0x10000, 32}, {(1 << 30) + 1, 2, 32}, {(1 << 30) + 1, 1, 32}, {0x7FFFFFFF, 1, 24}};
    for (const auto& h : huge) {
        s.Create(h.width, h.height, Prototype(h.bits));
        EXPECT_FALSE(s.IsValid()) << h.width << " x " << h.height;
        EXPECT_EQ(s.GetLastError(), ERR_OUT_OF_MEMORY);
    }
}

// The result is 1 when the depth asked for is the depth stored. Otherwise it is 0 but a usable
// prototype still comes back: 12 becomes 15, 20 becomes 24, values below 8 become 8, and 40 is cut
// to 32. Callers must therefore not take 0 alone as a missing prototype.
TEST(Surface, PrototypeSelection) {
    struct Case {
        i32 bits, type, driver;
        int result;
        i32 storedBits;
        int kind;
    } cases[] = {
        {12, 0, 0, 0, 15, 1}, {4, 0, 0, 0, 8, 1},    {0, 0, 0, 0, 8, 1},     {-3, 0, 0, 0, 8, 1},
        {24, 0, 0, 1, 24, 1}, {20, 0, 0, 0, 24, 1},  {40, 0, 0, 0, 32, 1},   {16, 1, 0, 1, 16, 3},
        {16, 3, 0, 1, 16, 3}, {16, 2, 0, 1, 16, 4},  {32, 2, 7, 1, 32, 4},
    };
    for (const Case& c : cases) {
        cSurface* p = reinterpret_cast<cSurface*>(1);
        EXPECT_EQ(GetSurfacePrototype(&p, c.bits, c.type, c.driver), c.result) << c.bits << "/" << c.type;
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetDepth(), c.storedBits);
        EXPECT_EQ(p->GetImpl()->GetKind(), c.kind);
    }
    // The pointer starts as a non-null dummy, so finding null afterwards proves that an unknown
    // type clears the output and does not merely leave it.
    cSurface* p = reinterpret_cast<cSurface*>(1);
    EXPECT_EQ(GetSurfacePrototype(&p, 32, 4, 0), 0);
    EXPECT_EQ(p, nullptr);
}

TEST(Surface, DirectDrawPrototypesHaveTheDisplayDepth) {
    // The DirectDraw driver answers with the display's depth whatever was asked, and yes.
    ASSERT_TRUE(detail::IsDirectDrawUsable());
    plat::HDC screen = plat::GetDC(nullptr);
    const int screenBits = plat::GetDeviceCaps(screen, plat::BITSPIXEL);
    plat::ReleaseDC(nullptr, screen);
    for (i32 type : {1, 2, 3}) {
        cSurface* p = nullptr;
        EXPECT_EQ(GetSurfacePrototype(&p, 24, type, 2), 1) << type;
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetImpl()->GetKind(), type == 3 ? 6 : 5);
        // Both sides are normalised before comparing: a surface depth of 15 counts as 16, and a
        // screen depth of 24 counts as 32.
        EXPECT_EQ(p->GetDepth() == 15 ? 16 : p->GetDepth(), screenBits == 24 ? 32 : screenBits) << type;
        cSurface s;
        s.Create(3, 2, p);
        ASSERT_TRUE(s.IsValid()) << type;
        // Type 2 does not survive under this driver: types 1 and 2 both give kind 5 and report
        // type 1, while type 3 gives kind 6 and reports itself.
        EXPECT_EQ(s.GetSurfaceType(), type == 3 ? 3 : 1);
        EXPECT_EQ(s.GetDriver(), 2);
    }
}

TEST(Surface, SurfaceTypeAndDriverOfEachKind) {
    cSurface mem, dib, kept;
    mem.Create(2, 2, Prototype(32, 0));
    dib.Create(2, 2, Prototype(32, 1));
    kept.Create(2, 2, Prototype(32, 2));
    EXPECT_EQ(mem.GetSurfaceType(), 0);
    EXPECT_EQ(dib.GetSurfaceType(), 1);
    EXPECT_EQ(kept.GetSurfaceType(), 2);
    EXPECT_EQ(kept.GetDriver(), 0);
}

TEST(Surface, PixelsThroughTheOriginAndClip) {
    for (i32 bits : kDirectDepths) {
        for (i32 type : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, type " << type);
            cSurface s;
            s.Create(20, 10, Prototype(bits, type));
            ASSERT_TRUE(s.IsValid());
            // The implementation coordinate is the logical one minus the origin, so logical (-1,
            // 5) is implementation (4, 2) and logical x = 15 is already column 20, one past the
            // last.
            s.SetOrigin(-5, 3);
            EXPECT_EQ(s.SetPixel(-5 + 4, 3 + 2, 0x00FFFFFFu), 1);
            u32 c = 0;
            EXPECT_EQ(s.GetPixel(-1, 5, &c), 1);
            // Reading back returns the stored bits with the lost low bits as zero. Five bits turn
            // 0xFF into 0xF8; the six green bits of a 16-bit pixel keep 0xFC.
            const u32 white = bits == 15 ? 0x00F8F8F8u : bits == 16 ? 0x00F8FCF8u : 0x00FFFFFFu;
            EXPECT_EQ(c, white);
            EXPECT_EQ(s.GetPixelFast(4, 2), white);  // implementation coordinates
            u8 r = 0, g = 0, b = 0;
            // Red 0x80 and blue 0x20 are multiples of 8, so they come through five-bit channels
            // unchanged and need no expected value per depth.
            s.SetPixel(0, 3, 0x80, 0x40, 0x20);  // implementation (5, 0)
            EXPECT_EQ(s.GetPixel(0, 3, &r, &g, &b), 1);
            EXPECT_EQ(r, 0x80);
            EXPECT_EQ(b, 0x20);
            EXPECT_EQ(s.SetPixel(-6, 3, 0u), 0);  // left of the surface
            EXPECT_EQ(s.SetPixel(15, 3, 0u), 0);  // implementation x = 20

            s.SetClipRect(-5 + 2, 3 + 2, 3, 3);  // implementation (2, 2)-(5, 5)
            i32 x, y, w, h;
            s.GetClipRect(&x, &y, &w, &h);
            EXPECT_EQ(x, -3);
            EXPECT_EQ(y, 5);
            EXPECT_EQ(w, 3);
            EXPECT_EQ(h, 3);
            // The clip covers implementation columns 2 to 4. Column 1 is refused for writing and
            // column 5 for reading: the right edge is exclusive, and the clip governs reads as
            // well as writes.
            EXPECT_EQ(s.SetPixel(-5 + 1, 3 + 2, 0u), 0);
            EXPECT_EQ(s.GetPixel(-5 + 5, 3 + 2, &c), 0);
            s.ResetClipRect();
            EXPECT_EQ(s.GetPixel(-5 + 19, 3 + 9, &c), 1);
        }
    }
}

TEST(Surface, ClipRectIsClampedToTheSurface) {
    cSurface s;
    s.Create(100, 100, Prototype(24));
    // Clamping cuts the part outside and does not shift the rectangle: -5 to 5 becomes 0 to 5, so
    // the size drops from 10 to 5.
    s.SetClipRect(-5, -5, 10, 10);
    i32 x, y, w, h;
    s.GetClipRect(&x, &y, &w, &h);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 5);
    s.SetClipRect(200, 0, 10, 10);  // outside: empty clip, nothing drawn
    EXPECT_EQ(s.Fill(0xFFu), 0);
    // As a 32-bit signed value, 0x7FFFFFF0 + 0x7FFFFFF0 would be -32, a right edge to the left of
    // the surface.
    s.SetClipRect(0x7FFFFFF0, 0, 0x7FFFFFF0, 10);  // a sum that would wrap
    EXPECT_EQ(s.FillRect(0, 0, 100, 100, 0xFFu), 0);
}

TEST(Surface, FillsAreClippedAndSetTheFourthByte) {
    cSurface s;
    s.Create(8, 4, Prototype(32));
    u8* row0 = s.GetPixelPointer();
    // Covers exactly the first row, 8 pixels of 4 bytes. The pattern makes any byte that a later
    // call leaves alone visible. row0 is still read after the release, which relies on the memory
    // surface keeping its block in place.
    std::memset(row0, 0xAB, 8 * 4);
    s.ReleasePixelPointer(row0);
    EXPECT_EQ(s.SetPixel(0, 0, 0x00112233u), 1);
    EXPECT_EQ(row0[3], 0xAB);  // a single pixel keeps the fourth byte
    EXPECT_EQ(s.FillRect(-3, -3, 5, 5, 0x00445566u), 1);  // cut to (0, 0)-(2, 2)
    // Blue is stored first in memory, and it is the high byte 0x44 of the colour 0x00445566.
    EXPECT_EQ(row0[0], 0x44);
    EXPECT_EQ(row0[3], 0x00);  // a fill writes it as 0
    EXPECT_EQ(row0[2 * 4], 0xAB);
    EXPECT_EQ(s.FillRect(7, 3, 0, 5, 0u), 0);
    EXPECT_EQ(s.FillRect(8, 0, 5, 5, 0u), 0);
    EXPECT_EQ(s.Fill(0x00010203u), 1);
    u32 c;
    s.GetPixel(7, 3, &c);
    EXPECT_EQ(c, 0x00010203u);
}

// Rows of memory surfaces are padded to a multiple of 4 bytes: 3 pixels of 24 bits need 9 bytes
// and take 12, and 5 pixels of 8 bits take 8. Code that walks rows must use GetRowStep and not
// width times pixel size.
TEST(Surface, RowLayoutOfMemorySurfaces) {
    struct Case {
        i32 bits, width;
        i32 rowSize;
    } cases[] = {{24, 1, 4}, {8, 1, 4}, {15, 3, 8}, {16, 3, 8}, {24, 3, 12}, {32, 3, 12}, {8, 5, 8}};
    for (const Case& c : cases) {
        cSurface s;
        s.Create(c.width, 2, Prototype(c.bits));
        ASSERT_TRUE(s.IsValid()) << c.bits;
        EXPECT_EQ(s.GetRowStep(), c.rowSize) << c.bits << " bits, width " << c.width;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(s.GetPixelPointer()) % 8, 0u);
        s.ReleasePixelPointer(nullptr);
    }
    // DIB sections are bottom-up.
    cSurface d;
    d.Create(3, 2, Prototype(24, 1));
    // The same 12 bytes as in a memory surface, but negative: the pixel pointer is at the top row
    // and the next row down lies lower in memory.
    EXPECT_EQ(d.GetRowStep(), -12);
}

TEST(Surface, CloneCopiesPixelsAndAlphaAndAllowsSelf) {
    cSurface a;
    a.Create(5, 4, Prototype(24));
    a.Fill(0x00102030u);
    a.SetPixel(4, 3, 0x00FFFFFFu);
    // Create made no alpha plane that the test could rely on, so it must be ensured before
    // GetAlphaPointer is written through.
    ASSERT_TRUE(detail::EnsureAlphaPlane(a.GetImpl()));
    a.GetAlphaPointer()[1] = 200;

    cSurface b;
    b.Clone(&a, -1, -1);
    ASSERT_TRUE(b.IsValid());
    EXPECT_NE(b.GetImpl(), a.GetImpl());
    u32 c;
    b.GetPixel(4, 3, &c);
    EXPECT_EQ(c, 0x00FFFFFFu);
    ASSERT_TRUE(b.HasAlpha());
    EXPECT_EQ(b.GetAlphaPointer()[1], 200);

    // The copy has to be made before the old implementation is released, or its source would be
    // gone.
    a = a;  // assignment to itself: a valid copy of the same pixels
    ASSERT_TRUE(a.IsValid());
    EXPECT_EQ(a.GetWidth(), 5);
    a.GetPixel(4, 3, &c);
    EXPECT_EQ(c, 0x00FFFFFFu);

    cSurface empty, target;
    target.Clone(&empty, 10, 10);  // a sized clone of nothing: empty, no error
    EXPECT_FALSE(target.IsValid());
    EXPECT_EQ(target.GetLastError(), 0u);

    {
        test::FailAllocations failAll;
        // b held a good copy until now. A failed Clone empties the target, whereas a failed Resize
        // keeps the old pixels.
        b.Clone(&a, -1, -1);
    }
    EXPECT_FALSE(b.IsValid());
    EXPECT_EQ(b.GetLastError(), ERR_OUT_OF_MEMORY);
}

TEST(Surface, ResizeFailureKeepsTheSurface) {
    cSurface s;
    s.Create(6, 6, Prototype(16));
    s.Fill(0x00FFFFFFu);
    // Resize belongs to the implementation and changes it in place, so s sees the new size through
    // the same pointer.
    cSurfaceImpl* impl = s.GetImpl();
    {
        test::FailAllocations failAll;
        EXPECT_EQ(impl->Resize(50, 50), 0);
    }
    EXPECT_EQ(s.GetWidth(), 6);
    u32 c;
    EXPECT_EQ(s.GetPixel(5, 5, &c), 1);
    EXPECT_EQ(c, 0x00F8FCF8u);
    // At 2 bytes a pixel this is 2^33 bytes, which would wrap to 0 in 32 bits.
    EXPECT_EQ(impl->Resize(0x40000000, 4), 0);  // the size overflows: refused
    EXPECT_EQ(impl->Resize(50, 40), 1);
    EXPECT_EQ(s.GetWidth(), 50);
    EXPECT_EQ(s.GetHeight(), 40);
    EXPECT_EQ(s.GetRowStep(), 100);
    EXPECT_EQ(s.SetPixel(49, 39, 0u), 1);
}

TEST(Surface, CompatibleCopiesComeOutTopDown) {
    // A DIB-section surface is bottom-up; a memory surface made from its attributes is not.
    cSurface dib;
    dib.Create(4, 4, Prototype(32, 1));
    ASSERT_EQ(dib.GetImpl()->desc.bottomUp, 1);
    cMemSurface* mem = NewImpl<cMemSurface>();
    mem->InitPrototype(32);
    // Set by hand to imitate attributes taken from a DIB section. CreateCompatible must reset the
    // flag along with giving a positive row step, or the two would contradict each other.
    mem->desc.bottomUp = 1;
    cSurfaceImpl* copy = mem->CreateCompatible(4, 4);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->desc.bottomUp, 0);
    EXPECT_GT(copy->desc.rowStep, 0);
    EXPECT_EQ(copy->SetPixel(3, 3, 0x00FFFFFFu), 1);
    // Neither implementation was attached to a cSurface, so the test has to destroy both.
    cSurfaceImpl::Destroy(copy);
    cSurfaceImpl::Destroy(mem);
}

TEST(Surface, FailedLockGivesNoPixel) {
    // An image surface without data cannot be locked: no read through a null row pointer.
    cImageSurface* s = NewImpl<cImageSurface>(8, nullptr, 4, 4, 0u, nullptr, nullptr, false);
    u32 v = 5;
    // Both the raw and the colour read must fail when the lock does, and leave v as it was.
    EXPECT_EQ(s->GetPixelRaw(0, 0, &v), 0);
    EXPECT_EQ(s->GetPixel(0, 0, &v), 0);
    EXPECT_EQ(v, 5u);
    cSurfaceImpl::Destroy(s);
}

TEST(Surface, RunLengthSurfacesRefuseWrites) {
    // A 4 × 2 transparent image coded by the image bank's routines.
    const u8 plain[2][4] = {{0, 7, 7, 0}, {9, 0, 0, 0}};
    std::vector<u8> block = test::CodeRows(*kPixelRoutines[0], &plain[0][0], 4, 2, 4, 0);
    const std::vector<u8> before = block;

    // Depth code 3: 8 bits.
    cImageSurface* rle = NewImpl<cImageSurface>(3, GreyPalette(), 4, 2, 0u, block.data(), nullptr, true);
    ASSERT_EQ(rle->IsRle(), 1);
    cSurface s;
    s.Attach(rle);
    EXPECT_EQ(s.SetPixel(1, 0, SURFACE_PALETTE_INDEX | 3), 0);
    EXPECT_EQ(s.SetPixelIndex(1, 0, 3), 0);
    EXPECT_EQ(s.Fill(0x00FFFFFFu), 0);
    EXPECT_EQ(s.FillRectRaw(0, 0, 4, 2, 3), 0);
    EXPECT_EQ(s.MoveRect(0, 0, 1, 0, 2, 1), 0);
    cSurface plainSource;
    plainSource.Create(4, 2, Prototype(8));
    EXPECT_EQ(plainSource.Blit(&s), 0);  // never a destination
    EXPECT_EQ(block, before);

    // As a source it reads through its coded routines.
    cSurface dest;
    dest.Create(4, 2, Prototype(8));
    dest.FillRectRaw(0, 0, 4, 2, 1);
    // Mode 1 skips the transparent index 0, so the destination keeps its fill of 1 at (0, 0) and
    // (3, 1), while 7 and 9 are copied from the coded rows.
    EXPECT_EQ(s.Blit(&dest, 0, 0, 0, 0, 4, 2, 1, 0, 0, 0), 1);
    EXPECT_EQ(dest.GetPixelIndexFast(0, 0), 1u);
    EXPECT_EQ(dest.GetPixelIndexFast(1, 0), 7u);
    EXPECT_EQ(dest.GetPixelIndexFast(0, 1), 9u);
    EXPECT_EQ(dest.GetPixelIndexFast(3, 1), 1u);
}

TEST(Surface, TransparentColourRawForms) {
    struct Case {
        // For 0x123456 red is 0x56, green 0x34 and blue 0x12. At 15 bits that is 10, 6 and 2,
        // packed as 10 << 10 | 6 << 5 | 2 = 0x28C2; at 16 bits green keeps six bits, 13, which
        // gives 0x51A2. GetTransparentColor returns the rounded colour, so compare pixels with
        // that and not with the colour passed in.
        i32 bits;
        u32 raw, colour;
    } cases[] = {{24, 0x563412, 0x123456}, {32, 0x563412, 0x123456}, {15, 0x28C2, 0x103050}, {16, 0x51A2, 0x103450}};
    for (const Case& c : cases) {
        cSurface s;
        s.Create(2, 2, Prototype(c.bits));
        s.SetTransparentColor(0x00123456u);
        EXPECT_EQ(s.GetTransparentRaw(), c.raw) << c.bits;
        EXPECT_EQ(s.GetTransparentColor(), c.colour) << c.bits;
        s.SetTransparentColor(0);
        EXPECT_EQ(s.GetTransparentRaw(), 0u);
    }
}

// Each cell holds y * 8 + x, so a value names the place it came from. Moving down and right needs
// the rows copied from the bottom up: from the top down, the 0 of the first cell would spread
// along the diagonal and (6, 6) would end as 0 instead of 45. The move back needs the opposite
// order.
TEST(Surface, MoveRectIsOverlapSafe) {
    cSurface s;
    s.Create(8, 8, Prototype(8));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) s.SetPixelIndexFast(x, y, static_cast<u32>(y * 8 + x));
    EXPECT_EQ(s.MoveRect(1, 1, 0, 0, 6, 6), 1);
    EXPECT_EQ(s.GetPixelIndexFast(1, 1), 0u);
    EXPECT_EQ(s.GetPixelIndexFast(6, 6), 45u);
    EXPECT_EQ(s.MoveRect(0, 0, 1, 1, 6, 6), 1);
    EXPECT_EQ(s.GetPixelIndexFast(5, 5), 45u);
    // 3 + 6 passes the edge at 8. MoveRect refuses the whole move here, where FillRect would cut
    // the rectangle to fit.
    EXPECT_EQ(s.MoveRect(3, 3, 0, 0, 6, 6), 0);  // leaves the surface: nothing moved
    EXPECT_EQ(s.GetPixelIndexFast(7, 7), 63u);
}

TEST(Surface, BlitClipsAndTranslates) {
    cSurface src, dst;
    src.Create(4, 4, Prototype(32));
    dst.Create(6, 6, Prototype(32));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) src.SetPixel(x, y, Rgb(x * 40 + 1, y * 40 + 1, 9));
    dst.Fill(0u);
    // Puts the destination's top left pixel at logical (10, 10), so the reads below at 14 and 15
    // are its last two columns and rows.
    dst.SetOrigin(10, 10);
    // Source starts at (-1, -1): the destination shifts by the same amount.
    EXPECT_EQ(src.Blit(&dst, 13, 13, -1, -1, 4, 4, 0, 0, 0, 0), 1);
    u32 c;
    dst.GetPixel(14, 14, &c);
    EXPECT_EQ(c, Rgb(1, 1, 9));
    dst.GetPixel(15, 15, &c);
    EXPECT_EQ(c, Rgb(41, 41, 9));
    dst.GetPixel(13, 13, &c);
    EXPECT_EQ(c, 0u);
    EXPECT_EQ(src.Blit(&dst, 100, 100, 0, 0, 4, 4, 0, 0, 0, 0), 0);  // nothing left after clipping
    EXPECT_EQ(src.Blit(&dst, 0, 0, 0, 0, 4, 4, 2, 0, 0, 0), 0);      // mode 2 refused
    EXPECT_EQ(src.Blit(&dst, 0, 0, 0, 0, 4, 4, 0, 7, 0, 0), 0);      // effect 7 refused
    // Logical (0, 0) lies wholly outside a surface with its origin at (10, 10), so the 1 cannot
    // come from pixels drawn: a fully transparent blend counts as success with nothing to do.
    EXPECT_EQ(src.Blit(&dst, 0, 0, 0, 0, 4, 4, 0, 1, 128, 0), 1);    // fully transparent: success
}

TEST(Surface, BlitBetweenDepthsConverts) {
    cSurface src, dst;
    src.Create(2, 1, Prototype(24));
    dst.Create(2, 1, Prototype(16));
    src.SetPixel(0, 0, 0x00FFFFFFu);
    src.SetPixel(1, 0, 0x00000000u);
    dst.Fill(0x000000FFu);
    // Mode 1 takes the transparent colour from the source surface, so it is set on src and not on
    // dst.
    src.SetTransparentColor(0);
    EXPECT_EQ(src.Blit(&dst, 0, 0, 0, 0, 2, 1, 1, 0, 0, 0), 1);  // transparent black skipped
    u32 c;
    dst.GetPixel(0, 0, &c);
    EXPECT_EQ(c, 0x00F8FCF8u);
    dst.GetPixel(1, 0, &c);
    EXPECT_EQ(c, 0x000000F8u);
}

// Calls virtual functions through the raw table, since their order is part of the interface.
// Adding, removing or moving a virtual function shifts the slots after it and breaks callers that
// use slot numbers. The object's first word must be the table pointer, and the casts must match
// the calling convention of the build.
TEST(Surface, ImplementationSlotsByNumber) {
    cSurface s;
    s.Create(7, 3, Prototype(24));
    cSurfaceImpl* impl = s.GetImpl();
    // The table as a caller sees it: slot k is the k-th entry.
    void** table = *reinterpret_cast<void***>(impl);
    using GetKindFn = int (*)(cSurfaceImpl*);
    using SetPixelFn = int (*)(cSurfaceImpl*, i32, i32, u32);
    using GetPixelFn = int (*)(cSurfaceImpl*, i32, i32, u32*);
    using GetScanLineFn = int (*)(cSurfaceImpl*);
    using DestroyFn = cSurfaceImpl* (*)(cSurfaceImpl*, u32);
#if KORVEL_ABI32 && defined(_WIN32)
    // thiscall: `this` travels in ECX.
    using GetKindT = int(__attribute__((thiscall))*)(cSurfaceImpl*);
    using SetPixelT = int(__attribute__((thiscall))*)(cSurfaceImpl*, i32, i32, u32);
    using GetPixelT = int(__attribute__((thiscall))*)(cSurfaceImpl*, i32, i32, u32*);
    using GetScanLineT = int(__attribute__((thiscall))*)(cSurfaceImpl*);
    using DestroyT = cSurfaceImpl*(__attribute__((thiscall))*)(cSurfaceImpl*, u32);
#else
    using GetKindT = GetKindFn;
    using SetPixelT = SetPixelFn;
    using GetPixelT = GetPixelFn;
    using GetScanLineT = GetScanLineFn;
    using DestroyT = DestroyFn;
#endif
    EXPECT_EQ(reinterpret_cast<GetKindT>(table[13])(impl), 1);
    EXPECT_EQ(reinterpret_cast<GetScanLineT>(table[9])(impl), -1);
    EXPECT_EQ(reinterpret_cast<SetPixelT>(table[27])(impl, 6, 2, 0x00ABCDEFu), 1);
    u32 c = 0;
    EXPECT_EQ(reinterpret_cast<GetPixelT>(table[29])(impl, 6, 2, &c), 1);
    EXPECT_EQ(c, 0x00ABCDEFu);
    cSurface kept;
    kept.Create(2, 2, Prototype(24, 2));
    void** keptTable = *reinterpret_cast<void***>(kept.GetImpl());
    // Another implementation class has its own table, but GetKind stays in slot 13.
    EXPECT_EQ(reinterpret_cast<GetKindT>(keptTable[13])(kept.GetImpl()), 4);
    // Slot 0 with flag 1 destroys and frees the object.
    cSurfaceImpl* detached = s.GetImpl();
    // Must happen before s goes out of scope; otherwise s would release the implementation that
    // slot 0 has already freed.
    s.impl = NullSurfaceImpl();
    reinterpret_cast<DestroyT>(table[0])(detached, 1);
}

TEST(Surface, GreyViewsSeeAPlaneInPlace) {
    u8 plane[3 * 4] = {};
    for (int i = 0; i < 12; ++i) plane[i] = static_cast<u8>(i * 20);
    // Bottom-up view: the top row is the last one in memory.
    cGreySurface* view = NewImpl<cGreySurface>(plane + 8, 4, 3, -4);
    cSurface s;
    s.Attach(view);
    EXPECT_EQ(s.GetDepth(), 8);
    u32 c;
    ASSERT_EQ(s.GetPixel(1, 0, &c), 1);
    EXPECT_EQ(c, Rgb(180, 180, 180));  // plane[9]: grey ramp palette
    ASSERT_EQ(s.SetPixelIndex(0, 2, 7), 1);
    EXPECT_EQ(plane[0], 7);
    cSurfaceImpl* copy = view->CreateCompatible(5, 5);
    ASSERT_NE(copy, nullptr);
    // A copy owns padded memory of its own, so 5 pixels take 8 bytes and the step is positive, but
    // it shares the view's palette.
    EXPECT_EQ(copy->desc.rowStep, 8);
    EXPECT_EQ(copy->GetPalette(), view->GetPalette());
    cSurfaceImpl::Destroy(copy);
    s.Delete();  // the plane itself is not freed
    EXPECT_EQ(plane[0], 7);
}

// Image rows follow their own padding: 6 bytes for some depth codes, where memory surfaces round
// up to a multiple of 4. CreateCompatible therefore has to work out the row size afresh with
// MemRowSize and cannot take over the image's.
TEST(Surface, ImageSurfaceRowsAndData) {
    struct Case {
        int depthCode;
        i32 rowSize;
    } cases[] = {{3, 4}, {6, 6}, {7, 6}, {4, 12}, {8, 12}};
    for (const Case& c : cases) {
        u8 pixels[12 * 2] = {};
        u8 alpha[4 * 2] = {1, 2, 3, 4, 5, 6, 7, 8};
        cImageSurface* s = NewImpl<cImageSurface>(c.depthCode, GreyPalette(), 3, 2, 0u, pixels, alpha, false);
        EXPECT_EQ(static_cast<i32>(s->desc.rowSize), c.rowSize) << c.depthCode;
        EXPECT_EQ(s->desc.alphaRowSize, 4u);
        EXPECT_EQ(s->IsRle(), 0);
        EXPECT_EQ(s->DataSize(), static_cast<u64>(c.rowSize) * 2 + 8);
        u8 out[64] = {};
        EXPECT_EQ(s->CopyData(out), s->DataSize());
        // The alpha rows follow directly after the two pixel rows, so this is alpha[5]. The
        // largest case needs 12 * 2 + 8 = 32 bytes, within the 64 of out.
        EXPECT_EQ(out[c.rowSize * 2 + 5], 6);
        cSurfaceImpl* copy = s->CreateCompatible(3, 2);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->desc.rowSize, MemRowSize(3, copy->desc.bits));
        cSurfaceImpl::Destroy(copy);
        cSurfaceImpl::Destroy(s);
    }
}
