/*
 * Builds small folder trees in a fresh catalogue and checks what ReadCatalogFolderLevel returns
 * for one parent row. Level() turns each entry into a line of text, so a whole level, with its
 * order and flags, compares as one list. Bad stored names and a null database are covered too.
 */
#include "browser/CatalogFolderLevel.h"

#include "core/ErrorCodes.h"
#include "tests/browser/CatalogTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace catalog_folder_level_test {

class CatalogFolderLevelTest : public CatalogTest {
protected:
    // "path@offset children exists" of each entry of a level.
    std::vector<std::string> Level(int64_t parent, const char* parentPath,
                                   uint32_t expected = 0) const {
        std::vector<CatalogFolderEntry> entries;
        EXPECT_EQ(ReadCatalogFolderLevel(&entries, m_db, parent, parentPath), expected);
        std::vector<std::string> lines;
        for (const CatalogFolderEntry& entry : entries)
            lines.push_back(entry.path + "@" + std::to_string(entry.nameOffset) + " " +
                            std::to_string(entry.hasChildren) + " " + std::to_string(entry.exists));
        return lines;
    }
};

TEST_F(CatalogFolderLevelTest, LevelsComeOneAtATimeInNameOrder) {
    int64_t root = AddFolderRow(-1, "/");
    int64_t photos = AddFolderRow(root, "photos");
    AddFolderRow(photos, "2024");
    AddFolderRow(root, "b");
    AddFolderRow(root, "Old");
    EXPECT_EQ(Level(-1, nullptr), std::vector<std::string>{"/@0 1 1"});
    // The rows went in as photos, b, Old, so the order comes from the names: compared by byte, 'O'
    // sorts before 'b'.
    EXPECT_EQ(Level(root, "/"),
              (std::vector<std::string>{"/Old@1 0 0", "/b@1 0 0", "/photos@1 1 0"}));
    // The offset is where the name starts in the path: "/photos/" is 8 characters long.
    EXPECT_EQ(Level(photos, "/photos"), std::vector<std::string>{"/photos/2024@8 0 0"});

    // A name that is no name ends the level; what came before it stays.
    int64_t broken = AddFolderRow(root, "broken");
    AddFolderRow(broken, "a");
    AddFolderRow(broken, "z/z");
    EXPECT_EQ(Level(broken, "/broken", ERR_SQLITE_BASE + SQLITE_ERROR),
              std::vector<std::string>{"/broken/a@8 0 0"});

    std::vector<CatalogFolderEntry> entries;
    // A null database gives an empty level and success, not an error.
    EXPECT_EQ(ReadCatalogFolderLevel(&entries, nullptr, -1, nullptr), 0u);
    EXPECT_TRUE(entries.empty());
}

} // namespace catalog_folder_level_test
} // namespace
