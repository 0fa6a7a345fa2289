// Numbers whose behaviour is not known: a call returns 0 and names its number on the debugger
// output, the first time only.
#include <gtest/gtest.h>

#include <string>

#include "platform/headless_control.h"
#include "runtime/export_table.h"

using namespace korvel;

TEST(UnassignedNumbers, ACallSaysOnceWhichNumberItWas) {
    plat::headless::ClearDebugOutput();
    using Call = int (*)();
    for (int n : {28, 600, 28, 817}) {
        void* body = detail::EntryPointAddress(n);
        ASSERT_NE(body, nullptr) << n;
        EXPECT_EQ(reinterpret_cast<Call>(body)(), 0) << n;
    }
    const auto messages = plat::headless::RecentDebugOutput();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_NE(messages[0].find("entry point 28 "), std::string::npos) << messages[0];
    EXPECT_NE(messages[1].find("entry point 600 "), std::string::npos) << messages[1];
    EXPECT_NE(messages[2].find("entry point 817 "), std::string::npos) << messages[2];
    EXPECT_NE(detail::EntryPointAddress(28), detail::EntryPointAddress(30));  // one body per number
}
