// The sound filter objects as the managers see them: the leading slots of the sound filter base
// class, in their fixed order, and its two formats. Plug-ins build the objects (from that base
// class); the managers only call these slots, so any object with the same table layout serves.
// Image filter objects are cImageFilter (korvel/imagefile.h).
#pragma once

#include "korvel/abi.h"

namespace korvel {

class cInputStream;

namespace detail {

#pragma pack(push, 2)
// The 18-byte wave format record.
struct WaveFormat {
    u16 formatTag;  // 1: PCM
    u16 channels;
    u32 samplesPerSec;
    u32 avgBytesPerSec;
    u16 blockAlign;
    u16 bitsPerSample;
    u16 extraSize;
};

class SoundFilterSlots {
public:
    /* 0 */ virtual SoundFilterSlots* DeletingDestructor(u32 flags) = 0;
    /* 1 */ virtual void Delete() = 0;
    // 0 when the filter can decode the stream; it sets nativeFormat then.
    /* 2 */ virtual u32 Open(cInputStream* stream) = 0;
    /* 3 */ virtual void Close() = 0;
    /* 4 */ virtual u32 GetLength() = 0;
    /* 5 */ virtual int Reserved5() = 0;
    /* 6 */ virtual void Seek(u32 position) = 0;
    /* 7 */ virtual u32 Read(void* destination, u32 bytes, u32* bytesRead) = 0;
    // Copies the format into outputFormat (the base class's slot).
    /* 8 */ virtual void SetOutputFormat(const WaveFormat* format) = 0;

    WaveFormat outputFormat;  // what the sound gets
    WaveFormat nativeFormat;  // what the plug-in decodes to
};
#pragma pack(pop)

static_assert(sizeof(WaveFormat) == 18, "the wave format record");
#if KORVEL_ABI32
// The table pointer, then the two formats back to back.
static_assert(sizeof(SoundFilterSlots) == 40, "sound filter field order");
#endif

}  // namespace detail
}  // namespace korvel
