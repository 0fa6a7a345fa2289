// The world's menu and what a world draws through its display surface's DC: text in a
// rectangle, rubber bands and polylines with the world's pen and line settings.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "korvel/surface.h"
#include "korvel/world.h"
#include "platform/plat.h"
#include "platform/plat_display.h"
#include "platform/plat_draw.h"
#include "platform/plat_mdi.h"
#include "platform/plat_text.h"

namespace korvel {
namespace {

// Sets the window's menu and draws text, frames and polylines into the world's display surface,
// then reports the touched area through AddDirtyRect. Line drawing borrows the surface's DC
// through a scoped object that selects the world's pen and raster operation and puts the old ones
// back. That scope closes before the dirty rectangles are added, so the DC is already released by
// then. Without a display surface the drawing functions do nothing.
constexpr u32 kMeasureOnly = 0x8000;  // DrawWorldText: measure the height, draw nothing
constexpr u32 kKeepPrefixes = 0x4000;
constexpr u32 kDtCalcRect = 0x400, kDtNoPrefix = 0x800, kDtWordBreakExpandTabs = 0x50;

// The display surface's DC with the world's pen and drawing mode selected, restored on leaving.
class WorldLineDC {
public:
    // Construction can fail quietly: with no surface or no DC, dc() stays null and the user must
    // test it before drawing.
    explicit WorldLineDC(SpriteWorld* world) : surface_(world->displaySurface) {
        if (surface_ == nullptr) return;
        dc_ = static_cast<plat::HDC>(surface_->GetDC());
        if (dc_ == nullptr) return;
        // Without a world pen oldPen_ stays null; the DC's own pen then draws and there is nothing
        // to put back.
        if (world->pen != nullptr) oldPen_ = plat::SelectObject(dc_, static_cast<plat::HGDIOBJ>(world->pen));
        oldRop_ = plat::SetROP2(dc_, world->lineRasterOp);
    }
    // The old pen and mode go back while the DC is still held, since ReleaseDC ends its use. A 0
    // from SetROP2 means that the call failed, so there is no mode to restore.
    ~WorldLineDC() {
        if (dc_ == nullptr) return;
        if (oldRop_ != 0) plat::SetROP2(dc_, oldRop_);
        if (oldPen_ != nullptr) plat::SelectObject(dc_, oldPen_);
        surface_->ReleaseDC(dc_);
    }
    // A copy would release the same DC twice.
    WorldLineDC(const WorldLineDC&) = delete;
    WorldLineDC& operator=(const WorldLineDC&) = delete;
    plat::HDC dc() const { return dc_; }

private:
    cSurface* surface_;
    plat::HDC dc_ = nullptr;
    plat::HGDIOBJ oldPen_ = nullptr;
    int oldRop_ = 0;
};

}  // namespace

void* SetWorldMenu(SpriteWorld* world, void* menu, u32 value) {
    if (world == nullptr) return nullptr;
    void* old = world->menu;
    // Without a window the menu is only recorded, and the frame height stays as it is.
    const bool set = world->window != nullptr &&
                     plat::SetMenu(static_cast<plat::HWND>(world->window), static_cast<plat::HMENU>(menu));
    world->menu = menu;
    world->menuValue = value;
    // The menu bar is part of the frame; a window that refused the menu has none.
    if (set && (old == nullptr) != (menu == nullptr)) {
        // The height changes only when a bar appears or goes. With a 20 pixel bar, going from no
        // menu to a menu adds 20 and removing it takes 20 off; swapping one menu for another
        // changes nothing.
        const i32 bar = plat::GetSystemMetrics(plat::SM_CYMENU);
        world->frameHeight += menu != nullptr ? bar : -bar;
    }
    // Returns the new menu, even if the window refused it. The previous one is neither destroyed
    // nor handed back here.
    return menu;
}

int DrawWorldText(SpriteWorld* world, void* font, i32* rect, const char* text, u32 colour, u32 flags) {
    if (world == nullptr || world->displaySurface == nullptr || rect == nullptr || text == nullptr) return 0;
    cSurface* display = world->displaySurface;
    if (flags & kMeasureOnly) {
        // Only bits 0x27 of the caller's flags survive: 0x8001 becomes 0xC51, and 0xC001, which
        // keeps prefixes, becomes 0x451.
        const u32 format = (flags & 0x27) | kDtWordBreakExpandTabs | kDtCalcRect |
                           ((flags & kKeepPrefixes) ? 0 : kDtNoPrefix);
        // Measuring may move the right edge to fit the text, so it is put back and the caller
        // keeps its width.
        const i32 right = rect[2];
        const int height = display->DrawTextRect(text, -1, rect, format, colour, font, 1, 0, 0, 0, 0, 0, 8);
        rect[2] = right;
        return height;
    }
    const int height = display->DrawTextRect(text, -1, rect, flags, colour, font, 1, 0, 0, 0, 0, 0, 8);
    // The whole rectangle is marked, however little of it the text covers.
    AddDirtyRect(world, rect[0], rect[1], rect[2], rect[3]);
    return height;
}

void DrawWorldRubberBand(SpriteWorld* world, const i32* rect) {
    if (world == nullptr || rect == nullptr || world->displaySurface == nullptr) return;
    const i32 left = rect[0], top = rect[1], right = rect[2], bottom = rect[3];
    {
        WorldLineDC line(world);
        if (line.dc() == nullptr) return;
        // DrawFocusRect works by XOR, so drawing the same rectangle a second time erases it.
        if (world->lineRasterOp == plat::R2_XORPEN && world->penThickness == 0) {
            const plat::RECT r{left, top, right, bottom};
            plat::DrawFocusRect(line.dc(), &r);
        } else {
            // Rectangle fills its inside with the current brush; the null brush leaves the picture
            // there alone.
            plat::HGDIOBJ oldBrush = plat::SelectObject(line.dc(), plat::GetStockObject(plat::NULL_BRUSH));
            plat::Rectangle(line.dc(), left, top, right, bottom);
            if (oldBrush != nullptr) plat::SelectObject(line.dc(), oldBrush);
        }
    }
    // Marks four strips and leaves the inside out. For 10, 10, 110, 60 and thickness 0 the top
    // strip is 10, 10, 110, 11 and the right one 109, 11, 110, 59; the side strips skip the
    // corners already covered.
    const i32 a = world->penThickness + 1;
    AddDirtyRect(world, left, top, right, top + a);
    AddDirtyRect(world, right - a, top + a, right, bottom - a);
    AddDirtyRect(world, left, bottom - a, right, bottom);
    AddDirtyRect(world, left, top + a, left + a, bottom - a);
}

void DrawWorldRubberBand16(SpriteWorld* world, const i16* rect) {
    if (rect == nullptr) return;
    // Inclusive corners; the rubber band takes right and bottom outside it.
    const i32 r[4] = {rect[0], rect[1], rect[2] + 1, rect[3] + 1};
    DrawWorldRubberBand(world, r);
}

void DrawWorldPolyline(SpriteWorld* world, const i32* points, i32 count) {
    if (world == nullptr || points == nullptr || count < 1 || count == INT_MAX || world->displaySurface == nullptr)
        return;
    // The count is of segments, so 3 segments need 4 points, or 8 values. INT_MAX is turned away
    // above because this sum would overflow.
    const i32 n = count + 1;
    {
        WorldLineDC line(world);
        if (line.dc() == nullptr) return;
        // Background mode and colour show in the gaps of a styled pen.
        const int oldMode = plat::SetBkMode(line.dc(), world->lineBackgroundMode);
        const plat::COLORREF oldColour = plat::SetBkColor(line.dc(), world->fillColour);
        plat::Polyline(line.dc(), reinterpret_cast<const plat::POINT*>(points), n);
        if (oldColour != plat::CLR_INVALID) plat::SetBkColor(line.dc(), oldColour);
        if (oldMode != 0) plat::SetBkMode(line.dc(), oldMode);
    }
    i32 left = points[0], right = points[0], top = points[1], bottom = points[1];
    for (i32 i = 1; i < n; ++i) {
        left = std::min(left, points[2 * i]), right = std::max(right, points[2 * i]);
        top = std::min(top, points[2 * i + 1]), bottom = std::max(bottom, points[2 * i + 1]);
    }
    // A wide pen reaches half its width past the points.
    // Packed fields are read by value: std::max would bind a reference to them.
    const i32 thickness = world->penThickness;
    // Rounds half the width up: thickness 0 gives 0, 3 gives 2 and 4 gives 2. The extra 1 on the
    // right and bottom below turns the last pixel into an exclusive edge.
    const i32 margin = (std::max(thickness, 0) + 1) / 2;
    AddDirtyRect(world, left - margin, top - margin, right + 1 + margin, bottom + 1 + margin);
}

}  // namespace korvel
