// Surfaces over DirectDraw: offscreen surfaces that present themselves to a window by a blit to
// the primary surface, and can switch the display into an exclusive full-screen mode. The
// DirectDraw objects behind them belong to the thread that made them.
#pragma once

#include "platform/plat_ddraw.h"
#include "surface/surface_classes.h"

namespace korvel {

// What GetDriverInfo fills: 28 bytes in the 32-bit build (natural alignment leaves no gaps there).
struct DriverInfo {
    u32 size;
    void* directDraw;      // the thread's IDirectDraw2
    void* primary;         // the thread's primary surface
    void* surface;         // the object's IDirectDrawSurface
    void* clipper;         // the object's IDirectDrawClipper
    void* reserved;        // always null
    u32 systemMemory;      // 1 for cDDSystemSurface, 0 for cDDSurface
};
#if KORVEL_ABI32
static_assert(sizeof(DriverInfo) == 28, "DriverInfo is shared with callers");
#endif

class cDDSurface : public cSurfaceImpl {
public:
    explicit cDDSurface(bool systemMemory = false) : systemMemory_(systemMemory) {}
    cSurfaceImpl* DeletingDestructor(u32 flags) override;
    cSurfaceImpl* CreateCompatible(i32 width, i32 height) override;
    cSurfaceImpl* CreateBackBuffer() override;
    int IsPrimary() override { return isBackBuffer_ ? 1 : 0; }
    void EnumDisplayModes(void* callback, void* user) override;
    int SetDisplayMode(SurfaceWindow window, i32 width, i32 height, i32 bits) override;
    void RestoreDisplayMode(SurfaceWindow window) override;
    void CopyDisplayState(cSurfaceImpl* other) override;
    int WaitVerticalBlank() override;
    int GetScanLine() override;
    int InitPrototype(i32 bits) override;
    int GetKind() override { return systemMemory_ ? 6 : 5; }
    int GetDriverInfo(void* record) override;
    void SetDCOrigin(i32 x, i32 y) override;
    u32 GetDCOrigin() override;
    int Lock() override;
    void Unlock() override;
    SurfaceDC GetDC() override;
    void ReleaseDC(SurfaceDC dc) override;
    int BlitFromDC(i32 x, i32 y, SurfaceDC src, i32 srcX, i32 srcY, i32 width, i32 height, u32, u32,
                   u32) override;
    int Blit(cSurfaceImpl* dest, i32 destX, i32 destY, i32 srcX, i32 srcY, i32 width, i32 height, u32 mode,
             u32 effect, u32 param, u32 flags) override;
    int MoveRect(i32 destX, i32 destY, i32 srcX, i32 srcY, i32 width, i32 height) override;
    int StretchFromDC(i32 x, i32 y, i32 width, i32 height, SurfaceDC src, i32 srcX, i32 srcY, i32 srcWidth,
                      i32 srcHeight, u32, u32, u32) override;
    int Stretch(cSurfaceImpl* dest, i32 destX, i32 destY, i32 destWidth, i32 destHeight, i32 srcX, i32 srcY,
                i32 srcWidth, i32 srcHeight, u32 mode, u32 effect, u32 param, u32 flags) override;
    int FillRectRaw(i32 x, i32 y, i32 width, i32 height, u32 value) override;
    int FillRect(i32 x, i32 y, i32 width, i32 height, u32 colour) override;
    int AttachWindow(SurfaceWindow window) override;
    void Flip() override;

    ~cDDSurface();

private:
    enum State { kIdle = 0, kLocked = 1, kHoldingDC = 2 };

    // A new object of this one's class and attributes over a new DirectDraw surface; null on
    // failure (with the debug message written).
    cDDSurface* MakeInstance(i32 width, i32 height);
    // Sets the depth from the surface's pixel format; lenient16 keeps the depth of a 16-bit
    // format whose masks match neither layout (the mode switch) instead of failing.
    bool TakePixelFormat(bool lenient16);
    // A back buffer's surface is the primary's attached one, which a flip replaces.
    void RefreshBackBuffer();
    // Releases the DC, the lock, the clipper and (unless a back buffer's) the surface.
    void ReleaseEverything();
    void ClearPixelPointers();
    bool RestoreLost(plat::IDirectDrawSurface* primary);
    void AttachClipperToPrimary(plat::IDirectDrawSurface* primary);
    int BlitFill(const plat::RECT& rect, u32 value);

    bool systemMemory_;
    plat::IDirectDrawSurface* surface_ = nullptr;
    plat::IDirectDrawClipper* clipper_ = nullptr;
    plat::IUnknown* reserved_ = nullptr;
    bool isBackBuffer_ = false;
    plat::HDC dc_ = nullptr;
    i32 dcOriginX_ = 0;
    i32 dcOriginY_ = 0;
    plat::HWND window_ = nullptr;
    State state_ = kIdle;
    i32 dcCount_ = 0;
    i32 lockCount_ = 0;
    bool fullScreen_ = false;
    plat::RECT savedRect_{};
    plat::LONG savedStyle_ = 0;

};

class cDDSystemSurface final : public cDDSurface {
public:
    cDDSystemSurface() : cDDSurface(true) {}
    cSurfaceImpl* DeletingDestructor(u32 flags) override;

    ~cDDSystemSurface() = default;
};

namespace detail {
// The DirectDraw prototypes (surface_prototypes.cpp) and the depth they report, set when the
// display's format becomes known.
cSurface* DirectDrawPrototype(bool systemMemory);
void SetDirectDrawPrototypeDepth(i32 bits);
// Whether a full-screen DirectDraw mode is active (CreateFromBackBuffer).
bool DirectDrawFullScreen();
}  // namespace detail

}  // namespace korvel
