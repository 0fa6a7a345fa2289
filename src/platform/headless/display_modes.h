// The display modes of the virtual screen, shared by the display settings (display_modes.cpp) and
// DirectDraw (ddraw.cpp). Every function here expects the GDI lock (gdi_objects.h) to be held.
#pragma once

#include <vector>

namespace plat::headless::detail {

struct DisplayMode {
    int width;
    int height;
    int bits;  // 8, 15, 16, 24 or 32
};

// The modes EnumDisplaySettingsA numbers: 640x480, 800x600 and 1024x768 at 8, 16 and 32 bits,
// then the current mode when the list lacks it.
std::vector<DisplayMode> DisplayModes();
bool IsDisplayMode(const DisplayMode& mode);
DisplayMode CurrentDisplayMode();
// Switches the screen to a listed mode: its pixels are cleared and the system palette returns to
// its default, as a real mode change leaves them; the other screen settings stay.
void SwitchDisplayMode(const DisplayMode& mode);

}  // namespace plat::headless::detail
