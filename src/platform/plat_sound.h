// Sound output and timing services: DirectSound (the device object and its buffers), the
// multimedia timer and the interlocked exchange the sound code uses between the caller's thread and
// the timer's. Names, argument orders, flag values and error codes are the system's.
//
// The two interfaces are declared here with the system's method order and calling convention, so
// that on Windows the system's own objects are used through them unchanged (a COM interface is a
// pointer to a table of stdcall functions taking the object first; a class of pure virtual stdcall
// methods without a virtual destructor has exactly that layout). The headless layer implements
// them itself: buffers keep their bytes and play cursors move by its audio clock (real time, or a
// clock the tests advance by hand, see headless_control.h); nothing is heard.
#pragma once

#include "platform/plat.h"

#if defined(_WIN32) && defined(__i386__)
#define PLAT_STDCALL __attribute__((stdcall))
#else
#define PLAT_STDCALL
#endif

namespace plat {

using HRESULT = LONG;
using MMRESULT = UINT;
using DWORD_PTR = std::uintptr_t;
using ULONG = DWORD;  // the reference counts of Release and AddRef

struct GUID {
    DWORD Data1;
    WORD Data2, Data3;
    BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16);

#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

inline constexpr WORD WAVE_FORMAT_PCM = 1;

struct DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    WAVEFORMATEX* lpwfxFormat;
    GUID guid3DAlgorithm;
};
static_assert(sizeof(void*) != 4 || sizeof(DSBUFFERDESC) == 36);

inline constexpr HRESULT DS_OK = 0;
inline constexpr HRESULT DSERR_GENERIC = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT DSERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001);
inline constexpr HRESULT DSERR_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline constexpr HRESULT DSERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT DSERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT DSERR_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
inline constexpr HRESULT DSERR_ALLOCATED = static_cast<HRESULT>(0x8878000A);
inline constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001E);
inline constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032);
inline constexpr HRESULT DSERR_PRIOLEVELNEEDED = static_cast<HRESULT>(0x88780046);
inline constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064);
inline constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078);
inline constexpr HRESULT DSERR_BUFFERLOST = static_cast<HRESULT>(0x88780096);
inline constexpr HRESULT DSERR_UNINITIALIZED = static_cast<HRESULT>(0x887800AA);

inline constexpr DWORD DSSCL_NORMAL = 1;
inline constexpr DWORD DSSCL_PRIORITY = 2;
inline constexpr DWORD DSSCL_EXCLUSIVE = 3;
inline constexpr DWORD DSSCL_WRITEPRIMARY = 4;

inline constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x1;
inline constexpr DWORD DSBCAPS_STATIC = 0x2;
inline constexpr DWORD DSBCAPS_LOCHARDWARE = 0x4;
inline constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x8;
inline constexpr DWORD DSBCAPS_CTRL3D = 0x10;
inline constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x20;
inline constexpr DWORD DSBCAPS_CTRLPAN = 0x40;
inline constexpr DWORD DSBCAPS_CTRLVOLUME = 0x80;
inline constexpr DWORD DSBCAPS_STICKYFOCUS = 0x4000;
inline constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x8000;
inline constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x10000;

inline constexpr DWORD DSBPLAY_LOOPING = 0x1;
inline constexpr DWORD DSBSTATUS_PLAYING = 0x1;
inline constexpr DWORD DSBSTATUS_BUFFERLOST = 0x2;
inline constexpr DWORD DSBSTATUS_LOOPING = 0x4;
inline constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x1;
inline constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x2;

inline constexpr LONG DSBVOLUME_MIN = -10000;
inline constexpr LONG DSBVOLUME_MAX = 0;
inline constexpr LONG DSBPAN_LEFT = -10000;
inline constexpr LONG DSBPAN_RIGHT = 10000;
inline constexpr DWORD DSBFREQUENCY_ORIGINAL = 0;
inline constexpr DWORD DSBFREQUENCY_MIN = 100;
inline constexpr DWORD DSBFREQUENCY_MAX = 200000;
inline constexpr DWORD DSBSIZE_MIN = 4;
inline constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;

struct IDirectSound;

struct IDirectSoundBuffer {
    virtual HRESULT PLAT_STDCALL QueryInterface(const GUID& iid, void** object) = 0;
    virtual ULONG PLAT_STDCALL AddRef() = 0;
    virtual ULONG PLAT_STDCALL Release() = 0;
    virtual HRESULT PLAT_STDCALL GetCaps(void* caps) = 0;
    virtual HRESULT PLAT_STDCALL GetCurrentPosition(DWORD* play, DWORD* write) = 0;
    virtual HRESULT PLAT_STDCALL GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) = 0;
    virtual HRESULT PLAT_STDCALL GetVolume(LONG* volume) = 0;
    virtual HRESULT PLAT_STDCALL GetPan(LONG* pan) = 0;
    virtual HRESULT PLAT_STDCALL GetFrequency(DWORD* frequency) = 0;
    virtual HRESULT PLAT_STDCALL GetStatus(DWORD* status) = 0;
    virtual HRESULT PLAT_STDCALL Initialize(IDirectSound* sound, const DSBUFFERDESC* desc) = 0;
    virtual HRESULT PLAT_STDCALL Lock(DWORD offset, DWORD bytes, void** first, DWORD* firstBytes, void** second,
                                      DWORD* secondBytes, DWORD flags) = 0;
    virtual HRESULT PLAT_STDCALL Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    virtual HRESULT PLAT_STDCALL SetCurrentPosition(DWORD position) = 0;
    virtual HRESULT PLAT_STDCALL SetFormat(const WAVEFORMATEX* format) = 0;
    virtual HRESULT PLAT_STDCALL SetVolume(LONG volume) = 0;
    virtual HRESULT PLAT_STDCALL SetPan(LONG pan) = 0;
    virtual HRESULT PLAT_STDCALL SetFrequency(DWORD frequency) = 0;
    virtual HRESULT PLAT_STDCALL Stop() = 0;
    virtual HRESULT PLAT_STDCALL Unlock(void* first, DWORD firstBytes, void* second, DWORD secondBytes) = 0;
    virtual HRESULT PLAT_STDCALL Restore() = 0;

protected:
    ~IDirectSoundBuffer() = default;  // released through Release, never deleted
};

struct IDirectSound {
    virtual HRESULT PLAT_STDCALL QueryInterface(const GUID& iid, void** object) = 0;
    virtual ULONG PLAT_STDCALL AddRef() = 0;
    virtual ULONG PLAT_STDCALL Release() = 0;
    virtual HRESULT PLAT_STDCALL CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer,
                                                   void* outer) = 0;
    virtual HRESULT PLAT_STDCALL GetCaps(void* caps) = 0;
    virtual HRESULT PLAT_STDCALL DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) = 0;
    virtual HRESULT PLAT_STDCALL SetCooperativeLevel(HWND window, DWORD level) = 0;
    virtual HRESULT PLAT_STDCALL Compact() = 0;
    virtual HRESULT PLAT_STDCALL GetSpeakerConfig(DWORD* config) = 0;
    virtual HRESULT PLAT_STDCALL SetSpeakerConfig(DWORD config) = 0;
    virtual HRESULT PLAT_STDCALL Initialize(const GUID* device) = 0;

protected:
    ~IDirectSound() = default;
};

// device null: the default output device. outer must be null (DSERR_INVALIDPARAM otherwise).
HRESULT DirectSoundCreate(const GUID* device, IDirectSound** sound, void* outer);

// The multimedia timer. The callback runs on a thread of the timer's own, never on the caller's.
using LPTIMECALLBACK = void(PLAT_STDCALL*)(UINT id, UINT message, DWORD_PTR user, DWORD_PTR reserved1,
                                           DWORD_PTR reserved2);
inline constexpr UINT TIME_ONESHOT = 0;
inline constexpr UINT TIME_PERIODIC = 1;
inline constexpr MMRESULT TIMERR_NOERROR = 0;
inline constexpr MMRESULT TIMERR_NOCANDO = 97;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;

// Returns the timer's identifier, 0 when it cannot be made (delay 0 or over 1,000,000 ms).
MMRESULT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags);
// No callback of the timer starts after this returns (one that runs on the timer's thread may
// still finish, unless the kill comes from that callback itself). TIMERR_NOCANDO for an unknown
// or finished timer.
MMRESULT timeKillEvent(UINT id);
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);
DWORD timeGetTime();

// The compiler's own full-barrier exchange, as the system's intrinsic is.
inline LONG InterlockedExchange(volatile LONG* target, LONG value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

}  // namespace plat
