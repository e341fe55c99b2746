/*
 * Checks the file layer that exchanges the 16-byte header string between the catalogue's form on
 * disk and SQLite's form in the engine. LayerFile calls the registered VFS through its method
 * table, without a database connection, so each read and write has an exact offset and length. One
 * test prepares bytes on disk and reads them through the layer. The other writes through the
 * layer, closes the file by leaving the scope, and then looks at the disk directly.
 */
#include "browser/CatalogVfs.h"

#include "browser/Catalog.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdlib>
#include <string>

namespace {
namespace catalog_vfs_test {

// The explicit length keeps the NUL that ends the header; from the literal alone the string would
// stop at 15 bytes.
const std::string kOurs("orvalix dbf 1.0\0", 16);
const std::string kSqlite("SQLite format 3\0", 16);

// One file opened through the catalogue's file layer, as the engine opens a main database or a
// journal.
class LayerFile {
public:
    LayerFile(const std::string& path, int kind) {
        EXPECT_EQ(RegisterCatalogVfs(), SQLITE_OK);
        m_vfs = sqlite3_vfs_find(CATALOG_VFS_NAME);
        // The VFS states the size of its own file object in szOsFile. Zeroed memory leaves
        // pMethods null until xOpen sets it, which is how the destructor knows whether there is a
        // file to close.
        m_file = static_cast<sqlite3_file*>(std::calloc(1, m_vfs->szOsFile));
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | kind;
        EXPECT_EQ(m_vfs->xOpen(m_vfs, path.c_str(), m_file, flags, &flags), SQLITE_OK);
    }
    ~LayerFile() {
        if (m_file->pMethods != nullptr)
            m_file->pMethods->xClose(m_file);
        std::free(m_file);
    }
    std::string Read(int amount, sqlite3_int64 offset) {
        std::string bytes(amount, '\0');
        EXPECT_EQ(m_file->pMethods->xRead(m_file, bytes.data(), amount, offset), SQLITE_OK);
        return bytes;
    }
    int Write(const std::string& bytes, sqlite3_int64 offset) {
        return m_file->pMethods->xWrite(m_file, bytes.data(), static_cast<int>(bytes.size()),
                                        offset);
    }

private:
    sqlite3_vfs* m_vfs;
    sqlite3_file* m_file;
};

TEST(CatalogVfsTest, SwapsTheHeaderStringOfTheMainFileOnly) {
    struct Case {
        const char* why;
        std::string onDisk;
        int kind;
        std::string shown; // the first 16 bytes as the engine sees them
    };
    const std::string page = std::string(4096 - 16, 'p');
    // The exchange works both ways: a plain SQLite file shows the catalogue's string, so the
    // engine does not take it for a database. Other strings and journals pass unchanged.
    const Case cases[] = {
        {"catalogue", kOurs, SQLITE_OPEN_MAIN_DB, kSqlite},
        {"plain SQLite file", kSqlite, SQLITE_OPEN_MAIN_DB, kOurs},
        {"anything else", std::string(16, 'x'), SQLITE_OPEN_MAIN_DB, std::string(16, 'x')},
        {"journal", kSqlite, SQLITE_OPEN_MAIN_JOURNAL, kSqlite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = UniqueTestPath(".db");
        ASSERT_TRUE(WriteWholeFile(path, c.onDisk + page));
        LayerFile file(path, c.kind);
        EXPECT_EQ(file.Read(100, 0), c.shown + page.substr(0, 84));
        // Reads that cover part of the string see the same swapped bytes.
        EXPECT_EQ(file.Read(4, 6), c.shown.substr(6, 4));
        // From offset 10, 6 bytes come from the string and 14 from the page.
        EXPECT_EQ(file.Read(20, 10), c.shown.substr(10) + page.substr(0, 14));
        EXPECT_EQ(file.Read(8, 16), page.substr(0, 8));
    }
}

TEST(CatalogVfsTest, WritesTheCatalogueStringForTheEngines) {
    const std::string path = UniqueTestPath(".db");
    {
        LayerFile file(path, SQLITE_OPEN_MAIN_DB);
        const std::string page = kSqlite + std::string(4096 - 16, 'q');
        ASSERT_EQ(file.Write(page, 0), SQLITE_OK);
        EXPECT_EQ(file.Read(4096, 0), page);
        // The engine writes whole pages; part of the string is never guessed at.
        EXPECT_EQ(file.Write("abcd", 4), SQLITE_IOERR_WRITE);
        EXPECT_EQ(file.Write(std::string(8, 'z'), 0), SQLITE_IOERR_WRITE);
        // Offset 16 is the first byte after the string, so a short write is accepted here.
        EXPECT_EQ(file.Write("tail", 16), SQLITE_OK);
    }
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(path, bytes));
    EXPECT_EQ(bytes.substr(0, 16), kOurs);
    EXPECT_EQ(bytes.substr(16, 4), "tail");
    EXPECT_EQ(bytes.size(), 4096u);
}

} // namespace catalog_vfs_test
} // namespace
