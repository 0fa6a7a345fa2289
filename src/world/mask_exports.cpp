// Entry points of the collision masks.
#include "korvel/mask.h"

using namespace korvel;
using W = SpriteWorld;

extern "C" {

// Any earlier mask is freed before the new sizes are checked, so a failed call on a valid world
// still loses it. Columns widen to multiples of 16: playWidth 640 with marginX 10 spans -16 to
// 671.
int kv_CreateBackgroundMask(W* w, i32 marginX, i32 marginY, u32 planes) {
    return CreateBackgroundMask(w, marginX, marginY, planes);
}
int kv_CreateBackgroundMaskRect(W* w, i32 left, i32 top, i32 right, i32 bottom, u32 planes) {
    return CreateBackgroundMaskRect(w, left, top, right, bottom, planes);
}
int kv_FreeBackgroundMask(W* w) {
    FreeBackgroundMask(w);
    return 0;
}
// rect holds left, top, right, bottom, all inclusive; null restores the full mask area. Without a
// mask the call changes nothing, yet still returns 0.
int kv_SetMaskClip(W* w, const i32* rect) {
    SetMaskClip(w, rect);
    return 0;
}
int kv_SetMaskOffset(W* w, i32 x, i32 y) {
    SetMaskOffset(w, x, y);
    return 0;
}
// Bit 0 of value sets or clears the obstacle plane, bit 1 the platform plane. The clip rectangle
// is not applied, unlike in kv_FillMaskRect.
int kv_FillBackgroundMask(W* w, u32 value) { return FillBackgroundMask(w, value); }
int kv_FillMaskRect(W* w, i32 left, i32 top, i32 right, i32 bottom, u32 value) {
    return FillMaskRect(w, left, top, right, bottom, value);
}
int kv_PasteImageMask(W* w, u32 image, i32 x, i32 y, u32 value) { return PasteImageMask(w, image, x, y, value); }
int kv_PasteImageTopEdge(W* w, u32 image, i32 x, i32 y) { return PasteImageTopEdge(w, image, x, y); }
int kv_PasteMaskBits(W* w, const CollisionMask* mask, i32 x, i32 y, u32 planes, u32 value) {
    return PasteMaskBits(w, mask, x, y, planes, value);
}
int kv_PasteTopEdgeBits(W* w, const CollisionMask* mask, i32 x, i32 y) { return PasteTopEdgeBits(w, mask, x, y); }
int kv_TestMaskPoint(W* w, i32 x, i32 y, i32 plane) { return TestMaskPoint(w, x, y, plane); }
// Ignores the clip rectangle and is bounded only by the planes, whereas kv_TestMaskPoint returns 0
// outside the clip.
int kv_TestMaskRect(W* w, i32 x, i32 y, i32 width, i32 height, i32 plane) {
    return TestMaskRect(w, x, y, width, height, plane);
}
// Returns 1 when plane bits need moving, with the stale areas in r1 and r2. From offset 0, dx =
// -10 moves the bits one byte left and leaves offset 2. With both pointers null it just stores dx
// and dy as the offsets.
int kv_ScrollBackgroundMask(W* w, i32 dx, i32 dy, i32* r1, i32* r2) { return ScrollBackgroundMask(w, dx, dy, r1, r2); }
// Takes two arguments and ignores them; the caller's convention removes them.
int kv_MaskNoOperation(void*, void*) { return 0; }
int kv_TestImageMaskPoint(const u8* bits, i32 x, i32 y, i32 width, i32 height) {
    return TestImageMaskPoint(bits, x, y, width, height);
}
int kv_TestBitsRect(const u8* bits, i32 width, i32 height, i32 x, i32 y, i32 w, i32 h) {
    return TestBitsRect(bits, width, height, x, y, w, h);
}
int kv_TestMaskOverlap(const u8* a, const u8* b, i32 xA, i32 yA, i32 wA, i32 hA, i32 xB, i32 yB, i32 wB, i32 hB) {
    return TestMaskOverlap(a, b, xA, yA, wA, hA, xB, yB, wB, hB);
}

}  // extern "C"
