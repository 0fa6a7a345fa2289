// Frame capture, headless: the frames a live run would present (a display DC released, a refresh's
// end) are written as PNG files, every Nth, holding the shown window's client pixels.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/headless_control.h"
#include "platform/headless_live_control.h"
#include "platform/plat_draw.h"
#include "platform/plat_input.h"
#include "platform/plat_window_class.h"

namespace {

// The RGB pixels of a PNG file; empty when it cannot be read.
std::vector<std::uint32_t> ReadPng(const std::string& path, int& width, int& height) {
    width = height = 0;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return {};
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    std::vector<std::uint32_t> out(bytes.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = bytes[i * 4] | (bytes[i * 4 + 1] << 8) | (static_cast<std::uint32_t>(bytes[i * 4 + 2]) << 16);
    return out;
}

// Fills r, and with a mark one white pixel at (3, 2); one present.
void Paint(plat::HWND window, const plat::RECT& r, plat::COLORREF colour, bool mark = false) {
    plat::HDC dc = plat::GetDC(window);
    plat::HBRUSH brush = plat::CreateSolidBrush(colour);
    plat::FillRect(dc, &r, brush);
    plat::DeleteObject(brush);
    if (mark) plat::SetPixel(dc, 3, 2, 0xFFFFFF);
    plat::ReleaseDC(window, dc);  // a present point
}

}  // namespace

TEST(FrameCapture, EveryNthPresentedFrameIsWrittenAsTheWindowShowsIt) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("korvel-capture-" + std::to_string(getpid())) / "frames";
    plat::headless::SetFrameCapture(folder.c_str(), 2);
    plat::HWND hidden = plat::CreateWindowExA(0, "NoSuchClassHere", "", plat::WS_POPUP, 0, 0, 40, 40, nullptr, nullptr,
                                              nullptr, nullptr);
    Paint(hidden, plat::RECT{0, 0, 40, 40}, 0x123456);  // no window shown: no frame
    EXPECT_EQ(plat::headless::CapturedFrameCount(), 0u);
    plat::DestroyWindow(hidden);

    plat::HWND window = plat::CreateWindowExA(0, "NoSuchClassHere", "", plat::WS_POPUP | plat::WS_VISIBLE, 10, 20, 24, 12,
                                              nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const plat::COLORREF colours[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x808080};
    // One pixel apart: a shifted picture shows.
    for (const plat::COLORREF c : colours) Paint(window, plat::RECT{0, 0, 24, 12}, c, true);
    plat::GdiFlush();  // nothing drawn since the last present: no frame
    EXPECT_EQ(plat::headless::CapturedFrameCount(), 4u);
    for (int frame = 0; frame < 4; ++frame) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06d.png", frame);
        SCOPED_TRACE(name);
        const std::filesystem::path file = folder / name;
        if (frame % 2 != 0) {
            EXPECT_FALSE(std::filesystem::exists(file));
            continue;
        }
        int width = 0, height = 0;
        const std::vector<std::uint32_t> pixels = ReadPng(file.string(), width, height);
        ASSERT_EQ(width, 24);
        ASSERT_EQ(height, 12);
        const plat::COLORREF fill = colours[frame];
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(pixels[static_cast<std::size_t>(y * width + x)], x == 3 && y == 2 ? 0xFFFFFFu : fill)
                    << x << ", " << y;
    }
    plat::headless::SetFrameCapture(nullptr, 1);
    Paint(window, plat::RECT{0, 0, 24, 12}, 0);
    EXPECT_EQ(plat::headless::CapturedFrameCount(), 0u);
    plat::DestroyWindow(window);
    std::filesystem::remove_all(folder.parent_path());
}
