// Star Skipper: a small side-scrolling shooter written against the public API alone. The art is
// PNG files read through the image plug-ins into the image bank, the sound effects wave files
// played on channels panned to where they happen, the music a MIDI file that loops; the score is
// drawn with a real font; sprites on three layers (stars and hills behind, ships and rocks, sparks
// and titles in front) are scaled, turned and blended, and collide through their masks.
//
//   korvel_game [--data folder] [--sounds folder] [--script file] [--runs N] [--fps N]
//
// Arrow keys (or W A S D) fly, Space fires, P pauses, Escape quits; the game pauses itself when
// its window loses the keys. The mouse steers too: hold the left button where the ship should go.
//
// --script plays a file of timed inputs instead of the keyboard, as fast as frames come (no
// waiting), and prints the score, checksums of chosen frames and the time a frame took; --runs
// plays it that many times over (each with a game opened anew) and fails unless every run gave
// the same. The script's lines (# starts a comment):
//   frames N               the run ends after frame N
//   checksum F...          print the checksums of these frames
//   F down KEY | F up KEY  a key goes down or up at frame F (Left Right Up Down Space P Escape)
//   F focus lost|gained    the window loses or regains the keys at frame F
//   expect score N         the run fails unless it ends with that score
//   expect play F HEX      ... unless frame F's play area (below the score line) has that checksum
//   expect screen F HEX    ... unless the whole frame F has it (text included: fonts may differ)
// --no-text-checks leaves out the "expect screen" lines, and the "expect play" lines of frames
// with text over the play area; --hold ms keeps the window showing the
// last frame that long before the game closes.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "korvel/filter.h"
#include "korvel/font.h"
#include "korvel/game.h"
#include "korvel/image.h"
#include "korvel/imagefile.h"
#include "korvel/lifetime.h"
#include "korvel/sprite.h"

#if defined(_WIN32)
#include <windows.h>
#undef PlaySound  // the system's macro, not Game::PlaySound
#else
#include <unistd.h>
#endif

using namespace korvel;

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kHudHeight = 32;  // the score line; no sprite enters it
constexpr int kFix = 16;        // positions are kept in 1/16 pixels: the same on every system

// Layers, back to front.
constexpr int kLayerBack = 0, kLayerPlay = 1, kLayerFront = 2;

std::string ProgramDir() {
    char path[1024] = {};
#if defined(_WIN32)
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path - 1);
    std::string p(path, n < sizeof path ? n : 0);
#else
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string p(path, n > 0 ? static_cast<size_t>(n) : 0);
#endif
    const size_t slash = p.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

// splitmix64 from a seed the game sets at each start: the same run every time.
struct Random {
    std::uint64_t state = 1;
    std::uint32_t Next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 32);
    }
    int Range(int low, int high) { return low + static_cast<int>(Next() % static_cast<std::uint32_t>(high - low + 1)); }
};

// A sine table in 1/1024, for 256 steps a turn (integers only, so every build moves alike).
int Sine(int step) {
    static int table[256];
    static bool made = false;
    if (!made) {
        // Made by rotation with integer arithmetic: no floating point in the game's state.
        long long c = 1LL << 30, s = 0;
        const long long cs = 1073418433LL, sn = 26350943LL;  // cos and sin of 2 pi / 256, times 2^30
        for (int i = 0; i < 256; ++i) {
            table[i] = static_cast<int>((s + (1LL << 19)) >> 20);
            const long long nc = (c * cs - s * sn) >> 30, ns = (s * cs + c * sn) >> 30;
            c = nc, s = ns;
        }
        made = true;
    }
    return table[step & 255];
}

// --- the script ---

struct ScriptEvent {
    unsigned frame;
    enum Kind { KeyDown, KeyUp, FocusLost, FocusGained } kind;
    int key;
};

struct Script {
    unsigned frames = 0;
    std::vector<unsigned> checksumFrames;
    std::vector<ScriptEvent> events;
    bool hasScore = false;
    unsigned score = 0;
    std::map<unsigned, std::uint32_t> expectPlay, expectScreen;
};

int KeyByName(const std::string& name) {
    static const std::map<std::string, int> names = {
        {"Left", keys::Left}, {"Right", keys::Right}, {"Up", keys::Up},         {"Down", keys::Down},
        {"Space", keys::Space}, {"P", 'P'},           {"Escape", keys::Escape}, {"Return", keys::Return}};
    const auto it = names.find(name);
    return it != names.end() ? it->second : 0;
}

bool ReadScript(const char* path, Script& script) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "game: cannot read the script %s\n", path);
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string first;
        if (!(words >> first)) continue;
        bool ok = true;
        if (first == "frames") {
            ok = static_cast<bool>(words >> script.frames);
        } else if (first == "checksum") {
            for (unsigned f; words >> f;) script.checksumFrames.push_back(f);
        } else if (first == "expect") {
            std::string what;
            words >> what;
            if (what == "score") {
                ok = static_cast<bool>(words >> script.score);
                script.hasScore = ok;
            } else if (what == "play" || what == "screen") {
                unsigned frame = 0;
                std::string hex;
                ok = static_cast<bool>(words >> frame >> hex);
                if (ok) (what == "play" ? script.expectPlay : script.expectScreen)[frame] =
                    static_cast<std::uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
            } else {
                ok = false;
            }
        } else {
            ScriptEvent e{static_cast<unsigned>(std::strtoul(first.c_str(), nullptr, 10)), ScriptEvent::KeyDown, 0};
            std::string verb, what;
            ok = e.frame > 0 && static_cast<bool>(words >> verb >> what);
            if (ok && verb == "focus") {
                e.kind = what == "lost" ? ScriptEvent::FocusLost : ScriptEvent::FocusGained;
                ok = what == "lost" || what == "gained";
            } else if (ok) {
                e.kind = verb == "up" ? ScriptEvent::KeyUp : ScriptEvent::KeyDown;
                e.key = KeyByName(what);
                ok = e.key != 0 && (verb == "up" || verb == "down");
            }
            if (ok) script.events.push_back(e);
        }
        if (!ok) {
            std::fprintf(stderr, "game: %s:%d: cannot read \"%s\"\n", path, number, line.c_str());
            return false;
        }
    }
    std::stable_sort(script.events.begin(), script.events.end(),
                     [](const ScriptEvent& a, const ScriptEvent& b) { return a.frame < b.frame; });
    if (script.frames == 0) {
        std::fprintf(stderr, "game: the script %s names no frame count\n", path);
        return false;
    }
    return true;
}

// FNV-1a over the pixels of rows top..bottom of the screen, as colours (the same at any storage).
std::uint32_t Checksum(cSurface* screen, int top, int bottom) {
    std::uint32_t h = 2166136261u;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < screen->GetWidth(); ++x) {
            const u32 c = screen->GetPixelFast(x, y) & 0xFFFFFF;
            for (int i = 0; i < 3; ++i) h = (h ^ ((c >> (8 * i)) & 0xFF)) * 16777619u;
        }
    return h;
}

// --- the game ---

enum Kind : int { KindNone, KindShot, KindRock, KindSaucer, KindSpark, KindPlayer };

struct Thing {
    Kind kind = KindNone;
    Sprite* sprite = nullptr;
    int x = 0, y = 0, dx = 0, dy = 0;  // 1/16 pixels
    int angle = 0, spin = 0;           // degrees
    int scale = 16;                    // 1/16
    int age = 0, life = 0;
    int phase = 0, baseY = 0;
    bool dead = false;
};

struct Images {
    u32 ship = 0, saucer = 0, rock = 0, shot = 0, spark = 0, star = 0, hills = 0;
    u32 title = 0, prompt = 0, over = 0, paused = 0;
};

struct Sounds {
    u32 shoot = 0, boom = 0, hit = 0, start = 0;
};

class StarSkipper {
public:
    StarSkipper(Game* game, const std::string& data, const Script* script) : game_(game), data_(data), script_(script) {}
    ~StarSkipper();
    bool Load();
    // One fixed step of the game, then the frame drawn.
    void Step();
    void Draw();
    bool Finished() const { return quit_; }
    unsigned Score() const { return score_; }
    unsigned Hits() const { return hits_; }
    // A title, "GAME OVER" or "PAUSED" is over the play area.
    bool TextShown() const { return state_ != State::Play || paused_state_ || focusPaused_; }
    void Key(int key, bool down);
    void Focus(bool on);
    void MouseAim(bool held, int x, int y) {
        mouseHeld_ = held;
        mouseX_ = x, mouseY_ = y;
    }

private:
    enum class State { Title, Play, Over };
    bool LoadPicture(const char* leaf, int hotX, int hotY, u32& handle);
    u32 TextImage(const char* text, void* font, u32 colour, u32 outline);
    void DrawHud();
    void StartPlay();
    void Spawn();
    Thing* Add(Kind kind, u32 image, int layer, int x, int y);
    void Kill(Thing& t);
    void Explode(int x, int y, int count);
    void Collide();
    int Pan(int x) const { return std::max(-100, std::min(100, (x / kFix - kWidth / 2) * 100 / (kWidth / 2))); }
    void Sound(u32 sound, int x, int volume = 90) { game_->PlaySound(sound, 0, volume, Pan(x)); }
    void SetShown(Sprite* s, bool shown) { ShowSprite(game_->World(), s, shown ? 1 : 0); }

    Game* game_;
    std::string data_;
    const Script* script_;
    cImageFilterManager plugins_;
    Images img_;
    Sounds snd_;
    void* hudFont_ = nullptr;
    void* titleFont_ = nullptr;
    void* smallFont_ = nullptr;
    std::vector<Thing> things_;
    struct Star {
        Sprite* sprite;
        int x, y, speed;
    };
    std::vector<Star> stars_;
    Sprite* hills_[2] = {};
    int hillsX_ = 0;
    Sprite* title_ = nullptr;
    Sprite* prompt_ = nullptr;
    Sprite* over_ = nullptr;
    Sprite* paused_ = nullptr;
    Thing* player_ = nullptr;
    State state_ = State::Title;
    Random random_;
    unsigned frame_ = 0, stateFrame_ = 0;
    unsigned score_ = 0, best_ = 0, hits_ = 0;
    int lives_ = 0, invulnerable_ = 0, cooldown_ = 0, wave_ = 0;
    bool held_[256] = {};
    bool pressed_[256] = {};
    bool mouseHeld_ = false;
    int mouseX_ = 0, mouseY_ = 0;
    bool paused_state_ = false, focusPaused_ = false;
    bool quit_ = false;
    unsigned hudScore_ = ~0u, hudBest_ = ~0u;
    int hudLives_ = -1;
    bool hudPaused_ = false;
};

bool StarSkipper::LoadPicture(const char* leaf, int hotX, int hotY, u32& handle) {
    const std::string path = data_ + "/" + leaf;
    cSurface picture;
    // The picture at the screen's depth; then a blank image of its size in the bank, drawn into
    // through a view of the image's own pixels.
    cSurface* prototype = nullptr;
    GetSurfacePrototype(&prototype, game_->Screen()->GetDepth(), 0, 0);
    picture.Create(1, 1, prototype);
    if (LoadImageFile(&plugins_, path.c_str(), &picture, nullptr, IMAGE_LOAD_KEEP_DEPTH) != 1) {
        std::fprintf(stderr, "game: cannot load %s\n", path.c_str());
        return false;
    }
    const int w = picture.GetWidth(), h = picture.GetHeight();
    handle = AddImage(game_->Context(), static_cast<u32>(w), static_cast<u32>(h), hotX < 0 ? w / 2 : hotX,
                      hotY < 0 ? h / 2 : hotY, 0, 0, 0, 0, nullptr, nullptr);
    cSurface view;
    const bool ok = handle != 0 && ImageToSurface(game_->Context(), handle, &view, 0) == 1 &&
                    picture.Blit(&view, 0, 0, 0, 0, w, h, 0, 0, 0, 0) != 0;
    if (handle != 0) ReleaseSurfaceImage(&view);
    picture.Delete();
    return ok;
}

// Text in a real font as an image of the bank, its hot spot at its centre: drawn four times
// offset in the outline colour, then once in its own.
u32 StarSkipper::TextImage(const char* text, void* font, u32 colour, u32 outline) {
    cSurface* prototype = nullptr;
    GetSurfacePrototype(&prototype, game_->Screen()->GetDepth(), 2, 0);
    cSurface canvas;
    canvas.Create(kWidth, 120, prototype);
    canvas.Fill(0u);
    constexpr u32 kCalc = 0x400, kCentred = 0x01 | 0x04 | 0x20;  // DT_CALCRECT; centred, one line
    i32 measure[4] = {0, 0, kWidth, 120};
    canvas.DrawTextRect(text, -1, measure, kCalc | 0x20, colour, font, 0, 0, 0, 0, 0, 0, 0);
    const int w = std::min(kWidth, measure[2] - measure[0] + 8), h = std::min(120, measure[3] - measure[1] + 6);
    for (int i = 0; i < 5; ++i) {
        const int ox = i == 4 ? 0 : (i % 2 == 0 ? -2 : 2), oy = i == 4 ? 0 : (i < 2 ? -2 : 2);
        i32 r[4] = {ox, oy, w + ox, h + oy};
        canvas.DrawTextRect(text, -1, r, kCentred, i == 4 ? colour : outline, font, 0, 0, 0, 0, 0, 0, 0);
    }
    const u32 handle = AddImage(game_->Context(), static_cast<u32>(w), static_cast<u32>(h), w / 2, h / 2, 0, 0, 0, 0,
                                nullptr, nullptr);
    cSurface view;
    if (handle != 0 && ImageToSurface(game_->Context(), handle, &view, 0) == 1) {
        canvas.Blit(&view, 0, 0, 0, 0, w, h, 0, 0, 0, 0);
        ReleaseSurfaceImage(&view);
    }
    canvas.Delete();
    return handle;
}

void* MakeFont(BankSet* context, const char* face, int height, int weight) {
    FontInfo info{};
    info.logFont.height = -height;
    info.logFont.weight = weight;
    std::strncpy(info.logFont.faceName, face, sizeof info.logFont.faceName - 1);
    return CreateBankFont(context, AddFont(context, FONT_SHARE_SAME, &info, 0, 0));
}

bool StarSkipper::Load() {
    // The build's plug-in folder when the game runs from the build, else the installed one.
    std::string folder = ProgramDir() + "/../../plugins";
    if (std::FILE* f = std::fopen((folder + "/png.ift").c_str(), "rb")) {
        std::fclose(f);
    } else if (const char* installed = DefaultPluginFolder()) {
        folder = installed;
    }
    plugins_.Load(folder.c_str(), 0);
    bool ok = LoadPicture("ship.png", 24, 12, img_.ship) && LoadPicture("saucer.png", -1, -1, img_.saucer) &&
              LoadPicture("rock.png", -1, -1, img_.rock) && LoadPicture("shot.png", -1, -1, img_.shot) &&
              LoadPicture("spark.png", -1, -1, img_.spark) && LoadPicture("star.png", -1, -1, img_.star) &&
              LoadPicture("hills.png", 0, 0, img_.hills);
    // The sky goes straight onto the display surface, which the world keeps under the sprites.
    u32 sky = 0;
    ok = ok && LoadPicture("sky.png", 0, 0, sky);
    cSurface view;
    if (ok && ImageToSurface(game_->Context(), sky, &view, 0) == 1) {
        view.Blit(game_->Screen(), 0, 0, 0, 0, kWidth, kHeight, 0, 0, 0, 0);
        ReleaseSurfaceImage(&view);
    }
    if (sky != 0) DeleteImage(game_->Context(), sky);
    if (!ok) return false;

    hudFont_ = MakeFont(game_->Context(), "DejaVu Sans", 18, 700);
    titleFont_ = MakeFont(game_->Context(), "DejaVu Serif", 56, 700);
    smallFont_ = MakeFont(game_->Context(), "DejaVu Sans", 20, 400);
    if (hudFont_ == nullptr || titleFont_ == nullptr || smallFont_ == nullptr) {
        std::fprintf(stderr, "game: no fonts\n");
        return false;
    }
    img_.title = TextImage("STAR SKIPPER", titleFont_, Rgb(255, 214, 90), Rgb(120, 30, 20));
    img_.prompt = TextImage("Press Space to fly  -  arrows move, Space fires, P pauses", smallFont_, Rgb(230, 235, 255),
                            Rgb(20, 20, 60));
    img_.over = TextImage("GAME OVER", titleFont_, Rgb(255, 110, 90), Rgb(60, 10, 10));
    img_.paused = TextImage("PAUSED", titleFont_, Rgb(200, 230, 255), Rgb(20, 40, 90));
    if (img_.title == 0 || img_.prompt == 0 || img_.over == 0 || img_.paused == 0) return false;

    snd_.shoot = game_->LoadSound((data_ + "/shoot.wav").c_str());
    snd_.boom = game_->LoadSound((data_ + "/boom.wav").c_str());
    snd_.hit = game_->LoadSound((data_ + "/hit.wav").c_str());
    snd_.start = game_->LoadSound((data_ + "/start.wav").c_str());
    if (!game_->PlayMusic((data_ + "/tune.mid").c_str(), 0)) std::printf("game: music unavailable\n");

    SpriteWorld* world = game_->World();
    // The back layer: three depths of stars (the far ones blended into the sky) and the hills.
    random_.state = 7;
    for (int i = 0; i < 42; ++i) {
        const int depth = i % 3;
        Star s{nullptr, random_.Range(0, kWidth - 1) * kFix, random_.Range(kHudHeight + 4, kHeight - 60) * kFix,
               (depth + 1) * 10};
        s.sprite = AddSprite(world, s.x / kFix, s.y / kFix, img_.star, kLayerBack, depth, 0, 0, 0);
        if (s.sprite == nullptr) return false;
        if (depth == 0) SetSpriteEffect(world, s.sprite, SPRITE_EFFECT_TRANSPARENT | 1, 80);
        if (depth == 1) SetSpriteEffect(world, s.sprite, SPRITE_EFFECT_TRANSPARENT | 1, 40);
        stars_.push_back(s);
    }
    for (int i = 0; i < 2; ++i) {
        hills_[i] = AddSprite(world, i * kWidth, kHeight - 110, img_.hills, kLayerBack, 10, 0, 0, 0);
        if (hills_[i] == nullptr) return false;
    }
    // The front layer's titles.
    title_ = AddSprite(world, kWidth / 2, 170, img_.title, kLayerFront, 0, 0, 0, 0);
    prompt_ = AddSprite(world, kWidth / 2, 300, img_.prompt, kLayerFront, 0, 0, 0, 0);
    over_ = AddSprite(world, kWidth / 2, 200, img_.over, kLayerFront, 0, 0, 0, 0);
    paused_ = AddSprite(world, kWidth / 2, 220, img_.paused, kLayerFront, 1, 0, 0, 0);
    if (title_ == nullptr || prompt_ == nullptr || over_ == nullptr || paused_ == nullptr) return false;
    SetShown(over_, false);
    SetShown(paused_, false);
    things_.reserve(256);
    game_->DirtyAll();
    return true;
}

StarSkipper::~StarSkipper() {
    // A manager's destructor leaves its modules loaded.
    plugins_.UnloadAll();
#if defined(_WIN32)
    // Fonts made from the bank belong to their caller.
    for (void* f : {hudFont_, titleFont_, smallFont_})
        if (f != nullptr) ::DeleteObject(static_cast<HGDIOBJ>(f));
#endif
}

Thing* StarSkipper::Add(Kind kind, u32 image, int layer, int x, int y) {
    if (things_.size() >= things_.capacity()) return nullptr;  // pointers into things_ stay valid
    Sprite* s = AddSprite(game_->World(), x / kFix, y / kFix, image, layer, static_cast<i32>(frame_ & 0xFFFF), 0,
                          kind == KindSpark ? 0 : SpriteCollides, static_cast<std::uintptr_t>(kind));
    if (s == nullptr) return nullptr;
    Thing t;
    t.kind = kind;
    t.sprite = s;
    t.x = x, t.y = y;
    things_.push_back(t);
    return &things_.back();
}

void StarSkipper::Kill(Thing& t) {
    if (t.dead) return;
    t.dead = true;
    DeleteSpriteLater(game_->World(), t.sprite);
    t.sprite = nullptr;
}

void StarSkipper::Explode(int x, int y, int count) {
    for (int i = 0; i < count; ++i) {
        Thing* s = Add(KindSpark, img_.spark, kLayerFront, x, y);
        if (s == nullptr) return;
        const int dir = random_.Range(0, 255), speed = random_.Range(8, 40);
        s->dx = Sine(dir + 64) * speed / 1024, s->dy = Sine(dir) * speed / 1024;
        s->life = random_.Range(18, 34);
        s->scale = random_.Range(6, 12);
        s->angle = random_.Range(0, 359);
        s->spin = random_.Range(-9, 9);
    }
}

void StarSkipper::Key(int key, bool down) {
    if (key < 0 || key > 255) return;
    if (down && !held_[key]) pressed_[key] = true;
    held_[key] = down;
}

void StarSkipper::Focus(bool on) {
    focusPaused_ = !on;
    if (!on) std::fill(std::begin(held_), std::end(held_), false);
}

void StarSkipper::StartPlay() {
    for (Thing& t : things_) Kill(t);
    things_.clear();
    random_.state = 2027;
    score_ = 0, lives_ = 3, invulnerable_ = 90, cooldown_ = 0, wave_ = 0;
    player_ = Add(KindPlayer, img_.ship, kLayerPlay, 90 * kFix, 240 * kFix);
    state_ = State::Play;
    stateFrame_ = frame_;
    SetShown(title_, false);
    SetShown(prompt_, false);
    SetShown(over_, false);
    Sound(snd_.start, kWidth / 2 * kFix, 80);
}

void StarSkipper::Spawn() {
    const unsigned t = frame_ - stateFrame_;
    const int every = std::max(14, 46 - static_cast<int>(t / 300) * 4);
    if (t % static_cast<unsigned>(every) != 0) return;
    ++wave_;
    if (wave_ % 3 == 0) {
        // Saucers come in a line of three, weaving.
        const int y = random_.Range(90, kHeight - 150);
        for (int i = 0; i < 3; ++i) {
            Thing* s = Add(KindSaucer, img_.saucer, kLayerPlay, (kWidth + 30 + i * 46) * kFix, y * kFix);
            if (s == nullptr) return;
            s->dx = -(40 + static_cast<int>(t / 600) * 4);
            s->baseY = y * kFix;
            s->phase = i * 20;
        }
    } else {
        Thing* r = Add(KindRock, img_.rock, kLayerPlay, (kWidth + 40) * kFix, random_.Range(60, kHeight - 60) * kFix);
        if (r == nullptr) return;
        r->dx = -random_.Range(24, 56);
        r->dy = random_.Range(-6, 6);
        r->spin = random_.Range(-5, 5);
        r->angle = random_.Range(0, 359);
        r->scale = random_.Range(11, 24);
    }
}

void StarSkipper::Step() {
    ++frame_;
    const bool pause = pressed_['P'];
    if (pressed_[keys::Escape]) quit_ = true;
    if (state_ == State::Play && pause) paused_state_ = !paused_state_;
    const bool stopped = state_ == State::Play && (paused_state_ || focusPaused_);
    SetShown(paused_, stopped);
    if (stopped) {
        std::fill(std::begin(pressed_), std::end(pressed_), false);
        return;
    }

    // The background scrolls at three speeds.
    SpriteWorld* world = game_->World();
    for (Star& s : stars_) {
        s.x -= s.speed;
        if (s.x < -4 * kFix) s.x += (kWidth + 8) * kFix;
        SetSpritePosition(world, s.sprite, s.x / kFix, s.y / kFix, img_.star);
    }
    hillsX_ = (hillsX_ + 2) % kWidth;
    for (int i = 0; i < 2; ++i) SetSpritePosition(world, hills_[i], i * kWidth - hillsX_, kHeight - 110, img_.hills);

    if (state_ == State::Title) {
        SetShown(prompt_, (frame_ / 30) % 2 == 0);
        if (pressed_[keys::Space] || pressed_[keys::Return]) StartPlay();
    } else if (state_ == State::Over) {
        if (frame_ - stateFrame_ > 240 || (frame_ - stateFrame_ > 60 && pressed_[keys::Space])) {
            state_ = State::Title;
            stateFrame_ = frame_;
            SetShown(over_, false);
            SetShown(title_, true);
        }
    }

    if (state_ == State::Play && player_ != nullptr && !player_->dead) {
        Thing& p = *player_;
        const int speed = 4 * kFix;
        int dx = 0, dy = 0;
        if (held_[keys::Left] || held_['A']) dx -= speed;
        if (held_[keys::Right] || held_['D']) dx += speed;
        if (held_[keys::Up] || held_['W']) dy -= speed;
        if (held_[keys::Down] || held_['S']) dy += speed;
        if (mouseHeld_) {
            dx = std::max(-speed, std::min(speed, mouseX_ * kFix - p.x));
            dy = std::max(-speed, std::min(speed, mouseY_ * kFix - p.y));
        }
        p.x = std::max(30 * kFix, std::min((kWidth - 30) * kFix, p.x + dx));
        p.y = std::max((kHudHeight + 16) * kFix, std::min((kHeight - 16) * kFix, p.y + dy));
        p.angle = dy < 0 ? 8 : dy > 0 ? 352 : 0;
        if (cooldown_ > 0) --cooldown_;
        if ((held_[keys::Space] || mouseHeld_) && cooldown_ == 0) {
            if (Thing* s = Add(KindShot, img_.shot, kLayerPlay, p.x + 26 * kFix, p.y)) {
                s->dx = 12 * kFix;
                Sound(snd_.shoot, s->x, 60);
            }
            cooldown_ = 8;
        }
        if (invulnerable_ > 0) --invulnerable_;
        Spawn();
    }

    for (Thing& t : things_) {
        if (t.dead || t.kind == KindPlayer) continue;
        ++t.age;
        t.x += t.dx, t.y += t.dy;
        t.angle = (t.angle + t.spin + 360) % 360;
        if (t.kind == KindSaucer) {
            t.phase += 3;
            t.y = t.baseY + Sine(t.phase) * 48 * kFix / 1024;
        }
        if (t.kind == KindRock && (t.y < (kHudHeight + 24) * kFix || t.y > (kHeight - 24) * kFix)) t.dy = -t.dy;
        if (t.kind == KindSpark) {
            t.scale += 1;
            if (t.age >= t.life) Kill(t);
        }
        if (t.x < -60 * kFix || t.x > (kWidth + 200) * kFix) Kill(t);
    }
    std::fill(std::begin(pressed_), std::end(pressed_), false);
}

void StarSkipper::Collide() {
    SpriteWorld* world = game_->World();
    std::uintptr_t out[2 * 64 + 2];
    auto find = [&](Sprite* s) -> Thing* {
        for (Thing& t : things_)
            if (!t.dead && t.sprite == s) return &t;
        return nullptr;
    };
    for (Thing& shot : things_) {
        if (shot.dead || shot.kind != KindShot) continue;
        const i32 n = SpriteCollisions(world, shot.sprite, out, 0, shot.x / kFix, shot.y / kFix, 0, 1.0f, 1.0f, 0);
        for (i32 i = 0; i < n && i < 64; ++i) {
            Thing* other = find(reinterpret_cast<Sprite*>(out[2 * i]));
            if (other == nullptr || (other->kind != KindRock && other->kind != KindSaucer)) continue;
            Kill(shot);
            Kill(*other);
            ++hits_;
            score_ += other->kind == KindSaucer ? 150 : 50 + (24 - other->scale) * 5;
            Explode(other->x, other->y, other->kind == KindSaucer ? 6 : 8);
            Sound(snd_.boom, other->x);
            break;
        }
    }
    if (state_ != State::Play || player_ == nullptr || player_->dead || invulnerable_ > 0) return;
    Thing& p = *player_;
    const i32 n = SpriteCollisions(world, p.sprite, out, 0, p.x / kFix, p.y / kFix, p.angle, 1.0f, 1.0f, 0);
    for (i32 i = 0; i < n && i < 64; ++i) {
        Thing* other = find(reinterpret_cast<Sprite*>(out[2 * i]));
        if (other == nullptr || (other->kind != KindRock && other->kind != KindSaucer)) continue;
        Kill(*other);
        Explode(p.x, p.y, 12);
        Sound(snd_.hit, p.x);
        if (--lives_ <= 0) {
            Kill(p);
            player_ = nullptr;
            best_ = std::max(best_, score_);
            state_ = State::Over;
            stateFrame_ = frame_;
            SetShown(over_, true);
        } else {
            invulnerable_ = 120;
        }
        break;
    }
}

void StarSkipper::DrawHud() {
    const bool paused = state_ == State::Play && (paused_state_ || focusPaused_);
    if (hudScore_ == score_ && hudLives_ == lives_ && hudBest_ == best_ && hudPaused_ == paused) return;
    hudScore_ = score_, hudLives_ = lives_, hudBest_ = best_, hudPaused_ = paused;
    cSurface* screen = game_->Screen();
    for (int y = 0; y < kHudHeight; ++y) screen->FillRect(0, y, kWidth, 1, Rgb(16, 14 + y / 4, 40 + y));
    screen->FillRect(0, kHudHeight - 1, kWidth, 1, Rgb(120, 100, 200));
    char text[64];
    i32 clip[4] = {0, 0, kWidth, kHudHeight};
    std::snprintf(text, sizeof text, "SCORE %06u", score_);
    screen->DrawTextLine(text, -1, 12, 6, 0, clip, Rgb(255, 230, 120), hudFont_, 0, 0, 0, 0);
    std::snprintf(text, sizeof text, "BEST %06u", best_);
    screen->DrawTextLine(text, -1, 250, 6, 0, clip, Rgb(180, 200, 255), hudFont_, 0, 0, 0, 0);
    // Lives as small ships.
    cSurface ship;
    if (ImageToSurface(game_->Context(), img_.ship, &ship, 0) == 1) {
        for (int i = 0; i < lives_; ++i) ship.Blit(screen, kWidth - 56 - i * 52, 4, 0, 0, 48, 24, 1, 0, 0, 0);
        ReleaseSurfaceImage(&ship);
    }
    game_->AddDirty(0, 0, kWidth, kHudHeight);
}

void StarSkipper::Draw() {
    SpriteWorld* world = game_->World();
    EraseSprites(world);
    for (Thing& t : things_) {
        if (t.dead) continue;
        const float scale = static_cast<float>(t.scale) / 16.0f;
        switch (t.kind) {
        case KindPlayer:
            SetSpriteTransform(world, t.sprite, t.x / kFix, t.y / kFix, img_.ship, 1.0f, 1.0f, 0, t.angle, 1);
            // Blinks while it cannot be hit.
            SetShown(t.sprite, invulnerable_ == 0 || (invulnerable_ / 4) % 2 == 0);
            break;
        case KindRock:
            SetSpriteTransform(world, t.sprite, t.x / kFix, t.y / kFix, img_.rock, scale, scale, 0, t.angle, 0);
            break;
        case KindSpark: {
            SetSpriteTransform(world, t.sprite, t.x / kFix, t.y / kFix, img_.spark, scale, scale, 0, t.angle, 0);
            // Added to what is under it while young (a glow), then fading out as it grows.
            const int fade = std::min(124, std::max(0, (2 * t.age - t.life) * 128 / std::max(1, t.life)));
            if (fade == 0) SetSpriteEffect(world, t.sprite, SPRITE_EFFECT_TRANSPARENT | 9, 0);
            else SetSpriteEffect(world, t.sprite, SPRITE_EFFECT_TRANSPARENT | 1, static_cast<u32>(fade));
            break;
        }
        default:
            SetSpritePosition(world, t.sprite, t.x / kFix, t.y / kFix,
                              t.kind == KindShot ? img_.shot : img_.saucer);
            break;
        }
    }
    PrepareSprites(world);
    DrawSprites(world);
    Collide();
    DrawHud();
    // Forget the dead now that their sprites are on their way out.
    if (things_.size() > 128) {
        std::vector<Thing> alive;
        alive.reserve(things_.capacity());
        for (Thing& t : things_)
            if (!t.dead) alive.push_back(t);
        const bool hadPlayer = player_ != nullptr;
        things_.swap(alive);
        player_ = nullptr;
        if (hadPlayer)
            for (Thing& t : things_)
                if (t.kind == KindPlayer) player_ = &t;
    }
}

struct RunResult {
    bool ok = false;
    unsigned score = 0;
    std::vector<std::pair<unsigned, std::pair<std::uint32_t, std::uint32_t>>> checksums;
};

RunResult Run(const GameOptions& options, const std::string& data, const Script* script, bool textChecks, int holdMs) {
    RunResult result;
    Game* game = Game::Open(options);
    if (game == nullptr) {
        std::fprintf(stderr, "game: the game window did not open\n");
        return result;
    }
    bool ok = true;
    {
        StarSkipper skipper(game, data, script);
        if (!skipper.Load()) {
            std::fprintf(stderr, "game: the game's data could not be loaded from %s\n", data.c_str());
            ok = false;
        }
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        const std::clock_t cpuStart = std::clock();
        size_t next = 0;
        // Live: the game steps at a fixed 60 a second, whatever rate the frames come at.
        double owed = 0;
        auto last = Clock::now();
        while (ok && game->NextFrame()) {
            const unsigned frame = game->FrameCount();
            if (script != nullptr) {
                for (; next < script->events.size() && script->events[next].frame <= frame; ++next) {
                    const ScriptEvent& e = script->events[next];
                    if (e.kind == ScriptEvent::FocusLost || e.kind == ScriptEvent::FocusGained)
                        skipper.Focus(e.kind == ScriptEvent::FocusGained);
                    else
                        skipper.Key(e.key, e.kind == ScriptEvent::KeyDown);
                }
                for (GameEvent e; game->PollEvent(e);) {}
                skipper.Step();
            } else {
                for (GameEvent e; game->PollEvent(e);) {
                    if (e.type == GameEventType::KeyDown && !e.repeat) skipper.Key(e.key, true);
                    if (e.type == GameEventType::KeyUp) skipper.Key(e.key, false);
                    if (e.type == GameEventType::FocusLost) skipper.Focus(false);
                    if (e.type == GameEventType::FocusGained) skipper.Focus(true);
                }
                skipper.MouseAim(game->MouseButton(MOUSE_LEFT), game->MouseX(), game->MouseY());
                const auto now = Clock::now();
                owed += std::chrono::duration<double>(now - last).count() * 60;
                last = now;
                int steps = std::min(4, static_cast<int>(owed));
                if (frame == 1) steps = 1;
                owed = std::max(0.0, owed - steps);
                for (int i = 0; i < steps; ++i) skipper.Step();
            }
            skipper.Draw();
            if (skipper.Finished()) game->Quit();
            if (script != nullptr) {
                if (std::find(script->checksumFrames.begin(), script->checksumFrames.end(), frame) !=
                        script->checksumFrames.end() ||
                    script->expectPlay.count(frame) != 0 || script->expectScreen.count(frame) != 0) {
                    const std::uint32_t play = Checksum(game->Screen(), kHudHeight, kHeight);
                    const std::uint32_t screen = Checksum(game->Screen(), 0, kHeight);
                    const bool text = skipper.TextShown();
                    std::printf("frame %u play %08x screen %08x%s\n", frame, play, screen,
                                text ? " (text over the play area)" : "");
                    result.checksums.push_back({frame, {play, screen}});
                    if (auto it = script->expectPlay.find(frame);
                        (textChecks || !text) && it != script->expectPlay.end() && it->second != play) {
                        std::printf("frame %u: the play area's checksum is %08x, expected %08x\n", frame, play,
                                    it->second);
                        ok = false;
                    }
                    if (auto it = script->expectScreen.find(frame);
                        textChecks && it != script->expectScreen.end() && it->second != screen) {
                        std::printf("frame %u: the screen's checksum is %08x, expected %08x\n", frame, screen,
                                    it->second);
                        ok = false;
                    }
                }
                if (frame >= script->frames) {
                    // What the last frame drew goes to the window too, and stays there for a while
                    // when asked (for a screenshot to be taken of it).
                    game->Show();
                    if (holdMs > 0) {
                        std::printf("holding frame %u\n", frame);
                        std::fflush(stdout);
                        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
                    }
                    break;
                }
            }
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        const unsigned frames = std::max(1u, game->FrameCount());
        result.score = skipper.Score();
        std::printf("score %u (%u hits) after %u frames\n", skipper.Score(), skipper.Hits(), game->FrameCount());
        std::printf("%.0f frames per second, %.3f ms of processor time a frame\n", frames / std::max(seconds, 1e-9),
                    cpu * 1000 / frames);
        if (script != nullptr && script->hasScore && script->score != skipper.Score()) {
            std::printf("the score is %u, expected %u\n", skipper.Score(), script->score);
            ok = false;
        }
    }
    delete game;
    result.ok = ok;
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    AttachLibraryThread();
    std::string data = ProgramDir() + "/data";
    const char* sounds = nullptr;
    const char* scriptPath = nullptr;
    int runs = 1, fps = 60, holdMs = 0;
    bool textChecks = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) data = argv[++i];
        else if (std::strcmp(argv[i], "--sounds") == 0 && i + 1 < argc) sounds = argv[++i];
        else if (std::strcmp(argv[i], "--script") == 0 && i + 1 < argc) scriptPath = argv[++i];
        else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--fps") == 0 && i + 1 < argc) fps = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--no-text-checks") == 0) textChecks = false;
        else if (std::strcmp(argv[i], "--hold") == 0 && i + 1 < argc) holdMs = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr,
                         "usage: korvel_game [--data folder] [--sounds folder] [--script file [--runs N] "
                         "[--no-text-checks] [--hold ms]] [--fps N]\n");
            return 2;
        }
    }
    Script script;
    if (scriptPath != nullptr && !ReadScript(scriptPath, script)) return 2;
    GameOptions options;
    options.title = "Star Skipper: arrows fly, Space fires, P pauses, Escape quits";
    options.width = kWidth;
    options.height = kHeight;
    options.framesPerSecond = scriptPath != nullptr ? 0 : fps;  // scripted: as fast as frames come
    // The wave plug-in: given, or where the library's plug-ins are installed, or the build's.
    std::string soundFolder;
    if (sounds == nullptr) {
        const char* folder = DefaultPluginFolder();
        soundFolder = folder != nullptr ? folder : "";
        const std::string built = ProgramDir() + "/../../sound_filters";
        if (std::FILE* f = std::fopen((built + "/wave.sft").c_str(), "rb")) {
            std::fclose(f);
            soundFolder = built;
        }
        sounds = soundFolder.empty() ? nullptr : soundFolder.c_str();
    }
    options.soundFilterFolder = sounds;
    int status = 0;
    RunResult first;
    for (int run = 0; run < runs && status == 0; ++run) {
        RunResult r = Run(options, data, scriptPath != nullptr ? &script : nullptr, textChecks, holdMs);
        if (!r.ok) status = 1;
        if (run == 0) {
            first = r;
        } else if (r.score != first.score || r.checksums != first.checksums) {
            std::printf("run %d differs from the first run\n", run + 1);
            status = 1;
        }
    }
    if (scriptPath != nullptr) std::printf(status == 0 ? "script passed\n" : "script FAILED\n");
    DetachLibraryThread();
    return status;
}
