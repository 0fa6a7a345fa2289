// Windows of the headless platform as the rest of it sees them. Every function here expects the
// GDI lock (gdi_objects.h) to be held: windows share it with device contexts.
#pragma once

#include <string>

#include "platform/plat.h"
#include "platform/plat_window_class.h"

namespace plat::headless::detail {

// The screen rectangle of a window's client area, or of the whole window; false for a handle
// that names no window.
bool WindowScreenArea(HWND window, bool wholeWindow, RECT& area);

struct WindowClassInfo {
    WNDPROC procedure;
    int wndExtra;  // bytes
    UINT style = 0;  // CS_ flags
};

// The class style (CS_ flags) a window was made with; 0 for a handle that names no window. Takes
// the GDI lock itself.
UINT WindowClassStyle(HWND window);

// The registered class of that name (names are not case-sensitive); false when there is none.
// Takes the class registry's own lock, so it may be called with or without the GDI lock.
bool FindWindowClass(const char* name, HINSTANCE instance, WindowClassInfo& info);

// The system's own classes, which every instance sees unless it registers one of the same name
// ("mdiclient", mdi.cpp); the name in upper case.
bool SystemWindowClass(const std::string& upperName, WindowClassInfo& info);

}  // namespace plat::headless::detail
