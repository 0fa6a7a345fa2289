// A moving sprite scene: a display world with its sprite list against the loop an SDL2 program
// writes for the same screen (restore the background under every sprite from a clean copy, then
// draw every sprite with SDL_BlitSurface and a colour key).
//
// 32 bits over a patterned background; N sprites of 32 × 32 (a disc on a transparent
// square) move a few pixels a frame and bounce off the edges. One korvel frame is a
// SetSpritePosition per sprite, EraseSprites, PrepareSprites, DrawSprites and ClearDirtyRects; the
// world keeps its own background copy, made as it draws. Before timing, both sides run the same
// frames from the same start and their screens are compared pixel by pixel.
//
// Two series: every count on 640 × 480 (the screen fills up: the overlaps per sprite grow with
// the count), and the play area grown with the count so that the density stays that of 200
// sprites on 640 × 480 (the cost per sprite should then stay flat).
//
// Prints, per sprite count, the median over interleaved rounds of the time of one frame on each
// side, the time per sprite and korvel's speed as a multiple of the SDL2 loop. Run it pinned to
// one core (taskset -c 3 bench_scene). An argument keeps only that sprite count; a second one,
// "fixed" or "constant", only that series.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "korvel/bank.h"
#include "korvel/image.h"
#include "korvel/sprite.h"
#include "korvel/surface.h"
#include "korvel/world.h"
#include "runtime/lifetime_internal.h"
#include "world/display_world_internal.h"
#include "world/sprites_internal.h"

#if KORVEL_BENCH_PEERS
#include <SDL.h>
#endif

using namespace korvel;

namespace {

constexpr i32 kSize = 32;

// The play area: 640 × 480, or grown with the count to keep 200 sprites per 640 × 480.
struct Area {
    i32 w, h;
};

double Seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The background: a pattern that makes a misplaced restore visible.
u32 BackgroundRaw(i32 x, i32 y) {
    return static_cast<u32>(((x * 7) & 0xFF) << 16 | ((y * 5) & 0xFF) << 8 | ((x ^ y) & 0xFF)) | 0x101010u;
}
// The sprite: a disc on black (the key), its colour depending on the row.
u32 SpriteRaw(i32 x, i32 y) {
    const i32 dx = 2 * x + 1 - kSize, dy = 2 * y + 1 - kSize;
    if (dx * dx + dy * dy > kSize * kSize) return 0;
    return 0xC00000u | static_cast<u32>(y * 8) << 8 | static_cast<u32>(x * 8);
}

struct Mover {
    i32 x, y, dx, dy;
};

std::vector<Mover> StartMovers(int n, Area a) {
    std::vector<Mover> out;
    u32 seed = 2024;
    auto next = [&seed](u32 range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<i32>((seed >> 8) % range);
    };
    for (int i = 0; i < n; ++i) {
        Mover m{next(static_cast<u32>(a.w - kSize)), next(static_cast<u32>(a.h - kSize)), next(7) - 3, next(7) - 3};
        if (m.dx == 0 && m.dy == 0) m.dx = 1;
        out.push_back(m);
    }
    return out;
}

void Move(std::vector<Mover>& movers, Area a) {
    for (Mover& m : movers) {
        m.x += m.dx;
        m.y += m.dy;
        if (m.x < 0 || m.x > a.w - kSize) {
            m.dx = -m.dx;
            m.x += 2 * m.dx;
        }
        if (m.y < 0 || m.y > a.h - kSize) {
            m.dy = -m.dy;
            m.y += 2 * m.dy;
        }
    }
}

void PaintRaw(const BitmapDesc& d, u32 (*raw)(i32, i32)) {
    for (i32 y = 0; y < d.height; ++y)
        for (i32 x = 0; x < d.width; ++x) {
            const u32 v = raw(x, y);
            std::memcpy(d.Pixel(x, y), &v, 4);
        }
}

// The library's side: a world without a window over a 32-bit memory display surface.
struct KorvelScene {
    BankSet* context = nullptr;
    SpriteWorld* world = nullptr;
    cSurface* display = nullptr;
    u32 image = 0;
    std::vector<Sprite*> sprites;
    Area area;
    std::vector<Mover> movers;

    KorvelScene(int n, Area a) : area(a), movers(StartMovers(n, a)) {
        context = CreateBankSet(nullptr, nullptr);
        SetBankSetDepth(context, 8);
        world = static_cast<SpriteWorld*>(std::calloc(1, sizeof(SpriteWorld)));
        world->context = context;
        world->dirtyList = std::calloc(1, sizeof(DirtyList));
        world->playWidth = area.w;
        world->playHeight = area.h;
        world->ObstacleOffset = world->PlatformOffset = -1;
        context->worlds.AddTail(world);
        display = cSurface::NewSurface();
        cSurface* prototype = nullptr;
        GetSurfacePrototype(&prototype, 32, 0, 0);
        display->Create(area.w, area.h, prototype);
        PaintRaw(display->GetImpl()->desc, BackgroundRaw);
        world->displaySurface = display;
        world->displayImpl = display->GetImpl();
        SetWorldOption(world, 1, 0, n + 1);
        image = AddImage(context, kSize, kSize, 0, 0, 0, 0, 0, 8, nullptr, nullptr);
        cSurface view;
        if (ImageToSurface(context, image, &view, 0)) {
            PaintRaw(view.GetImpl()->desc, SpriteRaw);
            ReleaseSurfaceImage(&view);
        }
        for (const Mover& m : movers) sprites.push_back(AddSprite(world, m.x, m.y, image, 1, 0, 0, 0, 0));
    }
    ~KorvelScene() {
        detail::FreeWorld(world);
        DestroyBankSet(context);
    }
    KorvelScene(const KorvelScene&) = delete;
    KorvelScene& operator=(const KorvelScene&) = delete;

    void Frame() {
        Move(movers, area);
        for (size_t i = 0; i < sprites.size(); ++i)
            SetSpritePosition(world, sprites[i], movers[i].x, movers[i].y, image);
        EraseSprites(world);
        PrepareSprites(world);
        DrawSprites(world);
        ClearDirtyRects(world);
    }
    const BitmapDesc& Screen() const { return display->GetImpl()->desc; }
};

#if KORVEL_BENCH_PEERS
// The SDL2 program's side: a screen, a clean background and one keyed sprite surface.
struct SdlScene {
    SDL_Surface* screen = nullptr;
    SDL_Surface* background = nullptr;
    SDL_Surface* sprite = nullptr;
    Area area;
    std::vector<Mover> movers;
    bool drawn = false;

    SdlScene(int n, Area a) : area(a), movers(StartMovers(n, a)) {
        screen = SDL_CreateRGBSurfaceWithFormat(0, a.w, a.h, 32, SDL_PIXELFORMAT_RGB888);
        background = SDL_CreateRGBSurfaceWithFormat(0, a.w, a.h, 32, SDL_PIXELFORMAT_RGB888);
        sprite = SDL_CreateRGBSurfaceWithFormat(0, kSize, kSize, 32, SDL_PIXELFORMAT_RGB888);
        Paint(background, BackgroundRaw);
        Paint(sprite, SpriteRaw);
        SDL_BlitSurface(background, nullptr, screen, nullptr);
        SDL_SetSurfaceBlendMode(background, SDL_BLENDMODE_NONE);
        SDL_SetSurfaceBlendMode(sprite, SDL_BLENDMODE_NONE);
        SDL_SetColorKey(sprite, SDL_TRUE, 0);
    }
    ~SdlScene() {
        SDL_FreeSurface(sprite);
        SDL_FreeSurface(background);
        SDL_FreeSurface(screen);
    }
    SdlScene(const SdlScene&) = delete;
    SdlScene& operator=(const SdlScene&) = delete;

    static void Paint(SDL_Surface* s, u32 (*raw)(i32, i32)) {
        for (i32 y = 0; y < s->h; ++y)
            for (i32 x = 0; x < s->w; ++x) {
                const u32 v = raw(x, y);
                std::memcpy(static_cast<u8*>(s->pixels) + y * s->pitch + x * 4, &v, 4);
            }
    }
    void Frame() {
        if (drawn) {
            for (const Mover& m : movers) {
                SDL_Rect r{m.x, m.y, kSize, kSize};
                SDL_Rect to = r;
                SDL_BlitSurface(background, &r, screen, &to);
            }
        }
        Move(movers, area);
        for (const Mover& m : movers) {
            SDL_Rect to{m.x, m.y, kSize, kSize};
            SDL_BlitSurface(sprite, nullptr, screen, &to);
        }
        drawn = true;
    }
};
#endif

// Seconds of one frame: the median over rounds in which the two sides take turns.
template <class A, class B>
void Time(A& a, B& b, double& ta, double& tb) {
    std::vector<double> ra, rb;
    auto round = [](auto& scene) {
        int frames = 0;
        const double start = Seconds();
        double now = start;
        do {
            scene.Frame();
            ++frames;
            now = Seconds();
        } while (now - start < 0.03);
        return (now - start) / frames;
    };
    for (int r = 0; r < 11; ++r) {
        ra.push_back(round(a));
        rb.push_back(round(b));
    }
    std::sort(ra.begin(), ra.end());
    std::sort(rb.begin(), rb.end());
    ta = ra[ra.size() / 2];
    tb = rb[rb.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    const std::string series = argc > 2 ? argv[2] : "";
    detail::ProcessAttach(nullptr);
    // KORVEL_BENCH_SCENE_SINGLE_COPIES=1: every background save and restore copied on its own, to
    // see what merging them brings.
    if (const char* v = std::getenv("KORVEL_BENCH_SCENE_SINGLE_COPIES"); v != nullptr && v[0] == '1')
        detail::UseMergedBackgroundCopies(false);
    std::printf("one frame of N moving 32x32 keyed sprites at 32 bits (median of 11 interleaved rounds)\n");
    std::printf("%-9s %6s %10s %10s %10s %11s %11s %8s\n", "density", "N", "area", "korvel ms", "SDL2 ms",
                "korvel us/s", "SDL2 us/s", "x SDL2");
    const int counts[] = {50, 100, 200, 500, 1000, 2000, 5000};
    int failures = 0;
    for (int spread = 0; spread < 2; ++spread) {
        for (int n : counts) {
            if (!only.empty() && std::to_string(n) != only) continue;
            // "fixed": every count on 640 x 480; "constant": the area grows with the count.
            Area a{640, 480};
            if (spread == 1) {
                const double grow = n > 200 ? std::sqrt(n / 200.0) : 1.0;
                a = {static_cast<i32>(640 * grow) & ~3, static_cast<i32>(480 * grow)};
            }
            const std::string areaName = std::to_string(a.w) + "x" + std::to_string(a.h);
            const char* density = spread == 0 ? "fixed" : "constant";
            if (!series.empty() && series != density) continue;
            KorvelScene k(n, a);
#if KORVEL_BENCH_PEERS
            SdlScene s(n, a);
            // Same frames from the same start: the screens must match before anything is timed.
            for (int f = 0; f < 12; ++f) {
                k.Frame();
                s.Frame();
            }
            const BitmapDesc& d = k.Screen();
            bool same = true;
            for (i32 y = 0; y < a.h && same; ++y)
                same = std::memcmp(d.Pixel(0, y), static_cast<u8*>(s.screen->pixels) + y * s.screen->pitch,
                                   static_cast<size_t>(a.w) * 4) == 0;
            if (!same) {
                std::printf("%-9s %6d %10s screens differ: not timed\n", density, n, areaName.c_str());
                ++failures;
                continue;
            }
            double tk = 0, ts = 0;
            Time(k, s, tk, ts);
            std::printf("%-9s %6d %10s %10.3f %10.3f %11.3f %11.3f %8.2f\n", density, n, areaName.c_str(), tk * 1e3,
                        ts * 1e3, tk * 1e6 / n, ts * 1e6 / n, ts / tk);
#else
            double tk = 0, tdummy = 0;
            Time(k, k, tk, tdummy);
            std::printf("%-9s %6d %10s %10.3f %10s %11.3f %11s %8s\n", density, n, areaName.c_str(), tk * 1e3, "-",
                        tk * 1e6 / n, "-", "-");
#endif
            std::fflush(stdout);
        }
    }
    return failures == 0 ? 0 : 1;
}
