// Module loading of the platform, under the system's names, argument orders and error values: the
// filter managers load plug-in modules from folders their callers name. On Windows the functions
// forward to the system (src/platform/win32/modules.cpp); the headless build loads ELF shared
// objects with dlopen (src/platform/headless/modules.cpp), whatever their file names end in.
//
// What a caller may notice of the headless build:
// - names take '\' and '/' alike as separators, and nothing is added to them (no ".dll"); a name
//   without a separator is looked up the way the system's loader looks up libraries, not in the
//   program's folder;
// - a module handle is the address the module starts at (so GetModuleFileNameA takes it), and
//   loading a module that is already loaded gives the same handle and counts one reference more;
//   handles are checked on every call: a null handle, or one whose last reference was freed,
//   fails with ERROR_INVALID_HANDLE;
// - GetProcAddress finds the names the module itself defines, not those of the modules it depends
//   on, and no ordinals;
// - a file that exists but cannot be loaded reports ERROR_BAD_EXE_FORMAT whatever the reason (a
//   missing dependency too, which Windows reports as ERROR_MOD_NOT_FOUND).
#pragma once

#include "platform/plat.h"

namespace plat {

// An exported function of unknown type: callers cast it to the type the export has.
using FARPROC = void (*)();

inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;

// Null on failure, with the reason in GetLastError.
HMODULE LoadLibraryA(const char* name);
// Drops one reference; the module is unloaded with its last one.
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, const char* name);
// The module whose code or data holds the address, without counting a reference (the system's
// GetModuleHandleExA with GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS and _UNCHANGED_REFCOUNT); null
// when no module holds it. It takes GetModuleFileNameA.
HMODULE ModuleFromAddress(const void* address);

}  // namespace plat
