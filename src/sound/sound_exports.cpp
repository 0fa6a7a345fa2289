// Entry points of the sound classes. Methods are bound through free functions with the platform's
// member calling convention, each calling its own class's body (not the virtual slot);
// constructors build in place on the memory they are given and return it.
#include <new>

#include "korvel/sound.h"
#include "sound/sound_internal.h"

using namespace korvel;
using Group = cSoundGroup;
using Sound = cSound;
using Filter = cSoundFilter;

extern "C" {

// --- cSoundGroup ---
KORVEL_THISCALL Group* kv_cSoundGroup_ctor(Group* self, SoundMgr* manager) { return new (self) Group(manager); }
KORVEL_THISCALL Group* kv_cSoundGroup_copy(Group* self, const Group* other) { return new (self) Group(*other); }
KORVEL_THISCALL Group* kv_cSoundGroup_assign(Group* self, const Group* other) {
    *self = *other;
    return self;
}
KORVEL_THISCALL void kv_cSoundGroup_dtor(Group* self) { self->~Group(); }
KORVEL_THISCALL void kv_cSoundGroup_Register(Group* g) { g->Register(); }
KORVEL_THISCALL void kv_cSoundGroup_Close(Group* g) { g->Group::Close(); }
KORVEL_THISCALL int kv_cSoundGroup_RemoveSound(Group* g, Sound* s) { return g->Group::RemoveSound(s); }
KORVEL_THISCALL Sound* kv_cSoundGroup_LoadSound(Group* g, cInputStream* stream, int owns, u32 flags) {
    return g->LoadSound(stream, owns, flags);
}
KORVEL_THISCALL int kv_cSoundGroup_GetSoundCount(Group* g) { return g->GetSoundCount(); }
KORVEL_THISCALL i32 kv_cSoundGroup_GetFirstSound(Group* g) { return g->GetFirstSound(); }
KORVEL_THISCALL Sound* kv_cSoundGroup_GetNextSound(Group* g, i32* position) { return g->GetNextSound(position); }
KORVEL_THISCALL void kv_cSoundGroup_StopTimerIfIdle(Group* g) { g->StopTimerIfIdle(); }
KORVEL_THISCALL void kv_cSoundGroup_PlayAll(Group* g) { g->PlayAll(); }
KORVEL_THISCALL void kv_cSoundGroup_StopAll(Group* g, int release) { g->StopAll(release); }
KORVEL_THISCALL void kv_cSoundGroup_PauseAll(Group* g) { g->PauseAll(); }
KORVEL_THISCALL void kv_cSoundGroup_ResumeAll(Group* g) { g->ResumeAll(); }
KORVEL_THISCALL int kv_cSoundGroup_IsActive(Group* g) { return g->IsActive(); }
KORVEL_THISCALL int kv_cSoundGroup_HasSounds(Group* g) { return g->HasSounds(); }
KORVEL_THISCALL void kv_cSoundGroup_UpdateAll(Group* g) { g->UpdateAll(); }
KORVEL_THISCALL cSoundFilterManager* kv_cSoundGroup_GetFilterManager(Group* g) { return g->GetFilterManager(); }
Group* kv_CreateSoundGroup(void* window) { return CreateSoundGroup(window); }

// --- cSound ---
KORVEL_THISCALL Sound* kv_cSound_ctor(Sound* self, Group* group) { return new (self) Sound(group); }
KORVEL_THISCALL Sound* kv_cSound_copy(Sound* self, const Sound* other) { return new (self) Sound(*other); }
KORVEL_THISCALL Sound* kv_cSound_assign(Sound* self, const Sound* other) {
    *self = *other;
    return self;
}
KORVEL_THISCALL void kv_cSound_dtor(Sound* self) { self->~Sound(); }
KORVEL_THISCALL void kv_cSound_Delete(Sound* s) { s->Delete(); }
KORVEL_THISCALL u32 kv_cSound_Load(Sound* s, cInputStream* stream, int owns, u32 flags) {
    return s->Sound::Load(stream, owns, flags);
}
KORVEL_THISCALL u32 kv_cSound_SetFormat(Sound* s, const WaveFormat* format, u32 length, int forceStreaming) {
    return s->Sound::SetFormat(format, length, forceStreaming);
}
KORVEL_THISCALL void kv_cSound_SetPositionMs(Sound* s, u32 ms) { s->SetPositionMs(ms); }
KORVEL_THISCALL u32 kv_cSound_GetPositionMs(Sound* s) { return s->GetPositionMs(); }
KORVEL_THISCALL u32 kv_cSound_GetLengthMs(Sound* s) { return s->GetLengthMs(); }
KORVEL_THISCALL void kv_cSound_GetFormat(Sound* s, void* out) { s->GetFormat(out); }
KORVEL_THISCALL int kv_cSound_IsFinished(Sound* s) { return s->IsFinished(); }
KORVEL_THISCALL void kv_cSound_SetLoop(Sound* s, int loop, int count) { s->SetLoop(loop, count); }
KORVEL_THISCALL int kv_cSound_GetLoop(Sound* s) { return s->GetLoop(); }
KORVEL_THISCALL int kv_cSound_GetLoopsLeft(Sound* s) { return s->GetLoopsLeft(); }
KORVEL_THISCALL int kv_cSound_IsPaused(Sound* s) { return s->IsPaused(); }
KORVEL_THISCALL int kv_cSound_GetFrequency(Sound* s) { return s->GetFrequency(); }

// --- cSoundFilter ---
// The base's own bodies work on any filter object (a plug-in's too), so these take the shared part.
KORVEL_THISCALL Filter* kv_cSoundFilter_ctor(Filter* self) { return new (self) Filter(); }
KORVEL_THISCALL Filter* kv_cSoundFilter_copy(Filter* self, const Filter* other) { return new (self) Filter(*other); }
KORVEL_THISCALL Filter* kv_cSoundFilter_assign(Filter* self, const Filter* other) {
    *self = *other;
    return self;
}
KORVEL_THISCALL void kv_cSoundFilter_dtor(Filter* self) { self->~Filter(); }
KORVEL_THISCALL void kv_cSoundFilter_SetOutputFormat(cSoundFilterSlots* f, const WaveFormat* format) {
    detail::SetFilterOutputFormat(*f, format);
}
KORVEL_THISCALL u32 kv_cSoundFilter_ReadConverted(cSoundFilterSlots* f, void* destination, u32 bytes, u32* done) {
    return detail::ReadFilterConverted(*f, destination, bytes, done);
}
KORVEL_THISCALL const WaveFormat* kv_cSoundFilter_GetNativeFormat(cSoundFilterSlots* f) { return &f->nativeFormat; }
KORVEL_THISCALL const WaveFormat* kv_cSoundFilter_GetOutputFormat(cSoundFilterSlots* f) { return &f->outputFormat; }

}  // extern "C"
