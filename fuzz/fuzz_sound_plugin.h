// The body of the sound plug-in fuzz targets (the plug-in's filter built in): data from outside
// through the steps a sound takes to load and play it. Recognised or not, then opened or refused;
// an opened stream is read as a static sound reads it (one read of its length), as a streamed one
// does (pieces of 1.2 seconds, a seek to the middle and to the end, and back to the start), with
// guard bytes after each block that must stay as they were. Reads stop after 4 MB of output so
// that a header promising hours of sound costs no more than the data hold.
#pragma once

#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_target.h"
#include "korvel/filter.h"
#include "korvel/sound.h"
#include "korvel/stream.h"

extern "C" int CanReadFile(korvel::cInputStream* stream);
extern "C" void* CreateFilter(int context);

namespace korvel::fuzz {

constexpr u32 kOutputCap = 4u << 20;
constexpr u32 kGuard = 16;

// Reads up to bytes into a block with guard bytes after it; false when the guard was touched.
inline bool GuardedRead(cSoundFilterSlots* filter, u32 bytes, u32* got, u32* error) {
    std::vector<u8> block(bytes + kGuard, 0xA5);
    *got = 0;
    *error = filter->Read(block.data(), bytes, got);
    if (*got > bytes) return false;
    for (u32 i = 0; i < kGuard; ++i)
        if (block[bytes + i] != 0xA5) return false;
    return true;
}

inline int RunSoundPlugin(const std::uint8_t* data, std::size_t size) {
    cMemoryInputStream stream;
    if (stream.Open(data, static_cast<i32>(size)) != 0) return 0;
    const int recognised = CanReadFile(&stream);
    stream.Seek(0, STREAM_SEEK_SET);
    auto* filter = static_cast<cSoundFilterSlots*>(CreateFilter(0));
    if (filter == nullptr) return 0;
    if (filter->Open(&stream) == 0) {
        if (!recognised) std::abort();  // opened what it does not recognise
        FuzzAccepted();
        const WaveFormat format = filter->nativeFormat;
        if (format.blockAlign == 0 || format.channels == 0) std::abort();
        filter->SetOutputFormat(&format);
        const u32 length = filter->GetLength();
        if (length % format.blockAlign != 0) std::abort();
        u32 got = 0, error = 0, total = 0;
        // A static sound: the whole length at once.
        if (!GuardedRead(filter, length < kOutputCap ? length : kOutputCap, &got, &error)) std::abort();
        // A streamed one: ring-sized pieces, then moved about.
        const u32 piece = StreamingBufferSize(format) != 0 ? StreamingBufferSize(format) : 4096;
        for (const u32 start : {0u, length / 2 + 1, length, 0u}) {
            filter->Seek(start);
            const u32 from = start < length ? start - start % format.blockAlign : length;
            total = 0;
            do {
                if (!GuardedRead(filter, piece, &got, &error)) std::abort();
                total += got;
                if (static_cast<u64>(from) + total > length) std::abort();  // past the length it gave
            } while (error == 0 && got == piece && total < kOutputCap);
        }
        filter->Close();
    }
    filter->Delete();
    return 0;
}

// Mutations almost always break an Ogg page's CRC, and the decoders drop such pages at once: the
// Ogg targets also run each input with the CRCs of its whole pages made right again, so that the
// damage reaches the Vorbis decoders.
inline bool RepairOggCrcs(std::vector<u8>& b) {
    bool changed = false;
    size_t at = 0;
    while (at + 27 <= b.size()) {
        if (std::memcmp(&b[at], "OggS", 4) != 0) {
            ++at;
            continue;
        }
        const size_t segments = b[at + 26];
        if (at + 27 + segments > b.size()) break;
        size_t length = 27 + segments;
        for (size_t i = 0; i < segments; ++i) length += b[at + 27 + i];
        if (at + length > b.size()) break;
        u32 crc = 0;
        for (size_t i = 0; i < length; ++i) {
            crc ^= static_cast<u32>(i >= 22 && i < 26 ? 0 : b[at + i]) << 24;
            for (int k = 0; k < 8; ++k) crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
        }
        for (int i = 0; i < 4; ++i) {
            const u8 v = static_cast<u8>(crc >> (8 * i));
            changed |= b[at + 22 + i] != v;
            b[at + 22 + i] = v;
        }
        at += length;
    }
    return changed;
}

inline int RunOggSoundPlugin(const std::uint8_t* data, std::size_t size) {
    RunSoundPlugin(data, size);
    std::vector<u8> repaired(data, data + size);
    if (RepairOggCrcs(repaired)) RunSoundPlugin(repaired.data(), repaired.size());
    return 0;
}

}  // namespace korvel::fuzz
