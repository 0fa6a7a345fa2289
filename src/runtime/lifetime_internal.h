// Load and unload of the library, and the state other modules read.
#pragma once

#include "korvel/abi.h"
#include "platform/plat.h"

namespace korvel::detail {

// The load path: display facts, then the loading thread attaches. Never fails.
void ProcessAttach(plat::HINSTANCE module);
// The unload path: the unloading thread detaches.
void ProcessDetach();

// The library's own module as the load path got it (null for the static library: its
// resources are the program's).
plat::HINSTANCE LibraryModule();

// The one lock of attach/detach, the prototype registry and the DirectDraw registry.
plat::CRITICAL_SECTION* LibraryLock();

class LibraryLockGuard {
public:
    LibraryLockGuard() { plat::EnterCriticalSection(LibraryLock()); }
    ~LibraryLockGuard() { plat::LeaveCriticalSection(LibraryLock()); }
    LibraryLockGuard(const LibraryLockGuard&) = delete;
    LibraryLockGuard& operator=(const LibraryLockGuard&) = delete;
};

// Feature word from CPUID leaf 0's maximum leaf and leaf 1's edx (0 when maxLeaf < 1).
u32 CpuFeaturesFrom(u32 maxLeaf, u32 edx);

// Display facts recorded at load.
struct DisplayFacts {
    int screenWidth = 0;
    int screenHeight = 0;
    int screenDepthCode = 8;
    bool windowsNT = false;
};
const DisplayFacts& Display();
// Re-runs the display detection of the load path (tests change the headless screen first).
void DetectDisplay();

int GlobalUseCount();

}  // namespace korvel::detail
