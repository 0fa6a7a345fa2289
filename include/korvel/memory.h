/// @file
/// Retrying allocators and the growable pointer array that the whole library allocates through.
#pragma once

#include "korvel/abi.h"

namespace korvel {

/// Each allocator compacts the heap and tries once more before it reports failure. Blocks come
/// from the process heap, so any caller may release them with free().
KORVEL_API int AllocRetry(size_t size, void** out);
KORVEL_API int AllocZeroRetry(size_t size, void** out);
/// Changes *block only on success.
KORVEL_API int ReallocRetry(size_t size, void** block);
KORVEL_API void* FreeAndClear(void** block);
KORVEL_API void BeginHeapBatch();
KORVEL_API int EndHeapBatch();
KORVEL_API int CompactHeapNow();
KORVEL_API size_t BlockSize(void* block);

#pragma pack(push, 1)
/// Growable array of pointers. Capacity is the count rounded up to 16 slots; slots past the count
/// are always null, so growing again never shows stale values.
class KORVEL_API cPointerArray {
public:
    cPointerArray();
    ~cPointerArray();
    /// Member-wise: both objects then share one items block.
    cPointerArray(const cPointerArray&) = default;
    cPointerArray& operator=(const cPointerArray&) = default;

    int Resize(i32 newCount);
    i32 Append(void* value);
    void* Get(i32 index) const;
    void Put(i32 index, void* value);
    int PutGrow(i32 index, void* value);
    int InsertRepeated(i32 index, void* value, i32 n);
    i32 Erase(i32 index, i32 n);
    i32 ClearSlot(i32 index);
    void Clear();
    /// Slot n without the bound test.
    void* At(i32 index) const { return items[index]; }

    i32 count;
    void** items;
};
#pragma pack(pop)

#if KORVEL_ABI32
static_assert(sizeof(cPointerArray) == 8, "cPointerArray is shared with callers");
#endif

}  // namespace korvel
