// Palette records: interned per thread, reference-counted, with a 15-bit nearest-index cache.
// Index 0 is black and transparent; every other black entry is stored as (8, 0, 0).
#include "surface/palette.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "korvel/bank.h"
#include "korvel/memory.h"
#include "korvel/surface.h"
#include "platform/plat.h"
#include "runtime/lifetime_internal.h"
#include "runtime/thread_hooks.h"
#include "surface/palette_search.h"

namespace korvel {
namespace {

// Turns 256-entry colour tables into shared records and answers colour searches on them for
// surfaces and BankSet contexts. Thread start-up must come first: it creates the registry entry
// that FindOrCreatePalette needs before it can make a record. From then on, equal tables on one
// thread yield the same record, and every reference handed out is given back through
// ReleasePalette. The registry array holds plain pointers without references, so a record leaves
// it on its last release. Registry access runs under the library lock, which is taken again in
// nested calls and so has to be recursive.
constexpr u8 PC_NOCOLLAPSE = 4;
constexpr size_t kTableBytes = 4 + 256 * sizeof(PaletteEntry);  // a LOGPALETTE of 256 entries
// One byte for each 15-bit key: the highest key is 31 in all three fields, which is 32767.
constexpr size_t kCacheBytes = 32768;

// Drops the flags byte, so two entries that differ only in flags compare equal. Red is the low
// byte: (192, 220, 192) gives 0xC0DCC0.
u32 Low24(const PaletteEntry& e) { return e.red | (e.green << 8) | (e.blue << 16); }

// Keeps the top five bits of each channel, red highest. Red 128, green 64, blue 32 gives 16 << 10
// | 8 << 5 | 4 = 16644.
u32 CacheKey(u32 colour) {
    return (((colour & 0xFF) >> 3) << 10) | (((colour >> 8 & 0xFF) >> 3) << 5) | ((colour >> 16 & 0xFF) >> 3);
}

// --- static tables ---

constexpr u8 kStaticLow[10][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                  {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                  {192, 220, 192}, {166, 202, 240}};
constexpr u8 kStaticHigh[10][3] = {{255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},
                                   {0, 255, 0},     {255, 255, 0},   {0, 0, 255},     {255, 0, 255},
                                   {0, 255, 255},   {255, 255, 255}};

// Templates rather than constants: start-up may overwrite colours with the screen's, and
// CreateGdiPaletteFromBlock fills the middle of the 256-colour one. Entries not set here stay (0,
// 0, 0).
struct StaticTables {
    LogPalette256 palette256{};
    LogPalette256 palette16{};
    LogPalette256 palette2{};
    StaticTables() {
        for (int i = 0; i < 10; ++i) {
            palette256.entries[i] = PaletteEntry{kStaticLow[i][0], kStaticLow[i][1], kStaticLow[i][2], 0};
            palette256.entries[246 + i] = PaletteEntry{kStaticHigh[i][0], kStaticHigh[i][1], kStaticHigh[i][2], 0};
        }
        for (int i = 0; i < 8; ++i) palette16.entries[i] = palette256.entries[i];
        // Starts at 248, not 246, so the first two high colours, (255, 251, 240) and (160, 160,
        // 164), are left out of the 16-colour table.
        for (int i = 0; i < 8; ++i) palette16.entries[8 + i] = palette256.entries[248 + i];
        palette2.entries[1] = PaletteEntry{255, 255, 255, 0};
        palette256.version = palette16.version = palette2.version = 0x300;
        palette256.count = 256;
        palette16.count = 16;
        palette2.count = 2;
    }
};

StaticTables& Tables() {
    static StaticTables tables;
    return tables;
}

// --- the registry: one entry per thread, each holding the records that thread made ---

struct ThreadPaletteRecord {
    plat::DWORD processId;
    plat::DWORD threadId;
    i32 count;
    // Grows in steps of 8 in FindOrCreatePalette. The array belongs to this entry, while the
    // records live as long as their reference counts.
    i32 capacity;
    PaletteRecord** records;
    // Start-ups of this thread not yet matched by an end; the entry is removed when it reaches 0.
    i32 useCount;
    PaletteRecord* startup;  // the default record each start-up holds a reference on
};

// The array is reallocated when a thread attaches and closed up when one leaves, so a pointer to
// an entry must not be kept across either.
struct Registry {
    ThreadPaletteRecord* entries = nullptr;
    i32 count = 0;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// Null for a thread that has not attached. The caller holds the library lock while it uses the
// result.
ThreadPaletteRecord* ThreadEntry() {
    Registry& r = TheRegistry();
    const plat::DWORD id = plat::GetCurrentThreadId();
    for (i32 i = 0; i < r.count; ++i)
        if (r.entries[i].threadId == id) return &r.entries[i];
    return nullptr;
}

// Compares colours only; flags and counts play no part.
bool EqualPalettes(const PaletteEntry* a, const PaletteEntry* b) {
    // Entry 10 is the first one after the low static colours, which many palettes share, so it
    // rejects most differing tables at once. This test is strict: 0 and 8 differ here, unlike in
    // the loop below.
    if (Low24(a[10]) != Low24(b[10])) return false;
    if (Low24(a[0]) != Low24(b[0])) return false;
    for (int i = 1; i < 256; ++i) {
        const u32 x = Low24(a[i]), y = Low24(b[i]);
        // Stored black is (8, 0, 0): a caller's (0, 0, 0) means the same colour.
        if (x != y && !((x == 0 && y == 8) || (x == 8 && y == 0))) return false;
    }
    return true;
}

PaletteRecord* FindInThread(const ThreadPaletteRecord* t, const PaletteEntry* entries) {
    if (t == nullptr) return nullptr;
    for (i32 i = 0; i < t->count; ++i)
        if (EqualPalettes(t->records[i]->entries, entries)) return t->records[i];
    return nullptr;
}

// Frees the memory without touching the registry, so the record must already be out of any
// thread's array. The GDI palette deleted here is the one GetGdiPalette made.
void FreeRecord(PaletteRecord* r) {
    void* cache = r->lookup;
    FreeAndClear(&cache);
    if (r->gdiPalette != nullptr) plat::DeleteObject(static_cast<plat::HGDIOBJ>(r->gdiPalette));
    std::free(r);
}

// Removes a record from whichever thread's array holds it; false when none does.
bool Unregister(PaletteRecord* record) {
    Registry& reg = TheRegistry();
    for (i32 e = 0; e < reg.count; ++e) {
        ThreadPaletteRecord& t = reg.entries[e];
        for (i32 i = 0; i < t.count; ++i) {
            if (t.records[i] != record) continue;
            // Closing the gap keeps the order, which GetThreadPalette depends on because it hands
            // out the first record. With 4 records and i = 1, two pointers move down.
            std::memmove(t.records + i, t.records + i + 1, static_cast<size_t>(t.count - i - 1) * sizeof(PaletteRecord*));
            --t.count;
            return true;
        }
    }
    return false;
}

}  // namespace

// --- nearest colour ---

// Out of line: inlined into PaletteNearestIndex, its register saves would land on the cached
// path too (which then measured 40 % slower).
[[gnu::noinline]] int NearestColorIndex(const PaletteEntry* entries, int first, int n, u32 colour) {
    colour &= 0xFFFFFF;
    if (n == 256) {
        // A full palette: black is index 0 and nothing else ever is.
        if (colour == 0) return 0;
        first = 1;
        n = 255;
        const int found = NearestColorIndex(entries, first, n, colour);
        return found + 1;
    }
    if (n <= 0) return 0;
    return palsearch::Chosen()(entries + first, n, colour);
}

int PaletteNearestIndex(PaletteRecord* record, u32 colour) {
    // Black goes to index 0 without a search, whatever the record's size.
    if (record == nullptr || (colour & 0xFFFFFF) == 0) return 0;
    // Without a lookup block each call is a full, exact search; PreparePaletteLookup switches the
    // record to the cached way.
    if (record->lookup == nullptr) return NearestColorIndex(record->entries, 0, record->count, colour);
    return PaletteNearestIndexCached(record, colour);
}

// Needs a lookup block, so PreparePaletteLookup must have succeeded first. Colours sharing a key
// share an answer: reds 200 and 207 both reduce to 25, and whichever is asked for first in an
// unfilled cell decides for both.
int PaletteNearestIndexCached(PaletteRecord* record, u32 colour) {
    u8& slot = record->lookup[CacheKey(colour)];
    if (slot != 0) return slot;
    const int index = NearestColorIndex(record->entries, 0, record->count, colour);
    slot = static_cast<u8>(index);  // 0 stays "not known": it is searched again next time
    return index;
}

// Can be called repeatedly; the block is made once and lives until the record is freed. On failure
// nothing changes and PaletteNearestIndex goes on searching directly.
int PreparePaletteLookup(PaletteRecord* record) {
    if (record == nullptr) return 0;
    if (record->lookup != nullptr) return 1;
    void* block = nullptr;
    if (!AllocZeroRetry(kCacheBytes, &block)) return 0;
    record->lookup = static_cast<u8*>(block);
    // Seeds the cells of the palette's own colours. Where several entries share a key, the highest
    // index stays, since later ones overwrite.
    for (int i = 0; i < 256; ++i) record->lookup[CacheKey(Low24(record->entries[i]))] = static_cast<u8>(i);
    return 1;
}

// --- records ---

const LogPalette256* DefaultPalette() { return &Tables().palette256; }
const LogPalette256* SixteenColourPalette() { return &Tables().palette16; }
const LogPalette256* TwoColourPalette() { return &Tables().palette2; }

// Null means the depth code has no default palette, which callers treat as a failure.
const LogPalette256* DefaultPaletteForDepthCode(int code) {
    switch (code) {
        case 1: return TwoColourPalette();
        case 2: case 5: return SixteenColourPalette();
        case 3: return DefaultPalette();
        default: return nullptr;
    }
}

// The caller owns one reference on the result, whether the record was found or made. Null comes
// back for a null table, an unattached thread or failed memory.
PaletteRecord* FindOrCreatePalette(const LogPalette256* table) {
    if (table == nullptr) return nullptr;
    detail::LibraryLockGuard guard;
    ThreadPaletteRecord* t = ThreadEntry();
    if (PaletteRecord* found = FindInThread(t, table->entries)) return AddPaletteRef(found);
    if (t == nullptr) return nullptr;  // a thread that never attached gets no records

    void* block = nullptr;
    if (!AllocZeroRetry(sizeof(PaletteRecord), &block)) return nullptr;
    auto* r = static_cast<PaletteRecord*>(block);
    // The record begins with the same version, count and entries as the table, so one copy fills
    // all three. GetGdiPalette relies on the same layout in the other direction.
    std::memcpy(r, table, kTableBytes);
    // A caller's count above 256 would send every search past the entries.
    if (r->count > 256) r->count = 256;
    r->entries[0].flags = 0;
    for (int i = 1; i < 256; ++i) {
        PaletteEntry& e = r->entries[i];
        e.flags = 0;
        // Keeps true black unique to index 0, so that a search for black cannot land on a visible
        // entry.
        if (e.red == 0 && e.green == 0 && e.blue == 0) e.red = 8;
    }
    // The second search catches tables that match only once their blacks are stored as 8. A
    // default table whose entry 10 is (0, 0, 0) misses its own record above, at the strict test of
    // entry 10, and finds it here.
    if (PaletteRecord* found = FindInThread(t, r->entries)) {
        std::free(r);
        return AddPaletteRef(found);
    }
    r->lookup = nullptr;
    r->gdiPalette = nullptr;
    // Searches from entry 1 so that transparent index 0 is never the answer, then adds 1 to get
    // back to a palette index. A one-entry palette has only 0 to offer.
    r->darkestIndex = r->count > 1 ? 1 + NearestColorIndex(r->entries, 1, r->count - 1, 0) : 0;
    r->refCount = 1;
    // Room is made before the record is stored, so a failed growth only has to free the new
    // record.
    if (t->count == t->capacity) {
        void* array = t->records;
        const size_t bytes = static_cast<size_t>(t->capacity + 8) * sizeof(PaletteRecord*);
        if (!(array ? ReallocRetry(bytes, &array) : AllocRetry(bytes, &array))) {
            std::free(r);
            return nullptr;
        }
        t->records = static_cast<PaletteRecord**>(array);
        t->capacity += 8;
    }
    t->records[t->count++] = r;
    return r;
}

PaletteRecord* AddPaletteRef(PaletteRecord* record) {
    if (record != nullptr) {
        detail::LibraryLockGuard guard;
        ++record->refCount;
    }
    return record;
}

// Returns the record while references remain and null once it is freed, so the caller can store
// the result over its own pointer.
PaletteRecord* ReleasePalette(PaletteRecord* record) {
    if (record == nullptr) return nullptr;
    detail::LibraryLockGuard guard;
    if (--record->refCount > 0) return record;
    // Any thread may drop the last reference; the record leaves the array that holds it (or none,
    // once its own thread has gone).
    Unregister(record);
    FreeRecord(record);
    return nullptr;
}

// The caller gets its own reference and must release it.
PaletteRecord* GetThreadPalette() {
    detail::LibraryLockGuard guard;
    ThreadPaletteRecord* t = ThreadEntry();
    return t != nullptr && t->count > 0 ? AddPaletteRef(t->records[0]) : nullptr;
}

PaletteRecord* CopyPaletteEntries(PaletteRecord* record, PaletteEntry* destination, i32 first, i32 count) {
    if (record == nullptr || destination == nullptr) return record;
    // Unsigned bounds: no negative index reads before the entries.
    const u32 start = static_cast<u32>(first), n = static_cast<u32>(count);
    // A range that does not fit is refused whole, not shortened: first 250 with count 10 copies
    // nothing, because only 6 entries remain.
    if (start < 256 && n <= 256 - start) std::memcpy(destination, record->entries + start, n * sizeof(PaletteEntry));
    return record;
}

// A return of 0 leaves out unwritten: either an argument is null or two full palettes already
// agree, so no translation is needed. On 1, one byte is written per source entry.
int BuildRemapTable(u8* out, const PaletteRecord* target, const PaletteRecord* source, u32 keepZero) {
    if (out == nullptr || target == nullptr || source == nullptr) return 0;
    if (target->count == 256 && source->count == 256) {
        bool same = true;
        for (int i = 0; i < 256 && same; ++i) same = Low24(target->entries[i]) == Low24(source->entries[i]);
        if (same) return 0;
    }
    const int n = target->count;
    for (int k = 0; k < source->count; ++k) {
        const u32 c = Low24(source->entries[k]);
        // With keepZero set, only source index 0 may map to target 0. The others search from
        // target entry 1, so no opaque pixel becomes transparent.
        if ((keepZero & 0xFFFF) == 0 || k == 0) out[k] = static_cast<u8>(NearestColorIndex(target->entries, 0, n, c));
        else out[k] = static_cast<u8>(n > 1 ? 1 + NearestColorIndex(target->entries, 1, n - 1, c) : 0);
    }
    return 1;
}

namespace {

// Plain channel differences, which can rank entries differently from the squares in
// NearestColorIndex: differences (10, 0, 0) beat (6, 6, 0) here, 10 to 12, but lose there, 100 to
// 72.
int AbsDistance(const PaletteEntry& e, const u8* s) {
    return std::abs(e.red - s[0]) + std::abs(e.green - s[1]) + std::abs(e.blue - s[2]);
}

// Nearest entry to s among [from, to) by absolute distance; the first of equals wins.
int SearchRange(const PaletteEntry* d, int from, int to, const u8* s, int& bestDistance, int best) {
    // bestDistance and best carry over between calls, so a second range replaces the first one's
    // choice only when strictly closer. An exact match ends the search.
    for (int j = from; j < to && bestDistance != 0; ++j) {
        const int dist = AbsDistance(d[j], s);
        if (dist < bestDistance) {
            bestDistance = dist;
            best = j;
        }
    }
    return best;
}

}  // namespace

int FitSystemColors(PaletteEntry* d, const PaletteEntry* s, u8* remap) {
    if (d == nullptr || s == nullptr) return 0;
    if (d != s) std::memmove(d, s, 256 * sizeof(PaletteEntry));
    // original[p] is the source index whose colour now sits at position p: swapping entries moves
    // their origins with them, so the remap table stays indexed by the caller's original indices.
    u8 original[256];
    for (int i = 0; i < 256; ++i) original[i] = static_cast<u8>(i);
    u8 table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<u8>(i);
    const LogPalette256& statics = *DefaultPalette();
    bool changed = false;
    auto place = [&](int i, int j) {
        if (j == i) return;
        changed = true;
        // Another index may keep the colour only where it survives: the static positions are
        // overwritten at the end.
        int k = -1;
        for (int m = 10; m < 246; ++m)
            if (Low24(d[m]) == Low24(d[i])) {
                k = m;
                break;
            }
        if (k >= 0) {
            table[original[i]] = static_cast<u8>(k);  // the colour is still found at k
        } else {
            std::swap(d[i], d[j]);
            std::swap(original[i], original[j]);
            // Every index that pointed at one of the two positions follows its colour, those
            // remapped onto a copy at j included.
            for (u8& t : table) {
                if (t == i) t = static_cast<u8>(j);
                else if (t == j) t = static_cast<u8>(i);
            }
        }
    };
    for (int i = 0; i < 10; ++i) {
        const u8 sc[3] = {statics.entries[i].red, statics.entries[i].green, statics.entries[i].blue};
        int dist = 1 << 30;
        place(i, SearchRange(d, i, 256, sc, dist, i));
    }
    for (int i = 246; i < 256; ++i) {
        const u8 sc[3] = {statics.entries[i].red, statics.entries[i].green, statics.entries[i].blue};
        int dist = 1 << 30;
        int j = SearchRange(d, i, 256, sc, dist, i);
        if (dist != 0) j = SearchRange(d, 10, 246, sc, dist, j);
        place(i, j);
    }
    for (int i = 0; i < 10; ++i) d[i] = PaletteEntry{statics.entries[i].red, statics.entries[i].green, statics.entries[i].blue, 0};
    for (int i = 246; i < 256; ++i)
        d[i] = PaletteEntry{statics.entries[i].red, statics.entries[i].green, statics.entries[i].blue, 0};
    for (int i = 10; i < 246; ++i) {
        if (d[i].red < 8 && d[i].green < 8 && d[i].blue < 8) d[i] = PaletteEntry{8, 0, 0, 0};
        d[i].flags = PC_NOCOLLAPSE;
    }
    if (remap != nullptr) std::memcpy(remap, table, 256);
    return changed ? 1 : 0;
}

// The caller gets a reference for any non-null record: the same record when it already fits or
// when no new one can be made, otherwise the fitted one.
PaletteRecord* MakeSystemPalette(PaletteRecord* record, u8* remap) {
    if (record == nullptr) return nullptr;
    LogPalette256 table{};
    table.version = 0x300;
    table.count = 256;
    FitSystemColors(table.entries, record->entries, remap);
    bool same = true;
    for (int i = 0; i < 256 && same; ++i) same = Low24(table.entries[i]) == Low24(record->entries[i]);
    if (same) return AddPaletteRef(record);
    PaletteRecord* made = FindOrCreatePalette(&table);
    return made != nullptr ? made : AddPaletteRef(record);
}

// Made on first request and owned by the record, so callers must not delete it. A failed creation
// leaves null behind and the next call tries again.
void* GetGdiPalette(PaletteRecord* record) {
    if (record == nullptr) return nullptr;
    if (record->gdiPalette != nullptr) return record->gdiPalette;
    // LOGPALETTE of 256 entries: the record's first 1028 bytes, with the free entries marked so
    // that realizing keeps them apart.
    LogPalette256 table;
    std::memcpy(&table, record, kTableBytes);
    for (int i = 10; i < 246; ++i) table.entries[i].flags = PC_NOCOLLAPSE;
    record->gdiPalette = plat::CreatePalette(reinterpret_cast<const plat::LOGPALETTE*>(&table));
    return record->gdiPalette;
}

// The template is the table DefaultPalette returns, so colours taken from a block also appear in
// default palettes asked for later. The caller owns the GDI palette returned.
void* CreateGdiPaletteFromBlock(const void* block) {
    LogPalette256& t = Tables().palette256;
    if (block != nullptr) {
        // 236 four-byte entries from offset 40 of the block, kept in the template afterwards.
        const u8* from = static_cast<const u8*>(block) + 40;
        for (int i = 0; i < 236; ++i, from += 4) t.entries[10 + i] = PaletteEntry{from[0], from[1], from[2], PC_NOCOLLAPSE};
    }
    return plat::CreatePalette(reinterpret_cast<const plat::LOGPALETTE*>(&t));
}

// --- the palette functions of a BankSet context ---

namespace {

// Borrows the entries; it holds no reference and is valid only while the record or static table
// behind it stays.
struct PaletteView {
    u16 version;
    u16 count;
    const PaletteEntry* entries;
};

// The palette that applies to a depth code: a depth-3 context's own record, else the default
// palette of the depth code. False when there is none.
bool ContextPaletteFor(const BankSet* context, i32 depthCode, PaletteView& view) {
    if (depthCode == 3 && context != nullptr) {
        const PaletteRecord* r = context->palette;
        if (r == nullptr) return false;
        view = PaletteView{r->version, static_cast<u16>(r->count > 256 ? 256 : r->count), r->entries};
        return true;
    }
    const LogPalette256* t = DefaultPaletteForDepthCode(depthCode);
    if (t == nullptr) return false;
    view = PaletteView{t->version, static_cast<u16>(t->count > 256 ? 256 : t->count), t->entries};
    return true;
}

}  // namespace

// A null destination just asks for the count. Otherwise the destination needs 4 bytes plus 4 for
// each entry counted.
i32 CopyContextPalette(void* destination, i32 depthCode, const BankSet* context) {
    PaletteView view;
    if (!ContextPaletteFor(context, depthCode, view)) return 0;
    if (destination != nullptr) {
        auto* out = static_cast<LogPalette256*>(destination);
        out->version = view.version;
        out->count = view.count;
        for (int i = 0; i < view.count; ++i) {
            out->entries[i] = view.entries[i];
            out->entries[i].flags = 0;
        }
    }
    return view.count;
}

// 0 stands for failure as well as for a black entry, so the result alone cannot tell them apart.
u32 GetContextPaletteColor(const BankSet* context, i32 depthCode, i32 index) {
    PaletteView view;
    if (context == nullptr || !ContextPaletteFor(context, depthCode, view)) return 0;
    if (index < 0 || index >= view.count) return 0;
    return Low24(view.entries[index]);
}

// -1 means that the depth code has no palette to search, while a null context gives 0.
i32 GetContextNearestIndex(const BankSet* context, i32 depthCode, u32 colour) {
    if (context == nullptr) return 0;
    if (depthCode == 4 || depthCode == 6 || depthCode == 7 || depthCode == 8) return -1;
    // A palette-index colour value names its index.
    if ((colour & SURFACE_PALETTE_INDEX) != 0 && (colour & 0x00FF0000) == 0) return static_cast<i32>(colour & 0xFFFF);
    PaletteView view;
    if (!ContextPaletteFor(context, depthCode, view) || view.count == 0) return -1;
    colour &= 0xFFFFFF;
    if (depthCode == 3 && view.count == 256) {
        // The static colours keep their fixed places when they match exactly.
        const int low = NearestColorIndex(view.entries, 0, 10, colour);
        if (Low24(view.entries[low]) == colour) return low;
        // The result counts from entry 246, so 246 is added back: a match on the last static
        // colour returns 9 and becomes 255.
        const int high = NearestColorIndex(view.entries, 246, 10, colour);
        if (Low24(view.entries[246 + high]) == colour) return 246 + high;
    }
    return NearestColorIndex(view.entries, 0, view.count, colour);
}

i32 GetContextDarkestIndex(const BankSet* context) { return context != nullptr ? context->darkestIndex : 4; }

namespace detail {

// A record takes precedence over a GDI palette, and with neither the default palette is used. When
// no record can be had, the context keeps what it had.
int SetContextPaletteRecord(BankSet* context, void* gdiPalette, PaletteRecord* record) {
    if (context == nullptr) return 0;
    PaletteRecord* made = nullptr;
    if (record != nullptr) {
        made = AddPaletteRef(record);
    } else if (gdiPalette != nullptr) {
        LogPalette256 table{};
        table.version = 0x300;
        table.count = 256;
        // A GDI palette with fewer than 256 entries leaves the rest of the table zero, and
        // FindOrCreatePalette stores those as (8, 0, 0).
        plat::GetPaletteEntries(static_cast<plat::HPALETTE>(gdiPalette), 0, 256,
                                reinterpret_cast<plat::PALETTEENTRY*>(table.entries));
        made = FindOrCreatePalette(&table);
    } else {
        made = FindOrCreatePalette(DefaultPalette());
    }
    if (made == nullptr) return 0;
    // The new reference is taken before the old one goes, so setting the same record is safe.
    // The caller's GDI palette stays the caller's: the record owns (and deletes) only the GDI
    // palette it made itself.
    ReleasePalette(context->palette);
    context->palette = made;
    context->darkestIndex = made->darkestIndex;
    // Only an 8-bit prototype takes the palette, so it stays in step with the context.
    if (context->prototype != nullptr && context->prototype->GetDepth() == 8) context->prototype->SetPalette(made, 0);
    return 1;
}

// Thread start-up: the caller holds the library lock, so no two threads change the registry or
// the static tables at once.
void AttachThreadPalettes() { AttachThreadPalettesAndGetDefault(); }

PaletteRecord* AttachThreadPalettesAndGetDefault() {
    LibraryLockGuard guard;
    StaticTables& tables = Tables();
    // Only the headers are reset here; colours change just when the screen has a palette to read.
    tables.palette16.version = tables.palette256.version = 0x300;
    tables.palette16.count = 16;
    tables.palette256.count = 256;
    plat::HDC screen = plat::GetDC(nullptr);
    if (screen != nullptr) {
        const int bits = plat::GetDeviceCaps(screen, plat::BITSPIXEL) * plat::GetDeviceCaps(screen, plat::PLANES);
        // Has to come before the default record is looked up below, so that the record is made
        // from the colours read here.
        if (plat::GetDeviceCaps(screen, plat::RASTERCAPS) & plat::RC_PALETTE) ReadStaticSystemColours(screen, bits);
        plat::ReleaseDC(nullptr, screen);
    }
    Registry& reg = TheRegistry();
    // A repeated start-up on the same thread only counts up, and DetachThreadPalettes must be
    // called as often.
    if (ThreadPaletteRecord* t = ThreadEntry()) {
        ++t->useCount;
    } else {
        void* block = reg.entries;
        const size_t bytes = static_cast<size_t>(reg.count + 1) * sizeof(ThreadPaletteRecord);
        if (!(block ? ReallocRetry(bytes, &block) : AllocRetry(bytes, &block))) return nullptr;
        reg.entries = static_cast<ThreadPaletteRecord*>(block);
        reg.entries[reg.count++] = ThreadPaletteRecord{0, plat::GetCurrentThreadId(), 0, 0, nullptr, 1, nullptr};
    }
    // Each start-up holds one reference on the thread's default record, dropped by its end.
    PaletteRecord* record = FindOrCreatePalette(DefaultPalette());
    ThreadPaletteRecord* t = ThreadEntry();
    // The default table may have changed since the last start-up, giving a different record; the
    // old one's reference is then dropped. For the same record, the lookup raised the count from 1
    // to 2 and this brings it back to 1.
    if (t->startup != nullptr && t->startup != record) ReleasePalette(t->startup);
    else if (t->startup == record && record != nullptr) ReleasePalette(record);  // one reference kept
    t->startup = record;
    return record;
}

void DetachThreadPalettes() {
    LibraryLockGuard guard;
    Registry& reg = TheRegistry();
    ThreadPaletteRecord* t = ThreadEntry();
    // Only the last end of a thread goes further; earlier ones just count down.
    if (t == nullptr || --t->useCount > 0) return;
    PaletteRecord* startup = t->startup;
    // Cleared before the release, so the entry never points at a freed record.
    t->startup = nullptr;
    ReleasePalette(startup);
    t = ThreadEntry();
    // What is left is still held by someone: surfaces that outlive this thread (prototypes made
    // for another thread, say) must not lose their palette. Such records leave the registry and
    // are freed by their last release.
    std::free(t->records);
    const i32 index = static_cast<i32>(t - reg.entries);
    std::memmove(reg.entries + index, reg.entries + index + 1,
                 static_cast<size_t>(reg.count - index - 1) * sizeof(ThreadPaletteRecord));
    // With the last thread gone the array is freed and set to null, which makes the next start-up
    // allocate instead of reallocate.
    if (--reg.count == 0) {
        std::free(reg.entries);
        reg.entries = nullptr;
    }
}

// Copies the screen's colours into the templates for 4-bit and 8-bit screens; other depths change
// nothing.
void ReadStaticSystemColours(plat::HDC screen, int bits) {
    StaticTables& tables = Tables();
    if (bits <= 0 || bits > 8) return;
    plat::PALETTEENTRY system[256];
    if ((1 << bits) == 16) {
        // A short read leaves the table as it was, so it is never half updated.
        if (plat::GetSystemPaletteEntries(screen, 0, 16, system) != 16) return;
        for (int i = 0; i < 16; ++i) tables.palette16.entries[i] = PaletteEntry{system[i].peRed, system[i].peGreen, system[i].peBlue, 0};
    } else if ((1 << bits) == 256) {
        if (plat::GetSystemPaletteEntries(screen, 0, 256, system) != 256) return;
        // Takes just the ten entries at each end, the static places; entries 10 to 245 keep their
        // contents.
        for (int i = 0; i < 10; ++i) {
            tables.palette256.entries[i] = PaletteEntry{system[i].peRed, system[i].peGreen, system[i].peBlue, 0};
            const plat::PALETTEENTRY& h = system[246 + i];
            tables.palette256.entries[246 + i] = PaletteEntry{h.peRed, h.peGreen, h.peBlue, 0};
        }
    }
}

}  // namespace detail
}  // namespace korvel
