// Controls of the headless MCI sequencer, for tests. Linux only.
//
// Headless windows receive no messages, so the MM_MCINOTIFY notifications that Windows would post
// to the dwCallback window are queued here instead; a test (or a program's loop standing in for
// its window procedure) takes them and forwards them as its window procedure would.
#pragma once

#include <cstddef>

#include "platform/plat_mci.h"

namespace plat::headless {

struct MciNotification {
    HWND window;
    WPARAM code;       // MCI_NOTIFY_SUCCESSFUL, _SUPERSEDED, _ABORTED
    MCIDEVICEID device;
};

// Brings every playing device up to the audio clock (a piece that reached its end stops and
// queues its notification), then takes the oldest queued notification. false when none is queued.
bool TakeMciNotification(MciNotification* out);
// Devices open now (leak checks).
std::size_t OpenMciDevices();

}  // namespace plat::headless
