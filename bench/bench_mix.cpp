// The DirectSound mixer of the Linux platform against SDL_mixer on the same 32 channels.
//
// Each channel loops one second of 16-bit stereo 44.1 kHz sound at its own volume and pan; here
// each also plays at a changed frequency (0.9 to 1.1 times its rate, linearly interpolated), which
// SDL_mixer cannot do per channel, so the mixer does more work per frame than its peer. Both mix
// into 16-bit stereo 44.1 kHz in blocks of 1024 frames.
//
// SDL_mixer runs as it runs in a program: Mix_OpenAudio on SDL's disk driver writing to /dev/null
// with no delay between blocks (SDL_DISKAUDIODELAY=0), so its audio thread mixes as fast as it can;
// Mix_Volume and Mix_SetPanning per channel, chunks already in the device format (no conversion).
// A post-mix hook counts frames and stamps the times; its rate is frames over the time between
// the first and last block of a round. The platform mixer is timed on the same number of frames
// in this thread, while SDL's device is paused. Rounds alternate; the figures are the medians.
//
// frames_per_s: output frames mixed per second (all 32 channels). x_sdl_mixer: the mixer's rate
// over SDL_mixer's (above 1 = faster).
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "platform/headless/mixer.h"

namespace {

namespace mix = plat::headless::mix;
using Clock = std::chrono::steady_clock;

constexpr int kVoices = 32;
constexpr int kRate = 44100;
constexpr std::size_t kBlock = 1024;
constexpr std::uint64_t kFramesPerRound = 44100 * 20;
constexpr int kRounds = 7;

struct Channel {
    std::vector<std::int16_t> samples;  // one second, stereo
    long volume, pan;                    // hundredths of a decibel
    std::uint32_t frequency;
};

std::vector<Channel> MakeChannels() {
    std::mt19937 rng(7);
    std::vector<Channel> channels(kVoices);
    for (int v = 0; v < kVoices; ++v) {
        Channel& c = channels[v];
        c.samples.resize(2 * kRate);
        const double hz = 110.0 * (v + 1);
        for (int i = 0; i < kRate; ++i) {
            c.samples[2 * i] = static_cast<std::int16_t>(3000 * std::sin(2 * M_PI * hz * i / kRate));
            c.samples[2 * i + 1] = static_cast<std::int16_t>(3000 * std::cos(2 * M_PI * hz * i / kRate));
        }
        c.volume = -std::uniform_int_distribution<long>(0, 2000)(rng);
        c.pan = std::uniform_int_distribution<long>(-3000, 3000)(rng);
        c.frequency = static_cast<std::uint32_t>(kRate * std::uniform_real_distribution<double>(0.9, 1.1)(rng));
    }
    return channels;
}

// The platform mixer: seconds for `frames` frames, with the fast routines or the plain one.
double TimeMixer(const std::vector<Channel>& channels, std::vector<mix::Voice>& voices, std::uint64_t frames, bool plain) {
    std::vector<std::int32_t> acc(kBlock * 2);
    std::vector<std::int16_t> out(kBlock * 2);
    const auto start = Clock::now();
    for (std::uint64_t done = 0; done < frames; done += kBlock) {
        std::fill(acc.begin(), acc.end(), 0);
        for (mix::Voice& v : voices) {
            if (plain) mix::MixVoiceReference(v, acc.data(), kBlock, 2);
            else mix::MixVoice(v, acc.data(), kBlock, 2);
        }
        mix::Store(acc.data(), kBlock, 2, reinterpret_cast<std::uint8_t*>(out.data()), 16, 2);
    }
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    volatile std::int16_t sink = out[7];
    (void)sink;
    (void)channels;
    return s;
}

std::atomic<std::uint64_t> gSdlFrames{0};
std::atomic<std::int64_t> gFirstNs{0}, gLastNs{0};
std::atomic<std::uint64_t> gRoundTarget{0};

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void PostMix(void*, Uint8*, int len) {
    const std::uint64_t before = gSdlFrames.fetch_add(static_cast<std::uint64_t>(len) / 4);
    if (before == 0) gFirstNs = NowNs();
    if (before < gRoundTarget.load()) gLastNs = NowNs();
}

// SDL_mixer: seconds for `frames` frames, measured between its first and last block of the round
// (the first block's own time is left out, so the frames counted are those after it).
double TimeSdlMixer(std::uint64_t frames) {
    gSdlFrames = 0;
    gRoundTarget = frames + kBlock;
    SDL_PauseAudio(0);
    while (gSdlFrames.load() < frames + kBlock) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    SDL_PauseAudio(1);
    return static_cast<double>(gLastNs.load() - gFirstNs.load()) / 1e9;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    const std::vector<Channel> channels = MakeChannels();

    if (SDL_Init(SDL_INIT_AUDIO) != 0 || Mix_OpenAudio(kRate, AUDIO_S16SYS, 2, static_cast<int>(kBlock)) != 0) {
        std::fprintf(stderr, "bench_mix: SDL_mixer does not open (%s)\n", SDL_GetError());
        return 1;
    }
    SDL_PauseAudio(1);
    Mix_AllocateChannels(kVoices);
    std::vector<Mix_Chunk*> chunks;
    for (int v = 0; v < kVoices; ++v) {
        const Channel& c = channels[v];
        Mix_Chunk* chunk = Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(const_cast<std::int16_t*>(c.samples.data())),
                                             static_cast<Uint32>(c.samples.size() * 2));
        chunks.push_back(chunk);
        // The same levels: volume as a fraction of 128, pan as SDL_mixer's 0..255 per side.
        std::int32_t l = 0, r = 0;
        mix::PanGains(0, c.pan, &l, &r);
        Mix_Volume(v, static_cast<int>(std::lround(128.0 * mix::GainOfAttenuation(c.volume) / mix::kUnityGain)));
        Mix_SetPanning(v, static_cast<Uint8>(255 * l / mix::kUnityGain), static_cast<Uint8>(255 * r / mix::kUnityGain));
        Mix_PlayChannel(v, chunk, -1);
    }
    Mix_SetPostMix(PostMix, nullptr);

    std::vector<mix::Voice> voices(kVoices), plainVoices;
    for (int v = 0; v < kVoices; ++v) {
        const Channel& c = channels[v];
        mix::Voice& m = voices[v];
        m.data = reinterpret_cast<const std::uint8_t*>(c.samples.data());
        m.frames = kRate;
        m.bits = 16;
        m.channels = 2;
        m.step = mix::StepOf(c.frequency, kRate);
        m.looping = true;
        mix::PanGains(c.volume, c.pan, &m.gainLeft, &m.gainRight);
    }
    plainVoices = voices;

    std::vector<double> fast, plain, sdl;
    for (int round = 0; round < kRounds; ++round) {
        fast.push_back(kFramesPerRound / TimeMixer(channels, voices, kFramesPerRound, false));
        sdl.push_back(kFramesPerRound / TimeSdlMixer(kFramesPerRound));
        plain.push_back(kFramesPerRound / TimeMixer(channels, plainVoices, kFramesPerRound / 4, true) / 4);
    }
    const double f = Median(fast), p = Median(plain), s = Median(sdl);
    std::printf("32 voices, 16-bit stereo 44.1 kHz, volume + pan (+ changed frequency for the mixer), %d rounds, medians\n", kRounds);
    std::printf("%-24s %14s %12s\n", "mixer", "frames_per_s", "x_sdl_mixer");
    std::printf("%-24s %14.0f %12.2f\n", "korvel (fast routines)", f, f / s);
    std::printf("%-24s %14.0f %12.2f\n", "korvel (plain routine)", p, p / s);
    std::printf("%-24s %14.0f %12.2f\n", "SDL_mixer", s, 1.0);
    Mix_CloseAudio();
    SDL_Quit();
    return 0;
}
