// The sound tests' common parts: wave files made in memory, and a sound filter manager loaded from
// a folder holding the wave plug-in (plugins/wave_sound), with which the shared sound device exists.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korvel/filter.h"
#include "korvel/sound.h"
#include "korvel/stream.h"
#include "sound/sound_internal.h"
#include "unit/plugin_test_support.h"

namespace korvel::test {

inline void PutU32(std::string& s, u32 v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void PutU16(std::string& s, u32 v) {
    for (int i = 0; i < 2; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A RIFF wave file of the given samples.
inline std::string WaveFile(const std::vector<u8>& samples, u32 rate, u16 bits, u16 channels, u16 tag = 1) {
    const u16 block = static_cast<u16>(channels * bits / 8);
    std::string s = "RIFF";
    PutU32(s, static_cast<u32>(4 + 8 + 16 + 8 + samples.size()));
    s += "WAVEfmt ";
    PutU32(s, 16);
    PutU16(s, tag);
    PutU16(s, channels);
    PutU32(s, rate);
    PutU32(s, rate * block);
    PutU16(s, block);
    PutU16(s, bits);
    s += "data";
    PutU32(s, static_cast<u32>(samples.size()));
    s.append(reinterpret_cast<const char*>(samples.data()), samples.size());
    return s;
}

// Samples whose bytes never equal either silence (0x80 or 0): byte i is 1 + i % 100.
inline std::vector<u8> Pattern(std::size_t bytes) {
    std::vector<u8> v(bytes);
    for (std::size_t i = 0; i < bytes; ++i) v[i] = static_cast<u8>(1 + i % 100);
    return v;
}

// A heap stream owning a copy of the bytes, for a sound to delete with ownsStream set.
inline cInputStream* OwnedStream(const std::string& bytes) {
    cMemoryInputStream* s = cMemoryInputStream::Create();
    if (s == nullptr) return nullptr;
    s->Allocate(static_cast<i32>(bytes.size()));
    std::memcpy(s->GetBuffer(), bytes.data(), bytes.size());
    return s;
}

// A loaded sound filter manager over the wave plug-in: the shared device exists while it lives.
class SoundPlugins {
public:
    SoundPlugins() : folder_({}, "_sound") {
        folder_.Copy("../sound_filters/wave.sft", "wave.sft");
        manager_.Load(folder_.Path().c_str(), 0);
    }
    ~SoundPlugins() { manager_.UnloadAll(); }
    SoundPlugins(const SoundPlugins&) = delete;
    SoundPlugins& operator=(const SoundPlugins&) = delete;
    cSoundFilterManager& Manager() { return manager_; }

private:
    PluginFolder folder_;
    cSoundFilterManager manager_;
};

// Deletes a group at the end of a scope.
struct GroupDeleter {
    void operator()(cSoundGroup* g) const {
        if (g != nullptr) g->Delete();
    }
};
using GroupPtr = std::unique_ptr<cSoundGroup, GroupDeleter>;

inline DSSound* Device(cSound* s) { return static_cast<DSSound*>(s); }
inline DSSoundGroup* Device(cSoundGroup* g) { return static_cast<DSSoundGroup*>(g); }

// Whether the system has a sound output device at all (Wine without an audio sink has none).
inline bool HaveSoundDevice() {
    plat::IDirectSound* probe = nullptr;
    if (plat::DirectSoundCreate(nullptr, &probe, nullptr) != plat::DS_OK) return false;
    probe->Release();
    return true;
}

}  // namespace korvel::test
