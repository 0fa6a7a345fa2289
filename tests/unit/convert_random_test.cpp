// Seeded random comparison of the converting copy's fast rows with its per-pixel routine, byte for
// byte over destinations fenced by guard bytes. Case n derives all of its parameters from n alone:
// depths, sizes, strides and storage order, the rectangle and where it lands, keyed or not, and
// source pixels drawn around the key (the key's colour, one bit off it, colours that land on it
// only after truncation, black and near-black, stray fourth bytes). The reference outputs fold into
// one checksum.
//
// KORVEL_CONVERT_CASE=n runs case n alone and prints what it does.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "surface/pixel_convert.h"

namespace korvel {
namespace {

constexpr int kCases = 4000;
constexpr i32 kBitsOf[5] = {8, 15, 16, 24, 32};
constexpr size_t kGuard = 32;

// Changes only when the per-pixel routine, or the way cases are drawn, changes on purpose; the
// failure message prints the new value.
constexpr u64 kExpectedChecksum = 0x96F582DA0B21742Eull;

using test::Rng;

u8 GuardByte(size_t i) { return static_cast<u8>(0x5A ^ (i * 37)); }

struct Buffer {
    std::vector<u8> mem;
    i32 width = 0, height = 0, stride = 0, bpp = 1, depth = 0;
    bool bottomUp = false;

    void Init(Rng& rng, int d, i32 w, i32 h) {
        depth = d;
        width = w;
        height = h;
        bpp = pix::kBppOfDepth[d];
        stride = w * bpp + rng.Below(8);
        bottomUp = rng.Coin();
        mem.resize(2 * kGuard + static_cast<size_t>(stride) * h);
        for (size_t i = 0; i < mem.size(); ++i)
            mem[i] = i < kGuard || i >= mem.size() - kGuard ? GuardByte(i) : static_cast<u8>(rng.Next());
    }
    BitmapDesc Desc(u32 keyColour) {
        BitmapDesc d{};
        d.width = width;
        d.height = height;
        d.clipRight = width;
        d.clipBottom = height;
        d.bits = kBitsOf[depth];
        d.depthIndex = depth;
        d.bytesPerPixel = bpp;
        d.transparentColor = keyColour;
        d.transparentRaw = ColourToRaw(d.bits, keyColour & 0xFFFFFF);
        d.pixelBlock = mem.data() + kGuard;
        d.rowSize = static_cast<u32>(stride);
        d.firstRow = d.pixelBlock + (bottomUp ? static_cast<i64>(height - 1) * stride : 0);
        d.rowStep = bottomUp ? -stride : stride;
        d.bottomUp = bottomUp;
        d.routines = kPixelRoutines[depth];
        return d;
    }
    u8* At(i32 x, i32 y) {
        const i32 stored = bottomUp ? height - 1 - y : y;
        return mem.data() + kGuard + static_cast<size_t>(stored) * stride + static_cast<size_t>(x) * bpp;
    }
};

// A source colour near the key: the key itself, one bit off it in one channel, a colour the
// destination's truncation maps onto the key, black, or a near-black colour that truncates to 0.
u32 NearKey(Rng& rng, u32 key) {
    switch (rng.Below(6)) {
        case 0:
            return key;
        case 1:
            return key ^ (1u << rng.Below(24));
        case 2:
            return key ^ (static_cast<u32>(rng.Below(8)) * 0x010101u & 0x070707u);
        case 3:
            return 0;
        case 4:
            return static_cast<u32>(rng.Below(8)) | static_cast<u32>(rng.Below(4)) << 8 |
                   static_cast<u32>(rng.Below(8)) << 16;
        default:
            return static_cast<u32>(rng.Next()) & 0xFFFFFF;
    }
}

void Paint(Rng& rng, Buffer& b, u32 key) {
    const i32 bits = kBitsOf[b.depth];
    for (i32 y = 0; y < b.height; ++y)
        for (i32 x = 0; x < b.width; ++x) {
            if (rng.Below(3) == 0) continue;  // the random bytes Init left
            u32 raw = ColourToRaw(bits, NearKey(rng, key));
            if (b.depth == 4 && rng.Below(4) == 0) raw |= static_cast<u32>(1 + rng.Below(255)) << 24;
            if (b.depth == 0) raw = static_cast<u32>(rng.Next());
            pix::StoreRaw(b.At(x, y), b.bpp, raw);
        }
}

u64 Fold(u64 h, const std::vector<u8>& bytes) {
    for (u8 b : bytes) h = (h ^ b) * 0x100000001B3ull;
    return h;
}

std::string FirstDifference(const Buffer& got, const Buffer& want) {
    for (size_t i = 0; i < got.mem.size(); ++i) {
        if (got.mem[i] == want.mem[i]) continue;
        std::string where = "guard";
        if (i >= kGuard && i < got.mem.size() - kGuard) {
            const size_t k = i - kGuard;
            const i32 stored = static_cast<i32>(k / want.stride), col = static_cast<i32>(k % want.stride);
            const i32 row = want.bottomUp ? want.height - 1 - stored : stored;
            where = col >= want.width * want.bpp ? "padding of row " + std::to_string(row)
                                                 : "pixel " + std::to_string(col / want.bpp) + "," +
                                                       std::to_string(row) + " byte " + std::to_string(col % want.bpp);
        }
        char text[200];
        std::snprintf(text, sizeof text, "first difference at offset %zu (%s): reference 0x%02X, fast 0x%02X", i,
                      where.c_str(), want.mem[i], got.mem[i]);
        return text;
    }
    return "";
}

// Runs case n; returns the failure, empty when the fast rows match.
std::string RunCase(int n, bool verbose, u64* checksum) {
    Rng rng{static_cast<u64>(n) * 0x9E3779B97F4A7C15ull + 7};
    // Mostly pairs the table has rows for; now and then an 8-bit source, which has none.
    int from = 1 + rng.Below(4), to = 1 + rng.Below(3);
    if (to >= from) ++to;
    if (rng.Below(16) == 0) from = 0;
    const bool keyed = rng.Coin();
    const bool wide = rng.Below(8) == 0;
    u32 key = static_cast<u32>(rng.Next()) & 0xFFFFFF;
    // Black; a near-black grey that is black at every depth below 24 bits; or a colour whose
    // 15- and 16-bit value is 1, the value near-black pixels are stored as.
    if (rng.Below(4) == 0) {
        const int kind = rng.Below(3);
        key = kind == 0   ? 0
              : kind == 1 ? static_cast<u32>(rng.Below(8)) * 0x010101u
                          : static_cast<u32>(8 + rng.Below(8)) << 16 | static_cast<u32>(rng.Below(4)) << 8 |
                                static_cast<u32>(rng.Below(8));
    }
    // A stray high byte on the colour: the key decision ignores it.
    const u32 keyColour = key | (rng.Below(4) == 0 ? static_cast<u32>(rng.Next()) & 0xFF000000u : 0);

    Buffer src, dst;
    const i32 sw = 1 + rng.Below(wide ? 600 : 70), sh = 1 + rng.Below(8);
    src.Init(rng, from, sw, sh);
    Paint(rng, src, key);
    dst.Init(rng, to, 1 + rng.Below(wide ? 600 : 70), 1 + rng.Below(8));

    // The rectangle as the blitter hands it over after clipping: inside both images, often against
    // an edge of one.
    i32 w = rng.Below(std::min(sw, dst.width) + 1), h = rng.Below(std::min(sh, dst.height) + 1);
    if (rng.Below(4) == 0) w = std::min(sw, dst.width);
    i32 sx = rng.Below(sw - w + 1), sy = rng.Below(sh - h + 1);
    i32 dx = rng.Below(dst.width - w + 1), dy = rng.Below(dst.height - h + 1);
    if (rng.Below(4) == 0) dx = dst.width - w;
    if (rng.Below(4) == 0) sx = sw - w;

    if (verbose)
        std::printf("case %d: %d -> %d bits%s, source %dx%d stride %d%s, destination %dx%d stride %d%s, rect %d,%d "
                    "%dx%d to %d,%d, key colour 0x%08X\n",
                    n, kBitsOf[from], kBitsOf[to], keyed ? " keyed" : "", sw, sh, src.stride,
                    src.bottomUp ? " bottom-up" : "", dst.width, dst.height, dst.stride, dst.bottomUp ? " bottom-up" : "",
                    sx, sy, w, h, dx, dy, keyColour);

    auto run = [&](bool reference) {
        Buffer out = dst;
        BitmapDesc s = src.Desc(keyColour), d = out.Desc(0);
        pix::ConvertingCopyRect(s, d, dx, dy, sx, sy, w, h, keyed, reference);
        return out;
    };
    const Buffer want = run(true), got = run(false);
    *checksum = Fold(*checksum, want.mem);
    if (from != 0 && pix::kConvertRows[from][to][keyed] == nullptr) return "no fast row for the pair";
    return FirstDifference(got, want);
}

int ReplayCase() {
    const char* v = std::getenv("KORVEL_CONVERT_CASE");
    return v != nullptr && *v != '\0' ? std::atoi(v) : -1;
}

TEST(ConvertRandom, FastRowsMatchThePerPixelCopy) {
    const int replay = ReplayCase();
    u64 checksum = 0xCBF29CE484222325ull;
    for (int n = replay >= 0 ? replay : 0; n < (replay >= 0 ? replay + 1 : kCases); ++n) {
        const std::string failure = RunCase(n, replay >= 0, &checksum);
        ASSERT_TRUE(failure.empty()) << "case " << n << ": " << failure << "; replay with KORVEL_CONVERT_CASE=" << n;
    }
    if (replay < 0)
        EXPECT_EQ(checksum, kExpectedChecksum) << "reference outputs changed: checksum now 0x" << std::hex << checksum;
}

// Only sources read by the plain routines of their depth take the rows; 8-bit ends of a copy
// never do.
TEST(ConvertRandom, RowsOnlyForPlainSourcesAndDirectDepths) {
    Buffer a, b;
    Rng rng{3};
    a.Init(rng, 4, 4, 2);
    b.Init(rng, 3, 4, 2);
    BitmapDesc s = a.Desc(0), d = b.Desc(0);
    EXPECT_EQ(pix::ConvertRowFor(s, d, false), pix::kConvertRows[4][3][0]);
    EXPECT_EQ(pix::ConvertRowFor(s, d, true), pix::kConvertRows[4][3][1]);
    EXPECT_NE(pix::kConvertRows[4][3][0], nullptr);
    s.routines = kRlePixelRoutines[4];
    EXPECT_EQ(pix::ConvertRowFor(s, d, false), nullptr);
    s.routines = kPixelRoutines[3];  // a reader of another depth
    EXPECT_EQ(pix::ConvertRowFor(s, d, false), nullptr);
    for (int from = 0; from < 5; ++from)
        for (int to = 0; to < 5; ++to) {
            const bool none = from == 0 || to == 0 || from == to;
            EXPECT_EQ(pix::kConvertRows[from][to][0] == nullptr, none) << from << " -> " << to;
            EXPECT_EQ(pix::kConvertRows[from][to][1] == nullptr, none) << from << " -> " << to;
        }
}

}  // namespace
}  // namespace korvel
