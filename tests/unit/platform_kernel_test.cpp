// Conformance of the kernel and USER parts of plat.h, on both builds (headless and Windows/Wine).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/plat.h"

// Checks thread ids, critical sections, timing, system queries, debug output and display settings
// by rules that do not depend on one machine's exact values. Results that vary are held to a range
// or compared with a second call that reports the same thing. Tests with extra threads join them
// before reading what they wrote, and no test relies on another.
TEST(PlatformKernel, ThreadIdsAreStableAndDistinct) {
    const plat::DWORD mine = plat::GetCurrentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(plat::GetCurrentThreadId(), mine);
    // The starting values differ from each other and other starts at 0, so a thread that stored
    // nothing fails the checks.
    plat::DWORD other = 0, otherAgain = 1;
    std::thread t([&] {
        other = plat::GetCurrentThreadId();
        otherAgain = plat::GetCurrentThreadId();
    });
    t.join();
    EXPECT_NE(other, 0u);
    EXPECT_EQ(other, otherAgain);
    EXPECT_NE(other, mine);
}

TEST(PlatformKernel, CriticalSectionsAreRecursiveAndExclusive) {
    plat::CRITICAL_SECTION cs{};
    plat::InitializeCriticalSection(&cs);
    plat::EnterCriticalSection(&cs);
    plat::EnterCriticalSection(&cs);  // the owner may enter again
    // Each entry needs its own leave. With one missing, this thread would still own the section
    // and the threads below would wait forever.
    plat::LeaveCriticalSection(&cs);
    plat::LeaveCriticalSection(&cs);

    int counter = 0;
    // These two are atomic so that they can detect an overlap even when the lock fails. The
    // counter is a plain int that only the lock protects.
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                plat::EnterCriticalSection(&cs);
                // fetch_add returns the value before the addition, so anything but 0 means another
                // thread is inside.
                if (inside.fetch_add(1) != 0) overlapped = true;
                ++counter;
                inside.fetch_sub(1);
                plat::LeaveCriticalSection(&cs);
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(counter, 8000);
    EXPECT_FALSE(overlapped.load());
    plat::DeleteCriticalSection(&cs);
}

TEST(PlatformKernel, TryEnterTakesOnlyAFreeOrOwnLock) {
    plat::CRITICAL_SECTION cs;
    plat::InitializeCriticalSection(&cs);
    ASSERT_TRUE(plat::TryEnterCriticalSection(&cs));
    EXPECT_TRUE(plat::TryEnterCriticalSection(&cs));  // the owner again
    bool otherGotIt = true;
    // The attempt needs a second thread, because the owner would simply enter again. If it does
    // succeed, that same thread has to leave, since ownership is per thread.
    std::thread([&] {
        otherGotIt = plat::TryEnterCriticalSection(&cs) != 0;
        if (otherGotIt) plat::LeaveCriticalSection(&cs);
    }).join();
    EXPECT_FALSE(otherGotIt);
    plat::LeaveCriticalSection(&cs);
    plat::LeaveCriticalSection(&cs);
    std::thread([&] {
        otherGotIt = plat::TryEnterCriticalSection(&cs) != 0;
        if (otherGotIt) plat::LeaveCriticalSection(&cs);
    }).join();
    EXPECT_TRUE(otherGotIt);
    plat::DeleteCriticalSection(&cs);
}

TEST(PlatformKernel, TickCountAdvancesWithSleep) {
    const plat::DWORD before = plat::GetTickCount();
    plat::Sleep(30);
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x0000000E is
    // still 30.
    const plat::DWORD elapsed = plat::GetTickCount() - before;
    // The tick count moves in coarse steps, so a sleep of 30 ms may measure as less. The upper
    // limit leaves room for a busy machine.
    EXPECT_GE(elapsed, 15u);
    EXPECT_LT(elapsed, 5000u);
    plat::Sleep(0);
}

TEST(PlatformKernel, VersionIsNT) {
    plat::OSVERSIONINFOA version{};
    // The caller must state the structure's size before the call; a size that is too small is
    // refused, as below.
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(plat::GetVersionExA(&version));
    EXPECT_EQ(version.dwPlatformId, plat::VER_PLATFORM_WIN32_NT);
    EXPECT_GE(version.dwMajorVersion, 5u);
    plat::OSVERSIONINFOA small{};
    small.dwOSVersionInfoSize = 20;
    EXPECT_FALSE(plat::GetVersionExA(&small));
}

TEST(PlatformKernel, SystemInfoIsAPentiumClassProcessor) {
    plat::SYSTEM_INFO info{};
    plat::GetSystemInfo(&info);
    EXPECT_GE(info.dwNumberOfProcessors, 1u);
    EXPECT_EQ(info.dwProcessorType, plat::PROCESSOR_INTEL_PENTIUM);
    EXPECT_GE(info.wProcessorLevel, 5);
}

TEST(PlatformKernel, ModuleFileNameAndItsTruncation) {
    char full[1024] = {};
    const plat::DWORD length = plat::GetModuleFileNameA(nullptr, full, sizeof full);
    ASSERT_GT(length, 4u);
    // A truncated name would return the full buffer size, so a smaller length means the whole name
    // and its terminator fitted.
    ASSERT_LT(length, sizeof full);
    EXPECT_EQ(std::strlen(full), length);
    // Too small a buffer: the size comes back and the start of the name fills it.
    char small[8];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(plat::GetModuleFileNameA(nullptr, small, sizeof small), sizeof small);
    // The last byte is left out because it may hold either a terminator or one more character of
    // the name.
    EXPECT_EQ(std::memcmp(small, full, sizeof small - 1), 0);
}

TEST(PlatformKernel, DebugOutputIsAccepted) {
    plat::OutputDebugStringA("korvel platform test: debug output\n");
    plat::OutputDebugStringA(nullptr);
}

TEST(PlatformUser, ScreenMetricsMatchTheDisplaySettings) {
    const int width = plat::GetSystemMetrics(plat::SM_CXSCREEN);
    const int height = plat::GetSystemMetrics(plat::SM_CYSCREEN);
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);
    plat::DEVMODEA mode{};
    ASSERT_TRUE(plat::EnumDisplaySettingsA(nullptr, plat::ENUM_CURRENT_SETTINGS, &mode));
    EXPECT_EQ(mode.dmPelsWidth, static_cast<plat::DWORD>(width));
    EXPECT_EQ(mode.dmPelsHeight, static_cast<plat::DWORD>(height));
    EXPECT_GE(mode.dmBitsPerPel, 8u);
    EXPECT_TRUE(mode.dmFields & plat::DM_PELSWIDTH);
    EXPECT_TRUE(mode.dmFields & plat::DM_BITSPERPEL);

    plat::HDC screen = plat::GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    const int bits = plat::GetDeviceCaps(screen, plat::BITSPIXEL);
    // A 15-bit mode stores its pixels in 16 bits, and the device reports the stored size.
    EXPECT_EQ(bits, mode.dmBitsPerPel == 15 ? 16 : static_cast<int>(mode.dmBitsPerPel));
    plat::ReleaseDC(nullptr, screen);

    // Modes are numbered from 0 and the list ends.
    plat::DEVMODEA first{};
    EXPECT_TRUE(plat::EnumDisplaySettingsA(nullptr, 0, &first));
    EXPECT_FALSE(plat::EnumDisplaySettingsA(nullptr, 100000, &first));
}

TEST(PlatformUser, SystemColoursAreColours) {
    // A COLORREF is 0x00BBGGRR, so the top byte must be zero. An index without a colour returns 0
    // and passes too.
    for (int i = 0; i <= 24; ++i) EXPECT_EQ(plat::GetSysColor(i) >> 24, 0u) << i;
}
