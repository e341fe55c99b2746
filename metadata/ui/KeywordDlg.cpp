/*
 * Lets the user pick, add and delete keywords in a list view that is backed by a string set.
 * Opening the dialog reads the keyword file into both, through the same AddKeywordsToSet that
 * typed text goes through. Each row's item data points at the set's copy of its keyword, so a row
 * has to go before its keyword leaves the set. OnAdd and OnDelete change the set and raise
 * m_modified but do not write the file; that happens when SaveKeywordFile is called. OK turns the
 * selected rows into one text and then ends the dialog.
 */
#include "metadata/ui/KeywordDlg.h"

#include "core/UserDataPath.h"
#include "core/ui/DialogHelpers.h"
#include "metadata/KeywordFile.h"
#include "platform/framework/WinApp.h"
#include "platform/win32/WinError.h"
#include "resources/ResourceIds.h"

#include <cstring>
#include <vector>

IMPLEMENT_DYNAMIC(CKeywordDlg, CDialog)

BEGIN_MESSAGE_MAP(CKeywordDlg, CDialog)
ON_EN_CHANGE(IDC_KEYWORD_EDIT, OnEditChange)
ON_BN_CLICKED(IDC_KEYWORD_ADD, OnAdd)
ON_BN_CLICKED(IDC_KEYWORD_DELETE, OnDelete)
ON_NOTIFY(LVN_GETDISPINFO, IDC_KEYWORD_LIST, OnListNotify)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_KEYWORD_LIST, OnListNotify)
END_MESSAGE_MAP()

namespace {

// The text of the keyword file's path in the per-user data folder; false when it has none.
bool KeywordFilePath(std::string* path) {
    char buffer[4096];
    if (GetUserDataPath(buffer, sizeof buffer, "Tessaro/Orvalix", KEYWORD_FILE_NAME) != 0)
        return false;
    *path = buffer;
    return true;
}

} // namespace

void AddKeywordsToSet(CSortedStringSet* set, HWND listView, char* text) {
    std::vector<char*> inserted;
    // Collects the inserted keywords only when there is a list view to show them; without one,
    // just the set grows.
    InsertKeywords(set, text, listView != nullptr ? &inserted : nullptr);
    if (listView == nullptr)
        return;
    ::SendMessage(listView, WM_SETREDRAW, FALSE, 0);
    for (char* keyword : inserted) {
        // The set owns the text; the list asks for it when it draws the item.
        LVITEM item = {};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        // The row count is the index just past the last row: with 5 rows, numbered 0 to 4, the new
        // one goes in at 5.
        item.iItem = static_cast<int>(::SendMessage(listView, LVM_GETITEMCOUNT, 0, 0));
        item.pszText = LPSTR_TEXTCALLBACK;
        // OnListNotify, OnDelete and OnOK all read the keyword back from this pointer.
        item.lParam = reinterpret_cast<LPARAM>(keyword);
        ::SendMessage(listView, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
    }
    ::SendMessage(listView, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(listView, nullptr, TRUE);
}

void LoadKeywordFile(CKeywordDlg* dialog, const char* path) {
    std::string text;
    if (dialog == nullptr || !ReadKeywordFile(path, &text))
        return;
    AddKeywordsToSet(&dialog->Keywords(), dialog->List().m_hWnd, text.data());
}

uint32_t SaveKeywordFile(CKeywordDlg* dialog, const char* path) {
    if (dialog == nullptr || path == nullptr)
        return ERROR_INVALID_PARAMETER;
    return WriteKeywordFile(path, dialog->Keywords());
}

CKeywordDlg::CKeywordDlg(CWnd* parent) : CDialog(IDD_KEYWORDS, parent) {}

BOOL CKeywordDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    HWND list = ::GetDlgItem(m_hWnd, IDC_KEYWORD_LIST);
    // The subclassing comes before the column and the file load because both reach the list
    // through m_list; while its handle is null, AddKeywordsToSet would fill the set without adding
    // rows.
    m_list.SubclassWindow(list);
    if (list != nullptr) {
        RECT client;
        ::GetClientRect(list, &client);
        // Leaves room for a vertical scroll bar: a client width of 200 and a bar of 17 give a
        // column of 182.
        m_list.InsertColumn(0, "", LVCFMT_LEFT,
                            client.right - ::GetSystemMetrics(SM_CXVSCROLL) - 1);
    }
    std::string path;
    if (KeywordFilePath(&path))
        LoadKeywordFile(this, path.c_str());
    for (UINT id : {IDC_KEYWORD_ADD, IDC_KEYWORD_DELETE, static_cast<UINT>(IDOK)})
        ::EnableWindow(::GetDlgItem(m_hWnd, static_cast<int>(id)), FALSE);
    ::SetFocus(::GetDlgItem(m_hWnd, IDC_KEYWORD_EDIT));
    // FALSE tells the dialog manager that the focus was set here, so it does not move it to the
    // default control.
    return FALSE;
}

void CKeywordDlg::OnEditChange() {
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_KEYWORD_ADD),
                   ::GetWindowTextLength(::GetDlgItem(m_hWnd, IDC_KEYWORD_EDIT)) > 0);
}

void CKeywordDlg::OnAdd() {
    std::string text;
    if (!GetDlgItemTextBuffer(m_hWnd, IDC_KEYWORD_EDIT, &text))
        return;
    AddKeywordsToSet(&m_keywords, m_list.m_hWnd, text.data());
    m_modified = true;
}

void CKeywordDlg::OnDelete() {
    m_deleting = true;
    // Deleting a row moves the later ones up by one, so the search resumes from item - 1. With
    // rows 1 and 2 selected, row 1 goes, the old row 2 becomes row 1, and the search after 0 finds
    // it.
    for (int item = m_list.GetNextItem(-1, LVNI_SELECTED); item >= 0;
         item = m_list.GetNextItem(item - 1, LVNI_SELECTED)) {
        // Read before the row is deleted, since its item data goes with it.
        const auto* keyword = reinterpret_cast<const char*>(m_list.GetItemData(item));
        m_list.SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(item));
        int32_t index = -1;
        if (keyword != nullptr && m_keywords.Find(&index, keyword, 0) != nullptr)
            m_keywords.RemoveAt(index);
    }
    m_deleting = false;
    m_modified = true;
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_KEYWORD_DELETE), FALSE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), FALSE);
}

void CKeywordDlg::OnListNotify(NMHDR* header, LRESULT* result) {
    *result = 0;
    if (header->code == LVN_GETDISPINFO) {
        auto* info = reinterpret_cast<NMLVDISPINFO*>(header);
        if ((info->item.mask & LVIF_TEXT) != 0 && info->item.lParam != 0)
            info->item.pszText = reinterpret_cast<char*>(info->item.lParam);
        return;
    }
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
    // Only a change of the selected bit matters here; focus moves and other state changes leave
    // the buttons alone.
    if (m_deleting || (change->uChanged & LVIF_STATE) == 0 ||
        ((change->uNewState ^ change->uOldState) & LVIS_SELECTED) == 0)
        return;
    // When the selection moves from one row to another, the notice for the row losing it must not
    // switch the buttons off while other rows are still selected, hence the count.
    const BOOL enable =
        (change->uNewState & LVIS_SELECTED) != 0 || m_list.GetSelectedCount() > 0 ? TRUE : FALSE;
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_KEYWORD_DELETE), enable);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), enable);
}

void CKeywordDlg::OnOK() {
    m_resultText.clear();
    for (int item = m_list.GetNextItem(-1, LVNI_SELECTED); item >= 0;
         item = m_list.GetNextItem(item, LVNI_SELECTED)) {
        if (!m_resultText.empty())
            m_resultText.push_back(';');
        if (const auto* keyword = reinterpret_cast<const char*>(m_list.GetItemData(item)))
            m_resultText += keyword;
    }
    CDialog::OnOK();
}
