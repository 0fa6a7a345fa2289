// Shape rasterisation of the headless GDI (see raster.h for the rules).
#include "platform/headless/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>

namespace plat::headless::detail {
namespace {

// Elliptic boxes up to this size are worked out; the 64-bit error terms of the ellipse algorithm
// would overflow not far beyond (and Wine's own allocations fail first).
constexpr long long kMaxEllipseExtent = (1LL << 20) - 1;

// Far-away end points of a slanted one-pixel line are divided by 8 first, as Wine does to keep
// its error terms in range.
Point64 Cropped(Point64 p) {
    constexpr long long kLimit = 0x10000000;
    if (p.x >= kLimit || p.x <= -kLimit || p.y >= kLimit || p.y <= -kLimit) {
        p.x /= 8;
        p.y /= 8;
    }
    return p;
}

// Octants numbered clockwise from the positive x axis (y grows downwards), 1 to 8.
int OctantOf(long long dx, long long dy) {
    if (dy > 0) {
        if (dx > 0) return dx > dy ? 1 : 2;
        return -dx > dy ? 4 : 3;
    }
    if (dx < 0) return -dx > -dy ? 5 : 6;
    return dx > -dy ? 8 : 7;
}

// top.x + ceil(k * dx / dy) for 0 <= k < dy: the x of an edge k rows below its top.
long long EdgeX(Point64 top, long long dx, long long dy, long long k) {
#if defined(__SIZEOF_INT128__)
    const __int128 n = static_cast<__int128>(k) * dx;
    __int128 q = n / dy;
    if (n % dy != 0 && n > 0) ++q;
    return top.x + static_cast<long long>(q);
#else
    return top.x + static_cast<long long>(std::ceil(static_cast<long double>(k) * dx / dy));
#endif
}

struct Edge {
    Point64 top;
    long long dx;
    long long dy;      // > 0: rows top.y .. top.y + dy - 1
    bool clockwise;    // drawn downwards
};

struct Crossing {
    long long x;
    bool clockwise;
};

// Zingl's algorithm over the lower half of an ellipse of width x height (both >= 2): calls
// row(i, inset) for each row i in [0, height), the row spanning [inset, width - inset) of the box.
// In boxes at least 2 (width - 1)^2 tall the algorithm stops before the last rows (Wine leaves
// them undefined); they take the narrowest span reached, so the ends stay pointed, not cut off.
template <class Row>
void EllipticRows(long long width, long long height, Row row) {
    const long long a = width - 1, b = height - 1;
    const long long asq = 8 * a * a, bsq = 8 * b * b;
    long long dx = 4 * b * b * (1 - a);
    long long dy = 4 * a * a * (1 + b % 2);
    long long err = dx + dy + a * a * (b % 2);
    const long long half = height / 2;
    // Row y of the lower half also gives its mirror b - y when that falls in the upper half.
    const auto emit = [&](long long y, long long inset) {
        row(y, inset);
        if (b - y < half) row(b - y, inset);
    };
    long long x = 0, y = half, inset = 0;
    emit(y, 0);
    while (x <= width / 2 && y < b) {
        const long long e2 = 2 * err;
        if (e2 >= dx) {
            ++x;
            dx += bsq;
            err += dx;
        }
        if (e2 <= dy) {
            ++y;
            dy += asq;
            err += dy;
            inset = x;
            emit(y, inset);
        }
    }
    while (y < b) emit(++y, inset);
}

// The points of the first quadrant of a width x height ellipse, counterclockwise from the x axis,
// relative to the box's top left corner with y growing upwards from the centre row.
void FirstQuadrant(long long width, long long height, std::vector<Point64>& out) {
    const long long a = width - 1, b = height - 1;
    const long long asq = 8 * a * a, bsq = 8 * b * b;
    long long dx = 4 * b * b * (1 - a);
    long long dy = 4 * a * a * (1 + b % 2);
    long long err = dx + dy + a * a * (b % 2);
    Point64 pt{a, height / 2};
    while (pt.x >= width / 2) {
        const long long e2 = 2 * err;
        out.push_back(pt);
        if (e2 >= dx) {
            --pt.x;
            dx += bsq;
            err += dx;
        }
        if (e2 <= dy) {
            ++pt.y;
            dy += asq;
            err += dy;
        }
    }
}

// Rounded half away from zero, as the wide-pen geometry rounds its corners.
long long RoundAway(double v) { return static_cast<long long>(v > 0 ? v + 0.5 : v - 0.5); }

// The band a wide pen draws along one segment (not its ends). Nothing for a zero-length one.
bool AddWideSegment(Coverage& c, Point64 p1, Point64 p2, long long width, std::uint8_t flag) {
    const long long dx = p2.x - p1.x, dy = p2.y - p1.y;
    if (dx == 0 && dy == 0) return false;
    if (dy == 0) {
        const long long top = p1.y - width / 2;
        c.AddRect(std::min(p1.x, p2.x), top, std::max(p1.x, p2.x), top + width, flag);
        return true;
    }
    if (dx == 0) {
        const long long left = p1.x - width / 2;
        c.AddRect(left, std::min(p1.y, p2.y), left + width, std::max(p1.y, p2.y), flag);
        return true;
    }
    const double length = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
    const double widthX = static_cast<double>(width) * static_cast<double>(std::llabs(dy)) / length;
    const double widthY = static_cast<double>(width) * static_cast<double>(std::llabs(dx)) / length;
    Point64 narrow{RoundAway(widthX / 2), RoundAway(widthY / 2)};
    Point64 wide{RoundAway((widthX + 1) / 2), RoundAway((widthY + 1) / 2)};
    if (dx < 0) {
        wide.y = -wide.y;
        narrow.y = -narrow.y;
    }
    if (dy < 0) {
        std::swap(narrow, wide);
        wide.x = -wide.x;
        narrow.x = -narrow.x;
    }
    const std::vector<Point64> band = {{p1.x - narrow.x, p1.y + narrow.y},
                                       {p1.x + wide.x, p1.y - wide.y},
                                       {p2.x + wide.x, p2.y - wide.y},
                                       {p2.x - narrow.x, p2.y + narrow.y}};
    AddPolygon(c, band, 1 /* ALTERNATE */, flag);
    return true;
}

struct Disc {
    long long offset;  // of the box's left and top edges from the centre
    std::vector<long long> insets;  // per row; -1: the row is empty
};

// The disc of a wide pen's joints and caps: the elliptic area of the box
// [-(w / 2), (w + 1) / 2) around the point.
Disc PenDisc(long long width) {
    Disc d{-(width / 2), std::vector<long long>(static_cast<std::size_t>(width), -1)};
    EllipticRows(width, width, [&](long long i, long long inset) { d.insets[static_cast<std::size_t>(i)] = inset; });
    return d;
}

void AddDisc(Coverage& c, const Disc& d, Point64 at, long long width, std::uint8_t flag) {
    const long long left = at.x + d.offset, top = at.y + d.offset;
    const RECT& box = c.Box();
    if (top + width <= box.top || top >= box.bottom || left + width <= box.left || left >= box.right) return;
    // Only the rows inside the box.
    const std::size_t from = static_cast<std::size_t>(std::max<long long>(0, box.top - top));
    const std::size_t to = static_cast<std::size_t>(std::min<long long>(static_cast<long long>(d.insets.size()), box.bottom - top));
    for (std::size_t i = from; i < to; ++i) {
        const long long inset = d.insets[i];
        if (inset >= 0) c.AddSpan(top + static_cast<long long>(i), left + inset, left + width - inset, flag);
    }
}

}  // namespace

Coverage::Coverage(const RECT& box) : box_(box) {
    if (box.right <= box.left || box.bottom <= box.top) {
        box_ = RECT{0, 0, 0, 0};
        return;
    }
    width_ = static_cast<std::size_t>(static_cast<long long>(box.right) - box.left);
    height_ = static_cast<std::size_t>(static_cast<long long>(box.bottom) - box.top);
    try {
        flags_.assign(width_ * height_, 0);
    } catch (const std::bad_alloc&) {
        valid_ = false;
        width_ = height_ = 0;
        box_ = RECT{0, 0, 0, 0};
    }
}

void Coverage::AddSpan(long long y, long long left, long long right, std::uint8_t flag) {
    if (y < box_.top || y >= box_.bottom) return;
    left = std::max<long long>(left, box_.left);
    right = std::min<long long>(right, box_.right);
    if (left >= right) return;
    std::uint8_t* row = &flags_[static_cast<std::size_t>(y - box_.top) * width_];
    for (long long x = left; x < right; ++x) row[x - box_.left] |= flag;
}

void Coverage::AddRect(long long left, long long top, long long right, long long bottom, std::uint8_t flag) {
    top = std::max<long long>(top, box_.top);
    bottom = std::min<long long>(bottom, box_.bottom);
    for (long long y = top; y < bottom; ++y) AddSpan(y, left, right, flag);
}

void AddThinLine(Coverage& c, Point64 a, Point64 b, std::uint8_t flag) {
    if (c.Empty()) return;
    // Level and upright lines: the run from a up to b, b left out.
    if (a.y == b.y) {
        if (a.x <= b.x) c.AddSpan(a.y, a.x, b.x, flag);
        else c.AddSpan(a.y, b.x + 1, a.x + 1, flag);
        return;
    }
    if (a.x == b.x) {
        if (a.y <= b.y) c.AddRect(a.x, a.y, a.x + 1, b.y, flag);
        else c.AddRect(a.x, b.y + 1, a.x + 1, a.y + 1, flag);
        return;
    }
    const Point64 p = Cropped(a), q = Cropped(b);
    const long long dx = q.x - p.x, dy = q.y - p.y;
    const int octant = OctantOf(dx, dy);
    const bool xMajor = octant == 1 || octant == 4 || octant == 5 || octant == 8;
    const long long bias = octant == 3 || octant == 5 || octant == 6 || octant == 8 ? 1 : 0;
    const long long xInc = octant == 1 || octant == 2 || octant == 7 || octant == 8 ? 1 : -1;
    const long long yInc = octant <= 4 ? 1 : -1;
    const long long major = xMajor ? std::llabs(dx) : std::llabs(dy);
    const long long minor = xMajor ? std::llabs(dy) : std::llabs(dx);
    if (major == 0) return;
    // Step k (0 .. major - 1) moves k along the major axis and n(k) along the minor one, n(k) in
    // closed form so that only the steps inside the box are visited.
    const RECT& box = c.Box();
    const long long start = xMajor ? p.x : p.y, inc = xMajor ? xInc : yInc;
    const long long lo = xMajor ? box.left : box.top, hi = xMajor ? box.right : box.bottom;
    long long k0 = inc > 0 ? lo - start : start - (hi - 1);
    long long k1 = inc > 0 ? hi - start : start - lo + 1;
    k0 = std::max(k0, 0LL);
    k1 = std::min(k1, major);
    for (long long k = k0; k < k1; ++k) {
        const long long n = (2 * k * minor + bias + major - 1) / (2 * major);
        if (xMajor) c.AddPixel(p.x + k * xInc, p.y + n * yInc, flag);
        else c.AddPixel(p.x + n * xInc, p.y + k * yInc, flag);
    }
}

void AddThinLines(Coverage& c, const std::vector<Point64>& points, bool close, std::uint8_t flag) {
    if (points.size() < 2) return;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) AddThinLine(c, points[i], points[i + 1], flag);
    if (close) AddThinLine(c, points.back(), points.front(), flag);
}

void AddWideLines(Coverage& c, const std::vector<Point64>& points, bool close, long long width, std::uint8_t flag) {
    if (points.size() < 2 || c.Empty()) return;
    // Repeated points at either end do not count (as long as two points are left).
    std::size_t first = 0, count = points.size();
    const auto same = [&](std::size_t i, std::size_t j) { return points[i].x == points[j].x && points[i].y == points[j].y; };
    while (count > 2 && same(first, first + 1)) ++first, --count;
    while (count > 2 && same(first + count - 1, first + count - 2)) --count;
    const auto at = [&](std::size_t i) { return points[first + i % count]; };
    // Pens too wide to work out a disc for get no round ends (Wine's disc region cannot be made
    // then either).
    const Disc disc = width <= kMaxEllipseExtent ? PenDisc(width) : Disc{0, {}};

    if (!close) {
        AddDisc(c, disc, at(0), width, flag);
        AddDisc(c, disc, at(count - 1), width, flag);
        if (count == 2) {
            AddWideSegment(c, at(0), at(1), width, flag);
            return;
        }
    }
    const std::size_t segments = close ? count : count - 1;
    AddWideSegment(c, at(0), at(1), width, flag);
    for (std::size_t i = 1; i + 1 < segments; ++i)
        if (AddWideSegment(c, at(i), at(i + 1), width, flag)) AddDisc(c, disc, at(i), width, flag);
    AddWideSegment(c, at(segments - 1), at(segments), width, flag);
    AddDisc(c, disc, at(segments - 1), width, flag);
    if (close) AddDisc(c, disc, at(0), width, flag);
}

void AddPolygon(Coverage& c, const std::vector<Point64>& points, int mode, std::uint8_t flag) {
    if (points.size() < 2 || c.Empty()) return;
    std::vector<Edge> edges;
    edges.reserve(points.size());
    long long yMin = 0, yMax = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point64 prev = points[i == 0 ? points.size() - 1 : i - 1], cur = points[i];
        if (prev.y == cur.y) continue;  // level edges bound nothing
        const bool down = prev.y < cur.y;
        const Point64 top = down ? prev : cur, bottom = down ? cur : prev;
        if (edges.empty()) yMin = top.y, yMax = bottom.y;
        yMin = std::min(yMin, top.y);
        yMax = std::max(yMax, bottom.y);
        edges.push_back(Edge{top, bottom.x - top.x, bottom.y - top.y, down});
    }
    if (edges.empty()) return;
    const RECT& box = c.Box();
    const long long y0 = std::max<long long>(yMin, box.top), y1 = std::min<long long>(yMax, box.bottom);
    std::vector<Crossing> crossings;
    for (long long y = y0; y < y1; ++y) {
        crossings.clear();
        for (const Edge& e : edges)
            if (y >= e.top.y && y < e.top.y + e.dy) crossings.push_back(Crossing{EdgeX(e.top, e.dx, e.dy, y - e.top.y), e.clockwise});
        std::sort(crossings.begin(), crossings.end(), [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
        if (mode == 2 /* WINDING */) {
            int winding = 0;
            long long start = 0;
            for (const Crossing& x : crossings) {
                const int before = winding;
                winding += x.clockwise ? 1 : -1;
                if (before == 0 && winding != 0) start = x.x;
                else if (before != 0 && winding == 0) c.AddSpan(y, start, x.x, flag);
            }
        } else {
            for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) c.AddSpan(y, crossings[i].x, crossings[i + 1].x, flag);
        }
    }
}

bool AddEllipticArea(Coverage& c, long long left, long long top, long long right, long long bottom,
                     std::uint8_t flag) {
    const long long width = right - left, height = bottom - top;
    if (width <= 0 || height <= 0) return true;
    if (width < 2 || height < 2) {
        c.AddRect(left, top, right, bottom, flag);
        return true;
    }
    if (width > kMaxEllipseExtent || height > kMaxEllipseExtent) return false;
    if (c.Empty()) return true;
    EllipticRows(width, height, [&](long long i, long long inset) { c.AddSpan(top + i, left + inset, right - inset, flag); });
    return true;
}

bool EllipseOutline(long long left, long long top, long long right, long long bottom, std::vector<Point64>& out) {
    const long long width = right - left, height = bottom - top;
    out.clear();
    if (width > kMaxEllipseExtent || height > kMaxEllipseExtent) return false;
    try {
        std::vector<Point64> quadrant;
        FirstQuadrant(width, height, quadrant);
        // Counterclockwise (the DC's arc direction): the quadrant is the upper right one.
        for (Point64& p : quadrant) p = Point64{left + p.x, top + height - 1 - p.y};
        // Mirrored left to right, then the whole upper half top to bottom, each time reversing
        // the order so that the outline runs on; an odd width or height shares its middle point.
        const auto mirror = [](std::vector<Point64>& pts, bool shareMiddle, auto reflect) {
            const std::size_t n = pts.size();
            const std::size_t end = 2 * n - 1 - (shareMiddle ? 1 : 0);
            std::vector<Point64> all(end + 1);
            for (std::size_t i = 0; i < n; ++i) all[i] = pts[i];
            for (std::size_t i = 0; i < n; ++i) all[end - i] = reflect(pts[i]);
            pts.swap(all);
        };
        mirror(quadrant, width % 2 != 0, [&](Point64 p) { return Point64{left + right - 1 - p.x, p.y}; });
        mirror(quadrant, height % 2 != 0, [&](Point64 p) { return Point64{p.x, top + bottom - 1 - p.y}; });
        out.swap(quadrant);
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
    return true;
}

}  // namespace plat::headless::detail
