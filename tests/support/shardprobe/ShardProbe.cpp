// A test program for the test main's shard runner itself (SupportTest.cpp runs it): tests that
// pass, fail, end their process or hang when the runner's test asks them to, and that leave
// files and their process's number behind for it to look at. Not a suite of its own.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
namespace shard_probe {

bool Asked(const char* what) {
    const char* asked = std::getenv("ORVALIX_PROBE");
    return asked != nullptr && std::string(asked) == what;
}

// Appends "test process" to the file ORVALIX_PROBE_PIDS names.
void NotePid() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (const char* path = std::getenv("ORVALIX_PROBE_PIDS"))
        std::ofstream(path, std::ios::app)
            << test->test_suite_name() << '.' << test->name() << ' ' << ::getpid() << '\n';
}

bool Exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

TEST(ShardProbe, LeavesFilesBehind) {
    NotePid();
    ASSERT_TRUE(WriteWholeFile(std::string(std::getenv("XDG_CONFIG_HOME")) + "/left", "x"));
    ASSERT_TRUE(WriteWholeFile(std::string(std::getenv("XDG_DATA_HOME")) + "/left", "x"));
    ASSERT_TRUE(WriteWholeFile(std::string(std::getenv("TMPDIR")) + "/probe-left", "x"));
}

TEST(ShardProbe, FindsOnlyTheTemporaryFilesOfAnother) {
    NotePid();
    EXPECT_FALSE(Exists(std::string(std::getenv("XDG_CONFIG_HOME")) + "/left"));
    EXPECT_FALSE(Exists(std::string(std::getenv("XDG_DATA_HOME")) + "/left"));
    EXPECT_TRUE(Exists(std::string(std::getenv("TMPDIR")) + "/probe-left"));
}

TEST(ShardProbe, EndsItsProcess) {
    NotePid();
    if (Asked("crash"))
        std::abort();
}

TEST(ShardProbe, Fails) {
    NotePid();
    if (Asked("fail"))
        ADD_FAILURE() << "asked to fail";
}

TEST(ShardProbe, Hangs) {
    NotePid();
    // In a loop, so that the test's own frame stays on the stack.
    while (Asked("hang"))
        ::pause();
}

TEST(ShardProbe, LeavesAProcessBehind) {
    NotePid();
    if (Asked("linger") && ::fork() == 0) {
        ::pause();
        ::_exit(0);
    }
}

TEST(ShardProbe, RunsLast) {
    NotePid();
}

TEST(OwnProbe, First) {
    NotePid();
    while (Asked("hang alone"))
        ::pause();
}

TEST(OwnProbe, Second) {
    NotePid();
}

} // namespace shard_probe
} // namespace
