// Text output and fonts of the platform, under the system's names, argument orders and flag
// values. On Windows they forward to GDI and USER (src/platform/win32/text.cpp); the headless build
// draws real faces found through fontconfig and rasterised by FreeType, measured as Wine's GDI
// measures the same font files (src/platform/headless/gdi_text.cpp, font_engine.cpp).
//
// What a caller may notice of the headless build:
// - the usual Windows faces are drawn by their metric-compatible free faces (Arial, Helvetica,
//   MS Sans Serif, System -> Liberation Sans; Times New Roman -> Liberation Serif; Courier New ->
//   Liberation Mono); an unknown face falls back to the system's sans, serif or monospace face by
//   the pitch and family asked for; missing bold and italic styles are synthesised;
// - NONANTIALIASED_QUALITY draws mono, every other quality grey (CLEARTYPE too); 8-bit targets
//   always mono; a face's gasp table may turn grey off at small sizes, as on Windows;
// - bytes are Windows-1252 characters (symbol fonts: their own code points);
// - lfEscapement and lfOrientation are kept but text is drawn horizontally;
// - TA_UPDATECP is accepted and kept but ExtTextOutA draws at the point given;
// - DrawTextExA lays text out as documented (line breaks, word wrap, tabs, margins, alignment,
//   DT_CALCRECT, the '&' prefix, end ellipses; path and word ellipses are end ellipses here); it
//   ignores the DC's text alignment and never writes to the text;
// - DeleteObject frees a selected font at once: its DCs then draw with the stock font;
// - without any font file, every font is one built-in fixed-pitch ASCII design scaled by nearest
//   neighbour (one message on stderr says so).
//
// Like plat.h, the Windows forwarders include this header before <windows.h> and name none of the
// constants below after it.
#pragma once

#include "platform/plat.h"

namespace plat {

using HFONT = HGDIOBJ;

inline constexpr int LF_FACESIZE = 32;

struct LOGFONTA {
    LONG lfHeight;  // > 0: cell height; < 0: character height (cell less internal leading); 0: default
    LONG lfWidth;   // average character width, 0: matched to the height
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;  // 0 (default), 100 .. 900; 400 normal, 700 bold
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    char lfFaceName[LF_FACESIZE];
};
static_assert(sizeof(LOGFONTA) == 60);

struct TEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
static_assert(sizeof(TEXTMETRICA) == 56);

struct SIZE {
    LONG cx, cy;
};

struct ABC {
    int abcA;   // from the pen to the glyph's left edge
    UINT abcB;  // the glyph's width
    int abcC;   // from its right edge to the next pen position
};
static_assert(sizeof(ABC) == 12);

struct DRAWTEXTPARAMS {
    UINT cbSize;  // 20
    int iTabLength;  // characters of average width per tab stop (with DT_TABSTOP)
    int iLeftMargin;   // pixels
    int iRightMargin;  // pixels
    UINT uiLengthDrawn;  // out: characters processed
};
static_assert(sizeof(DRAWTEXTPARAMS) == 20);

// Weights.
inline constexpr LONG FW_DONTCARE = 0;
inline constexpr LONG FW_NORMAL = 400;
inline constexpr LONG FW_SEMIBOLD = 600;
inline constexpr LONG FW_BOLD = 700;
inline constexpr BYTE ANSI_CHARSET = 0;
inline constexpr BYTE DEFAULT_CHARSET = 1;
inline constexpr BYTE SYMBOL_CHARSET = 2;

// Qualities.
inline constexpr BYTE DEFAULT_QUALITY = 0;
inline constexpr BYTE NONANTIALIASED_QUALITY = 3;
inline constexpr BYTE ANTIALIASED_QUALITY = 4;
inline constexpr BYTE CLEARTYPE_QUALITY = 5;

// Pitch and family.
inline constexpr BYTE DEFAULT_PITCH = 0;
inline constexpr BYTE FIXED_PITCH = 1;
inline constexpr BYTE VARIABLE_PITCH = 2;
inline constexpr BYTE FF_DONTCARE = 0x00;
inline constexpr BYTE FF_ROMAN = 0x10;
inline constexpr BYTE FF_SWISS = 0x20;
inline constexpr BYTE FF_MODERN = 0x30;

// Stock fonts (GetStockObject).
inline constexpr int OEM_FIXED_FONT = 10;
inline constexpr int ANSI_FIXED_FONT = 11;
inline constexpr int ANSI_VAR_FONT = 12;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEVICE_DEFAULT_FONT = 14;
inline constexpr int SYSTEM_FIXED_FONT = 16;
inline constexpr int DEFAULT_GUI_FONT = 17;

// Background modes.
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

// Text alignment (SetTextAlign): one horizontal, one vertical and the update flag.
inline constexpr UINT TA_NOUPDATECP = 0;
inline constexpr UINT TA_UPDATECP = 1;
inline constexpr UINT TA_LEFT = 0;
inline constexpr UINT TA_RIGHT = 2;
inline constexpr UINT TA_CENTER = 6;
inline constexpr UINT TA_TOP = 0;
inline constexpr UINT TA_BOTTOM = 8;
inline constexpr UINT TA_BASELINE = 24;
inline constexpr UINT TA_RTLREADING = 256;

// ExtTextOutA options.
inline constexpr UINT ETO_OPAQUE = 0x0002;
inline constexpr UINT ETO_CLIPPED = 0x0004;

// DrawTextExA formats.
inline constexpr UINT DT_TOP = 0x00000000;
inline constexpr UINT DT_LEFT = 0x00000000;
inline constexpr UINT DT_CENTER = 0x00000001;
inline constexpr UINT DT_RIGHT = 0x00000002;
inline constexpr UINT DT_VCENTER = 0x00000004;  // with DT_SINGLELINE only
inline constexpr UINT DT_BOTTOM = 0x00000008;   // with DT_SINGLELINE only
inline constexpr UINT DT_WORDBREAK = 0x00000010;
inline constexpr UINT DT_SINGLELINE = 0x00000020;
inline constexpr UINT DT_EXPANDTABS = 0x00000040;
inline constexpr UINT DT_TABSTOP = 0x00000080;
inline constexpr UINT DT_NOCLIP = 0x00000100;
inline constexpr UINT DT_EXTERNALLEADING = 0x00000200;
inline constexpr UINT DT_CALCRECT = 0x00000400;
inline constexpr UINT DT_NOPREFIX = 0x00000800;
inline constexpr UINT DT_INTERNAL = 0x00001000;
inline constexpr UINT DT_EDITCONTROL = 0x00002000;
inline constexpr UINT DT_PATH_ELLIPSIS = 0x00004000;
inline constexpr UINT DT_END_ELLIPSIS = 0x00008000;
inline constexpr UINT DT_MODIFYSTRING = 0x00010000;
inline constexpr UINT DT_RTLREADING = 0x00020000;
inline constexpr UINT DT_WORD_ELLIPSIS = 0x00040000;
inline constexpr UINT DT_HIDEPREFIX = 0x00100000;
inline constexpr UINT DT_PREFIXONLY = 0x00200000;

// --- GDI: fonts ---
HFONT CreateFontIndirectA(const LOGFONTA* font);
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
BOOL GetTextExtentPoint32A(HDC dc, const char* text, int count, SIZE* size);
// The advances of characters first..last (into widths[0 .. last - first]).
BOOL GetCharWidth32A(HDC dc, UINT first, UINT last, int* widths);
// Their ABC widths; FALSE for fonts that are not outline fonts.
BOOL GetCharABCWidthsA(HDC dc, UINT first, UINT last, ABC* widths);

// --- GDI: text state of a DC ---
COLORREF SetTextColor(HDC dc, COLORREF colour);  // the previous colour, CLR_INVALID on failure
COLORREF GetTextColor(HDC dc);
int SetBkMode(HDC dc, int mode);  // the previous mode, 0 on failure
int GetBkMode(HDC dc);
UINT SetTextAlign(HDC dc, UINT align);  // the previous alignment, GDI_ERROR on failure
UINT GetTextAlign(HDC dc);              // GDI_ERROR on failure

// --- GDI: text output ---
// (x, y) is the reference point that the DC's text alignment names; rect clips with ETO_CLIPPED
// and is filled with the background colour with ETO_OPAQUE. dx (may be null): the advance of each
// character.
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text, UINT count,
                 const int* dx);

// --- USER: formatted text ---
// count -1: text ends at its zero byte. The height of the text drawn (with DT_VCENTER or DT_BOTTOM:
// from rect->top to the bottom of the text), 0 on failure; with DT_CALCRECT nothing is drawn and
// rect is set to the text's extent. The headless build never writes to text (DT_MODIFYSTRING is
// not honoured there).
int DrawTextExA(HDC dc, char* text, int count, RECT* rect, UINT format, DRAWTEXTPARAMS* params);

}  // namespace plat
