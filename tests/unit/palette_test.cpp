#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

#include "korvel/lifetime.h"
#include "korvel/surface.h"
#include "platform/plat.h"
#include "support/test_support.h"
#include "surface/palette.h"
#include "surface/palette_search.h"

using namespace korvel;

namespace {

// Entry 0 is set to black after the random fill because index 0 is reserved for black. The braces
// evaluate the three rng() calls left to right, so red, green and blue are drawn in a fixed order.
LogPalette256 Table(std::uint32_t seed) {
    LogPalette256 t{};
    t.version = 0x300;
    t.count = 256;
    std::mt19937 rng(seed);
    for (auto& e : t.entries) e = PaletteEntry{u8(rng()), u8(rng()), u8(rng()), 0};
    t.entries[0] = PaletteEntry{0, 0, 0, 0};
    return t;
}

u32 ColourOf(const PaletteEntry& e) { return Rgb(e.red, e.green, e.blue); }

// Expands a 15-bit key, five bits per channel with red on top, to the darkest colour having that
// key: 0x0421 gives (8, 8, 8).
u32 KeyColour(u32 key) { return Rgb((key >> 10 & 31) << 3, (key >> 5 & 31) << 3, (key & 31) << 3); }

// Drops the low three bits of each channel, red being the colour's low byte. Both (16, 16, 16) and
// (23, 23, 23) give 0x0842, and KeyOf(KeyColour(key)) returns key.
u32 KeyOf(u32 c) { return ((c & 0xFF) >> 3) << 10 | ((c >> 8 & 0xFF) >> 3) << 5 | ((c >> 16 & 0xFF) >> 3); }

cSurface* Prototype8() {
    cSurface* p = nullptr;
    GetSurfacePrototype(&p, 8, 0, 0);
    return p;
}

}  // namespace

TEST(Palette, BlackEntriesAreStoredDrawableAndRecordsAreInterned) {
    LogPalette256 t = Table(1);
    // Black anywhere but entry 0 is stored with red 8, since index 0 alone stands for black;
    // caller flags are cleared as well. Both changes come before the comparison with existing
    // records, which is why the altered table below finds the same one.
    t.entries[5] = PaletteEntry{0, 0, 0, 7};
    t.entries[0].flags = 9;
    PaletteRecord* a = FindOrCreatePalette(&t);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->entries[5].red, 8);
    EXPECT_EQ(a->entries[5].flags, 0);
    EXPECT_EQ(a->entries[0].flags, 0);
    EXPECT_EQ(a->refCount, 1);
    // Asking again with (8, 0, 0) where the caller had black gives the same record.
    t.entries[5] = PaletteEntry{8, 0, 0, 0};
    PaletteRecord* b = FindOrCreatePalette(&t);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->refCount, 2);
    // The first release leaves one reference and returns the record; the second drops the last one
    // and returns null, after which neither a nor b may be used.
    EXPECT_EQ(ReleasePalette(b), a);
    EXPECT_EQ(ReleasePalette(a), nullptr);
    EXPECT_EQ(ReleasePalette(nullptr), nullptr);

    LogPalette256 big = Table(2);
    big.count = 1000;  // capped, never searched past the entries
    PaletteRecord* c = FindOrCreatePalette(&big);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->count, 256);
    ReleasePalette(c);
}

TEST(Palette, IndexZeroOnlyForBlack) {
    LogPalette256 t = Table(3);
    // Makes entry 200 the darkest colour besides black, and so the fallback for nearly black
    // requests.
    t.entries[200] = PaletteEntry{1, 1, 1, 0};
    PaletteRecord* r = FindOrCreatePalette(&t);
    EXPECT_EQ(PaletteNearestIndex(r, 0), 0);
    EXPECT_EQ(PaletteNearestIndex(r, 0x01000000), 0);  // only the colour bits count
    EXPECT_EQ(PaletteNearestIndex(r, Rgb(1, 0, 0)), 200);  // entry 0 would be nearer, but never
    for (u32 c : {0x000001u, 0x020202u, 0xFFFFFFu, 0x808080u}) EXPECT_NE(PaletteNearestIndex(r, c), 0) << c;
    EXPECT_EQ(PaletteNearestIndex(r, ColourOf(r->entries[77])), 77);
    EXPECT_EQ(r->darkestIndex, 200);
    ReleasePalette(r);
}

TEST(Palette, CacheAgreesWithTheSearchOnEveryKey) {
    for (std::uint32_t seed : {4u, 5u, 6u}) {
        LogPalette256 t = Table(seed);
        // Entries 16, 32 and so on copy entry 0's black, so the record stores them as (8, 0, 0).
        if (seed == 6) {  // a sparse palette: long searches, many keys per entry
            for (int i = 16; i < 256; ++i) t.entries[i] = t.entries[i % 16];
        }
        PaletteRecord* r = FindOrCreatePalette(&t);
        ASSERT_EQ(PreparePaletteLookup(r), 1);
        ASSERT_TRUE(r->lookup != nullptr);  // no reference to the packed field
        // Marks the keys that belong to palette entries. Several entries can share a key, so for
        // these the test accepts any entry with that key rather than one index.
        u8 seeded[32768] = {};
        for (int i = 0; i < 256; ++i) seeded[KeyOf(ColourOf(r->entries[i]))] = 1;
        for (u32 key = 0; key < 32768; ++key) {
            const u32 c = KeyColour(key);
            // Key 0 expands to black, which is index 0 by rule; other keys are compared with a
            // direct search over all 256 entries.
            const int uncached = c == 0 ? 0 : NearestColorIndex(r->entries, 0, 256, c);
            const int cached = PaletteNearestIndex(r, c);
            if (seeded[key]) {
                // Keys of the entries themselves answer with an entry of that key.
                EXPECT_EQ(KeyOf(ColourOf(r->entries[cached])), key) << "seed " << seed << " key " << key;
            } else {
                ASSERT_EQ(cached, uncached) << "seed " << seed << " key " << key;
            }
            ASSERT_EQ(PaletteNearestIndex(r, c), cached);  // remembered
        }
        ReleasePalette(r);
    }
}

TEST(Palette, SameKeySameIndexOnceCached) {
    LogPalette256 t = Table(7);
    t.entries[1] = PaletteEntry{16, 16, 16, 0};
    t.entries[2] = PaletteEntry{23, 23, 23, 0};
    PaletteRecord* r = FindOrCreatePalette(&t);
    ASSERT_EQ(PreparePaletteLookup(r), 1);
    // Wipes the answers that preparation filled in for the entries' own keys, so the next query
    // has to search. Zero can mean "not known yet" because no colour but black may answer 0.
    std::memset(r->lookup, 0, 32768);
    // 17 is one step from entry 1 and six from entry 2, so 1 is remembered for key 0x0842. 22
    // would be nearer to entry 2 but shares the key, so the order of these two queries matters.
    EXPECT_EQ(PaletteNearestIndex(r, Rgb(17, 17, 17)), 1);
    EXPECT_EQ(PaletteNearestIndex(r, Rgb(22, 22, 22)), 1);  // same key: the remembered answer
    ReleasePalette(r);
}

// Every nearest-colour search against the plain one on seeded random runs of entries: lengths
// around the vector widths and full palettes, repeated entries and colours placed at equal
// distances from two or more entries (the first must win), exact matches after nearer misses,
// junk in the flags bytes. The plain answers fold into one checksum; KORVEL_NEAREST_CASE=n
// replays case n alone.
TEST(Palette, NearestSearchesMatchThePlainOne) {
    constexpr int kCases = 20000;
    constexpr u64 kExpected = 0x390797ABB853FB75ull;
    const char* replayText = std::getenv("KORVEL_NEAREST_CASE");
    const int replay = replayText != nullptr && *replayText != '\0' ? std::atoi(replayText) : -1;
    u64 checksum = 0xCBF29CE484222325ull;
    for (int n = replay >= 0 ? replay : 0; n < (replay >= 0 ? replay + 1 : kCases); ++n) {
        test::Rng rng{static_cast<u64>(n) * 0x9E3779B97F4A7C15ull + 5};
        static const int kLengths[] = {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 255, 256};
        const int count = rng.OneIn(3) ? 1 + rng.Below(256) : kLengths[rng.Below(14)];
        PaletteEntry entries[256];
        // A narrow range of values makes equal distances and exact matches common.
        const int spread = rng.OneIn(2) ? 256 : 1 + rng.Below(12);
        for (PaletteEntry& e : entries)
            e = PaletteEntry{u8(rng.Below(spread)), u8(rng.Below(spread)), u8(rng.Below(spread)), u8(rng.Next())};
        for (int k = rng.Below(8); k > 0; --k) entries[rng.Below(count)] = entries[rng.Below(count)];
        u32 colour = static_cast<u32>(rng.Next()) & 0xFFFFFF;
        if (spread < 256) colour = Rgb(u8(rng.Below(spread)), u8(rng.Below(spread)), u8(rng.Below(spread)));
        if (rng.OneIn(4)) colour = ColourOf(entries[rng.Below(count)]);
        if (rng.OneIn(4)) {
            // Two entries one step away on either side of the colour along a random component.
            const u32 c = Rgb(u8(1 + rng.Below(254)), u8(1 + rng.Below(254)), u8(1 + rng.Below(254)));
            const int shift = 8 * rng.Below(3);
            const int a = rng.Below(count), b = rng.Below(count);
            const u32 up = c + (1u << shift), down = c - (1u << shift);
            entries[a] = PaletteEntry{u8(up), u8(up >> 8), u8(up >> 16), entries[a].flags};
            entries[b] = PaletteEntry{u8(down), u8(down >> 8), u8(down >> 16), entries[b].flags};
            colour = c;
        }
        const int want = palsearch::Reference(entries, count, colour);
        for (int i = 0; i < palsearch::kSearchPathCount; ++i) {
            const palsearch::SearchPath& p = palsearch::kSearchPaths[i];
            if (!p.usable()) continue;
            ASSERT_EQ(p.search(entries, count, colour), want)
                << p.name << ", case " << n << "; replay with KORVEL_NEAREST_CASE=" << n;
        }
        checksum = (checksum ^ static_cast<u64>(want)) * 0x100000001B3ull;
    }
    if (replay < 0) EXPECT_EQ(checksum, kExpected) << "plain answers changed: checksum now 0x" << std::hex << checksum;
}

TEST(Palette, RemapTables) {
    LogPalette256 t = Table(8);
    PaletteRecord* a = FindOrCreatePalette(&t);
    u8 table[256];
    // A recognisable fill shows that mapping a record to itself returns 0 and leaves the table
    // alone.
    std::memset(table, 0xEE, sizeof table);
    EXPECT_EQ(BuildRemapTable(table, a, a, 1), 0);
    EXPECT_EQ(table[3], 0xEE);  // nothing written

    LogPalette256 reversed = t;
    // Swaps 1 with 255, 2 with 254 and so on, leaving 0 and 128 in place. The reversal is its own
    // inverse, so the expected table reads the same in both directions. Exact answers need
    // distinct colours; a new seed that repeats one could map to the duplicate.
    for (int i = 1; i < 256; ++i) reversed.entries[i] = t.entries[256 - i];
    PaletteRecord* b = FindOrCreatePalette(&reversed);
    ASSERT_NE(a, b);
    ASSERT_EQ(BuildRemapTable(table, b, a, 1), 1);
    for (int i = 1; i < 256; ++i) EXPECT_EQ(table[i], 256 - i) << i;
    EXPECT_EQ(table[0], 0);
    ReleasePalette(a);
    ReleasePalette(b);
}

TEST(Palette, SetPaletteModeOneKeepsEveryPixelsColour) {
    LogPalette256 t = Table(9);
    cSurface s;
    s.Create(16, 16, Prototype8());
    ASSERT_EQ(s.SetPaletteFromTable(&t, 0), 1);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) s.SetPixelIndexFast(x, y, static_cast<u32>(y * 16 + x));
    // Every index appears in exactly one pixel, index i at (i % 16, i / 16), so each can be
    // followed through the palette change.
    u32 before[256];
    for (int i = 0; i < 256; ++i) before[i] = s.GetPixelFast(i % 16, i / 16);
    LogPalette256 reversed = t;
    for (int i = 1; i < 256; ++i) reversed.entries[i] = t.entries[256 - i];
    // Mode 1 rewrites the pixels: the one holding 1 becomes 255, where the reversed table keeps
    // the old colour 1.
    ASSERT_EQ(s.SetPaletteFromTable(&reversed, 1), 1);
    for (int i = 1; i < 256; ++i) {
        EXPECT_EQ(s.GetPixelIndexFast(i % 16, i / 16), static_cast<u32>(256 - i));
        EXPECT_EQ(s.GetPixelFast(i % 16, i / 16), before[i]);
    }
    // Mode 0 keeps the indices.
    ASSERT_EQ(s.SetPaletteFromTable(&t, 0), 1);
    EXPECT_EQ(s.GetPixelIndexFast(1, 0), 255u);
}

TEST(Palette, SurfaceQueriesAndRefusals) {
    cSurface s;
    s.Create(4, 4, Prototype8());
    ASSERT_NE(s.GetPalette(), nullptr);
    EXPECT_EQ(s.GetPaletteColor(249), Rgb(255, 0, 0));
    EXPECT_EQ(s.GetPaletteColor(-1), 0u);
    EXPECT_EQ(s.GetPaletteColor(256), 0u);
    EXPECT_EQ(s.GetNearestIndex(Rgb(250, 5, 5)), 249);
    PaletteEntry entries[4];
    EXPECT_EQ(s.GetPaletteEntries(entries, 249, 4), 4);
    EXPECT_EQ(entries[0].red, 255);
    EXPECT_EQ(s.GetPaletteEntries(entries, -1, 4), 0);  // never before the entries
    // A null destination asks only for the number of entries.
    EXPECT_EQ(s.GetPaletteEntries(nullptr, 0, 0), 256);
    EXPECT_EQ(s.GetPaletteEntries(entries, 254, 4), 4);  // copies the two that exist

    cSurface deep;
    cSurface* p24 = nullptr;
    GetSurfacePrototype(&p24, 24, 0, 0);
    deep.Create(2, 2, p24);
    EXPECT_EQ(deep.GetPaletteInfo(), 4u);
    // A 24-bit surface holds colours rather than indices, so both ways of setting a palette are
    // refused.
    EXPECT_EQ(deep.SetPalette(s.GetPalette(), 0), 0);
    EXPECT_EQ(deep.GetLastError(), ERR_UNSUPPORTED);
    LogPalette256 t = Table(10);
    EXPECT_EQ(deep.SetPaletteFromTable(&t, 0), 0);
    EXPECT_EQ(deep.GetLastError(), ERR_UNSUPPORTED);

    // A surface's palette is one more holder of its record.
    PaletteRecord* r = s.GetPalette();
    // Compared against a starting count because the default palette's record may have other
    // holders.
    const int holders = r->refCount;
    cSurface copy;
    copy.Create(2, 2, &s);
    EXPECT_EQ(copy.GetPalette(), r);
    EXPECT_EQ(r->refCount, holders + 1);
    copy.Delete();
    EXPECT_EQ(r->refCount, holders);
}

TEST(Palette, FitSystemColorsKeepsEveryOriginalIndexOnItsColour) {
    LogPalette256 t = Table(11);
    // Black sits at 3, (128, 128, 0) at 7: position 3 is swapped twice, once for index 0 and once
    // for index 3, and what was at 0 ends at 7.
    t.entries[3] = PaletteEntry{0, 0, 0, 0};
    t.entries[7] = PaletteEntry{128, 128, 0, 0};
    t.entries[0] = PaletteEntry{40, 90, 140, 0};
    PaletteEntry fitted[256];
    u8 remap[256];
    EXPECT_EQ(FitSystemColors(fitted, t.entries, remap), 1);
    const LogPalette256& statics = *DefaultPalette();
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 246, 250, 255})
        EXPECT_EQ(ColourOf(fitted[i]), ColourOf(statics.entries[i])) << i;
    for (int i = 0; i < 256; ++i) {
        const int to = remap[i];
        // Positions 0 to 9 and 246 to 255 now hold system colours, possibly written over an
        // original one, so only entries sent to the free middle range must keep their colour.
        if (to >= 10 && to < 246 && ColourOf(t.entries[i]) != 0)
            EXPECT_EQ(ColourOf(fitted[to]), ColourOf(t.entries[i])) << "original index " << i << " went to " << to;
    }
    EXPECT_EQ(remap[3], 0);
    EXPECT_EQ(fitted[100].flags, 4);  // PC_NOCOLLAPSE

    // A palette that already has the statics in place moves nothing.
    PaletteEntry again[256];
    // Feeding the result back returns 0, and the remap table may be left out.
    EXPECT_EQ(FitSystemColors(again, fitted, nullptr), 0);
}

// A colour held at two static positions must survive at a free position for both of its
// indices: each may only be pointed at a copy that is not overwritten by the statics.
TEST(Palette, FitSystemColorsKeepsAColourHeldAtTwoStaticPositions) {
    const LogPalette256& statics = *DefaultPalette();
    PaletteEntry source[256];
    for (int i = 0; i < 256; ++i) source[i] = statics.entries[i];
    for (int i = 10; i < 246; ++i) source[i] = PaletteEntry{u8(i), u8(255 - i), 17, 0};
    const PaletteEntry shared{77, 66, 55, 0};
    source[100] = statics.entries[3];  // the statics displaced by the shared colour are elsewhere
    source[200] = statics.entries[250];
    source[3] = shared;
    source[250] = shared;
    PaletteEntry fitted[256];
    u8 remap[256];
    EXPECT_EQ(FitSystemColors(fitted, source, remap), 1);
    for (int i : {3, 250}) {
        EXPECT_GE(remap[i], 10) << i;
        EXPECT_LT(remap[i], 246) << i;
        EXPECT_EQ(ColourOf(fitted[remap[i]]), ColourOf(shared)) << i << " went to " << int(remap[i]);
    }
    for (int i = 0; i < 256; ++i) {
        const int to = remap[i];
        if (to >= 10 && to < 246)
            EXPECT_EQ(ColourOf(fitted[to]), ColourOf(source[i])) << "original index " << i << " went to " << to;
    }
    EXPECT_EQ(remap[100], 3);  // the static colour found its own position
}

TEST(Palette, ThreadsKeepSeparateRegistries) {
    LogPalette256 t = Table(12);
    PaletteRecord* mine = FindOrCreatePalette(&t);
    PaletteRecord* theirs = nullptr;
    // A non-null start value proves that the lookup really returned null.
    PaletteRecord* unattached = reinterpret_cast<PaletteRecord*>(1);
    std::thread other([&] {
        unattached = FindOrCreatePalette(&t);  // a thread that never attached gets none
        AttachLibraryThread();
        theirs = FindOrCreatePalette(&t);
        PaletteRecord* first = GetThreadPalette();  // one more reference
        EXPECT_NE(first, nullptr);
        ReleasePalette(first);
        ReleasePalette(theirs);
        DetachLibraryThread();
    });
    // The captured pointers may be read only after the join, which orders the other thread's
    // writes before these checks.
    other.join();
    EXPECT_EQ(unattached, nullptr);
    EXPECT_NE(theirs, nullptr);
    // mine is still held, so an equal address would mean a shared registry. theirs is already
    // released and is only compared.
    EXPECT_NE(theirs, mine);
    // The other thread's end left this thread's records alone.
    EXPECT_EQ(mine->refCount, 1);
    // Adds a second reference to mine, hence the two releases.
    EXPECT_EQ(FindOrCreatePalette(&t), mine);
    ReleasePalette(mine);
    ReleasePalette(mine);
}

TEST(Palette, GdiPalettesOfRecordsAndSurfaces) {
    LogPalette256 t = Table(13);
    PaletteRecord* r = FindOrCreatePalette(&t);
    void* gdi = GetGdiPalette(r);
    ASSERT_NE(gdi, nullptr);
    EXPECT_EQ(GetGdiPalette(r), gdi);  // made once, owned by the record
    plat::PALETTEENTRY e[256];
    ASSERT_EQ(plat::GetPaletteEntries(static_cast<plat::HPALETTE>(gdi), 0, 256, e), 256u);
    EXPECT_EQ(e[100].peRed, r->entries[100].red);
    EXPECT_EQ(e[100].peFlags, 4);  // PC_NOCOLLAPSE on the free entries
    EXPECT_EQ(e[5].peFlags, 0);

    // A surface takes the colours of a GDI palette handle.
    cSurface s;
    s.Create(2, 2, Prototype8());
    // The handle's entries carry flag 4, yet the same record is found because flags are cleared
    // before records are compared.
    ASSERT_EQ(s.SetPaletteFromHandle(gdi, 0), 1);
    EXPECT_EQ(s.GetPalette(), r);  // the same colours: the same record
    EXPECT_EQ(s.GetPaletteColor(100), ColourOf(r->entries[100]));
    // The surface holds its own reference, so s keeps a valid palette after this.
    ReleasePalette(r);

    // A null block selects the default palette, whose entry 249 is red. Unlike the record's handle
    // above, this one belongs to the caller and is deleted below.
    void* fromDefault = CreateGdiPaletteFromBlock(nullptr);
    ASSERT_NE(fromDefault, nullptr);
    ASSERT_EQ(plat::GetPaletteEntries(static_cast<plat::HPALETTE>(fromDefault), 249, 1, e), 1u);
    EXPECT_EQ(e[0].peRed, 255);
    plat::DeleteObject(static_cast<plat::HGDIOBJ>(fromDefault));
}

TEST(Palette, DibSectionsCarryTheirPaletteInTheColourTable) {
    LogPalette256 t = Table(14);
    // A fixed colour at the index drawn below, so the value GDI reads back is known in advance.
    t.entries[77] = PaletteEntry{10, 200, 30, 0};
    for (int type : {1, 2}) {
        cSurface* p = nullptr;
        GetSurfacePrototype(&p, 8, type, 0);
        cSurface s;
        s.Create(4, 4, p);
        ASSERT_TRUE(s.IsValid()) << type;
        ASSERT_EQ(s.SetPaletteFromTable(&t, 0), 1);
        s.SetPixelIndex(1, 2, 77);
        // GDI sees the index through the section's colour table.
        void* dc = s.GetDC();
        ASSERT_NE(dc, nullptr) << type;
        // GDI resolves index 77 itself, so this fails if SetPaletteFromTable updates the record
        // but not the section's colour table.
        EXPECT_EQ(plat::GetPixel(static_cast<plat::HDC>(dc), 1, 2), Rgb(10, 200, 30)) << type;
        s.ReleaseDC(dc);
    }
}
