#include <cstring>

#include "korvel/memory.h"

namespace korvel {
namespace {

constexpr i32 kGrain = 16;

i64 CapacityFor(i64 count) { return (count + kGrain - 1) / kGrain * kGrain; }

}  // namespace

cPointerArray::cPointerArray() : count(0), items(nullptr) {}

cPointerArray::~cPointerArray() { Clear(); }

int cPointerArray::Resize(i32 newCount) {
    if (newCount < 0) return 0;
    if (newCount == 0) {
        Clear();
        return 1;
    }
    const i64 cap = CapacityFor(newCount);
    if (items == nullptr) {
        void* block = nullptr;
        if (!AllocZeroRetry(static_cast<size_t>(cap) * sizeof(void*), &block)) return 0;
        items = static_cast<void**>(block);
    } else if (cap != CapacityFor(count)) {
        // One spare grain beyond the capacity, as the block size has always been.
        const u64 bytes = static_cast<u64>(cap + kGrain) * sizeof(void*);
        if (bytes > SIZE_MAX) return 0;
        void* block = items;
        if (!ReallocRetry(static_cast<size_t>(bytes), &block)) return 0;
        items = static_cast<void**>(block);
        if (newCount > count)
            std::memset(items + count, 0, static_cast<size_t>(cap - count) * sizeof(void*));
    }
    // Slots dropped by a shrink are cleared so that a later grow within the same capacity
    // starts from nulls.
    if (newCount < count) {
        const i64 end = count < cap ? count : cap;  // slots past the new capacity are gone
        std::memset(items + newCount, 0, static_cast<size_t>(end - newCount) * sizeof(void*));
    }
    count = newCount;
    return 1;
}

i32 cPointerArray::Append(void* value) {
    if (count == INT32_MAX || !Resize(count + 1)) return -1;
    items[count - 1] = value;
    return count - 1;
}

void* cPointerArray::Get(i32 index) const {
    return static_cast<u32>(index) < static_cast<u32>(count) ? items[index] : nullptr;
}

void cPointerArray::Put(i32 index, void* value) {
    if (static_cast<u32>(index) < static_cast<u32>(count)) items[index] = value;
}

int cPointerArray::PutGrow(i32 index, void* value) {
    if (index < 0) return 0;
    if (index >= count && (index == INT32_MAX || !Resize(index + 1))) return 0;
    items[index] = value;
    return 1;
}

int cPointerArray::InsertRepeated(i32 index, void* value, i32 n) {
    if (static_cast<u32>(index) > static_cast<u32>(count) || n < 0) return 0;
    if (n == 0) return 1;
    if (static_cast<i64>(count) + n > INT32_MAX) return 0;
    const i32 oldCount = count;
    if (!Resize(count + n)) return 0;
    if (index < oldCount)
        std::memmove(items + index + n, items + index, static_cast<size_t>(oldCount - index) * sizeof(void*));
    for (i32 i = 0; i < n; ++i) items[index + i] = value;
    return 1;
}

i32 cPointerArray::Erase(i32 index, i32 n) {
    if (static_cast<u32>(index) >= static_cast<u32>(count) || n <= 0) return count;
    if (n > count - index) n = count - index;  // never past the end
    if (index < count - n)
        std::memmove(items + index, items + index + n, static_cast<size_t>(count - index - n) * sizeof(void*));
    std::memset(items + count - n, 0, static_cast<size_t>(n) * sizeof(void*));
    count -= n;
    return count;
}

i32 cPointerArray::ClearSlot(i32 index) {
    if (static_cast<u32>(index) < static_cast<u32>(count)) items[index] = nullptr;
    return index;
}

void cPointerArray::Clear() {
    void* block = items;
    FreeAndClear(&block);
    items = nullptr;
    count = 0;
}

}  // namespace korvel
