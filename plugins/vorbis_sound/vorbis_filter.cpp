// The Ogg Vorbis sound plug-in (vorbis.sft): 16-bit PCM at the file's channels and rate. Decoded
// by libvorbisfile through its callback I/O on the filter's stream, or (KORVEL_VORBIS_STB: the
// Windows build, where there is no libvorbis) by stb_vorbis compiled in, over the whole stream
// read into memory (at most 256 MiB) so that it can seek and know its length; there every page's
// CRC is checked before decoding, as libogg does for libvorbisfile.
//
// Before the decoder sees the stream, the first page's identification header is checked (Vorbis,
// 1 to 8 channels, a rate of 1 to 384000) and so is the last page: a stream whose last complete
// page is not the end of the logical stream (or is damaged) was cut short and is refused.
#include <cmath>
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
// taken as zero), eight bytes a step: entry [k][b] is the CRC of byte b followed by k zero bytes.
u32 OggCrc(const u8* data, u32 size) {
    struct Tables {
        u32 entries[8][256];
        Tables() {
            for (u32 i = 0; i < 256; ++i) {
                u32 r = i << 24;
                for (int b = 0; b < 8; ++b) r = r & 0x80000000u ? r << 1 ^ 0x04C11DB7u : r << 1;
                entries[0][i] = r;
            }
            for (int k = 1; k < 8; ++k)
                for (u32 i = 0; i < 256; ++i) entries[k][i] = entries[k - 1][i] << 8 ^ entries[0][entries[k - 1][i] >> 24];
        }
    };
    static const Tables tables;
    const auto& t = tables.entries;
    const auto run = [&t](u32 crc, const u8* p, u32 n) {
        for (; n >= 8; n -= 8, p += 8) {
            crc ^= BE32(p);
            crc = t[7][crc >> 24] ^ t[6][crc >> 16 & 0xFF] ^ t[5][crc >> 8 & 0xFF] ^ t[4][crc & 0xFF] ^ t[3][p[4]] ^
                  t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        }
        for (; n > 0; --n, ++p) crc = crc << 8 ^ t[0][(crc >> 24 ^ *p) & 0xFF];
        return crc;
    };
    static const u8 kZero[4] = {};
    u32 crc = run(0, data, size < 22 ? size : 22);
    if (size > 22) crc = run(crc, kZero, (size < 26 ? size : 26) - 22);
    if (size > 26) crc = run(crc, data + 26, size - 26);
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

// The three header packets (identification, comment, setup) from the pages at the start of the
// data, at most 4 MiB of them.
bool ReadHeaderPackets(SourceStream& source, std::vector<u8> packets[3]) {
    constexpr size_t kMaxHeaders = 4u << 20;
    if (!source.Seek(0, 0)) return false;
    int index = 0;
    size_t total = 0;
    while (index < 3) {
        u8 head[27 + 255];
        if (source.Read(head, 27) != 27 || std::memcmp(head, "OggS", 4) != 0 || head[4] != 0) return false;
        const u32 segments = head[26];
        if (source.Read(head + 27, segments) != segments) return false;
        for (u32 i = 0; i < segments && index < 3; ++i) {
            const u32 n = head[27 + i];
            std::vector<u8>& packet = packets[index];
            total += n;
            if (total > kMaxHeaders) return false;
            packet.resize(packet.size() + n);
            if (source.Read(packet.data() + packet.size() - n, n) != n) return false;
            if (n < 255) ++index;
        }
    }
    return true;
}

// The comment header, whose lengths stb_vorbis trusts: a count or a length beyond the packet makes
// it allocate for them and, when that fails, free pointers it never set.
bool CommentHeaderIsSound(const std::vector<u8>& packet) {
    const size_t n = packet.size();
    if (n < 16 || packet[0] != 3 || std::memcmp(packet.data() + 1, "vorbis", 6) != 0) return false;
    size_t pos = 7;
    const u32 vendor = LE32(packet.data() + pos);
    pos += 4;
    if (vendor > n - pos || n - pos - vendor < 4) return false;
    pos += vendor;
    const u32 count = LE32(packet.data() + pos);
    pos += 4;
    if (count > (n - pos) / 4) return false;
    for (u32 c = 0; c < count; ++c) {
        if (n - pos < 4) return false;
        const u32 length = LE32(packet.data() + pos);
        pos += 4;
        if (length > n - pos) return false;
        pos += length;
    }
    return pos < n && (packet[pos] & 1) != 0;
}

// The codebooks at the start of the setup header. libvorbis accepts a codebook whose code lengths
// do not make a complete prefix code and then divides by the dimension of the book it failed to
// build (zero): every codebook must have a dimension, entries, and lengths that fill the code
// space exactly (or at most one used entry), as the format requires.
class BitReader {
public:
    explicit BitReader(const std::vector<u8>& bytes) : bytes_(bytes) {}
    // Up to 32 bits, the first one lowest, from the at most 5 bytes that hold them.
    bool Get(u32 bits, u32* out) {
        if (bits > bytes_.size() * 8 - at_) return false;
        const size_t first = static_cast<size_t>(at_ >> 3);
        const u32 shift = static_cast<u32>(at_ & 7);
        u64 v = 0;
        for (u32 i = 0; i * 8 < shift + bits; ++i) v |= static_cast<u64>(bytes_[first + i]) << (8 * i);
        *out = static_cast<u32>(v >> shift & ((u64{1} << bits) - 1));
        at_ += bits;
        return true;
    }
    bool Skip(u64 bits) {
        if (bits > bytes_.size() * 8 - at_) return false;
        at_ += bits;
        return true;
    }
    void SeekBits(u64 at) { at_ = at; }

private:
    const std::vector<u8>& bytes_;
    u64 at_ = 0;
};

bool CodebooksAreSound(const std::vector<u8>& setup) {
    if (setup.size() < 8 || setup[0] != 5 || std::memcmp(setup.data() + 1, "vorbis", 6) != 0) return false;
    BitReader r(setup);
    r.SeekBits(7 * 8);
    u32 count = 0;
    if (!r.Get(8, &count)) return false;
    for (u32 book = 0; book <= count; ++book) {
        u32 sync = 0, dim = 0, entries = 0, ordered = 0;
        if (!r.Get(24, &sync) || sync != 0x564342 || !r.Get(16, &dim) || !r.Get(24, &entries) || !r.Get(1, &ordered))
            return false;
        if (dim == 0 || entries == 0) return false;
        u64 space = 0;  // the code space taken, in units of 2^-32
        u32 used = 0;
        if (!ordered) {
            u32 sparse = 0;
            if (!r.Get(1, &sparse)) return false;
            for (u32 e = 0; e < entries; ++e) {
                u32 present = 1, length = 0;
                if (sparse && !r.Get(1, &present)) return false;
                if (!present) continue;
                if (!r.Get(5, &length)) return false;
                space += u64{1} << (32 - (length + 1));
                ++used;
            }
        } else {
            u32 length = 0;
            if (!r.Get(5, &length)) return false;
            ++length;
            for (u32 e = 0; e < entries; ++length) {
                u32 bits = 0;
                for (u32 left = entries - e; left != 0; left >>= 1) ++bits;
                u32 n = 0;
                if (length > 32 || !r.Get(bits, &n) || n > entries - e) return false;
                space += static_cast<u64>(n) << (32 - length);
                used += n;
                e += n;
            }
        }
        if (used > 1 && space != (u64{1} << 32)) return false;
        u32 lookup = 0;
        if (!r.Get(4, &lookup) || lookup > 2) return false;
        if (lookup != 0) {
            u32 ignored = 0, valueBits = 0;
            if (!r.Get(32, &ignored) || !r.Get(32, &ignored) || !r.Get(4, &valueBits) || !r.Get(1, &ignored)) return false;
            u64 values = static_cast<u64>(entries) * dim;
            if (lookup == 1) {
                // The largest whole number whose dim-th power does not pass the entries.
                auto fits = [&](u64 v) {
                    u64 power = 1;
                    for (u32 i = 0; i < dim; ++i)
                        if ((power *= v) > entries) return false;
                    return true;
                };
                u64 q = static_cast<u64>(std::floor(std::pow(static_cast<double>(entries), 1.0 / dim)));
                while (q > 0 && !fits(q)) --q;
                while (fits(q + 1)) ++q;
                values = q;
            }
            if (!r.Skip(values * (valueBits + 1))) return false;
        }
    }
    return true;
}

bool HeadersAreSound(SourceStream& source) {
    std::vector<u8> packets[3];
    return ReadHeaderPackets(source, packets) && CommentHeaderIsSound(packets[1]) && CodebooksAreSound(packets[2]);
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
        if (!source_.Seek(0, 0) || !ReadId(&id) || !PlausibleId(id) || !EndsWithLastPage(source_) ||
            !HeadersAreSound(source_))
            return false;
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
            !HeadersAreSound(source_) || !source_.Seek(0, 0))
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
