// The wait for a cancelled task that is listing a large folder (the preview's book or the file
// list left for another item while a folder's names are read): how long the owner's wait lasts
// once it cancels, for folders of 10,000, 100,000 and 1,000,000 names. Ours is the task's wait
// after Cancel, which stops the listing under way; the peer is the same listing on a task thread
// joined as it comes, the wait before the listing could be stopped. In turns, best of five with
// the spread; each side's outcome checked (ours stopped, the peer's listing whole).
//
// cancelled_listing_bench [folder prefix]   (the folders are made once and kept)
#include "BenchTiming.h"

#include "platform/framework/TaskService.h"
#include "platform/win32/TaskThread.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFolder.h"
#include "platform/win32/WinThread.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kRuns = 5;
constexpr const char* kProgram = "cancelled_listing_bench";

std::string EntryName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%07d", i);
    return name;
}

// Makes the folder of count empty files unless its last one is there already.
void MakeFolder(const std::string& folder, int count) {
    struct stat st;
    if (::stat((folder + "/" + EntryName(count - 1)).c_str(), &st) == 0)
        return;
    ::mkdir(folder.c_str(), 0755);
    for (int i = 0; i < count; ++i) {
        const std::string path = folder + "/" + EntryName(i);
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0)
            BenchFail(kProgram, "cannot make " + path);
        ::close(fd);
    }
}

// Opens a listing of the folder and closes it: the call that hears no token. Its last error, 0
// when the names were all read.
DWORD ListOnce(const std::string& pattern) {
    const CSynchronousIo stoppable; // a listing for a view, as the file list's and the book's
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return GetLastError();
    FindClose(find);
    return 0;
}

// The names a listing gives, "." and ".." left out.
int CountNames(const std::string& pattern) {
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    int count = 0;
    do
        if (std::strcmp(data.cFileName, ".") != 0 && std::strcmp(data.cFileName, "..") != 0)
            ++count;
    while (FindNextFile(find, &data));
    FindClose(find);
    return count;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main(int argc, char** argv) {
    const std::string prefix = argc > 1 ? argv[1] : "/tmp/orvx-cancelled-listing-bench";
    std::printf("The owner's wait once it cancels a task listing a folder (%s)\n",
                bench::LoadNow().c_str());
    std::printf("%10s  %-26s %-26s %s\n", "names", "ours: Cancel, Wait", "peer: the listing joined",
                "ratio");
    for (int count : {10000, 100000, 1000000}) {
        const std::string folder = prefix + "-" + std::to_string(count);
        MakeFolder(folder, count);
        const std::string pattern = folder + "/*";
        if (CountNames(pattern) != count)
            BenchFail(kProgram, "the folder does not list its " + std::to_string(count) + " names");
        bench::RunTimes ours, peer;
        for (int run = 0; run < kRuns; ++run) {
            {
                CTask task;
                std::atomic<bool> started{false};
                std::atomic<DWORD> ended{1};
                if (!task.Start(TaskStart{}, [&](const CancelToken&, CProgressSink*) {
                        started = true;
                        ended = ListOnce(pattern);
                        return 0u;
                    }))
                    BenchFail(kProgram, "no thread");
                while (!started)
                    std::this_thread::yield();
                const auto cancelled = std::chrono::steady_clock::now();
                task.Cancel();
                task.Wait();
                ours.wall.push_back(Seconds(cancelled));
                // A small folder may be read before the cancel lands; a large one must stop.
                if (ended != ERROR_OPERATION_ABORTED && (ended != 0 || count >= 100000))
                    BenchFail(kProgram, "the cancelled listing was not stopped");
            }
            {
                CTaskThread thread;
                std::atomic<bool> started{false};
                std::atomic<DWORD> ended{1};
                if (!thread.Start("orvx-bench", THREAD_PRIORITY_NORMAL, [&] {
                        started = true;
                        ended = ListOnce(pattern);
                    }))
                    BenchFail(kProgram, "no thread");
                while (!started)
                    std::this_thread::yield();
                const auto cancelled = std::chrono::steady_clock::now();
                thread.Join();
                peer.wall.push_back(Seconds(cancelled));
                if (ended != 0)
                    BenchFail(kProgram, "the peer's listing failed");
            }
        }
        std::printf("%10d  %-26s %-26s %.1fx\n", count,
                    bench::RunTimes::Describe(ours.wall).c_str(),
                    bench::RunTimes::Describe(peer.wall).c_str(),
                    ours.BestWall() > 0 ? peer.BestWall() / ours.BestWall() : 0.0);
        std::fflush(stdout);
    }
    return 0;
}
