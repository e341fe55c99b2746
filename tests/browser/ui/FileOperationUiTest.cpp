// The windows of the file operations: the clash question, the progress dialog, the messages and
// questions, run with the resource library's templates and strings.
#include "browser/ui/FileOperationUi.h"

#include "core/AppServices.h"
#include "core/ErrorCodes.h"
#include "platform/framework/CommonDialogs.h"
#include "platform/framework/WindowState.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinResource.h"
#include "platform/win32/WinThread.h"
#include "resources/ResourceIds.h"
#include "tests/browser/FileOperationTestSupport.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <string>
#include <vector>

namespace {
namespace file_operation_ui_test {

// Has the shape SetAppStringSource takes, so the texts under test come from the string table of
// the resource module. The literals expected below must match that table word for word.
const char* ResourceText(uint32_t id) {
    return FindStringResource(GetResourceModule(), id);
}

class FileOperationUiTest : public FrameworkTest {
protected:
    // The string source is set before any window exists, because the dialogs and messages take
    // their words from it. The parent is made visible and enabled: the progress test checks that
    // it is disabled while the dialog is up and enabled again afterwards.
    void SetUp() override {
        FrameworkTest::SetUp();
        EnsureFrameworkTestApp();
        SetAppStringSource(ResourceText);
        WNDCLASS windowClass = {};
        windowClass.lpfnWndProc = DefWindowProc;
        windowClass.lpszClassName = "OrvxTestOperationParent";
        WNDCLASS existing;
        // The class outlives the test, since TearDown destroys only the window. A second test in
        // the same process finds it registered and must not register it again.
        if (!GetClassInfo(nullptr, windowClass.lpszClassName, &existing))
            RegisterClass(&windowClass);
        m_parent = CreateWindowEx(0, windowClass.lpszClassName, "parent", WS_POPUP | WS_VISIBLE, 20,
                                  20, 500, 400, nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        DestroyWindow(m_parent);
        SetAppStringSource(nullptr);
        FrameworkTest::TearDown();
    }
    // Runs one operation synchronously and returns its error code, 0 for success. The caller
    // scripts the dialogs and message boxes first, as they come up inside this call. The copy
    // given through done is for its result fields such as fAnyOperationsAborted: its pFrom points
    // into the local list, which is gone once Run returns.
    uint32_t Run(UINT function, const std::vector<std::string>& sources,
                 const std::string& destination, FileOperation* done = nullptr,
                 FILEOP_FLAGS flags = 0) {
        std::string list;
        // Taking size() + 1 bytes copies the terminator of each path along with it. With the
        // closing null below, {"/s/a", "/s/b"} becomes "/s/a\0/s/b\0\0", and the empty string at
        // the end is what stops the reader.
        for (const std::string& source : sources)
            list.append(source.c_str(), source.size() + 1);
        list.push_back('\0');
        FileOperation request = {};
        request.hwnd = m_parent;
        request.wFunc = function;
        request.pFrom = list.c_str();
        // A deletion has no destination: the tests pass an empty string, which becomes a null
        // pointer here.
        request.pTo = destination.empty() ? nullptr : destination.c_str();
        request.fFlags = flags;
        // Makes a clash raise the question instead of being settled in advance.
        request.replaceMode = REPLACE_ASK;
        uint32_t result = RunFileOperation(&request);
        if (done != nullptr)
            *done = request;
        return result;
    }

    HWND m_parent = nullptr;
};

// CB_GETLBTEXT is told no buffer size, so the entry must be shorter than 256 bytes with its
// terminator.
std::string ComboText(HWND combo, int index) {
    char text[256] = {};
    SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    return text;
}

// The row travels in wParam and the column in iSubItem. cchTextMax bounds the copy, so a longer
// cell would come back cut.
std::string ListText(HWND list, int row, int column) {
    char text[256] = {};
    LVITEM item = {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return text;
}

TEST_F(FileOperationUiTest, TheClashQuestionOffersWhatFitsAndItsAnswerHoldsForAll) {
    std::string source = MakeTestFolder();
    std::string destination = MakeTestFolder();
    for (const char* name : {"a.txt", "b.txt"}) {
        // The lengths tell the two rows of the dialog apart: "new a.txt" has 9 bytes and "old!"
        // has 4.
        MakeFile(source + "/" + name, std::string("new ") + name);
        MakeFile(destination + "/" + name, "old!");
    }
    // Scripted once for two clashing files. A second question for b.txt would find no script
    // waiting for it, which is how the test sees that the answer was applied to both.
    Script().ExpectDialog(IDD_REPLACE_CONFIRM, [&](ModalRun& run) {
        HWND dialog = run.handle;
        EXPECT_EQ(WindowText(GetDlgItem(dialog, IDC_REPLACE_QUESTION)),
                  "The destination already holds a file named \"a.txt\".");
        HWND list = GetDlgItem(dialog, IDC_REPLACE_FILES);
        EXPECT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 2);
        EXPECT_EQ(ListText(list, 0, 0), "Existing");
        EXPECT_EQ(ListText(list, 1, 0), "New");
        EXPECT_EQ(ListText(list, 0, 2), "4 bytes");
        EXPECT_EQ(ListText(list, 1, 2), "9 bytes");
        HWND choice = GetDlgItem(dialog, IDC_REPLACE_CHOICE);
        EXPECT_EQ(SendMessage(choice, CB_GETCOUNT, 0, 0), 3);
        EXPECT_EQ(SendMessage(choice, CB_GETCURSEL, 0, 0), 1) << "keep both comes first";
        EXPECT_EQ(ComboText(choice, 2), "Replace it");
        // Index 1 is selected when the dialog opens, so replacing has to be chosen explicitly.
        // Without this step OK would keep both files.
        SendMessage(choice, CB_SETCURSEL, 2, 0);
        CheckDlgButton(dialog, IDC_REPLACE_APPLY_TO_ALL, BST_CHECKED);
        ClickButton(dialog, IDOK);
    });
    ASSERT_EQ(Run(FO_COPY, {source + "/a.txt", source + "/b.txt"}, destination), 0u);
    EXPECT_EQ(FileText(destination + "/a.txt"), "new a.txt");
    EXPECT_EQ(FileText(destination + "/b.txt"), "new b.txt") << "not asked again";

    // A folder of the name cannot be replaced: the choice is not offered; Cancel ends it all.
    MakeFolder(destination + "/c.txt");
    MakeFile(source + "/c.txt", "c");
    Script().ExpectDialog(IDD_REPLACE_CONFIRM, [&](ModalRun& run) {
        EXPECT_EQ(WindowText(GetDlgItem(run.handle, IDC_REPLACE_QUESTION)),
                  "The destination already holds a folder named \"c.txt\".");
        // Two choices instead of the three offered for a file: the replacing entry is the one left
        // out.
        EXPECT_EQ(SendMessage(GetDlgItem(run.handle, IDC_REPLACE_CHOICE), CB_GETCOUNT, 0, 0), 2);
        ClickButton(run.handle, IDCANCEL);
    });
    FileOperation done;
    // Cancel must show in both results, the error code and the aborted flag, and the source must
    // still be there because this is a move.
    EXPECT_EQ(Run(FO_MOVE, {source + "/c.txt"}, destination, &done), ERR_CANCELLED);
    EXPECT_TRUE(done.fAnyOperationsAborted);
    EXPECT_EQ(FileText(source + "/c.txt"), "c");
}

TEST_F(FileOperationUiTest, ProgressShowsAfterASecondStaysASecondAndCancels) {
    // Builds the same report each time except for the amount done. With a total of 10000000000
    // units, 5000000000 is exactly half, which the bar is checked against below.
    auto progressFor = [](uint64_t current) {
        FileOperationProgress progress = {};
        progress.function = FO_MOVE;
        progress.totalUnits = 10000000000ULL; // beyond the bar's range: scaled
        progress.currentUnits = current;
        progress.name = "photo.jpg";
        progress.sourceFolder = "/from/here";
        progress.destinationFolder = "/to/there";
        return progress;
    };
    QElapsedTimer timer;
    // Started before the dialog object is made, so this clock is never behind the object's own.
    // While it reads less than 900 ms, the object's first second cannot be over.
    timer.start();
    CDialogFileOperationUi ui(m_parent);
    while (timer.elapsed() < 900) {
        EXPECT_EQ(ui.Poll(progressFor(1)), 0);
        Sleep(20);
    }
    EXPECT_EQ(ui.GetProgressWindow(), nullptr) << "no dialog within the first second";
    // Timed from the start of the poll that showed it: the wait at the end makes up the rest
    // of a second however long the steps between took.
    QElapsedTimer shown, poll;
    // Polling goes on past the one second mark, because the window is made from within Poll and
    // not by a timer of its own.
    while (timer.elapsed() < 1100) {
        poll.start();
        ui.Poll(progressFor(5000000000ULL));
        if (!shown.isValid() && ui.GetProgressWindow() != nullptr)
            shown = poll;
        Sleep(25);
    }
    HWND dialog = ui.GetProgressWindow();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_FALSE(IsWindowEnabled(m_parent)) << "the parent waits for the operation";
    EXPECT_EQ(WindowText(dialog), "Move");
    EXPECT_EQ(WindowText(GetDlgItem(dialog, IDC_FILE_PROGRESS_ACTION)), "Moving...");
    EXPECT_EQ(WindowText(GetDlgItem(dialog, IDC_FILE_PROGRESS_NAME)), "photo.jpg");
    EXPECT_EQ(WindowText(GetDlgItem(dialog, IDC_FILE_PROGRESS_FROM)), "From: /from/here");
    EXPECT_EQ(WindowText(GetDlgItem(dialog, IDC_FILE_PROGRESS_TO)), "To: /to/there");
    HWND bar = GetDlgItem(dialog, IDC_FILE_PROGRESS_BAR);
    // The bar cannot hold 10000000000 as a position, so only the ratio of position to range is
    // meaningful. Rounding in the scaling is allowed for by 0.01.
    LRESULT position = SendMessage(bar, PBM_GETPOS, 0, 0);
    LRESULT range = SendMessage(bar, PBM_GETRANGE, FALSE, 0);
    EXPECT_GT(range, 0);
    EXPECT_NEAR(static_cast<double>(position) / static_cast<double>(range), 0.5, 0.01);

    // The click does not end anything by itself. It is remembered, and the next Poll returns 1 to
    // tell the operation to stop.
    ClickButton(dialog, IDCANCEL);
    EXPECT_EQ(ui.Poll(progressFor(6000000000ULL)), 1);
    EXPECT_TRUE(IsWindow(dialog)) << "the dialog stays until the operation ends";
    // Finish waits out what is left of the dialog's second, destroys it and enables the parent
    // again, so the handle in dialog is dead from here on.
    ui.Finish();
    ASSERT_TRUE(shown.isValid());
    EXPECT_GE(shown.elapsed(), 1000) << "a dialog shown stays a second in all";
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_TRUE(IsWindowEnabled(m_parent));

    // A silent operation never shows one.
    CDialogFileOperationUi silent(m_parent);
    // More than a second passes before the only poll, so time alone would bring up the window and
    // just the silent flag holds it back.
    Sleep(1050);
    FileOperationProgress quiet = progressFor(1);
    quiet.silent = TRUE;
    silent.Poll(quiet);
    EXPECT_EQ(silent.GetProgressWindow(), nullptr);
}

TEST_F(FileOperationUiTest, FailuresAndQuestionsNameTheFiles) {
    std::string folder = MakeTestFolder();
    MakeFile(folder + "/a.txt", "a");
    MakeFile(folder + "/target.txt", "not a folder");
    Script().ExpectMessageBox(IDOK);
    // The destination is an existing file, so no folder of that name can be created and the copy
    // ends before a.txt is touched.
    EXPECT_EQ(Run(FO_COPY, {folder + "/a.txt"}, folder + "/target.txt"), ERROR_FILE_EXISTS);
    ASSERT_EQ(Script().messageBoxTexts.size(), 1u);
    EXPECT_EQ(Script().messageBoxTexts[0],
              "An error occurred while creating the folder \"target.txt\"\nThe file exists.");
    // The type also carries button bits, so only its icon part is compared.
    EXPECT_EQ(Script().messageBoxTypes[0] & MB_ICONMASK, MB_ICONERROR);

    Script().ExpectMessageBox(IDNO);
    FileOperation done;
    // FOF_ALLOWUNDO turns the question into one about the Trash. Answering No counts as a cancel
    // and leaves the file alone.
    EXPECT_EQ(Run(FO_DELETE, {folder + "/a.txt"}, std::string(), &done, FOF_ALLOWUNDO),
              ERR_CANCELLED);
    EXPECT_EQ(Script().messageBoxTexts[1], "Move \"a.txt\" to the Trash?");
    EXPECT_EQ(FileText(folder + "/a.txt"), "a");
    Script().ExpectMessageBox(IDYES);
    EXPECT_EQ(Run(FO_DELETE, {folder + "/a.txt", folder + "/target.txt"}, std::string(), &done),
              0u);
    // Without FOF_ALLOWUNDO the deletion is final, and for several items the question gives their
    // number instead of a name. The recorded texts pile up over the whole test, hence index 2 for
    // the third box.
    EXPECT_EQ(Script().messageBoxTexts[2],
              "Delete these 2 items for good? They cannot be restored.");
    EXPECT_EQ(StatListing(folder), "");
}

} // namespace file_operation_ui_test
} // namespace
