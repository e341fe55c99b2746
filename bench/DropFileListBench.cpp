// Ctrl+C over a large selection and the Paste check after it: what making the copied list's
// drop-files block from the selected rows' paths, and reading it back from the data object to
// weigh Paste, costs the interface thread at 100,000 paths (the journeys' selection), 1,000,000
// and 10,000,000. Ours sizes the block from the rows' paths and writes it once, and reads the
// list where it lies in the block; the peer is the way it went before: the paths appended to one
// string, the block made from a copy of it, the list's end found a byte at a time and the list
// copied out before it is read. Both sides' lists are checked to hold the same paths. In turns,
// best of five with the spread.
//
// drop_file_list_bench
#include "BenchTiming.h"

#include "browser/DropObjects.h"
#include "browser/ui/FolderDropTarget.h"
#include "platform/win32/WinGlobalMemory.h"
#include "platform/win32/WinOle.h"
#include "platform/win32/WinOleMime.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 5;
constexpr const char* kProgram = "drop_file_list_bench";

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A data object holding block as its CF_HDROP, as the copy hands it to the clipboard.
IDataObject* HoldBlock(HGLOBAL block) {
    auto* data = new CFileDataObject;
    if (block == nullptr || SetDataHGlobal(data, CF_HDROP, block) != S_OK)
        BenchFail(kProgram, "the data object refused its list");
    return data;
}

// The paths in a list (NUL-terminated, then one more NUL) and their bytes, to compare sides.
struct ListSum {
    size_t paths = 0;
    size_t bytes = 0;
    uint64_t hash = 1469598103934665603ull;
    bool operator!=(const ListSum& other) const {
        return paths != other.paths || bytes != other.bytes || hash != other.hash;
    }
};

ListSum SumList(const char* list) {
    ListSum sum;
    for (const char* at = list; *at != '\0'; ++sum.paths) {
        const size_t length = std::strlen(at);
        sum.bytes += length;
        sum.hash =
            (sum.hash ^ length ^ static_cast<unsigned char>(at[length - 1])) * 1099511628211ull;
        at += length + 1;
    }
    return sum;
}

// Ours: the block written once from the rows' paths; the list read in the block.
ListSum Ours(const std::vector<const char*>& rows) {
    IDataObject* data = HoldBlock(CreateDropFilesBlock(rows));
    CDropFilePaths read;
    if (read.Read(data) != S_OK)
        BenchFail(kProgram, "our list could not be read back");
    const ListSum sum = SumList(read.List());
    data->Release();
    return sum;
}

// The peer: one string grown by appending, a block made from it, the end found byte by byte and
// the list copied out before it is read.
ListSum Peer(const std::vector<const char*>& rows) {
    std::string paths;
    for (const char* path : rows)
        paths.append(path, std::strlen(path) + 1);
    paths.push_back('\0');
    IDataObject* data = HoldBlock(CreateDropFilesBlock(paths.data(), paths.size()));
    FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium = {};
    if (data->GetData(&format, &medium) != S_OK)
        BenchFail(kProgram, "the peer's list could not be read back");
    const auto* block = static_cast<const DROPFILES*>(GlobalLock(medium.hGlobal));
    const char* start = reinterpret_cast<const char*>(block) + block->pFiles;
    const size_t available = GlobalSize(medium.hGlobal) - block->pFiles;
    size_t end = 0;
    while (end + 1 < available && !(start[end] == '\0' && (end == 0 || start[end + 1] == '\0')))
        ++end;
    const std::string copied(start, end + 2);
    GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);
    const ListSum sum = SumList(copied.data());
    data->Release();
    return sum;
}

} // namespace

int main() {
    std::printf("Making a copied list's drop-files block and reading it back for Paste (%s)\n",
                bench::LoadNow().c_str());
    std::printf("%10s  %-26s %-26s %s\n", "paths", "ours: written once, in place",
                "peer: appended, copied", "ratio");
    for (const int count : {100000, 1000000, 10000000}) {
        // The rows' own paths, as the file list keeps them.
        std::vector<std::string> names(static_cast<size_t>(count));
        char path[80];
        for (int i = 0; i < count; ++i) {
            std::snprintf(path, sizeof path, "/home/user/Pictures/Holiday 2024/IMG_%08d.jpg", i);
            names[static_cast<size_t>(i)] = path;
        }
        std::vector<const char*> rows;
        rows.reserve(names.size());
        for (const std::string& name : names)
            rows.push_back(name.c_str());

        bench::RunTimes ours, peer;
        for (int run = 0; run < kRuns; ++run) {
            auto start = std::chrono::steady_clock::now();
            const ListSum ourSum = Ours(rows);
            ours.wall.push_back(Seconds(start));
            start = std::chrono::steady_clock::now();
            const ListSum peerSum = Peer(rows);
            peer.wall.push_back(Seconds(start));
            if (ourSum != peerSum || ourSum.paths != static_cast<size_t>(count))
                BenchFail(kProgram, "the two sides' lists differ");
        }
        std::printf("%10d  %-26s %-26s %.1fx\n", count,
                    bench::RunTimes::Describe(ours.wall).c_str(),
                    bench::RunTimes::Describe(peer.wall).c_str(),
                    ours.BestWall() > 0 ? peer.BestWall() / ours.BestWall() : 0.0);
        std::fflush(stdout);
    }
    return 0;
}
