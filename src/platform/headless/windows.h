// Windows of the headless platform as the rest of it sees them. Every function here expects the
// GDI lock (gdi_objects.h) to be held: windows share it with device contexts.
#pragma once

#include "platform/plat.h"

namespace plat::headless::detail {

// The screen rectangle of a window's client area, or of the whole window; false for a handle
// that names no window.
bool WindowScreenArea(HWND window, bool wholeWindow, RECT& area);

}  // namespace plat::headless::detail
