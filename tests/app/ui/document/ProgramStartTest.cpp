// The program itself opening pictures: the file named on its command line, and the file a
// second start hands over. The program writes what it does into the file ORVALIX_TRACE names and
// answers its message boxes into ORVALIX_MODAL_LOG's.
#include "tests/app/ui/document/DocumentTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// Starts the real program twice as child processes and follows it from outside through its trace
// file: the first start must open the picture named on its command line, the second must pass its
// picture to the first and end with exit code 0. Started spawns a child with its own trace and
// reaps it, while WaitForLine polls a trace until an expected line turns up. The test sets up the
// user folders in its own environment first, because each child gets a copy of that environment at
// its start.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// A file that does not exist yet gives an empty list, so a caller can poll before the program has
// made its trace.
std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool WaitForLine(const std::string& path, const std::string& line) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        auto lines = Lines(path);
        if (std::find(lines.begin(), lines.end(), line) != lines.end())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The program started with arguments; killed at the end of the test if still running.
class Started {
public:
    Started(const std::vector<std::string>& arguments, const std::string& trace) {
        // The program is looked for beside the running test executable, so the working directory
        // does not matter.
        std::string program = fs::read_symlink("/proc/self/exe").parent_path() / "orvalix";
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            env.push_back(*e);
        env.push_back("ORVALIX_TRACE=" + trace);
        env.push_back("ORVALIX_MODAL_LOG=" + trace + ".modal");
        std::vector<std::string> args = {program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        // The pointers lead into the strings of args and env, so both lists must be complete by
        // now and live until the spawn returns.
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
    }
    ~Started() {
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    int Wait() {
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // Once reaped, the process id may go to another process, so the destructor must no
                // longer signal it.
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

} // namespace

TEST(ProgramStartTest, OpensItsCommandLineFileAndTheFileOfASecondStart) {
    // Folders of a new user for the programs this test starts.
    fs::path home = UniqueTestPath("-home");
    for (const char* name : {"TMPDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        fs::create_directories(home / name);
        // A runtime folder has to be closed to everyone but its owner; owner_all gives mode 0700.
        fs::permissions(home / name, fs::perms::owner_all);
        ::setenv(name, (home / name).c_str(), 1);
    }
    const std::string first = (home / "first.png").string();
    const std::string second = (home / "second.png").string();
    ASSERT_TRUE(WritePattern(first, 20, 10));
    ASSERT_TRUE(WritePattern(second, 30, 15));

    const std::string trace = UniqueTestPath(".trace");
    Started running({first}, trace);
    ASSERT_TRUE(WaitForLine(trace, "shown")) << "the main window never showed";
    auto lines = Lines(trace);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "open " + first), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "edit mode"), lines.end());

    // The second start has a trace of its own, so the line awaited below in the first trace shows
    // that the running program opened the file.
    Started handOver({second}, UniqueTestPath(".trace"));
    EXPECT_EQ(handOver.Wait(), 0);
    EXPECT_TRUE(WaitForLine(trace, "open " + second));
    running.Terminate();
    // The program must catch SIGTERM and leave normally; dying of the signal would give 128 + 15 =
    // 143 here.
    EXPECT_EQ(running.Wait(), 0);
    EXPECT_FALSE(fs::exists(trace + ".modal")) << "a message was shown";
}
