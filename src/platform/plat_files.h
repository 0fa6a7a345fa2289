// File services of the platform, under the system's names, argument orders and flag values. On
// Windows they forward to the system (src/platform/win32/files.cpp); the headless build implements
// them over POSIX files (src/platform/headless/files.cpp).
//
// What a caller may notice of the headless build:
// - names take '\' and '/' alike as separators, since callers' data spell paths the Windows way;
//   nothing else in a name is interpreted (no drive letters, no environment, no shell), and names
//   are case-sensitive as the file system is (search patterns excepted: their letters match
//   whatever the case, as the system's search does);
// - handles are the layer's own values, checked on every call: a closed or made-up handle fails
//   with ERROR_INVALID_HANDLE instead of reaching some other file;
// - share modes are accepted and not enforced;
// - a full disk reports ERROR_DISK_FULL (a quota or size limit ERROR_HANDLE_DISK_FULL), and a write
//   the system stops short without an error returns TRUE with the short count.
//
// Like plat.h, the Windows forwarders include this header before <windows.h> and name none of the
// constants below after it (the system defines most of them as macros).
#pragma once

#include <cstdint>

#include "platform/plat.h"

namespace plat {

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    char cFileName[260];
    char cAlternateFileName[14];
};
static_assert(sizeof(WIN32_FIND_DATAA) == 320);

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD FILE_SHARE_READ = 0x00000001u;
inline constexpr DWORD FILE_SHARE_WRITE = 0x00000002u;
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001u;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010u;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080u;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001u;

// The handle value every failing open returns: (HANDLE)-1.
inline HANDLE InvalidHandleValue() { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)); }

// Last-error values the library tells apart (the system's numbers).
inline constexpr DWORD NO_ERROR = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_NO_MORE_FILES = 18;
inline constexpr DWORD ERROR_WRITE_PROTECT = 19;
inline constexpr DWORD ERROR_WRITE_FAULT = 29;
inline constexpr DWORD ERROR_READ_FAULT = 30;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_HANDLE_EOF = 38;
inline constexpr DWORD ERROR_HANDLE_DISK_FULL = 39;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
inline constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;

// security and templateFile must be null (the library never passes anything else).
HANDLE CreateFileA(const char* name, DWORD access, DWORD shareMode, void* security, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
// Synchronous only: overlapped must be null. Reading at the end of the file succeeds with 0 bytes.
BOOL ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* bytesRead, void* overlapped);
BOOL WriteFile(HANDLE file, const void* data, DWORD size, DWORD* bytesWritten, void* overlapped);
// With distanceHigh null the distance is a signed 32-bit value and the new position must fit in
// 32 bits. A result of INVALID_SET_FILE_POINTER is a failure only when GetLastError is not NO_ERROR.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod);
DWORD GetFileSize(HANDLE file, DWORD* sizeHigh);
BOOL CloseHandle(HANDLE object);
DWORD GetFileAttributesA(const char* name);
BOOL DeleteFileA(const char* name);
// Renames a file within its volume; an existing file of the new name is replaced only with
// MOVEFILE_REPLACE_EXISTING (else ERROR_ALREADY_EXISTS), and never when it is a folder (or, on
// the headless build, a device): ERROR_ACCESS_DENIED. Whether a read-only file is replaced
// differs between systems: callers that must keep one check its attributes first. The library
// passes no other flag.
BOOL MoveFileExA(const char* existing, const char* newName, DWORD flags);
// Wildcards '*' and '?' in the last part of the name only. The handle is closed with FindClose.
HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* found);
// The next match of the search, in the order the system lists the folder; FALSE with
// ERROR_NO_MORE_FILES after the last one. The headless build lists the matches as they stood when
// FindFirstFileA ran (an entry removed since is still named, with size 0).
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* found);
BOOL FindClose(HANDLE search);
DWORD GetLastError();
void SetLastError(DWORD error);

}  // namespace plat
