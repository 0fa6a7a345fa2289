// Conformance of the logical palettes of plat.h: their entries, the stock DEFAULT_PALETTE, nearest
// entries, selection and deletion, RealizePalette where the display has no palette, and palette
// colours drawn on DIB sections. Like platform_gdi_test.cpp these run on both builds and assert only
// what Wine does too; the palettised screen and Wine's own details are in
// tests/headless/platform_palette_headless_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/plat.h"
#include "unit/platform_test_support.h"

using namespace platform_test;

namespace {

plat::PALETTEENTRY Entry(plat::COLORREF c, plat::BYTE flags = 0) {
    using plat::BYTE;
    return plat::PALETTEENTRY{static_cast<BYTE>(c), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c >> 16), flags};
}

plat::COLORREF ColourOf(const plat::PALETTEENTRY& e) { return Rgb(e.peRed, e.peGreen, e.peBlue); }

// A logical palette deleted at the end (unless the test deleted it itself).
class Palette {
public:
    explicit Palette(const std::vector<plat::PALETTEENTRY>& entries) {
        std::vector<plat::BYTE> block(sizeof(plat::LOGPALETTE) + entries.size() * sizeof(plat::PALETTEENTRY));
        auto* log = reinterpret_cast<plat::LOGPALETTE*>(block.data());
        log->palVersion = 0x300;
        log->palNumEntries = static_cast<plat::WORD>(entries.size());
        if (!entries.empty())
            std::memcpy(log->palPalEntry, entries.data(), entries.size() * sizeof(plat::PALETTEENTRY));
        handle_ = plat::CreatePalette(log);
    }
    explicit Palette(const std::vector<plat::COLORREF>& colours) : Palette(EntriesOf(colours)) {}
    ~Palette() {
        if (handle_ != nullptr) plat::DeleteObject(handle_);
    }
    Palette(const Palette&) = delete;
    Palette& operator=(const Palette&) = delete;

    plat::HPALETTE get() const { return handle_; }
    void forget() { handle_ = nullptr; }  // the test deleted it

private:
    static std::vector<plat::PALETTEENTRY> EntriesOf(const std::vector<plat::COLORREF>& colours) {
        std::vector<plat::PALETTEENTRY> entries;
        for (plat::COLORREF c : colours) entries.push_back(Entry(c));
        return entries;
    }

    plat::HPALETTE handle_ = nullptr;
};

std::vector<plat::PALETTEENTRY> EntriesOf(plat::HPALETTE palette) {
    std::vector<plat::PALETTEENTRY> entries(plat::GetPaletteEntries(palette, 0, 0, nullptr));
    if (!entries.empty()) plat::GetPaletteEntries(palette, 0, static_cast<plat::UINT>(entries.size()), entries.data());
    return entries;
}

plat::HPALETTE DefaultPalette() { return static_cast<plat::HPALETTE>(plat::GetStockObject(plat::DEFAULT_PALETTE)); }

// A DC that no longer exists.
plat::HDC DeletedDC() {
    plat::HDC dc = plat::CreateCompatibleDC(nullptr);
    plat::DeleteDC(dc);
    return dc;
}

const plat::COLORREF kStatics[20] = {
    Rgb(0, 0, 0),       Rgb(128, 0, 0),     Rgb(0, 128, 0),     Rgb(128, 128, 0),   Rgb(0, 0, 128),
    Rgb(128, 0, 128),   Rgb(0, 128, 128),   Rgb(192, 192, 192), Rgb(192, 220, 192), Rgb(166, 202, 240),
    Rgb(255, 251, 240), Rgb(160, 160, 164), Rgb(128, 128, 128), Rgb(255, 0, 0),     Rgb(0, 255, 0),
    Rgb(255, 255, 0),   Rgb(0, 0, 255),     Rgb(255, 0, 255),   Rgb(0, 255, 255),   Rgb(255, 255, 255),
};

}  // namespace

// --- Entries ---

TEST(PlatformPalette, CreatedPalettesKeepEntriesAndFlags) {
    const std::vector<plat::PALETTEENTRY> given = {
        Entry(Rgb(1, 2, 3)), Entry(Rgb(4, 5, 6), plat::PC_RESERVED), Entry(Rgb(7, 0, 0), plat::PC_EXPLICIT),
        Entry(Rgb(10, 11, 12), plat::PC_NOCOLLAPSE), Entry(Rgb(255, 255, 255))};
    Palette palette(given);
    ASSERT_NE(palette.get(), nullptr);
    EXPECT_EQ(plat::GetPaletteEntries(palette.get(), 0, 0, nullptr), 5u);
    const std::vector<plat::PALETTEENTRY> got = EntriesOf(palette.get());
    ASSERT_EQ(got.size(), given.size());
    EXPECT_EQ(std::memcmp(got.data(), given.data(), given.size() * sizeof(plat::PALETTEENTRY)), 0);
    EXPECT_EQ(plat::CreatePalette(nullptr), nullptr);
}

TEST(PlatformPalette, GetPaletteEntriesClipsToThePalette) {
    std::vector<plat::PALETTEENTRY> given;
    for (int i = 0; i < 8; ++i) given.push_back(Entry(Rgb(i * 30, i, 255 - i)));
    Palette palette(given);
    ASSERT_NE(palette.get(), nullptr);
    struct Case {
        plat::UINT start, count, expected;
    } cases[] = {{0, 8, 8}, {0, 3, 3}, {5, 10, 3}, {7, 1, 1}, {8, 1, 0}, {20, 5, 0}};
    for (const Case& c : cases) {
        plat::PALETTEENTRY out[12];
        std::memset(out, 0xAB, sizeof out);
        EXPECT_EQ(plat::GetPaletteEntries(palette.get(), c.start, c.count, out), c.expected)
            << c.start << "+" << c.count;
        for (plat::UINT i = 0; i < c.expected; ++i)
            EXPECT_EQ(ColourOf(out[i]), ColourOf(given[c.start + i])) << c.start << "+" << c.count << " entry " << i;
        // Nothing written past what was retrieved.
        EXPECT_EQ(out[c.expected].peRed, 0xAB) << c.start << "+" << c.count;
    }
    // A zero count asks for the size, from any start.
    EXPECT_EQ(plat::GetPaletteEntries(palette.get(), 3, 0, nullptr), 8u);
    EXPECT_EQ(plat::GetPaletteEntries(palette.get(), 12, 0, nullptr), 8u);
}

TEST(PlatformPalette, SetPaletteEntriesClipsAndKeepsFlags) {
    std::vector<plat::PALETTEENTRY> start;
    for (int i = 0; i < 8; ++i) start.push_back(Entry(Rgb(100 + i, 0, 0)));
    const plat::PALETTEENTRY set[3] = {Entry(Rgb(9, 9, 9)), Entry(Rgb(8, 8, 8), plat::PC_RESERVED),
                                       Entry(Rgb(7, 7, 7), plat::PC_NOCOLLAPSE)};
    struct Case {
        plat::UINT start, count, expected;
    } cases[] = {{0, 3, 3}, {6, 3, 2}, {7, 1, 1}, {8, 1, 0}, {2, 0, 0}};
    for (const Case& c : cases) {
        Palette palette(start);
        ASSERT_NE(palette.get(), nullptr);
        EXPECT_EQ(plat::SetPaletteEntries(palette.get(), c.start, c.count, set), c.expected)
            << c.start << "+" << c.count;
        std::vector<plat::PALETTEENTRY> want = start;
        for (plat::UINT i = 0; i < c.expected; ++i) want[c.start + i] = set[i];
        const std::vector<plat::PALETTEENTRY> got = EntriesOf(palette.get());
        ASSERT_EQ(got.size(), want.size());
        EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * sizeof(plat::PALETTEENTRY)), 0)
            << c.start << "+" << c.count;
    }
}

TEST(PlatformPalette, DefaultPaletteIsTheStaticColoursAndStaysAsItIs) {
    plat::HPALETTE stock = DefaultPalette();
    ASSERT_NE(stock, nullptr);
    EXPECT_EQ(plat::GetStockObject(plat::DEFAULT_PALETTE), stock);
    const std::vector<plat::PALETTEENTRY> entries = EntriesOf(stock);
    ASSERT_EQ(entries.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(ColourOf(entries[static_cast<std::size_t>(i)]), kStatics[i]) << i;
        EXPECT_EQ(entries[static_cast<std::size_t>(i)].peFlags, 0) << i;
    }
    // Its entries cannot be changed, and deleting it does nothing.
    const plat::PALETTEENTRY red = Entry(Rgb(255, 0, 0));
    EXPECT_EQ(plat::SetPaletteEntries(stock, 0, 1, &red), 0u);
    EXPECT_EQ(ColourOf(EntriesOf(stock)[0]), 0u);
    EXPECT_TRUE(plat::DeleteObject(stock));
    EXPECT_EQ(plat::GetPaletteEntries(stock, 0, 0, nullptr), 20u);
}

TEST(PlatformPalette, EntriesOfWhatIsNotAPaletteAreRefused) {
    plat::PALETTEENTRY e = Entry(0);
    Dib dib(Spec(32, 1, 1));
    ASSERT_TRUE(dib.ok());
    const plat::HPALETTE bitmap = static_cast<plat::HPALETTE>(dib.bitmap());
    EXPECT_EQ(plat::GetPaletteEntries(bitmap, 0, 0, nullptr), 0u);
    EXPECT_EQ(plat::GetPaletteEntries(bitmap, 0, 1, &e), 0u);
    EXPECT_EQ(plat::SetPaletteEntries(bitmap, 0, 1, &e), 0u);
}

// --- Nearest entries ---

TEST(PlatformPalette, NearestPaletteIndexBySquaredDistance) {
    // Flags keep no entry out of the search, and the colour's high byte is not looked at.
    Palette palette(std::vector<plat::PALETTEENTRY>{Entry(Rgb(10, 10, 10)), Entry(Rgb(20, 20, 20), plat::PC_EXPLICIT),
                                                    Entry(Rgb(20, 20, 20)), Entry(Rgb(0, 0, 0), plat::PC_RESERVED)});
    ASSERT_NE(palette.get(), nullptr);
    struct Case {
        plat::COLORREF colour;
        plat::UINT expected;
    } cases[] = {
        {Rgb(15, 15, 15), 0},  // equally far from 0 and 1: the lower index
        {Rgb(16, 16, 16), 1},
        {Rgb(20, 20, 20), 1},  // two exact matches: the first
        {Rgb(0, 0, 0), 3},
        {Rgb(255, 0, 0), 1},
        {plat::PALETTEINDEX(2), 3},  // read as red 2
        {plat::PALETTERGB(20, 20, 20), 1},
        {0xFF141414, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::GetNearestPaletteIndex(palette.get(), c.colour), c.expected) << std::hex << c.colour;

    EXPECT_EQ(plat::GetNearestPaletteIndex(DefaultPalette(), Rgb(250, 0, 0)), 13u);
    // Palettes may have more than 256 entries.
    std::vector<plat::COLORREF> many;
    for (int i = 0; i < 300; ++i) many.push_back(Rgb(i % 256, i / 256 * 100, 7));
    Palette big(many);
    ASSERT_NE(big.get(), nullptr);
    EXPECT_EQ(plat::GetPaletteEntries(big.get(), 0, 0, nullptr), 300u);
    EXPECT_EQ(plat::GetNearestPaletteIndex(big.get(), Rgb(20, 100, 7)), 276u);
}

// --- Selection and deletion ---

TEST(PlatformPalette, SelectPaletteReturnsThePreviousPalette) {
    Palette p(std::vector<plat::COLORREF>{Rgb(1, 2, 3)});
    Palette q(std::vector<plat::COLORREF>{Rgb(4, 5, 6)});
    ASSERT_NE(p.get(), nullptr);
    ASSERT_NE(q.get(), nullptr);
    plat::HDC dc = plat::CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(plat::SelectPalette(dc, p.get(), plat::FALSE), DefaultPalette());  // every DC starts with it
    EXPECT_EQ(plat::SelectPalette(dc, q.get(), plat::TRUE), p.get());
    EXPECT_EQ(plat::SelectPalette(dc, q.get(), plat::FALSE), q.get());
    // What is not a palette is refused and leaves the selection alone, SelectObject included.
    Dib dib(Spec(32, 1, 1));
    ASSERT_TRUE(dib.ok());
    EXPECT_EQ(plat::SelectPalette(dc, nullptr, plat::FALSE), nullptr);
    EXPECT_EQ(plat::SelectPalette(dc, static_cast<plat::HPALETTE>(dib.bitmap()), plat::FALSE), nullptr);
    EXPECT_EQ(plat::SelectObject(dc, p.get()), nullptr);
    EXPECT_EQ(plat::SelectPalette(DeletedDC(), p.get(), plat::FALSE), nullptr);
    EXPECT_EQ(plat::SelectPalette(dc, p.get(), plat::FALSE), q.get());
    // One palette may be in several DCs, the screen's included.
    plat::HDC other = plat::CreateCompatibleDC(nullptr);
    EXPECT_EQ(plat::SelectPalette(other, p.get(), plat::FALSE), DefaultPalette());
    plat::HDC screen = plat::GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(plat::SelectPalette(screen, p.get(), plat::TRUE), DefaultPalette());
    plat::ReleaseDC(nullptr, screen);
    screen = plat::GetDC(nullptr);
    EXPECT_EQ(plat::SelectPalette(screen, p.get(), plat::FALSE), DefaultPalette());  // a new screen DC
    plat::ReleaseDC(nullptr, screen);
    // Deleting a DC leaves its palette alone.
    plat::DeleteDC(other);
    EXPECT_EQ(plat::GetPaletteEntries(p.get(), 0, 0, nullptr), 1u);
    EXPECT_EQ(plat::SelectPalette(dc, DefaultPalette(), plat::FALSE), p.get());
    plat::DeleteDC(dc);
}

TEST(PlatformPalette, DeletedPalettesGoAtOnceEvenWhenSelected) {
    // Not selected.
    Palette loose(std::vector<plat::COLORREF>{Rgb(1, 2, 3), Rgb(4, 5, 6)});
    ASSERT_NE(loose.get(), nullptr);
    EXPECT_TRUE(plat::DeleteObject(loose.get()));
    EXPECT_EQ(plat::GetPaletteEntries(loose.get(), 0, 0, nullptr), 0u);
    EXPECT_FALSE(plat::DeleteObject(loose.get()));
    loose.forget();

    // Selected: gone too, though its DC still hands the handle back.
    Palette selected(std::vector<plat::COLORREF>{Rgb(1, 2, 3), Rgb(4, 5, 6)});
    ASSERT_NE(selected.get(), nullptr);
    plat::HDC dc = plat::CreateCompatibleDC(nullptr);
    plat::SelectPalette(dc, selected.get(), plat::FALSE);
    EXPECT_TRUE(plat::DeleteObject(selected.get()));
    EXPECT_EQ(plat::GetPaletteEntries(selected.get(), 0, 0, nullptr), 0u);
    plat::HDC other = plat::CreateCompatibleDC(nullptr);
    EXPECT_EQ(plat::SelectPalette(other, selected.get(), plat::FALSE), nullptr);
    EXPECT_EQ(plat::SelectPalette(dc, DefaultPalette(), plat::FALSE), selected.get());
    selected.forget();
    plat::DeleteDC(other);
    plat::DeleteDC(dc);
}

// --- Realizing without a palette display ---

TEST(PlatformPalette, RealizePaletteMapsNothingWithoutAPaletteDisplay) {
    plat::HDC screen = plat::GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    if (plat::GetDeviceCaps(screen, plat::RASTERCAPS) & plat::RC_PALETTE) {
        plat::ReleaseDC(nullptr, screen);
        GTEST_SKIP() << "the display has a palette";
    }
    Palette palette(std::vector<plat::COLORREF>{Rgb(10, 20, 30), Rgb(200, 100, 50), Rgb(0, 0, 255)});
    ASSERT_NE(palette.get(), nullptr);
    Dib dib(Spec8(4, 1, {Rgb(0, 0, 0), Rgb(255, 255, 255)}));
    plat::HDC mem = plat::CreateCompatibleDC(nullptr);
    ASSERT_TRUE(dib.ok());
    for (plat::HDC dc : {screen, mem, dib.dc()}) {
        EXPECT_EQ(plat::RealizePalette(dc), 0u);  // DEFAULT_PALETTE
        plat::HPALETTE old = plat::SelectPalette(dc, palette.get(), plat::FALSE);
        EXPECT_EQ(plat::RealizePalette(dc), 0u);
        EXPECT_EQ(plat::RealizePalette(dc), 0u);
        plat::SelectPalette(dc, old, plat::FALSE);
    }
    plat::PALETTEENTRY entries[4];
    EXPECT_EQ(plat::GetSystemPaletteEntries(screen, 0, 4, entries), 0u);
    EXPECT_EQ(plat::GetSystemPaletteEntries(screen, 0, 0, nullptr), 0u);
    plat::DeleteDC(mem);
    plat::ReleaseDC(nullptr, screen);
}

// --- Palette colours on DIB sections ---

// PALETTEINDEX(n) draws entry n of the DC's palette as an RGB colour would be drawn (an index past
// the palette: entry 0); PALETTERGB is a plain RGB colour on a DIB section. On DIB sections no
// realization is needed, and SetPaletteEntries shows at once.
TEST(PlatformPalette, PaletteColoursOnDibSections) {
    const std::vector<plat::COLORREF> table = {Rgb(0, 0, 0), Rgb(200, 100, 50), Rgb(0, 0, 255), Rgb(255, 255, 255)};
    Dib d8(Spec8(4, 1, table));
    Dib d32(Spec(32, 4, 1));
    ASSERT_TRUE(d8.ok() && d32.ok());
    Palette palette(std::vector<plat::COLORREF>{Rgb(10, 20, 30), Rgb(200, 100, 50), Rgb(0, 0, 255), Rgb(1, 2, 3)});
    ASSERT_NE(palette.get(), nullptr);
    struct Case {
        bool eightBits;
        bool custom;  // the palette above selected, else DEFAULT_PALETTE
        plat::COLORREF colour;
        plat::COLORREF drawn;
        int index;  // the pixel value on the 8-bit section
    } cases[] = {
        {true, false, plat::PALETTEINDEX(1), Rgb(0, 0, 0), 0},  // dark red is nearer black than the brown
        {true, false, plat::PALETTEINDEX(13), Rgb(200, 100, 50), 1},
        {true, true, plat::PALETTEINDEX(1), Rgb(200, 100, 50), 1},
        {true, true, plat::PALETTEINDEX(2), Rgb(0, 0, 255), 2},
        {true, true, plat::PALETTEINDEX(7), Rgb(0, 0, 0), 0},
        {true, true, plat::PALETTERGB(250, 250, 250), Rgb(255, 255, 255), 3},
        {false, false, plat::PALETTEINDEX(1), Rgb(128, 0, 0), -1},
        {false, false, plat::PALETTEINDEX(19), Rgb(255, 255, 255), -1},
        {false, false, plat::PALETTEINDEX(20), Rgb(0, 0, 0), -1},
        {false, true, plat::PALETTEINDEX(1), Rgb(200, 100, 50), -1},
        {false, true, plat::PALETTEINDEX(5), Rgb(10, 20, 30), -1},
        {false, true, plat::PALETTERGB(250, 250, 250), Rgb(250, 250, 250), -1},
    };
    for (const Case& c : cases) {
        const Dib& dib = c.eightBits ? d8 : d32;
        plat::HPALETTE old = plat::SelectPalette(dib.dc(), c.custom ? palette.get() : DefaultPalette(), plat::FALSE);
        EXPECT_EQ(plat::SetPixel(dib.dc(), 0, 0, c.colour), c.drawn) << std::hex << c.colour << " custom " << c.custom;
        EXPECT_EQ(plat::GetNearestColor(dib.dc(), c.colour), c.drawn) << std::hex << c.colour << " custom " << c.custom;
        if (c.eightBits) EXPECT_EQ(dib.pixel8(0, 0), c.index) << std::hex << c.colour << " custom " << c.custom;
        else EXPECT_EQ(dib.pixel32(0, 0), (c.drawn & 0xFF) << 16 | (c.drawn & 0xFF00) | (c.drawn >> 16 & 0xFF));
        plat::SelectPalette(dib.dc(), old, plat::FALSE);
    }

    plat::SelectPalette(d8.dc(), palette.get(), plat::FALSE);
    const plat::PALETTEENTRY white = Entry(Rgb(255, 255, 255));
    ASSERT_EQ(plat::SetPaletteEntries(palette.get(), 1, 1, &white), 1u);
    EXPECT_EQ(plat::SetPixel(d8.dc(), 1, 0, plat::PALETTEINDEX(1)), Rgb(255, 255, 255));
    EXPECT_EQ(d8.pixel8(1, 0), 3);
    plat::SelectPalette(d8.dc(), DefaultPalette(), plat::FALSE);
}

TEST(PlatformPalette, PaletteColourTablesTakeTheSelectedPalette) {
    Palette palette(std::vector<plat::COLORREF>{Rgb(10, 20, 30), Rgb(200, 100, 50), Rgb(0, 0, 255), Rgb(1, 2, 3)});
    ASSERT_NE(palette.get(), nullptr);
    plat::HDC dc = plat::CreateCompatibleDC(nullptr);
    plat::SelectPalette(dc, palette.get(), plat::FALSE);
    struct {
        plat::BITMAPINFOHEADER header;
        plat::WORD indices[4];
    } info{};
    info.header.biSize = sizeof(plat::BITMAPINFOHEADER);
    info.header.biWidth = 2;
    info.header.biHeight = 2;
    info.header.biPlanes = 1;
    info.header.biBitCount = 8;
    info.header.biClrUsed = 4;
    const plat::WORD indices[4] = {0, 1, 3, 6};  // 6 wraps round the four entries to 2
    std::memcpy(info.indices, indices, sizeof indices);
    void* bits = nullptr;
    plat::HBITMAP bitmap =
        plat::CreateDIBSection(dc, reinterpret_cast<plat::BITMAPINFO*>(&info), plat::DIB_PAL_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    plat::HDC holder = plat::CreateCompatibleDC(nullptr);
    plat::HGDIOBJ old = plat::SelectObject(holder, bitmap);
    plat::RGBQUAD table[4];
    ASSERT_EQ(plat::GetDIBColorTable(holder, 0, 4, table), 4u);
    const plat::COLORREF expected[4] = {Rgb(10, 20, 30), Rgb(200, 100, 50), Rgb(1, 2, 3), Rgb(0, 0, 255)};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Rgb(table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue), expected[i]) << i;
    plat::SelectObject(holder, old);
    plat::DeleteObject(bitmap);
    plat::DeleteDC(holder);
    plat::DeleteDC(dc);
}

// --- Nearest colours ---

TEST(PlatformPalette, GetNearestColorIsWhatSetPixelDrawsAndDrawsNothing) {
    Dib d8(Spec8(2, 1, {Rgb(0, 0, 0), Rgb(200, 100, 50), Rgb(0, 0, 255), Rgb(255, 255, 255)}));
    DibSpec oneBit = Spec(1, 2, 1);
    oneBit.colours = {Quad(Rgb(255, 0, 0)), Quad(Rgb(0, 0, 255))};
    Dib d1bit(oneBit);
    Dib d555(Spec(16, 2, 1));
    Dib d565(Spec565(2, 1));
    Dib d32(Spec(32, 2, 1));
    ASSERT_TRUE(d8.ok() && d1bit.ok() && d555.ok() && d565.ok() && d32.ok());
    plat::HDC mono = plat::CreateCompatibleDC(nullptr);  // the stock monochrome bitmap
    struct Case {
        plat::HDC dc;
        plat::COLORREF colour;
        plat::COLORREF nearest;
    } cases[] = {
        {d8.dc(), Rgb(190, 90, 40), Rgb(200, 100, 50)},
        {d8.dc(), Rgb(250, 250, 250), Rgb(255, 255, 255)},
        {d1bit.dc(), Rgb(200, 0, 50), Rgb(255, 0, 0)},
        {d1bit.dc(), Rgb(0, 0, 0), Rgb(255, 0, 0)},  // as far from both: the first
        {d1bit.dc(), 0x10FF0001, Rgb(0, 0, 255)},   // DIBINDEX(1)
        {d555.dc(), Rgb(0x1F, 0x0F, 0x17), Rgb(0x18, 0x08, 0x10)},
        {d565.dc(), Rgb(0x1F, 0x0F, 0x17), Rgb(0x18, 0x0C, 0x10)},
        {d32.dc(), Rgb(1, 2, 3), Rgb(1, 2, 3)},
        {d32.dc(), 0x10FF0001, Rgb(0, 0, 0)},  // DIBINDEX on a section without a table
        {mono, Rgb(100, 100, 100), Rgb(0, 0, 0)},
        {mono, Rgb(200, 200, 200), Rgb(255, 255, 255)},
    };
    for (const Case& c : cases) {
        const plat::COLORREF before = plat::GetPixel(c.dc, 0, 0);
        EXPECT_EQ(plat::GetNearestColor(c.dc, c.colour), c.nearest) << std::hex << c.colour;
        EXPECT_EQ(plat::GetPixel(c.dc, 0, 0), before);
        EXPECT_EQ(plat::SetPixel(c.dc, 0, 0, c.colour), c.nearest) << std::hex << c.colour;
    }
    EXPECT_EQ(plat::GetNearestColor(DeletedDC(), Rgb(1, 2, 3)), plat::CLR_INVALID);
    plat::DeleteDC(mono);
}
