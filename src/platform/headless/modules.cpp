// Module loading of the headless platform: ELF shared objects through dlopen. A handle is the
// module's start address, looked up in a table of the modules this layer loaded, so a handle
// whose module was unloaded fails cleanly instead of reaching whatever is mapped there now.
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/headless/host_path.h"
#include "platform/plat_files.h"
#include "platform/plat_modules.h"

namespace plat {
namespace {

struct LoadedModule {
    void* handle;    // dlopen's
    int references;  // LoadLibraryA calls not yet matched by FreeLibrary
};

struct ModuleTable {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, LoadedModule> modules;
};

ModuleTable& Modules() {
    static ModuleTable* table = new ModuleTable;  // outlives static destructors that free modules
    return *table;
}

// Where the module's image starts: the base that dladdr reports for its dynamic section.
std::uintptr_t ModuleBase(void* handle) {
    link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return 0;
    Dl_info info{};
    if (::dladdr(map->l_ld, &info) == 0 || info.dli_fbase == nullptr) return 0;
    return reinterpret_cast<std::uintptr_t>(info.dli_fbase);
}

// dlopen's handle of a module this layer loaded, or null with ERROR_INVALID_HANDLE.
void* HandleOf(HMODULE module) {
    ModuleTable& t = Modules();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.modules.find(reinterpret_cast<std::uintptr_t>(module));
    if (it == t.modules.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second.handle;
}

}  // namespace

HMODULE LoadLibraryA(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    const std::string path = HostPath(name);
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        struct stat st;
        const bool exists = path.find('/') != std::string::npos && ::stat(path.c_str(), &st) == 0;
        SetLastError(exists ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    const std::uintptr_t base = ModuleBase(handle);
    if (base == 0) {
        ::dlclose(handle);
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    ModuleTable& t = Modules();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto [it, added] = t.modules.try_emplace(base, LoadedModule{handle, 0});
    it->second.handle = handle;  // dlopen gives one handle per loaded module
    ++it->second.references;
    SetLastError(NO_ERROR);
    return reinterpret_cast<HMODULE>(base);
}

BOOL FreeLibrary(HMODULE module) {
    void* handle = nullptr;
    {
        ModuleTable& t = Modules();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.modules.find(reinterpret_cast<std::uintptr_t>(module));
        if (it == t.modules.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        handle = it->second.handle;
        if (--it->second.references == 0) t.modules.erase(it);
    }
    // Outside the lock: unloading runs the module's destructors, which may load or free modules.
    ::dlclose(handle);
    SetLastError(NO_ERROR);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
    void* handle = HandleOf(module);
    if (handle == nullptr) return nullptr;
    // Values below 0x10000 stand for ordinals on Windows; shared objects have none.
    if (reinterpret_cast<std::uintptr_t>(name) < 0x10000) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* symbol = ::dlsym(handle, name);
    // dlsym also searches the module's dependencies; GetProcAddress reads one export table.
    Dl_info info{};
    if (symbol == nullptr || ::dladdr(symbol, &info) == 0 ||
        reinterpret_cast<std::uintptr_t>(info.dli_fbase) != reinterpret_cast<std::uintptr_t>(module)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    SetLastError(NO_ERROR);
    return reinterpret_cast<FARPROC>(symbol);
}

HMODULE ModuleFromAddress(const void* address) {
    Dl_info info{};
    if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_fbase == nullptr) return nullptr;
    return reinterpret_cast<HMODULE>(info.dli_fbase);
}

}  // namespace plat
