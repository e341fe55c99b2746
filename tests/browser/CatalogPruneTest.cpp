/*
 * Makes a folder on disk and a catalogue disagree on purpose, then checks which rows
 * PruneFolderTree deletes. Catalogue() and CatalogueFolder() add rows without touching the disk,
 * while MakeFile() and MakeFolder() touch the disk without adding rows. CataloguedFiles() then
 * lists the rows that are left.
 */
#include "browser/CatalogRecords.h"
#include "core/CancelToken.h"

#include "browser/Catalog.h"
#include "core/ErrorCodes.h"
#include "tests/browser/CatalogTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {
namespace catalog_prune_test {

class CatalogPruneTest : public CatalogTest {
protected:
    void SetUp() override {
        CatalogTest::SetUp();
        m_disk = UniqueTestPath("-disk");
        ASSERT_EQ(::mkdir(m_disk.c_str(), 0755), 0);
    }
    // Makes one level only, so a parent folder has to be made before what goes into it.
    void MakeFolder(const std::string& relative) const {
        ASSERT_EQ(::mkdir((m_disk + "/" + relative).c_str(), 0755), 0) << relative;
    }
    void MakeFile(const std::string& relative) const {
        ASSERT_TRUE(WriteWholeFile(m_disk + "/" + relative, "x")) << relative;
    }
    // Adding by path also adds the rows of the folders on the way, so "sub/deep/d.jpg" brings in
    // rows for sub and deep.
    int64_t Catalogue(const std::string& relativeFile) const {
        CatalogFileRecord record{};
        record.fields = FILE_FIELD_BY_PATH | FILE_FIELD_NAME;
        const std::string path = m_disk + "/" + relativeFile;
        record.name = path.c_str();
        int64_t rowId = -1;
        EXPECT_EQ(AddFileRecord(&rowId, nullptr, m_db, &record), 0u) << relativeFile;
        return rowId;
    }
    // An empty argument names the disk folder itself. A folder that already has a row keeps it,
    // and its id is returned.
    int64_t CatalogueFolder(const std::string& relative) const {
        int64_t id = -1;
        const std::string path = m_disk + (relative.empty() ? "" : "/" + relative);
        EXPECT_EQ(FindOrAddFolderPath(&id, nullptr, m_db, path.c_str(), 0, 1, -1), 0u);
        return id;
    }
    // Paths of the file rows below the disk folder, relative to it.
    std::vector<std::string> CataloguedFiles() const {
        std::vector<std::string> files;
        CatalogPathBuffer buffer{};
        // ROWID order is the order of adding here. A row whose path cannot be built is listed by
        // its id instead of being dropped, so a test can still see that it survived.
        for (const std::string& id : Rows("SELECT ROWID FROM qzFileTable ORDER BY ROWID")) {
            if (GetCatalogItemPath(&buffer, m_db, std::stoll(id), 1, 1) == 0)
                files.push_back(std::string(buffer.text).substr(m_disk.size() + 1));
            else
                files.push_back("(damaged " + id + ")");
        }
        std::free(buffer.text);
        return files;
    }

    std::string m_disk;
};

// Rows go only for what is really gone; what cannot be checked stays.
TEST_F(CatalogPruneTest, DeletesOnlyWhatIsGone) {
    MakeFile("keep.jpg");
    MakeFolder("nowdir");
    MakeFolder("kept");
    MakeFile("kept/a.jpg");
    // On disk wasdir is a file, but the catalogue has it as a folder holding w.jpg. With nowdir it
    // is the other way round. Both rows count as gone.
    MakeFile("wasdir");
    for (const char* file : {"keep.jpg", "gone.jpg", "nowdir", "kept/a.jpg", "kept/b.jpg",
                             "sub/s.jpg", "sub/deep/d.jpg", "wasdir/w.jpg"})
        Link(1, Catalogue(file));
    // A name longer than the system takes cannot be checked: its row stays.
    const std::string longName = std::string(300, 'n') + ".jpg";
    // The name is 304 bytes long, above the usual limit of 255.
    Catalogue("kept/" + longName);
    // Neither can a name that does not convert.
    Exec("INSERT INTO qzFileTable (dir,name) VALUES (" + std::to_string(CatalogueFolder("kept")) +
         ",CAST(X'6261645FFF2E6A7067' AS TEXT))");
    const int64_t keptFolder = CatalogueFolder("kept");

    ASSERT_EQ(PruneFolderTree(m_db, m_disk.c_str(), nullptr), 0u);
    std::vector<std::string> files = CataloguedFiles();
    EXPECT_EQ(files,
              (std::vector<std::string>{"keep.jpg", "kept/a.jpg", "kept/" + longName,
                                        "(damaged " +
                                            Row("SELECT ROWID FROM qzFileTable WHERE "
                                                "name = CAST(X'6261645FFF2E6A7067' AS TEXT)") +
                                            ")"}));
    EXPECT_EQ(Row("SELECT count(*) FROM qzPathTable WHERE name IN ('sub','deep','wasdir')"), "0");
    // Eight files were linked. The long name and the unconvertible one never had a link, so they
    // add nothing here.
    EXPECT_EQ(Row("SELECT count(*) FROM qzJoinFileCategory"), "2"); // keep.jpg and kept/a.jpg
    EXPECT_EQ(Row("SELECT count(*) FROM qzPathTable WHERE ROWID = " + std::to_string(keptFolder)),
              "1");
}

TEST_F(CatalogPruneTest, WholeFolderGoneOrNeverCatalogued) {
    Catalogue("away/x.jpg");
    Catalogue("away/inner/y.jpg");
    MakeFolder("other");
    Catalogue("other/z.jpg");
    // The pruned folder itself is gone from disk.
    ASSERT_EQ(PruneFolderTree(m_db, (m_disk + "/away/").c_str(), nullptr), 0u);
    // z.jpg is missing from disk as well, but its row lies outside the pruned folder and must
    // stay.
    EXPECT_EQ(CataloguedFiles(), std::vector<std::string>{"other/z.jpg"});
    EXPECT_EQ(Row("SELECT count(*) FROM qzPathTable WHERE name IN ('away','inner')"), "0");

    // Taken before the calls to show that pruning a path without rows does not add folder rows for
    // it.
    const std::vector<std::string> folders = Rows("SELECT * FROM qzPathTable");
    EXPECT_EQ(PruneFolderTree(m_db, (m_disk + "/never").c_str(), nullptr), 0u);
    EXPECT_EQ(PruneFolderTree(m_db, "/never\xFF", nullptr), 0u);
    EXPECT_EQ(Rows("SELECT * FROM qzPathTable"), folders);
    // A missing argument is an error, unlike a path that is simply not in the catalogue.
    EXPECT_EQ(PruneFolderTree(m_db, nullptr, nullptr), 87u);
    EXPECT_EQ(PruneFolderTree(m_db, "", nullptr), 87u);
    EXPECT_EQ(PruneFolderTree(nullptr, m_disk.c_str(), nullptr), 87u);
}

TEST_F(CatalogPruneTest, StopsOnCancelAndOnDamagedNames) {
    Catalogue("gone.jpg");
    CancelToken cancel;
    cancel.Cancel();
    EXPECT_EQ(PruneFolderTree(m_db, m_disk.c_str(), &cancel), ERR_CANCELLED);
    // The file is missing from disk, so without the cancellation this row would have been deleted.
    EXPECT_EQ(CataloguedFiles(), std::vector<std::string>{"gone.jpg"});

    // A name that would lead the check out of its folder ends the walk; nothing is deleted for it.
    const int64_t folder = CatalogueFolder("");
    Exec("INSERT INTO qzFileTable (dir,name) VALUES (" + std::to_string(folder) + ",'../x')");
    EXPECT_EQ(PruneFolderTree(m_db, m_disk.c_str(), nullptr), ERR_SQLITE_BASE + SQLITE_ERROR);
    // This row has to go first, or it could cause the next error in place of the folder named
    // "..".
    Exec("DELETE FROM qzFileTable WHERE name = '../x'");
    AddFolderRow(folder, "..");
    EXPECT_EQ(PruneFolderTree(m_db, m_disk.c_str(), nullptr), ERR_SQLITE_BASE + SQLITE_ERROR);
}

} // namespace catalog_prune_test
} // namespace
