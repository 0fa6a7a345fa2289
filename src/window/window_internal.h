// What the display worlds need to know of the window utilities.
#pragma once

namespace korvel::detail {

// Whether a window procedure is the library's own (WorldWindowProc, by its C++ name or by its
// entry point), which frees the window's world when the window goes.
bool IsWorldWindowProc(const void* procedure);

}  // namespace korvel::detail
