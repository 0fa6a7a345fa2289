// The display world record (`SpriteWorld`): one window showing a play area, with its display
// surface, dirty rectangles, background collision mask and sprite pool. Callers read its fields
// directly, so the field order and widths are fixed.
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
    void* parent;           // parent window given at creation
    void* mdiClient;        // a frame's own MDI client, or the one an MDI child lives in
    void* windowDC;         // permanent when window flag 0x1000 is set
    void* selectedPalette;  // palette handle now selected into the window DC
    void* previousPalette;  // the one the first selection replaced
    u16 windowFlags;
    u16 displayFlags;
    u16 depthCode;  // the context's
    void* extraDC;  // a caller's DC, whose palette is deselected at cleanup
    i32 displayAttached;  // −1 while a display surface is attached
    void* extraDCPalette;
    cSurface* displaySurface;  // owned
    cSurfaceImpl* displayImpl;
    cSurface* backgroundCopy;  // owned, made on demand
    cSurfaceImpl* backgroundImpl;
    i16 preciseCollisions;  // nonzero: sprite collision queries use masks

    // Background mask. Planes are rows of MaskRowBytes bytes, bit 0 of a byte its leftmost
    // pixel; a caller point (x, y) is the bit at column x + MaskOffsetX − MaskLeft and row
    // y + MaskOffsetY − MaskTop.
    u16 MaskRowBytes;
    i32 MaskOffsetX;  // 0 to 7 after a scroll
    i32 MaskLeft;     // multiple of 16
    i32 MaskRight;    // inclusive; MaskRight + 1 is a multiple of 16
    i32 MaskTop;
    i32 MaskBottom;   // inclusive
    u8* MaskBuffer;   // one zero-filled block holding the planes; null when there is no mask
    i32 ObstacleOffset;  // byte offset of the obstacle plane in the block, −1 when absent
    i32 PlatformOffset;  // byte offset of the platform plane, −1 when absent
    i32 MaskPlaneSize;   // MaskRowBytes × rows

    void* dirtyList;
    i32 playWidth;
    i32 playHeight;
    i32 frameWidth;   // window width minus client width
    i32 frameHeight;  // window height minus client height
    u32 background;
    u32 fillColour;
    u32 penColour;
    u16 fillIndex;
    u16 penIndex;
    i32 penThickness;  // pen width − 1
    i32 lineBackgroundMode;
    i32 lineRasterOp;
    void* pen;
    void* cursor;
    void* savedCursor;
    i32 busyCount;
    void* menu;
    u32 menuValue;

    // Inclusive rectangle of mask coordinates (caller coordinates plus the offsets) outside
    // which painting and point tests do nothing.
    i32 ClipLeft;
    i32 ClipTop;
    i32 ClipRight;
    i32 ClipBottom;
    i32 MaskOffsetY;

    void* spritePool;
    u32 lastRefresh;  // milliseconds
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
