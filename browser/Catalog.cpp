#include "browser/Catalog.h"

#include "browser/CatalogRecords.h"
#include "browser/CatalogStatement.h"
#include "browser/CatalogVfs.h"
#include "core/AppServices.h"
#include "core/ErrorCodes.h"
#include "core/UserDataPath.h"
#include "platform/win32/WinDrive.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

// Initialised before any code runs, so it exists even for a thread that gets there before the
// catalogue was ever opened; never torn down.
CRITICAL_SECTION CATALOG_LOCK = {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};

namespace {

const char* const kSchemaTables[] = {
    "CREATE TABLE qzPathTable (pid INTEGER,name TEXT)",
    "CREATE TABLE qzFileTable (dir INTEGER,name TEXT,author TEXT,caption TEXT,notes TEXT,"
    "keywords TEXT,subject TEXT,creation_time INTEGER,lastaccess_time INTEGER,lastwrite_time "
    "INTEGER,size INTEGER,attributes INTEGER,checksum INTEGER,rating INTEGER,type INTEGER,data1 "
    "INTEGER,data2 INTEGER,data3 INTEGER,data4 INTEGER,thumbnail BLOB)",
    "CREATE TABLE qzCategory (pid INTEGER,icon INTEGER,name TEXT)",
    "CREATE TABLE qzJoinFileCategory (cid INTEGER,fid INTEGER)",
};

const char* const kSchemaIndexes[] = {
    "CREATE INDEX qzPathTable_Idx ON qzPathTable (pid,name)",
    "CREATE INDEX qzFileTable_Idx ON qzFileTable (dir,name)",
    "CREATE INDEX qzCategory_Idx ON qzCategory (pid,name)",
    "CREATE INDEX qzJoinFileCategory_Idx ON qzJoinFileCategory (cid,fid)",
};

// Both directions are the same here: the system code page is UTF-8. The text may lie inside the
// buffer itself (the result of an earlier conversion), so it is moved, not copied.
const char* CheckedCopy(TextConvertBuffer* buffer, const char* text) {
    if (buffer == nullptr || text == nullptr)
        return nullptr;
    size_t length = std::strlen(text);
    if (!IsWellFormedUtf8(text, length))
        return nullptr;
    if (buffer->capacity < length + 1) {
        std::free(buffer->text);
        buffer->text = static_cast<char*>(std::malloc(length + 1));
        buffer->capacity = buffer->text != nullptr ? length + 1 : 0;
        if (buffer->text == nullptr)
            return nullptr;
    }
    std::memmove(buffer->text, text, length + 1);
    return buffer->text;
}

// The whole schema and the default categories go in one transaction, so that a new file is
// either a complete catalogue or, after a failure or a crash, an empty database that the next
// start fills again.
[[nodiscard]] uint32_t CreateSchema(sqlite3* connection) {
    CatalogTransaction transaction(connection);
    if (transaction.BeginResult() != 0)
        return transaction.BeginResult();
    uint32_t result = 0;
    for (const char* sql : kSchemaTables) {
        result = ExecCatalogSql(connection, sql);
        if (result != 0)
            break;
    }
    if (result == 0) {
        // The catalogue works without an index, only slower: a failing index is no failure.
        for (const char* sql : kSchemaIndexes)
            (void)ExecCatalogSql(connection, sql);
        result = AddDefaultCategories(connection);
    }
    return transaction.End(result);
}

bool IsEmptyFile(sqlite3* connection) {
    sqlite3_file* file = nullptr;
    sqlite3_int64 size = -1;
    if (sqlite3_file_control(connection, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr ||
        file->pMethods->xFileSize(file, &size) != SQLITE_OK)
        return false;
    return size == 0;
}

} // namespace

bool IsWellFormedUtf8(const char* text, size_t length) {
    auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        unsigned char low = 0x80, high = 0xBF; // the range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (length - i <= extra)
            return false;
        if (s[i + 1] < low || s[i + 1] > high)
            return false;
        for (size_t k = 2; k <= extra; ++k)
            if (s[i + k] < 0x80 || s[i + k] > 0xBF)
                return false;
        i += extra + 1;
    }
    return true;
}

namespace {

// Statements kept prepared per connection, by their text: one the program runs again and again
// (the lookups of every selection) is parsed once, then reset and rebound. A statement is lent
// to one user at a time; a second user of the same text while it is out (a handler run while a
// holder of CATALOG_LOCK pumps messages) gets a statement of its own.
struct KeptStatement {
    sqlite3* connection; // null once the connection closed while the statement was out
    const char* sql;
    sqlite3_stmt* statement;
    bool lent;
};

std::mutex g_keptLock; // any thread that uses the catalogue
std::vector<KeptStatement>* g_kept = new std::vector<KeptStatement>; // lives to the end

} // namespace

uint32_t LendKeptCatalogStatement(sqlite3* connection, const char* sql, sqlite3_stmt** statement) {
    *statement = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_keptLock);
        for (KeptStatement& kept : *g_kept)
            if (!kept.lent && kept.connection == connection && std::strcmp(kept.sql, sql) == 0) {
                kept.lent = true;
                *statement = kept.statement;
                return 0;
            }
    }
    sqlite3_stmt* made = nullptr;
    const int rc =
        sqlite3_prepare_v3(connection, sql, -1, SQLITE_PREPARE_PERSISTENT, &made, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(made);
        return CatalogError(rc);
    }
    try {
        std::lock_guard<std::mutex> hold(g_keptLock);
        g_kept->push_back(KeptStatement{connection, sql, made, true});
    } catch (const std::bad_alloc&) {
        sqlite3_finalize(made);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *statement = made;
    return 0;
}

int ReturnKeptCatalogStatement(sqlite3_stmt* statement) {
    if (statement == nullptr)
        return SQLITE_OK;
    // Reset and unbound before it is lent again: the texts bound to it belong to the borrower.
    const int rc = sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    std::lock_guard<std::mutex> hold(g_keptLock);
    for (auto kept = g_kept->begin(); kept != g_kept->end(); ++kept) {
        if (kept->statement != statement)
            continue;
        if (kept->connection == nullptr) {
            sqlite3_finalize(statement);
            g_kept->erase(kept);
        } else {
            kept->lent = false;
        }
        return rc;
    }
    sqlite3_finalize(statement);
    return rc;
}

namespace {

// Ends the connection's kept statements before it closes; one still lent ends when it comes
// back.
void FinalizeKeptStatements(sqlite3* connection) {
    std::lock_guard<std::mutex> hold(g_keptLock);
    for (auto kept = g_kept->begin(); kept != g_kept->end();) {
        if (kept->connection != connection) {
            ++kept;
        } else if (kept->lent) {
            kept->connection = nullptr;
            ++kept;
        } else {
            sqlite3_finalize(kept->statement);
            kept = g_kept->erase(kept);
        }
    }
}

} // namespace

uint32_t CatalogError(int sqliteResult) {
    return sqliteResult == SQLITE_OK ? 0 : ERR_SQLITE_BASE + static_cast<uint32_t>(sqliteResult);
}

uint32_t OpenCatalog(sqlite3** connection, const char* fileName) {
    if (connection == nullptr)
        return ERROR_INVALID_PARAMETER;
    char defaultPath[PATH_MAX];
    if (fileName == nullptr) {
        if (GetUserDataPath(defaultPath, sizeof defaultPath, CATALOG_DATA_FOLDER,
                            CATALOG_FILE_NAME) != 0)
            return CatalogError(SQLITE_CANTOPEN);
        fileName = defaultPath;
    }
    int rc = RegisterCatalogVfs();
    if (rc != SQLITE_OK)
        return CatalogError(rc);

    // A file that is not there yet is ours to delete again when its creation fails.
    bool created = GetFileAttributes(fileName) == INVALID_FILE_ATTRIBUTES &&
                   GetLastError() == ERROR_FILE_NOT_FOUND;
    sqlite3* handle = nullptr;
    // The name goes to the engine as the file system's own bytes: the engine hands it to the
    // system unchanged, so no conversion can fail or change it.
    rc = sqlite3_open_v2(fileName, &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                         CATALOG_VFS_NAME);
    if (rc != SQLITE_OK) {
        sqlite3_close(handle);
        if (created) // the open's failure is the one to report
            (void)DeleteFile(fileName);
        return CatalogError(rc);
    }
    // An existing file is not read here; an empty one is a creation that never completed (the
    // engine leaves a new file empty when its first transaction is rolled back) and gets the
    // schema now, but is not ours to delete.
    if (created || IsEmptyFile(handle)) {
        uint32_t result = CreateSchema(handle);
        if (result != 0) {
            sqlite3_close(handle);
            if (created) // the open's failure is the one to report
                (void)DeleteFile(fileName);
            return result;
        }
    }
    *connection = handle;
    return 0;
}

void CloseCatalog(sqlite3* connection) {
    if (connection == nullptr)
        return;
    CriticalSectionLock lock(&CATALOG_LOCK);
    FinalizeKeptStatements(connection);
    sqlite3_close(connection);
}

CatalogTransaction::CatalogTransaction(sqlite3* connection) : m_connection(connection) {
    EnterCriticalSection(&CATALOG_LOCK);
    m_result = ExecCatalogSql(connection, "BEGIN TRANSACTION");
    m_open = m_result == 0;
}

CatalogTransaction::~CatalogTransaction() {
    // Nothing can be done about a rollback that fails: the engine rolls the transaction back
    // itself when the connection closes.
    if (m_open)
        (void)ExecCatalogSql(m_connection, "ROLLBACK TRANSACTION");
    LeaveCriticalSection(&CATALOG_LOCK);
}

uint32_t CatalogTransaction::End(uint32_t result) {
    if (!m_open)
        return result != 0 ? result : m_result;
    m_open = false;
    if (result == 0)
        result = ExecCatalogSql(m_connection, "COMMIT TRANSACTION");
    if (result != 0)
        (void)ExecCatalogSql(m_connection, "ROLLBACK TRANSACTION"); // as in the destructor
    return result;
}

namespace {

// Runs a statement without values that the program runs again and again through the
// connection's kept statement for it.
uint32_t ExecKeptCatalogSql(sqlite3* connection, const char* sql) {
    CatalogStatement statement;
    uint32_t result = statement.PrepareKept(connection, sql);
    if (result != 0)
        return result;
    (void)statement.Step(); // the finalize answers what the step did
    return statement.Finalize();
}

} // namespace

CatalogReadTransaction::CatalogReadTransaction(sqlite3* connection) : m_connection(connection) {
    EnterCriticalSection(&CATALOG_LOCK);
    m_open = connection != nullptr && sqlite3_get_autocommit(connection) != 0 &&
             ExecKeptCatalogSql(connection, "BEGIN") == 0;
}

CatalogReadTransaction::~CatalogReadTransaction() {
    // Only read: a commit has nothing to write, and a rollback ends it as well when it fails.
    if (m_open && ExecKeptCatalogSql(m_connection, "COMMIT") != 0)
        (void)ExecCatalogSql(m_connection, "ROLLBACK");
    LeaveCriticalSection(&CATALOG_LOCK);
}

uint32_t ExecCatalogSql(sqlite3* connection, const char* sql) {
    if (connection == nullptr || sql == nullptr)
        return ERROR_INVALID_PARAMETER;
    CatalogStatement statement;
    uint32_t result = statement.Prepare(connection, sql);
    if (result != 0)
        return result;
    (void)statement.Step(); // the finalize answers what the step did
    return statement.Finalize();
}

int QuoteSqlString(char* buffer, int capacity, const char* text) {
    if (buffer == nullptr || capacity <= 0 || text == nullptr)
        return 0;
    int64_t needed = 3;
    for (const char* p = text; *p != '\0'; ++p)
        needed += *p == '\'' ? 2 : 1;
    if (needed > capacity)
        return 0;
    char* out = buffer;
    *out++ = '\'';
    for (const char* p = text; *p != '\0'; ++p) {
        *out++ = *p;
        if (*p == '\'')
            *out++ = '\'';
    }
    *out++ = '\'';
    *out = '\0';
    return 1;
}

const char* AnsiToUtf8(TextConvertBuffer* buffer, const char* text) {
    return CheckedCopy(buffer, text);
}

const char* Utf8ToAnsi(TextConvertBuffer* buffer, const char* text) {
    return CheckedCopy(buffer, text);
}

void FreeTextConvertBuffer(TextConvertBuffer* buffer) {
    if (buffer == nullptr)
        return;
    std::free(buffer->text);
    buffer->text = nullptr;
    buffer->capacity = 0;
}

const char* LoadStringUtf8(TextConvertBuffer* buffer, UINT id) {
    AppStringSource source = GetAppStringSource();
    const char* text = source != nullptr ? source(id) : nullptr;
    return AnsiToUtf8(buffer, text != nullptr ? text : "");
}

int IsFixedDrivePath(const char* path) {
    if (path == nullptr || path[0] != '/')
        return 0;
    char volume[PATH_MAX];
    if (!GetVolumePathName(path, volume, sizeof volume))
        return 0;
    static std::mutex cacheLock;
    static std::unordered_map<std::string, int> cache;
    std::lock_guard<std::mutex> guard(cacheLock);
    // Without memory for the cache the answer is worked out again next time.
    try {
        auto found = cache.find(volume);
        if (found != cache.end())
            return found->second;
        int fixed = GetDriveType(volume) == DRIVE_FIXED ? 1 : 0;
        cache.emplace(volume, fixed);
        return fixed;
    } catch (const std::bad_alloc&) {
        return GetDriveType(volume) == DRIVE_FIXED ? 1 : 0;
    }
}
