/// @file
/// Window utilities for the windows of display worlds: the window procedure to give their classes,
/// a message-filter hook that forwards key presses out of dialog boxes, and the world's cursor with
/// nested busy periods.
#pragma once

#include "korvel/abi.h"
#include "korvel/world.h"

namespace korvel {

/// Posted by KeyHookProc to the parent of a dialog's window that got a key press, with the key-down
/// message's two parameters (the first application message plus 5).
inline constexpr u32 KeyForwardMessage = 0x8005;

/// The procedure of display-world windows (the system's window procedure signature). It binds the
/// window to the world in its creation parameter (an MDI child creation record, the world in its
/// last field), gives a frame window (window flag 0x0200) its MDI client, keeps the window within
/// the play area, repaints from the display surface instead of erasing, shows the world's cursor
/// and frees the world when the window goes.
KORVEL_API std::intptr_t KORVEL_STDCALL WorldWindowProc(void* window, u32 message, std::uintptr_t wParam,
                                                        std::intptr_t lParam);

/// A message-filter hook procedure: a key press in a dialog box goes to the dialog's parent as
/// KeyForwardMessage and the dialog does not see it.
KORVEL_API std::intptr_t KORVEL_STDCALL KeyHookProc(int code, std::uintptr_t wParam, std::intptr_t lParam);
/// Installs the hook for the calling thread, or counts one more user of it → its handle, null when
/// it cannot be installed.
KORVEL_API void* InstallKeyHook(u32 unused);
/// One user less; the last removes the hook → 1, 0 when no hook was installed.
KORVEL_API int RemoveKeyHook(u32 unused);

/// The cursor shown over the world's window (1: the standard arrow); ends any busy period → the
/// previous cursor.
KORVEL_API void* SetWorldCursor(SpriteWorld* world, void* cursor);
/// The wait cursor until the matching EndBusyCursor; periods nest.
KORVEL_API void BeginBusyCursor(SpriteWorld* world);
KORVEL_API void EndBusyCursor(SpriteWorld* world);

}  // namespace korvel
