// The memory-based implementation classes and the helpers they share. Destructors are public for
// the slot-0 helper only: objects are released through cSurfaceImpl::Destroy.
#pragma once

#include "korvel/surface.h"
#include "platform/plat.h"
#include "surface/palette.h"
#include "surface/pixel_routines.h"

namespace korvel {

// Largest pixel block, alpha plane or work buffer the library allocates.
inline constexpr u64 kMaxBlockBytes = 0x7FFFFFFFu;

// Packed-bitmap sizes, in 64 bits so that lying headers cannot wrap them.
namespace Dib {
u32 HeaderSize(i32 bits);
u64 RowSize(i64 width, i32 bits);
}  // namespace Dib

class cNullSurface final : public cSurfaceImpl {
public:
    cSurfaceImpl* DeletingDestructor(u32 flags) override;
    cSurfaceImpl* CreateCompatible(i32, i32) override { return nullptr; }
    int GetScanLine() override { return 0; }
    void SetDepth(i32) override {}
    int InitPrototype(i32) override { return 0; }
    int Lock() override { return 0; }
    void GetClipRect(i32* x, i32* y, i32* w, i32* h) override;
    void SetClipRect(i32, i32, i32, i32) override {}
    void ResetClipRect() override {}
    int SetPixelIndex(i32, i32, u32) override { return 0; }
    int SetPixel(i32, i32, u32) override { return 0; }
    int GetPixelRaw(i32, i32, u32*) override { return 0; }
    int GetPixel(i32, i32, u32*) override { return 0; }
    int Blit(cSurfaceImpl*, i32, i32, i32, i32, i32, i32, u32, u32, u32, u32) override { return 0; }
    int MoveRect(i32, i32, i32, i32, i32, i32) override { return 0; }
    int BlitCallback(cSurfaceImpl*, i32, i32, i32, i32, i32, i32, u32, BlitCombineFn, u32) override { return 0; }
    int FilterBlit(cSurfaceImpl*, i32, i32, i32, i32, i32, i32, i32, i32, i32, i32, i32, i32, FilterBlitFn,
                   u32) override {
        return 0;
    }
    int FillRectRaw(i32, i32, i32, i32, u32) override { return 0; }
    int FillRect(i32, i32, i32, i32, u32) override { return 0; }
    int AttachWindow(SurfaceWindow) override { return 0; }
    void SetTransparentColor(u32) override {}
    u32 GetTransparentColor() override { return 0; }
    u32 GetTransparentRaw() override { return 0; }
    u32 GetPaletteInfo() override { return 0; }
    PaletteRecord* GetPalette() override { return nullptr; }
    int BuildCollisionMask(void*, u32) override { return 0; }
};

class cMemSurface : public cSurfaceImpl {
public:
    cMemSurface() = default;
    cSurfaceImpl* DeletingDestructor(u32 flags) override;
    cSurfaceImpl* CreateCompatible(i32 width, i32 height) override;
    int Resize(i32 width, i32 height) override;
    int InitPrototype(i32 bits) override;
    // The pixel rows, top row first, from and to an open file handle (surface_bmpfile.cpp).
    int ReadPixels(void* file) override;
    int WritePixels(void* file) override;

public:
    ~cMemSurface();

protected:
    // Gives the object a fresh block by the memory row rule; false leaves it unchanged.
    bool AllocatePixels(i32 width, i32 height);
    // Copies depth, transparency, routines and a palette reference from a prototype.
    void CopyAttributes(const cSurfaceImpl& from);
};

class cImageSurface final : public cSurfaceImpl {
public:
    // Over image-bank data in place (not owned). A null data pointer leaves the object sizeless.
    cImageSurface(int depthCode, PaletteRecord* palette, i32 width, i32 height, u32 transparentColour,
                  u8* pixels, u8* alpha, bool rle);
    cSurfaceImpl* DeletingDestructor(u32 flags) override;
    cSurfaceImpl* CreateCompatible(i32 width, i32 height) override;
    int InitPrototype(i32) override { return 0; }
    int IsRle() override;

    // For a coded image of short runs (noise): a decoded copy that a keyed or opaque blit without
    // effect draws from with the same result, far faster than walking the runs. Null for long
    // runs, for a key that coded pixels also hold, and when memory is short. Kept until the
    // transparent value changes. The answer already known is given inline: every blit from a
    // coded image asks.
    cSurfaceImpl* DecodedForShortRuns() {
        if (decodedKey_ == desc.transparentRaw && (decoded_ != nullptr || decodedRefused_) && desc.firstRow != nullptr)
            return decoded_;
        return DecodeForShortRuns();
    }

    // Size of the pixels (and alpha plane) in the image-bank layout.
    u64 DataSize() const;
    // Pixels then alpha into buffer in that layout; the byte count, 0 when nothing to copy.
    u64 CopyData(u8* buffer) const;

    cImageSurface() = default;
    ~cImageSurface();

private:
    cSurfaceImpl* DecodeForShortRuns();

    bool owns_ = false;
    cSurfaceImpl* decoded_ = nullptr;
    u32 decodedKey_ = 0;
    bool decodedRefused_ = false;
};

class cDibViewSurface final : public cSurfaceImpl {
public:
    // A packed bitmap used in place. A refused format leaves bits 0.
    cDibViewSurface(const void* header, void* pixels, bool makePalette);
    cSurfaceImpl* DeletingDestructor(u32 flags) override;
    cSurfaceImpl* CreateCompatible(i32, i32) override { return nullptr; }
    int InitPrototype(i32) override { return 0; }

    ~cDibViewSurface() = default;
};

class cGreySurface final : public cMemSurface {
public:
    cGreySurface() = default;
    // Views an 8-bit plane in place (e.g. an alpha plane); negative step: bottom-up.
    cGreySurface(u8* data, i32 width, i32 height, i32 rowStep);
    cSurfaceImpl* DeletingDestructor(u32 flags) override;
    cSurfaceImpl* CreateCompatible(i32 width, i32 height) override;

    ~cGreySurface() = default;

private:
    bool owns_ = true;
};

// GDI DIB sections. The kept-DC variant keeps its memory DC selected for its whole life.
class cDibSectionSurface : public cSurfaceImpl {
public:
    explicit cDibSectionSurface(bool keepDC = false) : keepDC_(keepDC) {}
    cSurfaceImpl* DeletingDestructor(u32 flags) override;
    cSurfaceImpl* CreateCompatible(i32 width, i32 height) override;
    int InitPrototype(i32 bits) override;
    int GetKind() override { return keepDC_ ? 4 : 3; }
    void SetDCOrigin(i32 x, i32 y) override;
    u32 GetDCOrigin() override;
    int HasDC() override { return 1; }
    SurfaceDC GetDC() override;
    void ReleaseDC(SurfaceDC dc) override;
    int AttachWindow(SurfaceWindow window) override;
    int BlitFromDC(i32 x, i32 y, SurfaceDC src, i32 srcX, i32 srcY, i32 width, i32 height, u32, u32,
                   u32) override;
    int StretchFromDC(i32 x, i32 y, i32 width, i32 height, SurfaceDC src, i32 srcX, i32 srcY, i32 srcWidth,
                      i32 srcHeight, u32, u32, u32) override;
    // Onto a destination that is only a DC: GDI copies (BitBlt, StretchBlt); otherwise the memory
    // blitter's.
    int Blit(cSurfaceImpl* dest, i32 destX, i32 destY, i32 srcX, i32 srcY, i32 width, i32 height, u32 mode,
             u32 effect, u32 param, u32 flags) override;
    int Stretch(cSurfaceImpl* dest, i32 destX, i32 destY, i32 destWidth, i32 destHeight, i32 srcX, i32 srcY,
                i32 srcWidth, i32 srcHeight, u32 mode, u32 effect, u32 param, u32 flags) override;
    int SetPalette(PaletteRecord* palette, u32 mode) override;
    // Display modes through the display settings (surface_display_modes.cpp).
    void EnumDisplayModes(void* callback, void* user) override;
    int SetDisplayMode(SurfaceWindow window, i32 width, i32 height, i32 bits) override;
    void RestoreDisplayMode(SurfaceWindow window) override;
    void CopyDisplayState(cSurfaceImpl* other) override;

    ~cDibSectionSurface();

protected:
    void WriteColourTable(plat::HDC dc);

    bool keepDC_;
    plat::HWND window_ = nullptr;
    plat::BITMAPINFOHEADER template_{};
    plat::HBITMAP section_ = nullptr;
    plat::HDC memDC_ = nullptr;
    plat::HGDIOBJ oldBitmap_ = nullptr;
    i32 dcOriginX_ = 0;
    i32 dcOriginY_ = 0;
    // What SetDisplayMode changed, for RestoreDisplayMode.
    bool modeChanged_ = false;
    plat::RECT savedRect_{};
    plat::DEVMODEA savedMode_{};
    plat::LONG savedStyle_ = 0;
};

class cDibDCSurface final : public cDibSectionSurface {
public:
    cDibDCSurface() : cDibSectionSurface(true) {}
    cSurfaceImpl* DeletingDestructor(u32 flags) override;

    ~cDibDCSurface() = default;
};

// The style a window takes while a surface holds the display in a full-screen mode:
// WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN.
inline constexpr plat::LONG kFullScreenWindowStyle = static_cast<plat::LONG>(0x86000000u);

// A surface over a GDI device context: a window's client area or whole window, the screen, or a
// caller's DC. It has no pixel memory: pixels are set and copied through GDI, every operation on
// pixel memory does nothing and gives 0.
class cDCSurface final : public cSurfaceImpl {
public:
    // Over a caller's DC (not owned); for a null DC, the screen's (owned). Null when no DC.
    static cDCSurface* FromDC(plat::HDC dc);
    // The window's client DC, or its whole-window DC; owned. Null when no DC.
    static cDCSurface* FromWindow(plat::HWND window, bool wholeWindow);

    cSurfaceImpl* DeletingDestructor(u32 flags) override;
    cSurfaceImpl* CreateCompatible(i32, i32) override { return nullptr; }
    int InitPrototype(i32) override { return 0; }
    int GetKind() override { return 2; }
    int HasDC() override { return 1; }
    int IsDCOnly() override { return 1; }
    SurfaceDC GetDC() override { return dc_; }
    void ReleaseDC(SurfaceDC) override {}
    void SetDCOrigin(i32 x, i32 y) override;
    u32 GetDCOrigin() override;
    void GetClipRect(i32* x, i32* y, i32* width, i32* height) override;
    void SetClipRect(i32 x, i32 y, i32 width, i32 height) override;
    void ResetClipRect() override {}
    int SetPixel(i32 x, i32 y, u32 colour) override;
    int BlitFromDC(i32 x, i32 y, SurfaceDC src, i32 srcX, i32 srcY, i32 width, i32 height, u32, u32,
                   u32) override;
    int Blit(cSurfaceImpl* dest, i32 destX, i32 destY, i32 srcX, i32 srcY, i32 width, i32 height, u32 mode,
             u32 effect, u32 param, u32 flags) override;
    int StretchFromDC(i32 x, i32 y, i32 width, i32 height, SurfaceDC src, i32 srcX, i32 srcY, i32 srcWidth,
                      i32 srcHeight, u32, u32, u32) override;
    int Stretch(cSurfaceImpl* dest, i32 destX, i32 destY, i32 destWidth, i32 destHeight, i32 srcX, i32 srcY,
                i32 srcWidth, i32 srcHeight, u32 mode, u32 effect, u32 param, u32 flags) override;
    // No pixel memory: these do nothing.
    int Lock() override { return 0; }
    int SetPixelIndex(i32, i32, u32) override { return 0; }
    int GetPixelRaw(i32, i32, u32*) override { return 0; }
    int GetPixel(i32, i32, u32*) override { return 0; }
    int MoveRect(i32, i32, i32, i32, i32, i32) override { return 0; }
    int BlitCallback(cSurfaceImpl*, i32, i32, i32, i32, i32, i32, u32, BlitCombineFn, u32) override { return 0; }
    int FilterBlit(cSurfaceImpl*, i32, i32, i32, i32, i32, i32, i32, i32, i32, i32, i32, i32, FilterBlitFn,
                   u32) override {
        return 0;
    }
    int ReverseX(i32, i32, i32, i32) override { return 0; }
    int ReverseY(i32, i32, i32, i32) override { return 0; }
    int GetContentRect(i32*) override { return 0; }
    int FillRectRaw(i32, i32, i32, i32, u32) override { return 0; }
    int FillRect(i32, i32, i32, i32, u32) override { return 0; }
    int Rotate(cSurfaceImpl*, i32, i32, u32, i32) override { return 0; }
    int Rotate90(cSurfaceImpl*, i32) override { return 0; }
    int DrawTextLine(const char*, i32, i32, i32, u32, void*, u32, void*, u32, u32, u32, u32) override { return 0; }
    int DrawTextRect(const char*, i32, void*, u32, u32, void*, u32, u32, u32, u32, i32, i32, i32) override {
        return 0;
    }
    int IsBlank() override { return 0; }
    int ReplaceColor(u32, u32) override { return 0; }
    int RemapToPalette(PaletteRecord*) override { return 0; }
    int RemapPixels(const u8*) override { return 0; }
    int SetPalette(PaletteRecord*, u32) override { return 0; }
    int SetPaletteFromTable(const void*, u32) override { return 0; }
    int SetPaletteFromSurface(cSurfaceImpl*, u32) override { return 0; }
    int BuildCollisionMask(void*, u32) override { return 0; }

    // For the display world: draw through another DC from now on, one the surface does not own
    // (an owned DC is released first).
    void ReplaceDC(plat::HDC dc);

    cDCSurface() = default;
    ~cDCSurface();

private:
    // Width, height and depth from the DC: what callers that ask a surface its size expect.
    void DescribeDC(i32 width, i32 height);

    plat::HDC dc_ = nullptr;
    plat::HWND window_ = nullptr;
    bool ownsDC_ = false;
    i32 originX_ = 0;
    i32 originY_ = 0;
};

// The shared grey-ramp palette of grey surfaces (entry i = i, i, i); made on first use.
PaletteRecord* GreyPalette();

namespace detail {
bool IsDirectDrawUsable();
// The type-2, driver-0 prototype of a depth: scratch surfaces of the drawing code.
cSurface* ScratchPrototype(i32 bits);
// Tests: true runs point-sampled stretching on its plain rows (as KORVEL_REFERENCE_PIXELS=1 does)
// instead of gathering rows through a column map.
void UsePlainPointStretch(bool plain);
// Tests: true runs the resampling filter pixel by pixel through one-line 24-bit surfaces and the
// converting blit (as KORVEL_REFERENCE_PIXELS=1 does) instead of on whole rows.
void UsePlainResample(bool plain);
// Tests: the paths of resampling on whole rows, fastest first; the last ("reference") is the filter
// pixel by pixel. UseResamplePath(i) runs path i (if usable) until UseResamplePath(-1).
int ResamplePathCount();
const char* ResamplePathName(int i);
bool ResamplePathUsable(int i);
void UseResamplePath(int i);
// Tests: true rounds rotation's nearest samples by the plain double floor.
void UsePlainRotation(bool plain);
// Tests: the rotation paths' names, best first, the plain walk last; UseRotationPath(i) runs
// rotation from path i on (when this processor can), -1 from the one picked for it.
const char* RotationPathName(int i);  // null past the last
void UseRotationPath(int i);
// Gives the surface an owned, zero-filled alpha plane unless it has one.
bool EnsureAlphaPlane(cSurfaceImpl* impl);

// Locks source then destination; on failure nothing stays locked.
inline bool LockBoth(cSurfaceImpl* src, cSurfaceImpl* dest) {
    if (!src->Lock()) return false;
    if (!dest->Lock()) {
        src->Unlock();
        return false;
    }
    return true;
}

inline void UnlockBoth(cSurfaceImpl* src, cSurfaceImpl* dest) {
    dest->Unlock();
    src->Unlock();
}
}  // namespace detail

}  // namespace korvel
