/*
 * Tests the functions that read and change folder, file, category and link rows, each on a new
 * catalogue from the fixture. Most tests build rows through the record functions or plain SQL, run
 * one operation, and compare whole tables as text, so an unwanted change to another row shows as
 * well. Plain SQL is used for damage that the record functions refuse to store, such as names with
 * a slash or parent chains that loop. File rows point to folders by ROWID, folders to their
 * parents in the same way, and links join a category to a file.
 */
#include "browser/CatalogRecords.h"
#include "core/CancelToken.h"

#include "browser/Catalog.h"
#include "core/AppServices.h"
#include "core/CatalogFolderItem.h"
#include "core/ErrorCodes.h"
#include "platform/win32/WinError.h"
#include "resources/ResourceIds.h"
#include "tests/browser/CatalogTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
namespace catalog_records_test {

// Stands for more than a row that is not there: a stored name that may not go into a path and an
// empty folder path give this code too.
constexpr uint32_t kMissing = ERR_SQLITE_BASE + SQLITE_ERROR;
// The result for a parent chain that loops or is longer than CATALOG_DEPTH_LIMIT.
constexpr uint32_t kDamagedChain = ERR_SQLITE_BASE + SQLITE_CORRUPT;

std::string Id(int64_t rowId) {
    return std::to_string(rowId);
}

// Every stored column of a file row, in table order.
constexpr const char* kFileColumns =
    "dir,name,quote(author),quote(caption),quote(notes),quote(keywords),quote(subject),"
    "creation_time,lastaccess_time,lastwrite_time,size,attributes,checksum,rating,type,data1,"
    "data2,data3,data4,quote(thumbnail)";

class CatalogRecordsTest : public CatalogTest {
protected:
    // quote() keeps NULL, empty text and blobs apart in the result: they read as NULL, '' and
    // X'...'.
    std::string FileRow(int64_t rowId) const {
        return Row(std::string("SELECT ") + kFileColumns +
                   " FROM qzFileTable WHERE ROWID = " + Id(rowId));
    }
    std::vector<std::string> Folders() const {
        return Rows("SELECT ROWID,pid,name FROM qzPathTable ORDER BY ROWID");
    }
    std::vector<std::string> Files() const {
        return Rows("SELECT ROWID,dir,name FROM qzFileTable ORDER BY ROWID");
    }
    std::vector<std::string> Links() const {
        return Rows("SELECT cid,fid FROM qzJoinFileCategory ORDER BY cid,fid");
    }
    // Adds whatever part of the path is missing, so it both creates and looks up. Used inside an
    // expected value it can add a row itself, which is why the tests name folders there that
    // should already exist.
    int64_t Folder(const char* path) const {
        int64_t id = -1;
        EXPECT_EQ(FindOrAddFolderPath(&id, nullptr, m_db, path, 0, 1, -1), 0u) << path;
        return id;
    }
};

TEST_F(CatalogRecordsTest, FolderPathsResolveAndAdd) {
    struct Case {
        const char* path;
        // When set, the last component is split off as a file name and only the part before it is
        // resolved as a folder.
        int split;
        int add;
        uint32_t result;
        const char* folder; // the folder the ROWID must name, as resolved with add; null: -1
        const char* namePart;
    };
    // The cases share one catalogue and run in order: the first adds /A/B and the later ones find
    // it. Most of the refused paths are tried with add set, to show that a refusal leaves no rows
    // behind.
    const Case cases[] = {
        {"/A/B", 0, 1, 0, "/A/B", nullptr},
        {"/A/B", 0, 0, 0, "/A/B", nullptr},
        {"/A/B/", 0, 0, 0, "/A/B", nullptr},
        {"/A//B", 0, 0, 0, "/A/B", nullptr},
        {"/", 0, 0, 0, "/", nullptr},
        {"/A/X", 0, 0, ERROR_PATH_NOT_FOUND, nullptr, nullptr},
        {"/a/B", 0, 0, ERROR_PATH_NOT_FOUND, nullptr, nullptr}, // names keep their case
        {"", 0, 1, kMissing, nullptr, nullptr},
        {"A/B", 0, 1, ERROR_INVALID_NAME, nullptr, nullptr},
        {"/A/./B", 0, 1, ERROR_INVALID_NAME, nullptr, nullptr},
        {"/A/../B", 0, 1, ERROR_INVALID_NAME, nullptr, nullptr},
        {"/A/\xC0\xAF", 0, 1, ERROR_INVALID_NAME, nullptr, nullptr},
        {"/A/photo.jpg", 1, 0, 0, "/A", "photo.jpg"},
        {"/photo.jpg", 1, 0, 0, "/", "photo.jpg"},
        {"photo.jpg", 1, 0, ERROR_INVALID_NAME, nullptr, nullptr},
        {"/A/", 1, 0, ERROR_INVALID_NAME, nullptr, nullptr},
        {"/A/..", 1, 0, ERROR_INVALID_NAME, nullptr, nullptr},
        {"/A/B/C/x.jpg", 1, 0, ERROR_PATH_NOT_FOUND, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The id has to be -1 on entry, because any known folder id makes the call skip the
        // lookup.
        int64_t id = -1;
        // A start value other than null shows that the call clears the name when it fails or has
        // nothing to split off.
        const char* name = "untouched";
        EXPECT_EQ(FindOrAddFolderPath(&id, &name, m_db, c.path, c.split, c.add, -1), c.result);
        EXPECT_EQ(id, c.folder != nullptr ? Folder(c.folder) : -1);
        if (c.namePart != nullptr) {
            EXPECT_STREQ(name, c.namePart);
            EXPECT_GE(name, c.path); // points into the caller's path
            EXPECT_LT(name, c.path + std::strlen(c.path));
        } else {
            EXPECT_EQ(name, nullptr);
        }
    }
    // Only the root, A and B were ever added, each under its parent.
    const int64_t root = Folder("/"), a = Folder("/A"), b = Folder("/A/B");
    EXPECT_EQ(Folders(),
              (std::vector<std::string>{Id(root) + "|-1|/", Id(a) + "|" + Id(root) + "|A",
                                        Id(b) + "|" + Id(a) + "|B"}));
}

TEST_F(CatalogRecordsTest, FolderPathsFromAKnownFolderOrStartRow) {
    const int64_t a = Folder("/A");
    // A known folder id only splits the name off: nothing is looked up or added.
    int64_t id = 12345;
    const char* name = nullptr;
    EXPECT_EQ(FindOrAddFolderPath(&id, &name, m_db, "/Z/Y/file.jpg", 1, 1, -1), 0u);
    EXPECT_EQ(id, 12345);
    EXPECT_STREQ(name, "file.jpg");
    // From a start row the components lie below it.
    id = -1;
    // A path without a leading slash is accepted here because a start row is passed; with -1 in
    // its place "A/B" is refused.
    EXPECT_EQ(FindOrAddFolderPath(&id, nullptr, m_db, "B/C", 0, 1, a), 0u);
    EXPECT_EQ(id, Folder("/A/B/C"));
    // The root, A, B and C. Z and Y are not among them although the first call had add set.
    EXPECT_EQ(Folders().size(), 4u);
}

TEST_F(CatalogRecordsTest, AddFileRecordStoresGivenAndAbsentValues) {
    const int64_t folder = Folder("/photos");
    // The zero byte in the middle shows that the length comes from thumbnailBytes and that the
    // data is not treated as text.
    const uint8_t thumbnail[] = {0xFF, 0xD8, 0xFF, 0x00, 0xD9};
    CatalogFileRecord full{};
    // Sets 20 bits, as many as kFileColumns has columns.
    full.fields = 0xFFFFF;
    full.folderId = folder;
    full.name = "full.jpg";
    // The apostrophe would break a statement that pasted the text in unescaped. quote() doubles it
    // in the expected row.
    full.author = "Ann O'Brien";
    full.caption = "Caf\xC3\xA9";
    full.notes = "n";
    full.keywords = "k1;k2";
    full.subject = "s";
    full.creationTime = 128166372000000000;
    full.lastAccessTime = 2;
    full.lastWriteTime = 3;
    // Above 4294967295, so a size cut to 32 bits would show.
    full.size = 5000000000;
    full.attributes = 0x80000021; // the high bit reads back as itself, not negative
    full.checksum = -7;
    full.rating = 5;
    full.type = 4;
    full.data1 = 11;
    // Two 16-bit halves in one number: 96 * 65536 + 128 = 6291584, as in the expected row.
    full.data2 = (96 << 16) | 128;
    full.data3 = 13;
    full.data4 = 14;
    full.thumbnail = thumbnail;
    full.thumbnailBytes = sizeof thumbnail;
    int64_t fullId = -1;
    ASSERT_EQ(AddFileRecord(&fullId, nullptr, m_db, &full), 0u);
    EXPECT_EQ(FileRow(fullId), Id(folder) +
                                   "|full.jpg|'Ann O''Brien'|'Caf\xC3\xA9'|'n'|'k1;k2'|'s'|"
                                   "128166372000000000|2|3|5000000000|2147483681|-7|5|4|11|"
                                   "6291584|13|14|X'FFD8FF00D9'");

    CatalogFileRecord bare{};
    bare.fields = FILE_FIELD_DIR | FILE_FIELD_NAME;
    bare.folderId = folder;
    bare.name = "bare.jpg";
    int64_t bareId = -1;
    ASSERT_EQ(AddFileRecord(&bareId, nullptr, m_db, &bare), 0u);
    // Absent values have defaults of their own and are not taken from the zeroed record: the three
    // times, type and data1 become -1, the other numbers 0, the texts empty and the thumbnail
    // NULL.
    EXPECT_EQ(FileRow(bareId),
              Id(folder) + "|bare.jpg|''|''|''|''|''|-1|-1|-1|0|0|0|0|-1|-1|0|0|0|NULL");

    // Values of fields whose bits are clear are not taken.
    CatalogFileRecord partial = full;
    // The record is a copy of the full one, so every field left out still holds a real value. Only
    // the rating of 5 may reach the row.
    partial.fields = FILE_FIELD_DIR | FILE_FIELD_NAME | FILE_FIELD_RATING;
    partial.name = "partial.jpg";
    int64_t partialId = -1;
    ASSERT_EQ(AddFileRecord(&partialId, nullptr, m_db, &partial), 0u);
    EXPECT_EQ(FileRow(partialId),
              Id(folder) + "|partial.jpg|''|''|''|''|''|-1|-1|-1|0|0|0|5|-1|-1|0|0|0|NULL");
}

TEST_F(CatalogRecordsTest, AddFileRecordByPathAddsItsFolders) {
    CatalogFileRecord record{};
    // With this bit the name holds a whole path. The folder part is resolved, with missing folders
    // added, and only the last component is stored as the name.
    record.fields = FILE_FIELD_BY_PATH | FILE_FIELD_NAME | FILE_FIELD_SIZE;
    record.name = "/home/ann/new/a.jpg";
    record.size = 42;
    int64_t rowId = -1;
    ASSERT_EQ(AddFileRecord(&rowId, nullptr, m_db, &record), 0u);
    // The caller's record is changed: it gets the folder id that was found and the bit that marks
    // it as present.
    EXPECT_TRUE(record.fields & FILE_FIELD_DIR);
    EXPECT_EQ(record.folderId, Folder("/home/ann/new"));
    EXPECT_EQ(Row("SELECT dir,name,size FROM qzFileTable WHERE ROWID = " + Id(rowId)),
              Id(record.folderId) + "|a.jpg|42");
}

TEST_F(CatalogRecordsTest, AddFileRecordRefusals) {
    const int64_t folder = Folder("/p");
    struct Case {
        const char* why;
        uint32_t fields;
        int64_t folderId;
        const char* name;
        int32_t thumbnailBytes;
        uint32_t result;
    };
    const uint32_t named = FILE_FIELD_DIR | FILE_FIELD_NAME;
    // Apart from the cases about the folder itself, each has a valid folder where one is needed,
    // so the result comes from the fault it names.
    const Case cases[] = {
        {"no folder bit", FILE_FIELD_NAME, folder, "a.jpg", 0, 87},
        {"no name", named, folder, nullptr, 0, 87},
        {"empty name", named, folder, "", 0, 87},
        {"folder -1", named, -1, "a.jpg", 0, ERROR_PATH_NOT_FOUND},
        {"name with a slash", named, folder, "a/b.jpg", 0, ERROR_INVALID_NAME},
        {"dot dot", named, folder, "..", 0, ERROR_INVALID_NAME},
        {"stray bytes", named, folder, "a\xFF.jpg", 0, ERROR_INVALID_NAME},
        {"negative thumbnail size", named | FILE_FIELD_THUMBNAIL, folder, "a.jpg", -1, 87},
        {"path without a folder", FILE_FIELD_BY_PATH | FILE_FIELD_NAME, -1, "a.jpg", 0,
         ERROR_INVALID_NAME},
        {"relative path", FILE_FIELD_BY_PATH | FILE_FIELD_NAME, -1, "p/a.jpg", 0,
         ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CatalogFileRecord record{};
        record.fields = c.fields;
        record.folderId = c.folderId;
        record.name = c.name;
        record.thumbnailBytes = c.thumbnailBytes;
        // Starts at a value that looks like a row, so the check below proves that a refusal resets
        // it to -1.
        int64_t rowId = 99;
        EXPECT_EQ(AddFileRecord(&rowId, nullptr, m_db, &record), c.result);
        EXPECT_EQ(rowId, -1);
    }
    EXPECT_TRUE(Files().empty());
}

// One prepared insert serves a whole batch, also after one of its rows failed; a failed row
// never hands out another row's ROWID.
TEST_F(CatalogRecordsTest, KeptInsertStatementServesABatch) {
    // The trigger makes the engine refuse one row in the middle of the batch, after the record has
    // passed the checks on its name and folder.
    const int64_t folder = Folder("/batch");
    Exec("CREATE TRIGGER refuse BEFORE INSERT ON qzFileTable WHEN NEW.name = 'bad.jpg' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // Starts as null: the first call prepares the statement and leaves it here, later calls use it
    // again, and the caller finalizes it once after the batch.
    sqlite3_stmt* kept = nullptr;
    std::vector<int64_t> ids;
    for (const char* name : {"1.jpg", "2.jpg", "bad.jpg", "3.jpg"}) {
        SCOPED_TRACE(name);
        CatalogFileRecord record{};
        record.fields = FILE_FIELD_DIR | FILE_FIELD_NAME;
        record.folderId = folder;
        record.name = name;
        int64_t rowId = 99;
        sqlite3_stmt* before = kept;
        uint32_t result = AddFileRecord(&rowId, &kept, m_db, &record);
        if (before != nullptr) {
            EXPECT_EQ(kept, before);
        }
        if (std::strcmp(name, "bad.jpg") == 0) {
            EXPECT_EQ(result, ERR_SQLITE_BASE + SQLITE_CONSTRAINT);
            // After a failed insert the connection still reports the ROWID of the last good one,
            // here that of 2.jpg, so it must not be passed on.
            EXPECT_EQ(rowId, -1);
        } else {
            EXPECT_EQ(result, 0u);
            ids.push_back(rowId);
        }
    }
    sqlite3_finalize(kept);
    EXPECT_EQ(Files(), (std::vector<std::string>{Id(ids[0]) + "|" + Id(folder) + "|1.jpg",
                                                 Id(ids[1]) + "|" + Id(folder) + "|2.jpg",
                                                 Id(ids[2]) + "|" + Id(folder) + "|3.jpg"}));
}

TEST_F(CatalogRecordsTest, UpdateFileRecordChangesOnlyPresentFields) {
    const int64_t folder = Folder("/u");
    const int64_t id = AddFile(folder, "a.jpg");
    const std::string untouched = FileRow(id);

    CatalogFileRecord record{};
    // A record that only names the folder has nothing to change. That counts as success and leaves
    // the row as it was.
    record.fields = FILE_FIELD_DIR;
    record.folderId = folder;
    EXPECT_EQ(UpdateFileRecord(m_db, &record, "a.jpg"), 0u);
    EXPECT_EQ(FileRow(id), untouched);

    const uint8_t thumbnail[] = {1, 2, 3};
    record.fields = FILE_FIELD_DIR | FILE_FIELD_CAPTION | FILE_FIELD_RATING | FILE_FIELD_DATA2 |
                    FILE_FIELD_THUMBNAIL | FILE_FIELD_ATTRIBUTES;
    record.caption = "It's new";
    record.rating = 3;
    record.data2 = 77;
    record.attributes = 0x80000000;
    record.thumbnail = thumbnail;
    record.thumbnailBytes = sizeof thumbnail;
    // Its bit is clear in fields, so the author must stay empty in the row.
    record.author = "not present";
    EXPECT_EQ(UpdateFileRecord(m_db, &record, "a.jpg"), 0u);
    EXPECT_EQ(FileRow(id), Id(folder) + "|a.jpg|''|'It''s new'|''|''|''|-1|-1|-1|0|2147483648|0|3|"
                                        "-1|-1|77|0|0|X'010203'");

    // The last argument finds the row by its present name. record.name is the new name and counts
    // only because its bit is set.
    record.fields = FILE_FIELD_DIR | FILE_FIELD_NAME;
    record.name = "b.jpg";
    EXPECT_EQ(UpdateFileRecord(m_db, &record, "a.jpg"), 0u);
    EXPECT_EQ(Row("SELECT name FROM qzFileTable WHERE ROWID = " + Id(id)), "b.jpg");

    // No such row: no error, no change.
    EXPECT_EQ(UpdateFileRecord(m_db, &record, "missing.jpg"), 0u);
    EXPECT_EQ(Files().size(), 1u);

    record.name = "x/y.jpg";
    EXPECT_EQ(UpdateFileRecord(m_db, &record, "b.jpg"), ERROR_INVALID_NAME);
    // The folder bit is needed to find the row at all, so a record without it is refused even
    // though folderId still holds a value.
    record.fields = FILE_FIELD_RATING;
    EXPECT_EQ(UpdateFileRecord(m_db, &record, "b.jpg"), 87u);
}

TEST_F(CatalogRecordsTest, FindAndReadFileRecord) {
    const int64_t folder = Folder("/r");
    const uint8_t thumbnail[] = {9, 8, 7, 6};
    CatalogFileRecord stored{};
    stored.fields = FILE_FIELD_DIR | FILE_FIELD_NAME | FILE_FIELD_CAPTION | FILE_FIELD_SIZE |
                    FILE_FIELD_TYPE | FILE_FIELD_THUMBNAIL | FILE_FIELD_ATTRIBUTES;
    stored.folderId = folder;
    stored.name = "r.jpg";
    stored.caption = "Sea";
    stored.size = 1234;
    stored.type = 4;
    stored.attributes = 0x80000001;
    stored.thumbnail = thumbnail;
    stored.thumbnailBytes = sizeof thumbnail;
    int64_t id = -1;
    ASSERT_EQ(AddFileRecord(&id, nullptr, m_db, &stored), 0u);
    AddFile(folder, "plain.jpg");

    int64_t found = -1;
    EXPECT_EQ(FindFileRecord(&found, m_db, "r.jpg", folder), 0u);
    EXPECT_EQ(found, id);
    // Names are compared with their case. A failed search also sets the result to -1, so the id
    // from the search before it does not linger.
    EXPECT_EQ(FindFileRecord(&found, m_db, "R.jpg", folder), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(found, -1);
    // Folder -1 gives a different code from a missing file, so a caller can tell an uncatalogued
    // folder from an uncatalogued name.
    EXPECT_EQ(FindFileRecord(&found, m_db, "r.jpg", -1), ERROR_PATH_NOT_FOUND);

    // Texts come back only when not empty, the thumbnail only when it has a byte, numbers
    // always; the folder and name never.
    CatalogFileRecord read{};
    // fields works both ways: on entry it says what is wanted, on return what was delivered. A
    // caller must test the bits again before using a text or the thumbnail.
    read.fields = 0xFFFFF;
    ASSERT_EQ(ReadFileRecord(&read, m_db, folder, "r.jpg"), 0u);
    EXPECT_EQ(read.fields,
              0xFFFFFu & ~(FILE_FIELD_DIR | FILE_FIELD_NAME | FILE_FIELD_AUTHOR | FILE_FIELD_NOTES |
                           FILE_FIELD_KEYWORDS | FILE_FIELD_SUBJECT));
    EXPECT_STREQ(read.caption, "Sea");
    EXPECT_EQ(read.size, 1234);
    EXPECT_EQ(read.type, 4);
    EXPECT_EQ(read.attributes, 0x80000001u);
    // The time was never stored, so its default of -1 comes back with the bit still set. A set bit
    // on a number does not mean that somebody gave a value.
    EXPECT_EQ(read.creationTime, -1);
    EXPECT_EQ(read.data1, -1);
    ASSERT_EQ(read.thumbnailBytes, 4);
    EXPECT_EQ(std::memcmp(read.thumbnail, thumbnail, 4), 0);
    // The texts and the thumbnail belong to the record until this call, which frees them and
    // clears their bits and pointers.
    FreeFileRecordFields(&read);
    EXPECT_EQ(read.fields & (FILE_FIELD_CAPTION | FILE_FIELD_THUMBNAIL), 0u);
    EXPECT_EQ(read.caption, nullptr);

    CatalogFileRecord wanted{};
    wanted.fields = FILE_FIELD_AUTHOR | FILE_FIELD_THUMBNAIL | FILE_FIELD_RATING;
    ASSERT_EQ(ReadFileRecord(&wanted, m_db, folder, "plain.jpg"), 0u);
    // plain.jpg has no author and no thumbnail, so those two bits go. The rating is 0 but is
    // delivered, as numbers are.
    EXPECT_EQ(wanted.fields, FILE_FIELD_RATING);
    wanted.fields = FILE_FIELD_SIZE;
    EXPECT_EQ(ReadFileRecord(&wanted, m_db, folder, "missing.jpg"), ERROR_FILE_NOT_FOUND);
    // A failed read leaves no bit set, so nothing looks delivered.
    EXPECT_EQ(wanted.fields, 0u);
}

TEST_F(CatalogRecordsTest, RenameReplacesTheRowUnderTheNewName) {
    const int64_t folder = Folder("/n");
    const int64_t a = AddFile(folder, "a.jpg");
    const int64_t b = AddFile(folder, "b.jpg");
    Link(1, a);
    Link(1, b);
    Link(2, b);

    // Renaming to the same name must not treat the row as the one to be replaced, or it would
    // delete itself.
    EXPECT_EQ(RenameCatalogItem(m_db, folder, "a.jpg", "a.jpg", 1), 0u);
    // Row b and both its links go first, then row a takes the name. It keeps its ROWID, so its own
    // link still fits.
    EXPECT_EQ(RenameCatalogItem(m_db, folder, "a.jpg", "b.jpg", 1), 0u);
    EXPECT_EQ(Files(), (std::vector<std::string>{Id(a) + "|" + Id(folder) + "|b.jpg"}));
    EXPECT_EQ(Links(), (std::vector<std::string>{"1|" + Id(a)}));

    // A folder that is replaced goes with its subtree; the renamed one keeps its own.
    const int64_t x = Folder("/n/x"), y = Folder("/n/y");
    // Gives the folder that will be replaced a child, a file and a link, so that anything left
    // behind at any level shows.
    const int64_t yChild = Folder("/n/y/deep");
    const int64_t yFile = AddFile(yChild, "f.jpg");
    Link(3, yFile);
    const int64_t xFile = AddFile(x, "g.jpg");
    // The last argument is 0 for a folder and 1 for a file. Here x takes the name y, and the old y
    // goes with all it holds.
    EXPECT_EQ(RenameCatalogItem(m_db, folder, "x", "y", 0), 0u);
    EXPECT_EQ(Row("SELECT pid,name FROM qzPathTable WHERE ROWID = " + Id(x)), Id(folder) + "|y");
    EXPECT_EQ(
        Row("SELECT count(*) FROM qzPathTable WHERE ROWID IN (" + Id(y) + "," + Id(yChild) + ")"),
        "0");
    EXPECT_EQ(Row("SELECT dir FROM qzFileTable WHERE ROWID = " + Id(xFile)), Id(x));
    EXPECT_EQ(Row("SELECT count(*) FROM qzFileTable WHERE ROWID = " + Id(yFile)), "0");
    EXPECT_EQ(Links(), (std::vector<std::string>{"1|" + Id(a)}));

    // The root has no parent row, and it cannot be renamed.
    EXPECT_EQ(RenameCatalogItem(m_db, -1, "/", "x", 0), kMissing);
    EXPECT_EQ(RenameCatalogItem(m_db, folder, "b.jpg", "c/d", 1), ERROR_INVALID_NAME);
    EXPECT_EQ(RenameCatalogItem(m_db, folder, "b.jpg", ".", 1), ERROR_INVALID_NAME);
}

TEST_F(CatalogRecordsTest, MoveFileRecordKeepsTheRowAndItsLinks) {
    const int64_t from = Folder("/from"), to = Folder("/to");
    const int64_t moved = AddFile(from, "m.jpg");
    const int64_t renamed = AddFile(from, "r.jpg");
    const int64_t stays = AddFile(from, "s.jpg");
    // Has the name that r.jpg gets when it is moved, and a link that must vanish with it.
    const int64_t replaced = AddFile(to, "r2.jpg");
    Link(1, moved);
    Link(1, replaced);

    struct Case {
        const char* why;
        int64_t target;
        const char* targetName;
        int64_t source;
        const char* sourceName;
        uint32_t result;
    };
    // The target comes before the source in the arguments. The cases run in order on the same rows
    // and only the state after the last one is compared, so a new case can change what the others
    // are checked against.
    const Case cases[] = {
        {"same name", to, "m.jpg", from, "m.jpg", 0},
        {"new name over an existing row", to, "r2.jpg", from, "r.jpg", 0},
        {"same folder: no change", from, "t.jpg", from, "s.jpg", 0},
        {"uncatalogued source: nothing to carry", to, "s.jpg", -1, "s.jpg", 0},
        {"uncatalogued target", -1, "s.jpg", from, "s.jpg", ERROR_PATH_NOT_FOUND},
        {"bad target name", to, "../s.jpg", from, "s.jpg", ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(MoveFileRecord(m_db, c.target, c.targetName, c.source, c.sourceName), c.result);
    }
    // s.jpg is unchanged after four cases: the move inside one folder reports success without
    // giving it the name t.jpg, an uncatalogued source does nothing, and the last two are refused.
    EXPECT_EQ(Files(), (std::vector<std::string>{Id(moved) + "|" + Id(to) + "|m.jpg",
                                                 Id(renamed) + "|" + Id(to) + "|r2.jpg",
                                                 Id(stays) + "|" + Id(from) + "|s.jpg"}));
    EXPECT_EQ(Links(), (std::vector<std::string>{"1|" + Id(moved)}));
}

TEST_F(CatalogRecordsTest, CopyFileRecordMakesANewUnlinkedRow) {
    const int64_t from = Folder("/from"), to = Folder("/to");
    CatalogFileRecord record{};
    record.fields = FILE_FIELD_DIR | FILE_FIELD_NAME | FILE_FIELD_NOTES | FILE_FIELD_RATING |
                    FILE_FIELD_DATA4 | FILE_FIELD_CHECKSUM;
    record.folderId = from;
    record.name = "c.jpg";
    record.notes = "kept";
    record.rating = 4;
    record.data4 = 9;
    record.checksum = 8;
    int64_t source = -1;
    ASSERT_EQ(AddFileRecord(&source, nullptr, m_db, &record), 0u);
    Link(1, source);
    // Sits under the name of the first copy and has a link, so that copy has to remove both before
    // it inserts.
    const int64_t old = AddFile(to, "copy.jpg");
    Link(2, old);

    // Shared by both copies and finalized here, as with AddFileRecord.
    sqlite3_stmt* kept = nullptr;
    EXPECT_EQ(CopyFileRecord(&kept, m_db, to, "copy.jpg", from, "c.jpg"), 0u);
    EXPECT_EQ(CopyFileRecord(&kept, m_db, to, "again.jpg", from, "c.jpg"), 0u);
    sqlite3_finalize(kept);
    // Given values and defaults mixed: notes 'kept', checksum 8, rating 4 and data4 9 come from
    // the source, and the rest are the defaults of a bare row.
    const std::string values = "''|''|'kept'|''|''|-1|-1|-1|0|0|8|4|-1|-1|0|0|9|NULL";
    EXPECT_EQ(
        Rows(std::string("SELECT ") + kFileColumns + " FROM qzFileTable ORDER BY ROWID"),
        (std::vector<std::string>{Id(from) + "|c.jpg|" + values, Id(to) + "|copy.jpg|" + values,
                                  Id(to) + "|again.jpg|" + values}));
    // The replaced row's links went with it (its ROWID may well be the new copy's now).
    EXPECT_EQ(Links(), (std::vector<std::string>{"1|" + Id(source)}));

    // Nothing to copy from: no failure, no row.
    EXPECT_EQ(CopyFileRecord(nullptr, m_db, to, "x.jpg", from, "missing.jpg"), 0u);
    EXPECT_EQ(CopyFileRecord(nullptr, m_db, to, "x.jpg", -1, "c.jpg"), 0u);
    // Copying within one folder also reports success without adding a row, so a result of 0 does
    // not prove that a copy exists.
    EXPECT_EQ(CopyFileRecord(nullptr, m_db, from, "x.jpg", from, "c.jpg"), 0u);
    // An uncatalogued target is an error, while an uncatalogued source, as in the call with -1
    // before, is not.
    EXPECT_EQ(CopyFileRecord(nullptr, m_db, -1, "x.jpg", from, "c.jpg"), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(Files().size(), 3u);
}

TEST_F(CatalogRecordsTest, DeleteFileRecordTakesItsLinks) {
    const int64_t folder = Folder("/d");
    const int64_t gone = AddFile(folder, "gone.jpg");
    const int64_t stays = AddFile(folder, "stays.jpg");
    Link(1, gone);
    Link(2, gone);
    Link(1, stays);
    EXPECT_EQ(DeleteFileRecord(m_db, folder, "gone.jpg"), 0u);
    // Deleting a row that is already gone succeeds, so a caller may repeat the call.
    EXPECT_EQ(DeleteFileRecord(m_db, folder, "gone.jpg"), 0u);
    EXPECT_EQ(DeleteFileRecord(m_db, -1, "stays.jpg"), 0u);
    EXPECT_EQ(Files(), (std::vector<std::string>{Id(stays) + "|" + Id(folder) + "|stays.jpg"}));
    EXPECT_EQ(Links(), (std::vector<std::string>{"1|" + Id(stays)}));
}

TEST_F(CatalogRecordsTest, MoveFolderRecordCarriesItsSubtree) {
    const int64_t from = Folder("/from"), to = Folder("/to");
    const int64_t a = Folder("/from/a"), inner = Folder("/from/a/inner");
    const int64_t file = AddFile(inner, "f.jpg");
    // The target name is taken by a folder with a subtree of its own, which has to be removed
    // before the moved folder can have the name.
    const int64_t old = Folder("/to/b"), oldChild = Folder("/to/b/old");
    const int64_t oldFile = AddFile(oldChild, "o.jpg");
    Link(1, oldFile);

    // Only the row of the moved folder changes, in its parent and name. What lies below refers to
    // it by ROWID and so follows without being touched.
    EXPECT_EQ(MoveFolderRecord(m_db, to, "b", from, "a"), 0u);
    EXPECT_EQ(Row("SELECT pid,name FROM qzPathTable WHERE ROWID = " + Id(a)), Id(to) + "|b");
    EXPECT_EQ(Row("SELECT pid FROM qzPathTable WHERE ROWID = " + Id(inner)), Id(a));
    EXPECT_EQ(Row("SELECT dir FROM qzFileTable WHERE ROWID = " + Id(file)), Id(inner));
    EXPECT_EQ(Row("SELECT count(*) FROM qzPathTable WHERE ROWID IN (" + Id(old) + "," +
                  Id(oldChild) + ")"),
              "0");
    EXPECT_EQ(Row("SELECT count(*) FROM qzFileTable WHERE ROWID = " + Id(oldFile)), "0");
    EXPECT_TRUE(Links().empty());

    // Every case below must leave the folder rows as they are, whether it succeeds or is refused.
    const std::vector<std::string> before = Folders();
    struct Case {
        const char* why;
        int64_t target;
        const char* targetName;
        int64_t source;
        const char* sourceName;
        uint32_t result;
    };
    const int64_t root = Folder("/");
    // The tree is now /to/b/inner beside an empty /from. Moving b below inner would make a loop.
    // Moving inner onto /to would replace the folder that holds inner, and so delete the one being
    // moved.
    const Case cases[] = {
        {"into its own subtree", inner, "b", to, "b", 87},
        {"onto the folder that holds it", root, "to", a, "inner", 87},
        {"same parent: no change", to, "c", to, "b", 0},
        {"uncatalogued source", to, "z", -1, "z", 0},
        {"top-level target", -1, "b", to, "b", ERROR_PATH_NOT_FOUND},
        {"bad name", from, "", to, "b", ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(MoveFolderRecord(m_db, c.target, c.targetName, c.source, c.sourceName), c.result);
        EXPECT_EQ(Folders(), before);
    }
}

// Deleting a tree takes every folder below, their files and those files' links, each folder
// only after every folder below it; other rows stay.
TEST_F(CatalogRecordsTest, DeleteFolderTreeDeepestFirst) {
    const int64_t top = Folder("/t");
    // The order matters to the checks below: 0 is a, 1 is a1, 2 is x, 3 is b and 4 is b1.
    const std::vector<int64_t> tree = {Folder("/t/a"), Folder("/t/a/a1"), Folder("/t/a/a1/x"),
                                       Folder("/t/b"), Folder("/t/b/b1")};
    const int64_t other = Folder("/other");
    std::vector<int64_t> files;
    for (int64_t folder : tree)
        files.push_back(AddFile(folder, "f.jpg"));
    const int64_t otherFile = AddFile(other, "f.jpg");
    for (int64_t file : files)
        Link(1, file);
    Link(1, otherFile);
    // The trigger writes down each deleted folder, and the table's own ROWID then gives the order
    // of the deletions.
    Exec("CREATE TABLE deleted (id INTEGER)");
    Exec("CREATE TRIGGER logDelete AFTER DELETE ON qzPathTable BEGIN INSERT INTO deleted VALUES "
         "(OLD.ROWID); END");

    EXPECT_EQ(DeleteFolderRecord(m_db, Folder("/"), "t"), 0u);
    EXPECT_EQ(Folders(), (std::vector<std::string>{Id(Folder("/")) + "|-1|/",
                                                   Id(other) + "|" + Id(Folder("/")) + "|other"}));
    EXPECT_EQ(Files(), (std::vector<std::string>{Id(otherFile) + "|" + Id(other) + "|f.jpg"}));
    EXPECT_EQ(Links(), (std::vector<std::string>{"1|" + Id(otherFile)}));
    // Each folder left after its descendants (the log's order is the deletions' order).
    std::vector<std::string> order = Rows("SELECT id FROM deleted ORDER BY ROWID");
    ASSERT_EQ(order.size(), 6u);
    // An id that is not in the log gives 6, the size of the list, which is past every real
    // position.
    auto position = [&](int64_t id) {
        return std::find(order.begin(), order.end(), Id(id)) - order.begin();
    };
    EXPECT_LT(position(tree[2]), position(tree[1]));
    EXPECT_LT(position(tree[1]), position(tree[0]));
    EXPECT_LT(position(tree[4]), position(tree[3]));
    // Five folders below it went first, so the top one is last of six.
    EXPECT_EQ(position(top), 5);

    // An unknown name and a folder id of -1 both mean that there is nothing to delete, which is
    // success.
    EXPECT_EQ(DeleteFolderRecord(m_db, Folder("/"), "never"), 0u);
    EXPECT_EQ(DeleteFolderTree(m_db, -1, nullptr), 0u);
}

TEST_F(CatalogRecordsTest, DeleteFolderTreeStopsOnCancelAndOnCycles) {
    const int64_t top = Folder("/t");
    const int64_t child = Folder("/t/c");
    AddFile(child, "f.jpg");
    const size_t folders = Folders().size();
    CancelToken cancel;
    cancel.Cancel();
    // The token is set before the call, so not even the file in the deepest folder may go.
    EXPECT_EQ(DeleteFolderTree(m_db, top, &cancel), ERR_CANCELLED);
    EXPECT_EQ(Folders().size(), folders);

    // A damaged parent chain: the child names its own descendant as parent of the top.
    Exec("UPDATE qzPathTable SET pid = " + Id(child) + " WHERE ROWID = " + Id(top));
    // t now has c as its parent and c has t, so going down from t leads back to t. The walk has to
    // notice this instead of running on.
    EXPECT_EQ(DeleteFolderTree(m_db, top, nullptr), kDamagedChain);
    Exec("UPDATE qzPathTable SET pid = ROWID WHERE ROWID = " + Id(child));
    EXPECT_EQ(DeleteFolderTree(m_db, child, nullptr), kDamagedChain);
    // Both refusals came before the first deletion, so a damaged tree is not left half deleted.
    EXPECT_EQ(Folders().size(), folders);
    EXPECT_EQ(Files().size(), 1u);
}

TEST_F(CatalogRecordsTest, EnumCategoryFilesStopsAtTheCallersCode) {
    // The file ids have no file rows behind them. The enumeration reads the link table alone, so
    // that does not matter here.
    Link(7, 100);
    Link(7, 101);
    Link(7, 102);
    Link(8, 200);
    struct Seen {
        std::vector<int64_t> ids;
        size_t stopAfter;
    };
    // Captures nothing, so it can be passed as a plain function pointer. Its state travels through
    // the user pointer.
    auto callback = [](int64_t fileId, void* user) -> uint32_t {
        auto* seen = static_cast<Seen*>(user);
        seen->ids.push_back(fileId);
        // The count is at least 1 at this point, so a stopAfter of 0 never matches and the
        // enumeration runs to its end.
        return seen->ids.size() == seen->stopAfter ? 0x12345u : 0u;
    };
    Seen all{{}, 0};
    EXPECT_EQ(EnumCategoryFiles(m_db, 7, callback, &all), 0u);
    EXPECT_EQ(all.ids, (std::vector<int64_t>{100, 101, 102}));
    Seen stopped{{}, 2};
    // The callback's code comes back unchanged, and 102 is not visited after it.
    EXPECT_EQ(EnumCategoryFiles(m_db, 7, callback, &stopped), 0x12345u);
    EXPECT_EQ(stopped.ids.size(), 2u);
    Seen none{{}, 0};
    EXPECT_EQ(EnumCategoryFiles(m_db, 9, callback, &none), 0u);
    EXPECT_TRUE(none.ids.empty());
}

TEST_F(CatalogRecordsTest, ChildFolderProbeStopsAtTheFirstChild) {
    const int64_t parent = Folder("/p");
    const int64_t leaf = Folder("/leaf");
    for (const char* name : {"a", "b", "c"})
        AddFolderRow(parent, name);
    struct Probe {
        int32_t children = 0;
        int calls = 0;
    };
    // Wraps the real callback to count how often it is called. The result alone would not show
    // whether the enumeration stopped at once.
    auto counted = [](int64_t rowId, const char* name, void* context) -> uint32_t {
        auto* probe = static_cast<Probe*>(context);
        ++probe->calls;
        return ProbeChildFolderCallback(rowId, name, &probe->children);
    };
    struct Case {
        int64_t rowId;
        uint32_t result;
        int32_t children;
        int calls;
    };
    // For a folder with children ERR_CANCELLED means that one was found, not that something
    // failed. With three children there is still only one call. A leaf gives 0 and no call.
    const Case cases[] = {{parent, ERR_CANCELLED, 1, 1}, {leaf, 0, 0, 0}};
    for (const Case& c : cases) {
        Probe probe;
        EXPECT_EQ(EnumChildFolderRows(m_db, c.rowId, counted, &probe), c.result);
        EXPECT_EQ(probe.children, c.children);
        EXPECT_EQ(probe.calls, c.calls);
    }
    // The enumeration hands out names that are safe to join into a path, or stops.
    auto collect = [](int64_t, const char* name, void* names) -> uint32_t {
        static_cast<std::vector<std::string>*>(names)->push_back(name);
        return 0;
    };
    std::vector<std::string> names;
    // Parent -1 stands for the level above the root, which holds only "/".
    EXPECT_EQ(EnumChildFolderRows(m_db, -1, collect, &names), 0u);
    EXPECT_EQ(names, std::vector<std::string>{"/"});
    AddFolderRow(parent, "z/z");
    names.clear();
    EXPECT_EQ(EnumChildFolderRows(m_db, parent, collect, &names), kMissing);
    // The names before the bad one were already handed out, so a callback must expect that the
    // enumeration can still fail after it has done some work.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(CatalogRecordsTest, CategoryPaths) {
    // Family is one of the default categories that the fixture's new catalogue starts with.
    const int64_t top = std::stoll(Row("SELECT ROWID FROM qzCategory WHERE name = 'Family'"));
    Exec("INSERT INTO qzCategory (pid,icon,name) VALUES (" + Id(top) + ",0,'Middle\\part')");
    const int64_t middle = sqlite3_last_insert_rowid(m_db);
    Exec("INSERT INTO qzCategory (pid,icon,name) VALUES (" + Id(middle) + ",0,'Le/af \xC3\xA9')");
    const int64_t leaf = sqlite3_last_insert_rowid(m_db);

    CategoryPath path{};
    ASSERT_EQ(GetCategoryPath(&path, m_db, leaf), 0u);
    // Category names may hold a backslash, the same character that joins them. This text looks
    // like four parts but comes from three rows, so it cannot be split back reliably; the ids tell
    // the levels apart.
    EXPECT_STREQ(path.text, "Family\\Middle\\part\\Le/af \xC3\xA9");
    ASSERT_EQ(path.depth, 3);
    // The ids run from the top category down to the one asked for, although the walk along the
    // parents goes the other way.
    EXPECT_EQ(path.rowIds[0], top);
    EXPECT_EQ(path.rowIds[1], middle);
    EXPECT_EQ(path.rowIds[2], leaf);
    // The buffers are reused for a shorter path.
    char* text = path.text;
    int64_t* ids = path.rowIds;
    ASSERT_EQ(GetCategoryPath(&path, m_db, top), 0u);
    EXPECT_STREQ(path.text, "Family");
    EXPECT_EQ(path.depth, 1);
    // The same pointers show that the buffers were kept and not allocated anew.
    EXPECT_EQ(path.text, text);
    EXPECT_EQ(path.rowIds, ids);

    EXPECT_EQ(GetCategoryPath(&path, m_db, -1), kMissing);
    EXPECT_EQ(GetCategoryPath(&path, m_db, 99999), kMissing);
    Exec("INSERT INTO qzCategory (pid,icon,name) VALUES (" + Id(leaf) +
         ",0,CAST(X'61FF' AS TEXT))");
    EXPECT_EQ(GetCategoryPath(&path, m_db, sqlite3_last_insert_rowid(m_db)),
              ERR_SQLITE_BASE + SQLITE_NOMEM);
    // Closes a loop: leaf leads to middle, middle to Family, and Family back to leaf.
    Exec("UPDATE qzCategory SET pid = " + Id(leaf) + " WHERE ROWID = " + Id(top));
    EXPECT_EQ(GetCategoryPath(&path, m_db, leaf), kDamagedChain);
    // Both buffers belong to the caller, also after calls that failed, and are freed once at the
    // end.
    std::free(path.text);
    std::free(path.rowIds);
}

TEST_F(CatalogRecordsTest, ItemPaths) {
    const int64_t b = Folder("/A/B");
    const int64_t file = AddFile(b, "f.jpg");
    const int64_t rootFile = AddFile(Folder("/"), "top.jpg");
    struct Case {
        int64_t rowId;
        int isFile;
        int whole;
        const char* path;
    };
    // Without whole only the item's own name is given. A file directly in the root is the edge
    // case: "/" already ends in a slash, so the path is "/top.jpg" and not "//top.jpg".
    const Case cases[] = {
        {file, 1, 1, "/A/B/f.jpg"}, {file, 1, 0, "f.jpg"},        {b, 0, 1, "/A/B"}, {b, 0, 0, "B"},
        {Folder("/"), 0, 1, "/"},   {rootFile, 1, 1, "/top.jpg"},
    };
    // One buffer starts zeroed, serves all calls and is freed once by the caller.
    CatalogPathBuffer buffer{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_EQ(GetCatalogItemPath(&buffer, m_db, c.rowId, c.isFile, c.whole), 0u);
        EXPECT_STREQ(buffer.text, c.path);
    }
    EXPECT_EQ(GetCatalogItemPath(&buffer, m_db, -1, 1, 1), kMissing);
    EXPECT_EQ(GetCatalogItemPath(&buffer, m_db, 99999, 0, 1), kMissing);
    std::free(buffer.text);
}

// A name read back that could make a path leave its folder is refused before it is used.
TEST_F(CatalogRecordsTest, DamagedNamesAndChainsAreRefusedInPaths) {
    struct Case {
        const char* why;
        const char* setup; // SQL run on a fresh chain /A/B with file f.jpg; ? = nothing
        uint32_t result;
    };
    // The damage is mostly in folder A, above the file's own folder, so every step of the walk up
    // has to be checked and not just the first name. A chain must also end in a row named "/": A
    // with parent -1 is refused because it is not.
    const Case cases[] = {
        {"parent named ..", "UPDATE qzPathTable SET name = '..' WHERE name = 'A'", kMissing},
        {"parent named .", "UPDATE qzPathTable SET name = '.' WHERE name = 'A'", kMissing},
        {"parent with a slash", "UPDATE qzPathTable SET name = 'x/y' WHERE name = 'A'", kMissing},
        {"empty parent", "UPDATE qzPathTable SET name = '' WHERE name = 'A'", kMissing},
        {"parent with a NUL",
         "UPDATE qzPathTable SET name = CAST(X'610062' AS TEXT) WHERE name = 'A'", kMissing},
        {"second root", "UPDATE qzPathTable SET pid = -1 WHERE name = 'A'", kMissing},
        {"root not named /", "UPDATE qzPathTable SET name = 'C:' WHERE name = '/'", kMissing},
        {"file named ..", "UPDATE qzFileTable SET name = '..'", kMissing},
        {"file without a folder", "UPDATE qzFileTable SET dir = -1", kMissing},
        {"stray bytes", "UPDATE qzPathTable SET name = CAST(X'41FF' AS TEXT) WHERE name = 'A'",
         ERR_SQLITE_BASE + SQLITE_NOMEM},
        {"cycle",
         "UPDATE qzPathTable SET pid = (SELECT ROWID FROM qzPathTable WHERE name = 'B') "
         "WHERE name = 'A'",
         kDamagedChain},
    };
    CatalogPathBuffer buffer{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Starts each case on an empty tree, so damage from the case before cannot cause the
        // result.
        Exec("DELETE FROM qzPathTable; DELETE FROM qzFileTable");
        const int64_t file = AddFile(Folder("/A/B"), "f.jpg");
        Exec(c.setup);
        EXPECT_EQ(GetCatalogItemPath(&buffer, m_db, file, 1, 1), c.result);
    }
    std::free(buffer.text);
}

TEST_F(CatalogRecordsTest, ParentChainsStopAtTheDepthLimit) {
    // A chain one folder deeper than any real path can be, made directly in SQL.
    Exec("INSERT INTO qzPathTable (ROWID,pid,name) VALUES (1,-1,'/')");
    // Row i has row i - 1 as its parent, so a row's ROWID is also the number of rows from it up to
    // the root. The last row is CATALOG_DEPTH_LIMIT + 1.
    Exec("WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(CATALOG_DEPTH_LIMIT + 1) +
         ") INSERT INTO qzPathTable (ROWID,pid,name) SELECT i, i - 1, 'd' FROM n");
    CatalogPathBuffer buffer{};
    // This chain has exactly as many rows as the limit and still passes; one row more is refused.
    EXPECT_EQ(GetCatalogItemPath(&buffer, m_db, CATALOG_DEPTH_LIMIT, 0, 1), 0u);
    EXPECT_EQ(GetCatalogItemPath(&buffer, m_db, CATALOG_DEPTH_LIMIT + 1, 0, 1), kDamagedChain);
    std::free(buffer.text);
    // The tree below row 1 is one level too deep. From row 2 down it has exactly
    // CATALOG_DEPTH_LIMIT levels, so the next deletion is allowed and leaves just the root.
    EXPECT_EQ(DeleteFolderTree(m_db, 1, nullptr), kDamagedChain);
    Exec("BEGIN TRANSACTION"); // thousands of deletions, one sync
    EXPECT_EQ(DeleteFolderTree(m_db, 2, nullptr), 0u);
    Exec("COMMIT TRANSACTION");
    EXPECT_EQ(Folders(), std::vector<std::string>{"1|-1|/"});
}

TEST_F(CatalogRecordsTest, DefaultCategories) {
    // The fixture's new catalogue holds the lines of the string, in order, at the top level.
    EXPECT_EQ(
        Rows("SELECT pid,icon,name FROM qzCategory ORDER BY ROWID"),
        (std::vector<std::string>{"-1|6|Family", "-1|7|Friends", "-1|8|Holidays", "-1|9|Nature"}));
    // Replaces the string the names come from. Each line becomes one category, and the icons count
    // up from 6 in the order of the lines.
    SetAppStringSource([](uint32_t id) -> const char* {
        return id == IDS_DEFAULT_CATEGORY_NAMES ? "One\nTwo" : nullptr;
    });
    Exec("DELETE FROM qzCategory");
    EXPECT_EQ(AddDefaultCategories(m_db), 0u);
    EXPECT_EQ(Rows("SELECT pid,icon,name FROM qzCategory ORDER BY ROWID"),
              (std::vector<std::string>{"-1|6|One", "-1|7|Two"}));
    SetAppStringSource([](uint32_t) -> const char* { return ""; });
    EXPECT_EQ(AddDefaultCategories(m_db), kMissing);
}

} // namespace catalog_records_test
} // namespace
