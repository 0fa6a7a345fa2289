/// @file
/// The implementation interface behind every cSurface: 71 operations in a fixed slot order, and the
/// BitmapDesc record that the pixel routines receive.
#pragma once

#include <new>

#include "korvel/abi.h"

namespace korvel {

struct PaletteRecord;  ///< reference-counted 256-entry palette (palette module)
struct PixelRoutines;
class cSurfaceImpl;

/// Device context and window handles travel as opaque pointers through this interface.
using SurfaceDC = void*;
using SurfaceWindow = void*;

/// Colour combine function of BlitCallback: (destination colour, source colour, user) → colour.
using BlitCombineFn = u32(KORVEL_STDCALL*)(u32 dest, u32 src, u32 user);
/// Neighbourhood function of FilterBlit: (destination block, source block, user) → colour.
using FilterBlitFn = u32(KORVEL_STDCALL*)(const u32* destBlock, const u32* srcBlock, u32 user);

/// A display mode given to the callback of EnumDisplayModes.
struct DisplayModeInfo {
    i32 width;
    i32 height;
    i32 bits;
};
/// Callback of EnumDisplayModes: (mode, user value) → nonzero to go on with the next mode.
using DisplayModeCallback = int(KORVEL_STDCALL*)(const DisplayModeInfo* mode, void* user);

inline constexpr u32 DESC_FLAG_CPU_MASK = 0xFFu;
inline constexpr u32 DESC_FLAG_CPU_MMX = 0x01u;
inline constexpr u32 DESC_FLAG_OWNS_ALPHA = 0x100u;

/// The record every pixel routine addresses pixels through. Field order is fixed: routines get a
/// pointer to this record, never to the object around it.
struct BitmapDesc {
    i32 width;
    i32 height;
    i32 clipLeft;
    i32 clipTop;
    i32 clipRight;   ///< exclusive
    i32 clipBottom;  ///< exclusive
    i32 bits;        ///< 8, 15, 16, 24 or 32
    i32 depthIndex;  ///< 0..4
    u32 transparentColor;
    u32 transparentRaw;
    u32 flags;
    PaletteRecord* palette;
    u8* pixelBlock;
    u8* firstRow;  ///< top row, whatever the storage order
    u32 rowSize;
    i32 rowStep;  ///< signed: negative for bottom-up storage
    i32 bytesPerPixel;
    i32 bottomUp;
    u8* alphaBlock;
    u8* alphaFirstRow;  ///< alone decides whether the surface has an alpha plane
    u32 alphaRowSize;
    i32 alphaRowStep;
    const PixelRoutines* routines;

    u8* Row(i32 y) const { return firstRow + static_cast<i64>(y) * rowStep; }
    u8* Pixel(i32 x, i32 y) const { return Row(y) + static_cast<i64>(x) * bytesPerPixel; }
};

#if KORVEL_ABI32
static_assert(sizeof(BitmapDesc) == 92, "BitmapDesc layout is fixed");
#endif

/// Abstract implementation. Slot 0 is an ordinary virtual function standing for the deleting
/// destructor (bit 0 of flags: free the memory), never a C++ virtual destructor, so that slot k is
/// the k-th virtual below on every compiler. Release an object with Destroy(), never with delete.
class KORVEL_API cSurfaceImpl {
public:
    cSurfaceImpl();
    cSurfaceImpl(const cSurfaceImpl&) = delete;
    cSurfaceImpl& operator=(const cSurfaceImpl&) = delete;

    /* 0 */ virtual cSurfaceImpl* DeletingDestructor(u32 flags);
    /* 1 */ virtual cSurfaceImpl* CreateCompatible(i32 width, i32 height) = 0;
    /* 2 */ virtual cSurfaceImpl* CreateBackBuffer();
    /* 3 */ virtual int IsPrimary();
    /* 4 */ virtual void EnumDisplayModes(void* callback, void* user);  ///< a DisplayModeCallback
    /* 5 */ virtual int SetDisplayMode(SurfaceWindow window, i32 width, i32 height, i32 bits);
    /* 6 */ virtual void RestoreDisplayMode(SurfaceWindow window);
    /* 7 */ virtual void CopyDisplayState(cSurfaceImpl* other);
    /* 8 */ virtual int WaitVerticalBlank();
    /* 9 */ virtual int GetScanLine();
    /* 10 */ virtual int Resize(i32 width, i32 height);
    /* 11 */ virtual void SetDepth(i32 bits);
    /* 12 */ virtual int InitPrototype(i32 bits);
    /* 13 */ virtual int GetKind();
    /* 14 */ virtual int GetDriverInfo(void* record);
    /* 15 */ virtual void SetDCOrigin(i32 x, i32 y);
    /* 16 */ virtual u32 GetDCOrigin();
    /* 17 */ virtual int HasDC();
    /* 18 */ virtual int Lock();
    /* 19 */ virtual void Unlock();
    /* 20 */ virtual int IsDCOnly();
    /* 21 */ virtual SurfaceDC GetDC();
    /* 22 */ virtual void ReleaseDC(SurfaceDC dc);
    /* 23 */ virtual void GetClipRect(i32* x, i32* y, i32* width, i32* height);
    /* 24 */ virtual void SetClipRect(i32 x, i32 y, i32 width, i32 height);
    /* 25 */ virtual void ResetClipRect();
    /* 26 */ virtual int SetPixelIndex(i32 x, i32 y, u32 index);
    /* 27 */ virtual int SetPixel(i32 x, i32 y, u32 colour);
    /* 28 */ virtual int GetPixelRaw(i32 x, i32 y, u32* value);
    /* 29 */ virtual int GetPixel(i32 x, i32 y, u32* colour);
    /* 30 */ virtual int BlitFromDC(i32 x, i32 y, SurfaceDC src, i32 srcX, i32 srcY, i32 width,
                                    i32 height, u32 a, u32 b, u32 c);
    /* 31 */ virtual int Blit(cSurfaceImpl* dest, i32 destX, i32 destY, i32 srcX, i32 srcY,
                              i32 width, i32 height, u32 mode, u32 effect, u32 param, u32 flags);
    /* 32 */ virtual int MoveRect(i32 destX, i32 destY, i32 srcX, i32 srcY, i32 width, i32 height);
    /* 33 */ virtual int BlitCallback(cSurfaceImpl* dest, i32 destX, i32 destY, i32 srcX, i32 srcY,
                                      i32 width, i32 height, u32 mode, BlitCombineFn fn, u32 user);
    /* 34 */ virtual int FilterBlit(cSurfaceImpl* dest, i32 destX, i32 destY, i32 srcX, i32 srcY,
                                    i32 width, i32 height, i32 blockWidth, i32 blockHeight,
                                    i32 marginLeft, i32 marginTop, i32 marginRight,
                                    i32 marginBottom, FilterBlitFn fn, u32 user);
    /* 35 */ virtual int StretchFromDC(i32 x, i32 y, i32 width, i32 height, SurfaceDC src,
                                       i32 srcX, i32 srcY, i32 srcWidth, i32 srcHeight, u32 a,
                                       u32 b, u32 c);
    /* 36 */ virtual int Stretch(cSurfaceImpl* dest, i32 destX, i32 destY, i32 destWidth,
                                 i32 destHeight, i32 srcX, i32 srcY, i32 srcWidth, i32 srcHeight,
                                 u32 mode, u32 effect, u32 param, u32 flags);
    /* 37 */ virtual int ReverseX(i32 x, i32 y, i32 width, i32 height);
    /* 38 */ virtual int ReverseY(i32 x, i32 y, i32 width, i32 height);
    /* 39 */ virtual int GetContentRect(i32* rect);
    /* 40 */ virtual int FillRectRaw(i32 x, i32 y, i32 width, i32 height, u32 value);
    /* 41 */ virtual int FillRect(i32 x, i32 y, i32 width, i32 height, u32 colour);
    /* 42 */ virtual int Rotate(cSurfaceImpl* dest, i32 angle, i32 antialias, u32 fillColour,
                                i32 useTransparent);
    /* 43 */ virtual int Rotate90(cSurfaceImpl* dest, i32 direction);
    /* 44 */ virtual int DrawTextLine(const char* text, i32 length, i32 x, i32 y, u32 align,
                                      void* clipRect, u32 colour, void* font, u32 unused,
                                      u32 effect, u32 param, u32 flags);
    /* 45 */ virtual int DrawTextRect(const char* text, i32 length, void* rect, u32 format,
                                      u32 colour, void* font, u32 unused, u32 effect, u32 param,
                                      u32 flags, i32 leftMargin, i32 rightMargin, i32 tabLength);
    /* 46 */ virtual int IsBlank();
    /* 47 */ virtual int ReplaceColor(u32 newColour, u32 oldColour);
    /* 48 */ virtual int RemapToPalette(PaletteRecord* palette);
    /* 49 */ virtual int RemapPixels(const u8* table);
    /* 50 */ virtual int SetPalette(PaletteRecord* palette, u32 mode);
    /* 51 */ virtual int SetPaletteFromTable(const void* table, u32 mode);
    /* 52 */ virtual int SetPaletteFromSurface(cSurfaceImpl* surface, u32 mode);
    /* 53 */ virtual int GetPaletteEntries(void* table, i32 first, i32 count);
    /* 54 */ virtual PaletteRecord* GetPalette();
    /* 55 */ virtual int GetLogPalette(void* table);
    /* 56 */ virtual int GetNearestIndex(u32 colour);
    /* 57 */ virtual u32 GetPaletteColor(i32 index);
    /* 58 */ virtual u32 GetPaletteInfo();
    /* 59 */ virtual int AttachWindow(SurfaceWindow window);
    /* 60 */ virtual int IsRle();
    /* 61 */ virtual int ReadPixels(void* file);
    /* 62 */ virtual int WritePixels(void* file);
    /* 63 */ virtual void SetTransparentColor(u32 colour);
    /* 64 */ virtual u32 GetTransparentColor();
    /* 65 */ virtual u32 GetTransparentRaw();
    /* 66 */ virtual int BuildCollisionMask(void* mask, u32 flags);
    /* 67 */ virtual void Flip();
    /* 68 */ virtual void Reserved68();
    /* 69 */ virtual void Reserved69();
    /* 70 */ virtual void Reserved70();

    /// Runs the deleting destructor through slot 0; null is allowed.
    static void Destroy(cSurfaceImpl* impl) {
        if (impl != nullptr) impl->DeletingDestructor(1);
    }

    // --- alpha plane (not virtual: every class shares one rule) ---
    /// A new owned plane, top-down, rows of the width rounded up to 4 bytes, cleared to 0. Any
    /// owned plane is freed first, so a failure (null) leaves the surface without alpha.
    u8* CreateAlpha();
    /// Frees an owned plane and forgets a foreign one.
    void FreeAlpha();
    /// Copies height rows of min(|step|, alphaRowSize) bytes from data, which advances by step
    /// (0: alphaRowStep); the plane is created first when there is none. The rows copied.
    int SetAlpha(const u8* data, i32 step);
    /// Uses the caller's plane in place (top row, signed step); the caller keeps ownership. 0,
    /// with nothing changed, for a pointer into the plane this object owns.
    int AttachAlpha(u8* pointer, i32 step);
    /// Hands the plane to the caller: the top row, its step in *step when given. An owned plane
    /// came from AllocZeroRetry, so free() releases it.
    u8* DetachAlpha(i32* step);

    BitmapDesc desc;

protected:
    ~cSurfaceImpl();  ///< releases the palette reference and an owned alpha plane
};

inline constexpr int kSurfaceImplSlots = 71;

/// Implementation objects live in blocks from the retrying allocators (so a failing heap shows as
/// a null result, never an exception) and are freed by their slot 0.
KORVEL_API void* AllocObjectBlock(size_t size);
KORVEL_API void FreeObjectBlock(void* block);

template <class T, class... Args>
T* NewImpl(Args&&... args) {
    void* block = AllocObjectBlock(sizeof(T));
    return block != nullptr ? new (block) T(static_cast<Args&&>(args)...) : nullptr;
}

/// Slot 0 for a class T: runs T's destructor, frees the memory when bit 0 of flags is set.
template <class T>
cSurfaceImpl* DeleteThis(T* self, u32 flags) {
    self->~T();
    if (flags & 1u) FreeObjectBlock(self);
    return self;
}

}  // namespace korvel
