// Copying with the file operation engine against cp -r, both as whole processes (this program
// runs the engine when given "copy SOURCE DESTINATION"), in one run on one file system: a tree of
// 10,000 small files on every processor and held to one (where the engine starts no worker), and
// one 2 GB file; five rounds in which the two take turns, best of five with the spread. Before
// each side the source is read whole and dirty pages are written back (sync), both destinations
// are made fresh the same way, and every output is checked with diff -r. Each figure has its
// processor time (user and system, from the finished process) and the load average beside it;
// on a shared machine the processor time is the steadier figure. Then the cost of keeping 10,000
// catalogue rows in step: the tree copied again in this process with every file catalogued.
//
// file_copy_bench [folder]         works in the folder (default: $TMPDIR, else /tmp)
// file_copy_bench folder engine    copies the small files once with the engine alone and stops,
//                                  so that strace -c counts its system calls and nothing else's
// file_copy_bench folder small     the small files against cp alone
// file_copy_bench folder small FORM...   the same with each of the engine's forms given (below)
//                                  as a side of its own, all sides in turns with cp
// file_copy_bench copy [FORM] SOURCE DESTINATION   one copy with the engine (a side of the
//                                  comparison)
// A form of the engine, the program's own ("default") changed by, joined by commas: how many
// copy workers ("w3"; "w0" none; without it as many as the processors allow, at most two),
// "spin" for waits that spin and yield before they sleep ("sleep" the program's: at once),
// "one-create" for workers that make their files one at a time, "each" for a copy handed out
// as each under way ends ("batches" the program's: the window drains to half first), "files"
// for a folder of small files copied file by file by all the workers side by side ("folders" the
// program's: it goes to one worker whole). The forms the program had before: "w5,spin,each,files"
// and then "files".
//
// Measured on ext4, 8 processors shared with other builds, three runs (best of five, load in
// brackets), engine against cp -r, wall time and processor time:
//   default  (7.6-10.6) 256.8 ms, 535.5 ms   files 373.7, 619.6   w1 344.5, 390.6   w3 178.0, 502.0
//            cp 366.4, 363.8
//   default  (7.6-9.3)  226.8 ms, 435.3 ms   files 350.6, 478.4   w1 419.9, 453.3   w3 325.3, 566.7
//            cp 442.0, 432.2
//   default  (14-23)    330.0 ms, 587.9 ms   files 510.2, 611.9   w1 627.8, 602.8
//            cp 385.4, 383.6
// held to one processor (no workers): 530.6, 517.5 against cp's 524.6, 511.2; 477.5, 475.7
// against 502.3, 500.3; 464.6, 427.3 against 540.7, 522.7. The spread within a run reached twice
// the best: on a shared machine only sides of one run compare.
#include "browser/Catalog.h"
#include "browser/CatalogRecords.h"
#include "browser/FileCopyTuning.h"
#include "browser/FileOperation.h"
#include "core/AppServices.h"

#include "BenchTiming.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRuns = 5;
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr uint64_t kLargeBytes = 2ULL * 1000 * 1000 * 1000;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "file_copy_bench: %s\n", what.c_str());
    std::exit(1);
}

void Shell(const std::string& command) {
    if (std::system(command.c_str()) != 0)
        Fail("failed: " + command);
}

// Bytes that differ from file to file and block to block.
void FillBlock(std::vector<char>& block, uint32_t seed) {
    uint32_t state = seed * 2654435761u + 1;
    for (char& byte : block) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
}

void WriteFile(const std::string& path, uint64_t bytes, uint32_t seed) {
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0)
        Fail("cannot make " + path);
    std::vector<char> block(static_cast<size_t>(std::min<uint64_t>(bytes, 1 << 20)));
    uint64_t done = 0;
    for (uint32_t round = 0; done < bytes; ++round) {
        FillBlock(block, seed + round);
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(bytes - done, block.size()));
        if (::write(fd, block.data(), chunk) != static_cast<ssize_t>(chunk))
            Fail("cannot write " + path);
        done += chunk;
    }
    ::close(fd);
}

void MakeSources(const std::string& work) {
    std::string tree = work + "/tree";
    struct stat st;
    if (::stat((tree + "/done").c_str(), &st) != 0) {
        Shell("rm -rf '" + tree + "' && mkdir -p '" + tree + "'");
        for (int folder = 0; folder < kFolders; ++folder) {
            std::string path = tree + "/folder" + std::to_string(folder);
            ::mkdir(path.c_str(), 0755);
            for (int file = 0; file < kFilesPerFolder; ++file) {
                uint32_t seed = static_cast<uint32_t>(folder * kFilesPerFolder + file);
                WriteFile(path + "/photo" + std::to_string(file) + ".jpg", 1024 + seed * 37 % 15360,
                          seed);
            }
        }
        WriteFile(tree + "/done", 0, 0);
    }
    std::string large = work + "/large.bin";
    if (::stat(large.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_size) != kLargeBytes)
        WriteFile(large, kLargeBytes, 99);
}

// Reads a source whole, so that a run starts with it cached: other work on the machine may have
// pushed part of it out of the page cache since the last run, and whichever side ran first would
// then pay for reading it from the disk.
void ReadSource(const std::string& source) {
    Shell("find '" + source + "' -type f -exec cat {} + > /dev/null");
}

struct Timing {
    double best = 1e30;
    double worst = 0;
    void Add(double seconds) {
        best = std::min(best, seconds);
        worst = std::max(worst, seconds);
    }
};

// Processor time (user and system) of this process and of its finished children: the engine
// runs here, cp in a child.
double ProcessorSeconds() {
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage = {};
        ::getrusage(who, &usage);
        total += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    }
    return total;
}

// The wall time of the work, and its processor time in *processor: on a loaded machine the
// wall time also holds the waits for other work, the processor time much less so.
template <class Work> double Seconds(Work work, double* processor = nullptr) {
    Shell("sync");
    double startProcessor = ProcessorSeconds();
    auto start = std::chrono::steady_clock::now();
    work();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (processor != nullptr)
        *processor = ProcessorSeconds() - startProcessor;
    return seconds;
}

// The engine's interface, answered at once: the copies ask nothing.
class SilentUi : public CFileOperationUi {
public:
    int Poll(const FileOperationProgress&) override { return 0; }
    int32_t AskReplace(const ReplaceQuestion&) override { return REPLACE_CANCEL; }
    void ShowError(const char*, const char* text) override { Fail(text); }
    BOOL ConfirmDelete(const char*, uint32_t, BOOL) override { return FALSE; }
    BOOL ConfirmPermanentDelete(const char*, uint32_t) override { return FALSE; }
    void Finish() override {}
};

void EngineCopy(const std::string& source, const std::string& destination, sqlite3* catalog) {
    std::string list = source + '\0' + '\0';
    FileOperation request = {};
    request.wFunc = FO_COPY;
    request.pFrom = list.c_str();
    request.pTo = destination.c_str();
    request.catalog = catalog;
    request.replaceMode = REPLACE_ASK;
    SilentUi ui;
    uint32_t result = ExecuteFileOperation(&request, &ui);
    if (result != 0)
        Fail("the engine's copy failed with " + std::to_string(result));
}

// The tuning a form names; false for a text that is not one.
bool ParseForm(const std::string& form, FileCopyTuning& tuning) {
    tuning = FileCopyTuning{};
    size_t start = 0;
    while (start <= form.size()) {
        size_t end = form.find(',', start);
        std::string part = form.substr(start, end == std::string::npos ? end : end - start);
        if (part == "sleep")
            tuning.waitsWithoutSpinning = true;
        else if (part == "spin")
            tuning.waitsWithoutSpinning = false;
        else if (part == "each")
            tuning.refillInBatches = false;
        else if (part == "one-create")
            tuning.oneCreateAtATime = true;
        else if (part == "batches")
            tuning.refillInBatches = true;
        else if (part == "folders")
            tuning.wholeFoldersToOneWorker = true;
        else if (part == "files")
            tuning.wholeFoldersToOneWorker = false;
        else if (part.size() > 1 && part[0] == 'w' &&
                 part.find_first_not_of("0123456789", 1) == std::string::npos && part.size() < 4)
            tuning.workers = std::atoi(part.c_str() + 1);
        else if (!part.empty() && part != "default")
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

void Check(const std::string& source, const std::string& copy) {
    Shell("diff -r --no-dereference '" + source + "' '" + copy + "' > /dev/null");
}

// Other work on the machine shows in the spread; the load average says how much there was.
void PrintLoad() {
    double load[3] = {};
    if (::getloadavg(load, 3) == 3)
        std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::fflush(stdout);
}

const char* CatalogueCategories(uint32_t id) {
    return id == IDS_DEFAULT_CATEGORY_NAMES ? "Family\n" : nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "copy") == 0) {
        if (argc == 5) {
            FileCopyTuning tuning;
            if (!ParseForm(argv[2], tuning))
                Fail(std::string("not a form of the engine: ") + argv[2]);
            SetFileCopyTuning(tuning);
        }
        EngineCopy(argv[argc - 2], argv[argc - 1], nullptr);
        return 0;
    }
    const char* base = argc > 1 ? argv[1] : std::getenv("TMPDIR");
    std::string work = std::string(base != nullptr ? base : "/tmp") + "/file_copy_bench";
    Shell("mkdir -p '" + work + "'");
    MakeSources(work);
    std::string fileSystem;
    {
        FILE* pipe = ::popen(("stat -f -c %T '" + work + "'").c_str(), "r");
        char text[64] = {};
        if (pipe != nullptr && std::fgets(text, sizeof text, pipe) != nullptr)
            fileSystem = std::string(text, std::strcspn(text, "\n"));
        if (pipe != nullptr)
            ::pclose(pipe);
    }
    if (argc > 2 && std::strcmp(argv[2], "engine") == 0) {
        Shell("rm -rf '" + work + "/engine' && mkdir '" + work + "/engine'");
        ReadSource(work + "/tree");
        EngineCopy(work + "/tree", work + "/engine", nullptr);
        Check(work + "/tree", work + "/engine/tree");
        Shell("rm -rf '" + work + "/engine'");
        return 0;
    }
    std::printf("file system: %s (%s), %ld cores\n", fileSystem.c_str(), work.c_str(),
                ::sysconf(_SC_NPROCESSORS_ONLN));
    PrintLoad();

    struct Case {
        const char* name;
        std::string source;
        int processors; // 0: all
    };
    const Case cases[] = {{"10,000 small files", work + "/tree", 0},
                          {"10,000 small files, 1 cpu", work + "/tree", 1},
                          {"one 2 GB file", work + "/large.bin", 0}};
    bool smallOnly = argc > 2 && std::strcmp(argv[2], "small") == 0;
    // The engine's forms, the default first when none is given.
    std::vector<std::string> forms;
    for (int i = 3; smallOnly && i < argc; ++i) {
        FileCopyTuning tuning;
        if (!ParseForm(argv[i], tuning))
            Fail(std::string("not a form of the engine: ") + argv[i]);
        forms.push_back(argv[i]);
    }
    if (forms.empty())
        forms.push_back("default");
    std::string self = "/proc/self/exe";
    char selfPath[4096] = {};
    ssize_t selfLength = ::readlink(self.c_str(), selfPath, sizeof selfPath - 1);
    if (selfLength <= 0)
        Fail("cannot find this program");
    // The processors this program may use (taskset may hold it to fewer than the machine has):
    // the engine's worker count follows them, and so does a copy's when it is held to none.
    long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
            cpus = CPU_COUNT(&allowed);
    }
    for (const Case& c : cases) {
        if (smallOnly && c.source != work + "/tree")
            continue;
        // The engine's forms are sides of the small files' copy on every processor; elsewhere
        // the engine runs as the program does.
        std::vector<std::string> sides = c.processors == 0 && c.source == work + "/tree"
                                             ? forms
                                             : std::vector<std::string>{"default"};
        std::vector<bench::RunTimes> engine(sides.size());
        bench::RunTimes reference;
        std::string engineOut = work + "/engine", cpOut = work + "/cp";
        std::string name = c.source.substr(c.source.rfind('/') + 1);
        bench::ProcessOptions options;
        options.processors = c.processors;
        double loadLow = 1e9, loadHigh = 0;
        for (int run = 0; run < kRuns; ++run) {
            double load[1] = {};
            if (::getloadavg(load, 1) == 1) {
                loadLow = std::min(loadLow, load[0]);
                loadHigh = std::max(loadHigh, load[0]);
            }
            // Side n is the engine's form n, the last side cp. Turn about, so that no side
            // always runs on another's leftovers.
            size_t count = sides.size() + 1;
            for (size_t turn = 0; turn < count; ++turn) {
                size_t side = (turn + static_cast<size_t>(run)) % count;
                bool isCp = side == sides.size();
                const std::string& out = isCp ? cpOut : engineOut;
                Shell("rm -rf '" + out + "' && mkdir '" + out + "'");
                ReadSource(c.source);
                Shell("sync");
                std::vector<std::string> command =
                    isCp ? std::vector<std::string>{"cp", "-r", c.source, out + "/"}
                         : std::vector<std::string>{selfPath, "copy", sides[side], c.source, out};
                if (!bench::TimeProcess(isCp ? reference : engine[side], command, options))
                    Fail(isCp ? "cp failed" : "the engine's copy failed (" + sides[side] + ")");
                Check(c.source, out + "/" + name);
            }
        }
        long processors = c.processors > 0 ? c.processors : cpus;
        for (size_t side = 0; side < sides.size(); ++side) {
            FileCopyTuning tuning;
            if (!ParseForm(sides[side], tuning))
                Fail("not a form of the engine: " + sides[side]);
            long workers = tuning.workers >= 0 ? tuning.workers
                           : processors > 1    ? std::min(2L, processors - 1)
                                               : 0;
            std::string label = side == 0 ? c.name : "";
            std::printf("%-26s engine %-26s %s  cp %s  cp/engine %.2f  (load %.1f-%.1f)\n",
                        label.c_str(), sides[side].c_str(),
                        bench::RunTimes::Describe(engine[side].wall).c_str(),
                        bench::RunTimes::Describe(reference.wall).c_str(),
                        reference.BestWall() / engine[side].BestWall(), loadLow, loadHigh);
            std::printf("%-26s engine %-26s %s  cp %s  engine/cp %.2f  (engine: %ld copy workers "
                        "beside its own thread; cp: 1 thread)\n",
                        "  processor time", sides[side].c_str(),
                        bench::RunTimes::Describe(engine[side].cpu).c_str(),
                        bench::RunTimes::Describe(reference.cpu).c_str(),
                        engine[side].BestCpu() / reference.BestCpu(), workers);
        }
        std::fflush(stdout);
        Shell("rm -rf '" + engineOut + "' '" + cpOut + "'");
    }

    if (smallOnly) {
        PrintLoad();
        return 0;
    }
    // The catalogue kept in step: the same copy with every source file catalogued.
    SetAppStringSource(CatalogueCategories);
    std::string catalogPath = work + "/bench.dbf";
    ::unlink(catalogPath.c_str());
    sqlite3* catalog = nullptr;
    if (OpenCatalog(&catalog, catalogPath.c_str()) != 0)
        Fail("cannot open the catalogue");
    {
        CatalogTransaction transaction(catalog);
        if (transaction.BeginResult() != 0)
            Fail("cannot begin the catalogue's transaction");
        sqlite3_stmt* kept = nullptr;
        for (int folder = 0; folder < kFolders; ++folder)
            for (int file = 0; file < kFilesPerFolder; ++file) {
                std::string path = work + "/tree/folder" + std::to_string(folder) + "/photo" +
                                   std::to_string(file) + ".jpg";
                CatalogFileRecord record = {};
                record.fields = FILE_FIELD_NAME | FILE_FIELD_BY_PATH;
                record.name = path.c_str();
                int64_t rowId = -1;
                if (AddFileRecord(&rowId, &kept, catalog, &record) != 0)
                    Fail("cannot catalogue " + path);
            }
        sqlite3_finalize(kept);
        if (transaction.End(0) != 0)
            Fail("cannot commit the catalogue's rows");
    }
    Timing plain, rows;
    std::string out = work + "/engine";
    for (int run = 0; run < kRuns; ++run) {
        Shell("rm -rf '" + out + "' && mkdir '" + out + "'");
        ReadSource(work + "/tree");
        plain.Add(Seconds([&] { EngineCopy(work + "/tree", out, nullptr); }));
        Shell("rm -rf '" + out + "' && mkdir '" + out + "'");
        ReadSource(work + "/tree");
        rows.Add(Seconds([&] { EngineCopy(work + "/tree", out, catalog); }));
        Check(work + "/tree", out + "/tree");
        // The copied rows go again, so every run adds the same 10,000.
        CriticalSectionLock lock(&CATALOG_LOCK);
        int64_t folder = -1;
        std::string copied = out + "/tree";
        if (FindOrAddFolderPath(&folder, nullptr, catalog, copied.c_str(), 0, 0, -1) != 0 ||
            DeleteFolderTree(catalog, folder, nullptr) != 0)
            Fail("the copied rows are missing");
    }
    CloseCatalog(catalog);
    std::printf("%-24s without %.3f s (spread %.3f-%.3f)  with %.3f s (spread %.3f-%.3f)  "
                "%.1f us per row\n",
                "10,000 catalogue rows", plain.best, plain.best, plain.worst, rows.best, rows.best,
                rows.worst, (rows.best - plain.best) * 1e6 / (kFolders * kFilesPerFolder));
    Shell("rm -rf '" + out + "' '" + catalogPath + "'");
    PrintLoad();
    return 0;
}
