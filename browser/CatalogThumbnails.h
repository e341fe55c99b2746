// The thumbnails the catalogue keeps in file rows: the stored picture of a file that has not
// changed since it was made, and new pictures written in batches. The caller holds CATALOG_LOCK
// around every call (it takes the lock its own way: the thumbnail worker polls for its stop
// while another thread holds it). Results are 0 or the codes of browser/Catalog.h.
#pragma once

#include "core/FileType.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the file looks like on disk: the times, size and kind tell an unchanged file from a
// changed one, and a new row keeps all of them.
struct ThumbnailFileFacts {
    int64_t creationTime = 0;
    int64_t lastAccessTime = 0;
    int64_t lastWriteTime = 0;
    int64_t size = 0;
    uint32_t attributes = 0;
    FileType type = -1;
};

// A file's row as far as its thumbnail goes.
struct CatalogThumbnailLookup {
    // The folder row (added when it was missing), or -1 when it could not be had.
    int64_t folderId = -1;
    // The file's name in the folder, UTF-8.
    std::string name;
    // The file has a row; a new thumbnail then updates it, else a row is added.
    bool rowExists = false;
    // The stored JPEG, when the row's creation time, last-write time, size and kind equal the
    // file's and it was made for the same box; empty otherwise.
    std::vector<uint8_t> jpeg;
};

// Finds the row of the file at utf8Path (a full path), its folder rows added when missing.
// folderId: the folder's ROWID when the caller knows it already, else -1. 0 when the row was
// read or found absent: a new thumbnail may then be written for it. Otherwise the code of the
// folder's resolution or of the read; out->folderId still holds a folder that was resolved.
[[nodiscard]] uint32_t LookUpCatalogThumbnail(sqlite3* connection, const char* utf8Path,
                                              int64_t folderId, const ThumbnailFileFacts& facts,
                                              int boxWidth, int boxHeight,
                                              CatalogThumbnailLookup* out);

// A new thumbnail for a file's row: data2 the box (width | height << 16), data3 the picture's
// own size (width | height << 32), with the file's facts and the JPEG bytes.
struct CatalogThumbnailRow {
    int64_t folderId = -1;
    std::string name;
    bool rowExists = false;
    ThumbnailFileFacts facts;
    int boxWidth = 0;
    int boxHeight = 0;
    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;
    std::vector<uint8_t> jpeg;
};

// Writes one row: an existing row updated, else a row added with keptInsert (the prepared
// insert kept across one batch; the caller finalizes it). The caller holds CATALOG_LOCK and its
// own transaction. 0 or the write's code; ERROR_INVALID_PARAMETER for a row without bytes.
[[nodiscard]] uint32_t WriteCatalogThumbnailRow(sqlite3* connection, sqlite3_stmt** keptInsert,
                                                const CatalogThumbnailRow& row);

// Writes the rows in order in one transaction, each inside a savepoint of its own, so that a
// row that cannot be written is left out and the others stay. 0 when the transaction was
// committed (*written, when given, counts the rows in it); otherwise the code of the statement
// that failed, with the transaction rolled back and nothing written.
[[nodiscard]] uint32_t WriteCatalogThumbnails(sqlite3* connection,
                                              const std::vector<CatalogThumbnailRow>& rows,
                                              size_t* written);
