// Files from outside through one image plug-in (KORVEL_FUZZ_FORMAT, loaded from the build's
// plug-in folder with the others) and the library's image import: the surface import picks the
// plug-in by content and converts into 8, 16, 24 and 32-bit surfaces; the image file opened on
// the format's own filter reads every frame, rewinds and reads one again, at 8 bits through a
// palette of its own. Nothing may read or write out of bounds, and a refused file leaves nothing
// open.
//
// The plug-ins accept pictures of up to 2^26 pixels, which a file of a few dozen bytes can claim (a
// GIF or WebP canvas with one small frame); delivering those at every depth and every frame takes
// tens of seconds in the instrumented build, and the fuzzer would spend its time there. Every
// input's header is read, so the size checks see every size, but only kPixelBudget pixels are
// delivered an input: the surface loads when the four of them fit, frames while they fit.
#include <cstdint>
#include <vector>

#include "fuzz_target.h"
#include "korvel/filter.h"
#include "korvel/imagefile.h"
#include "korvel/stream.h"
#include "korvel/surface.h"

using namespace korvel;

namespace {

constexpr char kFormat[5] = KORVEL_FUZZ_FORMAT;
constexpr u64 kPixelBudget = u64{1} << 24;

cImageFilterManager& Manager() {
    static cImageFilterManager* manager = [] {
        auto* m = new cImageFilterManager();
        m->Load(KORVEL_FUZZ_PLUGIN_DIR, 0);
        return m;
    }();
    return *manager;
}

cSurface* Prototype(int bits) {
    cSurface* p = nullptr;
    GetSurfacePrototype(&p, bits, 0, 0);
    return p;
}

}  // namespace

void FuzzBuiltInSeeds(void (*)(const std::uint8_t*, std::size_t)) {}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cImageFilterManager& manager = Manager();
    // The picture the surface loads would get (the plug-in chosen by content, as they choose it);
    // a refused file is loaded all the same.
    u64 loaded = 0;
    {
        cMemoryInputStream stream;
        stream.Open(data, static_cast<i32>(size));
        cImageFile probe(&manager);
        if (probe.OpenRead(&stream) == 0) loaded = static_cast<u64>(probe.GetWidth()) * static_cast<u64>(probe.GetHeight());
        probe.Close();
    }
    if (loaded * 4 <= kPixelBudget) {
        for (int bits : {8, 16, 24, 32}) {
            cMemoryInputStream stream;
            stream.Open(data, static_cast<i32>(size));
            cSurface s;
            s.Create(1, 1, Prototype(bits));
            LoadImageStream(&manager, &stream, &s, nullptr, IMAGE_LOAD_KEEP_DEPTH);
        }
    }
    cMemoryInputStream stream;
    stream.Open(data, static_cast<i32>(size));
    cImageFile file(&manager);
    if (!file.SelectFilterByID(FourCharCode(kFormat)) || file.OpenRead(&stream) != 0) return 0;
    FuzzAccepted();
    const int w = file.GetWidth(), h = file.GetHeight();
    const u64 picture = static_cast<u64>(w) * static_cast<u64>(h);
    if (picture > kPixelBudget) {
        file.Close();
        return 0;
    }
    ImagePalette grey{};
    grey.version = 0x300;
    grey.count = 64;
    for (int i = 0; i < 64; ++i) grey.entries[i] = PaletteEntry{static_cast<u8>(i * 4), static_cast<u8>(i * 4), static_cast<u8>(i * 4), 0};
    std::vector<u8> pixels(static_cast<size_t>(w) * h * 4), alpha(static_cast<size_t>(w) * h);
    if (file.PrepareRead(w, h, 8, &grey) == 0) {
        u64 delivered = 0;
        for (int i = 0; i < file.GetFrameCount() && (delivered += picture) <= kPixelBudget; ++i)
            if (file.ReadImage(pixels.data(), w, h, w, 8, &grey, alpha.data(), w) != 0) break;
        if (file.IsAnimation() && delivered + picture <= kPixelBudget) file.ReadFrame(pixels.data(), w, 0);
    }
    file.Close();
    return 0;
}
