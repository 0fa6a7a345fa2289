#pragma once
// Whether this process shows real windows and plays real sound through SDL ("live") or keeps the
// deterministic virtual screen and audio clock ("headless"). The tests run headless unless a test
// asks for live itself.

namespace plat::headless {

enum class PresentMode { Headless, Sdl };

// What the environment asks for, read once per process: KORVEL_PRESENT=sdl or headless; when unset,
// live where a display is named (DISPLAY or WAYLAND_DISPLAY) and headless otherwise. Whether live
// then works (a display that opens, an audio device) is for the presenter and the mixer to find
// out; each falls back to headless with one message when it does not.
PresentMode RequestedPresentMode();

}  // namespace plat::headless
