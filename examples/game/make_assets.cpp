// Makes the game's art, sounds and music (examples/game/data/): pictures drawn pixel by pixel and
// saved as PNG through the image plug-ins, sound effects synthesised into wave files, and a tune
// written as a standard MIDI file. The files are committed; run this only to change them:
//
//   korvel_game_assets <folder>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "korvel/korvel.h"

using namespace korvel;

namespace {

// Turns small formulas into files. Each picture is a function from a pixel to a colour, which
// SavePicture samples into a surface and saves through the loaded plug-ins; each sound is a
// function from time to a level, which SaveWave samples into bytes it lays out itself. SaveTune
// expands short tables into notes, sorts their starts and ends by tick and writes them as one
// track. main attaches the library thread and loads the plug-ins before the pictures. The first
// failure skips the steps after it and leaves the files already written.
constexpr double kPi = 3.14159265358979323846;

struct Rgb8 {
    int r, g, b;
};

int Clamp(double v) { return static_cast<int>(std::min(255.0, std::max(0.0, v))); }

// A picture of width x height from a function of the pixel (black: transparent in the game).
bool SavePicture(cImageFilterManager& plugins, const std::string& path, int width, int height,
                 const std::function<Rgb8(int, int)>& pixel) {
    cSurface* prototype = nullptr;
    if (!GetSurfacePrototype(&prototype, 32, 0, 0)) return false;
    cSurface s;
    s.Create(width, height, prototype);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb8 c = pixel(x, y);
            s.SetPixel(x, y, c.r, c.g, c.b);
        }
    const bool ok = SaveImageFile(&plugins, path.c_str(), &s, FourCharCode("PNG ")) != 0;
    s.Delete();
    if (!ok) std::fprintf(stderr, "assets: cannot write %s\n", path.c_str());
    return ok;
}

// Soft-edged coverage of a shape given as a signed distance (negative inside).
double Cover(double distance) { return std::min(1.0, std::max(0.0, 0.5 - distance)); }

// At t 0 this gives a, at t 1 it gives b. Outside 0..1 it carries on past them until Clamp stops
// it: the cockpit's row at cy -2.5 has t -0.33, so red becomes 150 and green, at about 277, is
// held to 255.
Rgb8 Mix(Rgb8 a, Rgb8 b, double t) {
    return {Clamp(a.r + (b.r - a.r) * t), Clamp(a.g + (b.g - a.g) * t), Clamp(a.b + (b.b - a.b) * t)};
}

// Keeps drawn pixels from reading as the transparent black.
Rgb8 Opaque(Rgb8 c, double cover) {
    if (cover <= 0.02) return {0, 0, 0};
    Rgb8 out{Clamp(c.r * cover), Clamp(c.g * cover), Clamp(c.b * cover)};
    // Faint or dark colours can truncate to 0, 0, 0 and leave a hole: {10, 10, 10} at cover 0.05
    // is 0.5 a channel, so it is stored as {0, 0, 1}.
    if (out.r + out.g + out.b == 0) out.b = 1;
    return out;
}

// Deterministic hash noise in 0..1.
double Noise(int x, int y, int seed) {
    // The casts to unsigned come before the products, so overflow wraps by definition and the same
    // x, y and seed give the same value on each run.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                      static_cast<std::uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}

// In the layered pictures the tests run from front to back and the first match gives the pixel, so
// swapping two tests changes which part covers the other.
bool MakePictures(cImageFilterManager& plugins, const std::string& folder) {
    bool ok = true;
    // The player's ship, nose to the right.
    ok = ok && SavePicture(plugins, folder + "/ship.png", 48, 24, [](int x, int y) -> Rgb8 {
        const double cx = x + 0.5, cy = y + 0.5 - 12;
        // Hull: a wedge from the tail (x 4) to the nose (x 46).
        const double half = 10.0 * (1.0 - (cx - 4) / 42.0);
        // The largest of several edge distances is negative only inside all of the edges, which
        // cuts out the shape. The half-height shrinks from 10 at cx 4 to 5 at cx 25 and 0 at cx
        // 46.
        const double hull = std::max(std::abs(cy) - half, std::max(4 - cx, cx - 46));
        const double fin = std::max(std::abs(std::abs(cy) - 8) - 3, std::max(2 - cx, cx - 16));
        const double cockpit = std::hypot((cx - 24) / 6, cy / 3) - 1;
        const double flame = std::max(std::abs(cy) - 3, std::max(-cx, cx - 5));
        if (cockpit < 0) return Opaque(Mix({120, 230, 255}, {30, 90, 200}, cy / 3 + 0.5), 1);
        if (hull < 0.5) {
            const Rgb8 base = Mix({235, 240, 250}, {110, 120, 150}, (cy + 10) / 20);
            return Opaque(std::abs(cy) < 1.2 && cx > 30 ? Rgb8{255, 90, 60} : base, Cover(hull));
        }
        if (fin < 0.5) return Opaque({200, 60, 70}, Cover(fin));
        if (flame < 0.5) return Opaque({255, 200, 60}, Cover(flame));
        return {0, 0, 0};
    });
    // A saucer.
    ok = ok && SavePicture(plugins, folder + "/saucer.png", 40, 20, [](int x, int y) -> Rgb8 {
        const double cx = x + 0.5 - 20, cy = y + 0.5 - 12;
        const double dome = std::hypot(cx / 8, (cy + 4) / 7) - 1;
        const double disc = std::hypot(cx / 19, cy / 5) - 1;
        if (dome < 0 && cy < -1) return Opaque(Mix({190, 255, 190}, {40, 160, 90}, (cy + 11) / 10), 1);
        // disc is a fraction of the radius; times 12 it becomes roughly pixels for Cover. At the
        // limit 0.05 * 12 = 0.6 is past 0.5, where the cover has already reached 0.
        if (disc < 0.05) {
            // Adding 40 keeps the number positive (20.5 to 59.5), so the cast and % give an even
            // pattern across the centre: 3 lit columns in 8.
            const bool light = cy > -1 && cy < 2 && (static_cast<int>(cx + 40) % 8) < 3;
            return Opaque(light ? Rgb8{255, 240, 90} : Mix({200, 120, 255}, {80, 30, 140}, (cy + 5) / 10),
                          Cover(disc * 12));
        }
        return {0, 0, 0};
    });
    // A rock: a lumpy disc with craters.
    ok = ok && SavePicture(plugins, folder + "/rock.png", 40, 40, [](int x, int y) -> Rgb8 {
        const double cx = x + 0.5 - 20, cy = y + 0.5 - 20;
        const double a = std::atan2(cy, cx);
        // Whole multiples of the angle make the outline meet itself where atan2 jumps from pi to
        // -pi. The radius stays between 12.4 and 19.6, so the rock fits the 20 pixels from centre
        // to edge.
        const double radius = 16 + 2.2 * std::sin(3 * a) + 1.4 * std::sin(7 * a + 1);
        const double d = std::hypot(cx, cy) - radius;
        if (d > 0.5) return {0, 0, 0};
        double shade = 0.55 + 0.45 * (-(cx + cy) / 28.0);
        const double craters[3][3] = {{-5, -4, 4}, {6, 3, 3}, {-2, 8, 2.5}};
        for (const auto& c : craters)
            if (std::hypot(cx - c[0], cy - c[1]) < c[2]) shade *= 0.6;
        shade *= 0.85 + 0.15 * Noise(x, y, 3);
        return Opaque(Mix({60, 45, 35}, {200, 170, 140}, std::min(1.0, std::max(0.0, shade))), Cover(d));
    });
    // The player's shot.
    ok = ok && SavePicture(plugins, folder + "/shot.png", 16, 4, [](int x, int y) -> Rgb8 {
        const double t = (x + 0.5) / 16.0, edge = std::abs(y + 0.5 - 2) / 2;
        return Opaque(Mix({255, 120, 40}, {255, 255, 200}, t), (1 - edge * edge) * (0.4 + 0.6 * t));
    });
    // A spark of an explosion: a glow.
    ok = ok && SavePicture(plugins, folder + "/spark.png", 32, 32, [](int x, int y) -> Rgb8 {
        const double d = std::hypot(x + 0.5 - 16, y + 0.5 - 16) / 16;
        if (d >= 1) return {0, 0, 0};
        const double g = (1 - d) * (1 - d);
        return Opaque(Mix({255, 60, 10}, {255, 255, 190}, g), std::min(1.0, g * 2.2));
    });
    // A star.
    ok = ok && SavePicture(plugins, folder + "/star.png", 5, 5, [](int x, int y) -> Rgb8 {
        const int d = std::abs(x - 2) + std::abs(y - 2);
        return d == 0 ? Rgb8{255, 255, 255} : d == 1 ? Rgb8{150, 170, 220} : Rgb8{0, 0, 0};
    });
    // The hills strip, which tiles across its width.
    ok = ok && SavePicture(plugins, folder + "/hills.png", 640, 110, [](int x, int y) -> Rgb8 {
        // One full turn across the 640 columns. The sines below use whole multiples of t, so the
        // column after the last equals the first; a fractional multiple would show a seam.
        const double t = x * 2 * kPi / 640;
        const double far = 38 + 14 * std::sin(t * 2) + 8 * std::sin(t * 5 + 1);
        const double near = 70 + 10 * std::sin(t * 3 + 2) + 6 * std::sin(t * 7);
        // Tested first, as the near hills stand in front. Rows deep in a hill take t past 1, yet
        // blue stays above 0 (70 - 40 * 1.475 = 11 at the furthest), so no hill pixel turns
        // transparent.
        if (y >= near) return Mix({40, 30, 70}, {14, 10, 30}, (y - near) / 40.0 + 0.1 * Noise(x, y, 1));
        if (y >= far) return Mix({70, 50, 110}, {35, 25, 70}, (y - far) / 40.0);
        return {0, 0, 0};
    });
    // The sky: a dusk gradient with a few fixed distant stars.
    ok = ok && SavePicture(plugins, folder + "/sky.png", 640, 480, [](int x, int y) -> Rgb8 {
        Rgb8 c = Mix({8, 8, 28}, {70, 30, 80}, std::pow(y / 479.0, 1.6));
        if (Noise(x, y, 7) > 0.9985) c = Mix(c, {200, 200, 230}, 0.6);
        return c;
    });
    return ok;
}

// A wave file: 16-bit mono at 22050 Hz from a function of time (seconds) to -1..1.
bool SaveWave(const std::string& path, double seconds, const std::function<double(double)>& f) {
    const int rate = 22050, frames = static_cast<int>(rate * seconds);
    std::vector<std::uint8_t> w(44 + static_cast<std::size_t>(frames) * 2);
    // Writes the low byte first: 22050 is 0x5622 and goes out as 22 56 00 00.
    auto put = [&](std::size_t at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) w[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    std::memcpy(&w[0], "RIFF", 4);
    put(4, static_cast<std::uint32_t>(w.size() - 8), 4);
    std::memcpy(&w[8], "WAVEfmt ", 8);
    put(16, 16, 4);
    put(20, 1, 2);
    put(22, 1, 2);
    put(24, rate, 4);
    put(28, rate * 2, 4);
    put(32, 2, 2);
    put(34, 16, 2);
    std::memcpy(&w[36], "data", 4);
    put(40, static_cast<std::uint32_t>(frames * 2), 4);
    // f is called once a frame in rising time order; the boom below carries state from call to
    // call and depends on this.
    for (int i = 0; i < frames; ++i) {
        // Limiting to -1..1 first keeps the product within 26000, so the cast to 16 bits cannot
        // overflow.
        const double v = std::max(-1.0, std::min(1.0, f(static_cast<double>(i) / rate))) * 26000;
        put(44 + static_cast<std::size_t>(i) * 2, static_cast<std::uint32_t>(static_cast<std::int16_t>(v)), 2);
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const bool ok = file != nullptr && std::fwrite(w.data(), 1, w.size(), file) == w.size();
    if (file != nullptr) std::fclose(file);
    return ok;
}

bool MakeSounds(const std::string& folder) {
    // A falling square-ish zap.
    bool ok = SaveWave(folder + "/shoot.wav", 0.16, [](double t) {
        // The frequency falls from 1400 Hz to 300 Hz: the phase is its integral.
        const double phase = 2 * kPi * (300 * t + 1100 * (1 - std::exp(-t * 12)) / 12);
        return std::tanh(3 * std::sin(phase)) * std::exp(-t * 16) * 0.5;
    });
    // A noise burst through a falling low-pass.
    double lowpass = 0;
    std::uint32_t seed = 1;
    // Captures by reference, so the filter and the noise generator keep their state between
    // samples.
    ok = ok && SaveWave(folder + "/boom.wav", 0.6, [&](double t) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = ((seed >> 9) & 0xFFFF) / 32768.0 - 1;
        // k is the share of the gap closed at each sample: 0.42 at the start and about 0.023 at
        // the end, so the noise grows duller.
        const double k = 0.02 + 0.4 * std::exp(-t * 8);
        lowpass += (noise - lowpass) * k;
        return lowpass * 2.2 * std::exp(-t * 5) + std::sin(2 * kPi * 55 * t) * std::exp(-t * 9) * 0.4;
    });
    // The ship hit: a descending two-tone.
    ok = ok && SaveWave(folder + "/hit.wav", 0.5, [](double t) {
        // The pitch changes at 0.15 s, when 440 Hz has made 66 whole cycles and 220 Hz 33; both
        // are at zero there, so the level does not jump.
        const double f = t < 0.15 ? 440 : 220;
        return (std::sin(2 * kPi * f * t) + 0.5 * std::sin(2 * kPi * f * 1.5 * t)) * std::exp(-t * 4) * 0.5;
    });
    // The start chime.
    ok = ok && SaveWave(folder + "/start.wav", 0.45, [](double t) {
        const double f = t < 0.12 ? 523.25 : t < 0.24 ? 659.25 : 783.99;
        // fmod restarts the decay every 0.12 s, so the last note is struck at 0.24 s and again at
        // 0.36 s.
        return std::sin(2 * kPi * f * t) * (0.6 * std::exp(-std::fmod(t, 0.12) * 10) + 0.1) * 0.6;
    });
    return ok;
}

// The tune: format 0, 96 ticks a beat, 132 beats a minute; a bass line, chords and a lead.
bool SaveTune(const std::string& path) {
    struct Note {
        unsigned at, length;
        std::uint8_t channel, key, velocity;
    };
    std::vector<Note> notes;
    const int roots[8] = {45, 45, 41, 41, 43, 43, 40, 40};  // A A F F G G E E
    const int lead[32] = {69, 72, 76, 74, 72, 69, 67, 69, 65, 69, 72, 74, 72, 69, 65, 64,
                          67, 71, 74, 72, 71, 67, 66, 67, 64, 68, 71, 74, 76, 74, 71, 68};
    for (int bar = 0; bar < 8; ++bar) {
        const unsigned base = static_cast<unsigned>(bar) * 384;
        for (int step = 0; step < 8; ++step)
            notes.push_back({base + static_cast<unsigned>(step) * 48, 40, 1,
                             static_cast<std::uint8_t>(roots[bar] + (step % 2 == 1 ? 12 : 0)), 96});
        // Only root 45 gets the minor third: its chord is 57, 60, 64, while root 40 gives 52, 56,
        // 59.
        const bool minor = roots[bar] != 43 && roots[bar] != 40 && roots[bar] != 41;
        const int third = minor ? 3 : 4;
        for (int k : {12, 12 + third, 19})
            notes.push_back({base, 360, 2, static_cast<std::uint8_t>(roots[bar] + k), 50});
        for (int i = 0; i < 4; ++i)
            notes.push_back({base + static_cast<unsigned>(i) * 96, 84, 0, static_cast<std::uint8_t>(lead[bar * 4 + i]), 84});
    }
    struct Event {
        unsigned at;
        int order;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Event> events;
    for (const Note& n : notes) {
        events.push_back({n.at, 1, {static_cast<std::uint8_t>(0x90 | n.channel), n.key, n.velocity}});
        events.push_back({n.at + n.length, 0, {static_cast<std::uint8_t>(0x80 | n.channel), n.key, 0}});
    }
    // Delta times need rising ticks. Ends (order 0) go before starts (order 1) on the same tick,
    // or a repeated key would be cut off as it begins. The present lengths all leave gaps, so this
    // matters once a note fills its step.
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.at != b.at ? a.at < b.at : a.order < b.order; });
    std::vector<std::uint8_t> track = {0x00, 0xFF, 0x51, 0x03, 0x06, 0xEF, 0x6C,  // 132 beats a minute
                                       0x00, 0xC0, 81,                           // lead: saw lead
                                       0x00, 0xC1, 38,                           // synth bass
                                       0x00, 0xC2, 89};                          // warm pad
    unsigned now = 0;
    for (const Event& e : events) {
        unsigned delta = e.at - now;
        now = e.at;
        std::uint8_t bytes[4];
        int n = 0;
        // Seven bits a byte, lowest group first and then appended in reverse, with 0x80 on all but
        // the last byte written: 200 becomes 81 48.
        bytes[n++] = delta & 0x7F;
        while ((delta >>= 7) != 0) bytes[n++] = static_cast<std::uint8_t>(0x80 | (delta & 0x7F));
        while (n > 0) track.push_back(bytes[--n]);
        track.insert(track.end(), e.bytes.begin(), e.bytes.end());
    }
    // The last note ends at tick 3064, so 8 ticks remain to fill the eight bars; without them a
    // looping player would restart early.
    const unsigned end = 8 * 384 - now;
    track.push_back(static_cast<std::uint8_t>(0x80 | (end >> 7)));
    track.push_back(static_cast<std::uint8_t>(end & 0x7F));
    track.insert(track.end(), {0xFF, 0x2F, 0x00});
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const std::uint8_t header[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k'};
    const auto size = static_cast<std::uint32_t>(track.size());
    // MIDI lengths are written high byte first, unlike those of the wave file.
    const std::uint8_t length[] = {static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
                                   static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
    const bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header && std::fwrite(length, 1, 4, f) == 4 &&
                    std::fwrite(track.data(), 1, track.size(), f) == track.size();
    // fclose comes first so the file is closed even after a failed write; its result also catches
    // data lost in the final flush.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 means wrong usage, 1 a file that could not be made.
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvel_game_assets <folder>\n");
        return 2;
    }
    AttachLibraryThread();
    const std::string folder = argv[1];
    bool ok = true;
    {
        // The enclosing block ends before the thread is detached, so the plug-in manager is
        // destroyed while the library is still attached.
        cImageFilterManager plugins;
        // The build's plug-in folder, beside the program's parent.
        const std::string programs(argv[0]);
        // A program at out/bin/game/tool gives out/bin/game/../../plugins, which is out/plugins;
        // with no slash the path starts from the working folder.
        const size_t slash = programs.find_last_of('/');
        const std::string pluginFolder =
            (slash == std::string::npos ? std::string(".") : programs.substr(0, slash)) + "/../../plugins";
        plugins.Load(pluginFolder.c_str(), 0);
        if (!ok) std::fprintf(stderr, "assets: no image plug-ins\n");
        ok = ok && MakePictures(plugins, folder);
    }
    ok = ok && MakeSounds(folder) && SaveTune(folder + "/tune.mid");
    DetachLibraryThread();
    if (ok) std::printf("assets written into %s\n", folder.c_str());
    return ok ? 0 : 1;
}
