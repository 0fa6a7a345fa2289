// Helpers of the live tests: whether a display is there, the pixels of a real window.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/plat.h"

namespace korvel::live {

// Set by the test program's entry: an X display is named or was started.
extern bool gDisplay;

// The client pixels of the real window showing a top-level window, as 0x00BBGGRR colours, read
// from the X server (XGetImage); empty when it cannot be read.
std::vector<std::uint32_t> WindowPixels(plat::HWND window, int& width, int& height);

}  // namespace korvel::live

#define KORVEL_NEEDS_DISPLAY() \
    do {                       \
        if (!::korvel::live::gDisplay) GTEST_SKIP() << "no X display could be had (Xvfb missing?)"; \
    } while (0)
