// Showing the listing benchmarks' folder of 100,000 files in the file list: from the
// UM_SHOW_FOLDER that hands the list a new controller to every row inserted and sorted by name,
// best of five with the spread; checked by the row count and the names in order; and the heap
// bytes the filled list holds per row.
//
// file_list_bench [folder]      (the folder is made when it is not there)
#include "BenchFileList.h"
#include "BenchFolder.h"
#include "BenchTiming.h"

#include "browser/ui/ShellHelpers.h"
#include "platform/framework/WinUser.h"
#include "platform/win32/WinShell.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kEntries = bench::kFolderEntries;
constexpr int kRuns = 5;
constexpr UINT kListId = 1023;

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::string folder = argc > 1 ? argv[1] : "/tmp/orvx-file-list-bench";
    bench::MakeListingFolder(folder, "file_list_bench");

    CFileListCtrl* list = bench::MakeFileList("file_list_bench", kListId);
    HWND owner = ::GetParent(list->m_hWnd);

    std::vector<std::string> expected;
    for (int i = 0; i < kEntries; ++i)
        expected.push_back(bench::FolderEntryName(i));
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    });

    bench::RunTimes times;
    size_t heapPerRow = 0;
    for (int run = 0; run < kRuns; ++run) {
        PIDLIST_ABSOLUTE idList = nullptr;
        if (FAILED(SHParseDisplayName(folder.c_str(), &idList)))
            BenchFail("file_list_bench", "no id list for " + folder);
        CFolderController* controller = CreateFolderController(FOLDER_CONTROLLER_SHELL);
        if (controller == nullptr || !controller->Attach(list->m_hWnd, nullptr, idList, 0))
            BenchFail("file_list_bench", "no controller");
        SHFree(idList);
        // The list of the run before goes first, outside the time.
        list->DeleteAllItems();
        malloc_trim(0);
        size_t heapBefore = HeapInUse();
        bench::TimeInProcess(times, [&] {
            list->SendMessage(UM_SHOW_FOLDER, 0, reinterpret_cast<LPARAM>(controller));
            while (list->CListCtrl::GetItemCount() < kEntries)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        });
        heapPerRow = (HeapInUse() - std::min(HeapInUse(), heapBefore)) / kEntries;
        if (list->CListCtrl::GetItemCount() != kEntries)
            BenchFail("file_list_bench", "rows missing");
        for (int row = 0; row < kEntries; ++row)
            if (expected[static_cast<size_t>(row)] != GetListItemData(list->m_hWnd, row)->name)
                BenchFail("file_list_bench", "row " + std::to_string(row) + " out of order");
    }
    std::printf("file list: %d files from UM_SHOW_FOLDER to all rows sorted\n", kEntries);
    std::printf("  wall %s, CPU %s\n", bench::RunTimes::Describe(times.wall).c_str(),
                bench::RunTimes::Describe(times.cpu).c_str());
    std::printf("  heap held by the filled list: %zu bytes per row\n", heapPerRow);
    list->DestroyWindow();
    delete list;
    DestroyWindow(owner);
    return 0;
}
