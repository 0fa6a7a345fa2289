// The objects behind the headless GDI's handles, the handle table and the one lock that guards all
// GDI state (objects, device contexts and the virtual screen).
//
// A handle is a key of the table, not the object's address: a deleted object's handle stays
// unknown for good (keys are never reused), so a stale handle fails like on Windows instead of
// reaching whatever was allocated at the same address later. Every entry point looks its handles
// up under the lock and fails (FALSE, null, 0) for unknown ones or ones of the wrong kind.
//
// Adding a kind of object (pen, brush, font, palette, region, window): a kind value, a class
// derived from GdiObject, its creation function inserting it with AddObject, its cases in
// SelectObject and DeleteObject (gdi_dc.cpp), and whatever DeviceContextObject must remember.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/headless/pixels.h"
#include "platform/plat.h"

namespace plat::headless::detail {

// Icons and cursors are USER objects on Windows; here they share the table so that one lock and
// one handle space serve both, but GDI calls refuse them like Windows does.
enum class ObjectKind { DeviceContext, Bitmap, Palette, Icon, Font, Pen, Brush, Region };

class GdiObject {
public:
    explicit GdiObject(ObjectKind k) : kind(k) {}
    virtual ~GdiObject() = default;
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;

    const ObjectKind kind;
    void* handle = nullptr;  // set by AddObject
    bool stock = false;      // never deleted; DeleteObject on it succeeds and does nothing
};

struct DeviceContextObject;

// Pens and brushes: any number of DCs may hold one. DeleteObject of one that is selected succeeds
// and frees it when the last DC lets it go (as Wine does).
struct DrawToolObject : GdiObject {
    explicit DrawToolObject(ObjectKind k) : GdiObject(k) {}
    int selections = 0;  // never counted for stock objects
    bool deletePending = false;
};

// CreatePen: PS_SOLID, PS_INSIDEFRAME or (the stock NULL_PEN only) PS_NULL.
struct PenObject final : DrawToolObject {
    PenObject() : DrawToolObject(ObjectKind::Pen) {}
    int style = 0;
    int width = 0;  // logical; 0 draws one pixel wide
    COLORREF colour = 0;
};

// A solid brush, or the stock NULL_BRUSH (null set) that paints nothing.
struct BrushObject final : DrawToolObject {
    BrushObject() : DrawToolObject(ObjectKind::Brush) {}
    bool null = false;
    COLORREF colour = 0;
};

// Regions are rectangles here (CreateRectRgn and the clip functions never make anything else).
// An empty region is {0, 0, 0, 0}.
struct RegionObject final : GdiObject {
    RegionObject() : GdiObject(ObjectKind::Region) {}
    RECT rect{0, 0, 0, 0};
};

struct FreeDeleter {
    void operator()(std::uint8_t* p) const { std::free(p); }
};

// A device-dependent bitmap (CreateCompatibleBitmap, the stock 1x1 monochrome one) or a DIB
// section. Its pixels are zeroed at creation and owned here.
struct BitmapObject final : GdiObject {
    BitmapObject() : GdiObject(ObjectKind::Bitmap) {}

    bool dibSection = false;
    int width = 0;
    int height = 0;
    bool topDown = false;  // DIB sections made with a negative height; device bitmaps are top-down
    int bits = 1;
    DWORD masks[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    DWORD compression = BI_RGB;  // as GetDIBits reports it
    ColourTable colours{};       // DIB sections of 8 bits or less (2^bits entries used)
    bool devicePalette = false;  // 8-bit device bitmap of a palettised screen
    bool monochrome = false;     // 1-bit device bitmap
    std::unique_ptr<std::uint8_t, FreeDeleter> memory;
    std::size_t stride = 0;

    DeviceContextObject* selectedInto = nullptr;  // stock bitmaps are never recorded here
    bool deletePending = false;  // DeleteObject while selected: freed when deselected

    PixelFormat Format() const;
    Surface View() const;
};

// An icon or cursor (CreateIconIndirect). It owns copies of the caller's bitmaps, made at creation
// and never entered in the handle table: the caller's bitmaps may be deleted or drawn on afterwards.
struct IconObject final : GdiObject {
    IconObject() : GdiObject(ObjectKind::Icon) {}

    bool icon = true;  // false: a cursor
    POINT hotSpot{0, 0};
    // Monochrome; twice the icon's height when there is no colour picture (AND half on top).
    std::unique_ptr<BitmapObject> mask;
    std::unique_ptr<BitmapObject> colour;  // a bitmap compatible with the screen, or null
};

// A display DC (GetDC / GetWindowDC) or a memory DC (CreateCompatibleDC).
struct DeviceContextObject final : GdiObject {
    enum class Type { Display, Memory };
    explicit DeviceContextObject(Type t) : GdiObject(ObjectKind::DeviceContext), type(t) {}

    const Type type;
    BitmapObject* bitmap = nullptr;  // memory DCs: the selected bitmap, never null
    POINT windowOrigin{0, 0};        // device = logical - origin
    int stretchMode = BLACKONWHITE;
    COLORREF textColour = 0x000000;
    COLORREF backgroundColour = 0xFFFFFF;
    // Text state (gdi_text.cpp). The font by handle, null for the stock font: DeleteObject frees a
    // selected font at once and the DC falls back to the stock one.
    void* font = nullptr;
    UINT textAlign = 0;      // TA_LEFT | TA_TOP | TA_NOUPDATECP
    int backgroundMode = 2;  // OPAQUE
    // The selected logical palette's handle, null for DEFAULT_PALETTE. A handle rather than a
    // pointer: DeleteObject frees a selected palette at once (as Wine does), the DC then draws
    // with DEFAULT_PALETTE and its next SelectPalette still returns the old handle.
    void* palette = nullptr;
    bool paletteBackground = false;  // SelectPalette's forceBackground
    // Display DCs of a window (GetDC, GetWindowDC) draw where the window lies on the screen.
    HWND window = nullptr;
    bool wholeWindow = false;
    // IntersectClipRect's rectangle in the DC's device coordinates (relative to the window for
    // window DCs), right and bottom exclusive.
    bool clipped = false;
    RECT clip{0, 0, 0, 0};
    // Drawing state: never null once the DC is made (the stock BLACK_PEN and WHITE_BRUSH at first).
    PenObject* pen = nullptr;
    BrushObject* brush = nullptr;
    POINT position{0, 0};  // MoveToEx / LineTo, logical
    int polyFillMode = 1;  // ALTERNATE
    int rop2 = 13;         // R2_COPYPEN
};

std::recursive_mutex& GdiMutex();
using GdiLock = std::lock_guard<std::recursive_mutex>;

// Inserts an object and returns its new handle (null when memory runs out; the object is freed).
void* AddObject(std::unique_ptr<GdiObject> object);
GdiObject* FindObject(const void* handle);
BitmapObject* FindBitmap(const void* handle);
DeviceContextObject* FindDC(const void* handle);
IconObject* FindIcon(const void* handle);
PenObject* FindPen(const void* handle);
BrushObject* FindBrush(const void* handle);
RegionObject* FindRegion(const void* handle);
// Removes the object from the table and frees it.
void DestroyObject(GdiObject* object);
std::size_t LiveObjectCount();

// The stock 1x1 monochrome bitmap every memory DC starts with.
BitmapObject* StockBitmap();

// Allocates zeroed pixels for a bitmap of the given size and bit count (stride padded to 4 bytes).
// False when the size is unreasonable or memory runs out.
bool AllocatePixels(BitmapObject& bitmap, int width, int height, int bits);

// A device bitmap in the screen's current format (8-bit screens: system palette indices).
std::unique_ptr<BitmapObject> NewScreenBitmap(int width, int height);
std::unique_ptr<BitmapObject> NewMonochromeBitmap(int width, int height);

// Where a DC draws, in device coordinates.
struct DrawTarget {
    Surface surface;
    RECT bounds;   // the whole surface: what blits read from and GetPixel sees
    RECT clip;     // what drawing may change: the surface within the DC's clip region (may be empty)
    POINT origin;  // window origin: device = logical - origin
};
bool ResolveTarget(const DeviceContextObject& dc, DrawTarget& target);

// The drawing state of a new DC (stock pen and brush), and its release when the DC goes: tools
// deleted while selected are freed then (gdi_draw.cpp).
void InitDrawState(DeviceContextObject& dc);
void ReleaseDrawState(DeviceContextObject& dc);
// SelectObject and DeleteObject for pens, brushes and regions (gdi_draw.cpp).
HGDIOBJ SelectDrawObject(DeviceContextObject& dc, GdiObject& object);
BOOL DeleteDrawObject(GdiObject& object);
// The stock pens and brushes (null for other indices).
HGDIOBJ StockDrawObject(int index);

// Turns colours into the DC's pixel values: on device-palette surfaces only the colours the DC
// can draw with (the entries of its logical palette), elsewhere the full table.
Quantiser QuantiserFor(const DeviceContextObject& dc, const PixelFormat& format);

// Resolves PALETTEINDEX / PALETTERGB / DIBINDEX colour forms of a DC for a surface: returns true
// with a ready pixel value for DIBINDEX on indexed surfaces and for every form on device-palette
// surfaces (plain RGB there takes the nearest static colour), else rewrites colour as plain RGB.
bool ResolveColourForm(const DeviceContextObject& dc, const PixelFormat& format, COLORREF& colour, DWORD& value);

// The logical palette a DC uses (gdi_palette.cpp; DEFAULT_PALETTE for a null DC): its size, and
// the colour of an entry (index below the size). The size is never 0: an empty palette counts as
// one black entry, so callers can take indices modulo the size.
unsigned LogicalPaletteSize(const DeviceContextObject* dc);
COLORREF LogicalPaletteColour(const DeviceContextObject* dc, unsigned index);
// The system palette index an entry of the DC's logical palette is realized at (before
// RealizePalette: the static colour nearest to it).
DWORD LogicalPaletteSystemIndex(const DeviceContextObject* dc, unsigned index);
// Every entry of the DC's logical palette as a choice for device-palette surfaces: its colour and
// its system palette index. For DEFAULT_PALETTE, the static colours as the system palette has them.
std::vector<PaletteChoice> LogicalPaletteChoices(const DeviceContextObject* dc);

}  // namespace plat::headless::detail
