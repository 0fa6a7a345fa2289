// cHandleList and the pointer-array functions.
#include "korvel/handle_list.h"

#include <cstdlib>
#include <cstring>

#include "korvel/memory.h"

namespace korvel {
namespace {

constexpr i32 kDefaultGrowStep = 32;
constexpr i64 kPtrGrain = 16;

// Chains slots [first, end) as a free list of their own: first has previous 0, the last next 0.
void ChainFree(HandleListSlot* slots, i32 first, i32 end) {
    for (i32 k = first; k < end; ++k) {
        slots[k].prev = k == first ? 0 : k - 1;
        slots[k].next = k + 1 < end ? k + 1 : 0;
        slots[k].data = nullptr;
        slots[k].inUse = 0;
    }
}

}  // namespace

cHandleList::cHandleList()
    : freeHead(0), head(0), freeTail(0), tail(0), capacity(0), freeCount(0), growStep(kDefaultGrowStep), items(nullptr) {}

cHandleList::~cHandleList() {
    if (items != nullptr) RemoveAll();
}

i32 cHandleList::SetGrowStep(i32 step) {
    growStep = step;
    return step;
}

bool cHandleList::HoldsItem(i32 index) const {
    return index >= 1 && index < capacity && items[index].inUse != 0;
}

void* cHandleList::GetNext(i32* index) {
    if (index == nullptr || *index < 1 || *index >= capacity) return nullptr;
    HandleListSlot& s = items[*index];
    // A free slot's links belong to the free chain: following them would walk the free slots.
    if (!s.inUse) {
        *index = 0;
        return nullptr;
    }
    *index = s.next;
    return s.data;
}

void* cHandleList::GetPrev(i32* index) {
    if (index == nullptr || *index < 1 || *index >= capacity) return nullptr;
    HandleListSlot& s = items[*index];
    if (!s.inUse) {
        *index = 0;
        return nullptr;
    }
    *index = s.prev;
    return s.data;
}

void* cHandleList::GetAt(i32 index) const {
    return index >= 1 && index < capacity ? items[index].data : nullptr;
}

void cHandleList::SetAt(i32 index, void* data) {
    if (index >= 1 && index < capacity) items[index].data = data;
}

int cHandleList::Grow() {
    if (freeHead != 0) return 1;
    if (items == nullptr) {
        // Slot 0 is never used, so the first array needs two slots to hold anything.
        const i32 step = growStep < 2 ? 2 : growStep;
        void* block = nullptr;
        if (!AllocZeroRetry(static_cast<size_t>(step) * sizeof(HandleListSlot), &block)) return 0;
        items = static_cast<HandleListSlot*>(block);
        ChainFree(items, 1, step);
        capacity = freeCount = step;
        freeHead = 1;
        freeTail = step - 1;
        return 1;
    }
    const i32 step = growStep < 1 ? 1 : growStep;
    const i64 newCapacity = static_cast<i64>(capacity) + step;
    if (newCapacity > INT32_MAX || static_cast<u64>(newCapacity) > SIZE_MAX / sizeof(HandleListSlot)) return 0;
    void* block = items;
    if (!ReallocRetry(static_cast<size_t>(newCapacity) * sizeof(HandleListSlot), &block)) return 0;
    items = static_cast<HandleListSlot*>(block);
    ChainFree(items, capacity, static_cast<i32>(newCapacity));
    freeHead = capacity;
    freeTail = static_cast<i32>(newCapacity) - 1;
    capacity = static_cast<i32>(newCapacity);
    freeCount += step;
    return 1;
}

i32 cHandleList::Find(const void* data) const {
    for (i32 i = head; i != 0; i = items[i].next)
        if (items[i].data == data) return i;
    return 0;
}

// Takes the free head for data; the caller has grown the list and links the slot in.
i32 cHandleList::TakeFreeSlot(void* data) {
    const i32 index = freeHead;
    HandleListSlot& s = items[index];
    freeHead = s.next;
    if (freeHead != 0) items[freeHead].prev = 0;
    else freeTail = 0;
    s.data = data;
    s.inUse = 1;
    s.prev = s.next = 0;
    --freeCount;
    return index;
}

// Links a detached item behind `after`, or at the head when after is 0.
void cHandleList::LinkAfter(i32 index, i32 after) {
    HandleListSlot& s = items[index];
    const i32 next = after == 0 ? head : items[after].next;
    s.prev = after;
    s.next = next;
    if (after == 0) head = index;
    else items[after].next = index;
    if (next == 0) tail = index;
    else items[next].prev = index;
}

void cHandleList::Unlink(i32 index) {
    HandleListSlot& s = items[index];
    if (s.prev != 0) items[s.prev].next = s.next;
    else head = s.next;
    if (s.next != 0) items[s.next].prev = s.prev;
    else tail = s.prev;
    s.prev = s.next = 0;
}

i32 cHandleList::AddTail(void* data) {
    if (!Grow()) return 0;
    const i32 index = TakeFreeSlot(data);
    LinkAfter(index, tail);
    return index;
}

i32 cHandleList::AddHead(void* data) {
    if (!Grow()) return 0;
    const i32 index = TakeFreeSlot(data);
    LinkAfter(index, 0);
    return index;
}

i32 cHandleList::InsertAfter(i32 index, void* data) {
    if (index == 0) return AddHead(data);
    if (static_cast<u32>(index) >= static_cast<u32>(capacity)) return AddTail(data);
    // Linking behind a free slot would tie the item chain into the free chain.
    if (!items[index].inUse) return 0;
    if (!Grow()) return 0;
    const i32 made = TakeFreeSlot(data);
    LinkAfter(made, index);
    return made;
}

i32 cHandleList::InsertBefore(i32 index, void* data) {
    if (!HoldsItem(index)) return 0;
    if (index == head) return AddHead(data);
    if (!Grow()) return 0;
    const i32 made = TakeFreeSlot(data);
    LinkAfter(made, items[index].prev);
    return made;
}

void cHandleList::MoveAfter(i32 index, i32 after) {
    if (index == after || !HoldsItem(index)) return;
    if (after != 0 && !HoldsItem(after)) return;
    if (after == 0 ? head == index : items[index].prev == after) return;
    Unlink(index);
    LinkAfter(index, after);
}

i32 cHandleList::RemoveAt(i32 index) {
    if (index <= 0 || index >= capacity) return 0;
    HandleListSlot& s = items[index];
    s.data = nullptr;
    if (!s.inUse) return 0;
    Unlink(index);
    s.inUse = 0;
    // Freed slots join the tail, so indices are reused oldest-freed first.
    s.prev = freeTail;
    s.next = 0;
    if (freeTail != 0) items[freeTail].next = index;
    else freeHead = index;
    freeTail = index;
    return ++freeCount;
}

void cHandleList::RemoveAll() {
    std::free(items);
    items = nullptr;
    freeHead = head = freeTail = tail = capacity = freeCount = 0;
}

// --- pointer arrays ---

namespace {

i64 RoundUp16(i64 n) { return (n + kPtrGrain - 1) / kPtrGrain * kPtrGrain; }

// Moves *array to `slots` pointers; 0 (nothing changed) when memory ran out.
int Reallocate(void*** array, i64 slots) {
    if (static_cast<u64>(slots) > SIZE_MAX / sizeof(void*)) return 0;
    void* block = *array;
    if (!ReallocRetry(static_cast<size_t>(slots) * sizeof(void*), &block)) return 0;
    *array = static_cast<void**>(block);
    return 1;
}

bool Valid(void*** array, i32* count, i32* capacity) { return array != nullptr && count != nullptr && capacity != nullptr; }

}  // namespace

int PtrArrayGrow(void*** array, i32* count, i32* capacity, i32 n) {
    if (!Valid(array, count, capacity)) return 0;
    if (*capacity > n) return 1;
    const i64 wanted = RoundUp16(n);
    if (wanted > INT32_MAX) return 0;
    if (wanted == *capacity) return 1;
    if (!Reallocate(array, wanted)) return 0;
    const i32 old = *capacity < 0 ? 0 : *capacity;
    std::memset(*array + old, 0, static_cast<size_t>(wanted - old) * sizeof(void*));
    *capacity = static_cast<i32>(wanted);
    return 1;
}

int PtrArraySetCapacity(void*** array, i32* count, i32* capacity, i32 n) {
    if (!Valid(array, count, capacity)) return 0;
    const i64 wanted = RoundUp16(n < 0 ? 0 : n);
    if (wanted > INT32_MAX) return 0;
    if (wanted == *capacity) return 1;
    if (wanted == 0) {
        // realloc to 0 bytes may free the block and still answer null.
        std::free(*array);
        *array = nullptr;
    } else {
        if (!Reallocate(array, wanted)) return 0;
        if (wanted > *capacity) {
            const i32 old = *capacity < 0 ? 0 : *capacity;
            std::memset(*array + old, 0, static_cast<size_t>(wanted - old) * sizeof(void*));
        }
    }
    *capacity = static_cast<i32>(wanted);
    // A count past the capacity would index beyond the block.
    if (*count > *capacity) *count = *capacity;
    return 1;
}

int PtrArrayRemoveAt(void*** array, i32* count, i32* capacity, i32 n) {
    if (!Valid(array, count, capacity) || n < 0 || n >= *count) return 0;
    --*count;
    if (n < *count) std::memmove(*array + n, *array + n + 1, static_cast<size_t>(*count - n) * sizeof(void*));
    if (*capacity - *count > kPtrGrain) {
        const i32 lowered = *capacity - static_cast<i32>(kPtrGrain);
        if (lowered == 0) {
            std::free(*array);
            *array = nullptr;
            *capacity = 0;
        } else if (Reallocate(array, lowered)) {
            *capacity = lowered;
        }
        // When the smaller block cannot be had the old one, and its capacity, stay.
    }
    return 1;
}

}  // namespace korvel
