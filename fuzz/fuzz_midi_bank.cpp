// Sound bank pieces from outside: a MIDI file played as the bank's music (the sequencer reads the
// file), and the same bytes as a bank sample played on a channel (from its entry in memory, through
// the wave plug-in), each advanced on the manual audio clock, paused, resumed and stopped.
//   input: a MIDI (or wave) file
#include <cstdio>
#include <cstdint>

#include "fuzz_sound_common.h"
#include "korvel/korvel.h"
#include "korvel/sound.h"
#include "korvel/sound_bank.h"
#include "platform/headless_mci_control.h"
#include "platform/plat_mci.h"

using namespace korvel;

namespace {

const char* Piece(u32 handle) { return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(handle)); }
plat::HWND const kWindow = reinterpret_cast<plat::HWND>(static_cast<std::uintptr_t>(0x1234));

void Advance(int steps) {
    for (int i = 0; i < steps; ++i) plat::headless::AdvanceAudioClock(50);
}

}  // namespace

void FuzzBuiltInSeeds(void (*take)(const std::uint8_t*, std::size_t)) {
    for (const std::string& m : {fuzzsound::MidiFile(500000, 480, 1), fuzzsound::MidiFile(250000, 200, 2)})
        take(reinterpret_cast<const std::uint8_t*>(m.data()), m.size());
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsound::Sounds();
    static const std::string path = FuzzTempPath("piece.mid");
    if (!FuzzWriteFile(path, data, size)) return 0;
    BankSet* ctx = CreateBankSet(nullptr, nullptr);
    if (ctx == nullptr) return 0;
    cSoundGroup* group = CreateSoundGroup(nullptr);
    if (group != nullptr && group->Open(nullptr) != 1) {
        group->Delete();
        group = nullptr;
    }

    const u32 music = AddSound(ctx, SOUND_KIND_MIDI, "piece", path.c_str(), static_cast<u32>(path.size() + 1));
    if (music != 0 && PlaySound(nullptr, ctx, Piece(music), kWindow, SOUND_PLAY_LOOPS, 2, 0) == 0) {
        FuzzAccepted();
        Advance(4);
        PauseSound(ctx, SOUND_KIND_MIDI, Piece(music));
        ResumeSound(ctx, SOUND_KIND_MIDI, Piece(music));
        Advance(20);
        // Completions forwarded as an application's window would.
        plat::headless::MciNotification note{};
        for (int n = 0; n < 8 && plat::headless::TakeMciNotification(&note); ++n)
            if (note.code == plat::MCI_NOTIFY_SUCCESSFUL)
                StopSound(ctx, SOUND_KIND_MIDI, reinterpret_cast<const char*>(static_cast<std::intptr_t>(-1)));
        IsSoundPlaying(ctx, nullptr);
    }
    StopSound(ctx, SOUND_KIND_MIDI, nullptr);

    if (group != nullptr) {
        const u32 sample = AddSound(ctx, SOUND_KIND_SAMPLE, "sample", data, static_cast<u32>(size));
        if (sample != 0 && PlaySound(group, ctx, Piece(sample), nullptr, 0, 1, 1) == 0) {
            Advance(3);
            ReleaseSound(ctx, sample);  // the channel keeps what it reads
            Advance(3);
            GetChannelPositionMs(ctx, 1);
            StopChannel(ctx, 1);
        }
    }
    DestroyBankSet(ctx);
    if (group != nullptr) group->Delete();
    while (plat::headless::TakeMciNotification(nullptr)) {
    }
    std::remove(path.c_str());
    return 0;
}
