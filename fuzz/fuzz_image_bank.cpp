// Image sources from outside through the image bank's add, every source kind: plain rows at each
// depth code, 4-bit packed and planar rows with and without their transparency data, PackPixels
// streams in 1-, 2- and 3-byte units, alpha planes, an 8-bit source's palette or index table,
// kept coded or plain, shared or not. AddImage must refuse what it cannot hold; every image it
// accepts must draw, export and give its pixels back within its blocks.
//   input: width, height, context selector, source selector, option bits, then the source
// (the caller's block is padded to what the options say it holds, and packed streams end in 0).
#include <cstring>
#include <vector>

#include "fuzz_target.h"
#include "korvel/korvel.h"

using namespace korvel;

namespace {

constexpr u32 kContextCodes[5] = {3, 4, 6, 7, 8};
constexpr u32 kSourceCodes[8] = {0, 2, 3, 4, 5, 6, 7, 8};

struct Context {
    BankSet* c;
    explicit Context(u32 code) : c(CreateBankSet(nullptr, nullptr)) {
        if (c != nullptr && code != 3 && SetBankSetDepth(c, code) != code) {
            DestroyBankSet(c);
            c = nullptr;
        }
    }
    ~Context() { DestroyBankSet(c); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

// The extra block: a palette (LOGPALETTE layout) or a 256-byte index table.
std::vector<u8> Extra(bool palette) {
    std::vector<u8> e;
    if (palette) {
        e.resize(4 + 256 * 4);
        const u16 head[2] = {0x300, 256};
        std::memcpy(e.data(), head, 4);
        for (int i = 0; i < 256; ++i) {
            e[4 + 4 * i] = static_cast<u8>(i);
            e[5 + 4 * i] = static_cast<u8>(255 - i);
            e[6 + 4 * i] = static_cast<u8>(i * 3);
        }
    } else {
        e.resize(256);
        for (int i = 0; i < 256; ++i) e[i] = static_cast<u8>(i ^ 0x55);
    }
    return e;
}

std::vector<u8> Seed(u8 w, u8 h, u8 context, u8 source, u16 options, std::size_t bytes) {
    std::vector<u8> s = {w, h, context, source, static_cast<u8>(options & 0xFF), static_cast<u8>(options >> 8)};
    for (std::size_t i = 0; i < bytes; ++i) s.push_back(static_cast<u8>((i * 29) ^ (i >> 3)));
    return s;
}

}  // namespace

void FuzzBuiltInSeeds(void (*take)(const std::uint8_t*, std::size_t)) {
    const std::vector<u8> seeds[] = {
        Seed(7, 3, 0, 2, 0, 7 * 3 + 8),                                  // 8-bit rows into an 8-bit context
        Seed(5, 4, 3, 6, 0, 5 * 4 * 2 + 8),                              // 15-bit rows into 16 bits
        Seed(6, 2, 4, 3, 0x100, 6 * 2 * 3 + 8),                          // 24-bit rows with alpha, 32-bit context
        Seed(9, 3, 1, 1, 0, 16),                                         // 4-bit packed
        Seed(9, 3, 1, 4, 0x01, 40),                                      // 4-bit planar with transparency
        Seed(8, 2, 0, 2, 0x02, 0),                                       // a blank image
        Seed(4, 4, 4, 7, 0x04, 0),                                       // kept coded
        {8, 2, 4, 7, 0x08, 0, 0x88, 1, 2, 3, 4, 5, 6, 7, 8, 0x08, 9, 0}, // packed in 1-byte units
        Seed(3, 3, 1, 2, 0xC0, 12),                                      // 8-bit with its palette
    };
    for (const std::vector<u8>& s : seeds) take(s.data(), s.size());
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    const u32 w = data[0] ? data[0] : 256, h = (data[1] & 63) ? data[1] & 63 : 1;
    const Context owner(kContextCodes[data[2] % 5]);
    BankSet* c = owner.c;
    if (c == nullptr) return 0;
    const u32 sourceCode = kSourceCodes[data[3] & 7];
    // Option byte: bit 0 transparency data, bit 1 blank (no source), bit 2 keep coded, bit 3..4
    // packing unit (0: plain), bit 5 share, bit 6 an extra block, bit 7 which extra; byte 5 bit 0
    // an alpha plane.
    const u8 o = data[4];
    u32 options = sourceCode;
    if (o & 0x01) options |= IMAGE_OPT_TRANSPARENCY;
    if (o & 0x04) options |= IMAGE_OPT_KEEP_CODED;
    if (const u32 unit = (o >> 3) & 3) options |= IMAGE_OPT_PACKED1 << (unit - 1);
    if (o & 0x20) options |= IMAGE_OPT_SHARE;
    if (data[5] & 1) options |= IMAGE_OPT_ALPHA;
    const std::vector<u8> extra = Extra((o & 0x80) != 0);

    // The caller's block holds what the options say: rows (4-bit sources: their own size, at
    // most twice a byte a pixel) and the alpha plane, or a packed stream that ends in 0.
    std::vector<u8> source(data + 6, data + size);
    const u32 plain = GetImageDataSize(w, h, options | (sourceCode == 0 ? kContextCodes[data[2] % 5] : 0));
    const std::size_t needed = static_cast<std::size_t>(plain) + 2 * w * h + 64;
    source.resize((source.size() > needed ? source.size() : needed) + 400, 0);

    const u32 handle = AddImage(c, w, h, 1, -2, 3, 4, 0, options, (o & 0x02) ? nullptr : source.data(),
                                (o & 0x40) ? extra.data() : nullptr);
    if (handle == 0) return 0;
    FuzzAccepted();
    if (options & IMAGE_OPT_SHARE) AddImage(c, w, h, 1, -2, 3, 4, 0, options, (o & 0x02) ? nullptr : source.data(),
                                            (o & 0x40) ? extra.data() : nullptr);
    cSurface* prototype = nullptr;
    GetSurfacePrototype(&prototype, 32, 0, 0);
    cSurface canvas, view;
    canvas.Create(static_cast<i32>(w) + 4, static_cast<i32>(h) + 4, prototype);
    if (ImageToSurface(c, handle, &view, 0)) {
        view.Blit(&canvas, 2, 2, 1, 0, 0, 0);
        view.Stretch(&canvas, 0, 0, static_cast<i32>(w) / 2 + 1, static_cast<i32>(h) * 2, 0, 0, 0, 0);
    }
    ReleaseSurfaceImage(&view);
    for (u32 method : {0u, 1u, 3u}) {
        std::vector<u8> pixels(GetImagePixels(c, handle, method, nullptr));
        if (!pixels.empty()) GetImagePixels(c, handle, method, pixels.data());
    }
    std::vector<u8> dib(ImageToDib(c, handle, 0, nullptr));
    if (!dib.empty()) ImageToDib(c, handle, 0, dib.data());
    IsImageBlank(c, handle);
    while (DeleteImage(c, handle) > 0) {
    }
    return 0;
}
