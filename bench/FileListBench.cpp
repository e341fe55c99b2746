// Showing the listing benchmarks' folder of 100,000 files in the file list: from the
// UM_SHOW_FOLDER that hands the list a new controller to every row inserted and sorted by name,
// best of five with the spread; checked by the row count and the names in order; and the heap
// bytes the filled list holds per row.
//
// file_list_bench [folder]      (the folder is made when it is not there)
#include "BenchFolder.h"
#include "BenchTiming.h"

#include "browser/ui/FileListCtrl.h"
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

// The pane's part: the list's notifications go back to the list.
LRESULT OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        LRESULT result = 0;
        if (CWnd* list = CWnd::FromHandlePermanent(header->hwndFrom);
            list != nullptr && list->OnChildNotify(message, wParam, lParam, &result))
            return result;
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::string folder = argc > 1 ? argv[1] : "/tmp/orvx-file-list-bench";
    bench::MakeListingFolder(folder, "file_list_bench");

    WNDCLASS windowClass = {};
    windowClass.lpfnWndProc = OwnerProc;
    windowClass.lpszClassName = "OrvxBenchListOwner";
    RegisterClass(&windowClass);
    HWND owner = CreateWindowEx(0, windowClass.lpszClassName, "pane", WS_POPUP | WS_VISIBLE, 0, 0,
                                400, 600, nullptr, nullptr, nullptr, nullptr);
    auto* list = new CFileListCtrl;
    if (owner == nullptr ||
        !list->CreateEx(0, "SysListView32", "", WS_CHILD | WS_VISIBLE, 0, 0, 400, 600, owner,
                        reinterpret_cast<HMENU>(static_cast<uintptr_t>(kListId))) ||
        !list->InitList())
        BenchFail("file_list_bench", "no list window");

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
