// The file list: the list view of the browser. It shows one location through its folder
// controller, keeps the back and forward history of controllers, the columns and the sort
// order, and hands every file command to the current controller; it never touches files itself.
#pragma once

#include "browser/ui/FolderController.h"
#include "core/Arrays.h"
#include "core/StringList.h"
#include "platform/framework/StdControls.h"

#include <cstdint>

class CByteStream;
class CCharFilterEditCtrl;

// Listing flags and the name filter every file list hands to its controllers.
extern DWORD g_listFlags;
extern StringList g_listFilter;

class CFileListCtrl : public CListCtrl {
    DECLARE_DYNAMIC(CFileListCtrl)
    DECLARE_MESSAGE_MAP()
public:
    static constexpr int kColumns = 4;
    // The most controllers a history list keeps.
    static constexpr int kHistoryLimit = 100;

    CFileListCtrl();
    ~CFileListCtrl() override;

    // Called once the list window exists: columns, image lists, drop target, order and sort
    // mark. FALSE without a window.
    BOOL InitList();
    // Makes a controller current; the previous one goes into history (null: it is deleted).
    void SetController(CFolderController* controller, PointerArray* history, BOOL notifyOwner);
    CFolderController* GetController() const { return m_controller; }
    int GetItemCount(BOOL selectedOnly) const;
    int BackCount() const { return m_back != nullptr ? m_back->count : 0; }
    int ForwardCount() const { return m_forward != nullptr ? m_forward->count : 0; }
    // Reads (stream opened with GENERIC_READ) or writes the list's settings; values read are
    // kept only when they are valid, else the defaults stay.
    virtual BOOL SerializeSettings(CByteStream& stream);

    // The notifications of the list window, which reach its parent: the parent hands them on.
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // Orders two rows' items for LVM_SORTITEMS; sortParam is the list.
    static int CompareItemsProc(LPARAM first, LPARAM second, LPARAM sortParam);

    // Settings, readable for the frame and for tests.
    int m_columnOrder[kColumns] = {0, 1, 2, 3};
    int m_columnWidths[kColumns] = {18, 12, 12, 20};
    BOOL m_widthsInCharacters = TRUE;
    int m_sortColumn = 0;
    int m_sortAscending = 1;
    int m_viewMode = 1;

protected:
    BOOL PreCreateWindow(CREATESTRUCT& create) override;

    LRESULT OnShowFolder(WPARAM wParam, LPARAM lParam);
    LRESULT OnReloadList(WPARAM wParam, LPARAM lParam);
    LRESULT OnListFilled(WPARAM wParam, LPARAM lParam);
    void OnDestroy();

    void OnFileCommand(UINT id);
    void OnUpdateFileCommand(CCmdUI* cmdUI);
    void OnRename();
    void OnUpdateRename(CCmdUI* cmdUI);
    void OnNewFolder();
    void OnUpdateNewFolder(CCmdUI* cmdUI);
    void OnSelectionCommand(UINT id);
    void OnUpdateSelectionCommand(CCmdUI* cmdUI);
    void OnBack();
    void OnUpdateBack(CCmdUI* cmdUI);
    void OnForward();
    void OnUpdateForward(CCmdUI* cmdUI);
    void OnUp();
    void OnUpdateUp(CCmdUI* cmdUI);
    void OnUpdateRating(CCmdUI* cmdUI);

private:
    void SortRows();
    void FillDisplayInfo(NMLVDISPINFO* info);
    LRESULT BeginRename(NMLVDISPINFO* info);
    LRESULT EndRename(NMLVDISPINFO* info);
    void DropRenameEdit();
    // The focused row when it is also selected, else -1.
    int FocusedSelectedRow() const;

    CFolderController* m_controller = nullptr;
    PointerArray* m_back = nullptr;
    PointerArray* m_forward = nullptr;
    CCharFilterEditCtrl* m_renameEdit = nullptr;
    FileListItem* m_shownItem = nullptr;
    BOOL m_waiting = FALSE;
};

// The paths of the list's selected file-system rows, each NUL-terminated and the whole ended by
// one more NUL (malloc memory the caller frees); null when no such row is selected or without
// memory. Sized to the paths, whatever their length.
char* GetSelectedPaths(HWND list);
