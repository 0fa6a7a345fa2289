// The effect routine tables per depth (set-up, pixel combine, row, constant row, each with its
// MMX-flag twin), the blits built on them for plain and run-length sources, and the table the
// effect blit of a call is chosen from.
#include <array>
#include <cstdlib>
#include <utility>

#include "surface/blit_effect_ops.h"

namespace korvel::pix::fx {
namespace {

template <int D, u32 E, bool Mmx>
u32 CombineEntry(EffectContext* c, u32 s, u32 d) {
    return Apply<D, E, Mmx, false>(c, s, d);
}

template <int D, u32 E, bool Mmx>
void RowEntry(EffectContext* c, u8* o, const u8* s, i32 n) {
    constexpr int bpp = Fmt<D>::bpp;
    if constexpr (D == 3 && (E == 1 || E == 9)) {
        // At 24 bits these two work on each byte by itself; going through Apply per pixel left
        // three calls of Mix per pixel at -O2.
        MixOrAddBytes<E>(c, o, s, static_cast<i64>(n) * 3);
        return;
    }
    for (i32 i = 0; i < n; ++i, o += bpp, s += bpp) {
        const u32 d = ReadsDest(E) ? LoadRaw<bpp>(o) : 0;
        StoreRaw<bpp>(o, Apply<D, E, Mmx, true>(c, LoadRaw<bpp>(s), d));
    }
}

template <int D, u32 E, bool Mmx>
void ConstRowEntry(EffectContext* c, u8* o, i32 n) {
    constexpr int bpp = Fmt<D>::bpp;
    const u32 s = c->transparentRaw;
    for (i32 i = 0; i < n; ++i, o += bpp) {
        const u32 d = ReadsDest(E) ? LoadRaw<bpp>(o) : 0;
        StoreRaw<bpp>(o, Apply<D, E, Mmx, true>(c, s, d));
    }
}

// Transparent mode without a call per pixel: the combine inlined into the row.
template <int D, u32 E, bool Mmx>
void KeyedRow(EffectContext* c, u8* o, const u8* s, i32 n) {
    constexpr int bpp = Fmt<D>::bpp;
    const u32 key = c->transparentRaw;
    if constexpr (D == 3 && (E == 1 || E == 9)) {
        for (i32 i = 0; i < n; ++i, o += 3, s += 3)
            if (LoadRaw<3>(s) != key) MixOrAddBytes<E>(c, o, s, 3);
        return;
    }
    for (i32 i = 0; i < n; ++i, o += bpp, s += bpp) {
        const u32 v = LoadRaw<bpp>(s);
        if (v == key) continue;
        const u32 d = ReadsDest(E) ? LoadRaw<bpp>(o) : 0;
        StoreRaw<bpp>(o, Apply<D, E, Mmx, false>(c, v, d));
    }
}

constexpr bool Unused(u32 e) { return e == 0 || e == kEffectReserved; }

template <int D, bool Mmx, u32... E>
constexpr EffectTables MakeTables(std::integer_sequence<u32, E...>) {
    return EffectTables{
        {(Unused(E) ? nullptr : &Setup<D, E>)...},
        {(Unused(E) ? nullptr : &CombineEntry<D, E, Mmx>)...},
        {(Unused(E) ? nullptr : &RowEntry<D, E, Mmx>)...},
        {(Unused(E) ? nullptr : &ConstRowEntry<D, E, Mmx>)...},
    };
}

template <int D, bool Mmx>
constexpr EffectTables kTables = MakeTables<D, Mmx>(std::make_integer_sequence<u32, kEffectCount>{});

// --- sources ---

struct Runs {
    const u8* counts;
    const u8* pixels;
};

// A coded source: each row's streams come from its own row-table entry.
Runs RowRuns(const BitmapDesc* src, i32 row) {
    const u8* base = src->firstRow + 4;
    const u8* entry = base + static_cast<i64>(row) * 8;
    return {base + LoadRaw<4>(entry), base + LoadRaw<4>(entry + 4)};
}

// Calls skip(dst, n) and copy(dst, pixels, n) for the parts of the (skip, copy) runs of each row
// that fall into the source columns [sx, sx + w).
template <int Bpp, class Skip, class Copy>
void WalkCoded(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h,
               Skip skip, Copy copy) {
    const i32 end = sx + w;
    for (i32 r = 0; r < h; ++r) {
        Runs s = RowRuns(src, sy + r);
        u8* out = PixelAt(dst, dx, dy + r, Bpp) - static_cast<i64>(sx) * Bpp;
        i32 x = 0;
        while (x < end) {
            const i32 n = s.counts[0], m = s.counts[1];
            s.counts += 2;
            i32 a = x > sx ? x : sx, b = x + n < end ? x + n : end;
            if (a < b) skip(out + static_cast<i64>(a) * Bpp, b - a);
            x += n;
            a = x > sx ? x : sx;
            b = x + m < end ? x + m : end;
            if (a < b) copy(out + static_cast<i64>(a) * Bpp, s.pixels + static_cast<i64>(a - x) * Bpp, b - a);
            s.pixels += static_cast<i64>(m) * Bpp;
            x += m;
        }
    }
}

// --- the table-driven blits ---

template <int D, bool Transparent, bool Coded>
void ThroughTables(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h,
                   u32 effect, u32 param) {
    constexpr int bpp = Fmt<D>::bpp;
    if (w <= 0 || h <= 0) return;
    const EffectTables& t = *kEffectTables[D][(dst->flags & DESC_FLAG_CPU_MMX) ? 1 : 0];
    EffectContext c;
    InitContext(&c, dst, src, param);
    t.setup[effect](&c);
    const RowFn row = t.row[effect];
    if constexpr (Coded) {
        const ConstRowFn constRow = t.constRow[effect];
        WalkCoded<bpp>(
            dst, dx, dy, src, sx, sy, w, h,
            [&](u8* o, i32 n) {
                if constexpr (!Transparent) constRow(&c, o, n);
            },
            [&](u8* o, const u8* p, i32 n) { row(&c, o, p, n); });
    } else if constexpr (Transparent) {
        const CombineFn combine = t.combine[effect];
        const u32 key = c.transparentRaw;
        for (i32 r = 0; r < h; ++r) {
            const u8* s = PixelAt(src, sx, sy + r, bpp);
            u8* o = PixelAt(dst, dx, dy + r, bpp);
            for (i32 i = 0; i < w; ++i, s += bpp, o += bpp) {
                const u32 v = LoadRaw<bpp>(s);
                if (v != key) StoreRaw<bpp>(o, combine(&c, v, LoadRaw<bpp>(o)));
            }
        }
    } else {
        for (i32 r = 0; r < h; ++r) row(&c, PixelAt(dst, dx, dy + r, bpp), PixelAt(src, sx, sy + r, bpp), w);
    }
}

// Transparent mode over a plain source with the combine inlined in the row: the same results as
// the per-pixel calls of the tables, without a call per pixel.
template <int D, bool Mmx, u32... E>
constexpr std::array<KeyedRowFn, kEffectCount> MakeKeyedRows(std::integer_sequence<u32, E...>) {
    return {(Unused(E) ? nullptr : &KeyedRow<D, E, Mmx>)...};
}

template <int D, bool Mmx>
constexpr std::array<KeyedRowFn, kEffectCount> kKeyedRows =
    MakeKeyedRows<D, Mmx>(std::make_integer_sequence<u32, kEffectCount>{});

template <int D>
void KeyedInline(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h,
                 u32 effect, u32 param) {
    constexpr int bpp = Fmt<D>::bpp;
    if (w <= 0 || h <= 0) return;
    EffectContext c;
    InitContext(&c, dst, src, param);
    kTables<D, false>.setup[effect](&c);
    const KeyedRowFn row = (dst->flags & DESC_FLAG_CPU_MMX) ? kKeyedRows<D, true>[effect]
                                                            : kKeyedRows<D, false>[effect];
    for (i32 r = 0; r < h; ++r)
        row(&c, PixelAt(dst, dx, dy + r, bpp), PixelAt(src, sx, sy + r, bpp), w);
}

template <bool Transparent, bool Coded>
void Reference(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h,
               u32 effect, u32 param) {
    ref::BlitFx(dst, dx, dy, src, sx, sy, w, h, effect, param, Transparent, Coded);
}

#if defined(__x86_64__)
template <bool Transparent>
void Sse2(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h,
          u32 effect, u32 param) {
    sse2::Blit32(dst, dx, dy, src, sx, sy, w, h, effect, param, Transparent);
}
template <bool Transparent>
void Avx2(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h,
          u32 effect, u32 param) {
    avx2::Blit32(dst, dx, dy, src, sx, sy, w, h, effect, param, Transparent);
}
template <bool Transparent>
void Sse2Low(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h,
             u32 effect, u32 param) {
    sse2::BlitLow(dst, dx, dy, src, sx, sy, w, h, effect, param, Transparent);
}
template <bool Transparent>
void Avx2Indexed(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h, u32 effect,
                 u32 param) {
    avx2::Blit8(dst, dx, dy, src, sx, sy, w, h, effect, param, Transparent);
}
template <bool Transparent>
void Avx512Indexed(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h, u32 effect,
                   u32 param) {
    avx512::Blit8(dst, dx, dy, src, sx, sy, w, h, effect, param, Transparent);
}
template <bool Transparent>
void Avx2Low(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h,
             u32 effect, u32 param) {
    avx2::BlitLow(dst, dx, dy, src, sx, sy, w, h, effect, param, Transparent);
}
#endif

bool Always() { return true; }

constexpr u16 kAllEffects = 0x1FFF & ~(1u << 0) & ~(1u << kEffectReserved);

template <bool T, bool C>
constexpr EffectPath TablesRow() {
    return {"tables", Always, T ? kTransparent : kOpaque, C ? kCoded : kPlain, kAllEffects, false,
            {ThroughTables<0, T, C>, ThroughTables<1, T, C>, ThroughTables<2, T, C>,
             ThroughTables<3, T, C>, ThroughTables<4, T, C>}};
}

template <bool T, bool C>
constexpr EffectPath ReferenceRow() {
    return {"reference", Always, T ? kTransparent : kOpaque, C ? kCoded : kPlain, kAllEffects, true,
            {Reference<T, C>, Reference<T, C>, Reference<T, C>, Reference<T, C>, Reference<T, C>}};
}


}  // namespace

const EffectTables* const kEffectTables[5][2] = {
    {&kTables<0, false>, &kTables<0, true>}, {&kTables<1, false>, &kTables<1, true>},
    {&kTables<2, false>, &kTables<2, true>}, {&kTables<3, false>, &kTables<3, true>},
    {&kTables<4, false>, &kTables<4, true>},
};

void InitContext(EffectContext* c, const BitmapDesc* dst, const BitmapDesc* src, u32 param) {
    PaletteRecord* palette = dst->bits == 8 ? dst->palette : nullptr;
    c->palette = palette;
    c->parameter = param;
    c->transparentColor = src->transparentColor;
    const int bpp = kBppOfDepth[DepthIndexOfBits(dst->bits)];
    c->transparentRaw = bpp >= 4 ? src->transparentRaw : src->transparentRaw & ((1u << (8 * bpp)) - 1u);
    c->p = 0;
    c->q = 128;
    c->entries = palette != nullptr ? palette->entries : nullptr;
    c->lookup = palette != nullptr ? palette->lookup : nullptr;
    for (u32& v : c->scratch) v = 0;
}

// One row per (instruction set, mode, source kind); the rows of a kind list their best first.
const EffectPath kEffectPaths[] = {
#if defined(__x86_64__)
    {"avx2", pix::avx2::Usable, kOpaque, kPlain, kVectorEffects32, false,
     {nullptr, nullptr, nullptr, nullptr, Avx2<false>}},
    {"avx2", pix::avx2::Usable, kTransparent, kPlain, kVectorEffects32, false,
     {nullptr, nullptr, nullptr, nullptr, Avx2<true>}},
    {"sse2", Always, kOpaque, kPlain, kVectorEffects32, false,
     {nullptr, nullptr, nullptr, nullptr, Sse2<false>}},
    {"sse2", Always, kTransparent, kPlain, kVectorEffects32, false,
     {nullptr, nullptr, nullptr, nullptr, Sse2<true>}},
    {"avx2 low", pix::avx2::Usable, kOpaque, kPlain, kVectorEffectsLow, false,
     {nullptr, Avx2Low<false>, Avx2Low<false>, Avx2Low<false>, nullptr}},
    {"avx2 low", pix::avx2::Usable, kTransparent, kPlain, kVectorEffectsLow, false,
     {nullptr, Avx2Low<true>, Avx2Low<true>, nullptr, nullptr}},
    {"avx512 indexed", avx512::Usable, kOpaque, kPlain, kVectorEffects8, false,
     {Avx512Indexed<false>, nullptr, nullptr, nullptr, nullptr}},
    {"avx512 indexed", avx512::Usable, kTransparent, kPlain, kVectorEffects8, false,
     {Avx512Indexed<true>, nullptr, nullptr, nullptr, nullptr}},
    {"avx2 indexed", pix::avx2::Usable, kOpaque, kPlain, kVectorEffects8, false,
     {Avx2Indexed<false>, nullptr, nullptr, nullptr, nullptr}},
    {"avx2 indexed", pix::avx2::Usable, kTransparent, kPlain, kVectorEffects8, false,
     {Avx2Indexed<true>, nullptr, nullptr, nullptr, nullptr}},
    {"sse2 low", Always, kOpaque, kPlain, kVectorEffectsLow, false,
     {nullptr, Sse2Low<false>, Sse2Low<false>, Sse2Low<false>, nullptr}},
    {"sse2 low", Always, kTransparent, kPlain, kVectorEffectsLow, false,
     {nullptr, Sse2Low<true>, Sse2Low<true>, Sse2Low<true>, nullptr}},
#endif
    {"inline rows", Always, kTransparent, kPlain, kAllEffects, false,
     {KeyedInline<0>, KeyedInline<1>, KeyedInline<2>, KeyedInline<3>, KeyedInline<4>}},
    TablesRow<false, false>(),
    TablesRow<true, false>(),
    TablesRow<false, true>(),
    TablesRow<true, true>(),
    ReferenceRow<false, false>(),
    ReferenceRow<true, false>(),
    ReferenceRow<false, true>(),
    ReferenceRow<true, true>(),
};
const int kEffectPathCount = sizeof kEffectPaths / sizeof kEffectPaths[0];

FxBlitFn ChosenFx(int depth, bool transparent, u32 effect, bool coded) {
    // [depth][transparent][coded][effect], filled once.
    struct Choice {
        FxBlitFn fn[5][2][2][kEffectCount];
    };
    static const Choice chosen = [] {
        Choice out{};
        const bool reference = ReferenceRequested();
        for (int d = 0; d < 5; ++d)
            for (int t = 0; t < 2; ++t)
                for (int k = 0; k < 2; ++k)
                    for (u32 e = 0; e < kEffectCount; ++e)
                        for (int i = 0; i < kEffectPathCount; ++i) {
                            const EffectPath& p = kEffectPaths[i];
                            if (reference != p.reference || !Covers(p, d, t != 0, e, k != 0) || !p.usable())
                                continue;
                            out.fn[d][t][k][e] = p.byDepth[d];
                            break;
                        }
        return out;
    }();
    return chosen.fn[depth][transparent ? 1 : 0][coded ? 1 : 0][effect];
}

}  // namespace korvel::pix::fx
