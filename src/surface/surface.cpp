// cSurface: forwards to its implementation, translating wrapper coordinates by the origin.
#include <cmath>
#include <cstdlib>

#include "korvel/memory.h"
#include "surface/surface_directdraw.h"
#include "surface/surface_icon.h"

namespace korvel {
namespace {

// A drawing surface handle that owns one implementation object and hands it nearly all the work.
// Blits, fills, mirrors and ordinary pixel access take wrapper coordinates and subtract the origin
// first, while the Fast pixel calls, MoveRect and the text calls pass theirs on unchanged. The
// creating methods replace the implementation, and an empty handle points at a shared null
// implementation instead of holding a null pointer. Copies, rotated images and crops are built
// aside and adopted through Delete or Attach, so a surface can be its own source. Some failures
// are also recorded in lastError, others show only in the return value.
constexpr i32 kWholeSource = -1;

// Emptiness is tested by address. Because impl is never a null pointer, the other methods can
// dereference it without a check, and this test is what keeps the shared object from being
// destroyed.
bool IsNull(const cSurfaceImpl* impl) { return impl == NullSurfaceImpl(); }

}  // namespace

cSurface::cSurface() : impl(NullSurfaceImpl()), originX(0), originY(0), lastError(0) {}

cSurface::~cSurface() { Delete(); }

// Assignment copies the picture, not the handle: the clone gets an implementation of its own, and
// this wrapper keeps its own origin. Self-assignment works because Clone builds the copy before it
// lets go of the old one.
cSurface& cSurface::operator=(const cSurface& source) {
    Clone(&source, kWholeSource, kWholeSource);
    return *this;
}

// The object is constructed by placement new in a raw block, so it has to be released with
// DeleteSurface, which runs the destructor and then frees the block. A plain delete would not
// match the allocation.
cSurface* cSurface::NewSurface() {
    void* block = nullptr;
    if (!AllocRetry(sizeof(cSurface), &block)) return nullptr;
    return new (block) cSurface();
}

void cSurface::DeleteSurface(cSurface* surface) {
    if (surface == nullptr) return;
    surface->~cSurface();
    std::free(surface);
}

// The shared null implementation is skipped, since other wrappers point at it too. Resetting impl
// makes a second call harmless, including the one from the destructor. The origin and lastError
// are left as they are.
void cSurface::Delete() {
    if (!IsNull(impl)) cSurfaceImpl::Destroy(impl);
    impl = NullSurfaceImpl();
}

// Takes ownership of newImpl. The old implementation is destroyed first, so newImpl must not be
// the one already held. A null argument leaves the surface empty, and the return value is the
// argument, so the caller sees null in that case.
cSurfaceImpl* cSurface::Attach(cSurfaceImpl* newImpl) {
    Delete();
    if (newImpl != nullptr) impl = newImpl;
    return newImpl;
}

// The prototype decides what kind of implementation is made; without one nothing is created and
// ERR_OUT_OF_MEMORY is recorded. Sizes below 1 are raised to 1, so a request for 0 by -5 asks for
// 1 by 1. The previous contents are gone even when creation fails.
void cSurface::Create(i32 width, i32 height, const cSurface* prototype) {
    lastError = 0;
    Delete();
    cSurfaceImpl* made = nullptr;
    if (prototype != nullptr) made = prototype->impl->CreateCompatible(width > 1 ? width : 1, height > 1 ? height : 1);
    if (made == nullptr) {
        lastError = ERR_OUT_OF_MEMORY;
        return;
    }
    impl = made;
}

// The old implementation is released before the new one is requested, so failure leaves an empty
// surface with lastError set.
void cSurface::CreateFromDC(SurfaceDC dc) {
    lastError = 0;
    Delete();
    cSurfaceImpl* made = cDCSurface::FromDC(static_cast<plat::HDC>(dc));
    if (made == nullptr) lastError = ERR_OUT_OF_MEMORY;
    else impl = made;
}

void cSurface::CreateFromWindow(SurfaceWindow window, int wholeWindow) {
    lastError = 0;
    Delete();
    cSurfaceImpl* made = cDCSurface::FromWindow(static_cast<plat::HWND>(window), wholeWindow != 0);
    if (made == nullptr) lastError = ERR_OUT_OF_MEMORY;
    else impl = made;
}

// Works only while DirectDraw is in full screen mode. Both failures leave the surface empty with
// lastError at 0, so the return value is the only sign of them.
int cSurface::CreateFromBackBuffer() {
    Delete();
    lastError = 0;
    if (!detail::DirectDrawFullScreen()) return 0;
    cSurfaceImpl* made = detail::DirectDrawPrototype(false)->GetImpl()->CreateBackBuffer();
    if (made == nullptr) return 0;
    impl = made;
    return 1;
}

// A null or empty source simply empties this surface and is not an error. Otherwise the copy is
// completed in made before the current implementation is touched.
void cSurface::Clone(const cSurface* source, i32 width, i32 height) {
    cSurfaceImpl* from = source != nullptr ? source->impl : NullSurfaceImpl();
    cSurfaceImpl* made = nullptr;
    if (!IsNull(from)) {
        // Only width is compared with the marker: when it is -1, height is ignored and the source
        // is copied at its own size. Any other width leads to a stretch of the whole source into
        // the requested size.
        if (width == kWholeSource) {
            made = from->CreateCompatible(from->desc.width, from->desc.height);
            if (made != nullptr) from->Blit(made, 0, 0, 0, 0, from->desc.width, from->desc.height, 0, 0, 0, 2);
        } else {
            made = from->CreateCompatible(width, height);
            // The target extent is read back from made rather than taken from the arguments, so
            // the stretch fills whatever size was really created.
            if (made != nullptr)
                from->Stretch(made, 0, 0, made->desc.width, made->desc.height, 0, 0, from->desc.width,
                              from->desc.height, 0, 0, 0, 4);
        }
        if (made == nullptr) lastError = ERR_OUT_OF_MEMORY;
    }
    // Only now: the source may be this very surface.
    Delete();
    if (made != nullptr) impl = made;
}

int cSurface::IsValid() const { return IsNull(impl) ? 0 : 1; }
i32 cSurface::GetWidth() const { return impl->desc.width; }
i32 cSurface::GetHeight() const { return impl->desc.height; }
i32 cSurface::GetDepth() const { return impl->desc.bits; }

int cSurface::GetInfo(i32* width, i32* height, i32* bits) const {
    if (width) *width = impl->desc.width;
    if (height) *height = impl->desc.height;
    if (bits) *bits = impl->desc.bits;
    return IsValid();
}

// Folds implementation kinds into public type numbers: kinds 3 and 5 both report 1, kind 4 reports
// 2 and kind 6 reports 3. GetDriver tells kinds 3 and 5 apart, giving 0 for the first and 2 for
// the second.
int cSurface::GetSurfaceType() const {
    if (IsNull(impl)) return 0;
    switch (impl->GetKind()) {
        case 3: case 5: return 1;
        case 4: return 2;
        case 6: return 3;
        default: return 0;
    }
}

int cSurface::GetDriver() const {
    if (IsNull(impl)) return 0;
    const int kind = impl->GetKind();
    return kind == 5 || kind == 6 ? 2 : 0;
}

// Depths 1 to 8 count as palettized. The test against 0 keeps a surface without a depth from
// passing as one.
int cSurface::IsPalettized() const { return impl->desc.bits != 0 && impl->desc.bits <= 8 ? 1 : 0; }

void cSurface::SetOrigin(i32 x, i32 y) {
    originX = x;
    originY = y;
    // A device context that is already held must follow the new origin, or drawing through it
    // would disagree with the wrapper's coordinates.
    if (impl->HasDC()) impl->SetDCOrigin(x, y);
}

// Goes through SetOrigin so that a held device context moves as well.
void cSurface::OffsetOrigin(i32 dx, i32 dy) { SetOrigin(originX + dx, originY + dy); }

void cSurface::GetOrigin(i32* x, i32* y) const {
    if (x) *x = originX;
    if (y) *y = originY;
}

void cSurface::GetClipRect(i32* x, i32* y, i32* width, i32* height) const {
    // The implementation reports the clip in its own coordinates, so the origin is added back, the
    // reverse of SetClipRect. With origin (10, 20), setting a clip at (15, 25) stores (5, 5), and
    // reading it returns (15, 25). The zeros give a defined result if the implementation writes
    // nothing.
    i32 cx = 0, cy = 0;
    impl->GetClipRect(&cx, &cy, width, height);
    if (x) *x = cx + originX;
    if (y) *y = cy + originY;
}

void cSurface::SetClipRect(i32 x, i32 y, i32 width, i32 height) { impl->SetClipRect(x - originX, y - originY, width, height); }
void cSurface::ResetClipRect() { impl->ResetClipRect(); }

u8* cSurface::GetPixelPointer() {
    // Lock comes before firstRow is read, so the pointer returned is the one valid under the lock.
    // Pair the call with ReleasePixelPointer, which unlocks and ignores its argument.
    impl->Lock();
    return impl->desc.firstRow;
}

void cSurface::ReleasePixelPointer(void*) { impl->Unlock(); }
i32 cSurface::GetRowStep() const { return impl->desc.rowStep; }
SurfaceDC cSurface::GetDC() { return impl->GetDC(); }
void cSurface::ReleaseDC(SurfaceDC dc) { impl->ReleaseDC(dc); }

int cSurface::SetPixel(i32 x, i32 y, u32 colour) { return impl->SetPixel(x - originX, y - originY, colour); }

int cSurface::SetPixel(i32 x, i32 y, int red, int green, int blue) {
    return SetPixel(x, y, Rgb(static_cast<unsigned>(red), static_cast<unsigned>(green), static_cast<unsigned>(blue)));
}

int cSurface::SetPixelIndex(i32 x, i32 y, u32 index) { return impl->SetPixelIndex(x - originX, y - originY, index); }
int cSurface::GetPixel(i32 x, i32 y, u32* colour) const { return impl->GetPixel(x - originX, y - originY, colour); }

int cSurface::GetPixel(i32 x, i32 y, u8* red, u8* green, u8* blue) const {
    u32 c = 0;
    // A failed read returns before any output is written, so the caller's variables keep their
    // values.
    if (!GetPixel(x, y, &c)) return 0;
    // Red sits in the low byte, then green, then blue: 0x336699 yields red 0x99, green 0x66 and
    // blue 0x33.
    if (red) *red = static_cast<u8>(c);
    if (green) *green = static_cast<u8>(c >> 8);
    if (blue) *blue = static_cast<u8>(c >> 16);
    return 1;
}

int cSurface::GetPixelRaw(i32 x, i32 y, u32* value) const { return impl->GetPixelRaw(x - originX, y - originY, value); }

// Bypasses both the origin and the implementation's SetPixel. In the 8 bit case x and y index the
// row directly, so the caller must keep them inside the surface.
void cSurface::SetPixelFast(i32 x, i32 y, u32 colour) {
    BitmapDesc& d = impl->desc;
    // An 8 bit pixel holds a palette index, so the colour is cut to its low 24 bits and matched to
    // the nearest entry. That search runs for each call, so writing many pixels of one colour is
    // cheaper with SetPixelIndexFast.
    if (d.bits == 8) d.Row(y)[x] = static_cast<u8>(PaletteNearestIndex(d.palette, colour & 0xFFFFFF));
    else d.routines->setPixel(&d, x, y, colour);
}

u32 cSurface::GetPixelFast(i32 x, i32 y) const {
    BitmapDesc& d = impl->desc;
    if (d.bits != 8) return d.routines->getPixel(&d, x, y);
    // Without a palette an index has no colour, so 0 is returned instead of reading through a null
    // pointer.
    if (d.palette == nullptr) return 0;
    const PaletteEntry& e = d.palette->entries[d.Row(y)[x]];
    return Rgb(e.red, e.green, e.blue);
}

void cSurface::SetPixelIndexFast(i32 x, i32 y, u32 index) {
    // Other depths are silently left alone. Only the low byte of index is kept, so 0x1FF stores
    // 0xFF.
    if (impl->desc.bits == 8) impl->desc.Row(y)[x] = static_cast<u8>(index);
}

u32 cSurface::GetPixelIndexFast(i32 x, i32 y) const { return impl->desc.bits == 8 ? impl->desc.Row(y)[x] : 0; }

int cSurface::Blit(cSurface* dest, i32 destX, i32 destY, i32 srcX, i32 srcY, i32 width, i32 height, u32 mode,
                   u32 effect, u32 param, u32 flags) const {
    if (dest == nullptr) return 0;
    // Each side is shifted by its own origin. With dest at origin (10, 0) and this surface at
    // (100, 0), destX 15 becomes 5 and srcX 100 becomes 0. Width and height are never shifted.
    return impl->Blit(dest->impl, destX - dest->originX, destY - dest->originY, srcX - originX, srcY - originY,
                      width, height, mode, effect, param, flags);
}

int cSurface::Blit(cSurface* dest, i32 destX, i32 destY, u32 mode, u32 effect, u32 param, u32 flags) const {
    // Passing the origin as the source position cancels the subtraction in the full overload, so
    // the copy starts at the implementation's pixel (0, 0) whatever the origin is.
    return Blit(dest, destX, destY, originX, originY, impl->desc.width, impl->desc.height, mode, effect, param,
                flags);
}

int cSurface::Blit(cSurface* dest) const {
    if (dest == nullptr) return 0;
    return Blit(dest, 0, 0, 0u, 0u, 0u, 2u);
}

int cSurface::MoveRect(i32 destX, i32 destY, i32 srcX, i32 srcY, i32 width, i32 height) {
    return impl->MoveRect(destX, destY, srcX, srcY, width, height);
}

int cSurface::BlitCallback(cSurface* dest, i32 destX, i32 destY, i32 srcX, i32 srcY, i32 width, i32 height,
                           u32 mode, BlitCombineFn fn, u32 user) const {
    if (dest == nullptr) return 0;
    return impl->BlitCallback(dest->impl, destX - dest->originX, destY - dest->originY, srcX - originX,
                              srcY - originY, width, height, mode, fn, user);
}

int cSurface::BlitCallback(cSurface* dest, BlitCombineFn fn, u32 user, u32 mode) const {
    if (dest == nullptr) return 0;
    // Calls the implementation directly from (0, 0) to (0, 0), so neither surface's origin has an
    // effect here, unlike the overload that takes positions.
    return impl->BlitCallback(dest->impl, 0, 0, 0, 0, impl->desc.width, impl->desc.height, mode, fn, user);
}

int cSurface::FilterBlit(cSurface* dest, i32 destX, i32 destY, i32 srcX, i32 srcY, i32 width, i32 height,
                         i32 blockWidth, i32 blockHeight, i32 marginX, i32 marginY, FilterBlitFn fn,
                         u32 user) const {
    if (dest == nullptr) return 0;
    // The margin pair is passed twice because the implementation takes four values; this wrapper
    // can therefore only ask for equal margins on opposite sides.
    return impl->FilterBlit(dest->impl, destX - dest->originX, destY - dest->originY, srcX - originX,
                            srcY - originY, width, height, blockWidth, blockHeight, marginX, marginY, marginX,
                            marginY, fn, user);
}

int cSurface::FillRect(i32 x, i32 y, i32 width, i32 height, u32 colour) {
    return impl->FillRect(x - originX, y - originY, width, height, colour);
}

int cSurface::FillRect(i32 x, i32 y, i32 width, i32 height, int red, int green, int blue) {
    return FillRect(x, y, width, height,
                    Rgb(static_cast<unsigned>(red), static_cast<unsigned>(green), static_cast<unsigned>(blue)));
}

int cSurface::FillRectRaw(i32 x, i32 y, i32 width, i32 height, u32 value) {
    return impl->FillRectRaw(x - originX, y - originY, width, height, value);
}

// The origin given as position is subtracted again in FillRect, leaving (0, 0), so the whole
// surface is filled. FillRaw relies on the same cancelling.
int cSurface::Fill(u32 colour) { return FillRect(originX, originY, impl->desc.width, impl->desc.height, colour); }

int cSurface::Fill(int red, int green, int blue) {
    return Fill(Rgb(static_cast<unsigned>(red), static_cast<unsigned>(green), static_cast<unsigned>(blue)));
}

int cSurface::FillRaw(u32 value) { return FillRectRaw(originX, originY, impl->desc.width, impl->desc.height, value); }

void cSurface::SetTransparentColor(u32 colour) { impl->SetTransparentColor(colour); }
u32 cSurface::GetTransparentColor() const { return impl->GetTransparentColor(); }
u32 cSurface::GetTransparentRaw() const { return impl->GetTransparentRaw(); }
int cSurface::HasAlpha() const { return impl->desc.alphaFirstRow != nullptr ? 1 : 0; }
u8* cSurface::GetAlphaPointer() const { return impl->desc.alphaFirstRow; }
i32 cSurface::GetAlphaRowStep() const { return impl->desc.alphaRowStep; }
// In cSurfaceImpl any present plane is dropped first, then a zeroed one is made with rows rounded
// up to 4 bytes, so a width of 5 gives a step of 8. Pointers to an earlier owned plane are dead
// after this call.
u8* cSurface::CreateAlpha() { return impl->CreateAlpha(); }
// In cSurfaceImpl a missing plane is created first, a step of 0 means the plane's own step, and
// the result is the number of rows copied. A shorter source step limits the bytes copied per row.
int cSurface::SetAlpha(const u8* data, i32 step) { return impl->SetAlpha(data, step); }
// The caller keeps ownership of the attached memory and must keep it alive while it is attached.
// In cSurfaceImpl a null pointer drops the present plane and returns 0, and a pointer into the
// owned plane is refused, leaving that plane in place.
int cSurface::AttachAlpha(u8* pointer, i32 step) { return impl->AttachAlpha(pointer, step); }
// Hands the plane back without freeing it. If the surface owned it, the caller must now free it;
// if it was attached, it still belongs to whoever supplied it.
u8* cSurface::DetachAlpha(i32* step) { return impl->DetachAlpha(step); }

cSurface* cSurface::GetAlphaSurface() const {
    const BitmapDesc& d = impl->desc;
    if (IsNull(impl) || d.alphaFirstRow == nullptr) return nullptr;
    // The view is given the plane's own pointer and step, and nothing is copied here, so replacing
    // or freeing the plane while the view is in use would leave it with a stale pointer.
    cGreySurface* view = NewImpl<cGreySurface>(d.alphaFirstRow, d.width, d.height, d.alphaRowStep);
    // A view without its grey palette would show every pixel as black; over a sizeless surface
    // it would show nothing at all.
    if (view == nullptr || view->desc.palette == nullptr || view->desc.firstRow == nullptr) {
        // This branch also runs when view is null, so Destroy has to accept a null pointer.
        cSurfaceImpl::Destroy(view);
        return nullptr;
    }
    cSurface* surface = NewSurface();
    if (surface == nullptr) {
        // No wrapper owns the view yet, so it has to be destroyed by hand. After Attach the
        // returned surface owns it, and the caller releases both with DeleteSurface.
        cSurfaceImpl::Destroy(view);
        return nullptr;
    }
    surface->Attach(view);
    return surface;
}

int cSurface::SetPalette(PaletteRecord* palette, u32 mode) {
    // A surface of the wrong depth and a refusal by the implementation end in the same
    // ERR_UNSUPPORTED, so lastError does not tell them apart.
    if (!IsPalettized() || !impl->SetPalette(palette, mode)) {
        lastError = ERR_UNSUPPORTED;
        return 0;
    }
    return 1;
}

int cSurface::SetPaletteFromTable(const void* logPalette, u32 mode) {
    if (!IsPalettized() || !impl->SetPaletteFromTable(logPalette, mode)) {
        lastError = ERR_UNSUPPORTED;
        return 0;
    }
    return 1;
}

int cSurface::SetPaletteFromSurface(const cSurface* other, u32 mode) {
    // A null surface is passed on as a null palette rather than rejected here; what that means is
    // left to the implementation.
    return SetPalette(other != nullptr ? other->impl->GetPalette() : nullptr, mode);
}

int cSurface::SetPaletteFromHandle(void* gdiPalette, u32 mode) {
    void* block = nullptr;
    // The block is zeroed because the GDI palette may hold fewer than 256 colours. With 16
    // colours, entries 16 to 255 stay black while count still says 256.
    if (!AllocZeroRetry(sizeof(LogPalette256), &block)) {
        lastError = ERR_OUT_OF_MEMORY;
        return 0;
    }
    auto* table = static_cast<LogPalette256*>(block);
    // 0x300 is the version number that Windows expects in a logical palette.
    table->version = 0x300;
    table->count = 256;
    plat::GetPaletteEntries(static_cast<plat::HPALETTE>(gdiPalette), 0, 256,
                            reinterpret_cast<plat::PALETTEENTRY*>(table->entries));
    // The table is only lent for this call and freed straight afterwards, so the implementation
    // must not keep the pointer.
    const int result = SetPaletteFromTable(table, mode);
    std::free(block);
    return result;
}

int cSurface::RemapPixels(const u8* table) { return IsPalettized() ? impl->RemapPixels(table) : 0; }

int cSurface::RemapFromSurfacePalette(const cSurface* other) {
    // Both surfaces need 8 bits or fewer, and both must really have a palette, before a table can
    // be built from the pair. Only this surface's pixels are remapped.
    if (other == nullptr || !IsPalettized() || !other->IsPalettized()) return 0;
    PaletteRecord* own = impl->GetPalette();
    PaletteRecord* theirs = other->impl->GetPalette();
    if (own == nullptr || theirs == nullptr) return 0;
    // One byte for each of the 256 values that an 8 bit pixel can take, so the lookup needs no
    // range check.
    u8 table[256];
    if (!BuildRemapTable(table, own, theirs, 1)) return 0;
    return impl->RemapPixels(table);
}

PaletteRecord* cSurface::GetPalette() const { return impl->GetPalette(); }
int cSurface::GetPaletteEntries(void* table, i32 first, i32 count) const { return impl->GetPaletteEntries(table, first, count); }
int cSurface::GetNearestIndex(u32 colour) const { return impl->GetNearestIndex(colour); }
u32 cSurface::GetPaletteColor(i32 index) const { return impl->GetPaletteColor(index); }
u32 cSurface::GetPaletteInfo() const { return impl->GetPaletteInfo(); }

int cSurface::AttachWindow(SurfaceWindow window) { return impl->AttachWindow(window); }
int cSurface::GetDriverInfo(void* record) { return impl->GetDriverInfo(record); }
int cSurface::IsPrimary() { return impl->IsPrimary(); }
int cSurface::WaitVerticalBlank() { return impl->WaitVerticalBlank(); }
void cSurface::EnumDisplayModes(void* callback, void* user) { impl->EnumDisplayModes(callback, user); }
int cSurface::SetDisplayMode(SurfaceWindow window, i32 width, i32 height, i32 bits) {
    return impl->SetDisplayMode(window, width, height, bits);
}
void cSurface::RestoreDisplayMode(SurfaceWindow window) { impl->RestoreDisplayMode(window); }

void cSurface::CopyDisplayState(cSurface* other) {
    // Type and driver must both match. Kinds 3 and 5 share type 1, but their drivers are 0 and 2,
    // so display state is not copied between them.
    if (other == nullptr || other->GetSurfaceType() != GetSurfaceType() || other->GetDriver() != GetDriver()) return;
    impl->CopyDisplayState(other->impl);
}

int cSurface::Stretch(cSurface* dest, i32 destX, i32 destY, i32 destWidth, i32 destHeight, i32 srcX, i32 srcY,
                      i32 srcWidth, i32 srcHeight, u32 mode, u32 effect, u32 param, u32 flags) const {
    if (dest == nullptr) return 0;
    return impl->Stretch(dest->impl, destX - dest->originX, destY - dest->originY, destWidth, destHeight,
                         srcX - originX, srcY - originY, srcWidth, srcHeight, mode, effect, param, flags);
}

int cSurface::Stretch(cSurface* dest, i32 destX, i32 destY, i32 destWidth, i32 destHeight, u32 mode, u32 effect,
                      u32 param, u32 flags) const {
    // As in the short Blit, the origin cancels and the whole source is used. The destination
    // rectangle stays in dest's wrapper coordinates.
    return Stretch(dest, destX, destY, destWidth, destHeight, originX, originY, impl->desc.width,
                   impl->desc.height, mode, effect, param, flags);
}

int cSurface::Stretch(cSurface* dest, u32 flags) const {
    if (dest == nullptr) return 0;
    // Here dest's origin cancels too, so the whole of this surface is scaled onto the whole of
    // dest.
    return Stretch(dest, dest->originX, dest->originY, dest->impl->desc.width, dest->impl->desc.height, 0, 0, 0,
                   flags);
}

int cSurface::ReverseX(i32 x, i32 y, i32 width, i32 height) { return impl->ReverseX(x - originX, y - originY, width, height); }
int cSurface::ReverseX() { return impl->ReverseX(0, 0, impl->desc.width, impl->desc.height); }
int cSurface::ReverseY(i32 x, i32 y, i32 width, i32 height) { return impl->ReverseY(x - originX, y - originY, width, height); }
int cSurface::ReverseY() { return impl->ReverseY(0, 0, impl->desc.width, impl->desc.height); }
int cSurface::Rotate90(cSurface* dest, i32 direction) const {
    return dest != nullptr ? impl->Rotate90(dest->impl, direction) : 0;
}
int cSurface::GetContentRect(i32* rect) const { return impl->GetContentRect(rect); }
int cSurface::IsBlank() const { return impl->IsBlank(); }

namespace {

// 0..359, a negative remainder moved up by a turn.
i32 ReducedAngle(i32 angle) {
    // The remainder in C++ takes the sign of the dividend: -90 stays -90 and is moved up to 270,
    // while 450 becomes 90. Callers can then compare with 90, 180 and 270 alone.
    const i32 a = angle % 360;
    return a < 0 ? a + 360 : a;
}

// Radians to whole degrees by truncation, already reduced (exactly: fmod is exact), so that
// huge values cannot overflow. False for an angle that is not a number or infinite.
bool DegreesOf(double radians, i32* degrees) {
    // The product is rounded to double before truncating: pi, pi / 2 and their multiples come
    // out a hair below whole degrees, which the x87 build would otherwise keep and truncate.
    volatile double product = radians * 57.29577951308232;
    const double d = std::trunc(product);
    // Checked after the multiplication, so this also catches a finite input whose product
    // overflows to infinity. NaN and infinity pass through trunc unchanged, and converting either
    // to an integer would be undefined.
    if (!std::isfinite(d)) return false;
    *degrees = ReducedAngle(static_cast<i32>(std::fmod(d, 360.0)));
    return true;
}

// A reduced angle: quarter turns by transposition, the half turn as a copy mirrored both ways
// over the whole destination, other angles (0 included) by the implementation's Rotate.
int RotateReduced(cSurfaceImpl* src, cSurfaceImpl* dest, i32 angle, i32 antialias, u32 fillColour,
                  i32 useTransparent) {
    switch (angle) {
        case 90: return src->Rotate90(dest, 0);
        case 270: return src->Rotate90(dest, 1);
        case 180: {
            // The copy has to come first because the mirroring works in place on dest. Since all
            // of dest is mirrored, a 4 by 4 source in a 10 by 10 dest lands in columns and rows 6
            // to 9, not 0 to 3.
            if (!src->Blit(dest, 0, 0, 0, 0, src->desc.width, src->desc.height, 0, 0, 0, 2)) return 0;
            dest->ReverseX(0, 0, dest->desc.width, dest->desc.height);
            dest->ReverseY(0, 0, dest->desc.width, dest->desc.height);
            return 1;
        }
        default: return src->Rotate(dest, angle, antialias, fillColour, useTransparent);
    }
}

}  // namespace

int cSurface::Rotate(cSurface* dest, i32 angle, i32 antialias, u32 fillColour, i32 useTransparent) const {
    if (dest == nullptr) return 0;
    // The angle is reduced first so that -90 and 630 both take the 270 case. The origins of both
    // surfaces play no part.
    return RotateReduced(impl, dest->impl, ReducedAngle(angle), antialias, fillColour, useTransparent);
}

int cSurface::RotateRadians(cSurface* dest, double radians, i32 antialias, u32 fillColour, u32) const {
    i32 degrees = 0;
    if (!DegreesOf(radians, &degrees)) return 0;
    // The transparency argument is fixed at 1 here, and the last parameter of this method is
    // ignored.
    return Rotate(dest, degrees, antialias, fillColour, 1);
}

int cSurface::CreateRotatedSurface(cSurface* dest, i32 angle, i32 antialias, u32 fillColour, u32) const {
    if (dest == nullptr || IsNull(impl)) return 0;
    const i32 a = ReducedAngle(angle);
    i32 width = impl->desc.width, height = impl->desc.height;
    // A quarter turn swaps the sides exactly, so 30 by 20 becomes 20 by 30, and a half turn keeps
    // them. Other angles, 0 included, take their size from GetRotatedSize.
    if (a == 90 || a == 270) {
        width = impl->desc.height;
        height = impl->desc.width;
    } else if (a != 180) {
        GetRotatedSize(&width, &height, a);
        if (width <= 0 || height <= 0) return 0;
    }
    // Made aside and adopted only when complete: dest may be this very surface, and a failed
    // rotation leaves it as it was.
    cSurfaceImpl* made = impl->CreateCompatible(width > 1 ? width : 1, height > 1 ? height : 1);
    if (made == nullptr) {
        // When the new implementation cannot be created, a separate dest is emptied, but a surface
        // rotating into itself keeps its picture.
        if (dest != this) dest->Delete();
        dest->lastError = ERR_OUT_OF_MEMORY;
        return 0;
    }
    int done = 0;
    if (a == 90 || a == 180 || a == 270) {
        done = RotateReduced(impl, made, a, antialias, fillColour, 1);
    } else {
        // The fill lays down the background before the rotated picture is drawn over it, and a
        // failed fill skips the rotation. Quarter and half turns need none, because they cover the
        // whole target.
        done = made->FillRect(0, 0, made->desc.width, made->desc.height, fillColour) &&
               RotateReduced(impl, made, a, antialias, fillColour, 1);
    }
    if (!done) {
        cSurfaceImpl::Destroy(made);
        return 0;
    }
    dest->lastError = 0;
    // Attach destroys dest's old implementation. When dest is this surface, that is the source
    // just read, so this must stay the last use of it.
    dest->Attach(made);
    return 1;
}

int cSurface::CreateRotatedSurfaceRadians(cSurface* dest, double radians, i32 antialias, u32 fillColour,
                                          u32 unused) const {
    i32 degrees = 0;
    if (!DegreesOf(radians, &degrees)) return 0;
    return CreateRotatedSurface(dest, degrees, antialias, fillColour, unused);
}

int cSurface::CropToContent(i32* rect) {
    i32 local[4] = {0, 0, 0, 0};
    // The caller's array, when given, receives the content rectangle in the implementation's
    // coordinates, and may do so even when nothing is cropped afterwards.
    i32* r = rect != nullptr ? rect : local;
    if (!impl->GetContentRect(r)) return 0;
    // Right and bottom are exclusive: {2, 3, 10, 9} gives 8 by 6. The difference is taken in 64
    // bits so that extreme edges cannot overflow.
    const i64 width = static_cast<i64>(r[2]) - r[0], height = static_cast<i64>(r[3]) - r[1];
    if (width <= 0 || height < 1) return 0;
    // Returning 0 here is not a failure of the surface; callers cannot tell it from one by the
    // result alone.
    if (width >= impl->desc.width && height >= impl->desc.height) return 0;  // nothing to crop
    cSurfaceImpl* made = impl->CreateCompatible(static_cast<i32>(width), static_cast<i32>(height));
    if (made == nullptr) return 0;
    // The plane is made first: a copy without it would lose what the plane hides.
    if ((impl->desc.alphaFirstRow != nullptr && made->CreateAlpha() == nullptr) ||
        !impl->Blit(made, 0, 0, r[0], r[1], static_cast<i32>(width), static_cast<i32>(height), 0, 0, 0, 2)) {
        // The original implementation is still in place, so a failed crop leaves the surface
        // unchanged.
        cSurfaceImpl::Destroy(made);
        return 0;
    }
    Attach(made);
    return 1;
}

int cSurface::CropToContent() { return CropToContent(nullptr); }

int cSurface::DrawTextLine(const char* text, i32 length, i32 x, i32 y, u32 align, void* clipRect, u32 colour,
                           void* font, u32 unused, u32 effect, u32 param, u32 flags) {
    return impl->DrawTextLine(text, length, x, y, align, clipRect, colour, font, unused, effect, param, flags);
}

int cSurface::DrawTextRect(const char* text, i32 length, void* rect, u32 format, u32 colour, void* font, u32 unused,
                           u32 effect, u32 param, u32 flags, i32 leftMargin, i32 rightMargin, i32 tabLength) {
    return impl->DrawTextRect(text, length, rect, format, colour, font, unused, effect, param, flags, leftMargin,
                              rightMargin, tabLength);
}

int cSurface::BuildCollisionMask(void* mask, u32 kind) { return impl->BuildCollisionMask(mask, kind); }

void cSurface::Flip() { impl->Flip(); }
void cSurface::Reserved68() { impl->Reserved68(); }
void cSurface::Reserved69() { impl->Reserved69(); }
void cSurface::Reserved70() { impl->Reserved70(); }

// The hot spot is copied: SurfacePoint is packed, POINT is not.
void* cSurface::CreateIcon(i32 width, i32 height, u32 keyColour, const SurfacePoint* hotSpot) const {
    if (hotSpot == nullptr) return IconFromSurface(*this, width, height, keyColour, nullptr);
    // The converted point lives on the stack, so IconFromSurface may use the pointer only during
    // the call.
    const plat::POINT point{hotSpot->x, hotSpot->y};
    return IconFromSurface(*this, width, height, keyColour, &point);
}

}  // namespace korvel
