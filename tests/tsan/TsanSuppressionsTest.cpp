// The suppressions of the ThreadSanitizer build hide what libraries outside the program do, and
// never a race of the program's own: a probe with a race planted in a handler of the events that
// Qt's xcb plugin reads (tests/tsan/RaceProbe.cpp) runs under the sanitizer with them, and must be
// reported.
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServerSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
namespace tsan_suppressions_test {

// The probe beside the test program, where the build puts it.
std::string ProbePath() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "tsan_race_probe")
        .string();
}

// The probe's run on the X server with the suppressions of the file named.
ToolRun RunProbe(const std::string& suppressions) {
    const std::string options = "halt_on_error=0:exitcode=66:suppressions=" + suppressions;
    ::setenv("TSAN_OPTIONS", options.c_str(), 1);
    return RunProgram({ProbePath()});
}

TEST(TsanSuppressions, ARaceInAHandlerTheXcbPluginCallsIsReported) {
    XServer server;
    const std::string display = server.Start();
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", display.c_str(), 1);

    const ToolRun reported = RunProbe(ORVALIX_TSAN_SUPPRESSIONS);
    EXPECT_EQ(reported.status, 66) << reported.Describe();
    EXPECT_NE(reported.err.find("WARNING: ThreadSanitizer: data race"), std::string::npos)
        << reported.err;
    // The program's side of it, and the plugin's free of the event the handler was given.
    EXPECT_NE(reported.err.find("RaceProbe.cpp"), std::string::npos) << reported.err;
    EXPECT_NE(reported.err.find("libQt6XcbQpa.so.6"), std::string::npos) << reported.err;

    // The same suppressions and the plugin named by race: match the plugin's side of it, and
    // hide the race.
    std::string suppressions;
    ASSERT_TRUE(ReadWholeFile(ORVALIX_TSAN_SUPPRESSIONS, suppressions));
    const std::string wide = UniqueTestPath(".supp");
    ASSERT_TRUE(WriteWholeFile(wide, suppressions + "\nrace:libQt6XcbQpa.so.6\n"));
    const ToolRun hidden = RunProbe(wide);
    EXPECT_EQ(hidden.status, 0) << hidden.Describe();
    EXPECT_EQ(hidden.err.find("data race"), std::string::npos) << hidden.err;
}

} // namespace tsan_suppressions_test
} // namespace
