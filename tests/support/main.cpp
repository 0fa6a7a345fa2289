// Test entry: the unit tests link the static library, which has no load hook of its own, so the
// load path runs here exactly as the shared library's would.
#include <gtest/gtest.h>

#include "runtime/lifetime_internal.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    korvel::detail::ProcessAttach(nullptr);
    const int result = RUN_ALL_TESTS();
    korvel::detail::ProcessDetach();
    return result;
}
