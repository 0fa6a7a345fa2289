// What the world subsystem shares within the library about its contexts.
#pragma once

#include "korvel/handle_list.h"

namespace korvel::detail {

// The library-wide list of contexts (data: BankSet*). Changed only by CreateBankSet and
// DestroyBankSet, under the library lock.
cHandleList& ContextList();

// True when world is a world of some context's list (a world is listed before its window is made).
bool IsListedWorld(const void* world);

}  // namespace korvel::detail
