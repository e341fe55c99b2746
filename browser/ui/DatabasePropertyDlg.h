// The database page of the properties pane: the selected file's descriptive catalogue fields
// (caption, author, subject, notes, keywords, date, rating) and its categories, with an action
// list that reverts, saves, exports, imports or applies the fields to the selected files.
#pragma once

#include "browser/CatalogRecords.h"
#include "core/ScopeGuard.h"
#include "platform/framework/Dialog.h"

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The actions of the page's action list, in its order.
enum DatabasePageAction {
    DB_ACTION_NONE = 0,
    DB_ACTION_REVERT = 1,
    DB_ACTION_SAVE = 2,
    DB_ACTION_IMPORT = 3,
    DB_ACTION_EXPORT = 4,
    DB_ACTION_APPLY = 5,
};

class CDatabasePropertyDlg : public CDialog {
    DECLARE_DYNAMIC(CDatabasePropertyDlg)
    DECLARE_MESSAGE_MAP()
public:
    CDatabasePropertyDlg();
    ~CDatabasePropertyDlg() override;

    // Makes the page from its template as a child of parent.
    [[nodiscard]] BOOL Create(CWnd* parent);

    // Shows the fields of the file (system code page) in the catalogue, or clears the page for
    // null. The result is only informative: a file without a row shows empty fields.
    [[nodiscard]] int SetFile(const char* path, sqlite3* connection);
    // The file list whose selection the apply action writes to.
    void SetLinkedWnd(CWnd* fileList) { m_fileList = fileList; }

    BOOL OnInitDialog() override;
    // A page inside a pane is never ended by Enter or Esc.
    void OnOK() override {}
    void OnCancel() override {}

    void OnSize(UINT type, int cx, int cy);
    void OnExecute();
    void OnKeywords();
    void OnActionChanged();

    // What the page shows and holds, for its holder and tests.
    const CatalogFileRecord& GetRecord() const { return m_record; }
    int64_t GetRowId() const { return m_rowId; }
    const std::vector<int64_t>& GetCategories() const { return m_categories; }

private:
    void ClearFile();
    void UpdateControls();
    // 0, or ERROR_NOT_READY without a window.
    [[nodiscard]] uint32_t ReadControls();
    void ReadFromCatalog();
    void SaveToCatalog();
    void ImportFields();
    void ExportFields();
    void ApplyToSelection();
    // One message naming the file or action that failed.
    void ReportFailure(UINT stringId, const char* name, uint32_t code);

    CWnd* m_fileList = nullptr;
    CatalogFileRecord m_record;
    sqlite3* m_catalog = nullptr;
    int m_margin = -1;
    int64_t m_rowId = -1;
    std::unique_ptr<char, FreeDeleter> m_path; // UTF-8
    std::vector<int64_t> m_categories;
};
