// Bitmap files from outside: LoadBmpFile must load or refuse, never read or write out of bounds.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "korvel/korvel.h"

using namespace korvel;

namespace {

std::string TempName() {
    static const std::string name = [] {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "korvel-fuzz-bmp-%d.bmp", static_cast<int>(reinterpret_cast<std::uintptr_t>(&buffer) & 0xFFFF));
        return std::string(buffer);
    }();
    return name;
}

std::vector<std::uint8_t> MakeBmp(int width, int height, int bits) {
    cSurface* prototype = nullptr;
    GetSurfacePrototype(&prototype, bits, 0, 0);
    cSurface s;
    s.Create(width, height, prototype);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) s.SetPixel(x, y, Rgb(x * 30, y * 40, 99));
    std::vector<std::uint8_t> file(14 + s.GetDibSize());
    s.ExportDib(file.data() + 14, nullptr, 0);
    const std::uint32_t size = static_cast<std::uint32_t>(file.size());
    const std::uint32_t offset = 14 + cSurface::DibHeaderSize(bits);
    file[0] = 'B';
    file[1] = 'M';
    std::memcpy(&file[2], &size, 4);
    std::memcpy(&file[10], &offset, 4);
    return file;
}

}  // namespace

void FuzzBuiltInSeeds(void (*take)(const std::uint8_t*, std::size_t)) {
    for (int bits : {8, 15, 16, 24, 32}) {
        const std::vector<std::uint8_t> b = MakeBmp(5, 3, bits);
        take(b.data(), b.size());
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name = TempName();
    if (std::FILE* f = std::fopen(name.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    for (int bits : {8, 24}) {
        cSurface* prototype = nullptr;
        GetSurfacePrototype(&prototype, bits, 0, 0);
        cSurface s;
        s.Create(1, 1, prototype);
        if (s.LoadBmpFile(name.c_str(), 0)) {
            // What loaded must be a whole, addressable surface.
            u32 c = 0;
            s.GetPixel(s.GetWidth() - 1, s.GetHeight() - 1, &c);
        }
    }
    std::remove(name.c_str());
    return 0;
}
