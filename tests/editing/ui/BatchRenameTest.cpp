// Renaming by pattern and setting file times, on files of a temporary folder, with the catalogue
// rows following.
#include "editing/ui/BatchRename.h"
#include "browser/Catalog.h"
#include "browser/CatalogRecords.h"
#include "core/AppServices.h"
#include "core/StringList.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"
#include "resources/ResourceIds.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {
namespace batch_rename_test {

// One row of rename settings, in the order InitRenameContext takes them. Cases fill it with
// positional brace lists and leave out the tail, so a member's place matters and a new one belongs
// at the end with a default that changes nothing.
struct NameSet {
    std::string pattern;
    std::string find;
    std::string replace;
    uint32_t start = 1;
    // How many files the batch will number. Together with start it fixes the width of "#": start
    // 95 and count 12 end at 95 + 12 - 1 = 106, so every number gets three digits.
    uint32_t count = 1;
    // At 0 the pattern shapes only the base and the old extension is put back; at 1 the pattern
    // also covers the extension.
    int32_t extensionFlag = 0;
    // In the cases below 0 changes nothing, 2 raises the base, 3 lowers the extension and 6 raises
    // both.
    int32_t caseChange = 0;
};

// Expands all names through one context, because the running number lives there: the second name
// of a list gets start + 1. A new context per name would give every file the same number.
std::vector<std::string> NewNames(const NameSet& set, const std::vector<std::string>& names) {
    RenameContext context;
    InitRenameContext(&context, "/folder", set.pattern.c_str(), set.find.c_str(),
                      set.replace.c_str(), set.start, set.count, set.extensionFlag, set.caseChange);
    std::vector<std::string> out;
    for (const std::string& name : names) {
        // EXPECT rather than ASSERT, since the ASSERT macros return without a value and cannot be
        // used in a function that returns a vector.
        EXPECT_EQ(ExpandRenameName(name.c_str(), &context), 0u) << name;
        // The callback needs a full path for the rename and a bare name for the catalogue row, so
        // the two buffers must agree after each expansion.
        EXPECT_EQ(std::string(context.NewPath()), "/folder/" + std::string(context.NewName()));
        out.push_back(context.NewName());
    }
    return out;
}

TEST(BatchRenameNames, PatternsGiveTheExpectedNames) {
    struct Case {
        const char* what;
        NameSet set;
        std::vector<std::string> names;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"numbers take the digits of the last number",
         {"Photo_#", "", "", 1, 12},
         {"a.jpg", "b.jpg"},
         {"Photo_01.jpg", "Photo_02.jpg"}},
        {"start 95 of twelve needs three digits",
         {"Photo_#", "", "", 95, 12},
         {"a.jpg"},
         {"Photo_095.jpg"}},
        {"question marks move the cursor, the star copies the rest",
         {"?\?-*", "", ""},
         {"abcdef"},
         {"ab-cdef"}},
        {"a question mark at the end starts over",
         {"?\?\?\?\?\?\?", "", ""},
         {"abc.txt"},
         {"abcabca.txt"}},
        {"a star at the end of the cursor copies all", {"?\?\?*", "", ""}, {"abc"}, {"abcabc"}},
        {"two hashes are one hash", {"##_#", "", "", 7, 1}, {"x.png"}, {"#_7.png"}},
        {"an extension pattern renames the extension",
         {"*.jpg", "", "", 1, 2, 1},
         {"a.png", "b.JPEG"},
         {"a.jpg", "b.jpg"}},
        {"without the flag the extension stays", {"*.jpg", "", ""}, {"a.png"}, {"a.png"}},
        {"find and replace", {"", "a", "o"}, {"banana.txt"}, {"bonono.txt"}},
        {"both upper case", {"", "", "", 1, 1, 0, 6}, {"photo.jpg"}, {"PHOTO.JPG"}},
        {"extension lower case", {"", "", "", 1, 1, 0, 3}, {"Photo.JPG"}, {"Photo.jpg"}},
        {"case changes leave other letters", {"", "", "", 1, 1, 0, 2}, {"é-a.jpg"}, {"é-A.jpg"}},
        {"a name emptied by the replacement keeps its base",
         {"", "abc", ""},
         {"abc.gif"},
         {"abc.gif"}},
        {"no dot, no extension", {"n#", "", ""}, {"README"}, {"n1"}},
        {"a question mark takes one UTF-8 character", {"?_?", "", ""}, {"éa.txt"}, {"é_a.txt"}},
        {"a later hash repeats the number", {"#-#", "", "", 3, 1}, {"x"}, {"3-3"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NewNames(c.set, c.names), c.expected) << c.what;
    }
}

TEST(BatchRenameNames, ExpandingCountsTheRoomAndNeverSplitsACharacter) {
    char out[16];
    // Capacity counts the terminating zero, so 6 is room for five bytes. It is passed by pointer
    // and comes back reduced, which lets one buffer be filled in several steps.
    int32_t capacity = 6;
    EXPECT_EQ(ExpandRenamePattern(out, &capacity, "ab#", "", 7, 3), 5);
    EXPECT_EQ(std::string(out), "ab007");
    // One byte left is the terminator's: the text fitted exactly. Zero or less means that
    // something was cut.
    EXPECT_EQ(capacity, 1);

    // "*" of a 6-byte text into 4 bytes of room: cut, and the capacity shows by how much.
    capacity = 5;
    // The return value is the number of bytes stored, while the capacity is charged for the whole
    // text: 5 - 6 = -1.
    EXPECT_EQ(ExpandRenamePattern(out, &capacity, "*", "abcdef", 0, 1), 4);
    EXPECT_EQ(std::string(out), "abcd");
    EXPECT_EQ(capacity, -1);

    // Three bytes of room hold "a" and one two-byte "é", never half of the next one.
    capacity = 4;
    EXPECT_EQ(ExpandRenamePattern(out, &capacity, "", "aéé", 0, 1), 3);
    EXPECT_EQ(std::string(out), "aé");
    // Only the sign is checked here, as that is what tells a caller that the name is incomplete.
    EXPECT_LE(capacity, 0);

    // The number keeps its low digits.
    capacity = 16;
    // The digit count is a fixed width, not a minimum: 1234 in two digits drops the leading 12.
    EXPECT_EQ(ExpandRenamePattern(out, &capacity, "#", "", 1234, 2), 2);
    EXPECT_EQ(std::string(out), "34");
}

// ReplaceText works in place. On entry the capacity is the whole buffer, including the text
// already in it, and on return the final length has been taken off.
TEST(BatchRenameNames, ReplacingIsCutToTheRoomLeft) {
    char text[8] = "aXa";
    int32_t capacity = sizeof text;
    ReplaceText(text, &capacity, "a", "bbb");
    // "bbb" fits for the first a (7 - 3 = 4 free), the second gets what is left.
    EXPECT_EQ(std::string(text), "bbbXbbb");
    // 8 bytes less the 7 of "bbbXbbb" leave just the terminator.
    EXPECT_EQ(capacity, 1);

    // Three letters and the terminator fill the array, so not even one extra byte can be gained by
    // shifting the tail.
    char full[4] = "aaa";
    capacity = sizeof full;
    ReplaceText(full, &capacity, "a", "bb");
    // No room for a longer replacement: the occurrences stay, and the capacity says so.
    EXPECT_EQ(std::string(full), "aaa");
    EXPECT_LE(capacity, 0);

    char shorter[8] = "aXaXa";
    capacity = sizeof shorter;
    // An empty replacement shortens the text, and the search goes on behind the removed part:
    // "aXaXa" becomes "aXa", then "a".
    ReplaceText(shorter, &capacity, "Xa", "");
    EXPECT_EQ(std::string(shorter), "a");
}

TEST(BatchRenameNames, NamesThatDoNotFitAreErrors) {
    RenameContext context;
    const std::string long200(200, 'x');
    InitRenameContext(&context, "/f", (long200 + "*").c_str(), "", "", 1, 1, 0, 0);
    // 200 literal bytes and 100 from the star make 300. The name must be refused as a whole,
    // because a shortened one could match another file.
    EXPECT_EQ(ExpandRenameName(std::string(100, 'y').c_str(), &context),
              ERROR_FILENAME_EXCED_RANGE);

    InitRenameContext(&context, "/f", "", "", "", 1, 1, 0, 0);
    // The base alone has 255 bytes and the extension brings it to 260, so the length check has to
    // include the extension even when the pattern changes nothing.
    EXPECT_EQ(ExpandRenameName((std::string(255, 'n') + ".jpeg").c_str(), &context),
              ERROR_FILENAME_EXCED_RANGE);
}

// Gives each test its own folder, so that listings can be compared in full.
class BatchRenameFiles : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = UniqueTestPath("-rename");
        std::filesystem::create_directories(m_folder);
    }

    // A failed ASSERT leaves only this helper, not the test that called it.
    void Make(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(WriteWholeFile(m_folder + "/" + name, bytes));
    }

    // Pairs each name with its file's bytes, so a file overwritten by another or swapped with it
    // shows up even when the set of names looks right. Sorting is needed because
    // directory_iterator promises no order.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder))
            names.push_back(entry.path().filename().string() + "=" +
                            FileBytes(entry.path().string()));
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string m_folder;
};

TEST_F(BatchRenameFiles, ChainsAndClashesLoseNoFileAndRowsFollowOnlyDoneRenames) {
    // 1.txt -> 2.txt while 2.txt is still there (it moves on to 3.txt next); 3.txt -> 4.txt
    // clashes with 4.txt, which is not listed.
    Make("1.txt", "one");
    Make("2.txt", "two");
    Make("3.txt", "three");
    Make("4.txt", "unlisted");

    // A new catalogue names its default categories from the string table.
    SetAppStringSource([](uint32_t id) -> const char* {
        return id == IDS_DEFAULT_CATEGORY_NAMES ? "Family\n" : nullptr;
    });
    sqlite3* db = nullptr;
    const std::string catalog = UniqueTestPath(".dbf");
    ASSERT_EQ(OpenCatalog(&db, catalog.c_str()), 0u);
    // Held over all direct work on the database, including both batch runs and the final query.
    EnterCriticalSection(&CATALOG_LOCK);
    for (const char* name : {"1.txt", "2.txt", "3.txt", "4.txt"}) {
        CatalogFileRecord record = {};
        const std::string path = m_folder + "/" + name;
        // The record's name is a full path here. The catalogue splits it into a folder and a bare
        // file name, as the query at the end shows.
        record.fields = FILE_FIELD_NAME | FILE_FIELD_BY_PATH;
        record.name = path.c_str();
        int64_t rowId = -1;
        ASSERT_EQ(AddFileRecord(&rowId, nullptr, db, &record), 0u);
    }
    int64_t folderId = -1;
    // Must yield the same folder the four records were filed under, since both the callback and
    // the final query look rows up by this id.
    ASSERT_EQ(FindOrAddFolderPath(&folderId, nullptr, db, m_folder.c_str(), 0, 0, -1), 0u);

    StringList names;
    names.Init(256, 8);
    for (const char* name : {"1.txt", "2.txt", "3.txt"})
        ASSERT_GE(names.Insert(-1, name), 0);
    RenameContext context;
    // Numbers 2, 3, 4 in one digit.
    InitRenameContext(&context, m_folder.c_str(), "#", "", "", 2, 1, 0, 0);
    // The catalogue members are set after InitRenameContext, and again after its second call.
    // Tests that leave them alone rename files without touching a database.
    context.catalog = db;
    context.folderId = folderId;
    {
        CatalogTransaction transaction(db);
        ASSERT_EQ(transaction.BeginResult(), 0u);
        BatchFileDriver(m_folder.c_str(), &names, RenameFileCallback, &context, nullptr);
        ASSERT_EQ(transaction.End(0), 0u);
    }
    // Every new name was still taken when its file came: 2.txt and 3.txt had not moved on yet,
    // and 4.txt is not listed. Each file keeps its name and its bytes.
    EXPECT_EQ(Listing(), (std::vector<std::string>{"1.txt=one", "2.txt=two", "3.txt=three",
                                                   "4.txt=unlisted"}));

    // Now a chain that can go: the last file first.
    StringList reversed;
    reversed.Init(256, 8);
    for (const char* name : {"4.txt", "3.txt"})
        ASSERT_GE(reversed.Insert(-1, name), 0);
    InitRenameContext(&context, m_folder.c_str(), "#", "", "", 5, 1, 0, 0);
    context.counter = 5;
    context.catalog = db;
    context.folderId = folderId;
    // 4.txt -> 5.txt, then 3.txt -> 6.txt.
    BatchFileDriver(m_folder.c_str(), &reversed, RenameFileCallback, &context, nullptr);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"1.txt=one", "2.txt=two", "5.txt=unlisted",
                                                   "6.txt=three"}));

    std::vector<std::string> rows;
    sqlite3_stmt* statement = nullptr;
    // Asks for rows by folder, so a row left behind under its old name or added twice would change
    // the result.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name FROM qzFileTable WHERE dir = ? ORDER BY name", -1,
                                 &statement, nullptr),
              SQLITE_OK);
    sqlite3_bind_int64(statement, 1, folderId);
    // SQLite's text pointer is good only until the next step, so each name is copied into a string
    // at once.
    while (sqlite3_step(statement) == SQLITE_ROW)
        rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    // An unfinished statement would keep the connection busy, so it goes before the catalogue is
    // closed.
    sqlite3_finalize(statement);
    // Rows 1.txt and 2.txt prove that a refused rename leaves the catalogue alone; 5.txt and 6.txt
    // prove that a finished one moves the row.
    EXPECT_EQ(rows, (std::vector<std::string>{"1.txt", "2.txt", "5.txt", "6.txt"}));
    LeaveCriticalSection(&CATALOG_LOCK);
    CloseCatalog(db);
    // The string source is global, so it is taken back for the tests that follow.
    SetAppStringSource(nullptr);
}

TEST_F(BatchRenameFiles, NamesThatAreNoSingleComponentAreRefused) {
    // Named "a" without an extension, so that replacing "a" makes the replacement the entire new
    // name. With an extension, ".." would become a harmless longer name.
    Make("a", "a");
    Make("b.txt", "b");
    struct Case {
        const char* what;
        const char* pattern;
        const char* find;
        const char* replace;
        int32_t extensionFlag;
    };
    const Case cases[] = {
        {"a slash from the replacement", "", "a", "../x", 0},
        {"dot dot", "", "a", "..", 0},
        {"a single dot", "", "a", ".", 0},
    };
    for (const Case& c : cases) {
        RenameContext context;
        InitRenameContext(&context, m_folder.c_str(), c.pattern, c.find, c.replace, 1, 1,
                          c.extensionFlag, 0);
        const std::string path = m_folder + "/a";
        EXPECT_EQ(RenameFileCallback(path.c_str(), "a", &context), ERROR_INVALID_NAME) << c.what;
    }
    // A name equal to the current one is no rename at all; a case change is one.
    RenameContext context;
    InitRenameContext(&context, m_folder.c_str(), "*", "", "", 1, 1, 0, 0);
    // The star gives back "b" and the extension is added again, so old and new name are equal.
    // This must count as success, not as a clash of the file with itself.
    EXPECT_EQ(RenameFileCallback((m_folder + "/b.txt").c_str(), "b.txt", &context), 0u);
    InitRenameContext(&context, m_folder.c_str(), "", "", "", 1, 1, 0, 2);
    EXPECT_EQ(RenameFileCallback((m_folder + "/b.txt").c_str(), "b.txt", &context), 0u);
    // Capital letters sort before small ones, hence "B.txt" first. The untouched "a" shows that
    // the refused names had no effect on the disk.
    EXPECT_EQ(Listing(), (std::vector<std::string>{"B.txt=b", "a=a"}));
}

TEST_F(BatchRenameFiles, TimesAreSetWithoutMakingAReadOnlyFileWritable) {
    Make("ro.jpg", "r");
    Make("rw.jpg", "w");
    const std::string readOnly = m_folder + "/ro.jpg";
    ASSERT_TRUE(SetFileAttributes(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));

    FileTimesContext context;
    // The last-access flag is left out on purpose, so that the test can see that time being kept.
    context.flags = FILETIMES_CREATION | FILETIMES_LAST_WRITE;
    // 2001-09-09 01:46:40 UTC is 1000000000 in Unix time.
    const uint64_t write = (1000000000ull + 11644473600ull) * 10000000ull;
    // The low half comes first in FILETIME.
    context.lastWrite = {static_cast<DWORD>(write), static_cast<DWORD>(write >> 32)};
    StringList names;
    names.Init(256, 8);
    ASSERT_GE(names.Insert(-1, "ro.jpg"), 0);
    ASSERT_GE(names.Insert(-1, "rw.jpg"), 0);
    // Taken before the batch, as the access times to compare with are whatever the file system
    // gave the new files.
    struct stat roBefore, rwBefore;
    ASSERT_EQ(::stat(readOnly.c_str(), &roBefore), 0);
    ASSERT_EQ(::stat((m_folder + "/rw.jpg").c_str(), &rwBefore), 0);
    BatchFileDriver(m_folder.c_str(), &names, SetFileTimesCallback, &context, nullptr);

    // Prints modification time, access time and permissions through a separate program, so the
    // check does not lean on the code under test.
    ToolRun run = RunProgram({tool::kStat, "-c", "%Y %X %A", readOnly, m_folder + "/rw.jpg"});
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    // The last-access time was not checked and stays; the creation time is not settable here.
    EXPECT_EQ(run.out, "1000000000 " + std::to_string(roBefore.st_atim.tv_sec) + " -r--r--r--\n" +
                           "1000000000 " + std::to_string(rwBefore.st_atim.tv_sec) +
                           " -rw-r--r--\n");
    // No time checked: nothing changes.
    FileTimesContext none;
    EXPECT_EQ(SetFileTimesCallback(readOnly.c_str(), "ro.jpg", &none), 0u);
    // Uses the context with times checked, so the call really has to reach for the file and report
    // that it is gone.
    EXPECT_EQ(SetFileTimesCallback((m_folder + "/gone.jpg").c_str(), "gone.jpg", &context),
              ERROR_FILE_NOT_FOUND);
}

} // namespace batch_rename_test
} // namespace
