/// @file
/// Error codes shared by surfaces, streams, compression and sound.
#pragma once

#include "korvel/abi.h"

namespace korvel {

inline constexpr u32 ERR_OUT_OF_MEMORY = 0x40000000u;
inline constexpr u32 ERR_READ = 0x40000001u;
inline constexpr u32 ERR_END_OF_DATA = 0x40000002u;
inline constexpr u32 ERR_WRITE = 0x40000003u;
inline constexpr u32 ERR_DISK_FULL = 0x40000004u;
inline constexpr u32 ERR_OPEN = 0x40000005u;
inline constexpr u32 ERR_CREATE = 0x40000006u;
inline constexpr u32 ERR_BUFFER_FULL = 0x40000007u;
inline constexpr u32 ERR_DATA = 0x40000009u;
inline constexpr u32 ERR_UNSUPPORTED = 0x40010000u;
inline constexpr u32 ERR_BAD_FORMAT = 0x40010002u;

}  // namespace korvel
