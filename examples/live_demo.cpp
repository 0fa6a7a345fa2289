// The live demo, written against the public game API (korvel/game.h) alone: a sprite world in a
// window, 200 rings bouncing about, one ring steered with the arrow keys (or by an autopilot), a
// sound effect panned to where the steered ring hits another, and a MIDI tune looping. Prints the
// frame rate it holds.
//
//   korvel_live_demo [--frames N] [--autopilot] [--sounds folder] [--sprites N] [--fps N]
//
// Live or headless is the platform's choice (KORVEL_PRESENT); frames and sound can be captured
// by the platform (KORVEL_FRAME_CAPTURE, KORVEL_AUDIO_CAPTURE).
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "korvel/game.h"
#include "korvel/image.h"
#include "korvel/lifetime.h"
#include "korvel/sprite.h"

using namespace korvel;

namespace {

// Builds its pictures and sound in memory and its tune in a temporary file, hands them to the
// game, then loops until the game ends or the frame limit is reached. Each pass drains the events,
// moves the steered ring, erases the sprites, moves the others, prepares and draws them, and only
// then asks what the steered ring touches. Positions live here as doubles, in Mover and in px and
// py, and go to the sprites as whole pixels once a frame. The background is painted once, before
// the first sprite is added.
constexpr int kWidth = 640, kHeight = 480;
constexpr double kPi = 3.14159265358979323846;

// A ring of side pixels, 32-bit (blue, green, red, unused), black outside (transparent).
std::vector<std::uint8_t> Ring(int side, int thickness, int red, int green, int blue) {
    std::vector<std::uint8_t> p(static_cast<std::size_t>(side * side * 4), 0);
    // For side 16 and thickness 4 the centre is 7.5, between the middle pixels, and the ring
    // covers distances from 4 to 8.
    const double c = (side - 1) / 2.0, outer = side / 2.0, inner = outer - thickness;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double d = std::hypot(x - c, y - c);
            if (d > outer || d < inner) continue;
            const double light = 0.6 + 0.4 * (1.0 - (d - inner) / thickness);
            std::uint8_t* q = &p[static_cast<std::size_t>((y * side + x) * 4)];
            // At least 1 in blue keeps a dark ring pixel from turning black and so transparent.
            q[0] = static_cast<std::uint8_t>(std::max(1.0, blue * light));
            q[1] = static_cast<std::uint8_t>(green * light);
            q[2] = static_cast<std::uint8_t>(red * light);
        }
    return p;
}

// A short plucked tone as a wave file image: 16-bit mono at 22050 Hz.
std::vector<std::uint8_t> Pluck(double frequency) {
    // A sixth of a second, 3675 samples. By then the decay below has brought the level down to
    // exp(-3), about 5 percent, so little is cut off at the end.
    const int rate = 22050, frames = rate / 6;
    std::vector<std::uint8_t> w(44 + static_cast<std::size_t>(frames) * 2);
    // Writes the low byte first, as the wave format wants: the 7350 data bytes are stored as B6 1C
    // 00 00.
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
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double v = std::sin(2 * kPi * frequency * t) * std::exp(-t * 18) * 12000;
        put(44 + static_cast<std::size_t>(i) * 2, static_cast<std::uint32_t>(static_cast<std::int16_t>(v)), 2);
    }
    return w;
}

// A looping tune as a standard MIDI file (format 0): an arpeggio over a bass line.
bool WriteTune(const std::string& path) {
    std::vector<std::uint8_t> track;
    // Variable-length time: seven bits a byte, gathered from the low end and appended in reverse,
    // with 0x80 on every byte but the last. 48 is the single byte 30; 200 is 81 48.
    auto delta = [&](unsigned ticks) {
        std::uint8_t bytes[4];
        int n = 0;
        bytes[n++] = ticks & 0x7F;
        while ((ticks >>= 7) != 0) bytes[n++] = static_cast<std::uint8_t>(0x80 | (ticks & 0x7F));
        while (n > 0) track.push_back(bytes[--n]);
    };
    auto event = [&](unsigned ticks, std::initializer_list<std::uint8_t> bytes) {
        delta(ticks);
        track.insert(track.end(), bytes);
    };
    event(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});  // 120 beats a minute
    event(0, {0xC0, 11});                            // vibraphone
    event(0, {0xC1, 33});                            // bass
    const int chords[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
    for (const auto& chord : chords) {
        // The bass, two octaves under the chord's first key, sounds until the off event after the
        // eight steps.
        event(0, {0x91, static_cast<std::uint8_t>(chord[0] - 24), 90});
        for (int step = 0; step < 8; ++step) {
            // Climbs the chord and goes up an octave every three steps: 60, 64, 67, 72, 76, 79,
            // 84, 88 for the first chord.
            const std::uint8_t note = static_cast<std::uint8_t>(chord[step % 3] + (step / 3) * 12);
            event(step == 0 ? 0 : 0, {0x90, note, 80});
            // Only the note's end advances time: 48 ticks at 96 a beat, so a chord lasts 384 ticks
            // and the four together 16 beats, or 8 seconds.
            event(48, {0x80, note, 0});
        }
        event(0, {0x81, static_cast<std::uint8_t>(chord[0] - 24), 0});
    }
    event(0, {0xFF, 0x2F, 0x00});
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const std::uint8_t header[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k'};
    const std::uint32_t size = static_cast<std::uint32_t>(track.size());
    const std::uint8_t length[] = {static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
                                   static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
    const bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header &&
                    std::fwrite(length, 1, 4, f) == 4 && std::fwrite(track.data(), 1, track.size(), f) == track.size();
    return std::fclose(f) == 0 && ok;
}

// Speeds are fractional pixels a frame, so the exact position is kept here; reading it back from
// the sprite's whole pixels would lose part of each move.
struct Mover {
    Sprite* sprite;
    u32 image;
    double x, y, dx, dy;
};

// splitmix64: the same run every time.
std::uint64_t gSeed = 12345;
// Every call moves gSeed on, so adding, dropping or reordering a call changes the rest of the run.
double Random() {
    std::uint64_t z = (gSeed += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    // The top 53 bits over 2 to the 53rd: from 0 up to but not including 1, exact in a double.
    return static_cast<double>((z ^ (z >> 31)) >> 11) / 9007199254740992.0;
}

}  // namespace

int main(int argc, char** argv) {
    AttachLibraryThread();
    int frameLimit = 0, spriteCount = 200, fps = 60;
    bool autopilot = false;
    const char* sounds = nullptr;
    for (int i = 1; i < argc; ++i) {
        // An option that takes a value consumes the next argument; as the last word, with no value
        // after it, it is ignored, as unknown words are.
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) frameLimit = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--sprites") == 0 && i + 1 < argc) spriteCount = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--sounds") == 0 && i + 1 < argc) sounds = argv[++i];
        else if (std::strcmp(argv[i], "--fps") == 0 && i + 1 < argc) fps = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--autopilot") == 0) autopilot = true;
    }
    GameOptions options;
    options.title = "Korvel live demo: arrow keys steer, Escape quits";
    options.width = kWidth;
    options.height = kHeight;
    options.framesPerSecond = fps;  // 0: as fast as it goes, to see the headroom
    options.soundFilterFolder = sounds;
    Game* game = Game::Open(options);
    if (game == nullptr) {
        std::fprintf(stderr, "live demo: the game window did not open\n");
        return 1;
    }
    // The background: a dusk gradient and a grid, kept under the sprites by the world.
    cSurface* screen = game->Screen();
    for (int y = 0; y < kHeight; ++y) screen->FillRect(0, y, kWidth, 1, Rgb(10 + y / 8, 12 + y / 10, 30 + y / 5));
    for (int x = 0; x < kWidth; x += 32) screen->FillRect(x, 0, 1, kHeight, Rgb(40, 44, 70));
    for (int y = 0; y < kHeight; y += 32) screen->FillRect(0, y, kWidth, 1, Rgb(40, 44, 70));
    game->DirtyAll();

    BankSet* context = game->Context();
    const std::vector<std::uint8_t> small[3] = {Ring(16, 4, 250, 120, 40), Ring(16, 4, 60, 200, 250), Ring(16, 4, 140, 240, 90)};
    const std::vector<std::uint8_t> big = Ring(32, 7, 255, 230, 60);
    u32 images[3];
    for (int i = 0; i < 3; ++i) images[i] = AddImage(context, 16, 16, 8, 8, 0, 0, 0, 0, small[i].data(), nullptr);
    const u32 playerImage = AddImage(context, 32, 32, 16, 16, 0, 0, 0, 0, big.data(), nullptr);
    std::vector<Mover> movers;
    for (int i = 0; i < spriteCount; ++i) {
        const double angle = Random() * 2 * kPi, speed = 0.8 + Random() * 2.2;
        // Initialisers in braces run left to right, so x draws its random number before y and the
        // layout repeats.
        Mover m{nullptr, images[i % 3], 8 + Random() * (kWidth - 16), 8 + Random() * (kHeight - 16), std::cos(angle) * speed,
                std::sin(angle) * speed};
        m.sprite = AddSprite(game->World(), static_cast<i32>(m.x), static_cast<i32>(m.y), images[i % 3], 1, i,
                             0, SpriteCollides, static_cast<std::uintptr_t>(i));
        if (m.sprite != nullptr) movers.push_back(m);
    }
    double px = kWidth / 2.0, py = kHeight / 2.0;
    Sprite* player = AddSprite(game->World(), static_cast<i32>(px), static_cast<i32>(py), playerImage, 1, 100000, 0,
                               SpriteCollides, 0);
    // A sprite that failed was left out of movers, so the counts differ here; a negative --sprites
    // value ends here too.
    if (images[0] == 0 || playerImage == 0 || player == nullptr || static_cast<int>(movers.size()) != spriteCount) {
        std::fprintf(stderr, "live demo: the sprites could not be made\n");
        delete game;
        return 1;
    }
    const std::vector<std::uint8_t> pluck = Pluck(660);
    const u32 hit = game->AddSound("pluck", pluck.data(), static_cast<u32>(pluck.size()));
    const char* temp = std::getenv("TMPDIR");
    if (temp == nullptr) temp = std::getenv("TEMP");  // Windows
#if defined(_WIN32)
    const std::string tune = std::string(temp != nullptr ? temp : ".") + "\\korvel-live-demo-tune.mid";
#else
    const std::string tune = std::string(temp != nullptr ? temp : "/tmp") + "/korvel-live-demo-tune.mid";
#endif
    // Without a tune file PlayMusic is not called, and the demo runs on without music.
    const bool music = WriteTune(tune) && game->PlayMusic(tune.c_str(), 0);

    std::printf("live demo: %d sprites, %s, music %s, sound effects %s\n", spriteCount,
                autopilot ? "autopilot" : "arrow keys steer", music ? "playing" : "unavailable",
                sounds != nullptr ? "on" : "off");
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const std::clock_t cpuStart = std::clock();
    auto reported = start;
    unsigned reportedFrames = 0, hits = 0;
    Sprite* touching = nullptr;
    while (game->NextFrame()) {
        for (GameEvent e; game->PollEvent(e);) {
            if (e.type == GameEventType::KeyDown && e.key == keys::Escape) game->Quit();
            // The first fresh press of another key hands the ring to the player for the rest of
            // the run; nothing turns the autopilot back on.
            if (e.type == GameEventType::KeyDown && e.key != keys::Escape && !e.repeat) autopilot = false;
        }
        const unsigned frame = game->FrameCount();
        if (autopilot) {
            // Swings of 220 and 160 keep the ring within 100..540 and 80..400, so this path needs
            // no limits.
            px = kWidth / 2.0 + std::cos(frame / 50.0) * 220;
            py = kHeight / 2.0 + std::sin(frame / 35.0) * 160;
        } else if (game->HasFocus()) {
            const double speed = game->KeyDown(keys::Shift) ? 7 : 4;
            if (game->KeyDown(keys::Left)) px -= speed;
            if (game->KeyDown(keys::Right)) px += speed;
            if (game->KeyDown(keys::Up)) py -= speed;
            if (game->KeyDown(keys::Down)) py += speed;
            px = std::min(std::max(px, 16.0), kWidth - 16.0);
            py = std::min(std::max(py, 16.0), kHeight - 16.0);
        }
        // Erasing comes before any sprite is given its new position, while they still stand where
        // they were last drawn.
        EraseSprites(game->World());
        for (Mover& m : movers) {
            m.x += m.dx, m.y += m.dy;
            // Putting the ring back on the limit matters as much as turning it: left outside, it
            // could turn again on the next frame and stick. With x 631 and dx 2.5, 633.5 becomes
            // 632 and the next x is 629.5.
            if (m.x < 8 || m.x > kWidth - 8) m.dx = -m.dx, m.x = std::min(std::max(m.x, 8.0), kWidth - 8.0);
            if (m.y < 8 || m.y > kHeight - 8) m.dy = -m.dy, m.y = std::min(std::max(m.y, 8.0), kHeight - 8.0);
            SetSpritePosition(game->World(), m.sprite, static_cast<i32>(m.x), static_cast<i32>(m.y), m.image);
        }
        SetSpritePosition(game->World(), player, static_cast<i32>(px), static_cast<i32>(py), playerImage);
        PrepareSprites(game->World());
        DrawSprites(game->World());
        // A new ring touched: a pluck from where it happened.
        Sprite* now = SpriteCollision(game->World(), player, 0, static_cast<i32>(px), static_cast<i32>(py), 0, 1.0f,
                                      1.0f, 0, 0);
        // A contact counts once: the same ring is skipped in later frames until the player touches
        // another one or none.
        if (now != nullptr && now != touching) {
            ++hits;
            // The pan is the distance from the centre in percent: px 480 gives 50, and the range
            // of px keeps it within -95..95.
            game->PlaySound(hit, 0, 70, static_cast<int>((px - kWidth / 2.0) * 100 / (kWidth / 2.0)));
        }
        touching = now;

        const auto t = Clock::now();
        const double since = std::chrono::duration<double>(t - reported).count();
        // The rate uses the time measured, not 2, as a frame seldom ends exactly on the mark.
        if (since >= 2.0) {
            std::printf("%.1f frames per second\n", (frame - reportedFrames) / since);
            std::fflush(stdout);
            reported = t;
            reportedFrames = frame;
        }
        if (frameLimit > 0 && static_cast<int>(frame) >= frameLimit) break;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    std::printf("live demo: %u frames in %.2f s: %.1f frames per second, %.2f ms of processor time a frame; %u hits\n",
                game->FrameCount(), seconds, game->FrameCount() / seconds, cpu * 1000 / game->FrameCount(), hits);
    // The game goes before the tune file is removed, as its music may still be reading it, and
    // before the thread is detached.
    delete game;
    std::remove(tune.c_str());
    DetachLibraryThread();
    return 0;
}
