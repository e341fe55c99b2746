/*
 * Checks the file list's views of catalogue categories and ratings, and the organizer jobs that
 * change the catalogue behind a progress dialog. A fixture builds a new catalogue over five small
 * files, links and rates them, and shows each view in a ListHarness. Results are compared with
 * what a separate sqlite tool reads from a copy of the catalogue file, so the tested code does not
 * vouch for itself. The job tests add an owner window and a fake clock that brings the dialog up
 * without waiting. Direct row and SQL calls are made under CATALOG_LOCK, while the job functions
 * are called without it.
 */
#include "browser/ui/CatalogFolderController.h"

#include "browser/Catalog.h"
#include "browser/CatalogRecords.h"
#include "browser/OrganizerLinks.h"
#include "browser/ui/OrganizerJob.h"
#include "core/AppServices.h"
#include "core/ErrorCodes.h"
#include "platform/framework/WindowState.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinThread.h"
#include "resources/ResourceIds.h"
#include "tests/browser/CatalogTestSupport.h"
#include "tests/browser/FileOperationTestSupport.h"
#include "tests/browser/ui/ListHarness.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {
namespace catalog_folder_controller_test {

// Joins the two 32-bit halves into one number, the form in which the catalogue stores times. The
// high half is widened before the shift, since shifting a 32-bit value by 32 is undefined. A high
// half of 1 and a low half of 2 give 4294967298.
int64_t TimeValue(const FILETIME& time) {
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                                time.dwLowDateTime);
}

// The path, size and last-write time of every row of a category's or a rating's files, by one
// join of the plain engine, the folder paths made by a recursive query.
const char* const kViewJoin =
    "WITH RECURSIVE folders(id, path) AS (SELECT ROWID, '' FROM qzPathTable WHERE pid = -1 "
    "UNION ALL SELECT p.ROWID, f.path || '/' || p.name FROM qzPathTable p JOIN folders f ON "
    "p.pid = f.id) SELECT folders.path || '/' || t.name || '|' || t.size || '|' || "
    "t.lastwrite_time FROM qzFileTable t JOIN folders ON folders.id = t.dir WHERE ";

// Every test starts from the same content: category Top with Second below it, all five files
// linked to Second, none to Top, and three of the five rated 3.
class CatalogViewTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        // OpenCatalog takes the names of the default categories from the string source, so it is
        // set for this call and cleared right after it.
        SetAppStringSource(TestStringSource);
        m_catalogPath = UniqueTestPath(".dbf");
        ASSERT_EQ(OpenCatalog(&m_catalog, m_catalogPath.c_str()), 0u);
        SetAppStringSource(nullptr);
        m_folder = MakeTestFolder();
        MakeFolder(m_folder + "/sub");
        // Each file is as long as its relative name, so a.jpg has 5 bytes and sub/c.jpg has 9,
        // which lets a size shown in the wrong row be noticed. The apostrophe in it's.jpg would
        // break SQL that pastes names in unquoted.
        for (const char* name : {"a.jpg", "b.png", "it's.jpg", "sub/c.jpg", "sub/d.txt"})
            MakeFile(m_folder + "/" + name, std::string(std::strlen(name), 'x'));
        // Held until SetUp returns, so it covers the inserts, the linking and the rating below.
        CriticalSectionLock lock(&CATALOG_LOCK);
        ASSERT_EQ(InsertCategoryRow(&m_top, m_catalog, -1, 6, "Top"), 0u);
        ASSERT_EQ(InsertCategoryRow(&m_second, m_catalog, m_top, 6, "Second"), 0u);
        std::string all = PathList({m_folder});
        ASSERT_EQ(LinkPathsToCategory(m_catalog, m_second, 6, all.data(), LINK_MODE_FILES, nullptr),
                  0u);
        // Rating the folder rates the files in it: a.jpg, c.jpg and d.txt get 3, while b.png and
        // it's.jpg stay at 0.
        std::string some = PathList({m_folder + "/a.jpg", m_folder + "/sub"});
        ASSERT_EQ(SetRatingOfPaths(m_catalog, 3, some.data(), -1, nullptr), 0u);
    }
    void TearDown() override {
        CloseCatalog(m_catalog);
        FrameworkTest::TearDown();
    }

    // Reads through the catalogue's path and not through m_catalog, so it shows what has reached
    // the file. A failing tool fails the test with its output as the message, but the text is
    // still returned.
    std::string Query(const std::string& sql) {
        std::string output;
        EXPECT_EQ(RunSqliteTool(PlainCopy(m_catalogPath), sql, output), 0) << output;
        return output;
    }
    // Creates a controller and attaches it to the harness's list. A controller that cannot be
    // attached is deleted here and nullptr is returned; an attached one belongs to the harness, so
    // the caller must not delete it.
    CFolderController* View(ListHarness& harness, int32_t kind, int64_t id) {
        CFolderController* controller = CreateFolderController(FOLDER_CONTROLLER_CATALOG);
        EXPECT_NE(controller, nullptr);
        CatalogLocation location = {m_catalog, kind, id};
        if (controller == nullptr ||
            !controller->Attach(harness.list, harness.parent, &location, 0)) {
            delete controller;
            return nullptr;
        }
        harness.shown.emplace_back(0, controller); // the harness deletes it
        return controller;
    }
    // Writes each row as path|size|time, the same form that kViewJoin selects. Both sides are
    // sorted before they are compared, so these checks say nothing about the order of the rows in
    // the list.
    static std::vector<std::string> RowFacts(const ListHarness& harness) {
        std::vector<std::string> rows;
        for (int row = 0; row < harness.RowCount(); ++row) {
            FileListItem* item = harness.Item(row);
            rows.push_back(std::string(item->path) + "|" + std::to_string(item->size) + "|" +
                           std::to_string(TimeValue(item->lastWriteTime)));
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    std::string m_catalogPath;
    sqlite3* m_catalog = nullptr;
    std::string m_folder;
    int64_t m_top = -1;
    int64_t m_second = -1;
};

TEST_F(CatalogViewTest, ViewsListTheRowsOfTheirJoinEvenOfFilesGoneFromDisk) {
    // The file goes but its row stays. A view must take path, size and time from the catalogue, so
    // b.png is still expected.
    ASSERT_EQ(::unlink((m_folder + "/b.png").c_str()), 0);
    {
        // A link to a file row that is no more lists nothing, and ends nothing.
        std::string sql = "INSERT INTO qzJoinFileCategory (cid,fid) VALUES (" +
                          std::to_string(m_second) + ", 999999)";
        CriticalSectionLock lock(&CATALOG_LOCK);
        ASSERT_EQ(ExecCatalogSql(m_catalog, sql.c_str()), 0u);
    }
    // The where text completes kViewJoin. For the empty category it is "0", which is false for
    // every row.
    struct Case {
        const char* label;
        int32_t kind;
        int64_t id;
        std::string where;
        size_t count;
    } cases[] = {
        {"category", CATALOG_VIEW_CATEGORY, m_second,
         "t.ROWID IN (SELECT fid FROM qzJoinFileCategory WHERE cid = " + std::to_string(m_second) +
             ")",
         5},
        {"rating 3", CATALOG_VIEW_RATING, 3, "t.rating = 3", 3},
        {"rating 0", CATALOG_VIEW_RATING, 0, "t.rating = 0", 2},
        {"empty category", CATALOG_VIEW_CATEGORY, m_top, "0", 0},
    };
    // A harness of its own for each case keeps the rows of one view out of the next.
    for (const Case& c : cases) {
        ListHarness harness;
        CFolderController* controller = View(harness, c.kind, c.id);
        ASSERT_NE(controller, nullptr) << c.label;
        ASSERT_TRUE(harness.List(controller)) << c.label;
        std::vector<std::string> expected = SortedLines(Query(kViewJoin + c.where));
        // The count is checked apart from the rows, so a join that wrongly finds nothing cannot
        // agree unnoticed with a view that is empty too.
        EXPECT_EQ(expected.size(), c.count) << c.label;
        EXPECT_EQ(RowFacts(harness), expected) << c.label;
    }
}

TEST_F(CatalogViewTest, ParentsPathsAndRefusedCommands) {
    ListHarness harness;
    CFolderController* second = View(harness, CATALOG_VIEW_CATEGORY, m_second);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->GetDisplayPath(), "Top\\Second");
    EXPECT_STREQ(second->GetFileSystemPath(), "");
    EXPECT_TRUE(second->IsCatalogEligible());
    // With a null pointer the call only answers whether there is a parent and creates nothing.
    EXPECT_TRUE(second->GetParentFolder(nullptr));
    CFolderController* top = nullptr;
    ASSERT_TRUE(second->GetParentFolder(&top));
    // The parent controller is new and belongs to the caller. The harness does not know it, so it
    // is deleted here.
    std::unique_ptr<CFolderController> owned(top);
    auto* topView = dynamic_cast<CCatalogFolderController*>(top);
    ASSERT_NE(topView, nullptr);
    EXPECT_EQ(topView->GetViewId(), m_top);
    EXPECT_STREQ(top->GetDisplayPath(), "Top");
    EXPECT_FALSE(top->GetParentFolder(nullptr));
    CFolderController* rating = View(harness, CATALOG_VIEW_RATING, 3);
    ASSERT_NE(rating, nullptr);
    EXPECT_FALSE(rating->GetParentFolder(nullptr));
    EXPECT_STREQ(rating->GetDisplayPath(), "");

    // Attach has to refuse a kind that is neither category nor rating, and below it a location
    // without a catalogue. Both controllers live on the stack and are not handed to the harness,
    // which would delete them.
    CatalogLocation bad = {m_catalog, 2, 0};
    CCatalogFolderController unknownKind;
    EXPECT_FALSE(unknownKind.Attach(harness.list, harness.parent, &bad, 0));
    CatalogLocation none = {nullptr, CATALOG_VIEW_RATING, 1};
    CCatalogFolderController noCatalog;
    EXPECT_FALSE(noCatalog.Attach(harness.list, harness.parent, &none, 0));

    ASSERT_TRUE(harness.List(second));
    ASSERT_GT(harness.RowCount(), 0);
    // One row is selected so that the commands below are refused because of the view and not for
    // want of a selection.
    harness.SetState(0, LVIS_SELECTED, LVIS_SELECTED);
    for (int command : {FILE_COMMAND_COPY_TO, FILE_COMMAND_MOVE_TO, FILE_COMMAND_CUT,
                        FILE_COMMAND_COPY, FILE_COMMAND_PASTE, FILE_COMMAND_DELETE})
        EXPECT_FALSE(second->FileCommand(m_catalog, command, TRUE)) << command;
    EXPECT_EQ(second->NewFolder(nullptr, TRUE), -1);
    EXPECT_EQ(second->GetFolderDropTarget(), nullptr);

    // Renaming works on the file and its row.
    int row = harness.RowOf("a.jpg");
    ASSERT_GE(row, 0);
    // The disk and the row are checked separately, since a rename that reached only one of them
    // would leave the catalogue pointing at a missing file.
    EXPECT_TRUE(second->RenameItem(row, "renamed.jpg", m_catalog));
    EXPECT_TRUE(Exists(m_folder + "/renamed.jpg"));
    EXPECT_EQ(Query("SELECT count(*) FROM qzFileTable WHERE name = 'renamed.jpg'"), "1\n");
}

TEST_F(CatalogViewTest, StoppingAListingNeverWaitsForTheLocksHolder) {
    ListHarness harness;
    CFolderController* view = View(harness, CATALOG_VIEW_CATEGORY, m_second);
    ASSERT_NE(view, nullptr);
    // An organizer job holds the lock on this thread while the listing starts.
    EnterCriticalSection(&CATALOG_LOCK);
    view->Refill(0, nullptr);
    // Gives the listing time to reach the lock that this thread holds.
    Sleep(50);
    QElapsedTimer timer;
    timer.start();
    // The lock is released only after this call returns. If StopListing waited for a listing that
    // is itself waiting for the lock, neither could go on and the test would hang.
    view->StopListing();
    LeaveCriticalSection(&CATALOG_LOCK);
    EXPECT_LT(timer.elapsed(), ScaledTestTime(5000));
    EXPECT_EQ(harness.RowCount(), 0);
    // The stopped view must still be usable: with the lock free, the same controller lists all
    // five files.
    ASSERT_TRUE(harness.List(view));
    EXPECT_EQ(harness.RowCount(), 5);
}

TEST_F(CatalogViewTest, TheListsRatingCommandRatesTheSelection) {
    ListHarness harness;
    CFolderController* view = View(harness, CATALOG_VIEW_CATEGORY, m_second);
    ASSERT_TRUE(harness.List(view));
    // RowOf finds a row by file name alone, so c.jpg is found although it lies in the subfolder.
    harness.SetState(harness.RowOf("b.png"), LVIS_SELECTED, LVIS_SELECTED);
    harness.SetState(harness.RowOf("c.jpg"), LVIS_SELECTED, LVIS_SELECTED);
    harness.SetState(harness.RowOf("it's.jpg"), LVIS_SELECTED, LVIS_SELECTED);
    view->SetSelectionRating(m_catalog, 5);
    // The unselected a.jpg and d.txt keep the 3 from SetUp, which shows that only the selection
    // was rated.
    EXPECT_EQ(SortedLines(Query("SELECT name || '=' || rating FROM qzFileTable")),
              (std::vector<std::string>{"a.jpg=3", "b.png=5", "c.jpg=5", "d.txt=3", "it's.jpg=5"}));
    view->SetSelectionRating(m_catalog, 0);
    EXPECT_EQ(Query("SELECT count(*) FROM qzFileTable WHERE rating = 5"), "0\n");
}

// ---------------------------------------------------------------------------------------------
// The organizer's progress dialog

uint64_t g_fakeNow = 0;
// Each look at the clock moves it on 600 ms, so that the second poll after the start of a
// job finds it a second old.
uint64_t FakeClock() {
    // If a job starts at 600, its polls read 1200 and 1800 and find it 600 and then 1200 ms old.
    // The value is not reset between tests, so only differences between readings mean anything.
    g_fakeNow += 600;
    return g_fakeNow;
}

// Adds what the jobs need besides a catalogue: a visible owner window that the dialog can disable,
// and the fake clock. TearDown takes the clock away first, so it does not reach tests outside this
// fixture.
class OrganizerJobTest : public CatalogViewTest {
protected:
    void SetUp() override {
        CatalogViewTest::SetUp();
        SetOrganizerClock(FakeClock);
        m_owner = CreateWindowEx(0, "STATIC", "owner", WS_POPUP | WS_VISIBLE, 10, 10, 300, 200,
                                 nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        SetOrganizerClock(nullptr);
        DestroyWindow(m_owner);
        CatalogViewTest::TearDown();
    }
    HWND m_owner = nullptr;
};

TEST_F(OrganizerJobTest, TheDialogShowsAfterASecondOverTheDisabledOwner) {
    {
        // The block around the job matters: its destructor takes the dialog down and enables the
        // owner again, which is checked after the block.
        COrganizerJob job(m_owner, IDS_LINK_FILES_CAPTION, IDS_LINK_FILES_TEXT);
        ASSERT_EQ(job.Refused(), 0u);
        // A poll answers 0 to go on and 1 to stop. This first one comes 600 ms into the job, too
        // early for the dialog; the next comes at 1200 ms and shows it.
        EXPECT_EQ(PollOrganizerProgress(job.Progress()), 0);
        EXPECT_EQ(job.GetDialogWindow(), nullptr);
        EXPECT_EQ(PollOrganizerProgress(job.Progress()), 0);
        HWND dialog = job.GetDialogWindow();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(IsWindowVisible(dialog));
        EXPECT_FALSE(IsWindowEnabled(m_owner));
        EXPECT_EQ(WindowText(dialog), "Add to Category");
        EXPECT_EQ(WindowText(GetDlgItem(dialog, IDC_PROGRESS_TEXT)),
                  "Adding the files to the category...");
        // A second job, or a file operation, is refused while this one runs.
        std::string list = PathList({m_folder});
        // The refusal must come before any write. The query after the block confirms that no row
        // got the rating 1.
        EXPECT_EQ(SetFilesRating(m_catalog, 1, list.data(), -1), ERROR_BUSY);
        COrganizerJob nested(m_owner, 0, 0);
        EXPECT_EQ(nested.Refused(), ERROR_BUSY);
        // Closing does not end it; Cancel asks the job to stop.
        SendMessage(dialog, WM_CLOSE, 0, 0);
        EXPECT_EQ(PollOrganizerProgress(job.Progress()), 0);
        ClickButton(dialog, IDCANCEL);
        // Cancel only makes the poll answer 1. The dialog stays until the job object ends, so the
        // running work can first stop and undo what it did.
        EXPECT_EQ(PollOrganizerProgress(job.Progress()), 1);
        EXPECT_TRUE(IsWindow(dialog));
    }
    EXPECT_TRUE(IsWindowEnabled(m_owner));
    EXPECT_EQ(Query("SELECT count(*) FROM qzFileTable WHERE rating = 1"), "0\n");
    std::string list = PathList({m_folder});
    // The same call that was refused as busy now succeeds, so the finished job has given up its
    // claim.
    EXPECT_EQ(SetFilesRating(m_catalog, 1, list.data(), -1), 0u);
    EXPECT_EQ(SetFilesRating(nullptr, 1, list.data(), -1), ERR_CATEGORY_NO_CATALOG);
}

// A timer callback gets no pointer from its caller, so the window to look past and the number of
// clicks are globals. The test sets both before it starts the timer.
HWND g_cancelOwner = nullptr;
int g_cancelClicks = 0;

// Clicks Cancel in the progress dialog once it is up, from the job's own message pumping.
void ClickCancelWhenShown(HWND, UINT, UINT_PTR, DWORD) {
    // The progress dialog is recognised as a visible active window other than the owner that has
    // the progress text control. The click count keeps later ticks from clicking again while the
    // job winds down.
    HWND active = GetActiveWindow();
    if (active != nullptr && active != g_cancelOwner && IsWindowVisible(active) &&
        GetDlgItem(active, IDC_PROGRESS_TEXT) != nullptr && g_cancelClicks == 0) {
        ++g_cancelClicks;
        ClickButton(active, IDCANCEL);
    }
}

TEST_F(OrganizerJobTest, CancelLeavesTheCatalogueAsItWas) {
    // Enough files for the walk to poll a good many times after the dialog appears.
    std::string many = m_folder + "/many";
    MakeFolder(many);
    for (int i = 0; i < 400; ++i)
        MakeFile(many + "/f" + std::to_string(i) + ".jpg", "f");
    // The dump holds the schema and all rows as text, so comparing it before and after catches any
    // leftover change, not just one in the ratings.
    std::string before = Query(".dump");
    g_cancelOwner = m_owner;
    g_cancelClicks = 0;
    // The timer fires only while messages are pumped, and during the job that is done by the job's
    // own polling.
    SetTimer(m_owner, 7, 1, ClickCancelWhenShown);
    std::string list = PathList({m_folder});
    // The rating job's dialog belongs to the main window; this test has none, so the owner
    // here is the active window the timer looks past.
    uint32_t result = SetFilesRating(m_catalog, 4, list.data(), -1);
    KillTimer(m_owner, 7);
    // Exactly one click proves that the dialog did appear and that the cancellation came from its
    // button.
    EXPECT_EQ(g_cancelClicks, 1);
    EXPECT_EQ(result, ERR_CANCELLED);
    EXPECT_EQ(Query(".dump"), before);
}

TEST_F(OrganizerJobTest, AFullDiskMidLinkRollsTheLinkBack) {
    std::string many = m_folder + "/many";
    MakeFolder(many);
    // Names of more than 200 bytes make the rows large: 300 of them come to over 60,000 bytes, so
    // the page limit is hit partway through the files and not at the first.
    for (int i = 0; i < 300; ++i)
        MakeFile(many + "/" + std::string(200, 'f') + std::to_string(i) + ".jpg", "f");
    std::string before = Query(".dump");
    {
        // The engine's own page limit stands for a disk that fills up while the rows of the
        // walk's files are added.
        CriticalSectionLock lock(&CATALOG_LOCK);
        ASSERT_EQ(ExecCatalogSql(m_catalog, "PRAGMA max_page_count = 12"), 0u);
    }
    std::string list = PathList({many});
    // An engine error is returned as its SQLite code added to ERR_SQLITE_BASE, so the caller can
    // still tell a full disk from other failures.
    EXPECT_EQ(RunLinkFilesJob(m_owner, m_catalog, m_top, 6, list.data(), LINK_MODE_FILES),
              ERR_SQLITE_BASE + SQLITE_FULL);
    EXPECT_EQ(Query(".dump"), before);
    EXPECT_TRUE(IsWindowEnabled(m_owner));
}

TEST_F(OrganizerJobTest, CategoryJobsRunInTheirTransactions) {
    std::string list = PathList({m_folder + "/sub"});
    // This link mode makes a category named after the folder, whereas LINK_MODE_FILES in SetUp
    // linked the files straight to the given category.
    ASSERT_EQ(RunLinkFilesJob(m_owner, m_catalog, m_top, 6, list.data(), LINK_MODE_FOLDER_FILES),
              0u);
    EXPECT_EQ(Query("SELECT count(*) FROM qzCategory WHERE name = 'sub'"), "1\n");
    // The folder holds two of the five files linked to Second, which leaves 3 links.
    ASSERT_EQ(RunUnlinkFilesJob(m_catalog, m_second, list.data()), 0u);
    EXPECT_EQ(
        Query("SELECT count(*) FROM qzJoinFileCategory WHERE cid = " + std::to_string(m_second)),
        "3\n");
    int32_t changed = 0;
    // The new parent comes before the category to move, and -1 stands for the top level. Second
    // has to leave Top here, because Top is deleted below and Second is expected to survive.
    ASSERT_EQ(RunMoveCategoryJob(m_owner, m_catalog, -1, m_second, TRUE, &changed), 0u);
    EXPECT_EQ(changed, 1);
    ASSERT_EQ(RunMoveCategoryJob(m_owner, m_catalog, m_top, m_top, FALSE, &changed),
              ERR_CATEGORY_ONTO_ITSELF);
    ASSERT_EQ(RunDeleteCategoryJob(m_owner, m_catalog, m_top), 0u);
    // The four default categories remain, Second is now at the top level and Top is gone, so one
    // query confirms both the move and the delete.
    EXPECT_EQ(SortedLines(Query("SELECT name FROM qzCategory WHERE pid = -1")),
              (std::vector<std::string>{"Family", "Friends", "Holidays", "Nature", "Second"}));
    EXPECT_EQ(RunDeleteCategoryJob(m_owner, nullptr, m_top), ERR_CATEGORY_NO_CATALOG);
}

} // namespace catalog_folder_controller_test
} // namespace
