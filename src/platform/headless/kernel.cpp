// Kernel services of the headless platform: thread ids, module names, version and processor
// facts, critical sections, debug output, sleeping and the tick count.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "platform/headless_control.h"
#include "platform/plat.h"

namespace plat {
namespace {

std::string RealPath(const char* path) {
    char resolved[PATH_MAX];
    if (::realpath(path, resolved) != nullptr) return resolved;
    return path;
}

std::string ExecutablePath() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

// The file this code was loaded from: libkorvel.so, or the executable it is linked into.
std::string OwnModulePath() {
    Dl_info info{};
    link_map* map = nullptr;
    if (::dladdr1(reinterpret_cast<void*>(&GetModuleFileNameA), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) &&
        map != nullptr && map->l_name != nullptr && map->l_name[0] != '\0')
        return RealPath(map->l_name);
    return ExecutablePath();  // the main program's link map has an empty name
}

struct DebugLog {
    std::mutex mutex;
    std::deque<std::string> messages;
};

DebugLog& Log() {
    static DebugLog* log = new DebugLog;
    return *log;
}

constexpr std::size_t kKeptMessages = 64;

}  // namespace

DWORD GetCurrentThreadId() {
    static std::atomic<DWORD> next{1};
    thread_local const DWORD id = next.fetch_add(1);
    return id;
}

DWORD GetModuleFileNameA(HMODULE module, char* name, DWORD size) {
    if (name == nullptr || size == 0) return 0;
    std::string path;
    if (module == nullptr) {
        path = OwnModulePath();
    } else {
        // A module handle here is any address inside the module.
        Dl_info info{};
        if (!::dladdr(module, &info) || info.dli_fname == nullptr) return 0;
        path = info.dli_fname[0] != '\0' ? RealPath(info.dli_fname) : ExecutablePath();
    }
    if (path.empty()) return 0;
    if (path.size() < size) {
        std::memcpy(name, path.c_str(), path.size() + 1);
        return static_cast<DWORD>(path.size());
    }
    // Too long: truncated and terminated, and the full size returned, as Windows Vista and later do.
    std::memcpy(name, path.data(), size - 1);
    name[size - 1] = '\0';
    return size;
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    if (info == nullptr || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA)) return FALSE;
    // Windows XP SP3.
    info->dwMajorVersion = 5;
    info->dwMinorVersion = 1;
    info->dwBuildNumber = 2600;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    std::strcpy(info->szCSDVersion, "Service Pack 3");
    return TRUE;
}

void GetSystemInfo(SYSTEM_INFO* info) {
    if (info == nullptr) return;
    info->dwNumberOfProcessors = std::max(1u, std::thread::hardware_concurrency());
    info->dwProcessorType = PROCESSOR_INTEL_PENTIUM;
    info->wProcessorLevel = 6;
}

void InitializeCriticalSection(CRITICAL_SECTION* cs) {
    if (cs == nullptr) return;
    cs->impl = new (std::nothrow) std::recursive_mutex;
}

void EnterCriticalSection(CRITICAL_SECTION* cs) {
    if (cs != nullptr && cs->impl != nullptr) static_cast<std::recursive_mutex*>(cs->impl)->lock();
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) {
    if (cs == nullptr || cs->impl == nullptr) return FALSE;
    return static_cast<std::recursive_mutex*>(cs->impl)->try_lock() ? TRUE : FALSE;
}

void LeaveCriticalSection(CRITICAL_SECTION* cs) {
    if (cs != nullptr && cs->impl != nullptr) static_cast<std::recursive_mutex*>(cs->impl)->unlock();
}

void DeleteCriticalSection(CRITICAL_SECTION* cs) {
    if (cs == nullptr) return;
    delete static_cast<std::recursive_mutex*>(cs->impl);
    cs->impl = nullptr;
}

void OutputDebugStringA(const char* text) {
    if (text == nullptr) return;
    if (std::getenv("KORVEL_DEBUG_OUTPUT") != nullptr) {
        std::fputs(text, stderr);
        std::fflush(stderr);
        return;
    }
    DebugLog& log = Log();
    std::lock_guard<std::mutex> lock(log.mutex);
    try {
        log.messages.emplace_back(text);
        if (log.messages.size() > kKeptMessages) log.messages.pop_front();
    } catch (const std::bad_alloc&) {
        // Debug output is best effort.
    }
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) std::this_thread::yield();
    else std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DWORD GetTickCount() {
    // Milliseconds of the monotonic clock (time since boot on Linux), wrapping like Windows' count.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

namespace headless {

std::vector<std::string> RecentDebugOutput() {
    DebugLog& log = Log();
    std::lock_guard<std::mutex> lock(log.mutex);
    return std::vector<std::string>(log.messages.begin(), log.messages.end());
}

void ClearDebugOutput() {
    DebugLog& log = Log();
    std::lock_guard<std::mutex> lock(log.mutex);
    log.messages.clear();
}

}  // namespace headless
}  // namespace plat
