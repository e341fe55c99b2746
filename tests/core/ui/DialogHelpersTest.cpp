// The shared dialog helpers: file dialogs, the folder picker, combo fillers, scroll arithmetic.
#include "core/ui/DialogHelpers.h"
#include "core/StringList.h"
#include "platform/framework/Dialog.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/TestSupport.h"
#include "ui/controls/SaveDialog.h"

#include <cstring>
#include <sys/stat.h>

namespace {
namespace dialog_helpers_test {

// Gives each test a real dialog with one combo box, control 50, and both scroll bars, which the
// combo and scroll helpers work on.
class DialogHelpersTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        static const ResDialogItem items[] = {
            {"ComboBox", "", 50, WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, 0, 5, 5, 100, 60},
        };
        static const ResDialogTemplate dialogTemplate = {
            9500, WS_POPUP | WS_VSCROLL | WS_HSCROLL, 0, 0, 0, 120, 80, "", items, 1};
        ASSERT_TRUE(host.CreateIndirect(&dialogTemplate));
    }
    void TearDown() override {
        // The window goes before the base class tears down; the CDialog object itself lives on
        // until the fixture is destroyed.
        host.DestroyWindow();
        FrameworkTest::TearDown();
    }
    // Reads back the texts the combo holds, in list order, so tests compare what the control shows
    // and not what the helper was given.
    std::vector<std::string> Items() {
        std::vector<std::string> items;
        HWND combo = GetDlgItem(host, 50);
        for (LRESULT i = 0; i < SendMessage(combo, CB_GETCOUNT, 0, 0); ++i) {
            // CB_GETLBTEXTLEN leaves out the NUL that CB_GETLBTEXT writes, hence the extra byte.
            std::string text(static_cast<size_t>(
                                 SendMessage(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0)) +
                                 1,
                             '\0');
            SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(i),
                        reinterpret_cast<LPARAM>(text.data()));
            // Going through c_str() drops that extra byte; pushing the string itself would keep a
            // trailing NUL and break comparisons with literals.
            items.push_back(text.c_str());
        }
        return items;
    }
    CDialog host;
};

// The list alternates text and value, so six entries give three combo items. Selections outside 0
// to 2 move to the nearest end: 7 becomes 2 and -5 becomes 0.
TEST_F(DialogHelpersTest, ComboFromPairsTakesTheTextsAndClampsTheSelection) {
    StringList pairs;
    pairs.Init(256, 8);
    for (const char* text : {"Small", "1", "Medium", "2", "Large", "3"})
        pairs.Insert(-1, text);
    struct Case {
        int select;
        LRESULT selected;
    };
    // The same combo is filled three times, which would show nine items at the end if a call
    // didn't clear it first.
    for (const Case& c : {Case{7, 2}, Case{-5, 0}, Case{1, 1}}) {
        EXPECT_EQ(FillComboFromPairs(&pairs, host, 50, c.select), 1);
        EXPECT_EQ(Items(), (std::vector<std::string>{"Small", "Medium", "Large"}))
            << "refilled, not appended";
        EXPECT_EQ(SendDlgItemMessage(host, 50, CB_GETCURSEL, 0, 0), c.selected) << c.select;
    }
    EXPECT_EQ(FillComboFromPairs(&pairs, host, 51, 0), 0) << "a missing control";
}

TEST_F(DialogHelpersTest, PatternComboParsesTheFirstPatternText) {
    StringList source;
    source.Init(256, 8);
    // Of these four patterns two survive: "*.JPG" equals "*.jpg" when case is ignored, and "*.a:b"
    // holds a colon.
    source.Insert(-1, "*.jpg;*.JPG;*.png;*.a:b");
    source.Insert(-1, "*.bmp");
    StringList output;
    output.Init(256, 8);
    // An entry left from before, which must be gone after the call: the count is 2 and "*.jpg"
    // comes first.
    output.Insert(-1, "*.old");
    EXPECT_NE(FillPatternCombo(&output, host, 50, &source), 0);
    EXPECT_EQ(Items().size(), 2u);
    ASSERT_EQ(output.count, 2) << "duplicates and forbidden characters are dropped";
    EXPECT_STREQ(output.GetAt(0), "*.jpg");
    EXPECT_STREQ(output.GetAt(1), "*.png");
    StringList empty;
    empty.Init(16, 4);
    EXPECT_EQ(FillPatternCombo(&output, host, 50, &empty), 0);
    EXPECT_EQ(FillPatternCombo(&output, host, 50, nullptr), 0);
}

TEST_F(DialogHelpersTest, ScrollPositionsStayWithinTheRangeLessAPage) {
    // The range is 0 to 999 with a page of 100, so the highest position is 999 - 100 + 1 = 900.
    SCROLLINFO info = {sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 999, 100, 500, 0};
    SetScrollInfo(host, SB_VERT, &info, FALSE);
    struct Case {
        int code;
        int amount;
        int expected;
    };
    // The order matters, since each step starts where the last one ended: 500 + 10 is 510, 510 -
    // 600 stops at 0, and one page down gives 100. From the bottom at 900 another page down stays
    // there, and a page up gives 800. The amount counts for the line codes; the page codes move by
    // the bar's own page of 100.
    const Case cases[] = {
        {SB_LINEDOWN, 10, 510}, {SB_LINEUP, 600, 0}, {SB_PAGEDOWN, 0, 100}, {SB_BOTTOM, 0, 900},
        {SB_PAGEDOWN, 0, 900},  {SB_PAGEUP, 0, 800}, {SB_TOP, 0, 0},        {SB_ENDSCROLL, 0, 0},
    };
    int previous = -1;
    // The helper reports the position from before the move, so the first call must give the 500
    // set above and each later one the result of the call before it.
    int expectedPrevious = 500;
    for (const Case& c : cases) {
        EXPECT_EQ(ComputeScrollPos(&previous, host, c.code, SB_VERT, c.amount), c.expected)
            << c.code;
        EXPECT_EQ(previous, expectedPrevious) << c.code;
        SCROLLINFO read = {sizeof read, SIF_POS, 0, 0, 0, 0, 0};
        GetScrollInfo(host, SB_VERT, &read);
        EXPECT_EQ(read.nPos, c.expected) << "the bar keeps the new position";
        expectedPrevious = c.expected;
    }
}

TEST_F(DialogHelpersTest, ClientSizeAddsTheScrollBarsTheStyleHas) {
    RECT rect;
    GetClientRect(host, &rect);
    int bar = GetSystemMetrics(SM_CXVSCROLL);
    SIZE client;
    SIZE bars;
    // The style passed in decides what is added, not the bars the window has. WS_VSCROLL widens
    // the client area by a bar less one pixel for the WS_BORDER edge, so a 17-pixel bar would add
    // 16. Without WS_HSCROLL the height stays as it is.
    EXPECT_EQ(GetClientSizeForStyle(host, WS_VSCROLL | WS_BORDER, &client, &bars), 1);
    EXPECT_EQ(bars.cx, bar - 1);
    EXPECT_EQ(client.cx, rect.right + bar - 1);
    EXPECT_EQ(client.cy, rect.bottom);
    EXPECT_EQ(GetClientSizeForStyle(host, 0, &client, &bars), 1);
    EXPECT_EQ(client.cx, rect.right);
    // Too small to hold the window's own scroll bars, so the helper reports failure even though
    // the style asks for none.
    host.MoveWindow(0, 0, 10, 10);
    EXPECT_EQ(GetClientSizeForStyle(host, 0, &client, &bars), 0) << "no room for the bars";
}

TEST_F(DialogHelpersTest, PromptOpenAndSaveUseOneFilterOfTheResourceLibrary) {
    std::string existing = UniqueTestPath(".png");
    WriteWholeFile(existing, "x");
    char path[260] = "stale";
    // The handler is registered before the prompt is called, because the prompt returns only when
    // the modal run is over; the handler plays the user while the dialog is up.
    Script().Expect(MODAL_FILE_DIALOG, [&](ModalRun& run) {
        auto* dialog = dynamic_cast<CFileDialog*>(run.window);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->m_bOpenFileDialog);
        EXPECT_STREQ(dialog->m_ofn.lpstrFilter, "PNG (*.png)");
        // A filter is a run of NUL-separated strings, the description and then its pattern.
        // Stepping past the first NUL reaches the pattern, which a plain string comparison would
        // never see.
        EXPECT_STREQ(dialog->m_ofn.lpstrFilter + std::strlen(dialog->m_ofn.lpstrFilter) + 1,
                     "*.png");
        EXPECT_STREQ(dialog->m_ofn.lpstrTitle, "Open");
        EXPECT_EQ(dialog->m_ofn.nFilterIndex, 1u);
        dialog->SetFileNameBoxText((TestTempDir() + "/missing.png").c_str());
        EXPECT_FALSE(dialog->PressOK()) << "the file must exist";
        dialog->SetFileNameBoxText(existing.c_str());
        EXPECT_TRUE(dialog->PressOK());
    });
    // Answers the message box raised when the missing file is refused. It is scripted second
    // because it comes up while the file dialog is already running.
    Script().ExpectMessageBox(IDOK);
    EXPECT_EQ(PromptOpenFileName(path, sizeof path, 128, 129, IDS_OPEN_TITLE, nullptr), 1);
    EXPECT_EQ(std::string(path), existing);

    Script().Expect(MODAL_FILE_DIALOG, [&](ModalRun& run) {
        auto* dialog = dynamic_cast<CFileDialog*>(run.window);
        EXPECT_FALSE(dialog->m_bOpenFileDialog);
        dialog->SetFolder(TestTempDir().c_str());
        dialog->SetFileNameBoxText("picture");
        // The first press only completes the name with the extension and keeps the dialog open;
        // the second one accepts it.
        EXPECT_FALSE(dialog->PressOK());
        EXPECT_EQ(dialog->GetFileNameBoxText(), "picture.png") << "the extension follows the type";
        EXPECT_TRUE(dialog->PressOK());
    });
    EXPECT_EQ(PromptSaveFileName(path, sizeof path, 128, 129, IDS_OPEN_TITLE, nullptr), 1);
    EXPECT_EQ(std::string(path), TestTempDir() + "/picture.png");

    // Without both filter strings nothing is shown.
    EXPECT_EQ(PromptSaveFileName(path, sizeof path, 4711, 129, IDS_OPEN_TITLE, nullptr), 0);
}

TEST_F(DialogHelpersTest, FolderPickerOpensAtTheInitialFolderAndReturnsTheChosenOne) {
    std::string start = TestTempDir() + "/start";
    std::string other = TestTempDir() + "/other";
    ::mkdir(start.c_str(), 0700);
    ::mkdir(other.c_str(), 0700);
    char path[260] = {};
    // The picker must open at the start folder. Choosing a different one shows that the path
    // returned is the user's choice and not the initial folder handed back.
    Script().Expect(MODAL_FOLDER_PICKER, [&](ModalRun& run) {
        auto* picker = dynamic_cast<CFolderPickerRun*>(run.window);
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(run.caption, "Choose a folder:");
        EXPECT_EQ(picker->GetFolder(), start);
        picker->SetFolder(other.c_str());
        picker->PressOK();
    });
    EXPECT_NE(BrowseForFolder(nullptr, path, start.c_str(), TRUE), 0);
    EXPECT_EQ(std::string(path), other);

    Script().Expect(MODAL_FOLDER_PICKER, [](ModalRun& run) {
        dynamic_cast<CFolderPickerRun*>(run.window)->PressCancel();
    });
    // Cancelling gives 0, and a null initial folder is accepted.
    EXPECT_EQ(BrowseForFolder(nullptr, path, nullptr, FALSE), 0);
}

} // namespace dialog_helpers_test
} // namespace
