// The Ogg Vorbis sound plug-in (vorbis.sft): 16-bit PCM at the file's channels and rate. Decoded
// by libvorbisfile through its callback I/O on the filter's stream, or (KORVEL_VORBIS_STB: the
// Windows build, where there is no libvorbis) by stb_vorbis compiled in, over the whole stream
// read into memory (at most 256 MiB) so that it can seek and know its length; there every page's
// CRC is checked before decoding, as libogg does for libvorbisfile.
//
// Before the decoder sees the stream, the first page's identification header is checked (Vorbis,
// 1 to 8 channels, a rate of 1 to 384000) and so is the last page: a stream whose last complete
// page is not the end of the logical stream (or is damaged) was cut short and is refused.
#include <cstdlib>
#include <vector>

#include "sound_common/decoded_sound_filter.h"

#if KORVEL_VORBIS_STB
#define STB_VORBIS_NO_STDIO
#define STB_VORBIS_MAX_CHANNELS 8
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wunused-value"
#pragma GCC diagnostic ignored "-Wmisleading-indentation"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#endif
#include <stb/stb_vorbis.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
#else
#include <vorbis/vorbisfile.h>
#endif

using namespace korvel;
using namespace korvel::plugin;

namespace {

constexpr u32 kFilterID = FourCharCode("OGGV");
constexpr u32 kMaxMemoryStream = 256u << 20;

struct IdHeader {
    u32 channels = 0;
    u32 rate = 0;
};

constexpr u32 kIdPageBytes = 27 + 255 + 30;

// The first page: "OggS", the beginning of a logical stream, and a first packet that is a Vorbis
// identification header (30 bytes, so one segment).
bool ParseIdHeader(const u8* page, u32 size, IdHeader* out) {
    if (size < 28 || std::memcmp(page, "OggS", 4) != 0 || page[4] != 0 || (page[5] & 0x02) == 0) return false;
    const u32 segments = page[26];
    if (segments == 0 || page[27] != 30 || size < 27 + segments + 30) return false;
    const u8* packet = page + 27 + segments;
    if (packet[0] != 1 || std::memcmp(packet + 1, "vorbis", 6) != 0 || LE32(packet + 7) != 0) return false;
    out->channels = packet[11];
    out->rate = LE32(packet + 12);
    const u32 small = packet[28] & 0x0F, large = packet[28] >> 4;
    return small >= 6 && large <= 13 && small <= large && (packet[29] & 1) != 0;
}

bool ReadIdHeader(cInputStream* stream, IdHeader* out) {
    u8 page[kIdPageBytes];
    u32 got = 0;
    if (stream == nullptr) return false;
    stream->ReadCounted(page, sizeof page, &got);
    return ParseIdHeader(page, got < sizeof page ? got : sizeof page, out);
}

bool PlausibleId(const IdHeader& id) {
    return id.channels >= 1 && id.channels <= kMaxChannels && id.rate >= 1 && id.rate <= kMaxRate;
}

// The CRC of an Ogg page (polynomial 0x04C11DB7, not reflected, over the page with its CRC field
// taken as zero).
u32 OggCrc(const u8* data, u32 size) {
    struct Table {
        u32 entries[256];
        Table() {
            for (u32 i = 0; i < 256; ++i) {
                u32 r = i << 24;
                for (int b = 0; b < 8; ++b) r = r & 0x80000000u ? r << 1 ^ 0x04C11DB7u : r << 1;
                entries[i] = r;
            }
        }
    };
    static const Table table;
    u32 crc = 0;
    for (u32 i = 0; i < size; ++i) {
        const u8 byte = i >= 22 && i < 26 ? 0 : data[i];
        crc = crc << 8 ^ table.entries[(crc >> 24 ^ byte) & 0xFF];
    }
    return crc;
}

// Whether the last complete page of the data ends a logical stream (its header type has bit 2).
// Searched backwards from the end over at most the largest page there can be.
bool EndsWithLastPage(SourceStream& source) {
    constexpr u32 kMaxPage = 27 + 255 + 255 * 255;
    const u32 size = source.Size();
    const u32 span = size < kMaxPage + 27 ? size : kMaxPage + 27;
    std::vector<u8> tail(span);
    if (span < 27 || !source.Seek(size - span, 0) || source.Read(tail.data(), span) != span) return false;
    for (u32 at = span - 27 + 1; at-- > 0;) {
        const u8* p = tail.data() + at;
        if (std::memcmp(p, "OggS", 4) != 0 || p[4] != 0) continue;
        const u32 segments = p[26];
        if (at + 27 + segments > span) continue;
        u32 body = 0;
        for (u32 i = 0; i < segments; ++i) body += p[27 + i];
        if (at + 27 + segments + body > span) continue;  // cut inside this page
        // A damaged last page would let the decoder take the page before it for the end.
        return (p[5] & 0x04) != 0 && OggCrc(p, 27 + segments + body) == LE32(p + 22);
    }
    return false;
}

#if KORVEL_VORBIS_STB

// stb_vorbis does not check the pages' CRCs: every page of the data is checked here, so that a
// stream damaged anywhere is refused rather than decoded into noise.
bool PagesAreSound(const u8* data, u32 size) {
    u32 at = 0;
    while (at < size) {
        if (size - at < 27 || std::memcmp(data + at, "OggS", 4) != 0 || data[at + 4] != 0) return false;
        const u32 segments = data[at + 26];
        if (size - at < 27 + segments) return false;
        u32 length = 27 + segments;
        for (u32 i = 0; i < segments; ++i) length += data[at + 27 + i];
        if (size - at < length || OggCrc(data + at, length) != LE32(data + at + 22)) return false;
        at += length;
    }
    return at == size;
}

class VorbisFilter final : public DecodedSoundFilter {
protected:
    bool OpenDecoder(u32* channels, u32* rate, u32* bits, u64* frames) override {
        IdHeader id;
        if (!source_.Seek(0, 0) || !ReadId(&id) || !PlausibleId(id) || !EndsWithLastPage(source_)) return false;
        const u32 size = source_.Size();
        if (size > kMaxMemoryStream || !source_.Seek(0, 0)) return false;
        data_ = static_cast<unsigned char*>(std::malloc(size));
        if (data_ == nullptr || source_.Read(data_, size) != size || !PagesAreSound(data_, size)) return false;
        int error = 0;
        vorbis_ = stb_vorbis_open_memory(data_, static_cast<int>(size), &error, nullptr);
        if (vorbis_ == nullptr) return false;
        const stb_vorbis_info info = stb_vorbis_get_info(vorbis_);
        if (static_cast<u32>(info.channels) != id.channels || info.sample_rate != id.rate) return false;
        const unsigned int length = stb_vorbis_stream_length_in_samples(vorbis_);
        if (length == 0 || length == 0xFFFFFFFFu) return false;
        channels_ = id.channels;
        *channels = id.channels;
        *rate = id.rate;
        *bits = 16;
        *frames = length;
        return true;
    }
    void CloseDecoder() override {
        if (vorbis_ != nullptr) stb_vorbis_close(vorbis_);
        vorbis_ = nullptr;
        std::free(data_);
        data_ = nullptr;
    }
    bool SeekDecoder(u64 frame) override { return stb_vorbis_seek(vorbis_, static_cast<unsigned int>(frame)) != 0; }
    i64 DecodeFrames(u8* destination, u32 frames) override {
        const u32 limit = 1u << 20;
        const int got = stb_vorbis_get_samples_short_interleaved(
            vorbis_, static_cast<int>(channels_), reinterpret_cast<short*>(destination),
            static_cast<int>((frames < limit ? frames : limit) * channels_));
        return got;
    }

private:
    bool ReadId(IdHeader* id);
    stb_vorbis* vorbis_ = nullptr;
    unsigned char* data_ = nullptr;
    u32 channels_ = 0;
};

#else

class VorbisFilter final : public DecodedSoundFilter {
protected:
    bool OpenDecoder(u32* channels, u32* rate, u32* bits, u64* frames) override {
        IdHeader id;
        if (!source_.Seek(0, 0) || !ReadId(&id) || !PlausibleId(id) || !EndsWithLastPage(source_) ||
            !source_.Seek(0, 0))
            return false;
        const ov_callbacks callbacks = {ReadCallback, SeekCallback, nullptr, TellCallback};
        if (ov_open_callbacks(this, &file_, nullptr, 0, callbacks) != 0) return false;
        opened_ = true;
        if (!ov_seekable(&file_)) return false;
        // Chained streams play on only when every link has the first one's format.
        const long links = ov_streams(&file_);
        for (long i = 0; i < links; ++i) {
            const vorbis_info* info = ov_info(&file_, static_cast<int>(i));
            if (info == nullptr || static_cast<u32>(info->channels) != id.channels ||
                static_cast<u32>(info->rate) != id.rate)
                return false;
        }
        const ogg_int64_t length = ov_pcm_total(&file_, -1);
        if (length <= 0) return false;
        channels_ = id.channels;
        *channels = id.channels;
        *rate = id.rate;
        *bits = 16;
        *frames = static_cast<u64>(length);
        return true;
    }
    void CloseDecoder() override {
        if (opened_) ov_clear(&file_);
        opened_ = false;
    }
    bool SeekDecoder(u64 frame) override { return ov_pcm_seek(&file_, static_cast<ogg_int64_t>(frame)) == 0; }
    i64 DecodeFrames(u8* destination, u32 frames) override {
        const u32 block = channels_ * 2;
        u64 bytes = static_cast<u64>(frames) * block;
        if (bytes > (1u << 30)) bytes = (1u << 30) - (1u << 30) % block;
        u32 done = 0;
        // ov_read stops at packet boundaries: go on until at least one frame came.
        while (done < block) {
            int section = 0;
            const long got = ov_read(&file_, reinterpret_cast<char*>(destination) + done,
                                     static_cast<int>(bytes - done), 0, 2, 1, &section);
            if (got < 0) return -1;
            if (got == 0) break;
            done += static_cast<u32>(got);
        }
        return done / block;
    }

private:
    bool ReadId(IdHeader* id);
    static size_t ReadCallback(void* buffer, size_t size, size_t count, void* self) {
        const u64 bytes = static_cast<u64>(size) * count;
        if (size == 0 || bytes > 0x7FFFFFFFu) return 0;
        return static_cast<VorbisFilter*>(self)->source_.Read(buffer, static_cast<u32>(bytes)) / size;
    }
    static int SeekCallback(void* self, ogg_int64_t offset, int whence) {
        const int origin = whence == SEEK_CUR ? 1 : whence == SEEK_END ? 2 : 0;
        return static_cast<VorbisFilter*>(self)->source_.Seek(offset, origin) ? 0 : -1;
    }
    static long TellCallback(void* self) { return static_cast<long>(static_cast<VorbisFilter*>(self)->source_.Tell()); }

    OggVorbis_File file_{};
    bool opened_ = false;
    u32 channels_ = 0;
};

#endif

bool VorbisFilter::ReadId(IdHeader* id) {
    u8 page[kIdPageBytes];
    return ParseIdHeader(page, source_.Read(page, sizeof page), id);
}

}  // namespace

KORVEL_PLUGIN_EXPORT u32 KORVEL_STDCALL GetFilterID() { return kFilterID; }

KORVEL_PLUGIN_EXPORT const char* KORVEL_STDCALL GetFilterName() { return "Ogg Vorbis sound"; }

KORVEL_PLUGIN_EXPORT const char** KORVEL_STDCALL GetFilterExts() {
    static const char* exts[] = {"ogg", "oga", nullptr};
    return exts;
}

KORVEL_PLUGIN_EXPORT int KORVEL_STDCALL CanReadFile(cInputStream* stream) {
    IdHeader id;
    return ReadIdHeader(stream, &id) ? 1 : 0;
}

KORVEL_PLUGIN_EXPORT void* KORVEL_STDCALL CreateFilter(int) { return new (std::nothrow) VorbisFilter(); }
