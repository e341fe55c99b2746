/*
 * Shows the catalogue's categories and the ratings in one tree and turns selections, menu commands
 * and drops into views and catalogue changes. Init reads the rows and builds the items; a category
 * item points to a record owned by m_data, which TVN_DELETEITEM frees together with the remembered
 * handles. Changes are written to the catalogue first, and the tree follows on success, often
 * through RefreshCategoryItems. Selecting an item sends the file list a controller for its files.
 * A category drag carries a tree id and a serial, which are compared before m_draggedItem is used.
 */
#include "browser/ui/OrganizerTreeCtrl.h"

#include "browser/Catalog.h"
#include "browser/CatalogRecords.h"
#include "browser/CatalogStatement.h"
#include "browser/DropObjects.h"
#include "browser/OrganizerLinks.h"
#include "browser/ui/CatalogFolderController.h"
#include "browser/ui/CategoryDlg.h"
#include "browser/ui/FileListCtrl.h"
#include "browser/ui/FolderDropTarget.h"
#include "browser/ui/OrganizerJob.h"
#include "core/ui/GdiHelpers.h"
#include "platform/framework/ContextMenuManager.h"
#include "platform/framework/FrameWnd.h"
#include "platform/framework/OleDragDrop.h"
#include "platform/framework/PopupMenuWatch.h"
#include "platform/framework/WinApp.h"
#include "platform/win32/WinGlobalMemory.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <vector>

namespace {

// Init's result when an item or its record cannot be made, as opposed to the errors that come from
// reading the catalogue.
constexpr uint32_t kItemsNotMade = 0x2000119B;

// The resource ids of the icons, by their index in the list: 0 to 5 the ratings "1" to "5"
// and the unrated item, 6 on the categories'.
constexpr UINT kOrganizerIconIds[ORGANIZER_ICON_COUNT] = {
    240, 236, 237, 238, 239, 235, 234, 225, 232, 233, 247, 226, 228,
    227, 229, 230, 231, 241, 242, 243, 244, 245, 246, 248, 249};

// Starts at 1 because a tree id of 0 means none: GetData and IsOwnDrag both refuse it.
std::atomic<uint32_t> g_nextTreeId{1};
// While this is null, OnContextMenu calls the tree's own OnContextMenuClosed; a handler set here
// is called in its place.
OrganizerMenuClosedFn g_menuClosed = nullptr;

std::string LoadText(UINT id) {
    std::string text;
    AfxLoadString(id, text);
    return text;
}

// The file list's selected file-system paths, or empty.
std::string SelectedPaths(HWND list) {
    std::unique_ptr<char, FreeDeleter> paths(GetSelectedPaths(list));
    if (paths == nullptr)
        return std::string();
    const char* end = paths.get();
    // The list is a run of zero-terminated paths closed by an empty one. For "C:\a" and "C:\b" the
    // walk stops at offset 10 and 11 bytes are copied, so the closing zero goes into the string
    // and callers can pass its data() on as a list.
    while (*end != '\0')
        end += std::strlen(end) + 1;
    return std::string(paths.get(), static_cast<size_t>(end - paths.get()) + 1);
}

// The header items' gradient in each colour style of the look.
void HeaderColors(COLORREF* from, COLORREF* to, COLORREF* text) {
    switch (CMFCVisualManagerOffice2007::GetStyle()) {
    case CMFCVisualManagerOffice2007::Office2007_ObsidianBlack:
        *from = RGB(118, 118, 118);
        *to = RGB(61, 61, 61);
        *text = RGB(255, 255, 255);
        break;
    case CMFCVisualManagerOffice2007::Office2007_Aqua:
        *from = RGB(220, 236, 248);
        *to = RGB(160, 196, 226);
        *text = RGB(21, 66, 139);
        break;
    case CMFCVisualManagerOffice2007::Office2007_Silver:
        *from = RGB(242, 244, 247);
        *to = RGB(196, 202, 213);
        *text = RGB(76, 83, 92);
        break;
    default:
        *from = RGB(227, 239, 255);
        *to = RGB(175, 210, 255);
        *text = RGB(21, 66, 139);
        break;
    }
}

} // namespace

CLIPFORMAT OrganizerClipboardFormat() {
    // Registered at the first call and kept in the static, so later calls compare against the same
    // number without asking the system again.
    static const CLIPFORMAT format =
        static_cast<CLIPFORMAT>(RegisterClipboardFormat(ORGANIZER_FORMAT_NAME));
    return format;
}

void SetOrganizerMenuClosedHandler(OrganizerMenuClosedFn handler) {
    g_menuClosed = handler;
}

// ---------------------------------------------------------------------------------------------
// The drag data object.

COrganizerDataObject::COrganizerDataObject(uint32_t treeId, uint32_t dragSerial)
    : m_block{treeId, dragSerial} {}

// Hands out a copy of the block in a new global memory block. With either id still 0 it refuses,
// so a receiver does not get a block that belongs to no drag.
HRESULT COrganizerDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
    if (format == nullptr || medium == nullptr || format->cfFormat != OrganizerClipboardFormat() ||
        (format->tymed & TYMED_HGLOBAL) == 0 || m_block.treeId == 0 || m_block.dragSerial == 0)
        return E_INVALIDARG;
    // The guard owns the memory until Release below, so a failed lock frees it on the way out.
    GlobalMemoryGuard block(GlobalAlloc(GMEM_MOVEABLE, sizeof m_block));
    void* bytes = block ? GlobalLock(block.Get()) : nullptr;
    if (bytes == nullptr)
        return E_OUTOFMEMORY;
    std::memcpy(bytes, &m_block, sizeof m_block);
    GlobalUnlock(block.Get());
    medium->tymed = TYMED_HGLOBAL;
    // From here the memory belongs to the medium; with pUnkForRelease null, the receiver frees it
    // through ReleaseStgMedium.
    medium->hGlobal = block.Release();
    medium->pUnkForRelease = nullptr;
    return S_OK;
}

HRESULT COrganizerDataObject::GetDataHere(FORMATETC*, STGMEDIUM*) {
    return E_NOTIMPL;
}

// S_FALSE counts as a success code, so callers have to compare with S_OK, as AcceptedFormatOf
// does; SUCCEEDED would take a refused format for an accepted one.
HRESULT COrganizerDataObject::QueryGetData(FORMATETC* format) {
    return format != nullptr && format->cfFormat == OrganizerClipboardFormat() &&
                   (format->tymed & TYMED_HGLOBAL) != 0
               ? S_OK
               : S_FALSE;
}

// Answers that the format asked for is already the canonical one; COM then expects ptd in the
// output to be null.
HRESULT COrganizerDataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* canonical) {
    if (canonical != nullptr)
        canonical->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
}

HRESULT COrganizerDataObject::SetData(FORMATETC*, STGMEDIUM*, BOOL) {
    return E_NOTIMPL;
}

HRESULT COrganizerDataObject::EnumFormatEtc(DWORD, IEnumFORMATETC** enumerator) {
    if (enumerator == nullptr)
        return E_INVALIDARG;
    // The one format offered; AcceptedFormatOf reads this enumerator to recognise a category drag.
    FORMATETC format = {OrganizerClipboardFormat(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    return CreateFormatEtcEnumerator(enumerator, &format, 1);
}

HRESULT COrganizerDataObject::DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD* connection) {
    if (connection != nullptr)
        *connection = 0;
    return E_NOTIMPL;
}

HRESULT COrganizerDataObject::DUnadvise(DWORD) {
    return OLE_E_NOCONNECTION;
}

HRESULT COrganizerDataObject::EnumDAdvise(IEnumSTATDATA** enumerator) {
    if (enumerator != nullptr)
        *enumerator = nullptr;
    return OLE_E_ADVISENOTSUPPORTED;
}

// ---------------------------------------------------------------------------------------------
// The drop target forwards to the tree.

HRESULT COrganizerDropTarget::DragEnter(IDataObject* data, DWORD keyState, POINTL point,
                                        DWORD* effect) {
    return m_tree->OnDragEnter(data, keyState, point, effect);
}

HRESULT COrganizerDropTarget::DragOver(DWORD keyState, POINTL point, DWORD* effect) {
    return m_tree->OnDragOver(keyState, point, effect);
}

HRESULT COrganizerDropTarget::DragLeave() {
    return m_tree->OnDragLeave();
}

HRESULT COrganizerDropTarget::Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) {
    return m_tree->OnDrop(data, keyState, point, effect);
}

// ---------------------------------------------------------------------------------------------
// The tree.

IMPLEMENT_DYNAMIC(COrganizerTreeCtrl, CTreeCtrl)

BEGIN_MESSAGE_MAP(COrganizerTreeCtrl, CTreeCtrl)
ON_MESSAGE(WM_CONTEXTMENU, OnContextMenu)
ON_MESSAGE(UM_SHOW_FOLDER, OnShowFolder)
ON_WM_TIMER()
ON_WM_DESTROY()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
ON_WM_LBUTTONDOWN()
ON_WM_SIZE()
ON_COMMAND(ID_ORGANIZER_LINK, OnLink)
ON_COMMAND(ID_ORGANIZER_UNLINK, OnUnlink)
ON_COMMAND(ID_ORGANIZER_NEW, OnNew)
ON_COMMAND(ID_ORGANIZER_PROPERTIES, OnProperties)
ON_COMMAND(ID_ORGANIZER_CUT, OnCut)
ON_COMMAND(ID_ORGANIZER_COPY, OnCopy)
ON_COMMAND(ID_ORGANIZER_PASTE, OnPaste)
ON_COMMAND(ID_ORGANIZER_DELETE, OnDelete)
ON_COMMAND(ID_ORGANIZER_SET_RATING, OnSetRating)
ON_COMMAND(ID_ORGANIZER_CLEAR_RATING, OnClearRating)
ON_UPDATE_COMMAND_UI(ID_ORGANIZER_LINK, OnUpdateLink)
ON_UPDATE_COMMAND_UI(ID_ORGANIZER_UNLINK, OnUpdateLink)
ON_UPDATE_COMMAND_UI(ID_ORGANIZER_NEW, OnUpdateNew)
ON_UPDATE_COMMAND_UI(ID_ORGANIZER_PROPERTIES, OnUpdateCategoryCommand)
ON_UPDATE_COMMAND_UI(ID_ORGANIZER_CUT, OnUpdateCategoryCommand)
ON_UPDATE_COMMAND_UI(ID_ORGANIZER_COPY, OnUpdateCategoryCommand)
ON_UPDATE_COMMAND_UI(ID_ORGANIZER_DELETE, OnUpdateCategoryCommand)
ON_UPDATE_COMMAND_UI(ID_ORGANIZER_PASTE, OnUpdatePaste)
ON_UPDATE_COMMAND_UI(ID_ORGANIZER_SET_RATING, OnUpdateSetRating)
ON_UPDATE_COMMAND_UI(ID_ORGANIZER_CLEAR_RATING, OnUpdateClearRating)
END_MESSAGE_MAP()

COrganizerTreeCtrl::COrganizerTreeCtrl(HWND fileList) : m_fileList(fileList) {}

COrganizerTreeCtrl::~COrganizerTreeCtrl() = default;

// The item's parameter is trusted as a record pointer only when m_data knows it. The two headings
// and the rating items are inserted without a parameter, so they give null here, and callers use
// that to tell them from categories.
const CategoryItemData* COrganizerTreeCtrl::DataOf(HTREEITEM item) const {
    if (item == nullptr)
        return nullptr;
    auto* data = reinterpret_cast<CategoryItemData*>(GetItemData(item));
    return data != nullptr && m_data.count(data) != 0 ? data : nullptr;
}

// Comparing the result with m_categoriesRoot or m_ratingsRoot tells which half of the tree an item
// is in; a heading returns itself.
HTREEITEM COrganizerTreeCtrl::TopLevelOf(HTREEITEM item) const {
    if (item == nullptr)
        return nullptr;
    for (HTREEITEM parent = GetParentItem(item); parent != nullptr; parent = GetParentItem(item))
        item = parent;
    return item;
}

// The rating is read back from the text that Init gave the item: "4" gives 4, and a text that does
// not begin with a digit gives 0.
int COrganizerTreeCtrl::RatingOf(HTREEITEM item) const {
    if (item == nullptr)
        return 0;
    std::string text = GetItemText(item);
    return !text.empty() && text[0] >= '0' && text[0] <= '9' ? text[0] - '0' : 0;
}

// Returns -1 for an item without a record. This is also the parent id of top-level categories, so
// the categories heading can serve as a target or parent without a special case.
int64_t COrganizerTreeCtrl::RowIdOf(HTREEITEM item) const {
    const CategoryItemData* data = DataOf(item);
    return data != nullptr ? data->rowId : -1;
}

// False for the heading itself, which has no row and so must not be deleted, dragged, cut or
// edited.
BOOL COrganizerTreeCtrl::IsCategory(HTREEITEM item) const {
    return item != nullptr && item != m_categoriesRoot && TopLevelOf(item) == m_categoriesRoot;
}

// An item counts as within itself, so the paste and drop tests built on this refuse the source as
// well as everything below it.
BOOL COrganizerTreeCtrl::IsWithin(HTREEITEM item, HTREEITEM ancestor) const {
    for (HTREEITEM at = item; at != nullptr; at = GetParentItem(at))
        if (at == ancestor)
            return TRUE;
    return FALSE;
}

HTREEITEM COrganizerTreeCtrl::InsertCategoryItem(HTREEITEM parent,
                                                 std::unique_ptr<CategoryItemData> owned) {
    // Callers pass the result of a non-throwing new unchecked: a failed allocation arrives as null
    // and is reported like a failed insertion.
    if (owned == nullptr)
        return nullptr;
    // The tree asks for the item's text while it inserts it: the data is known by then.
    CategoryItemData* data = owned.get();
    // The raw pointer was taken beforehand because owned is empty after the move; it serves as the
    // key in m_data and as the item's parameter.
    m_data.emplace(data, std::move(owned));
    TVINSERTSTRUCT insert = {};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    // The tree keeps no text of its own for a category: it asks through TVN_GETDISPINFO, which
    // answers from the record.
    insert.item.pszText = LPSTR_TEXTCALLBACK;
    insert.item.iImage = data->icon;
    insert.item.iSelectedImage = data->icon;
    insert.item.lParam = reinterpret_cast<LPARAM>(data);
    HTREEITEM item = InsertItem(&insert);
    // Without an item no TVN_DELETEITEM will come for this record, so it has to be freed here.
    if (item == nullptr)
        m_data.erase(data);
    return item;
}

// Sets no item parameter, which is what makes DataOf return null for these items. The control
// copies the text during the call, so a temporary string will do.
HTREEITEM COrganizerTreeCtrl::InsertFixedItem(HTREEITEM parent, const std::string& text,
                                              int image) {
    TVINSERTSTRUCT insert = {};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    insert.item.pszText = const_cast<LPSTR>(text.c_str());
    insert.item.iImage = image;
    insert.item.iSelectedImage = image;
    return InsertItem(&insert);
}

// Accepts null, so callers can clear the state of a remembered item without testing whether there
// is one.
void COrganizerTreeCtrl::SetItemStateBits(HTREEITEM item, UINT state, UINT mask) {
    if (item == nullptr)
        return;
    TVITEM change = {};
    change.mask = TVIF_HANDLE | TVIF_STATE;
    change.hItem = item;
    change.state = state;
    change.stateMask = mask;
    SetItem(&change);
}

// Sorts the direct children by their text; deeper levels get sorted when they are opened
// themselves.
void COrganizerTreeCtrl::SortCategoryChildren(HTREEITEM item) {
    SendMessage(TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(item));
}

uint32_t COrganizerTreeCtrl::Init(sqlite3* connection) {
    // The stages below run while result is 0, so a failure in one skips the rest and reaches the
    // single clean-up near the end, which removes a half-built tree.
    if (connection == nullptr)
        return ERR_CATEGORY_NO_CATALOG;
    OrganizerClipboardFormat();
    // An image list from an earlier call is kept, so the icons are loaded once.
    if (m_icons.GetSafeHandle() == nullptr &&
        m_icons.Create(16, 16, ILC_COLOR32 | ILC_MASK, ORGANIZER_ICON_COUNT, 0)) {
        for (UINT id : kOrganizerIconIds) {
            HICON icon = LoadIcon(AfxGetResourceHandle(), MAKEINTRESOURCE(id));
            int added = icon != nullptr ? m_icons.Add(icon) : -1;
            if (icon != nullptr)
                DestroyIcon(icon);
            if (added < 0) {
                // A list missing one icon would show the wrong ones: none at all then.
                m_icons.DeleteImageList();
                break;
            }
        }
    }
    if (m_icons.GetSafeHandle() != nullptr)
        SetImageList(m_icons.GetSafeHandle());

    uint32_t result = 0;
    std::vector<std::unique_ptr<CategoryItemData>> records;
    m_categoriesRoot = InsertFixedItem(TVI_ROOT, LoadText(IDS_CATEGORIES_ROOT), 0);
    if (m_categoriesRoot == nullptr)
        result = kItemsNotMade;
    if (result == 0) {
        // The lock covers the reading alone: the rows are collected in records, and the tree is
        // filled after the lock is released.
        CriticalSectionLock lock(&CATALOG_LOCK);
        CatalogStatement select;
        if (select.Prepare(connection, "SELECT ROWID,pid,icon,name FROM qzCategory") != 0) {
            result = CatalogError(sqlite3_errcode(connection));
        } else {
            TextConvertBuffer text = {};
            int rc;
            while ((rc = select.Step()) == SQLITE_ROW) {
                const auto* name =
                    reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 3));
                // The converted text is copied into the record before the buffer serves the next
                // row. A null column and a failed conversion both give an empty name.
                const char* ansi = Utf8ToAnsi(&text, name != nullptr ? name : "");
                std::unique_ptr<CategoryItemData> data(new (std::nothrow) CategoryItemData{
                    select.ColumnInt64(0), select.ColumnInt64(1),
                    sqlite3_column_int(select.get(), 2), ansi != nullptr ? ansi : ""});
                if (data == nullptr) {
                    result = kItemsNotMade;
                    break;
                }
                records.push_back(std::move(data));
            }
            // The loop also ends when a step fails; just SQLITE_DONE means that the last row was
            // read.
            if (result == 0 && rc != SQLITE_DONE)
                result = CatalogError(rc);
            FreeTextConvertBuffer(&text);
        }
    }
    if (result == 0) {
        // Sorting by parent puts the children of one row side by side, where a binary search finds
        // them; the stable sort keeps the rows of one parent in the order they were read.
        std::stable_sort(
            records.begin(), records.end(),
            [](const std::unique_ptr<CategoryItemData>& a,
               const std::unique_ptr<CategoryItemData>& b) { return a->parentId < b->parentId; });
        // The records move into the tree one by one: their parents are looked up here.
        std::vector<int64_t> parentIds(records.size());
        for (size_t i = 0; i < records.size(); ++i)
            parentIds[i] = records[i]->parentId;
        // Breadth first from the top level: a row is reached only through its parent, so rows
        // of a circle or below a missing parent are never reached.
        std::deque<std::pair<int64_t, HTREEITEM>> queue = {{-1, m_categoriesRoot}};
        size_t inserted = 0;
        std::vector<bool> taken(records.size(), false);
        while (!queue.empty() && result == 0) {
            auto [parentId, parentItem] = queue.front();
            queue.pop_front();
            // With the parent ids -1, -1, 3 and 7, a search for 3 starts at index 2, and the loop
            // ends there because the next id is 7. A row without children finds no equal id and
            // inserts nothing.
            auto first = std::lower_bound(parentIds.begin(), parentIds.end(), parentId);
            for (auto it = first; it != parentIds.end() && *it == parentId; ++it) {
                size_t index = static_cast<size_t>(it - parentIds.begin());
                // The record of a taken row has already been moved out, so a second visit would
                // pass null and be mistaken for lack of memory.
                if (taken[index])
                    continue;
                taken[index] = true;
                int64_t rowId = records[index]->rowId;
                HTREEITEM item = InsertCategoryItem(parentItem, std::move(records[index]));
                if (item == nullptr) {
                    result = kItemsNotMade;
                    break;
                }
                ++inserted;
                // Queued with its new item, so the children of this row are inserted under it when
                // its turn comes.
                queue.emplace_back(rowId, item);
            }
        }
        // Fewer items than rows means that some were not reachable. Two rows that name each other
        // as parent are an example: the queue starts at -1 and meets neither, and the whole build
        // fails instead of showing part of the categories.
        if (result == 0 && inserted != records.size())
            result = ERR_CATEGORY_NO_CATALOG;
    }
    // Rows never reached go with the records.
    records.clear();
    if (result == 0) {
        m_ratingsRoot = InsertFixedItem(TVI_ROOT, LoadText(IDS_RATINGS_ROOT), 0);
        // Steps 0 to 4 make the items "1" to "5" and step 5 the unrated one, with the step as the
        // icon index. The digit must stay the first character, since RatingOf reads the rating
        // from it.
        for (int i = 0; i < 6 && m_ratingsRoot != nullptr; ++i) {
            HTREEITEM item = InsertFixedItem(
                m_ratingsRoot,
                i < 5 ? std::string(1, static_cast<char>('1' + i)) : LoadText(IDS_UNRATED), i);
            if (item == nullptr) {
                // A null heading marks the failure: it ends the loop and is turned into the result
                // below.
                m_ratingsRoot = nullptr;
                break;
            }
            if (i == 5)
                m_unratedItem = item;
        }
        if (m_ratingsRoot == nullptr)
            result = kItemsNotMade;
    }
    if (result != 0) {
        // Deleting the items sends TVN_DELETEITEM, which frees their records. The handles are
        // cleared as well, because they now name items that are gone.
        DeleteItem(TVI_ROOT);
        m_categoriesRoot = m_ratingsRoot = m_unratedItem = nullptr;
        return result;
    }
    // Taken before the window is registered as a drop target, since IsOwnDrag compares incoming
    // blocks with it, and kept if Init runs again.
    if (!m_dropRegistered && m_treeId == 0)
        m_treeId = g_nextTreeId++;
    if (!m_dropRegistered)
        m_dropRegistered = SUCCEEDED(RegisterDragDrop(m_hWnd, &m_dropTarget));
    // Set once the tree is complete. Until then ViewOfItem returns false, so a selection change
    // during the build sends nothing to the file list, and the category operations report that
    // there is no catalogue.
    m_connection = connection;
    SortCategoryChildren(m_categoriesRoot);
    Expand(m_categoriesRoot, TVE_EXPAND);
    Expand(m_ratingsRoot, TVE_EXPAND);
    return 0;
}

bool COrganizerTreeCtrl::ViewOfItem(HTREEITEM item, const CategoryItemData* data,
                                    CatalogLocation* view) const {
    // The headings stand for no view. For the rest, a category gives its row id, the item "4"
    // gives rating 4 and the unrated item rating 0. The view is meaningful just when the result is
    // true, as it may be filled before a later test fails.
    if (m_connection == nullptr || item == nullptr || item == m_categoriesRoot ||
        item == m_ratingsRoot)
        return false;
    *view = {m_connection, CATALOG_VIEW_CATEGORY, 0};
    HTREEITEM top = TopLevelOf(item);
    if (top == m_categoriesRoot && data != nullptr) {
        view->viewId = data->rowId;
    } else if (top == m_ratingsRoot) {
        view->viewKind = CATALOG_VIEW_RATING;
        view->viewId = RatingOf(item);
    } else {
        return false;
    }
    return true;
}

bool COrganizerTreeCtrl::ListShowsItem(HTREEITEM item) const {
    // The list has to show a catalogue view that was opened from this very tree: the owner window
    // is compared as well as the kind and the id, so an equal view with another owner does not
    // count.
    auto* list = dynamic_cast<CFileListCtrl*>(CWnd::FromHandlePermanent(m_fileList));
    auto* shown =
        list != nullptr ? dynamic_cast<CCatalogFolderController*>(list->GetController()) : nullptr;
    CatalogLocation view = {};
    return shown != nullptr && shown->GetOwnerWindow() == m_hWnd &&
           ViewOfItem(item, DataOf(item), &view) && shown->GetViewKind() == view.viewKind &&
           shown->GetViewId() == view.viewId;
}

void COrganizerTreeCtrl::ShowItemFiles(HTREEITEM item, const CategoryItemData* data) {
    CatalogLocation location = {};
    // A heading or a null item has no view and ends here, leaving the list as it is.
    if (m_fileList == nullptr || !ViewOfItem(item, data, &location))
        return;
    std::unique_ptr<CFolderController> controller(
        CreateFolderController(FOLDER_CONTROLLER_CATALOG));
    // The controller is owned here until it has been attached, so a failure destroys it; release()
    // then gives it up with the message.
    if (controller == nullptr || !controller->Attach(m_fileList, m_hWnd, &location, 0))
        return;
    ::SendMessage(m_fileList, UM_SHOW_FOLDER, 0, reinterpret_cast<LPARAM>(controller.release()));
}

// After a choice m_contextItem stays set, because the command handlers read it to learn which item
// they act on. After Escape there is no command to serve, so it is dropped.
BOOL COrganizerTreeCtrl::OnContextMenuClosed(BOOL closedWithEscape) {
    SetItemStateBits(m_contextItem, 0, TVIS_DROPHILITED);
    if (closedWithEscape)
        m_contextItem = nullptr;
    return closedWithEscape;
}

// Called for each item that TVN_DELETEITEM reports, so that no remembered member keeps the handle
// of a deleted item. A new member holding an item handle must be cleared here too.
void COrganizerTreeCtrl::ForgetItem(HTREEITEM item) {
    if (item == m_expandItem) {
        m_expandItem = nullptr;
        if (m_expandTimer)
            KillTimer(ORGANIZER_EXPAND_TIMER);
        m_expandTimer = FALSE;
    }
    if (item == m_contextItem)
        m_contextItem = nullptr;
    if (item == m_sourceItem) {
        // The cut mark goes with its source: a flag left behind would make the next OnCut or
        // OnCopy treat a source that is gone as still cut.
        m_sourceItem = nullptr;
        m_sourceCut = FALSE;
    }
    if (item == m_lastSelected)
        m_lastSelected = nullptr;
    if (item == m_dropItem)
        m_dropItem = nullptr;
    if (item == m_draggedItem)
        m_draggedItem = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Category operations.

uint32_t COrganizerTreeCtrl::LinkFiles(HTREEITEM item, const char* paths, int32_t mode) {
    if (m_connection == nullptr)
        return ERR_CATEGORY_NO_CATALOG;
    // Null and TVI_ROOT both mean the categories heading, which has no record and so gets the
    // category -1 and the root icon below.
    if (item == nullptr || item == TVI_ROOT)
        item = m_categoriesRoot;
    const CategoryItemData* data = DataOf(item);
    int64_t category = data != nullptr ? data->rowId : -1;
    int32_t icon = data != nullptr ? data->icon : CATEGORY_ROOT_ICON;
    uint32_t result = RunLinkFilesJob(m_hWnd, m_connection, category, icon, paths, mode);
    // The job may have changed the rows below the item, so the branch is compared with the
    // catalogue again instead of guessing what was added.
    if (result == 0)
        result = RefreshCategoryItems(item);
    return result;
}

uint32_t COrganizerTreeCtrl::NewCategory(HTREEITEM parent, const char* name, int32_t icon) {
    if (m_connection == nullptr)
        return ERR_CATEGORY_NO_CATALOG;
    if (parent == nullptr || parent == TVI_ROOT)
        parent = m_categoriesRoot;
    const CategoryItemData* parentData = DataOf(parent);
    int64_t parentId = parentData != nullptr ? parentData->rowId : -1;
    // State and children are read before the insertion: afterwards the parent has a child in any
    // case, and the test for a first child would fail.
    UINT state = GetItemState(parent, TVIS_EXPANDED | TVIS_EXPANDEDONCE);
    BOOL hadChildren = GetChildItem(parent) != nullptr;
    int64_t rowId = -1;
    std::string used;
    // The row is written before the item is made. The name that comes back in used is the one
    // shown, not the name that was asked for.
    uint32_t result = NewCategoryRow(&rowId, &used, m_connection, parentId, name, icon);
    if (result != 0)
        return result;
    std::unique_ptr<CategoryItemData> data(new (std::nothrow)
                                               CategoryItemData{rowId, parentId, icon, used});
    if (InsertCategoryItem(parent, std::move(data)) == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    // An open parent is sorted at once so that the new name falls into place; one that was never
    // opened is sorted on its first expansion. A closed parent that gets its first child is
    // redrawn, since it now needs an expand box.
    if ((state & TVIS_EXPANDED) && (state & TVIS_EXPANDEDONCE) && hadChildren)
        SortCategoryChildren(parent);
    else if (!(state & TVIS_EXPANDED) && !hadChildren) {
        Invalidate();
        UpdateWindow();
    }
    return 0;
}

uint32_t COrganizerTreeCtrl::DeleteCategory(HTREEITEM item) {
    if (m_connection == nullptr)
        return ERR_CATEGORY_NO_CATALOG;
    // An item that is no category, a heading for instance, is not an error: there is nothing to
    // delete.
    if (!IsCategory(item))
        return 0;
    uint32_t result = RunDeleteCategoryJob(m_hWnd, m_connection, RowIdOf(item));
    // Runs after the rows are gone. The control also deletes the items below this one and reports
    // each through TVN_DELETEITEM, which frees the records.
    if (result == 0)
        DeleteItem(item);
    return result;
}

uint32_t COrganizerTreeCtrl::SetCategoryProperties(HTREEITEM item, uint32_t changeBits,
                                                   int32_t icon, const char* name) {
    if (!IsCategory(item))
        return ERROR_INVALID_PARAMETER;
    if (m_connection == nullptr)
        return ERR_CATEGORY_NO_CATALOG;
    const CategoryItemData* old = DataOf(item);
    if (old == nullptr)
        return ERR_CATEGORY_NO_CATALOG;
    uint32_t written = 0;
    uint32_t result =
        SetCategoryRowProperties(&written, m_connection, old->rowId, changeBits, icon, name);
    // Success with nothing written leaves the item and its record untouched.
    if (result != 0 || written == 0)
        return result;
    // Takes over just what was written: if both changes were asked for and written holds only
    // CATEGORY_CHANGE_ICON, the record gets the new icon and keeps the old name.
    std::unique_ptr<CategoryItemData> fresh(new (std::nothrow) CategoryItemData{
        old->rowId, old->parentId, (written & CATEGORY_CHANGE_ICON) ? icon : old->icon,
        (written & CATEGORY_CHANGE_NAME) ? std::string(name) : old->name});
    if (fresh == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    CategoryItemData* data = fresh.get();
    m_data.emplace(data, std::move(fresh));
    TVITEM change = {};
    change.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_TEXT;
    change.hItem = item;
    change.lParam = reinterpret_cast<LPARAM>(data);
    change.iImage = change.iSelectedImage = data->icon;
    change.pszText = LPSTR_TEXTCALLBACK;
    // The item must point to the new record before the old one is erased. In the other order a
    // request for its text in between would find a pointer that m_data no longer knows and show an
    // empty name.
    SetItem(&change);
    m_data.erase(old);
    HTREEITEM parent = GetParentItem(item);
    // A parent that was never expanded needs no sorting now, as its first expansion does that.
    if (parent != nullptr && (GetItemState(parent, TVIS_EXPANDEDONCE) & TVIS_EXPANDEDONCE))
        SortCategoryChildren(parent);
    return 0;
}

uint32_t COrganizerTreeCtrl::MoveCategory(HTREEITEM target, HTREEITEM source) {
    return TransferCategory(target, source, FALSE);
}

uint32_t COrganizerTreeCtrl::CopyCategory(HTREEITEM target, HTREEITEM source) {
    return TransferCategory(target, source, TRUE);
}

uint32_t COrganizerTreeCtrl::TransferCategory(HTREEITEM target, HTREEITEM source, BOOL copy) {
    if (m_connection == nullptr)
        return ERR_CATEGORY_NO_CATALOG;
    if (target == nullptr || source == nullptr)
        return ERROR_INVALID_PARAMETER;
    int32_t changed = 0;
    // The target may be the categories heading: RowIdOf gives -1 for it, which puts the source at
    // the top level.
    uint32_t result =
        RunMoveCategoryJob(m_hWnd, m_connection, RowIdOf(target), RowIdOf(source), copy, &changed);
    if (result != 0 || !changed)
        return result;
    // The moved item is deleted, not carried over. If row 7 goes from row 3 to row 5, its item
    // under 3 disappears here, and the refresh of 5 finds row 7 without an item and inserts it,
    // then its children.
    if (!copy)
        DeleteItem(source);
    return RefreshCategoryItems(target);
}

namespace {

struct ChildRecord {
    int64_t rowId;
    int32_t icon;
    std::string name;
};

// Runs while the catalogue lock is held, so it does no more than copy the row; the tree is changed
// after the lock is released.
uint32_t CollectChildRecord(int64_t, int64_t rowId, int32_t icon, const char* name, void* user) {
    static_cast<std::vector<ChildRecord>*>(user)->push_back({rowId, icon, name});
    return 0;
}

} // namespace

uint32_t COrganizerTreeCtrl::RefreshCategoryItems(HTREEITEM item) {
    if (m_connection == nullptr)
        return ERR_CATEGORY_NO_CATALOG;
    if (item == nullptr || item == TVI_ROOT)
        item = m_categoriesRoot;
    if (item == nullptr)
        return ERROR_INVALID_PARAMETER;
    // Brings the branch below item in line with the catalogue, level by level. With the rows 4, 5
    // and 6 against items for 4, 5 and 9, the items 4 and 5 stay, 6 is inserted and 9 is deleted;
    // then 4, 5 and 6 are handled in the same way. Matching goes by row id alone.
    std::vector<HTREEITEM> work = {item};
    uint32_t result = 0;
    TextConvertBuffer text = {};
    // Goes by index because the body appends to work, which may move its elements and would
    // invalidate an iterator.
    for (size_t i = 0; i < work.size() && result == 0; ++i) {
        HTREEITEM at = work[i];
        std::vector<ChildRecord> rows;
        {
            CriticalSectionLock lock(&CATALOG_LOCK);
            result = EnumChildCategories(m_connection, RowIdOf(at), CollectChildRecord, &rows);
        }
        if (result != 0)
            break;
        std::map<int64_t, HTREEITEM> items;
        std::vector<HTREEITEM> strays;
        for (HTREEITEM child = GetChildItem(at); child != nullptr;
             child = GetNextSiblingItem(child)) {
            const CategoryItemData* data = DataOf(child);
            // A child without a record, or a second one with the same row id, matches no row of
            // its own and is set aside for deletion.
            if (data == nullptr || !items.emplace(data->rowId, child).second)
                strays.push_back(child);
        }
        bool added = false;
        for (const ChildRecord& row : rows) {
            auto found = items.find(row.rowId);
            if (found != items.end()) {
                work.push_back(found->second);
                // Taken out of the map when its row is found, so that what remains after the loop
                // are items whose rows are gone.
                items.erase(found);
                continue;
            }
            const char* ansi = Utf8ToAnsi(&text, row.name.c_str());
            std::unique_ptr<CategoryItemData> data(new (std::nothrow) CategoryItemData{
                row.rowId, RowIdOf(at), row.icon, ansi != nullptr ? ansi : ""});
            HTREEITEM child = InsertCategoryItem(at, std::move(data));
            if (child == nullptr) {
                result = ERROR_NOT_ENOUGH_MEMORY;
                break;
            }
            added = true;
            work.push_back(child);
        }
        // Deleted after the walk over the siblings, which needs their handles. None of these items
        // was put into work, so no later round meets a deleted handle.
        for (auto& [rowId, child] : items)
            DeleteItem(child);
        for (HTREEITEM child : strays)
            DeleteItem(child);
        if (added && (GetItemState(at, TVIS_EXPANDEDONCE) & TVIS_EXPANDEDONCE))
            SortCategoryChildren(at);
    }
    FreeTextConvertBuffer(&text);
    UpdateWindow();
    return result;
}

// ---------------------------------------------------------------------------------------------
// Notifications, messages and commands.

BOOL COrganizerTreeCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam,
                                       LRESULT* result) {
    // The parent window passes the tree's own notifications back to this method. TRUE says that
    // one was handled, FALSE leaves it to the usual routing.
    if (message != WM_NOTIFY)
        return CTreeCtrl::OnChildNotify(message, wParam, lParam, result);
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header == nullptr || header->hwndFrom != m_hWnd)
        return FALSE;
    LRESULT answer = 0;
    switch (header->code) {
    case TVN_GETDISPINFO: {
        auto* info = reinterpret_cast<NMTVDISPINFO*>(lParam);
        if ((info->item.mask & TVIF_TEXT) && info->item.pszText != nullptr &&
            info->item.cchTextMax > 0) {
            // The parameter is looked up in m_data before it is read, so an item without a record
            // gets an empty text.
            auto* data = reinterpret_cast<CategoryItemData*>(info->item.lParam);
            const char* name = data != nullptr && m_data.count(data) != 0 ? data->name.c_str() : "";
            // strncpy adds no zero when the name fills the space. With room for 8 bytes at most 7
            // are copied, and the line below sets the last byte to 0.
            std::strncpy(info->item.pszText, name, static_cast<size_t>(info->item.cchTextMax) - 1);
            info->item.pszText[info->item.cchTextMax - 1] = '\0';
        }
        break;
    }
    case TVN_DELETEITEM: {
        auto* notice = reinterpret_cast<NMTREEVIEW*>(lParam);
        // The one place that frees the records of deleted items. A heading or rating item has a
        // null parameter, which is no key in m_data, so nothing is erased for it.
        m_data.erase(reinterpret_cast<const CategoryItemData*>(notice->itemOld.lParam));
        ForgetItem(notice->itemOld.hItem);
        break;
    }
    case TVN_ITEMEXPANDING: {
        auto* notice = reinterpret_cast<NMTREEVIEW*>(lParam);
        HTREEITEM item = notice->itemNew.hItem;
        // Children are sorted just before their parent opens for the first time. Init can
        // therefore insert the rows unsorted, and later changes re-sort a parent only once it has
        // been open.
        if (notice->action == TVE_EXPAND && (notice->itemNew.state & TVIS_EXPANDEDONCE) == 0 &&
            TopLevelOf(item) == m_categoriesRoot)
            SortCategoryChildren(item);
        break;
    }
    case TVN_SELCHANGED: {
        auto* notice = reinterpret_cast<NMTREEVIEW*>(lParam);
        // When the selection is cleared, as OnShowFolder does, the new item is null and ViewOfItem
        // refuses it, so the file list keeps what it shows.
        ShowItemFiles(notice->itemNew.hItem, DataOf(notice->itemNew.hItem));
        break;
    }
    case TVN_KEYDOWN: {
        auto* key = reinterpret_cast<NMTVKEYDOWN*>(lParam);
        HTREEITEM selected = GetSelectedItem();
        // A failed job leaves the catalogue and the tree as they were.
        if (key->wVKey == VK_DELETE && IsCategory(selected))
            (void)DeleteCategory(selected);
        break;
    }
    case TVN_BEGINDRAG: {
        auto* notice = reinterpret_cast<NMTREEVIEW*>(lParam);
        HTREEITEM item = notice->itemNew.hItem;
        if (!IsCategory(item))
            break;
        // The serial goes into the data object and m_draggedItem stays in the tree: the object
        // tells which drag it is, and the tree alone knows the item.
        uint32_t serial = BeginItemDrag(item);
        auto* object = new (std::nothrow) COrganizerDataObject(m_treeId, serial);
        if (object != nullptr) {
            DWORD effect = DROPEFFECT_NONE;
            // The drop target does the work and shows what it must; nothing is left to do here.
            (void)DoFileDragDrop(object, nullptr, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect);
            // Gives back the creator's reference; a target that still holds the object keeps it
            // alive.
            object->Release();
        }
        // DoFileDragDrop returns after the drop or its cancelling, so the drop handlers have
        // already used m_draggedItem by now.
        EndItemDrag();
        break;
    }
    case NM_CUSTOMDRAW:
        answer = OnCustomDraw(reinterpret_cast<NMTVCUSTOMDRAW*>(lParam));
        break;
    default:
        return FALSE;
    }
    if (result != nullptr)
        *result = answer;
    return TRUE;
}

uint32_t COrganizerTreeCtrl::BeginItemDrag(HTREEITEM item) {
    m_draggedItem = item;
    // A counter that wraps to 0 goes on to 1, because GetData refuses a serial of 0.
    if (++m_dragSerial == 0)
        m_dragSerial = 1;
    return m_dragSerial;
}

void COrganizerTreeCtrl::EndItemDrag() {
    m_draggedItem = nullptr;
}

LRESULT COrganizerTreeCtrl::OnCustomDraw(NMTVCUSTOMDRAW* draw) {
    // Without this answer the control would send no notices for the single items, and the headings
    // would get the standard look.
    if (draw->nmcd.dwDrawStage == CDDS_PREPAINT)
        return CDRF_NOTIFYITEMDRAW;
    if (draw->nmcd.dwDrawStage != CDDS_ITEMPREPAINT)
        return CDRF_DODEFAULT;
    auto item = reinterpret_cast<HTREEITEM>(draw->nmcd.dwItemSpec);
    // Just the items without a parent, the two headings, are drawn here; CDRF_SKIPDEFAULT then
    // keeps the control from painting over them.
    if (item == nullptr || GetParentItem(item) != nullptr)
        return CDRF_DODEFAULT;
    DrawHeaderItem(draw);
    return CDRF_SKIPDEFAULT;
}

void COrganizerTreeCtrl::DrawHeaderItem(NMTVCUSTOMDRAW* draw) {
    HDC dc = draw->nmcd.hdc;
    auto item = reinterpret_cast<HTREEITEM>(draw->nmcd.dwItemSpec);
    RECT rect = draw->nmcd.rc;
    COLORREF from = 0, to = 0, textColor = 0;
    HeaderColors(&from, &to, &textColor);
    FillGradientRect(dc, 32, &rect, from, to, FALSE);
    int textLeft = rect.left;
    if (GetChildItem(item) != nullptr) {
        // The expand box: 9 pixels square, 4 pixels in, centred up and down.
        const int half = 4;
        // For a row from 100 to 118 this gives 100 + 9 - 4 = 105, and the box covers 105 to 113,
        // since the lower edge of a RECT is not part of it.
        int top = rect.top + (rect.bottom - rect.top) / 2 - half;
        RECT box = {rect.left + 4, top, rect.left + 4 + 2 * half + 1, top + 2 * half + 1};
        CBrush face(RGB(255, 255, 255));
        CBrush ink(textColor);
        FillRect(dc, &box, face);
        FrameRect(dc, &box, ink);
        RECT across = {box.left + 2, top + half, box.right - 2, top + half + 1};
        FillRect(dc, &across, ink);
        // A closed item gets the upright bar too, which makes a plus; an open one keeps the bar
        // across as a minus.
        if (!(GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED)) {
            RECT down = {box.left + half, box.top + 2, box.left + half + 1, box.bottom - 2};
            FillRect(dc, &down, ink);
        }
        // With rect.left at 0 the box runs from 4 to 13 and the text starts at 17. A heading
        // without children has no box, and its text starts at the left edge.
        textLeft = box.right + 4;
    }
    std::string text = GetItemText(item);
    RECT textRect = {textLeft, rect.top, rect.right, rect.bottom};
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, textColor);
    DrawText(dc, text.c_str(), -1, &textRect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

LRESULT COrganizerTreeCtrl::OnContextMenu(WPARAM, LPARAM lParam) {
    if (m_connection == nullptr)
        return 0;
    // The words are read as signed numbers: a point on a monitor left of or above the main one has
    // negative coordinates, and 0xFFFF in both words becomes the -1, -1 that marks the keyboard.
    int x = static_cast<int16_t>(LOWORD(lParam));
    int y = static_cast<int16_t>(HIWORD(lParam));
    HTREEITEM hit = nullptr;
    POINT point = {x, y};
    if (x == -1 && y == -1) {
        // From the keyboard: the selected item's menu, opened below its text.
        hit = GetSelectedItem();
        RECT item = {};
        if (hit != nullptr && GetItemRect(hit, &item, TRUE)) {
            POINT corner = {item.left, item.bottom};
            ClientToScreen(&corner);
            x = corner.x;
            y = corner.y;
        }
    } else {
        ScreenToClient(&point);
        RECT client;
        GetClientRect(&client);
        if (point.x >= client.left && point.x < client.right && point.y >= client.top &&
            point.y < client.bottom) {
            TVHITTESTINFO info = {point, 0, nullptr};
            hit = HitTest(&info);
        }
    }
    // The ratings heading has no menu and counts as a click beside the items.
    if (hit == m_ratingsRoot)
        hit = nullptr;
    // The old highlight is cleared before the new one is set. The other way round, a second menu
    // on the same item would lose its highlight.
    SetItemStateBits(m_contextItem, 0, TVIS_DROPHILITED);
    m_contextItem = hit;
    SetItemStateBits(hit, TVIS_DROPHILITED, TVIS_DROPHILITED);
    // m_contextItem is null by now too, so the commands find no item left over from an earlier
    // menu.
    if (hit == nullptr)
        return 0;
    UINT menu = TopLevelOf(hit) == m_categoriesRoot ? IDR_CATEGORY_MENU : IDR_RATING_MENU;
    SetFocus();
    BOOL escape = FALSE;
    {
        // The block ends the watch's life as soon as the menu has closed and the answer has been
        // taken.
        CPopupMenuWatch watch;
        GetContextMenuManager()->ShowPopupMenu(menu, x, y, this);
        escape = watch.ClosedWithEscape();
    }
    if (g_menuClosed != nullptr)
        g_menuClosed(this, escape);
    else
        OnContextMenuClosed(escape);
    return 0;
}

void COrganizerTreeCtrl::OnTimer(UINT_PTR id) {
    if (id != ORGANIZER_EXPAND_TIMER) {
        CTreeCtrl::Default();
        return;
    }
    // Opens the item only if it is still the drop target. The timer works once: it is stopped
    // below, and OnDragOver starts it again for the next closed item.
    if (m_expandItem != nullptr && m_expandItem == m_dropItem)
        Expand(m_expandItem, TVE_EXPAND);
    KillTimer(ORGANIZER_EXPAND_TIMER);
    m_expandTimer = FALSE;
    m_expandItem = nullptr;
}

void COrganizerTreeCtrl::OnDestroy() {
    // Revoked while the window still exists; a drag that is over the tree at this moment gives its
    // data object back below.
    if (m_dropRegistered)
        RevokeDragDrop(m_hWnd);
    m_dropRegistered = FALSE;
    SetDropHighlight(nullptr);
    ReleaseDrag();
    CTreeCtrl::Default();
}

void COrganizerTreeCtrl::OnSetFocus(CWnd*) {
    // The control handles the focus first. Then the list is asked through WantsTreeSelection
    // whether the last selected item should show again. If that item is still selected, selecting
    // it once more would send no TVN_SELCHANGED, so its files are shown directly.
    CTreeCtrl::Default();
    auto* list = dynamic_cast<CFileListCtrl*>(CWnd::FromHandlePermanent(m_fileList));
    if (list == nullptr || m_lastSelected == nullptr ||
        !list->WantsTreeSelection(m_hWnd, m_lastSelected))
        return;
    // An item the list has left since shows as selected again, which shows its files.
    if (GetSelectedItem() != m_lastSelected)
        SelectItem(m_lastSelected);
    else
        ShowItemFiles(m_lastSelected, DataOf(m_lastSelected));
}

void COrganizerTreeCtrl::OnKillFocus(CWnd*) {
    // A selection the list has left is kept as the item to come back to.
    if (HTREEITEM selected = GetSelectedItem())
        m_lastSelected = selected;
    CTreeCtrl::Default();
}

LRESULT COrganizerTreeCtrl::OnShowFolder(WPARAM, LPARAM lParam) {
    auto* controller = reinterpret_cast<CFolderController*>(lParam);
    // A controller owned by this tree came from its own selection, which therefore stays; anything
    // else means that the list now shows some other place.
    if (controller == nullptr || controller->GetOwnerWindow() == m_hWnd)
        return 0;
    if (HTREEITEM selected = GetSelectedItem()) {
        // Remembered before the selection is cleared, so that OnSetFocus can come back to it.
        m_lastSelected = selected;
        SelectItem(nullptr);
    }
    return 0;
}

void COrganizerTreeCtrl::OnLButtonDown(UINT, CPoint point) {
    // Read before the default handling, which may move the selection. Comparing before and after
    // separates a click on the selected item from a new selection, which shows its files through
    // TVN_SELCHANGED already.
    HTREEITEM selected = GetSelectedItem();
    CTreeCtrl::Default();
    // A click on the item that was selected and stays so changes nothing in the tree, while the
    // list may show another view by now (after Back, a folder, a search): its files come back,
    // as a click on the item asks.
    TVHITTESTINFO hit = {};
    hit.pt = point;
    // The toolkit's rows take a click anywhere beside their button.
    if (selected != nullptr && HitTest(&hit) == selected &&
        (hit.flags & (TVHT_ONITEM | TVHT_ONITEMRIGHT)) != 0 && GetSelectedItem() == selected &&
        !ListShowsItem(selected))
        ShowItemFiles(selected, DataOf(selected));
}

void COrganizerTreeCtrl::OnSize(UINT, int, int) {
    CTreeCtrl::Default();
    // The headings are painted by hand over their whole width, so a new width needs all of them
    // drawn again.
    Invalidate();
}

BOOL COrganizerTreeCtrl::FileListEligible() const {
    // Besides a selection, the list needs a controller whose place allows its files into the
    // catalogue; without one the link and rating commands stay grey.
    if (m_fileList == nullptr || ::SendMessage(m_fileList, LVM_GETSELECTEDCOUNT, 0, 0) <= 0)
        return FALSE;
    auto* list = dynamic_cast<CFileListCtrl*>(CWnd::FromHandlePermanent(m_fileList));
    return list != nullptr && list->GetController() != nullptr &&
           list->GetController()->IsCatalogEligible();
}

void COrganizerTreeCtrl::OnLink() {
    // Files are not linked to the categories heading by this command; OnUpdateLink greys it there
    // by the same rule.
    if (m_contextItem == nullptr || m_contextItem == m_categoriesRoot)
        return;
    std::string paths = SelectedPaths(m_fileList);
    // The commands' jobs leave the catalogue and the tree as they were when they fail or are
    // cancelled; the organizer has no message of its own for that.
    if (!paths.empty())
        (void)LinkFiles(m_contextItem, paths.data(), LINK_MODE_FILES);
}

void COrganizerTreeCtrl::OnUnlink() {
    // DataOf gives null for a heading or a rating item, so just a category gets past the test. The
    // tree needs no refresh afterwards, since links are not items in it.
    const CategoryItemData* data = DataOf(m_contextItem);
    if (data == nullptr || data->rowId < 0 || m_connection == nullptr)
        return;
    std::string paths = SelectedPaths(m_fileList);
    if (!paths.empty())
        (void)RunUnlinkFilesJob(m_connection, data->rowId, paths.data()); // as OnLink
}

void COrganizerTreeCtrl::OnNew() {
    if (m_contextItem == nullptr)
        return;
    const CategoryItemData* data = DataOf(m_contextItem);
    CCategoryDlg dialog(m_icons.GetSafeHandle(), data != nullptr ? data->icon : CATEGORY_ROOT_ICON,
                        LoadText(IDS_NEW_CATEGORY_NAME).c_str(), 1, this);
    // The item is tested again because messages run while the dialog is open: if it was deleted
    // meanwhile, ForgetItem has set m_contextItem to null.
    if (dialog.DoModal() != IDOK || m_contextItem == nullptr)
        return;
    (void)NewCategory(m_contextItem, dialog.GetName(), dialog.GetIcon()); // as OnLink
}

void COrganizerTreeCtrl::OnProperties() {
    const CategoryItemData* data = DataOf(m_contextItem);
    if (data == nullptr)
        return;
    // Copied, not referred to: the record may be freed or replaced while the dialog runs, and both
    // values are compared with the user's input afterwards.
    std::string name = data->name;
    int32_t icon = data->icon;
    CCategoryDlg dialog(m_icons.GetSafeHandle(), icon, name.c_str(), 0, this);
    if (dialog.DoModal() != IDOK || DataOf(m_contextItem) == nullptr)
        return;
    // Collects just what differs from the values the dialog was opened with, so pressing OK
    // without an edit asks for no change.
    uint32_t bits = 0;
    if (dialog.GetIcon() != icon)
        bits |= CATEGORY_CHANGE_ICON;
    if (std::strcmp(dialog.GetName(), name.c_str()) != 0)
        bits |= CATEGORY_CHANGE_NAME;
    // As OnLink.
    (void)SetCategoryProperties(m_contextItem, bits, dialog.GetIcon(), dialog.GetName());
}

void COrganizerTreeCtrl::OnCut() {
    if (!IsCategory(m_contextItem))
        return;
    // An earlier cut item gets its normal look back before the new source takes its place. Cutting
    // itself changes nothing in the catalogue; the move happens in OnPaste.
    if (m_sourceCut)
        SetItemStateBits(m_sourceItem, 0, TVIS_CUT);
    m_sourceItem = m_contextItem;
    m_sourceCut = TRUE;
    SetItemStateBits(m_sourceItem, TVIS_CUT, TVIS_CUT);
}

void COrganizerTreeCtrl::OnCopy() {
    if (!IsCategory(m_contextItem))
        return;
    if (m_sourceCut)
        SetItemStateBits(m_sourceItem, 0, TVIS_CUT);
    m_sourceItem = m_contextItem;
    // The source stays for further pastes. After a cut, the move deletes the source item, and
    // ForgetItem then clears m_sourceItem, so the same cut cannot be pasted twice.
    m_sourceCut = FALSE;
}

void COrganizerTreeCtrl::OnPaste() {
    if (m_sourceItem == nullptr || m_contextItem == nullptr)
        return;
    // As OnLink.
    if (m_sourceCut)
        (void)MoveCategory(m_contextItem, m_sourceItem);
    else
        (void)CopyCategory(m_contextItem, m_sourceItem);
}

void COrganizerTreeCtrl::OnDelete() {
    (void)DeleteCategory(m_contextItem); // as OnLink
}

void COrganizerTreeCtrl::OnSetRating() {
    if (m_contextItem == nullptr || TopLevelOf(m_contextItem) != m_ratingsRoot ||
        m_connection == nullptr)
        return;
    int rating = RatingOf(m_contextItem);
    // The ratings heading and the unrated item both give 0 and end here; removing ratings is the
    // work of OnClearRating.
    if (rating < 1)
        return;
    std::string paths = SelectedPaths(m_fileList);
    if (!paths.empty())
        (void)SetFilesRating(m_connection, rating > 5 ? 5 : rating, paths.data(), -1); // as OnLink
}

void COrganizerTreeCtrl::OnClearRating() {
    if (m_connection == nullptr)
        return;
    int filter = -1;
    // Over the item "3" the filter is 3, and just the selected files rated 3 lose their rating;
    // over the unrated item or without an item it stays -1, which does not filter.
    if (m_contextItem != nullptr && GetParentItem(m_contextItem) == m_ratingsRoot &&
        m_contextItem != m_unratedItem)
        filter = RatingOf(m_contextItem);
    std::string paths = SelectedPaths(m_fileList);
    if (!paths.empty())
        (void)SetFilesRating(m_connection, 0, paths.data(), filter); // as OnLink
}

void COrganizerTreeCtrl::OnUpdateLink(CCmdUI* cmdUI) {
    cmdUI->Enable(m_contextItem != nullptr && m_contextItem != m_categoriesRoot &&
                  FileListEligible());
}

void COrganizerTreeCtrl::OnUpdateNew(CCmdUI* cmdUI) {
    cmdUI->Enable(TRUE);
}

void COrganizerTreeCtrl::OnUpdateCategoryCommand(CCmdUI* cmdUI) {
    cmdUI->Enable(m_contextItem != nullptr && m_contextItem != m_categoriesRoot);
}

void COrganizerTreeCtrl::OnUpdatePaste(CCmdUI* cmdUI) {
    // A category cannot go into itself or its own subtree, which would make a circle of rows, nor
    // under the parent it already has.
    cmdUI->Enable(m_sourceItem != nullptr && m_contextItem != nullptr &&
                  !IsWithin(m_contextItem, m_sourceItem) &&
                  m_contextItem != GetParentItem(m_sourceItem));
}

void COrganizerTreeCtrl::OnUpdateSetRating(CCmdUI* cmdUI) {
    cmdUI->Enable(m_contextItem != m_unratedItem && FileListEligible());
}

void COrganizerTreeCtrl::OnUpdateClearRating(CCmdUI* cmdUI) {
    cmdUI->Enable(FileListEligible());
}

// ---------------------------------------------------------------------------------------------
// Drop target.

void COrganizerTreeCtrl::SetDropHighlight(HTREEITEM item) {
    // OnDragOver runs again and again while the pointer rests, so an unchanged item is left alone.
    // m_dropItem is more than a highlight: OnDrop takes it as the target.
    if (item == m_dropItem)
        return;
    SetItemStateBits(m_dropItem, 0, TVIS_DROPHILITED);
    m_dropItem = item;
    SetItemStateBits(m_dropItem, TVIS_DROPHILITED, TVIS_DROPHILITED);
}

void COrganizerTreeCtrl::ReleaseDrag() {
    // Pairs with the AddRef in OnDragEnter or OnDrop. Setting the pointer to null lets the next
    // drag enter, since OnDragEnter turns it away while one is held.
    if (m_heldData != nullptr)
        m_heldData->Release();
    m_heldData = nullptr;
    m_acceptedFormat = 0;
    m_ownDrag = false;
}

bool COrganizerTreeCtrl::IsOwnDrag(IDataObject* data) const {
    if (data == nullptr || m_draggedItem == nullptr || m_treeId == 0)
        return false;
    FORMATETC format = {OrganizerClipboardFormat(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium = {};
    if (FAILED(data->GetData(&format, &medium)))
        return false;
    bool own = false;
    if (medium.tymed == TYMED_HGLOBAL && GlobalSize(medium.hGlobal) == sizeof(OrganizerDragBlock)) {
        if (const void* bytes = GlobalLock(medium.hGlobal)) {
            OrganizerDragBlock block;
            std::memcpy(&block, bytes, sizeof block);
            GlobalUnlock(medium.hGlobal);
            // The id tells this tree from others and the serial tells this drag from earlier ones,
            // so an object kept from a past drag does not match the item dragged now.
            own = block.treeId == m_treeId && block.dragSerial == m_dragSerial;
        }
    }
    // Frees the medium on each way out after GetData has succeeded, whether the block matched or
    // not.
    ReleaseStgMedium(&medium);
    return own;
}

namespace {

// The first format of the object that the organizer takes: CF_HDROP or the category format,
// as global memory; 0 for none.
CLIPFORMAT AcceptedFormatOf(IDataObject* data) {
    if (data == nullptr)
        return 0;
    IEnumFORMATETC* formats = nullptr;
    if (FAILED(data->EnumFormatEtc(DATADIR_GET, &formats)) || formats == nullptr) {
        // Another program's data lists no formats: it is asked for each in turn.
        for (CLIPFORMAT wanted : {CF_HDROP, OrganizerClipboardFormat()}) {
            FORMATETC format = {wanted, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
            // Compared with S_OK itself, because S_FALSE, the answer for a refused format, would
            // pass a test for mere success.
            if (data->QueryGetData(&format) == S_OK)
                return wanted;
        }
        return 0;
    }
    CLIPFORMAT found = 0;
    FORMATETC format = {};
    while (found == 0 && formats->Next(1, &format, nullptr) == S_OK)
        if ((format.tymed & TYMED_HGLOBAL) &&
            (format.cfFormat == CF_HDROP || format.cfFormat == OrganizerClipboardFormat()))
            found = format.cfFormat;
    formats->Release();
    return found;
}

// One path on a fixed drive is enough to accept the whole list; the paths are walked up to the
// empty one that closes it.
bool AnyOnFixedDrive(const std::string& paths) {
    for (const char* path = paths.c_str(); *path != '\0'; path += std::strlen(path) + 1)
        if (IsFixedDrivePath(path))
            return true;
    return false;
}

} // namespace

HRESULT COrganizerTreeCtrl::OnDragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) {
    // One drag is handled at a time: a second one gets no effect, and the data and state of the
    // first stay as they are.
    if (m_heldData != nullptr) {
        if (effect != nullptr)
            *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    if (data == nullptr)
        return E_INVALIDARG;
    CLIPFORMAT format = AcceptedFormatOf(data);
    if (format == CF_HDROP) {
        std::string paths;
        // With the format at 0, OnDragOver finds no valid target and shows that nothing can be
        // dropped.
        if (FAILED(GetDropFilePaths(data, paths)) || !AnyOnFixedDrive(paths))
            format = 0;
    }
    m_acceptedFormat = format;
    m_ownDrag = format == OrganizerClipboardFormat() && IsOwnDrag(data);
    // Held until OnDragLeave, OnDrop or OnDestroy calls ReleaseDrag, because OnDragOver is not
    // given the object and works from the state kept here.
    data->AddRef();
    m_heldData = data;
    SetDropHighlight(nullptr);
    m_autoScroll = {};
    return S_OK;
}

HRESULT COrganizerTreeCtrl::OnDragOver(DWORD keyState, POINTL point, DWORD* effect) {
    if (effect == nullptr)
        return E_INVALIDARG;
    if (m_heldData == nullptr) {
        *effect = DROPEFFECT_NONE;
        return E_FAIL;
    }
    POINT client = {point.x, point.y};
    ScreenToClient(&client);
    DWORD scroll = AutoScrollList(m_hWnd, &m_autoScroll, client) ? DROPEFFECT_SCROLL : 0;
    RECT bounds;
    GetClientRect(&bounds);
    HTREEITEM candidate = nullptr;
    if (client.x >= bounds.left && client.x < bounds.right && client.y >= bounds.top &&
        client.y < bounds.bottom) {
        TVHITTESTINFO info = {client, 0, nullptr};
        candidate = HitTest(&info);
    }
    HTREEITEM top = TopLevelOf(candidate);
    bool stands = false;
    bool categoryDrag = m_acceptedFormat == OrganizerClipboardFormat();
    if (candidate != nullptr && categoryDrag) {
        // The same limits as for pasting: not onto the dragged category, not below it and not onto
        // its present parent. The drag must also have started in this very tree.
        stands = m_ownDrag && m_draggedItem != nullptr && top == m_categoriesRoot &&
                 !IsWithin(candidate, m_draggedItem) && candidate != GetParentItem(m_draggedItem);
    } else if (candidate != nullptr && m_acceptedFormat == CF_HDROP) {
        // On the heading, files need Shift or Ctrl, the keys that DropOnCategory turns into the
        // folder modes; without them they need a category. The ratings heading takes nothing,
        // while its items do.
        if (candidate == m_categoriesRoot)
            stands = (keyState & (MK_SHIFT | MK_CONTROL)) != 0;
        else
            stands = candidate != m_ratingsRoot;
    }
    if (!stands)
        candidate = nullptr;
    // Runs just when the target changes, so resting on a closed item lets its timer finish instead
    // of starting it again with each move.
    if (candidate != m_dropItem) {
        SetDropHighlight(candidate);
        if (m_expandTimer)
            KillTimer(ORGANIZER_EXPAND_TIMER);
        m_expandTimer = FALSE;
        m_expandItem = nullptr;
        // Only a closed item with children gets the timer, so that the user can reach a category
        // below it during the drag.
        if (candidate != nullptr && GetChildItem(candidate) != nullptr &&
            !(GetItemState(candidate, TVIS_EXPANDED) & TVIS_EXPANDED)) {
            m_expandItem = candidate;
            m_expandTimer = SetTimer(ORGANIZER_EXPAND_TIMER, ORGANIZER_EXPAND_DELAY) != 0;
        }
    }
    if (candidate == nullptr)
        *effect = DROPEFFECT_NONE;
    else if (categoryDrag)
        *effect = (keyState & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
    else
        *effect = DROPEFFECT_LINK;
    *effect |= scroll;
    return S_OK;
}

HRESULT COrganizerTreeCtrl::OnDragLeave() {
    SetDropHighlight(nullptr);
    ReleaseDrag();
    return S_OK;
}

HRESULT COrganizerTreeCtrl::OnDrop(IDataObject* data, DWORD keyState, POINTL, DWORD* effect) {
    if (data == nullptr) {
        (void)OnDragLeave(); // only clears the highlight
        return E_INVALIDARG;
    }
    // Normally this is the object that entered. For a different one the kept state would describe
    // the wrong data, so format and ownership are worked out again.
    if (data != m_heldData) {
        ReleaseDrag();
        m_acceptedFormat = AcceptedFormatOf(data);
        m_ownDrag = m_acceptedFormat == OrganizerClipboardFormat() && IsOwnDrag(data);
        data->AddRef();
        m_heldData = data;
    }
    DWORD done = DROPEFFECT_NONE;
    HRESULT result = S_OK;
    // The item that the last OnDragOver accepted, not a new hit test at the drop point, so its
    // rules hold for the drop as well.
    HTREEITEM item = m_dropItem;
    if (item != nullptr) {
        HTREEITEM top = TopLevelOf(item);
        if (top == m_categoriesRoot)
            result = DropOnCategory(item, data, keyState, &done);
        else if (top == m_ratingsRoot)
            result = DropOnRating(item, data, &done);
    }
    // Comes after the work, since DropOnCategory still reads m_ownDrag, which ReleaseDrag resets.
    SetDropHighlight(nullptr);
    ReleaseDrag();
    if (effect != nullptr)
        *effect = done;
    return result;
}

HRESULT COrganizerTreeCtrl::DropOnCategory(HTREEITEM item, IDataObject* data, DWORD keyState,
                                           DWORD* effect) {
    CLIPFORMAT format = AcceptedFormatOf(data);
    if (format == CF_HDROP) {
        std::string paths;
        if (FAILED(GetDropFilePaths(data, paths)))
            return E_FAIL;
        // Ctrl alone and Shift alone each choose a folder mode; both together, like neither, link
        // the files plainly.
        DWORD modifiers = keyState & (MK_CONTROL | MK_SHIFT);
        int32_t mode = modifiers == MK_CONTROL ? LINK_MODE_FOLDER_FILES
                       : modifiers == MK_SHIFT ? LINK_MODE_FOLDERS
                                               : LINK_MODE_FILES;
        if (LinkFiles(item, paths.data(), mode) != 0)
            return E_FAIL;
        *effect = DROPEFFECT_LINK;
        return S_OK;
    }
    if (format == OrganizerClipboardFormat()) {
        // The block only says which drag it is; the item is the one this tree drags.
        if (!m_ownDrag || !IsOwnDrag(data) || m_draggedItem == nullptr)
            return E_INVALIDARG;
        // Ctrl copies and its absence moves, the same choice that OnDragOver has shown as the
        // effect.
        bool copy = (keyState & MK_CONTROL) != 0;
        uint32_t result =
            copy ? CopyCategory(item, m_draggedItem) : MoveCategory(item, m_draggedItem);
        if (result != 0)
            return E_FAIL;
        *effect = copy ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
        return S_OK;
    }
    return S_OK;
}

HRESULT COrganizerTreeCtrl::DropOnRating(HTREEITEM item, IDataObject* data, DWORD* effect) {
    std::string paths;
    if (m_connection == nullptr || FAILED(GetDropFilePaths(data, paths)))
        return E_FAIL;
    // The unrated item gives 0, so a drop on it clears the ratings; the filter of -1 lets the
    // change apply whatever rating a file had before.
    if (SetFilesRating(m_connection, RatingOf(item), paths.data(), -1) != 0)
        return E_FAIL;
    *effect = DROPEFFECT_LINK;
    return S_OK;
}
