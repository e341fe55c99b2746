// The icon list of a folder without a path, on the desktop (the one such folder here): its rows
// when ShowFolder returns, hidden places among them, a second folder shown in the same window,
// and opening the focused row by Enter and by a double click.
#include "browser/ui/FolderItemListCtrl.h"

#include "browser/ui/FileListCtrl.h"
#include "browser/ui/ShellHelpers.h"
#include "tests/browser/ui/DesktopPlaces.h"
#include "tests/browser/ui/ListHarness.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/WidgetAccess.h"

#include <QCoreApplication>
#include <QListView>
#include <QMouseEvent>

#include <set>
#include <string>
#include <vector>

namespace {
namespace folder_item_list_ctrl_test {

// Keeps the location of every folder an opened row hands to the list.
class COpeningList : public CFolderItemListCtrl {
    DECLARE_MESSAGE_MAP()
public:
    std::vector<std::string> opened;

protected:
    LRESULT OnOpened(WPARAM wParam, LPARAM lParam) {
        opened.emplace_back(reinterpret_cast<CFolderController*>(lParam)->GetFileSystemPath());
        return OnShowFolder(wParam, lParam);
    }
};

BEGIN_MESSAGE_MAP(COpeningList, CFolderItemListCtrl)
ON_MESSAGE(UM_SHOW_FOLDER, OnOpened)
END_MESSAGE_MAP()

class FolderItemListCtrlTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        ASSERT_TRUE(host.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                                  nullptr));
    }
    void TearDown() override {
        list.DestroyWindow();
        host.DestroyWindow();
        FrameworkTest::TearDown();
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (int row = 0; row < list.CListCtrl::GetItemCount(); ++row)
            names.push_back(list.GetItemText(row, 0));
        return names;
    }

    DesktopPlaces desktop{1};
    CWnd host;
    COpeningList list;
};

TEST_F(FolderItemListCtrlTest, TheDesktopIsListedAsLargeIconsWithItsHiddenPlaces) {
    ASSERT_TRUE(list.ShowFolder(&host, 1001, ""));
    EXPECT_EQ(GetDlgItem(host.m_hWnd, 1001), list.m_hWnd);
    const DWORD style = static_cast<DWORD>(GetWindowLongPtr(list.m_hWnd, GWL_STYLE));
    EXPECT_EQ(style & LVS_TYPEMASK, LVS_ICON);
    EXPECT_NE(style & LVS_SHOWSELALWAYS, 0u);
    EXPECT_EQ(GetWindowLongPtr(list.m_hWnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
    EXPECT_EQ(list.SendMessage(LVM_GETIMAGELIST, LVSIL_NORMAL),
              reinterpret_cast<LRESULT>(GetSystemImageList(FALSE)));
    EXPECT_NE(qobject_cast<QListView*>(WidgetFromWindow(list.m_hWnd)), nullptr);

    // In place: the rows are there as the call returns, in name order, the hidden home too.
    EXPECT_EQ(Names(), (std::vector<std::string>{".home", "/", "disc0"}));
    FileListItem* home = GetListItemData(list.m_hWnd, 0);
    ASSERT_NE(home, nullptr);
    EXPECT_NE(home->flags & ITEM_HIDDEN, 0u);
    EXPECT_EQ(home->controller, list.GetController());

    // The file list's default leaves the hidden home out of the same desktop.
    ListHarness fileList;
    CFolderController* controller = fileList.Attach("");
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(fileList.List(controller, g_listFlags));
    EXPECT_EQ(fileList.RowCount(), 2);
}

TEST_F(FolderItemListCtrlTest, ASecondFolderReplacesTheFirstsRowsAndController) {
    ASSERT_TRUE(list.ShowFolder(&host, 1001, ""));
    CFolderController* first = list.GetController();
    HWND window = list.m_hWnd;
    // A second volume appears; showing the desktop again lists it anew in the same window.
    desktop.AddVolume("more");
    ASSERT_TRUE(list.ShowFolder(&host, 1001, ""));
    EXPECT_EQ(list.m_hWnd, window);
    CFolderController* second = list.GetController();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Names(), (std::vector<std::string>{".home", "/", "disc0", "more"}));
    std::set<CFolderController*> owners;
    for (int row = 0; row < list.CListCtrl::GetItemCount(); ++row)
        owners.insert(GetListItemData(list.m_hWnd, row)->controller);
    EXPECT_EQ(owners, std::set<CFolderController*>{second});
    (void)first; // freed with its rows before it went; the sanitizer build sees any use after

    // A location that cannot be attached leaves no rows.
    EXPECT_FALSE(list.ShowFolder(&host, 1001, "not/absolute"));
    EXPECT_EQ(list.CListCtrl::GetItemCount(), 0);
}

TEST_F(FolderItemListCtrlTest, EnterAndADoubleClickOpenTheFocusedSelectedRow) {
    ASSERT_TRUE(list.ShowFolder(&host, 1001, ""));
    list.SetWindowPos(nullptr, 0, 0, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
    // Nothing focused and selected: nothing opens.
    list.SendMessage(WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_TRUE(list.opened.empty());

    list.SetItemState(2, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    list.SendMessage(WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_EQ(list.opened.size(), 1u);
    EXPECT_EQ(list.opened[0], desktop.root + "/disc0");

    auto* view = qobject_cast<QListView*>(WidgetFromWindow(list.m_hWnd));
    ASSERT_NE(view, nullptr);
    view->doItemsLayout();
    const QPoint icon = view->visualRect(view->model()->index(1, 0)).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                              QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, icon, view->viewport()->mapToGlobal(icon), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &click);
    }
    ASSERT_EQ(list.opened.size(), 2u);
    EXPECT_EQ(list.opened[1], "/");
    // The rows and the list's own controller stay: the opened folders' controllers were
    // taken over and deleted.
    EXPECT_EQ(list.CListCtrl::GetItemCount(), 3);
}

} // namespace folder_item_list_ctrl_test
} // namespace
