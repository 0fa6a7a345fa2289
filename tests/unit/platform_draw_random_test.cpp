// Seeded random shapes compared with Wine's GDI. Each case number is the seed of a small DIB section
// (8 bits with a random colour table, 5-5-5, 5-6-5, 24 or 32 bits, either row order, random
// pixels), a DC state (window origin, clip rectangle, pen of width 0 to 9 or the null pen, solid or
// null brush, polygon fill mode) and one to three shapes (Rectangle, Ellipse, Polygon, LineTo,
// FillRect) placed partly outside the bitmap. Each case's pixels are hashed and the hashes folded
// into one checksum. On Windows the test prints the checksum and asserts nothing (only Wine was
// measured); on Linux the headless GDI must give the checksum measured under Wine 8.
//
// Replay a single case verbosely: KORVEL_RANDOM_DRAW_CASE=n (then the checksum is not checked).
// KORVEL_RANDOM_DRAW_LIST=1 prints every case's hash, for comparing two builds case by case.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/plat.h"
#include "platform/plat_draw.h"
#include "unit/platform_test_support.h"

using namespace platform_test;

namespace {

constexpr unsigned kCases = 4000;
constexpr std::uint32_t kWineChecksum = 0x420FF287;  // measured under Wine 8.0 (Debian)

int Draw(std::mt19937& rng, int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); }

DibSpec RandomSpec(std::mt19937& rng) {
    static const int depths[] = {8, 16, 16, 24, 32};
    const int depth = depths[rng() % 5];
    const int width = Draw(rng, 1, 40);
    const int height = Draw(rng, 1, 40);
    DibSpec s = Spec(depth, width, height);
    if (rng() % 2) s.height = -s.height;
    if (s.bits == 16 && rng() % 2) {
        s.compression = plat::BI_BITFIELDS;
        s.masks[0] = 0xF800, s.masks[1] = 0x07E0, s.masks[2] = 0x001F;
    }
    if (s.bits == 8)
        for (int i = 0; i < 256; ++i) s.colours.push_back(Quad(rng() & 0xFFFFFF));
    return s;
}

std::uint32_t HashPixels(const Dib& d, const DibSpec& s) {
    const std::uint32_t care = s.bits == 16 && s.compression == plat::BI_RGB ? 0x7FFF : s.bits == 32 ? 0xFFFFFF : 0xFFFFFFFF;
    Hasher h;
    for (int y = 0; y < d.height(); ++y)
        for (int x = 0; x < d.width(); ++x) h.add(RawPixel(d, s.bits, x, y) & care);
    return h.h;
}

void PrintPixels(const Dib& d, const DibSpec& s) {
    for (int y = 0; y < d.height(); ++y) {
        for (int x = 0; x < d.width(); ++x) std::printf(" %06x", RawPixel(d, s.bits, x, y) & 0xFFFFFF);
        std::printf("\n");
    }
}

// A colour that often repeats between cases, so that 8-bit tables have exact matches.
plat::COLORREF RandomColour(std::mt19937& rng) {
    if (rng() % 2) return rng() & 0xFFFFFF;
    const unsigned b = rng() % 4 * 85, g = rng() % 4 * 85, r = rng() % 4 * 85;
    return Rgb(r, g, b);
}

std::uint32_t RunCase(unsigned seed, bool verbose) {
    std::mt19937 rng(seed);
    const DibSpec spec = RandomSpec(rng);
    Dib dib(spec);
    if (!dib.ok()) return 0;
    for (int i = 0; i < dib.stride() * dib.height(); ++i) dib.bytes()[i] = static_cast<std::uint8_t>(rng());
    const int w = dib.width(), h = dib.height();
    plat::HDC dc = dib.dc();

    const int originX = rng() % 4 == 0 ? Draw(rng, -5, 5) : 0;
    const int originY = rng() % 4 == 0 ? Draw(rng, -5, 5) : 0;
    plat::SetWindowOrgEx(dc, originX, originY, nullptr);
    if (rng() % 4 == 0) {
        const int cl = Draw(rng, -3, w), ct = Draw(rng, -3, h);
        const int cr = Draw(rng, -3, w + 3), cb = Draw(rng, -3, h + 3);
        plat::IntersectClipRect(dc, cl, ct, cr, cb);
        if (verbose) std::printf("clip %d,%d %d,%d\n", cl, ct, cr, cb);
    }
    // 0: the null pen; 1-3: width 0 or 1; 4-6: wider; 7: PS_INSIDEFRAME.
    const int penKind = static_cast<int>(rng() % 8);
    const int wide = rng() % 4 == 0 ? Draw(rng, 10, 24) : Draw(rng, 2, 9);
    const int penWidth = penKind <= 1 ? 0 : penKind <= 3 ? 1 : wide;
    const plat::COLORREF penColour = RandomColour(rng);
    const int penStyle = penKind == 0 ? plat::PS_NULL : penKind == 7 ? plat::PS_INSIDEFRAME : plat::PS_SOLID;
    plat::HPEN pen = plat::CreatePen(penStyle, penWidth, penColour);
    const bool nullBrush = rng() % 4 == 0;
    const plat::COLORREF brushColour = RandomColour(rng);
    plat::HBRUSH brush = nullBrush ? plat::GetStockObject(plat::NULL_BRUSH) : plat::CreateSolidBrush(brushColour);
    plat::HGDIOBJ oldPen = plat::SelectObject(dc, pen);
    plat::HGDIOBJ oldBrush = plat::SelectObject(dc, brush);
    const int fillMode = rng() % 2 ? plat::WINDING : plat::ALTERNATE;
    plat::SetPolyFillMode(dc, fillMode);
    if (verbose)
        std::printf("case %u: %d bits%s %dx%d origin %d,%d pen %d width %d %06x brush %s %06x mode %d\n", seed, spec.bits,
                    spec.compression == plat::BI_BITFIELDS ? " 565" : "", w, spec.height, originX, originY, penKind,
                    penWidth, penColour, nullBrush ? "null" : "solid", brushColour, fillMode);

    Hasher out;
    // One case in eight reaches far outside the bitmap: long clipped lines and huge shapes.
    const int reach = rng() % 8 == 0 ? 3000 : 6;
    const int shapes = Draw(rng, 1, 3);
    for (int n = 0; n < shapes; ++n) {
        const int op = static_cast<int>(rng() % 5);
        const int x1 = Draw(rng, -reach, w + reach), y1 = Draw(rng, -reach, h + reach);
        const int x2 = Draw(rng, -reach, w + reach), y2 = Draw(rng, -reach, h + reach);
        int result = 0;
        switch (op) {
        case 0: result = plat::Rectangle(dc, x1, y1, x2, y2); break;
        case 1: {
            // Wine leaves the last rows of very narrow filled ellipses undefined (its region
            // algorithm stops short): those are not compared.
            const int inset = penStyle == plat::PS_INSIDEFRAME ? penWidth - 1 : 0;
            const int ew = std::abs(x2 - x1) - inset, eh = std::abs(y2 - y1) - inset;
            if (!nullBrush && ew > 2 && static_cast<long long>(eh) >= 2LL * (ew - 1) * (ew - 1)) {
                result = -1;
                break;
            }
            result = plat::Ellipse(dc, x1, y1, x2, y2);
            break;
        }
        case 2: {
            std::vector<plat::POINT> points(static_cast<std::size_t>(Draw(rng, 2, 8)));
            for (plat::POINT& p : points) {
                const int px = Draw(rng, -reach, w + reach), py = Draw(rng, -reach, h + reach);
                p = plat::POINT{px, py};
            }
            result = plat::Polygon(dc, points.data(), static_cast<int>(points.size()));
            if (verbose) {
                std::printf("  polygon");
                for (const plat::POINT& p : points) std::printf(" %d,%d", p.x, p.y);
                std::printf("\n");
            }
            break;
        }
        case 3:
            plat::MoveToEx(dc, x1, y1, nullptr);
            result = plat::LineTo(dc, x2, y2);
            break;
        default: {
            const plat::RECT r{x1, y1, x2, y2};
            result = plat::FillRect(dc, &r, brush);
            break;
        }
        }
        if (verbose) std::printf("  op %d (%d,%d)-(%d,%d) -> %d\n", op, x1, y1, x2, y2, result);
        out.add(static_cast<std::uint32_t>(result));
    }
    out.add(HashPixels(dib, spec));
    if (verbose) PrintPixels(dib, spec);

    plat::SelectObject(dc, oldPen);
    plat::SelectObject(dc, oldBrush);
    plat::DeleteObject(pen);
    plat::DeleteObject(brush);
    plat::SelectClipRgn(dc, nullptr);
    return out.h;
}

}  // namespace

TEST(PlatformDraw, RandomShapesMatchWine) {
    if (const char* only = std::getenv("KORVEL_RANDOM_DRAW_CASE")) {
        std::printf("hash %08x\n", RunCase(static_cast<unsigned>(std::atoi(only)), true));
        return;
    }
    const bool list = std::getenv("KORVEL_RANDOM_DRAW_LIST") != nullptr;
    Hasher checksum;
    for (unsigned seed = 1; seed <= kCases; ++seed) {
        const std::uint32_t hash = RunCase(seed, false);
        if (list) std::printf("%u %08x\n", seed, hash);
        checksum.add(seed);
        checksum.add(hash);
    }
    std::printf("random shapes: %u cases, checksum %08x\n", kCases, checksum.h);
#if !defined(_WIN32)
    EXPECT_EQ(checksum.h, kWineChecksum);
#endif
}
