// The presenter: a world's window shown in a real window whose pixels are the world's display
// surface (at every depth of the screen), display-mode changes shown full screen and undone.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "korvel/game.h"
#include "korvel/surface.h"
#include "korvel/window.h"
#include "korvel/world.h"
#include "live/live_support.h"
#include "platform/headless_control.h"
#include "platform/headless_live_control.h"
#include "platform/plat_cursor.h"
#include "platform/plat_dialogs.h"
#include "platform/plat_draw.h"
#include "platform/plat_input.h"
#include "platform/plat_window_class.h"
#include "support/test_support.h"

using namespace korvel;

namespace {

plat::LRESULT PLAT_WNDPROC_CALL WorldProc(plat::HWND window, plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam) {
    return plat::DefWindowProcA(window, message, wParam, lParam);
}

const char* WorldClass() {
    static const char* name = [] {
        plat::WNDCLASSEXA c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = &WorldProc;
        c.cbWndExtra = 4;
        c.lpszClassName = "KorvelLiveWorld";
        plat::RegisterClassExA(&c);
        return "KorvelLiveWorld";
    }();
    return name;
}

// Takes in what the display did (the window's mapping, exposure) until the queue is quiet.
void Settle() {
    for (int i = 0; i < 5; ++i) {
        plat::MSG m{};
        while (plat::PeekMessageA(&m, nullptr, 0, 0, plat::PM_REMOVE)) plat::DispatchMessageA(&m);
        SDL_Delay(10);
    }
}

// The real window's pixels once they equal what the layer's screen holds under the client
// area, or the last ones read.
::testing::AssertionResult ShowsTheScreen(plat::HWND window, int width, int height) {
    plat::POINT origin{0, 0};
    plat::ClientToScreen(window, &origin);
    std::vector<std::uint32_t> expected(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            expected[static_cast<std::size_t>(y * width + x)] = plat::headless::ScreenPixel(origin.x + x, origin.y + y);
    std::vector<std::uint32_t> got;
    int w = 0, h = 0;
    // The X server shows what it was sent in its own time: a few tries.
    for (int attempt = 0; attempt < 100; ++attempt) {
        got = live::WindowPixels(window, w, h);
        if (w == width && h == height && got == expected) return ::testing::AssertionSuccess();
        Settle();
    }
    if (w != width || h != height)
        return ::testing::AssertionFailure() << "window is " << w << " x " << h << ", not " << width << " x " << height;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != expected[i])
            return ::testing::AssertionFailure() << "pixel (" << i % static_cast<std::size_t>(width) << ", "
                                                 << i / static_cast<std::size_t>(width) << ") is " << std::hex << got[i]
                                                 << ", the screen has " << expected[i];
    return ::testing::AssertionFailure() << "unreadable";
}

}  // namespace

TEST(LivePresenter, AWorldWindowShowsItsDisplaySurfaceAtEveryDepth) {
    KORVEL_NEEDS_DISPLAY();
    ASSERT_TRUE(plat::headless::LivePresenting());
    const plat::headless::ScreenConfig desktop = plat::headless::CurrentScreen();
    for (const int bits : {32, 24, 16, 15, 8}) {
        SCOPED_TRACE(bits);
        plat::headless::ScreenConfig c = desktop;
        c.bits = bits;
        plat::headless::ConfigureScreen(c);
        test::Context ctx;
        const int width = 96, height = 64;
        const WorldParams p = test::WorldParamsFor(WorldClass(), 1, width, height, plat::WS_POPUP | plat::WS_VISIBLE);
        SpriteWorld* w = CreateWorld(ctx.c, &p);
        ASSERT_GT(reinterpret_cast<std::uintptr_t>(w), 2u);
        cSurface* display = cSurface::NewSurface();
        test::MakeSurface(*display, 24, 2, width, height);
        // Colour bands and single pixels: a shifted, swapped or stretched copy shows.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                display->SetPixel(x, y, (x * 8) & 0xFF, (y * 4) & 0xFF, ((x ^ y) * 16) & 0xFF);
        cSurface* previous = nullptr;
        ASSERT_EQ(AttachDisplaySurface(w, display, &previous), 1);
        AddDirtyRect(w, 0, 0, width, height);
        RefreshWorld(w);
        plat::HWND window = static_cast<plat::HWND>(w->window);
        ASSERT_NE(plat::headless::LiveSdlWindow(window), nullptr);
        EXPECT_TRUE(ShowsTheScreen(window, width, height));
        // A dirty rectangle alone: the rest stays as it was presented.
        display->FillRect(10, 12, 20, 8, 0x00FF00);
        AddDirtyRect(w, 10, 12, 30, 20);
        RefreshWorld(w);
        EXPECT_TRUE(ShowsTheScreen(window, width, height));
        DestroyWorld(w);
        Settle();
        EXPECT_EQ(plat::headless::LiveSdlWindow(window), nullptr);  // the real window goes with it
    }
    plat::headless::ConfigureScreen(desktop);
}

TEST(LivePresenter, ADisplayModeChangeIsShownFullScreenUntilRestored) {
    KORVEL_NEEDS_DISPLAY();
    ASSERT_TRUE(plat::headless::LivePresenting());
    plat::HWND window = plat::CreateWindowExA(0, WorldClass(), "mode", plat::WS_POPUP | plat::WS_VISIBLE, 0, 0, 200, 150,
                                              nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    plat::HDC dc = plat::GetDC(window);
    plat::RECT all{0, 0, 200, 150};
    plat::FillRect(dc, &all, static_cast<plat::HBRUSH>(plat::GetStockObject(plat::WHITE_BRUSH)));
    plat::ReleaseDC(window, dc);
    auto* sdl = static_cast<SDL_Window*>(plat::headless::LiveSdlWindow(window));
    ASSERT_NE(sdl, nullptr);
    EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP & ~SDL_WINDOW_FULLSCREEN, 0u);

    plat::DEVMODEA mode{};
    mode.dmFields = plat::DM_PELSWIDTH | plat::DM_PELSHEIGHT | plat::DM_BITSPERPEL;
    mode.dmPelsWidth = 640;
    mode.dmPelsHeight = 480;
    mode.dmBitsPerPel = 16;
    ASSERT_EQ(plat::ChangeDisplaySettingsA(&mode, plat::CDS_FULLSCREEN), plat::DISP_CHANGE_SUCCESSFUL);
    plat::GdiFlush();
    Settle();
    EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP, static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP));
    SDL_Renderer* renderer = SDL_GetRenderer(sdl);
    ASSERT_NE(renderer, nullptr);
    int logicalWidth = 0, logicalHeight = 0;
    SDL_RenderGetLogicalSize(renderer, &logicalWidth, &logicalHeight);
    EXPECT_EQ(logicalWidth, 640);  // the mode's pixels, scaled to the display with the aspect kept
    EXPECT_EQ(logicalHeight, 480);

    ASSERT_EQ(plat::ChangeDisplaySettingsA(nullptr, 0), plat::DISP_CHANGE_SUCCESSFUL);
    plat::GdiFlush();
    Settle();
    EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    int width = 0, height = 0;
    SDL_GetWindowSize(sdl, &width, &height);
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 150);
    plat::DestroyWindow(window);
}

TEST(LivePresenter, SystemCursorsAndTheBusyCursorShow) {
    KORVEL_NEEDS_DISPLAY();
    ASSERT_TRUE(plat::headless::LivePresenting());
    plat::SetCursor(plat::LoadCursorA(nullptr, plat::IDC_CROSS));
    plat::SetCursor(nullptr);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    plat::SetCursor(plat::LoadCursorA(nullptr, plat::IDC_ARROW));
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    SDL_Cursor* arrow = SDL_GetCursor();
    // A world's busy period shows the wait cursor, and its end the world's own again.
    test::Context ctx;
    const WorldParams p = test::WorldParamsFor(WorldClass(), 1, 32, 32, plat::WS_POPUP | plat::WS_VISIBLE);
    SpriteWorld* w = CreateWorld(ctx.c, &p);
    ASSERT_GT(reinterpret_cast<std::uintptr_t>(w), 2u);
    SetWorldCursor(w, reinterpret_cast<void*>(1));
    BeginBusyCursor(w);
    SDL_Cursor* busy = SDL_GetCursor();
    EXPECT_NE(busy, arrow);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    EndBusyCursor(w);
    EXPECT_EQ(SDL_GetCursor(), arrow);
    DestroyWorld(w);
}

TEST(LivePresenter, PresentedFramesAreCapturedLiveToo) {
    KORVEL_NEEDS_DISPLAY();
    ASSERT_TRUE(plat::headless::LivePresenting());
    const std::string folder = ::testing::TempDir() + "korvel-live-capture";
    plat::headless::SetFrameCapture(folder.c_str(), 1);
    plat::HWND window = plat::CreateWindowExA(0, WorldClass(), "capture", plat::WS_POPUP | plat::WS_VISIBLE, 0, 0, 20, 10,
                                              nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    for (int i = 0; i < 2; ++i) {
        plat::HDC dc = plat::GetDC(window);
        plat::RECT all{0, 0, 20, 10};
        plat::FillRect(dc, &all, static_cast<plat::HBRUSH>(plat::GetStockObject(i == 0 ? plat::WHITE_BRUSH : plat::BLACK_BRUSH)));
        plat::ReleaseDC(window, dc);
    }
    EXPECT_EQ(plat::headless::CapturedFrameCount(), 2u);
    for (const char* name : {"/frame_000000.png", "/frame_000001.png"}) {
        std::FILE* f = std::fopen((folder + name).c_str(), "rb");
        EXPECT_NE(f, nullptr) << name;
        if (f != nullptr) std::fclose(f);
    }
    plat::headless::SetFrameCapture(nullptr, 1);
    plat::DestroyWindow(window);
    std::remove((folder + "/frame_000000.png").c_str());
    std::remove((folder + "/frame_000001.png").c_str());
    std::remove(folder.c_str());
}

TEST(LivePresenter, AFullScreenGameTakesTheDisplayUntilItCloses) {
    KORVEL_NEEDS_DISPLAY();
    ASSERT_TRUE(plat::headless::LivePresenting());
    const plat::headless::ScreenConfig desktop = plat::headless::CurrentScreen();
    GameOptions o;
    o.width = 640;
    o.height = 480;
    o.fullScreen = true;
    o.framesPerSecond = 0;
    Game* game = Game::Open(o);
    ASSERT_NE(game, nullptr);
    game->NextFrame();
    auto* sdl = static_cast<SDL_Window*>(plat::headless::LiveSdlWindow(static_cast<plat::HWND>(game->World()->window)));
    ASSERT_NE(sdl, nullptr);
    EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP, static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP));
    EXPECT_EQ(plat::headless::CurrentScreen().width, 640);
    delete game;
    const plat::headless::ScreenConfig after = plat::headless::CurrentScreen();
    EXPECT_EQ(after.width, desktop.width);
    EXPECT_EQ(after.height, desktop.height);
    EXPECT_EQ(after.bits, desktop.bits);
}
