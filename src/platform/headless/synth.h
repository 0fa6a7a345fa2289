#pragma once
// The MIDI synthesiser behind the headless MCI sequencer: FluidSynth with a General MIDI
// soundfont, rendering one piece at a time into the DirectSound mix at the mix's rate. Events are
// played at the exact output frame their time falls on, counted from the frame the piece started.
//
// Locking: Render is called by the mixer under the sound lock; Start and Stop must be called
// without it (they may load a soundfont). The synthesiser has a lock of its own, taken last.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace plat::headless::synth {

struct MidiEvent {
    std::uint64_t micros;  // from the start of the piece
    std::uint8_t status, data1, data2;
};
using Piece = std::vector<MidiEvent>;  // in time order

// Whether a soundfont is loaded. The first call looks for one (KORVEL_SOUNDFONT, then Debian's
// General MIDI soundfonts under /usr/share/sounds/sf2) and loads it; when none loads, it says why
// once on stderr and every later call answers false at once.
bool Available();

// Plays the piece from fromMs to toMs (where the last notes are released), its fromMs at output
// frame startFrame of a mix at `rate`. Controllers and programs before fromMs are applied first, so
// a piece resumed in the middle sounds as it would have. Replaces any piece playing.
void Start(std::shared_ptr<const Piece> piece, std::uint32_t fromMs, std::uint32_t toMs, std::uint64_t startFrame,
           std::uint32_t rate);
// Silences everything at once.
void Stop();

// A piece playing or notes still dying away.
bool Sounding();
// Adds `count` frames (the first one frame number firstFrame of the mix) into acc.
void Render(std::int32_t* acc, std::size_t count, int outChannels, std::uint64_t firstFrame);

}  // namespace plat::headless::synth
