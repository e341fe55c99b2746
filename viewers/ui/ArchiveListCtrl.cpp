/*
 * Shows the contents of one archive folder at a time in a report list and hands chosen entries to
 * the extraction. An opening runs as a task that fills the shared context with an item tree, and
 * its end comes back as a message that fills the rows from the context's current folder. Rows
 * carry bare pointers into that tree, with a null pointer for the ".." row, and their text and
 * icons are worked out when the control asks for them. Opening a row moves the current folder and
 * refills the list, while a column click only sorts the rows again. While an opening runs,
 * filling, moving between folders and extracting are all held off, because the tree is still being
 * built.
 */
#include "viewers/ui/ArchiveListCtrl.h"

#include "browser/FileItems.h"
#include "browser/ui/FolderController.h"
#include "browser/ui/ItemInfo.h"
#include "browser/ui/ShellHelpers.h"
#include "core/Formatting.h"
#include "core/ScopeGuard.h"
#include "core/ui/GdiHelpers.h"
#include "platform/framework/ContextMenuManager.h"
#include "platform/framework/ShellFileInfo.h"
#include "platform/framework/WinApp.h"
#include "platform/win32/WinFile.h"
#include "resources/ResourceIds.h"
#include "viewers/ArchiveExtraction.h"
#include "viewers/ui/ArchiveExtractionUi.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

IMPLEMENT_DYNAMIC(CArchiveListCtrl, CListCtrl)

namespace {

// The end of an opening, to the list itself: wParam the HRESULT, lParam the opening's number.
constexpr UINT UM_ARCHIVE_OPENED = WM_APP + 60;

// More indices than this are never collected for one extraction.
constexpr size_t kMaxIndices = 0x3FFFFFFF;

// A null node is the ".." row, so it counts as a folder here. Callers that go on to read the node
// must test for null themselves.
bool IsFolderNode(const ArchiveItemNode* node) {
    return node == nullptr || (node->flags & ARCHIVE_NODE_FOLDER) != 0;
}

// Text longer than the buffer is cut, and the result always ends in a zero because snprintf counts
// the terminator within size. The text itself must not be null.
void CopyText(char* buffer, int size, const char* text) {
    if (buffer == nullptr || size <= 0)
        return;
    std::snprintf(buffer, static_cast<size_t>(size), "%s", text);
}

// Gives null for the ".." row, whose item data is 0. The pointer belongs to the context's tree and
// is good only while that tree stands.
ArchiveItemNode* RowNode(const CListCtrl* list, int row) {
    return reinterpret_cast<ArchiveItemNode*>(list->GetItemData(row));
}

// Both all bits set and all bits clear stand for no time, and the date column is then left blank.
bool IsTimeKnown(FILETIME time) {
    bool allOnes = time.dwLowDateTime == 0xFFFFFFFFu && time.dwHighDateTime == 0xFFFFFFFFu;
    bool zero = time.dwLowDateTime == 0 && time.dwHighDateTime == 0;
    return !allOnes && !zero;
}

// The halves are joined into 64 bits first, since the low half alone says nothing across a carry:
// high 1, low 0 is 4294967296 and sorts after high 0, low 0xFFFFFFFF, which is 4294967295.
int CompareFileTimes(FILETIME a, FILETIME b) {
    uint64_t x = (static_cast<uint64_t>(a.dwHighDateTime) << 32) | a.dwLowDateTime;
    uint64_t y = (static_cast<uint64_t>(b.dwHighDateTime) << 32) | b.dwLowDateTime;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Compares instead of subtracting, because a difference of unsigned or 64-bit values can wrap or
// lose its sign when it is narrowed to int.
template <typename T> int CompareValues(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace

const char* GetArchiveNodeTypeName(ArchiveItemNode* node) {
    if (node == nullptr)
        return "";
    // The name is looked up at the first request and kept in the node, so sorting by type does not
    // ask again for each comparison.
    if (node->typeName == nullptr) {
        // The shell's name of the type, asked by name and kind only: the item is never read.
        FileListItem item = {};
        item.path = node->name;
        item.name = node->name;
        item.flags = IsFolderNode(node) ? ITEM_FOLDER : 0;
        item.iconIndex = -1;
        item.fileType = -1;
        node->typeName = GetItemTypeName(&item);
    }
    return node->typeName;
}

// The buffer is emptied first, so a column with nothing to say shows blank. A null node is the
// ".." row and has text in the name column only.
void GetArchiveColumnText(ArchiveItemNode* node, int column, char* buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return;
    buffer[0] = '\0';
    if (node == nullptr) {
        if (column == ARCHIVE_COLUMN_NAME)
            CopyText(buffer, size, "..");
        return;
    }
    bool file = !IsFolderNode(node);
    char text[64];
    switch (column) {
    case ARCHIVE_COLUMN_NAME: {
        const char* name = node->name != nullptr ? node->name : "";
        // The three extra bytes are the space, the star and the terminator. The name "abc" gets
        // its mark in a buffer of 6, but in one of 5 it is copied without it.
        size_t length = std::strlen(name);
        // The mark of an encrypted entry goes only where it fits whole.
        if ((node->flags & ARCHIVE_NODE_ENCRYPTED) && length + 3 <= static_cast<size_t>(size))
            std::snprintf(buffer, static_cast<size_t>(size), "%s *", name);
        else
            CopyText(buffer, size, name);
        break;
    }
    case ARCHIVE_COLUMN_SIZE:
        // A size of 0 beside a packed size that is not 0 is left blank, as the two do not agree;
        // an entry with 0 for both is shown as an empty file.
        if (file && (node->size != 0 || node->packedSize == 0)) {
            FormatByteSize(text, node->size);
            CopyText(buffer, size, text);
        }
        break;
    case ARCHIVE_COLUMN_PACKED:
        if (file) {
            // Where no packed size is recorded, the plain size stands in for it. Sorting by this
            // column compares the stored values, so such an entry sorts as 0.
            FormatByteSize(text, node->packedSize != 0 ? node->packedSize : node->size);
            CopyText(buffer, size, text);
        }
        break;
    case ARCHIVE_COLUMN_TYPE:
        CopyText(buffer, size, GetArchiveNodeTypeName(node));
        break;
    case ARCHIVE_COLUMN_MODIFIED:
        if (IsTimeKnown(node->lastWriteTime)) {
            FormatFileTime(text, node->lastWriteTime);
            CopyText(buffer, size, text);
        }
        break;
    case ARCHIVE_COLUMN_CRC:
        // Eight digits and the terminator need 9 bytes, and a smaller buffer stays empty instead
        // of showing part of a checksum. The value is padded, so 0x1A2B reads 00001A2B; a checksum
        // of 0 is shown as blank.
        if (file && node->crc != 0 && size > 8)
            std::snprintf(buffer, static_cast<size_t>(size), "%08X", node->crc);
        break;
    default:
        break;
    }
}

BEGIN_MESSAGE_MAP(CArchiveListCtrl, CListCtrl)
ON_WM_CREATE()
ON_MESSAGE(UM_ARCHIVE_OPENED, OnArchiveOpened)
ON_WM_GETDLGCODE()
ON_WM_ERASEBKGND()
ON_MESSAGE(WM_CONTEXTMENU, OnContextMenu)
ON_COMMAND(ID_ARCHIVE_SELECT_ALL, OnSelectAll)
ON_UPDATE_COMMAND_UI(ID_ARCHIVE_SELECT_ALL, OnUpdateSelectAll)
ON_COMMAND(ID_ARCHIVE_EXTRACT, OnExtract)
ON_UPDATE_COMMAND_UI(ID_ARCHIVE_EXTRACT, OnUpdateExtract)
END_MESSAGE_MAP()

CArchiveListCtrl::CArchiveListCtrl(int notCounted) : m_context(new CArchiveContext(notCounted)) {}

// The context's own end stops a running extraction at its next progress call and waits for its
// thread before the levels go.
void CArchiveListCtrl::ContextRelease::operator()(CArchiveContext* context) const {
    // A context that is not counted has this list as its one owner and is deleted outright; a
    // counted one may have other holders, so only this list's reference is given up.
    if (context->notCounted)
        delete context;
    else
        context->Release();
}

CArchiveListCtrl::~CArchiveListCtrl() = default;

int CArchiveListCtrl::OnCreate(LPCREATESTRUCT create) {
    if (CListCtrl::OnCreate(create) == -1)
        return -1;
    // The version holds its major number in the high word, so plain comparisons order it: 4.70 is
    // 0x00040046 and 6.0 is 0x00060000.
    const DWORD controls = GetCommonControlsVersion();
    if (controls >= MAKELONG(70, 4))
        SetExtendedStyle(LVS_EX_INFOTIP);
    // These are the system's own image lists, because OnGetDispInfo answers with system icon
    // indices, which mean nothing in another list.
    if (HIMAGELIST small = GetSystemImageList(TRUE); small != nullptr)
        SendMessage(LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(small));
    if (HIMAGELIST normal = GetSystemImageList(FALSE); normal != nullptr)
        SendMessage(LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(normal));
    struct Column {
        UINT title;
        int width;
        int format;
    };
    // The order is that of the ARCHIVE_COLUMN values: entry i becomes sub-item i, and the text,
    // the sorting and the header marks all use that same number.
    static const Column kColumns[ARCHIVE_COLUMN_COUNT] = {
        {IDS_ARCHIVE_NAME_COLUMN, 140, LVCFMT_LEFT},
        {IDS_FILE_INFO_SIZE_COLUMN, 80, LVCFMT_RIGHT},
        {IDS_ARCHIVE_PACKED_COLUMN, 80, LVCFMT_RIGHT},
        {IDS_FILE_INFO_TYPE_COLUMN, 100, LVCFMT_LEFT},
        {IDS_FILE_INFO_DATE_COLUMN, 130, LVCFMT_LEFT},
        {IDS_ARCHIVE_CRC_COLUMN, 70, LVCFMT_RIGHT},
    };
    for (int i = 0; i < ARCHIVE_COLUMN_COUNT; ++i) {
        std::string title;
        AfxLoadString(kColumns[i].title, title);
        InsertColumn(i, title.c_str(), kColumns[i].format, kColumns[i].width, i);
    }
    // Older controls draw no sort marks of their own: the header shows these bitmaps.
    if (controls < MAKELONG(0, 6)) {
        m_sortUp.DeleteObject();
        m_sortUp.Attach(LoadBitmapResourceAsDdb(nullptr, IDB_SORT_ASCENDING));
        m_sortDown.DeleteObject();
        m_sortDown.Attach(LoadBitmapResourceAsDdb(nullptr, IDB_SORT_DESCENDING));
        CHeaderCtrl header = GetHeaderCtrl();
        if (header.m_hWnd != nullptr)
            header.SetBitmapMargin(0);
    }
    DrawSortMark();
    // The menu is the manager's once any archive list has been made.
    CContextMenuManager* menus = GetContextMenuManager();
    if (!menus->IsMenuRegistered(IDR_ARCHIVE_MENU))
        menus->AddMenu("Archive", IDR_ARCHIVE_MENU);
    return 0;
}

UINT CArchiveListCtrl::OnGetDlgCode() {
    // Enter and the arrows belong to the list, not to a dialog around it.
    return CListCtrl::OnGetDlgCode() | DLGC_WANTALLKEYS;
}

BOOL CArchiveListCtrl::OnEraseBkgnd(CDC* dc) {
    return CListCtrl::OnEraseBkgnd(dc);
}

// A positive mark points up, a negative one points down and 0 takes the mark away.
void CArchiveListCtrl::SetColumnMark(int column, int mark) {
    CHeaderCtrl header = GetHeaderCtrl();
    if (header.m_hWnd == nullptr)
        return;
    HDITEM item = {};
    // Only the format is read at first, so that the alignment and the other format bits survive
    // the change below.
    item.mask = HDI_FORMAT;
    if (!header.GetItem(column, &item))
        return;
    item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN | HDF_BITMAP | HDF_BITMAP_ON_RIGHT);
    // The bitmap is written as well as the format, so that a null handle clears the one left by an
    // earlier mark.
    item.mask = HDI_FORMAT | HDI_BITMAP;
    item.hbm = nullptr;
    if (mark != 0 && GetCommonControlsVersion() >= MAKELONG(0, 6)) {
        item.fmt |= mark > 0 ? HDF_SORTUP : HDF_SORTDOWN;
    } else if (mark != 0) {
        item.hbm = mark > 0 ? m_sortUp.GetSafeHandle() : m_sortDown.GetSafeHandle();
        if (item.hbm != nullptr)
            item.fmt |= HDF_BITMAP | HDF_BITMAP_ON_RIGHT;
    }
    header.SetItem(column, &item);
}

void CArchiveListCtrl::DrawSortMark() {
    SetColumnMark(m_sortColumn, m_ascending ? 1 : -1);
}

// The work holds bare pointers to the context and the stream, so both must live until it has
// ended. The callback gets the result on the interface thread, whether the archive opened or not.
void CArchiveListCtrl::StartOpening(CByteStream* stream, FileType type,
                                    std::function<void(HRESULT)> opened) {
    // A previous opening still running is cancelled and waited for by the start.
    m_opening = TRUE;
    m_opened = std::move(opened);
    // The rows point into the tree that the work is about to build, so they go before it starts.
    DeleteAllItems();
    TaskStart start;
    start.name = "orvx-archive-view";
    start.priority = THREAD_PRIORITY_BELOW_NORMAL;
    start.owner = m_hWnd;
    start.doneMessage = UM_ARCHIVE_OPENED;
    // Each opening has its own number. If opening 1 has already posted its end when opening 2
    // starts, its message arrives with 1 while m_openRun is 2, and OnArchiveOpened drops it.
    start.doneParam = static_cast<LPARAM>(++m_openRun);
    CArchiveContext* context = m_context.get();
    auto work = [context, stream, type](const CancelToken& cancel, CProgressSink*) -> uint32_t {
        HRESULT result = OpenArchive(context, stream, type, 0, &cancel);
        // The tree is read only from an archive that opened; otherwise the code of the failed step
        // is what the callback is given.
        if (result == S_OK)
            result = context->LoadItemTree(&cancel);
        return static_cast<uint32_t>(result);
    };
    if (!m_openTask.Start(start, work))
        (void)m_openTask.RunInPlace(start, work); // its end still comes as a message
}

LRESULT CArchiveListCtrl::OnArchiveOpened(WPARAM code, LPARAM run) {
    // The end of an opening that a later one replaced is late.
    if (!m_opening || static_cast<uint32_t>(run) != m_openRun)
        return 0;
    // Posted as the work ends: the thread has nothing left to do.
    m_openTask.Wait();
    // Cleared before the list is filled, since FillList returns at once while an opening is marked
    // as running.
    m_opening = FALSE;
    // The result travels as an unsigned number, and the cast brings the sign back: 0x80004005
    // becomes a negative HRESULT again, so it still tests as a failure.
    m_openResult = static_cast<HRESULT>(code);
    if (m_openResult == S_OK)
        FillList();
    if (m_opened)
        m_opened(m_openResult);
    return 0;
}

void CArchiveListCtrl::FillList() {
    if (m_opening)
        return;
    // Held while the rows are built, so that the current folder cannot be changed under the loops
    // by other code that takes this lock.
    CriticalSectionLock guard(&m_context->lock);
    // Drawing is off until the rows are in and sorted, which spares a repaint for each insertion.
    // Each path from here on must turn it back on.
    SendMessage(WM_SETREDRAW, FALSE);
    DeleteAllItems();
    ArchiveItemNode* folder = m_context->currentFolder;
    if (folder != nullptr) {
        int32_t folders = ArchiveFolderCount(folder);
        int32_t files = ArchiveFileCount(folder);
        // Added in 64 bits so that two large 32-bit counts cannot overflow. A folder below the
        // root with 3 folders and 5 files needs 9 rows, the ninth being "..".
        int64_t rows = static_cast<int64_t>(folders) + files + (folder->parent != nullptr ? 1 : 0);
        SendMessage(LVM_SETITEMCOUNT, static_cast<WPARAM>(rows), 0);
        LVITEM item = {};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        // Neither text nor icon is stored on insertion: OnGetDispInfo supplies them for the rows
        // that are shown, which keeps filling a large folder quick.
        item.pszText = LPSTR_TEXTCALLBACK;
        item.iImage = I_IMAGECALLBACK;
        int row = 0;
        if (folder->parent != nullptr) {
            item.iItem = row++;
            item.lParam = 0;
            InsertItem(&item);
        }
        for (int32_t i = 0; i < folders; ++i) {
            item.iItem = row++;
            item.lParam = reinterpret_cast<LPARAM>(ArchiveChildFolder(folder, i));
            InsertItem(&item);
        }
        for (int32_t i = 0; i < files; ++i) {
            item.iItem = row++;
            item.lParam = reinterpret_cast<LPARAM>(ArchiveChildFile(folder, i));
            InsertItem(&item);
        }
        // The comparison receives the rows' lParam values, not their positions, which is why each
        // row must carry its node.
        SortItems(CompareRows, reinterpret_cast<DWORD_PTR>(this));
    }
    SendMessage(WM_SETREDRAW, TRUE);
    Invalidate(TRUE);
    UpdateWindow();
}

// The leading colons pick the free function; inside the class the bare name would find this
// method.
void CArchiveListCtrl::StartExtraction(ExtractRequest* request) {
    ::StartExtraction(m_context.get(), request);
}

// Static because the control calls it as a plain function, with the list passed through the last
// argument. It reads nodes without taking the lock, which FillList already holds when it sorts.
int CArchiveListCtrl::CompareRows(LPARAM first, LPARAM second, LPARAM control) {
    auto* list = reinterpret_cast<const CArchiveListCtrl*>(control);
    auto* a = reinterpret_cast<ArchiveItemNode*>(first);
    auto* b = reinterpret_cast<ArchiveItemNode*>(second);
    // ".." stays first whatever the direction.
    if (a == nullptr || b == nullptr)
        return a == b ? 0 : (a == nullptr ? -1 : 1);
    int result;
    bool folderA = IsFolderNode(a), folderB = IsFolderNode(b);
    // Folders and files are kept in separate groups whatever the column. The direction turns this
    // around too: folders lead when ascending and follow the files when descending.
    if (folderA != folderB) {
        result = folderA ? -1 : 1;
    } else {
        const char* nameA = a->name != nullptr ? a->name : "";
        const char* nameB = b->name != nullptr ? b->name : "";
        switch (list->m_sortColumn) {
        case ARCHIVE_COLUMN_SIZE:
            result = CompareValues(a->size, b->size);
            break;
        case ARCHIVE_COLUMN_PACKED:
            result = CompareValues(a->packedSize, b->packedSize);
            break;
        case ARCHIVE_COLUMN_TYPE:
            result = std::strcmp(GetArchiveNodeTypeName(a), GetArchiveNodeTypeName(b));
            break;
        case ARCHIVE_COLUMN_MODIFIED:
            result = CompareFileTimes(a->lastWriteTime, b->lastWriteTime);
            break;
        case ARCHIVE_COLUMN_CRC:
            result = CompareValues(a->crc, b->crc);
            break;
        default:
            result = 0;
            break;
        }
        // Equal values fall back to the name, which also serves the name column itself, where the
        // switch leaves 0. Without it, entries of equal size would have no settled order.
        if (result == 0)
            result = CompareNamesNatural(nameA, nameB, 0);
    }
    return list->m_ascending ? result : -result;
}

// The list answers its own notifications here when its parent passes them back. TRUE means
// handled; FALSE leaves the notification to the parent.
BOOL CArchiveListCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message != WM_NOTIFY || lParam == 0)
        return CListCtrl::OnChildNotify(message, wParam, lParam, result);
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    // The caller may pass no place for an answer, while the handlers write one unconditionally.
    LRESULT ignored = 0;
    LRESULT* answer = result != nullptr ? result : &ignored;
    switch (header->code) {
    case LVN_GETDISPINFO:
        OnGetDispInfo(header, answer);
        return TRUE;
    case NM_DBLCLK:
        OnDoubleClick(header, answer);
        return TRUE;
    case LVN_COLUMNCLICK:
        OnColumnClick(header, answer);
        return TRUE;
    case LVN_KEYDOWN:
        OnKeyDown(header, answer);
        return TRUE;
    default:
        return FALSE;
    }
}

void CArchiveListCtrl::OnGetDispInfo(NMHDR* header, LRESULT* result) {
    auto* info = reinterpret_cast<NMLVDISPINFO*>(header);
    auto* node = reinterpret_cast<ArchiveItemNode*>(info->item.lParam);
    // The text is written straight into the control's buffer, so a missing buffer or the callback
    // marker, which is no real address, must be ruled out first.
    if ((info->item.mask & LVIF_TEXT) && info->item.pszText != nullptr &&
        info->item.pszText != LPSTR_TEXTCALLBACK) {
        GetArchiveColumnText(node, info->item.iSubItem, info->item.pszText, info->item.cchTextMax);
        // A name never changes while its row shows: the list keeps it.
        if (info->item.iSubItem == ARCHIVE_COLUMN_NAME)
            info->item.mask |= LVIF_DI_SETITEM;
    }
    if ((info->item.mask & LVIF_IMAGE) && info->item.iSubItem == 0) {
        // By name and kind alone: the item is inside the archive, not on the disk.
        SHFILEINFO shell = {};
        bool folder = IsFolderNode(node);
        // The ".." row has no node to take a name from; any name does, since the folder attribute
        // decides its icon.
        const char* name = node == nullptr ? "." : (node->name != nullptr ? node->name : "");
        DWORD attributes =
            folder ? (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_NORMAL) : FILE_ATTRIBUTE_NORMAL;
        if (SHGetFileInfo(name, attributes, &shell, sizeof shell,
                          SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES) != 0)
            info->item.iImage = shell.iIcon;
    }
    *result = 0;
}

void CArchiveListCtrl::OpenFocusedRow() {
    // The row must be both focused and selected, so Enter does nothing when the focus rests on a
    // row that has been deselected.
    int row = GetNextItem(-1, LVNI_FOCUSED | LVNI_SELECTED);
    if (row < 0 || m_opening)
        return;
    ArchiveItemNode* node = RowNode(this, row);
    {
        // The lock covers only the change of folder. A file row leaves it as it was, and nothing
        // is opened.
        CriticalSectionLock guard(&m_context->lock);
        ArchiveItemNode* current = m_context->currentFolder;
        if (current == nullptr)
            return;
        if (node == nullptr) {
            if (current->parent == nullptr)
                return;
            m_context->currentFolder = current->parent;
        } else if (IsFolderNode(node)) {
            m_context->currentFolder = node;
        } else {
            return;
        }
    }
    // Reads the new current folder and takes the lock itself.
    FillList();
}

void CArchiveListCtrl::OnDoubleClick(NMHDR*, LRESULT* result) {
    OpenFocusedRow();
    *result = 0;
}

void CArchiveListCtrl::OnKeyDown(NMHDR* header, LRESULT* result) {
    if (reinterpret_cast<NMLVKEYDOWN*>(header)->wVKey == VK_RETURN)
        OpenFocusedRow();
    *result = 0;
}

void CArchiveListCtrl::OnColumnClick(NMHDR* header, LRESULT* result) {
    int column = reinterpret_cast<NMLISTVIEW*>(header)->iSubItem;
    *result = 0;
    if (column < 0 || column >= ARCHIVE_COLUMN_COUNT)
        return;
    // The direction stays when another column is chosen.
    if (column == m_sortColumn) {
        m_ascending = !m_ascending;
    } else {
        // The old column's mark must go before m_sortColumn changes, as DrawSortMark touches only
        // the current column. From Name ascending, a click on Size gives Size ascending, and a
        // second click gives Size descending.
        SetColumnMark(m_sortColumn, 0);
        m_sortColumn = column;
    }
    DrawSortMark();
    if (GetItemCount() > 0)
        SortItems(CompareRows, reinterpret_cast<DWORD_PTR>(this));
}

LRESULT CArchiveListCtrl::OnContextMenu(WPARAM wParam, LPARAM lParam) {
    // A menu request from a child window, such as the header, also arrives here, and it gets no
    // menu.
    if (reinterpret_cast<HWND>(wParam) != m_hWnd)
        return 0;
    SetFocus();
    // These macros keep the sign, which matters on a monitor to the left of or above the main one,
    // where screen coordinates are negative.
    int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    GetContextMenuManager()->ShowPopupMenu(IDR_ARCHIVE_MENU, x, y, this);
    return 0;
}

// This selects the ".." row too; collecting the indices passes over it.
void CArchiveListCtrl::OnSelectAll() {
    int count = GetItemCount();
    for (int row = 0; row < count; ++row)
        SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
}

void CArchiveListCtrl::OnUpdateSelectAll(CCmdUI* cmdUI) {
    cmdUI->Enable(GetItemCount() > 0);
}

// Turns the selection into archive indices, with folders replaced by the files below them. With
// nothing selected the result is empty, and all is set only at the root of a list that has rows;
// in a subfolder it stays FALSE, so OnExtract does nothing.
std::vector<uint32_t> CArchiveListCtrl::CollectSelectedIndices(BOOL* all) const {
    std::vector<uint32_t> indices;
    *all = FALSE;
    ArchiveItemNode* current = m_context->currentFolder;
    if (current == nullptr)
        return indices;
    if (GetSelectedCount() == 0) {
        *all = current->parent == nullptr && GetItemCount() > 0;
        return indices;
    }
    auto add = [&](const ArchiveItemNode* file) {
        // Entries with a negative index have no item of their own in the archive to ask for.
        if (file->itemIndex >= 0 && indices.size() < kMaxIndices)
            indices.push_back(static_cast<uint32_t>(file->itemIndex));
    };
    bool tooDeep = false;
    for (int row = GetNextItem(-1, LVNI_SELECTED); row >= 0 && !tooDeep;
         row = GetNextItem(row, LVNI_SELECTED)) {
        ArchiveItemNode* node = RowNode(this, row);
        if (node == nullptr)
            continue;
        if (!IsFolderNode(node)) {
            add(node);
            continue;
        }
        // Every file below the folder, walked without recursion.
        struct Level {
            const ArchiveItemNode* folder;
            int32_t next;
        };
        // Each level remembers the next subfolder to visit, and a folder's files are added as it
        // is entered. For A holding a.txt and a folder B with b.txt, the walk adds a.txt, enters
        // B, adds b.txt, then leaves B and A.
        std::vector<Level> stack;
        stack.push_back(Level{node, 0});
        for (int32_t i = 0; i < ArchiveFileCount(node); ++i)
            add(ArchiveChildFile(node, i));
        while (!stack.empty()) {
            Level& top = stack.back();
            if (top.next >= ArchiveFolderCount(top.folder)) {
                stack.pop_back();
                continue;
            }
            // The position moves on before the push below, because push_back may move the stack's
            // storage and leave top dangling.
            const ArchiveItemNode* child = ArchiveChildFolder(top.folder, top.next++);
            if (stack.size() >= static_cast<size_t>(ARCHIVE_EXTRACT_MAX_DEPTH)) {
                tooDeep = true;
                break;
            }
            for (int32_t i = 0; i < ArchiveFileCount(child); ++i)
                add(ArchiveChildFile(child, i));
            stack.push_back(Level{child, 0});
        }
    }
    return indices;
}

void CArchiveListCtrl::OnExtract() {
    if (m_opening || m_context->currentFolder == nullptr)
        return;
    BOOL all = FALSE;
    std::vector<uint32_t> indices = CollectSelectedIndices(&all);
    if (!all && indices.empty())
        return;
    ExtractRequest request;
    if (!all) {
        // The request only borrows the array, so the vector must outlive the call. For a whole
        // archive both fields keep their defaults.
        request.indices = indices.data();
        request.count = static_cast<uint32_t>(indices.size());
    }
    // 0 is a cancelled destination dialog; the user has been told anything else.
    (void)ExtractArchive(&request, this);
    // The destination is freed here only when the flags say the request owns it; otherwise the
    // pointer held is null and nothing is freed.
    const std::unique_ptr<char, FreeDeleter> destination(
        (request.ownedFlags & EXTRACT_OWNS_DESTINATION) ? request.destination : nullptr);
    // Locals end in reverse order, so the text is freed before the request goes; clearing the
    // field keeps the request from holding a freed pointer.
    request.destination = nullptr;
}

void CArchiveListCtrl::OnUpdateExtract(CCmdUI* cmdUI) {
    BOOL enable = FALSE;
    if (m_opening) {
        // Nothing shows yet, and the opening still builds the folders.
    } else if (GetSelectedCount() > 0) {
        // One selected row other than ".." is enough, so the search stops at the first.
        for (int row = GetNextItem(-1, LVNI_SELECTED); row >= 0 && !enable;
             row = GetNextItem(row, LVNI_SELECTED))
            enable = RowNode(this, row) != nullptr;
    } else {
        ArchiveItemNode* current = m_context->currentFolder;
        // The same condition under which CollectSelectedIndices asks for the whole archive.
        enable = current != nullptr && current->parent == nullptr && GetItemCount() > 0;
    }
    cmdUI->Enable(enable);
}
