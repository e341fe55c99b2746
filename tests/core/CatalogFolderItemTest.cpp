/*
 * Checks how folder items are ordered within one level of a tree and how the child probe ends a
 * listing. MakeItem builds records laid out as one malloc block, and the tests pass them to the
 * comparison as LPARAM values, cast from pointers. The tests own the items and release them with
 * std::free.
 */
#include "core/CatalogFolderItem.h"

#include "core/ErrorCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
namespace catalog_folder_item_test {

// An item as the folder tree makes it: one malloc block of the record and its path.
CatalogFolderItem* MakeItem(int64_t rowId, const std::string& parentPath, const std::string& name) {
    std::string path = parentPath;
    int32_t nameOffset = 0;
    // An item without a parent keeps offset 0, so its whole path is its name. Otherwise the offset
    // points past the separator: "/photos" and "b" give "/photos/b" with offset 8, while "/" and
    // "b" give "/b" with offset 1, since no second slash is added.
    if (!parentPath.empty()) {
        if (path.back() != '/')
            path += '/';
        nameOffset = static_cast<int32_t>(path.size());
    }
    path += name;
    // The path is stored in place at the end of the record, so the block is the offset of that
    // field plus the text and its closing zero.
    auto* item = static_cast<CatalogFolderItem*>(
        std::malloc(offsetof(CatalogFolderItem, path) + path.size() + 1));
    item->rowId = rowId;
    item->nameOffset = nameOffset;
    std::memcpy(item->path, path.c_str(), path.size() + 1);
    return item;
}

// Reduces a comparison result to -1, 0 or 1, because callers may rely on its sign but not on its
// size.
int Sign(int value) {
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

TEST(CatalogFolderItemTest, ComparesOwnNamesOnly) {
    struct Case {
        const char* name;
        std::string firstParent, firstName, secondParent, secondName;
        int sign;
    };
    const Case cases[] = {
        {"siblings", "/photos", "b", "/photos", "a", 1},
        {"parent path is not compared", "/zzz", "a", "/aaa", "b", -1},
        {"parent ending in a slash", "/", "b", "/photos", "b", 0},
        {"top level", "", "/", "", "/", 0},
        {"case differs", "/p", "Photos", "/p", "photos", -1},
        {"prefix", "/p", "2007", "/p", "2007-08", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogFolderItem* first = MakeItem(1, c.firstParent, c.firstName);
        CatalogFolderItem* second = MakeItem(2, c.secondParent, c.secondName);
        EXPECT_EQ(Sign(CompareCatalogFolderItems(reinterpret_cast<LPARAM>(first),
                                                 reinterpret_cast<LPARAM>(second), 0)),
                  c.sign);
        // Swapping the items must flip the sign, and equal names must give 0 both ways. Sorting
        // depends on this symmetry.
        EXPECT_EQ(Sign(CompareCatalogFolderItems(reinterpret_cast<LPARAM>(second),
                                                 reinterpret_cast<LPARAM>(first), 0)),
                  -c.sign);
        std::free(first);
        std::free(second);
    }
}

TEST(CatalogFolderItemTest, SortsALevelInsertedOutOfOrder) {
    std::vector<CatalogFolderItem*> level = {
        MakeItem(1, "/home/ann", "b"), MakeItem(2, "/home/ann", "a"), MakeItem(3, "/home/ann", "B"),
        MakeItem(4, "/home/ann", "a b")};
    // Testing for less than 0 makes equal names count as not less, as std::sort requires of its
    // predicate.
    std::sort(level.begin(), level.end(), [](CatalogFolderItem* x, CatalogFolderItem* y) {
        return CompareCatalogFolderItems(reinterpret_cast<LPARAM>(x), reinterpret_cast<LPARAM>(y),
                                         0) < 0;
    });
    std::vector<std::string> names;
    for (CatalogFolderItem* item : level) {
        // The name is copied into a string before the block that holds it is freed.
        names.push_back(item->path + item->nameOffset);
        std::free(item);
    }
    // Names are ordered by character code, so "B" (0x42) comes before "a" (0x61), and "a" comes
    // before the longer "a b".
    EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "a b", "b"}));
}

TEST(CatalogFolderItemTest, ProbeMarksAChildAndStops) {
    int32_t children = 0;
    // The callback writes 1 through the pointer and returns ERR_CANCELLED at the first child it is
    // given.
    EXPECT_EQ(ProbeChildFolderCallback(42, "sub", &children), ERR_CANCELLED);
    EXPECT_EQ(children, 1);
}

} // namespace catalog_folder_item_test
} // namespace
