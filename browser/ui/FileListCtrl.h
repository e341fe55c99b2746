// The file list: the list view of the browser. It shows one location through its folder
// controller, keeps the back and forward history of controllers, the columns and the sort
// order, and hands every file command to the current controller; it never touches files itself.
#pragma once

#include "browser/ui/FolderController.h"
#include "core/Arrays.h"
#include "core/StringList.h"
#include "platform/framework/Dialog.h"
#include "platform/framework/StdControls.h"
#include "platform/framework/TaskService.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CByteStream;
class CCharFilterEditCtrl;
class CFileListCtrl;

// Listing flags and the name filter every file list hands to its controllers.
extern DWORD g_listFlags;
extern StringList g_listFilter;
// The rows and the selected rows of the file list, -1 when unknown: reset by every change of
// the rows or of their states, counted again by the command-state handlers when asked.
extern int g_rowCount;
extern int g_selectedRowCount;
// 1: the preview shows a folder row as a book of pages; 0: as thumbnails.
extern int g_folderPreviewAsBook;
// Set when the lists may reorder their columns and show tips (the pane sets it).
extern BOOL g_listHeaderFeatures;

// What the file list asks of the main frame and its preview; the frame installs it. Without
// it the list works alone: no status texts, no preview, not in browse mode.
struct FileListFrameHooks {
    // Whether the frame is in browse mode, and whether its full-screen viewer is open.
    BOOL (*isBrowseMode)();
    BOOL (*isViewerOpen)();
    void (*setItemCountText)(int count);
    void (*setImageInfoText)(const char* text);
    // Shows an item in the preview (none clears it); the preview's information text goes into
    // the buffer (empty when there is none).
    void (*showPreviewItem)(FileListItem* item, BOOL updateProperties, char* infoText,
                            int infoSize);
    // Carries out one of the list's commands through the frame's routing, as the frame's menu
    // item of the command would, so that the list's own keys act exactly where the menu does.
    void (*runCommand)(UINT id);
};
void SetFileListFrameHooks(const FileListFrameHooks* hooks);

// The list's drop target: every drag over the list goes to the current controller, which
// routes it to the row or the folder under the pointer. Part of the list, so it counts no
// references.
class CFileListDropTarget
    : public CComUncountedObject<ComInterface<IDropTarget, &IID_IDropTarget>> {
public:
    explicit CFileListDropTarget(CFileListCtrl* list) : m_list(list) {}
    virtual ~CFileListDropTarget() = default;
    CFileListDropTarget(const CFileListDropTarget&) = delete;
    CFileListDropTarget& operator=(const CFileListDropTarget&) = delete;

    HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
    HRESULT DragOver(DWORD keyState, POINTL point, DWORD* effect) override;
    HRESULT DragLeave() override;
    HRESULT Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;

private:
    CFileListCtrl* m_list;
};

// The options of the file lists: whether hidden entries are listed.
class CFileListOptionsDlg : public CDialog {
public:
    explicit CFileListOptionsDlg(CWnd* parent = nullptr);
    void DoDataExchange(CDataExchange* dx) override;
    int m_showHidden = 0;
};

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
    [[nodiscard]] BOOL InitList();
    // The controllers of the back or forward history, the oldest first.
    using ControllerHistory = std::vector<std::unique_ptr<CFolderController>>;
    // Makes a controller current; the previous one goes into history (null: it is deleted).
    void SetController(std::unique_ptr<CFolderController> controller, ControllerHistory* history,
                       BOOL notifyOwner);
    CFolderController* GetController() const { return m_controller.get(); }
    int GetItemCount(BOOL selectedOnly) const;
    int BackCount() const { return static_cast<int>(m_back.size()); }
    int ForwardCount() const { return static_cast<int>(m_forward.size()); }
    // Reads (stream opened with GENERIC_READ) or writes the list's settings; values read are
    // kept only when they are valid, else the defaults stay.
    [[nodiscard]] virtual BOOL SerializeSettings(CByteStream& stream);

    // The notifications of the list window, which reach its parent: the parent hands them on.
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // Orders two rows' items for LVM_SORTITEMS; sortParam is the list.
    static int CompareItemsProc(LPARAM first, LPARAM second, LPARAM sortParam);

    // The items of the rows whose state (under stateMask) equals stateValue and whose flags
    // (under flagMask) equal flagValue: their count, and with items a malloc array of them
    // (none when no row matched) that the caller frees. FALSE for an empty list or without
    // memory.
    [[nodiscard]] BOOL GetItemsByState(FileListItem*** items, int* count, UINT stateMask,
                                       UINT stateValue, DWORD flagMask, DWORD flagValue) const;
    // Gives each row the state the callback returns for its state (under the mask) and item;
    // only rows whose state changes are written.
    void ApplyToItemStates(UINT mask, UINT (*newState)(UINT state, FileListItem* item));
    // Asked by a tree when it gets the focus: whether it should show its item in the list again
    // (the pointer is over that item or over no item, and the list does not show the tree's
    // own folder already).
    BOOL WantsTreeSelection(HWND tree, HTREEITEM item) const;
    // The item last handed to the preview, or none.
    FileListItem* GetShownItem() const { return m_shownItem; }
    BOOL IsDropTargetRegistered() const { return m_dropRegistered; }
    BOOL IsWaiting() const { return m_waiting; }
    // While an ended listing's rows still go into the list.
    BOOL IsFilling() const { return m_filling; }
    uint32_t GetListingError() const { return m_listingError; }
    // The text background of the sort column: the window colour a little darker, or the window
    // colour itself on displays of 8 bits per pixel or fewer. Worked out once, when the first
    // list is ready, and again when the system's colours change (WM_SYSCOLORCHANGE): every
    // cell the list paints asks for it, and the screen's depth is a question to the display.
    static COLORREF SortColumnShade();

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
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    // Takes the columns' widths and order from the header into the members.
    void KeepColumnLayout();

    // A key of the list's own that is also a menu command (Del): carried out as that command.
    void RunOwnCommand(UINT id);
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
    void OnRating(UINT id);
    void OnUpdateRating(CCmdUI* cmdUI);
    void OnOptions();
    void OnUpdateOptions(CCmdUI* cmdUI);
    void OnPreviewStyle(UINT id);
    void OnUpdatePreviewStyle(CCmdUI* cmdUI);
    UINT OnGetDlgCode();
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    void OnSize(UINT type, int cx, int cy);
    LRESULT OnSetMessageString(WPARAM wParam, LPARAM lParam);
    LRESULT OnSysColorChange(WPARAM wParam, LPARAM lParam);
    LRESULT OnContextMenu(WPARAM wParam, LPARAM lParam);

private:
    void SortRows();
    // Before an order by type: the types that no row has shown yet, looked up by a task when
    // there are many (true: the rows keep their order, and are sorted once the types are in).
    bool StartTypeLookup();
    LRESULT OnTypeNamesFound(WPARAM wParam, LPARAM lParam);
    LRESULT OnSortByType(WPARAM wParam, LPARAM lParam);
    void FillDisplayInfo(NMLVDISPINFO* info);
    LRESULT BeginRename(NMLVDISPINFO* info);
    LRESULT EndRename(NMLVDISPINFO* info);
    void DropRenameEdit();
    void OnItemChanging(const NMLISTVIEW* change);
    void OnItemChanged(const NMLISTVIEW* change);
    void ShowReplacedItem(FileListItem* item);
    void OnRowDeleted(FileListItem* item);
    // Frees the items of all rows and deletes the rows, whoever the parent is.
    void FreeRowItems();
    LRESULT OnCustomDraw(NMLVCUSTOMDRAW* draw);
    void SetItemCountText();
    // Shows the item in the preview, with the viewer's information text in the status bar.
    void ShowInPreview(FileListItem* item);
    // The client area below the header, where the rows are.
    RECT RowsArea() const;
    // Report view on a display of more than a palette's colours.
    bool ShadesSortColumn() const;
    // The focused row when it is also selected, else -1.
    int FocusedSelectedRow() const;
    // After Up: selects and focuses the row of the location the list came up from, once the
    // new listing is in.
    void SelectRowCameUpFrom();
    // Lists the current controller's location afresh, in the list's order.
    void RefillController();
    // The next slice of an ended listing's rows; once the last is in, the listing's end.
    void FillSlice();
    // Stops filling in the rows of a listing (the controller frees those left), or merging a
    // reload's listing into them.
    void StopFilling();
    // The next slice of a reload's merge into the rows; once it is over, its end.
    void MergeSlice();

    // The types being looked up for an order by type, and the task that looks them up.
    struct TypeLookup;
    std::shared_ptr<TypeLookup> m_typeLookup;
    CTask m_typeTask;
    LPARAM m_typeNumber = 0;
    std::unique_ptr<CFolderController> m_controller;
    ControllerHistory m_back;
    ControllerHistory m_forward;
    std::unique_ptr<CCharFilterEditCtrl> m_renameEdit;
    FileListItem* m_shownItem = nullptr;
    // The row whose item, the one shown, is being replaced (LVN_ITEMCHANGING to LVN_ITEMCHANGED).
    int m_replacingShownRow = -1;
    BOOL m_waiting = FALSE;
    // While an ended listing's rows go into the list, and the order it was asked for.
    BOOL m_filling = FALSE;
    // While a reload's listing is merged into the rows.
    BOOL m_merging = FALSE;
    int m_fillColumn = 0;
    int m_fillAscending = 1;
    // Why the current location's folder could not be listed (a Win32 code), 0 when it was: the
    // empty list says so in place of its rows.
    uint32_t m_listingError = 0;
    // The path of the location Up left: set by Up for the controller it hands over, and then for
    // that controller's listing, whose row of it is selected.
    std::string m_upFrom;
    std::string m_cameUpFrom;
    CFileListDropTarget m_dropTarget{this};
    BOOL m_dropRegistered = FALSE;
};

// The paths of the list's selected file-system rows, each NUL-terminated and the whole ended by
// one more NUL (malloc memory the caller frees); null when no such row is selected or without
// memory. Sized to the paths, whatever their length.
char* GetSelectedPaths(HWND list);
