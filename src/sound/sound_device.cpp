// The shared sound state of the sound filter managers: the sound lock, their count, the service
// list with the device's built-in entry, and the device itself.
#include <new>

#include "imagefile/filter_list.h"
#include "korvel/memory.h"
#include "sound/sound_device.h"
#include "sound/sound_internal.h"

namespace korvel::detail {
namespace {

struct SoundState {
    plat::CRITICAL_SECTION lock;
    int managerCount = 0;
    cFilterManager services;
    SoundMgr* device = nullptr;
    // The loaded managers, in load order (a block of `slots` pointers, `live` of them used).
    cSoundFilterManager** loaded = nullptr;
    int live = 0;
    int slots = 0;

    SoundState() { plat::InitializeCriticalSection(&lock); }
};

// Built in static storage on first use and never destroyed: sound managers may still be unloaded
// while the process tears down.
SoundState& State() {
    alignas(SoundState) static unsigned char storage[sizeof(SoundState)];
    static SoundState* state = new (storage) SoundState();
    return *state;
}

using DeviceConstructor = SoundMgr*(KORVEL_STDCALL*)(cSoundFilterManager*);

// The built-in entry keeps the constructor in its createFilter field; it is called with its own type.
FilterCreateFilterProc AsCreateFilter(DeviceConstructor constructor) {
    return reinterpret_cast<FilterCreateFilterProc>(reinterpret_cast<void (*)()>(constructor));
}

DeviceConstructor AsDeviceConstructor(FilterCreateFilterProc create) {
    return reinterpret_cast<DeviceConstructor>(reinterpret_cast<void (*)()>(create));
}

// Under the sound lock. Without memory for the list a manager is not kept there: the device still
// lets go of it when it unloads, it just cannot fall back on it.
void Remember(SoundState& s, cSoundFilterManager* manager) {
    for (int i = 0; i < s.live; ++i)
        if (s.loaded[i] == manager) return;
    if (s.live == s.slots) {
        void* block = s.loaded;
        const int slots = s.slots == 0 ? 4 : s.slots * 2;
        if (!ReallocRetry(sizeof(cSoundFilterManager*) * static_cast<size_t>(slots), &block)) return;
        s.loaded = static_cast<cSoundFilterManager**>(block);
        s.slots = slots;
    }
    s.loaded[s.live++] = manager;
}

// Takes the manager out of the list and off the device, which moves to the manager loaded last
// of those left (or none).
void Forget(SoundState& s, cSoundFilterManager* manager) {
    for (int i = 0; i < s.live; ++i)
        if (s.loaded[i] == manager) {
            for (int k = i + 1; k < s.live; ++k) s.loaded[k - 1] = s.loaded[k];
            if (--s.live == 0) {
                void* block = s.loaded;
                FreeAndClear(&block);
                s.loaded = nullptr;
                s.slots = 0;
            }
            break;
        }
    if (s.device != nullptr && s.device->filterManager == manager)
        s.device->filterManager = s.live > 0 ? s.loaded[s.live - 1] : nullptr;
}

}  // namespace

plat::CRITICAL_SECTION* SoundLock() { return &State().lock; }

void StartSoundDevice(cSoundFilterManager* manager) {
    SoundLockGuard guard;
    SoundState& s = State();
    Remember(s, manager);
    if (s.managerCount++ != 0) {
        if (s.device != nullptr && s.device->filterManager == nullptr) s.device->filterManager = manager;
        return;
    }
    s.services.Load("", "", 0);
    if (s.services.list == nullptr) return;
    FilterEntry builtIn{};
    builtIn.priority = FILTER_DEFAULT_PRIORITY;
    builtIn.createFilter = AsCreateFilter(&CreateSoundDevice);
    InsertFilterEntry(*s.services.list, 0, builtIn);
    if (const FilterEntry* first = FilterEntryAt(s.services, 0))
        s.device = AsDeviceConstructor(first->createFilter)(manager);
}

void StopSoundDevice(cSoundFilterManager* manager) {
    SoundLockGuard guard;
    SoundState& s = State();
    Forget(s, manager);
    if (s.managerCount == 0 || --s.managerCount != 0) return;
    if (s.device != nullptr) {
        DestroySoundDevice(s.device);
        s.device = nullptr;
    }
    s.services.UnloadAll();
}

void ForgetSoundFilterManager(cSoundFilterManager* manager) {
    SoundLockGuard guard;
    Forget(State(), manager);
}

cSoundFilterManager* CurrentSoundFilterManager(const SoundMgr* device) {
    if (device == nullptr) return nullptr;
    SoundLockGuard guard;
    return device->filterManager;
}

int SoundFilterManagerCount() {
    SoundLockGuard guard;
    return State().managerCount;
}

SoundMgr* SharedSoundDevice() {
    SoundLockGuard guard;
    return State().device;
}

cFilterManager& SoundServiceList() { return State().services; }

}  // namespace korvel::detail
