// Netpbm data from outside through the image plug-in's filter (its source built in): the header
// must be accepted or refused, and every frame of an accepted image read at each output depth,
// rewound and read again, without reading or writing out of bounds.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "korvel/imagefile.h"
#include "korvel/stream.h"

using namespace korvel;

extern "C" void* CreateFilter(int context);

void FuzzBuiltInSeeds(void (*take)(const std::uint8_t*, std::size_t)) {
    const std::string seeds[] = {
        std::string("P6\n3 2\n255\n") + std::string(18, '\x7F'),
        std::string("P5\n# grey\n2 2\n15\n") + std::string("\x00\x05\x0A\x0F", 4),
        std::string("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n") +
            std::string(8, '\x40'),
        std::string("P6\n1 1\n255\nabc\nP6\n1 1\n255\ndef"),
    };
    for (const std::string& s : seeds) take(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ImagePalette grey{};
    grey.version = 0x300;
    grey.count = 16;
    for (int i = 0; i < 16; ++i)
        grey.entries[i] = PaletteEntry{static_cast<u8>(i * 17), static_cast<u8>(i * 17), static_cast<u8>(i * 17), 0};
    for (int depth : {0, 8, 16, 24, 32}) {
        cMemoryInputStream stream;
        stream.Open(data, static_cast<i32>(size));
        auto* filter = static_cast<cImageFilter*>(CreateFilter(0));
        if (filter == nullptr) return 0;
        if (filter->CanRead(&stream)) {
            stream.Seek(0, STREAM_SEEK_SET);
            if (filter->ReadHeader(&stream) == 0 &&
                filter->SetOutputFormat(depth != 0 ? depth : filter->GetDepth(),
                                        depth == 8 ? &grey : filter->GetPalette()) == 0) {
                const size_t w = static_cast<size_t>(filter->GetWidth());
                const size_t h = static_cast<size_t>(filter->GetHeight());
                const int pitch = static_cast<int>(w * 4);
                std::vector<u8> pixels(w * 4 * h), alpha(w * h);
                for (int pass = 0; pass < 2; ++pass) {
                    for (int i = 0; i < filter->GetFrameCount(); ++i) {
                        if (filter->ReadImage(&stream, pixels.data(), pitch, alpha.data(), static_cast<int>(w)) != 0)
                            break;
                        if (pass == 0 && i == 0 && depth == 0) FuzzAccepted();
                    }
                    filter->Rewind();
                }
            }
        }
        filter->Delete();
    }
    return 0;
}
