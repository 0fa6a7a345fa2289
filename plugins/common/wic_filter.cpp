// Image plug-ins of the Windows build over the system's imaging codecs (Windows Imaging
// Component), one module a format, chosen when compiling: WIC_FORMAT_PNG, WIC_FORMAT_JPEG or
// WIC_FORMAT_GIF. They carry the identifiers, extensions and options of the Linux plug-ins.
//
// Reading: the codec decodes each frame, converted to 32-bit BGRA; an image in which some pixel
// is not opaque comes as 32 bits with an alpha plane, any other as 24 bits (JPEG greyscale
// too). GIF animations are composed here from the frames' rectangles, delays and disposals, as
// the codec's metadata gives them.
//
// Saving: PNG 8-bit (palette), 24 and 32-bit (with an alpha plane: RGBA); JPEG 24-bit, with the
// quality option (1 to 100, default 90), and 8 and 32-bit images as 24 bits; GIF 8-bit images
// with their palette, one frame a still image. GIF animations frame by frame, with the options of
// the Linux plug-in (the loop count when beginning, each frame's delay in milliseconds), each frame
// with a colour table of its own and its delay in the frame's metadata, only where the system's
// encoder keeps that: some write no extension blocks at all (Wine's), and an animation without its
// timing is not one. The plug-in asks once, encoding a small animation and reading it back.
#include <windows.h>
#include <wincodec.h>
#include <objbase.h>

#include <cstring>
#include <new>
#include <vector>

#include "image_plugin.h"

using namespace korvel;
using namespace korvel::plugin;

namespace {

#if defined(WIC_FORMAT_PNG)
constexpr char kCode[5] = "PNG ";
constexpr const char* kName = "PNG image";
const GUID& Container() { return GUID_ContainerFormatPng; }
const char* kExts[] = {"png", nullptr};
bool Signature(const u8* p) {
    static const u8 s[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return std::memcmp(p, s, 8) == 0;
}
constexpr bool kAnimated = false;
#elif defined(WIC_FORMAT_JPEG)
constexpr char kCode[5] = "JPEG";
constexpr const char* kName = "JPEG image";
const GUID& Container() { return GUID_ContainerFormatJpeg; }
const char* kExts[] = {"jpg", "jpeg", "jpe", "jfif", nullptr};
bool Signature(const u8* p) { return p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF; }
constexpr bool kAnimated = false;
#elif defined(WIC_FORMAT_GIF)
constexpr char kCode[5] = "GIF ";
constexpr const char* kName = "GIF image";
const GUID& Container() { return GUID_ContainerFormatGif; }
const char* kExts[] = {"gif", nullptr};
bool Signature(const u8* p) { return std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0; }
constexpr bool kAnimated = true;
#else
#error "choose a format"
#endif
constexpr u32 kID = FourCharCode(kCode);

#if defined(WIC_FORMAT_PNG)
extern "C" DWORD WINAPI RtlComputeCrc32(DWORD initial, const BYTE* data, INT size);

u32 Be32(const u8* p) { return (static_cast<u32>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// The codec passes over damaged checksums; a chunk whose checksum is wrong, or that runs past the
// end of the file, makes the file damaged here, as it does for libpng.
bool ChunksIntact(const std::vector<u8>& f) {
    size_t at = 8;
    while (at + 12 <= f.size()) {
        const u32 length = Be32(&f[at]);
        if (length > f.size() - at - 12) return false;
        const u32 crc = RtlComputeCrc32(0, &f[at + 4], static_cast<INT>(length + 4));
        if (crc != Be32(&f[at + 8 + length])) return false;
        if (std::memcmp(&f[at + 4], "IEND", 4) == 0) return true;
        at += 12 + length;
    }
    return false;
}
#else
bool ChunksIntact(const std::vector<u8>&) { return true; }
#endif

bool LooksRight(cInputStream* stream) {
    u8 head[8] = {};
    return stream->Read(head, sizeof head) == 0 && Signature(head);
}

template <class T>
void Release(T*& p) {
    if (p != nullptr) p->Release();
    p = nullptr;
}

// COM for the calling thread, for as long as the object lives.
class ComScope {
public:
    ComScope() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComScope() {
        if (ok_) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    bool ok_;
};

IWICImagingFactory* Factory() {
    IWICImagingFactory* f = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&f))))
        return nullptr;
    return f;
}

// An unsigned number of the frame's metadata, or the fallback.
int MetadataNumber(IWICBitmapFrameDecode* frame, const wchar_t* name, int fallback) {
    IWICMetadataQueryReader* reader = nullptr;
    if (FAILED(frame->GetMetadataQueryReader(&reader)) || reader == nullptr) return fallback;
    PROPVARIANT v;
    PropVariantInit(&v);
    int out = fallback;
    if (SUCCEEDED(reader->GetMetadataByName(name, &v))) {
        if (v.vt == VT_UI2)
            out = v.uiVal;
        else if (v.vt == VT_UI1)
            out = v.bVal;
        else if (v.vt == VT_UI4)
            out = static_cast<int>(v.ulVal);
    }
    PropVariantClear(&v);
    reader->Release();
    return out;
}

// The picture as indices into a table of at most 256 colours: its own colours when they fit, else a
// table the codec picks for it, each pixel taking its nearest entry.
bool ReduceColours(IWICImagingFactory* factory, const SourceRows& rows, int w, int h, ImagePalette* table,
                   std::vector<u8>* indices, UINT stride) {
    std::vector<u8> bgr(static_cast<size_t>(w) * h * 3);
    std::vector<u8> rgba(static_cast<size_t>(w) * 4);
    int count = 0;
    bool fits = true;
    for (int y = 0; y < h; ++y) {
        rows.Rgba(y, rgba.data());
        for (int x = 0; x < w; ++x) {
            u8* o = &bgr[(static_cast<size_t>(y) * w + x) * 3];
            o[0] = rgba[x * 4 + 2];
            o[1] = rgba[x * 4 + 1];
            o[2] = rgba[x * 4];
            if (!fits) continue;
            int i = 0;
            while (i < count && !(table->entries[i].red == o[2] && table->entries[i].green == o[1] &&
                                  table->entries[i].blue == o[0]))
                ++i;
            if (i == count) {
                if (count == 256) {
                    fits = false;
                    continue;
                }
                table->entries[count++] = PaletteEntry{o[2], o[1], o[0], 0};
            }
        }
    }
    if (!fits) {
        IWICBitmap* bitmap = nullptr;
        IWICPalette* chosen = nullptr;
        WICColor colours[256];
        UINT got = 0;
        const bool ok = SUCCEEDED(factory->CreateBitmapFromMemory(static_cast<UINT>(w), static_cast<UINT>(h),
                                                                  GUID_WICPixelFormat24bppBGR, static_cast<UINT>(w) * 3,
                                                                  static_cast<UINT>(bgr.size()), bgr.data(), &bitmap)) &&
                        SUCCEEDED(factory->CreatePalette(&chosen)) &&
                        SUCCEEDED(chosen->InitializeFromBitmap(bitmap, 256, FALSE)) &&
                        SUCCEEDED(chosen->GetColors(256, colours, &got)) && got > 0;
        Release(chosen);
        Release(bitmap);
        if (!ok) return false;
        count = static_cast<int>(got);
        for (int i = 0; i < count; ++i)
            table->entries[i] = PaletteEntry{static_cast<u8>(colours[i] >> 16), static_cast<u8>(colours[i] >> 8),
                                             static_cast<u8>(colours[i]), 0};
    }
    table->count = static_cast<u16>(count);
    // Nearest entries, remembered by colour.
    std::vector<int> cache(1u << 15, -1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const u8* p = &bgr[(static_cast<size_t>(y) * w + x) * 3];
            int index;
            if (fits) {
                index = cImageFilter::FindNearestColor(table, p[2], p[1], p[0]);
            } else {
                const u32 key = ((p[2] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[0] >> 3);
                if (cache[key] < 0) cache[key] = cImageFilter::FindNearestColor(table, p[2], p[1], p[0]);
                index = cache[key];
            }
            (*indices)[static_cast<size_t>(stride) * y + x] = static_cast<u8>(index);
        }
    return true;
}

// A picture as the encoder takes it: rows of indices with their colour table, or of BGR(A) pixels.
struct Picture {
    int width = 0, height = 0;
    UINT stride = 0;
    WICPixelFormatGUID format{};
    std::vector<u8> rows;
    WICColor colours[256] = {};
    int count = 0;  // entries of the colour table, 0 without one
};

u32 MakePicture(IWICImagingFactory* factory, const SourceRows& rows, int w, int h, int d, const ImagePalette* pal,
                Picture* out) {
    const bool gif = kID == FourCharCode("GIF ");
    const bool indexed = (d == 8 && kID == FourCharCode("PNG ")) || gif;
    const bool withAlpha = rows.HasAlpha() && kID == FourCharCode("PNG ");
    const int channels = indexed ? 1 : withAlpha ? 4 : 3;
    out->width = w;
    out->height = h;
    out->stride = static_cast<UINT>(((w * channels) + 3) & ~3);
    out->rows.assign(static_cast<size_t>(out->stride) * h, 0);
    out->format = indexed ? GUID_WICPixelFormat8bppIndexed
                  : withAlpha ? GUID_WICPixelFormat32bppBGRA
                              : GUID_WICPixelFormat24bppBGR;
    ImagePalette table{};
    table.version = 0x300;
    if (gif && d != 8) {
        // GIF frames hold indices: deeper pictures get a table of their own.
        if (!ReduceColours(factory, rows, w, h, &table, &out->rows, out->stride)) return IMAGE_ERR_DEPTH;
        pal = &table;
    } else {
        std::vector<u8> rgba(static_cast<size_t>(w) * 4);
        for (int y = 0; y < h; ++y) {
            u8* o = &out->rows[static_cast<size_t>(out->stride) * y];
            if (indexed) {
                std::memcpy(o, rows.Raw(y), static_cast<size_t>(w));
                continue;
            }
            rows.Rgba(y, rgba.data());
            for (int x = 0; x < w; ++x) {
                o[x * channels] = rgba[x * 4 + 2];
                o[x * channels + 1] = rgba[x * 4 + 1];
                o[x * channels + 2] = rgba[x * 4];
                if (channels == 4) o[x * channels + 3] = rgba[x * 4 + 3];
            }
        }
    }
    if (indexed) {
        out->count = pal != nullptr && pal->count > 0 ? pal->count : 256;
        for (int i = 0; i < out->count; ++i) {
            const u8 grey = static_cast<u8>(i);
            const PaletteEntry e = pal != nullptr ? pal->entries[i] : PaletteEntry{grey, grey, grey, 0};
            out->colours[i] = 0xFF000000u | (static_cast<u32>(e.red) << 16) | (e.green << 8) | e.blue;
        }
    }
    return 0;
}

bool SetNumber(IWICMetadataQueryWriter* writer, const wchar_t* name, VARTYPE type, unsigned value) {
    PROPVARIANT v;
    PropVariantInit(&v);
    v.vt = type;
    if (type == VT_UI2)
        v.uiVal = static_cast<USHORT>(value);
    else
        v.bVal = static_cast<UCHAR>(value);
    return SUCCEEDED(writer->SetMetadataByName(name, &v));
}

// What a GIF frame's graphic control extension says.
struct FrameTags {
    unsigned delay;     // hundredths of a second
    unsigned disposal;  // as frame query 32 gives it
};

// One frame of the picture through the encoder, with its colour table and, given tags, the GIF
// frame's metadata; 0 or an error code.
u32 AddFrame(IWICImagingFactory* factory, IWICBitmapEncoder* encoder, const Picture& pic, int quality,
             const FrameTags* tags) {
    IWICBitmapFrameEncode* frame = nullptr;
    IPropertyBag2* options = nullptr;
    IWICPalette* colours = nullptr;
    IWICMetadataQueryWriter* writer = nullptr;
    u32 result = IMAGE_ERR_UNSUPPORTED;
    do {
        if (FAILED(encoder->CreateNewFrame(&frame, &options))) break;
#if defined(WIC_FORMAT_JPEG)
        if (options != nullptr) {
            PROPBAG2 name{};
            name.pstrName = const_cast<LPOLESTR>(L"ImageQuality");
            VARIANT value;
            VariantInit(&value);
            value.vt = VT_R4;
            value.fltVal = static_cast<float>(quality) / 100.0f;
            options->Write(1, &name, &value);
        }
#else
        (void)quality;
#endif
        if (FAILED(frame->Initialize(options))) break;
        if (FAILED(frame->SetSize(static_cast<UINT>(pic.width), static_cast<UINT>(pic.height)))) break;
        WICPixelFormatGUID format = pic.format;
        if (FAILED(frame->SetPixelFormat(&format)) || format != pic.format) break;
        if (pic.count > 0) {
            WICColor table[256];
            std::memcpy(table, pic.colours, sizeof table);
            if (FAILED(factory->CreatePalette(&colours)) ||
                FAILED(colours->InitializeCustom(table, static_cast<UINT>(pic.count))) ||
                FAILED(frame->SetPalette(colours)))
                break;
        }
        // A tag the encoder refuses fails the frame: no animation is saved without its timing.
        if (tags != nullptr && (FAILED(frame->GetMetadataQueryWriter(&writer)) || writer == nullptr ||
                                !SetNumber(writer, L"/grctlext/Delay", VT_UI2, tags->delay) ||
                                !SetNumber(writer, L"/grctlext/Disposal", VT_UI1, tags->disposal)))
            break;
        if (FAILED(frame->WritePixels(static_cast<UINT>(pic.height), pic.stride, static_cast<UINT>(pic.rows.size()),
                                      const_cast<u8*>(pic.rows.data()))))
            break;
        if (FAILED(frame->Commit())) break;
        result = 0;
    } while (false);
    Release(writer);
    Release(colours);
    Release(options);
    Release(frame);
    return result;
}

// An encoder of the format writing into memory.
class MemoryEncoder {
public:
    MemoryEncoder() = default;
    MemoryEncoder(const MemoryEncoder&) = delete;
    MemoryEncoder& operator=(const MemoryEncoder&) = delete;
    ~MemoryEncoder() { Close(); }

    bool Open(IWICImagingFactory* factory) {
        Close();
        return SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &memory_)) &&
               SUCCEEDED(factory->CreateEncoder(Container(), nullptr, &encoder_)) &&
               SUCCEEDED(encoder_->Initialize(memory_, WICBitmapEncoderNoCache));
    }
    void Close() {
        Release(encoder_);
        Release(memory_);
    }
    IWICBitmapEncoder* encoder() const { return encoder_; }

    // Commits the file and hands its bytes to use (which gives the result); the encoder is closed.
    template <class Use>
    u32 Finish(Use&& use) {
        u32 result = IMAGE_ERR_UNSUPPORTED;
        HGLOBAL global = nullptr;
        STATSTG stat{};
        if (encoder_ != nullptr && SUCCEEDED(encoder_->Commit()) && SUCCEEDED(GetHGlobalFromStream(memory_, &global)) &&
            SUCCEEDED(memory_->Stat(&stat, STATFLAG_NONAME))) {
            if (const void* bytes = GlobalLock(global)) {
                result = use(static_cast<const u8*>(bytes), static_cast<u32>(stat.cbSize.QuadPart));
                GlobalUnlock(global);
            }
        }
        Close();
        return result;
    }

private:
    IStream* memory_ = nullptr;
    IWICBitmapEncoder* encoder_ = nullptr;
};

u32 Encode(IWICImagingFactory* factory, cOutputStream* out, const SourceRows& rows, int w, int h, int d,
           const ImagePalette* pal, int quality) {
    Picture pic;
    if (const u32 e = MakePicture(factory, rows, w, h, d, pal, &pic)) return e;
    MemoryEncoder file;
    if (!file.Open(factory)) return IMAGE_ERR_UNSUPPORTED;
    if (const u32 e = AddFrame(factory, file.encoder(), pic, quality, nullptr)) return e;
    return file.Finish([out](const u8* bytes, u32 size) { return out->Write(bytes, size); });
}

// The loop count of a GIF's application extension (sub-blocks of the size 3, 1, then the count,
// low byte first), or -1 without one.
int LoopCount(IWICMetadataQueryReader* reader) {
    PROPVARIANT v;
    PropVariantInit(&v);
    int loops = -1;
    if (SUCCEEDED(reader->GetMetadataByName(L"/appext/Data", &v)) && v.vt == (VT_UI1 | VT_VECTOR) &&
        v.caub.cElems >= 4 && v.caub.pElems[0] >= 3 && v.caub.pElems[1] == 1)
        loops = v.caub.pElems[2] | (v.caub.pElems[3] << 8);
    PropVariantClear(&v);
    return loops;
}

#if defined(WIC_FORMAT_GIF)
bool SetBytes(IWICMetadataQueryWriter* writer, const wchar_t* name, u8* bytes, ULONG count) {
    PROPVARIANT v;
    PropVariantInit(&v);
    v.vt = VT_UI1 | VT_VECTOR;
    v.caub.cElems = count;
    v.caub.pElems = bytes;
    return SUCCEEDED(writer->SetMetadataByName(name, &v));
}

// An animation encoded frame by frame into memory. The caller's stream gets the file only once
// every frame went in with its tags: a save that failed on the way writes nothing.
class GifAnimation {
public:
    bool IsOpen() const { return file_.encoder() != nullptr; }
    void Drop() { file_.Close(); }

    // loops: the count the file stores (0 for ever), negative for no loop extension.
    u32 Begin(IWICImagingFactory* factory, int loops) {
        if (!file_.Open(factory)) {
            Drop();
            return IMAGE_ERR_UNSUPPORTED;
        }
        if (loops < 0) return 0;
        const int n = loops > 65535 ? 65535 : loops;
        u8 application[11];
        std::memcpy(application, "NETSCAPE2.0", 11);
        u8 data[4] = {3, 1, static_cast<u8>(n), static_cast<u8>(n >> 8)};
        IWICMetadataQueryWriter* writer = nullptr;
        const bool ok = SUCCEEDED(file_.encoder()->GetMetadataQueryWriter(&writer)) && writer != nullptr &&
                        SetBytes(writer, L"/appext/Application", application, sizeof application) &&
                        SetBytes(writer, L"/appext/Data", data, sizeof data);
        Release(writer);
        if (ok) return 0;
        Drop();
        return IMAGE_ERR_UNSUPPORTED;
    }

    // A frame shown for delayMs milliseconds (kept in hundredths of a second), left in place after
    // it. A failure ends the animation.
    u32 Add(IWICImagingFactory* factory, const Picture& pic, int delayMs) {
        if (!IsOpen()) return IMAGE_ERR_NOT_OPEN;
        const unsigned delay = delayMs <= 0 ? 0u : delayMs >= 655345 ? 65535u : static_cast<unsigned>(delayMs + 5) / 10;
        const FrameTags tags{delay, 1};
        const u32 e = AddFrame(factory, file_.encoder(), pic, 0, &tags);
        if (e != 0) Drop();
        return e;
    }

    template <class Use>
    u32 Finish(Use&& use) {
        if (!IsOpen()) return IMAGE_ERR_NOT_OPEN;
        return file_.Finish(use);
    }

private:
    MemoryEncoder file_;
};

// Whether this system's GIF encoder keeps an animation's timing: two frames saved with a delay
// and a loop count as the plug-in saves them, read back with the system's decoder.
bool EncoderKeepsDelays() {
    ComScope com;
    IWICImagingFactory* factory = Factory();
    if (factory == nullptr) return false;
    Picture pic;
    pic.width = 2;
    pic.height = 2;
    pic.stride = 4;
    pic.format = GUID_WICPixelFormat8bppIndexed;
    pic.rows = {0, 1, 0, 0, 1, 0, 0, 0};
    pic.colours[0] = 0xFF000000u;
    pic.colours[1] = 0xFFFFFFFFu;
    pic.count = 2;
    std::vector<u8> bytes;
    bool kept = false;
    {
        GifAnimation animation;
        if (animation.Begin(factory, 2) == 0 && animation.Add(factory, pic, 70) == 0 &&
            animation.Add(factory, pic, 70) == 0 &&
            animation.Finish([&bytes](const u8* b, u32 n) {
                bytes.assign(b, b + n);
                return u32{0};
            }) == 0) {
            IWICStream* stream = nullptr;
            IWICBitmapDecoder* decoder = nullptr;
            IWICMetadataQueryReader* reader = nullptr;
            UINT count = 0;
            if (SUCCEEDED(factory->CreateStream(&stream)) &&
                SUCCEEDED(stream->InitializeFromMemory(bytes.data(), static_cast<DWORD>(bytes.size()))) &&
                SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) &&
                SUCCEEDED(decoder->GetFrameCount(&count)) && count == 2 &&
                SUCCEEDED(decoder->GetMetadataQueryReader(&reader)) && reader != nullptr && LoopCount(reader) == 2) {
                kept = true;
                for (UINT i = 0; i < count && kept; ++i) {
                    IWICBitmapFrameDecode* frame = nullptr;
                    kept = SUCCEEDED(decoder->GetFrame(i, &frame)) && MetadataNumber(frame, L"/grctlext/Delay", -1) == 7;
                    Release(frame);
                }
            }
            Release(reader);
            Release(decoder);
            Release(stream);
        }
    }
    factory->Release();
    return kept;
}

// Animations are offered where the encoder keeps their timing, asked once (whichever thread asks
// first; the others wait for the answer). KORVEL_GIF_UNPROBED=1 offers them without asking, for
// the tests of what a save does where the encoder refuses the tags.
bool AnimationSaveOffered() {
    char flag[4] = {};
    if (GetEnvironmentVariableA("KORVEL_GIF_UNPROBED", flag, sizeof flag) == 1 && flag[0] == '1') return true;
    static const bool keeps = EncoderKeepsDelays();
    return keeps;
}
#endif

class WicFilter final : public Filter {
public:
    ~WicFilter() override {
        Release(decoder_);
        Release(stream_);
        Release(factory_);
    }
    u32 GetID() override { return kID; }
    const char* GetName() override { return kName; }
    u32 GetSaveDepths() override { return IMAGE_SAVE_8 | IMAGE_SAVE_24 | IMAGE_SAVE_32; }
    int CanRead(cInputStream* stream) override { return LooksRight(stream) ? 1 : 0; }
    int HandlesAnimations() override { return kAnimated ? 1 : 0; }
    int CanSave() override { return 1; }
    void SetOption(int value) override {
#if defined(WIC_FORMAT_JPEG)
        if (value >= 1 && value <= 100) quality_ = value;
#else
        (void)value;
#endif
    }

    u32 ReadHeader(cInputStream* input) override {
        if (const u32 e = ReadRest(input, &file_)) return e;
        if (file_.size() < 8 || !Signature(file_.data()) || !ChunksIntact(file_)) return kBadData;
        Release(decoder_);
        Release(stream_);
        if (factory_ == nullptr) factory_ = Factory();
        if (factory_ == nullptr) return IMAGE_ERR_UNSUPPORTED;
        if (FAILED(factory_->CreateStream(&stream_)) ||
            FAILED(stream_->InitializeFromMemory(file_.data(), static_cast<DWORD>(file_.size()))))
            return IMAGE_ERR_OUT_OF_MEMORY;
        if (FAILED(factory_->CreateDecoderFromStream(stream_, nullptr, WICDecodeMetadataCacheOnDemand, &decoder_)))
            return kBadData;
        GUID container{};
        UINT count = 0;
        if (FAILED(decoder_->GetContainerFormat(&container)) || container != Container() ||
            FAILED(decoder_->GetFrameCount(&count)) || count == 0)
            return kBadData;
        // The picture's size: a GIF's logical screen, else the first frame's.
        UINT w = 0, h = 0;
        IWICBitmapFrameDecode* first = nullptr;
        if (FAILED(decoder_->GetFrame(0, &first))) return kBadData;
        first->GetSize(&w, &h);
        if (kAnimated) {
            IWICMetadataQueryReader* reader = nullptr;
            if (SUCCEEDED(decoder_->GetMetadataQueryReader(&reader)) && reader != nullptr) {
                PROPVARIANT v;
                PropVariantInit(&v);
                if (SUCCEEDED(reader->GetMetadataByName(L"/logscrdesc/Width", &v)) && v.vt == VT_UI2 && v.uiVal > 0)
                    w = v.uiVal;
                PropVariantClear(&v);
                if (SUCCEEDED(reader->GetMetadataByName(L"/logscrdesc/Height", &v)) && v.vt == VT_UI2 && v.uiVal > 0)
                    h = v.uiVal;
                PropVariantClear(&v);
                const int loops = LoopCount(reader);
                loopCount_ = loops > 0 ? loops : 0;
                reader->Release();
            }
        }
        first->Release();
        if (!SizeAllowed(w, h)) return kBadData;
        frames_.assign(count, FrameInfo());
        // The depth depends on whether any pixel is transparent: the frames are decoded once here.
        width = static_cast<int>(w);
        height = static_cast<int>(h);
        canvas_.assign(static_cast<size_t>(w) * h * 4, 0);
        bool clear = false;
        for (UINT i = 0; i < count; ++i) {
            if (const u32 e = Compose(i)) return e;
            for (size_t p = 3; p < canvas_.size() && !clear; p += 4) clear = canvas_[p] != 255;
        }
        frameCount = static_cast<int>(count);
        next_ = 0;
        std::fill(canvas_.begin(), canvas_.end(), u8{0});
        return Describe(width, height, clear ? 32 : 24, clear);
    }

    u32 SaveImage(cOutputStream* out, const u8* pixels, int w, int h, int d, int p, const ImagePalette* pal,
                  const u8* alpha, int alphaPitch) override {
        if (!SaveArgumentsValid(out, pixels, w, h)) return IMAGE_ERR_ARGUMENT;
        if (d != 8 && d != 24 && d != 32) return IMAGE_ERR_DEPTH;
        if (factory_ == nullptr) factory_ = Factory();
        if (factory_ == nullptr) return IMAGE_ERR_UNSUPPORTED;
        try {
            return Encode(factory_, out, SourceRows(pixels, w, d, p, pal, d == 32 ? alpha : nullptr, alphaPitch), w, h, d,
                          pal, quality_);
        } catch (const std::bad_alloc&) {
            return IMAGE_ERR_OUT_OF_MEMORY;
        }
    }

#if defined(WIC_FORMAT_GIF)
    int CanSaveAnimation() override { return AnimationSaveOffered() ? 1 : 0; }

    u32 BeginSaveAnimation(cOutputStream* out, int w, int h, int d, int a, int, int, int, int, int) override {
        if (!AnimationSaveOffered()) return IMAGE_ERR_UNSUPPORTED;
        if (out == nullptr || !SizeAllowed(static_cast<u64>(w > 0 ? w : 0), static_cast<u64>(h > 0 ? h : 0)) ||
            w > 65535 || h > 65535)
            return IMAGE_ERR_ARGUMENT;
        if (d != 8 && d != 24 && d != 32) return IMAGE_ERR_DEPTH;
        animation_.Drop();
        if (factory_ == nullptr) factory_ = Factory();
        if (factory_ == nullptr) return IMAGE_ERR_UNSUPPORTED;
        if (const u32 e = animation_.Begin(factory_, a)) return e;
        out_ = out;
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
        if (!animation_.IsOpen()) return IMAGE_ERR_NOT_OPEN;
        if (pixels == nullptr || w != width || h != height) return IMAGE_ERR_ARGUMENT;
        if (d != 8 && d != 24 && d != 32) return IMAGE_ERR_DEPTH;
        // Later frames of an 8-bit animation come without a palette: they keep the first one's.
        if (d == 8 && pal != nullptr) {
            if (!CreatePalette(pal->count)) return IMAGE_ERR_OUT_OF_MEMORY;
            std::memcpy(palette->entries, pal->entries, static_cast<size_t>(pal->count) * 4);
        }
        const ImagePalette* colours = d == 8 ? palette : nullptr;
        try {
            Picture pic;
            const SourceRows rows(pixels, w, d, p, colours, nullptr, 0);
            if (const u32 e = MakePicture(factory_, rows, w, h, d, colours, &pic)) return e;
            if (const u32 e = animation_.Add(factory_, pic, delay)) return e;
        } catch (const std::bad_alloc&) {
            return IMAGE_ERR_OUT_OF_MEMORY;
        }
        ++frameIndex;
        return 0;
    }

    // The file reaches the stream here, whole; an animation that failed on the way was dropped.
    void EndSaveAnimation(cOutputStream*, int) override { FinishAnimation(); }
    void EndSave(cOutputStream*) override { FinishAnimation(); }
#endif

protected:
    u32 DecodeFrame(int index) override {
        while (next_ <= index)
            if (const u32 e = Compose(static_cast<UINT>(next_++))) return e;
        for (int y = 0; y < height; ++y) {
            const u8* s = &canvas_[static_cast<size_t>(y) * width * 4];
            u8* d = NativeRow(y);
            for (int x = 0; x < width; ++x, s += 4, d += bytesPerPixel) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                if (bytesPerPixel == 4) d[3] = 0;
                if (hasAlpha) AlphaRow(y)[x] = s[3];
            }
        }
        return 0;
    }
    void Restart() override {
        next_ = 0;
        std::fill(canvas_.begin(), canvas_.end(), u8{0});
    }

private:
    // Frame i drawn over the canvas (after the previous frame's disposal).
    u32 Compose(UINT i) {
        IWICBitmapFrameDecode* frame = nullptr;
        if (FAILED(decoder_->GetFrame(i, &frame))) return kBadData;
        UINT fw = 0, fh = 0;
        frame->GetSize(&fw, &fh);
        FrameInfo info;
        info.rect = ImageRect{0, 0, static_cast<i32>(fw), static_cast<i32>(fh)};
        if (kAnimated) {
            const int left = MetadataNumber(frame, L"/imgdesc/Left", 0);
            const int top = MetadataNumber(frame, L"/imgdesc/Top", 0);
            info.rect = ImageRect{left, top, left + static_cast<i32>(fw), top + static_cast<i32>(fh)};
            info.delay = MetadataNumber(frame, L"/grctlext/Delay", 0) * 10;
            info.disposal = MetadataNumber(frame, L"/grctlext/Disposal", 0);
        }
        frames_[i] = info;
        u32 result = 0;
        IWICFormatConverter* converter = nullptr;
        std::vector<u8> pixels;
        if (!SizeAllowed(fw, fh)) {
            result = kBadData;
        } else if (FAILED(factory_->CreateFormatConverter(&converter)) ||
                   FAILED(converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                                WICBitmapPaletteTypeCustom))) {
            result = kBadData;
        } else {
            pixels.resize(static_cast<size_t>(fw) * fh * 4);
            if (FAILED(converter->CopyPixels(nullptr, fw * 4, static_cast<UINT>(pixels.size()), pixels.data())))
                result = kBadData;
        }
        Release(converter);
        frame->Release();
        if (result != 0) return result;
        // The previous frame's disposal, then this one over the canvas.
        if (i > 0) {
            const FrameInfo& prev = frames_[i - 1];
            if (prev.disposal == 2) Fill(prev.rect);
            if (prev.disposal == 3 && !saved_.empty()) canvas_ = saved_;
        }
        if (info.disposal == 3) saved_ = canvas_;
        for (UINT y = 0; y < fh; ++y) {
            const int cy = info.rect.top + static_cast<int>(y);
            if (cy < 0 || cy >= height) continue;
            for (UINT x = 0; x < fw; ++x) {
                const int cx = info.rect.left + static_cast<int>(x);
                if (cx < 0 || cx >= width) continue;
                const u8* s = &pixels[(static_cast<size_t>(y) * fw + x) * 4];
                u8* d = &canvas_[(static_cast<size_t>(cy) * width + cx) * 4];
                // Animation frames leave transparent pixels to what lies beneath.
                if (kAnimated && i > 0 && s[3] == 0) continue;
                std::memcpy(d, s, 4);
            }
        }
        return 0;
    }

#if defined(WIC_FORMAT_GIF)
    // Ending a save gives no result, so a write the stream refuses here goes unreported by the
    // plug-in (as the last bytes giflib writes on Linux do); a file stream's Flush on closing may
    // still report it.
    void FinishAnimation() {
        if (!animation_.IsOpen()) return;
        cOutputStream* out = out_;
        animation_.Finish([out](const u8* bytes, u32 size) { return out->Write(bytes, size); });
        out_ = nullptr;
    }
#endif

    void Fill(const ImageRect& r) {
        for (int y = r.top < 0 ? 0 : r.top; y < r.bottom && y < height; ++y)
            for (int x = r.left < 0 ? 0 : r.left; x < r.right && x < width; ++x)
                std::memset(&canvas_[(static_cast<size_t>(y) * width + x) * 4], 0, 4);
    }

    ComScope com_;
    IWICImagingFactory* factory_ = nullptr;
    IWICStream* stream_ = nullptr;
    IWICBitmapDecoder* decoder_ = nullptr;
    std::vector<u8> canvas_;  // BGRA, the picture as composed so far
    std::vector<u8> saved_;   // the canvas before a frame that puts it back afterwards
    int next_ = 0;            // the frame Compose draws next
    int quality_ = 90;
#if defined(WIC_FORMAT_GIF)
    GifAnimation animation_;  // the animation being saved
    cOutputStream* out_ = nullptr;
#endif
};

}  // namespace

KORVEL_PLUGIN_EXPORT u32 KORVEL_STDCALL GetFilterID() { return kID; }

KORVEL_PLUGIN_EXPORT const char* KORVEL_STDCALL GetFilterName() { return kName; }

KORVEL_PLUGIN_EXPORT u32 KORVEL_STDCALL GetPriority() { return 100; }

KORVEL_PLUGIN_EXPORT const char** KORVEL_STDCALL GetFilterExts() { return kExts; }

KORVEL_PLUGIN_EXPORT int KORVEL_STDCALL CanReadFile(cInputStream* stream) { return LooksRight(stream) ? 1 : 0; }

KORVEL_PLUGIN_EXPORT void* KORVEL_STDCALL CreateFilter(int) {
    return static_cast<cImageFilter*>(new (std::nothrow) WicFilter());
}
