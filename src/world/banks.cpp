// The bank tables of a context and their entries.
#include <cstdlib>
#include <cstring>

#include "korvel/bank.h"
#include "korvel/memory.h"

namespace korvel {
namespace {

constexpr u32 kTableGrain = 256;
constexpr u32 kTableHeaderWords = 4;
// Largest entry or table block asked for; beyond it sizes could wrap on a 32-bit heap.
constexpr u64 kMaxBlock = 0x7FFFFFF0u;

bool ValidBank(const BankSet* context, i32 bank) {
    return context != nullptr && static_cast<u32>(bank) < static_cast<u32>(kBankCount);
}

BankEntryHeader*& Slot(BankTable* table, u32 handle) { return table->entries[handle - 1]; }

u64 TableBytes(u64 capacity) { return (kTableHeaderWords + capacity) * sizeof(BankEntryHeader*); }

// A zeroed table of `capacity` slots, or null.
BankTable* NewTable(u64 capacity) {
    if (TableBytes(capacity) > kMaxBlock) return nullptr;
    void* block = nullptr;
    if (!AllocZeroRetry(static_cast<size_t>(TableBytes(capacity)), &block)) return nullptr;
    auto* table = static_cast<BankTable*>(block);
    table->capacity = static_cast<u32>(capacity);
    return table;
}

// Makes the bank's table hold handle `wanted`: a new table of max(wanted, 256) slots, or the
// table grown to the next multiple of 256. False (the bank unchanged) when memory ran out.
bool EnsureCapacity(BankSet* context, i32 bank, u64 wanted) {
    BankTable*& table = context->banks[bank];
    if (table == nullptr) {
        table = NewTable(wanted > kTableGrain ? wanted : kTableGrain);
        return table != nullptr;
    }
    if (wanted <= table->capacity) return true;
    const u64 capacity = (wanted + kTableGrain - 1) / kTableGrain * kTableGrain;
    BankTable* grown = NewTable(capacity);
    if (grown == nullptr) return false;
    std::memcpy(grown, table, kTableHeaderWords * sizeof(u32));
    std::memcpy(grown->entries, table->entries, static_cast<size_t>(table->count) * sizeof(BankEntryHeader*));
    grown->capacity = static_cast<u32>(capacity);
    std::free(table);
    table = grown;
    return true;
}

// An entry block of headerSize + dataSize bytes, filled from source or with a fresh header.
BankEntryHeader* NewEntry(u32 headerSize, u32 dataSize, u32 flags, const void* source) {
    // The header is written whatever the caller says, so the fixed part holds it at least.
    if (headerSize < sizeof(BankEntryHeader)) return nullptr;
    const u64 used = static_cast<u64>(headerSize) + dataSize;
    // At least 8 spare bytes past the data, as readers of packed data have always had.
    const u64 bytes = (used + 15) & ~u64{7};
    if (bytes > kMaxBlock) return nullptr;
    void* block = nullptr;
    const int ok = (flags & BANK_ZERO_FILL) ? AllocZeroRetry(static_cast<size_t>(bytes), &block)
                                            : AllocRetry(static_cast<size_t>(bytes), &block);
    if (!ok) return nullptr;
    auto* entry = static_cast<BankEntryHeader*>(block);
    if (source != nullptr) {
        std::memcpy(entry, source, static_cast<size_t>(used));
    } else {
        if (!(flags & BANK_ZERO_FILL)) std::memset(entry, 0, headerSize);
        entry->refCount = 1;
    }
    // The sizes always describe this block: everything that walks an entry trusts them.
    entry->headerSize = headerSize;
    entry->dataSize = dataSize;
    return entry;
}

}  // namespace

u32 EntryChecksum(const void* data, u32 length) {
    const u8* p = static_cast<const u8*>(data);
    u32 sum = 0;
    if (p == nullptr) return 0;
    for (u32 i = 0; i < length; ++i) {
        sum = (sum + p[i]) & 0xFFFF;
        sum = ((sum << 1) | (sum >> 15)) & 0xFFFF;
    }
    return sum;
}

u32 AddBankEntry(BankSet* context, i32 bank, u32 headerSize, u32 dataSize, u32 flags, const void* source) {
    if (!ValidBank(context, bank)) return 0;
    // The block first: when it cannot be had nothing about the bank has changed.
    BankEntryHeader* entry = NewEntry(headerSize, dataSize, flags, source);
    if (entry == nullptr) return 0;
    u64 handle = 1;
    if (const BankTable* table = context->banks[bank]) {
        while (handle <= table->capacity && table->entries[handle - 1] != nullptr) ++handle;
    }
    if (handle > UINT32_MAX || !EnsureCapacity(context, bank, handle)) {
        std::free(entry);
        return 0;
    }
    BankTable* table = context->banks[bank];
    const u32 h = static_cast<u32>(handle);
    Slot(table, h) = entry;
    if (table->count < h) table->count = h;
    return h;
}

u32 PutBankEntry(BankSet* context, i32 bank, u32 handle, u32 headerSize, u32 dataSize, u32 flags,
                 const void* source) {
    if (!ValidBank(context, bank) || handle == 0) return 0;
    BankEntryHeader* entry = NewEntry(headerSize, dataSize, flags, source);
    if (entry == nullptr) return 0;
    if (!EnsureCapacity(context, bank, handle)) {
        std::free(entry);
        return 0;
    }
    BankTable* table = context->banks[bank];
    BankEntryHeader*& slot = Slot(table, handle);
    i32 references = 0;
    if (slot != nullptr) {
        references = slot->refCount;
        std::free(slot);
    }
    entry->refCount = references;
    slot = entry;
    if (table->count < handle) table->count = handle;
    return handle;
}

i32 ReleaseBankEntry(BankSet* context, i32 bank, u32 handle) {
    if (!ValidBank(context, bank) || handle == 0) return -1;
    BankTable* table = context->banks[bank];
    if (table == nullptr || handle > table->count) return -1;
    BankEntryHeader*& slot = Slot(table, handle);
    if (slot == nullptr) return 0;
    if (slot->refCount > 0) --slot->refCount;
    const i32 left = slot->refCount;
    if (left <= 0) {
        std::free(slot);
        slot = nullptr;
        return 0;
    }
    return left;
}

BankEntryHeader* GetBankEntry(BankSet* context, i32 bank, u32 handle) {
    if (!ValidBank(context, bank) || handle == 0) return nullptr;
    BankTable* table = context->banks[bank];
    if (table == nullptr || handle > table->count) return nullptr;
    return Slot(table, handle);
}

i32 AddBankRef(BankSet* context, i32 bank, u32 handle) {
    BankEntryHeader* entry = GetBankEntry(context, bank, handle);
    return entry != nullptr ? ++entry->refCount : 0;
}

u32 GetBankCount(BankSet* context, i32 bank) {
    if (!ValidBank(context, bank)) return 0;
    const BankTable* table = context->banks[bank];
    return table != nullptr ? table->count : 0;
}

u32 FindSameBankEntry(BankSet* context, i32 bank, const BankEntryHeader* entry) {
    if (!ValidBank(context, bank) || entry == nullptr || entry->headerSize < sizeof(BankEntryHeader)) return 0;
    const BankTable* table = context->banks[bank];
    if (table == nullptr) return 0;
    const size_t compared = static_cast<size_t>(static_cast<u64>(entry->headerSize) + entry->dataSize) - 16;
    const u8* own = reinterpret_cast<const u8*>(entry) + 16;
    for (u32 h = 1; h <= table->count; ++h) {
        const BankEntryHeader* other = table->entries[h - 1];
        if (other == nullptr || other == entry) continue;
        if (other->checksum != entry->checksum || other->dataSize != entry->dataSize ||
            other->headerSize != entry->headerSize)
            continue;
        if (std::memcmp(reinterpret_cast<const u8*>(other) + 16, own, compared) == 0) return h;
    }
    return 0;
}

void FreeBank(BankSet* context, i32 bank) {
    if (ValidBank(context, bank)) {
        if (BankTable* table = context->banks[bank]) {
            for (u32 h = 1; h <= table->count; ++h) std::free(table->entries[h - 1]);
            std::free(table);
            context->banks[bank] = nullptr;
        }
    }
    CompactHeapNow();
}

int BeginBankUpdate(BankSet* context, i32 bank) {
    if (ValidBank(context, bank) && context->banks[bank] != nullptr) context->banks[bank]->flags |= BANK_UPDATING;
    return 0;
}

int EndBankUpdate(BankSet* context, i32 bank) {
    if (context == nullptr) return 0;
    if (ValidBank(context, bank) && context->banks[bank] != nullptr) context->banks[bank]->flags &= ~BANK_UPDATING;
    CompactHeapNow();
    return 0;
}

}  // namespace korvel
