// The rows generated from exports.txt: one per bound entry point number.
#pragma once

#include "korvel/abi.h"

namespace korvel::detail {

struct ExportRow {
    int ordinal;
    void* address;
};
extern const ExportRow kExportRows[];
extern const int kExportRowCount;

// Address bound to an entry point number, or null (188 and numbers outside 2..825).
void* EntryPointAddress(int ordinal);

}  // namespace korvel::detail
