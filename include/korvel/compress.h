/// @file
/// Compression between streams, file handles and memory with zlib. The compressed form is a plain
/// zlib stream (two-byte header, deflate data, Adler-32), window 15 bits, memory level 8; no header
/// of the library's own is added.
///
/// Results: 0, ERR_OUT_OF_MEMORY (a buffer or zlib's state cannot be had), ERR_DATA (damaged,
/// truncated or foreign data, or any other zlib failure), or the code of the stream read or write
/// that failed, unchanged (ERR_END_OF_DATA when the input ends before the given length,
/// ERR_BUFFER_FULL when a bounded output is too small). A failure may leave partial output behind.
/// A length of -1 stands for the input stream's GetSize. A null stream does nothing and gives 0.
#pragma once

#include "korvel/abi.h"
#include "korvel/errors.h"
#include "korvel/stream.h"

namespace korvel {

/// -1 is zlib's default level (6); other values outside 0..9 are clamped into it.
inline constexpr i32 COMPRESS_DEFAULT_LEVEL = -1;

KORVEL_API u32 CompressStream(cOutputStream* out, cInputStream* in, i32 length, i32 level);
KORVEL_API u32 DecompressStream(cOutputStream* out, cInputStream* in, i32 compressedLength);

/// The handle variants read from the input handle's current offset and leave it just after the bytes
/// they consumed; they close neither handle. The output is flushed before the result is given, and
/// a failed flush is the result.
KORVEL_API u32 CompressFile(FileHandle out, FileHandle in, i32 length, i32 level);
KORVEL_API u32 CompressMemory(FileHandle out, const void* data, i32 length, i32 level);
KORVEL_API u32 DecompressFile(FileHandle out, FileHandle in, i32 compressedLength);
KORVEL_API u32 DecompressMemory(FileHandle out, const void* data, i32 compressedLength);

/// Kept for callers that size the destination themselves: nothing stops the data from running past
/// the caller's block. The library's own code uses DecompressToBuffer.
KORVEL_API u32 DecompressToMemory(void* destination, FileHandle in, i32 compressedLength);

/// Decompresses into the caller's block of `capacity` bytes and never writes past it: data that would
/// not fit gives ERR_BUFFER_FULL. *produced (may be null) receives the bytes written.
KORVEL_API u32 DecompressToBuffer(void* destination, i32 capacity, cInputStream* in, i32 compressedLength,
                                  i32* produced);

}  // namespace korvel
