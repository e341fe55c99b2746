// The folder tree: the namespace from the desktop down, one level of sub-folders at a time,
// filled when an item first opens. Selecting a folder hands a new controller to the file list
// and starts the folder watcher there; a folder the list opens itself is selected here without
// handing anything back.
#pragma once

#include "browser/ui/FolderController.h"
#include "browser/ui/FolderWatcher.h"
#include "platform/framework/FrameWnd.h"
#include "platform/framework/StdControls.h"
#include "resources/ResourceIds.h"

#include <memory>
#include <string>
#include <unordered_map>

// 1 while the selected folder is watched (the frame's command switches it).
extern int g_watchEnabled;

// The tree's drop target: it takes nothing. The tree's folders are no drop targets, and a drag
// over the tree must not fall through to the main window, which opens a dropped file in the
// editor. Part of the tree, so it counts no references.
class CFolderTreeDropTarget
    : public CComUncountedObject<ComInterface<IDropTarget, &IID_IDropTarget>> {
public:
    CFolderTreeDropTarget() = default;
    virtual ~CFolderTreeDropTarget() = default;
    CFolderTreeDropTarget(const CFolderTreeDropTarget&) = delete;
    CFolderTreeDropTarget& operator=(const CFolderTreeDropTarget&) = delete;

    HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
    HRESULT DragOver(DWORD keyState, POINTL point, DWORD* effect) override;
    HRESULT DragLeave() override;
    HRESULT Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
};

class CFolderTreeCtrl : public CTreeCtrl {
    DECLARE_DYNAMIC(CFolderTreeCtrl)
    DECLARE_MESSAGE_MAP()
public:
    CFolderTreeCtrl() = default;
    ~CFolderTreeCtrl() override;

    // Makes the tree window with its styles, the system image list and the desktop as its
    // root, expanded and selected; FALSE when the window or the root cannot be made.
    [[nodiscard]] BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // The file list the tree drives (UM_SHOW_FOLDER, UM_RELOAD_LIST).
    void SetListWindow(HWND list) { m_list = list; }

    // Switches watching; the new state.
    BOOL SetWatchEnabled(BOOL on);
    // Brings the sub-folders of an item (none: the root) in line with the disk, going down
    // through the items opened before when recursive.
    void RefreshChildren(HTREEITEM item, BOOL recursive);
    // Restarts the watcher for the item's folder and hands a new controller to the list.
    void ShowFolderOfItem(HTREEITEM item);
    // The item of a folder's id list, opening items on the way with expand; none when the
    // tree has no such folder.
    HTREEITEM FindItemByPidl(PCIDLIST_ABSOLUTE idList, BOOL expand);
    // A new id list (SHFree) of the item, with a child id appended when one is given.
    PIDLIST_ABSOLUTE GetItemPidl(HTREEITEM item, PCUITEMID_CHILD append) const;
    BOOL IsWatching() const { return m_watch.IsRunning(); }

    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

protected:
    LRESULT OnRefreshTree(WPARAM wParam, LPARAM lParam);
    LRESULT OnShowFolder(WPARAM wParam, LPARAM lParam);
    void OnDestroy();
    void OnSetFocus(CWnd* previous);
    void OnKillFocus(CWnd* next);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnRefreshAll();
    void OnToggleWatch();
    void OnUpdateToggleWatch(CCmdUI* cmdUI);

private:
    // What each item holds: its child id in its parent folder and its display name.
    struct ItemData {
        std::string child;
        std::string name;
    };
    struct Listed {
        std::unique_ptr<ItemData> data;
        int hasChildren;
        int icon;
    };

    // The sub-folders of a folder, as new item data (owned by the caller until inserted).
    std::vector<Listed> ListSubFolders(IShellFolder* folder, PCIDLIST_ABSOLUTE idList) const;
    // Inserts the folder as the parent's last child; the tree keeps its data from now on, and
    // frees it again when the item cannot be made.
    HTREEITEM InsertFolder(HTREEITEM parent, Listed& entry);
    void FillItem(HTREEITEM item);
    void SortChildren(HTREEITEM item, IShellFolder* folder);
    ItemData* DataOf(HTREEITEM item) const;
    void FreeData(ItemData* data);
    // Whether the file list shows the item's folder now, as the tree's own.
    bool ListShowsItem(HTREEITEM item) const;
    static int CompareProc(LPARAM first, LPARAM second, LPARAM folder);

    HWND m_list = nullptr;
    CFolderWatch m_watch;
    CFolderTreeDropTarget m_dropTarget;
    BOOL m_dropRegistered = FALSE;
    HTREEITEM m_focusItem = nullptr;
    // The data of every item, by the address the item holds.
    std::unordered_map<const ItemData*, std::unique_ptr<ItemData>> m_data;
};

// The dockable pane of the folder tree: the tree fills it.
class CFolderTreePane : public CDockablePane {
    DECLARE_DYNAMIC(CFolderTreePane)
    DECLARE_MESSAGE_MAP()
public:
    explicit CFolderTreePane(HWND list);
    CFolderTreeCtrl& Tree() { return m_tree; }

protected:
    int OnCreate(LPCREATESTRUCT create);
    void OnSize(UINT type, int cx, int cy);
    void OnSetFocus(CWnd* previous);

private:
    CFolderTreeCtrl m_tree;
};
