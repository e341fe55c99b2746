// Shared pieces of the catalogue tests: a string table with the default categories, a fixture
// with a new catalogue, SQL read-back helpers and the sqlite3 tool as the plain engine.
#pragma once

#include "browser/Catalog.h"
#include "browser/CatalogRecords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// The default category lines of the tests' string table.
constexpr const char* kTestDefaultCategories = "Family\nFriends\nHolidays\nNature\n";
// A string id of the tests' table whose text is 300 characters long.
constexpr uint32_t kTestLongStringId = 60001;

// The tests' string table: kTestDefaultCategories for IDS_DEFAULT_CATEGORY_NAMES, 300 characters
// for kTestLongStringId, none for any other id.
const char* TestStringSource(uint32_t id);

class CatalogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Each row of a query on the test's connection: its columns joined by '|', NULL as "NULL".
    std::vector<std::string> Rows(const std::string& sql) const;
    // The only row of a query; "" when there is none.
    std::string Row(const std::string& sql) const;
    // Runs SQL that must succeed.
    void Exec(const std::string& sql) const;
    // A folder row added with SQL below parent; its ROWID.
    int64_t AddFolderRow(int64_t parent, const std::string& name) const;
    // A file row added through AddFileRecord with the folder and name alone; its ROWID.
    int64_t AddFile(int64_t folder, const char* name) const;
    // A link of a file row to a category row.
    void Link(int64_t category, int64_t file) const;

    std::string m_path;
    sqlite3* m_db = nullptr;
};

std::vector<std::string> QueryRows(sqlite3* db, const std::string& sql);

// A copy of a catalogue file whose first 16 bytes are SQLite's own header string again, so that
// a plain engine reads it.
std::string PlainCopy(const std::string& catalog);

// Runs the sqlite3 tool on a file with one SQL text; its exit status, with standard output and
// error in output.
int RunSqliteTool(const std::string& file, const std::string& sql, std::string& output);

// A double-NUL list of paths: each path and its NUL, then one more NUL.
std::string PathList(const std::vector<std::string>& paths);

// The lines of a text that are not empty, sorted.
std::vector<std::string> SortedLines(const std::string& text);
