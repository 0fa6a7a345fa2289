/// @file
/// Calling conventions and symbol visibility shared by every public header.
#pragma once

#include <cstddef>
#include <cstdint>

/// Public C++ symbols of libkorvel.so. The Windows DLL exports by ordinal only (from the export
/// table), so nothing is marked there.
#if defined(_WIN32)
#define KORVEL_API
#else
#define KORVEL_API __attribute__((visibility("default")))
#endif

/// Member calling convention of the platform, used by the free-function thunks that stand for
/// exported methods (on i686 Windows `this` travels in ECX).
#if defined(_WIN32) && defined(__i386__)
#define KORVEL_THISCALL __attribute__((thiscall))
#define KORVEL_STDCALL __attribute__((stdcall))
#else
#define KORVEL_THISCALL
#define KORVEL_STDCALL
#endif

#if defined(__i386__) || defined(_M_IX86)
#define KORVEL_ABI32 1
#else
#define KORVEL_ABI32 0
#endif

namespace korvel {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;
using u64 = std::uint64_t;

/// Colour values are 0x00BBGGRR everywhere (red in the low byte).
using Colour = u32;

/// At 8 bits a colour with this bit carries a palette index in its low byte.
inline constexpr u32 SURFACE_PALETTE_INDEX = 0x01000000u;

inline constexpr Colour Rgb(unsigned r, unsigned g, unsigned b) {
    return (r & 0xFFu) | ((g & 0xFFu) << 8) | ((b & 0xFFu) << 16);
}

}  // namespace korvel
