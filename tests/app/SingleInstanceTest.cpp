// One instance per user: of starts made at once exactly one runs, and a later start hands its
// file, made absolute, to the running one from another process.
#include "app/SingleInstance.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
namespace single_instance_test {

// Plays the second start in forked child processes while the test process is the running instance.
// The running side must call Claim, then Listen, then AcceptHandOver; the other side claims the
// same class, has to be told that another instance runs, and then hands over its path. Delivery
// and acceptance are reported separately: the child's exit code tells whether the message arrived,
// and AcceptHandOver tells whether the file in it was taken.
constexpr char kClass[] = "orvalix_class";

// Waits for one hand-over on the channel; false when none came in time.
bool AcceptWithin(CInstanceChannel& channel, std::string& path, bool& accepted) {
    pollfd waiting{channel.ListenDescriptor(), POLLIN, 0};
    // poll gives 0 when the time is up and -1 on an error, and both count as no hand-over. The ten
    // seconds outlast the five that a second start is given.
    if (::poll(&waiting, 1, 10000) != 1)
        return false;
    // A refused file still returns true from this function, so a caller can tell a refusal from
    // silence.
    accepted = channel.AcceptHandOver(path);
    return true;
}

// Runs the hand-over of a second start in a child process from folder; its exit code says
// whether the file was delivered.
pid_t SecondStart(const std::string& folder, const char* path) {
    pid_t child = ::fork();
    // The child leaves through _exit on every path, so it never returns into the test runner it
    // was copied from. Code 3 means the folder could not be entered, 2 that the claim was not
    // refused, 1 that delivery failed.
    if (child == 0) {
        // Only the child changes folder, which makes a relative path mean something different
        // there than in the running instance.
        if (::chdir(folder.c_str()) != 0)
            ::_exit(3);
        CInstanceChannel channel;
        if (channel.Claim(kClass) != INSTANCE_OTHER_RUNNING)
            ::_exit(2);
        ::_exit(HandOverToRunningInstance(kClass, path, 5000) ? 0 : 1);
    }
    // The parent returns at once while the child is still working; the caller must collect it with
    // ExitCode.
    return child;
}

// Blocks until the child ends and reaps it. A child killed by a signal gives -1, which matches
// none of the exit codes used here.
int ExitCode(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstanceTest, OfStartsAtOnceExactlyOneRuns) {
    constexpr int kStarts = 8;
    int results[2], release[2];
    ASSERT_EQ(::pipe(results), 0);
    // No byte is ever sent through this pipe. The children block reading it until the parent
    // closes the write end, and each child first closes its own copy of that end, as the read
    // could not finish otherwise.
    ASSERT_EQ(::pipe(release), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kStarts; ++i) {
        pid_t child = ::fork();
        if (child == 0) {
            ::close(results[0]);
            ::close(release[1]);
            CInstanceChannel channel;
            // The claim travels as a single character, '0' plus the result, so the parent needs to
            // read just one byte for each child.
            char claim = static_cast<char>('0' + channel.Claim(kClass));
            (void)!::write(results[1], &claim, 1);
            // Hold the claim until every start has tried.
            char done;
            (void)!::read(release[0], &done, 1);
            ::_exit(0);
        }
        children.push_back(child);
    }
    ::close(results[1]);
    ::close(release[0]);
    int first = 0, other = 0;
    for (int i = 0; i < kStarts; ++i) {
        char claim = 0;
        ASSERT_EQ(::read(results[0], &claim, 1), 1);
        // Each comparison adds 0 or 1. A result that is neither of the two values enters neither
        // sum, and the totals below then fail.
        first += claim == '0' + INSTANCE_FIRST;
        other += claim == '0' + INSTANCE_OTHER_RUNNING;
    }
    ::close(release[1]);
    // Every child must have ended before the claim is tried again below, since a living holder
    // would still keep it.
    for (pid_t child : children)
        ExitCode(child);
    ::close(results[0]);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(other, kStarts - 1);

    // The claim is free again once its holder has ended.
    CInstanceChannel channel;
    EXPECT_EQ(channel.Claim(kClass), INSTANCE_FIRST);
}

TEST(SingleInstanceTest, ASecondStartHandsItsFileToTheRunningInstance) {
    CInstanceChannel running;
    ASSERT_EQ(running.Claim(kClass), INSTANCE_FIRST);
    ASSERT_GE(running.Listen(), 0);

    std::string folder = UniqueTestPath("-cwd");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_TRUE(WriteWholeFile(folder + "/picture.png", "not really"));
    ASSERT_EQ(::mkdir((folder + "/a-folder").c_str(), 0700), 0);
    struct Case {
        const char* name;
        const char* argument;
        // These two fields describe what the running instance makes of the message; the second
        // start must report delivery in every case.
        bool wantAccepted;
        std::string wantPath;
    };
    const Case cases[] = {
        {"a relative name is made absolute", "picture.png", true, folder + "/picture.png"},
        {"an absolute name", nullptr, true, folder + "/picture.png"},
        {"no file only asks to be shown", "", true, ""},
        {"a missing file is dropped", "missing.png", false, ""},
        {"a folder is dropped", "a-folder", false, ""},
    };
    std::string absolute = folder + "/picture.png";
    for (const Case& c : cases) {
        // A null argument stands for the absolute path, which is only known at run time.
        const char* argument = c.argument != nullptr ? c.argument : absolute.c_str();
        pid_t child = SecondStart(folder, argument);
        // The marker proves that AcceptHandOver writes the path even for a dropped file, where an
        // empty text is expected.
        std::string path = "unset";
        bool accepted = false;
        ASSERT_TRUE(AcceptWithin(running, path, accepted)) << c.name;
        EXPECT_EQ(ExitCode(child), 0) << c.name;
        EXPECT_EQ(accepted, c.wantAccepted) << c.name;
        EXPECT_EQ(path, c.wantPath) << c.name;
    }
}

TEST(SingleInstanceTest, ASecondStartWaitsForTheFirstToListen) {
    CInstanceChannel running;
    ASSERT_EQ(running.Claim(kClass), INSTANCE_FIRST);
    std::string file = UniqueTestPath(".jpg");
    ASSERT_TRUE(WriteWholeFile(file, "x"));
    // The child starts between Claim and Listen, so it finds the instance claimed but not yet
    // listening. Its limit of 5000 ms leaves ample room for the 200 ms pause.
    pid_t child = SecondStart(TestTempDir(), file.c_str());
    // The first instance is still starting: it listens only a little later.
    ::usleep(200 * 1000);
    ASSERT_GE(running.Listen(), 0);
    std::string path;
    bool accepted = false;
    ASSERT_TRUE(AcceptWithin(running, path, accepted));
    EXPECT_TRUE(accepted);
    EXPECT_EQ(path, file);
    EXPECT_EQ(ExitCode(child), 0);
}

TEST(SingleInstanceTest, ARuntimeFolderTooDeepForASocketsAddressStillTakesHandOvers) {
    // A socket's address holds 107 bytes; this runtime folder's path alone is longer.
    const std::string deep = UniqueTestPath("-runtime-") + std::string(120, 'd');
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
    struct RuntimeFolder {
        std::string saved;
        explicit RuntimeFolder(const std::string& folder) : saved(std::getenv("XDG_RUNTIME_DIR")) {
            ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        }
        // Restores the variable even when an ASSERT leaves the test early. The object is declared
        // before the channel and so destroyed after it, which keeps the deep folder in force for
        // the channel's whole life.
        ~RuntimeFolder() { ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1); }
    } runtime(deep);

    CInstanceChannel running;
    ASSERT_EQ(running.Claim(kClass), INSTANCE_FIRST);
    ASSERT_GE(running.Listen(), 0);
    const std::string file = UniqueTestPath(".png");
    ASSERT_TRUE(WriteWholeFile(file, "x"));
    // The child inherits the changed environment through fork, so both sides derive their names
    // from the same deep folder.
    pid_t child = SecondStart(TestTempDir(), file.c_str());
    std::string path;
    bool accepted = false;
    ASSERT_TRUE(AcceptWithin(running, path, accepted)) << "the second start never connected";
    EXPECT_TRUE(accepted);
    EXPECT_EQ(path, file);
    EXPECT_EQ(ExitCode(child), 0);
}

} // namespace single_instance_test
} // namespace
