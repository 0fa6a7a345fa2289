/*
 * Exercises a doubly linked list kept in one array of slots, whose indices serve as lasting
 * handles, and after it a set of functions that manage a growing array of pointers. Slot 0 of the
 * list is never handed out, so index 0 can mean "none", "end of the walk" or "the head". The list
 * tests change the list, then walk its used and free chains through the helpers and compare them
 * with the counters; one long run compares it with a std::list instead. The array tests follow
 * capacity, count and content through growth, shrinking and failed allocations.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "korvel/handle_list.h"
#include "korvel/memory.h"
#include "support/test_support.h"

using namespace korvel;

namespace {

// Makes a distinct pointer value out of a number. The results are only stored and compared, never
// dereferenced.
void* P(std::intptr_t v) { return reinterpret_cast<void*>(v); }

// Indices in list order, walked forward with GetNext.
std::vector<i32> Forward(cHandleList& l) {
    // GetNext moves i on by itself, so the loop has no step of its own. The size check ends the
    // walk if damaged links form a ring.
    std::vector<i32> out;
    for (i32 i = l.head; i != 0;) {
        out.push_back(i);
        l.GetNext(&i);
        if (out.size() > static_cast<size_t>(l.capacity)) break;  // a broken chain
    }
    return out;
}

// Walks the prev links from the tail and turns the result round, so it equals Forward exactly when
// both directions agree.
std::vector<i32> Backward(cHandleList& l) {
    std::vector<i32> out;
    for (i32 i = l.tail; i != 0;) {
        out.push_back(i);
        l.GetPrev(&i);
        if (out.size() > static_cast<size_t>(l.capacity)) break;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// The free chain from free head to free tail, checked for consistency on the way.
std::vector<i32> FreeChain(const cHandleList& l) {
    std::vector<i32> out;
    i32 prev = 0;
    // Reads the slots directly, because GetNext ends its walk on a slot that is not in use.
    for (i32 i = l.freeHead; i != 0 && out.size() <= static_cast<size_t>(l.capacity); i = l.items[i].next) {
        EXPECT_EQ(l.items[i].prev, prev);
        EXPECT_EQ(l.items[i].inUse, 0);
        out.push_back(i);
        prev = i;
    }
    EXPECT_EQ(l.freeTail, prev);
    return out;
}

// Every invariant of the list fields against its chains.
void CheckShape(cHandleList& l) {
    // Accounts for every slot: each is in the list, in the free chain, or is slot 0. Slot 0 counts
    // as free without being chained, which is the extra 1. With capacity 32 and 31 items,
    // freeCount is 1 and the free chain is empty.
    const std::vector<i32> f = Forward(l);
    EXPECT_EQ(f, Backward(l));
    const std::vector<i32> free = FreeChain(l);
    EXPECT_EQ(l.freeCount, static_cast<i32>(free.size()) + (l.capacity > 0 ? 1 : 0));
    EXPECT_EQ(static_cast<i32>(f.size() + free.size()) + (l.capacity > 0 ? 1 : 0), l.capacity);
    EXPECT_EQ(l.head, f.empty() ? 0 : f.front());
    EXPECT_EQ(l.tail, f.empty() ? 0 : f.back());
}

}  // namespace

TEST(HandleList, ConstructionAndFirstGrowth) {
    cHandleList l;
    // The OR is 0 only if every one of the fields is 0.
    EXPECT_EQ(l.freeHead | l.head | l.freeTail | l.tail | l.capacity | l.freeCount, 0);
    EXPECT_EQ(l.growStep, 32);
    EXPECT_TRUE(l.items == nullptr);  // a packed pointer field: compared, not bound
    i32 zero = 0;
    EXPECT_EQ(l.GetNext(&zero), nullptr);
    EXPECT_EQ(l.Find(nullptr), 0);
    EXPECT_EQ(l.RemoveAt(1), 0);

    // 31 items fit the first 32 slots; the 32nd reallocates to 64 and gets index 32.
    for (i32 k = 1; k <= 31; ++k) {
        ASSERT_EQ(l.AddTail(P(k)), k);
        EXPECT_EQ(l.capacity, 32);
    }
    EXPECT_EQ(l.freeCount, 1);
    EXPECT_EQ(l.freeHead, 0);
    EXPECT_EQ(l.AddTail(P(32)), 32);
    EXPECT_EQ(l.capacity, 64);
    // 64 slots less 32 items. Slot 0 is one of the 32 free ones, and the chain holds the other 31,
    // from 33 to 63.
    EXPECT_EQ(l.freeCount, 32);
    EXPECT_EQ(l.freeHead, 33);
    EXPECT_EQ(l.freeTail, 63);
    CheckShape(l);
    for (i32 k = 1; k <= 32; ++k) EXPECT_EQ(l.GetAt(k), P(k));

    l.SetGrowStep(8);
    l.RemoveAll();
    EXPECT_TRUE(l.items == nullptr);
    EXPECT_EQ(l.freeHead | l.head | l.freeTail | l.tail | l.capacity | l.freeCount, 0);
    // RemoveAll gives up the block and resets the counters, but the grow step stays and decides
    // the next capacity.
    EXPECT_EQ(l.growStep, 8);
    EXPECT_EQ(l.AddHead(P(1)), 1);
    EXPECT_EQ(l.capacity, 8);
}

TEST(HandleList, InsertionsPlaceItemsAndIndicesStay) {
    cHandleList l;
    l.SetGrowStep(4);  // several growths along the way
    const i32 b = l.AddTail(P('b'));
    const i32 a = l.AddHead(P('a'));
    const i32 d = l.AddTail(P('d'));
    const i32 c = l.InsertAfter(b, P('c'));
    // InsertAfter accepts a place out of range and falls back to the tail, whereas InsertBefore
    // refuses one, as InvalidPlacesAndRemovals shows.
    const i32 e = l.InsertAfter(1000, P('e'));   // past the capacity: the tail
    const i32 z = l.InsertAfter(0, P('z'));      // 0: the head
    const i32 y = l.InsertBefore(a, P('y'));     // before the head
    const i32 x = l.InsertBefore(d, P('x'));
    EXPECT_EQ(Forward(l), (std::vector<i32>{z, y, a, b, c, x, d, e}));
    CheckShape(l);
    std::vector<char> order;
    // GetNext returns the data of the slot i named on entry, then leaves i at the following one.
    for (i32 i = l.head; i != 0;) order.push_back(static_cast<char>(reinterpret_cast<std::intptr_t>(l.GetNext(&i))));
    EXPECT_EQ(std::string(order.begin(), order.end()), "zyabcxde");
    EXPECT_EQ(l.Find(P('x')), x);
    EXPECT_EQ(l.Find(P('q')), 0);

    // Removals keep every other index naming its item.
    EXPECT_EQ(l.RemoveAt(a), l.capacity - 7);
    EXPECT_EQ(l.RemoveAt(e), l.capacity - 6);
    EXPECT_EQ(l.RemoveAt(z), l.capacity - 5);
    EXPECT_EQ(l.GetAt(b), P('b'));
    EXPECT_EQ(l.GetAt(x), P('x'));
    EXPECT_EQ(l.GetAt(a), nullptr);  // a removed slot's data is cleared
    EXPECT_EQ(Forward(l), (std::vector<i32>{y, b, c, x, d}));
    CheckShape(l);
    l.SetAt(c, P('C'));
    EXPECT_EQ(l.GetAt(c), P('C'));
    // Valid indices end at capacity - 1.
    l.SetAt(l.capacity, P(1));  // out of range: nothing
    EXPECT_EQ(l.GetAt(l.capacity), nullptr);
    EXPECT_EQ(l.GetAt(0), nullptr);
    EXPECT_EQ(l.GetAt(-1), nullptr);
}

TEST(HandleList, InvalidPlacesAndRemovals) {
    cHandleList l;
    const i32 a = l.AddTail(P(1));
    const i32 b = l.AddTail(P(2));
    l.RemoveAt(b);
    const i32 cap = l.capacity;
    const i32 freeCount = l.freeCount;
    EXPECT_EQ(l.InsertBefore(0, P(9)), 0);
    EXPECT_EQ(l.InsertBefore(cap, P(9)), 0);
    EXPECT_EQ(l.InsertBefore(-3, P(9)), 0);
    EXPECT_EQ(l.InsertBefore(b, P(9)), 0);  // a free slot is no place in the list
    EXPECT_EQ(l.InsertAfter(b, P(9)), 0);
    EXPECT_EQ(l.RemoveAt(0), 0);
    EXPECT_EQ(l.RemoveAt(cap), 0);
    EXPECT_EQ(l.RemoveAt(-1), 0);
    // Freeing a slot twice would link it into the free chain twice and spoil freeCount, so the
    // second call must change nothing.
    EXPECT_EQ(l.RemoveAt(b), 0);  // twice
    EXPECT_EQ(l.freeCount, freeCount);
    EXPECT_EQ(Forward(l), std::vector<i32>{a});
    CheckShape(l);

    // GetNext and GetPrev: out of range leaves the index, a free slot ends the walk.
    for (i32 bad : {0, -1, cap, cap + 5}) {
        i32 i = bad;
        EXPECT_EQ(l.GetNext(&i), nullptr);
        EXPECT_EQ(i, bad);
        EXPECT_EQ(l.GetPrev(&i), nullptr);
        EXPECT_EQ(i, bad);
    }
    i32 i = b;
    EXPECT_EQ(l.GetNext(&i), nullptr);
    EXPECT_EQ(i, 0);
    // The only item left: its data is returned and the index becomes 0, the end of the walk.
    i = a;
    EXPECT_EQ(l.GetNext(&i), P(1));
    EXPECT_EQ(i, 0);
}

TEST(HandleList, FreedIndicesAreReusedOldestFirst) {
    cHandleList l;
    std::vector<i32> idx;
    for (int k = 0; k < 10; ++k) idx.push_back(l.AddTail(P(k + 1)));
    // The free chain is a queue: a removed slot joins at the tail, and insertions take from the
    // head.
    l.RemoveAt(idx[6]);
    l.RemoveAt(idx[2]);
    l.RemoveAt(idx[8]);
    // The slots never used come first (they joined the free chain at growth), then 7, 3, 9.
    std::vector<i32> got;
    // Slots 11 to 31 give 21 places and the removed ones 3 more, so the last 8 of the 32 additions
    // need a growth and get 32 to 39.
    for (int k = 0; k < 32; ++k) got.push_back(l.AddTail(P(100 + k)));
    // 11 .. 31, then 7, 3, 9, then the new slots from 32.
    std::vector<i32> expected;
    for (i32 k = 11; k <= 31; ++k) expected.push_back(k);
    expected.insert(expected.end(), {idx[6], idx[2], idx[8]});
    for (i32 k = 32; expected.size() < got.size(); ++k) expected.push_back(k);
    EXPECT_EQ(got, expected);
    CheckShape(l);
}

TEST(HandleList, MoveAfter) {
    // Items 1..5 in order a b c d e; each case moves and gives the expected order of indices.
    struct Case {
        // Both are slot indices, not positions. They coincide only at the start, where the
        // additions gave out 1 to 5 in order; an `after` of 0 asks for the head.
        i32 index, after;
        std::vector<i32> order;
    } cases[] = {
        {1, 3, {2, 3, 1, 4, 5}},  // forward
        {5, 0, {5, 1, 2, 3, 4}},  // to the head
        {1, 2, {2, 1, 3, 4, 5}},  // behind its own successor
        {3, 5, {1, 2, 4, 5, 3}},  // to the tail
        {5, 1, {1, 5, 2, 3, 4}},  // the tail moves forward
        {1, 0, {1, 2, 3, 4, 5}},  // already the head
        {3, 2, {1, 2, 3, 4, 5}},  // already behind
        {3, 3, {1, 2, 3, 4, 5}},  // itself
        {0, 2, {1, 2, 3, 4, 5}},  // out of range
        {3, 99, {1, 2, 3, 4, 5}},
        {3, -1, {1, 2, 3, 4, 5}},
        {3, 6, {1, 2, 3, 4, 5}},  // behind a free slot
        {6, 1, {1, 2, 3, 4, 5}},  // a free slot itself
    };
    for (const Case& c : cases) {
        cHandleList l;
        for (int k = 1; k <= 5; ++k) ASSERT_EQ(l.AddTail(P(k)), k);
        l.MoveAfter(c.index, c.after);
        EXPECT_EQ(Forward(l), c.order) << c.index << " after " << c.after;
        // Moves that are refused or change nothing must leave the links and the free chain intact
        // too, not just the order.
        CheckShape(l);
    }
}

TEST(HandleList, FailedGrowthLeavesTheListUnchanged) {
    cHandleList l;
    {
        test::FailAllocations fail;
        EXPECT_EQ(l.Grow(), 0);
        EXPECT_EQ(l.AddTail(P(1)), 0);
        EXPECT_EQ(l.AddHead(P(1)), 0);
        EXPECT_EQ(l.InsertAfter(0, P(1)), 0);
    }
    EXPECT_TRUE(l.items == nullptr);
    EXPECT_EQ(l.capacity, 0);
    for (int k = 1; k <= 31; ++k) l.AddTail(P(k));
    // Growth may move the block. The old pointer is kept to show that a failed attempt neither
    // moved nor released it.
    const HandleListSlot* items = l.items;
    {
        test::FailAllocations fail;
        EXPECT_EQ(l.AddTail(P(99)), 0);
        // The place is valid here, so only the missing free slot can make the insertion fail.
        EXPECT_EQ(l.InsertBefore(5, P(99)), 0);
        EXPECT_EQ(l.InsertAfter(5, P(99)), 0);
    }
    EXPECT_TRUE(l.items == items);
    EXPECT_EQ(l.capacity, 32);
    EXPECT_EQ(l.freeCount, 1);
    EXPECT_EQ(l.Find(P(99)), 0);
    EXPECT_EQ(Forward(l).size(), 31u);
    CheckShape(l);
    EXPECT_EQ(l.Grow(), 1);
    EXPECT_EQ(l.Grow(), 1);  // nothing more to do while a free slot exists
    EXPECT_EQ(l.capacity, 64);
}

TEST(HandleList, TinyGrowSteps) {
    for (i32 step : {-5, 0, 1, 2, 3}) {
        cHandleList l;
        // A step of 1 taken literally would first yield slot 0 alone, which holds no item, and a
        // step of 0 or less would yield nothing. Additions must succeed all the same.
        l.SetGrowStep(step);
        for (int k = 1; k <= 10; ++k) ASSERT_NE(l.AddTail(P(k)), 0) << step;
        EXPECT_EQ(l.GetAt(Forward(l).back()), P(10));
        EXPECT_EQ(Forward(l).size(), 10u);
        CheckShape(l);
    }
}

// A long random run against std::list: order, data and handle stability.
TEST(HandleList, RandomOperationsMatchAModel) {
    // The seed is fixed, so a failure repeats at the same step.
    test::Rng rng{20240611};
    cHandleList l;
    l.SetGrowStep(7);
    // Pairs of handle and data in list order. The handle noted at insertion must keep naming the
    // same data, whatever happens to the other items.
    std::list<std::pair<i32, std::intptr_t>> model;
    std::intptr_t next = 1;
    // Steps to the k-th node; k must be below the model's size.
    auto at = [&](size_t k) {
        auto it = model.begin();
        std::advance(it, k);
        return it;
    };
    for (int step = 0; step < 4000; ++step) {
        const int op = rng.Below(7);
        const std::intptr_t v = next++;
        // An empty model forces an addition, because the other branches pick an existing node with
        // at().
        if (op == 0 || model.empty()) {
            const i32 h = l.AddTail(P(v));
            ASSERT_NE(h, 0);
            model.emplace_back(h, v);
        } else if (op == 1) {
            const i32 h = l.AddHead(P(v));
            model.emplace_front(h, v);
        } else if (op == 2) {
            auto it = at(rng.Below(static_cast<i32>(model.size())));
            const i32 h = l.InsertAfter(it->first, P(v));
            // std::list inserts in front of the iterator given, so going behind `it` means passing
            // its successor.
            model.insert(std::next(it), {h, v});
        } else if (op == 3) {
            auto it = at(rng.Below(static_cast<i32>(model.size())));
            const i32 h = l.InsertBefore(it->first, P(v));
            model.insert(it, {h, v});
        } else if (op == 4 || op == 5) {
            auto it = at(rng.Below(static_cast<i32>(model.size())));
            l.RemoveAt(it->first);
            model.erase(it);
        } else {
            auto it = at(rng.Below(static_cast<i32>(model.size())));
            const bool toHead = rng.OneIn(4);
            auto after = toHead ? model.end() : at(rng.Below(static_cast<i32>(model.size())));
            // With toHead set, `after` is the end iterator and must not be read; index 0 stands
            // for the head instead.
            l.MoveAfter(it->first, toHead ? 0 : after->first);
            if (toHead) {
                model.splice(model.begin(), model, it);
            } else if (after != it) {
                // splice relinks the node itself, so the pair keeps its handle as MoveAfter keeps
                // the index. An item moved behind itself stays put on both sides and is skipped
                // here.
                model.splice(std::next(after), model, it);
            }
        }
        // The check walks every slot, so it runs only now and then, and once more after the loop.
        if (step % 97 == 0) CheckShape(l);
    }
    std::vector<i32> handles;
    for (auto& [h, v] : model) {
        handles.push_back(h);
        EXPECT_EQ(l.GetAt(h), P(v));
    }
    EXPECT_EQ(Forward(l), handles);
    CheckShape(l);
}

// --- pointer arrays ---

namespace {

// Bundles the three variables that the PtrArray functions take by address, since a call may
// replace the block and change the count and the capacity. The destructor hands the block to
// std::free.
struct PtrArray {
    void** items = nullptr;
    i32 count = 0;
    i32 capacity = 0;
    ~PtrArray() { std::free(items); }
    int Grow(i32 n) { return PtrArrayGrow(&items, &count, &capacity, n); }
    int SetCapacity(i32 n) { return PtrArraySetCapacity(&items, &count, &capacity, n); }
    int RemoveAt(i32 n) { return PtrArrayRemoveAt(&items, &count, &capacity, n); }
    void Fill(i32 n) {
        ASSERT_EQ(Grow(n), 1);
        for (i32 i = 0; i < n; ++i) items[i] = P(i + 1);
        // Grow only provides room; the caller sets the count. A failed ASSERT above returns from
        // Fill alone, not from the test that called it.
        count = n;
    }
};

}  // namespace

TEST(PtrArray, GrowAndSetCapacityInStepsOf16) {
    struct Case {
        // `grown` and `set` are the capacities after Grow(n) and SetCapacity(n). Both round n up
        // to a multiple of 16, but Grow never shrinks: from 32 with n = 5 it stays at 32, while
        // SetCapacity goes down to 16.
        i32 capacity, n, grown, set;
    } cases[] = {
        {0, 0, 0, 0},    {0, 1, 16, 16},  {0, 16, 16, 16}, {16, 16, 16, 16}, {16, 17, 32, 32},
        {32, 17, 32, 32}, {32, 5, 32, 16}, {48, 48, 48, 48}, {0, 33, 48, 48},
    };
    for (const Case& c : cases) {
        PtrArray a;
        if (c.capacity) ASSERT_EQ(a.SetCapacity(c.capacity), 1);
        EXPECT_EQ(a.capacity, c.capacity);
        EXPECT_EQ(a.Grow(c.n), 1);
        EXPECT_EQ(a.capacity, c.grown) << c.capacity << " " << c.n;
        PtrArray b;
        if (c.capacity) ASSERT_EQ(b.SetCapacity(c.capacity), 1);
        EXPECT_EQ(b.SetCapacity(c.n), 1);
        EXPECT_EQ(b.capacity, c.set) << c.capacity << " " << c.n;
        if (b.capacity) EXPECT_GE(BlockSize(b.items), static_cast<size_t>(b.capacity) * sizeof(void*));
    }
}

TEST(PtrArray, ContentSurvivesGrowthAndShrinkDropsWhatNoLongerFits) {
    PtrArray a;
    a.Fill(20);
    ASSERT_EQ(a.Grow(100), 1);
    // 100 rounded up to a multiple of 16: 7 * 16 = 112.
    EXPECT_EQ(a.capacity, 112);
    for (i32 i = 0; i < 20; ++i) EXPECT_EQ(a.items[i], P(i + 1));
    ASSERT_EQ(a.SetCapacity(10), 1);
    EXPECT_EQ(a.capacity, 16);
    EXPECT_EQ(a.count, 16);  // a count past the capacity would index beyond the block
    for (i32 i = 0; i < 16; ++i) EXPECT_EQ(a.items[i], P(i + 1));
    ASSERT_EQ(a.SetCapacity(0), 1);
    EXPECT_EQ(a.items, nullptr);
    EXPECT_EQ(a.capacity, 0);
    EXPECT_EQ(a.count, 0);
}

TEST(PtrArray, FailedReallocationKeepsTheArray) {
    PtrArray a;
    a.Fill(16);
    void** items = a.items;
    {
        test::FailAllocations fail;
        EXPECT_EQ(a.Grow(17), 0);
        EXPECT_EQ(a.SetCapacity(64), 0);
        // INT32_MAX rounded up to a multiple of 16 does not fit in an i32, so this request has to
        // be refused.
        EXPECT_EQ(a.Grow(INT32_MAX), 0);
    }
    EXPECT_EQ(a.items, items);
    EXPECT_EQ(a.capacity, 16);
    EXPECT_EQ(a.count, 16);
    EXPECT_EQ(a.items[15], P(16));
}

TEST(PtrArray, RemoveAtMovesDownAndShrinksBy16) {
    PtrArray a;
    a.Fill(5);
    EXPECT_EQ(a.RemoveAt(1), 1);
    EXPECT_EQ(a.count, 4);
    EXPECT_EQ(a.items[0], P(1));
    EXPECT_EQ(a.items[1], P(3));
    EXPECT_EQ(a.items[3], P(5));
    EXPECT_EQ(a.RemoveAt(3), 1);  // the last: nothing moves
    EXPECT_EQ(a.items[2], P(4));
    // Three items are left, so 3 is already one past the last index.
    for (i32 bad : {-1, 3, 100}) EXPECT_EQ(a.RemoveAt(bad), 0) << bad;
    EXPECT_EQ(a.count, 3);
    while (a.count > 0) a.RemoveAt(0);
    EXPECT_EQ(a.capacity, 16);  // from 16 down to 0 the array stays
    EXPECT_NE(a.items, nullptr);

    PtrArray b;
    b.Fill(16);
    // All 16 places are taken, so asking for 17 adds a second step of 16 while the count stays at
    // 16.
    ASSERT_EQ(b.Grow(17), 1);
    ASSERT_EQ(b.capacity, 32);
    b.RemoveAt(0);
    // The block shrinks by 16 once more than 16 places are unused. At 16 items 32 - 16 is not
    // enough; at 15 there are 17 unused.
    EXPECT_EQ(b.capacity, 16);  // 32 − 15 > 16
    EXPECT_EQ(b.count, 15);
    EXPECT_EQ(b.items[0], P(2));
    EXPECT_EQ(b.items[14], P(16));

    PtrArray c;
    c.Fill(40);  // capacity 48
    {
        // Going from 40 down to 31 items first passes the shrink limit at 31, where 48 - 31 = 17.
        // The removals themselves must succeed even though the reallocation fails.
        test::FailAllocations fail;
        while (c.count > 31) c.RemoveAt(c.count - 1);
    }
    EXPECT_EQ(c.capacity, 48);  // the smaller block could not be had: capacity and array stay
    c.RemoveAt(0);
    // With memory available again the next removal catches up: 48 - 30 = 18 places are unused, so
    // one step of 16 is dropped.
    EXPECT_EQ(c.capacity, 32);
    EXPECT_EQ(c.items[0], P(2));
    EXPECT_EQ(c.items[29], P(31));
}
