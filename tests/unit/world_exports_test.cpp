// The context, bank, handle-list and pointer-array entry points reached by number, as callers
// bind them (methods with the platform's member calling convention).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "korvel/bank.h"
#include "korvel/handle_list.h"
#include "runtime/export_table.h"

using namespace korvel;
using korvel::detail::EntryPointAddress;

namespace {

// Nothing checks Fn against the real function: a wrong signature or calling convention is
// undefined behaviour when called. EXPECT is used because ASSERT cannot return from a function
// with a result, so a missing number is reported here and the call through null then crashes.
template <class Fn>
Fn Entry(int number) {
    void* address = EntryPointAddress(number);
    EXPECT_NE(address, nullptr) << "entry point " << number;
    return reinterpret_cast<Fn>(address);
}

// Makes a recognisable pointer value from a small number. It points at no object, so it suits only
// arguments that are stored or compared.
void* P(std::intptr_t v) { return reinterpret_cast<void*>(v); }

}  // namespace

TEST(WorldEntryPoints, ContextAndBanks) {
    auto create = Entry<BankSet* (*)(void*, void*)>(2);
    auto setDepth = Entry<u32 (*)(BankSet*, u32)>(3);
    auto destroy = Entry<void (*)(BankSet*)>(4);
    auto freeBank = Entry<int (*)(BankSet*, i32)>(5);
    auto begin = Entry<int (*)(BankSet*, i32)>(6);
    auto end = Entry<int (*)(BankSet*, i32)>(7);
    auto getEntry = Entry<BankEntryHeader* (*)(BankSet*, i32, u32)>(9);
    auto getCount = Entry<u32 (*)(BankSet*, i32)>(10);
    auto findWorld = Entry<void* (*)(void*)>(15);
    auto copyPalette = Entry<i32 (*)(void*, i32, const BankSet*)>(120);
    auto colour = Entry<u32 (*)(const BankSet*, i32, i32)>(118);
    auto nearest = Entry<i32 (*)(const BankSet*, i32, u32)>(157);
    auto darkest = Entry<i32 (*)(const BankSet*)>(122);

    BankSet* c = create(P(7), nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(setDepth(c, 7), 7u);
    EXPECT_EQ(setDepth(c, 3), 3u);
    // The returned 1 is the entry's number within the bank: numbering starts at 1, as the lookup
    // below shows.
    ASSERT_EQ(AddBankEntry(c, 0, 16, 4, BANK_ZERO_FILL, nullptr), 1u);
    EXPECT_EQ(getCount(c, 0), 1u);
    EXPECT_EQ(getEntry(c, 0, 1), GetBankEntry(c, 0, 1));
    EXPECT_EQ(begin(c, 0), 0);
    // Compared with the whole flags word, so begin must set this flag and no other, and end must
    // leave none.
    EXPECT_EQ(c->banks[0]->flags, BANK_UPDATING);
    EXPECT_EQ(end(c, 0), 0);
    EXPECT_EQ(c->banks[0]->flags, 0u);
    EXPECT_EQ(freeBank(c, 0), 0);
    EXPECT_EQ(getCount(c, 0), 0u);
    EXPECT_EQ(findWorld(P(1)), nullptr);
    // A null first argument is accepted and the result is still 256.
    EXPECT_EQ(copyPalette(nullptr, 3, c), 256);
    EXPECT_EQ(colour(c, 3, 255), Rgb(255, 255, 255));
    // An exact match exists at index 246, the place of this cream colour among the Windows static
    // palette entries.
    EXPECT_EQ(nearest(c, 3, Rgb(255, 251, 240)), 246);
    EXPECT_EQ(darkest(nullptr), 4);
    destroy(c);
    destroy(nullptr);
}

TEST(WorldEntryPoints, HandleListThroughItsMethods) {
    using Ctor = void*(KORVEL_THISCALL*)(void*);
    using Dtor = void(KORVEL_THISCALL*)(void*);
    using Step = i32(KORVEL_THISCALL*)(void*, i32);
    using Walk = void*(KORVEL_THISCALL*)(void*, i32*);
    using At = void*(KORVEL_THISCALL*)(void*, i32);
    using Put = void(KORVEL_THISCALL*)(void*, i32, void*);
    using Grow = int(KORVEL_THISCALL*)(void*);
    using Find = i32(KORVEL_THISCALL*)(void*, const void*);
    using Add = i32(KORVEL_THISCALL*)(void*, void*);
    using Insert = i32(KORVEL_THISCALL*)(void*, i32, void*);
    using Move = void(KORVEL_THISCALL*)(void*, i32, i32);
    using Remove = i32(KORVEL_THISCALL*)(void*, i32);
    using Clear = void(KORVEL_THISCALL*)(void*);

    // Raw memory, as a caller embeds the list in its own record.
    alignas(8) unsigned char raw[sizeof(cHandleList) + 8];
    // The filler makes a field the constructor forgets hold rubbish instead of a lucky zero, and
    // marks the bytes behind the object.
    std::memset(raw, 0xCC, sizeof raw);
    EXPECT_EQ(Entry<Ctor>(255)(raw), raw);
    auto* l = reinterpret_cast<cHandleList*>(raw);
    EXPECT_EQ(l->growStep, 32);
    EXPECT_EQ(raw[sizeof(cHandleList)], 0xCC);  // nothing written past the object
    EXPECT_EQ(Entry<Step>(723)(raw, 4), 4);
    EXPECT_EQ(Entry<Grow>(335)(raw), 1);
    const i32 b = Entry<Add>(333)(raw, P('b'));
    const i32 a = Entry<Add>(330)(raw, P('a'));
    // Add and Insert return slot numbers, which stay valid while other items move. As only a is
    // moved afterwards, the final order shows that 596 inserts after the given slot and 599 before
    // it.
    const i32 d = Entry<Insert>(596)(raw, b, P('d'));
    const i32 c = Entry<Insert>(599)(raw, d, P('c'));
    Entry<Move>(634)(raw, a, d);  // b c d a
    EXPECT_EQ(Entry<Find>(449)(raw, P('c')), c);
    // Entry 536 returns the item in slot i and advances i to the next slot; slot 0 means the end.
    i32 i = l->head;
    std::string order;
    while (i != 0) order += static_cast<char>(reinterpret_cast<std::intptr_t>(Entry<Walk>(536)(raw, &i)));
    EXPECT_EQ(order, "bcda");
    i = l->tail;
    EXPECT_EQ(Entry<Walk>(562)(raw, &i), P('a'));
    // Entry 562 walks the other way: from the tail it returned a and stepped back to d.
    EXPECT_EQ(i, d);
    Entry<Put>(720)(raw, c, P('C'));
    EXPECT_EQ(Entry<At>(469)(raw, c), P('C'));
    const i32 freeCount = l->freeCount;
    // The result is the new number of free slots, so the old one has to be read first.
    EXPECT_EQ(Entry<Remove>(688)(raw, c), freeCount + 1);
    Entry<Clear>(686)(raw);
    EXPECT_EQ(l->capacity, 0);
    // Clearing drops the slots but keeps the step of 4 set through 723; it does not return to the
    // constructor's 32.
    EXPECT_EQ(l->growStep, 4);
    // The list is usable again after clearing, and this gives the destructor an array to free. Raw
    // memory gets no automatic destructor call.
    Entry<Add>(333)(raw, P(1));
    Entry<Dtor>(281)(raw);  // frees the slot array (a leak checker would see it otherwise)
}

TEST(WorldEntryPoints, PointerArrays) {
    using Fn = int (*)(void***, i32*, i32*, i32);
    void** items = nullptr;
    i32 count = 0, capacity = 0;
    EXPECT_EQ(Entry<Fn>(395)(&items, &count, &capacity, 17), 1);
    // Capacity is rounded up to a multiple of 16: 17 gives 32, and 40 gives 48 further down.
    EXPECT_EQ(capacity, 32);
    for (int k = 0; k < 3; ++k) items[k] = P(k + 1);
    // Reserving leaves the count alone, so the test sets it after filling the slots.
    count = 3;
    EXPECT_EQ(Entry<Fn>(397)(&items, &count, &capacity, 0), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(capacity, 16);  // 32 − 2 > 16
    // Removing index 0 moves the rest down in order: 1, 2, 3 becomes 2, 3.
    EXPECT_EQ(items[0], P(2));
    EXPECT_EQ(Entry<Fn>(396)(&items, &count, &capacity, 40), 1);
    EXPECT_EQ(capacity, 48);
    EXPECT_EQ(items[1], P(3));
    // The array belongs to the caller, who releases it with the C runtime's free.
    std::free(items);
}
