/*
 * Drives the batch rename dialog: it lists the files of a folder and shows beside each one the
 * name it would get. Edits in the controls are copied into members, and RunPreview then rewrites
 * the second column from those members. A change of the skip boxes goes through RefreshList, which
 * reads the folder again before the preview. OnOK builds its rename context from the same members,
 * so the run follows the rules the preview showed. While m_updating is set, change messages from
 * the edits run no preview.
 */
#include "editing/ui/BatchRenameDlg.h"

#include "core/PathHelpers.h"
#include "editing/ui/BatchRename.h"
#include "platform/framework/MessageWait.h"
#include "platform/framework/WinApp.h"
#include "platform/win32/WinFile.h"
#include "resources/ResourceIds.h"

#include <limits>

namespace {

// Characters no file name of the other system may hold; find and replace texts also refuse the
// pattern's wildcards.
constexpr char kNameForbidden[] = "<>:\"/\\|*?";
// Counts into kNameForbidden: the first 7 characters leave out the closing "*" and "?", which a
// pattern needs as wildcards, and 9 takes in the whole string. Reordering the string would
// therefore change what each edit refuses.
constexpr int32_t kPatternForbiddenCount = 7;
constexpr int32_t kTextForbiddenCount = 9;
// One less than RENAME_NAME_CAPACITY, which also counts the NUL.
constexpr UINT kMaxText = 259;
// The system attribute, which no file has on this system: its box never hides a file.
constexpr DWORD kAttributeSystem = 0x4;

struct SkipBox {
    UINT id;
    DWORD attribute;
};
// OnInitDialog sets the boxes from this table, but each click has its own handler, so a new box
// needs a row here, a message map entry and a handler.
constexpr SkipBox kSkipBoxes[] = {
    {IDC_RENAME_SKIP_HIDDEN, FILE_ATTRIBUTE_HIDDEN},
    {IDC_RENAME_SKIP_READONLY, FILE_ATTRIBUTE_READONLY},
    {IDC_RENAME_SKIP_SYSTEM, kAttributeSystem},
    {IDC_RENAME_SKIP_TEMPORARY, FILE_ATTRIBUTE_TEMPORARY},
};

// Values outside 0 to 6 become 0, no change of case. This covers the -1 that CB_GETCURSEL gives
// when nothing is selected.
int ClampCase(int value) {
    return value < 0 || value > 6 ? 0 : value;
}

} // namespace

// A single object shared by all callers: the constructor copies from it and RememberSettings
// writes back through the reference.
RenameSettings& LastRenameSettings() {
    static RenameSettings settings;
    return settings;
}

void CBatchRenameListCtrl::PreSubclassWindow() {
    // Not the single-column set-up of the base: two columns and no pictures.
    CListCtrl::PreSubclassWindow();
    std::string current;
    std::string next;
    AfxLoadString(IDS_RENAME_CURRENT_NAME, current);
    AfxLoadString(IDS_RENAME_NEW_NAME, next);
    RECT client = {};
    GetClientRect(&client);
    // Half of the client width each, less a vertical scroll bar and one pixel, so that a long list
    // needs no horizontal scrolling. With a client width of 417 and a bar of 16, both columns get
    // 200.
    const int width = (client.right - client.left - ::GetSystemMetrics(SM_CXVSCROLL) - 1) / 2;
    InsertColumn(0, current.c_str(), LVCFMT_LEFT, width);
    InsertColumn(1, next.c_str(), LVCFMT_LEFT, width);
}

BEGIN_MESSAGE_MAP(CBatchRenameDlg, CBatchDlg)
ON_BN_CLICKED(IDC_RENAME_SKIP_HIDDEN, OnSkipHidden)
ON_BN_CLICKED(IDC_RENAME_SKIP_READONLY, OnSkipReadOnly)
ON_BN_CLICKED(IDC_RENAME_SKIP_SYSTEM, OnSkipSystem)
ON_BN_CLICKED(IDC_RENAME_SKIP_TEMPORARY, OnSkipTemporary)
ON_EN_CHANGE(IDC_RENAME_START, OnStartChange)
ON_BN_CLICKED(IDC_RENAME_EXTENSION, OnExtensionClick)
ON_CBN_SELCHANGE(IDC_RENAME_CASE, OnCaseChange)
ON_EN_CHANGE(IDC_RENAME_PATTERN, OnPatternChange)
ON_EN_CHANGE(IDC_RENAME_FIND, OnFindChange)
ON_EN_CHANGE(IDC_RENAME_REPLACE, OnReplaceChange)
ON_MESSAGE(UM_FILE_COUNT_CHANGED, OnFileCountChanged)
END_MESSAGE_MAP()

CBatchRenameDlg::CBatchRenameDlg(CWnd* parent) : CBatchDlg(IDD_BATCH_RENAME, parent) {
    const RenameSettings& last = LastRenameSettings();
    m_skipMask = last.skipMask;
    m_extensionFlag = last.extensionFlag;
    m_caseChange = ClampCase(last.caseChange);
    m_pattern = last.pattern;
    // A remembered pattern is checked again because text set by the program does not pass through
    // the typing filter of the edit. One with a forbidden character is dropped whole.
    if (!HasNoForbiddenChars(kNameForbidden, kPatternForbiddenCount, m_pattern.c_str()))
        m_pattern.clear();
    m_list.m_notify = 1;
    m_list.m_countStringId = IDS_RENAME_FILE_COUNT;
    m_list.m_countControlId = IDC_RENAME_COUNT;
}

// Only binds the controls to their members. Their values are moved by the handlers, so UpdateData
// does not refresh m_pattern, m_find or m_replace.
void CBatchRenameDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_BATCH_FILE_LIST, m_list);
    DDX_Control(dx, IDC_RENAME_PATTERN, m_patternEdit);
    DDX_Control(dx, IDC_RENAME_FIND, m_findEdit);
    DDX_Control(dx, IDC_RENAME_REPLACE, m_replaceEdit);
    DDX_Control(dx, IDC_RENAME_START, m_startEdit);
}

BOOL CBatchRenameDlg::OnInitDialog() {
    // Set before any control is filled, since SetWindowText on an edit sends EN_CHANGE, which
    // would otherwise start previews over a list that is not ready. RefreshList below runs the one
    // preview that is needed.
    m_updating = 1;
    CBatchDlg::OnInitDialog();
    m_patternEdit.SetForbiddenChars(kNameForbidden, kPatternForbiddenCount);
    m_findEdit.SetForbiddenChars(kNameForbidden, kTextForbiddenCount);
    m_replaceEdit.SetForbiddenChars(kNameForbidden, kTextForbiddenCount);
    for (CEdit* edit : {static_cast<CEdit*>(&m_patternEdit), static_cast<CEdit*>(&m_findEdit),
                        static_cast<CEdit*>(&m_replaceEdit)})
        edit->SetLimitText(kMaxText);
    m_patternEdit.SetWindowText(m_pattern.c_str());
    for (const SkipBox& box : kSkipBoxes)
        CheckDlgButton(static_cast<int>(box.id),
                       (m_skipMask & box.attribute) != 0 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_RENAME_EXTENSION, m_extensionFlag != 0 ? BST_CHECKED : BST_UNCHECKED);

    std::string names;
    AfxLoadString(IDS_RENAME_CASE_NAMES, names);
    // Splits the string at its line breaks, one combo row for each part. "A\nB" has size 3: the
    // parts start at 0 and 2, and the next start, 4, ends the loop. The row number serves as the
    // case change value, so the order in the resource must follow that of
    // RenameContext::caseChange.
    for (size_t at = 0; at <= names.size();) {
        size_t end = names.find('\n', at);
        if (end == std::string::npos)
            end = names.size();
        const std::string name = names.substr(at, end - at);
        SendDlgItemMessage(IDC_RENAME_CASE, CB_ADDSTRING, 0,
                           reinterpret_cast<LPARAM>(name.c_str()));
        at = end + 1;
    }
    SendDlgItemMessage(IDC_RENAME_CASE, CB_SETCURSEL, static_cast<WPARAM>(m_caseChange));

    m_startEdit.SetValueType(NUMERIC_INT32, 0);
    // The highest 32-bit number, 4294967295, has ten digits.
    m_startEdit.m_digitLimit = 10;
    const uint32_t lowest = 0;
    const uint32_t highest = std::numeric_limits<uint32_t>::max();
    m_startEdit.SetRange(&lowest, &highest);
    m_startEdit.SetValue(&m_start);
    RefreshList();
    m_updating = 0;
    return TRUE;
}

// Reads the folder again, then fits the start number to the new row count before the preview uses
// it. Folders are masked out whatever the skip boxes say.
void CBatchRenameDlg::RefreshList() {
    {
        CWaitCursor wait;
        m_list.SendMessage(WM_SETREDRAW, FALSE);
        m_list.DeleteAllItems();
        (void)m_list.FillFromFolder( // the count shows in the list itself
            m_folder.c_str(), &m_patterns, m_skipMask | FILE_ATTRIBUTE_DIRECTORY);
        m_list.SendMessage(WM_SETREDRAW, TRUE);
        m_list.Invalidate();
    }
    const int rows = m_list.GetItemCount();
    // The last file's number must still fit in 32 bits.
    const uint32_t lowest = 0;
    // With 3 rows the highest start is 4294967293, so the last file gets 4294967295. No rows is a
    // case of its own, because 0x100000000 cut to 32 bits would be 0.
    const uint32_t highest = rows > 0 ? static_cast<uint32_t>(0x100000000ull - rows)
                                      : std::numeric_limits<uint32_t>::max();
    m_startEdit.SetRange(&lowest, &highest);
    if (m_start > highest) {
        m_start = highest;
        // Saved and put back rather than cleared, because OnInitDialog calls this with the flag
        // already set and still needs it.
        const int updating = m_updating;
        m_updating = 1;
        m_startEdit.SetValue(&m_start);
        m_updating = updating;
    }
    RunPreview();
    if (CWnd* ok = GetDlgItem(IDOK); ok != nullptr)
        ok->EnableWindow(rows > 0);
    SetDlgItemText(IDC_RENAME_COUNT, FormatCountText(IDS_RENAME_FILE_COUNT, rows).c_str());
}

// One context serves all rows, as its counter moves on with each name: a start of 5 numbers the
// rows 5, 6, 7. The rows must be taken in list order for the numbers to match.
void CBatchRenameDlg::RunPreview() {
    const int rows = m_list.GetItemCount();
    RenameContext context;
    InitRenameContext(&context, m_folder.c_str(), m_pattern.c_str(), m_find.c_str(),
                      m_replace.c_str(), m_start, static_cast<uint32_t>(rows), m_extensionFlag,
                      m_caseChange);
    for (int i = 0; i < rows; ++i) {
        const std::string name = m_list.GetItemText(i, 0);
        // A name that does not fit shows what fitted; the rename itself leaves that file alone.
        static_cast<void>(ExpandRenameName(name.c_str(), &context));
        m_list.SetItemText(i, 1, context.NewName());
    }
}

std::string CBatchRenameDlg::ItemText(int id) const {
    std::string text;
    if (CWnd* item = GetDlgItem(id); item != nullptr)
        item->GetWindowText(text);
    return text;
}

void CBatchRenameDlg::OnSkipHidden() {
    ToggleSkip(FILE_ATTRIBUTE_HIDDEN);
}

void CBatchRenameDlg::OnSkipReadOnly() {
    ToggleSkip(FILE_ATTRIBUTE_READONLY);
}

void CBatchRenameDlg::OnSkipSystem() {
    ToggleSkip(kAttributeSystem);
}

void CBatchRenameDlg::OnSkipTemporary() {
    ToggleSkip(FILE_ATTRIBUTE_TEMPORARY);
}

// Flips the bit instead of reading the box, which works because OnInitDialog set the boxes from
// the same mask. With hidden and read-only skipped (3), a click on hidden (2) leaves 1.
void CBatchRenameDlg::ToggleSkip(DWORD attribute) {
    m_skipMask ^= attribute;
    RefreshList();
}

void CBatchRenameDlg::OnStartChange() {
    if (m_updating != 0)
        return;
    m_startEdit.GetValue(&m_start);
    RunPreview();
}

void CBatchRenameDlg::OnExtensionClick() {
    m_extensionFlag = IsDlgButtonChecked(IDC_RENAME_EXTENSION) != 0 ? 1 : 0;
    RunPreview();
}

void CBatchRenameDlg::OnCaseChange() {
    m_caseChange = ClampCase(static_cast<int>(SendDlgItemMessage(IDC_RENAME_CASE, CB_GETCURSEL)));
    RunPreview();
}

// The text is taken even while m_updating is set; only the preview is held back. OnFindChange and
// OnReplaceChange do the same.
void CBatchRenameDlg::OnPatternChange() {
    m_pattern = ItemText(IDC_RENAME_PATTERN);
    if (m_updating == 0)
        RunPreview();
}

void CBatchRenameDlg::OnFindChange() {
    m_find = ItemText(IDC_RENAME_FIND);
    if (m_updating == 0)
        RunPreview();
}

void CBatchRenameDlg::OnReplaceChange() {
    m_replace = ItemText(IDC_RENAME_REPLACE);
    if (m_updating == 0)
        RunPreview();
}

// The numbers follow the row order and the context is set up with the row count, so a change in
// the rows makes the new names stale.
LRESULT CBatchRenameDlg::OnFileCountChanged(WPARAM, LPARAM) {
    RunPreview();
    return 0;
}

// Stops before touching a file if the start number is not valid. The names are collected first,
// since their count sets up the context. The list is read again afterwards because the current
// names have changed.
void CBatchRenameDlg::OnOK() {
    if (!m_startEdit.Validate())
        return;
    m_startEdit.GetValue(&m_start);
    CollectListedNames(m_list, &m_names);
    RenameContext context;
    InitRenameContext(&context, m_folder.c_str(), m_pattern.c_str(), m_find.c_str(),
                      m_replace.c_str(), m_start, static_cast<uint32_t>(m_names.count),
                      m_extensionFlag, m_caseChange);
    RunOverNames(RenameFileCallback, &context, &context.catalog, &context.folderId);
    RefreshList();
}

// The find and replace texts and the start number are not kept, so a new dialog starts without
// them.
void CBatchRenameDlg::RememberSettings() {
    RenameSettings& last = LastRenameSettings();
    last.skipMask = m_skipMask;
    last.extensionFlag = m_extensionFlag;
    last.caseChange = m_caseChange;
    last.pattern = m_pattern;
}
