// Pixel formats and every conversion between them, for the headless GDI: reading and writing pixel
// values, turning them into colours and back (nearest colour for palettised formats), raster
// operations, and the copy and stretch loops that BitBlt, StretchBlt and GetDIBits share. Nothing
// else in the headless platform looks inside a pixel.
//
// Conventions follow Wine's DIB engine, the reference the conformance tests run against:
// - a colour field of n < 8 bits is quantised by truncation and expanded by bit replication
//   (5 bits: v << 3 | v >> 2), so the 5-bit value 3 reads as 0x18 and 0x1F as 0xFF;
// - a colour becomes a palette index by exact match, else the smallest squared RGB distance, the
//   lowest index winning ties; converting 16-, 24- or 32-bit pixels to 8 bits first keeps 5 bits
//   of each channel (c & 0xF8 | 4), as Windows does;
// - StretchBlt maps pixels by centres (below: MapAxis), merging the source pixels of a shrunk axis
//   by AND (BLACKONWHITE), OR (WHITEONBLACK) or by keeping one of them (COLORONCOLOR).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/plat.h"

namespace plat::headless::detail {

constexpr COLORREF MakeColour(unsigned r, unsigned g, unsigned b) { return r | g << 8 | b << 16; }
constexpr unsigned RedOf(COLORREF c) { return c & 0xFF; }
constexpr unsigned GreenOf(COLORREF c) { return (c >> 8) & 0xFF; }
constexpr unsigned BlueOf(COLORREF c) { return (c >> 16) & 0xFF; }
constexpr COLORREF ColourOf(const RGBQUAD& q) { return MakeColour(q.rgbRed, q.rgbGreen, q.rgbBlue); }
constexpr RGBQUAD QuadOf(COLORREF c) {
    return RGBQUAD{static_cast<BYTE>(BlueOf(c)), static_cast<BYTE>(GreenOf(c)), static_cast<BYTE>(RedOf(c)), 0};
}

// Bytes of one DIB row: rows are padded to a multiple of 4 bytes.
std::size_t DibRowBytes(long long width, int bits);

using ColourTable = std::array<RGBQUAD, 256>;

// How the values of a surface's pixels become colours.
struct PixelFormat {
    int bits = 32;  // 1, 4, 8, 16, 24 or 32 bits per pixel
    // Red, green and blue fields of 16- and 32-bit pixels (each contiguous and nonzero). 24-bit
    // pixels are always blue, green, red bytes.
    DWORD masks[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    // At 8 bits or less: the colour of each pixel value (2^bits entries, owned by the bitmap or
    // the screen, so valid as long as the surface is).
    const RGBQUAD* colours = nullptr;
    // Pixels index the system palette (the 8-bit screen and bitmaps compatible with it): writes
    // match the colours a DC can draw with, not the whole table.
    bool devicePalette = false;
    // A 1-bit device bitmap: in blits to colour formats its 0 and 1 take the destination DC's text
    // and background colours.
    bool monochrome = false;

    bool Indexed() const { return bits <= 8; }
    int TableSize() const { return Indexed() ? 1 << bits : 0; }
    DWORD ValueMask() const { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1; }
};

// True when pixel values mean the same colours in both formats, so they can be copied unchanged.
bool SameLayout(const PixelFormat& a, const PixelFormat& b);

// Whether masks are usable: each nonzero, contiguous, within `bits`, no two overlapping.
bool ValidMasks(const DWORD masks[3], int bits);

// A rectangle of pixels in memory. Row y starts at row0 + y * pitch (pitch is negative for
// bottom-up bitmaps).
struct Surface {
    std::uint8_t* row0 = nullptr;
    std::ptrdiff_t pitch = 0;
    int width = 0;
    int height = 0;
    PixelFormat format;
    const void* storage = nullptr;  // identifies the memory block, to detect blits within one surface

    std::uint8_t* Row(int y) const { return row0 + static_cast<std::ptrdiff_t>(y) * pitch; }
    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

DWORD ReadPixel(const Surface& s, int x, int y);
void WritePixel(const Surface& s, int x, int y, DWORD value);

// The colour of a pixel value (values past a colour table read as black).
COLORREF ColourOfValue(const PixelFormat& format, DWORD value);

// One colour a palettised destination can take, with its pixel value.
struct PaletteChoice {
    COLORREF colour;
    DWORD value;
};

// Turns colours into pixel values of one format: field truncation at 16, 24 and 32 bits, nearest
// colour among the choices at 8 bits or less (by default every entry of the colour table). A
// small cache keeps repeated colours cheap.
class Quantiser {
public:
    explicit Quantiser(const PixelFormat& format);
    Quantiser(const PixelFormat& format, std::vector<PaletteChoice> choices);

    const PixelFormat& Format() const { return format_; }
    DWORD ValueOf(COLORREF colour);

private:
    DWORD Nearest(COLORREF colour) const;

    PixelFormat format_;
    std::vector<PaletteChoice> choices_;
    struct CacheSlot {
        COLORREF colour = CLR_INVALID;  // never a real colour: the high byte is clear in those
        DWORD value = 0;
    };
    std::vector<CacheSlot> cache_;
    int uncached_ = 0;
};

// The DC colours that monochrome device bitmaps stand for in blits, as GDI uses them.
struct MonochromeColours {
    COLORREF zero = 0x000000;                // a monochrome source's 0: the destination DC's text colour
    COLORREF one = 0xFFFFFF;                 // its 1: the destination DC's background colour
    COLORREF sourceBackground = 0xFFFFFF;    // colour sources: this colour becomes 1, all others 0
};

// Converts pixel values of a source format into values of the quantiser's format.
class Converter {
public:
    Converter(const PixelFormat& from, Quantiser& to, const MonochromeColours& mono = {});

    bool Identity() const { return identity_; }
    DWORD operator()(DWORD value);
    COLORREF SourceColour(DWORD value) const;
    DWORD ValueOfColour(COLORREF colour);

private:
    PixelFormat from_;
    Quantiser& to_;
    bool identity_ = false;
    bool reduce_ = false;  // direct colours to 8 bits: 5 bits per channel (see the top)
    bool toMonochrome_ = false;
    COLORREF mono_[2];
    COLORREF background_ = 0;   // toMonochrome_: the source background colour as the source shows it
    std::vector<DWORD> table_;  // indexed sources: the converted value of each source value
};

// Raster operations on pixel values (bitwise, as GDI applies them).
constexpr BYTE RopIndex(DWORD rop) { return static_cast<BYTE>(rop >> 16); }
constexpr bool RopUsesSource(DWORD rop) { return ((RopIndex(rop) >> 2) ^ RopIndex(rop)) & 0x33; }
constexpr bool RopUsesPattern(DWORD rop) { return ((RopIndex(rop) >> 4) ^ RopIndex(rop)) & 0x0F; }
DWORD ApplyRop(BYTE index, DWORD pattern, DWORD source, DWORD dest);

// Copies a w x h block from src (sx, sy) to dst (dx, dy), converting each pixel and combining it
// with the destination by the raster operation. Both rectangles must lie inside their surfaces;
// they may overlap within one surface.
void BlitBlock(const Surface& dst, int dx, int dy, int w, int h, const Surface& src, int sx, int sy, Converter& convert,
               BYTE rop);

// Fills a block with one pixel value under a raster operation that takes no source.
void FillBlock(const Surface& dst, int dx, int dy, int w, int h, DWORD pattern, BYTE rop);

// For a stretch of srcLength pixels onto dstLength pixels (both > 0): the source pixels (offsets
// from the start of the source run) that land on destination pixel i, first to last. When
// enlarging, each destination pixel takes the one source pixel under its centre, ties going to the
// lower one; when shrinking, each source pixel goes to the destination pixel under its centre,
// ties likewise. Closed forms, so huge runs cost nothing until pixels are visited.
struct AxisMap {
    long long dstLength;
    long long srcLength;
    long long First(long long i) const;
    long long Last(long long i) const;
};

// One axis of a stretch in device coordinates: `length` pixels starting at `start` and going in
// direction `step` (+1 or -1).
struct StretchAxis {
    int start;
    int step;
    int length;
};

// Stretches the source run onto the destination run, writing only destination pixels inside
// dstClip (device coordinates, right/bottom exclusive) and skipping source pixels outside src.
// mode: the SetStretchBltMode value that decides how merged source pixels combine.
void StretchBlock(const Surface& dst, const RECT& dstClip, StretchAxis dx, StretchAxis dy, const Surface& src,
                  StretchAxis sx, StretchAxis sy, int mode, Converter& convert, BYTE rop);

// The standard colour tables: Windows' 20 static colours (0-9 then 246-255), and the tables
// GetDIBits gives bitmaps converted to 1, 4 or 8 bits.
const std::array<COLORREF, 20>& StaticColours();
void DefaultColourTable(int bits, RGBQUAD* table);

}  // namespace plat::headless::detail
