// The wave sound plug-in: RIFF "WAVE" files, their "fmt " chunk giving the format and their "data"
// chunk the samples, delivered as they are stored. Any format tag is reported as it stands (the
// sound refuses what it cannot play); positions and lengths are in bytes of the output format,
// scaled from the stored data when the sound asked for another one.
#include <cstring>
#include <new>

#include "korvel/filter.h"
#include "korvel/sound.h"
#include "korvel/stream.h"

using namespace korvel;

namespace {

constexpr u32 kRiff = FourCharCode("RIFF");
constexpr u32 kWave = FourCharCode("WAVE");
constexpr u32 kFmt = FourCharCode("fmt ");
constexpr u32 kData = FourCharCode("data");
constexpr u32 kFilterID = kWave;

bool ReadU32(cInputStream* stream, u32* out) {
    u8 b[4];
    if (stream->Read(b, 4) != 0) return false;
    *out = static_cast<u32>(b[0]) | static_cast<u32>(b[1]) << 8 | static_cast<u32>(b[2]) << 16 |
           static_cast<u32>(b[3]) << 24;
    return true;
}

bool IsWave(cInputStream* stream) {
    u32 riff = 0, size = 0, wave = 0;
    return ReadU32(stream, &riff) && ReadU32(stream, &size) && ReadU32(stream, &wave) && riff == kRiff && wave == kWave;
}

u32 BufferBytes(const WaveFormat& f) { return StreamingBufferSize(f); }

class WaveFilter final : public cSoundFilterSlots {
public:
    cSoundFilterSlots* DeletingDestructor(u32 flags) override {
        this->~WaveFilter();
        if (flags & 1u) ::operator delete(this);
        return this;
    }
    void Delete() override { DeletingDestructor(1); }

    // The chunks may come in any order; both must be there, "fmt " at least 16 bytes long. A data
    // chunk longer than the stream is cut to what the stream holds.
    u32 Open(cInputStream* source) override {
        Close();
        if (source == nullptr || !IsWave(source)) return 2;
        const i32 end = source->GetSize();
        bool haveFormat = false;
        bool haveData = false;
        while (!(haveFormat && haveData)) {
            u32 id = 0, size = 0;
            if (!ReadU32(source, &id) || !ReadU32(source, &size)) break;
            const i32 start = source->GetPosition();
            if (start < 0 || start > end) break;
            const u32 left = static_cast<u32>(end - start);
            if (id == kFmt && size >= 16) {
                u8 record[18] = {};
                if (source->Read(record, size >= 18 ? 18 : 16) != 0) break;
                if (size < 18) record[16] = record[17] = 0;
                std::memcpy(&nativeFormat, record, sizeof nativeFormat);
                nativeFormat.extraSize = 0;
                haveFormat = true;
            } else if (id == kData) {
                dataStart_ = start;
                dataLength_ = size < left ? size : left;
                haveData = true;
            }
            if (size >= left) break;
            // Chunks are padded to even sizes.
            const u32 skip = size + (size & 1u);
            if (skip > left) break;
            if (source->Seek(start + static_cast<i32>(skip), STREAM_SEEK_SET) < 0) break;
        }
        if (!haveFormat || !haveData || nativeFormat.blockAlign == 0) return 2;
        dataLength_ -= dataLength_ % nativeFormat.blockAlign;
        stream_ = source;
        outputFormat = nativeFormat;
        Seek(0);
        return 0;
    }
    void Close() override {
        stream_ = nullptr;
        dataLength_ = 0;
        read_ = 0;
    }
    u32 GetLength() override { return ToOutput(dataLength_); }
    int Reserved5() override { return 0; }
    void Seek(u32 position) override {
        if (stream_ == nullptr) return;
        u32 native = ToNative(position);
        if (native > dataLength_) native = dataLength_;
        native -= native % nativeFormat.blockAlign;
        read_ = native;
        stream_->Seek(dataStart_ + static_cast<i32>(native), STREAM_SEEK_SET);
    }
    u32 Read(void* destination, u32 bytes, u32* bytesRead) override {
        u32 got = 0;
        u32 result = 0;
        if (stream_ != nullptr) {
            const u32 left = dataLength_ - read_;
            const u32 want = bytes < left ? bytes : left;
            if (want != 0) result = stream_->ReadCounted(destination, want, &got);
            if (got > want) got = want;
            read_ += got;
        }
        if (bytesRead != nullptr) *bytesRead = got;
        return result;
    }
    // The library sets up conversion itself; the plug-in only needs the format for its lengths.
    void SetOutputFormat(const WaveFormat* format) override {
        if (format != nullptr) outputFormat = *format;
    }

private:
    // Native and output byte counts scale by the sizes of 1.2 seconds of each format.
    u32 ToOutput(u32 native) const { return Scale(native, BufferBytes(outputFormat), BufferBytes(nativeFormat), outputFormat); }
    u32 ToNative(u32 output) const { return Scale(output, BufferBytes(nativeFormat), BufferBytes(outputFormat), nativeFormat); }
    static u32 Scale(u32 bytes, u32 to, u32 from, const WaveFormat& target) {
        if (to == from || from == 0) return bytes;
        u64 scaled = static_cast<u64>(bytes) * to / from;
        if (target.blockAlign != 0) scaled -= scaled % target.blockAlign;
        return scaled > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(scaled);
    }

    cInputStream* stream_ = nullptr;
    i32 dataStart_ = 0;
    u32 dataLength_ = 0;
    u32 read_ = 0;  // native bytes of the data delivered so far
};

}  // namespace

KORVEL_PLUGIN_EXPORT u32 KORVEL_STDCALL GetFilterID() { return kFilterID; }

KORVEL_PLUGIN_EXPORT const char* KORVEL_STDCALL GetFilterName() { return "Wave sound"; }

KORVEL_PLUGIN_EXPORT const char** KORVEL_STDCALL GetFilterExts() {
    static const char* exts[] = {"wav", nullptr};
    return exts;
}

KORVEL_PLUGIN_EXPORT int KORVEL_STDCALL CanReadFile(cInputStream* stream) { return stream != nullptr && IsWave(stream) ? 1 : 0; }

KORVEL_PLUGIN_EXPORT void* KORVEL_STDCALL CreateFilter(int) { return new (std::nothrow) WaveFilter(); }
