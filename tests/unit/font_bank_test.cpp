// Font entries in bank 5 and the font record conversions.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "korvel/font.h"
#include "platform/plat_text.h"
#include "support/test_support.h"
#include "unit/text_test_support.h"

using namespace korvel;

namespace {

// Owns the bank set for one test. An ASSERT that fails returns from the test body at once, and the
// destructor still destroys the set then.
struct Context {
    BankSet* c = CreateBankSet(nullptr, nullptr);
    ~Context() { DestroyBankSet(c); }
};

// The empty braces zero the fields not set here and the rest of faceName, so that tests can
// compare whole records with memcmp. strcpy checks no length: face must fit the field with its
// terminator.
FontInfo Info(i32 height, const char* face = "Tahoma") {
    FontInfo info{};
    info.logFont.height = height;
    info.logFont.weight = 700;
    info.logFont.italic = 1;
    info.logFont.quality = text_test::kNoSmoothing;
    info.logFont.pitchAndFamily = 0x22;
    std::strcpy(info.logFont.faceName, face);
    return info;
}

// The 40 bytes of attributes and face name that both records share.
const u8* Attributes(const LogFontA& font) { return reinterpret_cast<const u8*>(&font) + offsetof(LogFontA, italic); }

// The cell height GDI gives a font.
plat::LONG CellHeight(void* font) {
    plat::HDC dc = plat::CreateCompatibleDC(nullptr);
    plat::TEXTMETRICA tm{};
    {
        // The inner block ends the life of `selected` before DeleteDC below, so the font is no
        // longer held by a context that is about to go.
        text_test::Selected selected(dc, static_cast<plat::HFONT>(font));
        plat::GetTextMetricsA(dc, &tm);
    }
    plat::DeleteDC(dc);
    return tm.tmHeight;
}

}  // namespace

TEST(FontBank, AddFontStoresTheLogFontWithItsChecksum) {
    Context ctx;
    const FontInfo info = Info(-14);
    const u32 h = AddFont(ctx.c, 0, &info, 0, 0);
    ASSERT_EQ(h, 1u);
    const auto* entry = reinterpret_cast<const FontEntry*>(GetBankEntry(ctx.c, BANK_FONTS, h));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->header.headerSize, 80u);
    EXPECT_EQ(entry->header.dataSize, 0u);
    EXPECT_EQ(entry->header.refCount, 1);
    EXPECT_EQ(entry->reserved, 0u);
    EXPECT_EQ(std::memcmp(&entry->logFont, &info.logFont, sizeof info.logFont), 0);
    // The checksum takes in what follows the first 16 bytes, to the end of the 80-byte header: 16
    // + 64 = 80.
    EXPECT_EQ(entry->header.checksum, EntryChecksum(reinterpret_cast<const u8*>(entry) + 16, 64));

    FontInfo out;
    // The filler makes a field that GetFontInfo leaves unwritten show up in the comparisons below.
    std::memset(&out, 0xCD, sizeof out);
    ASSERT_EQ(GetFontInfo(ctx.c, h, &out, 0), 1);
    // The info record carries only the low 16 bits of the entry's checksum.
    EXPECT_EQ(out.checksum, entry->header.checksum & 0xFFFF);
    EXPECT_EQ(out.refCount, 1);
    EXPECT_EQ(out.dataSize, 0u);
    EXPECT_EQ(std::memcmp(&out.logFont, &info.logFont, sizeof info.logFont), 0);
}

TEST(FontBank, SharingFindsTheSameFontAndCountsItsUsers) {
    Context ctx;
    const FontInfo a = Info(-14), b = Info(-20);
    const u32 first = AddFont(ctx.c, FONT_SHARE_SAME, &a, 0, 0);
    EXPECT_EQ(AddFont(ctx.c, FONT_SHARE_SAME, &a, 0, 0), first);
    FontInfo out{};
    ASSERT_EQ(GetFontInfo(ctx.c, first, &out, 0), 1);
    EXPECT_EQ(out.refCount, 2);
    EXPECT_EQ(GetBankCount(ctx.c, BANK_FONTS), 2u);  // the new entry was made, then given back
    EXPECT_EQ(GetBankEntry(ctx.c, BANK_FONTS, 2), nullptr);

    // Slot 2, given back by the shared add above, is the first free one and is taken again.
    const u32 other = AddFont(ctx.c, FONT_SHARE_SAME, &b, 0, 0);
    EXPECT_EQ(other, 2u);
    // Without FONT_SHARE_SAME no equal font is looked for, so a second copy of `a` gets its own
    // slot.
    const u32 unshared = AddFont(ctx.c, 0, &a, 0, 0);
    EXPECT_EQ(unshared, 3u);

    // Both calls return the count after the change: 2 goes to 3, then 2, 1 and 0, and at 0 the
    // slot is emptied.
    EXPECT_EQ(AddFontRef(ctx.c, first), 3);
    EXPECT_EQ(ReleaseFont(ctx.c, first), 2);
    EXPECT_EQ(ReleaseFont(ctx.c, first), 1);
    EXPECT_EQ(ReleaseFont(ctx.c, first), 0);
    EXPECT_EQ(GetBankEntry(ctx.c, BANK_FONTS, first), nullptr);
    EXPECT_EQ(ReleaseFont(ctx.c, first), 0);   // an empty slot
    EXPECT_EQ(ReleaseFont(ctx.c, 99), -1);     // above the count
    EXPECT_EQ(AddFontRef(ctx.c, first), 0);
}

TEST(FontBank, FailuresAddNothingAndLeaveOutputsAlone) {
    Context ctx;
    const FontInfo info = Info(-14);
    EXPECT_EQ(AddFont(nullptr, 0, &info, 0, 0), 0u);
    EXPECT_EQ(AddFont(ctx.c, 0, nullptr, 0, 0), 0u);
    {
        test::FailAllocations fail;
        EXPECT_EQ(AddFont(ctx.c, FONT_SHARE_SAME, &info, 0, 0), 0u);
    }
    // No slot was claimed for the failed add, so the count has not moved.
    EXPECT_EQ(GetBankCount(ctx.c, BANK_FONTS), 0u);

    FontInfo out;
    std::memset(&out, 0x5A, sizeof out);
    const FontInfo before = out;
    EXPECT_EQ(GetFontInfo(ctx.c, 1, &out, 0), 0);
    EXPECT_EQ(GetFontInfo(nullptr, 1, &out, 0), 0);
    EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
    ASSERT_EQ(AddFont(ctx.c, 0, &info, 0, 0), 1u);
    EXPECT_EQ(GetFontInfo(ctx.c, 1, nullptr, 0), 0);
    // Handles start at 1, and one font is stored: 0 and 2 lie just outside on either side.
    EXPECT_EQ(CreateBankFont(ctx.c, 0), nullptr);
    EXPECT_EQ(CreateBankFont(ctx.c, 2), nullptr);
    EXPECT_EQ(CreateBankFont(nullptr, 1), nullptr);
    EXPECT_EQ(CreateFontFromRecord16(nullptr), nullptr);
}

// Handles reach callers as 16 bits: an entry past 65535 would be known by another font's handle.
TEST(FontBank, HandlesPastSixteenBitsAreRefused) {
    Context ctx;
    // Placing an entry straight at handle 65535 brings the table to that size without 65534
    // separate adds.
    ASSERT_EQ(PutBankEntry(ctx.c, BANK_FONTS, 0xFFFF, 80, 0, BANK_ZERO_FILL, nullptr), 0xFFFFu);
    BankTable* table = ctx.c->banks[BANK_FONTS];
    ASSERT_NE(table, nullptr);
    // Every slot below taken by one borrowed entry, handed back before the context goes.
    BankEntryHeader* shared = table->entries[0xFFFF - 1];
    // Handle h lives at index h - 1. The loop fills indices 0 to 65533, handles 1 to 65534, so
    // AddFont finds no gap and has to try 65536.
    for (u32 i = 0; i + 1 < 0xFFFF; ++i) table->entries[i] = shared;
    const FontInfo info = Info(-14);
    EXPECT_EQ(AddFont(ctx.c, 0, &info, 0, 0), 0u);
    // The count did go up to 65536, but the entry there was given back: its slot is empty although
    // it is counted.
    EXPECT_EQ(GetBankCount(ctx.c, BANK_FONTS), 0x10000u);
    EXPECT_EQ(GetBankEntry(ctx.c, BANK_FONTS, 0x10000), nullptr);
    table = ctx.c->banks[BANK_FONTS];  // grown meanwhile
    // The borrowed pointers must be gone before ctx is destroyed, or the one shared entry would be
    // released once for every slot. The table pointer is read again first, because growth may have
    // moved the table.
    for (u32 i = 0; i + 1 < 0xFFFF; ++i) table->entries[i] = nullptr;
}

TEST(FontBank, BankFontsAreGdiFontsOfTheStoredDescription) {
    Context ctx;
    const FontInfo small = Info(12), large = Info(40);
    const u32 hs = AddFont(ctx.c, 0, &small, 0, 0), hl = AddFont(ctx.c, 0, &large, 0, 0);
    text_test::Font a(static_cast<plat::HFONT>(CreateBankFont(ctx.c, hs)));
    text_test::Font b(static_cast<plat::HFONT>(CreateBankFont(ctx.c, hl)));
    ASSERT_NE(a.get(), nullptr);
    ASSERT_NE(b.get(), nullptr);
    EXPECT_NE(a.get(), b.get());
    // A positive logical height asks GDI for a cell height, which is what tmHeight measures. The
    // mapper may choose a neighbouring size, hence the pixel of leeway.
    EXPECT_NEAR(CellHeight(a.get()), 12, 1);
    EXPECT_NEAR(CellHeight(b.get()), 40, 1);

    FontRecord16 record{};
    LogFontToFontRecord16(&record, &large.logFont);
    text_test::Font c(static_cast<plat::HFONT>(CreateFontFromRecord16(&record)));
    ASSERT_NE(c.get(), nullptr);
    // The 16-bit record must lead to the same font size as the stored description it was made
    // from.
    EXPECT_EQ(CellHeight(c.get()), CellHeight(b.get()));
}

TEST(FontBank, RecordConversionsKeepSixteenBitMetrics) {
    struct Case {
        // The edges of i16 survive the round trip. Beyond them only the low 16 bits are kept:
        // 70000 comes back as 70000 - 65536 = 4464, and -40000 as 25536.
        i32 value;
        bool survives;
    } cases[] = {{-12, true}, {0, true}, {32767, true}, {-32768, true}, {70000, false}, {-40000, false}};
    for (const Case& k : cases) {
        FontInfo info = Info(k.value, "Face name of 31 characters....");
        LogFontA in = info.logFont;
        in.width = k.value;
        in.escapement = k.value;
        in.orientation = k.value;
        in.weight = k.value;
        FontRecord16 record;
        // Both targets are filled with junk first, so bytes that a conversion skips fail the
        // comparison.
        std::memset(&record, 0xEE, sizeof record);
        LogFontToFontRecord16(&record, &in);
        EXPECT_EQ(record.height, static_cast<i16>(k.value));
        EXPECT_EQ(std::memcmp(record.attributes, Attributes(in), 40), 0);
        LogFontA back;
        std::memset(&back, 0xEE, sizeof back);
        FontRecord16ToLogFont(&back, &record);
        // All five metrics hold the same value, so the whole record matches just when that value
        // fits in 16 bits.
        EXPECT_EQ(std::memcmp(&back, &in, sizeof in) == 0, k.survives) << k.value;
        EXPECT_EQ(back.weight, static_cast<i16>(k.value)) << "sign-extended";
        EXPECT_EQ(std::memcmp(Attributes(back), Attributes(in), 40), 0);
    }
    // Null records are ignored.
    FontRecord16ToLogFont(nullptr, nullptr);
    LogFontToFontRecord16(nullptr, nullptr);
}
