// Image plug-in for GIF files ("GIF "), still and animated, over giflib.
//
// Reading: the frames come composed on the logical screen (see image_plugin.h for the frame
// queries): each frame drawn at its rectangle over what the previous frame's disposal left. A
// file with one colour table, no transparency and a first frame covering the screen comes as
// 8-bit images with that palette; one whose pixels may show through (a transparent index, a
// first frame smaller than the screen, frames cleared to the background) as 32 bits with an
// alpha plane; any other as 24 bits. The whole file is checked when the header is read: a file
// cut short or damaged anywhere is refused.
//
// Saving: a still image, or an animation frame by frame (BeginSaveAnimation's first option is the
// loop count as the file stores it, 0 for ever, negative for no loop extension; SaveFrame's fourth
// the frame's delay in milliseconds), each frame with a
// colour table of its own: an 8-bit image's palette; for deeper images their colours when they
// have at most 256, else a median-cut reduction. Pixels of an alpha plane below 128 become the
// frame's transparent index.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "../common/image_plugin.h"

using namespace korvel;
using namespace korvel::plugin;

namespace {

constexpr char kCode[5] = "GIF ";
constexpr u32 kID = FourCharCode(kCode);
constexpr const char* kName = "GIF image";

bool Signature(const u8* p) { return std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0; }

struct Source {
    const u8* data;
    size_t size;
    size_t at;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int count) {
    auto* s = static_cast<Source*>(gif->UserData);
    const size_t n = std::min(static_cast<size_t>(count < 0 ? 0 : count), s->size - s->at);
    std::memcpy(out, s->data + s->at, n);
    s->at += n;
    return static_cast<int>(n);
}

// A frame as the scan found it.
struct FrameRecord {
    FrameInfo info;
    int transparent = -1;
    bool interlaced = false;
};

// An open giflib reader over the file, closed on every path out.
class Reader {
public:
    explicit Reader(const std::vector<u8>& file) : source_{file.data(), file.size(), 0} {
        int error = 0;
        gif_ = DGifOpen(&source_, ReadFromMemory, &error);
    }
    ~Reader() {
        if (gif_ != nullptr) DGifCloseFile(gif_, nullptr);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    GifFileType* gif_ = nullptr;

private:
    Source source_;
};

// The rows of a frame of the given size, in file order (interlaced frames in their four passes).
bool ReadRows(GifFileType* gif, int w, int h, bool interlaced, u8* pixels) {
    if (!interlaced) {
        for (int y = 0; y < h; ++y)
            if (DGifGetLine(gif, pixels + static_cast<size_t>(y) * w, w) != GIF_OK) return false;
        return true;
    }
    static const int kStart[4] = {0, 4, 2, 1};
    static const int kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < h; y += kStep[pass])
            if (DGifGetLine(gif, pixels + static_cast<size_t>(y) * w, w) != GIF_OK) return false;
    return true;
}

class GifFilter final : public Filter {
public:
    ~GifFilter() override {
        delete reader_;
        CloseWriter();
    }
    u32 GetID() override { return kID; }
    const char* GetName() override { return kName; }
    u32 GetSaveDepths() override { return IMAGE_SAVE_8 | IMAGE_SAVE_24 | IMAGE_SAVE_32; }
    int CanRead(cInputStream* stream) override {
        u8 head[6] = {};
        return stream->Read(head, 6) == 0 && Signature(head) ? 1 : 0;
    }
    int HandlesAnimations() override { return 1; }
    int CanSave() override { return 1; }
    int CanSaveAnimation() override { return 1; }

    u32 ReadHeader(cInputStream* stream) override {
        if (const u32 e = ReadRest(stream, &file_)) return e;
        try {
            return Scan();
        } catch (const std::bad_alloc&) {
            return IMAGE_ERR_OUT_OF_MEMORY;
        }
    }

    u32 SaveImage(cOutputStream* out, const u8* pixels, int w, int h, int d, int p, const ImagePalette* pal,
                  const u8* alpha, int alphaPitch) override {
        if (!SaveArgumentsValid(out, pixels, w, h)) return IMAGE_ERR_ARGUMENT;
        if (d != 8 && d != 24 && d != 32) return IMAGE_ERR_DEPTH;
        if (const u32 e = BeginSaveAnimation(out, w, h, d, -1, 0, 0, 0, 0, 0)) return e;
        u32 e = PutFrame(pixels, w, h, p, d, pal, d == 32 ? alpha : nullptr, alphaPitch, 0);
        const u32 end = CloseWriter();
        return e != 0 ? e : end;
    }

    u32 BeginSaveAnimation(cOutputStream* out, int w, int h, int d, int a, int, int, int, int, int) override {
        if (out == nullptr || !SizeAllowed(static_cast<u64>(w > 0 ? w : 0), static_cast<u64>(h > 0 ? h : 0)) ||
            w > 65535 || h > 65535)
            return IMAGE_ERR_ARGUMENT;
        if (d != 8 && d != 24 && d != 32) return IMAGE_ERR_DEPTH;
        CloseWriter();
        out_ = out;
        writeError_ = 0;
        int error = 0;
        writer_ = EGifOpen(this, WriteToStream, &error);
        if (writer_ == nullptr) return IMAGE_ERR_OUT_OF_MEMORY;
        EGifSetGifVersion(writer_, true);
        if (EGifPutScreenDesc(writer_, w, h, 8, 0, nullptr) != GIF_OK) return Failed();
        if (a >= 0) {
            const int loops = a > 65535 ? 65535 : a;
            const u8 loop[3] = {1, static_cast<u8>(loops), static_cast<u8>(loops >> 8)};
            if (EGifPutExtensionLeader(writer_, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
                EGifPutExtensionBlock(writer_, 11, "NETSCAPE2.0") != GIF_OK ||
                EGifPutExtensionBlock(writer_, 3, loop) != GIF_OK || EGifPutExtensionTrailer(writer_) != GIF_OK)
                return Failed();
        }
        width = w;
        height = h;
        depth = d;
        ComputeRowBytes();
        frameIndex = -1;
        return 0;
    }

    // d (the fourth option): the frame's delay in milliseconds.
    u32 SaveFrame(cOutputStream*, const u8*, const u8* pixels, int w, int h, int p, int d, const ImagePalette* pal, int,
                  int, int, int delay, int) override {
        if (writer_ == nullptr) return IMAGE_ERR_NOT_OPEN;
        if (pixels == nullptr || w != width || h != height) return IMAGE_ERR_ARGUMENT;
        // Later frames of an 8-bit animation come without a palette: they keep the first one's.
        if (d == 8 && pal != nullptr) {
            if (!CreatePalette(pal->count)) return IMAGE_ERR_OUT_OF_MEMORY;
            std::memcpy(palette->entries, pal->entries, static_cast<size_t>(pal->count) * 4);
        }
        const u32 e = PutFrame(pixels, w, h, p, d, d == 8 ? palette : nullptr, nullptr, 0, delay);
        if (e == 0) ++frameIndex;
        return e;
    }
    void EndSaveAnimation(cOutputStream*, int) override { CloseWriter(); }
    void EndSave(cOutputStream*) override { CloseWriter(); }

protected:
    u32 DecodeFrame(int index) override {
        if (index == 0 && !first_.empty()) {
            // The scan kept the first frame's indices: a still picture is decoded once.
            Restart();
            Draw(firstDesc_, first_.data(), firstColours_.data(), static_cast<int>(firstColours_.size()));
            fromScan_ = true;
        } else {
            if (reader_ == nullptr || next_ != index || fromScan_) {
                Restart();
                fromScan_ = false;
                reader_ = new Reader(file_);
                if (reader_->gif_ == nullptr) return kBadData;
            }
            while (next_ <= index)
                if (!Compose()) return kBadData;
        }
        for (int y = 0; y < height; ++y) {
            u8* d = NativeRow(y);
            if (depth == 8) {
                std::memcpy(d, &indices_[static_cast<size_t>(y) * width], static_cast<size_t>(width));
                continue;
            }
            const u8* s = &canvas_[static_cast<size_t>(y) * width * 4];
            for (int x = 0; x < width; ++x, s += 4, d += bytesPerPixel) {
                std::memcpy(d, s, 3);
                if (bytesPerPixel == 4) d[3] = 0;
                if (hasAlpha) AlphaRow(y)[x] = s[3];
            }
        }
        return 0;
    }
    void Restart() override {
        delete reader_;
        reader_ = nullptr;
        next_ = 0;
        // 8-bit pictures are composed as indices only.
        canvas_.assign(depth == 8 ? 0 : static_cast<size_t>(width) * height * 4, 0);
        indices_.assign(static_cast<size_t>(width) * height, static_cast<u8>(background_));
        saved_.clear();
        savedIndices_.clear();
    }

private:
    // Reads the whole file once: the frames' rectangles, delays, disposals and transparency.
    u32 Scan() {
        if (file_.size() < 13 || !Signature(file_.data())) return kBadData;
        Reader r(file_);
        GifFileType* gif = r.gif_;
        if (gif == nullptr) return kBadData;
        if (!SizeAllowed(static_cast<u64>(gif->SWidth), static_cast<u64>(gif->SHeight))) return kBadData;
        records_.clear();
        first_.clear();
        fromScan_ = false;
        loopCount_ = 0;
        bool localMaps = false;
        bool gaps = false;
        bool transparency = false;
        GraphicsControlBlock pending{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        std::vector<u8> scratch;
        for (;;) {
            GifRecordType type;
            if (DGifGetRecordType(gif, &type) != GIF_OK) return kBadData;
            if (type == TERMINATE_RECORD_TYPE) break;
            if (type == EXTENSION_RECORD_TYPE) {
                int code = 0;
                GifByteType* block = nullptr;
                if (DGifGetExtension(gif, &code, &block) != GIF_OK) return kBadData;
                bool netscape = false;
                bool first = true;
                while (block != nullptr) {
                    if (code == GRAPHICS_EXT_FUNC_CODE && first && block[0] == 4)
                        DGifExtensionToGCB(block[0], block + 1, &pending);
                    if (code == APPLICATION_EXT_FUNC_CODE && first && block[0] == 11 &&
                        std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0)
                        netscape = true;
                    else if (netscape && !first && block[0] >= 3 && block[1] == 1)
                        loopCount_ = block[2] | (block[3] << 8);
                    first = false;
                    if (DGifGetExtensionNext(gif, &block) != GIF_OK) return kBadData;
                }
                continue;
            }
            if (type != IMAGE_DESC_RECORD_TYPE) return kBadData;
            if (DGifGetImageDesc(gif) != GIF_OK) return kBadData;
            const GifImageDesc& desc = gif->Image;
            if (!SizeAllowed(static_cast<u64>(desc.Width), static_cast<u64>(desc.Height))) return kBadData;
            if (desc.ColorMap == nullptr && gif->SColorMap == nullptr) return kBadData;
            scratch.resize(static_cast<size_t>(desc.Width) * desc.Height);
            if (!ReadRows(gif, desc.Width, desc.Height, desc.Interlace, scratch.data())) return kBadData;
            FrameRecord f;
            f.info.rect = ImageRect{desc.Left, desc.Top, desc.Left + desc.Width, desc.Top + desc.Height};
            f.info.delay = pending.DelayTime * 10;
            f.info.disposal = pending.DisposalMode;
            f.transparent = pending.TransparentColor;
            f.interlaced = desc.Interlace;
            localMaps |= desc.ColorMap != nullptr;
            transparency |= f.transparent >= 0;
            gaps |= f.info.disposal == DISPOSE_BACKGROUND;
            if (records_.empty())
                gaps |= desc.Left > 0 || desc.Top > 0 || desc.Left + desc.Width < gif->SWidth ||
                        desc.Top + desc.Height < gif->SHeight;
            if (records_.empty()) {
                const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
                firstDesc_ = desc;
                firstDesc_.ColorMap = nullptr;
                firstColours_.assign(map->Colors, map->Colors + map->ColorCount);
                first_.swap(scratch);
            }
            records_.push_back(f);
            pending = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
            // giflib keeps a record of every image; only the descriptions are needed here.
            if (gif->ImageCount > 0) {
                SavedImage& saved = gif->SavedImages[gif->ImageCount - 1];
                GifFreeExtensions(&saved.ExtensionBlockCount, &saved.ExtensionBlocks);
            }
        }
        if (records_.empty()) return kBadData;
        frames_.clear();
        for (const FrameRecord& f : records_) frames_.push_back(f.info);
        const ColorMapObject* map = gif->SColorMap != nullptr ? gif->SColorMap : gif->Image.ColorMap;
        const bool single = !localMaps || (records_.size() == 1 && gif->SColorMap == nullptr);
        const bool alpha = transparency || gaps;
        const int d = single && !alpha ? 8 : alpha ? 32 : 24;
        background_ = gif->SColorMap != nullptr && gif->SBackGroundColor < gif->SColorMap->ColorCount
                          ? gif->SBackGroundColor
                          : 0;
        if (const u32 e = Describe(gif->SWidth, gif->SHeight, d, alpha)) return e;
        frameCount = static_cast<int>(records_.size());
        if (d == 8) {
            if (!CreatePalette(map->ColorCount)) return IMAGE_ERR_OUT_OF_MEMORY;
            for (int i = 0; i < map->ColorCount; ++i)
                palette->entries[i] = PaletteEntry{map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue, 0};
        }
        Restart();
        return 0;
    }

    // Decodes the next frame from the open reader and draws it over the canvas.
    bool Compose() {
        GifFileType* gif = reader_->gif_;
        for (;;) {
            GifRecordType type;
            if (DGifGetRecordType(gif, &type) != GIF_OK) return false;
            if (type == EXTENSION_RECORD_TYPE) {
                int code = 0;
                GifByteType* block = nullptr;
                if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
                while (block != nullptr)
                    if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
                continue;
            }
            if (type != IMAGE_DESC_RECORD_TYPE) return false;
            break;
        }
        if (DGifGetImageDesc(gif) != GIF_OK) return false;
        const GifImageDesc& desc = gif->Image;
        if (static_cast<size_t>(next_) >= records_.size()) return false;
        std::vector<u8> pixels(static_cast<size_t>(desc.Width) * desc.Height);
        if (!ReadRows(gif, desc.Width, desc.Height, desc.Interlace, pixels.data())) return false;
        const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
        if (map == nullptr) return false;
        Draw(desc, pixels.data(), map->Colors, map->ColorCount);
        return true;
    }

    // The next frame's indices drawn over the canvas, after the previous frame's disposal.
    void Draw(const GifImageDesc& desc, const u8* pixels, const GifColorType* colours, int colourCount) {
        const size_t at = static_cast<size_t>(next_);
        // What the previous frame asked to leave behind it.
        if (at > 0) {
            const FrameInfo& prev = records_[at - 1].info;
            if (prev.disposal == DISPOSE_BACKGROUND) Clear(prev.rect);
            if (prev.disposal == DISPOSE_PREVIOUS && !savedIndices_.empty()) {
                canvas_ = saved_;
                indices_ = savedIndices_;
            }
        }
        const FrameRecord& f = records_[at];
        if (f.info.disposal == DISPOSE_PREVIOUS) {
            saved_ = canvas_;
            savedIndices_ = indices_;
        }
        for (int y = 0; y < desc.Height; ++y) {
            const int cy = desc.Top + y;
            if (cy < 0 || cy >= height) continue;
            if (depth == 8 && f.transparent < 0 && desc.Left >= 0 && desc.Left + desc.Width <= width) {
                std::memcpy(&indices_[static_cast<size_t>(cy) * width + desc.Left], pixels + static_cast<size_t>(y) * desc.Width,
                            static_cast<size_t>(desc.Width));
                continue;
            }
            for (int x = 0; x < desc.Width; ++x) {
                const int cx = desc.Left + x;
                if (cx < 0 || cx >= width) continue;
                const int index = pixels[static_cast<size_t>(y) * desc.Width + x];
                if (index == f.transparent) continue;
                const size_t c = static_cast<size_t>(cy) * width + cx;
                indices_[c] = static_cast<u8>(index);
                if (depth == 8) continue;  // delivered as indices
                u8* o = &canvas_[c * 4];
                if (index < colourCount) {
                    o[0] = colours[index].Blue;
                    o[1] = colours[index].Green;
                    o[2] = colours[index].Red;
                } else {
                    o[0] = o[1] = o[2] = 0;
                }
                o[3] = 255;
            }
        }
        ++next_;
    }

    void Clear(const ImageRect& r) {
        for (int y = std::max(0, r.top); y < r.bottom && y < height; ++y)
            for (int x = std::max(0, r.left); x < r.right && x < width; ++x) {
                const size_t c = static_cast<size_t>(y) * width + x;
                if (!canvas_.empty()) std::memset(&canvas_[c * 4], 0, 4);
                indices_[c] = static_cast<u8>(background_);
            }
    }

    static int WriteToStream(GifFileType* gif, const GifByteType* data, int count) {
        auto* self = static_cast<GifFilter*>(gif->UserData);
        if (self->writeError_ == 0) self->writeError_ = self->out_->Write(data, static_cast<u32>(count));
        return self->writeError_ == 0 ? count : 0;
    }

    u32 Failed() {
        const u32 e = writeError_ != 0 ? writeError_ : IMAGE_ERR_ARGUMENT;
        if (writer_ != nullptr) EGifCloseFile(writer_, nullptr);
        writer_ = nullptr;
        return e;
    }

    u32 CloseWriter() {
        if (writer_ == nullptr) return 0;
        const int ok = EGifCloseFile(writer_, nullptr);
        writer_ = nullptr;
        if (writeError_ != 0) return writeError_;
        return ok == GIF_OK ? 0 : IMAGE_ERR_ARGUMENT;
    }

    // One frame covering the screen, with its own colour table.
    u32 PutFrame(const u8* pixels, int w, int h, int p, int d, const ImagePalette* pal, const u8* alpha, int alphaPitch,
                 int delayMs) {
        std::vector<u8> indices(static_cast<size_t>(w) * h);
        GifColorType colours[256] = {};
        int count = 0;
        int transparent = -1;
        const SourceRows rows(pixels, w, d, p, pal, alpha, alphaPitch);
        if (d == 8) {
            count = pal != nullptr && pal->count > 0 ? pal->count : 256;
            for (int i = 0; i < count; ++i) {
                colours[i].Red = pal != nullptr ? pal->entries[i].red : static_cast<u8>(i);
                colours[i].Green = pal != nullptr ? pal->entries[i].green : static_cast<u8>(i);
                colours[i].Blue = pal != nullptr ? pal->entries[i].blue : static_cast<u8>(i);
            }
            for (int y = 0; y < h; ++y) {
                const u8* s = rows.Raw(y);
                for (int x = 0; x < w; ++x) indices[static_cast<size_t>(y) * w + x] = s[x] < count ? s[x] : 0;
            }
        } else {
            std::vector<u8> rgba(static_cast<size_t>(w) * h * 4);
            for (int y = 0; y < h; ++y) rows.Rgba(y, &rgba[static_cast<size_t>(y) * w * 4]);
            const int room = alpha != nullptr ? 255 : 256;
            // The picture's own colours when they fit.
            std::map<u32, int> seen;
            bool fits = true;
            for (size_t i = 0; i < rgba.size() && fits; i += 4) {
                if (alpha != nullptr && rgba[i + 3] < 128) continue;
                const u32 key = rgba[i] << 16 | rgba[i + 1] << 8 | rgba[i + 2];
                if (seen.count(key) == 0) {
                    if (static_cast<int>(seen.size()) == room) {
                        fits = false;
                        break;
                    }
                    const int index = static_cast<int>(seen.size());
                    seen[key] = index;
                    colours[index] = GifColorType{rgba[i], rgba[i + 1], rgba[i + 2]};
                }
            }
            if (fits) {
                count = static_cast<int>(seen.size());
                for (size_t i = 0, n = 0; i < rgba.size(); i += 4, ++n) {
                    const u32 key = rgba[i] << 16 | rgba[i + 1] << 8 | rgba[i + 2];
                    indices[n] = alpha != nullptr && rgba[i + 3] < 128 ? 0 : static_cast<u8>(seen[key]);
                }
            } else {
                std::vector<u8> r(indices.size()), g(indices.size()), b(indices.size());
                for (size_t n = 0; n < indices.size(); ++n) {
                    r[n] = rgba[n * 4];
                    g[n] = rgba[n * 4 + 1];
                    b[n] = rgba[n * 4 + 2];
                }
                count = room;
                if (GifQuantizeBuffer(static_cast<unsigned>(w), static_cast<unsigned>(h), &count, r.data(), g.data(),
                                      b.data(), indices.data(), colours) != GIF_OK)
                    return IMAGE_ERR_OUT_OF_MEMORY;
            }
            if (alpha != nullptr) {
                transparent = count;
                colours[count++] = GifColorType{0, 0, 0};
                for (size_t n = 0; n < indices.size(); ++n)
                    if (rgba[n * 4 + 3] < 128) indices[n] = static_cast<u8>(transparent);
            }
        }
        // Colour tables hold a power of two of entries.
        int size = 2;
        while (size < count) size *= 2;
        ColorMapObject* map = GifMakeMapObject(size, colours);
        if (map == nullptr) return IMAGE_ERR_OUT_OF_MEMORY;
        GraphicsControlBlock gcb{DISPOSE_DO_NOT, false, (delayMs + 5) / 10, transparent};
        GifByteType ext[4];
        const size_t n = EGifGCBToExtension(&gcb, ext);
        u32 result = 0;
        if (EGifPutExtension(writer_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext) != GIF_OK ||
            EGifPutImageDesc(writer_, 0, 0, w, h, false, map) != GIF_OK) {
            result = Failed();
        } else {
            for (int y = 0; y < h && result == 0; ++y)
                if (EGifPutLine(writer_, &indices[static_cast<size_t>(y) * w], w) != GIF_OK) result = Failed();
        }
        GifFreeMapObject(map);
        return result;
    }

    std::vector<FrameRecord> records_;
    std::vector<u8> first_;  // the first frame's indices, from the scan
    GifImageDesc firstDesc_{};
    std::vector<GifColorType> firstColours_;
    bool fromScan_ = false;  // the canvas holds the first frame drawn from first_
    Reader* reader_ = nullptr;
    int next_ = 0;
    int background_ = 0;
    std::vector<u8> canvas_;   // BGRA, alpha 0 where nothing was drawn
    std::vector<u8> indices_;  // the same as palette indices, for 8-bit delivery
    std::vector<u8> saved_;
    std::vector<u8> savedIndices_;
    GifFileType* writer_ = nullptr;
    cOutputStream* out_ = nullptr;
    u32 writeError_ = 0;
};

}  // namespace

KORVEL_PLUGIN_EXPORT u32 KORVEL_STDCALL GetFilterID() { return kID; }

KORVEL_PLUGIN_EXPORT const char* KORVEL_STDCALL GetFilterName() { return kName; }

KORVEL_PLUGIN_EXPORT u32 KORVEL_STDCALL GetPriority() { return 100; }

KORVEL_PLUGIN_EXPORT const char** KORVEL_STDCALL GetFilterExts() {
    static const char* exts[] = {"gif", nullptr};
    return exts;
}

KORVEL_PLUGIN_EXPORT int KORVEL_STDCALL CanReadFile(cInputStream* stream) {
    u8 head[6] = {};
    return stream->Read(head, 6) == 0 && Signature(head) ? 1 : 0;
}

KORVEL_PLUGIN_EXPORT void* KORVEL_STDCALL CreateFilter(int) {
    return static_cast<cImageFilter*>(new (std::nothrow) GifFilter());
}
