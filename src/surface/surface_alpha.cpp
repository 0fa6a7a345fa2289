// The alpha plane of a surface: one byte per pixel beside the pixels, owned by the object (flags
// bit 8) or borrowed from the caller. Only alphaFirstRow decides whether a plane exists.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "korvel/memory.h"
#include "surface/surface_classes.h"

namespace korvel {
namespace {

// The empty surface is shared by every wrapper, so it must never gain a plane.
bool IsNullImpl(const cSurfaceImpl* impl) { return impl == NullSurfaceImpl(); }

void ForgetAlpha(BitmapDesc& d) {
    if ((d.flags & DESC_FLAG_OWNS_ALPHA) && d.alphaBlock != nullptr) std::free(d.alphaBlock);
    d.flags &= ~DESC_FLAG_OWNS_ALPHA;
    d.alphaBlock = d.alphaFirstRow = nullptr;
    d.alphaRowSize = 0;
    d.alphaRowStep = 0;
}

bool InsideOwnedPlane(const BitmapDesc& d, const u8* p) {
    if (!(d.flags & DESC_FLAG_OWNS_ALPHA) || d.alphaBlock == nullptr || d.height < 1) return false;
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const auto start = reinterpret_cast<std::uintptr_t>(d.alphaBlock);
    return at >= start && at - start < static_cast<u64>(d.alphaRowSize) * static_cast<u64>(d.height);
}

}  // namespace

u8* cSurfaceImpl::CreateAlpha() {
    if (IsNullImpl(this)) return nullptr;
    BitmapDesc& d = desc;
    ForgetAlpha(d);
    if (d.width < 1 || d.height < 1) return nullptr;
    const u64 rowSize = (static_cast<u64>(d.width) + 3) & ~u64{3};
    const u64 bytes = rowSize * static_cast<u64>(d.height);
    if (bytes > kMaxBlockBytes) return nullptr;
    void* block = nullptr;
    if (!AllocZeroRetry(static_cast<size_t>(bytes), &block)) return nullptr;
    d.alphaBlock = d.alphaFirstRow = static_cast<u8*>(block);
    d.alphaRowSize = static_cast<u32>(rowSize);
    d.alphaRowStep = static_cast<i32>(rowSize);
    d.flags |= DESC_FLAG_OWNS_ALPHA;
    return d.alphaFirstRow;
}

void cSurfaceImpl::FreeAlpha() {
    if (IsNullImpl(this)) return;
    ForgetAlpha(desc);
}

int cSurfaceImpl::SetAlpha(const u8* data, i32 step) {
    if (IsNullImpl(this) || data == nullptr) return 0;
    if (desc.alphaFirstRow == nullptr && CreateAlpha() == nullptr) return 0;
    const BitmapDesc& d = desc;
    if (step == 0) step = d.alphaRowStep;
    const u64 magnitude = step < 0 ? static_cast<u64>(-static_cast<i64>(step)) : static_cast<u64>(step);
    const size_t count = static_cast<size_t>(magnitude < d.alphaRowSize ? magnitude : d.alphaRowSize);
    int rows = 0;
    for (i32 y = 0; y < d.height; ++y, ++rows) {
        // memmove: the caller may hand back rows of this very plane.
        std::memmove(d.alphaFirstRow + static_cast<i64>(y) * d.alphaRowStep, data + static_cast<i64>(y) * step,
                     count);
    }
    return rows;
}

int cSurfaceImpl::AttachAlpha(u8* pointer, i32 step) {
    if (IsNullImpl(this)) return 0;
    BitmapDesc& d = desc;
    // Freeing the owned plane first would leave the new rows pointing at freed memory.
    if (pointer != nullptr && InsideOwnedPlane(d, pointer)) return 0;
    ForgetAlpha(d);
    if (pointer == nullptr) return 0;
    const i64 magnitude = step < 0 ? -static_cast<i64>(step) : static_cast<i64>(step);
    const i64 lastRow = d.height > 1 ? d.height - 1 : 0;
    d.alphaFirstRow = pointer;
    d.alphaRowStep = step;
    d.alphaRowSize = static_cast<u32>(magnitude);
    // The lowest address of the plane; only an owned block is ever freed through it.
    d.alphaBlock = step >= 0 ? pointer
                             : reinterpret_cast<u8*>(reinterpret_cast<std::uintptr_t>(pointer) -
                                                     static_cast<std::uintptr_t>(magnitude * lastRow));
    return 1;
}

u8* cSurfaceImpl::DetachAlpha(i32* step) {
    if (IsNullImpl(this) || desc.alphaFirstRow == nullptr) {
        if (step != nullptr) *step = 0;
        return nullptr;
    }
    BitmapDesc& d = desc;
    u8* plane = d.alphaFirstRow;
    if (step != nullptr) *step = d.alphaRowStep;
    d.flags &= ~DESC_FLAG_OWNS_ALPHA;  // the caller frees it now
    ForgetAlpha(d);
    return plane;
}

namespace detail {

bool EnsureAlphaPlane(cSurfaceImpl* impl) {
    if (impl->desc.alphaFirstRow != nullptr) return true;
    return impl->CreateAlpha() != nullptr;
}

}  // namespace detail
}  // namespace korvel
