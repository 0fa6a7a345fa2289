/// @file
/// Sound playback: sound groups bound to a window, sounds inside a group, and the sound filter
/// objects that sound plug-ins (".sft") create to decode a stream into PCM samples.
///
/// The library's shared sound device exists while a sound filter manager is loaded (see filter.h):
/// CreateSoundGroup gives null before that. A typical run: load a cSoundFilterManager;
/// CreateSoundGroup(window or null); Open the group; LoadSound per sound; Play, Pause, Resume, Stop,
/// SetVolume, SetPan, SetFrequency, SetPositionMs, SetLoop; Close and Delete the group; unload the
/// manager.
///
/// Sounds shorter than 2.4 seconds (and not looped a counted number of times) are decoded once into
/// a static buffer; longer ones stream through a ring of 1.2 seconds that a 50 ms timer refills.
/// Volume runs 0..1000 (1000 full), pan -1000..1000 (0 centre), frequency 0 (the sound's own rate)
/// or 100..100000 Hz; values outside are clamped.
///
/// The classes have fixed table layouts shared with callers and plug-ins: slot 0 (slot 9 for
/// cSound) is an ordinary virtual standing for the deleting destructor (bit 0 of flags frees the
/// memory), never a C++ virtual destructor. Release objects with Delete(). Copies are member-wise
/// and share lists, buffers and filters: only one copy may be destroyed.
#pragma once

#include <cstdlib>

#include "korvel/abi.h"

namespace korvel {

class cInputStream;
class cHandleList;
class cSoundFilterManager;
class cSound;
class cSoundGroup;
class SoundMgr;

#pragma pack(push, 2)
/// The 18-byte wave format record. Only format tag 1 (PCM) plays; 8-bit samples are unsigned
/// (silence 0x80), 16-bit ones signed (silence 0).
struct WaveFormat {
    u16 formatTag;
    u16 channels;
    u32 samplesPerSec;
    u32 avgBytesPerSec;
    u16 blockAlign;
    u16 bitsPerSample;
    u16 extraSize;
};
#pragma pack(pop)

inline constexpr u16 WAVE_FORMAT_PCM_TAG = 1;

/// Errors of cSound::Load and SetFormat (0 is success).
inline constexpr u32 SOUND_ERR_FORMAT = 2;  ///< no plug-in opens the stream, or the format is not PCM

/// Bytes of 1.2 seconds of the format: channels x bytes per sample x rate x 120 / 100, in that
/// order in 32-bit arithmetic. The ring of a streaming sound has this size.
inline u32 StreamingBufferSize(const WaveFormat& format) {
    return static_cast<u32>(format.channels) * (format.bitsPerSample / 8u) * format.samplesPerSec * 120u / 100u;
}

/// Converts frames of one PCM format into another (see cSoundFilter::SetOutputFormat): source,
/// destination, source frames, step (source frames per output frame) and repeat (copies of each).
using SoundConverterProc = void (*)(const u8* source, u8* destination, i32 frames, i32 step, i32 repeat);

/// What every sound filter object is to the library: a table of nine slots and the fields after it.
/// Plug-ins, which link nothing of the library, derive their filters from this class and fill
/// slots 0 to 8 themselves; for slot 8 a plain copy of the format into outputFormat is enough: the
/// library sets up conversion with cSoundFilter's own SetOutputFormat whatever the slot holds.
class cSoundFilterSlots {
public:
    cSoundFilterSlots() = default;
    cSoundFilterSlots(const cSoundFilterSlots&) = default;
    cSoundFilterSlots& operator=(const cSoundFilterSlots&) = default;

    /* 0 */ virtual cSoundFilterSlots* DeletingDestructor(u32 flags) = 0;
    /* 1 */ virtual void Delete() = 0;
    /// 0 when the filter can decode the stream; it sets nativeFormat then.
    /* 2 */ virtual u32 Open(cInputStream* stream) = 0;
    /* 3 */ virtual void Close() = 0;
    /// Bytes of output data (the whole sound in outputFormat).
    /* 4 */ virtual u32 GetLength() = 0;
    /* 5 */ virtual int Reserved5() = 0;
    /// To a byte position of the data.
    /* 6 */ virtual void Seek(u32 position) = 0;
    /// Native data; *bytesRead gets what was delivered, less than asked at the end.
    /* 7 */ virtual u32 Read(void* destination, u32 bytes, u32* bytesRead) = 0;
    /* 8 */ virtual void SetOutputFormat(const WaveFormat* format) = 0;

    WaveFormat outputFormat{};  ///< what the sound gets
    WaveFormat nativeFormat{};  ///< what the plug-in decodes to
    i32 converting = 0;
    float ratio = 1.0f;  ///< output bytes per native byte
    u8* convertBuffer = nullptr;
    SoundConverterProc converter = nullptr;
    i32 upFactor = 1;
    i32 downFactor = 1;

protected:
    /// The conversion block comes from the C library's heap, which plug-ins share.
    ~cSoundFilterSlots() { std::free(convertBuffer); }
};

/// The library's sound filter base class (table ordinal 323). Slots 1 to 7 have empty bodies here:
/// a filter of this class opens nothing and delivers no data.
class KORVEL_API cSoundFilter : public cSoundFilterSlots {
public:
    cSoundFilter() = default;
    cSoundFilter(const cSoundFilter&) = default;
    cSoundFilter& operator=(const cSoundFilter&) = default;
    ~cSoundFilter() = default;

    cSoundFilterSlots* DeletingDestructor(u32 flags) override;
    void Delete() override;
    u32 Open(cInputStream* stream) override;  ///< SOUND_ERR_FORMAT
    void Close() override;
    u32 GetLength() override;
    int Reserved5() override;
    void Seek(u32 position) override;
    u32 Read(void* destination, u32 bytes, u32* bytesRead) override;
    /// Copies the format into outputFormat (nativeFormat stays) and chooses the conversion from the
    /// native format: none when channels, rate and bits agree, else a converter with whole rate
    /// factors and a block for 1.2 seconds of native data.
    void SetOutputFormat(const WaveFormat* format) override;

    /// Output data: Read's data, converted when the formats differ. *done gets the output bytes
    /// written, which never pass bytes. Returns Read's result.
    u32 ReadConverted(void* destination, u32 bytes, u32* done);
    const WaveFormat* GetNativeFormat() { return &nativeFormat; }
    const WaveFormat* GetOutputFormat() { return &outputFormat; }
};

#pragma pack(push, 2)
/// One playable sound (table ordinal 322). Groups make sounds of their device (LoadSound); a sound
/// made with the constructor alone has no device part and plays nothing.
class KORVEL_API cSound {
public:
    explicit cSound(cSoundGroup* group);
    cSound(const cSound&) = default;
    cSound& operator=(const cSound&) = default;
    ~cSound() = default;

    /// 1 when playback started. Streaming sounds start the timer.
    /* 0 */ virtual int Play();
    /* 1 */ virtual int Pause();
    /* 2 */ virtual int Resume();
    /// release: the buffer is given up too; lock: the timer is kept apart and stopped when idle.
    /* 3 */ virtual void Stop(int release, int lock);
    /* 4 */ virtual int IsPlaying();
    /* 5 */ virtual int SetVolume(int volume);
    /* 6 */ virtual int SetPan(int pan);
    /* 7 */ virtual int SetFrequency(int frequency);
    /// A byte position of the output data.
    /* 8 */ virtual void SetPosition(u32 bytes);
    /* 9 */ virtual cSound* DeletingDestructor(u32 flags);
    /// flags bit 0: always stream; bit 1: keep playing when the window loses the focus. ownsStream:
    /// the sound deletes the stream when it is deleted. 0 or SOUND_ERR_FORMAT.
    /* 10 */ virtual u32 Load(cInputStream* stream, int ownsStream, u32 flags);
    /* 11 */ virtual u32 SetFormat(const WaveFormat* format, u32 length, int forceStreaming);
    /* 12 */ virtual int Fill();
    /* 13 */ virtual void Update();
    /* 14 */ virtual u32 GetPosition();

    /// Removes the sound from its group, deletes an owned stream and the filter, then the sound.
    void Delete();
    void SetPositionMs(u32 ms);
    u32 GetPositionMs();
    u32 GetLengthMs();
    /// The 18-byte output format and the two bytes after it (20 bytes); nothing without a filter.
    void GetFormat(void* out);
    int IsFinished();
    /// count 0: endless. A static sound looped endlessly becomes a streaming one.
    void SetLoop(int loop, int count);
    int GetLoop();
    int GetLoopsLeft();
    int IsPaused() { return paused; }
    int GetFrequency();

    cSoundGroup* group;
    cSoundFilterSlots* filter;
    u32 position;       ///< byte of the output data to be delivered next
    u32 startPosition;  ///< where Play starts
    cInputStream* stream;
    i32 ownsStream;
    i32 volume;
    i32 pan;
    i32 frequency;
    u8 loop;        ///< requested
    u8 loopActive;  ///< in force while playing
    i32 loopCount;  ///< requested, 0 endless
    i32 loopsLeft;  ///< in force
    u16 reserved[2];
    i32 playing;
    i32 paused;
    i32 isStatic;
    u32 bufferSize;
    i32 finished;
    i32 globalFocus;
};
#pragma pack(pop)

/// A set of sounds bound to one window (table ordinal 325). CreateSoundGroup makes groups of the
/// device; a group made with the constructor alone has none and makes no sounds.
class KORVEL_API cSoundGroup {
public:
    /// The shared device's group; the argument is not used.
    explicit cSoundGroup(SoundMgr* ignored);
    cSoundGroup(const cSoundGroup&) = default;
    cSoundGroup& operator=(const cSoundGroup&) = default;
    /// Closes the group and frees its list.
    ~cSoundGroup();

    /* 0 */ virtual cSoundGroup* DeletingDestructor(u32 flags);
    /// The device acquired and the group registered; a null window takes the device's hidden one.
    /// Returns the registered state.
    /* 1 */ virtual int Open(void* window);
    /// Stops, releases and deletes every sound; the group stays and may be opened again.
    /* 2 */ virtual void Close();
    /* 3 */ virtual void Delete();
    /* 4 */ virtual cSound* CreateSound();
    /// 0 when the sound is not in the group.
    /* 5 */ virtual int RemoveSound(cSound* sound);

    void Register();
    /// A new sound of the group loaded from the stream, or null (nothing kept then; the stream is
    /// the caller's again).
    cSound* LoadSound(cInputStream* stream, int ownsStream, u32 flags);
    int GetSoundCount();
    /// Enumeration: position = GetFirstSound(); while (position) sound = GetNextSound(&position).
    /// Positions are the list's handles; 0 is the end.
    i32 GetFirstSound();
    cSound* GetNextSound(i32* position);
    void StopTimerIfIdle();
    void PlayAll();
    void StopAll(int release);
    void PauseAll();
    void ResumeAll();
    int IsActive();
    int HasSounds();
    void UpdateAll();
    cSoundFilterManager* GetFilterManager();

    SoundMgr* manager;
    i32 registered;
    i32 reserved;
    cHandleList* sounds;  ///< of cSound*

protected:
    struct OfDevice {};
    /// A group of the given device (the library's own groups).
    cSoundGroup(SoundMgr* device, OfDevice);
};

/// The shared device's new group for the window (null: its hidden window), or null when no sound
/// filter manager is loaded or memory is short.
KORVEL_API cSoundGroup* CreateSoundGroup(void* window);

static_assert(sizeof(WaveFormat) == 18, "the wave format record");
#if KORVEL_ABI32
/// offsetof of classes with a table: GCC and Clang give the layout the ABI fixes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(cSoundFilterSlots) == 64 && sizeof(cSoundFilter) == 64, "sound filter fields");
static_assert(offsetof(cSoundFilterSlots, nativeFormat) == 22 && offsetof(cSoundFilterSlots, converting) == 40 &&
                  offsetof(cSoundFilterSlots, downFactor) == 60,
              "sound filter field order");
static_assert(sizeof(cSound) == 78, "cSound is shared with callers");
static_assert(offsetof(cSound, loop) == 40 && offsetof(cSound, loopCount) == 42 && offsetof(cSound, playing) == 54 &&
                  offsetof(cSound, globalFocus) == 74,
              "cSound field order");
static_assert(sizeof(cSoundGroup) == 20, "cSoundGroup is shared with callers");
#pragma GCC diagnostic pop
#endif

}  // namespace korvel
