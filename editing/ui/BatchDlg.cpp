/*
 * Shared half of the batch dialogs: it keeps a source folder and a list of name patterns, and has
 * the derived dialog refill its list through RefreshList when either changes. The constructor
 * takes the folder from a global, which the close command writes back along with the filter, so
 * the next dialog opens with the same choices. When the batch is to run, the derived dialog first
 * collects the listed names into m_names; RunOverNames then hands them to the file driver.
 */
#include "editing/ui/BatchDlg.h"

#include "browser/Catalog.h"
#include "browser/CatalogRecords.h"
#include "core/AppServices.h"
#include "core/PathHelpers.h"
#include "core/ui/DialogHelpers.h"
#include "editing/ui/BatchSelectFilesPage.h"
#include "platform/framework/WinApp.h"
#include "platform/win32/WinFile.h"
#include "resources/ResourceIds.h"

#include <strings.h>

namespace {

constexpr size_t kMaxRecentFilters = 20;
constexpr size_t kMaxText = 259;

} // namespace

std::vector<std::string>& BatchRecentFilters() {
    static std::vector<std::string> filters;
    return filters;
}

// With 20 texts stored, a new one cuts the list to 19 before it goes in front, making 20 again. A
// text that differs from a stored one only in case replaces it, so its latest spelling is kept.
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

void CollectListedNames(const CListCtrl& list, StringList* names) {
    names->Clear();
    const int count = list.GetItemCount();
    for (int i = 0; i < count; ++i) {
        const std::string name = list.GetItemText(i, 0);
        if (name.size() > kMaxText)
            continue; // a cut name would name another file
        static_cast<void>(names->Insert(-1, name.c_str()));
    }
}

BEGIN_MESSAGE_MAP(CBatchDlg, CDialog)
ON_BN_CLICKED(IDC_BATCH_BROWSE, OnBrowse)
ON_CONTROL(CBN_EDITCHANGE, IDC_BATCH_FILTER, OnFilterEdit)
ON_CBN_SELCHANGE(IDC_BATCH_FILTER, OnFilterSelect)
ON_BN_CLICKED(IDCLOSE, OnCloseCommand)
END_MESSAGE_MAP()

CBatchDlg::CBatchDlg(UINT templateId, CWnd* parent)
    : CDialog(templateId, parent), m_folder(g_batchSourceFolder) {
    m_names.Init(1024, 64);
    m_patterns.Init(256, 8);
}

BOOL CBatchDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_BATCH_FOLDER, m_folder.c_str());
    // The limit holds for typing only; a longer text from the recent list can still be added and
    // selected.
    SendDlgItemMessage(IDC_BATCH_FILTER, CB_LIMITTEXT, 40);
    for (const std::string& text : BatchRecentFilters())
        SendDlgItemMessage(IDC_BATCH_FILTER, CB_ADDSTRING, 0,
                           reinterpret_cast<LPARAM>(text.c_str()));
    if (!BatchRecentFilters().empty()) {
        // Selecting by message sends no CBN_SELCHANGE, so the patterns are parsed here by hand.
        // The list is not filled yet: that is left to the derived dialog.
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
    // While CBN_SELCHANGE is handled the edit part may still show the old text, so the new one is
    // read from the list row. Without a selection the text stays empty, which clears the patterns.
    const auto selection = SendDlgItemMessage(IDC_BATCH_FILTER, CB_GETCURSEL);
    const auto length =
        SendDlgItemMessage(IDC_BATCH_FILTER, CB_GETLBTEXTLEN, static_cast<WPARAM>(selection));
    if (selection >= 0 && length >= 0) {
        // The length leaves out the terminating zero that CB_GETLBTEXT writes: a row of 5
        // characters needs 6 bytes here and is cut back to 5 below.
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
    g_batchSourceFolder = m_folder;
    std::string joined;
    // The parsed patterns are remembered, not the text as typed. Without patterns the joined text
    // is empty and the recent list stays as it is.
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
    // The caller's two fields are set only when all three steps succeed. Otherwise they keep their
    // values and the batch still runs on the files.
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
