/// @file
/// cSurface: the caller's 16-byte surface object. It owns one implementation (never null: the
/// static null implementation stands for "no surface") and a logical origin that is subtracted
/// from the coordinates given to it.
#pragma once

#include "korvel/abi.h"
#include "korvel/errors.h"
#include "korvel/surface_impl.h"

namespace korvel {

class cFill;

#pragma pack(push, 1)
struct SurfacePoint {
    i32 x;
    i32 y;
};

class KORVEL_API cSurface {
public:
    cSurface();
    ~cSurface();
    cSurface(const cSurface&) = delete;
    /// Clone(source, -1, -1): a deep copy of the pixels and the alpha plane.
    cSurface& operator=(const cSurface& source);

    static cSurface* NewSurface();
    static void DeleteSurface(cSurface* surface);

    // --- creation ---
    void Create(i32 width, i32 height, const cSurface* prototype);
    void CreateFromDC(SurfaceDC dc);
    void CreateFromWindow(SurfaceWindow window, int wholeWindow);
    int CreateFromBackBuffer();
    void Clone(const cSurface* source, i32 width, i32 height);
    void Delete();
    cSurfaceImpl* Attach(cSurfaceImpl* impl);

    // --- state ---
    cSurfaceImpl* GetImpl() const { return impl; }
    int IsValid() const;
    u32 GetLastError() const { return lastError; }
    i32 GetWidth() const;
    i32 GetHeight() const;
    i32 GetDepth() const;
    int GetInfo(i32* width, i32* height, i32* bits) const;
    int GetSurfaceType() const;
    int GetDriver() const;
    int IsPalettized() const;

    void SetOrigin(i32 x, i32 y);
    void SetOrigin(SurfacePoint point) { SetOrigin(point.x, point.y); }
    void OffsetOrigin(i32 dx, i32 dy);
    void OffsetOrigin(SurfacePoint delta) { OffsetOrigin(delta.x, delta.y); }
    SurfacePoint GetOrigin() const { return SurfacePoint{originX, originY}; }
    void GetOrigin(i32* x, i32* y) const;

    void GetClipRect(i32* x, i32* y, i32* width, i32* height) const;
    void SetClipRect(i32 x, i32 y, i32 width, i32 height);
    void ResetClipRect();

    u8* GetPixelPointer();
    void ReleasePixelPointer(void* pointer);
    i32 GetRowStep() const;
    SurfaceDC GetDC();
    void ReleaseDC(SurfaceDC dc);

    // --- pixels (wrapper coordinates) ---
    int SetPixel(i32 x, i32 y, u32 colour);
    int SetPixel(i32 x, i32 y, int red, int green, int blue);
    int SetPixelIndex(i32 x, i32 y, u32 index);
    int GetPixel(i32 x, i32 y, u32* colour) const;
    int GetPixel(i32 x, i32 y, u8* red, u8* green, u8* blue) const;
    int GetPixelRaw(i32 x, i32 y, u32* value) const;

    /// Implementation coordinates, no clip, no lock: the caller keeps (x, y) inside a valid
    /// surface of the right depth.
    void SetPixelFast(i32 x, i32 y, u32 colour);
    u32 GetPixelFast(i32 x, i32 y) const;
    void SetPixelIndexFast(i32 x, i32 y, u32 index);
    u32 GetPixelIndexFast(i32 x, i32 y) const;

    // --- blits (this surface is the source) ---
    int Blit(cSurface* dest, i32 destX, i32 destY, i32 srcX, i32 srcY, i32 width, i32 height,
             u32 mode, u32 effect, u32 param, u32 flags) const;
    int Blit(cSurface* dest, i32 destX, i32 destY, u32 mode, u32 effect, u32 param,
             u32 flags) const;
    int Blit(cSurface* dest) const;
    int MoveRect(i32 destX, i32 destY, i32 srcX, i32 srcY, i32 width, i32 height);
    int BlitCallback(cSurface* dest, i32 destX, i32 destY, i32 srcX, i32 srcY, i32 width,
                     i32 height, u32 mode, BlitCombineFn fn, u32 user) const;
    int BlitCallback(cSurface* dest, BlitCombineFn fn, u32 user, u32 mode) const;
    int FilterBlit(cSurface* dest, i32 destX, i32 destY, i32 srcX, i32 srcY, i32 width,
                   i32 height, i32 blockWidth, i32 blockHeight, i32 marginX, i32 marginY,
                   FilterBlitFn fn, u32 user) const;

    // --- fills ---
    int FillRect(i32 x, i32 y, i32 width, i32 height, u32 colour);
    int FillRect(i32 x, i32 y, i32 width, i32 height, int red, int green, int blue);
    int FillRectRaw(i32 x, i32 y, i32 width, i32 height, u32 value);
    int Fill(u32 colour);
    int Fill(int red, int green, int blue);
    int FillRaw(u32 value);

    // --- transparency and alpha ---
    void SetTransparentColor(u32 colour);
    u32 GetTransparentColor() const;
    u32 GetTransparentRaw() const;
    int HasAlpha() const;
    u8* GetAlphaPointer() const;
    i32 GetAlphaRowStep() const;
    /// The alpha operations of the implementation; on an empty surface they do nothing and give 0.
    u8* CreateAlpha();
    int SetAlpha(const u8* data, i32 step);
    int AttachAlpha(u8* pointer, i32 step);
    u8* DetachAlpha(i32* step);
    /// A new heap surface (release it with DeleteSurface) that shows the alpha plane as 8-bit grey
    /// pixels in place. It does not own the plane, which must outlive it. Null without a plane or
    /// when memory is short.
    cSurface* GetAlphaSurface() const;

    // --- palettes (8-bit surfaces; a refused request sets ERR_UNSUPPORTED) ---
    int SetPalette(PaletteRecord* palette, u32 mode);
    int SetPaletteFromTable(const void* logPalette, u32 mode);
    int SetPaletteFromSurface(const cSurface* other, u32 mode);
    /// The 256 entries of a GDI palette handle.
    int SetPaletteFromHandle(void* gdiPalette, u32 mode);
    int RemapPixels(const u8* table);
    int RemapFromSurfacePalette(const cSurface* other);
    PaletteRecord* GetPalette() const;
    int GetPaletteEntries(void* table, i32 first, i32 count) const;
    int GetNearestIndex(u32 colour) const;
    u32 GetPaletteColor(i32 index) const;
    u32 GetPaletteInfo() const;

    // --- packed device-independent bitmaps ---
    int ImportDib(const void* header, const void* bits, u32 flags);
    /// A bitmap resource (type 2) of a module, by numeric id; 0 without touching lastError when
    /// the module has no such resource.
    int LoadBmpResource(void* module, u32 id, u32 flags);
    int ExportDib(void* header, void* bits, u32 flags);
    u32 GetDibSize() const;
    static u32 DibHeaderSize(i32 bits);
    static u32 DibRowSize(i32 width, i32 bits);
    static u32 DibSize(i32 width, i32 height, i32 bits);
    static u8* DibBits(const void* header);

    // --- bitmap files (surface_bmpfile.cpp) ---
    /// file is an open file handle (korvel/stream.h). Failures set lastError: the file layer's
    /// read and write codes, ERR_OPEN, ERR_CREATE, ERR_BAD_FORMAT, ERR_OUT_OF_MEMORY, or the
    /// codes of ImportDib and ExportDib.
    /// Reads a bitmap file (or a bare packed bitmap) from the handle's offset. size is not used.
    int LoadBmpHandle(void* file, u32 size, u32 flags);
    int LoadBmpFile(const char* name, u32 flags);
    /// The packed bitmap of ExportDib, written at the handle's offset.
    int SaveDibHandle(void* file, u32 flags);
    /// Nonzero only when the whole file was written. A failed export leaves an existing file as it
    /// was; a failed write deletes the partial file.
    int SaveBmpFile(const char* name, u32 flags);
    // --- end of bitmap files ---

    // --- device surfaces, forwarded ---
    int AttachWindow(SurfaceWindow window);
    int GetDriverInfo(void* record);
    int IsPrimary();
    int WaitVerticalBlank();
    void EnumDisplayModes(void* callback, void* user);
    int SetDisplayMode(SurfaceWindow window, i32 width, i32 height, i32 bits);
    void RestoreDisplayMode(SurfaceWindow window);
    void CopyDisplayState(cSurface* other);
    void Flip();
    void Reserved68();
    void Reserved69();
    void Reserved70();
    void NoOperation() {}

    // --- geometry, text and masks: forwarded to the implementation ---
    int Stretch(cSurface* dest, i32 destX, i32 destY, i32 destWidth, i32 destHeight, i32 srcX, i32 srcY,
                i32 srcWidth, i32 srcHeight, u32 mode, u32 effect, u32 param, u32 flags) const;
    int Stretch(cSurface* dest, i32 destX, i32 destY, i32 destWidth, i32 destHeight, u32 mode, u32 effect,
                u32 param, u32 flags) const;
    int Stretch(cSurface* dest, u32 flags) const;
    int ReverseX(i32 x, i32 y, i32 width, i32 height);
    int ReverseX();
    int ReverseY(i32 x, i32 y, i32 width, i32 height);
    int ReverseY();
    int Rotate90(cSurface* dest, i32 direction) const;
    /// Rotation by whole degrees (any value; reduced to 0..359): quarter turns and the half turn
    /// exactly, other angles through the implementation's Rotate into the destination as it is.
    int Rotate(cSurface* dest, i32 angle, i32 antialias, u32 fillColour, i32 useTransparent) const;
    /// The same with the angle in radians, truncated to whole degrees, keying out fillColour.
    /// unused: the entry point takes it and ignores it.
    int RotateRadians(cSurface* dest, double radians, i32 antialias, u32 fillColour, u32 unused) const;
    /// Makes dest a new surface like this one holding the rotated picture: of the swapped size for
    /// quarter turns, the same size for the half turn, else the size GetRotatedSize gives, filled
    /// with fillColour where the picture does not reach (and keyed on it). A destination that
    /// cannot be made sets its lastError to ERR_OUT_OF_MEMORY. dest may be this surface.
    int CreateRotatedSurface(cSurface* dest, i32 angle, i32 antialias, u32 fillColour, u32 unused) const;
    int CreateRotatedSurfaceRadians(cSurface* dest, double radians, i32 antialias, u32 fillColour,
                                    u32 unused) const;
    int GetContentRect(i32* rect) const;
    /// Replaces the implementation by a copy of its content rectangle (alpha plane included),
    /// which is also stored in rect (left, top, right, bottom; may be null). 0, with the surface
    /// unchanged, when there is nothing to crop or memory is short.
    int CropToContent(i32* rect);
    int CropToContent();
    int IsBlank() const;
    /// A Windows icon (hotSpot null) or cursor of width × height (0: the system's icon size) showing
    /// the surface centred, shrunk to fit when larger; keyColour pixels are transparent. Null on any
    /// failure; the caller destroys the handle.
    void* CreateIcon(i32 width, i32 height, u32 keyColour, const SurfacePoint* hotSpot) const;
    // --- shapes and fills (surface_draw.cpp, surface_fill_shapes.cpp, surface_flood.cpp) ---
    /// Coordinates are wrapper coordinates; boxes have their corners in either order and leave out
    /// their right and bottom edges. Failures set lastError.
    ///
    /// Every pixel of the whole surface (the clip rectangle ignored) of the old colour, as the
    /// surface stores it, becomes the new colour: at 15 and 16 bits colours that differ only in
    /// the bits the surface drops match; at 8 bits the nearest palette entries are compared (a
    /// colour with SURFACE_PALETTE_INDEX names its entry). 0 when the pixels cannot be reached.
    int ReplaceColor(u32 newColour, u32 oldColour);
    /// The fill over the whole surface (FillSurface with the largest extent), or over a rectangle.
    /// 0 for a null fill.
    int Fill(cFill* fill);
    int FillRect(i32 x, i32 y, i32 width, i32 height, cFill* fill);
    /// A literal 0 names the colour, not a null fill.
    int Fill(int colour) { return Fill(static_cast<u32>(colour)); }
    int FillRect(i32 x, i32 y, i32 width, i32 height, int colour) {
        return FillRect(x, y, width, height, static_cast<u32>(colour));
    }
    /// Limits drawing on a device context of this surface to its clip rectangle. The result is
    /// the DC's clip region as it was (a region handle for RestoreDCClip; null when it had none).
    void* ClipDCToSurface(SurfaceDC dc);
    /// Gives the DC back the region ClipDCToSurface saved (null: no clip region) and deletes it.
    void RestoreDCClip(SurfaceDC dc, void* savedRegion);

    /// Plain-colour shapes, drawn by GDI through the surface's device context: 0 with
    /// ERR_BAD_FORMAT on surfaces without one. Filled shapes take fillColour inside and a border
    /// of borderWidth (none for 0); unfilled ones only the border (one pixel wide for 0). The
    /// borders of ellipses and rectangles lie inside the box. The outline forms draw nothing,
    /// giving 0, for a width of 0.
    int Ellipse(i32 x1, i32 y1, i32 x2, i32 y2, u32 fillColour, i32 borderWidth, u32 borderColour, int filled);
    int EllipseOutline(i32 x1, i32 y1, i32 x2, i32 y2, i32 width, u32 colour);
    /// Filled with a border width of 0: FillRect of the box (no device context needed).
    int Rectangle(i32 x1, i32 y1, i32 x2, i32 y2, u32 fillColour, i32 borderWidth, u32 borderColour, int filled);
    int RectangleOutline(i32 x1, i32 y1, i32 x2, i32 y2, i32 width, u32 colour);
    /// The border runs through the points (it is not kept inside).
    int Polygon(const SurfacePoint* points, i32 count, u32 fillColour, i32 borderWidth, u32 borderColour,
                int filled);
    int PolygonOutline(const SurfacePoint* points, i32 count, i32 width, u32 colour);
    /// Width 1: pixel by pixel on any surface, both end points drawn. Other widths: a GDI line, whose
    /// one-pixel form (width 0) leaves out the end point.
    int Line(i32 x1, i32 y1, i32 x2, i32 y2, i32 width, u32 colour);

    /// The same shapes painted by fill objects and drawn with an ink effect: the shape is made in
    /// scratch surfaces, then blitted transparently with flags, effect and effectParam (Blit's
    /// arguments). unused is taken and ignored. A border of width 0 is left out; null fills paint
    /// nothing. 0 when scratch surfaces cannot be made (ERR_OUT_OF_MEMORY) or have no device
    /// context (ERR_BAD_FORMAT); the ellipse and rectangle also give 0 when no part is visible.
    int EllipseFill(i32 x1, i32 y1, i32 x2, i32 y2, cFill* interior, i32 borderWidth, cFill* border, u32 flags,
                    u32 unused, u32 effect, u32 effectParam, int hasInterior);
    int EllipseOutlineFill(i32 x1, i32 y1, i32 x2, i32 y2, i32 borderWidth, cFill* border, u32 flags, u32 unused,
                           u32 effect, u32 effectParam);
    int EllipseInteriorFill(i32 x1, i32 y1, i32 x2, i32 y2, cFill* fill, u32 flags, u32 unused, u32 effect,
                            u32 effectParam);
    int RectangleFill(i32 x1, i32 y1, i32 x2, i32 y2, cFill* interior, i32 borderWidth, cFill* border, u32 flags,
                      u32 unused, u32 effect, u32 effectParam, int hasInterior);
    int RectangleOutlineFill(i32 x1, i32 y1, i32 x2, i32 y2, i32 borderWidth, cFill* border, u32 flags, u32 unused,
                             u32 effect, u32 effectParam);
    int RectangleInteriorFill(i32 x1, i32 y1, i32 x2, i32 y2, cFill* fill, u32 flags, u32 unused, u32 effect,
                              u32 effectParam);
    int PolygonFill(const SurfacePoint* points, i32 count, cFill* interior, i32 borderWidth, cFill* border,
                    u32 flags, u32 unused, u32 effect, u32 effectParam, int hasInterior);
    int PolygonOutlineFill(const SurfacePoint* points, i32 count, i32 borderWidth, cFill* border, u32 flags,
                           u32 unused, u32 effect, u32 effectParam);
    int PolygonInteriorFill(const SurfacePoint* points, i32 count, cFill* fill, u32 flags, u32 unused, u32 effect,
                            u32 effectParam);
    int LineFill(i32 x1, i32 y1, i32 x2, i32 y2, i32 width, cFill* fill, u32 flags, u32 unused, u32 effect,
                 u32 effectParam);

    /// Seed fill from (x, y) of every pixel connected to it whose red, green and blue each differ
    /// from the seed's by at most tolerance, within the clip rectangle. With an ink effect
    /// parameter (and a colour other than black) the fill is made aside and blitted with flags,
    /// effect and effectParam. The filled rectangle (right and bottom exclusive) goes to the
    /// pointers given. 0 when nothing was filled: the seed outside the clip or already of the
    /// colour, or memory short (ERR_OUT_OF_MEMORY; also set, with part of the area left, when the
    /// pending row segments outgrow the memory to hold them).
    int FloodFill(i32 x, i32 y, i32* left, i32* top, i32* right, i32* bottom, u32 colour, u32 flags, i32 tolerance,
                  u32 unused, u32 effect, u32 effectParam);
    int FloodFill(i32 x, i32 y, u32 colour, u32 flags, i32 tolerance, u32 unused, u32 effect, u32 effectParam);
    // --- end of shapes and fills ---

    int DrawTextLine(const char* text, i32 length, i32 x, i32 y, u32 align, void* clipRect, u32 colour, void* font,
                     u32 unused, u32 effect, u32 param, u32 flags);
    int DrawTextRect(const char* text, i32 length, void* rect, u32 format, u32 colour, void* font, u32 unused,
                     u32 effect, u32 param, u32 flags, i32 leftMargin, i32 rightMargin, i32 tabLength);
    /// Fills a CollisionMask record (mask.h) and the bits after it from the pixels: solid where the
    /// alpha byte is not 0 (with an alpha plane), else inside copy runs (run-length coded), else
    /// where the raw value differs from the transparent one; kind MASK_TOP_EDGE keeps the six
    /// topmost solid pixels of each column. → bytes the record and its bits take (44 + rows ×
    /// row bytes), also when mask is null (nothing is then written); 0 when the pixels cannot be
    /// locked.
    int BuildCollisionMask(void* mask, u32 kind);
    /// 1 when some position of two width × height rectangles, this surface's at (x, y) and other's
    /// at (otherX, otherY), holds a non-transparent pixel in both (raw values compared with each
    /// surface's transparent raw value; alpha planes play no part). Positions outside either
    /// surface are transparent. 1 also when the surfaces have different bytes per pixel or their
    /// pixels cannot be reached (a collision is assumed); 0 for an empty surface or a null other.
    int TestPixelOverlap(const cSurface* other, i32 otherX, i32 otherY, i32 x, i32 y, i32 width, i32 height) const;

    cSurfaceImpl* impl;
    i32 originX;
    i32 originY;
    u32 lastError;
};
#pragma pack(pop)

#if KORVEL_ABI32
static_assert(sizeof(cSurface) == 16, "cSurface is shared with callers");
#endif

/// Entry point 172: the prototype for a depth, a storage type (0 memory; 1, 2, 3 device-capable)
/// and a driver (0 GDI, 2 DirectDraw). Nonzero when the stored prototype has exactly the
/// requested (normalised) depth.
KORVEL_API int GetSurfacePrototype(cSurface** out, i32 bits, i32 type, i32 driver);

/// Entry point 565: the bounding size of a width × height rectangle turned by angle degrees (not
/// reduced), written back through both pointers; returns the new height, 0 for a null pointer.
KORVEL_API int GetRotatedSize(i32* width, i32* height, i32 angle);

/// The null implementation that empty surfaces hold.
KORVEL_API cSurfaceImpl* NullSurfaceImpl();

}  // namespace korvel
