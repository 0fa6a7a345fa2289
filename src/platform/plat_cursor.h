// Cursors: the system's shared cursors and the one shown. The system's names and values.
//
// In the headless layer the system cursors are fixed handles (the same on every call, as the
// system's shared cursors are) that no drawing uses, and the cursor shown is one value per process.
#pragma once

#include <cstdint>

#include "platform/plat.h"

namespace plat {

// MAKEINTRESOURCE values of the system cursors.
inline const char* const IDC_ARROW = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(32512));
inline const char* const IDC_IBEAM = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(32513));
inline const char* const IDC_WAIT = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(32514));
inline const char* const IDC_CROSS = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(32515));

inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

// A null instance and one of the IDC_ values: the system cursor. The headless layer has no
// cursor resources of modules: other names give null.
HCURSOR LoadCursorA(HINSTANCE instance, const char* name);
// The cursor shown before; null hides it.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

}  // namespace plat
