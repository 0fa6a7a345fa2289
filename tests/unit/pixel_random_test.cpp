// Seeded random comparison of every faster path with the reference routines. Case n derives all
// of its parameters from n alone; each case runs the reference and each path on identical buffers
// fenced by guard bytes, and the reference outputs are folded into one checksum.
//
// KORVEL_REPLAY_CASE=n runs case n alone and prints what it does.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "surface/pixel_formats.h"

namespace korvel {
namespace {

constexpr int kCases = 3000;
constexpr i32 kBitsOf[5] = {8, 15, 16, 24, 32};
constexpr size_t kGuard = 48;

// The checksum of all reference outputs. It changes only when the reference routines, or the way
// cases are drawn, change on purpose; the failure message prints the new value.
constexpr u64 kExpectedChecksum = 0x5D41888AC15020F6ull;

using test::Rng;

u8 GuardByte(size_t i) { return static_cast<u8>(0xA5 ^ (i * 29)); }

// Pixels of one image between two guard zones; copies keep the layout (offsets, not pointers).
struct Buffer {
    std::vector<u8> mem;
    i32 width = 0, height = 0, stride = 0, bpp = 1;
    bool bottomUp = false;

    void Init(Rng& rng, int depth, i32 w, i32 h) {
        width = w;
        height = h;
        bpp = pix::kBppOfDepth[depth];
        stride = w * bpp + rng.Below(8);
        bottomUp = rng.Coin();
        mem.resize(2 * kGuard + static_cast<size_t>(stride) * h);
        for (size_t i = 0; i < mem.size(); ++i)
            mem[i] =
                i < kGuard || i >= mem.size() - kGuard ? GuardByte(i) : static_cast<u8>(rng.Next());
    }
    BitmapDesc Desc(int depth, u32 key) {
        BitmapDesc d{};
        d.width = width;
        d.height = height;
        d.clipRight = width;
        d.clipBottom = height;
        d.bits = kBitsOf[depth];
        d.depthIndex = depth;
        d.bytesPerPixel = bpp;
        d.transparentRaw = key;
        d.pixelBlock = mem.data() + kGuard;
        d.rowSize = static_cast<u32>(stride);
        d.firstRow = d.pixelBlock + (bottomUp ? static_cast<i64>(height - 1) * stride : 0);
        d.rowStep = bottomUp ? -stride : stride;
        d.bottomUp = bottomUp;
        d.routines = kPixelRoutines[depth];
        return d;
    }
    bool GuardsIntact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (mem[i] != GuardByte(i) || mem[mem.size() - 1 - i] != GuardByte(mem.size() - 1 - i))
                return false;
        return true;
    }
    // Source pixels: mostly the key, in runs, so that keyed copies and coding have work to do.
    void PaintKeyed(Rng& rng, u32 key, bool longRuns) {
        const BitmapDesc d = Desc(0, key);
        for (i32 y = 0; y < height; ++y) {
            i32 left = 0;
            bool opaque = false;
            for (i32 x = 0; x < width; ++x, --left) {
                if (left <= 0) {
                    opaque = !opaque;
                    left = longRuns && rng.Below(3) == 0 ? 200 + rng.Below(400) : 1 + rng.Below(12);
                }
                u8* p = d.firstRow + static_cast<i64>(y) * d.rowStep + static_cast<i64>(x) * bpp;
                pix::StoreRaw(p, bpp, key);
                if (opaque) p[rng.Below(bpp)] ^= static_cast<u8>(1 + rng.Below(255));
            }
        }
    }
};

u64 Fnv(u64 h, const std::vector<u8>& bytes) {
    for (u8 b : bytes) h = (h ^ b) * 0x100000001B3ull;
    return h;
}

enum Op { kFill, kCopy, kMove, kKeyed, kRleKeyed, kRleOpaque, kOpCount };
const char* const kOpNames[kOpCount] = {"fill", "copy", "move", "keyed", "rle keyed", "rle opaque"};

struct Rect {
    i32 x, y, w, h;
};

Rect RandomRect(Rng& rng, i32 width, i32 height) {
    Rect r;
    r.w = rng.Below(width + 1);
    r.h = rng.Below(height + 1);
    r.x = rng.Below(width - r.w + 1);
    r.y = rng.Below(height - r.h + 1);
    return r;
}

// One case: the destination after the reference, and after each path that differs from it.
struct Outcome {
    std::vector<u8> reference;
    bool referenceGuards = true;
    std::string failure;  // first path that differs, with the first differing byte
};

std::string Describe(const std::vector<u8>& got, const std::vector<u8>& want, const Buffer& b) {
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] == want[i]) continue;
        std::string where;
        if (i < kGuard || i >= got.size() - kGuard) {
            where = "guard";
        } else {
            const size_t k = i - kGuard;
            const i32 storedRow = static_cast<i32>(k / b.stride),
                      col = static_cast<i32>(k % b.stride);
            const i32 row = b.bottomUp ? b.height - 1 - storedRow : storedRow;
            where = col >= b.width * b.bpp
                        ? "padding of row " + std::to_string(row)
                        : "pixel " + std::to_string(col / b.bpp) + "," + std::to_string(row) +
                              " byte " + std::to_string(col % b.bpp);
        }
        char text[160];
        std::snprintf(text, sizeof text,
                      "first difference at offset %zu (%s): reference 0x%02X, got 0x%02X", i,
                      where.c_str(), want[i], got[i]);
        return text;
    }
    return "";
}

// Case shapes. kAny draws everything; the others narrow the draw to one path and are drawn from
// their own cases (kAny's draws, and so the checksum, do not depend on them).
enum class Shape {
    kAny,
    kWholeRows,  // run-length blits of whole source rows, as sprites are drawn
    kKeyed24,    // keyed copies at 24 bits, rows up to 700 pixels
};

Outcome RunCase(int n, bool verbose, Shape shape = Shape::kAny) {
    Rng rng{static_cast<u64>(n) * 0x2545F4914F6CDD1Dull + 1};
    int depth = rng.Below(5);
    Op op = static_cast<Op>(rng.Below(kOpCount));
    if (shape == Shape::kWholeRows) op = op % 2 ? kRleKeyed : kRleOpaque;
    if (shape == Shape::kKeyed24) {
        depth = 3;
        op = kKeyed;
    }
    const bool rle = op == kRleKeyed || op == kRleOpaque;
    const bool wide = rng.Below(shape == Shape::kAny ? 8 : 3) == 0;
    const i32 sw = 1 + rng.Below((rle || shape == Shape::kKeyed24) && wide ? 700 : 90),
              sh = 1 + rng.Below(10);
    const u32 key = static_cast<u32>(rng.Next()) & (rng.Coin() ? 0xFFFFFFFFu : 0x00FFFFFFu);
    const u32 colour = static_cast<u32>(rng.Next());
    const u32 flags = rng.Coin() ? DESC_FLAG_CPU_MMX : 0;

    Buffer src, dst;
    src.Init(rng, depth, sw, sh);
    src.PaintKeyed(rng, key, rle);
    if (shape == Shape::kAny) {
        // Height before width: the order the pinned checksum was drawn in.
        const i32 dh = 1 + rng.Below(10);
        const i32 dw = 1 + rng.Below(90);
        dst.Init(rng, depth, dw, dh);
    } else {
        // Wide enough for whole source rows.
        const i32 dw = sw + rng.Below(8);
        dst.Init(rng, depth, dw, 1 + rng.Below(10));
    }
    Rect s = RandomRect(rng, sw, sh);
    if (op == kFill || op == kMove) s = RandomRect(rng, dst.width, dst.height);
    if (shape == Shape::kWholeRows || (shape == Shape::kKeyed24 && rng.Coin())) {
        s.x = 0;
        s.w = sw;
    }
    // Destination corner: anywhere the rectangle still fits.
    const i32 w = op == kFill || op == kMove ? s.w : (s.w < dst.width ? s.w : dst.width);
    const i32 h = op == kFill || op == kMove ? s.h : (s.h < dst.height ? s.h : dst.height);
    const i32 dx = rng.Below(dst.width - w + 1), dy = rng.Below(dst.height - h + 1);

    if (verbose)
        std::printf(
            "case %d: %s, %d bits, source %dx%d stride %d%s, destination %dx%d stride %d%s, rect "
            "%d,%d %dx%d "
            "to %d,%d, key 0x%08X, colour 0x%08X, flags %u\n",
            n, kOpNames[op], kBitsOf[depth], sw, sh, src.stride, src.bottomUp ? " bottom-up" : "",
            dst.width, dst.height, dst.stride, dst.bottomUp ? " bottom-up" : "", s.x, s.y, w, h, dx,
            dy, key, colour, flags);

    std::vector<u8> block;
    BitmapDesc coded{};
    if (rle) {
        BitmapDesc sd = src.Desc(depth, key);
        block = test::CodeRows(*kPixelRoutines[depth], sd.firstRow, sw, sh, sd.rowStep, key);
        coded = sd;
        coded.pixelBlock = coded.firstRow = block.data();
        coded.routines = kRlePixelRoutines[depth];
    }

    // Runs one routine on a fresh copy of the destination.
    auto run = [&](auto&& routine) {
        Buffer out = dst;
        BitmapDesc od = out.Desc(depth, key);
        od.flags = flags;
        BitmapDesc sd = src.Desc(depth, key);
        routine(od, sd);
        return out;
    };

    Outcome result;
    struct Candidate {
        std::string name;
        Buffer out;
    };
    std::vector<Candidate> candidates;
    Buffer ref;
    switch (op) {
        case kFill: {
            auto with = [&](pix::FillFn f) {
                return run([&](BitmapDesc& od, BitmapDesc&) {
                    f(&od, s.x, s.y, od.rowStep, s.w, s.h, colour);
                });
            };
            ref = with(pix::kFillPaths[pix::kFillPathCount - 1].byDepth[depth]);
            for (int i = 0; i < pix::kFillPathCount - 1; ++i)
                if (pix::kFillPaths[i].usable())
                    candidates.push_back(
                        {pix::kFillPaths[i].name, with(pix::kFillPaths[i].byDepth[depth])});
            break;
        }
        case kCopy:
        case kMove: {
            auto with = [&](pix::BlitFn f) {
                return run([&](BitmapDesc& od, BitmapDesc& sd) {
                    f(&od, dx, dy, op == kMove ? &od : &sd, s.x, s.y, w, h);
                });
            };
            ref = with(pix::kCopyPaths[pix::kCopyPathCount - 1].blit);
            for (int i = 0; i < pix::kCopyPathCount - 1; ++i)
                if (pix::kCopyPaths[i].usable())
                    candidates.push_back({pix::kCopyPaths[i].name, with(pix::kCopyPaths[i].blit)});
            break;
        }
        case kKeyed: {
            auto with = [&](pix::BlitFn f) {
                return run(
                    [&](BitmapDesc& od, BitmapDesc& sd) { f(&od, dx, dy, &sd, s.x, s.y, w, h); });
            };
            ref = with(pix::kKeyedPaths[pix::kKeyedPathCount - 1].byDepth[depth]);
            for (int i = 0; i < pix::kKeyedPathCount - 1; ++i)
                if (pix::kKeyedPaths[i].usable())
                    candidates.push_back(
                        {pix::kKeyedPaths[i].name, with(pix::kKeyedPaths[i].byDepth[depth])});
            break;
        }
        case kRleKeyed:
        case kRleOpaque: {
            // The coded image must blit exactly like the image it was coded from.
            const bool keyed = op == kRleKeyed;
            const pix::BlitFn plain =
                keyed ? pix::kKeyedPaths[pix::kKeyedPathCount - 1].byDepth[depth]
                      : pix::ref::BlitOpaque;
            ref = run(
                [&](BitmapDesc& od, BitmapDesc& sd) { plain(&od, dx, dy, &sd, s.x, s.y, w, h); });
            candidates.push_back({"run-length", run([&](BitmapDesc& od, BitmapDesc&) {
                                      const PixelRoutines& t = *kRlePixelRoutines[depth];
                                      (keyed ? t.blitTransparent : t.blitOpaque)(
                                          &od, dx, dy, &coded, s.x, s.y, w, h);
                                  })});
            // And every row of the coded keyed table, its reference included.
            for (int i = 0; keyed && i < pix::kCodedKeyedPathCount; ++i) {
                const pix::CodedKeyedPath& p = pix::kCodedKeyedPaths[i];
                if (!p.usable()) continue;
                candidates.push_back({p.name, run([&](BitmapDesc& od, BitmapDesc&) {
                                          p.byDepth[depth](&od, dx, dy, &coded, s.x, s.y, w, h);
                                      })});
            }
            break;
        }
        default:
            break;
    }
    result.reference = ref.mem;
    result.referenceGuards = ref.GuardsIntact();
    for (const Candidate& c : candidates) {
        const std::string diff = Describe(c.out.mem, ref.mem, ref);
        if (verbose)
            std::printf("  %s: %s\n", c.name.c_str(),
                        diff.empty() ? "same as the reference" : diff.c_str());
        if (!diff.empty() && result.failure.empty()) result.failure = c.name + ": " + diff;
    }
    return result;
}

int ReplayCase() {
    const char* v = std::getenv("KORVEL_REPLAY_CASE");
    return v != nullptr && *v != '\0' ? std::atoi(v) : -1;
}

// Runs the cases of one narrowed shape; every path must match the reference.
void RunShape(Shape shape, int cases) {
    const int replay = ReplayCase();
    const int first = replay >= 0 ? replay : 0, last = replay >= 0 ? replay + 1 : cases;
    for (int n = first; n < last; ++n) {
        const Outcome o = RunCase(n, replay >= 0, shape);
        ASSERT_TRUE(o.referenceGuards)
            << "case " << n
            << ": the reference wrote outside its buffer; replay with KORVEL_REPLAY_CASE=" << n;
        ASSERT_TRUE(o.failure.empty())
            << "case " << n << ": " << o.failure << "; replay with KORVEL_REPLAY_CASE=" << n;
    }
}

TEST(PixelRandom, WholeRowRunLengthBlitsMatchTheReference) { RunShape(Shape::kWholeRows, 1000); }

TEST(PixelRandom, ThreeByteKeyedCopiesMatchTheReference) { RunShape(Shape::kKeyed24, 1000); }

TEST(PixelRandom, FastPathsMatchTheReference) {
    const int replay = ReplayCase();
    u64 checksum = 0xCBF29CE484222325ull;
    const int first = replay >= 0 ? replay : 0, last = replay >= 0 ? replay + 1 : kCases;
    for (int n = first; n < last; ++n) {
        const Outcome o = RunCase(n, replay >= 0);
        ASSERT_TRUE(o.referenceGuards)
            << "case " << n
            << ": the reference wrote outside its buffer; replay with KORVEL_REPLAY_CASE=" << n;
        ASSERT_TRUE(o.failure.empty())
            << "case " << n << ": " << o.failure << "; replay with KORVEL_REPLAY_CASE=" << n;
        checksum = Fnv(checksum, o.reference);
    }
    if (replay < 0) {
        EXPECT_EQ(checksum, kExpectedChecksum)
            << "reference outputs changed: checksum is now 0x" << std::hex << checksum;
    }
}

}  // namespace
}  // namespace korvel
