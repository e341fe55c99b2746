// Archives against bsdtar in one run, best of five with the spread, both outputs checked:
// extracting a 1 GB tar (10,000 files of 1 KB to 1 MB and three of 30 MB, in 100 folders) and
// a 10,000-entry zip through the extraction worker (on the timing thread, at bsdtar's priority)
// against bsdtar -xf (diff -r of the two destinations), and listing a 100,000-entry zip in 10,000
// folders (OpenArchive to the item tree and every entry's name, size and time read from it)
// against bsdtar -tvf (the names compared).
// The listing's heap bytes per entry come from mallinfo2.
//
// archive_bench [folder [tar|zip|list]]    (the inputs are made in the folder when missing)
#include "ReferenceRun.h"

#include "core/FileByteStream.h"
#include "platform/win32/WinThread.h"
#include "viewers/ArchiveClient.h"
#include "viewers/ArchiveExtraction.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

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

// The 1 GB tree of the tar and the small tree of the zip.
void MakeInputs(const std::string& folder) {
    if (!Exists(folder + "/big.tar")) {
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
    if (!Exists(folder + "/small.zip")) {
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
    if (!Exists(folder + "/list.zip")) {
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

Timing Time(const std::function<void()>& work, const std::function<void()>& prepare) {
    return ReferenceRun::Measure(kRuns, work, prepare);
}

CArchiveContext* Open(const std::string& path) {
    auto* stream = new CFileByteStream;
    if (!stream->Open(path.c_str(), GENERIC_READ))
        ReferenceRun::Fail("cannot open " + path);
    auto* context = new CArchiveContext(0);
    if (OpenArchive(context, stream, -1, 1) != S_OK)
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
    ExtractionWorkerProc(&request);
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

void ExtractionFigure(const char* label, const std::string& archive, const std::string& folder,
                      uint64_t entries) {
    std::string ours = folder + "/ours";
    std::string theirs = folder + "/theirs";
    Timing mine = Time([&] { ExtractWithWorker(archive, ours); },
                       [&] { ReferenceRun::Run("rm -rf " + ours + " && mkdir -p " + ours); });
    Timing bsdtar = Time([&] { ReferenceRun::Run("bsdtar -xf " + archive + " -C " + theirs); },
                         [&] { ReferenceRun::Run("rm -rf " + theirs + " && mkdir -p " + theirs); });
    ReferenceRun::Run("diff -r " + ours + " " + theirs);
    struct stat status;
    stat(archive.c_str(), &status);
    std::printf("%-28s ours %.3f s (worst %.3f)  bsdtar %.3f s (worst %.3f)  ratio %.2f  "
                "%.0f archive bytes per entry  outputs equal\n",
                label, mine.best, mine.worst, bsdtar.best, bsdtar.worst, bsdtar.best / mine.best,
                static_cast<double>(status.st_size) / static_cast<double>(entries));
}

void ListingFigure(const std::string& archive) {
    std::vector<std::string> names;
    size_t heapBefore = 0;
    size_t heapAfter = 0;
    Timing mine = Time(
        [&] {
            heapBefore = mallinfo2().uordblks;
            CArchiveContext* context = Open(archive);
            if (context->LoadItemTree(nullptr) != S_OK)
                ReferenceRun::Fail("the item tree was not built");
            heapAfter = mallinfo2().uordblks;
            names.clear();
            names.reserve(100000);
            std::vector<std::pair<const ArchiveItemNode*, std::string>> pending = {
                {context->root, ""}};
            uint64_t bytes = 0;
            while (!pending.empty()) {
                auto [node, prefix] = pending.back();
                pending.pop_back();
                for (int32_t i = 0; i < ArchiveFolderCount(node); ++i)
                    pending.push_back({ArchiveChildFolder(node, i),
                                       prefix + ArchiveChildFolder(node, i)->name + "/"});
                for (int32_t i = 0; i < ArchiveFileCount(node); ++i) {
                    const ArchiveItemNode* file = ArchiveChildFile(node, i);
                    names.push_back(prefix + file->name);
                    bytes += file->size + file->lastWriteTime.dwLowDateTime;
                }
            }
            if (bytes == 0)
                ReferenceRun::Fail("nothing listed");
            context->Release();
        },
        nullptr);
    std::string listed;
    Timing bsdtar =
        Time([&] { ReferenceRun::Run("bsdtar -tvf " + archive + " > /dev/null"); }, nullptr);
    std::FILE* pipe = popen(("bsdtar -tf " + archive).c_str(), "r");
    std::set<std::string> theirs;
    char line[4096];
    while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string name = line;
        name.erase(name.find_last_not_of("\n") + 1);
        if (name.rfind("./", 0) == 0)
            name.erase(0, 2);
        if (!name.empty() && name.back() != '/')
            theirs.insert(name);
    }
    if (pipe != nullptr)
        pclose(pipe);
    if (std::set<std::string>(names.begin(), names.end()) != theirs || names.size() != 100000)
        ReferenceRun::Fail("the listing's names differ from bsdtar's");
    std::printf("%-28s ours %.3f s (worst %.3f)  bsdtar -tvf %.3f s (worst %.3f)  ratio %.2f  "
                "%.0f heap bytes per entry  names equal\n",
                "list 100,000-entry zip", mine.best, mine.worst, bsdtar.best, bsdtar.worst,
                bsdtar.best / mine.best,
                static_cast<double>(heapAfter - std::min(heapAfter, heapBefore)) / 100000.0);
}

} // namespace

int main(int argc, char** argv) {
    ReferenceRun run("archive_bench");
    std::string folder = argc > 1 ? argv[1] : run.Folder();
    // A third argument names the one figure to take: tar, zip or list.
    std::string only = argc > 2 ? argv[2] : "";
    MakeInputs(folder);
    if (only.empty() || only == "tar")
        ExtractionFigure("extract 1 GB tar", folder + "/big.tar", folder, 10000 + 100);
    if (only.empty() || only == "zip")
        ExtractionFigure("extract 10,000-entry zip", folder + "/small.zip", folder, 10000 + 100);
    if (only.empty() || only == "list")
        ListingFigure(folder + "/list.zip");
    return 0;
}
