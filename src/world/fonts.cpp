// Font entries of bank 5 and the conversions between LOGFONTA and the 16-bit font record.
#include <cstddef>
#include <cstring>

#include "korvel/font.h"
#include "platform/plat_text.h"

namespace korvel {
namespace {

// Keeps font descriptions as reference-counted, checksummed bank entries and turns them, or 16-bit
// records, into GDI fonts. AddFont builds an entry and may swap it for an equal one already in the
// bank; the handle it returns then serves for references, queries and font creation. The entries
// hold descriptions only, so each creation call makes a new GDI font. The conversions need no bank
// and write straight into the caller's record.
static_assert(sizeof(LogFontA) == sizeof(plat::LOGFONTA), "LogFontA is the platform's LOGFONTA");
static_assert(offsetof(FontEntry, logFont) == 20 && offsetof(FontInfo, logFont) == 12, "font record layouts");

constexpr u32 kFontEntrySize = sizeof(FontEntry);
// The attribute bytes and the face name: the same 40 bytes at the end of both records.
constexpr size_t kAttributesAt = offsetof(LogFontA, italic);
// LOGFONTA is 60 bytes and its five leading 32-bit numbers take 20, which leaves 40.
constexpr size_t kAttributeBytes = sizeof(LogFontA) - kAttributesAt;
// Both conversions copy this tail as raw bytes, so a difference in size would overrun one of the
// records.
static_assert(kAttributeBytes == sizeof(FontRecord16) - offsetof(FontRecord16, attributes));
// Handles travel as 16 bits: a larger one would name another font.
constexpr u32 kLargestFontHandle = 0xFFFF;

FontEntry* EntryOf(BankSet* context, u32 handle) {
    return reinterpret_cast<FontEntry*>(GetBankEntry(context, BANK_FONTS, handle));
}

plat::HFONT NewFont(const LogFontA& font) {
    plat::LOGFONTA copy;
    std::memcpy(&copy, &font, sizeof copy);
    return plat::CreateFontIndirectA(&copy);
}

}  // namespace

u32 AddFont(BankSet* context, u32 flags, const FontInfo* info, u32, u32) {
    if (context == nullptr || info == nullptr) return 0;
    u32 handle = AddBankEntry(context, BANK_FONTS, kFontEntrySize, 0, BANK_ZERO_FILL, nullptr);
    if (handle == 0) return 0;
    FontEntry* entry = EntryOf(context, handle);
    std::memcpy(&entry->logFont, &info->logFont, sizeof entry->logFont);
    // Must follow the copy, as it sums everything behind the header. Bytes after the face name's
    // terminator count too, so leftovers there make otherwise equal fonts differ.
    entry->header.checksum = EntryChecksum(reinterpret_cast<const u8*>(entry) + sizeof(BankEntryHeader),
                                           kFontEntrySize - sizeof(BankEntryHeader));
    if (flags & FONT_SHARE_SAME) {
        const u32 same = FindSameBankEntry(context, BANK_FONTS, &entry->header);
        if (same != 0) {
            // The shared entry gains a reference before the new one is dropped, so the caller owes
            // one release whichever handle it gets.
            AddBankRef(context, BANK_FONTS, same);
            ReleaseBankEntry(context, BANK_FONTS, handle);
            handle = same;
        }
    }
    // Tested after sharing, because the shared entry may have a small enough handle. The release
    // gives back the one reference taken above, whether on a new or a shared entry.
    if (handle > kLargestFontHandle) {
        ReleaseBankEntry(context, BANK_FONTS, handle);
        return 0;
    }
    return handle;
}

i32 AddFontRef(BankSet* context, u32 handle) { return AddBankRef(context, BANK_FONTS, handle); }

i32 ReleaseFont(BankSet* context, u32 handle) { return ReleaseBankEntry(context, BANK_FONTS, handle); }

int GetFontInfo(BankSet* context, u32 handle, FontInfo* out, u32) {
    const FontEntry* entry = EntryOf(context, handle);
    if (entry == nullptr || out == nullptr) return 0;
    // Only the low half is reported: 0x12345678 reads as 0x5678.
    out->checksum = entry->header.checksum & 0xFFFF;
    out->refCount = entry->header.refCount;
    out->dataSize = entry->header.dataSize;
    std::memcpy(&out->logFont, &entry->logFont, sizeof out->logFont);
    return 1;
}

void* CreateBankFont(BankSet* context, u32 handle) {
    const FontEntry* entry = EntryOf(context, handle);
    // The caller owns the returned font and frees it with DeleteObject; releasing the bank entry
    // does not.
    return entry != nullptr ? NewFont(entry->logFont) : nullptr;
}

void FontRecord16ToLogFont(LogFontA* out, const FontRecord16* in) {
    if (out == nullptr || in == nullptr) return;
    // Widening keeps the sign, so a height of -12 stays -12.
    out->height = in->height;
    out->width = in->width;
    out->escapement = in->escapement;
    out->orientation = in->orientation;
    out->weight = in->weight;
    std::memcpy(reinterpret_cast<u8*>(out) + kAttributesAt, in->attributes, kAttributeBytes);
}

void LogFontToFontRecord16(FontRecord16* out, const LogFontA* in) {
    if (out == nullptr || in == nullptr) return;
    // Each number keeps only its low 16 bits: -12 survives, but 40000 would come back as -25536.
    out->height = static_cast<i16>(in->height);
    out->width = static_cast<i16>(in->width);
    out->escapement = static_cast<i16>(in->escapement);
    out->orientation = static_cast<i16>(in->orientation);
    out->weight = static_cast<i16>(in->weight);
    std::memcpy(out->attributes, reinterpret_cast<const u8*>(in) + kAttributesAt, kAttributeBytes);
}

void* CreateFontFromRecord16(const FontRecord16* record) {
    if (record == nullptr) return nullptr;
    LogFontA font;
    // Fills the whole local record, five numbers and the 40 byte tail, so it needs no clearing
    // first.
    FontRecord16ToLogFont(&font, record);
    return NewFont(font);
}

}  // namespace korvel
