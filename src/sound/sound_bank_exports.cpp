// Entry points of the sound bank, the game sound channels and the MIDI music.
#include "korvel/sound_bank.h"

using namespace korvel;

extern "C" {

// Gives the sound bank, channel and music functions C linkage, so callers link against plain kv_
// names that carry no parameter types. Every wrapper passes its arguments on in the same order and
// returns the result as it stands, with no check, lock or state of its own. Argument rules and
// failure values are therefore those of the korvel function behind it. C linkage also rules out
// overloads, so each operation needs its own name, and a changed signature still links with
// callers built for the old one.
u32 kv_AddSound(BankSet* c, u32 flags, const char* name, const void* data, u32 size) { return AddSound(c, flags, name, data, size); }
// The handle sits between flags and name, unlike in kv_AddSound. Flags and handle are both u32, so
// swapping them compiles silently.
u32 kv_ReplaceSound(BankSet* c, u32 flags, u32 handle, const char* name, const void* data, u32 size) { return ReplaceSound(c, flags, handle, name, data, size); }
int kv_SetSoundKind(BankSet* c, u32 handle, u32 kind) { return SetSoundKind(c, handle, kind); }
i32 kv_AddSoundRef(BankSet* c, u32 handle) { return AddSoundRef(c, handle); }
i32 kv_ReleaseSound(BankSet* c, u32 handle) { return ReleaseSound(c, handle); }
// No element count travels with out, so the caller must know beforehand how many u32 values
// GetSoundInfo writes.
int kv_GetSoundInfo(BankSet* c, u32 handle, u32* out) { return GetSoundInfo(c, handle, out); }
int kv_GetSoundName(BankSet* c, u32 handle, char* buffer, u32 size) { return GetSoundName(c, handle, buffer, size); }
// Unlike kv_GetSoundName, this takes no buffer size, so the callee cannot be told the capacity and
// the caller must provide enough room.
u32 kv_GetSoundData(BankSet* c, u32 handle, void* buffer) { return GetSoundData(c, handle, buffer); }
void* kv_GetSoundDataPtr(BankSet* c, u32 handle) { return GetSoundDataPtr(c, handle); }
u32 kv_FindSound(BankSet* c, u32 kind, const char* name) { return FindSound(c, kind, name); }
// The only entry that also takes a cSoundGroup, and it comes before the BankSet. As window is a
// void*, the compiler accepts any object pointer there.
int kv_PlaySound(cSoundGroup* g, BankSet* c, const char* piece, void* window, u32 flags, i32 loops, i32 channel) { return PlaySound(g, c, piece, window, flags, loops, channel); }
int kv_StopSound(BankSet* c, u32 kind, const char* piece) { return StopSound(c, kind, piece); }
int kv_StopChannel(BankSet* c, i32 channel) { return StopChannel(c, channel); }
int kv_PauseSound(BankSet* c, u32 kind, const char* piece) { return PauseSound(c, kind, piece); }
int kv_ResumeSound(BankSet* c, u32 kind, const char* piece) { return ResumeSound(c, kind, piece); }
int kv_PauseChannel(BankSet* c, i32 channel) { return PauseChannel(c, channel); }
int kv_ResumeChannel(BankSet* c, i32 channel) { return ResumeChannel(c, channel); }
int kv_IsSoundPlaying(BankSet* c, const char* piece) { return IsSoundPlaying(c, piece); }
int kv_IsChannelPlaying(BankSet* c, i32 channel) { return IsChannelPlaying(c, channel); }
int kv_IsSoundPaused(BankSet* c, const char* piece) { return IsSoundPaused(c, piece); }
int kv_IsChannelPaused(BankSet* c, i32 channel) { return IsChannelPaused(c, channel); }
i32 kv_FindChannel(BankSet* c, const char* piece) { return FindChannel(c, piece); }
i32 kv_SetChannelCount(BankSet* c, i32 n) { return SetChannelCount(c, n); }
// Kind comes before the value: (c, 1, 80) passes kind 1 and v 80, and the reverse order also
// compiles because the integers convert implicitly.
int kv_SetMasterVolume(BankSet* c, u32 kind, i32 v) { return SetMasterVolume(c, kind, v); }
int kv_SetMasterPan(BankSet* c, u32 kind, i32 p) { return SetMasterPan(c, kind, p); }
i32 kv_GetMasterVolume(BankSet* c, u32 kind) { return GetMasterVolume(c, kind); }
i32 kv_GetMasterPan(BankSet* c, u32 kind) { return GetMasterPan(c, kind); }
int kv_SetChannelVolume(BankSet* c, i32 channel, i32 v) { return SetChannelVolume(c, channel, v); }
int kv_SetChannelPan(BankSet* c, i32 channel, i32 p) { return SetChannelPan(c, channel, p); }
i32 kv_GetChannelVolume(BankSet* c, i32 channel) { return GetChannelVolume(c, channel); }
i32 kv_GetChannelPan(BankSet* c, i32 channel) { return GetChannelPan(c, channel); }
int kv_SetSoundVolume(BankSet* c, u32 kind, const char* piece, i32 v) { return SetSoundVolume(c, kind, piece, v); }
int kv_SetSoundPan(BankSet* c, u32 kind, const char* piece, i32 p) { return SetSoundPan(c, kind, piece, p); }
i32 kv_GetSoundVolume(BankSet* c, u32 kind, const char* piece) { return GetSoundVolume(c, kind, piece); }
i32 kv_GetSoundPan(BankSet* c, u32 kind, const char* piece) { return GetSoundPan(c, kind, piece); }
u32 kv_GetChannelLengthMs(BankSet* c, i32 channel) { return GetChannelLengthMs(c, channel); }
u32 kv_GetChannelPositionMs(BankSet* c, i32 channel) { return GetChannelPositionMs(c, channel); }
// Since ms is unsigned, a caller passing -1 hands on 4294967295, not a negative position.
int kv_SetChannelPositionMs(BankSet* c, i32 channel, u32 ms) { return SetChannelPositionMs(c, channel, ms); }
u32 kv_GetSoundLengthMs(BankSet* c, u32 kind, const char* piece) { return GetSoundLengthMs(c, kind, piece); }
u32 kv_GetSoundPositionMs(BankSet* c, u32 kind, const char* piece) { return GetSoundPositionMs(c, kind, piece); }
// Addresses the sound by kind and piece, where kv_SetChannelPositionMs takes a channel number.
int kv_SetSoundPositionMs(BankSet* c, u32 kind, const char* piece, u32 ms) { return SetSoundPositionMs(c, kind, piece, ms); }

}  // extern "C"
