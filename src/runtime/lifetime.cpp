// Load and unload, per-thread attach and detach, processor features, cached system colours.
#include <atomic>
#include <cstring>
#include <new>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include "korvel/lifetime.h"
#include "korvel/memory.h"
#include "runtime/lifetime_internal.h"
#include "runtime/thread_hooks.h"

extern "C" {
korvel::u32 kv_SystemColorTable[29] = {};
korvel::u32 kv_SystemColorsFilled = 0;
}

namespace korvel {
namespace detail {
namespace {

struct ThreadUseEntry {
    plat::DWORD threadId;
    i32 useCount;
};

// Attached threads, guarded by the library lock. Grown and shrunk through the retrying allocator.
struct ThreadList {
    ThreadUseEntry* entries = nullptr;
    i32 count = 0;

    i32 Find(plat::DWORD id) const {
        for (i32 i = 0; i < count; ++i)
            if (entries[i].threadId == id) return i;
        return -1;
    }
    bool Append(plat::DWORD id) {
        void* block = entries;
        const size_t bytes = static_cast<size_t>(count + 1) * sizeof(ThreadUseEntry);
        if (!(block ? ReallocRetry(bytes, &block) : AllocRetry(bytes, &block))) return false;
        entries = static_cast<ThreadUseEntry*>(block);
        entries[count++] = ThreadUseEntry{id, 1};
        return true;
    }
    void Remove(i32 i) {
        std::memmove(entries + i, entries + i + 1, static_cast<size_t>(count - i - 1) * sizeof(ThreadUseEntry));
        if (--count == 0) {
            void* block = entries;
            FreeAndClear(&block);
            entries = nullptr;
        }
    }
};

struct LifetimeState {
    plat::CRITICAL_SECTION lock;
    ThreadList threads;
    int globalUseCount = 0;
    plat::HINSTANCE module = nullptr;
    char moduleFileName[264] = {};
    DisplayFacts display;
    bool displayDetected = false;
    // The facts of the first attach (NT flag, processor features), found once under the lock
    // before the first thread is counted; later attaches only read them. The feature word is
    // atomic as well: surface constructors read it on threads that need not have attached.
    bool startupFactsFound = false;
    std::atomic<u32> cpuFeatures{0};

    LifetimeState() { plat::InitializeCriticalSection(&lock); }
};

// Built on first use, so the lock exists before any static constructor or load hook needs it,
// and never destroyed: threads may still detach while the process tears down.
LifetimeState& State() {
    static LifetimeState* state = new (std::nothrow) LifetimeState();
    return *state;
}

u32 DetectCpuFeatures();

// Run under the library lock: the first attach of the process finds the facts, before any
// thread is counted as attached (so before any caller may rely on them).
void FindStartupFacts(LifetimeState& s) {
    if (s.startupFactsFound) return;
    plat::OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (plat::GetVersionExA(&version)) s.display.windowsNT = version.dwPlatformId == plat::VER_PLATFORM_WIN32_NT;
    plat::SYSTEM_INFO info{};
    plat::GetSystemInfo(&info);
    u32 features = 0;
    if (info.dwProcessorType != plat::PROCESSOR_INTEL_386 && info.dwProcessorType != plat::PROCESSOR_INTEL_486)
        features = DetectCpuFeatures();
    s.cpuFeatures.store(features, std::memory_order_relaxed);
    // A program linked with the static library has no load path: its first attach finds the
    // display instead.
    if (!s.displayDetected) DetectDisplay();
    s.startupFactsFound = true;
}

u32 DetectCpuFeatures() {
#if defined(__i386__) || defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0, &a, &b, &c, &d)) return 0;
    const unsigned maxLeaf = a;
    if (maxLeaf < 1) return 0;
    __cpuid(1, a, b, c, d);
    return CpuFeaturesFrom(maxLeaf, d);
#else
    return 0;
#endif
}

}  // namespace

plat::CRITICAL_SECTION* LibraryLock() { return &State().lock; }

u32 CpuFeaturesFrom(u32 maxLeaf, u32 edx) {
    if (maxLeaf < 1) return 0;
    u32 f = 0;
    // Each level counts only on top of the one before it.
    if (edx & (1u << 23)) {
        f |= 1;
        if (edx & (1u << 25)) {
            f |= 2;
            if (edx & (1u << 26)) f |= 4;
        }
    }
    if (edx & (1u << 31)) {
        f |= 8;
        if (edx & (1u << 30)) f |= 16;
    }
    return f;
}

const DisplayFacts& Display() { return State().display; }

plat::HINSTANCE LibraryModule() { return State().module; }

int GlobalUseCount() {
    LibraryLockGuard guard;
    return State().globalUseCount;
}

void DetectDisplay() {
    State().displayDetected = true;
    DisplayFacts& facts = State().display;
    facts.screenWidth = plat::GetSystemMetrics(plat::SM_CXSCREEN);
    facts.screenHeight = plat::GetSystemMetrics(plat::SM_CYSCREEN);
    facts.screenDepthCode = 8;
    plat::HDC dc = plat::GetDC(nullptr);
    if (dc == nullptr) return;
    int bits = plat::GetDeviceCaps(dc, plat::BITSPIXEL) * plat::GetDeviceCaps(dc, plat::PLANES);
    if (plat::GetDeviceCaps(dc, plat::RASTERCAPS) & plat::RC_PALETTE) ReadStaticSystemColours(dc, bits);
    if (bits == 16) {
        plat::DEVMODEA mode{};
        if (plat::EnumDisplaySettingsA(nullptr, plat::ENUM_CURRENT_SETTINGS, &mode)) {
            facts.screenDepthCode = mode.dmBitsPerPel == 15 ? 6 : 7;
            plat::ReleaseDC(nullptr, dc);
            return;
        }
        // A display that keeps 5 bits of green loses green 4.
        const plat::COLORREF saved = plat::GetPixel(dc, 0, 0);
        plat::SetPixel(dc, 0, 0, 0x000400);
        const plat::COLORREF back = plat::GetPixel(dc, 0, 0);
        plat::SetPixel(dc, 0, 0, saved);
        if (back == 0) bits = 15;
    }
    facts.screenDepthCode = bits <= 4 ? 2 : bits <= 8 ? 3 : bits <= 15 ? 6 : bits == 16 ? 7 : bits <= 24 ? 4 : 8;
    plat::ReleaseDC(nullptr, dc);
}

void ProcessAttach(plat::HINSTANCE module) {
    LifetimeState& s = State();
    s.module = module;
    plat::GetModuleFileNameA(module, s.moduleFileName, sizeof s.moduleFileName - 1);
    DetectDisplay();
    AttachLibraryThread();
}

void ProcessDetach() { DetachLibraryThread(); }

}  // namespace detail

void AttachLibraryThread() {
    using namespace detail;
    LifetimeState& s = State();
    const plat::DWORD id = plat::GetCurrentThreadId();
    {
        LibraryLockGuard guard;
        const i32 i = s.threads.Find(id);
        if (i >= 0) {
            ++s.threads.entries[i].useCount;
            return;
        }
        FindStartupFacts(s);
        // Without an entry the thread simply is not counted; the detach finds nothing.
        if (!s.threads.Append(id)) return;
    }

    LibraryLockGuard guard;
    // Palette start-up touches the shared registry: never two threads at once.
    AttachThreadPalettes();
    if (s.globalUseCount++ == 0) CreatePrototypes();
}

void DetachLibraryThread() {
    using namespace detail;
    LifetimeState& s = State();
    const plat::DWORD id = plat::GetCurrentThreadId();
    {
        LibraryLockGuard guard;
        const i32 i = s.threads.Find(id);
        if (i < 0) return;
        if (s.threads.entries[i].useCount > 0) --s.threads.entries[i].useCount;
        if (s.threads.entries[i].useCount > 0) return;
        s.threads.Remove(i);
        if (--s.globalUseCount == 0) DestroyPrototypes();
    }
    ReleaseThreadDirectDraw();
    LibraryLockGuard guard;
    DetachThreadPalettes();
}

int GetLibraryVersion() { return kLibraryVersion; }

int CompactHeap() {
    CompactHeapNow();
    return 0;
}

u32 GetCpuFeatures() { return detail::State().cpuFeatures.load(std::memory_order_relaxed); }

int GetScreenDepthCode() { return detail::State().display.screenDepthCode; }

int RefreshSystemColors() {
    for (int i = 0; i < 29; ++i)
        if (i != 25) kv_SystemColorTable[i] = plat::GetSysColor(i);
    plat::HDC screen = plat::GetDC(nullptr);
    if (screen == nullptr) return 0;
    const int bits = plat::GetDeviceCaps(screen, plat::PLANES) * plat::GetDeviceCaps(screen, plat::BITSPIXEL);
    if (bits == 15 || bits == 16) {
        // Let the display quantise the colours: draw them, read them back as 24-bit.
        plat::HDC mem = plat::CreateCompatibleDC(screen);
        plat::HBITMAP bitmap = plat::CreateCompatibleBitmap(screen, 100, 8);
        if (mem != nullptr && bitmap != nullptr) {
            plat::HGDIOBJ old = plat::SelectObject(mem, bitmap);
            for (int i = 0; i < 29; ++i) plat::SetPixel(mem, i, 0, kv_SystemColorTable[i]);
            plat::SelectObject(mem, old);
            struct {
                plat::BITMAPINFOHEADER header;
                plat::RGBQUAD colours[4];
            } info{};
            info.header.biSize = sizeof(plat::BITMAPINFOHEADER);
            info.header.biWidth = 100;
            info.header.biHeight = 8;
            info.header.biPlanes = 1;
            info.header.biBitCount = 24;
            info.header.biCompression = plat::BI_RGB;
            constexpr int kRowBytes = 300;
            u8 pixels[kRowBytes * 8];
            if (plat::GetDIBits(mem, bitmap, 0, 8, pixels, reinterpret_cast<plat::BITMAPINFO*>(&info),
                                plat::DIB_RGB_COLORS) > 0) {
                const u8* top = pixels + 7 * kRowBytes;  // bottom-up: row 0 is stored last
                for (int i = 0; i < 29; ++i)
                    kv_SystemColorTable[i] = Rgb(top[3 * i + 2], top[3 * i + 1], top[3 * i]);
            }
        }
        if (bitmap != nullptr) plat::DeleteObject(bitmap);
        if (mem != nullptr) plat::DeleteDC(mem);
    }
    return plat::ReleaseDC(nullptr, screen);
}

int RefreshSystemColorsIfFilled() {
    if (!kv_SystemColorsFilled) return 0;
    return RefreshSystemColors();
}

u32 GetSystemColor(int index) {
    if (static_cast<unsigned>(index) > 28) return plat::GetSysColor(index);
    if (!kv_SystemColorsFilled) {
        RefreshSystemColors();
        kv_SystemColorsFilled = 1;
    }
    return kv_SystemColorTable[index];
}

}  // namespace korvel
