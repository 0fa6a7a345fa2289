/// @file
/// The image bank: bank 0 of a context holds its images, each one bank entry made of an
/// ImageRecord and its pixels in the image-bank layout (optionally followed by an alpha plane, or
/// run-length coded). Images are named by their bank handle.
#pragma once

#include "korvel/abi.h"
#include "korvel/bank.h"

namespace korvel {

class cSurface;

inline constexpr u32 IMAGE_RECORD_SIZE = 56;

/// Flags of an image record.
inline constexpr u32 ImageAlpha = 0x10;      ///< an alpha plane follows the pixels
inline constexpr u32 ImageRunLength = 0x40;  ///< the data is a run-length coded block

/// Options of AddImage. Bits 0–3 are the depth code of the source pixels (0: the context's).
inline constexpr u32 IMAGE_OPT_DEPTH_MASK = 0xF;
inline constexpr u32 IMAGE_OPT_TRANSPARENCY = 0x10;  ///< a 4-bit source carries transparency data
inline constexpr u32 IMAGE_OPT_SHARE = 0x20;         ///< return an identical image already there
inline constexpr u32 IMAGE_OPT_KEEP_CODED = 0x80;    ///< store run-length coded (not with alpha)
inline constexpr u32 IMAGE_OPT_PACKED1 = 0x100;      ///< packed with PackPixels in 1-byte units
inline constexpr u32 IMAGE_OPT_PACKED2 = 0x200;      ///< ... 2-byte units
inline constexpr u32 IMAGE_OPT_PACKED3 = 0x400;      ///< ... 3-byte units
inline constexpr u32 IMAGE_OPT_ALPHA = 0x1000;       ///< an alpha plane follows the source pixels
inline constexpr u32 IMAGE_OPT_CODED = 0x4000;       ///< the source is a run-length coded block

/// Source depth codes that AddImage converts to 8 bits on the way in.
inline constexpr u32 IMAGE_SOURCE_PACKED4 = 2;  ///< two pixels a byte, high nibble first
inline constexpr u32 IMAGE_SOURCE_PLANAR4 = 5;  ///< four bit planes a row

#pragma pack(push, 1)
/// A bank-0 entry: the bank header, then the image's own fields; the data follows at offset 56.
struct ImageRecord {
    BankEntryHeader header;  ///< header size 56; checksum over bytes 16 .. end of data
    u32 width;               ///< 1 .. 65535
    u32 height;
    u32 format;  ///< depth code of the pixels: the context's when the image was added
    u32 flags;   ///< ImageAlpha, ImageRunLength
    i32 hotX;
    i32 hotY;
    i32 actionX;
    i32 actionY;
    u32 transparentColor;  ///< 0x00BBGGRR
    u32 reserved;
};

/// What GetImageInfo and GetTransformedImageInfo fill for callers.
struct ImageInfo {
    u32 checksum;  ///< 16 significant bits
    i32 refCount;
    u32 dataSize;
    u16 width;
    u16 height;
    u8 format;
    u8 flags;
    u16 reserved;
    i16 hotX;
    i16 hotY;
    i16 actionX;
    i16 actionY;
    u32 transparentColor;
};
#pragma pack(pop)

static_assert(sizeof(ImageRecord) == IMAGE_RECORD_SIZE, "image records are shared with callers");
static_assert(sizeof(ImageInfo) == 32, "ImageInfo is shared with callers");
static_assert(offsetof(ImageInfo, width) == 12 && offsetof(ImageInfo, format) == 16 &&
                  offsetof(ImageInfo, hotX) == 20 && offsetof(ImageInfo, transparentColor) == 28,
              "ImageInfo field offsets");

// --- adding and removing ---

/// A new image → its handle, 0 on failure. Width and height are taken from their low 16 bits, hot
/// spot and action point from theirs (signed). source may be null for a blank (zeroed) image.
/// extra is a palette (LOGPALETTE layout: 0x300, 256, entries) for an 8-bit source going into a
/// deeper context, a 256-byte index translation table when source and context are both 8-bit,
/// or null. Refused: source depth codes other than 2 to 8, an alpha plane with a packed or a 4-bit
/// source, a run-length source block that does not describe width × height pixels.
KORVEL_API u32 AddImage(BankSet* context, u32 width, u32 height, i32 hotX, i32 hotY, i32 actionX, i32 actionY,
                        u32 transparentColour, u32 options, const void* source, const void* extra);
/// The references left; when the image is freed (0) its masks in banks 2 and 3 are released too.
/// 0, with nothing changed, when there is no such image.
KORVEL_API i32 DeleteImage(BankSet* context, u32 handle);
KORVEL_API i32 AddImageRef(BankSet* context, u32 handle);
/// The image's record, null when the handle names no image.
KORVEL_API ImageRecord* GetImage(BankSet* context, u32 handle);
/// Byte count a source of that size and options must hold (plain rows at the depth of options
/// bits 0–3, plus the alpha plane with IMAGE_OPT_ALPHA); 0 when it cannot be held.
KORVEL_API u32 GetImageDataSize(u32 width, u32 height, u32 options);

// --- queries ---

KORVEL_API int GetImageInfo(BankSet* context, u32 handle, ImageInfo* info);
/// Size, hot spot and action point after scaling and then turning by angle degrees about the
/// top-left corner; checksum and data size are 0.
KORVEL_API int GetTransformedImageInfo(BankSet* context, u32 handle, i32 angle, float scaleX, float scaleY,
                                       ImageInfo* info);
/// Result of the surface test IsBlank on the image, 0 when there is no image.
KORVEL_API int IsImageBlank(BankSet* context, u32 handle);

// --- export ---

/// A packed bitmap header (and colour table, from the context palette for 8 bits and less) into
/// buffer when given → the packed-bitmap size; the colour table's size in *tableSize when given.
/// Depth codes 6, 7, 8 are written as 24 bits. 0 for an unknown code, a size below 1 or a bitmap
/// larger than 32-bit sizes hold.
KORVEL_API u32 MakeDibHeader(BankSet* context, u32 depthCode, i32 width, i32 height, void* buffer,
                             u32* tableSize);
/// The image's pixels in the image-bank layout (method 0, or any method for an image with an alpha
/// plane: pixels then alpha) or packed with PackPixels (method 1, 2, 4: the unit; 3, 5, 6, 7 use
/// the largest unit they hold) → bytes written, or needed for a null buffer; 0 on failure.
KORVEL_API u32 GetImagePixels(BankSet* context, u32 handle, u32 method, void* buffer);
/// Without buffer the packed-bitmap size for the image at that depth code (0: 8 bits for 8-bit
/// images, 24 for the others); with one, the bitmap is written and the blit's result returned.
KORVEL_API u32 ImageToDib(BankSet* context, u32 handle, u32 depthCode, void* buffer);
/// Draws the whole image stretched onto a width × height buffer of image-bank rows at the
/// context's depth (15 bits in a 16-bit context) → the stretch's result.
KORVEL_API int DrawImageToBuffer(BankSet* context, u32 handle, i32 width, i32 height, void* pixels);

// --- views ---

/// Gives surface an implementation over the image's own data, so that drawing on the surface draws
/// on the image (mode 1: a plain copy of a run-length coded image instead). 1, or 0 when there is
/// no image or no memory (the surface then keeps what it had). The image must outlive the view.
KORVEL_API int ImageToSurface(BankSet* context, u32 handle, cSurface* surface, u32 mode);
KORVEL_API void ReleaseSurfaceImage(cSurface* surface);

// --- packed device-independent bitmaps ---

/// A new image from a packed bitmap (hot spot and action point from info) → handle, 0 on failure.
/// With IMAGE_OPT_ALPHA an alpha plane follows the bitmap; IMAGE_OPT_SHARE shares as AddImage.
KORVEL_API u32 AddImageFromDibEx(BankSet* context, const ImageInfo* info, const void* dib, u32 transparentColour,
                                 u32 options);
KORVEL_API u32 AddImageFromDib(BankSet* context, const ImageInfo* info, const void* dib);
/// Every pixel of an uncompressed 8- to 32-bit packed bitmap set to the raw value → 1, else 0.
KORVEL_API int FillDib(void* dib, u32 value);
/// An 8-bit packed bitmap with a full colour table taken onto the context's palette (or its pixels
/// through a 256-byte table), its colour table replaced by the palette's → 1, else 0.
KORVEL_API int RemapDibToPalette(void* dib, BankSet* context, const u8* table);

// --- masks ---

/// Releases the image's masks: the top-edge one in bank 3, then the full one in bank 2 → the
/// latter's ReleaseBankEntry result.
KORVEL_API i32 DeleteImageMasks(BankSet* context, u32 handle);
/// A new collision mask of the image (kind bit 0: top-edge mask in bank 3, else full mask in bank
/// 2) at the image's handle → the mask record (entry + 16), null on failure.
KORVEL_API void* MakeImageMask(BankSet* context, u32 handle, u32 kind);
/// The image's mask of that kind, made when there is none.
KORVEL_API void* GetImageMask(BankSet* context, u32 handle, u32 kind);

// --- byte-run packing ---

/// Packs length bytes as runs and literals of 1-, 2- or 3-byte units (flag 1, 2, 4; the highest
/// set decides) followed by a 0 end byte → bytes written, the end byte included.
KORVEL_API u32 PackPixels(u8* dst, const u8* src, u32 length, u32 unitFlags);
/// What PackPixels would write.
KORVEL_API u32 PackedSize(const u8* src, u32 length, u32 unitFlags);
/// Expands packets until the end byte, writing at most capacity bytes → bytes written.
KORVEL_API u32 UnpackPixels(u8* dst, u32 capacity, const u8* src, u32 unitFlags);

}  // namespace korvel
