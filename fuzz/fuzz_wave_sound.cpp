// Wave files from outside through the sound load path: the wave plug-in (loaded by a sound filter
// manager) must accept or refuse the data, and a sound it accepts must play, stream, seek, loop
// and stop on the timer (the manual audio clock) without reading or writing out of bounds.
//   input: a wave file
#include <vector>

#include "fuzz_sound_common.h"
#include "korvel/sound.h"
#include "korvel/stream.h"

using namespace korvel;

void FuzzBuiltInSeeds(void (*take)(const std::uint8_t*, std::size_t)) {
    const struct {
        std::size_t bytes;
        std::uint32_t rate;
        std::uint16_t bits, channels;
    } seeds[] = {{800, 8000, 8, 1}, {4000, 11025, 16, 2}, {16000, 8000, 8, 2}, {6, 22050, 16, 1}};
    for (const auto& s : seeds) {
        const std::string w = fuzzsound::WaveFile(s.bytes, s.rate, s.bits, s.channels);
        take(reinterpret_cast<const std::uint8_t*>(w.data()), w.size());
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsound::Sounds();
    cSoundGroup* group = CreateSoundGroup(nullptr);
    if (group == nullptr) return 0;
    if (group->Open(nullptr) != 1) {
        group->Delete();
        return 0;
    }
    // The sound reads the bytes in place while it plays: they live until the group is gone.
    const std::vector<std::uint8_t> bytes(data, data + size);
    for (u32 flags : {0u, 1u}) {
        cMemoryInputStream* stream = cMemoryInputStream::Create();
        if (stream == nullptr || stream->Open(bytes.data(), static_cast<i32>(bytes.size())) != 0) {
            if (stream != nullptr) stream->Delete();
            break;
        }
        cSound* sound = group->LoadSound(stream, 1, flags);
        if (sound == nullptr) {
            stream->Delete();
            break;
        }
        if (flags == 0) FuzzAccepted();
        const u32 length = sound->GetLengthMs();
        sound->SetLoop(flags, 2);
        if (sound->Play() == 1) {
            for (int i = 0; i < 6; ++i) plat::headless::AdvanceAudioClock(50);
            sound->Pause();
            sound->SetPositionMs(length / 2);
            sound->Resume();
            for (int i = 0; i < 6; ++i) plat::headless::AdvanceAudioClock(50);
            sound->GetPosition();
            sound->IsFinished();
        }
        sound->Stop(1, 1);
        sound->Delete();
    }
    group->Delete();
    return 0;
}
