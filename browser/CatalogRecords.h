// Row operations on the catalogue's tables: folder paths, file rows through one exchange record,
// folder trees, pruning of what is gone from disk, category files and paths, and the default
// categories. Every operation takes the connection; the caller holds CATALOG_LOCK around it and,
// for writes that belong together, around its own transaction (no operation here begins or ends
// one). Results are 0 or the codes of browser/Catalog.h.
//
// Paths use '/'. The file system root is the one top-level folder row, named "/"; every other
// folder row and every file row holds a single name component: never empty, ".", ".." or
// holding a '/'. A name read back that breaks this is refused as damaged
// (ERR_SQLITE_BASE + SQLITE_ERROR) before it can become part of a path. Parent chains read from
// the catalogue stop at CATALOG_DEPTH_LIMIT and on a cycle with ERR_SQLITE_BASE + SQLITE_CORRUPT.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>

class CancelToken;

// The most rows a chain of folders or of categories may hold, from the top-level row down: a
// path of PATH_MAX bytes holds fewer components.
constexpr int32_t CATALOG_DEPTH_LIMIT = 2048;

// The name of the top-level folder row of the file system root.
constexpr const char* CATALOG_ROOT_NAME = "/";

// Field bits of CatalogFileRecord.
constexpr uint32_t FILE_FIELD_DIR = 0x1;
constexpr uint32_t FILE_FIELD_NAME = 0x2;
constexpr uint32_t FILE_FIELD_AUTHOR = 0x4;
constexpr uint32_t FILE_FIELD_CAPTION = 0x8;
constexpr uint32_t FILE_FIELD_NOTES = 0x10;
constexpr uint32_t FILE_FIELD_KEYWORDS = 0x20;
constexpr uint32_t FILE_FIELD_SUBJECT = 0x40;
constexpr uint32_t FILE_FIELD_CREATION_TIME = 0x80;
constexpr uint32_t FILE_FIELD_LASTACCESS_TIME = 0x100;
constexpr uint32_t FILE_FIELD_LASTWRITE_TIME = 0x200;
constexpr uint32_t FILE_FIELD_SIZE = 0x400;
constexpr uint32_t FILE_FIELD_ATTRIBUTES = 0x800;
constexpr uint32_t FILE_FIELD_CHECKSUM = 0x1000;
constexpr uint32_t FILE_FIELD_RATING = 0x2000;
constexpr uint32_t FILE_FIELD_TYPE = 0x4000;
constexpr uint32_t FILE_FIELD_DATA1 = 0x8000;
constexpr uint32_t FILE_FIELD_DATA2 = 0x10000;
constexpr uint32_t FILE_FIELD_DATA3 = 0x20000;
constexpr uint32_t FILE_FIELD_DATA4 = 0x40000;
constexpr uint32_t FILE_FIELD_THUMBNAIL = 0x80000;
// The name field holds the file's full path, from which AddFileRecord resolves the folder.
constexpr uint32_t FILE_FIELD_BY_PATH = 0x80000000;
// Every stored field but the folder and the name.
constexpr uint32_t FILE_FIELD_ALL_VALUES = 0xFFFFC;

// The exchange record of one qzFileTable row; fields says which of the others are present (on
// input: given; for ReadFileRecord: wanted on entry, found on return). Texts are UTF-8. For
// AddFileRecord and UpdateFileRecord the texts and bytes are the caller's, only read. A record
// filled by ReadFileRecord owns each text and the thumbnail whose bit it set (malloc blocks):
// FreeFileRecordFields frees exactly those.
struct CatalogFileRecord {
    uint32_t fields;
    int64_t folderId;
    const char* name;
    const char* author;
    const char* caption;
    const char* notes;
    const char* keywords;
    const char* subject;
    int64_t creationTime; // FILETIME as one signed 64-bit value; -1 absent
    int64_t lastAccessTime;
    int64_t lastWriteTime;
    int64_t size;
    uint32_t attributes;
    int64_t checksum;
    int32_t rating; // 0 not rated, 1 to 5
    int32_t type;   // FileType; -1 absent
    int64_t data1;
    int64_t data2; // thumbnail box: width in the low 16 bits, height in the next 16
    int64_t data3;
    int64_t data4;
    const uint8_t* thumbnail; // a complete JPEG file
    int32_t thumbnailBytes;
};

// Frees the texts and the thumbnail that a ReadFileRecord stored, as its bits say, and clears
// their bits.
void FreeFileRecordFields(CatalogFileRecord* record);

// The result of GetCategoryPath, all zero before its first use; the caller frees text and
// rowIds (malloc blocks) when done, also after a failure.
struct CategoryPath {
    char* text; // the names from the top-level category down, joined by '\'
    size_t capacity;
    int64_t* rowIds; // the top-level category first, the category itself last
    size_t rowIdCapacity;
    int32_t depth;
};

// The text buffer of GetCatalogItemPath (a malloc block or none, and its capacity); callers keep
// one for a whole listing and free it when done.
struct CatalogPathBuffer {
    char* text;
    size_t capacity;
};

// Resolves a folder path to the ROWID of its last folder. With splitFileName the text after the
// last '/' is a file name, handed back through namePart (pointing into path) and left out of
// the walk. When *folderId is not -1 on entry only the split is done. From startId -1 the path
// must be absolute and begins at the root row "/"; from another start row its components lie
// below that row. Missing folders are added with add, else the result is ERROR_PATH_NOT_FOUND.
// ERROR_INVALID_NAME when there is no file name to split off or a component is "." or "..";
// *folderId is -1 after a failure.
[[nodiscard]] uint32_t FindOrAddFolderPath(int64_t* folderId, const char** namePart,
                                           sqlite3* connection, const char* path, int splitFileName,
                                           int add, int64_t startId);

// Inserts one row from the record (absent fields get their absent values). With
// FILE_FIELD_BY_PATH the name is the file's full path: its folder id is resolved (folders added)
// and stored back into the record with FILE_FIELD_DIR. keptStatement, when given, holds the
// prepared insert across the calls of one batch; the caller finalizes it before it leaves
// CATALOG_LOCK. *newRowId gets the new ROWID, or -1 when nothing was inserted.
[[nodiscard]] uint32_t AddFileRecord(int64_t* newRowId, sqlite3_stmt** keptStatement,
                                     sqlite3* connection, CatalogFileRecord* record);

// Updates the present fields of the row (record's folder id, currentName); FILE_FIELD_NAME
// renames it. No field besides the folder: 0 without a statement. No row: 0.
[[nodiscard]] uint32_t UpdateFileRecord(sqlite3* connection, const CatalogFileRecord* record,
                                        const char* currentName);

// Stores new attributes into the row of the file at path (UTF-8, absolute). 0, also when the
// file has no row; ERROR_PATH_NOT_FOUND when its folder has none (no folder row is added for it).
[[nodiscard]] uint32_t SetFileRowAttributes(sqlite3* connection, const char* path,
                                            uint32_t attributes);

// 0 with the ROWID, ERROR_FILE_NOT_FOUND (no row; *rowId -1) or ERROR_PATH_NOT_FOUND (folder -1).
[[nodiscard]] uint32_t FindFileRecord(int64_t* rowId, sqlite3* connection, const char* name,
                                      int64_t folderId);

// Reads the wanted fields of a row: texts only when not empty, the thumbnail only when it has a
// byte, numbers always. 0, ERROR_FILE_NOT_FOUND (no row) or ERROR_NOT_ENOUGH_MEMORY (no memory; the
// fields copied so far stay).
[[nodiscard]] uint32_t ReadFileRecord(CatalogFileRecord* record, sqlite3* connection,
                                      int64_t folderId, const char* name);

// Renames a file row (isFile) or a folder row; the row that bears the new name under the same
// parent goes first (a folder with its subtree). Parent -1: ERR_SQLITE_BASE + 1.
[[nodiscard]] uint32_t RenameCatalogItem(sqlite3* connection, int64_t parentId, const char* oldName,
                                         const char* newName, int isFile);

// Moves a file row to another folder (renaming it when the names differ), keeping its ROWID and
// so its category links. The row under the target name goes first. A source folder of -1 is not
// catalogued: nothing to carry, 0. A target folder of -1: 3. Equal folders: 0, no change.
[[nodiscard]] uint32_t MoveFileRecord(sqlite3* connection, int64_t targetFolderId,
                                      const char* targetName, int64_t sourceFolderId,
                                      const char* sourceName);

// Copies a file row to a new row (new ROWID, no category links); the row under the target name
// goes first. A missing source row or a source folder of -1: 0. Target -1: 3. Equal folders: 0.
[[nodiscard]] uint32_t CopyFileRecord(sqlite3_stmt** keptStatement, sqlite3* connection,
                                      int64_t targetFolderId, const char* targetName,
                                      int64_t sourceFolderId, const char* sourceName);

// Deletes a file row and its category links; 0 also when there is none.
[[nodiscard]] uint32_t DeleteFileRecord(sqlite3* connection, int64_t folderId, const char* name);

// Moves (and renames) a folder row with everything under it; the row under the target name goes
// first, with its subtree. A source parent of -1: 0. A target parent of -1: 3. Equal parents: 0.
// A move into the folder's own subtree, or onto a folder above it, is refused with
// ERROR_INVALID_PARAMETER: it would cut the folder off from the root.
[[nodiscard]] uint32_t MoveFolderRecord(sqlite3* connection, int64_t targetParentId,
                                        const char* targetName, int64_t sourceParentId,
                                        const char* sourceName);

// Deletes a folder row and everything under it; 0 also when there is none.
[[nodiscard]] uint32_t DeleteFolderRecord(sqlite3* connection, int64_t parentId, const char* name);

// Deletes the folder row, every folder row under it (deepest first), their file rows and those
// files' category links. 0 for -1. A set cancel token stops the walk with ERR_CANCELLED.
[[nodiscard]] uint32_t DeleteFolderTree(sqlite3* connection, int64_t folderId,
                                        const CancelToken* cancel);

// Deletes the rows below the folder path (system code page) whose files or folders are really
// gone from disk (missing, or a file where a folder was, or a folder where a file was). A row
// whose path cannot be checked (not readable, too long, not convertible) stays.
// ERROR_INVALID_PARAMETER without connection or path; 0 when the path is not catalogued.
[[nodiscard]] uint32_t PruneFolderTree(sqlite3* connection, const char* path,
                                       const CancelToken* cancel);

// Calls back for each file linked to the category, until a callback returns nonzero; that
// result is returned unchanged.
typedef uint32_t (*CategoryFileCallback)(int64_t fileRowId, void* user)
    __attribute__((warn_unused_result));
[[nodiscard]] uint32_t EnumCategoryFiles(sqlite3* connection, int64_t categoryId,
                                         CategoryFileCallback callback, void* user);

// Calls back for each folder row whose parent is parentId (-1: the top level), with its ROWID,
// its name (UTF-8, checked: a damaged name ends the enumeration with ERR_SQLITE_BASE + 1) and
// the context, until a callback returns nonzero; that result is returned unchanged.
typedef uint32_t (*FolderRowCallback)(int64_t rowId, const char* name, void* context)
    __attribute__((warn_unused_result));
[[nodiscard]] uint32_t EnumChildFolderRows(sqlite3* connection, int64_t parentId,
                                           FolderRowCallback callback, void* context);

// Fills the record with the category's path of names (system code page), its ROWID chain and
// depth. Negative ROWID or a missing row: ERR_SQLITE_BASE + 1; no memory or a name that does not
// convert: ERR_SQLITE_BASE + 7.
[[nodiscard]] uint32_t GetCategoryPath(CategoryPath* path, sqlite3* connection, int64_t categoryId);

// Writes at the start of the buffer the path (system code page) of a file row (isFileRow) or a
// folder row: the whole path with wholePath, else the row's own name. Negative ROWID or a
// missing row: ERR_SQLITE_BASE + 1; no memory or a name that does not convert:
// ERR_SQLITE_BASE + 7.
[[nodiscard]] uint32_t GetCatalogItemPath(CatalogPathBuffer* buffer, sqlite3* connection,
                                          int64_t rowId, int isFileRow, int wholePath);

// Inserts the default top-level categories, one per line of IDS_DEFAULT_CATEGORY_NAMES, with the
// icons 6, 7, 8 and onward. An empty or missing string: ERR_SQLITE_BASE + 1.
[[nodiscard]] uint32_t AddDefaultCategories(sqlite3* connection);
