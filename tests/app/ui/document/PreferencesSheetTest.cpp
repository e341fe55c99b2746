// The preferences sheet in the running program: what its page shows, what OK stores (under the
// application lock, each value checked) and what Cancel leaves alone.
#include "tests/app/ui/document/DocumentTestSupport.h"

#include "app/AppHelpers.h"
#include "app/ui/PreferencesSheet.h"
#include "platform/framework/CommonDialogs.h"
#include "resources/ResourceIds.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {
namespace preferences_sheet_test {

// Drives the preferences sheet through its controls and compares the program's settings before and
// after. RunSheet scripts the sheet and then sends the command; the action it is given runs while
// the sheet is open and has to close it with PressOK or PressCancel. Prefs refers to the live
// settings, so a test sets them before RunSheet to choose what the page shows and reads them
// afterwards to see what was stored. The temporary folder test also restarts the program to see
// the stored folder in use.
class PreferencesSheetTest : public ProgramFixture {
protected:
    AppPreferences& Prefs() { return m_app->m_settings.prefs; }
    // Runs the preferences command; the action gets the page while the sheet is open.
    void RunSheet(const std::function<void(CPreferencesSheet*, CAppPage*)>& action) {
        Script().ExpectDialog(IDD_PREFERENCES_PAGE, [&](ModalRun& run) {
            auto* sheet = dynamic_cast<CPreferencesSheet*>(run.window);
            ASSERT_NE(sheet, nullptr);
            action(sheet, &sheet->m_appPage);
        });
        Command(ID_TOOLS_PREFERENCES);
    }
};

HWND Item(CWnd* page, UINT id) {
    return GetDlgItem(page->m_hWnd, static_cast<int>(id));
}

void Retype(CWnd* page, UINT id, const char* text) {
    // Empties the field first, since typed characters would otherwise join the text already there.
    SetWindowText(Item(page, id), "");
    TypeText(Item(page, id), text);
}

TEST_F(PreferencesSheetTest, ShowsTheValuesAndOkStoresThem) {
    Prefs().resampleFilter = 1;
    Prefs().undoDepth = 16;
    // The two check boxes start in opposite states, so one click on each covers both clearing and
    // setting.
    Prefs().deleteTempFolder = 1;
    Prefs().playRealMedia = 0;
    RunSheet([&](CPreferencesSheet* sheet, CAppPage* page) {
        EXPECT_EQ(WindowText(sheet->m_hWnd), "Preferences");
        EXPECT_EQ(GetDlgItem(sheet->m_hWnd, ID_APPLY_NOW), nullptr) << "the sheet has no Apply";
        EXPECT_EQ(SendMessage(Item(page, IDC_PREF_FILTER), CB_GETCURSEL, 0, 0), 1);
        EXPECT_EQ(SendMessage(Item(page, IDC_PREF_FILTER), CB_GETCOUNT, 0, 0), 3);
        // The file system root is the one fixed drive, and the new record names it.
        EXPECT_EQ(SendMessage(Item(page, IDC_PREF_SWAP_DRIVE), CB_GETCOUNT, 0, 0), 1);
        EXPECT_EQ(SendMessage(Item(page, IDC_PREF_SWAP_DRIVE), CB_GETCURSEL, 0, 0), 0);
        EXPECT_EQ(WindowText(Item(page, IDC_PREF_UNDO_DEPTH)), "16");
        EXPECT_EQ(WindowText(Item(page, IDC_PREF_TEMP_FOLDER)), m_app->m_settings.tempFolder);
        EXPECT_EQ(WindowText(Item(page, IDC_PREF_SCAN_FOLDER)), m_app->m_settings.scanFolder);
        EXPECT_EQ(IsDlgButtonChecked(page->m_hWnd, IDC_PREF_DELETE_TEMP), BST_CHECKED);

        SendMessage(Item(page, IDC_PREF_FILTER), CB_SETCURSEL, 2, 0);
        Retype(page, IDC_PREF_UNDO_DEPTH, "42");
        ClickButton(page->m_hWnd, IDC_PREF_DELETE_TEMP);
        ClickButton(page->m_hWnd, IDC_PREF_REALMEDIA);
        sheet->PressOK();
    });
    EXPECT_EQ(Prefs().resampleFilter, 2);
    EXPECT_EQ(Prefs().undoDepth, 42);
    EXPECT_EQ(Prefs().deleteTempFolder, 0);
    EXPECT_EQ(Prefs().playRealMedia, 1);
}

TEST_F(PreferencesSheetTest, CancelChangesNothing) {
    // Has to be a copy: a reference from Prefs() would compare the live record with itself.
    const AppPreferences before = Prefs();
    const std::string temp = m_app->m_settings.tempFolder;
    RunSheet([&](CPreferencesSheet* sheet, CAppPage* page) {
        SendMessage(Item(page, IDC_PREF_FILTER), CB_SETCURSEL, 0, 0);
        Retype(page, IDC_PREF_UNDO_DEPTH, "3");
        ClickButton(page->m_hWnd, IDC_PREF_REALMEDIA);
        sheet->PressCancel();
    });
    EXPECT_EQ(Prefs().resampleFilter, before.resampleFilter);
    EXPECT_EQ(Prefs().undoDepth, before.undoDepth);
    EXPECT_EQ(Prefs().playRealMedia, before.playRealMedia);
    EXPECT_EQ(m_app->m_settings.tempFolder, temp);
}

TEST_F(PreferencesSheetTest, AnUndoDepthOutOfRangeIsCorrectedAndTheSheetStays) {
    const int32_t before = Prefs().undoDepth;
    Script().messageBoxTexts.clear();
    RunSheet([&](CPreferencesSheet* sheet, CAppPage* page) {
        Retype(page, IDC_PREF_UNDO_DEPTH, "250");
        // Scripted inside the action because the box appears during PressOK, while the sheet is
        // still open.
        Script().ExpectMessageBox(IDOK);
        sheet->PressOK();
        EXPECT_EQ(WindowText(Item(page, IDC_PREF_UNDO_DEPTH)), "100");
        EXPECT_TRUE(IsWindowVisible(sheet->m_hWnd)) << "the sheet stays open";
        // The corrected 100 is only in the field; a refused OK stores nothing.
        EXPECT_EQ(Prefs().undoDepth, before);
        // The refused OK left the sheet running, so it has to be closed a second time before the
        // command can return.
        sheet->PressCancel();
    });
    ASSERT_EQ(Script().messageBoxTexts.size(), 1u);
    EXPECT_EQ(Script().messageBoxTexts[0], "Please enter a value between 1 and 100.");
    EXPECT_EQ(Prefs().undoDepth, before);
}

TEST_F(PreferencesSheetTest, TheEditAndTheSpinStayInStep) {
    RunSheet([&](CPreferencesSheet* sheet, CAppPage* page) {
        Retype(page, IDC_PREF_UNDO_DEPTH, "57");
        EXPECT_EQ(page->m_undoSpin.GetPos32(), 57);
        page->m_undoSpin.SetPos32(8);
        // The message an up-down control sends its parent when the user moves it, with the
        // position in the high word and the control in lParam. It is sent by hand because no user
        // moves the spin here.
        SendMessage(page->m_hWnd, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 8),
                    reinterpret_cast<LPARAM>(page->m_undoSpin.m_hWnd));
        EXPECT_EQ(WindowText(Item(page, IDC_PREF_UNDO_DEPTH)), "8");
        sheet->PressOK();
    });
    EXPECT_EQ(Prefs().undoDepth, 8);
}

TEST_F(PreferencesSheetTest, AStoredDriveThatIsNotListedIsKept) {
    Prefs().swapDrive = 'D';
    RunSheet([&](CPreferencesSheet* sheet, CAppPage* page) {
        // -1 is CB_ERR, no row selected, as D is not in the list. OK must then leave the stored
        // letter alone instead of deriving one from the missing row.
        EXPECT_EQ(SendMessage(Item(page, IDC_PREF_SWAP_DRIVE), CB_GETCURSEL, 0, 0), -1);
        sheet->PressOK();
    });
    EXPECT_EQ(Prefs().swapDrive, 'D');
}

TEST_F(PreferencesSheetTest, AChosenTemporaryFolderGetsItsOwnFolderAndServesTheNextStart) {
    const std::string work = UniqueTestPath("-Work");
    std::filesystem::create_directories(work);
    RunSheet([&](CPreferencesSheet* sheet, CAppPage* page) {
        // The picker is scripted before Browse is clicked, since the click opens it; once it has
        // closed, the field can be read.
        Script().Expect(MODAL_FOLDER_PICKER, [&](ModalRun& run) {
            auto* picker = dynamic_cast<CFolderPickerRun*>(run.window);
            ASSERT_NE(picker, nullptr);
            picker->SetFolder(work.c_str());
            picker->PressOK();
        });
        ClickButton(page->m_hWnd, IDC_PREF_TEMP_BROWSE);
        EXPECT_EQ(WindowText(Item(page, IDC_PREF_TEMP_FOLDER)), work);
        sheet->PressOK();
    });
    // The field showed the chosen folder itself; OK stores a TSRTemp folder inside it and creates
    // that on disk.
    EXPECT_EQ(std::string(m_app->m_settings.tempFolder), work + "/TSRTemp");
    EXPECT_TRUE(std::filesystem::is_directory(work + "/TSRTemp"));
    // The program's private folder of the next start lies inside it, and only that goes at exit.
    StopApp();
    StartApp();
    // rfind from position 0 can match only at the start, so 0 means "begins with". The trailing
    // slash demands a folder inside TSRTemp, not TSRTemp itself.
    EXPECT_EQ(m_app->PrivateTempFolder().rfind(work + "/TSRTemp/", 0), 0u)
        << m_app->PrivateTempFolder();
    StopApp();
    EXPECT_TRUE(std::filesystem::is_directory(work + "/TSRTemp"));
    StartApp();
}

TEST_F(PreferencesSheetTest, OkWaitsForTheApplicationLock) {
    std::atomic<bool> held{false};
    std::atomic<int32_t> seenWhileHeld{0};
    const int32_t before = Prefs().undoDepth;
    std::thread reader;
    RunSheet([&](CPreferencesSheet* sheet, CAppPage* page) {
        Retype(page, IDC_PREF_UNDO_DEPTH, "77");
        reader = std::thread([&] {
            std::lock_guard<std::mutex> guard(m_app->m_lock);
            // Set only once the lock is owned, so the loop that waits for it cannot let PressOK
            // start too early.
            held = true;
            // Gives an OK that ignored the lock time to write 77 before the value is read.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            seenWhileHeld = Prefs().undoDepth;
        });
        while (!held)
            std::this_thread::yield();
        sheet->PressOK();
    });
    // The thread uses this function's locals by reference, and destroying an unjoined std::thread
    // terminates the program, so it must end here. The join also makes seenWhileHeld final.
    reader.join();
    EXPECT_EQ(seenWhileHeld.load(), before) << "OK wrote while another thread held the lock";
    EXPECT_EQ(Prefs().undoDepth, 77);
}

} // namespace preferences_sheet_test
} // namespace
