// The blitter side by side with memcpy, SDL2 (SDL_BlitSurface, with and without SDL_RLEACCEL)
// and pixman (pixman_image_composite), in one run. A plain program: it prints one line per case
// with the speed of each in megapixels per second and this library's ratio to each peer.
//
// Cases: 640 × 480 whole-surface blits, and 32 × 32 / 64 × 64 sprites at unaligned positions all
// over a 640 × 480 destination, at 8, 16, 24 and 32 bits (alpha sprites at 15 bits too). "sprite"
// content is a filled disc on a transparent square; "noise" has every pixel transparent or not at
// random.
//
// Equal work: before timing, each peer draws the case once onto the same destination picture as
// this library and the two results are compared pixel for pixel; a peer whose pixels differ is
// not timed, the line says "pixels differ" and the program exits with 1 at the end. The only
// bits left out of a comparison are those the format does not use (the top bit at 15 bits and
// the fourth byte at 32 bits, which pixman's x1r5g5b5 / x8r8g8b8 and SDL2 set as they like);
// the line says so where that decided. memcpy copies the same rows and so is a peer of the copy;
// beside the keyed copies it is timed as a yardstick only (they should come near it). A run-length coded case also times the same image drawn from its plain surface
// (/plain), in the same rounds.
//
// A command-line argument keeps only the cases whose name contains it.
//
// Built only when SDL2 and pixman are found (KORVEL_BENCH_PEERS); without them it times the
// library against memcpy alone.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_rounds.h"
#include "korvel/surface.h"
#include "runtime/lifetime_internal.h"
#include "surface/palette.h"
#include "surface/surface_classes.h"

#if KORVEL_BENCH_PEERS
#include <SDL.h>
#include <pixman.h>
#endif

using namespace korvel;

namespace {

constexpr i32 kScreenW = 640, kScreenH = 480;
constexpr u32 kKey = 0;  // transparent raw value in every format: black


// Megapixels per second of each body, which draws `pixels` pixels a call (rounds of ~8 ms).
std::vector<double> Rates(double pixels, const std::vector<std::function<void()>>& bodies) {
    return bench::InterleavedRates(pixels / 1e6, 0.008, bodies);
}

struct Placement {
    i32 x, y;
};

// Sprite positions all over the screen, never on a multiple of 4 pixels.
std::vector<Placement> SpritePositions(i32 size) {
    std::vector<Placement> out;
    u32 seed = 12345;
    for (int i = 0; i < 256; ++i) {
        seed = seed * 1103515245u + 12345u;
        i32 x = static_cast<i32>((seed >> 8) % static_cast<u32>(kScreenW - size - 4));
        seed = seed * 1103515245u + 12345u;
        i32 y = static_cast<i32>((seed >> 8) % static_cast<u32>(kScreenH - size));
        if (x % 4 == 0) ++x;
        out.push_back({x, y});
    }
    return out;
}

// The first of the positions and then each one that overlaps none kept before it: every pixel
// drawn at most once, for comparing blends whose rounding would otherwise pile up.
std::vector<Placement> Apart(const std::vector<Placement>& all, i32 w, i32 h) {
    std::vector<Placement> out;
    for (const Placement& p : all) {
        bool clear = true;
        for (const Placement& q : out) clear = clear && (p.x >= q.x + w || q.x >= p.x + w || p.y >= q.y + h || q.y >= p.y + h);
        if (clear) out.push_back(p);
    }
    return out;
}

enum class Content { kSolid, kSprite, kNoise };

// Raw pixel values of an image: kKey where transparent, something else elsewhere.
std::vector<u32> MakeContent(i32 w, i32 h, Content content, u32 opaqueMask) {
    std::vector<u32> out(static_cast<size_t>(w) * h);
    u32 seed = 99;
    for (i32 y = 0; y < h; ++y)
        for (i32 x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            u32 v = ((seed >> 8) & opaqueMask) | 1;  // never the key
            const double cx = x - (w - 1) / 2.0, cy = y - (h - 1) / 2.0, r = w / 2.0 - 1;
            if (content == Content::kSprite && cx * cx + cy * cy > r * r) v = kKey;
            if (content == Content::kNoise && (seed >> 30) & 1) v = kKey;
            out[static_cast<size_t>(y) * w + x] = v;
        }
    return out;
}

i32 AlphaRowSize(i32 w) { return (w + 3) & ~3; }

// An alpha plane: 255 inside a disc, falling to 0 over a rim of a quarter of the radius.
std::vector<u8> MakeAlpha(i32 w, i32 h) {
    std::vector<u8> out(static_cast<size_t>(AlphaRowSize(w)) * h, 0);
    const double r = (w < h ? w : h) / 2.0, rim = r / 4;
    for (i32 y = 0; y < h; ++y)
        for (i32 x = 0; x < w; ++x) {
            const double cx = x - (w - 1) / 2.0, cy = y - (h - 1) / 2.0, dist = std::sqrt(cx * cx + cy * cy);
            const double a = dist <= r - rim ? 255 : dist >= r ? 0 : 255 * (r - dist) / rim;
            out[static_cast<size_t>(y) * AlphaRowSize(w) + x] = static_cast<u8>(a);
        }
    return out;
}

cSurface* Prototype(i32 bits) {
    cSurface* p = nullptr;
    GetSurfacePrototype(&p, bits, 0, 0);
    return p;
}

u32 RawMaskOf(i32 bits) { return bits == 8 ? 0xFF : bits == 15 ? 0x7FFF : bits == 16 ? 0xFFFF : 0xFFFFFF; }

void Paint(cSurface& s, const std::vector<u32>& raw) {
    const BitmapDesc& d = s.GetImpl()->desc;
    for (i32 y = 0; y < d.height; ++y)
        for (i32 x = 0; x < d.width; ++x)
            std::memcpy(d.Pixel(x, y), &raw[static_cast<size_t>(y) * d.width + x], static_cast<size_t>(d.bytesPerPixel));
}

// A run-length coded image-bank surface made from a plain one; the block lives in `block`.
cSurface* MakeCoded(cSurface& plain, std::vector<u8>& block) {
    const BitmapDesc& d = plain.GetImpl()->desc;
    RleMeasure m{};
    d.routines->rleMeasure(&m, d.firstRow, d.width, d.height, d.rowStep, kKey);
    block.assign(m.totalSize, 0);
    std::memcpy(&block[4], &m.countsOffset, 4);
    std::memcpy(&block[8], &m.pixelsOffset, 4);
    d.routines->rleWrite(block.data(), d.firstRow, d.width, d.height, d.rowStep, kKey);
    const int code = DepthCodeOfBits(d.bits);
    auto* s = new cSurface;
    s->Attach(NewImpl<cImageSurface>(code, d.palette, d.width, d.height, 0u, block.data(), nullptr, true));
    return s;
}

// The timed bodies of a case, by slot; an empty slot is not run.
enum Slot { kKorvel, kPlain, kMemcpy, kSdl, kSdlRle, kPixman, kSlots };
const char* const kSlotNames[kSlots] = {"korvel", "plain", "memcpy", "SDL2", "SDL2rle", "pixman"};

struct Row {
    std::string name;
    double rate[kSlots] = {};
    std::string check;  // what the pixel comparison found, and notes
};

void Print(const Row& r) {
    auto ratio = [](double a, double b) {
        char t[16];
        if (a <= 0 || b <= 0) return std::string("      -");
        std::snprintf(t, sizeof t, "%7.2f", a / b);
        return std::string(t);
    };
    auto rate = [](double v) {
        char t[16];
        if (v <= 0) return std::string("       -");
        std::snprintf(t, sizeof t, "%8.0f", v);
        return std::string(t);
    };
    std::string line = r.name;
    line.resize(36, ' ');
    for (int b = 0; b < kSlots; ++b) line += " " + rate(r.rate[b]);
    line += " |";
    for (int b = 1; b < kSlots; ++b) line += " " + ratio(r.rate[kKorvel], r.rate[b]);
    std::printf("%s  %s\n", line.c_str(), r.check.c_str());
    std::fflush(stdout);
}

// A destination picture for the pixel comparison: every pixel a random raw value of the format
// (indices at 8 bits), so that blending and adding meet every kind of destination colour.
void PaintCheckPicture(cSurface& s, i32 bits) {
    const BitmapDesc& d = s.GetImpl()->desc;
    u32 seed = 4242;
    for (i32 y = 0; y < d.height; ++y)
        for (i32 x = 0; x < d.width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const u32 v = (seed >> 7) & RawMaskOf(bits);
            std::memcpy(d.Pixel(x, y), &v, static_cast<size_t>(d.bytesPerPixel));
        }
}

// The destination's pixels after one call of body over the check picture.
std::vector<u8> Outcome(cSurface& screen, i32 bits, const std::function<void()>& body) {
    PaintCheckPicture(screen, bits);
    body();
    const BitmapDesc& d = screen.GetImpl()->desc;
    const size_t rowBytes = static_cast<size_t>(d.width) * d.bytesPerPixel;
    std::vector<u8> out(rowBytes * d.height);
    for (i32 y = 0; y < d.height; ++y) std::memcpy(&out[rowBytes * y], d.Row(y), rowBytes);
    return out;
}

// Whether two outcomes hold the same pixels, on the bits `mask` keeps of each raw value.
bool SamePixels(const std::vector<u8>& a, const std::vector<u8>& b, int bpp, u32 mask) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i += static_cast<size_t>(bpp)) {
        u32 x = 0, y = 0;
        std::memcpy(&x, &a[i], static_cast<size_t>(bpp));
        std::memcpy(&y, &b[i], static_cast<size_t>(bpp));
        if ((x ^ y) & mask) return false;
    }
    return true;
}

// How far two outcomes are apart where they differ: the largest difference of one colour
// component in steps of that component (0 when equal on the used bits), and in `count` the number
// of pixels that differ. At 8 bits the values are indices: any difference counts as a pixel that
// differs, with steps of 0.
int LargestStep(const std::vector<u8>& a, const std::vector<u8>& b, i32 bits, size_t& count) {
    const int bpp = (bits + 7) / 8;
    struct Field {
        int shift, width;
    };
    const Field f15[3] = {{0, 5}, {5, 5}, {10, 5}}, f16[3] = {{0, 5}, {5, 6}, {11, 5}}, f24[3] = {{0, 8}, {8, 8}, {16, 8}};
    const Field* fields = bits == 15 ? f15 : bits == 16 ? f16 : f24;
    int largest = 0;
    count = 0;
    for (size_t i = 0; i + static_cast<size_t>(bpp) <= a.size() && i + static_cast<size_t>(bpp) <= b.size();
         i += static_cast<size_t>(bpp)) {
        u32 x = 0, y = 0;
        std::memcpy(&x, &a[i], static_cast<size_t>(bpp));
        std::memcpy(&y, &b[i], static_cast<size_t>(bpp));
        if (((x ^ y) & RawMaskOf(bits)) == 0) continue;
        ++count;
        if (bits == 8) continue;
        for (int c = 0; c < 3; ++c) {
            const int m = (1 << fields[c].width) - 1;
            const int d = std::abs(static_cast<int>(x >> fields[c].shift & m) - static_cast<int>(y >> fields[c].shift & m));
            if (d > largest) largest = d;
        }
    }
    return largest;
}

#if KORVEL_BENCH_PEERS
Uint32 SdlFormat(i32 bits) {
    switch (bits) {
        case 8: return SDL_PIXELFORMAT_INDEX8;
        case 15: return SDL_PIXELFORMAT_RGB555;
        case 16: return SDL_PIXELFORMAT_RGB565;
        case 24: return SDL_PIXELFORMAT_BGR24;
        default: return SDL_PIXELFORMAT_RGB888;
    }
}

// An SDL surface of its own, or with `over` a view of those pixels (the destination is then the
// very memory this library draws into, so neither side gains from where its buffer landed).
SDL_Surface* SdlSurface(i32 w, i32 h, i32 bits, const std::vector<u32>* raw, const BitmapDesc* over = nullptr) {
    SDL_Surface* s = over != nullptr ? SDL_CreateRGBSurfaceWithFormatFrom(over->firstRow, w, h, bits, over->rowStep,
                                                                          SdlFormat(bits))
                                     : SDL_CreateRGBSurfaceWithFormat(0, w, h, bits, SdlFormat(bits));
    if (s == nullptr) return nullptr;
    if (bits == 8) {
        SDL_Color colours[256];
        for (int i = 0; i < 256; ++i) colours[i] = {static_cast<Uint8>(i), static_cast<Uint8>(i * 3), static_cast<Uint8>(i * 7), 255};
        SDL_SetPaletteColors(s->format->palette, colours, 0, 256);
    }
    SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE);
    if (raw != nullptr) {
        const int bpp = (bits + 7) / 8;
        for (i32 y = 0; y < h; ++y)
            for (i32 x = 0; x < w; ++x)
                std::memcpy(static_cast<u8*>(s->pixels) + y * s->pitch + x * bpp, &(*raw)[static_cast<size_t>(y) * w + x],
                            static_cast<size_t>(bpp));
    }
    return s;
}

pixman_format_code_t PixmanFormat(i32 bits) {
    switch (bits) {
        case 8: return PIXMAN_a8;
        case 15: return PIXMAN_x1r5g5b5;
        case 16: return PIXMAN_r5g6b5;
        case 24: return PIXMAN_r8g8b8;
        default: return PIXMAN_x8r8g8b8;
    }
}

// A pixel's colour as SDL's ARGB8888 holds it (no alpha).
u32 ArgbAt(const cSurface& s, i32 x, i32 y) {
    u32 c = 0;
    s.GetPixel(x, y, &c);
    return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

pixman_image_t* PixmanOver(cSurface& s, pixman_format_code_t format) {
    const BitmapDesc& d = s.GetImpl()->desc;
    return pixman_image_create_bits(format, d.width, d.height, reinterpret_cast<uint32_t*>(d.firstRow),
                                    d.rowStep);
}

// pixman's form of an 8-bit palettised surface: c8 with the surface's colours, and every 15-bit
// colour mapped to its nearest entry as the library maps it. The same operation as the library's
// 8-bit effects (look both indices up, blend, take the nearest index); a8 is an alpha-only format,
// not a colour one.
pixman_image_t* PixmanIndexed(cSurface& s, pixman_indexed_t& palette) {
    palette.color = 1;
    for (int i = 0; i < 256; ++i) {
        const u32 c = s.GetPaletteColor(i);  // 0x00BBGGRR
        palette.rgba[i] = 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
    }
    for (u32 k = 0; k < 32768; ++k) {
        const u32 r = (k >> 10 & 31) << 3, g = (k >> 5 & 31) << 3, b = (k & 31) << 3;
        palette.ent[k] = static_cast<pixman_index_type>(s.GetNearestIndex(r | g << 8 | b << 16));
    }
    pixman_image_t* image = PixmanOver(s, PIXMAN_c8);
    if (image != nullptr) pixman_image_set_indexed(image, &palette);
    return image;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    // An argument keeps only the cases whose name contains it ("32 64x64", "rle").
    const std::string only = argc > 1 ? argv[1] : "";
    detail::ProcessAttach(nullptr);
    std::printf("MPix/s (medians of 9 interleaved rounds): korvel, the same image plain (coded cases), memcpy, "
                "SDL2, SDL2 RLE, pixman | korvel as a multiple of each | pixel check\n");
    {
        std::string line = "case";
        line.resize(36, ' ');
        for (int b = 0; b < kSlots; ++b) {
            char t[16];
            std::snprintf(t, sizeof t, " %8s", kSlotNames[b]);
            line += t;
        }
        line += " |";
        for (int b = 1; b < kSlots; ++b) {
            char t[16];
            std::snprintf(t, sizeof t, " %7s", (std::string("/") + kSlotNames[b]).substr(0, 7).c_str());
            line += t;
        }
        std::printf("%s  check\n", line.c_str());
    }
    const i32 depths[] = {8, 15, 16, 24, 32};
    struct Size {
        const char* name;
        i32 size;  // 0: the whole screen
    } sizes[] = {{"640x480", 0}, {"32x32 sprites", 32}, {"64x64 sprites", 64}};
    struct Op {
        const char* name;
        u32 mode, effect, param;
        Content content;
        bool coded;
        bool alpha = false;  // the source has an alpha plane: a disc with a soft rim
    } ops[] = {
        {"copy", 0, 0, 0, Content::kSolid, false},
        {"keyed sprite", 1, 0, 0, Content::kSprite, false},
        {"keyed noise", 1, 0, 0, Content::kNoise, false},
        {"keyed sprite rle", 1, 0, 0, Content::kSprite, true},
        {"keyed noise rle", 1, 0, 0, Content::kNoise, true},
        {"semi 64 (effect 1)", 0, 1, 64, Content::kSolid, false},
        {"add (effect 9)", 0, 9, 0, Content::kSolid, false},
        {"alpha sprite", 1, 0, 0, Content::kSolid, false, true},
    };

    int failed = 0;
    cSurface screen;
    for (i32 bits : depths) {
        screen.Create(kScreenW, kScreenH, Prototype(bits));
        const BitmapDesc& sd = screen.GetImpl()->desc;
        // The 8-bit effects turn colours into indices through the palette's 15-bit cache, pixman
        // through its own 15-bit table: the cache made now and filled for every cell as the table
        // is (PixmanIndexed), so that both answer alike from the first pixel on.
        if (bits == 8) PreparePaletteLookup(sd.palette);
        for (const Size& size : sizes) {
            const i32 w = size.size ? size.size : kScreenW, h = size.size ? size.size : kScreenH;
            const std::vector<Placement> all = size.size ? SpritePositions(size.size) : std::vector<Placement>{{0, 0}};
            const double pixels = static_cast<double>(w) * h * static_cast<double>(all.size());
            for (const Op& op : ops) {
                // 15 bits only for the alpha sprites: the other operations are those of 16 bits.
                if (bits == 15 && !op.alpha) continue;
                Row row;
                row.name = std::to_string(bits) + " " + size.name + " " + op.name;
                if (row.name.find(only) == std::string::npos) continue;
                // The positions every body draws at: for the blends' comparison only sprites that
                // overlap no other, then all of them for the timing.
                const int roundingSteps = op.effect == 1 ? 1 : op.alpha ? 3 : 0;
                std::vector<Placement> where = roundingSteps > 0 ? Apart(all, w, h) : all;
                const std::vector<u32> raw = MakeContent(w, h, op.content, RawMaskOf(bits));
                cSurface src;
                src.Create(w, h, Prototype(bits));
                Paint(src, raw);
                src.SetTransparentColor(0);
                const std::vector<u8> alpha = op.alpha ? MakeAlpha(w, h) : std::vector<u8>();
                if (op.alpha) {
                    BitmapDesc& ad = src.GetImpl()->desc;
                    ad.alphaBlock = ad.alphaFirstRow = const_cast<u8*>(alpha.data());
                    ad.alphaRowSize = static_cast<u32>(AlphaRowSize(w));
                    ad.alphaRowStep = AlphaRowSize(w);
                }
                std::vector<u8> block;
                cSurface* coded = op.coded ? MakeCoded(src, block) : nullptr;
                cSurface& from = coded ? *coded : src;
                const BitmapDesc& s = src.GetImpl()->desc;
                const size_t rowBytes = static_cast<size_t>(w) * s.bytesPerPixel;
                std::vector<std::function<void()>> bodies(kSlots);
                bodies[kKorvel] = [&] {
                    for (const Placement& p : where)
                        from.Blit(&screen, p.x, p.y, 0, 0, w, h, op.mode, op.effect, op.param, 0);
                };
                if (coded != nullptr) {
                    bodies[kPlain] = [&] {
                        for (const Placement& p : where)
                            src.Blit(&screen, p.x, p.y, 0, 0, w, h, op.mode, op.effect, op.param, 0);
                    };
                    // What the library does with a coded image of short runs (noise).
                    if (static_cast<cImageSurface*>(coded->GetImpl())->DecodedForShortRuns() != nullptr)
                        row.check = "[short runs: drawn from a decoded copy] ";
                }
                // memcpy of the same rows: a peer of the copy, and the yardstick of the keyed
                // copies (they should come near a plain copy of the same bytes), not compared.
                const bool memcpyYardstick = op.mode == 1 && op.effect == 0 && !op.alpha;
                if ((op.mode == 0 && op.effect == 0) || memcpyYardstick)
                    bodies[kMemcpy] = [&] {
                        for (const Placement& p : where)
                            for (i32 y = 0; y < h; ++y) std::memcpy(sd.Pixel(p.x, p.y + y), s.Row(y), rowBytes);
                    };
#if KORVEL_BENCH_PEERS
                SDL_Surface* sdlDst = SdlSurface(kScreenW, kScreenH, bits, nullptr, &sd);
                SDL_Surface* sdlSrc = SdlSurface(w, h, bits, &raw);
                SDL_Surface* sdlRleSrc = SdlSurface(w, h, bits, &raw);
                const bool sdlComparable = op.effect == 0 && !op.alpha && sdlDst && sdlSrc && sdlRleSrc;
                auto sdlRun = [&](SDL_Surface* from) {
                    return [&, from] {
                        for (const Placement& p : where) {
                            SDL_Rect r{p.x, p.y, w, h};
                            SDL_BlitSurface(from, nullptr, sdlDst, &r);
                        }
                    };
                };
                // Alpha: SDL blends an ARGB source of the same colours and alpha (its per-pixel
                // alpha), pixman composites the opaque source OVER through the alpha plane as an a8
                // mask; at 15, 16, 24 and 32 bits.
                SDL_Surface* sdlAlphaSrc = nullptr;
                const bool alphaPeers = op.alpha && bits != 8 && sdlDst;
                if (alphaPeers) {
                    sdlAlphaSrc = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
                    for (i32 y = 0; y < h && sdlAlphaSrc; ++y)
                        for (i32 x = 0; x < w; ++x) {
                            const u32 a = alpha[static_cast<size_t>(y) * AlphaRowSize(w) + x];
                            reinterpret_cast<u32*>(static_cast<u8*>(sdlAlphaSrc->pixels) + y * sdlAlphaSrc->pitch)[x] =
                                ArgbAt(src, x, y) | a << 24;
                        }
                    if (sdlAlphaSrc) {
                        SDL_SetSurfaceBlendMode(sdlAlphaSrc, SDL_BLENDMODE_BLEND);
                        bodies[kSdl] = sdlRun(sdlAlphaSrc);
                    }
                }
                if (sdlComparable) {
                    if (op.mode == 1) {
                        SDL_SetColorKey(sdlSrc, SDL_TRUE, kKey);
                        SDL_SetColorKey(sdlRleSrc, SDL_TRUE, kKey);
                        SDL_SetSurfaceRLE(sdlRleSrc, 1);
                        bodies[kSdlRle] = sdlRun(sdlRleSrc);
                    }
                    if (!op.coded) bodies[kSdl] = sdlRun(sdlSrc);
                }
                // pixman: SRC for the copy, OVER through a solid half mask for effect 1, ADD for 9,
                // OVER through the alpha plane for the alpha sprites.
                pixman_image_t *pd = nullptr, *ps = nullptr, *mask = nullptr;
                if (alphaPeers) {
                    pd = PixmanOver(screen, PixmanFormat(bits));
                    ps = PixmanOver(src, PixmanFormat(bits));
                    mask = pixman_image_create_bits(PIXMAN_a8, w, h,
                                                    reinterpret_cast<uint32_t*>(const_cast<u8*>(alpha.data())),
                                                    AlphaRowSize(w));
                    if (pd != nullptr && ps != nullptr && mask != nullptr) {
                        bodies[kPixman] = [&] {
                            for (const Placement& p : where)
                                pixman_image_composite(PIXMAN_OP_OVER, ps, mask, pd, 0, 0, 0, 0,
                                                       static_cast<int16_t>(p.x), static_cast<int16_t>(p.y),
                                                       static_cast<uint16_t>(w), static_cast<uint16_t>(h));
                        };
                    }
                }
                static pixman_indexed_t screenPalette, srcPalette;
                if (op.mode == 0) {
                    const bool indexed = bits == 8 && op.effect != 0;
                    pd = indexed ? PixmanIndexed(screen, screenPalette) : PixmanOver(screen, PixmanFormat(bits));
                    ps = indexed ? PixmanIndexed(src, srcPalette) : PixmanOver(src, PixmanFormat(bits));
                    pixman_op_t pop = PIXMAN_OP_SRC;
                    if (op.effect == 1) {
                        // An opaque source through a solid 0x80 mask: a half blend at every depth.
                        const pixman_color_t half = {0, 0, 0, 0x8000};
                        mask = pixman_image_create_solid_fill(&half);
                        pop = PIXMAN_OP_OVER;
                    } else if (op.effect == 9) {
                        pop = PIXMAN_OP_ADD;
                        if (bits == 32 && pd != nullptr && ps != nullptr) {
                            // ADD's fast path is a8r8g8b8: the same bytes, the fourth summed too.
                            pixman_image_unref(pd);
                            pixman_image_unref(ps);
                            pd = PixmanOver(screen, PIXMAN_a8r8g8b8);
                            ps = PixmanOver(src, PIXMAN_a8r8g8b8);
                        }
                    }
                    if (pd != nullptr && ps != nullptr) {
                        bodies[kPixman] = [&, pop] {
                            for (const Placement& p : where)
                                pixman_image_composite(pop, ps, mask, pd, 0, 0, 0, 0, static_cast<int16_t>(p.x),
                                                       static_cast<int16_t>(p.y), static_cast<uint16_t>(w),
                                                       static_cast<uint16_t>(h));
                        };
                    }
                }
#endif
                // Equal work: every other body against this library's result on the same picture.
                // The blends are the same operations rounded by each library's own rule (here
                // floor((S·q + D·p) / 128) and floor((E·a + D·(256 − a)) / 256), pixman and SDL2
                // in 255ths, SDL2 with less alpha precision below 24 bits): for them a colour may
                // be a step or a few off, and at 8 bits such a colour may map to another entry now
                // and then.
                const std::vector<u8> ours = Outcome(screen, bits, bodies[kKorvel]);
                const u32 used = bits == 15 ? 0x7FFF : bits == 32 ? 0xFFFFFF : 0xFFFFFFFFu;
                std::string same, unusedBits, rounding, differ;
                for (int b = 1; b < kSlots; ++b) {
                    if (!bodies[b] || (b == kMemcpy && memcpyYardstick)) continue;
                    const std::vector<u8> theirs = Outcome(screen, bits, bodies[b]);
                    size_t count = 0;
                    const int steps = LargestStep(ours, theirs, bits, count);
                    if (SamePixels(ours, theirs, sd.bytesPerPixel, 0xFFFFFFFFu)) {
                        same += std::string(" ") + kSlotNames[b];
                    } else if (SamePixels(ours, theirs, sd.bytesPerPixel, used)) {
                        unusedBits += std::string(" ") + kSlotNames[b];
                    } else if (roundingSteps > 0 && (bits == 8 ? count * 100 <= ours.size() : steps <= roundingSteps)) {
                        char t[96];
                        if (bits == 8)
                            std::snprintf(t, sizeof t, " %s (%.2f %% other entries)", kSlotNames[b],
                                          100.0 * static_cast<double>(count) / static_cast<double>(ours.size()));
                        else
                            std::snprintf(t, sizeof t, " %s (<= %d step%s)", kSlotNames[b], steps, steps > 1 ? "s" : "");
                        rounding += t;
                    } else {
                        differ += std::string(" ") + kSlotNames[b];
                        bodies[b] = nullptr;  // not the same work: not timed
                    }
                }
                auto note = [&](const std::string& text) { row.check += (row.check.empty() || row.check.back() == ' ' ? "" : "; ") + text; };
                if (!same.empty()) note("=" + same);
                if (!unusedBits.empty()) note("=" + unusedBits + (bits == 15 ? " (top bit aside)" : " (fourth byte aside)"));
                if (!rounding.empty()) note("rounding:" + rounding);
                if (!differ.empty()) {
                    note("pixels differ:" + differ);
                    ++failed;
                }
                if (same.empty() && unusedBits.empty() && rounding.empty() && differ.empty()) note("no peer");
                where = all;
                screen.Fill(0x404040);
                const std::vector<double> rates = Rates(pixels, bodies);
                for (int b = 0; b < kSlots; ++b) row.rate[b] = rates[b];
#if KORVEL_BENCH_PEERS
                if (mask) pixman_image_unref(mask);
                if (ps) pixman_image_unref(ps);
                if (pd) pixman_image_unref(pd);
                SDL_FreeSurface(sdlAlphaSrc);
                SDL_FreeSurface(sdlRleSrc);
                SDL_FreeSurface(sdlSrc);
                SDL_FreeSurface(sdlDst);
#endif
                Print(row);
                delete coded;
            }
        }
    }
    screen.Delete();
    detail::ProcessDetach();
    if (failed != 0) std::printf("%d case(s) with pixels that differ from a peer's\n", failed);
    return failed != 0 ? 1 : 0;
}
