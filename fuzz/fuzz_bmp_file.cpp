// Bitmap files from outside: LoadBmpFile must load or refuse, never read or write out of bounds;
// so must LoadBmpHandle on the same bytes at a non-zero offset of a file (offsets in the file
// header count from there).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "korvel/korvel.h"

using namespace korvel;

namespace {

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

// What loaded must be a whole, addressable surface.
void Touch(cSurface& s) {
    u32 c = 0;
    s.GetPixel(s.GetWidth() - 1, s.GetHeight() - 1, &c);
    s.GetPixel(0, 0, &c);
}

constexpr std::size_t kPrefix = 37;  // bytes before the bitmap in the handle's file

}  // namespace

void FuzzBuiltInSeeds(void (*take)(const std::uint8_t*, std::size_t)) {
    for (int bits : {8, 15, 16, 24, 32}) {
        const std::vector<std::uint8_t> b = MakeBmp(5, 3, bits);
        take(b.data(), b.size());
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string name = FuzzTempPath("bmp.bmp");
    static const std::string shifted = FuzzTempPath("bmp-shifted.bin");
    std::vector<std::uint8_t> withPrefix(kPrefix, 0x5A);
    withPrefix.insert(withPrefix.end(), data, data + size);
    if (!FuzzWriteFile(name, data, size) || !FuzzWriteFile(shifted, withPrefix.data(), withPrefix.size())) return 0;
    bool loaded = false, loadedAtOffset = false;
    for (int bits : {8, 24}) {
        cSurface* prototype = nullptr;
        GetSurfacePrototype(&prototype, bits, 0, 0);
        cSurface s;
        s.Create(1, 1, prototype);
        if (s.LoadBmpFile(name.c_str(), 0)) {
            loaded = true;
            Touch(s);
        }
        const FileHandle f = FileOpen(shifted.c_str(), 0);
        if (f != InvalidFile()) {
            if (FileSeek(f, static_cast<i32>(kPrefix)) == static_cast<i32>(kPrefix)) {
                cSurface t;
                t.Create(1, 1, prototype);
                if (t.LoadBmpHandle(f, static_cast<u32>(size), 0)) {
                    loadedAtOffset = true;
                    Touch(t);
                }
            }
            FileClose(f);
        }
    }
    // A file loads the same way wherever it stands in its file.
    if (loaded != loadedAtOffset) __builtin_trap();
    if (loaded) FuzzAccepted();
    std::remove(name.c_str());
    std::remove(shifted.c_str());
    return 0;
}
