#include "browser/ui/FileListCtrl.h"

#include "browser/FileOperation.h"
#include "browser/ui/ItemInfo.h"
#include "browser/ui/ShellHelpers.h"
#include "core/AppServices.h"
#include "core/Arrays.h"
#include "core/ByteStream.h"
#include "core/ErrorCodes.h"
#include "core/Formatting.h"
#include "platform/framework/DataExchange.h"
#include "platform/framework/Dc.h"
#include "platform/framework/MessageWait.h"
#include "platform/framework/OleDragDrop.h"
#include "platform/framework/ScreenDepth.h"
#include "platform/framework/ShellFileInfo.h"
#include "platform/framework/WinApp.h"
#include "processing/ColorValue.h"
#include "resources/ResourceIds.h"
#include "ui/controls/NumericEditCtrl.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

DWORD g_listFlags = LISTFLAG_HIDE_HIDDEN;
StringList g_listFilter;
int g_rowCount = -1;
int g_selectedRowCount = -1;
int g_folderPreviewAsBook = 1;
BOOL g_listHeaderFeatures = FALSE;

namespace {

// The preview's information text is kept to this many bytes.
constexpr int kInfoTextSize = 128;
// The timer that puts the next slice of an ended listing's rows into the list, and the time
// each slice may take.
constexpr UINT_PTR kFillSliceTimer = 1;
constexpr DWORD kFillSliceMilliseconds = 5;
// The same for the merge of a reload's listing into the rows.
constexpr UINT_PTR kMergeSliceTimer = 2;
// The end of a lookup of the rows' types: wParam the task's code, lParam its number.
constexpr UINT UM_TYPE_NAMES_FOUND = WM_USER + 27;
// The rows' sort by type, once their types are in: a turn of its own, the window answering
// between the rows' walk and the sort.
constexpr UINT UM_SORT_BY_TYPE = WM_USER + 28;
// Up to this many types unknown are looked up at once (a few microseconds each); more are
// looked up by a task.
constexpr size_t kTypesLookedUpInPlace = 1000;

const FileListFrameHooks* g_frameHooks = nullptr;

// The sort column's shade, shared by the file lists; 0xFFFFFFFF until worked out.
constexpr COLORREF kShadeUnknown = 0xFFFFFFFF;
COLORREF g_sortColumnShade = kShadeUnknown;

COLORREF ComputeSortColumnShade() {
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    return ScreenBitsPerPixel() > 8 ? OffsetColor(window, -15) : window;
}

bool InBrowseMode() {
    return g_frameHooks != nullptr && g_frameHooks->isBrowseMode != nullptr &&
           g_frameHooks->isBrowseMode();
}

bool ViewerOpen() {
    return g_frameHooks != nullptr && g_frameHooks->isViewerOpen != nullptr &&
           g_frameHooks->isViewerOpen();
}

constexpr UINT kColumnTitles[CFileListCtrl::kColumns] = {141, 142, 159, 143};
constexpr int kMaxName = 259;
// The characters no entry name may hold, refused while renaming.
const char kRefusedFileNameChars[] = "<>:\"/\\|*?";

int FileCommandOf(UINT id) {
    switch (id) {
    case ID_LIST_CUT:
        return FILE_COMMAND_CUT;
    case ID_LIST_COPY:
        return FILE_COMMAND_COPY;
    case ID_LIST_PASTE:
        return FILE_COMMAND_PASTE;
    case ID_LIST_DELETE:
        return FILE_COMMAND_DELETE;
    case ID_LIST_COPY_TO:
        return FILE_COMMAND_COPY_TO;
    default:
        return FILE_COMMAND_MOVE_TO;
    }
}

// Holds g_watchSuspended set for the program's own change, restoring the value it had.
class WatchSuspension {
public:
    WatchSuspension() : m_previous(g_watchSuspended.exchange(1)) {}
    ~WatchSuspension() { g_watchSuspended = m_previous; }
    WatchSuspension(const WatchSuspension&) = delete;
    WatchSuspension& operator=(const WatchSuspension&) = delete;

private:
    int32_t m_previous;
};

// A file type of 0 to 34 is one of the image formats.
bool IsImageItem(FileListItem* item) {
    if (item->fileType == -1)
        item->fileType = static_cast<int32_t>(GetItemFileType(item));
    return IsImageFileType(item->fileType);
}

} // namespace

void SetFileListFrameHooks(const FileListFrameHooks* hooks) {
    g_frameHooks = hooks;
}

HRESULT CFileListDropTarget::DragEnter(IDataObject* data, DWORD keyState, POINTL point,
                                       DWORD* effect) {
    CFolderController* controller = m_list->GetController();
    if (controller == nullptr || data == nullptr) {
        if (effect != nullptr)
            *effect = DROPEFFECT_NONE;
        return E_INVALIDARG;
    }
    return controller->DragEnter(data, keyState, point.x, point.y, effect);
}

HRESULT CFileListDropTarget::DragOver(DWORD keyState, POINTL point, DWORD* effect) {
    CFolderController* controller = m_list->GetController();
    if (controller == nullptr) {
        if (effect != nullptr)
            *effect = DROPEFFECT_NONE;
        return E_FAIL;
    }
    return controller->DragOver(keyState, point.x, point.y, effect);
}

HRESULT CFileListDropTarget::DragLeave() {
    if (CFolderController* controller = m_list->GetController())
        controller->DragLeave();
    return S_OK;
}

HRESULT CFileListDropTarget::Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) {
    CFolderController* controller = m_list->GetController();
    if (controller == nullptr || data == nullptr) {
        if (controller != nullptr)
            controller->DragLeave();
        if (effect != nullptr)
            *effect = DROPEFFECT_NONE;
        return E_INVALIDARG;
    }
    return controller->Drop(data, keyState, point.x, point.y, effect);
}

CFileListOptionsDlg::CFileListOptionsDlg(CWnd* parent) : CDialog(IDD_FILELIST_OPTIONS, parent) {}

void CFileListOptionsDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Check(dx, IDC_FILELIST_SHOW_HIDDEN, m_showHidden);
}

IMPLEMENT_DYNAMIC(CFileListCtrl, CListCtrl)

BEGIN_MESSAGE_MAP(CFileListCtrl, CListCtrl)
ON_MESSAGE(UM_SHOW_FOLDER, OnShowFolder)
ON_MESSAGE(UM_RELOAD_LIST, OnReloadList)
ON_MESSAGE(UM_LIST_FILLED, OnListFilled)
ON_MESSAGE(UM_TYPE_NAMES_FOUND, OnTypeNamesFound)
ON_MESSAGE(UM_SORT_BY_TYPE, OnSortByType)
ON_WM_TIMER()
ON_WM_DESTROY()
ON_COMMAND_RANGE(ID_LIST_CUT, ID_LIST_DELETE, OnFileCommand)
ON_COMMAND_RANGE(ID_LIST_COPY_TO, ID_LIST_MOVE_TO, OnFileCommand)
ON_UPDATE_COMMAND_UI_RANGE(ID_LIST_CUT, ID_LIST_DELETE, OnUpdateFileCommand)
ON_UPDATE_COMMAND_UI_RANGE(ID_LIST_COPY_TO, ID_LIST_MOVE_TO, OnUpdateFileCommand)
ON_COMMAND(ID_LIST_RENAME, OnRename)
ON_UPDATE_COMMAND_UI(ID_LIST_RENAME, OnUpdateRename)
ON_COMMAND(ID_LIST_NEW_FOLDER, OnNewFolder)
ON_UPDATE_COMMAND_UI(ID_LIST_NEW_FOLDER, OnUpdateNewFolder)
ON_COMMAND_RANGE(ID_LIST_SELECT_ALL, ID_LIST_SELECT_NONE, OnSelectionCommand)
ON_UPDATE_COMMAND_UI_RANGE(ID_LIST_SELECT_ALL, ID_LIST_SELECT_NONE, OnUpdateSelectionCommand)
ON_COMMAND(ID_LIST_BACK, OnBack)
ON_UPDATE_COMMAND_UI(ID_LIST_BACK, OnUpdateBack)
ON_COMMAND(ID_LIST_FORWARD, OnForward)
ON_UPDATE_COMMAND_UI(ID_LIST_FORWARD, OnUpdateForward)
ON_COMMAND(ID_LIST_UP, OnUp)
ON_UPDATE_COMMAND_UI(ID_LIST_UP, OnUpdateUp)
ON_COMMAND_RANGE(ID_LIST_RATING_FIRST, ID_LIST_RATING_NONE, OnRating)
ON_UPDATE_COMMAND_UI_RANGE(ID_LIST_RATING_FIRST, ID_LIST_RATING_NONE, OnUpdateRating)
ON_COMMAND(ID_LIST_OPTIONS, OnOptions)
ON_UPDATE_COMMAND_UI(ID_LIST_OPTIONS, OnUpdateOptions)
ON_COMMAND_RANGE(ID_PREVIEW_AS_THUMBNAILS, ID_PREVIEW_AS_BOOK, OnPreviewStyle)
ON_UPDATE_COMMAND_UI_RANGE(ID_PREVIEW_AS_THUMBNAILS, ID_PREVIEW_AS_BOOK, OnUpdatePreviewStyle)
ON_WM_GETDLGCODE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_MESSAGE(WM_SETMESSAGESTRING, OnSetMessageString)
ON_MESSAGE(WM_SYSCOLORCHANGE, OnSysColorChange)
ON_MESSAGE(WM_CONTEXTMENU, OnContextMenu)
END_MESSAGE_MAP()

CFileListCtrl::CFileListCtrl() {
    static const bool filterReady = (g_listFilter.Init(1024, 10), true);
    (void)filterReady;
}

CFileListCtrl::~CFileListCtrl() {
    // The listing runs the controller's own listing code: it ends before the controller goes,
    // whatever kind of controller it is; those of the history were only told to stop as they
    // left.
    if (m_controller != nullptr)
        m_controller->StopListing();
    for (ControllerHistory* history : {&m_back, &m_forward})
        for (const std::unique_ptr<CFolderController>& kept : *history)
            kept->StopListing();
    DropRenameEdit();
    // A window that outlives the object is destroyed by the base without this class hearing
    // of it: its rows' items go now, while their controller is still there to free them.
    FreeRowItems();
}

BOOL CFileListCtrl::PreCreateWindow(CREATESTRUCT& create) {
    create.style = static_cast<LONG>((static_cast<DWORD>(create.style) & ~LVS_TYPEMASK) |
                                     static_cast<DWORD>(m_viewMode) | LVS_SHOWSELALWAYS |
                                     LVS_SHAREIMAGELISTS | LVS_EDITLABELS);
    create.dwExStyle &= ~static_cast<DWORD>(WS_EX_CLIENTEDGE);
    return CListCtrl::PreCreateWindow(create);
}

BOOL CFileListCtrl::InitList() {
    if (!::IsWindow(m_hWnd))
        return FALSE;
    g_sortColumnShade = ComputeSortColumnShade();
    if (g_listHeaderFeatures)
        SetExtendedStyle(LVS_EX_HEADERDRAGDROP | LVS_EX_INFOTIP);
    if (HIMAGELIST small = GetSystemImageList(TRUE))
        SendMessage(LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(small));
    if (HIMAGELIST normal = GetSystemImageList(FALSE))
        SendMessage(LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(normal));
    int charWidth = GetAverageCharWidth(m_hWnd);
    for (int c = 0; c < kColumns; ++c) {
        std::string title;
        AfxLoadString(kColumnTitles[c], title);
        if (title.size() > 256)
            title.resize(256);
        if (m_widthsInCharacters)
            m_columnWidths[c] *= charWidth;
        InsertColumn(c, title.c_str(), c == 1 ? LVCFMT_RIGHT : LVCFMT_LEFT, m_columnWidths[c]);
    }
    m_widthsInCharacters = FALSE;
    m_dropRegistered = SUCCEEDED(RegisterDragDrop(m_hWnd, &m_dropTarget));
    if (g_listHeaderFeatures) {
        SetColumnOrderArray(kColumns, m_columnOrder);
        SetSortMark(m_sortColumn, m_sortAscending != 0);
    }
    return TRUE;
}

COLORREF CFileListCtrl::SortColumnShade() {
    if (g_sortColumnShade == kShadeUnknown)
        g_sortColumnShade = ComputeSortColumnShade();
    return g_sortColumnShade;
}

LRESULT CFileListCtrl::OnSysColorChange(WPARAM, LPARAM) {
    g_sortColumnShade = ComputeSortColumnShade();
    Invalidate(TRUE);
    return 0;
}

int CFileListCtrl::GetItemCount(BOOL selectedOnly) const {
    if (!::IsWindow(m_hWnd))
        return 0;
    return static_cast<int>(SendMessage(selectedOnly ? LVM_GETSELECTEDCOUNT : LVM_GETITEMCOUNT));
}

void CFileListCtrl::SetController(std::unique_ptr<CFolderController> next,
                                  ControllerHistory* history, BOOL notifyOwner) {
    if (next == nullptr)
        return;
    HWND previousOwner = nullptr;
    if (m_controller != nullptr) {
        StopFilling();
        // One kept in the history is only told to stop: leaving a folder of millions of
        // entries waited here for the read of its names to end.
        if (history != nullptr)
            m_controller->CancelListing();
        else
            m_controller->StopListing();
        previousOwner = m_controller->GetOwnerWindow();
    }
    // The rows' items go while their controller is still the list's.
    DeleteAllItems();
    std::unique_ptr<CFolderController> previous = std::move(m_controller);
    if (previous != nullptr && history != nullptr) {
        if (history->size() >= static_cast<size_t>(kHistoryLimit)) {
            const auto dropped = history->end() - static_cast<std::ptrdiff_t>(kHistoryLimit - 1);
            for (auto kept = history->begin(); kept != dropped; ++kept)
                (*kept)->StopListing();
            history->erase(history->begin(), dropped);
        }
        // Without memory for the entry the previous location is dropped, not the new one.
        try {
            history->push_back(std::move(previous));
        } catch (const std::bad_alloc&) {
        }
    }
    previous.reset();
    m_controller = std::move(next);
    CFolderController* controller = m_controller.get();
    // Only the controller Up hands over selects a row of where the list came from.
    m_cameUpFrom = std::move(m_upFrom);
    m_upFrom.clear();
    {
        CWaitCursor wait;
        RefillController();
    }
    if (m_waiting)
        Invalidate();
    HWND owner = controller->GetOwnerWindow();
    if (notifyOwner && owner != nullptr)
        ::SendMessage(owner, UM_SHOW_FOLDER, 0, reinterpret_cast<LPARAM>(controller));
    // The window that handed in the location left hears of the one shown now (another's: it
    // shows none of its own as chosen any more).
    if (previousOwner != nullptr && previousOwner != owner && ::IsWindow(previousOwner))
        ::SendMessage(previousOwner, UM_SHOW_FOLDER, 0, reinterpret_cast<LPARAM>(controller));
}

LRESULT CFileListCtrl::OnShowFolder(WPARAM wParam, LPARAM lParam) {
    // The sender hands the controller over.
    SetController(std::unique_ptr<CFolderController>(reinterpret_cast<CFolderController*>(lParam)),
                  &m_back, wParam != 0);
    return 1;
}

LRESULT CFileListCtrl::OnListFilled(WPARAM wParam, LPARAM lParam) {
    // A notice of a replaced controller, or of an earlier listing of this one, is late: the
    // current listing may still be adding to the items it would take.
    if (m_controller == nullptr ||
        reinterpret_cast<CFolderController*>(lParam) != m_controller.get() ||
        static_cast<uint32_t>(wParam) != m_controller->GetListingNumber())
        return 0;
    // The text that says the list waits goes, also where no row comes to draw over it (a
    // folder of hidden files, an empty view).
    if (m_waiting)
        Invalidate();
    m_waiting = FALSE;
    if (m_controller->IsReloading()) {
        m_merging = TRUE;
        MergeSlice();
        return 0;
    }
    m_filling = TRUE;
    FillSlice();
    return 0;
}

void CFileListCtrl::RefillController() {
    StopFilling();
    m_waiting = m_controller->IsThreaded();
    m_listingError = 0;
    m_fillColumn = m_sortColumn;
    m_fillAscending = m_sortAscending;
    // The order is the next listing's: a listing told to stop as its folder was left (one kept
    // in the history) may still be reading it on its thread until it is waited for.
    m_controller->StopListing();
    m_controller->SetListingOrder(m_sortColumn, m_sortAscending);
    m_controller->Refill(g_listFlags, &g_listFilter);
}

void CFileListCtrl::StopFilling() {
    if (m_merging) {
        m_merging = FALSE;
        KillTimer(kMergeSliceTimer);
    }
    if (!m_filling)
        return;
    m_filling = FALSE;
    KillTimer(kFillSliceTimer);
}

void CFileListCtrl::OnTimer(UINT_PTR id) {
    if (id == kFillSliceTimer)
        FillSlice();
    else if (id == kMergeSliceTimer)
        MergeSlice();
    else
        CListCtrl::OnTimer(id);
}

void CFileListCtrl::MergeSlice() {
    if (!m_merging || m_controller == nullptr)
        return;
    // A reload of a million rows took seconds in one piece: the merge goes in slices, the
    // window answering between them.
    if (!m_controller->MergeReloadSlice(kFillSliceMilliseconds)) {
        SetTimer(kMergeSliceTimer, 0, nullptr);
        return;
    }
    m_merging = FALSE;
    KillTimer(kMergeSliceTimer);
    SetItemCountText();
    // Changes that came while it ran (another notice, a drop, a rename) are listed once more.
    // An update that cannot start leaves the rows as they are; the next change lists again.
    if (m_controller->TakeDeferredUpdate())
        (void)m_controller->Update(g_listFlags, &g_listFilter);
}

void CFileListCtrl::FillSlice() {
    if (!m_filling || m_controller == nullptr)
        return;
    // A listing of a million entries took seconds to put in at once: its rows go in slices,
    // the first page first, and the window answers between them.
    if (!m_controller->MoveListingSlice(kFillSliceMilliseconds)) {
        SetTimer(kFillSliceTimer, 0, nullptr);
        return;
    }
    StopFilling();
    // The listing sorted its items in the order the list had as it began, where it could; a
    // list whose order changed while the rows came, or whose listing could not sort, sorts now.
    if (!m_controller->IsListingSorted() || m_fillColumn != m_sortColumn ||
        m_fillAscending != m_sortAscending)
        SortRows();
    SelectRowCameUpFrom();
    m_controller->StopListing();
    m_listingError = m_controller->GetListingError();
    // Why no row came shows in their place.
    if (m_listingError != 0)
        Invalidate();
    // Entries that changed while the listing ran (a drop, a watcher's notice) may be missing
    // from it.
    // An update that cannot merge leaves the rows as they are; the next change lists again.
    if (m_controller->TakeDeferredUpdate())
        (void)m_controller->Update(g_listFlags, &g_listFilter);
    SetItemCountText();
}

void CFileListCtrl::SetItemCountText() {
    if (g_frameHooks != nullptr && g_frameHooks->setItemCountText != nullptr)
        g_frameHooks->setItemCountText(CListCtrl::GetItemCount());
}

LRESULT CFileListCtrl::OnReloadList(WPARAM wParam, LPARAM lParam) {
    if (m_controller == nullptr)
        return 0;
    HWND owner = m_controller->GetOwnerWindow();
    if (lParam == 0 || reinterpret_cast<HWND>(lParam) == owner) {
        // The listing runs as a task and its merge in slices (UM_LIST_FILLED, MergeSlice): the
        // rows are right once it is over. One that cannot start now (another on its way) is
        // kept for the end of that one; one that cannot start at all leaves the rows as they
        // are.
        (void)m_controller->Update(g_listFlags, &g_listFilter);
    }
    if (wParam != 0 && owner != nullptr)
        ::SendMessage(owner, UM_REFRESH_TREE, 1, reinterpret_cast<LPARAM>(m_controller.get()));
    return 0;
}

void CFileListCtrl::KeepColumnLayout() {
    for (int c = 0; c < kColumns; ++c)
        if (int width = GetColumnWidth(c); width != 0)
            m_columnWidths[c] = width;
    int order[kColumns];
    if (g_listHeaderFeatures && GetColumnOrderArray(order, kColumns))
        std::copy(order, order + kColumns, m_columnOrder);
}

void CFileListCtrl::OnDestroy() {
    // The lookup stops at its next name; it holds copies of the names alone.
    m_typeTask.Cancel();
    m_typeLookup.reset();
    KeepColumnLayout();
    if (m_dropRegistered)
        RevokeDragDrop(m_hWnd);
    m_dropRegistered = FALSE;
    if (GetEditControl() != nullptr)
        EditLabel(-1);
    DropRenameEdit();
    FreeRowItems();
    CListCtrl::OnDestroy();
}

void CFileListCtrl::FreeRowItems() {
    if (!::IsWindow(m_hWnd))
        return;
    // The list window's own end deletes no rows, and the parent that would hand their notices
    // on may be going itself: each row's item is taken off its row and freed here, and the
    // rows then go without one.
    int rows = CListCtrl::GetItemCount();
    for (int row = 0; row < rows; ++row) {
        FileListItem* item = GetListItemData(m_hWnd, row);
        LVITEM data = {};
        data.mask = LVIF_PARAM;
        data.iItem = row;
        data.lParam = 0;
        SendMessage(LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&data));
        OnRowDeleted(item);
    }
    DeleteAllItems();
}

int CFileListCtrl::CompareItemsProc(LPARAM first, LPARAM second, LPARAM sortParam) {
    auto* list = reinterpret_cast<CFileListCtrl*>(sortParam);
    if (list == nullptr || list->m_controller == nullptr)
        return 0;
    int order = list->m_controller->CompareItems(reinterpret_cast<const FileListItem*>(first),
                                                 reinterpret_cast<const FileListItem*>(second),
                                                 list->m_sortColumn);
    // Negated whole, so that descending also puts folders after files.
    return list->m_sortAscending ? order : -order;
}

struct CFileListCtrl::TypeLookup {
    // The rows' items whose types are looked up, in the rows' order, with copies of what the
    // lookup reads: each path's start in the text of them all, and its kind.
    std::vector<FileListItem*> items;
    std::string paths;
    std::vector<size_t> starts;
    std::vector<char> folders;
    // The pooled names found, one for each item.
    std::vector<const char*> names;

    const char* Path(size_t i) const { return paths.c_str() + starts[i]; }
};

bool CFileListCtrl::StartTypeLookup() {
    if (m_typeLookup != nullptr)
        return true; // the lookup under way sorts the rows once it ends
    auto lookup = std::make_shared<TypeLookup>();
    const std::vector<LPARAM> rows = GetItemsData(0);
    lookup->items.reserve(rows.size());
    lookup->starts.reserve(rows.size());
    lookup->folders.reserve(rows.size());
    for (const LPARAM data : rows) {
        auto* item = reinterpret_cast<FileListItem*>(data);
        if (item == nullptr || item->typeName != nullptr)
            continue;
        if (item->flags & ITEM_PIDL) {
            (void)GetItemTypeName(item); // a drive or a place of the desktop's: few
            continue;
        }
        lookup->items.push_back(item);
        lookup->starts.push_back(lookup->paths.size());
        lookup->paths.append(item->path).push_back('\0');
        lookup->folders.push_back((item->flags & ITEM_FOLDER) != 0 ? 1 : 0);
    }
    if (lookup->items.size() <= kTypesLookedUpInPlace) {
        for (FileListItem* item : lookup->items)
            (void)GetItemTypeName(item);
        return false;
    }
    lookup->names.assign(lookup->items.size(), nullptr);
    m_typeLookup = lookup;
    TaskStart start;
    start.name = "orvx-typenames";
    start.priority = THREAD_PRIORITY_BELOW_NORMAL;
    start.owner = m_hWnd;
    start.doneMessage = UM_TYPE_NAMES_FOUND;
    start.doneParam = ++m_typeNumber;
    CTask::Work work = [lookup](const CancelToken& cancel, CProgressSink*) -> uint32_t {
        for (size_t i = 0; i < lookup->items.size(); ++i) {
            if ((i & 255) == 0 && cancel.IsCancelled())
                return ERR_CANCELLED;
            lookup->names[i] = LookUpTypeName(lookup->Path(i), lookup->folders[i] != 0);
        }
        return 0;
    };
    if (!m_typeTask.Start(start, work))
        (void)m_typeTask.RunInPlace(start, work); // its message brings the code
    return true;
}

LRESULT CFileListCtrl::OnTypeNamesFound(WPARAM code, LPARAM number) {
    if (number != m_typeNumber || m_typeLookup == nullptr)
        return 0;
    const std::shared_ptr<TypeLookup> lookup = std::move(m_typeLookup);
    if (code != 0)
        return 0;
    // Rows may have gone, come or moved meanwhile: a name goes to an item still in a row under
    // the same name and kind. The rows met in the lookup's order take theirs as they come; the
    // others are found by their item.
    const size_t count = lookup->items.size();
    std::unordered_map<const FileListItem*, size_t> at;
    auto give = [&](FileListItem* item, size_t i) {
        if (std::strcmp(item->path, lookup->Path(i)) == 0 &&
            ((item->flags & ITEM_FOLDER) != 0) == (lookup->folders[i] != 0))
            item->typeName = lookup->names[i];
    };
    size_t next = 0;
    for (const LPARAM data : GetItemsData(0)) {
        auto* item = reinterpret_cast<FileListItem*>(data);
        if (item == nullptr || item->typeName != nullptr)
            continue;
        if (next < count && lookup->items[next] == item) {
            give(item, next++);
            continue;
        }
        if (at.empty())
            for (size_t i = 0; i < count; ++i)
                at.emplace(lookup->items[i], i);
        if (const auto found = at.find(item); found != at.end())
            give(item, found->second);
    }
    PostMessage(UM_SORT_BY_TYPE, 0, 0);
    return 0;
}

LRESULT CFileListCtrl::OnSortByType(WPARAM, LPARAM) {
    // Rows come meanwhile (another folder's, a reload's) have theirs looked up first.
    if (m_sortColumn == ITEM_KEY_TYPE && m_typeLookup == nullptr)
        SortRows();
    return 0;
}

void CFileListCtrl::SortRows() {
    if (CListCtrl::GetItemCount() == 0) {
        Invalidate();
        return;
    }
    if (m_sortColumn == ITEM_KEY_TYPE && StartTypeLookup())
        return;
    CWaitCursor wait;
    SortItems(CompareItemsProc, reinterpret_cast<DWORD_PTR>(this));
    // A reload's merge on its way walks the rows in their new order.
    if (m_controller != nullptr)
        m_controller->RowsReordered();
}

BOOL CFileListCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message != WM_NOTIFY)
        return CListCtrl::OnChildNotify(message, wParam, lParam, result);
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    LRESULT answer = 0;
    switch (header->code) {
    case LVN_GETDISPINFO:
        FillDisplayInfo(reinterpret_cast<NMLVDISPINFO*>(header));
        break;
    case LVN_COLUMNCLICK: {
        int column = reinterpret_cast<NMLISTVIEW*>(header)->iSubItem;
        if (column < 0 || column >= kColumns)
            break;
        m_sortAscending = column == m_sortColumn ? !m_sortAscending : 1;
        m_sortColumn = column;
        SetSortMark(m_sortColumn, m_sortAscending != 0);
        SortRows();
        break;
    }
    case LVN_KEYDOWN: {
        WORD key = reinterpret_cast<NMLVKEYDOWN*>(header)->wVKey;
        if (m_controller == nullptr)
            break;
        // A row that does not open stays as it is; a delete shows its own failures.
        if (key == VK_RETURN && !ViewerOpen())
            (void)m_controller->OpenItem(::GetTopLevelOwner(m_hWnd), FocusedSelectedRow());
        else if (key == VK_DELETE && m_renameEdit == nullptr)
            RunOwnCommand(ID_LIST_DELETE);
        break;
    }
    case NM_DBLCLK:
        if (m_controller != nullptr && !ViewerOpen())
            (void)m_controller->OpenItem(::GetTopLevelOwner(m_hWnd), FocusedSelectedRow());
        break;
    case LVN_DELETEITEM:
        OnRowDeleted(
            reinterpret_cast<FileListItem*>(reinterpret_cast<NMLISTVIEW*>(header)->lParam));
        break;
    case LVN_INSERTITEM:
        g_rowCount = -1;
        break;
    case LVN_ITEMCHANGING:
        OnItemChanging(reinterpret_cast<NMLISTVIEW*>(header));
        break;
    case LVN_ITEMCHANGED:
        OnItemChanged(reinterpret_cast<NMLISTVIEW*>(header));
        break;
    case NM_CUSTOMDRAW:
        answer = OnCustomDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(header));
        break;
    case LVN_BEGINLABELEDIT:
        answer = BeginRename(reinterpret_cast<NMLVDISPINFO*>(header));
        break;
    case LVN_ENDLABELEDIT:
        answer = EndRename(reinterpret_cast<NMLVDISPINFO*>(header));
        break;
    case LVN_BEGINDRAG:
        answer = m_controller != nullptr ? m_controller->BeginDrag() : 0;
        break;
    default:
        return FALSE;
    }
    if (result != nullptr)
        *result = answer;
    return TRUE;
}

void CFileListCtrl::FillDisplayInfo(NMLVDISPINFO* info) {
    auto* item = reinterpret_cast<FileListItem*>(info->item.lParam);
    if (item == nullptr)
        item = GetListItemData(m_hWnd, info->item.iItem);
    if (item == nullptr)
        return;
    if (info->item.mask & LVIF_IMAGE)
        info->item.iImage = GetItemIcon(item, SHGFI_SMALLICON);
    if ((info->item.mask & LVIF_TEXT) == 0 || info->item.pszText == nullptr ||
        info->item.cchTextMax <= 0)
        return;
    char text[64] = "";
    const char* shown = text;
    bool fileSystem = (item->flags & ITEM_FILESYSTEM) != 0;
    switch (info->item.iSubItem) {
    case 0:
        shown = item->name != nullptr ? item->name : "";
        if ((item->flags & ITEM_NAME_MARK) &&
            std::strlen(shown) + 3 <= static_cast<size_t>(info->item.cchTextMax)) {
            snprintf(info->item.pszText, static_cast<size_t>(info->item.cchTextMax), "%s *", shown);
            return;
        }
        break;
    case 1:
        if ((fileSystem && !(item->flags & ITEM_FOLDER)) ||
            ((item->flags & ITEM_DRIVE) && item->size != 0))
            FormatByteSize(text, item->size);
        break;
    case 2:
        shown = GetItemTypeName(item);
        if (shown == nullptr)
            shown = "";
        break;
    case 3:
        if (fileSystem && !(item->flags & ITEM_DRIVE))
            FormatFileTime(text, item->lastWriteTime);
        break;
    default:
        break;
    }
    // A long name is handed over as the item's own text rather than cut to the buffer.
    if (std::strlen(shown) + 1 > static_cast<size_t>(info->item.cchTextMax) && shown != text)
        info->item.pszText = const_cast<LPSTR>(shown);
    else
        snprintf(info->item.pszText, static_cast<size_t>(info->item.cchTextMax), "%s", shown);
}

void CFileListCtrl::OnRowDeleted(FileListItem* item) {
    if (item != nullptr && item == m_shownItem) {
        if (g_frameHooks != nullptr && g_frameHooks->showPreviewItem != nullptr) {
            char info[kInfoTextSize] = "";
            g_frameHooks->showPreviewItem(nullptr, InBrowseMode(), info, sizeof info);
            // The preview's text goes with its picture; in edit mode the text is the document's.
            if (InBrowseMode() && g_frameHooks->setImageInfoText != nullptr)
                g_frameHooks->setImageInfoText(info);
        }
        m_shownItem = nullptr;
    }
    if (item != nullptr && item->controller != nullptr)
        item->controller->FreeItem(item);
    g_rowCount = -1;
    g_selectedRowCount = -1;
}

// A row whose item is replaced (a rename, a refresh that found the entry changed) frees the old
// item once the new one is in: what shows the old one must follow the row to the new one first.
void CFileListCtrl::OnItemChanging(const NMLISTVIEW* change) {
    if ((change->uChanged & LVIF_PARAM) != 0 && m_shownItem != nullptr &&
        reinterpret_cast<FileListItem*>(change->lParam) == m_shownItem)
        m_replacingShownRow = change->iItem;
}

void CFileListCtrl::OnItemChanged(const NMLISTVIEW* change) {
    if ((change->uChanged & LVIF_PARAM) != 0) {
        if (change->iItem == m_replacingShownRow) {
            m_replacingShownRow = -1;
            ShowReplacedItem(reinterpret_cast<FileListItem*>(change->lParam));
        }
        return;
    }
    g_selectedRowCount = -1;
    constexpr UINT kShown = LVIS_FOCUSED | LVIS_SELECTED;
    if (change->uNewState == change->uOldState || (change->uNewState & kShown) != kShown)
        return;
    auto* item = reinterpret_cast<FileListItem*>(change->lParam);
    if (item == nullptr)
        item = GetListItemData(m_hWnd, change->iItem);
    if (item != nullptr && InBrowseMode())
        ShowInPreview(item);
}

void CFileListCtrl::ShowReplacedItem(FileListItem* item) {
    if (InBrowseMode()) {
        ShowInPreview(item);
        return;
    }
    // Out of browse mode the preview is hidden and the status text is the document's.
    if (g_frameHooks != nullptr && g_frameHooks->showPreviewItem != nullptr) {
        char info[kInfoTextSize] = "";
        g_frameHooks->showPreviewItem(item, FALSE, info, sizeof info);
    }
    m_shownItem = item;
}

void CFileListCtrl::ShowInPreview(FileListItem* item) {
    char info[kInfoTextSize] = "";
    if (g_frameHooks->showPreviewItem != nullptr)
        g_frameHooks->showPreviewItem(item, TRUE, info, sizeof info);
    m_shownItem = item;
    if (g_frameHooks->setImageInfoText != nullptr)
        g_frameHooks->setImageInfoText(info);
}

LRESULT CFileListCtrl::OnCustomDraw(NMLVCUSTOMDRAW* draw) {
    switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        // Shading needs more than a palette's colours.
        return ShadesSortColumn() ? CDRF_NOTIFYITEMDRAW : CDRF_DODEFAULT;
    case CDDS_ITEMPREPAINT:
        return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
        draw->clrTextBk =
            draw->iSubItem == m_sortColumn ? SortColumnShade() : GetSysColor(COLOR_WINDOW);
        return CDRF_DODEFAULT;
    default:
        return CDRF_DODEFAULT;
    }
}

int CFileListCtrl::FocusedSelectedRow() const {
    return GetNextItem(-1, LVNI_FOCUSED | LVNI_SELECTED);
}

LRESULT CFileListCtrl::BeginRename(NMLVDISPINFO* info) {
    if (ViewerOpen() || m_controller == nullptr || info->item.iSubItem != 0)
        return TRUE;
    FileListItem* item = GetListItemData(m_hWnd, info->item.iItem);
    if (item == nullptr || (item->flags & ITEM_NO_RENAME) ||
        (m_controller->GetItemAttributes(item) & SFGAO_CANRENAME) == 0)
        return TRUE;
    DropRenameEdit();
    HWND edit = GetEditControl();
    auto rename = std::make_unique<CCharFilterEditCtrl>();
    if (edit == nullptr || !rename->SubclassWindow(edit))
        return TRUE;
    rename->SetForbiddenChars(kRefusedFileNameChars,
                              static_cast<int32_t>(sizeof kRefusedFileNameChars - 1));
    rename->SendMessage(EM_LIMITTEXT, kMaxName);
    m_renameEdit = std::move(rename);
    return FALSE;
}

LRESULT CFileListCtrl::EndRename(NMLVDISPINFO* info) {
    if (m_renameEdit == nullptr)
        return 0;
    DropRenameEdit();
    if (m_controller == nullptr)
        return 0;
    WatchSuspension suspended;
    return m_controller->RenameItem(info->item.iItem, info->item.pszText, GetAppCatalog());
}

void CFileListCtrl::DropRenameEdit() {
    if (m_renameEdit == nullptr)
        return;
    if (m_renameEdit->m_hWnd != nullptr)
        m_renameEdit->UnsubclassWindow();
    m_renameEdit.reset();
}

void CFileListCtrl::RunOwnCommand(UINT id) {
    if (g_frameHooks != nullptr && g_frameHooks->runCommand != nullptr) {
        g_frameHooks->runCommand(id);
        return;
    }
    // Without a frame the list is its own menu: its state decides, as the frame's would.
    SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 1), 0);
}

void CFileListCtrl::OnFileCommand(UINT id) {
    // The operations show their own failures.
    if (m_controller != nullptr && m_renameEdit == nullptr)
        (void)m_controller->FileCommand(GetAppCatalog(), FileCommandOf(id), FALSE);
}

void CFileListCtrl::OnUpdateFileCommand(CCmdUI* cmdUI) {
    cmdUI->Enable(m_controller != nullptr &&
                  m_controller->FileCommand(GetAppCatalog(), FileCommandOf(cmdUI->m_nID), TRUE));
}

void CFileListCtrl::OnRename() {
    int row = FocusedSelectedRow();
    if (row < 0 || m_renameEdit != nullptr)
        return;
    SetFocus();
    EditLabel(row);
}

void CFileListCtrl::OnUpdateRename(CCmdUI* cmdUI) {
    FileListItem* item = GetListItemData(m_hWnd, FocusedSelectedRow());
    cmdUI->Enable(m_controller != nullptr && item != nullptr && m_renameEdit == nullptr &&
                  (item->flags & ITEM_NO_RENAME) == 0 &&
                  (m_controller->GetItemAttributes(item) & SFGAO_CANRENAME) != 0);
}

void CFileListCtrl::OnNewFolder() {
    if (m_controller == nullptr)
        return;
    std::string name;
    AfxLoadString(IDS_NEW_FOLDER_NAME, name);
    if (name.size() > 260)
        name.resize(260);
    int row;
    {
        WatchSuspension suspended;
        row = m_controller->NewFolder(name.c_str(), FALSE);
    }
    if (row == -1)
        return;
    SetFocus();
    EditLabel(row);
}

void CFileListCtrl::OnUpdateNewFolder(CCmdUI* cmdUI) {
    cmdUI->Enable(m_controller != nullptr && m_controller->NewFolder(nullptr, TRUE) != -1);
}

BOOL CFileListCtrl::GetItemsByState(FileListItem*** items, int* count, UINT stateMask,
                                    UINT stateValue, DWORD flagMask, DWORD flagValue) const {
    if (count != nullptr)
        *count = 0;
    if (items != nullptr)
        *items = nullptr;
    int rows = CListCtrl::GetItemCount();
    if (rows <= 0)
        return FALSE;
    std::unique_ptr<FileListItem*[], FreeDeleter> found;
    if (items != nullptr) {
        found.reset(static_cast<FileListItem**>(std::malloc(sizeof(FileListItem*) * rows)));
        if (found == nullptr)
            return FALSE;
    }
    int matched = 0;
    for (int row = 0; row < rows; ++row) {
        FileListItem* item = GetListItemData(m_hWnd, row);
        if (item == nullptr || (GetItemState(row, stateMask) & stateMask) != stateValue ||
            (item->flags & flagMask) != flagValue)
            continue;
        if (found != nullptr)
            found[matched] = item;
        ++matched;
    }
    if (count != nullptr)
        *count = matched;
    if (found == nullptr || matched == 0)
        return TRUE;
    // A much smaller result gives its room back.
    if (rows - matched > 256)
        if (auto* smaller = static_cast<FileListItem**>(
                std::realloc(found.get(), sizeof(FileListItem*) * static_cast<size_t>(matched)))) {
            (void)found.release(); // realloc took the block over
            found.reset(smaller);
        }
    *items = found.release();
    return TRUE;
}

BOOL CFileListCtrl::WantsTreeSelection(HWND tree, HTREEITEM item) const {
    if (m_controller != nullptr && m_controller->GetOwnerWindow() == tree)
        return FALSE;
    POINT cursor = {};
    ::GetCursorPos(&cursor);
    ::ScreenToClient(tree, &cursor);
    RECT client = {};
    ::GetClientRect(tree, &client);
    HTREEITEM hit = nullptr;
    if (::PtInRect(&client, cursor)) {
        TVHITTESTINFO info = {};
        info.pt = cursor;
        hit = reinterpret_cast<HTREEITEM>(
            ::SendMessage(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
    }
    return item != nullptr && (hit == item || hit == nullptr);
}

void CFileListCtrl::ApplyToItemStates(UINT mask, UINT (*newState)(UINT state, FileListItem* item)) {
    const int rows = CListCtrl::GetItemCount();
    std::vector<UINT> wanted(static_cast<size_t>(std::max(rows, 0)));
    bool same = true;
    for (int row = 0; row < rows; ++row) {
        wanted[static_cast<size_t>(row)] =
            newState(GetItemState(row, mask), GetListItemData(m_hWnd, row)) & mask;
        same = same && wanted[static_cast<size_t>(row)] == wanted[0];
    }
    if (rows == 0)
        return;
    // Every row alike (all or none selected) is one change of the whole list; rows that differ
    // change with redrawing off, so that the view follows once at the end.
    if (same) {
        SetItemState(-1, wanted[0], mask);
        return;
    }
    SendMessage(WM_SETREDRAW, FALSE);
    for (int row = 0; row < rows; ++row)
        if (GetItemState(row, mask) != wanted[static_cast<size_t>(row)])
            SetItemState(row, wanted[static_cast<size_t>(row)], mask);
    SendMessage(WM_SETREDRAW, TRUE);
}

void CFileListCtrl::OnSelectionCommand(UINT id) {
    UINT (*rule)(UINT, FileListItem*) = nullptr;
    switch (id) {
    case ID_LIST_SELECT_ALL:
        rule = [](UINT, FileListItem*) -> UINT { return LVIS_SELECTED; };
        break;
    case ID_LIST_SELECT_FILES:
        rule = [](UINT, FileListItem* item) -> UINT {
            return item != nullptr && (item->flags & ITEM_FILESYSTEM) &&
                           !(item->flags & ITEM_FOLDER)
                       ? LVIS_SELECTED
                       : 0;
        };
        break;
    case ID_LIST_SELECT_IMAGES:
        rule = [](UINT, FileListItem* item) -> UINT {
            return item != nullptr && IsImageItem(item) ? LVIS_SELECTED : 0;
        };
        break;
    case ID_LIST_SELECT_INVERT:
        rule = [](UINT state, FileListItem*) -> UINT { return state ^ LVIS_SELECTED; };
        break;
    default:
        rule = [](UINT, FileListItem*) -> UINT { return 0; };
        break;
    }
    ApplyToItemStates(LVIS_SELECTED, rule);
}

void CFileListCtrl::OnUpdateSelectionCommand(CCmdUI* cmdUI) {
    // Asked at every idle pass: the counts come from their caches.
    if (cmdUI->m_nID == ID_LIST_SELECT_NONE) {
        if (g_selectedRowCount < 0)
            g_selectedRowCount = GetItemCount(TRUE);
        cmdUI->Enable(g_selectedRowCount > 0);
        return;
    }
    if (g_rowCount < 0)
        g_rowCount = GetItemCount(FALSE);
    cmdUI->Enable(g_rowCount > 0);
}

void CFileListCtrl::OnBack() {
    if (m_back.empty())
        return;
    std::unique_ptr<CFolderController> controller = std::move(m_back.back());
    m_back.pop_back();
    SetController(std::move(controller), &m_forward, TRUE);
}

void CFileListCtrl::OnUpdateBack(CCmdUI* cmdUI) {
    cmdUI->Enable(BackCount() > 0);
}

void CFileListCtrl::OnForward() {
    if (m_forward.empty())
        return;
    std::unique_ptr<CFolderController> controller = std::move(m_forward.back());
    m_forward.pop_back();
    SetController(std::move(controller), &m_back, TRUE);
}

void CFileListCtrl::OnUpdateForward(CCmdUI* cmdUI) {
    cmdUI->Enable(ForwardCount() > 0);
}

void CFileListCtrl::OnUp() {
    CFolderController* parent = nullptr;
    if (m_controller == nullptr || !m_controller->GetParentFolder(&parent) || parent == nullptr)
        return;
    // The folder or archive just left is the row the user looks for above it.
    const char* left = m_controller->GetFileSystemPath();
    m_upFrom = left != nullptr ? left : "";
    SetController(std::unique_ptr<CFolderController>(parent), &m_back, TRUE);
}

void CFileListCtrl::SelectRowCameUpFrom() {
    if (m_cameUpFrom.empty())
        return;
    const std::string left = std::move(m_cameUpFrom);
    m_cameUpFrom.clear();
    // An archive's entries know only their names: a nested archive's row is found by the last
    // part of the path left.
    const size_t slash = left.find_last_of('/');
    const std::string name =
        slash == std::string::npos || slash + 1 == left.size() ? left : left.substr(slash + 1);
    const int rows = CListCtrl::GetItemCount();
    for (int row = 0; row < rows; ++row) {
        const FileListItem* item = GetListItemData(m_hWnd, row);
        if (item == nullptr)
            continue;
        const char* path = (item->flags & ITEM_PIDL)
                               ? ILGetPath(reinterpret_cast<PCIDLIST_ABSOLUTE>(item->path))
                               : item->path;
        const bool same =
            (path != nullptr && left == path) ||
            ((item->flags & ITEM_ARCHIVE_ENTRY) && item->name != nullptr && name == item->name);
        if (!same)
            continue;
        SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
        return;
    }
}

void CFileListCtrl::OnUpdateUp(CCmdUI* cmdUI) {
    cmdUI->Enable(m_controller != nullptr && m_controller->GetParentFolder(nullptr));
}

void CFileListCtrl::OnRating(UINT id) {
    sqlite3* catalog = GetAppCatalog();
    if (catalog == nullptr || m_controller == nullptr)
        return;
    m_controller->SetSelectionRating(
        catalog, id == ID_LIST_RATING_NONE ? 0 : static_cast<int>(id - ID_LIST_RATING_FIRST) + 1);
}

void CFileListCtrl::OnUpdateRating(CCmdUI* cmdUI) {
    cmdUI->Enable(GetAppCatalog() != nullptr && m_controller != nullptr && GetSelectedCount() > 0 &&
                  m_controller->IsCatalogEligible());
}

void CFileListCtrl::OnOptions() {
    CFileListOptionsDlg dialog(this);
    dialog.m_showHidden = (g_listFlags & LISTFLAG_HIDE_HIDDEN) == 0;
    if (dialog.DoModal() != IDOK)
        return;
    DWORD flags = dialog.m_showHidden ? 0 : LISTFLAG_HIDE_HIDDEN;
    if (flags == g_listFlags)
        return;
    g_listFlags = flags;
    if (m_controller != nullptr)
        RefillController();
}

void CFileListCtrl::OnUpdateOptions(CCmdUI* cmdUI) {
    cmdUI->Enable(TRUE);
}

void CFileListCtrl::OnPreviewStyle(UINT id) {
    int book = id == ID_PREVIEW_AS_BOOK ? 1 : 0;
    if (book == g_folderPreviewAsBook)
        return;
    g_folderPreviewAsBook = book;
    FileListItem* item = GetListItemData(m_hWnd, GetNextItem(-1, LVNI_FOCUSED));
    if (item != nullptr && (item->flags & ITEM_FOLDER) && InBrowseMode())
        ShowInPreview(item);
}

void CFileListCtrl::OnUpdatePreviewStyle(CCmdUI* cmdUI) {
    cmdUI->Enable(InBrowseMode());
    cmdUI->SetCheck((cmdUI->m_nID == ID_PREVIEW_AS_BOOK) == (g_folderPreviewAsBook == 1) ? 1 : 0);
}

RECT CFileListCtrl::RowsArea() const {
    RECT area = {};
    GetClientRect(&area);
    RECT first = {};
    CHeaderCtrl header = GetHeaderCtrl();
    if (header.m_hWnd != nullptr && header.GetItemRect(0, &first))
        area.top = std::min(std::max(area.top, first.bottom), area.bottom);
    return area;
}

bool CFileListCtrl::ShadesSortColumn() const {
    return (GetWindowLongPtr(m_hWnd, GWL_STYLE) & LVS_TYPEMASK) == LVS_REPORT &&
           SortColumnShade() != GetSysColor(COLOR_WINDOW);
}

void CFileListCtrl::OnPaint() {
    const bool failed = !m_waiting && m_listingError != 0 && CListCtrl::GetItemCount() == 0;
    if ((!m_waiting && !failed) || m_controller == nullptr) {
        Default();
        return;
    }
    // While a listing runs the rows are not there yet, and a folder that could not be read has
    // none: the list says so instead.
    CPaintDC dc(this);
    RECT area = RowsArea();
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
    HGDIOBJ font = dc.SelectObject(GetStockObject(DEFAULT_GUI_FONT));
    if (m_waiting) {
        std::string text;
        AfxLoadString(IDS_PLEASE_WAIT, text);
        if (text.size() > 80)
            text.resize(80);
        dc.DrawText(text.c_str(), static_cast<int>(text.size()), &area,
                    DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    } else {
        // The file error reporter's words for a folder that cannot be listed, and the reason.
        const std::string text =
            FormatFileErrorText(m_controller->GetFileSystemPath(), nullptr, m_listingError,
                                FILEOP_LIST_FOLDER | FILEOP_NAME_FIRST);
        InflateRect(&area, -8, -8);
        RECT needed = area;
        dc.DrawText(text.c_str(), static_cast<int>(text.size()), &needed,
                    DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
        // Centred on the rows' area, its top kept in view when the area is too low for it.
        OffsetRect(&area, 0,
                   std::max(0, (area.bottom - area.top - (needed.bottom - needed.top)) / 2));
        dc.DrawText(text.c_str(), static_cast<int>(text.size()), &area,
                    DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    }
    dc.SelectObject(font);
}

BOOL CFileListCtrl::OnEraseBkgnd(CDC* dc) {
    RECT area = RowsArea();
    dc->FillSolidRect(&area, GetBkColor());
    // The sort column's shade runs on below the last row.
    RECT band = {};
    CHeaderCtrl header = GetHeaderCtrl();
    if (ShadesSortColumn() && header.m_hWnd != nullptr && header.GetItemRect(m_sortColumn, &band)) {
        band.top = area.top;
        band.bottom = area.bottom;
        dc->FillSolidRect(&band, SortColumnShade());
    }
    return TRUE;
}

void CFileListCtrl::OnSize(UINT type, int cx, int cy) {
    CListCtrl::OnSize(type, cx, cy);
    // The waiting text and the listing's failure stay centred.
    if ((m_waiting || m_listingError != 0) && m_controller != nullptr)
        Invalidate();
}

LRESULT CFileListCtrl::OnSetMessageString(WPARAM wParam, LPARAM lParam) {
    // The prompts of the pane's menus belong in the main frame's status bar.
    CWnd* frame = AfxGetMainWnd();
    if (frame == nullptr || frame->m_hWnd == nullptr || frame == this)
        return 0;
    return frame->SendMessage(WM_SETMESSAGESTRING, wParam, lParam);
}

LRESULT CFileListCtrl::OnContextMenu(WPARAM wParam, LPARAM lParam) {
    if (reinterpret_cast<HWND>(wParam) == m_hWnd && m_controller != nullptr)
        m_controller->ContextMenu(m_hWnd, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    return 0;
}

UINT CFileListCtrl::OnGetDlgCode() {
    return static_cast<UINT>(Default()) | DLGC_WANTALLKEYS;
}

BOOL CFileListCtrl::SerializeSettings(CByteStream& stream) {
    if (stream.error != 0)
        return FALSE;
    uint32_t values[11];
    if (stream.access != GENERIC_READ) {
        m_widthsInCharacters = FALSE;
        // Settings can be saved while the list still shows: the widths and order the user set
        // live in its header until the window goes.
        if (::IsWindow(m_hWnd))
            KeepColumnLayout();
        for (int c = 0; c < kColumns; ++c) {
            values[c] = static_cast<uint32_t>(m_columnOrder[c]);
            values[kColumns + c] = static_cast<uint32_t>(m_columnWidths[c]);
        }
        values[8] = static_cast<uint32_t>(m_sortColumn);
        values[9] = static_cast<uint32_t>(m_sortAscending);
        values[10] = static_cast<uint32_t>(m_viewMode);
        for (uint32_t value : values)
            stream.WriteNative32(value);
        return stream.error == 0;
    }
    for (uint32_t& value : values)
        stream.ReadNative32(value);
    if (stream.error != 0)
        return FALSE;
    // Values from the file are used only when they make sense; the defaults stay otherwise.
    bool seen[kColumns] = {};
    bool permutation = true;
    for (int c = 0; c < kColumns; ++c) {
        if (values[c] >= kColumns || seen[values[c]])
            permutation = false;
        else
            seen[values[c]] = true;
    }
    // A list never saves a column of no width (it keeps the last width it had), so widths of 0
    // are not the list's: a zero-filled block is what a profile without saved settings holds.
    int screen = GetSystemMetrics(SM_CXSCREEN);
    bool widthsValid = true;
    for (int c = 0; c < kColumns; ++c)
        if (static_cast<int32_t>(values[kColumns + c]) <= 0 ||
            static_cast<int32_t>(values[kColumns + c]) > std::max(screen, 1))
            widthsValid = false;
    // Every list writes its order and widths together with the rest: a block whose order or
    // widths are not the list's was never written by one, and none of its values is taken.
    // The default widths, in characters, stay so until the columns are made.
    if (!permutation || !widthsValid)
        return TRUE;
    m_widthsInCharacters = FALSE;
    for (int c = 0; c < kColumns; ++c) {
        m_columnOrder[c] = static_cast<int>(values[c]);
        m_columnWidths[c] = static_cast<int>(values[kColumns + c]);
    }
    if (values[8] < kColumns)
        m_sortColumn = static_cast<int>(values[8]);
    if (values[9] <= 1)
        m_sortAscending = static_cast<int>(values[9]);
    if (values[10] <= 3)
        m_viewMode = static_cast<int>(values[10]);
    return TRUE;
}

char* GetSelectedPaths(HWND list) {
    std::string paths;
    bool any = false;
    for (int row = static_cast<int>(
             ::SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
         row >= 0; row = static_cast<int>(::SendMessage(list, LVM_GETNEXTITEM,
                                                        static_cast<WPARAM>(row), LVNI_SELECTED))) {
        FileListItem* item = GetListItemData(list, row);
        if (item == nullptr || (item->flags & ITEM_FILESYSTEM) == 0)
            continue;
        any = true;
        const char* path = (item->flags & ITEM_PIDL)
                               ? ILGetPath(reinterpret_cast<PCIDLIST_ABSOLUTE>(item->path))
                               : item->path;
        if (path == nullptr || path[0] == '\0')
            continue;
        paths.append(path);
        paths.push_back('\0');
    }
    if (!any)
        return nullptr;
    auto* buffer = static_cast<char*>(std::malloc(paths.size() + 1));
    if (buffer == nullptr)
        return nullptr;
    std::memcpy(buffer, paths.data(), paths.size());
    buffer[paths.size()] = '\0';
    return buffer;
}
