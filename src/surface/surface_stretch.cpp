// Stretching a rectangle of one surface onto a rectangle of another: point sampling and the
// weighted resampling filter.
#include <algorithm>
#include <cmath>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "korvel/memory.h"
#include "surface/pixel_formats.h"
#include "surface/resample_kernels.h"
#include "surface/surface_classes.h"

namespace korvel {
namespace {

constexpr u32 kStretchResample = 1;
constexpr u32 kStretchKeyed = 2;
constexpr u32 kStretchAlpha = 4;
constexpr u32 kBlitTransparent = 1;
constexpr u32 kBlitCopyAlpha = 2;

constexpr u64 kOne = 0x10000;  // 1.0 in 16.16
// A filtered pixel whose window carries at least this much transparent weight (0.6875) becomes
// the key colour.
constexpr u32 kKeyedThreshold = 0xB000;

// Owns a surface made here; released with the scope.
struct OwnedSurface {
    cSurfaceImpl* p = nullptr;
    explicit OwnedSurface(cSurfaceImpl* impl) : p(impl) {}
    OwnedSurface(const OwnedSurface&) = delete;
    OwnedSurface& operator=(const OwnedSurface&) = delete;
    ~OwnedSurface() { cSurfaceImpl::Destroy(p); }
};

// Holds a lock for the scope. Take fails when the surface cannot be locked or, locked, shows no
// pixels; the lock is released either way.
class ScopedLock {
public:
    ScopedLock() = default;
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;
    ~ScopedLock() {
        if (locked_ != nullptr) locked_->Unlock();
    }
    bool Take(cSurfaceImpl* s) {
        if (!s->Lock()) return false;
        locked_ = s;
        return s->desc.firstRow != nullptr;
    }

private:
    cSurfaceImpl* locked_ = nullptr;
};

// --- point sampling ---

// Destination indices, counted from the destination rectangle's corner, that lie inside the
// clip: columns [colLo, colHi), rows [rowLo, rowHi). The stepping always runs over the whole
// rectangle, so what lands inside the window does not depend on the window.
struct Window {
    i32 colLo, colHi, rowLo, rowHi;
};

struct Plane {
    u8* first;  // top row
    i64 step;   // signed row step
};

template <int Bpp>
inline void PutRun(u8* at, const u8* pixel, i64 count) {
    if constexpr (Bpp == 1) {
        std::memset(at, *pixel, static_cast<size_t>(count));
    } else {
        for (i64 i = 0; i < count; ++i) std::memcpy(at + i * Bpp, pixel, Bpp);
    }
}

// One destination row of dw pixels from one source row of sw pixels: put(k, j, n) is told that
// destination indices [j, j + n) take source pixel k, for the runs that meet [lo, hi), in order.
// Enlarging gives each source pixel (a >> 16) indices; shrinking gives each group's first pixel
// one. Truncated steps leave indices due at the end: they take the last source pixel (enlarging)
// or the first pixel of the unfinished group.
template <class Put>
void PointSteps(i32 sw, i32 dw, u64 xstep, i32 lo, i32 hi, Put&& put) {
    auto run = [&](i32 k, i64 j, i64 n) {
        const i64 from = j > lo ? j : lo;
        const i64 to = j + n < hi ? j + n : hi;
        if (from < to) put(k, from, to - from);
    };
    i64 j = 0, left = dw;
    u64 a = xstep;
    if (xstep >= kOne) {
        for (i32 k = 0; k < sw && left > 0 && j < hi; ++k) {
            i64 n = static_cast<i64>(a >> 16);
            a &= 0xFFFF;
            if (n > left) n = left;
            run(k, j, n);
            j += n;
            left -= n;
            a += xstep;
        }
        if (left > 0) run(sw - 1, j, left);
    } else {
        i32 group = -1;  // first pixel of the group being counted; -1 while it is empty
        for (i32 k = 0; k < sw && left > 0 && j < hi; ++k) {
            if (group < 0) group = k;
            if (a >= kOne) {
                run(group, j, 1);
                ++j;
                --left;
                a &= 0xFFFF;
                group = -1;
            }
            a += xstep;
        }
        // The group is empty when the last source pixel closed one: that pixel's row has no
        // pixel after it to take.
        if (left > 0) run(group >= 0 ? group : sw - 1, j, left);
    }
}

// The plain row: out addresses destination index lo; each run is written as it is stepped.
template <int Bpp>
void PointRow(const u8* src, i32 sw, u8* out, i32 dw, u64 xstep, i32 lo, i32 hi) {
    PointSteps(sw, dw, xstep, lo, hi, [&](i32 k, i64 from, i64 n) {
        PutRun<Bpp>(out + (from - lo) * Bpp, src + static_cast<i64>(k) * Bpp, n);
    });
}

// The fast row: the same steps taken once per stretch into a column map (source pixel of each
// destination index in [lo, hi)), then every row gathered through it.
std::vector<i32> ColumnMap(i32 sw, i32 dw, u64 xstep, i32 lo, i32 hi) {
    std::vector<i32> map(static_cast<size_t>(hi - lo));
    PointSteps(sw, dw, xstep, lo, hi, [&](i32 k, i64 from, i64 n) {
        std::fill_n(map.begin() + (from - lo), n, k);
    });
    return map;
}

// wide: how many of the first map entries have a source pixel after them in the row (the map
// never falls), which lets a 3-byte pixel be read as four bytes.
template <int Bpp>
void GatherRow(const u8* src, const i32* map, i32 count, i32 wide, u8* out) {
    using Unit = std::conditional_t<Bpp == 4, u32, std::conditional_t<Bpp == 2, u16, u8>>;
    if constexpr (Bpp == 3) {
        // Each pixel but the last is stored as four bytes, the fourth overwritten by the next
        // pixel, so the stores go in order. Four loads before their stores: the gathers do not
        // wait on each other. Past `wide`, reads stay inside the source pixel.
        const i32 fast = wide < count - 1 ? wide : count - 1;
        auto word = [&](i32 i) {
            u32 v;
            std::memcpy(&v, src + static_cast<i64>(map[i]) * 3, 4);
            return v;
        };
        i32 i = 0;
        for (; i + 4 <= fast; i += 4) {
            const u32 a = word(i), b = word(i + 1), c = word(i + 2), e = word(i + 3);
            u8* o = out + 3 * static_cast<i64>(i);
            std::memcpy(o, &a, 4);
            std::memcpy(o + 3, &b, 4);
            std::memcpy(o + 6, &c, 4);
            std::memcpy(o + 9, &e, 4);
        }
        for (; i < fast; ++i) {
            const u32 v = word(i);
            std::memcpy(out + 3 * static_cast<i64>(i), &v, 4);
        }
        for (; i + 1 < count; ++i) {
            const u8* p = src + static_cast<i64>(map[i]) * 3;
            u16 lo;
            std::memcpy(&lo, p, 2);
            const u32 v = lo | static_cast<u32>(p[2]) << 16;
            std::memcpy(out + 3 * static_cast<i64>(i), &v, 4);
        }
        for (; i < count; ++i) {
            const u8* p = src + static_cast<i64>(map[i]) * 3;
            out[3 * i] = p[0];
            out[3 * i + 1] = p[1];
            out[3 * i + 2] = p[2];
        }
    } else {
        auto at = [&](i32 i) {
            Unit v;
            std::memcpy(&v, src + static_cast<i64>(map[i]) * Bpp, Bpp);
            return v;
        };
        i32 i = 0;
        // Four loads before their stores: the gathers do not wait on each other.
        for (; i + 4 <= count; i += 4) {
            const Unit a = at(i), b = at(i + 1), c = at(i + 2), e = at(i + 3);
            std::memcpy(out + static_cast<i64>(i) * Bpp, &a, Bpp);
            std::memcpy(out + static_cast<i64>(i + 1) * Bpp, &b, Bpp);
            std::memcpy(out + static_cast<i64>(i + 2) * Bpp, &c, Bpp);
            std::memcpy(out + static_cast<i64>(i + 3) * Bpp, &e, Bpp);
        }
        for (; i < count; ++i) {
            const Unit a = at(i);
            std::memcpy(out + static_cast<i64>(i) * Bpp, &a, Bpp);
        }
    }
}

bool gPointReference = false;

// Vertically the last source row of each group is taken; a destination row that repeats its
// predecessor is copied from it when that row was written (inside the window), else produced
// again from the source row.
// With a `drawn` hook, d is one row (step 0) that each destination row i in turn is produced
// into, and drawn(i) is called once it holds row i; a repeated row is the one already there.
template <int Bpp, class Drawn = std::nullptr_t>
void PointStretch(Plane s, i32 sx, i32 sy, i32 sw, i32 sh, Plane d, i32 dx, i32 dy, i32 dw, i32 dh,
                  const Window& w, Drawn drawn = nullptr) {
    constexpr bool hooked = !std::is_same_v<Drawn, std::nullptr_t>;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    const u64 xstep = (static_cast<u64>(dw) << 16) / static_cast<u64>(sw);
    const u64 ystep = (static_cast<u64>(dh) << 16) / static_cast<u64>(sh);
    const size_t rowBytes = static_cast<size_t>(w.colHi - w.colLo) * Bpp;
    auto srcRow = [&](i32 r) { return s.first + (static_cast<i64>(sy) + r) * s.step + static_cast<i64>(sx) * Bpp; };
    auto dstRow = [&](i64 i) {
        return d.first + (static_cast<i64>(dy) + i) * d.step + (static_cast<i64>(dx) + w.colLo) * Bpp;
    };
    // The column map, unless the plain rows are asked for or it cannot be had.
    std::vector<i32> map;
    static const bool reference = pix::ReferenceRequested();
    if (!gPointReference && !reference) {
        try {
            map = ColumnMap(sw, dw, xstep, w.colLo, w.colHi);
        } catch (const std::bad_alloc&) {
            map.clear();
        }
    }
    const i32 wide = static_cast<i32>(std::lower_bound(map.begin(), map.end(), sw - 1) - map.begin());
    auto produce = [&](i64 i, i32 r) {
        if (i < w.rowLo || i >= w.rowHi) return;
        if (!map.empty())
            GatherRow<Bpp>(srcRow(r), map.data(), w.colHi - w.colLo, wide, dstRow(i));
        else
            PointRow<Bpp>(srcRow(r), sw, dstRow(i), dw, xstep, w.colLo, w.colHi);
        if constexpr (hooked) drawn(i);
    };
    // Destination rows [i, i + n) repeat row i − 1, which came from source row r.
    auto repeat = [&](i64 i, i64 n, i32 r) {
        const i64 from = i > w.rowLo ? i : w.rowLo;
        const i64 to = i + n < w.rowHi ? i + n : w.rowHi;
        for (i64 k = from; k < to; ++k) {
            if (k - 1 < w.rowLo) produce(k, r);
            else if constexpr (hooked) drawn(k);
            else std::memcpy(dstRow(k), dstRow(k - 1), rowBytes);
        }
    };
    i64 di = 0, left = dh;
    i32 lastTaken = -1;
    u64 acc = ystep;
    for (i32 r = 0; r < sh && left > 0 && di < w.rowHi; ++r) {
        if (acc < kOne) {
            acc += ystep;
            continue;
        }
        produce(di, r);
        lastTaken = r;
        ++di;
        --left;
        acc -= kOne;
        i64 n = static_cast<i64>(acc >> 16);
        if (n > left) n = left;
        repeat(di, n, r);
        di += n;
        left -= n;
        acc -= static_cast<u64>(n) << 16;
        acc += ystep;
    }
    if (left > 0 && di < w.rowHi) {
        if (lastTaken < 0) {
            produce(di, sh - 1);
            lastTaken = sh - 1;
            ++di;
            --left;
        }
        repeat(di, left, lastTaken);
    }
}

void PointStretchPlane(int bpp, Plane s, i32 sx, i32 sy, i32 sw, i32 sh, Plane d, i32 dx, i32 dy, i32 dw, i32 dh,
                       const Window& w) {
    switch (bpp) {
        case 1: PointStretch<1>(s, sx, sy, sw, sh, d, dx, dy, dw, dh, w); break;
        case 2: PointStretch<2>(s, sx, sy, sw, sh, d, dx, dy, dw, dh, w); break;
        case 3: PointStretch<3>(s, sx, sy, sw, sh, d, dx, dy, dw, dh, w); break;
        case 4: PointStretch<4>(s, sx, sy, sw, sh, d, dx, dy, dw, dh, w); break;
        default: break;
    }
}

// Keyed onto a surface of the same depth, without an alpha plane: each destination row is
// produced into a row of its own and drawn from there by the keyed blit, which gives the pixels
// of a stretch into a work surface drawn by the key, without the work surface. For 24 bits,
// whose keyed rows gain most from a row that stays in the first-level cache.
bool KeyedPointStretch24(const BitmapDesc& s, i32 sx, i32 sy, i32 sw, i32 sh, BitmapDesc& d, i32 dx, i32 dy,
                         i32 dw, i32 dh, const Window& w) {
    const i32 count = w.colHi - w.colLo;
    std::vector<u8> row;
    try {
        row.resize(static_cast<size_t>(count) * 3);
    } catch (const std::bad_alloc&) {
        return false;
    }
    BitmapDesc line = s;
    line.firstRow = line.pixelBlock = row.data();
    line.width = line.clipRight = count;
    line.height = line.clipBottom = 1;
    line.clipLeft = line.clipTop = 0;
    line.rowStep = 0;
    line.alphaBlock = line.alphaFirstRow = nullptr;
    PointStretch<3>(Plane{s.firstRow, s.rowStep}, sx, sy, sw, sh, Plane{row.data(), 0}, -w.colLo, 0, dw, dh, w,
                    [&](i64 i) {
                        s.routines->blitTransparent(&d, dx + w.colLo, static_cast<i32>(dy + i), &line, 0, 0, count, 1);
                    });
    return true;
}

// --- resampling ---

// One block per axis and pass: this header, count spans, then count × capacity weights (each
// span's at span index × capacity). Weights are 16.16 fractions summing to at most 1 per span.
struct ResampleSpan {
    i32* weights;
    i32 first;  // first and last contributing source index, both inclusive
    i32 last;
};

struct ResampleTable {
    ResampleSpan* spans;
    i32 capacity;
    i32 count;
};

#if KORVEL_ABI32
static_assert(sizeof(ResampleSpan) == 12 && sizeof(ResampleTable) == 12, "three 32-bit fields each");
#endif

// Weights for n source pixels onto m destination pixels; null when memory is short. Shrinking
// widens the kernel to the scale; destination pixel 0 samples at source position 0.
ResampleTable* BuildResampleTable(i32 n, i32 m) {
    if (n < 1 || m < 1) return nullptr;
    const double scale = static_cast<double>(m) / static_cast<double>(n);
    const double filterScale = scale < 1 ? scale : 1.0;
    const double support = scale < 1 ? 1 / scale : 1.0;
    const double capacityD = std::ceil(support) * 2 + 1;
    if (capacityD > static_cast<double>(kMaxBlockBytes / sizeof(double))) return nullptr;
    const u64 capacity = static_cast<u64>(capacityD);
    const u64 bytes = sizeof(ResampleTable) + static_cast<u64>(m) * (sizeof(ResampleSpan) + capacity * sizeof(i32));
    if (bytes > kMaxBlockBytes) return nullptr;
    void* block = nullptr;
    if (!AllocRetry(static_cast<size_t>(bytes), &block)) return nullptr;
    void* scratchBlock = nullptr;
    if (!AllocRetry(static_cast<size_t>(capacity * sizeof(double)), &scratchBlock)) {
        std::free(block);
        return nullptr;
    }
    double* const scratch = static_cast<double*>(scratchBlock);

    auto* table = static_cast<ResampleTable*>(block);
    table->spans = reinterpret_cast<ResampleSpan*>(table + 1);
    table->capacity = static_cast<i32>(capacity);
    table->count = m;
    i32* const weights = reinterpret_cast<i32*>(table->spans + m);
    const double inverse = 1 / scale;
    constexpr double kThird = 0.3333333333333333;
    const i64 cap = static_cast<i64>(capacity);

    for (i32 j = 0; j < m; ++j) {
        const double p = j * inverse;
        i64 first = static_cast<i64>(std::floor(p - support));
        if (first < 0) first = 0;
        i64 last = static_cast<i64>(std::ceil(p + support));
        if (last > n - 1) last = n - 1;
        if (last - first + 1 > cap) {
            if (first < n) ++first;
            else --last;
        }
        if (last - first + 1 > cap) last = first + cap - 1;  // never more than the slots
        i64 stored = 0;
        double sum = 0;
        for (i64 k = first; k <= last; ++k) {
            const double dist = std::fabs((p - static_cast<double>(k)) * filterScale);
            const double weight =
                dist < 1 ? filterScale * ((1 - dist) + 2 * (1 - dist) * (1 - dist)) * kThird : 0.0;
            if (weight == 0 && k == first) {
                ++first;  // the next weight takes this slot
                continue;
            }
            if (weight == 0 && k == last) {
                --last;
                break;
            }
            scratch[stored++] = weight;
            sum += weight;
        }
        ResampleSpan& span = table->spans[j];
        span.weights = weights + static_cast<i64>(j) * cap;
        span.first = static_cast<i32>(first);
        span.last = static_cast<i32>(first + stored - 1);
        for (i64 i = 0; i < stored; ++i) {
            const double w = sum > 0 ? scratch[i] / sum : scratch[i];
            span.weights[i] = static_cast<i32>(w * 65536.0);
        }
    }
    std::free(scratchBlock);
    return table;
}

// A line of 24-bit pixels (bytes blue, green, red) with a signed stride between pixels.
struct Line {
    const u8* at;
    i64 stride;
    const u8* Pixel(i32 k) const { return at + static_cast<i64>(k) * stride; }
};

inline bool IsKey(const u8* p, const u8* key) { return p[0] == key[0] && p[1] == key[1] && p[2] == key[2]; }

// One filtered pixel. Keyed: a key pixel gives its weight to the transparent sum and the colour
// of a neighbour inside the span (read as stored) to the mean, so that holes neither darken nor
// spread into the image; a mostly transparent window yields the key itself.
void FilterPixel(const Line& in, const ResampleSpan& span, const u8* key, u8* out) {
    u32 acc[3] = {0x8000, 0x8000, 0x8000};
    u32 transparent = 0;
    const i32 count = span.last - span.first + 1;
    for (i32 i = 0; i < count; ++i) {
        const i32 k = span.first + i;
        const u32 w = static_cast<u32>(span.weights[i]);
        const u8* p = in.Pixel(k);
        if (key != nullptr && IsKey(p, key)) {
            transparent += w;
            if (k != span.first) {
                p = in.Pixel(k - 1);
                if (IsKey(p, key) && k != span.last) p = in.Pixel(k + 1);
            } else if (count > 1) {
                p = in.Pixel(k + 1);
                if (IsKey(p, key) && count > 2) p = in.Pixel(k + 2);
            }
        }
        acc[0] += w * p[0];
        acc[1] += w * p[1];
        acc[2] += w * p[2];
    }
    if (key != nullptr && transparent >= kKeyedThreshold) {
        std::memcpy(out, key, 3);
        return;
    }
    for (int c = 0; c < 3; ++c) out[c] = static_cast<u8>((acc[c] > 0xFF0000u ? 0xFF0000u : acc[c]) >> 16);
}

// --- resampling on whole rows ---
// The filter above walks a line a pixel at a time and meets other depths through one-line
// surfaces and the converting blit. Here lines of 15-, 16-, 24- and 32-bit pixels are widened to
// 24 bits and narrowed back a row at a time, exactly as the converting blit does it, and the
// vertical pass runs along rows: each output row is the weighted sum of whole source rows. The
// sums are the same integers in another order, so the pixels are the same.

bool gResampleReference = false;

bool RowConvertible(const BitmapDesc& d) {
    return (d.bits == 15 || d.bits == 16 || d.bits == 24 || d.bits == 32) &&
           d.bytesPerPixel == (d.bits == 15 ? 2 : d.bits / 8);
}

// count pixels of the given depth into bytes blue, green, red.
void RowTo24(int bits, const u8* src, i32 count, u8* out) {
    if (bits == 24) {
        std::memcpy(out, src, static_cast<size_t>(count) * 3);
    } else if (bits == 32) {
        for (i32 i = 0; i < count; ++i) {
            out[3 * i] = src[4 * i];
            out[3 * i + 1] = src[4 * i + 1];
            out[3 * i + 2] = src[4 * i + 2];
        }
    } else {
        const bool five = bits == 15;
        for (i32 i = 0; i < count; ++i) {
            u16 v;
            std::memcpy(&v, src + 2 * i, 2);
            out[3 * i] = static_cast<u8>((v & 0x1F) << 3);
            out[3 * i + 1] = static_cast<u8>(five ? (v & 0x03E0) >> 2 : (v & 0x07E0) >> 3);
            out[3 * i + 2] = static_cast<u8>(five ? (v & 0x7C00) >> 7 : (v & 0xF800) >> 8);
        }
    }
}

// Bytes blue, green, red into count pixels of the given depth, stored as the converting copy
// stores them: the fourth byte of a 32-bit pixel 0, a colour that would pack to 0 at 15 or 16
// bits without being black as 1.
void RowFrom24(int bits, const u8* in, i32 count, u8* dst) {
    if (bits == 24) {
        std::memcpy(dst, in, static_cast<size_t>(count) * 3);
    } else if (bits == 32) {
        for (i32 i = 0; i < count; ++i) {
            const u32 v = in[3 * i] | static_cast<u32>(in[3 * i + 1]) << 8 | static_cast<u32>(in[3 * i + 2]) << 16;
            std::memcpy(dst + 4 * i, &v, 4);
        }
    } else {
        const bool five = bits == 15;
        for (i32 i = 0; i < count; ++i) {
            const u32 b = in[3 * i], g = in[3 * i + 1], r = in[3 * i + 2];
            u32 v = five ? (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3) : (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
            if (v == 0 && (b | g | r) != 0) v = 1;
            const u16 h = static_cast<u16>(v);
            std::memcpy(dst + 2 * i, &h, 2);
        }
    }
}

inline u8 Narrow(u32 acc) { return static_cast<u8>((acc > 0xFF0000u ? 0xFF0000u : acc) >> 16); }

// One row of m filtered pixels from a row of 24-bit pixels.
void FilterRow(const u8* in, const ResampleTable& table, const u8* key, u8* out) {
    const Line line{in, 3};
    for (i32 j = 0; j < table.count; ++j) {
        const ResampleSpan& span = table.spans[j];
        if (key != nullptr) {
            FilterPixel(line, span, key, out + 3 * static_cast<i64>(j));
            continue;
        }
        u32 b = 0x8000, g = 0x8000, r = 0x8000;
        const u8* p = in + 3 * static_cast<i64>(span.first);
        const i32 count = span.last - span.first + 1;
        for (i32 i = 0; i < count; ++i, p += 3) {
            const u32 w = static_cast<u32>(span.weights[i]);
            b += w * p[0];
            g += w * p[1];
            r += w * p[2];
        }
        out[3 * j] = Narrow(b);
        out[3 * j + 1] = Narrow(g);
        out[3 * j + 2] = Narrow(r);
    }
}


#if defined(__x86_64__)
// Weights split into high and low bytes (the high one at most 256) so that pairs of them fit the
// signed 16-bit multiply-adds: w × p = ((w >> 8) × p << 8) + (w & 255) × p, exactly.
struct SplitPair {
    __m128i hi, lo;
};
inline SplitPair Split(u32 w0, u32 w1) {
    return SplitPair{_mm_set1_epi32(static_cast<int>((w0 >> 8) | (w1 >> 8) << 16)),
                     _mm_set1_epi32(static_cast<int>((w0 & 255) | (w1 & 255) << 16))};
}
// pairs: 16-bit (p0, p1) pairs; adds p0 × w0 + p1 × w1 to each 32-bit lane.
inline __m128i AddPairs(__m128i acc, __m128i pairs, const SplitPair& w) {
    return _mm_add_epi32(acc, _mm_add_epi32(_mm_slli_epi32(_mm_madd_epi16(pairs, w.hi), 8), _mm_madd_epi16(pairs, w.lo)));
}
// Four accumulators shifted down to bytes in the low bytes of their 32-bit lanes, as narrowing
// packs take them: a sum above 0xFF0000 saturates to 255 there, as the clamp makes it.
inline __m128i Narrow4(__m128i acc) { return _mm_srli_epi32(acc, 16); }
#endif

// Weighted sum of the span's rows, byte by byte (every byte is a channel): out[x] for x < bytes.
// With clearFourth the rows are of 4-byte pixels whose fourth bytes come out 0.
void SumRows(const u8* const* rows, const i32* weights, i32 count, i64 bytes, bool clearFourth, u8* out) {
    i64 x = 0;
#if defined(__x86_64__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i keep = clearFourth ? _mm_set1_epi32(0x00FFFFFF) : _mm_set1_epi32(-1);
    SplitPair w[16];
    const i32 pairs = (count + 1) / 2;
    if (pairs <= 16) {
        for (i32 k = 0; k < pairs; ++k)
            w[k] = Split(static_cast<u32>(weights[2 * k]), 2 * k + 1 < count ? static_cast<u32>(weights[2 * k + 1]) : 0);
        for (; x + 16 <= bytes; x += 16) {
            __m128i a0 = _mm_set1_epi32(0x8000), a1 = a0, a2 = a0, a3 = a0;
            for (i32 k = 0; k < pairs; ++k) {
                const i32 i = 2 * k;
                const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[i] + x));
                const __m128i q = i + 1 < count ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[i + 1] + x)) : zero;
                const __m128i t0 = _mm_unpacklo_epi8(p, q), t1 = _mm_unpackhi_epi8(p, q);
                a0 = AddPairs(a0, _mm_unpacklo_epi8(t0, zero), w[k]);
                a1 = AddPairs(a1, _mm_unpackhi_epi8(t0, zero), w[k]);
                a2 = AddPairs(a2, _mm_unpacklo_epi8(t1, zero), w[k]);
                a3 = AddPairs(a3, _mm_unpackhi_epi8(t1, zero), w[k]);
            }
            const __m128i v = _mm_packus_epi16(_mm_packs_epi32(Narrow4(a0), Narrow4(a1)),
                                               _mm_packs_epi32(Narrow4(a2), Narrow4(a3)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_and_si128(v, keep));
        }
    }
#endif
    for (; x < bytes; ++x) {
        u32 a = 0x8000;
        for (i32 i = 0; i < count; ++i) a += static_cast<u32>(weights[i]) * rows[i][x];
        out[x] = clearFourth && x % 4 == 3 ? 0 : Narrow(a);
    }
}

// The weights of each span of a table, split into pairs for the multiply-adds (an odd last weight
// paired with 0), `stride` pairs a span.
struct SplitWeights {
#if defined(__x86_64__)
    std::vector<SplitPair> pairs;
#endif
    i32 stride = 0;
    SplitWeights(const ResampleTable& table, bool wanted) {
#if defined(__x86_64__)
        if (!wanted) return;
        stride = (table.capacity + 1) / 2;
        pairs.resize(static_cast<size_t>(table.count) * static_cast<size_t>(stride));
        for (i32 j = 0; j < table.count; ++j) {
            const ResampleSpan& span = table.spans[j];
            const i32 count = span.last - span.first + 1;
            SplitPair* w = pairs.data() + static_cast<size_t>(j) * static_cast<size_t>(stride);
            for (i32 i = 0; i < count; i += 2)
                w[i / 2] = Split(static_cast<u32>(span.weights[i]), i + 1 < count ? static_cast<u32>(span.weights[i + 1]) : 0);
        }
#else
        (void)table;
        (void)wanted;
#endif
    }
};

// One row of filtered 4-byte pixels (blue, green, red, unused) from a row of n such pixels; the
// fourth byte comes out 0.
void FilterRow4(const u8* in, i32 n, const ResampleTable& table, const SplitWeights& split, u8* out) {
    for (i32 j = 0; j < table.count; ++j) {
        const ResampleSpan& span = table.spans[j];
        const i32 count = span.last - span.first + 1;
        const u8* p = in + 4 * static_cast<i64>(span.first);
        u8* const to = out + 4 * static_cast<i64>(j);
#if defined(__x86_64__)
        const SplitPair* w = split.pairs.data() + static_cast<size_t>(j) * static_cast<size_t>(split.stride);
        const __m128i zero = _mm_setzero_si128();
        __m128i acc = _mm_set1_epi32(0x8000);
        // An odd last weight reads the pixel after it too (its weight 0) where there is one.
        const i32 whole = span.last + 1 < n ? count + 1 : count;
        i32 i = 0;
        for (; i + 1 < whole; i += 2, p += 8) {
            const __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
            acc = AddPairs(acc, _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8)), w[i / 2]);
        }
        if (i < count) {
            u32 one;
            std::memcpy(&one, p, 4);
            const __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(one)), zero);
            acc = AddPairs(acc, _mm_unpacklo_epi16(v, zero), w[i / 2]);
        }
        const __m128i c = _mm_packs_epi32(Narrow4(acc), zero);
        const u32 v = static_cast<u32>(_mm_cvtsi128_si32(_mm_packus_epi16(c, c))) & 0xFFFFFF;
        std::memcpy(to, &v, 4);
#else
        (void)n;
        (void)split;
        u32 b = 0x8000, g = 0x8000, r = 0x8000;
        for (i32 i = 0; i < count; ++i, p += 4) {
            const u32 w = static_cast<u32>(span.weights[i]);
            b += w * p[0];
            g += w * p[1];
            r += w * p[2];
        }
        to[0] = Narrow(b);
        to[1] = Narrow(g);
        to[2] = Narrow(r);
        to[3] = 0;
#endif
    }
}

// The paths on whole rows, fastest first; the last, the reference, leaves both passes to the
// filter pixel by pixel. planRow, when there, is the horizontal kernel on 4-byte pixels (else
// FilterRow4); sumRows is the vertical one.
struct ResamplePath {
    const char* name;
    bool (*usable)();
    void (*planRow)(const u8* in, const resample::Plan4& plan, u8* out);
    void (*sumRows)(const u8* const* rows, const i32* weights, i32 count, i64 bytes, bool clearFourth, u8* out);
    bool windows;  // planRow takes windowed plans (see Plan4::windowed)
};

bool Always() { return true; }

const ResamplePath kResamplePaths[] = {
#if defined(__x86_64__)
    {"avx-512", resample::avx512::Usable, resample::avx512::FilterRow4, resample::avx512::SumRows, true},
    {"avx-vnni", resample::avxvnni::Usable, resample::avxvnni::FilterRow4, resample::avxvnni::SumRows, false},
    {"avx2", pix::avx2::Usable, resample::avx2::FilterRow4, resample::avx2::SumRows, false},
    {"sse2", Always, nullptr, SumRows, false},
#else
    {"rows", Always, nullptr, SumRows, false},
#endif
    {"reference", Always, nullptr, nullptr, false},
};
constexpr int kResamplePathCount = sizeof kResamplePaths / sizeof kResamplePaths[0];

int gResamplePath = -1;  // a path the tests ask for; -1 lets the processor choose

const ResamplePath& ChosenResamplePath() {
    static const int chosen = [] {
        if (pix::ReferenceRequested()) return kResamplePathCount - 1;
        int i = 0;
        while (i < kResamplePathCount - 1 && !kResamplePaths[i].usable()) ++i;
        return i;
    }();
    if (gResampleReference) return kResamplePaths[kResamplePathCount - 1];
    return kResamplePaths[gResamplePath >= 0 ? gResamplePath : chosen];
}

// The horizontal pass's plan for rows of n pixels (see Plan4), when wanted. Each column reads
// 2 × pairs pixels from the base nearest its first one that keeps them inside a row of reach
// pixels; reach is n unless the row is shorter than that read.
struct RowPlan {
    std::vector<i32> offsets;
    std::vector<u8> weights;
    resample::Plan4 plan;
    i32 reach;

    std::vector<i32> windowOffsets;
    std::vector<u64> windowMains;

    RowPlan(const ResampleTable& table, i32 n, bool wanted, bool windows = false) : reach(n) {
        if (!wanted) return;
        i32 widest = 1;
        bool oneMain = true;  // no column with two weights of 0x8000 or more
        i32 terms = 1;        // the most terms of a column in a windowed plan
        for (i32 j = 0; j < table.count; ++j) {
            const ResampleSpan& span = table.spans[j];
            const i32 c = span.last - span.first + 1;
            if (c > widest) widest = c;
            i32 large = 0;
            for (i32 i = 0; i < c; ++i) large += span.weights[i] >= 0x8000 ? 1 : 0;
            oneMain = oneMain && large <= 1;
            terms = std::max(terms, large > 1 ? c + large - 1 : c);
        }
        const i32 pairs = (widest + 1) / 2;
        if (windows && terms <= 6 && BuildWindows(table, n, (terms + 1) / 2)) {
            plan.windowed = true;
            plan.count = table.count;
            plan.pairs = (terms + 1) / 2;
            plan.windowOffsets = windowOffsets.data();
            plan.windowMains = windowMains.data();
            plan.windowBlocks = weights.data();
            return;
        }
        const i32 reads = 2 * pairs;
        if (reach < reads) reach = reads;
        const i32 groups = (table.count + 7) / 8;
        plan.signedMain = pairs == 2 && oneMain;
        if (plan.signedMain) {
            BuildSigned(table, groups);
        } else {
            BuildSplit(table, pairs, groups);
        }
        plan.count = table.count;
        plan.pairs = pairs;
        plan.groups = groups;
        plan.offsets = offsets.data();
        plan.weights = weights.data();
    }

    i32 Base(const ResampleSpan& span, i32 reads) const { return span.first < reach - reads ? span.first : reach - reads; }

    // The windows of sixteen columns (see Plan4::windowed); false when a window's columns read
    // more than 32 pixels. Rows shorter than a window are read from copies padded to one. A
    // column's first weight of 0x8000 or more is its main pixel's; a second one (at most 0x8000,
    // as the weights sum to at most 0x10000) is split into two terms of the same pixel, halves
    // that fit the signed 16 bits.
    bool BuildWindows(const ResampleTable& table, i32 n, i32 pairs) {
        constexpr i32 kWindow = 32;
        const i32 windows = (table.count + 15) / 16;
        const i32 row = n < kWindow ? kWindow : n;
        const size_t blockBytes = (1 + 2 * static_cast<size_t>(pairs)) * 64;
        windowOffsets.assign(static_cast<size_t>(windows), 0);
        windowMains.assign(static_cast<size_t>(windows), 0);
        weights.assign(static_cast<size_t>(windows) * blockBytes, 0);
        for (i32 w = 0; w < windows; ++w) {
            const i32 j0 = 16 * w, j1 = std::min(table.count, j0 + 16);
            i32 start = table.spans[j0].first;
            for (i32 j = j0; j < j1; ++j) start = std::min(start, table.spans[j].first);
            start = std::min(start, row - kWindow);
            windowOffsets[static_cast<size_t>(w)] = 4 * start;
            u8* block = weights.data() + static_cast<size_t>(w) * blockBytes;
            u64 mains = 0;
            for (i32 j = j0; j < j1; ++j) {
                const ResampleSpan& span = table.spans[j];
                if (span.last - start >= kWindow) return false;
                const i32 lane = 4 * (j - j0);
                block[lane + 1] = 0x80;
                i32 term = 0;
                auto add = [&](u8 at, i32 wt) {
                    u8* pair = block + 64 + 128 * static_cast<size_t>(term / 2);
                    pair[lane + 2 * (term % 2)] = at;
                    const u16 v = static_cast<u16>(static_cast<u32>(wt) & 0xFFFF);
                    std::memcpy(pair + 64 + lane + 2 * (term % 2), &v, 2);
                    ++term;
                };
                for (i32 t = 0; t <= span.last - span.first; ++t) {
                    const i32 wt = span.weights[t];
                    const u8 at = static_cast<u8>(4 * (span.first + t - start));
                    if (wt < 0x8000) {
                        add(at, wt);
                    } else if ((mains & u64{1} << (lane + 2)) == 0) {
                        mains |= u64{1} << (lane + 2);
                        block[lane + 2] = at;
                        add(at, wt - 0x10000);
                    } else {
                        add(at, wt / 2);
                        add(at, wt - wt / 2);
                    }
                }
            }
            windowMains[static_cast<size_t>(w)] = mains;
        }
        reach = row;
        return true;
    }

    // Two pairs of signed weights and the main pixel's byte picks per column.
    void BuildSigned(const ResampleTable& table, i32 groups) {
        offsets.assign(static_cast<size_t>(groups) * 8, 0);
        weights.assign(static_cast<size_t>(groups) * 384, 0);
        for (size_t b = 0; b < weights.size(); b += 96) std::memset(weights.data() + b + 64, 0x80, 32);
        for (i32 j = 0; j < table.count; ++j) {
            const ResampleSpan& span = table.spans[j];
            const i32 g = j / 8, q = j % 4, half = (j % 8) / 4;
            const i32 base = Base(span, 4);
            offsets[static_cast<size_t>(g) * 8 + 2 * q + half] = 4 * base;
            u8* block = weights.data() + (static_cast<size_t>(g) * 4 + q) * 96 + half * 16;
            for (i32 t = 0; t < 4; ++t) {
                const i32 k = base + t;
                if (k < span.first || k > span.last) continue;
                const i32 w = span.weights[k - span.first];
                const u16 v = static_cast<u16>(static_cast<u32>(w >= 0x8000 ? w - 0x10000 : w) & 0xFFFF);
                for (int c = 0; c < 4; ++c) std::memcpy(block + (t / 2) * 32 + 4 * c + 2 * (t % 2), &v, 2);
                if (w >= 0x8000)
                    for (int c = 0; c < 3; ++c) block[64 + 4 * c + 2] = static_cast<u8>(4 * t + c);
            }
        }
    }

    // Weights split into high and low bytes, `pairs` pairs per column.
    void BuildSplit(const ResampleTable& table, i32 pairs, i32 groups) {
        const i32 reads = 2 * pairs;
        offsets.assign(static_cast<size_t>(groups) * 8, 0);
        weights.assign(static_cast<size_t>(groups) * static_cast<size_t>(pairs) * 256, 0);
        for (i32 j = 0; j < table.count; ++j) {
            const ResampleSpan& span = table.spans[j];
            const i32 g = j / 8, q = j % 4, half = (j % 8) / 4;
            const i32 base = Base(span, reads);
            offsets[static_cast<size_t>(g) * 8 + 2 * q + half] = 4 * base;
            for (i32 t = 0; t < reads; ++t) {
                const i32 k = base + t;
                const u32 w = k >= span.first && k <= span.last ? static_cast<u32>(span.weights[k - span.first]) : 0;
                u8* block = weights.data() + ((static_cast<size_t>(g) * pairs + t / 2) * 4 + q) * 64 + half * 16;
                for (int c = 0; c < 4; ++c) {
                    const u16 hi = static_cast<u16>(w >> 8), lo = static_cast<u16>(w & 255);
                    std::memcpy(block + 4 * c + 2 * (t % 2), &hi, 2);
                    std::memcpy(block + 32 + 4 * c + 2 * (t % 2), &lo, 2);
                }
            }
        }
    }
};

// count pixels of the given depth into 4-byte pixels (blue, green, red, 0).
void RowTo32(int bits, const u8* src, i32 count, u8* out) {
    if (bits == 32) {
        std::memcpy(out, src, static_cast<size_t>(count) * 4);
    } else if (bits == 24) {
        for (i32 i = 0; i < count; ++i) {
            out[4 * i] = src[3 * i];
            out[4 * i + 1] = src[3 * i + 1];
            out[4 * i + 2] = src[3 * i + 2];
            out[4 * i + 3] = 0;
        }
    } else {
        const bool five = bits == 15;
        i32 i = 0;
#if defined(__x86_64__)
        // Eight pixels at a time: each field moved to the top of its byte, fourth bytes 0.
        const __m128i blueMask = _mm_set1_epi16(0x1F), zero = _mm_setzero_si128();
        const __m128i greenMask = _mm_set1_epi16(five ? 0x03E0 : 0x07E0), redMask = _mm_set1_epi16(five ? 0x7C00 : static_cast<short>(0xF800));
        for (; i + 8 <= count; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
            const __m128i b = _mm_slli_epi16(_mm_and_si128(v, blueMask), 3);
            const __m128i g = five ? _mm_srli_epi16(_mm_and_si128(v, greenMask), 2) : _mm_srli_epi16(_mm_and_si128(v, greenMask), 3);
            const __m128i r = five ? _mm_srli_epi16(_mm_and_si128(v, redMask), 7) : _mm_srli_epi16(_mm_and_si128(v, redMask), 8);
            const __m128i bg = _mm_or_si128(b, _mm_slli_epi16(g, 8));  // bytes blue, green
            const __m128i r0 = r;                                       // bytes red, 0
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_unpacklo_epi16(bg, r0));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i + 16), _mm_unpackhi_epi16(bg, r0));
        }
        (void)zero;
#endif
        for (; i < count; ++i) {
            u16 v;
            std::memcpy(&v, src + 2 * i, 2);
            out[4 * i] = static_cast<u8>((v & 0x1F) << 3);
            out[4 * i + 1] = static_cast<u8>(five ? (v & 0x03E0) >> 2 : (v & 0x07E0) >> 3);
            out[4 * i + 2] = static_cast<u8>(five ? (v & 0x7C00) >> 7 : (v & 0xF800) >> 8);
            out[4 * i + 3] = 0;
        }
    }
}

// 4-byte pixels into count pixels of the given depth (see RowFrom24).
void RowFrom32(int bits, const u8* in, i32 count, u8* dst) {
    if (bits == 32) {
        std::memcpy(dst, in, static_cast<size_t>(count) * 4);  // fourth bytes already 0
    } else if (bits == 24) {
        for (i32 i = 0; i < count; ++i) {
            dst[3 * i] = in[4 * i];
            dst[3 * i + 1] = in[4 * i + 1];
            dst[3 * i + 2] = in[4 * i + 2];
        }
    } else {
        const bool five = bits == 15;
        i32 i = 0;
#if defined(__x86_64__)
        // Four pixels at a time in 32-bit lanes; the packed values are biased by 0x8000 to pass
        // the signed narrowing pack.
        const __m128i byte = _mm_set1_epi32(0xFF), one = _mm_set1_epi32(1), zero = _mm_setzero_si128();
        const __m128i bias32 = _mm_set1_epi32(0x8000), bias16 = _mm_set1_epi16(static_cast<short>(0x8000));
        for (; i + 4 <= count; i += 4) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
            const __m128i b = _mm_and_si128(p, byte);
            const __m128i g = _mm_and_si128(_mm_srli_epi32(p, 8), byte);
            const __m128i r = _mm_and_si128(_mm_srli_epi32(p, 16), byte);
            __m128i v = five ? _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_srli_epi32(r, 3), 10),
                                                         _mm_slli_epi32(_mm_srli_epi32(g, 3), 5)),
                                            _mm_srli_epi32(b, 3))
                             : _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_srli_epi32(r, 3), 11),
                                                         _mm_slli_epi32(_mm_srli_epi32(g, 2), 5)),
                                            _mm_srli_epi32(b, 3));
            const __m128i black = _mm_cmpeq_epi32(_mm_and_si128(p, _mm_set1_epi32(0xFFFFFF)), zero);
            const __m128i lost = _mm_andnot_si128(black, _mm_cmpeq_epi32(v, zero));
            v = _mm_or_si128(v, _mm_and_si128(lost, one));
            const __m128i packed = _mm_add_epi16(_mm_packs_epi32(_mm_sub_epi32(v, bias32), zero), bias16);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 2 * i), packed);
        }
#endif
        for (; i < count; ++i) {
            const u32 b = in[4 * i], g = in[4 * i + 1], r = in[4 * i + 2];
            u32 v = five ? (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3) : (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
            if (v == 0 && (b | g | r) != 0) v = 1;
            const u16 h = static_cast<u16>(v);
            std::memcpy(dst + 2 * i, &h, 2);
        }
    }
}

// The horizontal pass: `lines` rows of n pixels at (sx, sy) into rows of m pixels at dst's (0, 0).
void RowsPass(const ResamplePath& path, const BitmapDesc& s, i32 sx, i32 sy, i32 n, const BitmapDesc& d, i32 m,
              i32 lines, const ResampleTable& table, const u8* key) {
    if (key == nullptr) {
        // Unkeyed, on 4-byte pixels: a 32-bit row is filtered where it lies, unless it is shorter
        // than the plan reads (then from a copy padded with zeros).
        const bool planned = path.planRow != nullptr;
        const RowPlan plan(table, n, planned, path.windows);
        const bool copied = s.bits != 32 || plan.reach > n;
        std::vector<u8> in(copied ? static_cast<size_t>(plan.reach) * 4 : 0);
        std::vector<u8> out(d.bits == 32 ? 0 : static_cast<size_t>(m) * 4);
        const SplitWeights split(table, !planned);
        for (i32 l = 0; l < lines; ++l) {
            const u8* from = s.Pixel(sx, sy + l);
            if (copied) {
                RowTo32(s.bits, from, n, in.data());
                from = in.data();
            }
            u8* to = d.bits == 32 ? d.Pixel(0, l) : out.data();
            if (planned)
                path.planRow(from, plan.plan, to);
            else
                FilterRow4(from, n, table, split, to);
            if (d.bits != 32) RowFrom32(d.bits, to, m, d.Pixel(0, l));
        }
        return;
    }
    std::vector<u8> in(s.bits == 24 ? 0 : static_cast<size_t>(n) * 3);
    std::vector<u8> out(d.bits == 24 ? 0 : static_cast<size_t>(m) * 3);
    for (i32 l = 0; l < lines; ++l) {
        const u8* from = s.Pixel(sx, sy + l);
        if (s.bits != 24) {
            RowTo24(s.bits, from, n, in.data());
            from = in.data();
        }
        u8* to = d.bits == 24 ? d.Pixel(0, l) : out.data();
        FilterRow(from, table, key, to);
        if (d.bits != 24) RowFrom24(d.bits, to, m, d.Pixel(0, l));
    }
}

// The vertical pass without a key: 24-bit rows are summed where they lie, 32-bit ones too, rows of
// 15 and 16 bits as 4-byte pixels widened once each.
void SumColumnsPass(const ResamplePath& path, const BitmapDesc& s, i32 sx, i32 sy, i32 n, const BitmapDesc& d,
                    i32 m, i32 width, const ResampleTable& table) {
    const bool wide = s.bits == 24;
    const size_t rowBytes = static_cast<size_t>(width) * (wide ? 3 : 4);
    const bool direct = s.bits == 24 || s.bits == 32;
    std::vector<u8> widened(direct ? 0 : rowBytes * static_cast<size_t>(n));
    if (!direct)
        for (i32 k = 0; k < n; ++k) RowTo32(s.bits, s.Pixel(sx, sy + k), width, widened.data() + rowBytes * k);
    std::vector<const u8*> rows(static_cast<size_t>(table.capacity));
    const bool inPlace = d.bits == 24 || d.bits == 32;
    std::vector<u8> out(inPlace ? 0 : rowBytes);
    for (i32 j = 0; j < m; ++j) {
        const ResampleSpan& span = table.spans[j];
        const i32 count = span.last - span.first + 1;
        for (i32 i = 0; i < count; ++i) {
            const i32 k = span.first + i;
            rows[static_cast<size_t>(i)] = direct ? s.Pixel(sx, sy + k) : widened.data() + rowBytes * static_cast<size_t>(k);
        }
        u8* to = inPlace ? d.Pixel(0, j) : out.data();
        path.sumRows(rows.data(), span.weights, count, static_cast<i64>(rowBytes), !wide, to);
        if (!inPlace) RowFrom32(d.bits, to, width, d.Pixel(0, j));
    }
}

// The vertical pass along rows: each output row of `width` pixels is the weighted sum of the
// span's source rows, with the keyed substitutions made column by column as the per-pixel filter
// makes them.
void ColumnsPass(const ResamplePath& path, const BitmapDesc& s, i32 sx, i32 sy, i32 n, const BitmapDesc& d, i32 m,
                 i32 width, const ResampleTable& table, const u8* key) {
    if (key == nullptr) {
        SumColumnsPass(path, s, sx, sy, n, d, m, width, table);
        return;
    }
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    // Source rows at 24 bits, widened once each.
    const bool direct = s.bits == 24;
    std::vector<u8> widened(direct ? 0 : rowBytes * static_cast<size_t>(n));
    if (!direct)
        for (i32 k = 0; k < n; ++k) RowTo24(s.bits, s.Pixel(sx, sy + k), width, widened.data() + rowBytes * k);
    auto row = [&](i32 k) -> const u8* {
        return direct ? s.Pixel(sx, sy + k) : widened.data() + rowBytes * static_cast<size_t>(k);
    };
    std::vector<u32> acc(rowBytes);
    std::vector<u32> transparent(key != nullptr ? static_cast<size_t>(width) : 0);
    std::vector<u8> out(d.bits == 24 ? 0 : rowBytes);
    for (i32 j = 0; j < m; ++j) {
        const ResampleSpan& span = table.spans[j];
        const i32 count = span.last - span.first + 1;
        u32* const a = acc.data();
        for (size_t x = 0; x < rowBytes; ++x) a[x] = 0x8000;
        {
            u32* const t = transparent.data();
            for (i32 x = 0; x < width; ++x) t[x] = 0;
            for (i32 i = 0; i < count; ++i) {
                const i32 k = span.first + i;
                const u32 w = static_cast<u32>(span.weights[i]);
                const u8* const here = row(k);
                for (i32 x = 0; x < width; ++x) {
                    const i64 o = 3 * static_cast<i64>(x);
                    const u8* p = here + o;
                    if (IsKey(p, key)) {
                        t[x] += w;
                        if (k != span.first) {
                            p = row(k - 1) + o;
                            if (IsKey(p, key) && k != span.last) p = row(k + 1) + o;
                        } else if (count > 1) {
                            p = row(k + 1) + o;
                            if (IsKey(p, key) && count > 2) p = row(k + 2) + o;
                        }
                    }
                    a[o] += w * p[0];
                    a[o + 1] += w * p[1];
                    a[o + 2] += w * p[2];
                }
            }
        }
        u8* to = d.bits == 24 ? d.Pixel(0, j) : out.data();
        for (size_t x = 0; x < rowBytes; ++x) to[x] = Narrow(a[x]);
        if (key != nullptr)
            for (i32 x = 0; x < width; ++x)
                if (transparent[static_cast<size_t>(x)] >= kKeyedThreshold) std::memcpy(to + 3 * static_cast<i64>(x), key, 3);
        if (d.bits != 24) RowFrom24(d.bits, to, width, d.Pixel(0, j));
    }
}

// The pass on whole rows, when both depths allow it, the reference is not asked for and the
// memory is there; false leaves the pass to the per-pixel filter (nothing written).
bool RowFilterPass(cSurfaceImpl* src, i32 sx, i32 sy, i32 n, cSurfaceImpl* dst, i32 m, i32 lines, bool vertical,
                   const u8* key) {
    const ResamplePath& path = ChosenResamplePath();
    // The passes run between surfaces of one depth (the work surfaces are made like the source).
    if (path.sumRows == nullptr || !RowConvertible(src->desc) || dst->desc.bits != src->desc.bits ||
        !RowConvertible(dst->desc))
        return false;
    ScopedLock srcLock, dstLock;
    if (!srcLock.Take(src) || !dstLock.Take(dst)) return false;
    ResampleTable* table = BuildResampleTable(n, m);
    if (table == nullptr) return false;
    bool done = true;
    try {
        if (vertical)
            ColumnsPass(path, src->desc, sx, sy, n, dst->desc, m, lines, *table, key);
        else
            RowsPass(path, src->desc, sx, sy, n, dst->desc, m, lines, *table, key);
    } catch (const std::bad_alloc&) {
        done = false;  // the buffers come before any row is written
    }
    std::free(table);
    return done;
}

// Both passes without a key in one walk down the rows, when the paths on whole rows take the
// depth: each row of the middle image is filtered into a ring of rows as the vertical spans come
// to it, in the form the vertical pass would read it from a middle surface (15- and 16-bit rows
// narrowed and widened again), so the pixels are those of the two passes. False, with nothing
// written, leaves the work to them.
// The destination's rows start at (dx, dy).
bool FusedPasses(cSurfaceImpl* src, i32 sx, i32 sy, i32 sw, i32 sh, cSurfaceImpl* dst, i32 dx, i32 dy, i32 dw, i32 dh) {
    const ResamplePath& path = ChosenResamplePath();
    const BitmapDesc& s = src->desc;
    const BitmapDesc& d = dst->desc;
    // 24-bit middle rows are summed faster at three bytes a pixel by the vertical pass itself.
    if (path.sumRows == nullptr || !RowConvertible(s) || s.bits == 24 || d.bits != s.bits || !RowConvertible(d))
        return false;
    ScopedLock srcLock, dstLock;
    if (!srcLock.Take(src) || !dstLock.Take(dst)) return false;
    ResampleTable* across = BuildResampleTable(sw, dw);
    ResampleTable* down = across != nullptr ? BuildResampleTable(sh, dh) : nullptr;
    bool done = down != nullptr;
    try {
        if (done) {
            // Middle rows from the lowest one a span still needs up to the highest one made.
            i32 ring = 1, highest = -1;
            for (i32 j = 0; j < dh; ++j) {
                const ResampleSpan& span = down->spans[j];
                if (span.last > highest) highest = span.last;
                if (highest - span.first + 1 > ring) ring = highest - span.first + 1;
            }
            const size_t rowBytes = static_cast<size_t>(dw) * 4;
            const bool planned = path.planRow != nullptr;
            const RowPlan plan(*across, sw, planned, path.windows);
            const SplitWeights split(*across, !planned);
            const bool copied = s.bits != 32 || plan.reach > sw;
            std::vector<u8> in(copied ? static_cast<size_t>(plan.reach) * 4 : 0);
            std::vector<u8> middle(rowBytes * static_cast<size_t>(ring));
            std::vector<u8> narrow(s.bits == 15 || s.bits == 16 ? static_cast<size_t>(dw) * 2 : 0);
            std::vector<u8> out(d.bits == 32 ? 0 : rowBytes);
            std::vector<const u8*> rows(static_cast<size_t>(down->capacity));
            i32 made = 0;
            for (i32 j = 0; j < dh; ++j) {
                const ResampleSpan& span = down->spans[j];
                for (; made <= span.last; ++made) {
                    const u8* from = s.Pixel(sx, sy + made);
                    if (copied) {
                        RowTo32(s.bits, from, sw, in.data());
                        from = in.data();
                    }
                    u8* to = middle.data() + rowBytes * static_cast<size_t>(made % ring);
                    if (planned)
                        path.planRow(from, plan.plan, to);
                    else
                        FilterRow4(from, sw, *across, split, to);
                    if (!narrow.empty()) {
                        RowFrom32(s.bits, to, dw, narrow.data());  // as stored in a middle surface
                        RowTo32(s.bits, narrow.data(), dw, to);
                    }
                }
                const i32 count = span.last - span.first + 1;
                for (i32 i = 0; i < count; ++i)
                    rows[static_cast<size_t>(i)] = middle.data() + rowBytes * static_cast<size_t>((span.first + i) % ring);
                u8* to = d.bits == 32 ? d.Pixel(dx, dy + j) : out.data();
                path.sumRows(rows.data(), span.weights, count, static_cast<i64>(rowBytes), true, to);
                if (d.bits != 32) RowFrom32(d.bits, to, dw, d.Pixel(dx, dy + j));
            }
        }
    } catch (const std::bad_alloc&) {
        done = false;  // the buffers come before any row is written
    }
    std::free(across);
    std::free(down);
    return done;
}

// Alpha planes seen as grey surfaces: index i is the grey (i, i, i), so their lines are widened
// and narrowed here exactly, where the converting blit would round through the palette cache.
bool IsGreyRamp(const BitmapDesc& d) { return d.bits == 8 && (d.palette == nullptr || d.palette == GreyPalette()); }

cSurfaceImpl* MakeLine24(i32 width, i32 height) {
    cSurface* prototype = nullptr;
    GetSurfacePrototype(&prototype, 24, 0, 0);
    if (prototype == nullptr || !prototype->IsValid()) return nullptr;
    cSurfaceImpl* line = prototype->GetImpl()->CreateCompatible(width, height);
    if (line != nullptr && line->desc.firstRow == nullptr) {
        cSurfaceImpl::Destroy(line);
        return nullptr;
    }
    return line;
}

// One pass along one axis: `lines` lines (rows when horizontal, columns when vertical) of n
// source pixels starting at (sx, sy) become lines of m pixels starting at dst's (0, 0). Lines of
// other depths go through one-line 24-bit surfaces. False, with dst partly written, when memory
// or a lock is missing.
bool FilterPass(cSurfaceImpl* src, i32 sx, i32 sy, i32 n, cSurfaceImpl* dst, i32 m, i32 lines, bool vertical,
                const u8* key) {
    if (RowFilterPass(src, sx, sy, n, dst, m, lines, vertical, key)) return true;
    ResampleTable* table = BuildResampleTable(n, m);
    if (table == nullptr) return false;
    const BitmapDesc& s = src->desc;
    const BitmapDesc& d = dst->desc;
    const bool srcGrey = IsGreyRamp(s), dstGrey = IsGreyRamp(d);
    OwnedSurface inLine(s.bits == 24 ? nullptr : MakeLine24(vertical ? 1 : n, vertical ? n : 1));
    OwnedSurface outLine(d.bits == 24 ? nullptr : MakeLine24(vertical ? 1 : m, vertical ? m : 1));
    bool ok = (s.bits == 24 || inLine.p != nullptr) && (d.bits == 24 || outLine.p != nullptr);
    // Pixels read or written in place need their surface locked; the converting blits lock
    // for themselves.
    ScopedLock srcLock, dstLock;
    if (ok && (s.bits == 24 || srcGrey)) ok = srcLock.Take(src);
    if (ok && (d.bits == 24 || dstGrey)) ok = dstLock.Take(dst);
    const i32 inW = vertical ? 1 : n, inH = vertical ? n : 1;
    const i32 outW = vertical ? 1 : m, outH = vertical ? m : 1;
    for (i32 l = 0; ok && l < lines; ++l) {
        const i32 x = vertical ? sx + l : sx, y = vertical ? sy : sy + l;
        Line in{};
        if (s.bits == 24) {
            in = Line{s.Pixel(x, y), vertical ? static_cast<i64>(s.rowStep) : 3};
        } else {
            const BitmapDesc& ld = inLine.p->desc;
            in = Line{ld.firstRow, vertical ? static_cast<i64>(ld.rowStep) : 3};
            if (srcGrey) {
                for (i32 k = 0; k < n; ++k) {
                    const u8 v = *(vertical ? s.Pixel(x, y + k) : s.Pixel(x + k, y));
                    u8* q = ld.firstRow + static_cast<i64>(k) * in.stride;
                    q[0] = q[1] = q[2] = v;
                }
            } else if (!src->Blit(inLine.p, 0, 0, x, y, inW, inH, 0, 0, 0, 0)) {
                ok = false;
                break;
            }
        }
        const i32 ox = vertical ? l : 0, oy = vertical ? 0 : l;
        u8* out = nullptr;
        i64 outStride = 3;
        if (d.bits == 24) {
            out = d.Pixel(ox, oy);
            if (vertical) outStride = d.rowStep;
        } else {
            out = outLine.p->desc.firstRow;
            if (vertical) outStride = outLine.p->desc.rowStep;
        }
        for (i32 j = 0; j < m; ++j) FilterPixel(in, table->spans[j], key, out + static_cast<i64>(j) * outStride);
        if (d.bits != 24) {
            if (dstGrey) {
                for (i32 j = 0; j < m; ++j)
                    *(vertical ? d.Pixel(ox, oy + j) : d.Pixel(ox + j, oy)) = out[static_cast<i64>(j) * outStride];
            } else if (!outLine.p->Blit(dst, ox, oy, 0, 0, outW, outH, 0, 0, 0, 0)) {
                ok = false;
            }
        }
    }
    std::free(table);
    return ok;
}

// Work surfaces of the filter are as large as the caller's rectangle; asking for one whose pixel
// count cannot be addressed is refused here, before any row size is computed for it.
bool WorkSurfaceFits(i64 width, i64 height) {
    return width >= 1 && height >= 1 &&
           static_cast<u64>(width) * static_cast<u64>(height) <= kMaxBlockBytes / sizeof(u32);
}

// Filters src's rectangle into all of dst (dw × dh), each axis in its own pass; an axis whose
// size does not change is not filtered.
bool Resample(cSurfaceImpl* src, i32 sx, i32 sy, i32 sw, i32 sh, cSurfaceImpl* dst, i32 dw, i32 dh, bool keyed) {
    const u32 kc = src->desc.transparentColor;
    const u8 keyBytes[3] = {static_cast<u8>(kc >> 16), static_cast<u8>(kc >> 8), static_cast<u8>(kc)};
    const u8* key = keyed ? keyBytes : nullptr;
    if (sw == dw) {
        if (sh == dh) return src->Blit(dst, 0, 0, sx, sy, sw, sh, 0, 0, 0, 0) != 0;
        return FilterPass(src, sx, sy, sh, dst, dh, dw, true, key);
    }
    if (sh == dh) return FilterPass(src, sx, sy, sw, dst, dw, dh, false, key);
    if (!WorkSurfaceFits(dw, sh)) return false;
    if (key == nullptr && FusedPasses(src, sx, sy, sw, sh, dst, 0, 0, dw, dh)) return true;
    OwnedSurface middle(src->CreateCompatible(dw, sh));
    if (middle.p == nullptr) return false;
    return FilterPass(src, sx, sy, sw, middle.p, dw, sh, false, key) &&
           FilterPass(middle.p, 0, 0, sh, dst, dh, dw, true, key);
}

// Fills the whole surface with one stored value (the transparent one, exactly: a fill by colour
// could pick another palette index of the same colour).
bool FillWithRaw(cSurfaceImpl* t, u32 raw) {
    ScopedLock hold;
    if (!hold.Take(t)) return false;
    const BitmapDesc& d = t->desc;
    const int bpp = d.bytesPerPixel;
    if (bpp < 1 || bpp > 4) return false;
    u8* top = d.Row(0);
    for (i32 x = 0; x < d.width; ++x) pix::StoreRaw(top + static_cast<i64>(x) * bpp, bpp, raw);
    const size_t rowBytes = static_cast<size_t>(d.width) * static_cast<size_t>(bpp);
    for (i32 y = 1; y < d.height; ++y) std::memcpy(d.Row(y), top, rowBytes);
    return true;
}

// A plain copy of a source rectangle, alpha plane included: for coded sources, which cannot be
// read pixel by pixel, and for stretching a surface onto itself.
cSurfaceImpl* CopyOfRect(cSurfaceImpl* src, i32 x, i32 y, i32 w, i32 h) {
    cSurfaceImpl* copy = src->CreateCompatible(w, h);
    if (copy == nullptr) return nullptr;
    const bool usable = !IsRleRoutines(copy->desc.routines) &&
                        src->Blit(copy, 0, 0, x, y, w, h, 0, 0, 0, kBlitCopyAlpha) != 0 &&
                        (src->desc.alphaFirstRow == nullptr || copy->desc.alphaFirstRow != nullptr);
    if (!usable) {
        cSurfaceImpl::Destroy(copy);
        return nullptr;
    }
    return copy;
}

// Draws all of work onto dest at (x, y) with the blitter. An opaque draw that brings the alpha
// plane along gets the destination's plane made first, so that a heap too short for it draws
// nothing at all; a plane made for a draw that then fails is given up again.
int DrawWork(cSurfaceImpl* work, cSurfaceImpl* dest, i32 x, i32 y, u32 mode, u32 effect, u32 param, u32 blitFlags) {
    const bool drawsNothing = effect == 1 && param == 128;
    const bool needsPlane = (blitFlags & kBlitCopyAlpha) != 0 && mode == 0 && !drawsNothing &&
                            work->desc.alphaFirstRow != nullptr && dest->desc.alphaFirstRow == nullptr;
    if (needsPlane && dest->CreateAlpha() == nullptr) return 0;
    const int drawn = work->Blit(dest, x, y, 0, 0, work->desc.width, work->desc.height, mode, effect, param, blitFlags);
    if (drawn == 0 && needsPlane) dest->FreeAlpha();
    return drawn;
}

// Whether two surfaces' pixel rows lie in separate memory: two surface objects can share one
// pixel block (views of a window's pixels), and a pass that writes the destination while it still
// reads the source must not see its own output.
bool PixelsApart(const BitmapDesc& a, const BitmapDesc& b) {
    auto range = [](const BitmapDesc& d, const u8*& lo, const u8*& hi) {
        const u8* first = d.firstRow;
        const u8* last = d.firstRow + static_cast<i64>(d.height > 0 ? d.height - 1 : 0) * d.rowStep;
        lo = first < last ? first : last;
        hi = (first < last ? last : first) + static_cast<i64>(d.width) * d.bytesPerPixel;
    };
    const u8 *aLo, *aHi, *bLo, *bHi;
    range(a, aLo, aHi);
    range(b, bLo, bHi);
    return aHi <= bLo || bHi <= aLo;
}

}  // namespace

int cSurfaceImpl::Stretch(cSurfaceImpl* dest, i32 destX, i32 destY, i32 destWidth, i32 destHeight, i32 srcX,
                          i32 srcY, i32 srcWidth, i32 srcHeight, u32 mode, u32 effect, u32 param, u32 flags) {
    const bool copyAlpha = (flags & kStretchAlpha) != 0;
    const u32 blitFlags = copyAlpha ? kBlitCopyAlpha : 0;
    if (destWidth == srcWidth && destHeight == srcHeight)
        return Blit(dest, destX, destY, srcX, srcY, srcWidth, srcHeight, mode, effect, param, blitFlags);

    // A coded destination would be overwritten as if it were plain rows.
    if (dest == nullptr || dest->IsDCOnly() || IsRleRoutines(dest->desc.routines)) return 0;
    const BitmapDesc& s = desc;
    if (srcX < 0 || srcY < 0 || srcWidth < 1 || srcHeight < 1 || static_cast<i64>(srcX) + srcWidth > s.width ||
        static_cast<i64>(srcY) + srcHeight > s.height)
        return 0;

    const BitmapDesc& d = dest->desc;
    const i64 left = destX > d.clipLeft ? destX : d.clipLeft;
    const i64 top = destY > d.clipTop ? destY : d.clipTop;
    const i64 right = static_cast<i64>(destX) + destWidth < d.clipRight ? static_cast<i64>(destX) + destWidth
                                                                         : static_cast<i64>(d.clipRight);
    const i64 bottom = static_cast<i64>(destY) + destHeight < d.clipBottom ? static_cast<i64>(destY) + destHeight
                                                                            : static_cast<i64>(d.clipBottom);
    if (right - left < 1 || bottom - top < 1) return 0;
    const i32 clipX = static_cast<i32>(left), clipY = static_cast<i32>(top);
    const i32 clipW = static_cast<i32>(right - left), clipH = static_cast<i32>(bottom - top);
    const bool resample = (flags & (kStretchResample | kStretchKeyed)) != 0;

    if (!resample && mode == kBlitTransparent && effect == 0 && s.bits == 24 && d.bits == 24 &&
        s.alphaFirstRow == nullptr && !IsRleRoutines(s.routines) && dest != this && !gPointReference &&
        !pix::ReferenceRequested()) {
        if (!Lock()) return 0;
        if (!dest->Lock()) {
            Unlock();
            return 0;
        }
        const Window window{static_cast<i32>(left - destX), static_cast<i32>(right - destX),
                            static_cast<i32>(top - destY), static_cast<i32>(bottom - destY)};
        // Rows go out while later source rows are still to be read: a destination over the
        // source's own pixels takes the work surface below.
        const bool apart = s.firstRow != nullptr && d.firstRow != nullptr && PixelsApart(s, d);
        const int drawn = apart && KeyedPointStretch24(s, srcX, srcY, srcWidth, srcHeight, dest->desc, destX, destY,
                                                       destWidth, destHeight, window);
        dest->Unlock();
        Unlock();
        if (apart) return drawn;
    }
    if (!resample && (s.bits != d.bits || mode != 0 || effect != 0)) {
        // Stretched plainly into a surface like the source, then drawn with the mode, the effect
        // and the conversion by the blitter. A transparent draw needs the alpha plane along.
        OwnedSurface work(CreateCompatible(clipW, clipH));
        if (work.p == nullptr || !FillWithRaw(work.p, s.transparentRaw)) return 0;
        const u32 workFlags = mode == kBlitTransparent || copyAlpha ? kStretchAlpha : 0;
        if (!Stretch(work.p, destX - clipX, destY - clipY, destWidth, destHeight, srcX, srcY, srcWidth, srcHeight, 0,
                     0, 0, workFlags))
            return 0;
        return DrawWork(work.p, dest, clipX, clipY, mode, effect, param, blitFlags);
    }

    // Point sampling writes the destination while it reads the source, so a surface stretched
    // onto itself reads from a copy.
    if (IsRleRoutines(s.routines) || (dest == this && !resample)) {
        OwnedSurface copy(CopyOfRect(this, srcX, srcY, srcWidth, srcHeight));
        if (copy.p == nullptr) return 0;
        return copy.p->Stretch(dest, destX, destY, destWidth, destHeight, 0, 0, srcWidth, srcHeight, mode, effect,
                               param, flags);
    }

    if (!Lock()) return 0;
    if (!dest->Lock()) {
        Unlock();
        return 0;
    }
    int result = 0;
    // Drawing the work surface below would be a plain copy of all of it: the two passes write
    // the destination itself (they write nothing when they cannot run).
    const bool direct = resample && (flags & kStretchKeyed) == 0 && mode == 0 && effect == 0 && !copyAlpha &&
                        dest != this && d.bits == s.bits && d.alphaFirstRow == nullptr && s.firstRow != nullptr &&
                        d.firstRow != nullptr && PixelsApart(s, d) && left == destX && top == destY &&
                        right == static_cast<i64>(destX) + destWidth && bottom == static_cast<i64>(destY) + destHeight &&
                        srcWidth != destWidth && srcHeight != destHeight && WorkSurfaceFits(destWidth, srcHeight);
    if (direct && FusedPasses(this, srcX, srcY, srcWidth, srcHeight, dest, destX, destY, destWidth, destHeight)) {
        result = 1;
    } else if (resample) {
        // Filtered into a surface like the source of the whole destination size, then drawn by
        // the blitter (clip, mode, effect, conversion). Nothing reaches the destination unless
        // every step succeeded.
        OwnedSurface work(WorkSurfaceFits(destWidth, destHeight) ? CreateCompatible(destWidth, destHeight) : nullptr);
        const bool withAlpha = s.alphaFirstRow != nullptr && (mode == kBlitTransparent || copyAlpha);
        bool ok = work.p != nullptr &&
                  Resample(this, srcX, srcY, srcWidth, srcHeight, work.p, destWidth, destHeight,
                           (flags & kStretchKeyed) != 0);
        if (ok && withAlpha) {
            ok = work.p->CreateAlpha() != nullptr;
            if (ok) {
                const BitmapDesc& w = work.p->desc;
                OwnedSurface from(NewImpl<cGreySurface>(s.alphaFirstRow, s.width, s.height, s.alphaRowStep));
                OwnedSurface to(NewImpl<cGreySurface>(w.alphaFirstRow, w.width, w.height, w.alphaRowStep));
                ok = from.p != nullptr && to.p != nullptr &&
                     from.p->Stretch(to.p, 0, 0, destWidth, destHeight, srcX, srcY, srcWidth, srcHeight, 0, 0, 0,
                                     (flags & kStretchKeyed) | kStretchResample) != 0;
            }
        }
        if (ok) result = DrawWork(work.p, dest, destX, destY, mode, effect, param, blitFlags);
    } else if (s.firstRow != nullptr && d.firstRow != nullptr) {
        const bool withAlpha = copyAlpha && s.alphaFirstRow != nullptr;
        // The plane is made before any pixel is drawn, so a failure leaves the destination as
        // it was.
        if (!withAlpha || detail::EnsureAlphaPlane(dest)) {
            const Window window{static_cast<i32>(left - destX), static_cast<i32>(right - destX),
                                static_cast<i32>(top - destY), static_cast<i32>(bottom - destY)};
            PointStretchPlane(s.bytesPerPixel, Plane{s.firstRow, s.rowStep}, srcX, srcY, srcWidth, srcHeight,
                              Plane{d.firstRow, d.rowStep}, destX, destY, destWidth, destHeight, window);
            if (withAlpha)
                PointStretchPlane(1, Plane{s.alphaFirstRow, s.alphaRowStep}, srcX, srcY, srcWidth, srcHeight,
                                  Plane{d.alphaFirstRow, d.alphaRowStep}, destX, destY, destWidth, destHeight, window);
            result = 1;
        }
    }
    dest->Unlock();
    Unlock();
    return result;
}

namespace detail {
void UsePlainPointStretch(bool plain) { gPointReference = plain; }
void UsePlainResample(bool plain) { gResampleReference = plain; }
int ResamplePathCount() { return kResamplePathCount; }
const char* ResamplePathName(int i) { return kResamplePaths[i].name; }
bool ResamplePathUsable(int i) { return kResamplePaths[i].usable(); }
void UseResamplePath(int i) { gResamplePath = i >= 0 && i < kResamplePathCount ? i : -1; }
}  // namespace detail

}  // namespace korvel
