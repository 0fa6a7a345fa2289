// The live side of the Linux platform: the presenter that shows the layer's top-level windows in
// real windows (SDL), the devices' events turned into window messages, and frame capture, which
// writes the frames a live run would present (live or headless).
#pragma once

#include <string>
#include <vector>

#include "platform/plat.h"
#include "platform/plat_display.h"

namespace plat::headless::detail {

// GDI lock held: screen pixels inside r (screen coordinates) were drawn. Cheap: a union.
void NoteScreenDrawn(const RECT& r);
void NoteWholeScreenDrawn();

// A point where a real display shows what was drawn (a DC released, a refresh's end, a paint's
// end, a DirectDraw flip): live, the windows whose pixels changed are presented; with capture on,
// the frame is written. Without the GDI lock.
void PresentPoint();

// Whether real windows are shown: the first call starts the presenter when live was asked for,
// and falls back to headless (one message) when no display opens.
bool LiveDisplay();

// Live only (nothing headless): takes the devices' events into messages and presents what is
// pending; WaitLiveEvent waits up to ms for an event or a posted message first. Without the GDI
// lock.
void PumpLiveEvents();
void WaitLiveEvent(int ms);
// Wakes a WaitLiveEvent (PostMessageA from any thread).
void WakeLive();

// The cursor shown: a system cursor's resource number, 0 for none (hidden), -1 for another.
void ShowLiveCursor(int systemCursor);

// Mouse capture changed (SDL keeps reporting the mouse outside the window while captured).
void CaptureLiveMouse(bool captured);

// What the presenter shows: the visible top-level windows' client areas, or, while a display mode
// other than the desktop's is in force, the whole screen in the first one's window (full screen).
struct PresentedView {
    HWND window = nullptr;
    RECT area{};  // screen coordinates, inside the screen
    std::string title;
    DWORD style = 0;
    bool fullScreen = false;
};
// GDI lock held.
std::vector<PresentedView> PresentedViews();

// Frame capture (frame_capture.cpp): whether it is on, and writes one frame of the screen's area
// (GDI lock held while the pixels are read; the file is written after).
bool FrameCaptureOn();
void CaptureFrame(const RECT& area);

// The key messages taken from the queue update GetKeyState's table (live_input.cpp).
void NoteMessageTaken(const MSG& msg);

}  // namespace plat::headless::detail
