// The base implementation: what every class inherits unless it says otherwise, and the null
// implementation that stands for "no surface".
#include <cstdlib>
#include <cstring>

#include "korvel/lifetime.h"
#include "korvel/memory.h"
#include "surface/surface_classes.h"

namespace korvel {

// Gives surfaces their default behaviour, built around one shared descriptor, desc, that holds
// size, clip rectangle, palette, transparent colour and a table of pixel routines. Setting the
// depth picks that table, and the pixel operations later reach it through desc.routines. A drawing
// call first refuses run-length coded blocks, makes the pixels addressable with Lock, clips or
// walks the rows, and ends with Unlock. Palettes are reference counted, so a method that stores
// one in desc also owns a reference to it. Operations with no meaning for plain memory just report
// failure or do nothing, and a single static object stands in for a missing surface.
void* AllocObjectBlock(size_t size) {
    void* block = nullptr;
    AllocRetry(size, &block);
    return block;
}

void FreeObjectBlock(void* block) { std::free(block); }

// After zeroing, the surface has no pixels, an empty clip rectangle and no routine table, so a
// depth must be set before anything is drawn. Of the processor flags only the bits inside the mask
// are kept, which leaves the ownership bits of desc.flags clear.
cSurfaceImpl::cSurfaceImpl() {
    std::memset(&desc, 0, sizeof desc);
    desc.flags = GetCpuFeatures() & DESC_FLAG_CPU_MASK;
}

cSurfaceImpl::~cSurfaceImpl() {
    // The surface holds a palette reference only at 8 bits, so only then is one given back. The
    // pixel block is not touched here: derived classes know whether they own it.
    if (desc.bits == 8 && desc.palette != nullptr) ReleasePalette(desc.palette);
    desc.palette = nullptr;
    // An alpha plane without the ownership flag belongs to someone else and is only forgotten.
    if ((desc.flags & DESC_FLAG_OWNS_ALPHA) && desc.alphaBlock != nullptr) std::free(desc.alphaBlock);
    desc.alphaBlock = nullptr;
    desc.alphaFirstRow = nullptr;
}

// Bit 0 of flags decides whether the memory goes too; without it the object is destroyed in place
// and its storage stays. After a free the returned pointer is only an address and must not be
// followed.
cSurfaceImpl* cSurfaceImpl::DeletingDestructor(u32 flags) {
    this->~cSurfaceImpl();
    if (flags & 1u) FreeObjectBlock(this);
    return this;
}
// The answers from here to Resize mean "not supported": null, 0 or no action.
cSurfaceImpl* cSurfaceImpl::CreateBackBuffer() { return nullptr; }
int cSurfaceImpl::IsPrimary() { return 0; }
void cSurfaceImpl::EnumDisplayModes(void*, void*) {}
int cSurfaceImpl::SetDisplayMode(SurfaceWindow, i32, i32, i32) { return 0; }
void cSurfaceImpl::RestoreDisplayMode(SurfaceWindow) {}
void cSurfaceImpl::CopyDisplayState(cSurfaceImpl*) {}
int cSurfaceImpl::WaitVerticalBlank() { return 0; }
// -1 and not 0, because 0 is itself a valid scan line.
int cSurfaceImpl::GetScanLine() { return -1; }
int cSurfaceImpl::Resize(i32, i32) { return 0; }

// Keeps the depth fields and the routine table in step; changing one alone would make routines
// misread the pixels. Bytes are rounded up, so 15 bits give (15 + 7) / 8 = 2. The plain table is
// always chosen, so a class with coded pixels must install its own table after this call.
void cSurfaceImpl::SetDepth(i32 bits) {
    const int index = DepthIndexOfBits(bits);
    desc.bits = bits;
    desc.depthIndex = index;
    desc.bytesPerPixel = (bits + 7) / 8;
    desc.routines = kPixelRoutines[index];
}

int cSurfaceImpl::InitPrototype(i32 bits) {
    SetDepth(bits);
    desc.bottomUp = 0;
    if (bits != 8) return 1;
    // The reference that comes with the record becomes the surface's own and is released by the
    // destructor. The old pointer is overwritten without a release, so the object must not hold a
    // palette yet.
    desc.palette = FindOrCreatePalette(DefaultPalette());
    return desc.palette != nullptr ? 1 : 0;
}

int cSurfaceImpl::GetKind() { return 1; }
int cSurfaceImpl::GetDriverInfo(void*) { return 0; }
void cSurfaceImpl::SetDCOrigin(i32, i32) {}
u32 cSurfaceImpl::GetDCOrigin() { return 0; }
int cSurfaceImpl::HasDC() { return 0; }
// Memory pixels are addressable at any time, so there is nothing to acquire; 0 tells the caller
// that there are no pixels at all.
int cSurfaceImpl::Lock() { return desc.pixelBlock != nullptr ? 1 : 0; }
void cSurfaceImpl::Unlock() {}
int cSurfaceImpl::IsDCOnly() { return 0; }
SurfaceDC cSurfaceImpl::GetDC() { return nullptr; }
void cSurfaceImpl::ReleaseDC(SurfaceDC) {}

void cSurfaceImpl::GetClipRect(i32* x, i32* y, i32* width, i32* height) {
    if (x) *x = desc.clipLeft;
    if (y) *y = desc.clipTop;
    if (width) *width = desc.clipRight - desc.clipLeft;
    if (height) *height = desc.clipBottom - desc.clipTop;
}

void cSurfaceImpl::SetClipRect(i32 x, i32 y, i32 width, i32 height) {
    // 64-bit sums: x + width must not wrap for huge rectangles.
    const i64 right = static_cast<i64>(x) + width, bottom = static_cast<i64>(y) + height;
    // The right edge was computed from the unclamped x, so cutting the left side does not shift
    // the rectangle: x = -5 and width 20 on a surface 100 wide give 0 to 15. A rectangle wholly
    // outside can leave right below left, for example x = 50, width 10 on a width of 20;
    // InsideClip and ClipFill both treat that as empty.
    desc.clipLeft = x > 0 ? x : 0;
    desc.clipTop = y > 0 ? y : 0;
    desc.clipRight = static_cast<i32>(right < desc.width ? right : desc.width);
    desc.clipBottom = static_cast<i32>(bottom < desc.height ? bottom : desc.height);
}

void cSurfaceImpl::ResetClipRect() { SetClipRect(0, 0, desc.width, desc.height); }

namespace {

// Right and bottom are exclusive, so an empty rectangle contains no pixel.
bool InsideClip(const BitmapDesc& d, i32 x, i32 y) {
    return x >= d.clipLeft && x < d.clipRight && y >= d.clipTop && y < d.clipBottom;
}

// Runs a pixel write while the surface is addressable: at once when it owns its pixels, else
// inside Lock/Unlock (nothing happens when Lock fails).
template <class Write>
int WithPixels(cSurfaceImpl& s, Write write) {
    if (s.desc.pixelBlock != nullptr) {
        write();
        return 1;
    }
    if (!s.Lock()) return 0;
    // Lock may succeed without providing an address; the write is then skipped, though the call
    // still counts as done.
    if (s.desc.firstRow != nullptr) write();
    s.Unlock();
    return 1;
}

}  // namespace

int cSurfaceImpl::SetPixelIndex(i32 x, i32 y, u32 index) {
    // A coded block is not a grid of pixels: writing into it would corrupt it.
    if (!InsideClip(desc, x, y) || IsRleRoutines(desc.routines)) return 0;
    // The product is formed in 64 bits and signed, since rowStep is negative when rows are stored
    // bottom-up.
    return WithPixels(*this, [&] { desc.firstRow[static_cast<i64>(y) * desc.rowStep + x] = static_cast<u8>(index); });
}

int cSurfaceImpl::SetPixel(i32 x, i32 y, u32 colour) {
    if (!InsideClip(desc, x, y) || IsRleRoutines(desc.routines)) return 0;
    return WithPixels(*this, [&] { desc.routines->setPixel(&desc, x, y, colour); });
}

// Delivers the value as the depth's routine reads it, which at 8 bits is a palette index. Unlike
// the pixel writes, it returns 0 when Lock gives no address, because there is no value to hand
// out.
int cSurfaceImpl::GetPixelRaw(i32 x, i32 y, u32* value) {
    if (!InsideClip(desc, x, y) || IsRleRoutines(desc.routines)) return 0;
    if (!Lock()) return 0;
    int ok = 0;
    if (desc.firstRow != nullptr) {
        const u32 v = desc.routines->getPixel(&desc, x, y);
        if (value) *value = v;
        ok = 1;
    }
    Unlock();
    return ok;
}

// Only 8-bit values need translating, through the palette; with no palette the result is 0, which
// is black. Other depths pass on what GetPixelRaw read.
int cSurfaceImpl::GetPixel(i32 x, i32 y, u32* colour) {
    u32 v = 0;
    if (!GetPixelRaw(x, y, &v)) return 0;
    if (desc.bits == 8) {
        const PaletteEntry* e = desc.palette != nullptr ? &desc.palette->entries[v & 0xFF] : nullptr;
        v = e != nullptr ? Rgb(e->red, e->green, e->blue) : 0;
    }
    if (colour) *colour = v;
    return 1;
}

int cSurfaceImpl::BlitFromDC(i32, i32, SurfaceDC, i32, i32, i32, i32, u32, u32, u32) { return 0; }
int cSurfaceImpl::StretchFromDC(i32, i32, i32, i32, SurfaceDC, i32, i32, i32, i32, u32, u32, u32) { return 0; }

namespace {

// Clips (x, y, w, h) to the clip rectangle; false when nothing is left.
bool ClipFill(const BitmapDesc& d, i32& x, i32& y, i32& w, i32& h) {
    // Edges are widened before adding so that a huge width cannot wrap. With a clip from 0 to 5, x
    // = -3 and w = 10 give edges -3 and 7, cut to 0 and 5, so x becomes 0 and w becomes 5. The
    // arguments are left as they were when nothing remains.
    i64 left = x, top = y, right = static_cast<i64>(x) + w, bottom = static_cast<i64>(y) + h;
    if (left < d.clipLeft) left = d.clipLeft;
    if (top < d.clipTop) top = d.clipTop;
    if (right > d.clipRight) right = d.clipRight;
    if (bottom > d.clipBottom) bottom = d.clipBottom;
    if (right - left < 1 || bottom - top < 1) return false;
    x = static_cast<i32>(left);
    y = static_cast<i32>(top);
    w = static_cast<i32>(right - left);
    h = static_cast<i32>(bottom - top);
    return true;
}

}  // namespace

// Once Lock has succeeded, every path runs through Unlock, and an area clipped away completely
// returns 0.
int cSurfaceImpl::FillRectRaw(i32 x, i32 y, i32 width, i32 height, u32 value) {
    if (IsRleRoutines(desc.routines) || !Lock()) return 0;
    int ok = 0;
    if (desc.firstRow != nullptr && ClipFill(desc, x, y, width, height)) {
        // Bytes, whatever the depth: x and the width count bytes of the row.
        kPixelRoutines[0]->fill(&desc, x, y, desc.rowStep, width, height, value & 0xFF);
        ok = 1;
    }
    Unlock();
    return ok;
}

// The fill routine expects an index at 8 bits and the colour itself at other depths, so only the
// 8-bit case is converted here.
int cSurfaceImpl::FillRect(i32 x, i32 y, i32 width, i32 height, u32 colour) {
    if (IsRleRoutines(desc.routines) || !Lock()) return 0;
    int ok = 0;
    if (desc.firstRow != nullptr && ClipFill(desc, x, y, width, height)) {
        // At 8 bits the index flag is not honoured: fills always match the colour.
        const u32 value = desc.bits == 8 ? static_cast<u32>(PaletteNearestIndex(desc.palette, colour & 0xFFFFFF)) : colour;
        desc.routines->fill(&desc, x, y, desc.rowStep, width, height, value);
        ok = 1;
    }
    Unlock();
    return ok;
}

// Works on the whole surface and ignores the clip rectangle. The result is 1 even when no pixel
// matched.
int cSurfaceImpl::ReplaceColor(u32 newColour, u32 oldColour) {
    if (IsRleRoutines(desc.routines) || !Lock()) return 0;
    if (desc.firstRow != nullptr && desc.width > 0 && desc.height > 0) {
        if (desc.bits == 8) {
            // Indices are compared; a palette-index colour names its own, as SetPixel takes it.
            const auto index = [this](u32 c) {
                return static_cast<u8>((c & SURFACE_PALETTE_INDEX) ? c & 0xFF : static_cast<u32>(GetNearestIndex(c)));
            };
            const u8 to = index(newColour), from = index(oldColour);
            // Two different colours can share a nearest index; the pixels would then not change,
            // so the walk is skipped.
            if (to != from)
                for (i32 y = 0; y < desc.height; ++y) {
                    u8* row = desc.Row(y);
                    for (i32 x = 0; x < desc.width; ++x)
                        if (row[x] == from) row[x] = to;
                }
        } else {
            // This routine compares stored values, so both colours are converted first. At 15 and
            // 16 bits several colours share one stored value, and all pixels holding it are
            // replaced.
            desc.routines->replaceColour(&desc, 0, 0, desc.width, desc.height, desc.rowStep,
                                         ColourToRaw(desc.bits, newColour & 0xFFFFFF),
                                         ColourToRaw(desc.bits, oldColour & 0xFFFFFF));
        }
    }
    Unlock();
    return 1;
}
// Only the stored indices are rewritten; the surface keeps its palette. SetPalette is the method
// that switches it.
int cSurfaceImpl::RemapToPalette(PaletteRecord* palette) {
    if (desc.bits != 8 || desc.palette == nullptr || palette == nullptr || palette == desc.palette) return 0;
    u8 table[256];
    if (!BuildRemapTable(table, desc.palette, palette, 1)) return 0;
    return RemapPixels(table);
}

// The table must have 256 entries, because a pixel byte can hold any value. Each pixel is looked
// up once, so with 1 mapped to 2 and 2 to 3, a pixel of 1 ends as 2.
int cSurfaceImpl::RemapPixels(const u8* table) {
    if (desc.bits != 8 || table == nullptr || IsRleRoutines(desc.routines) || !Lock()) return 0;
    if (desc.firstRow != nullptr)
        for (i32 y = 0; y < desc.height; ++y) {
            u8* row = desc.Row(y);
            for (i32 x = 0; x < desc.width; ++x) row[x] = table[row[x]];
        }
    Unlock();
    return 1;
}

int cSurfaceImpl::SetPalette(PaletteRecord* palette, u32 mode) {
    // Tested before the depth, so setting the palette already in place succeeds everywhere and
    // leaves the reference count alone.
    if (palette == desc.palette) return 1;
    if (desc.bits != 8 || palette == nullptr) return 0;
    // Mode 1 remaps the pixels while both palettes are still at hand. If no table is built the
    // pixels stay and the palette is still switched; if the remapping itself fails, the old
    // palette remains.
    if (mode == 1 && desc.width > 0 && desc.height > 0) {
        if (desc.palette == nullptr) return 0;
        u8 table[256];
        if (BuildRemapTable(table, palette, desc.palette, 1) && !RemapPixels(table)) return 0;
    }
    PaletteRecord* previous = desc.palette;
    // The new reference is taken before the old one is dropped, so desc.palette never names a
    // released record.
    desc.palette = AddPaletteRef(palette);
    ReleasePalette(previous);
    return 1;
}

int cSurfaceImpl::SetPaletteFromTable(const void* table, u32 mode) {
    PaletteRecord* record = FindOrCreatePalette(static_cast<const LogPalette256*>(table));
    if (record == nullptr) return 0;
    const int result = SetPalette(record, mode);
    // SetPalette took its own reference if it succeeded, so the one from the lookup is given back
    // in both cases.
    ReleasePalette(record);
    return result;
}

int cSurfaceImpl::SetPaletteFromSurface(cSurfaceImpl* other, u32 mode) {
    if (other == nullptr || other->desc.bits != 8 || other->desc.palette == nullptr) return 0;
    return SetPalette(other->desc.palette, mode);
}

int cSurfaceImpl::GetPaletteEntries(void* table, i32 first, i32 count) {
    if (desc.bits > 8 || desc.palette == nullptr) return 0;
    const u32 have = desc.palette->count;
    // A null table asks for the number of entries, whatever first and count are.
    if (table == nullptr) return static_cast<int>(have);
    // Unsigned: a negative first index is past the end, never before the entries.
    const u32 start = static_cast<u32>(first);
    if (start >= have || count < 0) return 0;
    // The copy stops at the last entry, but the result is the requested count: with 256 entries,
    // first = 250 and count = 10 copy 6 and return 10.
    const u32 n = static_cast<u32>(count) < have - start ? static_cast<u32>(count) : have - start;
    std::memcpy(table, desc.palette->entries + start, n * sizeof(PaletteEntry));
    return count;
}

// No reference is added: a caller that keeps the record beyond the surface's use of it must take
// its own.
PaletteRecord* cSurfaceImpl::GetPalette() { return desc.palette; }

int cSurfaceImpl::GetLogPalette(void* table) {
    if (desc.bits > 8 || desc.palette == nullptr || table == nullptr) return 0;
    auto* out = static_cast<LogPalette256*>(table);
    out->version = desc.palette->version;
    out->count = desc.palette->count;
    // Only the entries in use are written; the rest of the caller's table keeps its contents.
    std::memcpy(out->entries, desc.palette->entries, desc.palette->count * sizeof(PaletteEntry));
    return desc.palette->count;
}

int cSurfaceImpl::GetNearestIndex(u32 colour) { return desc.palette ? PaletteNearestIndex(desc.palette, colour) : 0; }

u32 cSurfaceImpl::GetPaletteColor(i32 index) {
    // The unsigned comparison also rejects negative indices, since -1 becomes the largest u32.
    if (desc.palette == nullptr || static_cast<u32>(index) >= desc.palette->count) return 0;
    const PaletteEntry& e = desc.palette->entries[index];
    return Rgb(e.red, e.green, e.blue);
}

u32 cSurfaceImpl::GetPaletteInfo() { return desc.palette ? static_cast<u32>(desc.palette->darkestIndex) : 4; }
int cSurfaceImpl::AttachWindow(SurfaceWindow) { return 1; }
int cSurfaceImpl::IsRle() { return 0; }
int cSurfaceImpl::ReadPixels(void*) { return 0; }
int cSurfaceImpl::WritePixels(void*) { return 0; }

void cSurfaceImpl::SetTransparentColor(u32 colour) {
    colour &= 0xFFFFFF;
    desc.transparentColor = colour;
    desc.transparentRaw = 0;
    // Colour 0 stops here without a palette search, so at 8 bits the raw value is index 0 whatever
    // that entry's colour is.
    if (colour == 0) return;
    if (desc.bits == 8) {
        // The colour is read back from the chosen entry so that both fields describe the same
        // pixel value; it may differ from the one requested. The index belongs to the palette of
        // this moment, and SetPalette does not recompute it.
        desc.transparentRaw = static_cast<u32>(GetNearestIndex(colour));
        desc.transparentColor = GetPaletteColor(static_cast<i32>(desc.transparentRaw));
        return;
    }
    // The round trip through the stored form keeps the colour to what the depth can represent.
    desc.transparentRaw = ColourToRaw(desc.bits, colour);
    desc.transparentColor = RawToColour(desc.bits, desc.transparentRaw);
}

u32 cSurfaceImpl::GetTransparentColor() { return desc.transparentColor; }
u32 cSurfaceImpl::GetTransparentRaw() { return desc.transparentRaw; }
void cSurfaceImpl::Flip() {}
void cSurfaceImpl::Reserved68() {}
void cSurfaceImpl::Reserved69() {}
void cSurfaceImpl::Reserved70() {}

// --- the null implementation ---

cSurfaceImpl* cNullSurface::DeletingDestructor(u32) { return this; }  // static: never freed

void cNullSurface::GetClipRect(i32* x, i32* y, i32* w, i32* h) {
    if (x) *x = 0;
    if (y) *y = 0;
    if (w) *w = 0;
    if (h) *h = 0;
}

cSurfaceImpl* NullSurfaceImpl() {
    // Never destroyed, so no surface outliving static destruction can see a dead object.
    alignas(cNullSurface) static unsigned char storage[sizeof(cNullSurface)];
    // Placement new into raw bytes registers no destructor for exit, and the local static makes
    // construction happen once even when threads race for the first call.
    static cNullSurface* null = new (storage) cNullSurface();
    return null;
}

}  // namespace korvel
