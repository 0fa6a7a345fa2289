// Text of the headless GDI: fonts, the text state of DCs, ExtTextOutA, and DrawTextExA's layout.
// Fonts are real faces (font_engine.cpp: fontconfig and FreeType, measured as Wine's GDI measures
// them); when no font file exists at all, the built-in glyphs (font_data.cpp) scaled by nearest
// neighbour to the cell stand in. Coordinates are logical; device = logical - window origin.
#include "platform/headless/gdi_text.h"

#include "platform/headless/font_engine.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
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
        raw->logFont.lfHeight = 0;  // the default height: 16 pixels of cell for real faces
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

    DWORD Ink() const { return ink_; }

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

// A font as one text call uses it: a realised face, or the built-in design when there is none.
struct TextFont {
    RealFont* real = nullptr;
    Geometry g{};

    int Height() const { return real != nullptr ? real->Metrics().tmHeight : g.height; }
    int Ascent() const { return real != nullptr ? real->Metrics().tmAscent : g.ascent; }
    int ExternalLeading() const { return real != nullptr ? real->Metrics().tmExternalLeading : 0; }
    int AverageWidth() const { return real != nullptr ? real->Metrics().tmAveCharWidth : g.advance; }
    long long Advance(unsigned char c) const { return real != nullptr ? real->Advance(c) : g.advance; }
};

TextFont TextFontOf(const LOGFONTA& lf) {
    TextFont f;
    f.real = RealiseFont(lf);
    if (f.real == nullptr) f.g = GeometryOf(lf);
    return f;
}

// Everything a text call needs of its DC, looked up under the GDI lock.
struct TextTarget {
    DeviceContextObject* dc = nullptr;
    DrawTarget target;
    TextFont font;
    BYTE charSet = 0;

    bool Resolve(HDC handle) {
        dc = FindDC(handle);
        if (dc == nullptr || !ResolveTarget(*dc, target)) return false;
        const FontObject* selected = FontOfDC(*dc);
        if (selected == nullptr) return false;
        font = TextFontOf(selected->logFont);
        charSet = selected->logFont.lfCharSet;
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

// --- real glyphs onto pixels ---

// Grey text is blended the way Wine's DIB engine blends it: each of the 17 coverage levels bends
// the range between the text colour and the background along a fixed ramp (white on black at
// level i gives exactly kRamp[i]).
constexpr std::uint8_t kRamp[17] = {0,    0x4d, 0x68, 0x7c, 0x8c, 0x9a, 0xa7, 0xb2, 0xbd,
                                    0xc7, 0xd0, 0xd9, 0xe1, 0xe9, 0xf0, 0xf8, 0xff};

inline unsigned BlendChannel(unsigned dst, unsigned text, int level) {
    if (dst == text) return dst;
    if (dst > text) {
        const unsigned top = kRamp[16 - level] + (0xFFu - kRamp[16 - level]) * text / 0xFF;
        return text + (dst - text) * (top - text) / (0xFF - text);
    }
    const unsigned bottom = kRamp[level] * text / 0xFF;
    return text - (text - dst) * (text - bottom) / text;
}

COLORREF BlendColour(COLORREF dst, COLORREF text, int level) {
    return MakeColour(BlendChannel(RedOf(dst), RedOf(text), level), BlendChannel(GreenOf(dst), GreenOf(text), level),
                      BlendChannel(BlueOf(dst), BlueOf(text), level));
}

// One row of glyph coverage onto pixels [x, x + n) of row y: the reference for every format.
struct CoverageRow {
    const Surface* surface;
    int x, y, n;
    const std::uint8_t* levels;
};

struct TextInk {
    DWORD value;        // the text colour's pixel value
    COLORREF colour;    // the colour that value shows, which grey levels blend towards
    Quantiser* quantiser;
};

void BlendRowReference(const CoverageRow& r, const TextInk& ink) {
    for (int i = 0; i < r.n; ++i) {
        const int level = r.levels[i];
        if (level <= 1) continue;  // the lowest level leaves the pixel as it was
        if (level >= kFullCoverage) {
            WritePixel(*r.surface, r.x + i, r.y, ink.value);
            continue;
        }
        const COLORREF under = ColourOfValue(r.surface->format, ReadPixel(*r.surface, r.x + i, r.y));
        WritePixel(*r.surface, r.x + i, r.y, ink.quantiser->ValueOf(BlendColour(under, ink.colour, level)));
    }
}

// Every blend of one text colour, level by level and channel by channel: what BlendChannel
// gives for each background byte. The last colour's table is kept (under the GDI lock), so a
// string drawn again in the same colour costs look-ups only.
struct BlendTable {
    COLORREF colour = CLR_INVALID;
    std::uint8_t channel[kFullCoverage][3][256];  // [level][blue, green, red][background]
};

const BlendTable& BlendTableFor(COLORREF colour) {
    static BlendTable* table = new (std::nothrow) BlendTable;
    static BlendTable fallback;  // only if the allocation above failed
    BlendTable& t = table != nullptr ? *table : fallback;
    if (t.colour != colour) {
        const unsigned text[3] = {BlueOf(colour), GreenOf(colour), RedOf(colour)};
        for (int level = 0; level < kFullCoverage; ++level)
            for (int c = 0; c < 3; ++c)
                for (unsigned d = 0; d < 256; ++d)
                    t.channel[level][c][d] =
                        static_cast<std::uint8_t>(level <= 1 ? d : BlendChannel(d, text[c], level));
        t.colour = colour;
    }
    return t;
}

// 32-bit pixels with the usual masks: the channels are the bytes.
void BlendRow32(const CoverageRow& r, const TextInk& ink) {
    auto* p = reinterpret_cast<std::uint32_t*>(r.surface->Row(r.y)) + r.x;
    const BlendTable& table = BlendTableFor(ink.colour);
    for (int i = 0; i < r.n; ++i) {
        const int level = r.levels[i];
        if (level <= 1) continue;
        if (level >= kFullCoverage) {
            p[i] = ink.value;
            continue;
        }
        const std::uint32_t d = p[i];
        const auto& t = table.channel[level];
        p[i] = (d & 0xFF000000u) | static_cast<std::uint32_t>(t[2][d >> 16 & 0xFF]) << 16 |
               static_cast<std::uint32_t>(t[1][d >> 8 & 0xFF]) << 8 | t[0][d & 0xFF];
    }
}

using BlendRowFn = void (*)(const CoverageRow&, const TextInk&);

// The one choice of blend routine: a fast one where the format has it, else the reference (always
// the reference under KORVEL_REFERENCE_PIXELS=1, as for the library's pixel routines).
BlendRowFn BlendRowFor(const PixelFormat& f) {
    static const bool reference = [] {
        const char* v = std::getenv("KORVEL_REFERENCE_PIXELS");
        return v != nullptr && v[0] != '\0' && !(v[0] == '0' && v[1] == '\0');
    }();
    if (reference) return BlendRowReference;
    if (f.bits == 32 && f.masks[0] == 0xFF0000 && f.masks[1] == 0x00FF00 && f.masks[2] == 0x0000FF) return BlendRow32;
    return BlendRowReference;
}

}  // namespace

void BlendCoverageRow(const Surface& s, int x, int y, int n, const std::uint8_t* levels, DWORD value, bool reference) {
    GdiLock lock(GdiMutex());  // the fast routine's table is shared
    Quantiser q(s.format);
    const TextInk ink{value, ColourOfValue(s.format, value), &q};
    const CoverageRow row{&s, x, y, n, levels};
    (reference ? BlendRowReference : BlendRowFor(s.format))(row, ink);
}

namespace {

// Draws realised glyphs into one surface, clipped to a device rectangle.
class GlyphPainter {
public:
    GlyphPainter(const Surface& surface, const RECT& clip, DWORD value)
        : s_(surface), clip_(clip), quantiser_(surface.format), blend_(BlendRowFor(surface.format)) {
        ink_ = TextInk{value, ColourOfValue(surface.format, value), &quantiser_};
    }

    // The glyph with its pen position at x and its baseline on row `baseline`.
    void Glyph(const RenderedGlyph& g, long long x, long long baseline) {
        if (g.width == 0 || g.levels.empty()) return;
        const long long left = x + g.originX, top = baseline - g.originY;
        const long long x0 = std::max<long long>(left, clip_.left), x1 = std::min<long long>(left + g.width, clip_.right);
        const long long y0 = std::max<long long>(top, clip_.top), y1 = std::min<long long>(top + g.height, clip_.bottom);
        if (x0 >= x1 || y0 >= y1) return;
        for (long long y = y0; y < y1; ++y) {
            const std::uint8_t* levels = g.levels.data() + (y - top) * g.width + (x0 - left);
            blend_(CoverageRow{&s_, static_cast<int>(x0), static_cast<int>(y), static_cast<int>(x1 - x0), levels}, ink_);
        }
    }

    void Fill(long long left, long long top, long long right, long long bottom, DWORD value) const {
        Painter(s_, clip_, Geometry{}, 0).Fill(left, top, right, bottom, value);
    }
    DWORD Ink() const { return ink_.value; }

private:
    const Surface& s_;
    RECT clip_;
    Quantiser quantiser_;
    BlendRowFn blend_;
    TextInk ink_{};
};

// Characters and their pen offsets from the start of a run.
struct Placed {
    unsigned char c;
    long long x;
};

// A run of real glyphs with its pen at (left, baseline) in device pixels, then the font's own
// underline and strike-out across `width`.
void DrawRealRun(const TextTarget& t, const RECT& clip, long long left, long long baseline, const Placed* chars,
                 std::size_t count, long long width) {
    RealFont& f = *t.font.real;
    const DeviceContextObject& d = *t.dc;
    const Surface& surface = t.target.surface;
    GlyphPainter paint(surface, clip, ValueOfColour(d, surface.format, d.textColour));
    // No grey on palettes: the glyphs are drawn mono there, as Windows does.
    const bool grey = f.Grey() && surface.format.bits > 8;
    for (std::size_t i = 0; i < count; ++i) paint.Glyph(f.Glyph(chars[i].c, grey), left + chars[i].x, baseline);
    const TEXTMETRICA& tm = f.Metrics();
    if (tm.tmUnderlined) {
        const long long y = baseline + f.UnderlinePosition() - f.UnderlineThickness() / 2;
        paint.Fill(left, y, left + width, y + f.UnderlineThickness(), paint.Ink());
    }
    if (tm.tmStruckOut) {
        const long long y = baseline - f.StrikeOutPosition() - f.StrikeOutThickness() / 2;
        paint.Fill(left, y, left + width, y + f.StrikeOutThickness(), paint.Ink());
    }
}

// --- DrawTextExA layout ---

struct Item {
    unsigned char c;
    bool prefixed;  // underlined as the '&' prefix asks
};

struct Line {
    std::vector<Item> items;
    long long width;       // what DT_CALCRECT measures
    std::size_t drawn;     // the items drawn: a wrapped line's trailing spaces are not
    long long drawnWidth;  // their width, which alignment centres or right-aligns
};

class Layout {
public:
    Layout(const TextFont& f, long long tabWidth, bool expandTabs) : f_(f), tabWidth_(tabWidth), expandTabs_(expandTabs) {}

    // The pen position after item c drawn at x (x measured from the line's start).
    long long Advance(long long x, unsigned char c) const {
        if (c == '\t' && expandTabs_) return (x / tabWidth_ + 1) * tabWidth_;
        return x + f_.Advance(c);
    }

    long long Width(const Item* items, std::size_t count) const {
        long long x = 0;
        for (std::size_t i = 0; i < count; ++i) x = Advance(x, items[i].c);
        return x;
    }

    void Add(const std::vector<Item>& items, std::size_t begin, std::size_t end, std::vector<Line>& lines) const {
        Line line{std::vector<Item>(items.begin() + static_cast<std::ptrdiff_t>(begin),
                                    items.begin() + static_cast<std::ptrdiff_t>(end)),
                  0, 0, 0};
        line.width = Width(line.items.data(), line.items.size());
        line.drawn = line.items.size();
        line.drawnWidth = line.width;
        lines.push_back(std::move(line));
    }

    // Breaks items [begin, end) (no hard breaks inside) into lines no wider than `available`
    // where spaces allow, as GDI does: a word joins a line when it fits there together with the
    // space after it, and a line keeps its trailing spaces in its width. A word wider than the
    // whole line stays whole on a line of its own.
    void Wrap(const std::vector<Item>& items, std::size_t begin, std::size_t end, long long available,
              std::vector<Line>& lines) const {
        auto space = [&](std::size_t i) { return items[i].c == ' ' || items[i].c == '\t'; };
        std::size_t start = begin, i = begin;
        long long x = 0;
        while (i < end) {
            if (space(i)) {
                x = Advance(x, items[i].c);
                ++i;
                continue;
            }
            std::size_t wordEnd = i;
            long long after = x;
            while (wordEnd < end && !space(wordEnd)) after = Advance(after, items[wordEnd++].c);
            if (wordEnd < end) after = Advance(after, items[wordEnd].c);
            if (after > available && i > start) {
                AddWrapped(items, start, i, available, lines);
                start = i;
                x = 0;
                continue;
            }
            while (i < wordEnd) x = Advance(x, items[i++].c);
        }
        AddWrapped(items, start, end, available, lines);
    }

    // A wrapped line is drawn without its trailing spaces; DT_CALCRECT counts them while they fit.
    void AddWrapped(const std::vector<Item>& items, std::size_t begin, std::size_t end, long long available,
                    std::vector<Line>& lines) const {
        Add(items, begin, end, lines);
        Line& line = lines.back();
        std::size_t kept = line.items.size();
        while (kept > 0 && (line.items[kept - 1].c == ' ' || line.items[kept - 1].c == '\t')) --kept;
        line.drawn = kept;
        line.drawnWidth = Width(line.items.data(), kept);
        if (line.width > available) line.width = line.drawnWidth;
    }

    // A line too wide for `available` loses characters from its end until it fits with "..."
    // after them.
    void Ellipsify(Line& line, long long available) const {
        if (line.width <= available) return;
        const Item dots[3] = {{'.', false}, {'.', false}, {'.', false}};
        const long long dotsWidth = Width(dots, 3);
        std::size_t keep = line.items.size();
        while (keep > 0 && Width(line.items.data(), keep) + dotsWidth > available) --keep;
        line.items.resize(keep);
        line.items.insert(line.items.end(), dots, dots + 3);
        line.width = Width(line.items.data(), line.items.size());
        line.drawn = line.items.size();
        line.drawnWidth = line.width;
    }

private:
    const TextFont& f_;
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
    if (t.font.real != nullptr) {
        *metrics = t.font.real->Metrics();
        return TRUE;
    }
    const Geometry& g = t.font.g;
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
    metrics->tmCharSet = t.charSet;
    return TRUE;
}

BOOL GetTextExtentPoint32A(HDC dc, const char* text, int count, SIZE* size) {
    GdiLock lock(GdiMutex());
    TextTarget t;
    if (size == nullptr || count < 0 || (text == nullptr && count > 0) || !t.Resolve(dc)) return FALSE;
    long long width = 0;
    for (int i = 0; i < count; ++i) width += t.font.Advance(static_cast<unsigned char>(text[i]));
    size->cx = static_cast<LONG>(std::clamp<long long>(width, INT_MIN, INT_MAX));
    size->cy = t.font.Height();
    return TRUE;
}

BOOL GetCharWidth32A(HDC dc, UINT first, UINT last, int* widths) {
    GdiLock lock(GdiMutex());
    TextTarget t;
    if (widths == nullptr || first > last || last > 0xFF || !t.Resolve(dc)) return FALSE;
    for (UINT c = first; c <= last; ++c) widths[c - first] = static_cast<int>(t.font.Advance(static_cast<unsigned char>(c)));
    return TRUE;
}

BOOL GetCharABCWidthsA(HDC dc, UINT first, UINT last, ABC* widths) {
    GdiLock lock(GdiMutex());
    TextTarget t;
    // As in GDI, only outline fonts have ABC widths.
    if (widths == nullptr || first > last || last > 0xFF || !t.Resolve(dc) || t.font.real == nullptr) return FALSE;
    for (UINT c = first; c <= last; ++c) {
        const CharAbc abc = t.font.real->Abc(static_cast<unsigned char>(c));
        widths[c - first] = ABC{abc.a, static_cast<UINT>(abc.b), abc.c};
    }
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
    const TextFont& font = t.font;
    const DeviceContextObject& d = *t.dc;
    const POINT origin = t.target.origin;

    long long width = 0;
    for (UINT i = 0; i < count; ++i) width += dx != nullptr ? dx[i] : font.Advance(static_cast<unsigned char>(text[i]));
    long long left = static_cast<long long>(x) - origin.x, top = static_cast<long long>(y) - origin.y;
    const UINT horizontal = d.textAlign & TA_CENTER;  // TA_CENTER includes TA_RIGHT's bit
    if (horizontal == TA_CENTER) left -= width / 2;
    else if (horizontal == TA_RIGHT) left -= width;
    const UINT vertical = d.textAlign & TA_BASELINE;  // TA_BASELINE includes TA_BOTTOM's bit
    if (vertical == TA_BASELINE) top -= font.Ascent();
    else if (vertical == TA_BOTTOM) top -= font.Height();

    RECT clip = t.target.clip;
    const PixelFormat& format = t.target.surface.format;
    if (rect != nullptr) {
        const Span r = DeviceSpan(*rect, origin);
        if (options & ETO_OPAQUE)
            Painter(t.target.surface, clip, font.g, 0).Fill(r.left, r.top, r.right, r.bottom,
                                                            ValueOfColour(d, format, d.backgroundColour));
        if (options & ETO_CLIPPED) clip = Intersect(clip, r);
    }
    const Painter paint(t.target.surface, clip, font.g, ValueOfColour(d, format, d.textColour));
    if (d.backgroundMode == OPAQUE && count > 0)
        paint.Fill(left, top, left + width, top + font.Height(), ValueOfColour(d, format, d.backgroundColour));

    if (font.real != nullptr) {
        std::vector<Placed> placed;
        try {
            placed.reserve(count);
            const bool grey = font.real->Grey() && format.bits > 8;
            long long pen = 0;
            for (UINT i = 0; i < count && (dx != nullptr || left + pen < clip.right); ++i) {
                const unsigned char c = static_cast<unsigned char>(text[i]);
                placed.push_back(Placed{c, pen});
                pen += dx != nullptr ? dx[i] : font.real->Glyph(c, grey).advance;
            }
        } catch (const std::bad_alloc&) {
            return FALSE;
        }
        DrawRealRun(t, clip, left, top + font.Ascent(), placed.data(), placed.size(), width);
        return TRUE;
    }
    long long pen = left;
    for (UINT i = 0; i < count && (dx != nullptr || pen < clip.right); ++i) {
        const long long advance = dx != nullptr ? dx[i] : font.g.advance;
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
    const TextFont& font = t.font;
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
    const Layout layout(font, tabChars * font.AverageWidth(), (format & DT_EXPANDTABS) != 0);
    const long long available = static_cast<long long>(rect->right) - rect->left - leftMargin - rightMargin;

    std::vector<Line> lines;
    try {
        std::vector<Item> items;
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
        std::size_t begin = 0;
        for (;;) {
            std::size_t end = begin;
            if (!(format & DT_SINGLELINE))
                while (end < items.size() && items[end].c != '\r' && items[end].c != '\n') ++end;
            else end = items.size();
            if (format & DT_WORDBREAK) layout.Wrap(items, begin, end, available, lines);
            else layout.Add(items, begin, end, lines);
            if (end == items.size()) break;
            // "\r\n" is one break; a lone '\r' or '\n' another. A break at the very end starts no
            // line of its own.
            begin = end + (items[end].c == '\r' && end + 1 < items.size() && items[end + 1].c == '\n' ? 2 : 1);
            if (begin == items.size()) break;
        }
        if (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS))
            for (Line& line : lines) layout.Ellipsify(line, available);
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

    const long long lineHeight = font.Height() + ((format & DT_EXTERNALLEADING) ? font.ExternalLeading() : 0);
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
    const Painter paint(t.target.surface, clip, font.g, ValueOfColour(d, pixels, d.textColour));
    const DWORD background = ValueOfColour(d, pixels, d.backgroundColour);
    long long y = top - origin.y;
    std::vector<Placed> placed;
    for (const Line& line : lines) {
        if (y >= clip.bottom) break;
        long long x = static_cast<long long>(rect->left) + leftMargin;
        if (format & DT_CENTER)
            x += (static_cast<long long>(rect->right) - rightMargin - (rect->left + leftMargin) - line.drawnWidth) / 2;
        else if (format & DT_RIGHT)
            x = static_cast<long long>(rect->right) - rightMargin - line.drawnWidth;
        x -= origin.x;
        if (d.backgroundMode == OPAQUE) paint.Fill(x, y, x + line.drawnWidth, y + font.Height(), background);
        long long pen = 0;
        // Real glyphs move the pen by their drawn advances from the start of each tab-separated
        // segment, as each segment is one ExtTextOut call.
        long long drawPen = 0;
        const bool grey = font.real != nullptr && font.real->Grey() && pixels.bits > 8;
        placed.clear();
        for (std::size_t i = 0; i < line.drawn; ++i) {
            const Item& item = line.items[i];
            const long long next = layout.Advance(pen, item.c);
            const bool tab = item.c == '\t' && (format & DT_EXPANDTABS);
            if (font.real == nullptr) {
                if (!tab) paint.Char(item.c, x + pen, y, next - pen, item.prefixed);
            } else {
                if (!tab) {
                    try {
                        placed.push_back(Placed{item.c, drawPen});
                    } catch (const std::bad_alloc&) {
                        return 0;
                    }
                    drawPen += font.real->Glyph(item.c, grey).advance;
                } else {
                    drawPen = next;
                }
                // The prefix line: one pixel under the baseline, the character's advance less one.
                if (item.prefixed) paint.Fill(x + pen, y + font.Ascent() + 1, x + next - 1, y + font.Ascent() + 2, paint.Ink());
            }
            pen = next;
        }
        if (font.real != nullptr)
            DrawRealRun(t, clip, x, y + font.Ascent(), placed.data(), placed.size(), line.drawnWidth);
        y += lineHeight;
    }
    return ClampToLong(result);
}

}  // namespace plat
