// Kernel services on Windows: each forwards to the system function of the same name.
// plat.h comes first: <windows.h> defines its constant names as macros.
#include "platform/plat.h"

#include <new>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

static_assert(sizeof(plat::OSVERSIONINFOA) == sizeof(::OSVERSIONINFOA));
static_assert(sizeof(plat::DWORD) == sizeof(::DWORD));

namespace plat {

DWORD GetCurrentThreadId() { return ::GetCurrentThreadId(); }

DWORD GetModuleFileNameA(HMODULE module, char* name, DWORD size) {
    return ::GetModuleFileNameA(reinterpret_cast<::HMODULE>(module), name, size);
}

BOOL GetVersionExA(OSVERSIONINFOA* info) { return ::GetVersionExA(reinterpret_cast<::OSVERSIONINFOA*>(info)); }

void GetSystemInfo(SYSTEM_INFO* info) {
    if (info == nullptr) return;
    ::SYSTEM_INFO system{};
    ::GetSystemInfo(&system);
    info->dwNumberOfProcessors = system.dwNumberOfProcessors;
    info->dwProcessorType = system.dwProcessorType;
    info->wProcessorLevel = system.wProcessorLevel;
}

// The system's CRITICAL_SECTION is larger than ours: it lives behind impl.
void InitializeCriticalSection(CRITICAL_SECTION* cs) {
    if (cs == nullptr) return;
    auto* section = new (std::nothrow) ::CRITICAL_SECTION;
    if (section != nullptr) ::InitializeCriticalSection(section);
    cs->impl = section;
}

void EnterCriticalSection(CRITICAL_SECTION* cs) {
    if (cs != nullptr && cs->impl != nullptr) ::EnterCriticalSection(static_cast<::CRITICAL_SECTION*>(cs->impl));
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) {
    if (cs == nullptr || cs->impl == nullptr) return FALSE;
    return ::TryEnterCriticalSection(static_cast<::CRITICAL_SECTION*>(cs->impl));
}

void LeaveCriticalSection(CRITICAL_SECTION* cs) {
    if (cs != nullptr && cs->impl != nullptr) ::LeaveCriticalSection(static_cast<::CRITICAL_SECTION*>(cs->impl));
}

void DeleteCriticalSection(CRITICAL_SECTION* cs) {
    if (cs == nullptr || cs->impl == nullptr) return;
    auto* section = static_cast<::CRITICAL_SECTION*>(cs->impl);
    ::DeleteCriticalSection(section);
    delete section;
    cs->impl = nullptr;
}

void OutputDebugStringA(const char* text) { ::OutputDebugStringA(text); }

void Sleep(DWORD milliseconds) { ::Sleep(milliseconds); }

DWORD GetTickCount() { return ::GetTickCount(); }

}  // namespace plat
