// Text through the headless GDI against SDL_ttf, over the same font file (DejaVu Sans), in one
// run:
// - a 40-character line drawn 10,000 times at 16 pixels, grey, on a 32-bit surface: ExtTextOutA
//   into a DIB section (the glyph cache makes it blending only) beside TTF_RenderText_Blended
//   followed by SDL_BlitSurface onto a 32-bit surface of the same size;
// - the first draw at a size not seen before: a new GDI font realised (face matched, opened,
//   sized, its glyphs rendered) and drawn once, beside TTF_OpenFont at that size, one
//   TTF_RenderText_Blended and its blit, then TTF_CloseFont.
// Prints lines per second for each and this library's ratio to SDL_ttf.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <SDL_ttf.h>

#include "platform/headless_control.h"
#include "platform/plat_text.h"

namespace {

constexpr const char* kLine = "The quick brown fox jumps over 12 lazy d";  // 40 characters
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kWidth = 480, kHeight = 32;
constexpr int kDraws = 10000;

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Target {
    plat::HDC dc = nullptr;
    plat::HBITMAP bitmap = nullptr;
    plat::HGDIOBJ old = nullptr;
    void* bits = nullptr;

    Target() {
        plat::BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(plat::BITMAPINFOHEADER);
        info.bmiHeader.biWidth = kWidth;
        info.bmiHeader.biHeight = -kHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        bitmap = plat::CreateDIBSection(nullptr, &info, plat::DIB_RGB_COLORS, &bits, nullptr, 0);
        dc = plat::CreateCompatibleDC(nullptr);
        old = plat::SelectObject(dc, bitmap);
        plat::SetBkMode(dc, plat::TRANSPARENT);
        plat::SetTextColor(dc, 0x00F0E0D0);
    }
    ~Target() {
        plat::SelectObject(dc, old);
        plat::DeleteObject(bitmap);
        plat::DeleteDC(dc);
    }
};

plat::HFONT MakeFont(int pixels) {
    plat::LOGFONTA lf{};
    lf.lfHeight = -pixels;
    lf.lfWeight = plat::FW_NORMAL;
    lf.lfQuality = plat::ANTIALIASED_QUALITY;
    std::strcpy(lf.lfFaceName, "DejaVu Sans");
    return plat::CreateFontIndirectA(&lf);
}

void Report(const char* name, double korvel, double sdl) {
    std::printf("%-44s %10.0f %10.0f   %6.2f\n", name, korvel, sdl, korvel / sdl);
}

}  // namespace

int main() {
    SDL_SetMainReady();
    if (TTF_Init() != 0) {
        std::fprintf(stderr, "bench_text: TTF_Init failed: %s\n", TTF_GetError());
        return 1;
    }
    std::printf("lines per second: korvel, SDL_ttf | korvel as a multiple of SDL_ttf\n");
    const SDL_Color ink{0xD0, 0xE0, 0xF0, 0xFF};
    SDL_Surface* screen = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_RGB888);

    // The same line again and again.
    double korvelRate = 0, sdlRate = 0;
    {
        Target t;
        plat::HFONT font = MakeFont(16);
        plat::HGDIOBJ old = plat::SelectObject(t.dc, font);
        const plat::UINT length = static_cast<plat::UINT>(std::strlen(kLine));
        plat::ExtTextOutA(t.dc, 2, 4, 0, nullptr, kLine, length, nullptr);  // the first draw fills the cache
        const double t0 = Now();
        for (int i = 0; i < kDraws; ++i) plat::ExtTextOutA(t.dc, 2, 4, 0, nullptr, kLine, length, nullptr);
        korvelRate = kDraws / (Now() - t0);
        plat::SelectObject(t.dc, old);
        plat::DeleteObject(font);
    }
    {
        TTF_Font* font = TTF_OpenFont(kFontFile, 16);
        if (font == nullptr) {
            std::fprintf(stderr, "bench_text: cannot open %s\n", kFontFile);
            return 1;
        }
        SDL_Rect at{2, 4, 0, 0};
        SDL_FreeSurface(TTF_RenderText_Blended(font, kLine, ink));
        const double t0 = Now();
        for (int i = 0; i < kDraws; ++i) {
            SDL_Surface* line = TTF_RenderText_Blended(font, kLine, ink);
            SDL_Rect to = at;
            SDL_BlitSurface(line, nullptr, screen, &to);
            SDL_FreeSurface(line);
        }
        sdlRate = kDraws / (Now() - t0);
        TTF_CloseFont(font);
    }
    Report("40 characters, 16 px, grey, 32-bit", korvelRate, sdlRate);

    // The first draw of a new size: 12 to 59 pixels, each new to both.
    constexpr int kSizes = 48;
    {
        Target t;
        const plat::UINT length = static_cast<plat::UINT>(std::strlen(kLine));
        plat::headless::ConfigureFonts(plat::headless::FontSource::System);  // nothing realised yet
        const double t0 = Now();
        for (int size = 12; size < 12 + kSizes; ++size) {
            plat::HFONT font = MakeFont(size);
            plat::HGDIOBJ old = plat::SelectObject(t.dc, font);
            plat::ExtTextOutA(t.dc, 2, 0, 0, nullptr, kLine, length, nullptr);
            plat::SelectObject(t.dc, old);
            plat::DeleteObject(font);
        }
        korvelRate = kSizes / (Now() - t0);
    }
    {
        const double t0 = Now();
        for (int size = 12; size < 12 + kSizes; ++size) {
            TTF_Font* font = TTF_OpenFont(kFontFile, size);
            SDL_Surface* line = TTF_RenderText_Blended(font, kLine, ink);
            SDL_Rect to{2, 0, 0, 0};
            SDL_BlitSurface(line, nullptr, screen, &to);
            SDL_FreeSurface(line);
            TTF_CloseFont(font);
        }
        sdlRate = kSizes / (Now() - t0);
    }
    Report("first draw at a new size (12..59 px)", korvelRate, sdlRate);

    SDL_FreeSurface(screen);
    TTF_Quit();
    return 0;
}
