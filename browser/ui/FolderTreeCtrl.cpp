/*
 * Shows the desktop's folders as a tree that lists a folder's children when it first opens, and
 * puts the selected folder into the list window. Each item carries a pointer into m_data, which
 * owns the names and child ids; a full id list is rebuilt from the chain of parents whenever one
 * is needed. Selecting an item points the watcher at its folder and sends the list a new shell
 * controller. In the other direction, a folder the list shows is found and selected here while
 * g_watchSuspended is set, so nothing is sent back. Refreshes merge a fresh listing into the
 * existing items, and a dockable pane hosts the tree.
 */
#include "browser/ui/FolderTreeCtrl.h"

#include "browser/ui/FileListCtrl.h"
#include "browser/ui/ShellHelpers.h"
#include "platform/framework/MessageWait.h"
#include "platform/framework/OleDragDrop.h"
#include "platform/framework/ShellFileInfo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

// Shared by the whole program. Change it through SetWatchEnabled: a bare write leaves a running
// watcher running until the next selection.
int g_watchEnabled = 1;

namespace {

constexpr UINT kTreeId = 1024;

// Holds g_watchSuspended set while the tree selects a folder the list already shows.
class SelectionByProgram {
public:
    // The previous value is kept rather than assumed to be 0, so a nested holder does not lift the
    // suspension of the outer one.
    SelectionByProgram() : m_previous(g_watchSuspended.exchange(1)) {}
    ~SelectionByProgram() { g_watchSuspended = m_previous; }
    SelectionByProgram(const SelectionByProgram&) = delete;
    SelectionByProgram& operator=(const SelectionByProgram&) = delete;

private:
    int32_t m_previous;
};

// Gives an index into the system image list that Create hands to the tree. A failed lookup gives
// 0, which is itself a valid index, so the item still gets a picture.
int SmallIconOf(PCIDLIST_ABSOLUTE idList) {
    SHFILEINFO info = {};
    if (SHGetFileInfo(idList, 0, &info, sizeof info,
                      SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON) == 0)
        return 0;
    return info.iIcon;
}

// Names ordered ignoring case, and by their bytes where only case tells them apart, so that
// "Photos" and "photos" stay two folders.
int CompareNames(const std::string& first, const std::string& second) {
    int order = strcasecmp(first.c_str(), second.c_str());
    return order != 0 ? order : std::strcmp(first.c_str(), second.c_str());
}

// Whether a path lies in a folder (or is it), by whole components.
bool PathWithin(const std::string& path, const std::string& folder) {
    // The root needs its own test: the general one would look for a '/' at index 1, which "/etc"
    // does not have.
    if (folder == "/")
        return !path.empty() && path[0] == '/';
    // The character behind the prefix decides: "/home/ab" starts with "/home/a", but its index 7
    // holds 'b' and not '/', so it is not inside. A path shorter than the folder already fails the
    // comparison.
    return path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

} // namespace

// The calls succeed and report DROPEFFECT_NONE, so the drag goes on but cannot end here. The data
// object is never held, which is why DragLeave and Drop have nothing to release.
HRESULT CFolderTreeDropTarget::DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) {
    if (effect != nullptr)
        *effect = DROPEFFECT_NONE;
    return S_OK;
}

HRESULT CFolderTreeDropTarget::DragOver(DWORD, POINTL, DWORD* effect) {
    if (effect != nullptr)
        *effect = DROPEFFECT_NONE;
    return S_OK;
}

HRESULT CFolderTreeDropTarget::DragLeave() {
    return S_OK;
}

HRESULT CFolderTreeDropTarget::Drop(IDataObject*, DWORD, POINTL, DWORD* effect) {
    if (effect != nullptr)
        *effect = DROPEFFECT_NONE;
    return S_OK;
}

IMPLEMENT_DYNAMIC(CFolderTreeCtrl, CTreeCtrl)

BEGIN_MESSAGE_MAP(CFolderTreeCtrl, CTreeCtrl)
ON_MESSAGE(UM_REFRESH_TREE, OnRefreshTree)
ON_MESSAGE(UM_SHOW_FOLDER, OnShowFolder)
ON_WM_DESTROY()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
ON_WM_LBUTTONDOWN()
ON_COMMAND(ID_TREE_REFRESH, OnRefreshAll)
ON_COMMAND(ID_TREE_WATCH, OnToggleWatch)
ON_UPDATE_COMMAND_UI(ID_TREE_WATCH, OnUpdateToggleWatch)
END_MESSAGE_MAP()

CFolderTreeCtrl::~CFolderTreeCtrl() {
    m_watch.Stop();
}

// Needs the list window set beforehand, because selecting the root at the end already shows the
// desktop in it. A tree without its root item is useless, so the window is destroyed again when
// that item cannot be made.
BOOL CFolderTreeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    style |= TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS;
    if (!CreateEx(0, "SysTreeView32", "", style, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, parent != nullptr ? parent->m_hWnd : nullptr,
                  reinterpret_cast<HMENU>(static_cast<uintptr_t>(id))))
        return FALSE;
    if (HIMAGELIST images = GetSystemImageList(TRUE))
        SetImageList(images);
    PIDLIST_ABSOLUTE given = nullptr;
    HRESULT located = SHGetSpecialFolderLocation(CSIDL_DESKTOP, &given);
    // Takes ownership before the result is looked at, so the id list is freed on every way out.
    // The root's data keeps its own copy as a string.
    IdListPtr desktop(given);
    HTREEITEM root = nullptr;
    if (SUCCEEDED(located)) {
        SHFILEINFO info = {};
        SHGetFileInfo(desktop.get(), 0, &info, sizeof info, SHGFI_PIDL | SHGFI_DISPLAYNAME);
        // The child count of 1 is only a promise that gives the root its button; the Expand below
        // makes FillItem list the real children and correct it.
        Listed entry{std::make_unique<ItemData>(ItemData{desktop.get(), info.szDisplayName}), 1,
                     SmallIconOf(desktop.get())};
        root = InsertFolder(TVI_ROOT, entry);
    }
    if (root == nullptr) {
        DestroyWindow();
        return FALSE;
    }
    Expand(root, TVE_EXPAND);
    SelectItem(root);
    // Without the refusal a drop lands in the main window; the tree works without it.
    m_dropRegistered = SUCCEEDED(RegisterDragDrop(m_hWnd, &m_dropTarget));
    return TRUE;
}

// The pointer is looked up in m_data by its value before anyone follows it, so an item whose data
// is gone or was never set yields null instead of a dangling pointer.
CFolderTreeCtrl::ItemData* CFolderTreeCtrl::DataOf(HTREEITEM item) const {
    auto* data = reinterpret_cast<ItemData*>(GetItemData(item));
    return data != nullptr && m_data.count(data) != 0 ? data : nullptr;
}

// Erasing the map entry deletes the data. A pointer that is no longer in the map, or null, is
// ignored, so a second call for the same item does no harm.
void CFolderTreeCtrl::FreeData(ItemData* data) {
    m_data.erase(data);
}

// Takes the data out of the entry, which must not be read for its name or id afterwards, whether
// or not the insertion worked. Returns null when the tree refuses the item.
HTREEITEM CFolderTreeCtrl::InsertFolder(HTREEITEM parent, Listed& entry) {
    // The tree asks for the item's text while it inserts it: the data is known by then.
    ItemData* data = entry.data.get();
    m_data.emplace(data, std::move(entry.data));
    TVINSERTSTRUCT insert = {};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    // The text is not stored in the tree but asked for through TVN_GETDISPINFO, so the name lives
    // only in the item's data.
    insert.item.pszText = LPSTR_TEXTCALLBACK;
    insert.item.lParam = reinterpret_cast<LPARAM>(data);
    insert.item.cChildren = entry.hasChildren;
    insert.item.iImage = entry.icon;
    insert.item.iSelectedImage = entry.icon;
    HTREEITEM item = InsertItem(&insert);
    if (item == nullptr)
        FreeData(data);
    return item;
}

// Lists only what reports itself as a folder, each with its name, icon and a hint whether it has
// subfolders. A null folder or a failed enumeration gives an empty result, which callers cannot
// tell from a folder without subfolders.
std::vector<CFolderTreeCtrl::Listed>
CFolderTreeCtrl::ListSubFolders(IShellFolder* folder, PCIDLIST_ABSOLUTE idList) const {
    std::vector<Listed> listed;
    IEnumIDList* children = nullptr;
    DWORD flags = SHCONTF_FOLDERS;
    if ((g_listFlags & LISTFLAG_HIDE_HIDDEN) == 0)
        flags |= SHCONTF_INCLUDEHIDDEN;
    if (folder == nullptr || FAILED(folder->EnumObjects(flags, &children)) || children == nullptr)
        return listed;
    PITEMID_CHILD next = nullptr;
    while (children->Next(1, &next, nullptr) == S_OK && next != nullptr) {
        // Owns the id from here on, so it is freed at the end of each round. Clearing next keeps
        // the loop test from seeing the old pointer again.
        ShellMemoryPtr<char> child(next);
        next = nullptr;
        // Goes in as the question and comes back as the answer: only the two bits set here are of
        // interest, and the call replaces them with those that apply.
        ULONG attributes = SFGAO_FOLDER | SFGAO_HASSUBFOLDER;
        PCUITEMID_CHILD one = child.get();
        if (SUCCEEDED(folder->GetAttributesOf(1, &one, &attributes)) &&
            (attributes & SFGAO_FOLDER) != 0) {
            char name[MAX_PATH * 4] = "";
            STRRET display = {};
            if (SUCCEEDED(folder->GetDisplayNameOf(child.get(), SHGDN_INFOLDER, &display)))
                GetDisplayNameText(&display, name, sizeof name);
            // The icon lookup works on full id lists, while the item's data keeps just the child
            // id.
            IdListPtr absolute(ConcatPidls(idList, child.get()));
            int icon = absolute != nullptr ? SmallIconOf(absolute.get()) : 0;
            listed.push_back(Listed{std::make_unique<ItemData>(ItemData{child.get(), name}),
                                    (attributes & SFGAO_HASSUBFOLDER) != 0 ? 1 : 0, icon});
        }
    }
    children->Release();
    return listed;
}

// Sorts by the folder's own order and falls back to names without case when there is no folder or
// it cannot compare. Items without data go last, and two of them count as equal.
int CFolderTreeCtrl::CompareProc(LPARAM first, LPARAM second, LPARAM folderParam) {
    auto* a = reinterpret_cast<const ItemData*>(first);
    auto* b = reinterpret_cast<const ItemData*>(second);
    if (a == nullptr || b == nullptr)
        return a == b ? 0 : a == nullptr ? 1 : -1;
    if (auto* folder = reinterpret_cast<IShellFolder*>(folderParam)) {
        HRESULT order = folder->CompareIDs(0, a->child.c_str(), b->child.c_str());
        // The order is a signed 16-bit number in the low half of the result. A code of 0xFFFF must
        // become -1; without the cast it would be 65535 and turn the order round.
        if (SUCCEEDED(order))
            return static_cast<int16_t>(HRESULT_CODE(order));
    }
    return strcasecmp(a->name.c_str(), b->name.c_str());
}

// The folder is passed as a bare pointer and may be null; it must stay referenced until the call
// returns.
void CFolderTreeCtrl::SortChildren(HTREEITEM item, IShellFolder* folder) {
    TVSORTCB sort = {item, CompareProc, reinterpret_cast<LPARAM>(folder)};
    SortChildrenCB(&sort);
}

// Runs inside the notice that an item is about to expand, so the children are in place before the
// tree opens it. It only adds items, so calling it for an item that is already filled would double
// its children.
void CFolderTreeCtrl::FillItem(HTREEITEM item) {
    IdListPtr idList(GetItemPidl(item, nullptr));
    if (idList == nullptr)
        return;
    IShellFolder* folder = BindToFolder(idList.get());
    SendMessage(WM_SETREDRAW, FALSE);
    int inserted = 0;
    for (Listed& entry : ListSubFolders(folder, idList.get()))
        if (InsertFolder(item, entry) != nullptr)
            ++inserted;
    TVITEM children = {};
    children.mask = TVIF_HANDLE | TVIF_CHILDREN;
    children.hItem = item;
    // Replaces the hint given at insertion with what was really found: an item that promised
    // subfolders but yielded none loses its button.
    children.cChildren = inserted > 0 ? 1 : 0;
    SetItem(&children);
    SortChildren(item, folder);
    SendMessage(WM_SETREDRAW, TRUE);
    if (folder != nullptr)
        folder->Release();
}

// Walks up to the root and then builds the id list downwards. One item without data on the way
// makes the result null, since a list with a missing level would name another folder.
PIDLIST_ABSOLUTE CFolderTreeCtrl::GetItemPidl(HTREEITEM item, PCUITEMID_CHILD append) const {
    std::vector<const ItemData*> chain;
    for (HTREEITEM at = item; at != nullptr; at = GetParentItem(at)) {
        const ItemData* data = DataOf(at);
        if (data == nullptr)
            return nullptr;
        chain.push_back(data);
    }
    if (chain.empty())
        return nullptr;
    // The root is the desktop: its own id list, then one child id per level.
    IdListPtr idList(ILCloneFull(chain.back()->child.c_str()));
    // For an item two levels down the chain holds item, parent, desktop: the desktop starts the
    // list, and the loop appends parent, then item. Each reset frees the shorter list only after
    // the longer one was built from it.
    for (auto it = chain.rbegin() + 1; it != chain.rend() && idList != nullptr; ++it)
        idList.reset(ConcatPidls(idList.get(), (*it)->child.c_str()));
    if (idList != nullptr && append != nullptr)
        idList.reset(ConcatPidls(idList.get(), append));
    return idList.release(); // the caller frees it
}

// With expand, unopened levels on the way are opened, which lists their children at once. Without
// it only items already in the tree can be found, and null means that the folder is not listed
// yet.
HTREEITEM CFolderTreeCtrl::FindItemByPidl(PCIDLIST_ABSOLUTE idList, BOOL expand) {
    HTREEITEM root = GetRootItem();
    if (root == nullptr || idList == nullptr)
        return nullptr;
    if (ILIsDesktop(idList))
        return root;
    // Id lists are plain path strings here, so the search can compare and cut them as text.
    std::string path = idList;
    auto expanded = [&](HTREEITEM item) {
        if (expand && (GetItemState(item, TVIS_EXPANDEDONCE) & TVIS_EXPANDEDONCE) == 0)
            Expand(item, TVE_EXPAND);
    };
    // The desktop holds both the home folder and "/": the place that holds the path most
    // closely is taken, so that a folder in the home folder is found under home.
    expanded(root);
    HTREEITEM item = nullptr;
    size_t best = 0;
    for (HTREEITEM child = GetChildItem(root); child != nullptr;
         child = GetNextSiblingItem(child)) {
        const ItemData* data = DataOf(child);
        if (data != nullptr && PathWithin(path, data->child) && data->child.size() >= best &&
            (item == nullptr || data->child.size() > best)) {
            item = child;
            best = data->child.size();
        }
    }
    if (item == nullptr)
        return nullptr;
    size_t at = best == 1 ? 1 : best + 1; // behind "/" or behind the place's own '/'
    IdListPtr folderId(GetItemPidl(item, nullptr));
    IShellFolder* folder = folderId != nullptr ? BindToFolder(folderId.get()) : nullptr;
    // Takes one path component per round. With "/home/u/docs/a" and the place "/home/u", best is 7
    // and at starts at 8: the first round looks for "docs" and sets at to 13, the second looks for
    // "a" and ends the loop. A path equal to the place skips the loop.
    while (item != nullptr && at < path.size()) {
        size_t end = path.find('/', at);
        std::string name = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? path.size() : end + 1;
        expanded(item);
        HTREEITEM found = nullptr;
        for (HTREEITEM child = GetChildItem(item); child != nullptr;
             child = GetNextSiblingItem(child)) {
            const ItemData* data = DataOf(child);
            // The folder itself compares the ids, so it must always be the parent of the children
            // being looked through; that is why it is bound anew for each level.
            if (data != nullptr && PidlsEqual(folder, data->child.c_str(), name.c_str())) {
                found = child;
                break;
            }
        }
        item = found;
        if (folder != nullptr)
            folder->Release();
        folder = nullptr;
        if (item != nullptr && at < path.size()) {
            IdListPtr next(GetItemPidl(item, nullptr));
            folder = next != nullptr ? BindToFolder(next.get()) : nullptr;
        }
    }
    // Still held when the loop never ran, that is, when the place itself was the folder sought.
    if (folder != nullptr)
        folder->Release();
    return item;
}

// Runs on each change of selection and when a click or returning focus asks for the folder again.
// The watcher follows the item in any case; the list gets a new controller only while no selection
// by program is under way.
void CFolderTreeCtrl::ShowFolderOfItem(HTREEITEM item) {
    if (m_list == nullptr || item == nullptr)
        return;
    IdListPtr idList(GetItemPidl(item, nullptr));
    if (idList == nullptr)
        return;
    const char* path = ILGetPath(idList.get());
    // Without a watcher the list still follows the program's own changes and Refresh.
    if (g_watchEnabled && path != nullptr && path[0] != '\0')
        (void)m_watch.Start(m_hWnd, m_list, path);
    else
        m_watch.Stop();
    if (g_watchSuspended.load() == 0) {
        std::unique_ptr<CFolderController> controller(
            CreateFolderController(FOLDER_CONTROLLER_SHELL));
        // The controller goes to the list with the message, so release() gives up ownership here.
        // If attaching fails, it is deleted on leaving the block.
        if (controller != nullptr && controller->Attach(m_list, m_hWnd, idList.get(), 0))
            ::SendMessage(m_list, UM_SHOW_FOLDER, 0,
                          reinterpret_cast<LPARAM>(controller.release()));
    }
}

// Returns the state now in force. Switching on starts the watcher at once for the selected folder,
// without waiting for the next selection.
BOOL CFolderTreeCtrl::SetWatchEnabled(BOOL on) {
    int wanted = on ? 1 : 0;
    if (wanted == g_watchEnabled)
        return g_watchEnabled;
    g_watchEnabled = wanted;
    if (!wanted) {
        m_watch.Stop();
        return FALSE;
    }
    IdListPtr idList(GetItemPidl(GetSelectedItem(), nullptr));
    const char* path = ILGetPath(idList.get());
    if (path != nullptr && path[0] != '\0')
        (void)m_watch.Start(m_hWnd, m_list, path); // as in ShowFolderOfItem
    return TRUE;
}

// Brings listed items in line with the folders on disk and keeps those that still exist, with
// their data and open state. A null item stands for the root; recursive carries on into the kept
// children.
void CFolderTreeCtrl::RefreshChildren(HTREEITEM item, BOOL recursive) {
    if (item == nullptr)
        item = GetRootItem();
    if (item == nullptr)
        return;
    // Children that were never listed are listed when the item first opens.
    if (ItemHasChildren(item) && (GetItemState(item, TVIS_EXPANDEDONCE) & TVIS_EXPANDEDONCE) == 0)
        return;
    struct Work {
        HTREEITEM item;
        IdListPtr idList;
    };
    std::vector<Work> work;
    work.push_back(Work{item, IdListPtr(GetItemPidl(item, nullptr))});
    SendMessage(WM_SETREDRAW, FALSE);
    // Walks by index because the list grows while it is worked through; parents are therefore
    // brought up to date before their children.
    for (size_t next = 0; next < work.size(); ++next) {
        // Copied out, not referred to: the loop appends to work. The id list itself stays put.
        HTREEITEM folderItem = work[next].item;
        PCIDLIST_ABSOLUTE idList = work[next].idList.get();
        if (idList == nullptr)
            continue;
        IShellFolder* folder = BindToFolder(idList);
        bool openedBefore = (GetItemState(folderItem, TVIS_EXPANDEDONCE) & TVIS_EXPANDEDONCE) != 0;
        struct Current {
            HTREEITEM item;
            ItemData* data;
        };
        std::vector<Current> current;
        int before = 0;
        for (HTREEITEM child = GetChildItem(folderItem); child != nullptr;
             child = GetNextSiblingItem(child), ++before)
            current.push_back(Current{child, DataOf(child)});
        std::vector<Listed> fresh = ListSubFolders(folder, idList);
        auto byName = [](const std::string& a, const std::string& b) {
            return CompareNames(a, b) < 0;
        };
        // Both sides are sorted by the same name order, which the merge below depends on. Items
        // without data come first, so they are removed before any names are compared.
        std::stable_sort(current.begin(), current.end(), [&](const Current& a, const Current& b) {
            if (a.data == nullptr || b.data == nullptr)
                return a.data == nullptr && b.data != nullptr;
            return byName(a.data->name, b.data->name);
        });
        std::stable_sort(fresh.begin(), fresh.end(), [&](const Listed& a, const Listed& b) {
            return byName(a.data->name, b.data->name);
        });
        int inserted = 0, removed = 0;
        size_t c = 0, f = 0;
        // Walks both sorted lists together. With a and c in the tree and a and b on disk, a is
        // kept, b sorts before c and counts as new, and c is then left over and deleted. An
        // exhausted side counts as greater, so the rest of the other side is worked off.
        while (c < current.size() || f < fresh.size()) {
            if (c < current.size() && current[c].data == nullptr) {
                // Deleting an item sends TVN_DELETEITEM, which frees its data: the pointer kept in
                // current is dead from here on, and c moves past it.
                DeleteItem(current[c++].item);
                ++removed;
                continue;
            }
            int order = c == current.size() ? 1
                        : f == fresh.size()
                            ? -1
                            : CompareNames(current[c].data->name, fresh[f].data->name);
            if (order < 0) {
                DeleteItem(current[c++].item);
                ++removed;
            } else if (order > 0) {
                if (openedBefore && InsertFolder(folderItem, fresh[f]) != nullptr)
                    ++inserted;
                ++f;
            } else {
                HTREEITEM child = current[c].item;
                ++c;
                ++f;
                bool childOpened =
                    (GetItemState(child, TVIS_EXPANDEDONCE) & TVIS_EXPANDEDONCE) != 0;
                // A child with a button that was never opened is left out, as its children will be
                // listed fresh when it opens.
                if (recursive && (childOpened || !ItemHasChildren(child)))
                    work.push_back(Work{child, IdListPtr(GetItemPidl(child, nullptr))});
            }
        }
        // New items were appended at the end, and the merge order is by name; this puts them where
        // the folder's own order wants them.
        if (inserted > 0)
            SortChildren(folderItem, folder);
        // Equal numbers leave the count of children as it was. Otherwise, with 2 before, 2 removed
        // and none inserted, the result is 0 and the button goes.
        if (inserted != removed) {
            TVITEM children = {};
            children.mask = TVIF_HANDLE | TVIF_CHILDREN;
            children.hItem = folderItem;
            children.cChildren = before - removed + inserted > 0 ? 1 : 0;
            SetItem(&children);
        }
        if (folder != nullptr)
            folder->Release();
    }
    SendMessage(WM_SETREDRAW, TRUE);
    Invalidate();
}

// Handles the tree's own notices, which the parent hands back. TRUE means handled; other codes
// return FALSE.
BOOL CFolderTreeCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message != WM_NOTIFY)
        return CTreeCtrl::OnChildNotify(message, wParam, lParam, result);
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    // Stays 0, which for TVN_ITEMEXPANDING means that the expansion may go ahead.
    LRESULT answer = 0;
    switch (header->code) {
    case TVN_ITEMEXPANDING: {
        auto* notice = reinterpret_cast<NMTREEVIEW*>(header);
        // Only the first opening fills the item; later ones, and any collapse, leave the children
        // as they are.
        if ((notice->itemNew.state & TVIS_EXPANDEDONCE) == 0 && notice->action == TVE_EXPAND)
            FillItem(notice->itemNew.hItem);
        break;
    }
    case TVN_GETDISPINFO: {
        auto* info = reinterpret_cast<NMTVDISPINFO*>(header);
        if ((info->item.mask & TVIF_TEXT) && info->item.pszText != nullptr &&
            info->item.cchTextMax > 0) {
            auto* data = reinterpret_cast<ItemData*>(info->item.lParam);
            // The parameter is checked against m_data before it is followed, and unknown data
            // gives an empty text. A name too long for the buffer is cut and still terminated.
            const char* name = data != nullptr && m_data.count(data) != 0 ? data->name.c_str() : "";
            snprintf(info->item.pszText, static_cast<size_t>(info->item.cchTextMax), "%s", name);
        }
        break;
    }
    case TVN_DELETEITEM: {
        auto* notice = reinterpret_cast<NMTREEVIEW*>(header);
        // The remembered item must not outlive its handle, or the next focus change would use a
        // deleted item.
        if (notice->itemOld.hItem == m_focusItem)
            m_focusItem = nullptr;
        FreeData(reinterpret_cast<ItemData*>(notice->itemOld.lParam));
        break;
    }
    case TVN_SELCHANGED:
        ShowFolderOfItem(reinterpret_cast<NMTREEVIEW*>(header)->itemNew.hItem);
        break;
    default:
        return FALSE;
    }
    if (result != nullptr)
        *result = answer;
    return TRUE;
}

// Follows the list to a folder it now shows. The controller is only looked at, not taken over, and
// one that belongs to another owner window is ignored.
LRESULT CFolderTreeCtrl::OnShowFolder(WPARAM, LPARAM lParam) {
    auto* controller = reinterpret_cast<CFolderController*>(lParam);
    if (controller == nullptr || controller->GetOwnerWindow() != m_hWnd)
        return 0;
    // Selecting the item below calls ShowFolderOfItem before it returns. Without this the list
    // would be sent a second controller for the folder it already shows.
    SelectionByProgram byProgram;
    HTREEITEM item = FindItemByPidl(controller->GetLocation(), TRUE);
    if (item != nullptr) {
        EnsureVisible(item);
        SelectItem(item);
    }
    return 0;
}

// The parameters choose the folder: lParam 0 means the selected item, wParam 0 makes lParam an id
// list, and otherwise lParam is a controller, heeded only if this tree owns it. The search opens
// nothing, since a folder not listed yet has nothing to refresh.
LRESULT CFolderTreeCtrl::OnRefreshTree(WPARAM wParam, LPARAM lParam) {
    HTREEITEM item = nullptr;
    if (lParam == 0) {
        item = GetSelectedItem();
    } else if (wParam == 0) {
        item = FindItemByPidl(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), FALSE);
    } else {
        auto* controller = reinterpret_cast<CFolderController*>(lParam);
        if (controller->GetOwnerWindow() == m_hWnd)
            item = FindItemByPidl(controller->GetLocation(), FALSE);
    }
    if (item != nullptr) {
        CWaitCursor wait;
        RefreshChildren(item, TRUE);
    }
    return 0;
}

void CFolderTreeCtrl::OnRefreshAll() {
    CWaitCursor wait;
    RefreshChildren(nullptr, TRUE);
}

void CFolderTreeCtrl::OnToggleWatch() {
    SetWatchEnabled(!g_watchEnabled);
}

void CFolderTreeCtrl::OnUpdateToggleWatch(CCmdUI* cmdUI) {
    cmdUI->Enable(TRUE);
    cmdUI->SetCheck(g_watchEnabled ? 1 : 0);
}

void CFolderTreeCtrl::OnDestroy() {
    // The watcher was started with this window's handle, so it stops before the window goes.
    m_watch.Stop();
    if (m_dropRegistered)
        RevokeDragDrop(m_hWnd);
    m_dropRegistered = FALSE;
    CTreeCtrl::OnDestroy();
}

void CFolderTreeCtrl::OnKillFocus(CWnd* next) {
    // Remembered so that OnSetFocus can offer this folder to the list again.
    m_focusItem = GetSelectedItem();
    CTreeCtrl::OnKillFocus(next);
}

void CFolderTreeCtrl::OnSetFocus(CWnd* previous) {
    CTreeCtrl::OnSetFocus(previous);
    // Back in the tree after the list showed something else: the list may want the tree's
    // folder again.
    auto* list = dynamic_cast<CFileListCtrl*>(CWnd::FromHandlePermanent(m_list));
    if (m_focusItem != nullptr && list != nullptr && list->WantsTreeSelection(m_hWnd, m_focusItem))
        ShowFolderOfItem(m_focusItem);
}

// False also when the list shows something that does not come from this tree, even if it is the
// same folder.
bool CFolderTreeCtrl::ListShowsItem(HTREEITEM item) const {
    auto* list = dynamic_cast<CFileListCtrl*>(CWnd::FromHandlePermanent(m_list));
    CFolderController* shown = list != nullptr ? list->GetController() : nullptr;
    if (shown == nullptr || shown->GetOwnerWindow() != m_hWnd)
        return false;
    IdListPtr idList(GetItemPidl(item, nullptr));
    return idList != nullptr && PidlsEqual(nullptr, shown->GetLocation(), idList.get());
}

void CFolderTreeCtrl::OnLButtonDown(UINT flags, CPoint point) {
    // Read before the base class handles the click, as that may change the selection. A changed
    // selection has already shown its folder through TVN_SELCHANGED, and comparing the two below
    // avoids showing it twice.
    HTREEITEM selected = GetSelectedItem();
    CTreeCtrl::OnLButtonDown(flags, point);
    // A click on the item that was selected and stays so changes nothing in the tree, while the
    // list may show another place by now (after Back, an organizer view, a search, an archive):
    // the folder comes back, as a click on it asks.
    TVHITTESTINFO hit = {};
    hit.pt = point;
    // The toolkit's rows take a click anywhere beside their button.
    if (selected != nullptr && HitTest(&hit) == selected &&
        (hit.flags & (TVHT_ONITEM | TVHT_ONITEMRIGHT)) != 0 && GetSelectedItem() == selected &&
        !ListShowsItem(selected))
        ShowFolderOfItem(selected);
}

IMPLEMENT_DYNAMIC(CFolderTreePane, CDockablePane)

BEGIN_MESSAGE_MAP(CFolderTreePane, CDockablePane)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_SETFOCUS()
END_MESSAGE_MAP()

CFolderTreePane::CFolderTreePane(HWND list) {
    // Must happen before the window is created: the tree selects its root while being made, and
    // without a list window that selection would show nothing.
    m_tree.SetListWindow(list);
}

int CFolderTreePane::OnCreate(LPCREATESTRUCT create) {
    if (CDockablePane::OnCreate(create) == -1)
        return -1;
    // The tree starts without a size and gets one from OnSize. A failed creation returns -1, which
    // makes the pane's own creation fail as well.
    RECT none = {0, 0, 0, 0};
    return m_tree.Create(WS_CHILD | WS_VISIBLE, none, this, kTreeId) ? 0 : -1;
}

void CFolderTreePane::OnSize(UINT type, int cx, int cy) {
    CDockablePane::OnSize(type, cx, cy);
    // A size message can come while the tree has no window yet. Negative sizes are raised to 0.
    if (m_tree.m_hWnd != nullptr)
        m_tree.SetWindowPos(nullptr, 0, 0, std::max(cx, 0), std::max(cy, 0),
                            SWP_NOZORDER | SWP_NOACTIVATE);
}

void CFolderTreePane::OnSetFocus(CWnd* previous) {
    CDockablePane::OnSetFocus(previous);
    // The pane has nothing to do with the keyboard itself, so the focus moves on to the tree,
    // whose OnSetFocus may then show its folder again.
    if (m_tree.m_hWnd != nullptr)
        m_tree.SetFocus();
}
