// What the sound plug-ins over a decoder library share: the stream as the library's callbacks see
// it (from where the filter was opened to the stream's end), and the filter's slots over frames of
// 16-bit (or 8-bit) PCM that the decoder delivers. Lengths are exact: the decoder reports its
// frame count up front, and a stream whose data end before that count is an error, never a
// shorter sound.
//
// Limits, checked on the headers before the decoder library allocates anything: 1 to 8 channels,
// 1 to 384000 samples per second, and at most 2^31 - 1 bytes of output.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "korvel/errors.h"
#include "korvel/filter.h"
#include "korvel/sound.h"
#include "korvel/stream.h"

namespace korvel::plugin {

inline constexpr u32 kMaxChannels = 8;
inline constexpr u32 kMaxRate = 384000;
inline constexpr u64 kMaxOutputBytes = 0x7FFFFFFFu;
inline constexpr u32 kBounceBytes = 16384;

// The source stream seen from the position it had when the filter opened it.
class SourceStream {
public:
    bool Attach(cInputStream* stream) {
        stream_ = stream;
        base_ = stream != nullptr ? stream->GetPosition() : -1;
        const i32 size = stream != nullptr ? stream->GetSize() : -1;
        if (base_ < 0 || size < base_) {
            stream_ = nullptr;
            return false;
        }
        size_ = static_cast<u32>(size - base_);
        return true;
    }
    void Detach() { stream_ = nullptr; }
    bool Attached() const { return stream_ != nullptr; }
    u32 Size() const { return size_; }
    // Bytes read (0 at the end or on an error).
    u32 Read(void* destination, u32 bytes) {
        if (stream_ == nullptr || bytes == 0) return 0;
        u32 got = 0;
        const u32 error = stream_->ReadCounted(destination, bytes, &got);
        if (got > bytes) got = bytes;
        return error != 0 && got == 0 ? 0 : got;
    }
    // origin: 0 start, 1 current, 2 end. False when the position lies outside the data.
    bool Seek(i64 offset, int origin) {
        if (stream_ == nullptr) return false;
        i64 target = offset;
        if (origin == 1) target += Tell();
        if (origin == 2) target += size_;
        if (target < 0 || target > static_cast<i64>(size_)) return false;
        return stream_->Seek(base_ + static_cast<i32>(target), STREAM_SEEK_SET) >= 0;
    }
    i64 Tell() const {
        if (stream_ == nullptr) return -1;
        const i32 at = stream_->GetPosition();
        return at < base_ ? -1 : at - base_;
    }

private:
    cInputStream* stream_ = nullptr;
    i32 base_ = 0;
    u32 size_ = 0;
};

inline u32 LE32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }
inline u32 BE32(const u8* p) { return static_cast<u32>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Slots 0 to 8 over a decoder: the plug-in's filter gives the decoder's operations.
class DecodedSoundFilter : public cSoundFilterSlots {
public:
    DecodedSoundFilter(const DecodedSoundFilter&) = delete;
    DecodedSoundFilter& operator=(const DecodedSoundFilter&) = delete;

    cSoundFilterSlots* DeletingDestructor(u32 flags) override {
        Close();
        this->~DecodedSoundFilter();
        if (flags & 1u) ::operator delete(this);
        return this;
    }
    void Delete() override { DeletingDestructor(1); }

    u32 Open(cInputStream* stream) override {
        Close();
        if (!source_.Attach(stream)) return SOUND_ERR_FORMAT;
        u32 channels = 0, rate = 0, bits = 0;
        u64 frames = 0;
        if (!OpenDecoder(&channels, &rate, &bits, &frames) || channels == 0 || channels > kMaxChannels || rate == 0 ||
            rate > kMaxRate || (bits != 8 && bits != 16) || frames == 0 ||
            frames * channels * (bits / 8) > kMaxOutputBytes) {
            Close();
            return SOUND_ERR_FORMAT;
        }
        const u16 block = static_cast<u16>(channels * bits / 8);
        nativeFormat = WaveFormat{WAVE_FORMAT_PCM_TAG, static_cast<u16>(channels), rate, rate * block, block,
                                  static_cast<u16>(bits), 0};
        outputFormat = nativeFormat;
        frames_ = frames;
        at_ = 0;
        carryLength_ = carryAt_ = 0;
        failed_ = false;
        open_ = true;
        return 0;
    }
    void Close() override {
        if (open_ || source_.Attached()) CloseDecoder();
        open_ = false;
        source_.Detach();
        frames_ = at_ = 0;
        carryLength_ = carryAt_ = 0;
    }
    u32 GetLength() override { return open_ ? ToOutput(static_cast<u32>(frames_ * nativeFormat.blockAlign)) : 0; }
    int Reserved5() override { return 0; }
    void Seek(u32 position) override {
        if (!open_) return;
        u64 frame = ToNative(position) / nativeFormat.blockAlign;
        if (frame > frames_) frame = frames_;
        // A failed seek leaves the decoder where it cannot be trusted: reads fail until the next
        // seek that works.
        failed_ = !(frame == frames_ || SeekDecoder(frame));
        at_ = frame;
        carryLength_ = carryAt_ = 0;
    }
    // Any number of bytes (a frame cut between two reads is finished by the second); at the end
    // *bytesRead is less than asked. ERR_DATA when the data are corrupt or end before the length
    // the headers gave.
    u32 Read(void* destination, u32 bytes, u32* bytesRead) override {
        u32 done = 0;
        u32 result = 0;
        u8* out = static_cast<u8*>(destination);
        if (open_) {
            const u32 block = nativeFormat.blockAlign;
            // The rest of a frame the previous read cut.
            while (done < bytes && carryAt_ < carryLength_) out[done++] = reinterpret_cast<const u8*>(carry_)[carryAt_++];
            if (failed_) {
                result = done < bytes ? ERR_DATA : 0;
            } else {
                u64 want = (bytes - done) / block;
                if (want > frames_ - at_) want = frames_ - at_;
                while (want > 0 && result == 0) {
                    // The decoders write 16-bit samples: a destination at an odd address (after
                    // a cut frame, or as the caller gave it) takes them through an aligned block.
                    u8* target = out + done;
                    u64 ask = want;
                    const bool bounce = (reinterpret_cast<uintptr_t>(target) & 1) != 0;
                    if (bounce) {
                        if (bounce_ == nullptr) bounce_ = new (std::nothrow) u16[kBounceBytes / 2];
                        if (bounce_ == nullptr) {
                            result = ERR_OUT_OF_MEMORY;
                            break;
                        }
                        target = reinterpret_cast<u8*>(bounce_);
                        if (ask > kBounceBytes / block) ask = kBounceBytes / block;
                    }
                    const i64 got = DecodeFrames(target, static_cast<u32>(ask));
                    if (got <= 0 || static_cast<u64>(got) > ask) {
                        result = Fail();
                    } else {
                        if (bounce) std::memcpy(out + done, target, static_cast<size_t>(got) * block);
                        done += static_cast<u32>(got) * block;
                        at_ += static_cast<u64>(got);
                        want -= static_cast<u64>(got);
                    }
                }
                if (result == 0 && done < bytes && at_ < frames_) {
                    // A part of the next frame: the rest waits for the next read.
                    if (DecodeFrames(reinterpret_cast<u8*>(carry_), 1) != 1) {
                        result = Fail();
                    } else {
                        ++at_;
                        carryLength_ = block;
                        carryAt_ = 0;
                        while (done < bytes) out[done++] = reinterpret_cast<const u8*>(carry_)[carryAt_++];
                    }
                }
            }
        }
        if (bytesRead != nullptr) *bytesRead = done;
        return result;
    }
    void SetOutputFormat(const WaveFormat* format) override {
        if (format != nullptr) outputFormat = *format;
    }

protected:
    DecodedSoundFilter() = default;
    // Virtual so that slot 0 destroys the plug-in's filter with its members; the table entries
    // past slot 8 are the plug-in's own.
    virtual ~DecodedSoundFilter() { delete[] bounce_; }

    // The decoder over source_: channels, rate, bits (8 or 16) and the exact frame count, or false.
    virtual bool OpenDecoder(u32* channels, u32* rate, u32* bits, u64* frames) = 0;
    virtual void CloseDecoder() = 0;
    // To frame (below the frame count); false on failure.
    virtual bool SeekDecoder(u64 frame) = 0;
    // Up to frames interleaved frames of the native format: how many were written, 0 at the end of
    // the data, negative on an error.
    virtual i64 DecodeFrames(u8* destination, u32 frames) = 0;

    SourceStream source_;

private:
    // Native and output byte counts scale by the sizes of 1.2 seconds of each format.
    u32 ToOutput(u32 native) const {
        return Scale(native, StreamingBufferSize(outputFormat), StreamingBufferSize(nativeFormat), outputFormat);
    }
    u32 ToNative(u32 output) const {
        return Scale(output, StreamingBufferSize(nativeFormat), StreamingBufferSize(outputFormat), nativeFormat);
    }
    static u32 Scale(u32 bytes, u32 to, u32 from, const WaveFormat& target) {
        if (to == from || from == 0) return bytes;
        u64 scaled = static_cast<u64>(bytes) * to / from;
        if (target.blockAlign != 0) scaled -= scaled % target.blockAlign;
        return scaled > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(scaled);
    }

    u32 Fail() {
        failed_ = true;
        return ERR_DATA;
    }

    bool open_ = false;
    bool failed_ = false;
    u64 frames_ = 0;
    u64 at_ = 0;  // the next frame the decoder delivers
    u16 carry_[kMaxChannels] = {};  // a frame that a read took only part of
    u16* bounce_ = nullptr;         // an aligned block for destinations at odd addresses
    u32 carryLength_ = 0;
    u32 carryAt_ = 0;
};

}  // namespace korvel::plugin
