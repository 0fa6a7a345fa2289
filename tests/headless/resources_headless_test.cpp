// Bitmap resources of a module.
#include <gtest/gtest.h>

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
