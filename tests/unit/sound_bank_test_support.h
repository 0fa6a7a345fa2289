// The sound bank tests' common parts: standard MIDI files made in memory, and reading fields of
// the packed context.
#pragma once

#include <string>

#include "korvel/abi.h"

namespace korvel::test {

// A field of the packed context read into a value: its address may be misaligned for the
// field's type where pointers are 8 bytes.
template <class T>
T Val(T value) {
    return value;
}

// A format-0 file with 480 ticks per quarter note: a tempo of tempoUs microseconds per quarter at
// tick 0, one note on at tick 0 and its note off `ticks` later, then the end of the track.
inline std::string MidiFile(u32 tempoUs, u32 ticks) {
    auto be32 = [](std::string& s, u32 v) {
        for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    std::string track;
    track += std::string("\x00\xFF\x51\x03", 4);
    track.push_back(static_cast<char>((tempoUs >> 16) & 0xFF));
    track.push_back(static_cast<char>((tempoUs >> 8) & 0xFF));
    track.push_back(static_cast<char>(tempoUs & 0xFF));
    track += std::string("\x00\x90\x3C\x40", 4);
    // The delta as a variable-length quantity.
    std::string delta;
    delta.push_back(static_cast<char>(ticks & 0x7F));
    for (u32 v = ticks >> 7; v != 0; v >>= 7) delta.insert(delta.begin(), static_cast<char>(0x80 | (v & 0x7F)));
    track += delta + std::string("\x80\x3C\x00", 3);
    track += std::string("\x00\xFF\x2F\x00", 4);
    std::string s = "MThd";
    be32(s, 6);
    s += std::string("\x00\x00\x00\x01\x01\xE0", 6);
    s += "MTrk";
    be32(s, static_cast<u32>(track.size()));
    return s + track;
}

}  // namespace korvel::test
