#include "live/live_support.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/headless_live_control.h"

namespace korvel::live {
namespace {

int gXError = 0;
int RecordError(Display*, XErrorEvent* e) {
    gXError = e->error_code;
    return 0;
}

int Channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    unsigned long v = (pixel & mask) >> shift, max = mask >> shift;
    return static_cast<int>(v * 255 / max);
}

}  // namespace

std::vector<std::uint32_t> WindowPixels(plat::HWND window, int& width, int& height) {
    width = height = 0;
    auto* sdl = static_cast<SDL_Window*>(plat::headless::LiveSdlWindow(window));
    if (sdl == nullptr) return {};
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return {};
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return {};
    auto* previous = XSetErrorHandler(&RecordError);
    gXError = 0;
    XWindowAttributes a{};
    std::vector<std::uint32_t> out;
    if (XGetWindowAttributes(d, info.info.x11.window, &a) && gXError == 0) {
        XImage* image = XGetImage(d, info.info.x11.window, 0, 0, static_cast<unsigned>(a.width),
                                  static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
        XSync(d, False);
        if (image != nullptr && gXError == 0) {
            width = a.width;
            height = a.height;
            out.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const unsigned long p = XGetPixel(image, x, y);
                    const int r = Channel(p, image->red_mask), g = Channel(p, image->green_mask),
                              b = Channel(p, image->blue_mask);
                    out[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                        static_cast<std::uint32_t>(r | (g << 8) | (b << 16));
                }
        }
        if (image != nullptr) XDestroyImage(image);
    }
    XSetErrorHandler(previous);
    XCloseDisplay(d);
    return out;
}

}  // namespace korvel::live
