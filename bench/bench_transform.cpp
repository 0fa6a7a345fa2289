// Stretching and rotation side by side with pixman (pixman_image_composite with a scale or
// rotation transform, nearest and bilinear filters) and SDL2 (SDL_BlitScaled, plain and with a
// colour key), at 15, 16, 24 and 32 bits, in one run. Prints megapixels written per second of
// each and this library's ratio to each peer: medians of 9 interleaved rounds. Run it pinned to
// one core (taskset -c 3 bench_transform). An argument keeps only the cases whose name has it.
//
// The peers place their samples by their own rules (pixel centres), which can differ from this
// library's 16.16 stepping by one source pixel at some positions: the outputs are compared only
// for their size and, for the exact ×2 enlargement, pixel for pixel (at 15 bits without the
// unused top bit, which pixman's x1r5g5b5 does not keep).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_rounds.h"
#include "korvel/surface.h"
#include "runtime/lifetime_internal.h"
#include "surface/surface_classes.h"

#if KORVEL_BENCH_PEERS
#include <SDL.h>
#include <pixman.h>
#endif

using namespace korvel;

namespace {


// Megapixels per second of each body (pixels written per call; rounds of ~10 ms).
std::vector<double> Rates(double pixels, const std::vector<std::function<void()>>& bodies) {
    return bench::InterleavedRates(pixels / 1e6, 0.01, bodies);
}

cSurface* Prototype(i32 bits) {
    cSurface* p = nullptr;
    GetSurfacePrototype(&p, bits, 0, 0);
    return p;
}

// A picture with detail everywhere and about a sixth of it the key (0).
void Paint(cSurface& s) {
    const BitmapDesc& d = s.GetImpl()->desc;
    u32 seed = 77;
    for (i32 y = 0; y < d.height; ++y)
        for (i32 x = 0; x < d.width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const bool key = ((x / 7 + y / 5) % 6) == 0;
            const u32 v = key ? 0u : ((seed >> 8) | 0x010101u);
            std::memcpy(d.Pixel(x, y), &v, static_cast<size_t>(d.bytesPerPixel));
        }
}

#if KORVEL_BENCH_PEERS
pixman_format_code_t PixmanFormat(i32 bits) {
    switch (bits) {
        case 15: return PIXMAN_x1r5g5b5;
        case 16: return PIXMAN_r5g6b5;
        case 24: return PIXMAN_r8g8b8;
        default: return PIXMAN_x8r8g8b8;
    }
}
pixman_image_t* PixmanOver(cSurface& s, i32 bits) {
    const BitmapDesc& d = s.GetImpl()->desc;
    return pixman_image_create_bits(PixmanFormat(bits), d.width, d.height, reinterpret_cast<uint32_t*>(d.firstRow),
                                    static_cast<int>(d.rowStep));
}
u32 SdlFormat(i32 bits) {
    switch (bits) {
        case 15: return SDL_PIXELFORMAT_RGB555;
        case 16: return SDL_PIXELFORMAT_RGB565;
        case 24: return SDL_PIXELFORMAT_BGR24;
        default: return SDL_PIXELFORMAT_RGB888;
    }
}
SDL_Surface* SdlOver(cSurface& s, i32 bits) {
    const BitmapDesc& d = s.GetImpl()->desc;
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormatFrom(d.firstRow, d.width, d.height, bits == 15 ? 15 : bits,
                                                          static_cast<int>(d.rowStep), SdlFormat(bits));
    if (out != nullptr) SDL_SetSurfaceBlendMode(out, SDL_BLENDMODE_NONE);
    return out;
}
#endif

std::string Rate(double r) {
    if (r <= 0) return "       -";
    char b[32];
    std::snprintf(b, sizeof b, "%8.1f", r);
    return b;
}
std::string Ratio(double a, double b) {
    char t[32];
    if (a > 0 && b > 0) std::snprintf(t, sizeof t, "%7.2f", a / b);
    else std::snprintf(t, sizeof t, "%7s", "-");
    return t;
}

// Pixel for pixel, on the bits the format uses: at 15 bits the top bit of each pixel is left
// out, since pixman's x1r5g5b5 writes it as it likes (it is no part of the colour).
bool SamePixels(const cSurface& a, const cSurface& b, i32 bits) {
    const BitmapDesc& x = a.GetImpl()->desc;
    const BitmapDesc& y = b.GetImpl()->desc;
    if (x.width != y.width || x.height != y.height || x.bytesPerPixel != y.bytesPerPixel) return false;
    const size_t rowBytes = static_cast<size_t>(x.width) * x.bytesPerPixel;
    for (i32 r = 0; r < x.height; ++r) {
        if (bits != 15) {
            if (std::memcmp(x.Row(r), y.Row(r), rowBytes) != 0) return false;
            continue;
        }
        for (size_t i = 0; i < rowBytes; i += 2) {
            u16 p = 0, q = 0;
            std::memcpy(&p, x.Row(r) + i, 2);
            std::memcpy(&q, y.Row(r) + i, 2);
            if ((p ^ q) & 0x7FFF) return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    detail::ProcessAttach(nullptr);
    std::printf("MPix/s written: korvel, pixman, SDL2 | korvel as a multiple of pixman, SDL2 (medians of 9 rounds)\n");
    std::printf("%-34s %8s %8s %8s | %7s %7s  %s\n", "case", "korvel", "pixman", "SDL2", "/pixman", "/SDL2", "check");
    struct Shape {
        const char* name;
        i32 sw, sh, dw, dh;
    } shapes[] = {{"x2", 320, 240, 640, 480}, {"x0.63", 640, 480, 403, 302}, {"64->96", 64, 64, 96, 96}};
    enum Kind { kPoint, kResample, kKeyed, kRotate, kRotateSmooth };
    struct Op {
        const char* name;
        Kind kind;
    } ops[] = {{"point", kPoint}, {"resampled", kResample}, {"keyed point", kKeyed}};
    for (i32 bits : {15, 16, 24, 32}) {
        for (const Op& op : ops) {
            for (const Shape& sh : shapes) {
                const std::string name = std::to_string(bits) + " stretch " + op.name + " " + sh.name;
                if (name.find(only) == std::string::npos) continue;
                cSurface src, dst, peer;
                src.Create(sh.sw, sh.sh, Prototype(bits));
                dst.Create(sh.dw, sh.dh, Prototype(bits));
                peer.Create(sh.dw, sh.dh, Prototype(bits));
                Paint(src);
                src.SetTransparentColor(0);
                const u32 mode = op.kind == kKeyed ? 1 : 0, flags = op.kind == kResample ? 1 : 0;
                std::vector<std::function<void()>> bodies(3);
                bodies[0] = [&] {
                    src.GetImpl()->Stretch(dst.GetImpl(), 0, 0, sh.dw, sh.dh, 0, 0, sh.sw, sh.sh, mode, 0, 0, flags);
                };
                std::string check = "size";
#if KORVEL_BENCH_PEERS
                pixman_image_t* ps = PixmanOver(src, bits);
                pixman_image_t* pd = PixmanOver(peer, bits);
                SDL_Surface* ss = SdlOver(src, bits);
                SDL_Surface* sd = SdlOver(peer, bits);
                if (op.kind != kKeyed && ps != nullptr && pd != nullptr) {
                    pixman_transform_t t;
                    pixman_transform_init_scale(&t, pixman_double_to_fixed(static_cast<double>(sh.sw) / sh.dw),
                                                pixman_double_to_fixed(static_cast<double>(sh.sh) / sh.dh));
                    pixman_image_set_transform(ps, &t);
                    pixman_image_set_filter(ps, op.kind == kResample ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST,
                                            nullptr, 0);
                    pixman_image_set_repeat(ps, PIXMAN_REPEAT_PAD);
                    bodies[1] = [&] {
                        pixman_image_composite32(PIXMAN_OP_SRC, ps, nullptr, pd, 0, 0, 0, 0, 0, 0, sh.dw, sh.dh);
                    };
                }
                if (op.kind != kResample && ss != nullptr && sd != nullptr) {
                    if (op.kind == kKeyed) SDL_SetColorKey(ss, SDL_TRUE, 0);
                    bodies[2] = [&] {
                        SDL_Rect to{0, 0, sh.dw, sh.dh};
                        SDL_BlitScaled(ss, nullptr, sd, &to);
                    };
                }
                if (op.kind == kPoint && std::string(sh.name) == "x2" && bodies[1]) {
                    bodies[0]();
                    bodies[1]();
                    check = !SamePixels(dst, peer, bits) ? "pixels differ"
                            : bits == 15                  ? "pixels = pixman (top bit aside)"
                                                          : "pixels = pixman";
                }
#endif
                const std::vector<double> r = Rates(static_cast<double>(sh.dw) * sh.dh, bodies);
                std::printf("%-34s %s %s %s | %s %s  %s\n", name.c_str(), Rate(r[0]).c_str(), Rate(r[1]).c_str(),
                            Rate(r[2]).c_str(), Ratio(r[0], r[1]).c_str(), Ratio(r[0], r[2]).c_str(), check.c_str());
                std::fflush(stdout);
#if KORVEL_BENCH_PEERS
                if (ps) pixman_image_unref(ps);
                if (pd) pixman_image_unref(pd);
                SDL_FreeSurface(ss);
                SDL_FreeSurface(sd);
#endif
            }
        }
        // Rotation of a 256 x 256 picture into its bounding box, about the centre, by 30 degrees
        // and by angles in the other quarters and near the axes.
        for (const i32 angle : {30, 7, 45, 103, 200})
        for (int smooth = 0; smooth < 2; ++smooth) {
            const std::string name =
                std::to_string(bits) + " rotate " + std::to_string(angle) + " " + (smooth ? "bilinear" : "nearest");
            if (name.find(only) == std::string::npos) continue;
            const i32 n = 256;
            const double a = angle * 3.14159265358979323846 / 180;
            const i32 out = static_cast<i32>(std::ceil(n * (std::fabs(std::cos(a)) + std::fabs(std::sin(a)))));
            cSurface src, dst, peer;
            src.Create(n, n, Prototype(bits));
            dst.Create(out, out, Prototype(bits));
            peer.Create(out, out, Prototype(bits));
            Paint(src);
            std::vector<std::function<void()>> bodies(3);
            bodies[0] = [&] { src.Rotate(&dst, angle, smooth, 0, 0); };
#if KORVEL_BENCH_PEERS
            pixman_image_t* ps = PixmanOver(src, bits);
            pixman_image_t* pd = PixmanOver(peer, bits);
            if (ps != nullptr && pd != nullptr) {
                // Destination pixel → source: about the centres, turned back by the angle.
                pixman_transform_t t;
                pixman_transform_init_translate(&t, pixman_double_to_fixed(-out / 2.0), pixman_double_to_fixed(-out / 2.0));
                pixman_transform_rotate(&t, nullptr, pixman_double_to_fixed(std::cos(a)), pixman_double_to_fixed(std::sin(a)));
                pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(n / 2.0), pixman_double_to_fixed(n / 2.0));
                pixman_image_set_transform(ps, &t);
                pixman_image_set_filter(ps, smooth ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
                bodies[1] = [&] { pixman_image_composite32(PIXMAN_OP_SRC, ps, nullptr, pd, 0, 0, 0, 0, 0, 0, out, out); };
            }
#endif
            const std::vector<double> r = Rates(static_cast<double>(out) * out, bodies);
            std::printf("%-34s %s %s %s | %s %s  %s\n", name.c_str(), Rate(r[0]).c_str(), Rate(r[1]).c_str(),
                        Rate(r[2]).c_str(), Ratio(r[0], r[1]).c_str(), Ratio(r[0], r[2]).c_str(), "size");
            std::fflush(stdout);
#if KORVEL_BENCH_PEERS
            if (ps) pixman_image_unref(ps);
            if (pd) pixman_image_unref(pd);
#endif
        }
    }
    return 0;
}
