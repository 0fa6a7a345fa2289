// The PNG plug-in's widening of RGB rows (plugins/png/png_rows.h): every routine of its table
// against the plain loop on seeded random rows of every short width (where the vector loop's end
// and the plain tail meet) and some long ones. Rows are allocated at their exact size, so that
// AddressSanitizer sees a read past the end; the bytes after the output row must stay as they
// were. KORVEL_PNG_ROWS_CASE=n replays one case.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "../../plugins/png/png_rows.h"

using namespace korvel;
namespace rows = korvel::plugin::png_rows;

namespace {

struct Case {
    std::vector<u8> src;
    int width;
};

Case MakeCase(int n) {
    std::mt19937 rng(static_cast<u32>(n) * 2654435761u + 17);
    const int width = n < 64 ? n + 1 : 64 + static_cast<int>(rng() % 4000);
    Case c{std::vector<u8>(static_cast<size_t>(width) * 3), width};
    for (u8& b : c.src) b = static_cast<u8>(rng());
    return c;
}

std::vector<u8> Widen(rows::WidenRow widen, const Case& c) {
    std::vector<u8> out(static_cast<size_t>(c.width) * 4 + 16, 0xA5);
    widen(out.data(), c.src.data(), c.width);
    return out;
}

}  // namespace

TEST(PngRows, EveryRoutineWidensAsThePlainLoop) {
    const char* v = std::getenv("KORVEL_PNG_ROWS_CASE");
    const int replay = v != nullptr ? std::atoi(v) : -1;
    const int first = replay >= 0 ? replay : 0, last = replay >= 0 ? replay + 1 : 400;
    // The plain loop itself, on one pixel: blue first, a fourth byte of 0.
    const u8 rgb[3] = {0x11, 0x22, 0x33};
    u8 bgrx[4] = {9, 9, 9, 9};
    rows::WidenPlain(bgrx, rgb, 1);
    EXPECT_EQ(bgrx[0], 0x33);
    EXPECT_EQ(bgrx[1], 0x22);
    EXPECT_EQ(bgrx[2], 0x11);
    EXPECT_EQ(bgrx[3], 0);
    int ran = 0;
    for (int i = 0; i < rows::kWidenPathCount - 1; ++i) {
        const rows::WidenPath& path = rows::kWidenPaths[i];
        if (!path.usable()) continue;
        ++ran;
        for (int n = first; n < last; ++n) {
            const Case c = MakeCase(n);
            ASSERT_EQ(Widen(path.widen, c), Widen(rows::WidenPlain, c))
                << path.name << ", case " << n << " (width " << c.width << "); replay with KORVEL_PNG_ROWS_CASE=" << n;
        }
    }
#if defined(__x86_64__)
    EXPECT_GT(ran, 0) << "no vector routine usable on this processor";
#endif
}
