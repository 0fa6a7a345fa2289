// Inputs of the mixer's tests and of the audio probe program: tones and small MIDI files.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace korvel::audio_test {

// A sine of `hz` at `rate`, 16-bit, the same value in every channel.
inline std::vector<std::int16_t> Sine(std::uint32_t frames, int channels, double hz, double rate, double amplitude) {
    std::vector<std::int16_t> s(static_cast<std::size_t>(frames) * channels);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const auto v = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
        for (int c = 0; c < channels; ++c) s[static_cast<std::size_t>(i) * channels + c] = v;
    }
    return s;
}

struct Note {
    std::uint32_t startMs, endMs;
    std::uint8_t key;
};

// A format-0 standard MIDI file at one tick per millisecond (480 ticks a quarter note of 480000
// us): a piano plays each note at velocity 100 on channel 0; the track ends at endMs.
inline std::string MidiNotes(std::vector<Note> notes, std::uint32_t endMs) {
    struct Ev {
        std::uint32_t t;
        std::string bytes;
    };
    std::vector<Ev> evs;
    for (const Note& n : notes) {
        evs.push_back({n.startMs, std::string{'\x90', static_cast<char>(n.key), '\x64'}});
        evs.push_back({n.endMs, std::string{'\x80', static_cast<char>(n.key), '\x00'}});
    }
    std::stable_sort(evs.begin(), evs.end(), [](const Ev& a, const Ev& b) { return a.t < b.t; });
    evs.push_back({endMs, std::string("\xFF\x2F\x00", 3)});
    const auto varLen = [](std::uint32_t v) {
        std::string d(1, static_cast<char>(v & 0x7F));
        for (v >>= 7; v != 0; v >>= 7) d.insert(d.begin(), static_cast<char>(0x80 | (v & 0x7F)));
        return d;
    };
    std::string track("\x00\xFF\x51\x03\x07\x53\x00", 7);  // 480000 us a quarter note
    track += std::string("\x00\xC0\x00", 3);                 // program 0: piano
    std::uint32_t at = 0;
    for (const Ev& e : evs) {
        track += varLen(e.t - at) + e.bytes;
        at = e.t;
    }
    const auto be32 = [](std::string& s, std::uint32_t v) {
        for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    std::string s = "MThd";
    be32(s, 6);
    s += std::string("\x00\x00\x00\x01\x01\xE0", 6);
    s += "MTrk";
    be32(s, static_cast<std::uint32_t>(track.size()));
    return s + track;
}

inline bool WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

inline std::string ReadWholeFile(const std::string& path) {
    std::string bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
    return bytes;
}

// Root mean square of one channel of interleaved 16-bit frames [from, to).
inline double Rms(const std::int16_t* s, int channels, int channel, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(s[i * channels + channel]) * s[i * channels + channel];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0;
}

}  // namespace korvel::audio_test
