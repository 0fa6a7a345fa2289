// DirectDraw on Windows: DDRAW.dll, loaded on first use. The objects it makes are the system's COM
// objects, used through the interface declarations of plat_ddraw.h as they are.
// plat_ddraw.h comes first: <windows.h> defines some of its names as macros.
#include "platform/plat_ddraw.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>

namespace plat {
namespace {

using CreateFn = HRESULT(__stdcall*)(GUID*, IDirectDraw**, IUnknown*);

CreateFn Creator() {
    // Looked up once; the library stays loaded for the life of the process, as DirectDraw's
    // objects may outlive any one caller.
    static std::atomic<CreateFn> cached{nullptr};
    static std::atomic<bool> tried{false};
    if (!tried.load()) {
        ::HMODULE module = ::LoadLibraryA("ddraw.dll");
        if (module != nullptr)
            cached.store(reinterpret_cast<CreateFn>(reinterpret_cast<void*>(::GetProcAddress(module, "DirectDrawCreate"))));
        tried.store(true);
    }
    return cached.load();
}

}  // namespace

HRESULT DirectDrawCreate(GUID* guid, IDirectDraw** out, IUnknown* outer) {
    if (out == nullptr) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    CreateFn create = Creator();
    if (create == nullptr) return DDERR_GENERIC;
    return create(guid, out, outer);
}

}  // namespace plat
