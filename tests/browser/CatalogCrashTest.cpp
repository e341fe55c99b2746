// A process killed in the middle of a catalogue transaction: the next open recovers the file
// through the catalogue's own file layer, so it keeps its header string, passes the engine's
// integrity check, and holds every committed row and none of the uncommitted ones.
#include "browser/Catalog.h"
#include "browser/CatalogRecords.h"
#include "core/AppServices.h"
#include "tests/browser/CatalogTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
namespace catalog_crash_test {

constexpr int kCommittedFiles = 300;
constexpr int kThumbnailBytes = 8192; // larger than a page: every row writes overflow pages

std::string FileName(int i) {
    return "f" + std::to_string(i) + ".jpg";
}

bool AddFiles(sqlite3* db, const char* folderPath, int count, const std::string& thumbnail) {
    int64_t folder = -1;
    if (FindOrAddFolderPath(&folder, nullptr, db, folderPath, 0, 1, -1) != 0)
        return false;
    sqlite3_stmt* kept = nullptr;
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        const std::string name = FileName(i);
        CatalogFileRecord record{};
        record.fields = FILE_FIELD_DIR | FILE_FIELD_NAME | FILE_FIELD_THUMBNAIL;
        record.folderId = folder;
        record.name = name.c_str();
        record.thumbnail = reinterpret_cast<const uint8_t*>(thumbnail.data());
        record.thumbnailBytes = static_cast<int32_t>(thumbnail.size());
        int64_t rowId = -1;
        ok = AddFileRecord(&rowId, &kept, db, &record) == 0 &&
             ExecCatalogSql(db, ("INSERT INTO qzJoinFileCategory (cid,fid) VALUES (1," +
                                 std::to_string(rowId) + ")")
                                    .c_str()) == 0;
    }
    sqlite3_finalize(kept);
    return ok;
}

// What the child does inside its second, never committed transaction, before it tells the
// parent to kill it.
enum class Uncommitted { Insert, DeleteAndInsert };

// The child: commits the first transaction, then changes the catalogue inside a second one with
// a cache so small that changed pages reach the file before the end, writes one byte to the
// pipe and goes on changing it until it is killed. Exit codes only report set-up failures.
[[noreturn]] void RunChild(const std::string& path, Uncommitted work, int signalFd) {
    sqlite3* db = nullptr;
    if (OpenCatalog(&db, path.c_str()) != 0)
        _exit(10);
    EnterCriticalSection(&CATALOG_LOCK);
    const std::string thumbnail = RandomBytes(kThumbnailBytes, 1);
    if (ExecCatalogSql(db, "BEGIN TRANSACTION") != 0 ||
        !AddFiles(db, "/committed/a", kCommittedFiles, thumbnail) ||
        !AddFiles(db, "/committed/a/b", kCommittedFiles, thumbnail) ||
        ExecCatalogSql(db, "COMMIT TRANSACTION") != 0)
        _exit(11);
    if (sqlite3_exec(db, "PRAGMA cache_size = 8", nullptr, nullptr, nullptr) != SQLITE_OK ||
        ExecCatalogSql(db, "BEGIN TRANSACTION") != 0)
        _exit(12);
    if (work == Uncommitted::DeleteAndInsert) {
        int64_t folder = -1;
        if (FindOrAddFolderPath(&folder, nullptr, db, "/committed", 0, 0, -1) != 0 ||
            DeleteFolderTree(db, folder, nullptr) != 0)
            _exit(13);
    }
    if (!AddFiles(db, "/uncommitted", 100, thumbnail))
        _exit(14);
    char byte = 1;
    if (::write(signalFd, &byte, 1) != 1)
        _exit(15);
    for (int round = 0;; ++round)
        AddFiles(db, ("/uncommitted/" + std::to_string(round)).c_str(), 100, thumbnail);
}

TEST(CatalogCrashTest, KilledTransactionLeavesOnlyCommittedRows) {
    SetAppStringSource(TestStringSource);
    for (Uncommitted work : {Uncommitted::Insert, Uncommitted::DeleteAndInsert}) {
        SCOPED_TRACE(work == Uncommitted::Insert ? "inserting" : "deleting and inserting");
        const std::string path = UniqueTestPath(".dbf");
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            RunChild(path, work, fds[1]);
        }
        ::close(fds[1]);
        char byte = 0;
        ssize_t got = ::read(fds[0], &byte, 1);
        ::close(fds[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_EQ(got, 1) << "child ended early with status " << status;
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        // The child died holding a hot journal, with changed pages already in the file.
        struct stat journal;
        ASSERT_EQ(::stat((path + "-journal").c_str(), &journal), 0);
        EXPECT_GT(journal.st_size, 0);

        sqlite3* db = nullptr;
        ASSERT_EQ(OpenCatalog(&db, path.c_str()), 0u);
        {
            CriticalSectionLock lock(&CATALOG_LOCK);
            EXPECT_EQ(QueryRows(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
            EXPECT_EQ(QueryRows(db, "SELECT count(*) FROM qzPathTable"),
                      std::vector<std::string>{"4"}); // /, committed, a, b
            EXPECT_EQ(QueryRows(db, "SELECT count(*) FROM qzPathTable WHERE name = 'uncommitted'"),
                      std::vector<std::string>{"0"});
            for (const char* folderPath : {"/committed/a", "/committed/a/b"}) {
                int64_t folder = -1;
                ASSERT_EQ(FindOrAddFolderPath(&folder, nullptr, db, folderPath, 0, 0, -1), 0u);
                for (int i = 0; i < kCommittedFiles; ++i) {
                    CatalogFileRecord record{};
                    record.fields = FILE_FIELD_THUMBNAIL;
                    ASSERT_EQ(ReadFileRecord(&record, db, folder, FileName(i).c_str()), 0u)
                        << folderPath << "/" << FileName(i);
                    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.thumbnail),
                                          record.thumbnailBytes),
                              RandomBytes(kThumbnailBytes, 1));
                    FreeFileRecordFields(&record);
                }
            }
            EXPECT_EQ(QueryRows(db, "SELECT count(*) FROM qzFileTable"),
                      std::vector<std::string>{std::to_string(2 * kCommittedFiles)});
            EXPECT_EQ(QueryRows(db, "SELECT count(*) FROM qzJoinFileCategory WHERE fid IN "
                                    "(SELECT ROWID FROM qzFileTable)"),
                      std::vector<std::string>{std::to_string(2 * kCommittedFiles)});
            EXPECT_EQ(QueryRows(db, "SELECT count(*) FROM qzJoinFileCategory"),
                      std::vector<std::string>{std::to_string(2 * kCommittedFiles)});
        }
        CloseCatalog(db);

        // Recovery wrote the catalogue's own header back, and a plain engine agrees on the rest.
        std::string bytes;
        ASSERT_TRUE(ReadWholeFile(path, bytes));
        EXPECT_EQ(bytes.substr(0, 16), std::string("orvalix dbf 1.0\0", 16));
        struct stat after;
        EXPECT_NE(::stat((path + "-journal").c_str(), &after), 0);
        std::string output;
        ASSERT_EQ(RunSqliteTool(PlainCopy(path), "PRAGMA integrity_check", output), 0) << output;
        EXPECT_EQ(output, "ok\n");
    }
    SetAppStringSource(nullptr);
}

} // namespace catalog_crash_test
} // namespace
