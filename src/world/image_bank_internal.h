// What the image bank shares with the rest of the sprite world (masks, sprites, importers).
#pragma once

#include "korvel/image.h"
#include "korvel/surface_impl.h"

namespace korvel {

class cImageSurface;

namespace detail {

// A surface implementation (a view or a copy) destroyed at the end of the scope.
struct OwnedImpl {
    cSurfaceImpl* p;
    explicit OwnedImpl(cSurfaceImpl* impl) : p(impl) {}
    OwnedImpl(const OwnedImpl&) = delete;
    OwnedImpl& operator=(const OwnedImpl&) = delete;
    ~OwnedImpl() { cSurfaceImpl::Destroy(p); }
};

// The image's pixel data, right after its record.
inline u8* ImageData(ImageRecord* image) { return reinterpret_cast<u8*>(image) + IMAGE_RECORD_SIZE; }
// Bytes of its plain pixels (without the alpha plane); for a coded image the plain size it would have.
u64 ImagePlainSize(const ImageRecord* image);
// Its alpha plane, null without one.
u8* ImageAlphaPlane(ImageRecord* image);
// A surface over the image's own data (not owned; the image must outlive it): the image's depth,
// the context's palette, the image's transparent colour and alpha plane, the run-length routines
// for a coded image. Null when memory is short.
cImageSurface* NewImageView(const BankSet* context, ImageRecord* image);
// A plain owned copy of a view (a coded image decoded), rows zeroed before the pixels are drawn;
// null when memory is short.
cSurfaceImpl* NewPlainCopy(cImageSurface* view);
// Checksum of the record's own fields and the data, after they were changed in place.
void StampImage(ImageRecord* image);
// The handle of an identical image already in the bank (with one more reference, the new image
// released), else handle itself. The image's checksum must be current.
u32 ShareImage(BankSet* context, u32 handle);
// Releases the masks made from an image (banks 3 then 2, same handle) → bank 2's release result.
// Every image operation that drops an image's masks goes through here.
i32 ReleaseImageMasks(BankSet* context, u32 handle);
// True when block (size bytes) is a run-length coded image of width × height pixels of bpp bytes
// that the coded blits can walk without leaving it: row table, counts and pixels consistent.
bool IsValidCodedBlock(const u8* block, u64 size, i32 width, i32 height, int bytesPerPixel);

}  // namespace detail
}  // namespace korvel
