// Module loading details of the headless platform that Windows leaves undefined or does
// differently: stale handles, exports of a module's dependencies, ordinals, Windows separators.
#include <gtest/gtest.h>

#include <string>

#include "platform/plat_files.h"
#include "platform/plat_modules.h"
#include "unit/plugin_test_support.h"

using korvel::test::BuiltFilter;

TEST(HeadlessModules, HandlesAreCheckedAndOnlyTheModulesOwnNamesFound) {
    std::string path = BuiltFilter("beta.ift");
    for (char& c : path)
        if (c == '/') c = '\\';  // callers' Windows spelling
    const plat::HMODULE module = plat::LoadLibraryA(path.c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_NE(plat::GetProcAddress(module, "GetFilterID"), nullptr);
    // malloc is in the C library the module depends on, not in the module.
    EXPECT_EQ(plat::GetProcAddress(module, "malloc"), nullptr);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(plat::GetProcAddress(module, reinterpret_cast<const char*>(static_cast<std::uintptr_t>(1))), nullptr);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_PROC_NOT_FOUND);
    EXPECT_TRUE(plat::FreeLibrary(module));

    // The last reference is gone: the handle names nothing now.
    EXPECT_FALSE(plat::FreeLibrary(module));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_HANDLE);
    EXPECT_EQ(plat::GetProcAddress(module, "GetFilterID"), nullptr);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_HANDLE);
    EXPECT_EQ(plat::GetProcAddress(nullptr, "GetFilterID"), nullptr);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_HANDLE);
    EXPECT_EQ(plat::LoadLibraryA(nullptr), nullptr);
    EXPECT_EQ(plat::LoadLibraryA(""), nullptr);
}
