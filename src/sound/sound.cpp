// Sounds: the base part (the filter that decodes the sound, the requested position, loop and
// controls) and the DirectSound part, which plays a short sound from one static buffer and streams
// a long one through a ring of 1.2 seconds that the device's timer refills.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "korvel/filter.h"
#include "korvel/stream.h"
#include "runtime/export_vtable.h"
#include "sound/sound_device.h"
#include "sound/sound_internal.h"

KORVEL_EXPORT_VTABLE(kv_vt_cSound, "N6korvel6cSoundE");

namespace korvel {
namespace {

constexpr int kVolumeMax = 1000;
constexpr int kPanMax = 1000;
constexpr int kFrequencyMin = 100;
constexpr int kFrequencyMax = 100000;

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

u32 FilterLength(cSoundFilterSlots* filter) { return filter != nullptr ? filter->GetLength() : 0; }

// Bytes from `from` forward to `to` round a ring of size bytes.
u32 RingDistance(u32 from, u32 to, u32 size) { return to >= from ? to - from : to + size - from; }

class SoundHold {
public:
    explicit SoundHold(SoundMgr* device) : device_(device), held_(device != nullptr && device->HoldSounds()) {}
    ~SoundHold() { Release(); }
    void Release() {
        if (device_ != nullptr) device_->ReleaseSounds(held_);
        device_ = nullptr;
    }
    SoundHold(const SoundHold&) = delete;
    SoundHold& operator=(const SoundHold&) = delete;

private:
    SoundMgr* device_;
    bool held_;
};

}  // namespace

plat::LONG VolumeAttenuation(int volume) {
    if (volume <= 0) return plat::DSBVOLUME_MIN;
    if (volume >= kVolumeMax) return plat::DSBVOLUME_MAX;
    return static_cast<plat::LONG>(10000.0 / 3.0 * std::log10(volume / 1000.0));
}

// --- cSound: the part without a device ---

cSound::cSound(cSoundGroup* owner)
    : group(owner), filter(nullptr), position(0), startPosition(0), stream(nullptr), ownsStream(0), volume(kVolumeMax),
      pan(0), frequency(0), loop(0), loopActive(0), loopCount(0), loopsLeft(0), reserved{0, 0}, playing(0), paused(0),
      isStatic(0), bufferSize(0), finished(0), globalFocus(0) {}

int cSound::Play() { return 0; }

int cSound::Pause() { return 0; }

int cSound::Resume() {
    detail::SoundLockGuard guard;
    paused = 0;
    return 0;
}

void cSound::Stop(int, int lock) {
    if (lock && group != nullptr) group->StopTimerIfIdle();
}

int cSound::IsPlaying() {
    detail::SoundLockGuard guard;
    return playing;
}

int cSound::SetVolume(int v) {
    volume = Clamp(v, 0, kVolumeMax);
    return 1;
}

int cSound::SetPan(int p) {
    pan = Clamp(p, -kPanMax, kPanMax);
    return 1;
}

int cSound::SetFrequency(int f) {
    frequency = f == 0 ? 0 : Clamp(f, kFrequencyMin, kFrequencyMax);
    return 1;
}

void cSound::SetPosition(u32 bytes) {
    position = startPosition = bytes;
    if (filter != nullptr) filter->Seek(bytes);
}

cSound* cSound::DeletingDestructor(u32 flags) {
    this->~cSound();
    if (flags & 1u) std::free(this);
    return this;
}

// A sound loaded again first gives up its buffer: it has the old sound's size and format.
u32 cSound::Load(cInputStream* source, int owns, u32 flags) {
    Stop(1, 1);
    globalFocus = (flags & 2u) ? 1 : 0;
    detail::CloseFilter(filter);
    filter = nullptr;
    cSoundFilterManager* manager = group != nullptr ? group->GetFilterManager() : nullptr;
    if (manager == nullptr || source == nullptr) return SOUND_ERR_FORMAT;
    auto* opened = static_cast<cSoundFilterSlots*>(manager->OpenStream(source));
    if (opened == nullptr) return SOUND_ERR_FORMAT;
    filter = opened;
    FormatBlock device{};
    if (group->manager != nullptr)
        group->manager->CopyFormat(&filter->outputFormat, &device);
    else
        std::memcpy(&device, &filter->outputFormat, sizeof device);
    detail::SetFilterOutputFormat(*filter, &device.format);
    // The timer's tick reads the kind and the position of every sound of the group.
    detail::SoundLockGuard guard;
    const u32 error = SetFormat(&filter->outputFormat, filter->GetLength(), (flags & 1u) ? 1 : 0);
    if (error != 0) {
        detail::CloseFilter(filter);
        filter = nullptr;
        return error;
    }
    position = startPosition = 0;
    finished = 0;
    stream = source;
    ownsStream = owns;
    return 0;
}

u32 cSound::SetFormat(const WaveFormat* format, u32 length, int forceStreaming) {
    if (format == nullptr || format->formatTag != WAVE_FORMAT_PCM_TAG) return SOUND_ERR_FORMAT;
    bufferSize = StreamingBufferSize(*format);
    isStatic = 0;
    if (!forceStreaming && length / 2 < bufferSize && loopsLeft == 0) {
        isStatic = 1;
        bufferSize = length;
    }
    return 0;
}

int cSound::Fill() { return 0; }

void cSound::Update() {}

// Packed fields are read by value: std::min would bind references to them.
u32 cSound::GetPosition() {
    detail::SoundLockGuard guard;
    return std::min(u32{position}, FilterLength(filter));
}

// The filter goes before the stream it may still refer to.
void cSound::Delete() {
    if (group != nullptr) group->RemoveSound(this);
    detail::CloseFilter(filter);
    filter = nullptr;
    if (ownsStream && stream != nullptr) stream->Delete();
    stream = nullptr;
    DeletingDestructor(1);
}

void cSound::SetPositionMs(u32 ms) {
    if (filter == nullptr) {
        SetPosition(ms);
        return;
    }
    // ms x 0.001 x bytes per second, in whole numbers: no rounding of 0.001 on the way.
    const WaveFormat& f = filter->outputFormat;
    const u64 bytes = static_cast<u64>(ms) * f.avgBytesPerSec / 1000u;
    const u32 length = FilterLength(filter);
    u32 at = bytes >= length ? length : static_cast<u32>(bytes);
    if (f.blockAlign != 0) at -= at % f.blockAlign;
    SetPosition(at);
}

namespace {

// bytes / (bytes per second x 0.001), in whole numbers.
u32 BytesToMs(u32 bytes, const cSoundFilterSlots* filter) {
    if (filter == nullptr || filter->outputFormat.avgBytesPerSec == 0) return 0;
    return static_cast<u32>(static_cast<u64>(bytes) * 1000u / filter->outputFormat.avgBytesPerSec);
}

}  // namespace

u32 cSound::GetPositionMs() { return BytesToMs(GetPosition(), filter); }

u32 cSound::GetLengthMs() { return BytesToMs(FilterLength(filter), filter); }

void cSound::GetFormat(void* out) {
    if (filter != nullptr && out != nullptr) std::memcpy(out, &filter->outputFormat, sizeof(FormatBlock));
}

// A static sound's end is noticed by IsPlaying, which is asked first.
int cSound::IsFinished() {
    detail::SoundLockGuard guard;
    const int active = IsPlaying() || paused;
    if (isStatic && active) return 0;
    return finished;
}

void cSound::SetLoop(int on, int count) {
    detail::SoundLockGuard guard;  // a streaming sound's refill counts the loops down
    loop = loopActive = on ? 1 : 0;
    loopCount = loopsLeft = count;
    if (isStatic && on && count == 0) {
        Stop(1, 1);
        isStatic = 0;
        if (filter != nullptr) bufferSize = StreamingBufferSize(filter->outputFormat);
    }
}

int cSound::GetLoop() {
    detail::SoundLockGuard guard;
    return loopsLeft == 1 ? 0 : loopActive;
}

int cSound::GetLoopsLeft() {
    detail::SoundLockGuard guard;
    return (playing || paused) && loopsLeft != 0 ? loopsLeft - 1 : loopsLeft;
}

int cSound::GetFrequency() {
    if (frequency != 0) return frequency;
    return filter != nullptr ? static_cast<int>(filter->outputFormat.samplesPerSec) : 0;
}

// --- DSSound ---

DSSound::DSSound(DSSoundGroup* owner)
    : cSound(owner), dsGroup(owner), writePosition(0), tailBytes(0), ending(0), buffer(nullptr), pendingWraps(0) {}

// The position played bytes later: across the loop restarts written so far, within the length.
u32 DSSound::Advanced(u32 from, u32 played) const {
    const u64 length = FilterLength(filter);
    u64 at = static_cast<u64>(from) + played;
    for (u32 wraps = pendingWraps; wraps > 0 && length > 0 && at >= length; --wraps) at -= length;
    return static_cast<u32>(std::min(at, length));
}

DSSound::~DSSound() {
    if (buffer != nullptr) {
        if (playing || paused) buffer->Stop();
        buffer->Release();
        buffer = nullptr;
    }
}

cSound* DSSound::DeletingDestructor(u32 flags) {
    this->~DSSound();
    if (flags & 1u) std::free(this);
    return this;
}

SoundMgr* DSSound::Device() const { return dsGroup != nullptr ? dsGroup->device : nullptr; }

bool DSSound::EnsureDevice() {
    SoundMgr* device = Device();
    return device != nullptr && device->EnsureDirectSound(dsGroup->window);
}

bool DSSound::CreateBuffer() {
    SoundMgr* device = Device();
    if (filter == nullptr || device == nullptr || device->directSound == nullptr) return false;
    plat::WAVEFORMATEX format{};
    std::memcpy(&format, &filter->outputFormat, sizeof format);
    plat::DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = plat::DSBCAPS_GETCURRENTPOSITION2 | plat::DSBCAPS_CTRLVOLUME | plat::DSBCAPS_CTRLPAN |
                   plat::DSBCAPS_CTRLFREQUENCY;
    if (globalFocus) desc.dwFlags |= plat::DSBCAPS_GLOBALFOCUS;
    if (isStatic) desc.dwFlags |= plat::DSBCAPS_STATIC;
    desc.dwBufferBytes = bufferSize;
    desc.lpwfxFormat = &format;
    plat::IDirectSoundBuffer* made = nullptr;
    if (device->directSound->CreateSoundBuffer(&desc, &made, nullptr) != plat::DS_OK || made == nullptr) return false;
    buffer = made;
    return true;
}

void DSSound::ReleaseBuffer() {
    if (buffer != nullptr) buffer->Release();
    buffer = nullptr;
}

// The primary buffer takes the highest bits, rate and channels the first sound of a quiet device
// needs, so that it is not mixed down.
void DSSound::RaisePrimaryFormat() {
    plat::IDirectSoundBuffer* primary = dsGroup->primaryBuffer;
    SoundMgr* device = Device();
    if (primary == nullptr || filter == nullptr || device->AnySoundActive()) return;
    plat::WAVEFORMATEX f{};
    if (primary->GetFormat(&f, sizeof f, nullptr) != plat::DS_OK) return;
    const WaveFormat& mine = filter->outputFormat;
    bool raised = false;
    if (f.wBitsPerSample < mine.bitsPerSample) f.wBitsPerSample = mine.bitsPerSample, raised = true;
    if (f.nSamplesPerSec < mine.samplesPerSec) f.nSamplesPerSec = mine.samplesPerSec, raised = true;
    if (f.nChannels < mine.channels) f.nChannels = mine.channels, raised = true;
    if (!raised) return;
    f.nBlockAlign = static_cast<plat::WORD>(f.nChannels * f.wBitsPerSample / 8);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    primary->SetFormat(&f);
}

void DSSound::ApplyControls() {
    buffer->SetVolume(VolumeAttenuation(volume));
    buffer->SetPan(pan * 10);
    buffer->SetFrequency(static_cast<plat::DWORD>(frequency));
}

// The fields the timer's Update writes (playing, finished, position, writePosition, the loop and
// ring state) are read and written on the caller's thread under the sound lock too: the tick runs
// only while it holds that lock, and it never waits for it, so a caller holding it cannot deadlock
// with the timer.
int DSSound::Play() {
    detail::SoundLockGuard guard;
    if (filter == nullptr || !EnsureDevice()) return 0;
    if (playing || paused) Stop(0, 1);
    filter->Seek(startPosition);
    SetPosition(startPosition);
    loopActive = loop;
    loopsLeft = loopCount;
    // A counted loop is counted while streaming.
    if (isStatic && loopActive && loopsLeft != 0) {
        Stop(1, 1);
        isStatic = 0;
        bufferSize = StreamingBufferSize(filter->outputFormat);
    }
    if (buffer == nullptr && !CreateBuffer()) return 0;
    ending = 0;
    tailBytes = 0;
    finished = 0;
    pendingWraps = 0;
    {
        SoundHold hold(Device());
        RaisePrimaryFormat();
        ApplyControls();
        if (!Fill()) {
            ReleaseBuffer();
            return 0;
        }
    }
    if (isStatic) {
        buffer->SetCurrentPosition(position);
        buffer->Play(0, 0, loopActive ? plat::DSBPLAY_LOOPING : 0);
    } else {
        if (!Device()->StartTimer()) {
            buffer->Stop();
            ReleaseBuffer();
            return 0;
        }
        buffer->SetCurrentPosition(0);
        buffer->Play(0, 0, plat::DSBPLAY_LOOPING);
    }
    paused = 0;
    playing = 1;
    return 1;
}

int DSSound::Pause() {
    detail::SoundLockGuard guard;
    if (paused || buffer == nullptr) return 0;
    plat::DWORD status = 0;
    if (buffer->GetStatus(&status) != plat::DS_OK || !(status & plat::DSBSTATUS_PLAYING)) return 0;
    buffer->Stop();
    paused = 1;
    playing = 0;
    return 1;
}

int DSSound::Resume() {
    detail::SoundLockGuard guard;
    if (!paused) return 0;
    paused = 0;
    if (buffer == nullptr) return 0;
    buffer->Play(0, 0, isStatic && !loopActive ? 0 : plat::DSBPLAY_LOOPING);
    playing = 1;
    return 1;
}

void DSSound::Stop(int release, int lock) {
    detail::SoundLockGuard guard;
    if (buffer != nullptr) {
        SoundHold hold(lock ? Device() : nullptr);
        buffer->Stop();
        playing = paused = 0;
        if (release) ReleaseBuffer();
    }
    if (lock && dsGroup != nullptr) dsGroup->StopTimerIfIdle();
}

int DSSound::IsPlaying() {
    detail::SoundLockGuard guard;
    if (!isStatic) return playing;
    if (buffer == nullptr) return playing;
    if (!EnsureDevice()) return 0;
    plat::DWORD status = 0;
    if (playing && buffer->GetStatus(&status) == plat::DS_OK && !(status & plat::DSBSTATUS_PLAYING)) {
        finished = 1;
        playing = 0;
    }
    return playing;
}

int DSSound::SetVolume(int v) {
    cSound::SetVolume(v);
    if (buffer == nullptr) return EnsureDevice() ? 1 : 0;
    return buffer->SetVolume(VolumeAttenuation(volume)) == plat::DS_OK ? 1 : 0;
}

int DSSound::SetPan(int p) {
    cSound::SetPan(p);
    if (buffer == nullptr) return EnsureDevice() ? 1 : 0;
    return buffer->SetPan(pan * 10) == plat::DS_OK ? 1 : 0;
}

int DSSound::SetFrequency(int f) {
    cSound::SetFrequency(f);
    if (buffer == nullptr) return EnsureDevice() ? 1 : 0;
    return buffer->SetFrequency(static_cast<plat::DWORD>(frequency)) == plat::DS_OK ? 1 : 0;
}

// A stopped static sound keeps the position for its next Play.
void DSSound::SetPosition(u32 bytes) {
    detail::SoundLockGuard guard;
    SoundHold hold(Device());
    if (isStatic) {
        position = bytes;
        if (playing && buffer != nullptr)
            buffer->SetCurrentPosition(bytes);
        else
            startPosition = bytes;
        return;
    }
    const bool wasPlaying = playing != 0;
    const bool wasPaused = paused != 0;
    if (wasPlaying) Stop(0, 0);
    position = startPosition = bytes;
    if (filter != nullptr) filter->Seek(bytes);
    if (wasPaused && buffer != nullptr) {
        // Resume plays the ring from its start, where the new data begins.
        ending = 0;
        tailBytes = 0;
        pendingWraps = 0;
        Fill();
        buffer->SetCurrentPosition(0);
    }
    if (wasPlaying) {
        hold.Release();
        // The loop in force carries on; what was requested stays for the next Play.
        const u8 requested = loop;
        const i32 requestedCount = loopCount;
        loop = loopActive;
        loopCount = loopsLeft;
        Play();
        loop = requested;
        loopCount = requestedCount;
    }
}

void DSSound::WriteSilence(u8* piece, u32 bytes) const {
    const u16 bits = filter != nullptr ? filter->outputFormat.bitsPerSample : 0;
    if (bits == 8)
        std::memset(piece, 0x80, bytes);
    else if (bits == 16)
        std::memset(piece, 0, bytes);
}

void DSSound::FillPiece(u8* piece, u32 bytes, u32 start, u32 cursor) {
    if (ending) {
        WriteSilence(piece, bytes);
        return;
    }
    u32 filled = 0;
    bool rewound = false;
    while (filled < bytes) {
        u32 done = 0;
        const u32 result = detail::ReadFilterConverted(*filter, piece + filled, bytes - filled, &done);
        filled += done;
        if (filled >= bytes) break;
        if (result == 0 && done != 0) {
            rewound = false;
            continue;
        }
        // The data ended. A source that gives nothing even from its start ends the loop too.
        if (loopActive && !(rewound && done == 0)) {
            bool again = true;
            if (loopsLeft != 0) {
                if (loopsLeft == 1) {
                    loopActive = 0;
                    again = false;
                }
                --loopsLeft;
            }
            if (again) {
                filter->Seek(0);
                ++pendingWraps;
                rewound = true;
                continue;
            }
        }
        WriteSilence(piece + filled, bytes - filled);
        ending = 1;
        tailBytes = std::min(u32{bufferSize}, RingDistance(cursor, start, bufferSize) % bufferSize + filled);
        return;
    }
}

int DSSound::Fill() {
    if (buffer == nullptr || filter == nullptr || bufferSize == 0) return 0;
    void* first = nullptr;
    void* second = nullptr;
    plat::DWORD firstBytes = 0;
    plat::DWORD secondBytes = 0;
    if (buffer->Lock(0, bufferSize, &first, &firstBytes, &second, &secondBytes, 0) != plat::DS_OK) return 0;
    int ok = 1;
    if (isStatic) {
        // The whole sound, from its start: the play cursor is set to the position afterwards.
        filter->Seek(0);
        u32 done = 0;
        detail::ReadFilterConverted(*filter, first, firstBytes, &done);
        ok = done == firstBytes ? 1 : 0;
    } else {
        FillPiece(static_cast<u8*>(first), firstBytes, 0, 0);
    }
    writePosition = 0;
    if (buffer->Unlock(first, firstBytes, second, secondBytes) != plat::DS_OK) return 0;
    return ok;
}

void DSSound::Update() {
    if (isStatic || !playing || finished || buffer == nullptr || filter == nullptr || bufferSize == 0) return;
    bool restored = false;
    plat::DWORD status = 0;
    buffer->GetStatus(&status);
    if (status & plat::DSBSTATUS_BUFFERLOST) {
        if (buffer->Restore() != plat::DS_OK) return;
        writePosition = 0;
        restored = true;
    }
    plat::DWORD cursor = 0;
    if (buffer->GetCurrentPosition(&cursor, nullptr) != plat::DS_OK) return;
    if (restored) cursor = 0;  // the ring is rewritten from its start and played from there
    if (cursor == writePosition && !restored) return;
    if (ending && tailBytes == 0) {
        buffer->Stop();
        finished = 1;
        position = FilterLength(filter);
        playing = 0;
        return;
    }
    const u32 played = restored ? 0 : RingDistance(writePosition, cursor, bufferSize);
    const u32 length = FilterLength(filter);
    const u64 reached = static_cast<u64>(position) + played;
    position = Advanced(position, played);
    if (length > 0)
        for (u64 at = reached; pendingWraps > 0 && at >= length; at -= length) --pendingWraps;
    const u32 amount = restored ? bufferSize / 3 : played;
    if (amount == 0) return;
    if (ending) tailBytes = tailBytes > played ? tailBytes - played : 0;
    void* first = nullptr;
    void* second = nullptr;
    plat::DWORD firstBytes = 0;
    plat::DWORD secondBytes = 0;
    if (buffer->Lock(writePosition, amount, &first, &firstBytes, &second, &secondBytes, 0) != plat::DS_OK) return;
    FillPiece(static_cast<u8*>(first), firstBytes, writePosition, cursor);
    if (second != nullptr && secondBytes != 0) FillPiece(static_cast<u8*>(second), secondBytes, 0, cursor);
    buffer->Unlock(first, firstBytes, second, secondBytes);
    writePosition = (writePosition + amount) % bufferSize;
    if (restored) {
        buffer->SetCurrentPosition(0);
        buffer->Play(0, 0, plat::DSBPLAY_LOOPING);
    }
}

u32 DSSound::GetPosition() {
    detail::SoundLockGuard guard;
    const u32 length = FilterLength(filter);
    if (!playing || buffer == nullptr) return std::min(u32{position}, length);
    plat::DWORD cursor = 0;
    plat::DWORD status = 0;
    buffer->GetCurrentPosition(&cursor, nullptr);
    buffer->GetStatus(&status);
    u32 at = position;
    if (cursor != writePosition || (status & plat::DSBSTATUS_BUFFERLOST))
        at = isStatic ? cursor : Advanced(position, RingDistance(writePosition, cursor, bufferSize));
    return std::min(at, length);
}

}  // namespace korvel
