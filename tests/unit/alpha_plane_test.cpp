// The alpha plane of surfaces: creation, copying in, borrowing the caller's plane, handing it
// over, and viewing it as an 8-bit grey surface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "korvel/surface.h"
#include "runtime/export_table.h"
#include "support/test_support.h"
#include "surface/surface_classes.h"

using namespace korvel;

extern "C" {
KORVEL_THISCALL u8* kv_cSurface_CreateAlpha(cSurface* self);
KORVEL_THISCALL int kv_cSurface_SetAlpha(cSurface* self, const u8* data, i32 step);
KORVEL_THISCALL int kv_cSurface_AttachAlpha(cSurface* self, u8* pointer, i32 step);
KORVEL_THISCALL u8* kv_cSurface_DetachAlpha(cSurface* self, i32* step);
KORVEL_THISCALL cSurface* kv_cSurface_GetAlphaSurface(const cSurface* self);
}

namespace {

cSurface* Prototype(i32 bits) {
    cSurface* p = nullptr;
    GetSurfacePrototype(&p, bits, 0, 0);
    return p;
}

const BitmapDesc& Desc(const cSurface& s) { return s.GetImpl()->desc; }

u8 AlphaAt(const cSurface& s, i32 x, i32 y) {
    return s.GetAlphaPointer()[static_cast<i64>(y) * s.GetAlphaRowStep() + x];
}

// A distinct value for every byte of a buffer, never 0 (a cleared plane is all 0).
std::vector<u8> Pattern(size_t size, u8 seed) {
    std::vector<u8> v(size);
    for (size_t i = 0; i < size; ++i) v[i] = static_cast<u8>((i * 7 + seed) % 251 + 1);
    return v;
}

// An implementation with a size but no pixel memory: the alpha operations never read the pixels,
// so sizes far beyond what could be allocated can be tried.
// A surface that only claims its size: an image surface over one dummy pixel, its size then set
// by hand (no surface of these sizes could hold real pixels). Only the alpha plane is made.
struct SizedOnly {
    u8 dummy = 0;
    cImageSurface* impl;
    SizedOnly(i32 width, i32 height) : impl(NewImpl<cImageSurface>(8, nullptr, 1, 1, 0u, &dummy, nullptr, false)) {
        if (impl == nullptr) return;
        impl->desc.width = impl->desc.clipRight = width;
        impl->desc.height = impl->desc.clipBottom = height;
    }
    ~SizedOnly() { cSurfaceImpl::Destroy(impl); }
};

}  // namespace

TEST(AlphaPlane, CreateAlphaGivesAClearedOwnedPlaneWithRowsOfFour) {
    struct Case {
        i32 bits, width, height;
        u32 rowSize;
    };
    const Case cases[] = {{8, 1, 1, 4}, {15, 4, 3, 4}, {16, 5, 2, 8}, {24, 7, 5, 8}, {32, 8, 1, 8}, {32, 13, 4, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.width << " x " << c.height);
        cSurface s;
        s.Create(c.width, c.height, Prototype(c.bits));
        ASSERT_TRUE(s.IsValid());
        const u32 cpuBits = Desc(s).flags & DESC_FLAG_CPU_MASK;
        EXPECT_FALSE(s.HasAlpha());

        u8* plane = s.CreateAlpha();
        ASSERT_NE(plane, nullptr);
        const BitmapDesc& d = Desc(s);
        EXPECT_TRUE(s.HasAlpha());
        EXPECT_EQ(s.GetAlphaPointer(), plane);
        EXPECT_EQ(d.alphaBlock, plane);
        EXPECT_EQ(d.alphaRowSize, c.rowSize);
        EXPECT_EQ(s.GetAlphaRowStep(), static_cast<i32>(c.rowSize));
        EXPECT_EQ(d.flags, cpuBits | DESC_FLAG_OWNS_ALPHA);
        const std::vector<u8> zeros(static_cast<size_t>(c.rowSize) * c.height, 0);
        EXPECT_EQ(std::memcmp(plane, zeros.data(), zeros.size()), 0);

        // A second call replaces the plane with a fresh cleared one (the old one is freed, which
        // the sanitizer build checks).
        std::memset(plane, 0x5A, zeros.size());
        u8* again = s.CreateAlpha();
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(std::memcmp(again, zeros.data(), zeros.size()), 0);
        EXPECT_TRUE(Desc(s).flags & DESC_FLAG_OWNS_ALPHA);
    }
}

TEST(AlphaPlane, CreateAlphaRefusesSizesItCannotHold) {
    // Rows are rounded in 64 bits and a plane above 2^31 − 1 bytes is never asked for; the largest
    // allowed ones are asked for at their exact size (and refused here by the failing allocator).
    struct Case {
        i32 width, height;
        u64 request;  // 0: the allocator must not be asked
    };
    const Case cases[] = {
        {0x7FFFFFFF, 1, 0},           // the rounded row alone is 2^31
        {0x7FFFFFFD, 1, 0},           // width + 3 would wrap in 32 bits
        {0x10000, 0x8000, 0},         // exactly 2^31
        {0x1FFFFFFF, 4, 0},           // 2^29 × 4 after rounding
        {0x7FFFFFFC, 1, 0x7FFFFFFC},  // just inside
        {0x10000, 0x7FFF, 0x7FFF0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        SizedOnly s(c.width, c.height);
        ASSERT_NE(s.impl, nullptr);
        ASSERT_EQ(s.impl->desc.width, c.width);
        std::vector<size_t> asked;
        {
            test::FailAllocations fail([&](size_t, size_t size) {
                asked.push_back(size);
                return true;
            });
            EXPECT_EQ(s.impl->CreateAlpha(), nullptr);
        }
        if (c.request == 0) {
            EXPECT_TRUE(asked.empty());
        } else {
            ASSERT_FALSE(asked.empty());
            for (size_t size : asked) EXPECT_EQ(size, c.request);
        }
        const BitmapDesc& d = s.impl->desc;
        EXPECT_EQ(d.alphaFirstRow, nullptr);
        EXPECT_EQ(d.alphaBlock, nullptr);
        EXPECT_EQ(d.alphaRowSize, 0u);
        EXPECT_EQ(d.alphaRowStep, 0);
        EXPECT_FALSE(d.flags & DESC_FLAG_OWNS_ALPHA);
    }

    // No size at all, or a nonsensical one.
    const i32 sizes[][2] = {{0, 0}, {0, 5}, {5, 0}, {-4, 3}, {3, -4}};
    for (const auto& size : sizes) {
        SizedOnly s(1, 1);
        s.impl->desc.width = size[0];
        s.impl->desc.height = size[1];
        EXPECT_EQ(s.impl->CreateAlpha(), nullptr) << size[0] << " x " << size[1];
        EXPECT_EQ(s.impl->desc.alphaFirstRow, nullptr);
        const u8 row[4] = {1, 2, 3, 4};
        EXPECT_EQ(s.impl->SetAlpha(row, 4), 0);
        EXPECT_EQ(s.impl->desc.alphaFirstRow, nullptr);
    }
}

TEST(AlphaPlane, AllocationFailureLeavesTheSurfaceWithoutAlpha) {
    cSurface s;
    s.Create(6, 3, Prototype(24));
    ASSERT_NE(s.CreateAlpha(), nullptr);
    const std::vector<u8> data = Pattern(8 * 3, 1);
    {
        test::FailAllocations failAll;
        // The owned plane goes first, so a failed replacement leaves no plane at all.
        EXPECT_EQ(s.CreateAlpha(), nullptr);
        EXPECT_FALSE(s.HasAlpha());
        EXPECT_EQ(Desc(s).alphaBlock, nullptr);
        EXPECT_EQ(Desc(s).alphaRowSize, 0u);
        EXPECT_EQ(s.GetAlphaRowStep(), 0);
        EXPECT_FALSE(Desc(s).flags & DESC_FLAG_OWNS_ALPHA);
        // Creating on demand fails the same way.
        EXPECT_EQ(s.SetAlpha(data.data(), 8), 0);
        EXPECT_FALSE(s.HasAlpha());
        EXPECT_FALSE(detail::EnsureAlphaPlane(s.GetImpl()));
    }
    EXPECT_EQ(s.SetAlpha(data.data(), 8), 3);
    EXPECT_TRUE(s.HasAlpha());
}

TEST(AlphaPlane, SetAlphaCopiesRowsByTheGivenStep) {
    // A 5 × 3 surface: plane rows of 8 bytes. Each case copies min(|step|, 8) bytes per row from
    // a source buffer of exactly the bytes the rule reads, so an over-read shows in the
    // sanitizer build.
    constexpr i32 kWidth = 5, kHeight = 3, kRow = 8;
    struct Case {
        const char* name;
        i32 step;
        bool existing;  // a plane with other contents already there (else made on demand)
    };
    const Case cases[] = {
        {"step equal to the row", kRow, false},
        {"step 0 means the plane's step", 0, false},
        {"step longer than the row", 11, true},
        {"step shorter than the row", 3, true},
        {"step shorter than the width, on demand", 2, false},
        {"negative step: bottom-up source", -kRow, true},
        {"negative step longer than the row", -13, false},
        {"negative step shorter than the width", -4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cSurface s;
        s.Create(kWidth, kHeight, Prototype(32));
        std::vector<u8> before(kRow * kHeight, 0);
        if (c.existing) {
            ASSERT_NE(s.CreateAlpha(), nullptr);
            before = Pattern(before.size(), 100);
            std::memcpy(s.GetAlphaPointer(), before.data(), before.size());
        }

        const i32 step = c.step != 0 ? c.step : kRow;
        const i32 magnitude = step < 0 ? -step : step;
        const i32 count = magnitude < kRow ? magnitude : kRow;
        const size_t span = static_cast<size_t>(magnitude) * (kHeight - 1) + count;
        const std::vector<u8> source = Pattern(span, 7);
        // A negative step starts at the last row of the buffer and walks back.
        const u8* data = step > 0 ? source.data() : source.data() + static_cast<size_t>(magnitude) * (kHeight - 1);

        EXPECT_EQ(s.SetAlpha(data, c.step), kHeight);
        ASSERT_TRUE(s.HasAlpha());
        EXPECT_EQ(s.GetAlphaRowStep(), kRow);
        for (i32 y = 0; y < kHeight; ++y)
            for (i32 x = 0; x < kRow; ++x) {
                const u8 want = x < count ? data[static_cast<i64>(y) * step + x] : before[y * kRow + x];
                EXPECT_EQ(AlphaAt(s, x, y), want) << "x " << x << ", y " << y;
            }
    }

    cSurface s;
    s.Create(kWidth, kHeight, Prototype(32));
    EXPECT_EQ(s.SetAlpha(nullptr, kRow), 0);  // nothing to copy: no plane is made for it
    EXPECT_FALSE(s.HasAlpha());
}

TEST(AlphaPlane, SetAlphaWritesIntoAnAttachedPlane) {
    // A bottom-up caller plane; step 0 reads the source with the plane's own (negative) step.
    constexpr i32 kWidth = 3, kHeight = 4, kStride = 6;
    std::vector<u8> mine(kStride * kHeight, 0);
    u8* top = mine.data() + kStride * (kHeight - 1);
    cSurface s;
    s.Create(kWidth, kHeight, Prototype(16));
    ASSERT_EQ(s.AttachAlpha(top, -kStride), 1);

    const std::vector<u8> source = Pattern(mine.size(), 3);
    const u8* sourceTop = source.data() + kStride * (kHeight - 1);
    EXPECT_EQ(s.SetAlpha(sourceTop, 0), kHeight);
    EXPECT_EQ(mine, source);  // row for row, in the caller's own memory
    EXPECT_EQ(s.GetAlphaPointer(), top);
}

TEST(AlphaPlane, AttachAlphaBorrowsTheCallersPlane) {
    constexpr i32 kWidth = 4, kHeight = 3;
    struct Case {
        i32 step;
    };
    const Case cases[] = {{4}, {9}, {-4}, {-10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.step);
        const i32 magnitude = c.step < 0 ? -c.step : c.step;
        std::vector<u8> mine = Pattern(static_cast<size_t>(magnitude) * kHeight, 9);
        u8* top = c.step > 0 ? mine.data() : mine.data() + magnitude * (kHeight - 1);

        cSurface s;
        s.Create(kWidth, kHeight, Prototype(24));
        ASSERT_NE(s.CreateAlpha(), nullptr);  // an owned plane, freed by the attach
        EXPECT_EQ(s.AttachAlpha(top, c.step), 1);
        const BitmapDesc& d = Desc(s);
        EXPECT_EQ(s.GetAlphaPointer(), top);
        EXPECT_EQ(s.GetAlphaRowStep(), c.step);
        EXPECT_EQ(d.alphaRowSize, static_cast<u32>(magnitude));
        EXPECT_EQ(d.alphaBlock, mine.data());  // the lowest address of the plane
        EXPECT_FALSE(d.flags & DESC_FLAG_OWNS_ALPHA);

        // The blitter reads it through the given step: an opaque copy with the alpha flag
        // carries the rows top to bottom into a plane of its own.
        cSurface dest;
        dest.Create(kWidth, kHeight, Prototype(24));
        ASSERT_EQ(s.Blit(&dest, 0, 0, 0, 0, kWidth, kHeight, 0, 0, 0, 2), 1);
        ASSERT_TRUE(dest.HasAlpha());
        for (i32 y = 0; y < kHeight; ++y)
            for (i32 x = 0; x < kWidth; ++x)
                EXPECT_EQ(AlphaAt(dest, x, y), top[static_cast<i64>(y) * c.step + x]) << x << ", " << y;
        // The surface goes away (end of scope) without touching the caller's memory.
    }
}

TEST(AlphaPlane, AttachAlphaEdgeCases) {
    cSurface s;
    s.Create(4, 2, Prototype(32));

    // A null pointer drops the plane and attaches nothing.
    ASSERT_NE(s.CreateAlpha(), nullptr);
    EXPECT_EQ(s.AttachAlpha(nullptr, 4), 0);
    EXPECT_FALSE(s.HasAlpha());
    EXPECT_EQ(Desc(s).alphaBlock, nullptr);
    EXPECT_FALSE(Desc(s).flags & DESC_FLAG_OWNS_ALPHA);

    // Rows of the plane the surface owns cannot be attached in place of it: the owned plane would
    // be freed under them. Nothing changes.
    u8* owned = s.CreateAlpha();
    ASSERT_NE(owned, nullptr);
    owned[4] = 77;
    EXPECT_EQ(s.AttachAlpha(owned + 4, -4), 0);
    EXPECT_EQ(s.GetAlphaPointer(), owned);
    EXPECT_EQ(s.GetAlphaRowStep(), 4);
    EXPECT_TRUE(Desc(s).flags & DESC_FLAG_OWNS_ALPHA);
    EXPECT_EQ(AlphaAt(s, 0, 1), 77);

    // Attaching a foreign plane over a foreign plane only swaps pointers.
    std::vector<u8> first(8, 1), second(8, 2);
    ASSERT_EQ(s.AttachAlpha(first.data(), 4), 1);
    ASSERT_EQ(s.AttachAlpha(second.data(), 4), 1);
    EXPECT_EQ(AlphaAt(s, 3, 1), 2);
    EXPECT_EQ(first, std::vector<u8>(8, 1));
}

TEST(AlphaPlane, DetachAlphaHandsTheOwnedPlaneToTheCaller) {
    i32 step = -1;
    u8* plane = nullptr;
    {
        cSurface s;
        s.Create(5, 2, Prototype(16));
        ASSERT_NE(s.CreateAlpha(), nullptr);
        const std::vector<u8> data = Pattern(16, 5);
        ASSERT_EQ(s.SetAlpha(data.data(), 8), 2);
        u8* created = s.GetAlphaPointer();

        plane = s.DetachAlpha(&step);
        EXPECT_EQ(plane, created);
        EXPECT_EQ(step, 8);
        EXPECT_FALSE(s.HasAlpha());
        EXPECT_EQ(s.GetAlphaPointer(), nullptr);
        EXPECT_EQ(Desc(s).alphaBlock, nullptr);
        EXPECT_FALSE(Desc(s).flags & DESC_FLAG_OWNS_ALPHA);
        ASSERT_EQ(std::memcmp(plane, data.data(), data.size()), 0);
    }
    // The surface is gone; the plane is the caller's and still holds its bytes.
    EXPECT_EQ(plane[9], Pattern(16, 5)[9]);
    std::free(plane);

    // Nothing to hand over; the out argument is optional.
    cSurface s;
    s.Create(3, 3, Prototype(8));
    step = 99;
    EXPECT_EQ(s.DetachAlpha(&step), nullptr);
    EXPECT_EQ(step, 0);
    ASSERT_NE(s.CreateAlpha(), nullptr);
    u8* mine = s.DetachAlpha(nullptr);
    ASSERT_NE(mine, nullptr);
    EXPECT_FALSE(s.HasAlpha());
    std::free(mine);

    // A borrowed plane comes back as it was given.
    std::vector<u8> buffer(12, 4);
    ASSERT_EQ(s.AttachAlpha(buffer.data() + 8, -4), 1);
    EXPECT_EQ(s.DetachAlpha(&step), buffer.data() + 8);
    EXPECT_EQ(step, -4);
    EXPECT_FALSE(s.HasAlpha());
}

TEST(AlphaPlane, FreeAlphaReleasesOwnedAndForgetsBorrowed) {
    cSurface s;
    s.Create(4, 4, Prototype(24));
    ASSERT_NE(s.CreateAlpha(), nullptr);
    s.GetImpl()->FreeAlpha();
    EXPECT_FALSE(s.HasAlpha());
    EXPECT_EQ(Desc(s).alphaBlock, nullptr);
    EXPECT_FALSE(Desc(s).flags & DESC_FLAG_OWNS_ALPHA);

    std::vector<u8> mine(16, 3);
    ASSERT_EQ(s.AttachAlpha(mine.data(), 4), 1);
    s.GetImpl()->FreeAlpha();
    EXPECT_FALSE(s.HasAlpha());
    EXPECT_EQ(mine, std::vector<u8>(16, 3));
    s.GetImpl()->FreeAlpha();  // twice is harmless
}

TEST(AlphaPlane, GetAlphaSurfaceShowsThePlaneAsGreyPixels) {
    struct Case {
        const char* name;
        bool borrowed;
        i32 step;  // of a borrowed plane
    };
    const Case cases[] = {{"owned plane", false, 0}, {"borrowed top-down", true, 7}, {"borrowed bottom-up", true, -6}};
    constexpr i32 kWidth = 5, kHeight = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cSurface s;
        s.Create(kWidth, kHeight, Prototype(24));
        std::vector<u8> mine;
        if (c.borrowed) {
            const i32 magnitude = c.step < 0 ? -c.step : c.step;
            mine = Pattern(static_cast<size_t>(magnitude) * kHeight, 11);
            ASSERT_EQ(s.AttachAlpha(c.step > 0 ? mine.data() : mine.data() + magnitude * (kHeight - 1), c.step), 1);
        } else {
            const std::vector<u8> data = Pattern(8 * kHeight, 11);
            ASSERT_EQ(s.SetAlpha(data.data(), 8), kHeight);
        }

        std::vector<u8> shown;
        for (i32 y = 0; y < kHeight; ++y)
            for (i32 x = 0; x < kWidth; ++x) shown.push_back(AlphaAt(s, x, y));

        cSurface* view = s.GetAlphaSurface();
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->IsValid());
        EXPECT_EQ(view->GetWidth(), kWidth);
        EXPECT_EQ(view->GetHeight(), kHeight);
        EXPECT_EQ(view->GetDepth(), 8);
        EXPECT_FALSE(view->HasAlpha());
        EXPECT_EQ(view->GetPixelPointer(), s.GetAlphaPointer());
        view->ReleasePixelPointer(nullptr);
        EXPECT_EQ(view->GetRowStep(), s.GetAlphaRowStep());
        for (i32 y = 0; y < kHeight; ++y)
            for (i32 x = 0; x < kWidth; ++x) {
                const u8 a = shown[y * kWidth + x];
                u32 raw = 0, colour = 0;
                ASSERT_EQ(view->GetPixelRaw(x, y, &raw), 1);
                ASSERT_EQ(view->GetPixel(x, y, &colour), 1);
                EXPECT_EQ(raw, a) << x << ", " << y;
                EXPECT_EQ(colour, Rgb(a, a, a)) << x << ", " << y;
            }

        // Drawing on the view draws on the plane in place.
        ASSERT_EQ(view->SetPixelIndex(4, 2, 200), 1);
        EXPECT_EQ(AlphaAt(s, 4, 2), 200);

        // Deleting the view leaves the plane alone; the surface frees its own plane later (the
        // sanitizer build would report a double free or a use after free).
        cSurface::DeleteSurface(view);
        ASSERT_TRUE(s.HasAlpha());
        shown[2 * kWidth + 4] = 200;
        for (i32 y = 0; y < kHeight; ++y)
            for (i32 x = 0; x < kWidth; ++x) EXPECT_EQ(AlphaAt(s, x, y), shown[y * kWidth + x]) << x << ", " << y;
    }
}

TEST(AlphaPlane, GetAlphaSurfaceFailsCleanly) {
    cSurface empty;
    EXPECT_EQ(empty.GetAlphaSurface(), nullptr);

    cSurface s;
    s.Create(4, 4, Prototype(32));
    EXPECT_EQ(s.GetAlphaSurface(), nullptr);  // no plane
    ASSERT_NE(s.CreateAlpha(), nullptr);

    // The grey palette is made once for the library; let it exist before memory runs short.
    ASSERT_NE(GreyPalette(), nullptr);
    struct Case {
        const char* name;
        size_t failingSize;  // 0: every request fails
    };
    const Case cases[] = {{"nothing can be allocated", 0},
                          {"the view cannot be allocated", sizeof(cGreySurface)},
                          {"the surface object cannot be allocated", sizeof(cSurface)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FailAllocations fail([&](size_t, size_t size) { return c.failingSize == 0 || size == c.failingSize; });
        EXPECT_EQ(s.GetAlphaSurface(), nullptr);
    }
    EXPECT_TRUE(s.HasAlpha());
    cSurface* view = s.GetAlphaSurface();
    ASSERT_NE(view, nullptr);
    cSurface::DeleteSurface(view);
}

TEST(AlphaPlane, EmptySurfaceNeverGainsAPlane) {
    // Every empty wrapper shares the one null implementation: nothing may attach to it.
    cSurface s;
    u8 buffer[16] = {};
    i32 step = 5;
    EXPECT_EQ(s.CreateAlpha(), nullptr);
    EXPECT_EQ(s.SetAlpha(buffer, 4), 0);
    EXPECT_EQ(s.AttachAlpha(buffer, 4), 0);
    EXPECT_EQ(s.DetachAlpha(&step), nullptr);
    EXPECT_EQ(step, 0);
    EXPECT_FALSE(s.HasAlpha());
    EXPECT_EQ(NullSurfaceImpl()->desc.alphaFirstRow, nullptr);
    EXPECT_FALSE(detail::EnsureAlphaPlane(NullSurfaceImpl()));
    cSurface other;
    EXPECT_FALSE(other.HasAlpha());
}

TEST(AlphaPlane, BlitterMakesAndKeepsPlanesByTheSameRule) {
    cSurface src, dest;
    src.Create(6, 2, Prototype(16));
    const std::vector<u8> data = Pattern(8 * 2, 21);
    ASSERT_EQ(src.SetAlpha(data.data(), 8), 2);

    // A destination without a plane gets one laid out as CreateAlpha lays it out.
    dest.Create(7, 3, Prototype(16));
    ASSERT_EQ(src.Blit(&dest, 1, 1, 0, 0, 6, 2, 0, 0, 0, 2), 1);
    ASSERT_TRUE(dest.HasAlpha());
    EXPECT_EQ(Desc(dest).alphaRowSize, 8u);
    EXPECT_EQ(dest.GetAlphaRowStep(), 8);
    EXPECT_TRUE(Desc(dest).flags & DESC_FLAG_OWNS_ALPHA);
    EXPECT_EQ(AlphaAt(dest, 0, 0), 0);
    EXPECT_EQ(AlphaAt(dest, 1, 1), data[0]);

    // A destination that borrows a plane keeps it: the rows land in the caller's memory.
    std::vector<u8> mine(10 * 3, 0);
    ASSERT_EQ(dest.AttachAlpha(mine.data() + 20, -10), 1);
    ASSERT_EQ(src.Blit(&dest, 0, 0, 0, 0, 6, 2, 0, 0, 0, 2), 1);
    EXPECT_EQ(dest.GetAlphaPointer(), mine.data() + 20);
    EXPECT_EQ(mine[20 + 5], data[5]);
    EXPECT_EQ(mine[10 + 3], data[8 + 3]);
}

TEST(AlphaPlane, CopyingBlitWhosePlaneCannotBeMadeDrawsNothing) {
    // Same depth and across depths: with no memory for the destination's plane, the pixels stay
    // as they were instead of arriving without their plane.
    for (const i32 destBits : {16, 32}) {
        SCOPED_TRACE(destBits);
        cSurface src, dest;
        src.Create(4, 2, Prototype(16));
        src.Fill(0x00F8F8F8);
        const std::vector<u8> data = Pattern(4 * 2, 5);
        ASSERT_EQ(src.SetAlpha(data.data(), 4), 2);
        dest.Create(4, 2, Prototype(destBits));
        dest.Fill(0);
        {
            test::FailAllocations failAll;
            EXPECT_EQ(src.Blit(&dest, 0, 0, 0, 0, 4, 2, 0, 0, 0, 2), 0);
        }
        EXPECT_FALSE(dest.HasAlpha());
        EXPECT_EQ(dest.GetPixelFast(1, 1), 0u);
        // With memory the same call copies both.
        EXPECT_EQ(src.Blit(&dest, 0, 0, 0, 0, 4, 2, 0, 0, 0, 2), 1);
        EXPECT_NE(dest.GetPixelFast(1, 1), 0u);
        EXPECT_EQ(AlphaAt(dest, 1, 1), data[5]);
    }
}

TEST(AlphaPlane, EntryPointsReachTheAlphaMethods) {
    using Create = u8*(KORVEL_THISCALL*)(cSurface*);
    using Set = int(KORVEL_THISCALL*)(cSurface*, const u8*, i32);
    using Attach = int(KORVEL_THISCALL*)(cSurface*, u8*, i32);
    using Detach = u8*(KORVEL_THISCALL*)(cSurface*, i32*);
    using View = cSurface*(KORVEL_THISCALL*)(const cSurface*);
    EXPECT_EQ(detail::EntryPointAddress(375), reinterpret_cast<void*>(&kv_cSurface_CreateAlpha));
    EXPECT_EQ(detail::EntryPointAddress(717), reinterpret_cast<void*>(&kv_cSurface_SetAlpha));
    EXPECT_EQ(detail::EntryPointAddress(339), reinterpret_cast<void*>(&kv_cSurface_AttachAlpha));
    EXPECT_EQ(detail::EntryPointAddress(405), reinterpret_cast<void*>(&kv_cSurface_DetachAlpha));
    EXPECT_EQ(detail::EntryPointAddress(823), reinterpret_cast<void*>(&kv_cSurface_GetAlphaSurface));

    cSurface s;
    s.Create(3, 2, Prototype(32));
    u8* plane = reinterpret_cast<Create>(detail::EntryPointAddress(375))(&s);
    ASSERT_NE(plane, nullptr);
    const u8 rows[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(reinterpret_cast<Set>(detail::EntryPointAddress(717))(&s, rows, 4), 2);
    EXPECT_EQ(AlphaAt(s, 2, 1), 7);
    cSurface* view = reinterpret_cast<View>(detail::EntryPointAddress(823))(&s);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetPixelIndexFast(1, 1), 6u);
    cSurface::DeleteSurface(view);
    i32 step = 0;
    EXPECT_EQ(reinterpret_cast<Detach>(detail::EntryPointAddress(405))(&s, &step), plane);
    EXPECT_EQ(step, 4);
    EXPECT_EQ(reinterpret_cast<Attach>(detail::EntryPointAddress(339))(&s, plane + 4, -4), 1);
    EXPECT_EQ(AlphaAt(s, 0, 1), 1);
    s.AttachAlpha(nullptr, 0);
    std::free(plane);
}
