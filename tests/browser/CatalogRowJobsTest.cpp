// The row jobs that follow changes on disk: a commit the engine refuses is their failure, and
// leaves no transaction open behind CATALOG_LOCK.
#include "browser/CatalogRowJobs.h"
#include "core/ErrorCodes.h"
#include "tests/browser/CatalogTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {
namespace catalog_row_jobs_test {

class CatalogRowJobsTest : public CatalogTest {};

TEST_F(CatalogRowJobsTest, ARefusedCommitIsTheJobsFailure) {
    struct Case {
        const char* what;
        std::function<uint32_t(sqlite3*, const std::string&)> run;
    };
    const Case cases[] = {
        {"rename",
         [](sqlite3* db, const std::string& path) {
             return RenameCatalogRows(db, path.c_str(), "b.jpg", 0);
         }},
        {"delete of a gone path",
         [](sqlite3* db, const std::string& path) {
             std::string list = PathList({path});
             return DeleteRowsOfPaths(db, list.c_str(), nullptr, nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A file row for a path that is not on disk.
        std::string path = "/orvx-row-jobs-" + std::string(c.what[0] == 'r' ? "r" : "d") + "/a.jpg";
        CatalogFileRecord record = {};
        record.fields = FILE_FIELD_NAME | FILE_FIELD_BY_PATH;
        record.name = path.c_str();
        int64_t rowId = -1;
        ASSERT_EQ(AddFileRecord(&rowId, nullptr, m_db, &record), 0u);
        std::string before =
            Row("SELECT name FROM qzFileTable WHERE ROWID = " + std::to_string(rowId));
        ASSERT_EQ(before, "a.jpg");

        // A reader on a second connection holds its shared lock, so the commit cannot write.
        sqlite3* reader = nullptr;
        ASSERT_EQ(OpenCatalog(&reader, m_path.c_str()), 0u);
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(
            sqlite3_prepare_v2(reader, "SELECT name FROM qzFileTable", -1, &statement, nullptr),
            SQLITE_OK);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        EXPECT_EQ(c.run(m_db, path), ERR_SQLITE_BASE + SQLITE_BUSY);
        EXPECT_NE(sqlite3_get_autocommit(m_db), 0) << "a transaction was left open";
        sqlite3_finalize(statement);
        CloseCatalog(reader);
        EXPECT_EQ(Row("SELECT name FROM qzFileTable WHERE ROWID = " + std::to_string(rowId)),
                  before);
    }
}

} // namespace catalog_row_jobs_test
} // namespace
