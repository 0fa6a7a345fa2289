// Entry points of the font bank and the font record conversions.
#include "korvel/font.h"

using namespace korvel;

extern "C" {

// Gives C callers unmangled names for the font bank functions and the record conversions, passing
// every argument on unchanged. kv_AddFont returns the handle that the other bank entries take, or
// 0 on failure; the two creating entries return a GDI font as a plain pointer.
u32 kv_AddFont(BankSet* c, u32 flags, const FontInfo* info, u32 a, u32 b) { return AddFont(c, flags, info, a, b); }
i32 kv_AddFontRef(BankSet* c, u32 handle) { return AddFontRef(c, handle); }
i32 kv_ReleaseFont(BankSet* c, u32 handle) { return ReleaseFont(c, handle); }
int kv_GetFontInfo(BankSet* c, u32 handle, FontInfo* out, u32 unused) { return GetFontInfo(c, handle, out, unused); }
void* kv_CreateBankFont(BankSet* c, u32 handle) { return CreateBankFont(c, handle); }
void kv_FontRecord16ToLogFont(LogFontA* out, const FontRecord16* in) { FontRecord16ToLogFont(out, in); }
void kv_LogFontToFontRecord16(FontRecord16* out, const LogFontA* in) { LogFontToFontRecord16(out, in); }
void* kv_CreateFontFromRecord16(const FontRecord16* record) { return CreateFontFromRecord16(record); }

}  // extern "C"
