// Entry points of the image bank.
#include "korvel/image.h"
#include "korvel/surface.h"

using namespace korvel;

extern "C" {

// C linkage leaves parameter types out of the exported name, so changing a signature here still
// links against old callers and then misreads their arguments. The kv_ prefix keeps each entry
// point distinct from the korvel function it forwards to.
u32 kv_AddImage(BankSet* c, u32 w, u32 h, i32 hotX, i32 hotY, i32 actionX, i32 actionY, u32 colour, u32 options,
                const void* source, const void* extra) {
    return AddImage(c, w, h, hotX, hotY, actionX, actionY, colour, options, source, extra);
}
i32 kv_DeleteImage(BankSet* c, u32 handle) { return DeleteImage(c, handle); }
i32 kv_AddImageRef(BankSet* c, u32 handle) { return AddImageRef(c, handle); }
int kv_GetImageInfo(BankSet* c, u32 handle, ImageInfo* info) { return GetImageInfo(c, handle, info); }
int kv_GetTransformedImageInfo(BankSet* c, u32 handle, i32 angle, float scaleX, float scaleY, ImageInfo* info) {
    return GetTransformedImageInfo(c, handle, angle, scaleX, scaleY, info);
}
u32 kv_GetImageDataSize(u32 w, u32 h, u32 options) { return GetImageDataSize(w, h, options); }
// Two results: the packed-bitmap size in the low word (EAX), the colour table's size in the high
// word (EDX on i686).
u64 kv_MakeDibHeader(BankSet* c, u32 code, i32 w, i32 h, void* buffer) {
    // Starts at 0 so the high word is defined even if the call stores nothing here.
    u32 table = 0;
    const u32 size = MakeDibHeader(c, code, w, h, buffer, &table);
    // The table size is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. A size of 0 forces the high word to 0 too, so the whole result can be tested
    // against 0. With size 0x428 and table 0x400 the result is 0x0000040000000428.
    return static_cast<u64>(size) | (static_cast<u64>(size != 0 ? table : 0) << 32);
}
u32 kv_GetImagePixels(BankSet* c, u32 handle, u32 method, void* buffer) {
    return GetImagePixels(c, handle, method, buffer);
}
u32 kv_ImageToDib(BankSet* c, u32 handle, u32 code, void* buffer) { return ImageToDib(c, handle, code, buffer); }
int kv_DrawImageToBuffer(BankSet* c, u32 handle, i32 w, i32 h, void* pixels) {
    return DrawImageToBuffer(c, handle, w, h, pixels);
}
int kv_ImageToSurface(BankSet* c, u32 handle, cSurface* s, u32 mode) { return ImageToSurface(c, handle, s, mode); }
// The wrapped call reports nothing, so the 0 is constant and does not signal failure.
int kv_ReleaseSurfaceImage(cSurface* s) {
    ReleaseSurfaceImage(s);
    return 0;
}
u32 kv_AddImageFromDibEx(BankSet* c, const ImageInfo* info, const void* dib, u32 colour, u32 options) {
    return AddImageFromDibEx(c, info, dib, colour, options);
}
u32 kv_AddImageFromDib(BankSet* c, const ImageInfo* info, const void* dib) { return AddImageFromDib(c, info, dib); }
void* kv_MakeImageMask(BankSet* c, u32 handle, u32 kind) { return MakeImageMask(c, handle, kind); }
// The result is untyped. For kind 0 the mask pasting code reads it as a CollisionMask and takes
// null to mean that there is no mask.
void* kv_GetImageMask(BankSet* c, u32 handle, u32 kind) { return GetImageMask(c, handle, kind); }
i32 kv_DeleteImageMasks(BankSet* c, u32 handle) { return DeleteImageMasks(c, handle); }
int kv_IsImageBlank(BankSet* c, u32 handle) { return IsImageBlank(c, handle); }
int kv_FillDib(void* dib, u32 value) { return FillDib(dib, value); }
// Here the bitmap comes first and the bank second, unlike the other bank calls.
int kv_RemapDibToPalette(void* dib, BankSet* c, const u8* table) { return RemapDibToPalette(dib, c, table); }

}  // extern "C"
