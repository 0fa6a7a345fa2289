/// @file
/// cHandleList: a doubly linked list over a growable slot array whose slot indices serve as
/// handles (an item keeps its index until it is removed), and the three functions that grow and
/// shrink caller-owned pointer arrays in steps of 16.
#pragma once

#include "korvel/abi.h"

namespace korvel {

#pragma pack(push, 1)
struct HandleListSlot {
    i32 prev;
    i32 next;
    void* data;
    i32 inUse;
};

/// The fields are public: callers read head, tail, capacity and free count directly. Slot 0 is
/// never used, so index 0 means "none". Iteration: index = head; while (index) GetNext(&index).
class KORVEL_API cHandleList {
public:
    cHandleList();
    ~cHandleList();

    i32 SetGrowStep(i32 step);
    /// Data of the item at *index, and *index becomes its next (previous) index. Null and no change
    /// when the index is outside 1 .. capacity − 1; null and 0 for a slot that holds no item.
    void* GetNext(i32* index);
    void* GetPrev(i32* index);
    void* GetAt(i32 index) const;
    void SetAt(i32 index, void* data);
    /// 1 when a free slot exists afterwards, 0 when memory ran out (the list is then unchanged).
    int Grow();
    i32 Find(const void* data) const;
    /// The new item's index, 0 on failure.
    i32 AddTail(void* data);
    i32 AddHead(void* data);
    i32 InsertAfter(i32 index, void* data);
    i32 InsertBefore(i32 index, void* data);
    void MoveAfter(i32 index, i32 after);
    /// The free count after the removal, 0 when the index held no item.
    i32 RemoveAt(i32 index);
    void RemoveAll();

    i32 freeHead;
    i32 head;
    i32 freeTail;
    i32 tail;
    i32 capacity;   ///< slots allocated, slot 0 included
    i32 freeCount;  ///< slots holding no item, slot 0 included
    i32 growStep;
    HandleListSlot* items;

private:
    i32 TakeFreeSlot(void* data);
    void LinkAfter(i32 index, i32 after);
    void Unlink(i32 index);
    bool HoldsItem(i32 index) const;
};
#pragma pack(pop)

#if KORVEL_ABI32
static_assert(sizeof(HandleListSlot) == 16, "handle list slots are read by callers");
static_assert(sizeof(cHandleList) == 32, "cHandleList is shared with callers");
static_assert(offsetof(cHandleList, head) == 4 && offsetof(cHandleList, tail) == 12 &&
                  offsetof(cHandleList, capacity) == 16 && offsetof(cHandleList, freeCount) == 20 &&
                  offsetof(cHandleList, items) == 28,
              "cHandleList field order");
#endif

/// Caller-owned pointer arrays: the address of the array pointer, of the count and of the
/// capacity (always a multiple of 16). Slots added by growth are null.
/// Room for at least n pointers (capacity above n, or n rounded up to 16) → 1, 0 when memory ran
/// out (the array and capacity stay).
KORVEL_API int PtrArrayGrow(void*** array, i32* count, i32* capacity, i32 n);
/// Capacity n rounded up to 16 → 1, 0 when memory ran out. A capacity below the count drops the
/// pointers beyond it; capacity 0 frees the array.
KORVEL_API int PtrArraySetCapacity(void*** array, i32* count, i32* capacity, i32 n);
/// Removes the pointer at index n, then gives back 16 slots when more than 16 are unused. 1 when
/// a pointer was removed, 0 for an index outside the count.
KORVEL_API int PtrArrayRemoveAt(void*** array, i32* count, i32* capacity, i32 n);

}  // namespace korvel
