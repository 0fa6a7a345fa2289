// The devices' events, injected with SDL_PushEvent, reach the window procedure as the messages a
// Windows program gets, in its order, through the queue; GetMessageA waits for the next message.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "live/live_support.h"
#include "platform/headless_live_control.h"
#include "platform/plat_input.h"
#include "platform/plat_window_class.h"

namespace {

// One message as the window procedure received it. The defaulted equality lets a test compare
// whole vectors, so a missing, extra or reordered message fails it just as a wrong parameter does.
struct Seen {
    plat::UINT message;
    plat::WPARAM wParam;
    plat::LPARAM lParam;
    bool operator==(const Seen&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Seen. Without it a failed comparison would print raw bytes instead of the message and its
// parameters.
void PrintTo(const Seen& s, std::ostream* os) {
    char text[64];
    std::snprintf(text, sizeof text, "{0x%04x, 0x%lx, 0x%lx}", s.message, static_cast<unsigned long>(s.wParam),
                  static_cast<unsigned long>(s.lParam));
    *os << text;
}

// Shared by the window procedure and all tests of this file, so each test starts from a cleared
// list.
std::vector<Seen> gSeen;
bool gRecording = false;

// Records before calling the default procedure, so a message keeps its place ahead of others that
// its default handling sends. WM_CLOSE, for example, is noted before the window is destroyed.
plat::LRESULT PLAT_WNDPROC_CALL RecordingProc(plat::HWND window, plat::UINT message, plat::WPARAM wParam,
                                              plat::LPARAM lParam) {
    if (gRecording && message != plat::WM_NCDESTROY && message != plat::WM_DESTROY)
        gSeen.push_back(Seen{message, wParam, lParam});
    return plat::DefWindowProcA(window, message, wParam, lParam);
}

const char* RecordingClass() {
    // The static initializer registers the class once per process; later windows reuse the name,
    // since registering it a second time would fail.
    static const char* name = [] {
        plat::WNDCLASSEXA c{};
        c.cbSize = sizeof c;
        // Without this style Windows delivers the second press of a double click as another
        // WM_LBUTTONDOWN, and the mouse test expects WM_LBUTTONDBLCLK.
        c.style = plat::CS_DBLCLKS;
        c.lpfnWndProc = &RecordingProc;
        c.lpszClassName = "KorvelLiveInput";
        plat::RegisterClassExA(&c);
        return "KorvelLiveInput";
    }();
    return name;
}

// A shown window with its real window made, and what the display said about it taken in.
struct Shown {
    plat::HWND window = nullptr;
    // Stays 0 when there is no SDL window. SDL never gives a window that id, so the tests assert
    // on it before addressing events to the window.
    Uint32 id = 0;
    Shown() {
        window = plat::CreateWindowExA(0, RecordingClass(), "input", plat::WS_POPUP | plat::WS_VISIBLE, 0, 0, 120, 90,
                                       nullptr, nullptr, nullptr, nullptr);
        Drain();  // the real window is made and shown
        auto* sdl = static_cast<SDL_Window*>(plat::headless::LiveSdlWindow(window));
        if (sdl != nullptr) id = SDL_GetWindowID(sdl);
        // Clear first, then record: the messages of creating and showing the window, and those
        // left by an earlier test, must not reach the expected lists.
        gSeen.clear();
        gRecording = true;
    }
    ~Shown() {
        gRecording = false;
        // The close test has already had its window destroyed by the time this runs.
        if (plat::IsWindow(window)) plat::DestroyWindow(window);
    }
    static void Drain() {
        // The display answers asynchronously, so one empty queue does not mean it is done. Five
        // rounds with pauses give late events about 25 ms to arrive.
        for (int i = 0; i < 5; ++i) {
            plat::MSG m{};
            while (plat::PeekMessageA(&m, nullptr, 0, 0, plat::PM_REMOVE)) plat::DispatchMessageA(&m);
            SDL_Delay(5);
        }
    }
};

// Runs the message loop until the marker message posted after the events.
void RunUntilMarker(plat::HWND window) {
    constexpr plat::UINT kMarker = plat::WM_USER + 77;
    // Posted messages come before the devices' on Windows too: take the events in first.
    plat::MSG m{};
    // The zero flag means the message is looked at but not removed, so the loop below still gets
    // it.
    plat::PeekMessageA(&m, nullptr, 0, 0, 0);
    plat::PostMessageA(window, kMarker, 0, 0);
    // Zero (WM_QUIT) and -1 (an error) both end the loop, so it cannot spin on either of them.
    while (plat::GetMessageA(&m, nullptr, 0, 0) > 0) {
        plat::DispatchMessageA(&m);
        if (m.message == kMarker) break;
    }
    // The marker is dispatched before it is recognised, so the window procedure has recorded it
    // too.
    std::erase_if(gSeen, [](const Seen& s) { return s.message == kMarker; });
}

SDL_Event KeyEvent(Uint32 type, Uint32 window, SDL_Scancode scan, SDL_Keycode sym, bool repeat = false) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = window;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = scan;
    e.key.keysym.sym = sym;
    return e;
}

SDL_Event Text(Uint32 window, const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = window;
    SDL_strlcpy(e.text.text, text, sizeof e.text.text);
    return e;
}

// SDL counts the clicks itself: 1 is a single press, 2 the second press of a double click.
SDL_Event Button(Uint32 type, Uint32 window, Uint8 button, int x, int y, Uint8 clicks) {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = window;
    e.button.button = button;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = clicks;
    e.button.x = x;
    e.button.y = y;
    return e;
}

// Packs y into the high word and x into the low one: Point(5, 7) is 0x00070005. Both must be
// non-negative, since a negative x would overwrite the high word.
plat::LPARAM Point(int x, int y) { return static_cast<plat::LPARAM>((y << 16) | x); }

}  // namespace

TEST(LiveInput, KeysBecomeKeyAndCharacterMessagesInOrder) {
    KORVEL_NEEDS_DISPLAY();
    Shown s;
    ASSERT_NE(s.id, 0u);
    std::vector<SDL_Event> events = {
        KeyEvent(SDL_KEYDOWN, s.id, SDL_SCANCODE_A, SDLK_a),
        Text(s.id, "a"),
        KeyEvent(SDL_KEYDOWN, s.id, SDL_SCANCODE_A, SDLK_a, true),
        Text(s.id, "a"),
        KeyEvent(SDL_KEYUP, s.id, SDL_SCANCODE_A, SDLK_a),
        KeyEvent(SDL_KEYDOWN, s.id, SDL_SCANCODE_LEFT, SDLK_LEFT),
        KeyEvent(SDL_KEYUP, s.id, SDL_SCANCODE_LEFT, SDLK_LEFT),
        KeyEvent(SDL_KEYDOWN, s.id, SDL_SCANCODE_RETURN, SDLK_RETURN),
        Text(s.id, "\xC3\xA9"),  // é, from an input method: the ANSI character 0xE9
    };
    for (SDL_Event& e : events) ASSERT_EQ(SDL_PushEvent(&e), 1);
    RunUntilMarker(s.window);
    // In lParam the low word is the repeat count, bits 16 to 23 the scan code, bit 24 the extended
    // flag, bit 30 the previous state and bit 31 the release. The release values pass through a
    // signed 32-bit type so that they sign-extend in a 64-bit LPARAM. Return gets its WM_CHAR
    // without any text event, and with the key's own lParam, while characters from text events
    // carry just 1.
    const std::vector<Seen> expected = {
        {plat::WM_KEYDOWN, 'A', 0x001E0001},
        {plat::WM_CHAR, 'a', 1},
        {plat::WM_KEYDOWN, 'A', 0x401E0001},  // a repeat: the key was down before
        {plat::WM_CHAR, 'a', 1},
        {plat::WM_KEYUP, 'A', static_cast<plat::LPARAM>(static_cast<std::int32_t>(0xC01E0001u))},
        {plat::WM_KEYDOWN, plat::VK_LEFT, 0x014B0001},  // extended
        {plat::WM_KEYUP, plat::VK_LEFT, static_cast<plat::LPARAM>(static_cast<std::int32_t>(0xC14B0001u))},
        {plat::WM_KEYDOWN, plat::VK_RETURN, 0x001C0001},
        {plat::WM_CHAR, 13, 0x001C0001},
        {plat::WM_CHAR, 0xE9, 1},
    };
    EXPECT_EQ(gSeen, expected);
    // The queue's key state: Return was taken down and not up; A was pressed twice, once let go.
    EXPECT_LT(plat::GetKeyState(plat::VK_RETURN), 0);
    EXPECT_GE(plat::GetKeyState('A'), 0);
    EXPECT_LT(plat::GetAsyncKeyState(plat::VK_RETURN), 0);
    SDL_Event up = KeyEvent(SDL_KEYUP, s.id, SDL_SCANCODE_RETURN, SDLK_RETURN);
    SDL_PushEvent(&up);
    RunUntilMarker(s.window);
    // Only the sign tells whether the key is down; the low bit is the toggle state and may remain
    // set.
    EXPECT_GE(plat::GetKeyState(plat::VK_RETURN), 0);
    EXPECT_EQ(plat::GetAsyncKeyState(plat::VK_RETURN), 0);
}

TEST(LiveInput, TheMouseBecomesMouseMessagesWithDoubleClicksByClassStyle) {
    KORVEL_NEEDS_DISPLAY();
    Shown s;
    ASSERT_NE(s.id, 0u);
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.windowID = s.id;
    move.motion.x = 5;
    move.motion.y = 7;
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = s.id;
    wheel.wheel.y = -1;
    std::vector<SDL_Event> events = {
        move,
        Button(SDL_MOUSEBUTTONDOWN, s.id, SDL_BUTTON_LEFT, 5, 7, 1),
        Button(SDL_MOUSEBUTTONUP, s.id, SDL_BUTTON_LEFT, 5, 7, 1),
        Button(SDL_MOUSEBUTTONDOWN, s.id, SDL_BUTTON_LEFT, 5, 7, 2),
        Button(SDL_MOUSEBUTTONUP, s.id, SDL_BUTTON_LEFT, 5, 7, 2),
        Button(SDL_MOUSEBUTTONDOWN, s.id, SDL_BUTTON_RIGHT, 9, 3, 1),
        wheel,
        Button(SDL_MOUSEBUTTONUP, s.id, SDL_BUTTON_RIGHT, 9, 3, 1),
    };
    for (SDL_Event& e : events) ASSERT_EQ(SDL_PushEvent(&e), 1);
    RunUntilMarker(s.window);
    plat::POINT origin{0, 0};
    plat::ClientToScreen(s.window, &origin);
    // The wheel distance is a signed 16-bit value in the high word: -120 becomes 0xFF88, giving
    // 0xFF880000. Without the 16-bit cast, sign extension would also set the bits above 31 in a
    // 64-bit WPARAM.
    const plat::WPARAM wheelDown = static_cast<plat::WPARAM>(static_cast<std::uint16_t>(-plat::WHEEL_DELTA)) << 16;
    const std::vector<Seen> expected = {
        {plat::WM_MOUSEMOVE, 0, Point(5, 7)},
        {plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, Point(5, 7)},
        {plat::WM_LBUTTONUP, 0, Point(5, 7)},
        {plat::WM_LBUTTONDBLCLK, plat::MK_LBUTTON, Point(5, 7)},
        {plat::WM_LBUTTONUP, 0, Point(5, 7)},
        {plat::WM_RBUTTONDOWN, plat::MK_RBUTTON, Point(9, 3)},
        {plat::WM_MOUSEWHEEL, plat::MK_RBUTTON | wheelDown, Point(origin.x + 9, origin.y + 3)},  // screen coordinates
        {plat::WM_RBUTTONUP, 0, Point(9, 3)},
    };
    EXPECT_EQ(gSeen, expected);
    plat::POINT at{};
    // The cursor position follows the injected events, here the last one at (9, 3), converted to
    // screen coordinates.
    ASSERT_TRUE(plat::GetCursorPos(&at));
    EXPECT_EQ(at.x, origin.x + 9);
    EXPECT_EQ(at.y, origin.y + 3);
}

TEST(LiveInput, FocusSizeAndCloseAreSentAsTheSystemSendsThem) {
    KORVEL_NEEDS_DISPLAY();
    Shown s;
    ASSERT_NE(s.id, 0u);
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = s.id;
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&e);
    // SDL_PushEvent copies the event, so the same structure can be changed and pushed again.
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&e);
    RunUntilMarker(s.window);
    const std::vector<Seen> focus = {
        {plat::WM_ACTIVATEAPP, 1, 0}, {plat::WM_ACTIVATE, plat::WA_ACTIVE, 0}, {plat::WM_SETFOCUS, 0, 0},
        {plat::WM_ACTIVATE, plat::WA_INACTIVE, 0}, {plat::WM_ACTIVATEAPP, 0, 0}, {plat::WM_KILLFOCUS, 0, 0},
    };
    EXPECT_EQ(gSeen, focus);
    EXPECT_EQ(plat::GetFocus(), nullptr);

    gSeen.clear();
    e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    e.window.data1 = 150;
    e.window.data2 = 100;
    SDL_PushEvent(&e);
    RunUntilMarker(s.window);
    ASSERT_FALSE(gSeen.empty());
    // Only the first message is compared, so others may follow the resize.
    EXPECT_EQ(gSeen.front(), (Seen{plat::WM_SIZE, plat::SIZE_RESTORED, Point(150, 100)}));

    gSeen.clear();
    e.window.event = SDL_WINDOWEVENT_MINIMIZED;
    SDL_PushEvent(&e);
    RunUntilMarker(s.window);
    EXPECT_TRUE(plat::IsIconic(s.window));
    e.window.event = SDL_WINDOWEVENT_RESTORED;
    SDL_PushEvent(&e);
    RunUntilMarker(s.window);
    EXPECT_FALSE(plat::IsIconic(s.window));
    // The list was not cleared between the two runs, so it holds both changes: minimizing reports
    // a zero size, restoring the 150 by 100 set above.
    const std::vector<Seen> iconic = {{plat::WM_SIZE, plat::SIZE_MINIMIZED, 0},
                                      {plat::WM_SIZE, plat::SIZE_RESTORED, Point(150, 100)}};
    EXPECT_EQ(gSeen, iconic);

    gSeen.clear();
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
    plat::MSG m{};
    // Looking at the queue is enough to have WM_CLOSE handled, with no dispatch. RunUntilMarker
    // does not fit here, because its marker would be posted to a window that is already gone.
    plat::PeekMessageA(&m, nullptr, 0, 0, 0);
    ASSERT_FALSE(gSeen.empty());
    EXPECT_EQ(gSeen.front().message, plat::WM_CLOSE);
    EXPECT_FALSE(plat::IsWindow(s.window));  // the default procedure destroys it
}

TEST(LiveInput, GetMessageWaitsForTheNextMessageAndEndsAtQuit) {
    KORVEL_NEEDS_DISPLAY();
    Shown s;
    plat::MSG m{};
    // Empties the queue so that the first GetMessageA below really has to wait.
    while (plat::PeekMessageA(&m, nullptr, 0, 0, plat::PM_REMOVE)) {
    }
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        plat::PostMessageA(s.window, plat::WM_USER + 1, 11, 22);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        plat::PostQuitMessage(3);
    });
    // Nothing is queued yet: headless would answer -1 at once; live waits for the poster.
    EXPECT_EQ(plat::GetMessageA(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, plat::WM_USER + 1);
    EXPECT_EQ(m.wParam, 11u);
    // WM_QUIT makes GetMessageA return 0 but still fills in the message, with the exit code 3 in
    // wParam. It is posted by the other thread and must reach this one.
    EXPECT_EQ(plat::GetMessageA(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.message, plat::WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    // The checks above are EXPECT, not ASSERT, so a failure still gets here; destroying an
    // unjoined thread would terminate the program. The thread also uses s by reference and must
    // end before it does.
    poster.join();
}
