// IconFromSurface: what the icons it makes hold (read back through GetIconInfo), on both builds.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "korvel/surface.h"
#include "platform/plat.h"
#include "support/test_support.h"
#include "surface/surface_icon.h"
#if !defined(_WIN32)
#include "platform/headless_control.h"
#endif

using namespace korvel;

namespace {

constexpr u32 kKey = Rgb(255, 0, 255);
// Colours every display shows exactly, none of them the key.
constexpr u32 kColours[] = {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255), Rgb(255, 255, 255), Rgb(255, 255, 0),
                            Rgb(0, 255, 255)};
constexpr std::uint32_t kTransparent = 0xFF000000;  // in Icon::pixels: the mask bit is set

cSurface* Prototype(i32 bits) {
    cSurface* p = nullptr;
    GetSurfacePrototype(&p, bits, 0, 0);
    return p;
}

// An icon as GetIconInfo shows it.
struct Icon {
    bool ok = false;
    bool isIcon = false;
    plat::DWORD hotX = 0, hotY = 0;
    int width = 0, height = 0;
    int maskRowBytes = 0;
    int maskBits = 0;
    bool hasColour = false;
    // Top row first: the colour as 0x00BBGGRR, or kTransparent | colour where the mask bit is set.
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// 0x00RRGGBB pixels of a bitmap, top row first.
std::vector<std::uint32_t> ReadBitmap(plat::HBITMAP bitmap, int width, int height) {
    struct {
        plat::BITMAPINFOHEADER header;
        plat::RGBQUAD colours[256];
    } info{};
    info.header.biSize = sizeof(plat::BITMAPINFOHEADER);
    info.header.biWidth = width;
    info.header.biHeight = -height;
    info.header.biPlanes = 1;
    info.header.biBitCount = 32;
    std::vector<std::uint32_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    plat::HDC dc = plat::CreateCompatibleDC(nullptr);
    const int lines = plat::GetDIBits(dc, bitmap, 0, static_cast<plat::UINT>(height), out.data(),
                                      reinterpret_cast<plat::BITMAPINFO*>(&info), plat::DIB_RGB_COLORS);
    plat::DeleteDC(dc);
    if (lines != height) out.clear();
    return out;
}

u32 ColourOfRgbPixel(std::uint32_t p) { return Rgb((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF); }

// Reads an icon and destroys it.
Icon ReadIcon(plat::HICON handle) {
    Icon icon;
    plat::ICONINFO info{};
    if (handle == nullptr || !plat::GetIconInfo(handle, &info)) return icon;
    plat::BITMAP mask{};
    plat::GetObjectA(info.hbmMask, sizeof mask, &mask);
    icon.isIcon = info.fIcon != plat::FALSE;
    icon.hotX = info.xHotspot;
    icon.hotY = info.yHotspot;
    icon.width = mask.bmWidth;
    icon.height = mask.bmHeight;
    icon.maskRowBytes = mask.bmWidthBytes;
    icon.maskBits = mask.bmBitsPixel;
    icon.hasColour = info.hbmColor != nullptr;
    if (icon.hasColour) {
        plat::BITMAP colour{};
        plat::GetObjectA(info.hbmColor, sizeof colour, &colour);
        const std::vector<std::uint32_t> m = ReadBitmap(info.hbmMask, icon.width, icon.height);
        const std::vector<std::uint32_t> c = ReadBitmap(info.hbmColor, icon.width, icon.height);
        if (colour.bmWidth == icon.width && colour.bmHeight == icon.height && !m.empty() && !c.empty()) {
            for (std::size_t i = 0; i < m.size(); ++i)
                icon.pixels.push_back(ColourOfRgbPixel(c[i]) | ((m[i] & 0xFFFFFF) == 0xFFFFFF ? kTransparent : 0));
            icon.ok = true;
        }
        plat::DeleteObject(info.hbmColor);
    }
    plat::DeleteObject(info.hbmMask);
    plat::DestroyIcon(handle);
    return icon;
}

// A source whose pixel (x, y) is the key where (x + 2y) % 5 == 0, else one of kColours.
u32 PatternColour(int x, int y) {
    if ((x + 2 * y) % 5 == 0) return kKey;
    return kColours[static_cast<std::size_t>(x * 3 + y) % (sizeof kColours / sizeof kColours[0])];
}

void FillPattern(cSurface& s) {
    for (int y = 0; y < s.GetHeight(); ++y)
        for (int x = 0; x < s.GetWidth(); ++x) s.SetPixel(x, y, PatternColour(x, y));
}

#if !defined(_WIN32)
std::size_t LiveObjects() { return plat::headless::LiveGdiObjects(); }
#else
std::size_t LiveObjects() { return 0; }  // no count to compare on Windows
#endif

}  // namespace

TEST(SurfaceIcon, KeyPixelsBecomeTheMaskAndTurnBlack) {
    // 24 x 24 has mask rows of 4 bytes; the odd widths catch a row length taken from the wrong unit.
    // At 15 and 16 bits the key is given as such a surface holds it (its transparent colour).
    struct Case {
        i32 bits, width, height;
    } cases[] = {{24, 24, 24}, {32, 24, 24}, {24, 17, 5}, {24, 1, 1}, {24, 16, 16}, {32, 33, 2}, {24, 40, 24},
                 {16, 24, 24}, {15, 9, 9}};
    for (const Case& c : cases) {
        cSurface source;
        source.Create(c.width, c.height, Prototype(c.bits));
        ASSERT_TRUE(source.IsValid());
        FillPattern(source);
        source.SetTransparentColor(kKey);
        const u32 key = source.GetTransparentColor();
        const std::size_t before = LiveObjects();
        const Icon icon = ReadIcon(IconFromSurface(source, c.width, c.height, key, nullptr));
        ASSERT_TRUE(icon.ok) << c.bits << " bits " << c.width << "x" << c.height;
        EXPECT_EQ(LiveObjects(), before);  // the icon is gone, and nothing was left behind
        EXPECT_EQ(icon.width, c.width);
        EXPECT_EQ(icon.height, c.height);
        EXPECT_EQ(icon.maskBits, 1);
        EXPECT_EQ(icon.maskRowBytes, (c.width + 15) / 16 * 2);
        int keyed = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                u32 colour = 0;
                ASSERT_TRUE(source.GetPixel(x, y, &colour));
                // Key pixels are transparent and black (so the screen shows through), the others opaque.
                const std::uint32_t expected = colour == key ? kTransparent : colour;
                keyed += colour == key;
                ASSERT_EQ(icon.at(x, y), expected) << c.bits << " bits " << c.width << "x" << c.height << " at "
                                                   << x << "," << y;
            }
        EXPECT_GT(keyed, 0);
    }
}

TEST(SurfaceIcon, TheKeyIsComparedOnItsColourBytesOnly) {
    // A key with a high byte (as a palette-index colour carries) still names the same colour.
    cSurface source;
    source.Create(4, 1, Prototype(24));
    source.Fill(Rgb(0, 255, 0));
    source.SetPixel(1, 0, Rgb(10, 20, 30));
    const Icon icon = ReadIcon(IconFromSurface(source, 4, 1, Rgb(10, 20, 30) | 0xFF000000u, nullptr));
    ASSERT_TRUE(icon.ok);
    EXPECT_EQ(icon.at(0, 0), Rgb(0, 255, 0));
    EXPECT_EQ(icon.at(1, 0), kTransparent);
    // Near the key is not the key.
    source.SetPixel(2, 0, Rgb(10, 20, 31));
    const Icon near = ReadIcon(IconFromSurface(source, 4, 1, Rgb(10, 20, 30), nullptr));
    ASSERT_TRUE(near.ok);
    EXPECT_EQ(near.at(2, 0) & kTransparent, 0u);
}

TEST(SurfaceIcon, IconsOrCursorsByTheHotSpot) {
    cSurface source;
    source.Create(24, 24, Prototype(24));
    source.Fill(Rgb(255, 0, 0));
    struct Case {
        bool cursor;
        plat::POINT hotSpot;
        i32 width, height;
        plat::DWORD x, y;  // reported
    } cases[] = {
        {false, {5, 7}, 24, 24, 12, 12},  // an icon's hot spot is its centre
        {false, {0, 0}, 31, 17, 15, 8},
        {true, {5, 7}, 24, 24, 5, 7},
        {true, {0, 0}, 24, 24, 0, 0},
        {true, {23, 23}, 24, 24, 23, 23},
    };
    for (const Case& c : cases) {
        const Icon icon = ReadIcon(IconFromSurface(source, c.width, c.height, kKey, c.cursor ? &c.hotSpot : nullptr));
        ASSERT_TRUE(icon.ok);
        EXPECT_EQ(icon.isIcon, !c.cursor);
        EXPECT_EQ(icon.hotX, c.x) << c.cursor << " " << c.hotSpot.x;
        EXPECT_EQ(icon.hotY, c.y) << c.cursor << " " << c.hotSpot.y;
    }
}

TEST(SurfaceIcon, ZeroTakesTheSystemIconSize) {
    const i32 cx = plat::GetSystemMetrics(plat::SM_CXICON), cy = plat::GetSystemMetrics(plat::SM_CYICON);
    ASSERT_GT(cx, 0);
    ASSERT_GT(cy, 0);
    cSurface source;
    source.Create(4, 4, Prototype(32));
    source.Fill(Rgb(0, 0, 255));
    struct Case {
        i32 width, height, expectedWidth, expectedHeight;
    } cases[] = {{0, 0, cx, cy}, {0, 20, cx, 20}, {20, 0, 20, cy}};
    for (const Case& c : cases) {
        const Icon icon = ReadIcon(IconFromSurface(source, c.width, c.height, kKey, nullptr));
        ASSERT_TRUE(icon.ok);
        EXPECT_EQ(icon.width, c.expectedWidth);
        EXPECT_EQ(icon.height, c.expectedHeight);
        // The 4 x 4 source in the middle.
        EXPECT_EQ(icon.at((c.expectedWidth - 4) / 2, (c.expectedHeight - 4) / 2), Rgb(0, 0, 255));
        EXPECT_EQ(icon.at(0, 0), kTransparent);
    }
}

TEST(SurfaceIcon, SmallerSourcesAreCentredOnTransparency) {
    struct Case {
        i32 sourceWidth, sourceHeight, width, height;
        i32 originX, originY;  // the source's logical origin: the whole source is drawn anyway
        i32 left, top;         // where it lands
    } cases[] = {
        {5, 3, 10, 8, 0, 0, 2, 2},  {1, 1, 32, 32, 0, 0, 15, 15}, {9, 9, 10, 10, 0, 0, 0, 0},
        {10, 3, 10, 10, 0, 0, 0, 3}, {3, 10, 10, 10, 0, 0, 3, 0}, {5, 3, 10, 8, 2, -1, 2, 2},
        {24, 24, 24, 24, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        cSurface source;
        source.Create(c.sourceWidth, c.sourceHeight, Prototype(24));
        FillPattern(source);
        source.SetOrigin(c.originX, c.originY);
        const Icon icon = ReadIcon(IconFromSurface(source, c.width, c.height, kKey, nullptr));
        ASSERT_TRUE(icon.ok);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const int sx = x - c.left, sy = y - c.top;
                const bool inside = sx >= 0 && sy >= 0 && sx < c.sourceWidth && sy < c.sourceHeight;
                const u32 colour = inside ? PatternColour(sx, sy) : kKey;
                ASSERT_EQ(icon.at(x, y), colour == kKey ? kTransparent : colour)
                    << c.sourceWidth << "x" << c.sourceHeight << " in " << c.width << "x" << c.height << " at " << x
                    << "," << y;
            }
    }
}

TEST(SurfaceIcon, LargerSourcesShrinkKeepingTheirProportions) {
    {
        // Needs the surface stretch.
        cSurface probeSource, probe;
        probeSource.Create(4, 4, Prototype(24));
        probe.Create(2, 2, Prototype(24));
        if (probeSource.Stretch(&probe, 0, 0, 2, 2, 0, 0, 0, 3) == 0)
            GTEST_SKIP() << "cSurface::Stretch draws nothing yet";
    }
    struct Case {
        i32 sourceWidth, sourceHeight, width, height;
        i32 left, top, drawnWidth, drawnHeight;
    } cases[] = {
        {64, 32, 32, 32, 0, 8, 32, 16}, {32, 64, 32, 32, 8, 0, 16, 32}, {100, 10, 32, 32, 0, 14, 32, 3},
        {40, 40, 32, 32, 0, 0, 32, 32}, {33, 8, 32, 32, 0, 12, 32, 7},  {1000, 1, 16, 16, 0, 7, 16, 1},
    };
    for (const Case& c : cases) {
        cSurface source;
        source.Create(c.sourceWidth, c.sourceHeight, Prototype(24));
        source.Fill(Rgb(255, 255, 0));
        const Icon icon = ReadIcon(IconFromSurface(source, c.width, c.height, kKey, nullptr));
        ASSERT_TRUE(icon.ok) << c.sourceWidth << "x" << c.sourceHeight;
        // A solid source: every pixel well inside the drawn rectangle is its colour, every pixel
        // well outside transparent (the edges may blend).
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const bool inside = x > c.left && y > c.top && x < c.left + c.drawnWidth - 1 &&
                                    y < c.top + c.drawnHeight - 1;
                const bool outside = x < c.left - 1 || y < c.top - 1 || x > c.left + c.drawnWidth ||
                                     y > c.top + c.drawnHeight;
                if (inside) ASSERT_EQ(icon.at(x, y), Rgb(255, 255, 0)) << x << "," << y;
                if (outside) ASSERT_EQ(icon.at(x, y), kTransparent) << x << "," << y;
            }
    }
}

TEST(SurfaceIcon, FailuresGiveNull) {
    cSurface source;
    source.Create(8, 8, Prototype(24));
    FillPattern(source);
    const plat::POINT hot{1, 1};
    cSurface empty;
    EXPECT_EQ(IconFromSurface(empty, 16, 16, kKey, nullptr), nullptr);
    EXPECT_EQ(IconFromSurface(source, -1, 16, kKey, nullptr), nullptr);
    EXPECT_EQ(IconFromSurface(source, 16, -16, kKey, &hot), nullptr);
    // Too large for a picture block: refused, never wrapped.
    EXPECT_EQ(IconFromSurface(source, 0x10000, 0x10000, kKey, nullptr), nullptr);
    {
        test::FailAllocations failAll;
        EXPECT_EQ(IconFromSurface(source, 16, 16, kKey, nullptr), nullptr);
    }

    // Each allocation in turn failing (with its retry): null, and nothing left behind.
    std::size_t requests = 0;
    {
        test::FailAllocations count([](std::size_t, std::size_t) { return false; });
        plat::HICON icon = IconFromSurface(source, 16, 16, kKey, &hot);
        requests = count.attempts();
        ASSERT_NE(icon, nullptr);
        plat::DestroyIcon(icon);
    }
    ASSERT_GT(requests, 0u);
    for (std::size_t i = 0; i < requests; ++i) {
        const std::size_t before = LiveObjects();
        plat::HICON icon;
        {
            test::FailAllocations failOne(
                [i](std::size_t attempt, std::size_t) { return attempt == i || attempt == i + 1; });
            icon = IconFromSurface(source, 16, 16, kKey, &hot);
        }
        EXPECT_EQ(icon, nullptr) << "allocation " << i << " of " << requests;
        if (icon != nullptr) plat::DestroyIcon(icon);
        EXPECT_EQ(LiveObjects(), before) << "allocation " << i;
    }

    // And afterwards it works again.
    const Icon icon = ReadIcon(IconFromSurface(source, 16, 16, kKey, &hot));
    EXPECT_TRUE(icon.ok);
}
