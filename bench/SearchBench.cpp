// The search against find and grep, in one run, sides in turns, best of five with the spread,
// and the hits of both sides compared both ways so that a wrong answer fails:
// (1) names "*.jpg" over 200,000 files in 2,000 folders (10 % hits), a search controller's
//     Refill up to its UM_LIST_FILLED, against find -iname '*.jpg' printing size, time and path;
// (2) content over 1 GB of text in 10,000 files (the needle in 1 %), against grep -r -l -F, and
//     ignoring case against LC_ALL=C grep -rliF.
// Then the system calls per file of each side (strace -c -f; this program once more doing the
// search and once doing everything else, so the difference is the search's), and the peak
// resident memory of each side as a process of its own. The trees are made once under $TMPDIR.
//
// search_bench [folder]                       the benchmark
// search_bench --run names|content|icontent folder   one search (what strace and the memory count)
// search_bench --idle folder                  everything but the search
// search_bench --loop names|content|icontent folder count   one search repeated (for a profiler)
#include "BenchFolder.h"

#include "browser/ui/SearchFolderController.h"
#include "core/Arrays.h"
#include "platform/framework/WinUser.h"
#include "search/SearchCriteria.h"

#include <QApplication>

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kProgram = "search_bench";
constexpr int kRuns = 5;

[[noreturn]] void Fail(const std::string& what) {
    BenchFail(kProgram, what);
}

// The notice of the listing that ended, caught on its way to the list.
WNDPROC g_listProc = nullptr;
bool g_filled = false;

LRESULT ListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == UM_LIST_FILLED)
        g_filled = true;
    return CallWindowProc(g_listProc, window, message, wParam, lParam);
}

char* HeapList(const std::vector<std::string>& items) {
    std::string list;
    for (const std::string& item : items)
        list.append(item.c_str(), item.size() + 1);
    list.push_back('\0');
    auto* copy = static_cast<char*>(std::malloc(list.size()));
    if (copy == nullptr)
        Fail("no memory");
    std::memcpy(copy, list.data(), list.size());
    return copy;
}

enum class Kind { Names, Content, IgnoreCase };

SearchCriteria MakeCriteria(Kind kind, const std::string& folder) {
    SearchCriteria criteria;
    criteria.folders.reset(HeapList({folder}));
    criteria.includeSubfolders = TRUE;
    if (kind == Kind::Names) {
        criteria.namePatterns.reset(HeapList({"*.jpg"}));
    } else {
        criteria.contentText.reset(strdup(bench::kTextNeedle));
        criteria.contentLength = static_cast<int32_t>(std::strlen(bench::kTextNeedle));
        criteria.matchCase = kind == Kind::Content;
    }
    return criteria;
}

// A search controller on a list window of its own, exposing its listing's items.
class Searcher : public CSearchFolderController {
public:
    Searcher(Kind kind, const std::string& folder)
        : CSearchFolderController(MakeCriteria(kind, folder)) {
        m_window = CreateWindowEx(0, "SysListView32", "", LVS_REPORT, 0, 0, 100, 100, nullptr,
                                  nullptr, nullptr, nullptr);
        if (m_window == nullptr || !Attach(m_window, nullptr, nullptr, 0))
            Fail("cannot attach a search controller");
        g_listProc = reinterpret_cast<WNDPROC>(GetWindowLongPtr(m_window, GWLP_WNDPROC));
        SetWindowLongPtr(m_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ListProc));
    }
    ~Searcher() override {
        StopListing();
        DestroyWindow(m_window);
    }

    // Refill, and the wait for its notice.
    void SearchOnce() {
        g_filled = false;
        Refill(0, nullptr);
        while (!g_filled)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (GetLastSearchResult() != 0)
            Fail("the search ended with " + std::to_string(GetLastSearchResult()));
    }
    // The hits as find prints them ("size time path") or as grep does (the path).
    std::set<std::string> Hits(bool withFacts) const {
        std::set<std::string> hits;
        for (int32_t i = 0; m_items != nullptr && i < m_items->count; ++i) {
            auto* item = reinterpret_cast<FileListItem*>(PointerArrayAt(m_items, i));
            if (!withFacts) {
                hits.insert(item->path);
                continue;
            }
            uint64_t ticks = (static_cast<uint64_t>(item->lastWriteTime.dwHighDateTime) << 32) |
                             item->lastWriteTime.dwLowDateTime;
            ticks -= 116444736000000000ULL;
            char line[64];
            std::snprintf(line, sizeof line, "%llu %llu.%07llu ",
                          static_cast<unsigned long long>(item->size),
                          static_cast<unsigned long long>(ticks / 10000000),
                          static_cast<unsigned long long>(ticks % 10000000));
            hits.insert(line + std::string(item->path));
        }
        return hits;
    }

private:
    HWND m_window = nullptr;
};

// find's -printf '%T@' has ten digits after the point: cut to the seven of a FILETIME.
std::set<std::string> ReadLines(const std::string& file, bool findFacts) {
    std::set<std::string> lines;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (findFacts) {
            size_t dot = line.find('.');
            size_t space = line.find(' ', dot);
            if (dot == std::string::npos || space == std::string::npos)
                Fail("find printed " + line);
            std::string fraction = (line.substr(dot + 1, space - dot - 1) + "0000000").substr(0, 7);
            line = line.substr(0, dot + 1) + fraction + line.substr(space);
        }
        lines.insert(line);
    }
    return lines;
}

void Compare(const std::set<std::string>& ours, const std::set<std::string>& theirs,
             const std::string& what, size_t expected) {
    for (const std::string& hit : ours)
        if (theirs.count(hit) == 0)
            Fail(what + ": only the search found " + hit);
    for (const std::string& hit : theirs)
        if (ours.count(hit) == 0)
            Fail(what + ": only the peer found " + hit);
    if (ours.size() != expected)
        Fail(what + ": " + std::to_string(ours.size()) + " hits, not " + std::to_string(expected));
}

// The total of strace -c -f's "calls" column for a command.
long CountSystemCalls(const std::string& command) {
    std::string out = "/tmp/search_bench.strace." + std::to_string(::getpid());
    std::string traced = "strace -c -f -o '" + out + "' " + command + " > /dev/null";
    if (std::system(traced.c_str()) != 0)
        return -1;
    std::ifstream in(out);
    std::string line;
    long total = -1;
    while (std::getline(in, line))
        if (line.find(" total") != std::string::npos) {
            std::istringstream fields(line);
            std::string percent, seconds, usecs;
            fields >> percent >> seconds >> usecs >> total;
        }
    ::unlink(out.c_str());
    return total;
}

// The peak resident memory of a command run as a process of its own, in KB; -1 on failure.
long PeakResidentKb(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
        return -1;
    return usage.ru_maxrss;
}

std::string Figure(const bench::RunTimes& times) {
    return bench::RunTimes::Describe(times.wall);
}

struct Peer {
    std::vector<std::string> argv;
    bool findFacts;
};

void Measure(const std::string& self, Kind kind, const char* mode, const std::string& folder,
             const Peer& peer, size_t expected, double bytes) {
    const std::string out = "/tmp/search_bench.peer." + std::to_string(::getpid());
    bench::RunTimes ours, theirs;
    Searcher searcher(kind, folder);
    // Read once first: both sides then start from warm caches.
    searcher.SearchOnce();
    if (!bench::TimeProcess(theirs, peer.argv, {out}))
        Fail(peer.argv[0] + " failed");
    theirs = {};
    for (int run = 0; run < kRuns; ++run) {
        bench::TimeInProcess(ours, [&] { searcher.SearchOnce(); });
        bench::ProcessOptions options;
        options.output = out;
        bench::TimeProcess(theirs, peer.argv, options); // grep -l answers 1 with no hit
    }
    Compare(searcher.Hits(peer.findFacts), ReadLines(out, peer.findFacts), mode, expected);
    ::unlink(out.c_str());
    std::printf("%s: %zu hits, both sides agree (%s)\n", mode, expected, bench::LoadNow().c_str());
    std::printf("  search   %s", Figure(ours).c_str());
    if (bytes > 0)
        std::printf("  %.2f GB/s", bytes / ours.BestWall() / 1e9);
    std::printf("\n  %-8s %s", peer.argv[0] == "find" ? "find" : "grep", Figure(theirs).c_str());
    if (bytes > 0)
        std::printf("  %.2f GB/s", bytes / theirs.BestWall() / 1e9);
    std::printf("\n  ratio (peer / search): %.2f\n", theirs.BestWall() / ours.BestWall());
    // Processor time leaves out the waits for a processor that a loaded machine adds to both
    // sides; the peer's includes its start, ours every thread of this process.
    std::printf("  cpu: search %s, %-4s %s, ratio %.2f\n",
                bench::RunTimes::Describe(ours.cpu).c_str(),
                peer.argv[0] == "find" ? "find" : "grep",
                bench::RunTimes::Describe(theirs.cpu).c_str(), theirs.BestCpu() / ours.BestCpu());

    std::string quoted;
    for (const std::string& word : peer.argv)
        quoted += (quoted.empty() ? "" : " ") + ("'" + word + "'");
    const double files =
        kind == Kind::Names
            ? static_cast<double>(bench::kSearchFolders) * bench::kSearchFilesPerFolder
            : static_cast<double>(bench::kTextFolders) * bench::kTextFilesPerFolder;
    long searched = CountSystemCalls("'" + self + "' --run " + mode + " '" + folder + "'");
    long idle = CountSystemCalls("'" + self + "' --idle '" + folder + "'");
    long peerCalls = CountSystemCalls(quoted);
    if (searched < 0 || idle < 0 || peerCalls < 0)
        std::printf("  system calls: strace is not available\n");
    else
        std::printf("  system calls per file: search %.3f, peer %.3f\n",
                    static_cast<double>(searched - idle) / files,
                    static_cast<double>(peerCalls) / files);
    long oursKb = PeakResidentKb({self, "--run", mode, folder});
    long idleKb = PeakResidentKb({self, "--idle", folder});
    long peerKb = PeakResidentKb(peer.argv);
    std::printf("  peak resident: search %ld KB (%ld KB without searching), peer %ld KB\n", oursKb,
                idleKb, peerKb);
}

Kind KindOf(const std::string& mode) {
    if (mode == "names")
        return Kind::Names;
    if (mode == "content")
        return Kind::Content;
    if (mode == "icontent")
        return Kind::IgnoreCase;
    Fail("unknown search " + mode);
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    std::string self = argv[0];
    if (argc > 3 && std::string(argv[1]) == "--run") {
        Searcher searcher(KindOf(argv[2]), argv[3]);
        searcher.SearchOnce();
        return 0;
    }
    if (argc > 4 && std::string(argv[1]) == "--loop") {
        Searcher searcher(KindOf(argv[2]), argv[3]);
        for (int i = std::atoi(argv[4]); i > 0; --i)
            searcher.SearchOnce();
        return 0;
    }
    if (argc > 2 && std::string(argv[1]) == "--idle")
        return 0;
    std::string base;
    if (argc > 1) {
        base = argv[1];
    } else {
        const char* tmp = std::getenv("TMPDIR");
        base = std::string(tmp != nullptr ? tmp : "/tmp") + "/orvx-search-bench";
    }
    ::mkdir(base.c_str(), 0755);
    const std::string names = base + "/names";
    const std::string texts = base + "/texts";
    bench::MakeSearchNameTree(names, kProgram);
    bench::MakeSearchTextTree(texts, kProgram);
    const size_t files = static_cast<size_t>(bench::kTextFolders) * bench::kTextFilesPerFolder;
    const double textBytes = static_cast<double>(files) * bench::kTextFileBytes;

    Measure(self, Kind::Names, "names", names,
            {{"find", names, "-iname", "*.jpg", "-printf", "%s %T@ %p\\n"}, true},
            static_cast<size_t>(bench::kSearchFolders) * bench::kSearchFilesPerFolder / 10, 0);
    Measure(self, Kind::Content, "content", texts,
            {{"grep", "-r", "-l", "-F", bench::kTextNeedle, texts}, false}, files / 100, textBytes);
    ::setenv("LC_ALL", "C", 1);
    Measure(self, Kind::IgnoreCase, "icontent", texts,
            {{"grep", "-rliF", bench::kTextNeedle, texts}, false}, files / 100 + files / 200,
            textBytes);
    return 0;
}
