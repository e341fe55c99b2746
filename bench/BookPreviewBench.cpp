// The preview of a chosen folder as a book, for folders of 100,000 (the large-folder journey's)
// and 1,000,000 empty files (ten times; a hundred times would be ten million files, more than a
// test machine's disk holds inodes for in reason): the folder book viewer attached to its pane
// and its pages listed as the program does (a task, the pages taken when its notice comes),
// against the same enumerator walked on the calling thread into the same page records, as the
// book listed its folder before. The two sides in turns, best of five with the spread. Figures:
// the whole time until the book has its pages, and the longest the interface thread was held at
// once (its processor time in the attach, and in each pass of the event loop after it; the other
// side's is its whole walk). Both are checked: the page count, and the same names.
//
// book_preview_bench [folder]      (the folders are made when they are not there)
#include "BenchTiming.h"
#include "BenchWindow.h"

#include "browser/ItemEnumerator.h"
#include "browser/ui/FileListCtrl.h"
#include "core/Arrays.h"
#include "platform/framework/WinUser.h"
#include "platform/framework/WindowWidgets.h"
#include "viewers/ui/FolderViewers.h"
#include "viewers/ui/PageSource.h"
#include "viewers/ui/PageTurnView.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRuns = 5;
constexpr const char* kProgram = "book_preview_bench";

double ThreadCpuSeconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

// A folder of count empty files, made unless its last file is there.
void MakeEmptyFolder(const std::string& folder, int count) {
    struct stat st;
    char name[32];
    std::snprintf(name, sizeof name, "/p%07d.txt", count - 1);
    if (::stat((folder + name).c_str(), &st) == 0)
        return;
    ::mkdir(folder.c_str(), 0755);
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "/p%07d.txt", i);
        const int fd = ::open((folder + name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0)
            BenchFail(kProgram, std::string("cannot make ") + folder + name);
        ::close(fd);
    }
}

std::vector<std::string> SortedNames(const PointerArray* items, int32_t count) {
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const auto* item = reinterpret_cast<const PageItem*>(PointerArrayAt(items, i));
        names.emplace_back(item->path + item->nameOffset);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The walk the book made on the calling thread: the enumerator's files into page records.
std::vector<std::string> WalkInPlace(const std::string& folder) {
    auto* enumerator = new CFolderItemEnumerator(folder.c_str(), 1, 0);
    enumerator->AddRef();
    std::vector<std::string> names;
    const char* path = nullptr;
    int32_t nameOffset = 0;
    ItemFindData data = {};
    while (enumerator->Next(&path, &nameOffset, &data, nullptr) == S_OK) {
        if ((data.findData.dwFileAttributes & (g_listFlags | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
            path == nullptr)
            continue;
        names.emplace_back(path + nameOffset);
    }
    enumerator->Release();
    std::sort(names.begin(), names.end());
    return names;
}

void PreviewFolder(CWnd& host, const std::string& folder, int files) {
    MakeEmptyFolder(folder, files);
    bench::RunTimes ours, oursHeld, peer, peerHeld;
    std::vector<std::string> ourNames, peerNames;
    for (int run = 0; run < kRuns; ++run) {
        double longest = 0;
        bench::TimeInProcess(ours, [&] {
            auto* enumerator = new CFolderItemEnumerator(folder.c_str(), 1, 0);
            enumerator->AddRef(); // the viewer's
            auto* viewer = new CFolderBookViewer(enumerator);
            viewer->AddRef();
            double start = ThreadCpuSeconds();
            if (viewer->Attach(&host) != S_OK || viewer->SetRect(0, 0, 640, 480) != S_OK)
                BenchFail(kProgram, "the book viewer did not attach");
            longest = ThreadCpuSeconds() - start;
            while (viewer->GetPageSource().IsListing()) {
                start = ThreadCpuSeconds();
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
                longest = std::max(longest, ThreadCpuSeconds() - start);
            }
            const CPageSource& source = viewer->GetPageSource();
            if (source.pageCount != files || viewer->GetView()->GetPageCount() != files)
                BenchFail(kProgram, "the book has " + std::to_string(source.pageCount) +
                                        " pages, not " + std::to_string(files));
            if (run == 0)
                ourNames = SortedNames(source.items, source.pageCount);
            viewer->Release();
        });
        oursHeld.wall.push_back(longest);

        double held = 0;
        bench::TimeInProcess(peer, [&] {
            const double start = ThreadCpuSeconds();
            std::vector<std::string> names = WalkInPlace(folder);
            held = ThreadCpuSeconds() - start;
            if (static_cast<int>(names.size()) != files)
                BenchFail(kProgram, "the walk found " + std::to_string(names.size()) + " files");
            if (run == 0)
                peerNames = std::move(names);
        });
        peerHeld.wall.push_back(held);
    }
    if (ourNames != peerNames)
        BenchFail(kProgram, "the book's pages are not the walk's files");
    std::printf("a folder of %d files previewed as a book\n", files);
    std::printf("  until the pages are in: ours %s, in place %s (%s)\n",
                bench::RunTimes::Describe(ours.wall).c_str(),
                bench::RunTimes::Describe(peer.wall).c_str(), bench::LoadNow().c_str());
    std::printf("  the interface thread held at once: ours %s, in place %s\n",
                bench::RunTimes::Describe(oursHeld.wall).c_str(),
                bench::RunTimes::Describe(peerHeld.wall).c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    bench::StartWindowApplication(kProgram);
    const std::string folder = argc > 1 ? argv[1] : "/tmp/orvx-book-preview-bench";
    CWnd host;
    if (!host.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 640, 480,
                       nullptr, nullptr))
        BenchFail(kProgram, "no pane window");
    for (int files : {100000, 1000000})
        PreviewFolder(host, folder + "-" + std::to_string(files), files);
    host.DestroyWindow();
    return 0;
}
