// Entry points of the contexts, their banks, cHandleList and the pointer-array functions.
// Methods are bound through free functions with the platform's member calling convention;
// constructors build in place on the memory they are given.
#include <new>

#include "korvel/bank.h"
#include "korvel/handle_list.h"
#include "surface/palette.h"

using namespace korvel;
using L = cHandleList;

extern "C" {

BankSet* kv_CreateBankSet(void* instance, void* palette) { return CreateBankSet(instance, palette); }
u32 kv_SetBankSetDepth(BankSet* c, u32 request) { return SetBankSetDepth(c, request); }
void kv_DestroyBankSet(BankSet* c) { DestroyBankSet(c); }
int kv_FreeBank(BankSet* c, i32 bank) {
    FreeBank(c, bank);
    return 0;
}
int kv_BeginBankUpdate(BankSet* c, i32 bank) { return BeginBankUpdate(c, bank); }
int kv_EndBankUpdate(BankSet* c, i32 bank) { return EndBankUpdate(c, bank); }
BankEntryHeader* kv_GetBankEntry(BankSet* c, i32 bank, u32 handle) { return GetBankEntry(c, bank, handle); }
u32 kv_GetBankCount(BankSet* c, i32 bank) { return GetBankCount(c, bank); }
void* kv_FindWorldByWindow(void* window) { return FindWorldByWindow(window); }

i32 kv_CopyContextPalette(void* out, i32 code, const BankSet* c) { return CopyContextPalette(out, code, c); }
u32 kv_GetContextPaletteColor(const BankSet* c, i32 code, i32 index) { return GetContextPaletteColor(c, code, index); }
i32 kv_GetContextNearestIndex(const BankSet* c, i32 code, u32 colour) { return GetContextNearestIndex(c, code, colour); }
i32 kv_GetContextDarkestIndex(const BankSet* c) { return GetContextDarkestIndex(c); }

KORVEL_THISCALL L* kv_cHandleList_ctor(L* self) { return new (self) L(); }
KORVEL_THISCALL void kv_cHandleList_dtor(L* self) { self->~L(); }
// Member-wise: both lists then share one slot block.
KORVEL_THISCALL L* kv_cHandleList_assign(L* self, const L* other) {
    *self = *other;
    return self;
}
KORVEL_THISCALL i32 kv_cHandleList_SetGrowStep(L* self, i32 step) { return self->SetGrowStep(step); }
KORVEL_THISCALL void* kv_cHandleList_GetNext(L* self, i32* index) { return self->GetNext(index); }
KORVEL_THISCALL void* kv_cHandleList_GetPrev(L* self, i32* index) { return self->GetPrev(index); }
KORVEL_THISCALL void* kv_cHandleList_GetAt(const L* self, i32 index) { return self->GetAt(index); }
KORVEL_THISCALL void kv_cHandleList_SetAt(L* self, i32 index, void* data) { self->SetAt(index, data); }
KORVEL_THISCALL int kv_cHandleList_Grow(L* self) { return self->Grow(); }
KORVEL_THISCALL i32 kv_cHandleList_Find(const L* self, const void* data) { return self->Find(data); }
KORVEL_THISCALL i32 kv_cHandleList_AddTail(L* self, void* data) { return self->AddTail(data); }
KORVEL_THISCALL i32 kv_cHandleList_AddHead(L* self, void* data) { return self->AddHead(data); }
KORVEL_THISCALL i32 kv_cHandleList_InsertAfter(L* self, i32 index, void* data) { return self->InsertAfter(index, data); }
KORVEL_THISCALL i32 kv_cHandleList_InsertBefore(L* self, i32 index, void* data) { return self->InsertBefore(index, data); }
KORVEL_THISCALL void kv_cHandleList_MoveAfter(L* self, i32 index, i32 after) { self->MoveAfter(index, after); }
KORVEL_THISCALL i32 kv_cHandleList_RemoveAt(L* self, i32 index) { return self->RemoveAt(index); }
KORVEL_THISCALL void kv_cHandleList_RemoveAll(L* self) { self->RemoveAll(); }

int kv_PtrArrayGrow(void*** a, i32* count, i32* capacity, i32 n) { return PtrArrayGrow(a, count, capacity, n); }
int kv_PtrArraySetCapacity(void*** a, i32* count, i32* capacity, i32 n) { return PtrArraySetCapacity(a, count, capacity, n); }
int kv_PtrArrayRemoveAt(void*** a, i32* count, i32* capacity, i32 n) { return PtrArrayRemoveAt(a, count, capacity, n); }

}  // extern "C"
