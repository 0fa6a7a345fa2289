// The byte-run packing of image data: runs of equal units and literal stretches, in units of 1,
// 2 or 3 bytes, ended by a 0 byte.
//   n (1..127), unit          n copies of the unit
//   0x80 + n (1..127), units  n units as they are
//   0                         end of data
#include <cstring>

#include "korvel/image.h"

namespace korvel {
namespace {

constexpr u32 kMaxPacket = 127;

u32 UnitOf(u32 flags) {
    if (flags & 4) return 3;
    if (flags & 2) return 2;
    if (flags & 1) return 1;
    return 0;
}

struct Packer {
    const u8* src;
    u32 units;
    u32 unit;

    bool Same(u32 a, u32 b) const { return std::memcmp(src + a * unit, src + b * unit, unit) == 0; }

    // Equal units from i on, at most 127.
    u32 RunAt(u32 i) const {
        u32 n = 1;
        while (n < kMaxPacket && i + n < units && Same(i, i + n)) ++n;
        return n;
    }

    // A run worth its own packet starts at j: three equal bytes, or two equal wider units. Near
    // the end, where the look-ahead does not fit, the literal simply goes on.
    bool RunStartsAt(u32 j) const {
        if (unit == 1) return j + 2 < units && Same(j, j + 1) && Same(j, j + 2);
        return j + 1 < units && Same(j, j + 1);
    }

    // Walks the packets; out(control, first unit, unit count) for each.
    template <class Out>
    void Walk(Out&& out) const {
        u32 i = 0;
        while (i < units) {
            const u32 run = RunAt(i);
            if (run > 1) {
                out(static_cast<u8>(run), i, 1u);
                i += run;
                continue;
            }
            u32 n = 1;
            while (n < kMaxPacket && i + n < units && !RunStartsAt(i + n)) ++n;
            out(static_cast<u8>(0x80 + n), i, n);
            i += n;
        }
    }
};

}  // namespace

u32 PackPixels(u8* dst, const u8* src, u32 length, u32 unitFlags) {
    if (dst == nullptr) return 0;
    const u32 unit = UnitOf(unitFlags);
    u8* out = dst;
    if (unit != 0 && src != nullptr) {
        const Packer p{src, length / unit, unit};
        p.Walk([&](u8 control, u32 first, u32 count) {
            *out++ = control;
            std::memcpy(out, src + first * unit, count * unit);
            out += count * unit;
        });
    }
    *out++ = 0;
    return static_cast<u32>(out - dst);
}

u32 PackedSize(const u8* src, u32 length, u32 unitFlags) {
    const u32 unit = UnitOf(unitFlags);
    u32 size = 1;  // the end byte
    if (unit != 0 && src != nullptr) {
        const Packer p{src, length / unit, unit};
        p.Walk([&](u8, u32, u32 count) { size += 1 + count * unit; });
    }
    return size;
}

u32 UnpackPixels(u8* dst, u32 capacity, const u8* src, u32 unitFlags) {
    const u32 unit = UnitOf(unitFlags);
    if (dst == nullptr || src == nullptr || unit == 0) return 0;
    u32 written = 0;
    // A stream that claims more than the destination holds is cut at the destination's end: the
    // caller sized it for the pixels it expects, and nothing past it belongs to the image.
    for (u8 control = *src++; control != 0; control = *src++) {
        const u32 n = control & 0x7F;
        if (control & 0x80) {
            const u32 bytes = n * unit;
            const u32 room = capacity - written;
            std::memcpy(dst + written, src, bytes < room ? bytes : room);
            if (bytes >= room) return capacity;
            written += bytes;
            src += bytes;
        } else if (unit == 1) {
            const u32 bytes = n < capacity - written ? n : capacity - written;
            std::memset(dst + written, *src++, bytes);
            written += bytes;
            if (written == capacity) return capacity;
        } else {
            for (u32 k = 0; k < n; ++k) {
                if (capacity - written < unit) {
                    std::memcpy(dst + written, src, capacity - written);
                    return capacity;
                }
                std::memcpy(dst + written, src, unit);
                written += unit;
            }
            src += unit;
        }
    }
    return written;
}

}  // namespace korvel
