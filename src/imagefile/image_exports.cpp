// Entry points of the image filter base class, of cImageFile and of the image file functions.
// Methods are bound through free functions with the platform's member calling convention, each
// calling its own class's body (not the virtual slot); constructors build in place on the memory
// they are given and return it.
#include <cstring>
#include <new>

#include "korvel/imagefile.h"

using namespace korvel;
using IF = cImageFilter;
using IMF = cImageFile;

// The table of the base class (defined where the class is). The class is abstract: the
// constructors build a stand-in that has its fields and then give the object the base's table,
// which the plug-in's constructor replaces by its own.
extern "C" char kv_vt_cImageFilter;

namespace {

struct FilterBody final : cImageFilter {
    void Delete() override {}
    u32 GetID() override { return 0; }
    const char* GetName() override { return ""; }
    int CanRead(cInputStream*) override { return 0; }
    u32 ReadHeader(cInputStream*) override { return IMAGE_ERR_UNSUPPORTED; }
    u32 ReadImage(cInputStream*, u8*, int, u8*, int) override { return IMAGE_ERR_UNSUPPORTED; }
};

IF* WithBaseTable(IF* self) {
    void* address = &kv_vt_cImageFilter;
    std::memcpy(static_cast<void*>(self), &address, sizeof address);
    return self;
}

}  // namespace

extern "C" {

// --- cImageFilter ---
KORVEL_THISCALL IF* kv_cImageFilter_ctor(IF* self) { return WithBaseTable(new (self) FilterBody()); }
KORVEL_THISCALL IF* kv_cImageFilter_copy(IF* self, const IF* other) {
    IF* made = new (self) FilterBody();
    *made = *other;
    return WithBaseTable(made);
}
KORVEL_THISCALL IF* kv_cImageFilter_assign(IF* self, const IF* other) {
    *self = *other;
    return self;
}
KORVEL_THISCALL void kv_cImageFilter_dtor(IF* self) { self->IF::~IF(); }
KORVEL_THISCALL void kv_cImageFilter_ComputeRowBytes(IF* f) { f->ComputeRowBytes(); }
KORVEL_THISCALL int kv_cImageFilter_CreatePalette(IF* f, int count) { return f->CreatePalette(count); }
KORVEL_THISCALL int kv_cImageFilter_FindNearestColor(IF*, const ImagePalette* p, int r, int g, int b) {
    return IF::FindNearestColor(p, r, g, b);
}
KORVEL_THISCALL int kv_cImageFilter_BuildRemap(IF* f) { return f->BuildRemap(); }
KORVEL_THISCALL int kv_cImageFilter_UpdateConversion(IF* f) { return f->UpdateConversion(); }
KORVEL_THISCALL void kv_cImageFilter_ConvertPixels(IF* f, u8* dst, const u8* src, int count) {
    f->ConvertPixels(dst, src, count);
}
KORVEL_THISCALL void kv_cImageFilter_SetHasAlpha(IF* f, int value) { f->SetHasAlpha(value); }
KORVEL_THISCALL u32 kv_cImageFilter_SetOutputFormat(IF* f, int depth, const ImagePalette* p) {
    return f->IF::SetOutputFormat(depth, p);
}
KORVEL_THISCALL void kv_cImageFilter_GetFrameRect(IF* f, ImageRect* r) { f->IF::GetFrameRect(r); }
// The base bodies of the slots a plug-in may keep: a plug-in's table can hold these numbers.
KORVEL_THISCALL void kv_cImageFilter_SetOption(IF* f, int value) { f->IF::SetOption(value); }
KORVEL_THISCALL int kv_cImageFilter_CanSave(IF* f) { return f->IF::CanSave(); }
KORVEL_THISCALL int kv_cImageFilter_CanSaveAnimation(IF* f) { return f->IF::CanSaveAnimation(); }
KORVEL_THISCALL u32 kv_cImageFilter_SaveImage(IF* f, cOutputStream* s, const u8* px, int w, int h, int d, int pitch,
                                              const ImagePalette* p, const u8* alpha, int alphaPitch) {
    return f->IF::SaveImage(s, px, w, h, d, pitch, p, alpha, alphaPitch);
}
KORVEL_THISCALL int kv_cImageFilter_GetWidth(IF* f) { return f->IF::GetWidth(); }
KORVEL_THISCALL int kv_cImageFilter_GetHeight(IF* f) { return f->IF::GetHeight(); }
KORVEL_THISCALL int kv_cImageFilter_GetPitch(IF* f) { return f->IF::GetPitch(); }
KORVEL_THISCALL int kv_cImageFilter_GetDataSize(IF* f) { return f->IF::GetDataSize(); }
KORVEL_THISCALL ImagePalette* kv_cImageFilter_GetPalette(IF* f) { return f->IF::GetPalette(); }
KORVEL_THISCALL int kv_cImageFilter_GetTransparentColor(IF* f, Colour* c) { return f->IF::GetTransparentColor(c); }
KORVEL_THISCALL int kv_cImageFilter_HasAlpha(IF* f) { return f->IF::HasAlpha(); }
KORVEL_THISCALL int kv_cImageFilter_GetFrameCount(IF* f) { return f->IF::GetFrameCount(); }
KORVEL_THISCALL int kv_cImageFilter_FrameQuery31(IF* f) { return f->IF::FrameQuery31(); }
KORVEL_THISCALL int kv_cImageFilter_FrameQuery32(IF* f) { return f->IF::FrameQuery32(); }
KORVEL_THISCALL int kv_cImageFilter_FrameQuery33(IF* f) { return f->IF::FrameQuery33(); }
KORVEL_THISCALL int kv_cImageFilter_FrameQuery35(IF* f) { return f->IF::FrameQuery35(); }
KORVEL_THISCALL int kv_cImageFilter_FrameQuery36(IF* f) { return f->IF::FrameQuery36(); }
KORVEL_THISCALL u32 kv_cImageFilter_BeginSaveAnimation(IF* f, cOutputStream* s, int w, int h, int d, int a, int b,
                                                       int c, int dd, int e, int g) {
    return f->IF::BeginSaveAnimation(s, w, h, d, a, b, c, dd, e, g);
}
KORVEL_THISCALL u32 kv_cImageFilter_SaveFrame(IF* f, cOutputStream* s, const u8* prev, const u8* px, int w, int h,
                                              int pitch, int d, const ImagePalette* p, int a, int b, int c, int dd,
                                              int e) {
    return f->IF::SaveFrame(s, prev, px, w, h, pitch, d, p, a, b, c, dd, e);
}

// --- cImageFile ---
KORVEL_THISCALL IMF* kv_cImageFile_ctor(IMF* self, cImageFilterManager* m) { return new (self) IMF(m); }
KORVEL_THISCALL void kv_cImageFile_dtor(IMF* self) { self->~IMF(); }
// Member-wise, as callers' copies of the other exported classes: the filter and the streams are
// then shared, and only one of the two objects may be closed or destroyed.
KORVEL_THISCALL IMF* kv_cImageFile_assign(IMF* self, const IMF* other) {
    if (self != other) std::memcpy(static_cast<void*>(self), other, sizeof(IMF));
    return self;
}
KORVEL_THISCALL int kv_cImageFile_SelectFilterAt(IMF* f, int i) { return f->SelectFilterAt(i); }
KORVEL_THISCALL int kv_cImageFile_SelectFilterByID(IMF* f, u32 id) { return f->SelectFilterByID(id); }
KORVEL_THISCALL u32 kv_cImageFile_OpenReadName(IMF* f, const char* name) { return f->OpenRead(name); }
KORVEL_THISCALL u32 kv_cImageFile_OpenReadStream(IMF* f, cInputStream* s) { return f->OpenRead(s); }
KORVEL_THISCALL u32 kv_cImageFile_BeginRead(IMF* f) { return f->BeginRead(); }
KORVEL_THISCALL u32 kv_cImageFile_PrepareRead(IMF* f, int w, int h, int d, const ImagePalette* p) {
    return f->PrepareRead(w, h, d, p);
}
KORVEL_THISCALL u32 kv_cImageFile_ReadImage(IMF* f, u8* px, int w, int h, int pitch, int d, const ImagePalette* p,
                                            u8* alpha, int alphaPitch) {
    return f->ReadImage(px, w, h, pitch, d, p, alpha, alphaPitch);
}
KORVEL_THISCALL u32 kv_cImageFile_ReadFrame(IMF* f, u8* px, int pitch, int frame) {
    return f->ReadFrame(px, pitch, frame);
}
KORVEL_THISCALL void kv_cImageFile_Rewind(IMF* f) { f->Rewind(); }
KORVEL_THISCALL int kv_cImageFile_Close(IMF* f) { return f->Close(); }
KORVEL_THISCALL void kv_cImageFile_SetOption(IMF* f, int v) { f->SetOption(v); }
KORVEL_THISCALL u32 kv_cImageFile_WriteImageFile(IMF* f, const char* name, const u8* px, int w, int h, int d, int pitch,
                                                 const ImagePalette* p, const u8* alpha, int alphaPitch) {
    return f->WriteImageFile(name, px, w, h, d, pitch, p, alpha, alphaPitch);
}
KORVEL_THISCALL u32 kv_cImageFile_BeginSaveName(IMF* f, const char* name, int w, int h, int d, int a, int b, int c,
                                                int dd, int e, int g) {
    return f->BeginSave(name, w, h, d, a, b, c, dd, e, g);
}
KORVEL_THISCALL u32 kv_cImageFile_BeginSaveStream(IMF* f, cOutputStream* s, int w, int h, int d, int a, int b, int c,
                                                  int dd, int e, int g) {
    return f->BeginSave(s, w, h, d, a, b, c, dd, e, g);
}
KORVEL_THISCALL u32 kv_cImageFile_SaveFrame(IMF* f, const u8* px, int w, int h, int pitch, int d, const ImagePalette* p,
                                            int a, int b, int c, int dd) {
    return f->SaveFrame(px, w, h, pitch, d, p, a, b, c, dd);
}
KORVEL_THISCALL u32 kv_cImageFile_SaveFrameWith(IMF* f, const u8* prev, const u8* px, int w, int h, int pitch, int d,
                                                const ImagePalette* p, int a, int b, int c, int dd, int e, int g) {
    return f->SaveFrameWith(prev, px, w, h, pitch, d, p, a, b, c, dd, e, g);
}
KORVEL_THISCALL void kv_cImageFile_EndSave(IMF* f, int v) { f->EndSave(v); }
KORVEL_THISCALL int kv_cImageFile_GetSavedSize(IMF* f) { return f->GetSavedSize(); }
KORVEL_THISCALL int kv_cImageFile_GetWidth(IMF* f) { return f->GetWidth(); }
KORVEL_THISCALL int kv_cImageFile_GetHeight(IMF* f) { return f->GetHeight(); }
KORVEL_THISCALL int kv_cImageFile_GetPitch(IMF* f) { return f->GetPitch(); }
KORVEL_THISCALL int kv_cImageFile_GetDepth(IMF* f) { return f->GetDepth(); }
KORVEL_THISCALL int kv_cImageFile_GetDataSize(IMF* f) { return f->GetDataSize(); }
KORVEL_THISCALL ImagePalette* kv_cImageFile_GetPalette(IMF* f) { return f->GetPalette(); }
KORVEL_THISCALL int kv_cImageFile_GetTransparentColor(IMF* f, Colour* c) { return f->GetTransparentColor(c); }
KORVEL_THISCALL int kv_cImageFile_HasAlpha(IMF* f) { return f->HasAlpha(); }
KORVEL_THISCALL u32 kv_cImageFile_GetFilterID(IMF* f) { return f->GetFilterID(); }
KORVEL_THISCALL const char* kv_cImageFile_GetFilterName(IMF* f) { return f->GetFilterName(); }
KORVEL_THISCALL u32 kv_cImageFile_GetSaveDepths(IMF* f) { return f->GetSaveDepths(); }
KORVEL_THISCALL int kv_cImageFile_CanSave(IMF* f) { return f->CanSave(); }
KORVEL_THISCALL int kv_cImageFile_CanSaveAnimation(IMF* f) { return f->CanSaveAnimation(); }
KORVEL_THISCALL int kv_cImageFile_IsAnimation(IMF* f) { return f->IsAnimation(); }
KORVEL_THISCALL int kv_cImageFile_GetFrameCount(IMF* f) { return f->GetFrameCount(); }
KORVEL_THISCALL int kv_cImageFile_GetFrameIndex(IMF* f) { return f->GetFrameIndex(); }
KORVEL_THISCALL void kv_cImageFile_GetFrameRect(IMF* f, ImageRect* r) { f->GetFrameRect(r); }
KORVEL_THISCALL int kv_cImageFile_FrameQuery31(IMF* f) { return f->FrameQuery31(); }
KORVEL_THISCALL int kv_cImageFile_FrameQuery32(IMF* f) { return f->FrameQuery32(); }
KORVEL_THISCALL int kv_cImageFile_FrameQuery33(IMF* f) { return f->FrameQuery33(); }
KORVEL_THISCALL int kv_cImageFile_FrameQuery34(IMF* f, int v) { return f->FrameQuery34(v); }
KORVEL_THISCALL int kv_cImageFile_FrameQuery35(IMF* f) { return f->FrameQuery35(); }
KORVEL_THISCALL int kv_cImageFile_FrameQuery36(IMF* f) { return f->FrameQuery36(); }
KORVEL_THISCALL int kv_cImageFile_GetFilterIndex(IMF* f) { return f->GetFilterIndex(); }

// --- image file functions ---
int kv_LoadImageFile(cImageFilterManager* m, const char* name, cSurface* s, u32* id, u32 flags) {
    return LoadImageFile(m, name, s, id, flags);
}
int kv_LoadImageStream(cImageFilterManager* m, cInputStream* in, cSurface* s, u32* id, u32 flags) {
    return LoadImageStream(m, in, s, id, flags);
}
int kv_CheckImageFile(cImageFilterManager* m, const char* name) { return CheckImageFile(m, name); }
int kv_GetImageFilePalette(cImageFilterManager* m, const char* name, ImagePalette* out) {
    return GetImageFilePalette(m, name, out);
}
int kv_SaveImageFile(cImageFilterManager* m, const char* name, cSurface* s, u32 id) {
    return SaveImageFile(m, name, s, id);
}
int kv_GetImageFileKind(cImageFilterManager* m, const char* name, int* still) {
    return GetImageFileKind(m, name, still);
}
int kv_OpenImageFile(void* x, const char* name, cSurface* s, IMF* f, u32 flags) {
    return OpenImageFile(x, name, s, f, flags);
}
int kv_ReadNextImage(void* x, cSurface* s, IMF* f) { return ReadNextImage(x, s, f); }
int kv_CloseImageFile(void* x, IMF* f) { return CloseImageFile(x, f); }
int kv_BeginSaveImageFile(void* x, const char* name, cSurface* s, IMF* f, int a, int b, int c, int d) {
    return BeginSaveImageFile(x, name, s, f, a, b, c, d);
}
int kv_SaveNextImage(void* x, cSurface* s, IMF* f, int option) { return SaveNextImage(x, s, f, option); }
int kv_EndSaveImageFile(void* x, IMF* f) { return EndSaveImageFile(x, f); }

}  // extern "C"
