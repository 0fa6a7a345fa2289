// Controls of the headless sound services (DirectSound and the multimedia timer), for tests and the
// demo. Linux only.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/plat_sound.h"

namespace plat::headless {

// false: DirectSoundCreate fails with DSERR_NODRIVER, as on a machine without an output device.
void SetSoundDeviceAvailable(bool available);

// The audio clock drives play cursors, timeGetTime and the multimedia timers. By default it is real
// time and each timer calls back on a thread of its own. Manual: the clock stands still until
// AdvanceAudioClock moves it, and the timers that fall due call back from inside that call, on the
// caller's thread, in order of their due times (equal times in the order the timers were made).
// Switching fails (returns false) while any timer exists; the clock's reading carries on across a
// switch, and playing buffers keep their cursors.
bool UseManualAudioClock(bool manual);
void AdvanceAudioClock(DWORD milliseconds);

// Every secondary buffer alive is lost, as when another program takes the device: it stops,
// GetStatus reports DSBSTATUS_BUFFERLOST, Lock and Play fail with DSERR_BUFFERLOST until Restore.
void LoseSoundBuffers();

// Listening to the mix: from StartMixTap on, everything mixed is kept, in the mix's format at that
// moment (which then stays until EndMixTap), and EndMixTap hands it over. While a tap listens the
// mix is computed even headless with no capture file; on the manual clock it is exact: N ms of
// clock give N * rate / 1000 frames.
void StartMixTap();
std::vector<BYTE> EndMixTap(WAVEFORMATEX* format);

// DirectSound objects and buffers alive now, and timers not yet killed or finished: leak checks.
std::size_t LiveSoundObjects();
std::size_t LiveTimers();

}  // namespace plat::headless
