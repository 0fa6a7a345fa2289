// Live asked for without a display: the layer falls back to headless with one message, and
// behaves as headless does.
#include <gtest/gtest.h>

#include <string>

#include "platform/headless_control.h"
#include "platform/headless_live_control.h"
#include "platform/plat_draw.h"
#include "platform/plat_input.h"
#include "platform/plat_window_class.h"

TEST(LiveFallback, NoDisplayMeansHeadlessWithOneMessage) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(plat::headless::LivePresenting());
    EXPECT_FALSE(plat::headless::LivePresenting());
    plat::HWND window = plat::CreateWindowExA(0, "NoSuchClassHere", "w", plat::WS_POPUP | plat::WS_VISIBLE, 0, 0, 16, 16,
                                              nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    plat::HDC dc = plat::GetDC(window);
    plat::RECT all{0, 0, 16, 16};
    plat::FillRect(dc, &all, static_cast<plat::HBRUSH>(plat::GetStockObject(plat::WHITE_BRUSH)));
    plat::ReleaseDC(window, dc);
    plat::MSG m{};
    EXPECT_EQ(plat::GetMessageA(&m, nullptr, 0, 0), -1);  // headless: an empty queue does not wait
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("running headless"), std::string::npos) << said;
    EXPECT_EQ(said.find("running headless"), said.rfind("running headless")) << said;
    EXPECT_EQ(plat::headless::ScreenPixel(4, 4), 0xFFFFFFu);
    EXPECT_EQ(plat::headless::LiveSdlWindow(window), nullptr);
    plat::DestroyWindow(window);
}
