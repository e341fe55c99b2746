#include "browser/ui/DatabasePropertyDlg.h"

#include "browser/Catalog.h"
#include "browser/DatabaseFields.h"
#include "browser/ui/DelayedProgress.h"
#include "browser/ui/FileListCtrl.h"
#include "core/ErrorCodes.h"
#include "core/UserDataPath.h"
#include "core/ui/DialogHelpers.h"
#include "metadata/KeywordFile.h"
#include "metadata/ui/InfoPageLayout.h"
#include "metadata/ui/KeywordDlg.h"
#include "platform/framework/DateTimePicker.h"
#include "platform/framework/WinApp.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinTime.h"
#include "resources/ResourceIds.h"
#include "ui/controls/SaveDialog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

IMPLEMENT_DYNAMIC(CDatabasePropertyDlg, CDialog)

BEGIN_MESSAGE_MAP(CDatabasePropertyDlg, CDialog)
ON_WM_SIZE()
ON_BN_CLICKED(IDC_DB_EXECUTE, OnExecute)
ON_BN_CLICKED(IDC_DB_KEYWORD_BUTTON, OnKeywords)
ON_CBN_SELCHANGE(IDC_DB_ACTION, OnActionChanged)
END_MESSAGE_MAP()

namespace {

// The page's edits and the record's texts they show.
constexpr struct {
    int id;
    uint32_t bit;
    const char* CatalogFileRecord::*member;
} kEdits[] = {
    {IDC_DB_CAPTION, FILE_FIELD_CAPTION, &CatalogFileRecord::caption},
    {IDC_DB_AUTHOR, FILE_FIELD_AUTHOR, &CatalogFileRecord::author},
    {IDC_DB_SUBJECT, FILE_FIELD_SUBJECT, &CatalogFileRecord::subject},
    {IDC_DB_NOTES, FILE_FIELD_NOTES, &CatalogFileRecord::notes},
    {IDC_DB_KEYWORDS, FILE_FIELD_KEYWORDS, &CatalogFileRecord::keywords},
};

// The rating list's last item stands for "not rated".
constexpr int kUnratedItem = 5;

constexpr const char* kDatePicture = "yy'-'MM'-'dd' 'HH':'mm':'ss";

// Fills a drop-down list with the lines of a string.
void FillList(HWND dialog, int id, UINT stringId) {
    std::string lines;
    AfxLoadString(stringId, lines);
    for (size_t at = 0; at <= lines.size();) {
        size_t end = lines.find('\n', at);
        if (end == std::string::npos)
            end = lines.size();
        const std::string line = lines.substr(at, end - at);
        SendDlgItemMessage(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
        at = end + 1;
    }
}

// The window a modal run of the page belongs to: its top-level ancestor.
HWND TopLevelOwner(HWND window) {
    while (window != nullptr && (GetWindowLongPtr(window, GWL_STYLE) & WS_CHILD) != 0) {
        HWND parent = GetParent(window);
        if (parent == nullptr)
            break;
        window = parent;
    }
    return window;
}

// The record of one apply, shared with its job on the worker.
struct ApplyJob {
    const CatalogFileRecord* record;
    const char* paths;
    sqlite3* connection;
};

void RunApplyJob(DelayedJob* job) {
    const auto* apply = static_cast<const ApplyJob*>(job->user);
    job->result = ApplyDatabaseFields(apply->connection, apply->record, apply->paths, job->cancel);
}

} // namespace

CDatabasePropertyDlg::CDatabasePropertyDlg() : m_record(EmptyCatalogFileRecord()) {}

CDatabasePropertyDlg::~CDatabasePropertyDlg() {
    FreeCatalogFileRecordTexts(&m_record);
}

BOOL CDatabasePropertyDlg::Create(CWnd* parent) {
    return CDialog::Create(IDD_DATABASE_PROPERTY, parent);
}

BOOL CDatabasePropertyDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    FillList(m_hWnd, IDC_DB_RATING, IDS_DATABASE_RATINGS);
    FillList(m_hWnd, IDC_DB_ACTION, IDS_DATABASE_ACTIONS);
    SendDlgItemMessage(IDC_DB_DATE, DTM_SETFORMAT, 0, reinterpret_cast<LPARAM>(kDatePicture));
    SendDlgItemMessage(IDC_DB_ACTION, CB_SETCURSEL, DB_ACTION_NONE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_DB_EXECUTE), FALSE);
    UpdateControls();
    return FALSE;
}

void CDatabasePropertyDlg::ClearFile() {
    m_path.reset();
    m_categories.clear();
    m_rowId = -1;
    FreeCatalogFileRecordTexts(&m_record);
    m_record = EmptyCatalogFileRecord();
}

void CDatabasePropertyDlg::ReadFromCatalog() {
    CriticalSectionLock lock(&CATALOG_LOCK);
    if (ReadDatabaseFields(&m_record, &m_rowId, m_path.get(), m_catalog) == 0)
        (void)ReadFileCategoryIds(&m_categories, m_catalog, m_rowId); // none shown on failure
}

int CDatabasePropertyDlg::SetFile(const char* path, sqlite3* connection) {
    ClearFile();
    int result = 0;
    if (connection != nullptr && path != nullptr && path[0] != 0) {
        TextConvertBuffer text = {};
        const char* utf8 = AnsiToUtf8(&text, path);
        m_path.reset(utf8 != nullptr ? strdup(utf8) : nullptr);
        FreeTextConvertBuffer(&text);
        if (m_path == nullptr)
            result = ERROR_NOT_ENOUGH_MEMORY;
    }
    m_catalog = connection;
    if (m_path != nullptr) {
        CatalogReadTransaction reading(m_catalog);
        result = static_cast<int>(ReadDatabaseFields(&m_record, &m_rowId, m_path.get(), m_catalog));
        if (result == 0)
            result = static_cast<int>(ReadFileCategoryIds(&m_categories, m_catalog, m_rowId));
    }
    UpdateControls();
    return result;
}

void CDatabasePropertyDlg::UpdateControls() {
    if (m_hWnd == nullptr)
        return;
    TextConvertBuffer text = {};
    for (const auto& edit : kEdits) {
        const char* shown =
            (m_record.fields & edit.bit) ? Utf8ToAnsi(&text, m_record.*edit.member) : nullptr;
        SetDlgItemTextIfChanged(m_hWnd, edit.id, shown);
    }
    FreeTextConvertBuffer(&text);

    SYSTEMTIME time;
    FILETIME utc = {static_cast<DWORD>(m_record.data1),
                    static_cast<DWORD>(static_cast<uint64_t>(m_record.data1) >> 32)};
    FILETIME local;
    const bool dated = (m_record.fields & FILE_FIELD_DATA1) && m_record.data1 >= 0 &&
                       FileTimeToLocalFileTime(&utc, &local) &&
                       FileTimeToSystemTime(&local, &time) &&
                       SendDlgItemMessage(IDC_DB_DATE, DTM_SETSYSTEMTIME, GDT_VALID,
                                          reinterpret_cast<LPARAM>(&time)) != 0;
    SYSTEMTIME shownTime;
    if (!dated &&
        SendDlgItemMessage(IDC_DB_DATE, DTM_GETSYSTEMTIME, 0,
                           reinterpret_cast<LPARAM>(&shownTime)) != static_cast<LRESULT>(GDT_NONE))
        SendDlgItemMessage(IDC_DB_DATE, DTM_SETSYSTEMTIME, GDT_NONE, 0);

    WPARAM rating = static_cast<WPARAM>(-1);
    if (m_record.fields & FILE_FIELD_RATING)
        rating = m_record.rating >= 1 && m_record.rating <= 5
                     ? static_cast<WPARAM>(m_record.rating - 1)
                     : static_cast<WPARAM>(kUnratedItem);
    if (SendDlgItemMessage(IDC_DB_RATING, CB_GETCURSEL) != static_cast<LRESULT>(rating))
        SendDlgItemMessage(IDC_DB_RATING, CB_SETCURSEL, rating);

    if (!m_categories.empty() || SendDlgItemMessage(IDC_DB_CATEGORIES, LB_GETCOUNT) != 0)
        SendDlgItemMessage(IDC_DB_CATEGORIES, LB_RESETCONTENT);
    if (m_catalog != nullptr) {
        CriticalSectionLock lock(&CATALOG_LOCK);
        CategoryPath path = {};
        // The path's blocks are reused from category to category and freed once.
        ScopeGuard freePath([&] {
            std::free(path.text);
            std::free(path.rowIds);
        });
        for (int64_t id : m_categories) {
            if (GetCategoryPath(&path, m_catalog, id) != 0)
                break;
            SendDlgItemMessage(IDC_DB_CATEGORIES, LB_ADDSTRING, 0,
                               reinterpret_cast<LPARAM>(path.text));
        }
    }
    if (SendDlgItemMessage(IDC_DB_ACTION, CB_GETCURSEL) != DB_ACTION_NONE)
        SendDlgItemMessage(IDC_DB_ACTION, CB_SETCURSEL, DB_ACTION_NONE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_DB_EXECUTE), FALSE);
}

uint32_t CDatabasePropertyDlg::ReadControls() {
    if (m_hWnd == nullptr)
        return ERROR_NOT_READY;
    m_rowId = -1;
    m_categories.clear();
    FreeCatalogFileRecordTexts(&m_record);
    m_record = CatalogFileRecord{};

    TextConvertBuffer convert = {};
    std::string text;
    for (const auto& edit : kEdits) {
        if (!GetDlgItemTextBuffer(m_hWnd, edit.id, &text))
            continue;
        if (edit.bit == FILE_FIELD_KEYWORDS) {
            // One spelling of each keyword, in the set's order.
            CSortedStringSet keywords;
            AddKeywordsToSet(&keywords, nullptr, text.data());
            text = JoinKeywords(keywords, ';');
        }
        const char* utf8 = AnsiToUtf8(&convert, text.c_str());
        char* copy = utf8 != nullptr ? strdup(utf8) : nullptr;
        if (copy == nullptr)
            continue;
        m_record.*edit.member = copy;
        m_record.fields |= edit.bit;
    }
    FreeTextConvertBuffer(&convert);

    SYSTEMTIME time;
    FILETIME local;
    FILETIME utc;
    if (SendDlgItemMessage(IDC_DB_DATE, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time)) ==
            static_cast<LRESULT>(GDT_VALID) &&
        SystemTimeToFileTime(&time, &local) && LocalFileTimeToFileTime(&local, &utc)) {
        m_record.data1 = static_cast<int64_t>(static_cast<uint64_t>(utc.dwHighDateTime) << 32 |
                                              utc.dwLowDateTime);
        m_record.fields |= FILE_FIELD_DATA1;
    }

    const LRESULT rating = SendDlgItemMessage(IDC_DB_RATING, CB_GETCURSEL);
    if (rating >= 0 && rating <= kUnratedItem) {
        m_record.rating = rating == kUnratedItem ? 0 : static_cast<int32_t>(rating) + 1;
        m_record.fields |= FILE_FIELD_RATING;
    }
    return 0;
}

void CDatabasePropertyDlg::OnActionChanged() {
    BOOL enable = FALSE;
    switch (SendDlgItemMessage(IDC_DB_ACTION, CB_GETCURSEL)) {
    case DB_ACTION_REVERT:
    case DB_ACTION_SAVE:
        enable = m_path != nullptr;
        break;
    case DB_ACTION_IMPORT:
    case DB_ACTION_EXPORT:
        enable = TRUE;
        break;
    case DB_ACTION_APPLY:
        enable = m_catalog != nullptr;
        break;
    default:
        break;
    }
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_DB_EXECUTE), enable);
}

void CDatabasePropertyDlg::OnExecute() {
    switch (SendDlgItemMessage(IDC_DB_ACTION, CB_GETCURSEL)) {
    case DB_ACTION_REVERT:
        if (m_path != nullptr) {
            FreeCatalogFileRecordTexts(&m_record);
            m_record = EmptyCatalogFileRecord();
            m_categories.clear();
            m_rowId = -1;
            ReadFromCatalog();
        }
        UpdateControls();
        break;
    case DB_ACTION_SAVE:
        SaveToCatalog();
        break;
    case DB_ACTION_IMPORT:
        ImportFields();
        break;
    case DB_ACTION_EXPORT:
        (void)ReadControls(); // the page has a window: it is its own button
        ExportFields();
        break;
    case DB_ACTION_APPLY:
        (void)ReadControls();
        ApplyToSelection();
        break;
    default:
        break;
    }
}

void CDatabasePropertyDlg::SaveToCatalog() {
    (void)ReadControls();
    if (m_path == nullptr || m_catalog == nullptr)
        return;
    CatalogFileRecord copy;
    NormalizeFieldWildcards(&copy, &m_record);
    copy.fields |= FILE_FIELD_BY_PATH;
    uint32_t result;
    {
        CatalogTransaction transaction(m_catalog);
        result = transaction.BeginResult();
        if (result == 0)
            result = WriteDatabaseFields(m_catalog, nullptr, &copy, &m_rowId, m_path.get());
        result = transaction.End(result);
    }
    // What was typed stays in the controls, also after a failure, so that it can be saved again.
    if (result != 0)
        ReportFailure(IDS_FIELDS_SAVE_FAILED, m_path.get(), result);
}

void CDatabasePropertyDlg::ImportFields() {
    char path[4096] = "";
    if (!PromptOpenFileName(path, sizeof path, IDS_FIELDS_FILTER, IDS_FIELDS_FILTER_PATTERN,
                            IDS_IMPORT_FIELDS_TITLE, this))
        return;
    const uint32_t result = ImportCatalogFields(path, &m_record);
    if (result != 0) {
        ReportFailure(IDS_FIELDS_IMPORT_FAILED, path, result);
        return;
    }
    UpdateControls();
}

void CDatabasePropertyDlg::ExportFields() {
    char path[4096] = "";
    if (!PromptSaveFileName(path, sizeof path, IDS_FIELDS_FILTER, IDS_FIELDS_FILTER_PATTERN,
                            IDS_EXPORT_FIELDS_TITLE, this))
        return;
    const uint32_t result = ExportCatalogFields(path, m_record);
    if (result != 0)
        ReportFailure(IDS_FIELDS_EXPORT_FAILED, path, result);
}

void CDatabasePropertyDlg::ApplyToSelection() {
    if (m_fileList == nullptr || m_fileList->m_hWnd == nullptr)
        return;
    std::unique_ptr<char, FreeDeleter> paths(GetSelectedPaths(m_fileList->m_hWnd));
    if (paths == nullptr)
        return;
    // The job gets fields of its own: while it runs, messages still flow, and one that shows
    // another file would free the page's texts under it.
    CatalogFileRecord fields = m_record;
    fields.fields &= ~FILE_FIELD_NAME;
    bool copied = true;
    for (const auto& edit : kEdits) {
        if ((fields.fields & edit.bit) == 0)
            continue;
        char* copy = strdup(m_record.*edit.member);
        fields.*edit.member = copy;
        if (copy == nullptr) {
            fields.fields &= ~edit.bit;
            copied = false;
        }
    }
    // Only the texts copied are marked in the record now.
    ScopeGuard freeFields([&] { FreeCatalogFileRecordTexts(&fields); });
    if (!copied) {
        ReportFailure(IDS_FIELDS_APPLY_FAILED, nullptr, ERROR_NOT_ENOUGH_MEMORY);
        return;
    }
    ApplyJob apply{&fields, paths.get(), m_catalog};
    const uint32_t result =
        RunWithDelayedProgress(TopLevelOwner(m_hWnd), IDS_APPLY_FIELDS_CAPTION,
                               IDS_APPLY_FIELDS_TEXT, RunApplyJob, nullptr, &apply);
    // A cancel is the user's own choice: the catalogue is as it was, and there is nothing to say.
    if (result != 0 && result != ERR_CANCELLED)
        ReportFailure(IDS_FIELDS_APPLY_FAILED, nullptr, result);
}

void CDatabasePropertyDlg::OnKeywords() {
    CKeywordDlg dialog(this);
    if (dialog.DoModal() == IDOK)
        ::SetDlgItemText(m_hWnd, IDC_DB_KEYWORDS, dialog.GetResultText().c_str());
    if (!dialog.IsModified())
        return;
    char path[4096];
    const uint32_t where = GetUserDataPath(path, sizeof path, "Tessaro/Orvalix", KEYWORD_FILE_NAME);
    const uint32_t result = where != 0 ? where : SaveKeywordFile(&dialog, path);
    if (result != 0)
        ReportFailure(IDS_KEYWORDS_SAVE_FAILED, where != 0 ? KEYWORD_FILE_NAME : path, result);
}

void CDatabasePropertyDlg::ReportFailure(UINT stringId, const char* name, uint32_t code) {
    std::string text;
    AfxLoadString(stringId, text);
    if (name != nullptr) {
        text += '\n';
        text += name;
    }
    char reason[512] = "";
    if (code < ERR_CANCELLED &&
        FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                      reason, sizeof reason, nullptr) != 0) {
        text += "\n";
        text += reason;
    } else {
        std::snprintf(reason, sizeof reason, "\nError %#x.", static_cast<unsigned>(code));
        text += reason;
    }
    AfxMessageBox(text.c_str(), MB_OK | MB_ICONERROR);
}

void CDatabasePropertyDlg::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    if (GetWindow(m_hWnd, GW_CHILD) == nullptr)
        return;
    // The first id gives the margin; the rest stretch to the page's width less it.
    static const int kStretched[] = {IDC_DB_CAPTION, IDC_DB_CAPTION,   IDC_DB_AUTHOR,
                                     IDC_DB_DATE,    IDC_DB_SUBJECT,   IDC_DB_NOTES,
                                     IDC_DB_RATING,  IDC_DB_CATEGORIES};
    StretchDialogControls(m_hWnd, cx, nullptr, kStretched, static_cast<int>(std::size(kStretched)),
                          &m_margin);
    if (m_margin < 0)
        return;
    const int pairs[][2] = {{IDC_DB_KEYWORDS, IDC_DB_KEYWORD_BUTTON},
                            {IDC_DB_ACTION, IDC_DB_EXECUTE}};
    for (const auto& pair : pairs) {
        RECT field;
        RECT button;
        if (!DialogControlRect(m_hWnd, ::GetDlgItem(m_hWnd, pair[0]), &field) ||
            !DialogControlRect(m_hWnd, ::GetDlgItem(m_hWnd, pair[1]), &button))
            continue;
        const int buttonWidth = button.right - button.left;
        const int buttonLeft = std::max(m_margin, cx - buttonWidth - m_margin);
        ::SetWindowPos(::GetDlgItem(m_hWnd, pair[1]), nullptr, buttonLeft, button.top, buttonWidth,
                       button.bottom - button.top, SWP_NOZORDER | SWP_NOACTIVATE);
        const int fieldWidth =
            std::max(0, buttonLeft - m_margin / 2 - static_cast<int>(field.left));
        ::SetWindowPos(::GetDlgItem(m_hWnd, pair[0]), nullptr, 0, 0, fieldWidth,
                       field.bottom - field.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}
