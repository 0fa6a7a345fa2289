// The game API's events and state from the window messages a system gives its window (posted or
// sent here as the system would), on either platform.
#include <gtest/gtest.h>

#include <vector>

#include "korvel/game.h"
#include "platform/plat_input.h"
#include "platform/plat_mci.h"
#include "platform/plat_window_class.h"

using namespace korvel;

namespace {

struct OpenGame {
    Game* game;
    plat::HWND window = nullptr;
    OpenGame() {
        GameOptions o;
        o.width = 64;
        o.height = 48;
        o.framesPerSecond = 0;
        game = Game::Open(o);
        if (game != nullptr) window = static_cast<plat::HWND>(game->World()->window);
    }
    ~OpenGame() { delete game; }
    std::vector<GameEvent> Events() {
        std::vector<GameEvent> out;
        for (GameEvent e; game->PollEvent(e);)
            if (e.type != GameEventType::FocusGained && e.type != GameEventType::FocusLost && e.type != GameEventType::MouseMove)
                out.push_back(e);
        return out;
    }
};

plat::LPARAM KeyBits(int scan, bool up, bool repeat = false) {
    std::uint32_t l = 1u | (static_cast<std::uint32_t>(scan) << 16);
    if (up || repeat) l |= 1u << 30;
    if (up) l |= 1u << 31;
    return static_cast<plat::LPARAM>(static_cast<std::int32_t>(l));
}

}  // namespace

TEST(GameApi, KeysAreHeldPressedAndReportedInOrder) {
    OpenGame g;
    ASSERT_NE(g.game, nullptr);
    ASSERT_TRUE(g.game->NextFrame());
    g.Events();
    // Keys without characters, and a character posted as typed text would come: on Windows
    // TranslateMessage makes characters of character keys, on Linux the devices' text does.
    plat::PostMessageA(g.window, plat::WM_KEYDOWN, plat::VK_LEFT, KeyBits(0x4B, false));
    plat::PostMessageA(g.window, plat::WM_CHAR, 'a', 1);
    plat::PostMessageA(g.window, plat::WM_KEYDOWN, plat::VK_LEFT, KeyBits(0x4B, false, true));
    plat::PostMessageA(g.window, plat::WM_KEYDOWN, plat::VK_UP, KeyBits(0x48, false));
    ASSERT_TRUE(g.game->NextFrame());
    EXPECT_TRUE(g.game->KeyDown(keys::Left));
    EXPECT_TRUE(g.game->KeyPressed(keys::Left));
    EXPECT_TRUE(g.game->KeyDown(keys::Up));
    EXPECT_FALSE(g.game->KeyDown(keys::Right));
    const std::vector<GameEvent> e = g.Events();
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].type, GameEventType::KeyDown);
    EXPECT_EQ(e[0].key, keys::Left);
    EXPECT_FALSE(e[0].repeat);
    EXPECT_EQ(e[1].type, GameEventType::Text);
    EXPECT_EQ(e[1].character, 'a');
    EXPECT_TRUE(e[2].repeat);
    EXPECT_EQ(e[3].key, keys::Up);

    plat::PostMessageA(g.window, plat::WM_KEYUP, plat::VK_LEFT, KeyBits(0x4B, true));
    ASSERT_TRUE(g.game->NextFrame());
    EXPECT_FALSE(g.game->KeyDown(keys::Left));
    EXPECT_FALSE(g.game->KeyPressed(keys::Up));  // pressed in the frame before, not this one
    EXPECT_TRUE(g.game->KeyDown(keys::Up));
    // Focus lost: nothing reads as held (its key-ups go elsewhere), and the game hears of it.
    plat::SendMessageA(g.window, plat::WM_KILLFOCUS, 0, 0);
    EXPECT_FALSE(g.game->HasFocus());
    EXPECT_FALSE(g.game->KeyDown(keys::Up));
    bool lost = false;
    for (GameEvent ev; g.game->PollEvent(ev);) lost = lost || ev.type == GameEventType::FocusLost;
    EXPECT_TRUE(lost);
    plat::SendMessageA(g.window, plat::WM_SETFOCUS, 0, 0);
    EXPECT_TRUE(g.game->HasFocus());
}

TEST(GameApi, TheMouseIsTrackedInPlayAreaPixels) {
    OpenGame g;
    ASSERT_NE(g.game, nullptr);
    g.game->NextFrame();
    g.Events();
    plat::PostMessageA(g.window, plat::WM_MOUSEMOVE, 0, (9 << 16) | 12);
    plat::PostMessageA(g.window, plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, (9 << 16) | 12);
    plat::PostMessageA(g.window, plat::WM_LBUTTONUP, 0, (9 << 16) | 12);
    plat::PostMessageA(g.window, plat::WM_LBUTTONDBLCLK, plat::MK_LBUTTON, (9 << 16) | 12);
    plat::PostMessageA(g.window, plat::WM_RBUTTONDOWN, plat::MK_RBUTTON, (3 << 16) | 2);
    plat::PostMessageA(g.window, plat::WM_MOUSEWHEEL, static_cast<plat::WPARAM>(0xFF880000u), 0);
    g.game->NextFrame();
    EXPECT_TRUE(g.game->MouseButton(MOUSE_LEFT));  // down again with the double click
    EXPECT_TRUE(g.game->MouseButton(MOUSE_RIGHT));
    const std::vector<GameEvent> e = g.Events();
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].type, GameEventType::MouseDown);
    EXPECT_EQ(e[0].button, MOUSE_LEFT);
    EXPECT_EQ(e[0].x, 12);
    EXPECT_EQ(e[0].y, 9);
    EXPECT_EQ(e[1].type, GameEventType::MouseUp);
    EXPECT_TRUE(e[2].doubleClick);
    EXPECT_EQ(e[3].button, MOUSE_RIGHT);
    EXPECT_EQ(e[4].type, GameEventType::MouseWheel);
    EXPECT_EQ(e[4].wheel, -1);
    // Sent, so that no move of the system's own pointer comes between.
    plat::SendMessageA(g.window, plat::WM_MOUSEMOVE, 0, (33 << 16) | 44);
    EXPECT_EQ(g.game->MouseX(), 44);
    EXPECT_EQ(g.game->MouseY(), 33);
}

TEST(GameApi, ClosingTheWindowEndsTheLoopAndTheGameCloses) {
    {
        OpenGame g;
        ASSERT_NE(g.game, nullptr);
        EXPECT_TRUE(g.game->NextFrame());
        plat::SendMessageA(g.window, plat::WM_CLOSE, 0, 0);
        EXPECT_TRUE(plat::IsWindow(g.window));  // the game decides when its window goes
        EXPECT_FALSE(g.game->NextFrame());
        bool close = false;
        for (GameEvent ev; g.game->PollEvent(ev);) close = close || ev.type == GameEventType::Close;
        EXPECT_TRUE(close);
    }
    OpenGame again;
    ASSERT_NE(again.game, nullptr);
    EXPECT_TRUE(again.game->NextFrame());
    plat::PostQuitMessage(0);
    EXPECT_FALSE(again.game->NextFrame());
}
