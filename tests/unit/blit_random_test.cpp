// Seeded random test of Blit against the reference blitter. Case n derives everything from n:
// depth, surface sizes and layouts, the destination clip, positions (negative and beyond the
// surfaces included), mode, effect, parameter, flags and whether the source is run-length coded
// or has an alpha plane. Each case runs the real Blit on surfaces over guarded buffers, then the
// reference (clipping written here from the rules, pixels through the reference effect blitter)
// on an identical destination, and every faster effect path on the clipped rectangle; the
// reference destinations are folded into one checksum.
//
// KORVEL_BLIT_CASE=n runs case n alone and prints it, with the first differing pixel.
//
// A second set of cases draws wider rows at 8, 15, 16 and 24 bits with effects 1 and 9 from plain
// sources, so that the vector rows of those run many registers and their overlapping or masked
// last one (and, at 8 bits, groups in which the palette cache misses after groups in which it hits);
// KORVEL_BLIT_WIDE_CASE=n replays one of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "surface/blit_effects.h"
#include "surface/surface_classes.h"

namespace korvel {
namespace {

#if defined(_WIN32)
constexpr int kCases = 20000;
#else
constexpr int kCases = 200000;
#endif
// Checksums of the reference destinations of the first 20,000 and of 200,000 cases. They change
// only when the reference or the drawing of cases changes on purpose; the failure prints the new
// values.
constexpr int kShortRun = 20000;
constexpr u64 kExpectedShort = 0x11A45EFABDEE1384ull;
constexpr u64 kExpectedLong = 0x21C48DB1A1FBEADBull;

constexpr i32 kBitsOf[5] = {8, 15, 16, 24, 32};
constexpr int kDepthCodeOf[5] = {3, 6, 7, 4, 8};
constexpr size_t kGuard = 32;

using test::Rng;

u8 GuardByte(size_t i) { return static_cast<u8>(0x5A ^ (i * 31)); }

// An image between two guard zones, with its own row padding and order.
struct Image {
    std::vector<u8> mem;
    i32 width = 0, height = 0, stride = 0, bpp = 1;
    bool bottomUp = false;

    void Init(Rng& rng, int depth, i32 w, i32 h) {
        width = w;
        height = h;
        bpp = pix::kBppOfDepth[depth];
        stride = w * bpp + rng.Below(3) * 4;
        bottomUp = rng.OneIn(2);
        mem.resize(2 * kGuard + static_cast<size_t>(stride) * h);
        for (size_t i = 0; i < mem.size(); ++i)
            mem[i] = i < kGuard || i >= mem.size() - kGuard ? GuardByte(i) : static_cast<u8>(rng.Next());
    }
    u8* Top() { return mem.data() + kGuard + (bottomUp ? static_cast<size_t>(height - 1) * stride : 0); }
    i32 Step() const { return bottomUp ? -stride : stride; }
    u8* At(i32 x, i32 y) { return Top() + static_cast<i64>(y) * Step() + static_cast<i64>(x) * bpp; }
    void Describe(BitmapDesc& d) {
        d.pixelBlock = mem.data() + kGuard;
        d.firstRow = Top();
        d.rowStep = Step();
        d.rowSize = static_cast<u32>(stride);
        d.bottomUp = bottomUp;
    }
};

// A few palettes made once: entry 0 black, the rest random, some repeated so that equally near
// entries exist.
PaletteRecord* PaletteNumber(int k) {
    // Held for the whole run and never destroyed, so the records stay reachable to the end.
    static auto& pool = *new std::vector<PaletteRecord*>();
    if (pool.empty()) {
        Rng rng{77};
        for (int p = 0; p < 6; ++p) {
            LogPalette256 t{};
            t.version = 0x300;
            t.count = 256;
            for (int i = 1; i < 256; ++i) {
                const u32 c = static_cast<u32>(rng.Next());
                t.entries[i] = {static_cast<u8>(c), static_cast<u8>(c >> 8), static_cast<u8>(c >> 16), 0};
                if (i > 40 && rng.OneIn(8)) t.entries[i] = t.entries[rng.Between(1, i - 1)];
            }
            PaletteRecord* r = FindOrCreatePalette(&t);
            if (r != nullptr) PreparePaletteLookup(r);
            pool.push_back(r);
        }
    }
    return pool[static_cast<size_t>(k) % pool.size()];
}

// Back to the state PreparePaletteLookup leaves: every run starts from the same cache, so that
// which colour of a key came first is the same for all of them.
void ResetCache(PaletteRecord* r) {
    if (r == nullptr || r->lookup == nullptr) return;
    std::memset(r->lookup, 0, 32768);
    for (int i = 0; i < 256; ++i) {
        const PaletteEntry& e = r->entries[i];
        r->lookup[(e.red >> 3) << 10 | (e.green >> 3) << 5 | (e.blue >> 3)] = static_cast<u8>(i);
    }
}

struct Case {
    int n = 0;
    int depth = 0;
    bool coded = false, alpha = false;
    Image src, dst;
    std::vector<u8> srcAlpha;  // (width rounded up to 4) × height
    std::vector<u8> block;     // the coded source
    u32 key = 0;               // source transparentRaw
    i32 clip[4] = {};          // destination SetClipRect arguments
    i32 dx = 0, dy = 0, sx = 0, sy = 0, w = 0, h = 0;
    u32 mode = 0, effect = 0, param = 0, flags = 0, cpu = 0;
    PaletteRecord* palette = nullptr;
};

void PaintSource(Rng& rng, Case& c) {
    Image& s = c.src;
    for (i32 y = 0; y < s.height; ++y) {
        i32 left = 0;
        bool opaque = false;
        for (i32 x = 0; x < s.width; ++x, --left) {
            if (left <= 0) {
                opaque = !opaque;
                left = 1 + rng.Below(rng.OneIn(4) ? 300 : 6);
            }
            u8* p = s.At(x, y);
            pix::StoreRaw(p, s.bpp, c.key);
            // At 32 bits some pixels differ from the key in the fourth byte only: they are drawn.
            if (opaque) p[rng.Below(s.bpp)] ^= static_cast<u8>(1 + rng.Below(255));
        }
    }
}

// wide: the second set (the same draws, so the first set is unchanged by it).
Case MakeCase(int n, bool wide = false) {
    Case c;
    c.n = n;
    Rng rng{static_cast<u64>(n) * 0xD1B54A32D192ED03ull + 7 + (wide ? 0x5EED : 0)};
    c.depth = rng.Below(5);
    if (wide) c.depth = c.depth % 4;
    c.coded = rng.OneIn(4) && !wide;
    c.alpha = rng.OneIn(6);
    i32 sw = rng.Between(1, rng.OneIn(10) ? 300 : 40);
    const i32 sh = rng.Between(1, 6);
    if (wide) sw = std::min(sw * 8, 400);
    c.src.Init(rng, c.depth, sw, sh);
    // Height drawn before width: the order the checksums were made with.
    const i32 dstHeight = rng.Between(1, 8);
    i32 dstWidth = rng.Between(1, 48);
    if (wide) dstWidth *= 8;
    c.dst.Init(rng, c.depth, dstWidth, dstHeight);
    const u32 mask = c.depth == 4 ? 0x00FFFFFFu : (1u << (8 * c.src.bpp)) - 1u;
    c.key = static_cast<u32>(rng.Next()) & mask & (c.depth == 1 ? 0x7FFFu : mask);
    if (rng.OneIn(4)) c.key = 0;
    PaintSource(rng, c);
    // Some destination pixels are the key, for effect 6.
    for (i32 y = 0; y < c.dst.height; ++y)
        for (i32 x = 0; x < c.dst.width; ++x)
            if (rng.OneIn(5)) pix::StoreRaw(c.dst.At(x, y), c.dst.bpp, c.key);
    if (c.alpha) {
        c.srcAlpha.resize(static_cast<size_t>((sw + 3) & ~3) * sh);
        for (u8& a : c.srcAlpha) a = static_cast<u8>(rng.Next());
    }
    if (c.depth == 0) c.palette = PaletteNumber(rng.Below(6));

    // Clip mostly inside, sometimes reaching out or empty.
    const i32 dw = c.dst.width, dh = c.dst.height;
    c.clip[0] = rng.Between(-3, dw / 2);
    c.clip[1] = rng.Between(-3, dh / 2);
    c.clip[2] = rng.Between(-2, dw + 4);
    c.clip[3] = rng.Between(-2, dh + 4);
    if (!rng.OneIn(3)) c.clip[0] = c.clip[1] = 0, c.clip[2] = dw, c.clip[3] = dh;
    // Mostly rectangles that draw something; one case in eight anywhere, drawing or not.
    const bool wild = rng.OneIn(8);
    c.sx = wild ? rng.Between(-4, sw + 2) : rng.Between(-1, sw - 1);
    c.sy = wild ? rng.Between(-3, sh + 2) : rng.Between(-1, sh - 1);
    c.w = wild ? rng.Between(-1, sw + 4) : rng.Between(1, sw + 3);
    c.h = wild ? rng.Between(-1, sh + 3) : rng.Between(1, sh + 2);
    c.dx = wild ? rng.Between(-c.w - 3, dw + 2) : rng.Between(-2, dw - 1);
    c.dy = wild ? rng.Between(-c.h - 3, dh + 2) : rng.Between(-1, dh - 1);
    if (rng.OneIn(40)) c.dx = rng.OneIn(2) ? 0x7FFFFFF0 : -0x7FFFFFF0;

    c.mode = rng.OneIn(50) ? 2 + rng.Below(3) : rng.Below(2);
    c.effect = static_cast<u32>(rng.Below(13));
    if (rng.OneIn(60)) c.effect = rng.OneIn(2) ? 13u + rng.Below(4) : 0xFFFFFFFFu;
    if (wide) c.effect = c.effect % 2 == 0 ? 1 : 9;
    const u32 colour = static_cast<u32>(rng.Next()) & 0xFFFFFF;
    u32 p = static_cast<u32>(rng.Between(1, 127));
    if (rng.OneIn(6)) p = rng.OneIn(2) ? 0 : 128;
    if (rng.OneIn(30)) p = static_cast<u32>(rng.Between(129, 255));
    c.param = static_cast<u32>(rng.Next());
    if (c.effect == 1) c.param = p;
    if (c.effect == 6 || c.effect == 12) {
        u32 k = colour;
        // Effect 12 leaves alone the destination pixels of colour K: take one that is there.
        if (c.effect == 12 && rng.OneIn(2)) {
            const i32 py = rng.Below(dh);  // y first, as the pinned checksum was drawn
            const i32 px = rng.Below(dw);
            const u32 raw = pix::LoadRaw(c.dst.At(px, py), c.dst.bpp);
            k = c.depth == 0 ? (c.palette != nullptr ? PaletteColour(c.palette, static_cast<u8>(raw)) : 0)
                             : RawToColour(kBitsOf[c.depth], raw);
        }
        c.param = p << 24 | k;
    }
    c.flags = static_cast<u32>(rng.Below(4)) & ~1u;  // bit 1 only; the smoothers have their own tests
    c.cpu = rng.OneIn(2) ? DESC_FLAG_CPU_MMX : 0;
    return c;
}

// --- the surfaces of a run ---

struct Surfaces {
    cImageSurface* src = nullptr;
    cImageSurface* dst = nullptr;
    ~Surfaces() {
        cSurfaceImpl::Destroy(src);
        cSurfaceImpl::Destroy(dst);
    }
};

// The source as the real Blit sees it (coded when the case says so); the destination over out.
void Build(Case& c, Image& out, Surfaces& s) {
    const int code = kDepthCodeOf[c.depth];
    if (c.coded && c.block.empty()) {
        c.block = test::CodeRows(*kPixelRoutines[c.depth], c.src.Top(), c.src.width, c.src.height, c.src.Step(), c.key);
    }
    s.src = NewImpl<cImageSurface>(code, c.palette, c.src.width, c.src.height, 0u,
                                   c.coded ? c.block.data() : c.src.Top(),
                                   c.alpha ? c.srcAlpha.data() : nullptr, c.coded);
    if (!c.coded) c.src.Describe(s.src->desc);
    s.src->desc.transparentRaw = c.key;
    s.src->desc.transparentColor =
        c.depth == 0 ? PaletteColour(c.palette, static_cast<u8>(c.key)) : RawToColour(kBitsOf[c.depth], c.key);
    // A source clip that must not matter.
    s.src->SetClipRect(1, 1, 2, 2);
    s.dst = NewImpl<cImageSurface>(code, c.palette, out.width, out.height, 0u, out.Top(), nullptr, false);
    out.Describe(s.dst->desc);
    s.dst->desc.flags = (s.dst->desc.flags & ~DESC_FLAG_CPU_MASK) | c.cpu;
    s.dst->SetClipRect(c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
}

// --- the reference ---

struct Clipped {
    bool draws;
    i64 dx, dy, sx, sy, w, h;
};

Clipped ReferenceClip(const Case& c, const BitmapDesc& dst) {
    i64 dx = c.dx, dy = c.dy, sx = c.sx, sy = c.sy, w = c.w, h = c.h;
    if (sx < 0) dx -= sx, w += sx, sx = 0;
    if (sy < 0) dy -= sy, h += sy, sy = 0;
    w = std::min<i64>(w, c.src.width - sx);
    h = std::min<i64>(h, c.src.height - sy);
    if (dx < dst.clipLeft) sx += dst.clipLeft - dx, w -= dst.clipLeft - dx, dx = dst.clipLeft;
    if (dy < dst.clipTop) sy += dst.clipTop - dy, h -= dst.clipTop - dy, dy = dst.clipTop;
    w = std::min<i64>(w, dst.clipRight - dx);
    h = std::min<i64>(h, dst.clipBottom - dy);
    return {w > 0 && h > 0, dx, dy, sx, sy, w, h};
}

struct Result {
    int value = 0;
    std::vector<u8> pixels;
    std::vector<u8> alpha;  // empty: the destination has no alpha plane
};

std::vector<u8> AlphaOf(const BitmapDesc& d) {
    if (d.alphaFirstRow == nullptr) return {};
    return std::vector<u8>(d.alphaFirstRow, d.alphaFirstRow + static_cast<size_t>(d.alphaRowSize) * d.height);
}

Result RunReal(Case& c) {
    Image out = c.dst;
    Surfaces s;
    Build(c, out, s);
    ResetCache(c.palette);
    Result r;
    r.value = s.src->Blit(s.dst, c.dx, c.dy, c.sx, c.sy, c.w, c.h, c.mode, c.effect, c.param, c.flags);
    r.pixels = out.mem;
    r.alpha = AlphaOf(s.dst->desc);
    return r;
}

Result RunReference(Case& c) {
    Image out = c.dst;
    Surfaces s;
    Build(c, out, s);
    ResetCache(c.palette);
    Result r;
    r.pixels = out.mem;
    const bool refused = c.mode >= 2 || c.effect >= 13 || c.effect == 7;
    if (refused) return r;
    u32 effect = c.effect;
    if (effect == 1 && c.param == 0) effect = 0;
    if (effect == 1 && c.param == 128) {
        r.value = 1;
        return r;
    }
    BitmapDesc& d = s.dst->desc;
    // The plain image the coded block was made from.
    BitmapDesc plain = s.src->desc;
    c.src.Describe(plain);
    plain.routines = kPixelRoutines[c.depth];
    const Clipped k = ReferenceClip(c, d);
    if (!k.draws) return r;
    r.value = 1;
    const bool transparent = c.mode == 1;
    const i32 dx = static_cast<i32>(k.dx), dy = static_cast<i32>(k.dy), sx = static_cast<i32>(k.sx),
              sy = static_cast<i32>(k.sy), w = static_cast<i32>(k.w), h = static_cast<i32>(k.h);
    // In transparent mode a source with an alpha plane blends by it instead of its key.
    if (transparent && c.alpha) {
        pix::fx::ref::BlitAlpha(&d, dx, dy, c.coded ? &s.src->desc : &plain, sx, sy, w, h, effect, c.param,
                                c.coded);
    } else if (effect != 0) {
        pix::fx::ref::BlitFx(&d, dx, dy, c.coded ? &s.src->desc : &plain, sx, sy, w, h, effect, c.param,
                             transparent, c.coded);
    } else if (transparent) {
        pix::kKeyedPaths[pix::kKeyedPathCount - 1].byDepth[c.depth](&d, dx, dy, &plain, sx, sy, w, h);
    } else {
        pix::ref::BlitOpaque(&d, dx, dy, &plain, sx, sy, w, h);
    }
    r.pixels = out.mem;
    if (!transparent && (c.flags & 2) && c.alpha) {
        const size_t row = static_cast<size_t>((c.dst.width + 3) & ~3);
        r.alpha.assign(row * c.dst.height, 0);
        for (i32 y = 0; y < h; ++y)
            std::memcpy(&r.alpha[(dy + y) * row + dx], &c.srcAlpha[(sy + y) * static_cast<size_t>((c.src.width + 3) & ~3) + sx],
                        static_cast<size_t>(w));
    }
    return r;
}

// Each faster effect path (or alpha path) on the clipped rectangle, by name.
std::vector<std::pair<std::string, std::vector<u8>>> RunPaths(Case& c) {
    std::vector<std::pair<std::string, std::vector<u8>>> out;
    u32 effect = c.effect;
    const bool transparent = c.mode == 1;
    // Alpha blending covers effect 0 as well; the effect rows know nothing of alpha planes.
    const bool blends = transparent && c.alpha;
    if (c.mode >= 2 || effect >= 13 || effect == 7 || (effect == 0 && !blends)) return out;
    if (effect == 1 && c.param == 128) return out;
    if (effect == 1 && c.param == 0) {
        if (!blends) return out;
        effect = 0;
    }
    const pix::fx::EffectPath* const paths = blends ? pix::fx::kAlphaPaths : pix::fx::kEffectPaths;
    const int pathCount = blends ? pix::fx::kAlphaPathCount : pix::fx::kEffectPathCount;
    for (int i = 0; i < pathCount; ++i) {
        const pix::fx::EffectPath& p = paths[i];
        if (p.reference || !p.usable() || !pix::fx::Covers(p, c.depth, transparent, effect, c.coded)) continue;
        Image img = c.dst;
        Surfaces s;
        Build(c, img, s);
        const Clipped k = ReferenceClip(c, s.dst->desc);
        if (!k.draws) return out;
        ResetCache(c.palette);
        p.byDepth[c.depth](&s.dst->desc, static_cast<i32>(k.dx), static_cast<i32>(k.dy), &s.src->desc,
                           static_cast<i32>(k.sx), static_cast<i32>(k.sy), static_cast<i32>(k.w),
                           static_cast<i32>(k.h), effect, c.param);
        out.emplace_back(p.name, img.mem);
    }
    return out;
}

std::string FirstDifference(const std::vector<u8>& got, const std::vector<u8>& want, const Image& img) {
    for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
        if (got[i] == want[i]) continue;
        if (i < kGuard || i >= got.size() - kGuard) return "write outside the image at offset " + std::to_string(i);
        const size_t k = i - kGuard;
        const i32 stored = static_cast<i32>(k / img.stride), col = static_cast<i32>(k % img.stride);
        const i32 y = img.bottomUp ? img.height - 1 - stored : stored;
        if (col >= img.width * img.bpp) return "write into the padding of row " + std::to_string(y);
        const i32 x = col / img.bpp;
        const size_t first = i - static_cast<size_t>(col % img.bpp);
        u32 a = 0, b = 0;
        std::memcpy(&a, &got[first], static_cast<size_t>(img.bpp));
        std::memcpy(&b, &want[first], static_cast<size_t>(img.bpp));
        char text[160];
        std::snprintf(text, sizeof text, "pixel (%d, %d): reference 0x%0*X, got 0x%0*X", x, y, img.bpp * 2, b,
                      img.bpp * 2, a);
        return text;
    }
    return got.size() == want.size() ? "" : "sizes differ";
}

u64 Fold(u64 h, const std::vector<u8>& bytes) {
    for (u8 b : bytes) h = (h ^ b) * 0x100000001B3ull;
    return h;
}

// Empty when the case passes.
std::string RunCase(int n, bool verbose, u64* checksum, bool wide = false) {
    Case c = MakeCase(n, wide);
    if (verbose)
        std::printf(
            "case %d: %d bits%s%s, source %dx%d%s, destination %dx%d%s clip (%d,%d %dx%d), blit %d,%d %dx%d to "
            "%d,%d, mode %u effect %u param 0x%08X flags %u%s, key 0x%X\n",
            n, kBitsOf[c.depth], c.coded ? " coded" : "", c.alpha ? " with alpha" : "", c.src.width, c.src.height,
            c.src.bottomUp ? " bottom-up" : "", c.dst.width, c.dst.height, c.dst.bottomUp ? " bottom-up" : "",
            c.clip[0], c.clip[1], c.clip[2], c.clip[3], c.sx, c.sy, c.w, c.h, c.dx, c.dy, c.mode, c.effect, c.param,
            c.flags, c.cpu ? " MMX" : "", c.key);
    const Result want = RunReference(c);
    *checksum = Fold(*checksum, want.pixels);
    *checksum = Fold(*checksum, want.alpha);
    const Result got = RunReal(c);
    std::string failure;
    if (got.value != want.value)
        failure = "Blit returned " + std::to_string(got.value) + ", the reference " + std::to_string(want.value);
    if (failure.empty()) {
        const std::string d = FirstDifference(got.pixels, want.pixels, c.dst);
        if (!d.empty()) failure = "Blit: " + d;
    }
    if (failure.empty() && got.alpha != want.alpha) failure = "Blit: the destination alpha plane differs";
    for (const auto& [name, pixels] : RunPaths(c)) {
        const std::string d = FirstDifference(pixels, want.pixels, c.dst);
        if (verbose) std::printf("  %s: %s\n", name.c_str(), d.empty() ? "same as the reference" : d.c_str());
        if (!d.empty() && failure.empty()) failure = name + ": " + d;
    }
    if (verbose) std::printf("  Blit: %s\n", failure.empty() ? "same as the reference" : failure.c_str());
    return failure;
}

int ReplayCase(const char* variable = "KORVEL_BLIT_CASE") {
    const char* v = std::getenv(variable);
    return v != nullptr && *v != '\0' ? std::atoi(v) : -1;
}

TEST(BlitRandom, MatchesTheReference) {
    const int replay = ReplayCase();
    u64 checksum = 0xCBF29CE484222325ull, shortRun = 0;
    const int first = replay >= 0 ? replay : 0, last = replay >= 0 ? replay + 1 : kCases;
    for (int n = first; n < last; ++n) {
        const std::string failure = RunCase(n, replay >= 0, &checksum);
        ASSERT_TRUE(failure.empty()) << "case " << n << ": " << failure << "; replay with KORVEL_BLIT_CASE=" << n;
        if (n + 1 == kShortRun) shortRun = checksum;
    }
    if (replay >= 0) return;
    EXPECT_EQ(shortRun, kExpectedShort) << "reference outputs changed: first " << kShortRun
                                        << " cases now 0x" << std::hex << shortRun;
    if (kCases > kShortRun)
        EXPECT_EQ(checksum, kExpectedLong) << "reference outputs changed: checksum now 0x" << std::hex << checksum;
}


// Alpha planes as sprites have them: runs of clear and of full bytes between soft ones, which the
// vector rows skip or copy a block at a time. Every faster alpha row against the reference, at
// 15 to 32 bits; KORVEL_ALPHA_RUN_CASE=n replays one case.
std::vector<u8> AlphaRunCase(int n, int path, bool* ran) {
    Rng rng{static_cast<u64>(n) * 0x9E3779B97F4A7C15ull + 11};
    static const i32 kBits[] = {15, 16, 24, 32};
    const i32 bits = kBits[n % 4];
    const int depth = n % 4 + 1;
    cSurface* prototype = nullptr;
    GetSurfacePrototype(&prototype, bits, 0, 0);
    const i32 w = 1 + static_cast<i32>(rng.Below(90)), h = 1 + static_cast<i32>(rng.Below(6));
    cSurface src, dst;
    src.Create(w, h, prototype);
    dst.Create(w, h, prototype);
    for (cSurface* sf : {&src, &dst}) {
        const BitmapDesc& d = sf->GetImpl()->desc;
        for (i32 y = 0; y < h; ++y)
            for (i32 x = 0; x < w * d.bytesPerPixel; ++x) d.Row(y)[x] = static_cast<u8>(rng.Next());
    }
    src.GetImpl()->CreateAlpha();
    const BitmapDesc& sd = src.GetImpl()->desc;
    for (i32 y = 0; y < h; ++y) {
        u8* a = sd.alphaFirstRow + static_cast<i64>(y) * sd.alphaRowStep;
        for (i32 x = 0; x < w;) {
            const i32 run = std::min<i32>(w - x, 1 + static_cast<i32>(rng.Below(40)));
            const u32 kind = rng.Below(3);
            for (i32 k = 0; k < run; ++k, ++x)
                a[x] = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<u8>(rng.Next());
        }
    }
    BitmapDesc& dd = dst.GetImpl()->desc;
    const pix::fx::EffectPath& p = pix::fx::kAlphaPaths[path];
    *ran = !p.reference && p.usable() && pix::fx::Covers(p, depth, true, 0, false);
    if (!*ran)
        pix::fx::ref::BlitAlpha(&dd, 0, 0, &src.GetImpl()->desc, 0, 0, w, h, 0, 0, false);
    else
        p.byDepth[depth](&dd, 0, 0, &src.GetImpl()->desc, 0, 0, w, h, 0, 0);
    std::vector<u8> out;
    for (i32 y = 0; y < h; ++y) out.insert(out.end(), dd.Row(y), dd.Row(y) + w * dd.bytesPerPixel);
    return out;
}

TEST(BlitRandom, AlphaRowsOverRunsOfClearAndFullAlpha) {
    const int replay = ReplayCase("KORVEL_ALPHA_RUN_CASE");
    const int first = replay >= 0 ? replay : 0, last = replay >= 0 ? replay + 1 : 800;
    for (int n = first; n < last; ++n) {
        bool ran = false;
        const std::vector<u8> want = AlphaRunCase(n, pix::fx::kAlphaPathCount - 1, &ran);
        for (int i = 0; i < pix::fx::kAlphaPathCount; ++i) {
            const std::vector<u8> got = AlphaRunCase(n, i, &ran);
            if (ran)
                ASSERT_EQ(got, want) << pix::fx::kAlphaPaths[i].name << ", case " << n
                                     << "; replay with KORVEL_ALPHA_RUN_CASE=" << n;
        }
    }
}

TEST(BlitRandom, WideRowsMatchTheReference) {
#if defined(_WIN32)
    constexpr int kWideCases = 2000;
#else
    constexpr int kWideCases = 20000;
#endif
    const int replay = ReplayCase("KORVEL_BLIT_WIDE_CASE");
    u64 checksum = 0;
    const int first = replay >= 0 ? replay : 0, last = replay >= 0 ? replay + 1 : kWideCases;
    for (int n = first; n < last; ++n) {
        const std::string failure = RunCase(n, replay >= 0, &checksum, true);
        ASSERT_TRUE(failure.empty()) << "wide case " << n << ": " << failure
                                     << "; replay with KORVEL_BLIT_WIDE_CASE=" << n;
    }
}

}  // namespace
}  // namespace korvel
