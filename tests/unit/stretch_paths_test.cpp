// The fast paths of stretching and rotation against their plain forms: seeded random cases drawn
// both ways must leave the same bytes. Point-sampled stretching through the column map against
// the plain rows (sizes, ratios both ways, clip windows, every depth, with and without the alpha
// plane, drawn plainly or by the key; KORVEL_STRETCH_CASE=n replays one case); rotation's nearest samples rounded without the
// double floor, four rows walked at once, against the plain rounding (any angle, quarter turns with their exact halves,
// every depth, alpha plane, colour key), and bilinear rotation four rows at once against the
// one-row walk (KORVEL_ROTATE_CASE=n); the resampling filter on whole
// rows against the filter pixel by pixel through one-line surfaces (every depth, keyed or not,
// either pass alone or both, alpha plane; KORVEL_RESAMPLE_CASE=n).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "korvel/surface.h"
#include "support/test_support.h"
#include "surface/surface_classes.h"

using namespace korvel;

namespace {

struct Rng {
    u32 state;
    u32 Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    i32 In(i32 lo, i32 hi) { return lo + static_cast<i32>(Next() % static_cast<u32>(hi - lo + 1)); }
};

void Scramble(cSurface& s, Rng& rng) {
    const BitmapDesc& d = s.GetImpl()->desc;
    for (i32 y = 0; y < d.height; ++y)
        for (i32 x = 0; x < d.width * d.bytesPerPixel; ++x) d.Row(y)[x] = static_cast<u8>(rng.Next());
}

std::vector<u8> Bytes(const cSurface& s) {
    const BitmapDesc& d = s.GetImpl()->desc;
    std::vector<u8> out;
    for (i32 y = 0; y < d.height; ++y) out.insert(out.end(), d.Row(y), d.Row(y) + d.width * d.bytesPerPixel);
    if (d.alphaFirstRow != nullptr)
        for (i32 y = 0; y < d.height; ++y)
            out.insert(out.end(), d.alphaFirstRow + static_cast<i64>(y) * d.alphaRowStep,
                       d.alphaFirstRow + static_cast<i64>(y) * d.alphaRowStep + d.width);
    return out;
}

// The destination's bytes after the case's stretch, drawn on the plain rows or through the map.
std::vector<u8> Draw(int n, bool plain) {
    Rng rng{static_cast<u32>(n) * 2246822519u + 5};
    static const i32 kBits[] = {8, 15, 16, 24, 32};
    const i32 bits = kBits[n % 5];
    cSurface* prototype = nullptr;
    GetSurfacePrototype(&prototype, bits, 0, 0);
    const i32 sw = rng.In(1, 60), sh = rng.In(1, 40);
    const i32 dw = rng.Next() % 8 == 0 ? rng.In(1, 400) : rng.In(1, 120), dh = rng.In(1, 90);
    cSurface src, dst;
    src.Create(sw + rng.In(0, 5), sh + rng.In(0, 5), prototype);
    dst.Create(rng.In(1, 130), rng.In(1, 100), prototype);
    Scramble(src, rng);
    Scramble(dst, rng);
    const bool alpha = rng.Next() % 4 == 0;
    if (alpha) {
        src.GetImpl()->CreateAlpha();
        const BitmapDesc& a = src.GetImpl()->desc;
        for (i32 y = 0; y < a.height; ++y)
            for (i32 x = 0; x < a.width; ++x) a.alphaFirstRow[static_cast<i64>(y) * a.alphaRowStep + x] = static_cast<u8>(rng.Next());
    }
    if (rng.Next() % 2 == 0) dst.SetClipRect(rng.In(0, 20), rng.In(0, 20), rng.In(1, 120), rng.In(1, 90));
    const i32 sx = rng.In(0, src.GetWidth() - sw), sy = rng.In(0, src.GetHeight() - sh);
    const i32 dx = rng.In(-40, 60), dy = rng.In(-40, 50);
    // A third of the cases draw by the key (at 24 bits without a plane: the keyed rows straight
    // from a row of the stretch; plainly, through a work surface), the key put in runs of the
    // source and, as single bytes, next to pixels that are not it. The draws above stay as they
    // were.
    const bool keyed = n / 5 % 3 == 1;
    if (keyed) {
        Rng paint{static_cast<u32>(n) * 40503u + 11};
        u32 colour = 0;
        src.GetPixel(0, 0, &colour);
        src.SetTransparentColor(colour);
        const BitmapDesc& d = src.GetImpl()->desc;
        const i32 bpp = d.bytesPerPixel;
        for (i32 y = 0; y < d.height; ++y)
            for (i32 x = 0; x < d.width; ++x) {
                const u32 pick = paint.Next() % 8;
                u8* p = d.Pixel(x, y);
                if (pick < 4) std::memcpy(p, &d.transparentRaw, static_cast<size_t>(bpp));
                if (pick == 4) {
                    std::memcpy(p, &d.transparentRaw, static_cast<size_t>(bpp));
                    p[paint.Next() % static_cast<u32>(bpp)] ^= static_cast<u8>(1 + paint.Next() % 255);
                }
            }
    }
    detail::UsePlainPointStretch(plain);
    src.GetImpl()->Stretch(dst.GetImpl(), dx, dy, dw, dh, sx, sy, sw, sh, keyed ? 1 : 0, 0, 0, alpha ? 4 : 0);
    detail::UsePlainPointStretch(false);
    return Bytes(dst);
}

}  // namespace

TEST(StretchPaths, ColumnMapDrawsWhatThePlainRowsDraw) {
    const char* v = std::getenv("KORVEL_STRETCH_CASE");
    const int replay = v != nullptr ? std::atoi(v) : -1;
    const int first = replay >= 0 ? replay : 0, last = replay >= 0 ? replay + 1 : 600;
    for (int n = first; n < last; ++n)
        ASSERT_EQ(Draw(n, false), Draw(n, true)) << "case " << n << "; replay with KORVEL_STRETCH_CASE=" << n;
}

namespace {

// The destination's bytes after the case's rotation, by the plain walk or from rotation path
// `path` on.
std::vector<u8> Turn(int n, bool plain, int path = -1) {
    Rng rng{static_cast<u32>(n) * 3266489917u + 9};
    static const i32 kBits[] = {8, 15, 16, 24, 32};
    const i32 bits = kBits[n % 5];
    cSurface* prototype = nullptr;
    GetSurfacePrototype(&prototype, bits, 0, 0);
    static const i32 kAngles[] = {90, 270, 45, 30, 1, 359, 135};
    const i32 angle = rng.Next() % 2 == 0 ? kAngles[rng.Next() % 7] : rng.In(1, 359);
    cSurface src, dst;
    src.Create(rng.In(1, 50), rng.In(1, 50), prototype);
    dst.Create(rng.In(1, 80), rng.In(1, 80), prototype);
    Scramble(src, rng);
    Scramble(dst, rng);
    if (rng.Next() % 4 == 0) {
        src.GetImpl()->CreateAlpha();
        const BitmapDesc& a = src.GetImpl()->desc;
        for (i32 y = 0; y < a.height; ++y)
            for (i32 x = 0; x < a.width; ++x) a.alphaFirstRow[static_cast<i64>(y) * a.alphaRowStep + x] = static_cast<u8>(rng.Next());
    }
    const i32 smooth = rng.Next() % 4 == 0 ? 1 : 0;
    u32 colour = static_cast<u32>(rng.Next() & 0xFFFFFF);
    const i32 keyed = static_cast<i32>(rng.Next() % 2);
    // Often a colour the source shows, so that the transparent test meets its pixels.
    if (rng.Next() % 2 == 0) src.GetPixel(rng.In(0, src.GetWidth() - 1), rng.In(0, src.GetHeight() - 1), &colour);
    detail::UsePlainRotation(plain);
    detail::UseRotationPath(path);
    src.GetImpl()->Rotate(dst.GetImpl(), angle, smooth, colour, keyed);
    detail::UseRotationPath(-1);
    detail::UsePlainRotation(false);
    return Bytes(dst);
}

}  // namespace

TEST(RotatePaths, FastNearestSamplesAreThePlainOnes) {
    const char* v = std::getenv("KORVEL_ROTATE_CASE");
    const int replay = v != nullptr ? std::atoi(v) : -1;
    const int first = replay >= 0 ? replay : 0, last = replay >= 0 ? replay + 1 : 500;
    // Every path that this processor can run, each with the ones after it finishing its rows.
    for (int n = first; n < last; ++n) {
        const std::vector<u8> plain = Turn(n, true);
        for (int p = 0; detail::RotationPathName(p) != nullptr; ++p)
            ASSERT_EQ(Turn(n, false, p), plain) << "case " << n << " from path " << detail::RotationPathName(p)
                                                << "; replay with KORVEL_ROTATE_CASE=" << n;
    }
}

namespace {

// The destination's bytes after the case's resampled stretch, filtered on whole rows or pixel by
// pixel through one-line surfaces. Half the sources are made of a few colours, so that keyed
// holes come in runs as well as alone; the key is a colour the source shows.
std::vector<u8> Resampled(int n, bool plain) {
    Rng rng{static_cast<u32>(n) * 2654435761u + 17};
    static const i32 kBits[] = {8, 15, 16, 24, 32};
    const i32 bits = kBits[n % 5];
    cSurface* prototype = nullptr;
    GetSurfacePrototype(&prototype, bits, 0, 0);
    const i32 sw = rng.In(1, 70), sh = rng.In(1, 50);
    // Either axis may keep its size, which leaves that pass out.
    // Whole multiples put whole weights on every few lines.
    const i32 dw = rng.Next() % 6 == 0   ? sw
                   : rng.Next() % 7 == 0 ? sw * rng.In(2, 4)
                   : rng.Next() % 8 == 0 ? rng.In(1, 300)
                                         : rng.In(1, 110);
    const i32 dh = rng.Next() % 6 == 0 ? sh : rng.Next() % 7 == 0 ? sh * rng.In(2, 3) : rng.In(1, 90);
    cSurface src, dst;
    src.Create(sw + rng.In(0, 5), sh + rng.In(0, 5), prototype);
    dst.Create(rng.In(1, 120), rng.In(1, 100), prototype);
    Scramble(src, rng);
    Scramble(dst, rng);
    const BitmapDesc& sd = src.GetImpl()->desc;
    if (rng.Next() % 2 == 0) {
        u8 few[4][4];
        for (auto& c : few)
            for (u8& b : c) b = static_cast<u8>(rng.Next());
        // Colours of the lowest step of each field: their means at 15 and 16 bits pack to 0
        // without being black, which is stored as 1.
        if (rng.Next() % 3 == 0)
            for (auto& c : few) {
                c[0] &= 0x21;
                c[1] &= 0x08;
                c[2] = c[3] = 0;
            }
        for (i32 y = 0; y < sd.height; ++y)
            for (i32 x = 0; x < sd.width; ++x)
                std::memcpy(sd.Pixel(x, y), few[rng.Next() % 4], static_cast<size_t>(sd.bytesPerPixel));
    }
    u32 key = 0;
    src.GetPixel(rng.In(0, src.GetWidth() - 1), rng.In(0, src.GetHeight() - 1), &key);
    src.SetTransparentColor(key);
    const bool alpha = rng.Next() % 4 == 0;
    if (alpha) {
        src.GetImpl()->CreateAlpha();
        for (i32 y = 0; y < sd.height; ++y)
            for (i32 x = 0; x < sd.width; ++x) sd.alphaFirstRow[static_cast<i64>(y) * sd.alphaRowStep + x] = static_cast<u8>(rng.Next());
    }
    if (rng.Next() % 2 == 0) dst.SetClipRect(rng.In(0, 20), rng.In(0, 20), rng.In(1, 120), rng.In(1, 90));
    const i32 sx = rng.In(0, src.GetWidth() - sw), sy = rng.In(0, src.GetHeight() - sh);
    i32 dx = rng.In(-40, 60), dy = rng.In(-40, 50);
    u32 flags = (rng.Next() % 2 == 0 ? 2u : 1u) | (alpha ? 4u : 0u);
    // A third of the cases that can be drawn whole, unkeyed and without the plane: the passes
    // then write the destination's rows themselves.
    if (rng.Next() % 3 == 0 && dw <= dst.GetWidth() && dh <= dst.GetHeight()) {
        dx = rng.In(0, dst.GetWidth() - dw);
        dy = rng.In(0, dst.GetHeight() - dh);
        dst.SetClipRect(0, 0, dst.GetWidth(), dst.GetHeight());
        flags = 1;
    }
    detail::UsePlainResample(plain);
    src.GetImpl()->Stretch(dst.GetImpl(), dx, dy, dw, dh, sx, sy, sw, sh, 0, 0, 0, flags);
    detail::UsePlainResample(false);
    return Bytes(dst);
}

}  // namespace

// Every path on whole rows this processor can run (the vector ones and the plain rows), each
// against the pixel filter.
TEST(StretchPaths, ResamplingOnWholeRowsFiltersWhatThePixelFilterDoes) {
    const char* v = std::getenv("KORVEL_RESAMPLE_CASE");
    const int replay = v != nullptr ? std::atoi(v) : -1;
    const int first = replay >= 0 ? replay : 0, last = replay >= 0 ? replay + 1 : 400;
    struct Restore {
        ~Restore() { detail::UseResamplePath(-1); }
    } restore;
    const int count = detail::ResamplePathCount();
    ASSERT_STREQ(detail::ResamplePathName(count - 1), "reference");
    for (int p = 0; p + 1 < count; ++p) {
        if (!detail::ResamplePathUsable(p)) continue;
        detail::UseResamplePath(p);
        for (int n = first; n < last; ++n)
            ASSERT_EQ(Resampled(n, false), Resampled(n, true))
                << detail::ResamplePathName(p) << " path, case " << n << "; replay with KORVEL_RESAMPLE_CASE=" << n;
    }
}

// Two surface objects over one pixel block (as views of a window's pixels are): a stretch from
// one into the other reads rows that the destination's rows overwrite, so it must draw what it
// would from a copy of the source — for the paths that write the destination row by row: the
// resampled one at 15, 16 and 32 bits, and the keyed point-sampled one at 24 bits.
TEST(StretchPaths, StretchesBetweenSurfacesSharingPixelsReadTheSourceAsItWas) {
    struct Case {
        i32 bits;
        u32 mode, flags;  // flags 1: resampled; mode 1: by the key
    } const cases[] = {{15, 0, 1}, {16, 0, 1}, {32, 0, 1}, {24, 1, 0}};
    for (const Case& c : cases)
        for (const bool enlarge : {false, true}) {
            cSurface* prototype = nullptr;
            GetSurfacePrototype(&prototype, c.bits, 0, 0);
            cSurface pixels, view, copy, want;
            pixels.Create(64, 48, prototype);
            view.Create(64, 48, prototype);
            copy.Create(64, 48, prototype);
            want.Create(64, 48, prototype);
            Rng rng{static_cast<u32>(c.bits)};
            Scramble(pixels, rng);
            const BitmapDesc& p = pixels.GetImpl()->desc;
            for (cSurface* s : {&copy, &want})
                for (i32 y = 0; y < 48; ++y) std::memcpy(s->GetImpl()->desc.Row(y), p.Row(y), 64u * p.bytesPerPixel);
            // The view draws into the pixels' block; its own block is put back before it goes.
            BitmapDesc& v = view.GetImpl()->desc;
            const BitmapDesc own = v;
            v.pixelBlock = p.pixelBlock;
            v.firstRow = p.firstRow;
            v.rowStep = p.rowStep;
            const i32 sx = enlarge ? 8 : 0, sy = enlarge ? 6 : 0, sw = enlarge ? 30 : 64, sh = enlarge ? 20 : 48;
            const i32 dx = enlarge ? 2 : 10, dy = enlarge ? 3 : 5, dw = enlarge ? 60 : 40, dh = enlarge ? 44 : 30;
            copy.GetImpl()->Stretch(want.GetImpl(), dx, dy, dw, dh, sx, sy, sw, sh, c.mode, 0, 0, c.flags);
            pixels.GetImpl()->Stretch(view.GetImpl(), dx, dy, dw, dh, sx, sy, sw, sh, c.mode, 0, 0, c.flags);
            v = own;
            EXPECT_EQ(Bytes(pixels), Bytes(want)) << c.bits << " bits, " << (c.flags ? "resampled" : "keyed")
                                                  << (enlarge ? ", enlarged" : ", reduced");
        }
}
