// Entry points of the fill classes and of the shape methods of cSurface. Virtual operations are
// bound through thunks that call their own class's body (not the slot); constructors build in
// place on the memory they are given and return it.
#include <cstring>
#include <new>

#include "korvel/fill.h"
#include "korvel/surface.h"

using namespace korvel;
using S = cSurface;

// The table of the abstract base (defined with the class): its constructors cannot run as C++
// constructors, so the thunks set the table pointer, which is all the class holds.
extern "C" char kv_vt_cFill;

namespace {
cFill* AsPlainFill(cFill* self) {
    void* table = &kv_vt_cFill;
    std::memcpy(static_cast<void*>(self), &table, sizeof table);
    return self;
}
}  // namespace

extern "C" {

// --- fills ---
KORVEL_THISCALL cFill* kv_cFill_ctor(cFill* self) { return AsPlainFill(self); }
KORVEL_THISCALL cFill* kv_cFill_copy(cFill* self, const cFill*) { return AsPlainFill(self); }
// Every fill class's destructor: the object is left a plain cFill.
KORVEL_THISCALL void kv_cFill_dtor(cFill* self) { AsPlainFill(self); }
// Assignment keeps each object's own table and copies the fields (the base has none).
KORVEL_THISCALL cFill* kv_cFill_assign(cFill* self, const cFill*) { return self; }
KORVEL_THISCALL cFillGradient* kv_cFillGradient_assign(cFillGradient* self, const cFillGradient* source) {
    *self = *source;
    return self;
}
KORVEL_THISCALL cFillSolid* kv_cFillSolid_assign(cFillSolid* self, const cFillSolid* source) {
    *self = *source;
    return self;
}
KORVEL_THISCALL cFillPattern* kv_cFillPattern_assign(cFillPattern* self, const cFillPattern* source) {
    *self = *source;
    return self;
}
KORVEL_THISCALL cFillSolid* kv_cFillSolid_ctor(cFillSolid* self, Colour colour) { return new (self) cFillSolid(colour); }
KORVEL_THISCALL cFillSolid* kv_cFillSolid_copy(cFillSolid* self, const cFillSolid* source) {
    return new (self) cFillSolid(*source);
}
KORVEL_THISCALL cFillGradient* kv_cFillGradient_ctor(cFillGradient* self, Colour colour1, Colour colour2, u32 vertical,
                                                     i32 originX, i32 originY) {
    return new (self) cFillGradient(colour1, colour2, vertical, originX, originY);
}
KORVEL_THISCALL cFillGradient* kv_cFillGradient_copy(cFillGradient* self, const cFillGradient* source) {
    return new (self) cFillGradient(*source);
}
KORVEL_THISCALL cFillPattern* kv_cFillPattern_ctor(cFillPattern* self, cSurface* pattern, i32 originX, i32 originY) {
    return new (self) cFillPattern(pattern, originX, originY);
}
KORVEL_THISCALL cFillPattern* kv_cFillPattern_copy(cFillPattern* self, const cFillPattern* source) {
    return new (self) cFillPattern(*source);
}

KORVEL_THISCALL u32 kv_cFill_SetFillOrigin(cFill* self, i32 x, i32 y) { return self->cFill::SetFillOrigin(x, y); }
KORVEL_THISCALL u32 kv_cFillGradient_SetFillOrigin(cFillGradient* self, i32 x, i32 y) {
    return self->cFillGradient::SetFillOrigin(x, y);
}
KORVEL_THISCALL u32 kv_cFillPattern_SetFillOrigin(cFillPattern* self, i32 x, i32 y) {
    return self->cFillPattern::SetFillOrigin(x, y);
}
KORVEL_THISCALL int kv_cFill_FillSurface(cFill* self, S* s, i32 w, i32 h, int avoidBlack) {
    return self->cFill::FillSurface(s, w, h, avoidBlack);
}
KORVEL_THISCALL int kv_cFillGradient_FillSurface(cFillGradient* self, S* s, i32 w, i32 h, int avoidBlack) {
    return self->cFillGradient::FillSurface(s, w, h, avoidBlack);
}
KORVEL_THISCALL int kv_cFillSolid_FillArea(cFillSolid* self, S* s, i32 l, i32 t, i32 r, i32 b, int avoidBlack) {
    return self->cFillSolid::FillArea(s, l, t, r, b, avoidBlack);
}
KORVEL_THISCALL int kv_cFillGradient_FillArea(cFillGradient* self, S* s, i32 l, i32 t, i32 r, i32 b, int avoidBlack) {
    return self->cFillGradient::FillArea(s, l, t, r, b, avoidBlack);
}
KORVEL_THISCALL int kv_cFillPattern_FillArea(cFillPattern* self, S* s, i32 l, i32 t, i32 r, i32 b, int avoidBlack) {
    return self->cFillPattern::FillArea(s, l, t, r, b, avoidBlack);
}
Colour* kv_NonBlackColor(Colour* colour) { return NonBlackColor(colour); }

// --- cSurface: fills, colour replacement, DC clipping ---
KORVEL_THISCALL int kv_cSurface_Fill_object(S* self, cFill* fill) { return self->Fill(fill); }
KORVEL_THISCALL int kv_cSurface_FillRect_object(S* self, i32 x, i32 y, i32 w, i32 h, cFill* fill) {
    return self->FillRect(x, y, w, h, fill);
}
KORVEL_THISCALL int kv_cSurface_ReplaceColor(S* self, u32 newColour, u32 oldColour) {
    return self->ReplaceColor(newColour, oldColour);
}
KORVEL_THISCALL void* kv_cSurface_ClipDCToSurface(S* self, SurfaceDC dc) { return self->ClipDCToSurface(dc); }
KORVEL_THISCALL void kv_cSurface_RestoreDCClip(S* self, SurfaceDC dc, void* saved) { self->RestoreDCClip(dc, saved); }

// --- cSurface: plain-colour shapes ---
KORVEL_THISCALL int kv_cSurface_Ellipse(S* self, i32 x1, i32 y1, i32 x2, i32 y2, u32 fill, i32 w, u32 border, int filled) {
    return self->Ellipse(x1, y1, x2, y2, fill, w, border, filled);
}
KORVEL_THISCALL int kv_cSurface_EllipseOutline(S* self, i32 x1, i32 y1, i32 x2, i32 y2, i32 w, u32 colour) {
    return self->EllipseOutline(x1, y1, x2, y2, w, colour);
}
KORVEL_THISCALL int kv_cSurface_Rectangle(S* self, i32 x1, i32 y1, i32 x2, i32 y2, u32 fill, i32 w, u32 border,
                                          int filled) {
    return self->Rectangle(x1, y1, x2, y2, fill, w, border, filled);
}
KORVEL_THISCALL int kv_cSurface_RectangleOutline(S* self, i32 x1, i32 y1, i32 x2, i32 y2, i32 w, u32 colour) {
    return self->RectangleOutline(x1, y1, x2, y2, w, colour);
}
KORVEL_THISCALL int kv_cSurface_Polygon(S* self, const SurfacePoint* points, i32 count, u32 fill, i32 w, u32 border,
                                        int filled) {
    return self->Polygon(points, count, fill, w, border, filled);
}
KORVEL_THISCALL int kv_cSurface_PolygonOutline(S* self, const SurfacePoint* points, i32 count, i32 w, u32 colour) {
    return self->PolygonOutline(points, count, w, colour);
}
KORVEL_THISCALL int kv_cSurface_Line(S* self, i32 x1, i32 y1, i32 x2, i32 y2, i32 w, u32 colour) {
    return self->Line(x1, y1, x2, y2, w, colour);
}

// --- cSurface: shapes with fill objects and ink effects ---
KORVEL_THISCALL int kv_cSurface_EllipseFill(S* self, i32 x1, i32 y1, i32 x2, i32 y2, cFill* interior, i32 w,
                                            cFill* border, u32 flags, u32 unused, u32 effect, u32 param,
                                            int hasInterior) {
    return self->EllipseFill(x1, y1, x2, y2, interior, w, border, flags, unused, effect, param, hasInterior);
}
KORVEL_THISCALL int kv_cSurface_EllipseOutlineFill(S* self, i32 x1, i32 y1, i32 x2, i32 y2, i32 w, cFill* border,
                                                   u32 flags, u32 unused, u32 effect, u32 param) {
    return self->EllipseOutlineFill(x1, y1, x2, y2, w, border, flags, unused, effect, param);
}
KORVEL_THISCALL int kv_cSurface_EllipseInteriorFill(S* self, i32 x1, i32 y1, i32 x2, i32 y2, cFill* fill, u32 flags,
                                                    u32 unused, u32 effect, u32 param) {
    return self->EllipseInteriorFill(x1, y1, x2, y2, fill, flags, unused, effect, param);
}
KORVEL_THISCALL int kv_cSurface_RectangleFill(S* self, i32 x1, i32 y1, i32 x2, i32 y2, cFill* interior, i32 w,
                                              cFill* border, u32 flags, u32 unused, u32 effect, u32 param,
                                              int hasInterior) {
    return self->RectangleFill(x1, y1, x2, y2, interior, w, border, flags, unused, effect, param, hasInterior);
}
KORVEL_THISCALL int kv_cSurface_RectangleOutlineFill(S* self, i32 x1, i32 y1, i32 x2, i32 y2, i32 w, cFill* border,
                                                     u32 flags, u32 unused, u32 effect, u32 param) {
    return self->RectangleOutlineFill(x1, y1, x2, y2, w, border, flags, unused, effect, param);
}
KORVEL_THISCALL int kv_cSurface_RectangleInteriorFill(S* self, i32 x1, i32 y1, i32 x2, i32 y2, cFill* fill,
                                                      u32 flags, u32 unused, u32 effect, u32 param) {
    return self->RectangleInteriorFill(x1, y1, x2, y2, fill, flags, unused, effect, param);
}
KORVEL_THISCALL int kv_cSurface_PolygonFill(S* self, const SurfacePoint* points, i32 count, cFill* interior, i32 w,
                                            cFill* border, u32 flags, u32 unused, u32 effect, u32 param,
                                            int hasInterior) {
    return self->PolygonFill(points, count, interior, w, border, flags, unused, effect, param, hasInterior);
}
KORVEL_THISCALL int kv_cSurface_PolygonOutlineFill(S* self, const SurfacePoint* points, i32 count, i32 w,
                                                   cFill* border, u32 flags, u32 unused, u32 effect, u32 param) {
    return self->PolygonOutlineFill(points, count, w, border, flags, unused, effect, param);
}
KORVEL_THISCALL int kv_cSurface_PolygonInteriorFill(S* self, const SurfacePoint* points, i32 count, cFill* fill,
                                                    u32 flags, u32 unused, u32 effect, u32 param) {
    return self->PolygonInteriorFill(points, count, fill, flags, unused, effect, param);
}
KORVEL_THISCALL int kv_cSurface_LineFill(S* self, i32 x1, i32 y1, i32 x2, i32 y2, i32 w, cFill* fill, u32 flags,
                                         u32 unused, u32 effect, u32 param) {
    return self->LineFill(x1, y1, x2, y2, w, fill, flags, unused, effect, param);
}

// --- cSurface: flood fill ---
KORVEL_THISCALL int kv_cSurface_FloodFill_rect(S* self, i32 x, i32 y, i32* l, i32* t, i32* r, i32* b, u32 colour,
                                               u32 flags, i32 tolerance, u32 unused, u32 effect, u32 param) {
    return self->FloodFill(x, y, l, t, r, b, colour, flags, tolerance, unused, effect, param);
}
KORVEL_THISCALL int kv_cSurface_FloodFill(S* self, i32 x, i32 y, u32 colour, u32 flags, i32 tolerance, u32 unused,
                                          u32 effect, u32 param) {
    return self->FloodFill(x, y, colour, flags, tolerance, unused, effect, param);
}

}  // extern "C"
