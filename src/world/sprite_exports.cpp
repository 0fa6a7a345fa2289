// Entry points of the sprite list. The ones whose first argument is ignored take it and drop it.
#include "korvel/sprite.h"

using namespace korvel;
using W = SpriteWorld;
using S = Sprite;

extern "C" {

S* kv_AddSprite(W* w, i32 x, i32 y, u32 image, i32 layer, i32 subOrder, u32 erase, u32 flags, std::uintptr_t user) {
    return AddSprite(w, x, y, image, layer, subOrder, erase, flags, user);
}
S* kv_AddOwnerSprite(W* w, i32 l, i32 t, i32 r, i32 b, i32 layer, i32 subOrder, u32 erase, u32 flags,
                     std::uintptr_t user, SpriteRoutine routine) {
    return AddOwnerSprite(w, l, t, r, b, layer, subOrder, erase, flags, user, routine);
}
S* kv_SetSpritePosition(W* w, S* s, i32 x, i32 y, u32 image) { return SetSpritePosition(w, s, x, y, image); }
S* kv_SetSpriteTransform(W* w, S* s, i32 x, i32 y, u32 image, float sx, float sy, int smoothScale, i32 angle,
                         int smoothRotate) {
    return SetSpriteTransform(w, s, x, y, image, sx, sy, smoothScale, angle, smoothRotate);
}
void kv_SetSpriteScale(W* w, S* s, float sx, float sy, int smooth) { SetSpriteScale(w, s, sx, sy, smooth); }
void kv_GetSpriteScale(void*, S* s, float* sx, float* sy, int* smooth) { GetSpriteScale(s, sx, sy, smooth); }
void kv_SetSpriteAngle(W* w, S* s, i32 angle, int smooth) { SetSpriteAngle(w, s, angle, smooth); }
i32 kv_GetSpriteAngle(void*, S* s, int* smooth) { return GetSpriteAngle(s, smooth); }
S* kv_SetSpriteEffect(W* w, S* s, u32 effect, u32 param) { return SetSpriteEffect(w, s, effect, param); }
S* kv_SetSpriteRect(W* w, S* s, i32 l, i32 t, i32 r, i32 b) { return SetSpriteRect(w, s, l, t, r, b); }
i32* kv_GetSpriteRect(void*, S* s, i32* rect) { return GetSpriteRect(s, rect); }
i32 kv_GetSpriteLayer(void*, S* s) { return GetSpriteLayer(s); }
void kv_SetSpriteLayer(W* w, S* s, i32 layer) { SetSpriteLayer(w, s, layer); }
u32 kv_GetSpriteFlags(void*, S* s) { return GetSpriteFlags(s); }
u32 kv_SetSpriteFlags(void*, S* s, u32 flags) { return SetSpriteFlags(s, flags); }
u32 kv_SetSpriteCollides(void*, S* s, u32 value) { return SetSpriteCollides(s, value); }
std::uintptr_t kv_GetSpriteUserValue(void*, S* s) { return GetSpriteUserValue(s); }
void kv_ShowSprite(W* w, S* s, int show) { ShowSprite(w, s, show); }
void kv_InvalidateSprites(W* w, S* s, i32 type) { InvalidateSprites(w, s, type); }
void kv_DeleteSpriteLater(W* w, S* s) { DeleteSpriteLater(w, s); }
void kv_DeleteSprite(W* w, S* s) { DeleteSprite(w, s); }
void kv_DeleteAllSprites(W* w) { DeleteAllSprites(w); }
void kv_PrepareSprites(W* w) { PrepareSprites(w); }
void kv_EraseSprites(W* w) { EraseSprites(w); }
void kv_DrawSprites(W* w) { DrawSprites(w); }
void kv_SwapSprites(W* w, S* a, S* b) { SwapSprites(w, a, b); }
void kv_SpriteToFront(W* w, S* s) { SpriteToFront(w, s); }
void kv_SpriteToBack(W* w, S* s) { SpriteToBack(w, s); }
void kv_MoveSpriteBehind(W* w, S* s, S* other) { MoveSpriteBehind(w, s, other); }
void kv_MoveSpriteInFront(W* w, S* s, S* other) { MoveSpriteInFront(w, s, other); }
int kv_IsSpriteBehind(void*, S* a, S* b) { return IsSpriteBehind(a, b); }
int kv_IsSpriteInFront(void*, S* a, S* b) { return IsSpriteInFront(a, b); }
S* kv_FirstSpriteOfLayer(W* w, i32 layer, int background) { return FirstSpriteOfLayer(w, layer, background); }
S* kv_LastSpriteOfLayer(W* w, i32 layer, int background) { return LastSpriteOfLayer(w, layer, background); }
S* kv_SkipSpritesForward(void*, S* s, u32 flags) { return SkipSprites(s, flags, 1); }
S* kv_SkipSpritesBackward(void*, S* s, u32 flags) { return SkipSprites(s, flags, 0); }
CollisionMask* kv_GetSpriteMask(W* w, S* s, u32 image, u32 kind) { return GetSpriteMask(w, s, image, kind); }
i32 kv_GetTransformedGeometry(W* w, S* s, u32 image, i32 x, i32 y, i32 angle, float sx, float sy, i32* rect,
                              CollisionMask** mask) {
    return GetTransformedGeometry(w, s, image, x, y, angle, sx, sy, rect, mask);
}
CollisionMask* kv_BuildTransformedMask(W* w, S* s, i32 which, i32 width, i32 height) {
    return BuildTransformedMask(w, s, which, width, height);
}
S* kv_SpriteAtPoint(W* w, S* start, i32 layer, i32 x, i32 y, u32 flags) { return SpriteAtPoint(w, start, layer, x, y, flags); }
S* kv_SpriteInRect(W* w, S* start, i32 layer, i32 x, i32 y, i32 width, i32 height, u32 flags) {
    return SpriteInRect(w, start, layer, x, y, width, height, flags);
}
S* kv_SpriteCollision(W* w, S* s, u32 image, i32 x, i32 y, i32 angle, float sx, float sy, i32 foot, u32 flags) {
    return SpriteCollision(w, s, image, x, y, angle, sx, sy, foot, flags);
}
i32 kv_SpriteCollisions(W* w, S* s, std::uintptr_t* out, u32 image, i32 x, i32 y, i32 angle, float sx, float sy,
                        u32 flags) {
    return SpriteCollisions(w, s, out, image, x, y, angle, sx, sy, flags);
}
int kv_SpriteTestBackground(W* w, S* s, u32 image, i32 x, i32 y, i32 angle, float sx, float sy, i32 foot, i32 plane) {
    return SpriteTestBackground(w, s, image, x, y, angle, sx, sy, foot, plane);
}

}  // extern "C"
