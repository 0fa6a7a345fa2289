#include "korvel/memory.h"

#include <atomic>
#include <cstdlib>

#include "runtime/memory_hooks.h"

#if defined(_WIN32)
#include <malloc.h>
#else
#include <malloc.h>
#endif

namespace korvel {
namespace {

std::atomic<detail::AllocFailHook> g_failHook{nullptr};
int g_heapBatch = 0;  // not locked, as callers expect

bool ShouldFail(size_t size) {
    detail::AllocFailHook hook = g_failHook.load(std::memory_order_relaxed);
    return hook != nullptr && hook(size);
}

int HeapMin() {
#if defined(_WIN32)
    return _heapmin();
#else
    malloc_trim(0);
    return 0;
#endif
}

// One attempt, then a heap compaction and a second attempt.
template <class Attempt>
void* WithRetry(size_t size, Attempt attempt) {
    void* p = ShouldFail(size) ? nullptr : attempt();
    if (p == nullptr) {
        HeapMin();
        p = ShouldFail(size) ? nullptr : attempt();
    }
    return p;
}

}  // namespace

namespace detail {
void SetAllocFailHook(AllocFailHook hook) { g_failHook.store(hook); }
}  // namespace detail

int AllocRetry(size_t size, void** out) {
    void* p = WithRetry(size, [size] { return std::malloc(size); });
    if (out != nullptr) *out = p;
    return p != nullptr ? 1 : 0;
}

int AllocZeroRetry(size_t size, void** out) {
    void* p = WithRetry(size, [size] { return std::calloc(size, 1); });
    if (out != nullptr) *out = p;
    return p != nullptr ? 1 : 0;
}

int ReallocRetry(size_t size, void** block) {
    if (block == nullptr) return 0;
    void* old = *block;
    void* p = WithRetry(size, [size, old] { return std::realloc(old, size); });
    if (p == nullptr) return 0;
    *block = p;
    return 1;
}

void* FreeAndClear(void** block) {
    if (block == nullptr) return nullptr;
    void* old = *block;
    if (old != nullptr) std::free(old);
    *block = nullptr;
    return old;
}

void BeginHeapBatch() { ++g_heapBatch; }

int EndHeapBatch() {
    if (g_heapBatch != 0) --g_heapBatch;
    return HeapMin();
}

int CompactHeapNow() { return HeapMin(); }

size_t BlockSize(void* block) {
    if (block == nullptr) return 0;
#if defined(_WIN32)
    return _msize(block);
#else
    return malloc_usable_size(block);
#endif
}

}  // namespace korvel
