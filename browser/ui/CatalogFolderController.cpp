#include "browser/ui/CatalogFolderController.h"

#include "browser/Catalog.h"
#include "browser/CatalogLockWait.h"
#include "browser/CatalogRecords.h"
#include "browser/CatalogStatement.h"
#include "browser/ui/ShellHelpers.h"
#include "core/Arrays.h"
#include "core/CheckedAlloc.h"
#include "core/PathHelpers.h"
#include "core/ScopeGuard.h"
#include "core/StringList.h"
#include "platform/win32/WinThread.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr const char* kSelectRow =
    "SELECT dir,name,creation_time,lastaccess_time,lastwrite_time,size,attributes FROM "
    "qzFileTable WHERE ROWID = ?";

FILETIME FileTimeOf(int64_t value) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(value));
    time.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(value) >> 32);
    return time;
}

uint32_t CollectRowId(int64_t rowId, void* user) {
    static_cast<std::vector<int64_t>*>(user)->push_back(rowId);
    return 0;
}

// The file ROWIDs of a view; 0 or the catalogue's code.
uint32_t ViewRowIds(std::vector<int64_t>* rowIds, sqlite3* connection, int32_t kind, int64_t id) {
    if (kind == CATALOG_VIEW_CATEGORY)
        return EnumCategoryFiles(connection, id, CollectRowId, rowIds);
    CatalogStatement select;
    uint32_t result =
        select.PrepareBound(connection, "SELECT ROWID FROM qzFileTable WHERE rating = ?", id);
    if (result != 0)
        return result;
    int rc;
    while ((rc = select.Step()) == SQLITE_ROW)
        rowIds->push_back(select.ColumnInt64(0));
    return rc == SQLITE_DONE ? 0 : CatalogError(rc);
}

// The rows of a listing turned into items: the statement, the folder paths met so far and the
// text buffers, reused for every row.
class RowReader {
public:
    RowReader(sqlite3* connection, AddItemContext* context, DWORD skipMask,
              const StringList* filter)
        : m_connection(connection), m_context(context), m_skipMask(skipMask), m_filter(filter) {}
    ~RowReader() {
        FreeTextConvertBuffer(&m_text);
        std::free(m_folderBuffer.text);
    }
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    // The statement lives for one hold of the lock: made when a batch begins, ended before
    // the lock is left, so that no statement of the connection outlives its lock.
    [[nodiscard]] uint32_t Prepare() { return m_select.Prepare(m_connection, kSelectRow); }
    // The rows were read: the finalize only repeats what the last step answered.
    void Finish() { (void)m_select.Finalize(); }

    // 1 to go on, 0 when the item array took no more (cancelled or no memory).
    int Read(int64_t rowId) {
        if (m_select.Rebind(rowId) != 0 || m_select.Step() != SQLITE_ROW)
            return 1; // a link to a row that is gone lists nothing
        int64_t folderId = m_select.ColumnInt64(0);
        const char* name = m_select.ColumnText(1, nullptr);
        if (name == nullptr)
            return 1;
        const char* ansi = Utf8ToAnsi(&m_text, name);
        const std::string* folder = FolderPath(folderId);
        if (ansi == nullptr || folder == nullptr || IsDotEntry(ansi))
            return 1;
        WIN32_FIND_DATA data = {};
        data.dwFileAttributes = static_cast<DWORD>(m_select.ColumnInt64(6));
        if ((data.dwFileAttributes & m_skipMask) != 0)
            return 1;
        if (m_filter != nullptr && m_filter->count > 0 &&
            MatchPatternList(m_filter, GetFileExtension(ansi)) < 0)
            return 1;
        m_path = *folder;
        if (m_path.empty() || m_path.back() != '/')
            m_path += '/';
        size_t nameOffset = m_path.size();
        m_path += ansi;
        size_t nameLength = std::strlen(ansi);
        if (m_path.size() >= PATH_MAX || nameLength >= sizeof data.cFileName)
            return 1;
        std::memcpy(data.cFileName, ansi, nameLength + 1);
        data.ftCreationTime = FileTimeOf(m_select.ColumnInt64(2));
        data.ftLastAccessTime = FileTimeOf(m_select.ColumnInt64(3));
        data.ftLastWriteTime = FileTimeOf(m_select.ColumnInt64(4));
        uint64_t size = static_cast<uint64_t>(m_select.ColumnInt64(5));
        data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data.nFileSizeLow = static_cast<DWORD>(size);
        return AddFileItem(m_path.c_str(), static_cast<int32_t>(nameOffset), &data, m_context);
    }

private:
    // The whole path of a folder row, read once per folder; null when it cannot be built.
    const std::string* FolderPath(int64_t folderId) {
        auto found = m_folders.find(folderId);
        if (found != m_folders.end())
            return found->second.ok ? &found->second.path : nullptr;
        Folder entry;
        entry.ok = GetCatalogItemPath(&m_folderBuffer, m_connection, folderId, 0, 1) == 0;
        if (entry.ok)
            entry.path = m_folderBuffer.text;
        auto inserted = m_folders.emplace(folderId, std::move(entry)).first;
        return inserted->second.ok ? &inserted->second.path : nullptr;
    }

    struct Folder {
        bool ok = false;
        std::string path;
    };

    sqlite3* m_connection;
    AddItemContext* m_context;
    DWORD m_skipMask;
    const StringList* m_filter;
    CatalogStatement m_select;
    TextConvertBuffer m_text = {};
    CatalogPathBuffer m_folderBuffer = {};
    std::unordered_map<int64_t, Folder> m_folders;
    std::string m_path;
};

} // namespace

CCatalogFolderController::~CCatalogFolderController() = default;

BOOL CCatalogFolderController::Attach(HWND list, HWND owner, const void* location, int) {
    auto* view = static_cast<const CatalogLocation*>(location);
    if (list == nullptr || view == nullptr || view->connection == nullptr || m_list != nullptr)
        return FALSE;
    if (view->viewKind != CATALOG_VIEW_CATEGORY && view->viewKind != CATALOG_VIEW_RATING)
        return FALSE;
    m_connection = view->connection;
    m_viewKind = view->viewKind;
    m_viewId = view->viewId;
    if (m_viewKind == CATALOG_VIEW_CATEGORY) {
        CategoryPath path = {};
        uint32_t result;
        {
            CriticalSectionLock lock(&CATALOG_LOCK);
            result = GetCategoryPath(&path, m_connection, m_viewId);
        }
        std::unique_ptr<char, FreeDeleter> text(path.text);
        std::unique_ptr<int64_t[], FreeDeleter> rowIds(path.rowIds);
        // A category that cannot be reached from the top lists nothing.
        if (result == 0) {
            m_path = std::move(text);
            m_rowIds = std::move(rowIds);
            m_depth = path.depth;
        }
    }
    m_list = list;
    m_owner = owner;
    m_hasImageList = HasListImageList(list);
    m_threaded = TRUE;
    return TRUE;
}

BOOL CCatalogFolderController::GetParentFolder(CFolderController** parent) {
    if (m_list == nullptr || m_viewKind != CATALOG_VIEW_CATEGORY || m_depth <= 1 ||
        m_rowIds == nullptr)
        return FALSE;
    if (parent == nullptr)
        return TRUE;
    *parent = nullptr;
    std::unique_ptr<CCatalogFolderController> controller(new (std::nothrow)
                                                             CCatalogFolderController);
    CatalogLocation above = {m_connection, CATALOG_VIEW_CATEGORY, m_rowIds[m_depth - 2]};
    if (controller == nullptr || !controller->Attach(m_list, m_owner, &above, 0))
        return FALSE;
    *parent = controller.release();
    return TRUE;
}

BOOL CCatalogFolderController::EnumItems(PointerArray* items, DWORD skipMask,
                                         const StringList* filter) {
    if (items == nullptr || m_connection == nullptr)
        return FALSE;
    if (m_viewKind == CATALOG_VIEW_CATEGORY && m_rowIds == nullptr)
        return FALSE;
    return CatchNoMemory(FALSE, [&]() -> BOOL {
        std::vector<int64_t> rowIds;
        AddItemContext context = {this, &ListingToken(), items, -1};
        RowReader reader(m_connection, &context, skipMask, filter);
        // Every way out of a batch, running out of memory too, leaves the lock.
        auto leaveLock = [] { LeaveCriticalSection(&CATALOG_LOCK); };
        uint32_t result;
        {
            if (!EnterCatalogLock(ListingToken()))
                return FALSE;
            ScopeGuard leave(leaveLock);
            result = ViewRowIds(&rowIds, m_connection, m_viewKind, m_viewId);
        }
        if (result != 0)
            return FALSE;
        for (size_t next = 0; next < rowIds.size();) {
            if (!EnterCatalogLock(ListingToken()))
                return FALSE;
            ScopeGuard leave(leaveLock);
            size_t end = std::min(rowIds.size(), next + kRowsPerLock);
            // One read transaction for the batch: in autocommit mode every row's lookup would
            // take and drop the database's shared lock and read its header again. Inside a
            // transaction already open the batch simply reads in it.
            CatalogTransaction transaction(m_connection);
            int goOn = reader.Prepare() == 0 ? 1 : 0;
            for (; next < end && goOn; ++next)
                goOn = reader.Read(rowIds[next]);
            reader.Finish();
            // The read transaction must not outlive the lock: a commit that fails is rolled
            // back, which a read transaction always can be, and the rows read stay read.
            (void)transaction.End(0);
            if (!goOn || ListingToken().IsCancelled())
                return FALSE;
        }
        return TRUE;
    });
}
