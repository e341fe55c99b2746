// The catalogue database: one SQLite file per user ("orvalix.dbf" in the per-user data folder)
// holding folders, files with their descriptive fields, ratings and thumbnails, a tree of
// categories and the links between files and categories. This file owns opening and closing,
// the schema, the one lock of the connection, the text conversions and the engine's codes.
//
// Rules for every user of the connection:
// - hold CATALOG_LOCK around every statement and around a whole "BEGIN TRANSACTION" ...
//   "COMMIT TRANSACTION" / "ROLLBACK TRANSACTION" group;
// - bind every value (names and ROWIDs included) to a "?" parameter: statement texts are fixed
//   texts of the program, never built from data;
// - texts in the catalogue are UTF-8; ROWID -1 means no row, or the root.
#pragma once

#include "platform/win32/WinSync.h"
#include "platform/win32/WinTypes.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>

// The one lock of the catalogue connection, for every thread and subsystem, taken before any
// lock of a worker's own record. Re-entrant: its holders pump window messages while they hold
// it, and a handler that runs then may take it again. It exists for the whole process, so a
// thread can never enter a lock that a close has deleted.
extern CRITICAL_SECTION CATALOG_LOCK;

// The 16 bytes that stand at the start of a catalogue file in place of SQLite's own header
// string; a file without them is not a catalogue, and a catalogue is not a plain SQLite file.
constexpr char CATALOG_HEADER_STRING[16] = "orvalix dbf 1.0";

// The file name of the catalogue in the per-user data folder, and that folder.
constexpr const char* CATALOG_FILE_NAME = "orvalix.dbf";
constexpr const char* CATALOG_DATA_FOLDER = "Tessaro/Orvalix";

// ERR_SQLITE_BASE plus the engine's result code; 0 for SQLITE_OK.
[[nodiscard]] uint32_t CatalogError(int sqliteResult);

// Opens the catalogue file (null: "orvalix.dbf" in the per-user data folder, whose folder is made
// on demand), creating it with its header string, schema and default categories when it does not
// exist or is empty. An existing file is not read: a file that is not a catalogue shows itself
// at the first statement, which fails with ERR_SQLITE_BASE + 26. On success the handle is
// stored; on failure *connection is left as it was and a file made by this call is deleted.
[[nodiscard]] uint32_t OpenCatalog(sqlite3** connection, const char* fileName);

// Closes the connection (none: nothing) inside CATALOG_LOCK.
void CloseCatalog(sqlite3* connection);

// Prepares, steps once and finalizes a statement without parameters or wanted rows ("BEGIN
// TRANSACTION", "COMMIT TRANSACTION", "ROLLBACK TRANSACTION"...). 0 or ERR_SQLITE_BASE + code.
[[nodiscard]] uint32_t ExecCatalogSql(sqlite3* connection, const char* sql);

// One transaction of the catalogue under CATALOG_LOCK, held from construction to destruction:
// End commits after a success and rolls back after a failure; a transaction never ended is
// rolled back. Every writer of the catalogue groups its statements with one.
class CatalogTransaction {
public:
    explicit CatalogTransaction(sqlite3* connection);
    ~CatalogTransaction();
    CatalogTransaction(const CatalogTransaction&) = delete;
    CatalogTransaction& operator=(const CatalogTransaction&) = delete;

    // 0 when the transaction began (ERROR_INVALID_PARAMETER without a connection).
    [[nodiscard]] uint32_t BeginResult() const { return m_result; }
    // Commits after a success (result 0) and answers the commit's code, rolling back when the
    // commit failed; rolls back otherwise and answers result. Without a transaction: result, or
    // the reason it never began.
    [[nodiscard]] uint32_t End(uint32_t result);

private:
    sqlite3* m_connection;
    uint32_t m_result;
    bool m_open;
};

// One read transaction of the catalogue under CATALOG_LOCK, held from construction to
// destruction: the reads grouped in it take the file's lock once, not once per statement, and
// all see the same state of the catalogue. Inside a transaction that is already open it adds
// nothing; a read transaction that could not begin leaves each read to its own.
class CatalogReadTransaction {
public:
    explicit CatalogReadTransaction(sqlite3* connection);
    ~CatalogReadTransaction();
    CatalogReadTransaction(const CatalogReadTransaction&) = delete;
    CatalogReadTransaction& operator=(const CatalogReadTransaction&) = delete;

private:
    sqlite3* m_connection;
    bool m_open = false;
};

// Writes text as an SQL string literal: a quote, the text with each quote doubled, a quote and
// a NUL. 1 when all of it fits in capacity bytes, else 0 (the buffer's contents are then
// undefined). The catalogue's own statements never use it: they bind their values.
[[nodiscard]] int QuoteSqlString(char* buffer, int capacity, const char* text);

// Scratch space of the text conversions, all zero when new. The buffer only grows; a conversion's
// result is the buffer itself, valid until the next conversion through the same record.
struct TextConvertBuffer {
    char* text;
    size_t capacity;
};

// Text of the system code page to the catalogue's UTF-8. The system code page is UTF-8 here, so
// the text is checked and copied: a text that is not well-formed UTF-8 (a file name of stray
// bytes, an overlong or surrogate form) is refused with null rather than stored, so that every
// text in the catalogue converts back exactly. Null also when no memory is left or for no text.
const char* AnsiToUtf8(TextConvertBuffer* buffer, const char* text);

// UTF-8 of the catalogue to the system code page, with the same check: null for a damaged text,
// for no memory and for no text.
const char* Utf8ToAnsi(TextConvertBuffer* buffer, const char* text);

void FreeTextConvertBuffer(TextConvertBuffer* buffer);

// The program string id in UTF-8, whole at any length; an empty text when the string does not
// exist; null when no memory is left.
const char* LoadStringUtf8(TextConvertBuffer* buffer, UINT id);

// 1 when the path lies on a fixed local disk (not removable, optical, network or RAM), else 0;
// 0 for no path and for relative paths. Callers ask it before offering catalogue fields,
// ratings and categories. The answer is kept per volume for the run.
[[nodiscard]] int IsFixedDrivePath(const char* path);
