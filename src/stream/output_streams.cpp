// The output streams: the abstract writer with its value writers, the buffered file writer and the
// growable memory writer.
#include <cstdlib>
#include <cstring>

#include "korvel/memory.h"
#include "korvel/stream.h"
#include "runtime/export_vtable.h"
#include "stream/file_private.h"

KORVEL_EXPORT_VTABLE(kv_vt_cOutputStream, "N6korvel13cOutputStreamE");
KORVEL_EXPORT_VTABLE(kv_vt_cFileOutputStream, "N6korvel17cFileOutputStreamE");
KORVEL_EXPORT_VTABLE(kv_vt_cMemoryOutputStream, "N6korvel19cMemoryOutputStreamE");

namespace korvel {

// --- cOutputStream ---

cOutputStream* cOutputStream::DeletingDestructor(u32 flags) {
    this->~cOutputStream();
    if (flags & 1u) std::free(this);
    return this;
}

u32 cOutputStream::WriteWord(const u16* value) {
    const u16 v = *value;
    const u8 bytes[2] = {static_cast<u8>(v), static_cast<u8>(v >> 8)};
    return Write(bytes, 2);
}

u32 cOutputStream::WriteDword(const u32* value) {
    const u32 v = *value;
    const u8 bytes[4] = {static_cast<u8>(v), static_cast<u8>(v >> 8), static_cast<u8>(v >> 16),
                         static_cast<u8>(v >> 24)};
    return Write(bytes, 4);
}

u32 cOutputStream::WriteLong(const i32* value) { return WriteDword(reinterpret_cast<const u32*>(value)); }

u32 cOutputStream::WriteWordBE(const u16* value) {
    const u16 v = *value;
    const u8 bytes[2] = {static_cast<u8>(v >> 8), static_cast<u8>(v)};
    return Write(bytes, 2);
}

u32 cOutputStream::WriteDwordBE(const u32* value) {
    const u32 v = *value;
    const u8 bytes[4] = {static_cast<u8>(v >> 24), static_cast<u8>(v >> 16), static_cast<u8>(v >> 8),
                         static_cast<u8>(v)};
    return Write(bytes, 4);
}

// --- cFileOutputStream ---

namespace {

// Writes the buffered bytes. What reached the file leaves the buffer even when the write failed
// or stopped short, so that a later Flush writes only the rest and never a byte twice.
u32 DrainBuffer(cFileOutputStream& s) {
    u32 written = 0;
    const u32 e = detail::FileWriteCount(s.file, s.buffer, s.bufCount, &written);
    if (e != 0 && written < s.bufCount) {
        std::memmove(s.buffer, s.buffer + written, s.bufCount - written);
        s.bufCount -= written;
    } else {
        s.bufCount = 0;
    }
    s.bufPtr = s.buffer + s.bufCount;
    return e;
}

}  // namespace

cFileOutputStream::cFileOutputStream()
    : file(InvalidFile()),
      ownsFile(0),
      buffer(nullptr),
      bufPtr(nullptr),
      bufCount(0),
      bufSize(0),
      buffered(1),
      fileName(nullptr) {}

cFileOutputStream::~cFileOutputStream() {
    Flush();
    if (ownsFile && file != InvalidFile()) FileClose(file);
    file = InvalidFile();
    std::free(buffer);
    buffer = bufPtr = nullptr;
    std::free(fileName);
    fileName = nullptr;
}

cOutputStream* cFileOutputStream::DeletingDestructor(u32 flags) {
    this->~cFileOutputStream();
    if (flags & 1u) std::free(this);
    return this;
}

u32 cFileOutputStream::Open(FileHandle handle, i32 bufferSize) {
    file = handle;
    ownsFile = 0;
    bufCount = 0;
    // A buffer of 0 bytes would never fill and never drain, so Write would loop forever: a size
    // of 0 or less means writing straight to the file.
    bufSize = bufferSize > 0 ? static_cast<u32>(bufferSize) : 0;
    std::free(buffer);
    buffer = nullptr;
    buffered = bufSize != 0 && AllocRetry(bufSize, reinterpret_cast<void**>(&buffer)) ? 1 : 0;
    if (!buffered) bufSize = 0;
    bufPtr = buffer;
    std::free(fileName);
    fileName = nullptr;
    return 0;
}

u32 cFileOutputStream::Open(const char* name, i32 bufferSize) {
    const FileHandle handle = FileCreate(name);
    if (handle == InvalidFile()) {
        file = InvalidFile();
        return ERR_CREATE;
    }
    Open(handle, bufferSize);
    ownsFile = 1;
    fileName = detail::CopyName(name);
    return 0;
}

u32 cFileOutputStream::Write(const void* data, u32 size) {
    if (!buffered || buffer == nullptr || bufSize == 0) return FileWrite(file, data, size);
    const u8* in = static_cast<const u8*>(data);
    while (static_cast<u64>(bufCount) + size > bufSize) {
        const u32 room = bufSize - bufCount;
        std::memcpy(bufPtr, in, room);
        in += room;
        size -= room;
        bufCount = bufSize;
        bufPtr = buffer + bufSize;
        // On failure what was not written stays for a later Flush, as Flush leaves it.
        if (const u32 e = DrainBuffer(*this)) return e;
    }
    std::memcpy(bufPtr, in, size);
    bufPtr += size;
    bufCount += size;
    return 0;
}

u32 cFileOutputStream::Flush() {
    if (!buffered || buffer == nullptr || bufCount == 0) return 0;
    return DrainBuffer(*this);
}

i32 cFileOutputStream::GetSize() { return FileGetSize(file) + static_cast<i32>(bufCount); }
i32 cFileOutputStream::GetPosition() { return FileTell(file) + static_cast<i32>(bufCount); }
const char* cFileOutputStream::GetFileName() { return fileName; }

i32 cFileOutputStream::Seek(i32 offset, int origin) {
    const i32 p = GetPosition();
    const i32 s = GetSize();
    i64 target;
    switch (origin) {
        case STREAM_SEEK_SET: target = offset; break;
        case STREAM_SEEK_CUR: target = static_cast<i64>(p) + offset; break;
        case STREAM_SEEK_END: target = static_cast<i64>(s) + offset; break;
        default: target = p; break;
    }
    if (target < 0) target = 0;
    if (target > s) target = s;
    if (target == s) {
        if (!buffered && buffer != nullptr && bufSize != 0) buffered = 1;
        FileSeekEnd(file, 0);
        return s;
    }
    if (buffered) {
        // Unwritten bytes must reach the file before the position moves away from its end; when
        // they cannot, the stream stays where it is rather than drop them.
        if (Flush() != 0) return p;
        buffered = 0;
    }
    FileSeek(file, static_cast<i32>(target));
    return static_cast<i32>(target);
}

// --- cMemoryOutputStream ---

cMemoryOutputStream::~cMemoryOutputStream() {
    if (growable) std::free(start);
    start = writePtr = nullptr;
}

cOutputStream* cMemoryOutputStream::DeletingDestructor(u32 flags) {
    this->~cMemoryOutputStream();
    if (flags & 1u) std::free(this);
    return this;
}

u32 cMemoryOutputStream::Open(i32 size) {
    // A growth step of 0 would divide by zero in Write.
    growth = size > 0 ? size : kDefaultGrowth;
    capacity = 0;
    dataSize = 0;
    if (growable) std::free(start);  // the old block is the stream's own
    growable = 1;
    start = writePtr = nullptr;
    if (size <= 0) return 0;
    void* block = nullptr;
    if (!AllocRetry(static_cast<size_t>(size), &block)) return ERR_OUT_OF_MEMORY;
    start = writePtr = static_cast<u8*>(block);
    capacity = size;
    return 0;
}

u32 cMemoryOutputStream::Open(void* data, i32 size) {
    if (growable && start != data) std::free(start);
    start = writePtr = static_cast<u8*>(data);
    capacity = growth = size;
    growable = 0;
    return 0;
}

u32 cMemoryOutputStream::Write(const void* data, u32 size) {
    const i64 offset = writePtr - start;
    const i64 needed = offset + size;
    if (needed > capacity) {
        if (!growable) return ERR_BUFFER_FULL;
        const i64 step = growth > 0 ? growth : kDefaultGrowth;
        const i64 newCapacity = (needed + step - 1) / step * step;
        // Positions and sizes are 32-bit.
        if (newCapacity > 0x7FFFFFFF) return ERR_OUT_OF_MEMORY;
        void* block = start;
        if (!ReallocRetry(static_cast<size_t>(newCapacity), &block)) return ERR_OUT_OF_MEMORY;
        start = static_cast<u8*>(block);
        writePtr = start + offset;
        capacity = static_cast<i32>(newCapacity);
    }
    if (size != 0) std::memcpy(writePtr, data, size);
    writePtr += size;
    if (needed > dataSize) dataSize = static_cast<i32>(needed);
    return 0;
}

u32 cMemoryOutputStream::Flush() { return 0; }
i32 cMemoryOutputStream::GetSize() { return dataSize; }
i32 cMemoryOutputStream::GetPosition() { return static_cast<i32>(writePtr - start); }
const char* cMemoryOutputStream::GetFileName() { return nullptr; }

i32 cMemoryOutputStream::Seek(i32 offset, int origin) {
    const i64 p = writePtr - start;
    i64 target;
    switch (origin) {
        case STREAM_SEEK_SET: target = offset; break;
        case STREAM_SEEK_CUR: target = p + offset; break;
        case STREAM_SEEK_END: target = static_cast<i64>(dataSize) + offset; break;
        default: target = p; break;
    }
    if (target < 0) target = 0;
    if (target > dataSize) target = dataSize;
    writePtr = start + target;
    return static_cast<i32>(target);
}

void* cMemoryOutputStream::TakeBuffer() {
    if (growable && dataSize != 0 && dataSize < capacity) {
        void* block = start;
        if (ReallocRetry(static_cast<size_t>(dataSize), &block)) start = static_cast<u8*>(block);
    }
    void* block = start;
    start = writePtr = nullptr;
    capacity = 0;
    dataSize = 0;
    return block;
}

void cMemoryOutputStream::FreeBuffer(void* block) { std::free(block); }

}  // namespace korvel
