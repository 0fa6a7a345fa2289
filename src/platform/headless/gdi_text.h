// Fonts of the headless GDI and the built-in glyphs they draw with (gdi_text.cpp, font_data.cpp).
#pragma once

#include <cstdint>

#include "platform/headless/gdi_objects.h"
#include "platform/plat_text.h"

namespace plat::headless::detail {

// The glyph design: 5 ink columns in a cell of 6 (the sixth is the gap to the next character) and
// 10 rows: row 0 is internal leading, capitals stand on rows 1 to 7, rows 8 and 9 are descenders.
inline constexpr int kGlyphInkColumns = 5;
inline constexpr int kGlyphCellWidth = 6;
inline constexpr int kGlyphCellHeight = 10;
inline constexpr int kGlyphAscent = 8;
inline constexpr int kGlyphInternalLeading = 1;
// Nominal height of the built-in design for fonts that ask for none (lfHeight 0, the stock font).
inline constexpr int kDefaultFontHeight = 10;

// The kGlyphCellHeight rows of a character, bit 4 the leftmost column; characters outside 32..126
// get a hollow box.
const std::uint8_t* GlyphRows(unsigned char c);

struct FontObject final : GdiObject {
    FontObject() : GdiObject(ObjectKind::Font) {}
    LOGFONTA logFont{};
};

FontObject* FindFont(const void* handle);
// The font a DC draws with: its selected font, or the stock system font when none is selected
// (or the selected one was deleted). Null only when memory ran out making the stock font.
const FontObject* FontOfDC(const DeviceContextObject& dc);

// SelectObject and DeleteObject for fonts (gdi_dc.cpp dispatches by kind): the previous font's
// handle, and whether the object was deleted.
HGDIOBJ SelectFont(DeviceContextObject& dc, FontObject& font);
BOOL DeleteFont(FontObject& font);

// Grey glyph coverage (levels 0..16, font_engine.h) blended into n pixels of row y from x, in the
// colour of pixel value `value`: by the routine ExtTextOutA picks for the surface's format, or by
// the reference routine every format shares (for the tests that hold the fast ones to it).
void BlendCoverageRow(const Surface& s, int x, int y, int n, const std::uint8_t* levels, DWORD value, bool reference);

}  // namespace plat::headless::detail
