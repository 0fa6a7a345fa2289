// Text output and fonts on Windows: each forwards to the system function of the same name.
// plat_text.h comes first: <windows.h> defines its constant names as macros.
#include "platform/plat_text.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>

static_assert(sizeof(plat::LOGFONTA) == sizeof(::LOGFONTA));
static_assert(offsetof(plat::LOGFONTA, lfFaceName) == offsetof(::LOGFONTA, lfFaceName));
static_assert(sizeof(plat::TEXTMETRICA) == sizeof(::TEXTMETRICA));
static_assert(offsetof(plat::TEXTMETRICA, tmCharSet) == offsetof(::TEXTMETRICA, tmCharSet));
static_assert(sizeof(plat::SIZE) == sizeof(::SIZE));
static_assert(sizeof(plat::ABC) == sizeof(::ABC));
static_assert(sizeof(plat::DRAWTEXTPARAMS) == sizeof(::DRAWTEXTPARAMS));

namespace plat {
namespace {

::HDC Sys(HDC dc) { return reinterpret_cast<::HDC>(dc); }

}  // namespace

HFONT CreateFontIndirectA(const LOGFONTA* font) {
    return reinterpret_cast<HFONT>(::CreateFontIndirectA(reinterpret_cast<const ::LOGFONTA*>(font)));
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
    return ::GetTextMetricsA(Sys(dc), reinterpret_cast<::TEXTMETRICA*>(metrics));
}

BOOL GetTextExtentPoint32A(HDC dc, const char* text, int count, SIZE* size) {
    return ::GetTextExtentPoint32A(Sys(dc), text, count, reinterpret_cast<::SIZE*>(size));
}

BOOL GetCharWidth32A(HDC dc, UINT first, UINT last, int* widths) {
    return ::GetCharWidth32A(Sys(dc), first, last, widths);
}

BOOL GetCharABCWidthsA(HDC dc, UINT first, UINT last, ABC* widths) {
    return ::GetCharABCWidthsA(Sys(dc), first, last, reinterpret_cast<::ABC*>(widths));
}

COLORREF SetTextColor(HDC dc, COLORREF colour) { return ::SetTextColor(Sys(dc), colour); }

COLORREF GetTextColor(HDC dc) { return ::GetTextColor(Sys(dc)); }

int SetBkMode(HDC dc, int mode) { return ::SetBkMode(Sys(dc), mode); }

int GetBkMode(HDC dc) { return ::GetBkMode(Sys(dc)); }

UINT SetTextAlign(HDC dc, UINT align) { return ::SetTextAlign(Sys(dc), align); }

UINT GetTextAlign(HDC dc) { return ::GetTextAlign(Sys(dc)); }

BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text, UINT count, const int* dx) {
    return ::ExtTextOutA(Sys(dc), x, y, options, reinterpret_cast<const ::RECT*>(rect), text, count, dx);
}

int DrawTextExA(HDC dc, char* text, int count, RECT* rect, UINT format, DRAWTEXTPARAMS* params) {
    return ::DrawTextExA(Sys(dc), text, count, reinterpret_cast<::RECT*>(rect), format,
                         reinterpret_cast<::DRAWTEXTPARAMS*>(params));
}

}  // namespace plat
