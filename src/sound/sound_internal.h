// The sound device and the DirectSound parts of groups and sounds: SoundMgr (the process-wide
// device object behind the sound filter managers), the group that holds the primary buffer and the
// sound that holds a secondary buffer and the streaming state.
//
// Locks. The sound lock (sound_device.h) guards the device's lists and counters, the DirectSound
// object, group registration and the timer's update. The busy flag keeps callers and the timer
// apart while a sound's buffer or a group's list changes: callers wait for it in 100 ms sleeps,
// the timer skips its tick when busy is taken or the lock is held elsewhere, so a tick never waits
// for anything and a caller may hold the lock while it stops sounds or the timer.
#pragma once

#include "korvel/handle_list.h"
#include "korvel/sound.h"
#include "platform/plat.h"
#include "platform/plat_sound.h"

namespace korvel {

class DSSoundGroup;

// The 20-byte format block the device copies: a wave format and the two bytes after it.
struct FormatBlock {
    WaveFormat format;
    u16 extra;
};
static_assert(sizeof(FormatBlock) == 20);

class SoundMgr {
public:
    explicit SoundMgr(cSoundFilterManager* manager);
    ~SoundMgr();

    /* 0 */ virtual SoundMgr* DeletingDestructor(u32 flags);
    // A new group of the device for the window (null: the hidden window), or null.
    /* 1 */ virtual cSoundGroup* CreateGroup(plat::HWND window);
    // Stops and releases every sound and primary buffer, then the DirectSound object.
    /* 2 */ virtual void StopAll();
    /* 3 */ virtual void CopyFormat(const void* source, void* destination);
    /* 4 */ virtual void Delete();
    // The timer's refill of every streaming sound (under the sound lock).
    /* 5 */ virtual void Update();

    // Counted use of the output device: the first checks that a DirectSound object can be made.
    bool AcquireDevice();
    void ReleaseDevice();
    // The DirectSound object, made on demand at the priority level for the window (or the
    // device's own); false when there is none.
    bool EnsureDirectSound(plat::HWND window);
    void ReleaseDirectSound();

    // Keeps the timer's refill away while the caller changes buffers or lists; true when taken
    // (only while the timer runs), to be given to ReleaseSounds.
    bool HoldSounds();
    void ReleaseSounds(bool held);
    bool StartTimer();
    // Kills the timer when no sound of any group is playing or paused.
    void StopTimerIfIdle();
    bool AnySoundActive();

    // The hidden window: the class is registered once, the window made when a group needs one.
    void RegisterWindowClass();
    void AdoptWindow(plat::HWND given);
    void GroupGone(bool lastGroup);

    cHandleList groups;  // registered groups (cSoundGroup*)
    volatile plat::LONG busy;
    i32 timerRunning;
    plat::UINT timerID;
    i32 groupCount;
    cSoundFilterManager* filterManager;
    i32 deviceUsers;
    i32 primaryUsers;
    plat::IDirectSound* directSound;
    const char* className;
    i32 classRegistered;
    plat::HWND window;
    i32 ownsWindow;
};

class DSSoundGroup final : public cSoundGroup {
public:
    DSSoundGroup(SoundMgr* device, plat::HWND window);
    ~DSSoundGroup();

    cSoundGroup* DeletingDestructor(u32 flags) override;
    int Open(void* window) override;
    cSound* CreateSound() override;

    SoundMgr* device;
    plat::IDirectSoundBuffer* primaryBuffer;
    plat::HWND window;
    // Open acquired the device and the primary buffer; kept after Close until destruction, so
    // that a closed group gives them back and one opened again does not take them twice.
    bool holdsDevice;

private:
    void CreatePrimaryBuffer();
    void ReleasePrimary();
};

class DSSound final : public cSound {
public:
    explicit DSSound(DSSoundGroup* group);
    ~DSSound();

    int Play() override;
    int Pause() override;
    int Resume() override;
    void Stop(int release, int lock) override;
    int IsPlaying() override;
    int SetVolume(int volume) override;
    int SetPan(int pan) override;
    int SetFrequency(int frequency) override;
    void SetPosition(u32 bytes) override;
    cSound* DeletingDestructor(u32 flags) override;
    int Fill() override;
    void Update() override;
    u32 GetPosition() override;

    DSSoundGroup* dsGroup;
    u32 writePosition;
    u32 tailBytes;  // real data still to be heard after the source ended
    i32 ending;
    plat::IDirectSoundBuffer* buffer;
    // Loop restarts written into the ring and not yet reached by the play cursor: the position
    // goes back to the start of the data when the cursor gets there.
    u32 pendingWraps;

private:
    SoundMgr* Device() const;
    u32 Advanced(u32 from, u32 played) const;
    bool EnsureDevice();
    bool CreateBuffer();
    void ReleaseBuffer();
    void RaisePrimaryFormat();
    void ApplyControls();
    // Streaming data into one piece of the ring that starts at ring offset start, the play cursor
    // being at cursor: loops counted, silence after the end of the data.
    void FillPiece(u8* piece, u32 bytes, u32 start, u32 cursor);
    void WriteSilence(u8* piece, u32 bytes) const;
};

// Hundredths of a decibel for a volume of 0..1000.
plat::LONG VolumeAttenuation(int volume);

namespace detail {

// The base class's own output-format and conversion bodies, on any filter object (plug-ins fill
// slot 8 with a plain copy).
void SetFilterOutputFormat(cSoundFilterSlots& filter, const WaveFormat* format);
u32 ReadFilterConverted(cSoundFilterSlots& filter, void* destination, u32 bytes, u32* done);
// Closes and deletes a filter the library made, its conversion block freed first.
void CloseFilter(cSoundFilterSlots* filter);

}  // namespace detail
}  // namespace korvel
