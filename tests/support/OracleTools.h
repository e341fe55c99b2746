// The external programs the tests compare with, each under the one name the tests call it by,
// and the one way to run them: an argument vector handed to the program with no shell between,
// so a file name is one argument whatever characters it holds. A test whose program is missing
// fails, saying which program; it never skips, so that a green run means the comparison ran.
#pragma once

#include <initializer_list>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace tool {

// ImageMagick 6 by its versioned names: a stand-in "convert" may come first in PATH.
inline constexpr const char kConvert[] = "convert-im6.q16";
inline constexpr const char kIdentify[] = "identify-im6.q16";
inline constexpr const char kCompare[] = "compare-im6.q16";
inline constexpr const char kMontage[] = "montage-im6.q16";
inline constexpr const char kExiftool[] = "exiftool";
inline constexpr const char kExiv2[] = "exiv2";
inline constexpr const char kSqlite[] = "sqlite3";
inline constexpr const char kTiffinfo[] = "tiffinfo";
inline constexpr const char kTiffcp[] = "tiffcp";
inline constexpr const char kCjpeg[] = "cjpeg";
inline constexpr const char kDjpeg[] = "djpeg";
inline constexpr const char kOpjCompress[] = "opj_compress";
inline constexpr const char kOpjDecompress[] = "opj_decompress";
inline constexpr const char kOpjDump[] = "opj_dump";
inline constexpr const char kDcrawEmu[] = "dcraw_emu";
inline constexpr const char kRawIdentify[] = "raw-identify";
inline constexpr const char kTiff2rgba[] = "tiff2rgba";
inline constexpr const char kIcotool[] = "icotool";
inline constexpr const char kPdfinfo[] = "pdfinfo";
inline constexpr const char kPdftoppm[] = "pdftoppm";
inline constexpr const char kPdfimages[] = "pdfimages";
inline constexpr const char kCupsd[] = "cupsd";
inline constexpr const char kLpadmin[] = "lpadmin";
inline constexpr const char kCupsdisable[] = "cupsdisable";
inline constexpr const char kMd5sum[] = "md5sum";
inline constexpr const char kSha1sum[] = "sha1sum";
inline constexpr const char kRhash[] = "rhash";
inline constexpr const char kStat[] = "stat";
// The user's mouse on an X server, and the compiler of compiled-help files (fp-utils).
inline constexpr const char kXdotool[] = "xdotool";
inline constexpr const char kChmcmd[] = "chmcmd";
// SANE's command-line scanner: the oracle of a scan.
inline constexpr const char kScanimage[] = "scanimage";
// netpbm's sample-depth change, which rounds 16-bit samples to 8 bits.
inline constexpr const char kPamdepth[] = "pamdepth";
// The file tree's own view of names, sizes, times and kinds, and the setter of file times.
inline constexpr const char kFind[] = "find";
inline constexpr const char kTouch[] = "touch";

// The search's other oracles: fixed-string content search, UTF-16 fixtures and FIFOs in a tree.
inline constexpr const char kGrep[] = "grep";
inline constexpr const char kIconv[] = "iconv";
inline constexpr const char kMkfifo[] = "mkfifo";

// Screen capture: ImageMagick's screen grab, the X server's own report of a window, the
// clipboard's text, and the windows the captures take (xeyes is shaped; xterm runs a pager).
inline constexpr const char kImport[] = "import-im6.q16";
inline constexpr const char kXwininfo[] = "xwininfo";
inline constexpr const char kXclip[] = "xclip";
inline constexpr const char kXeyes[] = "xeyes";
inline constexpr const char kXlogo[] = "xlogo";
inline constexpr const char kXterm[] = "xterm";

} // namespace tool

// Where the program's standard error goes: kept apart, or into `out` as the program interleaves
// it with its output (what a shell's 2>&1 gives).
enum class ErrorOutput { Separate, Merged };

// What a run of a program gave.
struct ToolRun {
    std::string command;  // the command as it would be typed, for messages
    int status = -1;      // the exit status; -1 when the program did not start or did not exit
    bool missing = false; // the program is not installed (not found in PATH)
    std::string out;
    std::string err;

    bool Succeeded() const { return status == 0; }
    // The command, how it ended and its error output, for a failure message.
    std::string Describe() const;
};

// Runs argv[0] (looked up in PATH) with the arguments and waits for it, feeding `input` to its
// standard input. A program that is not installed adds a test failure saying so, whatever the
// caller then checks.
ToolRun RunProgram(const std::vector<std::string>& argv, ErrorOutput errors = ErrorOutput::Separate,
                   const std::string& input = {});

// A program that runs beside the test while the test goes on: a window other than the program's
// (xlogo, xterm), xdotool's mouse in a drag the test's event loop carries out, xclip asking the
// test's application for the clipboard. Started as RunProgram starts its programs (posix_spawn,
// the one start of another program that ThreadSanitizer follows in a process with threads
// running); its output is taken as the test looks at it. Killed and waited for when it is
// destroyed still running.
class ToolProcess {
public:
    ToolProcess() = default;
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;
    ~ToolProcess();

    // Starts argv[0] (looked up in PATH) with its standard input read from the file named, else
    // from /dev/null. False, with a test failure naming the program and why, when it did not
    // start (a program that is not installed among them).
    bool Start(const std::vector<std::string>& argv, const std::string& inputFile = {});
    // Takes what it has written so far and whether it still runs, without waiting: the
    // condition of a WaitFor that runs the test's events meanwhile.
    bool Running();
    // Sends the signal, then waits for its end and the rest of its output.
    void Stop(int signal);

    pid_t Pid() const { return m_pid; }
    // Its exit status once it exited; -1 while it runs or when a signal ended it.
    int Status() const { return m_status; }
    const std::string& Out() const { return m_out; }
    const std::string& Err() const { return m_err; }
    // The command, how it ended and its error output, for a failure message.
    std::string Describe() const;

private:
    void Read(bool wait);

    std::string m_command;
    pid_t m_pid = -1;
    int m_status = -1;
    int m_signal = 0;
    int m_outFd = -1;
    int m_errFd = -1;
    std::string m_out;
    std::string m_err;
};

// Runs a command line through bash, for the oracle steps that need a pipe between two programs
// or a redirection. Every word that comes from a test's data (file names above all) goes in
// through ShellQuote. The line fails when any stage of a pipe fails; a program of the line that
// is missing shows as status 127 and adds a test failure saying so.
ToolRun RunShellLine(const std::string& line, ErrorOutput errors = ErrorOutput::Separate);

// The word in single quotes, a quote inside it closed and escaped, for RunShellLine.
std::string ShellQuote(const std::string& word);

// A line template's placeholders (such as "{in}") each replaced, wherever they stand, by its
// value through ShellQuote; "{convert}" and "{identify}" always stand for ImageMagick's programs,
// so that tables of oracle commands spell them once.
std::string FillShellLine(std::string line,
                          std::vector<std::pair<std::string, std::string>> values);

// The words of an option string written in a test ("-compress none -draw 'rectangle 2,2 6,8'"):
// split at spaces, with single or double quotes grouping a word and nothing expanded. For
// options a test spells out, never for file names.
std::vector<std::string> SplitWords(const std::string& options);

// An argument vector built up word by word:
// `Argv{tool::kConvert, source}.Options("-depth 8").Add("rgb:" + out)`.
class Argv : public std::vector<std::string> {
public:
    Argv(std::initializer_list<std::string> words) : std::vector<std::string>(words) {}
    Argv& Add(const std::string& word) {
        push_back(word);
        return *this;
    }
    Argv& Options(const std::string& options) {
        for (std::string& word : SplitWords(options))
            push_back(std::move(word));
        return *this;
    }
};

// One conversion of a batch that ImageMagick's convert runs in one start: `words` read the input
// (a file, "file[n]", or a built-in picture after its settings) and apply the options, and the
// result is written to `output` ("format:path" or a path).
struct MagickJob {
    Argv words;
    std::string output;
};

// Runs every job in one convert. Each job stands in parentheses of its own and
// -respect-parentheses keeps its settings inside them, so each output holds the picture a
// convert of its own would write (the same bytes, but for the time stamps some formats carry);
// a job may read what an earlier one wrote. Starting the program once rather than once per file
// saves most of the time an interop test would spend.
ToolRun RunMagickBatch(const std::vector<MagickJob>& jobs);
// The same, adding a test failure naming the command unless every job succeeded.
bool RunMagickBatchChecked(const std::vector<MagickJob>& jobs);

// What one command of an exiftool batch printed on its standard output, and its exit status.
struct ExiftoolOutput {
    std::string out;
    int status = -1;
};

// Runs several exiftool commands (each its words, file names included) in the exiftool the test
// process keeps running: one output and status per command, in their order. The commands' error
// output goes into `errors` when asked for. A command that did not end normally, or a missing
// exiftool, adds a test failure and gives outputs of status -1.
std::vector<ExiftoolOutput> RunExiftoolBatch(const std::vector<Argv>& commands,
                                             std::string* errors = nullptr);

// A line template of an oracle table with its values, as FillShellLine takes them.
struct ShellLine {
    std::string line;
    std::vector<std::pair<std::string, std::string>> values;
};

// Runs a table's oracle lines with as few program starts as they allow: every line that is a
// plain "{convert} {in} options [coder:]{out}" (no pipe, no redirection) goes into one
// RunMagickBatch with the values of its {in} and {out}; the others run one by one through bash.
// No line may read what another line of the table writes. Adds a test failure for each run that
// fails; true when all succeeded.
bool RunShellLinesChecked(const std::vector<ShellLine>& lines);

// Runs the program (or line) and adds a test failure naming the command, its status and its
// error output unless it exits with 0 (a missing program included); its standard output (with
// the error output when merged).
std::string RunToolChecked(const std::vector<std::string>& argv,
                           ErrorOutput errors = ErrorOutput::Separate);
std::string RunShellLineChecked(const std::string& line);
