// An X server of the test program's own: Xvfb picks a free display and names it on a pipe
// (-displayfd); DISPLAY is set to it. The display is given only once a client gets in: on a
// loaded machine Xvfb's first clients were refused now and then.
#pragma once

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace korvel::test {

// Whether a client gets into the display DISPLAY names, trying for up to 20 s.
inline bool DisplayAccepts() {
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (Display* d = XOpenDisplay(nullptr)) {
            XCloseDisplay(d);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Starts Xvfb with one screen of `screen` ("1024x768x24"); its process, or -1 (nothing left
// running) when it did not start or lets no client in.
inline pid_t StartXvfb(const char* screen) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        std::freopen("/dev/null", "w", stderr);
        std::freopen("/dev/null", "w", stdout);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    // The number ends with a new line; it can come in more than one read.
    char text[16] = {};
    std::size_t got = 0;
    while (got + 1 < sizeof text) {
        const ssize_t n = read(fds[0], text + got, sizeof text - 1 - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
        if (text[got - 1] == '\n') break;
    }
    close(fds[0]);
    const bool named = got > 0 && text[0] >= '0' && text[0] <= '9';
    if (named) setenv("DISPLAY", (":" + std::to_string(std::atoi(text))).c_str(), 1);
    if (!named || !DisplayAccepts()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

inline void StopXvfb(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

}  // namespace korvel::test
