// Folders of test plug-ins (plugins/test_filters) for the module loading and filter manager tests,
// on both builds: each test copies the modules it wants into a fresh folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "korvel/abi.h"
#include "platform/plat.h"
#include "platform/plat_files.h"
#include "platform/plat_modules.h"

namespace korvel::test {

// A Netpbm pixmap ("P6") of the given RGB bytes; several in a row make an animation.
inline std::string Pixmap(int w, int h, const std::string& rgb) {
    return "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" + rgb;
}

// The folder the build put the test plug-ins in, found from the test program's own path.
inline std::string BuiltFilterDir() {
    char program[1024] = {};
    const plat::DWORD n = plat::GetModuleFileNameA(nullptr, program, sizeof program);
    const std::string path(program, n < sizeof program ? n : 0);
    const size_t slash = path.find_last_of("\\/");
    return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/" + KORVEL_TEST_FILTER_DIR;
}

inline std::string BuiltFilter(const char* file) { return BuiltFilterDir() + "/" + file; }

// A fresh folder named after the running test, holding copies of the given plug-ins. Removed
// with everything in it at the end (unload the managers first: Windows keeps loaded modules).
class PluginFolder {
public:
    explicit PluginFolder(std::initializer_list<const char*> plugins = {}, const char* suffix = "") {
        const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::path(testing::TempDir()) /
               (std::string("korvel_") + t->test_suite_name() + "_" + t->name() + suffix);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        std::filesystem::create_directories(dir_);
        for (const char* plugin : plugins) Copy(plugin, plugin);
    }
    ~PluginFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    PluginFolder(const PluginFolder&) = delete;
    PluginFolder& operator=(const PluginFolder&) = delete;

    // The folder as callers name it: no separator at the end.
    std::string Path() const { return dir_.string(); }
    // What a manager makes of Path() and a file name.
    std::string Joined(const char* file) const { return Path() + "\\" + file; }

    void Copy(const char* plugin, const char* as) const {
        std::error_code error;
        std::filesystem::copy_file(BuiltFilter(plugin), dir_ / as, error);
        ASSERT_FALSE(error) << BuiltFilter(plugin) << ": " << error.message();
    }
    void Write(const char* file, const std::string& bytes) const {
        std::FILE* f = std::fopen((dir_ / file).string().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    void MakeFolder(const char* name) const { std::filesystem::create_directories(dir_ / name); }

private:
    std::filesystem::path dir_;
};

// The names a directory search for the pattern gives, in its order; *error gets the last error
// the search ended with (ERROR_NO_MORE_FILES after a complete listing).
inline std::vector<std::string> SearchNames(const std::string& pattern, plat::DWORD* error) {
    std::vector<std::string> names;
    plat::WIN32_FIND_DATAA found;
    const plat::HANDLE search = plat::FindFirstFileA(pattern.c_str(), &found);
    if (search == plat::InvalidHandleValue()) {
        *error = plat::GetLastError();
        return names;
    }
    do names.emplace_back(found.cFileName);
    while (plat::FindNextFileA(search, &found));
    *error = plat::GetLastError();
    EXPECT_TRUE(plat::FindClose(search));
    return names;
}

template <class F>
F TestExport(plat::HMODULE module, const char* name) {
    return reinterpret_cast<F>(plat::GetProcAddress(module, name));
}

// A test plug-in's count of filter objects made and not yet deleted.
inline int LiveFilters(void* module) {
    const auto live = TestExport<int(KORVEL_STDCALL*)()>(static_cast<plat::HMODULE>(module), "TestLiveFilters");
    return live != nullptr ? live() : -1;
}

// Whether someone besides the caller holds the test plug-in at path loaded: a mark set in it
// survives the caller's FreeLibrary only then.
inline bool LoadedElsewhere(const std::string& path) {
    using Mark = int(KORVEL_STDCALL*)();
    plat::HMODULE module = plat::LoadLibraryA(path.c_str());
    if (module == nullptr) return false;
    TestExport<Mark>(module, "TestMark")();
    plat::FreeLibrary(module);
    module = plat::LoadLibraryA(path.c_str());
    if (module == nullptr) return false;
    const bool kept = TestExport<Mark>(module, "TestMark")() != 0;
    plat::FreeLibrary(module);
    return kept;
}

}  // namespace korvel::test
