/*
 * Keeps the catalogue's rows in step with files and folders renamed or removed on disk. Both jobs
 * run in a transaction of their own, convert paths to UTF-8, resolve folders without adding rows,
 * and leave the row change to the record operations. The rename commits even after a failed step,
 * while the removal is undone as a whole. Removal asks the disk first: only a path reported
 * missing loses its own rows, and an existing folder is pruned instead.
 */
#include "browser/CatalogRowJobs.h"

#include "browser/Catalog.h"
#include "browser/CatalogRecords.h"
#include "core/CancelToken.h"
#include "core/ErrorCodes.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinFolder.h"
#include "platform/win32/WinShell.h"

#include <cstring>

uint32_t RenameCatalogRows(sqlite3* catalog, const char* oldPath, const char* newName, int folder) {
    if (catalog == nullptr || oldPath == nullptr || newName == nullptr)
        return ERROR_INVALID_PARAMETER;
    TextConvertBuffer oldText = {};
    TextConvertBuffer newText = {};
    const char* oldUtf8 = AnsiToUtf8(&oldText, oldPath);
    const char* newUtf8 = AnsiToUtf8(&newText, newName);
    uint32_t result = ERROR_NOT_ENOUGH_MEMORY;
    if (oldUtf8 != nullptr && newUtf8 != nullptr) {
        CatalogTransaction transaction(catalog);
        result = transaction.BeginResult();
        if (result == 0) {
            int64_t folderId = -1;
            const char* oldName = nullptr;
            // For "/a/b" folderId becomes the row of "a" and oldName points at "b" inside oldUtf8,
            // so the text buffers must outlive the rename.
            result = FindOrAddFolderPath(&folderId, &oldName, catalog, oldUtf8, 1, 0, -1);
            if (result == 0)
                result = RenameCatalogItem(catalog, folderId, oldName, newUtf8, folder ? 0 : 1);
            // Committed whatever the outcome; a commit that fails is the failure to report.
            uint32_t committed = transaction.End(0);
            if (result == 0)
                result = committed;
        }
    }
    FreeTextConvertBuffer(&oldText);
    FreeTextConvertBuffer(&newText);
    return result;
}

namespace {

// The rows of one path that is gone from disk.
[[nodiscard]] uint32_t DeleteRowsOfGonePath(sqlite3* catalog, const char* utf8, int flag,
                                            const CancelToken* cancel) {
    int64_t id = -1;
    // A drive root has no last name to split off, so like a known folder it is resolved as a whole
    // path.
    if (flag == 1 || (flag < 0 && PathIsDriveRoot(utf8))) {
        uint32_t result = FindOrAddFolderPath(&id, nullptr, catalog, utf8, 0, 0, -1);
        if (result == ERROR_PATH_NOT_FOUND || result == ERROR_INVALID_NAME)
            return 0;
        return result != 0 ? result : DeleteFolderTree(catalog, id, cancel);
    }
    const char* name = nullptr;
    uint32_t result = FindOrAddFolderPath(&id, &name, catalog, utf8, 1, 0, -1);
    if (result == ERROR_PATH_NOT_FOUND || result == ERROR_INVALID_NAME)
        return 0;
    if (result != 0)
        return result;
    // The kind is unknown: name is looked up as a folder row below id, and only when there is none
    // does the file row go.
    if (flag < 0) {
        int64_t folder = -1;
        result = FindOrAddFolderPath(&folder, nullptr, catalog, name, 0, 0, id);
        if (result == 0)
            return DeleteFolderTree(catalog, folder, cancel);
        if (result != ERROR_PATH_NOT_FOUND && result != ERROR_INVALID_NAME)
            return result;
    }
    return DeleteFileRecord(catalog, id, name);
}

} // namespace

uint32_t DeleteRowsOfPaths(sqlite3* catalog, const char* paths, const uint8_t* folderFlags,
                           const CancelToken* cancel) {
    if (paths == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (catalog == nullptr)
        return 0;
    CatalogTransaction transaction(catalog);
    uint32_t result = transaction.BeginResult();
    if (result != 0)
        return result;
    TextConvertBuffer text = {};
    size_t index = 0;
    // The continue statements below still run this step, so index stays matched to folderFlags:
    // for "/a", "/b" and the closing NUL it is 0, then 1.
    for (const char* path = paths; *path != '\0' && result == 0;
         path += std::strlen(path) + 1, ++index) {
        if (cancel != nullptr && cancel->IsCancelled()) {
            result = ERR_CANCELLED;
            break;
        }
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (GetFileAttributesEx(path, GetFileExInfoStandard, &data)) {
            // A link is an entry of its own: what it leads to is not the path's.
            bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                          !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
            if (folder)
                result = PruneFolderTree(catalog, path, cancel);
            continue;
        }
        DWORD error = GetLastError();
        // Another error, such as access denied, does not prove that the path is gone, so its rows
        // stay.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            continue;
        const char* utf8 = AnsiToUtf8(&text, path);
        if (utf8 == nullptr)
            continue;
        int flag = folderFlags != nullptr ? (folderFlags[index] ? 1 : 0) : -1;
        result = DeleteRowsOfGonePath(catalog, utf8, flag, cancel);
    }
    FreeTextConvertBuffer(&text);
    // A nonzero result, ERR_CANCELLED included, undoes the rows already deleted for earlier paths.
    return transaction.End(result);
}
