// What thread attach and detach call in the other modules.
#pragma once

#include "platform/plat.h"

namespace korvel::detail {

// Surface prototypes of every depth and storage kind; called under the library lock when the
// global use count goes from 0 to 1, and back.
void CreatePrototypes();
void DestroyPrototypes();

// The calling thread's palette registry entry; called under the library lock.
void AttachThreadPalettes();
void DetachThreadPalettes();

// On a palettised display, copies its static system colours into the default palettes.
void ReadStaticSystemColours(plat::HDC screen, int bits);

// Releases the calling thread's DirectDraw objects.
void ReleaseThreadDirectDraw();

}  // namespace korvel::detail
