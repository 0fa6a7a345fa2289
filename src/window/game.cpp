// The game's way in (korvel/game.h): a world window of the library's own class whose procedure
// turns the window messages into the game's events and key state and forwards the rest to the
// world window procedure; a frame loop on the millisecond clock; sound effects through the sound
// bank on a group of the shared device, music through the sequencer with its loops counted.
#include "korvel/game.h"

#include <cstdio>
#include <new>
#include <cstring>
#include <vector>

#include "korvel/filter.h"
#include "korvel/lifetime.h"
#include "korvel/sound.h"
#include "korvel/sound_bank.h"
#include "korvel/window.h"
#include "platform/plat.h"
#if !defined(_WIN32)
#include "platform/headless_mci_control.h"
#endif
#include "platform/plat_cursor.h"
#include "platform/plat_input.h"
#include "platform/plat_mci.h"
#include "platform/plat_sound.h"
#include "platform/plat_window_class.h"

namespace korvel {
namespace {

constexpr const char* kGameClass = "KorvelGameWindow";
// The one game open; its window's messages come to it.
Game* gGame = nullptr;

plat::LRESULT PLAT_WNDPROC_CALL GameWindowProc(plat::HWND window, plat::UINT message, plat::WPARAM wParam,
                                               plat::LPARAM lParam) {
    if (gGame != nullptr) return gGame->OnMessage(window, message, wParam, lParam);
    return WorldWindowProc(window, message, wParam, lParam);
}

bool RegisterGameClass() {
    static const bool registered = [] {
        plat::WNDCLASSA c{};
        c.style = plat::CS_DBLCLKS;
        c.lpfnWndProc = &GameWindowProc;
        c.cbWndExtra = sizeof(void*);
        c.hCursor = plat::LoadCursorA(nullptr, plat::IDC_ARROW);
        c.lpszClassName = kGameClass;
        return plat::RegisterClassA(&c) != 0;
    }();
    return registered;
}

int ButtonOf(plat::UINT message) {
    switch (message) {
    case plat::WM_LBUTTONDOWN:
    case plat::WM_LBUTTONUP:
    case plat::WM_LBUTTONDBLCLK: return MOUSE_LEFT;
    case plat::WM_RBUTTONDOWN:
    case plat::WM_RBUTTONUP:
    case plat::WM_RBUTTONDBLCLK: return MOUSE_RIGHT;
    default: return MOUSE_MIDDLE;
    }
}

int SignedWord(std::uintptr_t v) { return static_cast<std::int16_t>(v & 0xFFFF); }

}  // namespace

Game* Game::Open(const GameOptions& options) {
    if (gGame != nullptr || options.width <= 0 || options.height <= 0 || !RegisterGameClass()) return nullptr;
    Game* g = new (std::nothrow) Game;
    if (g == nullptr) return nullptr;
    // The thread is the library's while the game is open (attaches nest: a program that attached
    // itself, or the shared library's load, loses nothing).
    AttachLibraryThread();
    g->attached_ = true;
    g->width_ = options.width;
    g->height_ = options.height;
    g->period_ = options.framesPerSecond > 0 ? 1000000u / static_cast<unsigned>(options.framesPerSecond) : 0;
    g->context_ = CreateBankSet(nullptr, nullptr);
    // The context's depth code is the display surface's: images are added at that depth.
    const u32 code = options.depth <= 8 ? 3 : options.depth <= 15 ? 6 : options.depth == 16 ? 7 : options.depth <= 24 ? 4 : 8;
    if (g->context_ != nullptr && (SetBankSetDepth(g->context_, code) & 0xF) != code) {
        DestroyBankSet(g->context_);
        g->context_ = nullptr;
    }
    if (g->context_ == nullptr) {
        delete g;
        return nullptr;
    }
    gGame = g;
    WorldParams p{};
    p.size = WORLD_PARAMS_SIZE;
    p.className = kGameClass;
    p.title = options.title != nullptr ? options.title : "";
    // A captioned window (a popup when full screen), the client as big as the play area.
    p.style = options.fullScreen ? (plat::WS_POPUP | plat::WS_VISIBLE)
                                 : (plat::WS_CAPTION | plat::WS_SYSMENU | 0x00020000u /* minimise box */ | plat::WS_VISIBLE);
    p.width = -options.width;
    p.height = -options.height;
    p.playWidth = -options.width;
    p.playHeight = -options.height;
    p.cursor = reinterpret_cast<void*>(1);
    p.background = 0;
    p.kind = 1;
    SpriteWorld* world = CreateWorld(g->context_, &p);
    if (reinterpret_cast<std::uintptr_t>(world) <= 2) {
        delete g;
        return nullptr;
    }
    g->world_ = world;
    g->window_ = world->window;
    cSurface* prototype = nullptr;
    GetSurfacePrototype(&prototype, options.depth, 2, 0);
    cSurface* screen = prototype != nullptr ? cSurface::NewSurface() : nullptr;
    if (screen != nullptr) screen->Create(options.width, options.height, prototype);
    if (screen == nullptr || !screen->IsValid() || AttachDisplaySurface(world, screen, nullptr) != 1) {
        if (screen != nullptr) cSurface::DeleteSurface(screen);
        delete g;
        return nullptr;
    }
    g->screen_ = screen;
    screen->Fill(0);
    if (options.fullScreen) {
        if (SetWorldDisplayMode(world, options.width, options.height, options.depth) == 0) {
            delete g;
            return nullptr;
        }
        g->fullScreen_ = true;
    }
    if (options.soundFilterFolder != nullptr) {
        g->soundFilters_ = cSoundFilterManager::Create();
        if (g->soundFilters_ != nullptr) g->soundFilters_->Load(options.soundFilterFolder, 0);
        g->sounds_ = CreateSoundGroup(g->window_);
        if (g->sounds_ != nullptr && g->sounds_->Open(g->window_) != 1) {
            g->sounds_->Delete();
            g->sounds_ = nullptr;
        }
    }
    g->DirtyAll();
    g->Show();
    g->due_ = plat::timeGetTime() * 1000ull;
    return g;
}

Game::~Game() {
    if (context_ != nullptr) {
        StopSound(context_, 2, nullptr);
        StopSound(context_, 1, nullptr);
    }
    if (fullScreen_) RestoreWorldDisplayMode();
    // The world goes with its window; the context frees what is left.
    if (window_ != nullptr && plat::IsWindow(static_cast<plat::HWND>(window_)))
        plat::DestroyWindow(static_cast<plat::HWND>(window_));
    if (context_ != nullptr) DestroyBankSet(context_);
    if (sounds_ != nullptr) sounds_->Delete();
    if (soundFilters_ != nullptr) {
        soundFilters_->UnloadAll();
        soundFilters_->Delete();
    }
    if (gGame == this) gGame = nullptr;
    if (attached_) DetachLibraryThread();
}

void Game::Push(const GameEvent& e) {
    if (count_ == sizeof events_ / sizeof events_[0]) {  // full: the oldest goes
        head_ = (head_ + 1) % (sizeof events_ / sizeof events_[0]);
        --count_;
    }
    events_[(head_ + count_) % (sizeof events_ / sizeof events_[0])] = e;
    ++count_;
}

bool Game::PollEvent(GameEvent& event) {
    if (count_ == 0) {
        event = GameEvent{};
        return false;
    }
    event = events_[head_];
    head_ = (head_ + 1) % (sizeof events_ / sizeof events_[0]);
    --count_;
    return true;
}

std::intptr_t Game::OnMessage(void* window, u32 message, std::uintptr_t wParam, std::intptr_t lParam) {
    auto* hwnd = static_cast<plat::HWND>(window);
    if (window != window_ && window_ != nullptr) return WorldWindowProc(window, message, wParam, lParam);
    GameEvent e;
    switch (message) {
    case plat::WM_KEYDOWN:
    case plat::WM_SYSKEYDOWN:
    case plat::WM_KEYUP:
    case plat::WM_SYSKEYUP: {
        const bool down = message == plat::WM_KEYDOWN || message == plat::WM_SYSKEYDOWN;
        const int key = static_cast<int>(wParam & 0xFF);
        e.type = down ? GameEventType::KeyDown : GameEventType::KeyUp;
        e.key = key;
        e.repeat = down && (lParam & (1 << 30)) != 0;
        if (down && !(keys_[key] & 1)) keys_[key] |= 2;
        keys_[key] = static_cast<unsigned char>(down ? (keys_[key] | 1) : (keys_[key] & ~1));
        Push(e);
        // Alt and F10 reach the system's menu handling otherwise.
        return message == plat::WM_SYSKEYDOWN || message == plat::WM_SYSKEYUP
                   ? plat::DefWindowProcA(hwnd, message, wParam, lParam)
                   : 0;
    }
    case plat::WM_CHAR:
        e.type = GameEventType::Text;
        e.character = static_cast<int>(wParam & 0xFF);
        Push(e);
        return 0;
    case plat::WM_MOUSEMOVE:
        mouseX_ = SignedWord(static_cast<std::uintptr_t>(lParam));
        mouseY_ = SignedWord(static_cast<std::uintptr_t>(lParam) >> 16);
        e.type = GameEventType::MouseMove;
        e.x = mouseX_, e.y = mouseY_;
        Push(e);
        break;  // the world shows its cursor
    case plat::WM_LBUTTONDOWN:
    case plat::WM_RBUTTONDOWN:
    case plat::WM_MBUTTONDOWN:
    case plat::WM_LBUTTONDBLCLK:
    case plat::WM_RBUTTONDBLCLK:
    case plat::WM_MBUTTONDBLCLK:
    case plat::WM_LBUTTONUP:
    case plat::WM_RBUTTONUP:
    case plat::WM_MBUTTONUP: {
        const bool up = message == plat::WM_LBUTTONUP || message == plat::WM_RBUTTONUP || message == plat::WM_MBUTTONUP;
        e.type = up ? GameEventType::MouseUp : GameEventType::MouseDown;
        e.button = ButtonOf(message);
        e.doubleClick = message == plat::WM_LBUTTONDBLCLK || message == plat::WM_RBUTTONDBLCLK ||
                        message == plat::WM_MBUTTONDBLCLK;
        e.x = mouseX_ = SignedWord(static_cast<std::uintptr_t>(lParam));
        e.y = mouseY_ = SignedWord(static_cast<std::uintptr_t>(lParam) >> 16);
        const auto bit = static_cast<unsigned char>(1u << e.button);
        buttons_ = static_cast<unsigned char>(up ? (buttons_ & ~bit) : (buttons_ | bit));
        // The mouse stays the game's while a button is held, inside the window or not.
        if (!up) plat::SetCapture(hwnd);
        else if (buttons_ == 0) plat::ReleaseCapture();
        Push(e);
        return 0;
    }
    case plat::WM_MOUSEWHEEL:
        e.type = GameEventType::MouseWheel;
        e.wheel = SignedWord(wParam >> 16) / plat::WHEEL_DELTA;
        Push(e);
        return 0;
    case plat::WM_SETFOCUS:
    case plat::WM_KILLFOCUS:
        focused_ = message == plat::WM_SETFOCUS;
        if (!focused_) {
            // Keys let go elsewhere send no key-up here: none counts as held.
            for (unsigned char& k : keys_) k = 0;
            buttons_ = 0;
        }
        e.type = focused_ ? GameEventType::FocusGained : GameEventType::FocusLost;
        Push(e);
        return 0;
    case plat::WM_CLOSE:
        closed_ = true;
        e.type = GameEventType::Close;
        Push(e);
        return 0;  // the game ends its loop and closes the window itself
    case plat::MM_MCINOTIFY:
        // The music's end: the library counts its loops and plays it again.
        if (wParam == plat::MCI_NOTIFY_SUCCESSFUL) StopSound(context_, 2, reinterpret_cast<const char*>(-1));
        return 0;
    case plat::WM_DESTROY:
        WorldWindowProc(window, message, wParam, lParam);  // frees the world
        world_ = nullptr;
        screen_ = nullptr;
        window_ = nullptr;
        closed_ = true;
        return 0;
    default: break;
    }
    return WorldWindowProc(window, message, wParam, lParam);
}

void Game::Pump() {
#if !defined(_WIN32)
    // The Linux layer queues the sequencer's notifications instead of posting them: they are
    // forwarded as the system would post them, so the music's loops are counted the same way.
    for (plat::headless::MciNotification n; plat::headless::TakeMciNotification(&n);)
        if (n.window != nullptr)
            plat::SendMessageA(n.window, plat::MM_MCINOTIFY, n.code, static_cast<plat::LPARAM>(n.device));
#endif
    plat::MSG m{};
    while (plat::PeekMessageA(&m, nullptr, 0, 0, plat::PM_REMOVE)) {
        if (m.message == plat::WM_QUIT) {
            closed_ = true;
            continue;
        }
        plat::TranslateMessage(&m);
        plat::DispatchMessageA(&m);
    }
}

bool Game::NextFrame() {
    if (world_ != nullptr) Show();
    for (unsigned char& k : keys_) k &= 1;
    if (period_ != 0) {
        due_ += period_;
        const unsigned long long now = plat::timeGetTime() * 1000ull;
        // Late by more than a few frames (a pause, a debugger): start the step again from now.
        if (now > due_ + 4ull * period_) due_ = now;
        for (;;) {
            Pump();
            const unsigned long long t = plat::timeGetTime() * 1000ull;
            if (t >= due_ || closed_) break;
            const unsigned long long wait = (due_ - t) / 1000;
            plat::Sleep(static_cast<plat::DWORD>(wait > 1 ? wait - 1 : 0));
        }
    } else {
        Pump();
    }
    ++frames_;
    return !closed_ && world_ != nullptr;
}

void Game::Quit() { closed_ = true; }

void Game::AddDirty(int left, int top, int right, int bottom) {
    if (world_ != nullptr) AddDirtyRect(world_, left, top, right, bottom);
}

void Game::DirtyAll() { AddDirty(0, 0, width_, height_); }

void Game::Show() {
    if (world_ != nullptr) RefreshWorld(world_);
}

bool Game::KeyDown(int key) const { return key > 0 && key < 256 && (keys_[key] & 1) != 0; }
bool Game::KeyPressed(int key) const { return key > 0 && key < 256 && (keys_[key] & 2) != 0; }
bool Game::MouseButton(int button) const { return button >= 1 && button <= 3 && (buttons_ & (1u << button)) != 0; }

u32 Game::LoadSound(const char* file) {
    if (file == nullptr) return 0;
    std::FILE* f = std::fopen(file, "rb");
    if (f == nullptr) return 0;
    std::vector<unsigned char> data;
    unsigned char block[65536];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) data.insert(data.end(), block, block + n);
    std::fclose(f);
    const char* name = std::strrchr(file, '/');
    return AddSound(name != nullptr ? name + 1 : file, data.data(), static_cast<u32>(data.size()));
}

u32 Game::AddSound(const char* name, const void* data, u32 size) {
    if (data == nullptr || size == 0) return 0;
    return korvel::AddSound(context_, SOUND_KIND_SAMPLE, name != nullptr ? name : "", data, size);
}

int Game::PlaySound(u32 sound, int channel, int volume, int pan, int loops) {
    if (sounds_ == nullptr || sound == 0 || sound >= 0x10000 || channel < 0 || channel > 32) return 0;
    const char* piece = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(sound));
    if (channel != 0) {
        korvel::StopChannel(context_, channel);
        SetChannelVolume(context_, channel, volume);
        SetChannelPan(context_, channel, pan);
    }
    if (korvel::PlaySound(sounds_, context_, piece, window_, SOUND_PLAY_LOOPS, loops, channel) != SOUND_PLAY_STARTED)
        return 0;
    if (channel == 0) {
        // The channel it took (the first holding the sound, when it plays on several).
        channel = FindChannel(context_, piece);
        SetChannelVolume(context_, channel, volume);
        SetChannelPan(context_, channel, pan);
    }
    return channel;
}

void Game::StopChannel(int channel) { korvel::StopChannel(context_, channel); }
bool Game::ChannelPlaying(int channel) { return IsChannelPlaying(context_, channel) != 0; }

bool Game::PlayMusic(const char* midiFile, int loops) {
    if (midiFile == nullptr || loops < 0) return false;
    return korvel::PlaySound(nullptr, context_, midiFile, window_,
                             SOUND_PLAY_LOOPS | (SOUND_KIND_MIDI << SOUND_PLAY_KIND_SHIFT), loops, 0) == 0;
}

void Game::StopMusic() { StopSound(context_, 2, nullptr); }
// The context's music device is open from the music's start until its last loop ends.
bool Game::MusicPlaying() { return context_ != nullptr && context_->musicDevice != -1; }

}  // namespace korvel
