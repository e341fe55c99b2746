// The program run as its own process: the order of start-up and shut-down, the hand-over of a
// second start to the running instance, and the start without its resource library. The
// program writes what it does into the file that ORVALIX_TRACE names and answers its message
// boxes into the file that ORVALIX_MODAL_LOG names.
#include "TestPicture.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
namespace program_test {

namespace fs = std::filesystem;

std::string ProgramFolder() {
    return fs::read_symlink("/proc/self/exe").parent_path().string();
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The test's own user bound by the permission bits: the superuser runs the program without the
// capabilities that read past them, as every other user meets them.
constexpr int kPermissionsBound = -2;

class Program {
public:
    // Starts the program with the given arguments in folder, tracing into trace; with a user id,
    // as that user (and its group of the same number), or kPermissionsBound.
    Program(const std::string& executable, const std::vector<std::string>& arguments,
            const std::string& trace, const std::string& folder = TestTempDir(), int user = -1) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            env.push_back(*e);
        env.push_back("ORVALIX_TRACE=" + trace);
        env.push_back("ORVALIX_MODAL_LOG=" + trace + ".modal");
        std::vector<std::string> args;
        if (user >= 0)
            args = {"/usr/bin/setpriv", "--reuid=" + std::to_string(user),
                    "--regid=" + std::to_string(user), "--clear-groups", "--"};
        else if (user == kPermissionsBound && ::geteuid() == 0)
            args = {"/usr/bin/setpriv", "--inh-caps=-dac_override,-dac_read_search",
                    "--bounding-set=-dac_override,-dac_read_search", "--"};
        args.push_back(executable);
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        if (posix_spawn(&m_pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool Started() const { return m_pid > 0; }
    // Waits for the end; the exit status, or -1 when it did not end in time.
    int Wait(int milliseconds) {
        auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(ScaledTestTime(milliseconds));
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_ended = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    void Terminate() { ::kill(m_pid, SIGTERM); }

private:
    pid_t m_pid = -1;
    bool m_ended = false;
};

bool WaitForLine(const std::string& trace, const std::string& line, int milliseconds = 20000) {
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledTestTime(milliseconds));
    while (std::chrono::steady_clock::now() < deadline) {
        if (Contains(ReadLines(trace), line))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string Orvalix() {
    return ProgramFolder() + "/orvalix";
}

// The programs a test starts get folders of their own, as a new user would have, also when
// one process runs every test.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::path root = UniqueTestPath("-home");
        for (const char* name : {"TMPDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
            fs::path folder = root / name;
            fs::create_directories(folder);
            fs::permissions(folder, fs::perms::owner_all);
            ::setenv(name, folder.c_str(), 1);
        }
    }
};

TEST_F(ProgramTest, StartsAndEndsInItsOrderAndLeavesNoTemporaryFiles) {
    std::string trace = UniqueTestPath(".trace");
    Program program(Orvalix(), {}, trace);
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(WaitForLine(trace, "shown")) << "the main window never showed";
    // While it runs, its temporary files live in one private folder inside "TSRTemp" of the
    // user's runtime folder.
    fs::path temp = fs::path(std::getenv("XDG_RUNTIME_DIR")) / "TSRTemp";
    std::vector<fs::path> own{fs::directory_iterator(temp), fs::directory_iterator()};
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].filename().string().rfind("orvx-", 0), 0u);
    EXPECT_EQ(fs::status(own[0]).permissions() & fs::perms::all, fs::perms::owner_all);
    program.Terminate();
    ASSERT_EQ(program.Wait(20000), 0);

    // The settings are read while the frame is made and written when it is destroyed; the
    // resource library goes after the catalogue, and only then the private temporary folder.
    const std::vector<std::string> expected = {"command line",
                                               "single instance",
                                               "resource library",
                                               "registry key",
                                               "start-up tables",
                                               "colour depth",
                                               "resampling tables",
                                               "swap file",
                                               "keyboard manager",
                                               "catalogue",
                                               "document template",
                                               "load settings",
                                               "frame",
                                               "sweep ended runs",
                                               "hot keys unavailable",
                                               "browse mode",
                                               "shown",
                                               "save settings",
                                               "exit",
                                               "close catalogue",
                                               "free resource library",
                                               "remove temporary folder"};
    EXPECT_EQ(ReadLines(trace), expected);

    // The private folder inside "TSRTemp" is gone; the settings and the catalogue stay.
    ASSERT_TRUE(fs::is_directory(temp));
    EXPECT_TRUE(fs::is_empty(temp));
    EXPECT_TRUE(fs::exists(fs::path(std::getenv("XDG_CONFIG_HOME")) / "Tessaro/Orvalix/registry"));
    EXPECT_TRUE(fs::exists(fs::path(std::getenv("XDG_DATA_HOME")) / "Tessaro/Orvalix/orvalix.dbf"));
}

TEST_F(ProgramTest, ASecondStartHandsItsFileToTheRunningInstanceAndEnds) {
    std::string first = UniqueTestPath(".trace");
    Program running(Orvalix(), {}, first);
    ASSERT_TRUE(WaitForLine(first, "shown"));

    // A relative name is made absolute against the second start's own folder.
    fs::path folder = fs::path(TestTempDir()) / "work";
    fs::create_directories(folder);
    const std::string picture = WriteTestPicture();
    ASSERT_FALSE(picture.empty());
    fs::rename(picture, folder / "picture.png");
    std::string second = UniqueTestPath(".trace");
    Program handOver(Orvalix(), {"picture.png"}, second, folder.string());
    EXPECT_EQ(handOver.Wait(20000), 0);
    EXPECT_EQ(ReadLines(second), (std::vector<std::string>{"command line", "handed over", "exit"}));
    EXPECT_TRUE(WaitForLine(first, "open " + (folder / "picture.png").string()));

    // A start without a file only raises the window; a folder is nothing to open.
    Program raise(Orvalix(), {}, UniqueTestPath(".trace"));
    EXPECT_EQ(raise.Wait(20000), 0);
    Program folderStart(Orvalix(), {folder.string()}, UniqueTestPath(".trace"));
    EXPECT_EQ(folderStart.Wait(20000), 0);

    running.Terminate();
    ASSERT_EQ(running.Wait(20000), 0);
    std::vector<std::string> lines = ReadLines(first);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("open ", 0) == 0; }),
              1);
}

TEST_F(ProgramTest, WithoutItsResourceLibraryItSaysSoAndTouchesNoSettings) {
    // A copy of the program in a folder of its own finds no library beside it.
    fs::path folder = fs::path(TestTempDir()) / "alone";
    fs::create_directories(folder);
    fs::copy_file(Orvalix(), folder / "orvalix");
    std::string trace = UniqueTestPath(".trace");
    Program program((folder / "orvalix").string(), {}, trace);
    EXPECT_EQ(program.Wait(20000), 0);

    EXPECT_EQ(ReadLines(trace + ".modal"),
              (std::vector<std::string>{"Failed to load orvxres.so!"}));
    std::vector<std::string> lines = ReadLines(trace);
    EXPECT_EQ(lines, (std::vector<std::string>{"command line", "single instance",
                                               "resource library missing", "exit"}));
    EXPECT_FALSE(fs::exists(fs::path(std::getenv("XDG_CONFIG_HOME")) / "Tessaro"));
    EXPECT_FALSE(fs::exists(fs::path(std::getenv("XDG_DATA_HOME")) / "Tessaro"));
}

TEST_F(ProgramTest, OpensTheFileOfItsCommandLineAndTheFileOfASecondStart) {
    fs::path folder = fs::path(TestTempDir()) / "pictures";
    fs::create_directories(folder);
    const std::string first = (folder / "first.png").string();
    const std::string second = (folder / "second.png").string();
    for (const std::string& path : {first, second})
        ASSERT_TRUE(
            RunProgram({tool::kConvert, "-size", "20x10", "gradient:red-blue", path}).Succeeded());

    const std::string trace = UniqueTestPath(".trace");
    Program running(Orvalix(), {first}, trace);
    ASSERT_TRUE(WaitForLine(trace, "shown")) << "the main window never showed";
    EXPECT_TRUE(Contains(ReadLines(trace), "open " + first));
    EXPECT_TRUE(Contains(ReadLines(trace), "edit mode"));

    Program handOver(Orvalix(), {second}, UniqueTestPath(".trace"));
    EXPECT_EQ(handOver.Wait(20000), 0);
    EXPECT_TRUE(WaitForLine(trace, "open " + second));
    running.Terminate();
    ASSERT_EQ(running.Wait(20000), 0);
    EXPECT_FALSE(fs::exists(trace + ".modal")) << "a message was shown";
}

// A folder named on the command line is browsed, not opened as a picture that fails; a second
// start naming a folder only raises the running window.
TEST_F(ProgramTest, BrowsesTheFolderOfItsCommandLineWithoutAMessage) {
    const fs::path folder = fs::path(TestTempDir()) / "browsed";
    fs::create_directories(folder);
    ASSERT_TRUE(RunProgram({tool::kConvert, "-size", "20x10", "gradient:red-blue",
                            (folder / "inside.png").string()})
                    .Succeeded());
    struct Case {
        const char* name;
        std::string argument; // as typed, from the test's temporary folder
    };
    const Case cases[] = {
        {"absolute", folder.string()},
        {"relative with a closing slash and a dot", "./browsed/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string trace = UniqueTestPath(".trace");
        Program running(Orvalix(), {c.argument}, trace);
        ASSERT_TRUE(WaitForLine(trace, "shown")) << "the main window never showed";
        EXPECT_TRUE(Contains(ReadLines(trace), "browse mode"));
        EXPECT_TRUE(Contains(ReadLines(trace), "browse " + folder.string()));

        Program again(Orvalix(), {c.argument}, UniqueTestPath(".trace"));
        EXPECT_EQ(again.Wait(20000), 0);
        running.Terminate();
        ASSERT_EQ(running.Wait(20000), 0);
        EXPECT_FALSE(fs::exists(trace + ".modal"))
            << "a message was shown: " << testing::PrintToString(ReadLines(trace + ".modal"));
    }
}

// The user nobody, a second user of the machine.
constexpr int kSecondUser = 65534;

// Gives every user passage (not listing) through the folders above path, as /tmp's parents give
// it, and takes it back when destroyed.
class PassageForOthers {
public:
    explicit PassageForOthers(const fs::path& path) {
        for (fs::path folder = path; folder != folder.root_path(); folder = folder.parent_path()) {
            struct stat info;
            if (::stat(folder.c_str(), &info) == 0 && (info.st_mode & S_IXOTH) == 0 &&
                ::chmod(folder.c_str(), (info.st_mode & 07777) | S_IXOTH) == 0)
                m_narrowed.emplace_back(folder, info.st_mode & 07777);
        }
    }
    ~PassageForOthers() {
        for (const auto& [folder, mode] : m_narrowed)
            ::chmod(folder.c_str(), mode);
    }

private:
    std::vector<std::pair<fs::path, mode_t>> m_narrowed;
};

// A temporary folder every user writes into, as /tmp is: sticky, so that no user removes or
// replaces what another made there.
fs::path SharedTempFolder() {
    fs::path shared = UniqueTestPath("-shared-tmp");
    fs::create_directories(shared);
    ::chmod(shared.c_str(), 01777);
    ::setenv("TMPDIR", shared.c_str(), 1);
    // Without a session's runtime folder both users meet in the shared one.
    ::unsetenv("XDG_RUNTIME_DIR");
    return shared;
}

TEST_F(ProgramTest, TwoUsersStartOneAfterTheOtherEachWithATemporaryFolderOfItsOwn) {
    ASSERT_EQ(::geteuid(), 0u) << "a second user of the machine needs the superuser to start it";
    const fs::path shared = SharedTempFolder();
    PassageForOthers passage(shared);

    const std::string trace = UniqueTestPath(".trace");
    {
        Program first(Orvalix(), {}, trace);
        ASSERT_TRUE(WaitForLine(trace, "shown")) << "the main window never showed";
        first.Terminate();
        ASSERT_EQ(first.Wait(20000), 0);
    }

    // The second user's settings, data and trace are its own.
    const fs::path home = shared / "second-home";
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
        fs::create_directories(home / name);
        ::setenv(name, (home / name).c_str(), 1);
    }
    for (const auto& entry : fs::recursive_directory_iterator(home))
        ASSERT_EQ(::chown(entry.path().c_str(), kSecondUser, kSecondUser), 0);
    ASSERT_EQ(::chown(home.c_str(), kSecondUser, kSecondUser), 0);
    const std::string secondTrace = (home / "trace").string();
    Program second(Orvalix(), {}, secondTrace, home.string(), kSecondUser);
    ASSERT_TRUE(WaitForLine(secondTrace, "shown"))
        << "the second user's start did not show its window; its messages: "
        << testing::PrintToString(ReadLines(secondTrace + ".modal"));
    const fs::path own = shared / ("TSRTemp-" + std::to_string(kSecondUser));
    struct stat info;
    ASSERT_EQ(::lstat(own.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, static_cast<uid_t>(kSecondUser));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(std::distance(fs::directory_iterator(own), fs::directory_iterator()), 1)
        << "its private folder is inside its own temporary folder";
    second.Terminate();
    EXPECT_EQ(second.Wait(20000), 0);
    EXPECT_FALSE(fs::exists(secondTrace + ".modal"));
}

TEST_F(ProgramTest, APictureItsUserMayNotReadSaysAccessIsDeniedWithItsNameToEitherUser) {
    ASSERT_EQ(::geteuid(), 0u) << "a second user of the machine needs the superuser to start it";
    const fs::path shared = SharedTempFolder();
    PassageForOthers passage(shared);
    const std::string picture = WriteTestPicture();
    ASSERT_FALSE(picture.empty());
    const fs::path secret = shared / "secret.png";
    fs::copy_file(picture, secret);
    ASSERT_EQ(::chmod(secret.c_str(), 0), 0);

    for (const int user : {kPermissionsBound, kSecondUser}) {
        SCOPED_TRACE(user == kSecondUser ? "the second user" : "the test's own user");
        // Settings, data and trace of the user's own.
        const fs::path home = shared / ("home" + std::to_string(user));
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            fs::create_directories(home / name);
            ::setenv(name, (home / name).c_str(), 1);
        }
        if (user == kSecondUser) {
            for (const auto& entry : fs::recursive_directory_iterator(home))
                ASSERT_EQ(::chown(entry.path().c_str(), kSecondUser, kSecondUser), 0);
            ASSERT_EQ(::chown(home.c_str(), kSecondUser, kSecondUser), 0);
        }
        const std::string trace = (home / "trace").string();
        Program program(Orvalix(), {secret.string()}, trace, home.string(), user);
        ASSERT_TRUE(WaitForLine(trace, "shown")) << "the window never showed";
        EXPECT_EQ(
            ReadLines(trace + ".modal"),
            (std::vector<std::string>{"An error occurred while reading the file \"secret.png\"",
                                      "Access is denied."}));
        // Nothing opened: the browser is in front.
        EXPECT_TRUE(Contains(ReadLines(trace), "browse mode"));
        program.Terminate();
        EXPECT_EQ(program.Wait(20000), 0);
    }
}

// What another user, or anyone who writes into the shared folder, put where this user's
// temporary folder goes is never used: the start says which folder and why, and ends.
TEST_F(ProgramTest, ATemporaryFolderThatIsNotTheUsersOwnStopsTheStartSayingWhichAndWhy) {
    const fs::path shared = SharedTempFolder();
    const fs::path folder = shared / ("TSRTemp-" + std::to_string(::geteuid()));
    const fs::path elsewhere = fs::path(UniqueTestPath("-elsewhere"));
    fs::create_directories(elsewhere);
    struct Case {
        const char* name;
        std::function<void()> place;
        const char* reason;
    };
    const Case cases[] = {
        {"a link", [&] { fs::create_directory_symlink(elsewhere, folder); },
         "it is a symbolic link"},
        {"a file", [&] { ASSERT_TRUE(WriteWholeFile(folder.string(), "x")); },
         "it is not a folder"},
        {"another user's folder",
         [&] {
             fs::create_directory(folder);
             // Without the superuser the folder stays this user's, and the case fails.
             EXPECT_EQ(::chown(folder.c_str(), kSecondUser, kSecondUser), 0)
                 << "another user's folder needs the superuser to make";
         },
         "it belongs to another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        c.place();
        const std::string trace = UniqueTestPath(".trace");
        Program program(Orvalix(), {}, trace);
        EXPECT_EQ(program.Wait(20000), 0);
        EXPECT_EQ(ReadLines(trace + ".modal"),
                  (std::vector<std::string>{"The temporary folder \"" + folder.string() +
                                            "\" cannot be used: " + c.reason + "."}));
        EXPECT_FALSE(Contains(ReadLines(trace), "shown"));
        EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing is made where the link leads";
    }
    fs::remove_all(folder);
}

} // namespace program_test
} // namespace
