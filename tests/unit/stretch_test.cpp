// Stretch: point sampling against a closed-form model of its 16.16 stepping, the clipped variant
// against the unclipped one, modes, effects and depths through the work surface, the resampling
// filter with and without key holes, alpha planes, and the edges (sizes, overlap, memory).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "korvel/surface.h"
#include "support/test_support.h"
#include "surface/pixel_formats.h"
#include "surface/surface_classes.h"

using namespace korvel;

namespace {

constexpr u32 kResample = 1, kKeyed = 2, kAlpha = 4;

cSurface* Prototype(i32 bits) {
    cSurface* p = nullptr;
    GetSurfacePrototype(&p, bits, 0, 0);
    return p;
}

cSurfaceImpl* Impl(cSurface& s) { return s.GetImpl(); }
const BitmapDesc& Desc(const cSurface& s) { return s.GetImpl()->desc; }

u32 Raw(const cSurface& s, i32 x, i32 y) { return pix::LoadRaw(Desc(s).Pixel(x, y), Desc(s).bytesPerPixel); }
void PutRaw(cSurface& s, i32 x, i32 y, u32 v) { pix::StoreRaw(Desc(s).Pixel(x, y), Desc(s).bytesPerPixel, v); }

u8& AlphaAt(const cSurface& s, i32 x, i32 y) {
    return Desc(s).alphaFirstRow[static_cast<i64>(y) * Desc(s).alphaRowStep + x];
}

std::vector<u8> Bytes(const cSurface& s) {
    const BitmapDesc& d = Desc(s);
    std::vector<u8> out;
    for (i32 y = 0; y < d.height; ++y) out.insert(out.end(), d.Row(y), d.Row(y) + d.width * d.bytesPerPixel);
    return out;
}

std::vector<u8> AlphaBytes(const cSurface& s) {
    std::vector<u8> out;
    if (Desc(s).alphaFirstRow == nullptr) return out;
    for (i32 y = 0; y < Desc(s).height; ++y)
        for (i32 x = 0; x < Desc(s).width; ++x) out.push_back(AlphaAt(s, x, y));
    return out;
}

u32 MaskOf(i32 bits) { return bits == 8 ? 0xFFu : bits <= 16 ? 0xFFFFu : bits == 24 ? 0xFFFFFFu : 0xFFFFFFFFu; }

u64 Hash(u64 seed, i64 x, i64 y) {
    test::Rng r{seed ^ (static_cast<u64>(x) * 0x9E3779B1u) ^ (static_cast<u64>(y) << 32)};
    return r.Next();
}

// Hashed raw values, each pixel from its position (so two surfaces can hold the same picture
// shifted); with keyEvery, about one pixel in keyEvery is the transparent value.
void Scramble(cSurface& s, u64 seed, int keyEvery = 0, i32 offX = 0, i32 offY = 0) {
    const BitmapDesc& d = Desc(s);
    for (i32 y = 0; y < d.height; ++y)
        for (i32 x = 0; x < d.width; ++x) {
            const u64 h = Hash(seed, x + offX, y + offY);
            u32 v = static_cast<u32>(h) & MaskOf(d.bits);
            if (keyEvery > 0 && (h >> 40) % static_cast<u64>(keyEvery) == 0) v = d.transparentRaw;
            PutRaw(s, x, y, v);
        }
}

void ScrambleAlpha(cSurface& s, u64 seed, i32 offX = 0, i32 offY = 0) {
    ASSERT_NE(s.CreateAlpha(), nullptr);
    for (i32 y = 0; y < Desc(s).height; ++y)
        for (i32 x = 0; x < Desc(s).width; ++x) {
            const u64 h = Hash(seed, x + offX, y + offY);
            // Plenty of the two values the blender treats apart.
            const u8 v = static_cast<u8>(h >> 8);
            AlphaAt(s, x, y) = (h & 3) == 0 ? 0 : (h & 3) == 1 ? 255 : v;
        }
}

// Which source index destination index j takes, from the closed forms of the stepping: with
// step = floor(m × 65536 / n), E(k) = floor(k × step / 65536) destination pixels are done after k
// source pixels, so source pixel k covers [E(k), E(k + 1)); a shrinking row instead takes the
// first pixel of each group. Pixels that the truncated step leaves due at the end repeat the last
// row drawn (rows), the last pixel (enlarged rows) or the first pixel of the unfinished group.
i32 ModelIndex(i64 n, i64 m, bool columns, i64 j) {
    const u64 step = (static_cast<u64>(m) << 16) / static_cast<u64>(n);
    auto E = [&](i64 k) { return static_cast<i64>((static_cast<u64>(k) * step) >> 16); };
    // Smallest k in [lo, hi] with pred(k), else hi + 1 (pred is monotone).
    auto search = [](i64 lo, i64 hi, auto pred) {
        while (lo <= hi) {
            const i64 mid = lo + (hi - lo) / 2;
            if (pred(mid)) hi = mid - 1;
            else lo = mid + 1;
        }
        return lo;
    };
    const i64 done = E(n);
    if (columns && step < 0x10000) {
        const i64 group = j < done ? j : done;
        const i64 k = search(0, n - 1, [&](i64 g) { return E(g) >= group; });
        return static_cast<i32>(k < n ? k : n - 1);
    }
    if (j < done) return static_cast<i32>(search(1, n, [&](i64 g) { return E(g) > j; }) - 1);
    if (!columns && done > 0) return ModelIndex(n, m, columns, done - 1);
    return static_cast<i32>(n - 1);
}

std::vector<i32> ModelMap(i64 n, i64 m, bool columns) {
    std::vector<i32> map(static_cast<size_t>(m));
    for (i64 j = 0; j < m; ++j) map[static_cast<size_t>(j)] = ModelIndex(n, m, columns, j);
    return map;
}

// A 32-bit value that tells source pixels apart.
u32 Tag(i64 x, i64 y) { return static_cast<u32>(Hash(0x7A6, x, y)); }

}  // namespace

// --- same size ---

TEST(Stretch, SameSizeIsExactlyABlit) {
    struct Case {
        const char* what;
        u32 mode, effect, param, flags;
        i32 dx, dy, sx, sy;
        bool clip, sourceAlpha;
    };
    const Case cases[] = {
        {"opaque", 0, 0, 0, 0, 2, 3, 0, 0, false, false},
        {"opaque with the alpha flag copies the plane", 0, 0, 0, kAlpha, 2, 3, 0, 0, false, true},
        {"the alpha flag without a plane", 0, 0, 0, kAlpha, 1, 1, 1, 1, false, false},
        {"transparent mode blends by the plane", 1, 0, 0, 0, 2, 3, 0, 0, false, true},
        {"transparent mode by key", 1, 0, 0, 0, 2, 3, 0, 0, false, false},
        {"effect, partly outside the clip", 0, 3, 0, 0, -2, 4, 0, 0, true, false},
        {"a source rectangle partly outside the source is clipped like a blit", 0, 0, 0, 0, 5, 5, -2, -1, false, false},
        {"resampling flags at the same size still blit", 0, 0, 0, kResample | kKeyed | kAlpha, 4, 0, 1, 0, false, true},
        {"wholly outside the destination", 0, 0, 0, 0, 40, 0, 0, 0, false, false},
        {"refused effect", 0, 7, 0, 0, 0, 0, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cSurface src, viaBlit, viaStretch;
        src.Create(6, 5, Prototype(24));
        Scramble(src, 11, 4);
        if (c.sourceAlpha) ScrambleAlpha(src, 12);
        for (cSurface* d : {&viaBlit, &viaStretch}) {
            d->Create(12, 10, Prototype(24));
            Scramble(*d, 13);
            if (c.clip) Impl(*d)->SetClipRect(1, 5, 6, 4);
        }
        const int blitted = Impl(src)->Blit(Impl(viaBlit), c.dx, c.dy, c.sx, c.sy, 6, 5, c.mode, c.effect, c.param,
                                            (c.flags & kAlpha) ? 2 : 0);
        const int stretched = Impl(src)->Stretch(Impl(viaStretch), c.dx, c.dy, 6, 5, c.sx, c.sy, 6, 5, c.mode,
                                                 c.effect, c.param, c.flags);
        EXPECT_EQ(stretched, blitted);
        EXPECT_EQ(Bytes(viaStretch), Bytes(viaBlit));
        EXPECT_EQ(AlphaBytes(viaStretch), AlphaBytes(viaBlit));
    }
    cSurface src;
    src.Create(3, 3, Prototype(24));
    EXPECT_EQ(Impl(src)->Stretch(nullptr, 0, 0, 3, 3, 0, 0, 3, 3, 0, 0, 0, 0), 0);
}

// --- refusals ---

TEST(Stretch, RefusesBadRectanglesAndLeavesTheDestination) {
    struct Case {
        const char* what;
        i32 dx, dy, dw, dh, sx, sy, sw, sh;
    };
    const Case cases[] = {
        {"source x negative", 0, 0, 8, 8, -1, 0, 4, 4},
        {"source y negative", 0, 0, 8, 8, 0, -1, 4, 4},
        {"source width 0", 0, 0, 8, 8, 0, 0, 0, 4},
        {"source height negative", 0, 0, 8, 8, 0, 0, 4, -2},
        {"source past the right edge", 0, 0, 8, 8, 3, 0, 4, 4},
        {"source past the bottom edge", 0, 0, 8, 8, 0, 4, 4, 2},
        {"source x + width wraps", 0, 0, 8, 8, INT_MAX - 1, 0, 4, 4},
        {"source y + height wraps", 0, 0, 8, 8, 0, INT_MAX, 4, INT_MAX},
        {"source height far past the bottom", 0, 0, 8, 8, 0, 0, 4, INT_MAX},
        {"destination wholly right of the clip", 10, 0, 8, 8, 0, 0, 4, 4},
        {"destination wholly above the clip", 0, -8, 8, 8, 0, 0, 4, 4},
        {"destination width 0", 0, 0, 0, 8, 0, 0, 4, 4},
        {"destination height negative", 0, 0, 8, -3, 0, 0, 4, 4},
        {"destination x + width wraps", INT_MAX - 2, 0, 8, 8, 0, 0, 4, 4},
    };
    const struct {
        u32 mode, effect, flags;
    } paths[] = {{0, 0, 0}, {0, 0, kAlpha}, {0, 0, kResample}, {0, 0, kKeyed | kAlpha}, {1, 0, 0}, {0, 3, 0}};
    for (const Case& c : cases) {
        for (const auto& p : paths) {
            SCOPED_TRACE(testing::Message() << c.what << ", mode " << p.mode << " effect " << p.effect << " flags "
                                            << p.flags);
            cSurface src, dst;
            src.Create(6, 5, Prototype(24));
            Scramble(src, 1);
            ScrambleAlpha(src, 2);
            dst.Create(10, 9, Prototype(24));
            Scramble(dst, 3);
            const std::vector<u8> before = Bytes(dst);
            EXPECT_EQ(Impl(src)->Stretch(Impl(dst), c.dx, c.dy, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh, p.mode, p.effect,
                                         0, p.flags),
                      0);
            EXPECT_EQ(Bytes(dst), before);
            EXPECT_FALSE(dst.HasAlpha());
        }
    }
    cSurface src;
    src.Create(4, 4, Prototype(24));
    EXPECT_EQ(Impl(src)->Stretch(nullptr, 0, 0, 8, 8, 0, 0, 4, 4, 0, 0, 0, 0), 0);
}

// A mode or an effect the blitter refuses draws nothing on any path, and says so.
TEST(Stretch, RefusedModeOrEffectDrawsNothing) {
    const struct {
        u32 mode, effect, flags;
    } cases[] = {{2, 0, 0}, {0, 7, 0}, {0, 13, 0}, {2, 0, kResample}, {0, 7, kKeyed}, {1, 0xFFFFFFFFu, kResample}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.effect << " " << c.flags);
        cSurface src, dst;
        src.Create(3, 3, Prototype(24));
        Scramble(src, 4);
        dst.Create(9, 9, Prototype(24));
        Scramble(dst, 5);
        const std::vector<u8> before = Bytes(dst);
        EXPECT_EQ(Impl(src)->Stretch(Impl(dst), 0, 0, 7, 8, 0, 0, 3, 3, c.mode, c.effect, 0, c.flags), 0);
        EXPECT_EQ(Bytes(dst), before);
    }
}

// A coded destination cannot be drawn on as rows: it is refused untouched.
TEST(Stretch, RefusesACodedDestination) {
    std::vector<u8> plain(16 * 4, 0);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = (i % 3) ? static_cast<u8>(i) : 0;
    std::vector<u8> block = test::CodeRows(*kPixelRoutines[0], plain.data(), 16, 4, 16, 0);
    const std::vector<u8> before = block;
    cImageSurface* coded = NewImpl<cImageSurface>(3, GreyPalette(), 16, 4, 0u, block.data(), nullptr, true);
    ASSERT_NE(coded, nullptr);
    cSurface src;
    src.Create(2, 2, Prototype(8));
    src.Fill(0xFFFFFF);
    for (u32 flags : {0u, kResample}) EXPECT_EQ(Impl(src)->Stretch(coded, 0, 0, 16, 4, 0, 0, 2, 2, 0, 0, 0, flags), 0);
    EXPECT_EQ(block, before);
    cSurfaceImpl::Destroy(coded);
}

// --- point sampling ---

TEST(Stretch, PointSamplingOnSmallKnownCases) {
    struct Case {
        const char* what;
        i32 sw, sh, dw, dh;
        std::vector<i32> columns, rows;
    };
    const Case cases[] = {
        {"4 to 2: first column, last row of each group", 4, 4, 2, 2, {0, 2}, {1, 3}},
        {"1 to 5 repeats the pixel", 1, 1, 5, 5, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
        {"3 to 8: runs 2, 3, 2 and one more of the last", 3, 3, 8, 8, {0, 0, 1, 1, 1, 2, 2, 2}, {0, 0, 1, 1, 1, 2, 2, 2}},
        {"3 to 2: the missing row repeats the last one drawn", 3, 3, 2, 2, {0, 2}, {1, 1}},
        {"5 to 1", 5, 5, 1, 1, {0}, {4}},
        {"2 to 3", 2, 2, 3, 3, {0, 1, 1}, {0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cSurface src, dst;
        src.Create(c.sw, c.sh, Prototype(32));
        for (i32 y = 0; y < c.sh; ++y)
            for (i32 x = 0; x < c.sw; ++x) PutRaw(src, x, y, 0xA5000000u | static_cast<u32>(y << 8 | x));
        dst.Create(c.dw, c.dh, Prototype(32));
        // The whole source onto the whole destination (entry 758's form).
        ASSERT_EQ(src.Stretch(&dst, 0), 1);
        for (i32 y = 0; y < c.dh; ++y)
            for (i32 x = 0; x < c.dw; ++x)
                ASSERT_EQ(Raw(dst, x, y), 0xA5000000u | static_cast<u32>(c.rows[y] << 8 | c.columns[x]))
                    << "at " << x << ", " << y;
        EXPECT_EQ(ModelMap(c.sw, c.dw, true), c.columns);
        EXPECT_EQ(ModelMap(c.sh, c.dh, false), c.rows);
    }
}

TEST(Stretch, PointSamplingFollowsTheModelAtEveryDepth) {
    test::Rng rng{0x5EED};
    for (i32 bits : {8, 15, 16, 24, 32}) {
        for (int round = 0; round < 60; ++round) {
            const i32 sw = rng.Between(1, 24), sh = rng.Between(1, 24);
            const i32 dw = rng.Between(1, 70), dh = rng.Between(1, 70);
            SCOPED_TRACE(testing::Message() << bits << " bits, " << sw << "x" << sh << " to " << dw << "x" << dh);
            cSurface src, dst;
            src.Create(sw + 3, sh + 2, Prototype(bits));
            Scramble(src, static_cast<u64>(round) * 31 + static_cast<u64>(bits));
            dst.Create(dw + 5, dh + 4, Prototype(bits));
            Scramble(dst, 99);
            const std::vector<u8> before = Bytes(dst);
            ASSERT_EQ(Impl(src)->Stretch(Impl(dst), 3, 2, dw, dh, 2, 1, sw, sh, 0, 0, 0, 0), 1);
            const std::vector<i32> cols = ModelMap(sw, dw, true), rows = ModelMap(sh, dh, false);
            const BitmapDesc& d = Desc(dst);
            for (i32 y = 0; y < d.height; ++y)
                for (i32 x = 0; x < d.width; ++x) {
                    const bool inside = x >= 3 && x < 3 + dw && y >= 2 && y < 2 + dh;
                    const u32 want = inside ? Raw(src, 2 + cols[x - 3], 1 + rows[y - 2])
                                            : pix::LoadRaw(&before[(static_cast<size_t>(y) * d.width + x) * d.bytesPerPixel],
                                                           d.bytesPerPixel);
                    ASSERT_EQ(Raw(dst, x, y), want) << "at " << x << ", " << y;
                }
        }
    }
}

// Steps of more than 16 bits of pixels, long rows whose truncated step leaves pixels due, and
// rectangles far larger than the surface they land on.
TEST(Stretch, LargeRatiosAndRectanglesFollowTheModel) {
    struct Case {
        const char* what;
        i32 sw, sh;   // source (1 row or column of distinct 32-bit values)
        i32 dx, dy, dw, dh;
        i32 surfaceW, surfaceH;
    };
    const Case cases[] = {
        {"width step beyond 32 bits", 2, 1, -100000, 0, 150000, 2, 16, 2},
        {"across the boundary of the two source pixels", 2, 1, -74990, 0, 150000, 1, 20, 1},
        {"height step beyond 32 bits", 1, 2, 0, -999999998, 3, 2000000000, 3, 4},
        {"long shrink whose step leaves a pixel due", 60000, 1, 0, 0, 59999, 1, 59999, 1},
        {"long shrink to two", 100000, 1, 0, 0, 2, 1, 2, 1},
        {"long shrink of rows", 1, 70000, 0, 0, 1, 3, 1, 3},
        {"long shrink leaving two pixels due", 76459, 1, 0, 0, 7, 1, 7, 1},
        {"long shrink leaving two rows due", 1, 76459, 0, 0, 1, 7, 1, 7},
        {"a missing row alone in view", 3, 3, 0, -1, 2, 2, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cSurface src, dst;
        src.Create(c.sw, c.sh, Prototype(32));
        for (i32 y = 0; y < c.sh; ++y)
            for (i32 x = 0; x < c.sw; ++x) PutRaw(src, x, y, Tag(x, y));
        dst.Create(c.surfaceW, c.surfaceH, Prototype(32));
        dst.Fill(0x123456);
        ASSERT_EQ(Impl(src)->Stretch(Impl(dst), c.dx, c.dy, c.dw, c.dh, 0, 0, c.sw, c.sh, 0, 0, 0, 0), 1);
        for (i32 y = 0; y < c.surfaceH; ++y)
            for (i32 x = 0; x < c.surfaceW; ++x) {
                const i64 u = static_cast<i64>(x) - c.dx, v = static_cast<i64>(y) - c.dy;
                const bool inside = u >= 0 && u < c.dw && v >= 0 && v < c.dh;
                const u32 want = inside ? Tag(ModelIndex(c.sw, c.dw, true, u), ModelIndex(c.sh, c.dh, false, v))
                                        : 0x563412u;
                ASSERT_EQ(Raw(dst, x, y), want) << "at " << x << ", " << y;
            }
    }
}

// The clipped variant must give exactly the pixels the unclipped one gives inside the clip, on
// every path (point, resampled, work surface) and for the alpha plane, and nothing outside.
TEST(Stretch, ClippedEqualsUnclippedInsideTheClip) {
    test::Rng rng{20240611};
    const i32 depths[] = {8, 15, 16, 24, 32};
    const u32 flagChoices[] = {0, 0, kAlpha, kResample, kResample | kAlpha, kKeyed, kKeyed | kAlpha};
    for (int round = 0; round < 700; ++round) {
        const i32 bits = depths[rng.Below(5)];
        const i32 destBits = rng.OneIn(5) ? depths[rng.Below(5)] : bits;
        const u32 flags = flagChoices[rng.Below(7)];
        const u32 mode = rng.OneIn(4) ? 1 : 0;
        const u32 effect = rng.OneIn(5) ? (rng.Coin() ? 3 : 1) : 0;
        const u32 param = effect == 1 ? 64 : 0;
        const bool sourceAlpha = rng.OneIn(3);
        const bool destAlpha = rng.OneIn(3);
        const bool resample = (flags & 3) != 0;
        const i32 sw = rng.Between(1, resample ? 9 : 14), sh = rng.Between(1, resample ? 9 : 14);
        const i32 dw = rng.Between(1, resample ? 24 : 40), dh = rng.Between(1, resample ? 24 : 40);
        const i32 tw = rng.Between(1, 32), th = rng.Between(1, 32);
        const i32 dx = rng.Between(-dw, tw), dy = rng.Between(-dh, th);
        const i32 cx = rng.Between(0, tw - 1), cy = rng.Between(0, th - 1);
        const i32 cw = rng.Between(0, tw - cx), ch = rng.Between(0, th - cy);
        const u64 seed = rng.Next();
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << bits << "->" << destBits << " bits, flags "
                                        << flags << " mode " << mode << " effect " << effect << ", " << sw << "x" << sh
                                        << " to " << dw << "x" << dh << " at " << dx << "," << dy << " clip " << cx
                                        << "," << cy << " " << cw << "x" << ch);

        cSurface src, ref, target;
        src.Create(sw + 2, sh + 1, Prototype(bits));
        Scramble(src, seed, mode == 1 ? 4 : 0);
        if (sourceAlpha) ScrambleAlpha(src, seed + 1);
        // The reference holds exactly the destination rectangle, so nothing of it is clipped;
        // both destinations show the same background at matching positions.
        ref.Create(dw, dh, Prototype(destBits));
        target.Create(tw, th, Prototype(destBits));
        Scramble(ref, seed + 2, 0, dx, dy);
        Scramble(target, seed + 2);
        if (destAlpha) {
            ScrambleAlpha(ref, seed + 3, dx, dy);
            ScrambleAlpha(target, seed + 3);
        }
        Impl(target)->SetClipRect(cx, cy, cw, ch);
        const std::vector<u8> pixelsBefore = Bytes(target);
        const std::vector<u8> alphaBefore = AlphaBytes(target);

        const int refResult = Impl(src)->Stretch(Impl(ref), 0, 0, dw, dh, 1, 1, sw, sh, mode, effect, param, flags);
        const int result = Impl(src)->Stretch(Impl(target), dx, dy, dw, dh, 1, 1, sw, sh, mode, effect, param, flags);
        const i32 left = std::max(dx, cx), right = std::min(dx + dw, cx + cw);
        const i32 top = std::max(dy, cy), bottom = std::min(dy + dh, cy + ch);
        const bool visible = left < right && top < bottom;
        ASSERT_EQ(result, visible ? refResult : 0);
        if (visible) {
            ASSERT_EQ(target.HasAlpha(), ref.HasAlpha());
        }
        const BitmapDesc& t = Desc(target);
        for (i32 y = 0; y < th; ++y)
            for (i32 x = 0; x < tw; ++x) {
                const bool inside = visible && x >= left && x < right && y >= top && y < bottom;
                const size_t at = static_cast<size_t>(y) * tw + x;
                const u32 was = pix::LoadRaw(&pixelsBefore[at * t.bytesPerPixel], t.bytesPerPixel);
                ASSERT_EQ(Raw(target, x, y), inside ? Raw(ref, x - dx, y - dy) : was) << "pixel " << x << ", " << y;
                if (!target.HasAlpha()) continue;
                const u8 alphaWas = alphaBefore.empty() ? 0 : alphaBefore[at];
                ASSERT_EQ(AlphaAt(target, x, y), inside ? AlphaAt(ref, x - dx, y - dy) : alphaWas)
                    << "alpha " << x << ", " << y;
            }
    }
}

// --- modes, effects and depths through the work surface ---

TEST(Stretch, ModeEffectAndDepthDrawThroughAWorkSurface) {
    using Expect = u32 (*)(const BitmapDesc& dst, u32 srcRaw, u32 srcColour, u8 alpha, u32 bgRaw);
    struct Case {
        const char* what;
        i32 srcBits, dstBits;
        u32 mode, effect, param, flags;
        bool sourceAlpha, clip;
        Expect expect;
    };
    static const auto channelMix = [](u32 s, u32 d, auto mix) {
        u32 out = 0;
        for (int c = 0; c < 3; ++c) out |= mix((s >> (8 * c)) & 0xFF, (d >> (8 * c)) & 0xFF) << (8 * c);
        return out;
    };
    const Case cases[] = {
        {"transparent mode skips the key", 24, 24, 1, 0, 0, 0, false, false,
         [](const BitmapDesc&, u32 s, u32, u8, u32 bg) { return s == 0 ? bg : s; }},
        {"transparent mode at 16 bits, clipped", 16, 16, 1, 0, 0, 0, false, true,
         [](const BitmapDesc&, u32 s, u32, u8, u32 bg) { return s == 0 ? bg : s; }},
        {"exclusive or", 24, 24, 0, 3, 0, 0, false, true,
         [](const BitmapDesc&, u32 s, u32, u8, u32 bg) { return s ^ bg; }},
        {"semi-transparent 64", 24, 24, 0, 1, 64, 0, false, false,
         [](const BitmapDesc&, u32 s, u32, u8, u32 bg) {
             return channelMix(s, bg, [](u32 a, u32 b) { return (a * 64 + b * 64) / 128; });
         }},
        {"24 to 16 bits converts", 24, 16, 0, 0, 0, 0, false, true,
         [](const BitmapDesc& d, u32, u32 colour, u8, u32) { return pix::ref::ConvertedRaw(&d, colour); }},
        {"32 to 15 bits converts", 32, 15, 0, 0, 0, kAlpha, false, false,
         [](const BitmapDesc& d, u32, u32 colour, u8, u32) { return pix::ref::ConvertedRaw(&d, colour); }},
        {"transparent mode blends by the stretched alpha", 24, 24, 1, 0, 0, 0, true, true,
         [](const BitmapDesc&, u32 s, u32, u8 a, u32 bg) {
             if (a == 0) return bg;
             if (a == 255) return s;
             return channelMix(s, bg, [a](u32 e, u32 d) { return (e * a + d * (256u - a)) / 256; });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cSurface src, dst;
        src.Create(5, 4, Prototype(c.srcBits));
        Scramble(src, 41, c.mode == 1 && !c.sourceAlpha ? 3 : 0);
        if (c.sourceAlpha) ScrambleAlpha(src, 42);
        dst.Create(13, 11, Prototype(c.dstBits));
        Scramble(dst, 43);
        const std::vector<u8> before = Bytes(dst);
        if (c.clip) Impl(dst)->SetClipRect(1, 2, 9, 7);
        const i32 dx = -2, dy = 1, dw = 12, dh = 9;
        ASSERT_EQ(Impl(src)->Stretch(Impl(dst), dx, dy, dw, dh, 0, 0, 5, 4, c.mode, c.effect, c.param, c.flags), 1);
        const std::vector<i32> cols = ModelMap(5, dw, true), rows = ModelMap(4, dh, false);
        const BitmapDesc& d = Desc(dst);
        for (i32 y = 0; y < 11; ++y)
            for (i32 x = 0; x < 13; ++x) {
                const u32 bg = pix::LoadRaw(&before[(static_cast<size_t>(y) * 13 + x) * d.bytesPerPixel], d.bytesPerPixel);
                const bool inRect = x >= dx && x < dx + dw && y >= dy && y < dy + dh;
                const bool inClip = !c.clip || (x >= 1 && x < 10 && y >= 2 && y < 9);
                u32 want = bg;
                if (inRect && inClip) {
                    const i32 sx = cols[x - dx], sy = rows[y - dy];
                    u32 colour = 0;
                    ASSERT_TRUE(Impl(src)->GetPixel(sx, sy, &colour));
                    want = c.expect(d, Raw(src, sx, sy), colour, c.sourceAlpha ? AlphaAt(src, sx, sy) : 255, bg);
                }
                ASSERT_EQ(Raw(dst, x, y), want) << "at " << x << ", " << y;
            }
        // The opaque draw with the alpha flag brings the plane along, converted or not.
        EXPECT_EQ(dst.HasAlpha(), (c.flags & kAlpha) != 0 && c.sourceAlpha);
    }
}

// --- alpha plane ---

TEST(Stretch, AlphaPlaneFollowsOnlyWithTheFlag) {
    cSurface src;
    src.Create(4, 3, Prototype(24));
    Scramble(src, 51);
    ScrambleAlpha(src, 52);
    const std::vector<i32> cols = ModelMap(4, 9, true), rows = ModelMap(3, 7, false);

    // A destination without a plane gets a cleared one, drawn where the rectangle lies.
    cSurface plain;
    plain.Create(11, 9, Prototype(24));
    ASSERT_EQ(Impl(src)->Stretch(Impl(plain), 1, 1, 9, 7, 0, 0, 4, 3, 0, 0, 0, kAlpha), 1);
    ASSERT_TRUE(plain.HasAlpha());
    for (i32 y = 0; y < 9; ++y)
        for (i32 x = 0; x < 11; ++x) {
            const bool inside = x >= 1 && x < 10 && y >= 1 && y < 8;
            ASSERT_EQ(AlphaAt(plain, x, y), inside ? AlphaAt(src, cols[x - 1], rows[y - 1]) : 0) << x << ", " << y;
        }

    // Without the flag the destination gains no plane; one it has is left alone.
    cSurface none, kept;
    none.Create(11, 9, Prototype(24));
    ASSERT_EQ(Impl(src)->Stretch(Impl(none), 1, 1, 9, 7, 0, 0, 4, 3, 0, 0, 0, 0), 1);
    EXPECT_FALSE(none.HasAlpha());
    kept.Create(11, 9, Prototype(24));
    ASSERT_NE(kept.CreateAlpha(), nullptr);
    std::memset(kept.GetAlphaPointer(), 77, static_cast<size_t>(kept.GetAlphaRowStep()) * 9);
    ASSERT_EQ(Impl(src)->Stretch(Impl(kept), 1, 1, 9, 7, 0, 0, 4, 3, 0, 0, 0, kResample), 1);
    EXPECT_EQ(AlphaBytes(kept), std::vector<u8>(11 * 9, 77));

    // Clone with a size stretches the pixels and the plane.
    cSurface clone;
    clone.Clone(&src, 9, 7);
    ASSERT_TRUE(clone.HasAlpha());
    for (i32 y = 0; y < 7; ++y)
        for (i32 x = 0; x < 9; ++x) {
            ASSERT_EQ(Raw(clone, x, y), Raw(src, cols[x], rows[y]));
            ASSERT_EQ(AlphaAt(clone, x, y), AlphaAt(src, cols[x], rows[y]));
        }
}

// --- overlap and coded sources ---

TEST(Stretch, OntoItselfReadsTheOriginalPixels) {
    const struct {
        i32 dx, dy, dw, dh, sx, sy, sw, sh;
        u32 flags;
    } cases[] = {
        {2, 1, 12, 11, 0, 0, 8, 8, kAlpha},  // enlarging down and right over the source
        {0, 0, 5, 4, 2, 3, 10, 9, 0},        // shrinking up and left
        {1, 0, 14, 3, 0, 0, 14, 14, kAlpha},
        {0, 0, 16, 16, 3, 3, 7, 7, kResample | kAlpha},
    };
    for (const auto& c : cases) {
        cSurface self, original, expected;
        self.Create(16, 16, Prototype(32));
        Scramble(self, 61);
        ScrambleAlpha(self, 62);
        original = self;
        expected = self;
        ASSERT_EQ(Impl(original)->Stretch(Impl(expected), c.dx, c.dy, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh, 0, 0, 0,
                                          c.flags),
                  1);
        ASSERT_EQ(Impl(self)->Stretch(Impl(self), c.dx, c.dy, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh, 0, 0, 0, c.flags), 1);
        EXPECT_EQ(Bytes(self), Bytes(expected));
        EXPECT_EQ(AlphaBytes(self), AlphaBytes(expected));
    }
}

TEST(Stretch, CodedSourceStretchesLikeItsPlainCopy) {
    // A 24-bit image of short and long runs, coded against key 0.
    const i32 w = 29, h = 9, bpp = 3;
    std::vector<u8> plain(static_cast<size_t>(w) * h * bpp, 0);
    std::mt19937 gen(7);
    for (i32 i = 0; i < w * h; ++i)
        if ((i / 5) % 3 != 0 || (gen() & 1))
            for (int b = 0; b < bpp; ++b) plain[static_cast<size_t>(i) * bpp + b] = static_cast<u8>(1 + gen() % 255);
    std::vector<u8> block = test::CodeRows(*kPixelRoutines[3], plain.data(), w, h, w * bpp, 0);
    cImageSurface* coded = NewImpl<cImageSurface>(4, nullptr, w, h, 0u, block.data(), nullptr, true);
    ASSERT_NE(coded, nullptr);
    ASSERT_TRUE(coded->IsRle());
    cSurface copy;
    copy.Create(w, h, Prototype(24));
    ASSERT_EQ(coded->Blit(Impl(copy), 0, 0, 0, 0, w, h, 0, 0, 0, 0), 1);

    const struct {
        u32 mode, flags;
        i32 dstBits;
    } cases[] = {{0, 0, 24}, {1, 0, 24}, {0, 0, 16}, {0, kResample, 24}, {1, kKeyed, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " flags " << c.flags << " to " << c.dstBits);
        cSurface fromCoded, fromPlain;
        for (cSurface* d : {&fromCoded, &fromPlain}) {
            d->Create(40, 30, Prototype(c.dstBits));
            d->Fill(0x3366CC);
        }
        ASSERT_EQ(coded->Stretch(Impl(fromCoded), -3, 2, 41, 25, 2, 1, 25, 8, c.mode, 0, 0, c.flags), 1);
        ASSERT_EQ(Impl(copy)->Stretch(Impl(fromPlain), -3, 2, 41, 25, 2, 1, 25, 8, c.mode, 0, 0, c.flags), 1);
        EXPECT_EQ(Bytes(fromCoded), Bytes(fromPlain));
    }
    cSurfaceImpl::Destroy(coded);
}

// --- resampling ---

// The weights on cases small enough to work out by hand, along either axis, read and written in
// place (24 bits) and through the one-line conversions (32 bits).
TEST(StretchResample, MatchesHandComputedWeights) {
    struct Case {
        const char* what;
        std::vector<u32> in;   // colours along the axis
        std::vector<u32> out;  // expected colours
    };
    const Case cases[] = {
        // 2 to 4: sample positions 0, 0.5, 1, 1.5; the middle one halves with rounding.
        {"2 to 4", {0x640A00, 0x641EFF}, {0x640A00, 0x641480, 0x641EFF, 0x641EFF}},
        // 4 to 2: weights 3/4, 1/4 and 1/5, 3/5, 1/5 (as 49152, 16384 and 13107, 39321, 13107).
        {"4 to 2", {0x000000, 0x000064, 0x0000C8, 0x000028}, {0x000019, 0x000094}},
        {"1 to 3", {0x123456}, {0x123456, 0x123456, 0x123456}},
    };
    for (const Case& c : cases)
        for (i32 bits : {24, 32})
            for (bool vertical : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.what << " at " << bits << (vertical ? " vertically" : ""));
                const i32 n = static_cast<i32>(c.in.size()), m = static_cast<i32>(c.out.size());
                cSurface src, dst;
                src.Create(vertical ? 1 : n, vertical ? n : 1, Prototype(bits));
                dst.Create(vertical ? 1 : m, vertical ? m : 1, Prototype(bits));
                for (i32 k = 0; k < n; ++k) Impl(src)->SetPixel(vertical ? 0 : k, vertical ? k : 0, c.in[k]);
                ASSERT_EQ(src.Stretch(&dst, kResample), 1);
                for (i32 j = 0; j < m; ++j) {
                    u32 got = 0;
                    ASSERT_TRUE(Impl(dst)->GetPixel(vertical ? 0 : j, vertical ? j : 0, &got));
                    EXPECT_EQ(got & 0xFFFFFF, c.out[j]) << "pixel " << j;
                }
            }
    // Both axes: the vertical pass filters what the horizontal pass made.
    cSurface src, dst;
    src.Create(2, 2, Prototype(24));
    Impl(src)->SetPixel(0, 0, 0x000000);
    Impl(src)->SetPixel(1, 0, 0x0000FF);
    Impl(src)->SetPixel(0, 1, 0x00FF00);
    Impl(src)->SetPixel(1, 1, 0x000001);
    dst.Create(4, 4, Prototype(24));
    ASSERT_EQ(src.Stretch(&dst, kResample), 1);
    u32 centre = 0;
    ASSERT_TRUE(Impl(dst)->GetPixel(1, 1, &centre));
    // Red: rows give 128 and 1, then (1 + 128 + 1) / 2; green: 0 and 128, then 64.
    EXPECT_EQ(centre, 0x004041u);
}

TEST(StretchResample, OnePixelSourceGivesAUniformImage) {
    for (i32 bits : {8, 15, 16, 24, 32}) {
        for (u32 flags : {kResample, kKeyed}) {
            for (auto size : {std::pair<i32, i32>{6, 1}, {1, 7}, {9, 5}}) {
                SCOPED_TRACE(testing::Message() << bits << " bits, flags " << flags << ", " << size.first << "x"
                                                << size.second);
                cSurface src, dst;
                src.Create(1, 1, Prototype(bits));
                Impl(src)->SetPixel(0, 0, 0x40A0C8);
                u32 colour = 0;
                ASSERT_TRUE(Impl(src)->GetPixel(0, 0, &colour));
                dst.Create(size.first, size.second, Prototype(bits));
                ASSERT_EQ(src.Stretch(&dst, flags), 1);
                for (i32 y = 0; y < size.second; ++y)
                    for (i32 x = 0; x < size.first; ++x) {
                        u32 got = 0;
                        ASSERT_TRUE(Impl(dst)->GetPixel(x, y, &got));
                        ASSERT_EQ(got, colour) << x << ", " << y;
                    }
            }
        }
    }
}

// Key holes: a key pixel lends its weight to the transparent sum and a neighbour's colour to the
// mean, so the image does not darken at its edges, and a window that is mostly holes is a hole.
TEST(StretchResample, KeyedHolesStayHolesAndEdgesKeepTheirColour) {
    // A key whose red and blue differ, so that a key taken in the wrong byte order shows.
    const u32 K = 0xFF0080, C = 0x2050C8, A = 0x0000C8, B = 0x00C800;
    constexpr u32 kBlend = ~0u, kAny = ~1u;  // a blend (differs from K and C); not checked
    struct Case {
        const char* what;
        std::vector<u32> in;
        std::vector<u32> keyed;
        std::vector<u32> plain;
    };
    const Case cases[] = {
        {"2 to 4 from a hole", {K, C}, {K, C, C, C}, {K, kBlend, C, C}},
        // Second window: weights 1/5, 3/5, 1/5 of which 4/5 fall on holes.
        {"4 to 2, mostly holes", {K, K, K, C}, {K, K}, {K, kBlend}},
        // Second window: 1/5 on a hole, the rest on C: C exactly, not darkened.
        {"4 to 2, an edge", {K, K, C, C}, {K, C}, {K, kBlend}},
        {"a hole alone", {K}, {K, K, K}, {K, K, K}},
        // Weights 0.59, 0.30, 0.11: the hole counts as A, the pixel before it.
        {"an inner hole takes the pixel before it", {A, K, B}, {0x0016B2}, {kBlend}},
        // The window of pixel 3 starts at the hole (the zero weight before it is dropped), so the
        // hole counts as the pixel after it; pixel 2 sees the hole alone.
        {"a hole first in its window takes the pixel after it", {A, K, B, B}, {A, A, K, B, B, B, B, B},
         {A, kBlend, K, kBlend, B, B, B, B}},
        // Second window 0.13, 0.37, 0.37, 0.13: two holes first, both count as B.
        {"two holes first take the pixel after both", {A, K, K, B, B}, {kAny, B}, {kAny, kBlend}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const i32 n = static_cast<i32>(c.in.size()), m = static_cast<i32>(c.keyed.size());
        for (bool keyed : {true, false}) {
            cSurface src, dst;
            src.Create(n, 1, Prototype(24));
            src.SetTransparentColor(K);
            for (i32 k = 0; k < n; ++k) Impl(src)->SetPixel(k, 0, c.in[k]);
            dst.Create(m, 1, Prototype(24));
            ASSERT_EQ(src.Stretch(&dst, keyed ? kKeyed : kResample), 1);
            const std::vector<u32>& want = keyed ? c.keyed : c.plain;
            for (i32 j = 0; j < m; ++j) {
                u32 got = 0;
                ASSERT_TRUE(Impl(dst)->GetPixel(j, 0, &got));
                if (want[j] == kAny) continue;
                if (want[j] == kBlend) {
                    EXPECT_NE(got, K) << j;
                    EXPECT_NE(got, C) << j;
                } else {
                    EXPECT_EQ(got, want[j]) << (keyed ? "keyed " : "plain ") << j;
                }
            }
        }
    }

    // Windows just either side of the threshold (0.6875, that is 45056 of 65536): the first
    // carries 45096 of hole weight and is a hole, the second 44988 and keeps the colour.
    const struct {
        i32 n, m, holes, j;
        bool hole;
    } edges[] = {{2, 27, 1, 5, true}, {10, 2, 2, 0, false}};
    for (const auto& e : edges) {
        SCOPED_TRACE(testing::Message() << e.n << " to " << e.m << ", pixel " << e.j);
        cSurface src, dst;
        src.Create(e.n, 1, Prototype(24));
        src.SetTransparentColor(K);
        for (i32 k = 0; k < e.n; ++k) Impl(src)->SetPixel(k, 0, k < e.holes ? K : C);
        dst.Create(e.m, 1, Prototype(24));
        ASSERT_EQ(src.Stretch(&dst, kKeyed), 1);
        u32 got = 0;
        ASSERT_TRUE(Impl(dst)->GetPixel(e.j, 0, &got));
        EXPECT_EQ(got, e.hole ? K : C);
    }

    // A picture in a sea of key, both ways and through 16 bits: far from the picture every pixel
    // is exactly the key, and a transparent draw leaves the background there.
    for (auto size : {std::pair<i32, i32>{41, 37}, {7, 6}, {23, 9}}) {
        SCOPED_TRACE(testing::Message() << size.first << "x" << size.second);
        cSurface src, dst, shown;
        src.Create(16, 16, Prototype(16));
        src.SetTransparentColor(K);
        src.Fill(K);
        src.FillRect(0, 0, 4, 4, 0x30C060);
        dst.Create(size.first, size.second, Prototype(16));
        ASSERT_EQ(src.Stretch(&dst, kKeyed), 1);
        u32 key = 0;
        ASSERT_TRUE(Impl(src)->GetPixel(5, 5, &key));
        const i32 clearX = size.first * 6 / 16 + 1, clearY = size.second * 6 / 16 + 1;
        for (i32 y = 0; y < size.second; ++y)
            for (i32 x = 0; x < size.first; ++x) {
                if (x < clearX && y < clearY) continue;
                u32 got = 0;
                ASSERT_TRUE(Impl(dst)->GetPixel(x, y, &got));
                ASSERT_EQ(got, key) << x << ", " << y;
            }
        shown.Create(size.first, size.second, Prototype(24));
        shown.Fill(0x010203);
        ASSERT_EQ(src.Stretch(&shown, 0, 0, size.first, size.second, 1, 0, 0, kKeyed), 1);
        u32 corner = 0;
        ASSERT_TRUE(Impl(shown)->GetPixel(size.first - 1, size.second - 1, &corner));
        EXPECT_EQ(corner, 0x010203u);
    }
}

// The alpha plane is resampled like a grey picture, and exactly: a uniform plane stays uniform
// at its value; keyed, transparent areas stay 0 and no edge fades.
TEST(StretchResample, AlphaPlaneIsResampledExactly) {
    for (u8 value : {u8{1}, u8{128}, u8{200}, u8{254}}) {
        SCOPED_TRACE(static_cast<int>(value));
        cSurface src, dst;
        src.Create(3, 4, Prototype(24));
        src.Fill(0x808080);
        ASSERT_NE(src.CreateAlpha(), nullptr);
        std::memset(src.GetAlphaPointer(), value, static_cast<size_t>(src.GetAlphaRowStep()) * 4);
        dst.Create(8, 5, Prototype(24));
        ASSERT_EQ(src.Stretch(&dst, kResample | kAlpha), 1);
        ASSERT_TRUE(dst.HasAlpha());
        EXPECT_EQ(AlphaBytes(dst), std::vector<u8>(8 * 5, value));
    }
    cSurface src, dst;
    src.Create(8, 8, Prototype(24));
    src.Fill(0x808080);
    ASSERT_NE(src.CreateAlpha(), nullptr);
    for (i32 y = 0; y < 8; ++y)
        for (i32 x = 0; x < 8; ++x) AlphaAt(src, x, y) = x < 4 ? 0 : 255;
    dst.Create(19, 5, Prototype(24));
    ASSERT_EQ(src.Stretch(&dst, kKeyed | kAlpha), 1);
    for (i32 y = 0; y < 5; ++y)
        for (i32 x = 0; x < 19; ++x) {
            const u8 a = AlphaAt(dst, x, y);
            // Column 8's window holds 0.69 of hole weight: a hole, just.
            ASSERT_EQ(a, x <= 8 ? 0 : 255) << x << ", " << y;
        }
}

// Sizes whose work surfaces cannot exist are refused whole.
TEST(StretchResample, RefusesWhatCannotBeAllocated) {
    cSurface src, dst;
    src.Create(4, 4, Prototype(24));
    Scramble(src, 71);
    dst.Create(8, 8, Prototype(24));
    Scramble(dst, 72);
    const std::vector<u8> before = Bytes(dst);
    EXPECT_EQ(Impl(src)->Stretch(Impl(dst), -50000, -50000, 100000, 100000, 0, 0, 4, 4, 0, 0, 0, kResample), 0);
    EXPECT_EQ(Impl(src)->Stretch(Impl(dst), 0, 0, INT_MAX, 3, 0, 0, 4, 4, 0, 0, 0, kKeyed), 0);
    EXPECT_EQ(Bytes(dst), before);
    // A row of 2^30 + 1 pixels at 32 bits is 4 bytes more than 2^32: its size must not wrap.
    cSurface wide, into;
    wide.Create(4, 1, Prototype(32));
    into.Create(8, 2, Prototype(32));
    EXPECT_EQ(Impl(wide)->Stretch(Impl(into), 0, 0, (1 << 30) + 1, 1, 0, 0, 4, 1, 0, 0, 0, kResample), 0);
}

// Whatever allocation fails, the call reports 0 and the destination (pixels and plane) is as it
// was; once nothing fails, the result is the one without a failing heap.
TEST(Stretch, AllocationFailureLeavesTheDestinationUntouched) {
    struct Case {
        const char* what;
        i32 srcBits, dstBits;
        u32 mode, flags;
    };
    const Case cases[] = {
        {"point sampling with a new alpha plane", 24, 24, 0, kAlpha},
        {"work surface for a conversion", 24, 16, 0, kAlpha},
        {"work surface for transparent mode", 32, 32, 1, 0},
        {"resampled in place, with alpha", 24, 24, 0, kResample | kAlpha},
        {"resampled through line conversions, keyed", 16, 16, 1, kKeyed | kAlpha},
        {"resampled, converted by the final draw", 16, 32, 0, kResample | kAlpha},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cSurface src;
        src.Create(7, 5, Prototype(c.srcBits));
        Scramble(src, 81, 5);
        ScrambleAlpha(src, 82);
        auto fresh = [&](cSurface& d) {
            d.Create(12, 11, Prototype(c.dstBits));
            Scramble(d, 83);
        };
        cSurface expected;
        fresh(expected);
        ASSERT_EQ(Impl(src)->Stretch(Impl(expected), -1, 1, 13, 9, 0, 0, 7, 5, c.mode, 0, 0, c.flags), 1);
        bool succeeded = false;
        for (size_t k = 0; k < 400 && !succeeded; ++k) {
            cSurface dst;
            fresh(dst);
            const std::vector<u8> before = Bytes(dst);
            int result = 0;
            {
                test::FailAllocations fail([k](size_t attempt, size_t) { return attempt >= k; });
                result = Impl(src)->Stretch(Impl(dst), -1, 1, 13, 9, 0, 0, 7, 5, c.mode, 0, 0, c.flags);
            }
            if (result == 0) {
                ASSERT_EQ(Bytes(dst), before) << "failing from allocation " << k;
                ASSERT_FALSE(dst.HasAlpha()) << "failing from allocation " << k;
            } else {
                ASSERT_EQ(Bytes(dst), Bytes(expected)) << "failing from allocation " << k;
                ASSERT_EQ(AlphaBytes(dst), AlphaBytes(expected));
                succeeded = true;
            }
        }
        EXPECT_TRUE(succeeded);
    }
}
