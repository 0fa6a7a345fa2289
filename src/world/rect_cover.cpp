// The union of a set of rectangles as disjoint rectangles, for copies that must touch every pixel
// of the union once and nothing outside it.
#include <algorithm>
#include <vector>

#include "surface/pixel_formats.h"
#include "world/sprites_internal.h"

namespace korvel::detail {
namespace {
bool gMergeAllowed = true;
}

void UseMergedBackgroundCopies(bool on) { gMergeAllowed = on; }

bool MergedBackgroundCopies() {
    static const bool reference = pix::ReferenceRequested();
    return gMergeAllowed && !reference;
}

void CoverUnion(const std::vector<SpriteRect>& in, std::vector<SpriteRect>& out) {
    out.clear();
    // A bit per pixel of the bounding box, set under every rectangle; each row's runs of set bits
    // then continue the rectangle of the row above that had exactly the same run, or start one.
    // Callers cut only rectangles that pile up, so the map stays smaller than what they cover.
    bool any = false;
    SpriteRect box{};
    for (const SpriteRect& r : in) {
        if (r.left >= r.right || r.top >= r.bottom) continue;
        box = any ? SpriteRect{std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
                               std::max(box.bottom, r.bottom)}
                  : r;
        any = true;
    }
    if (!any) return;
    const i64 width = static_cast<i64>(box.right) - box.left, height = static_cast<i64>(box.bottom) - box.top;
    const size_t words = static_cast<size_t>((width + 63) / 64);
    std::vector<u64> bits(words * static_cast<size_t>(height), 0);
    for (const SpriteRect& r : in) {
        if (r.left >= r.right || r.top >= r.bottom) continue;
        const i64 a = static_cast<i64>(r.left) - box.left, b = static_cast<i64>(r.right) - box.left;
        const size_t wa = static_cast<size_t>(a >> 6), wb = static_cast<size_t>((b - 1) >> 6);
        const u64 first = ~0ull << (a & 63), last = ~0ull >> (63 - ((b - 1) & 63));
        for (i64 y = static_cast<i64>(r.top) - box.top; y < static_cast<i64>(r.bottom) - box.top; ++y) {
            u64* row = &bits[static_cast<size_t>(y) * words];
            if (wa == wb) {
                row[wa] |= first & last;
                continue;
            }
            row[wa] |= first;
            for (size_t w = wa + 1; w < wb; ++w) row[w] = ~0ull;
            row[wb] |= last;
        }
    }
    struct Open {
        i32 left, right, top;
    };
    std::vector<Open> open, next;
    for (i64 y = 0; y < height; ++y) {
        const i32 at = static_cast<i32>(box.top + y);
        const u64* row = &bits[static_cast<size_t>(y) * words];
        next.clear();
        size_t o = 0;
        auto run = [&](i64 a, i64 b) {
            const i32 l = static_cast<i32>(box.left + a), r = static_cast<i32>(box.left + b);
            for (; o < open.size() && open[o].left < l; ++o) out.push_back({open[o].left, open[o].top, open[o].right, at});
            if (o < open.size() && open[o].left == l && open[o].right == r)
                next.push_back(open[o++]);
            else
                next.push_back({l, r, at});
        };
        bool inRun = false;
        i64 start = 0;
        for (size_t w = 0; w < words; ++w) {
            // Transitions within the word: look for a set bit outside a run, a clear one inside.
            u64 x = inRun ? ~row[w] : row[w];
            int from = 0;
            while (from < 64) {
                const u64 m = x & (~0ull << from);
                if (m == 0) break;
                const int t = __builtin_ctzll(m);
                const i64 pos = static_cast<i64>(w) * 64 + t;
                if (inRun) run(start, pos); else start = pos;
                inRun = !inRun;
                x = ~x;
                from = t;
            }
        }
        if (inRun) run(start, width);
        for (; o < open.size(); ++o) out.push_back({open[o].left, open[o].top, open[o].right, at});
        std::swap(open, next);
    }
    for (const Open& o : open) out.push_back({o.left, o.top, o.right, box.bottom});
}

}  // namespace korvel::detail
