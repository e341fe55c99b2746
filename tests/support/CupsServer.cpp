/*
 * Runs a private cupsd in a new folder under /tmp and reads back what its backend script left
 * there. Start writes the configuration, the backend and the PPD before it spawns the scheduler,
 * waits until the socket accepts a connection, and only then adds the queue through Tool. The
 * script and Jobs meet in the out folder, so the file names and the title=, copies= and options=
 * lines must stay the same in both. Stop ends the process before it deletes the folder, and both
 * Start and the destructor call it.
 */
#include "tests/support/CupsServer.h"

#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cups/cups.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <csignal>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The "-" in cupsFilter2 means that no filter program runs. Sizes are in points and ImageableArea
// leaves 12 on each side, on A4 595 - 12 = 583 and 842 - 12 = 830, so a paper size changed here
// must change in PageSize, PageRegion, ImageableArea and PaperDimension together.
const char kPpd[] = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "LAB.PPD"
*Manufacturer: "Orvalix"
*Product: "(Lab Printer)"
*ModelName: "Lab Printer"
*ShortNickName: "Lab Printer"
*NickName: "Orvalix Lab Printer"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsVersion: 2.4
*cupsFilter2: "application/pdf application/vnd.cups-pdf 0 -"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageSize Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*PageSize A5/A5: "<</PageSize[420 595]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageRegion Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*PageRegion A5/A5: "<</PageSize[420 595]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "12 12 583 830"
*ImageableArea Letter/US Letter: "12 12 600 780"
*ImageableArea A5/A5: "12 12 408 583"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*PaperDimension Letter/US Letter: "612 792"
*PaperDimension A5/A5: "420 595"
*OpenUI *InputSlot/Media Source: PickOne
*OrderDependency: 20 AnySetup *InputSlot
*DefaultInputSlot: Tray1
*InputSlot Tray1/Tray 1: "<</MediaPosition 1>>setpagedevice"
*InputSlot Tray2/Tray 2: "<</MediaPosition 2>>setpagedevice"
*InputSlot Manual/Manual Feed: "<</MediaPosition 3>>setpagedevice"
*CloseUI: *InputSlot
*OpenUI *Resolution/Resolution: PickOne
*OrderDependency: 20 AnySetup *Resolution
*DefaultResolution: 600dpi
*Resolution 300dpi/300 DPI: "<</HWResolution[300 300]>>setpagedevice"
*Resolution 600dpi/600 DPI: "<</HWResolution[600 600]>>setpagedevice"
*CloseUI: *Resolution
*OpenUI *ColorModel/Color Mode: PickOne
*OrderDependency: 10 AnySetup *ColorModel
*DefaultColorModel: RGB
*ColorModel RGB/Color: "<</cupsColorSpace 1>>setpagedevice"
*ColorModel Gray/Grayscale: "<</cupsColorSpace 0>>setpagedevice"
*CloseUI: *ColorModel
)PPD";

void WriteText(const std::string& path, const std::string& text, mode_t mode = 0644) {
    // The temporary stream closes at the end of the statement, so the text is on file before the
    // mode is set. chmod gives the exact mode, whatever the umask.
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Tries one connection on a socket of its own and drops it at once. It fails as long as cupsd has
// not begun to listen, which Start takes as a reason to try again.
bool SocketAnswers(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const bool answered = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answered;
}

} // namespace

// Splits the options at white space and takes the first word that begins with the name and "=".
// The "=" belongs to the match, so asking for "Input" does not find "InputSlot=Tray2".
std::string KeptJob::Option(const std::string& name) const {
    std::istringstream words(options);
    std::string word;
    while (words >> word)
        if (word.rfind(name + "=", 0) == 0)
            return word.substr(name.size() + 1);
    return "";
}

CTestCupsServer::~CTestCupsServer() {
    Stop();
}

bool CTestCupsServer::Start(int maxCopies) {
    Stop();
    // The server's tools live in sbin, which a test's PATH may lack.
    const char* path = std::getenv("PATH");
    std::string searched = path != nullptr ? path : "/usr/bin:/bin";
    if (searched.find("/usr/sbin") == std::string::npos)
        ::setenv("PATH", (searched + ":/usr/sbin").c_str(), 1);
    // A socket's path must fit sockaddr_un, which the build tree's folders may not.
    char folder[] = "/tmp/orvx-cups-XXXXXX";
    // mkdtemp writes the unique name over the X's, so folder must be a writable array. It makes
    // the folder for its owner alone; the wider mode set below lets processes of another user,
    // such as lp, reach into it.
    if (::mkdtemp(folder) == nullptr) {
        ADD_FAILURE() << "no folder for the print server";
        return false;
    }
    // From here on Stop has a folder to delete, also when a later step of Start fails.
    m_root = folder;
    ::chmod(m_root.c_str(), 0755);
    for (const char* sub : {"conf", "bin", "bin/backend", "bin/daemon", "bin/filter", "cache",
                            "state", "spool", "log", "out"})
        std::filesystem::create_directories(m_root + "/" + sub);
    ::chmod((m_root + "/out").c_str(), 0777);
    m_socket = m_root + "/cups.sock";
    // No authentication and no Require line in the policy: the tools can add and change queues
    // without a password.
    WriteText(m_root + "/conf/cupsd.conf",
              "Listen " + m_socket + "\nLogLevel warn\nMaxCopies " + std::to_string(maxCopies) +
                  "\nWebInterface No\nBrowsing No\nDefaultAuthType None\nDefaultPaperSize A4\n"
                  "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                  "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                  "</Policy>\n");
    // Everything the scheduler writes stays under m_root, apart from any CUPS server of the
    // machine; only DataDir is the installed one. As ServerBin is private too, it holds just the
    // programs put there below.
    WriteText(m_root + "/conf/cups-files.conf",
              "ServerRoot " + m_root + "/conf\nServerBin " + m_root +
                  "/bin\nDataDir /usr/share/cups\nCacheDir " + m_root + "/cache\nStateDir " +
                  m_root + "/state\nRequestRoot " + m_root + "/spool\nTempDir " + m_root +
                  "/spool\nAccessLog " + m_root + "/log/access_log\nErrorLog " + m_root +
                  "/log/error_log\nPageLog " + m_root +
                  "/log/page_log\nUser lp\nGroup lp\nSystemGroup root\nFileDevice No\n");
    // The scheduler starts every backend through its helper.
    std::filesystem::create_symlink("/usr/lib/cups/daemon/cups-exec",
                                    m_root + "/bin/daemon/cups-exec");
    // Called without arguments, the script lists its device. For a job, $1 is the job's number, $3
    // to $5 are title, copies and options, and $6 is the file, absent when the data comes on
    // standard input. The text file is written last and renamed from .part to .txt, so once Jobs
    // sees it, it is complete and the copying of the PDF is over.
    WriteText(m_root + "/bin/backend/keep",
              "#!/bin/sh\n"
              "[ $# -eq 0 ] && { echo 'direct keep \"Unknown\" \"Keeps jobs\"'; exit 0; }\n"
              "out=" +
                  m_root +
                  "/out\n"
                  "if [ -n \"$6\" ]; then cp \"$6\" \"$out/job-$1.pdf\"; "
                  "else cat > \"$out/job-$1.pdf\"; fi\n"
                  "printf 'title=%s\\ncopies=%s\\noptions=%s\\n' \"$3\" \"$4\" \"$5\" > "
                  "\"$out/job-$1.part\"\n"
                  "mv \"$out/job-$1.part\" \"$out/job-$1.txt\"\n",
              0700);
    WriteText(m_root + "/lab.ppd", kPpd);

    // Spawned, not forked: a fork would copy the test program's page tables and leave it to
    // fault on every page it writes next.
    const std::string conf = m_root + "/conf/cupsd.conf";
    const std::string files = m_root + "/conf/cups-files.conf";
    // With -f cupsd stays in the foreground, so the spawned process is the server itself and m_pid
    // can be watched and signalled. The array points into conf and files, which must live until
    // the spawn.
    const char* words[] = {"cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr};
    pid_t pid = -1;
    // Returns an error number and does not set errno. The p variant searches PATH, which is why
    // sbin was added above.
    if (posix_spawnp(&pid, words[0], nullptr, nullptr, const_cast<char**>(words), environ) != 0) {
        ADD_FAILURE() << "cupsd did not start (is cups-daemon installed?)";
        return false;
    }
    m_pid = pid;
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledTestTime(10000));
    while (!SocketAnswers(m_socket)) {
        int status = 0;
        // WNOHANG gives 0 while cupsd runs and its pid once it has exited. The process is then
        // reaped, so m_pid is cleared lest Stop signal a number that may by now belong to another
        // process.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            ADD_FAILURE() << "cupsd did not start (is cups-daemon installed?): "
                          << ReadText(m_root + "/log/error_log");
            return false;
        }
        if (std::chrono::steady_clock::now() > end) {
            ADD_FAILURE() << "cupsd did not answer on " << m_socket;
            Stop();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::setenv("CUPS_SERVER", m_socket.c_str(), 1);
    // The variable reaches programs started from here; this call sets the server for the CUPS
    // library inside the test program itself.
    cupsSetServer(m_socket.c_str());
    // After -p, -E enables the queue and lets it accept jobs; placed before it, it would ask for
    // encryption. The scheme of keep:/ selects the script bin/backend/keep. The default is set
    // only if adding the queue succeeded.
    return Tool({"lpadmin", "-p", kQueue, "-E", "-v", "keep:/", "-P", m_root + "/lab.ppd", "-D",
                 "The lab's printer", "-L", "Room 2"}) &&
           Tool({"lpadmin", "-d", kQueue});
}

bool CTestCupsServer::Tool(const std::vector<std::string>& argv) {
    ToolRun run = RunProgram(argv);
    // EXPECT records the failure and goes on, so the caller still gets the result.
    EXPECT_TRUE(run.Succeeded()) << run.Describe();
    return run.Succeeded();
}

// Waits for cupsd to end before deleting, as it may still write to its folder while shutting down.
// Clearing m_pid and m_root makes a second call do nothing.
void CTestCupsServer::Stop() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    if (!m_root.empty()) {
        std::error_code ignored;
        // The error_code overload reports errors without throwing, which matters because the
        // destructor comes through here.
        std::filesystem::remove_all(m_root, ignored);
        m_root.clear();
    }
}

// Looks at least once, so a count of 0 returns what is there without waiting. When the time runs
// out it returns the jobs found so far, perhaps fewer than count, and reports no failure: the
// caller checks the size.
std::vector<KeptJob> CTestCupsServer::Jobs(size_t count, int milliseconds) const {
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledTestTime(milliseconds));
    for (;;) {
        std::vector<std::pair<int, std::string>> found;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(m_root + "/out", error)) {
            const std::string name = entry.path().filename().string();
            // "job-" and ".txt" make 8 characters, so a longer name has something between them.
            // PDFs and .part files are passed over. For "job-12.txt" atoi starts at the 1 and
            // stops at the dot, giving 12.
            if (name.size() > 8 && name.rfind("job-", 0) == 0 &&
                name.compare(name.size() - 4, 4, ".txt") == 0)
                found.emplace_back(std::atoi(name.c_str() + 4), entry.path().string());
        }
        if (found.size() >= count || std::chrono::steady_clock::now() > end) {
            // A folder lists its entries in no fixed order. Sorting by the number puts job 9
            // before job 10, which sorting by name would not.
            std::sort(found.begin(), found.end());
            std::vector<KeptJob> jobs;
            for (const auto& [number, file] : found) {
                KeptJob job;
                job.pdf = m_root + "/out/job-" + std::to_string(number) + ".pdf";
                std::istringstream lines(ReadText(file));
                std::string line;
                while (std::getline(lines, line)) {
                    if (line.rfind("title=", 0) == 0)
                        job.title = line.substr(6);
                    else if (line.rfind("copies=", 0) == 0)
                        job.copies = std::atoi(line.c_str() + 7);
                    else if (line.rfind("options=", 0) == 0)
                        job.options = line.substr(8);
                }
                jobs.push_back(job);
            }
            return jobs;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
