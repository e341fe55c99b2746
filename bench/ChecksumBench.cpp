// File checksums of the checksum tool's worker against md5sum, sha1sum and rhash --crc32 on one
// 2 GiB file of random bytes held in the page cache: five rounds in which each side takes its
// turn, best of five with the spread, by wall clock and by processor time (ours: this process;
// a peer: its process), with the one-minute load average read before each run beside each
// figure; every digest compared with the peer's.
//
// checksum_bench [folder]   keeps the file in the folder (default /tmp/orvx-checksum-bench)
#include "editing/ui/ChecksumDlg.h"
#include "platform/win32/WinFile.h"

#include "BenchTiming.h"
#include "ReferenceRun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using bench::RunTimes;

constexpr int kRuns = 5;
constexpr int64_t kBytes = 2LL << 30;

std::string OurDigest(const std::string& path, int32_t algorithm) {
    ChecksumJob job;
    job.file.Reset(CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!job.file.Valid())
        ReferenceRun::Fail("cannot open " + path);
    LARGE_INTEGER size;
    if (!GetFileSizeEx(job.file.Get(), &size))
        ReferenceRun::Fail("cannot size " + path);
    job.fileSize = size.QuadPart;
    job.progressStep = std::max<int64_t>(size.QuadPart / 100, CHECKSUM_MIN_PROGRESS_STEP);
    job.algorithm = &GetHashAlgorithm(algorithm);
    job.algorithm->init(job.state);
    // No dialog: the progress messages find no window and are dropped, as for a closed one.
    job.threaded = 1;
    static_cast<void>(ChecksumWorkerProc(&job));
    if (job.error != 0)
        ReferenceRun::Fail("read error " + std::to_string(job.error));
    return job.result;
}

// The peer's digest, the first word of the output it wrote.
std::string PeerDigest(const std::string& outputPath) {
    FILE* file = std::fopen(outputPath.c_str(), "r");
    if (file == nullptr)
        ReferenceRun::Fail("no output in " + outputPath);
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    if (!read)
        ReferenceRun::Fail("empty output in " + outputPath);
    std::string text = line;
    return text.substr(0, text.find_first_of(" \n"));
}

double LoadAverage() {
    double load[1] = {};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// "load 3.10 (2.95-3.40)": the load before the best run, and the range before all of them.
std::string LoadText(const std::vector<double>& wall, const std::vector<double>& loads) {
    const size_t best =
        static_cast<size_t>(std::min_element(wall.begin(), wall.end()) - wall.begin());
    const auto [low, high] = std::minmax_element(loads.begin(), loads.end());
    char text[64];
    std::snprintf(text, sizeof text, "load %.2f (%.2f-%.2f)", loads[best], *low, *high);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    ReferenceRun run("checksum_bench");
    // Made once and kept: pseudo-random bytes, so that no side can take a short cut over runs of
    // zeros.
    const std::string folder = argc > 1 ? argv[1] : "/tmp/orvx-checksum-bench";
    const std::string path = folder + "/two-gib.bin";
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || status.st_size != kBytes) {
        ReferenceRun::Run("mkdir -p '" + folder + "'");
        ReferenceRun::Run("head -c " + std::to_string(kBytes) + " /dev/urandom > '" + path + "'");
    }
    ReferenceRun::Run("cat '" + path + "' > /dev/null");
    const std::string peerOutput = run.Folder() + "/peer.txt";

    struct Pair {
        const char* name;
        int32_t algorithm;
        std::vector<std::string> peer;
    };
    const Pair pairs[] = {
        {"crc32", 0, {"rhash", "--crc32", "--printf=%c\n", path}},
        {"md5", 1, {"md5sum", path}},
        {"sha-1", 2, {"sha1sum", path}},
    };
    std::printf("%s of %lld bytes, best of %d (ms, range), each side in turn:\n", path.c_str(),
                static_cast<long long>(kBytes), kRuns);
    for (const Pair& pair : pairs) {
        RunTimes ours;
        RunTimes peer;
        std::vector<double> ourLoads;
        std::vector<double> peerLoads;
        for (int i = 0; i < kRuns; ++i) {
            std::string ourDigest;
            ourLoads.push_back(LoadAverage());
            bench::TimeInProcess(ours, [&] { ourDigest = OurDigest(path, pair.algorithm); });
            peerLoads.push_back(LoadAverage());
            if (!bench::TimeProcess(peer, pair.peer, {peerOutput, 0}))
                ReferenceRun::Fail("failed: " + pair.peer[0]);
            const std::string peerDigest = PeerDigest(peerOutput);
            if (ourDigest != peerDigest)
                ReferenceRun::Fail(std::string(pair.name) + ": " + ourDigest +
                                   " but the peer gives " + peerDigest);
        }
        std::printf("%-6s ours %s  processor %s  %s\n", pair.name,
                    RunTimes::Describe(ours.wall).c_str(), RunTimes::Describe(ours.cpu).c_str(),
                    LoadText(ours.wall, ourLoads).c_str());
        std::printf("%-6s %-4s %s  processor %s  %s\n", "", pair.peer[0].c_str(),
                    RunTimes::Describe(peer.wall).c_str(), RunTimes::Describe(peer.cpu).c_str(),
                    LoadText(peer.wall, peerLoads).c_str());
        std::printf("%-6s ours over the peer: wall %.3fx, processor %.3fx; digests equal\n", "",
                    ours.BestWall() / peer.BestWall(), ours.BestCpu() / peer.BestCpu());
    }
    std::remove(peerOutput.c_str());
    return 0;
}
