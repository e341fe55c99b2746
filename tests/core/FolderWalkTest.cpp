/*
 * Exercises making and deleting folder trees against the real file system, where success is 0 and
 * a failure is a Win32 error code. Fixtures are laid out with POSIX calls under a fresh path per
 * tree, and the outcome is then read back from disk through small lstat helpers, so a link is seen
 * as a link and not as its target. Several tests run calls in sequence on one tree, with later
 * expectations resting on what earlier calls left behind, so their order matters.
 */
#include "core/FolderWalk.h"
#include "platform/win32/Win32.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
namespace folder_walk_test {

// Uses lstat, so a link to a folder does not pass as a folder; a path that cannot be examined
// gives false.
bool IsFolder(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True for a dangling link too, because lstat looks at the entry itself.
bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The mask drops the file type bits and keeps permissions. A failed lstat gives 0, so a deleted
// file cannot match an expected mode such as 0444.
mode_t Mode(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(CreateDirectoryTree, CreatesEveryMissingFolder) {
    const std::string base = UniqueTestPath();
    ASSERT_EQ(::mkdir(base.c_str(), 0777), 0);
    const std::string file = base + "/file";
    ASSERT_TRUE(WriteWholeFile(file, "x"));
    struct Case {
        std::string path;
        uint32_t result;
        std::string madeFolder; // checked afterwards when not empty
    };
    // The rows run in order on one base folder: the first creates x/y and the second relies on
    // finding it there. The process id in the relative row makes it unlikely that its first folder
    // exists in the working directory.
    const Case cases[] = {
        {base + "/x/y/", 0, base + "/x/y"},
        {base + "/x/y", 0, base + "/x/y"}, // exists already
        {base + "/p/q/r", 0, base + "/p/q/r"},
        {base, 0, base},
        {"/", 0, "/"},
        {file, ERROR_FILE_EXISTS, ""},
        {file + "/below", ERROR_FILE_EXISTS, ""},
        {"", ERROR_BAD_PATHNAME, ""},
        {"nothing-here-" + std::to_string(::getpid()) + "/a", ERROR_BAD_PATHNAME, ""},
        {base + "/" + std::string(260, 'n'), ERROR_FILENAME_EXCED_RANGE, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CreateDirectoryTree(c.path.c_str(), nullptr), c.result) << c.path;
        if (!c.madeFolder.empty()) {
            EXPECT_TRUE(IsFolder(c.madeFolder)) << c.madeFolder;
        }
    }
    EXPECT_EQ(CreateDirectoryTree(nullptr, nullptr), ERROR_BAD_PATHNAME);
    // The limit counts characters of the path as given.
    std::string edge = base + "/";
    // Fills the path to exactly 259 characters: with a 30-character base, edge is 31 long and gets
    // 228 more. That length is accepted, and one more character is refused.
    edge += std::string(259 - edge.size(), 'e');
    EXPECT_EQ(CreateDirectoryTree(edge.c_str(), nullptr), 0u);
    EXPECT_EQ(CreateDirectoryTree((edge + "e").c_str(), nullptr), ERROR_FILENAME_EXCED_RANGE);
}

TEST(CreateDirectoryTree, CreatesInsideALinkedFolderAndReportsFailures) {
    const std::string base = UniqueTestPath();
    ASSERT_EQ(::mkdir(base.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((base + "/real").c_str(), 0777), 0);
    // The target is relative, so it resolves from base, where the link lies.
    ASSERT_EQ(::symlink("real", (base + "/link").c_str()), 0);
    EXPECT_EQ(CreateDirectoryTree((base + "/link/a/b").c_str(), nullptr), 0u);
    EXPECT_TRUE(IsFolder(base + "/real/a/b"));

    // A dangling link stands where a folder should be made.
    ASSERT_EQ(::symlink("nowhere", (base + "/dangling").c_str()), 0);
    // The result differs from the one for a regular file in the way, which is ERROR_FILE_EXISTS.
    EXPECT_EQ(CreateDirectoryTree((base + "/dangling/a").c_str(), nullptr), ERROR_ALREADY_EXISTS);
}

// A tree with files, a read-only file, a read-only sub-folder and a nested folder.
std::string MakeTree() {
    // Checks use EXPECT because gtest's ASSERT macros return without a value and cannot be used in
    // a function that returns a string.
    const std::string root = UniqueTestPath();
    EXPECT_EQ(::mkdir(root.c_str(), 0777), 0);
    EXPECT_EQ(::mkdir((root + "/sub").c_str(), 0777), 0);
    EXPECT_EQ(::mkdir((root + "/sub/deeper").c_str(), 0777), 0);
    EXPECT_EQ(::mkdir((root + "/locked").c_str(), 0777), 0);
    for (const char* name : {"/a.jpg", "/.hidden", "/sub/b.png", "/sub/deeper/c", "/locked/d"})
        EXPECT_TRUE(WriteWholeFile(root + name, "data"));
    EXPECT_EQ(::chmod((root + "/a.jpg").c_str(), 0444), 0);
    EXPECT_EQ(::chmod((root + "/locked/d").c_str(), 0444), 0);
    // Comes after the files are written, since a folder without write permission refuses new
    // entries to an ordinary user.
    EXPECT_EQ(::chmod((root + "/locked").c_str(), 0555), 0);
    return root;
}

TEST(DeleteDirectoryTree, DeletesEverythingInside) {
    std::string root = MakeTree();
    // With 1 as the second argument the root goes too; with 0, as below, it is emptied but stays.
    EXPECT_EQ(DeleteDirectoryTree(root.c_str(), 1, -1), 0u);
    EXPECT_FALSE(Exists(root));

    root = MakeTree();
    // A limit of 3 is just enough here: root, sub and deeper are three levels.
    EXPECT_EQ(DeleteDirectoryTree((root + "/").c_str(), 0, 3), 0u);
    EXPECT_TRUE(IsFolder(root));
    WIN32_FIND_DATA found;
    HANDLE find = FindFirstFile((root + "/*").c_str(), &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    // Starts at 1 because FindFirstFile has already delivered the first entry.
    int entries = 1;
    while (FindNextFile(find, &found))
        ++entries;
    FindClose(find);
    EXPECT_EQ(entries, 2); // "." and ".." only
}

TEST(DeleteDirectoryTree, StopsAtTheDepthLimit) {
    const std::string root = UniqueTestPath();
    ASSERT_EQ(::mkdir(root.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((root + "/sub").c_str(), 0777), 0);
    ASSERT_TRUE(WriteWholeFile(root + "/sub/inner", "x"));
    ASSERT_TRUE(WriteWholeFile(root + "/file", "x"));

    // The limit counts folder levels with the root as the first. This tree has two, so 0 and 1
    // fail and 2 succeeds; the failed calls must leave enough behind for the next one.
    EXPECT_EQ(DeleteDirectoryTree(root.c_str(), 1, 0), ERROR_INVALID_LEVEL);
    EXPECT_TRUE(Exists(root + "/file"));
    EXPECT_EQ(DeleteDirectoryTree(root.c_str(), 1, 1), ERROR_INVALID_LEVEL);
    EXPECT_TRUE(Exists(root + "/sub/inner"));
    EXPECT_TRUE(IsFolder(root));
    EXPECT_EQ(DeleteDirectoryTree(root.c_str(), 1, 2), 0u);
    EXPECT_FALSE(Exists(root));

    // Without a limit the walk still ends at FOLDER_TREE_DEPTH_LIMIT levels.
    const std::string deep = UniqueTestPath();
    std::string path = deep;
    // The bounds are inclusive, so this makes one level more than the limit: a limit of 3 would
    // give four folders, the root and three nested ones.
    for (int level = 0; level <= FOLDER_TREE_DEPTH_LIMIT; ++level) {
        ASSERT_EQ(::mkdir(path.c_str(), 0777), 0) << level;
        path += "/d";
    }
    EXPECT_EQ(DeleteDirectoryTree(deep.c_str(), 1, -1), ERROR_INVALID_LEVEL);
    EXPECT_TRUE(IsFolder(deep));
    // Rebuilt from the root because path has moved on to a folder that was never created.
    std::string deepest = deep;
    for (int level = 0; level < FOLDER_TREE_DEPTH_LIMIT; ++level)
        deepest += "/d";
    EXPECT_TRUE(IsFolder(deepest));
    // Removing the lowest folder by hand brings the chain down to exactly the limit, so the same
    // call now succeeds.
    EXPECT_EQ(::rmdir(deepest.c_str()), 0);
    EXPECT_EQ(DeleteDirectoryTree(deep.c_str(), 1, -1), 0u);
    EXPECT_FALSE(Exists(deep));
}

TEST(DeleteDirectoryTree, RemovesLinksWithoutFollowingThem) {
    const std::string outside = UniqueTestPath();
    ASSERT_EQ(::mkdir(outside.c_str(), 0777), 0);
    ASSERT_TRUE(WriteWholeFile(outside + "/keep", "precious"));
    ASSERT_TRUE(WriteWholeFile(outside + "/locked", "precious"));
    // Read-only on purpose: chmod follows links, so clearing the attribute through to-file would
    // change this file's mode and show up in the last check.
    ASSERT_EQ(::chmod((outside + "/locked").c_str(), 0444), 0);

    const std::string root = UniqueTestPath();
    ASSERT_EQ(::mkdir(root.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((root + "/sub").c_str(), 0777), 0);
    ASSERT_EQ(::symlink(outside.c_str(), (root + "/sub/to-folder").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/locked").c_str(), (root + "/to-file").c_str()), 0);
    ASSERT_EQ(::symlink("/nonexistent/target", (root + "/dangling").c_str()), 0);

    EXPECT_EQ(DeleteDirectoryTree(root.c_str(), 1, -1), 0u);
    EXPECT_FALSE(Exists(root));
    std::string content;
    EXPECT_TRUE(ReadWholeFile(outside + "/keep", content));
    EXPECT_EQ(content, "precious");
    EXPECT_EQ(Mode(outside + "/locked"), 0444u); // its read-only attribute was not cleared
}

TEST(DeleteDirectoryTree, ReportsBadPaths) {
    EXPECT_EQ(DeleteDirectoryTree(nullptr, 1, -1), ERROR_BAD_PATHNAME);
    EXPECT_EQ(DeleteDirectoryTree("", 0, -1), ERROR_BAD_PATHNAME);
    const std::string missing = UniqueTestPath();
    EXPECT_EQ(DeleteDirectoryTree(missing.c_str(), 1, -1), ERROR_PATH_NOT_FOUND);
    const std::string file = UniqueTestPath(".txt");
    ASSERT_TRUE(WriteWholeFile(file, "x"));
    // A regular file as the root is reported like a missing folder and must survive the call.
    EXPECT_EQ(DeleteDirectoryTree(file.c_str(), 1, -1), ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(Exists(file));
}

} // namespace folder_walk_test
} // namespace
