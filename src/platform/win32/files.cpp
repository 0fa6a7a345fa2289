// File services on Windows: each forwards to the system function of the same name.
// plat_files.h comes first: <windows.h> defines its constant names as macros.
#include "platform/plat_files.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

static_assert(sizeof(plat::WIN32_FIND_DATAA) == sizeof(::WIN32_FIND_DATAA));
static_assert(sizeof(plat::FILETIME) == sizeof(::FILETIME));

namespace plat {

HANDLE CreateFileA(const char* name, DWORD access, DWORD shareMode, void* security, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile) {
    return ::CreateFileA(name, access, shareMode, static_cast<::LPSECURITY_ATTRIBUTES>(security), disposition,
                         flagsAndAttributes, templateFile);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* bytesRead, void* overlapped) {
    return ::ReadFile(file, buffer, size, reinterpret_cast<::DWORD*>(bytesRead), static_cast<::LPOVERLAPPED>(overlapped));
}

BOOL WriteFile(HANDLE file, const void* data, DWORD size, DWORD* bytesWritten, void* overlapped) {
    return ::WriteFile(file, data, size, reinterpret_cast<::DWORD*>(bytesWritten),
                       static_cast<::LPOVERLAPPED>(overlapped));
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod) {
    return ::SetFilePointer(file, distance, reinterpret_cast<::LONG*>(distanceHigh), moveMethod);
}

DWORD GetFileSize(HANDLE file, DWORD* sizeHigh) { return ::GetFileSize(file, reinterpret_cast<::DWORD*>(sizeHigh)); }

BOOL CloseHandle(HANDLE object) { return ::CloseHandle(object); }

DWORD GetFileAttributesA(const char* name) { return ::GetFileAttributesA(name); }

BOOL DeleteFileA(const char* name) { return ::DeleteFileA(name); }

BOOL MoveFileExA(const char* existing, const char* newName, DWORD flags) {
    return ::MoveFileExA(existing, newName, flags);
}

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* found) {
    return ::FindFirstFileA(pattern, reinterpret_cast<::WIN32_FIND_DATAA*>(found));
}

BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* found) {
    return ::FindNextFileA(search, reinterpret_cast<::WIN32_FIND_DATAA*>(found));
}

BOOL FindClose(HANDLE search) { return ::FindClose(search); }

DWORD GetLastError() { return ::GetLastError(); }

void SetLastError(DWORD error) { ::SetLastError(error); }

}  // namespace plat
