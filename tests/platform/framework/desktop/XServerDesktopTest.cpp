// The X servers the tests start for themselves.
#include "tests/support/XServerSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <unistd.h>

namespace {
namespace x_server_desktop_test {

// A server outlives a test that ends at once (by a sanitizer's report or a crash), since it runs
// in a session of its own; were it holding the test's output, CTest would wait for that output's
// end until its timeout.
TEST(XServerDesktopTest, TheServerHoldsNoneOfTheTestsOutput) {
    XServer server;
    ASSERT_FALSE(server.Start("320x200x24", true).empty()) << "Xvfb did not start";
    for (int descriptor : {1, 2}) {
        const std::string link =
            "/proc/" + std::to_string(server.Pid()) + "/fd/" + std::to_string(descriptor);
        char target[PATH_MAX] = {};
        ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0) << link;
        EXPECT_STREQ(target, "/dev/null") << "descriptor " << descriptor;
    }
}

} // namespace x_server_desktop_test
} // namespace
