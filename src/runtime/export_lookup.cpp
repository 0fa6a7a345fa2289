#include <array>

#include "korvel/korvel.h"
#include "runtime/export_table.h"

namespace korvel::detail {
namespace {

struct Index {
    std::array<void*, 826> byOrdinal{};
    Index() {
        for (int i = 0; i < kExportRowCount; ++i) byOrdinal[kExportRows[i].ordinal] = kExportRows[i].address;
    }
};

}  // namespace

void* EntryPointAddress(int ordinal) {
    static const Index index;
    if (ordinal < 2 || ordinal > 825 || ordinal == 188) return nullptr;
    return index.byOrdinal[ordinal];
}

}  // namespace korvel::detail

extern "C" KORVEL_API void* KorvelEntryPoint(int ordinal) { return korvel::detail::EntryPointAddress(ordinal); }
