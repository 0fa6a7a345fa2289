/// @file
/// Files and streams: plain file functions over system file handles, and the six exported stream
/// classes (buffered file and memory readers and writers) that image, sound and compression code
/// read and write through, so that one loader serves a file, a range inside a larger file or memory.
///
/// Every operation returns an error code of korvel/errors.h (0 for success) unless it says
/// otherwise; nothing throws. Positions, sizes and offsets are 32-bit. File names take '\' and '/'
/// alike as separators.
#pragma once

#include <cstdint>

#include "korvel/abi.h"
#include "korvel/errors.h"

namespace korvel {

/// A system file handle; -1 (InvalidFile()) stands for none.
using FileHandle = void*;
inline FileHandle InvalidFile() { return reinterpret_cast<FileHandle>(static_cast<std::intptr_t>(-1)); }

// --- plain file functions ---

/// mode 1: write access, no sharing; 2: read and write; anything else: read. Share mode for modes
/// other than 1: none with bit 0x10, else read and write with 0x40, else none with 0x20, else read.
KORVEL_API FileHandle FileOpen(const char* name, int mode);
/// Creates or truncates: read and write access, no sharing.
KORVEL_API FileHandle FileCreate(const char* name);
KORVEL_API int FileClose(FileHandle file);
/// 1 when a directory search for the name finds anything (so wildcards in the last part match).
KORVEL_API int FileExists(const char* name);
/// The current offset is kept. -1 when the handle cannot be positioned.
KORVEL_API i32 FileGetSize(FileHandle file);
KORVEL_API i32 FileTell(FileHandle file);
/// Each gives the new offset, or -1.
KORVEL_API i32 FileSeek(FileHandle file, i32 position);
KORVEL_API i32 FileSeekCurrent(FileHandle file, i32 delta);
KORVEL_API i32 FileSeekEnd(FileHandle file, i32 delta);
/// ERR_END_OF_DATA when fewer bytes than asked came, ERR_READ when the system read failed.
KORVEL_API u32 FileRead(FileHandle file, void* buffer, u32 size);
/// Bytes read, or -1 when the system read failed.
KORVEL_API i32 FileReadCount(FileHandle file, void* buffer, u32 size);
/// A little-endian length (4 bytes; 2 for Block16 and String), then that many bytes in a block the
/// caller releases with free(). String blocks are one byte longer and zero-terminated. A failed
/// allocation gives ERR_OUT_OF_MEMORY with *out null; a failed final read gives its code and
/// leaves the block in *out; a length that passes the end of the file gives ERR_END_OF_DATA with
/// *out null.
KORVEL_API u32 FileReadBlock(FileHandle file, void** out);
KORVEL_API u32 FileReadBlock16(FileHandle file, void** out);
KORVEL_API u32 FileReadString(FileHandle file, char** out);
/// ERR_DISK_FULL when the disk is full or fewer bytes than asked were written, else ERR_WRITE on a
/// failure.
KORVEL_API u32 FileWrite(FileHandle file, const void* data, u32 size);

// --- streams ---
///
/// The classes have fixed table layouts shared with callers and plug-ins: slot 0 is an ordinary
/// virtual standing for the deleting destructor (bit 0 of flags frees the memory), never a C++
/// virtual destructor, so that slot k is the k-th virtual declared here on every compiler. Release
/// objects from the factories with Delete() (or DeleteObject), never with delete through a base
/// pointer. Copies are member-wise: two copies share handles and buffers, and only one may be
/// destroyed.

/// Seek origins.
inline constexpr int STREAM_SEEK_SET = 0;
inline constexpr int STREAM_SEEK_CUR = 1;
inline constexpr int STREAM_SEEK_END = 2;

class KORVEL_API cInputStream {
public:
    cInputStream() = default;
    cInputStream(const cInputStream&) = default;
    cInputStream& operator=(const cInputStream&) = default;
    ~cInputStream() = default;

    /* 0 */ virtual cInputStream* DeletingDestructor(u32 flags);
    /* 1 */ virtual void Delete();
    /* 2 */ virtual u32 ReadCounted(void* buffer, u32 size, u32* bytesRead) = 0;
    /* 3 */ virtual u32 Read(void* buffer, u32 size) = 0;
    /* 4 */ virtual u32 ReadByte(u8* out) = 0;
    /// The single-value readers stop at the first failing half and store nothing then.
    /* 5 */ virtual u32 ReadWord(u16* out);
    /* 6 */ virtual u32 ReadDword(u32* out);
    /* 7 */ virtual u32 ReadWordBE(u16* out);
    /* 8 */ virtual u32 ReadDwordBE(u32* out);
    /* 9 */ virtual u32 ReadLong(i32* out);
    /* 10 */ virtual u32 ReadLongBE(i32* out);
    /// The array readers refuse counts below 1 and counts whose byte size passes 32 bits with
    /// ERR_READ, reading nothing.
    /* 11 */ virtual u32 ReadWords(u16* out, int count);
    /* 12 */ virtual u32 ReadDwords(u32* out, int count);
    /* 13 */ virtual u32 ReadLongs(i32* out, int count);
    /* 14 */ virtual u32 ReadWordsBE(u16* out, int count);
    /* 15 */ virtual u32 ReadDwordsBE(u32* out, int count);
    /* 16 */ virtual u32 ReadLongsBE(i32* out, int count);
    /* 17 */ virtual i32 GetPosition() = 0;
    /* 18 */ virtual i32 GetSize() = 0;
    /* 19 */ virtual i32 Seek(i32 offset, int origin) = 0;
    /* 20 */ virtual u32 Attach(FileHandle file) = 0;
    /* 21 */ virtual FileHandle Detach() = 0;
    /// A block of size bytes read from the stream (released with FreeAlloc), or null.
    /* 22 */ virtual void* ReadAlloc(u32 size);
    /* 23 */ virtual void FreeAlloc(void* block);
    /* 24 */ virtual const char* GetFileName() = 0;
};

/// Buffered reader over a file handle, optionally limited to a range of the file. Reads seek to the
/// stream's own position first, so several streams may share one handle (ranges of one data file).
class KORVEL_API cFileInputStream : public cInputStream {
public:
    static constexpr u32 kBufferSize = 16384;

    cFileInputStream();
    cFileInputStream(const cFileInputStream&) = default;
    cFileInputStream& operator=(const cFileInputStream&) = default;
    ~cFileInputStream();

    static cFileInputStream* Create();  ///< null when memory is short

    cInputStream* DeletingDestructor(u32 flags) override;
    u32 ReadCounted(void* buffer, u32 size, u32* bytesRead) override;
    u32 Read(void* buffer, u32 size) override;
    u32 ReadByte(u8* out) override;
    /// The base's results, taken straight from the buffer when it holds the whole value.
    u32 ReadWord(u16* out) override;
    u32 ReadDword(u32* out) override;
    u32 ReadWordBE(u16* out) override;
    u32 ReadDwordBE(u32* out) override;
    i32 GetPosition() override;
    /// The whole length of the range (for an attached handle: the file's size, wherever it stood).
    i32 GetSize() override;
    i32 Seek(i32 offset, int origin) override;
    /// From the handle's current offset on; the stream does not own the handle.
    u32 Attach(FileHandle file) override;
    /// Gives the handle back at the stream's position; the caller owns it then.
    FileHandle Detach() override;
    const char* GetFileName() override;

    /// Byte 0 of the stream is `start` in the file; a length of 0 means no limit.
    u32 Attach(FileHandle file, i32 start, i32 length);
    u32 Open(FileHandle file);
    u32 Open(FileHandle file, i32 start, i32 length);
    /// Opens the file for reading (ERR_OPEN); the stream owns and closes it.
    u32 Open(const char* name);
    u32 Open(const char* name, i32 start, i32 length);

    FileHandle file;
    i32 filePos;  ///< absolute file offset of the next byte the caller gets
    u8* buffer;
    u8* bufPtr;
    u32 bufCount;
    i32 ownsFile;
    char* fileName;
    i32 rangeStart;
    i32 rangeLength;

private:
    u32 Chunk() const;
    u32 SystemRead(void* dst, u32 size);
    void EmptyBuffer() {
        bufPtr = buffer;
        bufCount = 0;
    }
};

/// Reader over a block of memory, the caller's or its own.
class KORVEL_API cMemoryInputStream : public cInputStream {
public:
    cMemoryInputStream() = default;
    cMemoryInputStream(const cMemoryInputStream&) = default;
    cMemoryInputStream& operator=(const cMemoryInputStream&) = default;
    ~cMemoryInputStream();

    static cMemoryInputStream* Create();

    cInputStream* DeletingDestructor(u32 flags) override;
    u32 ReadCounted(void* buffer, u32 size, u32* bytesRead) override;
    u32 Read(void* buffer, u32 size) override;
    u32 ReadByte(u8* out) override;
    i32 GetPosition() override;
    i32 GetSize() override;
    i32 Seek(i32 offset, int origin) override;
    u32 Attach(FileHandle file) override;
    FileHandle Detach() override;
    /// No copy: the block points into the stream's data and lives as long as that data.
    void* ReadAlloc(u32 size) override;
    void FreeAlloc(void* block) override;
    const char* GetFileName() override;

    /// The caller's block, used in place. A negative size counts as 0.
    u32 Open(const void* data, i32 size);
    /// An owned block of size bytes for the caller to fill through GetBuffer.
    u32 Allocate(i32 size);
    u8* GetBuffer() const { return start; }

    u8* start = nullptr;
    u8* current = nullptr;
    i32 position = 0;   ///< bytes consumed
    i32 remaining = 0;  ///< bytes left after the position
    i32 ownsData = 0;
};

class KORVEL_API cOutputStream {
public:
    cOutputStream() = default;
    cOutputStream(const cOutputStream&) = default;
    cOutputStream& operator=(const cOutputStream&) = default;
    ~cOutputStream() = default;

    /* 0 */ virtual cOutputStream* DeletingDestructor(u32 flags);
    /* 1 */ virtual u32 Write(const void* data, u32 size) = 0;
    /* 2 */ virtual u32 Flush() = 0;
    /* 3 */ virtual i32 GetSize() = 0;
    /* 4 */ virtual i32 GetPosition() = 0;
    /* 5 */ virtual i32 Seek(i32 offset, int origin) = 0;
    /* 6 */ virtual const char* GetFileName() = 0;

    /// One Write of the value each, little-endian or most significant byte first.
    u32 WriteWord(const u16* value);
    u32 WriteDword(const u32* value);
    u32 WriteLong(const i32* value);
    u32 WriteWordBE(const u16* value);
    u32 WriteDwordBE(const u32* value);
};

/// Buffered writer over a file handle. Buffered bytes always belong at the end of the file: seeking
/// back flushes and writes in place unbuffered until a seek to the end.
class KORVEL_API cFileOutputStream : public cOutputStream {
public:
    cFileOutputStream();
    cFileOutputStream(const cFileOutputStream&) = default;
    cFileOutputStream& operator=(const cFileOutputStream&) = default;
    /// Flushes; an error there is lost, so callers that care call Flush first.
    ~cFileOutputStream();

    cOutputStream* DeletingDestructor(u32 flags) override;
    u32 Write(const void* data, u32 size) override;
    u32 Flush() override;
    i32 GetSize() override;
    i32 GetPosition() override;
    i32 Seek(i32 offset, int origin) override;
    const char* GetFileName() override;

    /// A buffer size of 0 or less writes unbuffered; so does a buffer that cannot be allocated.
    u32 Open(FileHandle file, i32 bufferSize);
    /// Creates (or truncates) the file (ERR_CREATE); the stream owns and closes it.
    u32 Open(const char* name, i32 bufferSize);

    FileHandle file;
    i32 ownsFile;
    u8* buffer;
    u8* bufPtr;
    u32 bufCount;
    u32 bufSize;
    i32 buffered;
    char* fileName;
};

/// Writer into a growable block of its own, or into the caller's fixed block.
class KORVEL_API cMemoryOutputStream : public cOutputStream {
public:
    static constexpr i32 kDefaultGrowth = 512;

    cMemoryOutputStream() = default;
    cMemoryOutputStream(const cMemoryOutputStream&) = default;
    cMemoryOutputStream& operator=(const cMemoryOutputStream&) = default;
    ~cMemoryOutputStream();

    cOutputStream* DeletingDestructor(u32 flags) override;
    /// ERR_BUFFER_FULL (nothing written) when a fixed block has no room for all of it.
    u32 Write(const void* data, u32 size) override;
    u32 Flush() override;
    i32 GetSize() override;
    i32 GetPosition() override;
    /// Within the data written so far: a stream is rewritten in place, never extended by seeking.
    i32 Seek(i32 offset, int origin) override;
    const char* GetFileName() override;

    /// An owned block of size bytes that grows in steps of size (512 when size is 0 or less).
    u32 Open(i32 size);
    /// The caller's block of size bytes, never grown.
    u32 Open(void* data, i32 size);
    /// Hands the block (trimmed to the data) to the caller and leaves the stream empty.
    void* TakeBuffer();
    static void FreeBuffer(void* block);

    u8* start = nullptr;
    u8* writePtr = nullptr;
    i32 capacity = 0;
    i32 dataSize = 0;  ///< the highest offset ever written
    i32 growth = kDefaultGrowth;
    i32 growable = 1;
};

/// Callers construct these objects in their own memory, so the sizes are part of the interface. Every
/// field is 32 bits wide there, so the natural layout has no padding.
#if KORVEL_ABI32
static_assert(sizeof(cInputStream) == 4 && sizeof(cOutputStream) == 4, "stream classes are shared with callers");
static_assert(sizeof(cFileInputStream) == 40, "stream classes are shared with callers");
static_assert(sizeof(cMemoryInputStream) == 24, "stream classes are shared with callers");
static_assert(sizeof(cFileOutputStream) == 36, "stream classes are shared with callers");
static_assert(sizeof(cMemoryOutputStream) == 28, "stream classes are shared with callers");
#endif

/// Runs slot 0 of any exported object whose table starts with the deleting destructor; null is
/// allowed.
KORVEL_API void DeleteObject(void* object);

}  // namespace korvel
