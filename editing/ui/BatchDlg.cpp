#include "editing/ui/BatchDlg.h"

#include "browser/Catalog.h"
#include "browser/CatalogRecords.h"
#include "browser/FileItems.h"
#include "core/AppServices.h"
#include "core/PathHelpers.h"
#include "core/ui/DialogHelpers.h"
#include "core/ui/PageMessages.h"
#include "platform/framework/WinApp.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinFolder.h"
#include "resources/ResourceIds.h"

#include <strings.h>

namespace {

constexpr size_t kMaxRecentFilters = 20;
constexpr size_t kMaxText = 259;

int AddRowCallback(const char* fullPath, int32_t nameOffset, const WIN32_FIND_DATA* findData,
                   void* user) {
    auto* list = static_cast<CBatchNameListCtrl*>(user);
    LVITEM item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = list->GetItemCount();
    item.pszText = const_cast<char*>(fullPath + nameOffset);
    item.lParam = static_cast<LPARAM>(findData->dwFileAttributes);
    return list->InsertItem(&item) >= 0 ? 1 : 0;
}

} // namespace

std::string& BatchLastSourceFolder() {
    static std::string folder;
    return folder;
}

std::vector<std::string>& BatchRecentFilters() {
    static std::vector<std::string> filters;
    return filters;
}

void RememberBatchFilter(const std::string& text) {
    if (text.empty())
        return;
    std::vector<std::string>& filters = BatchRecentFilters();
    for (auto it = filters.begin(); it != filters.end();) {
        if (strcasecmp(it->c_str(), text.c_str()) == 0)
            it = filters.erase(it);
        else
            ++it;
    }
    if (filters.size() > kMaxRecentFilters - 1)
        filters.resize(kMaxRecentFilters - 1);
    filters.insert(filters.begin(), text);
}

std::string FormatCountString(UINT stringId, int count) {
    std::string format;
    AfxLoadString(stringId, format);
    // The count goes in by hand: a string of the wrong form can then never read a missing
    // argument.
    std::string text;
    bool placed = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            const char next = format[i + 1];
            if (next == '%') {
                text += '%';
                ++i;
                continue;
            }
            if (!placed && (next == 's' || next == 'd')) {
                text += std::to_string(count);
                placed = true;
                ++i;
                continue;
            }
        }
        text += format[i];
    }
    return text;
}

BEGIN_MESSAGE_MAP(CBatchNameListCtrl, CListCtrl)
ON_WM_KEYDOWN()
END_MESSAGE_MAP()

void CBatchNameListCtrl::PreSubclassWindow() {
    CListCtrl::PreSubclassWindow();
    std::string title;
    AfxLoadString(IDS_OVERLAY_FILE_COLUMN, title);
    InsertColumn(0, title.c_str(), LVCFMT_LEFT, ColumnWidth(1));
}

int CBatchNameListCtrl::ColumnWidth(int columns) const {
    RECT client = {};
    GetClientRect(&client);
    const int width = client.right - client.left - GetSystemMetrics(SM_CXVSCROLL) - 1;
    return width > 0 ? width / columns : 0;
}

int CBatchNameListCtrl::FillFromFolder(const char* folder, const StringList* patterns,
                                       DWORD skipMask) {
    // A folder that cannot be listed leaves the list empty, which says enough.
    static_cast<void>(EnumFolderFiles(
        folder, skipMask | FILE_ATTRIBUTE_DIRECTORY,
        patterns != nullptr && patterns->count > 0 ? patterns : nullptr, AddRowCallback, this));
    return GetItemCount();
}

void CBatchNameListCtrl::CollectNames(StringList* names) const {
    names->Clear();
    const int count = GetItemCount();
    for (int i = 0; i < count; ++i) {
        std::string name = GetItemText(i, 0);
        if (name.size() > kMaxText)
            continue; // no file here has such a name; a cut one would name another file
        static_cast<void>(names->Insert(-1, name.c_str()));
    }
}

void CBatchNameListCtrl::ShowCount(int count) {
    CWnd* parent = GetParent();
    if (parent == nullptr || m_countStringId < 0 || m_countControlId < 0)
        return;
    std::string text = FormatCountString(static_cast<UINT>(m_countStringId), count);
    if (text.size() > 127)
        text.resize(127);
    parent->SetDlgItemText(m_countControlId, text.c_str());
}

void CBatchNameListCtrl::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (key != VK_DELETE || GetSelectedCount() == 0) {
        CListCtrl::OnKeyDown(key, repeat, flags);
        return;
    }
    const int before = GetItemCount();
    for (int i = before - 1; i >= 0; --i) {
        if (GetItemState(i, LVIS_SELECTED) != 0)
            SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(i));
    }
    const int after = GetItemCount();
    CWnd* parent = GetParent();
    if (after == before || parent == nullptr)
        return;
    if (CWnd* ok = parent->GetDlgItem(IDOK); ok != nullptr)
        ok->EnableWindow(after > 0);
    ShowCount(after);
    if (m_notify != 0)
        parent->SendMessage(UM_FILE_COUNT_CHANGED, static_cast<WPARAM>(after),
                            reinterpret_cast<LPARAM>(m_hWnd));
}

BEGIN_MESSAGE_MAP(CBatchDlg, CDialog)
ON_BN_CLICKED(IDC_BATCH_BROWSE, OnBrowse)
ON_CONTROL(CBN_EDITCHANGE, IDC_BATCH_FILTER, OnFilterEdit)
ON_CBN_SELCHANGE(IDC_BATCH_FILTER, OnFilterSelect)
ON_BN_CLICKED(IDCLOSE, OnCloseCommand)
END_MESSAGE_MAP()

CBatchDlg::CBatchDlg(UINT templateId, CWnd* parent)
    : CDialog(templateId, parent), m_folder(BatchLastSourceFolder()) {
    m_names.Init(1024, 64);
    m_patterns.Init(256, 8);
}

BOOL CBatchDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_BATCH_FOLDER, m_folder.c_str());
    SendDlgItemMessage(IDC_BATCH_FILTER, CB_LIMITTEXT, 40);
    for (const std::string& text : BatchRecentFilters())
        SendDlgItemMessage(IDC_BATCH_FILTER, CB_ADDSTRING, 0,
                           reinterpret_cast<LPARAM>(text.c_str()));
    if (!BatchRecentFilters().empty()) {
        SendDlgItemMessage(IDC_BATCH_FILTER, CB_SETCURSEL, 0);
        ParseFilter(BatchRecentFilters().front());
    }
    return TRUE;
}

void CBatchDlg::ParseFilter(const std::string& text) {
    m_patterns.Clear();
    // No pattern in the text: every file is listed.
    static_cast<void>(ParsePatternList(&m_patterns, text.substr(0, kMaxText).c_str()));
}

void CBatchDlg::OnBrowse() {
    char path[MAX_PATH] = {};
    if (BrowseForFolder(m_hWnd, path, m_folder.c_str(), FALSE) == 0)
        return;
    m_folder = path;
    SetDlgItemText(IDC_BATCH_FOLDER, m_folder.c_str());
    RefreshList();
}

void CBatchDlg::OnFilterEdit() {
    std::string text;
    if (CWnd* combo = GetDlgItem(IDC_BATCH_FILTER); combo != nullptr)
        combo->GetWindowText(text);
    ParseFilter(text);
    RefreshList();
}

void CBatchDlg::OnFilterSelect() {
    std::string text;
    const auto selection = SendDlgItemMessage(IDC_BATCH_FILTER, CB_GETCURSEL);
    const auto length =
        SendDlgItemMessage(IDC_BATCH_FILTER, CB_GETLBTEXTLEN, static_cast<WPARAM>(selection));
    if (selection >= 0 && length >= 0) {
        text.resize(static_cast<size_t>(length) + 1);
        SendDlgItemMessage(IDC_BATCH_FILTER, CB_GETLBTEXT, static_cast<WPARAM>(selection),
                           reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(length));
    }
    ParseFilter(text);
    RefreshList();
}

void CBatchDlg::OnCloseCommand() {
    if (!UpdateData(TRUE))
        return;
    RememberSettings();
    EndDialog(1);
    BatchLastSourceFolder() = m_folder;
    std::string joined;
    for (int32_t i = 0; i < m_patterns.count; ++i) {
        if (!joined.empty())
            joined += ';';
        joined += m_patterns.GetAt(i);
    }
    if (joined.size() > kMaxText)
        joined.resize(kMaxText);
    RememberBatchFilter(joined);
}

void CBatchDlg::RunOverNames(BatchFileCallback callback, void* context, sqlite3** catalogField,
                             int64_t* folderField) {
    sqlite3* catalog = GetAppCatalog();
    if (catalog == nullptr) {
        BatchFileDriver(m_folder.c_str(), &m_names, callback, context, m_hWnd);
        return;
    }
    CatalogTransaction transaction(catalog);
    int64_t folderId = -1;
    if (transaction.BeginResult() == 0 &&
        FindOrAddFolderPath(&folderId, nullptr, catalog, m_folder.c_str(), 0, 0, -1) == 0 &&
        folderId != -1) {
        *catalogField = catalog;
        *folderField = folderId;
    }
    BatchFileDriver(m_folder.c_str(), &m_names, callback, context, m_hWnd);
    // The files are as the batch left them whatever the catalogue answers.
    static_cast<void>(transaction.End(0));
}
