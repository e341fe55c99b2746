// The program's private temporary folder and its swap file.
#include "app/PrivateTempFolder.h"
#include "core/TempStorage.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
namespace private_temp_folder_test {

bool Exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

int EntryCount(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return -1;
    int count = 0;
    while (dirent* entry = ::readdir(dir))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
            ++count;
    ::closedir(dir);
    return count;
}

TEST(PrivateTempFolderTest, MadePrivateAndRemovedWithoutFollowingLinks) {
    std::string parent = UniqueTestPath("-TSRTemp");
    std::string folder;
    ASSERT_EQ(MakePrivateTempFolder(parent.c_str(), folder), 0u);
    EXPECT_EQ(folder.rfind(parent + "/orvx-", 0), 0u) << folder;
    struct stat info;
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Things outside that links inside point at must survive the removal.
    std::string outside = UniqueTestPath("-outside");
    ASSERT_EQ(::mkdir(outside.c_str(), 0700), 0);
    ASSERT_TRUE(WriteWholeFile(outside + "/keep.txt", "keep"));
    ASSERT_EQ(::mkdir((folder + "/Archives").c_str(), 0700), 0);
    ASSERT_TRUE(WriteWholeFile(folder + "/Archives/Content[1].txt", "x"));
    ASSERT_TRUE(WriteWholeFile(folder + "/tsrIconCache1.dat", "y"));
    ASSERT_EQ(::symlink(outside.c_str(), (folder + "/link-to-folder").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/keep.txt").c_str(), (folder + "/Archives/link").c_str()), 0);

    EXPECT_EQ(RemovePrivateTempFolder(folder.c_str()), 0u);
    EXPECT_FALSE(Exists(folder));
    EXPECT_TRUE(Exists(parent)) << "only the private folder goes";
    EXPECT_TRUE(Exists(outside + "/keep.txt"));
}

TEST(PrivateTempFolderTest, ALinkInThePlaceOfTheFolderIsLeftAlone) {
    std::string outside = UniqueTestPath("-outside");
    ASSERT_EQ(::mkdir(outside.c_str(), 0700), 0);
    ASSERT_TRUE(WriteWholeFile(outside + "/keep.txt", "keep"));
    std::string link = UniqueTestPath("-link");
    ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
    EXPECT_NE(RemovePrivateTempFolder(link.c_str()), 0u);
    EXPECT_TRUE(Exists(outside + "/keep.txt"));
    EXPECT_NE(RemovePrivateTempFolder("relative"), 0u);
}

TEST(PrivateTempFolderTest, TheSwapFileIsMadeNewAndLeavesNoName) {
    std::string parent = UniqueTestPath("-TSRTemp");
    std::string folder;
    ASSERT_EQ(MakePrivateTempFolder(parent.c_str(), folder), 0u);
    CTempStorage storage;
    ASSERT_EQ(CreateSwapFile(&storage, folder.c_str()), 0u);
    std::string name = storage.path;
    EXPECT_EQ(name.rfind(folder + "/orvx", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    // Deleted on close: the name is gone at once, so a crash leaves nothing behind.
    EXPECT_EQ(EntryCount(folder), 0);

    CTempStorage none;
    EXPECT_NE(CreateSwapFile(&none, (folder + "/missing").c_str()), 0u);
    EXPECT_EQ(RemovePrivateTempFolder(folder.c_str()), 0u);
}

} // namespace private_temp_folder_test
} // namespace
