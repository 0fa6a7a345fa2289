// Conformance of module loading and of the directory search in plat_modules.h and plat_files.h,
// on both builds (headless and Windows/Wine), with the test plug-ins as modules.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/plat_files.h"
#include "platform/plat_modules.h"
#include "unit/plugin_test_support.h"

using korvel::test::BuiltFilter;
using korvel::test::PluginFolder;
using korvel::test::TestExport;

namespace {

using Mark = int(KORVEL_STDCALL*)();

std::vector<std::string> Search(const std::string& pattern, plat::DWORD* error) {
    std::vector<std::string> names = korvel::test::SearchNames(pattern, error);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(PlatformModules, LoadsAModuleCountsReferencesAndUnloadsWithTheLast) {
    const std::string path = BuiltFilter("alpha.ift");
    const plat::HMODULE module = plat::LoadLibraryA(path.c_str());
    ASSERT_NE(module, nullptr) << path << " error " << plat::GetLastError();

    const auto name = TestExport<const char*(KORVEL_STDCALL*)()>(module, "GetFilterName");
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name(), "Alpha");
    EXPECT_EQ(plat::GetProcAddress(module, "NoSuchExport"), nullptr);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_PROC_NOT_FOUND);

    char file[1024] = {};
    const plat::DWORD length = plat::GetModuleFileNameA(module, file, sizeof file);
    ASSERT_GT(length, 9u);
    EXPECT_STREQ(file + length - 9, "alpha.ift");

    EXPECT_EQ(TestExport<Mark>(module, "TestMark")(), 0);
    // A second load is the same module with one reference more: it outlives one FreeLibrary.
    const plat::HMODULE again = plat::LoadLibraryA(path.c_str());
    EXPECT_EQ(again, module);
    EXPECT_TRUE(plat::FreeLibrary(again));
    EXPECT_EQ(TestExport<Mark>(module, "TestMark")(), 1);
    EXPECT_TRUE(plat::FreeLibrary(module));

    // Unloaded with the last reference: a new load starts from fresh static data.
    const plat::HMODULE fresh = plat::LoadLibraryA(path.c_str());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(TestExport<Mark>(fresh, "TestMark")(), 0);
    EXPECT_TRUE(plat::FreeLibrary(fresh));
}

TEST(PlatformModules, ReportsWhyALoadFailed) {
    PluginFolder folder;
    folder.Write("junk.ift", "not a module, only some text\n");
    struct Case {
        std::string name;
        plat::DWORD error;
    } cases[] = {
        {folder.Joined("missing.ift"), plat::ERROR_MOD_NOT_FOUND},
        {folder.Joined("junk.ift"), plat::ERROR_BAD_EXE_FORMAT},
    };
    for (const Case& c : cases) {
        plat::SetLastError(0);
        EXPECT_EQ(plat::LoadLibraryA(c.name.c_str()), nullptr) << c.name;
        EXPECT_EQ(plat::GetLastError(), c.error) << c.name;
    }
}

TEST(PlatformFiles, DirectorySearchListsEveryMatchOnce) {
    PluginFolder folder;
    for (const char* name : {"one.ift", "two.ift", "three.ift", "other.sft", "plain.txt"}) folder.Write(name, "x");
    plat::DWORD error = 0;
    EXPECT_EQ(Search(folder.Joined("*.ift"), &error), (std::vector<std::string>{"one.ift", "three.ift", "two.ift"}));
    EXPECT_EQ(error, plat::ERROR_NO_MORE_FILES);
    EXPECT_EQ(Search(folder.Joined("t*.ift"), &error), (std::vector<std::string>{"three.ift", "two.ift"}));
    EXPECT_EQ(error, plat::ERROR_NO_MORE_FILES);
    // One exact name: the one match, then no more.
    EXPECT_EQ(Search(folder.Joined("plain.txt"), &error), (std::vector<std::string>{"plain.txt"}));
    EXPECT_EQ(error, plat::ERROR_NO_MORE_FILES);

    EXPECT_TRUE(Search(folder.Joined("*.none"), &error).empty());
    EXPECT_EQ(error, plat::ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(Search(folder.Joined("missing\\*.ift"), &error).empty());
    EXPECT_EQ(error, plat::ERROR_PATH_NOT_FOUND);

    plat::WIN32_FIND_DATAA found;
    EXPECT_FALSE(plat::FindNextFileA(plat::InvalidHandleValue(), &found));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_HANDLE);
}

TEST(PlatformFiles, DirectorySearchPatternsIgnoreTheCaseOfLetters) {
    PluginFolder folder;
    for (const char* name : {"ALPHA.IFT", "Beta.Ift", "gamma.ift", "delta.sft"}) folder.Write(name, "x");
    plat::DWORD error = 0;
    EXPECT_EQ(Search(folder.Joined("*.ift"), &error), (std::vector<std::string>{"ALPHA.IFT", "Beta.Ift", "gamma.ift"}));
    EXPECT_EQ(error, plat::ERROR_NO_MORE_FILES);
    EXPECT_EQ(Search(folder.Joined("*.IFT"), &error), (std::vector<std::string>{"ALPHA.IFT", "Beta.Ift", "gamma.ift"}));
    EXPECT_EQ(Search(folder.Joined("b?TA.*"), &error), (std::vector<std::string>{"Beta.Ift"}));
    EXPECT_EQ(Search(folder.Joined("al*"), &error), (std::vector<std::string>{"ALPHA.IFT"}));
    EXPECT_TRUE(Search(folder.Joined("*.ift_"), &error).empty());
    EXPECT_EQ(error, plat::ERROR_FILE_NOT_FOUND);
}

TEST(PlatformFiles, MoveFileExReplacesOnlyWhenAsked) {
    PluginFolder folder;
    folder.Write("new.txt", "new");
    folder.Write("old.txt", "old");
    folder.MakeFolder("sub");
    const std::string from = folder.Joined("new.txt"), to = folder.Joined("old.txt");
    const auto text = [&](const char* leaf) {
        std::ifstream in(std::filesystem::path(folder.Path()) / leaf, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct Case {
        std::string from, to;
        plat::DWORD flags, error;
    } refused[] = {
        {from, to, 0, plat::ERROR_ALREADY_EXISTS},
        {folder.Joined("missing.txt"), folder.Joined("other.txt"), plat::MOVEFILE_REPLACE_EXISTING,
         plat::ERROR_FILE_NOT_FOUND},
        {from, folder.Joined("sub"), plat::MOVEFILE_REPLACE_EXISTING, plat::ERROR_ACCESS_DENIED},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(plat::MoveFileExA(c.from.c_str(), c.to.c_str(), c.flags)) << c.from << " -> " << c.to;
        EXPECT_EQ(plat::GetLastError(), c.error) << c.from << " -> " << c.to;
    }
    EXPECT_EQ(text("new.txt"), "new");
    EXPECT_EQ(text("old.txt"), "old");

    ASSERT_TRUE(plat::MoveFileExA(from.c_str(), to.c_str(), plat::MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(text("old.txt"), "new");
    EXPECT_EQ(plat::GetFileAttributesA(from.c_str()), plat::INVALID_FILE_ATTRIBUTES);
    // To a name no file has: a plain rename, with or without the flag.
    ASSERT_TRUE(plat::MoveFileExA(to.c_str(), folder.Joined("third.txt").c_str(), 0));
    EXPECT_EQ(text("third.txt"), "new");
}
