// A prepared statement of the catalogue, finalized on every way out of the operation that made
// it. Values are bound to its "?" parameters; texts and blobs without a copy, so the caller keeps
// them alive until the statement has been stepped.
#pragma once

#include "browser/Catalog.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// True for well-formed UTF-8 as Unicode defines it: no stray continuation bytes, no cut
// sequences, no overlong forms, no surrogates, nothing above U+10FFFF.
[[nodiscard]] bool IsWellFormedUtf8(const char* text, size_t length);

// Lends the connection's kept statement for a fixed text of the program, preparing it on first
// use; 0 or the engine's code. Every statement lent goes back through ReturnKeptCatalogStatement,
// which resets it, clears its values and answers what the reset answered (a failed step's code).
// CloseCatalog ends the connection's kept statements.
[[nodiscard]] uint32_t LendKeptCatalogStatement(sqlite3* connection, const char* sql,
                                                sqlite3_stmt** statement);
int ReturnKeptCatalogStatement(sqlite3_stmt* statement);

class CatalogStatement {
public:
    CatalogStatement() = default;
    ~CatalogStatement() { (void)End(); } // the step's code was read where it mattered
    CatalogStatement(const CatalogStatement&) = delete;
    CatalogStatement& operator=(const CatalogStatement&) = delete;

    [[nodiscard]] uint32_t Prepare(sqlite3* connection, const char* sql) {
        (void)End(); // a statement given up for another
        return CatalogError(sqlite3_prepare_v2(connection, sql, -1, &m_statement, nullptr));
    }

    // Prepare for a statement run on every selection or lookup: the connection's kept statement
    // for the text, parsed once per connection.
    [[nodiscard]] uint32_t PrepareKept(sqlite3* connection, const char* sql) {
        (void)End(); // a statement given up for another
        uint32_t result = LendKeptCatalogStatement(connection, sql, &m_statement);
        m_kept = result == 0;
        return result;
    }

    template <typename... Values>
    [[nodiscard]] uint32_t PrepareKeptBound(sqlite3* connection, const char* sql,
                                            const Values&... values) {
        uint32_t result = PrepareKept(connection, sql);
        return result != 0 ? result : BindAll(values...);
    }

    // Prepare, then BindAll: the first failure's code, or 0.
    template <typename... Values>
    [[nodiscard]] uint32_t PrepareBound(sqlite3* connection, const char* sql,
                                        const Values&... values) {
        uint32_t result = Prepare(connection, sql);
        return result != 0 ? result : BindAll(values...);
    }

    sqlite3_stmt* get() const { return m_statement; }

    // Ends the statement now. The engine keeps a failed step's code until here, so this is the
    // result of a statement that was stepped once.
    [[nodiscard]] uint32_t Finalize() { return CatalogError(End()); }

    [[nodiscard]] uint32_t BindInt64(int index, int64_t value) {
        return CatalogError(sqlite3_bind_int64(m_statement, index, value));
    }
    [[nodiscard]] uint32_t BindInt(int index, int32_t value) {
        return CatalogError(sqlite3_bind_int(m_statement, index, value));
    }
    [[nodiscard]] uint32_t BindText(int index, const char* text) {
        return CatalogError(sqlite3_bind_text(m_statement, index, text, -1, SQLITE_STATIC));
    }
    [[nodiscard]] uint32_t BindText(int index, const char* text, size_t length) {
        return CatalogError(
            sqlite3_bind_text64(m_statement, index, text, length, SQLITE_STATIC, SQLITE_UTF8));
    }

    // SQLITE_ROW, SQLITE_DONE or the engine's error code.
    [[nodiscard]] int Step() { return sqlite3_step(m_statement); }

    // Steps a statement that changes rows, then resets it so that it can be bound and run again.
    [[nodiscard]] uint32_t Run() {
        int rc = sqlite3_step(m_statement);
        sqlite3_reset(m_statement);
        return rc == SQLITE_DONE || rc == SQLITE_ROW ? 0 : CatalogError(rc);
    }

    [[nodiscard]] uint32_t Reset() { return CatalogError(sqlite3_reset(m_statement)); }

    // Steps the bound statement through its rows, at most `limit` of them, handing each to `row`,
    // which answers 0 to read on or a code that ends the walk with it. 0 once the rows ran out or
    // the limit was met, `none` when there was no row at all, or the engine's code of a failed
    // step (a busy or damaged file must not read as the end of the rows).
    template <typename Row>
    [[nodiscard]] uint32_t ReadRows(Row&& row, uint32_t none = 0, size_t limit = SIZE_MAX) {
        size_t count = 0;
        int rc = SQLITE_DONE;
        while (count < limit && (rc = Step()) == SQLITE_ROW) {
            ++count;
            const uint32_t result = row();
            if (result != 0)
                return result;
        }
        if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            return CatalogError(rc);
        return count == 0 ? none : 0;
    }

    // A lookup's one row: `row` reads it, and `none` answers when there is none. The statement
    // stays on the row until it is reset or ended, for a caller that reads it afterwards.
    template <typename Row> [[nodiscard]] uint32_t ReadFirstRow(uint32_t none, Row&& row) {
        return ReadRows(row, none, 1);
    }

    // Resets the statement and binds new values to its parameters, for the next round of steps.
    template <typename... Values> uint32_t Rebind(const Values&... values) {
        sqlite3_reset(m_statement);
        return BindAll(values...);
    }

    // Binds the values and runs the statement as Run does.
    template <typename... Values> uint32_t RunWith(const Values&... values) {
        uint32_t result = BindAll(values...);
        return result != 0 ? result : Run();
    }

    // Binds the arguments to parameters 1, 2, ... in order; the first failure's code.
    template <typename... Values> uint32_t BindAll(const Values&... values) {
        int index = 0;
        uint32_t result = 0;
        ((result = result != 0 ? result : BindValue(++index, values)), ...);
        return result;
    }

    int64_t ColumnInt64(int column) const { return sqlite3_column_int64(m_statement, column); }

    // The column's text, or null when it holds no text or a NUL inside its bytes (a text that
    // would read shorter than it is stored is damaged). *bytes gets its length.
    const char* ColumnText(int column, int* bytes) const {
        auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
        int length = sqlite3_column_bytes(m_statement, column);
        if (text == nullptr || std::strlen(text) != static_cast<size_t>(length))
            return nullptr;
        if (bytes != nullptr)
            *bytes = length;
        return text;
    }

private:
    // Finalizes the statement, or gives a kept one back; the engine's code of its last step.
    int End() {
        const int rc =
            m_kept ? ReturnKeptCatalogStatement(m_statement) : sqlite3_finalize(m_statement);
        m_statement = nullptr;
        m_kept = false;
        return rc;
    }

    [[nodiscard]] uint32_t BindValue(int index, int64_t value) { return BindInt64(index, value); }
    [[nodiscard]] uint32_t BindValue(int index, int32_t value) { return BindInt(index, value); }
    [[nodiscard]] uint32_t BindValue(int index, const char* text) { return BindText(index, text); }
    [[nodiscard]] uint32_t BindValue(int index, std::string_view text) {
        return BindText(index, text.data(), text.size());
    }

    sqlite3_stmt* m_statement = nullptr;
    bool m_kept = false;
};

// Prepares one statement, binds the values to its parameters in order, steps it once and ends
// it: the code of the first failure, or 0.
template <typename... Values>
[[nodiscard]] uint32_t ExecuteCatalogStatement(sqlite3* connection, const char* sql,
                                               const Values&... values) {
    CatalogStatement statement;
    uint32_t result = statement.PrepareBound(connection, sql, values...);
    if (result != 0)
        return result;
    (void)statement.Step(); // the finalize answers what the step did
    return statement.Finalize();
}
