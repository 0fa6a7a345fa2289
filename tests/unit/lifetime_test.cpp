#include <gtest/gtest.h>

#include <thread>

#include "korvel/lifetime.h"
#include "korvel/surface.h"
#include "platform/plat.h"
#include "runtime/lifetime_internal.h"

using namespace korvel;

namespace {

bool PrototypesExist() {
    cSurface* p = nullptr;
    GetSurfacePrototype(&p, 32, 0, 0);
    return p != nullptr && p->IsValid();
}

}  // namespace

TEST(Lifetime, VersionAndHeapCompaction) {
    EXPECT_EQ(GetLibraryVersion(), 241);
    EXPECT_EQ(CompactHeap(), 0);
}

TEST(Lifetime, NestedAttachOnOneThreadCountsUses) {
    ASSERT_EQ(detail::GlobalUseCount(), 1);  // the test program's load path attached this thread
    AttachLibraryThread();
    EXPECT_EQ(detail::GlobalUseCount(), 1);  // same thread: only its own use count grows
    DetachLibraryThread();
    EXPECT_EQ(detail::GlobalUseCount(), 1);
    EXPECT_TRUE(PrototypesExist());
}

TEST(Lifetime, PrototypesLiveWhileAnyThreadIsAttached) {
    std::thread other([] {
        AttachLibraryThread();
        EXPECT_EQ(detail::GlobalUseCount(), 2);
        DetachLibraryThread();
    });
    other.join();
    EXPECT_EQ(detail::GlobalUseCount(), 1);
    EXPECT_TRUE(PrototypesExist());

    // The last detach destroys them; the next first attach makes them again.
    DetachLibraryThread();
    EXPECT_EQ(detail::GlobalUseCount(), 0);
    EXPECT_FALSE(PrototypesExist());
    DetachLibraryThread();  // a thread without an entry: nothing happens
    EXPECT_EQ(detail::GlobalUseCount(), 0);
    AttachLibraryThread();
    EXPECT_EQ(detail::GlobalUseCount(), 1);
    EXPECT_TRUE(PrototypesExist());
}

TEST(Lifetime, ManyThreadsAttachAndDetachConcurrently) {
    std::thread threads[8];
    for (auto& t : threads)
        t = std::thread([] {
            for (int i = 0; i < 50; ++i) {
                AttachLibraryThread();
                AttachLibraryThread();
                EXPECT_TRUE(PrototypesExist());
                DetachLibraryThread();
                DetachLibraryThread();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(detail::GlobalUseCount(), 1);
    EXPECT_TRUE(PrototypesExist());
}

// Surfaces made on an attached thread read the processor feature word while other threads make
// their first attach: the start-up facts are written once, before any of it (ThreadSanitizer
// watches the run), and every thread's surfaces see the same word.
TEST(Lifetime, FirstAttachesRaceNoSurfaceConstruction) {
    const u32 features = GetCpuFeatures();
    std::thread makers[2], attachers[4];
    for (auto& t : makers)
        t = std::thread([features] {
            AttachLibraryThread();
            cSurface* prototype = nullptr;
            GetSurfacePrototype(&prototype, 32, 0, 0);
            for (int i = 0; i < 40; ++i) {
                cSurface s;
                s.Create(4, 4, prototype);
                EXPECT_TRUE(s.IsValid());
                EXPECT_EQ(GetCpuFeatures(), features);
            }
            DetachLibraryThread();
        });
    for (auto& t : attachers)
        t = std::thread([] {
            for (int i = 0; i < 20; ++i) {
                AttachLibraryThread();
                DetachLibraryThread();
            }
        });
    for (auto& t : makers) t.join();
    for (auto& t : attachers) t.join();
    EXPECT_EQ(GetCpuFeatures(), features);
    EXPECT_EQ(detail::GlobalUseCount(), 1);
}

TEST(Lifetime, CpuFeatureWordLevelsBuildOnEachOther) {
    struct Case {
        u32 maxLeaf, edx, expected;
    } cases[] = {
        {0, 0xFFFFFFFF, 0},                                  // no leaf 1
        {1, 1u << 23, 1},                                    // packed 64-bit integer instructions
        {1, (1u << 23) | (1u << 25), 3},
        {1, (1u << 23) | (1u << 25) | (1u << 26), 7},
        {1, (1u << 25) | (1u << 26), 0},                     // no level without the one before
        {1, (1u << 23) | (1u << 26), 1},
        {1, 1u << 31, 8},
        {1, (1u << 31) | (1u << 30), 24},
        {1, 1u << 30, 0},
        {13, 0xFFFFFFFF, 31},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detail::CpuFeaturesFrom(c.maxLeaf, c.edx), c.expected) << std::hex << c.edx;
#if defined(__x86_64__)
    EXPECT_EQ(GetCpuFeatures() & 1u, 1u);  // every x86-64 processor has them
#endif
}

TEST(Lifetime, SystemColourTable) {
    // Past the table: straight from the system, without filling it.
    const u32 filledBefore = kv_SystemColorsFilled;
    EXPECT_EQ(GetSystemColor(30), plat::GetSysColor(30));
    EXPECT_EQ(kv_SystemColorsFilled, filledBefore);
    EXPECT_EQ(GetSystemColor(-1), plat::GetSysColor(-1));

    EXPECT_EQ(GetSystemColor(25), 0u);  // never read from the system
    EXPECT_EQ(kv_SystemColorsFilled, 1u);
    EXPECT_NE(RefreshSystemColorsIfFilled(), 0);
    for (int i : {0, 5, 15, 28}) EXPECT_EQ(GetSystemColor(i), kv_SystemColorTable[i]);
}

TEST(Lifetime, ScreenDepthCodeIsADisplayDepth) {
    const int code = GetScreenDepthCode();
    EXPECT_TRUE(code == 3 || code == 4 || code == 6 || code == 7 || code == 8) << code;
}
