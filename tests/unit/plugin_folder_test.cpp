// The plug-in folder that comes with the library, as a program linked in the build folder sees it:
// found from where the code was loaded, holding the plug-ins the library ships and no test module.
#include <gtest/gtest.h>

#include <string>

#include "korvel/filter.h"
#include "platform/plat_files.h"

using namespace korvel;

namespace {

bool Exists(const std::string& path) { return plat::GetFileAttributesA(path.c_str()) != plat::INVALID_FILE_ATTRIBUTES; }

}  // namespace

TEST(DefaultPluginFolder, HoldsTheShippedPluginsOnly) {
    const char* folder = DefaultPluginFolder();
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(DefaultPluginFolder(), folder) << "computed once";
    const std::string base(folder);
    const char separator = base.find('\\') != std::string::npos ? '\\' : '/';
    EXPECT_TRUE(Exists(base + separator + "netpbm.ift")) << base;
    EXPECT_TRUE(Exists(base + separator + "wave.sft")) << base;
    EXPECT_TRUE(Exists(base + separator + "vorbis.sft")) << base;
#if !defined(_WIN32)
    EXPECT_TRUE(Exists(base + separator + "flac.sft")) << base;
    EXPECT_FALSE(Exists(base + separator + "vorbis_stb.sft")) << "a test module";
#endif
    // The test modules (one of them claims the bitmap identifier) stay out of it.
    EXPECT_FALSE(Exists(base + separator + "netpbm_bmp.ift"));
    EXPECT_FALSE(Exists(base + separator + "alpha.ift"));

    cImageFilterManager images;
    images.Load(folder, 0);
    bool netpbm = false;
    for (int i = 0; i < images.GetCount(); ++i) netpbm |= std::string(images.GetNameAt(i)) == "Netpbm image";
    EXPECT_TRUE(netpbm);
    images.UnloadAll();
}
