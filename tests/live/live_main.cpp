// Entry of the live tests: real windows need an X server. When none is named, one of our own is
// started (Xvfb -displayfd, as scripts/test.sh does) and stopped at the end; when none can be had
// the tests skip, saying so. KORVEL_LIVE_TEST_NO_XVFB keeps the display away (the fallback tests).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "live/live_support.h"
#include "runtime/lifetime_internal.h"

namespace korvel::live {

bool gDisplay = false;

namespace {

pid_t StartXvfb() {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        std::freopen("/dev/null", "w", stderr);
        std::freopen("/dev/null", "w", stdout);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    char text[16] = {};
    std::size_t got = 0;
    while (got + 1 < sizeof text) {
        const ssize_t n = read(fds[0], text + got, sizeof text - 1 - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
        if (text[got - 1] == '\n') break;
    }
    close(fds[0]);
    const int display = std::atoi(text);
    if (got == 0 || text[0] < '0' || text[0] > '9') {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
    return pid;
}

// Xvfb names its display before every client can be sure to get in; on a loaded machine the
// first connections were refused now and then. Wait (up to 20 s) until one is accepted.
bool DisplayAccepts() {
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (Display* d = XOpenDisplay(nullptr)) {
            XCloseDisplay(d);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace
}  // namespace korvel::live

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    pid_t xvfb = -1;
    const char* display = std::getenv("DISPLAY");
    if (std::getenv("KORVEL_LIVE_TEST_NO_XVFB") == nullptr) {
        if (display == nullptr || *display == '\0') xvfb = korvel::live::StartXvfb();
        korvel::live::gDisplay = xvfb > 0 || (display != nullptr && *display != '\0');
        if (!korvel::live::gDisplay) std::fprintf(stderr, "live tests: no X display and Xvfb did not start\n");
        // A display that never lets us in fails the tests rather than skipping them.
        else if (!korvel::live::DisplayAccepts()) std::fprintf(stderr, "live tests: the X display accepts no connection\n");
        setenv("KORVEL_PRESENT", "sdl", 0);
        setenv("SDL_VIDEODRIVER", "x11", 0);
    }
    korvel::detail::ProcessAttach(nullptr);
    const int result = RUN_ALL_TESTS();
    korvel::detail::ProcessDetach();
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
    return result;
}
