// Palette records in their simplest form: every request makes a fresh record. The per-thread
// registry that keeps records unique, the system-palette refresh and the nearest-index cache
// build on these functions.
#include <cstdlib>
#include <cstring>

#include "korvel/memory.h"
#include "runtime/thread_hooks.h"
#include "surface/palette.h"

namespace korvel {
namespace {

// Hands out reference-counted palette records, each a fresh copy of a 256-entry template.
// FindOrCreatePalette allocates and fills the record with one reference, AddPaletteRef raises the
// count, and ReleasePalette frees the block when the count runs out. The default template is a
// single static table that ReadStaticSystemColours overwrites in place, so a record copied from it
// earlier keeps its old colours.
LogPalette256 MakeDefaultTemplate() {
    static const u8 low[10][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                  {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                  {192, 220, 192}, {166, 202, 240}};
    static const u8 high[10][3] = {{255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},
                                   {0, 255, 0},     {255, 255, 0},   {0, 0, 255},     {255, 0, 255},
                                   {0, 255, 255},   {255, 255, 255}};
    LogPalette256 t{};
    t.version = 0x300;
    t.count = 256;
    for (int i = 0; i < 10; ++i) {
        t.entries[i] = PaletteEntry{low[i][0], low[i][1], low[i][2], 0};
        t.entries[246 + i] = PaletteEntry{high[i][0], high[i][1], high[i][2], 0};
    }
    return t;
}

LogPalette256& DefaultTemplate() {
    static LogPalette256 t = MakeDefaultTemplate();
    return t;
}

}  // namespace

const LogPalette256* DefaultPalette() { return &DefaultTemplate(); }

PaletteRecord* FindOrCreatePalette(const LogPalette256* templ) {
    if (templ == nullptr) return nullptr;
    void* block = nullptr;
    if (!AllocZeroRetry(sizeof(PaletteRecord), &block)) return nullptr;
    auto* r = static_cast<PaletteRecord*>(block);
    r->version = 0x300;
    // Only the count is clamped. The copy below takes the full entry array whatever the count
    // says, so templ must point at a complete table even when few entries are in use.
    r->count = templ->count > 256 ? 256 : templ->count;
    std::memcpy(r->entries, templ->entries, sizeof r->entries);
    // Black is the transparent index 0; any other black stays drawable as (8, 0, 0).
    for (int i = 1; i < 256; ++i) {
        // The default template leaves entries 10 to 245 zero, so a record made from it holds (8,
        // 0, 0) in all 236 of them.
        PaletteEntry& e = r->entries[i];
        if (e.red == 0 && e.green == 0 && e.blue == 0) e.red = 8;
    }
    r->refCount = 1;
    return r;
}

PaletteRecord* AddPaletteRef(PaletteRecord* record) {
    if (record != nullptr) ++record->refCount;
    return record;
}

PaletteRecord* ReleasePalette(PaletteRecord* record) {
    if (record == nullptr) return nullptr;
    if (--record->refCount > 0) return record;
    // The cache pointer lives inside the record, so it has to be read and freed before the record
    // goes.
    void* cache = record->lookup;
    FreeAndClear(&cache);
    std::free(record);
    return nullptr;
}

int PaletteNearestIndex(PaletteRecord* record, u32 colour) {
    if (record == nullptr) return 0;
    const int r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    if (r == 0 && g == 0 && b == 0) return 0;
    // With one entry or none the loop does not run and 0 is the answer.
    int best = record->count > 1 ? 1 : 0;
    long bestDistance = -1;
    // Index 0 is transparent: never the match of a colour other than black.
    for (int i = 1; i < record->count; ++i) {
        const PaletteEntry& e = record->entries[i];
        const long dr = e.red - r, dg = e.green - g, db = e.blue - b;
        const long d = dr * dr + dg * dg + db * db;
        // Strictly less keeps the lowest index among equal distances.
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

PaletteRecord* MakeSystemPalette(PaletteRecord* record, u8* remap) {
    // No entry moves here, so the map is the identity; it is filled even when record is null.
    if (remap != nullptr)
        for (int i = 0; i < 256; ++i) remap[i] = static_cast<u8>(i);
    return AddPaletteRef(record);
}

namespace detail {

void AttachThreadPalettes() {}
void DetachThreadPalettes() {}

void ReadStaticSystemColours(plat::HDC screen, int bits) {
    if ((1 << bits) != 256) return;
    plat::PALETTEENTRY system[256];
    // A short answer leaves the template as it was.
    if (plat::GetSystemPaletteEntries(screen, 0, 256, system) != 256) return;
    LogPalette256& t = DefaultTemplate();
    for (int i = 0; i < 10; ++i) {
        t.entries[i] = PaletteEntry{system[i].peRed, system[i].peGreen, system[i].peBlue, 0};
        t.entries[246 + i] = PaletteEntry{system[246 + i].peRed, system[246 + i].peGreen, system[246 + i].peBlue, 0};
    }
}

}  // namespace detail
}  // namespace korvel
