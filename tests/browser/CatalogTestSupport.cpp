/*
 * Gives each catalogue test a new database and turns what it holds into text that tests can
 * compare. SetUp installs the test string source before the catalogue is opened, then holds
 * CATALOG_LOCK for the whole test body; TearDown undoes these steps in reverse order. Rows, Row
 * and Exec all end in QueryRows, so a failing statement fails the test. PlainCopy and
 * RunSqliteTool form a second way to read: the copy gets a header the tool accepts, and the tool
 * then reads the file without the test's connection.
 */
#include "tests/browser/CatalogTestSupport.h"

#include "core/AppServices.h"
#include "resources/ResourceIds.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

const char* TestStringSource(uint32_t id) {
    // Static, so the pointer from c_str() stays valid after the return. The alphabet repeats:
    // index 26 is 'a' again and the last, 299, is 'n'.
    static const std::string longText = [] {
        std::string text;
        for (int i = 0; i < 300; ++i)
            text += static_cast<char>('a' + i % 26);
        return text;
    }();
    if (id == IDS_DEFAULT_CATEGORY_NAMES)
        return kTestDefaultCategories;
    if (id == kTestLongStringId)
        return longText.c_str();
    return nullptr;
}

void CatalogTest::SetUp() {
    SetAppStringSource(TestStringSource);
    m_path = UniqueTestPath(".dbf");
    ASSERT_EQ(OpenCatalog(&m_db, m_path.c_str()), 0u);
    EnterCriticalSection(&CATALOG_LOCK);
}

void CatalogTest::TearDown() {
    LeaveCriticalSection(&CATALOG_LOCK);
    CloseCatalog(m_db);
    SetAppStringSource(nullptr);
}

std::vector<std::string> QueryRows(sqlite3* db, const std::string& sql) {
    std::vector<std::string> rows;
    char* error = nullptr;
    auto collect = [](void* out, int columns, char** values, char**) {
        std::string row;
        for (int i = 0; i < columns; ++i) {
            if (i > 0)
                row += '|';
            row += values[i] != nullptr ? values[i] : "NULL";
        }
        static_cast<std::vector<std::string>*>(out)->push_back(row);
        // Zero tells sqlite3_exec to go on; any other value would end the query with SQLITE_ABORT.
        return 0;
    };
    int rc = sqlite3_exec(db, sql.c_str(), collect, &rows, &error);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (error != nullptr ? error : "");
    sqlite3_free(error);
    return rows;
}

std::vector<std::string> CatalogTest::Rows(const std::string& sql) const {
    return QueryRows(m_db, sql);
}

std::string CatalogTest::Row(const std::string& sql) const {
    std::vector<std::string> rows = Rows(sql);
    // A second row fails the test but does not stop it; the first row is still returned.
    EXPECT_LE(rows.size(), 1u) << sql;
    return rows.empty() ? std::string() : rows[0];
}

void CatalogTest::Exec(const std::string& sql) const {
    Rows(sql);
}

int64_t CatalogTest::AddFolderRow(int64_t parent, const std::string& name) const {
    sqlite3_stmt* insert = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(m_db, "INSERT INTO qzPathTable (pid,name) VALUES (?,?)", -1,
                                 &insert, nullptr),
              SQLITE_OK);
    sqlite3_bind_int64(insert, 1, parent);
    sqlite3_bind_text(insert, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_finalize(insert);
    // The connection keeps only its latest insert, so this must be read before anything else is
    // inserted.
    return sqlite3_last_insert_rowid(m_db);
}

int64_t CatalogTest::AddFile(int64_t folder, const char* name) const {
    CatalogFileRecord record{};
    record.fields = FILE_FIELD_DIR | FILE_FIELD_NAME;
    record.folderId = folder;
    record.name = name;
    int64_t rowId = -1;
    EXPECT_EQ(AddFileRecord(&rowId, nullptr, m_db, &record), 0u) << name;
    return rowId;
}

void CatalogTest::Link(int64_t category, int64_t file) const {
    Exec("INSERT INTO qzJoinFileCategory (cid,fid) VALUES (" + std::to_string(category) + "," +
         std::to_string(file) + ")");
}

std::string PlainCopy(const std::string& catalog) {
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(catalog, bytes)) << catalog;
    // The literal has 15 characters, and the length of 16 takes in its closing NUL. Without that
    // NUL, every byte after the header would move down by one. A file shorter than 16 bytes is
    // copied unchanged.
    if (bytes.size() >= 16)
        bytes.replace(0, 16, std::string("SQLite format 3", 16));
    std::string copy = UniqueTestPath(".sqlite");
    EXPECT_TRUE(WriteWholeFile(copy, bytes));
    return copy;
}

int RunSqliteTool(const std::string& file, const std::string& sql, std::string& output) {
    ToolRun run = RunProgram({tool::kSqlite, "-batch", file, sql}, ErrorOutput::Merged);
    output = run.out;
    return run.status;
}

std::string PathList(const std::vector<std::string>& paths) {
    std::string list;
    for (const std::string& path : paths) {
        list += path;
        list += '\0';
    }
    // {"/a", "/b"} becomes "/a\0/b\0\0"; an empty list becomes a single NUL.
    list += '\0';
    return list;
}

std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}
