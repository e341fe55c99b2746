// The descriptive catalogue fields of one file (author, caption, notes, keywords, subject,
// rating and date) as the database page reads, writes, applies, exports and imports them.
// Callers hold CATALOG_LOCK around every function that takes a connection.
#pragma once

#include "browser/CatalogRecords.h"

#include <sqlite3.h>

#include <cstdint>
#include <vector>

class CancelToken;

// The seven fields the page edits.
constexpr uint32_t FILE_FIELD_PAGE_VALUES =
    FILE_FIELD_AUTHOR | FILE_FIELD_CAPTION | FILE_FIELD_NOTES | FILE_FIELD_KEYWORDS |
    FILE_FIELD_SUBJECT | FILE_FIELD_RATING | FILE_FIELD_DATA1;

// A record with nothing present: folder -1, numbers at their absent values.
CatalogFileRecord EmptyCatalogFileRecord();

// Frees the name, author, caption, notes, keywords and subject texts that are present (heap
// copies the record owns) and clears their bits.
void FreeCatalogFileRecordTexts(CatalogFileRecord* record);

// Reads the page's fields of the file's row. The row id and folder id start at -1; the folder
// is looked up without adding anything. Texts are heap copies, present only when not empty;
// the rating is always present, the date unless it is -1. 0; ERROR_FILE_NOT_FOUND when the
// catalogue has no row for the file (or no folder row); a catalogue code; ERROR_NOT_ENOUGH_MEMORY
// without memory.
[[nodiscard]] uint32_t ReadDatabaseFields(CatalogFileRecord* record, int64_t* rowId,
                                          const char* utf8Path, sqlite3* connection);

// The ids of the categories linked to the file row, in the catalogue's order. 0,
// ERROR_NOT_ENOUGH_MEMORY or ERR_SQLITE_BASE + code.
[[nodiscard]] uint32_t ReadFileCategoryIds(std::vector<int64_t>* ids, sqlite3* connection,
                                           int64_t rowId);

// Writes the record's present fields into the row of the named file, adding the row (and with
// FILE_FIELD_BY_PATH its folder rows) when there is none. With FILE_FIELD_BY_PATH the text is
// the full path, else the bare name in the record's folder. *rowId -1 asks for a look-up.
// 0, ERROR_INVALID_NAME without a file name, or the catalogue layer's code.
[[nodiscard]] uint32_t WriteDatabaseFields(sqlite3* connection, sqlite3_stmt** keptStatement,
                                           CatalogFileRecord* record, int64_t* rowId,
                                           const char* utf8NameOrPath);

// Copies in to out; of the five texts, "*" leaves the field out (its bit cleared) and "**" is
// a literal "*". The copy shares the texts of in.
void NormalizeFieldWildcards(CatalogFileRecord* out, const CatalogFileRecord* in);

// Writes the record's present page fields into the rows of every file named by paths (a list
// of NUL-terminated paths ended by an empty one) and of every file below each named folder
// (breadth first, no folder links followed), on fixed drives only, in one transaction: a failure
// or a set cancel token rolls everything back (ERR_CANCELLED for a cancel). 0 also when there is
// nothing to write.
[[nodiscard]] uint32_t ApplyDatabaseFields(sqlite3* connection, const CatalogFileRecord* record,
                                           const char* paths, const CancelToken* cancel);

// The exported-fields file: total size and version 1, then author, caption, notes, keywords and
// subject (u32 length, UTF-8 bytes), the rating flag and value, the date flag and FILETIME.
constexpr uint32_t CATALOG_FIELDS_FILE_VERSION = 1;

std::vector<uint8_t> BuildCatalogFieldsFile(const CatalogFileRecord& record);

// Checks the whole file before anything changes; false for a file that fails the check (record
// untouched). Else the record's texts are freed and replaced: each non-empty text (cut at a NUL)
// becomes a present heap copy. The rating (brought into 0 to 5) and the date replace the record's
// only when their flags say present. false also without memory.
[[nodiscard]] bool ParseCatalogFieldsFile(const uint8_t* data, size_t size,
                                          CatalogFileRecord* record);

// The file forms: 0 or a system error code (ERROR_INVALID_DATA, ERROR_INVALID_DATA, for a damaged
// file).
[[nodiscard]] uint32_t ExportCatalogFields(const char* path, const CatalogFileRecord& record);
[[nodiscard]] uint32_t ImportCatalogFields(const char* path, CatalogFileRecord* record);
