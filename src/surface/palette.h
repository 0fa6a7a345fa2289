// The palette functions: records interned per thread, nearest-colour search, remapping.
#pragma once

#include "korvel/palette.h"

namespace korvel {

// The record with one more reference for a 256-entry template, or null (also for a thread that
// never attached). Records are interned per thread: equal tables give the same record.
PaletteRecord* FindOrCreatePalette(const LogPalette256* templ);
PaletteRecord* AddPaletteRef(PaletteRecord* record);
// Null when the last reference went away.
PaletteRecord* ReleasePalette(PaletteRecord* record);
// The 256-entry default template built from the display's static colours.
const LogPalette256* DefaultPalette();
// The record with the 20 static colours in their places (a new reference); remap, when given,
// receives where each original index went.
PaletteRecord* MakeSystemPalette(PaletteRecord* record, u8* remap);
// Nearest entry to colour among n entries from first, as a position counted from first. A full
// palette (n = 256) answers 0 for black and never 0 for anything else.
int NearestColorIndex(const PaletteEntry* entries, int first, int n, u32 colour);
// Index of the nearest entry through the record's cache when it has one; 0 for a null record.
int PaletteNearestIndex(PaletteRecord* record, u32 colour);
// The same for a record whose cache exists, without the black shortcut.
int PaletteNearestIndexCached(PaletteRecord* record, u32 colour);
// Makes the 32 KB nearest-index cache; 0 when it cannot be had.
int PreparePaletteLookup(PaletteRecord* record);
PaletteRecord* GetThreadPalette();
PaletteRecord* CopyPaletteEntries(PaletteRecord* record, PaletteEntry* destination, i32 first, i32 count);
// out[k] = index in target of source entry k; 0 (nothing written) when the palettes are equal.
int BuildRemapTable(u8* out, const PaletteRecord* target, const PaletteRecord* source, u32 keepZero);
// Puts the 20 static colours at their fixed places; remap[original index] = new index.
int FitSystemColors(PaletteEntry* destination, const PaletteEntry* source, u8* remap);
// The record's GDI palette, made from its entries on first use and owned by the record.
void* GetGdiPalette(PaletteRecord* record);
// A new GDI palette (owned by the caller) from the default template, whose free entries 10 to 245
// are first replaced by the 236 entries at offset 40 of block when one is given.
void* CreateGdiPaletteFromBlock(const void* block);
const LogPalette256* SixteenColourPalette();
const LogPalette256* TwoColourPalette();
const LogPalette256* DefaultPaletteForDepthCode(int code);

// --- the palette functions of a BankSet context ---
struct BankSet;
// Copies the header and the entries of the context's palette for the depth code (flags bytes 0)
// → the entry count; 0 without a palette, the count alone for a null destination.
i32 CopyContextPalette(void* destination, i32 depthCode, const BankSet* context);
// Colour of entry index of the context's palette for the depth code; 0 without palette or out of
// range.
u32 GetContextPaletteColor(const BankSet* context, i32 depthCode, i32 index);
// Index for colour in the context's palette for the depth code, or −1 (direct-colour depth
// codes, no palette). A palette-index colour value gives its index.
i32 GetContextNearestIndex(const BankSet* context, i32 depthCode, u32 colour);
// The context's darkest index, 4 for null.
i32 GetContextDarkestIndex(const BankSet* context);

namespace detail {
// Gives the context a new palette: record (with a new reference) when given, else the palette
// read from gdiPalette, else the default palette. Copies its darkest index into the context and
// gives it to an 8-bit prototype surface. 0 (the context unchanged) when no record could be had.
int SetContextPaletteRecord(BankSet* context, void* gdiPalette, PaletteRecord* record);

// Thread start-up of the registry; the record it holds for the thread (no extra reference).
PaletteRecord* AttachThreadPalettesAndGetDefault();
}  // namespace detail

}  // namespace korvel
