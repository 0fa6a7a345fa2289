// Entry points of the memory functions, the pointer array and the library lifetime. Methods are
// bound through free functions with the platform's member calling convention; constructors build
// in place on the memory they are given.
#include <new>

#include "korvel/lifetime.h"
#include "korvel/memory.h"

using namespace korvel;

extern "C" {

int kv_AllocRetry(size_t size, void** out) { return AllocRetry(size, out); }
int kv_AllocZeroRetry(size_t size, void** out) { return AllocZeroRetry(size, out); }
int kv_ReallocRetry(size_t size, void** block) { return ReallocRetry(size, block); }
void* kv_FreeAndClear(void** block) { return FreeAndClear(block); }
void kv_BeginHeapBatch() { BeginHeapBatch(); }
int kv_EndHeapBatch() { return EndHeapBatch(); }
int kv_CompactHeapNow() { return CompactHeapNow(); }
size_t kv_BlockSize(void* block) { return BlockSize(block); }

KORVEL_THISCALL cPointerArray* kv_cPointerArray_ctor(cPointerArray* self) { return new (self) cPointerArray(); }
KORVEL_THISCALL void kv_cPointerArray_dtor(cPointerArray* self) { self->~cPointerArray(); }
KORVEL_THISCALL cPointerArray* kv_cPointerArray_assign(cPointerArray* self, const cPointerArray* other) {
    *self = *other;
    return self;
}
KORVEL_THISCALL int kv_cPointerArray_Resize(cPointerArray* self, i32 n) { return self->Resize(n); }
KORVEL_THISCALL i32 kv_cPointerArray_Append(cPointerArray* self, void* v) { return self->Append(v); }
KORVEL_THISCALL void* kv_cPointerArray_Get(const cPointerArray* self, i32 i) { return self->Get(i); }
KORVEL_THISCALL void kv_cPointerArray_Put(cPointerArray* self, i32 i, void* v) { self->Put(i, v); }
KORVEL_THISCALL int kv_cPointerArray_PutGrow(cPointerArray* self, i32 i, void* v) { return self->PutGrow(i, v); }
KORVEL_THISCALL int kv_cPointerArray_InsertRepeated(cPointerArray* self, i32 i, void* v, i32 n) {
    return self->InsertRepeated(i, v, n);
}
KORVEL_THISCALL i32 kv_cPointerArray_Erase(cPointerArray* self, i32 i, i32 n) { return self->Erase(i, n); }
KORVEL_THISCALL i32 kv_cPointerArray_ClearSlot(cPointerArray* self, i32 i) { return self->ClearSlot(i); }
KORVEL_THISCALL void kv_cPointerArray_Clear(cPointerArray* self) { self->Clear(); }
KORVEL_THISCALL void* kv_cPointerArray_At(const cPointerArray* self, i32 i) { return self->At(i); }

void kv_AttachLibraryThread() { AttachLibraryThread(); }
void kv_DetachLibraryThread() { DetachLibraryThread(); }
int kv_GetLibraryVersion() { return GetLibraryVersion(); }
int kv_CompactHeap() { return CompactHeap(); }
u32 kv_GetSystemColor(int index) { return GetSystemColor(index); }
int kv_RefreshSystemColors() { return RefreshSystemColors(); }
int kv_RefreshSystemColorsIfFilled() { return RefreshSystemColorsIfFilled(); }

}  // extern "C"
