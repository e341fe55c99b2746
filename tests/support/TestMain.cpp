// The main of every test program: a private set of folders per process, so that tests run in
// parallel without sharing a temporary folder, a registry file or a catalogue, and one swap
// storage for the images the tests create.
//
// Given --orvalix_each=NAME:NAME:..., the program runs each of those tests in a process of its
// own, forked from this one before any test ran: a test starts from the state a fresh program
// would have, without paying the program's start (loading and relocating Qt) again.
#include "core/AppServices.h"
#include "core/CharClass.h"
#include "core/TempStorage.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <ftw.h>
#include <poll.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    return ::remove(path);
}

// The process's private folders, removed at its end.
std::string g_root;

void RemovePrivateFolders() {
    if (!g_root.empty() && std::getenv("ORVALIX_KEEP_TEST_DIRS") == nullptr)
        ::nftw(g_root.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

class SwapStorageEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        std::string path = std::string(std::getenv("TMPDIR")) + "/orvx-swap.tmp";
        ASSERT_EQ(m_storage.Create(path.c_str(), 1), 1)
            << "swap file: error " << m_storage.lastError;
        SetAppTempStorage(&m_storage);
    }
    void TearDown() override { SetAppTempStorage(nullptr); }

private:
    CTempStorage m_storage;
};

// Runs the tests the filter selects in this process, in private folders made for it.
int RunTestsInPrivateFolders() {
    std::string base = ORVALIX_TEST_ROOT;
    ::mkdir(base.c_str(), 0755);
    std::string root = base + "/run-XXXXXX";
    if (::mkdtemp(root.data()) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const char* folders[][2] = {{"TMPDIR", "/tmp"},
                                {"XDG_CONFIG_HOME", "/config"},
                                {"XDG_DATA_HOME", "/data"},
                                {"XDG_RUNTIME_DIR", "/runtime"}};
    for (auto& folder : folders) {
        std::string path = root + folder[1];
        ::mkdir(path.c_str(), 0700);
        ::setenv(folder[0], path.c_str(), 1);
    }
    ::setenv("TZ", "UTC", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::tzset();

    // The start-up tables the application builds before any file is read.
    InitCharClassTable();
    ::testing::AddGlobalTestEnvironment(new SwapStorageEnvironment);
    g_root = root;
    int result = RUN_ALL_TESTS();

    RemovePrivateFolders();
    return result;
}

std::string FullName(const ::testing::TestInfo& test) {
    return std::string(test.test_suite_name()) + "." + test.name();
}

bool IsDisabled(const std::string& name) {
    return name.rfind("DISABLED_", 0) == 0 || name.find(".DISABLED_") != std::string::npos;
}

// The program's tests, in the order it runs them.
std::vector<std::string> TestNames() {
    std::vector<std::string> names;
    auto* unit = ::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit->total_test_suite_count(); ++i) {
        const auto* suite = unit->GetTestSuite(i);
        for (int j = 0; j < suite->total_test_count(); ++j)
            names.push_back(FullName(*suite->GetTestInfo(j)));
    }
    return names;
}

// A child forked with another thread running would hold that thread's locks with no thread to
// release them: the state a test starts from is the program's before any thread was started.
int ThreadCount() {
    int count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks))
            count += entry->d_name[0] != '.';
        ::closedir(tasks);
    }
    return count;
}

// The child of the test running now, killed with its process group when the runner is stopped.
volatile sig_atomic_t g_child = 0;

void StopChildAndExit(int signal) {
    if (g_child > 0)
        ::kill(-g_child, SIGKILL);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

[[noreturn]] void RunOneTest(const std::string& name) {
    // A group of its own, so that the processes it starts go with it when it overruns.
    ::setpgid(0, 0);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    GTEST_FLAG_SET(filter, name);
    GTEST_FLAG_SET(also_run_disabled_tests, true);
    int result = RunTestsInPrivateFolders();
    // exit, not _exit: the handlers the test registered (its X server's end) run as they do at
    // the end of a program of one test.
    std::exit(result);
}

struct Outcome {
    bool passed = false;
    std::string text;
};

// Waits for the child up to the time limit, killing it with its group when it overruns.
Outcome WaitForTest(pid_t child, int limitSeconds) {
    int status = 0;
    int handle = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (handle >= 0) {
        pollfd ready{handle, POLLIN, 0};
        int polled;
        do
            polled = ::poll(&ready, 1, limitSeconds * 1000);
        while (polled < 0 && errno == EINTR);
        ::close(handle);
        if (polled == 0) {
            ::kill(-child, SIGKILL);
            ::kill(child, SIGKILL);
            (void)::waitpid(child, &status, 0);
            return {false, "did not end within " + std::to_string(limitSeconds) + " s"};
        }
    }
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {true, "passed"};
    if (WIFEXITED(status))
        return {false, "failed (exit code " + std::to_string(WEXITSTATUS(status)) + ")"};
    if (WIFSIGNALED(status))
        return {false, std::string("killed by ") + ::strsignal(WTERMSIG(status))};
    return {false, "ended in an unknown way"};
}

// Runs each named test in a process of its own; each test's time goes to the file named by
// ORVALIX_TEST_TIMES ("name seconds" lines), which scripts/test-costs reads.
int RunEachInItsOwnProcess(const std::string& list) {
    std::vector<std::string> names;
    for (size_t start = 0; start <= list.size();) {
        size_t end = std::min(list.find(':', start), list.size());
        if (end > start)
            names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::string> all = TestNames();
    std::set<std::string> known(all.begin(), all.end());
    if (int threads = ThreadCount(); threads != 1) {
        std::fprintf(stderr, "%d threads run before the first test: a test cannot be forked\n",
                     threads);
        return 2;
    }
    int limitSeconds = 300;
    if (const char* limit = std::getenv("ORVALIX_TEST_TIME_LIMIT"))
        limitSeconds = std::max(1, std::atoi(limit));
    std::ofstream times;
    if (const char* path = std::getenv("ORVALIX_TEST_TIMES"))
        times.open(path, std::ios::trunc);
    std::signal(SIGTERM, StopChildAndExit);
    std::signal(SIGINT, StopChildAndExit);

    std::vector<std::string> failed;
    for (const std::string& name : names) {
        Outcome outcome;
        double seconds = 0;
        if (known.count(name) == 0) {
            outcome.text = "is not a test of this program";
        } else {
            std::fflush(nullptr);
            auto start = std::chrono::steady_clock::now();
            pid_t child = ::fork();
            if (child < 0) {
                std::perror("fork");
                return 2;
            }
            if (child == 0)
                RunOneTest(name);
            // Also here, so that the group is the child's before the parent may kill it.
            ::setpgid(child, child);
            g_child = child;
            outcome = WaitForTest(child, limitSeconds);
            g_child = 0;
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (times)
                times << name << ' ' << seconds << '\n' << std::flush;
        }
        std::printf("[ ISOLATED ] %s %s (%.2f s)\n", name.c_str(), outcome.text.c_str(), seconds);
        if (!outcome.passed)
            failed.push_back(name);
    }
    std::printf("[ ISOLATED ] %zu tests, %zu failed\n", names.size(), failed.size());
    for (const std::string& name : failed)
        std::printf("[ ISOLATED ] FAILED %s\n", name.c_str());
    std::fflush(nullptr);
    return failed.empty() ? 0 : 1;
}

// The value of the argument --NAME=VALUE (empty for --NAME), removed from the arguments; null
// when absent.
const char* TakeArgument(int& argc, char** argv, const char* name) {
    size_t length = std::strlen(name);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], name, length) == 0 &&
            (argv[i][length] == '=' || argv[i][length] == '\0')) {
            const char* value = argv[i] + length + (argv[i][length] == '=');
            for (int j = i; j < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            return value;
        }
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const char* each = TakeArgument(argc, argv, "--orvalix_each");
    bool listing = TakeArgument(argc, argv, "--orvalix_list_tests") != nullptr;
    if (listing) {
        // The enabled tests, one full name a line, for the build to form the runner's shards.
        for (const std::string& name : TestNames())
            if (!IsDisabled(name))
                std::printf("%s\n", name.c_str());
        return 0;
    }
    // A death test's child started again from the program's file runs its one test itself.
    if (each != nullptr && GTEST_FLAG_GET(internal_run_death_test).empty())
        return RunEachInItsOwnProcess(each);
    return RunTestsInPrivateFolders();
}

void ExitTestProcess(int code) {
    RemovePrivateFolders();
    std::fflush(nullptr);
    std::_Exit(code);
}
