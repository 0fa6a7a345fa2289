// Image files from outside through the image file functions: a filter manager with the Netpbm
// plug-in loaded from a folder (as programs load plug-ins) recognises or refuses the file; what it
// accepts loads into surfaces of each depth, with and without their own depth and palette, from a
// stream and from the file, and frame by frame through a cImageFile.
//   input: an image file
#include <cstdio>
#include <filesystem>

#include "fuzz_target.h"
#include "korvel/korvel.h"

using namespace korvel;

namespace {

struct Setup {
    std::string folder = FuzzTempPath("image-filters");
    cImageFilterManager manager;
    Setup() {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        std::filesystem::copy_file(KORVEL_FUZZ_IMAGE_FILTER, std::filesystem::path(folder) / "netpbm.ift",
                                   std::filesystem::copy_options::overwrite_existing, ignored);
        manager.Load(folder.c_str(), 0);
    }
};

Setup& Images() {
    static Setup* setup = new Setup;  // never destroyed: the last input may still be in flight at exit
    return *setup;
}

cSurface* Prototype(int bits) {
    cSurface* p = nullptr;
    GetSurfacePrototype(&p, bits, 0, 0);
    return p;
}

}  // namespace

void FuzzBuiltInSeeds(void (*take)(const std::uint8_t*, std::size_t)) {
    const std::string seeds[] = {
        std::string("P6\n3 2\n255\n") + std::string(18, '\x7F'),
        std::string("P5\n# grey\n2 2\n15\n") + std::string("\x00\x05\x0A\x0F", 4),
        std::string("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n") + std::string(8, '\x40'),
        std::string("P7\nWIDTH 1\nHEIGHT 2\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n") + std::string(4, '\x20'),
        std::string("P6\n1 1\n255\nabc\nP6\n1 1\n255\ndef"),
    };
    for (const std::string& s : seeds) take(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cImageFilterManager* manager = &Images().manager;
    bool loaded = false;
    for (int bits : {8, 16, 24, 32}) {
        for (u32 flags : {0u, IMAGE_LOAD_KEEP_DEPTH | IMAGE_LOAD_KEEP_PALETTE}) {
            cMemoryInputStream stream;
            if (stream.Open(data, static_cast<i32>(size)) != 0) return 0;
            cSurface s;
            s.Create(2, 2, Prototype(bits));
            u32 id = 0;
            if (LoadImageStream(manager, &stream, &s, &id, flags)) {
                loaded = true;
                u32 c = 0;
                s.GetPixel(s.GetWidth() - 1, s.GetHeight() - 1, &c);
            }
        }
    }
    if (loaded) FuzzAccepted();

    static const std::string name = FuzzTempPath("image.ppm");
    if (!FuzzWriteFile(name, data, size)) return 0;
    if (CheckImageFile(manager, name.c_str())) {
        int still = 1;
        GetImageFileKind(manager, name.c_str(), &still);
        ImagePalette palette{};
        GetImageFilePalette(manager, name.c_str(), &palette);
        cSurface s;
        LoadImageFile(manager, name.c_str(), &s, nullptr, 0);
        cImageFile reader(manager);
        cSurface frames;
        if (OpenImageFile(nullptr, name.c_str(), &frames, &reader, 0)) {
            for (int i = 1; i < reader.GetFrameCount() && i < 16; ++i)
                if (!ReadNextImage(nullptr, &frames, &reader)) break;
            CloseImageFile(nullptr, &reader);
        }
    }
    std::remove(name.c_str());
    return 0;
}
