// The handle table of the headless GDI, the GDI lock, and bitmap storage.
#include "platform/headless/gdi_objects.h"

#include <limits>
#include <new>
#include <unordered_map>

#include "platform/headless/screen.h"

namespace plat::headless {
namespace detail {
namespace {

// Owns the GDI objects behind the handles and makes the bitmaps they need. A creator builds an
// object in a unique_ptr and passes it to AddObject, which gives it a key; the Find functions turn
// that key back into a raw pointer that holds until DestroyObject erases the entry. The detail
// functions here touch the table without locking, so their callers must hold GdiMutex, as
// LiveGdiObjects does.
struct HandleTable {
    std::unordered_map<std::uintptr_t, std::unique_ptr<GdiObject>> objects;
    // Handle values look like Windows' (small multiples of 4) and are never reused.
    std::uintptr_t next = 0x10000;
};

// Never destroyed: GDI calls may come from static destructors and unload hooks.
HandleTable& Table() {
    static HandleTable* table = new HandleTable;
    return *table;
}

}  // namespace

// Recursive, so a thread that already holds the lock can enter another function that takes it.
// Like the table, it is never destroyed.
std::recursive_mutex& GdiMutex() {
    static std::recursive_mutex* mutex = new std::recursive_mutex;
    return *mutex;
}

void* AddObject(std::unique_ptr<GdiObject> object) {
    if (!object) return nullptr;
    HandleTable& t = Table();
    try {
        const std::uintptr_t key = t.next;
        // Taken before the move, since object is empty once emplace succeeds.
        GdiObject* raw = object.get();
        t.objects.emplace(key, std::move(object));
        // Advanced only after a successful insertion: the first object gets 0x10000, the next
        // 0x10004.
        t.next += 4;
        raw->handle = reinterpret_cast<void*>(key);
        return raw->handle;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

GdiObject* FindObject(const void* handle) {
    if (handle == nullptr) return nullptr;
    HandleTable& t = Table();
    const auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second.get();
}

namespace {

template <class T>
T* FindOfKind(const void* handle, ObjectKind kind) {
    GdiObject* o = FindObject(handle);
    // The kind check is what makes the downcast valid; a handle of another kind gives null, just
    // like an unknown one.
    return o != nullptr && o->kind == kind ? static_cast<T*>(o) : nullptr;
}

}  // namespace

BitmapObject* FindBitmap(const void* handle) { return FindOfKind<BitmapObject>(handle, ObjectKind::Bitmap); }
DeviceContextObject* FindDC(const void* handle) {
    return FindOfKind<DeviceContextObject>(handle, ObjectKind::DeviceContext);
}
IconObject* FindIcon(const void* handle) { return FindOfKind<IconObject>(handle, ObjectKind::Icon); }
PenObject* FindPen(const void* handle) { return FindOfKind<PenObject>(handle, ObjectKind::Pen); }
BrushObject* FindBrush(const void* handle) { return FindOfKind<BrushObject>(handle, ObjectKind::Brush); }
RegionObject* FindRegion(const void* handle) { return FindOfKind<RegionObject>(handle, ObjectKind::Region); }

// Checks neither stock nor selections, so callers must settle those first. The pointer dangles
// afterwards. An object that was never added has a null handle and matches no entry.
void DestroyObject(GdiObject* object) {
    if (object == nullptr) return;
    Table().objects.erase(reinterpret_cast<std::uintptr_t>(object->handle));
}

// An icon counts once, because its mask and colour copies are not in the table.
std::size_t LiveObjectCount() {
    std::size_t n = 0;
    for (const auto& entry : Table().objects)
        if (!entry.second->stock) ++n;
    return n;
}

// Built on the first call; a failure is remembered too, and later calls then return null again.
BitmapObject* StockBitmap() {
    static BitmapObject* stock = [] {
        auto bitmap = NewMonochromeBitmap(1, 1);
        BitmapObject* raw = bitmap.get();
        if (raw == nullptr) return raw;
        raw->stock = true;
        if (AddObject(std::move(bitmap)) == nullptr) return static_cast<BitmapObject*>(nullptr);
        return raw;
    }();
    return stock;
}

bool AllocatePixels(BitmapObject& bitmap, int width, int height, int bits) {
    if (width <= 0 || height <= 0) return false;
    const std::size_t stride = DibRowBytes(width, bits);
    // Keep every byte offset within a 32-bit int, as GDI does.
    if (stride == 0 || stride > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) / height)
        return false;
    auto* p = static_cast<std::uint8_t*>(std::calloc(stride * static_cast<std::size_t>(height), 1));
    if (p == nullptr) return false;
    // Fields change only from here on, so a failed call leaves the bitmap as it was.
    bitmap.memory.reset(p);
    bitmap.stride = stride;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bits = bits;
    return true;
}

std::unique_ptr<BitmapObject> NewScreenBitmap(int width, int height) {
    auto bitmap = std::unique_ptr<BitmapObject>(new (std::nothrow) BitmapObject);
    if (!bitmap) return bitmap;
    // The bitmap keeps this format even if the screen's changes later.
    const PixelFormat f = ScreenFormat();
    if (!AllocatePixels(*bitmap, width, height, f.bits)) return nullptr;
    bitmap->topDown = true;
    for (int i = 0; i < 3; ++i) bitmap->masks[i] = f.masks[i];
    bitmap->devicePalette = f.devicePalette;
    bitmap->compression = (f.bits == 16 || f.bits == 32) ? BI_BITFIELDS : BI_RGB;
    return bitmap;
}

std::unique_ptr<BitmapObject> NewMonochromeBitmap(int width, int height) {
    auto bitmap = std::unique_ptr<BitmapObject>(new (std::nothrow) BitmapObject);
    if (!bitmap) return bitmap;
    if (!AllocatePixels(*bitmap, width, height, 1)) return nullptr;
    bitmap->topDown = true;
    bitmap->monochrome = true;
    DefaultColourTable(1, bitmap->colours.data());
    return bitmap;
}

PixelFormat BitmapObject::Format() const {
    PixelFormat f;
    f.bits = bits;
    for (int i = 0; i < 3; ++i) f.masks[i] = masks[i];
    // A borrowed pointer: the bitmap must outlive the format. Device-palette bitmaps point at the
    // screen's colours, so they follow palette changes.
    if (bits <= 8) f.colours = devicePalette ? Screen().paletteColours.data() : colours.data();
    f.devicePalette = devicePalette;
    f.monochrome = monochrome;
    return f;
}

Surface BitmapObject::View() const {
    Surface s;
    std::uint8_t* base = memory.get();
    s.width = width;
    s.height = height;
    s.format = Format();
    s.storage = base;
    if (topDown) {
        s.row0 = base;
        s.pitch = static_cast<std::ptrdiff_t>(stride);
    } else {
        // Bottom-up storage: row0 is the top row, last in memory, and the pitch runs backwards.
        // With height 3 and stride 8, row 0 starts at byte 16 and row 2 at byte 0.
        s.row0 = base + stride * static_cast<std::size_t>(height - 1);
        s.pitch = -static_cast<std::ptrdiff_t>(stride);
    }
    return s;
}

}  // namespace detail

std::size_t LiveGdiObjects() {
    detail::GdiLock lock(detail::GdiMutex());
    return detail::LiveObjectCount();
}

}  // namespace plat::headless
