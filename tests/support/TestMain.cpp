// The main of every test program: a private set of folders per process, so that tests run in
// parallel without sharing a temporary folder, a registry file or a catalogue, and one swap
// storage for the images the tests create.
//
// Given --orvalix_each=NAME:NAME:..., the program runs those tests from processes forked from this
// one before any test ran, so that the program's start (loading and relocating Qt) is paid once:
// the tests run one after another in one forked process, the configuration, data and runtime
// folders emptied before each test, except the tests of the suites --orvalix_own_process=SUITE:...
// names (or all of them, given "*"), which each get a process of their own: those that start an
// X server or a second process for the whole of theirs.
// A test that overruns the time limit (ORVALIX_TEST_TIME_LIMIT seconds, 300 unless set) fails,
// with the stacks of its process's threads in the log.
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
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <map>
#include <poll.h>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    return ::remove(path);
}

// The process's private folders, removed at its end (kept when a test failed).
std::string g_root;

// The process that made them: a child forked by a test (a death test's) leaves them to it.
pid_t g_rootOwner = 0;

void RemovePrivateFolders() {
    if (!g_root.empty() && ::getpid() == g_rootOwner &&
        std::getenv("ORVALIX_KEEP_TEST_DIRS") == nullptr)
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

std::string FullName(const ::testing::TestInfo& test) {
    return std::string(test.test_suite_name()) + "." + test.name();
}

const char* const kPrivateFolders[][2] = {{"TMPDIR", "/tmp"},
                                          {"XDG_CONFIG_HOME", "/config"},
                                          {"XDG_DATA_HOME", "/data"},
                                          {"XDG_RUNTIME_DIR", "/runtime"}};

// The configuration, data and runtime folders' entries that the program's own set-up made before
// its first test (a test environment's types package), kept for every test.
std::set<std::string> g_madeBeforeTheTests;
bool g_firstTestStarted = false;

// Empties the configuration, data and runtime folders for the next test. The temporary folder
// keeps what earlier tests made there, under names of their own: a suite's sources made once for
// all its tests, the swap storage.
void EmptyPrivateFolders() {
    for (auto& folder : kPrivateFolders) {
        if (std::strcmp(folder[1], "/tmp") == 0)
            continue;
        std::string path = g_root + folder[1];
        DIR* entries = ::opendir(path.c_str());
        if (entries == nullptr)
            continue;
        std::vector<std::string> paths;
        while (const dirent* entry = ::readdir(entries)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                paths.push_back(path + "/" + name);
        }
        ::closedir(entries);
        for (const std::string& entry : paths) {
            if (!g_firstTestStarted)
                g_madeBeforeTheTests.insert(entry);
            else if (g_madeBeforeTheTests.count(entry) == 0)
                ::nftw(entry.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
        }
    }
    g_firstTestStarted = true;
}

// The processor time, in seconds, of this process's threads or of its children that ended and
// were waited for (and theirs).
double ProcessorSeconds(int who) {
    rusage usage = {};
    if (::getrusage(who, &usage) != 0)
        return 0;
    auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The processor time of the process and of every process it waited for: a test's own threads,
// and the servers and programs it started and ended (an X server, the program it drives).
double ProcessorSecondsWithChildren() {
    return ProcessorSeconds(RUSAGE_SELF) + ProcessorSeconds(RUSAGE_CHILDREN);
}

// In a process that runs several tests: empties the folders before each test, and tells the
// runner on its pipe which test starts and how each ends, with the processor time it took, so
// that it can name the test that was running if the process dies or overruns.
class ShardReporter : public ::testing::EmptyTestEventListener {
public:
    explicit ShardReporter(int fd) : m_fd(fd) {}
    void OnTestStart(const ::testing::TestInfo& test) override {
        EmptyPrivateFolders();
        Say("S " + FullName(test));
        m_processorAtStart = ProcessorSecondsWithChildren();
    }
    void OnTestEnd(const ::testing::TestInfo& test) override {
        char processor[32];
        std::snprintf(processor, sizeof processor, "\t%.3f",
                      ProcessorSecondsWithChildren() - m_processorAtStart);
        Say(std::string(test.result()->Passed() ? "P " : "F ") + FullName(test) + processor);
    }

private:
    void Say(std::string line) {
        std::fflush(nullptr);
        line += '\n';
        for (size_t done = 0; done < line.size();) {
            ssize_t wrote = ::write(m_fd, line.data() + done, line.size() - done);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                return;
            done += static_cast<size_t>(wrote);
        }
    }
    int m_fd;
    double m_processorAtStart = 0;
};

// The write end of the pipe to the runner, in a process that runs several tests; -1 otherwise.
int g_reportFd = -1;

// Runs the tests the filter selects in this process, in private folders made for it.
int RunTestsInPrivateFolders() {
    std::string base = ORVALIX_TEST_ROOT;
    ::mkdir(base.c_str(), 0755);
    std::string root = base + "/run-XXXXXX";
    if (::mkdtemp(root.data()) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    for (auto& folder : kPrivateFolders) {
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
    g_rootOwner = ::getpid();
    if (g_reportFd >= 0)
        ::testing::UnitTest::GetInstance()->listeners().Append(new ShardReporter(g_reportFd));
    int result = RUN_ALL_TESTS();

    // A failed run's files stay for their reader: the screens a journey took and the pictures
    // its failure names (a later test in the same process empties them first).
    if (result != 0 && ::getpid() == g_rootOwner) {
        std::printf("[ KEPT     ] %s: the files of the failed run\n", g_root.c_str());
        return result;
    }
    RemovePrivateFolders();
    return result;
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

std::string StatusText(int status) {
    if (WIFEXITED(status))
        return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("killed by ") + ::strsignal(WTERMSIG(status));
    return "ended in an unknown way";
}

std::vector<std::string> SplitNames(const std::string& list) {
    std::vector<std::string> names;
    for (size_t start = 0; start <= list.size();) {
        size_t end = std::min(list.find(':', start), list.size());
        if (end > start)
            names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// In the forked child: runs the named tests, reporting on reportFd when it is not -1.
[[noreturn]] void RunInChild(const std::vector<std::string>& names, int reportFd) {
    // A group of its own, so that the processes it starts go with it when it overruns.
    ::setpgid(0, 0);
    // The runner's debugger may read its stacks when it overruns, also where the kernel lets
    // only a process's ancestors attach to it (no such rule: nothing to allow).
    (void)::prctl(PR_SET_PTRACER, ::getppid(), 0, 0, 0);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    std::string filter;
    for (const std::string& name : names)
        filter += (filter.empty() ? "" : ":") + name;
    GTEST_FLAG_SET(filter, filter);
    GTEST_FLAG_SET(also_run_disabled_tests, true);
    g_reportFd = reportFd;
    int result = RunTestsInPrivateFolders();
    // exit, not _exit: the handlers the tests registered (an X server's end) run as they do at
    // the end of a program.
    std::exit(result);
}

pid_t ForkChild(const std::vector<std::string>& names, int reportFd, int otherEnd) {
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        std::exit(2);
    }
    if (child == 0) {
        if (otherEnd >= 0)
            ::close(otherEnd);
        RunInChild(names, reportFd);
    }
    // Also here, so that the group is the child's before the parent may kill it.
    ::setpgid(child, child);
    g_child = child;
    return child;
}

// Waits up to the time for the process a pidfd handle names to end; false when it did not.
bool EndsWithin(int handle, int milliseconds) {
    pollfd ready{handle, POLLIN, 0};
    int polled;
    do
        polled = ::poll(&ready, 1, milliseconds);
    while (polled < 0 && errno == EINTR);
    return polled != 0;
}

// Before a test process that overran is killed, the stacks of its threads go to the log: what
// it was waiting on. The debugger gets a minute.
void PrintStacks(pid_t pid) {
    std::printf("[ SHARD    ] the stacks of process %d:\n", static_cast<int>(pid));
    std::fflush(stdout);
    const std::string target = std::to_string(pid);
    const char* argv[] = {
        "gdb", "-nx", "-q", "-batch", "-p", target.c_str(), "-ex", "thread apply all bt", nullptr};
    const pid_t debugger = ::fork();
    if (debugger == 0) {
        ::dup2(STDOUT_FILENO, STDERR_FILENO);
        ::execvp(argv[0], const_cast<char**>(argv));
        std::printf("[ SHARD    ] gdb did not start: %s\n", std::strerror(errno));
        std::fflush(stdout);
        ::_exit(127);
    }
    if (debugger < 0)
        return;
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, debugger, 0));
    if (handle >= 0) {
        if (!EndsWithin(handle, 60000))
            ::kill(debugger, SIGKILL);
        ::close(handle);
    }
    while (::waitpid(debugger, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void KillChild(pid_t child) {
    ::kill(-child, SIGKILL);
    ::kill(child, SIGKILL);
}

int WaitForChild(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    g_child = 0;
    return status;
}

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class ShardRun {
public:
    ShardRun(int limitSeconds) : m_limitSeconds(limitSeconds) {
        if (const char* path = std::getenv("ORVALIX_TEST_TIMES")) {
            m_times.open(path, std::ios::trunc);
            // Beside the times, what each test cost the processors (bench/suite-times sums
            // them by shard); not a .txt, which scripts/test-costs reads as times.
            std::string processor = path;
            if (processor.ends_with(".txt"))
                processor.resize(processor.size() - 4);
            m_processor.open(processor + ".processor", std::ios::trunc);
        }
    }

    // processor: the test's processor time in seconds, its own and its children's; negative
    // when not known (the process ended inside it).
    void Record(const std::string& name, bool passed, const std::string& text, double seconds,
                double processor = -1) {
        if (m_times)
            m_times << name << ' ' << seconds << '\n' << std::flush;
        if (m_processor && processor >= 0)
            m_processor << name << ' ' << processor << '\n' << std::flush;
        if (processor >= 0)
            std::printf("[ SHARD    ] %s %s (%.2f s, processor %.2f s)\n", name.c_str(),
                        text.c_str(), seconds, processor);
        else
            std::printf("[ SHARD    ] %s %s (%.2f s)\n", name.c_str(), text.c_str(), seconds);
        std::fflush(stdout);
        if (!passed)
            m_failed.push_back(name);
    }

    // One test in a process of its own, up to the time limit.
    void RunAlone(const std::string& name) {
        auto start = Clock::now();
        const double processorBefore = ProcessorSeconds(RUSAGE_CHILDREN);
        pid_t child = ForkChild({name}, -1, -1);
        bool overran = false;
        int handle = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
        if (handle >= 0) {
            overran = !EndsWithin(handle, m_limitSeconds * 1000);
            ::close(handle);
            if (overran) {
                PrintStacks(child);
                KillChild(child);
            }
        }
        // What the test left running goes with it.
        KillChild(child);
        int status = WaitForChild(child);
        double seconds = SecondsSince(start);
        const double processor = ProcessorSeconds(RUSAGE_CHILDREN) - processorBefore;
        if (overran)
            Record(name, false, "did not end within " + std::to_string(m_limitSeconds) + " s",
                   seconds, processor);
        else if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            Record(name, true, "passed", seconds, processor);
        else
            Record(name, false, "failed (" + StatusText(status) + ")", seconds, processor);
    }

    // The tests one after another in one process; when that process dies or a test overruns,
    // the test that was running fails and the rest go on in a new process.
    void RunTogether(std::vector<std::string> pending) {
        while (!pending.empty()) {
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0) {
                std::perror("pipe2");
                std::exit(2);
            }
            pid_t child = ForkChild(pending, ends[1], ends[0]);
            ::close(ends[1]);
            std::set<std::string> ended;
            std::string running;
            auto start = Clock::now();
            bool overran = false;
            bool failedHere = false;
            std::string buffer;
            auto take = [&](const char* bytes, size_t size) {
                buffer.append(bytes, size);
                for (size_t end; (end = buffer.find('\n')) != std::string::npos;) {
                    std::string line = buffer.substr(0, end);
                    buffer.erase(0, end + 1);
                    if (line.size() < 3)
                        continue;
                    std::string name = line.substr(2);
                    double processor = -1;
                    if (const size_t tab = name.find('\t'); tab != std::string::npos) {
                        processor = std::atof(name.c_str() + tab + 1);
                        name.resize(tab);
                    }
                    if (line[0] == 'S') {
                        running = name;
                        start = Clock::now();
                    } else {
                        Record(name, line[0] == 'P', line[0] == 'P' ? "passed" : "failed",
                               SecondsSince(start), processor);
                        failedHere = failedHere || line[0] != 'P';
                        ended.insert(name);
                        running.clear();
                        start = Clock::now();
                    }
                }
            };
            // The end of the process, watched beside the pipe: a process a test forked may
            // still hold the pipe's other end.
            int exited = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
            for (;;) {
                int left = m_limitSeconds * 1000 - static_cast<int>(SecondsSince(start) * 1000);
                if (left <= 0) {
                    overran = true;
                    break;
                }
                pollfd ready[2] = {{ends[0], POLLIN, 0}, {exited, POLLIN, 0}};
                int polled = ::poll(ready, exited >= 0 ? 2 : 1, left);
                if (polled < 0 && errno == EINTR)
                    continue;
                if (polled == 0) {
                    overran = true;
                    break;
                }
                char chunk[4096];
                if ((ready[0].revents & POLLIN) != 0) {
                    ssize_t got = ::read(ends[0], chunk, sizeof chunk);
                    if (got < 0 && errno == EINTR)
                        continue;
                    if (got > 0) {
                        take(chunk, static_cast<size_t>(got));
                        continue;
                    }
                    break;
                }
                if ((ready[0].revents & (POLLHUP | POLLERR)) != 0)
                    break;
                if ((ready[1].revents & POLLIN) != 0) {
                    // Ended: what it wrote before it ended is in the pipe already.
                    (void)::fcntl(ends[0], F_SETFL, O_NONBLOCK);
                    for (ssize_t got; (got = ::read(ends[0], chunk, sizeof chunk)) > 0;)
                        take(chunk, static_cast<size_t>(got));
                    break;
                }
            }
            if (exited >= 0)
                ::close(exited);
            ::close(ends[0]);
            if (overran)
                PrintStacks(child);
            // What the tests left running goes with the process.
            KillChild(child);
            int status = WaitForChild(child);
            // gtest's code for failed tests, when some did fail here; any other end is a fault.
            bool normalEnd = WIFEXITED(status) &&
                             (WEXITSTATUS(status) == 0 || (WEXITSTATUS(status) == 1 && failedHere));
            if (!running.empty()) {
                Record(running, false,
                       overran ? "did not end within " + std::to_string(m_limitSeconds) + " s"
                               : "ended its process (" + StatusText(status) + ")",
                       SecondsSince(start));
                ended.insert(running);
            } else if (overran || !normalEnd) {
                // Between tests: the process's own start or end failed.
                Record("(the process of " + pending.front() + " and the tests after it)", false,
                       overran
                           ? "did not start a test within " + std::to_string(m_limitSeconds) + " s"
                           : "ended with " + StatusText(status),
                       SecondsSince(start));
            }
            std::vector<std::string> rest;
            for (const std::string& name : pending)
                if (ended.count(name) == 0)
                    rest.push_back(name);
            if (rest.size() == pending.size()) {
                // Nothing ran: the process could not start a test.
                for (const std::string& name : rest)
                    Record(name, false, "not run: its process ended with " + StatusText(status), 0);
                return;
            }
            pending = std::move(rest);
        }
    }

    int Finish(size_t asked) {
        std::printf("[ SHARD    ] %zu tests, %zu failed, processor %.2f s\n", asked,
                    m_failed.size(), ProcessorSecondsWithChildren());
        for (const std::string& name : m_failed)
            std::printf("[ SHARD    ] FAILED %s\n", name.c_str());
        std::fflush(nullptr);
        return m_failed.empty() ? 0 : 1;
    }

private:
    int m_limitSeconds;
    std::ofstream m_times;
    std::ofstream m_processor;
    std::vector<std::string> m_failed;
};

// Runs the named tests: those of the suites in ownList (or all, given "*") each in a process of
// its own, the others one after another in one. Each test's time goes to the file named by
// ORVALIX_TEST_TIMES ("name seconds" lines), which scripts/test-costs reads.
int RunShard(const std::string& list, const std::string& ownList) {
    std::vector<std::string> names = SplitNames(list);
    std::vector<std::string> ownSuites = SplitNames(ownList);
    bool allOwn = std::find(ownSuites.begin(), ownSuites.end(), "*") != ownSuites.end() ||
                  std::getenv("ORVALIX_KEEP_TEST_DIRS") != nullptr;
    std::vector<std::string> all = TestNames();
    std::map<std::string, size_t> order;
    for (size_t i = 0; i < all.size(); ++i)
        order[all[i]] = i;
    if (int threads = ThreadCount(); threads != 1) {
        std::fprintf(stderr, "%d threads run before the first test: a test cannot be forked\n",
                     threads);
        return 2;
    }
    int limitSeconds = 300;
    if (const char* limit = std::getenv("ORVALIX_TEST_TIME_LIMIT"))
        limitSeconds = std::max(1, std::atoi(limit));
    std::signal(SIGTERM, StopChildAndExit);
    std::signal(SIGINT, StopChildAndExit);

    ShardRun run(limitSeconds);
    std::vector<std::string> together;
    std::vector<std::string> alone;
    for (const std::string& name : names) {
        if (order.count(name) == 0) {
            run.Record(name, false, "is not a test of this program", 0);
            continue;
        }
        std::string suite = name.substr(0, name.find('.'));
        if (allOwn || std::find(ownSuites.begin(), ownSuites.end(), suite) != ownSuites.end())
            alone.push_back(name);
        else
            together.push_back(name);
    }
    // In the program's order, which is the order the process runs them in.
    std::sort(together.begin(), together.end(),
              [&](const std::string& a, const std::string& b) { return order[a] < order[b]; });
    run.RunTogether(together);
    for (const std::string& name : alone)
        run.RunAlone(name);
    return run.Finish(names.size());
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
    const char* own = TakeArgument(argc, argv, "--orvalix_own_process");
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
        return RunShard(each, own != nullptr ? own : "");
    return RunTestsInPrivateFolders();
}

void ExitTestProcess(int code) {
    RemovePrivateFolders();
    std::fflush(nullptr);
    std::_Exit(code);
}
