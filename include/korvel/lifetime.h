/// @file
/// Library lifetime: per-thread attach and detach, version, system colours.
#pragma once

#include "korvel/abi.h"

namespace korvel {

inline constexpr int kLibraryVersion = 241;

/// Every thread that uses the library attaches first and detaches last; calls nest.
KORVEL_API void AttachLibraryThread();
KORVEL_API void DetachLibraryThread();
KORVEL_API int GetLibraryVersion();
KORVEL_API int CompactHeap();
KORVEL_API u32 GetSystemColor(int index);
KORVEL_API int RefreshSystemColors();
KORVEL_API int RefreshSystemColorsIfFilled();

/// Processor feature word: bit 0 packed 64-bit integer instructions; bits 1 to 4 further levels.
KORVEL_API u32 GetCpuFeatures();
/// The display's depth code found at load (8 when no screen DC could be had).
KORVEL_API int GetScreenDepthCode();

/// Exported data: the 29 cached system colours and their filled flag.
extern "C" KORVEL_API u32 kv_SystemColorTable[29];
extern "C" KORVEL_API u32 kv_SystemColorsFilled;

}  // namespace korvel
