// Batch rename and batch file times run as a user runs them: a folder's files listed, the rename
// preview following every edit, OK applying to the listed rows, Close remembering the settings.
#include "browser/Catalog.h"
#include "browser/CatalogRecords.h"
#include "core/AppServices.h"
#include "editing/ui/BatchFileTimeDlg.h"
#include "editing/ui/BatchRenameDlg.h"
#include "editing/ui/BatchSelectFilesPage.h"
#include "platform/win32/WinFile.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {
namespace batch_dialogs_test {

// Runs the batch rename and file time dialogs on a real folder and, where rows matter, a real
// SQLite catalogue, then compares both with what the user should find. The fixture gives each test
// its own folder and resets the state the dialogs share: the last source folder, the recent
// filters and the last rename settings. Files, and catalogue rows if needed, are made first,
// because a dialog lists the folder as it opens; the script is queued next, and DoModal then plays
// it. Listing and CatalogRows read the results independently of the dialogs.
class BatchDialogsTest : public FrameworkTest {
protected:
    // The dialogs take their starting folder, filter and settings from globals, so these are set
    // before a test builds a dialog. Without the reset, a filter or pattern kept by one test's
    // Close would decide what the next test lists.
    void SetUp() override {
        FrameworkTest::SetUp();
        m_folder = UniqueTestPath("-batch");
        std::filesystem::create_directories(m_folder);
        g_batchSourceFolder = m_folder;
        BatchRecentFilters().clear();
        LastRenameSettings() = RenameSettings{};
    }
    void TearDown() override {
        if (m_catalog != nullptr) {
            // The program lets go of the catalogue before it is closed, so that nothing can reach
            // a closed handle through the application's pointer. Tests that opened no catalogue
            // skip all of this.
            SetAppCatalog(nullptr);
            CloseCatalog(m_catalog);
            SetAppStringSource(nullptr);
        }
        FrameworkTest::TearDown();
    }

    // The content matters where files could replace one another: different bytes show which file
    // ended up under which name.
    void Make(const std::string& name, const std::string& bytes = "x") {
        ASSERT_TRUE(WriteWholeFile(m_folder + "/" + name, bytes));
    }

    // Gives "name=content" for each entry. Directory iteration has no fixed order, so the result
    // is sorted before it is compared.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder))
            names.push_back(entry.path().filename().string() + "=" +
                            FileBytes(entry.path().string()));
        std::sort(names.begin(), names.end());
        return names;
    }

    // A catalogue for the program with a row for each named file of the folder.
    void CatalogueFiles(const std::vector<std::string>& names) {
        // A new catalogue names its default categories from the string table.
        SetAppStringSource([](uint32_t id) -> const char* {
            return id == IDS_DEFAULT_CATEGORY_NAMES ? "Family\n" : nullptr;
        });
        ASSERT_EQ(OpenCatalog(&m_catalog, UniqueTestPath(".dbf").c_str()), 0u);
        // All rows are added in one transaction, and the catalogue is handed to the program only
        // after that has ended without an error.
        CatalogTransaction transaction(m_catalog);
        for (const std::string& name : names) {
            CatalogFileRecord record = {};
            const std::string path = m_folder + "/" + name;
            // The name field is given a full path, which the second flag announces. No other field
            // is flagged, so the last-write time stays at -1, the value the rename test expects to
            // read back.
            record.fields = FILE_FIELD_NAME | FILE_FIELD_BY_PATH;
            // The record only points at the text, so the path string has to stay alive until
            // AddFileRecord returns.
            record.name = path.c_str();
            int64_t rowId = -1;
            ASSERT_EQ(AddFileRecord(&rowId, nullptr, m_catalog, &record), 0u);
        }
        ASSERT_EQ(transaction.End(0), 0u);
        SetAppCatalog(m_catalog);
    }

    // "name lastwrite" of the folder's catalogue rows, by name.
    std::vector<std::string> CatalogRows() {
        // The program uses the same connection, so the lock is held from the folder lookup to the
        // finalize. The checks in between are non-fatal, so none of them can return early with the
        // lock still held.
        EnterCriticalSection(&CATALOG_LOCK);
        int64_t folderId = -1;
        EXPECT_EQ(FindOrAddFolderPath(&folderId, nullptr, m_catalog, m_folder.c_str(), 0, 0, -1),
                  0u);
        std::vector<std::string> rows;
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_catalog,
                                     "SELECT name, lastwrite_time FROM qzFileTable WHERE dir = ? "
                                     "ORDER BY name",
                                     -1, &statement, nullptr),
                  SQLITE_OK);
        sqlite3_bind_int64(statement, 1, folderId);
        // The text SQLite returns is valid only until the next step, so it is copied into a string
        // for each row.
        while (sqlite3_step(statement) == SQLITE_ROW)
            rows.push_back(
                std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))) +
                " " + std::to_string(sqlite3_column_int64(statement, 1)));
        sqlite3_finalize(statement);
        LeaveCriticalSection(&CATALOG_LOCK);
        return rows;
    }

    std::string m_folder;
    // Null until CatalogueFiles opens it; TearDown uses that to tell whether there is anything to
    // detach and close.
    sqlite3* m_catalog = nullptr;
};

// The old text is cleared first, as typing adds to what the edit holds. An empty text simply
// leaves the edit cleared.
void Retype(HWND edit, const std::string& text) {
    SetWindowText(edit, "");
    TypeText(edit, text);
}

// The dialog's own list control.
CListCtrl& List(HWND dialog) {
    // The permanent lookup finds only a wrapper that already exists, here the dialog's own list
    // object, and never makes a temporary one. The reference is good only while the dialog is
    // open.
    CWnd* list = CWnd::FromHandlePermanent(GetDlgItem(dialog, IDC_BATCH_FILE_LIST));
    EXPECT_NE(list, nullptr);
    return *static_cast<CListCtrl*>(list);
}

// The list's rows, "current>new" (or the current name alone for a one-column list), sorted.
std::vector<std::string> Rows(HWND dialog) {
    CListCtrl& list = List(dialog);
    std::vector<std::string> rows;
    const int columns = list.GetHeaderCtrl().GetItemCount();
    for (int i = 0; i < list.GetItemCount(); ++i)
        rows.push_back(columns > 1 ? list.GetItemText(i, 0) + ">" + list.GetItemText(i, 1)
                                   : list.GetItemText(i, 0));
    // Rows come in the folder's own order.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Unlike Rows, this keeps the order of the list, so entry i of column 0 and entry i of column 1
// belong to the same file. Checks on numbering depend on that.
std::vector<std::string> Column(HWND dialog, int column) {
    CListCtrl& list = List(dialog);
    std::vector<std::string> texts;
    for (int i = 0; i < list.GetItemCount(); ++i)
        texts.push_back(list.GetItemText(i, column));
    return texts;
}

// Setting the combo box from code raises no notification, so the dialog is told of the change by
// hand; otherwise its preview would keep the old case setting.
void ChooseCase(HWND dialog, int change) {
    SendDlgItemMessage(dialog, IDC_RENAME_CASE, CB_SETCURSEL, static_cast<WPARAM>(change), 0);
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDC_RENAME_CASE, CBN_SELCHANGE),
                reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_RENAME_CASE)));
}

void SetCheck(HWND dialog, int id, bool on) {
    // Clicks only when the state differs, since a click toggles. Going through the button also
    // runs the dialog's handler, which merely setting the check mark would not do.
    if ((IsDlgButtonChecked(dialog, id) != 0) != on)
        ClickButton(dialog, id);
}

TEST_F(BatchDialogsTest, ThePreviewFollowsEveryEditOfTheRenameSettings) {
    // Twelve files make two digits; a hidden one is listed until its box is checked.
    for (int i = 0; i < 11; ++i)
        Make(std::string(1, static_cast<char>('a' + i)) + ".jpg");
    Make(".hidden.jpg");
    // Builds the names expected for twelve rows. Digits must be at least the length of the last
    // number, or the unsigned subtraction wraps. From 95 with three digits it yields 095 up to
    // 106.
    auto numbered = [](const char* prefix, int first, int digits) {
        std::vector<std::string> names;
        for (int i = 0; i < 12; ++i) {
            std::string number = std::to_string(first + i);
            number.insert(0, static_cast<size_t>(digits) - number.size(), '0');
            names.push_back(prefix + number + ".jpg");
        }
        return names;
    };
    struct Case {
        const char* what;
        const char* pattern;
        const char* find;
        const char* replace;
        const char* start;
        bool extension;
        int caseChange;
        // Left empty when a case does not depend on the order of the rows; the comparison is then
        // skipped.
        std::vector<std::string> byRow;            // numbers follow the rows
        std::map<std::string, std::string> byName; // current name to new name
    };
    // In the expected names a star stands for the name without its extension, an empty pattern
    // keeps the name, and the old extension stays unless the box is checked. Find works on the
    // expanded name: x* turns a into xa, and replacing a by o makes xo. Upper case reaches the
    // extension even with the box clear. For ?-* the hidden file gives its dot to the question
    // mark and the rest to the star, while the one-letter name a appears in both places.
    const Case cases[] = {
        {"numbers in the digits of the last one",
         "Photo_#",
         "",
         "",
         "1",
         false,
         0,
         numbered("Photo_", 1, 2),
         {}},
        {"from 95 three digits", "Photo_#", "", "", "95", false, 0, numbered("Photo_", 95, 3), {}},
        {"the extension pattern without its box",
         "*.png",
         "",
         "",
         "0",
         false,
         0,
         {},
         {{"a.jpg", "a.jpg"}}},
        {"the extension pattern with its box",
         "*.png",
         "",
         "",
         "0",
         true,
         0,
         {},
         {{".hidden.jpg", ".hidden.png"}, {"a.jpg", "a.png"}, {"k.jpg", "k.png"}}},
        {"find leaves the extension alone",
         "",
         "jpg",
         "x",
         "0",
         false,
         0,
         {},
         {{"b.jpg", "b.jpg"}}},
        {"find and replace in the expanded name",
         "x*",
         "a",
         "o",
         "0",
         false,
         0,
         {},
         {{".hidden.jpg", "x.hidden.jpg"}, {"a.jpg", "xo.jpg"}, {"k.jpg", "xk.jpg"}}},
        {"all upper case",
         "",
         "",
         "",
         "0",
         false,
         6,
         {},
         {{".hidden.jpg", ".HIDDEN.JPG"}, {"a.jpg", "A.JPG"}}},
        {"question marks and a star",
         "?-*",
         "",
         "",
         "0",
         false,
         0,
         {},
         {{".hidden.jpg", ".-hidden.jpg"}, {"a.jpg", "a-a.jpg"}}},
    };
    CBatchRenameDlg dialog;
    Script().ExpectDialog(IDD_BATCH_RENAME, [&](ModalRun& run) {
        HWND h = run.handle;
        EXPECT_EQ(WindowText(GetDlgItem(h, IDC_BATCH_FOLDER)), m_folder);
        EXPECT_EQ(WindowText(GetDlgItem(h, IDC_RENAME_COUNT)), "Files to rename: 12");
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(h, IDOK)));
        // Each case sets every field, also those it leaves empty, so nothing carries over from the
        // case before.
        for (const Case& c : cases) {
            Retype(GetDlgItem(h, IDC_RENAME_PATTERN), c.pattern);
            Retype(GetDlgItem(h, IDC_RENAME_FIND), c.find);
            Retype(GetDlgItem(h, IDC_RENAME_REPLACE), c.replace);
            Retype(GetDlgItem(h, IDC_RENAME_START), c.start);
            SetCheck(h, IDC_RENAME_EXTENSION, c.extension);
            ChooseCase(h, c.caseChange);
            const std::vector<std::string> current = Column(h, 0);
            const std::vector<std::string> names = Column(h, 1);
            ASSERT_EQ(names.size(), 12u) << c.what;
            if (!c.byRow.empty()) {
                EXPECT_EQ(names, c.byRow) << c.what;
            }
            for (const auto& [from, to] : c.byName) {
                // If the name is missing, find returns the end and the index is 12, which the
                // assertion below catches before the index is used.
                const auto row = std::find(current.begin(), current.end(), from) - current.begin();
                ASSERT_LT(row, 12) << from;
                EXPECT_EQ(names[static_cast<size_t>(row)], to) << c.what;
            }
        }

        // Deleting rows renumbers the rest: numbers follow the rows, not the files.
        ChooseCase(h, 0);
        SetCheck(h, IDC_RENAME_EXTENSION, false);
        Retype(GetDlgItem(h, IDC_RENAME_FIND), "");
        Retype(GetDlgItem(h, IDC_RENAME_PATTERN), "n#");
        Retype(GetDlgItem(h, IDC_RENAME_START), "1");
        const std::vector<std::string> before = Column(h, 0);
        // Nine of the twelve rows will be left. Numbering from 1 then ends at 9, so the width
        // shrinks from two digits to one along with the count.
        CListCtrl& list = List(h);
        for (int row : {0, 1, 2})
            list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
        // The key goes to the list, where a user would press it. Only rows are removed; the files
        // stay in the folder.
        list.SendMessage(WM_KEYDOWN, VK_DELETE, 1);
        EXPECT_EQ(Column(h, 0), std::vector<std::string>(before.begin() + 3, before.end()));
        EXPECT_EQ(Column(h, 1),
                  (std::vector<std::string>{"n1.jpg", "n2.jpg", "n3.jpg", "n4.jpg", "n5.jpg",
                                            "n6.jpg", "n7.jpg", "n8.jpg", "n9.jpg"}));
        EXPECT_EQ(WindowText(GetDlgItem(h, IDC_RENAME_COUNT)), "Files to rename: 9");

        // The hidden box refills the list without the dot file.
        ClickButton(h, IDC_RENAME_SKIP_HIDDEN);
        // Refilling reads the folder again, so the three deleted rows come back: 12 files less the
        // hidden one make 11, and the numbers need two digits once more.
        const std::vector<std::string> shown = Column(h, 0);
        EXPECT_EQ(shown.size(), 11u);
        EXPECT_EQ(std::count(shown.begin(), shown.end(), ".hidden.jpg"), 0);
        EXPECT_EQ(Column(h, 1).back(), "n11.jpg");
        ClickButton(h, IDCANCEL);
    });
    dialog.DoModal();
    // The checks above live in the script and would pass unnoticed if the dialog never opened, so
    // the test also asks whether the script was used up.
    EXPECT_TRUE(Script().Done());
    // Cancel remembers nothing.
    EXPECT_EQ(LastRenameSettings().pattern, "");
    // The box was clicked and a pattern typed during the run, yet both remembered values are still
    // the defaults.
    EXPECT_EQ(LastRenameSettings().skipMask, 0u);
    EXPECT_TRUE(BatchRecentFilters().empty());
}

TEST_F(BatchDialogsTest, OkRenamesTheListedFilesAndTheirRowsAndCloseRemembers) {
    // b.jpg's new name is taken by a file the filter does not list: b.jpg keeps its name and row.
    Make("a.jpg", "A");
    Make("b.jpg", "B");
    Make("b.png", "unlisted");
    CatalogueFiles({"a.jpg", "b.jpg", "b.png"});
    // The most recent filter is the one a dialog opens with, so this hides b.png from the list
    // without touching the dialog.
    BatchRecentFilters() = {"*.jpg"};
    CBatchRenameDlg dialog;
    Script().ExpectDialog(IDD_BATCH_RENAME, [&](ModalRun& run) {
        HWND h = run.handle;
        EXPECT_EQ(WindowText(GetDlgItem(h, IDC_BATCH_FILTER)), "*.jpg");
        Retype(GetDlgItem(h, IDC_RENAME_PATTERN), "*.png");
        SetCheck(h, IDC_RENAME_EXTENSION, true);
        // The preview shows the name the settings produce, even one that is already taken on disk.
        // Whether the rename can be done is settled only at OK.
        EXPECT_EQ(Rows(h), (std::vector<std::string>{"a.jpg>a.png", "b.jpg>b.png"}));
        ClickButton(h, IDOK);
        // The dialog stays, listing the folder as it now is.
        EXPECT_EQ(Rows(h), (std::vector<std::string>{"b.jpg>b.png"}));
        ClickButton(h, IDCLOSE);
    });
    // The result is 1 although the dialog was left through Close and not through OK.
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_TRUE(Script().Done());
    // The contents show that a.jpg was moved with its bytes and that the existing b.png was not
    // overwritten.
    EXPECT_EQ(Listing(), (std::vector<std::string>{"a.png=A", "b.jpg=B", "b.png=unlisted"}));
    // The catalogue follows the disk: only the row of the file that was really renamed has a new
    // name, and the time of -1 is carried along.
    EXPECT_EQ(CatalogRows(), (std::vector<std::string>{"a.png -1", "b.jpg -1", "b.png -1"}));

    EXPECT_EQ(LastRenameSettings().pattern, "*.png");
    EXPECT_EQ(LastRenameSettings().extensionFlag, 1);
    EXPECT_EQ(g_batchSourceFolder, m_folder);
    EXPECT_EQ(BatchRecentFilters(), std::vector<std::string>{"*.jpg"});

    // The next run starts from what Close remembered.
    CBatchRenameDlg again;
    Script().ExpectDialog(IDD_BATCH_RENAME, [&](ModalRun& run) {
        HWND h = run.handle;
        EXPECT_EQ(WindowText(GetDlgItem(h, IDC_RENAME_PATTERN)), "*.png");
        EXPECT_NE(IsDlgButtonChecked(h, IDC_RENAME_EXTENSION), 0u);
        // The filter was remembered as well, so the second run lists only b.jpg.
        EXPECT_EQ(Rows(h), (std::vector<std::string>{"b.jpg>b.png"}));
        ClickButton(h, IDCANCEL);
    });
    again.DoModal();
    EXPECT_TRUE(Script().Done());
}

// Files made in the reverse of their names' order are listed, and so numbered, in name order.
TEST_F(BatchDialogsTest, RenameListsAndNumbersTheFilesInNameOrder) {
    for (const char* name : {"d.png", "c.png", "B.png", "a_b.png", "ab.png"})
        Make(name);
    CBatchRenameDlg rename;
    Script().ExpectDialog(IDD_BATCH_RENAME, [&](ModalRun& run) {
        Retype(GetDlgItem(run.handle, IDC_RENAME_PATTERN), "#");
        // Case is ignored, which puts B between the a names and c. The underscore sorts after the
        // letters, as when letters are compared in upper case: B is 0x42 and the underscore 0x5F.
        // With lower-case letters a_b would come first.
        EXPECT_EQ(Column(run.handle, 0),
                  (std::vector<std::string>{"ab.png", "a_b.png", "B.png", "c.png", "d.png"}));
        // The default start is 0, and five files end at 4, so one digit is enough.
        EXPECT_EQ(Column(run.handle, 1),
                  (std::vector<std::string>{"0.png", "1.png", "2.png", "3.png", "4.png"}));
        ClickButton(run.handle, IDCANCEL);
    });
    rename.DoModal();
    EXPECT_TRUE(Script().Done());
}

// The batch sheets and the two dialogs keep one last source folder between them: the folder a
// sheet leaves is the one rename and file times open in.
TEST_F(BatchDialogsTest, RenameStartsInTheFolderTheLastBatchToolLeft) {
    const std::string sheetFolder = UniqueTestPath("-sheet");
    std::filesystem::create_directories(sheetFolder);
    ASSERT_TRUE(WriteWholeFile(sheetFolder + "/one.png", "x"));
    {
        CSelectFilesPage page;
        // SetUp pointed the shared folder at m_folder, so finding this other folder in the dialogs
        // shows that it came from the page.
        page.m_sourceFolder = sheetFolder;
        page.RememberChoices(); // as a sheet does as it closes
    }
    CBatchRenameDlg rename;
    Script().ExpectDialog(IDD_BATCH_RENAME, [&](ModalRun& run) {
        EXPECT_EQ(WindowText(GetDlgItem(run.handle, IDC_BATCH_FOLDER)), sheetFolder);
        EXPECT_EQ(Column(run.handle, 0), std::vector<std::string>{"one.png"});
        ClickButton(run.handle, IDCLOSE);
    });
    EXPECT_EQ(rename.DoModal(), 1);
    EXPECT_TRUE(Script().Done());

    // Rename was left through Close, which stores its folder again, so file times must open in the
    // same place.
    CBatchFileTimeDlg times;
    Script().ExpectDialog(IDD_BATCH_FILE_TIME, [&](ModalRun& run) {
        EXPECT_EQ(WindowText(GetDlgItem(run.handle, IDC_BATCH_FOLDER)), sheetFolder);
        ClickButton(run.handle, IDCANCEL);
    });
    times.DoModal();
    EXPECT_TRUE(Script().Done());
}

// The folder holds a subfolder but no file. Neither dialog lists the subfolder on opening, so both
// counts are 0 and OK has nothing to work on.
TEST_F(BatchDialogsTest, AFolderWithNoFilesLeavesOkDisabled) {
    std::filesystem::create_directories(m_folder + "/sub");
    CBatchRenameDlg rename;
    Script().ExpectDialog(IDD_BATCH_RENAME, [&](ModalRun& run) {
        EXPECT_TRUE(Rows(run.handle).empty());
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(run.handle, IDOK)));
        EXPECT_EQ(WindowText(GetDlgItem(run.handle, IDC_RENAME_COUNT)), "Files to rename: 0");
        ClickButton(run.handle, IDCANCEL);
    });
    rename.DoModal();
    CBatchFileTimeDlg times;
    Script().ExpectDialog(IDD_BATCH_FILE_TIME, [&](ModalRun& run) {
        EXPECT_TRUE(Rows(run.handle).empty());
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(run.handle, IDOK)));
        EXPECT_EQ(WindowText(GetDlgItem(run.handle, IDC_FILE_TIME_COUNT)), "0 files and folders");
        ClickButton(run.handle, IDCANCEL);
    });
    times.DoModal();
    EXPECT_TRUE(Script().Done());
}

// Works on the global list without the fixture, so it clears the list itself before and after.
TEST(BatchRecentFilters, AFilterGoesFirstOnceAndTheListKeepsTwenty) {
    BatchRecentFilters().clear();
    for (int i = 0; i < 25; ++i)
        RememberBatchFilter("*.f" + std::to_string(i));
    // Of the filters f0 to f24 the newest twenty remain, newest first, which makes f5 the last
    // one.
    ASSERT_EQ(BatchRecentFilters().size(), 20u);
    EXPECT_EQ(BatchRecentFilters().front(), "*.f24");
    EXPECT_EQ(BatchRecentFilters().back(), "*.f5");
    // Filters are matched without regard to case: the entry already there goes, the new spelling
    // takes the front, and the size stays at 20.
    RememberBatchFilter("*.F10");
    EXPECT_EQ(BatchRecentFilters().front(), "*.F10");
    EXPECT_EQ(std::count(BatchRecentFilters().begin(), BatchRecentFilters().end(), "*.f10"), 0);
    EXPECT_EQ(BatchRecentFilters().size(), 20u);
    // An empty filter is not remembered and does not disturb the order.
    RememberBatchFilter("");
    EXPECT_EQ(BatchRecentFilters().front(), "*.F10");
    BatchRecentFilters().clear();
}

// Sets only the last-write time, through the dialog, and checks it on disk and in the catalogue.
// The read-only file must receive the new time as well and still be read-only afterwards.
TEST_F(BatchDialogsTest, TimesReachTheFilesAndRowsAndAReadOnlyFileStaysSo) {
    Make("ro.jpg", "r");
    Make("rw.jpg", "w");
    const std::string readOnly = m_folder + "/ro.jpg";
    ASSERT_TRUE(SetFileAttributes(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    CatalogueFiles({"ro.jpg", "rw.jpg"});
    // Taken before the dialog runs, to supply the access times that must still be there at the
    // end.
    struct stat roBefore;
    struct stat rwBefore;
    ASSERT_EQ(::stat(readOnly.c_str(), &roBefore), 0);
    ASSERT_EQ(::stat((m_folder + "/rw.jpg").c_str(), &rwBefore), 0);

    auto stamps = [&] {
        // The external stat program reads the files back, one line each: modification time with
        // nine decimals, access time in whole seconds, and the permission string.
        ToolRun run = RunProgram({tool::kStat, "-c", "%.9Y %X %A", readOnly, m_folder + "/rw.jpg"});
        EXPECT_TRUE(run.Succeeded()) << run.Describe();
        return run.out;
    };
    const std::string untouched = stamps();

    CBatchFileTimeDlg dialog;
    Script().ExpectDialog(IDD_BATCH_FILE_TIME, [&](ModalRun& run) {
        HWND h = run.handle;
        EXPECT_EQ(Rows(h), (std::vector<std::string>{"ro.jpg", "rw.jpg"}));
        EXPECT_EQ(WindowText(GetDlgItem(h, IDC_FILE_TIME_COUNT)), "2 files and folders");
        // A creation time cannot be set here.
        for (int id : {IDC_SET_CREATION, IDC_CREATION_DATE, IDC_CREATION_TIME})
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, id))) << id;
        EXPECT_EQ(IsDlgButtonChecked(h, IDC_SET_CREATION), 0u);
        EXPECT_NE(IsDlgButtonChecked(h, IDC_SET_LAST_WRITE), 0u);
        EXPECT_EQ(IsDlgButtonChecked(h, IDC_SET_LAST_ACCESS), 0u);

        // No time checked: OK does nothing.
        SetCheck(h, IDC_SET_LAST_WRITE, false);
        // The dialog stays open after this OK, so the same run can go on to the real change.
        ClickButton(h, IDOK);
        EXPECT_EQ(stamps(), untouched);

        // The date of one picker and the time of day of the other, local time (the tests run in
        // UTC): 2001-09-09 01:46:40 is 1000000000 in Unix time.
        SetCheck(h, IDC_SET_LAST_WRITE, true);
        // The fields are year, month, day of the week, day, hour, minute, second and millisecond.
        // The 17:00 here and the 1 January 1999 in the other value must both be ignored; using
        // either picker whole would give a different number of seconds.
        const SYSTEMTIME date = {2001, 9, 0, 9, 17, 0, 0, 0};
        // The time picker's hidden milliseconds stay out of the file.
        const SYSTEMTIME time = {1999, 1, 0, 1, 1, 46, 40, 500};
        SendDlgItemMessage(h, IDC_LAST_WRITE_DATE, DTM_SETSYSTEMTIME, GDT_VALID,
                           reinterpret_cast<LPARAM>(&date));
        SendDlgItemMessage(h, IDC_LAST_WRITE_TIME, DTM_SETSYSTEMTIME, GDT_VALID,
                           reinterpret_cast<LPARAM>(&time));
        ClickButton(h, IDOK);
        // OK has already written the times, so Cancel only closes the dialog and takes nothing
        // back.
        ClickButton(h, IDCANCEL);
    });
    dialog.DoModal();
    EXPECT_TRUE(Script().Done());
    // The last-access time was not checked and stays.
    EXPECT_EQ(stamps(), "1000000000.000000000 " + std::to_string(roBefore.st_atim.tv_sec) +
                            " -r--r--r--\n" + "1000000000.000000000 " +
                            std::to_string(rwBefore.st_atim.tv_sec) + " -rw-r--r--\n");
    // The catalogue keeps file times in units of 100 nanoseconds since 1601. 11644473600 seconds
    // lie between 1601 and 1970, so the value is 12644473600 * 10000000 = 126444736000000000,
    // which needs 64-bit arithmetic.
    const std::string fileTime = std::to_string((1000000000ll + 11644473600ll) * 10000000ll);
    EXPECT_EQ(CatalogRows(),
              (std::vector<std::string>{"ro.jpg " + fileTime, "rw.jpg " + fileTime}));
}

} // namespace batch_dialogs_test
} // namespace
