// Image plug-in for the Netpbm formats: binary greymaps ("P5"), pixmaps ("P6") and arbitrary maps
// ("P7": GRAYSCALE, GRAYSCALE_ALPHA, RGB, RGB_ALPHA), with samples of one byte (maxval up to
// 255). Several images of one size and kind back to back in a file are the frames of an
// animation. Greymaps come as 8-bit images with a grey palette, pixmaps as 24 bits, images with
// alpha as 32 bits with an alpha plane.
//
// Saving: 8-bit images with a grey palette as greymaps, other 8-bit images and 24- and 32-bit ones
// as pixmaps, 32-bit images with an alpha plane as RGB_ALPHA maps; animations as frames of one
// kind back to back.
//
// The filter base class is built into the module, which imports nothing but the system.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

#include "korvel/filter.h"
#include "korvel/imagefile.h"
#include "korvel/stream.h"

using namespace korvel;

namespace {

#if defined(NETPBM_FILTER_AS_BMP)
// A build for tests of the identifier saved by default.
constexpr char kCode[5] = "BMP ";
#else
constexpr char kCode[5] = "PNM ";
#endif
constexpr u32 kID = FourCharCode(kCode);
constexpr const char* kName = "Netpbm image";

// Headers longer than this are not taken for Netpbm.
constexpr int kMaxHeader = 1024;
// Sizes beyond this are refused before anything is allocated: a row of the widest image, at four
// bytes a pixel, stays far inside 32 bits.
constexpr int kMaxSide = 1 << 16;

constexpr u32 kBadData = IMAGE_ERR_UNKNOWN;

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The header of one image, and the bytes of its raster.
struct Header {
    int kind = 0;  // 5, 6 or 7
    int width = 0;
    int height = 0;
    int channels = 0;  // 1 grey, 2 grey and alpha, 3 RGB, 4 RGB and alpha
    int maxval = 0;
    bool Same(const Header& o) const {
        return kind == o.kind && width == o.width && height == o.height && channels == o.channels && maxval == o.maxval;
    }
    // 64 bits: the largest sides times four channels pass 32.
    u64 RasterBytes() const { return static_cast<u64>(width) * static_cast<u64>(height) * static_cast<u64>(channels); }
};

// Reads the header byte by byte, leaving the stream at the first raster byte.
class HeaderReader {
public:
    explicit HeaderReader(cInputStream* s) : stream_(s) {}

    bool Read(Header* h) {
        int p = Next();
        int k = Next();
        if (p != 'P' || (k != '5' && k != '6' && k != '7')) return false;
        h->kind = k - '0';
        if (h->kind == 7) return ReadArbitrary(h);
        h->channels = h->kind == 5 ? 1 : 3;
        if (!Number(&h->width) || !Number(&h->height) || !Number(&h->maxval)) return false;
        // Exactly one whitespace byte ends the header: the one that ended maxval.
        return IsSpace(pending_) && Valid(*h);
    }

private:
    int Next() {
        if (++used_ > kMaxHeader) return -1;
        u8 c = 0;
        return stream_->ReadByte(&c) == 0 ? c : -1;
    }

    static bool Valid(const Header& h) {
        return h.width > 0 && h.height > 0 && h.width <= kMaxSide && h.height <= kMaxSide && h.maxval > 0 &&
               h.maxval <= 255 && h.channels >= 1 && h.channels <= 4;
    }

    // A decimal number after whitespace and comments. The byte that ends it (whitespace or the
    // start of a comment) is read and kept in pending_ for the next number.
    bool Number(int* out) {
        int c = pending_ != 0 ? pending_ : Next();
        for (;;) {
            while (IsSpace(c)) c = Next();
            if (c != '#') break;
            while (c != '\n' && c != '\r' && c != -1) c = Next();
        }
        if (c < '0' || c > '9') return false;
        long value = 0;
        while (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            if (value > kMaxSide) return false;
            c = Next();
        }
        *out = static_cast<int>(value);
        pending_ = c;
        return IsSpace(c) || c == '#';
    }

    // A whole field of decimal digits that fits an int: no sign, nothing after it. (A value
    // past the int range must not wrap into a small one.)
    static bool Decimal(const char* text, int* out) {
        if (*text < '0' || *text > '9') return false;
        const char* end = text + std::strlen(text);
        const std::from_chars_result r = std::from_chars(text, end, *out);
        return r.ec == std::errc() && r.ptr == end;
    }

    // One line of the P7 header into buffer (without its end); false at the end of the data.
    bool Line(char* buffer, size_t size) {
        size_t n = 0;
        int c = Next();
        while (c != '\n') {
            if (c == -1) return false;
            if (n + 1 < size) buffer[n++] = static_cast<char>(c);
            c = Next();
        }
        buffer[n] = '\0';
        return true;
    }

    bool ReadArbitrary(Header* h) {
        if (Next() != '\n') return false;
        char tuple[32] = "";
        char line[128];
        for (;;) {
            if (!Line(line, sizeof line)) return false;
            if (line[0] == '#' || line[0] == '\0') continue;
            if (std::strcmp(line, "ENDHDR") == 0) break;
            char key[16];
            char value[32];
            // A key and one value, each whole: a longer token is refused, not cut short.
            int end = 0;
            if (std::sscanf(line, " %15s %31s%n", key, value, &end) != 2) return false;
            if (line[end] != '\0' && !IsSpace(static_cast<u8>(line[end]))) return false;
            if (std::strlen(key) == sizeof key - 1 || std::strlen(value) == sizeof value - 1) return false;
            if (std::strcmp(key, "TUPLTYPE") == 0) {
                std::snprintf(tuple, sizeof tuple, "%s", value);
                continue;
            }
            int number = 0;
            if (!Decimal(value, &number)) return false;
            if (std::strcmp(key, "WIDTH") == 0)
                h->width = number;
            else if (std::strcmp(key, "HEIGHT") == 0)
                h->height = number;
            else if (std::strcmp(key, "DEPTH") == 0)
                h->channels = number;
            else if (std::strcmp(key, "MAXVAL") == 0)
                h->maxval = number;
            else
                return false;
        }
        const int expected = std::strcmp(tuple, "GRAYSCALE") == 0         ? 1
                             : std::strcmp(tuple, "GRAYSCALE_ALPHA") == 0 ? 2
                             : std::strcmp(tuple, "RGB") == 0             ? 3
                             : std::strcmp(tuple, "RGB_ALPHA") == 0       ? 4
                                                                          : 0;
        return expected != 0 && expected == h->channels && Valid(*h);
    }

    cInputStream* stream_;
    int used_ = 0;
    int pending_ = 0;
};

bool LooksLikeNetpbm(cInputStream* stream) {
    u8 head[3] = {};
    return stream->Read(head, 3) == 0 && head[0] == 'P' && (head[1] == '5' || head[1] == '6' || head[1] == '7') &&
           IsSpace(head[2]);
}

u32 WriteText(cOutputStream* out, const char* text) { return out->Write(text, static_cast<u32>(std::strlen(text))); }

bool IsGrey(const ImagePalette* palette) {
    if (palette == nullptr) return false;
    for (int i = 0; i < palette->count; ++i) {
        const PaletteEntry& e = palette->entries[i];
        if (e.red != e.green || e.green != e.blue) return false;
    }
    return true;
}

class NetpbmFilter final : public cImageFilter {
public:
    ~NetpbmFilter() { delete[] row_; }

    cImageFilter* DeletingDestructor(u32 flags) override {
        if (flags & 1u) {
            delete this;
        } else {
            this->~NetpbmFilter();
        }
        return this;
    }
    void Delete() override { DeletingDestructor(1); }
    u32 GetID() override { return kID; }
    const char* GetName() override { return kName; }
    u32 GetSaveDepths() override { return IMAGE_SAVE_8 | IMAGE_SAVE_24 | IMAGE_SAVE_32; }
    int CanRead(cInputStream* stream) override { return LooksLikeNetpbm(stream) ? 1 : 0; }
    int HandlesImages() override { return 1; }
    int HandlesAnimations() override { return 1; }
    int CanSave() override { return 1; }
    int CanSaveAnimation() override { return 1; }
    int IsAnimation() override { return frameCount > 1 ? 1 : 0; }

    u32 ReadHeader(cInputStream* stream) override {
        HeaderReader reader(stream);
        if (!reader.Read(&header_)) return kBadData;
        const i32 size = stream->GetSize();
        const i32 raster = stream->GetPosition();
        firstRaster_ = raster;
        if (raster < 0 || size < raster || static_cast<u64>(size - raster) < header_.RasterBytes()) return kBadData;
        width = header_.width;
        height = header_.height;
        depth = header_.channels == 1 ? 8 : header_.channels == 3 ? 24 : 32;
        hasAlpha = header_.channels == 2 || header_.channels == 4 ? 1 : 0;
        ComputeRowBytes();
        pitch = rowBytes;
        if (depth == 8) {
            if (!CreatePalette(256)) return IMAGE_ERR_OUT_OF_MEMORY;
            for (int i = 0; i < 256; ++i) {
                const u8 v = static_cast<u8>(i);
                palette->entries[i] = PaletteEntry{v, v, v, 0};
            }
        }
        delete[] row_;
        row_ = new (std::nothrow) u8[static_cast<size_t>(header_.width) * 4 + static_cast<size_t>(header_.width) * 4];
        if (row_ == nullptr) return IMAGE_ERR_OUT_OF_MEMORY;
        frameCount = CountFrames(stream, size);
        frameIndex = -1;
        stream->Seek(firstRaster_, STREAM_SEEK_SET);
        return 0;
    }

    u32 ReadImage(cInputStream* stream, u8* pixels, int outPitch, u8* alphaPixels, int alphaPitch) override {
        if (row_ == nullptr || pixels == nullptr) return IMAGE_ERR_ARGUMENT;
        if (rewound_) {
            if (stream->Seek(firstRaster_, STREAM_SEEK_SET) != firstRaster_) return kBadData;
            rewound_ = false;
        }
        if (frameIndex + 1 >= frameCount) return IMAGE_ERR_NOT_OPEN;
        if (frameIndex >= 0) {
            Header next;
            if (!SkipToHeader(stream) || !HeaderReader(stream).Read(&next) || !next.Same(header_)) return kBadData;
        }
        const int channels = header_.channels;
        const size_t samples = static_cast<size_t>(header_.width) * channels;
        u8* in = row_;
        u8* native = row_ + static_cast<size_t>(header_.width) * 4;
        for (int y = 0; y < header_.height; ++y) {
            if (const u32 e = stream->Read(in, static_cast<u32>(samples))) return e;
            if (header_.maxval != 255)
                for (size_t i = 0; i < samples; ++i)
                    in[i] = static_cast<u8>(in[i] >= header_.maxval ? 255 : in[i] * 255 / header_.maxval);
            u8* alphaRow = alphaPixels != nullptr ? alphaPixels + static_cast<ptrdiff_t>(alphaPitch) * y : nullptr;
            for (int x = 0; x < header_.width; ++x) {
                const u8* s = in + static_cast<size_t>(x) * channels;
                if (channels <= 2 && depth == 8) {
                    native[x] = s[0];
                } else if (channels <= 2) {
                    u8* d = native + static_cast<size_t>(x) * 4;
                    d[0] = d[1] = d[2] = s[0];
                    d[3] = 0;
                } else {
                    u8* d = native + static_cast<size_t>(x) * bytesPerPixel;
                    d[0] = s[2];
                    d[1] = s[1];
                    d[2] = s[0];
                    if (bytesPerPixel == 4) d[3] = 0;
                }
                if (alphaRow != nullptr) alphaRow[x] = channels == 2 ? s[1] : channels == 4 ? s[3] : 255;
            }
            ConvertPixels(pixels + static_cast<ptrdiff_t>(outPitch) * y, native, header_.width);
        }
        ++frameIndex;
        return 0;
    }

    // The stream goes back to the first raster on the next read.
    void Rewind() override {
        frameIndex = -1;
        rewound_ = true;
    }

    u32 SaveImage(cOutputStream* stream, const u8* pixels, int w, int h, int d, int p, const ImagePalette* pal,
                  const u8* alphaPixels, int alphaPitch) override {
        return WriteImage(stream, pixels, w, h, d, p, pal, alphaPixels, alphaPitch);
    }

    u32 BeginSaveAnimation(cOutputStream*, int w, int h, int d, int, int, int, int, int, int) override {
        if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || (d != 8 && d != 24 && d != 32))
            return IMAGE_ERR_ARGUMENT;
        width = w;
        height = h;
        depth = d;
        ComputeRowBytes();
        pitch = rowBytes;
        frameIndex = -1;
        return 0;
    }

    u32 SaveFrame(cOutputStream* stream, const u8*, const u8* pixels, int w, int h, int p, int d,
                  const ImagePalette* pal, int, int, int, int, int) override {
        // Later frames come without a palette: they keep the first frame's.
        if (pal != nullptr && d == 8) {
            if (!CreatePalette(pal->count)) return IMAGE_ERR_OUT_OF_MEMORY;
            std::memcpy(palette->entries, pal->entries, static_cast<size_t>(palette->count) * 4);
        }
        const u32 e = WriteImage(stream, pixels, w, h, d, p, d == 8 ? palette : nullptr, nullptr, 0);
        if (e == 0) ++frameIndex;
        return e;
    }

private:
    // Frames after the first that follow it whole and alike.
    int CountFrames(cInputStream* stream, i32 size) {
        int count = 1;
        i32 next = firstRaster_ + static_cast<i32>(header_.RasterBytes());
        while (next < size) {
            if (stream->Seek(next, STREAM_SEEK_SET) != next || !SkipToHeader(stream)) break;
            Header h;
            if (!HeaderReader(stream).Read(&h) || !h.Same(header_)) break;
            const i32 raster = stream->GetPosition();
            if (raster < 0 || raster > size || static_cast<u64>(size - raster) < header_.RasterBytes()) break;
            ++count;
            next = raster + static_cast<i32>(header_.RasterBytes());
        }
        return count;
    }

    // Whitespace between images is passed over; the stream is left at the next header.
    bool SkipToHeader(cInputStream* stream) {
        for (;;) {
            const i32 at = stream->GetPosition();
            u8 c = 0;
            if (stream->ReadByte(&c) != 0) return false;
            if (!IsSpace(c)) return stream->Seek(at, STREAM_SEEK_SET) == at;
        }
    }

    u32 WriteImage(cOutputStream* out, const u8* pixels, int w, int h, int d, int p, const ImagePalette* pal,
                   const u8* alphaPixels, int alphaPitch) {
        if (out == nullptr || pixels == nullptr || w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide)
            return IMAGE_ERR_ARGUMENT;
        if (d != 8 && d != 24 && d != 32) return IMAGE_ERR_DEPTH;
        const bool grey = d == 8 && IsGrey(pal);
        const bool alpha = d == 32 && alphaPixels != nullptr;
        const int channels = grey ? 1 : alpha ? 4 : 3;
        char text[160];
        if (alpha)
            std::snprintf(text, sizeof text,
                          "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", w, h);
        else
            std::snprintf(text, sizeof text, "P%d\n%d %d\n255\n", grey ? 5 : 6, w, h);
        if (const u32 e = WriteText(out, text)) return e;
        u8* line = new (std::nothrow) u8[static_cast<size_t>(w) * channels];
        if (line == nullptr) return IMAGE_ERR_OUT_OF_MEMORY;
        const int step = (d + 1) / 8;
        u32 result = 0;
        for (int y = 0; y < h && result == 0; ++y) {
            const u8* row = pixels + static_cast<ptrdiff_t>(p) * y;
            const u8* alphaRow = alpha ? alphaPixels + static_cast<ptrdiff_t>(alphaPitch) * y : nullptr;
            for (int x = 0; x < w; ++x) {
                u8* o = line + static_cast<size_t>(x) * channels;
                if (d == 8) {
                    const u8 index = row[x];
                    PaletteEntry e{index, index, index, 0};
                    if (pal != nullptr) e = index < pal->count ? pal->entries[index] : PaletteEntry{0, 0, 0, 0};
                    o[0] = e.red;
                    if (!grey) {
                        o[1] = e.green;
                        o[2] = e.blue;
                    }
                } else {
                    const u8* s = row + static_cast<size_t>(x) * step;
                    o[0] = s[2];
                    o[1] = s[1];
                    o[2] = s[0];
                    if (alpha) o[3] = alphaRow[x];
                }
            }
            result = out->Write(line, static_cast<u32>(w) * channels);
        }
        delete[] line;
        return result;
    }

    Header header_;
    u8* row_ = nullptr;  // one row of samples, then one native row
    i32 firstRaster_ = 0;
    bool rewound_ = false;
};

}  // namespace

KORVEL_PLUGIN_EXPORT u32 KORVEL_STDCALL GetFilterID() { return kID; }

KORVEL_PLUGIN_EXPORT const char* KORVEL_STDCALL GetFilterName() { return kName; }

KORVEL_PLUGIN_EXPORT u32 KORVEL_STDCALL GetPriority() { return 200; }

KORVEL_PLUGIN_EXPORT const char** KORVEL_STDCALL GetFilterExts() {
    static const char* exts[] = {"pnm", "pgm", "ppm", "pam", nullptr};
    return exts;
}

KORVEL_PLUGIN_EXPORT int KORVEL_STDCALL CanReadFile(cInputStream* stream) { return LooksLikeNetpbm(stream) ? 1 : 0; }

KORVEL_PLUGIN_EXPORT void* KORVEL_STDCALL CreateFilter(int) {
    return static_cast<cImageFilter*>(new (std::nothrow) NetpbmFilter());
}
