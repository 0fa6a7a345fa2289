// What the sprite list and the context share with the display worlds.
#pragma once

#include "korvel/world.h"

namespace korvel::detail {

// Selects the context's palette into the world's window DC (unless another world holds the
// display in a changed mode without display flag 0x02) and gives it to the display surface.
void BindWorldPalette(SpriteWorld* world);

// Frees the world's record and everything it owns, without touching its window.
void FreeWorld(SpriteWorld* world);

}  // namespace korvel::detail
