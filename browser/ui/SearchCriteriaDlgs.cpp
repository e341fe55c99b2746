/*
 * Runs three modal dialogs that edit a size, a date and an attribute criterion held in a record
 * the caller owns, which must outlive the dialog. Each OnInitDialog fills the lists from string
 * resources and then shows the record, while OnOK reads the controls into working copies and
 * writes the record last. Lists and records are tied by position: an entry's index is the stored
 * number itself, or one less for operators, so the lines of the resources must keep the order of
 * the constants. The size and date dialogs share the helpers that decide whether a second term
 * counts.
 */
#include "browser/ui/SearchCriteriaDlgs.h"

#include "platform/framework/DataExchange.h"
#include "platform/framework/DateTimePicker.h"
#include "platform/framework/WinApp.h"
#include "platform/win32/WinFile.h"
#include "resources/ResourceIds.h"

#include <string>

namespace {

// Fills a list with the lines of a string, in value order.
void FillListFromString(CWnd* dialog, UINT id, UINT entries) {
    // Entries are found again by index, so the combo box must keep the order they are added in; a
    // sorted one would break the link between index and value.
    std::string text;
    AfxLoadString(entries, text);
    HWND list = ::GetDlgItem(dialog->m_hWnd, static_cast<int>(id));
    ::SendMessage(list, CB_RESETCONTENT, 0, 0);
    size_t start = 0;
    // For "a\nb", start goes 0, 2, 4 and the loop ends past size 3. A trailing newline would add
    // an empty last entry, and the empty() test keeps an empty resource from adding one.
    while (start <= text.size() && !text.empty()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string entry = text.substr(start, end - start);
        ::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
        start = end + 1;
    }
}

// Gives CB_ERR, which is -1, when nothing is selected; callers must test for a negative result
// before using it as an index or a stored number.
int Selection(CWnd* dialog, UINT id) {
    return static_cast<int>(
        ::SendDlgItemMessage(dialog->m_hWnd, static_cast<int>(id), CB_GETCURSEL, 0, 0));
}

void Select(CWnd* dialog, UINT id, int entry) {
    ::SendDlgItemMessage(dialog->m_hWnd, static_cast<int>(id), CB_SETCURSEL,
                         static_cast<WPARAM>(entry), 0);
}

// Disabling leaves a control's content in place, so OnOK asks JoinsSecondTerm again instead of
// relying on the second term's controls being empty.
void Enable(CWnd* dialog, std::initializer_list<UINT> ids, bool enable) {
    for (UINT id : ids)
        ::EnableWindow(::GetDlgItem(dialog->m_hWnd, static_cast<int>(id)), enable ? TRUE : FALSE);
}

// The conjunction list's entry: 1 and 2 join a second term.
bool JoinsSecondTerm(CWnd* dialog) {
    // No selection gives -1, which matches neither constant and so counts as a single term.
    int conjunction = Selection(dialog, IDC_CRITERION_CONJUNCTION);
    return conjunction == static_cast<int>(CRITERION_AND) ||
           conjunction == static_cast<int>(CRITERION_OR);
}

// The limits go in by address as uint32_t, the same type that ShowTerm and ReadValue exchange with
// the edit.
void SetupValueEdit(CNumericEditCtrl& edit) {
    edit.SetValueType(NUMERIC_INT32, 0);
    uint32_t minimum = 0, maximum = UINT32_MAX;
    edit.SetRange(&minimum, &maximum);
}

// The edits hold 32-bit values, the texts 64-bit ones: a larger value shows in the largest unit
// that keeps it exact, and only one that no unit holds exactly shows as the edit's maximum.
void ShowTerm(CWnd* dialog, CNumericEditCtrl& edit, UINT unitList, uint64_t value, uint32_t unit) {
    // A unit number beyond the list is shown as bytes, so the later Select always has an entry to
    // aim at.
    if (unit > SIZE_UNIT_TB)
        unit = SIZE_UNIT_B;
    // Stops at the first unit whose number fits in 32 bits: 5368709120 bytes becomes 5242880 one
    // unit up and is not divided further. 4294967297 bytes does not divide by 1024, so it stays in
    // bytes and is shown as 4294967295.
    while (value > UINT32_MAX && unit < SIZE_UNIT_TB && value % 1024 == 0) {
        value /= 1024;
        ++unit;
    }
    uint32_t shown = value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
    edit.SetValue(&shown);
    Select(dialog, unitList, static_cast<int>(unit));
}

uint32_t ReadValue(CNumericEditCtrl& edit) {
    uint32_t value = 0;
    edit.GetValue(&value);
    return value;
}

// An operator outside this range means the term is absent: the dialogs then leave its operator
// list without a selection.
bool IsOperator(uint32_t op) {
    return op >= CRITERION_EQUAL && op <= CRITERION_GREATER_EQUAL;
}

// The index in the unit list is the unit's number; without a selection the value counts as bytes.
uint32_t ChosenUnit(CWnd* dialog, UINT id) {
    int entry = Selection(dialog, id);
    return entry < 0 ? SIZE_UNIT_B : static_cast<uint32_t>(entry);
}

void ShowDate(CWnd* dialog, UINT id, const SYSTEMTIME& date) {
    ::SendDlgItemMessage(dialog->m_hWnd, static_cast<int>(id), DTM_SETSYSTEMTIME, GDT_VALID,
                         reinterpret_cast<LPARAM>(&date));
}

// The day of the week also stays 0, so two picks of the same day give identical records whatever
// time the picker holds.
SYSTEMTIME ReadDate(CWnd* dialog, UINT id) {
    SYSTEMTIME time = {};
    ::SendDlgItemMessage(dialog->m_hWnd, static_cast<int>(id), DTM_GETSYSTEMTIME, 0,
                         reinterpret_cast<LPARAM>(&time));
    // The criterion is a calendar date: the picker's time of day does not belong to it.
    return SYSTEMTIME{time.wYear, time.wMonth, 0, time.wDay, 0, 0, 0, 0};
}

struct AttributeBox {
    UINT id;
    uint32_t bit;
};

// Drives both directions, from mask to boxes in ShowSet and back in StoreShownSet, so another
// attribute needs only a row here and its check box in the dialog.
const AttributeBox kAttributeBoxes[] = {
    {IDC_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY},
    {IDC_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN},
    {IDC_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY},
    {IDC_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_SYSTEM},
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Size

BEGIN_MESSAGE_MAP(CFileSizeDlg, CDialog)
ON_CBN_SELCHANGE(IDC_CRITERION_CONJUNCTION, OnConjunctionChange)
END_MESSAGE_MAP()

CFileSizeDlg::CFileSizeDlg(SizeCriterion* criterion, CWnd* parent)
    : CDialog(IDD_FILE_SIZE, parent), m_criterion(criterion) {}

// The base class's OnInitDialog runs this exchange, which binds the two edits to their controls.
// They can be given a range or a value only after that call.
void CFileSizeDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_SIZE_FIRST_VALUE, m_firstValue);
    DDX_Control(dx, IDC_SIZE_SECOND_VALUE, m_secondValue);
}

BOOL CFileSizeDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    FillListFromString(this, IDC_CRITERION_FIRST_OPERATOR, IDS_SEARCH_OPERATORS);
    FillListFromString(this, IDC_SIZE_SECOND_OPERATOR, IDS_SEARCH_OPERATORS);
    FillListFromString(this, IDC_SIZE_FIRST_UNIT, IDS_SEARCH_SIZE_UNITS);
    FillListFromString(this, IDC_SIZE_SECOND_UNIT, IDS_SEARCH_SIZE_UNITS);
    FillListFromString(this, IDC_CRITERION_CONJUNCTION, IDS_SEARCH_CONJUNCTIONS);
    SetupValueEdit(m_firstValue);
    SetupValueEdit(m_secondValue);
    const SizeCriterion& c = *m_criterion;
    if (IsOperator(c.firstOperator)) {
        // Operators are stored from 1 and list entries count from 0, so operator 1 selects entry
        // 0; OnOK adds the 1 back.
        Select(this, IDC_CRITERION_FIRST_OPERATOR, static_cast<int>(c.firstOperator) - 1);
        ShowTerm(this, m_firstValue, IDC_SIZE_FIRST_UNIT, c.firstValue, c.firstUnit);
    } else {
        Select(this, IDC_SIZE_FIRST_UNIT, SIZE_UNIT_B);
    }
    // The conjunction is its own list index. A number beyond CRITERION_OR falls back to entry 0,
    // which joins no second term.
    Select(this, IDC_CRITERION_CONJUNCTION, c.conjunction <= CRITERION_OR ? c.conjunction : 0);
    if (IsOperator(c.secondOperator)) {
        Select(this, IDC_SIZE_SECOND_OPERATOR, static_cast<int>(c.secondOperator) - 1);
        ShowTerm(this, m_secondValue, IDC_SIZE_SECOND_UNIT, c.secondValue, c.secondUnit);
    } else {
        Select(this, IDC_SIZE_SECOND_UNIT, SIZE_UNIT_B);
    }
    // Selecting an entry by message sends no CBN_SELCHANGE, so the second term's controls get
    // their first enabled state from this direct call.
    OnConjunctionChange();
    return TRUE;
}

void CFileSizeDlg::OnConjunctionChange() {
    Enable(this, {IDC_SIZE_SECOND_OPERATOR, IDC_SIZE_SECOND_VALUE, IDC_SIZE_SECOND_UNIT},
           JoinsSecondTerm(this));
}

void CFileSizeDlg::OnOK() {
    SizeCriterion result = {};
    // Without a first operator the result stays zeroed, and OK stores an empty criterion whatever
    // the second term says.
    int firstOperator = Selection(this, IDC_CRITERION_FIRST_OPERATOR);
    if (firstOperator >= 0) {
        // A value that fails validation returns before the base class closes the dialog, so it
        // stays open and the caller's record is untouched.
        if (!m_firstValue.Validate())
            return;
        result.firstOperator = static_cast<uint32_t>(firstOperator) + 1;
        result.firstValue = ReadValue(m_firstValue);
        result.firstUnit = ChosenUnit(this, IDC_SIZE_FIRST_UNIT);
        int secondOperator = Selection(this, IDC_SIZE_SECOND_OPERATOR);
        // The second term needs both a joining conjunction and an operator. With only one of them
        // the conjunction stays 0 too, so the stored record never announces a second term that has
        // no operator.
        if (JoinsSecondTerm(this) && secondOperator >= 0) {
            if (!m_secondValue.Validate())
                return;
            result.conjunction = static_cast<uint32_t>(Selection(this, IDC_CRITERION_CONJUNCTION));
            result.secondOperator = static_cast<uint32_t>(secondOperator) + 1;
            result.secondValue = ReadValue(m_secondValue);
            result.secondUnit = ChosenUnit(this, IDC_SIZE_SECOND_UNIT);
        }
    }
    *m_criterion = result;
    CDialog::OnOK();
}

// ---------------------------------------------------------------------------------------------
// Date

BEGIN_MESSAGE_MAP(CFileDateDlg, CDialog)
ON_CBN_SELCHANGE(IDC_CRITERION_CONJUNCTION, OnConjunctionChange)
END_MESSAGE_MAP()

CFileDateDlg::CFileDateDlg(DateEntry* entry, UINT label, CWnd* parent)
    : CDialog(IDD_FILE_DATE, parent), m_entry(entry), m_label(label) {}

BOOL CFileDateDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    std::string label;
    AfxLoadString(m_label, label);
    if (label.size() > 255)
        label.resize(255);
    SetDlgItemText(IDC_DATE_LABEL, label.c_str());
    FillListFromString(this, IDC_CRITERION_FIRST_OPERATOR, IDS_SEARCH_OPERATORS);
    FillListFromString(this, IDC_DATE_SECOND_OPERATOR, IDS_SEARCH_OPERATORS);
    FillListFromString(this, IDC_CRITERION_CONJUNCTION, IDS_SEARCH_CONJUNCTIONS);
    const DateEntry& e = *m_entry;
    // Without a valid operator the picker keeps the date it was created with, and that date is
    // stored only if the user picks an operator.
    if (IsOperator(e.firstOperator)) {
        Select(this, IDC_CRITERION_FIRST_OPERATOR, static_cast<int>(e.firstOperator) - 1);
        ShowDate(this, IDC_DATE_FIRST, e.firstDate);
    }
    Select(this, IDC_CRITERION_CONJUNCTION, e.conjunction <= CRITERION_OR ? e.conjunction : 0);
    if (IsOperator(e.secondOperator)) {
        Select(this, IDC_DATE_SECOND_OPERATOR, static_cast<int>(e.secondOperator) - 1);
        ShowDate(this, IDC_DATE_SECOND, e.secondDate);
    }
    OnConjunctionChange();
    return TRUE;
}

void CFileDateDlg::OnConjunctionChange() {
    Enable(this, {IDC_DATE_SECOND_OPERATOR, IDC_DATE_SECOND}, JoinsSecondTerm(this));
}

void CFileDateDlg::OnOK() {
    DateEntry result = {};
    int firstOperator = Selection(this, IDC_CRITERION_FIRST_OPERATOR);
    if (firstOperator >= 0) {
        result.firstOperator = static_cast<uint32_t>(firstOperator) + 1;
        result.firstDate = ReadDate(this, IDC_DATE_FIRST);
        int secondOperator = Selection(this, IDC_DATE_SECOND_OPERATOR);
        // As for sizes, conjunction, operator and date are stored together or not at all; a date
        // left in a disabled picker is ignored.
        if (JoinsSecondTerm(this) && secondOperator >= 0) {
            result.conjunction = static_cast<uint32_t>(Selection(this, IDC_CRITERION_CONJUNCTION));
            result.secondOperator = static_cast<uint32_t>(secondOperator) + 1;
            result.secondDate = ReadDate(this, IDC_DATE_SECOND);
        }
    }
    *m_entry = result;
    CDialog::OnOK();
}

// ---------------------------------------------------------------------------------------------
// Attributes

BEGIN_MESSAGE_MAP(CFileAttributesDlg, CDialog)
ON_CBN_SELCHANGE(IDC_ATTRIBUTE_SET, OnSetChange)
END_MESSAGE_MAP()

CFileAttributesDlg::CFileAttributesDlg(uint32_t* required, uint32_t* excluded, int shownSet,
                                       CWnd* parent)
    : CDialog(IDD_FILE_ATTRIBUTES, parent), m_required(required),
      m_excluded(excluded), m_sets{*required, *excluded}, m_shownSet(shownSet == 1 ? 1 : 0) {}

BOOL CFileAttributesDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    FillListFromString(this, IDC_ATTRIBUTE_SET, IDS_SEARCH_ATTRIBUTE_SETS);
    int entries = static_cast<int>(SendDlgItemMessage(IDC_ATTRIBUTE_SET, CB_GETCOUNT, 0, 0));
    // Without entries there is no set to show, and the boxes store into none.
    if (entries <= m_shownSet) {
        // Here -1 means that no set is on show. StoreShownSet then does nothing, and OK writes
        // both masks back as they came unless the user selects an entry first. With one entry and
        // set 1 asked for, 1 <= 1 leads here.
        m_shownSet = -1;
        return TRUE;
    }
    Select(this, IDC_ATTRIBUTE_SET, m_shownSet);
    ShowSet(m_shownSet);
    return TRUE;
}

// The set is an index into m_sets, so callers must pass 0 or 1, never the -1 of m_shownSet.
void CFileAttributesDlg::ShowSet(int set) {
    for (const AttributeBox& box : kAttributeBoxes)
        CheckDlgButton(static_cast<int>(box.id),
                       (m_sets[set] & box.bit) != 0 ? BST_CHECKED : BST_UNCHECKED);
}

// Builds the mask from the boxes alone, so a stored set holds only bits of the table: hidden (2)
// and system (4) ticked give 6.
void CFileAttributesDlg::StoreShownSet() {
    if (m_shownSet < 0)
        return;
    uint32_t mask = 0;
    for (const AttributeBox& box : kAttributeBoxes)
        if (IsDlgButtonChecked(static_cast<int>(box.id)) == BST_CHECKED)
            mask |= box.bit;
    m_sets[m_shownSet] = mask;
}

void CFileAttributesDlg::OnSetChange() {
    int set = Selection(this, IDC_ATTRIBUTE_SET);
    if (set < 0 || set > 1 || set == m_shownSet)
        return;
    // The boxes still show the old set, so they must be stored before m_shownSet changes;
    // otherwise its ticks would land in the newly chosen set.
    StoreShownSet();
    m_shownSet = set;
    ShowSet(set);
}

void CFileAttributesDlg::OnOK() {
    // Edits to the set on show exist only in the boxes until now; the other set was stored when
    // the user switched away from it.
    StoreShownSet();
    *m_required = m_sets[0];
    *m_excluded = m_sets[1];
    CDialog::OnOK();
}
