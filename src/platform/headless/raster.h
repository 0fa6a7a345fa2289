// The pixels the headless GDI's shapes cover, worked out in device coordinates the way Wine's DIB
// engine does, rule for rule, so that the conformance tests can compare pixel by pixel:
// - one-pixel lines are Bresenham lines whose ties go towards the end point in octants 3, 5, 6
//   and 8 (the "bias"), the end point left out; clipping never moves a pixel;
// - polygons are scan converted by rows: a row y takes the edges with top <= y < bottom, each at
//   x = top.x + ceil((y - top.y) * dx / dy), and fills [x_left, x_right) between them by the
//   alternate (even-odd) or winding (non-zero) rule;
// - elliptic areas and the outline points of ellipses come from Zingl's integer ellipse
//   algorithm, the areas filling [left, right) x [top, bottom) of their box;
// - wide pens outline each segment (a band of the pen's width, its corners rounded half away from
//   zero) and put a disc of the pen's width on every joint and end.
// A Coverage collects what a shape covers within a box (the part of the target it may change);
// everything outside the box is dropped as it is added, so huge shapes cost only what is visible.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/plat.h"

namespace plat::headless::detail {

struct Point64 {
    long long x;
    long long y;
};

// Flags of a covered pixel: inside the shape, on its outline (the pen wins over the brush).
inline constexpr std::uint8_t kInterior = 1;
inline constexpr std::uint8_t kOutline = 2;

class Coverage {
public:
    // box: device coordinates, right and bottom exclusive; an empty box covers nothing.
    explicit Coverage(const RECT& box);
    // False when the flags could not be allocated (nothing can be drawn then).
    bool Valid() const { return valid_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }
    const RECT& Box() const { return box_; }

    void AddSpan(long long y, long long left, long long right, std::uint8_t flag);  // [left, right)
    void AddRect(long long left, long long top, long long right, long long bottom, std::uint8_t flag);
    void AddPixel(long long x, long long y, std::uint8_t flag) { AddSpan(y, x, x + 1, flag); }
    // The flags at (x, y), a point of the box.
    std::uint8_t At(int x, int y) const {
        return flags_[static_cast<std::size_t>(y - box_.top) * width_ + static_cast<std::size_t>(x - box_.left)];
    }

private:
    RECT box_;
    std::size_t width_ = 0;
    std::size_t height_ = 0;
    std::vector<std::uint8_t> flags_;
    bool valid_ = true;
};

// A one-pixel line from a to b without b (nothing for a = b).
void AddThinLine(Coverage& c, Point64 a, Point64 b, std::uint8_t flag);
// One-pixel lines through the points in turn, and back to the first when close.
void AddThinLines(Coverage& c, const std::vector<Point64>& points, bool close, std::uint8_t flag);
// The outline a pen of width >= 2 draws along the points (round joins; round caps at both ends
// when not closed).
void AddWideLines(Coverage& c, const std::vector<Point64>& points, bool close, long long width, std::uint8_t flag);
// The interior of a polygon (at least two points) by ALTERNATE or WINDING.
void AddPolygon(Coverage& c, const std::vector<Point64>& points, int mode, std::uint8_t flag);
// The elliptic area filling [left, right) x [top, bottom): what CreateEllipticRgn makes of the box
// (left, top, right + 1, bottom + 1). A box narrower or lower than 2 is filled whole. False, with
// nothing added, when the box is too large to work out.
bool AddEllipticArea(Coverage& c, long long left, long long top, long long right, long long bottom,
                     std::uint8_t flag);
// The closed outline that Ellipse strokes for the box [left, right) x [top, bottom) (width and
// height above 2). False when the box is too large.
bool EllipseOutline(long long left, long long top, long long right, long long bottom, std::vector<Point64>& out);

}  // namespace plat::headless::detail
