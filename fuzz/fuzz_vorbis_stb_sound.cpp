// Ogg Vorbis data through the Vorbis plug-in's filter over stb_vorbis (the Windows build's decoder) (its source built in), as
// fuzz_sound_plugin.h drives it, also with its pages' CRCs made right. Seeds: the sound format tests' files (tests/sound_files).
#include "fuzz_sound_plugin.h"

void FuzzBuiltInSeeds(void (*)(const std::uint8_t*, std::size_t)) {}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return korvel::fuzz::RunOggSoundPlugin(data, size);
}
