// The input streams: the abstract reader with its value and array readers, the buffered file
// reader and the memory reader.
#include <cstdlib>
#include <cstring>
#include <new>

#include "korvel/memory.h"
#include "korvel/stream.h"
#include "runtime/export_vtable.h"
#include "stream/file_private.h"

KORVEL_EXPORT_VTABLE(kv_vt_cInputStream, "N6korvel12cInputStreamE");
KORVEL_EXPORT_VTABLE(kv_vt_cFileInputStream, "N6korvel16cFileInputStreamE");
KORVEL_EXPORT_VTABLE(kv_vt_cMemoryInputStream, "N6korvel18cMemoryInputStreamE");

namespace korvel {

namespace detail {
char* CopyName(const char* name) {
    if (name == nullptr) return nullptr;
    const size_t n = std::strlen(name) + 1;
    void* block = nullptr;
    if (!AllocRetry(n, &block)) return nullptr;
    std::memcpy(block, name, n);
    return static_cast<char*>(block);
}
}  // namespace detail

namespace {

// Byte size of an array of count elements; false when the count is refused: negative, or so large
// that the size would not fit the 32-bit length the reads take. A count of 0 is an empty array.
bool ArrayBytes(int count, u32 elementSize, u32* bytes) {
    *bytes = 0;
    if (count < 0) return false;
    const u64 size = static_cast<u64>(count) * elementSize;
    if (size > 0xFFFFFFFFu) return false;
    *bytes = static_cast<u32>(size);
    return true;
}

}  // namespace

// --- cInputStream ---

cInputStream* cInputStream::DeletingDestructor(u32 flags) {
    this->~cInputStream();
    if (flags & 1u) std::free(this);
    return this;
}

void cInputStream::Delete() { DeletingDestructor(1); }

u32 cInputStream::ReadWord(u16* out) {
    u8 lo, hi;
    if (const u32 e = ReadByte(&lo)) return e;
    if (const u32 e = ReadByte(&hi)) return e;
    *out = static_cast<u16>(lo | (hi << 8));
    return 0;
}

u32 cInputStream::ReadDword(u32* out) {
    u16 lo, hi;
    if (const u32 e = ReadWord(&lo)) return e;
    if (const u32 e = ReadWord(&hi)) return e;
    *out = lo | (static_cast<u32>(hi) << 16);
    return 0;
}

u32 cInputStream::ReadWordBE(u16* out) {
    u8 hi, lo;
    if (const u32 e = ReadByte(&hi)) return e;
    if (const u32 e = ReadByte(&lo)) return e;
    *out = static_cast<u16>(lo | (hi << 8));
    return 0;
}

u32 cInputStream::ReadDwordBE(u32* out) {
    u16 hi, lo;
    if (const u32 e = ReadWordBE(&hi)) return e;
    if (const u32 e = ReadWordBE(&lo)) return e;
    *out = lo | (static_cast<u32>(hi) << 16);
    return 0;
}

u32 cInputStream::ReadLong(i32* out) { return ReadDword(reinterpret_cast<u32*>(out)); }
u32 cInputStream::ReadLongBE(i32* out) { return ReadDwordBE(reinterpret_cast<u32*>(out)); }

// The counted read with a refused count turned into ERR_READ before any byte moves: a negative
// count would otherwise become a length near 4 GB and run over the caller's array. An empty
// array reads nothing and succeeds.
u32 cInputStream::ReadWords(u16* out, int count) {
    u32 bytes = 0;
    if (!ArrayBytes(count, 2, &bytes)) return ERR_READ;
    if (bytes == 0) return 0;
    u32 got = 0;
    return ReadCounted(out, bytes, &got);
}

u32 cInputStream::ReadDwords(u32* out, int count) {
    u32 bytes = 0;
    if (!ArrayBytes(count, 4, &bytes)) return ERR_READ;
    if (bytes == 0) return 0;
    u32 got = 0;
    return ReadCounted(out, bytes, &got);
}

u32 cInputStream::ReadLongs(i32* out, int count) { return ReadDwords(reinterpret_cast<u32*>(out), count); }

u32 cInputStream::ReadWordsBE(u16* out, int count) {
    u32 bytes = 0;
    if (!ArrayBytes(count, 2, &bytes)) return ERR_READ;
    if (bytes == 0) return 0;
    u32 got = 0;
    if (const u32 e = ReadCounted(out, bytes, &got)) return e;
    u8* p = reinterpret_cast<u8*>(out);
    for (u32 i = 0; i < bytes; i += 2) {
        const u8 t = p[i];
        p[i] = p[i + 1];
        p[i + 1] = t;
    }
    return 0;
}

u32 cInputStream::ReadDwordsBE(u32* out, int count) {
    u32 bytes = 0;
    if (!ArrayBytes(count, 4, &bytes)) return ERR_READ;
    if (bytes == 0) return 0;
    u32 got = 0;
    if (const u32 e = ReadCounted(out, bytes, &got)) return e;
    u8* p = reinterpret_cast<u8*>(out);
    for (u32 i = 0; i < bytes; i += 4) {
        u8 t = p[i];
        p[i] = p[i + 3];
        p[i + 3] = t;
        t = p[i + 1];
        p[i + 1] = p[i + 2];
        p[i + 2] = t;
    }
    return 0;
}

u32 cInputStream::ReadLongsBE(i32* out, int count) { return ReadDwordsBE(reinterpret_cast<u32*>(out), count); }

void* cInputStream::ReadAlloc(u32 size) {
    if (size == 0) return nullptr;
    void* block = nullptr;
    if (!AllocRetry(size, &block)) return nullptr;
    if (Read(block, size) != 0) {
        std::free(block);
        return nullptr;
    }
    return block;
}

void cInputStream::FreeAlloc(void* block) { std::free(block); }

// --- cFileInputStream ---

cFileInputStream::cFileInputStream()
    : file(InvalidFile()),
      filePos(0),
      buffer(nullptr),
      bufPtr(nullptr),
      bufCount(0),
      ownsFile(0),
      fileName(nullptr),
      rangeStart(0),
      rangeLength(0) {}

cFileInputStream::~cFileInputStream() {
    std::free(buffer);
    buffer = bufPtr = nullptr;
    std::free(fileName);
    fileName = nullptr;
    if (ownsFile && file != InvalidFile()) FileClose(file);
    file = InvalidFile();
}

cFileInputStream* cFileInputStream::Create() {
    void* block = nullptr;
    if (!AllocRetry(sizeof(cFileInputStream), &block)) return nullptr;
    return new (block) cFileInputStream();
}

cInputStream* cFileInputStream::DeletingDestructor(u32 flags) {
    this->~cFileInputStream();
    if (flags & 1u) std::free(this);
    return this;
}

// How much the next system read may take: a whole buffer, or what is left of the range.
u32 cFileInputStream::Chunk() const {
    if (rangeLength == 0) return kBufferSize;
    const i64 left = static_cast<i64>(rangeStart) + rangeLength - filePos;
    if (left <= 0) return 0;
    return left < kBufferSize ? static_cast<u32>(left) : kBufferSize;
}

// Every system read starts with a seek to the stream's own position: another stream (or the
// caller) may have moved a shared handle since, and reading on from wherever it was left would
// hand over someone else's bytes.
u32 cFileInputStream::SystemRead(void* dst, u32 size) {
    if (file == InvalidFile()) return 0;
    const i32 n = detail::FileReadAt(file, filePos, dst, size);
    return n > 0 ? static_cast<u32>(n) : 0;
}

u32 cFileInputStream::Read(void* dst, u32 size) {
    if (size == 0) return 0;
    u8* out = static_cast<u8*>(dst);
    if (bufCount >= size) {
        std::memcpy(out, bufPtr, size);
        bufPtr += size;
        bufCount -= size;
        filePos += static_cast<i32>(size);
        return 0;
    }
    if (bufCount != 0) {
        std::memcpy(out, bufPtr, bufCount);
        out += bufCount;
        size -= bufCount;
        filePos += static_cast<i32>(bufCount);
    }
    EmptyBuffer();
    if (buffer == nullptr) return ERR_END_OF_DATA;  // never attached

    // Large reads go straight to the destination in whole buffers' worth, all in one system read
    // (the same bytes and the same result as one read per buffer, with fewer calls).
    if (size >= kBufferSize) {
        const u32 whole = size - size % kBufferSize;
        u32 chunk = whole;
        if (rangeLength != 0) {
            const i64 left = static_cast<i64>(rangeStart) + rangeLength - filePos;
            if (left <= 0) return ERR_END_OF_DATA;
            if (left < chunk) chunk = static_cast<u32>(left);
        }
        const u32 n = SystemRead(out, chunk);
        out += n;
        size -= n;
        filePos += static_cast<i32>(n);
        if (n < whole) return ERR_END_OF_DATA;
    }
    if (size == 0) return 0;

    const u32 chunk = Chunk();
    if (chunk == 0) return ERR_END_OF_DATA;
    bufPtr = buffer;
    bufCount = SystemRead(buffer, chunk);
    if (bufCount >= size) {
        std::memcpy(out, bufPtr, size);
        bufPtr += size;
        bufCount -= size;
        filePos += static_cast<i32>(size);
        return 0;
    }
    std::memcpy(out, bufPtr, bufCount);
    bufPtr += bufCount;
    filePos += static_cast<i32>(bufCount);
    bufCount = 0;
    return ERR_END_OF_DATA;
}

u32 cFileInputStream::ReadCounted(void* dst, u32 size, u32* bytesRead) {
    const i32 before = filePos;
    const u32 e = Read(dst, size);
    if (bytesRead != nullptr) *bytesRead = static_cast<u32>(filePos - before);
    return e;
}

u32 cFileInputStream::ReadByte(u8* out) {
    if (bufCount != 0) {
        *out = *bufPtr++;
        --bufCount;
        ++filePos;
        return 0;
    }
    return Read(out, 1);
}

u32 cFileInputStream::ReadWord(u16* out) {
    if (bufCount < 2) return cInputStream::ReadWord(out);
    *out = static_cast<u16>(bufPtr[0] | (bufPtr[1] << 8));
    bufPtr += 2;
    bufCount -= 2;
    filePos += 2;
    return 0;
}

u32 cFileInputStream::ReadDword(u32* out) {
    if (bufCount < 4) return cInputStream::ReadDword(out);
    *out = bufPtr[0] | (bufPtr[1] << 8) | (bufPtr[2] << 16) | (static_cast<u32>(bufPtr[3]) << 24);
    bufPtr += 4;
    bufCount -= 4;
    filePos += 4;
    return 0;
}

u32 cFileInputStream::ReadWordBE(u16* out) {
    if (bufCount < 2) return cInputStream::ReadWordBE(out);
    *out = static_cast<u16>((bufPtr[0] << 8) | bufPtr[1]);
    bufPtr += 2;
    bufCount -= 2;
    filePos += 2;
    return 0;
}

u32 cFileInputStream::ReadDwordBE(u32* out) {
    if (bufCount < 4) return cInputStream::ReadDwordBE(out);
    *out = (static_cast<u32>(bufPtr[0]) << 24) | (bufPtr[1] << 16) | (bufPtr[2] << 8) | bufPtr[3];
    bufPtr += 4;
    bufCount -= 4;
    filePos += 4;
    return 0;
}

i32 cFileInputStream::GetPosition() { return filePos - rangeStart; }
i32 cFileInputStream::GetSize() { return rangeLength; }
const char* cFileInputStream::GetFileName() { return fileName; }

i32 cFileInputStream::Seek(i32 offset, int origin) {
    i64 target;
    switch (origin) {
        case STREAM_SEEK_SET: target = static_cast<i64>(rangeStart) + offset; break;
        case STREAM_SEEK_CUR:
            if (offset == 0) return GetPosition();
            if (offset > 0 && bufCount >= static_cast<u32>(offset)) {
                bufPtr += offset;
                bufCount -= static_cast<u32>(offset);
                filePos += offset;
                return GetPosition();
            }
            // The bytes before bufPtr are still the file's bytes just before filePos (emptying
            // the buffer rewinds bufPtr), so a short step back needs no system read.
            if (offset < 0 && buffer != nullptr && static_cast<i64>(bufPtr - buffer) >= -static_cast<i64>(offset)) {
                bufPtr += offset;
                bufCount += static_cast<u32>(-static_cast<i64>(offset));
                filePos += offset;
                return GetPosition();
            }
            target = static_cast<i64>(filePos) + offset;
            break;
        case STREAM_SEEK_END: target = static_cast<i64>(rangeStart) + rangeLength + offset; break;
        default: target = rangeStart; break;
    }
    EmptyBuffer();
    i64 end = static_cast<i64>(rangeStart) + rangeLength;
    if (rangeLength == 0) {
        // No limit: the stream ends where the file does (a clamp to the range start would make
        // every seek land on byte 0).
        const i32 size = file != InvalidFile() ? FileGetSize(file) : -1;
        end = size > rangeStart ? size : rangeStart;
        if (origin == STREAM_SEEK_END) target = end + offset;
    }
    if (target > end) target = end;
    if (target < rangeStart) target = rangeStart;
    filePos = static_cast<i32>(target);
    if (file != InvalidFile()) {
        const i32 moved = FileSeek(file, filePos);
        if (moved >= 0) filePos = moved;
    }
    return filePos - rangeStart;
}

u32 cFileInputStream::Attach(FileHandle handle) {
    rangeStart = 0;
    rangeLength = 0;
    if (handle == InvalidFile()) return 0;
    if (buffer == nullptr && !AllocRetry(kBufferSize, reinterpret_cast<void**>(&buffer))) return ERR_OUT_OF_MEMORY;
    file = handle;
    const i32 here = FileTell(handle);
    rangeStart = filePos = here > 0 ? here : 0;
    const i32 size = FileGetSize(handle);
    rangeLength = size > 0 ? size : 0;
    EmptyBuffer();
    ownsFile = 0;
    return 0;
}

u32 cFileInputStream::Attach(FileHandle handle, i32 start, i32 length) {
    rangeStart = start;
    rangeLength = length;
    if (handle == InvalidFile()) return 0;
    if (buffer == nullptr && !AllocRetry(kBufferSize, reinterpret_cast<void**>(&buffer))) return ERR_OUT_OF_MEMORY;
    file = handle;
    filePos = start;
    FileSeek(handle, start);
    EmptyBuffer();
    ownsFile = 0;
    return 0;
}

u32 cFileInputStream::Open(FileHandle handle) { return Attach(handle); }

u32 cFileInputStream::Open(FileHandle handle, i32 start, i32 length) {
    const u32 e = Attach(handle, start, length);
    if (e == 0) {
        std::free(fileName);
        fileName = nullptr;
    }
    return e;
}

u32 cFileInputStream::Open(const char* name) {
    const FileHandle handle = FileOpen(name, 0);
    if (handle == InvalidFile()) return ERR_OPEN;
    const u32 e = Attach(handle);
    if (e != 0) {
        FileClose(handle);
        return e;
    }
    std::free(fileName);
    fileName = detail::CopyName(name);
    ownsFile = 1;
    return 0;
}

u32 cFileInputStream::Open(const char* name, i32 start, i32 length) {
    const FileHandle handle = FileOpen(name, 0);
    if (handle == InvalidFile()) return ERR_OPEN;
    const u32 e = Attach(handle, start, length);
    if (e != 0) {
        FileClose(handle);
        return e;
    }
    std::free(fileName);
    fileName = detail::CopyName(name);
    ownsFile = 1;
    return 0;
}

FileHandle cFileInputStream::Detach() {
    if (file == InvalidFile()) return InvalidFile();
    FileSeek(file, filePos);  // undo the read-ahead
    EmptyBuffer();
    const FileHandle handle = file;
    file = InvalidFile();
    ownsFile = 0;
    return handle;
}

// --- cMemoryInputStream ---

cMemoryInputStream::~cMemoryInputStream() {
    if (ownsData) std::free(start);
    start = current = nullptr;
    ownsData = 0;
}

cMemoryInputStream* cMemoryInputStream::Create() {
    void* block = nullptr;
    if (!AllocRetry(sizeof(cMemoryInputStream), &block)) return nullptr;
    return new (block) cMemoryInputStream();
}

cInputStream* cMemoryInputStream::DeletingDestructor(u32 flags) {
    this->~cMemoryInputStream();
    if (flags & 1u) std::free(this);
    return this;
}

u32 cMemoryInputStream::Open(const void* data, i32 size) {
    start = current = static_cast<u8*>(const_cast<void*>(data));
    position = 0;
    // A negative size would compare as a huge one against the unsigned read sizes.
    remaining = size > 0 ? size : 0;
    ownsData = 0;
    return 0;
}

u32 cMemoryInputStream::Allocate(i32 size) {
    void* block = nullptr;
    if (size < 0 || !AllocRetry(size > 0 ? static_cast<size_t>(size) : 1, &block)) return ERR_OUT_OF_MEMORY;
    start = current = static_cast<u8*>(block);
    position = 0;
    remaining = size;
    ownsData = 1;
    return 0;
}

u32 cMemoryInputStream::Read(void* dst, u32 size) {
    if (size == 0) return 0;
    const u32 left = static_cast<u32>(remaining);
    const u32 n = left >= size ? size : left;
    if (n != 0) std::memcpy(dst, current, n);
    current += n;
    position += static_cast<i32>(n);
    remaining -= static_cast<i32>(n);
    return n == size ? 0 : ERR_END_OF_DATA;
}

u32 cMemoryInputStream::ReadCounted(void* dst, u32 size, u32* bytesRead) {
    const i32 before = position;
    const u32 e = Read(dst, size);
    if (bytesRead != nullptr) *bytesRead = static_cast<u32>(position - before);
    return e;
}

u32 cMemoryInputStream::ReadByte(u8* out) {
    if (remaining == 0) return ERR_END_OF_DATA;
    *out = *current++;
    ++position;
    --remaining;
    return 0;
}

i32 cMemoryInputStream::GetPosition() { return position; }
i32 cMemoryInputStream::GetSize() { return position + remaining; }

i32 cMemoryInputStream::Seek(i32 offset, int origin) {
    const i64 size = static_cast<i64>(position) + remaining;
    i64 target;
    switch (origin) {
        case STREAM_SEEK_SET: target = offset; break;
        case STREAM_SEEK_CUR: target = static_cast<i64>(position) + offset; break;
        case STREAM_SEEK_END: target = size + offset; break;
        default: target = position; break;
    }
    if (target < 0) target = 0;
    if (target > size) target = size;
    position = static_cast<i32>(target);
    remaining = static_cast<i32>(size - target);
    current = start + target;
    return position;
}

u32 cMemoryInputStream::Attach(FileHandle) { return 0; }
FileHandle cMemoryInputStream::Detach() { return InvalidFile(); }
const char* cMemoryInputStream::GetFileName() { return nullptr; }

void* cMemoryInputStream::ReadAlloc(u32 size) {
    if (size == 0 || size > static_cast<u32>(remaining)) return nullptr;
    u8* block = current;
    Seek(static_cast<i32>(size), STREAM_SEEK_CUR);
    return block;
}

void cMemoryInputStream::FreeAlloc(void*) {}

// --- shared ---

void DeleteObject(void* object) {
    if (object == nullptr) return;
    // Slot 0 of every exported class is the deleting destructor, whatever the class.
    using DeletingDtor = void*(KORVEL_THISCALL*)(void* self, u32 flags);
    DeletingDtor fn = (*static_cast<DeletingDtor**>(object))[0];
    fn(object, 1);
}

}  // namespace korvel
