/*
 * Moves a file's descriptive fields between a CatalogFileRecord, the catalogue's rows and a small
 * binary export file. Reading fills a record with heap copies of the texts, and
 * FreeCatalogFileRecordTexts releases them by the same presence bits. ApplyDatabaseFields copies
 * the record into an ApplyWalk, opens one transaction and sends each selected file, then the
 * contents of queued folders, through WriteEntry to WriteDatabaseFields. The walk shares one
 * record for all files, so its folder id and FILE_FIELD_DIR bit carry over from one file to the
 * next and must be reset at each folder change. Export and import pass through a byte vector, with
 * the layout checked in full before a record changes.
 */
#include "browser/DatabaseFields.h"

#include "browser/Catalog.h"
#include "browser/CatalogStatement.h"
#include "browser/FileItems.h"
#include "core/CancelToken.h"
#include "core/ErrorCodes.h"
#include "core/SmallFile.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <utility>

namespace {

// The five texts of the page, in the order of the exported file.
constexpr struct {
    // The order of the entries is fixed twice over: it is the order of the texts in the exported
    // file, and entry i is read from column i + 1 of the query in ReadDatabaseFields.
    uint32_t bit;
    const char* CatalogFileRecord::*member;
} kTextFields[] = {
    {FILE_FIELD_AUTHOR, &CatalogFileRecord::author},
    {FILE_FIELD_CAPTION, &CatalogFileRecord::caption},
    {FILE_FIELD_NOTES, &CatalogFileRecord::notes},
    {FILE_FIELD_KEYWORDS, &CatalogFileRecord::keywords},
    {FILE_FIELD_SUBJECT, &CatalogFileRecord::subject},
};

// Allocates length + 1 bytes and ends them with a NUL, so text itself need not be terminated. The
// copy comes from malloc because FreeCatalogFileRecordTexts releases it with free; null means no
// memory.
char* CopyText(const char* text, size_t length) {
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text, length);
        copy[length] = 0;
    }
    return copy;
}

// The name part of a path: the text after its last '/'.
const char* NamePart(const char* path) {
    // Without a '/' the result is null, and for "/a/b/" it is an empty string. WriteDatabaseFields
    // refuses both as ERROR_INVALID_NAME.
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : nullptr;
}

// Lowest byte first, whatever the machine's own order: 0x01020304 is stored as 04 03 02 01. GetU32
// reads the same order.
void PutU32(std::vector<uint8_t>* bytes, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        bytes->push_back(static_cast<uint8_t>(value >> shift));
}

uint32_t GetU32(const uint8_t* p) {
    // Each byte is widened to unsigned before its shift, since a top byte of 0x80 or more shifted
    // by 24 would not fit a signed int. Reading by bytes also lets p sit at an unaligned offset,
    // which happens after a text of odd length.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The state of one apply: the record to write, the folders still to walk and what was seen.
struct ApplyWalk {
    sqlite3* connection = nullptr;
    // One record serves every file of the walk. Its page fields stay the same, while folderId,
    // FILE_FIELD_DIR and FILE_FIELD_BY_PATH change as the walk goes on.
    CatalogFileRecord record = {};
    const CancelToken* cancel = nullptr;
    // Passed to every write so that the prepared insert can be used again; ApplyDatabaseFields
    // finalizes it once the walk is over.
    sqlite3_stmt* keptInsert = nullptr;
    // Folders to walk, with their depth below the selected path that led to them.
    std::deque<std::pair<std::string, int32_t>> queue;
    std::set<std::pair<dev_t, ino_t>> visited;
    // Depth of the folder whose entries are being visited, 0 while the selected paths themselves
    // are visited.
    int32_t depth = 0;
    // The first code other than 0 ends the walk and makes the transaction roll back.
    uint32_t result = 0;
};

bool ApplyCancelled(const ApplyWalk& walk) {
    return walk.cancel != nullptr && walk.cancel->IsCancelled();
}

// Folders are queued once each (by device and inode) and never through a link, so that neither
// a link loop nor a bind mount walks a tree twice.
void QueueFolder(ApplyWalk* walk, const char* path, const struct stat& status) {
    // A selected folder is met at depth 0 and queued with 1, its subfolders are queued with 2, and
    // so on up to the limit. The depth is tested first, so a folder refused for its depth is not
    // marked as visited.
    if (walk->depth >= CATALOG_DEPTH_LIMIT ||
        !walk->visited.emplace(status.st_dev, status.st_ino).second)
        return;
    walk->queue.emplace_back(path, walk->depth + 1);
}

void WriteEntry(ApplyWalk* walk, const char* path) {
    // Asked once per entry, so a cancel takes effect between two files and never in the middle of
    // a row.
    if (ApplyCancelled(*walk)) {
        walk->result = ERR_CANCELLED;
        return;
    }
    struct stat status;
    // lstat describes a link itself rather than its target; with stat, a link to a folder would
    // look like a folder here and be queued.
    if (::lstat(path, &status) != 0)
        return; // gone since it was listed
    if (S_ISDIR(status.st_mode)) {
        QueueFolder(walk, path, status);
        return;
    }
    if (S_ISLNK(status.st_mode)) {
        // Only a link that leads to a folder is left out. A link to a file, or one whose target is
        // missing, goes on and gets a row under its own path.
        struct stat target;
        if (::stat(path, &target) == 0 && S_ISDIR(target.st_mode))
            return; // a link to a folder is not walked
    }
    // A name the catalogue cannot hold as text (stray bytes) cannot have a row.
    if (!IsWellFormedUtf8(path, std::strlen(path)))
        return;
    int64_t rowId = -1;
    // The first file of a folder is written by its full path, which makes WriteDatabaseFields
    // resolve the folder and set FILE_FIELD_DIR with the folder id. The files after it find the
    // bit set and pass just their name, which saves resolving the same folder for each of them.
    if (walk->record.fields & FILE_FIELD_DIR) {
        walk->record.fields &= ~FILE_FIELD_BY_PATH;
        walk->result = WriteDatabaseFields(walk->connection, &walk->keptInsert, &walk->record,
                                           &rowId, NamePart(path));
    } else {
        walk->record.fields |= FILE_FIELD_BY_PATH;
        walk->result =
            WriteDatabaseFields(walk->connection, &walk->keptInsert, &walk->record, &rowId, path);
    }
}

// Returns 1 to go on to the next entry and 0 once the walk holds a failure or a cancel.
int WriteFolderEntry(const char* fullPath, int32_t, const WIN32_FIND_DATA*, void* user) {
    auto* walk = static_cast<ApplyWalk*>(user);
    WriteEntry(walk, fullPath);
    return walk->result == 0 ? 1 : 0;
}

// Visits the selected paths first, which writes files and merely queues folders, then takes
// folders from the front of the queue while their subfolders join at the back. That gives the
// breadth-first order. Paths that are not on a fixed drive are passed over without an error.
uint32_t WalkSelection(ApplyWalk* walk, const char* paths) {
    for (const char* path = paths; *path != 0 && walk->result == 0; path += std::strlen(path) + 1) {
        if (!IsFixedDrivePath(path))
            continue;
        // Selected paths may lie in different folders, so each one has to resolve its own.
        walk->record.fields &= ~FILE_FIELD_DIR;
        walk->depth = 0;
        WriteEntry(walk, path);
    }
    while (walk->result == 0 && !walk->queue.empty()) {
        // The entry is moved out before the pop because the path is needed during the whole
        // enumeration, while new folders are being added to the queue.
        const auto [folder, depth] = std::move(walk->queue.front());
        walk->queue.pop_front();
        if (!IsFixedDrivePath(folder.c_str()))
            continue;
        // Without this the first file here would be written by bare name under the id of the
        // folder walked before.
        walk->record.fields &= ~FILE_FIELD_DIR;
        walk->depth = depth;
        // A folder that cannot be listed (gone, not readable) has nothing to write.
        if (!EnumFolderFiles(folder.c_str(), 0, nullptr, WriteFolderEntry, walk) &&
            walk->result == 0 && GetLastError() == ERROR_NOT_ENOUGH_MEMORY)
            walk->result = ERROR_NOT_ENOUGH_MEMORY;
    }
    return walk->result;
}

} // namespace

// Zero is a possible value for these numbers, so -1 stands for absent; ReadDatabaseFields tests
// data1 against the same -1.
CatalogFileRecord EmptyCatalogFileRecord() {
    CatalogFileRecord record = {};
    record.folderId = -1;
    record.creationTime = record.lastAccessTime = record.lastWriteTime = -1;
    record.type = -1;
    record.data1 = -1;
    return record;
}

// A text is freed only if its bit is set, and the bit is cleared with it, so a second call does
// nothing. The record must own its texts: one filled by NormalizeFieldWildcards shares them with
// its source, or points at a literal, and must not be passed here.
void FreeCatalogFileRecordTexts(CatalogFileRecord* record) {
    if (record == nullptr)
        return;
    if (record->fields & FILE_FIELD_NAME) {
        std::free(const_cast<char*>(record->name));
        record->name = nullptr;
        record->fields &= ~FILE_FIELD_NAME;
    }
    for (const auto& field : kTextFields) {
        if (record->fields & field.bit) {
            std::free(const_cast<char*>(record->*field.member));
            record->*field.member = nullptr;
            record->fields &= ~field.bit;
        }
    }
}

// Resolves the folder, then reads the row by folder id and name. The record's fields are reset
// without freeing anything, so texts it already owns have to be released before the call.
uint32_t ReadDatabaseFields(CatalogFileRecord* record, int64_t* rowId, const char* utf8Path,
                            sqlite3* connection) {
    if (record == nullptr || rowId == nullptr || utf8Path == nullptr || connection == nullptr)
        return ERROR_INVALID_PARAMETER;
    *rowId = -1;
    record->folderId = -1;
    record->fields = 0;
    const char* name = nullptr;
    uint32_t result = FindOrAddFolderPath(&record->folderId, &name, connection, utf8Path, 1, 0, -1);
    if (result != 0)
        return result;
    // The folder id is valid from here on, even if the file turns out to have no row.
    record->fields = FILE_FIELD_DIR;
    CatalogStatement select;
    result =
        select.PrepareKeptBound(connection,
                                "SELECT ROWID,author,caption,notes,keywords,subject,rating,data1 "
                                "FROM qzFileTable WHERE dir = ? AND name = ?",
                                record->folderId, name);
    if (result == 0)
        result = select.ReadFirstRow(ERROR_FILE_NOT_FOUND, [] { return 0u; });
    if (result != 0)
        return result;
    *rowId = select.ColumnInt64(0);
    // Column 0 is the ROWID, so author (i = 0) is column 1 and subject (i = 4) is column 5; the
    // rating follows at 6 and data1 at 7.
    for (size_t i = 0; i < std::size(kTextFields); ++i) {
        int bytes = 0;
        const char* text = select.ColumnText(static_cast<int>(i) + 1, &bytes);
        if (text == nullptr || bytes == 0)
            continue;
        char* copy = CopyText(text, static_cast<size_t>(bytes));
        // Texts copied so far keep their bits, so the caller can still release them with
        // FreeCatalogFileRecordTexts after this failure.
        if (copy == nullptr)
            return ERROR_NOT_ENOUGH_MEMORY;
        record->*kTextFields[i].member = copy;
        record->fields |= kTextFields[i].bit;
    }
    record->rating = static_cast<int32_t>(select.ColumnInt64(6));
    record->fields |= FILE_FIELD_RATING;
    record->data1 = select.ColumnInt64(7);
    if (record->data1 != -1)
        record->fields |= FILE_FIELD_DATA1;
    return 0;
}

uint32_t ReadFileCategoryIds(std::vector<int64_t>* ids, sqlite3* connection, int64_t rowId) {
    if (ids == nullptr || connection == nullptr)
        return ERROR_INVALID_PARAMETER;
    ids->clear();
    CatalogStatement select;
    uint32_t result = select.PrepareKeptBound(
        connection, "SELECT cid FROM qzJoinFileCategory WHERE fid = ?", rowId);
    if (result != 0)
        return result;
    // Growing the vector can throw; the exception is turned into a code here, and ids may then
    // hold the first part of the list.
    try {
        return select.ReadRows([&] {
            ids->push_back(select.ColumnInt64(0));
            return 0u;
        });
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

// Works in two steps: with *rowId at -1 it finds the folder and the row, then it adds or updates
// depending on whether *rowId is still -1. A folder id already in the record (FILE_FIELD_DIR set)
// is used as it stands, even when the name comes as a full path.
uint32_t WriteDatabaseFields(sqlite3* connection, sqlite3_stmt** keptStatement,
                             CatalogFileRecord* record, int64_t* rowId,
                             const char* utf8NameOrPath) {
    if (connection == nullptr || record == nullptr || rowId == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (utf8NameOrPath == nullptr)
        return ERROR_INVALID_NAME;
    const bool byPath = (record->fields & FILE_FIELD_BY_PATH) != 0;
    const char* name = byPath ? NamePart(utf8NameOrPath) : utf8NameOrPath;
    if (name == nullptr || name[0] == 0)
        return ERROR_INVALID_NAME;
    if (*rowId == -1) {
        if (!(record->fields & FILE_FIELD_DIR)) {
            // A bare name says nothing about its folder, so without a folder id in the record
            // there is no place to look or to add.
            if (!byPath)
                return ERROR_INVALID_NAME;
            const char* namePart = nullptr;
            record->folderId = -1;
            const uint32_t result = FindOrAddFolderPath(&record->folderId, &namePart, connection,
                                                        utf8NameOrPath, 1, 1, -1);
            if (result != 0)
                return result;
            record->fields |= FILE_FIELD_DIR;
        }
        const uint32_t found = FindFileRecord(rowId, connection, name, record->folderId);
        // A missing row is no failure here; it leads to the insert below. Any other code ends the
        // write.
        if (found != 0 && found != ERROR_FILE_NOT_FOUND)
            return found;
    }
    // Taken after the folder was resolved, so it includes FILE_FIELD_DIR. FILE_FIELD_BY_PATH only
    // tells this function how to read its argument, so it is hidden from the record functions and
    // put back afterwards.
    const uint32_t savedFields = record->fields;
    record->fields &= ~FILE_FIELD_BY_PATH;
    uint32_t result;
    if (*rowId == -1) {
        // The name is lent to the record for the insert alone. Leaving it there would lose the
        // record's own text and keep a pointer into the caller's string.
        const char* savedName = record->name;
        record->name = name;
        result = AddFileRecord(rowId, keptStatement, connection, record);
        record->name = savedName;
    } else {
        result = UpdateFileRecord(connection, record, name);
    }
    record->fields = savedFields | (record->fields & FILE_FIELD_DIR);
    return result;
}

// For example, author "*" loses its bit and is not written, caption "**" is written as "*", and
// "a*" stays as it is. An empty text keeps its bit.
void NormalizeFieldWildcards(CatalogFileRecord* out, const CatalogFileRecord* in) {
    if (out == nullptr || in == nullptr)
        return;
    *out = *in;
    for (const auto& field : kTextFields) {
        const char* text = out->*field.member;
        if (!(out->fields & field.bit) || text == nullptr)
            continue;
        if (std::strcmp(text, "*") == 0)
            out->fields &= ~field.bit;
        else if (std::strcmp(text, "**") == 0)
            out->*field.member = "*";
    }
}

uint32_t ApplyDatabaseFields(sqlite3* connection, const CatalogFileRecord* record,
                             const char* paths, const CancelToken* cancel) {
    if (connection == nullptr || record == nullptr || paths == nullptr)
        return 0;
    ApplyWalk walk;
    walk.connection = connection;
    walk.cancel = cancel;
    NormalizeFieldWildcards(&walk.record, record);
    // Tested after the wildcards are resolved: a page whose only present fields are texts of "*"
    // has nothing left to write, and no transaction is begun.
    if ((walk.record.fields & FILE_FIELD_PAGE_VALUES) == 0)
        return 0;
    CatalogTransaction transaction(connection);
    if (transaction.BeginResult() != 0)
        return transaction.BeginResult();
    // Drops bits such as a name or folder that the caller's record may carry; they belong to one
    // file and would be wrong for the others.
    walk.record.fields &= FILE_FIELD_PAGE_VALUES;
    walk.record.folderId = -1;
    uint32_t result;
    // Caught here so that an exception still reaches the finalize and the end of the transaction
    // below.
    try {
        result = WalkSelection(&walk, paths);
    } catch (const std::bad_alloc&) {
        result = ERROR_NOT_ENOUGH_MEMORY;
    }
    // The kept insert must not outlive the lock.
    sqlite3_finalize(walk.keptInsert);
    return transaction.End(result);
}

// The size is not known until the texts are in, so its four bytes are first written as 0 and
// filled in at the end. Absent fields still take their place with a length or flag of 0, which
// keeps the layout fixed.
std::vector<uint8_t> BuildCatalogFieldsFile(const CatalogFileRecord& record) {
    std::vector<uint8_t> bytes;
    PutU32(&bytes, 0);
    PutU32(&bytes, CATALOG_FIELDS_FILE_VERSION);
    for (const auto& field : kTextFields) {
        const char* text = (record.fields & field.bit) ? record.*field.member : nullptr;
        const size_t length = text != nullptr ? std::strlen(text) : 0;
        PutU32(&bytes, static_cast<uint32_t>(length));
        bytes.insert(bytes.end(), text, text + length);
    }
    PutU32(&bytes, (record.fields & FILE_FIELD_RATING) ? 1 : 0);
    PutU32(&bytes, static_cast<uint32_t>(record.rating));
    PutU32(&bytes, (record.fields & FILE_FIELD_DATA1) ? 1 : 0);
    PutU32(&bytes, static_cast<uint32_t>(record.data1));
    PutU32(&bytes, static_cast<uint32_t>(static_cast<uint64_t>(record.data1) >> 32));
    // With no texts the file has 8 + 5 * 4 + 20 = 48 bytes, so it begins 30 00 00 00; an author of
    // "Ann" makes it 51.
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(size >> (8 * i));
    return bytes;
}

// Runs in three stages: check the layout, copy the texts, then change the record. Every return of
// false comes before the third stage.
bool ParseCatalogFieldsFile(const uint8_t* data, size_t size, CatalogFileRecord* record) {
    if (data == nullptr || record == nullptr || size < 8 || GetU32(data) != size)
        return false;
    // The whole layout is checked before anything of the record changes.
    size_t textOffsets[std::size(kTextFields)];
    size_t offset = 8;
    for (size_t& textOffset : textOffsets) {
        // The room left is compared by subtraction, as offset never exceeds size, so a huge length
        // cannot wrap a sum. In a file of 48 bytes the first length stands at 8, leaving 40 bytes,
        // so it may be at most 36.
        if (size - offset < 4 || GetU32(data + offset) > size - offset - 4)
            return false;
        textOffset = offset;
        offset += 4 + GetU32(data + offset);
    }
    // Exactly five u32 values must remain: rating flag, rating, date flag, and the low and high
    // halves of the date. Extra bytes are refused as well as missing ones.
    if (size - offset != 20)
        return false;
    // Held apart from the record until all copies exist, so that running out of memory can undo
    // them and leave the old texts in place.
    char* texts[std::size(kTextFields)] = {};
    for (size_t i = 0; i < std::size(kTextFields); ++i) {
        // A NUL ends a text, as it ends the text the page shows and the catalogue stores: what
        // follows it would be lost at the next export, and a text empty up to it is no text.
        const auto* text = reinterpret_cast<const char*>(data + textOffsets[i] + 4);
        // A stored length of 5 holding "ab", a NUL and "cd" gives 2.
        const size_t length = strnlen(text, GetU32(data + textOffsets[i]));
        if (length == 0)
            continue;
        texts[i] = CopyText(text, length);
        if (texts[i] == nullptr) {
            for (char* text : texts)
                std::free(text);
            return false;
        }
    }
    // This also releases a name the record owns, and nothing in the file replaces it.
    FreeCatalogFileRecordTexts(record);
    for (size_t i = 0; i < std::size(kTextFields); ++i) {
        if (texts[i] == nullptr)
            continue;
        record->*kTextFields[i].member = texts[i];
        record->fields |= kTextFields[i].bit;
    }
    const uint8_t* tail = data + offset;
    record->rating = static_cast<int32_t>(GetU32(tail + 4));
    if (GetU32(tail) == 1) {
        record->rating = record->rating < 0 ? 0 : record->rating > 5 ? 5 : record->rating;
        record->fields |= FILE_FIELD_RATING;
    }
    // Any flag other than 1 leaves the record's data1 and its bit as they were.
    if (GetU32(tail + 8) == 1) {
        // Low half first, as BuildCatalogFieldsFile writes it: halves 0 and 1 give 4294967296.
        record->data1 = static_cast<int64_t>(static_cast<uint64_t>(GetU32(tail + 12)) |
                                             static_cast<uint64_t>(GetU32(tail + 16)) << 32);
        record->fields |= FILE_FIELD_DATA1;
    }
    return true;
}

uint32_t ExportCatalogFields(const char* path, const CatalogFileRecord& record) {
    const std::vector<uint8_t> bytes = BuildCatalogFieldsFile(record);
    return WriteSmallFile(path, bytes.data(), bytes.size());
}

uint32_t ImportCatalogFields(const char* path, CatalogFileRecord* record) {
    std::vector<uint8_t> bytes;
    const uint32_t result = ReadSmallFile(path, &bytes);
    if (result != 0)
        return result;
    // The parser gives one answer for a damaged layout and for lack of memory, so both come out as
    // ERROR_INVALID_DATA.
    return ParseCatalogFieldsFile(bytes.data(), bytes.size(), record) ? 0 : ERROR_INVALID_DATA;
}
