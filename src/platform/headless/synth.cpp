/*
 * Turns timed MIDI events into audio with FluidSynth and adds it to a mix. Start makes sure a
 * soundfont is loaded, rebuilds the synthesiser if the mix runs at another rate, applies the
 * controllers before the starting point and records the piece in one shared state. Render then
 * works in stretches that end where the next event falls, so an event need not wait for a buffer
 * boundary. Loads are serialised by gLoading, taken before the state's own lock; Render, Stop and
 * Sounding take only the latter.
 */
#include "platform/headless/synth.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace plat::headless::synth {
namespace {

// Debian's General MIDI soundfonts: the alternatives link, then fluid-soundfont-gm, then
// timgm6mb-soundfont.
constexpr const char* kSoundfonts[] = {
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
};

// Shared by the control calls and the mixer. A null synth means nothing is rendered; a null piece
// with voices still active means the last notes are dying away.
struct Synth {
    std::mutex lock;
    bool tried = false;
    std::string soundfont;  // the file that loaded
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    std::uint32_t rate = 0;

    std::shared_ptr<const Piece> piece;
    std::size_t next = 0;  // the next event to play
    std::uint64_t fromMicros = 0, toMicros = 0;
    std::uint64_t startFrame = 0;
    std::vector<float> left, right;

    ~Synth() { Close(); }
    void Close() {
        // The synthesiser uses its settings, so it is deleted first. The nulls let the destructor
        // run after an earlier Close without a double delete.
        if (synth != nullptr) delete_fluid_synth(synth);
        if (settings != nullptr) delete_fluid_settings(settings);
        synth = nullptr;
        settings = nullptr;
    }
};

// A synthesiser at `rate` with the soundfont loaded, or false. Slow (the default soundfont is
// 140 MB): done without the synthesiser's lock, so the mix goes on meanwhile.
bool Load(std::uint32_t rate, const std::string& file, fluid_settings_t** settings, fluid_synth_t** synth) {
    *settings = new_fluid_settings();
    if (*settings == nullptr) return false;
    fluid_settings_setnum(*settings, "synth.sample-rate", rate);
    fluid_settings_setint(*settings, "synth.threadsafe-api", 0);  // our lock guards it
    *synth = new_fluid_synth(*settings);
    if (*synth == nullptr || fluid_synth_sfload(*synth, file.c_str(), 1) == FLUID_FAILED) {
        if (*synth != nullptr) delete_fluid_synth(*synth);
        delete_fluid_settings(*settings);
        *synth = nullptr;
        *settings = nullptr;
        return false;
    }
    return true;
}

Synth& S() {
    static Synth s;
    return s;
}

bool Readable(const char* path) {
    // stat follows links, so the alternatives link counts only when its target is a regular file.
    // Whether it is a usable soundfont is left to Load.
    struct stat st{};
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

void Play(fluid_synth_t* fs, const MidiEvent& e) {
    const int channel = e.status & 0x0F;
    switch (e.status & 0xF0) {
    case 0x80: fluid_synth_noteoff(fs, channel, e.data1); break;
    case 0x90:
        if (e.data2 == 0) fluid_synth_noteoff(fs, channel, e.data1);
        else fluid_synth_noteon(fs, channel, e.data1, e.data2);
        break;
    case 0xA0: fluid_synth_key_pressure(fs, channel, e.data1, e.data2); break;
    case 0xB0: fluid_synth_cc(fs, channel, e.data1, e.data2); break;
    case 0xC0: fluid_synth_program_change(fs, channel, e.data1); break;
    case 0xD0: fluid_synth_channel_pressure(fs, channel, e.data1); break;
    // Two 7-bit halves, low one first, make a 14-bit bend: data1 0 and data2 64 give 8192, the
    // centre.
    case 0xE0: fluid_synth_pitch_bend(fs, channel, e.data1 | (e.data2 << 7)); break;
    default: break;
    }
}

void ReleaseAll(fluid_synth_t* fs) {
    for (int c = 0; c < 16; ++c) fluid_synth_all_notes_off(fs, c);
}

// Whoever starts a piece (the MCI sequencer, one command at a time) holds this around a load.
std::mutex gLoading;

// Loads the soundfont into a new synthesiser and puts it in place of the old one.
bool Install(std::uint32_t rate, const std::string& file) {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* made = nullptr;
    // A failed load returns before the shared state is touched, so the synthesiser in use stays.
    if (!Load(rate, file, &settings, &made)) return false;
    Synth& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.Close();
    // The old piece counts its frames at the old rate, so it is dropped; Start sets the new one
    // afterwards.
    s.piece.reset();
    s.settings = settings;
    s.synth = made;
    s.rate = rate;
    s.soundfont = file;
    return true;
}

// The caller holds gLoading. Without it, a second caller could see tried set while the first is
// still loading and conclude that there is no soundfont.
bool AvailableLocked() {
    Synth& s = S();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.tried) return s.synth != nullptr;
        s.tried = true;
    }
    // FluidSynth's own messages would repeat what the one message below says.
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, nullptr, nullptr);
    const char* asked = std::getenv("KORVEL_SOUNDFONT");
    if (asked != nullptr && *asked != '\0') {
        // A soundfont asked for by name has no fallback: if it fails, kSoundfonts is not tried.
        if (!Readable(asked) || !Install(44100, asked)) {
            std::fprintf(stderr, "korvel: the soundfont KORVEL_SOUNDFONT=%s does not load; MIDI music plays silently\n", asked);
            return false;
        }
        return true;
    }
    for (const char* path : kSoundfonts)
        if (Readable(path) && Install(44100, path)) return true;
    std::fprintf(stderr,
                 "korvel: no General MIDI soundfont in /usr/share/sounds/sf2 (install fluid-soundfont-gm or set "
                 "KORVEL_SOUNDFONT); MIDI music plays silently\n");
    return false;
}

}  // namespace

bool Available() {
    std::lock_guard<std::mutex> loading(gLoading);
    return AvailableLocked();
}

void Start(std::shared_ptr<const Piece> piece, std::uint32_t fromMs, std::uint32_t toMs, std::uint64_t startFrame,
           std::uint32_t rate) {
    std::lock_guard<std::mutex> loading(gLoading);
    if (!AvailableLocked()) return;
    Synth& s = S();
    std::string file;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        // Copied out under the lock because Install takes the same non-recursive lock itself. With
        // 44100 loaded and a mix at 48000, file names the soundfont to load again.
        file = s.rate == rate ? std::string() : s.soundfont;
    }
    // The mix's rate changed: a synthesiser at the new one (loading the soundfont again).
    if (!file.empty() && !Install(rate, file)) {
        std::fprintf(stderr, "korvel: the soundfont %s no longer loads; MIDI music plays silently\n", file.c_str());
        return;
    }
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.synth == nullptr) return;
    // Clears the controllers and programs the last piece left, so it must come before the chase.
    fluid_synth_system_reset(s.synth);
    s.piece = std::move(piece);
    s.fromMicros = static_cast<std::uint64_t>(fromMs) * 1000;
    s.toMicros = static_cast<std::uint64_t>(toMs) * 1000;
    s.startFrame = startFrame;
    s.next = 0;
    // Chase: everything but notes before the start.
    while (s.next < s.piece->size() && (*s.piece)[s.next].micros < s.fromMicros) {
        const MidiEvent& e = (*s.piece)[s.next++];
        // The mask 0xE0 joins note-off 0x80 and note-on 0x90 into one test; 0xA0 and above pass.
        if ((e.status & 0xE0) != 0x80) Play(s.synth, e);
    }
}

void Stop() {
    Synth& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.piece.reset();
    if (s.synth != nullptr) {
        // Cuts the voices dead, where ReleaseAll lets them fade through their release.
        for (int c = 0; c < 16; ++c) fluid_synth_all_sounds_off(s.synth, c);
    }
}

bool Sounding() {
    Synth& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.synth == nullptr) return false;
    return s.piece != nullptr || fluid_synth_get_active_voice_count(s.synth) > 0;
}

void Render(std::int32_t* acc, std::size_t count, int outChannels, std::uint64_t firstFrame) {
    Synth& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.synth == nullptr) return;
    if (s.piece == nullptr && fluid_synth_get_active_voice_count(s.synth) == 0) return;
    s.left.resize(count);
    s.right.resize(count);
    // The frame an event falls on, from its time in the piece.
    const auto frameOf = [&](std::uint64_t micros) {
        const std::uint64_t since = micros > s.fromMicros ? micros - s.fromMicros : 0;
        // Rounds up, so an event is not played early: at 44100, 1000 microseconds are 44.1 frames
        // and land on frame 45.
        return s.startFrame + (since * s.rate + 999999) / 1000000;
    };
    std::size_t done = 0;
    while (done < count) {
        const std::uint64_t frame = firstFrame + done;
        std::uint64_t until = firstFrame + count;
        if (s.piece != nullptr) {
            // Events due by this frame, then the end of the piece.
            while (s.next < s.piece->size() && (*s.piece)[s.next].micros < s.toMicros &&
                   frameOf((*s.piece)[s.next].micros) <= frame)
                Play(s.synth, (*s.piece)[s.next++]);
            if (frameOf(s.toMicros) <= frame) {
                ReleaseAll(s.synth);
                s.piece.reset();
            } else {
                if (s.next < s.piece->size() && (*s.piece)[s.next].micros < s.toMicros)
                    until = std::min(until, frameOf((*s.piece)[s.next].micros));
                until = std::min(until, frameOf(s.toMicros));
            }
        }
        // Whatever was due at this frame has been dealt with, so until lies beyond it: each pass
        // renders at least one frame and the loop ends.
        const int n = static_cast<int>(until - frame);
        // Each stretch starts at index 0 of left and right, which hold count samples and so fit
        // it; done shifts only the output.
        fluid_synth_write_float(s.synth, n, s.left.data(), 0, 1, s.right.data(), 0, 1);
        for (int i = 0; i < n; ++i) {
            // Clamping comes before scaling, so a sample of 1.5 becomes 32767.
            const auto l = static_cast<std::int32_t>(std::lrint(std::clamp(s.left[i], -1.0f, 1.0f) * 32767.0f));
            const auto r = static_cast<std::int32_t>(std::lrint(std::clamp(s.right[i], -1.0f, 1.0f) * 32767.0f));
            std::int32_t* out = acc + (done + i) * outChannels;
            if (outChannels == 1) {
                out[0] += (l + r) >> 1;
            } else {
                out[0] += l;
                out[1] += r;
            }
        }
        done += n;
    }
}

}  // namespace plat::headless::synth
