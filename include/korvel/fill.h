/// @file
/// Fill objects: how an area is painted (a solid colour, a banded two-colour gradient, a tiled
/// surface), used by the shape methods of cSurface that take fills and by callers directly.
///
/// The classes have fixed table layouts shared with callers: slot 0 is an ordinary virtual standing
/// for the deleting destructor (bit 0 of flags frees the memory, bit 1 destroys an array made with
/// new[] whose element count precedes the first element), never a C++ virtual destructor. Objects
/// are plain values that callers make on the stack or the heap and pass by pointer; copies are
/// member-wise.
///
/// Every fill operation takes the target as a cSurface and rectangles in its wrapper coordinates
/// (right and bottom exclusive). avoidBlack keeps the paint off pure black, which the shape methods
/// use as the transparent colour of their scratch surfaces.
#pragma once

#include "korvel/abi.h"

namespace korvel {

class cSurface;

/// Colour 0 becomes 8 (the darkest red that stays non-zero at 15 and 16 bits).
inline constexpr Colour kNonBlack = 8;

class KORVEL_API cFill {
public:
    cFill() = default;
    cFill(const cFill&) = default;
    cFill& operator=(const cFill&) = default;
    ~cFill() = default;

    /* 0 */ virtual cFill* DeletingDestructor(u32 flags);
    /// Moves the fill's phase; the previous origin packed as (y << 16) | (x & 0xFFFF). The base and
    /// the solid fill have no origin: no effect, 0.
    /* 1 */ virtual u32 SetFillOrigin(i32 x, i32 y);
    /// Paints the whole surface as if it were part of an area of extentWidth x extentHeight that
    /// starts at the fill's origin (only the gradient uses the extent). 1, or 0 when nothing could
    /// be painted.
    /* 2 */ virtual int FillSurface(cSurface* surface, i32 extentWidth, i32 extentHeight, int avoidBlack);
    /* 3 */ virtual int FillArea(cSurface* surface, i32 left, i32 top, i32 right, i32 bottom, int avoidBlack) = 0;
};

class KORVEL_API cFillSolid : public cFill {
public:
    explicit cFillSolid(Colour colour);
    cFillSolid(const cFillSolid&) = default;
    cFillSolid& operator=(const cFillSolid&) = default;
    ~cFillSolid() = default;

    cFill* DeletingDestructor(u32 flags) override;
    /// cSurface::FillRect with the colour: its result.
    int FillArea(cSurface* surface, i32 left, i32 top, i32 right, i32 bottom, int avoidBlack) override;

    Colour colour;
};

/// Bands from colour1 towards colour2 (never reaching it): one band per step of the channel that
/// changes most, top to bottom when vertical, else left to right. Painted through the surface's
/// device context: 0 on surfaces without one.
class KORVEL_API cFillGradient : public cFill {
public:
    cFillGradient(Colour colour1, Colour colour2, u32 vertical, i32 originX, i32 originY);
    cFillGradient(const cFillGradient&) = default;
    cFillGradient& operator=(const cFillGradient&) = default;
    ~cFillGradient() = default;

    cFill* DeletingDestructor(u32 flags) override;
    u32 SetFillOrigin(i32 x, i32 y) override;
    /// The gradient laid over the extent (along its axis) from the origin on, of which the surface
    /// shows the start: an extent far larger than the surface shows colour1 alone.
    int FillSurface(cSurface* surface, i32 extentWidth, i32 extentHeight, int avoidBlack) override;
    /// The whole gradient within the rectangle.
    int FillArea(cSurface* surface, i32 left, i32 top, i32 right, i32 bottom, int avoidBlack) override;

    i32 originX;
    i32 originY;
    Colour colour1;
    Colour colour2;
    u32 vertical;
};

/// Tiles a pattern surface, which the fill refers to without owning it: pixel (x, y) shows the
/// pattern's pixel ((x + originX) mod width, (y + originY) mod height). 0 without a pattern.
class KORVEL_API cFillPattern : public cFill {
public:
    cFillPattern(cSurface* pattern, i32 originX, i32 originY);
    cFillPattern(const cFillPattern&) = default;
    cFillPattern& operator=(const cFillPattern&) = default;
    ~cFillPattern() = default;

    cFill* DeletingDestructor(u32 flags) override;
    u32 SetFillOrigin(i32 x, i32 y) override;
    int FillArea(cSurface* surface, i32 left, i32 top, i32 right, i32 bottom, int avoidBlack) override;

    cSurface* pattern;
    i32 originX;
    i32 originY;
};

#if KORVEL_ABI32
static_assert(sizeof(cFill) == 4 && sizeof(cFillSolid) == 8, "fill layouts are shared with callers");
static_assert(sizeof(cFillGradient) == 24 && sizeof(cFillPattern) == 16, "fill layouts are shared with callers");
#endif

/// Entry point 771: replaces a colour of 0 by 8 in place; the pointer (null stays null).
KORVEL_API Colour* NonBlackColor(Colour* colour);

}  // namespace korvel
