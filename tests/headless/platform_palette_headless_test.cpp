// Logical palettes on the headless platform: RealizePalette on the palettised screen (which entries
// each logical entry takes, what it returns, what drawing then shows), the static entries set by
// the controls, and the palette details where the headless GDI keeps to the documented behaviour
// or to something deterministic where Wine does otherwise.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/headless_control.h"
#include "platform/plat.h"
#include "unit/platform_test_support.h"

using namespace platform_test;
namespace headless = plat::headless;

namespace {

plat::PALETTEENTRY Entry(plat::COLORREF c, plat::BYTE flags = 0) {
    using plat::BYTE;
    return plat::PALETTEENTRY{static_cast<BYTE>(c), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c >> 16), flags};
}

plat::COLORREF ColourOf(const plat::PALETTEENTRY& e) { return Rgb(e.peRed, e.peGreen, e.peBlue); }

plat::HPALETTE MakePalette(const std::vector<plat::PALETTEENTRY>& entries, plat::WORD version = 0x300) {
    std::vector<plat::BYTE> block(sizeof(plat::LOGPALETTE) + entries.size() * sizeof(plat::PALETTEENTRY));
    auto* log = reinterpret_cast<plat::LOGPALETTE*>(block.data());
    log->palVersion = version;
    log->palNumEntries = static_cast<plat::WORD>(entries.size());
    if (!entries.empty()) std::memcpy(log->palPalEntry, entries.data(), entries.size() * sizeof(plat::PALETTEENTRY));
    return plat::CreatePalette(log);
}

plat::HPALETTE MakePalette(const std::vector<plat::COLORREF>& colours) {
    std::vector<plat::PALETTEENTRY> entries;
    for (plat::COLORREF c : colours) entries.push_back(Entry(c));
    return MakePalette(entries);
}

plat::HPALETTE DefaultPalette() { return static_cast<plat::HPALETTE>(plat::GetStockObject(plat::DEFAULT_PALETTE)); }

// The colours of the 236 entries a foreground palette may take: none of them a static colour.
std::vector<plat::COLORREF> FreeColours(int blue) {
    std::vector<plat::COLORREF> colours;
    for (int i = 0; i < 236; ++i) colours.push_back(Rgb(i, 255 - i, blue));
    return colours;
}

class PalettisedScreen : public testing::Test {
protected:
    void SetUp() override {
        saved_ = headless::CurrentScreen();
        headless::ScreenConfig c;
        c.width = 64;
        c.height = 8;
        c.bits = 8;
        headless::ConfigureScreen(c);
        screen_ = plat::GetDC(nullptr);
        ASSERT_NE(screen_, nullptr);
    }
    void TearDown() override {
        if (screen_ != nullptr) {
            plat::SelectPalette(screen_, DefaultPalette(), plat::FALSE);
            plat::ReleaseDC(nullptr, screen_);
        }
        for (plat::HPALETTE p : palettes_) plat::DeleteObject(p);
        headless::ConfigureScreen(saved_);
    }

    // A palette deleted at the end of the test.
    plat::HPALETTE Keep(plat::HPALETTE p) {
        if (p != nullptr) palettes_.push_back(p);
        return p;
    }

    std::vector<plat::PALETTEENTRY> System(int start, int count) const {
        std::vector<plat::PALETTEENTRY> entries(static_cast<std::size_t>(count));
        EXPECT_EQ(plat::GetSystemPaletteEntries(screen_, static_cast<plat::UINT>(start), static_cast<plat::UINT>(count),
                                                entries.data()),
                  static_cast<plat::UINT>(count));
        return entries;
    }

    plat::COLORREF SystemColour(int index) const { return ColourOf(System(index, 1)[0]); }

    // The system palette index of a screen pixel, found by recolouring the candidate for a moment
    // (a screen pixel shows whatever its entry holds now).
    bool PixelIndexIs(int x, int y, int index) const {
        const plat::PALETTEENTRY saved = System(index, 1)[0];
        const plat::COLORREF marker = Rgb(13, 37, 211);
        headless::SetSystemPaletteEntry(index, Entry(marker));
        const bool is = headless::ScreenPixel(x, y) == marker;
        headless::SetSystemPaletteEntry(index, saved);
        return is;
    }

    headless::ScreenConfig saved_;
    plat::HDC screen_ = nullptr;
    std::vector<plat::HPALETTE> palettes_;
};

}  // namespace

// --- The palettised screen ---

TEST_F(PalettisedScreen, ReportsAPaletteOf256WithTwentyReserved) {
    EXPECT_TRUE(plat::GetDeviceCaps(screen_, plat::RASTERCAPS) & plat::RC_PALETTE);
    EXPECT_EQ(plat::GetDeviceCaps(screen_, plat::SIZEPALETTE), 256);
    EXPECT_EQ(plat::GetDeviceCaps(screen_, plat::NUMRESERVED), 20);
}

TEST_F(PalettisedScreen, RealizingFillsTheFreeEntriesInOrder) {
    const std::vector<plat::COLORREF> colours = FreeColours(77);
    plat::HPALETTE palette = Keep(MakePalette(colours));
    ASSERT_NE(palette, nullptr);
    const std::vector<plat::PALETTEENTRY> statics = System(0, 10), highStatics = System(246, 10);
    plat::SelectPalette(screen_, palette, plat::FALSE);
    EXPECT_EQ(plat::RealizePalette(screen_), 236u);
    const std::vector<plat::PALETTEENTRY> after = System(10, 236);
    for (int i = 0; i < 236; ++i) {
        EXPECT_EQ(ColourOf(after[static_cast<std::size_t>(i)]), colours[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(after[static_cast<std::size_t>(i)].peFlags, 0) << i;
    }
    EXPECT_EQ(std::memcmp(System(0, 10).data(), statics.data(), 10 * sizeof(plat::PALETTEENTRY)), 0);
    EXPECT_EQ(std::memcmp(System(246, 10).data(), highStatics.data(), 10 * sizeof(plat::PALETTEENTRY)), 0);
    // Realized as it was: nothing moves.
    EXPECT_EQ(plat::RealizePalette(screen_), 0u);
    for (int i : {0, 1, 117, 235}) {
        const plat::COLORREF drawn = plat::SetPixel(screen_, 0, 0, plat::PALETTEINDEX(static_cast<plat::WORD>(i)));
        EXPECT_EQ(drawn, colours[static_cast<std::size_t>(i)]) << i;
        EXPECT_TRUE(PixelIndexIs(0, 0, 10 + i)) << i;
    }
}

TEST_F(PalettisedScreen, EntriesPastTheFreeOnesTakeTheNearestInUse) {
    std::vector<plat::COLORREF> colours = FreeColours(77);
    for (int i = 0; i < 64; ++i) colours.push_back(Rgb(i, 255 - i, 80));  // each 3 away from entry i
    plat::HPALETTE palette = Keep(MakePalette(colours));
    ASSERT_NE(palette, nullptr);
    plat::SelectPalette(screen_, palette, plat::FALSE);
    EXPECT_EQ(plat::RealizePalette(screen_), 300u);
    for (int k : {0, 5, 63}) {
        const plat::COLORREF drawn = plat::SetPixel(screen_, 1, 0, plat::PALETTEINDEX(static_cast<plat::WORD>(236 + k)));
        EXPECT_EQ(drawn, Rgb(k, 255 - k, 77)) << k;
        EXPECT_TRUE(PixelIndexIs(1, 0, 10 + k)) << k;
    }
}

TEST_F(PalettisedScreen, FlagsDecideWhichEntriesAreShared) {
    struct Case {
        plat::PALETTEENTRY entry;
        int index;  // where it is realized
    } cases[] = {
        {Entry(Rgb(255, 0, 0)), 249},                      // a static colour is shared
        {Entry(Rgb(1, 1, 1)), 10},
        {Entry(Rgb(1, 1, 1)), 10},                         // so is one realized before it
        {Entry(Rgb(255, 0, 0), plat::PC_NOCOLLAPSE), 11},  // never shared
        {Entry(Rgb(7, 0, 0), plat::PC_EXPLICIT), 7},       // the low word is the index
        {Entry(Rgb(2, 2, 2), plat::PC_RESERVED), 12},
        {Entry(Rgb(0, 0, 0)), 0},
        {Entry(Rgb(2, 2, 2)), 13},                         // a reserved entry is not shared
        {Entry(Rgb(9, 9, 9), plat::PC_NOCOLLAPSE), 14},
        {Entry(Rgb(0x2C, 0x01, 0), plat::PC_EXPLICIT), 0x2C},  // index 0x12C wraps
    };
    std::vector<plat::PALETTEENTRY> entries;
    for (const Case& c : cases) entries.push_back(c.entry);
    plat::HPALETTE palette = Keep(MakePalette(entries));
    ASSERT_NE(palette, nullptr);
    plat::SelectPalette(screen_, palette, plat::FALSE);
    EXPECT_EQ(plat::RealizePalette(screen_), static_cast<plat::UINT>(entries.size()));
    const plat::COLORREF taken[5] = {Rgb(1, 1, 1), Rgb(255, 0, 0), Rgb(2, 2, 2), Rgb(2, 2, 2), Rgb(9, 9, 9)};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(SystemColour(10 + i), taken[i]) << 10 + i;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        plat::SetPixel(screen_, static_cast<int>(i), 0, plat::PALETTEINDEX(static_cast<plat::WORD>(i)));
        EXPECT_TRUE(PixelIndexIs(static_cast<int>(i), 0, cases[i].index)) << "entry " << i;
    }
}

TEST_F(PalettisedScreen, StaticEntriesSetByTheControlsAreShared) {
    plat::HPALETTE palette = Keep(MakePalette(std::vector<plat::COLORREF>{Rgb(1, 2, 3), Rgb(4, 5, 6)}));
    ASSERT_NE(palette, nullptr);
    plat::SelectPalette(screen_, palette, plat::FALSE);
    // Before realizing, an entry draws as the nearest static colour, as the statics are now.
    EXPECT_EQ(plat::SetPixel(screen_, 0, 0, plat::PALETTEINDEX(1)), 0u);
    EXPECT_TRUE(PixelIndexIs(0, 0, 0));
    headless::SetSystemPaletteEntry(3, Entry(Rgb(1, 2, 3)));
    EXPECT_EQ(SystemColour(3), Rgb(1, 2, 3));
    EXPECT_EQ(plat::SetPixel(screen_, 0, 0, plat::PALETTEINDEX(1)), Rgb(1, 2, 3));
    EXPECT_TRUE(PixelIndexIs(0, 0, 3));
    EXPECT_EQ(plat::RealizePalette(screen_), 2u);
    plat::SetPixel(screen_, 0, 0, plat::PALETTEINDEX(0));
    plat::SetPixel(screen_, 1, 0, plat::PALETTEINDEX(1));
    EXPECT_TRUE(PixelIndexIs(0, 0, 3));
    EXPECT_TRUE(PixelIndexIs(1, 0, 10));  // the first free entry, as none was needed before it
    EXPECT_EQ(SystemColour(10), Rgb(4, 5, 6));
}

TEST_F(PalettisedScreen, ForegroundRealizationsTakeEveryFreeEntryBack) {
    using Colours = std::vector<plat::COLORREF>;
    plat::HPALETTE first = Keep(MakePalette(Colours{Rgb(50, 60, 70), Rgb(1, 1, 1), Rgb(80, 90, 100)}));
    plat::HPALETTE background = Keep(MakePalette(Colours{Rgb(1, 1, 1), Rgb(5, 5, 5), Rgb(80, 90, 100)}));
    plat::HPALETTE second = Keep(MakePalette(Colours{Rgb(7, 7, 7)}));
    ASSERT_TRUE(first && background && second);
    plat::SelectPalette(screen_, first, plat::FALSE);
    EXPECT_EQ(plat::RealizePalette(screen_), 3u);

    // A background palette shares what is there and takes only free entries.
    plat::HDC mem = plat::CreateCompatibleDC(screen_);
    plat::SelectPalette(mem, background, plat::TRUE);
    EXPECT_EQ(plat::RealizePalette(mem), 3u);
    const plat::COLORREF afterBackground[4] = {Rgb(50, 60, 70), Rgb(1, 1, 1), Rgb(80, 90, 100), Rgb(5, 5, 5)};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(SystemColour(10 + i), afterBackground[i]) << 10 + i;
    plat::SelectPalette(screen_, background, plat::TRUE);
    const int places[3] = {11, 13, 12};
    for (int i = 0; i < 3; ++i) {
        plat::SetPixel(screen_, i, 0, plat::PALETTEINDEX(static_cast<plat::WORD>(i)));
        EXPECT_TRUE(PixelIndexIs(i, 0, places[i])) << "entry " << i;
    }

    // Another foreground palette starts again from entry 10...
    plat::SelectPalette(screen_, second, plat::FALSE);
    EXPECT_EQ(plat::RealizePalette(screen_), 1u);
    EXPECT_EQ(SystemColour(10), Rgb(7, 7, 7));
    // ...and so does the first one, back in the places it had: nothing counts as moved.
    plat::SelectPalette(screen_, first, plat::FALSE);
    EXPECT_EQ(plat::RealizePalette(screen_), 0u);
    EXPECT_EQ(SystemColour(10), Rgb(50, 60, 70));
    plat::DeleteDC(mem);
}

TEST_F(PalettisedScreen, BackgroundPalettesTakeTheNearestOnceNothingIsFree) {
    plat::HPALETTE full = Keep(MakePalette(FreeColours(77)));
    plat::HPALETTE late = Keep(MakePalette(std::vector<plat::COLORREF>{Rgb(3, 252, 80)}));
    ASSERT_TRUE(full && late);
    plat::SelectPalette(screen_, full, plat::FALSE);
    ASSERT_EQ(plat::RealizePalette(screen_), 236u);
    plat::HDC mem = plat::CreateCompatibleDC(screen_);
    plat::SelectPalette(mem, late, plat::TRUE);
    EXPECT_EQ(plat::RealizePalette(mem), 1u);
    EXPECT_EQ(SystemColour(13), Rgb(3, 252, 77));  // not displaced
    // Drawn through the screen DC with the late palette: entry 13 of the full one.
    plat::SelectPalette(screen_, late, plat::TRUE);
    plat::SetPixel(screen_, 0, 0, plat::PALETTEINDEX(0));
    EXPECT_TRUE(PixelIndexIs(0, 0, 13));
    plat::DeleteDC(mem);
}

TEST_F(PalettisedScreen, ChangedEntriesShowAfterTheNextRealization) {
    plat::HPALETTE palette = Keep(MakePalette(std::vector<plat::COLORREF>{Rgb(1, 1, 1), Rgb(2, 3, 4)}));
    ASSERT_NE(palette, nullptr);
    plat::SelectPalette(screen_, palette, plat::FALSE);
    ASSERT_EQ(plat::RealizePalette(screen_), 2u);
    const plat::PALETTEENTRY changed = Entry(Rgb(9, 8, 7));
    ASSERT_EQ(plat::SetPaletteEntries(palette, 1, 1, &changed), 1u);
    EXPECT_EQ(SystemColour(11), Rgb(2, 3, 4));
    EXPECT_EQ(plat::SetPixel(screen_, 0, 0, plat::PALETTEINDEX(1)), Rgb(2, 3, 4));
    // Every entry counts after a change (as Wine counts), though only one moved.
    EXPECT_EQ(plat::RealizePalette(screen_), 2u);
    EXPECT_EQ(SystemColour(11), Rgb(9, 8, 7));
    EXPECT_EQ(headless::ScreenPixel(0, 0), Rgb(9, 8, 7));
}

TEST_F(PalettisedScreen, DrawingWithARealizedPalette) {
    plat::HPALETTE palette = Keep(MakePalette(std::vector<plat::PALETTEENTRY>{
        Entry(Rgb(1, 1, 1)), Entry(Rgb(100, 150, 200)), Entry(Rgb(7, 0, 0), plat::PC_EXPLICIT)}));
    ASSERT_NE(palette, nullptr);
    plat::SelectPalette(screen_, palette, plat::FALSE);
    ASSERT_EQ(plat::RealizePalette(screen_), 3u);
    struct Case {
        plat::COLORREF colour;
        plat::COLORREF drawn;
        int index;
    } cases[] = {
        {Rgb(1, 1, 1), Rgb(0, 0, 0), 0},  // plain RGB: the static colours only
        {Rgb(90, 140, 190), Rgb(128, 128, 128), 248},
        {plat::PALETTERGB(1, 1, 1), Rgb(1, 1, 1), 10},  // the nearest entry of the logical palette
        {plat::PALETTERGB(90, 140, 190), Rgb(100, 150, 200), 11},
        {plat::PALETTERGB(255, 0, 0), Rgb(1, 1, 1), 10},
        {plat::PALETTERGB(190, 190, 190), Rgb(192, 192, 192), 7},  // an explicit entry has its index's colour
        {plat::PALETTEINDEX(1), Rgb(100, 150, 200), 11},
        {plat::PALETTEINDEX(2), Rgb(192, 192, 192), 7},
        {plat::PALETTEINDEX(3), Rgb(1, 1, 1), 10},  // past the palette: entry 0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::GetNearestColor(screen_, c.colour), c.drawn) << std::hex << c.colour;
        EXPECT_EQ(plat::SetPixel(screen_, 2, 0, c.colour), c.drawn) << std::hex << c.colour;
        EXPECT_TRUE(PixelIndexIs(2, 0, c.index)) << std::hex << c.colour;
    }
    // Blits from DIB sections take the nearest entry of the logical palette too.
    Dib dib(Spec(32, 2, 1));
    ASSERT_TRUE(dib.ok());
    dib.setPixel32(0, 0, 0x020202);
    dib.setPixel32(1, 0, 0x6E96C8);
    ASSERT_TRUE(plat::BitBlt(screen_, 0, 1, 2, 1, dib.dc(), 0, 0, plat::SRCCOPY));
    EXPECT_TRUE(PixelIndexIs(0, 1, 10));
    EXPECT_TRUE(PixelIndexIs(1, 1, 11));
    plat::SelectPalette(screen_, DefaultPalette(), plat::FALSE);
    ASSERT_TRUE(plat::BitBlt(screen_, 0, 1, 2, 1, dib.dc(), 0, 0, plat::SRCCOPY));
    EXPECT_TRUE(PixelIndexIs(0, 1, 0));
}

TEST_F(PalettisedScreen, RealizingFromAMemoryDCChangesTheSystemPalette) {
    plat::HPALETTE palette = Keep(MakePalette(std::vector<plat::COLORREF>{Rgb(31, 41, 59)}));
    ASSERT_NE(palette, nullptr);
    plat::HDC mem = plat::CreateCompatibleDC(screen_);
    plat::HBITMAP bitmap = plat::CreateCompatibleBitmap(screen_, 2, 2);
    ASSERT_NE(bitmap, nullptr);
    plat::HGDIOBJ old = plat::SelectObject(mem, bitmap);
    plat::SelectPalette(mem, palette, plat::FALSE);
    EXPECT_EQ(plat::RealizePalette(mem), 1u);
    EXPECT_EQ(SystemColour(10), Rgb(31, 41, 59));
    EXPECT_EQ(plat::SetPixel(mem, 0, 0, plat::PALETTEINDEX(0)), Rgb(31, 41, 59));
    // The bitmap holds the index: copied to the screen it shows what entry 10 holds.
    ASSERT_TRUE(plat::BitBlt(screen_, 5, 5, 1, 1, mem, 0, 0, plat::SRCCOPY));
    EXPECT_TRUE(PixelIndexIs(5, 5, 10));
    plat::SelectObject(mem, old);
    plat::DeleteObject(bitmap);
    plat::DeleteDC(mem);
}

TEST_F(PalettisedScreen, TheDefaultPaletteRealizesNothing) {
    plat::HPALETTE palette = Keep(MakePalette(std::vector<plat::COLORREF>{Rgb(31, 41, 59)}));
    ASSERT_NE(palette, nullptr);
    plat::SelectPalette(screen_, palette, plat::FALSE);
    ASSERT_EQ(plat::RealizePalette(screen_), 1u);
    const std::vector<plat::PALETTEENTRY> before = System(0, 256);
    plat::SelectPalette(screen_, DefaultPalette(), plat::FALSE);
    EXPECT_EQ(plat::RealizePalette(screen_), 0u);
    EXPECT_EQ(std::memcmp(System(0, 256).data(), before.data(), 256 * sizeof(plat::PALETTEENTRY)), 0);
    // Entry 10 is still held: a background palette does not get it.
    plat::HPALETTE other = Keep(MakePalette(std::vector<plat::COLORREF>{Rgb(5, 5, 5)}));
    plat::SelectPalette(screen_, other, plat::TRUE);
    EXPECT_EQ(plat::RealizePalette(screen_), 1u);
    EXPECT_EQ(SystemColour(10), Rgb(31, 41, 59));
    EXPECT_EQ(SystemColour(11), Rgb(5, 5, 5));
}

TEST_F(PalettisedScreen, ReconfiguringTheScreenForgetsRealizations) {
    plat::HPALETTE palette = Keep(MakePalette(std::vector<plat::COLORREF>{Rgb(31, 41, 59), Rgb(4, 5, 6)}));
    ASSERT_NE(palette, nullptr);
    plat::SelectPalette(screen_, palette, plat::FALSE);
    ASSERT_EQ(plat::RealizePalette(screen_), 2u);
    headless::ConfigureScreen(headless::CurrentScreen());
    EXPECT_EQ(SystemColour(10), Rgb(0, 0, 0));  // the default colour cube is back
    EXPECT_EQ(plat::SetPixel(screen_, 0, 0, plat::PALETTEINDEX(1)), Rgb(0, 0, 0));
    EXPECT_TRUE(PixelIndexIs(0, 0, 0));  // the nearest static colour again, not entry 11
    EXPECT_EQ(plat::RealizePalette(screen_), 2u);
    EXPECT_EQ(SystemColour(11), Rgb(4, 5, 6));
}

// --- Where the headless GDI differs from Wine ---

TEST(HeadlessPalette, DocumentedFailuresAndWineDetails) {
    // Wine: an empty palette and any version are accepted.
    plat::HPALETTE empty = MakePalette(std::vector<plat::PALETTEENTRY>{});
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(plat::GetPaletteEntries(empty, 0, 0, nullptr), 0u);
    EXPECT_EQ(plat::GetNearestPaletteIndex(empty, Rgb(1, 2, 3)), 0u);
    plat::HPALETTE old = MakePalette(std::vector<plat::PALETTEENTRY>{Entry(Rgb(1, 2, 3))}, 0x200);
    ASSERT_NE(old, nullptr);

    std::vector<plat::PALETTEENTRY> eight;
    for (int i = 0; i < 8; ++i) eight.push_back(Entry(Rgb(i, i, i)));
    plat::HPALETTE palette = MakePalette(eight);
    ASSERT_NE(palette, nullptr);
    plat::PALETTEENTRY out[8];
    // Documented: null entries give the size (Wine gives the count clipped to the palette).
    EXPECT_EQ(plat::GetPaletteEntries(palette, 2, 3, nullptr), 8u);
    // Wine: a zero count gives the size even with somewhere to put entries.
    EXPECT_EQ(plat::GetPaletteEntries(palette, 0, 0, out), 8u);
    EXPECT_EQ(plat::SetPaletteEntries(palette, 0, 1, nullptr), 0u);  // Wine crashes

    // Documented failures, where Wine returns 0.
    plat::HPALETTE gone = MakePalette(eight);
    plat::DeleteObject(gone);
    EXPECT_EQ(plat::GetNearestPaletteIndex(gone, Rgb(1, 2, 3)), plat::CLR_INVALID);
    plat::HDC dead = plat::CreateCompatibleDC(nullptr);
    plat::DeleteDC(dead);
    EXPECT_EQ(plat::RealizePalette(dead), plat::GDI_ERROR);

    for (plat::HPALETTE p : {empty, old, palette}) EXPECT_TRUE(plat::DeleteObject(p));
}

TEST(HeadlessPalette, WithoutItsPaletteADCDrawsWithTheDefaultOne) {
    // Wine's DC reads the freed entries of a deleted palette, and past the end of an empty one.
    Dib dib(Spec(32, 1, 1));
    ASSERT_TRUE(dib.ok());
    plat::HPALETTE empty = MakePalette(std::vector<plat::PALETTEENTRY>{});
    plat::HPALETTE deleted = MakePalette(std::vector<plat::COLORREF>{Rgb(1, 2, 3), Rgb(4, 5, 6)});
    ASSERT_TRUE(empty && deleted);
    plat::SelectPalette(dib.dc(), empty, plat::FALSE);
    EXPECT_EQ(plat::SetPixel(dib.dc(), 0, 0, plat::PALETTEINDEX(0)), 0u);
    EXPECT_EQ(plat::SetPixel(dib.dc(), 0, 0, plat::PALETTEINDEX(3)), 0u);
    plat::SelectPalette(dib.dc(), deleted, plat::FALSE);
    EXPECT_EQ(plat::SetPixel(dib.dc(), 0, 0, plat::PALETTEINDEX(1)), Rgb(4, 5, 6));
    plat::DeleteObject(deleted);
    EXPECT_EQ(plat::SetPixel(dib.dc(), 0, 0, plat::PALETTEINDEX(1)), Rgb(128, 0, 0));
    EXPECT_EQ(plat::SelectPalette(dib.dc(), DefaultPalette(), plat::FALSE), deleted);
    plat::DeleteObject(empty);
}

TEST(HeadlessPalette, PalettesAreCountedAsLiveObjectsTheStockOneIsNot) {
    ASSERT_NE(DefaultPalette(), nullptr);
    const std::size_t before = headless::LiveGdiObjects();
    plat::HPALETTE a = MakePalette(std::vector<plat::COLORREF>{Rgb(1, 2, 3)});
    plat::HPALETTE b = MakePalette(std::vector<plat::COLORREF>{Rgb(1, 2, 3)});
    EXPECT_EQ(headless::LiveGdiObjects(), before + 2);
    plat::HDC dc = plat::CreateCompatibleDC(nullptr);
    plat::SelectPalette(dc, a, plat::FALSE);
    plat::DeleteObject(a);
    plat::DeleteObject(b);
    plat::DeleteDC(dc);
    EXPECT_EQ(headless::LiveGdiObjects(), before);
}
