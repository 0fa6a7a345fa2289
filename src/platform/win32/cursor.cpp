// Cursors on Windows: each forwards to the system function of the same name. plat_cursor.h comes
// first: <windows.h> defines its constant names as macros.
#include "platform/plat_cursor.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace plat {

HCURSOR LoadCursorA(HINSTANCE instance, const char* name) {
    return reinterpret_cast<HCURSOR>(::LoadCursorA(reinterpret_cast<::HINSTANCE>(instance), name));
}

HCURSOR SetCursor(HCURSOR cursor) { return reinterpret_cast<HCURSOR>(::SetCursor(reinterpret_cast<::HCURSOR>(cursor))); }

HCURSOR GetCursor() { return reinterpret_cast<HCURSOR>(::GetCursor()); }

}  // namespace plat
