// File checksums of the checksum tool's worker against md5sum, sha1sum and rhash --crc32 on one
// 2 GiB file held in the page cache: five rounds in which each side takes its turn, best of five
// with the spread, every digest compared with the peer's.
//
// checksum_bench [folder]   works in the folder (default: $TMPDIR, else /tmp)
#include "editing/ui/ChecksumDlg.h"
#include "platform/win32/WinFile.h"

#include "ReferenceRun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 5;
constexpr int64_t kBytes = 2LL << 30;

std::string OurDigest(const std::string& path, int32_t algorithm) {
    ChecksumJob job;
    job.file = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (job.file == INVALID_HANDLE_VALUE)
        ReferenceRun::Fail("cannot open " + path);
    LARGE_INTEGER size;
    if (!GetFileSizeEx(job.file, &size))
        ReferenceRun::Fail("cannot size " + path);
    job.fileSize = size.QuadPart;
    job.progressStep = std::max<int64_t>(size.QuadPart / 100, CHECKSUM_READ_BYTES);
    job.algorithm = &GetHashAlgorithm(algorithm);
    job.algorithm->init(job.state);
    // No dialog: the progress messages find no window and are dropped, as for a closed one.
    job.threaded = 1;
    static_cast<void>(ChecksumWorkerProc(&job));
    if (job.error != 0)
        ReferenceRun::Fail("read error " + std::to_string(job.error));
    return job.result;
}

std::string PeerDigest(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        ReferenceRun::Fail("cannot run " + command);
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    if (::pclose(pipe) != 0 || !read)
        ReferenceRun::Fail("failed: " + command);
    std::string text = line;
    return text.substr(0, text.find_first_of(" \n"));
}

} // namespace

int main() {
    ReferenceRun run("checksum_bench");
    const std::string path = run.Folder() + "/two-gib.bin";
    // Pseudo-random bytes, so no side can take a short cut over runs of zeros.
    ReferenceRun::Run("head -c " + std::to_string(kBytes) + " /dev/urandom > '" + path + "'");
    ReferenceRun::Run("cat '" + path + "' > /dev/null");

    struct Pair {
        const char* name;
        int32_t algorithm;
        std::string peer;
    };
    const Pair pairs[] = {
        {"crc32", 0, "rhash --crc32 --printf='%c\\n' '" + path + "'"},
        {"md5", 1, "md5sum '" + path + "'"},
        {"sha-1", 2, "sha1sum '" + path + "'"},
    };
    for (const Pair& pair : pairs) {
        std::string ours;
        std::string peer;
        const std::vector<Timing> timings = ReferenceRun::MeasureInTurn(
            kRuns, {{[&] { ours = OurDigest(path, pair.algorithm); }, nullptr},
                    {[&] { peer = PeerDigest(pair.peer); }, nullptr}});
        if (ours != peer)
            ReferenceRun::Fail(std::string(pair.name) + ": " + ours + " but the peer gives " +
                               peer);
        std::printf("%-6s ours %s  peer %s  ratio %.3fx (ours over peer)\n", pair.name,
                    timings[0].Show().c_str(), timings[1].Show().c_str(),
                    timings[0].best / timings[1].best);
    }
    std::remove(path.c_str());
    return 0;
}
