// The thumbnails of file rows: a stored picture found only for an unchanged file made for the
// same box, new rows and updates written in one batch that keeps its good rows.
#include "browser/CatalogThumbnails.h"

#include "tests/browser/CatalogTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace catalog_thumbnails_test {

constexpr const char* kPath = "/photos/2024/a.jpg";

// The baseline that the cases below alter one by one. The attributes 0x80 read back from the table
// as 128.
ThumbnailFileFacts Facts() {
    ThumbnailFileFacts facts;
    facts.creationTime = 1000;
    facts.lastAccessTime = 2000;
    facts.lastWriteTime = 3000;
    facts.size = 4096;
    facts.attributes = 0x80;
    facts.type = FILETYPE_JPEG;
    return facts;
}

// Carries the folder, name and rowExists of a lookup over to the write, so a row must be built
// from a lookup that is still current. The picture is taken by value and moved in.
CatalogThumbnailRow RowFor(const CatalogThumbnailLookup& found, std::vector<uint8_t> jpeg) {
    CatalogThumbnailRow row;
    row.folderId = found.folderId;
    row.name = found.name;
    row.rowExists = found.rowExists;
    row.facts = Facts();
    row.boxWidth = 96;
    row.boxHeight = 96;
    row.sourceWidth = 4000;
    row.sourceHeight = 3000;
    row.jpeg = std::move(jpeg);
    return row;
}

using CatalogThumbnailsTest = CatalogTest;

TEST_F(CatalogThumbnailsTest, AStoredPictureIsFoundOnlyForAnUnchangedFileAndTheSameBox) {
    CatalogThumbnailLookup first;
    // With -1 the folder is not known yet, so the lookup resolves the whole path and adds the
    // folders it lacks.
    ASSERT_EQ(LookUpCatalogThumbnail(m_db, kPath, -1, Facts(), 96, 96, &first), 0u);
    EXPECT_EQ(first.name, "a.jpg");
    EXPECT_FALSE(first.rowExists);
    EXPECT_TRUE(first.jpeg.empty());
    EXPECT_EQ(Row("SELECT name FROM qzPathTable WHERE ROWID = " + std::to_string(first.folderId)),
              "2024")
        << "the missing folders were added";

    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3};
    size_t written = 0;
    ASSERT_EQ(WriteCatalogThumbnails(m_db, {RowFor(first, jpeg)}, &written), 0u);
    EXPECT_EQ(written, 1u);
    // Two columns hold a pair of sizes each. data2 is the box, 96 * 65536 + 96 = 6291552. data3 is
    // the source with the height in the upper 32 bits, 3000 * 4294967296 + 4000 = 12884901892000.
    EXPECT_EQ(Row("SELECT dir, name, creation_time, lastaccess_time, lastwrite_time, size, "
                  "attributes, type, data2, data3, hex(thumbnail) FROM qzFileTable"),
              std::to_string(first.folderId) + "|a.jpg|1000|2000|3000|4096|128|" +
                  std::to_string(FILETYPE_JPEG) + "|6291552|12884901892000|FFD8FFE0010203");

    struct Case {
        const char* what;
        void (*change)(ThumbnailFileFacts&);
        int box;
        bool found;
    };
    // Creation time, write time, size, kind and box must all match the stored row. Last access and
    // attributes may differ, since reading a file or changing its flags leaves the picture right.
    const Case kCases[] = {
        {"unchanged", [](ThumbnailFileFacts&) {}, 96, true},
        {"read since, other attributes",
         [](ThumbnailFileFacts& f) {
             f.lastAccessTime += 1;
             f.attributes = 0x1;
         },
         96, true},
        {"new creation time", [](ThumbnailFileFacts& f) { f.creationTime += 1; }, 96, false},
        {"written since", [](ThumbnailFileFacts& f) { f.lastWriteTime += 1; }, 96, false},
        {"another size", [](ThumbnailFileFacts& f) { f.size += 1; }, 96, false},
        {"another kind", [](ThumbnailFileFacts& f) { f.type = FILETYPE_PNG; }, 96, false},
        {"another box", [](ThumbnailFileFacts&) {}, 64, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ThumbnailFileFacts facts = Facts();
        c.change(facts);
        // The folder known already, as the worker keeps it: only the name is split off.
        CatalogThumbnailLookup found;
        ASSERT_EQ(LookUpCatalogThumbnail(m_db, kPath, first.folderId, facts, c.box, c.box, &found),
                  0u);
        EXPECT_EQ(found.folderId, first.folderId);
        // The row is reported even when its picture no longer fits. An empty jpeg with rowExists
        // set therefore means a stale picture, and a later write has a row to update.
        EXPECT_TRUE(found.rowExists);
        EXPECT_EQ(found.jpeg, c.found ? jpeg : std::vector<uint8_t>{});
    }
    // Still the root, photos and 2024: the lookups with a known folder added none.
    EXPECT_EQ(Row("SELECT count(*) FROM qzPathTable"), "3");
}

TEST_F(CatalogThumbnailsTest, ABatchKeepsItsGoodRowsAndUpdatesExistingOnes) {
    CatalogThumbnailLookup a;
    ASSERT_EQ(LookUpCatalogThumbnail(m_db, kPath, -1, Facts(), 96, 96, &a), 0u);
    ASSERT_EQ(WriteCatalogThumbnails(m_db, {RowFor(a, {1, 1})}, nullptr), 0u);
    // The first lookup ran before the row was there and left rowExists false. Without this second
    // one, RowFor would pass on that old answer and the batch below would not test an update.
    ASSERT_EQ(LookUpCatalogThumbnail(m_db, kPath, -1, Facts(), 96, 96, &a), 0u);
    ASSERT_TRUE(a.rowExists);

    CatalogThumbnailLookup b;
    ASSERT_EQ(LookUpCatalogThumbnail(m_db, "/photos/2024/b.jpg", -1, Facts(), 96, 96, &b), 0u);
    // Copied from a good lookup, so the name is the only thing that can get this row refused.
    CatalogThumbnailLookup slashed = b;
    slashed.name = "x/y.jpg";
    std::vector<CatalogThumbnailRow> rows = {
        RowFor(a, {2, 2}),       // the existing row updated
        RowFor(slashed, {3, 3}), // not a name a row may hold
        RowFor(b, {}),           // nothing to store
        RowFor(b, {4, 4}),       // a new row
    };
    size_t written = 0;
    // Refused rows do not make the call fail; only the count tells. Two of the four are written,
    // the update of a.jpg and the new b.jpg, though the refused ones stand between them.
    ASSERT_EQ(WriteCatalogThumbnails(m_db, rows, &written), 0u);
    EXPECT_EQ(written, 2u);
    // a.jpg keeps its first place and shows 0202 instead of 0101, so its row was changed and not
    // added again.
    EXPECT_EQ(Rows("SELECT name, hex(thumbnail) FROM qzFileTable ORDER BY ROWID"),
              (std::vector<std::string>{"a.jpg|0202", "b.jpg|0404"}));
}

} // namespace catalog_thumbnails_test
} // namespace
