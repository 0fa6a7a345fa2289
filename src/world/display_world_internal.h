// What the sprite list and the context share with the display worlds.
#pragma once

#include <new>

#include "korvel/surface.h"
#include "korvel/world.h"

namespace korvel::detail {

// Selects the context's palette into the world's window DC (unless another world holds the
// display in a changed mode without display flag 0x02) and gives it to the display surface.
void BindWorldPalette(SpriteWorld* world);

// Frees the world's record and everything it owns (its sprites first), without touching its window.
void FreeWorld(SpriteWorld* world);

// The value a world stores for a caller's colour: the context palette's index for it when the
// palette holds exactly that colour, else the colour itself.
u32 WorldColourValue(BankSet* context, u32 colour);

// A surface over an implementation it does not own (a snapshot record's, a sprite's).
struct BorrowedSurface {
    explicit BorrowedSurface(cSurfaceImpl* impl) { surface.Attach(impl); }
    ~BorrowedSurface() { new (&surface) cSurface(); }  // forgets impl without destroying it
    BorrowedSurface(const BorrowedSurface&) = delete;
    BorrowedSurface& operator=(const BorrowedSurface&) = delete;
    cSurface surface;
};

// A world's surface as world coordinates (dirty rectangles, play area, sprite places, the window's
// client area) address it: its implementation's own pixels, whatever origin a caller set on the
// cSurface.
struct WorldPixels : BorrowedSurface {
    explicit WorldPixels(cSurface* s) : BorrowedSurface(s->GetImpl()) {}
};

}  // namespace korvel::detail
