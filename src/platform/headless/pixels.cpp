// Pixel formats and conversions of the headless GDI (see pixels.h for the conventions).
#include "platform/headless/pixels.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace plat::headless::detail {
namespace {

struct Field {
    int shift;
    int length;
};

Field FieldOf(DWORD mask) {
    if (mask == 0) return {0, 0};
    return {std::countr_zero(mask), std::popcount(mask)};
}

// A field value (already shifted down) as 8 bits: short fields repeat their bits downwards.
unsigned Expand(DWORD value, Field f) {
    if (f.length == 0) return 0;
    if (f.length >= 8) return (value >> (f.length - 8)) & 0xFF;
    unsigned out = 0;
    for (int pos = 8 - f.length;; pos -= f.length) {
        out |= pos >= 0 ? value << pos : value >> -pos;
        if (pos <= 0) break;
    }
    return out & 0xFF;
}

// An 8-bit channel as a field in place: truncation to the field's length.
DWORD Compress(unsigned channel, Field f) {
    if (f.length == 0) return 0;
    const DWORD v = f.length >= 8 ? DWORD{channel} << (f.length - 8) : channel >> (8 - f.length);
    return v << f.shift;
}

constexpr RGBQUAD kMonoTable[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};

const RGBQUAD* TableOf(const PixelFormat& f) {
    if (f.colours != nullptr) return f.colours;
    return f.bits == 1 ? kMonoTable : nullptr;
}

std::size_t CacheSlotOf(COLORREF c, std::size_t slots) { return ((c * 2654435761u) >> 12) & (slots - 1); }

// A private copy of a whole surface, for operations whose source and destination share memory.
Surface CopyOf(const Surface& s, std::vector<std::uint8_t>& buffer) {
    const std::size_t stride = DibRowBytes(s.width, s.format.bits);
    buffer.assign(stride * static_cast<std::size_t>(s.height), 0);
    Surface copy = s;
    copy.row0 = buffer.data();
    copy.pitch = static_cast<std::ptrdiff_t>(stride);
    copy.storage = buffer.data();
    const std::size_t used = (static_cast<std::size_t>(s.width) * s.format.bits + 7) / 8;
    for (int y = 0; y < s.height; ++y) std::memcpy(copy.Row(y), s.Row(y), used);
    return copy;
}

void Store(const Surface& dst, int x, int y, DWORD value, BYTE rop) {
    if (rop != RopIndex(SRCCOPY)) value = ApplyRop(rop, 0, value, ReadPixel(dst, x, y));
    WritePixel(dst, x, y, value & dst.format.ValueMask());
}

// The part [j0, j1) of a stretch axis whose pixels fall inside [lo, hi).
void VisibleRange(const StretchAxis& a, int lo, int hi, long long& j0, long long& j1) {
    if (a.step > 0) {
        j0 = static_cast<long long>(lo) - a.start;
        j1 = static_cast<long long>(hi) - a.start;
    } else {
        j0 = static_cast<long long>(a.start) - (hi - 1);
        j1 = static_cast<long long>(a.start) - lo + 1;
    }
    j0 = std::max(j0, 0LL);
    j1 = std::min(j1, static_cast<long long>(a.length));
}

}  // namespace

std::size_t DibRowBytes(long long width, int bits) {
    if (width <= 0 || bits <= 0) return 0;
    return static_cast<std::size_t>((width * bits + 31) / 32 * 4);
}

bool SameLayout(const PixelFormat& a, const PixelFormat& b) {
    if (a.bits != b.bits) return false;
    if (a.bits == 16 || a.bits == 32)
        return a.masks[0] == b.masks[0] && a.masks[1] == b.masks[1] && a.masks[2] == b.masks[2];
    if (!a.Indexed()) return true;
    if (a.devicePalette != b.devicePalette) return false;
    const RGBQUAD* ta = TableOf(a);
    const RGBQUAD* tb = TableOf(b);
    if (ta == tb) return true;
    if (ta == nullptr || tb == nullptr) return false;
    for (int i = 0; i < a.TableSize(); ++i)
        if (ColourOf(ta[i]) != ColourOf(tb[i])) return false;
    return true;
}

bool ValidMasks(const DWORD masks[3], int bits) {
    const DWORD limit = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    DWORD seen = 0;
    for (int i = 0; i < 3; ++i) {
        const DWORD m = masks[i];
        if (m == 0 || (m & ~limit) != 0 || (m & seen) != 0) return false;
        const DWORD low = m >> std::countr_zero(m);
        if ((low & (low + 1)) != 0) return false;  // not contiguous
        seen |= m;
    }
    return true;
}

DWORD ReadPixel(const Surface& s, int x, int y) {
    const std::uint8_t* row = s.Row(y);
    switch (s.format.bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    case 8: return row[x];
    case 16: {
        std::uint16_t v;
        std::memcpy(&v, row + 2 * static_cast<std::ptrdiff_t>(x), 2);
        return v;
    }
    case 24: {
        const std::uint8_t* p = row + 3 * static_cast<std::ptrdiff_t>(x);
        return DWORD{p[0]} | DWORD{p[1]} << 8 | DWORD{p[2]} << 16;
    }
    default: {
        std::uint32_t v;
        std::memcpy(&v, row + 4 * static_cast<std::ptrdiff_t>(x), 4);
        return v;
    }
    }
}

void WritePixel(const Surface& s, int x, int y, DWORD value) {
    std::uint8_t* row = s.Row(y);
    switch (s.format.bits) {
    case 1: {
        const int shift = 7 - (x & 7);
        row[x >> 3] = static_cast<std::uint8_t>((row[x >> 3] & ~(1 << shift)) | ((value & 1) << shift));
        break;
    }
    case 4:
        if (x & 1) row[x >> 1] = static_cast<std::uint8_t>((row[x >> 1] & 0xF0) | (value & 0x0F));
        else row[x >> 1] = static_cast<std::uint8_t>((row[x >> 1] & 0x0F) | ((value & 0x0F) << 4));
        break;
    case 8: row[x] = static_cast<std::uint8_t>(value); break;
    case 16: {
        const std::uint16_t v = static_cast<std::uint16_t>(value);
        std::memcpy(row + 2 * static_cast<std::ptrdiff_t>(x), &v, 2);
        break;
    }
    case 24: {
        std::uint8_t* p = row + 3 * static_cast<std::ptrdiff_t>(x);
        p[0] = static_cast<std::uint8_t>(value);
        p[1] = static_cast<std::uint8_t>(value >> 8);
        p[2] = static_cast<std::uint8_t>(value >> 16);
        break;
    }
    default: {
        const std::uint32_t v = value;
        std::memcpy(row + 4 * static_cast<std::ptrdiff_t>(x), &v, 4);
        break;
    }
    }
}

COLORREF ColourOfValue(const PixelFormat& f, DWORD value) {
    if (f.Indexed()) {
        const RGBQUAD* table = TableOf(f);
        if (table == nullptr || value >= static_cast<DWORD>(f.TableSize())) return 0;
        return ColourOf(table[value]);
    }
    if (f.bits == 24) return MakeColour((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    const Field r = FieldOf(f.masks[0]), g = FieldOf(f.masks[1]), b = FieldOf(f.masks[2]);
    return MakeColour(Expand((value & f.masks[0]) >> r.shift, r), Expand((value & f.masks[1]) >> g.shift, g),
                      Expand((value & f.masks[2]) >> b.shift, b));
}

Quantiser::Quantiser(const PixelFormat& format) : format_(format) {
    if (!format.Indexed()) return;
    const RGBQUAD* table = TableOf(format);
    choices_.reserve(static_cast<std::size_t>(format.TableSize()));
    for (int i = 0; i < format.TableSize(); ++i)
        choices_.push_back(PaletteChoice{table != nullptr ? ColourOf(table[i]) : 0, static_cast<DWORD>(i)});
}

Quantiser::Quantiser(const PixelFormat& format, std::vector<PaletteChoice> choices)
    : format_(format), choices_(std::move(choices)) {}

DWORD Quantiser::Nearest(COLORREF colour) const {
    DWORD best = 0;
    long long bestDistance = -1;
    for (const PaletteChoice& c : choices_) {
        const long long dr = static_cast<int>(RedOf(c.colour)) - static_cast<int>(RedOf(colour));
        const long long dg = static_cast<int>(GreenOf(c.colour)) - static_cast<int>(GreenOf(colour));
        const long long db = static_cast<int>(BlueOf(c.colour)) - static_cast<int>(BlueOf(colour));
        const long long d = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = c.value;
            if (d == 0) break;
        }
    }
    return best;
}

DWORD Quantiser::ValueOf(COLORREF colour) {
    colour &= 0x00FFFFFF;
    const PixelFormat& f = format_;
    if (f.Indexed()) {
        // Single pixels (SetPixel) search directly; the cache pays off from the blits on.
        if (cache_.empty()) {
            if (++uncached_ <= 16) return Nearest(colour);
            cache_.resize(1024);
        }
        CacheSlot& slot = cache_[CacheSlotOf(colour, cache_.size())];
        if (slot.colour != colour) {
            slot.colour = colour;
            slot.value = Nearest(colour);
        }
        return slot.value;
    }
    if (f.bits == 24) return BlueOf(colour) | GreenOf(colour) << 8 | RedOf(colour) << 16;
    return Compress(RedOf(colour), FieldOf(f.masks[0])) | Compress(GreenOf(colour), FieldOf(f.masks[1])) |
           Compress(BlueOf(colour), FieldOf(f.masks[2]));
}

Converter::Converter(const PixelFormat& from, Quantiser& to, const MonochromeColours& mono)
    : from_(from), to_(to), mono_{mono.zero & 0xFFFFFF, mono.one & 0xFFFFFF} {
    // A monochrome bitmap's bits take the DC's colours on the way to colour formats; between
    // monochrome bitmaps they copy as they are.
    const bool monoToColour = from.monochrome && !to.Format().monochrome;
    identity_ = SameLayout(from, to.Format()) && !monoToColour;
    reduce_ = to.Format().bits == 8 && !from.Indexed();
    // Colour into a monochrome device bitmap: only the source DC's background colour gives 1.
    toMonochrome_ = to.Format().monochrome && !from.monochrome;
    if (toMonochrome_) {
        Quantiser source(from);
        background_ = ColourOfValue(from, source.ValueOf(mono.sourceBackground));
    }
    if (!identity_ && from.Indexed()) {
        table_.resize(static_cast<std::size_t>(from.TableSize()));
        for (std::size_t v = 0; v < table_.size(); ++v) table_[v] = ValueOfColour(SourceColour(static_cast<DWORD>(v)));
    }
}

COLORREF Converter::SourceColour(DWORD value) const {
    if (from_.monochrome) return mono_[value & 1];
    return ColourOfValue(from_, value);
}

DWORD Converter::ValueOfColour(COLORREF colour) {
    if (toMonochrome_) return colour == background_ ? 1 : 0;
    return to_.ValueOf(colour);
}

DWORD Converter::operator()(DWORD value) {
    if (identity_) return value;
    if (!table_.empty()) return table_[value & (table_.size() - 1)];
    COLORREF colour = ColourOfValue(from_, value);
    // Direct colours going to 8 bits keep 5 bits per channel, centred, before the nearest-colour
    // search (Windows does so, Wine copies it; 1- and 4-bit targets and SetPixel use all 8).
    if (reduce_) colour = (colour & 0x00F8F8F8) + 0x00040404;
    return ValueOfColour(colour);
}

DWORD ApplyRop(BYTE index, DWORD pattern, DWORD source, DWORD dest) {
    // Bit n of the index is the result for pattern, source, destination bits n = P<<2 | S<<1 | D.
    DWORD result = 0;
    for (int n = 0; n < 8; ++n) {
        if (!((index >> n) & 1)) continue;
        result |= ((n & 4) ? pattern : ~pattern) & ((n & 2) ? source : ~source) & ((n & 1) ? dest : ~dest);
    }
    return result;
}

void BlitBlock(const Surface& dst, int dx, int dy, int w, int h, const Surface& src, int sx, int sy, Converter& convert,
               BYTE rop) {
    if (w <= 0 || h <= 0) return;
    const bool shared = dst.storage != nullptr && dst.storage == src.storage;
    if (convert.Identity() && rop == RopIndex(SRCCOPY) && dst.format.bits >= 8) {
        const std::size_t bytes = static_cast<std::size_t>(dst.format.bits / 8);
        const std::size_t count = static_cast<std::size_t>(w) * bytes;
        // Within one surface, walk the rows away from the overlap; memmove handles each row.
        const bool upwards = shared && dy > sy;
        for (int i = 0; i < h; ++i) {
            const int y = upwards ? h - 1 - i : i;
            std::memmove(dst.Row(dy + y) + static_cast<std::ptrdiff_t>(dx) * bytes,
                         src.Row(sy + y) + static_cast<std::ptrdiff_t>(sx) * bytes, count);
        }
        return;
    }
    std::vector<std::uint8_t> buffer;
    const Surface source = shared ? CopyOf(src, buffer) : src;
    std::vector<DWORD> row(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) row[static_cast<std::size_t>(x)] = convert(ReadPixel(source, sx + x, sy + y));
        for (int x = 0; x < w; ++x) Store(dst, dx + x, dy + y, row[static_cast<std::size_t>(x)], rop);
    }
}

void FillBlock(const Surface& dst, int dx, int dy, int w, int h, DWORD pattern, BYTE rop) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            WritePixel(dst, dx + x, dy + y,
                       ApplyRop(rop, pattern, 0, ReadPixel(dst, dx + x, dy + y)) & dst.format.ValueMask());
}

long long AxisMap::First(long long i) const {
    if (dstLength >= srcLength) return ((2 * i + 1) * srcLength - 1) / (2 * dstLength);
    // The first source pixel k whose centre lands at or past destination pixel i.
    const long long n = 2 * srcLength * i + 1 - dstLength;
    return n <= 0 ? 0 : (n + 2 * dstLength - 1) / (2 * dstLength);
}

long long AxisMap::Last(long long i) const {
    if (dstLength >= srcLength) return First(i);
    return i + 1 >= dstLength ? srcLength - 1 : First(i + 1) - 1;
}

void StretchBlock(const Surface& dst, const RECT& dstClip, StretchAxis dx, StretchAxis dy, const Surface& src,
                  StretchAxis sx, StretchAxis sy, int mode, Converter& convert, BYTE rop) {
    if (dx.length <= 0 || dy.length <= 0 || sx.length <= 0 || sy.length <= 0) return;
    const AxisMap mapX{dx.length, sx.length};
    const AxisMap mapY{dy.length, sy.length};
    long long i0, i1, j0, j1;
    VisibleRange(dx, std::max<int>(dstClip.left, 0), std::min<int>(dstClip.right, dst.width), i0, i1);
    VisibleRange(dy, std::max<int>(dstClip.top, 0), std::min<int>(dstClip.bottom, dst.height), j0, j1);
    if (i0 >= i1 || j0 >= j1) return;

    std::vector<std::uint8_t> buffer;
    const bool shared = dst.storage != nullptr && dst.storage == src.storage;
    const Surface source = shared ? CopyOf(src, buffer) : src;

    // Source offsets of a run that fall inside the source surface.
    long long kx0, kx1, ky0, ky1;
    VisibleRange(sx, 0, source.width, kx0, kx1);
    VisibleRange(sy, 0, source.height, ky0, ky1);
    const auto srcX = [&](long long k) { return static_cast<int>(sx.start + k * sx.step); };
    const auto srcY = [&](long long k) { return static_cast<int>(sy.start + k * sy.step); };

    for (long long j = j0; j < j1; ++j) {
        const int y = static_cast<int>(dy.start + j * dy.step);
        const long long rowFirst = mapY.First(j), rowLast = mapY.Last(j);
        for (long long i = i0; i < i1; ++i) {
            const int x = static_cast<int>(dx.start + i * dx.step);
            const long long colFirst = mapX.First(i), colLast = mapX.Last(i);
            if (mode == BLACKONWHITE || mode == WHITEONBLACK || mode == HALFTONE) {
                const long long r0 = std::max(rowFirst, ky0), r1 = std::min(rowLast + 1, ky1);
                const long long c0 = std::max(colFirst, kx0), c1 = std::min(colLast + 1, kx1);
                if (r0 >= r1 || c0 >= c1) continue;
                if (mode == HALFTONE) {
                    unsigned long long r = 0, g = 0, b = 0, n = 0;
                    for (long long ky = r0; ky < r1; ++ky)
                        for (long long kx = c0; kx < c1; ++kx) {
                            const COLORREF c = convert.SourceColour(ReadPixel(source, srcX(kx), srcY(ky)));
                            r += RedOf(c), g += GreenOf(c), b += BlueOf(c), ++n;
                        }
                    const COLORREF mean = MakeColour(static_cast<unsigned>((r + n / 2) / n),
                                                     static_cast<unsigned>((g + n / 2) / n),
                                                     static_cast<unsigned>((b + n / 2) / n));
                    Store(dst, x, y, convert.ValueOfColour(mean), rop);
                    continue;
                }
                DWORD acc = mode == BLACKONWHITE ? 0xFFFFFFFFu : 0;
                for (long long ky = r0; ky < r1; ++ky)
                    for (long long kx = c0; kx < c1; ++kx) {
                        const DWORD v = convert(ReadPixel(source, srcX(kx), srcY(ky)));
                        acc = mode == BLACKONWHITE ? acc & v : acc | v;
                    }
                Store(dst, x, y, acc, rop);
                continue;
            }
            // COLORONCOLOR (and any other mode): of the merged pixels, the first row and the
            // last column, as Wine's DIB engine keeps them.
            if (rowFirst < ky0 || rowFirst >= ky1 || colLast < kx0 || colLast >= kx1) continue;
            Store(dst, x, y, convert(ReadPixel(source, srcX(colLast), srcY(rowFirst))), rop);
        }
    }
}

const std::array<COLORREF, 20>& StaticColours() {
    static constexpr std::array<COLORREF, 20> colours = {
        MakeColour(0, 0, 0),       MakeColour(128, 0, 0),     MakeColour(0, 128, 0),     MakeColour(128, 128, 0),
        MakeColour(0, 0, 128),     MakeColour(128, 0, 128),   MakeColour(0, 128, 128),   MakeColour(192, 192, 192),
        MakeColour(192, 220, 192), MakeColour(166, 202, 240), MakeColour(255, 251, 240), MakeColour(160, 160, 164),
        MakeColour(128, 128, 128), MakeColour(255, 0, 0),     MakeColour(0, 255, 0),     MakeColour(255, 255, 0),
        MakeColour(0, 0, 255),     MakeColour(255, 0, 255),   MakeColour(0, 255, 255),   MakeColour(255, 255, 255),
    };
    return colours;
}

void DefaultColourTable(int bits, RGBQUAD* table) {
    if (bits == 1) {
        table[0] = QuadOf(0x000000);
        table[1] = QuadOf(0xFFFFFF);
    } else if (bits == 4) {
        static constexpr COLORREF vga[16] = {
            MakeColour(0, 0, 0),       MakeColour(128, 0, 0),   MakeColour(0, 128, 0),   MakeColour(128, 128, 0),
            MakeColour(0, 0, 128),     MakeColour(128, 0, 128), MakeColour(0, 128, 128), MakeColour(128, 128, 128),
            MakeColour(192, 192, 192), MakeColour(255, 0, 0),   MakeColour(0, 255, 0),   MakeColour(255, 255, 0),
            MakeColour(0, 0, 255),     MakeColour(255, 0, 255), MakeColour(0, 255, 255), MakeColour(255, 255, 255),
        };
        for (int i = 0; i < 16; ++i) table[i] = QuadOf(vga[i]);
    } else if (bits == 8) {
        const auto& statics = StaticColours();
        for (int i = 0; i < 10; ++i) table[i] = QuadOf(statics[static_cast<std::size_t>(i)]);
        for (int i = 10; i < 246; ++i)
            table[i] = QuadOf(MakeColour((i & 0x07) << 5, (i & 0x38) << 2, i & 0xC0));
        for (int i = 246; i < 256; ++i) table[i] = QuadOf(statics[static_cast<std::size_t>(i - 236)]);
    }
}

}  // namespace plat::headless::detail
