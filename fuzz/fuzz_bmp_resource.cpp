// Bitmap resources from outside: LoadBmpResource must load or refuse a packed bitmap whatever its
// header claims, reading only the resource's own bytes (held in a block of exactly their size).
//   input: the resource's bytes
#include <cstring>
#include <vector>

#include "fuzz_target.h"
#include "korvel/korvel.h"
#include "platform/plat_resources.h"

using namespace korvel;

namespace {

// An arbitrary handle value that serves as a lookup key: AddResource and LoadBmpResource must be
// given the same module and id.
plat::HMODULE const kModule = reinterpret_cast<plat::HMODULE>(static_cast<std::uintptr_t>(0x4B560000));
constexpr u32 kId = 77;

std::vector<std::uint8_t> Packed(int width, int height, int bits, u32 used) {
    // Zero used colours means a full palette, so 4 bits gives 16 entries; above 8 bits there is
    // none.
    const u32 entries = bits <= 8 ? (used != 0 ? used : 1u << bits) : 0;
    const u32 row = cSurface::DibRowSize(width, bits == 16 ? 15 : bits);
    // A negative height marks top-down rows, so its magnitude sizes the block: the 4 by -3 seed
    // with 16 colours takes 40 + 64 bytes plus three rows.
    std::vector<std::uint8_t> dib(40 + (bits == 16 ? 12 : 0) + 4 * entries + row * static_cast<u32>(height < 0 ? -height : height));
    plat::BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<plat::WORD>(bits);
    h.biCompression = bits == 16 ? plat::BI_BITFIELDS : plat::BI_RGB;
    h.biClrUsed = used;
    std::memcpy(dib.data(), &h, sizeof h);
    if (bits == 16) {
        const u32 masks[3] = {0xF800, 0x07E0, 0x001F};
        std::memcpy(&dib[40], masks, sizeof masks);
    }
    // Filling starts past the header and any masks, which must stay intact; palette and pixels get
    // i * 37 modulo 256, so byte 40 becomes 200.
    for (std::size_t i = 40 + (bits == 16 ? 12 : 0); i < dib.size(); ++i) dib[i] = static_cast<std::uint8_t>(i * 37);
    return dib;
}

}  // namespace

void FuzzBuiltInSeeds(void (*take)(const std::uint8_t*, std::size_t)) {
    const struct {
        int width, height, bits;
        u32 used;
    } seeds[] = {{5, 3, 1, 0}, {6, 2, 4, 0}, {7, 3, 8, 0}, {4, -3, 8, 16}, {3, 3, 16, 0}, {5, 2, 24, 0}, {2, 2, 32, 0}};
    for (const auto& s : seeds) {
        const std::vector<std::uint8_t> b = Packed(s.width, s.height, s.bits, s.used);
        take(b.data(), b.size());
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    plat::headless::ClearResources();
    plat::headless::AddResource(kModule, 2, kId, data, static_cast<plat::DWORD>(size));
    for (int bits : {8, 24}) {
        cSurface* prototype = nullptr;
        GetSurfacePrototype(&prototype, bits, 0, 0);
        cSurface s;
        s.Create(2, 2, prototype);
        // Both flag values load into the same surface, so the second load may have to replace what
        // the first left.
        for (u32 flags : {0u, 4u}) {
            if (s.LoadBmpResource(kModule, kId, flags)) {
                // Limited to one combination so that an input is reported at most once.
                if (bits == 8 && flags == 0) FuzzAccepted();
                u32 c = 0;
                s.GetPixel(s.GetWidth() - 1, s.GetHeight() - 1, &c);
            }
        }
    }
    // Leaves no entry behind for data that belongs to the caller.
    plat::headless::ClearResources();
    return 0;
}
