// A program that knows only include/korvel: it opens a game window with a world, runs frames,
// draws, moves a sprite, plays a sound effect from memory, and closes; exits 0 when all of it
// worked. Built and run on Linux (libkorvel.so) and under Wine (the static library).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "korvel/game.h"
#include "korvel/image.h"
#include "korvel/sprite.h"

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++failures;
}

// A wave file image: 0.1 s of a square wave, 8 bits mono at 8000 Hz.
std::vector<unsigned char> Beep() {
    const unsigned samples = 800;
    std::vector<unsigned char> w(44 + samples);
    auto put32 = [&](std::size_t at, unsigned v) {
        for (int i = 0; i < 4; ++i) w[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
    };
    auto put16 = [&](std::size_t at, unsigned v) {
        w[at] = static_cast<unsigned char>(v), w[at + 1] = static_cast<unsigned char>(v >> 8);
    };
    std::memcpy(&w[0], "RIFF", 4);
    put32(4, 36 + samples);
    std::memcpy(&w[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, 8000);
    put32(28, 8000);
    put16(32, 1);
    put16(34, 8);
    std::memcpy(&w[36], "data", 4);
    put32(40, samples);
    for (unsigned i = 0; i < samples; ++i) w[44 + i] = (i / 10) % 2 ? 0xC0 : 0x40;
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    korvel::GameOptions options;
    options.title = "public API";
    options.width = 160;
    options.height = 120;
    options.framesPerSecond = 200;
    options.soundFilterFolder = argc > 1 ? argv[1] : nullptr;
    korvel::Game* game = korvel::Game::Open(options);
    Check(game != nullptr, "a game window opens");
    if (game == nullptr) return 1;
    Check(korvel::Game::Open(options) == nullptr, "one game at a time");
    Check(game->Screen() != nullptr && game->Screen()->GetWidth() == 160 && game->Screen()->GetHeight() == 120,
          "its display surface has the play area's size");

    // A sprite from a 16 x 16 image of the image bank, moved one pixel a frame.
    std::vector<unsigned char> pixels(16 * 16 * 4, 0xFF);
    const korvel::u32 image = korvel::AddImage(game->Context(), 16, 16, 0, 0, 0, 0, 0, 0, pixels.data(), nullptr);
    Check(image != 0, "an image is added to the bank");
    korvel::Sprite* sprite = korvel::AddSprite(game->World(), 10, 10, image, 1, 0, 0, 0, 0);
    Check(sprite != nullptr, "a sprite is added to the world");
    int frames = 0;
    while (game->NextFrame() && frames < 10) {
        for (korvel::GameEvent e; game->PollEvent(e);) {
        }
        korvel::EraseSprites(game->World());
        korvel::SetSpritePosition(game->World(), sprite, 10 + frames, 10, image);
        korvel::PrepareSprites(game->World());
        korvel::DrawSprites(game->World());
        ++frames;
    }
    Check(frames == 10 && game->FrameCount() == 11, "frames run at the chosen rate until stopped");
    Check(!game->KeyDown(korvel::keys::Left) && !game->KeyPressed('A'), "no key is down");
    korvel::u32 colour = 0, behind = 1;
    game->Screen()->GetPixel(19 + 8, 18, &colour);
    game->Screen()->GetPixel(5, 18, &behind);
    Check(colour != 0 && behind == 0, "the sprite was drawn where it moved");

    const std::vector<unsigned char> beep = Beep();
    const korvel::u32 sound = game->AddSound("beep", beep.data(), static_cast<korvel::u32>(beep.size()));
    Check(sound != 0, "a sound effect is added");
    if (options.soundFilterFolder != nullptr) {
        const int channel = game->PlaySound(sound, 3, 80, -50);
        std::printf("sound effect on channel %d\n", channel);
        Check(channel == 3 || channel == 0, "a sound effect plays on the channel asked for (or no device)");
    }
    game->Quit();
    Check(!game->NextFrame(), "Quit ends the frame loop");
    delete game;
    game = korvel::Game::Open(options);
    Check(game != nullptr, "a game opens again once the first is closed");
    delete game;
    std::printf("%d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}
