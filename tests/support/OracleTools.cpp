#include "tests/support/OracleTools.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// A word as a reader would need to type it: plain when it holds nothing the shell treats
// specially.
std::string Readable(const std::string& word) {
    if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX"
                                                "YZ0123456789_-+=./:,%@") == std::string::npos)
        return word;
    return ShellQuote(word);
}

std::string CommandText(const std::vector<std::string>& argv) {
    std::string text;
    for (const std::string& word : argv)
        text += (text.empty() ? "" : " ") + Readable(word);
    return text;
}

// The environment a tool runs in: the test's own, with glibc told to back the tool's large
// allocations with huge pages. Each colour reduction of ImageMagick fills a fresh 128 MB table;
// faulted in as 4 KB pages that costs it 0.2-0.5 s of processor time per picture, and several
// times that beside other tests, as 2 MB pages a small part of it. Nothing the tool writes changes.
class ToolEnvironment {
public:
    ToolEnvironment() {
        static const std::string kHugePages = "glibc.malloc.hugetlb=1";
        bool tunablesSeen = false;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            std::string word = *entry;
            if (word.rfind("GLIBC_TUNABLES=", 0) == 0) {
                tunablesSeen = true;
                if (word.find("glibc.malloc.hugetlb=") == std::string::npos)
                    word += (word.size() > 15 ? ":" : "") + kHugePages;
            }
            m_words.push_back(std::move(word));
        }
        if (!tunablesSeen)
            m_words.push_back("GLIBC_TUNABLES=" + kHugePages);
        for (std::string& word : m_words)
            m_pointers.push_back(word.data());
        m_pointers.push_back(nullptr);
    }
    char** Get() { return m_pointers.data(); }
    const std::vector<std::string>& Words() const { return m_words; }

private:
    std::vector<std::string> m_words;
    std::vector<char*> m_pointers;
};

class Pipe {
public:
    ~Pipe() {
        Close(0);
        Close(1);
    }
    bool Open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
    void Close(int end) {
        if (fd[end] >= 0)
            ::close(fd[end]);
        fd[end] = -1;
    }
    int fd[2] = {-1, -1};
};

// Blocks SIGPIPE in this thread while a child's input is written (a child that exits without
// reading it must not end the test program) and takes back a SIGPIPE that the writes raised.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigset_t pipeOnly;
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeOnly, &m_previous);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeBlock() {
        sigset_t pending;
        sigpending(&pending);
        if (!m_wasPending && sigismember(&pending, SIGPIPE) == 1) {
            sigset_t pipeOnly;
            sigemptyset(&pipeOnly);
            sigaddset(&pipeOnly, SIGPIPE);
            const timespec now = {0, 0};
            sigtimedwait(&pipeOnly, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    const sigset_t& Previous() const { return m_previous; }

private:
    sigset_t m_previous;
    bool m_wasPending = false;
};

// Starts argv[0], looked up in PATH, on the descriptors given as its standard input, output and
// error, with the signal mask given; 0, or the error number of the failed start (ENOENT: not
// installed). Spawned, never forked: a fork would copy the test program's page tables, and
// ThreadSanitizer ends a process whose child forked with threads running starts a thread, where
// posix_spawn's child only ever runs the program.
int SpawnTool(const std::vector<std::string>& argv, int input, int output, int error,
              const sigset_t& mask, pid_t& child) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> words;
    for (const std::string& word : argv)
        words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);
    ToolEnvironment environment;
    const int spawned =
        posix_spawnp(&child, words[0], &actions, &attributes, words.data(), environment.Get());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return spawned;
}

ToolRun Run(const std::vector<std::string>& argv, const std::string& command, ErrorOutput errors,
            const std::string& input) {
    ToolRun run;
    run.command = command;
    Pipe in, out, err;
    if (argv.empty() || !in.Open() || !out.Open() ||
        (errors == ErrorOutput::Separate && !err.Open())) {
        run.err =
            "could not start: " + std::string(argv.empty() ? "no program" : std::strerror(errno));
        return run;
    }
    SigpipeBlock sigpipe;
    pid_t child = -1;
    const int spawned =
        SpawnTool(argv, in.fd[0], out.fd[1], errors == ErrorOutput::Merged ? out.fd[1] : err.fd[1],
                  sigpipe.Previous(), child);
    in.Close(0);
    out.Close(1);
    err.Close(1);
    if (spawned != 0) {
        run.missing = spawned == ENOENT;
        run.err = run.missing ? "not installed (not found in PATH)" : std::strerror(spawned);
        return run;
    }

    // Input, output and error move together: a child blocked writing a full pipe while the
    // test waits to write its input would never finish.
    size_t written = 0;
    if (input.empty())
        in.Close(1);
    else
        ::fcntl(in.fd[1], F_SETFL, ::fcntl(in.fd[1], F_GETFL) | O_NONBLOCK);
    char buffer[65536];
    while (in.fd[1] >= 0 || out.fd[0] >= 0 || err.fd[0] >= 0) {
        pollfd fds[3] = {{in.fd[1], POLLOUT, 0}, {out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents != 0) {
            const ssize_t n = ::write(in.fd[1], input.data() + written, input.size() - written);
            if (n > 0)
                written += static_cast<size_t>(n);
            if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == input.size())
                in.Close(1);
        }
        Pipe* readers[2] = {&out, &err};
        std::string* sinks[2] = {&run.out, &run.err};
        for (int i = 0; i < 2; ++i) {
            if (fds[i + 1].revents == 0)
                continue;
            const ssize_t n = ::read(readers[i]->fd[0], buffer, sizeof buffer);
            if (n > 0)
                sinks[i]->append(buffer, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR)
                readers[i]->Close(0);
        }
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.err += "\n(killed by signal " + std::to_string(WTERMSIG(status)) + ")";
    return run;
}

// Writes all of the text to the descriptor; false when the reader has gone.
bool WriteAll(int fd, const std::string& text) {
    SigpipeBlock sigpipe;
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A helper program that the test process keeps running for all its tests, made at its first use
// and never destroyed (a test's thread may still ask at the end): it is ended and waited for at
// the process's exit, so that its time counts as the test program's. Server::Stop ends it, under
// the lock.
template <class Server> class KeptServer {
public:
    static Server& Instance() {
        static Server* server = [] {
            std::atexit([] { Instance().End(); });
            return new Server;
        }();
        return *server;
    }

    void End() {
        std::lock_guard<std::mutex> guard(m_lock);
        static_cast<Server*>(this)->Stop();
    }

protected:
    std::mutex m_lock;
};

// One exiftool for the whole test process (-stay_open), given each command on its standard input:
// perl and exiftool's modules load once instead of for every look at a file. A command's output,
// error output and status are those of a run of its own; the ones it cannot take (a word of
// several lines, several commands, a standard input of its own) run exiftool on its own. Merged
// outputs are the output followed by the error output: where exiftool writes both, a shell's 2>&1
// could interleave their lines otherwise, and the tests that merge look for lines, not their order.
class ExiftoolServer : public KeptServer<ExiftoolServer> {
public:
    // False when the command must run on its own.
    bool Run(const std::vector<std::string>& argv, ErrorOutput errors, ToolRun& run) {
        for (size_t i = 1; i < argv.size(); ++i)
            if (argv[i].find('\n') != std::string::npos || argv[i].rfind("-execute", 0) == 0 ||
                argv[i] == "-stay_open" || argv[i] == "-@")
                return false;
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_owner != ::getpid() && !Start())
            return false;
        const std::string number = std::to_string(++m_commands);
        const std::string marker = "{orvalix-exiftool-" + number + " ";
        std::string text;
        for (size_t i = 1; i < argv.size(); ++i)
            text += argv[i] + "\n";
        text +=
            "-echo3\n" + marker + "${status}}\n-echo4\n" + marker + "}\n-execute" + number + "\n";
        const std::string ready = "{ready" + number + "}\n";
        std::string out, err;
        if (!Send(text) || !ReadUntil(out, ready, err, marker + "}\n")) {
            Stop();
            return false;
        }
        const size_t status = out.rfind(marker, out.size() - ready.size());
        if (status == std::string::npos) {
            Stop();
            return false;
        }
        run.status = std::atoi(out.c_str() + status + marker.size());
        run.out = out.substr(0, status);
        run.err = err.substr(0, err.size() - marker.size() - 2);
        if (errors == ErrorOutput::Merged) {
            run.out += run.err;
            run.err.clear();
        }
        return true;
    }

private:
    friend class KeptServer<ExiftoolServer>;

    bool Start() {
        Stop();
        Pipe in, out, err;
        if (!in.Open() || !out.Open() || !err.Open())
            return false;
        const char* words[] = {tool::kExiftool, "-stay_open", "True", "-@", "-", nullptr};
        const pid_t parent = ::getpid();
        // vfork, not fork: a fork would copy the test program's page tables and leave it to
        // fault on every page it writes next. The child makes system calls only, with every
        // signal held off until it runs the program.
        sigset_t all, previous;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous);
        const pid_t child = ::vfork();
        if (child == 0) {
            // It waits for commands as long as its input is open or not, so it goes with the
            // test program however that ends.
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent ||
                ::dup2(in.fd[0], STDIN_FILENO) < 0 || ::dup2(out.fd[1], STDOUT_FILENO) < 0 ||
                ::dup2(err.fd[1], STDERR_FILENO) < 0 ||
                pthread_sigmask(SIG_SETMASK, &previous, nullptr) != 0)
                ::_exit(127);
            ::execvp(words[0], const_cast<char**>(words));
            ::_exit(127);
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (child < 0)
            return false;
        m_child = child;
        m_owner = parent;
        std::swap(m_in, in.fd[1]);
        std::swap(m_out, out.fd[0]);
        std::swap(m_err, err.fd[0]);
        return true;
    }

    void Stop() {
        if (m_owner == ::getpid() && m_child > 0) {
            (void)Send("-stay_open\nFalse\n");
            ::close(m_in);
            ::close(m_out);
            ::close(m_err);
            int status = 0;
            while (::waitpid(m_child, &status, 0) < 0 && errno == EINTR) {
            }
        }
        m_in = m_out = m_err = -1;
        m_child = -1;
        m_owner = -1;
    }

    bool Send(const std::string& text) { return WriteAll(m_in, text); }

    static bool EndsWith(const std::string& text, const std::string& end) {
        return text.size() >= end.size() &&
               text.compare(text.size() - end.size(), end.size(), end) == 0;
    }

    // Reads both outputs until each ends with its end, which exiftool writes when the command is
    // done.
    bool ReadUntil(std::string& out, const std::string& outEnd, std::string& err,
                   const std::string& errEnd) {
        char buffer[65536];
        while (!EndsWith(out, outEnd) || !EndsWith(err, errEnd)) {
            pollfd fds[2] = {{EndsWith(out, outEnd) ? -1 : m_out, POLLIN, 0},
                             {EndsWith(err, errEnd) ? -1 : m_err, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            std::string* sinks[2] = {&out, &err};
            for (int i = 0; i < 2; ++i) {
                if (fds[i].revents == 0)
                    continue;
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0)
                    sinks[i]->append(buffer, static_cast<size_t>(n));
                else if (n == 0 || errno != EINTR)
                    return false;
            }
        }
        return true;
    }

    pid_t m_owner = -1;
    pid_t m_child = -1;
    int m_in = -1;
    int m_out = -1;
    int m_err = -1;
    long m_commands = 0;
};

// ImageMagick's convert and identify for the whole test process: the worker beside the test
// programs (tests/support/magickworker) runs each command through the library's own entry of the
// two programs, so that the libraries load and the configuration is read once rather than at
// every start, which costs more than most conversions do. A command's output, error output
// (merged where asked, as the program would write them) and exit status are those of a start of
// its own; a worker that ends within a command gives the status or signal it ended with, as the
// program would have, and the next command starts a new one. Commands with input of their own
// run the program on their own.
class MagickServer : public KeptServer<MagickServer> {
public:
    // False when the command must run on its own.
    bool Run(const std::vector<std::string>& argv, ErrorOutput errors, ToolRun& run) {
        if (argv.empty() || (argv[0] != tool::kConvert && argv[0] != tool::kIdentify))
            return false;
        std::lock_guard<std::mutex> guard(m_lock);
        // A worker runs in the environment it was started in: one the test has changed since
        // (a time zone) needs a new one, unless the change is one ImageMagick cannot see.
        ToolEnvironment environment;
        if ((m_owner != ::getpid() || !AnswersAlike(environment.Words(), m_environment)) &&
            !Start(environment))
            return false;
        char folder[4096];
        if (::getcwd(folder, sizeof folder) == nullptr)
            return false;
        std::string request = Word(errors == ErrorOutput::Merged ? "1" : "0") + Word(folder) +
                              std::to_string(argv.size()) + "\n";
        for (const std::string& word : argv)
            request += Word(word);
        if (!Send(request)) {
            Stop();
            return false;
        }
        std::string reply;
        const bool answered = Read(run.out, run.err, reply);
        if (!answered && reply.empty()) {
            // Gone before it took the command: the program runs it on its own.
            Stop();
            run.out.clear();
            run.err.clear();
            return false;
        }
        if (!answered) {
            // The worker ended within the command, as the program's own start would have.
            int status = 0;
            ::close(m_requests);
            m_requests = -1;
            while (::waitpid(m_child, &status, 0) < 0 && errno == EINTR) {
            }
            m_child = -1;
            Stop();
            if (WIFEXITED(status))
                run.status = WEXITSTATUS(status);
            else if (WIFSIGNALED(status))
                run.err += "\n(killed by signal " + std::to_string(WTERMSIG(status)) + ")";
            return true;
        }
        run.status = std::atoi(reply.c_str() + 1);
        return true;
    }

private:
    friend class KeptServer<MagickServer>;

    // Whether a worker started in one environment answers as a start in the other would: the
    // same variables, but for those of other programs (a print server, a scanner's
    // configuration, a desktop's settings), and for configuration and data folders (a test case
    // gives each of its runs folders of its own) of which neither holds anything ImageMagick or
    // the libraries it loads read there: its own configuration, fontconfig's, fonts, glib's
    // settings and types of files.
    static bool AnswersAlike(const std::vector<std::string>& one,
                             const std::vector<std::string>& other) {
        if (one == other)
            return true;
        auto variables = [](const std::vector<std::string>& words) {
            std::map<std::string, std::string> named;
            for (const std::string& word : words) {
                const size_t equals = word.find('=');
                if (equals != std::string::npos)
                    named[word.substr(0, equals)] = word.substr(equals + 1);
            }
            return named;
        };
        const std::map<std::string, std::string> a = variables(one), b = variables(other);
        std::set<std::string> names;
        for (const auto* named : {&a, &b})
            for (const auto& [name, value] : *named)
                names.insert(name);
        static const std::set<std::string> kOtherPrograms = {
            "CUPS_SERVER", "SANE_CONFIG_DIR", "GSETTINGS_BACKEND", "XDG_CURRENT_DESKTOP"};
        static const std::map<std::string, std::vector<std::string>> kFolders = {
            {"XDG_CONFIG_HOME", {"ImageMagick", "fontconfig", "glib-2.0", "mimeapps.list"}},
            {"XDG_DATA_HOME", {"ImageMagick", "fonts", "mime", "glib-2.0"}}};
        for (const std::string& name : names) {
            const auto inA = a.find(name), inB = b.find(name);
            if (inA != a.end() && inB != b.end() && inA->second == inB->second)
                continue;
            if (kOtherPrograms.count(name) != 0)
                continue;
            const auto read = kFolders.find(name);
            if (read == kFolders.end() || inA == a.end() || inB == b.end())
                return false;
            for (const std::string& folder : {inA->second, inB->second}) {
                if (folder.empty() || folder[0] != '/')
                    return false;
                for (const std::string& entry : read->second) {
                    std::error_code error;
                    const bool there = std::filesystem::exists(folder + "/" + entry, error);
                    if (there || error)
                        return false;
                }
            }
        }
        return true;
    }

    static std::string Word(const std::string& word) {
        return std::to_string(word.size()) + "\n" + word;
    }

    // Beside the test program, where the build puts it.
    static std::string WorkerPath() {
        std::error_code error;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? std::string() : (self.parent_path() / "magick_worker").string();
    }

    bool Start(ToolEnvironment& environment) {
        Stop();
        const std::string worker = WorkerPath();
        if (worker.empty() || ::access(worker.c_str(), X_OK) != 0)
            return false;
        Pipe requests, replies, out, err;
        if (!requests.Open() || !replies.Open() || !out.Open() || !err.Open())
            return false;
        // Spawned, not forked: a fork would copy the test program's page tables and leave it
        // to fault on every page it writes next. The descriptors the worker is given are moved
        // above those it gets first, so that no move overwrites another's.
        Pipe high[4];
        const int given[4] = {requests.fd[0], replies.fd[1], out.fd[1], err.fd[1]};
        for (int i = 0; i < 4; ++i)
            if ((high[i].fd[0] = ::fcntl(given[i], F_DUPFD_CLOEXEC, 10)) < 0)
                return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, high[2].fd[0], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, high[3].fd[0], STDERR_FILENO);
        posix_spawn_file_actions_adddup2(&actions, high[0].fd[0], 3);
        posix_spawn_file_actions_adddup2(&actions, high[1].fd[0], 4);
        const pid_t parent = ::getpid();
        const std::string owner = std::to_string(parent);
        const char* words[] = {worker.c_str(), owner.c_str(), nullptr};
        pid_t child = -1;
        const int spawned = posix_spawn(&child, words[0], &actions, nullptr,
                                        const_cast<char**>(words), environment.Get());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return false;
        m_child = child;
        m_owner = parent;
        m_environment = environment.Words();
        std::swap(m_requests, requests.fd[1]);
        std::swap(m_replies, replies.fd[0]);
        std::swap(m_out, out.fd[0]);
        std::swap(m_err, err.fd[0]);
        return true;
    }

    void Stop() {
        if (m_owner == ::getpid()) {
            if (m_requests >= 0) {
                (void)Send(Word(""));
                ::close(m_requests);
            }
            for (int fd : {m_replies, m_out, m_err})
                if (fd >= 0)
                    ::close(fd);
            int status = 0;
            while (m_child > 0 && ::waitpid(m_child, &status, 0) < 0 && errno == EINTR) {
            }
        }
        m_requests = m_replies = m_out = m_err = -1;
        m_child = -1;
        m_owner = -1;
    }

    bool Send(const std::string& text) { return WriteAll(m_requests, text); }

    // Reads the command's outputs until its status line has come (after the "." that says the
    // command was taken), and then what the outputs still hold: the worker flushed both before
    // it wrote the status. False when the worker ended first (its outputs read to their ends).
    bool Read(std::string& out, std::string& err, std::string& reply) {
        char buffer[65536];
        int fds[3] = {m_out, m_err, m_replies};
        std::string* sinks[3] = {&out, &err, &reply};
        auto answered = [&] { return reply.size() > 1 && reply.back() == '\n'; };
        while (!answered() && fds[2] >= 0) {
            pollfd polled[3] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}, {fds[2], POLLIN, 0}};
            if (::poll(polled, 3, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            for (int i = 0; i < 3; ++i) {
                if (polled[i].revents == 0)
                    continue;
                const ssize_t n = ::read(fds[i], buffer, sizeof buffer);
                if (n > 0)
                    sinks[i]->append(buffer, static_cast<size_t>(n));
                else if (n == 0 || errno != EINTR)
                    fds[i] = -1;
            }
        }
        const bool ended = !answered();
        // What the outputs still hold: all of it is in the pipes once the status came, and all
        // until their ends once the worker has gone.
        for (int i = 0; i < 2; ++i) {
            while (fds[i] >= 0) {
                pollfd polled = {fds[i], POLLIN, 0};
                if (::poll(&polled, 1, ended ? -1 : 0) <= 0)
                    break;
                const ssize_t n = ::read(fds[i], buffer, sizeof buffer);
                if (n <= 0)
                    break;
                sinks[i]->append(buffer, static_cast<size_t>(n));
            }
        }
        return !ended;
    }

    std::vector<std::string> m_environment;
    pid_t m_owner = -1;
    pid_t m_child = -1;
    int m_requests = -1;
    int m_replies = -1;
    int m_out = -1;
    int m_err = -1;
};

} // namespace

std::string ToolRun::Describe() const {
    std::string text = command + ": ";
    if (missing && status == 127)
        text += "exit status 127: a program of the line is not installed; scripts/install-deps "
                "installs every tool the tests compare with";
    else if (missing)
        text += "the program is not installed (not found in PATH); scripts/install-deps installs "
                "every tool the tests compare with";
    else
        text += status >= 0 ? "exit status " + std::to_string(status) : "did not exit normally";
    if (!err.empty())
        text += "\n" + err;
    return text;
}

ToolRun RunProgram(const std::vector<std::string>& argv, ErrorOutput errors,
                   const std::string& input) {
    ToolRun run;
    run.command = CommandText(argv);
    if (!argv.empty() && argv[0] == tool::kExiftool && input.empty() &&
        ExiftoolServer::Instance().Run(argv, errors, run))
        return run;
    if (input.empty() && MagickServer::Instance().Run(argv, errors, run))
        return run;
    run = Run(argv, run.command, errors, input);
    if (run.missing)
        ADD_FAILURE() << run.Describe();
    return run;
}

ToolProcess::~ToolProcess() {
    if (m_pid > 0)
        Stop(SIGKILL);
    for (int fd : {m_outFd, m_errFd})
        if (fd >= 0)
            ::close(fd);
}

bool ToolProcess::Start(const std::vector<std::string>& argv, const std::string& inputFile) {
    m_command = CommandText(argv);
    Pipe out, err;
    const int input =
        ::open(inputFile.empty() ? "/dev/null" : inputFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (argv.empty() || m_pid > 0 || input < 0 || !out.Open() || !err.Open()) {
        ADD_FAILURE() << m_command << ": could not start: "
                      << (argv.empty() ? "no program" : std::strerror(errno));
        if (input >= 0)
            ::close(input);
        return false;
    }
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    const int spawned = SpawnTool(argv, input, out.fd[1], err.fd[1], mask, m_pid);
    ::close(input);
    if (spawned != 0) {
        m_pid = -1;
        ADD_FAILURE() << m_command << ": "
                      << (spawned == ENOENT ? "not installed (not found in PATH)"
                                            : std::strerror(spawned));
        return false;
    }
    std::swap(m_outFd, out.fd[0]);
    std::swap(m_errFd, err.fd[0]);
    for (int fd : {m_outFd, m_errFd})
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return true;
}

void ToolProcess::Read(bool wait) {
    char buffer[65536];
    int* fds[2] = {&m_outFd, &m_errFd};
    std::string* sinks[2] = {&m_out, &m_err};
    while (true) {
        pollfd ready[2] = {{*fds[0], POLLIN, 0}, {*fds[1], POLLIN, 0}};
        if (*fds[0] < 0 && *fds[1] < 0)
            return;
        const int n = ::poll(ready, 2, wait ? -1 : 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (int i = 0; i < 2; ++i) {
            if (ready[i].revents == 0)
                continue;
            const ssize_t got = ::read(*fds[i], buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                ::close(*fds[i]);
                *fds[i] = -1;
            }
        }
    }
}

bool ToolProcess::Running() {
    if (m_pid <= 0)
        return false;
    Read(false);
    int status = 0;
    const pid_t ended = ::waitpid(m_pid, &status, WNOHANG);
    if (ended == 0 || (ended < 0 && errno == EINTR))
        return true;
    m_pid = -1;
    // What it wrote before it ended is all in the pipes unless a child of its own holds them.
    Read(false);
    if (ended > 0 && WIFEXITED(status))
        m_status = WEXITSTATUS(status);
    else if (ended > 0 && WIFSIGNALED(status))
        m_signal = WTERMSIG(status);
    return false;
}

void ToolProcess::Stop(int signal) {
    if (m_pid <= 0)
        return;
    ::kill(m_pid, signal);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    Read(false);
    if (WIFEXITED(status))
        m_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        m_signal = WTERMSIG(status);
}

std::string ToolProcess::Describe() const {
    std::string text = m_command;
    if (m_pid > 0)
        text += " is still running";
    else if (m_signal != 0)
        text += " was ended by signal " + std::to_string(m_signal);
    else
        text += " exited with " + std::to_string(m_status);
    if (!m_err.empty())
        text += ":\n" + m_err;
    return text;
}

ToolRun RunShellLine(const std::string& line, ErrorOutput errors) {
    // pipefail: a stage that fails (or is missing) fails the line, not only the last one.
    ToolRun run = Run({"/bin/bash", "-o", "pipefail", "-c", line}, line, errors, {});
    // The shell's own answer for a command it cannot find.
    run.missing = run.status == 127;
    if (run.missing)
        ADD_FAILURE() << run.Describe();
    return run;
}

std::string ShellQuote(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string FillShellLine(std::string line,
                          std::vector<std::pair<std::string, std::string>> values) {
    values.emplace_back("{convert}", tool::kConvert);
    values.emplace_back("{identify}", tool::kIdentify);
    for (const auto& [placeholder, value] : values) {
        const std::string quoted = ShellQuote(value);
        for (size_t at = line.find(placeholder); at != std::string::npos;
             at = line.find(placeholder, at + quoted.size()))
            line.replace(at, placeholder.size(), quoted);
    }
    return line;
}

std::vector<std::string> SplitWords(const std::string& options) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (char c : options) {
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            else
                word += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (c == ' ') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

std::string RunToolChecked(const std::vector<std::string>& argv, ErrorOutput errors) {
    ToolRun run = RunProgram(argv, errors);
    if (!run.Succeeded() && !run.missing)
        ADD_FAILURE() << run.Describe() << (errors == ErrorOutput::Merged ? "\n" + run.out : "");
    return run.out;
}

std::string RunShellLineChecked(const std::string& line) {
    ToolRun run = RunShellLine(line);
    if (!run.Succeeded() && !run.missing)
        ADD_FAILURE() << run.Describe();
    return run.out;
}

ToolRun RunMagickBatch(const std::vector<MagickJob>& jobs) {
    Argv argv{tool::kConvert, "-respect-parentheses"};
    for (const MagickJob& job : jobs) {
        argv.Add("(");
        argv.insert(argv.end(), job.words.begin(), job.words.end());
        argv.Add("-write").Add(job.output).Add("+delete").Add(")");
    }
    // Every job deleted its picture: one empty picture, written nowhere, ends the command.
    argv.Add("null:").Add("null:");
    return RunProgram(argv, ErrorOutput::Merged);
}

bool RunMagickBatchChecked(const std::vector<MagickJob>& jobs) {
    ToolRun run = RunMagickBatch(jobs);
    if (!run.Succeeded() && !run.missing)
        ADD_FAILURE() << run.Describe() << "\n" << run.out;
    return run.Succeeded();
}

namespace {

// The value of a placeholder among a line's values, or null.
const std::string* ValueOf(const ShellLine& line, const std::string& placeholder) {
    for (const auto& [name, value] : line.values)
        if (name == placeholder)
            return &value;
    return nullptr;
}

// The line as a job of an ImageMagick batch when it is a plain convert of {in} to {out}.
bool AsMagickJob(const ShellLine& line, MagickJob& job) {
    static const std::string kHead = "{convert} {in} ";
    static const std::string kTail = "{out}";
    const std::string& text = line.line;
    if (text.compare(0, kHead.size(), kHead) != 0 || text.size() < kHead.size() + kTail.size() ||
        text.compare(text.size() - kTail.size(), kTail.size(), kTail) != 0 ||
        text.find_first_of("|<>;&`$\\*?~") != std::string::npos)
        return false;
    std::string middle = text.substr(kHead.size(), text.size() - kHead.size() - kTail.size());
    // A word glued to {out} is its coder ("sun:"); the words before it are options.
    std::string coder;
    if (!middle.empty() && middle.back() != ' ') {
        const size_t space = middle.rfind(' ');
        coder = middle.substr(space == std::string::npos ? 0 : space + 1);
        if (coder.back() != ':')
            return false;
        middle.erase(space == std::string::npos ? 0 : space);
    }
    const std::string* in = ValueOf(line, "{in}");
    const std::string* out = ValueOf(line, "{out}");
    if (in == nullptr || out == nullptr || middle.find('{') != std::string::npos)
        return false;
    job = {Argv{*in}.Options(middle), coder + *out};
    return true;
}

} // namespace

bool RunShellLinesChecked(const std::vector<ShellLine>& lines) {
    std::vector<MagickJob> jobs;
    bool succeeded = true;
    for (const ShellLine& line : lines) {
        MagickJob job{Argv{}, {}};
        if (AsMagickJob(line, job)) {
            jobs.push_back(std::move(job));
            continue;
        }
        ToolRun run = RunShellLine(FillShellLine(line.line, line.values));
        if (!run.Succeeded()) {
            if (!run.missing)
                ADD_FAILURE() << run.Describe();
            succeeded = false;
        }
    }
    return (jobs.empty() || RunMagickBatchChecked(jobs)) && succeeded;
}

std::vector<ExiftoolOutput> RunExiftoolBatch(const std::vector<Argv>& commands,
                                             std::string* errors) {
    // Each command goes to the exiftool the test process keeps running, which loads perl and
    // exiftool's modules once for all of them, as one start with -execute between the commands
    // would.
    std::vector<ExiftoolOutput> outputs(commands.size());
    std::string allErrors;
    for (size_t i = 0; i < commands.size(); ++i) {
        Argv argv{tool::kExiftool};
        argv.insert(argv.end(), commands[i].begin(), commands[i].end());
        ToolRun run = RunProgram(argv);
        allErrors += run.err;
        if (run.status < 0) {
            if (!run.missing)
                ADD_FAILURE() << run.Describe();
            outputs.assign(commands.size(), ExiftoolOutput{});
            break;
        }
        outputs[i] = {run.out, run.status};
    }
    if (errors != nullptr)
        *errors = allErrors;
    return outputs;
}
