// Entry points of cSurface. Methods are bound through free functions with the platform's member
// calling convention; constructors build in place on the memory they are given.
#include <new>

#include "korvel/surface.h"

using namespace korvel;
using S = cSurface;

extern "C" {

KORVEL_THISCALL S* kv_cSurface_ctor(S* self) { return new (self) S(); }
KORVEL_THISCALL void kv_cSurface_dtor(S* self) { self->~S(); }
KORVEL_THISCALL S* kv_cSurface_assign(S* self, const S* source) {
    *self = *source;
    return self;
}
S* kv_cSurface_NewSurface() { return S::NewSurface(); }
void kv_cSurface_DeleteSurface(S* s) { S::DeleteSurface(s); }

KORVEL_THISCALL void kv_cSurface_Create(S* self, i32 w, i32 h, const S* proto) { self->Create(w, h, proto); }
KORVEL_THISCALL void kv_cSurface_CreateFromDC(S* self, SurfaceDC dc) { self->CreateFromDC(dc); }
KORVEL_THISCALL void kv_cSurface_CreateFromWindow(S* self, SurfaceWindow w, int whole) {
    self->CreateFromWindow(w, whole);
}
KORVEL_THISCALL int kv_cSurface_CreateFromBackBuffer(S* self) { return self->CreateFromBackBuffer(); }
KORVEL_THISCALL void kv_cSurface_Clone(S* self, const S* src, i32 w, i32 h) { self->Clone(src, w, h); }
KORVEL_THISCALL void kv_cSurface_Delete(S* self) { self->Delete(); }
KORVEL_THISCALL cSurfaceImpl* kv_cSurface_Attach(S* self, cSurfaceImpl* impl) { return self->Attach(impl); }
KORVEL_THISCALL cSurfaceImpl* kv_cSurface_GetImpl(const S* self) { return self->GetImpl(); }
KORVEL_THISCALL int kv_cSurface_IsValid(const S* self) { return self->IsValid(); }
KORVEL_THISCALL u32 kv_cSurface_GetLastError(const S* self) { return self->GetLastError(); }
KORVEL_THISCALL i32 kv_cSurface_GetWidth(const S* self) { return self->GetWidth(); }
KORVEL_THISCALL i32 kv_cSurface_GetHeight(const S* self) { return self->GetHeight(); }
KORVEL_THISCALL i32 kv_cSurface_GetDepth(const S* self) { return self->GetDepth(); }
KORVEL_THISCALL int kv_cSurface_GetInfo(const S* self, i32* w, i32* h, i32* b) { return self->GetInfo(w, h, b); }
KORVEL_THISCALL int kv_cSurface_GetSurfaceType(const S* self) { return self->GetSurfaceType(); }
KORVEL_THISCALL int kv_cSurface_GetDriver(const S* self) { return self->GetDriver(); }
KORVEL_THISCALL int kv_cSurface_IsPalettized(const S* self) { return self->IsPalettized(); }

KORVEL_THISCALL void kv_cSurface_SetOrigin(S* self, i32 x, i32 y) { self->SetOrigin(x, y); }
KORVEL_THISCALL void kv_cSurface_SetOrigin_point(S* self, SurfacePoint p) { self->SetOrigin(p); }
KORVEL_THISCALL void kv_cSurface_OffsetOrigin(S* self, i32 dx, i32 dy) { self->OffsetOrigin(dx, dy); }
KORVEL_THISCALL void kv_cSurface_OffsetOrigin_point(S* self, SurfacePoint p) { self->OffsetOrigin(p); }
#if KORVEL_ABI32
// A member function returning a record hands it back through a hidden pointer, which it returns.
KORVEL_THISCALL SurfacePoint* kv_cSurface_GetOrigin_point(const S* self, SurfacePoint* out) {
    *out = self->GetOrigin();
    return out;
}
#else
SurfacePoint kv_cSurface_GetOrigin_point(const S* self) { return self->GetOrigin(); }
#endif
KORVEL_THISCALL void kv_cSurface_GetOrigin(const S* self, i32* x, i32* y) { self->GetOrigin(x, y); }

KORVEL_THISCALL void kv_cSurface_GetClipRect(const S* self, i32* x, i32* y, i32* w, i32* h) {
    self->GetClipRect(x, y, w, h);
}
KORVEL_THISCALL void kv_cSurface_SetClipRect(S* self, i32 x, i32 y, i32 w, i32 h) { self->SetClipRect(x, y, w, h); }
KORVEL_THISCALL void kv_cSurface_ResetClipRect(S* self) { self->ResetClipRect(); }
KORVEL_THISCALL u8* kv_cSurface_GetPixelPointer(S* self) { return self->GetPixelPointer(); }
KORVEL_THISCALL void kv_cSurface_ReleasePixelPointer(S* self, void* p) { self->ReleasePixelPointer(p); }
KORVEL_THISCALL i32 kv_cSurface_GetRowStep(const S* self) { return self->GetRowStep(); }
KORVEL_THISCALL SurfaceDC kv_cSurface_GetDC(S* self) { return self->GetDC(); }
KORVEL_THISCALL void kv_cSurface_ReleaseDC(S* self, SurfaceDC dc) { self->ReleaseDC(dc); }

KORVEL_THISCALL int kv_cSurface_SetPixel(S* self, i32 x, i32 y, u32 c) { return self->SetPixel(x, y, c); }
KORVEL_THISCALL int kv_cSurface_SetPixel_rgb(S* self, i32 x, i32 y, int r, int g, int b) {
    return self->SetPixel(x, y, r, g, b);
}
KORVEL_THISCALL int kv_cSurface_SetPixelIndex(S* self, i32 x, i32 y, u32 i) { return self->SetPixelIndex(x, y, i); }
KORVEL_THISCALL int kv_cSurface_GetPixel(const S* self, i32 x, i32 y, u32* c) { return self->GetPixel(x, y, c); }
KORVEL_THISCALL int kv_cSurface_GetPixel_rgb(const S* self, i32 x, i32 y, u8* r, u8* g, u8* b) {
    return self->GetPixel(x, y, r, g, b);
}
KORVEL_THISCALL int kv_cSurface_GetPixelRaw(const S* self, i32 x, i32 y, u32* v) { return self->GetPixelRaw(x, y, v); }
KORVEL_THISCALL void kv_cSurface_SetPixelFast(S* self, i32 x, i32 y, u32 c) { self->SetPixelFast(x, y, c); }
KORVEL_THISCALL u32 kv_cSurface_GetPixelFast(const S* self, i32 x, i32 y) { return self->GetPixelFast(x, y); }
KORVEL_THISCALL void kv_cSurface_SetPixelIndexFast(S* self, i32 x, i32 y, u32 i) { self->SetPixelIndexFast(x, y, i); }
KORVEL_THISCALL u32 kv_cSurface_GetPixelIndexFast(const S* self, i32 x, i32 y) { return self->GetPixelIndexFast(x, y); }

KORVEL_THISCALL int kv_cSurface_Blit(const S* self, S* dest, i32 dx, i32 dy, i32 sx, i32 sy, i32 w, i32 h, u32 mode,
                                     u32 effect, u32 param, u32 flags) {
    return self->Blit(dest, dx, dy, sx, sy, w, h, mode, effect, param, flags);
}
KORVEL_THISCALL int kv_cSurface_Blit_at(const S* self, S* dest, i32 dx, i32 dy, u32 mode, u32 effect, u32 param,
                                        u32 flags) {
    return self->Blit(dest, dx, dy, mode, effect, param, flags);
}
KORVEL_THISCALL int kv_cSurface_Blit_whole(const S* self, S* dest) { return self->Blit(dest); }
KORVEL_THISCALL int kv_cSurface_MoveRect(S* self, i32 dx, i32 dy, i32 sx, i32 sy, i32 w, i32 h) {
    return self->MoveRect(dx, dy, sx, sy, w, h);
}
KORVEL_THISCALL int kv_cSurface_BlitCallback(const S* self, S* dest, i32 dx, i32 dy, i32 sx, i32 sy, i32 w, i32 h,
                                             u32 mode, BlitCombineFn fn, u32 user) {
    return self->BlitCallback(dest, dx, dy, sx, sy, w, h, mode, fn, user);
}
KORVEL_THISCALL int kv_cSurface_BlitCallback_whole(const S* self, S* dest, BlitCombineFn fn, u32 user, u32 mode) {
    return self->BlitCallback(dest, fn, user, mode);
}
KORVEL_THISCALL int kv_cSurface_FilterBlit(const S* self, S* dest, i32 dx, i32 dy, i32 sx, i32 sy, i32 w, i32 h,
                                           i32 bw, i32 bh, i32 mx, i32 my, FilterBlitFn fn, u32 user) {
    return self->FilterBlit(dest, dx, dy, sx, sy, w, h, bw, bh, mx, my, fn, user);
}

KORVEL_THISCALL int kv_cSurface_FillRect(S* self, i32 x, i32 y, i32 w, i32 h, u32 c) { return self->FillRect(x, y, w, h, c); }
KORVEL_THISCALL int kv_cSurface_FillRect_rgb(S* self, i32 x, i32 y, i32 w, i32 h, int r, int g, int b) {
    return self->FillRect(x, y, w, h, r, g, b);
}
KORVEL_THISCALL int kv_cSurface_FillRectRaw(S* self, i32 x, i32 y, i32 w, i32 h, u32 v) {
    return self->FillRectRaw(x, y, w, h, v);
}
KORVEL_THISCALL int kv_cSurface_Fill(S* self, u32 c) { return self->Fill(c); }
KORVEL_THISCALL int kv_cSurface_Fill_rgb(S* self, int r, int g, int b) { return self->Fill(r, g, b); }
KORVEL_THISCALL int kv_cSurface_FillRaw(S* self, u32 v) { return self->FillRaw(v); }

KORVEL_THISCALL void kv_cSurface_SetTransparentColor(S* self, u32 c) { self->SetTransparentColor(c); }
KORVEL_THISCALL u32 kv_cSurface_GetTransparentColor(const S* self) { return self->GetTransparentColor(); }
KORVEL_THISCALL u32 kv_cSurface_GetTransparentRaw(const S* self) { return self->GetTransparentRaw(); }
KORVEL_THISCALL int kv_cSurface_HasAlpha(const S* self) { return self->HasAlpha(); }
KORVEL_THISCALL u8* kv_cSurface_GetAlphaPointer(const S* self) { return self->GetAlphaPointer(); }
KORVEL_THISCALL i32 kv_cSurface_GetAlphaRowStep(const S* self) { return self->GetAlphaRowStep(); }
KORVEL_THISCALL void* kv_cSurface_CreateIcon(const S* self, i32 w, i32 h, u32 key, const SurfacePoint* hot) {
    return self->CreateIcon(w, h, key, hot);
}
KORVEL_THISCALL u8* kv_cSurface_CreateAlpha(S* self) { return self->CreateAlpha(); }
KORVEL_THISCALL int kv_cSurface_SetAlpha(S* self, const u8* data, i32 step) { return self->SetAlpha(data, step); }
KORVEL_THISCALL int kv_cSurface_AttachAlpha(S* self, u8* pointer, i32 step) { return self->AttachAlpha(pointer, step); }
KORVEL_THISCALL u8* kv_cSurface_DetachAlpha(S* self, i32* step) { return self->DetachAlpha(step); }
KORVEL_THISCALL S* kv_cSurface_GetAlphaSurface(const S* self) { return self->GetAlphaSurface(); }

KORVEL_THISCALL int kv_cSurface_ImportDib(S* self, const void* header, const void* bits, u32 flags) {
    return self->ImportDib(header, bits, flags);
}
KORVEL_THISCALL int kv_cSurface_LoadBmpResource(S* self, void* module, u32 id, u32 flags) {
    return self->LoadBmpResource(module, id, flags);
}
KORVEL_THISCALL int kv_cSurface_ExportDib(S* self, void* header, void* bits, u32 flags) {
    return self->ExportDib(header, bits, flags);
}
KORVEL_THISCALL u32 kv_cSurface_GetDibSize(const S* self) { return self->GetDibSize(); }
u32 kv_cSurface_DibHeaderSize(i32 bits) { return S::DibHeaderSize(bits); }
u32 kv_cSurface_DibRowSize(i32 width, i32 bits) { return S::DibRowSize(width, bits); }
u32 kv_cSurface_DibSize(i32 width, i32 height, i32 bits) { return S::DibSize(width, height, bits); }
u8* kv_cSurface_DibBits(const void* header) { return S::DibBits(header); }

KORVEL_THISCALL int kv_cSurface_AttachWindow(S* self, SurfaceWindow w) { return self->AttachWindow(w); }
KORVEL_THISCALL int kv_cSurface_GetDriverInfo(S* self, void* record) { return self->GetDriverInfo(record); }
KORVEL_THISCALL int kv_cSurface_IsPrimary(S* self) { return self->IsPrimary(); }
KORVEL_THISCALL int kv_cSurface_WaitVerticalBlank(S* self) { return self->WaitVerticalBlank(); }
KORVEL_THISCALL void kv_cSurface_EnumDisplayModes(S* self, void* cb, void* user) { self->EnumDisplayModes(cb, user); }
KORVEL_THISCALL int kv_cSurface_SetDisplayMode(S* self, SurfaceWindow w, i32 width, i32 height, i32 bits) {
    return self->SetDisplayMode(w, width, height, bits);
}
KORVEL_THISCALL void kv_cSurface_RestoreDisplayMode(S* self, SurfaceWindow w) { self->RestoreDisplayMode(w); }
KORVEL_THISCALL void kv_cSurface_CopyDisplayState(S* self, S* other) { self->CopyDisplayState(other); }
KORVEL_THISCALL void kv_cSurface_Flip(S* self) { self->Flip(); }
KORVEL_THISCALL void kv_cSurface_Reserved68(S* self) { self->Reserved68(); }
KORVEL_THISCALL void kv_cSurface_Reserved69(S* self) { self->Reserved69(); }
KORVEL_THISCALL void kv_cSurface_Reserved70(S* self) { self->Reserved70(); }
KORVEL_THISCALL void kv_cSurface_NoOperation(S*) {}

KORVEL_THISCALL int kv_cSurface_Stretch(const S* self, S* dest, i32 dx, i32 dy, i32 dw, i32 dh, i32 sx, i32 sy,
                                        i32 sw, i32 sh, u32 mode, u32 effect, u32 param, u32 flags) {
    return self->Stretch(dest, dx, dy, dw, dh, sx, sy, sw, sh, mode, effect, param, flags);
}
KORVEL_THISCALL int kv_cSurface_Stretch_whole(const S* self, S* dest, i32 dx, i32 dy, i32 dw, i32 dh, u32 mode,
                                              u32 effect, u32 param, u32 flags) {
    return self->Stretch(dest, dx, dy, dw, dh, mode, effect, param, flags);
}
KORVEL_THISCALL int kv_cSurface_Stretch_onto(const S* self, S* dest, u32 flags) { return self->Stretch(dest, flags); }
KORVEL_THISCALL int kv_cSurface_ReverseX(S* self, i32 x, i32 y, i32 w, i32 h) { return self->ReverseX(x, y, w, h); }
KORVEL_THISCALL int kv_cSurface_ReverseX_whole(S* self) { return self->ReverseX(); }
KORVEL_THISCALL int kv_cSurface_ReverseY(S* self, i32 x, i32 y, i32 w, i32 h) { return self->ReverseY(x, y, w, h); }
KORVEL_THISCALL int kv_cSurface_ReverseY_whole(S* self) { return self->ReverseY(); }
KORVEL_THISCALL int kv_cSurface_Rotate90(const S* self, S* dest, i32 direction) { return self->Rotate90(dest, direction); }
KORVEL_THISCALL int kv_cSurface_Rotate(const S* self, S* dest, i32 angle, i32 antialias, u32 fill, i32 useTransparent) {
    return self->Rotate(dest, angle, antialias, fill, useTransparent);
}
KORVEL_THISCALL int kv_cSurface_RotateRadians(const S* self, S* dest, double radians, i32 antialias, u32 fill,
                                              u32 unused) {
    return self->RotateRadians(dest, radians, antialias, fill, unused);
}
KORVEL_THISCALL int kv_cSurface_CreateRotatedSurface(const S* self, S* dest, i32 angle, i32 antialias, u32 fill,
                                                     u32 unused) {
    return self->CreateRotatedSurface(dest, angle, antialias, fill, unused);
}
KORVEL_THISCALL int kv_cSurface_CreateRotatedSurfaceRadians(const S* self, S* dest, double radians, i32 antialias,
                                                            u32 fill, u32 unused) {
    return self->CreateRotatedSurfaceRadians(dest, radians, antialias, fill, unused);
}
KORVEL_THISCALL int kv_cSurface_GetContentRect(const S* self, i32* rect) { return self->GetContentRect(rect); }
KORVEL_THISCALL int kv_cSurface_CropToContent(S* self, i32* rect) { return self->CropToContent(rect); }
KORVEL_THISCALL int kv_cSurface_CropToContent_local(S* self) { return self->CropToContent(); }
KORVEL_THISCALL int kv_cSurface_IsBlank(const S* self) { return self->IsBlank(); }
KORVEL_THISCALL int kv_cSurface_DrawTextLine(S* self, const char* text, i32 length, i32 x, i32 y, u32 align,
                                             void* clip, u32 colour, void* font, u32 unused, u32 effect, u32 param,
                                             u32 flags) {
    return self->DrawTextLine(text, length, x, y, align, clip, colour, font, unused, effect, param, flags);
}
KORVEL_THISCALL int kv_cSurface_DrawTextRect(S* self, const char* text, i32 length, void* rect, u32 format,
                                             u32 colour, void* font, u32 unused, u32 effect, u32 param, u32 flags,
                                             i32 left, i32 right, i32 tab) {
    return self->DrawTextRect(text, length, rect, format, colour, font, unused, effect, param, flags, left, right,
                              tab);
}
KORVEL_THISCALL int kv_cSurface_BuildCollisionMask(S* self, void* mask, u32 kind) {
    return self->BuildCollisionMask(mask, kind);
}
KORVEL_THISCALL int kv_cSurface_TestPixelOverlap(const S* self, const S* other, i32 otherX, i32 otherY, i32 x, i32 y,
                                                 i32 w, i32 h) {
    return self->TestPixelOverlap(other, otherX, otherY, x, y, w, h);
}

int kv_GetSurfacePrototype(S** out, i32 bits, i32 type, i32 driver) {
    return GetSurfacePrototype(out, bits, type, driver);
}
int kv_GetRotatedSize(i32* width, i32* height, i32 angle) { return GetRotatedSize(width, height, angle); }

}  // extern "C"
