// Image plug-in for PNG files ("PNG "), over libpng.
//
// Reading: every colour type and bit depth, interlaced or not; gamma and colour chunks are left
// alone (samples come as stored). Palette and grey images below 16 bits come as 8-bit images with
// their palette (a grey ramp for grey ones); true-colour images as 32 bits without alpha (the
// rows libpng fills directly, a fourth byte of 0 after each pixel). A tRNS colour key that
// names exactly one colour (grey and RGB keys at 8 bits and less, a palette with one fully
// transparent entry whose colour no other entry shares) becomes the image's transparent colour;
// any other transparency, and an alpha channel, an alpha plane on a 32-bit image. 16-bit samples
// are rounded to 8 bits.
//
// Saving: 8-bit images as palette images, 24-bit ones as RGB, 32-bit ones as RGBA when they come
// with an alpha plane and as RGB otherwise. SetOption (0 to 9) sets the compression level
// (default 6).
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include "../common/image_plugin.h"
#include "png_rows.h"

using namespace korvel;
using namespace korvel::plugin;

namespace {

constexpr char kCode[5] = "PNG ";
constexpr u32 kID = FourCharCode(kCode);
constexpr const char* kName = "PNG image";
constexpr u8 kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// What an error callback leaves for the code that called libpng.
struct Jump {
    std::jmp_buf buffer;
    u32 error = kBadData;
};

void OnError(png_structp png, png_const_charp) { std::longjmp(static_cast<Jump*>(png_get_error_ptr(png))->buffer, 1); }
void OnWarning(png_structp, png_const_charp) {}

// The data comes from the caller's stream as libpng asks for it (no copy of the whole file).
void ReadFromStream(png_structp png, png_bytep out, size_t count) {
    auto* stream = static_cast<cInputStream*>(png_get_io_ptr(png));
    if (count > 0x7FFFFFFF || stream->Read(out, static_cast<u32>(count)) != 0) png_error(png, "read past the end of the data");
}

struct Sink {
    cOutputStream* out;
    Jump* jump;
};

void WriteToStream(png_structp png, png_bytep data, size_t count) {
    auto* s = static_cast<Sink*>(png_get_io_ptr(png));
    if (const u32 e = s->out->Write(data, static_cast<u32>(count))) {
        s->jump->error = e;
        png_error(png, "write failed");
    }
}
void FlushStream(png_structp) {}

// One libpng read structure with its info, freed on every path out.
class Reader {
public:
    Reader(cInputStream* stream, Jump* jump) {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, jump, OnError, OnWarning);
        if (png_ != nullptr) info_ = png_create_info_struct(png_);
        if (png_ != nullptr) {
            png_set_read_fn(png_, stream, ReadFromStream);
            png_set_user_limits(png_, kMaxSide, kMaxSide);
#if defined(PNG_IGNORE_ADLER32)
            // The zlib stream's own checksum repeats what the CRC of every IDAT chunk already
            // guarantees (damaged chunks are still refused), and costs about 5 % of a decode.
            png_set_option(png_, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
        }
    }
    ~Reader() { png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr); }
    bool Ok() const { return png_ != nullptr && info_ != nullptr; }
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// How an image is delivered.
struct Layout {
    int depth = 24;
    bool alpha = false;
    bool key = false;
    bool rgbRows = false;  // 8-bit RGB rows read as stored and widened here (png_rows.h; faster than libpng's filler)
    u8 keyRgb[3] = {};
    std::vector<u8> paletteRgb;  // for depth 8
};

class PngFilter final : public Filter {
public:
    u32 GetID() override { return kID; }
    const char* GetName() override { return kName; }
    u32 GetSaveDepths() override { return IMAGE_SAVE_8 | IMAGE_SAVE_24 | IMAGE_SAVE_32; }
    int CanRead(cInputStream* stream) override { return StartsWith(stream, kSignature, 8) ? 1 : 0; }
    int CanSave() override { return 1; }
    void SetOption(int value) override {
        if (value >= 0 && value <= 9) level_ = value;
    }

    u32 ReadHeader(cInputStream* stream) override {
        start_ = stream->GetPosition();
        Jump jump;
        Reader r(stream, &jump);
        if (!r.Ok()) return IMAGE_ERR_OUT_OF_MEMORY;
        if (setjmp(jump.buffer)) return jump.error;
        png_read_info(r.png_, r.info_);
        const u32 w = png_get_image_width(r.png_, r.info_);
        const u32 h = png_get_image_height(r.png_, r.info_);
        if (!SizeAllowed(w, h)) return kBadData;
        layout_ = Layout();
        if (!Plan(r.png_, r.info_, &layout_)) return kBadData;
        if (const u32 e = Describe(static_cast<int>(w), static_cast<int>(h), layout_.depth, layout_.alpha)) return e;
        if (layout_.depth == 8 &&
            !SetPalette(layout_.paletteRgb.data(), static_cast<int>(layout_.paletteRgb.size() / 3)))
            return IMAGE_ERR_OUT_OF_MEMORY;
        if (layout_.key) SetKey(layout_.keyRgb[0], layout_.keyRgb[1], layout_.keyRgb[2]);
        return 0;
    }

    u32 SaveImage(cOutputStream* out, const u8* pixels, int w, int h, int d, int p, const ImagePalette* pal,
                  const u8* alpha, int alphaPitch) override {
        if (!SaveArgumentsValid(out, pixels, w, h)) return IMAGE_ERR_ARGUMENT;
        if (d != 8 && d != 24 && d != 32) return IMAGE_ERR_DEPTH;
        std::vector<u8> line;
        try {
            line.resize(static_cast<size_t>(w) * 4);
        } catch (const std::bad_alloc&) {
            return IMAGE_ERR_OUT_OF_MEMORY;
        }
        return Write(out, pixels, w, h, d, p, pal, d == 32 ? alpha : nullptr, alphaPitch, line.data());
    }

protected:
    u32 DecodeFrame(int) override {
        if (input_ == nullptr || input_->Seek(start_, STREAM_SEEK_SET) != start_) return kBadData;
        Jump jump;
        Reader r(input_, &jump);
        if (!r.Ok()) return IMAGE_ERR_OUT_OF_MEMORY;
        std::vector<png_bytep> rows(static_cast<size_t>(height));
        std::vector<u8> rgba;
        std::vector<u8> rgb(layout_.rgbRows ? static_cast<size_t>(width) * 3 : 0);
        // Images with alpha come as RGBA rows, split into the native rows and the plane.
        if (layout_.alpha) rgba.resize(static_cast<size_t>(width) * 4 * height);
        for (int y = 0; y < height; ++y)
            rows[static_cast<size_t>(y)] = layout_.alpha ? &rgba[static_cast<size_t>(width) * 4 * y] : NativeRow(y);
        Layout again;
        if (setjmp(jump.buffer)) return jump.error;
        png_read_info(r.png_, r.info_);
        if (!Plan(r.png_, r.info_, &again)) return kBadData;
        png_set_interlace_handling(r.png_);
        png_read_update_info(r.png_, r.info_);
        if (again.rgbRows) {
            if (png_get_rowbytes(r.png_, r.info_) != static_cast<size_t>(width) * 3) return kBadData;
            const png_rows::WidenRow widen = png_rows::ChosenWiden();
            for (int y = 0; y < height; ++y) {
                png_read_row(r.png_, rgb.data(), nullptr);
                widen(NativeRow(y), rgb.data(), width);
            }
            png_read_end(r.png_, nullptr);
            return 0;
        }
        const size_t expected = layout_.alpha ? static_cast<size_t>(width) * 4 : static_cast<size_t>(rowBytes);
        if (png_get_rowbytes(r.png_, r.info_) != expected) return kBadData;
        png_read_image(r.png_, rows.data());
        // The end: a file cut short inside or after the pixels is damaged.
        png_read_end(r.png_, nullptr);
        if (layout_.alpha) {
            for (int y = 0; y < height; ++y) {
                const u8* s = rows[static_cast<size_t>(y)];
                u8* d = NativeRow(y);
                u8* a = AlphaRow(y);
                for (int x = 0; x < width; ++x, s += 4, d += 4) {
                    d[0] = s[0];
                    d[1] = s[1];
                    d[2] = s[2];
                    d[3] = 0;
                    a[x] = s[3];
                }
            }
        }
        return 0;
    }

private:
    // Sets the transformations for the image's delivery and fills in the layout.
    static bool Plan(png_structp png, png_infop info, Layout* out) {
        const int type = png_get_color_type(png, info);
        const int bits = png_get_bit_depth(png, info);
        png_bytep trnsAlpha = nullptr;
        int trnsCount = 0;
        png_color_16p trnsColour = nullptr;
        const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) &&
                          png_get_tRNS(png, info, &trnsAlpha, &trnsCount, &trnsColour) != 0;
        png_set_scale_16(png);
        // Colours come blue first, except in plain 8-bit RGB rows, which are reordered here.
        const bool rgbRows = type == PNG_COLOR_TYPE_RGB && bits == 8 && !trns &&
                             png_get_interlace_type(png, info) == PNG_INTERLACE_NONE;
        if (!rgbRows) png_set_bgr(png);
        switch (type) {
            case PNG_COLOR_TYPE_PALETTE: {
                png_colorp colours = nullptr;
                int count = 0;
                if (!png_get_PLTE(png, info, &colours, &count) || count <= 0) return false;
                // A key: one entry fully transparent, the others opaque, its colour nobody else's.
                int clear = -1;
                bool simple = true;
                for (int i = 0; trns && i < trnsCount && i < count; ++i) {
                    if (trnsAlpha[i] == 255) continue;
                    if (trnsAlpha[i] != 0 || clear >= 0) simple = false;
                    clear = i;
                }
                for (int i = 0; simple && clear >= 0 && i < count; ++i)
                    if (i != clear && colours[i].red == colours[clear].red && colours[i].green == colours[clear].green &&
                        colours[i].blue == colours[clear].blue)
                        simple = false;
                if (!simple) {
                    png_set_palette_to_rgb(png);
                    png_set_tRNS_to_alpha(png);
                    out->depth = 32;
                    out->alpha = true;
                    return true;
                }
                png_set_packing(png);
                out->depth = 8;
                out->paletteRgb.resize(static_cast<size_t>(count) * 3);
                for (int i = 0; i < count; ++i) {
                    out->paletteRgb[static_cast<size_t>(i) * 3] = colours[i].red;
                    out->paletteRgb[static_cast<size_t>(i) * 3 + 1] = colours[i].green;
                    out->paletteRgb[static_cast<size_t>(i) * 3 + 2] = colours[i].blue;
                }
                if (clear >= 0) {
                    out->key = true;
                    out->keyRgb[0] = colours[clear].red;
                    out->keyRgb[1] = colours[clear].green;
                    out->keyRgb[2] = colours[clear].blue;
                }
                return true;
            }
            case PNG_COLOR_TYPE_GRAY:
                if (bits == 16 && trns) {
                    png_set_tRNS_to_alpha(png);
                    png_set_gray_to_rgb(png);
                    out->depth = 32;
                    out->alpha = true;
                    return true;
                }
                png_set_expand_gray_1_2_4_to_8(png);
                out->depth = 8;
                out->paletteRgb.resize(256 * 3);
                for (int i = 0; i < 256; ++i) std::memset(&out->paletteRgb[static_cast<size_t>(i) * 3], i, 3);
                if (trns && trnsColour != nullptr) {
                    const u32 max = (1u << bits) - 1;
                    if (trnsColour->gray <= max) {
                        out->key = true;
                        std::memset(out->keyRgb, static_cast<int>(trnsColour->gray * 255 / max), 3);
                    }
                }
                return true;
            case PNG_COLOR_TYPE_RGB:
                if (trns && bits == 16) {
                    png_set_tRNS_to_alpha(png);
                    out->depth = 32;
                    out->alpha = true;
                    return true;
                }
                if (trns && trnsColour != nullptr) {
                    out->key = true;
                    out->keyRgb[0] = static_cast<u8>(trnsColour->red);
                    out->keyRgb[1] = static_cast<u8>(trnsColour->green);
                    out->keyRgb[2] = static_cast<u8>(trnsColour->blue);
                }
                if (rgbRows)
                    out->rgbRows = true;
                else
                    png_set_filler(png, 0, PNG_FILLER_AFTER);
                out->depth = 32;
                return true;
            case PNG_COLOR_TYPE_GRAY_ALPHA:
                png_set_gray_to_rgb(png);
                out->depth = 32;
                out->alpha = true;
                return true;
            case PNG_COLOR_TYPE_RGB_ALPHA:
                out->depth = 32;
                out->alpha = true;
                return true;
            default:
                return false;
        }
    }

    u32 Write(cOutputStream* out, const u8* pixels, int w, int h, int d, int p, const ImagePalette* pal,
              const u8* alpha, int alphaPitch, u8* line) {
        Jump jump;
        jump.error = IMAGE_ERR_OUT_OF_MEMORY;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &jump, OnError, OnWarning);
        png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
        if (info == nullptr) {
            png_destroy_write_struct(&png, nullptr);
            return IMAGE_ERR_OUT_OF_MEMORY;
        }
        Sink sink{out, &jump};
        if (setjmp(jump.buffer)) {
            png_destroy_write_struct(&png, &info);
            return jump.error;
        }
        png_set_write_fn(png, &sink, WriteToStream, FlushStream);
        png_set_compression_level(png, level_);
        const SourceRows rows(pixels, w, d, p, pal, alpha, alphaPitch);
        if (d == 8) {
            png_color colours[256];
            const int count = pal != nullptr && pal->count > 0 ? pal->count : 256;
            for (int i = 0; i < count; ++i) {
                colours[i].red = pal != nullptr ? pal->entries[i].red : static_cast<u8>(i);
                colours[i].green = pal != nullptr ? pal->entries[i].green : static_cast<u8>(i);
                colours[i].blue = pal != nullptr ? pal->entries[i].blue : static_cast<u8>(i);
            }
            png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_PALETTE,
                         PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_set_PLTE(png, info, colours, count);
        } else {
            png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                         alpha != nullptr ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        }
        png_write_info(png, info);
        // 24 and 32-bit rows go to libpng as they are: blue first, the fourth byte dropped or
        // replaced by the alpha plane's.
        if (d != 8) png_set_bgr(png);
        if (d == 32 && alpha == nullptr) png_set_filler(png, 0, PNG_FILLER_AFTER);
        for (int y = 0; y < h; ++y) {
            const u8* src = rows.Raw(y);
            if (d == 8) {
                // Indices past a short palette are written as entry 0.
                const int count = pal != nullptr && pal->count > 0 ? pal->count : 256;
                for (int x = 0; x < w; ++x) line[x] = src[x] < count ? src[x] : 0;
            } else if (alpha != nullptr) {
                const u8* a = alpha + static_cast<ptrdiff_t>(alphaPitch) * y;
                std::memcpy(line, src, static_cast<size_t>(w) * 4);
                for (int x = 0; x < w; ++x) line[x * 4 + 3] = a[x];
            } else {
                png_write_row(png, const_cast<u8*>(src));
                continue;
            }
            png_write_row(png, line);
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        return 0;
    }

    Layout layout_;
    i32 start_ = 0;  // where the file starts in the stream
    int level_ = 6;
};

}  // namespace

KORVEL_PLUGIN_EXPORT u32 KORVEL_STDCALL GetFilterID() { return kID; }

KORVEL_PLUGIN_EXPORT const char* KORVEL_STDCALL GetFilterName() { return kName; }

KORVEL_PLUGIN_EXPORT u32 KORVEL_STDCALL GetPriority() { return 100; }

KORVEL_PLUGIN_EXPORT const char** KORVEL_STDCALL GetFilterExts() {
    static const char* exts[] = {"png", nullptr};
    return exts;
}

KORVEL_PLUGIN_EXPORT int KORVEL_STDCALL CanReadFile(cInputStream* stream) {
    return StartsWith(stream, kSignature, 8) ? 1 : 0;
}

KORVEL_PLUGIN_EXPORT void* KORVEL_STDCALL CreateFilter(int) {
    return static_cast<cImageFilter*>(new (std::nothrow) PngFilter());
}
