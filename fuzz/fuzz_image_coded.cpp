// Run-length coded and byte-run packed image sources from outside: AddImage must refuse a block
// that does not describe the image, and every image it accepts must draw, export and decode
// without reading or writing outside its blocks.
//   input: width, height, depth selector, option bits, then the source block
#include <cstring>
#include <vector>

#include "fuzz_target.h"
#include "korvel/korvel.h"
#include "surface/pixel_routines.h"

using namespace korvel;

namespace {

constexpr u32 kCodes[4] = {3, 4, 7, 8};

// A context at the depth of the selector, destroyed at the end of the input.
struct Context {
    BankSet* c;
    explicit Context(int selector) : c(CreateBankSet(nullptr, nullptr)) {
        if (c != nullptr && SetBankSetDepth(c, kCodes[selector & 3]) != kCodes[selector & 3]) {
            DestroyBankSet(c);
            c = nullptr;
        }
    }
    ~Context() { DestroyBankSet(c); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

// A sprite-like picture of w × h at the depth index, run-length coded the way the bank holds it.
std::vector<u8> CodedSeed(int depthIndex, i32 w, i32 h, u32 optionBits) {
    static const i32 kBits[5] = {8, 15, 16, 24, 32};
    const i32 bits = kBits[depthIndex];
    const i32 bpp = (bits + 7) / 8;
    const u64 row = ImageRowSize(w, bits);
    std::vector<u8> rows(row * static_cast<u64>(h), 0);
    for (i32 y = 0; y < h; ++y)
        for (i32 x = 0; x < w; ++x)
            if (((x / 3 + y) & 3) != 0)
                rows[static_cast<u64>(y) * row + static_cast<u64>(x * bpp)] = static_cast<u8>(1 + x + y);
    RleMeasure m{};
    kPixelRoutines[depthIndex]->rleMeasure(&m, rows.data(), w, h, static_cast<i32>(row), 0);
    std::vector<u8> block(m.totalSize, 0);
    std::memcpy(&block[0], &m, sizeof m);
    kPixelRoutines[depthIndex]->rleWrite(block.data(), rows.data(), w, h, static_cast<i32>(row), 0);
    const u8 selector = static_cast<u8>(depthIndex == 0 ? 0 : depthIndex == 2 ? 2 : depthIndex == 3 ? 1 : 3);
    std::vector<u8> input(4 + block.size());
    input[0] = static_cast<u8>(w);
    input[1] = static_cast<u8>(h);
    input[2] = selector;
    input[3] = static_cast<u8>(optionBits);
    std::memcpy(input.data() + 4, block.data(), block.size());
    return input;
}

}  // namespace

void FuzzBuiltInSeeds(void (*take)(const std::uint8_t*, std::size_t)) {
    for (u32 options : {0x00u, 0x01u, 0x02u}) {
        const std::vector<u8> a = CodedSeed(0, 21, 5, options);
        take(a.data(), a.size());
        const std::vector<u8> b = CodedSeed(3, 9, 4, options);
        take(b.data(), b.size());
    }
    const std::vector<u8> c = CodedSeed(2, 255, 2, 0);
    take(c.data(), c.size());
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    const u32 w = data[0] ? data[0] : 256, h = data[1] & 31 ? data[1] & 31 : 1;
    const int context = data[2] & 3;
    const Context owner(context);
    BankSet* c = owner.c;
    if (c == nullptr) return 0;
    // Option byte: bit 0 keep coded, bit 1 packed in 1-byte units, bit 2 source depth = the
    // context's other code.
    const u32 code = (data[3] & 4) ? kCodes[(context + 1) & 3] : kCodes[context];
    u32 options = code | IMAGE_OPT_CODED;
    if (data[3] & 1) options |= IMAGE_OPT_KEEP_CODED;
    if (data[3] & 2) options |= IMAGE_OPT_PACKED1;
    // The caller's block holds what its total claims (and a packed stream ends in a 0 byte):
    // the source is padded with zeros so that only the library's own reads are tested.
    std::vector<u8> source(data + 4, data + size);
    u32 total = 0;
    std::memcpy(&total, source.data(), 4);
    if (total > (1u << 20)) return 0;
    source.resize((total > source.size() ? total : source.size()) + 64, 0);
    const u32 handle = AddImage(c, w, h, 0, 0, 0, 0, 0, options, source.data(), nullptr);
    if (handle == 0) return 0;
    FuzzAccepted();
    cSurface* prototype = nullptr;
    GetSurfacePrototype(&prototype, 32, 0, 0);
    cSurface canvas, view;
    canvas.Create(static_cast<i32>(w) + 4, static_cast<i32>(h) + 4, prototype);
    if (ImageToSurface(c, handle, &view, 0)) {
        view.Blit(&canvas, 2, 2, 1, 0, 0, 0);
        view.Blit(&canvas, -1, 1, 0, 0, 0, 0);
        view.Stretch(&canvas, 0, 0, static_cast<i32>(w) * 2, static_cast<i32>(h), 0, 0, 0, 0);
    }
    ReleaseSurfaceImage(&view);
    std::vector<u8> pixels(GetImagePixels(c, handle, 1, nullptr));
    if (!pixels.empty()) GetImagePixels(c, handle, 1, pixels.data());
    std::vector<u8> dib(ImageToDib(c, handle, 0, nullptr));
    if (!dib.empty()) ImageToDib(c, handle, 0, dib.data());
    IsImageBlank(c, handle);
    DeleteImage(c, handle);
    return 0;
}
