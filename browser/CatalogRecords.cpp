/*
 * Finds, adds, changes, moves, copies and deletes the folder and file rows of the catalogue, and
 * builds paths by climbing from a row to its parents. Folder rows form a tree through pid and file
 * rows hang on it through dir, so a rename or a move changes one row and everything below follows.
 * Whatever deletes file rows removes their category links first. No function here takes
 * CATALOG_LOCK or begins a transaction itself: the caller does both, or a failure halfway leaves
 * the earlier statements in force.
 */
#include "browser/CatalogRecords.h"

#include "browser/Catalog.h"
#include "browser/CatalogStatement.h"
#include "core/CancelToken.h"
#include "core/CheckedAlloc.h"
#include "core/CheckedMath.h"
#include "core/ErrorCodes.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

// A row a walk needs is missing, or a name read back is damaged.
constexpr uint32_t kMissingRow = ERR_SQLITE_BASE + SQLITE_ERROR;
// No memory, or a name that does not convert, in the path walks.
constexpr uint32_t kWalkNoMemory = ERR_SQLITE_BASE + SQLITE_NOMEM;
// A parent chain that is deeper than any real one or runs in a circle.
constexpr uint32_t kDamagedChain = ERR_SQLITE_BASE + SQLITE_CORRUPT;

// Extra bytes that StoreText adds when it grows a block, so that a run of paths of similar length
// reuses one allocation.
constexpr size_t kPathSlack = 260;
constexpr size_t kRowIdGrowStep = 16;

// A null token means that the caller offers no way to stop, and the work runs to its end.
bool Cancelled(const CancelToken* cancel) {
    return cancel != nullptr && cancel->IsCancelled();
}

// "." and ".." would lead to another folder once joined to a path, and a '/' would make two
// components of one name. A longer name with dots in it, such as "a..b", passes.
bool IsNameComponent(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// A name that may be stored as a file or folder row: one component of well-formed UTF-8.
bool IsStorableName(std::string_view name) {
    // The two checks are kept apart because the walks that read names back treat them differently:
    // a name that is no component is damage, while PruneFolderTree merely passes over one that is
    // not well-formed.
    return IsNameComponent(name) && IsWellFormedUtf8(name.data(), name.size());
}

// The name of a folder row read back: the top-level row is the root, every other row one
// component.
bool IsFolderRowName(const char* name, int64_t parentId) {
    if (name == nullptr)
        return false;
    // Because a row without a parent must carry exactly the root's name, a path built up to that
    // row starts with the root, and no other row can bring a '/' into it.
    return parentId < 0 ? std::strcmp(name, CATALOG_ROOT_NAME) == 0 : IsNameComponent(name);
}

// "/" and "a" give "/a", "/home" and "a" give "/home/a": the separator is added only where the
// folder does not already end with one.
std::string JoinPath(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    return path;
}

// Reads one folder row's parent and name; 0, kMissingRow (no row or a damaged name) or the
// engine's code.
[[nodiscard]] uint32_t ReadFolderRow(CatalogStatement& select, int64_t rowId, int64_t* parentId,
                                     std::string* name) {
    uint32_t result = select.Rebind(rowId);
    if (result != 0)
        return result;
    return select.ReadFirstRow(kMissingRow, [&]() -> uint32_t {
        *parentId = select.ColumnInt64(0);
        const char* text = select.ColumnText(1, nullptr);
        if (name != nullptr) {
            // The parent has to be read before this check, since it decides which names are valid.
            // A caller that only climbs passes no name, and a damaged one then does not stop it.
            if (!IsFolderRowName(text, *parentId))
                return kMissingRow;
            *name = text;
        }
        return 0;
    });
}

// Whether ancestor is rowId itself or one of the folders above it.
[[nodiscard]] uint32_t IsFolderAncestorImpl(sqlite3* connection, int64_t ancestor, int64_t rowId,
                                            bool* result) {
    *result = false;
    CatalogStatement select;
    uint32_t code =
        select.PrepareKept(connection, "SELECT pid,name FROM qzPathTable WHERE ROWID = ?");
    if (code != 0)
        return code;
    std::vector<int64_t> seen;
    // Climbs by pid until it meets ancestor or passes the root, whose parent is negative. With 9
    // below 5 and 5 below 1, asking for 5 compares 9, then 5, and answers true; asking for 7
    // compares 9, 5 and 1 and answers false. A negative rowId answers false at once.
    for (int64_t current = rowId; current >= 0;) {
        if (current == ancestor) {
            *result = true;
            return 0;
        }
        // Without this guard a circle of parents would keep the loop running forever. The search
        // through seen is linear, but the list never grows beyond CATALOG_DEPTH_LIMIT entries.
        if (seen.size() >= static_cast<size_t>(CATALOG_DEPTH_LIMIT) ||
            std::find(seen.begin(), seen.end(), current) != seen.end())
            return kDamagedChain;
        seen.push_back(current);
        int64_t parent = -1;
        code = ReadFolderRow(select, current, &parent, nullptr);
        if (code == kMissingRow)
            return 0; // a folder cut off from the root has no ancestor to meet
        if (code != 0)
            return code;
        current = parent;
    }
    return 0;
}

[[nodiscard]] uint32_t IsFolderAncestor(sqlite3* connection, int64_t ancestor, int64_t rowId,
                                        bool* result) {
    return CatchNoMemory(ERROR_NOT_ENOUGH_MEMORY,
                         [&] { return IsFolderAncestorImpl(connection, ancestor, rowId, result); });
}

// The ROWID of the folder row (parentId, name), or -1.
[[nodiscard]] uint32_t FindFolderRow(sqlite3* connection, int64_t parentId, const char* name,
                                     int64_t* rowId) {
    *rowId = -1;
    CatalogStatement select;
    uint32_t result = select.PrepareKeptBound(
        connection, "SELECT ROWID FROM qzPathTable WHERE pid = ? AND name = ?", parentId, name);
    if (result != 0)
        return result;
    // A missing row is no failure: the result is 0 and *rowId stays -1, so callers have to test
    // both.
    return select.ReadFirstRow(0, [&]() -> uint32_t {
        *rowId = select.ColumnInt64(0);
        return 0;
    });
}

// Puts text at the start of a caller's growable malloc block (needed size plus slack when it
// grows); false when no memory is left, the old block then kept.
bool StoreText(char** block, size_t* capacity, const std::string& text) {
    // A text of 100 characters put into an empty block allocates 100 + 1 + 260 = 361 bytes, and
    // later texts of up to 360 characters then fit without a new block. The old contents are not
    // carried over, since the copy below replaces them whole.
    if (*capacity < text.size() + 1) {
        int64_t size;
        if (!CheckedAdd(static_cast<int64_t>(text.size()), 1 + kPathSlack, size) ||
            !FitsAllocation(size))
            return false;
        char* grown = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
        if (grown == nullptr)
            return false;
        std::free(*block);
        *block = grown;
        *capacity = static_cast<size_t>(size);
    }
    std::memcpy(*block, text.c_str(), text.size() + 1);
    return true;
}

// Works in three steps: splits off the file name if asked, cuts the folder into components, then
// looks these up from the top and inserts what is missing. "/home/docs/a.txt" gives the name
// "a.txt" and the components "/", "home" and "docs"; "/a.txt" gives the single component "/".
[[nodiscard]] uint32_t FindOrAddFolderPathImpl(int64_t* folderId, const char** namePart,
                                               sqlite3* connection, const char* path,
                                               int splitFileName, int add, int64_t startId) {
    std::string_view folder = path;
    if (splitFileName) {
        const char* slash = std::strrchr(path, '/');
        if (slash == nullptr || !IsStorableName(slash + 1)) {
            *folderId = -1;
            return ERROR_INVALID_NAME;
        }
        if (namePart != nullptr)
            *namePart = slash + 1;
        // The separator stays with the folder, so that a file in the root keeps "/" as its folder.
        folder = std::string_view(path, slash - path + 1);
    }
    // A folder that the caller already knows needs no lookup. The test comes after the split, so
    // that the name part is still delivered; a batch of files in one folder thus pays for the walk
    // once.
    if (*folderId != -1)
        return 0;

    std::vector<std::string_view> components;
    size_t position = 0;
    // Only a walk from the top demands an absolute path. With a startId the components are taken
    // below that row, and a leading '/' is dropped as an empty component.
    if (startId == -1) {
        if (folder.empty() || folder[0] != '/')
            return folder.empty() ? kMissingRow : ERROR_INVALID_NAME;
        components.push_back(CATALOG_ROOT_NAME);
        position = 1;
    }
    while (position < folder.size()) {
        size_t end = folder.find('/', position);
        if (end == std::string_view::npos)
            end = folder.size();
        std::string_view component = folder.substr(position, end - position);
        position = end + 1;
        if (component.empty())
            continue; // "a//b" names the same folder as "a/b"; a trailing '/' ends the walk
        // Every component is checked before the first statement runs, so a bad one at the end of
        // the path cannot leave newly inserted parents behind.
        if (!IsStorableName(component))
            return ERROR_INVALID_NAME;
        components.push_back(component);
    }
    // Reached when startId is given but the path is empty or consists of slashes: it names nothing
    // below startId, and startId itself is not the answer.
    if (components.empty())
        return kMissingRow;

    CatalogStatement select;
    uint32_t result =
        select.PrepareKept(connection, "SELECT ROWID FROM qzPathTable WHERE pid = ? AND name = ?");
    if (result != 0)
        return result;
    int64_t parent = startId;
    size_t found = 0;
    // Each hit becomes the parent of the next lookup. At the first miss the loop ends with parent
    // at the deepest folder that exists and found at the first component that does not.
    for (; found < components.size(); ++found) {
        result = select.Rebind(parent, components[found]);
        if (result != 0)
            return result;
        bool present = false;
        result = select.ReadFirstRow(0, [&]() -> uint32_t {
            parent = select.ColumnInt64(0);
            present = true;
            return 0;
        });
        if (result != 0)
            return result;
        if (!present)
            break;
    }
    if (found < components.size()) {
        if (!add)
            return ERROR_PATH_NOT_FOUND;
        CatalogStatement insert;
        result = insert.Prepare(connection, "INSERT INTO qzPathTable (pid,name) VALUES (?,?)");
        if (result != 0)
            return result;
        // For "/home/docs/new" with "/" as row 1 and "home" as row 4, found is 2 and parent is 4:
        // "docs" goes in below 4, and if it becomes row 9, "new" goes in below 9. When a later
        // insert fails, the rows already added stay until the caller rolls back.
        for (size_t i = found; i < components.size(); ++i) {
            result = insert.RunWith(parent, components[i]);
            if (result != 0)
                return result;
            // This value belongs to the connection, not to the statement. It is the row just added
            // only because the caller's CATALOG_LOCK keeps other threads from inserting in
            // between.
            parent = sqlite3_last_insert_rowid(connection);
        }
    }
    *folderId = parent;
    return 0;
}

// Binds all twenty parameters of AddFileRecord's INSERT, including those whose field bit is not
// set. Bindings survive a reset, so a parameter left out here would carry the previous file's
// value into this row when the statement is a kept one.
[[nodiscard]] uint32_t BindFileFields(sqlite3_stmt* statement, const CatalogFileRecord& record,
                                      const char* name) {
    const uint32_t f = record.fields;
    // SQLITE_STATIC makes the engine use the caller's memory directly, so the texts and the
    // thumbnail must stay in place until the statement has been stepped. An absent text is stored
    // as an empty one, which ReadFileRecord reports as not there.
    auto text = [&](int index, uint32_t bit, const char* value) {
        const char* bound = (f & bit) && value != nullptr ? value : "";
        return sqlite3_bind_text(statement, index, bound, -1, SQLITE_STATIC);
    };
    // What stands for "not given" depends on the column: -1 for the times and data1, 0 for the
    // size, the attributes, the checksum and the other data columns. ReadFileRecord hands these
    // values back like real ones, with the field bit set.
    auto int64 = [&](int index, uint32_t bit, int64_t value, int64_t absent) {
        return sqlite3_bind_int64(statement, index, (f & bit) ? value : absent);
    };
    int rc[20];
    // rc[n] belongs to parameter n + 1, and the parameters follow the column list of the INSERT in
    // AddFileRecord; neither order can change without the other.
    rc[0] = sqlite3_bind_int64(statement, 1, record.folderId);
    rc[1] = sqlite3_bind_text(statement, 2, name, -1, SQLITE_STATIC);
    rc[2] = text(3, FILE_FIELD_AUTHOR, record.author);
    rc[3] = text(4, FILE_FIELD_CAPTION, record.caption);
    rc[4] = text(5, FILE_FIELD_NOTES, record.notes);
    rc[5] = text(6, FILE_FIELD_KEYWORDS, record.keywords);
    rc[6] = text(7, FILE_FIELD_SUBJECT, record.subject);
    rc[7] = int64(8, FILE_FIELD_CREATION_TIME, record.creationTime, -1);
    rc[8] = int64(9, FILE_FIELD_LASTACCESS_TIME, record.lastAccessTime, -1);
    rc[9] = int64(10, FILE_FIELD_LASTWRITE_TIME, record.lastWriteTime, -1);
    rc[10] = int64(11, FILE_FIELD_SIZE, record.size, 0);
    // The attribute bits are stored as their unsigned value, so that a high bit never reads
    // back as a negative number in SQL.
    rc[11] = int64(12, FILE_FIELD_ATTRIBUTES, record.attributes, 0);
    rc[12] = int64(13, FILE_FIELD_CHECKSUM, record.checksum, 0);
    rc[13] = sqlite3_bind_int(statement, 14, (f & FILE_FIELD_RATING) ? record.rating : 0);
    rc[14] = sqlite3_bind_int(statement, 15, (f & FILE_FIELD_TYPE) ? record.type : -1);
    rc[15] = int64(16, FILE_FIELD_DATA1, record.data1, -1);
    rc[16] = int64(17, FILE_FIELD_DATA2, record.data2, 0);
    rc[17] = int64(18, FILE_FIELD_DATA3, record.data3, 0);
    rc[18] = int64(19, FILE_FIELD_DATA4, record.data4, 0);
    if ((f & FILE_FIELD_THUMBNAIL) && record.thumbnail != nullptr)
        rc[19] = sqlite3_bind_blob(statement, 20, record.thumbnail, record.thumbnailBytes,
                                   SQLITE_STATIC);
    else
        rc[19] = sqlite3_bind_null(statement, 20);
    // The first failed binding gives the code, and AddFileRecord then does not step the statement,
    // so no half-filled row is written.
    for (int code : rc)
        if (code != SQLITE_OK)
            return CatalogError(code);
    return 0;
}

// One column that an UPDATE may set: the field bit that asks for it and its piece of the
// statement. The piece ends with a comma, which UpdateFileRecordImpl takes off the last one.
struct UpdatePiece {
    uint32_t bit;
    const char* text;
};

// The statement text and the parameter numbers come from the same walk over this table, so they
// agree whatever its order. The folder is not in it, because FILE_FIELD_DIR tells an update where
// the row is, not where it should go. A new column needs an entry here and a case in
// BindUpdateValue, besides its place in the INSERT and in ReadFileRecord's SELECT.
const UpdatePiece kUpdatePieces[] = {
    {FILE_FIELD_NAME, "name = ?,"},
    {FILE_FIELD_AUTHOR, "author = ?,"},
    {FILE_FIELD_CAPTION, "caption = ?,"},
    {FILE_FIELD_NOTES, "notes = ?,"},
    {FILE_FIELD_KEYWORDS, "keywords = ?,"},
    {FILE_FIELD_SUBJECT, "subject = ?,"},
    {FILE_FIELD_CREATION_TIME, "creation_time = ?,"},
    {FILE_FIELD_LASTACCESS_TIME, "lastaccess_time = ?,"},
    {FILE_FIELD_LASTWRITE_TIME, "lastwrite_time = ?,"},
    {FILE_FIELD_SIZE, "size = ?,"},
    {FILE_FIELD_ATTRIBUTES, "attributes = ?,"},
    {FILE_FIELD_CHECKSUM, "checksum = ?,"},
    {FILE_FIELD_RATING, "rating = ?,"},
    {FILE_FIELD_TYPE, "type = ?,"},
    {FILE_FIELD_DATA1, "data1 = ?,"},
    {FILE_FIELD_DATA2, "data2 = ?,"},
    {FILE_FIELD_DATA3, "data3 = ?,"},
    {FILE_FIELD_DATA4, "data4 = ?,"},
    {FILE_FIELD_THUMBNAIL, "thumbnail = ?,"},
};

int BindUpdateValue(sqlite3_stmt* statement, int index, uint32_t bit,
                    const CatalogFileRecord& record) {
    auto text = [&](const char* value) {
        return sqlite3_bind_text(statement, index, value != nullptr ? value : "", -1,
                                 SQLITE_STATIC);
    };
    switch (bit) {
    case FILE_FIELD_NAME:
        return text(record.name);
    case FILE_FIELD_AUTHOR:
        return text(record.author);
    case FILE_FIELD_CAPTION:
        return text(record.caption);
    case FILE_FIELD_NOTES:
        return text(record.notes);
    case FILE_FIELD_KEYWORDS:
        return text(record.keywords);
    case FILE_FIELD_SUBJECT:
        return text(record.subject);
    case FILE_FIELD_CREATION_TIME:
        return sqlite3_bind_int64(statement, index, record.creationTime);
    case FILE_FIELD_LASTACCESS_TIME:
        return sqlite3_bind_int64(statement, index, record.lastAccessTime);
    case FILE_FIELD_LASTWRITE_TIME:
        return sqlite3_bind_int64(statement, index, record.lastWriteTime);
    case FILE_FIELD_SIZE:
        return sqlite3_bind_int64(statement, index, record.size);
    case FILE_FIELD_ATTRIBUTES:
        // Widened from an unsigned value: 0x80000000 is stored as 2147483648, and ReadFileRecord
        // casts it back to the same 32 bits.
        return sqlite3_bind_int64(statement, index, record.attributes);
    case FILE_FIELD_CHECKSUM:
        return sqlite3_bind_int64(statement, index, record.checksum);
    case FILE_FIELD_RATING:
        return sqlite3_bind_int(statement, index, record.rating);
    case FILE_FIELD_TYPE:
        return sqlite3_bind_int(statement, index, record.type);
    case FILE_FIELD_DATA1:
        return sqlite3_bind_int64(statement, index, record.data1);
    case FILE_FIELD_DATA2:
        return sqlite3_bind_int64(statement, index, record.data2);
    case FILE_FIELD_DATA3:
        return sqlite3_bind_int64(statement, index, record.data3);
    case FILE_FIELD_DATA4:
        return sqlite3_bind_int64(statement, index, record.data4);
    case FILE_FIELD_THUMBNAIL:
        // A set bit with no thumbnail removes the stored one, while a clear bit leaves it alone.
        if (record.thumbnail == nullptr)
            return sqlite3_bind_null(statement, index);
        return sqlite3_bind_blob(statement, index, record.thumbnail, record.thumbnailBytes,
                                 SQLITE_STATIC);
    }
    // Reached only by a bit that kUpdatePieces lists without a case above; the update then fails
    // before it runs.
    return SQLITE_MISUSE;
}

// Builds an UPDATE of just the asked columns. With the bits for name and rating the text grows to
// "... SET name = ?,rating = ?,", loses its last comma and gets the WHERE part. Only fixed pieces
// go into it; every value is bound.
[[nodiscard]] uint32_t UpdateFileRecordImpl(sqlite3* connection, const CatalogFileRecord& record,
                                            const char* currentName) {
    std::string sql = "UPDATE qzFileTable SET ";
    for (const UpdatePiece& piece : kUpdatePieces)
        if (record.fields & piece.bit)
            sql += piece.text;
    // With no column asked for, the text still ends with the blank after SET. Stopping here, with
    // success, avoids a statement that has nothing to set.
    if (sql.back() != ',')
        return 0;
    sql.pop_back();
    sql += " WHERE dir = ? AND name = ?";

    CatalogStatement update;
    uint32_t result = update.Prepare(connection, sql.c_str());
    if (result != 0)
        return result;
    // Parameters are numbered only for the pieces really used. For name and rating, 1 is the new
    // name, 2 the rating, 3 the folder and 4 the current name. The name can thus occur twice: once
    // as the value to set and once to find the row.
    int index = 1;
    for (const UpdatePiece& piece : kUpdatePieces) {
        if (!(record.fields & piece.bit))
            continue;
        int rc = BindUpdateValue(update.get(), index++, piece.bit, record);
        if (rc != SQLITE_OK)
            return CatalogError(rc);
    }
    result = update.BindInt64(index++, record.folderId);
    if (result == 0)
        result = update.BindText(index, currentName);
    if (result != 0)
        return result;
    (void)update.Step(); // the finalize answers what the step did
    return update.Finalize();
}

// Uses malloc because FreeFileRecordFields releases the copies with free. Texts get a NUL behind
// their bytes, thumbnails do not.
char* CopyBytes(const void* bytes, size_t count, bool terminate) {
    char* copy = static_cast<char*>(std::malloc(count + (terminate ? 1 : 0)));
    if (copy == nullptr)
        return nullptr;
    std::memcpy(copy, bytes, count);
    if (terminate)
        copy[count] = '\0';
    return copy;
}

// Runs in two passes: the first only collects the folders of the subtree, the second deletes. A
// circle, too great a depth or a stop noticed during the first pass therefore leaves the catalogue
// unchanged.
[[nodiscard]] uint32_t DeleteFolderTreeImpl(sqlite3* connection, int64_t folderId,
                                            const CancelToken* cancel) {
    // Breadth first: every folder under the given one, each after its parent.
    std::vector<int64_t> folders{folderId};
    std::vector<int32_t> depths{0};
    std::unordered_set<int64_t> seen{folderId};
    CatalogStatement children;
    uint32_t result = children.Prepare(connection, "SELECT ROWID FROM qzPathTable WHERE pid = ?");
    if (result != 0)
        return result;
    // The list grows while it is walked. If 5 holds 6 and 7, and 6 holds 8, folders becomes 5, 6,
    // 7, 8 with depths 0, 1, 1, 2. The callback uses indexes rather than references, since
    // push_back may move the elements.
    for (size_t i = 0; i < folders.size(); ++i) {
        result = children.Rebind(folders[i]);
        if (result == 0)
            result = children.ReadRows([&]() -> uint32_t {
                if (Cancelled(cancel))
                    return ERR_CANCELLED;
                int64_t child = children.ColumnInt64(0);
                // insert answers false for a folder met before, which means that the rows run in a
                // circle or that the chain leads back to the start. Without the check the list
                // would never end.
                if (depths[i] + 1 >= CATALOG_DEPTH_LIMIT || !seen.insert(child).second)
                    return kDamagedChain;
                folders.push_back(child);
                depths.push_back(depths[i] + 1);
                return 0;
            });
        if (result != 0)
            return result;
    }

    CatalogStatement files, unlink, deleteFiles, deleteFolder;
    result = files.Prepare(connection, "SELECT ROWID FROM qzFileTable WHERE dir = ?");
    if (result == 0)
        result = unlink.Prepare(connection, "DELETE FROM qzJoinFileCategory WHERE fid = ?");
    if (result == 0)
        result = deleteFiles.Prepare(connection, "DELETE FROM qzFileTable WHERE dir = ?");
    if (result == 0)
        result = deleteFolder.Prepare(connection, "DELETE FROM qzPathTable WHERE ROWID = ?");
    if (result != 0)
        return result;
    // Deepest first, so that no folder row goes while a folder below it still has rows.
    std::vector<int64_t> fileIds;
    // Walked backwards, the list 5, 6, 7, 8 is deleted as 8, 7, 6, 5. The file ROWIDs are gathered
    // first, so that the SELECT is read to its end before rows of the same table are deleted.
    for (size_t i = folders.size(); i-- > 0;) {
        fileIds.clear();
        result = files.Rebind(folders[i]);
        if (result == 0)
            result = files.ReadRows([&]() -> uint32_t {
                fileIds.push_back(files.ColumnInt64(0));
                return 0;
            });
        if (result != 0)
            return result;
        // The links go while the ROWIDs of the files are still known; once the file rows were
        // deleted, nothing would tell which links had belonged to them.
        for (int64_t fileId : fileIds) {
            // A stop here comes in the middle of the deletion. What has already been deleted stays
            // so unless the caller rolls its transaction back.
            if (Cancelled(cancel))
                return ERR_CANCELLED;
            result = unlink.RunWith(fileId);
            if (result != 0)
                return result;
        }
        result = deleteFiles.RunWith(folders[i]);
        if (result == 0)
            result = deleteFolder.RunWith(folders[i]);
        if (result != 0)
            return result;
    }
    return 0;
}

// Whether a path on disk is really gone: missing (also a folder above it), as the system says.
// Any other failure (no access, too long, a loop of links) means it could not be checked.
bool IsGone(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// A folder still to be compared with the disk: its row, its path as built from the caller's path,
// and how many levels it lies below the starting folder, which is counted against
// CATALOG_DEPTH_LIMIT.
struct PruneEntry {
    int64_t rowId;
    std::string path;
    int32_t depth;
};

// Walks the catalogued folders from the given one downwards and compares each with the disk. A
// folder that is gone loses its whole subtree of rows without a look further down. One that is
// still there loses the rows of its missing files, and its child folders join the list.
[[nodiscard]] uint32_t PruneFolderTreeImpl(sqlite3* connection, const char* path,
                                           const CancelToken* cancel) {
    // A path that does not convert cannot be in the catalogue.
    if (!IsWellFormedUtf8(path, std::strlen(path)))
        return 0;
    int64_t top = -1;
    // Called with add off, so that looking for the folder never creates rows. A path that is not
    // catalogued has nothing to prune and counts as success.
    uint32_t result = FindOrAddFolderPath(&top, nullptr, connection, path, 0, 0, -1);
    if (result == ERROR_PATH_NOT_FOUND)
        return 0;
    if (result != 0)
        return result;

    CatalogStatement files, unlink, deleteFile, children;
    result = files.Prepare(connection, "SELECT ROWID,name FROM qzFileTable WHERE dir = ?");
    if (result == 0)
        result = unlink.Prepare(connection, "DELETE FROM qzJoinFileCategory WHERE fid = ?");
    if (result == 0)
        result = deleteFile.Prepare(connection, "DELETE FROM qzFileTable WHERE ROWID = ?");
    if (result == 0)
        result = children.Prepare(connection, "SELECT ROWID,name FROM qzPathTable WHERE pid = ?");
    if (result != 0)
        return result;

    std::vector<PruneEntry> work{{top, path, 0}};
    std::unordered_set<int64_t> seen{top};
    std::vector<int64_t> gone;
    for (size_t i = 0; i < work.size(); ++i) {
        // A copy, not a reference: the callback below appends to work, which may move its elements
        // while this entry's path is still in use.
        const PruneEntry entry = work[i];
        DWORD attributes = GetFileAttributes(entry.path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES && !IsGone(GetLastError()))
            continue; // cannot be checked: its rows stay
        // A path that now names something other than a directory counts as gone too, since no
        // catalogued file can lie below it any more. The subtree goes in one call, so its child
        // folders need no place on the list.
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            result = DeleteFolderTree(connection, entry.rowId, cancel);
            if (result != 0)
                return result;
            continue;
        }

        gone.clear();
        result = files.Rebind(entry.rowId);
        if (result == 0)
            result = files.ReadRows([&]() -> uint32_t {
                int length = 0;
                const char* name = files.ColumnText(1, &length);
                if (name == nullptr || !IsNameComponent(name))
                    return kMissingRow;
                // A name that is not well-formed is never looked up on disk, so its row is kept
                // rather than taken for a missing file.
                if (!IsWellFormedUtf8(name, length))
                    return 0;
                DWORD fileAttributes = GetFileAttributes(JoinPath(entry.path, name).c_str());
                // A file row goes when nothing has its name or when a directory now has it. Any
                // other failure, such as denied access, says nothing about the file, and the row
                // stays.
                if (fileAttributes == INVALID_FILE_ATTRIBUTES
                        ? IsGone(GetLastError())
                        : (fileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    gone.push_back(files.ColumnInt64(0));
                return 0;
            });
        if (result != 0)
            return result;
        // Deleting waits until the SELECT on the same table has been read to its end. The link
        // goes before its file row, so a failure between the two leaves no link to a missing file.
        for (int64_t fileId : gone) {
            if (Cancelled(cancel))
                return ERR_CANCELLED;
            result = unlink.RunWith(fileId);
            if (result == 0)
                result = deleteFile.RunWith(fileId);
            if (result != 0)
                return result;
        }

        result = children.Rebind(entry.rowId);
        if (result == 0)
            result = children.ReadRows([&]() -> uint32_t {
                int64_t child = children.ColumnInt64(0);
                int length = 0;
                const char* name = children.ColumnText(1, &length);
                if (name == nullptr || !IsNameComponent(name))
                    return kMissingRow;
                // Tested before the name's encoding, so that a circle is noticed even when it runs
                // through a folder whose name would be passed over.
                if (entry.depth + 1 >= CATALOG_DEPTH_LIMIT || !seen.insert(child).second)
                    return kDamagedChain;
                // A child that is not put on the list keeps its rows, and so does everything below
                // it.
                if (IsWellFormedUtf8(name, length))
                    work.push_back({child, JoinPath(entry.path, name), entry.depth + 1});
                return 0;
            });
        if (result != 0)
            return result;
    }
    return 0;
}

// Climbs from the category to its top-level one, collecting ROWIDs and names, then reverses both
// lists. Category 12 "Lakes" below 7 "Nature" gives the text "Nature\Lakes", the ROWIDs 7 and 12
// and a depth of 2.
[[nodiscard]] uint32_t GetCategoryPathImpl(CategoryPath* path, sqlite3* connection,
                                           int64_t categoryId) {
    CatalogStatement select;
    uint32_t result =
        select.PrepareKept(connection, "SELECT pid,name FROM qzCategory WHERE ROWID = ?");
    if (result != 0)
        return result;
    std::vector<int64_t> rowIds;
    std::vector<std::string> names;
    for (int64_t current = categoryId;;) {
        // The list of ROWIDs serves as the record of visited rows as well, so a circle ends the
        // climb here instead of filling memory.
        if (rowIds.size() >= static_cast<size_t>(CATALOG_DEPTH_LIMIT) ||
            std::find(rowIds.begin(), rowIds.end(), current) != rowIds.end())
            return kDamagedChain;
        result = select.Rebind(current);
        if (result == 0)
            result = select.ReadFirstRow(kMissingRow, [] { return 0u; });
        if (result != 0)
            return result;
        int length = 0;
        const char* name = select.ColumnText(1, &length);
        if (name == nullptr)
            return kMissingRow;
        if (!IsWellFormedUtf8(name, length))
            return kWalkNoMemory;
        rowIds.push_back(current);
        // Copied at once, because the next Rebind of the same statement ends the life of the
        // engine's text.
        names.emplace_back(name, length);
        int64_t parent = select.ColumnInt64(0);
        if (parent < 0)
            break;
        current = parent;
    }
    std::reverse(rowIds.begin(), rowIds.end());
    std::reverse(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty())
            text += '\\';
        text += name;
    }
    // The text is replaced before the ROWIDs and the depth. Only a result of 0 means that the
    // three belong together; after a failure further down, the text is new and the rest is still
    // the previous answer.
    if (!StoreText(&path->text, &path->capacity, text))
        return kWalkNoMemory;
    if (path->rowIdCapacity < rowIds.size()) {
        // Rounds up to whole steps of 16 entries: 5 ROWIDs get room for (5 + 15) / 16 * 16 = 16,
        // and 17 get room for 32.
        size_t entries = (rowIds.size() + kRowIdGrowStep - 1) / kRowIdGrowStep * kRowIdGrowStep;
        int64_t bytes;
        if (!CheckedMul(static_cast<int64_t>(entries), sizeof(int64_t), bytes) ||
            !FitsAllocation(bytes))
            return kWalkNoMemory;
        auto* grown = static_cast<int64_t*>(std::malloc(static_cast<size_t>(bytes)));
        if (grown == nullptr)
            return kWalkNoMemory;
        std::free(path->rowIds);
        path->rowIds = grown;
        path->rowIdCapacity = entries;
    }
    std::copy(rowIds.begin(), rowIds.end(), path->rowIds);
    // Readers must go by this count, since the array may have room for more entries and hold older
    // ROWIDs behind the valid ones.
    path->depth = static_cast<int32_t>(rowIds.size());
    return 0;
}

// Collects names from the item upwards and joins them in the opposite order. Without wholePath
// only the item's own name is delivered, and the folders above it are not read.
[[nodiscard]] uint32_t GetCatalogItemPathImpl(CatalogPathBuffer* buffer, sqlite3* connection,
                                              int64_t rowId, int isFileRow, int wholePath) {
    CatalogStatement folderRow;
    uint32_t result =
        folderRow.Prepare(connection, "SELECT pid,name FROM qzPathTable WHERE ROWID = ?");
    if (result != 0)
        return result;
    std::vector<std::string> names; // from the item up
    std::vector<int64_t> seen;
    int64_t parent = -1;
    if (isFileRow) {
        CatalogStatement fileRow;
        result = fileRow.PrepareBound(connection,
                                      "SELECT dir,name FROM qzFileTable WHERE ROWID = ?", rowId);
        if (result == 0)
            result = fileRow.ReadFirstRow(kMissingRow, [] { return 0u; });
        if (result != 0)
            return result;
        parent = fileRow.ColumnInt64(0);
        const char* name = fileRow.ColumnText(1, nullptr);
        // A file row always lies in a folder; one without is damaged, not a relative path.
        if (name == nullptr || !IsNameComponent(name) || (wholePath && parent < 0))
            return kMissingRow;
        names.emplace_back(name);
    } else {
        std::string name;
        result = ReadFolderRow(folderRow, rowId, &parent, &name);
        if (result != 0)
            return result;
        names.push_back(std::move(name));
        // Only a folder's own ROWID counts as visited. File rows are numbered in a table of their
        // own, so a file's ROWID may equal that of a folder above it without there being a circle.
        seen.push_back(rowId);
    }
    if (wholePath) {
        for (int64_t current = parent; current >= 0;) {
            if (seen.size() >= static_cast<size_t>(CATALOG_DEPTH_LIMIT) ||
                std::find(seen.begin(), seen.end(), current) != seen.end())
                return kDamagedChain;
            seen.push_back(current);
            std::string name;
            // The ROWID to read is passed by value, so the same variable can receive the parent
            // and carry the climb on. It turns negative after the root's row, which ends the loop.
            result = ReadFolderRow(folderRow, current, &current, &name);
            if (result != 0)
                return result;
            names.push_back(std::move(name));
        }
    }
    std::string text;
    // The names "a.txt", "home", "/" are joined from the back: "/", then "/home", then
    // "/home/a.txt". The root already ends with a separator, so none is added after it.
    for (size_t i = names.size(); i-- > 0;) {
        if (!IsWellFormedUtf8(names[i].data(), names[i].size()))
            return kWalkNoMemory;
        if (!text.empty() && text.back() != '/')
            text += '/';
        text += names[i];
    }
    if (!StoreText(&buffer->text, &buffer->capacity, text))
        return kWalkNoMemory;
    return 0;
}

// The checks that every carrying of a row from one folder to another starts with: true when the
// call ends here, *result then being its answer.
bool EndsBeforeCarrying(sqlite3* connection, int64_t targetParentId, const char* targetName,
                        int64_t sourceParentId, const char* sourceName, uint32_t* result) {
    *result = 0;
    // The order of the tests decides the answer: an uncatalogued source ends the call with 0
    // before the target is looked at, even if the target is not catalogued either. Equal parents
    // also end it with 0 and change nothing, whatever the two names are.
    if (connection == nullptr || targetName == nullptr || sourceName == nullptr)
        *result = ERROR_INVALID_PARAMETER;
    // An uncatalogued source has no row to carry; that is no failure of the caller's batch.
    else if (sourceParentId == -1 || targetParentId == sourceParentId)
        return true;
    else if (targetParentId == -1)
        *result = ERROR_PATH_NOT_FOUND;
    else if (!IsStorableName(targetName))
        *result = ERROR_INVALID_NAME;
    else
        return false;
    return true;
}

} // namespace

// Frees only what a field bit marks as present, and clears the bit together with the pointer, so
// that a second call finds nothing to do. The marked blocks must come from malloc, as
// ReadFileRecord's do; a record that borrows its texts must not be passed here. The name is left
// alone, as it belongs to the caller.
void FreeFileRecordFields(CatalogFileRecord* record) {
    if (record == nullptr)
        return;
    const char** texts[] = {&record->author, &record->caption, &record->notes, &record->keywords,
                            &record->subject};
    const uint32_t bits[] = {FILE_FIELD_AUTHOR, FILE_FIELD_CAPTION, FILE_FIELD_NOTES,
                             FILE_FIELD_KEYWORDS, FILE_FIELD_SUBJECT};
    for (int i = 0; i < 5; ++i) {
        if (record->fields & bits[i]) {
            std::free(const_cast<char*>(*texts[i]));
            *texts[i] = nullptr;
            record->fields &= ~bits[i];
        }
    }
    if (record->fields & FILE_FIELD_THUMBNAIL) {
        std::free(const_cast<uint8_t*>(record->thumbnail));
        record->thumbnail = nullptr;
        record->thumbnailBytes = 0;
        record->fields &= ~FILE_FIELD_THUMBNAIL;
    }
}

uint32_t FindOrAddFolderPath(int64_t* folderId, const char** namePart, sqlite3* connection,
                             const char* path, int splitFileName, int add, int64_t startId) {
    if (namePart != nullptr)
        *namePart = nullptr;
    // *folderId is read as well as written: -1 asks for the lookup, and any other value is taken
    // as the folder without a test that such a row exists. On success *namePart points into path,
    // so path has to outlive it.
    if (folderId == nullptr || connection == nullptr || path == nullptr)
        return ERROR_INVALID_PARAMETER;
    int64_t known = *folderId;
    uint32_t result = CatchNoMemory(kWalkNoMemory, [&] {
        return FindOrAddFolderPathImpl(folderId, namePart, connection, path, splitFileName, add,
                                       startId);
    });
    // A failure leaves no half answer: both outputs are cleared, and that includes an ID the
    // caller passed in.
    if (result != 0) {
        *folderId = -1;
        if (namePart != nullptr)
            *namePart = nullptr;
    } else if (known != -1) {
        *folderId = known;
    }
    return result;
}

// Inserts one file row, either into a given folder or by a whole path whose missing folders are
// added on the way. It does not look for an existing row of the same name; MoveFileRecord and
// CopyFileRecord delete that one first.
uint32_t AddFileRecord(int64_t* newRowId, sqlite3_stmt** keptStatement, sqlite3* connection,
                       CatalogFileRecord* record) {
    if (newRowId != nullptr)
        *newRowId = -1;
    if (connection == nullptr || record == nullptr || record->name == nullptr)
        return ERROR_INVALID_PARAMETER;
    const char* name = record->name;
    // Here record->name is a whole path. If the folder is already known, FindOrAddFolderPath only
    // splits the name off; otherwise it finds or adds the folder and stores its ROWID in the
    // record.
    if (record->fields & FILE_FIELD_BY_PATH) {
        if (!(record->fields & FILE_FIELD_DIR))
            record->folderId = -1;
        uint32_t result =
            FindOrAddFolderPath(&record->folderId, &name, connection, record->name, 1, 1, -1);
        if (result != 0)
            return result;
        // The record now carries its folder, so the next call with it skips the walk. A caller
        // that goes on to a file in another folder must clear this bit first, or the file lands in
        // the old folder.
        record->fields |= FILE_FIELD_DIR;
    } else {
        if (!(record->fields & FILE_FIELD_DIR) || name[0] == '\0')
            return ERROR_INVALID_PARAMETER;
        if (!IsStorableName(name))
            return ERROR_INVALID_NAME;
    }
    if (record->folderId < 0)
        return ERROR_PATH_NOT_FOUND;
    if ((record->fields & FILE_FIELD_THUMBNAIL) && record->thumbnailBytes < 0)
        return ERROR_INVALID_PARAMETER;

    // The caller starts a batch with a null *keptStatement, passes the same variable for each file
    // and finalizes the statement at the end. Without the variable the statement lives for this
    // call only.
    sqlite3_stmt* statement = keptStatement != nullptr ? *keptStatement : nullptr;
    if (statement != nullptr) {
        int rc = sqlite3_reset(statement);
        if (rc != SQLITE_OK)
            return CatalogError(rc);
    } else {
        int rc = sqlite3_prepare_v2(
            connection,
            "INSERT INTO qzFileTable (dir,name,author,caption,notes,keywords,subject,creation_time,"
            "lastaccess_time,lastwrite_time,size,attributes,checksum,rating,type,data1,data2,data3,"
            "data4,thumbnail) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
            -1, &statement, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(statement);
            return CatalogError(rc);
        }
        if (keptStatement != nullptr)
            *keptStatement = statement;
    }
    uint32_t result = BindFileFields(statement, *record, name);
    int rc = result == 0 ? sqlite3_step(statement) : SQLITE_OK;
    if (keptStatement == nullptr) {
        // Finalizing reports the code of a failed step again, so on this path the step's own
        // result need not be looked at. A failed binding keeps its code, since the statement was
        // then never stepped.
        int finalized = sqlite3_finalize(statement);
        if (result == 0)
            result = CatalogError(finalized);
    } else if (result == 0 && rc != SQLITE_DONE) {
        result = CatalogError(rc);
        // The engine would report this failure again at the next call's reset: a kept
        // statement stays usable for the rest of the batch.
        sqlite3_reset(statement);
    }
    // After a failure the engine's last ROWID is an earlier row's: never hand it out.
    if (result == 0 && newRowId != nullptr)
        *newRowId = sqlite3_last_insert_rowid(connection);
    return result;
}

// Sets the columns whose bits are on in the row found by folder and current name. If no row
// matches, the UPDATE touches nothing and the answer is still 0, so success does not prove that
// the file is catalogued.
uint32_t UpdateFileRecord(sqlite3* connection, const CatalogFileRecord* record,
                          const char* currentName) {
    if (connection == nullptr || record == nullptr || currentName == nullptr ||
        !(record->fields & FILE_FIELD_DIR))
        return ERROR_INVALID_PARAMETER;
    // A new name is checked before any statement is prepared, because every later lookup and path
    // walk relies on stored names being single, well-formed components.
    if ((record->fields & FILE_FIELD_NAME) &&
        (record->name == nullptr || !IsStorableName(record->name)))
        return ERROR_INVALID_NAME;
    if ((record->fields & FILE_FIELD_THUMBNAIL) && record->thumbnailBytes < 0)
        return ERROR_INVALID_PARAMETER;
    return CatchNoMemory(ERROR_NOT_ENOUGH_MEMORY,
                         [&] { return UpdateFileRecordImpl(connection, *record, currentName); });
}

// Splits the path, looks its folder up without adding anything and updates the one column. An
// uncatalogued folder answers ERROR_PATH_NOT_FOUND, while a file without a row in a known folder
// answers 0.
uint32_t SetFileRowAttributes(sqlite3* connection, const char* path, uint32_t attributes) {
    int64_t folderId = -1;
    const char* name = nullptr;
    if (const uint32_t found = FindOrAddFolderPath(&folderId, &name, connection, path, 1, 0, -1))
        return found;
    CatalogFileRecord record = {};
    record.fields = FILE_FIELD_DIR | FILE_FIELD_ATTRIBUTES;
    record.folderId = folderId;
    record.attributes = attributes;
    return UpdateFileRecord(connection, &record, name);
}

// Looks a file row up by folder and name. Unlike FindFolderRow it reports a missing row as an
// error, ERROR_FILE_NOT_FOUND, with *rowId at -1.
uint32_t FindFileRecord(int64_t* rowId, sqlite3* connection, const char* name, int64_t folderId) {
    if (rowId == nullptr)
        return ERROR_INVALID_PARAMETER;
    *rowId = -1;
    if (connection == nullptr || name == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (folderId == -1)
        return ERROR_PATH_NOT_FOUND;
    CatalogStatement select;
    uint32_t result = select.PrepareKeptBound(
        connection, "SELECT ROWID FROM qzFileTable WHERE dir = ? AND name = ?", folderId, name);
    if (result != 0)
        return result;
    return select.ReadFirstRow(ERROR_FILE_NOT_FOUND, [&]() -> uint32_t {
        *rowId = select.ColumnInt64(0);
        return 0;
    });
}

uint32_t ReadFileRecord(CatalogFileRecord* record, sqlite3* connection, int64_t folderId,
                        const char* name) {
    if (record == nullptr || connection == nullptr || name == nullptr)
        return ERROR_INVALID_PARAMETER;
    // The bits are the request on entry and the answer on return. They are cleared before anything
    // can fail, so that afterwards they mark just the fields this call has filled, and
    // FreeFileRecordFields can be called after a failure too.
    const uint32_t wanted = record->fields;
    record->fields = 0;
    CatalogStatement select;
    uint32_t result = select.Prepare(
        connection, "SELECT author,caption,notes,keywords,subject,creation_time,lastaccess_time,"
                    "lastwrite_time,size,attributes,checksum,rating,type,data1,data2,data3,data4,"
                    "thumbnail FROM qzFileTable WHERE dir = ? AND name = ?");
    if (result == 0)
        result = select.BindInt64(1, folderId);
    if (result == 0)
        result = select.BindText(2, name);
    if (result == 0)
        result = select.ReadFirstRow(ERROR_FILE_NOT_FOUND, [] { return 0u; });
    if (result != 0)
        return result;

    sqlite3_stmt* row = select.get();
    struct TextField {
        uint32_t bit;
        const char** field;
    };
    const TextField texts[] = {{FILE_FIELD_AUTHOR, &record->author},
                               {FILE_FIELD_CAPTION, &record->caption},
                               {FILE_FIELD_NOTES, &record->notes},
                               {FILE_FIELD_KEYWORDS, &record->keywords},
                               {FILE_FIELD_SUBJECT, &record->subject}};
    for (int column = 0; column < 5; ++column) {
        if (!(wanted & texts[column].bit))
            continue;
        // The text is asked for before its length, because fetching it may convert the value and
        // so change the byte count.
        const unsigned char* text = sqlite3_column_text(row, column);
        int bytes = sqlite3_column_bytes(row, column);
        // An empty text counts as absent: its bit stays off and the pointer in the record is not
        // written, so callers must test the bit before they use the text.
        if (text == nullptr || bytes == 0)
            continue;
        char* copy = CopyBytes(text, static_cast<size_t>(bytes), true);
        if (copy == nullptr)
            return ERROR_NOT_ENOUGH_MEMORY;
        *texts[column].field = copy;
        // Set only once the copy is in the record. If a later copy fails, the earlier ones are
        // already marked, and the caller can free them through their bits.
        record->fields |= texts[column].bit;
    }
    struct NumberField {
        uint32_t bit;
        int column;
        int64_t* field;
    };
    // Each column number is the field's position in the SELECT above, counted from 0. Attributes,
    // rating and type sit between them and are read apart, because their fields are narrower than
    // 64 bits.
    const NumberField numbers[] = {{FILE_FIELD_CREATION_TIME, 5, &record->creationTime},
                                   {FILE_FIELD_LASTACCESS_TIME, 6, &record->lastAccessTime},
                                   {FILE_FIELD_LASTWRITE_TIME, 7, &record->lastWriteTime},
                                   {FILE_FIELD_SIZE, 8, &record->size},
                                   {FILE_FIELD_CHECKSUM, 10, &record->checksum},
                                   {FILE_FIELD_DATA1, 13, &record->data1},
                                   {FILE_FIELD_DATA2, 14, &record->data2},
                                   {FILE_FIELD_DATA3, 15, &record->data3},
                                   {FILE_FIELD_DATA4, 16, &record->data4}};
    for (const NumberField& number : numbers) {
        if (wanted & number.bit) {
            *number.field = sqlite3_column_int64(row, number.column);
            record->fields |= number.bit;
        }
    }
    if (wanted & FILE_FIELD_ATTRIBUTES) {
        record->attributes = static_cast<uint32_t>(sqlite3_column_int64(row, 9));
        record->fields |= FILE_FIELD_ATTRIBUTES;
    }
    if (wanted & FILE_FIELD_RATING) {
        record->rating = sqlite3_column_int(row, 11);
        record->fields |= FILE_FIELD_RATING;
    }
    if (wanted & FILE_FIELD_TYPE) {
        record->type = sqlite3_column_int(row, 12);
        record->fields |= FILE_FIELD_TYPE;
    }
    if (wanted & FILE_FIELD_THUMBNAIL) {
        const void* blob = sqlite3_column_blob(row, 17);
        int bytes = sqlite3_column_bytes(row, 17);
        // A missing or empty thumbnail leaves the bit off, so a copied record stores no thumbnail
        // again rather than an empty one.
        if (blob != nullptr && bytes > 0) {
            char* copy = CopyBytes(blob, static_cast<size_t>(bytes), false);
            if (copy == nullptr)
                return ERROR_NOT_ENOUGH_MEMORY;
            record->thumbnail = reinterpret_cast<const uint8_t*>(copy);
            record->thumbnailBytes = bytes;
            record->fields |= FILE_FIELD_THUMBNAIL;
        }
    }
    return 0;
}

// Changes the name in one row. Child folders, files and category links refer to the ROWID, which
// stays the same, so they follow without being touched.
uint32_t RenameCatalogItem(sqlite3* connection, int64_t parentId, const char* oldName,
                           const char* newName, int isFile) {
    if (connection == nullptr || oldName == nullptr || newName == nullptr)
        return ERROR_INVALID_PARAMETER;
    // The only folder row without a parent is the root, and it cannot be renamed.
    if (parentId == -1)
        return kMissingRow;
    // Must come before the delete below: with equal names, that delete would remove the very row
    // to be renamed.
    if (std::strcmp(oldName, newName) == 0)
        return 0;
    if (!IsStorableName(newName))
        return ERROR_INVALID_NAME;
    // A row that already has the new name gives way, a folder with its whole subtree. Otherwise
    // two rows would share one parent and name, and a lookup could find either.
    uint32_t result = isFile ? DeleteFileRecord(connection, parentId, newName)
                             : DeleteFolderRecord(connection, parentId, newName);
    if (result != 0)
        return result;
    return ExecuteCatalogStatement(
        connection,
        isFile ? "UPDATE qzFileTable SET name = ? WHERE dir = ? AND name = ?"
               : "UPDATE qzPathTable SET name = ? WHERE pid = ? AND name = ?",
        newName, static_cast<int64_t>(parentId), oldName);
}

// Carries a file row to another folder by changing its dir, and its name if that differs. The
// ROWID stays, so the file keeps its category links and all its fields.
uint32_t MoveFileRecord(sqlite3* connection, int64_t targetFolderId, const char* targetName,
                        int64_t sourceFolderId, const char* sourceName) {
    uint32_t result;
    if (EndsBeforeCarrying(connection, targetFolderId, targetName, sourceFolderId, sourceName,
                           &result))
        return result;
    // Clears the target's name first, since the moved file replaces whatever was catalogued there.
    // This happens even if the source turns out to have no row; the UPDATE then changes nothing.
    result = DeleteFileRecord(connection, targetFolderId, targetName);
    if (result != 0)
        return result;
    if (std::strcmp(targetName, sourceName) == 0)
        return ExecuteCatalogStatement(connection,
                                       "UPDATE qzFileTable SET dir = ? WHERE dir = ? AND name = ?",
                                       targetFolderId, sourceFolderId, sourceName);
    return ExecuteCatalogStatement(
        connection, "UPDATE qzFileTable SET dir = ?,name = ? WHERE dir = ? AND name = ?",
        targetFolderId, targetName, sourceFolderId, sourceName);
}

// Copies the fields of a file row into a new row in another folder. The new row has a ROWID of its
// own and no links are written for it, so the copy starts without the source's categories.
uint32_t CopyFileRecord(sqlite3_stmt** keptStatement, sqlite3* connection, int64_t targetFolderId,
                        const char* targetName, int64_t sourceFolderId, const char* sourceName) {
    uint32_t result;
    if (EndsBeforeCarrying(connection, targetFolderId, targetName, sourceFolderId, sourceName,
                           &result))
        return result;
    result = DeleteFileRecord(connection, targetFolderId, targetName);
    if (result != 0)
        return result;
    CatalogFileRecord record{};
    record.fields = FILE_FIELD_ALL_VALUES;
    result = ReadFileRecord(&record, connection, sourceFolderId, sourceName);
    if (result == 0) {
        // ReadFileRecord has left on just the bits of the fields it filled; target folder and name
        // are added to these. The folder is given directly, so AddFileRecord takes the name as a
        // single component, not as a path.
        record.fields |= FILE_FIELD_DIR | FILE_FIELD_NAME;
        record.folderId = targetFolderId;
        record.name = targetName;
        result = AddFileRecord(nullptr, keptStatement, connection, &record);
    } else if (result == ERROR_FILE_NOT_FOUND) {
        // A source without a row is no failure, just as in EndsBeforeCarrying: there is nothing to
        // copy, but the target's old row is gone already.
        result = 0;
    }
    // Needed after a failure as well, because a read that broke off may have filled some fields.
    // The name is borrowed from the caller and is not freed.
    FreeFileRecordFields(&record);
    return result;
}

uint32_t DeleteFileRecord(sqlite3* connection, int64_t folderId, const char* name) {
    if (connection == nullptr || name == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (folderId == -1)
        return 0;
    // The links of every row under the name go, so that no category is left pointing at a
    // file row that no longer exists.
    uint32_t result = ExecuteCatalogStatement(
        connection,
        "DELETE FROM qzJoinFileCategory WHERE fid IN (SELECT ROWID FROM qzFileTable WHERE dir = ? "
        "AND name = ?)",
        static_cast<int64_t>(folderId), name);
    if (result != 0)
        return result;
    // Comes second, because the statement above finds the links through these file rows.
    return ExecuteCatalogStatement(connection, "DELETE FROM qzFileTable WHERE dir = ? AND name = ?",
                                   static_cast<int64_t>(folderId), name);
}

// Hangs a folder row below another parent; its files and subfolders follow through its unchanged
// ROWID. A folder already in the target's place is deleted with its subtree, not merged.
uint32_t MoveFolderRecord(sqlite3* connection, int64_t targetParentId, const char* targetName,
                          int64_t sourceParentId, const char* sourceName) {
    uint32_t result;
    if (EndsBeforeCarrying(connection, targetParentId, targetName, sourceParentId, sourceName,
                           &result))
        return result;

    int64_t sourceId = -1, targetId = -1;
    result = FindFolderRow(connection, sourceParentId, sourceName, &sourceId);
    if (result == 0)
        result = FindFolderRow(connection, targetParentId, targetName, &targetId);
    if (result != 0)
        return result;
    if (sourceId != -1) {
        // Into its own subtree, or onto a folder that holds it: either would leave the folder
        // pointing at itself through its parents, cut off from the root.
        bool intoItself = false, ontoAncestor = false;
        // Take "a" as row 5 and "b" below it as row 9. Moving "a" into "b" climbs from the target
        // parent 9 to 5, which is the source, and the move is refused before anything is deleted.
        result = IsFolderAncestor(connection, sourceId, targetParentId, &intoItself);
        // With "/a" as row 5, "/a/b" as row 9 and "/a/b/a" as row 12, moving row 12 into "/" finds
        // row 5 in its place. Climbing 12, 9, 5 meets it, and clearing the target would have
        // deleted the source as well.
        if (result == 0 && targetId != -1)
            result = IsFolderAncestor(connection, targetId, sourceId, &ontoAncestor);
        if (result != 0)
            return result;
        if (intoItself || ontoAncestor)
            return ERROR_INVALID_PARAMETER;
    }
    // Both checks have passed, so the subtree deleted here does not contain the folder being
    // moved. No token is passed, which means this part cannot be stopped.
    if (targetId != -1) {
        result = DeleteFolderTree(connection, targetId, nullptr);
        if (result != 0)
            return result;
    }
    if (std::strcmp(targetName, sourceName) == 0)
        return ExecuteCatalogStatement(connection,
                                       "UPDATE qzPathTable SET pid = ? WHERE pid = ? AND name = ?",
                                       targetParentId, sourceParentId, sourceName);
    return ExecuteCatalogStatement(
        connection, "UPDATE qzPathTable SET pid = ?,name = ? WHERE pid = ? AND name = ?",
        targetParentId, targetName, sourceParentId, sourceName);
}

// Resolves the name to a ROWID and deletes the subtree below it. A folder that is not catalogued
// answers 0, so callers can clear a name without asking first.
uint32_t DeleteFolderRecord(sqlite3* connection, int64_t parentId, const char* name) {
    if (connection == nullptr || name == nullptr)
        return ERROR_INVALID_PARAMETER;
    int64_t rowId = -1;
    uint32_t result = FindFolderRow(connection, parentId, name, &rowId);
    if (result != 0 || rowId == -1)
        return result;
    return DeleteFolderTree(connection, rowId, nullptr);
}

uint32_t DeleteFolderTree(sqlite3* connection, int64_t folderId, const CancelToken* cancel) {
    if (connection == nullptr)
        return ERROR_INVALID_PARAMETER;
    // -1 must not reach the walk: the row whose pid is -1 is the root, so the walk would collect
    // and delete the whole tree.
    if (folderId == -1)
        return 0;
    return CatchNoMemory(ERROR_NOT_ENOUGH_MEMORY,
                         [&] { return DeleteFolderTreeImpl(connection, folderId, cancel); });
}

// Checks the arguments and runs the walk with a failed allocation turned into a code. The path has
// to be absolute, because the lookup starts at the root. Rows deleted before a stop or a failure
// stay deleted unless the caller rolls back.
uint32_t PruneFolderTree(sqlite3* connection, const char* path, const CancelToken* cancel) {
    if (connection == nullptr || path == nullptr || path[0] == '\0')
        return ERROR_INVALID_PARAMETER;
    return CatchNoMemory(ERROR_NOT_ENOUGH_MEMORY,
                         [&] { return PruneFolderTreeImpl(connection, path, cancel); });
}

uint32_t EnumCategoryFiles(sqlite3* connection, int64_t categoryId, CategoryFileCallback callback,
                           void* user) {
    if (connection == nullptr || callback == nullptr)
        return ERROR_INVALID_PARAMETER;
    CatalogStatement select;
    uint32_t result = select.PrepareBound(
        connection, "SELECT fid FROM qzJoinFileCategory WHERE cid = ?", categoryId);
    if (result != 0)
        return result;
    // The callback runs while the SELECT is still in progress. One that wants to change the links
    // of this category should collect the ROWIDs first and act after the call.
    return select.ReadRows([&] { return callback(select.ColumnInt64(0), user); });
}

// Hands each folder row directly below parentId to the callback, in whatever order the engine
// finds them; ReadLevel sorts them itself. With -1 it delivers the root.
uint32_t EnumChildFolderRows(sqlite3* connection, int64_t parentId, FolderRowCallback callback,
                             void* context) {
    if (connection == nullptr || callback == nullptr)
        return ERROR_INVALID_PARAMETER;
    CatalogStatement select;
    uint32_t result = select.PrepareBound(
        connection, "SELECT ROWID,name FROM qzPathTable WHERE pid = ?", parentId);
    if (result != 0)
        return result;
    return select.ReadRows([&]() -> uint32_t {
        int length = 0;
        const char* name = select.ColumnText(1, &length);
        // Tested before the callback sees the row, so callbacks may rely on a valid, well-formed
        // name. The name is the engine's own text and must be copied if it is needed after the
        // callback returns.
        if (!IsFolderRowName(name, parentId) || !IsWellFormedUtf8(name, length))
            return kMissingRow;
        return callback(select.ColumnInt64(0), name, context);
    });
}

// The path record is reused from call to call: its two blocks only grow, and an answer is valid
// until the next call with the same record.
uint32_t GetCategoryPath(CategoryPath* path, sqlite3* connection, int64_t categoryId) {
    if (path == nullptr || connection == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (categoryId < 0)
        return kMissingRow;
    return CatchNoMemory(kWalkNoMemory,
                         [&] { return GetCategoryPathImpl(path, connection, categoryId); });
}

uint32_t GetCatalogItemPath(CatalogPathBuffer* buffer, sqlite3* connection, int64_t rowId,
                            int isFileRow, int wholePath) {
    if (buffer == nullptr || connection == nullptr)
        return ERROR_INVALID_PARAMETER;
    // ROWID -1 stands for no row, so it is answered like a missing one, without a query.
    if (rowId < 0)
        return kMissingRow;
    return CatchNoMemory(kWalkNoMemory, [&] {
        return GetCatalogItemPathImpl(buffer, connection, rowId, isFileRow, wholePath);
    });
}

// Fills the category table with top-level rows, one for each line of a program string. It does not
// look for categories that are already there, so a second call would add them again.
uint32_t AddDefaultCategories(sqlite3* connection) {
    if (connection == nullptr)
        return ERROR_INVALID_PARAMETER;
    TextConvertBuffer names{};
    const char* text = LoadStringUtf8(&names, IDS_DEFAULT_CATEGORY_NAMES);
    uint32_t result = 0;
    if (text == nullptr || text[0] == '\0') {
        result = kMissingRow;
    } else {
        CatalogStatement insert;
        result =
            insert.Prepare(connection, "INSERT INTO qzCategory (pid,icon,name) VALUES (?,?,?)");
        int32_t icon = 6;
        // Cuts the text at its line ends: "A\nB" gives "A" with icon 6 and "B" with icon 7. The
        // loop also ends at the first insert that fails, and result carries that code out.
        for (const char* line = text; result == 0;) {
            const char* end = std::strchr(line, '\n');
            size_t length = end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line);
            // A line end at the very end of the string leaves an empty rest, which must not become
            // a category without a name.
            if (end == nullptr && length == 0)
                break;
            // The line goes in with its length, because it ends at a line feed inside the text and
            // not at a NUL.
            result = insert.RunWith(int64_t{-1}, icon++, std::string_view(line, length));
            if (end == nullptr)
                break;
            line = end + 1;
        }
    }
    // The lines point into this buffer, so it can be freed only after the last insert.
    FreeTextConvertBuffer(&names);
    return result;
}
