// The list of one folder of an opened archive: six report columns, a ".." row to go up,
// sorting by any column, the context menu with Select All and Extract. The control carries the
// archive context the archive is opened into.
#pragma once

#include "core/FileType.h"
#include "platform/framework/Dc.h"
#include "platform/framework/StdControls.h"
#include "platform/framework/TaskService.h"
#include "viewers/ArchiveClient.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct ExtractRequest;

// The columns, in the order they are inserted.
enum ArchiveColumn {
    ARCHIVE_COLUMN_NAME = 0,
    ARCHIVE_COLUMN_SIZE = 1,
    ARCHIVE_COLUMN_PACKED = 2,
    ARCHIVE_COLUMN_TYPE = 3,
    ARCHIVE_COLUMN_MODIFIED = 4,
    ARCHIVE_COLUMN_CRC = 5,
    ARCHIVE_COLUMN_COUNT = 6,
};

// Folder levels a folder row's files are collected through for an extraction; a deeper folder
// ends the collection with what was collected.
constexpr int ARCHIVE_EXTRACT_MAX_DEPTH = 128;

// The text a column shows for a node (null: the ".." row), cut to the buffer.
void GetArchiveColumnText(ArchiveItemNode* node, int column, char* buffer, int size);
// The node's type name, asked once by its name and kind and kept in the node.
const char* GetArchiveNodeTypeName(ArchiveItemNode* node);

class CArchiveListCtrl : public CListCtrl {
    DECLARE_DYNAMIC(CArchiveListCtrl)
    DECLARE_MESSAGE_MAP()
public:
    // notCounted: 1 for the archive viewer's own control, whose context it deletes; 0 when the
    // context is counted and shared.
    explicit CArchiveListCtrl(int notCounted);
    ~CArchiveListCtrl() override;

    CArchiveContext* GetContext() const { return m_context.get(); }

    // Opens the archive of the stream (which stays the caller's and must outlive the control)
    // into the context and reads its item tree, as a task: it can take as long as the archive is
    // large. The list stays empty meanwhile; when the tree has been read the root folder shows,
    // and then, or when the archive did not open, opened hears the result on this thread.
    void StartOpening(CByteStream* stream, FileType type, std::function<void(HRESULT)> opened);
    // Whether an opening started by StartOpening is still on its way.
    BOOL IsOpening() const { return m_opening; }
    // The result of the last opening that has ended (E_FAIL before any).
    HRESULT GetOpenResult() const { return m_openResult; }

    // Shows the current folder; nothing while the archive is still opening.
    void FillList();
    // Starts the extraction worker for the request on this archive.
    void StartExtraction(ExtractRequest* request);

    int GetSortColumn() const { return m_sortColumn; }
    BOOL IsSortAscending() const { return m_ascending; }

    // The item indices of the selected rows: a file row's own, a folder row's every file below
    // it. Empty with all = TRUE when nothing is selected in the root (every item); empty with
    // all = FALSE when there is nothing to extract.
    std::vector<uint32_t> CollectSelectedIndices(BOOL* all) const;

    // The row comparison (sort parameter: the control).
    static int CompareRows(LPARAM first, LPARAM second, LPARAM control);

    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

protected:
    int OnCreate(LPCREATESTRUCT create);
    LRESULT OnArchiveOpened(WPARAM code, LPARAM run);
    UINT OnGetDlgCode();
    BOOL OnEraseBkgnd(CDC* dc);
    LRESULT OnContextMenu(WPARAM wParam, LPARAM lParam);
    void OnSelectAll();
    void OnUpdateSelectAll(CCmdUI* cmdUI);
    void OnExtract();
    void OnUpdateExtract(CCmdUI* cmdUI);

    void OnGetDispInfo(NMHDR* header, LRESULT* result);
    void OnDoubleClick(NMHDR* header, LRESULT* result);
    void OnColumnClick(NMHDR* header, LRESULT* result);
    void OnKeyDown(NMHDR* header, LRESULT* result);

private:
    // Goes into the folder of the focused selected row ("..": up) and fills the list again.
    void OpenFocusedRow();
    void DrawSortMark();
    // Gives a column the sort mark: 1 ascending, -1 descending, 0 none.
    void SetColumnMark(int column, int mark);

    // The control's own context goes with it; a counted one with its last reference.
    struct ContextRelease {
        void operator()(CArchiveContext* context) const;
    };
    std::unique_ptr<CArchiveContext, ContextRelease> m_context;
    // While it runs the opening owns the context's archive, tree and current folder: the
    // interface thread leaves them alone until its end has come.
    BOOL m_opening = FALSE;
    HRESULT m_openResult = E_FAIL;
    // The number of the last opening, carried by its end's message.
    uint32_t m_openRun = 0;
    std::function<void(HRESULT)> m_opened;
    int m_sortColumn = ARCHIVE_COLUMN_NAME;
    BOOL m_ascending = TRUE;
    // The header's marks with controls older than 6.0, else none.
    CBitmap m_sortUp;
    CBitmap m_sortDown;
    // The opening; after the context, so that it ends before the context goes.
    CTask m_openTask;
};
