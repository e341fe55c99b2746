// Showing the listing benchmarks' folder of 100,000 files in the file list: from the
// UM_SHOW_FOLDER that hands the list a new controller to every row inserted and sorted by name,
// best of five with the spread; checked by the row count and the names in order; and the heap
// bytes the filled list holds per row.
//
// Then a listing's rows put into the list, for 100,000 (the tests' folders) and 1,000,000 files
// (ten times; a hundred times would be ten million files, more than a test machine's disk holds
// inodes for in reason): the file list taking them in slices as its window runs, against the
// same listing's rows moved into a plain list in one piece and sorted there (the controller's
// MoveItemsToList with LVM_SORTITEMS), the two sides in turns. Figures: the whole time from the
// listing's start to every row in, and the longest the interface thread was held at once (the
// thread's processor time in one pass of the event loop, or in the one piece), best of five with
// the spread; both checked by the rows in order.
//
// And for both, the list reloaded as the folder watcher asks after another program added a file
// and again after it went (listed again on the listing task, merged into the rows in slices):
// the whole time until the rows are right, and the longest the interface thread was held at
// once, best of five with the spread; checked by the new row last, then by the rows in order.
//
// And for both, a click on the Name column's header, which turns the list's order (sorted on the
// interface thread in one piece): the message's time, against std::sort of the same rows' items
// by the same comparison, best of five with the spread; checked by the rows in reverse order.
//
// Then, for N = 1,000, 10,000 and 100,000 rows, two costs of a large selection against a bare
// QListView over a QStandardItemModel doing the same, the two sides in turns from the same start,
// best of five with the spread and the ratio of the best runs:
// - every row of N removed, all of them selected as Ctrl+A leaves them: the list's reload
//   (UM_RELOAD_LIST, the controller's Update, until the rows are gone) after the folder emptied,
//   against removeRows of
//   the N rows; checked by the rows left (none) and, for the list, the items freed;
// - N - 1 steps of Shift+Down from the first row, each a key event as from the keyboard; checked
//   by the rows selected (N) and the current row (the last).
//
// file_list_bench [folder]      (the folders are made when they are not there)
#include "BenchFileList.h"
#include "BenchFolder.h"
#include "BenchTiming.h"

#include "browser/ui/ShellHelpers.h"
#include "platform/framework/WinUser.h"
#include "platform/framework/WindowWidgets.h"
#include "platform/win32/WinShell.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QStandardItemModel>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kEntries = bench::kFolderEntries;
constexpr int kRuns = 5;
constexpr UINT kListId = 1023;
constexpr const char* kProgram = "file_list_bench";

// A folder of count empty files, made unless its last file is there.
void MakeEmptyFolder(const std::string& folder, int count) {
    struct stat st;
    char name[32];
    std::snprintf(name, sizeof name, "/r%06d", count - 1);
    if (::stat((folder + name).c_str(), &st) == 0)
        return;
    ::mkdir(folder.c_str(), 0755);
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "/r%06d", i);
        const int fd = ::open((folder + name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0)
            BenchFail(kProgram, std::string("cannot make ") + folder + name);
        ::close(fd);
    }
}

double ThreadCpuSeconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

// The plain list's own procedure, and whether the listing's notice reached it.
WNDPROC g_plainListProc = nullptr;
bool g_plainListFilled = false;

LRESULT PlainListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == UM_LIST_FILLED) {
        g_plainListFilled = true;
        return 0;
    }
    return CallWindowProc(g_plainListProc, window, message, wParam, lParam);
}

// As ShowFolder, with the longest the interface thread worked in one pass of its event loop.
void ShowFolderHeld(CFileListCtrl* list, const std::string& folder, int rows, double* longest) {
    PIDLIST_ABSOLUTE idList = nullptr;
    if (FAILED(SHParseDisplayName(folder.c_str(), &idList)))
        BenchFail(kProgram, "no id list for " + folder);
    CFolderController* controller = CreateFolderController(FOLDER_CONTROLLER_SHELL);
    if (controller == nullptr || !controller->Attach(list->m_hWnd, nullptr, idList, 0))
        BenchFail(kProgram, "no controller");
    SHFree(idList);
    double start = ThreadCpuSeconds();
    list->SendMessage(UM_SHOW_FOLDER, 0, reinterpret_cast<LPARAM>(controller));
    *longest = ThreadCpuSeconds() - start;
    while (list->CListCtrl::GetItemCount() < rows || list->IsFilling()) {
        start = ThreadCpuSeconds();
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        *longest = std::max(*longest, ThreadCpuSeconds() - start);
    }
}

// The list shows the folder through a new controller: every row in, sorted.
void ShowFolder(CFileListCtrl* list, const std::string& folder, int rows) {
    double longest = 0;
    ShowFolderHeld(list, folder, rows, &longest);
}

// The bare toolkit's list of rows, shown as the file list is.
struct PeerList {
    QStandardItemModel model;
    QListView view;
    explicit PeerList(int rows) {
        for (int row = 0; row < rows; ++row) {
            char name[32];
            std::snprintf(name, sizeof name, "r%06d", row);
            model.appendRow(new QStandardItem(QString::fromLatin1(name)));
        }
        view.setModel(&model);
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        view.setUniformItemSizes(true);
        view.resize(400, 600);
        view.show();
        QApplication::processEvents();
    }
};

// Steps of Shift+Down into a view, each as the keyboard gives it.
void ShiftDown(QWidget* view, int steps) {
    for (int step = 0; step < steps; ++step) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::ShiftModifier);
        QApplication::sendEvent(view, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::ShiftModifier);
        QApplication::sendEvent(view, &release);
    }
}

void PrintPair(const char* what, int rows, const bench::RunTimes& ours,
               const bench::RunTimes& peer) {
    std::printf("%s, %d rows\n", what, rows);
    std::printf("  ours %s  peer %s  ratio %.2f (%s)\n",
                bench::RunTimes::Describe(ours.wall).c_str(),
                bench::RunTimes::Describe(peer.wall).c_str(),
                ours.BestWall() / std::max(peer.BestWall(), 1e-9), bench::LoadNow().c_str());
    std::fflush(stdout);
}

void CheckRowsInOrder(HWND list, int rows, const char* who) {
    if (static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0)) != rows)
        BenchFail(kProgram, std::string(who) + ": rows missing");
    char name[32];
    for (int row = 0; row < rows; ++row) {
        std::snprintf(name, sizeof name, "r%06d", row);
        if (std::strcmp(GetListItemData(list, row)->name, name) != 0)
            BenchFail(kProgram,
                      std::string(who) + ": row " + std::to_string(row) + " out of order");
    }
}

int CompareNamesProc(LPARAM first, LPARAM second, LPARAM sortParam) {
    return reinterpret_cast<CFolderController*>(sortParam)->CompareItems(
        reinterpret_cast<const FileListItem*>(first), reinterpret_cast<const FileListItem*>(second),
        ITEM_KEY_NAME);
}

// Frees the rows' items of a plain list, as the file list does for its own.
void EmptyPlainList(HWND list) {
    const int rows = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
    std::vector<FileListItem*> items;
    for (int row = 0; row < rows; ++row)
        items.push_back(GetListItemData(list, row));
    SendMessage(list, LVM_DELETEALLITEMS, 0, 0);
    for (FileListItem* item : items)
        item->controller->FreeItem(item);
}

// A listing's rows into the file list in slices, against the same rows moved in one piece.
void FillWhole(CFileListCtrl* list, const std::string& folder, int rows) {
    MakeEmptyFolder(folder, rows);
    HWND plain = CreateWindowEx(0, "SysListView32", "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0,
                                400, 600, ::GetParent(list->m_hWnd), nullptr, nullptr, nullptr);
    if (plain == nullptr)
        BenchFail(kProgram, "no plain list");
    LVCOLUMN column = {};
    column.mask = LVCF_WIDTH;
    column.cx = 200;
    SendMessage(plain, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&column));
    g_plainListProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(plain, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PlainListProc)));
    bench::RunTimes ours, oursHeld, peer, peerHeld;
    for (int run = 0; run < kRuns; ++run) {
        list->DeleteAllItems();
        malloc_trim(0);
        double longest = 0;
        bench::TimeInProcess(ours, [&] { ShowFolderHeld(list, folder, rows, &longest); });
        oursHeld.wall.push_back(longest);
        oursHeld.cpu.push_back(longest);
        CheckRowsInOrder(list->m_hWnd, rows, "ours");
        list->DeleteAllItems();
        malloc_trim(0);

        PIDLIST_ABSOLUTE idList = nullptr;
        if (FAILED(SHParseDisplayName(folder.c_str(), &idList)))
            BenchFail(kProgram, "no id list for " + folder);
        std::unique_ptr<CFolderController> controller(
            CreateFolderController(FOLDER_CONTROLLER_SHELL));
        if (controller == nullptr || !controller->Attach(plain, nullptr, idList, 0))
            BenchFail(kProgram, "no controller for the plain list");
        SHFree(idList);
        double held = 0;
        bench::TimeInProcess(peer, [&] {
            controller->Refill(0, nullptr);
            g_plainListFilled = false;
            while (!g_plainListFilled)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const double start = ThreadCpuSeconds();
            (void)controller->MoveItemsToList(nullptr, FALSE, CompareNamesProc,
                                              reinterpret_cast<LPARAM>(controller.get()));
            held = ThreadCpuSeconds() - start;
        });
        peerHeld.wall.push_back(held);
        peerHeld.cpu.push_back(held);
        CheckRowsInOrder(plain, rows, "the plain list");
        controller->StopListing();
        EmptyPlainList(plain);
        malloc_trim(0);
    }
    std::printf("a listing's rows into the list, %d files\n", rows);
    std::printf("  whole: in slices %s  in one piece %s  ratio %.2f\n",
                bench::RunTimes::Describe(ours.wall).c_str(),
                bench::RunTimes::Describe(peer.wall).c_str(),
                ours.BestWall() / std::max(peer.BestWall(), 1e-9));
    std::printf("  longest hold: in slices %s  in one piece %s  ratio %.3f (%s)\n",
                bench::RunTimes::Describe(oursHeld.wall).c_str(),
                bench::RunTimes::Describe(peerHeld.wall).c_str(),
                oursHeld.BestWall() / std::max(peerHeld.BestWall(), 1e-9),
                bench::LoadNow().c_str());
    std::fflush(stdout);
    DestroyWindow(plain);
}

// Sends a reload to the list and runs its event loop until the list has the rows, as a user
// waits for it: the whole time, and the longest the interface thread was held at once (the
// thread's processor time in the message, or in one pass of the event loop).
void ReloadHeld(CFileListCtrl* list, int rows, double* whole, double* longest) {
    const auto begin = std::chrono::steady_clock::now();
    double start = ThreadCpuSeconds();
    list->SendMessage(UM_RELOAD_LIST, 0, 0);
    *longest = ThreadCpuSeconds() - start;
    while (list->CListCtrl::GetItemCount() != rows) {
        start = ThreadCpuSeconds();
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        *longest = std::max(*longest, ThreadCpuSeconds() - start);
    }
    *whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// The list reloaded as the folder watcher asks after another program added a file: the
// controller lists the folder again on its task and merges the listing into the rows in slices.
void ReloadWithOneMore(CFileListCtrl* list, const std::string& folder, int rows) {
    ShowFolder(list, folder, rows);
    const std::string added = folder + "/added";
    bench::RunTimes whole, held, heldGone;
    for (int run = 0; run < kRuns; ++run) {
        const int fd = ::open(added.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0)
            BenchFail(kProgram, "cannot make " + added);
        ::close(fd);
        double wall = 0, longest = 0;
        ReloadHeld(list, rows + 1, &wall, &longest);
        whole.wall.push_back(wall);
        held.wall.push_back(longest);
        if (std::strcmp(GetListItemData(list->m_hWnd, rows)->name, "added") != 0)
            BenchFail(kProgram, "the reload did not add the new file's row last");
        ::unlink(added.c_str());
        ReloadHeld(list, rows, &wall, &longest);
        heldGone.wall.push_back(longest);
        CheckRowsInOrder(list->m_hWnd, rows, "the reload");
    }
    std::printf("a reload after another program added a file, %d rows\n", rows);
    std::printf("  whole %s  longest hold %s; with the file gone again %s (%s)\n",
                bench::RunTimes::Describe(whole.wall).c_str(),
                bench::RunTimes::Describe(held.wall).c_str(),
                bench::RunTimes::Describe(heldGone.wall).c_str(), bench::LoadNow().c_str());
    std::fflush(stdout);
}

// A click on the Name column's header turns the order: the list sorts its rows, against the same
// rows' items sorted by std::sort with the same comparison.
void SortByNameColumn(CFileListCtrl* list, const std::string& folder, int rows) {
    ShowFolder(list, folder, rows);
    NMLISTVIEW click = {};
    click.hdr.hwndFrom = list->m_hWnd;
    click.hdr.idFrom = kListId;
    click.hdr.code = LVN_COLUMNCLICK;
    click.iSubItem = 0;
    bench::RunTimes ours, peer;
    char name[32];
    for (int run = 0; run < kRuns; ++run) {
        // Each click turns the order; the timed one is always the turn to descending.
        bench::TimeInProcess(ours, [&] {
            ::SendMessage(::GetParent(list->m_hWnd), WM_NOTIFY, kListId,
                          reinterpret_cast<LPARAM>(&click));
        });
        std::snprintf(name, sizeof name, "r%06d", rows - 1);
        if (std::strcmp(GetListItemData(list->m_hWnd, 0)->name, name) != 0)
            BenchFail(kProgram, "the click did not turn the order");
        ::SendMessage(::GetParent(list->m_hWnd), WM_NOTIFY, kListId,
                      reinterpret_cast<LPARAM>(&click));
        CheckRowsInOrder(list->m_hWnd, rows, "ours, turned back");

        std::vector<FileListItem*> items;
        items.reserve(static_cast<size_t>(rows));
        for (int row = 0; row < rows; ++row)
            items.push_back(GetListItemData(list->m_hWnd, row));
        CFolderController* controller = items.front()->controller;
        bench::TimeInProcess(peer, [&] {
            std::sort(items.begin(), items.end(),
                      [&](const FileListItem* a, const FileListItem* b) {
                          return controller->CompareItems(a, b, ITEM_KEY_NAME) > 0;
                      });
        });
        if (std::strcmp(items.front()->name, name) != 0)
            BenchFail(kProgram, "the peer's sort did not turn the order");
    }
    PrintPair("the Name column's header clicked (the rows turned, in one piece)", rows, ours, peer);
}

// Every row of the list removed as its folder empties, against the toolkit's removeRows.
void RemoveEveryRow(CFileListCtrl* list, const std::string& folder, int rows) {
    MakeEmptyFolder(folder, rows);
    const std::string away = folder + ".away";
    bench::RunTimes ours, peer;
    for (int run = 0; run < kRuns; ++run) {
        ShowFolder(list, folder, rows);
        list->SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
        list->SetItemState(0, LVIS_FOCUSED, LVIS_FOCUSED);
        // The folder empties: its files move aside, an empty folder takes its place.
        if (::rename(folder.c_str(), away.c_str()) != 0 || ::mkdir(folder.c_str(), 0755) != 0)
            BenchFail(kProgram, "cannot empty " + folder);
        bench::TimeInProcess(ours, [&] {
            double wall = 0, longest = 0;
            ReloadHeld(list, 0, &wall, &longest);
        });
        if (list->CListCtrl::GetItemCount() != 0)
            BenchFail(kProgram, "rows left after the reload");
        if (::rmdir(folder.c_str()) != 0 || ::rename(away.c_str(), folder.c_str()) != 0)
            BenchFail(kProgram, "cannot fill " + folder + " again");

        PeerList bare(rows);
        bare.view.selectAll();
        bench::TimeInProcess(peer, [&] { bare.model.removeRows(0, rows); });
        if (bare.model.rowCount() != 0 || bare.view.selectionModel()->hasSelection())
            BenchFail(kProgram, "the peer kept rows");
    }
    PrintPair("every row removed, all selected", rows, ours, peer);
}

// Shift+Down from the first row to the last, against the same in the toolkit's list.
void ShiftDownToTheEnd(CFileListCtrl* list, const std::string& folder, int rows) {
    MakeEmptyFolder(folder, rows);
    QWidget* view = WidgetFromWindow(list->m_hWnd);
    bench::RunTimes ours, peer;
    for (int run = 0; run < kRuns; ++run) {
        ShowFolder(list, folder, rows);
        list->SetItemState(0, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
        bench::TimeInProcess(ours, [&] { ShiftDown(view, rows - 1); });
        if (static_cast<int>(list->GetSelectedCount()) != rows ||
            list->GetNextItem(-1, LVNI_FOCUSED) != rows - 1)
            BenchFail(kProgram, "the list's selection does not reach the last row");

        PeerList bare(rows);
        bare.view.setCurrentIndex(bare.model.index(0, 0));
        bench::TimeInProcess(peer, [&] { ShiftDown(&bare.view, rows - 1); });
        if (bare.view.selectionModel()->selectedRows().size() != rows ||
            bare.view.currentIndex().row() != rows - 1)
            BenchFail(kProgram, "the peer's selection does not reach the last row");
    }
    PrintPair("Shift+Down from the first row to the last", rows, ours, peer);
}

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
    std::fflush(stdout);

    for (int rows : {100000, 1000000}) {
        FillWhole(list, folder + "-fill-" + std::to_string(rows), rows);
        ReloadWithOneMore(list, folder + "-fill-" + std::to_string(rows), rows);
        SortByNameColumn(list, folder + "-fill-" + std::to_string(rows), rows);
    }

    for (int rows : {1000, 10000, 100000}) {
        const std::string many = folder + "-" + std::to_string(rows);
        RemoveEveryRow(list, many, rows);
        ShiftDownToTheEnd(list, many, rows);
    }
    list->DeleteAllItems();
    list->DestroyWindow();
    delete list;
    DestroyWindow(owner);
    return 0;
}
