// Bitmap resources of a module.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "korvel/surface.h"
#include "platform/plat_resources.h"

using namespace korvel;

TEST(BitmapResources, LoadByIdAndMissingOnes) {
    // A 2 × 1 24-bit packed bitmap.
    std::vector<u8> dib(40 + 8, 0);
    auto* h = reinterpret_cast<plat::BITMAPINFOHEADER*>(dib.data());
    h->biSize = 40;
    h->biWidth = 2;
    h->biHeight = 1;
    h->biPlanes = 1;
    h->biBitCount = 24;
    dib[40 + 3] = 0x30;  // second pixel: blue, green, red
    dib[40 + 4] = 0x20;
    dib[40 + 5] = 0x10;
    auto* module = reinterpret_cast<plat::HMODULE>(0x1234);
    plat::headless::AddResource(module, 2, 7, dib.data(), static_cast<plat::DWORD>(dib.size()));
    plat::headless::AddResource(module, 2, 8, dib.data(), 20);  // shorter than its header

    cSurface* prototype = nullptr;
    GetSurfacePrototype(&prototype, 32, 0, 0);
    cSurface s;
    s.Create(1, 1, prototype);
    ASSERT_EQ(s.LoadBmpResource(module, 7, 0), 1);
    EXPECT_EQ(s.GetWidth(), 2);
    u32 c = 0;
    s.GetPixel(1, 0, &c);
    EXPECT_EQ(c, 0x00302010u);

    EXPECT_EQ(s.LoadBmpResource(module, 9, 0), 0);  // missing: no error code
    EXPECT_EQ(s.GetLastError(), 0u);
    EXPECT_EQ(s.LoadBmpResource(nullptr, 7, 0), 0);  // another module
    EXPECT_EQ(s.LoadBmpResource(module, 8, 0), 0);
    EXPECT_EQ(s.GetLastError(), ERR_BAD_FORMAT);
    plat::headless::ClearResources();
    EXPECT_EQ(s.LoadBmpResource(module, 7, 0), 0);
}

// A resource must hold the colour table and the pixels its header declares: a truncated one is
// a bad bitmap, and the surface keeps its size and pixels.
TEST(BitmapResources, TruncatedTablesAndPixelsAreRefused) {
    auto bitmap = [](u16 bits, u32 used, i32 width, i32 height) {
        const u32 entries = bits <= 8 ? (used != 0 ? used : 1u << bits) : 0;
        const u32 row = ((static_cast<u32>(width) * bits + 31) / 32) * 4;
        std::vector<u8> dib(40 + 4 * entries + row * static_cast<u32>(height < 0 ? -height : height), 0x11);
        plat::BITMAPINFOHEADER h{};
        h.biSize = 40;
        h.biWidth = width;
        h.biHeight = height;
        h.biPlanes = 1;
        h.biBitCount = bits;
        h.biClrUsed = used;
        std::memcpy(dib.data(), &h, sizeof h);
        return dib;
    };
    const struct {
        u16 bits;
        u32 used;
        i32 width, height;
        u32 cut;  // bytes taken off the end
    } cases[] = {
        {8, 0, 16, 16, 16 * 16 + 4},   // the pixels and the end of the table are missing
        {8, 0, 16, 16, 1},             // one pixel byte short
        {8, 16, 16, 16, 16 * 16},      // a short table, no pixels
        {4, 0, 8, 8, 4},               // the last row of a 4-bit bitmap
        {1, 0, 64, -4, 8},             // top-down rows
        {24, 0, 5, 3, 1},              // a row's padding
        {32, 0, 3, 3, 12},
    };
    auto* module = reinterpret_cast<plat::HMODULE>(0x5678);
    cSurface* prototype = nullptr;
    GetSurfacePrototype(&prototype, 32, 0, 0);
    u32 id = 100;
    for (const auto& c : cases) {
        const std::vector<u8> whole = bitmap(c.bits, c.used, c.width, c.height);
        plat::headless::AddResource(module, 2, id, whole.data(), static_cast<plat::DWORD>(whole.size()));
        plat::headless::AddResource(module, 2, id + 1, whole.data(), static_cast<plat::DWORD>(whole.size() - c.cut));
        cSurface s;
        s.Create(2, 2, prototype);
        s.SetPixel(1, 1, 0x00ABCDEFu);
        EXPECT_EQ(s.LoadBmpResource(module, id + 1, 0), 0) << c.bits << " " << c.cut;
        EXPECT_EQ(s.GetLastError(), ERR_BAD_FORMAT);
        u32 pixel = 0;
        s.GetPixel(1, 1, &pixel);
        EXPECT_TRUE(s.GetWidth() == 2 && s.GetHeight() == 2 && pixel == 0x00ABCDEFu) << c.bits << " " << c.cut;
        EXPECT_EQ(s.LoadBmpResource(module, id, 0), 1) << c.bits;  // the whole one loads
        EXPECT_EQ(s.GetWidth(), c.width);
        id += 2;
    }
    plat::headless::ClearResources();
}
