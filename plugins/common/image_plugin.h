// What the image plug-ins share: the whole file read into memory, native rows delivered through the
// base class's conversion, the frame queries, the limits on hostile sizes, and the caller's rows
// (8, 15, 16, 24 or 32 bits) read back as RGBA for saving.
//
// Frame queries, for every plug-in of this folder (an animation's frames are delivered composed,
// each the whole picture as it shows at that frame):
//   GetFrameRect  the rectangle the frame most recently delivered changed, in picture coordinates
//   31            that frame's delay in milliseconds
//   32            its disposal: 0 unspecified, 1 left in place, 2 cleared to the background,
//                 3 put back as it was before the frame
//   33            the animation's loop count (0 repeats forever)
//   34 (i)        frame i's delay in milliseconds, -1 outside the frames
//   35            1: frames come composed
//   36            0
#pragma once

#include <cstring>
#include <new>
#include <vector>

#include "korvel/filter.h"
#include "korvel/imagefile.h"
#include "korvel/stream.h"

namespace korvel::plugin {

// Pictures larger than these are refused from their headers, before anything is allocated: at
// most 32768 pixels a side and 2^26 pixels (256 MB at 32 bits) in all.
constexpr u32 kMaxSide = 32768;
constexpr u64 kMaxPixels = u64{1} << 26;
// Files larger than this are not read.
constexpr i32 kMaxFileBytes = 1 << 28;

inline bool SizeAllowed(u64 w, u64 h) {
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}

// Data the plug-in cannot read.
constexpr u32 kBadData = IMAGE_ERR_UNKNOWN;

// The rest of the stream from its position; 0 or an error code.
inline u32 ReadRest(cInputStream* stream, std::vector<u8>* out) {
    const i32 at = stream->GetPosition();
    const i32 size = stream->GetSize();
    if (at < 0 || size < at) return kBadData;
    if (size - at > kMaxFileBytes) return kBadData;
    try {
        out->assign(static_cast<size_t>(size - at), 0);
    } catch (const std::bad_alloc&) {
        return IMAGE_ERR_OUT_OF_MEMORY;
    }
    if (out->empty()) return kBadData;
    return stream->Read(out->data(), static_cast<u32>(out->size())) == 0 ? 0 : kBadData;
}

// The first bytes at the stream's position equal the signature.
inline bool StartsWith(cInputStream* stream, const void* signature, u32 size) {
    u8 head[16] = {};
    if (size > sizeof head || stream->Read(head, size) != 0) return false;
    return std::memcmp(head, signature, size) == 0;
}

struct FrameInfo {
    ImageRect rect{0, 0, 0, 0};
    int delay = 0;     // milliseconds
    int disposal = 0;  // as frame query 32 gives it
};

// A filter whose frames are decoded into native rows (NativeRow; an alpha plane of width bytes a
// row when hasAlpha) and handed to the caller through ConvertPixels once the whole frame decoded,
// or decoded into the caller's rows when they take native rows as they are.
class Filter : public cImageFilter {
public:
    virtual ~Filter() = default;
    cImageFilter* DeletingDestructor(u32 flags) override {
        if (flags & 1u)
            delete this;
        else
            this->~Filter();
        return this;
    }
    void Delete() override { DeletingDestructor(1); }
    int HandlesImages() override { return 1; }

    u32 ReadImage(cInputStream* stream, u8* pixels, int outPitch, u8* alphaPixels, int alphaPitch) override {
        if (pixels == nullptr) return IMAGE_ERR_ARGUMENT;
        input_ = stream;
        if (!ready_ || frameIndex + 1 >= frameCount) return IMAGE_ERR_NOT_OPEN;
        // Rows the output takes as they are are decoded straight into the caller's buffer (a
        // damaged frame may then leave part of it written, and is reported as an error).
        const int to = targetDepth != 0 ? targetDepth : depth;
        const bool direct = to == depth && remapTable == nullptr && outPitch >= rowBytes;
        rows_ = direct ? pixels : nullptr;
        rowsPitch_ = direct ? outPitch : rowBytes;
        try {
            if (!direct) native_.resize(static_cast<size_t>(rowBytes) * height);
            if (hasAlpha) alpha_.assign(static_cast<size_t>(width) * height, 255);
            const u32 e = DecodeFrame(frameIndex + 1);
            rows_ = nullptr;
            if (e != 0) return e;
        } catch (const std::bad_alloc&) {
            rows_ = nullptr;
            return IMAGE_ERR_OUT_OF_MEMORY;
        }
        PrepareDelivery();
        for (int y = 0; y < height; ++y) {
            if (!direct)
                Deliver(pixels + static_cast<ptrdiff_t>(outPitch) * y, native_.data() + static_cast<size_t>(rowBytes) * y);
            if (alphaPixels != nullptr && hasAlpha)
                std::memcpy(alphaPixels + static_cast<ptrdiff_t>(alphaPitch) * y, alpha_.data() + static_cast<size_t>(width) * y,
                            static_cast<size_t>(width));
        }
        ++frameIndex;
        return 0;
    }

    void Rewind() override {
        frameIndex = -1;
        Restart();
    }
    int GetTransparentColor(Colour* colour) override {
        if (!hasKey_ || colour == nullptr) return 0;
        *colour = key_;
        return 1;
    }
    void GetFrameRect(ImageRect* rect) override {
        if (rect == nullptr) return;
        const FrameInfo* f = Current();
        *rect = f != nullptr ? f->rect : ImageRect{0, 0, width, height};
    }
    int FrameQuery31() override { return Current() != nullptr ? Current()->delay : 0; }
    int FrameQuery32() override { return Current() != nullptr ? Current()->disposal : 0; }
    int FrameQuery33() override { return loopCount_; }
    int FrameQuery34(int index) override {
        return index >= 0 && static_cast<size_t>(index) < frames_.size() ? frames_[static_cast<size_t>(index)].delay : -1;
    }
    int FrameQuery35() override { return 1; }
    int FrameQuery36() override { return 0; }
    int IsAnimation() override { return frameCount > 1 ? 1 : 0; }

    // One native row in the output format: the base's conversion, or for the commonest pairs a
    // plain loop giving the same bytes (tests hold the two together).
    void Deliver(u8* dst, const u8* src) {
        const int to = targetDepth != 0 ? targetDepth : depth;
        if (to == 32 && depth == 24) {
            for (int x = 0; x < width; ++x, dst += 4, src += 3) {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
                dst[3] = 0;
            }
        } else if (to == 24 && depth == 32) {
            for (int x = 0; x < width; ++x, dst += 3, src += 4) {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
            }
        } else if (to == 32 && depth == 8 && remapTable == nullptr) {
            for (int x = 0; x < width; ++x, dst += 4) std::memcpy(dst, &colours_[src[x]], 4);
        } else {
            ConvertPixels(dst, src, width);
        }
    }
    // Readies what Deliver uses: the palette as 32-bit pixels.
    void PrepareDelivery() {
        if (depth != 8) return;
        for (int i = 0; i < 256; ++i) {
            u8 bgrx[4] = {0, 0, 0, 0};
            if (palette != nullptr && i < palette->count) {
                bgrx[0] = palette->entries[i].blue;
                bgrx[1] = palette->entries[i].green;
                bgrx[2] = palette->entries[i].red;
            }
            std::memcpy(&colours_[i], bgrx, 4);
        }
    }

protected:
    // Sets the fields of a header just read (depth 8, 24 or 32) and readies the first frame.
    u32 Describe(int w, int h, int d, bool alpha) {
        if (!SizeAllowed(static_cast<u64>(w), static_cast<u64>(h))) return kBadData;
        width = w;
        height = h;
        depth = d;
        hasAlpha = alpha ? 1 : 0;
        ComputeRowBytes();
        pitch = rowBytes;
        frameIndex = -1;
        ready_ = true;
        return 0;
    }
    // Decodes frame index (the one after the last delivered) into native_ (and alpha_, set to 255
    // beforehand); 0 or an error code.
    virtual u32 DecodeFrame(int index) = 0;
    // Rewinding: the next frame decoded is frame 0.
    virtual void Restart() {}

    // Row y of the frame being decoded (in the caller's buffer or in native_).
    u8* NativeRow(int y) {
        return rows_ != nullptr ? rows_ + static_cast<ptrdiff_t>(rowsPitch_) * y : native_.data() + static_cast<size_t>(rowBytes) * y;
    }
    u8* AlphaRow(int y) { return alpha_.data() + static_cast<size_t>(width) * y; }
    // The palette of an 8-bit image, from RGB triples.
    bool SetPalette(const u8* rgb, int count, int stride = 3) {
        if (!CreatePalette(count)) return false;
        for (int i = 0; i < count; ++i)
            palette->entries[i] = PaletteEntry{rgb[i * stride], rgb[i * stride + 1], rgb[i * stride + 2], 0};
        return true;
    }
    void SetKey(u8 r, u8 g, u8 b) {
        hasKey_ = true;
        key_ = Rgb(r, g, b);
    }

    std::vector<u8> file_;        // the file, for plug-ins that decode from memory
    cInputStream* input_ = nullptr;  // the stream of the frame being decoded
    std::vector<u8> native_;
    u8* rows_ = nullptr;  // the caller's rows while a frame decodes straight into them
    int rowsPitch_ = 0;
    std::vector<u8> alpha_;
    std::vector<FrameInfo> frames_;
    int loopCount_ = 0;

private:
    const FrameInfo* Current() const {
        const int i = frameIndex < 0 ? 0 : frameIndex;
        return static_cast<size_t>(i) < frames_.size() ? &frames_[static_cast<size_t>(i)] : nullptr;
    }
    u32 colours_[256] = {};
    bool ready_ = false;
    bool hasKey_ = false;
    Colour key_ = 0;
};

// The caller's rows of a picture to save, one row at a time as RGBA (alpha 255 without a plane).
class SourceRows {
public:
    SourceRows(const u8* pixels, int width, int depth, int pitch, const ImagePalette* palette, const u8* alpha,
               int alphaPitch)
        : pixels_(pixels), width_(width), depth_(depth), pitch_(pitch), palette_(palette), alpha_(alpha),
          alphaPitch_(alphaPitch) {}

    static bool DepthSupported(int depth) {
        return depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    }
    const u8* Raw(int y) const { return pixels_ + static_cast<ptrdiff_t>(pitch_) * y; }
    bool HasAlpha() const { return alpha_ != nullptr; }

    void Rgba(int y, u8* out) const {
        const u8* row = Raw(y);
        const u8* a = alpha_ != nullptr ? alpha_ + static_cast<ptrdiff_t>(alphaPitch_) * y : nullptr;
        for (int x = 0; x < width_; ++x, out += 4) {
            u8 r = 0, g = 0, b = 0;
            switch (depth_) {
                case 8: {
                    const u8 i = row[x];
                    if (palette_ != nullptr && i < palette_->count) {
                        r = palette_->entries[i].red;
                        g = palette_->entries[i].green;
                        b = palette_->entries[i].blue;
                    } else if (palette_ == nullptr) {
                        r = g = b = i;
                    }
                    break;
                }
                case 15:
                case 16: {
                    const u32 v = row[x * 2] | (row[x * 2 + 1] << 8);
                    if (depth_ == 15) {
                        r = Widen((v >> 10) & 31, 5);
                        g = Widen((v >> 5) & 31, 5);
                    } else {
                        r = Widen((v >> 11) & 31, 5);
                        g = Widen((v >> 5) & 63, 6);
                    }
                    b = Widen(v & 31, 5);
                    break;
                }
                default: {
                    const u8* p = row + static_cast<size_t>(x) * (depth_ == 24 ? 3 : 4);
                    b = p[0];
                    g = p[1];
                    r = p[2];
                }
            }
            out[0] = r;
            out[1] = g;
            out[2] = b;
            out[3] = a != nullptr ? a[x] : 255;
        }
    }

private:
    static u8 Widen(u32 v, int bits) { return static_cast<u8>((v << (8 - bits)) | (v >> (2 * bits - 8))); }
    const u8* pixels_;
    int width_, depth_, pitch_;
    const ImagePalette* palette_;
    const u8* alpha_;
    int alphaPitch_;
};

inline bool IsGreyPalette(const ImagePalette* palette) {
    if (palette == nullptr) return false;
    for (int i = 0; i < palette->count; ++i) {
        const PaletteEntry& e = palette->entries[i];
        if (e.red != e.green || e.green != e.blue) return false;
    }
    return true;
}

inline bool SaveArgumentsValid(cOutputStream* out, const u8* pixels, int w, int h) {
    return out != nullptr && pixels != nullptr && SizeAllowed(static_cast<u64>(w > 0 ? w : 0), static_cast<u64>(h > 0 ? h : 0));
}

}  // namespace korvel::plugin
