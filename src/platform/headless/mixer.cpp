#include "platform/headless/mixer.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KORVEL_MIX_SSE41 1
#endif

namespace plat::headless::mix {

std::int32_t GainOfAttenuation(long hundredthsDb) {
    if (hundredthsDb <= -10000) return 0;
    if (hundredthsDb >= 0) return kUnityGain;
    return static_cast<std::int32_t>(std::lround(kUnityGain * std::pow(10.0, static_cast<double>(hundredthsDb) / 2000.0)));
}

void PanGains(long volume, long pan, std::int32_t* left, std::int32_t* right) {
    *left = GainOfAttenuation(volume - std::max(0L, pan));
    *right = GainOfAttenuation(volume + std::min(0L, pan));
}

std::uint64_t StepOf(std::uint32_t frequency, std::uint32_t outputRate) {
    return outputRate == 0 ? 0 : (static_cast<std::uint64_t>(frequency) << 32) / outputRate;
}

namespace {

// One sample as a 16-bit value.
inline std::int32_t Sample(const std::uint8_t* p, int bits) {
    switch (bits) {
    case 8: return (static_cast<std::int32_t>(p[0]) - 128) * 256;
    case 16: return static_cast<std::int16_t>(p[0] | (p[1] << 8));
    case 24: return static_cast<std::int16_t>(p[1] | (p[2] << 8));
    default: return static_cast<std::int16_t>(p[2] | (p[3] << 8));
    }
}

// The interpolated value between a and b at fraction f (0..32767 of one frame). Every routine
// uses this exact expression, so they agree to the bit.
inline std::int32_t Lerp(std::int32_t a, std::int32_t b, std::int32_t f) { return a + (((b - a) * f) >> 15); }
inline std::int32_t Fraction(std::uint64_t position) { return static_cast<std::int32_t>((position >> 17) & 0x7FFF); }

inline void Add(std::int32_t* acc, int outChannels, std::int32_t l, std::int32_t r, const Voice& v) {
    const std::int32_t left = (l * v.gainLeft) >> 16;
    const std::int32_t right = (r * v.gainRight) >> 16;
    if (outChannels == 1) {
        acc[0] += (left + right) >> 1;
    } else {
        acc[0] += left;
        acc[1] += right;
    }
}

// The frame after `index`: the first for a looping buffer, the same one at the end otherwise.
inline std::uint32_t NextFrame(const Voice& v, std::uint32_t index) {
    if (index + 1 < v.frames) return index + 1;
    return v.looping ? 0 : index;
}

// Steps the position one output frame on; false when a voice without looping ran off its end.
inline bool Advance(Voice& v) {
    v.position += v.step;
    const std::uint64_t end = static_cast<std::uint64_t>(v.frames) << 32;
    if (v.position < end) return true;
    if (v.looping) {
        v.position %= end;
        return true;
    }
    v.position = end;
    v.finished = true;
    return false;
}

// One frame of any format, bounds checked.
inline void MixOneFrame(Voice& v, std::int32_t* acc, int outChannels) {
    const int bytes = v.bits / 8;
    const std::uint32_t index = static_cast<std::uint32_t>(v.position >> 32);
    const std::uint32_t next = NextFrame(v, index);
    const std::uint8_t* a = v.data + static_cast<std::size_t>(index) * bytes * v.channels;
    const std::uint8_t* b = v.data + static_cast<std::size_t>(next) * bytes * v.channels;
    const std::int32_t f = Fraction(v.position);
    const std::int32_t l = Lerp(Sample(a, v.bits), Sample(b, v.bits), f);
    const std::int32_t r = v.channels == 1 ? l : Lerp(Sample(a + bytes, v.bits), Sample(b + bytes, v.bits), f);
    Add(acc, outChannels, l, r, v);
}

// The inner stretch of a routine: `run` output frames from pos on, each frame's successor inside
// the buffer. Moves pos on by run steps.
template <int Bits, int Channels>
void MixRun(const std::uint8_t* data, std::uint64_t& pos, std::uint64_t step, std::int32_t gl, std::int32_t gr,
            std::int32_t* acc, std::size_t run) {
    constexpr int kFrameBytes = Bits / 8 * Channels;
    for (std::size_t i = 0; i < run; ++i) {
        const std::uint8_t* a = data + (pos >> 32) * kFrameBytes;
        const std::int32_t f = Fraction(pos);
        std::int32_t l, r;
        if constexpr (Bits == 16) {
            const auto* s = reinterpret_cast<const std::int16_t*>(a);
            l = Lerp(s[0], s[Channels], f);
            r = Channels == 1 ? l : Lerp(s[1], s[3], f);
        } else {
            l = Lerp((a[0] - 128) * 256, (a[Channels] - 128) * 256, f);
            r = Channels == 1 ? l : Lerp((a[1] - 128) * 256, (a[3] - 128) * 256, f);
        }
        acc[0] += (l * gl) >> 16;
        acc[1] += (r * gr) >> 16;
        acc += 2;
        pos += step;
    }
}

#if KORVEL_MIX_SSE41
// 16-bit stereo, two output frames at a time in 32-bit lanes: the same expressions as Lerp and
// the gain, so the same values.
__attribute__((target("sse4.1"))) void MixRunS16StereoSse41(const std::uint8_t* data, std::uint64_t& pos,
                                                             std::uint64_t step, std::int32_t gl, std::int32_t gr,
                                                             std::int32_t* acc, std::size_t run) {
    const __m128i gain = _mm_setr_epi32(gl, gr, gl, gr);
    std::size_t i = 0;
    for (; i + 2 <= run; i += 2) {
        const std::uint64_t p0 = pos, p1 = pos + step;
        pos += 2 * step;
        // Each load: a frame and the one after it (L, R, L', R').
        const __m128i x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(data + (p0 >> 32) * 4));
        const __m128i x1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(data + (p1 >> 32) * 4));
        const __m128i x = _mm_unpacklo_epi32(x0, x1);  // frame 0, frame 1, their successors
        const __m128i a = _mm_cvtepi16_epi32(x);
        const __m128i b = _mm_cvtepi16_epi32(_mm_srli_si128(x, 8));
        const std::int32_t f0 = Fraction(p0), f1 = Fraction(p1);
        const __m128i f = _mm_setr_epi32(f0, f0, f1, f1);
        __m128i value = _mm_add_epi32(a, _mm_srai_epi32(_mm_mullo_epi32(_mm_sub_epi32(b, a), f), 15));
        value = _mm_srai_epi32(_mm_mullo_epi32(value, gain), 16);
        auto* out = reinterpret_cast<__m128i*>(acc + 2 * i);
        _mm_storeu_si128(out, _mm_add_epi32(_mm_loadu_si128(out), value));
    }
    if (i < run) MixRun<16, 2>(data, pos, step, gl, gr, acc + 2 * i, run - i);
}

void MixRunS16StereoVector(const std::uint8_t* data, std::uint64_t& pos, std::uint64_t step, std::int32_t gl,
                           std::int32_t gr, std::int32_t* acc, std::size_t run) {
    MixRunS16StereoSse41(data, pos, step, gl, gr, acc, run);
}
#endif

using RunRoutine = void (*)(const std::uint8_t*, std::uint64_t&, std::uint64_t, std::int32_t, std::int32_t,
                            std::int32_t*, std::size_t);

// Sources of 8 or 16 bits, one or two channels, into a stereo output: the stretch of frames that
// stays clear of the buffer's last frame runs without bounds checks or wrap tests.
template <int Bits, int Channels, RunRoutine Run = MixRun<Bits, Channels>>
void MixFast(Voice& v, std::int32_t* acc, std::size_t count) {
    const std::uint64_t safeEnd = static_cast<std::uint64_t>(v.frames - 1) << 32;  // index + 1 stays inside
    const std::int32_t gl = v.gainLeft, gr = v.gainRight;
    while (count > 0 && !v.finished) {
        if (v.position >= safeEnd) {
            MixOneFrame(v, acc, 2);
            acc += 2;
            --count;
            Advance(v);
            continue;
        }
        const std::uint64_t room = (safeEnd - v.position + v.step - 1) / v.step;
        const std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(room, count));
        std::uint64_t pos = v.position;
        const std::uint64_t step = v.step;
        Run(v.data, pos, step, gl, gr, acc, run);
        acc += 2 * run;
        // The last step may pass the end: wrap or finish as Advance would have.
        v.position = pos - step;
        Advance(v);
        count -= run;
    }
}

using MixRoutine = void (*)(Voice&, std::int32_t*, std::size_t);

bool HasSse41() {
#if KORVEL_MIX_SSE41
    static const bool has = __builtin_cpu_supports("sse4.1");
    return has;
#else
    return false;
#endif
}

struct Route {
    int bits, channels, outChannels;
    bool needsSse41;
    MixRoutine routine;
};
// Which routine mixes which source into which output, the first that fits; anything not listed
// takes the reference.
constexpr Route kRoutes[] = {
#if KORVEL_MIX_SSE41
    {16, 2, 2, true, MixFast<16, 2, MixRunS16StereoVector>},
#endif
    {16, 2, 2, false, MixFast<16, 2>},
    {16, 1, 2, false, MixFast<16, 1>},
    {8, 2, 2, false, MixFast<8, 2>},
    {8, 1, 2, false, MixFast<8, 1>},
};

}  // namespace

void MixVoiceReference(Voice& v, std::int32_t* acc, std::size_t count, int outChannels) {
    for (std::size_t i = 0; i < count && !v.finished; ++i) {
        MixOneFrame(v, acc + i * outChannels, outChannels);
        Advance(v);
    }
}

void MixVoice(Voice& v, std::int32_t* acc, std::size_t count, int outChannels) {
    if (v.finished || v.frames == 0 || v.step == 0) return;
    // The fast routines read 16-bit samples in place.
    const bool aligned = (reinterpret_cast<std::uintptr_t>(v.data) & 1) == 0;
    for (const Route& r : kRoutes) {
        if (r.bits == v.bits && r.channels == v.channels && r.outChannels == outChannels && (aligned || v.bits == 8) &&
            (!r.needsSse41 || HasSse41())) {
            r.routine(v, acc, count);
            return;
        }
    }
    MixVoiceReference(v, acc, count, outChannels);
}

void Skip(Voice& v, std::size_t count) {
    if (v.finished || v.frames == 0) return;
    const std::uint64_t end = static_cast<std::uint64_t>(v.frames) << 32;
    const unsigned __int128 moved = static_cast<unsigned __int128>(v.step) * count + v.position;
    if (moved < end) {
        v.position = static_cast<std::uint64_t>(moved);
    } else if (v.looping) {
        v.position = static_cast<std::uint64_t>(moved % end);
    } else {
        v.position = end;
        v.finished = true;
    }
}

void Store(const std::int32_t* acc, std::size_t count, int accChannels, std::uint8_t* out, int bits, int channels) {
    const int bytes = bits / 8;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t* frame = acc + i * accChannels;
        for (int c = 0; c < channels; ++c) {
            std::int32_t v;
            if (channels == 1 && accChannels == 2) v = (frame[0] + frame[1]) >> 1;
            else v = c < accChannels ? frame[c] : 0;
            v = std::clamp(v, -32768, 32767);
            switch (bits) {
            case 8: *out = static_cast<std::uint8_t>((v >> 8) + 128); break;
            case 16: out[0] = static_cast<std::uint8_t>(v); out[1] = static_cast<std::uint8_t>(v >> 8); break;
            case 24: out[0] = 0; out[1] = static_cast<std::uint8_t>(v); out[2] = static_cast<std::uint8_t>(v >> 8); break;
            default: out[0] = out[1] = 0; out[2] = static_cast<std::uint8_t>(v); out[3] = static_cast<std::uint8_t>(v >> 8); break;
            }
            out += bytes;
        }
    }
}

}  // namespace plat::headless::mix
