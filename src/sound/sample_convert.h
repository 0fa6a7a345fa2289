// Internal to the sound filter: the converters that turn a block of a plug-in's native PCM into
// the format the sound plays, and the choice of converter and rate factors for a pair of formats.
//
// Only 8-bit (unsigned, 0x80 = silence) and 16-bit (signed little-endian) PCM, mono or stereo.
// Rate changes are by whole factors: a converter keeps every step-th source frame and writes each
// kept frame repeat times, with no filtering.
#pragma once

#include "korvel/abi.h"

namespace korvel {

// Converts frames source frames into destination. source and destination must not overlap; the
// destination must hold ConvertedSize(frames, step, repeat, output) bytes. Neither needs any
// alignment. A converter keeps no state, so a stream may be converted block by block as long as
// each block starts on a frame the caller wants kept (the step restarts at every block's frame 0).
using SampleConverter = void (*)(const u8* source, u8* destination, i32 frames, i32 step,
                                 i32 repeat);

inline constexpr int kSampleConverterCount = 28;

// Entries 0-11 are for a changed rate and 12-23 for the same rate; both halves do the same twelve
// conversions in the same order (so entry n and n + 12 behave alike), and the sound filter only
// relies on the same-rate half being called with step and repeat 1. Entries 24-27 change the rate
// only: 8-bit mono, 8-bit stereo, 16-bit mono, 16-bit stereo.
//
//   0  8 mono    -> 8 stereo      6  16 mono   -> 16 stereo
//   1  8 mono    -> 16 mono       7  16 mono   -> 8 mono
//   2  8 mono    -> 16 stereo     8  16 mono   -> 8 stereo
//   3  8 stereo  -> 8 mono        9  16 stereo -> 16 mono
//   4  8 stereo  -> 16 mono      10  16 stereo -> 8 mono
//   5  8 stereo  -> 16 stereo    11  16 stereo -> 8 stereo
extern const SampleConverter kSampleConverters[kSampleConverterCount];

// The fields of a wave format that the conversion depends on. bits is bits per sample.
struct SampleFormat {
    i32 channels = 0;
    i32 rate = 0;
    i32 bits = 0;
};

// What ChooseConverter answers when no table entry applies.
inline constexpr int kSamplePassThrough = -1;  // same channels, rate and bits: use the data as is
inline constexpr int kSampleUnsupported = -2;  // a format the converters cannot read or write

// Index in kSampleConverters for converting native into output. Formats that agree in channels,
// rate and bits pass through whatever they are (even a depth the converters do not know), which
// is why pass-through is decided before anything else; otherwise both formats must be 8 or 16
// bits and mono or stereo. Any two different rates count as a rate change, even when
// RateFactors then gives 1 and 1 (a ratio below 2).
int ChooseConverter(const SampleFormat& native, const SampleFormat& output);

// The step and repeat that go with ChooseConverter's entry: a higher output rate repeats frames
// by output / native, a lower one steps by native / output, both truncated; equal rates give 1
// and 1. A rate of 0 or below (a malformed format) also gives 1 and 1 rather than dividing by it.
void RateFactors(const SampleFormat& native, const SampleFormat& output, i32* step, i32* repeat);

// Bytes a converter writes for frames source frames: ceil(frames / step) x repeat output frames.
// Computed in 64 bits so that no int arguments can overflow it (a 32-bit caller still has to check
// that the figure fits its size_t). Uses the same reading of bad arguments as the converters
// (frames <= 0 gives 0, step or repeat below 1 count as 1) and gives 0 for an output format the
// converters cannot write.
u64 ConvertedSize(i32 frames, i32 step, i32 repeat, const SampleFormat& output);

}  // namespace korvel
