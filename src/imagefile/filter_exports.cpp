// Entry points of the three filter manager classes. Methods are bound through free functions with
// the platform's member calling convention, each calling its own class's body (not the virtual
// slot); constructors build in place on the memory they are given and return it.
#include <new>

#include "korvel/filter.h"

using namespace korvel;
using FM = cFilterManager;
using IFM = cImageFilterManager;
using SFM = cSoundFilterManager;

namespace {

template <class T>
T* Construct(T* self) {
    // Placement new allocates nothing: the caller supplies a block big and aligned enough for T
    // and still owns it afterwards.
    return new (self) T();
}
template <class T>
T* CopyConstruct(T* self, const T* other) {
    // The target counts as raw memory, so nothing already there is destroyed first; a live object
    // goes through Assign instead.
    return new (self) T(*other);
}
template <class T>
T* Assign(T* self, const T* other) {
    *self = *other;
    return self;
}
template <class T>
void Destroy(T* self) {
    // Ends the object but leaves its block to whoever supplied it; DeletingDestructor with bit 0
    // set also frees the block, which suits objects from Create.
    self->~T();
}

}  // namespace

extern "C" {

// --- cFilterManager ---
KORVEL_THISCALL FM* kv_cFilterManager_ctor(FM* self) { return Construct(self); }
KORVEL_THISCALL FM* kv_cFilterManager_copy(FM* self, const FM* other) { return CopyConstruct(self, other); }
KORVEL_THISCALL FM* kv_cFilterManager_assign(FM* self, const FM* other) { return Assign(self, other); }
KORVEL_THISCALL void kv_cFilterManager_dtor(FM* self) { Destroy(self); }
FM* kv_cFilterManager_Create() { return FM::Create(); }
// No result comes back: a folder that is null or a search path of 260 characters or more leaves an
// empty list, seen as a GetCount of 0. An earlier list is unloaded first.
KORVEL_THISCALL void kv_cFilterManager_Load(FM* m, const char* folder, const char* pattern, int context) {
    m->FM::Load(folder, pattern, context);
}
KORVEL_THISCALL void kv_cFilterManager_UnloadAll(FM* m) { m->FM::UnloadAll(); }
KORVEL_THISCALL int kv_cFilterManager_GetCount(FM* m) { return m->FM::GetCount(); }
KORVEL_THISCALL const char* kv_cFilterManager_GetNameAt(FM* m, int i) { return m->FM::GetNameAt(i); }
// The path belongs to the entry and is freed with it. A bad position gives an empty string here,
// but null from GetNameAt.
KORVEL_THISCALL const char* kv_cFilterManager_GetPathAt(FM* m, int i) { return m->FM::GetPathAt(i); }
KORVEL_THISCALL u32 kv_cFilterManager_GetIDAt(FM* m, int i) { return m->FM::GetIDAt(i); }
// Gives the lowest matching position, or -1.
KORVEL_THISCALL int kv_cFilterManager_FindByID(FM* m, u32 id) { return m->FM::FindByID(id); }
KORVEL_THISCALL const char** kv_cFilterManager_GetExtsAt(FM* m, int i) { return m->FM::GetExtsAt(i); }
KORVEL_THISCALL const char** kv_cFilterManager_GetDependenciesAt(FM* m, int i) { return m->FM::GetDependenciesAt(i); }
KORVEL_THISCALL int kv_cFilterManager_CanReadFileAt(FM* m, int i, cInputStream* s) { return m->FM::CanReadFileAt(i, s); }
// The caller gets the filter and must delete it before its plug-in is unloaded, since its code
// lives in that module.
KORVEL_THISCALL void* kv_cFilterManager_CreateForStream(FM* m, cInputStream* s) { return m->FM::CreateForStream(s); }
// Goes on past a plug-in that makes no filter: if positions 0 and 1 share an identifier and 0
// returns null, the filter comes from 1, though FindByID still answers 0.
KORVEL_THISCALL void* kv_cFilterManager_CreateByID(FM* m, u32 id) { return m->FM::CreateByID(id); }
KORVEL_THISCALL void* kv_cFilterManager_CreateAt(FM* m, int i) { return m->FM::CreateAt(i); }
KORVEL_THISCALL void kv_cFilterManager_RemoveAt(FM* m, int i) { m->FM::RemoveAt(i); }

// --- cImageFilterManager ---
KORVEL_THISCALL IFM* kv_cImageFilterManager_ctor(IFM* self) { return Construct(self); }
KORVEL_THISCALL IFM* kv_cImageFilterManager_copy(IFM* self, const IFM* other) { return CopyConstruct(self, other); }
KORVEL_THISCALL IFM* kv_cImageFilterManager_assign(IFM* self, const IFM* other) { return Assign(self, other); }
KORVEL_THISCALL void kv_cImageFilterManager_dtor(IFM* self) { Destroy(self); }
IFM* kv_cImageFilterManager_Create() { return IFM::Create(); }
KORVEL_THISCALL void kv_cImageFilterManager_Load(IFM* m, const char* folder, int context) { m->Load(folder, context); }
KORVEL_THISCALL void kv_cImageFilterManager_UnloadAll(IFM* m) { m->IFM::UnloadAll(); }
// Makes a temporary filter just to ask it, so 0 means either no or that none could be made.
KORVEL_THISCALL int kv_cImageFilterManager_HandlesAnimations(IFM* m, int i) { return m->HandlesAnimations(i); }
KORVEL_THISCALL int kv_cImageFilterManager_HandlesImages(IFM* m, int i) { return m->HandlesImages(i); }

// --- cSoundFilterManager ---
KORVEL_THISCALL SFM* kv_cSoundFilterManager_ctor(SFM* self) { return Construct(self); }
KORVEL_THISCALL SFM* kv_cSoundFilterManager_copy(SFM* self, const SFM* other) { return CopyConstruct(self, other); }
KORVEL_THISCALL SFM* kv_cSoundFilterManager_assign(SFM* self, const SFM* other) { return Assign(self, other); }
KORVEL_THISCALL void kv_cSoundFilterManager_dtor(SFM* self) { Destroy(self); }
SFM* kv_cSoundFilterManager_Create() { return SFM::Create(); }
// Starts the sound device whenever the list was allocated, even if no plug-in was found.
KORVEL_THISCALL void kv_cSoundFilterManager_Load(SFM* m, const char* folder, int context) { m->Load(folder, context); }
// Stops the device before the modules go, and only if a list exists, so a repeated call does not
// stop it twice.
KORVEL_THISCALL void kv_cSoundFilterManager_UnloadAll(SFM* m) { m->SFM::UnloadAll(); }
// The filter returned is already open, its output format set to its native one; those that fail to
// open are deleted and the stream is put back for the next.
KORVEL_THISCALL void* kv_cSoundFilterManager_OpenStream(SFM* m, cInputStream* s) { return m->OpenStream(s); }

}  // extern "C"
