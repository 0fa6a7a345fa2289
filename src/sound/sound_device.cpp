// The shared sound state of the sound filter managers: the sound lock, their count, the service
// list with the device's built-in entry, and the device itself.
#include <new>

#include "imagefile/filter_list.h"
#include "sound/sound_device.h"

namespace korvel::detail {
namespace {

struct SoundState {
    plat::CRITICAL_SECTION lock;
    int managerCount = 0;
    cFilterManager services;
    SoundMgr* device = nullptr;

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

}  // namespace

plat::CRITICAL_SECTION* SoundLock() { return &State().lock; }

void StartSoundDevice(cSoundFilterManager* manager) {
    SoundLockGuard guard;
    SoundState& s = State();
    if (s.managerCount++ != 0) return;
    s.services.Load("", "", 0);
    if (s.services.list == nullptr) return;
    FilterEntry builtIn{};
    builtIn.priority = FILTER_DEFAULT_PRIORITY;
    builtIn.createFilter = AsCreateFilter(&CreateSoundDevice);
    InsertFilterEntry(*s.services.list, 0, builtIn);
    if (const FilterEntry* first = FilterEntryAt(s.services, 0))
        s.device = AsDeviceConstructor(first->createFilter)(manager);
}

void StopSoundDevice() {
    SoundLockGuard guard;
    SoundState& s = State();
    if (s.managerCount == 0 || --s.managerCount != 0) return;
    if (s.device != nullptr) {
        DestroySoundDevice(s.device);
        s.device = nullptr;
    }
    s.services.UnloadAll();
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
