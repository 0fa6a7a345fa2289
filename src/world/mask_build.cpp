// Collision masks built from a surface's pixels (slot 66 of the implementation interface, so that
// every class inherits it: image views, memory surfaces, sprites' transformed images).
#include <bit>
#include <cstring>

#include "korvel/mask.h"
#include "korvel/surface_impl.h"
#include "surface/pixel_formats.h"
#include "surface/pixel_routines.h"
#include "world/masks_internal.h"

namespace korvel {
namespace {

constexpr int kTopEdgeRows = 6;

// Solid pixels are those whose raw value differs from the key (cut to what a pixel holds, all
// four bytes at 32 bits, as the transparent blits compare them).
template <int Bpp>
void KeyedRow(const u8* pixels, i32 width, u32 key, u8* out) {
    for (i32 x = 0; x < width; x += 8) {
        const i32 n = width - x < 8 ? width - x : 8;
        u8 byte = 0;
        for (i32 k = 0; k < n; ++k)
            if (pix::LoadRaw<Bpp>(pixels + static_cast<i64>(x + k) * Bpp) != key) byte |= static_cast<u8>(1u << k);
        out[x >> 3] = byte;
    }
}

void KeyedRows(const BitmapDesc& d, u8* bits, u64 rowBytes) {
    const u32 key = d.transparentRaw;
    for (i32 y = 0; y < d.height; ++y) {
        const u8* row = d.Row(y);
        u8* out = bits + static_cast<u64>(y) * rowBytes;
        switch (d.bytesPerPixel) {
            case 1: KeyedRow<1>(row, d.width, key & pix::RawMask<1>(), out); break;
            case 2: KeyedRow<2>(row, d.width, key & pix::RawMask<2>(), out); break;
            case 3: KeyedRow<3>(row, d.width, key & pix::RawMask<3>(), out); break;
            default: KeyedRow<4>(row, d.width, key, out); break;
        }
    }
}

void AlphaRows(const BitmapDesc& d, u8* bits, u64 rowBytes) {
    for (i32 y = 0; y < d.height; ++y) {
        const u8* alpha = d.alphaFirstRow + static_cast<i64>(y) * d.alphaRowStep;
        u8* out = bits + static_cast<u64>(y) * rowBytes;
        for (i32 x = 0; x < d.width; ++x)
            if (alpha[x] != 0) out[x >> 3] |= static_cast<u8>(1u << (x & 7));
    }
}

// Whether a run-length coded block's row table fits inside the block.
bool CodedTableFits(const BitmapDesc& d) {
    return pix::LoadRaw<4>(d.firstRow) >= 4 + 8 * static_cast<u64>(d.height);
}

// A run-length coded block: the copy runs are the solid pixels. The walk stays inside the block
// whatever its counts say.
void CodedRows(const BitmapDesc& d, u8* bits, u64 rowBytes) {
    const u8* base = d.firstRow + 4;
    const u64 available = pix::LoadRaw<4>(d.firstRow) - 4;
    for (u64 y = 0; y < static_cast<u64>(d.height); ++y) {
        u8* out = bits + y * rowBytes;
        u64 at = pix::LoadRaw<4>(base + 8 * y);
        i64 x = 0;
        while (x < d.width && at + 2 <= available) {
            x += base[at];
            const i64 end = x + base[at + 1] < d.width ? x + base[at + 1] : d.width;
            if (x < end) detail::SetBitRun(out, x, end, true);
            x += base[at + 1];
            at += 2;
        }
    }
}

// Keeps in each column only its six topmost set bits, a 16-pixel word column at a time.
void KeepTopEdge(u8* bits, u64 rowBytes, i32 height) {
    for (u64 word = 0; word < rowBytes; word += 2) {
        int budget[16];
        for (int& b : budget) b = kTopEdgeRows;
        u32 spent = 0;  // columns whose six bits are set
        for (i32 y = 0; y < height; ++y) {
            u8* p = bits + static_cast<u64>(y) * rowBytes + word;
            u32 w = (static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8) & ~spent;
            for (u32 rest = w; rest != 0; rest &= rest - 1) {
                const int i = std::countr_zero(rest);
                if (--budget[i] == 0) spent |= 1u << i;
            }
            p[0] = static_cast<u8>(w);
            p[1] = static_cast<u8>(w >> 8);
        }
    }
}

}  // namespace

int cSurfaceImpl::BuildCollisionMask(void* mask, u32 kind) {
    if (desc.width < 0 || desc.height < 0) return 0;
    const u64 rowBytes = MaskRowBytesFor(static_cast<u32>(desc.width));
    const u64 size = rowBytes * static_cast<u64>(desc.height) + MASK_RECORD_SIZE;
    if (size > 0x7FFFFFFFu) return 0;
    if (mask == nullptr) return static_cast<int>(size);
    if (!Lock()) return 0;
    const bool alpha = desc.alphaFirstRow != nullptr;
    const bool coded = !alpha && IsRleRoutines(desc.routines);
    if (!alpha && (desc.firstRow == nullptr || (coded && !CodedTableFits(desc)))) {
        Unlock();
        return 0;
    }
    CollisionMask head{};
    head.MaskHeaderSize = MASK_RECORD_SIZE;
    head.width = desc.width;
    head.height = desc.height;
    head.rowBytes = static_cast<u32>(rowBytes);
    std::memcpy(mask, &head, sizeof head);
    u8* bits = static_cast<u8*>(mask) + MASK_RECORD_SIZE;
    // Every row starts clear, so the bits past the width stay 0.
    std::memset(bits, 0, static_cast<size_t>(size - MASK_RECORD_SIZE));
    if (alpha) AlphaRows(desc, bits, rowBytes);
    else if (coded) CodedRows(desc, bits, rowBytes);
    else KeyedRows(desc, bits, rowBytes);
    Unlock();
    if (kind & MASK_TOP_EDGE) KeepTopEdge(bits, rowBytes, desc.height);
    return static_cast<int>(size);
}

}  // namespace korvel
