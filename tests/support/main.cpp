// Test entry: the unit tests link the static library, which has no load hook of its own, so the
// load path runs here exactly as the shared library's would.
#include <gtest/gtest.h>

#include "runtime/lifetime_internal.h"

#ifndef _WIN32
#include <cstdlib>
#include <sys/stat.h>
#endif

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
#ifndef _WIN32
    // The tests run headless, on a machine with a display too (a test that wants the live
    // platform starts a process of its own that asks for it).
    setenv("KORVEL_PRESENT", "headless", 0);
    // MIDI tests load a soundfont once per test process: the small General MIDI one when it is
    // installed (timgm6mb-soundfont, 6 MB) rather than the default 140 MB one.
    struct stat small{};
    if (std::getenv("KORVEL_SOUNDFONT") == nullptr && stat("/usr/share/sounds/sf2/TimGM6mb.sf2", &small) == 0)
        setenv("KORVEL_SOUNDFONT", "/usr/share/sounds/sf2/TimGM6mb.sf2", 0);
#endif
    korvel::detail::ProcessAttach(nullptr);
    const int result = RUN_ALL_TESTS();
    korvel::detail::ProcessDetach();
    return result;
}
