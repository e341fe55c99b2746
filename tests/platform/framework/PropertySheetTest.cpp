// Property sheets: switching pages, a page that refuses to be left, Apply, OK and Cancel.
#include "platform/framework/PropertySheet.h"
#include "platform/framework/WindowState.h"
#include "tests/support/FrameworkTestSupport.h"

#include <functional>
#include <vector>

namespace {
namespace property_sheet_test {

// Runs property sheets modally on two small in-memory pages and checks the state of their windows
// and buttons as well as the order of the calls the pages get. Each test gives
// Script().ExpectDialog a callback before it calls DoModal, because DoModal returns only when the
// callback has ended the window; the result and the log are checked after that. CTestPage writes
// show, leave, apply and reset entries into a log that the pages of a test share, so one vector
// comparison covers the order across pages. The last test puts a plain CDialog through the same
// steps as a sheet.
const ResDialogItem kFirstItems[] = {
    {"Button", "Sharpen", 60, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 5, 5, 80,
     10},
};
const ResDialogItem kSecondItems[] = {
    {"Edit", "", 61, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0, 5, 5, 80, 12},
};
// The closing 1 is the length of the items array and has to grow with it.
const ResDialogTemplate kFirst = {9600,    WS_POPUP | WS_CAPTION, 0, 0, 0, 150, 60,
                                  "First", kFirstItems,           1};
const ResDialogTemplate kSecond = {9601,     WS_POPUP | WS_CAPTION, 0, 0, 0, 180, 50,
                                   "Second", kSecondItems,          1};

class CTestPage : public CPropertyPage {
public:
    // The log is borrowed, not owned: a test declares it before its pages, so it outlives them.
    CTestPage(const ResDialogTemplate* dialogTemplate, std::vector<std::string>* log)
        : CPropertyPage(dialogTemplate->id), m_log(log) {
        // The base constructor gets just the id; the template itself is handed over here, before
        // the page has a window.
        m_lpDialogTemplate = dialogTemplate;
    }
    BOOL OnSetActive() override {
        m_log->push_back("show " + GetCaption());
        return TRUE;
    }
    // The entry is written before the answer is given, so a refused attempt appears in the
    // expected list as well.
    BOOL OnKillActive() override {
        m_log->push_back("leave " + GetCaption());
        return allowLeave;
    }
    BOOL OnApply() override {
        m_log->push_back("apply " + GetCaption());
        return TRUE;
    }
    void OnReset() override { m_log->push_back("reset " + GetCaption()); }
    BOOL allowLeave = TRUE;

private:
    std::vector<std::string>* m_log;
};

class PropertySheetTest : public FrameworkTest {};

TEST_F(PropertySheetTest, PagesAreShownLeftAndAppliedInTurn) {
    std::vector<std::string> log;
    CTestPage first(&kFirst, &log);
    CTestPage second(&kSecond, &log);
    CPropertySheet sheet("Options");
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    Script().ExpectDialog(9600, [&](ModalRun& run) {
        EXPECT_EQ(run.kind, MODAL_PROPERTY_SHEET);
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        EXPECT_EQ(second.m_hWnd, nullptr) << "a page is made when it is first shown";
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(run.handle, ID_APPLY_NOW)));
        first.SetModified();
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(run.handle, ID_APPLY_NOW)));
        EXPECT_TRUE(sheet.SetActivePage(1));
        EXPECT_FALSE(first.IsWindowVisible());
        EXPECT_TRUE(second.IsWindowVisible());
        second.allowLeave = FALSE;
        EXPECT_FALSE(sheet.SetActivePage(0)) << "the page refuses to be left";
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        ClickButton(run.handle, IDOK); // refused as well: the sheet stays
        EXPECT_TRUE(IsWindow(run.handle));
        second.allowLeave = TRUE;
        // Apply first asks the shown page whether it may be left, then applies the pages in the
        // order they were added and disables itself. Unlike OK it keeps the sheet open, which the
        // Enter below relies on.
        ClickButton(run.handle, ID_APPLY_NOW);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(run.handle, ID_APPLY_NOW)));
        // Enter that an edit of a page leaves to its dialog is the sheet's OK.
        SendMessage(second.m_hWnd, WM_KEYDOWN, VK_RETURN, 1);
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    // Four leaves follow "show Second". The refused switch and the refused OK stand alone; Apply
    // and the final OK are each followed by an apply of both pages, so the first page is applied
    // although it is not in front.
    std::vector<std::string> expected = {"show First",   "leave First",  "show Second",
                                         "leave Second", "leave Second", "leave Second",
                                         "apply First",  "apply Second", "leave Second",
                                         "apply First",  "apply Second"};
    EXPECT_EQ(log, expected);
}

TEST_F(PropertySheetTest, CancelResetsThePagesMade) {
    std::vector<std::string> log;
    CTestPage first(&kFirst, &log);
    CTestPage second(&kSecond, &log);
    CPropertySheet sheet("Options", nullptr, 1);
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    // The script knows the sheet by the template id of the page added first, 9600, even though the
    // third constructor argument opens it at index 1.
    Script().ExpectDialog(9600, [](ModalRun& run) { SendMessage(run.handle, WM_CLOSE, 0, 0); });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    // The first page was never opened and so never made: Cancel has nothing to reset there.
    EXPECT_EQ(log, (std::vector<std::string>{"show Second", "reset Second"}));
}

// A page that asks to be made with the sheet exists before its tab is opened; a sheet that
// enables its buttons itself keeps them as it set them; PSN_KILLACTIVE reaches OnKillActive.
TEST_F(PropertySheetTest, EarlyPagesOwnerButtonsAndKillActiveNotification) {
    struct COwnerSheet : CPropertySheet {
        COwnerSheet() : CPropertySheet("Batch") { m_buttonsByOwner = TRUE; }
    };
    std::vector<std::string> log;
    CTestPage first(&kFirst, &log);
    CTestPage second(&kSecond, &log);
    // The flag has to be set before the sheet makes its pages, or the second one would wait for
    // its tab.
    second.m_psp.dwFlags |= PSP_PREMATURE;
    COwnerSheet sheet;
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    Script().ExpectDialog(9600, [&](ModalRun& run) {
        ASSERT_NE(second.m_hWnd, nullptr);
        EXPECT_NE(GetDlgItem(second.m_hWnd, 61), nullptr);
        EXPECT_FALSE(second.IsWindowVisible());
        EXPECT_TRUE(first.IsWindowVisible());
        HWND apply = GetDlgItem(run.handle, ID_APPLY_NOW);
        // Both rounds start from the state opposite to what SetModified would choose: enabled
        // before FALSE, disabled before TRUE. From a matching state the check would pass even if
        // the sheet overrode its owner.
        EnableWindow(apply, TRUE);
        first.SetModified(FALSE);
        EXPECT_TRUE(IsWindowEnabled(apply)) << "the owner decides";
        EnableWindow(apply, FALSE);
        first.SetModified(TRUE);
        EXPECT_FALSE(IsWindowEnabled(apply)) << "the owner decides";
        NMHDR header = {run.handle, 0, PSN_KILLACTIVE};
        // The notification's result is the reverse of OnKillActive's: TRUE gives 0, which lets the
        // page go, and FALSE gives 1, which holds it. The last round leaves allowLeave FALSE, yet
        // the WM_CLOSE below still ends the sheet.
        for (BOOL allow : {TRUE, FALSE}) {
            first.allowLeave = allow;
            EXPECT_EQ(SendMessage(first.m_hWnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header)),
                      allow ? 0 : 1);
        }
        SendMessage(run.handle, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    // Both leaves come from the loop; Cancel adds none, as it does not ask the page.
    EXPECT_EQ(log, (std::vector<std::string>{"show First", "leave First", "leave First",
                                             "reset First", "reset Second"}));
}

// A sheet or a dialog that ends gives the activation back to the owner it disabled, which takes
// input again before the modal window goes: else no window of the program is active after it.
TEST_F(PropertySheetTest, TheOwnerIsActiveAgainWhenAModalWindowEnds) {
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, "#32770", "Owner", WS_POPUP | WS_CAPTION, 0, 0, 200, 150, nullptr,
                               nullptr));
    owner.ShowWindow(SW_SHOW);
    SetActiveWindow(owner.m_hWnd);
    // Activation may settle through queued messages, so they are pumped before it is read. If the
    // owner were not active at the start, finding it active at the end would say little about the
    // modal window.
    PumpFor(50);
    ASSERT_EQ(GetActiveWindow(), owner.m_hWnd);
    std::vector<std::string> log;
    CTestPage page(&kFirst, &log);
    CPropertySheet sheet("Options", &owner);
    sheet.AddPage(&page);
    CDialog dialog(kSecond.id, &owner);
    dialog.m_lpDialogTemplate = &kSecond;
    const struct {
        const char* what;
        UINT templateId;
        std::function<INT_PTR()> run;
    } cases[] = {{"sheet", kFirst.id, [&] { return sheet.DoModal(); }},
                 {"dialog", kSecond.id, [&] { return dialog.DoModal(); }}};
    for (const auto& c : cases) {
        Script().ExpectDialog(c.templateId, [&](ModalRun& run) {
            PumpFor(50);
            EXPECT_EQ(GetActiveWindow(), run.handle) << c.what;
            EXPECT_FALSE(IsWindowEnabled(owner.m_hWnd)) << c.what;
            // WM_CLOSE counts as Cancel for the sheet and the dialog alike, so one IDCANCEL check
            // serves both.
            SendMessage(run.handle, WM_CLOSE, 0, 0);
        });
        EXPECT_EQ(c.run(), IDCANCEL) << c.what;
        PumpFor(50);
        EXPECT_TRUE(IsWindowEnabled(owner.m_hWnd)) << c.what;
        EXPECT_EQ(GetActiveWindow(), owner.m_hWnd) << c.what;
    }
    owner.DestroyWindow();
}

} // namespace property_sheet_test
} // namespace
