// Test seam: lets a test make the retrying allocators fail on demand.
#pragma once

#include <cstddef>

namespace korvel::detail {

// Called before every allocation attempt with the requested size; returning true makes that
// attempt fail as if the heap were exhausted. Null (the default) never fails.
using AllocFailHook = bool (*)(std::size_t size);
void SetAllocFailHook(AllocFailHook hook);

}  // namespace korvel::detail
