// Names as the headless services hand them to the host system.
#pragma once

#include <string>

namespace plat {

// Callers' names spell paths the Windows way: both separators become '/'. Nothing else changes.
inline std::string HostPath(const char* name) {
    std::string path(name);
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

}  // namespace plat
