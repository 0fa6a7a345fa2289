// Text of the headless GDI: fonts, the text state of DCs, ExtTextOutA, and DrawTextExA's layout.
// Every font draws the built-in glyphs (font_data.cpp) scaled by nearest neighbour to its cell.
// Coordinates are logical; device = logical - window origin.
#include "platform/headless/gdi_text.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "platform/plat.h"

namespace plat {
namespace headless::detail {
namespace {

// Larger cells are clamped: a request for more is a mistake, and the pixels drawn are bounded by
// the clip anyway.
constexpr long long kMaxCell = 4096;

FontObject* StockFont() {
    static FontObject* stock = [] {
        auto font = std::unique_ptr<FontObject>(new (std::nothrow) FontObject);
        FontObject* raw = font.get();
        if (raw == nullptr) return raw;
        raw->stock = true;
        raw->logFont.lfHeight = kDefaultFontHeight;
        raw->logFont.lfWeight = FW_NORMAL;
        std::memcpy(raw->logFont.lfFaceName, "System", 7);
        if (AddObject(std::move(font)) == nullptr) return static_cast<FontObject*>(nullptr);
        return raw;
    }();
    return stock;
}

long long Clamp(long long v) { return std::clamp<long long>(v, 1, kMaxCell); }

// How a font's glyphs land on pixels.
struct Geometry {
    int height;  // cell height
    int ascent;
    int inkWidth;  // the glyph cell scaled, gap column included
    int bold;      // extra pixels each ink run is widened by (and the advance grows by)
    int advance;
    int lineThickness;
    int internalLeading;
    bool italic;
    bool underline;
    bool strikeOut;
    LONG weight;
};

Geometry GeometryOf(const LOGFONTA& lf) {
    Geometry g{};
    long long h = lf.lfHeight;
    if (h == 0) h = kDefaultFontHeight;
    // A negative height asks for the character height: the cell less its internal leading.
    else if (h < 0) h = (-h * kGlyphCellHeight + (kGlyphCellHeight - kGlyphInternalLeading) / 2) /
                        (kGlyphCellHeight - kGlyphInternalLeading);
    h = Clamp(h);
    // lfWidth asks for the average width, which for one fixed pitch is the advance; without it the
    // cell keeps the design's proportions.
    const long long asked = lf.lfWidth < 0 ? -static_cast<long long>(lf.lfWidth) : lf.lfWidth;
    const long long w = Clamp(asked != 0 ? asked : (h * kGlyphCellWidth + kGlyphCellHeight / 2) / kGlyphCellHeight);
    const long long boldPixels = lf.lfWeight >= FW_SEMIBOLD ? std::max<long long>(1, w / kGlyphCellWidth) : 0;
    const long long ink = asked != 0 ? std::max<long long>(1, w - boldPixels) : w;
    g.height = static_cast<int>(h);
    g.ascent = static_cast<int>((h * kGlyphAscent + kGlyphCellHeight / 2) / kGlyphCellHeight);
    g.inkWidth = static_cast<int>(ink);
    g.bold = static_cast<int>(boldPixels);
    g.advance = g.inkWidth + g.bold;
    g.lineThickness = static_cast<int>(std::max<long long>(1, h / kGlyphCellHeight));
    g.internalLeading = static_cast<int>(h * kGlyphInternalLeading / kGlyphCellHeight);
    g.italic = lf.lfItalic != 0;
    g.underline = lf.lfUnderline != 0;
    g.strikeOut = lf.lfStrikeOut != 0;
    g.weight = lf.lfWeight != 0 ? lf.lfWeight : FW_NORMAL;
    return g;
}

long long FloorDiv(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The pixel value a DC draws a colour with.
DWORD ValueOfColour(const DeviceContextObject& dc, const PixelFormat& format, COLORREF colour) {
    DWORD value = 0;
    if (ResolveColourForm(dc, format, colour, value)) return value;
    return QuantiserFor(dc, format).ValueOf(colour);
}

// Draws glyphs into one surface, clipped to a device rectangle. Positions are 64-bit so that text
// placed far outside the surface cannot wrap back into it.
class Painter {
public:
    Painter(const Surface& surface, const RECT& clip, const Geometry& g, DWORD ink)
        : s_(surface), clip_(clip), g_(g), ink_(ink) {}

    // Fills [left, right) x [top, bottom) clipped, with any value.
    void Fill(long long left, long long top, long long right, long long bottom, DWORD value) const {
        left = std::max<long long>(left, clip_.left);
        right = std::min<long long>(right, clip_.right);
        top = std::max<long long>(top, clip_.top);
        bottom = std::min<long long>(bottom, clip_.bottom);
        for (long long y = top; y < bottom; ++y)
            for (long long x = left; x < right; ++x) WritePixel(s_, static_cast<int>(x), static_cast<int>(y), value);
    }

    // One character with its cell's top left at (x, top); `advance` pixels wide for its lines.
    void Char(unsigned char c, long long x, long long top, long long advance, bool underline) const {
        const long long slant = g_.italic ? (g_.height + 3) / 4 + 1 : 0;
        if (x + std::max<long long>(advance, g_.advance) + slant <= clip_.left || x - slant >= clip_.right) return;
        if (top + g_.height <= clip_.top || top >= clip_.bottom) return;
        const std::uint8_t* rows = GlyphRows(c);
        const long long from = std::max<long long>(top, clip_.top);
        const long long to = std::min<long long>(top + g_.height, clip_.bottom);
        for (long long y = from; y < to; ++y) {
            const long long cellY = y - top;
            const std::uint8_t bits = rows[cellY * kGlyphCellHeight / g_.height];
            if (bits == 0) continue;
            const long long x0 = x + (g_.italic ? FloorDiv(g_.ascent - 1 - cellY, 4) : 0);
            for (int column = 0; column < kGlyphInkColumns; ++column) {
                if (!(bits & (0x10 >> column))) continue;
                Fill(x0 + CellColumn(column), y, x0 + CellColumn(column + 1) + g_.bold, y + 1, ink_);
            }
        }
        if (g_.underline || underline) Fill(x, top + g_.ascent, x + advance, top + g_.ascent + g_.lineThickness, ink_);
        if (g_.strikeOut) {
            const long long y = top + g_.ascent * 5 / 8;
            Fill(x, y, x + advance, y + g_.lineThickness, ink_);
        }
    }

private:
    // The first cell column that shows glyph column `column` under nearest-neighbour scaling.
    long long CellColumn(int column) const {
        return (static_cast<long long>(column) * g_.inkWidth + kGlyphCellWidth - 1) / kGlyphCellWidth;
    }

    const Surface& s_;
    RECT clip_;
    const Geometry& g_;
    DWORD ink_;
};

// A logical rectangle in device coordinates, 64-bit so that no origin can wrap it.
struct Span {
    long long left, top, right, bottom;
};

Span DeviceSpan(const RECT& r, POINT origin) {
    return Span{static_cast<long long>(r.left) - origin.x, static_cast<long long>(r.top) - origin.y,
                static_cast<long long>(r.right) - origin.x, static_cast<long long>(r.bottom) - origin.y};
}

RECT Intersect(const RECT& a, const Span& b) {
    return RECT{static_cast<LONG>(std::clamp<long long>(b.left, a.left, a.right)),
                static_cast<LONG>(std::clamp<long long>(b.top, a.top, a.bottom)),
                static_cast<LONG>(std::clamp<long long>(b.right, a.left, a.right)),
                static_cast<LONG>(std::clamp<long long>(b.bottom, a.top, a.bottom))};
}

LONG ClampToLong(long long v) { return static_cast<LONG>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

// Everything a text call needs of its DC, looked up under the GDI lock.
struct TextTarget {
    DeviceContextObject* dc = nullptr;
    DrawTarget target;
    Geometry geometry{};

    bool Resolve(HDC handle) {
        dc = FindDC(handle);
        if (dc == nullptr || !ResolveTarget(*dc, target)) return false;
        const FontObject* font = FontOfDC(*dc);
        if (font == nullptr) return false;
        geometry = GeometryOf(font->logFont);
        return true;
    }
};

// Runs f on a DC's state under the GDI lock; `failure` for an unknown DC.
template <class R, class F>
R WithDC(HDC handle, R failure, F f) {
    GdiLock lock(GdiMutex());
    DeviceContextObject* d = FindDC(handle);
    return d != nullptr ? static_cast<R>(f(*d)) : failure;
}

// --- DrawTextExA layout ---

struct Item {
    unsigned char c;
    bool prefixed;  // underlined as the '&' prefix asks
};

struct Line {
    std::size_t begin, end;  // items
    long long width;
};

class Layout {
public:
    Layout(const Geometry& g, long long tabWidth, bool expandTabs)
        : g_(g), tabWidth_(tabWidth), expandTabs_(expandTabs) {}

    // The pen position after item c drawn at x (x measured from the line's start).
    long long Advance(long long x, unsigned char c) const {
        if (c == '\t' && expandTabs_) return (x / tabWidth_ + 1) * tabWidth_;
        return x + g_.advance;
    }

    long long Width(const std::vector<Item>& items, std::size_t begin, std::size_t end) const {
        long long x = 0;
        for (std::size_t i = begin; i < end; ++i) x = Advance(x, items[i].c);
        return x;
    }

    // Breaks items [begin, end) (no hard breaks inside) into lines no wider than `available`
    // where spaces allow; a word wider than that stays whole on its own line.
    void Wrap(const std::vector<Item>& items, std::size_t begin, std::size_t end, long long available,
              std::vector<Line>& lines) const {
        auto space = [&](std::size_t i) { return items[i].c == ' ' || items[i].c == '\t'; };
        std::size_t start = begin, i = begin;
        long long x = 0;
        bool haveBreak = false;
        std::size_t breakAt = 0;
        long long breakWidth = 0;
        while (i < end) {
            if (space(i)) {
                if (i > start && !space(i - 1)) {
                    haveBreak = true;
                    breakAt = i;
                    breakWidth = x;
                }
                x = Advance(x, items[i].c);
                ++i;
                continue;
            }
            const long long next = Advance(x, items[i].c);
            if (next > available && haveBreak) {
                lines.push_back(Line{start, breakAt, breakWidth});
                start = breakAt;
                while (start < end && space(start)) ++start;
                i = start;
                x = 0;
                haveBreak = false;
                continue;
            }
            x = next;
            ++i;
        }
        lines.push_back(Line{start, end, x});
    }

private:
    const Geometry& g_;
    long long tabWidth_;
    bool expandTabs_;
};

}  // namespace

FontObject* FindFont(const void* handle) {
    GdiObject* o = FindObject(handle);
    return o != nullptr && o->kind == ObjectKind::Font ? static_cast<FontObject*>(o) : nullptr;
}

const FontObject* FontOfDC(const DeviceContextObject& dc) {
    const FontObject* font = FindFont(dc.font);
    return font != nullptr ? font : StockFont();
}

HGDIOBJ SelectFont(DeviceContextObject& dc, FontObject& font) {
    const FontObject* previous = FontOfDC(dc);
    if (previous == nullptr) return nullptr;
    dc.font = font.stock ? nullptr : font.handle;
    return static_cast<HGDIOBJ>(previous->handle);
}

BOOL DeleteFont(FontObject& font) {
    DestroyObject(&font);
    return TRUE;
}

}  // namespace headless::detail

using namespace headless::detail;

HFONT CreateFontIndirectA(const LOGFONTA* font) {
    if (font == nullptr) return nullptr;
    GdiLock lock(GdiMutex());
    auto f = std::unique_ptr<FontObject>(new (std::nothrow) FontObject);
    if (!f) return nullptr;
    f->logFont = *font;
    return static_cast<HFONT>(AddObject(std::move(f)));
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
    GdiLock lock(GdiMutex());
    TextTarget t;
    if (metrics == nullptr || !t.Resolve(dc)) return FALSE;
    const Geometry& g = t.geometry;
    const FontObject* font = FontOfDC(*t.dc);
    *metrics = TEXTMETRICA{};
    metrics->tmHeight = g.height;
    metrics->tmAscent = g.ascent;
    metrics->tmDescent = g.height - g.ascent;
    metrics->tmInternalLeading = g.internalLeading;
    metrics->tmAveCharWidth = g.advance;
    metrics->tmMaxCharWidth = g.advance;
    metrics->tmWeight = g.weight;
    metrics->tmDigitizedAspectX = 96;
    metrics->tmDigitizedAspectY = 96;
    metrics->tmFirstChar = 32;
    metrics->tmLastChar = 255;
    metrics->tmDefaultChar = 127;
    metrics->tmBreakChar = 32;
    metrics->tmItalic = g.italic;
    metrics->tmUnderlined = g.underline;
    metrics->tmStruckOut = g.strikeOut;
    metrics->tmPitchAndFamily = 0;  // fixed pitch: the bit is clear, as GDI has it
    metrics->tmCharSet = font->logFont.lfCharSet;
    return TRUE;
}

BOOL GetTextExtentPoint32A(HDC dc, const char* text, int count, SIZE* size) {
    GdiLock lock(GdiMutex());
    TextTarget t;
    if (size == nullptr || count < 0 || (text == nullptr && count > 0) || !t.Resolve(dc)) return FALSE;
    const long long width = static_cast<long long>(count) * t.geometry.advance;
    size->cx = static_cast<LONG>(std::min<long long>(width, INT_MAX));
    size->cy = t.geometry.height;
    return TRUE;
}

COLORREF SetTextColor(HDC dc, COLORREF colour) {
    return WithDC(dc, CLR_INVALID, [&](DeviceContextObject& d) { return std::exchange(d.textColour, colour); });
}

COLORREF GetTextColor(HDC dc) {
    return WithDC(dc, CLR_INVALID, [](DeviceContextObject& d) { return d.textColour; });
}

int SetBkMode(HDC dc, int mode) {
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    return WithDC(dc, 0, [&](DeviceContextObject& d) { return std::exchange(d.backgroundMode, mode); });
}

int GetBkMode(HDC dc) {
    return WithDC(dc, 0, [](DeviceContextObject& d) { return d.backgroundMode; });
}

UINT SetTextAlign(HDC dc, UINT align) {
    return WithDC(dc, GDI_ERROR, [&](DeviceContextObject& d) { return std::exchange(d.textAlign, align); });
}

UINT GetTextAlign(HDC dc) {
    return WithDC(dc, GDI_ERROR, [](DeviceContextObject& d) { return d.textAlign; });
}

BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text, UINT count, const int* dx) {
    GdiLock lock(GdiMutex());
    TextTarget t;
    if ((text == nullptr && count > 0) || !t.Resolve(dc)) return FALSE;
    const Geometry& g = t.geometry;
    const DeviceContextObject& d = *t.dc;
    const POINT origin = t.target.origin;

    long long width = 0;
    for (UINT i = 0; i < count; ++i) width += dx != nullptr ? dx[i] : g.advance;
    long long left = static_cast<long long>(x) - origin.x, top = static_cast<long long>(y) - origin.y;
    const UINT horizontal = d.textAlign & TA_CENTER;  // TA_CENTER includes TA_RIGHT's bit
    if (horizontal == TA_CENTER) left -= width / 2;
    else if (horizontal == TA_RIGHT) left -= width;
    const UINT vertical = d.textAlign & TA_BASELINE;  // TA_BASELINE includes TA_BOTTOM's bit
    if (vertical == TA_BASELINE) top -= g.ascent;
    else if (vertical == TA_BOTTOM) top -= g.height;

    RECT clip = t.target.clip;
    const PixelFormat& format = t.target.surface.format;
    if (rect != nullptr) {
        const Span r = DeviceSpan(*rect, origin);
        if (options & ETO_OPAQUE)
            Painter(t.target.surface, clip, g, 0).Fill(r.left, r.top, r.right, r.bottom,
                                                       ValueOfColour(d, format, d.backgroundColour));
        if (options & ETO_CLIPPED) clip = Intersect(clip, r);
    }
    const Painter paint(t.target.surface, clip, g, ValueOfColour(d, format, d.textColour));
    if (d.backgroundMode == OPAQUE && count > 0)
        paint.Fill(left, top, left + width, top + g.height, ValueOfColour(d, format, d.backgroundColour));
    long long pen = left;
    for (UINT i = 0; i < count && (dx != nullptr || pen < clip.right); ++i) {
        const long long advance = dx != nullptr ? dx[i] : g.advance;
        paint.Char(static_cast<unsigned char>(text[i]), pen, top, advance, false);
        pen += advance;
    }
    return TRUE;
}

int DrawTextExA(HDC dc, char* text, int count, RECT* rect, UINT format, DRAWTEXTPARAMS* params) {
    GdiLock lock(GdiMutex());
    TextTarget t;
    if (text == nullptr || rect == nullptr || count < -1 || !t.Resolve(dc)) return 0;
    const std::size_t length = count == -1 ? std::strlen(text) : static_cast<std::size_t>(count);
    const Geometry& g = t.geometry;
    const DeviceContextObject& d = *t.dc;

    long long tabChars = 8;
    if (format & DT_TABSTOP) {
        // Without the record the tab length rides in bits 8 to 15, which then are no flags.
        tabChars = params != nullptr ? params->iTabLength : (format >> 8) & 0xFF;
        if (params == nullptr) format &= ~0xFF00u;
        if (tabChars <= 0) tabChars = 8;
    }
    if (format & DT_SINGLELINE) format &= ~DT_WORDBREAK;
    const long long leftMargin = params != nullptr ? params->iLeftMargin : 0;
    const long long rightMargin = params != nullptr ? params->iRightMargin : 0;
    if (params != nullptr) params->uiLengthDrawn = 0;
    const Layout layout(g, tabChars * g.advance, (format & DT_EXPANDTABS) != 0);

    std::vector<Item> items;
    std::vector<Line> lines;
    try {
        items.reserve(length);
        const bool prefixes = !(format & DT_NOPREFIX);
        for (std::size_t i = 0; i < length; ++i) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            bool prefixed = false;
            if (prefixes && c == '&') {
                if (++i == length) break;  // a lone '&' at the end shows nothing
                c = static_cast<unsigned char>(text[i]);
                prefixed = c != '&' && !(format & DT_HIDEPREFIX);
            }
            items.push_back(Item{c, prefixed});
        }
        const long long available = static_cast<long long>(rect->right) - rect->left - leftMargin - rightMargin;
        std::size_t begin = 0;
        for (;;) {
            std::size_t end = begin;
            if (!(format & DT_SINGLELINE))
                while (end < items.size() && items[end].c != '\r' && items[end].c != '\n') ++end;
            else end = items.size();
            if (format & DT_WORDBREAK) layout.Wrap(items, begin, end, available, lines);
            else lines.push_back(Line{begin, end, layout.Width(items, begin, end)});
            if (end == items.size()) break;
            // "\r\n" is one break; a lone '\r' or '\n' another. A break at the very end starts no
            // line of its own.
            begin = end + (items[end].c == '\r' && end + 1 < items.size() && items[end + 1].c == '\n' ? 2 : 1);
            if (begin == items.size()) break;
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (length == 0) {
        if (format & DT_CALCRECT) {
            rect->right = rect->left;
            rect->bottom = rect->top;
        }
        return 0;
    }

    const long long lineHeight = g.height;
    const long long height = lineHeight * static_cast<long long>(lines.size());
    long long top = rect->top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER) top = rect->top + (static_cast<long long>(rect->bottom) - rect->top - lineHeight) / 2;
        else if (format & DT_BOTTOM) top = static_cast<long long>(rect->bottom) - lineHeight;
    }
    const long long result = (format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM))
                                 ? top + lineHeight - rect->top
                                 : height;
    if (params != nullptr) params->uiLengthDrawn = static_cast<UINT>(length);

    if (format & DT_CALCRECT) {
        long long widest = 0;
        for (const Line& line : lines) widest = std::max(widest, line.width);
        rect->right = ClampToLong(rect->left + widest + leftMargin + rightMargin);
        rect->bottom = ClampToLong(rect->top + height);
        return ClampToLong(result);
    }

    const POINT origin = t.target.origin;
    RECT clip = t.target.clip;
    if (!(format & DT_NOCLIP)) clip = Intersect(clip, DeviceSpan(*rect, origin));
    const PixelFormat& pixels = t.target.surface.format;
    const Painter paint(t.target.surface, clip, g, ValueOfColour(d, pixels, d.textColour));
    const DWORD background = ValueOfColour(d, pixels, d.backgroundColour);
    long long y = top - origin.y;
    for (const Line& line : lines) {
        if (y >= clip.bottom) break;
        long long x = static_cast<long long>(rect->left) + leftMargin;
        if (format & DT_CENTER)
            x += (static_cast<long long>(rect->right) - rightMargin - (rect->left + leftMargin) - line.width) / 2;
        else if (format & DT_RIGHT)
            x = static_cast<long long>(rect->right) - rightMargin - line.width;
        x -= origin.x;
        if (d.backgroundMode == OPAQUE) paint.Fill(x, y, x + line.width, y + lineHeight, background);
        long long pen = 0;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            const unsigned char c = items[i].c;
            const long long next = layout.Advance(pen, c);
            if (!(c == '\t' && (format & DT_EXPANDTABS))) paint.Char(c, x + pen, y, next - pen, items[i].prefixed);
            pen = next;
        }
        y += lineHeight;
    }
    return ClampToLong(result);
}

}  // namespace plat
