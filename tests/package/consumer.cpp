// A program built outside the source tree against an installed Korvel: it finds the library's
// headers, links it, finds the plug-ins that came with it, and draws.
#include <cstdio>
#include <cstring>

#include "korvel/korvel.h"

using namespace korvel;

int main() {
    AttachLibraryThread();
    int failures = 0;
    // Programs linked with the shared library find the plug-ins beside it; this one may also have
    // been linked statically outside the install tree, and then uses the folder the build gave.
    const char* folder = DefaultPluginFolder();
#ifdef KORVEL_PLUGIN_DIR
    if (folder == nullptr) folder = KORVEL_PLUGIN_DIR;
#endif
    if (folder == nullptr) {
        std::printf("no plug-in folder\n");
        ++failures;
    } else {
        cImageFilterManager images;
        images.Load(folder, 0);
        std::printf("plug-in folder %s: %d image plug-in(s)\n", folder, images.GetCount());
        for (int i = 0; i < images.GetCount(); ++i) std::printf("  %s\n", images.GetNameAt(i));
        if (images.GetCount() == 0) ++failures;
        images.UnloadAll();
    }

    cSurface* prototype = nullptr;
    GetSurfacePrototype(&prototype, 32, 0, 0);
    cSurface picture;
    if (prototype != nullptr) picture.Create(16, 16, prototype);
    if (prototype == nullptr || picture.GetWidth() != 16) {
        std::printf("no surface\n");
        ++failures;
    } else {
        picture.Fill(Rgb(10, 20, 30));
        picture.SetPixel(3, 4, Rgb(255, 128, 0));
        u32 drawn = 0, filled = 0;
        picture.GetPixel(3, 4, &drawn);
        picture.GetPixel(0, 0, &filled);
        if (drawn != Rgb(255, 128, 0) || filled != Rgb(10, 20, 30)) {
            std::printf("wrong pixels\n");
            ++failures;
        }
    }
    std::printf("library version %d\n", GetLibraryVersion());
    DetachLibraryThread();
    std::printf(failures == 0 ? "installed package works\n" : "installed package FAILED\n");
    return failures == 0 ? 0 : 1;
}
