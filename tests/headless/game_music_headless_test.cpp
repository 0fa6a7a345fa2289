// The game's music loops on Linux, where the sequencer queues its notifications: the frame loop
// forwards them as the window would get them, and the library counts the loops.
#include <gtest/gtest.h>

#include <string>

#include "korvel/game.h"
#include "platform/headless_mci_control.h"
#include "platform/headless_sound_control.h"
#include "unit/plugin_test_support.h"
#include "unit/sound_bank_test_support.h"

using namespace korvel;

TEST(GameMusic, LoopsAreCountedFromTheSequencersNotifications) {
    ASSERT_TRUE(plat::headless::UseManualAudioClock(true));
    while (plat::headless::TakeMciNotification(nullptr)) {
    }
    test::PluginFolder folder({}, "_music");
    folder.Write("song.mid", test::MidiFile(500000, 480));  // 500 ms
    GameOptions o;
    o.width = 32;
    o.height = 32;
    o.framesPerSecond = 0;
    Game* game = Game::Open(o);
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(game->PlayMusic(folder.Joined("song.mid").c_str(), 2));
    EXPECT_TRUE(game->MusicPlaying());
    plat::headless::AdvanceAudioClock(600);
    game->NextFrame();  // the first loop's end: it plays again
    EXPECT_TRUE(game->MusicPlaying());
    plat::headless::AdvanceAudioClock(600);
    game->NextFrame();  // the second: done
    EXPECT_FALSE(game->MusicPlaying());
    EXPECT_FALSE(game->PlayMusic(nullptr));
    delete game;
    EXPECT_EQ(plat::headless::OpenMciDevices(), 0u);
    EXPECT_TRUE(plat::headless::UseManualAudioClock(false));
}
