#include "browser/ui/FolderController.h"

#include "browser/ui/BrowserHost.h"
#include "browser/ui/CatalogFolderController.h"

#include "browser/Catalog.h"
#include "browser/CatalogRecords.h"
#include "browser/CatalogRowJobs.h"
#include "browser/DropObjects.h"
#include "browser/FileOperation.h"
#include "browser/ItemEnumerator.h"
#include "browser/ui/FileOperationUi.h"
#include "browser/ui/FolderDropTarget.h"
#include "browser/ui/ItemInfo.h"
#include "browser/ui/OrganizerJob.h"
#include "browser/ui/ShellHelpers.h"
#include "core/Algorithms.h"
#include "core/AppServices.h"
#include "core/Arrays.h"
#include "core/FileByteStream.h"
#include "core/FileType.h"
#include "core/PathHelpers.h"
#include "core/StringList.h"
#include "core/ui/DialogHelpers.h"
#include "formats/FileTypeDetection.h"
#include "platform/framework/ShellFileInfo.h"
#include "platform/framework/StdControls.h"
#include "platform/framework/WinApp.h"
#include "platform/framework/WindowState.h"
#include "platform/win32/WinDrive.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinString.h"
#include "platform/win32/WinText.h"
#include "platform/win32/WinThread.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

std::atomic<int32_t> g_watchSuspended{0};

namespace {

constexpr int32_t kItemGrowStep = 1024;
constexpr const char* kDefaultFolderName = "New Folder";
// The pointer counts as moving above this speed, and the list does not scroll then.
constexpr int64_t kAutoScrollSpeedLimit = 20;
constexpr UINT kNoScroll = 0xFFFF;

// What every controller shares: the count of live ones and the system's sizes and times,
// fetched once (by the first controller, or the first automatic scroll).
struct SharedState {
    std::mutex lock;
    int32_t liveControllers = 0;
    // The shell's formats of file lists, registered once.
    UINT preferredDropEffect = 0;
    UINT performedDropEffect = 0;
    UINT pasteSucceeded = 0;
    // The data object of the last cut or copy, held until the next one or the last controller.
    IDataObject* clipboardData = nullptr;
    int smallIcon[2] = {};
    int icon[2] = {};
    int scrollBars[2] = {};
    UINT halfDoubleClickTime = 0;
};

SharedState& Shared() {
    static SharedState state;
    static std::once_flag fetched;
    std::call_once(fetched, [] {
        state.smallIcon[0] = GetSystemMetrics(SM_CXSMICON);
        state.smallIcon[1] = GetSystemMetrics(SM_CYSMICON);
        state.icon[0] = GetSystemMetrics(SM_CXICON);
        state.icon[1] = GetSystemMetrics(SM_CYICON);
        state.scrollBars[0] = GetSystemMetrics(SM_CXVSCROLL);
        state.scrollBars[1] = GetSystemMetrics(SM_CYHSCROLL);
        state.halfDoubleClickTime = GetDoubleClickTime() / 2;
        state.preferredDropEffect = RegisterClipboardFormat("Preferred DropEffect");
        state.performedDropEffect = RegisterClipboardFormat("Performed DropEffect");
        state.pasteSucceeded = RegisterClipboardFormat("Paste Succeeded");
    });
    return state;
}

FileListItem* ItemAt(const PointerArray* items, int32_t i) {
    return reinterpret_cast<FileListItem*>(PointerArrayAt(items, i));
}

// The merge order of Update: the list's name order, and for names that differ only in case
// their bytes, so that "A.jpg" and "a.jpg" stay two entries.
int CompareForMerge(const FileListItem* a, const FileListItem* b) {
    int order = a->controller->CompareItems(a, b, ITEM_KEY_NAME);
    if (order != 0)
        return order;
    bool pidl = (a->flags & ITEM_PIDL) != 0;
    return std::strcmp(pidl ? a->path : a->name, pidl ? b->path : b->name);
}

bool FileTimesEqual(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// An unchanged row keeps its item; one whose size, times or attributes changed gets the new one.
// The last access is not compared: reading a file (the preview, the thumbnails) moves it.
bool SameEntryState(const FileListItem* a, const FileListItem* b) {
    constexpr uint32_t kStateFlags = ITEM_FOLDER | ITEM_READONLY | ITEM_HIDDEN | ITEM_DRIVE;
    return a->size == b->size && (a->flags & kStateFlags) == (b->flags & kStateFlags) &&
           FileTimesEqual(a->creationTime, b->creationTime) &&
           FileTimesEqual(a->lastWriteTime, b->lastWriteTime);
}

int RowCount(HWND list) {
    return static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
}

void SetRowState(HWND list, int row, UINT state, UINT mask) {
    LVITEM item = {};
    item.state = state;
    item.stateMask = mask;
    SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

int64_t Absolute(int64_t value) {
    return value < 0 ? -value : value;
}

// The text of a folder's display name, which is then freed.
void TakeDisplayName(STRRET* display, std::string& name) {
    if (display->uType == STRRET_WSTR) {
        ShellMemoryPtr<char> text(display->pOleStr);
        display->pOleStr = nullptr;
        if (text != nullptr)
            name = text.get();
    } else if (display->uType == STRRET_CSTR) {
        name.assign(display->cStr, strnlen(display->cStr, sizeof display->cStr));
    }
}

// What Update's merge takes an entry's identity to be: two items are one entry when the merge
// order finds them equal, which is when both are folders or both are not and their names (an
// id-list item's id list) have the same bytes.
struct MergeKey {
    std::string_view text;
    uint32_t kind;
    bool operator==(const MergeKey& other) const {
        return kind == other.kind && text == other.text;
    }
};

size_t HashOf(const MergeKey& key) {
    return std::hash<std::string_view>()(key.text) ^ key.kind;
}

MergeKey MergeKeyOf(const FileListItem* item) {
    const bool pidl = (item->flags & ITEM_PIDL) != 0;
    return {pidl ? std::string_view(item->path) : std::string_view(item->name),
            item->flags & (ITEM_FOLDER | ITEM_PIDL)};
}

} // namespace

// A reload (Update) on its way. Its listing fills items on the listing task, puts them into
// the merge order and indexes them by key; the interface thread then walks the rows a slice at
// a time, looking each row's item up in the index, instead of sorting the rows' items as well:
// a row whose entry is unchanged keeps its item, a changed one gets the new item at once (the
// old one freed), and a row whose entry is gone is noted. Once every row was walked, the gone
// rows go in one change and the entries no row took are appended in the merge order.
//
// The notes are only good while nobody else changes the rows: an item they name may be freed by
// a rename meanwhile. So a change of the rows from elsewhere gives the reload up (stale), and a
// new listing follows; a sort only moves rows, and the walk starts again from the first row.
struct ReloadState {
    enum Fate : uint8_t { kOpen, kKept, kInRow };
    struct Entry {
        FileListItem* item; // the listing's item while no row holds it
        // The item the entry's row holds: the old one kept (kKept) or this entry's (kInRow).
        const FileListItem* rowItem;
        // Into the listing's item, which lives until the walk is over (in its row once there).
        MergeKey key;
        int32_t next; // the next entry of the same key, or -1
        Fate fate;
    };

    ~ReloadState() { FreeArray(items); }

    // Written by the listing task until its notice.
    PointerArray* items = nullptr;
    bool prepared = false;
    std::vector<Entry> entries;
    // The first entry of each key (-1 for none), open addressing in a power-of-two table: a
    // table of nodes, one per entry, took a tenth of a second to free at a million entries.
    std::vector<int32_t> firstOfKey;
    // The merge's, on the interface thread.
    bool stale = false;
    int32_t nextRow = 0;
    bool walked = false;
    bool goneRemoved = false;
    size_t nextEntry = 0;
    // A row met again after a sort is noted again: the deletion takes each item once.
    std::vector<const FileListItem*> gone;

    // The entries in the merge order and their index, once the listing has ended; false when
    // the token stopped the ordering.
    bool Prepare(const CancelToken& cancel, bool orderIdLists);
    // The slot of the key's first entry, or the empty slot where it would go.
    size_t SlotOf(const MergeKey& key) const {
        const size_t mask = firstOfKey.size() - 1;
        size_t slot = HashOf(key) & mask;
        while (firstOfKey[slot] >= 0 &&
               !(entries[static_cast<size_t>(firstOfKey[slot])].key == key))
            slot = (slot + 1) & mask;
        return slot;
    }
};

// ---------------------------------------------------------------------------------------------
// Construction

CFolderController::CFolderController() {
    SharedState& shared = Shared();
    std::lock_guard<std::mutex> guard(shared.lock);
    ++shared.liveControllers;
}

CFolderController::~CFolderController() {
    StopListing();
    if (m_shellFolder != nullptr)
        m_shellFolder->Release();
    if (m_dragData != nullptr)
        m_dragData->Release();
    if (m_currentTarget != nullptr) {
        m_currentTarget->DragLeave();
        m_currentTarget->Release();
    }
    if (m_folderTarget != nullptr)
        m_folderTarget->Release();
    SharedState& shared = Shared();
    IDataObject* kept = nullptr;
    {
        std::lock_guard<std::mutex> guard(shared.lock);
        if (--shared.liveControllers == 0) {
            kept = shared.clipboardData;
            shared.clipboardData = nullptr;
        }
    }
    if (kept != nullptr) {
        // What was cut or copied stays on the clipboard after the object goes.
        // Emptying is the last resort: what it answers changes nothing here.
        if (OleIsCurrentClipboard(kept) == S_OK && FAILED(OleFlushClipboard()))
            (void)OleSetClipboard(nullptr);
        kept->Release();
    }
}

void CFolderController::Serialize(CArchive&) {}

BOOL CFolderController::Attach(HWND list, HWND owner, const void* location, int) {
    auto idList = static_cast<PCIDLIST_ABSOLUTE>(location);
    if (list == nullptr || idList == nullptr || m_location != nullptr)
        return FALSE;
    // One entry, one id list: a path that is not in normal form is not an id list.
    if (!ILIsDesktop(idList)) {
        PIDLIST_ABSOLUTE parsed = nullptr;
        HRESULT result = SHParseDisplayName(idList, &parsed);
        IdListPtr normal(parsed);
        if (FAILED(result) || std::strcmp(normal.get(), idList) != 0)
            return FALSE;
    }
    m_location.reset(ILCloneFull(idList));
    if (m_location == nullptr)
        return FALSE;
    m_locationLength = GetPidlSize(m_location.get());
    m_shellFolder = BindToFolder(m_location.get());
    const char* path = ILGetPath(m_location.get());
    if (path != nullptr) {
        m_path.reset(strdup(path));
        if (m_path == nullptr)
            return FALSE;
        m_driveType = GetDriveType(m_path.get());
        m_fileSystem = TRUE;
    } else {
        if (m_shellFolder == nullptr)
            return FALSE;
        SHFILEINFO info = {};
        SHGetFileInfo(m_location.get(), 0, &info, sizeof info, SHGFI_PIDL | SHGFI_DISPLAYNAME);
        m_path.reset(strdup(info.szDisplayName));
        if (m_path == nullptr)
            return FALSE;
    }
    m_list = list;
    m_owner = owner;
    m_hasImageList = HasListImageList(list);
    m_threaded = m_fileSystem;
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Listing

namespace {

// Sorts the items stably by less, a merge of runs that hears the token between every few
// thousand items: a listing of a million entries takes a second to sort, and leaving its folder
// must not wait for that. False when stopped; every item is still there once, in no order.
template <typename Less>
bool SortStopping(std::vector<FileListItem*>& items, Less less, const CancelToken& cancel) {
    constexpr size_t kRun = 2048;
    constexpr size_t kPoll = 16384;
    const size_t count = items.size();
    for (size_t start = 0; start < count; start += kRun) {
        if (cancel.IsCancelled())
            return false;
        std::stable_sort(items.begin() + static_cast<std::ptrdiff_t>(start),
                         items.begin() + static_cast<std::ptrdiff_t>(std::min(start + kRun, count)),
                         less);
    }
    std::vector<FileListItem*> merged(count);
    for (size_t width = kRun; width < count; width *= 2) {
        size_t out = 0;
        for (size_t low = 0; low < count; low += 2 * width) {
            const size_t middle = std::min(low + width, count);
            const size_t high = std::min(low + 2 * width, count);
            size_t left = low;
            size_t right = middle;
            while (left < middle && right < high) {
                if (out % kPoll == 0 && cancel.IsCancelled())
                    return false;
                merged[out++] = less(items[right], items[left]) ? items[right++] : items[left++];
            }
            while (left < middle)
                merged[out++] = items[left++];
            while (right < high)
                merged[out++] = items[right++];
        }
        items.swap(merged);
    }
    return true;
}

} // namespace

bool ReloadState::Prepare(const CancelToken& cancel, bool orderIdLists) {
    std::vector<FileListItem*> listed;
    listed.reserve(static_cast<size_t>(items->count));
    bool idLists = false;
    for (int32_t i = 0; i < items->count; ++i) {
        listed.push_back(ItemAt(items, i));
        idLists = idLists || (listed.back()->flags & ITEM_PIDL) != 0;
    }
    if (idLists && !orderIdLists)
        return true; // left for the interface thread
    auto before = [](const FileListItem* a, const FileListItem* b) {
        return CompareForMerge(a, b) < 0;
    };
    if (!SortStopping(listed, before, cancel))
        return false;
    size_t slots = 16;
    while (slots < listed.size() * 2)
        slots *= 2;
    firstOfKey.assign(slots, -1);
    // Walked from the end, so that each key's chain runs in the merge order.
    entries.resize(listed.size());
    for (size_t i = listed.size(); i-- > 0;) {
        if (i % 16384 == 0 && cancel.IsCancelled())
            return false;
        const MergeKey key = MergeKeyOf(listed[i]);
        const size_t slot = SlotOf(key);
        entries[i] = {listed[i], nullptr, key, firstOfKey[slot], kOpen};
        firstOfKey[slot] = static_cast<int32_t>(i);
    }
    // The items are the entries' now.
    items->count = 0;
    prepared = true;
    return true;
}

DWORD FolderListThreadProc(LPVOID parameter) {
    auto* controller = static_cast<CFolderController*>(parameter);
    // A listing that fails part-way shows the entries found before the failure.
    (void)controller->EnumItems(controller->m_items, controller->m_listingFlags,
                                controller->m_filter);
    controller->SortListing(controller->ListingToken());
    if (!controller->ListingToken().IsCancelled())
        PostMessage(controller->m_list, UM_LIST_FILLED, controller->m_listingNumber,
                    reinterpret_cast<LPARAM>(controller));
    return 0;
}

void CFolderController::StopListing() {
    if (m_listing.IsRunning())
        m_listing.Cancel();
    m_listing.WaitAndClear();
    if (m_items != nullptr) {
        for (int32_t i = 0; i < m_items->count; ++i)
            FreeItem(ItemAt(m_items, i));
        FreeArray(m_items);
        m_items = nullptr;
    }
    DiscardReload();
}

void CFolderController::CancelListing() {
    if (m_listing.IsRunning())
        m_listing.Cancel();
    // The rows go with the folder: the merge must not name their items again. Its listing may
    // still be filling its array, which the next StopListing frees.
    if (m_reload != nullptr) {
        m_reload->stale = true;
        m_reload->gone.clear();
    }
}

void CFolderController::DiscardReload() {
    if (m_reload == nullptr)
        return;
    if (m_reload->prepared) {
        for (ReloadState::Entry& entry : m_reload->entries)
            if (entry.item != nullptr)
                FreeItem(entry.item);
    } else if (m_reload->items != nullptr) {
        for (int32_t i = 0; i < m_reload->items->count; ++i)
            FreeItem(ItemAt(m_reload->items, i));
    }
    m_reload.reset();
}

bool CFolderController::BeginRefill(DWORD listingFlags, const StringList* filter) {
    if (m_list == nullptr)
        return false;
    StopListing();
    m_updateDeferred = FALSE;
    SendMessage(m_list, LVM_DELETEALLITEMS, 0, 0);
    m_items = CreatePointerArray(kItemGrowStep);
    if (m_items == nullptr)
        return false;
    m_listingFlags = listingFlags;
    m_filter = filter;
    ++m_listingNumber;
    return true;
}

void CFolderController::Refill(DWORD listingFlags, const StringList* filter) {
    if (!BeginRefill(listingFlags, filter))
        return;
    TaskStart start;
    start.name = "orvx-listing";
    start.priority = THREAD_PRIORITY_BELOW_NORMAL;
    if (m_threaded && m_listing.Start(start, [this](const CancelToken&, CProgressSink*) {
            return FolderListThreadProc(this);
        }))
        return;
    // As on the listing thread.
    (void)m_listing.RunInPlace(start, [this](const CancelToken& cancel, CProgressSink*) {
        (void)EnumItems(m_items, m_listingFlags, m_filter);
        SortListing(cancel);
        return 0u;
    });
    if (!m_listing.IsCancelled()) {
        if (m_threaded)
            PostMessage(m_list, UM_LIST_FILLED, m_listingNumber, reinterpret_cast<LPARAM>(this));
        else
            SendMessage(m_list, UM_LIST_FILLED, m_listingNumber, reinterpret_cast<LPARAM>(this));
    }
}

void CFolderController::SortListing(const CancelToken& cancel) {
    m_listingSorted = FALSE;
    if (m_items == nullptr || m_listingKey == ITEM_KEY_TYPE)
        return;
    std::vector<FileListItem*> items;
    items.reserve(static_cast<size_t>(m_items->count));
    for (int32_t i = 0; i < m_items->count; ++i) {
        FileListItem* item = ItemAt(m_items, i);
        if (item->flags & ITEM_PIDL)
            return;
        items.push_back(item);
    }
    const int key = m_listingKey;
    const bool ascending = m_listingAscending != FALSE;
    // Rows go into the list from the array's end: the last item is the first row.
    auto later = [this, key, ascending](const FileListItem* a, const FileListItem* b) {
        const int order = CompareItems(a, b, key);
        return ascending ? order > 0 : order < 0;
    };
    if (!SortStopping(items, later, cancel))
        return;
    for (size_t i = 0; i < items.size(); ++i)
        m_items->data[i] = reinterpret_cast<uintptr_t>(items[i]);
    m_listingSorted = TRUE;
}

BOOL CFolderController::MoveListingSlice(DWORD milliseconds) {
    if (m_list == nullptr)
        return TRUE;
    // The listing thread may still be on its way out after its notice: its array is the list's
    // only once it has ended.
    m_listing.Wait();
    if (m_items == nullptr || m_items->count == 0)
        return TRUE;
    const DWORD start = GetTickCount();
    constexpr int32_t kRowsBetweenClockReads = 256;
    SendMessage(m_list, WM_SETREDRAW, FALSE, 0);
    // With room for the rows a reload appends later: a list of a million rows that grows past
    // its room moves every row at once, a third of a second.
    if (RowCount(m_list) == 0)
        SendMessage(m_list, LVM_SETITEMCOUNT,
                    static_cast<WPARAM>(m_items->count) + static_cast<WPARAM>(m_items->count) / 8,
                    0);
    int32_t moved = 0;
    bool failed = false;
    while (m_items->count > 0) {
        // A row the list cannot take ends the move; StopListing frees the items left.
        if (AppendRow(ItemAt(m_items, m_items->count - 1)) < 0) {
            failed = true;
            break;
        }
        PointerArrayRemove(m_items, m_items->count - 1);
        if (++moved % kRowsBetweenClockReads == 0 && GetTickCount() - start >= milliseconds)
            break;
    }
    SendMessage(m_list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(m_list, nullptr, TRUE);
    return failed || m_items->count == 0;
}

BOOL CFolderController::EnumItems(PointerArray* items, DWORD skipMask, const StringList* filter) {
    if (items == nullptr)
        return FALSE;
    m_listingError.store(0);
    if (m_fileSystem) {
        AddItemContext context = {this, &ListingToken(), items, -1};
        if (EnumFolderFiles(m_path.get(), skipMask, filter, AddFileItem, &context))
            return TRUE;
        // The folder itself could not be read: the list says why instead of showing nothing.
        // A folder without entries answers "not found", which is no failure.
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_NO_MORE_FILES)
            m_listingError.store(error);
        return FALSE;
    }
    if (m_shellFolder == nullptr)
        return FALSE;
    DWORD flags = SHCONTF_FOLDERS | SHCONTF_NONFOLDERS;
    if ((skipMask & FILE_ATTRIBUTE_HIDDEN) == 0)
        flags |= SHCONTF_INCLUDEHIDDEN;
    IEnumIDList* children = nullptr;
    if (FAILED(m_shellFolder->EnumObjects(flags, &children)) || children == nullptr)
        return FALSE;
    BOOL result = TRUE;
    PITEMID_CHILD next = nullptr;
    while (children->Next(1, &next, nullptr) == S_OK) {
        ShellMemoryPtr<char> child(next);
        FileListItem* item = CreateItemForChild(child.get(), skipMask, filter);
        if (item != nullptr && PointerArrayInsert(items, POINTER_ARRAY_MAX_COUNT,
                                                  reinterpret_cast<uintptr_t>(item)) < 0)
            FreeItem(item);
        if (ListingToken().IsCancelled()) {
            result = FALSE;
            break;
        }
    }
    children->Release();
    return result;
}

FileListItem* CFolderController::CreateItemForChild(PCUITEMID_CHILD child, DWORD skipMask,
                                                    const StringList* filter) {
    IdListPtr idList(ConcatPidls(m_location.get(), child));
    if (idList == nullptr)
        return nullptr;
    uint32_t flags = ITEM_PIDL;
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    const char* path = ILGetPath(idList.get());
    if (path != nullptr) {
        flags |= ITEM_FILESYSTEM;
        if (IsDriveRootPath(path)) {
            flags |= ITEM_FOLDER | ITEM_DRIVE;
            ULONGLONG total = 0;
            if (GetDriveType(path) == DRIVE_FIXED && GetDiskSpace(path, &total, nullptr)) {
                data.nFileSizeHigh = static_cast<DWORD>(total >> 32);
                data.nFileSizeLow = static_cast<DWORD>(total);
            }
        } else {
            const char* name = FindFileNamePart(path);
            bool keep = GetFileAttributesEx(path, GetFileExInfoStandard, &data) &&
                        (data.dwFileAttributes & skipMask) == 0 && name != nullptr &&
                        !IsDotEntry(name);
            if (keep && filter != nullptr && filter->count > 0 &&
                !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                keep = MatchPatternList(filter, GetFileExtension(name)) >= 0;
            if (!keep)
                return nullptr;
            flags = (flags | ItemFlagsFromAttributes(data.dwFileAttributes));
        }
    }
    STRRET display = {};
    std::string name;
    if (m_shellFolder != nullptr &&
        SUCCEEDED(m_shellFolder->GetDisplayNameOf(child, SHGDN_INFOLDER, &display)))
        TakeDisplayName(&display, name);
    auto* item = static_cast<FileListItem*>(std::malloc(sizeof(FileListItem) + name.size() + 1));
    if (item == nullptr)
        return nullptr;
    char* text = reinterpret_cast<char*>(item + 1);
    std::memcpy(text, name.c_str(), name.size() + 1);
    item->controller = this;
    item->sourceEntry = nullptr;
    item->fileType = -1;
    item->flags = flags;
    item->iconIndex = -1;
    item->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    item->packedSize = 0;
    // A drive root shows no date.
    bool dated = path != nullptr && !(flags & ITEM_DRIVE);
    item->creationTime = dated ? data.ftCreationTime : FILETIME{};
    item->lastAccessTime = dated ? data.ftLastAccessTime : FILETIME{};
    item->lastWriteTime = dated ? data.ftLastWriteTime : FILETIME{};
    // The item's record is a plain heap block, freed by FreeItem: it holds the id list raw.
    item->path = idList.release();
    item->nameOffset = static_cast<uint32_t>(m_locationLength > 0 ? m_locationLength : 0);
    item->name = text;
    item->typeName = nullptr;
    return item;
}

FileListItem* CFolderController::CreateItemForPath(const char* pathOrChild, BOOL fromDisk,
                                                   int32_t fileType) {
    if (pathOrChild == nullptr)
        return nullptr;
    if (!fromDisk)
        return CreateItemForChild(pathOrChild, 0, nullptr);
    const char* name = FindFileNamePart(pathOrChild);
    WIN32_FIND_DATA data;
    if (name == nullptr || name[0] == '\0' || !DescribePath(pathOrChild, &data))
        return nullptr;
    return NewPathItem(this, pathOrChild, static_cast<int32_t>(name - pathOrChild), &data,
                       fileType);
}

int CFolderController::AppendRow(FileListItem* item) {
    LVITEM row = {};
    row.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE | (m_hasImageList ? LVIF_IMAGE : 0);
    row.iItem = RowCount(m_list);
    row.pszText = LPSTR_TEXTCALLBACK;
    row.iImage = I_IMAGECALLBACK;
    row.lParam = reinterpret_cast<LPARAM>(item);
    row.stateMask = ~0u;
    return static_cast<int>(SendMessage(m_list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&row)));
}

int CFolderController::MoveItemsToList(PointerArray* items, BOOL clear, PFNLVCOMPARE sort,
                                       LPARAM sortParam) {
    if (m_list == nullptr)
        return 0;
    if (items == nullptr) {
        // The listing thread may still be on its way out after its notice: its array is the
        // list's only once it has ended.
        m_listing.Wait();
        items = m_items;
    }
    if (items == nullptr)
        return RowCount(m_list);
    SendMessage(m_list, WM_SETREDRAW, FALSE, 0);
    int rows = RowCount(m_list);
    if (clear || rows == 0) {
        if (rows > 0)
            SendMessage(m_list, LVM_DELETEALLITEMS, 0, 0);
        SendMessage(m_list, LVM_SETITEMCOUNT, static_cast<WPARAM>(items->count), 0);
    }
    while (items->count > 0) {
        if (AppendRow(ItemAt(items, items->count - 1)) < 0)
            break;
        PointerArrayRemove(items, items->count - 1);
    }
    if (sort != nullptr)
        SendMessage(m_list, LVM_SORTITEMS, static_cast<WPARAM>(sortParam),
                    reinterpret_cast<LPARAM>(sort));
    SendMessage(m_list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(m_list, nullptr, TRUE);
    return RowCount(m_list);
}

BOOL CFolderController::Update(DWORD listingFlags, const StringList* filter) {
    if (m_list == nullptr)
        return FALSE;
    // The folder changed on disk: the files the clipboard names may have come or gone.
    m_pasteKnown = FALSE;
    // A listing is on its way (its thread may have ended, its notice not yet arrived): what the
    // merge would add, the listing's rows add too. A reload on its way is followed by one more
    // listing, however many asked meanwhile: the changes may have come after it listed.
    if (m_items != nullptr || m_reload != nullptr) {
        m_updateDeferred = TRUE;
        return FALSE;
    }
    m_reload.reset(new (std::nothrow) ReloadState);
    if (m_reload == nullptr)
        return FALSE;
    m_reload->items = CreatePointerArray(kItemGrowStep);
    if (m_reload->items == nullptr) {
        m_reload.reset();
        return FALSE;
    }
    m_listingFlags = listingFlags;
    m_filter = filter;
    ++m_listingNumber;
    TaskStart start;
    start.name = "orvx-reload";
    start.priority = THREAD_PRIORITY_BELOW_NORMAL;
    if (m_threaded && m_listing.Start(start, [this](const CancelToken& cancel, CProgressSink*) {
            ListForReload(cancel, true);
            return 0u;
        }))
        return TRUE;
    (void)m_listing.RunInPlace(start, [this](const CancelToken& cancel, CProgressSink*) {
        ListForReload(cancel, false);
        return 0u;
    });
    return TRUE;
}

void CFolderController::ListForReload(const CancelToken& cancel, bool onThread) {
    // What a failing listing found is merged: entries it did not reach lose their rows, as
    // they would had they gone.
    (void)EnumItems(m_reload->items, m_listingFlags, m_filter);
    if (cancel.IsCancelled() || !m_reload->Prepare(cancel, !onThread))
        return;
    PostMessage(m_list, UM_LIST_FILLED, m_listingNumber, reinterpret_cast<LPARAM>(this));
}

BOOL CFolderController::MergeReloadSlice(DWORD milliseconds) {
    if (m_reload == nullptr)
        return TRUE;
    // The listing may still be on its way out after its notice: its array is the merge's only
    // once it has ended.
    m_listing.Wait();
    ReloadState& reload = *m_reload;
    if (m_list == nullptr || reload.stale) {
        DiscardReload();
        m_updateDeferred = TRUE;
        return TRUE;
    }
    // Id-list items are ordered here, where their shell folder may be asked (a virtual folder
    // of a few dozen entries).
    if (!reload.prepared && !reload.Prepare(m_listing.Token(), true)) {
        DiscardReload();
        return TRUE;
    }
    const DWORD start = GetTickCount();
    constexpr int32_t kRowsBetweenClockReads = 256;
    int32_t done = 0;
    auto timeUp = [&] {
        return ++done % kRowsBetweenClockReads == 0 && GetTickCount() - start >= milliseconds;
    };

    // Each row's item looked up among the listed entries; nothing is deleted or added yet, so
    // the rows keep their places while they are walked.
    while (!reload.walked) {
        const int rows = RowCount(m_list);
        if (reload.nextRow >= rows) {
            reload.walked = true;
            break;
        }
        const int row = reload.nextRow++;
        FileListItem* oldItem = GetListItemData(m_list, row);
        if (oldItem != nullptr) {
            int32_t open = -1;
            bool settled = false;
            for (int32_t e = reload.firstOfKey[reload.SlotOf(MergeKeyOf(oldItem))];
                 e >= 0 && !settled; e = reload.entries[static_cast<size_t>(e)].next) {
                const ReloadState::Entry& entry = reload.entries[static_cast<size_t>(e)];
                // Met before the rows were put in another order.
                settled = entry.fate != ReloadState::kOpen && entry.rowItem == oldItem;
                if (open < 0 && entry.fate == ReloadState::kOpen)
                    open = e;
            }
            if (!settled && open < 0) {
                reload.gone.push_back(oldItem);
            } else if (!settled) {
                ReloadState::Entry& entry = reload.entries[static_cast<size_t>(open)];
                LVITEM data = {};
                data.mask = LVIF_PARAM;
                data.iItem = row;
                data.lParam = reinterpret_cast<LPARAM>(entry.item);
                if (!SameEntryState(oldItem, entry.item) &&
                    SendMessage(m_list, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&data))) {
                    // The row's state (selection, focus) stays; only its item is new.
                    entry.rowItem = entry.item;
                    entry.item = nullptr;
                    entry.fate = ReloadState::kInRow;
                    oldItem->controller->FreeItem(oldItem);
                } else {
                    entry.rowItem = oldItem;
                    entry.fate = ReloadState::kKept;
                }
            }
        }
        if (timeUp())
            return FALSE;
    }

    SendMessage(m_list, WM_SETREDRAW, FALSE, 0);
    if (!reload.goneRemoved) {
        // The gone rows go together, after the walk has named them all, the list hearing of
        // each row as it goes.
        (void)RemoveRows(reload.gone);
        reload.gone.clear();
        reload.goneRemoved = true;
    }
    // The entries no row took come last, in the merge order; the listed items of the rows that
    // kept theirs are freed.
    bool more = false;
    while (reload.nextEntry < reload.entries.size()) {
        ReloadState::Entry& entry = reload.entries[reload.nextEntry++];
        if (entry.fate == ReloadState::kOpen && AppendRow(entry.item) >= 0) {
            entry.rowItem = entry.item;
            entry.fate = ReloadState::kInRow;
        } else if (entry.item != nullptr) {
            FreeItem(entry.item);
        }
        entry.item = nullptr;
        if (timeUp()) {
            more = true;
            break;
        }
    }
    SendMessage(m_list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(m_list, nullptr, TRUE);
    if (more)
        return FALSE;
    m_reload.reset();
    m_listing.WaitAndClear();
    return TRUE;
}

void CFolderController::RowsChanged() {
    if (m_reload != nullptr)
        m_reload->stale = true;
}

void CFolderController::RowsReordered() {
    if (m_reload != nullptr && !m_reload->walked)
        m_reload->nextRow = 0;
}

BOOL CFolderController::TakeDeferredUpdate() {
    BOOL deferred = m_updateDeferred;
    m_updateDeferred = FALSE;
    return deferred;
}

int CFolderController::RemoveRow(const FileListItem* item) {
    int row = FindItem(item);
    if (row < 0)
        return -1;
    bool focused = (SendMessage(m_list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_FOCUSED) &
                    LVIS_FOCUSED) != 0;
    SendMessage(m_list, LVM_DELETEITEM, static_cast<WPARAM>(row), 0);
    RowsChanged();
    int rows = RowCount(m_list);
    if (focused && rows > 0) {
        int next = row > 0 ? row - 1 : 0;
        SetRowState(m_list, next, LVIS_FOCUSED, LVIS_FOCUSED);
        SendMessage(m_list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(next), FALSE);
    }
    return row;
}

int CFolderController::RemoveRows(const std::vector<const FileListItem*>& items) {
    if (m_list == nullptr || items.empty())
        return 0;
    const std::unordered_set<const FileListItem*> going(items.begin(), items.end());
    // The focus goes to the nearest row before its own that stays, as it does when the rows go
    // one by one from the top; to the first row when none before it stays.
    const int focused = static_cast<int>(
        SendMessage(m_list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    const bool focusGoes = focused >= 0 && going.count(GetListItemData(m_list, focused)) != 0;
    const FileListItem* heir = nullptr;
    for (int row = focusGoes ? focused - 1 : -1; row >= 0 && heir == nullptr; --row)
        if (const FileListItem* item = GetListItemData(m_list, row); going.count(item) == 0)
            heir = item;
    std::vector<LPARAM> data;
    data.reserve(items.size());
    for (const FileListItem* item : items)
        data.push_back(reinterpret_cast<LPARAM>(item));
    const int deleted = static_cast<int>(
        SendMessage(m_list, LVM_DELETEITEMS, data.size(), reinterpret_cast<LPARAM>(data.data())));
    if (focusGoes && RowCount(m_list) > 0) {
        const int next = heir != nullptr ? FindItem(heir) : 0;
        if (next >= 0) {
            SetRowState(m_list, next, LVIS_FOCUSED, LVIS_FOCUSED);
            SendMessage(m_list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(next), FALSE);
        }
    }
    return deleted;
}

int CFolderController::FindItem(const FileListItem* item) {
    if (m_list == nullptr)
        return -1;
    LVFINDINFO find = {};
    find.flags = LVFI_PARAM;
    find.lParam = reinterpret_cast<LPARAM>(item);
    return static_cast<int>(SendMessage(m_list, LVM_FINDITEM, static_cast<WPARAM>(-1),
                                        reinterpret_cast<LPARAM>(&find)));
}

void CFolderController::FreeItem(FileListItem* item) {
    if (item == nullptr)
        return;
    if (item->flags & ITEM_PIDL)
        SHFree(item->path);
    std::free(item);
}

// ---------------------------------------------------------------------------------------------
// Order

int CFolderController::CompareItems(const FileListItem* first, const FileListItem* second,
                                    int key) {
    bool folderA = (first->flags & ITEM_FOLDER) != 0;
    bool folderB = (second->flags & ITEM_FOLDER) != 0;
    if (folderA != folderB)
        return folderA ? -1 : 1;
    switch (key) {
    case ITEM_KEY_SIZE:
        if (first->size != second->size)
            return first->size < second->size ? -1 : 1;
        break;
    case ITEM_KEY_TYPE: {
        // Names of one type are one pooled string.
        const char* a = GetItemTypeName(const_cast<FileListItem*>(first));
        const char* b = GetItemTypeName(const_cast<FileListItem*>(second));
        const int order = a == b ? 0 : lstrcmpA(a, b);
        if (order != 0)
            return order;
        break;
    }
    case ITEM_KEY_DATE: {
        uint64_t a = (static_cast<uint64_t>(first->lastWriteTime.dwHighDateTime) << 32) |
                     first->lastWriteTime.dwLowDateTime;
        uint64_t b = (static_cast<uint64_t>(second->lastWriteTime.dwHighDateTime) << 32) |
                     second->lastWriteTime.dwLowDateTime;
        if (a != b)
            return a < b ? -1 : 1;
        break;
    }
    case ITEM_KEY_NAME:
        break;
    default:
        return 0;
    }
    if ((first->flags & ITEM_PIDL) && m_shellFolder != nullptr) {
        HRESULT order = m_shellFolder->CompareIDs(0, first->path + first->nameOffset,
                                                  second->path + second->nameOffset);
        if (SUCCEEDED(order))
            return static_cast<int16_t>(HRESULT_CODE(order));
    }
    return CompareNamesNatural(first->name, second->name, 0);
}

// ---------------------------------------------------------------------------------------------
// Item operations

const char* CFolderController::ItemPath(const FileListItem* item) {
    if (item == nullptr || !(item->flags & ITEM_FILESYSTEM))
        return nullptr;
    return (item->flags & ITEM_PIDL) ? ILGetPath(item->path) : item->path;
}

BOOL CFolderController::RenameItem(int row, const char* newName, sqlite3* catalog) {
    if (m_list == nullptr)
        return FALSE;
    FileListItem* item = GetListItemData(m_list, row);
    if (item == nullptr)
        return FALSE;
    std::string oldPath;
    if (const char* path = ItemPath(item))
        oldPath = path;
    // A name that cannot name an entry of this folder is refused before anything is touched. One
    // longer than the file system takes looks like any other name as it is typed, so the user is
    // told why the old name stayed.
    if (const DWORD refused = CheckEntryName(newName)) {
        if (refused == ERROR_FILENAME_EXCED_RANGE && !oldPath.empty())
            ShowFileError(GetTopLevelOwner(m_list), oldPath.c_str(), nullptr, refused,
                          FILEOP_RENAME | FILEOP_NAME_FIRST);
        return FALSE;
    }
    FileListItem* renamed = nullptr;
    if (item->flags & ITEM_PIDL) {
        if (m_shellFolder == nullptr)
            return FALSE;
        PIDLIST_ABSOLUTE given = nullptr;
        HRESULT result = m_shellFolder->SetNameOf(item->path + item->nameOffset, newName,
                                                  SHGDN_INFOLDER, &given);
        IdListPtr newIdList(given);
        if (FAILED(result))
            return FALSE;
        if (newIdList != nullptr) {
            const char* child = ILIsDesktop(m_location.get()) ? newIdList.get()
                                                              : newIdList.get() + m_locationLength;
            renamed = CreateItemForChild(child, 0, nullptr);
        }
    } else {
        const char* name = FindFileNamePart(item->path);
        if (name == nullptr)
            return FALSE;
        std::string folder(item->path, static_cast<size_t>(name - item->path));
        std::unique_ptr<char, FreeDeleter> newPath(JoinDrivePath(folder.c_str(), newName));
        if (newPath == nullptr)
            return FALSE;
        // The layer's rename never replaces: a name that exists leaves both entries alone. The
        // user is told why the old name stayed.
        if (!MoveFile(item->path, newPath.get())) {
            DWORD error = GetLastError();
            ShowFileError(GetTopLevelOwner(m_list), item->path, newPath.get(), error,
                          FILEOP_RENAME | FILEOP_NAME_FIRST);
            return FALSE;
        }
        SHChangeNotify((item->flags & ITEM_FOLDER) ? SHCNE_RENAMEFOLDER : SHCNE_RENAMEITEM,
                       SHCNF_PATHA, item->path, newPath.get());
        renamed = CreateItemForPath(newPath.get(), TRUE, item->fileType);
    }
    // The file has its new name whatever the catalogue answers: a catalogue that cannot follow
    // is no failure of the rename.
    if (catalog != nullptr && !oldPath.empty())
        (void)RenameCatalogRows(catalog, oldPath.c_str(), newName,
                                (item->flags & ITEM_FOLDER) != 0);
    bool folder = (item->flags & ITEM_FOLDER) != 0;
    LVITEM data = {};
    data.mask = LVIF_PARAM;
    data.iItem = row;
    data.lParam = reinterpret_cast<LPARAM>(renamed);
    if (renamed != nullptr &&
        SendMessage(m_list, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&data))) {
        item->controller->FreeItem(item);
        RowsChanged();
    } else {
        FreeItem(renamed);
    }
    if (folder && m_owner != nullptr)
        SendMessage(m_owner, UM_REFRESH_TREE, 0, 0);
    return TRUE;
}

namespace {

// A message about a file, its name in the string's place.
void SayAboutFile(HWND parent, UINT stringId, const char* path) {
    std::string text;
    AfxLoadString(stringId, text);
    if (const size_t name = text.find("%s"); name != std::string::npos)
        text.replace(name, 2, FindFileNamePart(path));
    MessageBox(parent, text.c_str(), AfxGetAppName(), MB_OK | MB_ICONERROR);
}

// A picture file that holds no picture: empty, or not readable as the kind its name says.
void SayNotAPicture(HWND parent, const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    const bool empty = GetFileAttributesEx(path, GetFileExInfoStandard, &data) &&
                       data.nFileSizeHigh == 0 && data.nFileSizeLow == 0;
    SayAboutFile(parent, empty ? IDS_PICTURE_FILE_EMPTY : IDS_PICTURE_FILE_DAMAGED, path);
}

// An archive the archive library would not open: a file this user may not read is told as any
// such file is; any other is damaged, not the archive its name says, or keeps its list of
// contents encrypted, which the library does not tell apart.
void SayArchiveDoesNotOpen(HWND parent, const char* path) {
    CFileByteStream stream;
    if (!stream.Open(path, GENERIC_READ)) {
        ShowFileError(parent, path, nullptr, stream.error != 0 ? stream.error : ERROR_ACCESS_DENIED,
                      FILEOP_READ_FILE | FILEOP_NAME_FIRST);
        return;
    }
    SayAboutFile(parent, IDS_ARCHIVE_FILE_DAMAGED, path);
}

} // namespace

BOOL CFolderController::OpenItem(HWND parent, int row) {
    if (m_list == nullptr)
        return FALSE;
    FileListItem* item = GetListItemData(m_list, row);
    if (item == nullptr)
        return FALSE;
    if (parent == nullptr)
        parent = GetParent(m_list);
    const char* path = ItemPath(item);
    if (path != nullptr && (item->flags & ITEM_FOLDER)) {
        IdListPtr parsed;
        PCIDLIST_ABSOLUTE idList = item->path;
        if (!(item->flags & ITEM_PIDL)) {
            parsed.reset(PathToPidl(path, nullptr));
            idList = parsed.get();
        }
        BOOL shown = FALSE;
        std::unique_ptr<CFolderController> controller(
            CreateFolderController(FOLDER_CONTROLLER_SHELL));
        if (controller != nullptr && idList != nullptr &&
            controller->Attach(m_list, m_owner, idList, 0)) {
            // The list takes the controller over.
            SendMessage(m_list, UM_SHOW_FOLDER, 1, reinterpret_cast<LPARAM>(controller.release()));
            shown = TRUE;
        }
        return shown;
    }
    if (path != nullptr) {
        // FIFOs, sockets and devices are listed but never opened: a reader or a default
        // program could wait on them for ever.
        if (GetFileAttributes(path) & FILE_ATTRIBUTE_DEVICE)
            return FALSE;
        if (item->fileType == -1)
            item->fileType = GetItemFileType(item);
        FileType type = item->fileType;
        if (type == -1) {
            // A file this user may not read opens in no other program either: say why.
            CFileByteStream stream;
            if (!stream.Open(path, GENERIC_READ)) {
                ShowFileError(parent, path, nullptr,
                              stream.error != 0 ? stream.error : ERROR_ACCESS_DENIED,
                              FILEOP_READ_FILE | FILEOP_NAME_FIRST);
                return FALSE;
            }
        }
        if (type == FILETYPE_UNKNOWN &&
            IsImageFileType(GetFileTypeFromExtension(GetFileExtension(path), nullptr))) {
            // Its name says picture but its bytes are none: the desktop's picture viewer would
            // fail on it just the same.
            SayNotAPicture(parent, path);
            return FALSE;
        }
        if (IsImageFileType(type)) {
            CWinApp* application = AfxGetApp();
            return application != nullptr && application->OpenDocumentFile(path) != nullptr;
        }
        if (IsArchiveFileType(type)) {
            // An archive opens like a folder, through the archive controller.
            std::unique_ptr<CFolderController> controller(
                CreateFolderController(FOLDER_CONTROLLER_ARCHIVE));
            if (controller == nullptr)
                return FALSE;
            ArchiveLocation location = {this, item, type, path};
            if (!controller->Attach(m_list, m_owner, &location, 1)) {
                SayArchiveDoesNotOpen(parent, path);
                return FALSE;
            }
            SendMessage(m_list, UM_SHOW_FOLDER, 0, reinterpret_cast<LPARAM>(controller.release()));
            return TRUE;
        }
    }
    SHELLEXECUTEINFO execute = {};
    execute.cbSize = sizeof execute;
    execute.hwnd = parent;
    execute.nShow = SW_SHOWNORMAL;
    if (item->flags & ITEM_PIDL) {
        execute.fMask = SEE_MASK_INVOKEIDLIST;
        execute.lpIDList = item->path;
    } else {
        execute.lpFile = item->path;
    }
    return ShellExecuteEx(&execute);
}

void CFolderController::SetItemAttributes(HWND, FileListItem* item, DWORD bits, DWORD mask,
                                          sqlite3* catalog, BOOL wholeFolder) {
    // The one operation that needs no list: the file page sets an item's attributes through a
    // controller of its own when the item has none.
    const char* path = ItemPath(item);
    if (path == nullptr)
        return;
    // No command applies attributes to a folder's contents: the request changes nothing, on
    // disk or in the item, and runs no job that would look as if it did.
    if (wholeFolder && (item->flags & ITEM_FOLDER))
        return;
    DWORD current = GetFileAttributes(path);
    if (current == INVALID_FILE_ATTRIBUTES)
        return;
    DWORD wanted = (bits & mask) | (current & ~mask);
    bool changed = false;
    {
        CriticalSectionLock lock(&CATALOG_LOCK);
        if (wanted == current)
            return;
        if (!SetFileAttributes(path, wanted))
            return;
        changed = true;
        // What the disk really holds now: some bits have no Linux form (hidden is the leading
        // dot of the name), and the catalogue keeps what the file has.
        DWORD actual = GetFileAttributes(path);
        if (actual != INVALID_FILE_ATTRIBUTES)
            wanted = actual;
        if (catalog != nullptr && !(item->flags & ITEM_FOLDER)) {
            TextConvertBuffer text = {};
            // The file has its attributes whatever the catalogue answers: its row follows at
            // the next listing that reads them.
            if (const char* utf8 = AnsiToUtf8(&text, path))
                (void)SetFileRowAttributes(catalog, utf8, wanted);
            FreeTextConvertBuffer(&text);
        }
    }
    if (changed) {
        uint32_t state = ItemFlagsFromAttributes(wanted) & (ITEM_READONLY | ITEM_HIDDEN);
        item->flags = (item->flags & ~(ITEM_READONLY | ITEM_HIDDEN)) | state;
    }
}

void CFolderController::ContextMenu(HWND, int, int) {}

int CFolderController::Reserved(LPARAM, LPARAM) {
    return -1;
}

ULONG CFolderController::GetItemAttributes(const FileListItem* item) {
    if (m_list == nullptr)
        return 0;
    ULONG attributes = 0;
    const char* path = nullptr;
    if (item != nullptr && m_shellFolder != nullptr) {
        attributes = 0xFFFFFFFFu;
        IdListPtr parsed;
        PCUITEMID_CHILD child = nullptr;
        if (item->flags & ITEM_PIDL) {
            child = item->path + item->nameOffset;
        } else {
            PIDLIST_ABSOLUTE given = nullptr;
            HRESULT result = m_shellFolder->ParseDisplayName(item->name, &given, nullptr);
            parsed.reset(given);
            if (SUCCEEDED(result))
                child =
                    ILIsDesktop(m_location.get()) ? parsed.get() : parsed.get() + m_locationLength;
        }
        if (child == nullptr || FAILED(m_shellFolder->GetAttributesOf(1, &child, &attributes)))
            attributes = 0;
        path = ItemPath(item);
    } else if (item == nullptr) {
        SHFILEINFO info = {};
        if (SHGetFileInfo(m_location.get(), 0, &info, sizeof info, SHGFI_PIDL | SHGFI_ATTRIBUTES))
            attributes = info.dwAttributes;
        path = m_fileSystem ? m_path.get() : nullptr;
    }
    if (path != nullptr && GetDriveType(path) == DRIVE_CDROM)
        attributes &= ~(SFGAO_CANMOVE | SFGAO_CANRENAME | SFGAO_CANDELETE);
    return attributes;
}

const char* CFolderController::GetFileSystemPath() {
    return m_fileSystem && m_path != nullptr ? m_path.get() : "";
}

const char* CFolderController::GetDisplayPath() {
    return m_path != nullptr ? m_path.get() : "";
}

// The drag runs in the framework's drag loop until the button is released; the dragging-out
// flag stays set meanwhile, so that a drop back onto this list's own folder is known as one.
BOOL CFolderController::BeginDrag() {
    if (m_list == nullptr)
        return FALSE;
    IDataObject* data = CreateSelectionDataObject(DROPEFFECT_NONE);
    if (data == nullptr)
        return FALSE;
    // Nothing moves off a CD-ROM.
    DWORD allowed = m_driveType == DRIVE_CDROM
                        ? DROPEFFECT_COPY | DROPEFFECT_LINK
                        : DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    m_draggingOut = TRUE;
    DWORD effect = DROPEFFECT_NONE;
    HRESULT result = DoFileDragDrop(data, nullptr, allowed, &effect);
    if (result == DRAGDROP_S_DROP)
        DragCompleted(data, effect);
    data->Release();
    m_draggingOut = FALSE;
    return result == DRAGDROP_S_DROP;
}

HRESULT CFolderController::DragEnter(IDataObject* data, DWORD keyState, int, int, DWORD* effect) {
    if (m_list == nullptr || data == nullptr) {
        if (effect != nullptr)
            *effect = DROPEFFECT_NONE;
        return E_FAIL;
    }
    if (m_dragData != nullptr) {
        if (effect != nullptr)
            *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    data->AddRef();
    m_dragData = data;
    m_lastKeyState = keyState;
    m_lastEffect = DROPEFFECT_NONE;
    m_hoverRow = -1;
    m_highlightRow = -2;
    if (m_folderTarget == nullptr)
        m_folderTarget = GetFolderDropTarget();
    m_autoScroll = AutoScrollState{};
    return S_OK;
}

DWORD CFolderController::OwnFolderEffects(DWORD keyState, DWORD effects) const {
    if (!m_draggingOut || m_currentTarget == nullptr || m_currentTarget != m_folderTarget)
        return effects;
    // Files dropped back where they came from: a plain drag does nothing, and nothing moves.
    if ((keyState & (MK_LBUTTON | MK_SHIFT | MK_CONTROL | MK_ALT)) == MK_LBUTTON)
        return DROPEFFECT_NONE;
    return effects & ~DROPEFFECT_MOVE;
}

void CFolderController::HighlightDropRow(int row) {
    if (m_highlightRow >= 0)
        SetRowState(m_list, m_highlightRow, 0, LIST_DROP_HIGHLIGHTED);
    if (row >= 0)
        SetRowState(m_list, row, LIST_DROP_HIGHLIGHTED, LIST_DROP_HIGHLIGHTED);
    m_highlightRow = row;
}

HRESULT CFolderController::DragOver(DWORD keyState, int x, int y, DWORD* effect) {
    if (m_dragData == nullptr || m_list == nullptr) {
        if (effect != nullptr)
            *effect = DROPEFFECT_NONE;
        return E_FAIL;
    }
    DWORD offered = effect != nullptr ? *effect : DROPEFFECT_COPY | DROPEFFECT_MOVE;
    POINT point = {x, y};
    ScreenToClient(m_list, &point);
    DWORD scroll = AutoScrollList(m_list, &m_autoScroll, point) ? DROPEFFECT_SCROLL : 0;
    int hover = -1;
    RECT client;
    if (GetClientRect(m_list, &client) && point.x >= client.left && point.x < client.right &&
        point.y >= client.top && point.y < client.bottom) {
        ListHitTestInfo hit = {};
        hit.pt = point;
        hit.iItem = -1;
        SendMessage(m_list, LIST_HIT_TEST, 0, reinterpret_cast<LPARAM>(&hit));
        hover = hit.iItem;
    }
    // Nothing is dropped onto itself.
    if (hover >= 0 && m_draggingOut &&
        (SendMessage(m_list, LVM_GETITEMSTATE, static_cast<WPARAM>(hover), LVIS_SELECTED) &
         LVIS_SELECTED))
        hover = -1;
    POINTL where = {x, y};
    DWORD result = m_lastEffect;
    bool entered = false;
    if (hover != m_hoverRow || m_highlightRow == -2) {
        m_hoverRow = hover;
        IDropTarget* rowTarget = hover >= 0 ? GetItemDropTarget(hover) : nullptr;
        int row = rowTarget != nullptr ? hover : -1;
        if (row != m_highlightRow) {
            if (m_currentTarget != nullptr) {
                m_currentTarget->DragLeave();
                m_currentTarget->Release();
            }
            m_currentTarget = rowTarget;
            if (m_currentTarget == nullptr && m_folderTarget != nullptr) {
                m_currentTarget = m_folderTarget;
                m_currentTarget->AddRef();
            }
            HighlightDropRow(row);
            result = offered;
            if (m_currentTarget == nullptr ||
                FAILED(m_currentTarget->DragEnter(m_dragData, keyState, where, &result)))
                result = DROPEFFECT_NONE;
            entered = true;
        } else if (rowTarget != nullptr) {
            rowTarget->Release();
        }
    }
    if (!entered && keyState != m_lastKeyState && m_currentTarget != nullptr) {
        result = offered;
        if (FAILED(m_currentTarget->DragOver(keyState, where, &result)))
            result = DROPEFFECT_NONE;
    }
    result = OwnFolderEffects(keyState, result);
    m_lastEffect = result;
    m_lastKeyState = keyState;
    if (effect != nullptr)
        *effect = result | scroll;
    return S_OK;
}

HRESULT CFolderController::Drop(IDataObject* data, DWORD keyState, int x, int y, DWORD* effect) {
    DWORD offered = effect != nullptr ? *effect : DROPEFFECT_COPY | DROPEFFECT_MOVE;
    if (effect != nullptr)
        *effect = DROPEFFECT_NONE;
    if (data != nullptr) {
        data->AddRef();
        if (m_dragData != nullptr)
            m_dragData->Release();
        m_dragData = data;
    }
    HRESULT result = S_OK;
    // The highlight goes before the drop: the files it moves take their rows with them, and the
    // highlighted row's number would then name another row, leaving the target lit.
    HighlightDropRow(-1);
    bool ownFolderMove = OwnFolderEffects(m_lastKeyState, offered) == DROPEFFECT_NONE &&
                         m_draggingOut && m_currentTarget == m_folderTarget &&
                         m_currentTarget != nullptr;
    if (!ownFolderMove && m_currentTarget != nullptr && m_dragData != nullptr) {
        DWORD effects = OwnFolderEffects(keyState, offered);
        POINTL where = {x, y};
        result = m_currentTarget->Drop(m_dragData, keyState, where, &effects);
        if (effect != nullptr)
            *effect = effects;
    }
    DragLeave();
    return result;
}

void CFolderController::DragLeave() {
    if (m_dragData != nullptr) {
        m_dragData->Release();
        m_dragData = nullptr;
    }
    if (m_currentTarget != nullptr) {
        m_currentTarget->DragLeave();
        m_currentTarget->Release();
        m_currentTarget = nullptr;
    }
    if (m_list != nullptr && m_highlightRow >= 0)
        SetRowState(m_list, m_highlightRow, 0, LIST_DROP_HIGHLIGHTED);
    m_hoverRow = -1;
    m_highlightRow = -2;
}

int CFolderController::SelectedRowCount() const {
    // Asked by the commands' states at every idle turn: the list keeps the count.
    return static_cast<int>(SendMessage(m_list, LVM_GETSELECTEDCOUNT, 0, 0));
}

HGLOBAL CFolderController::GetSelectionDropFiles(BYTE** folderFlags) {
    if (folderFlags != nullptr)
        *folderFlags = nullptr;
    SetLastError(ERROR_SUCCESS);
    if (m_list == nullptr)
        return nullptr;
    // The rows' paths are pointed at, not copied: the block is sized from them and written
    // once.
    std::vector<const char*> paths;
    std::vector<BYTE> flags;
    try {
        const std::vector<LPARAM> selected = ListItemsData(m_list, LVIS_SELECTED);
        paths.reserve(selected.size());
        flags.reserve(selected.size());
        for (const LPARAM data : selected) {
            auto* item = reinterpret_cast<FileListItem*>(data);
            const char* path = ItemPath(item);
            if (path == nullptr || path[0] == '\0')
                continue;
            paths.push_back(path);
            flags.push_back((item->flags & ITEM_FOLDER) ? 1 : 0);
        }
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (paths.empty())
        return nullptr;
    return MakeDropFilesBlock(CreateDropFilesBlock(paths), flags, folderFlags);
}

HGLOBAL CFolderController::MakeDropFilesBlock(HGLOBAL made, const std::vector<BYTE>& flags,
                                              BYTE** folderFlags) {
    GlobalMemoryGuard block(made);
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (folderFlags != nullptr) {
        *folderFlags = static_cast<BYTE*>(std::malloc(flags.size()));
        if (*folderFlags == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        std::memcpy(*folderFlags, flags.data(), flags.size());
    }
    return block.Release();
}

IDataObject* CFolderController::CreateSelectionDataObject(DWORD preferredEffect) {
    GlobalMemoryGuard list(GetSelectionDropFiles(nullptr));
    if (!list)
        return nullptr;
    auto* data = new (std::nothrow) CFileDataObject;
    if (data == nullptr)
        return nullptr;
    if (FAILED(SetDataHGlobal(data, CF_HDROP, list.Release()))) {
        data->Release();
        return nullptr;
    }
    UINT format = Shared().preferredDropEffect;
    if (preferredEffect != DROPEFFECT_NONE && format != 0) {
        GlobalMemoryGuard block(GlobalAlloc(GMEM_MOVEABLE, sizeof(DWORD)));
        void* bytes = block ? GlobalLock(block.Get()) : nullptr;
        if (bytes != nullptr) {
            std::memcpy(bytes, &preferredEffect, sizeof preferredEffect);
            GlobalUnlock(block.Get());
            // The effect is a hint to the drop target: the data goes without it.
            (void)SetDataHGlobal(data, static_cast<CLIPFORMAT>(format), block.Release());
        }
    }
    return data;
}

BOOL CFolderController::DropIntoFolder(IDataObject* data, const char* folder, sqlite3* catalog,
                                       BOOL move, BOOL reload, BOOL queryOnly,
                                       uint32_t* foldersMoved) {
    CFolderDropTarget* target = CFolderDropTarget::Create(folder, catalog, m_owner, m_list, reload);
    if (target == nullptr)
        return FALSE;
    DWORD keyState = move ? MK_LBUTTON : MK_LBUTTON | MK_CONTROL;
    POINTL origin = {0, 0};
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    BOOL done = FALSE;
    if (SUCCEEDED(target->DragEnter(data, keyState, origin, &effect)) &&
        (effect & (DROPEFFECT_COPY | DROPEFFECT_MOVE)) != 0) {
        if (queryOnly) {
            done = TRUE;
        } else {
            done = target->Drop(data, keyState, origin, &effect) == S_OK;
            if (foldersMoved != nullptr && move)
                *foldersMoved = target->GetFoldersHandled();
        }
    }
    target->DragLeave();
    target->Release();
    return done;
}

BOOL CFolderController::FileCommand(sqlite3* catalog, int command, BOOL queryOnly) {
    if (m_list == nullptr || !m_fileSystem || m_path == nullptr)
        return FALSE;
    bool cdrom = m_driveType == DRIVE_CDROM;
    // A command carried out may move or remove the files the clipboard names.
    if (!queryOnly)
        m_pasteKnown = FALSE;
    switch (command) {
    case FILE_COMMAND_COPY_TO:
    case FILE_COMMAND_MOVE_TO: {
        bool move = command == FILE_COMMAND_MOVE_TO;
        if (SelectedRowCount() == 0 || (move && cdrom))
            return FALSE;
        if (queryOnly)
            return TRUE;
        char chosen[4096] = "";
        if (!BrowseForFolder(GetTopLevelOwner(m_list), chosen, nullptr, TRUE))
            return FALSE;
        IDataObject* data = CreateSelectionDataObject(DROPEFFECT_NONE);
        if (data == nullptr)
            return FALSE;
        uint32_t foldersMoved = 0;
        BOOL done = DropIntoFolder(data, chosen, catalog, move, move, FALSE, &foldersMoved);
        data->Release();
        if (foldersMoved > 0 && m_owner != nullptr) {
            IdListPtr idList(PathToPidl(chosen, nullptr));
            if (idList != nullptr)
                SendMessage(m_owner, UM_REFRESH_TREE, 0, reinterpret_cast<LPARAM>(idList.get()));
        }
        return done;
    }
    case FILE_COMMAND_CUT:
    case FILE_COMMAND_COPY: {
        bool cut = command == FILE_COMMAND_CUT;
        if (SelectedRowCount() == 0 || (cut && cdrom))
            return FALSE;
        if (queryOnly)
            return TRUE;
        IDataObject* data = CreateSelectionDataObject(cut ? DROPEFFECT_MOVE : DROPEFFECT_COPY);
        if (data == nullptr)
            return FALSE;
        if (FAILED(OleSetClipboard(data))) {
            data->Release();
            return FALSE;
        }
        SharedState& shared = Shared();
        IDataObject* previous = nullptr;
        {
            std::lock_guard<std::mutex> guard(shared.lock);
            previous = shared.clipboardData;
            shared.clipboardData = data;
        }
        if (previous != nullptr)
            previous->Release();
        return TRUE;
    }
    case FILE_COMMAND_PASTE: {
        const DWORD sequence = GetClipboardSequenceNumber();
        if (queryOnly && m_pasteKnown && m_pasteSequence == sequence)
            return m_pasteAllowed;
        IDataObject* data = nullptr;
        BOOL done = FALSE;
        if (SUCCEEDED(OleGetClipboard(&data)) && data != nullptr) {
            done = PasteDataObject(data, catalog, queryOnly);
            data->Release();
        }
        if (queryOnly) {
            m_pasteKnown = TRUE;
            m_pasteAllowed = done;
            m_pasteSequence = sequence;
        }
        return done;
    }
    case FILE_COMMAND_DELETE: {
        if (SelectedRowCount() == 0 || cdrom)
            return FALSE;
        if (queryOnly)
            return TRUE;
        BYTE* folderFlags = nullptr;
        GlobalMemoryGuard block(GetSelectionDropFiles(&folderFlags));
        std::unique_ptr<BYTE, FreeDeleter> flags(folderFlags);
        if (!block)
            return FALSE;
        auto* list = static_cast<const char*>(GlobalLock(block.Get()));
        uint32_t result = ERROR_NOT_ENOUGH_MEMORY;
        if (list != nullptr) {
            const char* paths = list + sizeof(DROPFILES);
            HWND parent = GetTopLevelOwner(m_list);
            FileOperation request = {};
            request.hwnd = parent;
            request.wFunc = FO_DELETE;
            request.pFrom = paths;
            request.fFlags = FOF_ALLOWUNDO;
            int32_t suspended = g_watchSuspended.exchange(1);
            result = RunFileOperation(&request);
            g_watchSuspended.store(suspended);
            SendMessage(m_list, UM_RELOAD_LIST, 1, 0);
            // The rows of what went; a file the user kept keeps its row.
            if (catalog != nullptr)
                // The files are gone whatever the catalogue answers; the clean-up finds rows
                // left behind.
                (void)DeleteCatalogRows(parent, catalog, paths, flags.get());
            GlobalUnlock(block.Get());
        }
        return result == 0;
    }
    default:
        return FALSE;
    }
}

BOOL CFolderController::PasteDataObject(IDataObject* data, sqlite3* catalog, BOOL queryOnly) {
    if (m_list == nullptr || !m_fileSystem || m_path == nullptr || data == nullptr)
        return FALSE;
    DWORD effect = DROPEFFECT_COPY;
    UINT format = Shared().preferredDropEffect;
    FORMATETC wanted = {static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1,
                        TYMED_HGLOBAL};
    STGMEDIUM medium = {};
    if (format != 0 && data->GetData(&wanted, &medium) == S_OK) {
        if (medium.tymed == TYMED_HGLOBAL && GlobalSize(medium.hGlobal) >= sizeof(DWORD)) {
            const void* bytes = GlobalLock(medium.hGlobal);
            if (bytes != nullptr) {
                DWORD preferred = 0;
                std::memcpy(&preferred, bytes, sizeof preferred);
                GlobalUnlock(medium.hGlobal);
                preferred &= DROPEFFECT_COPY | DROPEFFECT_MOVE;
                if (preferred != DROPEFFECT_NONE)
                    effect = preferred;
            }
        }
        ReleaseStgMedium(&medium);
    }
    // Only a cut alone moves; anything that also allows a copy copies.
    BOOL move = effect == DROPEFFECT_MOVE;
    return DropIntoFolder(data, m_path.get(), catalog, move, TRUE, queryOnly, nullptr);
}

IDropTarget* CFolderController::GetItemDropTarget(int row) {
    if (m_list == nullptr)
        return nullptr;
    FileListItem* item = GetListItemData(m_list, row);
    const char* path = ItemPath(item);
    if (path == nullptr || !(item->flags & ITEM_FOLDER))
        return nullptr;
    // Files dragged out of this list onto one of its folders leave the rows it shows: the list
    // reads its folder again after the drop (the folder watcher keeps quiet about the program's
    // own moves).
    return CFolderDropTarget::Create(path, GetAppCatalog(), m_owner, m_list, m_draggingOut);
}

IDropTarget* CFolderController::GetFolderDropTarget() {
    if (m_list == nullptr || !m_fileSystem || m_path == nullptr)
        return nullptr;
    return CFolderDropTarget::Create(m_path.get(), GetAppCatalog(), m_owner, m_list, TRUE);
}

void CFolderController::DragCompleted(IDataObject*, DWORD) {}

CByteStream* CFolderController::CreateItemStream(void*) {
    return new (std::nothrow) CFileByteStream;
}

CItemEnumerator* CFolderController::CreateItemEnumerator(const char* path, int recursive) {
    auto* enumerator = new (std::nothrow) CFolderItemEnumerator(path, 1, recursive);
    if (enumerator != nullptr)
        enumerator->AddRef();
    return enumerator;
}

void CFolderController::SetSelectionRating(sqlite3* catalog, int rating) {
    if (catalog == nullptr)
        return;
    GlobalMemoryGuard block(GetSelectionDropFiles(nullptr));
    if (!block)
        return;
    auto* header = static_cast<const DROPFILES*>(GlobalLock(block.Get()));
    if (header != nullptr) {
        // A failed or cancelled job leaves the catalogue as it was.
        (void)SetFilesRating(catalog, rating,
                             reinterpret_cast<const char*>(header) + header->pFiles, -1);
        GlobalUnlock(block.Get());
    }
}

BOOL CFolderController::GetParentFolder(CFolderController** parent) {
    if (m_list == nullptr || m_location == nullptr)
        return FALSE;
    return ParentControllerAt(IdListPtr(ILCloneParent(m_location.get())), m_owner, parent);
}

BOOL CFolderController::ParentControllerAt(IdListPtr above, HWND owner,
                                           CFolderController** parent) {
    if (above == nullptr)
        return FALSE;
    if (parent == nullptr)
        return TRUE;
    *parent = nullptr;
    std::unique_ptr<CFolderController> controller(CreateFolderController(FOLDER_CONTROLLER_SHELL));
    BOOL attached = controller != nullptr && controller->Attach(m_list, owner, above.get(), 0);
    if (!attached)
        return FALSE;
    *parent = controller.release();
    return TRUE;
}

BOOL CFolderController::IsSelectionCatalogEligible() {
    if (m_list == nullptr)
        return FALSE;
    for (int row = static_cast<int>(
             SendMessage(m_list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
         row >= 0; row = static_cast<int>(SendMessage(m_list, LVM_GETNEXTITEM,
                                                      static_cast<WPARAM>(row), LVNI_SELECTED))) {
        const char* path = ItemPath(GetListItemData(m_list, row));
        if (path != nullptr && IsFixedDrivePath(path))
            return TRUE;
    }
    return FALSE;
}

BOOL CFolderController::IsCatalogEligible() {
    if (m_fileSystem)
        return IsFixedDrivePath(m_path.get());
    return IsSelectionCatalogEligible();
}

int CFolderController::NewFolder(const char* name, BOOL queryOnly) {
    if (m_list == nullptr || !m_fileSystem || m_driveType == DRIVE_CDROM)
        return -1;
    if (queryOnly)
        return 0;
    const char* base = name != nullptr ? name : kDefaultFolderName;
    // The same checks as a rename; the number added below keeps the name within bounds.
    if (!IsValidEntryName(base) || std::strlen(base) > 240)
        return -1;
    // Each candidate is made at once: an existing name refuses the creation itself, so no
    // check can go stale between looking and making.
    std::unique_ptr<char, FreeDeleter> path;
    for (uint32_t counter = 1; counter < 0x7FFFFFFFu && path == nullptr; ++counter) {
        std::string candidate = base;
        if (counter > 1)
            candidate += std::to_string(counter);
        std::unique_ptr<char, FreeDeleter> trial(JoinDrivePath(m_path.get(), candidate.c_str()));
        if (trial == nullptr)
            return -1;
        if (CreateDirectory(trial.get(), nullptr)) {
            path = std::move(trial);
        } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
            return -1;
        }
    }
    if (path == nullptr)
        return -1;
    FileListItem* item = CreateItemForPath(path.get(), TRUE, -1);
    int row = item != nullptr ? AppendRow(item) : -1;
    if (row < 0) {
        FreeItem(item);
        (void)RemoveDirectory(path.get()); // an empty folder left behind is no harm
        return -1;
    }
    RowsChanged();
    SHChangeNotify(SHCNE_MKDIR, SHCNF_PATHA, path.get(), nullptr);
    if (m_owner != nullptr)
        SendMessage(m_owner, UM_REFRESH_TREE, 0, 0);
    return row;
}

// ---------------------------------------------------------------------------------------------
// Making controllers

CFolderController* CreateFolderController(int kind) {
    switch (kind) {
    case FOLDER_CONTROLLER_SHELL:
        return new (std::nothrow) CFolderController;
    case FOLDER_CONTROLLER_ARCHIVE:
        return GetBrowserHostCalls().newArchiveFolderController != nullptr
                   ? GetBrowserHostCalls().newArchiveFolderController()
                   : nullptr;
    case FOLDER_CONTROLLER_CATALOG:
        return new (std::nothrow) CCatalogFolderController;
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Automatic scrolling

int AutoScrollList(HWND list, AutoScrollState* state, POINT point) {
    if (list == nullptr || state == nullptr)
        return 0;
    SharedState& shared = Shared();
    DWORD style = static_cast<DWORD>(GetWindowLongPtr(list, GWL_STYLE));
    RECT client;
    if (!GetClientRect(list, &client))
        return 0;
    RECT inner = client;
    if (style & WS_VSCROLL)
        inner.right -= shared.scrollBars[0];
    if (style & WS_HSCROLL)
        inner.bottom -= shared.scrollBars[1];
    RECT outer = client;
    inner.left += shared.icon[0];
    inner.right -= shared.icon[0];
    inner.top += shared.icon[1];
    inner.bottom -= shared.icon[1];
    outer.left -= shared.smallIcon[0];
    outer.right += shared.smallIcon[0];
    outer.top -= shared.smallIcon[1];
    outer.bottom += shared.smallIcon[1];
    auto inside = [](const RECT& r, POINT p) {
        return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
    };
    // The line to scroll on one bar (SB_LINEUP or SB_LINEDOWN), or none when the pointer is not
    // beyond that bar's edges of the inner zone or the bar cannot move that way.
    auto lineFor = [&](int bar, DWORD styleBit, LONG position, LONG low, LONG high) -> UINT {
        SCROLLINFO info = {};
        info.cbSize = sizeof info;
        info.fMask = SIF_ALL;
        if (!(style & styleBit) || !GetScrollInfo(list, bar, &info))
            return kNoScroll;
        int highest = info.nMax - std::max<int>(static_cast<int>(info.nPage) - 1, 0);
        if (position < low && info.nPos > info.nMin)
            return SB_LINEUP;
        if (position >= high && info.nPos < highest)
            return SB_LINEDOWN;
        return kNoScroll;
    };
    UINT vertical = kNoScroll, horizontal = kNoScroll;
    if (!inside(inner, point) && inside(outer, point)) {
        vertical = lineFor(SB_VERT, WS_VSCROLL, point.y, inner.top, inner.bottom);
        horizontal = lineFor(SB_HORZ, WS_HSCROLL, point.x, inner.left, inner.right);
    }
    bool wanted = vertical != kNoScroll || horizontal != kNoScroll;

    DWORD now = GetTickCount();
    int32_t slot = state->next % 3;
    state->points[slot] = point;
    state->ticks[slot] = now;
    state->next = (slot + 1) % 3;
    if (slot == 2)
        state->filled = 1;
    if (!state->filled)
        return 0;

    // The pointer's speed round the ring of samples, in distance per tick times 1024.
    int64_t distance = 0, time = 0;
    for (int i = 0; i < 3; ++i) {
        const POINT& a = state->points[i];
        const POINT& b = state->points[(i + 1) % 3];
        distance += Absolute(a.x - b.x) + Absolute(a.y - b.y);
        time += Absolute(static_cast<int64_t>(state->ticks[i]) - state->ticks[(i + 1) % 3]);
    }
    int64_t speed = distance * 1024 / (time + 1);
    if (speed > kAutoScrollSpeedLimit)
        return wanted ? 1 : 0;
    if (!wanted || now - state->lastScroll < shared.halfDoubleClickTime)
        return 0;
    if (vertical != kNoScroll)
        SendMessage(list, WM_VSCROLL, vertical, 0);
    if (horizontal != kNoScroll)
        SendMessage(list, WM_HSCROLL, horizontal, 0);
    state->lastScroll = now;
    return 1;
}
