// Controls of the headless platform's display devices, for tests. Linux only.
#pragma once

namespace plat::headless {

// The scan line IDirectDraw2::GetScanLine reports; at or past the screen height the display is in
// its vertical blank (GetScanLine then fails with DDERR_VERTICALBLANKINPROGRESS). Starts at 0.
void SetScanLine(int line);

// While false, DirectDrawCreate fails with DDERR_GENERIC, as on a system without DirectDraw.
// Starts true.
void SetDirectDrawAvailable(bool available);

}  // namespace plat::headless
