// The file page at the top of the properties pane's file tab: name, folder, type, size, times
// and the read-only and hidden attributes of the selected item. A folder's size is counted on a
// worker of the task service and shown as it grows; a volume's root shows its total and free
// space.
#pragma once

#include "browser/FileItems.h"
#include "platform/framework/Dialog.h"
#include "platform/framework/StdControls.h"
#include "platform/framework/TaskService.h"

#include <cstdint>
#include <mutex>
#include <string>

class CItemEnumerator;

// Posted by the folder-size worker: wParam the files counted so far, lParam the count's
// generation.
constexpr UINT UM_WORKER_PROGRESS = WM_APP + 1;

// The folder's line of the page: a folder too long for it loses its start, not its end, so
// that two items of one name (a search's hits) show which folder each lies in. The window text
// stays the whole folder.
class CFolderPathStatic : public CStatic {
    DECLARE_MESSAGE_MAP()
public:
    // The text drawn in a width: the whole text when it fits, else an ellipsis followed by as
    // much of its end as fits, from a '/' where one leaves room.
    static std::string FittedText(CDC& dc, const std::string& text, int width);

protected:
    void OnPaint();
};

class CFilePropertyDlg : public CDialog {
    DECLARE_DYNAMIC(CFilePropertyDlg)
    DECLARE_MESSAGE_MAP()
public:
    CFilePropertyDlg();
    ~CFilePropertyDlg() override;

    // Makes the page from its template as a child of parent.
    [[nodiscard]] BOOL Create(CWnd* parent);
    // Shows the item (not owned; null shows nothing), stopping a count still running first.
    void ShowItem(FileListItem* item);
    FileListItem* GetItem() const { return m_item; }
    // Whether a folder count is running (for tests and the pane's status).
    bool IsCounting() const { return m_task.IsRunning(); }

    void OnSize(UINT type, int cx, int cy);
    void OnDestroy();
    void OnApply();
    LRESULT OnWorkerProgress(WPARAM wParam, LPARAM lParam);
    // A page inside a pane is never ended by Enter or Esc.
    void OnOK() override {}
    void OnCancel() override {}

private:
    // The counting loop: files below the enumerator's root, folders, links and special files
    // passed over, the sum kept in m_total and reported at least every 100 ms.
    uint32_t FolderSizeWorker(const CancelToken& stop, HWND page, LPARAM generation);
    void StopWorker();
    void StartWorker(const char* path);

    CFolderPathStatic m_folder;
    CItemEnumerator* m_enumerator = nullptr;
    // The folder being counted, for a count straight from the file system.
    std::string m_countRoot;
    FileListItem* m_item = nullptr;
    int m_margin = -1;
    // Written by the worker, read by the page's progress handler.
    std::mutex m_lock;
    uint64_t m_total = 0;
    // Raised whenever a count stops or starts: a progress message still queued from an earlier
    // count carries an older number and is dropped, so it never shows its size for another item.
    LPARAM m_generation = 0;
    // Last: it ends (cancelled and waited for) before the enumerator, the lock and the sum its
    // work uses go.
    CTask m_task;
};

// A heap item (freed with free) for an existing file or folder outside any file list, or null.
FileListItem* CreateFileItemForPath(const char* path);
