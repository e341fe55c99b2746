// Drops into folders and the folder controller's drag operations and file commands: the
// effects a drop target offers, the own-folder rules of a list, cut, copy, paste, copy to, move
// to and delete, with the catalogue's rows.
#include "browser/Catalog.h"
#include "browser/CatalogRecords.h"
#include "browser/DropObjects.h"
#include "browser/ui/FolderController.h"
#include "browser/ui/FolderDropTarget.h"
#include "core/AppServices.h"
#include "platform/framework/CommonDialogs.h"
#include "platform/win32/WinDrive.h"
#include "platform/win32/WinResource.h"
#include "resources/ResourceIds.h"
#include "tests/browser/CatalogTestSupport.h"
#include "tests/browser/FileOperationTestSupport.h"
#include "tests/browser/ui/ListHarness.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

namespace {
namespace folder_drag_drop_test {

// Tests how files land in folders at two levels: drop targets created directly for a folder path,
// and folder controllers attached to a list window. Paths are packed into CF_HDROP data objects
// and sent through DragEnter, DragOver and Drop, or through the clipboard with FileCommand, whose
// last argument asks for availability when TRUE and runs the command when FALSE. Results are read
// back from the disk, the catalogue file and counters of list reloads and tree refreshes. The
// fixture replaces the list's window procedure so that points map to rows by a fixed height, which
// the hit test and the point helper must share.
constexpr DWORD kCopyOrMove = DROPEFFECT_COPY | DROPEFFECT_MOVE;
// Rows of the tests' list are this many pixels high, from the top of its client area.
constexpr int kRowHeight = 20;

// Each path is appended with its own terminator (size() + 1 bytes) and one more null ends the
// list, so {"/a", "/b"} becomes "/a\0/b\0\0", 7 bytes. The caller holds the returned reference and
// must release it.
IDataObject* FileList(const std::vector<std::string>& paths) {
    std::string list;
    for (const std::string& path : paths)
        list.append(path.c_str(), path.size() + 1);
    list.push_back('\0');
    auto* data = new CFileDataObject;
    EXPECT_EQ(SetDataHGlobal(data, CF_HDROP, CreateDropFilesBlock(list.data(), list.size())), S_OK);
    return data;
}

// The list's answer to the controller's hit test, which the file list gives; and the reloads
// the controller asks of the list.
WNDPROC g_harnessProc = nullptr;
// A window procedure has no pointer to the fixture, so the count is a global that SetUp zeroes.
// Expected values are totals since the start of the test, not since the previous step.
int g_reloads = 0;

// Only the hit test is answered here. A reload is counted and then forwarded like every other
// message, so the list still acts on it.
LRESULT HitTestingListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == LIST_HIT_TEST) {
        auto* hit = reinterpret_cast<ListHitTestInfo*>(lParam);
        // Integer division gives the row: y = 50 is row 50 / 20 = 2, a hit only if the list has at
        // least three rows. Anything past the last row becomes -1, the background.
        int row = hit->pt.y / kRowHeight;
        hit->iItem = row < SendMessage(window, LVM_GETITEMCOUNT, 0, 0) ? row : -1;
        return hit->iItem;
    }
    if (message == UM_RELOAD_LIST)
        ++g_reloads;
    return CallWindowProc(g_harnessProc, window, message, wParam, lParam);
}

// A controller whose drag out of its list the test starts and ends (the drag loop itself is
// the desktop's).
class DraggingController : public CFolderController {
public:
    // Writes the flag inherited from the controller. While it is TRUE, selected rows stop being
    // targets and a finished move reloads the list.
    void SetDraggingOut(BOOL dragging) { m_draggingOut = dragging; }
};

// Gives each test its own catalogue file, a list window with a parent, and an empty clipboard.
// Dragging controllers are kept in m_own and deleted by TearDown; the ones attached through the
// harness are left to the harness.
class FolderDropTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        EnsureFrameworkTestApp();
        SetAppStringSource(TestStringSource);
        m_catalogPath = UniqueTestPath(".dbf");
        ASSERT_EQ(OpenCatalog(&m_catalog, m_catalogPath.c_str()), 0u);
        // From here on strings come from the program's resources. The delete test needs this,
        // because it compares the confirmation text word for word.
        SetAppStringSource([](uint32_t id) { return FindStringResource(GetResourceModule(), id); });
        m_harness = std::make_unique<ListHarness>();
        // The old procedure must be saved before the replacement: the new one forwards to it, and
        // reading it afterwards would make the new procedure call itself without end.
        g_harnessProc = reinterpret_cast<WNDPROC>(GetWindowLongPtr(m_harness->list, GWLP_WNDPROC));
        SetWindowLongPtr(m_harness->list, GWLP_WNDPROC,
                         reinterpret_cast<LONG_PTR>(HitTestingListProc));
        g_reloads = 0;
        (void)OleSetClipboard(nullptr); // each test starts with an empty clipboard
    }
    void TearDown() override {
        // The rows' items belong to the controllers: the rows go first.
        SendMessage(m_harness->list, LVM_DELETEALLITEMS, 0, 0);
        for (CFolderController* controller : m_own)
            delete controller;
        // Destroyed only after the controllers in m_own, which were attached to its list and
        // parent window.
        m_harness.reset();
        (void)OleSetClipboard(nullptr); // emptied for the next test, whatever held it
        CloseCatalog(m_catalog);
        // Drops the table MakeCdrom may have set, so the next test does not see a CD-ROM folder
        // left over from this one.
        SetMountTablePath(nullptr);
        SetAppStringSource(nullptr);
        FrameworkTest::TearDown();
    }

    // A listed controller of the folder (a dragging one when asked).
    CFolderController* Show(const std::string& folder, bool dragging = false) {
        CFolderController* controller = nullptr;
        if (dragging) {
            // The dragging controller is attached by hand to the same list and parent.
            // SHParseDisplayName allocates the ID list for its caller, so it is freed here once
            // Attach has returned.
            auto* own = new DraggingController;
            PIDLIST_ABSOLUTE idList = nullptr;
            EXPECT_TRUE(SUCCEEDED(SHParseDisplayName(folder.c_str(), &idList)));
            EXPECT_TRUE(own->Attach(m_harness->list, m_harness->parent, idList, 0));
            SHFree(idList);
            // m_own takes the pointer, so a test must not delete what Show returns.
            m_own.push_back(own);
            controller = own;
        } else {
            controller = m_harness->Attach(folder);
        }
        EXPECT_TRUE(m_harness->List(controller));
        return controller;
    }
    // Replaces the selection instead of adding to it: index -1 addresses every row, so all are
    // cleared before the named ones are set, and Select({}) leaves nothing selected. The ASSERT
    // returns from this helper only; with an unknown name the test is marked failed but its body
    // goes on.
    void Select(const std::vector<std::string>& names) {
        m_harness->SetState(-1, 0, LVIS_SELECTED);
        for (const std::string& name : names) {
            ASSERT_GE(m_harness->RowOf(name), 0) << name;
            m_harness->SetState(m_harness->RowOf(name), LVIS_SELECTED, LVIS_SELECTED);
        }
    }
    // The screen point of a row of the list, or below the rows for -1.
    POINT PointOf(int row) {
        // Aims at the middle of the row: row 2 gives y = 2 * 20 + 20 / 2 = 50. For -1, y = 280
        // would be row 14, which is background as long as a list has 14 rows or fewer. The drag
        // methods take screen points, hence the conversion.
        POINT point = {5, row >= 0 ? row * kRowHeight + kRowHeight / 2 : 280};
        ClientToScreen(m_harness->list, &point);
        return point;
    }
    // Offers both effects afresh on each call and returns what the controller made of them. The
    // scroll bit is masked out because it reports scrolling, not what a drop would do, and would
    // upset exact comparisons. A DragEnter must have come first.
    DWORD Over(CFolderController* controller, int row, DWORD keys) {
        POINT point = PointOf(row);
        DWORD effect = kCopyOrMove;
        EXPECT_EQ(controller->DragOver(keys, point.x, point.y, &effect), S_OK);
        return effect & ~DROPEFFECT_SCROLL;
    }
    bool Highlighted(int row) {
        return (SendMessage(m_harness->list, LVM_GETITEMSTATE, static_cast<WPARAM>(row),
                            LIST_DROP_HIGHLIGHTED) &
                LIST_DROP_HIGHLIGHTED) != 0;
    }
    // record.name points into path, so the string has to live until AddFileRecord returns. The
    // catalogue lock is held from its declaration to the end of the helper.
    void CatalogFile(const std::string& path) {
        CatalogFileRecord record = {};
        record.fields = FILE_FIELD_NAME | FILE_FIELD_BY_PATH;
        record.name = path.c_str();
        int64_t rowId = -1;
        CriticalSectionLock lock(&CATALOG_LOCK);
        ASSERT_EQ(AddFileRecord(&rowId, nullptr, m_catalog, &record), 0u);
    }
    // Queries a copy of the catalogue file with a separate SQLite run rather than through the open
    // connection, so it shows what has reached the file. Names come sorted, one per line, and
    // duplicates are kept.
    std::string FileNames() {
        std::string output;
        EXPECT_EQ(RunSqliteTool(PlainCopy(m_catalogPath),
                                "SELECT name FROM qzFileTable ORDER BY name;", output),
                  0)
            << output;
        return output;
    }
    // A mount table that makes the folder a CD-ROM.
    void MakeCdrom(const std::string& folder) {
        // The line follows the format of Linux's mountinfo. The device numbers are taken from the
        // folder itself so that they match what stat reports for its files. Other test folders may
        // share that device, so the mount point is what sets this folder apart.
        struct stat device;
        ASSERT_EQ(::stat(folder.c_str(), &device), 0);
        std::string table = UniqueTestPath("-mountinfo");
        // The unnamed stream is closed at the end of this statement, so the table is completely
        // written before its path is handed over.
        std::ofstream(table) << "1 0 " << major(device.st_dev) << ":" << minor(device.st_dev)
                             << " / " << folder << " ro - iso9660 /dev/sr0 ro\n";
        SetMountTablePath(table.c_str());
    }

    std::unique_ptr<ListHarness> m_harness;
    std::vector<CFolderController*> m_own;
    std::string m_catalogPath;
    sqlite3* m_catalog = nullptr;
};

TEST(DropEffectTest, KeyStatesChooseTheEffect) {
    struct Case {
        DWORD keys;
        DWORD effect;
    };
    // Ctrl alone turns the default move into a copy, and Shift alone keeps the move. Ctrl with
    // Shift, or Alt with or without Ctrl, gives nothing. No keys and no button at all still count
    // as a move.
    const Case cases[] = {
        {MK_LBUTTON, DROPEFFECT_MOVE},
        {MK_LBUTTON | MK_SHIFT, DROPEFFECT_MOVE},
        {MK_LBUTTON | MK_CONTROL, DROPEFFECT_COPY},
        {MK_RBUTTON | MK_CONTROL, DROPEFFECT_COPY},
        {MK_LBUTTON | MK_CONTROL | MK_SHIFT, DROPEFFECT_NONE},
        {MK_LBUTTON | MK_ALT, DROPEFFECT_NONE},
        {MK_LBUTTON | MK_CONTROL | MK_ALT, DROPEFFECT_NONE},
        {0, DROPEFFECT_MOVE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DropEffectOfKeyState(c.keys), c.effect) << std::hex << c.keys;
}

TEST_F(FolderDropTest, AFolderTargetRefusesWhatWouldLandWhereItIs) {
    std::string root = MakeTestFolder();
    std::string target = root + "/target";
    MakeFolder(target);
    MakeFolder(target + "/sub");
    MakeFile(target + "/sub/deep.txt", "deep");
    MakeFile(target + "/here.txt", "here");
    std::string other = MakeTestFolder();
    MakeFile(other + "/there.txt", "there");
    std::string disc = MakeTestFolder();
    MakeFile(disc + "/song.txt", "song");

    struct Case {
        const char* name;
        std::vector<std::string> paths;
        DWORD allowed;
    };
    // Refused paths do not veto the others: one usable path is enough to allow both effects. A
    // file on a CD-ROM can be read but not removed, so only the copy remains.
    const Case cases[] = {
        {"the folder itself", {target}, DROPEFFECT_NONE},
        {"a folder above it", {root}, DROPEFFECT_NONE},
        {"a file directly in it", {target + "/here.txt"}, DROPEFFECT_NONE},
        {"the folder through a/b/..", {target + "/sub/.."}, DROPEFFECT_NONE},
        {"a missing file", {other + "/gone.txt"}, DROPEFFECT_NONE},
        {"a file deeper inside", {target + "/sub/deep.txt"}, kCopyOrMove},
        {"a file elsewhere", {other + "/there.txt"}, kCopyOrMove},
        {"one usable among refused ones",
         {target + "/here.txt", other + "/there.txt"},
         kCopyOrMove},
        {"a file on a CD-ROM", {disc + "/song.txt"}, DROPEFFECT_COPY},
    };
    // Has to be in place before the targets are asked, since it is what limits song.txt to a copy.
    MakeCdrom(disc);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFolderDropTarget* drop =
            CFolderDropTarget::Create(target.c_str(), nullptr, nullptr, nullptr, FALSE);
        IDataObject* data = FileList(c.paths);
        DWORD effect = kCopyOrMove;
        ASSERT_EQ(drop->DragEnter(data, MK_LBUTTON | MK_CONTROL, {0, 0}, &effect), S_OK);
        EXPECT_EQ(drop->GetAllowedEffects(), c.allowed);
        // The keys pick from the allowed set. For the CD-ROM file, Ctrl gives COPY & COPY = COPY,
        // and the DragOver without Ctrl below gives COPY & MOVE = NONE.
        EXPECT_EQ(effect, c.allowed & DROPEFFECT_COPY);
        EXPECT_EQ(drop->DragOver(MK_LBUTTON, {0, 0}, &effect), S_OK);
        EXPECT_EQ(effect, c.allowed & DROPEFFECT_MOVE);
        EXPECT_EQ(drop->DragEnter(data, MK_LBUTTON, {0, 0}, &effect), E_UNEXPECTED)
            << "a second enter without a leave";
        drop->DragLeave();
        EXPECT_EQ(drop->GetAllowedEffects(), DROPEFFECT_NONE);
        data->Release();
        drop->Release();
    }

    // A folder on a CD-ROM takes nothing; one on no volume is an error.
    IDataObject* data = FileList({other + "/there.txt"});
    for (const std::string& folder : {disc, std::string("relative/folder")}) {
        CFolderDropTarget* drop =
            CFolderDropTarget::Create(folder.c_str(), nullptr, nullptr, nullptr, FALSE);
        // Preset to both effects so that the check for NONE proves DragEnter wrote the value, even
        // on the path where it returns an error.
        DWORD effect = kCopyOrMove;
        EXPECT_EQ(drop->DragEnter(data, MK_LBUTTON, {0, 0}, &effect),
                  folder == disc ? S_OK : E_UNEXPECTED);
        EXPECT_EQ(effect, DROPEFFECT_NONE);
        drop->Release();
    }
    data->Release();
}

TEST_F(FolderDropTest, AHundredThousandPathsAreDecidedInOnePass) {
    std::string target = MakeTestFolder();
    std::vector<std::string> names;
    // Only 1,000 files are created; their names repeated 100 times make up the 100,000 paths.
    for (int i = 0; i < 1000; ++i) {
        names.push_back(target + "/file" + std::to_string(i) + ".jpg");
        MakeFile(names.back(), "x");
    }
    // Every path lies in the folder already, so none ends the walk early.
    std::vector<std::string> paths;
    for (int round = 0; round < 100; ++round)
        paths.insert(paths.end(), names.begin(), names.end());
    IDataObject* data = FileList(paths);
    CFolderDropTarget* drop =
        CFolderDropTarget::Create(target.c_str(), nullptr, nullptr, nullptr, FALSE);
    // The answer takes about a tenth of a second; the bound is loose enough for a slow machine
    // and still far below what a walk that compared every pair of paths would take.
    QElapsedTimer timer;
    // Started after the list and the target are built, so the bound covers DragEnter alone.
    timer.start();
    DWORD effect = kCopyOrMove;
    ASSERT_EQ(drop->DragEnter(data, MK_LBUTTON, {0, 0}, &effect), S_OK);
    EXPECT_LT(timer.elapsed(), ScaledTestTime(3000));
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    drop->Release();
    data->Release();
}

TEST_F(FolderDropTest, ADropCopiesOrMovesAndTellsTheListAndTheTree) {
    std::string source = MakeTestFolder();
    MakeFile(source + "/a.txt", "a");
    MakeFolder(source + "/album");
    MakeFile(source + "/b.txt", "b");
    std::string target = MakeTestFolder();
    CFolderDropTarget* drop = CFolderDropTarget::Create(target.c_str(), nullptr, m_harness->parent,
                                                        m_harness->list, TRUE);
    IDataObject* data = FileList({source + "/a.txt", source + "/album"});
    DWORD effect = kCopyOrMove;
    // Called without a DragEnter before it, so Drop has to work out the allowed effects from the
    // data itself.
    ASSERT_EQ(drop->Drop(data, MK_LBUTTON | MK_CONTROL, {0, 0}, &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_COPY);
    EXPECT_EQ(FileText(target + "/a.txt"), "a");
    EXPECT_TRUE(Exists(source + "/a.txt"));
    EXPECT_EQ(drop->GetFilesHandled(), 1u);
    EXPECT_EQ(drop->GetFoldersHandled(), 1u);
    EXPECT_EQ(g_reloads, 1);
    EXPECT_EQ(m_harness->treeRefreshes, 1) << "a folder arrived";
    data->Release();

    data = FileList({source + "/b.txt"});
    ASSERT_EQ(drop->Drop(data, MK_LBUTTON | MK_SHIFT, {0, 0}, &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_MOVE);
    EXPECT_FALSE(Exists(source + "/b.txt"));
    EXPECT_EQ(FileText(target + "/b.txt"), "b");
    // Both counters are running totals: this drop added one list reload, while the tree count
    // staying at 1 means it added no tree refresh.
    EXPECT_EQ(g_reloads, 2);
    EXPECT_EQ(m_harness->treeRefreshes, 1) << "only files moved";
    // Ctrl and Shift together do nothing.
    ASSERT_EQ(drop->Drop(data, MK_LBUTTON | MK_SHIFT | MK_CONTROL, {0, 0}, &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    data->Release();
    drop->Release();
}

TEST_F(FolderDropTest, OwnFolderDropsOfferNothingAndRowsTakeDropsIntoThemselves) {
    std::string folder = MakeTestFolder();
    MakeFolder(folder + "/sub");
    MakeFile(folder + "/a.txt", "a");
    MakeFile(folder + "/b.txt", "b");
    CFolderController* controller = Show(folder);
    // The order matters for the points used below: the folder is row 0, the files follow, and
    // everything from y = 3 * 20 = 60 down is background.
    ASSERT_EQ(m_harness->RowNames(), (std::vector<std::string>{"sub", "a.txt", "b.txt"}));
    IDataObject* data = FileList({folder + "/a.txt"});
    DWORD effect = kCopyOrMove;
    ASSERT_EQ(controller->DragEnter(data, MK_LBUTTON, 0, 0, &effect), S_OK);
    // The list's background is the folder itself: the file lies there already.
    EXPECT_EQ(Over(controller, -1, MK_LBUTTON), DROPEFFECT_NONE);
    EXPECT_EQ(Over(controller, -1, MK_LBUTTON | MK_CONTROL), DROPEFFECT_NONE);
    EXPECT_EQ(Over(controller, m_harness->RowOf("b.txt"), MK_LBUTTON), DROPEFFECT_NONE)
        << "a file row is no target: the folder's answer holds";
    // A folder row takes it, highlighted.
    int sub = m_harness->RowOf("sub");
    // The row answers as a target of its own. a.txt does not lie directly in sub, so the same data
    // that the list's folder refuses is accepted here.
    EXPECT_EQ(Over(controller, sub, MK_LBUTTON), DROPEFFECT_MOVE);
    EXPECT_TRUE(Highlighted(sub));
    EXPECT_EQ(Over(controller, sub, MK_LBUTTON | MK_CONTROL), DROPEFFECT_COPY);
    POINT point = PointOf(sub);
    // DragEnter wrote its answer into this variable and Over works on a local one, so the full
    // choice is offered again before the drop.
    effect = kCopyOrMove;
    ASSERT_EQ(controller->Drop(data, MK_LBUTTON, point.x, point.y, &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_MOVE);
    EXPECT_EQ(FileText(folder + "/sub/a.txt"), "a");
    EXPECT_FALSE(Exists(folder + "/a.txt"));
    EXPECT_FALSE(Highlighted(sub)) << "the drop ends the drag";
    EXPECT_EQ(g_reloads, 0) << "a drag that came from elsewhere leaves the list as it was";
    data->Release();

    // Over the background a drop does nothing either.
    data = FileList({folder + "/b.txt"});
    // Taken before the drag, so the comparison after the drop covers the whole folder and not just
    // b.txt.
    std::string before = StatListing(folder);
    ASSERT_EQ(controller->DragEnter(data, MK_LBUTTON, 0, 0, &effect), S_OK);
    EXPECT_EQ(Over(controller, -1, MK_LBUTTON | MK_CONTROL), DROPEFFECT_NONE);
    point = PointOf(-1);
    // What the drop answers does not matter here: only that nothing moved.
    (void)controller->Drop(data, MK_LBUTTON | MK_CONTROL, point.x, point.y, &effect);
    EXPECT_EQ(StatListing(folder), before);
    data->Release();
}

TEST_F(FolderDropTest, DraggingOutOfTheListNeverDropsOntoItself) {
    std::string folder = MakeTestFolder();
    MakeFolder(folder + "/chosen");
    MakeFolder(folder + "/other");
    MakeFile(folder + "/a.txt", "a");
    // The downcast is valid only because Show was asked for a dragging controller; without the
    // second argument it returns the harness's own.
    auto* controller = static_cast<DraggingController*>(Show(folder, true));
    Select({"chosen", "a.txt"});
    controller->SetDraggingOut(TRUE);
    IDataObject* data = FileList({folder + "/chosen", folder + "/a.txt"});
    DWORD effect = kCopyOrMove;
    ASSERT_EQ(controller->DragEnter(data, MK_LBUTTON, 0, 0, &effect), S_OK);
    int chosen = m_harness->RowOf("chosen");
    EXPECT_EQ(Over(controller, chosen, MK_LBUTTON), DROPEFFECT_NONE);
    EXPECT_FALSE(Highlighted(chosen)) << "a selected row is not a target while dragging out";
    EXPECT_EQ(Over(controller, chosen, MK_LBUTTON | MK_CONTROL), DROPEFFECT_NONE);
    int other = m_harness->RowOf("other");
    // This folder row is not selected, and it neither lies inside one of the dragged items nor
    // already holds them, so it remains a target.
    EXPECT_EQ(Over(controller, other, MK_LBUTTON), DROPEFFECT_MOVE);
    EXPECT_TRUE(Highlighted(other));
    // Ends the first drag, so the DragEnter further down begins a new one.
    controller->DragLeave();
    EXPECT_FALSE(Highlighted(other));
    data->Release();
    EXPECT_TRUE(Exists(folder + "/chosen"));
    EXPECT_TRUE(Exists(folder + "/a.txt"));

    // Dropped onto another folder's row, the file leaves the folder the list shows: the list
    // reads its folder again (the watcher keeps quiet about the program's own moves).
    Select({"a.txt"});
    data = FileList({folder + "/a.txt"});
    effect = kCopyOrMove;
    ASSERT_EQ(controller->DragEnter(data, MK_LBUTTON, 0, 0, &effect), S_OK);
    EXPECT_EQ(Over(controller, other, MK_LBUTTON), DROPEFFECT_MOVE);
    const POINT point = PointOf(other);
    ASSERT_EQ(controller->Drop(data, MK_LBUTTON, point.x, point.y, &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_MOVE);
    EXPECT_EQ(FileText(folder + "/other/a.txt"), "a");
    EXPECT_EQ(g_reloads, 1);
    // Cleared only after the drop: the reload counted above depends on the flag. In the previous
    // test the same kind of move without it left the count at 0.
    controller->SetDraggingOut(FALSE);
    data->Release();
}

TEST_F(FolderDropTest, CutCopyAndPasteThroughTheClipboard) {
    std::string source = MakeTestFolder();
    MakeFile(source + "/cut.txt", "cut");
    MakeFile(source + "/copied.txt", "copied");
    MakeFolder(source + "/album");
    CatalogFile(source + "/cut.txt");
    CatalogFile(source + "/copied.txt");
    std::string target = MakeTestFolder();
    CFolderController* from = Show(source);
    // Attached but not listed: the list goes on showing the source, whose rows the selections
    // need, while pasting needs only this controller's folder.
    CFolderController* into = m_harness->Attach(target);

    Select({});
    EXPECT_FALSE(from->FileCommand(m_catalog, FILE_COMMAND_CUT, TRUE)) << "nothing selected";
    EXPECT_FALSE(from->FileCommand(m_catalog, FILE_COMMAND_DELETE, TRUE));
    EXPECT_FALSE(into->FileCommand(m_catalog, FILE_COMMAND_PASTE, TRUE)) << "empty clipboard";

    // Paste after cut moves.
    Select({"cut.txt", "album"});
    EXPECT_TRUE(from->FileCommand(m_catalog, FILE_COMMAND_CUT, TRUE));
    // Cutting moves nothing yet. The files stay in the source until a paste, which is why pasting
    // back into the same folder is refused next.
    ASSERT_TRUE(from->FileCommand(m_catalog, FILE_COMMAND_CUT, FALSE));
    EXPECT_FALSE(from->FileCommand(m_catalog, FILE_COMMAND_PASTE, TRUE))
        << "the files lie in this folder already";
    EXPECT_TRUE(into->FileCommand(m_catalog, FILE_COMMAND_PASTE, TRUE));
    ASSERT_TRUE(into->FileCommand(m_catalog, FILE_COMMAND_PASTE, FALSE));
    EXPECT_EQ(FileText(target + "/cut.txt"), "cut");
    EXPECT_FALSE(Exists(source + "/cut.txt"));
    EXPECT_TRUE(Exists(target + "/album"));

    // Paste after copy copies.
    Select({"copied.txt"});
    ASSERT_TRUE(from->FileCommand(m_catalog, FILE_COMMAND_COPY, FALSE));
    ASSERT_TRUE(into->FileCommand(m_catalog, FILE_COMMAND_PASTE, FALSE));
    EXPECT_EQ(FileText(target + "/copied.txt"), "copied");
    EXPECT_EQ(FileText(source + "/copied.txt"), "copied");
    // Two rows became three: the copy added a second copied.txt, while the move kept a single row
    // for cut.txt.
    EXPECT_EQ(FileNames(), "copied.txt\ncopied.txt\ncut.txt\n") << "the rows followed";
    // Paste's state follows each change of the clipboard, asked again and again between.
    EXPECT_TRUE(into->FileCommand(m_catalog, FILE_COMMAND_PASTE, TRUE));
    IDataObject* here = FileList({target + "/copied.txt"});
    ASSERT_EQ(OleSetClipboard(here), S_OK);
    // OleSetClipboard holds its own reference, so the test can give up its own at once.
    here->Release();
    EXPECT_FALSE(into->FileCommand(m_catalog, FILE_COMMAND_PASTE, TRUE))
        << "the clipboard's file lies in this folder already";
    ASSERT_EQ(OleSetClipboard(nullptr), S_OK);
    EXPECT_FALSE(into->FileCommand(m_catalog, FILE_COMMAND_PASTE, TRUE)) << "empty clipboard";

    // A clipboard without "Preferred DropEffect", as other programs leave it, copies.
    MakeFile(source + "/plain.txt", "plain");
    // FileList sets CF_HDROP and no other format, so the paste finds no preferred effect to read.
    IDataObject* plain = FileList({source + "/plain.txt"});
    ASSERT_EQ(OleSetClipboard(plain), S_OK);
    plain->Release();
    ASSERT_TRUE(into->FileCommand(m_catalog, FILE_COMMAND_PASTE, FALSE));
    EXPECT_EQ(FileText(target + "/plain.txt"), "plain");
    EXPECT_TRUE(Exists(source + "/plain.txt"));

    // What the program cut reaches other programs as a cut in their own forms.
    Select({"copied.txt"});
    ASSERT_TRUE(from->FileCommand(m_catalog, FILE_COMMAND_CUT, FALSE));
    IDataObject* current = nullptr;
    ASSERT_EQ(OleGetClipboard(&current), S_OK);
    MimeData mime;
    ASSERT_EQ(ExportDataObjectAsMime(current, &mime), S_OK);
    current->Release();
    bool gnomeCut = false;
    // The flag stays false both when the format is absent and when its bytes differ, so one check
    // covers both. The bytes must be the word cut, a line break and the file's URI, with nothing
    // after it.
    for (const MimeEntry& entry : mime)
        if (entry.type == MIME_GNOME_COPIED_FILES)
            gnomeCut = entry.bytes == "cut\n" + FileUriFromPath((source + "/copied.txt").c_str());
    EXPECT_TRUE(gnomeCut);
}

TEST_F(FolderDropTest, CopyToAndMoveToAChosenFolder) {
    std::string source = MakeTestFolder();
    MakeFile(source + "/a.txt", "a");
    MakeFile(source + "/b.txt", "b");
    MakeFolder(source + "/album");
    std::string chosen = MakeTestFolder();
    CFolderController* controller = Show(source);
    Select({"a.txt"});
    // Answers three of the picker runs below by choosing the same folder and pressing OK. The
    // ASSERT leaves only the lambda, so with another kind of window the picker is not answered.
    auto choose = [&](ModalRun& run) {
        auto* picker = dynamic_cast<CFolderPickerRun*>(run.window);
        ASSERT_NE(picker, nullptr);
        picker->SetFolder(chosen.c_str());
        picker->PressOK();
    };
    // The answer has to be scripted before the command, because the picker runs modally inside
    // FileCommand, which returns only once it has closed.
    Script().Expect(MODAL_FOLDER_PICKER, choose);
    ASSERT_TRUE(controller->FileCommand(m_catalog, FILE_COMMAND_COPY_TO, FALSE));
    EXPECT_EQ(FileText(chosen + "/a.txt"), "a");
    EXPECT_TRUE(Exists(source + "/a.txt"));

    Select({"b.txt"});
    Script().Expect(MODAL_FOLDER_PICKER, choose);
    ASSERT_TRUE(controller->FileCommand(m_catalog, FILE_COMMAND_MOVE_TO, FALSE));
    EXPECT_FALSE(Exists(source + "/b.txt"));
    EXPECT_EQ(m_harness->treeRefreshes, 0) << "moving only files refreshes no tree";

    Select({"album"});
    Script().Expect(MODAL_FOLDER_PICKER, choose);
    ASSERT_TRUE(controller->FileCommand(m_catalog, FILE_COMMAND_MOVE_TO, FALSE));
    EXPECT_TRUE(Exists(chosen + "/album"));
    EXPECT_GE(m_harness->treeRefreshes, 1) << "a moved folder refreshes the chosen folder";

    Select({"a.txt"});
    Script().Expect(MODAL_FOLDER_PICKER, [](ModalRun& run) {
        dynamic_cast<CFolderPickerRun*>(run.window)->PressCancel();
    });
    // A cancelled picker makes the command return FALSE, the same value as for a command that is
    // not available.
    EXPECT_FALSE(controller->FileCommand(m_catalog, FILE_COMMAND_COPY_TO, FALSE));
}

TEST_F(FolderDropTest, ACdRomFolderRefusesMoveToCutAndDelete) {
    std::string disc = MakeTestFolder();
    MakeFile(disc + "/song.txt", "song");
    MakeCdrom(disc);
    CFolderController* controller = Show(disc);
    Select({"song.txt"});
    EXPECT_FALSE(controller->FileCommand(m_catalog, FILE_COMMAND_MOVE_TO, TRUE));
    EXPECT_FALSE(controller->FileCommand(m_catalog, FILE_COMMAND_CUT, TRUE));
    EXPECT_FALSE(controller->FileCommand(m_catalog, FILE_COMMAND_DELETE, TRUE));
    // Run as well as asked. The folder is a CD-ROM only by the mount table and its files can still
    // be removed on disk, so it is the command's own refusal that keeps song.txt. No message box
    // is scripted, as the refusal comes before any question.
    EXPECT_FALSE(controller->FileCommand(m_catalog, FILE_COMMAND_DELETE, FALSE));
    EXPECT_TRUE(controller->FileCommand(m_catalog, FILE_COMMAND_COPY_TO, TRUE));
    EXPECT_TRUE(controller->FileCommand(m_catalog, FILE_COMMAND_COPY, TRUE));
    EXPECT_EQ(FileText(disc + "/song.txt"), "song");
}

TEST_F(FolderDropTest, DeletingRemovesTheRowsOfWhatWent) {
    std::string folder = MakeTestFolder();
    MakeFile(folder + "/gone.txt", "gone");
    MakeFile(folder + "/kept.txt", "kept");
    MakeFolder(folder + "/album");
    MakeFile(folder + "/album/inside.txt", "inside");
    // inside.txt gets a row although only its folder will be selected, so that deleting album has
    // to remove the rows of files beneath it too.
    for (const char* name : {"gone.txt", "kept.txt", "album/inside.txt"})
        CatalogFile(folder + "/" + name);
    CFolderController* controller = Show(folder);

    // Declined: the files and their rows stay.
    Select({"kept.txt"});
    Script().ExpectMessageBox(IDNO);
    EXPECT_FALSE(controller->FileCommand(m_catalog, FILE_COMMAND_DELETE, FALSE));
    EXPECT_TRUE(Exists(folder + "/kept.txt"));
    EXPECT_EQ(FileNames(), "gone.txt\ninside.txt\nkept.txt\n");
    // The list is reloaded even though the deletion was declined; the accepted one below brings
    // the total to 2.
    EXPECT_EQ(g_reloads, 1);

    Select({"gone.txt", "album"});
    // The flags are optional: with null the call returns just the block.
    HGLOBAL block = controller->GetSelectionDropFiles(nullptr);
    ASSERT_NE(block, nullptr);
    BYTE* flags = nullptr;
    GlobalFree(block);
    // Both results belong to the caller and are released differently, the block with GlobalFree
    // and the flags with free.
    block = controller->GetSelectionDropFiles(&flags);
    auto* header = static_cast<const DROPFILES*>(GlobalLock(block));
    EXPECT_EQ(header->pFiles, sizeof(DROPFILES));
    EXPECT_FALSE(header->fWide);
    // pFiles is the offset from the header to the list, so the rest of the block is the list. The
    // trailing nulls are compared too, which means the block may carry no padding.
    std::string list(reinterpret_cast<const char*>(header) + header->pFiles,
                     GlobalSize(block) - header->pFiles);
    // The paths follow the order of the rows, folders first, not the order given to Select. The
    // nulls are added as single characters because a string literal would end at the first one.
    EXPECT_EQ(list, folder + "/album" + '\0' + folder + "/gone.txt" + '\0' + '\0');
    // One flag per path, in list order: 1 for the folder album, 0 for the file gone.txt.
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 0);
    GlobalUnlock(block);
    GlobalFree(block);
    std::free(flags);

    Script().ExpectMessageBox(IDYES);
    ASSERT_TRUE(controller->FileCommand(m_catalog, FILE_COMMAND_DELETE, FALSE));
    // The count is of selected items: gone.txt and album make 2, and the file inside album is not
    // counted.
    EXPECT_EQ(Script().messageBoxTexts.back(), "Move these 2 items to the Trash?");
    EXPECT_FALSE(Exists(folder + "/gone.txt"));
    EXPECT_FALSE(Exists(folder + "/album"));
    EXPECT_EQ(FileNames(), "kept.txt\n");
    EXPECT_EQ(g_reloads, 2);
}

} // namespace folder_drag_drop_test
} // namespace
