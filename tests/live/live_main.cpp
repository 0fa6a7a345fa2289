// Entry of the live tests: real windows need an X server. When none is named, one of our own is
// started (Xvfb -displayfd, as scripts/test.sh does) and stopped at the end; when none can be had
// the tests skip, saying so. KORVEL_LIVE_TEST_NO_XVFB keeps the display away (the fallback tests).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "live/live_support.h"
#include "runtime/lifetime_internal.h"
#include "support/xvfb.h"

namespace korvel::live {

bool gDisplay = false;

}  // namespace korvel::live

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    pid_t xvfb = -1;
    const char* display = std::getenv("DISPLAY");
    if (std::getenv("KORVEL_LIVE_TEST_NO_XVFB") == nullptr) {
        if (display == nullptr || *display == '\0') xvfb = korvel::test::StartXvfb("1024x768x24");
        korvel::live::gDisplay = xvfb > 0 || (display != nullptr && *display != '\0');
        if (!korvel::live::gDisplay) std::fprintf(stderr, "live tests: no X display and Xvfb did not start\n");
        setenv("KORVEL_PRESENT", "sdl", 0);
        setenv("SDL_VIDEODRIVER", "x11", 0);
    }
    korvel::detail::ProcessAttach(nullptr);
    const int result = RUN_ALL_TESTS();
    korvel::detail::ProcessDetach();
    korvel::test::StopXvfb(xvfb);
    return result;
}
