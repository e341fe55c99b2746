// The size, date and attribute dialogs of the search criteria: what they show of a record, how
// the conjunction enables the second term, and the record OK leaves.
#include "browser/ui/SearchCriteriaDlgs.h"

#include "platform/framework/DateTimePicker.h"
#include "platform/win32/WinFile.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {
namespace search_criteria_dlgs_test {

// Tests here share one shape: fill a record, often by parsing criterion text, register a callback
// for the dialog, run DoModal, then compare the record formatted back to text. The callback has to
// be registered first because DoModal returns only after the dialog closes, so checks on live
// controls sit inside the lambda and checks on the stored result follow DoModal.
class SearchCriteriaDlgsTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        // The date test parses and compares text such as "28/2/2013", so the day-month order is
        // fixed here instead of being left to the machine's regional settings.
        SetShortDatePicture("dd/MM/yyyy");
    }
    void TearDown() override {
        SetShortDatePicture(nullptr);
        FrameworkTest::TearDown();
    }
};

// CB_GETCURSEL gives CB_ERR, which is -1, when nothing is selected; the tests compare with -1 for
// an operator that was not chosen.
int Selection(HWND dialog, UINT id) {
    return static_cast<int>(SendDlgItemMessage(dialog, static_cast<int>(id), CB_GETCURSEL, 0, 0));
}

// CB_SETCURSEL does not notify the parent, so CBN_SELCHANGE is sent by hand as a user's choice
// would cause it. Without it the dialog would not react to a new conjunction or attribute set. An
// index of -1 clears the selection.
void Choose(HWND dialog, UINT id, int index) {
    HWND list = GetDlgItem(dialog, static_cast<int>(id));
    SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

std::string Field(HWND dialog, UINT id) {
    return WindowText(GetDlgItem(dialog, static_cast<int>(id)));
}

// The field is emptied first so that the typed text replaces the old value instead of joining it.
// Passing "" leaves the field empty, which the invalid value test relies on.
void Retype(HWND dialog, UINT id, const char* text) {
    HWND field = GetDlgItem(dialog, static_cast<int>(id));
    SetWindowText(field, "");
    TypeText(field, text);
}

bool Enabled(HWND dialog, UINT id) {
    return IsWindowEnabled(GetDlgItem(dialog, static_cast<int>(id))) != FALSE;
}

// A picker can also report that it holds no date; the check on GDT_VALID catches that, and the
// zeroed structure keeps the later comparisons defined.
SYSTEMTIME PickerDate(HWND dialog, UINT id) {
    SYSTEMTIME time = {};
    EXPECT_EQ(SendDlgItemMessage(dialog, static_cast<int>(id), DTM_GETSYSTEMTIME, 0,
                                 reinterpret_cast<LPARAM>(&time)),
              GDT_VALID);
    return time;
}

std::string SizeText(const SizeCriterion& criterion) {
    std::string text;
    FormatSizeCriterionText(text, criterion);
    return text;
}

std::string DateText(const DateEntry& entry) {
    std::string text;
    FormatDateEntryText(text, entry);
    return text;
}

TEST_F(SearchCriteriaDlgsTest, SizeDialogShowsTheTermsAndOkStoresWhatIsChosen) {
    SizeCriterion criterion = {};
    // By list position the operators used here are 0 for =, 1 for <, 2 for <= and 3 for >.
    // Conjunctions are 0 for none, 1 for & and 2 for |. Units start at 0 for bytes and 1 for KB.
    // This text should therefore show as 2, 100, 1, then 1, then 3, 10, 0.
    ParseCriterionText("<= 100KB & > 10", ParseSizeTerm, &criterion);
    Script().ExpectDialog(IDD_FILE_SIZE, [](ModalRun& run) {
        HWND dialog = run.handle;
        EXPECT_EQ(SendDlgItemMessage(dialog, IDC_CRITERION_FIRST_OPERATOR, CB_GETCOUNT, 0, 0), 5);
        EXPECT_EQ(SendDlgItemMessage(dialog, IDC_SIZE_SECOND_UNIT, CB_GETCOUNT, 0, 0), 5);
        EXPECT_EQ(SendDlgItemMessage(dialog, IDC_CRITERION_CONJUNCTION, CB_GETCOUNT, 0, 0), 3);
        EXPECT_EQ(Selection(dialog, IDC_CRITERION_FIRST_OPERATOR), 2);
        EXPECT_EQ(Field(dialog, IDC_SIZE_FIRST_VALUE), "100");
        EXPECT_EQ(Selection(dialog, IDC_SIZE_FIRST_UNIT), 1);
        EXPECT_EQ(Selection(dialog, IDC_CRITERION_CONJUNCTION), 1);
        EXPECT_EQ(Selection(dialog, IDC_SIZE_SECOND_OPERATOR), 3);
        EXPECT_EQ(Field(dialog, IDC_SIZE_SECOND_VALUE), "10");
        EXPECT_EQ(Selection(dialog, IDC_SIZE_SECOND_UNIT), 0);
        for (UINT id : {IDC_SIZE_SECOND_OPERATOR, IDC_SIZE_SECOND_VALUE, IDC_SIZE_SECOND_UNIT})
            EXPECT_TRUE(Enabled(dialog, id)) << id;
        // Without a conjunction the second term is out of reach and out of the result.
        Choose(dialog, IDC_CRITERION_CONJUNCTION, 0);
        for (UINT id : {IDC_SIZE_SECOND_OPERATOR, IDC_SIZE_SECOND_VALUE, IDC_SIZE_SECOND_UNIT})
            EXPECT_FALSE(Enabled(dialog, id)) << id;
        Choose(dialog, IDC_CRITERION_CONJUNCTION, 2);
        EXPECT_TRUE(Enabled(dialog, IDC_SIZE_SECOND_VALUE));
        // 4294967295 is the largest 32-bit value. Combined with TB the byte count would pass 64
        // bits, yet the text is expected back with number and unit just as entered.
        Retype(dialog, IDC_SIZE_FIRST_VALUE, "4294967295");
        Choose(dialog, IDC_SIZE_FIRST_UNIT, 4);
        Retype(dialog, IDC_SIZE_SECOND_VALUE, "7");
        Choose(dialog, IDC_SIZE_SECOND_OPERATOR, 0);
        ClickButton(dialog, IDOK);
    });
    CFileSizeDlg dialog(&criterion, nullptr);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // The first operator was never touched, so <= survives, and the second unit stays at bytes.
    // The | comes from conjunction 2.
    EXPECT_EQ(SizeText(criterion), "<= 4294967295TB | = 7B");
}

TEST_F(SearchCriteriaDlgsTest, SizeDialogWithoutAFirstOperatorClearsTheCriterion) {
    // An empty record: nothing chosen, units in bytes, no second term.
    SizeCriterion criterion = {};
    Script().ExpectDialog(IDD_FILE_SIZE, [](ModalRun& run) {
        HWND dialog = run.handle;
        EXPECT_EQ(Selection(dialog, IDC_CRITERION_FIRST_OPERATOR), -1);
        EXPECT_EQ(Selection(dialog, IDC_SIZE_FIRST_UNIT), 0);
        EXPECT_EQ(Selection(dialog, IDC_SIZE_SECOND_UNIT), 0);
        EXPECT_EQ(Selection(dialog, IDC_CRITERION_CONJUNCTION), 0);
        EXPECT_FALSE(Enabled(dialog, IDC_SIZE_SECOND_OPERATOR));
        // A second term alone is not stored.
        Choose(dialog, IDC_CRITERION_CONJUNCTION, 1);
        // The second term is complete here, with conjunction, operator and value, so only the
        // missing first operator can be the reason that the stored conjunction is 0.
        Choose(dialog, IDC_SIZE_SECOND_OPERATOR, 1);
        Retype(dialog, IDC_SIZE_SECOND_VALUE, "3");
        ClickButton(dialog, IDOK);
    });
    CFileSizeDlg empty(&criterion, nullptr);
    EXPECT_EQ(empty.DoModal(), IDOK);
    EXPECT_EQ(SizeText(criterion), "");
    EXPECT_EQ(criterion.conjunction, 0u);

    ParseCriterionText("> 5MB", ParseSizeTerm, &criterion);
    Script().ExpectDialog(IDD_FILE_SIZE, [](ModalRun& run) {
        // Only the operator is cleared; the 5 and its unit stay in the controls. An absent
        // operator alone is enough to empty the criterion.
        Choose(run.handle, IDC_CRITERION_FIRST_OPERATOR, -1);
        ClickButton(run.handle, IDOK);
    });
    CFileSizeDlg cleared(&criterion, nullptr);
    EXPECT_EQ(cleared.DoModal(), IDOK);
    EXPECT_EQ(SizeText(criterion), "");

    // Cancel leaves the record as it was.
    ParseCriterionText("> 5MB", ParseSizeTerm, &criterion);
    Script().ExpectDialog(IDD_FILE_SIZE, [](ModalRun& run) {
        // Had Cancel stored the controls, the text would now read "= 5MB".
        Choose(run.handle, IDC_CRITERION_FIRST_OPERATOR, 0);
        ClickButton(run.handle, IDCANCEL);
    });
    CFileSizeDlg cancelled(&criterion, nullptr);
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_EQ(SizeText(criterion), "> 5MB");
}

// Typed sizes may pass the edits' 32 bits: shown in a larger unit they keep their meaning.
TEST_F(SearchCriteriaDlgsTest, SizeDialogShowsSixtyFourBitValuesInAUnitThatHoldsThem) {
    struct Case {
        const char* text;
        const char* afterOk;
    };
    // In the first case 5368709120 bytes exceed 32 bits, and dividing by 1024 gives 5242880KB,
    // which fits, so the smallest sufficient unit wins over 5GB. The second value is 2^42 KB; as
    // MB it is 2^32, one more than the edit can hold, so it moves on to 4194304GB. 4294967295 just
    // fits and stays in bytes, while 4294967297 is odd and divides into no larger unit.
    const Case kCases[] = {
        {"> 5368709120 & < 4398046511104KB", "> 5242880KB & < 4194304GB"},
        {"= 4294967295", "= 4294967295B"},
        // No unit holds it exactly: the edit's maximum.
        {"= 4294967297", "= 4294967295B"},
    };
    for (const Case& c : kCases) {
        SizeCriterion criterion = {};
        ParseCriterionText(c.text, ParseSizeTerm, &criterion);
        // OK is pressed without any edit, so the record takes over whatever the dialog displayed,
        // including a changed unit or a capped number.
        Script().ExpectDialog(IDD_FILE_SIZE, [](ModalRun& run) { ClickButton(run.handle, IDOK); });
        CFileSizeDlg dialog(&criterion, nullptr);
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(SizeText(criterion), c.afterOk) << c.text;
    }
}

TEST_F(SearchCriteriaDlgsTest, SizeDialogKeepsAnInvalidValueOpen) {
    SizeCriterion criterion = {};
    Script().ExpectDialog(IDD_FILE_SIZE, [](ModalRun& run) {
        HWND dialog = run.handle;
        Choose(dialog, IDC_CRITERION_FIRST_OPERATOR, 3);
        Retype(dialog, IDC_SIZE_FIRST_VALUE, "");
        // The message box opens during the click on OK, so its answer must be scripted before the
        // click.
        Script().ExpectMessageBox(IDOK);
        ClickButton(dialog, IDOK);
        EXPECT_TRUE(IsWindow(dialog) && IsWindowVisible(dialog));
        // After the message the focus is expected in the field that failed, ready for correction.
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDC_SIZE_FIRST_VALUE));
        // The second value is checked too once its term counts.
        Retype(dialog, IDC_SIZE_FIRST_VALUE, "12");
        Choose(dialog, IDC_CRITERION_CONJUNCTION, 1);
        Choose(dialog, IDC_SIZE_SECOND_OPERATOR, 1);
        Retype(dialog, IDC_SIZE_SECOND_VALUE, "");
        Script().ExpectMessageBox(IDOK);
        ClickButton(dialog, IDOK);
        EXPECT_TRUE(IsWindow(dialog) && IsWindowVisible(dialog));
        Retype(dialog, IDC_SIZE_SECOND_VALUE, "2");
        ClickButton(dialog, IDOK);
    });
    CFileSizeDlg dialog(&criterion, nullptr);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // No size can satisfy both terms, yet the pair is stored: the dialog checks each value, not
    // whether the terms agree.
    EXPECT_EQ(SizeText(criterion), "> 12B & < 2B");
}

TEST_F(SearchCriteriaDlgsTest, DateDialogShowsItsLabelAndDatesAndOkStoresThem) {
    DateEntry entry = {};
    ParseCriterionText("> 28/2/2013 | <= 31/12/2012", ParseDateTerm, &entry);
    Script().ExpectDialog(IDD_FILE_DATE, [](ModalRun& run) {
        HWND dialog = run.handle;
        EXPECT_EQ(Field(dialog, IDC_DATE_LABEL), "Created:");
        EXPECT_EQ(Selection(dialog, IDC_CRITERION_FIRST_OPERATOR), 3);
        SYSTEMTIME first = PickerDate(dialog, IDC_DATE_FIRST);
        // Year, month and day are packed into one number so a single comparison covers them: 2013
        // * 10000 + 2 * 100 + 28 is 20130228.
        EXPECT_EQ(first.wYear * 10000 + first.wMonth * 100 + first.wDay, 20130228);
        EXPECT_EQ(Selection(dialog, IDC_CRITERION_CONJUNCTION), 2);
        EXPECT_EQ(Selection(dialog, IDC_DATE_SECOND_OPERATOR), 2);
        SYSTEMTIME second = PickerDate(dialog, IDC_DATE_SECOND);
        EXPECT_EQ(second.wYear * 10000 + second.wMonth * 100 + second.wDay, 20121231);
        EXPECT_TRUE(Enabled(dialog, IDC_DATE_SECOND));
        Choose(dialog, IDC_CRITERION_CONJUNCTION, 0);
        EXPECT_FALSE(Enabled(dialog, IDC_DATE_SECOND));
        EXPECT_FALSE(Enabled(dialog, IDC_DATE_SECOND_OPERATOR));
        Choose(dialog, IDC_CRITERION_CONJUNCTION, 1);
        // The fields are year, month, day of week, day, then the time, so this is 29 February 2020
        // at 15:45:10. The time is non-zero so that the later check on wHour means something.
        SYSTEMTIME picked = {2020, 2, 0, 29, 15, 45, 10, 0};
        SendDlgItemMessage(dialog, IDC_DATE_SECOND, DTM_SETSYSTEMTIME, GDT_VALID,
                           reinterpret_cast<LPARAM>(&picked));
        Choose(dialog, IDC_CRITERION_FIRST_OPERATOR, 0);
        ClickButton(dialog, IDOK);
    });
    CFileDateDlg dialog(&entry, IDS_SEARCH_CREATED_LABEL, nullptr);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // The second operator is still <= although its control was disabled for a while: choosing no
    // conjunction does not wipe the second term's controls.
    EXPECT_EQ(DateText(entry), "= 28/2/2013 & <= 29/2/2020");
    EXPECT_EQ(entry.secondDate.wHour, 0) << "the time of day is no part of the criterion";

    // The other labels; with no first operator the text is empty.
    for (UINT label : {IDS_SEARCH_MODIFIED_LABEL, IDS_SEARCH_ACCESSED_LABEL}) {
        Script().ExpectDialog(IDD_FILE_DATE, [label](ModalRun& run) {
            EXPECT_EQ(Field(run.handle, IDC_DATE_LABEL),
                      label == IDS_SEARCH_MODIFIED_LABEL ? "Modified:" : "Accessed:");
            Choose(run.handle, IDC_CRITERION_FIRST_OPERATOR, -1);
            ClickButton(run.handle, IDOK);
        });
        CFileDateDlg cleared(&entry, label, nullptr);
        EXPECT_EQ(cleared.DoModal(), IDOK);
        EXPECT_EQ(DateText(entry), "");
    }
}

TEST_F(SearchCriteriaDlgsTest, AttributesDialogKeepsEachSetWhileTheOtherIsShown) {
    uint32_t required = 0, excluded = 0;
    // Hidden goes into the required set and read-only into the excluded one. A single group of
    // check boxes serves both, and the selector decides which set they show: 0 for required, 1 for
    // excluded.
    ParseAttributeText("+h-r", &required, &excluded);
    Script().ExpectDialog(IDD_FILE_ATTRIBUTES, [](ModalRun& run) {
        HWND dialog = run.handle;
        auto checked = [dialog](UINT id) {
            return IsDlgButtonChecked(dialog, static_cast<int>(id)) == BST_CHECKED;
        };
        EXPECT_EQ(Selection(dialog, IDC_ATTRIBUTE_SET), 0);
        EXPECT_TRUE(checked(IDC_ATTRIBUTE_HIDDEN));
        EXPECT_FALSE(checked(IDC_ATTRIBUTE_READONLY));
        Choose(dialog, IDC_ATTRIBUTE_SET, 1);
        EXPECT_FALSE(checked(IDC_ATTRIBUTE_HIDDEN));
        EXPECT_TRUE(checked(IDC_ATTRIBUTE_READONLY));
        // System is ticked while the excluded set is on show, so it must be kept there when the
        // selector moves back and must not appear among the required boxes.
        CheckDlgButton(dialog, IDC_ATTRIBUTE_SYSTEM, BST_CHECKED);
        Choose(dialog, IDC_ATTRIBUTE_SET, 0);
        EXPECT_TRUE(checked(IDC_ATTRIBUTE_HIDDEN));
        EXPECT_FALSE(checked(IDC_ATTRIBUTE_SYSTEM));
        CheckDlgButton(dialog, IDC_ATTRIBUTE_HIDDEN, BST_UNCHECKED);
        CheckDlgButton(dialog, IDC_ATTRIBUTE_DIRECTORY, BST_CHECKED);
        // OK is pressed with the required set on show, but the earlier change to the excluded set
        // must be stored too, giving "+d-r-s".
        ClickButton(dialog, IDOK);
    });
    CFileAttributesDlg dialog(&required, &excluded, 0, nullptr);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    std::string text;
    // The formatter can report failure, and the text would then not be worth comparing, so the
    // test stops here.
    ASSERT_TRUE(FormatAttributeText(text, required, excluded));
    EXPECT_EQ(text, "+d-r-s");

    // Shown excluded first; OK stores the boxes into the set on show, Cancel into none.
    Script().ExpectDialog(IDD_FILE_ATTRIBUTES, [](ModalRun& run) {
        EXPECT_EQ(Selection(run.handle, IDC_ATTRIBUTE_SET), 1);
        CheckDlgButton(run.handle, IDC_ATTRIBUTE_READONLY, BST_UNCHECKED);
        ClickButton(run.handle, IDOK);
    });
    // The third argument picks the set shown at opening. Excluded holds read-only and system at
    // this point, so unticking read-only leaves system, and the required set stays at directory
    // though it was never shown.
    CFileAttributesDlg excludedFirst(&required, &excluded, 1, nullptr);
    EXPECT_EQ(excludedFirst.DoModal(), IDOK);
    EXPECT_EQ(required, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(excluded, FILE_ATTRIBUTE_SYSTEM);
    Script().ExpectDialog(IDD_FILE_ATTRIBUTES, [](ModalRun& run) {
        CheckDlgButton(run.handle, IDC_ATTRIBUTE_DIRECTORY, BST_UNCHECKED);
        ClickButton(run.handle, IDCANCEL);
    });
    CFileAttributesDlg cancelled(&required, &excluded, 0, nullptr);
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_EQ(required, FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace search_criteria_dlgs_test
} // namespace
