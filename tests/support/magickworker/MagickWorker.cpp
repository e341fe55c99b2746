// ImageMagick's convert and identify for a whole test process: each command runs through the
// library's own command-line entry (MagickCommandGenesis with ConvertImageCommand or
// IdentifyImageCommand, what the two programs run), in this one process, so that the libraries
// load and the configuration is read once instead of at every start.
//
// Requests come on descriptor 3, each a word saying whether the error output goes with the
// output ("1") or apart ("0"), the working folder, the count of the command's words and the
// words (the first the program's name); a word is its length in decimal and a newline, then its
// bytes, and a count is a number and a newline. The command's output and error output go to
// descriptors 1 and 2. On descriptor 4 a "." says that the request was taken, and the command's
// exit status (0, or 1 where its program's would be 1) follows as a line once both outputs are
// flushed. Standard input is /dev/null, as for a
// command given no input. An empty request (an empty first word) ends the worker. Its one
// argument is the process number of the test program it serves.
#include <wand/MagickWand.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRequests = 3;
constexpr int kReplies = 4;

bool ReadExactly(std::string& into, size_t size) {
    into.resize(size);
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::read(kRequests, into.data() + done, size - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A decimal number ended by a newline.
bool ReadNumber(size_t& value) {
    value = 0;
    for (int digits = 0;; ++digits) {
        char c = 0;
        if (::read(kRequests, &c, 1) != 1)
            return false;
        if (c == '\n')
            return digits > 0;
        if (c < '0' || c > '9' || digits > 9)
            return false;
        value = value * 10 + static_cast<size_t>(c - '0');
    }
}

bool ReadWord(std::string& word) {
    size_t size = 0;
    return ReadNumber(size) && ReadExactly(word, size);
}

bool WriteAll(const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(kReplies, text.data() + done, text.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The command's exit status as its own program would give it.
int RunCommand(std::vector<std::string>& words) {
    const std::string& program = words[0];
    const std::string name = program.substr(program.rfind('/') + 1);
    MagickCommand command = nullptr;
    if (name.rfind("convert", 0) == 0)
        command = ConvertImageCommand;
    else if (name.rfind("identify", 0) == 0)
        command = IdentifyImageCommand;
    if (command == nullptr) {
        std::fprintf(stderr, "%s: not a command of this worker\n", name.c_str());
        return 127;
    }
    // Messages name the program as its own start would.
    SetClientName(program.c_str());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    ExceptionInfo* exception = AcquireExceptionInfo();
    ImageInfo* info = AcquireImageInfo();
    // identify's -format text comes back as metadata, which its program prints.
    char* metadata = nullptr;
    const MagickBooleanType status =
        MagickCommandGenesis(info, command, static_cast<int>(words.size()), argv.data(),
                             command == IdentifyImageCommand ? &metadata : nullptr, exception);
    if (metadata != nullptr) {
        std::fputs(metadata, stdout);
        metadata = DestroyString(metadata);
    }
    info = DestroyImageInfo(info);
    exception = DestroyExceptionInfo(exception);
    return status != MagickFalse ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // It goes with the test program that started it (named by its first argument), however
    // that ends.
    if (argc != 2 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 ||
        ::getppid() != static_cast<pid_t>(std::atol(argv[1])))
        return 127;
    MagickCoreGenesis("convert-im6.q16", MagickTrue);
    const int errors = ::dup(STDERR_FILENO);
    for (;;) {
        std::string merged, folder;
        size_t count = 0;
        if (!ReadWord(merged) || merged.empty() || !ReadWord(folder) || !ReadNumber(count) ||
            count == 0)
            break;
        std::vector<std::string> words(count);
        for (std::string& word : words)
            if (!ReadWord(word))
                return 1;
        if (merged == "1" && ::dup2(STDOUT_FILENO, STDERR_FILENO) < 0)
            return 1;
        // Taken: from here on the command's end is the worker's.
        if (!WriteAll("."))
            break;
        int status = 127;
        if (::chdir(folder.c_str()) != 0)
            std::fprintf(stderr, "%s: no such folder\n", folder.c_str());
        else
            status = RunCommand(words);
        std::fflush(stdout);
        std::fflush(stderr);
        if (merged == "1" && ::dup2(errors, STDERR_FILENO) < 0)
            return 1;
        if (!WriteAll(std::to_string(status) + "\n"))
            break;
    }
    MagickCoreTerminus();
    return 0;
}
