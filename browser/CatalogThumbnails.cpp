/*
 * Finds and stores thumbnails in the catalogue's file rows. A lookup resolves the path to a folder
 * and a name, adding missing folder rows, and hands out the stored picture only while the file's
 * facts and the box still match. A write stores those facts and the box, packed the same way, for
 * later lookups to compare. A batch is one transaction with a savepoint per row, so a row that
 * fails does not cost the others.
 */
#include "browser/CatalogThumbnails.h"

#include "browser/Catalog.h"
#include "browser/CatalogRecords.h"
#include "platform/win32/WinError.h"

#include <cstdint>

namespace {

// The fields that tell an unchanged file, the box and source size, and the picture.
constexpr uint32_t kReadFields = FILE_FIELD_CREATION_TIME | FILE_FIELD_LASTWRITE_TIME |
                                 FILE_FIELD_SIZE | FILE_FIELD_TYPE | FILE_FIELD_DATA2 |
                                 FILE_FIELD_DATA3 | FILE_FIELD_THUMBNAIL;
// FILE_FIELD_NAME is left out because it would make an update rename the row; the insert adds it.
// Texts such as the caption are absent, so an update leaves them alone.
constexpr uint32_t kStoreFields = FILE_FIELD_DIR | FILE_FIELD_CREATION_TIME |
                                  FILE_FIELD_LASTACCESS_TIME | FILE_FIELD_LASTWRITE_TIME |
                                  FILE_FIELD_SIZE | FILE_FIELD_ATTRIBUTES | FILE_FIELD_TYPE |
                                  FILE_FIELD_DATA2 | FILE_FIELD_DATA3 | FILE_FIELD_THUMBNAIL;

// A box of 100 by 80 gives 100 + 80 * 65536 = 5242980. A side above 65535 loses its upper bits.
int64_t BoxValue(int width, int height) {
    return static_cast<int64_t>(width & 0xFFFF) | (static_cast<int64_t>(height & 0xFFFF) << 16);
}

// Frees what a read stored in the record, on every way out.
struct ReadRecord {
    CatalogFileRecord record = {};
    ~ReadRecord() { FreeFileRecordFields(&record); }
};

} // namespace

uint32_t LookUpCatalogThumbnail(sqlite3* connection, const char* utf8Path, int64_t folderId,
                                const ThumbnailFileFacts& facts, int boxWidth, int boxHeight,
                                CatalogThumbnailLookup* out) {
    if (out == nullptr)
        return ERROR_INVALID_PARAMETER;
    *out = CatalogThumbnailLookup{};
    if (connection == nullptr || utf8Path == nullptr)
        return ERROR_INVALID_PARAMETER;
    // A known folder only splits the name off; an unknown one is walked, its rows added.
    const char* name = nullptr;
    int64_t folder = folderId;
    if (uint32_t result = FindOrAddFolderPath(&folder, &name, connection, utf8Path, 1, 1, -1))
        return result;
    out->folderId = folder;
    out->name = name;
    ReadRecord read;
    read.record.fields = kReadFields;
    uint32_t result = ReadFileRecord(&read.record, connection, folder, name);
    // 2 is ERROR_FILE_NOT_FOUND: a file without a row is no failure, and the folder and name set
    // above still stand.
    if (result == 2)
        return 0;
    if (result != 0)
        return result;
    out->rowExists = true;
    const CatalogFileRecord& row = read.record;
    // A mismatch still answers 0 with rowExists set but no picture, so that a write can update the
    // row instead of inserting one. The bytes are copied because read frees its own on return.
    if ((row.fields & FILE_FIELD_THUMBNAIL) != 0 && row.thumbnail != nullptr &&
        row.thumbnailBytes > 0 && row.creationTime == facts.creationTime &&
        row.lastWriteTime == facts.lastWriteTime && row.size == facts.size &&
        row.type == facts.type && row.data2 == BoxValue(boxWidth, boxHeight))
        out->jpeg.assign(row.thumbnail, row.thumbnail + row.thumbnailBytes);
    return 0;
}

uint32_t WriteCatalogThumbnailRow(sqlite3* connection, sqlite3_stmt** keptInsert,
                                  const CatalogThumbnailRow& row) {
    if (connection == nullptr || row.jpeg.empty() || row.jpeg.size() > INT32_MAX)
        return ERROR_INVALID_PARAMETER;
    CatalogFileRecord record = {};
    record.fields = kStoreFields;
    record.folderId = row.folderId;
    record.creationTime = row.facts.creationTime;
    record.lastAccessTime = row.facts.lastAccessTime;
    record.lastWriteTime = row.facts.lastWriteTime;
    record.size = row.facts.size;
    record.attributes = row.facts.attributes;
    record.type = row.facts.type;
    record.data2 = BoxValue(row.boxWidth, row.boxHeight);
    // Source width in the low 32 bits, height in the high 32. The step through uint32_t keeps a
    // negative width from spreading its sign bits over the height.
    record.data3 = static_cast<int64_t>(static_cast<uint32_t>(row.sourceWidth)) |
                   (static_cast<int64_t>(static_cast<uint32_t>(row.sourceHeight)) << 32);
    record.thumbnail = row.jpeg.data();
    record.thumbnailBytes = static_cast<int32_t>(row.jpeg.size());
    if (row.rowExists)
        return UpdateFileRecord(connection, &record, row.name.c_str());
    record.fields |= FILE_FIELD_NAME;
    record.name = row.name.c_str();
    int64_t rowId = -1;
    return AddFileRecord(&rowId, keptInsert, connection, &record);
}

uint32_t WriteCatalogThumbnails(sqlite3* connection, const std::vector<CatalogThumbnailRow>& rows,
                                size_t* written) {
    if (written != nullptr)
        *written = 0;
    if (connection == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (rows.empty())
        return 0;
    // SQLite refuses a BEGIN inside a transaction, so the caller must have none open.
    if (uint32_t result = ExecCatalogSql(connection, "BEGIN TRANSACTION"))
        return result;
    sqlite3_stmt* keptInsert = nullptr;
    size_t count = 0;
    uint32_t failed = 0;
    for (const CatalogThumbnailRow& row : rows) {
        failed = ExecCatalogSql(connection, "SAVEPOINT thumbnail_row");
        if (failed != 0)
            break;
        // A failed row's code is dropped: its changes are undone and the loop goes on. With three
        // rows and the second failing, written gets 2 and the result is 0.
        if (WriteCatalogThumbnailRow(connection, &keptInsert, row) == 0) {
            ++count;
        } else if ((failed = ExecCatalogSql(connection, "ROLLBACK TO thumbnail_row")) != 0) {
            break;
        }
        // ROLLBACK TO leaves the savepoint in place, so it is released after a failed row as well.
        if ((failed = ExecCatalogSql(connection, "RELEASE thumbnail_row")) != 0)
            break;
    }
    if (keptInsert != nullptr)
        sqlite3_finalize(keptInsert);
    if (failed == 0)
        failed = ExecCatalogSql(connection, "COMMIT TRANSACTION");
    if (failed != 0) {
        // Whatever state the failure left, the batch goes as a whole.
        (void)ExecCatalogSql(connection, "ROLLBACK TRANSACTION");
        return failed;
    }
    if (written != nullptr)
        *written = count;
    return 0;
}
