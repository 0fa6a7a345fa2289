// The blitter side by side with memcpy, SDL2 (SDL_BlitSurface, with and without SDL_RLEACCEL)
// and pixman (pixman_image_composite), in one run. A plain program: it prints one line per case
// with the speed of each in megapixels per second and this library's ratio to each peer.
//
// Cases: 640 × 480 whole-surface blits, and 32 × 32 / 64 × 64 sprites at unaligned positions all
// over a 640 × 480 destination, at 8, 16, 24 and 32 bits. "sprite" content is a filled disc on a
// transparent square; "noise" has every pixel transparent or not at random.
//
// A command-line argument keeps only the cases whose name contains it.
//
// Built only when SDL2 and pixman are found (KORVEL_BENCH_PEERS); without them it times the
// library against memcpy alone.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "korvel/surface.h"
#include "runtime/lifetime_internal.h"
#include "surface/surface_classes.h"

#if KORVEL_BENCH_PEERS
#include <SDL.h>
#include <pixman.h>
#endif

using namespace korvel;

namespace {

constexpr i32 kScreenW = 640, kScreenH = 480;
constexpr u32 kKey = 0;  // transparent raw value in every format: black

double Seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Megapixels per second of each body, which draws `pixels` pixels a call. The bodies take turns:
// nine rounds of ~8 ms each, round by round, keeping each one's best round, so a slow spell of a
// shared machine falls on every peer of a case alike instead of on whichever ran during it.
std::vector<double> Rates(double pixels, const std::vector<std::function<void()>>& bodies) {
    std::vector<double> best(bodies.size(), 0.0);
    for (const auto& body : bodies)
        if (body) body();
    for (int round = 0; round < 9; ++round) {
        for (size_t b = 0; b < bodies.size(); ++b) {
            if (!bodies[b]) continue;
            int calls = 0;
            const double start = Seconds();
            double now = start;
            do {
                bodies[b]();
                ++calls;
                now = Seconds();
            } while (now - start < 0.008);
            const double rate = pixels * calls / (now - start) / 1e6;
            if (rate > best[b]) best[b] = rate;
        }
    }
    return best;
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

u32 RawMaskOf(i32 bits) { return bits == 8 ? 0xFF : bits <= 16 ? 0xFFFF : 0xFFFFFF; }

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

struct Row {
    std::string name;
    double korvel = 0, memcpyRate = 0, sdl = 0, sdlRle = 0, pixman = 0;
};

void Print(const Row& r) {
    auto ratio = [](double a, double b) {
        char t[16];
        if (b <= 0) return std::string("      -");
        std::snprintf(t, sizeof t, "%7.2f", a / b);
        return std::string(t);
    };
    auto rate = [](double v) {
        char t[16];
        if (v <= 0) return std::string("       -");
        std::snprintf(t, sizeof t, "%8.0f", v);
        return std::string(t);
    };
    std::printf("%-34s %s %s %s %s %s | %s %s %s %s\n", r.name.c_str(), rate(r.korvel).c_str(),
                rate(r.memcpyRate).c_str(), rate(r.sdl).c_str(), rate(r.sdlRle).c_str(), rate(r.pixman).c_str(),
                ratio(r.korvel, r.memcpyRate).c_str(), ratio(r.korvel, r.sdl).c_str(),
                ratio(r.korvel, r.sdlRle).c_str(), ratio(r.korvel, r.pixman).c_str());
}

#if KORVEL_BENCH_PEERS
Uint32 SdlFormat(i32 bits) {
    switch (bits) {
        case 8: return SDL_PIXELFORMAT_INDEX8;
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
    std::printf("MPix/s: korvel, memcpy, SDL2, SDL2 RLE, pixman | korvel as a multiple of memcpy, SDL2, SDL2 "
                "RLE, pixman\n");
    std::printf("%-34s %8s %8s %8s %8s %8s | %7s %7s %7s %7s\n", "case", "korvel", "memcpy", "SDL2", "SDL2rle",
                "pixman", "/mem", "/SDL", "/SDLrle", "/pixman");
    const i32 depths[] = {8, 16, 24, 32};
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

    cSurface screen;
    for (i32 bits : depths) {
        screen.Create(kScreenW, kScreenH, Prototype(bits));
        screen.Fill(0x404040);
        const BitmapDesc& sd = screen.GetImpl()->desc;
        for (const Size& size : sizes) {
            const i32 w = size.size ? size.size : kScreenW, h = size.size ? size.size : kScreenH;
            const std::vector<Placement> where = size.size ? SpritePositions(size.size) : std::vector<Placement>{{0, 0}};
            const double pixels = static_cast<double>(w) * h * static_cast<double>(where.size());
            for (const Op& op : ops) {
                Row row;
                row.name = std::to_string(bits) + " " + size.name + " " + op.name;
                if (row.name.find(only) == std::string::npos) continue;
                const std::vector<u32> raw = MakeContent(w, h, op.content, RawMaskOf(bits));
                cSurface src;
                src.Create(w, h, Prototype(bits));
                Paint(src, raw);
                src.SetTransparentColor(0);
                const std::vector<u8> alpha = op.alpha ? MakeAlpha(w, h) : std::vector<u8>();
                if (op.alpha) {
                    BitmapDesc& sd = src.GetImpl()->desc;
                    sd.alphaBlock = sd.alphaFirstRow = const_cast<u8*>(alpha.data());
                    sd.alphaRowSize = static_cast<u32>(AlphaRowSize(w));
                    sd.alphaRowStep = AlphaRowSize(w);
                }
                std::vector<u8> block;
                cSurface* coded = op.coded ? MakeCoded(src, block) : nullptr;
                cSurface& from = coded ? *coded : src;
                const BitmapDesc& s = src.GetImpl()->desc;
                const size_t rowBytes = static_cast<size_t>(w) * s.bytesPerPixel;
                // Slots: korvel, memcpy, SDL2, SDL2 with RLE, pixman; an empty one is not run.
                std::vector<std::function<void()>> bodies(5);
                bodies[0] = [&] {
                    for (const Placement& p : where)
                        from.Blit(&screen, p.x, p.y, 0, 0, w, h, op.mode, op.effect, op.param, 0);
                };
                bodies[1] = [&] {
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
                // mask; at 16, 24 and 32 bits.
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
                        bodies[2] = sdlRun(sdlAlphaSrc);
                    }
                }
                if (sdlComparable) {
                    if (op.mode == 1) {
                        SDL_SetColorKey(sdlSrc, SDL_TRUE, kKey);
                        SDL_SetColorKey(sdlRleSrc, SDL_TRUE, kKey);
                        SDL_SetSurfaceRLE(sdlRleSrc, 1);
                        bodies[3] = sdlRun(sdlRleSrc);
                    }
                    if (!op.coded) bodies[2] = sdlRun(sdlSrc);
                }
                // pixman: SRC for the copy, OVER through a solid half mask for effect 1, ADD for 9.
                pixman_image_t *pd = nullptr, *ps = nullptr, *mask = nullptr;
                if (alphaPeers) {
                    pd = PixmanOver(screen, PixmanFormat(bits));
                    ps = PixmanOver(src, PixmanFormat(bits));
                    mask = pixman_image_create_bits(PIXMAN_a8, w, h,
                                                    reinterpret_cast<uint32_t*>(const_cast<u8*>(alpha.data())),
                                                    AlphaRowSize(w));
                    if (pd != nullptr && ps != nullptr && mask != nullptr) {
                        bodies[4] = [&] {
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
                        bodies[4] = [&, pop] {
                            for (const Placement& p : where)
                                pixman_image_composite(pop, ps, mask, pd, 0, 0, 0, 0, static_cast<int16_t>(p.x),
                                                       static_cast<int16_t>(p.y), static_cast<uint16_t>(w),
                                                       static_cast<uint16_t>(h));
                        };
                    }
                }
#endif
                const std::vector<double> rates = Rates(pixels, bodies);
                row.korvel = rates[0];
                row.memcpyRate = rates[1];
                row.sdl = rates[2];
                row.sdlRle = rates[3];
                row.pixman = rates[4];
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
    return 0;
}
