// Ink effects: the per-depth routine tables the blit entries 4 and 6 are built on, the plain
// reference blitter they are checked against, and the one table the effect blit of a call is
// chosen from.
#pragma once

#include "surface/palette.h"
#include "surface/pixel_formats.h"

namespace korvel::pix::fx {

inline constexpr u32 kEffectCount = 13;
inline constexpr u32 kEffectReserved = 7;

// What every effect routine of a blit receives. The field order is the library's own record and
// is kept; scratch holds what a set-up routine works out once (K in the form the effect compares
// or blends with).
struct EffectContext {
    PaletteRecord* palette;      // destination palette (8 bits), else null
    u32 parameter;
    u32 transparentColor;        // the source's
    u32 transparentRaw;          // the source's, cut to the pixel size (all four bytes at 32 bits)
    u32 p;                       // weight of D, 0..128
    u32 q;                       // 128 − p, weight of S
    const PaletteEntry* entries;  // destination palette colours (8 bits)
    u8* lookup;                  // its 32768-byte nearest-index cache, filled lazily
    u32 scratch[4];
};

using SetupFn = void (*)(EffectContext* c);
using CombineFn = u32 (*)(EffectContext* c, u32 s, u32 d);
using RowFn = void (*)(EffectContext* c, u8* dst, const u8* src, i32 n);
// S is c->transparentRaw for every pixel: the skip runs of a coded source in opaque mode.
using ConstRowFn = void (*)(EffectContext* c, u8* dst, i32 n);
// Transparent mode over a row: pixels whose S is the key are left alone.
using KeyedRowFn = void (*)(EffectContext* c, u8* dst, const u8* src, i32 n);

// One depth's effect routines, indexed by effect code; entries 0 and 7 are never used (null).
struct EffectTables {
    SetupFn setup[kEffectCount];
    CombineFn combine[kEffectCount];
    RowFn row[kEffectCount];
    ConstRowFn constRow[kEffectCount];
};

// [DepthIndex][destination has DESC_FLAG_CPU_MMX]. The second set differs only in effect 1, which
// computes S + floor((D − S) × p / 128) and so gives the same values.
extern const EffectTables* const kEffectTables[5][2];

// Fills the context for a blit from src onto dst (8 bits: the destination palette's cache must
// exist). p and q are left for the effect's set-up routine.
void InitContext(EffectContext* c, const BitmapDesc* dst, const BitmapDesc* src, u32 param);

// Effect parameters of 1, 6 and 12 above 128 have no meaning of their own: the weight of D is
// capped at 128 so that every path computes the same (D-only) result.
inline u32 CapWeight(u32 p) { return p > 128 ? 128 : p; }

// A blit routine of entry 4 or 6 shape: coordinates clipped, surfaces locked, effect 1..12 but
// never 7, and for effect 1 a parameter that is neither 0 nor 128 (the blitter decided those).
using FxBlitFn = void (*)(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w,
                          i32 h, u32 effect, u32 param);

// --- the reference: colour formulas pixel by pixel, any depth, plain or coded source ---
namespace ref {
// A coded source's invert at 32 bits goes through the row form in both modes (its copy runs are
// rows), so it complements the fourth byte even in transparent mode.
void BlitFx(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h,
            u32 effect, u32 param, bool transparent, bool coded);
// Transparent mode with the source's alpha plane deciding instead of its key (entries 3 and 4):
// alpha 0 leaves D, 255 stores E (the source pixel, or the effect's result for effect 1..12),
// anything between blends E and D per 8-bit component as floor((E·a + D·(256 − a)) / 256), the
// fourth byte 0 at 32 bits; a 32-bit destination flagged MMX computes
// D + floor((E − D)·floor(a / 2) / 128) on all four bytes instead.
void BlitAlpha(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h,
               u32 effect, u32 param, bool coded);
// The combine-function blits (entries 7 and 8), any depth.
void BlitCombine(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h,
                 BlitCombineFn fn, u32 user, bool transparent);
}  // namespace ref

// --- the decision table ---
enum : u8 { kOpaque = 1, kTransparent = 2 };
enum : u8 { kPlain = 1, kCoded = 2 };

struct EffectPath {
    const char* name;
    bool (*usable)();
    u8 modes;             // kOpaque / kTransparent
    u8 kinds;             // kPlain / kCoded
    u16 effects;          // bit k: effect k
    bool reference;       // the rows KORVEL_REFERENCE_PIXELS=1 keeps
    FxBlitFn byDepth[5];  // null: that depth is not covered
};

// Best first; the reference rows come last and cover everything.
extern const EffectPath kEffectPaths[];
extern const int kEffectPathCount;

inline bool Covers(const EffectPath& p, int depth, bool transparent, u32 effect, bool coded) {
    return (p.modes & (transparent ? kTransparent : kOpaque)) != 0 &&
           (p.kinds & (coded ? kCoded : kPlain)) != 0 && ((p.effects >> effect) & 1u) != 0 &&
           p.byDepth[depth] != nullptr;
}

// The routine in force for one (depth, mode, effect, source kind), looked up once per process.
FxBlitFn ChosenFx(int depth, bool transparent, u32 effect, bool coded);

// Transparent-mode blits of a source with an alpha plane, effects 0..12 but 7, by the same rules
// (the rows cover effect 0 too); best first, the reference rows last.
extern const EffectPath kAlphaPaths[];
extern const int kAlphaPathCount;
FxBlitFn ChosenAlpha(int depth, u32 effect, bool coded);

// Vector row kernels for 32-bit pixels (x86-64). Covered effects: see kVectorEffects32.
inline constexpr u16 kVectorEffects32 = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4) |
                                        (1u << 5) | (1u << 6) | (1u << 8) | (1u << 9) |
                                        (1u << 11) | (1u << 12);
// Vector rows for 15, 16 and 24 bits, both modes, plain sources. Transparent mode at 24 bits is
// SSE2 only: its key test shifts bytes across registers, which AVX2 does only within a lane.
inline constexpr u16 kVectorEffectsLow = (1u << 1) | (1u << 9);
// Vector rows between 8-bit surfaces (AVX-512 byte permutes, or AVX2 gathers), both modes, plain
// sources.
inline constexpr u16 kVectorEffects8 = (1u << 1) | (1u << 9);
#if defined(__x86_64__)
namespace sse2 {
// Alpha blending without effect, plain 32-bit sources (a kAlphaPaths row; effect and param unused).
void Alpha32(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h, u32 effect,
             u32 param);
// The same for plain 15-, 16- and 24-bit sources.
void Alpha15(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h, u32 effect,
             u32 param);
void Alpha16(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h, u32 effect,
             u32 param);
void Alpha24(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h, u32 effect,
             u32 param);
void Blit32(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h,
            u32 effect, u32 param, bool transparent);
void BlitLow(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h,
             u32 effect, u32 param, bool transparent);
}
namespace avx2 {
void Alpha32(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h, u32 effect,
             u32 param);
void Blit32(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h,
            u32 effect, u32 param, bool transparent);
void BlitLow(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h,
             u32 effect, u32 param, bool transparent);
void Blit8(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h, u32 effect, u32 param,
           bool transparent);
}
// The same rows between 8-bit surfaces with AVX-512 BW and VBMI (byte permutes for the palette).
namespace avx512 {
bool Usable();
void Blit8(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h, u32 effect, u32 param,
           bool transparent);
}
#endif

}  // namespace korvel::pix::fx
