// The devices' events, live, as the window messages Windows gives: keys (virtual key, repeat
// count, scan code, extended, context, previous state and transition bits in lParam; WM_CHAR for
// text and the control characters), mouse moves, buttons (double clicks for classes with
// CS_DBLCLKS), the wheel and capture, activation and focus, size, minimising and close. Key and mouse messages
// are posted to the queue; activation, focus, size and close are sent while the queue is read, as
// the system sends them. The key state: GetAsyncKeyState follows the events, GetKeyState the key
// messages taken from the queue.
#include <SDL.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/headless/live.h"
#include "platform/headless/windows.h"
#include "platform/plat_input.h"
#include "platform/plat_window_class.h"

namespace plat {
namespace headless::detail {

HWND LiveWindowOf(Uint32 sdlWindowId);
bool LiveAreaOf(HWND window, RECT& area, bool& fullScreen);
void RepaintLive();
void PresentLive();
Uint32 LiveWakeEventType();

namespace {

// One mutex guards all the fields. No code here sends or posts a message while holding it: a
// window procedure may call GetKeyState or SetCapture, which lock the same non-recursive mutex and
// would deadlock.
struct InputState {
    std::mutex mutex;
    // Set as the events are translated, so it runs ahead of queued until the posted messages are
    // taken.
    std::array<std::uint8_t, 256> async{};   // 0x80: down now
    std::array<std::uint8_t, 256> queued{};  // 0x80: down, 0x01: toggled, by the messages taken
    // Screen coordinates of the last mouse message made; wheel messages reuse it as their
    // position.
    POINT cursor{0, 0};
    HWND capture = nullptr;
    // The window may have been destroyed since, so readers check the handle with IsWindow before
    // using it.
    HWND focus = nullptr;
};

// Made on first use and never deleted, so a call during static destruction still finds a live
// mutex.
InputState& Input() {
    static InputState* s = new InputState;
    return *s;
}

// x goes to the low word and y to the high word, each as 16-bit two's complement, so negative
// coordinates survive: (-1, 5) gives 0x0005FFFF.
LPARAM Pack(LONG x, LONG y) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) | static_cast<std::uint32_t>(x & 0xFFFF));
}

// A vk of 0 means the key has no mapping, and Key drops it.
struct KeyCode {
    int vk;
    int scan;  // the PC keyboard's set 1 code
    bool extended;
};

// The Windows key of an SDL key: the virtual key from the layout for letters, the position
// otherwise, and the scan code of that position.
KeyCode KeyOf(const SDL_Keysym& key) {
    // Indexed by the key's position on the board, whatever letter the layout puts there.
    static const std::uint8_t letterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    const SDL_Scancode s = key.scancode;
    KeyCode k{0, 0, false};
    if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) {
        k.scan = letterScan[s - SDL_SCANCODE_A];
        k.vk = 'A' + (s - SDL_SCANCODE_A);
        // The layout decides the virtual key while the scan code stays with the position: on a
        // French layout the key at SDL's Q position has the symbol 'a' and becomes 'A'. A symbol
        // outside a to z, as on a Cyrillic layout, leaves the position's letter.
        if (key.sym >= 'a' && key.sym <= 'z') k.vk = 'A' + static_cast<int>(key.sym - 'a');
        return k;
    }
    if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_0) {
        // SDL orders these keys 1 to 9 and then 0, so the 0 key has n = 9 and scan code 0x02 + 9 =
        // 0x0B.
        const int n = s - SDL_SCANCODE_1;  // 1..9, 0
        return KeyCode{n == 9 ? '0' : '1' + n, 0x02 + n, false};
    }
    if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12) {
        const int n = s - SDL_SCANCODE_F1;
        // The scan codes are not contiguous: F10 (n = 9) gives 0x3B + 9 = 0x44, while F11 starts
        // again at 0x57.
        return KeyCode{VK_F1 + n, n < 10 ? 0x3B + n : 0x57 + (n - 10), false};
    }
    if (s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_0) {
        static const std::uint8_t pad[10] = {0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x52};
        // The same order as the digit row: keypad 5 has n = 4 and gives VK_NUMPAD0 + 5, and keypad
        // 0 comes last with n = 9.
        const int n = s - SDL_SCANCODE_KP_1;
        return KeyCode{n == 9 ? VK_NUMPAD0 : VK_NUMPAD0 + 1 + n, pad[n], false};
    }
    // Some keys share a scan code and differ only in the extended flag: Enter and keypad Enter are
    // both 0x1C, slash and keypad divide both 0x35. Losing the flag would make them
    // indistinguishable in lParam.
    switch (s) {
    case SDL_SCANCODE_RETURN: return {VK_RETURN, 0x1C, false};
    case SDL_SCANCODE_ESCAPE: return {VK_ESCAPE, 0x01, false};
    case SDL_SCANCODE_BACKSPACE: return {VK_BACK, 0x0E, false};
    case SDL_SCANCODE_TAB: return {VK_TAB, 0x0F, false};
    case SDL_SCANCODE_SPACE: return {VK_SPACE, 0x39, false};
    case SDL_SCANCODE_MINUS: return {VK_OEM_MINUS, 0x0C, false};
    case SDL_SCANCODE_EQUALS: return {VK_OEM_PLUS, 0x0D, false};
    case SDL_SCANCODE_LEFTBRACKET: return {VK_OEM_4, 0x1A, false};
    case SDL_SCANCODE_RIGHTBRACKET: return {VK_OEM_6, 0x1B, false};
    case SDL_SCANCODE_BACKSLASH: return {VK_OEM_5, 0x2B, false};
    case SDL_SCANCODE_SEMICOLON: return {VK_OEM_1, 0x27, false};
    case SDL_SCANCODE_APOSTROPHE: return {VK_OEM_7, 0x28, false};
    case SDL_SCANCODE_GRAVE: return {VK_OEM_3, 0x29, false};
    case SDL_SCANCODE_COMMA: return {VK_OEM_COMMA, 0x33, false};
    case SDL_SCANCODE_PERIOD: return {VK_OEM_PERIOD, 0x34, false};
    case SDL_SCANCODE_SLASH: return {VK_OEM_2, 0x35, false};
    case SDL_SCANCODE_CAPSLOCK: return {VK_CAPITAL, 0x3A, false};
    case SDL_SCANCODE_PRINTSCREEN: return {VK_SNAPSHOT, 0x37, true};
    case SDL_SCANCODE_SCROLLLOCK: return {VK_SCROLL, 0x46, false};
    case SDL_SCANCODE_PAUSE: return {VK_PAUSE, 0x45, false};
    case SDL_SCANCODE_INSERT: return {VK_INSERT, 0x52, true};
    case SDL_SCANCODE_HOME: return {VK_HOME, 0x47, true};
    case SDL_SCANCODE_PAGEUP: return {VK_PRIOR, 0x49, true};
    case SDL_SCANCODE_DELETE: return {VK_DELETE, 0x53, true};
    case SDL_SCANCODE_END: return {VK_END, 0x4F, true};
    case SDL_SCANCODE_PAGEDOWN: return {VK_NEXT, 0x51, true};
    case SDL_SCANCODE_RIGHT: return {VK_RIGHT, 0x4D, true};
    case SDL_SCANCODE_LEFT: return {VK_LEFT, 0x4B, true};
    case SDL_SCANCODE_DOWN: return {VK_DOWN, 0x50, true};
    case SDL_SCANCODE_UP: return {VK_UP, 0x48, true};
    case SDL_SCANCODE_NUMLOCKCLEAR: return {VK_NUMLOCK, 0x45, true};
    case SDL_SCANCODE_KP_DIVIDE: return {VK_DIVIDE, 0x35, true};
    case SDL_SCANCODE_KP_MULTIPLY: return {VK_MULTIPLY, 0x37, false};
    case SDL_SCANCODE_KP_MINUS: return {VK_SUBTRACT, 0x4A, false};
    case SDL_SCANCODE_KP_PLUS: return {VK_ADD, 0x4E, false};
    case SDL_SCANCODE_KP_ENTER: return {VK_RETURN, 0x1C, true};
    case SDL_SCANCODE_KP_PERIOD: return {VK_DECIMAL, 0x53, false};
    case SDL_SCANCODE_APPLICATION: return {VK_APPS, 0x5D, true};
    // Both sides of control, shift and alt give the general virtual key, as the window messages
    // do; SidedKey finds the side again from the scan code or the extended flag.
    case SDL_SCANCODE_LCTRL: return {VK_CONTROL, 0x1D, false};
    case SDL_SCANCODE_RCTRL: return {VK_CONTROL, 0x1D, true};
    case SDL_SCANCODE_LSHIFT: return {VK_SHIFT, 0x2A, false};
    case SDL_SCANCODE_RSHIFT: return {VK_SHIFT, 0x36, false};
    case SDL_SCANCODE_LALT: return {VK_MENU, 0x38, false};
    case SDL_SCANCODE_RALT: return {VK_MENU, 0x38, true};
    case SDL_SCANCODE_LGUI: return {VK_LWIN, 0x5B, true};
    case SDL_SCANCODE_RGUI: return {VK_RWIN, 0x5C, true};
    // Here k still has vk 0, the mark of an unmapped key.
    default: return k;
    }
}

// The left or right form of the shift, control and alt keys.
int SidedKey(int vk, int scan, bool extended) {
    // Neither shift key is extended, so only the scan code tells them apart.
    if (vk == VK_SHIFT) return scan == 0x36 ? VK_RSHIFT : VK_LSHIFT;
    if (vk == VK_CONTROL) return extended ? VK_RCONTROL : VK_LCONTROL;
    if (vk == VK_MENU) return extended ? VK_RMENU : VK_LMENU;
    // SetDown ignores key 0, so callers pass this result on without a check.
    return 0;
}

// The toggle bit flips only when the key goes from up to down, so auto-repeat leaves it alone.
// With toggles set, a key at 0x00 goes to 0x81 when pressed, stays there on repeats, and drops to
// 0x01 on release; the next press gives 0x80 and its release 0x00.
void SetDown(std::array<std::uint8_t, 256>& table, int vk, bool down, bool toggles) {
    if (vk <= 0 || vk > 255) return;
    std::uint8_t& v = table[static_cast<std::size_t>(vk)];
    if (down && toggles && !(v & 0x80)) v ^= 0x01;
    v = static_cast<std::uint8_t>(down ? (v | 0x80) : (v & ~0x80));
}

// The caller holds the mutex. Button updates async before its message is built, so a button-down
// message carries its own flag and a button-up message does not.
WPARAM MouseKeys(const InputState& s) {
    WPARAM k = 0;
    if (s.async[VK_LBUTTON] & 0x80) k |= MK_LBUTTON;
    if (s.async[VK_RBUTTON] & 0x80) k |= MK_RBUTTON;
    if (s.async[VK_MBUTTON] & 0x80) k |= MK_MBUTTON;
    if (s.async[VK_SHIFT] & 0x80) k |= MK_SHIFT;
    if (s.async[VK_CONTROL] & 0x80) k |= MK_CONTROL;
    return k;
}

POINT ClientOriginOf(HWND window) {
    POINT p{0, 0};
    ClientToScreen(window, &p);
    return p;
}

// The window with the focus, else the one the event names (keys go to the focused window).
HWND FocusOr(HWND window) {
    HWND focus = nullptr;
    {
        InputState& s = Input();
        std::lock_guard<std::mutex> guard(s.mutex);
        focus = s.focus;
    }
    return focus != nullptr && IsWindow(focus) ? focus : window;
}

// Updates the async table first, even if no window is there to get the message, then posts the key
// message and, for some keys, a WM_CHAR after it.
void Key(const SDL_KeyboardEvent& e, HWND window) {
    const KeyCode k = KeyOf(e.keysym);
    if (k.vk == 0) return;
    const bool down = e.state == SDL_PRESSED;
    InputState& s = Input();
    bool was = false, alt = false, control = false;
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        // Must be read before SetDown changes the entry: it tells a first press from an
        // auto-repeat, which is bit 30 of lParam.
        was = (s.async[static_cast<std::size_t>(k.vk)] & 0x80) != 0;
        SetDown(s.async, k.vk, down, false);
        SetDown(s.async, SidedKey(k.vk, k.scan, k.extended), down, false);
        // When alt itself is released the table already shows it up; the second test still counts
        // it as alt, so the release goes out as WM_SYSKEYUP.
        alt = (s.async[VK_MENU] & 0x80) != 0 || k.vk == VK_MENU;
        control = (s.async[VK_CONTROL] & 0x80) != 0;
    }
    window = FocusOr(window);
    if (window == nullptr) return;
    // Control with alt, which is how AltGr can arrive, is not a system key. F10 (VK_F1 + 9) is one
    // even without alt, though bit 29 then stays clear.
    const bool system = (alt && !control) || k.vk == VK_F1 + 9;
    // Repeat count 1 in the low word and the scan code in bits 16 to 23. For Enter without alt:
    // 0x001C0001 on the first press, 0x401C0001 on a repeat, 0xC01C0001 on release.
    std::uint32_t l = 1u | (static_cast<std::uint32_t>(k.scan & 0xFF) << 16);
    if (k.extended) l |= 1u << 24;
    if (alt && !control) l |= 1u << 29;
    // A release always reports the key as previously down.
    if (down ? was : true) l |= 1u << 30;
    if (!down) l |= 1u << 31;
    const UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    // The cast through a signed 32-bit value keeps a release negative if LPARAM is wider than 32
    // bits, so code testing lParam < 0 still works.
    PostMessageA(window, message, static_cast<WPARAM>(k.vk), static_cast<LPARAM>(static_cast<std::int32_t>(l)));
    // System keys make no WM_CHAR here, so Alt+Enter gives only its key messages.
    if (!down || system) return;
    // The characters TranslateMessage would make that SDL gives no text for.
    int ch = 0;
    // Keypad Enter comes here too, as it shares VK_RETURN. Control with a letter gives 1 to 26:
    // Ctrl+C is 'C' - 'A' + 1 = 3.
    if (k.vk == VK_RETURN) ch = 13;
    else if (k.vk == VK_BACK) ch = 8;
    else if (k.vk == VK_TAB) ch = 9;
    else if (k.vk == VK_ESCAPE) ch = 27;
    else if (control && k.vk >= 'A' && k.vk <= 'Z') ch = k.vk - 'A' + 1;
    // The mask clears bits 30 and 31, so a repeated Enter's character carries 0x001C0001 and not
    // 0x401C0001.
    if (ch != 0) PostMessageA(window, WM_CHAR, static_cast<WPARAM>(ch), static_cast<LPARAM>(l & 0x3FFFFFFF));
}

void Text(const SDL_TextInputEvent& e, HWND window) {
    window = FocusOr(window);
    if (window == nullptr) return;
    // UTF-8 to the ANSI code page's Latin-1 range; other characters become '?'.
    const auto* p = reinterpret_cast<const unsigned char*>(e.text);
    while (*p != 0) {
        unsigned code = *p++;
        // The lead byte tells how many continuation bytes follow, and the mask below keeps its
        // payload bits. For é (C3 A9) code starts as 3 and becomes (3 << 6) | 0x29 = 0xE9; the
        // euro sign decodes to 0x20AC and is posted as '?'.
        int more = code >= 0xF0 ? 3 : code >= 0xE0 ? 2 : code >= 0xC0 ? 1 : 0;
        code &= more == 3 ? 0x07u : more == 2 ? 0x0Fu : more == 1 ? 0x1Fu : 0x7Fu;
        // Stops at the first byte that is not a continuation, the terminating zero included, so a
        // cut-off sequence never runs past the end of the text.
        for (; more > 0 && (*p & 0xC0) == 0x80; --more) code = (code << 6) | (*p++ & 0x3Fu);
        // The lParam holds only a repeat count of 1: text has no scan code to give.
        PostMessageA(window, WM_CHAR, code < 256 ? code : '?', 1);
    }
}

// Where the mouse is: the view's pixel under it, on the screen.
POINT ScreenPointOf(HWND window, int x, int y) {
    RECT area{};
    bool fullScreen = false;
    // Without a view for the window, the point is passed through unchanged.
    if (!LiveAreaOf(window, area, fullScreen)) return POINT{x, y};
    return POINT{area.left + x, area.top + y};
}

// The captured window takes the message in place of the one under the mouse. The cursor is
// recorded even when there is no target, so GetCursorPos keeps following the mouse.
void MouseMessage(HWND window, UINT message, POINT screen, WPARAM extra = 0) {
    InputState& s = Input();
    HWND target = window;
    WPARAM keys = 0;
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        s.cursor = screen;
        if (s.capture != nullptr) target = s.capture;
        keys = MouseKeys(s);
    }
    if (target == nullptr) return;
    // WM_MOUSEWHEEL differs from the other mouse messages: its position is in screen coordinates,
    // and the high word of wParam holds the turn, passed in as extra.
    if (message == WM_MOUSEWHEEL) {
        PostMessageA(target, message, keys | (extra << 16), Pack(screen.x, screen.y));
        return;
    }
    // Relative to the target and not to the window under the mouse, so a captured window can get
    // negative coordinates: screen (90, 50) with the origin at (100, 40) gives (-10, 10).
    const POINT o = ClientOriginOf(target);
    PostMessageA(target, message, keys, Pack(screen.x - o.x, screen.y - o.y));
}

void Button(const SDL_MouseButtonEvent& e, HWND window) {
    // SDL also makes mouse events out of touches; those are left out here, as in Translate.
    if (e.which == SDL_TOUCH_MOUSEID) return;
    int vk = 0;
    UINT downMessage = 0;
    switch (e.button) {
    case SDL_BUTTON_LEFT: vk = VK_LBUTTON, downMessage = WM_LBUTTONDOWN; break;
    case SDL_BUTTON_RIGHT: vk = VK_RBUTTON, downMessage = WM_RBUTTONDOWN; break;
    case SDL_BUTTON_MIDDLE: vk = VK_MBUTTON, downMessage = WM_MBUTTONDOWN; break;
    default: return;
    }
    const bool down = e.state == SDL_PRESSED;
    {
        InputState& s = Input();
        std::lock_guard<std::mutex> guard(s.mutex);
        // Must come before MouseMessage, which reads the button flags from this table.
        SetDown(s.async, vk, down, false);
    }
    // For each button the message numbers run down, up, double click, hence + 1 here and + 2
    // below.
    UINT message = down ? downMessage : downMessage + 1;
    // SDL counts the clicks of a quick series, so the 2nd and 4th are double clicks and the 3rd is
    // a plain press again.
    if (down && e.clicks >= 2 && e.clicks % 2 == 0 && window != nullptr && (WindowClassStyle(window) & CS_DBLCLKS))
        message = downMessage + 2;
    MouseMessage(window, message, ScreenPointOf(window, e.x, e.y));
}

void Activate(HWND window, bool active) {
    if (window == nullptr || !IsWindow(window)) return;
    HWND previous = nullptr;
    {
        InputState& s = Input();
        std::lock_guard<std::mutex> guard(s.mutex);
        previous = s.focus;
        // Changed before the messages are sent, so a window procedure calling GetFocus already
        // sees the new state.
        s.focus = active ? window : nullptr;
    }
    // WM_SETFOCUS names the window losing the focus; one that is gone, or is the same window, is
    // given as null.
    if (previous == window || !IsWindow(previous)) previous = nullptr;
    if (active) {
        SendMessageA(window, WM_ACTIVATEAPP, TRUE, 0);
        SendMessageA(window, WM_ACTIVATE, WA_ACTIVE, 0);
        SendMessageA(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    } else {
        SendMessageA(window, WM_ACTIVATE, WA_INACTIVE, 0);
        SendMessageA(window, WM_ACTIVATEAPP, FALSE, 0);
        SendMessageA(window, WM_KILLFOCUS, 0, 0);
    }
}

void Resized(HWND window, int width, int height) {
    RECT area{};
    bool fullScreen = false;
    // In full screen the view is the whole screen, so the real window's size says nothing about
    // this window's.
    if (!LiveAreaOf(window, area, fullScreen) || fullScreen) return;
    // SDL also reports size changes the program made itself; an equal size ends here instead of
    // resizing the window again.
    if (width == area.right - area.left && height == area.bottom - area.top) return;
    RECT outer{}, client{};
    if (!GetWindowRect(window, &outer) || !GetClientRect(window, &client)) return;
    // A client rectangle starts at (0, 0), so right and bottom are its size. With an outer size of
    // 408 by 327 and a client of 400 by 300 the frame takes 8 by 27, and a new client of 640 by
    // 480 needs 648 by 507.
    const int frameWidth = (outer.right - outer.left) - client.right, frameHeight = (outer.bottom - outer.top) - client.bottom;
    SetWindowPos(window, nullptr, 0, 0, width + frameWidth, height + frameHeight, SWP_NOMOVE | SWP_NOZORDER);
}

// Minimised and back: WS_MINIMIZE (IsIconic) and WM_SIZE as the system gives them.
void Iconic(HWND window, bool minimised) {
    const auto style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
    // The style already agrees, so a repeated event sends no second WM_SIZE.
    if (((style & WS_MINIMIZE) != 0) == minimised) return;
    // Set before WM_SIZE goes out, so IsIconic is already right inside the handler.
    SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(minimised ? style | WS_MINIMIZE : style & ~WS_MINIMIZE));
    RECT client{};
    GetClientRect(window, &client);
    SendMessageA(window, WM_SIZE, minimised ? SIZE_MINIMIZED : SIZE_RESTORED,
                 minimised ? 0 : Pack(client.right, client.bottom));
}

// One event; true when the windows must be painted again.
bool Translate(const SDL_Event& e) {
    switch (e.type) {
    case SDL_WINDOWEVENT: {
        HWND window = LiveWindowOf(e.window.windowID);
        if (window == nullptr) return false;
        switch (e.window.event) {
        // Only asks: the window's own procedure decides whether it closes.
        case SDL_WINDOWEVENT_CLOSE: SendMessageA(window, WM_CLOSE, 0, 0); return false;
        case SDL_WINDOWEVENT_FOCUS_GAINED: Activate(window, true); return false;
        case SDL_WINDOWEVENT_FOCUS_LOST: Activate(window, false); return false;
        case SDL_WINDOWEVENT_SIZE_CHANGED: Resized(window, e.window.data1, e.window.data2); return true;
        case SDL_WINDOWEVENT_EXPOSED: return true;
        case SDL_WINDOWEVENT_MINIMIZED: Iconic(window, true); return false;
        case SDL_WINDOWEVENT_RESTORED: Iconic(window, false); return true;
        default: return false;
        }
    }
    case SDL_KEYDOWN:
    // The window found may be null; Key then still reaches the focused window through FocusOr.
    case SDL_KEYUP: Key(e.key, LiveWindowOf(e.key.windowID)); return false;
    case SDL_TEXTINPUT: Text(e.text, LiveWindowOf(e.text.windowID)); return false;
    case SDL_MOUSEMOTION: {
        if (e.motion.which == SDL_TOUCH_MOUSEID) return false;
        HWND window = LiveWindowOf(e.motion.windowID);
        MouseMessage(window, WM_MOUSEMOVE, ScreenPointOf(window, e.motion.x, e.motion.y));
        return false;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: Button(e.button, LiveWindowOf(e.button.windowID)); return false;
    case SDL_MOUSEWHEEL: {
        if (e.wheel.which == SDL_TOUCH_MOUSEID) return false;
        // The wheel goes to the focused window, and to the one under the mouse only when none has
        // the focus. A capture, checked in MouseMessage, comes before both.
        HWND window = LiveWindowOf(e.wheel.windowID);
        HWND focus = nullptr;
        POINT at{};
        {
            InputState& s = Input();
            std::lock_guard<std::mutex> guard(s.mutex);
            focus = s.focus;
            at = s.cursor;
        }
        if (!IsWindow(focus)) focus = nullptr;
        // Two notches down give -240, which the 16-bit cast below turns into 0xFF10 for the high
        // word of wParam.
        int delta = e.wheel.y * WHEEL_DELTA;
        // SDL marks reversed scrolling this way; negating restores the wheel's physical direction.
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) delta = -delta;
        if (delta != 0)
            MouseMessage(focus != nullptr ? focus : window, WM_MOUSEWHEEL, at,
                         static_cast<WPARAM>(static_cast<std::uint16_t>(delta)));
        return false;
    }
    default: return false;
    }
}

// Translate sends messages, and a window procedure that reads the queue can come back into
// PumpLiveEvents or WaitLiveEvent. The flag makes such an inner call return at once.
thread_local bool pumping = false;

}  // namespace

void PumpLiveEvents() {
    if (pumping || !LiveDisplay()) return;
    pumping = true;
    // Gathers over all the events whether a repaint is due, so a burst of them causes one.
    // Translate must stay on the left of || in the loop, or events after the first that needs a
    // repaint would be dropped untranslated.
    bool repaint = false;
    SDL_Event e;
    while (SDL_PollEvent(&e) == 1) repaint = Translate(e) || repaint;
    pumping = false;
    // New windows are made and what was drawn is shown.
    if (repaint)
        RepaintLive();
    else
        PresentLive();
}

// Translates at most one event; others stay for the next PumpLiveEvents. An event Translate has no
// case for merely ends the wait.
void WaitLiveEvent(int ms) {
    if (pumping || !LiveDisplay()) return;
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, ms) == 1) {
        pumping = true;
        const bool repaint = Translate(e);
        pumping = false;
        if (repaint) RepaintLive();
    }
}

void NoteMessageTaken(const MSG& msg) {
    // A quick way out before taking the lock, for messages outside the key and mouse range.
    if (msg.message < WM_KEYFIRST || msg.message > WM_MOUSELAST) return;
    InputState& s = Input();
    std::lock_guard<std::mutex> guard(s.mutex);
    const int vk = static_cast<int>(msg.wParam & 0xFF);
    const auto l = static_cast<std::uint32_t>(msg.lParam);
    switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        const bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
        SetDown(s.queued, vk, down, true);
        // The side of shift, control or alt is worked out again from the scan code and extended
        // bit that Key put into lParam.
        SetDown(s.queued, SidedKey(vk, static_cast<int>((l >> 16) & 0xFF), (l >> 24) & 1), down, true);
        return;
    }
    default: break;
    }
    // Mouse messages carry the state of all three buttons in wParam, so even a plain move brings
    // the table up to date.
    if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST && msg.message != WM_MOUSEWHEEL) {
        SetDown(s.queued, VK_LBUTTON, (msg.wParam & MK_LBUTTON) != 0, true);
        SetDown(s.queued, VK_RBUTTON, (msg.wParam & MK_RBUTTON) != 0, true);
        SetDown(s.queued, VK_MBUTTON, (msg.wParam & MK_MBUTTON) != 0, true);
    }
}

}  // namespace headless::detail

using namespace headless::detail;

SHORT GetKeyState(int key) {
    if (key <= 0 || key > 255) return 0;
    InputState& s = Input();
    std::lock_guard<std::mutex> guard(s.mutex);
    const std::uint8_t v = s.queued[static_cast<std::size_t>(key)];
    // 0xFF80 makes the result negative while the key is down, and the lowest bit is the toggle: an
    // entry of 0x81 returns 0xFF81.
    return static_cast<SHORT>(((v & 0x80) ? 0xFF80 : 0) | (v & 0x01));
}

// Reads the table the events write, so a key counts as down before its message is taken. Only the
// top bit is reported.
SHORT GetAsyncKeyState(int key) {
    if (key <= 0 || key > 255) return 0;
    InputState& s = Input();
    std::lock_guard<std::mutex> guard(s.mutex);
    return static_cast<SHORT>((s.async[static_cast<std::size_t>(key)] & 0x80) ? 0x8000 : 0);
}

BOOL GetCursorPos(POINT* point) {
    if (point == nullptr) return FALSE;
    InputState& s = Input();
    std::lock_guard<std::mutex> guard(s.mutex);
    *point = s.cursor;
    return TRUE;
}

HWND SetCapture(HWND window) {
    HWND previous = nullptr;
    {
        InputState& s = Input();
        std::lock_guard<std::mutex> guard(s.mutex);
        previous = s.capture;
        // A handle that is not a window leaves no capture at all.
        s.capture = IsWindow(window) ? window : nullptr;
    }
    // Sent after the new capture is stored and the lock released, so the old window's procedure
    // may call GetCapture or SetCapture.
    if (previous != nullptr && previous != window) SendMessageA(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
    CaptureLiveMouse(window != nullptr);
    return previous;
}

// Succeeds even when nothing was captured, but then sends no message and leaves SDL's capture
// alone.
BOOL ReleaseCapture() {
    HWND previous = nullptr;
    {
        InputState& s = Input();
        std::lock_guard<std::mutex> guard(s.mutex);
        previous = s.capture;
        s.capture = nullptr;
    }
    if (previous != nullptr) {
        SendMessageA(previous, WM_CAPTURECHANGED, 0, 0);
        CaptureLiveMouse(false);
    }
    return TRUE;
}

HWND GetCapture() {
    InputState& s = Input();
    std::lock_guard<std::mutex> guard(s.mutex);
    // A destroyed window is reported as no capture, though its handle stays stored.
    return s.capture != nullptr && IsWindow(s.capture) ? s.capture : nullptr;
}

HWND GetFocus() {
    InputState& s = Input();
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.focus != nullptr && IsWindow(s.focus) ? s.focus : nullptr;
}

// Posted to no window, so it belongs to the thread's queue; the exit code travels in wParam.
void PostQuitMessage(int exitCode) { PostMessageA(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0); }

}  // namespace plat
