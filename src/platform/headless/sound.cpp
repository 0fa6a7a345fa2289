// DirectSound and the multimedia timer of the headless platform. Buffers hold their bytes; a
// playing buffer's cursor is computed from the audio clock (the time since it was started or last
// moved, at its frequency times its block size), so a buffer plays at the speed real hardware
// would. The timers call back on threads of their own in real time, or from AdvanceAudioClock when
// the clock is manual (see headless_sound_control.h).
//
// The mix: every playing secondary buffer (and the MIDI synthesiser, synth.h) is mixed into the
// primary buffer's format (mixer.h). Live, SDL's audio thread pulls the mix as the device needs
// it. Headless, the mix is brought up to the audio clock before anything changes what it would
// hear (play, stop, a write through Lock, volume, pan, frequency, position) and when the manual
// clock moves, so the result depends on the program alone. Nobody listening (no live device, no
// KORVEL_AUDIO_CAPTURE file, no test's tap), voices only move on. The mix takes the primary
// format whenever nothing sounds; while a capture file or a tap records, it keeps the format they
// started with.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/headless/live_mode.h"
#include "platform/headless/mix_engine.h"
#include "platform/headless/mixer.h"
#include "platform/headless/synth.h"
#include "platform/headless_sound_control.h"
#include "platform/plat_sound.h"

namespace plat {
namespace {

using Micros = std::int64_t;

constexpr HRESULT kAlreadyInitialized = static_cast<HRESULT>(0x88780082);
constexpr DWORD kSpeakerStereo = 4;  // DSSPEAKER_STEREO
// How far the write cursor runs ahead of a playing buffer's play cursor.
constexpr DWORD kWriteLeadMs = 10;

// --- the audio clock ---

std::atomic<bool> gManualClock{false};
std::atomic<Micros> gManualNow{0};

Micros RealNow() {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
}

// The clock's reading goes on across a switch of mode: offset makes the real clock continue from
// where the manual one stood, and the manual one starts from the real reading.
std::atomic<Micros> gRealOffset{0};

Micros Now() { return gManualClock.load() ? gManualNow.load() : RealNow() + gRealOffset.load(); }

// --- DirectSound objects ---

std::mutex gSoundMutex;  // every buffer's and device's state
std::atomic<bool> gDeviceAvailable{true};
std::atomic<std::size_t> gLiveSoundObjects{0};

struct Samples {
    std::vector<BYTE> bytes;
};

class Device;

// Brings the mix up to the audio clock (headless); under gSoundMutex.
void PumpLocked();
// The mix is brought up to the clock (headless), rather than pulled ahead of it by a device.
std::atomic<bool> gMixTrailsClock{true};

// The format of the primary buffer made or set last: what the mix takes when nothing sounds.
WAVEFORMATEX gPrimaryFormat{WAVE_FORMAT_PCM, 2, 22050, 44100, 2, 8, 0};

class Buffer final : public IDirectSoundBuffer {
public:
    Buffer(Device* device, bool primary, DWORD flags, std::shared_ptr<Samples> samples, const WAVEFORMATEX& format);

    HRESULT PLAT_STDCALL QueryInterface(const GUID&, void** object) override {
        if (object != nullptr) *object = nullptr;
        return DSERR_NOINTERFACE;
    }
    ULONG PLAT_STDCALL AddRef() override { return ++refs_; }
    ULONG PLAT_STDCALL Release() override;

    HRESULT PLAT_STDCALL GetCaps(void* caps) override {
        struct Caps {
            DWORD dwSize, dwFlags, dwBufferBytes, dwUnlockTransferRate, dwPlayCpuOverheadPercent;
        };
        auto* out = static_cast<Caps*>(caps);
        if (out == nullptr || out->dwSize != sizeof(Caps)) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> guard(gSoundMutex);
        out->dwFlags = flags_ | DSBCAPS_LOCSOFTWARE;
        out->dwBufferBytes = Size();
        out->dwUnlockTransferRate = 0;
        out->dwPlayCpuOverheadPercent = 0;
        return DS_OK;
    }

    HRESULT PLAT_STDCALL GetCurrentPosition(DWORD* play, DWORD* write) override {
        std::lock_guard<std::mutex> guard(gSoundMutex);
        PumpLocked();  // the mix catches up before it is held to the cursor
        Settle();
        const DWORD cursor = cursor_;
        if (play != nullptr) *play = cursor;
        if (write != nullptr) {
            DWORD lead = 0;
            if (playing_ && Size() > 0) lead = std::min<DWORD>(AlignDown(BytesPerSecond() * kWriteLeadMs / 1000), Size() - 1);
            *write = Size() > 0 ? (cursor + lead) % Size() : 0;
        }
        return DS_OK;
    }

    HRESULT PLAT_STDCALL GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) override {
        if (format == nullptr && written == nullptr) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> guard(gSoundMutex);
        if (format == nullptr) {
            *written = sizeof(WAVEFORMATEX);
            return DS_OK;
        }
        const DWORD n = std::min<DWORD>(size, sizeof(WAVEFORMATEX));
        std::memcpy(format, &format_, n);
        if (written != nullptr) *written = n;
        return DS_OK;
    }

    HRESULT PLAT_STDCALL GetVolume(LONG* volume) override {
        if (volume == nullptr) return DSERR_INVALIDPARAM;
        if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
        std::lock_guard<std::mutex> guard(gSoundMutex);
        *volume = volume_;
        return DS_OK;
    }
    HRESULT PLAT_STDCALL GetPan(LONG* pan) override {
        if (pan == nullptr) return DSERR_INVALIDPARAM;
        if (!(flags_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
        std::lock_guard<std::mutex> guard(gSoundMutex);
        *pan = pan_;
        return DS_OK;
    }
    HRESULT PLAT_STDCALL GetFrequency(DWORD* frequency) override {
        if (frequency == nullptr) return DSERR_INVALIDPARAM;
        if (primary_ || !(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
        std::lock_guard<std::mutex> guard(gSoundMutex);
        *frequency = frequency_;
        return DS_OK;
    }

    HRESULT PLAT_STDCALL GetStatus(DWORD* status) override {
        if (status == nullptr) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> guard(gSoundMutex);
        PumpLocked();
        Settle();
        *status = lost_ ? DSBSTATUS_BUFFERLOST : (playing_ ? DSBSTATUS_PLAYING | (looping_ ? DSBSTATUS_LOOPING : 0) : 0);
        return DS_OK;
    }

    HRESULT PLAT_STDCALL Initialize(IDirectSound*, const DSBUFFERDESC*) override { return kAlreadyInitialized; }

    HRESULT PLAT_STDCALL Lock(DWORD offset, DWORD bytes, void** first, DWORD* firstBytes, void** second,
                              DWORD* secondBytes, DWORD flags) override {
        if (first == nullptr || firstBytes == nullptr) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> guard(gSoundMutex);
        if (primary_) return DSERR_PRIOLEVELNEEDED;  // only DSSCL_WRITEPRIMARY writes the primary
        if (lost_) return DSERR_BUFFERLOST;
        PumpLocked();  // what plays up to now is heard before it is overwritten
        Settle();
        const DWORD size = Size();
        if (flags & DSBLOCK_FROMWRITECURSOR) {
            DWORD lead = 0;
            if (playing_) lead = std::min<DWORD>(AlignDown(BytesPerSecond() * kWriteLeadMs / 1000), size - 1);
            offset = (cursor_ + lead) % size;
        }
        if (flags & DSBLOCK_ENTIREBUFFER) bytes = size;
        if (offset >= size || bytes > size || bytes == 0) return DSERR_INVALIDPARAM;
        BYTE* data = samples_->bytes.data();
        *first = data + offset;
        if (offset + bytes > size) {
            *firstBytes = size - offset;
            if (second != nullptr) *second = data;
            if (secondBytes != nullptr) *secondBytes = bytes - (size - offset);
        } else {
            *firstBytes = bytes;
            if (second != nullptr) *second = nullptr;
            if (secondBytes != nullptr) *secondBytes = 0;
        }
        return DS_OK;
    }

    HRESULT PLAT_STDCALL Play(DWORD, DWORD, DWORD flags) override {
        std::lock_guard<std::mutex> guard(gSoundMutex);
        if (lost_) return DSERR_BUFFERLOST;
        PumpLocked();
        Settle();
        Anchor();
        if (!playing_ || mixDone_) {
            mixPosition_ = static_cast<std::uint64_t>(cursor_ / Block()) << 32;
            mixDone_ = false;
        }
        playing_ = true;
        looping_ = primary_ || (flags & DSBPLAY_LOOPING) != 0;
        return DS_OK;
    }

    HRESULT PLAT_STDCALL SetCurrentPosition(DWORD position) override {
        std::lock_guard<std::mutex> guard(gSoundMutex);
        if (primary_) return DSERR_INVALIDCALL;
        PumpLocked();
        Settle();
        cursor_ = AlignDown(position % Size());  // past the end wraps, as the system's do
        Anchor();
        mixPosition_ = static_cast<std::uint64_t>(cursor_ / Block()) << 32;
        mixDone_ = false;
        return DS_OK;
    }

    HRESULT PLAT_STDCALL SetFormat(const WAVEFORMATEX* format) override;

    HRESULT PLAT_STDCALL SetVolume(LONG volume) override {
        if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
        if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> guard(gSoundMutex);
        PumpLocked();
        volume_ = volume;
        return DS_OK;
    }
    HRESULT PLAT_STDCALL SetPan(LONG pan) override {
        if (!(flags_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
        if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> guard(gSoundMutex);
        PumpLocked();
        pan_ = pan;
        return DS_OK;
    }
    HRESULT PLAT_STDCALL SetFrequency(DWORD frequency) override {
        if (primary_ || !(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
        if (frequency == DSBFREQUENCY_ORIGINAL) frequency = format_.nSamplesPerSec;
        if (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> guard(gSoundMutex);
        PumpLocked();
        Settle();
        Anchor();  // the bytes played so far stay counted at the old speed
        frequency_ = frequency;
        return DS_OK;
    }

    HRESULT PLAT_STDCALL Stop() override {
        std::lock_guard<std::mutex> guard(gSoundMutex);
        PumpLocked();
        Settle();
        playing_ = false;
        looping_ = false;
        return DS_OK;
    }

    HRESULT PLAT_STDCALL Unlock(void* first, DWORD firstBytes, void* second, DWORD secondBytes) override {
        std::lock_guard<std::mutex> guard(gSoundMutex);
        if (primary_) return DSERR_PRIOLEVELNEEDED;
        if (!Inside(first, firstBytes) || (second != nullptr && !Inside(second, secondBytes)))
            return DSERR_INVALIDPARAM;
        return DS_OK;
    }

    HRESULT PLAT_STDCALL Restore() override {
        std::lock_guard<std::mutex> guard(gSoundMutex);
        lost_ = false;
        return DS_OK;
    }

    // Under gSoundMutex.
    void Lose() {
        if (primary_) return;
        Settle();
        playing_ = looping_ = false;
        lost_ = true;
    }
    bool IsPrimary() const { return primary_; }
    DWORD Flags() const { return flags_; }
    std::shared_ptr<Samples> SharedSamples() const { return samples_; }
    const WAVEFORMATEX& Format() const { return format_; }

    // The mixer's side, under gSoundMutex. The mix keeps a position of its own (with the fraction
    // of a frame the cursor has no room for); it starts from the cursor at Play and
    // SetCurrentPosition, and a reading of the cursor finds it at or past the cursor
    // (KeepMixAtCursor).
    bool Sounding() const { return playing_ && !lost_ && !mixDone_ && !primary_ && Size() > 0; }
    // Adds (or, with acc null, only moves on by) `count` frames of a mix at `rate`.
    void MixInto(std::int32_t* acc, std::size_t count, int outChannels, DWORD rate) {
        headless::mix::Voice v;
        v.data = samples_->bytes.data();
        v.frames = Size() / Block();
        v.bits = format_.wBitsPerSample;
        v.channels = format_.nChannels;
        v.position = mixPosition_;
        v.step = headless::mix::StepOf(frequency_, rate);
        v.looping = looping_;
        if (outChannels == 1) {
            v.gainLeft = v.gainRight = headless::mix::GainOfAttenuation(volume_);
        } else {
            headless::mix::PanGains(volume_, pan_, &v.gainLeft, &v.gainRight);
        }
        if (acc != nullptr) headless::mix::MixVoice(v, acc, count, outChannels);
        else headless::mix::Skip(v, count);
        mixPosition_ = v.position;
        mixDone_ = v.finished;
    }

private:
    DWORD Size() const { return static_cast<DWORD>(samples_->bytes.size()); }
    DWORD Block() const { return format_.nBlockAlign ? format_.nBlockAlign : 1; }
    DWORD AlignDown(DWORD bytes) const { return bytes - bytes % Block(); }
    DWORD BytesPerSecond() const { return frequency_ * Block(); }

    // Brings cursor_ up to the clock: a buffer that ran off its end without looping stops there
    // and, as the system's do, goes back to the start. Counted from the anchor each time (whole
    // blocks of the time since), so readings lose nothing to rounding.
    void Settle() {
        if (!playing_ || primary_ || Size() == 0) return;
        const Micros elapsed = std::max<Micros>(0, Now() - anchorTime_);
        const auto advanced = static_cast<unsigned __int128>(elapsed) * BytesPerSecond() / 1000000u;
        const auto end = static_cast<unsigned __int128>(anchorCursor_) + advanced / Block() * Block();
        if (end < Size()) {
            cursor_ = static_cast<DWORD>(end);
        } else if (looping_) {
            cursor_ = static_cast<DWORD>(end % Size());
        } else {
            cursor_ = 0;
            playing_ = false;
            return;
        }
        KeepMixAtCursor();
    }
    // The mix counts whole output frames from the one after Play, the cursor the time since Play:
    // the mix may trail the cursor by less than one output frame. A program may overwrite
    // everything behind the cursor, so a trailing mix is moved up to it (a jump of less than a
    // frame). Headless only: live, the mix runs ahead of the clock by the device's latency.
    void KeepMixAtCursor() {
        if (!gMixTrailsClock.load() || mixDone_) return;
        const std::uint64_t frames = Size() / Block();
        const std::uint64_t cursorFrame = cursor_ / Block();
        const std::uint64_t behind = (cursorFrame + frames - (mixPosition_ >> 32) % frames) % frames;
        if (behind != 0 && behind < frames / 2) mixPosition_ = cursorFrame << 32;
    }
    void Anchor() {
        anchorTime_ = Now();
        anchorCursor_ = cursor_;
    }
    bool Inside(const void* p, DWORD n) const {
        const BYTE* b = static_cast<const BYTE*>(p);
        const BYTE* start = samples_->bytes.data();
        return b != nullptr && b >= start && n <= Size() && static_cast<DWORD>(b - start) <= Size() - n;
    }

    std::atomic<ULONG> refs_{1};
    Device* device_;
    bool primary_;
    DWORD flags_;
    std::shared_ptr<Samples> samples_;
    WAVEFORMATEX format_;
    LONG volume_ = 0;
    LONG pan_ = 0;
    DWORD frequency_;
    bool playing_ = false;
    bool looping_ = false;
    bool lost_ = false;
    DWORD cursor_ = 0;
    Micros anchorTime_ = 0;   // when the cursor was last placed (Play, a new position or frequency)
    DWORD anchorCursor_ = 0;  // where
    std::uint64_t mixPosition_ = 0;  // source frames, 32.32 fixed point
    bool mixDone_ = false;           // the mix ran off the end of a buffer without looping
};

std::set<Buffer*>& LiveBuffers() {
    static std::set<Buffer*> live;
    return live;
}

bool ValidPcm(const WAVEFORMATEX* f) {
    if (f == nullptr || f->wFormatTag != WAVE_FORMAT_PCM) return false;
    if (f->nChannels < 1 || f->nChannels > 8) return false;
    if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16 && f->wBitsPerSample != 24 && f->wBitsPerSample != 32)
        return false;
    if (f->nSamplesPerSec < DSBFREQUENCY_MIN || f->nSamplesPerSec > DSBFREQUENCY_MAX) return false;
    return f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8;
}

class Device final : public IDirectSound {
public:
    Device() { ++gLiveSoundObjects; }

    HRESULT PLAT_STDCALL QueryInterface(const GUID&, void** object) override {
        if (object != nullptr) *object = nullptr;
        return DSERR_NOINTERFACE;
    }
    ULONG PLAT_STDCALL AddRef() override { return ++refs_; }
    ULONG PLAT_STDCALL Release() override {
        const ULONG left = --refs_;
        if (left == 0) {
            {
                std::lock_guard<std::mutex> guard(gSoundMutex);
                if (primary_ != nullptr) primary_->AddRef();  // dropped below, outside the lock
            }
            Buffer* primary = primary_;
            primary_ = nullptr;
            if (primary != nullptr) {
                primary->Release();  // the device's own reference
                primary->Release();
            }
            --gLiveSoundObjects;
            delete this;
        }
        return left;
    }

    HRESULT PLAT_STDCALL CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer,
                                           void* outer) override {
        if (buffer == nullptr) return DSERR_INVALIDPARAM;
        *buffer = nullptr;
        if (outer != nullptr) return DSERR_NOAGGREGATION;
        // The record of the first versions ends before guid3DAlgorithm.
        if (desc == nullptr || (desc->dwSize != sizeof(DSBUFFERDESC) && desc->dwSize != offsetof(DSBUFFERDESC, guid3DAlgorithm)))
            return DSERR_INVALIDPARAM;
        if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
            // A size is ignored; a format is refused.
            if (desc->lpwfxFormat != nullptr) return DSERR_INVALIDPARAM;
            if (desc->dwFlags & (DSBCAPS_STATIC | DSBCAPS_CTRLFREQUENCY)) return DSERR_INVALIDPARAM;
            std::lock_guard<std::mutex> guard(gSoundMutex);
            if (primary_ == nullptr) {
                // The documented starting format of the primary buffer: 22 kHz, 8 bits, stereo.
                const WAVEFORMATEX start{WAVE_FORMAT_PCM, 2, 22050, 44100, 2, 8, 0};
                primary_ = new (std::nothrow) Buffer(this, true, desc->dwFlags, std::make_shared<Samples>(), start);
                if (primary_ == nullptr) return DSERR_OUTOFMEMORY;
                gPrimaryFormat = start;
            }
            primary_->AddRef();
            *buffer = primary_;
            return DS_OK;
        }
        if (desc->lpwfxFormat == nullptr) return DSERR_INVALIDPARAM;
        if (desc->lpwfxFormat->wFormatTag != WAVE_FORMAT_PCM) return DSERR_BADFORMAT;
        if (!ValidPcm(desc->lpwfxFormat)) return DSERR_INVALIDPARAM;
        if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX) return DSERR_INVALIDPARAM;
        const DWORD block = desc->lpwfxFormat->nBlockAlign;
        const DWORD size = (desc->dwBufferBytes + block - 1) / block * block;
        auto samples = std::shared_ptr<Samples>(new (std::nothrow) Samples);
        if (samples == nullptr) return DSERR_OUTOFMEMORY;
        try {
            samples->bytes.assign(size, desc->lpwfxFormat->wBitsPerSample == 8 ? 0x80 : 0);
        } catch (const std::bad_alloc&) {
            return DSERR_OUTOFMEMORY;
        }
        std::lock_guard<std::mutex> guard(gSoundMutex);
        Buffer* made = new (std::nothrow) Buffer(this, false, desc->dwFlags, std::move(samples), *desc->lpwfxFormat);
        if (made == nullptr) return DSERR_OUTOFMEMORY;
        *buffer = made;
        return DS_OK;
    }

    HRESULT PLAT_STDCALL GetCaps(void* caps) override {
        auto* size = static_cast<DWORD*>(caps);
        constexpr DWORD kCapsSize = 96;  // DSCAPS
        if (size == nullptr || *size != kCapsSize) return DSERR_INVALIDPARAM;
        std::memset(size + 1, 0, kCapsSize - sizeof(DWORD));
        return DS_OK;
    }

    HRESULT PLAT_STDCALL DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) override {
        if (original == nullptr || duplicate == nullptr) return DSERR_INVALIDPARAM;
        *duplicate = nullptr;
        auto* from = static_cast<Buffer*>(original);
        std::lock_guard<std::mutex> guard(gSoundMutex);
        if (from->IsPrimary()) return DSERR_INVALIDCALL;
        Buffer* made = new (std::nothrow) Buffer(this, false, from->Flags(), from->SharedSamples(), from->Format());
        if (made == nullptr) return DSERR_OUTOFMEMORY;
        *duplicate = made;
        return DS_OK;
    }

    // Any level is taken, as the system takes it; only DSSCL_PRIORITY and above allow setting
    // the primary buffer's format.
    HRESULT PLAT_STDCALL SetCooperativeLevel(HWND, DWORD level) override {
        std::lock_guard<std::mutex> guard(gSoundMutex);
        level_ = level;
        return DS_OK;
    }
    HRESULT PLAT_STDCALL Compact() override { return DS_OK; }
    HRESULT PLAT_STDCALL GetSpeakerConfig(DWORD* config) override {
        if (config == nullptr) return DSERR_INVALIDPARAM;
        *config = kSpeakerStereo;
        return DS_OK;
    }
    HRESULT PLAT_STDCALL SetSpeakerConfig(DWORD) override { return DS_OK; }
    HRESULT PLAT_STDCALL Initialize(const GUID*) override { return kAlreadyInitialized; }

    // Under gSoundMutex.
    DWORD Level() const { return level_; }

private:
    ~Device() = default;

    std::atomic<ULONG> refs_{1};
    DWORD level_ = DSSCL_NORMAL;  // what a device has before SetCooperativeLevel
    Buffer* primary_ = nullptr;  // one reference held while the device lives
};

Buffer::Buffer(Device* device, bool primary, DWORD flags, std::shared_ptr<Samples> samples, const WAVEFORMATEX& format)
    : device_(device), primary_(primary), flags_(flags), samples_(std::move(samples)), format_(format),
      frequency_(format.nSamplesPerSec) {
    ++gLiveSoundObjects;
    LiveBuffers().insert(this);
}

ULONG PLAT_STDCALL Buffer::Release() {
    const ULONG left = --refs_;
    if (left == 0) {
        std::lock_guard<std::mutex> guard(gSoundMutex);
        if (Sounding()) PumpLocked();
        LiveBuffers().erase(this);
        --gLiveSoundObjects;
        delete this;
    }
    return left;
}

HRESULT PLAT_STDCALL Buffer::SetFormat(const WAVEFORMATEX* format) {
    if (!primary_) return DSERR_INVALIDCALL;
    if (format == nullptr) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(gSoundMutex);
    if (device_->Level() < DSSCL_PRIORITY) return DSERR_PRIOLEVELNEEDED;
    if (format->wFormatTag != WAVE_FORMAT_PCM) return DSERR_BADFORMAT;
    if (!ValidPcm(format)) return DSERR_INVALIDPARAM;
    format_ = *format;
    format_.cbSize = 0;
    format_.nAvgBytesPerSec = format_.nSamplesPerSec * format_.nBlockAlign;
    frequency_ = format_.nSamplesPerSec;
    gPrimaryFormat = format_;
    return DS_OK;
}


// --- the mix ---

void WriteLe(std::FILE* f, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
}

void LiveCallback(void*, Uint8* stream, int len);

// Everything under gSoundMutex.
struct Mix {
    bool started = false;
    WAVEFORMATEX format{};        // the mix's
    Micros anchor = 0;            // headless: the clock's reading at frame sinceAnchor 0
    std::uint64_t sinceAnchor = 0;
    std::uint64_t total = 0;      // every frame mixed, for the synthesiser's timing
    std::vector<std::int32_t> acc;
    std::vector<BYTE> out;

    // KORVEL_AUDIO_CAPTURE: opened at the first frame that sounds, then takes everything.
    std::string capturePath;
    std::FILE* capture = nullptr;
    WAVEFORMATEX captureFormat{};
    std::uint64_t captureBytes = 0, headerBytes = 0;

    bool tapping = false;
    WAVEFORMATEX tapFormat{};
    std::vector<BYTE> tap;

    // Live: SDL's device at a format of its choosing, fed through a converting stream from
    // 16-bit frames at the mix's rate and channels.
    bool live = false;
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec have{};
    SDL_AudioStream* stream = nullptr;
    DWORD streamRate = 0;
    WORD streamChannels = 0;
    std::vector<BYTE> live16;

    Mix() {
        LiveBuffers();      // made first, so it outlives the mix's last pump at exit
        headless::synth::Sounding();  // likewise
        const char* path = std::getenv("KORVEL_AUDIO_CAPTURE");
        if (path != nullptr) capturePath = path;
    }
    ~Mix() {
        if (device != 0) SDL_CloseAudioDevice(device);  // without the lock: its thread takes it
        std::lock_guard<std::mutex> guard(gSoundMutex);
        live = false;
        if (started) Pump();
        if (stream != nullptr) SDL_FreeAudioStream(stream);
        if (capture != nullptr) {
            WriteHeader();
            std::fclose(capture);
        }
    }

    bool Pinned() const { return capture != nullptr || tapping; }
    bool Listening() const { return live || tapping || !capturePath.empty(); }
    bool Audible() const {
        for (const Buffer* b : LiveBuffers())
            if (b->Sounding()) return true;
        return headless::synth::Sounding();
    }

    void Start() {
        if (started) return;
        started = true;
        format = gPrimaryFormat;
        anchor = Now();
        if (headless::RequestedPresentMode() == headless::PresentMode::Sdl) OpenLive();
    }

    void OpenLive() {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            std::fprintf(stderr, "korvel: no audio device (%s); sound runs headless\n", SDL_GetError());
            return;
        }
        SDL_AudioSpec want{};
        want.freq = 44100;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;  // 23 ms at 44.1 kHz
        want.callback = LiveCallback;
        // Any rate, format and channels (the stream converts), but the block size stays: it is
        // the latency.
        device = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                     SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_FORMAT_CHANGE |
                                         SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        if (device == 0) {
            std::fprintf(stderr, "korvel: no audio device (%s); sound runs headless\n", SDL_GetError());
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return;
        }
        live = true;
        gMixTrailsClock = false;
        SDL_PauseAudioDevice(device, 0);  // its thread waits for gSoundMutex until the caller lets go
    }

    // The primary format, taken whenever nothing sounds and nothing records.
    void AdoptFormat() {
        if (Pinned() || std::memcmp(&format, &gPrimaryFormat, sizeof format) == 0 || Audible()) return;
        // From now on (the old format's last frame, silent, overlaps the new one's first).
        anchor = Now();
        sinceAnchor = 0;
        format = gPrimaryFormat;
    }

    // Mixes `count` frames (at most kChunk) at the mix's format and hands them to whoever listens.
    static constexpr std::size_t kChunk = 1024;
    void MixChunk(std::size_t count) {
        const int ch = format.nChannels >= 2 ? 2 : 1;
        const DWORD rate = format.nSamplesPerSec;
        const bool audible = Audible();
        if (!Listening()) {
            for (Buffer* b : LiveBuffers())
                if (b->Sounding()) b->MixInto(nullptr, count, ch, rate);
        } else {
            acc.assign(count * ch, 0);
            for (Buffer* b : LiveBuffers())
                if (b->Sounding()) b->MixInto(acc.data(), count, ch, rate);
            headless::synth::Render(acc.data(), count, ch, total);
            if (capture == nullptr && audible && !capturePath.empty()) OpenCapture();
            if (capture != nullptr) Record(captureFormat, &Mix::WriteCapture);
            if (tapping) Record(tapFormat, &Mix::WriteTap);
            if (live) {
                live16.resize(count * ch * 2);
                headless::mix::Store(acc.data(), count, ch, live16.data(), 16, ch);
            }
        }
        sinceAnchor += count;
        total += count;
    }

    void Record(const WAVEFORMATEX& f, void (Mix::*write)()) {
        const int ch = format.nChannels >= 2 ? 2 : 1;
        const std::size_t count = acc.size() / ch;
        out.resize(count * f.nBlockAlign);
        headless::mix::Store(acc.data(), count, ch, out.data(), f.wBitsPerSample, f.nChannels);
        (this->*write)();
    }
    void WriteTap() { tap.insert(tap.end(), out.begin(), out.end()); }
    void WriteCapture() {
        if (captureBytes + out.size() > 0xFFFFFFFFull - 36) return;  // a WAV file ends at 4 GB
        if (std::fwrite(out.data(), 1, out.size(), capture) != out.size()) return;
        captureBytes += out.size();
        // The sizes in the header follow every second, so a program that dies leaves a readable file.
        if (captureBytes - headerBytes >= format.nAvgBytesPerSec) WriteHeader();
    }

    void OpenCapture() {
        capture = std::fopen(capturePath.c_str(), "wb");
        if (capture == nullptr) {
            std::fprintf(stderr, "korvel: KORVEL_AUDIO_CAPTURE=%s cannot be written; the mix is not captured\n",
                         capturePath.c_str());
            capturePath.clear();
            return;
        }
        captureFormat = format;
        captureFormat.cbSize = 0;
        captureFormat.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
        WriteHeader();
    }
    // The canonical 44-byte header of a PCM WAVE file.
    void WriteHeader() {
        const long at = std::ftell(capture);
        std::fseek(capture, 0, SEEK_SET);
        const auto size = static_cast<std::uint32_t>(captureBytes);
        std::fwrite("RIFF", 1, 4, capture);
        WriteLe(capture, 36 + size, 4);
        std::fwrite("WAVEfmt ", 1, 8, capture);
        WriteLe(capture, 16, 4);
        WriteLe(capture, WAVE_FORMAT_PCM, 2);
        WriteLe(capture, captureFormat.nChannels, 2);
        WriteLe(capture, captureFormat.nSamplesPerSec, 4);
        WriteLe(capture, captureFormat.nAvgBytesPerSec, 4);
        WriteLe(capture, captureFormat.nBlockAlign, 2);
        WriteLe(capture, captureFormat.wBitsPerSample, 2);
        std::fwrite("data", 1, 4, capture);
        WriteLe(capture, size, 4);
        if (at > 44) std::fseek(capture, at, SEEK_SET);
        std::fflush(capture);
        headerBytes = captureBytes;
    }

    // Headless: mixes up to the clock, through the frame the clock is in.
    void Pump() {
        if (!started || live) return;
        for (;;) {
            AdoptFormat();
            const Micros now = Now();
            if (now < anchor) return;
            const std::uint64_t due = static_cast<std::uint64_t>(now - anchor) * format.nSamplesPerSec / 1000000u + 1;
            if (due <= sinceAnchor) return;
            MixChunk(static_cast<std::size_t>(std::min<std::uint64_t>(due - sinceAnchor, kChunk)));
        }
    }

    // Live: fills SDL's buffer, mixing as much as its stream needs.
    void Pull(Uint8* to, int len) {
        const int ch = format.nChannels >= 2 ? 2 : 1;
        if (stream == nullptr || streamRate != format.nSamplesPerSec || streamChannels != ch) {
            if (stream != nullptr) SDL_FreeAudioStream(stream);
            stream = SDL_NewAudioStream(AUDIO_S16SYS, static_cast<Uint8>(ch), static_cast<int>(format.nSamplesPerSec),
                                        have.format, have.channels, have.freq);
            streamRate = format.nSamplesPerSec;
            streamChannels = static_cast<WORD>(ch);
        }
        if (stream == nullptr) {
            std::memset(to, have.silence, static_cast<std::size_t>(len));
            return;
        }
        while (SDL_AudioStreamAvailable(stream) < len) {
            AdoptFormat();
            if (streamRate != format.nSamplesPerSec || streamChannels != (format.nChannels >= 2 ? 2 : 1)) {
                Pull(to, len);  // nothing sounded: what the old stream holds is silence
                return;
            }
            // The cursors follow the audio clock, the device follows its own crystal: should the
            // two part by more than 200 ms, the mix waits for the clock or catches up with it,
            // so a program streaming into a ring by the cursors keeps ahead of what is heard.
            const std::int64_t clockFrames = (Now() - anchor) * static_cast<std::int64_t>(format.nSamplesPerSec) / 1000000;
            const std::int64_t lead = static_cast<std::int64_t>(sinceAnchor) - clockFrames;
            const std::int64_t limit = format.nSamplesPerSec / 5;
            if (lead > limit) {
                live16.assign(256 * static_cast<std::size_t>(streamChannels) * 2, 0);
            } else {
                for (std::int64_t behind = -lead; behind > limit; behind -= kChunk) MixChunk(kChunk);
                MixChunk(256);
            }
            SDL_AudioStreamPut(stream, live16.data(), static_cast<int>(live16.size()));
        }
        SDL_AudioStreamGet(stream, to, len);
    }
};

Mix& TheMix() {
    static Mix mix;
    return mix;
}

void PumpLocked() { TheMix().Pump(); }

void LiveCallback(void*, Uint8* stream, int len) {
    std::lock_guard<std::mutex> guard(gSoundMutex);
    TheMix().Pull(stream, len);
}

// --- the multimedia timer ---

struct Timer {
    UINT id = 0;
    Micros period = 0;
    LPTIMECALLBACK callback = nullptr;
    DWORD_PTR user = 0;
    bool periodic = false;
    Micros due = 0;
    bool killed = false;
    std::thread thread;  // real clock only
};

std::mutex gTimerMutex;
std::condition_variable gTimerWake;
UINT gNextTimerId = 1;

// Never destroyed: a one-shot timer's detached thread may still be leaving the table while the
// process exits.
std::map<UINT, std::shared_ptr<Timer>>& Timers() {
    static auto* timers = new std::map<UINT, std::shared_ptr<Timer>>;
    return *timers;
}

void RunRealTimer(std::shared_ptr<Timer> timer) {
    std::unique_lock<std::mutex> lock(gTimerMutex);
    while (!timer->killed) {
        const Micros wait = timer->due - Now();
        if (wait > 0) {
            gTimerWake.wait_for(lock, std::chrono::microseconds(wait));
            continue;
        }
        const UINT id = timer->id;
        lock.unlock();
        if (timer->callback != nullptr) timer->callback(id, 0, timer->user, 0, 0);
        lock.lock();
        if (!timer->periodic) {
            timer->killed = true;
            if (timer->thread.joinable()) timer->thread.detach();  // nobody is left to join it
            Timers().erase(id);
            break;
        }
        timer->due += timer->period;
    }
}

}  // namespace

HRESULT DirectSoundCreate(const GUID* device, IDirectSound** sound, void* outer) {
    if (sound == nullptr) return DSERR_INVALIDPARAM;
    *sound = nullptr;
    if (outer != nullptr) return DSERR_INVALIDPARAM;  // the system's answer, not DSERR_NOAGGREGATION
    // DSDEVID_DefaultPlayback names the default device as null does.
    static const GUID kDefaultPlayback{0xDEF00000, 0x9C6D, 0x47ED, {0xAA, 0xF1, 0x4D, 0xDA, 0x8F, 0x2B, 0x5C, 0x03}};
    if (device != nullptr && std::memcmp(device, &kDefaultPlayback, sizeof(GUID)) != 0) return DSERR_NODRIVER;
    if (!gDeviceAvailable.load()) return DSERR_NODRIVER;
    Device* made = new (std::nothrow) Device;
    if (made == nullptr) return DSERR_OUTOFMEMORY;
    {
        std::lock_guard<std::mutex> guard(gSoundMutex);
        TheMix().Start();
    }
    *sound = made;
    return DS_OK;
}

MMRESULT timeSetEvent(UINT delay, UINT, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
    constexpr UINT kEventFlags = 0x30;  // TIME_CALLBACK_EVENT_SET / _PULSE: no events here
    // A null callback makes a timer that calls nothing, as the system's does.
    if (delay == 0 || delay > 1000000 || (flags & kEventFlags)) return 0;
    auto timer = std::make_shared<Timer>();
    std::lock_guard<std::mutex> guard(gTimerMutex);
    timer->id = gNextTimerId++;
    if (gNextTimerId == 0) gNextTimerId = 1;
    timer->period = static_cast<Micros>(delay) * 1000;
    timer->callback = callback;
    timer->user = user;
    timer->periodic = (flags & TIME_PERIODIC) != 0;
    timer->due = Now() + timer->period;
    Timers()[timer->id] = timer;
    if (!gManualClock.load()) timer->thread = std::thread(RunRealTimer, timer);
    return timer->id;
}

MMRESULT timeKillEvent(UINT id) {
    std::shared_ptr<Timer> timer;
    {
        std::lock_guard<std::mutex> guard(gTimerMutex);
        auto it = Timers().find(id);
        if (it == Timers().end()) return TIMERR_NOCANDO;
        timer = it->second;
        Timers().erase(it);
        timer->killed = true;
    }
    gTimerWake.notify_all();
    if (timer->thread.joinable()) {
        // From its own callback the thread ends when the callback returns.
        if (timer->thread.get_id() == std::this_thread::get_id())
            timer->thread.detach();
        else
            timer->thread.join();
    }
    return TIMERR_NOERROR;
}

MMRESULT timeBeginPeriod(UINT period) { return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }
MMRESULT timeEndPeriod(UINT period) { return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }
DWORD timeGetTime() { return static_cast<DWORD>(Now() / 1000); }

namespace headless {

void SetSoundDeviceAvailable(bool available) { gDeviceAvailable = available; }

bool UseManualAudioClock(bool manual) {
    std::lock_guard<std::mutex> timers(gTimerMutex);
    if (!Timers().empty()) return false;
    std::lock_guard<std::mutex> sound(gSoundMutex);
    if (manual == gManualClock.load()) return true;
    if (manual) {
        gManualNow = RealNow() + gRealOffset.load();
    } else {
        gRealOffset = gManualNow.load() - RealNow();
    }
    gManualClock = manual;
    return true;
}

void AdvanceAudioClock(DWORD milliseconds) {
    if (!gManualClock.load()) return;
    const Micros target = gManualNow.load() + static_cast<Micros>(milliseconds) * 1000;
    for (;;) {
        std::shared_ptr<Timer> next;
        {
            std::lock_guard<std::mutex> guard(gTimerMutex);
            for (auto& [id, timer] : Timers())  // ascending ids: equal due times go by age
                if (timer->due <= target && (next == nullptr || timer->due < next->due)) next = timer;
            if (next == nullptr) break;
            gManualNow = std::max(gManualNow.load(), next->due);
            if (next->periodic) {
                next->due += next->period;
            } else {
                Timers().erase(next->id);
                next->killed = true;
            }
        }
        if (next->callback != nullptr) next->callback(next->id, 0, next->user, 0, 0);
    }
    gManualNow = target;
    std::lock_guard<std::mutex> guard(gSoundMutex);
    PumpLocked();
}

void LoseSoundBuffers() {
    std::lock_guard<std::mutex> guard(gSoundMutex);
    PumpLocked();
    for (Buffer* b : LiveBuffers()) b->Lose();
}

std::size_t LiveSoundObjects() { return gLiveSoundObjects.load(); }

void StartMixTap() {
    std::lock_guard<std::mutex> guard(gSoundMutex);
    Mix& m = TheMix();
    m.Start();
    m.Pump();
    m.AdoptFormat();
    m.tap.clear();
    m.tapFormat = m.format;
    m.tapFormat.cbSize = 0;
    m.tapping = true;
}

std::vector<BYTE> EndMixTap(WAVEFORMATEX* format) {
    std::lock_guard<std::mutex> guard(gSoundMutex);
    Mix& m = TheMix();
    m.Pump();
    m.tapping = false;
    if (format != nullptr) *format = m.tapFormat;
    return std::move(m.tap);
}

MixClock SyncMix() {
    std::lock_guard<std::mutex> guard(gSoundMutex);
    Mix& m = TheMix();
    m.Start();
    m.Pump();
    m.AdoptFormat();
    return {m.total, m.format.nSamplesPerSec, m.Listening()};
}

std::size_t LiveTimers() {
    std::lock_guard<std::mutex> guard(gTimerMutex);
    return Timers().size();
}

}  // namespace headless
}  // namespace plat
