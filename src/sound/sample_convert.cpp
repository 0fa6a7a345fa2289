#include "sound/sample_convert.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace korvel {
namespace {

// 16-bit samples are read and written with memcpy into host words, which are the little-endian
// words of the data on every target this library builds for.
static_assert(std::endian::native == std::endian::little);

// Every converter is a (source depth and channels, output depth and channels) instance of one
// template; a depth is its byte count (1 or 2), channels 1 or 2.
template <int InBytes, int InCh, int OutBytes, int OutCh>
struct Conversion {
    static constexpr size_t kIn = static_cast<size_t>(InBytes * InCh);
    static constexpr size_t kOut = static_cast<size_t>(OutBytes * OutCh);

    static i32 Load16(const u8* p) {
        i16 v;
        std::memcpy(&v, p, 2);
        return v;
    }
    static void Store16(u8* p, i32 v) {
        const u16 w = static_cast<u16>(v);
        std::memcpy(p, &w, 2);
    }

    // One frame. Stereo to mono averages in the source depth, before the depth changes: the 8-bit
    // average truncates, the 16-bit one rounds down (arithmetic shift of the signed sum), so
    // (-1, -2) gives -2, not the -1 that a division would give. The 16-bit one is taken as the
    // halves plus the carry when both are odd: the same value as (L + R) >> 1, but with no
    // 17-bit intermediate, so the same-rate loop can stay in 16-bit vector lanes.
    static void Frame(const u8* in, u8* out) {
        if constexpr (InBytes == 1) {
            u32 s[2];
            if constexpr (InCh == 2 && OutCh == 1) {
                s[0] = (static_cast<u32>(in[0]) + in[1]) / 2;
            } else {
                s[0] = in[0];
                s[1] = InCh == 2 ? in[1] : in[0];
            }
            for (int c = 0; c < OutCh; ++c) {
                if constexpr (OutBytes == 1) {
                    out[c] = static_cast<u8>(s[c]);
                } else {
                    // (S - 128) x 256: the sign-flipped byte becomes the high byte.
                    const u16 w = static_cast<u16>((s[c] ^ 0x80u) << 8);
                    std::memcpy(out + 2 * c, &w, 2);
                }
            }
        } else {
            i32 s[2];
            if constexpr (InCh == 2 && OutCh == 1) {
                const i32 l = Load16(in), r = Load16(in + 2);
                s[0] = (l >> 1) + (r >> 1) + (l & r & 1);
            } else {
                s[0] = Load16(in);
                s[1] = InCh == 2 ? Load16(in + 2) : s[0];
            }
            for (int c = 0; c < OutCh; ++c) {
                if constexpr (OutBytes == 2) {
                    Store16(out + 2 * c, s[c]);
                } else {
                    // High byte plus 128, modulo 256: the high byte with its sign bit flipped.
                    out[c] = static_cast<u8>((static_cast<u16>(s[c]) >> 8) ^ 0x80u);
                }
            }
        }
    }
};

// Writes an output frame of Bytes bytes repeat times. The frame is spread into a 4-byte pattern
// (four 8-bit mono samples, two 16-bit ones, or one 16-bit stereo frame) which is stored four
// bytes at a time; since every frame size divides 4, the tail that is left is the pattern's start.
template <size_t Bytes>
inline u8* WriteRepeated(u8* out, const u8* frame, i32 repeat) {
    if (repeat == 1) {
        std::memcpy(out, frame, Bytes);
        return out + Bytes;
    }
    u8 pattern[4];
    for (size_t i = 0; i < 4; ++i) pattern[i] = frame[i % Bytes];
    size_t left = static_cast<size_t>(repeat) * Bytes;
    for (; left >= 4; left -= 4, out += 4) std::memcpy(out, pattern, 4);
    // Fixed-size stores for the tail (a memcpy of a variable 0-3 bytes would be a library call).
    if constexpr (Bytes <= 2) {
        if (left >= 2) {
            std::memcpy(out, pattern, 2);
            out += 2;
            left -= 2;
        }
    }
    if constexpr (Bytes == 1) {
        if (left) *out++ = pattern[0];
    }
    return out;
}

// Hardening against bad input, which the sound filter never passes: frames <= 0 writes nothing,
// and a step or repeat below 1 counts as 1 (a step of 0 would otherwise never leave frame 0, a
// negative one would walk off the front of the source).
inline bool Sanitize(i32 frames, i32& step, i32& repeat) {
    if (step < 1) step = 1;
    if (repeat < 1) repeat = 1;
    return frames > 0;
}

// The same-rate case, kept apart so the compiler can vectorise it. Its -O2 cost model pays for
// neither a run-time overlap check nor a scalar epilogue, hence restrict (the buffers never
// overlap; it does not survive inlining, hence noinline) and the runs of a fixed 16 frames.
template <class C>
[[gnu::noinline]] void ConvertOneToOne(const u8* __restrict source, u8* __restrict destination,
                                       size_t frames) {
    constexpr size_t kRun = 16;
    size_t i = 0;
    for (; frames - i >= kRun; i += kRun) {
        const u8* __restrict in = source + i * C::kIn;
        u8* __restrict out = destination + i * C::kOut;
        for (size_t j = 0; j < kRun; ++j) C::Frame(in + j * C::kIn, out + j * C::kOut);
    }
    for (; i < frames; ++i) C::Frame(source + i * C::kIn, destination + i * C::kOut);
}

template <class C>
void Convert(const u8* source, u8* destination, i32 frames, i32 step, i32 repeat) {
    if (!Sanitize(frames, step, repeat)) return;
    if (step == 1 && repeat == 1) {
        ConvertOneToOne<C>(source, destination, static_cast<size_t>(frames));
        return;
    }
    // A 64-bit index: i + step may pass INT32_MAX on the way out of the loop.
    for (i64 i = 0; i < frames; i += step) {
        u8 frame[C::kOut];
        C::Frame(source + static_cast<size_t>(i) * C::kIn, frame);
        destination = WriteRepeated<C::kOut>(destination, frame, repeat);
    }
}

// Rate only: the frames are copied as they are.
template <size_t Bytes>
void Resample(const u8* source, u8* destination, i32 frames, i32 step, i32 repeat) {
    if (!Sanitize(frames, step, repeat)) return;
    if (step == 1 && repeat == 1) {
        std::memcpy(destination, source, static_cast<size_t>(frames) * Bytes);
        return;
    }
    for (i64 i = 0; i < frames; i += step)
        destination = WriteRepeated<Bytes>(destination, source + static_cast<size_t>(i) * Bytes,
                                           repeat);
}

// Named source_output: bytes per sample, then m(ono) or s(tereo).
constexpr SampleConverter k1m_1s = Convert<Conversion<1, 1, 1, 2>>;
constexpr SampleConverter k1m_2m = Convert<Conversion<1, 1, 2, 1>>;
constexpr SampleConverter k1m_2s = Convert<Conversion<1, 1, 2, 2>>;
constexpr SampleConverter k1s_1m = Convert<Conversion<1, 2, 1, 1>>;
constexpr SampleConverter k1s_2m = Convert<Conversion<1, 2, 2, 1>>;
constexpr SampleConverter k1s_2s = Convert<Conversion<1, 2, 2, 2>>;
constexpr SampleConverter k2m_2s = Convert<Conversion<2, 1, 2, 2>>;
constexpr SampleConverter k2m_1m = Convert<Conversion<2, 1, 1, 1>>;
constexpr SampleConverter k2m_1s = Convert<Conversion<2, 1, 1, 2>>;
constexpr SampleConverter k2s_2m = Convert<Conversion<2, 2, 2, 1>>;
constexpr SampleConverter k2s_1m = Convert<Conversion<2, 2, 1, 1>>;
constexpr SampleConverter k2s_1s = Convert<Conversion<2, 2, 1, 2>>;

bool Handled(const SampleFormat& f) {
    return (f.channels == 1 || f.channels == 2) && (f.bits == 8 || f.bits == 16);
}

}  // namespace

const SampleConverter kSampleConverters[kSampleConverterCount] = {
    k1m_1s, k1m_2m, k1m_2s, k1s_1m, k1s_2m, k1s_2s,
    k2m_2s, k2m_1m, k2m_1s, k2s_2m, k2s_1m, k2s_1s,
    k1m_1s, k1m_2m, k1m_2s, k1s_1m, k1s_2m, k1s_2s,
    k2m_2s, k2m_1m, k2m_1s, k2s_2m, k2s_1m, k2s_1s,
    Resample<1>, Resample<2>, Resample<2>, Resample<4>,
};

int ChooseConverter(const SampleFormat& native, const SampleFormat& output) {
    const bool sameRate = native.rate == output.rate;
    const bool sameBits = native.bits == output.bits;
    const bool sameChannels = native.channels == output.channels;
    if (sameBits && sameChannels && sameRate) return kSamplePassThrough;
    if (!Handled(native) || !Handled(output)) return kSampleUnsupported;
    if (sameBits && sameChannels) return 24 + (native.channels - 1) + 2 * (native.bits / 8 - 1);
    // The source's group of three: 0 (8 mono), 3 (8 stereo), 6 (16 mono), 9 (16 stereo). Within a
    // group the channel change alone comes first, then the depth change to mono, then to stereo.
    int entry = 3 * (native.channels + 2 * native.bits / 8) - 9;
    if (!sameBits) entry += output.channels == 1 ? 1 : 2;
    return sameRate ? entry + 12 : entry;
}

void RateFactors(const SampleFormat& native, const SampleFormat& output, i32* step, i32* repeat) {
    i32 s = 1, r = 1;
    if (native.rate > 0 && output.rate > 0) {
        if (output.rate > native.rate) r = output.rate / native.rate;
        else s = native.rate / output.rate;
    }
    if (step) *step = s;
    if (repeat) *repeat = r;
}

u64 ConvertedSize(i32 frames, i32 step, i32 repeat, const SampleFormat& output) {
    if (!Handled(output) || !Sanitize(frames, step, repeat)) return 0;
    // At most (2^31 - 1)^2 x 4 < 2^64.
    const u64 kept = (static_cast<u64>(frames) + static_cast<u64>(step) - 1) / static_cast<u64>(step);
    const u64 frameBytes = static_cast<u64>(output.channels) * static_cast<u64>(output.bits / 8);
    return kept * static_cast<u64>(repeat) * frameBytes;
}

}  // namespace korvel
