// The converting copy's rows: the plain depth conversions written out for each pair of depths, so
// that a whole row goes without a routine call or a depth switch per pixel. Each gives the bytes
// of the per-pixel routine: the colour read as RawToColour reads it, stored as ConvertedRaw
// stores it (a colour that truncates to 0 at 15 or 16 bits is stored as 1; a 32-bit pixel is
// written whole, its fourth byte 0).
#include <cstring>

#include "surface/pixel_convert.h"

namespace korvel::pix {
namespace {

// DepthIndex: 1 = 15 bits, 2 = 16 bits, 3 = 24 bits, 4 = 32 bits.
struct Rgb8 {
    u32 r, g, b;
};

// Whole-word loads and stores where the pixel is a word (little-endian, as LoadRaw and StoreRaw).
template <int Bpp>
[[gnu::always_inline]] inline u32 Load(const u8* p) {
    if constexpr (Bpp == 2) {
        u16 v;
        std::memcpy(&v, p, 2);
        return v;
    } else if constexpr (Bpp == 4) {
        u32 v;
        std::memcpy(&v, p, 4);
        return v;
    } else {
        return LoadRaw<Bpp>(p);
    }
}

template <int Bpp>
[[gnu::always_inline]] inline void Store(u8* p, u32 raw) {
    if constexpr (Bpp == 2) {
        const u16 v = static_cast<u16>(raw);
        std::memcpy(p, &v, 2);
    } else if constexpr (Bpp == 4) {
        std::memcpy(p, &raw, 4);
    } else {
        StoreRaw<Bpp>(p, raw);
    }
}

template <int Depth>
[[gnu::always_inline]] inline Rgb8 Read(const u8* p) {
    constexpr int bpp = kBppOfDepth[Depth];
    const u32 raw = Load<bpp>(p);
    if constexpr (Depth == 1) {
        return {(raw & 0x7C00) >> 7, (raw & 0x03E0) >> 2, (raw & 0x001F) << 3};
    } else if constexpr (Depth == 2) {
        return {(raw & 0xF800) >> 8, (raw & 0x07E0) >> 3, (raw & 0x001F) << 3};
    } else {
        return {(raw >> 16) & 0xFF, (raw >> 8) & 0xFF, raw & 0xFF};
    }
}

template <int Depth>
[[gnu::always_inline]] inline u32 Encode(Rgb8 c) {
    if constexpr (Depth == 1 || Depth == 2) {
        const u32 raw = Depth == 1 ? (c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3)
                                   : (c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3);
        return raw == 0 && (c.r | c.g | c.b) != 0 ? 1 : raw;
    } else {
        return c.r << 16 | c.g << 8 | c.b;
    }
}

template <int From, int To, bool Keyed>
void Row(u8* dst, const u8* src, i32 width, u32 key) {
    constexpr int sb = kBppOfDepth[From], db = kBppOfDepth[To];
    for (i32 i = 0; i < width; ++i, src += sb, dst += db) {
        const u32 raw = Encode<To>(Read<From>(src));
        if (Keyed && raw == key) continue;
        Store<db>(dst, raw);
    }
}

// 32 → 24 opaque: the colour bytes as they are, eight pixels into three 8-byte words.
void Row32To24(u8* dst, const u8* src, i32 width, u32) {
    constexpr u64 m = 0xFFFFFF;
    i32 i = 0;
    for (; i + 8 <= width; i += 8, src += 32, dst += 24) {
        u64 q[4];
        std::memcpy(q, src, 32);
        const u64 p0 = q[0] & m, p1 = q[0] >> 32 & m, p2 = q[1] & m, p3 = q[1] >> 32 & m;
        const u64 p4 = q[2] & m, p5 = q[2] >> 32 & m, p6 = q[3] & m, p7 = q[3] >> 32 & m;
        const u64 w0 = p0 | p1 << 24 | p2 << 48;
        const u64 w1 = p2 >> 16 | p3 << 8 | p4 << 32 | p5 << 56;
        const u64 w2 = p5 >> 8 | p6 << 16 | p7 << 40;
        std::memcpy(dst, &w0, 8);
        std::memcpy(dst + 8, &w1, 8);
        std::memcpy(dst + 16, &w2, 8);
    }
    for (; i < width; ++i, src += 4, dst += 3) std::memcpy(dst, src, 3);
}

// 24 → 32 opaque: three 8-byte words into eight pixels, each with a fourth byte of 0.
void Row24To32(u8* dst, const u8* src, i32 width, u32) {
    constexpr u64 m = 0xFFFFFF;
    i32 i = 0;
    for (; i + 8 <= width; i += 8, src += 24, dst += 32) {
        u64 a, b, c;
        std::memcpy(&a, src, 8);
        std::memcpy(&b, src + 8, 8);
        std::memcpy(&c, src + 16, 8);
        const u64 q0 = (a & m) | (a >> 24 & m) << 32, q1 = ((a >> 48 | b << 16) & m) | (b >> 8 & m) << 32;
        const u64 q2 = (b >> 32 & m) | ((b >> 56 | c << 8) & m) << 32, q3 = (c >> 16 & m) | (c >> 40) << 32;
        std::memcpy(dst, &q0, 8);
        std::memcpy(dst + 8, &q1, 8);
        std::memcpy(dst + 16, &q2, 8);
        std::memcpy(dst + 24, &q3, 8);
    }
    for (; i < width; ++i, src += 3, dst += 4) Store<4>(dst, LoadRaw<3>(src));
}

template <int From, int To>
constexpr ConvertRowFn kPair[2] = {Row<From, To, false>, Row<From, To, true>};

}  // namespace

// Equal depths never convert (15 and 16 bits are different depths).
const ConvertRowFn kConvertRows[5][5][2] = {
    {{nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr}},
    {{nullptr, nullptr}, {nullptr, nullptr}, {kPair<1, 2>[0], kPair<1, 2>[1]}, {kPair<1, 3>[0], kPair<1, 3>[1]},
     {kPair<1, 4>[0], kPair<1, 4>[1]}},
    {{nullptr, nullptr}, {kPair<2, 1>[0], kPair<2, 1>[1]}, {nullptr, nullptr}, {kPair<2, 3>[0], kPair<2, 3>[1]},
     {kPair<2, 4>[0], kPair<2, 4>[1]}},
    {{nullptr, nullptr}, {kPair<3, 1>[0], kPair<3, 1>[1]}, {kPair<3, 2>[0], kPair<3, 2>[1]}, {nullptr, nullptr},
     {Row24To32, kPair<3, 4>[1]}},
    {{nullptr, nullptr}, {kPair<4, 1>[0], kPair<4, 1>[1]}, {kPair<4, 2>[0], kPair<4, 2>[1]},
     {Row32To24, kPair<4, 3>[1]}, {nullptr, nullptr}},
};

ConvertRowFn ConvertRowFor(const BitmapDesc& s, const BitmapDesc& d, bool keyed) {
    const int from = DepthIndexOfBits(s.bits), to = DepthIndexOfBits(d.bits);
    if (from <= 0 || to <= 0 || from > 4 || to > 4) return nullptr;
    if (s.bytesPerPixel != kBppOfDepth[from] || d.bytesPerPixel != kBppOfDepth[to]) return nullptr;
    // The rows read raw pixels as the plain routines do; any other reader goes pixel by pixel.
    if (s.routines == nullptr || s.routines->getPixel != kPixelRoutines[from]->getPixel) return nullptr;
    return kConvertRows[from][to][keyed ? 1 : 0];
}

}  // namespace korvel::pix
