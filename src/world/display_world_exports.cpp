// Entry points of the display worlds, their display-mode functions and the context palette
// functions that select into the worlds.
#include "korvel/surface.h"
#include "korvel/world.h"

using namespace korvel;
using W = SpriteWorld;

extern "C" {

W* kv_CreateWorld(BankSet* c, const WorldParams* p) { return CreateWorld(c, p); }
W* kv_CreateWorldOnWindow(BankSet* c, void* window) { return CreateWorldOnWindow(c, window); }
void kv_DestroyWorld(W* w) { DestroyWorld(w); }
// A null world reads as 0, which a caller cannot tell from a world that has no flags set.
u32 kv_GetWorldFlags(W* w) { return w != nullptr ? w->windowFlags : 0; }
// Only the low 16 bits are stored, so 0x12345 is kept as 0x2345. The world comes back as it was
// passed, null included.
W* kv_SetWorldFlags(W* w, u32 flags) {
    if (w != nullptr) w->windowFlags = static_cast<u16>(flags);
    return w;
}
void* kv_GetWorldWindow(W* w) { return w != nullptr ? w->window : nullptr; }
void* kv_GetWorldMdiClient(W* w) { return w != nullptr ? w->mdiClient : nullptr; }
void* kv_GetWorldDC(W* w) { return GetWorldDC(w); }
void kv_ReleaseWorldDC(W* w, void* dc) { ReleaseWorldDC(w, dc); }
void kv_MoveWorldWindow(W* w, i32 left, i32 top) { MoveWorldWindow(w, left, top); }
void kv_SizeWorldWindow(W* w, i32 width, i32 height) { SizeWorldWindow(w, width, height); }
int kv_CopyWorldToScreen(W* w) { return CopyWorldToScreen(w); }
void kv_SetWorldPen(W* w, u32 colour, i32 style, i32 width) { SetWorldPen(w, colour, style, width); }
// The mode is stored without a range check and nothing is redrawn here.
void kv_SetLineBackgroundMode(W* w, i32 mode) {
    if (w != nullptr) w->lineBackgroundMode = mode;
}
void kv_FillWorldRectWithBrush(W* w, i32 l, i32 t, i32 r, i32 b, void* brush) { FillWorldRectWithBrush(w, l, t, r, b, brush); }
u32 kv_SetWorldOption(W* w, i32 type, u32 value, i32 count) { return SetWorldOption(w, type, value, count); }
int kv_AttachDisplaySurface(W* w, cSurface* s, cSurface** previous) { return AttachDisplaySurface(w, s, previous); }
void kv_DetachDisplaySurface(W* w) { DetachDisplaySurface(w); }
cSurface* kv_GetWorldSurface(W* w, i32 which) { return GetWorldSurface(w, which); }
u32 kv_SetWorldFillColour(W* w, u32 colour) { return SetWorldFillColour(w, colour); }
// Right and bottom exclusive; in world coordinates, the display surface's own pixels.
void kv_SetWorldDisplayClip(W* w, i32 left, i32 top, i32 right, i32 bottom) {
    // SetClipRect takes an origin and a size, so the exclusive edges are subtracted: left 10 and
    // right 50 give a width of 40. Calling the implementation directly bypasses any origin set on
    // the cSurface.
    if (w != nullptr && w->displaySurface != nullptr)
        w->displaySurface->GetImpl()->SetClipRect(left, top, right - left, bottom - top);
}
void kv_FillWorldRect(W* w, i32 l, i32 t, i32 r, i32 b, u32 colour) { FillWorldRect(w, l, t, r, b, colour); }
int kv_MoveWorldRect(W* w, i32 destX, i32 destY, i32 srcX, i32 srcY, i32 width, i32 height) {
    // The result is 0 when there is no surface to move pixels on, so a world without one needs no
    // test by the caller.
    if (w == nullptr || w->displaySurface == nullptr) return 0;
    return w->displaySurface->MoveRect(destX, destY, srcX, srcY, width, height);
}
// rect must have room for four values: left, top, right, bottom. A play area of 640 by 480 gives
// 0, 0, 640, 480. On a null argument nothing is written, so the caller's old values stay.
void kv_GetPlayRect(W* w, i32* rect) {
    if (w == nullptr || rect == nullptr) return;
    rect[0] = 0;
    rect[1] = 0;
    rect[2] = w->playWidth;
    rect[3] = w->playHeight;
}
void kv_ClearDirtyRects(W* w) { ClearDirtyRects(w); }
// Reaches the same AddDirtyRect name as the next function with a different argument list. C
// linkage has no overloading, so each form needs an exported name of its own.
void kv_AddDirtyRectPtr(W* w, const DirtyRect* r) { AddDirtyRect(w, r); }
void kv_AddDirtyRect(W* w, i32 l, i32 t, i32 r, i32 b) { AddDirtyRect(w, l, t, r, b); }
DirtyList* kv_GetDirtyRects(W* w) { return GetDirtyRects(w); }
void kv_RefreshWorld(W* w) { RefreshWorld(w); }
void kv_EnableRefresh(W* w, int enable) { EnableRefresh(w, enable); }
void kv_RestoreWorldRect(W* w, SnapshotRecord* r) { RestoreWorldRect(w, r); }
int kv_SaveWorldRect(W* w, SnapshotRecord* r, i32 l, i32 t, i32 rt, i32 b) { return SaveWorldRect(w, r, l, t, rt, b); }
void kv_DrawImageInWorld(W* w, u32 image, i32 x, i32 y, u32 flags) { DrawImageInWorld(w, image, x, y, flags); }
// Separate from kv_DrawImageInWorld for the same reason: effect and param cannot be optional
// across C linkage.
void kv_DrawImageInWorldEx(W* w, u32 image, i32 x, i32 y, u32 flags, u32 effect, u32 param) {
    DrawImageInWorld(w, image, x, y, flags, effect, param);
}
void* kv_SetWorldMenu(W* w, void* menu, u32 value) { return SetWorldMenu(w, menu, value); }
int kv_DrawWorldText(W* w, void* font, i32* rect, const char* text, u32 colour, u32 flags) {
    return DrawWorldText(w, font, rect, text, colour, flags);
}
void kv_DrawWorldRubberBand16(W* w, const i16* rect) { DrawWorldRubberBand16(w, rect); }
void kv_DrawWorldPolyline(W* w, const i32* points, i32 count) { DrawWorldPolyline(w, points, count); }
void kv_DrawWorldRubberBand(W* w, const i32* rect) { DrawWorldRubberBand(w, rect); }
i32 kv_SetWorldDisplayMode(W* w, i32 width, i32 height, i32 bits) { return SetWorldDisplayMode(w, width, height, bits); }
// Takes no world, unlike kv_SetWorldDisplayMode, so the caller need not remember which world
// changed the mode.
int kv_RestoreWorldDisplayMode() { return RestoreWorldDisplayMode(); }
void kv_SetContextPaletteHandle(BankSet* c, void* palette) { SetContextPaletteHandle(c, palette); }
void kv_SetContextPalette(BankSet* c, void* palette, PaletteRecord* record) { SetContextPalette(c, palette, record); }

}  // extern "C"
