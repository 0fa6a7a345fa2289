#pragma once
// What the MCI sequencer needs of the DirectSound mix (sound.cpp). Call without the sound lock.
#include <cstdint>

namespace plat::headless {

struct MixClock {
    std::uint64_t frame;     // frames mixed so far: where a piece started now begins
    std::uint32_t rate;      // of the mix
    bool listening;          // a live device, a capture file or a tap takes the mix
};

// Starts the mix if it has not started, brings it up to the audio clock and tells where it is.
MixClock SyncMix();

}  // namespace plat::headless
