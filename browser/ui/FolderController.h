// The folder controller: attached to one list window and one location of the namespace, it
// lists the location into file items (disk folders on a listing thread, the desktop in place),
// merges a refreshed listing into the list, and carries every operation the browser offers on
// the location and its items, as 33 virtual operations in a fixed order that every controller
// keeps. This is the shell implementation; the catalogue, search and archive controllers derive
// from it.
#pragma once

#include "browser/FileItems.h"
#include "core/ScopeGuard.h"
#include "platform/framework/CmdTarget.h"
#include "platform/framework/TaskService.h"
#include "platform/framework/WinUser.h"
#include "platform/win32/WinGlobalMemory.h"
#include "platform/win32/WinOle.h"
#include "platform/win32/WinOleMime.h"
#include "platform/win32/WinResult.h"
#include "platform/win32/WinShell.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CArchive;
struct ReloadState;
class CByteStream;
class CItemEnumerator;
struct PointerArray;
struct StringList;

// Messages between the controllers, the file list and the folder tree.
// To the list: a new controller to show (lParam; the list takes it over); wParam 1 when a folder
// of the list was opened.
constexpr UINT UM_SHOW_FOLDER = WM_USER + 7;
// To the owner (the folder tree): folders changed; lParam none, or the id list of the folder
// whose sub-folders changed (the receiver does not keep it).
constexpr UINT UM_REFRESH_TREE = WM_USER + 9;
// To the list: its entries changed through the program's own operation; list them again.
// wParam 1 after a delete.
constexpr UINT UM_RELOAD_LIST = WM_USER + 10;
// To the list: a listing has ended; wParam the listing's number, lParam the controller. A
// notice whose number is no longer the controller's GetListingNumber() is late and is ignored.
constexpr UINT UM_LIST_FILLED = WM_USER + 25;

// The list view's hit test and drop highlight as the controller sends them (the list view's
// LVM_HITTEST and LVIS_DROPHILITED): the list puts the row under the client point into iItem,
// or leaves -1 there.
constexpr UINT LIST_HIT_TEST = LVM_FIRST + 18;
struct ListHitTestInfo {
    POINT pt;
    UINT flags;
    int iItem;
    int iSubItem;
    int iGroup;
};
constexpr UINT LIST_DROP_HIGHLIGHTED = 0x0008;

// Commands of FileCommand.
constexpr int FILE_COMMAND_COPY_TO = 0;
constexpr int FILE_COMMAND_MOVE_TO = 1;
constexpr int FILE_COMMAND_CUT = 2;
constexpr int FILE_COMMAND_COPY = 3;
constexpr int FILE_COMMAND_PASTE = 4;
constexpr int FILE_COMMAND_DELETE = 5;

// Listing flags: an attribute mask of entries to leave out.
constexpr DWORD LISTFLAG_HIDE_HIDDEN = 0x2;

// Kinds of CreateFolderController.
constexpr int FOLDER_CONTROLLER_SHELL = 0;
constexpr int FOLDER_CONTROLLER_CATALOG = 1;
constexpr int FOLDER_CONTROLLER_ARCHIVE = 3;

// Keys of CompareItems.
constexpr int ITEM_KEY_NAME = 0;
constexpr int ITEM_KEY_SIZE = 1;
constexpr int ITEM_KEY_TYPE = 2;
constexpr int ITEM_KEY_DATE = 3;

// The location of an archive controller: the controller and item it was opened from, the
// archive's file type and path.
struct ArchiveLocation {
    CFolderController* controller;
    FileListItem* item;
    int32_t fileType;
    const char* path;
};

// Set while the program's own file operations run, so that the folder watcher does not report
// them as outside changes.
extern std::atomic<int32_t> g_watchSuspended;

// The pointer samples of the automatic scrolling during a drag over a list.
struct AutoScrollState {
    POINT points[3];
    DWORD ticks[3];
    int32_t next;
    int32_t filled;
    DWORD lastScroll;
};

class CFolderController : public CObject {
public:
    CFolderController();
    // Stops the listing, frees the items not moved into the list, the location and its folder.
    ~CFolderController() override;
    CFolderController(const CFolderController&) = delete;
    CFolderController& operator=(const CFolderController&) = delete;

    // The operations in their fixed order (GetRuntimeClass and the destructor come first, from
    // CObject). Every operation fails quietly without a list window.
    virtual void Serialize(CArchive& archive);
    // Location: an absolute item id list (copied). Fails for a missing list window or location
    // and for an id list that is not in normal form.
    [[nodiscard]] virtual BOOL Attach(HWND list, HWND owner, const void* location, int kind);
    // Re-lists the location and merges it into the rows: gone entries lose their rows, new ones
    // are appended, changed ones get a new item in their row; selection and focus stay. The
    // listing runs as the listing task (on its thread for a threaded controller), UM_LIST_FILLED
    // follows it, and the list then merges it with MergeReloadSlice: a folder of a million
    // entries took seconds to list and merge, and the window must answer meanwhile. While a
    // listing's items are not yet in the list, or another reload is on its way, nothing starts
    // (the rows would be added twice): the update is kept for TakeDeferredUpdate and FALSE
    // returned, so that any number of requests meanwhile make one more listing.
    [[nodiscard]] virtual BOOL Update(DWORD listingFlags, const StringList* filter);
    // Whether an update was asked for while a listing was on its way, clearing the request: the
    // list runs it once the listing's rows are in.
    BOOL TakeDeferredUpdate();
    // Whether a reload started by Update is on its way: its listing, or its merge into the rows.
    BOOL IsReloading() const { return m_reload != nullptr; }
    // Merges the next part of the ended reload listing into the rows for about the given time;
    // TRUE once the reload is over (then also when it was given up because the rows changed
    // meanwhile: the update is kept for TakeDeferredUpdate).
    [[nodiscard]] BOOL MergeReloadSlice(DWORD milliseconds);
    // The rows changed other than by the reload's merge (a rename, a new folder, a row deleted):
    // a reload on its way is given up for a new listing, before its merge could free or keep an
    // item on what it knew of the rows.
    void RowsChanged();
    // The rows were put in another order: a reload's merge walks them again from the first.
    void RowsReordered();
    // Renames the row's entry (the new name is refused when it is not a valid entry name, before
    // anything is touched; an existing name is never replaced) and its catalogue row.
    [[nodiscard]] virtual BOOL RenameItem(int row, const char* newName, sqlite3* catalog);
    [[nodiscard]] virtual BOOL OpenItem(HWND parent, int row);
    // Lists the location afresh; UM_LIST_FILLED follows (posted from the listing thread). The
    // filter is not copied and must outlive the listing.
    virtual void Refill(DWORD listingFlags, const StringList* filter);
    // Sets the item's read-only and hidden bits under the mask, on disk, in the item and in a
    // file's catalogue row. A whole-folder request for a folder changes nothing.
    virtual void SetItemAttributes(HWND parent, FileListItem* item, DWORD bits, DWORD mask,
                                   sqlite3* catalog, BOOL wholeFolder);
    virtual void ContextMenu(HWND list, int x, int y);
    virtual int FindItem(const FileListItem* item);
    virtual int Reserved(LPARAM first, LPARAM second);
    virtual ULONG GetItemAttributes(const FileListItem* item);
    virtual const char* GetFileSystemPath();
    virtual const char* GetDisplayPath();
    [[nodiscard]] virtual BOOL BeginDrag();
    [[nodiscard]] virtual HRESULT DragEnter(IDataObject* data, DWORD keyState, int x, int y,
                                            DWORD* effect);
    [[nodiscard]] virtual HRESULT DragOver(DWORD keyState, int x, int y, DWORD* effect);
    [[nodiscard]] virtual HRESULT Drop(IDataObject* data, DWORD keyState, int x, int y,
                                       DWORD* effect);
    virtual void DragLeave();
    virtual CByteStream* CreateItemStream(void* sourceEntry);
    virtual CItemEnumerator* CreateItemEnumerator(const char* path, int recursive);
    virtual void FreeItem(FileListItem* item);
    virtual void SetSelectionRating(sqlite3* catalog, int rating);
    [[nodiscard]] virtual BOOL GetParentFolder(CFolderController** parent);
    [[nodiscard]] virtual BOOL FileCommand(sqlite3* catalog, int command, BOOL queryOnly);
    virtual BOOL IsCatalogEligible();
    [[nodiscard]] virtual int NewFolder(const char* name, BOOL queryOnly);
    virtual HGLOBAL GetSelectionDropFiles(BYTE** folderFlags);
    [[nodiscard]] virtual BOOL EnumItems(PointerArray* items, DWORD skipMask,
                                         const StringList* filter);
    virtual IDropTarget* GetItemDropTarget(int row);
    virtual IDropTarget* GetFolderDropTarget();
    virtual void DragCompleted(IDataObject* data, DWORD effect);

    // Stops a running listing (its token cancelled, an unbounded wait) and frees the items not
    // yet moved into the list, with their array; a reload on its way is given up.
    void StopListing();
    // Tells a running listing to stop and does not wait for it: a controller that stays (in
    // the list's history) lets a listing inside a call that cannot hear its token (the read of
    // a folder of millions of names) end on its own. Its items are freed by the next
    // StopListing, when the controller lists again or goes. A reload's merge ends at once: the
    // rows it knew of go with the folder.
    void CancelListing();
    // Moves items (null: the controller's own, once their listing thread has ended) into the
    // list as rows, the array's last item first; the row count.
    int MoveItemsToList(PointerArray* items, BOOL clear, PFNLVCOMPARE sort, LPARAM sortParam);
    // The order the list shows its rows in (a key of CompareItems, ascending or not). A listing
    // started after this puts its items into that order on its own thread where it can: not for
    // the type key, whose names the shell gives on the interface thread, nor for id-list items,
    // which the shell folder compares.
    void SetListingOrder(int key, BOOL ascending) {
        m_listingKey = key;
        m_listingAscending = ascending;
    }
    // Whether the last listing's items came in the order set for it; read once it has ended.
    BOOL IsListingSorted() const { return m_listingSorted; }
    // Moves the next rows of the controller's ended listing into the list, in the listing's
    // order, for about the given time; TRUE once every row is in. A long listing goes in a
    // slice at a time, the window answering between them, its first page first.
    [[nodiscard]] BOOL MoveListingSlice(DWORD milliseconds);
    // One item for an entry: from disk by its full path, or (fromDisk 0) for a child id of the
    // location. Null when it is not there or without memory.
    FileListItem* CreateItemForPath(const char* pathOrChild, BOOL fromDisk, int32_t fileType);
    // Deletes the item's row; a focused row hands the focus to the row before it (row 0 when it
    // was the first). The row, or -1.
    int RemoveRow(const FileListItem* item);
    // Deletes the rows of all the items as one change of the list (the list hears of each row);
    // a focused row among them hands the focus to the nearest row before it that stays (the
    // first row when none does), as when they go one by one from the top. The rows deleted.
    int RemoveRows(const std::vector<const FileListItem*>& items);
    BOOL IsSelectionCatalogEligible();
    // Orders two items of this controller for a key: folders first whatever the key.
    int CompareItems(const FileListItem* first, const FileListItem* second, int key);

    // The number of the last listing started by Refill, carried by UM_LIST_FILLED.
    uint32_t GetListingNumber() const { return m_listingNumber; }
    // Why the folder itself could not be read by the last listing (a Win32 code), 0 when it
    // was; read once the listing has ended. An empty folder is no failure.
    uint32_t GetListingError() const { return m_listingError.load(); }
    BOOL IsThreaded() const { return m_threaded; }
    // Whether later listings run on a thread of their own or in place (which Attach chose by
    // the location: disk folders on a thread).
    void SetThreaded(BOOL threaded) { m_threaded = threaded; }
    HWND GetListWindow() const { return m_list; }
    HWND GetOwnerWindow() const { return m_owner; }
    PCIDLIST_ABSOLUTE GetLocation() const { return m_location.get(); }

    friend DWORD FolderListThreadProc(LPVOID controller);

protected:
    // The start of every refill: the running listing stopped, the rows emptied and a fresh
    // listing number taken; false when there is no list or no memory for the items.
    [[nodiscard]] bool BeginRefill(DWORD listingFlags, const StringList* filter);
    // A drop-files block just made (null when it could not be), with a copy of its paths' folder
    // flags for the caller when it asks; null (out of memory set) when either is missing.
    static HGLOBAL MakeDropFilesBlock(HGLOBAL made, const std::vector<BYTE>& flags,
                                      BYTE** folderFlags);
    // For GetParentFolder: whether the folder of the id list above can be shown, and with parent
    // a file-system controller attached to this one's list and to the owner there.
    [[nodiscard]] BOOL ParentControllerAt(IdListPtr above, HWND owner, CFolderController** parent);
    // The drop effects left when a drag out of this list is over the list's own folder: none
    // for a plain drag, and never a move.
    DWORD OwnFolderEffects(DWORD keyState, DWORD effects) const;
    void HighlightDropRow(int row);
    int SelectedRowCount() const;
    // A data object holding the selection's file list, and the preferred effect when one is
    // given; null when nothing is selected or without memory.
    IDataObject* CreateSelectionDataObject(DWORD preferredEffect);
    // Copies or moves the data object's files into a folder through a drop target of it, as a
    // drop with the left button (and Ctrl for a copy) would; with queryOnly only whether the
    // folder takes them. The count of folders moved goes to *foldersMoved.
    [[nodiscard]] BOOL DropIntoFolder(IDataObject* data, const char* folder, sqlite3* catalog,
                                      BOOL move, BOOL reload, BOOL queryOnly,
                                      uint32_t* foldersMoved);
    // Pastes a data object into the location: moved when its "Preferred DropEffect" says move,
    // else copied.
    [[nodiscard]] BOOL PasteDataObject(IDataObject* data, sqlite3* catalog, BOOL queryOnly);

    // The item of a child id list: the location's id list and the child make the item's id.
    FileListItem* CreateItemForChild(PCUITEMID_CHILD child, DWORD skipMask,
                                     const StringList* filter);
    // Inserts an item as the last row (text and image by callback); the row, or -1.
    [[nodiscard]] int AppendRow(FileListItem* item);
    // The file-system path of an item (its id list's path for ITEM_PIDL); null without one.
    static const char* ItemPath(const FileListItem* item);

    // The reload's listing on the listing task: the entries, then their merge order and their
    // index by name, hearing the token. onThread: away from the interface thread, where id-list
    // items (which the shell folder compares) are not ordered.
    void ListForReload(const CancelToken& cancel, bool onThread);
    // Frees the reload's items not in a row and forgets it; the listing has ended.
    void DiscardReload();

    // Puts the listing's items into the list's order, the last row's item first, when the key
    // and the items allow it (m_listingSorted says whether they did), hearing the token.
    void SortListing(const CancelToken& cancel);
    // The token of the listing that runs now (on its task's thread, or in place): what the
    // listing hands down to the entries it builds, the catalogue's lock, the archive's tree.
    const CancelToken& ListingToken() const { return m_listing.Token(); }

    BOOL m_threaded = TRUE;
    uint32_t m_listingNumber = 0;
    // Written by the listing (on its thread), read by the list after UM_LIST_FILLED.
    std::atomic<uint32_t> m_listingError{0};
    DWORD m_listingFlags = 0;
    const StringList* m_filter = nullptr;
    PointerArray* m_items = nullptr;
    int m_listingKey = ITEM_KEY_NAME;
    BOOL m_listingAscending = TRUE;
    // Written by the listing, read once it has ended.
    BOOL m_listingSorted = FALSE;
    BOOL m_updateDeferred = FALSE;
    // The reload on its way: written by its listing until UM_LIST_FILLED, then the merge's.
    std::unique_ptr<ReloadState> m_reload;
    IShellFolder* m_shellFolder = nullptr;
    IdListPtr m_location;
    int32_t m_locationLength = -1;
    UINT m_driveType = 0;
    std::unique_ptr<char, FreeDeleter> m_path;
    BOOL m_fileSystem = FALSE;
    HWND m_list = nullptr;
    HWND m_owner = nullptr;
    BOOL m_hasImageList = FALSE;
    // Drag and drop over the list.
    IDataObject* m_dragData = nullptr;
    int m_hoverRow = -1;
    int m_highlightRow = -2;
    DWORD m_lastEffect = DROPEFFECT_NONE;
    DWORD m_lastKeyState = 0;
    IDropTarget* m_currentTarget = nullptr;
    IDropTarget* m_folderTarget = nullptr;
    BOOL m_draggingOut = FALSE;
    // Paste's state as last worked out, kept while the clipboard and the folder's rows stay: the
    // toolbar asks for it several times a second, and with thousands of files copied the answer
    // looks each of them up.
    BOOL m_pasteKnown = FALSE;
    BOOL m_pasteAllowed = FALSE;
    DWORD m_pasteSequence = 0;
    AutoScrollState m_autoScroll = {};
    // The listing: started and waited for by the user-interface thread only. Last, so that it
    // ends before anything of the controller that it reads goes. It runs the subclass's
    // EnumItems: whoever deletes a controller stops its listing first (StopListing), as the
    // file list does, so that no subclass needs to.
    CTask m_listing;
};

// A new unattached controller of a kind; null for the kinds not available and without memory.
CFolderController* CreateFolderController(int kind);

// The listing thread: lists into the controller's array and, unless cancelled, posts
// UM_LIST_FILLED.
DWORD FolderListThreadProc(LPVOID controller);

// Scrolls a list by a line while a drag rests near its edge; 1 when it scrolled. The result of
// a pointer that still moves says whether a direction was wanted.
int AutoScrollList(HWND list, AutoScrollState* state, POINT point);
