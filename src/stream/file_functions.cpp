// The plain file functions: the one place where the library opens, reads, writes and positions
// files through the platform, turning its failures into the library's error codes.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "korvel/memory.h"
#include "korvel/stream.h"
#include "platform/plat.h"
#include "platform/plat_files.h"
#include "stream/file_private.h"

namespace korvel {
namespace {

// A handle's offset is shared by everyone holding the handle: a stream's seek-then-read, or a
// size query's trip to the end and back, must not be split by another thread's move of the same
// handle (the sound timer refills a streamed sound on its own thread while the caller opens and
// reads other pieces of the file). Every call that moves the offset takes the lock of its stripe
// of handle values, and the pairs hold it across both calls (the lock is recursive).
class HandleLocks {
public:
    HandleLocks() {
        for (plat::CRITICAL_SECTION& c : stripes_) plat::InitializeCriticalSection(&c);
    }
    plat::CRITICAL_SECTION* For(FileHandle file) {
        const auto value = reinterpret_cast<std::uintptr_t>(file);
        return &stripes_[(value ^ (value >> 4)) % kStripes];
    }

private:
    static constexpr std::size_t kStripes = 16;
    plat::CRITICAL_SECTION stripes_[kStripes];
};

// Made on first use and never destroyed: streams may still read while the process tears down.
HandleLocks& Locks() {
    static HandleLocks* locks = new HandleLocks();
    return *locks;
}

class HandleGuard {
public:
    explicit HandleGuard(FileHandle file) : lock_(Locks().For(file)) { plat::EnterCriticalSection(lock_); }
    ~HandleGuard() { plat::LeaveCriticalSection(lock_); }
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;

private:
    plat::CRITICAL_SECTION* lock_;
};

i32 Move(FileHandle file, i32 distance, plat::DWORD method) {
    plat::SetLastError(plat::NO_ERROR);
    const HandleGuard guard(file);
    const plat::DWORD result = plat::SetFilePointer(file, distance, nullptr, method);
    // Offsets are 32-bit here: one that does not fit a signed value is as unusable as a failure.
    if (result == plat::INVALID_SET_FILE_POINTER || result > 0x7FFFFFFFu) return -1;
    return static_cast<i32>(result);
}

// Bytes between the handle's offset and the end of the file, or -1 when that cannot be known (a
// pipe, say); used to refuse lengths read from a file that the file cannot hold.
i64 BytesLeft(FileHandle file) {
    const i32 here = FileTell(file);
    const i32 size = here < 0 ? -1 : FileGetSize(file);
    if (size < 0) return -1;
    return size > here ? size - here : 0;
}

// Shared by the three block readers: the length has already been read.
u32 ReadBlockOf(FileHandle file, u32 length, u32 extra, void** out) {
    const i64 left = BytesLeft(file);
    if (left >= 0 && length > left) return ERR_END_OF_DATA;
    void* block = nullptr;
    const size_t bytes = static_cast<size_t>(length) + extra;
    // A zero-length block is still a block the caller may free and (for strings) read.
    const bool ok = extra != 0 ? AllocZeroRetry(bytes, &block) : AllocRetry(bytes != 0 ? bytes : 1, &block);
    if (!ok) return ERR_OUT_OF_MEMORY;
    *out = block;
    return FileRead(file, block, length);
}

}  // namespace

FileHandle FileOpen(const char* name, int mode) {
    plat::DWORD access = plat::GENERIC_READ;
    plat::DWORD share = 0;
    if (mode == 1) {
        access = plat::GENERIC_WRITE;
    } else {
        if (mode == 2) access = plat::GENERIC_READ | plat::GENERIC_WRITE;
        if (mode & 0x10) share = 0;
        else if (mode & 0x40) share = plat::FILE_SHARE_READ | plat::FILE_SHARE_WRITE;
        else if (mode & 0x20) share = 0;
        else share = plat::FILE_SHARE_READ;
    }
    return plat::CreateFileA(name, access, share, nullptr, plat::OPEN_EXISTING, plat::FILE_ATTRIBUTE_NORMAL, nullptr);
}

FileHandle FileCreate(const char* name) {
    return plat::CreateFileA(name, plat::GENERIC_READ | plat::GENERIC_WRITE, 0, nullptr, plat::CREATE_ALWAYS,
                             plat::FILE_ATTRIBUTE_NORMAL, nullptr);
}

int FileClose(FileHandle file) { return plat::CloseHandle(file) ? 1 : 0; }

int FileExists(const char* name) {
    if (name == nullptr) return 0;
    plat::WIN32_FIND_DATAA found;
    const plat::HANDLE search = plat::FindFirstFileA(name, &found);
    if (search == plat::InvalidHandleValue()) return 0;
    plat::FindClose(search);
    return 1;
}

i32 FileGetSize(FileHandle file) {
    const HandleGuard guard(file);
    const i32 here = FileTell(file);
    if (here < 0) return -1;
    const i32 size = Move(file, 0, plat::FILE_END);
    Move(file, here, plat::FILE_BEGIN);
    return size;
}

i32 FileTell(FileHandle file) { return Move(file, 0, plat::FILE_CURRENT); }
i32 FileSeek(FileHandle file, i32 position) { return Move(file, position, plat::FILE_BEGIN); }
i32 FileSeekCurrent(FileHandle file, i32 delta) { return Move(file, delta, plat::FILE_CURRENT); }
i32 FileSeekEnd(FileHandle file, i32 delta) { return Move(file, delta, plat::FILE_END); }

u32 FileRead(FileHandle file, void* buffer, u32 size) {
    plat::DWORD got = 0;
    const HandleGuard guard(file);
    if (!plat::ReadFile(file, buffer, size, &got, nullptr))
        return plat::GetLastError() == plat::ERROR_HANDLE_EOF ? ERR_END_OF_DATA : ERR_READ;
    return got < size ? ERR_END_OF_DATA : 0;
}

i32 FileReadCount(FileHandle file, void* buffer, u32 size) {
    plat::DWORD got = 0;
    const HandleGuard guard(file);
    if (!plat::ReadFile(file, buffer, size, &got, nullptr)) return -1;
    return static_cast<i32>(got);
}

u32 FileReadBlock(FileHandle file, void** out) {
    if (out == nullptr) return ERR_READ;
    *out = nullptr;
    u8 length[4];
    if (const u32 e = FileRead(file, length, 4)) return e;
    const u32 n = length[0] | (length[1] << 8) | (length[2] << 16) | (static_cast<u32>(length[3]) << 24);
    return ReadBlockOf(file, n, 0, out);
}

u32 FileReadBlock16(FileHandle file, void** out) {
    if (out == nullptr) return ERR_READ;
    *out = nullptr;
    u8 length[2];
    if (const u32 e = FileRead(file, length, 2)) return e;
    return ReadBlockOf(file, length[0] | (length[1] << 8), 0, out);
}

u32 FileReadString(FileHandle file, char** out) {
    if (out == nullptr) return ERR_READ;
    *out = nullptr;
    u8 length[2];
    if (const u32 e = FileRead(file, length, 2)) return e;
    void* block = nullptr;
    const u32 e = ReadBlockOf(file, length[0] | (length[1] << 8), 1, &block);
    *out = static_cast<char*>(block);
    return e;
}

u32 FileWrite(FileHandle file, const void* data, u32 size) {
    u32 written = 0;
    return detail::FileWriteCount(file, data, size, &written);
}

}  // namespace korvel

namespace korvel::detail {

bool RemoveFile(const char* name) { return name != nullptr && plat::DeleteFileA(name) != 0; }

u32 FileWriteCount(FileHandle file, const void* data, u32 size, u32* written) {
    plat::DWORD count = 0;
    const HandleGuard guard(file);
    const plat::BOOL ok = plat::WriteFile(file, data, size, &count, nullptr);
    *written = count < size ? count : size;
    if (!ok) {
        // Both are "the disk is full": the second is what some volumes and quotas report.
        const plat::DWORD e = plat::GetLastError();
        return e == plat::ERROR_DISK_FULL || e == plat::ERROR_HANDLE_DISK_FULL ? ERR_DISK_FULL : ERR_WRITE;
    }
    return count < size ? ERR_DISK_FULL : 0;
}

FileHandle CreateFileBeside(const char* name, char** made) {
    *made = nullptr;
    if (name == nullptr || *name == '\0') return InvalidFile();
    // The names differ between the threads and the runs that might save beside the same file.
    static std::atomic<u32> serial{0};
    const u32 seed = plat::GetCurrentThreadId() * 0x9E3779B1u ^ plat::GetTickCount();
    const size_t length = std::strlen(name);
    void* block = nullptr;
    if (!AllocRetry(length + 16, &block)) return InvalidFile();
    char* temp = static_cast<char*>(block);
    for (int attempt = 0; attempt < 32; ++attempt) {
        std::snprintf(temp, length + 16, "%s.~%08x", name, seed + serial.fetch_add(1));
        const FileHandle f = plat::CreateFileA(temp, plat::GENERIC_READ | plat::GENERIC_WRITE, 0, nullptr,
                                               plat::CREATE_NEW, plat::FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f != InvalidFile()) {
            *made = temp;
            return f;
        }
        const plat::DWORD e = plat::GetLastError();
        if (e != plat::ERROR_FILE_EXISTS && e != plat::ERROR_ALREADY_EXISTS) break;
    }
    std::free(temp);
    return InvalidFile();
}

bool ReplaceFileWith(const char* from, const char* to) {
    return from != nullptr && to != nullptr && plat::MoveFileExA(from, to, plat::MOVEFILE_REPLACE_EXISTING) != 0;
}

i32 FileReadAt(FileHandle file, i32 position, void* buffer, u32 size) {
    const HandleGuard guard(file);
    if (Move(file, position, plat::FILE_BEGIN) != position) return -1;
    return FileReadCount(file, buffer, size);
}

}  // namespace korvel::detail
