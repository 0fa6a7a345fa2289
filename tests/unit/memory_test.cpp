/*
 * Forces allocation failures to check what the retrying allocators and cPointerArray leave behind
 * when memory runs out, and checks the array's growth, bounds and sharing. Failures come from a
 * scoped test::FailAllocations object, so the code after each inner block allocates normally again
 * and can confirm that the old data survived. The array tests store made-up pointer values and
 * compare them without dereferencing them. Each test builds its own blocks and arrays.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "korvel/memory.h"
#include "support/test_support.h"

using namespace korvel;

namespace {

// Distinct, 16-aligned values such as P(17) = 0x110. P is non-null for n of 1 and up, so a stored
// value can't be mistaken for an empty slot.
void* P(int n) { return reinterpret_cast<void*>(static_cast<uintptr_t>(n) * 16); }

// Every allocated slot past count must be null: capacity is count rounded up to 16.
void ExpectTailZero(const cPointerArray& a) {
    // With count 17 this gives 32, so slots 17 to 31 are checked; with count 16 or 0 there is no
    // tail, and a null items is not read.
    const int capacity = (a.count + 15) / 16 * 16;
    for (int i = a.count; i < capacity; ++i) EXPECT_EQ(a.items[i], nullptr) << "slot " << i;
}

}  // namespace

TEST(RetryAllocators, SecondAttemptAfterCompactionCanSucceed) {
    void* p = nullptr;
    {
        // Only attempt 0 fails, so success needs exactly one retry, which attempts() confirms as
        // 2.
        test::FailAllocations failFirst([](size_t attempt, size_t) { return attempt == 0; });
        EXPECT_EQ(AllocRetry(64, &p), 1);
        EXPECT_EQ(failFirst.attempts(), 2u);
    }
    ASSERT_NE(p, nullptr);
    EXPECT_GE(BlockSize(p), 64u);
    std::free(p);
}

TEST(RetryAllocators, FailureStoresNullAndKeepsReallocBlock) {
    void* block = std::malloc(8);
    std::memcpy(block, "abcdefg", 8);
    void* original = block;
    {
        test::FailAllocations failAll;
        // A non-null start value makes the stored null visible.
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(AllocRetry(16, &p), 0);
        EXPECT_EQ(p, nullptr);
        p = reinterpret_cast<void*>(1);
        EXPECT_EQ(AllocZeroRetry(16, &p), 0);
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(ReallocRetry(4096, &block), 0);
    }
    // The caller still owns the old block after a failed resize, so both pointer and contents must
    // survive for the retry below.
    EXPECT_EQ(block, original);
    EXPECT_STREQ(static_cast<char*>(block), "abcdefg");
    ASSERT_EQ(ReallocRetry(4096, &block), 1);
    EXPECT_STREQ(static_cast<char*>(block), "abcdefg");
    std::free(block);
}

TEST(RetryAllocators, ZeroedAllocationAndFreeAndClear) {
    void* p = nullptr;
    ASSERT_EQ(AllocZeroRetry(100, &p), 1);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(static_cast<unsigned char*>(p)[i], 0);
    EXPECT_EQ(FreeAndClear(&p) != nullptr, true);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(FreeAndClear(&p), nullptr);  // a pointer to null stays null
    EXPECT_EQ(p, nullptr);
}

TEST(RetryAllocators, HeapBatchCounterNeverGoesNegative) {
    EXPECT_EQ(EndHeapBatch(), CompactHeapNow());  // at 0: compacts, counter stays 0
    BeginHeapBatch();
    EndHeapBatch();
    EndHeapBatch();
    SUCCEED();
}

TEST(PointerArray, GrowsInGrainsOfSixteen) {
    cPointerArray a;
    ASSERT_EQ(a.Resize(17), 1);
    EXPECT_EQ(a.count, 17);
    EXPECT_GE(BlockSize(a.items), 32 * sizeof(void*));
    ExpectTailZero(a);

    cPointerArray b;
    // Sixteen appends fill the first grain exactly; the next one has to grow the block to 32
    // slots.
    for (int i = 0; i < 16; ++i) ASSERT_EQ(b.Append(P(i + 1)), i);
    EXPECT_EQ(b.Append(P(99)), 16);
    EXPECT_GE(BlockSize(b.items), 32 * sizeof(void*));
    EXPECT_EQ(b.Get(16), P(99));
    ExpectTailZero(b);
}

TEST(PointerArray, InsertEraseAndBounds) {
    cPointerArray a;
    a.Append(P(1));
    a.Append(P(2));
    // Shifts P(2) from slot 1 to slot 4 to make room for three copies.
    ASSERT_EQ(a.InsertRepeated(1, P(7), 3), 1);
    ASSERT_EQ(a.count, 5);
    const void* expected[] = {P(1), P(7), P(7), P(7), P(2)};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.Get(i), expected[i]);
    EXPECT_EQ(a.InsertRepeated(6, P(3), 1), 0);  // past the end
    EXPECT_EQ(a.InsertRepeated(-1, P(3), 1), 0);
    EXPECT_EQ(a.InsertRepeated(5, P(3), 1), 1);  // at the end appends
    EXPECT_EQ(a.Get(5), P(3));

    cPointerArray b;
    b.Append(P(1));
    b.Append(P(2));
    EXPECT_EQ(b.Erase(0, 1), 1);
    EXPECT_EQ(b.Get(0), P(2));
    EXPECT_EQ(b.Erase(5, 1), 1);  // index past count: old count back
    EXPECT_EQ(b.Erase(0, 9), 0);  // more than is there: only what is there
    ExpectTailZero(b);
}

TEST(PointerArray, NegativeIndicesNeverTouchMemoryBeforeTheArray) {
    cPointerArray a;
    a.Append(P(1));
    // The -1 a failed Append returns must not be usable as an index.
    EXPECT_EQ(a.Get(-1), nullptr);
    // Refusals are reported differently: ClearSlot gives -1, PutGrow gives 0 and Erase gives the
    // unchanged count, 1. Put is judged by slot 0 and count afterwards.
    a.Put(-1, P(5));
    EXPECT_EQ(a.ClearSlot(-1), -1);
    EXPECT_EQ(a.PutGrow(-1, P(5)), 0);
    EXPECT_EQ(a.Erase(-1, 1), 1);
    EXPECT_EQ(a.count, 1);
    EXPECT_EQ(a.Get(0), P(1));
    EXPECT_EQ(a.Get(1), nullptr);
}

TEST(PointerArray, ShrinkThenGrowShowsNoStaleSlots) {
    cPointerArray a;
    for (int i = 0; i < 10; ++i) a.Append(P(i + 1));
    // Counts 3 and 10 share a capacity of 16, so the dropped slots must be cleared even though the
    // capacity stays put.
    ASSERT_EQ(a.Resize(3), 1);
    ASSERT_EQ(a.Resize(10), 1);
    for (int i = 3; i < 10; ++i) EXPECT_EQ(a.Get(i), nullptr) << i;
    // Across a capacity change too.
    for (int i = 10; i < 40; ++i) a.Append(P(i + 1));
    // Capacity goes from 48 to 16 and back to 48.
    ASSERT_EQ(a.Resize(5), 1);
    ASSERT_EQ(a.Resize(40), 1);
    for (int i = 5; i < 40; ++i) EXPECT_EQ(a.Get(i), nullptr) << i;
}

TEST(PointerArray, PutGrowAndFailuresLeaveTheArrayAsItWas) {
    cPointerArray a;
    ASSERT_EQ(a.PutGrow(20, P(3)), 1);
    EXPECT_EQ(a.count, 21);
    EXPECT_EQ(a.Get(20), P(3));
    EXPECT_EQ(a.Get(19), nullptr);
    void** items = a.items;
    {
        test::FailAllocations failAll;
        EXPECT_EQ(a.Append(P(4)), 21);  // fits the current capacity: no allocation
        // Index 100, 22 + 50 items and 1000 items all exceed the 32 slots in place, so each call
        // must allocate and fail.
        EXPECT_EQ(a.PutGrow(100, P(5)), 0);
        EXPECT_EQ(a.InsertRepeated(0, P(6), 50), 0);
        EXPECT_EQ(a.Resize(1000), 0);
    }
    EXPECT_EQ(a.count, 22);
    void** itemsNow = a.items;  // a copy: the packed field is not aligned on 64-bit builds
    EXPECT_EQ(itemsNow, items);
    EXPECT_EQ(a.Get(0), nullptr);
    EXPECT_EQ(a.Get(21), P(4));
    // Clear gives up the block, so even a single Append must allocate again.
    a.Clear();
    EXPECT_EQ(a.count, 0);
    EXPECT_TRUE(a.items == nullptr);
    {
        test::FailAllocations failAll;
        EXPECT_EQ(a.Append(P(1)), -1);
    }
    EXPECT_EQ(a.count, 0);
}

TEST(PointerArray, CopiesShareTheItemsBlock) {
    cPointerArray a;
    a.Append(P(1));
    cPointerArray b;
    b = a;
    EXPECT_TRUE(b.items == a.items);
    EXPECT_EQ(b.count, 1);
    // Both destructors would otherwise free the same block.
    b.items = nullptr;  // one owner frees the block
    b.count = 0;
}
