#include "browser/Catalog.h"

#include "browser/CatalogRecords.h"
#include "browser/CatalogStatement.h"
#include "core/AppServices.h"
#include "core/ErrorCodes.h"
#include "tests/browser/CatalogTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {
namespace catalog_test {

constexpr uint32_t kNotADatabase = ERR_SQLITE_BASE + SQLITE_NOTADB;

const char* const kExpectedSchema[] = {
    "table|qzPathTable|CREATE TABLE qzPathTable (pid INTEGER,name TEXT)",
    "table|qzFileTable|CREATE TABLE qzFileTable (dir INTEGER,name TEXT,author TEXT,caption "
    "TEXT,notes TEXT,keywords TEXT,subject TEXT,creation_time INTEGER,lastaccess_time "
    "INTEGER,lastwrite_time INTEGER,size INTEGER,attributes INTEGER,checksum INTEGER,rating "
    "INTEGER,type INTEGER,data1 INTEGER,data2 INTEGER,data3 INTEGER,data4 INTEGER,thumbnail "
    "BLOB)",
    "table|qzCategory|CREATE TABLE qzCategory (pid INTEGER,icon INTEGER,name TEXT)",
    "table|qzJoinFileCategory|CREATE TABLE qzJoinFileCategory (cid INTEGER,fid INTEGER)",
    "index|qzPathTable_Idx|CREATE INDEX qzPathTable_Idx ON qzPathTable (pid,name)",
    "index|qzFileTable_Idx|CREATE INDEX qzFileTable_Idx ON qzFileTable (dir,name)",
    "index|qzCategory_Idx|CREATE INDEX qzCategory_Idx ON qzCategory (pid,name)",
    "index|qzJoinFileCategory_Idx|CREATE INDEX qzJoinFileCategory_Idx ON qzJoinFileCategory "
    "(cid,fid)",
};

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

class StringSourceScope {
public:
    explicit StringSourceScope(AppStringSource source) { SetAppStringSource(source); }
    ~StringSourceScope() { SetAppStringSource(nullptr); }
};

// The first run makes the data folder and a complete catalogue; a plain engine refuses the file
// and reads its copy with the standard header; the next run opens it without touching it and
// finds what the first run stored.
TEST(CatalogFileTest, FirstRunCreatesCatalogueThatLaterRunsReopen) {
    StringSourceScope strings(TestStringSource);
    const std::string folder = std::string(std::getenv("XDG_DATA_HOME")) + "/Tessaro/Orvalix";
    const std::string path = folder + "/orvalix.dbf";
    ASSERT_FALSE(Exists(folder));

    sqlite3* db = nullptr;
    ASSERT_EQ(OpenCatalog(&db, nullptr), 0u);
    ASSERT_NE(db, nullptr);
    {
        CriticalSectionLock lock(&CATALOG_LOCK);
        CatalogFileRecord record{};
        record.fields = FILE_FIELD_BY_PATH | FILE_FIELD_NAME | FILE_FIELD_AUTHOR;
        record.name = "/photos/2007/a.jpg";
        record.author = "Ann";
        ASSERT_EQ(ExecCatalogSql(db, "BEGIN TRANSACTION"), 0u);
        ASSERT_EQ(AddFileRecord(nullptr, nullptr, db, &record), 0u);
        ASSERT_EQ(ExecCatalogSql(db, "COMMIT TRANSACTION"), 0u);
    }
    CloseCatalog(db);

    std::string bytes = FileBytes(path);
    ASSERT_GE(bytes.size(), 100u);
    EXPECT_EQ(bytes.substr(0, 16), std::string("orvalix dbf 1.0\0", 16));
    EXPECT_EQ(bytes[18], 1); // the rest of the header is the standard format's
    EXPECT_EQ(bytes[19], 1);

    std::string output;
    EXPECT_NE(RunSqliteTool(path, "SELECT count(*) FROM sqlite_master", output), 0);
    EXPECT_NE(output.find("not a database"), std::string::npos) << output;

    const std::string plain = PlainCopy(path);
    ASSERT_EQ(RunSqliteTool(plain, "PRAGMA integrity_check", output), 0) << output;
    EXPECT_EQ(output, "ok\n");
    ASSERT_EQ(
        RunSqliteTool(plain, "SELECT type,name,sql FROM sqlite_master ORDER BY rowid", output), 0)
        << output;
    std::string expected;
    for (const char* line : kExpectedSchema)
        expected += std::string(line) + "\n";
    EXPECT_EQ(output, expected);
    ASSERT_EQ(RunSqliteTool(plain, "SELECT pid,icon,name FROM qzCategory ORDER BY rowid", output),
              0);
    EXPECT_EQ(output, "-1|6|Family\n-1|7|Friends\n-1|8|Holidays\n-1|9|Nature\n");

    const std::string before = FileBytes(path);
    ASSERT_EQ(OpenCatalog(&db, nullptr), 0u);
    {
        CriticalSectionLock lock(&CATALOG_LOCK);
        int64_t folder = -1;
        ASSERT_EQ(FindOrAddFolderPath(&folder, nullptr, db, "/photos/2007", 0, 0, -1), 0u);
        CatalogFileRecord record{};
        record.fields = FILE_FIELD_AUTHOR;
        ASSERT_EQ(ReadFileRecord(&record, db, folder, "a.jpg"), 0u);
        EXPECT_STREQ(record.author, "Ann");
        FreeFileRecordFields(&record);
        EXPECT_EQ(QueryRows(db, "SELECT count(*) FROM qzCategory"), std::vector<std::string>{"4"});
    }
    CloseCatalog(db);
    EXPECT_EQ(FileBytes(path), before);
}

// Files that are not catalogues open, and the first statement refuses them; nothing is written.
TEST(CatalogFileTest, ForeignFilesAreRefusedByTheFirstStatement) {
    StringSourceScope strings(TestStringSource);
    const std::string plainDb = UniqueTestPath(".sqlite");
    std::string output;
    ASSERT_EQ(RunSqliteTool(plainDb,
                            "CREATE TABLE qzPathTable (pid INTEGER,name TEXT);"
                            "INSERT INTO qzPathTable VALUES (-1,'/')",
                            output),
              0)
        << output;
    const std::string text = UniqueTestPath(".txt");
    ASSERT_TRUE(WriteWholeFile(text, "not a catalogue at all\n"));
    const std::string noise = UniqueTestPath(".bin");
    ASSERT_TRUE(WriteWholeFile(noise, RandomBytes(8192, 7)));

    for (const std::string& path : {plainDb, text, noise}) {
        SCOPED_TRACE(path);
        const std::string before = FileBytes(path);
        sqlite3* db = nullptr;
        ASSERT_EQ(OpenCatalog(&db, path.c_str()), 0u);
        {
            CriticalSectionLock lock(&CATALOG_LOCK);
            int64_t folder = -1;
            EXPECT_EQ(FindOrAddFolderPath(&folder, nullptr, db, "/a", 0, 1, -1), kNotADatabase);
            EXPECT_EQ(ExecCatalogSql(db, "BEGIN TRANSACTION"), 0u);
            EXPECT_EQ(ExecCatalogSql(db, "DELETE FROM qzFileTable"), kNotADatabase);
            EXPECT_EQ(ExecCatalogSql(db, "COMMIT TRANSACTION"), 0u);
        }
        CloseCatalog(db);
        EXPECT_EQ(FileBytes(path), before);
    }
}

// A new file exists only when its whole creation succeeded. An empty file is a creation that
// never completed: it gets the schema, but a failure leaves it in place.
TEST(CatalogFileTest, CreationIsAllOrNothing) {
    struct Case {
        const char* name;
        bool existsEmpty;
        AppStringSource strings;
        uint32_t result;
        bool fileAfter;
    };
    const Case cases[] = {
        {"new file", false, TestStringSource, 0, true},
        {"new file, no category names", false, nullptr, ERR_SQLITE_BASE + 1, false},
        {"empty file", true, TestStringSource, 0, true},
        {"empty file, no category names", true, nullptr, ERR_SQLITE_BASE + 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringSourceScope strings(c.strings);
        const std::string path = UniqueTestPath(".dbf");
        if (c.existsEmpty) {
            ASSERT_TRUE(WriteWholeFile(path, ""));
        }
        sqlite3* db = reinterpret_cast<sqlite3*>(0x1);
        EXPECT_EQ(OpenCatalog(&db, path.c_str()), c.result);
        EXPECT_EQ(Exists(path), c.fileAfter);
        if (c.result != 0) {
            EXPECT_EQ(db, reinterpret_cast<sqlite3*>(0x1));
            if (c.fileAfter) {
                EXPECT_EQ(FileBytes(path), "");
            }
            continue;
        }
        EXPECT_EQ(QueryRows(db, "SELECT count(*) FROM sqlite_master"),
                  std::vector<std::string>{"8"});
        EXPECT_EQ(QueryRows(db, "SELECT count(*) FROM qzCategory"), std::vector<std::string>{"4"});
        CloseCatalog(db);
        EXPECT_EQ(FileBytes(path).substr(0, 16), std::string("orvalix dbf 1.0\0", 16));
    }
}

TEST(CatalogFileTest, OpenFailuresLeaveTheHandleAndCreateNothing) {
    StringSourceScope strings(TestStringSource);
    // A data folder that cannot be made: a file stands where its parent should be.
    const std::string blocker = UniqueTestPath(".file");
    ASSERT_TRUE(WriteWholeFile(blocker, "x"));
    const std::string dataHome = std::getenv("XDG_DATA_HOME");
    ASSERT_EQ(::setenv("XDG_DATA_HOME", (blocker + "/data").c_str(), 1), 0);
    sqlite3* db = reinterpret_cast<sqlite3*>(0x1);
    EXPECT_EQ(OpenCatalog(&db, nullptr), 0x200011A2u);
    EXPECT_EQ(db, reinterpret_cast<sqlite3*>(0x1));
    ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);

    // A folder that does not exist: the engine cannot create the file.
    const std::string missing = UniqueTestPath("/no/catalog.dbf");
    EXPECT_EQ(OpenCatalog(&db, missing.c_str()), ERR_SQLITE_BASE + SQLITE_CANTOPEN);
    EXPECT_EQ(db, reinterpret_cast<sqlite3*>(0x1));
    EXPECT_EQ(OpenCatalog(nullptr, missing.c_str()), 87u);
    CloseCatalog(nullptr); // no handle: nothing to close
}

// The lock is held across message pumping, so its holder may take it again; other threads wait.
TEST(CatalogLockTest, ReentrantForItsHolderExclusiveForOthers) {
    auto otherThreadGetsIt = [] {
        std::atomic<bool> got{false};
        std::thread other([&] {
            if (TryEnterCriticalSection(&CATALOG_LOCK)) {
                got = true;
                LeaveCriticalSection(&CATALOG_LOCK);
            }
        });
        other.join();
        return got.load();
    };
    EnterCriticalSection(&CATALOG_LOCK);
    EnterCriticalSection(&CATALOG_LOCK);
    EXPECT_FALSE(otherThreadGetsIt());
    LeaveCriticalSection(&CATALOG_LOCK);
    EXPECT_FALSE(otherThreadGetsIt());
    LeaveCriticalSection(&CATALOG_LOCK);
    EXPECT_TRUE(otherThreadGetsIt());

    // A failed open and a close without a handle leave it usable.
    sqlite3* db = nullptr;
    EXPECT_NE(OpenCatalog(&db, UniqueTestPath("/no/x.dbf").c_str()), 0u);
    CloseCatalog(nullptr);
    EXPECT_TRUE(otherThreadGetsIt());
}

TEST(CatalogSqlTest, ExecReportsPrepareAndStepFailures) {
    StringSourceScope strings(TestStringSource);
    sqlite3* db = nullptr;
    ASSERT_EQ(OpenCatalog(&db, UniqueTestPath(".dbf").c_str()), 0u);
    CriticalSectionLock lock(&CATALOG_LOCK);
    EXPECT_EQ(ExecCatalogSql(db, "SELECT name FROM qzCategory"), 0u); // rows are not wanted
    EXPECT_EQ(ExecCatalogSql(db, "SELECT nothing FROM nowhere"), ERR_SQLITE_BASE + SQLITE_ERROR);
    // Prepared fine, fails when stepped: the finalize reports it.
    EXPECT_EQ(ExecCatalogSql(db, "COMMIT TRANSACTION"), ERR_SQLITE_BASE + SQLITE_ERROR);
    EXPECT_EQ(ExecCatalogSql(db, "BEGIN TRANSACTION"), 0u);
    EXPECT_EQ(ExecCatalogSql(db, "INSERT INTO qzPathTable (pid,name) VALUES (-1,'/')"), 0u);
    EXPECT_EQ(ExecCatalogSql(db, "ROLLBACK TRANSACTION"), 0u);
    EXPECT_EQ(QueryRows(db, "SELECT count(*) FROM qzPathTable"), std::vector<std::string>{"0"});
    EXPECT_EQ(ExecCatalogSql(nullptr, "BEGIN TRANSACTION"), 87u);
    CloseCatalog(db);
}

// A kept statement is lent to one user at a time: a second user of the same text while the first
// still steps (a handler run while the first pumps messages) gets its own, and neither disturbs
// the other; one given back comes again reset, without the values bound before; a failed step
// is reported when it is given back, as a finalize reports it.
TEST(CatalogSqlTest, KeptStatementsAreLentOneUserAtATime) {
    StringSourceScope strings(TestStringSource);
    sqlite3* db = nullptr;
    ASSERT_EQ(OpenCatalog(&db, UniqueTestPath(".dbf").c_str()), 0u);
    CriticalSectionLock lock(&CATALOG_LOCK);
    const char* const select = "SELECT ROWID FROM qzCategory WHERE name = ?";
    {
        CatalogStatement outer;
        ASSERT_EQ(outer.PrepareKeptBound(db, select, "Family"), 0u);
        ASSERT_EQ(outer.Step(), SQLITE_ROW);
        const int64_t family = outer.ColumnInt64(0);
        {
            CatalogStatement inner;
            ASSERT_EQ(inner.PrepareKeptBound(db, select, "Friends"), 0u);
            EXPECT_NE(inner.get(), outer.get());
            ASSERT_EQ(inner.Step(), SQLITE_ROW);
            EXPECT_NE(inner.ColumnInt64(0), family);
        }
        EXPECT_EQ(outer.ColumnInt64(0), family);
        EXPECT_EQ(outer.Step(), SQLITE_DONE);
    }
    {
        CatalogStatement again;
        ASSERT_EQ(again.PrepareKept(db, select), 0u);
        EXPECT_EQ(again.Step(), SQLITE_DONE) << "a value bound by an earlier user";
    }
    {
        CatalogStatement failing;
        ASSERT_EQ(failing.PrepareKept(db, "INSERT INTO qzPathTable (pid,name) VALUES (?,?)"), 0u);
        ASSERT_EQ(ExecCatalogSql(db, "CREATE TRIGGER refuse BEFORE INSERT ON qzPathTable BEGIN "
                                     "SELECT RAISE(ABORT, 'refused'); END"),
                  0u);
        EXPECT_NE(failing.Step(), SQLITE_DONE);
        EXPECT_EQ(failing.Finalize(), ERR_SQLITE_BASE + SQLITE_CONSTRAINT);
    }
    EXPECT_EQ(QueryRows(db, "SELECT count(*) FROM qzPathTable"), std::vector<std::string>{"0"});
    CloseCatalog(db);
}

TEST(CatalogSqlTest, QuoteSqlString) {
    struct Case {
        const char* text;
        int capacity;
        int result;
        const char* quoted;
    };
    const Case cases[] = {
        {"ab", 5, 1, "'ab'"},
        {"ab", 4, 0, nullptr},
        {"O'Brien", 11, 1, "'O''Brien'"},
        {"O'Brien", 10, 0, nullptr},
        {"", 3, 1, "''"},
        {"", 2, 0, nullptr},
        {"''", 7, 1, "''''''"},
        {"x", 0, 0, nullptr},
        {"x", -1, 0, nullptr},
        {"\xC3\xA9\"\\", 7, 1, "'\xC3\xA9\"\\'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.text << " in " << c.capacity);
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(QuoteSqlString(buffer, c.capacity, c.text), c.result);
        if (c.quoted != nullptr) {
            EXPECT_STREQ(buffer, c.quoted);
        }
        if (c.capacity <= 0) {
            EXPECT_EQ(buffer[0], '#');
        }
    }
}

// The system code page is UTF-8, so a conversion is a check: only well-formed UTF-8 passes, in
// both directions, and what passes is unchanged.
TEST(CatalogTextTest, ConversionsPassOnlyWellFormedUtf8) {
    struct Case {
        const char* name;
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"ASCII", "Photos 2007", true},          {"empty", "", true},
        {"two-byte", "Caf\xC3\xA9", true},       {"three-byte", "\xE2\x82\xAC", true},
        {"four-byte", "\xF0\x9F\x98\x80", true}, {"highest scalar", "\xF4\x8F\xBF\xBF", true},
        {"stray continuation", "a\x80", false},  {"Latin-1 byte", "Caf\xE9", false},
        {"overlong slash", "\xC0\xAF", false},   {"overlong three-byte", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},    {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"cut sequence", "\xE2\x82", false},     {"invalid lead", "\xF8\x88\x80\x80\x80", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextConvertBuffer buffer{};
        const char* in = AnsiToUtf8(&buffer, c.text);
        const char* out = Utf8ToAnsi(&buffer, c.text);
        if (c.valid) {
            ASSERT_NE(in, nullptr);
            ASSERT_NE(out, nullptr);
            EXPECT_STREQ(out, c.text);
        } else {
            EXPECT_EQ(in, nullptr);
            EXPECT_EQ(out, nullptr);
        }
        FreeTextConvertBuffer(&buffer);
        EXPECT_EQ(buffer.text, nullptr);
    }
    TextConvertBuffer buffer{};
    EXPECT_EQ(AnsiToUtf8(&buffer, nullptr), nullptr);
    EXPECT_EQ(Utf8ToAnsi(&buffer, nullptr), nullptr);
    // The buffer grows to exactly what a text needs and is reused for shorter ones; a text that
    // is the buffer's own previous result converts in place.
    const char* first = AnsiToUtf8(&buffer, "0123456789");
    EXPECT_EQ(buffer.capacity, 11u);
    EXPECT_EQ(AnsiToUtf8(&buffer, "abc"), first);
    EXPECT_STREQ(Utf8ToAnsi(&buffer, buffer.text), "abc");
    EXPECT_EQ(buffer.capacity, 11u);
    FreeTextConvertBuffer(&buffer);
}

TEST(CatalogTextTest, LoadStringUtf8ReadsWholeStrings) {
    TextConvertBuffer buffer{};
    EXPECT_STREQ(LoadStringUtf8(&buffer, kTestLongStringId), ""); // no string table yet
    StringSourceScope strings(TestStringSource);
    const char* text = LoadStringUtf8(&buffer, kTestLongStringId);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::strlen(text), 300u);
    EXPECT_STREQ(text, TestStringSource(kTestLongStringId));
    EXPECT_STREQ(LoadStringUtf8(&buffer, 12345), "");
    FreeTextConvertBuffer(&buffer);
}

TEST(CatalogDriveTest, OnlyFixedLocalDisksCount) {
    struct Case {
        const char* path;
        int fixed;
    };
    const Case cases[] = {
        {nullptr, 0},          {"", 0},
        {"relative/path", 0},  {"/proc/self", 0}, // a virtual file system
        {"/dev/shm/x.jpg", 0},                    // memory
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path != nullptr ? c.path : "(null)");
        EXPECT_EQ(IsFixedDrivePath(c.path), c.fixed);
    }
    // The build tree of this machine kind lies on a fixed disk; asking again gives the kept
    // answer.
    EXPECT_EQ(IsFixedDrivePath(TestTempDir().c_str()), 1);
    EXPECT_EQ(IsFixedDrivePath((TestTempDir() + "/not/yet/there.jpg").c_str()), 1);
}

} // namespace catalog_test
} // namespace
