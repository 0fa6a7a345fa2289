// Controls of the Linux platform's live side (real windows through SDL) and of frame capture, for
// tests and the demo. Linux only.
#pragma once

#include "platform/plat.h"

namespace plat::headless {

// Whether windows are shown for real: starts the presenter on the first call when live was asked
// for (KORVEL_PRESENT), false headless or when no display opened.
bool LivePresenting();

// The SDL_Window that shows a top-level window, null when none does (yet: windows are made at the
// first present after they become visible).
void* LiveSdlWindow(HWND window);

// Frame capture into folder (made when missing), every Nth presented frame (N ≥ 1), as
// frame_NNNNNN.png numbered by presented frame from 0; a null folder turns it off. The first use
// of the platform reads KORVEL_FRAME_CAPTURE=folder or folder:N. Returns the number of frames
// presented since capture was last set.
void SetFrameCapture(const char* folder, int every);
unsigned CapturedFrameCount();

}  // namespace plat::headless
