// Mirroring in place, rotation by any angle and by a quarter turn.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "surface/pixel_formats.h"
#include "surface/rotate_rows.h"
#include "surface/surface_classes.h"

namespace korvel {
namespace {

constexpr u32 kBlitCopyAlpha = 2;
constexpr double kRadiansPerDegree = 0.01745329251993889;
constexpr i32 kBitsOfDepth[5] = {8, 15, 16, 24, 32};

// --- floating point ---
// The rotation walk is defined in single precision. The x87 build (32-bit Windows) would keep
// float intermediates in 80-bit registers and drift from the SSE build, so there every step is
// rounded through memory; elsewhere this is a no-op.
inline float Single(float v) {
#if defined(__i386__) && !defined(__SSE_MATH__)
    volatile float t = v;
    return t;
#else
    return v;
#endif
}

inline double Double(double v) {
#if defined(__i386__) && !defined(__SSE2_MATH__)
    volatile double t = v;
    return t;
#else
    return v;
#endif
}

// --- planes: pixel rows or alpha rows, addressed the same way ---
struct Plane {
    u8* first;
    i64 step;
    i32 width;
    i32 height;
    u8* At(i32 x, i32 y, int bpp) const { return first + y * step + static_cast<i64>(x) * bpp; }
};

Plane PixelsOf(const BitmapDesc& d) { return Plane{d.firstRow, d.rowStep, d.width, d.height}; }
Plane AlphaOf(const BitmapDesc& d) { return Plane{d.alphaFirstRow, d.alphaRowStep, d.width, d.height}; }

// --- mirroring ---
void MirrorRows(const Plane& p, i32 x, i32 y, i32 w, i32 h, int bpp) {
    for (i32 r = 0; r < h; ++r) {
        u8* left = p.At(x, y + r, bpp);
        u8* right = p.At(x + w - 1, y + r, bpp);
        for (i32 i = 0; i < w / 2; ++i, left += bpp, right -= bpp) {
            u8 t[4];
            std::memcpy(t, left, static_cast<size_t>(bpp));
            std::memcpy(left, right, static_cast<size_t>(bpp));
            std::memcpy(right, t, static_cast<size_t>(bpp));
        }
    }
}

void SwapRows(const Plane& p, i32 x, i32 y, i32 w, i32 h, int bpp) {
    const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(bpp);
    for (i32 i = 0; i < h / 2; ++i) {
        u8* top = p.At(x, y + i, bpp);
        u8* bottom = p.At(x, y + h - 1 - i, bpp);
        for (size_t k = 0; k < bytes; ++k) {
            const u8 t = top[k];
            top[k] = bottom[k];
            bottom[k] = t;
        }
    }
}

struct Span {
    i32 x, y, w, h;
};

// The rectangle of a mirror, cut to the clip rectangle; false when nothing is left.
bool ClipMirror(const BitmapDesc& d, i32 x, i32 y, i32 w, i32 h, Span& out) {
    i64 left = x, top = y, right = static_cast<i64>(x) + w, bottom = static_cast<i64>(y) + h;
    if (left >= d.width || right <= 0 || top >= d.height || bottom <= 0) return false;
    if (left < d.clipLeft) left = d.clipLeft;
    if (top < d.clipTop) top = d.clipTop;
    if (right > d.clipRight) right = d.clipRight;
    if (bottom > d.clipBottom) bottom = d.clipBottom;
    if (right <= left || bottom <= top) return false;
    out = Span{static_cast<i32>(left), static_cast<i32>(top), static_cast<i32>(right - left),
               static_cast<i32>(bottom - top)};
    return true;
}

enum class Axis { kX, kY };

int Mirror(cSurfaceImpl& s, i32 x, i32 y, i32 w, i32 h, Axis axis) {
    BitmapDesc& d = s.desc;
    // Coded rows are not a grid of pixels: swapping bytes in them would corrupt the image.
    if (IsRleRoutines(d.routines)) return 0;
    Span r{};
    if (!ClipMirror(d, x, y, w, h, r)) return 0;
    if ((axis == Axis::kX ? r.w : r.h) == 1) return 1;
    if (!s.Lock()) return 0;
    if (d.firstRow == nullptr) {
        s.Unlock();
        return 0;
    }
    auto apply = axis == Axis::kX ? MirrorRows : SwapRows;
    apply(PixelsOf(d), r.x, r.y, r.w, r.h, d.bytesPerPixel);
    if (d.alphaFirstRow != nullptr) apply(AlphaOf(d), r.x, r.y, r.w, r.h, 1);
    s.Unlock();
    return 1;
}

// --- readable sources ---
// Rotation reads source pixels one by one, which a coded image cannot give, and it must not read
// pixels it has already overwritten when the destination is the source itself. In both cases it
// reads from a plain copy made first (alpha plane included); otherwise from the surface itself.
class Source {
public:
    Source(cSurfaceImpl* surface, const cSurfaceImpl* dest) : surface_(surface) {
        const BitmapDesc& d = surface->desc;
        if (!IsRleRoutines(d.routines) && surface != dest) return;
        copy_ = surface->CreateCompatible(d.width, d.height);
        if (copy_ == nullptr || IsRleRoutines(copy_->desc.routines) || copy_->desc.bits != d.bits ||
            !surface->Blit(copy_, 0, 0, 0, 0, d.width, d.height, 0, 0, 0, kBlitCopyAlpha) ||
            (d.alphaFirstRow != nullptr && copy_->desc.alphaFirstRow == nullptr)) {
            cSurfaceImpl::Destroy(copy_);
            copy_ = nullptr;
            failed_ = true;
        }
    }
    ~Source() { cSurfaceImpl::Destroy(copy_); }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    bool Usable() const { return !failed_; }
    cSurfaceImpl* Get() const { return copy_ != nullptr ? copy_ : surface_; }

private:
    cSurfaceImpl* surface_;
    cSurfaceImpl* copy_ = nullptr;
    bool failed_ = false;
};

// Locks source then destination and checks both can be addressed; on failure nothing stays
// locked.
bool LockBoth(cSurfaceImpl* src, cSurfaceImpl* dest) {
    if (!detail::LockBoth(src, dest)) return false;
    if (src->desc.firstRow == nullptr || dest->desc.firstRow == nullptr) {
        detail::UnlockBoth(src, dest);
        return false;
    }
    return true;
}

using detail::UnlockBoth;

// --- the rotation walk ---
struct Turn {
    float cs;
    float sn;
};

Turn TurnOf(i32 angle) {
    if (angle == 90) return Turn{0.0f, 1.0f};
    if (angle == 270) return Turn{0.0f, -1.0f};
    const double radians = Double(static_cast<double>(angle) * kRadiansPerDegree);
    return Turn{Single(static_cast<float>(Double(std::cos(radians)))),
                Single(static_cast<float>(Double(std::sin(radians))))};
}

// Visits every destination pixel, row by row over the destination's full size (its clip
// rectangle does not count), with the source position it samples. The position moves by
// single-precision additions: the pixels depend on these exact sums.
// Rows above firstRow are only walked past (their positions lead to the next rows'), not visited.
template <class Visit>
void Walk(i32 srcWidth, i32 srcHeight, const Plane& dst, Turn t, Visit visit, i32 firstRow = 0) {
    const float sw = Single(static_cast<float>(srcWidth)), sh = Single(static_cast<float>(srcHeight));
    const float dw = Single(static_cast<float>(dst.width)), dh = Single(static_cast<float>(dst.height));
    const float half = 0.5f;
    float x0 = Single(Single(sw * half) - Single(Single(dw * t.cs) * half));
    x0 = Single(x0 + Single(Single(dh * t.sn) * half));
    float y0 = Single(Single(sh * half) - Single(Single(dw * t.sn) * half));
    y0 = Single(y0 - Single(Single(dh * t.cs) * half));
    for (i32 j = 0; j < dst.height; ++j) {
        u8* row = dst.first + j * dst.step;
        float x = x0, y = y0;
        for (i32 i = 0; j >= firstRow && i < dst.width; ++i) {
            visit(row, i, x, y);
            x = Single(x + t.cs);
            y = Single(y + t.sn);
        }
        x0 = Single(x0 - t.sn);
        y0 = Single(y0 + t.cs);
    }
}

// Nearest source index of a coordinate, ties to even, when it falls inside 0..limit-1. Worked out
// in double (exact for a float) so that neither the rounding mode nor the range of i32 matters.
bool NearestIndex(float v, i32 limit, i32& out) {
    const double d = v;
    if (!(d >= -0.5) || !(d <= static_cast<double>(limit))) return false;
    const double f = std::floor(d);
    const double diff = d - f;
    i64 n = static_cast<i64>(f);
    if (diff > 0.5 || (diff == 0.5 && (n & 1) != 0)) ++n;
    if (n < 0 || n >= limit) return false;
    out = static_cast<i32>(n);
    return true;
}

// The same index without the double floor: for a coordinate inside the range checked first, the
// truncation and the fraction it leaves are exact in single precision, and so is the rounding
// from them (ties to even, whatever the rounding mode).
bool NearestIndexFast(float v, i32 limit, i32& out) {
    if (limit >= (1 << 24)) return NearestIndex(v, limit, out);  // float(limit) would round
    if (!(v >= -0.5f) || !(v <= static_cast<float>(limit))) return false;
    if (v < 0.0f) {
        // [-0.5, 0) rounds to 0.
        out = 0;
        return limit > 0;
    }
    const i32 t = static_cast<i32>(v);
    const float diff = v - static_cast<float>(t);
    const i32 n = t + ((diff > 0.5f || (diff == 0.5f && (t & 1) != 0)) ? 1 : 0);
    if (n >= limit) return false;
    out = n;
    return true;
}


#if defined(__x86_64__)
// The walk's starting position of every destination row: the same single-precision chain as in
// Walk.
void RowStarts(i32 srcWidth, i32 srcHeight, const Plane& dst, Turn t, float* xs, float* ys) {
    const float sw = static_cast<float>(srcWidth), sh = static_cast<float>(srcHeight);
    const float dw = static_cast<float>(dst.width), dh = static_cast<float>(dst.height);
    const float half = 0.5f;
    float x0 = sw * half - (dw * t.cs) * half;
    x0 = x0 + (dh * t.sn) * half;
    float y0 = sh * half - (dw * t.sn) * half;
    y0 = y0 - (dh * t.cs) * half;
    for (i32 j = 0; j < dst.height; ++j) {
        xs[j] = x0;
        ys[j] = y0;
        x0 = x0 - t.sn;
        y0 = y0 + t.cs;
    }
}

// NearestIndexFast in four lanes; lanes whose index is outside come out of the mask clear.
inline __m128i NearestLanes(__m128 v, i32 limit, __m128i& inside) {
    const __m128 lim = _mm_set1_ps(static_cast<float>(limit));
    const __m128i ok = _mm_castps_si128(_mm_and_ps(_mm_cmpge_ps(v, _mm_set1_ps(-0.5f)), _mm_cmple_ps(v, lim)));
    // Truncation makes [-0.5, 0) index 0 with a negative fraction, as the scalar rule wants.
    const __m128i t = _mm_cvttps_epi32(v);
    const __m128 diff = _mm_sub_ps(v, _mm_cvtepi32_ps(t));
    const __m128i odd = _mm_cmpeq_epi32(_mm_and_si128(t, _mm_set1_epi32(1)), _mm_set1_epi32(1));
    const __m128i up = _mm_or_si128(_mm_castps_si128(_mm_cmpgt_ps(diff, _mm_set1_ps(0.5f))),
                                    _mm_and_si128(_mm_castps_si128(_mm_cmpeq_ps(diff, _mm_set1_ps(0.5f))), odd));
    const __m128i n = _mm_sub_epi32(t, up);
    inside = _mm_and_si128(ok, _mm_cmplt_epi32(n, _mm_set1_epi32(limit)));
    return n;
}

Plane SrcOf(const rot::RotateJob& job) {
    return Plane{const_cast<u8*>(job.src), job.srcStep, job.srcWidth, job.srcHeight};
}
Plane DstOf(const rot::RotateJob& job) { return Plane{job.dst, job.dstStep, job.dstWidth, job.dstHeight}; }

// Nearest rotation four destination rows at a time, each lane walking its own row with the same
// single-precision additions as the one-row walk (so the same positions), the lanes' additions
// no longer waiting on each other; the last rows one at a time. Stops at once when the sizes are
// beyond it.
template <int Bpp>
i32 NearestRows4(const rot::RotateJob& job, i32 firstRow) {
    const Plane src = SrcOf(job), dst = DstOf(job);
    if (src.width >= (1 << 24) || src.height >= (1 << 24) || src.width < 1 || src.height < 1) return firstRow;
    const Turn t{job.cs, job.sn};
    const u32 fill = job.fill;
    const float* xs = job.xs;
    const float* ys = job.ys;
    const __m128 cs = _mm_set1_ps(t.cs), sn = _mm_set1_ps(t.sn);
    alignas(16) i32 xi[4], yi[4];
    i32 j = firstRow;
    for (; j + 4 <= dst.height; j += 4) {
        __m128 x = _mm_loadu_ps(xs + j), y = _mm_loadu_ps(ys + j);
        u8* rows[4] = {dst.At(0, j, Bpp), dst.At(0, j + 1, Bpp), dst.At(0, j + 2, Bpp), dst.At(0, j + 3, Bpp)};
        for (i32 i = 0; i < dst.width; ++i) {
            __m128i inX, inY;
            _mm_store_si128(reinterpret_cast<__m128i*>(xi), NearestLanes(x, src.width, inX));
            _mm_store_si128(reinterpret_cast<__m128i*>(yi), NearestLanes(y, src.height, inY));
            const int inside = _mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(inX, inY)));
            const i64 at = static_cast<i64>(i) * Bpp;
            for (int l = 0; l < 4; ++l) {
                if (inside & (1 << l))
                    std::memcpy(rows[l] + at, src.At(xi[l], yi[l], Bpp), Bpp);
                else
                    pix::StoreRaw<Bpp>(rows[l] + at, fill);
            }
            x = _mm_add_ps(x, cs);
            y = _mm_add_ps(y, sn);
        }
    }
    for (; j < dst.height; ++j) {
        float x = xs[j], y = ys[j];
        u8* row = dst.At(0, j, Bpp);
        for (i32 i = 0; i < dst.width; ++i) {
            i32 a = 0, b = 0;
            u8* o = row + static_cast<i64>(i) * Bpp;
            if (NearestIndexFast(x, src.width, a) && NearestIndexFast(y, src.height, b))
                std::memcpy(o, src.At(a, b, Bpp), Bpp);
            else
                pix::StoreRaw<Bpp>(o, fill);
            x = x + t.cs;
            y = y + t.sn;
        }
    }
    return j;
}
#endif

bool gRotateReference = false;
bool FastNearest() {
    static const bool reference = pix::ReferenceRequested();
    return !reference && !gRotateReference;
}
template <bool Fast>
inline bool Nearest(float v, i32 limit, i32& out) {
    return Fast ? NearestIndexFast(v, limit, out) : NearestIndex(v, limit, out);
}

// Bilinear: the truncated index and its fraction. Coordinates below 0 are outside, although
// truncation would turn (-1, 0) into index 0: their fraction would be negative, the weights would
// leave [0, 1] and the colours would wrap.
bool CellIndex(float v, i32 limit, i32& out, float& frac) {
    if (!(v >= 0.0f) || !(static_cast<double>(v) < static_cast<double>(limit))) return false;
    out = static_cast<i32>(v);
    frac = Single(v - static_cast<float>(out));
    return true;
}

struct Weights {
    float w00, w01, w10, w11;
};

Weights WeightsOf(float fx, float fy) {
    Weights w{};
    w.w11 = Single(fx * fy);
    w.w01 = Single(fy - w.w11);
    w.w10 = Single(fx - w.w11);
    w.w00 = Single(Single(1.0f - fy) - w.w10);
    return w;
}

// One 8-bit channel: the centre first with the rounding half, then the neighbours in a fixed
// order, each sum rounded to single precision.
u32 Blend(u32 p, u32 p11, u32 p01, u32 p10, const Weights& w) {
    float acc = Single(Single(static_cast<float>(p) * w.w00) + 0.5f);
    acc = Single(acc + Single(static_cast<float>(p11) * w.w11));
    acc = Single(acc + Single(static_cast<float>(p01) * w.w01));
    acc = Single(acc + Single(static_cast<float>(p10) * w.w10));
    return static_cast<u32>(static_cast<i32>(acc)) & 0xFFu;
}

u32 BlendColour(u32 p, u32 p11, u32 p01, u32 p10, const Weights& w) {
    u32 out = 0;
    for (int shift = 0; shift < 24; shift += 8)
        out |= Blend((p >> shift) & 0xFF, (p11 >> shift) & 0xFF, (p01 >> shift) & 0xFF, (p10 >> shift) & 0xFF, w)
               << shift;
    return out;
}

// The four colours a bilinear sample at cell (x, y) blends: the cell's own, then those below and
// right, below, and right of it. A neighbour outside the source or of the key colour counts as the
// cell's own colour. False when the cell's own colour is the key (the fill goes there).
// Inlined by force: the four-row walk calls it per lane, and out of line it costs that walk ~12 %.
template <class ColourAt>
[[gnu::always_inline]] inline bool Corners(const ColourAt& colourAt, i32 width, i32 height, i32 x, i32 y,
                                           bool keyed, u32 colour, u32 (&c)[4]) {
    const u32 p = colourAt(x, y);
    if (keyed && p == colour) return false;
    const bool right = x + 1 < width, below = y + 1 < height;
    auto neighbour = [&](bool inside, i32 x2, i32 y2) {
        if (!inside) return p;
        const u32 n = colourAt(x2, y2);
        return keyed && n == colour ? p : n;
    };
    c[0] = p;
    c[1] = neighbour(right && below, x + 1, y + 1);
    c[2] = neighbour(below, x, y + 1);
    c[3] = neighbour(right, x + 1, y);
    return true;
}


#if defined(__x86_64__)
// Bilinear rotation four destination rows at a time (15 to 32 bits): the lanes walk as in
// NearestRows4, take their cells, fractions and weights with the scalar single-precision
// operations in the same order, fetch their four colours one lane at a time, and blend each
// channel in the lanes. False when the sizes are beyond it.
template <int Depth>
i32 BilinearRows4(const rot::RotateJob& job, i32 firstRow) {
    constexpr int bpp = pix::kBppOfDepth[Depth];
    const Plane src = SrcOf(job), dst = DstOf(job);
    if (src.width >= (1 << 24) || src.height >= (1 << 24) || src.width < 1 || src.height < 1) return firstRow;
    const Turn t{job.cs, job.sn};
    const u32 fill = job.fill, colour = job.key;
    const bool keyed = job.keyed;
    const float* xs = job.xs;
    const float* ys = job.ys;
    // RawToColour and ColourToRaw of this depth, written out so that they are inlined.
    auto colourAt = [&](i32 x, i32 y) -> u32 {
        const u32 raw = pix::LoadRaw<bpp>(src.At(x, y, bpp));
        if constexpr (Depth == 1)
            return (raw & 0x7C00) >> 7 | ((raw & 0x03E0) >> 2) << 8 | ((raw & 0x001F) << 3) << 16;
        else if constexpr (Depth == 2)
            return (raw & 0xF800) >> 8 | ((raw & 0x07E0) >> 3) << 8 | ((raw & 0x001F) << 3) << 16;
        else
            return raw & 0xFFFFFF;  // 24 and 32 bits blend in stored order (see key below)
    };
    auto store = [&](u8* o, u32 c) {
        const u32 r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
        if constexpr (Depth == 1)
            pix::StoreRaw<2>(o, (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
        else if constexpr (Depth == 2)
            pix::StoreRaw<2>(o, (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
        else
            pix::StoreRaw<3>(o, c);  // stored order already; at 32 bits the fourth byte stays as it was
    };
    const __m128 cs = _mm_set1_ps(t.cs), sn = _mm_set1_ps(t.sn);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
    const __m128 limX = _mm_set1_ps(static_cast<float>(src.width)), limY = _mm_set1_ps(static_cast<float>(src.height));
    alignas(16) i32 xi[4], yi[4];
    // Colours by [neighbour: p, p11, p01, p10][lane].
    alignas(16) u32 col[4][4] = {};
    i32 j = firstRow;
    for (; j + 4 <= dst.height; j += 4) {
        __m128 x = _mm_loadu_ps(xs + j), y = _mm_loadu_ps(ys + j);
        u8* rows[4] = {dst.At(0, j, bpp), dst.At(0, j + 1, bpp), dst.At(0, j + 2, bpp), dst.At(0, j + 3, bpp)};
        for (i32 i = 0; i < dst.width; ++i) {
            const __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(x, zero), _mm_cmplt_ps(x, limX)),
                                             _mm_and_ps(_mm_cmpge_ps(y, zero), _mm_cmplt_ps(y, limY)));
            const __m128i tx = _mm_cvttps_epi32(x), ty = _mm_cvttps_epi32(y);
            const __m128 fx = _mm_sub_ps(x, _mm_cvtepi32_ps(tx)), fy = _mm_sub_ps(y, _mm_cvtepi32_ps(ty));
            _mm_store_si128(reinterpret_cast<__m128i*>(xi), tx);
            _mm_store_si128(reinterpret_cast<__m128i*>(yi), ty);
            int blend = _mm_movemask_ps(inside);
            const i64 at = static_cast<i64>(i) * bpp;
            for (int l = 0; l < 4; ++l) {
                u8* o = rows[l] + at;
                if (!(blend & (1 << l))) {
                    pix::StoreRaw<bpp>(o, fill);
                    continue;
                }
                u32 c[4];
                if (!Corners(colourAt, src.width, src.height, xi[l], yi[l], keyed, colour, c)) {
                    pix::StoreRaw<bpp>(o, fill);
                    blend &= ~(1 << l);
                    continue;
                }
                for (int k = 0; k < 4; ++k) col[k][l] = c[k];
            }
            if (blend != 0) {
                const __m128 w11 = _mm_mul_ps(fx, fy);
                const __m128 w01 = _mm_sub_ps(fy, w11);
                const __m128 w10 = _mm_sub_ps(fx, w11);
                const __m128 w00 = _mm_sub_ps(_mm_sub_ps(one, fy), w10);
                const __m128i byte = _mm_set1_epi32(0xFF);
                const __m128i c0 = _mm_load_si128(reinterpret_cast<const __m128i*>(col[0]));
                const __m128i c1 = _mm_load_si128(reinterpret_cast<const __m128i*>(col[1]));
                const __m128i c2 = _mm_load_si128(reinterpret_cast<const __m128i*>(col[2]));
                const __m128i c3 = _mm_load_si128(reinterpret_cast<const __m128i*>(col[3]));
                __m128i joined = _mm_setzero_si128();
                auto channel = [&](__m128i c, int shift) {
                    return _mm_cvtepi32_ps(_mm_and_si128(_mm_srl_epi32(c, _mm_cvtsi32_si128(shift)), byte));
                };
                for (int shift = 0; shift < 24; shift += 8) {
                    __m128 acc = _mm_add_ps(_mm_mul_ps(channel(c0, shift), w00), half);
                    acc = _mm_add_ps(acc, _mm_mul_ps(channel(c1, shift), w11));
                    acc = _mm_add_ps(acc, _mm_mul_ps(channel(c2, shift), w01));
                    acc = _mm_add_ps(acc, _mm_mul_ps(channel(c3, shift), w10));
                    joined = _mm_or_si128(joined, _mm_sll_epi32(_mm_and_si128(_mm_cvttps_epi32(acc), byte), _mm_cvtsi32_si128(shift)));
                }
                alignas(16) u32 out[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(out), joined);
                for (int l = 0; l < 4; ++l)
                    if (blend & (1 << l)) store(rows[l] + at, out[l]);
            }
            x = _mm_add_ps(x, cs);
            y = _mm_add_ps(y, sn);
        }
    }
    for (; j < dst.height; ++j) {
        float x = xs[j], y = ys[j];
        u8* row = dst.At(0, j, bpp);
        for (i32 i = 0; i < dst.width; ++i, x = x + t.cs, y = y + t.sn) {
            u8* o = row + static_cast<i64>(i) * bpp;
            i32 a = 0, b = 0;
            float fx = 0, fy = 0;
            if (!CellIndex(x, src.width, a, fx) || !CellIndex(y, src.height, b, fy)) {
                pix::StoreRaw<bpp>(o, fill);
                continue;
            }
            u32 c[4];
            if (!Corners(colourAt, src.width, src.height, a, b, keyed, colour, c)) {
                pix::StoreRaw<bpp>(o, fill);
                continue;
            }
            store(o, BlendColour(c[0], c[1], c[2], c[3], WeightsOf(fx, fy)));
        }
    }
    return j;
}
#endif

// The rotation paths, best first, each a chain of row kernels per depth (8 to 32 bits) for
// nearest and for bilinear sampling: a kernel does the rows it can from where the one before it
// stopped, and the plain walk does whatever is left. The last row is the plain walk alone.
struct RotatePath {
    const char* name;
    bool (*usable)();
    rot::RowsFn nearest[5];
    rot::RowsFn bilinear[5];
};

bool Always() { return true; }

const RotatePath kRotatePaths[] = {
#if defined(__x86_64__)
    {"avx2", rot::avx2::Usable, {nullptr, nullptr, nullptr, nullptr, rot::avx2::Nearest32},
     {nullptr, rot::avx2::Bilinear15, rot::avx2::Bilinear16, nullptr, rot::avx2::Bilinear32}},
    {"sse2", Always, {NearestRows4<1>, NearestRows4<2>, NearestRows4<2>, NearestRows4<3>, NearestRows4<4>},
     {nullptr, BilinearRows4<1>, BilinearRows4<2>, BilinearRows4<3>, BilinearRows4<4>}},
#endif
    {"plain", Always, {}, {}},
};
constexpr int kRotatePathCount = static_cast<int>(sizeof kRotatePaths / sizeof kRotatePaths[0]);

// The first usable row, picked once.
int ChosenRotatePath() {
    static const int chosen = [] {
        for (int i = 0; i < kRotatePathCount - 1; ++i)
            if (kRotatePaths[i].usable()) return i;
        return kRotatePathCount - 1;
    }();
    return chosen;
}

int gRotatePath = -1;

// Runs the chain from the chosen path on; returns the first row still to do.
template <int Depth>
i32 FastRows(const BitmapDesc& s, const BitmapDesc& d, Turn t, bool bilinear, u32 colour, u32 fill, bool keyed) {
    const int first = gRotatePath >= 0 && gRotatePath < kRotatePathCount && kRotatePaths[gRotatePath].usable()
                          ? gRotatePath
                          : ChosenRotatePath();
    if (first == kRotatePathCount - 1) return 0;  // the plain walk alone
#if defined(__x86_64__)
    const Plane src = PixelsOf(s), dst = PixelsOf(d);
    std::vector<float> xs, ys;
    try {
        xs.resize(static_cast<size_t>(dst.height));
        ys.resize(static_cast<size_t>(dst.height));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    RowStarts(src.width, src.height, dst, t, xs.data(), ys.data());
    // The channels blend each on its own, so 24- and 32-bit pixels are blended as stored, blue
    // lowest; the colour they are compared with is turned round to match (one with a fourth byte
    // matches no pixel, whose colour has none).
    if constexpr (Depth >= 3)
        colour = colour > 0xFFFFFF ? 0xFFFFFFFFu : (colour >> 16 & 0xFF) | (colour & 0xFF00) | (colour & 0xFF) << 16;
    const rot::RotateJob job{src.first, src.step, src.width, src.height, dst.first, dst.step, dst.width,
                             dst.height, xs.data(), ys.data(), t.cs, t.sn, fill, colour, keyed};
    i32 row = 0;
    for (int p = first; p < kRotatePathCount && row < dst.height; ++p) {
        const rot::RowsFn fn = bilinear ? kRotatePaths[p].bilinear[Depth] : kRotatePaths[p].nearest[Depth];
        if (fn != nullptr) row = fn(job, row);
    }
    return row;
#else
    return 0;
#endif
}

// What an uncovered destination pixel gets: the colour in the destination's format, at 32 bits
// with a zero fourth byte.
u32 FillValue(cSurfaceImpl* dest, u32 colour) {
    const BitmapDesc& d = dest->desc;
    if (d.bits == 8) return static_cast<u32>(dest->GetNearestIndex(colour)) & 0xFF;
    return ColourToRaw(d.bits, colour);
}

// The pixels of one depth. Nearest mode copies raw values; bilinear mode blends colours (8 bits
// through the palettes) and stores them truncated. Every source pixel may be sampled: as in a
// blit, the source's clip rectangle does not count (a clipped read would leave the previous
// pixel's colour behind outside it).
template <int Depth>
void RotatePixels(const BitmapDesc& s, cSurfaceImpl* dest, Turn t, bool bilinear, u32 colour, bool keyed) {
    constexpr int bpp = pix::kBppOfDepth[Depth];
    [[maybe_unused]] constexpr i32 bits = kBitsOfDepth[Depth];
    BitmapDesc& d = dest->desc;
    const Plane src = PixelsOf(s);
    const u32 fill = FillValue(dest, colour);
    auto colourAt = [&](i32 x, i32 y) -> u32 {
        const u8* p = src.At(x, y, bpp);
        if constexpr (Depth == 0) return PaletteColour(s.palette, *p);
        else return RawToColour(bits, pix::LoadRaw<bpp>(p));
    };
    const i32 firstRow = FastNearest() ? FastRows<Depth>(s, d, t, bilinear, colour, fill, keyed) : 0;
    if (firstRow >= d.height) return;
    if (!bilinear) {
        auto nearest = [&](auto fast) {
            Walk(s.width, s.height, PixelsOf(d), t, [&](u8* row, i32 i, float x, float y) {
                i32 xi = 0, yi = 0;
                u8* o = row + static_cast<i64>(i) * bpp;
                if (Nearest<decltype(fast)::value>(x, s.width, xi) && Nearest<decltype(fast)::value>(y, s.height, yi))
                    std::memcpy(o, src.At(xi, yi, bpp), bpp);
                else
                    pix::StoreRaw<bpp>(o, fill);
            }, firstRow);
        };
        if (FastNearest()) nearest(std::true_type{});
        else nearest(std::false_type{});
        return;
    }
    Walk(s.width, s.height, PixelsOf(d), t, [&](u8* row, i32 i, float x, float y) {
        i32 xi = 0, yi = 0;
        float fx = 0, fy = 0;
        u8* o = row + static_cast<i64>(i) * bpp;
        if (!CellIndex(x, s.width, xi, fx) || !CellIndex(y, s.height, yi, fy)) {
            pix::StoreRaw<bpp>(o, fill);
            return;
        }
        u32 corners[4];
        if (!Corners(colourAt, s.width, s.height, xi, yi, keyed, colour, corners)) {
            pix::StoreRaw<bpp>(o, fill);
            return;
        }
        const u32 c = BlendColour(corners[0], corners[1], corners[2], corners[3], WeightsOf(fx, fy));
        if constexpr (Depth == 0)
            *o = static_cast<u8>(dest->GetNearestIndex(c));
        else if constexpr (Depth == 4)
            pix::StoreRaw<3>(o, ColourToRaw(32, c));  // the fourth byte stays as it was
        else
            pix::StoreRaw<bpp>(o, ColourToRaw(bits, c));
    }, firstRow);
}

// The alpha plane turns with the pixels: nearest mode copies bytes, bilinear mode blends them as
// grey levels (the result a grey view with an exact palette search would give), uncovered bytes
// become 0.
void RotateAlpha(const BitmapDesc& s, const BitmapDesc& d, Turn t, bool bilinear) {
    const Plane src = AlphaOf(s);
    if (!bilinear) {
        auto nearest = [&](auto fast) {
            Walk(s.width, s.height, AlphaOf(d), t, [&](u8* row, i32 i, float x, float y) {
                i32 xi = 0, yi = 0;
                row[i] = Nearest<decltype(fast)::value>(x, s.width, xi) && Nearest<decltype(fast)::value>(y, s.height, yi)
                             ? *src.At(xi, yi, 1)
                             : 0;
            });
        };
        if (FastNearest()) nearest(std::true_type{});
        else nearest(std::false_type{});
        return;
    }
    Walk(s.width, s.height, AlphaOf(d), t, [&](u8* row, i32 i, float x, float y) {
        i32 xi = 0, yi = 0;
        float fx = 0, fy = 0;
        if (!CellIndex(x, s.width, xi, fx) || !CellIndex(y, s.height, yi, fy)) {
            row[i] = 0;
            return;
        }
        const bool right = xi + 1 < s.width, below = yi + 1 < s.height;
        const u32 p = *src.At(xi, yi, 1);
        const u32 p11 = right && below ? *src.At(xi + 1, yi + 1, 1) : p;
        const u32 p01 = below ? *src.At(xi, yi + 1, 1) : p;
        const u32 p10 = right ? *src.At(xi + 1, yi, 1) : p;
        row[i] = static_cast<u8>(Blend(p, p11, p01, p10, WeightsOf(fx, fy)));
    });
}

// Quarter turn of a plane into the top-left of another. Direction 0 (counter-clockwise): source
// (j, i) goes to (i, width − 1 − j); otherwise (clockwise) to (height − 1 − i, j).
void TurnQuarter(const Plane& s, const Plane& d, int bpp, i32 direction) {
    for (i32 i = 0; i < s.height; ++i) {
        const u8* from = s.At(0, i, bpp);
        for (i32 j = 0; j < s.width; ++j, from += bpp) {
            u8* to = direction == 0 ? d.At(i, s.width - 1 - j, bpp) : d.At(s.height - 1 - i, j, bpp);
            std::memcpy(to, from, static_cast<size_t>(bpp));
        }
    }
}

// A destination that takes no pixel writes: absent, device-only, or coded rows.
bool Unwritable(cSurfaceImpl* dest) {
    return dest == nullptr || dest->IsDCOnly() || IsRleRoutines(dest->desc.routines);
}

}  // namespace

int cSurfaceImpl::ReverseX(i32 x, i32 y, i32 width, i32 height) { return Mirror(*this, x, y, width, height, Axis::kX); }

int cSurfaceImpl::ReverseY(i32 x, i32 y, i32 width, i32 height) { return Mirror(*this, x, y, width, height, Axis::kY); }

int cSurfaceImpl::Rotate(cSurfaceImpl* dest, i32 angle, i32 antialias, u32 fillColour, i32 useTransparent) {
    if (angle == 0 || angle == 180) {
        // A copy, mirrored both ways for 180; the blit makes its own checks and converts depths.
        const int drawn = Blit(dest, 0, 0, 0, 0, desc.width, desc.height, 0, 0, 0, kBlitCopyAlpha);
        if (drawn && angle == 180) {
            dest->ReverseX(0, 0, desc.width, desc.height);
            dest->ReverseY(0, 0, desc.width, desc.height);
        }
        return drawn;
    }
    if (Unwritable(dest) || dest->desc.bits != desc.bits) return 0;
    Source source(this, dest);
    if (!source.Usable()) return 0;
    cSurfaceImpl* from = source.Get();
    const BitmapDesc& s = from->desc;
    if (!LockBoth(from, dest)) return 0;
    if (s.bits != 8 && s.bits != 15 && s.bits != 16 && s.bits != 24 && s.bits != 32) {
        UnlockBoth(from, dest);
        return 1;  // no pixel format to draw in, which is not an error
    }
    // The destination plane is made before any pixel changes, so that a shortage of memory leaves
    // the destination as it was.
    const bool alpha = s.alphaFirstRow != nullptr;
    if (alpha && !detail::EnsureAlphaPlane(dest)) {
        UnlockBoth(from, dest);
        return 0;
    }
    const Turn t = TurnOf(angle);
    const bool bilinear = antialias != 0;
    // With an alpha plane the plane decides what shows; the colour key is not used.
    const bool keyed = useTransparent != 0 && !alpha;
    switch (s.bits) {
        case 8: RotatePixels<0>(s, dest, t, bilinear, fillColour, keyed); break;
        case 15: RotatePixels<1>(s, dest, t, bilinear, fillColour, keyed); break;
        case 16: RotatePixels<2>(s, dest, t, bilinear, fillColour, keyed); break;
        case 24: RotatePixels<3>(s, dest, t, bilinear, fillColour, keyed); break;
        default: RotatePixels<4>(s, dest, t, bilinear, fillColour, keyed); break;
    }
    UnlockBoth(from, dest);
    if (alpha) RotateAlpha(s, dest->desc, t, bilinear);
    return 1;
}

int cSurfaceImpl::Rotate90(cSurfaceImpl* dest, i32 direction) {
    if (Unwritable(dest) || dest->desc.bits != desc.bits) return 0;
    // The turned picture must fit: a smaller destination would be written past its rows. A
    // larger one receives it at its top left.
    if (dest->desc.width < desc.height || dest->desc.height < desc.width) return 0;
    Source source(this, dest);
    if (!source.Usable()) return 0;
    cSurfaceImpl* from = source.Get();
    const BitmapDesc& s = from->desc;
    if (!LockBoth(from, dest)) return 0;
    const bool alpha = s.alphaFirstRow != nullptr;
    if (alpha && !detail::EnsureAlphaPlane(dest)) {
        UnlockBoth(from, dest);
        return 0;
    }
    TurnQuarter(PixelsOf(s), PixelsOf(dest->desc), s.bytesPerPixel, direction);
    UnlockBoth(from, dest);
    if (alpha) TurnQuarter(AlphaOf(s), AlphaOf(dest->desc), 1, direction);
    return 1;
}

namespace detail {
void UsePlainRotation(bool plain) { gRotateReference = plain; }
const char* RotationPathName(int i) { return i >= 0 && i < kRotatePathCount ? kRotatePaths[i].name : nullptr; }
void UseRotationPath(int i) { gRotatePath = i; }
}  // namespace detail

int GetRotatedSize(i32* width, i32* height, i32 angle) {
    if (width == nullptr || height == nullptr) return 0;
    long double sn = 0, cs = 0;
    if (angle == 90) {
        sn = 1;
        cs = 0;
    } else if (angle == 270) {
        sn = -1;
        cs = 0;
    } else {
        const long double radians = static_cast<long double>(angle) * static_cast<long double>(kRadiansPerDegree);
        sn = std::sin(radians);
        cs = std::cos(radians);
    }
    // The sides less one, as floats; the products truncate toward zero. 64 bits throughout, so
    // that no size can wrap.
    const float hf = Single(static_cast<float>(static_cast<i64>(*height) - 1));
    const float wf = Single(static_cast<float>(static_cast<i64>(*width) - 1));
    auto trunc = [](long double v) { return static_cast<i64>(std::trunc(v)); };
    const i64 hs = trunc(hf * sn), ws = trunc(wf * sn), hc = trunc(hf * cs), wc = trunc(wf * cs);
    auto span = [](i64 a, i64 b, i64 c, i64 d) {
        const i64 hi = std::max(std::max(a, b), std::max(c, d));
        const i64 lo = std::min(std::min(a, b), std::min(c, d));
        const i64 n = hi - lo + 1;
        return static_cast<i32>(n > 0x7FFFFFFF ? 0x7FFFFFFF : n);
    };
    *width = span(0, hs, hs + wc, wc);
    *height = span(0, hc, hc - ws, -ws);
    return *height;
}

}  // namespace korvel
