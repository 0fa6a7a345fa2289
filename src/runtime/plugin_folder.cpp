// Where the plug-in modules that come with the library are: found from the file the library's code
// was loaded from, so an installed tree can move as a whole (nothing absolute is compiled in).
#include <cstring>

#include "korvel/filter.h"
#include "platform/plat_files.h"
#include "platform/plat_modules.h"

// The plug-in folder relative to the folder of programs, as the install laid it out; a build
// without install rules knows none.
#ifndef KORVEL_PLUGIN_DIR_FROM_BINDIR
#define KORVEL_PLUGIN_DIR_FROM_BINDIR ""
#endif

namespace korvel {

namespace {

bool IsFolder(const char* path) {
    const plat::DWORD attributes = plat::GetFileAttributesA(path);
    return attributes != plat::INVALID_FILE_ATTRIBUTES && (attributes & plat::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

const char* DefaultPluginFolder() {
    // Computed once; the library's own module does not move while it is loaded.
    static char folder[1024];
    static const bool found = [] {
        char module[768] = {};
        plat::HMODULE self = plat::ModuleFromAddress(reinterpret_cast<const void*>(&DefaultPluginFolder));
        const plat::DWORD n = plat::GetModuleFileNameA(self, module, sizeof module);
        if (n == 0 || n >= sizeof module) return false;
        char* slash = nullptr;
        for (char* p = module; *p != '\0'; ++p)
            if (*p == '/' || *p == '\\') slash = p;
        if (slash == nullptr) return false;
        *slash = '\0';
#if defined(_WIN32)
        const char separator = '\\';
#else
        const char separator = '/';
#endif
        // Beside libkorvel.so in the library folder (installed, and in the build folder, where the
        // build copies the plug-ins too); beside Korvel.dll or a program on Windows; from the
        // program folder of a program linked with the static library.
        const char* const candidates[] = {"korvel/plugins", "plugins", KORVEL_PLUGIN_DIR_FROM_BINDIR,
                                           "../korvel/plugins", "../plugins"};
        for (const char* relative : candidates) {
            if (relative[0] == '\0') continue;
            const size_t base = std::strlen(module);
            if (base + 1 + std::strlen(relative) + 1 > sizeof folder) continue;
            std::memcpy(folder, module, base);
            folder[base] = separator;
            size_t at = base + 1;
            for (const char* r = relative; *r != '\0'; ++r) folder[at++] = *r == '/' ? separator : *r;
            folder[at] = '\0';
            if (IsFolder(folder)) return true;
        }
        folder[0] = '\0';
        return false;
    }();
    return found ? folder : nullptr;
}

}  // namespace korvel
