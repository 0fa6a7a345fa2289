/// @file
/// A game's way in: a window with a sprite world and its display surface, a fixed-step frame
/// loop, the keyboard and mouse as state and as events, focus, sound effects on channels and MIDI
/// music. The same source builds against Korvel.dll's static library on Windows (real windows) and
/// libkorvel.so on Linux (real windows through SDL when a display is there, the headless virtual
/// screen otherwise). No Windows knowledge needed:
///
///     korvel::GameOptions options;
///     options.title = "Demo";
///     options.width = 640, options.height = 480;
///     korvel::Game* game = korvel::Game::Open(options);
///     while (game != nullptr && game->NextFrame()) {
///         for (korvel::GameEvent e; game->PollEvent(e);)
///             if (e.type == korvel::GameEventType::KeyDown && e.key == korvel::keys::Escape) game->Quit();
///         if (game->KeyDown(korvel::keys::Left)) x -= 2;
///         ... move sprites (korvel/sprite.h) or draw into game->Screen(), then AddDirty or DirtyAll
///     }
///     delete game;
///
/// One Game at a time; its functions are called from the thread that opened it, which Open attaches
/// to the library (AttachLibraryThread) until the game is deleted.
#pragma once

#include "korvel/abi.h"
#include "korvel/bank.h"
#include "korvel/surface.h"
#include "korvel/world.h"

namespace korvel {

class cSoundGroup;
class cSoundFilterManager;

struct GameOptions {
    const char* title = "Korvel";
    /// The play area: the window's client size and the display surface's size.
    int width = 640;
    int height = 480;
    /// Bits per pixel of the display surface: 8 (the context's palette), 15, 16, 24 or 32.
    int depth = 32;
    /// Frames per second of NextFrame's fixed step; 0 runs as fast as frames come.
    int framesPerSecond = 60;
    /// Switches the display to width x height x depth while the game runs.
    bool fullScreen = false;
    /// The folder of the sound plug-ins ("*.sft") that decode sound effects; null: no sound effects
    /// (music needs none).
    const char* soundFilterFolder = nullptr;
};

/// Keys are the system's virtual-key numbers: letters are 'A' to 'Z' and digits '0' to '9' as
/// characters; the rest are named here.
namespace keys {
inline constexpr int Backspace = 0x08, Tab = 0x09, Return = 0x0D, Shift = 0x10, Control = 0x11, Alt = 0x12,
                     Pause = 0x13, Escape = 0x1B, Space = 0x20, PageUp = 0x21, PageDown = 0x22, End = 0x23,
                     Home = 0x24, Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28, Insert = 0x2D, Delete = 0x2E,
                     Keypad0 = 0x60, F1 = 0x70, F12 = 0x7B;
}  // namespace keys

/// Mouse buttons.
inline constexpr int MOUSE_LEFT = 1, MOUSE_RIGHT = 2, MOUSE_MIDDLE = 3;

enum class GameEventType {
    None,
    KeyDown,      ///< key; repeat when the key was already down (auto-repeat)
    KeyUp,        ///< key
    Text,         ///< character (Latin-1): typed text, Return, Backspace, Tab, Escape
    MouseMove,    ///< x, y in play-area pixels
    MouseDown,    ///< button, x, y; doubleClick for the second press of a double click
    MouseUp,      ///< button, x, y
    MouseWheel,   ///< wheel: +1 per notch away from the user, -1 towards
    FocusLost,    ///< the window no longer gets the keys: keys read as up until it returns
    FocusGained,
    Close,        ///< the window's close button; NextFrame returns false from now on
};

struct GameEvent {
    GameEventType type = GameEventType::None;
    int key = 0;
    bool repeat = false;
    int character = 0;
    int x = 0, y = 0;
    int button = 0;
    bool doubleClick = false;
    int wheel = 0;
};

class KORVEL_API Game {
public:
    /// Opens the window with its world and display surface (and the display mode, and the sound
    /// device when a plug-in folder is given); null when any of it fails.
    static Game* Open(const GameOptions& options);
    /// Closes the music, the sounds, the world and its window, and puts the display mode back.
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    /// The context's depth is the display surface's: AddImage (korvel/image.h) takes pixels of
    /// that depth (32 bits: blue, green, red, unused bytes).
    BankSet* Context() const { return context_; }
    SpriteWorld* World() const { return world_; }
    /// The display surface the frame is drawn into; the world shows its dirty rectangles.
    cSurface* Screen() const { return screen_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    /// Ends the frame (shows what was marked dirty), waits until the next frame is due, takes in
    /// the system's events and returns true; false once the window was closed or Quit was called.
    /// A frame that comes too late does not make later ones hurry: the step starts again.
    bool NextFrame();
    void Quit();
    /// Frames begun since Open (the first NextFrame begins frame 1).
    unsigned FrameCount() const { return frames_; }
    /// Marks a part of the play area (right, bottom exclusive), or all of it, to be shown.
    void AddDirty(int left, int top, int right, int bottom);
    void DirtyAll();
    /// Shows what was marked now, without waiting for the frame's end.
    void Show();

    /// The events since the previous call, oldest first; false when there are none left.
    bool PollEvent(GameEvent& event);
    /// The key is held (as of the events taken in at the last NextFrame).
    bool KeyDown(int key) const;
    /// The key went down during the last frame.
    bool KeyPressed(int key) const;
    int MouseX() const { return mouseX_; }
    int MouseY() const { return mouseY_; }
    bool MouseButton(int button) const;
    bool HasFocus() const { return focused_; }

    /// A sound effect from a file (decoded by the sound plug-ins when played), or from a wave file
    /// image in memory: its handle, 0 on failure.
    u32 LoadSound(const char* file);
    u32 AddSound(const char* name, const void* data, u32 size);
    /// Plays a sound on channel 1..32 (0: the first free one) at volume 0..100 and pan -100 (left)
    /// to 100 (right), loops times (0: until stopped); the channel used, or 0 when it could not play.
    int PlaySound(u32 sound, int channel = 0, int volume = 100, int pan = 0, int loops = 1);
    void StopChannel(int channel);
    bool ChannelPlaying(int channel);
    /// Plays a standard MIDI file, loops times (0: until stopped); false when it cannot.
    bool PlayMusic(const char* midiFile, int loops = 0);
    void StopMusic();
    bool MusicPlaying();

    /// For the window procedure: a message of the game's window.
    std::intptr_t OnMessage(void* window, u32 message, std::uintptr_t wParam, std::intptr_t lParam);

private:
    Game() = default;
    void Push(const GameEvent& e);
    void Pump();

    BankSet* context_ = nullptr;
    SpriteWorld* world_ = nullptr;
    cSurface* screen_ = nullptr;
    void* window_ = nullptr;
    cSoundFilterManager* soundFilters_ = nullptr;
    cSoundGroup* sounds_ = nullptr;
    int width_ = 0, height_ = 0;
    unsigned period_ = 0;  ///< milliseconds per frame, times 1000
    unsigned long long due_ = 0;
    unsigned frames_ = 0;
    bool attached_ = false;
    bool closed_ = false;
    bool fullScreen_ = false;
    bool focused_ = true;
    int mouseX_ = 0, mouseY_ = 0;
    unsigned char keys_[256] = {};     ///< bit 0 down, bit 1 went down this frame
    unsigned char buttons_ = 0;
    GameEvent events_[256];
    unsigned head_ = 0, count_ = 0;
};

}  // namespace korvel
