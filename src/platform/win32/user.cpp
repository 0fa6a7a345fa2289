// USER screen facts on Windows: each forwards to the system function of the same name.
// plat.h comes first: <windows.h> defines its constant names as macros.
#include "platform/plat.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>

static_assert(sizeof(plat::ICONINFO) == sizeof(::ICONINFO));
static_assert(offsetof(plat::ICONINFO, hbmMask) == offsetof(::ICONINFO, hbmMask));
static_assert(offsetof(plat::ICONINFO, hbmColor) == offsetof(::ICONINFO, hbmColor));

namespace plat {
namespace {

::HICON Sys(HICON icon) { return reinterpret_cast<::HICON>(icon); }

}  // namespace

int GetSystemMetrics(int index) { return ::GetSystemMetrics(index); }

DWORD GetSysColor(int index) { return ::GetSysColor(index); }

// The system reads the record and leaves it alone, though its prototype takes it writable.
HICON CreateIconIndirect(const ICONINFO* info) {
    return reinterpret_cast<HICON>(
        ::CreateIconIndirect(reinterpret_cast<::ICONINFO*>(const_cast<ICONINFO*>(info))));
}

BOOL GetIconInfo(HICON icon, ICONINFO* info) { return ::GetIconInfo(Sys(icon), reinterpret_cast<::ICONINFO*>(info)); }

BOOL DestroyIcon(HICON icon) { return ::DestroyIcon(Sys(icon)); }

BOOL DestroyCursor(HCURSOR cursor) { return ::DestroyCursor(reinterpret_cast<::HCURSOR>(cursor)); }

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
