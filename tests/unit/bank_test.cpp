/*
 * Exercises contexts made by CreateBankSet, the numbered banks of entries they hold, and the
 * palette queries answered through them. Most tests build a Context, call free functions on its
 * pointer, and compare the results with the record's own fields; the Context destructor then hands
 * the record back. Entries are named by handles that start at 1, and 0 is the failure result of
 * adding or placing one. Created contexts are listed in one shared handle list, so tests compare
 * its size with a count taken beforehand. Allocation failures are injected by a FailAllocations
 * object and last for the braces around it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "korvel/bank.h"
#include "korvel/lifetime.h"
#include "korvel/memory.h"
#include "korvel/surface.h"
#include "platform/plat.h"
#include "support/test_support.h"
#include "surface/palette.h"
#include "surface/surface_classes.h"
#include "surface/pixel_routines.h"
#include "world/bankset_internal.h"

using namespace korvel;

namespace {

// A context that is destroyed at the end of the scope.
struct Context {
    // Null when creation failed, so tests assert on it before going through the arrow operator.
    // The destructor passes it on unchecked, because DestroyBankSet accepts null.
    BankSet* c;
    // The instance value is an arbitrary marker that tests read back from the record. A null
    // palette selects the default one.
    explicit Context(void* palette = nullptr) : c(CreateBankSet(reinterpret_cast<void*>(0x1234), palette)) {}
    ~Context() { DestroyBankSet(c); }
    BankSet* operator->() const { return c; }
};

// The fixed part of 24 bytes is the 16-byte entry header plus 8 bytes of its own, and the data
// follows it. The result is the new handle, or 0 when the entry could not be made.
u32 Add(BankSet* c, i32 bank, u32 data = 8) { return AddBankEntry(c, bank, 24, data, BANK_ZERO_FILL, nullptr); }

i32 ListedContexts() {
    // Slots in use are the capacity less the free ones, so a list of 32 slots with 30 free holds 2
    // contexts. The reference matters: the count must come from the live list.
    cHandleList& list = detail::ContextList();
    return list.capacity - list.freeCount;
}

// Reads raw bytes at an offset instead of a named field, so a field that moved in the declaration
// is noticed. The type argument sets the width read, and memcpy keeps the read valid whatever the
// alignment of the offset.
template <class T>
T Read(const BankSet* c, size_t offset) {
    T v;
    std::memcpy(&v, reinterpret_cast<const u8*>(c) + offset, sizeof v);
    return v;
}

}  // namespace

// --- contexts ---

TEST(BankSet, CreationFillsTheRecordAndListsTheContext) {
    const i32 before = ListedContexts();
    Context ctx;
    ASSERT_NE(ctx.c, nullptr);
    EXPECT_EQ(ListedContexts(), before + 1);
    // Find gives 0 for a pointer that is not in the list, so a nonzero result means the context
    // was registered.
    EXPECT_NE(detail::ContextList().Find(ctx.c), 0);
    EXPECT_EQ(ctx->instance, reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(ctx->depthCode, 3);
    EXPECT_EQ(ctx->state, 0);
    // Creating a context makes no bank tables; the first entry put into a bank makes its table.
    for (BankTable* t : ctx->banks) EXPECT_EQ(t, nullptr);
    EXPECT_EQ(ctx->masterVolume, 100);
    EXPECT_EQ(ctx->masterPan, 0);
    EXPECT_EQ(ctx->channelCount, 32);
    for (const BankSoundChannel& ch : ctx->channels) {
        EXPECT_EQ(ch.volume, 100);
        EXPECT_EQ(ch.pan, 0);
        EXPECT_TRUE(ch.handle == 0 && ch.name == nullptr && ch.flags == 0 && ch.sound == nullptr && ch.extra == 0);
    }
    EXPECT_EQ(ctx->musicDevice, -1);
    const BankMusicState& m = ctx->music;
    EXPECT_TRUE(m.piece == nullptr && m.flags == 0 && m.window == nullptr && m.loopsLeft == 0 && m.paused == 0 &&
                m.pausedPosition == 0 && m.name == nullptr);
    EXPECT_EQ(ctx->worlds.head, 0);
    EXPECT_EQ(ctx->worlds.growStep, 32);

    // The default palette, its darkest index, and an 8-bit prototype that shares the record.
    PaletteRecord* def = FindOrCreatePalette(DefaultPalette());
    // Equal pointers show that the context shares the one record for these colours instead of
    // owning a copy. The lookup takes a hold of its own, which has to be released again; the
    // context's hold keeps the record alive for the checks that follow.
    EXPECT_EQ(ctx->palette, def);
    ReleasePalette(def);
    ASSERT_NE(ctx->palette, nullptr);
    EXPECT_EQ(ctx->darkestIndex, ctx->palette->darkestIndex);
    ASSERT_NE(ctx->prototype, nullptr);
    EXPECT_EQ(ctx->prototype->GetDepth(), 8);
    EXPECT_EQ(ctx->prototype->GetPalette(), ctx->palette);
}

#if KORVEL_ABI32
// Callers read the record by its 32-bit offsets.
TEST(BankSet, FieldsSitAtTheirOffsets) {
    Context ctx;
    ASSERT_NE(ctx.c, nullptr);
    // An entry in bank 2 gives that bank a table, so its pointer at 16 + 2 * 4 = 24 is nonzero and
    // can be told from the pointer of an empty bank.
    ASSERT_EQ(Add(ctx.c, 2), 1u);
    EXPECT_EQ(Read<u32>(ctx.c, 0), 0x1234u);
    EXPECT_EQ(Read<u16>(ctx.c, 4), 3);
    EXPECT_EQ(Read<u16>(ctx.c, 6), 0);
    EXPECT_EQ(Read<i32>(ctx.c, 8), ctx->palette->darkestIndex);
    EXPECT_EQ(Read<u32>(ctx.c, 12), reinterpret_cast<u32>(ctx->palette));
    EXPECT_EQ(Read<u32>(ctx.c, 16 + 2 * 4), reinterpret_cast<u32>(ctx->banks[2]));
    EXPECT_EQ(Read<u32>(ctx.c, 16), 0u);
    // The pointers of banks 0 to 5 take offsets 16 to 39, and the two words after them are zero
    // here.
    EXPECT_EQ(Read<u32>(ctx.c, 40) | Read<u32>(ctx.c, 44), 0u);
    EXPECT_EQ(Read<u32>(ctx.c, 48), reinterpret_cast<u32>(ctx->prototype));
    EXPECT_EQ(Read<i32>(ctx.c, 52), 100);
    EXPECT_EQ(Read<i32>(ctx.c, 56), 0);
    EXPECT_EQ(Read<i32>(ctx.c, 60), 32);
    for (int k = 0; k < 32; ++k) {
        // Channel records are 28 bytes each and start at 64, with volume at 16 and pan at 20
        // inside them. Channel 1 therefore has its volume at 64 + 28 + 16 = 108, and the 32
        // channels end at 64 + 896 = 960, where the music device begins.
        EXPECT_EQ(Read<i32>(ctx.c, 64 + 28 * k + 16), 100) << k;
        EXPECT_EQ(Read<i32>(ctx.c, 64 + 28 * k + 20), 0) << k;
    }
    EXPECT_EQ(Read<i32>(ctx.c, 960), -1);
    EXPECT_EQ(Read<i32>(ctx.c, 992 + 24), 32);  // the world list's grow step

    // A bank table: count, capacity, flags, zero, then the entry pointers.
    const auto* table = reinterpret_cast<const u32*>(ctx->banks[2]);
    EXPECT_EQ(table[0], 1u);
    EXPECT_EQ(table[1], 256u);
    // Four 32-bit words come before the pointers, so handle 1 is word 4 and handle h is word 3 +
    // h.
    EXPECT_EQ(table[4], reinterpret_cast<u32>(GetBankEntry(ctx.c, 2, 1)));
    FreeBank(ctx.c, 2);
}
#endif

TEST(BankSet, CreationFromAGdiPaletteReadsItsEntries) {
    LogPalette256 table{};
    table.version = 0x300;
    table.count = 256;
    // The three components run differently, so swapped channels or shifted indices show up. Blue
    // wraps at 256: entry 40 is red 40, green 215 and blue 280 - 256 = 24.
    for (int i = 0; i < 256; ++i) table.entries[i] = PaletteEntry{u8(i), u8(255 - i), u8(i * 7), 0};
    table.entries[0] = PaletteEntry{0, 0, 0, 0};
    // The cast works because the table has the layout of a LOGPALETTE, which declares one trailing
    // entry and is followed in memory by as many as its count says.
    plat::HPALETTE handle = plat::CreatePalette(reinterpret_cast<const plat::LOGPALETTE*>(&table));
    ASSERT_NE(handle, nullptr);
    {
        // Without its palette record there is no context.
        const i32 before = ListedContexts();
        // The predicate picks its victim by size, so other allocations still succeed and creation
        // fails partway. The unchanged list count shows that the half-made context did not stay
        // registered.
        test::FailAllocations fail([](size_t, size_t size) { return size == sizeof(PaletteRecord); });
        EXPECT_EQ(CreateBankSet(nullptr, handle), nullptr);
        EXPECT_EQ(ListedContexts(), before);
    }
    {
        Context ctx(handle);
        ASSERT_NE(ctx.c, nullptr);
        ASSERT_NE(ctx->palette, nullptr);
        // Starts at 1 because entry 0 was overwritten with black after the ramp was filled and
        // does not follow the formula.
        for (int i = 1; i < 256; ++i) EXPECT_EQ(GetContextPaletteColor(ctx.c, 3, i), Rgb(i, 255 - i, u8(i * 7))) << i;
        EXPECT_EQ(ctx->prototype->GetPalette(), ctx->palette);
        // The handle stays the caller's: the record neither adopts nor deletes it.
        void* own = ctx->palette->gdiPalette;  // a packed field: read it into a local
        EXPECT_NE(own, handle);
    }
    plat::PALETTEENTRY e{};
    EXPECT_EQ(plat::GetPaletteEntries(handle, 5, 1, &e), 1u);  // still alive after the context went
    plat::DeleteObject(handle);
}

TEST(BankSet, EveryAllocationFailureGivesNullAndLeavesTheListAsItWas) {
    const i32 before = ListedContexts();
    bool made = false;
    // Moves the failure one allocation later on each pass until creation succeeds. The bound of 64
    // ends the loop even if that does not happen, and the check on made after it then reports the
    // problem.
    for (size_t failAt = 0; !made && failAt < 64; ++failAt) {
        BankSet* c;
        {
            // Two attempts in a row fail, so a retry straight after the first failure fails as
            // well. The inner braces end the injection before the checks and DestroyBankSet run.
            test::FailAllocations fail([failAt](size_t attempt, size_t) { return attempt == failAt || attempt == failAt + 1; });
            c = CreateBankSet(nullptr, nullptr);
        }
        if (c == nullptr) {
            EXPECT_EQ(ListedContexts(), before) << failAt;
            continue;
        }
        made = true;
        EXPECT_NE(c->prototype, nullptr);
        EXPECT_EQ(ListedContexts(), before + 1);
        DestroyBankSet(c);
    }
    EXPECT_TRUE(made);
    EXPECT_EQ(ListedContexts(), before);
}

TEST(BankSet, DestructionFreesTheBanksAndEmptiesTheList) {
    cHandleList& list = detail::ContextList();
    const i32 before = ListedContexts();
    BankSet* a = CreateBankSet(nullptr, nullptr);
    BankSet* b = CreateBankSet(nullptr, nullptr);
    ASSERT_TRUE(a && b);
    // Bank 4 is left out, so destruction also meets a bank without a table. 300 entries are more
    // than the 256 a first table holds, so the tables being freed have already grown once.
    for (i32 bank : {0, 1, 2, 3, 5}) {
        for (int i = 0; i < 300; ++i) ASSERT_NE(Add(a, bank), 0u);
        AddBankRef(a, bank, 7);  // a live extra reference does not keep anything alive past the context
    }
    DestroyBankSet(a);  // every bank goes with it (under a leak checker nothing is left behind)
    EXPECT_EQ(list.Find(a), 0);
    EXPECT_NE(list.Find(b), 0);
    DestroyBankSet(b);
    EXPECT_EQ(ListedContexts(), before);
    // This can be checked only if no other context was listed at the start, since any remaining
    // one still needs the array.
    if (before == 0) EXPECT_TRUE(list.items == nullptr);  // the last context frees the slot array
    DestroyBankSet(nullptr);
}

TEST(BankSet, DestructionIsNotReentered) {
    Context ctx;
    ASSERT_NE(ctx.c, nullptr);
    ASSERT_EQ(Add(ctx.c, 0), 1u);
    // Sets by hand the state a context has while it is being destroyed. The flag must be cleared
    // again before the scope ends, or the destructor's own DestroyBankSet call would also return
    // at once and leave the record listed.
    ctx->state |= BANKSET_DESTROYING;
    DestroyBankSet(ctx.c);  // returns at once: the record is still whole
    EXPECT_NE(detail::ContextList().Find(ctx.c), 0);
    EXPECT_NE(GetBankEntry(ctx.c, 0, 1), nullptr);
    ctx->state &= ~BANKSET_DESTROYING;
}

TEST(BankSet, DepthRequests) {
    Context ctx;
    ASSERT_NE(ctx.c, nullptr);
    const u32 screen = static_cast<u32>(GetScreenDepthCode());
    // Request 0 follows the screen, but only when the screen's code is one of the five accepted
    // ones; otherwise the result is 3, the code a new context starts with.
    const u32 screenCode = (screen == 3 || screen == 4 || screen == 6 || screen == 7 || screen == 8) ? screen : 3;
    // The device flag takes the depth of the DirectDraw surfaces, when DirectDraw is there.
    u32 deviceCode = 4;
    if (detail::IsDirectDrawUsable()) {
        cSurface* device = nullptr;
        GetSurfacePrototype(&device, 32, 1, 2);
        ASSERT_NE(device, nullptr);
        // The stored code keeps 0x20 beside the depth, so a device depth of code 4 is expected as
        // 0x24. Without a usable DirectDraw the plain code 4 is expected.
        deviceCode = static_cast<u32>(DepthCodeOfBits(device->GetDepth())) | 0x20;
    }
    // The depth is chosen by the low four bits of a request: 0x14 gives 4 and 0x108 gives 8, the
    // higher bits being dropped. Codes without support, such as 1, 5 or 15, fall back to 3. One
    // context runs through all rows, so each request starts from the depth the previous row left.
    struct Case {
        u32 request, code;
    } cases[] = {
        {4, 4},    {6, 6},     {7, 7},     {8, 8},      {3, 3},  {1, 3}, {2, 3}, {5, 3}, {9, 3}, {15, 3},
        {0x14, 4}, {0x108, 8}, {0, screenCode}, {0x24, deviceCode},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SetBankSetDepth(ctx.c, c.request), c.code) << c.request;
        EXPECT_EQ(ctx->depthCode, c.code) << c.request;
        ASSERT_NE(ctx->prototype, nullptr);
        // The mask removes the device bit, which is no part of the depth code that gives the bit
        // count.
        EXPECT_EQ(ctx->prototype->GetDepth(), BitsOfDepthCode(static_cast<int>(c.code & 0xF))) << c.request;
    }
    SetBankSetDepth(ctx.c, 3);
    EXPECT_EQ(ctx->prototype->GetPalette(), ctx->palette);  // an 8-bit prototype gets the context's palette
    EXPECT_EQ(SetBankSetDepth(nullptr, 4), 0u);
}

TEST(BankSet, DepthChangeThatCannotMakeItsPrototypeKeepsTheOldOne) {
    Context ctx;
    ASSERT_NE(ctx.c, nullptr);
    // Kept so that the pointer can be compared after the failed change: the old prototype must
    // survive until a new one exists.
    cSurface* old = ctx->prototype;
    {
        test::FailAllocations fail;
        // The return value is the code in force afterwards, so the failed request for 8 reports
        // the 3 that was kept. A caller finds out about the failure by comparing it with what was
        // asked for.
        EXPECT_EQ(SetBankSetDepth(ctx.c, 8), 3u);
    }
    EXPECT_EQ(ctx->depthCode, 3);
    EXPECT_EQ(ctx->prototype, old);
    EXPECT_EQ(ctx->prototype->GetDepth(), 8);
}

TEST(BankSet, FindWorldByWindowSearchesEveryContext) {
    // Takes the place of a world for the search, so its two pointers must lie where the search
    // reads a world's window. Keep this layout in step with the real one.
    struct FakeWorld {
        BankSet* context;
        void* window;
    };
    Context a, b;
    ASSERT_TRUE(a.c && b.c);
    FakeWorld w1{a.c, reinterpret_cast<void*>(0x100)}, w2{b.c, reinterpret_cast<void*>(0x200)},
        w3{b.c, reinterpret_cast<void*>(0x300)};
    a->worlds.AddTail(&w1);
    b->worlds.AddTail(&w2);
    b->worlds.AddTail(&w3);
    EXPECT_EQ(FindWorldByWindow(reinterpret_cast<void*>(0x100)), &w1);
    // The third world is second in its list and belongs to the second context, so finding it takes
    // a walk past both the first context and the first item.
    EXPECT_EQ(FindWorldByWindow(reinterpret_cast<void*>(0x300)), &w3);
    EXPECT_EQ(FindWorldByWindow(reinterpret_cast<void*>(0x400)), nullptr);
    // The lists hold pointers to locals that go out of scope before the contexts do, because they
    // were declared later. Emptying the lists keeps the contexts from being destroyed with
    // dangling worlds.
    a->worlds.RemoveAll();
    b->worlds.RemoveAll();
    EXPECT_EQ(FindWorldByWindow(reinterpret_cast<void*>(0x100)), nullptr);
}

// --- banks ---

TEST(Banks, FirstEntryMakesATableOf256AndHandleOne) {
    Context ctx;
    ASSERT_NE(ctx.c, nullptr);
    EXPECT_EQ(GetBankCount(ctx.c, 0), 0u);
    ASSERT_EQ(AddBankEntry(ctx.c, 0, 56, 100, BANK_ZERO_FILL, nullptr), 1u);
    const BankTable* t = ctx->banks[0];
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->capacity, 256u);
    EXPECT_EQ(t->count, 1u);
    EXPECT_EQ(GetBankCount(ctx.c, 0), 1u);
    BankEntryHeader* e = GetBankEntry(ctx.c, 0, 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->headerSize, 56u);
    EXPECT_EQ(e->dataSize, 100u);
    EXPECT_EQ(e->refCount, 1);
    EXPECT_EQ(e->checksum, 0u);
    const u8* bytes = reinterpret_cast<const u8*>(e);
    // The entry spans 56 + 100 = 156 bytes. The first 16 are the header, whose fields are checked
    // one by one above, so the zero check starts after them.
    for (int i = 16; i < 156; ++i) EXPECT_EQ(bytes[i], 0) << i;
    // ((56 + 100 + 15) & ~7) = 168: at least 8 spare bytes past the data.
    EXPECT_GE(BlockSize(e), 168u);
    // Without the zero-fill flag only the fixed part is cleared.
    ASSERT_EQ(AddBankEntry(ctx.c, 0, 40, 4, 0, nullptr), 2u);
    e = GetBankEntry(ctx.c, 0, 2);
    // Stops at 40, the end of the fixed part. The 4 data bytes behind it have no promised value
    // without the flag, so they are not looked at.
    for (int i = 16; i < 40; ++i) EXPECT_EQ(reinterpret_cast<const u8*>(e)[i], 0) << i;
    EXPECT_EQ(e->refCount, 1);
}

TEST(Banks, AFreedHandleIsReusedAndTheCountStays) {
    Context ctx;
    ASSERT_NE(ctx.c, nullptr);
    for (u32 h = 1; h <= 3; ++h) ASSERT_EQ(Add(ctx.c, 5), h);
    EXPECT_EQ(ReleaseBankEntry(ctx.c, 5, 2), 0);
    EXPECT_EQ(GetBankEntry(ctx.c, 5, 2), nullptr);
    // The count is the highest handle handed out and not the number of live entries. Handles are
    // positions in the table, so closing the gap would change the meaning of handle 3. The next
    // add fills slot 2 before a new handle 4 is made.
    EXPECT_EQ(GetBankCount(ctx.c, 5), 3u);
    EXPECT_EQ(Add(ctx.c, 5), 2u);
    EXPECT_EQ(Add(ctx.c, 5), 4u);
    // Banks are independent.
    EXPECT_EQ(Add(ctx.c, 1), 1u);
}

TEST(Banks, TheTableGrowsBy256AndKeepsItsEntries) {
    Context ctx;
    ASSERT_NE(ctx.c, nullptr);
    std::vector<BankEntryHeader*> entries;
    for (u32 h = 1; h <= 256; ++h) {
        ASSERT_EQ(Add(ctx.c, 0), h);
        entries.push_back(GetBankEntry(ctx.c, 0, h));
    }
    // Sets a flag before the growth so that a table rebuilt with a fresh header would be noticed.
    BeginBankUpdate(ctx.c, 0);
    EXPECT_EQ(ctx->banks[0]->capacity, 256u);
    ASSERT_EQ(Add(ctx.c, 0), 257u);
    EXPECT_EQ(ctx->banks[0]->capacity, 512u);
    EXPECT_EQ(ctx->banks[0]->flags, BANK_UPDATING);  // the header moves with the table
    // Growth replaces the array of pointers only. The entry blocks keep their addresses, so
    // pointers obtained from GetBankEntry earlier remain usable.
    for (u32 h = 1; h <= 256; ++h) EXPECT_EQ(GetBankEntry(ctx.c, 0, h), entries[h - 1]) << h;
    EndBankUpdate(ctx.c, 0);
    EXPECT_EQ(ctx->banks[0]->flags, 0u);
}

TEST(Banks, PutPlacesAtAChosenHandleAndKeepsTheReferenceCount) {
    Context ctx;
    ASSERT_NE(ctx.c, nullptr);
    ASSERT_EQ(PutBankEntry(ctx.c, 2, 1000, 60, 16, BANK_ZERO_FILL, nullptr), 1000u);
    // A first table made for a high handle gets exactly that many slots, not the next multiple of
    // 256, which would be 1024. Rounding applies when an existing table grows.
    EXPECT_EQ(ctx->banks[2]->capacity, 1000u);
    EXPECT_EQ(GetBankCount(ctx.c, 2), 1000u);
    EXPECT_EQ(GetBankEntry(ctx.c, 2, 1000)->refCount, 0);  // an empty slot had no references
    EXPECT_EQ(GetBankEntry(ctx.c, 2, 1000)->headerSize, 60u);
    EXPECT_EQ(GetBankEntry(ctx.c, 2, 999), nullptr);

    // Into an occupied slot: the new block takes over the old one's count.
    ASSERT_EQ(Add(ctx.c, 2), 1u);
    // Add took slot 1, the lowest empty one, although the count is already 1000. Its one reference
    // and these two make the 3 that the replacement block has to carry on.
    AddBankRef(ctx.c, 2, 1);
    AddBankRef(ctx.c, 2, 1);
    ASSERT_EQ(PutBankEntry(ctx.c, 2, 1, 60, 32, BANK_ZERO_FILL, nullptr), 1u);
    EXPECT_EQ(GetBankEntry(ctx.c, 2, 1)->refCount, 3);
    EXPECT_EQ(GetBankEntry(ctx.c, 2, 1)->dataSize, 32u);

    // Beyond the capacity: the next multiple of 256 that holds the handle.
    ASSERT_EQ(PutBankEntry(ctx.c, 2, 1025, 60, 0, BANK_ZERO_FILL, nullptr), 1025u);
    // 1025 needs a fifth step of 256, since four give 1024, and 5 * 256 = 1280.
    EXPECT_EQ(ctx->banks[2]->capacity, 1280u);
    EXPECT_EQ(GetBankCount(ctx.c, 2), 1025u);
    EXPECT_NE(GetBankEntry(ctx.c, 2, 1000), nullptr);
    // Below the count and within the capacity: no growth.
    ASSERT_EQ(PutBankEntry(ctx.c, 2, 5, 60, 0, BANK_ZERO_FILL, nullptr), 5u);
    EXPECT_EQ(ctx->banks[2]->capacity, 1280u);
    EXPECT_EQ(GetBankCount(ctx.c, 2), 1025u);
    FreeBank(ctx.c, 2);
}

TEST(Banks, InvalidArguments) {
    Context ctx;
    ASSERT_NE(ctx.c, nullptr);
    ASSERT_EQ(Add(ctx.c, 0), 1u);
    ASSERT_EQ(Add(ctx.c, 0), 2u);
    ReleaseBankEntry(ctx.c, 0, 2);  // slot 2 empty, count 2
    // Each row is tried on three functions. Release separates two cases: -1 for a context, bank or
    // handle that does not exist, and 0 for a slot within the count that is empty. The other two
    // functions report both cases alike, with null or 0.
    struct Case {
        BankSet* context;
        i32 bank;
        u32 handle;
        i32 release;  // ReleaseBankEntry
        bool entry;   // GetBankEntry / AddBankRef succeed
    } cases[] = {
        {nullptr, 0, 1, -1, false}, {ctx.c, 6, 1, -1, false}, {ctx.c, -1, 1, -1, false},
        {ctx.c, 0, 0, -1, false},   {ctx.c, 3, 1, -1, false},  // no table
        {ctx.c, 0, 3, -1, false},   // above the count, below the capacity
        {ctx.c, 0, 2, 0, false},    // empty slot
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReleaseBankEntry(c.context, c.bank, c.handle), c.release) << c.bank << " " << c.handle;
        EXPECT_EQ(GetBankEntry(c.context, c.bank, c.handle), nullptr) << c.bank << " " << c.handle;
        EXPECT_EQ(AddBankRef(c.context, c.bank, c.handle), 0) << c.bank << " " << c.handle;
    }
    // The banks are 0 to 5, so these are the nearest invalid numbers on either side. FreeBank
    // returns nothing, so for it the test is that the call does no harm.
    for (i32 bank : {-1, 6}) {
        EXPECT_EQ(AddBankEntry(ctx.c, bank, 24, 0, BANK_ZERO_FILL, nullptr), 0u);
        EXPECT_EQ(PutBankEntry(ctx.c, bank, 1, 24, 0, BANK_ZERO_FILL, nullptr), 0u);
        EXPECT_EQ(GetBankCount(ctx.c, bank), 0u);
        FreeBank(ctx.c, bank);
        EXPECT_EQ(BeginBankUpdate(ctx.c, bank), 0);
    }
    EXPECT_EQ(AddBankEntry(nullptr, 0, 24, 0, BANK_ZERO_FILL, nullptr), 0u);
    EXPECT_EQ(PutBankEntry(ctx.c, 0, 0, 24, 0, BANK_ZERO_FILL, nullptr), 0u);
    // A fixed part smaller than the header it must hold is refused.
    EXPECT_EQ(AddBankEntry(ctx.c, 0, 8, 64, BANK_ZERO_FILL, nullptr), 0u);
    EXPECT_EQ(PutBankEntry(ctx.c, 0, 4, 0, 0, BANK_ZERO_FILL, nullptr), 0u);
    // Sizes whose block would pass what a 32-bit heap can hold.
    EXPECT_EQ(AddBankEntry(ctx.c, 0, 16, 0xFFFFFFF8u, BANK_ZERO_FILL, nullptr), 0u);
    // In 32-bit arithmetic 16 + 0xFFFFFFF8 wraps to 8, and rounding handle 0xFFFFFFFF up to a
    // multiple of 256 wraps to 0. Without a range check such requests would get tiny blocks
    // instead of being refused.
    EXPECT_EQ(PutBankEntry(ctx.c, 0, 0xFFFFFFFFu, 16, 0, BANK_ZERO_FILL, nullptr), 0u);
    // Still 2, so none of the refused calls above took a slot or raised the count, including the
    // one for handle 4.
    EXPECT_EQ(GetBankCount(ctx.c, 0), 2u);
    FreeBank(nullptr, 0);
    EXPECT_EQ(EndBankUpdate(nullptr, 0), 0);
}

TEST(Banks, ReferencesCountDownToTheFree) {
    Context ctx;
    ASSERT_NE(ctx.c, nullptr);
    ASSERT_EQ(Add(ctx.c, 0), 1u);
    EXPECT_EQ(AddBankRef(ctx.c, 0, 1), 2);
    EXPECT_EQ(AddBankRef(ctx.c, 0, 1), 3);
    EXPECT_EQ(ReleaseBankEntry(ctx.c, 0, 1), 2);
    EXPECT_EQ(ReleaseBankEntry(ctx.c, 0, 1), 1);
    EXPECT_NE(GetBankEntry(ctx.c, 0, 1), nullptr);
    EXPECT_EQ(ReleaseBankEntry(ctx.c, 0, 1), 0);
    EXPECT_EQ(GetBankEntry(ctx.c, 0, 1), nullptr);
    // The last real release also returned 0, so 0 means that no entry is left in the slot, not
    // that this call freed one.
    EXPECT_EQ(ReleaseBankEntry(ctx.c, 0, 1), 0);  // now an empty slot
    EXPECT_EQ(GetBankCount(ctx.c, 0), 1u);

    // An entry placed with no references goes at its first release.
    ASSERT_EQ(PutBankEntry(ctx.c, 0, 3, 24, 0, BANK_ZERO_FILL, nullptr), 3u);
    EXPECT_EQ(ReleaseBankEntry(ctx.c, 0, 3), 0);
    EXPECT_EQ(GetBankEntry(ctx.c, 0, 3), nullptr);
}

TEST(Banks, ASourceBlockIsCopiedWithItsHeader) {
    Context ctx;
    ASSERT_NE(ctx.c, nullptr);
    u8 source[40];
    for (int i = 0; i < 40; ++i) source[i] = u8(i * 3 + 1);
    BankEntryHeader h{999, 999, 5, 0xABCD};  // sizes that do not describe the block
    std::memcpy(source, &h, sizeof h);
    ASSERT_EQ(AddBankEntry(ctx.c, 1, 24, 16, BANK_ZERO_FILL, source), 1u);
    const BankEntryHeader* e = GetBankEntry(ctx.c, 1, 1);
    // Compares 24 bytes: the 8 of the fixed part that follow the header, then the 16 of data.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const u8*>(e) + 16, source + 16, 24), 0);
    EXPECT_EQ(e->headerSize, 24u);  // the block's own sizes, whatever the source said
    EXPECT_EQ(e->dataSize, 16u);
    EXPECT_EQ(e->refCount, 5);
    EXPECT_EQ(e->checksum, 0xABCDu);
    ASSERT_EQ(PutBankEntry(ctx.c, 1, 1, 24, 16, BANK_ZERO_FILL, source), 1u);
    EXPECT_EQ(GetBankEntry(ctx.c, 1, 1)->refCount, 5);  // the slot's count, not the source's
    ASSERT_EQ(PutBankEntry(ctx.c, 1, 2, 24, 16, BANK_ZERO_FILL, source), 2u);
    // The source says 5 and the empty slot has no references, so the 0 shows which of them
    // PutBankEntry follows. AddBankEntry, in contrast, took the 5 from the source.
    EXPECT_EQ(GetBankEntry(ctx.c, 1, 2)->refCount, 0);
}

TEST(Banks, FailedAllocationsLeaveTheBankUnchanged) {
    Context ctx;
    ASSERT_NE(ctx.c, nullptr);
    {
        test::FailAllocations fail;
        EXPECT_EQ(Add(ctx.c, 0), 0u);
        EXPECT_EQ(PutBankEntry(ctx.c, 0, 9, 24, 0, BANK_ZERO_FILL, nullptr), 0u);
    }
    EXPECT_EQ(ctx->banks[0], nullptr);  // no table was left behind
    // The entry block is had but the table cannot be made.
    {
        // Splits the two allocations by size. A table of 256 pointers takes more than 1000 bytes
        // even with 4-byte pointers, while the entry block is far smaller, so the entry is had
        // first and has to be given up again.
        test::FailAllocations fail([](size_t, size_t size) { return size > 1000; });
        EXPECT_EQ(Add(ctx.c, 0), 0u);
    }
    EXPECT_EQ(ctx->banks[0], nullptr);

    // Fills the table exactly, so the next add cannot succeed without a larger one.
    for (int i = 0; i < 256; ++i) ASSERT_NE(Add(ctx.c, 0), 0u);
    BankTable* table = ctx->banks[0];
    ASSERT_EQ(AddBankRef(ctx.c, 0, 10), 2);
    BankEntryHeader* ten = GetBankEntry(ctx.c, 0, 10);
    {
        test::FailAllocations fail([](size_t, size_t size) { return size > 1000; });  // tables only
        EXPECT_EQ(Add(ctx.c, 0), 0u);
        EXPECT_EQ(PutBankEntry(ctx.c, 0, 300, 24, 0, BANK_ZERO_FILL, nullptr), 0u);
    }
    // The same pointer, capacity and count show that the old table is let go only after its
    // successor exists.
    EXPECT_EQ(ctx->banks[0], table);
    EXPECT_EQ(table->capacity, 256u);
    EXPECT_EQ(table->count, 256u);
    {
        test::FailAllocations fail;
        // The old entry stays when its replacement cannot be had.
        EXPECT_EQ(PutBankEntry(ctx.c, 0, 10, 24, 0, BANK_ZERO_FILL, nullptr), 0u);
    }
    EXPECT_EQ(GetBankEntry(ctx.c, 0, 10), ten);
    EXPECT_EQ(ten->refCount, 2);
    // The next handle is 257, so the failed attempts used up no slots, and the bank grows normally
    // once memory is available.
    EXPECT_EQ(Add(ctx.c, 0), 257u);
}

TEST(Banks, FreeBankFreesEverythingAndTheTable) {
    Context ctx;
    ASSERT_NE(ctx.c, nullptr);
    for (int i = 0; i < 5; ++i) Add(ctx.c, 3);
    // Leaves a gap in the table, so FreeBank has to pass over an empty slot between live ones.
    ReleaseBankEntry(ctx.c, 3, 2);
    FreeBank(ctx.c, 3);
    EXPECT_EQ(ctx->banks[3], nullptr);
    EXPECT_EQ(GetBankCount(ctx.c, 3), 0u);
    EXPECT_EQ(GetBankEntry(ctx.c, 3, 1), nullptr);
    EXPECT_EQ(Add(ctx.c, 3), 1u);  // a new table starts again at handle 1
    FreeBank(ctx.c, 3);
    FreeBank(ctx.c, 3);  // no table: nothing to do
}

TEST(Banks, EntryChecksum) {
    // The value fits adding each byte and then rotating left by one bit: 0x61 becomes 0xC2, adding
    // 0x62 gives 0x124 and then 0x248, adding 0x63 gives 0x2AB and then 0x556.
    EXPECT_EQ(EntryChecksum("abc", 3), 0x0556u);
    EXPECT_EQ(EntryChecksum("abc", 0), 0u);
    EXPECT_EQ(EntryChecksum(nullptr, 0), 0u);
    // Rotation within 16 bits: 0xFF bytes never carry past bit 15.
    std::vector<u8> ones(1000, 0xFF);
    // A plain sum of these bytes would be 255000, well past 0xFFFF.
    EXPECT_LE(EntryChecksum(ones.data(), 1000), 0xFFFFu);
    // Order matters.
    EXPECT_NE(EntryChecksum("ab", 2), EntryChecksum("ba", 2));
}

TEST(Banks, FindSameEntryComparesSizesAndBytes) {
    Context ctx;
    ASSERT_NE(ctx.c, nullptr);
    // Builds an entry the way the search expects it: data directly behind the fixed part, and a
    // checksum over everything after the 16-byte header. AddBankEntry leaves the checksum at 0
    // here, so it has to be stored after the bytes are in place. For a 24-byte fixed part and 2
    // data bytes it covers 8 + 2 = 10 bytes.
    auto put = [&](u32 headerSize, const std::vector<u8>& data) {
        const u32 h = AddBankEntry(ctx.c, 0, headerSize, static_cast<u32>(data.size()), BANK_ZERO_FILL, nullptr);
        BankEntryHeader* e = GetBankEntry(ctx.c, 0, h);
        std::memcpy(reinterpret_cast<u8*>(e) + headerSize, data.data(), data.size());
        e->checksum = EntryChecksum(reinterpret_cast<u8*>(e) + 16, headerSize - 16 + static_cast<u32>(data.size()));
        return h;
    };
    // Two byte pairs with one checksum: the bytes decide.
    std::vector<u8> a{1, 2}, b;
    // Searches for a second pair with the checksum of 1, 2. The pair 0, 4 is one: both come to 8.
    // The zeroed bytes ahead of the data leave the running sum at 0, so the two whole entries
    // collide as well.
    for (int x = 0; x < 256 && b.empty(); ++x)
        for (int y = 0; y < 256 && b.empty(); ++y) {
            const u8 pair[2] = {u8(x), u8(y)};
            if ((x != 1 || y != 2) && EntryChecksum(pair, 2) == EntryChecksum(a.data(), 2)) b = {u8(x), u8(y)};
        }
    ASSERT_FALSE(b.empty());
    const u32 ha = put(24, a);
    const u32 hb = put(24, b);
    // This entry and the next begin with the same data bytes as the first but differ in one size
    // each: 3 data bytes instead of 2, and a fixed part of 28 instead of 24.
    const u32 hLonger = put(24, {1, 2, 0});
    const u32 hHeader = put(28, {1, 2});
    EXPECT_EQ(FindSameBankEntry(ctx.c, 0, GetBankEntry(ctx.c, 0, ha)), 0u);  // not itself
    EXPECT_EQ(FindSameBankEntry(ctx.c, 0, GetBankEntry(ctx.c, 0, hb)), 0u);
    EXPECT_EQ(FindSameBankEntry(ctx.c, 0, GetBankEntry(ctx.c, 0, hLonger)), 0u);
    EXPECT_EQ(FindSameBankEntry(ctx.c, 0, GetBankEntry(ctx.c, 0, hHeader)), 0u);
    const u32 copy1 = put(24, a);
    const u32 copy2 = put(24, a);
    EXPECT_EQ(FindSameBankEntry(ctx.c, 0, GetBankEntry(ctx.c, 0, copy2)), ha);  // the first match
    ReleaseBankEntry(ctx.c, 0, ha);
    EXPECT_EQ(FindSameBankEntry(ctx.c, 0, GetBankEntry(ctx.c, 0, copy2)), copy1);  // empty slots skipped
    // A stored checksum that differs hides an otherwise identical entry.
    GetBankEntry(ctx.c, 0, copy1)->checksum ^= 1;
    // The altered checksum rules out the one remaining twin, and the entry does not match itself,
    // so nothing is found.
    EXPECT_EQ(FindSameBankEntry(ctx.c, 0, GetBankEntry(ctx.c, 0, copy2)), 0u);
    EXPECT_EQ(FindSameBankEntry(ctx.c, 1, GetBankEntry(ctx.c, 0, copy2)), 0u);  // other bank, no table
    EXPECT_EQ(FindSameBankEntry(ctx.c, 0, nullptr), 0u);
    EXPECT_EQ(FindSameBankEntry(nullptr, 0, GetBankEntry(ctx.c, 0, copy2)), 0u);
}

// --- the context's palette functions ---

TEST(ContextPalette, CopyAndColour) {
    Context ctx;
    ASSERT_NE(ctx.c, nullptr);
    LogPalette256 out;
    // The filler byte makes writes visible: anything still 0xEE afterwards was not touched.
    std::memset(&out, 0xEE, sizeof out);
    // A null destination is allowed and only asks for the number of entries.
    EXPECT_EQ(CopyContextPalette(nullptr, 3, ctx.c), 256);
    ASSERT_EQ(CopyContextPalette(&out, 3, ctx.c), 256);
    EXPECT_EQ(out.version, 0x300);
    EXPECT_EQ(out.count, 256);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(out.entries[i].flags, 0) << i;
        EXPECT_EQ(Rgb(out.entries[i].red, out.entries[i].green, out.entries[i].blue), GetContextPaletteColor(ctx.c, 3, i));
    }
    EXPECT_EQ(GetContextPaletteColor(ctx.c, 3, 255), Rgb(255, 255, 255));
    EXPECT_EQ(GetContextPaletteColor(ctx.c, 3, 20), Rgb(8, 0, 0));  // stored black
    // Other depth codes take their default tables; direct-colour codes have none.
    std::memset(&out, 0xEE, sizeof out);
    EXPECT_EQ(CopyContextPalette(&out, 2, ctx.c), 16);
    EXPECT_EQ(out.entries[16].red, 0xEE);  // nothing past the count is written
    EXPECT_EQ(CopyContextPalette(&out, 1, nullptr), 2);
    EXPECT_EQ(CopyContextPalette(&out, 3, nullptr), 256);
    EXPECT_EQ(CopyContextPalette(&out, 4, ctx.c), 0);
    EXPECT_EQ(GetContextPaletteColor(ctx.c, 1, 1), Rgb(255, 255, 255));
    EXPECT_EQ(GetContextPaletteColor(ctx.c, 1, 2), 0u);  // beyond the count
    EXPECT_EQ(GetContextPaletteColor(ctx.c, 3, -1), 0u);
    EXPECT_EQ(GetContextPaletteColor(ctx.c, 8, 1), 0u);
    // Copying falls back to default tables without a context, but a colour query gives 0. That is
    // also the value of black, so 0 alone does not tell a caller that the query failed.
    EXPECT_EQ(GetContextPaletteColor(nullptr, 3, 1), 0u);
    EXPECT_EQ(GetContextDarkestIndex(ctx.c), ctx->palette->darkestIndex);
    EXPECT_EQ(GetContextDarkestIndex(nullptr), 4);
}

TEST(ContextPalette, NearestIndex) {
    Context ctx;
    ASSERT_NE(ctx.c, nullptr);
    // Code 3 searches the context's palette and code 2 a fixed table of 16 colours; the
    // direct-colour codes give -1. A high byte of 0x01 marks a palette index, so 0x01000005 yields
    // 5 without a search, but it does not help a direct-colour code, as the row for code 6 shows.
    struct Case {
        i32 code;
        u32 colour;
        i32 index;
    } cases[] = {
        {3, 0x01000005, 5},          // a palette index value
        {3, 0x010000FF, 255},
        {3, Rgb(255, 251, 240), 246},  // an exact static colour keeps its place
        {3, Rgb(255, 255, 255), 255},
        {3, Rgb(128, 0, 0), 1},
        {3, 0, 0},
        {3, 0xFF000000 | Rgb(192, 192, 192), 7},  // the high byte is ignored
        {3, Rgb(250, 5, 5), 249},     // nearest to pure red
        {4, Rgb(1, 2, 3), -1},        {6, 0x01000005, -1},
        {7, 0, -1},                   {8, 0, -1},
        {2, Rgb(255, 0, 0), 9},       // the 16-colour table
    };
    for (const Case& c : cases) EXPECT_EQ(GetContextNearestIndex(ctx.c, c.code, c.colour), c.index) << c.colour;
    // A colour that is an entry of the free range finds it.
    ctx->palette->entries[100] = PaletteEntry{11, 22, 33, 0};
    EXPECT_EQ(GetContextNearestIndex(ctx.c, 3, Rgb(11, 22, 33)), 100);
    // Puts the former colour back, because the default palette record can be shared with other
    // holders, who would see the change.
    ctx->palette->entries[100] = PaletteEntry{8, 0, 0, 0};
    PaletteRecord* saved = ctx->palette;
    // Covers the case of a context without a palette. The pointer is restored below so that
    // destruction still finds the record it has to release.
    ctx->palette = nullptr;
    EXPECT_EQ(GetContextNearestIndex(ctx.c, 3, Rgb(1, 2, 3)), -1);
    ctx->palette = saved;
}
