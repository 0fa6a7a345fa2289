// Module loading on Windows: each forwards to the system function of the same name.
// plat_modules.h comes first: <windows.h> defines its constant names as macros.
#include "platform/plat_modules.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace plat {

HMODULE LoadLibraryA(const char* name) { return reinterpret_cast<HMODULE>(::LoadLibraryA(name)); }

BOOL FreeLibrary(HMODULE module) { return ::FreeLibrary(reinterpret_cast<::HMODULE>(module)); }

FARPROC GetProcAddress(HMODULE module, const char* name) {
    return reinterpret_cast<FARPROC>(::GetProcAddress(reinterpret_cast<::HMODULE>(module), name));
}

HMODULE ModuleFromAddress(const void* address) {
    ::HMODULE module = nullptr;
    if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<const char*>(address), &module))
        return nullptr;
    return reinterpret_cast<HMODULE>(module);
}

}  // namespace plat
