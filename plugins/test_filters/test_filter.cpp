// A plug-in for the filter manager tests, built as several modules from this one source (see
// CMakeLists.txt): the definitions choose its four-character code (also its identifier and the
// signature it recognises), its name, which optional entry points it has and what its filter
// objects answer. Besides the plug-in entry points it exports three for the tests:
//   TestMark         () → int   sets a mark and returns the previous one: 0 from a fresh load
//   TestLiveFilters  () → int   filter objects made and not yet deleted
//   TestLastContext  () → int   the context of the last CreateFilter call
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
