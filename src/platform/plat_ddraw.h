// DirectDraw: DirectDrawCreate and the interfaces IDirectDraw, IDirectDraw2, IDirectDrawSurface and
// IDirectDrawClipper, with the system's method order, records, flag values and result codes. The
// classes are declared as the system's COM interfaces are (one table pointer, methods in table
// order, no destructor), so on Windows the objects DDRAW.dll makes are used through them as they
// are; the headless platform implements them over memory (platform/headless/ddraw.cpp).
#pragma once

#include "platform/plat.h"

#if defined(_WIN32) && defined(__i386__)
#define PLAT_STDMETHOD __attribute__((stdcall))
#else
#define PLAT_STDMETHOD
#endif

namespace plat {

using HRESULT = LONG;
using ULONG = std::uint32_t;

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};

constexpr bool SameGuid(const GUID& a, const GUID& b) {
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3;
}

inline constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IDirectDraw = {0x6C14DB80, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr GUID IID_IDirectDrawSurface = {0x6C14DB81, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr GUID IID_IDirectDrawClipper = {0x6C14DB85, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr GUID IID_IDirectDraw2 = {0xB3A6F3E0, 0x2B43, 0x11CF, {0xA2, 0xDE, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};

// --- result codes ---
constexpr HRESULT MakeDDHResult(unsigned code) { return static_cast<HRESULT>(0x88760000u | code); }
inline constexpr HRESULT DD_OK = 0;
inline constexpr HRESULT DDERR_GENERIC = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT DDERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT DDERR_INVALIDPARAMS = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT DDERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT DDERR_INVALIDMODE = MakeDDHResult(120);
inline constexpr HRESULT DDERR_INVALIDOBJECT = MakeDDHResult(130);
inline constexpr HRESULT DDERR_INVALIDRECT = MakeDDHResult(150);
inline constexpr HRESULT DDERR_NOCOOPERATIVELEVELSET = MakeDDHResult(212);
inline constexpr HRESULT DDERR_NOEXCLUSIVEMODE = MakeDDHResult(225);
inline constexpr HRESULT DDERR_NOTFOUND = MakeDDHResult(255);
inline constexpr HRESULT DDERR_SURFACEBUSY = MakeDDHResult(430);
inline constexpr HRESULT DDERR_SURFACELOST = MakeDDHResult(450);
inline constexpr HRESULT DDERR_VERTICALBLANKINPROGRESS = MakeDDHResult(537);
inline constexpr HRESULT DDERR_PRIMARYSURFACEALREADYEXISTS = MakeDDHResult(564);
inline constexpr HRESULT DDERR_NOCLIPPERATTACHED = MakeDDHResult(568);
inline constexpr HRESULT DDERR_NOHWND = MakeDDHResult(569);
inline constexpr HRESULT DDERR_BLTFASTCANTCLIP = MakeDDHResult(574);
inline constexpr HRESULT DDERR_NOTFLIPPABLE = MakeDDHResult(582);
inline constexpr HRESULT DDERR_NOTLOCKED = MakeDDHResult(584);
inline constexpr HRESULT DDERR_NODC = MakeDDHResult(586);
inline constexpr HRESULT DDERR_DCALREADYCREATED = MakeDDHResult(620);
inline constexpr HRESULT DDENUMRET_CANCEL = 0;
inline constexpr HRESULT DDENUMRET_OK = 1;

// --- flags ---
inline constexpr DWORD DDSCL_FULLSCREEN = 0x1;
inline constexpr DWORD DDSCL_ALLOWREBOOT = 0x2;
inline constexpr DWORD DDSCL_NORMAL = 0x8;
inline constexpr DWORD DDSCL_EXCLUSIVE = 0x10;
inline constexpr DWORD DDSD_CAPS = 0x1;
inline constexpr DWORD DDSD_HEIGHT = 0x2;
inline constexpr DWORD DDSD_WIDTH = 0x4;
inline constexpr DWORD DDSD_PITCH = 0x8;
inline constexpr DWORD DDSD_LPSURFACE = 0x800;
inline constexpr DWORD DDSD_PIXELFORMAT = 0x1000;
inline constexpr DWORD DDSD_REFRESHRATE = 0x20000;
inline constexpr DWORD DDSCAPS_BACKBUFFER = 0x4;
inline constexpr DWORD DDSCAPS_FRONTBUFFER = 0x20;
inline constexpr DWORD DDSCAPS_OFFSCREENPLAIN = 0x40;
inline constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x200;
inline constexpr DWORD DDSCAPS_SYSTEMMEMORY = 0x800;
inline constexpr DWORD DDSCAPS_VIDEOMEMORY = 0x4000;
inline constexpr DWORD DDPF_PALETTEINDEXED4 = 0x8;
inline constexpr DWORD DDPF_PALETTEINDEXED8 = 0x20;
inline constexpr DWORD DDPF_RGB = 0x40;
inline constexpr DWORD DDLOCK_WAIT = 0x1;
inline constexpr DWORD DDBLT_COLORFILL = 0x400;
inline constexpr DWORD DDBLT_WAIT = 0x1000000;
inline constexpr DWORD DDBLTFAST_NOCOLORKEY = 0x0;
inline constexpr DWORD DDBLTFAST_WAIT = 0x10;
inline constexpr DWORD DDFLIP_WAIT = 0x1;
inline constexpr DWORD DDWAITVB_BLOCKBEGIN = 0x1;
inline constexpr DWORD DDEDM_REFRESHRATES = 0x1;
inline constexpr DWORD DDEDM_STANDARDVGAMODES = 0x2;

// --- records ---
struct DDCOLORKEY {
    DWORD dwColorSpaceLowValue;
    DWORD dwColorSpaceHighValue;
};

struct DDSCAPS {
    DWORD dwCaps;
};

struct DDPIXELFORMAT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwFourCC;
    DWORD dwRGBBitCount;
    DWORD dwRBitMask;
    DWORD dwGBitMask;
    DWORD dwBBitMask;
    DWORD dwRGBAlphaBitMask;
};
static_assert(sizeof(DDPIXELFORMAT) == 32);

struct DDSURFACEDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    LONG lPitch;
    DWORD dwBackBufferCount;
    DWORD dwRefreshRate;
    DWORD dwAlphaBitDepth;
    DWORD dwReserved;
    void* lpSurface;
    DDCOLORKEY ddckCKDestOverlay;
    DDCOLORKEY ddckCKDestBlt;
    DDCOLORKEY ddckCKSrcOverlay;
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS ddsCaps;
};
static_assert(sizeof(void*) != 4 || sizeof(DDSURFACEDESC) == 108);

// Only the fill colour is read; the other members (raster operations, depth and alpha values)
// keep their places as reserved words.
struct DDBLTFX {
    DWORD dwSize;
    DWORD dwReserved1[19];
    DWORD dwFillColor;
    DDCOLORKEY ddckDestColorkey;
    DDCOLORKEY ddckSrcColorkey;
};
static_assert(sizeof(DDBLTFX) == 100);

struct DDCAPS;
struct DDBLTBATCH;
struct DDOVERLAYFX;
struct RGNDATA;
struct IDirectDrawPalette;
class IDirectDraw;
class IDirectDrawSurface;

using LPDDENUMMODESCALLBACK = HRESULT(PLAT_STDMETHOD*)(DDSURFACEDESC* desc, void* context);
using LPDDENUMSURFACESCALLBACK = HRESULT(PLAT_STDMETHOD*)(IDirectDrawSurface* surface, DDSURFACEDESC* desc,
                                                          void* context);

class IUnknown {
public:
    virtual HRESULT PLAT_STDMETHOD QueryInterface(const GUID& iid, void** out) = 0;
    virtual ULONG PLAT_STDMETHOD AddRef() = 0;
    virtual ULONG PLAT_STDMETHOD Release() = 0;
};

class IDirectDrawClipper : public IUnknown {
public:
    virtual HRESULT PLAT_STDMETHOD GetClipList(RECT* rect, RGNDATA* list, DWORD* size) = 0;
    virtual HRESULT PLAT_STDMETHOD GetHWnd(HWND* window) = 0;
    virtual HRESULT PLAT_STDMETHOD Initialize(IDirectDraw* dd, DWORD flags) = 0;
    virtual HRESULT PLAT_STDMETHOD IsClipListChanged(BOOL* changed) = 0;
    virtual HRESULT PLAT_STDMETHOD SetClipList(RGNDATA* list, DWORD flags) = 0;
    virtual HRESULT PLAT_STDMETHOD SetHWnd(DWORD flags, HWND window) = 0;
};

class IDirectDrawSurface : public IUnknown {
public:
    virtual HRESULT PLAT_STDMETHOD AddAttachedSurface(IDirectDrawSurface* surface) = 0;
    virtual HRESULT PLAT_STDMETHOD AddOverlayDirtyRect(RECT* rect) = 0;
    virtual HRESULT PLAT_STDMETHOD Blt(RECT* destRect, IDirectDrawSurface* src, RECT* srcRect, DWORD flags,
                                       DDBLTFX* fx) = 0;
    virtual HRESULT PLAT_STDMETHOD BltBatch(DDBLTBATCH* batch, DWORD count, DWORD flags) = 0;
    virtual HRESULT PLAT_STDMETHOD BltFast(DWORD x, DWORD y, IDirectDrawSurface* src, RECT* srcRect,
                                           DWORD trans) = 0;
    virtual HRESULT PLAT_STDMETHOD DeleteAttachedSurface(DWORD flags, IDirectDrawSurface* surface) = 0;
    virtual HRESULT PLAT_STDMETHOD EnumAttachedSurfaces(void* context, LPDDENUMSURFACESCALLBACK callback) = 0;
    virtual HRESULT PLAT_STDMETHOD EnumOverlayZOrders(DWORD flags, void* context,
                                                      LPDDENUMSURFACESCALLBACK callback) = 0;
    virtual HRESULT PLAT_STDMETHOD Flip(IDirectDrawSurface* target, DWORD flags) = 0;
    virtual HRESULT PLAT_STDMETHOD GetAttachedSurface(DDSCAPS* caps, IDirectDrawSurface** out) = 0;
    virtual HRESULT PLAT_STDMETHOD GetBltStatus(DWORD flags) = 0;
    virtual HRESULT PLAT_STDMETHOD GetCaps(DDSCAPS* caps) = 0;
    virtual HRESULT PLAT_STDMETHOD GetClipper(IDirectDrawClipper** out) = 0;
    virtual HRESULT PLAT_STDMETHOD GetColorKey(DWORD flags, DDCOLORKEY* key) = 0;
    virtual HRESULT PLAT_STDMETHOD GetDC(HDC* dc) = 0;
    virtual HRESULT PLAT_STDMETHOD GetFlipStatus(DWORD flags) = 0;
    virtual HRESULT PLAT_STDMETHOD GetOverlayPosition(LONG* x, LONG* y) = 0;
    virtual HRESULT PLAT_STDMETHOD GetPalette(IDirectDrawPalette** out) = 0;
    virtual HRESULT PLAT_STDMETHOD GetPixelFormat(DDPIXELFORMAT* format) = 0;
    virtual HRESULT PLAT_STDMETHOD GetSurfaceDesc(DDSURFACEDESC* desc) = 0;
    virtual HRESULT PLAT_STDMETHOD Initialize(IDirectDraw* dd, DDSURFACEDESC* desc) = 0;
    virtual HRESULT PLAT_STDMETHOD IsLost() = 0;
    virtual HRESULT PLAT_STDMETHOD Lock(RECT* rect, DDSURFACEDESC* desc, DWORD flags, HANDLE event) = 0;
    virtual HRESULT PLAT_STDMETHOD ReleaseDC(HDC dc) = 0;
    virtual HRESULT PLAT_STDMETHOD Restore() = 0;
    virtual HRESULT PLAT_STDMETHOD SetClipper(IDirectDrawClipper* clipper) = 0;
    virtual HRESULT PLAT_STDMETHOD SetColorKey(DWORD flags, DDCOLORKEY* key) = 0;
    virtual HRESULT PLAT_STDMETHOD SetOverlayPosition(LONG x, LONG y) = 0;
    virtual HRESULT PLAT_STDMETHOD SetPalette(IDirectDrawPalette* palette) = 0;
    virtual HRESULT PLAT_STDMETHOD Unlock(void* memory) = 0;
    virtual HRESULT PLAT_STDMETHOD UpdateOverlay(RECT* srcRect, IDirectDrawSurface* dest, RECT* destRect,
                                                 DWORD flags, DDOVERLAYFX* fx) = 0;
    virtual HRESULT PLAT_STDMETHOD UpdateOverlayDisplay(DWORD flags) = 0;
    virtual HRESULT PLAT_STDMETHOD UpdateOverlayZOrder(DWORD flags, IDirectDrawSurface* reference) = 0;
};

// The methods IDirectDraw and IDirectDraw2 share, in their common order; the two differ from
// SetDisplayMode on.
class IDirectDrawCommon : public IUnknown {
public:
    virtual HRESULT PLAT_STDMETHOD Compact() = 0;
    virtual HRESULT PLAT_STDMETHOD CreateClipper(DWORD flags, IDirectDrawClipper** out, IUnknown* outer) = 0;
    virtual HRESULT PLAT_STDMETHOD CreatePalette(DWORD flags, PALETTEENTRY* table, IDirectDrawPalette** out,
                                                 IUnknown* outer) = 0;
    virtual HRESULT PLAT_STDMETHOD CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** out, IUnknown* outer) = 0;
    virtual HRESULT PLAT_STDMETHOD DuplicateSurface(IDirectDrawSurface* surface, IDirectDrawSurface** out) = 0;
    virtual HRESULT PLAT_STDMETHOD EnumDisplayModes(DWORD flags, DDSURFACEDESC* desc, void* context,
                                                    LPDDENUMMODESCALLBACK callback) = 0;
    virtual HRESULT PLAT_STDMETHOD EnumSurfaces(DWORD flags, DDSURFACEDESC* desc, void* context,
                                                LPDDENUMSURFACESCALLBACK callback) = 0;
    virtual HRESULT PLAT_STDMETHOD FlipToGDISurface() = 0;
    virtual HRESULT PLAT_STDMETHOD GetCaps(DDCAPS* driverCaps, DDCAPS* helCaps) = 0;
    virtual HRESULT PLAT_STDMETHOD GetDisplayMode(DDSURFACEDESC* desc) = 0;
    virtual HRESULT PLAT_STDMETHOD GetFourCCCodes(DWORD* count, DWORD* codes) = 0;
    virtual HRESULT PLAT_STDMETHOD GetGDISurface(IDirectDrawSurface** out) = 0;
    virtual HRESULT PLAT_STDMETHOD GetMonitorFrequency(DWORD* frequency) = 0;
    virtual HRESULT PLAT_STDMETHOD GetScanLine(DWORD* line) = 0;
    virtual HRESULT PLAT_STDMETHOD GetVerticalBlankStatus(BOOL* inBlank) = 0;
    virtual HRESULT PLAT_STDMETHOD Initialize(GUID* guid) = 0;
    virtual HRESULT PLAT_STDMETHOD RestoreDisplayMode() = 0;
    virtual HRESULT PLAT_STDMETHOD SetCooperativeLevel(HWND window, DWORD flags) = 0;
};

class IDirectDraw : public IDirectDrawCommon {
public:
    virtual HRESULT PLAT_STDMETHOD SetDisplayMode(DWORD width, DWORD height, DWORD bits) = 0;
    virtual HRESULT PLAT_STDMETHOD WaitForVerticalBlank(DWORD flags, HANDLE event) = 0;
};

class IDirectDraw2 : public IDirectDrawCommon {
public:
    virtual HRESULT PLAT_STDMETHOD SetDisplayMode(DWORD width, DWORD height, DWORD bits, DWORD refreshRate,
                                                  DWORD flags) = 0;
    virtual HRESULT PLAT_STDMETHOD WaitForVerticalBlank(DWORD flags, HANDLE event) = 0;
    virtual HRESULT PLAT_STDMETHOD GetAvailableVidMem(DDSCAPS* caps, DWORD* total, DWORD* free) = 0;
};

// Windows: DDRAW.dll's DirectDrawCreate, the library loaded on first use (DDERR_GENERIC when it
// cannot be). guid must be null (the primary display driver); outer must be null.
HRESULT DirectDrawCreate(GUID* guid, IDirectDraw** out, IUnknown* outer);

}  // namespace plat
