// Archives against bsdtar, both as whole processes (this program extracts or lists when given
// "extract ARCHIVE DESTINATION" or "list ARCHIVE", through the extraction worker on its thread
// and the item tree), in one run: extracting a 1 GB tar (10,000 files of 1 KB to 1 MB and three
// of 30 MB, in 100 folders) and a 10,000-entry zip against bsdtar -xf, and listing a
// 100,000-entry zip in 10,000 folders (every entry's name, size and time written out) against
// bsdtar -tvf. Five rounds in which the sides take turns from the same start (the archive read
// into the page cache, a fresh destination, no dirty pages), best of five with the spread, the
// processor time and the load beside each figure; the extracted trees are compared with diff -r
// and the listed names with each other. The listing's heap bytes per entry come from mallinfo2.
// The listing of a tar.gz of one-byte entries as the file list's listing reads it (with a cancel
// token, in the small reads of a listing that can be left), at 1,000,000 and 10,000,000 entries,
// against bsdtar -tf, per 10,000 entries; the names, sorted, are compared byte for byte (ours
// stop at the handlers' most items, 4,000,000: bsdtar's first ones).
//
// archive_bench [folder [tar|zip|list|tgz|none]] (the inputs are made in the folder when missing)
// archive_bench extract ARCHIVE DESTINATION      one extraction (a side of the comparison)
// archive_bench list ARCHIVE                     one listing to standard output
// archive_bench names ARCHIVE                    one cancellable listing, the names only
#include "BenchTiming.h"
#include "ReferenceRun.h"

#include "core/CancelToken.h"
#include "core/FileByteStream.h"
#include "platform/archive/ArchiveInterfaces.h"
#include "platform/win32/WinThread.h"
#include "viewers/ArchiveClient.h"
#include "viewers/ArchiveExtraction.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

namespace {

constexpr int kRuns = 5;

bool Exists(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

void WriteRandomFile(const std::string& path, uint64_t size, uint64_t seed) {
    static std::vector<uint64_t> block(1 << 17);
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    std::ofstream out(path, std::ios::binary);
    uint64_t left = size;
    while (left > 0) {
        for (uint64_t& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        uint64_t take = std::min<uint64_t>(left, block.size() * 8);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(take));
        left -= take;
    }
    if (!out)
        ReferenceRun::Fail("cannot write " + path);
}

// A tar.gz of one-byte entries in folders of 1,000 (no folder entries), as the archive's road
// makes with 100,000; written here with zlib, since Python takes minutes for millions.
void MakeEntriesTgz(const std::string& path, int entries) {
    if (Exists(path))
        return;
    gzFile out = gzopen((path + ".part").c_str(), "wb1");
    if (out == nullptr)
        ReferenceRun::Fail("cannot write " + path);
    char block[1024];
    for (int i = 0; i < entries; ++i) {
        std::memset(block, 0, sizeof block);
        std::snprintf(block, 100, "d%05d/f%08d.txt", i / 1000, i);
        std::memcpy(block + 100, "0000644", 8);
        std::memcpy(block + 108, "0000000", 8);
        std::memcpy(block + 116, "0000000", 8);
        std::memcpy(block + 124, "00000000001", 12);
        std::snprintf(block + 136, 12, "%011o", 1614834367u);
        std::memset(block + 148, ' ', 8); // the checksum counts its own field as spaces
        block[156] = '0';
        std::memcpy(block + 257, "ustar", 6);
        std::memcpy(block + 263, "00", 2);
        unsigned sum = 0;
        for (int b = 0; b < 512; ++b)
            sum += static_cast<unsigned char>(block[b]);
        std::snprintf(block + 148, 7, "%06o", sum);
        block[155] = ' ';
        block[512] = 'x';
        if (gzwrite(out, block, sizeof block) != static_cast<int>(sizeof block))
            ReferenceRun::Fail("cannot write " + path);
    }
    std::memset(block, 0, sizeof block);
    if (gzwrite(out, block, sizeof block) != static_cast<int>(sizeof block) || gzclose(out) != Z_OK)
        ReferenceRun::Fail("cannot write " + path);
    ReferenceRun::Run("mv " + path + ".part " + path);
}

// The 1 GB tree of the tar, the small tree of the zip, the zip to list and the tar.gz files,
// each when its figure is taken.
void MakeInputs(const std::string& folder, const std::string& only) {
    auto wanted = [&](const char* figure) { return only.empty() || only == figure; };
    if (wanted("tgz")) {
        MakeEntriesTgz(folder + "/entries-1m.tgz", 1000000);
        MakeEntriesTgz(folder + "/entries-10m.tgz", 10000000);
    }
    if ((wanted("tar") || wanted("none")) && !Exists(folder + "/big.tar")) {
        std::string tree = folder + "/big";
        ReferenceRun::Run("rm -rf " + tree + " && mkdir -p " + tree);
        for (int i = 0; i < 10000; ++i) {
            std::string dir = tree + "/d" + std::to_string(i / 100);
            if (i % 100 == 0)
                mkdir(dir.c_str(), 0755);
            // Mostly small files, a tail up to 1 MB (the tenth power of an even spread keeps
            // the total near 1 GB) and three large ones.
            double spread =
                static_cast<double>((static_cast<uint64_t>(i) * 2654435761u) & 0xFFFFFFFFu) /
                4294967296.0;
            uint64_t size =
                i < 3 ? 30ull << 20
                      : 1024 + static_cast<uint64_t>(std::pow(spread, 10) * ((1 << 20) - 1024));
            WriteRandomFile(dir + "/f" + std::to_string(i) + ".bin", size,
                            static_cast<uint64_t>(i));
        }
        ReferenceRun::Run(
            "cd " + tree +
            " && find . -exec touch -h -d '2021-03-04 05:06:07' {} + && bsdtar -cf ../big.tar .");
    }
    if ((wanted("zip") || wanted("none")) && !Exists(folder + "/small.zip")) {
        std::string tree = folder + "/small";
        ReferenceRun::Run("rm -rf " + tree + " && mkdir -p " + tree);
        for (int i = 0; i < 10000; ++i) {
            std::string dir = tree + "/d" + std::to_string(i / 100);
            if (i % 100 == 0)
                mkdir(dir.c_str(), 0755);
            std::ofstream out(dir + "/note" + std::to_string(i) + ".txt");
            for (int line = 0; line < 20 + i % 200; ++line)
                out << "entry " << i << " line " << line << " of a compressible text file\n";
        }
        ReferenceRun::Run(
            "cd " + tree +
            " && find . -exec touch -h -d '2021-03-04 05:06:07' {} + && zip -qr ../small.zip .");
    }
    if ((wanted("list") || wanted("none")) && !Exists(folder + "/list.zip")) {
        std::string tree = folder + "/list";
        ReferenceRun::Run("rm -rf " + tree + " && mkdir -p " + tree);
        for (int i = 0; i < 100000; ++i) {
            std::string dir = tree + "/d" + std::to_string(i / 10);
            if (i % 10 == 0)
                mkdir(dir.c_str(), 0755);
            std::ofstream out(dir + "/img" + std::to_string(i) + ".jpg");
            out << i;
        }
        // Files only, no folder entries: 100,000 entries in 10,000 folders.
        ReferenceRun::Run("cd " + tree + " && zip -qrD ../list.zip .");
    }
}

CArchiveContext* Open(const std::string& path, const CancelToken* cancel = nullptr) {
    auto* stream = new CFileByteStream;
    if (!stream->Open(path.c_str(), GENERIC_READ))
        ReferenceRun::Fail("cannot open " + path);
    auto* context = new CArchiveContext(0);
    if (OpenArchive(context, stream, -1, 1, cancel) != S_OK)
        ReferenceRun::Fail("OpenArchive failed on " + path);
    return context;
}

void ExtractWithWorker(const std::string& archive, const std::string& destination) {
    CArchiveContext* context = Open(archive);
    ExtractRequest request;
    std::string target = destination;
    request.destination = target.data();
    request.overwriteMode = OVERWRITE_ALL;
    // The worker runs on this thread, as StartExtraction does when no thread can be made: its
    // own thread runs below normal priority, which on a busy machine would time the scheduler
    // rather than the extraction against bsdtar at normal priority.
    request.lock = &context->lock;
    request.callback = context->callback;
    request.archive = context->Innermost();
    (void)ExtractionWorkerProc(&request); // always 0: the request holds the outcome
    if (request.result != S_OK || request.outcome.failed != 0) {
        char reason[160];
        std::snprintf(reason, sizeof reason, " failed: result %08x, %u items not written (%s, %u)",
                      static_cast<unsigned>(request.result), request.outcome.failed,
                      request.outcome.failedNames.empty() ? "none named"
                                                          : request.outcome.failedNames[0].c_str(),
                      static_cast<unsigned>(request.outcome.firstReason));
        ReferenceRun::Fail("extraction of " + archive + reason);
    }
    context->Release();
}

std::string SelfPath() {
    char path[4096] = {};
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        ReferenceRun::Fail("cannot find this program");
    return path;
}

void PrintFigure(const char* label, const char* peer, const bench::RunTimes& ours,
                 const bench::RunTimes& theirs, double loadLow, double loadHigh,
                 const std::string& note) {
    std::printf("%-26s ours %s  %s %s  ratio %.2f  (load %.1f-%.1f)  %s\n", label,
                bench::RunTimes::Describe(ours.wall).c_str(), peer,
                bench::RunTimes::Describe(theirs.wall).c_str(), theirs.BestWall() / ours.BestWall(),
                loadLow, loadHigh, note.c_str());
    std::printf("%-26s ours %s  %s %s  ratio %.2f  (1 thread each)\n", "  processor time",
                bench::RunTimes::Describe(ours.cpu).c_str(), peer,
                bench::RunTimes::Describe(theirs.cpu).c_str(), theirs.BestCpu() / ours.BestCpu());
    std::fflush(stdout);
}

// Rounds in which the two sides take turns (the first side alternating), each after its
// preparation; the load's range over the rounds goes to *loadLow and *loadHigh.
void InTurns(const std::function<void()>& ours, const std::function<void()>& theirs,
             double* loadLow, double* loadHigh) {
    *loadLow = 1e9;
    *loadHigh = 0;
    for (int run = 0; run < kRuns; ++run) {
        double load[1] = {};
        if (getloadavg(load, 1) == 1) {
            *loadLow = std::min(*loadLow, load[0]);
            *loadHigh = std::max(*loadHigh, load[0]);
        }
        if (run % 2 == 0) {
            ours();
            theirs();
        } else {
            theirs();
            ours();
        }
    }
}

void ExtractionFigure(const char* label, const std::string& archive, const std::string& folder,
                      uint64_t entries) {
    std::string ours = folder + "/ours";
    std::string theirs = folder + "/theirs";
    std::string self = SelfPath();
    bench::RunTimes mine, bsdtar;
    // Each side starts from the archive in the page cache, a fresh destination and no dirty
    // pages left by the other.
    auto prepare = [&](const std::string& destination) {
        ReferenceRun::Run("cat " + archive + " > /dev/null && rm -rf " + destination +
                          " && mkdir -p " + destination + " && sync");
    };
    double low = 0, high = 0;
    InTurns(
        [&] {
            prepare(ours);
            if (!bench::TimeProcess(mine, {self, "extract", archive, ours}))
                ReferenceRun::Fail("the extraction of " + archive + " failed");
        },
        [&] {
            prepare(theirs);
            if (!bench::TimeProcess(bsdtar, {"bsdtar", "-xf", archive, "-C", theirs}))
                ReferenceRun::Fail("bsdtar failed on " + archive);
        },
        &low, &high);
    ReferenceRun::Run("diff -r " + ours + " " + theirs);
    struct stat status;
    stat(archive.c_str(), &status);
    char note[96];
    std::snprintf(note, sizeof note, "%.0f archive bytes per entry, outputs equal",
                  static_cast<double>(status.st_size) / static_cast<double>(entries));
    PrintFigure(label, "bsdtar -xf", mine, bsdtar, low, high, note);
    ReferenceRun::Run("rm -rf " + ours + " " + theirs);
}

// The names of the file entries of a listing, one a line with the name last: ours gives
// "size date time name", bsdtar -tv "mode links owner group size month day time name".
std::set<std::string> ListedNames(const std::string& listing, int nameField) {
    std::set<std::string> names;
    std::ifstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < nameField && fields >> field; ++i) {
        }
        std::string name;
        std::getline(fields >> std::ws, name);
        if (name.rfind("./", 0) == 0)
            name.erase(0, 2);
        if (!name.empty() && name.back() != '/')
            names.insert(name);
    }
    return names;
}

void ListingFigure(const std::string& archive, const std::string& folder) {
    // The heap the item tree takes, in this process.
    size_t heapBefore = mallinfo2().uordblks;
    CArchiveContext* context = Open(archive);
    if (context->LoadItemTree(nullptr) != S_OK)
        ReferenceRun::Fail("the item tree was not built");
    size_t heapAfter = mallinfo2().uordblks;
    context->Release();

    std::string self = SelfPath();
    std::string ourList = folder + "/ours.txt";
    std::string theirList = folder + "/theirs.txt";
    bench::RunTimes mine, bsdtar;
    double low = 0, high = 0;
    ReferenceRun::Run("cat " + archive + " > /dev/null");
    InTurns(
        [&] {
            if (!bench::TimeProcess(mine, {self, "list", archive}, {ourList, 0}))
                ReferenceRun::Fail("the listing of " + archive + " failed");
        },
        [&] {
            if (!bench::TimeProcess(bsdtar, {"bsdtar", "-tvf", archive}, {theirList, 0}))
                ReferenceRun::Fail("bsdtar -tvf failed on " + archive);
        },
        &low, &high);
    std::set<std::string> ourNames = ListedNames(ourList, 3);
    if (ourNames != ListedNames(theirList, 8) || ourNames.size() != 100000)
        ReferenceRun::Fail("the listing's names differ from bsdtar's");
    char note[96];
    std::snprintf(note, sizeof note, "%.0f heap bytes per entry, names equal",
                  static_cast<double>(heapAfter - std::min(heapAfter, heapBefore)) / 100000.0);
    PrintFigure("list 100,000-entry zip", "bsdtar -tvf", mine, bsdtar, low, high, note);
    ReferenceRun::Run("rm -f " + ourList + " " + theirList);
}

// The driver's listing: one line per file entry (size, last-write time, path), as bsdtar -tv
// writes one per entry.
void ListToStdout(const std::string& archive) {
    CArchiveContext* context = Open(archive);
    if (context->LoadItemTree(nullptr) != S_OK)
        ReferenceRun::Fail("the item tree was not built");
    std::vector<std::pair<const ArchiveItemNode*, std::string>> pending = {{context->root, ""}};
    while (!pending.empty()) {
        auto [node, prefix] = pending.back();
        pending.pop_back();
        for (int32_t i = 0; i < ArchiveFolderCount(node); ++i)
            pending.push_back(
                {ArchiveChildFolder(node, i), prefix + ArchiveChildFolder(node, i)->name + "/"});
        for (int32_t i = 0; i < ArchiveFileCount(node); ++i) {
            const ArchiveItemNode* file = ArchiveChildFile(node, i);
            uint64_t ticks = (static_cast<uint64_t>(file->lastWriteTime.dwHighDateTime) << 32) |
                             file->lastWriteTime.dwLowDateTime;
            time_t seconds = static_cast<time_t>(ticks / 10000000u) - 11644473600LL;
            struct tm parts;
            localtime_r(&seconds, &parts);
            char when[32];
            std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &parts);
            std::printf("%12llu %s %s%s\n", static_cast<unsigned long long>(file->size), when,
                        prefix.c_str(), file->name);
        }
    }
    context->Release();
}

// The names of the file entries, one a line, as bsdtar -tf writes them, read as the file list's
// listing reads them: with a cancel token that stops the library's reads.
void NamesToStdout(const std::string& archive) {
    CancelToken cancel;
    CArchiveContext* context = Open(archive, &cancel);
    if (context->LoadItemTree(&cancel) != S_OK)
        ReferenceRun::Fail("the item tree was not built");
    std::vector<std::pair<const ArchiveItemNode*, std::string>> pending = {{context->root, ""}};
    while (!pending.empty()) {
        auto [node, prefix] = pending.back();
        pending.pop_back();
        for (int32_t i = 0; i < ArchiveFolderCount(node); ++i)
            pending.push_back(
                {ArchiveChildFolder(node, i), prefix + ArchiveChildFolder(node, i)->name + "/"});
        for (int32_t i = 0; i < ArchiveFileCount(node); ++i)
            std::printf("%s%s\n", prefix.c_str(), ArchiveChildFile(node, i)->name);
    }
    context->Release();
}

void TgzListingFigure(const char* label, const std::string& archive, const std::string& folder,
                      int entries) {
    const std::string self = SelfPath();
    const std::string ourList = folder + "/ours.txt";
    const std::string theirList = folder + "/theirs.txt";
    bench::RunTimes mine, bsdtar;
    double low = 0, high = 0;
    ReferenceRun::Run("cat " + archive + " > /dev/null");
    InTurns(
        [&] {
            if (!bench::TimeProcess(mine, {self, "names", archive}, {ourList, 0}))
                ReferenceRun::Fail("the listing of " + archive + " failed");
        },
        [&] {
            if (!bench::TimeProcess(bsdtar, {"bsdtar", "-tf", archive}, {theirList, 0}))
                ReferenceRun::Fail("bsdtar -tf failed on " + archive);
        },
        &low, &high);
    // Our names come folder by folder, bsdtar's in the archive's order: sorted, they are equal.
    // A handler lists the archive's first ARCHIVE_MAX_ITEMS entries and reads no further.
    const int listed = std::min<int>(entries, static_cast<int>(ARCHIVE_MAX_ITEMS));
    ReferenceRun::Run("LC_ALL=C sort -o " + ourList + " " + ourList + " && head -n " +
                      std::to_string(listed) + " " + theirList + " | LC_ALL=C sort -o " +
                      theirList + " && cmp -s " + ourList + " " + theirList +
                      " && test $(wc -l < " + ourList + ") -eq " + std::to_string(listed));
    char note[200];
    std::snprintf(note, sizeof note,
                  "per 10,000 entries listed: ours %.2f ms (%d listed), bsdtar %.2f ms (%d); "
                  "names equal",
                  mine.BestWall() * 1e3 / (listed / 10000.0), listed,
                  bsdtar.BestWall() * 1e3 / (entries / 10000.0), entries);
    PrintFigure(label, "bsdtar -tf", mine, bsdtar, low, high, note);
    ReferenceRun::Run("rm -f " + ourList + " " + theirList);
}

} // namespace

int main(int argc, char** argv) {
    // The driver: one extraction or one listing as a whole process.
    if (argc == 4 && std::string(argv[1]) == "extract") {
        ExtractWithWorker(argv[2], argv[3]);
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "list") {
        ListToStdout(argv[2]);
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "names") {
        NamesToStdout(argv[2]);
        return 0;
    }
    ReferenceRun run("archive_bench");
    std::string folder = argc > 1 ? argv[1] : run.Folder();
    // A third argument names the one figure to take: tar, zip, list or tgz.
    std::string only = argc > 2 ? argv[2] : "";
    MakeInputs(folder, only);
    if (only.empty() || only == "tar")
        ExtractionFigure("extract 1 GB tar", folder + "/big.tar", folder, 10000 + 100);
    if (only.empty() || only == "zip")
        ExtractionFigure("extract 10,000-entry zip", folder + "/small.zip", folder, 10000 + 100);
    if (only.empty() || only == "list")
        ListingFigure(folder + "/list.zip", folder);
    if (only.empty() || only == "tgz") {
        TgzListingFigure("list 1,000,000-entry tgz", folder + "/entries-1m.tgz", folder, 1000000);
        TgzListingFigure("list 10,000,000-entry tgz", folder + "/entries-10m.tgz", folder,
                         10000000);
    }
    return 0;
}
