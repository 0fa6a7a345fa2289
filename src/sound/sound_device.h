// The process-wide sound state that the sound filter managers share: the sound lock, the count
// of loaded sound filter managers, the shared service list and the shared sound device object
// (SoundMgr), which exists while the count is above 0.
#pragma once

#include "korvel/filter.h"
#include "platform/plat.h"

namespace korvel {

class SoundMgr;

namespace detail {

// Guards the count, the service list and the device pointer (and, with the sound manager, its
// groups and the timer's update). Recursive; built on first use and never destroyed.
plat::CRITICAL_SECTION* SoundLock();

// The sound lock for a scope.
class SoundLockGuard {
public:
    SoundLockGuard() { plat::EnterCriticalSection(SoundLock()); }
    ~SoundLockGuard() { plat::LeaveCriticalSection(SoundLock()); }
    SoundLockGuard(const SoundLockGuard&) = delete;
    SoundLockGuard& operator=(const SoundLockGuard&) = delete;
};

// Each loaded sound filter manager starts the device once and stops it once when it unloads.
// The first start loads the service list with its one built-in entry, whose create function
// makes the device for that manager; the stop that brings the count back to 0 destroys the
// device and unloads the list. A stop with the count at 0 does nothing.
// Each loaded manager is also kept in a list of the live ones, in load order: the device finds
// its sounds' filters through one of them (the manager that made it while that one is loaded,
// then the one loaded last of those still loaded), never through one unloaded or destroyed.
void StartSoundDevice(cSoundFilterManager* manager);
void StopSoundDevice(cSoundFilterManager* manager);
// A manager going away (destroyed, whether unloaded or not): the device lets go of it.
void ForgetSoundFilterManager(cSoundFilterManager* manager);
// The manager the device's sounds open their streams with, or null (under the sound lock).
cSoundFilterManager* CurrentSoundFilterManager(const SoundMgr* device);

int SoundFilterManagerCount();
SoundMgr* SharedSoundDevice();
cFilterManager& SoundServiceList();

// The device's construction (the built-in entry's create function; null when memory is short) and
// its Delete. CreateSoundDevice has the calling convention of a plug-in's CreateFilter, whose
// place it takes.
SoundMgr* KORVEL_STDCALL CreateSoundDevice(cSoundFilterManager* manager);
void DestroySoundDevice(SoundMgr* device);

}  // namespace detail
}  // namespace korvel
