/*
 * Checks the natural name order, the folder listing and the items built from it. EnumFolderFiles
 * walks a real temporary folder and calls back once for each entry that passes the attribute mask
 * and the filter. Collect records those calls for the listing tests, while AddFileItem turns them
 * into heap items in a pointer array. A callback that returns 0 ends the walk, and failures are
 * read from GetLastError straight after the call.
 */
#include "browser/FileItems.h"

#include "core/Arrays.h"
#include "core/PathHelpers.h"
#include "core/StringList.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"
#include "tests/browser/ChildProcess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
namespace file_items_test {

// Reduces a comparison to -1, 0 or 1, so the tests depend on the sign of the result and not on its
// size.
int Sign(int value) {
    return value < 0 ? -1 : value > 0 ? 1 : 0;
}

TEST(FileItemsTest, NamesCompareWithDigitRunsByValue) {
    struct Case {
        const char* first;
        const char* second;
        int caseSensitive;
        int sign;
    };
    // Digit runs compare as numbers, so 2 comes before 10 although '1' sorts before '2'. With
    // equal values the run with more zeros comes later: "file01a" follows "file1b" even though 'a'
    // precedes 'b'. A null name counts as an empty one.
    const Case cases[] = {
        {"file2", "file10", 0, -1},
        {"file10", "file2", 0, 1},
        {"x99", "x100", 0, -1},
        // Equal values: leading zeros decide at once, before the rest of the names.
        {"file01", "file1", 0, 1},
        {"file01a", "file1b", 0, 1},
        {"file1b", "file01a", 0, -1},
        {"a0001", "a01", 0, 1},
        {"a7b", "a7c", 0, -1},
        {"FILE", "file", 0, 0},
        {"FILE", "file", 1, -1},
        {"abc", "abcd", 0, -1},
        {"abcd", "abc", 0, 1},
        {"", "", 0, 0},
        {nullptr, "", 0, 0},
        {"a", nullptr, 0, 1},
        // Bytes above 127 compare unsigned: they come after ASCII.
        {"\xc3\xa9t\xc3\xa9", "zoo", 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sign(CompareNamesNatural(c.first, c.second, c.caseSensitive)), c.sign)
            << (c.first ? c.first : "(null)") << " vs " << (c.second ? c.second : "(null)");
}

// What Collect expects and records. A negative stopAfter never stops the listing.
struct Listed {
    std::vector<std::string> names;
    std::string folderPrefix;
    int calls = 0;
    int stopAfter = -1;
};

// Checks that the path splits at nameOffset into the folder prefix, separator included, and the
// bare name. It returns 0 once stopAfter calls were made: with 1, the first call already ends the
// walk.
int Collect(const char* fullPath, int32_t nameOffset, const WIN32_FIND_DATA* data, void* user) {
    auto* listed = static_cast<Listed*>(user);
    ++listed->calls;
    EXPECT_EQ(std::string(fullPath, static_cast<size_t>(nameOffset)), listed->folderPrefix);
    EXPECT_STREQ(fullPath + nameOffset, data->cFileName);
    listed->names.emplace_back(fullPath + nameOffset);
    return listed->stopAfter < 0 || listed->calls < listed->stopAfter;
}

// Each file holds its own name as content. The checks are EXPECT because ASSERT cannot be used in
// a function that returns a value.
std::string MakeFolder(const std::string& suffix, const std::vector<std::string>& files,
                       const std::vector<std::string>& folders = {}) {
    std::string folder = UniqueTestPath(suffix);
    EXPECT_EQ(::mkdir(folder.c_str(), 0755), 0);
    for (const std::string& file : files)
        EXPECT_TRUE(WriteWholeFile(folder + "/" + file, file));
    for (const std::string& sub : folders)
        EXPECT_EQ(::mkdir((folder + "/" + sub).c_str(), 0755), 0);
    return folder;
}

TEST(FileItemsTest, ListingSkipsByAttributesAndFiltersFilesByExtension) {
    std::string folder = MakeFolder("-filter", {"a.jpg", "b.PNG", "c.txt", ".hidden.jpg", "noext"},
                                    {"pictures.txt"});
    StringList filter;
    ASSERT_EQ(ParsePatternList(&filter, "*.jpg;*.png"), 1);
    // With and without a trailing separator the prefix is the folder and one '/'.
    for (const std::string& path : {folder, folder + "/"}) {
        Listed listed;
        listed.folderPrefix = folder + "/";
        // The attribute mask names what to leave out, so ".hidden.jpg" is missing although it
        // matches the filter. The folder "pictures.txt" stays because the patterns apply to files
        // only.
        ASSERT_EQ(EnumFolderFiles(path.c_str(), FILE_ATTRIBUTE_HIDDEN, &filter, Collect, &listed),
                  1);
        // A directory is read in no particular order, so the names are sorted before they are
        // compared.
        std::sort(listed.names.begin(), listed.names.end());
        EXPECT_EQ(listed.names, (std::vector<std::string>{"a.jpg", "b.PNG", "pictures.txt"}));
    }
    Listed all;
    all.folderPrefix = folder + "/";
    ASSERT_EQ(EnumFolderFiles(folder.c_str(), 0, nullptr, Collect, &all), 1);
    EXPECT_EQ(all.names.size(), 6u) << "every entry but . and ..";

    Listed first;
    first.folderPrefix = folder + "/";
    first.stopAfter = 1;
    // Stopping early still counts as success.
    ASSERT_EQ(EnumFolderFiles(folder.c_str(), 0, nullptr, Collect, &first), 1);
    EXPECT_EQ(first.calls, 1);
}

TEST(FileItemsTest, ListingFailuresGiveNoEntries) {
    Listed listed;
    EXPECT_EQ(EnumFolderFiles(nullptr, 0, nullptr, Collect, &listed), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    std::string folder = MakeFolder("-gone", {"a"});
    EXPECT_EQ(EnumFolderFiles(folder.c_str(), 0, nullptr, nullptr, &listed), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EnumFolderFiles((folder + "/missing").c_str(), 0, nullptr, Collect, &listed), 0);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(listed.calls, 0);

    // Mode bits do not hold back a privileged user, so the listing is tried in a child run without
    // that privilege. Its verdict comes back as the exit status, and the mode is restored before
    // the check.
    ASSERT_EQ(::chmod(folder.c_str(), 0), 0);
    int status = RunInChild(CHILD_NO_READ_PRIVILEGE, [&] {
        Listed locked;
        int result = EnumFolderFiles(folder.c_str(), 0, nullptr, Collect, &locked);
        return result == 0 && GetLastError() == ERROR_ACCESS_DENIED && locked.calls == 0 ? 0 : 1;
    });
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(status, 0);
}

TEST(FileItemsTest, ItemsCarryTheEntryAndStopWhenCancelled) {
    std::string folder = MakeFolder("-items", {".dot"}, {"sub"});
    std::string big = folder + "/big.bin";
    // The mode 0444 applies to later opens. This descriptor can still write, so the file can be
    // given its size and yet be listed as read-only.
    int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0444);
    ASSERT_GE(fd, 0);
    // A sparse file beyond 4 GiB: the size needs both halves of the find data.
    ASSERT_EQ(::ftruncate(fd, (5LL << 30) + 3), 0);
    ::close(fd);

    CancelToken cancel;
    PointerArray* items = CreatePointerArray(1024);
    // The 7 is an arbitrary file type that must come back unchanged on every item.
    AddItemContext context = {nullptr, &cancel, items, 7};
    ASSERT_EQ(EnumFolderFiles(folder.c_str(), 0, nullptr, AddFileItem, &context), 1);
    ASSERT_EQ(items->count, 3);
    for (int32_t i = 0; i < items->count; ++i) {
        auto* item = reinterpret_cast<FileListItem*>(PointerArrayAt(items, i));
        SCOPED_TRACE(item->name);
        // The name points into the item's own path and is no separate string.
        EXPECT_EQ(item->path + item->nameOffset, item->name);
        EXPECT_EQ(std::string(item->path), folder + "/" + item->name);
        EXPECT_EQ(item->fileType, 7);
        EXPECT_EQ(item->iconIndex, -1);
        EXPECT_EQ(item->typeName, nullptr);
        std::string name = item->name;
        uint32_t expected = ITEM_FILESYSTEM | (name == "sub" ? ITEM_FOLDER : 0) |
                            (name == ".dot" ? ITEM_HIDDEN : 0) |
                            (name == "big.bin" ? ITEM_READONLY : 0);
        EXPECT_EQ(item->flags, expected);
        if (name == "big.bin") {
            // 5 GiB + 3 splits into a high half of 1 and a low half of 1 GiB + 3. Losing the high
            // half would give a size 4 GiB too small.
            EXPECT_EQ(item->size, (5ULL << 30) + 3);
        }
        EXPECT_NE(item->lastWriteTime.dwHighDateTime, 0u);
        // Each item is freed by hand before the array is emptied for the second listing.
        std::free(item);
    }
    PointerArrayClear(items);

    cancel.Cancel();
    // Cancelling does not make the listing fail, so the result 1 alone does not show that the
    // array is complete.
    ASSERT_EQ(EnumFolderFiles(folder.c_str(), 0, nullptr, AddFileItem, &context), 1);
    EXPECT_EQ(items->count, 0) << "a cancelled listing adds nothing";
    FreeArray(items);
}

} // namespace file_items_test
} // namespace
