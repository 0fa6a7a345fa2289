// Image files saved through the Netpbm plug-in against real failures of the system: a file size
// limit that stops a save short, and a device that is always full.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "korvel/filter.h"
#include "korvel/imagefile.h"
#include "korvel/surface.h"
#include "unit/plugin_test_support.h"

using namespace korvel;

namespace {

constexpr u32 kNetpbmID = 0x204D4E50u;

cSurface* Prototype(i32 bits) {
    cSurface* p = nullptr;
    GetSurfacePrototype(&p, bits, 0, 0);
    return p;
}

std::string ReadText(const std::string& path) {
    std::string text;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return text;
    int c;
    while ((c = std::fgetc(f)) != EOF) text.push_back(static_cast<char>(c));
    std::fclose(f);
    return text;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// While alive, files of this process cannot grow past `bytes` (writes stop short, then fail).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &oldAction_);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit small = saved_;
        small.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        sigaction(SIGXFSZ, &oldAction_, nullptr);
    }
    bool ok() const { return ok_; }

private:
    struct sigaction oldAction_ {};
    rlimit saved_{};
    bool ok_ = false;
};

}  // namespace

TEST(HeadlessImageFiles, ASaveThatFillsTheDiskLeavesTheOldFile) {
    test::PluginFolder folder({"netpbm.ift"});
    cImageFilterManager manager;
    manager.Load(folder.Path().c_str(), 0);
    folder.Write("picture.ppm", "the user's picture");
    const std::string name = folder.Path() + "/picture.ppm";
    cSurface s;
    s.Create(40, 40, Prototype(24));  // 4800 bytes of pixels
    int saved = -1;
    {
        FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.ok());
        saved = SaveImageFile(&manager, name.c_str(), &s, kNetpbmID);
    }
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(ReadText(name), "the user's picture");
    EXPECT_EQ(FolderEntries(folder.Path()), (std::vector<std::string>{"netpbm.ift", "picture.ppm"}));
    manager.UnloadAll();
}

TEST(HeadlessImageFiles, AnAnimationWhoseLastBytesDoNotReachTheDiskIsNotSaved) {
    test::PluginFolder folder({"netpbm.ift"});
    cImageFilterManager manager;
    manager.Load(folder.Path().c_str(), 0);
    {
        cImageFile writer(&manager);  // its filter goes before the plug-in is unloaded
        ASSERT_EQ(writer.SelectFilterByID(kNetpbmID), 1);
        cSurface frame;
        frame.Create(2, 2, Prototype(24));
        // The frames are small enough to stay in the stream's buffer until the end.
        ASSERT_EQ(BeginSaveImageFile(nullptr, "/dev/full", &frame, &writer, 0, 0, 0, 0), 1);
        ASSERT_EQ(SaveNextImage(nullptr, &frame, &writer, 0), 1);
        EXPECT_EQ(EndSaveImageFile(nullptr, &writer), 0);
        EXPECT_EQ(writer.output, nullptr);
    }
    manager.UnloadAll();
}
