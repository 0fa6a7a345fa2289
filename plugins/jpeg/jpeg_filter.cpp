// Image plug-in for JPEG files ("JPEG"), over libjpeg-turbo.
//
// Reading: baseline and progressive files, greyscale (an 8-bit image with a grey palette), YCbCr
// and RGB (32 bits without alpha, the rows libjpeg-turbo writes fastest), CMYK and YCCK (the same,
// the inks taken as Adobe writes them: inverted). The
// EXIF orientation is ignored unless option 0x100 asks for it (see SetOption).
//
// Saving: 8-bit images with a grey palette as greyscale files, everything else as YCbCr (alpha
// dropped). SetOption: 1 to 100 sets the quality (default 90); 0x100 applies the orientation of
// EXIF data when reading, 0x200 ignores it again.
#include <cstdio>
// jpeglib.h needs size_t and FILE before it.
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include "../common/image_plugin.h"

using namespace korvel;
using namespace korvel::plugin;

namespace {

constexpr char kCode[5] = "JPEG";
constexpr u32 kID = FourCharCode(kCode);
constexpr const char* kName = "JPEG image";
constexpr int kOrient = 0x100;
constexpr int kNoOrient = 0x200;

// The callbacks below cast info->err back to this type, so base has to stay the first member. The
// codec object keeps only a pointer to it, so it must live as long as that object is in use.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    bool damaged;
};

// libjpeg requires that error_exit never returns. The jump goes back to the setjmp point of the
// running method, which destroys its codec object and returns an error code. No destructors are
// run on the way.
void OnError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1); }
// A warning about corrupt data (a file cut short, a bad code, a segment ended early) is an error
// here: a picture with made-up parts is not reported as read. Stray bytes between markers are
// passed over, as every reader does.
void OnMessage(j_common_ptr info, int level) {
    auto* e = reinterpret_cast<ErrorManager*>(info->err);
    // libjpeg passes warnings with a negative level and trace messages with 0 or more. Only the
    // flag is set and decoding goes on; DecodeFrame looks at it once the picture is through.
    if (level < 0 && e->base.msg_code != JWRN_EXTRANEOUS_DATA) e->damaged = true;
}
// Drops the text that the standard handler would print to stderr.
void OnOutput(j_common_ptr) {}

// jpeg_std_error fills in the whole handler table, so the replacements have to be set after it.
void InitErrors(ErrorManager* e) {
    jpeg_std_error(&e->base);
    e->damaged = false;
    e->base.error_exit = OnError;
    e->base.emit_message = OnMessage;
    e->base.output_message = OnOutput;
}

// EXIF orientation (1 to 8) from an APP1 marker, or 1.
int ExifOrientation(jpeg_decompress_struct* d) {
    // Files may hold several APP1 markers, some without EXIF data. The first orientation entry
    // found decides; a block without one lets the search go on. The minimum of 14 is the 6-byte
    // signature plus the 8-byte TIFF header.
    for (jpeg_saved_marker_ptr m = d->marker_list; m != nullptr; m = m->next) {
        if (m->marker != JPEG_APP0 + 1 || m->data_length < 14 || std::memcmp(m->data, "Exif\0\0", 6) != 0) continue;
        const u8* t = m->data + 6;
        const size_t size = m->data_length - 6;
        const bool le = t[0] == 'I';
        // Offsets come from the file, so a read past the end of the block yields 0 instead of
        // touching memory. The bytes 01 12 read 0x0112 in big-endian order, and 0x1201 in
        // little-endian order.
        auto r16 = [&](size_t at) -> u32 { return at + 2 > size ? 0 : le ? t[at] | (t[at + 1] << 8) : (t[at] << 8) | t[at + 1]; };
        auto r32 = [&](size_t at) -> u32 {
            return at + 4 > size ? 0 : le ? r16(at) | (r16(at + 2) << 16) : (r16(at) << 16) | r16(at + 2);
        };
        const u32 ifd = r32(4);
        const u32 count = r16(ifd);
        for (u32 i = 0; i < count; ++i) {
            // A directory is a 2-byte count followed by 12-byte entries, so entry 2 of a directory
            // at offset 8 starts at 8 + 2 + 24 = 34.
            const size_t e = ifd + 2 + static_cast<size_t>(i) * 12;
            if (e + 12 > size) break;
            if (r16(e) == 0x0112) {
                // The value field starts 8 bytes into the entry, after tag, type and count. A
                // 16-bit value occupies its first two bytes in either byte order.
                const u32 v = r16(e + 8);
                return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
            }
        }
    }
    return 1;
}

// The fourth byte of each 32-bit pixel set to 0, two pixels at a time (blue, green, red, then the
// fourth byte, in memory order on the little-endian machines both builds run on).
void ClearFourthBytes(u8* row, int count) {
    int x = 0;
    for (; x + 2 <= count; x += 2) {
        u64 v;
        // memcpy lets the row start at an address that is not a multiple of 8.
        std::memcpy(&v, row + x * 4, 8);
        v &= 0x00FFFFFF00FFFFFFull;
        std::memcpy(row + x * 4, &v, 8);
    }
    // The last pixel of an odd count: with 5 pixels the loop handles 0 to 3 and this line clears
    // byte 19.
    if (x < count) row[x * 4 + 3] = 0;
}

// ReadHeader loads the file into file_ and records its size, greyness and orientation; DecodeFrame
// then decodes from file_ with a fresh decompressor and relies on those fields. Saving shares only
// quality_ with the rest.
class JpegFilter final : public Filter {
public:
    u32 GetID() override { return kID; }
    const char* GetName() override { return kName; }
    u32 GetSaveDepths() override { return IMAGE_SAVE_8 | IMAGE_SAVE_24 | IMAGE_SAVE_32; }
    int CanRead(cInputStream* stream) override {
        u8 head[3] = {};
        return stream->Read(head, 3) == 0 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF ? 1 : 0;
    }
    int CanSave() override { return 1; }
    void SetOption(int value) override {
        // One integer carries both kinds of option, which cannot collide because the flags lie
        // above 100. Other values, such as 0 or 101, change nothing.
        if (value >= 1 && value <= 100) quality_ = value;
        // Takes effect at the next ReadHeader, which works out orientation_; a picture whose
        // header is already read keeps its own.
        if (value == kOrient) orient_ = true;
        if (value == kNoOrient) orient_ = false;
    }

    u32 ReadHeader(cInputStream* stream) override {
        if (const u32 e = ReadRest(stream, &file_)) return e;
        jpeg_decompress_struct d;
        ErrorManager errors;
        InitErrors(&errors);
        d.err = &errors.base;
        jpeg_create_decompress(&d);
        if (setjmp(errors.jump)) {
            jpeg_destroy_decompress(&d);
            return kBadData;
        }
        // The decompressor reads straight from file_ without a copy, so the vector must not change
        // before d is destroyed.
        jpeg_mem_src(&d, file_.data(), static_cast<unsigned long>(file_.size()));
        // Must come before jpeg_read_header, which otherwise discards the APP1 data that
        // ExifOrientation walks through.
        jpeg_save_markers(&d, JPEG_APP0 + 1, 0xFFFF);
        jpeg_read_header(&d, TRUE);
        const u32 w = d.image_width, h = d.image_height;
        const bool grey = d.num_components == 1;
        orientation_ = orient_ ? ExifOrientation(&d) : 1;
        jpeg_destroy_decompress(&d);
        if (!SizeAllowed(w, h)) return kBadData;
        grey_ = grey;
        stored_w_ = static_cast<int>(w);
        stored_h_ = static_cast<int>(h);
        // Orientations 5 to 8 exchange the sides: a stored 4000 x 3000 picture with orientation 6
        // is described as 3000 x 4000. The stored sizes stay unturned for DecodeFrame.
        const bool swap = orientation_ >= 5;
        if (const u32 e = Describe(swap ? stored_h_ : stored_w_, swap ? stored_w_ : stored_h_, grey ? 8 : 32, false))
            return e;
        if (grey) {
            u8 ramp[256 * 3];
            // Entry i is the grey i, so decoded grey samples serve directly as palette indices.
            for (int i = 0; i < 256; ++i) std::memset(ramp + i * 3, i, 3);
            if (!SetPalette(ramp, 256)) return IMAGE_ERR_OUT_OF_MEMORY;
        }
        return 0;
    }

    u32 SaveImage(cOutputStream* out, const u8* pixels, int w, int h, int d, int p, const ImagePalette* pal,
                  const u8* alpha, int alphaPitch) override {
        if (!SaveArgumentsValid(out, pixels, w, h)) return IMAGE_ERR_ARGUMENT;
        if (d != 8 && d != 24 && d != 32) return IMAGE_ERR_DEPTH;
        std::vector<u8> line;
        try {
            // Four bytes a pixel, because Write first expands a palette row to RGBA here and then
            // packs it. Owned by this method, the buffer is still released normally when an error
            // inside Write jumps.
            line.resize(static_cast<size_t>(w) * 4);
        } catch (const std::bad_alloc&) {
            return IMAGE_ERR_OUT_OF_MEMORY;
        }
        return Write(out, SourceRows(pixels, w, d, p, pal, nullptr, 0), w, h, d, d == 8 && IsGreyPalette(pal), line.data());
    }

protected:
    u32 DecodeFrame(int) override {
        const int channels = grey_ ? 1 : 4;
        // Unturned pictures are decoded straight into the native rows.
        const bool direct = orientation_ == 1;
        std::vector<u8> stored(direct ? 0 : static_cast<size_t>(stored_w_) * stored_h_ * channels);
        std::vector<u8> cmyk;
        jpeg_decompress_struct d;
        ErrorManager errors;
        InitErrors(&errors);
        d.err = &errors.base;
        jpeg_create_decompress(&d);
        if (setjmp(errors.jump)) {
            jpeg_destroy_decompress(&d);
            return kBadData;
        }
        jpeg_mem_src(&d, file_.data(), static_cast<unsigned long>(file_.size()));
        jpeg_read_header(&d, TRUE);
        const bool inks = d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK;
        // libjpeg-turbo turns YCCK into CMYK but neither of them into RGB, so ink pictures are
        // converted by hand below.
        d.out_color_space = grey_ ? JCS_GRAYSCALE : inks ? JCS_CMYK : JCS_EXT_BGRX;
        jpeg_start_decompress(&d);
        // The buffers and native rows were sized from the values of ReadHeader, so a differing
        // output must be refused before any row is written.
        if (static_cast<int>(d.output_width) != stored_w_ || static_cast<int>(d.output_height) != stored_h_ ||
            d.output_components != channels) {
            jpeg_destroy_decompress(&d);
            return kBadData;
        }
        if (inks) cmyk.resize(static_cast<size_t>(stored_w_) * 4);
        while (d.output_scanline < d.output_height) {
            const int line = static_cast<int>(d.output_scanline);
            u8* row = direct ? NativeRow(line) : &stored[static_cast<size_t>(line) * stored_w_ * channels];
            JSAMPROW target = inks ? cmyk.data() : row;
            if (jpeg_read_scanlines(&d, &target, 1) != 1) break;
            // The fourth byte of a 32-bit pixel is 0 here, where libjpeg-turbo writes 255.
            if (!grey_ && !inks)
                ClearFourthBytes(row, stored_w_);
            if (inks) {
                // Adobe's inverted inks: each channel times K.
                for (int x = 0; x < stored_w_; ++x) {
                    const u8* s = &cmyk[static_cast<size_t>(x) * 4];
                    // Inverted inks mean 255 is no ink, and the 127 rounds to nearest: 200 with K
                    // 128 gives 25727 / 255 = 100. Cyan, magenta and yellow yield red, green and
                    // blue, hence the reversed index for BGR order.
                    row[x * 4] = static_cast<u8>((s[2] * s[3] + 127) / 255);
                    row[x * 4 + 1] = static_cast<u8>((s[1] * s[3] + 127) / 255);
                    row[x * 4 + 2] = static_cast<u8>((s[0] * s[3] + 127) / 255);
                    row[x * 4 + 3] = 0;
                }
            }
        }
        const bool whole = d.output_scanline == d.output_height;
        // Finishing before all rows are read is itself a libjpeg error. This call can still raise
        // warnings while it reads to the end marker, so the damaged flag is tested after it.
        if (whole) jpeg_finish_decompress(&d);
        const bool damaged = !whole || errors.damaged;
        jpeg_destroy_decompress(&d);
        if (damaged) return kBadData;
        if (direct) return 0;
        // The stored picture turned as its orientation says.
        for (int y = 0; y < height; ++y) {
            u8* out = NativeRow(y);
            for (int x = 0; x < width; ++x) {
                int sx = x, sy = y;
                switch (orientation_) {
                    case 2: sx = stored_w_ - 1 - x; break;
                    case 3: sx = stored_w_ - 1 - x; sy = stored_h_ - 1 - y; break;
                    case 4: sy = stored_h_ - 1 - y; break;
                    case 5: sx = y; sy = x; break;
                    case 6: sx = y; sy = stored_h_ - 1 - x; break;
                    case 7: sx = stored_w_ - 1 - y; sy = stored_h_ - 1 - x; break;
                    case 8: sx = stored_w_ - 1 - y; sy = x; break;
                    default: break;
                }
                std::memcpy(out + static_cast<size_t>(x) * channels,
                            &stored[(static_cast<size_t>(sy) * stored_w_ + sx) * channels], static_cast<size_t>(channels));
            }
        }
        return 0;
    }

private:
    // base comes first for the same reason as in ErrorManager: the callbacks cast c->dest back to
    // Sink.
    struct Sink {
        jpeg_destination_mgr base;
        cOutputStream* out;
        u32 error;
        u8 buffer[16384];
    };
    static void InitSink(j_compress_ptr c) {
        auto* s = reinterpret_cast<Sink*>(c->dest);
        s->base.next_output_byte = s->buffer;
        s->base.free_in_buffer = sizeof s->buffer;
    }
    // Called when the buffer is full. The whole buffer is written, whatever free_in_buffer says,
    // as libjpeg demands. The stream's own code is kept in error before ERREXIT jumps, so that
    // Write can return it.
    static boolean EmptySink(j_compress_ptr c) {
        auto* s = reinterpret_cast<Sink*>(c->dest);
        if (s->error == 0) s->error = s->out->Write(s->buffer, sizeof s->buffer);
        if (s->error != 0) ERREXIT(c, JERR_FILE_WRITE);
        s->base.next_output_byte = s->buffer;
        s->base.free_in_buffer = sizeof s->buffer;
        return TRUE;
    }
    static void TermSink(j_compress_ptr c) {
        auto* s = reinterpret_cast<Sink*>(c->dest);
        // jpeg_finish_compress leaves a partly filled buffer: with 16000 bytes free, 384 remain to
        // be written.
        const u32 n = static_cast<u32>(sizeof s->buffer - s->base.free_in_buffer);
        if (s->error == 0 && n != 0) s->error = s->out->Write(s->buffer, n);
        if (s->error != 0) ERREXIT(c, JERR_FILE_WRITE);
    }

    // 24 and 32-bit rows go to the encoder as they are (libjpeg-turbo reads BGR and BGRX); 8-bit
    // ones through their palette.
    u32 Write(cOutputStream* out, const SourceRows& rows, int w, int h, int depth, bool grey, u8* line) {
        jpeg_compress_struct c;
        ErrorManager errors;
        InitErrors(&errors);
        c.err = &errors.base;
        // On the heap, so that error can be read reliably after a jump; it has to be deleted on
        // both ways out.
        Sink* sink = new (std::nothrow) Sink;
        if (sink == nullptr) return IMAGE_ERR_OUT_OF_MEMORY;
        sink->out = out;
        sink->error = 0;
        sink->base.init_destination = InitSink;
        sink->base.empty_output_buffer = EmptySink;
        sink->base.term_destination = TermSink;
        jpeg_create_compress(&c);
        if (setjmp(errors.jump)) {
            jpeg_destroy_compress(&c);
            // Without a stream error the encoder itself refused the picture. Buffers flushed
            // before the failure have already reached the stream.
            const u32 e = sink->error != 0 ? sink->error : IMAGE_ERR_ARGUMENT;
            delete sink;
            return e;
        }
        c.dest = &sink->base;
        c.image_width = static_cast<JDIMENSION>(w);
        c.image_height = static_cast<JDIMENSION>(h);
        c.input_components = grey ? 1 : depth == 32 ? 4 : 3;
        c.in_color_space = grey ? JCS_GRAYSCALE : depth == 32 ? JCS_EXT_BGRX : depth == 24 ? JCS_EXT_BGR : JCS_RGB;
        // The defaults depend on in_color_space, which must be set first, and they reset the
        // quantization tables, so the quality follows.
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, quality_, TRUE);
        jpeg_start_compress(&c, TRUE);
        for (int y = 0; y < h; ++y) {
            JSAMPROW row = const_cast<u8*>(rows.Raw(y));
            if (depth == 8) {
                rows.Rgba(y, line);
                // Packs in place from left to right, where the write position never passes the
                // read position. For pixel 1, bytes 4 to 6 move to 3 to 5, an overlap that needs
                // memmove.
                for (int x = 0; x < w; ++x) {
                    if (grey)
                        line[x] = line[x * 4];
                    else
                        std::memmove(line + x * 3, line + x * 4, 3);
                }
                row = line;
            }
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        delete sink;
        return 0;
    }

    int quality_ = 90;
    bool orient_ = false;
    // 1 to 8 as in EXIF; 1 also stands for absent, invalid or ignored orientation data.
    int orientation_ = 1;
    bool grey_ = false;
    // Size as stored in the file, before any turn.
    int stored_w_ = 0;
    int stored_h_ = 0;
};

}  // namespace

KORVEL_PLUGIN_EXPORT u32 KORVEL_STDCALL GetFilterID() { return kID; }

KORVEL_PLUGIN_EXPORT const char* KORVEL_STDCALL GetFilterName() { return kName; }

KORVEL_PLUGIN_EXPORT u32 KORVEL_STDCALL GetPriority() { return 100; }

KORVEL_PLUGIN_EXPORT const char** KORVEL_STDCALL GetFilterExts() {
    // Static, so the returned pointer stays valid; the null entry ends the list.
    static const char* exts[] = {"jpg", "jpeg", "jpe", "jfif", nullptr};
    return exts;
}

KORVEL_PLUGIN_EXPORT int KORVEL_STDCALL CanReadFile(cInputStream* stream) {
    u8 head[3] = {};
    return stream->Read(head, 3) == 0 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF ? 1 : 0;
}

KORVEL_PLUGIN_EXPORT void* KORVEL_STDCALL CreateFilter(int) {
    // The cast to the base comes before the conversion to void*, so the pointer can be cast back
    // to cImageFilter*. Null when memory runs out.
    return static_cast<cImageFilter*>(new (std::nothrow) JpegFilter());
}
