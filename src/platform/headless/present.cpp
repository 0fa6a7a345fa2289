// The presenter: each view of PresentedViews in a real window (SDL), a streaming texture in the
// screen's own pixel format, updated only over the rectangles drawn since the last present, then
// copied whole and presented with vsync. A full-screen view (a display mode other than the
// desktop's) is a desktop-sized full-screen window showing the mode's pixels scaled, the aspect
// kept; the window returns to its size when the mode does.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "platform/headless/gdi_objects.h"
#include "platform/headless/live.h"
#include "platform/headless/live_mode.h"
#include "platform/headless/screen.h"
#include "platform/headless_live_control.h"

namespace plat::headless {
namespace detail {
namespace {

struct LiveWindow {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    Uint32 textureFormat = 0;
    int textureWidth = 0, textureHeight = 0;
    RECT area{};
    bool fullScreen = false;
    bool shown = false;
    unsigned generation = 0;  // the screen's, when the texture was last filled whole
};

struct Presenter {
    std::recursive_mutex mutex;
    bool started = false;
    std::atomic<bool> live{false};  // read by WakeLive from any thread
    std::map<HWND, LiveWindow> windows;
    std::vector<std::uint8_t> scratch;  // 8-bit screens: the palette applied
    Uint32 wakeEvent = 0;
    SDL_Cursor* cursors[16] = {};
};

Presenter& State() {
    static Presenter* p = new Presenter;
    return *p;
}

// Drawn since the last present (GDI lock).
struct Drawn {
    bool any = false;
    RECT r{};
};
Drawn& Pending() {
    static Drawn d;
    return d;
}

Uint32 TextureFormatOf(int bits) {
    switch (bits) {
    case 24: return SDL_PIXELFORMAT_BGR24;
    case 32: return SDL_PIXELFORMAT_RGB888;
    default: return SDL_PIXELFORMAT_RGB888;  // 8, 15 and 16 bits: converted to 32
    }
}

RECT Meet(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}
bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

void DestroyLive(LiveWindow& w) {
    if (w.texture != nullptr) SDL_DestroyTexture(w.texture);
    if (w.renderer != nullptr) SDL_DestroyRenderer(w.renderer);
    if (w.window != nullptr) SDL_DestroyWindow(w.window);
    w = LiveWindow{};
}

bool Start(Presenter& p) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "korvel: no display could be opened (%s); running headless\n", SDL_GetError());
        return false;
    }
    p.wakeEvent = SDL_RegisterEvents(1);
    SDL_StartTextInput();
    return true;
}

// Makes the real windows match the views: new ones made, gone ones closed, sizes and the full
// screen state followed. Takes the GDI lock for the views itself.
void Reconcile(Presenter& p, std::vector<PresentedView>& views) {
    {
        GdiLock lock(GdiMutex());
        views = PresentedViews();
    }
    for (auto it = p.windows.begin(); it != p.windows.end();) {
        const bool kept = std::any_of(views.begin(), views.end(), [&](const PresentedView& v) { return v.window == it->first; });
        if (kept) {
            ++it;
        } else {
            DestroyLive(it->second);
            it = p.windows.erase(it);
        }
    }
    for (const PresentedView& v : views) {
        LiveWindow& w = p.windows[v.window];
        const int width = std::max<int>(v.area.right - v.area.left, 1), height = std::max<int>(v.area.bottom - v.area.top, 1);
        if (w.window == nullptr) {
            const Uint32 flags = SDL_WINDOW_HIDDEN | ((v.style & WS_THICKFRAME) ? SDL_WINDOW_RESIZABLE : 0);
            w.window = SDL_CreateWindow(v.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, flags);
            if (w.window == nullptr) continue;
            w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
            if (w.renderer == nullptr) w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
            if (w.renderer == nullptr) {
                DestroyLive(w);
                continue;
            }
        }
        if (v.fullScreen != w.fullScreen) {
            SDL_SetWindowFullscreen(w.window, v.fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
            w.fullScreen = v.fullScreen;
        }
        if (!v.fullScreen) {
            int cw = 0, ch = 0;
            SDL_GetWindowSize(w.window, &cw, &ch);
            if (cw != width || ch != height) SDL_SetWindowSize(w.window, width, height);
        }
        // The texture is the view's size; SDL scales it to the window, keeping the aspect.
        SDL_RenderSetLogicalSize(w.renderer, width, height);
        w.area = v.area;
        if (!w.shown) {
            SDL_ShowWindow(w.window);
            w.shown = true;
        }
    }
}

// Copies the part of the screen inside r (screen coordinates, inside the view) into the texture
// (GDI lock held).
void UpdateTexture(Presenter& p, LiveWindow& w, RECT r) {
    const ScreenState& s = Screen();
    const int bits = s.config.bits;
    const Uint32 format = TextureFormatOf(bits);
    const int width = w.area.right - w.area.left, height = w.area.bottom - w.area.top;
    if (w.texture == nullptr || w.textureFormat != format || w.textureWidth != width || w.textureHeight != height) {
        if (w.texture != nullptr) SDL_DestroyTexture(w.texture);
        w.texture = SDL_CreateTexture(w.renderer, format, SDL_TEXTUREACCESS_STREAMING, width, height);
        w.textureFormat = format;
        w.textureWidth = width;
        w.textureHeight = height;
        w.generation = ~0u;
    }
    if (w.texture == nullptr) return;
    if (w.generation != s.generation) {
        r = w.area;  // a new texture or a new screen: all of it
        w.generation = s.generation;
    }
    r = Meet(r, w.area);
    if (Empty(r)) return;
    const SDL_Rect to{r.left - w.area.left, r.top - w.area.top, r.right - r.left, r.bottom - r.top};
    const int bytes = bits / 8;
    // 24 and 32 bits go as they are; 5-bit and 6-bit fields are widened as the screen reads them
    // (bit replication), and palette indices looked up, through our own conversion.
    if (bits == 24 || bits == 32) {
        const std::uint8_t* from = s.pixels.data() + static_cast<std::size_t>(r.top) * s.stride + static_cast<std::size_t>(r.left) * bytes;
        SDL_UpdateTexture(w.texture, &to, from, static_cast<int>(s.stride));
        return;
    }
    const std::size_t pitch = static_cast<std::size_t>(to.w) * 4;
    p.scratch.resize(pitch * static_cast<std::size_t>(to.h));
    Surface out;
    out.width = to.w;
    out.height = to.h;
    out.format.bits = 32;
    out.pitch = static_cast<std::ptrdiff_t>(pitch);
    out.row0 = p.scratch.data();
    out.storage = p.scratch.data();
    const Surface screen = ScreenSurface();
    Quantiser quantise(out.format);
    Converter convert(screen.format, quantise);
    BlitBlock(out, 0, 0, to.w, to.h, screen, r.left, r.top, convert, RopIndex(SRCCOPY));
    SDL_UpdateTexture(w.texture, &to, p.scratch.data(), static_cast<int>(pitch));
}

void Show(LiveWindow& w) {
    if (w.texture == nullptr) return;
    if (w.fullScreen) {
        SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
        SDL_RenderClear(w.renderer);
    }
    SDL_RenderCopy(w.renderer, w.texture, nullptr, nullptr);
    SDL_RenderPresent(w.renderer);
}

// Presents the windows the drawing touched; everything when all is set (the display asked to
// be repainted).
void Present(bool all) {
    Presenter& p = State();
    std::lock_guard<std::recursive_mutex> guard(p.mutex);
    std::vector<PresentedView> views;
    Reconcile(p, views);
    std::vector<LiveWindow*> shown;
    {
        GdiLock lock(GdiMutex());
        Drawn& d = Pending();
        const RECT drawn = d.r;
        const bool anyDrawn = d.any;
        d = Drawn{};
        for (auto& [hwnd, w] : p.windows) {
            if (w.renderer == nullptr) continue;
            const bool touched = anyDrawn && !Empty(Meet(drawn, w.area));
            if (!touched && !all && w.generation == Screen().generation) continue;
            UpdateTexture(p, w, anyDrawn ? drawn : RECT{});
            shown.push_back(&w);
        }
    }
    bool frontShown = false;
    for (LiveWindow* w : shown) {
        Show(*w);
        frontShown = frontShown || (!views.empty() && w == &p.windows[views.front().window]);
    }
    if (frontShown && FrameCaptureOn()) CaptureFrame(views.front().area);
}

}  // namespace

void NoteScreenDrawn(const RECT& r) {
    if (Empty(r)) return;
    Drawn& d = Pending();
    if (!d.any) {
        d.r = r;
        d.any = true;
        return;
    }
    d.r = RECT{std::min(d.r.left, r.left), std::min(d.r.top, r.top), std::max(d.r.right, r.right),
               std::max(d.r.bottom, r.bottom)};
}

void NoteWholeScreenDrawn() {
    const ScreenState& s = Screen();
    NoteScreenDrawn(RECT{0, 0, s.config.width, s.config.height});
}

bool LiveDisplay() {
    Presenter& p = State();
    std::lock_guard<std::recursive_mutex> guard(p.mutex);
    if (!p.started) {
        p.started = true;
        p.live = RequestedPresentMode() == PresentMode::Sdl && Start(p);
    }
    return p.live;
}

void PresentPoint() {
    // Nothing drawn into a shown window: nothing to present (and the presenter is not started
    // for drawing that no window shows, the screen DCs of start-up detection for one).
    RECT area{};
    bool touched = false;
    {
        GdiLock lock(GdiMutex());
        Drawn& d = Pending();
        if (!d.any) return;
        // Headless without capture: nothing is shown, nothing to work out.
        if (RequestedPresentMode() == PresentMode::Headless && !FrameCaptureOn()) {
            d = Drawn{};
            return;
        }
        const std::vector<PresentedView> views = PresentedViews();
        if (views.empty()) {
            d = Drawn{};
            return;
        }
        area = views.front().area;
        touched = !Empty(Meet(d.r, area));
    }
    if (LiveDisplay()) {
        Present(false);
        return;
    }
    {
        GdiLock lock(GdiMutex());
        Pending() = Drawn{};
    }
    if (touched && FrameCaptureOn()) CaptureFrame(area);
}

void WakeLive() {
    Presenter& p = State();
    if (!p.live) return;
    SDL_Event e{};
    e.type = p.wakeEvent;
    SDL_PushEvent(&e);
}

void ShowLiveCursor(int systemCursor) {
    if (!LiveDisplay()) return;
    Presenter& p = State();
    std::lock_guard<std::recursive_mutex> guard(p.mutex);
    if (systemCursor == 0) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    SDL_SystemCursor id = SDL_SYSTEM_CURSOR_ARROW;
    switch (systemCursor) {
    case 32513: id = SDL_SYSTEM_CURSOR_IBEAM; break;
    case 32514: id = SDL_SYSTEM_CURSOR_WAIT; break;
    case 32515: id = SDL_SYSTEM_CURSOR_CROSSHAIR; break;
    case 32642: id = SDL_SYSTEM_CURSOR_SIZENWSE; break;
    case 32643: id = SDL_SYSTEM_CURSOR_SIZENESW; break;
    case 32644: id = SDL_SYSTEM_CURSOR_SIZEWE; break;
    case 32645: id = SDL_SYSTEM_CURSOR_SIZENS; break;
    case 32646: id = SDL_SYSTEM_CURSOR_SIZEALL; break;
    case 32648: id = SDL_SYSTEM_CURSOR_NO; break;
    case 32649: id = SDL_SYSTEM_CURSOR_HAND; break;
    case 32650: id = SDL_SYSTEM_CURSOR_WAITARROW; break;
    default: break;
    }
    SDL_Cursor*& c = p.cursors[id];
    if (c == nullptr) c = SDL_CreateSystemCursor(id);
    if (c != nullptr) SDL_SetCursor(c);
    SDL_ShowCursor(SDL_ENABLE);
}

void CaptureLiveMouse(bool captured) {
    if (LiveDisplay()) SDL_CaptureMouse(captured ? SDL_TRUE : SDL_FALSE);
}

// For live_input.cpp: the layer's window shown in an SDL window, and back.
HWND LiveWindowOf(Uint32 sdlWindowId) {
    Presenter& p = State();
    std::lock_guard<std::recursive_mutex> guard(p.mutex);
    for (auto& [hwnd, w] : p.windows)
        if (w.window != nullptr && SDL_GetWindowID(w.window) == sdlWindowId) return hwnd;
    return nullptr;
}

// The view's area on the screen of that window (screen coordinates); false when it shows none.
bool LiveAreaOf(HWND window, RECT& area, bool& fullScreen) {
    Presenter& p = State();
    std::lock_guard<std::recursive_mutex> guard(p.mutex);
    const auto it = p.windows.find(window);
    if (it == p.windows.end()) return false;
    area = it->second.area;
    fullScreen = it->second.fullScreen;
    return true;
}

void RepaintLive() { Present(true); }
void PresentLive() { Present(false); }

Uint32 LiveWakeEventType() { return State().wakeEvent; }

}  // namespace detail

bool LivePresenting() { return detail::LiveDisplay(); }

void* LiveSdlWindow(HWND window) {
    detail::Presenter& p = detail::State();
    std::lock_guard<std::recursive_mutex> guard(p.mutex);
    const auto it = p.windows.find(window);
    return it == p.windows.end() ? nullptr : it->second.window;
}

}  // namespace plat::headless
