// What every fuzz target shares: the library's start-up (the load path's attach, which the
// libFuzzer programs would otherwise never run: every call would then find no prototypes) and
// the count of accepted inputs.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include "fuzz_target.h"
#include "runtime/lifetime_internal.h"

namespace {

std::atomic<long> g_accepted{0};

void Detach() { korvel::detail::ProcessDetach(); }

}  // namespace

void FuzzAccepted() { g_accepted.fetch_add(1, std::memory_order_relaxed); }
long FuzzAcceptedCount() { return g_accepted.load(std::memory_order_relaxed); }

std::string FuzzTempPath(const char* leaf) {
    return (std::filesystem::temp_directory_path() /
            ("korvel-fuzz-" + std::to_string(static_cast<long>(::getpid())) + "-" + leaf))
        .string();
}

bool FuzzWriteFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

void FuzzStartLibrary() {
    static const bool started = [] {
        korvel::detail::ProcessAttach(nullptr);
        std::atexit(Detach);
        return true;
    }();
    (void)started;
}

// libFuzzer calls this once before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzStartLibrary();
    return 0;
}
