// Load and unload hooks of the shared library. The static library used by the tests has none:
// its users call ProcessAttach/ProcessDetach themselves.
#include "runtime/lifetime_internal.h"

#if defined(_WIN32)
namespace {
constexpr unsigned long kProcessDetach = 0;
constexpr unsigned long kProcessAttach = 1;
}  // namespace

extern "C" int __stdcall DllMain(void* instance, unsigned long reason, void*) {
    if (reason == kProcessAttach) korvel::detail::ProcessAttach(static_cast<plat::HINSTANCE>(instance));
    else if (reason == kProcessDetach) korvel::detail::ProcessDetach();
    return 1;
}
#else
__attribute__((constructor)) static void KorvelLoad() { korvel::detail::ProcessAttach(nullptr); }
__attribute__((destructor)) static void KorvelUnload() { korvel::detail::ProcessDetach(); }
#endif
