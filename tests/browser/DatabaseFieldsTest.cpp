// The database page's catalogue fields: read as the catalogue holds them, written with their
// wildcards, applied to whole trees in one transaction that a cancel rolls back, and exchanged
// through the exported-fields file, whose damaged forms change nothing. Read back with sqlite3.
#include "browser/DatabaseFields.h"
#include "core/CancelToken.h"

#include "browser/Catalog.h"
#include "core/ErrorCodes.h"
#include "platform/win32/WinError.h"
#include "tests/browser/CatalogTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {
namespace database_fields_test {

// A record whose texts are the test's own (never freed).
CatalogFileRecord Fields(const char* caption, const char* author, const char* keywords) {
    CatalogFileRecord record = EmptyCatalogFileRecord();
    const std::pair<uint32_t, const char*> texts[] = {{FILE_FIELD_CAPTION, caption},
                                                      {FILE_FIELD_AUTHOR, author},
                                                      {FILE_FIELD_KEYWORDS, keywords}};
    // A null text leaves its bit clear, which means the field is absent. "*" is a present text
    // here; it gets its special meaning only in NormalizeFieldWildcards.
    for (const auto& [bit, text] : texts) {
        if (text != nullptr)
            record.fields |= bit;
    }
    record.caption = caption;
    record.author = author;
    record.keywords = keywords;
    return record;
}

// Works on a copy of the file in another process, so it checks what is on disk and not what the
// open connection believes.
std::string SqliteRows(const std::string& catalog, const std::string& sql) {
    std::string output;
    EXPECT_EQ(RunSqliteTool(PlainCopy(catalog), sql, output), 0) << output;
    return output;
}

void MakeFile(const std::string& path) {
    ASSERT_TRUE(WriteWholeFile(path, "x")) << path;
}

class DatabaseFieldsTest : public CatalogTest {
protected:
    // The file's row as sqlite3 sees it: caption|author|keywords|rating|data1, or "".
    std::string RowOf(const std::string& path) {
        int64_t folder = -1;
        const char* name = nullptr;
        // An unresolved folder gives "", the same as a folder without the row, so callers need not
        // know which of the two is missing.
        if (FindOrAddFolderPath(&folder, &name, m_db, path.c_str(), 1, 0, -1) != 0)
            return "";
        // Doubles each quote for the SQL literal: photo's.jpg becomes photo''s.jpg. A single quote
        // would end the literal early.
        std::string quoted;
        for (const char* c = name; *c != 0; ++c)
            quoted += *c == '\'' ? std::string("''") : std::string(1, *c);
        return SqliteRows(m_path, "SELECT caption,author,keywords,rating,data1 FROM qzFileTable "
                                  "WHERE dir = " +
                                      std::to_string(folder) + " AND name = '" + quoted + "'");
    }
    uint32_t Save(CatalogFileRecord record, const std::string& path) {
        CatalogFileRecord copy;
        // Normalising fills copy, which holds nothing before, so FILE_FIELD_BY_PATH can be added
        // only afterwards. The flag makes the write take folder and name from the path.
        NormalizeFieldWildcards(&copy, &record);
        copy.fields |= FILE_FIELD_BY_PATH;
        int64_t rowId = -1;
        return WriteDatabaseFields(m_db, nullptr, &copy, &rowId, path.c_str());
    }
};

TEST_F(DatabaseFieldsTest, AFileWithoutARowReadsEmptyAndSavingMakesTheRowAndItsFolders) {
    const std::string path = TestTempDir() + "/new folder/deeper/photo's.jpg";
    CatalogFileRecord record = EmptyCatalogFileRecord();
    // Starts at a value no check expects, so the -1 below proves that a failed read resets it.
    int64_t rowId = 5;
    // The folder itself is missing here. When only the row is missing, as for the neighbour at the
    // end of the test, the error is ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(ReadDatabaseFields(&record, &rowId, path.c_str(), m_db), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(rowId, -1);
    EXPECT_EQ(record.fields, 0u);

    CatalogFileRecord fields = Fields("A caption", "O'Brien", "a;b");
    fields.rating = 4;
    fields.data1 = 133000000000000000;
    fields.fields |= FILE_FIELD_RATING | FILE_FIELD_DATA1;
    ASSERT_EQ(Save(fields, path), 0u);
    EXPECT_EQ(RowOf(path), "A caption|O'Brien|a;b|4|133000000000000000\n");

    ASSERT_EQ(ReadDatabaseFields(&record, &rowId, path.c_str(), m_db), 0u);
    EXPECT_NE(rowId, -1);
    // FILE_FIELD_DIR was not among the fields saved; the read adds it for a row it has found.
    EXPECT_EQ(record.fields, FILE_FIELD_DIR | FILE_FIELD_CAPTION | FILE_FIELD_AUTHOR |
                                 FILE_FIELD_KEYWORDS | FILE_FIELD_RATING | FILE_FIELD_DATA1);
    EXPECT_STREQ(record.caption, "A caption");
    EXPECT_STREQ(record.author, "O'Brien");
    EXPECT_EQ(record.rating, 4);
    EXPECT_EQ(record.data1, 133000000000000000);
    // Frees the texts and clears their pointers and bits but leaves the numbers. The record can
    // then take the next read without keeping pointers to freed memory.
    FreeCatalogFileRecordTexts(&record);
    EXPECT_EQ(record.fields, FILE_FIELD_DIR | FILE_FIELD_RATING | FILE_FIELD_DATA1);
    EXPECT_EQ(record.caption, nullptr);

    // A row of the folder without the page's fields: no texts, rating 0 present, no date.
    const std::string bare = TestTempDir() + "/new folder/deeper/bare.jpg";
    int64_t folder = -1;
    const char* name = nullptr;
    ASSERT_EQ(FindOrAddFolderPath(&folder, &name, m_db, bare.c_str(), 1, 0, -1), 0u);
    AddFile(folder, "bare.jpg");
    ASSERT_EQ(ReadDatabaseFields(&record, &rowId, bare.c_str(), m_db), 0u);
    // A rating counts as present even if none was ever set, while a date that was never set is
    // absent.
    EXPECT_EQ(record.fields, FILE_FIELD_DIR | FILE_FIELD_RATING);
    EXPECT_EQ(record.rating, 0);
    // A neighbour without a row: the folder is there, the row is not.
    EXPECT_EQ(ReadDatabaseFields(&record, &rowId, (bare + "2").c_str(), m_db),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(DatabaseFieldsTest, WildcardsKeepOrEscapeATextAndOnlyPresentFieldsAreWritten) {
    const std::string path = TestTempDir() + "/wild.jpg";
    CatalogFileRecord first = Fields("old caption", "old author", "k");
    first.rating = 3;
    first.fields |= FILE_FIELD_RATING;
    ASSERT_EQ(Save(first, path), 0u);
    struct Case {
        const char* what;
        CatalogFileRecord record;
        const char* row;
    };
    // The cases share one row and build on each other, so their order matters. The first changes
    // only the author. The second stores "*" as the caption and keeps the keywords "k" through
    // their own "*". The third replaces that caption. The rating 3 stays throughout, as no case
    // names it.
    const Case cases[] = {
        {"* keeps the caption", Fields("*", "new author", nullptr),
         "old caption|new author|k|3|-1\n"},
        {"** stores one asterisk", Fields("**", nullptr, "*"), "*|new author|k|3|-1\n"},
        {"*** is text", Fields("***", nullptr, nullptr), "***|new author|k|3|-1\n"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Save(c.record, path), 0u) << c.what;
        EXPECT_EQ(RowOf(path), c.row) << c.what;
    }
    // The wildcards never change the caller's record.
    const CatalogFileRecord in = Fields("*", "**", nullptr);
    CatalogFileRecord out;
    NormalizeFieldWildcards(&out, &in);
    EXPECT_STREQ(in.caption, "*");
    EXPECT_STREQ(in.author, "**");
    // "*" removes the caption's bit, so the stored text is left alone; "**" keeps the author's bit
    // and is shortened to one asterisk.
    EXPECT_EQ(out.fields, FILE_FIELD_AUTHOR);
    EXPECT_STREQ(out.author, "*");
    // No file name: nothing is written.
    int64_t rowId = -1;
    CatalogFileRecord byPath = Fields("x", nullptr, nullptr);
    byPath.fields |= FILE_FIELD_BY_PATH;
    // The path ends in a slash, so no name is left after the folder.
    EXPECT_EQ(WriteDatabaseFields(m_db, nullptr, &byPath, &rowId, "/tmp/"), ERROR_INVALID_NAME);
    CatalogFileRecord byName = Fields("x", nullptr, nullptr);
    // Without FILE_FIELD_BY_PATH the path does not supply the name, and the record has none of its
    // own.
    EXPECT_EQ(WriteDatabaseFields(m_db, nullptr, &byName, &rowId, "x.jpg"), ERROR_INVALID_NAME);
}

TEST_F(DatabaseFieldsTest, CategoryIdsComeInTheCatalogsOrder) {
    const int64_t folder = AddFolderRow(-1, "/");
    const int64_t file = AddFile(folder, "linked.jpg");
    const int64_t other = AddFile(folder, "other.jpg");
    // Category 3 is linked before 1, so the expected {3, 1} is the order of the links; sorted ids
    // would give {1, 3}. The link of the other file must not appear.
    Link(3, file);
    Link(1, file);
    Link(2, other);
    // The 99 shows that the list is replaced and not appended to. A file id without links then
    // gives success and an empty list.
    std::vector<int64_t> ids = {99};
    ASSERT_EQ(ReadFileCategoryIds(&ids, m_db, file), 0u);
    EXPECT_EQ(ids, (std::vector<int64_t>{3, 1}));
    ASSERT_EQ(ReadFileCategoryIds(&ids, m_db, 12345), 0u);
    EXPECT_TRUE(ids.empty());
}

TEST_F(DatabaseFieldsTest, ApplyingWritesEveryFileBelowAFolderAndACancelWritesNothing) {
    const std::string root = TestTempDir() + "/apply";
    // mkdir makes one level at a time, so each parent stands before its children.
    for (const char* folder : {"", "/a", "/a/b", "/other"})
        ASSERT_EQ(mkdir((root + folder).c_str(), 0700), 0);
    for (const char* file : {"/top.jpg", "/a/one.jpg", "/a/b/two.jpg", "/other/no.jpg"})
        MakeFile(root + file);
    // A link back up the tree is not walked; a link to a file is an entry of its own.
    ASSERT_EQ(symlink(root.c_str(), (root + "/a/b/loop").c_str()), 0);
    ASSERT_EQ(symlink((root + "/other/no.jpg").c_str(), (root + "/a/alias.jpg").c_str()), 0);
    // An existing row keeps what the apply does not name.
    ASSERT_EQ(Save(Fields("kept", "old", nullptr), root + "/a/one.jpg"), 0u);

    // A folder, a single file and a path that does not exist. The missing one is passed over: it
    // neither fails the call nor gets a row.
    const std::string selection = PathList({root + "/a", root + "/top.jpg", root + "/gone.jpg"});
    // The caption "*" is left out of the write, so new rows get an empty caption and one.jpg keeps
    // "kept". The rating 0 has its bit set and is written as a value.
    CatalogFileRecord fields = Fields("*", "Ann", "x;y");
    fields.rating = 0;
    fields.fields |= FILE_FIELD_RATING;

    CancelToken cancel;
    // Cancelled before the call begins, so the result must be ERR_CANCELLED with both rows as they
    // were.
    cancel.Cancel();
    EXPECT_EQ(ApplyDatabaseFields(m_db, &fields, selection.c_str(), &cancel), ERR_CANCELLED);
    EXPECT_EQ(RowOf(root + "/top.jpg"), "");
    EXPECT_EQ(RowOf(root + "/a/one.jpg"), "kept|old||0|-1\n");

    // A failure deep in the walk, after rows were written, takes them all back.
    Exec("CREATE TRIGGER refuse BEFORE INSERT ON qzFileTable WHEN NEW.name = 'two.jpg' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // A token stays cancelled until it is reset; without this the call would stop before it
    // reached the trigger.
    cancel.Reset();
    // RAISE(ABORT) makes SQLite report SQLITE_CONSTRAINT, and the engine's codes come back added
    // to ERR_SQLITE_BASE.
    EXPECT_EQ(ApplyDatabaseFields(m_db, &fields, selection.c_str(), &cancel),
              ERR_SQLITE_BASE + SQLITE_CONSTRAINT);
    EXPECT_EQ(RowOf(root + "/top.jpg"), "");
    EXPECT_EQ(RowOf(root + "/a/one.jpg"), "kept|old||0|-1\n");
    Exec("DROP TRIGGER refuse");

    ASSERT_EQ(ApplyDatabaseFields(m_db, &fields, selection.c_str(), &cancel), 0u);
    // alias.jpg has a row under its own name in /a, while its target no.jpg has none, because
    // /other was not selected.
    for (const char* file : {"/top.jpg", "/a/b/two.jpg", "/a/alias.jpg"})
        EXPECT_EQ(RowOf(root + file), "|Ann|x;y|0|-1\n") << file;
    EXPECT_EQ(RowOf(root + "/a/one.jpg"), "kept|Ann|x;y|0|-1\n");
    EXPECT_EQ(RowOf(root + "/other/no.jpg"), "");
    EXPECT_EQ(RowOf(root + "/gone.jpg"), "");
    // top.jpg, one.jpg, two.jpg and alias.jpg. A walk through the loop link would have reached
    // no.jpg and raised the count.
    EXPECT_EQ(SqliteRows(m_path, "SELECT count(*) FROM qzFileTable"), "4\n");
    EXPECT_EQ(SqliteRows(m_path, "SELECT count(*) FROM qzPathTable WHERE name = 'loop'"), "0\n");

    // Nothing to write: nothing happens, not even a transaction.
    const CatalogFileRecord nothing = Fields("*", nullptr, nullptr);
    // The only field is a "*", so no field is left to write. This call also passes no cancel
    // token.
    EXPECT_EQ(ApplyDatabaseFields(m_db, &nothing, selection.c_str(), nullptr), 0u);
}

TEST(CatalogFieldsFileTest, ExportedFieldsImportAsTheyWere) {
    CatalogFileRecord empty = EmptyCatalogFileRecord();
    empty.rating = 0;
    empty.data1 = 0;
    const std::vector<uint8_t> bare = BuildCatalogFieldsFile(empty);
    // The smallest file: 8 header bytes, five text lengths of 4 bytes each and 20 bytes after the
    // texts. Byte 0 is the low byte of the total size.
    ASSERT_EQ(bare.size(), 48u);
    EXPECT_EQ(bare[0], 48);
    EXPECT_EQ(bare[4], 1);

    CatalogFileRecord fields = Fields("Ça va", nullptr, "a;b");
    fields.rating = 5;
    // Every byte differs, so a date cut to 32 bits or read in the wrong byte order would not
    // compare equal.
    fields.data1 = 0x0123456789ABCDEF;
    fields.fields |= FILE_FIELD_RATING | FILE_FIELD_DATA1;
    const std::string path = UniqueTestPath(".fields");
    ASSERT_EQ(ExportCatalogFields(path.c_str(), fields), 0u);
    // The cedilla takes two bytes in UTF-8, so the caption has 6 bytes and the keywords 3. The
    // null author adds none, and no text has a closing NUL in the file.
    EXPECT_EQ(FileBytes(path).size(), 48u + 6 + 3);

    CatalogFileRecord read = EmptyCatalogFileRecord();
    ASSERT_EQ(ImportCatalogFields(path.c_str(), &read), 0u);
    EXPECT_EQ(read.fields,
              FILE_FIELD_CAPTION | FILE_FIELD_KEYWORDS | FILE_FIELD_RATING | FILE_FIELD_DATA1);
    EXPECT_STREQ(read.caption, "Ça va");
    EXPECT_STREQ(read.keywords, "a;b");
    EXPECT_EQ(read.author, nullptr);
    EXPECT_EQ(read.rating, 5);
    EXPECT_EQ(read.data1, 0x0123456789ABCDEF);
    FreeCatalogFileRecordTexts(&read);

    // Absent rating and date leave the record's presence as it was; a rating is brought into
    // 0 to 5.
    std::vector<uint8_t> bytes = BuildCatalogFieldsFile(empty);
    bytes[28] = 1; // the rating's flag, after the header and five empty texts
    // A stored 9 is brought down to 5.
    bytes[32] = 9;
    CatalogFileRecord dated = EmptyCatalogFileRecord();
    dated.fields = FILE_FIELD_DATA1;
    dated.data1 = 77;
    ASSERT_TRUE(ParseCatalogFieldsFile(bytes.data(), bytes.size(), &dated));
    EXPECT_EQ(dated.fields, FILE_FIELD_DATA1 | FILE_FIELD_RATING);
    EXPECT_EQ(dated.rating, 5);
    EXPECT_EQ(dated.data1, 77);
}

TEST(CatalogFieldsFileTest, ANulEndsAnImportedText) {
    // Author "ab\0cd", caption "\0x": the author is cut, the caption is no text at all, as an
    // export of what the page then shows would say.
    std::string bytes("\0\0\0\0\1\0\0\0"
                      "\5\0\0\0ab\0cd"
                      "\2\0\0\0\0x",
                      8 + 9 + 6);
    // Three more empty texts of 4 length bytes each, then the 20 bytes that end the file. The
    // total is 8 + 9 + 6 + 12 + 20 = 55, and it goes into byte 0 only now that the text is
    // complete.
    bytes += std::string(12, '\0') + std::string(20, '\0');
    bytes[0] = static_cast<char>(bytes.size());
    CatalogFileRecord record = EmptyCatalogFileRecord();
    ASSERT_TRUE(ParseCatalogFieldsFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                       &record));
    // The caption has a length of 2 but begins with a NUL, so its bit is not set; it does not come
    // back as an empty text.
    EXPECT_EQ(record.fields, FILE_FIELD_AUTHOR);
    EXPECT_STREQ(record.author, "ab");
    FreeCatalogFileRecordTexts(&record);
}

TEST(CatalogFieldsFileTest, ADamagedFileChangesNothing) {
    CatalogFileRecord fields = Fields("cap", "auth", nullptr);
    fields.rating = 2;
    fields.fields |= FILE_FIELD_RATING;
    const std::vector<uint8_t> good = BuildCatalogFieldsFile(fields);
    // Makes the size field agree with the changed length again. Otherwise the size check would
    // refuse the bytes and the count after the texts would go untested.
    auto withSize = [](std::vector<uint8_t> bytes) {
        bytes[0] = static_cast<uint8_t>(bytes.size());
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> lengthPast = good;
    // Byte 8 begins the first text's length, and 200 is far beyond the 55 bytes of the file.
    lengthPast[8] = 200; // the author's length runs past the end
    std::vector<uint8_t> hugeLength = good;
    // The highest byte of the same length: 4 becomes 0xFF000004.
    hugeLength[11] = 0xFF;
    const Case cases[] = {
        {"size field off by one", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"19 bytes after the texts", withSize({good.begin(), good.end() - 1})},
        {"21 bytes after the texts", withSize([&] {
             auto bytes = good;
             bytes.push_back(0);
             return bytes;
         }())},
        {"a text past the end", lengthPast},
        {"a length near 4 GiB", hugeLength},
        {"shorter than the header", {4, 0, 0, 0}},
        {"empty", {}},
    };
    // On the heap, because FreeCatalogFileRecordTexts frees it at the end. The checks compare the
    // pointer and not the text, so even an equal copy put in its place would be noticed.
    char* caption = strdup("mine");
    CatalogFileRecord record = EmptyCatalogFileRecord();
    record.caption = caption;
    record.fields = FILE_FIELD_CAPTION;
    for (const Case& c : cases) {
        EXPECT_FALSE(ParseCatalogFieldsFile(c.bytes.data(), c.bytes.size(), &record)) << c.what;
        EXPECT_EQ(record.caption, caption) << c.what;
        EXPECT_EQ(record.fields, FILE_FIELD_CAPTION) << c.what;
    }
    const std::string path = UniqueTestPath(".fields");
    ASSERT_TRUE(WriteWholeFile(path, std::string(good.begin(), good.end() - 1)));
    // Bytes that cannot be parsed and a file that does not exist give different errors, and the
    // record keeps its caption in both cases.
    EXPECT_EQ(ImportCatalogFields(path.c_str(), &record), ERROR_INVALID_DATA);
    EXPECT_EQ(ImportCatalogFields(UniqueTestPath().c_str(), &record), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(record.caption, caption);
    FreeCatalogFileRecordTexts(&record);
}

} // namespace database_fields_test
} // namespace
