/// @file
/// Sounds and music pieces of a context (bank 1), the 32 game sound channels and the MIDI music.
///
/// A piece is kind 1, a sample (a wave file image), played on a channel through a cSoundGroup, or
/// kind 2, a MIDI piece, played by the MCI "sequencer" device, one at a time. Functions that take
/// a piece take a bank handle (a value below 0x10000) or a pointer to a file name (compared without
/// regard to case). Channels are numbered 1..channel count.
///
/// Music loops are counted by the library when the application forwards the MCI completion
/// notification (MM_MCINOTIFY sent to the window given to PlaySound) with StopSound(ctx, 2, -1).
#pragma once

#include "korvel/abi.h"
#include "korvel/bank.h"

namespace korvel {

class cSoundGroup;

inline constexpr u32 SOUND_KIND_SAMPLE = 1;
inline constexpr u32 SOUND_KIND_MIDI = 2;

/// Entry flags (low 16 bits of AddSound's flags).
inline constexpr u32 SOUND_ENTRY_KIND_MASK = 0xF;
inline constexpr u32 SOUND_ENTRY_LOAD_ON_PLAY = 0x10;  ///< data is a SoundFileReference, loaded on first play
inline constexpr u32 SOUND_ENTRY_STREAM_FILE = 0x20;   ///< data is a SoundFileReference, played from the file
/// AddSound flag: share an identical entry already in the bank.
inline constexpr u32 SOUND_ADD_SHARE = 0x10000;

/// Play flags.
inline constexpr u32 SOUND_PLAY_KEEP = 0x1;        ///< a later play may not take the channel or the music
inline constexpr u32 SOUND_PLAY_PRIORITY = 0x2;    ///< likewise, and this play takes marked ones too
inline constexpr u32 SOUND_PLAY_LOOPS = 0x10;      ///< the loops argument is valid (else plays once)
inline constexpr u32 SOUND_PLAY_GLOBAL_FOCUS = 0x20;
inline constexpr u32 SOUND_PLAY_KIND_SHIFT = 16;   ///< bits 16-19: the kind of a piece given by name

/// PlaySound results besides MCI error codes.
inline constexpr int SOUND_PLAY_STARTED = 0;
inline constexpr int SOUND_PLAY_NO_CHANNEL = 1;
inline constexpr int SOUND_PLAY_FAILED = -1;

#pragma pack(push, 1)
/// The fixed part of a bank-1 entry; the name (nameSize bytes) follows, then the data.
struct SoundEntry {
    BankEntryHeader header;
    u32 flags;
    u32 reserved;
    u32 nameSize;  ///< (name length + 4) rounded down to a multiple of 4
    char name[1];
};

/// The data of an entry with SOUND_ENTRY_LOAD_ON_PLAY or SOUND_ENTRY_STREAM_FILE.
struct SoundFileReference {
    void* file;      ///< an open file handle, the caller's
    u32 offset;      ///< of the piece in the file
    u32 size;        ///< of the piece (for a compressed piece: once decompressed)
    u32 namePrefix;  ///< bytes at the start of the piece that hold its name
    u32 compressed;  ///< load on play only: a 4-byte compressed length, then zlib data
};
#pragma pack(pop)

#if KORVEL_ABI32
static_assert(offsetof(SoundEntry, name) == 28, "bank-1 entries are shared with callers");
static_assert(sizeof(SoundFileReference) == 20, "file references are shared with callers");
#endif

// --- the bank ---
KORVEL_API u32 AddSound(BankSet* ctx, u32 flags, const char* name, const void* data, u32 size);
KORVEL_API u32 ReplaceSound(BankSet* ctx, u32 flags, u32 handle, const char* name, const void* data, u32 size);
KORVEL_API int SetSoundKind(BankSet* ctx, u32 handle, u32 kind);
KORVEL_API i32 AddSoundRef(BankSet* ctx, u32 handle);
KORVEL_API i32 ReleaseSound(BankSet* ctx, u32 handle);
/// out: checksum, reference count, data size + nameSize, flags, 0, nameSize.
KORVEL_API int GetSoundInfo(BankSet* ctx, u32 handle, u32* out);
KORVEL_API int GetSoundName(BankSet* ctx, u32 handle, char* buffer, u32 size);
KORVEL_API u32 GetSoundData(BankSet* ctx, u32 handle, void* buffer);
KORVEL_API void* GetSoundDataPtr(BankSet* ctx, u32 handle);
KORVEL_API u32 FindSound(BankSet* ctx, u32 kind, const char* name);

// --- playback ---
/// 0 started, 1 no free channel, -1 failure, or an MCI error code. Without a group a sample is only
/// loaded (entries to load on first play).
KORVEL_API int PlaySound(cSoundGroup* group, BankSet* ctx, const char* piece, void* window, u32 flags, i32 loops,
                         i32 channel);
/// kind 2: piece -1 on the completion notification counts a loop, anything else closes the music.
/// kind 1: the first channel holding the piece, or every channel when piece is null.
KORVEL_API int StopSound(BankSet* ctx, u32 kind, const char* piece);
KORVEL_API int StopChannel(BankSet* ctx, i32 channel);
KORVEL_API int PauseSound(BankSet* ctx, u32 kind, const char* piece);
KORVEL_API int ResumeSound(BankSet* ctx, u32 kind, const char* piece);
KORVEL_API int PauseChannel(BankSet* ctx, i32 channel);
KORVEL_API int ResumeChannel(BankSet* ctx, i32 channel);
KORVEL_API int IsSoundPlaying(BankSet* ctx, const char* piece);
KORVEL_API int IsChannelPlaying(BankSet* ctx, i32 channel);
KORVEL_API int IsSoundPaused(BankSet* ctx, const char* piece);
KORVEL_API int IsChannelPaused(BankSet* ctx, i32 channel);
KORVEL_API i32 FindChannel(BankSet* ctx, const char* piece);
KORVEL_API i32 SetChannelCount(BankSet* ctx, i32 count);
KORVEL_API int SetMasterVolume(BankSet* ctx, u32 kind, i32 volume);
KORVEL_API int SetMasterPan(BankSet* ctx, u32 kind, i32 pan);
KORVEL_API i32 GetMasterVolume(BankSet* ctx, u32 kind);
KORVEL_API i32 GetMasterPan(BankSet* ctx, u32 kind);
KORVEL_API int SetChannelVolume(BankSet* ctx, i32 channel, i32 volume);
KORVEL_API int SetChannelPan(BankSet* ctx, i32 channel, i32 pan);
KORVEL_API i32 GetChannelVolume(BankSet* ctx, i32 channel);
KORVEL_API i32 GetChannelPan(BankSet* ctx, i32 channel);
KORVEL_API int SetSoundVolume(BankSet* ctx, u32 kind, const char* piece, i32 volume);
KORVEL_API int SetSoundPan(BankSet* ctx, u32 kind, const char* piece, i32 pan);
KORVEL_API i32 GetSoundVolume(BankSet* ctx, u32 kind, const char* piece);
KORVEL_API i32 GetSoundPan(BankSet* ctx, u32 kind, const char* piece);
KORVEL_API u32 GetChannelLengthMs(BankSet* ctx, i32 channel);
KORVEL_API u32 GetChannelPositionMs(BankSet* ctx, i32 channel);
KORVEL_API int SetChannelPositionMs(BankSet* ctx, i32 channel, u32 ms);
KORVEL_API u32 GetSoundLengthMs(BankSet* ctx, u32 kind, const char* piece);
KORVEL_API u32 GetSoundPositionMs(BankSet* ctx, u32 kind, const char* piece);
KORVEL_API int SetSoundPositionMs(BankSet* ctx, u32 kind, const char* piece, u32 ms);

}  // namespace korvel
