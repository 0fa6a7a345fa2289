/*
 * Picks the mode from the environment: a non-empty KORVEL_PRESENT decides before the display
 * variables are looked at, and the first answer is kept.
 */
#include "platform/headless/live_mode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat::headless {

namespace {

PresentMode ReadPresentMode() {
    const char* asked = std::getenv("KORVEL_PRESENT");
    // Set but empty counts as unset.
    if (asked != nullptr && *asked != '\0') {
        if (std::strcmp(asked, "sdl") == 0) return PresentMode::Sdl;
        // The match is case-sensitive: "SDL" warns and runs headless, even with a display.
        if (std::strcmp(asked, "headless") != 0) {
            std::fprintf(stderr, "korvel: KORVEL_PRESENT=%s is neither 'sdl' nor 'headless'; running headless\n",
                         asked);
        }
        return PresentMode::Headless;
    }
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool display = (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
    return display ? PresentMode::Sdl : PresentMode::Headless;
}

}  // namespace

PresentMode RequestedPresentMode() {
    // Later changes to the environment have no effect, and the warning prints at most once.
    static const PresentMode mode = ReadPresentMode();
    return mode;
}

}  // namespace plat::headless
