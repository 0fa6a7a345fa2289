// The FLAC sound plug-in (flac.sft): native FLAC streams ("fLaC") decoded by libFLAC through its
// stream callbacks on the filter's stream. 8-bit streams are delivered as 8-bit PCM, every other
// depth as 16-bit (deeper samples keep their top 16 bits, shallower ones are scaled up).
//
// The STREAMINFO block is checked before the decoder is made: 1 to 8 channels, a rate of 1 to
// 384000, 4 to 32 bits, block sizes of 16 to 65535 samples with the minimum not above the maximum,
// and a known sample count whose output fits in 2^31 - 1 bytes. A stream whose last sample cannot
// be reached (cut short, or a sample count beyond its frames) is refused when it is opened;
// frames larger than STREAMINFO's maximum block size are a decoding error.
#include <vector>

#include <FLAC/stream_decoder.h>

#include "sound_common/decoded_sound_filter.h"

using namespace korvel;
using namespace korvel::plugin;

namespace {

constexpr u32 kFilterID = FourCharCode("FLAC");

struct StreamInfo {
    u32 minBlock = 0, maxBlock = 0, maxFrame = 0, rate = 0, channels = 0, bits = 0;
    u64 samples = 0;
};

// "fLaC" and the first metadata block, which must be STREAMINFO (type 0, 34 bytes).
bool ParseStreamInfo(const u8* head, u32 size, StreamInfo* out) {
    if (size < 4 || std::memcmp(head, "fLaC", 4) != 0) return false;
    if (size < 8 + 34 || (head[4] & 0x7F) != 0 || (BE32(head + 4) & 0xFFFFFF) != 34) return false;
    const u8* p = head + 8;
    out->minBlock = static_cast<u32>(p[0]) << 8 | p[1];
    out->maxBlock = static_cast<u32>(p[2]) << 8 | p[3];
    out->maxFrame = static_cast<u32>(p[7]) << 16 | static_cast<u32>(p[8]) << 8 | p[9];
    out->rate = static_cast<u32>(p[10]) << 12 | static_cast<u32>(p[11]) << 4 | p[12] >> 4;
    out->channels = ((p[12] >> 1) & 7) + 1;
    out->bits = ((static_cast<u32>(p[12]) & 1) << 4 | p[13] >> 4) + 1;
    out->samples = static_cast<u64>(p[13] & 0x0F) << 32 | BE32(p + 14);
    return true;
}

bool Plausible(const StreamInfo& info) {
    return info.minBlock >= 16 && info.minBlock <= info.maxBlock && info.rate >= 1 && info.rate <= kMaxRate &&
           info.channels <= kMaxChannels && info.bits >= 4 && info.samples > 0 &&
           info.samples * info.channels * (info.bits == 8 ? 1 : 2) <= kMaxOutputBytes;
}

u8 Crc8(const u8* p, size_t n) {
    u32 crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b) crc = crc & 0x80 ? (crc << 1 ^ 0x07) & 0xFF : crc << 1;
    }
    return static_cast<u8>(crc);
}

// CRC-16 (polynomial 0x8005, highest bit first, from 0), as FLAC's frame footers hold it, eight
// bytes a step: entry [k][b] is the CRC of byte b followed by k zero bytes. The last frame is
// checked on every open, and byte by byte this was most of the open's own time.
u16 Crc16(const u8* p, size_t n) {
    struct Tables {
        u16 entries[8][256];
        Tables() {
            for (u32 i = 0; i < 256; ++i) {
                u32 r = i << 8;
                for (int b = 0; b < 8; ++b) r = r & 0x8000 ? (r << 1 ^ 0x8005) & 0xFFFF : r << 1;
                entries[0][i] = static_cast<u16>(r);
            }
            for (int k = 1; k < 8; ++k)
                for (u32 i = 0; i < 256; ++i) {
                    const u32 r = entries[k - 1][i];
                    entries[k][i] = static_cast<u16>((r << 8 ^ entries[0][r >> 8]) & 0xFFFF);
                }
        }
    };
    static const Tables tables;
    const auto& t = tables.entries;
    u32 crc = 0;
    for (; n >= 8; n -= 8, p += 8) {
        crc ^= static_cast<u32>(p[0]) << 8 | p[1];
        crc = t[7][crc >> 8] ^ t[6][crc & 0xFF] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; n > 0; --n, ++p) crc = (crc << 8 ^ t[0][(crc >> 8 ^ *p) & 0xFF]) & 0xFFFF;
    return static_cast<u16>(crc);
}

// Whether the data end with a whole frame (header CRC-8 and frame CRC-16 right) whose last sample
// is the last one STREAMINFO counts: the quick way to know that the stream was not cut short.
bool EndsWithLastFrame(SourceStream& source, const StreamInfo& info) {
    // The largest frame STREAMINFO gives (64 KiB when it gives none), and a little more.
    const u32 largest = info.maxFrame != 0 ? info.maxFrame + 32 : 64u << 10;
    const u32 size = source.Size();
    const u32 span = size < largest ? size : largest;
    std::vector<u8> tail(span);
    if (span < 16 || !source.Seek(size - span, 0) || source.Read(tail.data(), span) != span) return false;
    static const u32 kBlockSizes[16] = {0, 192, 576, 1152, 2304, 4608, 0, 0, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768};
    for (u32 at = span - 8; at-- > 0;) {
        const u8* h = tail.data() + at;
        if (h[0] != 0xFF || (h[1] & 0xFE) != 0xF8) continue;
        const bool variable = (h[1] & 1) != 0;
        const u32 sizeCode = h[2] >> 4, rateCode = h[2] & 0x0F;
        if (sizeCode == 0 || rateCode == 15 || (h[3] & 1) != 0) continue;
        // The frame or sample number, coded like UTF-8 in up to 7 bytes.
        u32 pos = 4;
        const u8 lead = h[pos++];
        u32 extra = 0;
        u64 number = lead;
        if (lead >= 0x80) {
            if (lead >= 0xFE) {
                extra = 6;
                number = 0;
            } else {
                for (u8 m = 0x40; lead & m; m >>= 1) ++extra;
                if (extra == 0) continue;
                number = lead & (0x3F >> extra);
            }
        }
        if (at + pos + extra + 4 > span) continue;
        bool bad = false;
        for (u32 i = 0; i < extra; ++i) {
            const u8 c = h[pos++];
            bad |= (c & 0xC0) != 0x80;
            number = number << 6 | (c & 0x3F);
        }
        if (bad) continue;
        u32 block = kBlockSizes[sizeCode];
        if (sizeCode == 6) block = h[pos++] + 1u;
        else if (sizeCode == 7) block = (static_cast<u32>(h[pos]) << 8 | h[pos + 1]) + 1u, pos += 2;
        if (rateCode == 12) pos += 1;
        else if (rateCode == 13 || rateCode == 14) pos += 2;
        if (at + pos + 1 + 2 > span || Crc8(h, pos) != h[pos]) continue;
        if (Crc16(h, span - at - 2) != (static_cast<u32>(tail[span - 2]) << 8 | tail[span - 1])) continue;
        const u64 first = variable ? number : number * info.maxBlock;
        return first + block == info.samples;
    }
    return false;
}

class FlacFilter final : public DecodedSoundFilter {
protected:
    bool OpenDecoder(u32* channels, u32* rate, u32* bits, u64* frames) override {
        u8 head[8 + 34];
        if (!source_.Seek(0, 0) || !ParseStreamInfo(head, source_.Read(head, sizeof head), &info_) ||
            !Plausible(info_) || !source_.Seek(0, 0))
            return false;
        decoder_ = FLAC__stream_decoder_new();
        if (decoder_ == nullptr) return false;
        FLAC__stream_decoder_set_md5_checking(decoder_, false);
        if (FLAC__stream_decoder_init_stream(decoder_, ReadCallback, SeekCallback, TellCallback, LengthCallback,
                                             EofCallback, WriteCallback, nullptr, ErrorCallback,
                                             this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return false;
        if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder_) || error_) return false;
        // The last sample must be there: a whole last frame that ends it, or else a seek to it
        // (which decodes the frame); then back to the first.
        // (The decoder has read ahead: the stream goes back to where the decoder left it.)
        const i64 resume = source_.Tell();
        const bool ended = EndsWithLastFrame(source_, info_);
        if (resume < 0 || !source_.Seek(resume, 0) || (!ended && (!Reposition(info_.samples - 1) || !Reposition(0))))
            return false;
        outBits_ = info_.bits == 8 ? 8 : 16;
        *channels = info_.channels;
        *rate = info_.rate;
        *bits = outBits_;
        *frames = info_.samples;
        return true;
    }
    void CloseDecoder() override {
        if (decoder_ != nullptr) FLAC__stream_decoder_delete(decoder_);
        decoder_ = nullptr;
        pending_.clear();
        pendingAt_ = 0;
        error_ = false;
    }
    bool SeekDecoder(u64 frame) override { return Reposition(frame); }
    i64 DecodeFrames(u8* destination, u32 frames) override {
        const u32 block = info_.channels * (outBits_ / 8);
        while (pendingAt_ == pending_.size()) {
            pending_.clear();
            pendingAt_ = 0;
            if (FLAC__stream_decoder_get_state(decoder_) == FLAC__STREAM_DECODER_END_OF_STREAM) return 0;
            // A frame that fits goes straight to the destination.
            target_ = destination;
            targetFrames_ = frames;
            delivered_ = 0;
            const bool ok = FLAC__stream_decoder_process_single(decoder_) && !error_;
            target_ = nullptr;
            if (!ok) return -1;
            if (delivered_ != 0) return delivered_;
        }
        size_t bytes = pending_.size() - pendingAt_;
        if (bytes > static_cast<size_t>(frames) * block) bytes = static_cast<size_t>(frames) * block;
        std::memcpy(destination, pending_.data() + pendingAt_, bytes);
        pendingAt_ += bytes;
        return static_cast<i64>(bytes / block);
    }

private:
    bool Reposition(u64 sample) {
        pending_.clear();
        pendingAt_ = 0;
        // What the search meets on its way is not the stream's fault; the seek's result tells.
        const bool ok = FLAC__stream_decoder_seek_absolute(decoder_, sample) != 0;
        if (!ok && FLAC__stream_decoder_get_state(decoder_) == FLAC__STREAM_DECODER_SEEK_ERROR)
            FLAC__stream_decoder_flush(decoder_);
        error_ = false;
        return ok;
    }

    static FLAC__StreamDecoderReadStatus ReadCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                      void* self) {
        auto* f = static_cast<FlacFilter*>(self);
        const size_t want = *bytes < 0x7FFFFFFFu ? *bytes : 0x7FFFFFFFu;
        *bytes = f->source_.Read(buffer, static_cast<u32>(want));
        return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
    static FLAC__StreamDecoderSeekStatus SeekCallback(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* self) {
        return offset <= 0x7FFFFFFFu && static_cast<FlacFilter*>(self)->source_.Seek(static_cast<i64>(offset), 0)
                   ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                   : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }
    static FLAC__StreamDecoderTellStatus TellCallback(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* self) {
        const i64 at = static_cast<FlacFilter*>(self)->source_.Tell();
        if (at < 0) return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
        *offset = static_cast<FLAC__uint64>(at);
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }
    static FLAC__StreamDecoderLengthStatus LengthCallback(const FLAC__StreamDecoder*, FLAC__uint64* length,
                                                          void* self) {
        *length = static_cast<FlacFilter*>(self)->source_.Size();
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }
    static FLAC__bool EofCallback(const FLAC__StreamDecoder*, void* self) {
        auto* f = static_cast<FlacFilter*>(self);
        return f->source_.Tell() >= static_cast<i64>(f->source_.Size());
    }
    static FLAC__StreamDecoderWriteStatus WriteCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                        const FLAC__int32* const buffer[], void* self) {
        auto* f = static_cast<FlacFilter*>(self);
        const StreamInfo& info = f->info_;
        const u32 n = frame->header.blocksize;
        if (frame->header.channels != info.channels || frame->header.bits_per_sample != info.bits ||
            n > info.maxBlock) {
            f->error_ = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        const u32 bits = info.bits;
        const u32 channels = info.channels;
        u8* out = nullptr;
        if (f->target_ != nullptr && n <= f->targetFrames_ && f->delivered_ == 0) {
            out = f->target_;
            f->delivered_ = n;
        } else {
            const size_t start = f->pending_.size();
            f->pending_.resize(start + static_cast<size_t>(n) * channels * (bits == 8 ? 1 : 2));
            out = f->pending_.data() + start;
        }
        if (bits == 8) {
            for (u32 i = 0; i < n; ++i)
                for (u32 c = 0; c < channels; ++c) *out++ = static_cast<u8>(buffer[c][i] + 128);
        } else {
            // Deeper samples keep their top 16 bits, shallower ones are shifted up: one shift
            // each way, the other 0, so that the loop has no branch.
            const u32 up = bits < 16 ? 16 - bits : 0, down = bits > 16 ? bits - 16 : 0;
            for (u32 i = 0; i < n; ++i)
                for (u32 c = 0; c < channels; ++c) {
                    const i32 v = static_cast<i32>(static_cast<u32>(buffer[c][i]) << up) >> down;
                    *out++ = static_cast<u8>(v);
                    *out++ = static_cast<u8>(v >> 8);
                }
        }
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    static void ErrorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* self) {
        static_cast<FlacFilter*>(self)->error_ = true;
    }

    FLAC__StreamDecoder* decoder_ = nullptr;
    StreamInfo info_;
    u32 outBits_ = 16;
    std::vector<u8> pending_;  // decoded output of the current frame not yet delivered
    size_t pendingAt_ = 0;
    u8* target_ = nullptr;  // while DecodeFrames decodes: where a frame that fits goes
    u32 targetFrames_ = 0;
    u32 delivered_ = 0;     // frames written there
    bool error_ = false;
};

}  // namespace

KORVEL_PLUGIN_EXPORT u32 KORVEL_STDCALL GetFilterID() { return kFilterID; }

KORVEL_PLUGIN_EXPORT const char* KORVEL_STDCALL GetFilterName() { return "FLAC sound"; }

KORVEL_PLUGIN_EXPORT const char** KORVEL_STDCALL GetFilterExts() {
    static const char* exts[] = {"flac", nullptr};
    return exts;
}

KORVEL_PLUGIN_EXPORT int KORVEL_STDCALL CanReadFile(cInputStream* stream) {
    u8 magic[4];
    return stream != nullptr && stream->Read(magic, 4) == 0 && std::memcmp(magic, "fLaC", 4) == 0 ? 1 : 0;
}

KORVEL_PLUGIN_EXPORT void* KORVEL_STDCALL CreateFilter(int) { return new (std::nothrow) FlacFilter(); }
