// Resources of a module: found by type and numeric id, loaded and locked in place.
#pragma once

#include "platform/plat.h"

namespace plat {

struct HRSRC__;
using HRSRC = HRSRC__*;
using HGLOBAL = void*;

// Resource types are small integers passed where a name would go.
inline const char* MAKEINTRESOURCEA(unsigned id) { return reinterpret_cast<const char*>(static_cast<uintptr_t>(id)); }
inline const char* const RT_BITMAP = MAKEINTRESOURCEA(2);

HRSRC FindResourceA(HMODULE module, const char* name, const char* type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
void* LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
BOOL FreeResource(HGLOBAL data);

}  // namespace plat

#if !defined(_WIN32)
namespace plat::headless {
// Gives a module a resource (the bytes are copied). Modules are whatever handles the caller
// uses; null stands for the library's own module.
void AddResource(HMODULE module, unsigned type, unsigned id, const void* data, DWORD size);
void ClearResources();
}  // namespace plat::headless
#endif
