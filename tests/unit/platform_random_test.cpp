// Seeded random GDI operations compared with Wine's GDI. Each case number is the seed of its
// operation (BitBlt, StretchBlt in one of three modes, or GetDIBits to any depth), formats (1, 4,
// 8 bits with random colour tables, 5-5-5, 5-6-5, 24, 32 bits, either row order), sizes, positions
// and pixels. Each case's pixels (don't-care bits masked) are hashed and the hashes folded into one
// checksum. On Windows the test prints the checksum and asserts nothing (only Wine was measured);
// on Linux the headless GDI must give the checksum measured under Wine 8.
//
// Replay a single case verbosely: KORVEL_RANDOM_GDI_CASE=n (then the checksum is not checked).
// Left out because Wine's handling is its own and Windows' unknown: stretches whose source run
// leaves the source bitmap, HALFTONE, and GetDIBits between the same depth below 8 bits (Wine maps
// each pixel through the colour tables even when they are equal).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/plat.h"
#include "unit/platform_test_support.h"

using namespace platform_test;

namespace {

constexpr int kCases = 4000;
constexpr std::uint32_t kWineChecksum = 0xED0DC3AF;  // measured under Wine 8.0 (Debian), 2771 cases run

DibSpec RandomSpec(std::mt19937& rng, bool coarseColours) {
    static const int depths[] = {1, 4, 8, 16, 16, 24, 32, 32};
    // Drawn last to first: the order the pinned checksum was made with (arguments' order of
    // evaluation differs between compilers, so it is spelled out).
    const int height = 1 + static_cast<int>(rng() % 9);
    const int width = 1 + static_cast<int>(rng() % 13);
    const int depth = depths[rng() % 8];
    DibSpec s = Spec(depth, width, height);
    if (rng() % 2) s.height = -s.height;
    if (s.bits == 16 && rng() % 2) {
        s.compression = plat::BI_BITFIELDS;
        s.masks[0] = 0xF800, s.masks[1] = 0x07E0, s.masks[2] = 0x001F;
    }
    if (s.bits <= 8)
        for (int i = 0; i < (1 << s.bits); ++i) {
            plat::COLORREF c = rng() & 0xFFFFFF;
            if (coarseColours) {  // many exact matches; blue, green, red drawn in that order
                const unsigned b = rng() % 4 * 85, g = rng() % 4 * 85, r = rng() % 4 * 85;
                c = Rgb(r, g, b);
            }
            s.colours.push_back(Quad(c));
        }
    return s;
}

std::uint32_t HashPixels(const Dib& d, const DibSpec& s) {
    std::uint32_t care = s.bits >= 32 ? 0xFFFFFF : (1u << s.bits) - 1;
    if (s.bits == 16 && s.compression == plat::BI_RGB) care = 0x7FFF;
    Hasher h;
    for (int y = 0; y < d.height(); ++y)
        for (int x = 0; x < d.width(); ++x) h.add(RawPixel(d, s.bits, x, y) & care);
    return h.h;
}

// Runs case `seed`; false when the case is one of those left out.
bool RunCase(unsigned seed, std::uint32_t& hash, bool verbose) {
    std::mt19937 rng(seed);
    const int op = static_cast<int>(rng() % 3);
    const DibSpec ss = RandomSpec(rng, seed % 3 == 0), ds = RandomSpec(rng, false);
    Dib src(ss), dst(ds);
    if (!src.ok() || !dst.ok()) return false;
    for (int i = 0; i < src.stride() * src.height(); ++i) src.bytes()[i] = static_cast<std::uint8_t>(rng());
    for (int i = 0; i < dst.stride() * dst.height(); ++i) dst.bytes()[i] = static_cast<std::uint8_t>(rng());
    int x = static_cast<int>(rng() % 16) - 3, y = static_cast<int>(rng() % 12) - 3;
    int sx = static_cast<int>(rng() % 16) - 3, sy = static_cast<int>(rng() % 12) - 3;
    int w = static_cast<int>(rng() % 15) - 2, h = static_cast<int>(rng() % 11) - 2;
    int sw = static_cast<int>(rng() % 15) - 2, sh = static_cast<int>(rng() % 11) - 2;
    const int mode = 1 + static_cast<int>(rng() % 3);
    Hasher out;
    if (op == 0) {
        w = w < 1 ? 1 : w;
        h = h < 1 ? 1 : h;
        out.add(static_cast<std::uint32_t>(plat::BitBlt(dst.dc(), x, y, w, h, src.dc(), 0, 0, plat::SRCCOPY)));
        out.add(HashPixels(dst, ds));
        if (verbose) std::printf("case %u: BitBlt %d -> %d bits, (%d,%d) %dx%d\n", seed, ss.bits, ds.bits, x, y, w, h);
    } else if (op == 1) {
        sw = sw == 0 ? 3 : sw, sh = sh == 0 ? 2 : sh, w = w == 0 ? 4 : w, h = h == 0 ? 3 : h;
        sx = sx < 0 ? 0 : sx, sy = sy < 0 ? 0 : sy;
        const int left = sw > 0 ? sx : sx + sw + 1, right = sw > 0 ? sx + sw : sx + 1;
        const int top = sh > 0 ? sy : sy + sh + 1, bottom = sh > 0 ? sy + sh : sy + 1;
        if (left < 0 || top < 0 || right > src.width() || bottom > src.height()) return false;
        plat::SetStretchBltMode(dst.dc(), mode);
        out.add(static_cast<std::uint32_t>(
            plat::StretchBlt(dst.dc(), x, y, w, h, src.dc(), sx, sy, sw, sh, plat::SRCCOPY)));
        out.add(HashPixels(dst, ds));
        if (verbose)
            std::printf("case %u: StretchBlt mode %d, %d -> %d bits, (%d,%d) %dx%d <- (%d,%d) %dx%d\n", seed, mode,
                        ss.bits, ds.bits, x, y, w, h, sx, sy, sw, sh);
    } else {
        static const int depths[] = {1, 4, 8, 16, 24, 32};
        const int bits = depths[rng() % 6];
        const bool topDown = rng() % 2;
        if (bits == ss.bits && bits < 8) return false;
        Info info{};
        info.header.biSize = sizeof(plat::BITMAPINFOHEADER);
        info.header.biWidth = src.width();
        info.header.biHeight = topDown ? -src.height() : src.height();
        info.header.biPlanes = 1;
        info.header.biBitCount = static_cast<plat::WORD>(bits);
        const int stride = Stride(src.width(), bits);
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride * src.height()), 0);
        out.add(static_cast<std::uint32_t>(plat::GetDIBits(src.dc(), src.bitmap(), 0, static_cast<plat::UINT>(src.height()),
                                                           pixels.data(), info.get(), plat::DIB_RGB_COLORS)));
        const int usedBits = src.width() * bits;
        for (int row = 0; row < src.height(); ++row)
            for (int i = 0; i < (usedBits + 7) / 8; ++i) {
                std::uint8_t b = pixels[static_cast<std::size_t>(row * stride + i)];
                if (bits == 32 && i % 4 == 3) b = 0;
                if (bits == 16 && i % 2 == 1) b &= 0x7F;
                if (i == (usedBits + 7) / 8 - 1 && usedBits % 8) b &= static_cast<std::uint8_t>(0xFF << (8 - usedBits % 8));
                out.add(b);
            }
        if (bits <= 8)
            for (int i = 0; i < (1 << bits); ++i)
                out.add(static_cast<std::uint32_t>(info.colours[i].rgbRed | info.colours[i].rgbGreen << 8 |
                                                   info.colours[i].rgbBlue << 16));
        if (verbose) std::printf("case %u: GetDIBits %d -> %d bits%s\n", seed, ss.bits, bits, topDown ? " top-down" : "");
    }
    hash = out.h;
    if (verbose) std::printf("case %u: hash %08x\n", seed, hash);
    return true;
}

}  // namespace

TEST(PlatformGdi, RandomOperationsMatchWine) {
    if (const char* only = std::getenv("KORVEL_RANDOM_GDI_CASE")) {
        std::uint32_t hash = 0;
        if (!RunCase(static_cast<unsigned>(std::atoi(only)), hash, true)) std::printf("case left out\n");
        return;
    }
    Hasher checksum;
    int run = 0;
    for (unsigned seed = 1; seed <= kCases; ++seed) {
        std::uint32_t hash = 0;
        if (!RunCase(seed, hash, false)) continue;
        checksum.add(seed);
        checksum.add(hash);
        ++run;
    }
    EXPECT_GT(run, kCases / 2);
    std::printf("random GDI operations: %d cases, checksum %08x\n", run, checksum.h);
#if !defined(_WIN32)
    EXPECT_EQ(checksum.h, kWineChecksum);
#endif
}
