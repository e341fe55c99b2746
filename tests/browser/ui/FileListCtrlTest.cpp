// The file list over real folders: rows, sorting, history, selection commands, selected paths,
// renaming and its settings.
#include "browser/ui/FileListCtrl.h"

#include "browser/ui/ShellHelpers.h"
#include "core/FileByteStream.h"
#include "platform/framework/OleDragDrop.h"
#include "platform/framework/ScreenDepth.h"
#include "platform/win32/WinOleMime.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetAccess.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QMimeData>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
namespace file_list_ctrl_test {

namespace fs = std::filesystem;

constexpr UINT kListId = 1023;

void WriteFile(const fs::path& path, size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    out << std::string(bytes, 'x');
}

class FileListCtrlTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        WNDCLASS windowClass = {};
        windowClass.lpfnWndProc = ReflectingOwnerProc;
        windowClass.lpszClassName = "OrvxTestFileListOwner";
        WNDCLASS existing;
        if (!GetClassInfo(nullptr, windowClass.lpszClassName, &existing))
            RegisterClass(&windowClass);
        owner = CreateWindowEx(0, windowClass.lpszClassName, "pane", WS_POPUP | WS_VISIBLE, 0, 0,
                               500, 400, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(owner, nullptr);
        ASSERT_TRUE(list.CreateEx(0, "SysListView32", "", WS_CHILD | WS_VISIBLE, 0, 0, 500, 400,
                                  owner, reinterpret_cast<HMENU>(static_cast<uintptr_t>(kListId))));
        ASSERT_TRUE(list.InitList());

        folder = UniqueTestPath("-filelist");
        fs::create_directories(folder / "sub");
        WriteFile(folder / "b.txt", 300);
        WriteFile(folder / "Z.dat", 10);
        RunToolChecked(Argv{tool::kConvert, "-size", "3x2", "xc:red", (folder / "a.png").string()});
    }
    void TearDown() override {
        SetFileListFrameHooks(nullptr);
        list.DestroyWindow();
        DestroyWindow(owner);
        fs::remove_all(folder);
        FrameworkTest::TearDown();
    }

    // Another file list in the same owner; null when it cannot be made.
    std::unique_ptr<CFileListCtrl> SecondList() {
        auto second = std::make_unique<CFileListCtrl>();
        if (!second->CreateEx(0, "SysListView32", "", WS_CHILD | WS_VISIBLE, 0, 0, 200, 200, owner,
                              reinterpret_cast<HMENU>(static_cast<uintptr_t>(kListId + 1))) ||
            !second->InitList())
            return nullptr;
        return second;
    }
    CFolderController* ControllerFor(const fs::path& path) {
        return Attached(CreateFolderController(FOLDER_CONTROLLER_SHELL), list.m_hWnd, path);
    }
    // The controller attached to a list window at a path; deleted and null on failure.
    static CFolderController* Attached(CFolderController* controller, HWND window,
                                       const fs::path& path) {
        PIDLIST_ABSOLUTE idList = nullptr;
        if (FAILED(SHParseDisplayName(path.c_str(), &idList))) {
            delete controller;
            return nullptr;
        }
        bool attached = controller->Attach(window, nullptr, idList, 0);
        SHFree(idList);
        if (!attached) {
            delete controller;
            return nullptr;
        }
        return controller;
    }
    // Shows a folder as the folder tree would, and waits for its rows.
    void Show(const fs::path& path, int expectedRows) {
        CFolderController* controller = ControllerFor(path);
        ASSERT_NE(controller, nullptr);
        list.SendMessage(UM_SHOW_FOLDER, 0, reinterpret_cast<LPARAM>(controller));
        WaitForRows(expectedRows);
    }
    // The listing shown is a task: its rows come when it ends.
    void WaitForRows(int expectedRows) {
        QElapsedTimer timer;
        timer.start();
        while (list.CListCtrl::GetItemCount() < expectedRows &&
               timer.elapsed() < ScaledTestTime(5000))
            PumpFor(5);
        ASSERT_EQ(list.CListCtrl::GetItemCount(), expectedRows);
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (int row = 0; row < list.CListCtrl::GetItemCount(); ++row)
            names.push_back(GetListItemData(list.m_hWnd, row)->name);
        return names;
    }
    // Pumps messages until the rows are the names in order, as a user waits for a reload to show;
    // false when they are not within the bound.
    bool RowsBecome(const std::vector<std::string>& names) {
        QElapsedTimer timer;
        timer.start();
        while (Names() != names && timer.elapsed() < ScaledTestTime(5000))
            PumpFor(5);
        return Names() == names;
    }
    std::vector<std::string> SelectedNames() const {
        std::vector<std::string> names;
        for (int row = list.GetNextItem(-1, LVNI_SELECTED); row >= 0;
             row = list.GetNextItem(row, LVNI_SELECTED))
            names.push_back(GetListItemData(list.m_hWnd, row)->name);
        return names;
    }
    void Command(UINT id) { list.SendMessage(WM_COMMAND, id); }
    void ClickColumn(int column) {
        NMLISTVIEW click = {};
        click.hdr.hwndFrom = list.m_hWnd;
        click.hdr.idFrom = kListId;
        click.hdr.code = LVN_COLUMNCLICK;
        click.iSubItem = column;
        SendMessage(owner, WM_NOTIFY, kListId, reinterpret_cast<LPARAM>(&click));
    }

    HWND owner = nullptr;
    CFileListCtrl list;
    fs::path folder;
};

TEST_F(FileListCtrlTest, ColumnsSortBothWaysWithFoldersLastWhenDescending) {
    Show(folder, 4);
    EXPECT_EQ(Names(), (std::vector<std::string>{"sub", "a.png", "b.txt", "Z.dat"}));
    EXPECT_EQ(list.GetItemText(0, 1), "") << "a folder shows no size";
    EXPECT_FALSE(list.GetItemText(2, 1).empty());
    EXPECT_FALSE(list.GetItemText(2, 3).empty());
    struct Case {
        int column;
        std::vector<std::string> names;
    };
    const Case kCases[] = {
        {1, {"sub", "Z.dat", "a.png", "b.txt"}}, // size, ascending
        {1, {"b.txt", "a.png", "Z.dat", "sub"}}, // the second click turns it round
        {0, {"sub", "a.png", "b.txt", "Z.dat"}}, // a new column starts ascending
        {0, {"Z.dat", "b.txt", "a.png", "sub"}},
    };
    for (const Case& c : kCases) {
        ClickColumn(c.column);
        EXPECT_EQ(Names(), c.names) << "column " << c.column;
    }
    EXPECT_EQ(list.m_sortAscending, 0);
}

TEST_F(FileListCtrlTest, WhileListingItSaysSoAndTheSortColumnsShadeRunsBelowTheRows) {
    QWidget* widget = WidgetFromWindow(list.m_hWnd);
    auto* view = qobject_cast<QAbstractScrollArea*>(widget);
    ASSERT_NE(view, nullptr);
    QWidget* rows = view->viewport();
    // Dark pixels of the rows' area, by column band: [0] left of the middle, [1] the middle.
    auto darkPixels = [&](const QImage& image, QRect area) {
        int dark = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                dark += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
        return dark;
    };
    CFolderController* controller = ControllerFor(folder);
    ASSERT_NE(controller, nullptr);
    list.SendMessage(UM_SHOW_FOLDER, 0, reinterpret_cast<LPARAM>(controller));
    ASSERT_TRUE(list.IsWaiting());
    QImage waiting = widget->grab().toImage();
    const QPoint origin = rows->mapTo(widget, QPoint(0, 0));
    const QRect middle(origin + QPoint(0, rows->height() / 2 - 10), QSize(rows->width(), 20));
    const QRect top(origin, QSize(rows->width(), 20));
    EXPECT_GT(darkPixels(waiting, middle), 20) << "the waiting text in the middle";
    EXPECT_EQ(darkPixels(waiting, top), 0) << "and nothing else";
    waiting.save(QString::fromStdString(TestTempDir() + "/filelist-waiting.png"));

    QElapsedTimer timer;
    timer.start();
    while (list.CListCtrl::GetItemCount() < 4 && timer.elapsed() < ScaledTestTime(5000))
        PumpFor(5);
    ASSERT_FALSE(list.IsWaiting());
    const COLORREF shade = CFileListCtrl::SortColumnShade();
    ASSERT_NE(shade, GetSysColor(COLOR_WINDOW));
    const QColor shaded(GetRValue(shade), GetGValue(shade), GetBValue(shade));
    const QColor window = QColor(255, 255, 255);
    auto bandColours = [&] {
        const QImage image = widget->grab().toImage();
        std::vector<QColor> colours;
        for (int column = 0; column < 3; ++column) {
            RECT item = {};
            EXPECT_TRUE(list.GetHeaderCtrl().GetItemRect(column, &item));
            colours.push_back(
                image.pixelColor((item.left + item.right) / 2, origin.y() + rows->height() - 4));
        }
        return colours;
    };
    EXPECT_EQ(bandColours(), (std::vector<QColor>{shaded, window, window}));
    ClickColumn(2);
    EXPECT_EQ(bandColours(), (std::vector<QColor>{window, window, shaded}));
    // The rows themselves: the sort column's cells in the shade too.
    const QImage image = widget->grab().toImage();
    RECT type = {};
    list.GetHeaderCtrl().GetItemRect(2, &type);
    EXPECT_EQ(image.pixelColor(type.right - 2, origin.y() + 3), shaded);

    // A palette display gets no shade: neither below the rows nor in them. The list works the
    // shade out again when the system's colours change.
    SetScreenBitsForTesting(8);
    list.SendMessage(WM_SYSCOLORCHANGE);
    EXPECT_EQ(CFileListCtrl::SortColumnShade(), GetSysColor(COLOR_WINDOW));
    list.Invalidate();
    const QImage flat = widget->grab().toImage();
    EXPECT_EQ(bandColours(), (std::vector<QColor>{window, window, window}));
    EXPECT_EQ(flat.pixelColor(type.right - 2, origin.y() + 3), window);
    SetScreenBitsForTesting(16);
    list.SendMessage(WM_SYSCOLORCHANGE);
    EXPECT_EQ(bandColours(), (std::vector<QColor>{window, window, shaded}));
    SetScreenBitsForTesting(0);
    list.SendMessage(WM_SYSCOLORCHANGE);
}

TEST_F(FileListCtrlTest, HistoryKeepsAHundredAndGoesBackAndForward) {
    Show(folder, 4);
    Show(folder / "sub", 0);
    Command(32930); // back
    ASSERT_NO_FATAL_FAILURE(WaitForRows(4));
    EXPECT_EQ(list.ForwardCount(), 1);
    Show(folder / "sub", 0);
    EXPECT_EQ(list.ForwardCount(), 1) << "a new location keeps the forward list";
    for (int i = 0; i < 105; ++i)
        Show(folder / "sub", 0);
    EXPECT_EQ(list.BackCount(), CFileListCtrl::kHistoryLimit);
    Command(32931); // forward returns to the folder that was left by going back
    PumpFor(50);
    EXPECT_EQ(list.ForwardCount(), 0);
    EXPECT_EQ(list.BackCount(), CFileListCtrl::kHistoryLimit);
}

TEST_F(FileListCtrlTest, ALateFilledNoticeIsIgnored) {
    Show(folder, 4);
    CFolderController* current = list.GetController();
    list.SendMessage(UM_LIST_FILLED, current->GetListingNumber() + 1,
                     reinterpret_cast<LPARAM>(current));
    CFolderController* other = ControllerFor(folder);
    list.SendMessage(UM_LIST_FILLED, other->GetListingNumber(), reinterpret_cast<LPARAM>(other));
    delete other;
    EXPECT_EQ(list.CListCtrl::GetItemCount(), 4);
}

// The shell controller, counting the items it frees.
class CountingController : public CFolderController {
public:
    explicit CountingController(int* freed) : m_freed(freed) {}
    void FreeItem(FileListItem* item) override {
        if (item != nullptr)
            ++*m_freed;
        CFolderController::FreeItem(item);
    }

private:
    int* m_freed;
};

TEST_F(FileListCtrlTest, TheRowsItemsAreFreedOnceWhenTheListGoes) {
    // The window destroyed before the object, and the object deleted with its window still
    // there (as a pane's member is, before the pane's window goes).
    for (bool windowFirst : {true, false}) {
        int freed = 0;
        auto* other = new CFileListCtrl;
        ASSERT_TRUE(other->CreateEx(0, "SysListView32", "", WS_CHILD | WS_VISIBLE, 0, 0, 500, 400,
                                    owner,
                                    reinterpret_cast<HMENU>(static_cast<uintptr_t>(kListId + 1))));
        CFolderController* controller =
            Attached(new CountingController(&freed), other->m_hWnd, folder);
        ASSERT_NE(controller, nullptr);
        other->SendMessage(UM_SHOW_FOLDER, 0, reinterpret_cast<LPARAM>(controller));
        QElapsedTimer timer;
        timer.start();
        while (other->CListCtrl::GetItemCount() < 4 && timer.elapsed() < ScaledTestTime(5000))
            PumpFor(5);
        ASSERT_EQ(other->CListCtrl::GetItemCount(), 4);
        EXPECT_EQ(freed, 0);
        if (windowFirst) {
            other->DestroyWindow();
            EXPECT_EQ(freed, 4) << "with the window";
        }
        delete other;
        EXPECT_EQ(freed, 4) << windowFirst;
    }
}

TEST_F(FileListCtrlTest, SelectionCommands) {
    Show(folder, 4);
    struct Case {
        UINT id;
        std::vector<std::string> selected;
    };
    const Case kCases[] = {
        {32918, {"sub", "a.png", "b.txt", "Z.dat"}},
        {32919, {"a.png", "b.txt", "Z.dat"}}, // files, not folders
        {32920, {"a.png"}},                   // images, by their content
        {32921, {"sub", "b.txt", "Z.dat"}},   // inverted
        {32922, {}},
    };
    for (const Case& c : kCases) {
        Command(c.id);
        EXPECT_EQ(SelectedNames(), c.selected) << c.id;
    }
}

TEST_F(FileListCtrlTest, SelectedPathsAreKeptWholePastTheOldLimit) {
    fs::path deep = folder / std::string(200, 'd');
    fs::create_directories(deep);
    std::string name(200, 'f');
    WriteFile(deep / name, 1);
    WriteFile(deep / "g", 1);
    Show(deep, 2);
    EXPECT_EQ(GetSelectedPaths(list.m_hWnd), nullptr) << "nothing selected";
    Command(32918);
    char* paths = GetSelectedPaths(list.m_hWnd);
    ASSERT_NE(paths, nullptr);
    std::string first = paths;
    std::string second = paths + first.size() + 1;
    EXPECT_EQ(first, (deep / name).string());
    EXPECT_GT(first.size(), 400u);
    EXPECT_EQ(second, (deep / "g").string());
    EXPECT_EQ(paths[first.size() + 1 + second.size() + 1], '\0') << "ended by one more NUL";
    std::free(paths);
}

TEST_F(FileListCtrlTest, RenameRefusesForbiddenCharactersAndKeepsTheLabelOnAClash) {
    Show(folder, 4);
    int row = 2; // b.txt
    list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    Command(32914);
    HWND edit = list.GetEditControl();
    ASSERT_NE(edit, nullptr);
    SetWindowText(edit, "");
    TypeText(edit, "n<e>w:\"/\\|*?.txt");
    EXPECT_EQ(WindowText(edit), "new.txt");
    TypeText(edit, std::string(300, 'k'));
    EXPECT_EQ(WindowText(edit).size(), 259u);
    SetWindowText(edit, "new.txt");
    SendMessage(edit, WM_KEYDOWN, VK_RETURN, 1);
    PumpFor(50);
    EXPECT_TRUE(fs::exists(folder / "new.txt"));
    EXPECT_FALSE(fs::exists(folder / "b.txt"));

    // A name that is taken leaves both files and the label as they were.
    row = list.GetNextItem(-1, LVNI_FOCUSED);
    ASSERT_GE(row, 0);
    std::string before = list.GetItemText(row, 0);
    Command(32914);
    edit = list.GetEditControl();
    ASSERT_NE(edit, nullptr);
    SetWindowText(edit, "Z.dat");
    Script().ExpectMessageBox(IDOK); // the controller says the name is taken
    SendMessage(edit, WM_KEYDOWN, VK_RETURN, 1);
    PumpFor(50);
    EXPECT_TRUE(fs::exists(folder / before));
    EXPECT_EQ(fs::file_size(folder / "Z.dat"), 10u);
    EXPECT_EQ(list.GetItemText(row, 0), before);
}

TEST_F(FileListCtrlTest, SettingsRoundTripAndInvalidValuesKeepTheDefaults) {
    std::string path = UniqueTestPath("-settings");
    list.m_columnOrder[0] = 3;
    list.m_columnOrder[3] = 0;
    list.m_sortColumn = 2;
    list.m_sortAscending = 0;
    list.m_viewMode = 3;
    // A width the user dragged while the list shows is saved with it.
    ASSERT_TRUE(list.SetColumnWidth(1, 77));
    {
        CFileByteStream out;
        ASSERT_TRUE(out.Open(path.c_str(), GENERIC_WRITE));
        EXPECT_TRUE(list.SerializeSettings(out));
        EXPECT_EQ(out.Close(), 1);
    }
    EXPECT_EQ(fs::file_size(path), 44u);
    CFileListCtrl read;
    {
        CFileByteStream in;
        ASSERT_TRUE(in.Open(path.c_str(), GENERIC_READ));
        EXPECT_TRUE(read.SerializeSettings(in));
    }
    EXPECT_EQ(std::vector<int>(read.m_columnOrder, read.m_columnOrder + 4),
              (std::vector<int>{3, 1, 2, 0}));
    EXPECT_EQ(read.m_columnWidths[1], 77);
    EXPECT_EQ(read.m_sortColumn, 2);
    EXPECT_EQ(read.m_sortAscending, 0);
    EXPECT_EQ(read.m_viewMode, 3);
    EXPECT_FALSE(read.m_widthsInCharacters);

    // A block the list did not write keeps every default, the widths still in characters: a
    // zero-filled block (a profile that never saved one), the block such a profile saved back
    // (widths of 0 behind a valid order) and one of values out of range.
    struct Case {
        const char* name;
        uint32_t values[11];
    };
    const Case kCases[] = {
        {"zero-filled", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"zero widths saved back", {0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0}},
        {"values out of range", {0, 0, 2, 3, 10, 10, 10, 1000000, 7, 2, 4}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(c.values), sizeof c.values);
        }
        CFileListCtrl defaults;
        {
            CFileByteStream in;
            ASSERT_TRUE(in.Open(path.c_str(), GENERIC_READ));
            EXPECT_TRUE(defaults.SerializeSettings(in));
        }
        EXPECT_EQ(std::vector<int>(defaults.m_columnOrder, defaults.m_columnOrder + 4),
                  (std::vector<int>{0, 1, 2, 3}));
        EXPECT_EQ(std::vector<int>(defaults.m_columnWidths, defaults.m_columnWidths + 4),
                  (std::vector<int>{18, 12, 12, 20}));
        EXPECT_TRUE(defaults.m_widthsInCharacters);
        EXPECT_EQ(defaults.m_sortColumn, 0);
        EXPECT_EQ(defaults.m_sortAscending, 1);
        EXPECT_EQ(defaults.m_viewMode, 1);
    }
    fs::remove(path);
}

// The frame's side, as the main frame will install it: browse mode, and the preview's calls.
struct PreviewLog {
    std::vector<FileListItem*> shown;
    std::vector<std::string> infoTexts;
};
PreviewLog g_preview;

const FileListFrameHooks kBrowseHooks = {
    [] { return TRUE; },
    [] { return FALSE; },
    nullptr,
    [](const char* text) { g_preview.infoTexts.emplace_back(text); },
    [](FileListItem* item, BOOL, char* info, int size) {
        g_preview.shown.push_back(item);
        snprintf(info, static_cast<size_t>(size), "%s", item != nullptr ? item->name : "");
    },
    nullptr,
};

TEST_F(FileListCtrlTest, TheFocusedSelectedRowGoesToThePreviewUntilItsRowGoes) {
    g_preview = PreviewLog{};
    SetFileListFrameHooks(&kBrowseHooks);
    Show(folder, 4);
    // Selected without the focus shows nothing; the focus on a selected row shows it.
    list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_TRUE(g_preview.shown.empty());
    list.SetItemState(2, LVIS_FOCUSED, LVIS_FOCUSED);
    ASSERT_EQ(g_preview.shown.size(), 1u);
    EXPECT_STREQ(g_preview.shown[0]->name, "b.txt");
    EXPECT_EQ(list.GetShownItem(), g_preview.shown[0]);
    EXPECT_EQ(g_preview.infoTexts.back(), "b.txt") << "the viewer's text reaches the status bar";

    // The preview style: the same value does nothing; a change shows a focused folder again.
    list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED); // sub
    size_t before = g_preview.shown.size();
    Command(33008);
    EXPECT_EQ(g_preview.shown.size(), before) << "already a book";
    Command(33007);
    ASSERT_EQ(g_preview.shown.size(), before + 1);
    EXPECT_STREQ(g_preview.shown.back()->name, "sub");
    EXPECT_EQ(g_folderPreviewAsBook, 0);
    Command(33008);

    // The shown row goes with its folder: the preview is cleared.
    Show(folder / "sub", 0);
    EXPECT_EQ(g_preview.shown.back(), nullptr);
    EXPECT_EQ(list.GetShownItem(), nullptr);
}

TEST_F(FileListCtrlTest, ItemsByStateKeepTheRowsThatMatchBothMasks) {
    Show(folder, 4);
    Command(32918); // all selected
    list.SetItemState(2, 0, LVIS_SELECTED);
    struct Case {
        UINT stateMask, stateValue;
        DWORD flagMask, flagValue;
        std::vector<std::string> names;
    };
    const Case kCases[] = {
        {LVIS_SELECTED, LVIS_SELECTED, 0, 0, {"sub", "a.png", "Z.dat"}},
        {LVIS_SELECTED, LVIS_SELECTED, ITEM_FOLDER, 0, {"a.png", "Z.dat"}},
        {LVIS_SELECTED, 0, 0, 0, {"b.txt"}},
        {0, 0, ITEM_FOLDER, ITEM_FOLDER, {"sub"}},
        {LVIS_SELECTED, 0, ITEM_FOLDER, ITEM_FOLDER, {}},
    };
    for (const Case& c : kCases) {
        FileListItem** items = nullptr;
        int count = -1;
        ASSERT_TRUE(list.GetItemsByState(&items, &count, c.stateMask, c.stateValue, c.flagMask,
                                         c.flagValue));
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i)
            names.emplace_back(items[i]->name);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(items == nullptr, c.names.empty());
        std::free(items);
    }
}

TEST_F(FileListCtrlTest, TheOptionsDialogShowsHiddenEntriesAndListsAgain) {
    WriteFile(folder / ".hidden", 1);
    Show(folder, 4);
    ASSERT_EQ(g_listFlags, LISTFLAG_HIDE_HIDDEN);
    auto answer = [](bool check) {
        return [check](ModalRun& run) {
            HWND box = GetDlgItem(run.handle, IDC_FILELIST_SHOW_HIDDEN);
            if ((SendMessage(box, BM_GETCHECK, 0, 0) == BST_CHECKED) != check)
                ClickButton(run.handle, IDC_FILELIST_SHOW_HIDDEN);
            ClickButton(run.handle, IDOK);
        };
    };
    Script().ExpectDialog(IDD_FILELIST_OPTIONS, answer(true));
    Command(32923);
    QElapsedTimer timer;
    timer.start();
    while (list.CListCtrl::GetItemCount() < 5 && timer.elapsed() < ScaledTestTime(5000))
        PumpFor(5);
    EXPECT_EQ(list.CListCtrl::GetItemCount(), 5);
    EXPECT_EQ(g_listFlags, 0u);

    // The box starts checked now; cancelling changes nothing.
    Script().ExpectDialog(IDD_FILELIST_OPTIONS, [](ModalRun& run) {
        EXPECT_EQ(SendMessage(GetDlgItem(run.handle, IDC_FILELIST_SHOW_HIDDEN), BM_GETCHECK, 0, 0),
                  BST_CHECKED);
        ClickButton(run.handle, IDCANCEL);
    });
    Command(32923);
    EXPECT_EQ(g_listFlags, 0u);
    Script().ExpectDialog(IDD_FILELIST_OPTIONS, answer(false));
    Command(32923);
    EXPECT_EQ(g_listFlags, LISTFLAG_HIDE_HIDDEN);
    timer.restart();
    while (list.CListCtrl::GetItemCount() != 4 && timer.elapsed() < ScaledTestTime(5000))
        PumpFor(5);
    EXPECT_EQ(list.CListCtrl::GetItemCount(), 4);
    g_listFlags = LISTFLAG_HIDE_HIDDEN;
}

// Another program drags file URIs over the list's widget and drops them.
Qt::DropAction DropOnto(QWidget* widget, const std::string& uriList,
                        Qt::KeyboardModifiers modifiers) {
    QMimeData mime;
    mime.setData(MIME_URI_LIST, QByteArray::fromStdString(uriList));
    // Below the rows: the list's own folder.
    QPoint point(400, 300);
    Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(point, offered, &mime, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(widget, &enter);
    if (!enter.isAccepted())
        return Qt::IgnoreAction;
    QDragMoveEvent move(point, offered, &mime, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(widget, &move);
    if (!move.isAccepted()) {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(widget, &leave);
        return Qt::IgnoreAction;
    }
    QDropEvent drop(QPointF(point), offered, &mime, Qt::NoButton, modifiers);
    QCoreApplication::sendEvent(widget, &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

// A drop or a watcher's notice may ask for a reload after the listing thread has ended but
// before its notice is handled: the rows come once, and the reload still happens.
TEST_F(FileListCtrlTest, AReloadWhileAListingIsOnItsWayAddsNoRowTwice) {
    CFolderController* controller = ControllerFor(folder);
    ASSERT_NE(controller, nullptr);
    list.SendMessage(UM_SHOW_FOLDER, 0, reinterpret_cast<LPARAM>(controller));
    // The listing of four entries ends; its notice waits in the queue, as nothing is pumped.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    WriteFile(folder / "late.png", 3);
    list.SendMessage(UM_RELOAD_LIST, 0, 0);
    QElapsedTimer timer;
    timer.start();
    while (list.CListCtrl::GetItemCount() < 5 && timer.elapsed() < ScaledTestTime(5000))
        PumpFor(5);
    PumpFor(50);
    std::vector<std::string> names = Names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Z.dat", "a.png", "b.txt", "late.png", "sub"}));
}

// A refresh (the watcher's, after another program renamed a file) keeps a rename that runs on
// another row: the row being renamed is followed wherever the refresh moves it, and rows the
// refresh adds go to the end, sorted list or not, until the list sorts again. When the row itself
// goes, the rename is cancelled, as the system's list does.
TEST_F(FileListCtrlTest, ARenameOutlivesARefreshOfOtherRowsWhoseNewRowsGoLast) {
    Show(folder, 4);
    EXPECT_EQ(Names(), (std::vector<std::string>{"sub", "a.png", "b.txt", "Z.dat"}));
    list.SetFocus();
    list.SetItemState(2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    Command(ID_LIST_RENAME);
    HWND edit = list.GetEditControl();
    ASSERT_NE(edit, nullptr);
    SetWindowText(edit, "renamed.txt");
    // Another program renames the row above and adds a file; the reload merges both.
    fs::rename(folder / "a.png", folder / "y.png");
    WriteFile(folder / "c.txt", 1);
    list.SendMessage(UM_RELOAD_LIST, 0, 0);
    EXPECT_TRUE(RowsBecome({"sub", "b.txt", "Z.dat", "c.txt", "y.png"})) << "new rows at the end";
    ASSERT_EQ(list.GetEditControl(), edit) << "the rename still runs";
    SendMessage(edit, WM_KEYDOWN, VK_RETURN, 1);
    PumpFor(50);
    EXPECT_TRUE(fs::exists(folder / "renamed.txt"));
    EXPECT_FALSE(fs::exists(folder / "b.txt"));
    EXPECT_TRUE(fs::exists(folder / "c.txt")) << "no other row was renamed";
    EXPECT_TRUE(fs::exists(folder / "y.png"));

    // The row being renamed goes: its rename ends unapplied, and no other entry takes the name.
    const int row = list.GetNextItem(-1, LVNI_FOCUSED);
    ASSERT_GE(row, 0);
    const std::string name = list.GetItemText(row, 0);
    Command(ID_LIST_RENAME);
    edit = list.GetEditControl();
    ASSERT_NE(edit, nullptr);
    SetWindowText(edit, "other.txt");
    fs::remove(folder / name);
    list.SendMessage(UM_RELOAD_LIST, 0, 0);
    EXPECT_TRUE(RowsBecome({"sub", "Z.dat", "c.txt", "y.png"}));
    EXPECT_EQ(list.GetEditControl(), nullptr);
    EXPECT_FALSE(IsWindow(edit));
    EXPECT_FALSE(fs::exists(folder / "other.txt"));
}

// A reload of a folder of a hundred thousand files, as the folder watcher asks after another
// program changed it: the window answers all along (the listing and its merge held it for half
// a second in one piece), and the rows come right afterwards: the gone file's row goes, the grown
// file's row gets its new size, the new files' rows come last, and the selection and the focus
// stay on their rows. A second notice while the first reload runs is not lost.
TEST_F(FileListCtrlTest, TheWindowAnswersWhileALargeFolderReloads) {
    constexpr int kFiles = 100000;
    const fs::path many = UniqueTestPath("-filelist-reload");
    fs::create_directories(many);
    std::vector<std::string> names;
    for (int i = 0; i < kFiles; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "r%06d", i);
        const int fd = ::open((many / name).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0) << name;
        ::close(fd);
        names.push_back(name);
    }
    list.m_sortColumn = 0;
    list.m_sortAscending = 1;
    CFolderController* controller = ControllerFor(many);
    ASSERT_NE(controller, nullptr);
    list.SendMessage(UM_SHOW_FOLDER, 0, reinterpret_cast<LPARAM>(controller));
    QElapsedTimer timer;
    timer.start();
    while ((list.CListCtrl::GetItemCount() < kFiles || list.IsFilling()) &&
           timer.elapsed() < ScaledTestTime(30000))
        PumpFor(5);
    ASSERT_EQ(Names(), names);
    for (int row : {10, 500, 70000})
        list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    list.SetItemState(500, LVIS_FOCUSED, LVIS_FOCUSED);

    WriteFile(many / names[500], 12);
    fs::remove(many / names[20]);
    WriteFile(many / "added-first", 1);
    std::vector<std::string> expected = names;
    expected.erase(expected.begin() + 20);
    expected.push_back("added-first");
    expected.push_back("added-second");

    // Every message and every pass of the event loop returns within the bound.
    qint64 longest = 0;
    timer.restart();
    list.SendMessage(UM_RELOAD_LIST, 0, 0);
    longest = std::max(longest, timer.elapsed());
    WriteFile(many / "added-second", 1);
    timer.restart();
    list.SendMessage(UM_RELOAD_LIST, 0, 0);
    longest = std::max(longest, timer.elapsed());
    // Settled once no reload runs and the last row is the second new file: reading every row's
    // name after each pass would cost the test more than the reload costs the list.
    auto settled = [&] {
        const int rows = list.CListCtrl::GetItemCount();
        return !controller->IsReloading() && rows == static_cast<int>(expected.size()) &&
               expected.back() == GetListItemData(list.m_hWnd, rows - 1)->name;
    };
    QElapsedTimer whole;
    whole.start();
    while (!settled() && whole.elapsed() < ScaledTestTime(30000)) {
        timer.restart();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longest = std::max(longest, timer.elapsed());
    }
    EXPECT_LT(longest, ScaledTestTime(150)) << "the reload held the window " << longest << " ms";
    ASSERT_EQ(Names(), expected);
    EXPECT_EQ(GetListItemData(list.m_hWnd, 499)->size, 12u) << "the grown file's row";
    EXPECT_EQ(SelectedNames(), (std::vector<std::string>{names[10], names[500], names[70000]}));
    EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), 499);
    fs::remove_all(many);
}

// A long listing's rows go into the list a slice at a time, the window's messages running
// between them: the first slice already shows the first rows in the list's order (the listing
// sorted them on its own thread), a column clicked while they come orders them all in the end,
// and a folder shown meanwhile takes the list over.
TEST_F(FileListCtrlTest, ALongListingsRowsComeInSlicesInTheListsOrder) {
    constexpr int kFiles = 60000;
    const fs::path many = UniqueTestPath("-filelist-many");
    fs::create_directories(many);
    std::vector<std::string> bySizeDown(kFiles);
    std::vector<std::string> byName;
    for (int i = 0; i < kFiles; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%05d", i);
        // Sizes all differ and run against the names; the files are sparse.
        const int size = (i * 7919) % kFiles;
        std::ofstream(many / name).close();
        fs::resize_file(many / name, static_cast<uintmax_t>(size));
        bySizeDown[static_cast<size_t>(kFiles - 1 - size)] = name;
        byName.push_back(name);
    }
    std::vector<std::string> bySizeUp(bySizeDown.rbegin(), bySizeDown.rend());

    struct Case {
        const char* what;
        int column;
        int ascending;
        int clickedMidway; // -1: none
        const std::vector<std::string>* order;
    };
    const Case kCases[] = {
        {"by size, largest first", 1, 0, -1, &bySizeDown},
        {"by name, size clicked midway", 0, 1, 1, &bySizeUp},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        list.m_sortColumn = c.column;
        list.m_sortAscending = c.ascending;
        CFolderController* controller = ControllerFor(many);
        ASSERT_NE(controller, nullptr);
        list.SendMessage(UM_SHOW_FOLDER, 0, reinterpret_cast<LPARAM>(controller));
        QElapsedTimer timer;
        timer.start();
        while (list.CListCtrl::GetItemCount() == 0 && timer.elapsed() < ScaledTestTime(20000))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const int first = list.CListCtrl::GetItemCount();
        ASSERT_GT(first, 0);
        EXPECT_LT(first, kFiles) << "every row went in at once";
        const std::vector<std::string> shown = Names();
        if (c.clickedMidway < 0) {
            EXPECT_TRUE(std::equal(shown.begin(), shown.end(), c.order->begin()))
                << "the first slice is not the first rows in order";
        } else {
            ClickColumn(c.clickedMidway);
        }
        while (list.CListCtrl::GetItemCount() < kFiles && timer.elapsed() < ScaledTestTime(20000))
            PumpFor(5);
        EXPECT_EQ(Names(), *c.order);
    }

    // Another folder shown while the rows come: its rows alone, and the slices stop.
    CFolderController* controller = ControllerFor(many);
    ASSERT_NE(controller, nullptr);
    list.SendMessage(UM_SHOW_FOLDER, 0, reinterpret_cast<LPARAM>(controller));
    QElapsedTimer timer;
    timer.start();
    while (list.CListCtrl::GetItemCount() == 0 && timer.elapsed() < ScaledTestTime(20000))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ASSERT_LT(list.CListCtrl::GetItemCount(), kFiles);
    Show(folder, 4);
    PumpFor(100);
    EXPECT_EQ(Names(), (std::vector<std::string>{"sub", "Z.dat", "a.png", "b.txt"}));
    fs::remove_all(many);
}

std::atomic<bool> g_sentinelGone{false};
std::atomic<bool> g_listingStarted{false};
std::atomic<int> g_listingSawMembers{-1}; // 1 intact, 0 gone, -1 not yet told
// When set, the listing does not hear its token, as inside the read of a folder of millions of
// names, and ends only once g_listingReleased is set.
std::atomic<bool> g_listingDeaf{false};
std::atomic<bool> g_listingReleased{false};

// A controller of a kind with no destructor of its own: its listing reads a member of its own
// until it is told to stop, and a little after.
class CSlowListingController : public CFolderController {
public:
    struct Sentinel {
        ~Sentinel() { g_sentinelGone = true; }
    };
    BOOL EnumItems(PointerArray*, DWORD, const StringList*) override {
        g_listingStarted = true;
        while (g_listingDeaf ? !g_listingReleased : !ListingToken().IsCancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        g_listingSawMembers = g_sentinelGone ? 0 : 1;
        return FALSE;
    }
    Sentinel sentinel;
};

// A list that goes while its controller lists stops the listing before the controller goes, so
// that a kind of controller needs no stop of its own.
TEST_F(FileListCtrlTest, AListGoingWhileItsControllerListsStopsTheListingFirst) {
    g_sentinelGone = false;
    g_listingStarted = false;
    g_listingSawMembers = -1;
    std::unique_ptr<CFileListCtrl> second = SecondList();
    ASSERT_NE(second, nullptr);
    CFolderController* slow = Attached(new CSlowListingController, second->m_hWnd, folder);
    ASSERT_NE(slow, nullptr);
    second->SendMessage(UM_SHOW_FOLDER, 0, reinterpret_cast<LPARAM>(slow));
    for (int i = 0; i < 1000 && !g_listingStarted; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(g_listingStarted);
    second->DestroyWindow();
    second.reset();
    EXPECT_TRUE(g_sentinelGone);
    EXPECT_EQ(g_listingSawMembers.load(), 1) << "the listing outlived its controller's members";
}

// Leaving a folder whose listing cannot hear its stop does not wait for it: the controller goes
// into the history with its listing still running, and that listing still ends before the
// controller goes with the list.
TEST_F(FileListCtrlTest, LeavingAFolderWhoseListingCannotStopAtOnceDoesNotWaitForIt) {
    g_sentinelGone = false;
    g_listingStarted = false;
    g_listingSawMembers = -1;
    g_listingDeaf = true;
    g_listingReleased = false;
    std::unique_ptr<CFileListCtrl> second = SecondList();
    ASSERT_NE(second, nullptr);
    CFolderController* slow = Attached(new CSlowListingController, second->m_hWnd, folder);
    ASSERT_NE(slow, nullptr);
    second->SendMessage(UM_SHOW_FOLDER, 0, reinterpret_cast<LPARAM>(slow));
    for (int i = 0; i < 1000 && !g_listingStarted; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(g_listingStarted);
    // The listing ends on its own after a while, whether the list waits for it or not.
    std::thread release([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ScaledTestTime(2000)));
        g_listingReleased = true;
    });
    CFolderController* next =
        Attached(CreateFolderController(FOLDER_CONTROLLER_SHELL), second->m_hWnd, folder / "sub");
    ASSERT_NE(next, nullptr);
    QElapsedTimer timer;
    timer.start();
    second->SendMessage(UM_SHOW_FOLDER, 0, reinterpret_cast<LPARAM>(next));
    EXPECT_LT(timer.elapsed(), ScaledTestTime(300)) << "leaving the folder waited for its listing";
    EXPECT_EQ(second->BackCount(), 1);
    second->DestroyWindow();
    second.reset();
    release.join();
    g_listingDeaf = false;
    EXPECT_TRUE(g_sentinelGone);
    EXPECT_EQ(g_listingSawMembers.load(), 1) << "the listing outlived its controller's members";
}

TEST_F(FileListCtrlTest, FilesDroppedOnTheListAreCopiedOrMovedIntoItsFolder) {
    ASSERT_TRUE(list.IsDropTargetRegistered());
    // Qt hands a drag over a list to the widget that shows its rows.
    auto* view = qobject_cast<QAbstractScrollArea*>(WidgetFromWindow(list.m_hWnd));
    ASSERT_NE(view, nullptr);
    QWidget* widget = view->viewport();
    EXPECT_TRUE(widget->acceptDrops());
    fs::path source = UniqueTestPath("-dropsource");
    fs::create_directories(source);
    WriteFile(source / "copied.jpg", 7);
    WriteFile(source / "moved.jpg", 9);
    std::string copied = FileUriFromPath((source / "copied.jpg").c_str()) + "\r\n";
    std::string moved = FileUriFromPath((source / "moved.jpg").c_str()) + "\r\n";

    EXPECT_EQ(DropOnto(widget, copied, Qt::ControlModifier), Qt::IgnoreAction)
        << "no folder shown yet";
    Show(folder / "sub", 0);
    EXPECT_EQ(DropOnto(widget, copied, Qt::ControlModifier), Qt::CopyAction);
    EXPECT_EQ(DropOnto(widget, moved, Qt::NoModifier), Qt::MoveAction);
    EXPECT_EQ(fs::file_size(folder / "sub" / "copied.jpg"), 7u);
    EXPECT_TRUE(fs::exists(source / "copied.jpg"));
    EXPECT_EQ(fs::file_size(folder / "sub" / "moved.jpg"), 9u);
    EXPECT_FALSE(fs::exists(source / "moved.jpg"));
    PumpFor(100);
    EXPECT_EQ(Names(), (std::vector<std::string>{"copied.jpg", "moved.jpg"}))
        << "the list shows what came";

    fs::remove_all(source);
}

} // namespace file_list_ctrl_test
} // namespace
