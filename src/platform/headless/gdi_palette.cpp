// Logical palettes of the headless GDI: CreatePalette and its entries, the stock DEFAULT_PALETTE,
// SelectPalette, GetNearestPaletteIndex, RealizePalette into the system palette of an 8-bit screen,
// and what the palette of a DC means for drawing (the LogicalPalette* functions of gdi_objects.h).
//
// Realizing maps each logical entry to a system palette index. A foreground realization first takes
// back the 236 entries 10-245 from whatever palettes held them; a background one (SelectPalette
// with forceBackground) only uses the entries still free. Entry by entry, in order:
// - PC_EXPLICIT: the low word of the entry is the system index itself;
// - no flags: an entry already showing exactly that colour (a static one, or one realized before
//   it) is shared; otherwise, as with PC_NOCOLLAPSE and PC_RESERVED, the next free entry from 10 up
//   takes the colour; once none is free, the nearest colour among the entries in use;
// - PC_RESERVED entries are never shared with later entries (they are meant to be animated).
// The count returned is that of the entries whose place changed since the palette's last
// realization: all of them the first time and after SetPaletteEntries, none for a palette
// realized again as it was (as Wine counts; applications repaint when it is not 0).
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "platform/headless/gdi_objects.h"
#include "platform/headless/screen.h"
#include "platform/plat.h"

namespace plat {
namespace headless::detail {
namespace {

constexpr int kFirstFree = 10;
constexpr int kEndFree = 246;

struct PaletteObject final : GdiObject {
    PaletteObject() : GdiObject(ObjectKind::Palette) {}

    std::vector<PALETTEENTRY> entries;
    // The system index of each entry as the last RealizePalette placed it; valid while realizedOn
    // is the screen's generation.
    std::vector<BYTE> systemIndex;
    unsigned realizedOn = 0;
    // SetPaletteEntries came after the last realization: drawing keeps the old places until the
    // next one, which then counts every entry.
    bool changed = false;
};

PaletteObject* FindPalette(const void* handle) {
    GdiObject* o = FindObject(handle);
    return o != nullptr && o->kind == ObjectKind::Palette ? static_cast<PaletteObject*>(o) : nullptr;
}

// The stock DEFAULT_PALETTE (null only when the handle table had no room for it).
PaletteObject* StockPalette() {
    static PaletteObject* stock = [] {
        auto palette = std::unique_ptr<PaletteObject>(new (std::nothrow) PaletteObject);
        if (!palette) return static_cast<PaletteObject*>(nullptr);
        try {
            for (COLORREF c : StaticColours()) {
                const PALETTEENTRY e{static_cast<BYTE>(RedOf(c)), static_cast<BYTE>(GreenOf(c)),
                                     static_cast<BYTE>(BlueOf(c)), 0};
                palette->entries.push_back(e);
            }
        } catch (const std::bad_alloc&) {
            return static_cast<PaletteObject*>(nullptr);
        }
        palette->stock = true;
        PaletteObject* raw = palette.get();
        return AddObject(std::move(palette)) != nullptr ? raw : nullptr;
    }();
    return stock;
}

HPALETTE StockPaletteHandle() {
    PaletteObject* stock = StockPalette();
    return stock != nullptr ? static_cast<HPALETTE>(stock->handle) : nullptr;
}

// The DC's own logical palette; null when it draws with DEFAULT_PALETTE (also once the palette it
// selected has been deleted).
PaletteObject* CustomPalette(const DeviceContextObject* dc) {
    if (dc == nullptr) return nullptr;
    PaletteObject* p = FindPalette(dc->palette);
    return p != nullptr && !p->stock ? p : nullptr;
}

COLORREF ColourOfEntry(const PALETTEENTRY& e) { return MakeColour(e.peRed, e.peGreen, e.peBlue); }

// The low word of the entry is the index; past the 256 entries it wraps, leaving its low byte.
BYTE ExplicitIndex(const PALETTEENTRY& e) { return e.peRed; }

bool Realized(const PaletteObject& p) {
    return p.realizedOn == Screen().generation && p.systemIndex.size() == p.entries.size();
}

long long Distance(COLORREF a, COLORREF b) {
    const long long dr = static_cast<int>(RedOf(a)) - static_cast<int>(RedOf(b));
    const long long dg = static_cast<int>(GreenOf(a)) - static_cast<int>(GreenOf(b));
    const long long db = static_cast<int>(BlueOf(a)) - static_cast<int>(BlueOf(b));
    return dr * dr + dg * dg + db * db;
}

// Where drawing puts entry i: its realized place, or before any realization the static colour
// nearest to it (statics: a quantiser over StaticPaletteChoices).
DWORD PlaceOf(const PaletteObject& p, std::size_t i, Quantiser& statics) {
    const PALETTEENTRY& e = p.entries[i];
    if (e.peFlags & PC_EXPLICIT) return ExplicitIndex(e);
    if (Realized(p)) return p.systemIndex[i];
    return statics.ValueOf(ColourOfEntry(e));
}

bool Shareable(const ScreenState& s, int index) {
    const std::uint8_t use = s.entryUse[static_cast<std::size_t>(index)];
    return use == EntryStatic || use == EntryRealized;
}

COLORREF SystemColour(const ScreenState& s, int index) {
    return ColourOfEntry(s.systemPalette[static_cast<std::size_t>(index)]);
}

// Realizes one entry. next: where the search for a free entry starts (entries below it are taken).
BYTE Place(ScreenState& s, const PALETTEENTRY& e, int& next) {
    if (e.peFlags & PC_EXPLICIT) return ExplicitIndex(e);
    const COLORREF colour = ColourOfEntry(e);
    if ((e.peFlags & (PC_RESERVED | PC_NOCOLLAPSE)) == 0) {
        for (int i = 0; i < 256; ++i)
            if (Shareable(s, i) && SystemColour(s, i) == colour) return static_cast<BYTE>(i);
    }
    for (; next < kEndFree; ++next) {
        if (s.entryUse[static_cast<std::size_t>(next)] != EntryFree) continue;
        s.entryUse[static_cast<std::size_t>(next)] = (e.peFlags & PC_RESERVED) ? EntryReserved : EntryRealized;
        WriteSystemPaletteEntry(s, next, PALETTEENTRY{e.peRed, e.peGreen, e.peBlue, 0});
        return static_cast<BYTE>(next++);
    }
    int best = 0;
    long long bestDistance = -1;
    for (int i = 0; i < 256; ++i) {
        if (!Shareable(s, i)) continue;
        const long long d = Distance(SystemColour(s, i), colour);
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return static_cast<BYTE>(best);
}

UINT Realize(PaletteObject& p, bool foreground) {
    ScreenState& s = Screen();
    if (foreground)
        for (int i = kFirstFree; i < kEndFree; ++i) s.entryUse[static_cast<std::size_t>(i)] = EntryFree;
    std::vector<BYTE> places;
    try {
        places.resize(p.entries.size());
    } catch (const std::bad_alloc&) {
        return GDI_ERROR;
    }
    int next = kFirstFree;
    for (std::size_t i = 0; i < places.size(); ++i) places[i] = Place(s, p.entries[i], next);
    const bool all = p.changed || !Realized(p);
    UINT moved = 0;
    for (std::size_t i = 0; i < places.size(); ++i) moved += all || p.systemIndex[i] != places[i];
    p.systemIndex = std::move(places);
    p.realizedOn = s.generation;
    p.changed = false;
    return moved;
}

}  // namespace

unsigned LogicalPaletteSize(const DeviceContextObject* dc) {
    const PaletteObject* p = CustomPalette(dc);
    if (p == nullptr) return 20;
    return std::max<unsigned>(1, static_cast<unsigned>(p->entries.size()));
}

COLORREF LogicalPaletteColour(const DeviceContextObject* dc, unsigned index) {
    const PaletteObject* p = CustomPalette(dc);
    if (p == nullptr) return StaticColours()[index < 20 ? index : 0];
    return index < p->entries.size() ? ColourOfEntry(p->entries[index]) : 0;
}

DWORD LogicalPaletteSystemIndex(const DeviceContextObject* dc, unsigned index) {
    const PaletteObject* p = CustomPalette(dc);
    if (p == nullptr) {
        if (index >= 20) index = 0;
        return index < 10 ? index : index + 236;
    }
    if (index >= p->entries.size()) return 0;
    Quantiser statics(ScreenFormat(), StaticPaletteChoices());
    return PlaceOf(*p, index, statics);
}

std::vector<PaletteChoice> LogicalPaletteChoices(const DeviceContextObject* dc) {
    const PaletteObject* p = CustomPalette(dc);
    if (p == nullptr) return StaticPaletteChoices();
    Quantiser statics(ScreenFormat(), StaticPaletteChoices());
    const ScreenState& s = Screen();
    std::vector<PaletteChoice> choices;
    choices.reserve(p->entries.size());
    for (std::size_t i = 0; i < p->entries.size(); ++i) {
        const PALETTEENTRY& e = p->entries[i];
        const DWORD place = PlaceOf(*p, i, statics);
        // An explicit entry's colour bytes are an index: it shows whatever that entry holds.
        const COLORREF colour = (e.peFlags & PC_EXPLICIT) ? SystemColour(s, static_cast<int>(place)) : ColourOfEntry(e);
        choices.push_back(PaletteChoice{colour, place});
    }
    return choices;
}

}  // namespace headless::detail

using namespace headless::detail;

HGDIOBJ GetStockObject(int index) {
    GdiLock lock(GdiMutex());
    // Fonts will come with their object kind.
    return index == DEFAULT_PALETTE ? StockPaletteHandle() : StockDrawObject(index);
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    if (palette == nullptr) return nullptr;
    GdiLock lock(GdiMutex());
    auto p = std::unique_ptr<PaletteObject>(new (std::nothrow) PaletteObject);
    if (!p) return nullptr;
    try {
        // Neither the version nor an empty palette is refused (Wine accepts both).
        p->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return static_cast<HPALETTE>(AddObject(std::move(p)));
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
    GdiLock lock(GdiMutex());
    const PaletteObject* p = FindPalette(palette);
    if (p == nullptr) return 0;
    const UINT size = static_cast<UINT>(p->entries.size());
    // Where Wine differs: with null entries and a nonzero count it gives the count clipped to the
    // palette, not the palette's size.
    if (entries == nullptr || count == 0) return size;
    if (start >= size) return 0;
    const UINT n = std::min(count, size - start);
    std::copy(p->entries.begin() + start, p->entries.begin() + start + n, entries);
    return n;
}

UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries) {
    GdiLock lock(GdiMutex());
    PaletteObject* p = FindPalette(palette);
    if (p == nullptr || p->stock || entries == nullptr) return 0;
    const UINT size = static_cast<UINT>(p->entries.size());
    if (start >= size || count == 0) return 0;
    const UINT n = std::min(count, size - start);
    std::copy(entries, entries + n, p->entries.begin() + start);
    p->changed = true;
    return n;
}

UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF colour) {
    GdiLock lock(GdiMutex());
    const PaletteObject* p = FindPalette(palette);
    if (p == nullptr) return CLR_INVALID;
    // The high byte means nothing here, and flags do not keep an entry out; ties go to the lowest.
    colour &= 0x00FFFFFF;
    UINT best = 0;
    long long bestDistance = -1;
    for (std::size_t i = 0; i < p->entries.size(); ++i) {
        const long long d = Distance(ColourOfEntry(p->entries[i]), colour);
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = static_cast<UINT>(i);
            if (d == 0) break;
        }
    }
    return best;
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground) {
    GdiLock lock(GdiMutex());
    DeviceContextObject* d = FindDC(dc);
    PaletteObject* p = FindPalette(palette);
    if (d == nullptr || p == nullptr) return nullptr;
    // A deleted palette's handle comes back as it was.
    HPALETTE previous = d->palette != nullptr ? static_cast<HPALETTE>(d->palette) : StockPaletteHandle();
    d->palette = p->stock ? nullptr : p->handle;
    d->paletteBackground = forceBackground != FALSE;
    return previous;
}

UINT RealizePalette(HDC dc) {
    GdiLock lock(GdiMutex());
    DeviceContextObject* d = FindDC(dc);
    if (d == nullptr) return GDI_ERROR;
    // DEFAULT_PALETTE is the static colours, which never move; other screens have no palette.
    PaletteObject* p = CustomPalette(d);
    if (p == nullptr || !ScreenPalettised()) return 0;
    return Realize(*p, !d->paletteBackground);
}

}  // namespace plat
