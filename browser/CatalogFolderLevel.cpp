/*
 * Reads one level of folder rows into a private list, completes each row with its path, its state
 * on disk and a probe for children, then sorts the list and appends it to the caller's.
 * ReadCatalogFolderLevel checks the arguments and turns a failed allocation into a code; ReadLevel
 * does the work under CATALOG_LOCK.
 */
#include "browser/CatalogFolderLevel.h"

#include "browser/Catalog.h"
#include "browser/CatalogRecords.h"
#include "browser/CatalogStatement.h"
#include "core/CheckedAlloc.h"
#include "core/ErrorCodes.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"

#include <algorithm>
#include <cstring>

namespace {

struct LevelRow {
    int64_t rowId;
    std::string name;
};

// The name is copied, because the engine's text is only valid until the next row is read.
[[nodiscard]] uint32_t CollectRow(int64_t rowId, const char* name, void* context) {
    static_cast<std::vector<LevelRow>*>(context)->push_back({rowId, name});
    return 0;
}

[[nodiscard]] uint32_t ReadLevel(std::vector<CatalogFolderEntry>* entries, sqlite3* connection,
                                 int64_t parentId, const char* parentPath) {
    std::vector<LevelRow> rows;
    CriticalSectionLock lock(&CATALOG_LOCK);
    uint32_t listed = EnumChildFolderRows(connection, parentId, CollectRow, &rows);
    // A damaged name ends the level (ERR_SQLITE_BASE + 1); the rows before it are still shown.
    CatalogStatement child;
    uint32_t result =
        child.Prepare(connection, "SELECT ROWID FROM qzPathTable WHERE pid = ? LIMIT 1");
    TextConvertBuffer text = {};
    std::vector<CatalogFolderEntry> level;
    for (const LevelRow& row : rows) {
        if (result != 0)
            break;
        const char* name = Utf8ToAnsi(&text, row.name.c_str());
        if (name == nullptr) {
            result = ERROR_NOT_ENOUGH_MEMORY;
            break;
        }
        CatalogFolderEntry entry = {row.rowId, std::string(), 0, 0, 0};
        if (parentId < 0) {
            entry.path = name;
        } else {
            // Parent "/home" and name "docs" give "/home/docs" with nameOffset 6; parent "/" gives
            // "/docs" with offset 1, its slash not doubled.
            entry.path = parentPath != nullptr ? parentPath : "";
            if (entry.path.empty() || entry.path.back() != '/')
                entry.path += '/';
            entry.nameOffset = static_cast<int32_t>(entry.path.size());
            entry.path += name;
        }
        if (parentId < 0)
            entry.exists = GetFileAttributes(entry.path.c_str()) != INVALID_FILE_ATTRIBUTES;
        // One prepared probe serves every row; a row without children leaves hasChildren at 0 and
        // is no error.
        result = child.Rebind(row.rowId);
        if (result == 0)
            result = child.ReadFirstRow(0, [&] {
                entry.hasChildren = 1;
                return 0u;
            });
        if (result != 0)
            break;
        level.push_back(std::move(entry));
    }
    FreeTextConvertBuffer(&text);
    // Only the rows of this call are sorted, so entries the caller already had keep their places
    // in front.
    std::sort(
        level.begin(), level.end(), [](const CatalogFolderEntry& a, const CatalogFolderEntry& b) {
            return std::strcoll(a.path.c_str() + a.nameOffset, b.path.c_str() + b.nameOffset) < 0;
        });
    for (CatalogFolderEntry& entry : level)
        entries->push_back(std::move(entry));
    // A failed conversion or probe outranks the listing's own code.
    return result != 0 ? result : listed;
}

} // namespace

uint32_t ReadCatalogFolderLevel(std::vector<CatalogFolderEntry>* entries, sqlite3* connection,
                                int64_t parentId, const char* parentPath) {
    if (entries == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (connection == nullptr)
        return 0;
    return CatchNoMemory(ERROR_NOT_ENOUGH_MEMORY,
                         [&] { return ReadLevel(entries, connection, parentId, parentPath); });
}
