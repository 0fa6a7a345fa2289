// DirectSound and the multimedia timer on Windows: the system's objects are used through the
// interfaces of plat_sound.h, which have their layout.
// plat_sound.h comes first: <windows.h> and <dsound.h> define its constant names as macros.
#include "platform/plat_sound.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <cstddef>

static_assert(sizeof(plat::WAVEFORMATEX) == sizeof(::WAVEFORMATEX));
static_assert(offsetof(plat::WAVEFORMATEX, wBitsPerSample) == offsetof(::WAVEFORMATEX, wBitsPerSample));
static_assert(sizeof(plat::DSBUFFERDESC) == sizeof(::DSBUFFERDESC));
static_assert(offsetof(plat::DSBUFFERDESC, lpwfxFormat) == offsetof(::DSBUFFERDESC, lpwfxFormat));
static_assert(sizeof(plat::GUID) == sizeof(::GUID));

namespace plat {

HRESULT DirectSoundCreate(const GUID* device, IDirectSound** sound, void* outer) {
    ::LPDIRECTSOUND created = nullptr;
    const HRESULT result = ::DirectSoundCreate(reinterpret_cast<const ::GUID*>(device), sound ? &created : nullptr,
                                               static_cast<::IUnknown*>(outer));
    if (sound != nullptr) *sound = reinterpret_cast<IDirectSound*>(created);
    return result;
}

MMRESULT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
    return ::timeSetEvent(delay, resolution, reinterpret_cast<::LPTIMECALLBACK>(callback), user, flags);
}

MMRESULT timeKillEvent(UINT id) { return ::timeKillEvent(id); }
MMRESULT timeBeginPeriod(UINT period) { return ::timeBeginPeriod(period); }
MMRESULT timeEndPeriod(UINT period) { return ::timeEndPeriod(period); }
DWORD timeGetTime() { return ::timeGetTime(); }

}  // namespace plat
