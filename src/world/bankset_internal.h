// What the world subsystem shares within the library about its contexts.
#pragma once

#include "korvel/handle_list.h"

namespace korvel::detail {

// The library-wide list of contexts (data: BankSet*). Changed only by CreateBankSet and
// DestroyBankSet, under the library lock.
cHandleList& ContextList();

}  // namespace korvel::detail
