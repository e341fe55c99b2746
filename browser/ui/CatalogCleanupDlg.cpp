/*
 * Shows the catalogued folders as a tree with tick boxes and deletes the catalogue rows of the
 * ticked ones on OK. The tree reads one level at a time: the dialog fills the top level, and each
 * further level is read when its parent is first expanded. Every inserted item carries a pointer
 * to a record owned by the tree's m_records, which supplies its text, path and row id until the
 * control reports the item deleted. The connection must be set before the first fill, and
 * CATALOG_LOCK is held only while a level is read.
 */
#include "browser/ui/CatalogCleanupDlg.h"

#include "browser/Catalog.h"
#include "browser/CatalogFolderLevel.h"
#include "browser/ui/FileOperationUi.h"
#include "browser/ui/FolderController.h"
#include "browser/ui/ShellHelpers.h"
#include "core/AppServices.h"
#include "platform/framework/DataExchange.h"
#include "platform/framework/ShellFileInfo.h"
#include "platform/framework/WinApp.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinResource.h"
#include "resources/ResourceIds.h"

#include <cstring>
#include <new>
#include <vector>

BEGIN_MESSAGE_MAP(CCatalogFolderTreeCtrl, CTreeCtrl)
ON_WM_LBUTTONDOWN()
ON_WM_KEYDOWN()
END_MESSAGE_MAP()

CCatalogFolderTreeCtrl::~CCatalogFolderTreeCtrl() = default;

// The item data counts only if m_records still holds that pointer. The lookup compares addresses
// and reads nothing through the pointer, so a stale value gives null.
const CCatalogFolderTreeCtrl::ItemRecord* CCatalogFolderTreeCtrl::RecordOf(HTREEITEM item) const {
    if (item == nullptr || item == TVI_ROOT)
        return nullptr;
    auto* record = reinterpret_cast<ItemRecord*>(GetItemData(item));
    return record != nullptr && m_records.count(record) != 0 ? record : nullptr;
}

// The returned text belongs to the record and is valid only as long as the item exists.
const char* CCatalogFolderTreeCtrl::PathOf(HTREEITEM item) const {
    const ItemRecord* record = RecordOf(item);
    return record != nullptr ? record->path.c_str() : nullptr;
}

// The state image index sits in bits 12 to 15 of the item state: 0x3000 gives 3.
UINT CCatalogFolderTreeCtrl::GetStateIndex(HTREEITEM item) const {
    return (GetItemState(item, TVIS_STATEIMAGEMASK) & TVIS_STATEIMAGEMASK) >> 12;
}

void CCatalogFolderTreeCtrl::ToggleCheck(HTREEITEM item) {
    if (item == nullptr)
        return;
    TVITEM change = {};
    change.mask = TVIF_HANDLE | TVIF_STATE;
    change.hItem = item;
    change.stateMask = TVIS_STATEIMAGEMASK;
    // The exclusive or flips the tick alone; the exists or missing part of the index stays as it
    // was.
    change.state = INDEXTOSTATEIMAGEMASK(GetStateIndex(item) ^ CATALOG_TREE_CHECKED);
    SetItem(&change);
}

// Reads one level of folders and appends it below the parent; null or TVI_ROOT means the top
// level. It does not look for children already there, so a second call for the same parent would
// double them. The result is the number inserted, which is lower than the number read when memory
// or an insertion fails.
int CCatalogFolderTreeCtrl::FillChildren(HTREEITEM parent) {
    if (m_connection == nullptr)
        return 0;
    int64_t parentId = -1;
    const char* parentPath = nullptr;
    UINT checked = 0;
    if (parent != nullptr && parent != TVI_ROOT) {
        const ItemRecord* record = RecordOf(parent);
        if (record == nullptr)
            return 0;
        parentId = record->rowId;
        parentPath = record->path.c_str();
        // New children take over the parent's tick as it is now; later changes to the parent do
        // not reach them.
        checked = GetStateIndex(parent) & CATALOG_TREE_CHECKED;
    } else {
        parent = TVI_ROOT;
    }
    std::vector<CatalogFolderEntry> entries;
    {
        // The lock ends with this block, so the icon lookups and insertions below do not hold up
        // other users of the catalogue.
        CriticalSectionLock lock(&CATALOG_LOCK);
        // A level that fails part-way keeps the entries read before the failure.
        (void)ReadCatalogFolderLevel(&entries, m_connection, parentId, parentPath);
    }
    // Drawing is off while items are added. Both early exits from the loop only break, so that
    // drawing is turned on again below.
    SendMessage(WM_SETREDRAW, FALSE);
    int inserted = 0;
    for (const CatalogFolderEntry& entry : entries) {
        std::unique_ptr<ItemRecord> owned(
            new (std::nothrow) ItemRecord{entry.rowId, entry.nameOffset, entry.path});
        if (owned == nullptr)
            break;
        ItemRecord* record = owned.get();
        UINT index = checked;
        // Only top-level entries show whether they exist; deeper ones carry just the tick.
        if (parentId == -1)
            index |= entry.exists ? CATALOG_TREE_EXISTS : CATALOG_TREE_MISSING;
        SHFILEINFO info = {};
        SHGetFileInfo(entry.path.c_str(), 0, &info, sizeof info,
                      SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
        TVINSERTSTRUCT insert = {};
        insert.hParent = parent;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask =
            TVIF_TEXT | TVIF_PARAM | TVIF_STATE | TVIF_CHILDREN | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        // The control stores no text and asks for it through TVN_GETDISPINFO, answered in
        // OnChildNotify from the record.
        insert.item.pszText = LPSTR_TEXTCALLBACK;
        insert.item.lParam = reinterpret_cast<LPARAM>(record);
        insert.item.state = INDEXTOSTATEIMAGEMASK(index);
        insert.item.stateMask = TVIS_STATEIMAGEMASK;
        // This gives the item its expand button although its children have not been read yet.
        insert.item.cChildren = entry.hasChildren ? 1 : 0;
        insert.item.iImage = insert.item.iSelectedImage = info.iIcon;
        // The tree asks for the item's text while it inserts it: the record is known by then.
        m_records.emplace(record, std::move(owned));
        if (InsertItem(&insert) == nullptr) {
            m_records.erase(record);
            break;
        }
        ++inserted;
    }
    SendMessage(WM_SETREDRAW, TRUE);
    Invalidate();
    UpdateWindow();
    return inserted;
}

// Collects the topmost ticked folders, level by level. A ticked folder is added and not descended
// into, so with /a and /a/b both ticked only /a is listed, and a tick removed below a ticked
// folder has no effect. On failure the paths added so far stay in the list.
uint32_t CCatalogFolderTreeCtrl::GetCheckedPaths(StringList* paths) const {
    if (paths == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::vector<HTREEITEM> work;
    try {
        work.reserve(256);
        work.push_back(nullptr);
        // The vector is both queue and history: it grows during the loop, so it is walked by
        // index, since an iterator would not survive a reallocation. The null entry stands for the
        // root.
        for (size_t i = 0; i < work.size(); ++i) {
            for (HTREEITEM child = GetChildItem(work[i] != nullptr ? work[i] : TVI_ROOT);
                 child != nullptr; child = GetNextSiblingItem(child)) {
                const ItemRecord* record = RecordOf(child);
                if ((GetStateIndex(child) & CATALOG_TREE_CHECKED) && record != nullptr) {
                    if (paths->Insert(-1, record->path.c_str()) < 0)
                        return ERROR_NOT_ENOUGH_MEMORY;
                } else {
                    work.push_back(child);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return 0;
}

// Handles the tree's own notifications, handed back to it by its parent. TRUE with a result of 0
// marks one as dealt with, and a result of 0 also lets an expansion go ahead; FALSE leaves the
// others to their usual handling.
BOOL CCatalogFolderTreeCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam,
                                           LRESULT* result) {
    if (message != WM_NOTIFY)
        return CTreeCtrl::OnChildNotify(message, wParam, lParam, result);
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header == nullptr || header->hwndFrom != m_hWnd)
        return FALSE;
    switch (header->code) {
    case TVN_GETDISPINFO: {
        auto* info = reinterpret_cast<NMTVDISPINFO*>(lParam);
        if ((info->item.mask & TVIF_TEXT) && info->item.pszText != nullptr &&
            info->item.cchTextMax > 0) {
            auto* record = reinterpret_cast<ItemRecord*>(info->item.lParam);
            // Only the folder's own name is shown: for /media/photos with a name offset of 7 that
            // is photos.
            const char* text = record != nullptr && m_records.count(record) != 0
                                   ? record->path.c_str() + record->nameOffset
                                   : "";
            // strncpy adds no terminator when the text fills the space, so the last byte is set
            // separately.
            std::strncpy(info->item.pszText, text, static_cast<size_t>(info->item.cchTextMax) - 1);
            info->item.pszText[info->item.cchTextMax - 1] = '\0';
        }
        break;
    }
    case TVN_DELETEITEM: {
        auto* notice = reinterpret_cast<NMTREEVIEW*>(lParam);
        // Erasing the entry frees the record, so pointers obtained from PathOf or RecordOf for
        // this item end here.
        m_records.erase(reinterpret_cast<const ItemRecord*>(notice->itemOld.lParam));
        break;
    }
    case TVN_ITEMEXPANDING: {
        auto* notice = reinterpret_cast<NMTREEVIEW*>(lParam);
        // TVIS_EXPANDEDONCE limits the fill to the first expansion; opening the folder again shows
        // the items already present.
        if (notice->action == TVE_EXPAND && (notice->itemNew.state & TVIS_EXPANDEDONCE) == 0)
            FillChildren(notice->itemNew.hItem);
        break;
    }
    default:
        return FALSE;
    }
    if (result != nullptr)
        *result = 0;
    return TRUE;
}

void CCatalogFolderTreeCtrl::OnLButtonDown(UINT, CPoint point) {
    TVHITTESTINFO info = {point, 0, nullptr};
    HTREEITEM item = HitTest(&info);
    if (item != nullptr && (info.flags & TVHT_ONITEMSTATEICON)) {
        // The click ticks the item and does not move the selection.
        ToggleCheck(item);
        return;
    }
    Default();
}

void CCatalogFolderTreeCtrl::OnKeyDown(UINT key, UINT, UINT) {
    if (key == VK_SPACE) {
        // Without a selection the item is null, which ToggleCheck ignores.
        ToggleCheck(GetSelectedItem());
        return;
    }
    Default();
}

CCatalogCleanupDlg::CCatalogCleanupDlg(CWnd* parent, sqlite3* connection)
    : CDialog(IDD_CATALOG_CLEANUP, parent),
      m_connection(connection != nullptr ? connection : GetAppCatalog()) {}

void CCatalogCleanupDlg::DoDataExchange(CDataExchange* dx) {
    // Ties m_tree to the dialog's control; this has to happen before OnInitDialog uses the tree.
    DDX_Control(dx, IDC_CATALOG_FOLDER_TREE, m_tree);
}

BOOL CCatalogCleanupDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (HIMAGELIST system = GetSystemImageList(TRUE))
        m_tree.SetImageList(system);
    const ResBlob* strip = FindBlobResource(AfxGetResourceHandle(), RES_BITMAP, IDB_CATALOG_STATES);
    // The state images are made only once. If the strip is absent or AddStrip returns 0, the list
    // is deleted again, and the test below then closes the dialog.
    if (m_states.GetSafeHandle() == nullptr &&
        m_states.Create(15, 16, ILC_COLOR24 | ILC_MASK, 12, 0) &&
        (strip == nullptr || m_states.AddStrip(strip->data, strip->size, RGB(255, 0, 255)) == 0))
        m_states.DeleteImageList();
    // Without the tree or its state images no tick could be shown, so the dialog ends as
    // cancelled.
    if (m_tree.m_hWnd == nullptr || m_states.GetSafeHandle() == nullptr) {
        EndDialog(IDCANCEL);
        return TRUE;
    }
    m_tree.SendMessage(TVM_SETIMAGELIST, TVSIL_STATE,
                       reinterpret_cast<LPARAM>(m_states.GetSafeHandle()));
    // FillChildren returns 0 without a connection, so this comes first.
    m_tree.SetConnection(m_connection);
    m_tree.FillChildren(nullptr);
    if (CWnd* ok = GetDlgItem(IDOK))
        ok->EnableWindow(m_tree.GetCount() > 0);
    return TRUE;
}

void CCatalogCleanupDlg::OnOK() {
    StringList paths;
    paths.Init(1024, 10);
    // With nothing ticked, or a list that could not be completed, nothing is deleted and the
    // dialog stays open; a partial list is never passed on.
    if (m_tree.GetCheckedPaths(&paths) != 0 || paths.count == 0)
        return;
    m_lastResult = DeleteCatalogRows(m_hWnd, m_connection, paths.buffer, nullptr);
}
