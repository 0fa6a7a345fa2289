// Entry points of the file functions, the six stream classes and the compression functions.
// Methods are bound through free functions with the platform's member calling convention, each
// calling its own class's body (not the virtual slot); constructors build in place on the memory
// they are given and return it.
#include <cstring>
#include <new>

#include <zlib.h>

#include "korvel/compress.h"
#include "korvel/memory.h"
#include "korvel/stream.h"

using namespace korvel;
using IS = cInputStream;
using FIS = cFileInputStream;
using MIS = cMemoryInputStream;
using OS = cOutputStream;
using FOS = cFileOutputStream;
using MOS = cMemoryOutputStream;

// The tables of the two abstract classes (defined where their classes are). Their constructors
// cannot be run as C++ constructors, so the thunks only set the table pointer: the classes hold
// nothing else.
extern "C" char kv_vt_cInputStream;
extern "C" char kv_vt_cOutputStream;

namespace {
template <class T>
T* SetTable(T* self, char* table) {
    void* address = table;
    std::memcpy(static_cast<void*>(self), &address, sizeof address);
    return self;
}
}  // namespace

extern "C" {

// --- file functions ---
FileHandle kv_FileOpen(const char* name, int mode) { return FileOpen(name, mode); }
FileHandle kv_FileCreate(const char* name) { return FileCreate(name); }
int kv_FileClose(FileHandle f) { return FileClose(f); }
int kv_FileExists(const char* name) { return FileExists(name); }
i32 kv_FileGetSize(FileHandle f) { return FileGetSize(f); }
i32 kv_FileTell(FileHandle f) { return FileTell(f); }
i32 kv_FileSeek(FileHandle f, i32 pos) { return FileSeek(f, pos); }
i32 kv_FileSeekCurrent(FileHandle f, i32 delta) { return FileSeekCurrent(f, delta); }
i32 kv_FileSeekEnd(FileHandle f, i32 delta) { return FileSeekEnd(f, delta); }
u32 kv_FileRead(FileHandle f, void* buffer, u32 size) { return FileRead(f, buffer, size); }
i32 kv_FileReadCount(FileHandle f, void* buffer, u32 size) { return FileReadCount(f, buffer, size); }
u32 kv_FileReadBlock(FileHandle f, void** out) { return FileReadBlock(f, out); }
u32 kv_FileReadBlock16(FileHandle f, void** out) { return FileReadBlock16(f, out); }
u32 kv_FileReadString(FileHandle f, char** out) { return FileReadString(f, out); }
u32 kv_FileWrite(FileHandle f, const void* data, u32 size) { return FileWrite(f, data, size); }

// --- members shared by several exported classes ---
// Assignment of a class with no fields: the object unchanged.
KORVEL_THISCALL void* kv_AssignNothing(void* self, const void*) { return self; }
// Delete of any exported object: its slot 0 with the freeing flag; null does nothing.
KORVEL_THISCALL void kv_DeleteObject(void* self) { DeleteObject(self); }

// --- cInputStream ---
KORVEL_THISCALL IS* kv_cInputStream_ctor(IS* self) { return SetTable(self, &kv_vt_cInputStream); }
KORVEL_THISCALL IS* kv_cInputStream_copy(IS* self, const IS*) { return SetTable(self, &kv_vt_cInputStream); }
KORVEL_THISCALL void kv_cInputStream_dtor(IS*) {}
KORVEL_THISCALL u32 kv_cInputStream_ReadWord(IS* s, u16* o) { return s->IS::ReadWord(o); }
KORVEL_THISCALL u32 kv_cInputStream_ReadDword(IS* s, u32* o) { return s->IS::ReadDword(o); }
KORVEL_THISCALL u32 kv_cInputStream_ReadWordBE(IS* s, u16* o) { return s->IS::ReadWordBE(o); }
KORVEL_THISCALL u32 kv_cInputStream_ReadDwordBE(IS* s, u32* o) { return s->IS::ReadDwordBE(o); }
KORVEL_THISCALL u32 kv_cInputStream_ReadLong(IS* s, i32* o) { return s->IS::ReadLong(o); }
KORVEL_THISCALL u32 kv_cInputStream_ReadLongBE(IS* s, i32* o) { return s->IS::ReadLongBE(o); }
KORVEL_THISCALL u32 kv_cInputStream_ReadWords(IS* s, u16* o, int n) { return s->IS::ReadWords(o, n); }
KORVEL_THISCALL u32 kv_cInputStream_ReadDwords(IS* s, u32* o, int n) { return s->IS::ReadDwords(o, n); }
KORVEL_THISCALL u32 kv_cInputStream_ReadLongs(IS* s, i32* o, int n) { return s->IS::ReadLongs(o, n); }
KORVEL_THISCALL u32 kv_cInputStream_ReadWordsBE(IS* s, u16* o, int n) { return s->IS::ReadWordsBE(o, n); }
KORVEL_THISCALL u32 kv_cInputStream_ReadDwordsBE(IS* s, u32* o, int n) { return s->IS::ReadDwordsBE(o, n); }
KORVEL_THISCALL u32 kv_cInputStream_ReadLongsBE(IS* s, i32* o, int n) { return s->IS::ReadLongsBE(o, n); }
KORVEL_THISCALL void* kv_cInputStream_ReadAlloc(IS* s, u32 size) { return s->IS::ReadAlloc(size); }
KORVEL_THISCALL void kv_cInputStream_FreeAlloc(IS* s, void* block) { s->IS::FreeAlloc(block); }

// --- cFileInputStream ---
KORVEL_THISCALL FIS* kv_cFileInputStream_ctor(FIS* self) { return new (self) FIS(); }
KORVEL_THISCALL FIS* kv_cFileInputStream_copy(FIS* self, const FIS* other) { return new (self) FIS(*other); }
KORVEL_THISCALL FIS* kv_cFileInputStream_assign(FIS* self, const FIS* other) {
    *self = *other;
    return self;
}
KORVEL_THISCALL void kv_cFileInputStream_dtor(FIS* self) { self->~FIS(); }
FIS* kv_cFileInputStream_Create() { return FIS::Create(); }
KORVEL_THISCALL u32 kv_cFileInputStream_Read(FIS* s, void* b, u32 n) { return s->FIS::Read(b, n); }
KORVEL_THISCALL u32 kv_cFileInputStream_ReadCounted(FIS* s, void* b, u32 n, u32* got) {
    return s->FIS::ReadCounted(b, n, got);
}
KORVEL_THISCALL u32 kv_cFileInputStream_ReadByte(FIS* s, u8* o) { return s->FIS::ReadByte(o); }
KORVEL_THISCALL i32 kv_cFileInputStream_GetPosition(FIS* s) { return s->FIS::GetPosition(); }
KORVEL_THISCALL i32 kv_cFileInputStream_GetSize(FIS* s) { return s->FIS::GetSize(); }
KORVEL_THISCALL i32 kv_cFileInputStream_Seek(FIS* s, i32 offset, int origin) { return s->FIS::Seek(offset, origin); }
KORVEL_THISCALL u32 kv_cFileInputStream_Attach(FIS* s, FileHandle f) { return s->FIS::Attach(f); }
KORVEL_THISCALL u32 kv_cFileInputStream_Attach_range(FIS* s, FileHandle f, i32 start, i32 length) {
    return s->FIS::Attach(f, start, length);
}
KORVEL_THISCALL FileHandle kv_cFileInputStream_Detach(FIS* s) { return s->FIS::Detach(); }
KORVEL_THISCALL const char* kv_cFileInputStream_GetFileName(FIS* s) { return s->FIS::GetFileName(); }
KORVEL_THISCALL u32 kv_cFileInputStream_Open_handle(FIS* s, FileHandle f) { return s->Open(f); }
KORVEL_THISCALL u32 kv_cFileInputStream_Open_handle_range(FIS* s, FileHandle f, i32 start, i32 length) {
    return s->Open(f, start, length);
}
KORVEL_THISCALL u32 kv_cFileInputStream_Open_name(FIS* s, const char* name) { return s->Open(name); }
KORVEL_THISCALL u32 kv_cFileInputStream_Open_name_range(FIS* s, const char* name, i32 start, i32 length) {
    return s->Open(name, start, length);
}

// --- cMemoryInputStream ---
KORVEL_THISCALL MIS* kv_cMemoryInputStream_ctor(MIS* self) { return new (self) MIS(); }
KORVEL_THISCALL MIS* kv_cMemoryInputStream_copy(MIS* self, const MIS* other) { return new (self) MIS(*other); }
KORVEL_THISCALL MIS* kv_cMemoryInputStream_assign(MIS* self, const MIS* other) {
    *self = *other;
    return self;
}
KORVEL_THISCALL void kv_cMemoryInputStream_dtor(MIS* self) { self->~MIS(); }
MIS* kv_cMemoryInputStream_Create() { return MIS::Create(); }
KORVEL_THISCALL u32 kv_cMemoryInputStream_Read(MIS* s, void* b, u32 n) { return s->MIS::Read(b, n); }
KORVEL_THISCALL u32 kv_cMemoryInputStream_ReadCounted(MIS* s, void* b, u32 n, u32* got) {
    return s->MIS::ReadCounted(b, n, got);
}
KORVEL_THISCALL u32 kv_cMemoryInputStream_ReadByte(MIS* s, u8* o) { return s->MIS::ReadByte(o); }
KORVEL_THISCALL i32 kv_cMemoryInputStream_GetPosition(MIS* s) { return s->MIS::GetPosition(); }
KORVEL_THISCALL i32 kv_cMemoryInputStream_GetSize(MIS* s) { return s->MIS::GetSize(); }
KORVEL_THISCALL i32 kv_cMemoryInputStream_Seek(MIS* s, i32 offset, int origin) { return s->MIS::Seek(offset, origin); }
// Constant 0 whatever the object: also the body other classes share under this number.
KORVEL_THISCALL u32 kv_cMemoryInputStream_Attach(void*, FileHandle) { return 0; }
KORVEL_THISCALL FileHandle kv_cMemoryInputStream_Detach(MIS* s) { return s->MIS::Detach(); }
KORVEL_THISCALL void* kv_cMemoryInputStream_ReadAlloc(MIS* s, u32 size) { return s->MIS::ReadAlloc(size); }
// Empty whatever the object: also the body other classes share under this number.
KORVEL_THISCALL void kv_cMemoryInputStream_FreeAlloc(void*, void*) {}
KORVEL_THISCALL const char* kv_cMemoryInputStream_GetFileName(MIS* s) { return s->MIS::GetFileName(); }
KORVEL_THISCALL u32 kv_cMemoryInputStream_Open(MIS* s, const void* data, i32 size) { return s->Open(data, size); }
KORVEL_THISCALL u32 kv_cMemoryInputStream_Allocate(MIS* s, i32 size) { return s->Allocate(size); }
KORVEL_THISCALL u8* kv_cMemoryInputStream_GetBuffer(const MIS* s) { return s->GetBuffer(); }

// --- cOutputStream ---
KORVEL_THISCALL OS* kv_cOutputStream_ctor(OS* self) { return SetTable(self, &kv_vt_cOutputStream); }
KORVEL_THISCALL OS* kv_cOutputStream_copy(OS* self, const OS*) { return SetTable(self, &kv_vt_cOutputStream); }
KORVEL_THISCALL void kv_cOutputStream_dtor(OS*) {}
KORVEL_THISCALL u32 kv_cOutputStream_WriteWord(OS* s, const u16* v) { return s->WriteWord(v); }
KORVEL_THISCALL u32 kv_cOutputStream_WriteDword(OS* s, const u32* v) { return s->WriteDword(v); }
KORVEL_THISCALL u32 kv_cOutputStream_WriteLong(OS* s, const i32* v) { return s->WriteLong(v); }
KORVEL_THISCALL u32 kv_cOutputStream_WriteWordBE(OS* s, const u16* v) { return s->WriteWordBE(v); }
KORVEL_THISCALL u32 kv_cOutputStream_WriteDwordBE(OS* s, const u32* v) { return s->WriteDwordBE(v); }

// --- cFileOutputStream ---
KORVEL_THISCALL FOS* kv_cFileOutputStream_ctor(FOS* self) { return new (self) FOS(); }
KORVEL_THISCALL FOS* kv_cFileOutputStream_copy(FOS* self, const FOS* other) { return new (self) FOS(*other); }
KORVEL_THISCALL FOS* kv_cFileOutputStream_assign(FOS* self, const FOS* other) {
    *self = *other;
    return self;
}
KORVEL_THISCALL void kv_cFileOutputStream_dtor(FOS* self) { self->~FOS(); }
KORVEL_THISCALL u32 kv_cFileOutputStream_Write(FOS* s, const void* d, u32 n) { return s->FOS::Write(d, n); }
KORVEL_THISCALL u32 kv_cFileOutputStream_Flush(FOS* s) { return s->FOS::Flush(); }
KORVEL_THISCALL i32 kv_cFileOutputStream_GetSize(FOS* s) { return s->FOS::GetSize(); }
KORVEL_THISCALL i32 kv_cFileOutputStream_GetPosition(FOS* s) { return s->FOS::GetPosition(); }
KORVEL_THISCALL i32 kv_cFileOutputStream_Seek(FOS* s, i32 offset, int origin) { return s->FOS::Seek(offset, origin); }
KORVEL_THISCALL const char* kv_cFileOutputStream_GetFileName(FOS* s) { return s->FOS::GetFileName(); }
KORVEL_THISCALL u32 kv_cFileOutputStream_Open_handle(FOS* s, FileHandle f, i32 size) { return s->Open(f, size); }
KORVEL_THISCALL u32 kv_cFileOutputStream_Open_name(FOS* s, const char* name, i32 size) { return s->Open(name, size); }

// --- cMemoryOutputStream ---
KORVEL_THISCALL MOS* kv_cMemoryOutputStream_ctor(MOS* self) { return new (self) MOS(); }
KORVEL_THISCALL MOS* kv_cMemoryOutputStream_copy(MOS* self, const MOS* other) { return new (self) MOS(*other); }
KORVEL_THISCALL MOS* kv_cMemoryOutputStream_assign(MOS* self, const MOS* other) {
    *self = *other;
    return self;
}
KORVEL_THISCALL void kv_cMemoryOutputStream_dtor(MOS* self) { self->~MOS(); }
KORVEL_THISCALL u32 kv_cMemoryOutputStream_Write(MOS* s, const void* d, u32 n) { return s->MOS::Write(d, n); }
KORVEL_THISCALL u32 kv_cMemoryOutputStream_Flush(MOS* s) { return s->MOS::Flush(); }
KORVEL_THISCALL i32 kv_cMemoryOutputStream_GetSize(MOS* s) { return s->MOS::GetSize(); }
KORVEL_THISCALL i32 kv_cMemoryOutputStream_GetPosition(MOS* s) { return s->MOS::GetPosition(); }
KORVEL_THISCALL i32 kv_cMemoryOutputStream_Seek(MOS* s, i32 offset, int origin) { return s->MOS::Seek(offset, origin); }
KORVEL_THISCALL const char* kv_cMemoryOutputStream_GetFileName(MOS* s) { return s->MOS::GetFileName(); }
KORVEL_THISCALL u32 kv_cMemoryOutputStream_Open_size(MOS* s, i32 size) { return s->Open(size); }
KORVEL_THISCALL u32 kv_cMemoryOutputStream_Open_block(MOS* s, void* data, i32 size) { return s->Open(data, size); }
KORVEL_THISCALL void* kv_cMemoryOutputStream_TakeBuffer(MOS* s) { return s->TakeBuffer(); }
void kv_cMemoryOutputStream_FreeBuffer(void* block) { MOS::FreeBuffer(block); }

// --- compression ---
u32 kv_DecompressStream(OS* out, IS* in, i32 length) { return DecompressStream(out, in, length); }
u32 kv_DecompressFile(FileHandle out, FileHandle in, i32 length) { return DecompressFile(out, in, length); }
u32 kv_DecompressMemory(FileHandle out, const void* data, i32 length) { return DecompressMemory(out, data, length); }
u32 kv_DecompressToMemory(void* dest, FileHandle in, i32 length) { return DecompressToMemory(dest, in, length); }
u32 kv_CompressStream(OS* out, IS* in, i32 length, i32 level) { return CompressStream(out, in, length, level); }
u32 kv_CompressFile(FileHandle out, FileHandle in, i32 length, i32 level) {
    return CompressFile(out, in, length, level);
}
u32 kv_CompressMemory(FileHandle out, const void* data, i32 length, i32 level) {
    return CompressMemory(out, data, length, level);
}

// Entry point 327: touches the compression functions, crc32 and the pointer array with
// arguments that make each do nothing.
void kv_CompressLinkage() {
    CompressStream(nullptr, nullptr, 0, 0);
    DecompressStream(nullptr, nullptr, 0);
    crc32(0, Z_NULL, 0);
    cPointerArray unused;
}

}  // extern "C"
