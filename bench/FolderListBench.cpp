// Listing a folder of 100,000 files into file items (the folder controller's EnumItems, as its
// listing thread runs it) against find printing the same facts of each entry, in one run:
// best of five with the spread, both outputs checked against each other (names, sizes, times).
// Then the system calls per entry of each side (strace -c -f, this program run once more to list
// and once to do everything but the listing, so the difference is the listing's), and the heap
// bytes per item. scripts/install-deps --bench installs strace.
//
// folder_list_bench [folder]          the benchmark (the folder is made when it is not there)
// folder_list_bench --list folder     lists once (what strace counts)
// folder_list_bench --idle folder     everything but the listing
#include "BenchFolder.h"

#include "browser/ui/FolderController.h"
#include "core/Arrays.h"
#include "platform/framework/WinUser.h"
#include "platform/win32/WinShell.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kEntries = bench::kFolderEntries;
constexpr int kRuns = 5;
// FILETIME counts 100 ns steps from 1601, find's times count from 1970; this is the distance
// between the two, subtracted in Check before times are compared.
constexpr uint64_t kUnixEpochTicks = 116444736000000000ULL;

// std::exit does not unwind the stack, so a live Lister is not destroyed on this path.
[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "folder_list_bench: %s\n", what.c_str());
    std::exit(1);
}

std::string EntryName(int i) {
    return bench::FolderEntryName(i);
}

void MakeFolder(const std::string& folder) {
    bench::MakeListingFolder(folder, "folder_list_bench");
}

struct Fact {
    uint64_t size;
    uint64_t ticks; // 100 ns since 1970
};

// find's view of the folder: name to size and time.
std::map<std::string, Fact> FindFacts(const std::string& folder) {
    // The suffix is added to the folder's path, so for a path without a trailing slash the output
    // lands next to the folder and does not become an entry of it.
    std::string out = folder + ".find";
    // -type f drops the folder's own line, which -maxdepth 1 would otherwise print and which would
    // upset the count in Check. The path comes last because it may hold blanks.
    std::string command =
        "find '" + folder + "' -maxdepth 1 -type f -printf '%s %T@ %p\\n' > '" + out + "'";
    if (std::system(command.c_str()) != 0)
        Fail("find failed");
    std::map<std::string, Fact> facts;
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string size, time, path;
        // Extraction stops at the blank after the time, so getline takes the rest of the line,
        // blanks in the name included, and the erase drops the one separator.
        fields >> size >> time;
        std::getline(fields, path);
        path.erase(0, 1);
        // The time is converted as text, since a double cannot hold today's tick counts exactly.
        // 1700000000.5 gives 1700000000 * 10000000 plus "5000000", the fraction padded with zeros
        // and cut to seven digits: 17000000005000000.
        size_t dot = time.find('.');
        uint64_t ticks = std::stoull(time.substr(0, dot)) * 10000000ULL +
                         std::stoull((time.substr(dot + 1) + "0000000").substr(0, 7));
        facts[path.substr(path.find_last_of('/') + 1)] = {std::stoull(size), ticks};
    }
    ::unlink(out.c_str());
    return facts;
}

// Each item goes back through the controller, then the array is emptied but not freed, so the next
// listing can fill it again.
void FreeItems(CFolderController* controller, PointerArray* items) {
    for (int32_t i = 0; i < items->count; ++i)
        controller->FreeItem(reinterpret_cast<FileListItem*>(PointerArrayAt(items, i)));
    PointerArrayClear(items);
}

// Items are looked up by name, so the order in which either side lists the folder does not matter.
void Check(const std::map<std::string, Fact>& facts, const PointerArray* items) {
    if (items->count != kEntries || facts.size() != static_cast<size_t>(kEntries))
        Fail("the two listings differ in their number of entries");
    for (int32_t i = 0; i < items->count; ++i) {
        auto* item = reinterpret_cast<FileListItem*>(PointerArrayAt(items, i));
        auto found = facts.find(item->name);
        // The high half is widened before the shift, as shifting a 32-bit value by 32 is
        // undefined.
        uint64_t ticks = ((static_cast<uint64_t>(item->lastWriteTime.dwHighDateTime) << 32) |
                          item->lastWriteTime.dwLowDateTime) -
                         kUnixEpochTicks;
        if (found == facts.end() || found->second.size != item->size ||
            found->second.ticks != ticks)
            Fail(std::string("the listings differ at ") + item->name);
    }
}

struct Timing {
    double best;
    double worst;
};

// Wall time is measured, not this process's processor time, because find does its work in a child
// process.
template <class Work> Timing TimeRuns(Work work) {
    Timing timing = {1e30, 0};
    for (int run = 0; run < kRuns; ++run) {
        auto start = std::chrono::steady_clock::now();
        work();
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        timing.best = std::min(timing.best, seconds);
        timing.worst = std::max(timing.worst, seconds);
    }
    return timing;
}

// The total of strace -c -f's "calls" column for a command.
long CountSystemCalls(const std::string& command) {
    std::string out = "/tmp/folder_list_bench.strace." + std::to_string(::getpid());
    std::string traced = "strace -c -f -o '" + out + "' " + command + " > /dev/null";
    // A failed command, whether strace is missing or the traced program itself fails, gives -1,
    // which main takes as no count.
    if (std::system(traced.c_str()) != 0)
        return -1;
    std::ifstream in(out);
    std::string line;
    long total = -1;
    while (std::getline(in, line))
        if (line.find(" total") != std::string::npos) {
            // The calls are the fourth field: "100.00 0.012 3 4000 12 total" gives 4000, and the
            // errors after it are not read.
            std::istringstream fields(line);
            std::string percent, seconds, usecs;
            fields >> percent >> seconds >> usecs >> total;
        }
    ::unlink(out.c_str());
    return total;
}

// Everything a listing needs except the listing itself. The --idle run builds and destroys one
// too, so this cost cancels out when its system calls are subtracted.
struct Lister {
    HWND list = nullptr;
    CFolderController* controller = nullptr;
    PointerArray* items = nullptr;

    explicit Lister(const std::string& folder) {
        list = CreateWindowEx(0, "SysListView32", "", LVS_REPORT, 0, 0, 100, 100, nullptr, nullptr,
                              nullptr, nullptr);
        controller = CreateFolderController(FOLDER_CONTROLLER_SHELL);
        PIDLIST_ABSOLUTE idList = nullptr;
        if (list == nullptr || controller == nullptr ||
            FAILED(SHParseDisplayName(folder.c_str(), &idList)) ||
            !controller->Attach(list, nullptr, idList, 0))
            Fail("cannot attach a controller to " + folder);
        SHFree(idList);
        items = CreatePointerArray(1024);
    }
    // The items go first, since freeing them needs the controller, and the window it was attached
    // to goes last.
    ~Lister() {
        FreeItems(controller, items);
        FreeArray(items);
        delete controller;
        DestroyWindow(list);
    }
    // The previous listing is freed first, so the array holds one listing at a time. After the
    // warm-up in main, each timed run therefore includes freeing a full listing.
    void ListOnce() {
        FreeItems(controller, items);
        controller->EnumItems(items, 0, nullptr);
    }
};

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt picks its platform plugin while the application is constructed, so the variable has to be
    // set by then.
    QApplication application(argc, argv);
    std::string self = argv[0];
    std::string mode = argc > 2 ? argv[1] : "";
    std::string folder = argc > 2 ? argv[2] : argc > 1 ? argv[1] : "";
    if (folder.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        folder = std::string(tmp != nullptr ? tmp : "/tmp") + "/orvx-folder-list-bench";
    }
    // The runs under strace leave before the folder is made or find is started, which keeps those
    // calls out of the counts.
    if (mode == "--list" || mode == "--idle") {
        Lister lister(folder);
        if (mode == "--list")
            lister.ListOnce();
        return 0;
    }

    MakeFolder(folder);
    std::map<std::string, Fact> facts = FindFacts(folder);
    Timing ours, find;
    {
        Lister lister(folder);
        lister.ListOnce(); // warms the folder's entries in the kernel's caches for both sides
        Check(facts, lister.items);
        // Without -type f, find also prints the folder itself, one line more than the entries.
        std::string findCommand =
            "find '" + folder + "' -maxdepth 1 -printf '%s %T@ %p\\n' > /dev/null";
        ours = TimeRuns([&] { lister.ListOnce(); });
        // The time includes starting the shell and find.
        find = TimeRuns([&] {
            if (std::system(findCommand.c_str()) != 0)
                Fail("find failed");
        });
        // The items of the last timed run are still in the array.
        Check(facts, lister.items);

        // The heap the listing keeps: the items and their array.
        FreeItems(lister.controller, lister.items);
        // The array is released as well, so that its growth falls between the two heap readings.
        FreeArray(lister.items);
        lister.items = nullptr;
        struct mallinfo2 before = mallinfo2();
        lister.items = CreatePointerArray(1024);
        lister.controller->EnumItems(lister.items, 0, nullptr);
        struct mallinfo2 after = mallinfo2();
        // Large blocks are mapped separately and counted in hblkhd, not uordblks, so both are
        // added. The sums become doubles before the subtraction, which in unsigned arithmetic
        // would wrap if the heap had shrunk.
        double heapPerItem = static_cast<double>(after.uordblks + after.hblkhd) -
                             static_cast<double>(before.uordblks + before.hblkhd);
        heapPerItem /= kEntries;
        // The path text is the folder, a slash, the name and the terminating zero, with entry 0's
        // name standing for the others.
        std::printf("heap per item: %.1f bytes (record %zu, path text %zu, array slot %zu)\n",
                    heapPerItem, sizeof(FileListItem), folder.size() + 1 + EntryName(0).size() + 1,
                    sizeof(uintptr_t));
    }

    std::printf("entries: %d (names, sizes and times agree with find)\n", kEntries);
    // The spread is the slowest run's excess over the best: 10 ms and 12 ms give 20%.
    std::printf("EnumItems: best %.1f ms, spread %.1f%% over %d runs\n", ours.best * 1e3,
                (ours.worst - ours.best) / ours.best * 100, kRuns);
    std::printf("find     : best %.1f ms, spread %.1f%% over %d runs\n", find.best * 1e3,
                (find.worst - find.best) / find.best * 100, kRuns);
    std::printf("ratio (find / EnumItems): %.2f\n", find.best / ours.best);

    long listed = CountSystemCalls("'" + self + "' --list '" + folder + "'");
    long idle = CountSystemCalls("'" + self + "' --idle '" + folder + "'");
    long findCalls = CountSystemCalls("find '" + folder + "' -maxdepth 1 -printf '%s %T@ %p\\n'");
    // The timings are already printed, so a missing count drops only this last result and the
    // program still succeeds.
    if (listed < 0 || idle < 0 || findCalls < 0) {
        std::printf("system calls: strace is not available (scripts/install-deps --bench)\n");
        return 0;
    }
    // With 350,000 calls listing and 50,000 idle, 100,000 entries give 3.000. find's figure covers
    // its whole run, start-up included.
    std::printf("system calls per entry: EnumItems %.3f, find %.3f\n",
                static_cast<double>(listed - idle) / kEntries,
                static_cast<double>(findCalls) / kEntries);
    return 0;
}
