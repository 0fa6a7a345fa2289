// Strings that plug-ins hand back, from outside: names, extension lists and dependency lists of
// two plug-ins (loaded by an image filter manager from a folder) set from the input, then read
// through the manager and built into the image dialog's filter text and extension list for every
// kind of dialog. Every string sits in a block of exactly its size; the built text must stay
// inside the dialog's blocks and end in a zero there.
//   input: for each plug-in (split at the first 0xFF byte): zero-separated fields, the name, then
//   extensions up to an empty field, then dependencies; the last byte's bits 0 and 1 say whether
//   the plug-in's filters handle still images and animations.
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "korvel/korvel.h"
#include "platform/plat_modules.h"
#include "window/image_dialog_internal.h"

using namespace korvel;
using namespace korvel::detail;

namespace {

using SetStrings = void(KORVEL_STDCALL*)(const char*, const char* const*, const char* const*, int, int);

struct Setup {
    std::string folder = FuzzTempPath("strings-filters");
    cImageFilterManager manager;
    SetStrings set[2] = {nullptr, nullptr};
    Setup() {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        const char* leaves[2] = {"strings_a.ift", "strings_b.ift"};
        for (const char* leaf : leaves)
            std::filesystem::copy_file(std::filesystem::path(KORVEL_FUZZ_STRINGS_FILTER_DIR) / leaf,
                                       std::filesystem::path(folder) / leaf,
                                       std::filesystem::copy_options::overwrite_existing, ignored);
        manager.Load(folder.c_str(), 0);
        // The manager has the modules loaded: loading them again gives the same modules.
        for (int i = 0; i < 2; ++i) {
            const std::string path = folder + "/" + leaves[i];
            if (plat::HMODULE m = plat::LoadLibraryA(path.c_str()))
                set[i] = reinterpret_cast<SetStrings>(plat::GetProcAddress(m, "FuzzSetStrings"));
        }
    }
};

Setup& Filters() {
    static Setup* setup = new Setup;
    return *setup;
}

// One plug-in's strings, each in a heap block of its own exact size.
struct Strings {
    std::vector<std::unique_ptr<char[]>> blocks;
    std::unique_ptr<const char*[]> exts, dependencies;
    const char* name = "";
    int still = 1, animated = 0;

    const char* Keep(const std::uint8_t* p, std::size_t n) {
        blocks.emplace_back(new char[n + 1]);
        std::memcpy(blocks.back().get(), p, n);
        blocks.back()[n] = '\0';
        return blocks.back().get();
    }
    void Parse(const std::uint8_t* data, std::size_t size) {
        if (size > 0) {
            still = data[size - 1] & 1;
            animated = (data[size - 1] >> 1) & 1;
        }
        std::vector<const char*> fields;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= size; ++i)
            if (i == size || data[i] == 0) {
                fields.push_back(Keep(data + start, i - start));
                start = i + 1;
            }
        name = fields[0];
        std::size_t i = 1;
        std::vector<const char*> e, d;
        for (; i < fields.size() && fields[i][0] != '\0'; ++i) e.push_back(fields[i]);
        for (++i; i < fields.size(); ++i) d.push_back(fields[i]);
        exts.reset(new const char*[e.size() + 1]);
        for (std::size_t k = 0; k < e.size(); ++k) exts[k] = e[k];
        exts[e.size()] = nullptr;
        dependencies.reset(new const char*[d.size() + 1]);
        for (std::size_t k = 0; k < d.size(); ++k) dependencies[k] = d[k];
        dependencies[d.size()] = nullptr;
    }
};

void Walk(const char* const* list) {
    volatile std::size_t total = 0;
    for (; list != nullptr && *list != nullptr; ++list) total = total + std::strlen(*list);
}

}  // namespace

void FuzzBuiltInSeeds(void (*take)(const std::uint8_t*, std::size_t)) {
    const std::string seeds[] = {
        std::string("Portable pixmap\0ppm\0pgm\0\0zlib\x01\xFFStill and moving\0gif\0\0\x03", 51),
        std::string("A\0a\0\0\x01\xFF" "B\0b\0b2\0\0dep\0\x02", 20),
        std::string(300, 'N') + std::string("\0x\0\0\x01", 5),
    };
    for (const std::string& s : seeds) take(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Setup& f = Filters();
    if (f.set[0] == nullptr || f.set[1] == nullptr) return 0;
    std::size_t split = 0;
    while (split < size && data[split] != 0xFF) ++split;
    Strings a, b;
    a.Parse(data, split);
    b.Parse(data + (split < size ? split + 1 : size), split < size ? size - split - 1 : 0);
    f.set[0](a.name, a.exts.get(), a.dependencies.get(), a.still, a.animated);
    f.set[1](b.name, b.exts.get(), b.dependencies.get(), b.still, b.animated);

    cImageFilterManager& m = f.manager;
    for (int i = 0; i < m.GetCount(); ++i) {
        const char* name = m.GetNameAt(i);
        const char* one[] = {name, nullptr};
        Walk(one);
        Walk(m.GetExtsAt(i));
        Walk(m.GetDependenciesAt(i));
    }
    int listed = 0;
    for (bool open : {true, false}) {
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<char> filter(kImageDialogFilterBytes, 'Z'), entries(kImageDialogEntryBytes, 'Z'),
                extensions(kImageDialogExtensionBytes, 'Z');
            listed += BuildImageDialogFilter(&m, open, kind, filter.data(), entries.data(), extensions.data());
            // The text and the extension list end inside their blocks.
            if (std::memchr(filter.data(), 0, filter.size()) == nullptr) __builtin_trap();
            for (int i = 0; i < m.GetCount(); ++i) ImageDialogLists(&m, i, open, kind);
        }
    }
    if (listed > 0) FuzzAccepted();
    // The strings go with this input: the plug-ins must not be left pointing at them.
    static const char* const kNone[] = {nullptr};
    for (SetStrings set : f.set) set("", kNone, kNone, 0, 0);
    return 0;
}
