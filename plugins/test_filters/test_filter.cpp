// A plug-in for the filter manager tests, built as several modules from this one source (see
// CMakeLists.txt): the definitions choose its four-character code (also its identifier and the
// signature it recognises), its name, which optional entry points it has and what its filter
// objects answer. Besides the plug-in entry points it exports three for the tests:
//   TestMark         () → int   sets a mark and returns the previous one: 0 from a fresh load
//   TestLiveFilters  () → int   filter objects made and not yet deleted
//   TestLastContext  () → int   the context of the last CreateFilter call
#include <cstddef>
#include <cstring>
#include <new>

#include "imagefile/filter_objects.h"
#include "korvel/filter.h"
#include "korvel/imagefile.h"
#include "korvel/stream.h"

using namespace korvel;

namespace {

constexpr char kCode[5] = TEST_FILTER_CODE;
constexpr u32 kID = FourCharCode(kCode);

int g_mark = 0;
int g_live = 0;
int g_lastContext = -1;

// True when the next four bytes of the stream are the code; they are read either way.
bool ReadsCode(cInputStream* stream) {
    char bytes[4] = {};
    return stream->Read(bytes, 4) == 0 && std::memcmp(bytes, kCode, 4) == 0;
}

#if defined(TEST_FILTER_SOUND)
class TestFilter final : public detail::SoundFilterSlots {
public:
    TestFilter() {
        std::memset(&outputFormat, 0, sizeof outputFormat);
        std::memset(&nativeFormat, 0, sizeof nativeFormat);
        ++g_live;
    }
    cSoundFilterSlots* DeletingDestructor(u32 flags) override {
        --g_live;
        if (flags & 1u) delete this;
        return this;
    }
    void Delete() override { DeletingDestructor(1); }
    // The code, then a 16-bit mono PCM sound at 22050 Hz. The filter that accepts everything opens
    // nothing, after reading as far as the code.
    u32 Open(cInputStream* stream) override {
#if defined(TEST_FILTER_ACCEPTS_ALL)
        ReadsCode(stream);
        return 2;
#else
        if (!ReadsCode(stream)) return 2;
        nativeFormat = detail::WaveFormat{1, 1, 22050, 44100, 2, 16, 0};
        return 0;
#endif
    }
    void Close() override {}
    u32 GetLength() override { return 0; }
    int Reserved5() override { return 0; }
    void Seek(u32) override {}
    u32 Read(void*, u32, u32* bytesRead) override {
        if (bytesRead != nullptr) *bytesRead = 0;
        return 0;
    }
    void SetOutputFormat(const detail::WaveFormat* format) override { outputFormat = *format; }
};
#elif defined(TEST_FILTER_LOW_DEPTH)
// Images of 1 or 4 bits per pixel: the code, the depth, the width and the height (one byte each),
// the palette (2 to the depth entries of red, green, blue), then the rows as ComputeRowBytes
// counts them, leftmost pixel in the high bits. Delivered as palette indices at 8 bits (nearest
// entries of a target palette when one is set) or as colours at 24 and 32.
class TestFilter final : public cImageFilter {
public:
    TestFilter() { ++g_live; }
    cImageFilter* DeletingDestructor(u32 flags) override {
        --g_live;
        if (flags & 1u) delete this;
        return this;
    }
    void Delete() override { DeletingDestructor(1); }
    u32 GetID() override { return kID; }
    const char* GetName() override { return TEST_FILTER_NAME; }
    int CanRead(cInputStream* stream) override { return ReadsCode(stream); }
    int HandlesImages() override { return 1; }
    u32 ReadHeader(cInputStream* stream) override {
        u8 head[7];
        if (stream->Read(head, 7) != 0 || std::memcmp(head, kCode, 4) != 0) return IMAGE_ERR_UNKNOWN;
        if ((head[4] != 1 && head[4] != 4) || head[5] == 0 || head[6] == 0) return IMAGE_ERR_UNKNOWN;
        depth = head[4];
        width = head[5];
        height = head[6];
        ComputeRowBytes();
        pitch = rowBytes;
        if (!CreatePalette(1 << depth)) return IMAGE_ERR_OUT_OF_MEMORY;
        for (int i = 0; i < palette->count; ++i) {
            u8 rgb[3];
            if (stream->Read(rgb, 3) != 0) return IMAGE_ERR_UNKNOWN;
            palette->entries[i] = PaletteEntry{rgb[0], rgb[1], rgb[2], 0};
        }
        return 0;
    }
    u32 ReadImage(cInputStream* stream, u8* pixels, int rowStep, u8*, int) override {
        const int to = targetDepth != 0 ? targetDepth : 8;
        if (to != 8 && to != 24 && to != 32) return IMAGE_ERR_ARGUMENT;
        u8 row[256];
        for (int y = 0; y < height; ++y) {
            if (stream->Read(row, static_cast<u32>(rowBytes)) != 0) return IMAGE_ERR_UNKNOWN;
            u8* out = pixels + static_cast<std::ptrdiff_t>(rowStep) * y;
            for (int x = 0; x < width; ++x) {
                const int index = depth == 1 ? (row[x / 8] >> (7 - x % 8)) & 1 : (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
                const PaletteEntry& e = palette->entries[index];
                if (to == 8) {
                    out[x] = static_cast<u8>(targetPalette != nullptr
                                                 ? FindNearestColor(targetPalette, e.red, e.green, e.blue)
                                                 : index);
                } else {
                    u8* p = out + x * (to / 8);
                    p[0] = e.blue;
                    p[1] = e.green;
                    p[2] = e.red;
                    if (to == 32) p[3] = 0;
                }
            }
        }
        return 0;
    }
};
#else
class TestFilter final : public cImageFilter {
public:
    TestFilter() { ++g_live; }
    cImageFilter* DeletingDestructor(u32 flags) override {
        --g_live;
        if (flags & 1u) delete this;
        return this;
    }
    void Delete() override { DeletingDestructor(1); }
    u32 GetID() override { return kID; }
    const char* GetName() override { return TEST_FILTER_NAME; }
    // These filters only answer questions: they read no images.
    u32 ReadHeader(cInputStream*) override { return IMAGE_ERR_UNSUPPORTED; }
    u32 ReadImage(cInputStream*, u8*, int, u8*, int) override { return IMAGE_ERR_UNSUPPORTED; }
    int CanRead(cInputStream* stream) override { return ReadsCode(stream); }
    int HandlesImages() override { return TEST_FILTER_STILL; }
    int HandlesAnimations() override { return TEST_FILTER_ANIMATED; }
};
#endif

}  // namespace

#if !defined(TEST_FILTER_NO_ID)
KORVEL_PLUGIN_EXPORT u32 KORVEL_STDCALL GetFilterID() { return kID; }
#endif

KORVEL_PLUGIN_EXPORT const char* KORVEL_STDCALL GetFilterName() { return TEST_FILTER_NAME; }

KORVEL_PLUGIN_EXPORT void* KORVEL_STDCALL CreateFilter(int context) {
    g_lastContext = context;
#if defined(TEST_FILTER_CREATE_FAILS)
    return nullptr;
#else
    return new (std::nothrow) TestFilter();
#endif
}

#if defined(TEST_FILTER_PRIORITY)
KORVEL_PLUGIN_EXPORT u32 KORVEL_STDCALL GetPriority() { return TEST_FILTER_PRIORITY; }
#endif

#if defined(TEST_FILTER_EXTS)
KORVEL_PLUGIN_EXPORT const char** KORVEL_STDCALL GetFilterExts() {
    static const char* exts[] = {"alf", "al2", nullptr};
    return exts;
}
#elif defined(TEST_FILTER_LOW_DEPTH)
KORVEL_PLUGIN_EXPORT const char** KORVEL_STDCALL GetFilterExts() {
    static const char* exts[] = {"low", nullptr};
    return exts;
}
#endif

#if defined(TEST_FILTER_DEPENDENCIES)
KORVEL_PLUGIN_EXPORT const char** KORVEL_STDCALL GetDependencies() {
    static const char* dependencies[] = {"zlib", nullptr};
    return dependencies;
}
#endif

#if defined(TEST_FILTER_READS)
KORVEL_PLUGIN_EXPORT int KORVEL_STDCALL CanReadFile(cInputStream* stream) { return ReadsCode(stream); }
#elif defined(TEST_FILTER_ACCEPTS_ALL)
KORVEL_PLUGIN_EXPORT int KORVEL_STDCALL CanReadFile(cInputStream* stream) {
    char bytes[2];
    stream->Read(bytes, 2);
    return 1;
}
#endif

KORVEL_PLUGIN_EXPORT int KORVEL_STDCALL TestMark() {
    const int previous = g_mark;
    g_mark = 1;
    return previous;
}

KORVEL_PLUGIN_EXPORT int KORVEL_STDCALL TestLiveFilters() { return g_live; }

KORVEL_PLUGIN_EXPORT int KORVEL_STDCALL TestLastContext() { return g_lastContext; }
