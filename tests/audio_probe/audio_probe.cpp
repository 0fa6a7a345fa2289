// A small program of sound for the tests that need a process of their own (the live/headless
// choice, the capture file and the soundfont are taken once per process):
//   korvel_audio_probe manual|real [midi-file]
// plays a tone through DirectSound (4410 frames of 22050 Hz mono at volume -6 dB, panned, played
// at 29400 Hz: 150 ms) and, with a file, the MIDI piece through the MCI sequencer, for 600 ms of the manual
// audio clock or of real time. Prints "notified N" (MCI notifications received) and exits 0.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "headless/audio_support.h"
#include "platform/headless_mci_control.h"
#include "platform/headless_sound_control.h"
#include "platform/plat_mci.h"
#include "platform/plat_sound.h"

using namespace plat;

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const bool manual = std::strcmp(argv[1], "manual") == 0;
    if (manual && !headless::UseManualAudioClock(true)) return 3;
    IDirectSound* sound = nullptr;
    if (DirectSoundCreate(nullptr, &sound, nullptr) != DS_OK) return 4;
    sound->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
    DSBUFFERDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    if (sound->CreateSoundBuffer(&d, &primary, nullptr) != DS_OK) return 5;
    WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
    primary->SetFormat(&f);

    WAVEFORMATEX tf{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    const std::vector<std::int16_t> tone = korvel::audio_test::Sine(4410, 1, 440, 22050, 12000);
    DSBUFFERDESC td{};
    td.dwSize = sizeof td;
    td.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;
    td.dwBufferBytes = static_cast<DWORD>(tone.size() * 2);
    td.lpwfxFormat = &tf;
    IDirectSoundBuffer* b = nullptr;
    if (sound->CreateSoundBuffer(&td, &b, nullptr) != DS_OK) return 6;
    void* p = nullptr;
    DWORD n = 0;
    if (b->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER) != DS_OK) return 7;
    std::memcpy(p, tone.data(), n);
    b->Unlock(p, n, nullptr, 0);
    b->SetVolume(-600);
    b->SetPan(-300);
    b->SetFrequency(29400);  // no simple ratio to the output rate

    MCIDEVICEID midi = 0;
    if (argc > 2) {
        MCI_OPEN_PARMSA open{};
        open.lpstrDeviceType = "sequencer";
        open.lpstrElementName = argv[2];
        if (mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, reinterpret_cast<DWORD_PTR>(&open)) != 0) return 8;
        midi = open.wDeviceID;
    }
    b->Play(0, 0, 0);
    if (midi != 0) {
        MCI_GENERIC_PARMS notify{};
        notify.dwCallback = 1;
        if (mciSendCommandA(midi, MCI_PLAY, MCI_NOTIFY, reinterpret_cast<DWORD_PTR>(&notify)) != 0) return 9;
    }
    int notified = 0;
    for (int t = 0; t < 600; t += 10) {
        if (manual) headless::AdvanceAudioClock(10);
        else std::this_thread::sleep_for(std::chrono::milliseconds(10));
        headless::MciNotification note{};
        while (headless::TakeMciNotification(&note)) ++notified;
    }
    if (midi != 0) mciSendCommandA(midi, MCI_CLOSE, 0, 0);
    b->Release();
    primary->Release();
    sound->Release();
    std::printf("notified %d\n", notified);
    return 0;
}
