#pragma once
// The arithmetic of the headless DirectSound mixer: one voice (a playing secondary buffer) read
// with linear interpolation at its own frequency, scaled by its volume and pan, added into a
// 32-bit accumulator of output frames; the accumulator stored, saturating, in the output format.
// Sample values are carried as 16-bit ones whatever the depth (8-bit samples scaled up, 24- and
// 32-bit ones truncated), so one voice at unity gain reproduces a 16-bit source exactly.
#include <cstddef>
#include <cstdint>

namespace plat::headless::mix {

// 65536 is unity gain.
constexpr std::int32_t kUnityGain = 65536;

// Gain of an attenuation in hundredths of a decibel (0 or below): 10^(att / 2000), and silence at
// -10000 (DSBVOLUME_MIN) or below, as DirectSound treats it.
std::int32_t GainOfAttenuation(long hundredthsDb);
// The per-channel gains of a buffer's volume and pan (both in hundredths of a decibel): a pan to
// the right attenuates the left channel by the pan, a pan to the left the right channel.
void PanGains(long volume, long pan, std::int32_t* left, std::int32_t* right);

struct Voice {
    const std::uint8_t* data = nullptr;  // the buffer's bytes, read as they are at mixing time
    std::uint32_t frames = 0;            // whole frames in the buffer
    int bits = 16;                       // 8 (unsigned), 16, 24, 32 (signed, little-endian)
    int channels = 2;                    // the first two are mixed; a mono source feeds both sides
    std::uint64_t position = 0;          // source frame, 32.32 fixed point
    std::uint64_t step = 0;              // source frames per output frame, 32.32 fixed point
    std::int32_t gainLeft = kUnityGain;
    std::int32_t gainRight = kUnityGain;
    bool looping = false;
    bool finished = false;               // a voice without looping that ran off its end
};

// Source frames per output frame for a buffer at `frequency` mixed at `outputRate`.
std::uint64_t StepOf(std::uint32_t frequency, std::uint32_t outputRate);

// Adds `count` output frames of the voice into acc (outChannels values a frame: 1 or 2) and
// moves its position on. Between two frames the value is interpolated; the frame after a looping
// buffer's last one is its first, so a loop has no seam, and a buffer without looping holds its
// last frame until it finishes. A finished voice adds nothing.
void MixVoice(Voice& voice, std::int32_t* acc, std::size_t count, int outChannels);
// The plain routine every faster one must match exactly (the random mixer test checks it).
void MixVoiceReference(Voice& voice, std::int32_t* acc, std::size_t count, int outChannels);
// Moves the voice on by `count` output frames without mixing (nobody listens).
void Skip(Voice& voice, std::size_t count);

// Stores `count` frames of the accumulator (accChannels values a frame) in a PCM format:
// saturated to 16 bits, then 8-bit unsigned or 16/24/32-bit signed; output channels past the
// accumulator's take silence, and a mono output of a stereo accumulator takes their mean.
void Store(const std::int32_t* acc, std::size_t count, int accChannels, std::uint8_t* out, int bits, int channels);

}  // namespace plat::headless::mix
