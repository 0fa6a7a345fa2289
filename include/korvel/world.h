/// @file
/// The display world record (`SpriteWorld`): one window showing a play area, with its display
/// surface, dirty rectangles, background collision mask and sprite pool. Callers read its fields
/// directly, so the field order and widths are fixed.
#pragma once

#include "korvel/abi.h"
#include "korvel/bank.h"

namespace korvel {

class cSurface;
class cSurfaceImpl;

#pragma pack(push, 1)
struct SpriteWorld {
    BankSet* context;
    void* window;
    void* parent;           ///< parent window given at creation
    void* mdiClient;        ///< a frame's own MDI client, or the one an MDI child lives in
    void* windowDC;         ///< permanent when window flag 0x1000 is set
    void* selectedPalette;  ///< palette handle now selected into the window DC
    void* previousPalette;  ///< the one the first selection replaced
    u16 windowFlags;
    u16 displayFlags;
    u16 depthCode;  ///< the context's
    void* extraDC;  ///< a caller's DC, whose palette is deselected at cleanup
    i32 displayAttached;  ///< −1 while a display surface is attached
    void* extraDCPalette;
    cSurface* displaySurface;  ///< owned
    cSurfaceImpl* displayImpl;
    cSurface* backgroundCopy;  ///< owned, made on demand
    cSurfaceImpl* backgroundImpl;
    i16 preciseCollisions;  ///< nonzero: sprite collision queries use masks

    /// Background mask. Planes are rows of MaskRowBytes bytes, bit 0 of a byte its leftmost
    /// pixel; a caller point (x, y) is the bit at column x + MaskOffsetX − MaskLeft and row
    /// y + MaskOffsetY − MaskTop.
    u16 MaskRowBytes;
    i32 MaskOffsetX;  ///< 0 to 7 after a scroll
    i32 MaskLeft;     ///< multiple of 16
    i32 MaskRight;    ///< inclusive; MaskRight + 1 is a multiple of 16
    i32 MaskTop;
    i32 MaskBottom;   ///< inclusive
    u8* MaskBuffer;   ///< one zero-filled block holding the planes; null when there is no mask
    i32 ObstacleOffset;  ///< byte offset of the obstacle plane in the block, −1 when absent
    i32 PlatformOffset;  ///< byte offset of the platform plane, −1 when absent
    i32 MaskPlaneSize;   ///< MaskRowBytes × rows

    void* dirtyList;
    i32 playWidth;
    i32 playHeight;
    i32 frameWidth;   ///< window width minus client width
    i32 frameHeight;  ///< window height minus client height
    u32 background;
    u32 fillColour;
    u32 penColour;
    u16 fillIndex;
    u16 penIndex;
    i32 penThickness;  ///< pen width − 1
    i32 lineBackgroundMode;
    i32 lineRasterOp;
    void* pen;
    void* cursor;
    void* savedCursor;
    i32 busyCount;
    void* menu;
    u32 menuValue;

    /// Inclusive rectangle of mask coordinates (caller coordinates plus the offsets) outside
    /// which painting and point tests do nothing.
    i32 ClipLeft;
    i32 ClipTop;
    i32 ClipRight;
    i32 ClipBottom;
    i32 MaskOffsetY;

    void* spritePool;
    u32 lastRefresh;  ///< milliseconds
};
#pragma pack(pop)

#if KORVEL_ABI32
static_assert(sizeof(SpriteWorld) == 202, "SpriteWorld is shared with callers");
static_assert(offsetof(SpriteWorld, windowFlags) == 28 && offsetof(SpriteWorld, depthCode) == 32 &&
                  offsetof(SpriteWorld, extraDC) == 34 && offsetof(SpriteWorld, displaySurface) == 46 &&
                  offsetof(SpriteWorld, preciseCollisions) == 62 && offsetof(SpriteWorld, MaskRowBytes) == 64 &&
                  offsetof(SpriteWorld, MaskOffsetX) == 66 && offsetof(SpriteWorld, MaskBuffer) == 86 &&
                  offsetof(SpriteWorld, MaskPlaneSize) == 98 && offsetof(SpriteWorld, dirtyList) == 102 &&
                  offsetof(SpriteWorld, playWidth) == 106 && offsetof(SpriteWorld, fillIndex) == 134 &&
                  offsetof(SpriteWorld, penThickness) == 138 && offsetof(SpriteWorld, pen) == 150 &&
                  offsetof(SpriteWorld, menuValue) == 170 && offsetof(SpriteWorld, ClipLeft) == 174 &&
                  offsetof(SpriteWorld, MaskOffsetY) == 190 && offsetof(SpriteWorld, spritePool) == 194 &&
                  offsetof(SpriteWorld, lastRefresh) == 198,
              "SpriteWorld field offsets");
#endif

}  // namespace korvel

namespace korvel {

inline constexpr u32 WORLD_PARAMS_SIZE = 76;
inline constexpr i32 kDirtyCapacity = 513;

/// Window flags (SpriteWorld::windowFlags).
inline constexpr u16 WORLD_SIZE_GUARD = 0x0001;  ///< inside the window procedure's size adjustment
inline constexpr u16 WORLD_STRETCH = 0x0002;
inline constexpr u16 WORLD_SYSTEM_ERASE = 0x0008;  ///< the window procedure leaves erasing to the system
inline constexpr u16 WORLD_DIRTY_CONTAIN = 0x0010;  ///< dirty rectangles kept by containment
inline constexpr u16 WORLD_CALLER_WINDOW = 0x0100;
inline constexpr u16 WORLD_FRAME = 0x0200;  ///< the window procedure gives the window an MDI client
inline constexpr u16 WORLD_MDI_CHILD = 0x0800;
inline constexpr u16 WORLD_PERMANENT_DC = 0x1000;
inline constexpr u16 WORLD_DISPLAY_ATTACHED = 0x2000;
inline constexpr u16 WORLD_GIVEN_WINDOW = 0x8000;
/// Display flags (SpriteWorld::displayFlags).
inline constexpr u16 WORLD_REFRESH_OFF = 0x01;
inline constexpr u16 WORLD_PALETTE_IN_MODE = 0x02;
inline constexpr u16 WORLD_BEAM_SYNC = 0x08;
inline constexpr u16 WORLD_OWN_SAVES = 0x10;  ///< each sprite saves its background in a surface of its own

#pragma pack(push, 1)
struct WorldParams {
    u32 size;  ///< 76, or 80 and more with existingWindow
    u32 reserved;
    void* instance;
    void* menu;
    void* parent;  ///< kind 3: the window to use
    i32 height;    ///< 0x80000000: the system default
    i32 width;     ///< 0x80000000: the system default; negative: the client width wanted
    i32 y;
    i32 x;
    u32 style;
    const char* title;
    const char* className;
    u32 exStyle;
    i32 playWidth;   ///< negative: exactly −value; otherwise value minus the frame width
    i32 playHeight;  ///< the same with the frame height
    void* cursor;    ///< 1: the standard arrow
    u32 background;  ///< a brush (1: the white stock brush); kind 1: a colour
    i32 kind;        ///< 1 full sprite world, 3 over the window in parent, else window only
    u32 flags;
    void* existingWindow;
};

/// Right and bottom exclusive.
struct DirtyRect {
    i32 left, top, right, bottom;
};
struct DirtyList {
    i32 count;
    DirtyRect rects[kDirtyCapacity];
};

/// A caller's saved area (SaveWorldRect): the record owns impl.
struct SnapshotRecord {
    cSurfaceImpl* impl;
    i32 left, top, right, bottom;
};
#pragma pack(pop)

#if KORVEL_ABI32
static_assert(sizeof(WorldParams) == 80 && offsetof(WorldParams, kind) == 68, "WorldParams is shared with callers");
static_assert(sizeof(SnapshotRecord) == 20, "SnapshotRecord is shared with callers");
#endif
static_assert(sizeof(DirtyList) == 8212, "DirtyList is shared with callers");

// --- creation and destruction ---
/// The world; 1 when the context is null, 0 when the record cannot be allocated, 2 when no window
/// could be had (everything undone, as when the dirty list or the pool cannot be allocated).
KORVEL_API SpriteWorld* CreateWorld(BankSet* context, const WorldParams* params);
KORVEL_API SpriteWorld* CreateWorldOnWindow(BankSet* context, void* window);
/// Child worlds (whose parent is this world's window) first, among them the worlds made over this
/// world's own window; the library's own window is destroyed, a caller's is left alone (and so are
/// the other worlds over it).
KORVEL_API void DestroyWorld(SpriteWorld* world);

// --- display surface ---
/// The world takes the surface; the one it had goes to *previous (when given). 1, 0 on bad input.
KORVEL_API int AttachDisplaySurface(SpriteWorld* world, cSurface* surface, cSurface** previous);
/// The surface goes back to its caller; background copy and sprite pool are freed.
KORVEL_API void DetachDisplaySurface(SpriteWorld* world);
/// which 0: the display surface, 1: the background copy; else null.
KORVEL_API cSurface* GetWorldSurface(SpriteWorld* world, i32 which);

// --- dirty rectangles ---
KORVEL_API void ClearDirtyRects(SpriteWorld* world);
/// Null: the whole play area. Overlapping rectangles are merged (or, with WORLD_DIRTY_CONTAIN,
/// contained ones dropped) so that no pixel is copied twice.
KORVEL_API void AddDirtyRect(SpriteWorld* world, const DirtyRect* rect);
KORVEL_API void AddDirtyRect(SpriteWorld* world, i32 left, i32 top, i32 right, i32 bottom);
KORVEL_API DirtyList* GetDirtyRects(SpriteWorld* world);

// --- refresh ---
/// Copies the dirty rectangles to the window through the DC in windowDC and empties the list.
KORVEL_API void RefreshWorld(SpriteWorld* world);
/// One rectangle (right, bottom exclusive) without touching the dirty list.
KORVEL_API void RefreshRect(SpriteWorld* world, i32 left, i32 top, i32 right, i32 bottom);
KORVEL_API void EnableRefresh(SpriteWorld* world, int enable);

// --- drawing ---
/// World rectangles (dirty rectangles, the play area, saved areas, fills, sprite places) count in
/// the display surface's own pixels, which the window shows at the same places; an origin set on
/// the cSurface moves only the position given to DrawImageInWorld.
KORVEL_API int SaveWorldRect(SpriteWorld* world, SnapshotRecord* record, i32 left, i32 top, i32 right, i32 bottom);
KORVEL_API void RestoreWorldRect(SpriteWorld* world, SnapshotRecord* record);
/// Inclusive rectangle; at 8 bits the colour's low byte is the palette index.
KORVEL_API void FillWorldRect(SpriteWorld* world, i32 left, i32 top, i32 right, i32 bottom, u32 colour);
/// effect: bit 28 transparent, bits 0–15 the ink effect, bit 29 smoothed edges.
KORVEL_API void DrawImageInWorld(SpriteWorld* world, u32 image, i32 x, i32 y, u32 flags, u32 effect, u32 param);
KORVEL_API void DrawImageInWorld(SpriteWorld* world, u32 image, i32 x, i32 y, u32 flags);

// --- settings ---
KORVEL_API u32 SetWorldOption(SpriteWorld* world, i32 type, u32 value, i32 count);
KORVEL_API u32 SetWorldFillColour(SpriteWorld* world, u32 colour);
KORVEL_API void* GetWorldDC(SpriteWorld* world);
KORVEL_API void ReleaseWorldDC(SpriteWorld* world, void* dc);

/// Window position (in the parent's client coordinates) and size; 0x8000 keeps the present value,
/// a size of 0 or less asks for a client size of −value.
KORVEL_API void MoveWorldWindow(SpriteWorld* world, i32 left, i32 top);
KORVEL_API void SizeWorldWindow(SpriteWorld* world, i32 width, i32 height);
/// The whole display surface to the screen at the window's client origin, not clipped to the
/// window → the blit's result.
KORVEL_API int CopyWorldToScreen(SpriteWorld* world);
/// A new pen (the old one deleted); the world keeps its pen when none can be made.
KORVEL_API void SetWorldPen(SpriteWorld* world, u32 colour, i32 style, i32 width);
/// Right and bottom exclusive; through the display surface's DC, nothing without one.
KORVEL_API void FillWorldRectWithBrush(SpriteWorld* world, i32 left, i32 top, i32 right, i32 bottom, void* brush);

/// The window's menu and a caller value kept with it → the menu. The frame height grows by the
/// system's menu bar height when a menu comes, shrinks when it goes.
KORVEL_API void* SetWorldMenu(SpriteWorld* world, void* menu, u32 value);
/// Text in rect (left, top, right, bottom) on the display surface, in the colour with the font
/// (null: the DC's), marked dirty → the text height. Flag 0x8000 only measures: the rectangle's
/// bottom moves to the text's, nothing is drawn (word breaks and tabs; prefixes only with 0x4000).
KORVEL_API int DrawWorldText(SpriteWorld* world, void* font, i32* rect, const char* text, u32 colour, u32 flags);
/// A rectangle outline (right, bottom exclusive) with the world's pen and line raster operation,
/// a focus rectangle for exclusive-or with pen thickness 0; its four edges are marked dirty.
KORVEL_API void DrawWorldRubberBand(SpriteWorld* world, const i32* rect);
/// The same from an inclusive rectangle of four 16-bit values.
KORVEL_API void DrawWorldRubberBand16(SpriteWorld* world, const i16* rect);
/// count + 1 points (x, y pairs) joined with the world's pen, line background mode and raster
/// operation, the fill colour as background colour; their bounding box is marked dirty.
KORVEL_API void DrawWorldPolyline(SpriteWorld* world, const i32* points, i32 count);

// --- display modes ---
/// Full screen for one world at a time → bits, 0 otherwise.
KORVEL_API i32 SetWorldDisplayMode(SpriteWorld* world, i32 width, i32 height, i32 bits);
KORVEL_API int RestoreWorldDisplayMode();
/// The world holding the changed display mode, or null.
KORVEL_API SpriteWorld* GetDisplayModeWorld();

}  // namespace korvel

namespace korvel {
/// A new context palette read from the GDI palette (unless it is the one the context has); at
/// depth code 3 it is selected into every world of the context.
KORVEL_API void SetContextPaletteHandle(BankSet* context, void* gdiPalette);
/// The record (or, without one, the GDI palette or the default) becomes the context palette; at
/// depth code 3 it is selected into the worlds that showed the previous one.
KORVEL_API void SetContextPalette(BankSet* context, void* gdiPalette, PaletteRecord* record);
}  // namespace korvel
