// The nearest-colour search over a run of palette entries: the plain routine, the vector ones,
// and the one table the search in force is chosen from.
#pragma once

#include "korvel/palette.h"

namespace korvel::palsearch {

// Position, counted from entries, of the entry among n ≥ 1 nearest to colour (0x00BBGGRR) by
// squared distance over red, green and blue (the flags byte ignored): the first exact match, else
// the first of the entries at the least distance.
using SearchFn = int (*)(const PaletteEntry* entries, int n, u32 colour);

int Reference(const PaletteEntry* entries, int n, u32 colour);

struct SearchPath {
    const char* name;
    bool (*usable)();
    SearchFn search;
};
// Best first; the last row is the reference.
extern const SearchPath kSearchPaths[];
extern const int kSearchPathCount;
// The row in force: the first usable one, or the reference under KORVEL_REFERENCE_PIXELS=1.
// Decided once, at the first call.
SearchFn Chosen();

#if defined(__x86_64__)
namespace avx2 {
int Search(const PaletteEntry* entries, int n, u32 colour);
}
#endif

}  // namespace korvel::palsearch
