// USER screen facts on Windows: each forwards to the system function of the same name.
// plat.h comes first: <windows.h> defines its constant names as macros.
#include "platform/plat.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace plat {

int GetSystemMetrics(int index) { return ::GetSystemMetrics(index); }

DWORD GetSysColor(int index) { return ::GetSysColor(index); }

// Our DEVMODEA is the subset of fields the library uses: the system's is filled, then copied.
BOOL EnumDisplaySettingsA(const char* device, DWORD mode, DEVMODEA* out) {
    if (out == nullptr) return 0;
    ::DEVMODEA system{};
    system.dmSize = sizeof system;
    if (!::EnumDisplaySettingsA(device, mode, &system)) return 0;
    out->dmFields = system.dmFields;
    out->dmBitsPerPel = system.dmBitsPerPel;
    out->dmPelsWidth = system.dmPelsWidth;
    out->dmPelsHeight = system.dmPelsHeight;
    out->dmDisplayFrequency = system.dmDisplayFrequency;
    return 1;
}

}  // namespace plat
