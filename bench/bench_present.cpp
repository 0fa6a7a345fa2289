// Presenting a 1024 x 768 x 32 frame in a real window: the platform's presenter (a top-level
// window of the layer, the whole client area drawn, then the refresh's end) against the same
// done by hand with SDL (SDL_UpdateTexture + SDL_RenderCopy + SDL_RenderPresent of a frame in
// memory), in one run, the same renderer flags (vsync) for both. Reports processor time per frame
// (the whole process: a GL driver's threads count) and the ratio; the target is 1.1 or below.
//
// Needs a display (DISPLAY); SDL's driver is the system's choice (SDL_VIDEODRIVER).
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/headless/gdi_objects.h"
#include "platform/headless/live.h"
#include "platform/headless/screen.h"
#include "platform/headless_control.h"
#include "platform/headless_live_control.h"
#include "platform/plat_input.h"
#include "platform/plat_window_class.h"
#include "runtime/lifetime_internal.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768, kFrames = 120, kRounds = 5;

double ProcessSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void Pump() {
    SDL_Event e;
    while (SDL_PollEvent(&e) == 1) {
    }
}

}  // namespace

int main() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        std::printf("bench_present: needs a display (DISPLAY); nothing measured\n");
        return 0;
    }
    setenv("KORVEL_PRESENT", "sdl", 1);
    korvel::detail::ProcessAttach(nullptr);
    plat::headless::ConfigureScreen(plat::headless::ScreenConfig{kWidth, kHeight, 32});
    plat::HWND window = plat::CreateWindowExA(0, "BenchPresent", "presenter", plat::WS_POPUP | plat::WS_VISIBLE, 0, 0,
                                              kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr || !plat::headless::LivePresenting()) {
        std::printf("bench_present: no live window; nothing measured\n");
        return 0;
    }
    // By hand: a window, a streaming texture and a frame in memory, the renderer as the
    // presenter makes it.
    SDL_Window* own = SDL_CreateWindow("by hand", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWidth, kHeight, 0);
    SDL_Renderer* renderer = SDL_CreateRenderer(own, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (renderer == nullptr) renderer = SDL_CreateRenderer(own, -1, SDL_RENDERER_SOFTWARE);
    SDL_Texture* texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(kWidth) * kHeight, 0x204060);
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer, &info);

    double presenter = 1e9, byHand = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        double t0 = ProcessSeconds();
        for (int i = 0; i < kFrames; ++i) {
            {
                plat::headless::detail::GdiLock lock(plat::headless::detail::GdiMutex());
                plat::headless::detail::Screen().pixels[static_cast<std::size_t>(i) * 4] ^= 0xFF;
                plat::headless::detail::NoteWholeScreenDrawn();
            }
            plat::GdiFlush();
            Pump();
        }
        presenter = std::min(presenter, (ProcessSeconds() - t0) / kFrames);
        t0 = ProcessSeconds();
        for (int i = 0; i < kFrames; ++i) {
            frame[static_cast<std::size_t>(i)] ^= 0xFF;
            SDL_UpdateTexture(texture, nullptr, frame.data(), kWidth * 4);
            SDL_RenderCopy(renderer, texture, nullptr, nullptr);
            SDL_RenderPresent(renderer);
            Pump();
        }
        byHand = std::min(byHand, (ProcessSeconds() - t0) / kFrames);
    }
    std::printf("renderer %s, %d x %d x 32, best of %d rounds of %d frames\n", info.name, kWidth, kHeight, kRounds,
                kFrames);
    std::printf("presenter:              %.3f ms of processor time a frame\n", presenter * 1000);
    std::printf("SDL by hand:            %.3f ms of processor time a frame\n", byHand * 1000);
    std::printf("ratio presenter / hand: %.3f (target 1.1 or below)\n", presenter / byHand);
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(own);
    plat::DestroyWindow(window);
    korvel::detail::ProcessDetach();
    return 0;
}
