// The database page and the keyword dialog driven as a user would: fields shown from the
// catalogue and saved back (read back with sqlite3), reverted, exchanged with a file, applied to
// the file list's selection, keywords picked from the user's list; every failure reported once,
// naming the file, with the catalogue and the files left as they were.
#include "browser/ui/DatabasePropertyDlg.h"

#include "browser/Catalog.h"
#include "browser/DatabaseFields.h"
#include "browser/FileItems.h"
#include "core/AppServices.h"
#include "core/UserDataPath.h"
#include "metadata/KeywordFile.h"
#include "metadata/ui/KeywordDlg.h"
#include "platform/framework/CommonDialogs.h"
#include "platform/framework/DateTimePicker.h"
#include "platform/win32/WinError.h"
#include "resources/ResourceIds.h"
#include "tests/browser/CatalogTestSupport.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetAccess.h"
#include "tests/support/ZoneGuard.h"

#include <QDateTimeEdit>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {
namespace database_property_dlg_test {

// The tests use this path to clear, read and damage the very file that the keyword dialog loads
// and saves.
std::string KeywordFilePath() {
    char path[4096];
    EXPECT_EQ(GetUserDataPath(path, sizeof path, "Tessaro/Orvalix", KEYWORD_FILE_NAME), 0u);
    return path;
}

// Queues the answer to the next file dialog. It must be called before the action that opens the
// dialog, because that action does not return until the dialog is closed. The lambda runs later,
// so it holds its own copy of the path.
void AnswerFileDialog(const std::string& path) {
    Script().Expect(MODAL_FILE_DIALOG, [path](ModalRun& run) {
        auto* file = dynamic_cast<CFileDialog*>(run.window);
        ASSERT_NE(file, nullptr);
        file->SetFileNameBoxText(path.c_str());
        EXPECT_TRUE(file->PressOK());
    });
}

// Hosts the page in a plain owner window with a catalogue and a folder of its own. The helpers
// send the messages that a user's input would cause, and Row reads the outcome from the catalogue
// file and not from the page.
class DatabasePropertyDlgTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        m_catalogPath = UniqueTestPath(".dbf");
        // The default categories come from the string table.
        const AppStringSource strings = GetAppStringSource();
        SetAppStringSource(TestStringSource);
        // The result is kept and asserted only after the old string source is back. An assertion
        // here would leave SetUp early with the test's source still installed.
        const uint32_t opened = OpenCatalog(&m_db, m_catalogPath.c_str());
        SetAppStringSource(strings);
        ASSERT_EQ(opened, 0u);
        ASSERT_TRUE(owner.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 600, nullptr,
                                   nullptr));
        ASSERT_TRUE(page.Create(&owner));
        m_folder = UniqueTestPath();
        ASSERT_EQ(mkdir(m_folder.c_str(), 0700), 0);
        // The keyword file does not lie in the test's own folder, so a list left by an earlier
        // test would otherwise show up in the next one.
        std::remove(KeywordFilePath().c_str());
    }
    void TearDown() override {
        // The page goes before its owner, and the catalogue is closed last because the page works
        // on it.
        page.DestroyWindow();
        owner.DestroyWindow();
        CloseCatalog(m_db);
        FrameworkTest::TearDown();
    }

    HWND Control(int id) { return GetDlgItem(page.m_hWnd, id); }
    std::string Text(int id) { return WindowText(Control(id)); }
    // What the date picker shows.
    std::string DateText() {
        // Reads the text of the Qt widget behind the control, which shows the format and local
        // time that the user sees and not just the stored value.
        auto* edit = qobject_cast<QDateTimeEdit*>(WidgetFromWindow(Control(IDC_DB_DATE)));
        return edit != nullptr ? edit->text().toStdString() : "(no picker)";
    }
    void SetText(int id, const std::string& text) { SetWindowText(Control(id), text.c_str()); }
    // The user's choice in a drop-down list, with the notice the list sends.
    void Choose(int id, int item) {
        // CB_SETCURSEL does not send CBN_SELCHANGE by itself. Without the second message the page
        // would not learn of the choice, and the Execute button would keep its old state.
        SendMessage(Control(id), CB_SETCURSEL, static_cast<WPARAM>(item), 0);
        SendMessage(page.m_hWnd, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                    reinterpret_cast<LPARAM>(Control(id)));
    }
    // The action must be chosen first, since it decides whether the button is enabled. If the
    // button is disabled, the assertion ends this helper without a click.
    void Execute(int action) {
        Choose(IDC_DB_ACTION, action);
        ASSERT_TRUE(IsWindowEnabled(Control(IDC_DB_EXECUTE))) << action;
        ClickButton(page.m_hWnd, IDC_DB_EXECUTE);
    }
    // This is the position in the list and not the stored rating. Position 2 is stored as 3 and
    // position 5, "not rated", as 0; -1 means that nothing is chosen.
    int Rating() {
        return static_cast<int>(SendMessage(Control(IDC_DB_RATING), CB_GETCURSEL, 0, 0));
    }
    std::vector<std::string> Categories() {
        std::vector<std::string> names;
        const int count =
            static_cast<int>(SendMessage(Control(IDC_DB_CATEGORIES), LB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            char text[512] = "";
            SendMessage(Control(IDC_DB_CATEGORIES), LB_GETTEXT, static_cast<WPARAM>(i),
                        reinterpret_cast<LPARAM>(text));
            names.emplace_back(text);
        }
        return names;
    }
    // The file's row as sqlite3 reads it: caption|author|subject|notes|keywords|rating|data1.
    std::string Row(const std::string& path) {
        int64_t folder = -1;
        const char* name = nullptr;
        EnterCriticalSection(&CATALOG_LOCK);
        // Gives the id of the file's folder and sets name to the file name within path; the query
        // needs both. The lock is held for this lookup only, as the sqlite tool works on a copy.
        const uint32_t found = FindOrAddFolderPath(&folder, &name, m_db, path.c_str(), 1, 0, -1);
        LeaveCriticalSection(&CATALOG_LOCK);
        // A folder unknown to the catalogue gives "", and so does a file without a row, because
        // the query then prints nothing. Callers use "" as the sign that nothing was saved.
        if (found != 0)
            return "";
        std::string output;
        EXPECT_EQ(RunSqliteTool(PlainCopy(m_catalogPath),
                                "SELECT caption,author,subject,notes,keywords,rating,data1 FROM "
                                "qzFileTable WHERE dir = " +
                                    std::to_string(folder) + " AND name = '" + name + "'",
                                output),
                  0)
            << output;
        return output;
    }
    // The name may contain a subfolder, as in "sub/inside.jpg", but that folder must already
    // exist.
    std::string NewFile(const char* name) {
        const std::string path = m_folder + "/" + name;
        EXPECT_TRUE(WriteWholeFile(path, "x"));
        return path;
    }

    CWnd owner;
    CDatabasePropertyDlg page;
    sqlite3* m_db = nullptr;
    std::string m_catalogPath;
    std::string m_folder;
};

// Local time of the tests' zone, one hour east of UTC.
constexpr char kZoneEastOfUtc[] = "XXX-1";

TEST_F(DatabasePropertyDlgTest, AFileWithoutARowShowsNothingAndSavingWritesWhatWasTyped) {
    // POSIX zone strings count hours west of UTC as positive, so the -1 puts local time one hour
    // ahead. A fixed zone makes the stored time below the same on every machine.
    ZoneGuard zone(kZoneEastOfUtc);
    const std::string path = NewFile("photo.jpg");
    // The page shows a file with or without a row: what SetFile answers is only informative.
    (void)page.SetFile(path.c_str(), m_db);
    for (int id : {IDC_DB_CAPTION, IDC_DB_AUTHOR, IDC_DB_SUBJECT, IDC_DB_NOTES, IDC_DB_KEYWORDS})
        EXPECT_EQ(Text(id), "") << id;
    SYSTEMTIME time;
    // The picker answers GDT_NONE when no date is set and leaves nothing of use in the structure.
    EXPECT_EQ(
        SendMessage(Control(IDC_DB_DATE), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time)),
        static_cast<LRESULT>(GDT_NONE));
    EXPECT_EQ(Rating(), -1);
    EXPECT_TRUE(Categories().empty());
    EXPECT_FALSE(IsWindowEnabled(Control(IDC_DB_EXECUTE)));

    SetText(IDC_DB_CAPTION, "Ça va");
    // The apostrophe must reach the catalogue unchanged, which fails if the text is pasted into
    // SQL without quoting.
    SetText(IDC_DB_SUBJECT, "O'Brien's boat");
    // Sorted without regard to case, one spelling each; a leading space is part of a keyword.
    SetText(IDC_DB_KEYWORDS, "b;a;A;c; a");
    Choose(IDC_DB_RATING, 5); // not rated
    // The third field is the day of the week and is left at 0; the 29 after it is the day of the
    // month.
    const SYSTEMTIME noon = {2024, 2, 0, 29, 12, 30, 15, 0};
    SendMessage(Control(IDC_DB_DATE), DTM_SETSYSTEMTIME, GDT_VALID,
                reinterpret_cast<LPARAM>(&noon));
    Execute(DB_ACTION_SAVE);
    // 11:30:15 UTC on 29 February 2024 as a FILETIME.
    EXPECT_EQ(Row(path), "Ça va||O'Brien's boat|| a;a;b;c|0|133536798150000000\n");
    EXPECT_EQ(Text(IDC_DB_KEYWORDS), "b;a;A;c; a") << "the controls keep what was typed";
    EXPECT_EQ(DateText(), "2024-02-29 12:30:15");

    // Shown again as stored, the date in local time; the action list is back at its start.
    (void)page.SetFile(nullptr, nullptr);
    // Emptying the page first makes sure that the values checked next come from the catalogue and
    // are not left over in the controls.
    EXPECT_EQ(Text(IDC_DB_CAPTION), "");
    (void)page.SetFile(path.c_str(), m_db);
    EXPECT_EQ(Text(IDC_DB_CAPTION), "Ça va");
    EXPECT_EQ(Text(IDC_DB_KEYWORDS), " a;a;b;c");
    EXPECT_EQ(Rating(), 5);
    ASSERT_EQ(
        SendMessage(Control(IDC_DB_DATE), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time)),
        static_cast<LRESULT>(GDT_VALID));
    EXPECT_EQ(time.wHour, 12);
    EXPECT_EQ(SendMessage(Control(IDC_DB_ACTION), CB_GETCURSEL, 0, 0), 0);

    // "*" keeps the stored caption, "**" stores an asterisk; no rating chosen writes none.
    struct Case {
        const char* caption;
        int rating;
        const char* row;
    };
    // The second case builds on the first. Position 2 stores the rating 3; then -1 leaves that 3
    // alone, while "**" replaces the caption by a single asterisk.
    const Case cases[] = {
        {"*", 2, "Ça va||O'Brien's boat|| a;a;b;c|3|133536798150000000\n"},
        {"**", -1, "*||O'Brien's boat|| a;a;b;c|3|133536798150000000\n"},
    };
    for (const Case& c : cases) {
        SetText(IDC_DB_CAPTION, c.caption);
        Choose(IDC_DB_RATING, c.rating);
        Execute(DB_ACTION_SAVE);
        EXPECT_EQ(Row(path), c.row) << c.caption;
    }

    // Revert brings back what the catalogue holds.
    SetText(IDC_DB_CAPTION, "typed, not saved");
    SendMessage(Control(IDC_DB_DATE), DTM_SETSYSTEMTIME, GDT_NONE, 0);
    Execute(DB_ACTION_REVERT);
    // The asterisk shown is the stored caption itself, written by the last case above, and not the
    // mark for "keep".
    EXPECT_EQ(Text(IDC_DB_CAPTION), "*");
    EXPECT_EQ(DateText(), "2024-02-29 12:30:15");
    EXPECT_EQ(Rating(), 2);
}

TEST_F(DatabasePropertyDlgTest, CategoriesAreListedByPathAndTheActionsEnableByWhatThePageHas) {
    const std::string path = NewFile("linked.jpg");
    (void)page.SetFile(path.c_str(), m_db);
    // Saving the empty page still creates a row, and the links inserted below need that row to
    // refer to.
    Execute(DB_ACTION_SAVE);
    EnterCriticalSection(&CATALOG_LOCK);
    ASSERT_EQ(ExecCatalogSql(m_db, "INSERT INTO qzCategory (pid,icon,name) VALUES (1,6,'Beach')"),
              0u);
    // Must be read before the next insert on this connection, which would replace the value.
    // Holding the lock keeps other users of the catalogue from inserting in between.
    const int64_t child = sqlite3_last_insert_rowid(m_db);
    ASSERT_EQ(ExecCatalogSql(m_db, ("INSERT INTO qzJoinFileCategory (cid,fid) SELECT " +
                                    std::to_string(child) + ",ROWID FROM qzFileTable")
                                       .c_str()),
              0u);
    // Category 2 is Friends, and the parent 1 given to Beach is Family, as the expected paths
    // show. The table holds one file so far, so selecting every ROWID links just that one.
    ASSERT_EQ(ExecCatalogSql(m_db, "INSERT INTO qzJoinFileCategory (cid,fid) SELECT 2,ROWID FROM "
                                   "qzFileTable"),
              0u);
    LeaveCriticalSection(&CATALOG_LOCK);
    (void)page.SetFile(path.c_str(), m_db);
    EXPECT_EQ(Categories(), (std::vector<std::string>{"Family\\Beach", "Friends"}));

    struct Case {
        const char* what;
        bool withPath;
        bool withCatalog;
        bool enabled[6];
    };
    // Position 0 is never executable. Positions 1 and 2 need both a file and a catalogue, 3 and 4
    // need neither, and 5 needs only the catalogue.
    const Case cases[] = {
        {"a catalogued file", true, true, {false, true, true, true, true, true}},
        {"no file", false, true, {false, false, false, true, true, true}},
        {"no catalogue", true, false, {false, false, false, true, true, false}},
    };
    for (const Case& c : cases) {
        (void)page.SetFile(c.withPath ? path.c_str() : nullptr, c.withCatalog ? m_db : nullptr);
        for (int action = 0; action < 6; ++action) {
            Choose(IDC_DB_ACTION, action);
            EXPECT_EQ(IsWindowEnabled(Control(IDC_DB_EXECUTE)) != FALSE, c.enabled[action])
                << c.what << ", action " << action;
        }
    }
}

// The descriptors this process holds open on a file.
int OpenHandlesOn(const std::string& path) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // With an error code a descriptor that vanishes during the walk gives an empty path, which
        // does not match, instead of an exception. The walk's own descriptor refers to the folder
        // and is not counted either.
        if (std::filesystem::read_symlink(entry.path(), error) == path)
            ++count;
    }
    return count;
}

// The catalogue's lookups are kept prepared between selections; what another writer changes in
// between (here a second connection, as a second instance of the program would) shows at the
// next selection, and the boxes show the next file's fields, not what was left in them.
TEST_F(DatabasePropertyDlgTest, RowsChangedBetweenTwoSelectionsShowTheirNewFields) {
    const std::string one = NewFile("one.jpg");
    const std::string two = NewFile("two.jpg");
    // Takes the connection as a parameter so that the same write can be made as this program or as
    // a second one. The transaction is opened before the fields are written, and End gets the
    // result of the write and returns the final code.
    auto write = [](sqlite3* db, const std::string& path, const char* author) {
        CatalogFileRecord record = EmptyCatalogFileRecord();
        record.fields = FILE_FIELD_AUTHOR | FILE_FIELD_CAPTION | FILE_FIELD_BY_PATH;
        record.author = author;
        record.caption = "harbour";
        int64_t rowId = -1;
        CatalogTransaction transaction(db);
        return transaction.End(WriteDatabaseFields(db, nullptr, &record, &rowId, path.c_str()));
    };
    ASSERT_EQ(write(m_db, one, "Ann"), 0u);
    ASSERT_EQ(write(m_db, two, "Bob"), 0u);

    EXPECT_EQ(page.SetFile(one.c_str(), m_db), 0);
    EXPECT_EQ(Text(IDC_DB_AUTHOR), "Ann");
    // Neither file has a subject, so if this text were still there after the next selection, the
    // page would have kept it from the file before.
    SetText(IDC_DB_SUBJECT, "typed, not saved");
    EXPECT_EQ(page.SetFile(two.c_str(), m_db), 0);
    EXPECT_EQ(Text(IDC_DB_AUTHOR), "Bob");
    EXPECT_EQ(Text(IDC_DB_CAPTION), "harbour");
    EXPECT_EQ(Text(IDC_DB_SUBJECT), "");

    sqlite3* other = nullptr;
    ASSERT_EQ(OpenCatalog(&other, m_catalogPath.c_str()), 0u);
    ASSERT_EQ(write(other, two, "Carol"), 0u);
    // The path is the one already shown. SetFile must read the row again and not take an unchanged
    // path as a reason to do nothing.
    EXPECT_EQ(page.SetFile(two.c_str(), m_db), 0);
    EXPECT_EQ(Text(IDC_DB_AUTHOR), "Carol");
    EnterCriticalSection(&CATALOG_LOCK);
    ASSERT_EQ(ExecCatalogSql(other, "DELETE FROM qzFileTable"), 0u);
    LeaveCriticalSection(&CATALOG_LOCK);
    // The row was deleted through the other connection, so the kept lookup has to notice that it
    // is gone. The boxes are emptied as well as the code returned.
    EXPECT_EQ(page.SetFile(two.c_str(), m_db), static_cast<int>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(Text(IDC_DB_AUTHOR), "");
    EXPECT_EQ(Text(IDC_DB_CAPTION), "");

    // Closing a connection ends the statements it kept, so that it really closes.
    ASSERT_EQ(OpenHandlesOn(m_catalogPath), 2);
    CloseCatalog(other);
    EXPECT_EQ(OpenHandlesOn(m_catalogPath), 1);
}

TEST_F(DatabasePropertyDlgTest, FieldsGoOutToAFileAndComeBackAndADamagedFileIsReported) {
    const std::string path = NewFile("exchange.jpg");
    (void)page.SetFile(path.c_str(), m_db);
    SetText(IDC_DB_AUTHOR, "Ann");
    SetText(IDC_DB_NOTES, "line");
    // Position 3 is the rating 4 in the exported file.
    Choose(IDC_DB_RATING, 3);
    const std::string exported = m_folder + "/fields.ofd";
    AnswerFileDialog(exported);
    Execute(DB_ACTION_EXPORT);
    // Five texts (author 3, notes 4 bytes), a rating of 4 and no date.
    const std::string bytes = FileBytes(exported);
    // The texts take 3 + 4 = 7 bytes, and everything else takes 48.
    ASSERT_EQ(bytes.size(), 48u + 7);
    // A text is written as a four-byte length, lowest byte first, followed by its bytes. The
    // explicit 7 is needed because the string contains zero bytes.
    EXPECT_EQ(bytes.substr(8, 7), std::string("\3\0\0\0Ann", 7));

    // Cleared so that the values checked after the import can only have come from the file.
    SetText(IDC_DB_AUTHOR, "");
    SetText(IDC_DB_NOTES, "");
    Choose(IDC_DB_RATING, -1);
    // A file whose size field does not match is refused: a message naming it, nothing changed.
    const std::string damaged = m_folder + "/damaged.ofd";
    // One byte is cut from the end, so the file is shorter than its own size field says.
    ASSERT_TRUE(WriteWholeFile(damaged, bytes.substr(0, bytes.size() - 1)));
    SetText(IDC_DB_CAPTION, "kept");
    AnswerFileDialog(damaged);
    // Answers are queued in the order in which the program asks: the file dialog first, then the
    // message about the file.
    Script().ExpectMessageBox(IDOK);
    Execute(DB_ACTION_IMPORT);
    ASSERT_EQ(Script().messageBoxTexts.size(), 1u);
    EXPECT_NE(Script().messageBoxTexts[0].find(damaged), std::string::npos);
    EXPECT_EQ(Text(IDC_DB_CAPTION), "kept");

    AnswerFileDialog(exported);
    Execute(DB_ACTION_IMPORT);
    EXPECT_EQ(Text(IDC_DB_AUTHOR), "Ann");
    EXPECT_EQ(Text(IDC_DB_NOTES), "line");
    EXPECT_EQ(Rating(), 3);
    EXPECT_EQ(Row(path), "") << "importing changes the page, not the catalogue";

    // An export that cannot be written is reported with the file's name.
    const std::string nowhere = "/proc/fields.ofd";
    AnswerFileDialog(nowhere);
    Script().ExpectMessageBox(IDOK);
    Execute(DB_ACTION_EXPORT);
    // The message texts add up over the whole test, so this is the second and its text is at index
    // 1.
    ASSERT_EQ(Script().messageBoxTexts.size(), 2u);
    EXPECT_NE(Script().messageBoxTexts[1].find(nowhere), std::string::npos);
}

TEST_F(DatabasePropertyDlgTest, ApplyingWritesTheListsSelectionAndAFailureIsReportedAndUndone) {
    ASSERT_EQ(mkdir((m_folder + "/sub").c_str(), 0700), 0);
    const std::string inside = NewFile("sub/inside.jpg");
    const std::string chosen = NewFile("chosen.jpg");
    const std::string left = NewFile("left.jpg");
    // A stand-in for the file list: rows carrying file items, two of three selected.
    CWnd list;
    // For a child window the menu argument carries the control's id, here 77.
    ASSERT_TRUE(list.CreateEx(0, "SysListView32", "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 100,
                              100, owner.m_hWnd, reinterpret_cast<HMENU>(77)));
    // The rows keep pointers into these strings and items, so both arrays have to outlive the
    // list's rows. The folder comes first and stands for the file inside it.
    std::string paths[] = {m_folder + "/sub", chosen, left};
    FileListItem items[3] = {};
    for (int row = 0; row < 3; ++row) {
        items[row].flags = ITEM_FILESYSTEM;
        items[row].path = paths[row].data();
        LVITEM item = {};
        item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
        item.iItem = row;
        item.pszText = paths[row].data();
        item.lParam = reinterpret_cast<LPARAM>(&items[row]);
        // Rows 0 and 1 are selected, the folder and chosen.jpg. Row 2 is not, so left.jpg must get
        // no row.
        item.state = item.stateMask = row < 2 ? LVIS_SELECTED : 0;
        SendMessage(list.m_hWnd, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
    }
    page.SetLinkedWnd(&list);
    (void)page.SetFile(chosen.c_str(), m_db);
    SetText(IDC_DB_CAPTION, "*");
    SetText(IDC_DB_SUBJECT, "trip");

    // A catalogue that refuses a row midway: everything is taken back, and the user is told.
    EnterCriticalSection(&CATALOG_LOCK);
    // The folder's file comes before chosen.jpg in the list, so a row has been added by the time
    // the trigger refuses the next one. The empty Row(inside) below shows that it was taken back.
    ASSERT_EQ(ExecCatalogSql(m_db, "CREATE TRIGGER refuse BEFORE INSERT ON qzFileTable WHEN "
                                   "NEW.name = 'chosen.jpg' BEGIN SELECT RAISE(ABORT, 'no'); END"),
              0u);
    LeaveCriticalSection(&CATALOG_LOCK);
    Script().ExpectMessageBox(IDOK);
    Execute(DB_ACTION_APPLY);
    EXPECT_EQ(Script().messageBoxTexts.size(), 1u);
    EXPECT_EQ(Row(inside), "");

    EnterCriticalSection(&CATALOG_LOCK);
    ASSERT_EQ(ExecCatalogSql(m_db, "DROP TRIGGER refuse"), 0u);
    LeaveCriticalSection(&CATALOG_LOCK);
    // The page has not been touched since the failure, so this also shows that the typed fields
    // survive a failed apply.
    Execute(DB_ACTION_APPLY);
    // The "*" caption has nothing stored to keep in a new row and stays empty. Without a rating
    // and a date the row gets 0 and -1.
    EXPECT_EQ(Row(inside), "||trip|||0|-1\n");
    EXPECT_EQ(Row(chosen), "||trip|||0|-1\n");
    EXPECT_EQ(Row(left), "");
    list.DestroyWindow();
}

TEST_F(DatabasePropertyDlgTest, KeywordsArePickedAddedAndDeletedAndTheListIsKept) {
    (void)page.SetFile(NewFile("words.jpg").c_str(), m_db);
    SetText(IDC_DB_KEYWORDS, "old");
    // The handler is queued here and runs inside the click on the keyword button below, while the
    // dialog is open.
    Script().ExpectDialog(IDD_KEYWORDS, [](ModalRun& run) {
        HWND dialog = run.handle;
        HWND list = GetDlgItem(dialog, IDC_KEYWORD_LIST);
        EXPECT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 0) << "no keyword file yet";
        for (int id :
             {static_cast<int>(IDC_KEYWORD_ADD), static_cast<int>(IDC_KEYWORD_DELETE), IDOK})
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, id))) << id;
        // Both the semicolon and the comma part keywords. "Sky" repeats "sky" apart from its case,
        // and the empty pieces are dropped, which leaves two.
        TypeText(GetDlgItem(dialog, IDC_KEYWORD_EDIT), "sky;Sky,sea;;");
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_KEYWORD_ADD)));
        ClickButton(dialog, IDC_KEYWORD_ADD);
        CListCtrl& view = dynamic_cast<CKeywordDlg*>(run.window)->List();
        ASSERT_EQ(view.GetItemCount(), 2);
        EXPECT_EQ(view.GetItemText(0, 0), "sky");
        EXPECT_EQ(view.GetItemText(1, 0), "sea");
        EXPECT_EQ(WindowText(GetDlgItem(dialog, IDC_KEYWORD_EDIT)), "sky;Sky,sea;;");
        // The second item is selected before the first, so that "sky;sea" in the field shows list
        // order and not the order of selecting.
        view.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
        view.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_KEYWORD_DELETE)));
        view.SetItemState(0, 0, LVIS_SELECTED);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK))) << "one is still selected";
        view.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
        ClickButton(dialog, IDOK);
    });
    ClickButton(page.m_hWnd, IDC_DB_KEYWORD_BUTTON);
    // The chosen keywords replace the "old" that was in the field; they are not added to it.
    EXPECT_EQ(Text(IDC_DB_KEYWORDS), "sky;sea") << "selected items in list order";
    std::string saved;
    ASSERT_TRUE(ReadKeywordFile(KeywordFilePath().c_str(), &saved));
    // The file is written sorted, although the list showed the keywords in the order they were
    // added.
    EXPECT_EQ(saved, "sea;sky");

    // The list comes back from the file in its order; deleting three items that are not
    // adjacent removes exactly those, and a cancelled dialog still keeps the list it changed.
    Script().ExpectDialog(IDD_KEYWORDS, [](ModalRun& run) {
        HWND dialog = run.handle;
        CListCtrl& view = dynamic_cast<CKeywordDlg*>(run.window)->List();
        ASSERT_EQ(view.GetItemCount(), 2);
        EXPECT_EQ(view.GetItemText(0, 0), "sea");
        TypeText(GetDlgItem(dialog, IDC_KEYWORD_EDIT), "a,b,c");
        ClickButton(dialog, IDC_KEYWORD_ADD);
        ASSERT_EQ(view.GetItemCount(), 5);
        // The list is sea, sky, a, b, c. Removing rows 0, 2 and 4 must leave sky and b; deleting
        // upwards without allowing for the rows that move up would hit the wrong ones.
        for (int row : {0, 2, 4})
            view.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
        ClickButton(dialog, IDC_KEYWORD_DELETE);
        ASSERT_EQ(view.GetItemCount(), 2);
        EXPECT_EQ(view.GetItemText(0, 0), "sky");
        EXPECT_EQ(view.GetItemText(1, 0), "b");
        // Deleting the selected rows leaves nothing selected, so both buttons have to be disabled
        // again.
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_KEYWORD_DELETE)));
        ClickButton(dialog, IDCANCEL);
    });
    ClickButton(page.m_hWnd, IDC_DB_KEYWORD_BUTTON);
    // Cancel leaves the field on the page alone, while the changed list is still saved, as the
    // file shows next.
    EXPECT_EQ(Text(IDC_DB_KEYWORDS), "sky;sea");
    ASSERT_TRUE(ReadKeywordFile(KeywordFilePath().c_str(), &saved));
    EXPECT_EQ(saved, "b;sky");

    // A damaged keyword file gives an empty list and no message.
    ASSERT_TRUE(
        WriteWholeFile(KeywordFilePath(), std::string("orvalix keyword file\3\0\0\0abc", 27)));
    Script().ExpectDialog(IDD_KEYWORDS, [](ModalRun& run) {
        EXPECT_EQ(SendMessage(GetDlgItem(run.handle, IDC_KEYWORD_LIST), LVM_GETITEMCOUNT, 0, 0), 0);
        ClickButton(run.handle, IDCANCEL);
    });
    ClickButton(page.m_hWnd, IDC_DB_KEYWORD_BUTTON);
    EXPECT_TRUE(Script().messageBoxTexts.empty());
}

TEST_F(DatabasePropertyDlgTest, TheFieldsStretchAndTheButtonsFollowTheRightEdge) {
    // Gives a control's rectangle in the page's client coordinates, so its right edge can be
    // compared directly with the page width.
    auto placed = [&](int id) {
        RECT rect;
        GetWindowRect(Control(id), &rect);
        page.ScreenToClient(&rect);
        return rect;
    };
    page.ShowWindow(SW_SHOWNOACTIVATE); // as its stack shows it
    // The gap left of the caption box is taken as the page's margin, and the right side is
    // expected to match it.
    const int margin = static_cast<int>(placed(IDC_DB_CAPTION).left);
    // Going from 500 down to 300 checks that the controls also shrink again and do not only grow.
    for (int width : {500, 300}) {
        page.SetWindowPos(nullptr, 0, 0, width, 600, SWP_NOMOVE | SWP_NOZORDER);
        for (int id : {IDC_DB_CAPTION, IDC_DB_DATE, IDC_DB_RATING, IDC_DB_CATEGORIES})
            EXPECT_EQ(placed(id).right, width - margin) << id << " at " << width;
        // In these rows the button keeps to the right margin and the field ends half a margin
        // before it. With a margin of 8 and a width of 500, the button would end at 492 and the
        // field 4 short of the button's left edge.
        for (auto [field, button] : {std::pair{IDC_DB_KEYWORDS, IDC_DB_KEYWORD_BUTTON},
                                     std::pair{IDC_DB_ACTION, IDC_DB_EXECUTE}}) {
            EXPECT_EQ(placed(button).right, width - margin) << button;
            EXPECT_EQ(placed(field).right, placed(button).left - margin / 2) << field;
        }
    }
}

} // namespace database_property_dlg_test
} // namespace
