// Sound groups: the sounds an application plays for one window, and the DirectSound part that holds
// the device and the primary buffer while the group is open.
#include <cstdlib>
#include <new>

#include "korvel/filter.h"
#include "korvel/memory.h"
#include "runtime/export_vtable.h"
#include "sound/sound_device.h"
#include "sound/sound_internal.h"

KORVEL_EXPORT_VTABLE(kv_vt_cSoundGroup, "N6korvel11cSoundGroupE");

namespace korvel {
namespace {

template <class F>
void ForEachSound(cHandleList* sounds, F f) {
    if (sounds == nullptr) return;
    i32 index = sounds->head;
    while (index != 0) {
        if (auto* sound = static_cast<cSound*>(sounds->GetNext(&index))) f(sound);
    }
}

// Held across a change of the group's list, when the group has a device.
class SoundHold {
public:
    explicit SoundHold(SoundMgr* device) : device_(device), held_(device != nullptr && device->HoldSounds()) {}
    ~SoundHold() {
        if (device_ != nullptr) device_->ReleaseSounds(held_);
    }
    SoundHold(const SoundHold&) = delete;
    SoundHold& operator=(const SoundHold&) = delete;

private:
    SoundMgr* device_;
    bool held_;
};

}  // namespace

// --- cSoundGroup ---

cSoundGroup::cSoundGroup(SoundMgr*) : cSoundGroup(detail::SharedSoundDevice(), OfDevice{}) {}

cSoundGroup::cSoundGroup(SoundMgr* device, OfDevice) : manager(device), registered(0), reserved(0), sounds(nullptr) {
    void* block = nullptr;
    if (AllocRetry(sizeof(cHandleList), &block)) sounds = new (block) cHandleList();
    if (manager != nullptr) {
        detail::SoundLockGuard guard;
        ++manager->groupCount;
    }
}

cSoundGroup* cSoundGroup::DeletingDestructor(u32 flags) {
    this->~cSoundGroup();
    if (flags & 1u) std::free(this);
    return this;
}

int cSoundGroup::Open(void*) {
    Register();
    return registered;
}

void cSoundGroup::Close() {
    if (!registered) return;
    StopAll(1);
    if (manager != nullptr) {
        detail::SoundLockGuard guard;
        SoundHold hold(manager);
        const i32 index = manager->groups.Find(this);
        if (index != 0) manager->groups.RemoveAt(index);
    }
    // Each sound's Delete takes it out of the list.
    ForEachSound(sounds, [](cSound* sound) { sound->Delete(); });
    registered = 0;
}

void cSoundGroup::Delete() { DeletingDestructor(1); }

cSound* cSoundGroup::CreateSound() { return nullptr; }

int cSoundGroup::RemoveSound(cSound* sound) {
    if (sounds == nullptr || sound == nullptr) return 0;
    SoundHold hold(manager);
    const i32 index = sounds->Find(sound);
    return index != 0 ? sounds->RemoveAt(index) : 0;
}

void cSoundGroup::Register() {
    if (manager == nullptr) return;
    detail::SoundLockGuard guard;
    if (registered) return;
    if (manager->groups.AddTail(this) != 0) registered = 1;
}

cSound* cSoundGroup::LoadSound(cInputStream* stream, int ownsStream, u32 flags) {
    if (sounds == nullptr) return nullptr;
    cSound* sound = CreateSound();
    if (sound == nullptr) return nullptr;
    bool kept = sound->Load(stream, ownsStream, flags) == 0;
    if (kept) {
        SoundHold hold(manager);
        kept = sounds->AddTail(sound) != 0;
    }
    if (!kept) {
        sound->ownsStream = 0;  // the stream stays the caller's
        sound->stream = nullptr;
        detail::CloseFilter(sound->filter);
        sound->filter = nullptr;
        sound->DeletingDestructor(1);
        return nullptr;
    }
    return sound;
}

int cSoundGroup::GetSoundCount() {
    int count = 0;
    ForEachSound(sounds, [&](cSound*) { ++count; });
    return count;
}

i32 cSoundGroup::GetFirstSound() { return sounds != nullptr ? sounds->head : 0; }

cSound* cSoundGroup::GetNextSound(i32* position) {
    if (sounds == nullptr || position == nullptr || *position == 0) return nullptr;
    return static_cast<cSound*>(sounds->GetNext(position));
}

void cSoundGroup::StopTimerIfIdle() {
    if (manager != nullptr) manager->StopTimerIfIdle();
}

void cSoundGroup::PlayAll() {
    ForEachSound(sounds, [](cSound* s) {
        if (!s->IsPlaying()) s->Play();
    });
}

void cSoundGroup::StopAll(int release) {
    ForEachSound(sounds, [&](cSound* s) {
        if (release || s->IsPlaying() || s->paused) s->Stop(release, 1);
    });
    if (release) StopTimerIfIdle();
}

void cSoundGroup::PauseAll() {
    ForEachSound(sounds, [](cSound* s) {
        if (s->IsPlaying() && !s->paused) s->Pause();
    });
}

void cSoundGroup::ResumeAll() {
    ForEachSound(sounds, [](cSound* s) {
        if (s->paused) s->Resume();
    });
}

int cSoundGroup::IsActive() {
    detail::SoundLockGuard guard;
    int active = 0;
    ForEachSound(sounds, [&](cSound* s) { active = active || s->IsPlaying() || s->paused; });
    return active;
}

int cSoundGroup::HasSounds() { return sounds != nullptr && sounds->head != 0 ? 1 : 0; }

void cSoundGroup::UpdateAll() {
    detail::SoundLockGuard guard;
    ForEachSound(sounds, [](cSound* s) { s->Update(); });
}

cSoundFilterManager* cSoundGroup::GetFilterManager() { return detail::CurrentSoundFilterManager(manager); }

// The base destruction: also what the exported destructor does. The group owns its sounds, so
// those of a group never opened go with it too.
cSoundGroup::~cSoundGroup() {
    if (manager != nullptr) {
        detail::SoundLockGuard guard;
        --manager->groupCount;
    }
    if (registered) Close();
    ForEachSound(sounds, [](cSound* sound) { sound->Delete(); });
    if (sounds != nullptr) {
        sounds->~cHandleList();
        std::free(sounds);
        sounds = nullptr;
    }
}

// --- DSSoundGroup ---

DSSoundGroup::DSSoundGroup(SoundMgr* device, plat::HWND given)
    : cSoundGroup(device, OfDevice{}), device(device), primaryBuffer(nullptr), window(nullptr), holdsDevice(false) {
    device->AdoptWindow(given);
}

DSSoundGroup::~DSSoundGroup() {
    detail::SoundLockGuard guard;
    if (registered) Close();
    if (holdsDevice) ReleasePrimary();
    device->GroupGone(device->groupCount == 1);
}

cSoundGroup* DSSoundGroup::DeletingDestructor(u32 flags) {
    this->~DSSoundGroup();
    if (flags & 1u) std::free(this);
    return this;
}

int DSSoundGroup::Open(void* given) {
    detail::SoundLockGuard guard;
    if (registered) return 1;
    if (!holdsDevice) {
        if (!device->AcquireDevice()) return 0;
        window = given != nullptr ? static_cast<plat::HWND>(given) : device->window;
        if (!device->EnsureDirectSound(window)) {
            device->ReleaseDevice();
            return 0;
        }
        CreatePrimaryBuffer();
        ++device->primaryUsers;
        holdsDevice = true;
    }
    Register();
    if (!registered) ReleasePrimary();
    return registered;
}

cSound* DSSoundGroup::CreateSound() {
    void* block = nullptr;
    if (!AllocRetry(sizeof(DSSound), &block)) return nullptr;
    return new (block) DSSound(this);
}

// Sticky focus first, then without it, then the bare primary buffer; a group without one still
// plays (the device then keeps its own primary format).
void DSSoundGroup::CreatePrimaryBuffer() {
    if (primaryBuffer != nullptr || device->directSound == nullptr) return;
    const plat::DWORD attempts[] = {
        plat::DSBCAPS_PRIMARYBUFFER | plat::DSBCAPS_CTRL3D | plat::DSBCAPS_STICKYFOCUS,
        plat::DSBCAPS_PRIMARYBUFFER | plat::DSBCAPS_CTRL3D,
        plat::DSBCAPS_PRIMARYBUFFER,
    };
    for (const plat::DWORD flags : attempts) {
        plat::DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = flags;
        if (device->directSound->CreateSoundBuffer(&desc, &primaryBuffer, nullptr) == plat::DS_OK &&
            primaryBuffer != nullptr)
            return;
        primaryBuffer = nullptr;
    }
}

// Gives up what Open took: the primary buffer, the group's use of the DirectSound object (which
// goes with its last user) and of the device.
void DSSoundGroup::ReleasePrimary() {
    holdsDevice = false;
    if (primaryBuffer != nullptr) primaryBuffer->Release();
    primaryBuffer = nullptr;
    if (device->primaryUsers > 0 && --device->primaryUsers == 0) device->ReleaseDirectSound();
    device->ReleaseDevice();
}

// --- the shared device's groups ---

cSoundGroup* CreateSoundGroup(void* window) {
    detail::SoundLockGuard guard;
    SoundMgr* device = detail::SharedSoundDevice();
    return device != nullptr ? device->CreateGroup(static_cast<plat::HWND>(window)) : nullptr;
}

}  // namespace korvel
