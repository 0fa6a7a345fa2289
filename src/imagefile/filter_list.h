// The filter list of a manager, for the library's own entries (the sound device's built-in one).
#pragma once

#include "korvel/filter.h"

namespace korvel::detail {

// The entry at a position of a loaded manager, or null.
FilterEntry* FilterEntryAt(const cFilterManager& manager, int index);

// Stores a copy of the entry at the position (0 to count), the entries from there on moving up
// by one. False when memory ran out; the list is unchanged then and the entry's module and path
// are still the caller's.
bool InsertFilterEntry(FilterList& list, i32 position, const FilterEntry& entry);

}  // namespace korvel::detail
