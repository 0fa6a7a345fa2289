// Image plug-in for Windows and OS/2 bitmap files ("BMP ", the identifier saved by default).
//
// Reading: every info-header version (12-byte core and OS/2 headers, 16 to 64-byte OS/2 headers,
// 40, 52 and 56-byte headers, V4 and V5), 1, 2, 4, 8, 16, 24 and 32 bits a pixel, run-length
// coding of 4, 8 and (OS/2) 24-bit pixels with its skips, bit-field masks of any width up to 32
// bits (with an alpha mask: an alpha plane), bottom-up and top-down rows. Palette images come as
// 8-bit images with their palette; pixels a run-length bitmap skips are transparent, which makes
// the picture 32 bits with an alpha plane. Huffman-coded, JPEG and PNG payloads are refused.
//
// Saving: 8-bit images with their palette, 24-bit images, 32-bit images as 32-bit bit-field
// bitmaps with a V4 header (their alpha plane as the alpha mask's byte, when there is one).
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "../common/image_plugin.h"

using namespace korvel;
using namespace korvel::plugin;

namespace {

// Decodes a whole bitmap file into memory while its header is read, then hands the finished rows
// out when the frame is asked for. ReadHeader loads the stream into file_; ParseHeader turns the
// header into a Header, Decode checks it and fills picture_ and pictureAlpha_, passing run-length
// data to DecodeRle, and DecodeFrame copies the result out. ReadHeader must therefore succeed
// before a frame is delivered. Saving is separate: SaveImage checks its arguments and Write builds
// the header and sends rows bottom-up, using none of the decoded state. The exported functions at
// the end let a host probe a stream and create the filter.
constexpr char kCode[5] = "BMP ";
constexpr u32 kID = FourCharCode(kCode);
constexpr const char* kName = "Windows bitmap";

u32 Le16(const u8* p) { return p[0] | (p[1] << 8); }
// The top byte is widened to u32 first because a u8 promotes to int, where a value of 128 or more
// shifted by 24 would reach the sign bit.
u32 Le32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<u32>(p[3]) << 24); }
void Put16(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}
void Put32(u8* p, u32 v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// OS/2 headers use 3 and 4 with other meanings, so ParseHeader refuses their 3 and renumbers their
// 4 to 100 before these names are compared.
enum Compression { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kJpeg = 4, kPng = 5, kAlphaBitfields = 6 };

// One channel of a bit-field pixel: the mask's position and width, and how a value widens to 8
// bits.
struct Channel {
    u32 mask = 0;
    int shift = 0;
    int bits = 0;
    // Finds the lowest set bit, then counts the ones above it; anything left over means the mask
    // has a gap. 0x03E0 gives shift 5 and bits 5 and returns true; 0x0505 leaves bits over after
    // its first one and returns false. A zero mask is accepted here as an absent channel, which
    // also keeps the shift loop from running forever.
    bool Set(u32 m) {
        mask = m;
        if (m == 0) return true;
        shift = 0;
        while (((m >> shift) & 1u) == 0) ++shift;
        // Held in 64 bits because a full 32-bit mask ends with bits at 32, and shifting a 32-bit
        // value that far is undefined.
        const u64 run = static_cast<u64>(m) >> shift;
        bits = 0;
        while ((run >> bits) & 1u) ++bits;
        return (run >> bits) == 0;  // contiguous
    }
    u8 Get(u32 pixel) const {
        // An absent channel has bits 0, so max below would be 0 and the division would fail.
        if (mask == 0) return 0;
        const u64 v = (pixel & mask) >> shift;
        const u64 max = (u64{1} << bits) - 1;
        // Scales with rounding to the nearest value. In a 5-bit channel 16 becomes (16 * 255 + 15)
        // / 31 = 132 and 31 becomes 255; an 8-bit channel comes out unchanged.
        return static_cast<u8>((v * 255 + max / 2) / max);
    }
};

// The defaults count: a header too short to hold a field leaves it as set here, so a 16-byte
// header means uncompressed pixels and a full-size palette.
struct Header {
    u32 offBits = 0;
    u32 headerSize = 0;
    i64 width = 0;
    i64 height = 0;  // negative: top-down
    u32 bitCount = 0;
    u32 compression = kRgb;
    u32 colorsUsed = 0;
    bool core = false;  // 3-byte palette entries
    bool os2 = false;   // OS/2 compression numbers
    // Order is red, green, blue, alpha, the same as the Channel array in Decode.
    u32 masks[4] = {};
    bool hasMasks = false;
    bool hasAlphaMask = false;
};

// Needs 18 bytes: the 14-byte file header and the 4-byte size of the info header after it. The
// range 16 to 64 already takes in 40, 52 and 56. ParseHeader repeats the same test on the loaded
// file, so a change to the accepted sizes belongs in both.
bool LooksLikeBmp(const u8* head, size_t size) {
    if (size < 18 || head[0] != 'B' || head[1] != 'M') return false;
    const u32 h = Le32(head + 14);
    return h == 12 || (h >= 16 && h <= 64) || h == 108 || h == 124;
}

class BmpFilter final : public Filter {
public:
    u32 GetID() override { return kID; }
    const char* GetName() override { return kName; }
    u32 GetSaveDepths() override { return IMAGE_SAVE_8 | IMAGE_SAVE_24 | IMAGE_SAVE_32; }
    int CanRead(cInputStream* stream) override {
        u8 head[18];
        return stream->Read(head, sizeof head) == 0 && LooksLikeBmp(head, sizeof head) ? 1 : 0;
    }
    int CanSave() override { return 1; }

    u32 ReadHeader(cInputStream* stream) override {
        if (const u32 e = ReadRest(stream, &file_)) return e;
        // Decode sizes its buffers from the header, so running out of memory is turned into an
        // error code here instead of leaving the plug-in as an exception.
        try {
            return Decode();
        } catch (const std::bad_alloc&) {
            return IMAGE_ERR_OUT_OF_MEMORY;
        }
    }

    u32 SaveImage(cOutputStream* out, const u8* pixels, int w, int h, int d, int p, const ImagePalette* pal,
                  const u8* alpha, int alphaPitch) override {
        if (!SaveArgumentsValid(out, pixels, w, h)) return IMAGE_ERR_ARGUMENT;
        // Write copies rows as they stand and has no conversion for 15 or 16-bit pixels, so those
        // depths stop here.
        if (d != 8 && d != 24 && d != 32) return IMAGE_ERR_DEPTH;
        try {
            return Write(out, pixels, w, h, d, p, pal, alpha, alphaPitch);
        } catch (const std::bad_alloc&) {
            return IMAGE_ERR_OUT_OF_MEMORY;
        }
    }

protected:
    // The whole picture was decoded with the header (a run-length bitmap's skips decide its depth).
    u32 DecodeFrame(int) override {
        // NativeRow points into the caller's buffer or into native_, whichever ReadImage chose;
        // both have room for rowBytes a row. The picture is copied, not moved, so it is still
        // there if the frame is decoded again after a rewind.
        for (int y = 0; y < height; ++y)
            std::memcpy(NativeRow(y), &picture_[static_cast<size_t>(rowBytes) * y], static_cast<size_t>(rowBytes));
        if (hasAlpha) alpha_ = pictureAlpha_;
        return 0;
    }

private:
    u32 ParseHeader(Header* h) const {
        const std::vector<u8>& f = file_;
        if (f.size() < 18 || f[0] != 'B' || f[1] != 'M') return kBadData;
        h->offBits = Le32(&f[10]);
        h->headerSize = Le32(&f[14]);
        const u32 hs = h->headerSize;
        if (!(hs == 12 || (hs >= 16 && hs <= 64) || hs == 108 || hs == 124)) return kBadData;
        // With the whole declared header present, the reads below stay inside the file as long as
        // each is guarded by the header size it needs. The bit count ends at byte 30, which is
        // exactly 14 + 16 for the smallest non-core header.
        if (f.size() < 14 + static_cast<size_t>(hs)) return kBadData;
        const u8* p = &f[18];
        if (hs == 12) {
            h->core = true;
            h->os2 = true;
            h->width = Le16(p);
            // Core headers have 16-bit sizes. The width is taken as unsigned but the height as
            // signed, so 0xFFFE reads as -2, a top-down picture of two rows.
            h->height = static_cast<i16>(Le16(p + 2));
            h->bitCount = Le16(p + 6);
            return 0;
        }
        // OS/2 2.x headers: any size from 16 to 64 but the Windows ones.
        h->os2 = hs != 40 && hs != 52 && hs != 56 && hs != 108 && hs != 124;
        // Cast to i32 to keep the sign, then stored as i64, so that Decode can negate even the
        // lowest 32-bit height without overflow.
        h->width = static_cast<i32>(Le32(p));
        h->height = static_cast<i32>(Le32(p + 4));
        h->bitCount = Le16(p + 10);
        if (hs >= 20) h->compression = Le32(p + 12);
        if (hs >= 36) h->colorsUsed = Le32(p + 28);
        if (h->os2) {
            // OS/2's 3 is Huffman coding and 4 run-length 24-bit pixels.
            if (h->compression == 3) return kBadData;
            // 100 is a private number outside the enum; left at 4, this coding would be taken for
            // kJpeg.
            if (h->compression == 4) h->compression = 100;
        }
        const bool fields = !h->os2 && (h->compression == kBitfields || h->compression == kAlphaBitfields);
        if (fields) {
            h->hasMasks = true;
            const int count = h->compression == kAlphaBitfields ? 4 : 3;
            // The masks are in the header from 52 bytes on, else just after it.
            const size_t at = hs >= 52 ? 14 + 40 : 14 + static_cast<size_t>(hs);
            // The check on the header size does not cover this for a 40-byte header, where the
            // masks follow the header.
            if (f.size() < at + 4 * count) return kBadData;
            for (int i = 0; i < count; ++i) h->masks[i] = Le32(&f[at + 4 * i]);
            // The alpha mask is the fourth one, at byte 66 of the file, and only headers of 56
            // bytes or more contain it.
            if (count == 3 && hs >= 56) h->masks[3] = Le32(&f[14 + 52]);
            h->hasAlphaMask = h->masks[3] != 0;
        }
        return 0;
    }

    u32 Decode() {
        Header h;
        if (const u32 e = ParseHeader(&h)) return e;
        const u32 bits = h.bitCount;
        const u32 comp = h.compression;
        const bool topDown = h.height < 0;
        const i64 w = h.width;
        const i64 ht = topDown ? -h.height : h.height;
        // Comes before the first allocation and before the size is narrowed to int, so the later
        // products of width and height stay within bounds.
        if (w <= 0 || ht <= 0 || !SizeAllowed(static_cast<u64>(w), static_cast<u64>(ht))) return kBadData;
        if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return kBadData;
        const bool rle = comp == kRle8 || comp == kRle4 || comp == 100;
        if (comp == kJpeg || comp == kPng || comp > 100 || (comp > kAlphaBitfields && comp != 100)) return kBadData;
        // Each run-length coding fits one pixel size only; DecodeRle chooses its unpacking from
        // the compression alone and relies on this.
        if ((comp == kRle8 && bits != 8) || (comp == kRle4 && bits != 4) || (comp == 100 && bits != 24)) return kBadData;
        if ((comp == kBitfields || comp == kAlphaBitfields) && bits != 16 && bits != 32) return kBadData;
        // Run-length bitmaps are stored bottom-up only.
        if (rle && topDown) return kBadData;

        // The palette: after the header (and masks that follow it).
        size_t palAt = 14 + static_cast<size_t>(h.headerSize);
        if (h.hasMasks && h.headerSize < 52) palAt += h.compression == kAlphaBitfields ? 16 : 12;
        const size_t entry = h.core ? 3 : 4;
        std::vector<u8> pal;  // RGB triples
        int palCount = 0;
        if (bits <= 8) {
            // Zero means a full table, so 4-bit pixels get 16 entries. More than 256 is refused,
            // while a smaller excess is trimmed: 200 colours in a 1-bit file become 2. The pixel
            // offset can cut it further: a core header with 8-bit pixels has its table at 26, and
            // an offset of 74 leaves (74 - 26) / 3 = 16 entries.
            u64 count = h.colorsUsed != 0 ? h.colorsUsed : (1u << bits);
            if (count > 256) return kBadData;
            if (count > (1u << bits)) count = 1u << bits;
            // A table the pixel offset leaves less room for is cut there (OS/2 writers often do).
            if (h.offBits > palAt && (h.offBits - palAt) / entry < count) count = (h.offBits - palAt) / entry;
            // An empty table is refused too, since indices without an entry are replaced by 0
            // later and entry 0 has to exist.
            if (palAt + count * entry > file_.size() || count == 0) return kBadData;
            palCount = static_cast<int>(count);
            pal.resize(count * 3);
            for (size_t i = 0; i < count; ++i) {
                const u8* e = &file_[palAt + i * entry];
                // The file stores blue, green, red; SetPalette takes red, green, blue. The fourth
                // byte of a 4-byte entry is ignored.
                pal[i * 3] = e[2];
                pal[i * 3 + 1] = e[1];
                pal[i * 3 + 2] = e[0];
            }
        }
        // The pixels must start past the header and inside the file, which makes the pointer below
        // valid and avail at least 1.
        if (h.offBits < 14 + h.headerSize || h.offBits >= file_.size()) return kBadData;
        const u8* data = &file_[h.offBits];
        const size_t avail = file_.size() - h.offBits;
        const int width = static_cast<int>(w);
        const int height = static_cast<int>(ht);

        // Leaves before the stride check because the length of coded data has no fixed relation to
        // the picture size.
        if (rle) return DecodeRle(h, data, avail, width, height, pal, palCount);

        // Rows are padded to 4 bytes. Five 24-bit pixels take 15 bytes and give (120 + 31) / 32 *
        // 4 = 16; 33 one-bit pixels give 8.
        const u64 stride = ((static_cast<u64>(width) * bits + 31) / 32) * 4;
        if (stride * static_cast<u64>(height) > avail) return kBadData;

        if (bits <= 8) {
            // Describe has to come first: it computes rowBytes, which sizes picture_ and places
            // its rows.
            if (const u32 e = Describe(width, height, 8, false)) return e;
            if (!SetPalette(pal.data(), palCount)) return IMAGE_ERR_OUT_OF_MEMORY;
            picture_.assign(static_cast<size_t>(rowBytes) * height, 0);
            for (int y = 0; y < height; ++y) {
                // picture_ holds the top row first, so a bottom-up file is read from its last
                // stored row backwards.
                const u8* src = data + stride * static_cast<u64>(topDown ? y : height - 1 - y);
                u8* dst = &picture_[static_cast<size_t>(rowBytes) * y];
                for (int x = 0; x < width; ++x) {
                    const u32 bit = static_cast<u32>(x) * bits;
                    // The leftmost pixel sits in the highest bits of a byte. With 4-bit pixels, x
                    // = 3 gives bit 12: byte 1, shift 8 - 4 - 4 = 0, the low half.
                    u32 v = (src[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                    // A cut palette can be shorter than the pixel size allows, so an index past
                    // its end becomes entry 0.
                    if (v >= static_cast<u32>(palCount)) v = 0;
                    dst[x] = static_cast<u8>(v);
                }
            }
            return 0;
        }

        if (bits == 24) {
            if (const u32 e = Describe(width, height, 24, false)) return e;
            picture_.assign(static_cast<size_t>(rowBytes) * height, 0);
            for (int y = 0; y < height; ++y)
                std::memcpy(&picture_[static_cast<size_t>(rowBytes) * y],
                            data + stride * static_cast<u64>(topDown ? y : height - 1 - y), static_cast<size_t>(width) * 3);
            return 0;
        }

        // 16 and 32 bits: the masks given, or the defaults (5-5-5, 8-8-8).
        u32 masks[4] = {};
        if (h.hasMasks) {
            // With three masks the fourth stays 0, which Channel reads as no alpha.
            std::memcpy(masks, h.masks, sizeof masks);
        } else if (bits == 16) {
            masks[0] = 0x7C00;
            masks[1] = 0x03E0;
            masks[2] = 0x001F;
        } else {
            masks[0] = 0xFF0000;
            masks[1] = 0x00FF00;
            masks[2] = 0x0000FF;
        }
        Channel ch[4];
        u32 all = 0;
        for (int i = 0; i < 4; ++i) {
            if (!ch[i].Set(masks[i])) return kBadData;
            // Two channels must not share a bit; all gathers the bits already taken.
            if ((all & masks[i]) != 0) return kBadData;  // overlapping
            all |= masks[i];
        }
        // A 16-bit pixel has no bits up there, so such a mask could never be filled.
        if (bits == 16 && (all >> 16) != 0) return kBadData;
        if (masks[0] == 0 || masks[1] == 0 || masks[2] == 0) return kBadData;  // a colour with no bits
        const bool alpha = h.hasAlphaMask;
        // The output depth follows the alpha mask, not the file: 32-bit pixels without one are
        // delivered as 24-bit.
        if (const u32 e = Describe(width, height, alpha ? 32 : 24, alpha)) return e;
        picture_.assign(static_cast<size_t>(rowBytes) * height, 0);
        if (alpha) pictureAlpha_.assign(static_cast<size_t>(width) * height, 255);
        bool anyAlpha = false;
        for (int y = 0; y < height; ++y) {
            const u8* src = data + stride * static_cast<u64>(topDown ? y : height - 1 - y);
            u8* dst = &picture_[static_cast<size_t>(rowBytes) * y];
            for (int x = 0; x < width; ++x) {
                const u32 v = bits == 16 ? Le16(src + x * 2) : Le32(src + x * 4);
                u8* o = dst + static_cast<size_t>(x) * bytesPerPixel;
                // Channels are held red first but native pixels are blue first, hence the reversed
                // indices. In 32-bit output the fourth byte keeps the 0 from assign; alpha goes to
                // its own plane.
                o[0] = ch[2].Get(v);
                o[1] = ch[1].Get(v);
                o[2] = ch[0].Get(v);
                if (alpha) {
                    const u8 a = ch[3].Get(v);
                    pictureAlpha_[static_cast<size_t>(width) * y + x] = a;
                    anyAlpha |= a != 0;
                }
            }
        }
        // An alpha mask over nothing but zeros is a writer that left the byte unset.
        if (alpha && !anyAlpha) std::fill(pictureAlpha_.begin(), pictureAlpha_.end(), u8{255});
        return 0;
    }

    // Run-length bitmaps: runs and literal strings of 8-bit, 4-bit or 24-bit pixels, with
    // end-of-line, end-of-bitmap and delta (skip) codes. Every code must stay inside the picture;
    // data ending before the end-of-bitmap code is a damaged file.
    u32 DecodeRle(const Header& h, const u8* data, size_t avail, int width, int height, const std::vector<u8>& pal,
                  int palCount) {
        const bool rgb = h.compression == 100;
        const bool four = h.compression == kRle4;
        const size_t n = static_cast<size_t>(width) * height;
        // Only one of px and indices is given any size, depending on whether the pixels are
        // colours or palette indices.
        std::vector<u32> px(rgb ? n : 0, 0);  // blue in the low byte
        auto colour = [&](u32 index) -> u32 {
            // Same rule as for plain bitmaps: an index outside the palette takes entry 0.
            if (index >= static_cast<u32>(palCount)) index = 0;
            return (pal[index * 3] << 16) | (pal[index * 3 + 1] << 8) | pal[index * 3 + 2];
        };
        std::vector<u8> indices(rgb ? 0 : n, 0);
        // A separate flag per pixel is needed because 0 is also a valid index and a valid colour,
        // so the value cannot show that a pixel was skipped.
        std::vector<u8> written(n, 0);
        int x = 0, y = 0;  // y counts from the bottom row
        size_t at = 0;
        auto put = [&](u32 value) -> bool {
            // Runs do not wrap to the next row; a pixel past the right edge or above the top row
            // makes the file bad.
            if (x >= width || y >= height) return false;
            // Flips the row, so in a picture 4 rows high y = 0 lands in row 3, the bottom one.
            const size_t i = static_cast<size_t>(height - 1 - y) * width + x;
            if (rgb)
                px[i] = value;
            else
                indices[i] = static_cast<u8>(value < static_cast<u32>(palCount) ? value : 0);
            written[i] = 1;
            ++x;
            return true;
        };
        for (;;) {
            if (at + 2 > avail) return kBadData;
            const u8 count = data[at];
            const u8 code = data[at + 1];
            at += 2;
            if (count > 0) {
                if (rgb) {
                    // The run's pixel is the code byte and the next two (blue, green, red).
                    if (at + 2 > avail) return kBadData;
                    // The position has already moved past the code byte, so blue is one byte back.
                    // The whole run code takes 4 bytes.
                    const u32 bgr = data[at - 1] | (data[at] << 8) | (data[at + 1] << 16);
                    at += 2;
                    for (int i = 0; i < count; ++i)
                        if (!put(bgr)) return kBadData;
                } else {
                    // In 4-bit runs the two halves of the code byte alternate, high half first:
                    // count 5 with 0x12 gives 1, 2, 1, 2, 1.
                    for (int i = 0; i < count; ++i)
                        if (!put(four ? (i % 2 == 0 ? code >> 4 : code & 15) : code)) return kBadData;
                }
                continue;
            }
            if (code == 0) {  // end of line
                x = 0;
                // May reach height after the top row. That is allowed, since the end-of-bitmap
                // code can follow; any pixel put there fails.
                ++y;
                continue;
            }
            if (code == 1) break;  // end of bitmap
            if (code == 2) {  // delta
                if (at + 2 > avail) return kBadData;
                const int dx = data[at], dy = data[at + 1];
                at += 2;
                // A skip may end just past the last column, where a line end can follow, but it
                // must stay on an existing row.
                if (x + dx > width || y + dy >= height) return kBadData;
                x += dx;
                y += dy;
                continue;
            }
            // A literal string of code pixels, padded to a 16-bit boundary.
            const size_t bytes = rgb ? static_cast<size_t>(code) * 3 : four ? (code + 1u) / 2 : code;
            if (at + bytes > avail) return kBadData;
            for (int i = 0; i < code; ++i) {
                u32 v;
                if (rgb) {
                    const u8* p = data + at + static_cast<size_t>(i) * 3;
                    v = p[0] | (p[1] << 8) | (p[2] << 16);
                } else {
                    v = four ? (i % 2 == 0 ? data[at + i / 2] >> 4 : data[at + i / 2] & 15) : data[at + i];
                }
                if (!put(v)) return kBadData;
            }
            // The padding byte is not covered by the check above. If it is missing, the position
            // ends one past the data and the test at the top of the loop refuses the file.
            at += (bytes + 1) & ~size_t{1};
        }
        // Whatever no code wrote was skipped.
        bool skipped = false;
        for (size_t i = 0; i < n && !skipped; ++i) skipped = written[i] == 0;

        // Every pixel was written, so the indices can stay as an 8-bit picture. A single skipped
        // pixel forces colours instead, since transparency is delivered through the alpha plane of
        // a 32-bit picture.
        if (!rgb && !skipped) {
            if (const u32 e = Describe(width, height, 8, false)) return e;
            if (!SetPalette(pal.data(), palCount)) return IMAGE_ERR_OUT_OF_MEMORY;
            picture_.assign(static_cast<size_t>(rowBytes) * height, 0);
            for (int row = 0; row < height; ++row)
                std::memcpy(&picture_[static_cast<size_t>(rowBytes) * row], &indices[static_cast<size_t>(row) * width],
                            static_cast<size_t>(width));
            return 0;
        }
        if (const u32 e = Describe(width, height, skipped ? 32 : 24, skipped)) return e;
        picture_.assign(static_cast<size_t>(rowBytes) * height, 0);
        if (skipped) pictureAlpha_.assign(n, 255);
        for (size_t i = 0; i < n; ++i) {
            const u32 v = rgb ? px[i] : colour(indices[i]);  // blue in the low byte
            // The pixel arrays are packed at width a row while picture_ rows are rowBytes apart,
            // so the row and column are worked out separately.
            const size_t row = i / width, col = i % width;
            u8* o = &picture_[row * rowBytes + col * bytesPerPixel];
            o[0] = static_cast<u8>(v);
            o[1] = static_cast<u8>(v >> 8);
            o[2] = static_cast<u8>(v >> 16);
            if (skipped && written[i] == 0) pictureAlpha_[i] = 0;
        }
        return 0;
    }

    u32 Write(cOutputStream* out, const u8* pixels, int w, int h, int d, int p, const ImagePalette* pal,
              const u8* alpha, int alphaPitch) {
        // Without a palette, or with an empty one, 256 entries are written and filled with a grey
        // ramp below. Other depths have no table.
        const int colours = d == 8 ? (pal != nullptr && pal->count > 0 ? pal->count : 256) : 0;
        const u32 infoSize = d == 32 ? 108 : 40;
        const u32 stride = ((static_cast<u32>(w) * d + 31) / 32) * 4;
        // The pixels follow the header and table directly: an 8-bit picture with 256 colours
        // starts them at 14 + 40 + 1024 = 1078.
        const u32 offBits = 14 + infoSize + static_cast<u32>(colours) * 4;
        const u64 total = offBits + static_cast<u64>(stride) * h;
        if (total > 0x7FFFFFFF) return IMAGE_ERR_ARGUMENT;
        std::vector<u8> head(offBits, 0);
        head[0] = 'B';
        head[1] = 'M';
        Put32(&head[2], static_cast<u32>(total));
        Put32(&head[10], offBits);
        u8* info = &head[14];
        Put32(info, infoSize);
        Put32(info + 4, static_cast<u32>(w));
        // A positive height declares bottom-up rows, which the loop at the end must match.
        Put32(info + 8, static_cast<u32>(h));
        Put16(info + 12, 1);
        Put16(info + 14, static_cast<u32>(d));
        Put32(info + 16, d == 32 ? kBitfields : kRgb);
        Put32(info + 20, stride * static_cast<u32>(h));
        Put32(info + 24, 2835);  // 72 dots an inch
        Put32(info + 28, 2835);
        Put32(info + 32, static_cast<u32>(colours));
        if (d == 32) {
            // These offsets put the masks at byte 54 of the file, where ParseHeader looks for
            // them.
            Put32(info + 40, 0x00FF0000);
            Put32(info + 44, 0x0000FF00);
            Put32(info + 48, 0x000000FF);
            // A zero mask tells readers that the fourth byte carries no alpha; the row loop then
            // writes 0 there.
            Put32(info + 52, alpha != nullptr ? 0xFF000000u : 0);
            Put32(info + 56, 0x73524742);  // 'sRGB'
        }
        for (int i = 0; i < colours; ++i) {
            u8* e = &head[14 + infoSize + static_cast<size_t>(i) * 4];
            if (pal != nullptr && i < pal->count) {
                e[0] = pal->entries[i].blue;
                e[1] = pal->entries[i].green;
                e[2] = pal->entries[i].red;
            } else {
                e[0] = e[1] = e[2] = static_cast<u8>(i);
            }
        }
        if (const u32 e = out->Write(head.data(), static_cast<u32>(head.size()))) return e;
        // Starts as zeros and only the pixel bytes are overwritten, so the padding at the end of
        // each row stays 0.
        std::vector<u8> line(stride, 0);
        const int step = d / 8;
        for (int y = h - 1; y >= 0; --y) {
            const u8* row = pixels + static_cast<ptrdiff_t>(p) * y;
            std::memcpy(line.data(), row, static_cast<size_t>(w) * step);
            if (d == 32) {
                const u8* a = alpha != nullptr ? alpha + static_cast<ptrdiff_t>(alphaPitch) * y : nullptr;
                // Replaces whatever the caller had in the fourth byte, since alpha comes from the
                // separate plane.
                for (int x = 0; x < w; ++x) line[static_cast<size_t>(x) * 4 + 3] = a != nullptr ? a[x] : 0;
            }
            if (const u32 e = out->Write(line.data(), stride)) return e;
        }
        return 0;
    }

    // Top row first, rowBytes a row, in the depth given to Describe.
    std::vector<u8> picture_;
    // One byte a pixel at width a row, the layout alpha_ has; used only when the picture has
    // alpha.
    std::vector<u8> pictureAlpha_;
};

}  // namespace

KORVEL_PLUGIN_EXPORT u32 KORVEL_STDCALL GetFilterID() { return kID; }

KORVEL_PLUGIN_EXPORT const char* KORVEL_STDCALL GetFilterName() { return kName; }

KORVEL_PLUGIN_EXPORT u32 KORVEL_STDCALL GetPriority() { return 100; }

KORVEL_PLUGIN_EXPORT const char** KORVEL_STDCALL GetFilterExts() {
    // Static, so the returned pointer stays valid after the call; the null pointer ends the list.
    static const char* exts[] = {"bmp", "dib", "rle", nullptr};
    return exts;
}

// The same test as BmpFilter::CanRead, available without creating a filter.
KORVEL_PLUGIN_EXPORT int KORVEL_STDCALL CanReadFile(cInputStream* stream) {
    u8 head[18];
    return stream->Read(head, sizeof head) == 0 && LooksLikeBmp(head, sizeof head) ? 1 : 0;
}

KORVEL_PLUGIN_EXPORT void* KORVEL_STDCALL CreateFilter(int) {
    // Converted to cImageFilter* before it becomes a void*, because the caller can only cast back
    // to the exact type that was stored. A failed allocation returns null, and Delete on the
    // object releases it.
    return static_cast<cImageFilter*>(new (std::nothrow) BmpFilter());
}
