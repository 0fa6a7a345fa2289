// The process-wide sound device: the DirectSound object, the hidden window DirectSound is bound
// to, the registered groups and the 50 ms multimedia timer that refills streaming sounds.
#include <cstdlib>
#include <cstring>
#include <new>

#include "korvel/memory.h"
#include "platform/plat_display.h"
#include "platform/plat_window_class.h"
#include "sound/sound_device.h"
#include "sound/sound_internal.h"

namespace korvel {
namespace {

constexpr char kWindowClass[] = "SoundMgr_SoundClass";
constexpr plat::UINT kTimerPeriodMs = 50;
constexpr plat::UINT kTimerResolutionMs = 10;
constexpr plat::DWORD kBusyWaitMs = 100;
// The hidden window stands this far left of and above the virtual screen, outside the desktop.
constexpr int kWindowOffset = 50;
constexpr int kWindowSize = 10;

// The virtual screen's top-left corner where the system has one (Windows NT 5 and later, Windows
// 98 and later); the primary screen's (0, 0) otherwise.
plat::POINT VirtualScreenOrigin() {
    plat::OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!plat::GetVersionExA(&version)) return plat::POINT{0, 0};
    constexpr plat::DWORD kWindows9x = 1;
    const bool nt5 = version.dwPlatformId == plat::VER_PLATFORM_WIN32_NT && version.dwMajorVersion >= 5;
    const bool win98 = version.dwPlatformId == kWindows9x &&
                       (version.dwMajorVersion > 4 || (version.dwMajorVersion == 4 && version.dwMinorVersion >= 10));
    if (!nt5 && !win98) return plat::POINT{0, 0};
    return plat::POINT{plat::GetSystemMetrics(plat::SM_XVIRTUALSCREEN), plat::GetSystemMetrics(plat::SM_YVIRTUALSCREEN)};
}

// Activation goes on to the next window, and a display change moves the window back outside the
// virtual screen.
plat::LRESULT PLAT_WNDPROC_CALL SoundWindowProc(plat::HWND window, plat::UINT message, plat::WPARAM wParam,
                                                plat::LPARAM lParam) {
    if (message == plat::WM_ACTIVATE && (wParam & 0xFFFF) != plat::WA_INACTIVE) {
        plat::SetActiveWindow(plat::GetWindow(window, plat::GW_HWNDNEXT));
        return 0;
    }
    if (message == plat::WM_DISPLAYCHANGE) {
        const plat::POINT origin = VirtualScreenOrigin();
        plat::SetWindowPos(window, nullptr, origin.x - kWindowOffset, origin.y - kWindowOffset, 0, 0,
                           plat::SWP_NOSIZE | plat::SWP_NOZORDER | plat::SWP_NOACTIVATE);
        return 0;
    }
    return plat::DefWindowProcA(window, message, wParam, lParam);
}

// A tick never waits: while a caller holds the sounds or the lock it is skipped.
void PLAT_STDCALL TimerTick(plat::UINT, plat::UINT, plat::DWORD_PTR user, plat::DWORD_PTR, plat::DWORD_PTR) {
    auto* device = reinterpret_cast<SoundMgr*>(user);
    if (plat::InterlockedExchange(&device->busy, 1) != 0) return;
    if (plat::TryEnterCriticalSection(detail::SoundLock())) {
        device->Update();
        plat::LeaveCriticalSection(detail::SoundLock());
    }
    plat::InterlockedExchange(&device->busy, 0);
}

template <class F>
void ForEachGroup(cHandleList& groups, F f) {
    i32 index = groups.head;
    while (index != 0) {
        if (auto* group = static_cast<cSoundGroup*>(groups.GetNext(&index))) f(group);
    }
}

}  // namespace

SoundMgr::SoundMgr(cSoundFilterManager* manager)
    : busy(0), timerRunning(0), timerID(0), groupCount(0), filterManager(manager), deviceUsers(0), primaryUsers(0),
      directSound(nullptr), className(kWindowClass), classRegistered(0), window(nullptr), ownsWindow(1) {}

SoundMgr::~SoundMgr() {
    detail::SoundLockGuard guard;
    if (timerRunning) {
        while (plat::InterlockedExchange(&busy, 1) != 0) plat::Sleep(kBusyWaitMs);
        plat::timeKillEvent(timerID);
        timerRunning = 0;
        plat::InterlockedExchange(&busy, 0);
    }
    StopAll();
    if (ownsWindow && window != nullptr) plat::DestroyWindow(window);
    window = nullptr;
    if (classRegistered) plat::UnregisterClassA(className, nullptr);
    classRegistered = 0;
}

SoundMgr* SoundMgr::DeletingDestructor(u32 flags) {
    this->~SoundMgr();
    if (flags & 1u) std::free(this);
    return this;
}

cSoundGroup* SoundMgr::CreateGroup(plat::HWND given) {
    void* block = nullptr;
    if (!AllocRetry(sizeof(DSSoundGroup), &block)) return nullptr;
    auto* group = new (block) DSSoundGroup(this, given);
    if (group->sounds == nullptr) {
        group->DeletingDestructor(1);
        return nullptr;
    }
    return group;
}

void SoundMgr::StopAll() {
    detail::SoundLockGuard guard;
    ForEachGroup(groups, [](cSoundGroup* group) {
        group->StopAll(1);
        if (auto* ds = dynamic_cast<DSSoundGroup*>(group); ds != nullptr && ds->primaryBuffer != nullptr) {
            ds->primaryBuffer->Release();
            ds->primaryBuffer = nullptr;
        }
    });
    ReleaseDirectSound();
}

void SoundMgr::CopyFormat(const void* source, void* destination) {
    if (source != nullptr && destination != nullptr) std::memmove(destination, source, sizeof(FormatBlock));
}

void SoundMgr::Delete() { DeletingDestructor(1); }

void SoundMgr::Update() {
    detail::SoundLockGuard guard;
    ForEachGroup(groups, [](cSoundGroup* group) { group->UpdateAll(); });
}

bool SoundMgr::AcquireDevice() {
    detail::SoundLockGuard guard;
    if (deviceUsers == 0) {
        plat::IDirectSound* probe = nullptr;
        if (plat::DirectSoundCreate(nullptr, &probe, nullptr) != plat::DS_OK || probe == nullptr) return false;
        probe->Release();
    }
    ++deviceUsers;
    return true;
}

void SoundMgr::ReleaseDevice() {
    detail::SoundLockGuard guard;
    if (deviceUsers > 0) --deviceUsers;
}

bool SoundMgr::EnsureDirectSound(plat::HWND forWindow) {
    detail::SoundLockGuard guard;
    if (directSound != nullptr) return true;
    plat::IDirectSound* made = nullptr;
    if (plat::DirectSoundCreate(nullptr, &made, nullptr) != plat::DS_OK || made == nullptr) return false;
    made->SetCooperativeLevel(forWindow != nullptr ? forWindow : window, plat::DSSCL_PRIORITY);
    directSound = made;
    return true;
}

void SoundMgr::ReleaseDirectSound() {
    detail::SoundLockGuard guard;
    if (directSound != nullptr) directSound->Release();
    directSound = nullptr;
}

bool SoundMgr::HoldSounds() {
    if (!timerRunning) return false;
    while (plat::InterlockedExchange(&busy, 1) != 0) plat::Sleep(kBusyWaitMs);
    return true;
}

void SoundMgr::ReleaseSounds(bool held) {
    if (held) plat::InterlockedExchange(&busy, 0);
}

bool SoundMgr::StartTimer() {
    detail::SoundLockGuard guard;
    if (timerRunning) return true;
    plat::InterlockedExchange(&busy, 0);
    timerID = plat::timeSetEvent(kTimerPeriodMs, kTimerResolutionMs, &TimerTick, reinterpret_cast<plat::DWORD_PTR>(this),
                                 plat::TIME_PERIODIC);
    timerRunning = timerID != 0 ? 1 : 0;
    return timerRunning != 0;
}

// No tick runs after this: the kill happens while busy is ours.
void SoundMgr::StopTimerIfIdle() {
    detail::SoundLockGuard guard;
    if (!timerRunning || AnySoundActive()) return;
    while (plat::InterlockedExchange(&busy, 1) != 0) plat::Sleep(kBusyWaitMs);
    plat::timeKillEvent(timerID);
    timerRunning = 0;
    timerID = 0;
    plat::InterlockedExchange(&busy, 0);
}

bool SoundMgr::AnySoundActive() {
    detail::SoundLockGuard guard;
    bool active = false;
    ForEachGroup(groups, [&](cSoundGroup* group) { active = active || group->IsActive(); });
    return active;
}

void SoundMgr::RegisterWindowClass() {
    detail::SoundLockGuard guard;
    if (classRegistered) return;
    plat::OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    const bool old = plat::GetVersionExA(&version) && version.dwMajorVersion < 4;
    plat::ATOM atom = 0;
    if (old) {
        plat::WNDCLASSA c{};
        c.style = plat::CS_DBLCLKS | plat::CS_OWNDC;
        c.lpfnWndProc = &SoundWindowProc;
        c.lpszClassName = className;
        atom = plat::RegisterClassA(&c);
    } else {
        plat::WNDCLASSEXA c{};
        c.cbSize = sizeof c;
        c.style = plat::CS_DBLCLKS | plat::CS_OWNDC;
        c.lpfnWndProc = &SoundWindowProc;
        c.lpszClassName = className;
        atom = plat::RegisterClassExA(&c);
    }
    classRegistered = atom != 0 ? 1 : 0;
}

void SoundMgr::AdoptWindow(plat::HWND given) {
    detail::SoundLockGuard guard;
    RegisterWindowClass();
    if (window != nullptr) return;
    if (given != nullptr) {
        window = given;
        ownsWindow = 0;
        return;
    }
    const plat::POINT origin = VirtualScreenOrigin();
    window = plat::CreateWindowExA(plat::WS_EX_TOOLWINDOW, className, "", plat::WS_POPUP | plat::WS_VISIBLE,
                                   origin.x - kWindowOffset, origin.y - kWindowOffset, kWindowSize, kWindowSize,
                                   nullptr, nullptr, nullptr, nullptr);
    ownsWindow = 1;
}

// A caller's window is forgotten with the last group too: the next group must not hand
// DirectSound a window its owner may have destroyed since.
void SoundMgr::GroupGone(bool lastGroup) {
    detail::SoundLockGuard guard;
    if (!lastGroup) return;
    if (ownsWindow && window != nullptr) plat::DestroyWindow(window);
    window = nullptr;
    ownsWindow = 1;
}

namespace detail {

SoundMgr* KORVEL_STDCALL CreateSoundDevice(cSoundFilterManager* manager) {
    void* block = nullptr;
    if (!AllocRetry(sizeof(SoundMgr), &block)) return nullptr;
    return new (block) SoundMgr(manager);
}

void DestroySoundDevice(SoundMgr* device) {
    if (device != nullptr) device->Delete();
}

}  // namespace detail
}  // namespace korvel
