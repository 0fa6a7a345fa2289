// What the sound fuzz targets share: a sound filter manager with the wave plug-in loaded from a
// folder of this process's own (as a program loads it), the manual audio clock (so the timer's
// refills run inside AdvanceAudioClock, deterministically), and made wave and MIDI files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "korvel/filter.h"
#include "platform/headless_sound_control.h"

namespace fuzzsound {

struct Setup {
    std::string folder = FuzzTempPath("sound-filters");
    korvel::cSoundFilterManager manager;
    Setup() {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        std::filesystem::copy_file(KORVEL_FUZZ_SOUND_FILTER, std::filesystem::path(folder) / "wave.sft",
                                   std::filesystem::copy_options::overwrite_existing, ignored);
        manager.Load(folder.c_str(), 0);
        plat::headless::UseManualAudioClock(true);
    }
};

// Made once, after the library started; never destroyed (the device outlives the last input).
inline Setup& Sounds() {
    static Setup* setup = new Setup;
    return *setup;
}

inline void Put16(std::string& s, std::uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void Put32(std::string& s, std::uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

inline std::string WaveFile(std::size_t bytes, std::uint32_t rate, std::uint16_t bits, std::uint16_t channels) {
    const std::uint16_t block = static_cast<std::uint16_t>(channels * bits / 8);
    std::string s = "RIFF";
    Put32(s, static_cast<std::uint32_t>(4 + 8 + 16 + 8 + bytes));
    s += "WAVEfmt ";
    Put32(s, 16);
    Put16(s, 1);
    Put16(s, channels);
    Put32(s, rate);
    Put32(s, rate * block);
    Put16(s, block);
    Put16(s, bits);
    s += "data";
    Put32(s, static_cast<std::uint32_t>(bytes));
    for (std::size_t i = 0; i < bytes; ++i) s.push_back(static_cast<char>(1 + i % 100));
    return s;
}

// A format 0 or 1 file of one or two tracks: a tempo, a note of the given length, the end.
inline std::string MidiFile(std::uint32_t tempoUs, std::uint32_t ticks, int tracks) {
    auto be32 = [](std::string& s, std::uint32_t v) {
        for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    std::string track;
    track += std::string("\x00\xFF\x51\x03", 4);
    track.push_back(static_cast<char>((tempoUs >> 16) & 0xFF));
    track.push_back(static_cast<char>((tempoUs >> 8) & 0xFF));
    track.push_back(static_cast<char>(tempoUs & 0xFF));
    track += std::string("\x00\x90\x3C\x40", 4);
    std::string delta;
    delta.push_back(static_cast<char>(ticks & 0x7F));
    for (std::uint32_t v = ticks >> 7; v != 0; v >>= 7) delta.insert(delta.begin(), static_cast<char>(0x80 | (v & 0x7F)));
    track += delta + std::string("\x80\x3C\x00", 3);
    track += std::string("\x00\xFF\x2F\x00", 4);
    std::string s = "MThd";
    be32(s, 6);
    s += std::string(tracks > 1 ? "\x00\x01" : "\x00\x00", 2);
    s.push_back(0);
    s.push_back(static_cast<char>(tracks));
    s += std::string("\x01\xE0", 2);
    for (int t = 0; t < tracks; ++t) {
        s += "MTrk";
        be32(s, static_cast<std::uint32_t>(track.size()));
        s += track;
    }
    return s;
}

}  // namespace fuzzsound
