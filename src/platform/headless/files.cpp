// File services of the headless platform over POSIX descriptors. Handles are numbers of this layer
// (never descriptors or addresses) looked up on every call, so a stale or invented handle fails
// cleanly; numbers are not reused while the process lives.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/headless/host_path.h"
#include "platform/plat_files.h"

namespace plat {
namespace {

thread_local DWORD t_lastError = NO_ERROR;

enum class Kind { File, Search };

struct Entry {
    Kind kind;
    int fd;
    // A search: its folder and the matches FindFirstFileA listed, the first `next` of them handed out.
    std::string dir;
    std::vector<std::string> matches;
    std::size_t next = 0;
};

struct HandleTable {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, Entry> entries;
    // Multiples of 4 like the system's, starting well away from null and -1.
    std::uintptr_t next = 0x1000;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable;  // outlives static destructors that close files
    return *table;
}

HANDLE AddHandle(Entry entry) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const std::uintptr_t id = t.next;
    t.next += 4;
    t.entries.emplace(id, std::move(entry));
    return reinterpret_cast<HANDLE>(id);
}

HANDLE AddHandle(Kind kind, int fd) { return AddHandle(Entry{kind, fd, {}, {}, 0}); }

// The descriptor of a file handle, or -1 with ERROR_INVALID_HANDLE.
int FileDescriptor(HANDLE handle) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.entries.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == t.entries.end() || it->second.kind != Kind::File) {
        t_lastError = ERROR_INVALID_HANDLE;
        return -1;
    }
    return it->second.fd;
}

bool RemoveHandle(HANDLE handle, Kind kind, int* fd) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.entries.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == t.entries.end() || it->second.kind != kind) return false;
    *fd = it->second.fd;
    t.entries.erase(it);
    return true;
}

// errno as the system's last error. `fault` stands for an I/O error of the operation at hand.
DWORD ErrorOf(int e, DWORD fault) {
    switch (e) {
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ETXTBSY: return ERROR_ACCESS_DENIED;
        case EROFS: return ERROR_WRITE_PROTECT;
        case EEXIST: return ERROR_FILE_EXISTS;
        case ENOSPC: return ERROR_DISK_FULL;
        case EDQUOT:
        case EFBIG: return ERROR_HANDLE_DISK_FULL;
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case EBADF: return ERROR_ACCESS_DENIED;  // a valid handle without that access
        case EINVAL: return ERROR_INVALID_PARAMETER;
        default: return fault;
    }
}

bool Fail(DWORD error) {
    t_lastError = error;
    return false;
}

bool SameLetter(char a, char b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
}

// Windows wildcard matching of one name: '*' any run, '?' one character; "*.*" is every name.
// Letters match whatever their case, as the system's own search does.
bool Matches(const char* pattern, const char* name) {
    if (std::strcmp(pattern, "*.*") == 0) return true;
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || SameLetter(*pattern, *name)) {
            ++pattern;
            ++name;
        } else if (star != nullptr) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

void FillFound(WIN32_FIND_DATAA* found, const std::string& leaf, const struct stat& st) {
    std::memset(found, 0, sizeof *found);
    found->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY
                              : (st.st_mode & 0222) == 0 ? FILE_ATTRIBUTE_READONLY
                                                         : FILE_ATTRIBUTE_NORMAL;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    found->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    found->nFileSizeLow = static_cast<DWORD>(size);
    std::strncpy(found->cFileName, leaf.c_str(), sizeof found->cFileName - 1);
}

// A match of a search as the system describes it when it is handed out.
void FillMatch(WIN32_FIND_DATAA* found, const std::string& dir, const std::string& leaf) {
    struct stat st;
    if (::stat((dir + "/" + leaf).c_str(), &st) != 0) std::memset(&st, 0, sizeof st);
    FillFound(found, leaf, st);
}

}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

HANDLE CreateFileA(const char* name, DWORD access, DWORD, void*, DWORD disposition, DWORD, HANDLE) {
    if (name == nullptr) {
        Fail(ERROR_PATH_NOT_FOUND);
        return InvalidHandleValue();
    }
    int flags = O_CLOEXEC;
    const bool read = (access & GENERIC_READ) != 0;
    const bool write = (access & GENERIC_WRITE) != 0;
    flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    switch (disposition) {
        case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
        case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
        case OPEN_EXISTING: break;
        case OPEN_ALWAYS: flags |= O_CREAT; break;
        default: Fail(ERROR_INVALID_PARAMETER); return InvalidHandleValue();
    }
    const std::string path = HostPath(name);
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        Fail(ErrorOf(errno, ERROR_GEN_FAILURE));
        return InvalidHandleValue();
    }
    // A directory opens on POSIX but is no file to read or write.
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        Fail(ERROR_ACCESS_DENIED);
        return InvalidHandleValue();
    }
    t_lastError = NO_ERROR;
    return AddHandle(Kind::File, fd);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* bytesRead, void* overlapped) {
    if (bytesRead != nullptr) *bytesRead = 0;
    if (overlapped != nullptr) return Fail(ERROR_INVALID_PARAMETER);
    const int fd = FileDescriptor(file);
    if (fd < 0) return FALSE;
    if (buffer == nullptr && size != 0) return Fail(ERROR_INVALID_PARAMETER);
    DWORD done = 0;
    while (done < size) {
        const std::size_t chunk = size - done < (1u << 30) ? size - done : (1u << 30);
        const ssize_t n = ::read(fd, static_cast<char*>(buffer) + done, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (bytesRead != nullptr) *bytesRead = done;
            return Fail(ErrorOf(errno, ERROR_READ_FAULT));
        }
        if (n == 0) break;  // end of file: success with what came
        done += static_cast<DWORD>(n);
    }
    if (bytesRead != nullptr) *bytesRead = done;
    t_lastError = NO_ERROR;
    return TRUE;
}

BOOL WriteFile(HANDLE file, const void* data, DWORD size, DWORD* bytesWritten, void* overlapped) {
    if (bytesWritten != nullptr) *bytesWritten = 0;
    if (overlapped != nullptr) return Fail(ERROR_INVALID_PARAMETER);
    const int fd = FileDescriptor(file);
    if (fd < 0) return FALSE;
    if (data == nullptr && size != 0) return Fail(ERROR_INVALID_PARAMETER);
    DWORD done = 0;
    while (done < size) {
        const std::size_t chunk = size - done < (1u << 30) ? size - done : (1u << 30);
        const ssize_t n = ::write(fd, static_cast<const char*>(data) + done, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (bytesWritten != nullptr) *bytesWritten = done;
            return Fail(ErrorOf(errno, ERROR_WRITE_FAULT));
        }
        if (n == 0) break;  // stopped short without an error: the count tells
        done += static_cast<DWORD>(n);
    }
    if (bytesWritten != nullptr) *bytesWritten = done;
    t_lastError = NO_ERROR;
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod) {
    const int fd = FileDescriptor(file);
    if (fd < 0) return INVALID_SET_FILE_POINTER;
    std::int64_t move = distanceHigh != nullptr
                            ? static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                                        static_cast<DWORD>(distance))
                            : static_cast<std::int64_t>(distance);
    std::int64_t base;
    switch (moveMethod) {
        case FILE_BEGIN: base = 0; break;
        case FILE_CURRENT: base = ::lseek(fd, 0, SEEK_CUR); break;
        case FILE_END: {
            struct stat st;
            base = ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
            break;
        }
        default: Fail(ERROR_INVALID_PARAMETER); return INVALID_SET_FILE_POINTER;
    }
    if (base < 0) {
        Fail(ErrorOf(errno, ERROR_GEN_FAILURE));
        return INVALID_SET_FILE_POINTER;
    }
    const std::int64_t target = base + move;
    if (target < 0) {
        Fail(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh == nullptr && target > 0xFFFFFFFFll) {
        Fail(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    const off_t result = ::lseek(fd, static_cast<off_t>(target), SEEK_SET);
    if (result < 0) {
        Fail(ErrorOf(errno, ERROR_GEN_FAILURE));
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(static_cast<std::uint64_t>(result) >> 32);
    t_lastError = NO_ERROR;
    return static_cast<DWORD>(result);
}

DWORD GetFileSize(HANDLE file, DWORD* sizeHigh) {
    const int fd = FileDescriptor(file);
    if (fd < 0) return INVALID_FILE_SIZE;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        Fail(ErrorOf(errno, ERROR_GEN_FAILURE));
        return INVALID_FILE_SIZE;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (sizeHigh != nullptr) *sizeHigh = static_cast<DWORD>(size >> 32);
    t_lastError = NO_ERROR;
    return static_cast<DWORD>(size);
}

BOOL CloseHandle(HANDLE object) {
    int fd = -1;
    if (RemoveHandle(object, Kind::Search, &fd)) return TRUE;
    if (!RemoveHandle(object, Kind::File, &fd)) return Fail(ERROR_INVALID_HANDLE);
    // The handle is gone whatever close says; an error here is a delayed write failure.
    if (::close(fd) != 0 && errno != EINTR) return Fail(ErrorOf(errno, ERROR_WRITE_FAULT));
    t_lastError = NO_ERROR;
    return TRUE;
}

DWORD GetFileAttributesA(const char* name) {
    if (name == nullptr) {
        Fail(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat st;
    if (::stat(HostPath(name).c_str(), &st) != 0) {
        Fail(ErrorOf(errno, ERROR_GEN_FAILURE));
        return INVALID_FILE_ATTRIBUTES;
    }
    t_lastError = NO_ERROR;
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    return (st.st_mode & 0222) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
}

BOOL DeleteFileA(const char* name) {
    if (name == nullptr) return Fail(ERROR_PATH_NOT_FOUND);
    const std::string path = HostPath(name);
    // Files only, as on Windows: a directory, a device or a pipe is never removed (a caller that
    // wrote to /dev/full and cleans up after the failure must not take the device away).
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return Fail(ErrorOf(errno, ERROR_GEN_FAILURE));
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (::unlink(path.c_str()) != 0) return Fail(ErrorOf(errno, ERROR_GEN_FAILURE));
    t_lastError = NO_ERROR;
    return TRUE;
}

BOOL MoveFileExA(const char* existing, const char* newName, DWORD flags) {
    if (existing == nullptr || newName == nullptr || (flags & ~MOVEFILE_REPLACE_EXISTING) != 0)
        return Fail(ERROR_INVALID_PARAMETER);
    const std::string from = HostPath(existing);
    const std::string to = HostPath(newName);
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) return Fail(ErrorOf(errno, ERROR_GEN_FAILURE));
    if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);  // files only, as everywhere here
    if (::lstat(to.c_str(), &st) == 0) {
        if (!(flags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_ALREADY_EXISTS);
        // rename(2) would put a file in place of a device node (and, for root, succeed).
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    } else if (errno != ENOENT) {
        return Fail(ErrorOf(errno, ERROR_GEN_FAILURE));
    }
    if (::rename(from.c_str(), to.c_str()) != 0)
        return Fail(errno == EXDEV ? ERROR_NOT_SAME_DEVICE : ErrorOf(errno, ERROR_GEN_FAILURE));
    t_lastError = NO_ERROR;
    return TRUE;
}

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* found) {
    if (pattern == nullptr || found == nullptr) {
        Fail(ERROR_INVALID_PARAMETER);
        return InvalidHandleValue();
    }
    const std::string path = HostPath(pattern);
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    if (leaf.empty()) {  // "folder\" names no entry
        Fail(ERROR_FILE_NOT_FOUND);
        return InvalidHandleValue();
    }
    struct stat st;
    if (leaf.find_first_of("*?") == std::string::npos) {
        if (::stat(path.c_str(), &st) != 0) {
            Fail(errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
            return InvalidHandleValue();
        }
        FillFound(found, leaf, st);
        t_lastError = NO_ERROR;
        return AddHandle(Kind::Search, -1);
    }
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        Fail(ERROR_PATH_NOT_FOUND);
        return InvalidHandleValue();
    }
    Entry search{Kind::Search, -1, dir, {}, 1};
    while (const dirent* e = ::readdir(d))
        if (Matches(leaf.c_str(), e->d_name)) search.matches.emplace_back(e->d_name);
    ::closedir(d);
    if (search.matches.empty()) {
        Fail(ERROR_FILE_NOT_FOUND);
        return InvalidHandleValue();
    }
    FillMatch(found, dir, search.matches[0]);
    t_lastError = NO_ERROR;
    return AddHandle(std::move(search));
}

BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* found) {
    if (found == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    std::string dir, leaf;
    {
        HandleTable& t = Table();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.entries.find(reinterpret_cast<std::uintptr_t>(search));
        if (it == t.entries.end() || it->second.kind != Kind::Search) return Fail(ERROR_INVALID_HANDLE);
        Entry& e = it->second;
        if (e.next >= e.matches.size()) return Fail(ERROR_NO_MORE_FILES);
        dir = e.dir;
        leaf = e.matches[e.next++];
    }
    FillMatch(found, dir, leaf);
    t_lastError = NO_ERROR;
    return TRUE;
}

BOOL FindClose(HANDLE search) {
    int unused = -1;
    if (!RemoveHandle(search, Kind::Search, &unused)) return Fail(ERROR_INVALID_HANDLE);
    return TRUE;
}

}  // namespace plat
