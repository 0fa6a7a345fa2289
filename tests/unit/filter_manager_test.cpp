// The filter managers over real plug-in modules (plugins/test_filters) copied into folders of the
// tests' own: priority order whatever order the directory search gives, modules that are no
// plug-ins, creation by position, identifier and stream data, unloading, running out of memory,
// the image queries, and the sound managers' shared count and OpenStream.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imagefile/filter_list.h"
#include "imagefile/filter_objects.h"
#include "korvel/filter.h"
#include "korvel/imagefile.h"
#include "korvel/stream.h"
#include "sound/sound_device.h"
#include "support/test_support.h"
#include "unit/plugin_test_support.h"

using namespace korvel;
using korvel::test::LiveFilters;
using korvel::test::LoadedElsewhere;
using korvel::test::PluginFolder;
using korvel::test::TestExport;

namespace {

// Packs four characters with the first in the lowest byte, so Code("ALFA") is 0x41464C41. The
// char[5] parameter lets only literals of exactly four characters plus the terminator compile, and
// the step through u8 keeps a negative char from spreading its sign bits over the higher bytes.
constexpr u32 Code(const char (&s)[5]) {
    return static_cast<u32>(static_cast<u8>(s[0])) | static_cast<u32>(static_cast<u8>(s[1])) << 8 |
           static_cast<u32>(static_cast<u8>(s[2])) << 16 | static_cast<u32>(static_cast<u8>(s[3])) << 24;
}

// Reads the identifiers in list order, so comparing the result checks contents, count and priority
// order at once.
std::vector<u32> IDs(cFilterManager& m) {
    std::vector<u32> ids;
    for (int i = 0; i < m.GetCount(); ++i) ids.push_back(m.GetIDAt(i));
    return ids;
}

// Copies until the null pointer that ends the list. The list itself must not be null; a plug-in
// without the entry point still yields a list whose first element is null.
std::vector<std::string> Strings(const char** list) {
    std::vector<std::string> out;
    while (*list != nullptr) out.emplace_back(*list++);
    return out;
}

// Dereferences the entry unchecked, so the index must lie inside the list. The handle is only good
// until that entry is removed or the manager unloads.
void* ModuleAt(cFilterManager& m, int index) { return detail::FilterEntryAt(m, index)->module; }

// Asks the module itself, through its TestLastContext export, which context its last creation call
// received. It reads -1 before the first such call, as the loading-twice test checks.
int LastContext(cFilterManager& m, int index) {
    return TestExport<int(KORVEL_STDCALL*)()>(static_cast<plat::HMODULE>(ModuleAt(m, index)), "TestLastContext")();
}

// A memory stream over the bytes, standing at `at`.
struct Stream {
    // The stream is opened over this string's buffer. Standing before the stream member, it is
    // built first and destroyed last, and it must not be changed while the stream is in use.
    std::string bytes;
    cMemoryInputStream stream;
    Stream(const std::string& data, i32 at) : bytes(data) {
        stream.Open(bytes.data(), static_cast<i32>(bytes.size()));
        stream.Seek(at, STREAM_SEEK_SET);
    }
};

// An unchecked cast from the untyped pointer the manager returns: right only for objects made by
// image plug-ins. Null stays null, so callers test the result afterwards.
cImageFilter* AsImageFilter(void* object) { return static_cast<cImageFilter*>(object); }

}  // namespace

TEST(FilterManager, OrdersByPriorityWhateverTheSearchOrder) {
    PluginFolder folder({"alpha.ift", "beta.ift", "gamma.ift"});
    cFilterManager m;
    EXPECT_EQ(m.GetCount(), 0);
    m.Load(folder.Path().c_str(), "*.ift", 7);
    // gamma 50, alpha 100, beta without GetPriority (8192).
    EXPECT_EQ(IDs(m), (std::vector<u32>{Code("GAMA"), Code("ALFA"), Code("BETA")}));
    EXPECT_STREQ(m.GetNameAt(0), "Gamma");
    EXPECT_STREQ(m.GetNameAt(2), "Beta");
    EXPECT_EQ(m.GetPathAt(1), folder.Joined("alpha.ift"));
    EXPECT_EQ(detail::FilterEntryAt(m, 2)->priority, FILTER_DEFAULT_PRIORITY);
    // Three entries already show a capacity of 16: the list grows in a block of 16 pointers, the
    // size the out-of-memory test below picks to make that growth fail.
    EXPECT_EQ(m.list->capacity, 16);
    m.UnloadAll();
    EXPECT_EQ(m.list, nullptr);
    EXPECT_EQ(m.GetCount(), 0);
    // An empty list alone would not prove that the modules were freed, so each file is looked up
    // by path as well.
    for (const char* name : {"alpha.ift", "beta.ift", "gamma.ift"}) EXPECT_FALSE(LoadedElsewhere(folder.Joined(name))) << name;
}

TEST(FilterManager, AmongEqualPrioritiesTheOneFoundLastStandsFirst) {
    PluginFolder folder({"alpha.ift", "delta.ift"});
    plat::DWORD error = 0;
    // The directory's order is not fixed, so the test runs the same search itself and derives the
    // expected list from it. If alpha is found before delta, the list must read delta, alpha: a
    // new entry goes in front of those with an equal priority.
    const std::vector<std::string> found = test::SearchNames(folder.Joined("*.ift"), &error);
    ASSERT_EQ(found.size(), 2u);
    cFilterManager m;
    m.Load(folder.Path().c_str(), "*.ift", 0);
    ASSERT_EQ(m.GetCount(), 2);
    EXPECT_EQ(m.GetPathAt(0), folder.Joined(found[1].c_str()));
    EXPECT_EQ(m.GetPathAt(1), folder.Joined(found[0].c_str()));
    m.UnloadAll();
}

TEST(FilterManager, SkipsWhatIsNoPluginAndWhatTheMatchDoesNotName) {
    PluginFolder folder({"alpha.ift", "noid.ift"});
    // Both junk.ift and folder.ift match the pattern, but one is no module and the other is a
    // directory. The copy beta.other is the reverse: a working plug-in whose name does not match.
    folder.Write("junk.ift", "text, not a module");
    folder.MakeFolder("folder.ift");
    folder.Copy("beta.ift", "beta.other");
    cFilterManager m;
    m.Load(folder.Path().c_str(), "*.ift", 0);
    EXPECT_EQ(IDs(m), std::vector<u32>{Code("ALFA")});
    // The module without GetFilterID was loaded to look at and unloaded again.
    EXPECT_FALSE(LoadedElsewhere(folder.Joined("noid.ift")));
    m.UnloadAll();
}

TEST(FilterManager, FindsPluginsWhateverTheCaseOfTheirNames) {
    PluginFolder folder;
    folder.Copy("alpha.ift", "ALPHA.IFT");
    folder.Copy("gamma.ift", "Gamma.Ift");
    cFilterManager m;
    m.Load(folder.Path().c_str(), "*.ift", 0);
    EXPECT_EQ(IDs(m), (std::vector<u32>{Code("GAMA"), Code("ALFA")}));
    m.UnloadAll();
}

TEST(FilterManager, FoldersWithoutPluginsGiveALoadedEmptyList) {
    PluginFolder empty;
    PluginFolder full({"alpha.ift"}, "_full");
    // The cases below keep bare c_str() pointers, so these strings must be named locals that
    // outlive the loop, not temporaries.
    const std::string emptyPath = empty.Path();
    const std::string fullPath = full.Path();
    const std::string missing = empty.Joined("missing");
    // The 260 x's alone pass the limit of 259 characters, however short the path of the test's
    // folder is.
    const std::string longFolder = fullPath + "\\" + std::string(260, 'x');
    struct Case {
        const char* what;
        const char* folder;
        const char* pattern;
    } cases[] = {
        {"empty folder", emptyPath.c_str(), "*.ift"},
        {"missing folder", missing.c_str(), "*.ift"},
        {"null folder", nullptr, "*.ift"},
        {"empty pattern", fullPath.c_str(), ""},
        {"null pattern", fullPath.c_str(), nullptr},
        {"pattern past 259 characters", longFolder.c_str(), "*.ift"},
    };
    for (const Case& c : cases) {
        cFilterManager m;
        m.Load(c.folder, c.pattern, 0);
        // A non-null list with no entries means loaded but empty. A null list means not loaded,
        // the state before Load and after UnloadAll.
        EXPECT_NE(m.list, nullptr) << c.what;
        EXPECT_EQ(m.GetCount(), 0) << c.what;
        m.UnloadAll();
    }
}

TEST(FilterManager, FolderEndingInABackslashGetsNoSecondOne) {
    PluginFolder folder({"alpha.ift"});
    cFilterManager m;
    m.Load((folder.Path() + "\\").c_str(), "*.ift", 0);
    ASSERT_EQ(m.GetCount(), 1);
    EXPECT_EQ(m.GetPathAt(0), folder.Joined("alpha.ift"));
    m.UnloadAll();
}

TEST(FilterManager, OptionalEntryPointsAndPositionsOutsideTheList) {
    PluginFolder folder({"alpha.ift", "beta.ift"});
    cFilterManager m;
    m.Load(folder.Path().c_str(), "*.ift", 0);
    ASSERT_EQ(IDs(m), (std::vector<u32>{Code("ALFA"), Code("BETA")}));
    EXPECT_EQ(Strings(m.GetExtsAt(0)), (std::vector<std::string>{"alf", "al2"}));
    EXPECT_EQ(Strings(m.GetDependenciesAt(0)), std::vector<std::string>{"zlib"});
    // beta has none of them.
    EXPECT_EQ(m.GetExtsAt(1)[0], nullptr);
    EXPECT_EQ(m.GetDependenciesAt(1)[0], nullptr);
    // The data begins with beta's own identifier, so the 0 below comes from the absent CanReadFile
    // and not from unsuitable data.
    Stream data("BETA", 0);
    EXPECT_EQ(m.CanReadFileAt(1, &data.stream), 0);

    // With two entries, -1 lies just below the list, 2 just past its end and 1000 far outside.
    // Each call must return its empty answer, and the count after the loop shows that RemoveAt
    // took nothing out.
    for (int index : {-1, 2, 1000}) {
        EXPECT_EQ(m.GetNameAt(index), nullptr) << index;
        EXPECT_STREQ(m.GetPathAt(index), "") << index;
        EXPECT_EQ(m.GetIDAt(index), 0u) << index;
        EXPECT_EQ(m.GetExtsAt(index)[0], nullptr) << index;
        EXPECT_EQ(m.CanReadFileAt(index, &data.stream), 0) << index;
        EXPECT_EQ(m.CreateAt(index), nullptr) << index;
        m.RemoveAt(index);
    }
    EXPECT_EQ(m.GetCount(), 2);
    m.UnloadAll();
    // Position 0 was valid until UnloadAll; with the list gone it is answered like any position
    // outside.
    EXPECT_STREQ(m.GetPathAt(0), "");
    EXPECT_EQ(m.CreateAt(0), nullptr);
}

TEST(FilterManager, FindsAndCreatesByIdentifierPassingTheContext) {
    // broken (10) claims alpha's identifier but makes nothing.
    PluginFolder folder({"alpha.ift", "beta.ift", "broken.ift"});
    cFilterManager m;
    m.Load(folder.Path().c_str(), "*.ift", 42);
    ASSERT_EQ(IDs(m), (std::vector<u32>{Code("ALFA"), Code("ALFA"), Code("BETA")}));
    // The first match in list order wins, which is broken at 0 and not alpha at 1.
    EXPECT_EQ(m.FindByID(Code("ALFA")), 0);
    EXPECT_EQ(m.FindByID(Code("BETA")), 2);
    EXPECT_EQ(m.FindByID(Code("NONE")), -1);
    EXPECT_EQ(m.CreateByID(Code("NONE")), nullptr);

    // CreateByID does not stop at the first match: broken at 0 returns null, so the next entry
    // with the same identifier, alpha at 1, is asked.
    auto* filter = AsImageFilter(m.CreateByID(Code("ALFA")));
    ASSERT_NE(filter, nullptr);
    EXPECT_STREQ(filter->GetName(), "Alpha");
    EXPECT_EQ(LastContext(m, 0), 42);  // broken was asked first
    EXPECT_EQ(LastContext(m, 1), 42);
    EXPECT_EQ(LiveFilters(ModuleAt(m, 1)), 1);
    // The object's code lives in the plug-in module, so filters are deleted before UnloadAll. The
    // live count falling from 1 to 0 shows that the module saw the deletion.
    filter->Delete();
    EXPECT_EQ(LiveFilters(ModuleAt(m, 1)), 0);

    auto* beta = AsImageFilter(m.CreateAt(2));
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(beta->GetID(), Code("BETA"));
    beta->Delete();
    // Creation by position asks that one entry alone: broken gives null here, and alpha behind it
    // is not tried.
    EXPECT_EQ(m.CreateAt(0), nullptr);
    m.UnloadAll();
}

TEST(FilterManager, CreateForStreamLeavesTheStreamWhereItWas) {
    // Consulted in the order broken, gamma, alpha; beta has no CanReadFile. Every one that looks
    // reads four bytes.
    PluginFolder folder({"alpha.ift", "beta.ift", "gamma.ift", "broken.ift"});
    cFilterManager m;
    m.Load(folder.Path().c_str(), "*.ift", 0);
    ASSERT_EQ(m.GetCount(), 4);
    struct Case {
        // Three bytes of padding put the start at position 3, so a manager that rewound to 0
        // instead of the saved position would be caught. With "xyz" alone the stream already
        // stands at its end and no identifier can be read.
        const char* data;
        const char* chosen;  // null: none
    } cases[] = {
        {"xyzGAMA...", "Gamma"},
        // broken accepts and makes nothing, gamma refuses: alpha is the third consulted.
        {"xyzALFA...", "Alpha"},
        {"xyzBETA...", nullptr},
        {"xyz", nullptr},
    };
    for (const Case& c : cases) {
        Stream data(c.data, 3);
        auto* filter = AsImageFilter(m.CreateForStream(&data.stream));
        // Checked before the branch, so it covers success and failure alike: a filter that is
        // created still finds the stream at its first identifying byte.
        EXPECT_EQ(data.stream.GetPosition(), 3) << c.data;
        if (c.chosen == nullptr) {
            EXPECT_EQ(filter, nullptr) << c.data;
            continue;
        }
        ASSERT_NE(filter, nullptr) << c.data;
        EXPECT_STREQ(filter->GetName(), c.chosen);
        filter->Delete();
    }
    Stream data("xyzGAMA", 3);
    // The list is broken, gamma, alpha, beta, so 1 is gamma, which accepts its own identifier, and
    // 2 is alpha, which refuses it.
    EXPECT_EQ(m.CanReadFileAt(1, &data.stream), 1);
    EXPECT_EQ(data.stream.GetPosition(), 3);
    EXPECT_EQ(m.CanReadFileAt(2, &data.stream), 0);
    EXPECT_EQ(m.CreateForStream(nullptr), nullptr);
    m.UnloadAll();
}

TEST(FilterManager, RemoveAtUnloadsAndClosesTheGap) {
    PluginFolder folder({"alpha.ift", "beta.ift", "gamma.ift"});
    cFilterManager m;
    m.Load(folder.Path().c_str(), "*.ift", 0);
    // Takes alpha out of gamma, alpha, beta. Beta moves down from 2 to 1, which is why the next
    // RemoveAt(1) removes beta.
    m.RemoveAt(1);
    EXPECT_EQ(IDs(m), (std::vector<u32>{Code("GAMA"), Code("BETA")}));
    EXPECT_FALSE(LoadedElsewhere(folder.Joined("alpha.ift")));
    EXPECT_TRUE(LoadedElsewhere(folder.Joined("beta.ift")));
    m.RemoveAt(1);
    m.RemoveAt(0);
    EXPECT_EQ(m.GetCount(), 0);
    // Removing the last entry leaves a loaded, empty list; only UnloadAll sets the pointer back to
    // null.
    EXPECT_NE(m.list, nullptr);
    EXPECT_FALSE(LoadedElsewhere(folder.Joined("gamma.ift")));
    m.UnloadAll();
}

TEST(FilterManager, LoadingTwiceGivesTheListOfOneLoad) {
    PluginFolder folder({"alpha.ift", "gamma.ift"});
    cFilterManager* m = cFilterManager::Create();
    ASSERT_NE(m, nullptr);
    m->Load(folder.Path().c_str(), "*.ift", 1);
    const std::vector<u32> once = IDs(*m);
    // Replaces the first list instead of adding to it, and the new context 2 takes the place of 1
    // for filters created from here on.
    m->Load(folder.Path().c_str(), "*.ift", 2);
    EXPECT_EQ(IDs(*m), once);
    EXPECT_EQ(LastContext(*m, 0), -1);  // nothing created yet
    auto* filter = AsImageFilter(m->CreateAt(0));  // gamma's, made with the second context
    ASSERT_NE(filter, nullptr);
    filter->Delete();
    EXPECT_EQ(LastContext(*m, 0), 2);
    m->UnloadAll();
    // The first list's modules went with the second Load: nothing holds them now.
    EXPECT_FALSE(LoadedElsewhere(folder.Joined("alpha.ift")));
    EXPECT_FALSE(LoadedElsewhere(folder.Joined("gamma.ift")));
    m->Delete();
}

TEST(FilterManager, OutOfMemorySkipsPluginsOrLeavesTheManagerUnloaded) {
    // A long folder name keeps the path blocks larger than any block the cases pick.
    PluginFolder folder({"alpha.ift", "gamma.ift"}, "_with_a_long_name_so_that_no_path_block_is_as_small_as_the_picked_sizes");
    {
        // Every allocation fails until this scope ends, so not even the list can be made and the
        // manager stays in its unloaded state.
        test::FailAllocations failAll;
        cFilterManager m;
        m.Load(folder.Path().c_str(), "*.ift", 0);
        EXPECT_EQ(m.list, nullptr);
        EXPECT_EQ(m.GetCount(), 0);
    }
    // Each plug-in is loaded, then its entry block or the list's growth fails: it is unloaded.
    for (size_t size : {sizeof(FilterEntry), 16 * sizeof(void*)}) {
        cFilterManager m;
        {
            // The inner scope limits the failures to Load, so the checks and UnloadAll below run
            // with working allocation. Other sizes succeed, which is why the list exists here,
            // though empty.
            test::FailAllocations fail([size](size_t, size_t s) { return s == size; });
            m.Load(folder.Path().c_str(), "*.ift", 0);
        }
        EXPECT_NE(m.list, nullptr) << size;
        EXPECT_EQ(m.GetCount(), 0) << size;
        EXPECT_FALSE(LoadedElsewhere(folder.Joined("alpha.ift"))) << size;
        m.UnloadAll();
    }
}

TEST(ImageFilterManager, LoadsImagePluginsAndAsksTheirFilters) {
    PluginFolder folder({"alpha.ift", "beta.ift", "broken.ift", "tone.sft"});
    cImageFilterManager* m = cImageFilterManager::Create();
    ASSERT_NE(m, nullptr);
    // No pattern is passed: this manager looks for image plug-ins by itself, so tone.sft in the
    // same folder stays out of the list.
    m->Load(folder.Path().c_str(), 5);
    ASSERT_EQ(IDs(*m), (std::vector<u32>{Code("ALFA"), Code("ALFA"), Code("BETA")}));  // broken, alpha, beta
    struct Case {
        // Broken makes no filter and so answers 0 to both questions, alpha handles still images
        // only and beta animations only.
        int index, still, animated;
    } cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(m->HandlesImages(c.index), c.still) << c.index;
        EXPECT_EQ(m->HandlesAnimations(c.index), c.animated) << c.index;
        // The answer comes from a filter created for the question, which must be destroyed again
        // before the call returns. The context 5 read after the loop shows that alpha really was
        // asked to create one.
        EXPECT_EQ(LiveFilters(ModuleAt(*m, c.index)), 0) << c.index;
    }
    EXPECT_EQ(LastContext(*m, 1), 5);
    EXPECT_EQ(m->HandlesImages(3), 0);
    m->UnloadAll();
    EXPECT_EQ(m->list, nullptr);
    m->Delete();
}

TEST(SoundFilterManager, TheSharedDeviceCountsLoadedManagers) {
    PluginFolder folder({"tone.sft", "alpha.ift"});
    // The count is shared by the whole process, so the checks are made relative to its value at
    // the start instead of assuming zero.
    const int base = detail::SoundFilterManagerCount();
    cSoundFilterManager first, second;
    // Unloading a manager that holds nothing takes nothing from the count.
    first.UnloadAll();
    EXPECT_EQ(detail::SoundFilterManagerCount(), base);

    first.Load(folder.Path().c_str(), 0);
    EXPECT_EQ(IDs(first), std::vector<u32>{Code("TONE")});
    EXPECT_EQ(detail::SoundFilterManagerCount(), base + 1);
    cFilterManager& services = detail::SoundServiceList();
    ASSERT_EQ(services.GetCount(), 1);  // the device's built-in entry
    EXPECT_STREQ(services.GetPathAt(0), "");
    EXPECT_EQ(detail::FilterEntryAt(services, 0)->module, nullptr);
    EXPECT_EQ(detail::FilterEntryAt(services, 0)->priority, FILTER_DEFAULT_PRIORITY);

    // Loading again drops the old list before building the new one, so the manager's share of the
    // count stays at one.
    first.Load(folder.Path().c_str(), 0);  // again: still one manager
    EXPECT_EQ(detail::SoundFilterManagerCount(), base + 1);
    second.Load(folder.Path().c_str(), 0);
    EXPECT_EQ(detail::SoundFilterManagerCount(), base + 2);
    first.UnloadAll();
    // The second call finds no list and must not count down again: from base + 2 the pair leads to
    // base + 1, and the device stays for the second manager.
    first.UnloadAll();
    EXPECT_EQ(detail::SoundFilterManagerCount(), base + 1);
    EXPECT_NE(services.list, nullptr);
    second.UnloadAll();
    EXPECT_EQ(detail::SoundFilterManagerCount(), base);
    // Only if no other manager was loaded at the start was the second one the last, and only then
    // do the device and its service list go.
    if (base == 0) {
        EXPECT_EQ(services.list, nullptr);
        EXPECT_EQ(detail::SharedSoundDevice(), nullptr);
    }
}

TEST(SoundFilterManager, OpenStreamPassesOverFiltersThatCannotOpen) {
    // mute (10) accepts every stream at a look, reads from it in Open and fails.
    PluginFolder folder({"tone.sft", "mute.sft"});
    cSoundFilterManager m;
    m.Load(folder.Path().c_str(), 0);
    ASSERT_EQ(IDs(m), (std::vector<u32>{Code("MUTE"), Code("TONE")}));

    // The two bytes in front make the start position 2. Mute comes first by priority, reads and
    // fails, so tone can recognise its identifier only if the stream is put back to 2 in between.
    Stream data("ab" "TONE" "rest", 2);
    auto* filter = static_cast<detail::SoundFilterSlots*>(m.OpenStream(&data.stream));
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(LiveFilters(ModuleAt(m, 0)), 0);  // mute's filter was destroyed
    const u32 rate = filter->nativeFormat.samplesPerSec;  // a packed field: read it into a local
    EXPECT_EQ(rate, 22050u);
    // After opening, the output format equals the native one, compared byte for byte over the size
    // of the native format.
    EXPECT_EQ(std::memcmp(&filter->outputFormat, &filter->nativeFormat, sizeof filter->nativeFormat), 0);
    // Unlike CreateForStream, a successful OpenStream does not restore the position: 2 plus the
    // four identifier bytes gives 6.
    EXPECT_EQ(data.stream.GetPosition(), 6);  // where tone's Open left it
    filter->Delete();

    // Mute accepts this stream too but fails in Open, and tone does not take it, so the result is
    // null. On failure the position goes back to 2 and no filter of either module stays alive.
    Stream other("abMUTEandmore", 2);
    EXPECT_EQ(m.OpenStream(&other.stream), nullptr);
    EXPECT_EQ(other.stream.GetPosition(), 2);
    EXPECT_EQ(LiveFilters(ModuleAt(m, 0)), 0);
    EXPECT_EQ(LiveFilters(ModuleAt(m, 1)), 0);
    m.UnloadAll();
}
