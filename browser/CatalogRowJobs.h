// Catalogue jobs that keep the rows of files and folders in step with changes made on disk.
#pragma once

#include <sqlite3.h>

#include <cstdint>

class CancelToken;

// Renames the catalogue row of a file (folder 0) or folder (folder 1) that was renamed on disk
// from oldPath to newName in the same folder: inside CATALOG_LOCK and one transaction, which is
// committed whatever the outcome. 0, the lookup's or the rename's code (ERROR_PATH_NOT_FOUND when
// the folder is not catalogued), the commit's code when only the commit failed (the transaction is
// then rolled back), ERROR_NOT_ENOUGH_MEMORY when a text does not convert to UTF-8,
// ERROR_INVALID_PARAMETER for a missing argument.
[[nodiscard]] uint32_t RenameCatalogRows(sqlite3* catalog, const char* oldPath, const char* newName,
                                         int folder);

// Removes the rows of paths that a delete took away, inside CATALOG_LOCK and one transaction
// (rolled back on the first failure, whose code is the result, the commit's included). paths:
// NUL-terminated texts of the system code page, then one more NUL; folderFlags, when given, one
// byte per path (1: it was a folder). A path that is gone loses its rows (its folder tree, or its
// file row); without flags a gone path is taken as a folder when its parent holds a folder row of
// its name, else as a file. A path whose folder is not catalogued is skipped. A folder that is
// still there loses the rows of what under it is gone; a file still there keeps its row. A set
// cancel flag ends the job with ERR_CANCELLED. ERROR_INVALID_PARAMETER without a list; 0 without a
// catalogue.
[[nodiscard]] uint32_t DeleteRowsOfPaths(sqlite3* catalog, const char* paths,
                                         const uint8_t* folderFlags, const CancelToken* cancel);
