// Entry points of the palette records and the palette methods of cSurface.
#include "korvel/surface.h"
#include "runtime/thread_hooks.h"
#include "surface/palette.h"

using namespace korvel;
using S = cSurface;

extern "C" {

// Exposes the palette functions and the palette methods of cSurface under unmangled C names. Each
// entry point passes its arguments on unchecked and returns the callee's result, so null handling,
// ownership and reference counts are those of the function behind it. The surface methods take the
// object as an explicit first parameter.
PaletteRecord* kv_FindOrCreatePalette(const LogPalette256* table) { return FindOrCreatePalette(table); }
PaletteRecord* kv_AddPaletteRef(PaletteRecord* r) { return AddPaletteRef(r); }
// The caller should go on with the returned pointer, because it is null once the last reference
// has gone.
PaletteRecord* kv_ReleasePalette(PaletteRecord* r) { return ReleasePalette(r); }
int kv_PaletteNearestIndex(PaletteRecord* r, u32 colour) { return PaletteNearestIndex(r, colour); }
// Needs a record whose cache exists, so kv_PreparePaletteLookup must have succeeded on it first.
int kv_PaletteNearestIndexCached(PaletteRecord* r, u32 colour) { return PaletteNearestIndexCached(r, colour); }
int kv_PreparePaletteLookup(PaletteRecord* r) { return PreparePaletteLookup(r); }
PaletteRecord* kv_CopyPaletteEntries(PaletteRecord* r, PaletteEntry* out, i32 first, i32 count) {
    return CopyPaletteEntries(r, out, first, count);
}
int kv_FitSystemColors(PaletteEntry* d, const PaletteEntry* s, u8* remap) { return FitSystemColors(d, s, remap); }
PaletteRecord* kv_MakeSystemPalette(PaletteRecord* r, u8* remap) { return MakeSystemPalette(r, remap); }
// The destination table comes first, then the target record, then the source record; swapping the
// two records would build the map in the opposite direction.
int kv_BuildRemapTable(u8* out, const PaletteRecord* t, const PaletteRecord* s, u32 keepZero) {
    return BuildRemapTable(out, t, s, keepZero);
}
PaletteRecord* kv_GetThreadPalette() { return GetThreadPalette(); }
// The registry keeps the reference, so a caller that wants to hold the record longer takes its own
// with kv_AddPaletteRef.
PaletteRecord* kv_AttachThreadPalettes() { return detail::AttachThreadPalettesAndGetDefault(); }
int kv_DetachThreadPalettes() {
    detail::DetachThreadPalettes();
    // The detach function returns nothing, so this 0 carries no status.
    return 0;
}

KORVEL_THISCALL int kv_cSurface_SetPalette(S* self, PaletteRecord* r, u32 mode) { return self->SetPalette(r, mode); }
KORVEL_THISCALL int kv_cSurface_SetPaletteFromTable(S* self, const void* t, u32 mode) {
    return self->SetPaletteFromTable(t, mode);
}
KORVEL_THISCALL int kv_cSurface_SetPaletteFromSurface(S* self, const S* other, u32 mode) {
    return self->SetPaletteFromSurface(other, mode);
}
void* kv_GetGdiPalette(PaletteRecord* r) { return GetGdiPalette(r); }
// Unlike the handle from kv_GetGdiPalette, which the record owns, this one belongs to the caller.
void* kv_CreateGdiPaletteFromBlock(const void* block) { return CreateGdiPaletteFromBlock(block); }
KORVEL_THISCALL int kv_cSurface_SetPaletteFromHandle(S* self, void* palette, u32 mode) {
    return self->SetPaletteFromHandle(palette, mode);
}
KORVEL_THISCALL int kv_cSurface_RemapPixels(S* self, const u8* table) { return self->RemapPixels(table); }
KORVEL_THISCALL int kv_cSurface_RemapFromSurfacePalette(S* self, const S* other) {
    return self->RemapFromSurfacePalette(other);
}
KORVEL_THISCALL PaletteRecord* kv_cSurface_GetPalette(const S* self) { return self->GetPalette(); }
KORVEL_THISCALL int kv_cSurface_GetPaletteEntries(const S* self, void* t, i32 first, i32 count) {
    return self->GetPaletteEntries(t, first, count);
}
KORVEL_THISCALL int kv_cSurface_GetNearestIndex(const S* self, u32 colour) { return self->GetNearestIndex(colour); }
KORVEL_THISCALL u32 kv_cSurface_GetPaletteColor(const S* self, i32 index) { return self->GetPaletteColor(index); }
KORVEL_THISCALL u32 kv_cSurface_GetPaletteInfo(const S* self) { return self->GetPaletteInfo(); }
// The base implementation's palette query, called without virtual dispatch.
KORVEL_THISCALL PaletteRecord* kv_cSurfaceImpl_GetPalette(cSurfaceImpl* self) { return self->cSurfaceImpl::GetPalette(); }

}  // extern "C"
