// Depth numbering, colour ↔ raw conversion and the row-size rules.
#include "surface/pixel_formats.h"

namespace korvel {

// Maps bit counts to the five depth indexes, converts colours to raw pixels and back, and computes
// row and image sizes. The conversions switch on the depth index, while the size functions switch
// on the exact bit count.
int DepthIndexOfBits(i32 bits) {
    if (bits <= 8) return 0;
    if (bits <= 15) return 1;
    if (bits == 16) return 2;
    if (bits <= 24) return 3;
    return 4;
}

i32 BitsOfDepthIndex(int depthIndex) {
    static constexpr i32 kBits[5] = {8, 15, 16, 24, 32};
    return depthIndex >= 0 && depthIndex < 5 ? kBits[depthIndex] : 0;
}

i32 BitsOfDepthCode(int code) {
    // Not reversible through DepthCodeOfBits: code 1 gives 1 bit, which falls into depth index 0
    // and comes back as code 3.
    static constexpr i32 kBits[9] = {0, 1, 4, 8, 24, 4, 15, 16, 32};
    return code >= 0 && code < 9 ? kBits[code] : 0;
}

int DepthCodeOfBits(i32 bits) {
    static constexpr int kCodes[5] = {3, 6, 7, 4, 8};
    return kCodes[DepthIndexOfBits(bits)];
}

// The colour channels are truncated on the way down and zero bits come in on the way up, so a
// full-white 15-bit pixel reads back as 0x00F8F8F8, not white: callers comparing colours rely on
// that exact loss.
u32 ColourToRaw(i32 bits, u32 colour) {
    const u32 r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    switch (DepthIndexOfBits(bits)) {
        case 0:
            // At 8 bits the value is taken as a palette index in the low byte, not as a colour.
            return colour & 0xFF;
        case 1:
            return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
        case 2:
            return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
        default:
            // Red moves from the low byte to the high one: 0x000000FF becomes 0x00FF0000.
            return r << 16 | g << 8 | b;
    }
}

u32 RawToColour(i32 bits, u32 raw) {
    switch (DepthIndexOfBits(bits)) {
        case 0:
            // An index has no colour without its palette.
            return 0;
        case 1:
            return Rgb((raw & 0x7C00) >> 7, (raw & 0x03E0) >> 2, (raw & 0x001F) << 3);
        case 2:
            return Rgb((raw & 0xF800) >> 8, (raw & 0x07E0) >> 3, (raw & 0x001F) << 3);
        default:
            return Rgb(raw >> 16, raw >> 8, raw);
    }
}

namespace {
u64 NonNegative(i32 v) { return v > 0 ? static_cast<u64>(v) : 0; }
u64 Even(u64 v) { return (v + 1) & ~u64{1}; }
}  // namespace

u64 MemRowSize(i32 width, i32 bits) {
    const u64 b = bits == 15 ? 16 : NonNegative(bits);
    // Rounds up to whole 32-bit units: 3 pixels of 24 bits are 72 bits, giving 12 bytes.
    return (NonNegative(width) * b + 31) / 32 * 4;
}

u64 ImageRowSize(i32 width, i32 bits) {
    const u64 w = NonNegative(width);
    switch (bits) {
        case 8:
            return Even(w);
        case 15:
        case 16:
            return 2 * w;
        case 24:
            // Pads to an even number of pixels, so widths 3 and 4 both take 12 bytes.
            return 6 * ((w + 1) / 2);
        case 32:
            return 4 * w;
        default:
            return w;
    }
}

u64 ImageDataSize(i32 width, i32 height, i32 bits) {
    // Widening before multiplying keeps the products in 64 bits; a negative size counts as zero.
    const u64 w = NonNegative(width), h = NonNegative(height);
    switch (bits) {
        case 8:
            return Even(w) * h;
        case 15:
        case 16:
            return 2 * w * h;
        case 24:
            return Even(w) * 3 * h;
        case 32:
            return 4 * w * h;
        default:
            return w * h;
    }
}

}  // namespace korvel
