// Display detection against the headless screen's configurations.
#include <gtest/gtest.h>

#include "korvel/lifetime.h"
#include "platform/headless_control.h"
#include "runtime/lifetime_internal.h"

using namespace korvel;

namespace {

// Checks display detection and the system colour table against simulated screens. A test installs
// a ScreenConfig first and calls DetectDisplay or RefreshSystemColors afterwards, because their
// results are stored and read separately. The screen and those results are shared by the whole
// process, so TearDown restores the saved configuration and then runs both functions again; the
// reverse order would leave values of the test's own screen behind.
class ScreenConfigs : public testing::Test {
protected:
    void SetUp() override { saved_ = plat::headless::CurrentScreen(); }
    void TearDown() override {
        plat::headless::ConfigureScreen(saved_);
        detail::DetectDisplay();
        RefreshSystemColors();
    }
    plat::headless::ScreenConfig saved_;
};

}  // namespace

TEST_F(ScreenConfigs, DepthCodeForEachDisplay) {
    struct Case {
        int bits;
        bool enumFails;
        bool noDC;
        int code;
    } cases[] = {
        {32, false, false, 8}, {24, false, false, 4}, {16, false, false, 7}, {15, false, false, 6},
        {8, false, false, 3},
        // Without display settings the 16-bit pixel test tells 5-5-5 from 5-6-5.
        {15, true, false, 6}, {16, true, false, 7},
        {32, false, true, 8},  // no screen DC: the default
    };
    for (const Case& c : cases) {
        plat::headless::ScreenConfig config;
        config.width = 640;
        config.height = 480;
        config.bits = c.bits;
        config.enumSettingsFails = c.enumFails;
        config.noScreenDC = c.noDC;
        plat::headless::ConfigureScreen(config);
        detail::DetectDisplay();
        EXPECT_EQ(GetScreenDepthCode(), c.code) << c.bits << " bits, enum fails " << c.enumFails;
        // The case without a screen DC promises just the default code 8, so its width is left
        // unchecked.
        if (!c.noDC) EXPECT_EQ(detail::Display().screenWidth, 640);
    }
}

TEST_F(ScreenConfigs, SystemColoursAsA16BitDisplayShowsThem) {
    plat::headless::ScreenConfig config;
    config.bits = 16;
    plat::headless::ConfigureScreen(config);
    plat::headless::SetSysColor(5, 0x00FFFFFF);
    plat::headless::SetSysColor(6, 0x00123456);
    RefreshSystemColors();
    // What the display itself makes of the colour.
    plat::HDC screen = plat::GetDC(nullptr);
    plat::HDC mem = plat::CreateCompatibleDC(screen);
    plat::HBITMAP bitmap = plat::CreateCompatibleBitmap(screen, 4, 4);
    plat::HGDIOBJ old = plat::SelectObject(mem, bitmap);
    const plat::COLORREF shown = plat::SetPixel(mem, 0, 0, 0x00123456);
    plat::SelectObject(mem, old);
    plat::DeleteObject(bitmap);
    plat::DeleteDC(mem);
    plat::ReleaseDC(nullptr, screen);
    // Red is 0x56 here and a 5-bit field drops its low three bits, so the display must show
    // another colour. Without this check, a table holding the raw value could pass the next one.
    EXPECT_NE(shown, 0x00123456u);
    EXPECT_EQ(kv_SystemColorTable[6], shown);
    EXPECT_EQ(kv_SystemColorTable[25], 0u);

    config.bits = 32;
    plat::headless::ConfigureScreen(config);
    RefreshSystemColors();
    // At 32 bits nothing is rounded, so the refreshed entry equals the colour as set.
    EXPECT_EQ(kv_SystemColorTable[6], 0x00123456u);
}

TEST_F(ScreenConfigs, RefreshWithoutScreenDCReturnsZero) {
    plat::headless::ScreenConfig config;
    config.noScreenDC = true;
    plat::headless::ConfigureScreen(config);
    EXPECT_EQ(RefreshSystemColors(), 0);
}
