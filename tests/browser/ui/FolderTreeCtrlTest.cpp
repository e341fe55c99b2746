// The folder tree over real folders beside a real file list: lazy filling, finding a folder,
// refreshing, the hand-over of folders between tree and list, and a change on disk reaching
// both through the watcher.
#include "browser/ui/FolderTreeCtrl.h"

#include "browser/ui/FileListCtrl.h"
#include "browser/ui/FolderWatcher.h"
#include "browser/ui/ShellHelpers.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>

#include <algorithm>
#include <memory>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {
namespace folder_tree_ctrl_test {

namespace fs = std::filesystem;

constexpr UINT kListId = 1023;

// The condition is checked before the clock and once more at the end, so one that turns true
// during the last pump still counts. It runs at least twice even when true at once and so must
// have no side effects.
bool WaitFor(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    // Pumping in slices of 10 lets messages posted to the windows arrive between two checks; a
    // plain sleep would hold them back until the time ran out.
    while (!done() && timer.elapsed() < ScaledTestTime(milliseconds))
        PumpFor(10);
    return done();
}

class FolderTreeCtrlTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        WNDCLASS windowClass = {};
        windowClass.lpfnWndProc = ReflectingOwnerProc;
        windowClass.lpszClassName = "OrvxTestTreeListOwner";
        WNDCLASS existing;
        // A registered class outlasts the test, so the later tests in the same process find it
        // here and must not register the name again.
        if (!GetClassInfo(nullptr, windowClass.lpszClassName, &existing))
            RegisterClass(&windowClass);
        owner = CreateWindowEx(0, windowClass.lpszClassName, "panes", WS_POPUP | WS_VISIBLE, 0, 0,
                               600, 400, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(owner, nullptr);
        ASSERT_TRUE(list.CreateEx(0, "SysListView32", "", WS_CHILD | WS_VISIBLE, 300, 0, 300, 400,
                                  owner, reinterpret_cast<HMENU>(static_cast<uintptr_t>(kListId))));
        ASSERT_TRUE(list.InitList());
        // The pane is given the list's window handle, so the list has to be created and
        // initialised first.
        pane = std::make_unique<CFolderTreePane>(list.m_hWnd);
        CWnd* parent = CWnd::FromHandle(owner);
        ASSERT_TRUE(pane->Create("Folders", parent, RECT{0, 0, 300, 400}, TRUE, 1003,
                                 WS_CHILD | WS_VISIBLE));
        pane->SetWindowPos(nullptr, 0, 0, 300, 400, SWP_NOZORDER);
        ASSERT_NE(tree().m_hWnd, nullptr);

        // With hidden entries left out, the tree shows two children here (albums, empty) and the
        // list three rows (albums, empty, picture.jpg). The row counts of 3 and 5 in the tests
        // below build on this.
        folder = UniqueTestPath("-tree");
        fs::create_directories(folder / "albums" / "2019");
        fs::create_directories(folder / "albums" / "2020");
        fs::create_directories(folder / "empty");
        fs::create_directories(folder / ".hidden");
        std::ofstream(folder / "picture.jpg") << "x";
    }
    void TearDown() override {
        // These globals outlive the fixture, and one test sets g_listFlags to 0; putting them back
        // keeps the tests independent of their order.
        g_listFlags = LISTFLAG_HIDE_HIDDEN;
        g_watchEnabled = 1;
        // The pane may be missing, because this also runs after a failed assertion in SetUp. It
        // goes before the list whose handle it was given, and the folder is removed after the
        // windows showing it.
        if (pane != nullptr && pane->m_hWnd != nullptr)
            pane->DestroyWindow();
        pane.reset();
        list.DestroyWindow();
        DestroyWindow(owner);
        fs::remove_all(folder);
        FrameworkTest::TearDown();
    }

    CFolderTreeCtrl& tree() { return pane->Tree(); }
    // The path's own text serves as the id list. A null result with expand FALSE only means that
    // the tree has no item for the path yet, not that the folder is missing on disk.
    HTREEITEM Find(const fs::path& path, BOOL expand) {
        return tree().FindItemByPidl(path.c_str(), expand);
    }
    // Lists direct children in the tree's order, so comparing the result checks the sorting too.
    // It is empty both for an item never opened and for one without sub-folders.
    std::vector<std::string> ChildNames(HTREEITEM item) {
        std::vector<std::string> names;
        for (HTREEITEM child = tree().GetChildItem(item); child != nullptr;
             child = tree().GetNextSiblingItem(child))
            names.push_back(tree().GetItemText(child));
        return names;
    }
    // An empty result stands for no controller as well as for a controller without a location; the
    // null check is needed because a string cannot be built from null.
    std::string ListLocation() {
        CFolderController* controller = list.GetController();
        return controller != nullptr && controller->GetLocation() != nullptr
                   ? controller->GetLocation()
                   : "";
    }

    HWND owner = nullptr;
    CFileListCtrl list;
    std::unique_ptr<CFolderTreePane> pane;
    fs::path folder;
};

TEST_F(FolderTreeCtrlTest, TheDesktopHoldsThePlacesAndFoldersFillWhenTheyOpen) {
    HTREEITEM root = tree().GetRootItem();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(tree().GetSelectedItem(), root);
    std::vector<std::string> places = ChildNames(root);
    // The home folder is expected under the last part of its path. HOME must be set, since no path
    // can be built from null.
    EXPECT_NE(std::find(places.begin(), places.end(), fs::path(getenv("HOME")).filename()),
              places.end());
    ASSERT_NE(Find("/", FALSE), nullptr);

    // Nothing below "/" is listed until it is opened; finding with expand opens the way.
    EXPECT_EQ(Find(folder, FALSE), nullptr);
    HTREEITEM item = Find(folder, TRUE);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(tree().GetItemText(item), folder.filename().string());
    EXPECT_EQ(tree().GetChildItem(item), nullptr) << "the folder found is not opened itself";
    tree().Expand(item, TVE_EXPAND);
    EXPECT_EQ(ChildNames(item), (std::vector<std::string>{"albums", "empty"}))
        << "folders only, sorted, hidden ones left out";
    HTREEITEM albums = Find(folder / "albums", FALSE);
    ASSERT_NE(albums, nullptr);
    EXPECT_TRUE(tree().ItemHasChildren(albums)) << "announced before it is listed";
    EXPECT_EQ(tree().GetChildItem(albums), nullptr);
    // Asked while albums has no child items, so the id list is made from the parent and the name,
    // not from an item for 2019.
    IdListPtr idList(tree().GetItemPidl(albums, "2019"));
    EXPECT_STREQ(idList.get(), (folder / "albums" / "2019").c_str());

    tree().Expand(albums, TVE_EXPAND);
    EXPECT_EQ(ChildNames(albums), (std::vector<std::string>{"2019", "2020"}));
    HTREEITEM empty = Find(folder / "empty", TRUE);
    ASSERT_NE(empty, nullptr);
    // Until it is opened, even an empty folder claims children; the claim is withdrawn only when
    // the expansion finds none.
    EXPECT_TRUE(tree().ItemHasChildren(empty));
    tree().Expand(empty, TVE_EXPAND);
    EXPECT_FALSE(tree().ItemHasChildren(empty)) << "opened and found empty";
}

TEST_F(FolderTreeCtrlTest, HiddenFoldersAppearOnlyWhenHiddenEntriesAreShown) {
    // Cleared before the folder is first opened, so that its listing is already made without the
    // filter.
    g_listFlags = 0;
    HTREEITEM item = Find(folder, TRUE);
    ASSERT_NE(item, nullptr);
    tree().Expand(item, TVE_EXPAND);
    EXPECT_EQ(ChildNames(item), (std::vector<std::string>{".hidden", "albums", "empty"}));
}

TEST_F(FolderTreeCtrlTest, ARefreshFollowsTheDiskOnlyUnderItemsOpenedBefore) {
    HTREEITEM item = Find(folder, TRUE);
    ASSERT_NE(item, nullptr);
    tree().Expand(item, TVE_EXPAND);
    HTREEITEM albums = Find(folder / "albums", FALSE);
    ASSERT_NE(albums, nullptr);
    fs::remove(folder / "empty");
    fs::create_directories(folder / "Photos");
    fs::create_directories(folder / "photos");
    fs::create_directories(folder / "albums" / "2021");
    // The changes lie at two depths: the folder was expanded and must follow them, while albums
    // was only announced and must stay unlisted.
    tree().RefreshChildren(nullptr, TRUE);
    EXPECT_EQ(ChildNames(item), (std::vector<std::string>{"albums", "Photos", "photos"}))
        << "gone folders leave, names apart only in case both stay";
    EXPECT_EQ(tree().GetChildItem(albums), nullptr) << "never opened: not listed";
    tree().Expand(albums, TVE_EXPAND);
    EXPECT_EQ(ChildNames(albums), (std::vector<std::string>{"2019", "2020", "2021"}));

    // Through the message the watcher posts: the selected item, here the folder.
    fs::remove_all(folder / "albums" / "2019");
    tree().SelectItem(albums);
    // SendMessage returns after the message is handled, so the children can be compared without a
    // wait.
    tree().SendMessage(UM_REFRESH_TREE, 0, 0);
    EXPECT_EQ(ChildNames(albums), (std::vector<std::string>{"2020", "2021"}));
}

TEST_F(FolderTreeCtrlTest, TreeAndListHandFoldersToEachOther) {
    HTREEITEM item = Find(folder, TRUE);
    ASSERT_NE(item, nullptr);
    tree().SelectItem(item);
    EXPECT_EQ(ListLocation(), folder.string()) << "a selection hands the list a controller";
    // The location changes at once, but the rows arrive only when the listing is filled, which
    // needs messages pumped.
    ASSERT_TRUE(WaitFor([&] { return list.CListCtrl::GetItemCount() == 3; }, 5000));
    EXPECT_TRUE(tree().IsWatching());

    // Opening a folder row: the list keeps its own controller, the tree follows it.
    int row = -1;
    // The row is looked up by name, so the test does not depend on the list's sort order; -1
    // remains when nothing matches.
    for (int r = 0; r < list.CListCtrl::GetItemCount(); ++r)
        if (std::string(GetListItemData(list.m_hWnd, r)->name) == "albums")
            row = r;
    ASSERT_GE(row, 0);
    ASSERT_TRUE(list.GetController()->OpenItem(owner, row));
    CFolderController* opened = list.GetController();
    EXPECT_EQ(ListLocation(), (folder / "albums").string());
    // This test never expands the folder itself, so finding albums with expand FALSE shows that
    // the way to it was opened for the selection.
    HTREEITEM albums = Find(folder / "albums", FALSE);
    ASSERT_NE(albums, nullptr);
    EXPECT_EQ(tree().GetSelectedItem(), albums);
    EXPECT_EQ(list.GetController(), opened) << "the tree handed nothing back";
    // Two moves, desktop to folder and folder to albums, leave two places to go back to.
    EXPECT_EQ(list.BackCount(), 2) << "the desktop, then the folder";

    // Switching watching off stops the watcher; on starts it on the selected folder.
    EXPECT_FALSE(tree().SetWatchEnabled(FALSE));
    EXPECT_FALSE(tree().IsWatching());
    EXPECT_TRUE(tree().SetWatchEnabled(TRUE));
    EXPECT_TRUE(tree().IsWatching());
}

TEST_F(FolderTreeCtrlTest, AChangeOnDiskReachesTheListAndTheTree) {
    HTREEITEM item = Find(folder, TRUE);
    ASSERT_NE(item, nullptr);
    // A refresh passes over items never opened, so without this the new folder would not show up
    // in the tree.
    tree().Expand(item, TVE_EXPAND);
    // Read before the selection starts the watcher; read later, the count could already include
    // the new watches and the wait below would never see it change.
    const int watchesBefore = FolderWatchesOpenedForTesting();
    tree().SelectItem(item);
    // The first listing has to be complete before the disk changes, or it could pick up the new
    // entries itself.
    ASSERT_TRUE(WaitFor([&] { return list.CListCtrl::GetItemCount() == 3; }, 5000));
    // The watcher makes its watches on its own thread: what changes before they stand is the
    // listing's, not the watcher's, to see.
    ASSERT_TRUE(WaitFor([&] { return FolderWatchesOpenedForTesting() != watchesBefore; }, 15000));
    std::ofstream(folder / "new.jpg") << "new";
    fs::create_directories(folder / "fresh");
    std::ofstream(folder / "fresh" / "inside.jpg") << "x";
    // new.jpg and fresh add two rows to the three; inside.jpg lies a level deeper and adds none.
    EXPECT_TRUE(WaitFor([&] { return list.CListCtrl::GetItemCount() == 5; }, 15000));
    // The tree is refreshed by a message of its own, so it gets its own wait after the list's.
    EXPECT_TRUE(WaitFor(
        [&] {
            std::vector<std::string> names = ChildNames(item);
            return std::find(names.begin(), names.end(), "fresh") != names.end();
        },
        5000));
}

} // namespace folder_tree_ctrl_test
} // namespace
