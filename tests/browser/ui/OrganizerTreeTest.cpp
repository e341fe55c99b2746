// The organizer tree and pane over a real catalogue beside a real file list, and the clean-up
// dialog's folder tree: loading, the fixed items, commands and their states, the context menu's
// end, category drags and file drops through the drop target, the category dialog through the
// dialog hook, and the check marks of the clean-up tree.
#include "browser/ui/OrganizerPane.h"

#include "browser/Catalog.h"
#include "browser/CatalogRecords.h"
#include "browser/DropObjects.h"
#include "browser/OrganizerLinks.h"
#include "browser/ui/CatalogCleanupDlg.h"
#include "browser/ui/CatalogFolderController.h"
#include "browser/ui/CategoryDlg.h"
#include "browser/ui/FileListCtrl.h"
#include "core/AppServices.h"
#include "platform/framework/ContextMenuManager.h"
#include "platform/win32/WinGlobalMemory.h"
#include "platform/win32/WinOleMime.h"
#include "platform/win32/WinShell.h"
#include "resources/ResourceIds.h"
#include "tests/browser/CatalogTestSupport.h"
#include "tests/browser/ui/TreeItemSupport.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetAccess.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace organizer_tree_test {

namespace fs = std::filesystem;

// Fixture with a real catalogue file, a folder of three pictures and an owner window whose right
// half is the file list; the pane takes the left half once MakePane is called. Tests add their
// category rows first, because the tree reads them while the pane is made; a row inserted later
// shows only after RefreshCategoryItems. Results are then checked twice, in the rows through Query
// and in the tree through Texts.
class OrganizerTreeTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        // The string source is in place only while the catalogue is opened and is taken off
        // straight afterwards, so the tests themselves run without one.
        SetAppStringSource(TestStringSource);
        m_catalogPath = UniqueTestPath(".dbf");
        ASSERT_EQ(OpenCatalog(&m_catalog, m_catalogPath.c_str()), 0u);
        SetAppStringSource(nullptr);
        // The catalogue's default categories are not the test's.
        Exec("DELETE FROM qzCategory");
        m_folder = UniqueTestPath("-organizer");
        // The folders have to exist before the files, as an ofstream creates no directories. The
        // files lie at three depths, so a test can tell whether a command went down into
        // subfolders.
        fs::create_directories(m_folder / "trip" / "day1");
        for (const char* name : {"a.jpg", "trip/b.jpg", "trip/day1/c.jpg"})
            std::ofstream(m_folder / name) << name;
        WNDCLASS windowClass = {};
        windowClass.lpfnWndProc = ReflectingOwnerProc;
        windowClass.lpszClassName = "OrvxTestOrganizerOwner";
        WNDCLASS existing;
        // SetUp runs once for each test, while a window class stays registered for the life of the
        // process. Asking first keeps a second test in the same process from registering the name
        // again.
        if (!GetClassInfo(nullptr, windowClass.lpszClassName, &existing))
            RegisterClass(&windowClass);
        // The owner sits at the screen's origin and is 600 wide: 0 to 300 for the pane, 300 to 600
        // for the list.
        m_owner = CreateWindowEx(0, windowClass.lpszClassName, "organizer", WS_POPUP | WS_VISIBLE,
                                 0, 0, 600, 400, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_owner, nullptr);
        ASSERT_TRUE(m_list.CreateEx(0, "SysListView32", "", WS_CHILD | WS_VISIBLE, 300, 0, 300, 400,
                                    m_owner, reinterpret_cast<HMENU>(1023)));
        ASSERT_TRUE(m_list.InitList());
        GetContextMenuManager()->AddMenu("Category", IDR_CATEGORY_MENU);
        GetContextMenuManager()->AddMenu("Rating", IDR_RATING_MENU);
    }
    // Windows go before what they use: the pane's window before its object, the children before
    // the owner, and the application's catalogue pointer is cleared before the connection closes.
    // The pane is missing in tests that never call MakePane, hence the null check.
    void TearDown() override {
        if (m_pane != nullptr && m_pane->m_hWnd != nullptr)
            m_pane->DestroyWindow();
        m_pane.reset();
        m_list.DestroyWindow();
        DestroyWindow(m_owner);
        SetAppCatalog(nullptr);
        CloseCatalog(m_catalog);
        fs::remove_all(m_folder);
        FrameworkTest::TearDown();
    }

    // A failed ASSERT here leaves only Exec, not the calling test, which goes on with the failure
    // recorded.
    void Exec(const std::string& sql) {
        ASSERT_EQ(sqlite3_exec(m_catalog, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sql;
    }
    // Runs the SQL with the sqlite3 tool on a copy of the catalogue, so it sees what was really
    // written and not the state of the test's own connection. Each row comes back as a line with
    // its newline, such as "a.jpg|3\n" where the SQL joins two columns itself; no rows give an
    // empty string.
    std::string Query(const std::string& sql) {
        std::string output;
        EXPECT_EQ(RunSqliteTool(PlainCopy(m_catalogPath), sql, output), 0) << output;
        return output;
    }
    // Inserts a row straight into the catalogue, past any tree. A parent of -1 means the top
    // level, and 7 is the icon stored with the row.
    int64_t Category(int64_t parent, const char* name) {
        int64_t row = -1;
        EXPECT_EQ(InsertCategoryRow(&row, m_catalog, parent, 7, name), 0u);
        return row;
    }
    // The pane with its tree, made as the frame makes it.
    void MakePane(sqlite3* catalog) {
        // The pane is given no catalogue of its own, so the application's has to be set before
        // Create. With nullptr the tree comes up empty and takes no drops.
        SetAppCatalog(catalog);
        m_pane = std::make_unique<COrganizerPane>(m_list.m_hWnd);
        ASSERT_TRUE(m_pane->Create("Organizer", CWnd::FromHandle(m_owner), RECT{0, 0, 300, 400},
                                   TRUE, ID_PANE_ORGANIZER_TEST, WS_CHILD | WS_VISIBLE));
        m_pane->SetWindowPos(nullptr, 0, 0, 300, 400, SWP_NOZORDER);
    }
    COrganizerTreeCtrl& Tree() { return m_pane->Tree(); }
    HTREEITEM Child(HTREEITEM parent, const std::string& text) {
        return ChildByText(Tree(), parent, text);
    }
    std::vector<std::string> Texts(HTREEITEM parent) { return ChildTexts(Tree(), parent); }
    // The screen point in the middle of an item's text.
    POINTL PointOf(HTREEITEM item) {
        // An x of -1 stands for an item that is not on show, such as the child of a collapsed
        // category, so a test expands the parent before asking for the child's point. The failure
        // is not fatal and the point is returned all the same.
        POINT point = ItemScreenPoint(Tree(), item, 30);
        EXPECT_NE(point.x, -1) << "the item shows nowhere";
        return POINTL{point.x, point.y};
    }
    // A file list object as another program's drag offers it: a URI list read back strictly.
    IDataObject* FilesObject(const std::vector<std::string>& paths) {
        // The local string has to outlive BuildUriList, which reads its buffer. The caller gets a
        // reference to the object and gives it back with Release.
        std::string list = PathList(paths);
        MimeData mime = {{MIME_URI_LIST, BuildUriList(list.data())}};
        IDataObject* data = nullptr;
        EXPECT_EQ(CreateMimeDataObject(mime, &data), S_OK);
        return data;
    }
    // The effect a drag of the object over the item with the keys gets.
    DWORD Hover(IDataObject* data, HTREEITEM item, DWORD keys) {
        // Goes through enter, over and leave without a drop, so neither rows nor items should
        // change. The drag offers copy, move and link together, which leaves the choice to the
        // tree's own rules.
        IDropTarget* target = Tree().GetDropTarget();
        DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
        EXPECT_EQ(target->DragEnter(data, keys, PointOf(item), &effect), S_OK);
        // The effect is read and written by each call. DragEnter may have narrowed it, so the full
        // offer is restored before DragOver; otherwise the second answer would depend on the
        // first.
        effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
        // The effect it leaves is what counts.
        (void)target->DragOver(keys, PointOf(item), &effect);
        // Leaving ends this drag in the target, so the next Hover starts afresh and no item stays
        // highlighted.
        target->DragLeave();
        // The scroll flag can be added to the effect near an edge of the tree and says nothing
        // about whether the drop is accepted.
        return effect & ~DROPEFFECT_SCROLL;
    }

    static constexpr UINT ID_PANE_ORGANIZER_TEST = 1006;
    std::string m_catalogPath;
    sqlite3* m_catalog = nullptr;
    fs::path m_folder;
    HWND m_owner = nullptr;
    CFileListCtrl m_list;
    std::unique_ptr<COrganizerPane> m_pane;
};

// B is a child of A and must not appear at the top level, since Texts lists direct children only.
// The name "it's" carries an apostrophe, which would break any SQL that pasted names in unescaped.
TEST_F(OrganizerTreeTest, LoadsCategoriesAndTheRatingItems) {
    int64_t a = Category(-1, "A");
    Category(a, "B");
    Category(-1, "it's");
    MakePane(m_catalog);
    COrganizerTreeCtrl& tree = Tree();
    ASSERT_NE(tree.GetCategoriesRoot(), nullptr);
    EXPECT_EQ(tree.GetItemText(tree.GetCategoriesRoot()), "Categories");
    EXPECT_EQ(Texts(tree.GetCategoriesRoot()), (std::vector<std::string>{"A", "it's"}));
    EXPECT_EQ(Texts(Child(tree.GetCategoriesRoot(), "A")), (std::vector<std::string>{"B"}));
    EXPECT_EQ(Texts(tree.GetRatingsRoot()),
              (std::vector<std::string>{"1", "2", "3", "4", "5", "Not rated"}));
    // The icons follow the order of the items: "1" has image 0, "5" has image 4 and "Not rated"
    // has image 5.
    int image = 0;
    for (HTREEITEM item = tree.GetChildItem(tree.GetRatingsRoot()); item != nullptr;
         item = tree.GetNextSiblingItem(item), ++image) {
        TVITEM query = {};
        query.mask = TVIF_HANDLE | TVIF_IMAGE;
        query.hItem = item;
        ASSERT_TRUE(tree.SendMessage(TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&query)));
        EXPECT_EQ(query.iImage, image);
    }
    EXPECT_EQ(ImageListImageCount(tree.GetIconList()), ORGANIZER_ICON_COUNT);
    EXPECT_TRUE(tree.IsDropRegistered());
}

TEST_F(OrganizerTreeTest, SelectingAnItemShowsItsFilesInTheList) {
    int64_t a = Category(-1, "A");
    MakePane(m_catalog);
    COrganizerTreeCtrl& tree = Tree();
    struct Case {
        HTREEITEM item;
        int32_t kind;
        int64_t id;
    };
    // The table holds item handles, so it can be filled only after MakePane. A category is shown
    // by its row id, a rating by its number, and the unrated item by rating 0.
    const Case cases[] = {
        {Child(tree.GetCategoriesRoot(), "A"), CATALOG_VIEW_CATEGORY, a},
        {Child(tree.GetRatingsRoot(), "3"), CATALOG_VIEW_RATING, 3},
        {tree.GetUnratedItem(), CATALOG_VIEW_RATING, 0},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.item, nullptr);
        tree.SelectItem(c.item);
        // The cast gives null when the list still shows a plain folder, so it also proves that the
        // selection reached the list.
        auto* shown = dynamic_cast<CCatalogFolderController*>(m_list.GetController());
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->GetViewKind(), c.kind);
        EXPECT_EQ(shown->GetViewId(), c.id);
    }
    // The roots show nothing new.
    CFolderController* before = m_list.GetController();
    // Comparing the controller's pointer shows that the list kept the very same view, not merely
    // an equal one.
    tree.SelectItem(tree.GetRatingsRoot());
    EXPECT_EQ(m_list.GetController(), before);

    // Once the list goes on to a folder the tree selects nothing; choosing the rating again
    // shows its files again.
    HTREEITEM three = Child(tree.GetRatingsRoot(), "3");
    // Rating 3 is selected first so that there is a selection for the folder change to take away.
    tree.SelectItem(three);
    PIDLIST_ABSOLUTE idList = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHParseDisplayName(m_folder.c_str(), &idList)));
    CFolderController* folder = CreateFolderController(FOLDER_CONTROLLER_SHELL);
    ASSERT_TRUE(folder->Attach(m_list.m_hWnd, nullptr, idList, 0));
    SHFree(idList);
    m_list.SendMessage(UM_SHOW_FOLDER, 0, reinterpret_cast<LPARAM>(folder));
    EXPECT_EQ(m_list.GetController(), folder);
    // A tree reports only a change of selection. Were "3" still selected here, choosing it again
    // would change nothing and the list would stay on the folder.
    EXPECT_EQ(tree.GetSelectedItem(), nullptr);
    tree.SelectItem(three);
    auto* shown = dynamic_cast<CCatalogFolderController*>(m_list.GetController());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetViewId(), 3);
    EXPECT_EQ(tree.GetSelectedItem(), three);
}

TEST_F(OrganizerTreeTest, TheListsSelectionIsLinkedUnlinkedAndRated) {
    int64_t a = Category(-1, "A");
    MakePane(m_catalog);
    COrganizerTreeCtrl& tree = Tree();
    // The list shows the test's folder, everything selected.
    PIDLIST_ABSOLUTE idList = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHParseDisplayName(m_folder.c_str(), &idList)));
    CFolderController* controller = CreateFolderController(FOLDER_CONTROLLER_SHELL);
    ASSERT_TRUE(controller->Attach(m_list.m_hWnd, nullptr, idList, 0));
    SHFree(idList);
    m_list.SendMessage(UM_SHOW_FOLDER, 0, reinterpret_cast<LPARAM>(controller));
    QElapsedTimer timer;
    timer.start();
    // The list fills while events run, so the loop pumps them until both entries are there or the
    // time is up. The two entries are a.jpg and the folder trip; the deeper files are not listed.
    while (m_list.CListCtrl::GetItemCount() < 2 && timer.elapsed() < ScaledTestTime(5000))
        PumpFor(5);
    ASSERT_EQ(m_list.CListCtrl::GetItemCount(), 2);
    m_list.SendMessage(WM_COMMAND, 32918); // select all
    // Names of the files joined to category A, sorted so that the expected text does not depend on
    // the order of linking.
    const std::string join = "SELECT f.name FROM qzFileTable f JOIN qzJoinFileCategory j ON "
                             "j.fid = f.ROWID WHERE j.cid = " +
                             std::to_string(a) + " ORDER BY f.name";
    // Link on A takes the files at every depth; unlink takes them off again.
    HTREEITEM itemA = Child(tree.GetCategoriesRoot(), "A");
    POINTL at = PointOf(itemA);
    // The context menu runs its own event loop inside the SendMessage below, so whatever closes it
    // has to be scheduled beforehand. Closing it without Esc keeps the clicked item as the one the
    // commands act on.
    QTimer::singleShot(100, [] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
            menu->close();
    });
    // The message carries screen coordinates, packed as two 16-bit halves of the parameter.
    tree.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(tree.m_hWnd),
                     MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y)));
    ASSERT_EQ(tree.GetContextItem(), itemA);
    bool linkEnabled = false;
    // The manager works out the item states for the tree passed in, so this reads what the menu
    // would show now, with files selected in the list and A as the context item.
    for (const ContextMenuItem& item :
         GetContextMenuManager()->GetMenuItems(IDR_CATEGORY_MENU, &tree))
        if (item.id == ID_ORGANIZER_LINK)
            linkEnabled = item.enabled;
    EXPECT_TRUE(linkEnabled);
    tree.SendMessage(WM_COMMAND, ID_ORGANIZER_LINK);
    // Only a.jpg and trip are selected, so b.jpg and c.jpg can get here only by the link going
    // down through the folder and its subfolder.
    EXPECT_EQ(Query(join), "a.jpg\nb.jpg\nc.jpg\n");
    tree.SendMessage(WM_COMMAND, ID_ORGANIZER_UNLINK);
    EXPECT_EQ(Query(join), "");
    // The list's own rating commands: 32987 rates 3, 32990 clears.
    m_list.SendMessage(WM_COMMAND, ID_LIST_RATING_FIRST + 2);
    EXPECT_EQ(Query("SELECT name || '|' || rating FROM qzFileTable ORDER BY name"),
              "a.jpg|3\nb.jpg|3\nc.jpg|3\n");
    m_list.SendMessage(WM_COMMAND, ID_LIST_RATING_NONE);
    // DISTINCT folds equal ratings into one line, so a single "0" means that every file row was
    // cleared. The rows themselves stay in the table.
    EXPECT_EQ(Query("SELECT DISTINCT rating FROM qzFileTable"), "0\n");
}

TEST_F(OrganizerTreeTest, HeadersAreDrawnWithAGradientAndRatingsWithTheirIcons) {
    MakePane(m_catalog);
    COrganizerTreeCtrl& tree = Tree();
    QWidget* widget = WidgetFromWindow(tree.m_hWnd);
    ASSERT_NE(widget, nullptr);
    // Lets pending layout and paint events run before the picture is taken.
    PumpFor(50);
    QImage shot = widget->grab().toImage();
    auto rowOf = [&](HTREEITEM item) {
        RECT rect = {};
        // TVM_GETITEMRECT takes the item's handle in the first bytes of the rectangle it will
        // fill, hence the copy before the call. FALSE asks for the whole row instead of just the
        // text, which the check at the row's right end needs.
        std::memcpy(&rect, &item, sizeof item);
        EXPECT_TRUE(tree.SendMessage(TVM_GETITEMRECT, FALSE, reinterpret_cast<LPARAM>(&rect)));
        return rect;
    };
    // The header's row runs from the light to the dark end of the gradient, right across.
    RECT header = rowOf(tree.GetRatingsRoot());
    // Samples the middle of the row one pixel in from the left and two in from the right, clear of
    // the very edges.
    int y = (header.top + header.bottom) / 2;
    QColor left = shot.pixelColor(1, y);
    QColor right = shot.pixelColor(header.right - 2, y);
    EXPECT_GT(left.lightness(), right.lightness());
    // The lightness test alone would also pass on a plain white left end, so this makes sure the
    // light end is coloured too.
    EXPECT_NE(left, QColor(Qt::white));
    // A rating row shows the amber star of its icon.
    RECT three = rowOf(Child(tree.GetRatingsRoot(), "3"));
    bool amber = false;
    for (int x = three.left; x < three.right && !amber; ++x)
        for (int row = three.top; row < three.bottom && !amber; ++row) {
            QColor c = shot.pixelColor(x, row);
            // A range of colours is accepted, not one exact value, since smoothing mixes the edge
            // pixels of an icon. Both loops stop at the first match.
            amber = c.red() > 200 && c.green() > 150 && c.green() < 210 && c.blue() < 90;
        }
    EXPECT_TRUE(amber);
}

TEST_F(OrganizerTreeTest, DamagedCategoryRowsOrNoCatalogueLeaveItEmpty) {
    struct Case {
        const char* name;
        const char* sql;
    };
    // In the first case the parent 999 does not exist; in the second, rows 50 and 51 are each
    // other's parent, so neither can be reached from the top level.
    const Case cases[] = {
        {"missing parent", "INSERT INTO qzCategory (pid,icon,name) VALUES (999,6,'orphan')"},
        {"circle", "INSERT INTO qzCategory (ROWID,pid,icon,name) VALUES (50,51,6,'x'),"
                   "(51,50,6,'y')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("DELETE FROM qzCategory");
        // One sound row goes in beside the damaged ones. The count of 0 therefore shows that the
        // whole load is given up, the fixed items included, and not just the bad rows skipped.
        Category(-1, "fine");
        Exec(c.sql);
        MakePane(m_catalog);
        EXPECT_EQ(Tree().GetCount(), 0u);
        EXPECT_EQ(Tree().GetConnection(), nullptr);
        // Each round needs a new pane, because the tree reads the rows when it is made.
        m_pane->DestroyWindow();
        m_pane.reset();
    }
    MakePane(nullptr);
    EXPECT_EQ(Tree().GetCount(), 0u);
    EXPECT_FALSE(Tree().IsDropRegistered());
}

TEST_F(OrganizerTreeTest, DropRulesOfCategoryDragsAndFileDrops) {
    int64_t a = Category(-1, "A");
    int64_t child = Category(a, "A1");
    Category(-1, "B");
    MakePane(m_catalog);
    COrganizerTreeCtrl& tree = Tree();
    HTREEITEM root = tree.GetCategoriesRoot();
    HTREEITEM itemA = Child(root, "A");
    HTREEITEM itemB = Child(root, "B");
    tree.Expand(itemA, TVE_EXPAND);
    HTREEITEM itemA1 = Child(itemA, "A1");
    HTREEITEM three = Child(tree.GetRatingsRoot(), "3");
    ASSERT_TRUE(itemA && itemB && itemA1 && three);

    // Category A dragged by this tree.
    uint32_t serial = tree.BeginItemDrag(itemA);
    auto* own = new COrganizerDataObject(tree.GetTreeId(), serial);
    // Right tree, but a serial one off the running drag's.
    auto* stale = new COrganizerDataObject(tree.GetTreeId(), serial + 1);
    // Right serial, but the id of a tree other than this one.
    auto* foreign = new COrganizerDataObject(tree.GetTreeId() + 1000, serial);
    IDataObject* short7 = nullptr;
    {
        CFileDataObject* object = new CFileDataObject;
        // A proper OrganizerDragBlock has 8 bytes. One byte less has to be refused by its size,
        // before any field is read from it.
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 7);
        ASSERT_EQ(SetDataHGlobal(object, OrganizerClipboardFormat(), block), S_OK);
        short7 = object;
    }
    IDataObject* files = FilesObject({(m_folder / "a.jpg").string()});
    IDataObject* shmFiles = nullptr;
    // /dev/shm is held in memory, so a file there is on no fixed disk. It takes the test folder's
    // unique name to keep clear of other runs, and it lies outside that folder, so the test
    // removes it itself at the end.
    fs::path shm = fs::path("/dev/shm") / fs::path(m_folder).filename();
    fs::create_directories(shm);
    std::ofstream(shm / "x.jpg") << "x";
    shmFiles = FilesObject({(shm / "x.jpg").string()});

    struct Case {
        const char* name;
        IDataObject* data;
        HTREEITEM over;
        DWORD keys;
        DWORD effect;
    };
    // Every row is a hover only. For files, the root of the categories is a target just with Shift
    // or Ctrl held, and the effect is then still a link, not a copy or a move.
    const Case cases[] = {
        {"own category onto a sibling moves", own, itemB, 0, DROPEFFECT_MOVE},
        {"with Ctrl it copies", own, itemB, MK_CONTROL, DROPEFFECT_COPY},
        {"onto its own child", own, itemA1, 0, DROPEFFECT_NONE},
        {"onto itself", own, itemA, 0, DROPEFFECT_NONE},
        {"onto its parent", own, root, 0, DROPEFFECT_NONE},
        {"onto a rating", own, three, 0, DROPEFFECT_NONE},
        {"a block of an older drag", stale, itemB, 0, DROPEFFECT_NONE},
        {"a block of another tree", foreign, itemB, 0, DROPEFFECT_NONE},
        {"a 7-byte block", short7, itemB, 0, DROPEFFECT_NONE},
        {"files onto a category link", files, itemB, 0, DROPEFFECT_LINK},
        {"files onto a rating link", files, three, 0, DROPEFFECT_LINK},
        {"files onto the root alone", files, root, 0, DROPEFFECT_NONE},
        {"files onto the root with Shift", files, root, MK_SHIFT, DROPEFFECT_LINK},
        {"files onto the root with Ctrl", files, root, MK_CONTROL, DROPEFFECT_LINK},
        {"files onto the ratings root", files, tree.GetRatingsRoot(), 0, DROPEFFECT_NONE},
        {"files on no fixed disk", shmFiles, itemB, 0, DROPEFFECT_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hover(c.data, c.over, c.keys), c.effect);
        // The highlight belongs to the drag and has to be gone after every leave, whether the
        // hover was accepted or refused.
        EXPECT_EQ(tree.GetDropHighlightItem(), nullptr);
    }

    // Resting on a collapsed category with children opens it after a second.
    tree.Expand(itemA, TVE_COLLAPSE);
    {
        // The files are used here because A would refuse its own drag, while a category accepts
        // files and so is highlighted.
        IDropTarget* target = tree.GetDropTarget();
        DWORD effect = DROPEFFECT_LINK;
        ASSERT_EQ(target->DragEnter(files, 0, PointOf(itemA), &effect), S_OK);
        (void)target->DragOver(0, PointOf(itemA), &effect);
        EXPECT_EQ(tree.GetDropHighlightItem(), itemA);
        EXPECT_EQ(tree.GetItemState(itemA, TVIS_EXPANDED), 0u);
        QElapsedTimer timer;
        // The clock starts slightly after the hover did, so it can read a little under the full
        // second when the item opens; the check below asks for 900 milliseconds. The loop gives up
        // after three scaled seconds.
        timer.start();
        while (timer.elapsed() < ScaledTestTime(3000) &&
               tree.GetItemState(itemA, TVIS_EXPANDED) == 0)
            PumpFor(20);
        EXPECT_GE(timer.elapsed(), 900);
        EXPECT_EQ(tree.GetItemState(itemA, TVIS_EXPANDED), TVIS_EXPANDED);
        target->DragLeave();
    }

    // Dropping A onto B with Ctrl copies it there; without, moves it.
    IDropTarget* target = tree.GetDropTarget();
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    ASSERT_EQ(target->DragEnter(own, MK_CONTROL, PointOf(itemB), &effect), S_OK);
    (void)target->DragOver(MK_CONTROL, PointOf(itemB), &effect);
    // Both drops belong to the one drag begun above, so its serial has to stay valid until the
    // second is done.
    EXPECT_EQ(target->Drop(own, MK_CONTROL, PointOf(itemB), &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_COPY);
    EXPECT_EQ(Query("SELECT c.name FROM qzCategory c JOIN qzCategory p ON c.pid = p.ROWID "
                    "WHERE p.name = 'B'"),
              "A\n");
    // The original A1 and the one copied along with A, which shows that the copy takes the whole
    // subtree.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM qzCategory WHERE name = 'A1'"), "2\n");
    // The first drop left only copy in the variable. Without a new offer, the move would not be
    // among the allowed effects.
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    ASSERT_EQ(target->DragEnter(own, 0, PointOf(itemB), &effect), S_OK);
    (void)target->DragOver(0, PointOf(itemB), &effect);
    EXPECT_EQ(target->Drop(own, 0, PointOf(itemB), &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_MOVE);
    tree.EndItemDrag();
    // Merged into the copy by name: one A under B, the top level without it.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM qzCategory WHERE name = 'A'"), "1\n");
    // The copy made before had already put an A under B. Moving the original there joins the two:
    // names called A go from two to one, and the row that goes is the dragged one.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM qzCategory WHERE ROWID = " + std::to_string(a)), "0\n");
    EXPECT_EQ(Texts(root), (std::vector<std::string>{"B"}));
    (void)child;

    // Files dropped on a rating are rated.
    effect = DROPEFFECT_LINK;
    // The item is looked up again because the drops above have changed the tree since the first
    // lookup.
    HTREEITEM threeNow = Child(tree.GetRatingsRoot(), "3");
    ASSERT_EQ(target->DragEnter(files, 0, PointOf(threeNow), &effect), S_OK);
    (void)target->DragOver(0, PointOf(threeNow), &effect);
    EXPECT_EQ(target->Drop(files, 0, PointOf(threeNow), &effect), S_OK);
    // The query has no condition, so the single line also proves that none of the earlier hovers
    // with files wrote a row.
    EXPECT_EQ(Query("SELECT name || '|' || rating FROM qzFileTable"), "a.jpg|3\n");

    // The test holds one reference to each object. The casts give the list a single element type.
    for (IDataObject* data : {static_cast<IDataObject*>(own), static_cast<IDataObject*>(stale),
                              static_cast<IDataObject*>(foreign), short7, files, shmFiles})
        data->Release();
    fs::remove_all(shm);
}

TEST_F(OrganizerTreeTest, CommandsFollowTheContextItemAndEscForgetsIt) {
    int64_t a = Category(-1, "A");
    Category(a, "A1");
    MakePane(m_catalog);
    COrganizerTreeCtrl& tree = Tree();
    HTREEITEM itemA = Child(tree.GetCategoriesRoot(), "A");
    // The menu's entries as pairs of id and enabled state, in menu order. Entries with id 0, such
    // as separators, are left out.
    auto states = [&](UINT menu) {
        std::vector<std::pair<UINT, bool>> out;
        for (const ContextMenuItem& item : GetContextMenuManager()->GetMenuItems(menu, &tree))
            if (item.id != 0)
                out.emplace_back(item.id, item.enabled);
        return out;
    };
    // A right click on A opens its menu; Esc closes it and forgets A.
    QTimer::singleShot(100, [] {
        if (QWidget* menu = QApplication::activePopupWidget()) {
            // The key goes straight to the open popup, from a timer that fires inside the menu's
            // own loop.
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(menu, &escape);
        }
    });
    POINTL at = PointOf(itemA);
    tree.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(tree.m_hWnd),
                     MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y)));
    // SendMessage returns only once the menu has closed, so these lines see what is left
    // afterwards: no context item, and no highlight on A.
    EXPECT_EQ(tree.GetContextItem(), nullptr);
    EXPECT_EQ(tree.GetItemState(itemA, TVIS_DROPHILITED), 0u);
    // Closed by a click elsewhere, the menu keeps it, without the highlight.
    QTimer::singleShot(100, [] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
            menu->close();
    });
    tree.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(tree.m_hWnd),
                     MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y)));
    EXPECT_EQ(tree.GetContextItem(), itemA);
    EXPECT_EQ(tree.GetItemState(itemA, TVIS_DROPHILITED), 0u);
    // Nothing selected in the list: no linking; cut, copy, delete, new and properties go.
    EXPECT_EQ(states(IDR_CATEGORY_MENU),
              (std::vector<std::pair<UINT, bool>>{{ID_ORGANIZER_LINK, false},
                                                  {ID_ORGANIZER_UNLINK, false},
                                                  {ID_ORGANIZER_NEW, true},
                                                  {ID_ORGANIZER_CUT, true},
                                                  {ID_ORGANIZER_COPY, true},
                                                  {ID_ORGANIZER_PASTE, false},
                                                  {ID_ORGANIZER_DELETE, true},
                                                  {ID_ORGANIZER_PROPERTIES, true}}));
    // Cut marks A; paste is offered on the root only when A is not its child.
    tree.SendMessage(WM_COMMAND, ID_ORGANIZER_CUT);
    // Cutting only marks the item and remembers it as the source; nothing moves until a paste.
    EXPECT_EQ(tree.GetItemState(itemA, TVIS_CUT), TVIS_CUT);
    EXPECT_EQ(tree.GetSourceItem(), itemA);
    tree.SendMessage(WM_COMMAND, ID_ORGANIZER_COPY);
    // Copy replaces the cut, so the mark must go, or A would still look as if a paste would take
    // it away.
    EXPECT_EQ(tree.GetItemState(itemA, TVIS_CUT), 0u);
    // Delete takes A with its child and their rows; so does the Delete key on a selected
    // category.
    int64_t b = Category(-1, "B");
    // B was inserted straight into the rows, so the tree has to read its categories again before
    // it has an item for it.
    ASSERT_EQ(tree.RefreshCategoryItems(tree.GetCategoriesRoot()), 0u);
    HTREEITEM itemB = Child(tree.GetCategoriesRoot(), "B");
    ASSERT_NE(itemB, nullptr);
    tree.SelectItem(itemB);
    // The key acts on the selected item B, while the command two lines on acts on the context
    // item, which is still A.
    tree.SendMessage(WM_KEYDOWN, VK_DELETE, 0);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM qzCategory WHERE ROWID = " + std::to_string(b)), "0\n");
    tree.SendMessage(WM_COMMAND, ID_ORGANIZER_DELETE);
    // A1 was never deleted by name, so an empty table shows that its parent took it along.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM qzCategory"), "0\n");
    EXPECT_EQ(Texts(tree.GetCategoriesRoot()), std::vector<std::string>{});
    // Both handles named the deleted A. Kept, they would let a later paste or command work on an
    // item that no longer exists.
    EXPECT_EQ(tree.GetSourceItem(), nullptr);
    EXPECT_EQ(tree.GetContextItem(), nullptr);
}

TEST_F(OrganizerTreeTest, TheCategoryDialogNamesNewCategoriesAndRenames) {
    Category(-1, "Trips");
    MakePane(m_catalog);
    COrganizerTreeCtrl& tree = Tree();
    HTREEITEM root = tree.GetCategoriesRoot();
    // New under the root: icon 6 selected; "trips" taken, so "trips(2)" is made.
    Script().ExpectDialog(IDD_CATEGORY, [&](ModalRun& run) {
        // This handler is registered before the command that opens the dialog, because DoModal
        // does not return until the handler has closed it.
        HWND dialog = run.handle;
        HWND combo = GetDlgItem(dialog, IDC_CATEGORY_ICON);
        EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 0);
        // The combo leaves out the first six icons, which the rating items use, so its index 0 is
        // icon 6.
        EXPECT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), ORGANIZER_ICON_COUNT - 6);
        HWND edit = GetDlgItem(dialog, IDC_CATEGORY_NAME);
        SetWindowText(edit, "");
        // The edit's change notice is sent by hand after each new text, so that the dialog looks
        // at the name again and sets the OK button to match.
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDC_CATEGORY_NAME, EN_CHANGE),
                    reinterpret_cast<LPARAM>(edit));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
        SetWindowText(edit, "trips");
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDC_CATEGORY_NAME, EN_CHANGE),
                    reinterpret_cast<LPARAM>(edit));
        // Index 6 in the combo is icon 6 + 6 = 12, the value found in the row below.
        SendMessage(combo, CB_SETCURSEL, 6, 0);
        ClickButton(dialog, IDOK);
    });
    POINTL at = PointOf(root);
    QTimer::singleShot(100, [] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
            menu->close();
    });
    tree.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(tree.m_hWnd),
                     MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y)));
    ASSERT_EQ(tree.GetContextItem(), root);
    // New works on the context item, here the root, so the category is made at the top level
    // beside "Trips".
    tree.SendMessage(WM_COMMAND, ID_ORGANIZER_NEW);
    // "trips" clashes with "Trips" although the case differs, so the new name gets a number while
    // keeping the letters as typed.
    EXPECT_EQ(Query("SELECT name || '|' || icon FROM qzCategory ORDER BY ROWID"),
              "Trips|7\ntrips(2)|12\n");
    EXPECT_EQ(Texts(root), (std::vector<std::string>{"Trips", "trips(2)"}));
}

TEST_F(OrganizerTreeTest, TheCleanUpTreeReadsOnceAndHandsOnTickedPaths) {
    std::string photos = (m_folder / "trip").string();
    std::string list = PathList({photos});
    {
        // The rating is set under the catalogue's lock, and the braces release it before the tree
        // starts to read. Rating the folder is what brings its files and path into the catalogue.
        CriticalSectionLock lock(&CATALOG_LOCK);
        ASSERT_EQ(SetRatingOfPaths(m_catalog, 2, list.data(), -1, nullptr), 0u);
    }
    CCatalogFolderTreeCtrl tree;
    ASSERT_TRUE(tree.CreateEx(0, "SysTreeView32", "", WS_CHILD | WS_VISIBLE, 0, 0, 300, 400,
                              m_owner, reinterpret_cast<HMENU>(1456)));
    tree.SetConnection(m_catalog);
    // The connection has to be set first. A null parent fills the top level, and the 1 returned is
    // the single item "/".
    ASSERT_EQ(tree.FillChildren(nullptr), 1);
    HTREEITEM rootItem = tree.GetChildItem(TVI_ROOT);
    EXPECT_STREQ(tree.PathOf(rootItem), "/");
    EXPECT_EQ(tree.GetStateIndex(rootItem), CATALOG_TREE_EXISTS);
    // Walk down to the trip folder, expanding on the way.
    HTREEITEM at = rootItem;
    // The leading "/" is dropped because the root item already stands for it. Each part's parent
    // is expanded first, since its children are read only then.
    for (const fs::path& part : fs::path(photos).relative_path()) {
        tree.Expand(at, TVE_EXPAND);
        HTREEITEM next = nullptr;
        for (HTREEITEM child = tree.GetChildItem(at); child != nullptr;
             child = tree.GetNextSiblingItem(child))
            if (tree.GetItemText(child) == part.string())
                next = child;
        ASSERT_NE(next, nullptr) << part;
        at = next;
    }
    HTREEITEM trip = at;
    // Children are read on the first expansion only: rows deleted later stay shown.
    tree.Expand(trip, TVE_EXPAND);
    ASSERT_NE(tree.GetChildItem(trip), nullptr);
    // Takes the row away behind the tree's back. Had the second expansion read again, day1 would
    // be gone from under trip.
    Exec("DELETE FROM qzPathTable WHERE name = 'day1'");
    tree.Expand(trip, TVE_COLLAPSE);
    tree.Expand(trip, TVE_EXPAND);
    EXPECT_EQ(tree.GetItemText(tree.GetChildItem(trip)), "day1");
    // Ticking the folder hands its path on; a ticked ancestor covers it.
    StringList none;
    none.Init(1024, 10);
    // Nothing ticked is a success with an empty list, not an error.
    ASSERT_EQ(tree.GetCheckedPaths(&none), 0u);
    EXPECT_EQ(none.count, 0);
    tree.ToggleCheck(trip);
    // The folder and its child day1 are both ticked, yet only the folder's path comes out, as it
    // already covers the child. Once the root is ticked too, the answer shrinks to "/".
    tree.ToggleCheck(tree.GetChildItem(trip));
    StringList paths;
    paths.Init(1024, 10);
    ASSERT_EQ(tree.GetCheckedPaths(&paths), 0u);
    ASSERT_EQ(paths.count, 1);
    EXPECT_STREQ(paths.GetAt(0), photos.c_str());
    tree.ToggleCheck(rootItem);
    StringList rootOnly;
    rootOnly.Init(1024, 10);
    ASSERT_EQ(tree.GetCheckedPaths(&rootOnly), 0u);
    ASSERT_EQ(rootOnly.count, 1);
    EXPECT_STREQ(rootOnly.GetAt(0), "/");
    // The tree is local to the test, so its window is destroyed while the object still exists,
    // before TearDown destroys the owner.
    tree.DestroyWindow();
}

TEST_F(OrganizerTreeTest, TheCleanUpDialogRemovesTheRowsOfVanishedFilesUnderTickedFolders) {
    std::string list = PathList({m_folder.string()});
    {
        CriticalSectionLock lock(&CATALOG_LOCK);
        ASSERT_EQ(SetRatingOfPaths(m_catalog, 2, list.data(), -1, nullptr), 0u);
    }
    // The file vanishes after its row was written, which leaves the catalogue with a row for a
    // file that is no longer on the disk.
    fs::remove(m_folder / "trip" / "b.jpg");
    Script().ExpectDialog(IDD_CATALOG_CLEANUP, [](ModalRun& run) {
        auto* dialog = static_cast<CCatalogCleanupDlg*>(run.window);
        CCatalogFolderTreeCtrl& tree = dialog->Tree();
        HTREEITEM root = tree.GetChildItem(TVI_ROOT);
        ASSERT_NE(root, nullptr);
        // With a catalogue, OK is enabled even when nothing is ticked; the empty choice is dealt
        // with when the button is pressed.
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(run.handle, IDOK)));
        // Nothing ticked: OK starts nothing and the dialog stays.
        ClickButton(run.handle, IDOK);
        EXPECT_TRUE(IsWindow(run.handle));
        // Space ticks the selected item.
        tree.SelectItem(root);
        tree.SendMessage(WM_KEYDOWN, VK_SPACE, 0);
        // The tick is added to the mark that the folder exists and does not replace it.
        EXPECT_EQ(tree.GetStateIndex(root), CATALOG_TREE_CHECKED | CATALOG_TREE_EXISTS);
        ClickButton(run.handle, IDOK);
        // The dialog keeps its result and is closed separately with Cancel, so the result can be
        // read while the window is still there.
        EXPECT_EQ(dialog->GetLastResult(), 0u);
        ClickButton(run.handle, IDCANCEL);
    });
    CCatalogCleanupDlg dialog(nullptr, m_catalog);
    dialog.DoModal();
    // The root was ticked, so all three files were looked at. Only b.jpg is missing from the disk,
    // and the rows of the other two remain.
    EXPECT_EQ(Query("SELECT name FROM qzFileTable ORDER BY name"), "a.jpg\nc.jpg\n");
    // Without a catalogue the tree is empty and OK stays off.
    Script().ExpectDialog(IDD_CATALOG_CLEANUP, [](ModalRun& run) {
        auto* dialog = static_cast<CCatalogCleanupDlg*>(run.window);
        EXPECT_EQ(dialog->Tree().GetCount(), 0u);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(run.handle, IDOK)));
        ClickButton(run.handle, IDCANCEL);
    });
    // Neither the application nor the constructor now supplies a catalogue, which is the case the
    // second handler checks.
    SetAppCatalog(nullptr);
    CCatalogCleanupDlg empty;
    empty.DoModal();
}

TEST_F(OrganizerTreeTest, CutAndCopyThenPasteMoveOrCopyACategoryWithItsSubtree) {
    int64_t a = Category(-1, "A");
    Category(a, "A1");
    int64_t b = Category(-1, "B");
    MakePane(m_catalog);
    COrganizerTreeCtrl& tree = Tree();
    // A right click whose menu is closed by a click elsewhere leaves the item as the commands'.
    auto pointAt = [&](HTREEITEM item) {
        // The timer comes before the message that opens the menu, as the message does not return
        // while the menu is up. A failed ASSERT at the end leaves just this lambda.
        QTimer::singleShot(100, [] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
                menu->close();
        });
        POINTL at = PointOf(item);
        tree.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(tree.m_hWnd),
                         MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y)));
        ASSERT_EQ(tree.GetContextItem(), item);
    };
    auto parentOf = [&](const char* name) {
        // The inner join leaves out categories at the top level, so for them the answer is empty;
        // two categories of the same name give a line for each that has a parent.
        return Query(std::string("SELECT p.name FROM qzCategory c JOIN qzCategory p ON c.pid = "
                                 "p.ROWID WHERE c.name = '") +
                     name + "'");
    };
    HTREEITEM root = tree.GetCategoriesRoot();
    // Cut A, paste on B: A and its child now live under B, in the rows and in the tree.
    pointAt(Child(root, "A"));
    tree.SendMessage(WM_COMMAND, ID_ORGANIZER_CUT);
    // The second right click changes the context item only. Paste takes what to move from the cut
    // and where to put it from the item clicked last.
    pointAt(Child(root, "B"));
    tree.SendMessage(WM_COMMAND, ID_ORGANIZER_PASTE);
    EXPECT_EQ(parentOf("A"), "B\n");
    EXPECT_EQ(parentOf("A1"), "A\n");
    EXPECT_EQ(Texts(root), std::vector<std::string>{"B"});
    tree.Expand(Child(root, "B"), TVE_EXPAND);
    // The moved category is looked up afresh under B, and not through its handle from before the
    // paste.
    HTREEITEM movedA = Child(Child(root, "B"), "A");
    ASSERT_NE(movedA, nullptr);
    tree.Expand(movedA, TVE_EXPAND);
    EXPECT_EQ(Texts(movedA), std::vector<std::string>{"A1"});
    // Copy A, paste on the root: a new A with its own A1 there; B keeps its A.
    pointAt(movedA);
    tree.SendMessage(WM_COMMAND, ID_ORGANIZER_COPY);
    pointAt(root);
    tree.SendMessage(WM_COMMAND, ID_ORGANIZER_PASTE);
    // Three categories before, A, A1 and B, plus a second A with its own A1, make five.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM qzCategory"), "5\n");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM qzCategory WHERE pid = " + std::to_string(b)), "1\n");
    // Each A1 has an A as its parent. That makes two pairs, so the copied child hangs under the
    // copied A and not under the old one.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM qzCategory c JOIN qzCategory p ON c.pid = p.ROWID "
                    "WHERE c.name = 'A1' AND p.name = 'A'"),
              "2\n");
    EXPECT_EQ(Texts(root), (std::vector<std::string>{"A", "B"}));
    // Copying it onto the root again merges by name: nothing new.
    pointAt(Child(root, "A"));
    tree.SendMessage(WM_COMMAND, ID_ORGANIZER_COPY);
    pointAt(root);
    tree.SendMessage(WM_COMMAND, ID_ORGANIZER_PASTE);
    // The root already has an A with an A1, so both find their namesakes and the count stays at
    // five.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM qzCategory"), "5\n");
}

} // namespace organizer_tree_test
} // namespace
