#include "platform/plat_resources.h"

#include <windows.h>

namespace plat {

HRSRC FindResourceA(HMODULE module, const char* name, const char* type) {
    return reinterpret_cast<HRSRC>(::FindResourceA(reinterpret_cast<::HMODULE>(module), name, type));
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    return ::LoadResource(reinterpret_cast<::HMODULE>(module), reinterpret_cast<::HRSRC>(resource));
}

void* LockResource(HGLOBAL data) { return ::LockResource(data); }

DWORD SizeofResource(HMODULE module, HRSRC resource) {
    return ::SizeofResource(reinterpret_cast<::HMODULE>(module), reinterpret_cast<::HRSRC>(resource));
}

BOOL FreeResource(HGLOBAL data) { return ::FreeResource(data); }

}  // namespace plat
