// The per-depth pixel routines: single pixels, fills, blits and converting copies, run on every
// path of the choice tables and through kPixelRoutines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "surface/pixel_formats.h"

namespace korvel {
namespace {

constexpr i32 kBitsOf[5] = {8, 15, 16, 24, 32};

int BppOf(i32 bits) { return bits <= 8 ? 1 : bits <= 16 ? 2 : bits <= 24 ? 3 : 4; }

u32 Next(u32& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// A pixel buffer with padded rows in either storage order and guard bytes around it. Tests
// compare whole buffers against a model, so padding and guards are checked along with the pixels.
struct Image {
    static constexpr int kGuard = 64;
    std::vector<u8> mem;
    BitmapDesc d{};

    Image(i32 bits, i32 w, i32 h, i32 pad = 0, bool bottomUp = false, u8 background = 0x5A) {
        const int bpp = BppOf(bits);
        const i32 stride = w * bpp + pad;
        mem.assign(2 * kGuard + static_cast<size_t>(stride) * h, background);
        d.width = w;
        d.height = h;
        d.clipRight = w;
        d.clipBottom = h;
        d.bits = bits;
        d.depthIndex = DepthIndexOfBits(bits);
        d.bytesPerPixel = bpp;
        d.pixelBlock = mem.data() + kGuard;
        d.rowSize = static_cast<u32>(stride);
        d.firstRow = bottomUp ? d.pixelBlock + static_cast<i64>(h - 1) * stride : d.pixelBlock;
        d.rowStep = bottomUp ? -stride : stride;
        d.bottomUp = bottomUp;
        d.routines = kPixelRoutines[d.depthIndex];
    }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    size_t Offset(i32 x, i32 y) const {
        return static_cast<size_t>((d.firstRow - mem.data()) + static_cast<i64>(y) * d.rowStep +
                                   static_cast<i64>(x) * d.bytesPerPixel);
    }
    u8* Px(i32 x, i32 y) { return mem.data() + Offset(x, y); }
    // Random bytes over the rows and their padding, never over the guards.
    void Scribble(u32 seed) {
        for (size_t i = kGuard; i < mem.size() - kGuard; ++i)
            mem[i] = static_cast<u8>(Next(seed) >> 7);
    }
};

std::string FirstDifference(const std::vector<u8>& got, const std::vector<u8>& want) {
    for (size_t i = 0; i < got.size() && i < want.size(); ++i)
        if (got[i] != want[i])
            return "byte " + std::to_string(i) + ": got " + std::to_string(got[i]) + ", want " +
                   std::to_string(want[i]);
    return got.size() == want.size() ? "" : "sizes differ";
}

#define EXPECT_SAME_BYTES(got, want, what)                    \
    do {                                                      \
        const std::string diff_ = FirstDifference(got, want); \
        EXPECT_TRUE(diff_.empty()) << what << ": " << diff_;  \
    } while (0)

// --- table shape ---

// Others build on which entries exist: the mirror and replace entries are not written yet and
// must stay null rather than point at something half done.
TEST(PixelRoutines, TablesHoldTheWrittenEntries) {
    for (int i = 0; i < 5; ++i) {
        const PixelRoutines& t = *kPixelRoutines[i];
        EXPECT_TRUE(t.setPixel && t.getPixel && t.fill && t.blitTransparent && t.blitTransparentFx &&
                    t.blitOpaque && t.blitOpaqueFx && t.blitCombineTransparent && t.blitCombineOpaque &&
                    t.convertCopy && t.rleMeasure && t.rleWrite)
            << "depth " << i;
        EXPECT_FALSE(t.mirrorX) << "depth " << i;
        // 8-bit surfaces compare indices without a routine.
        EXPECT_EQ(t.replaceColour != nullptr, i > 0) << "depth " << i;
        const PixelRoutines& r = *kRlePixelRoutines[i];
        EXPECT_TRUE(r.blitTransparent && r.blitTransparentFx && r.blitOpaque && r.blitOpaqueFx) << "depth " << i;
        EXPECT_FALSE(r.setPixel || r.getPixel || r.fill || r.blitCombineTransparent || r.blitCombineOpaque ||
                     r.convertCopy || r.rleMeasure || r.rleWrite)
            << "depth " << i;
    }
    const PixelRoutines &t15 = *kPixelRoutines[1], &t16 = *kPixelRoutines[2];
    EXPECT_EQ(t15.blitTransparent, t16.blitTransparent);
    EXPECT_EQ(t15.blitOpaque, t16.blitOpaque);
    EXPECT_EQ(t15.rleMeasure, t16.rleMeasure);
    EXPECT_EQ(t15.rleWrite, t16.rleWrite);
    EXPECT_EQ(t15.replaceColour, t16.replaceColour);
    EXPECT_NE(t15.setPixel, t16.setPixel);
    EXPECT_NE(t15.getPixel, t16.getPixel);
    EXPECT_NE(t15.fill, t16.fill);
}

// KORVEL_REFERENCE_PIXELS=1 puts every decision on its reference row (the last); otherwise each
// takes its first usable row.
TEST(PixelRoutines, ChosenPathsFollowTheEnvironment) {
    const char* v = std::getenv("KORVEL_REFERENCE_PIXELS");
    const bool reference = v != nullptr && std::string(v) != "" && std::string(v) != "0";
    auto expected = [reference](const auto* paths, int count) {
        if (reference) return &paths[count - 1];
        int i = 0;
        while (i < count - 1 && !paths[i].usable()) ++i;
        return &paths[i];
    };
    EXPECT_EQ(pix::Chosen().fill, expected(pix::kFillPaths, pix::kFillPathCount));
    EXPECT_EQ(pix::Chosen().copy, expected(pix::kCopyPaths, pix::kCopyPathCount));
    EXPECT_EQ(pix::Chosen().keyed, expected(pix::kKeyedPaths, pix::kKeyedPathCount));
    EXPECT_STREQ(pix::kFillPaths[pix::kFillPathCount - 1].name, "reference");
    EXPECT_STREQ(pix::kCopyPaths[pix::kCopyPathCount - 1].name, "reference");
    EXPECT_STREQ(pix::kKeyedPaths[pix::kKeyedPathCount - 1].name, "reference");
}

// --- single pixels ---

struct PixelCase {
    i32 bits;
    u32 colour;
    std::vector<u8> bytes;  // what lands in memory; a 32-bit pixel's fourth byte was 0xAB before
    u32 readBack;
};

TEST(PixelRoutines, SetPixelStoresAndGetPixelReads) {
    const PixelCase cases[] = {
        {8, SURFACE_PALETTE_INDEX | 0x42, {0x42}, 0x42},
        {15, Rgb(0x40, 0x80, 0xC0), {0x18, 0x22}, Rgb(0x40, 0x80, 0xC0)},
        {15, 0x00FFFFFF, {0xFF, 0x7F}, 0x00F8F8F8},
        {15, Rgb(0x47, 0x87, 0xC7), {0x18, 0x22}, Rgb(0x40, 0x80, 0xC0)},
        {16, Rgb(0x40, 0x80, 0xC0), {0x18, 0x44}, Rgb(0x40, 0x80, 0xC0)},
        {16, 0x00FFFFFF, {0xFF, 0xFF}, 0x00F8FCF8},
        {24, Rgb(0x33, 0x22, 0x11), {0x11, 0x22, 0x33}, Rgb(0x33, 0x22, 0x11)},
        {32, Rgb(0x33, 0x22, 0x11), {0x11, 0x22, 0x33, 0xAB}, Rgb(0x33, 0x22, 0x11)},
        {32, 0xFF332211, {0x33, 0x22, 0x11, 0xAB}, Rgb(0x11, 0x22, 0x33)},
    };
    for (const PixelCase& c : cases) {
        for (bool bottomUp : {false, true}) {
            Image img(c.bits, 4, 3, 3, bottomUp, 0xAB);
            std::vector<u8> want = img.mem;
            std::memcpy(want.data() + img.Offset(2, 1), c.bytes.data(), c.bytes.size());
            img.d.routines->setPixel(&img.d, 2, 1, c.colour);
            EXPECT_SAME_BYTES(img.mem, want, c.bits << " bits, colour " << c.colour);
            EXPECT_EQ(img.d.routines->getPixel(&img.d, 2, 1), c.readBack) << c.bits << " bits";
        }
    }
}

// Without the index flag an 8-bit pixel is whatever index the palette finds nearest.
TEST(PixelRoutines, SetPixel8WithoutIndexFlagAsksThePalette) {
    Image img(8, 3, 1);
    const u32 colour = Rgb(0x12, 0x34, 0x56);
    img.d.routines->setPixel(&img.d, 1, 0, colour);
    EXPECT_EQ(*img.Px(1, 0), NearestIndex(img.d.palette, colour));
}

TEST(PixelRoutines, GetPixel32IgnoresFourthByte) {
    Image img(32, 1, 1);
    const u8 bytes[4] = {0x10, 0x20, 0x30, 0xEE};
    std::memcpy(img.Px(0, 0), bytes, 4);
    EXPECT_EQ(img.d.routines->getPixel(&img.d, 0, 0), Rgb(0x30, 0x20, 0x10));
}

// --- fills ---

struct NamedFill {
    std::string name;
    pix::FillFn byDepth[5];
};

std::vector<NamedFill> FillUnderTest() {
    std::vector<NamedFill> out;
    for (int i = 0; i < pix::kFillPathCount; ++i) {
        const pix::FillPath& p = pix::kFillPaths[i];
        if (!p.usable()) continue;
        out.push_back(
            {p.name, {p.byDepth[0], p.byDepth[1], p.byDepth[2], p.byDepth[3], p.byDepth[4]}});
    }
    NamedFill table{"kPixelRoutines", {}};
    for (int d = 0; d < 5; ++d) table.byDepth[d] = kPixelRoutines[d]->fill;
    out.push_back(table);
    return out;
}

// What Rgb(0x40, 0x80, 0xC0) fills with at each depth (an 8-bit fill gets index 0x37): at 32 bits
// the fourth byte is written as 0.
const u32 kFillColour[5] = {0x37, Rgb(0x40, 0x80, 0xC0), Rgb(0x40, 0x80, 0xC0),
                            Rgb(0x40, 0x80, 0xC0), Rgb(0x40, 0x80, 0xC0)};
const std::vector<u8> kFillBytes[5] = {
    {0x37}, {0x18, 0x22}, {0x18, 0x44}, {0xC0, 0x80, 0x40}, {0xC0, 0x80, 0x40, 0x00}};

// Widths around every vector and chunk size, unaligned starts and odd row padding (so that each
// row starts at a different alignment), whole rows, both storage orders, and at 8 bits the wide
// path too.
TEST(PixelRoutines, FillsExactlyTheRectangle) {
    const i32 widths[] = {0,  1,  2,  3,  5,  7,  8,  15, 16, 17, 23, 24,  25,  31, 32,
                          33, 35, 47, 48, 49, 63, 64, 65, 95, 96, 97, 100, 129, 200};
    for (const NamedFill& path : FillUnderTest()) {
        for (int depth = 0; depth < 5; ++depth) {
            for (u32 flags : {0u, DESC_FLAG_CPU_MMX}) {
                if (depth != 0 && flags != 0) continue;
                for (i32 w : widths) {
                    for (i32 start : {0, 1, 3, -1}) {
                        for (i32 pad : {0, 1, 3}) {
                            for (bool bottomUp : {false, true}) {
                                // -1 stands for whole rows of an unpadded image, which lie end
                                // to end in memory.
                                const bool wholeRows = start < 0;
                                if (wholeRows && pad != 0) continue;
                                const i32 x = wholeRows ? 0 : start;
                                Image img(kBitsOf[depth], wholeRows ? w : x + w + 2, 4, pad,
                                          bottomUp);
                                img.d.flags = flags;
                                std::vector<u8> want = img.mem;
                                for (i32 y = 1; y < 3; ++y)
                                    for (i32 i = 0; i < w; ++i)
                                        std::memcpy(want.data() + img.Offset(x + i, y),
                                                    kFillBytes[depth].data(),
                                                    kFillBytes[depth].size());
                                path.byDepth[depth](&img.d, x, 1, img.d.rowStep, w, 2,
                                                    kFillColour[depth]);
                                EXPECT_SAME_BYTES(
                                    img.mem, want,
                                    path.name << " depth " << depth << " flags " << flags << " x "
                                              << x << " w " << w << " pad " << pad << " bottomUp "
                                              << bottomUp << (wholeRows ? " whole rows" : ""));
                            }
                        }
                    }
                }
            }
        }
    }
}

// --- opaque copies ---

struct NamedBlit {
    std::string name;
    pix::BlitFn blit;
};

std::vector<NamedBlit> CopyUnderTest() {
    std::vector<NamedBlit> out;
    for (int i = 0; i < pix::kCopyPathCount; ++i)
        if (pix::kCopyPaths[i].usable())
            out.push_back({pix::kCopyPaths[i].name, pix::kCopyPaths[i].blit});
    for (int d = 0; d < 5; ++d)
        out.push_back({"kPixelRoutines " + std::to_string(d), kPixelRoutines[d]->blitOpaque});
    return out;
}

TEST(PixelRoutines, BlitOpaqueCopiesBetweenLayouts) {
    struct Case {
        i32 sx, sy, dx, dy, w, h;
    };
    // The full-width case with equal layouts lets rows that lie end to end go as one block.
    const Case cases[] = {{0, 0, 0, 0, 9, 5},
                          {2, 1, 0, 3, 5, 2},
                          {0, 0, 4, 1, 5, 4},
                          {8, 4, 0, 0, 1, 1},
                          {1, 0, 2, 0, 0, 3}};
    for (const NamedBlit& path : CopyUnderTest()) {
        for (int depth = 0; depth < 5; ++depth) {
            const i32 bits = kBitsOf[depth];
            for (int layout = 0; layout < 8; ++layout) {
                const bool srcUp = layout & 1, dstUp = layout & 2;
                const i32 pad = (layout & 4) ? 3 : 0;
                for (const Case& c : cases) {
                    Image src(bits, 9, 5, pad, srcUp),
                        dst(bits, 9, 5, (layout & 4) ? 0 : pad, dstUp);
                    src.Scribble(7 + layout);
                    dst.Scribble(99 + layout);
                    std::vector<u8> want = dst.mem;
                    for (i32 y = 0; y < c.h; ++y)
                        std::memcpy(want.data() + dst.Offset(c.dx, c.dy + y),
                                    src.Px(c.sx, c.sy + y),
                                    static_cast<size_t>(c.w) * src.d.bytesPerPixel);
                    const std::vector<u8> srcBefore = src.mem;
                    path.blit(&dst.d, c.dx, c.dy, &src.d, c.sx, c.sy, c.w, c.h);
                    EXPECT_SAME_BYTES(dst.mem, want,
                                      path.name << " depth " << depth << " layout " << layout);
                    EXPECT_EQ(src.mem, srcBefore);
                }
            }
        }
    }
}

// MoveRect copies within one pixel block: the result must be as if the source had been copied out
// first, in every direction and storage order.
TEST(PixelRoutines, BlitOpaqueMovesWithinOneImage) {
    const i32 moves[][2] = {{-3, -2}, {3, 2}, {0, 1},  {0, -1}, {2, 0},
                            {-2, 0},  {1, 1}, {5, -1}, {-1, 3}};
    for (const NamedBlit& path : CopyUnderTest()) {
        for (int depth = 0; depth < 5; ++depth) {
            for (bool bottomUp : {false, true}) {
                for (i32 pad : {0, 2}) {
                    for (const auto& m : moves) {
                        Image img(kBitsOf[depth], 16, 10, pad, bottomUp);
                        img.Scribble(31);
                        const i32 sx = 5, sy = 3, w = 6, h = 3;
                        const size_t rowBytes = static_cast<size_t>(w) * img.d.bytesPerPixel;
                        std::vector<u8> want = img.mem;
                        for (i32 y = 0; y < h; ++y)
                            std::memcpy(want.data() + img.Offset(sx + m[0], sy + m[1] + y),
                                        img.mem.data() + img.Offset(sx, sy + y), rowBytes);
                        path.blit(&img.d, sx + m[0], sy + m[1], &img.d, sx, sy, w, h);
                        EXPECT_SAME_BYTES(img.mem, want,
                                          path.name << " depth " << depth << " bottomUp "
                                                    << bottomUp << " pad " << pad << " move "
                                                    << m[0] << "," << m[1]);
                    }
                }
            }
        }
    }
}

// --- keyed copies ---

std::vector<NamedBlit> KeyedUnderTest(int depth) {
    std::vector<NamedBlit> out;
    for (int i = 0; i < pix::kKeyedPathCount; ++i)
        if (pix::kKeyedPaths[i].usable())
            out.push_back({pix::kKeyedPaths[i].name, pix::kKeyedPaths[i].byDepth[depth]});
    out.push_back({"kPixelRoutines", kPixelRoutines[depth]->blitTransparent});
    return out;
}

// The key as the pixel bytes it stands for: little-endian, as many bytes as a pixel has. At 32 bits
// a pixel is transparent only when its fourth byte matches too.
bool IsKey(const u8* p, int bpp, u32 key) {
    const u8 k[4] = {static_cast<u8>(key), static_cast<u8>(key >> 8), static_cast<u8>(key >> 16),
                     static_cast<u8>(key >> 24)};
    return std::memcmp(p, k, static_cast<size_t>(bpp)) == 0;
}

// Source pixels drawn from the key and its near misses (one byte off, the 32-bit fourth byte set),
// so every byte of the comparison matters.
void FillWithKeyAndNearMisses(Image& img, u32 key, u32 seed) {
    const int bpp = img.d.bytesPerPixel;
    for (i32 y = 0; y < img.d.height; ++y) {
        for (i32 x = 0; x < img.d.width; ++x) {
            u8* p = img.Px(x, y);
            const u32 pick = Next(seed);
            for (int b = 0; b < bpp; ++b) p[b] = static_cast<u8>(key >> (8 * b));
            if (pick % 3 != 0) p[(pick >> 8) % bpp] ^= static_cast<u8>(1u << ((pick >> 12) % 8));
        }
    }
}

TEST(PixelRoutines, BlitTransparentSkipsExactlyTheKey) {
    // Keys with bits above the pixel size: at 8 to 24 bits those are not part of the comparison; at
    // 32 bits the fourth byte is, so 0x00-topped keys never match a pixel whose fourth byte is set.
    const u32 keys[5] = {0xFFFFFF3C, 0xFFFF7C1F, 0xFFFFF81F, 0xFF00FF00, 0x00FF00FF};
    const i32 widths[] = {1, 3, 15, 16, 17, 31, 33, 64, 70};
    for (int depth = 0; depth < 5; ++depth) {
        const i32 bits = kBitsOf[depth];
        for (const NamedBlit& path : KeyedUnderTest(depth)) {
            for (i32 w : widths) {
                for (bool bottomUp : {false, true}) {
                    Image src(bits, w + 2, 4, 1, bottomUp), dst(bits, w + 3, 4, 2, !bottomUp);
                    src.d.transparentRaw = keys[depth];
                    FillWithKeyAndNearMisses(src, keys[depth], 5 + w);
                    dst.Scribble(11 + w);
                    std::vector<u8> want = dst.mem;
                    const int bpp = src.d.bytesPerPixel;
                    for (i32 y = 0; y < 3; ++y)
                        for (i32 i = 0; i < w; ++i)
                            if (!IsKey(src.Px(1 + i, y), bpp, keys[depth]))
                                std::memcpy(want.data() + dst.Offset(2 + i, y + 1),
                                            src.Px(1 + i, y), bpp);
                    path.blit(&dst.d, 2, 1, &src.d, 1, 0, w, 3);
                    EXPECT_SAME_BYTES(
                        dst.mem, want,
                        path.name << " depth " << depth << " w " << w << " bottomUp " << bottomUp);
                }
            }
        }
    }
}

// A source with an alpha plane is still copied by its key while blending is not available.
// One pixel of source over one of destination through entry 3 with an alpha plane: the alpha
// value decides, never the key (the source pixel is the key in every case).
TEST(PixelRoutines, BlitTransparentBlendsByTheAlphaPlane) {
    struct Case {
        i32 bits;
        u32 mmx;
        u8 alpha;
        std::vector<u8> src, dst, want;
    };
    const Case cases[] = {
        {24, 0, 0, {0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00}},        // not drawn
        {24, 0, 128, {0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00}, {0x7F, 0x7F, 0x7F}},      // floor(255·128/256)
        {24, 0, 255, {0x12, 0x34, 0x56}, {0xFF, 0xFF, 0xFF}, {0x12, 0x34, 0x56}},      // exact copy
        {24, 0, 1, {0xFF, 0xFF, 0xFF}, {0x00, 0x10, 0xFF}, {0x00, 0x10, 0xFF}},        // floors: 0.99 → 0, 16.9 → 16
        {32, 0, 64, {0x80, 0x40, 0x00, 0xEE}, {0x00, 0x40, 0x80, 0x77}, {0x20, 0x40, 0x60, 0x00}},
        {32, 0, 255, {0x80, 0x40, 0x00, 0xEE}, {0x00, 0x40, 0x80, 0x77}, {0x80, 0x40, 0x00, 0xEE}},
        {32, 0, 0, {0x80, 0x40, 0x00, 0xEE}, {0x00, 0x40, 0x80, 0x77}, {0x00, 0x40, 0x80, 0x77}},
        // D + floor((E − D)·floor(a/2)/128) on all four bytes: a = 129 weighs like 128.
        {32, DESC_FLAG_CPU_MMX, 129, {0x80, 0x00, 0xFF, 0xEE}, {0x00, 0x81, 0x00, 0x10}, {0x40, 0x40, 0x7F, 0x7F}},
        {32, DESC_FLAG_CPU_MMX, 3, {0x00, 0xFF, 0x00, 0x00}, {0xFF, 0x00, 0x01, 0x00}, {0xFD, 0x01, 0x00, 0x00}},
        // 15 and 16 bits: white expands to 0xF8 (0xFC green), half of it is 124 (126), cut back.
        {16, 0, 128, {0xFF, 0xFF}, {0x00, 0x00}, {0xEF, 0x7B}},
        {15, 0, 128, {0xFF, 0x7F}, {0x00, 0x00}, {0xEF, 0x3D}},
    };
    for (const Case& c : cases) {
        Image src(c.bits, 1, 1), dst(c.bits, 1, 1);
        std::memcpy(src.Px(0, 0), c.src.data(), c.src.size());
        std::memcpy(dst.Px(0, 0), c.dst.data(), c.dst.size());
        src.d.transparentRaw = pix::LoadRaw(c.src.data(), src.d.bytesPerPixel);
        dst.d.flags = c.mmx;
        u8 alpha[4] = {c.alpha, 0, 0, 0};
        src.d.alphaBlock = src.d.alphaFirstRow = alpha;
        src.d.alphaRowSize = 4;
        src.d.alphaRowStep = 4;
        kPixelRoutines[src.d.depthIndex]->blitTransparent(&dst.d, 0, 0, &src.d, 0, 0, 1, 1);
        EXPECT_EQ(std::vector<u8>(dst.Px(0, 0), dst.Px(0, 0) + c.want.size()), c.want)
            << c.bits << " bits, alpha " << int(c.alpha) << (c.mmx ? " MMX" : "");
    }
}

// A plane that was just created holds zeros: nothing is drawn, whatever the pixels.
TEST(PixelRoutines, AZeroAlphaPlaneDrawsNothing) {
    for (int depth = 0; depth < 5; ++depth) {
        Image src(kBitsOf[depth], 20, 2), dst(kBitsOf[depth], 20, 2);
        src.Scribble(7);
        src.d.transparentRaw = 0x00123456;
        const std::vector<u8> before = dst.mem;
        u8 alpha[40] = {};
        src.d.alphaBlock = src.d.alphaFirstRow = alpha;
        src.d.alphaRowSize = 20;
        src.d.alphaRowStep = 20;
        kPixelRoutines[depth]->blitTransparent(&dst.d, 0, 0, &src.d, 0, 0, 20, 2);
        EXPECT_EQ(dst.mem, before) << "depth " << depth;
    }
}

// --- converting copies ---

TEST(PixelRoutines, ConvertCopyGoesThroughTheColour) {
    struct Case {
        i32 srcBits;
        std::vector<u8> src;
        i32 dstBits;
        std::vector<u8> dst;  // the destination held 0xAB bytes before
    };
    const Case cases[] = {
        {32, {0xFF, 0xFF, 0xFF, 0x77}, 15, {0xFF, 0x7F}},
        {15, {0xFF, 0x7F}, 24, {0xF8, 0xF8, 0xF8}},
        {15, {0xFF, 0x7F}, 16, {0xDF, 0xFF}},
        {16, {0xFF, 0xFF}, 32, {0xF8, 0xFC, 0xF8, 0x00}},
        {16, {0x20, 0x00}, 15, {0x01, 0x00}},  // not black, so not 0
        {24, {0x01, 0x01, 0x01}, 15, {0x01, 0x00}},
        {24, {0x00, 0x00, 0x00}, 16, {0x00, 0x00}},
        {32, {0x00, 0x00, 0x00, 0xFF}, 16, {0x00, 0x00}},  // the fourth byte is not colour
        {32, {0x10, 0x20, 0x30, 0xFF}, 24, {0x10, 0x20, 0x30}},
        {24, {0x11, 0x22, 0x33}, 16, {0x02, 0x31}},
        {32, {0x11, 0x22, 0x33, 0xAB}, 32, {0x11, 0x22, 0x33, 0x00}},
        {32, {0x11, 0x22, 0x33, 0xAB}, 24, {0x11, 0x22, 0x33}},
    };
    for (const Case& c : cases) {
        for (bool bottomUp : {false, true}) {
            Image src(c.srcBits, 4, 3, 1, bottomUp), dst(c.dstBits, 5, 4, 2, !bottomUp, 0xAB);
            src.Scribble(1);
            std::vector<u8> want = dst.mem;
            for (i32 y = 0; y < 2; ++y)
                for (i32 x = 0; x < 3; ++x) {
                    std::memcpy(src.Px(1 + x, y), c.src.data(), c.src.size());
                    std::memcpy(want.data() + dst.Offset(2 + x, 1 + y), c.dst.data(), c.dst.size());
                }
            dst.d.routines->convertCopy(&dst.d, 2, 1, dst.d.rowStep, &src.d, 1, 0, 3, 2);
            EXPECT_SAME_BYTES(dst.mem, want,
                              c.srcBits << " to " << c.dstBits << " bottomUp " << bottomUp);
        }
    }
}

// --- run-length coding ---

u32 Le32(const u8* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

// An independent reading of a coded block: checks its structure and rebuilds the image, the
// skipped pixels set to the key's bytes.
struct Decoded {
    std::vector<u8> pixels;               // rows packed, bpp bytes a pixel
    std::vector<std::vector<u8>> counts;  // each row's count bytes
    std::string error;
};

Decoded Decode(const u8* block, size_t size, i32 w, i32 h, int bpp, u32 key) {
    Decoded out;
    auto fail = [&out](const std::string& e) {
        if (out.error.empty()) out.error = e;
        return out;
    };
    if (size < 4 || Le32(block) != size) return fail("total is not the block size");
    const u8* base = block + 4;
    const size_t streams = size - 4;
    if (h == 0) return size == 4 ? out : fail("header only expected");
    u32 countAt = 8u * static_cast<u32>(h);
    const u32 pixelsStart = Le32(base + 4);
    u32 pixelAt = pixelsStart;
    if (Le32(base) != countAt) return fail("counts do not follow the row table");
    for (i32 y = 0; y < h; ++y) {
        if (Le32(base + 8 * y) != countAt || Le32(base + 8 * y + 4) != pixelAt)
            return fail("row " + std::to_string(y) + ": table entry is not where the row starts");
        std::vector<u8> rowCounts;
        i32 x = 0;
        do {
            if (countAt + 2 > pixelsStart)
                return fail("row " + std::to_string(y) + ": counts run into pixels");
            const u8 skip = base[countAt++], copy = base[countAt++];
            rowCounts.push_back(skip);
            rowCounts.push_back(copy);
            if (x + skip + copy > w)
                return fail("row " + std::to_string(y) + ": counts pass the width");
            for (int i = 0; i < skip; ++i)
                for (int b = 0; b < bpp; ++b) out.pixels.push_back(static_cast<u8>(key >> (8 * b)));
            if (pixelAt + static_cast<size_t>(copy) * bpp > streams)
                return fail("pixel stream overrun");
            out.pixels.insert(out.pixels.end(), base + pixelAt, base + pixelAt + copy * bpp);
            pixelAt += copy * bpp;
            x += skip + copy;
        } while (x < w);
        out.counts.push_back(rowCounts);
    }
    if (countAt != pixelsStart) return fail("count stream is not followed by the pixels");
    if (pixelAt != streams) return fail("pixel stream does not end the block");
    return out;
}

// Codes an image through the table's routines the way a surface does: measure, allocate, seed the
// first row-table entry, write. Guard bytes after the block catch a write past the total.
std::vector<u8> Encode(const BitmapDesc& d, RleMeasure* m) {
    const PixelRoutines& t = *kPixelRoutines[d.depthIndex];
    t.rleMeasure(m, d.firstRow, d.width, d.height, d.rowStep, d.transparentRaw);
    std::vector<u8> block(m->totalSize + 16u, 0xEE);
    if (d.height > 0) {
        std::memcpy(block.data() + 4, &m->countsOffset, 4);
        std::memcpy(block.data() + 8, &m->pixelsOffset, 4);
    }
    t.rleWrite(block.data(), d.firstRow, d.width, d.height, d.rowStep, d.transparentRaw);
    for (size_t i = m->totalSize; i < block.size(); ++i)
        EXPECT_EQ(block[i], 0xEE) << "written past the block at " << i;
    block.resize(m->totalSize);
    return block;
}

std::vector<u8> Packed(Image& img) {
    std::vector<u8> out;
    const size_t rowBytes = static_cast<size_t>(img.d.width) * img.d.bytesPerPixel;
    for (i32 y = 0; y < img.d.height; ++y)
        out.insert(out.end(), img.Px(0, y), img.Px(0, y) + rowBytes);
    return out;
}

// Runs alternate transparent, opaque, transparent, ... starting with a transparent one (maybe 0).
struct RunCase {
    std::vector<i32> runs;
    std::vector<u8> counts;
};

// Runs from 256 on are cut into 255s with a 0 of the other kind between; 255 itself is not cut.
TEST(PixelRle, CountsOfOneRow) {
    const RunCase cases[] = {
        {{300, 2}, {255, 0, 45, 2}},
        {{255, 1}, {255, 1}},
        {{256, 1}, {255, 0, 1, 1}},
        {{510, 1}, {255, 0, 255, 1}},
        {{511}, {255, 0, 255, 0, 1, 0}},
        {{0, 255}, {0, 255}},
        {{0, 256}, {0, 255, 0, 1}},
        {{0, 510}, {0, 255, 0, 255}},
        {{0, 511}, {0, 255, 0, 255, 0, 1}},
        {{256, 256}, {255, 0, 1, 255, 0, 1}},
        {{300, 2, 300}, {255, 0, 45, 2, 255, 0, 45, 0}},
        {{5}, {5, 0}},
        {{0, 5}, {0, 5}},
        {{0, 3, 2}, {0, 3, 2, 0}},
        {{1, 1, 1, 1}, {1, 1, 1, 1}},
        {{255, 255}, {255, 255}},
    };
    const u32 key = 0xE1;
    for (const RunCase& c : cases) {
        i32 width = 0;
        for (i32 r : c.runs) width += r;
        Image img(8, width, 1);
        img.d.transparentRaw = key;
        std::vector<u8> opaque;
        i32 x = 0;
        for (size_t k = 0; k < c.runs.size(); ++k)
            for (i32 i = 0; i < c.runs[k]; ++i, ++x) {
                const u8 v = (k % 2) ? static_cast<u8>(x % 7) : key;
                *img.Px(x, 0) = v;
                if (k % 2) opaque.push_back(v);
            }
        RleMeasure m{};
        const std::vector<u8> block = Encode(img.d, &m);
        const u32 countBytes = static_cast<u32>(c.counts.size());
        EXPECT_EQ(m.countsOffset, 8u);
        EXPECT_EQ(m.pixelsOffset, 8u + countBytes);
        EXPECT_EQ(m.totalSize, 4u + 8u + countBytes + opaque.size());
        const Decoded dec = Decode(block.data(), block.size(), width, 1, 1, key);
        ASSERT_EQ(dec.error, "") << "runs of " << c.runs[0];
        EXPECT_EQ(dec.counts[0], c.counts) << "runs of " << c.runs[0];
        EXPECT_EQ(std::vector<u8>(block.begin() + 4 + m.pixelsOffset, block.end()), opaque);
        EXPECT_EQ(dec.pixels, Packed(img));
    }
}

// Transparent pixels are the key's bytes; opaque ones are random and never the key, some of them
// one bit off it (at 32 bits often in the fourth byte only). Runs come in the lengths where
// coding changes.
void PaintRuns(Image& img, u32 key, u32 seed, bool longRuns) {
    const int bpp = img.d.bytesPerPixel;
    const i32 longLengths[] = {1, 2, 3, 254, 255, 256, 257, 509, 510, 511};
    for (i32 y = 0; y < img.d.height; ++y) {
        const int kind = y % 4;  // 0 and 3: mixed runs, 1: all transparent, 2: all opaque
        bool opaque = Next(seed) & 1;
        i32 left = 0;
        for (i32 x = 0; x < img.d.width; ++x, --left) {
            if (left <= 0) {
                opaque = !opaque;
                left =
                    longRuns ? longLengths[Next(seed) % 10] : 1 + static_cast<i32>(Next(seed) % 5);
            }
            bool isOpaque = kind == 2 || (kind != 1 && opaque);
            if (kind == 3 && x >= img.d.width - 3) isOpaque = false;  // the row ends transparent
            u8* p = img.Px(x, y);
            for (int b = 0; b < bpp; ++b) p[b] = static_cast<u8>(key >> (8 * b));
            if (!isOpaque) continue;
            const u32 r = Next(seed);
            if (r & 1) {
                p[(r >> 4) % bpp] ^= static_cast<u8>(1u << ((r >> 8) % 8));
            } else {
                for (int b = 0; b < bpp; ++b) p[b] = static_cast<u8>(Next(seed) >> 9);
                if (IsKey(p, bpp, key)) p[0] ^= 1;
            }
        }
    }
}

// Keys with bits above the pixel size (ignored there) and, at 32 bits, a zero fourth byte.
const u32 kRleKeys[5] = {0xAB0000C3, 0xAB007C1F, 0xAB00F81F, 0xAB00FF00, 0x0000FF00};

TEST(PixelRle, RoundTripsEveryDepth) {
    const i32 widths[] = {1, 7, 255, 256, 300, 510, 511, 700};
    for (int depth = 0; depth < 5; ++depth) {
        for (i32 w : widths) {
            for (bool bottomUp : {false, true}) {
                Image img(kBitsOf[depth], w, 8, bottomUp ? 3 : 0, bottomUp);
                img.d.transparentRaw = kRleKeys[depth];
                PaintRuns(img, kRleKeys[depth], 17 + w, w > 100);
                RleMeasure m{};
                const std::vector<u8> block = Encode(img.d, &m);
                EXPECT_EQ(m.countsOffset, 8u * 8);
                const Decoded dec =
                    Decode(block.data(), block.size(), w, 8, img.d.bytesPerPixel, kRleKeys[depth]);
                ASSERT_EQ(dec.error, "") << "depth " << depth << " width " << w;
                for (const std::vector<u8>& counts : dec.counts) {
                    ASSERT_GE(counts.size(), 2u);
                    // A final pair "0 0" would be a wasted pair: only an empty row has one.
                    EXPECT_FALSE(counts.size() > 2 && counts[counts.size() - 2] == 0 &&
                                 counts.back() == 0)
                        << "depth " << depth << " width " << w;
                }
                EXPECT_EQ(dec.pixels, Packed(img))
                    << "depth " << depth << " width " << w << " bottomUp " << bottomUp;
            }
        }
    }
}

TEST(PixelRle, EmptyImageIsTheTotalAlone) {
    Image img(16, 5, 0);
    RleMeasure m{};
    const std::vector<u8> block = Encode(img.d, &m);
    EXPECT_EQ(m.totalSize, 4u);
    EXPECT_EQ(block, (std::vector<u8>{4, 0, 0, 0}));
}

// The blits reading a coded block give what the keyed (or opaque) copy of the decoded image gives,
// for rectangles that start and end inside runs, inside cut runs and at their edges.
TEST(PixelRle, BlitsMatchTheDecodedImage) {
    struct Rect {
        i32 x, y, w, h;
    };
    const Rect rects[] = {{0, 0, 600, 6},   {1, 1, 598, 4},  {254, 0, 3, 6}, {255, 2, 1, 1},
                          {256, 0, 300, 2}, {509, 1, 91, 5}, {100, 0, 1, 6}, {0, 5, 600, 1},
                          {599, 0, 1, 6},   {300, 3, 0, 2}};
    for (int depth = 0; depth < 5; ++depth) {
        const i32 bits = kBitsOf[depth];
        Image img(bits, 600, 6, 2, depth % 2 == 1);
        img.d.transparentRaw = kRleKeys[depth];
        PaintRuns(img, kRleKeys[depth], 40 + depth, true);
        RleMeasure m{};
        std::vector<u8> block = Encode(img.d, &m);
        const Decoded dec =
            Decode(block.data(), block.size(), 600, 6, img.d.bytesPerPixel, kRleKeys[depth]);
        ASSERT_EQ(dec.error, "") << "depth " << depth;
        Image decoded(bits, 600, 6, 1, depth % 2 == 0);
        decoded.d.transparentRaw = kRleKeys[depth];
        const size_t rowBytes = 600u * decoded.d.bytesPerPixel;
        for (i32 y = 0; y < 6; ++y)
            std::memcpy(decoded.Px(0, y), dec.pixels.data() + y * rowBytes, rowBytes);
        BitmapDesc coded{};
        coded.width = 600;
        coded.height = 6;
        coded.bits = bits;
        coded.depthIndex = depth;
        coded.bytesPerPixel = img.d.bytesPerPixel;
        coded.pixelBlock = coded.firstRow = block.data();
        coded.transparentRaw = kRleKeys[depth];
        coded.routines = kRlePixelRoutines[depth];
        const pix::BlitFn plainKeyed = pix::kKeyedPaths[pix::kKeyedPathCount - 1].byDepth[depth];
        for (const Rect& r : rects) {
            for (bool transparent : {true, false}) {
                Image got(bits, 610, 8, 1, depth % 2 == 0), want(bits, 610, 8, 1, depth % 2 == 0);
                got.Scribble(r.x + r.y);
                want.Scribble(r.x + r.y);
                if (transparent) {
                    kRlePixelRoutines[depth]->blitTransparent(&got.d, 7, 1, &coded, r.x, r.y, r.w,
                                                              r.h);
                    plainKeyed(&want.d, 7, 1, &decoded.d, r.x, r.y, r.w, r.h);
                } else {
                    kRlePixelRoutines[depth]->blitOpaque(&got.d, 7, 1, &coded, r.x, r.y, r.w, r.h);
                    pix::ref::BlitOpaque(&want.d, 7, 1, &decoded.d, r.x, r.y, r.w, r.h);
                }
                EXPECT_SAME_BYTES(got.mem, want.mem,
                                  "depth " << depth << (transparent ? " keyed" : " opaque")
                                           << " rect " << r.x << "," << r.y << " " << r.w << "x"
                                           << r.h);
            }
        }
    }
}

}  // namespace
}  // namespace korvel
