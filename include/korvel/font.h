/// @file
/// Font entries in bank 5 of a context, and the records callers describe fonts with: the system's
/// LOGFONTA layout (LogFontA here) and a compact form with 16-bit metrics. GDI fonts made from them
/// belong to the caller, who deletes them (DeleteObject).
#pragma once

#include "korvel/abi.h"
#include "korvel/bank.h"

namespace korvel {

#pragma pack(push, 1)
/// The layout of the system's LOGFONTA.
struct LogFontA {
    i32 height;
    i32 width;
    i32 escapement;
    i32 orientation;
    i32 weight;
    u8 italic;
    u8 underline;
    u8 strikeOut;
    u8 charSet;
    u8 outPrecision;
    u8 clipPrecision;
    u8 quality;
    u8 pitchAndFamily;
    char faceName[32];
};

/// What GetFontInfo tells of an entry; AddFont reads only the LogFontA.
struct FontInfo {
    u32 checksum;  ///< the low 16 bits of the entry's checksum
    i32 refCount;
    u32 dataSize;
    LogFontA logFont;
};

struct FontRecord16 {
    i16 height;
    i16 width;
    i16 escapement;
    i16 orientation;
    i16 weight;
    u8 attributes[8];  ///< italic .. pitch and family, as in LogFontA
    char faceName[32];
};

/// A font entry as bank 5 holds it.
struct FontEntry {
    BankEntryHeader header;  ///< header size 80, data size 0; the checksum covers bytes 16 to 79
    u32 reserved;
    LogFontA logFont;
};
#pragma pack(pop)

static_assert(sizeof(LogFontA) == 60, "LogFontA has the system's layout");
static_assert(sizeof(FontInfo) == 72, "FontInfo is shared with callers");
static_assert(sizeof(FontRecord16) == 50, "FontRecord16 is shared with callers");
static_assert(sizeof(FontEntry) == 80, "font entries are shared with callers");

/// AddFont flag: share an identical entry already in the bank instead of adding another.
inline constexpr u32 FONT_SHARE_SAME = 0x100;

/// A new entry for info->logFont → its handle (below 65536), 0 without context or info or when the
/// bank cannot take it. With FONT_SHARE_SAME an identical entry gains a reference and its handle is
/// returned instead. The last two arguments are not used.
KORVEL_API u32 AddFont(BankSet* context, u32 flags, const FontInfo* info, u32 unused1, u32 unused2);
/// The bank's results: the new reference count, and the references left (ReleaseBankEntry).
KORVEL_API i32 AddFontRef(BankSet* context, u32 handle);
KORVEL_API i32 ReleaseFont(BankSet* context, u32 handle);
/// Fills *out → 1; 0, with *out untouched, when the handle has no entry.
KORVEL_API int GetFontInfo(BankSet* context, u32 handle, FontInfo* out, u32 unused);
/// A new GDI font from the entry → the font handle, null for handle 0, an empty slot or when GDI
/// refuses.
KORVEL_API void* CreateBankFont(BankSet* context, u32 handle);

/// Metrics sign-extended (to 32 bits) or cut to their low 16 bits; attributes and face name copied.
KORVEL_API void FontRecord16ToLogFont(LogFontA* out, const FontRecord16* in);
KORVEL_API void LogFontToFontRecord16(FontRecord16* out, const LogFontA* in);
KORVEL_API void* CreateFontFromRecord16(const FontRecord16* record);

}  // namespace korvel
