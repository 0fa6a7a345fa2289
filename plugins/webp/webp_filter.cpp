// Image plug-in for WebP files ("WEBP"), still and animated, lossy and lossless, over libwebp
// (its decoder and encoder, the demuxer for the frames' details, the animation encoder of the
// mux library).
//
// Reading: still images as 24 bits, or 32 bits with an alpha plane when they have alpha;
// animations composed on their canvas by the library (see image_plugin.h for the frame queries).
// A file cut short anywhere is refused: every frame is decoded before the header is accepted.
//
// Saving: still images and animations (BeginSaveAnimation's first option is the loop count, 0
// for ever; SaveFrame's fourth the frame's delay in milliseconds). Lossless by default, keeping
// the colour of transparent pixels; SetOption 1 to 100 saves lossy at that quality, 0 lossless
// again.
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>
#include <new>
#include <vector>

#include "../common/image_plugin.h"

using namespace korvel;
using namespace korvel::plugin;

namespace {

// Wraps libwebp as an image filter object plus the exported functions through which the filter
// manager finds and creates it. Reading pulls the whole file into file_, and ReadHeader checks and
// describes it. DecodeFrame then works from those bytes, straight into the rows for a still and
// through Compose for an animation. Saving a still is one SaveImage call, while an animation needs
// BeginSaveAnimation, then SaveFrame for each frame, then one of the End calls, which is when the
// bytes reach the stream. SourceRows, Config and Picture prepare the input for both ways of
// saving.
constexpr char kCode[5] = "WEBP";
constexpr u32 kID = FourCharCode(kCode);
constexpr const char* kName = "WebP image";

// Needs 12 readable bytes. Bytes 4 to 7 hold the RIFF size and are not compared.
bool Signature(const u8* p) { return std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WEBP", 4) == 0; }

// Moves the stream on by up to 12 bytes. The filter manager puts the position back after asking
// CanReadFile, so nothing is restored here.
bool LooksRight(cInputStream* stream) {
    u8 head[12] = {};
    return stream->Read(head, 12) == 0 && Signature(head);
}

class WebpFilter final : public Filter {
public:
    ~WebpFilter() override {
        if (anim_ != nullptr) WebPAnimDecoderDelete(anim_);
        if (encoder_ != nullptr) WebPAnimEncoderDelete(encoder_);
    }
    u32 GetID() override { return kID; }
    const char* GetName() override { return kName; }
    // These depths match the 8, 24 and 32 accepted by SaveImage and BeginSaveAnimation, so change
    // them together.
    u32 GetSaveDepths() override { return IMAGE_SAVE_8 | IMAGE_SAVE_24 | IMAGE_SAVE_32; }
    int CanRead(cInputStream* stream) override { return LooksRight(stream) ? 1 : 0; }
    int HandlesAnimations() override { return 1; }
    int CanSave() override { return 1; }
    int CanSaveAnimation() override { return 1; }
    // A value outside 0 to 100 is ignored and the earlier setting stays. As 0 means lossless, the
    // lowest lossy quality is 1.
    void SetOption(int value) override {
        if (value >= 0 && value <= 100) quality_ = value;
    }

    u32 ReadHeader(cInputStream* stream) override {
        if (const u32 e = ReadRest(stream, &file_)) return e;
        // The length test comes first because Signature reads 12 bytes.
        if (file_.size() < 12 || !Signature(file_.data())) return kBadData;
        if (anim_ != nullptr) WebPAnimDecoderDelete(anim_);
        anim_ = nullptr;
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(file_.data(), file_.size(), &features) != VP8_STATUS_OK) return kBadData;
        if (!SizeAllowed(static_cast<u64>(features.width), static_cast<u64>(features.height))) return kBadData;
        animated_ = features.has_animation != 0;
        frames_.clear();
        loopCount_ = 0;
        // A still counts as one frame and leaves frames_ empty.
        int count = 1;
        if (animated_) {
            WebPData data{file_.data(), file_.size()};
            WebPDemuxer* demux = WebPDemux(&data);
            if (demux == nullptr) return kBadData;
            count = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT));
            loopCount_ = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_LOOP_COUNT));
            // The demuxer numbers frames from 1, so its frame i lands in frames_[i - 1].
            for (int i = 1; i <= count; ++i) {
                WebPIterator it;
                if (!WebPDemuxGetFrame(demux, i, &it)) {
                    WebPDemuxDelete(demux);
                    return kBadData;
                }
                FrameInfo f;
                // The right and bottom edges are exclusive: a 30 by 40 frame at offset 10, 20
                // becomes 10, 20, 40, 60.
                f.rect = ImageRect{it.x_offset, it.y_offset, it.x_offset + it.width, it.y_offset + it.height};
                f.delay = it.duration;
                // 2 marks a frame whose area is cleared to the background after it was shown, 1 a
                // frame left in place.
                f.disposal = it.dispose_method == WEBP_MUX_DISPOSE_BACKGROUND ? 2 : 1;
                frames_.push_back(f);
                WebPDemuxReleaseIterator(&it);
            }
            WebPDemuxDelete(demux);
            if (count <= 0) return kBadData;
        }
        if (const u32 e = Describe(features.width, features.height, features.has_alpha ? 32 : 24, features.has_alpha != 0))
            return e;
        frameCount = count;
        // Every frame decodes, or the file is refused now. An animation's frames are only composed
        // by the library: copying each canvas out would cost a pass over the whole picture a frame.
        if (animated_) {
            // Composing the last frame runs through all those before it: with 5 frames, Compose(4)
            // decodes 0 to 4. The canvas itself is not used here.
            if (Compose(count - 1) == nullptr) return kBadData;
        } else {
            // A still is decoded into native_ at once, so its buffers must have their size before
            // DecodeFrame runs.
            native_.resize(static_cast<size_t>(rowBytes) * height);
            if (hasAlpha) alpha_.assign(static_cast<size_t>(width) * height, 255);
            if (const u32 e = DecodeFrame(0)) return e;
        }
        // The check above leaves the animation decoder at its end. Rewinding lets a first request
        // for frame 0 reuse it instead of building a new one.
        Restart();
        return 0;
    }

    u32 SaveImage(cOutputStream* out, const u8* pixels, int w, int h, int d, int p, const ImagePalette* pal,
                  const u8* alpha, int alphaPitch) override {
        if (!SaveArgumentsValid(out, pixels, w, h) || w > WEBP_MAX_DIMENSION || h > WEBP_MAX_DIMENSION)
            return IMAGE_ERR_ARGUMENT;
        if (d != 8 && d != 24 && d != 32) return IMAGE_ERR_DEPTH;
        WebPConfig config;
        if (!Config(&config)) return IMAGE_ERR_ARGUMENT;
        WebPPicture picture;
        // The alpha plane counts only at 32 bits; at other depths it is dropped even when the
        // caller passes one.
        if (const u32 e = Picture(&picture, SourceRows(pixels, w, d, p, pal, d == 32 ? alpha : nullptr, alphaPitch), w, h))
            return e;
        // The encoder writes to memory first, so a failed encode puts nothing into the output
        // stream.
        WebPMemoryWriter writer;
        WebPMemoryWriterInit(&writer);
        picture.writer = WebPMemoryWrite;
        picture.custom_ptr = &writer;
        const int ok = WebPEncode(&config, &picture);
        WebPPictureFree(&picture);
        u32 result = ok ? out->Write(writer.mem, static_cast<u32>(writer.size)) : IMAGE_ERR_OUT_OF_MEMORY;
        WebPMemoryWriterClear(&writer);
        return result;
    }

    u32 BeginSaveAnimation(cOutputStream*, int w, int h, int d, int loops, int, int, int, int, int) override {
        if (w <= 0 || h <= 0 || !SizeAllowed(static_cast<u64>(w), static_cast<u64>(h)) || w > WEBP_MAX_DIMENSION ||
            h > WEBP_MAX_DIMENSION)
            return IMAGE_ERR_ARGUMENT;
        if (d != 8 && d != 24 && d != 32) return IMAGE_ERR_DEPTH;
        // An animation begun earlier and never ended is discarded here.
        if (encoder_ != nullptr) WebPAnimEncoderDelete(encoder_);
        WebPAnimEncoderOptions options;
        if (!WebPAnimEncoderOptionsInit(&options)) return IMAGE_ERR_ARGUMENT;
        options.anim_params.loop_count = loops < 0 ? 0 : loops;
        encoder_ = WebPAnimEncoderNew(w, h, &options);
        if (encoder_ == nullptr) return IMAGE_ERR_OUT_OF_MEMORY;
        width = w;
        height = h;
        depth = d;
        ComputeRowBytes();
        // Each frame added raises this by one, so the first one makes it 0.
        frameIndex = -1;
        timestamp_ = 0;
        return 0;
    }

    u32 SaveFrame(cOutputStream* out, const u8*, const u8* pixels, int w, int h, int p, int d, const ImagePalette* pal,
                  int, int, int, int delay, int) override {
        if (encoder_ == nullptr) return IMAGE_ERR_NOT_OPEN;
        // Every frame must cover the full canvas given to BeginSaveAnimation; partial frames are
        // refused.
        if (pixels == nullptr || w != width || h != height) return IMAGE_ERR_ARGUMENT;
        // Kept for Finish, which falls back on it when the End call brings no stream.
        out_ = out;
        // The colours are copied into the filter's own palette, so a later 8-bit frame that comes
        // without one uses those of the frame before.
        if (d == 8 && pal != nullptr) {
            if (!CreatePalette(pal->count)) return IMAGE_ERR_OUT_OF_MEMORY;
            std::memcpy(palette->entries, pal->entries, static_cast<size_t>(pal->count) * 4);
        }
        WebPConfig config;
        if (!Config(&config)) return IMAGE_ERR_ARGUMENT;
        WebPPicture picture;
        if (const u32 e = Picture(&picture, SourceRows(pixels, w, d, p, d == 8 ? palette : nullptr, nullptr, 0), w, h))
            return e;
        const int ok = WebPAnimEncoderAdd(encoder_, &picture, timestamp_, &config);
        WebPPictureFree(&picture);
        if (!ok) return IMAGE_ERR_OUT_OF_MEMORY;
        // The encoder takes start times, not delays, and a delay of 0 or less counts as 100 ms.
        // Delays of 50, 0 and 200 give starts at 0, 50 and 150 and leave 350 as the end time for
        // Finish.
        timestamp_ += delay > 0 ? delay : 100;
        ++frameIndex;
        return 0;
    }
    void EndSaveAnimation(cOutputStream* out, int) override { Finish(out); }
    void EndSave(cOutputStream* out) override { Finish(out); }

protected:
    u32 DecodeFrame(int index) override {
        if (!animated_) {
            // The pitch must belong to the rows being filled: the caller's when rows_ is set,
            // otherwise that of native_.
            const int stride = rows_ != nullptr ? rowsPitch_ : rowBytes;
            const size_t bytes = static_cast<size_t>(stride) * height;
            if (!hasAlpha)
                return WebPDecodeBGRInto(file_.data(), file_.size(), NativeRow(0), bytes, stride) != nullptr ? 0 : kBadData;
            if (WebPDecodeBGRAInto(file_.data(), file_.size(), NativeRow(0), bytes, stride) == nullptr) return kBadData;
            SplitAlpha();
            return 0;
        }
        const u8* canvas = Compose(index);
        if (canvas == nullptr) return kBadData;
        for (int y = 0; y < height; ++y) {
            // The canvas rows are packed at four bytes a pixel, whatever the pitch of the target
            // rows.
            const u8* s = canvas + static_cast<size_t>(y) * width * 4;
            u8* o = NativeRow(y);
            for (int x = 0; x < width; ++x, s += 4, o += bytesPerPixel) {
                std::memcpy(o, s, 3);
                // Alpha goes to its plane only; the fourth byte of a 32-bit pixel is cleared, as
                // SplitAlpha does for stills.
                if (bytesPerPixel == 4) o[3] = 0;
                if (hasAlpha) AlphaRow(y)[x] = s[3];
            }
        }
        return 0;
    }
    void Restart() override {
        if (anim_ != nullptr) WebPAnimDecoderReset(anim_);
        next_ = 0;
    }

private:
    // The animation's canvas (BGRA rows) as it shows at frame index, the frames up to it composed;
    // null when one of them does not decode.
    const u8* Compose(int index) {
        // The decoder only steps forward, and each canvas builds on the one before. After frame 4,
        // next_ is 5: asking for 5 composes one frame, while asking for 2 or 7 builds a new
        // decoder and composes from frame 0 again.
        if (anim_ == nullptr || next_ != index) {
            if (anim_ != nullptr) WebPAnimDecoderDelete(anim_);
            anim_ = nullptr;
            WebPAnimDecoderOptions options;
            if (!WebPAnimDecoderOptionsInit(&options)) return nullptr;
            // Same byte order as the native rows, with colours not premultiplied by alpha.
            options.color_mode = MODE_BGRA;
            options.use_threads = 0;
            WebPData data{file_.data(), file_.size()};
            anim_ = WebPAnimDecoderNew(&data, &options);
            if (anim_ == nullptr) return nullptr;
            next_ = 0;
        }
        // The canvas belongs to the decoder and is valid only until it steps, rewinds or is
        // deleted, so callers copy what they need before the next Compose or Restart.
        u8* canvas = nullptr;
        while (next_ <= index) {
            int timestamp = 0;
            if (!WebPAnimDecoderHasMoreFrames(anim_) || !WebPAnimDecoderGetNext(anim_, &canvas, &timestamp))
                return nullptr;
            ++next_;
        }
        return canvas;
    }

    // BGRA rows in the native rows: the fourth bytes go to the plane.
    void SplitAlpha() {
        for (int y = 0; y < height; ++y) {
            u8* row = NativeRow(y);
            for (int x = 0; x < width; ++x) {
                AlphaRow(y)[x] = row[x * 4 + 3];
                row[x * 4 + 3] = 0;
            }
        }
    }

    bool Config(WebPConfig* config) const {
        if (!WebPConfigInit(config)) return false;
        if (quality_ == 0) {
            config->lossless = 1;
            // Without this the encoder may change the colour of fully transparent pixels.
            config->exact = 1;
            // In lossless mode this sets the compression effort and costs no picture quality.
            config->quality = 75;
        } else {
            config->quality = static_cast<float>(quality_);
        }
        return WebPValidateConfig(config) != 0;
    }

    static u32 Picture(WebPPicture* picture, const SourceRows& rows, int w, int h) {
        if (!WebPPictureInit(picture)) return IMAGE_ERR_ARGUMENT;
        // Lossless encoding works on ARGB samples; for lossy output the library converts them
        // itself.
        picture->use_argb = 1;
        picture->width = w;
        picture->height = h;
        std::vector<u8> rgba;
        // Running out of memory becomes an error code here, so this exception does not leave the
        // plug-in.
        try {
            rgba.resize(static_cast<size_t>(w) * h * 4);
        } catch (const std::bad_alloc&) {
            return IMAGE_ERR_OUT_OF_MEMORY;
        }
        for (int y = 0; y < h; ++y) rows.Rgba(y, &rgba[static_cast<size_t>(y) * w * 4]);
        // The import copies the pixels, so rgba may go when this returns. The RGBX form ignores
        // the fourth byte and gives an opaque picture.
        const int ok = rows.HasAlpha() ? WebPPictureImportRGBA(picture, rgba.data(), w * 4)
                                       : WebPPictureImportRGBX(picture, rgba.data(), w * 4);
        return ok ? 0 : IMAGE_ERR_OUT_OF_MEMORY;
    }

    // Ends the animation and writes it in one piece. Clearing encoder_ makes a second End call do
    // nothing.
    void Finish(cOutputStream* out) {
        if (encoder_ == nullptr) return;
        if (out == nullptr) out = out_;
        WebPData data;
        WebPDataInit(&data);
        // The null frame closes the sequence; its timestamp is the end time, which gives the last
        // frame its duration.
        if (out != nullptr && WebPAnimEncoderAdd(encoder_, nullptr, timestamp_, nullptr) &&
            WebPAnimEncoderAssemble(encoder_, &data))
            out->Write(data.bytes, static_cast<u32>(data.size));
        WebPDataClear(&data);
        WebPAnimEncoderDelete(encoder_);
        encoder_ = nullptr;
    }

    bool animated_ = false;
    // Reads from the bytes of file_ without copying them, so they must stay in place while it is
    // in use.
    WebPAnimDecoder* anim_ = nullptr;
    // Index of the frame the decoder will compose next, which is also the number composed since
    // its start.
    int next_ = 0;
    // Set from BeginSaveAnimation until Finish; SaveFrame refuses to work without it.
    WebPAnimEncoder* encoder_ = nullptr;
    cOutputStream* out_ = nullptr;
    // Start time of the next frame to be saved, in milliseconds.
    int timestamp_ = 0;
    int quality_ = 0;
};

}  // namespace

KORVEL_PLUGIN_EXPORT u32 KORVEL_STDCALL GetFilterID() { return kID; }

KORVEL_PLUGIN_EXPORT const char* KORVEL_STDCALL GetFilterName() { return kName; }

// The manager keeps its list in ascending order of this number, so plug-ins with a smaller one are
// asked about a stream first.
KORVEL_PLUGIN_EXPORT u32 KORVEL_STDCALL GetPriority() { return 100; }

KORVEL_PLUGIN_EXPORT const char** KORVEL_STDCALL GetFilterExts() {
    // Static, because the caller gets a pointer to the array; the null marks its end.
    static const char* exts[] = {"webp", nullptr};
    return exts;
}

KORVEL_PLUGIN_EXPORT int KORVEL_STDCALL CanReadFile(cInputStream* stream) { return LooksRight(stream) ? 1 : 0; }

// The manager turns this void pointer back into a cImageFilter, so it must be converted to that
// base first. Null when memory is short.
KORVEL_PLUGIN_EXPORT void* KORVEL_STDCALL CreateFilter(int) {
    return static_cast<cImageFilter*>(new (std::nothrow) WebpFilter());
}
