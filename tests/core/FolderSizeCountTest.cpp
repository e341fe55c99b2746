// The folder count's own limits, below what the file page's tests show through the page: a
// folder read in several batches, the depth limit, a root reached through a link, and the
// reports and the stop seen while a count runs.
#include "core/FolderSizeCount.h"
#include "core/FolderWalk.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {
namespace folder_size_count_test {

void MakeFile(const std::string& path, off_t bytes) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(::ftruncate(fd, bytes), 0);
    ::close(fd);
}

FolderSizeCount Count(const std::string& root) {
    CancelToken stop;
    FolderSizeCount count;
    EXPECT_TRUE(CountFolderSize(root.c_str(), stop, 100, nullptr, &count)) << root;
    return count;
}

// More entries with long names than one read of the folder returns, and their sub-folders.
TEST(CountFolderSize, AFolderOfManyEntriesIsCountedWhole) {
    const std::string root = UniqueTestPath();
    ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
    const std::string padding(120, 'n');
    uint64_t bytes = 0;
    for (int i = 0; i < 3000; ++i) {
        MakeFile(root + "/" + padding + std::to_string(i), i);
        bytes += i;
    }
    for (int i = 0; i < 40; ++i) {
        const std::string sub = root + "/" + padding + "-sub" + std::to_string(i);
        ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
        MakeFile(sub + "/inside", 1000);
    }
    const FolderSizeCount count = Count(root);
    EXPECT_EQ(count.files, 3040u);
    EXPECT_EQ(count.bytes, bytes + 40 * 1000);
    // The same with a trailing separator.
    EXPECT_EQ(Count(root + "/").files, 3040u);
}

// A chain of folders deeper than the limit, a file at every level: the folders down to the limit
// are counted, the ones below it are not.
TEST(CountFolderSize, FoldersBelowTheDepthLimitAreLeftOut) {
    std::string path = UniqueTestPath();
    const std::string root = path;
    ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
    for (int level = 0; level <= FOLDER_TREE_DEPTH_LIMIT + 2; ++level) {
        MakeFile(path + "/f", 1);
        path += "/d";
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    }
    EXPECT_EQ(Count(root).files, static_cast<uint64_t>(FOLDER_TREE_DEPTH_LIMIT + 1));
}

// The root may be a link to a folder; the same folder linked from inside is not entered, and a
// path that is no folder counts nothing.
TEST(CountFolderSize, OnlyTheRootIsFollowedThroughALink) {
    const std::string base = UniqueTestPath();
    ASSERT_EQ(::mkdir(base.c_str(), 0700), 0);
    const std::string real = base + "/real";
    ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
    MakeFile(real + "/a", 10);
    MakeFile(real + "/b", 20);
    ASSERT_EQ(::symlink(real.c_str(), (base + "/to-real").c_str()), 0);
    ASSERT_EQ(::symlink("..", (real + "/up").c_str()), 0);

    struct Case {
        std::string root;
        uint64_t files;
        uint64_t bytes;
    };
    const Case cases[] = {
        {real, 2, 30},       {base + "/to-real", 2, 30},
        {base, 2, 30}, // the link beside the folder is not a second copy
        {real + "/a", 0, 0}, {base + "/missing", 0, 0},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        const FolderSizeCount count = Count(c.root);
        EXPECT_EQ(count.files, c.files) << c.root;
        EXPECT_EQ(count.bytes, c.bytes) << c.root;
    }
}

// Reports come while the count runs and only grow; a stop ends the count early with false.
TEST(CountFolderSize, ReportsGrowAndAStopEndsTheCount) {
    const std::string root = UniqueTestPath();
    ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
    for (int d = 0; d < 4; ++d) {
        const std::string sub = root + "/d" + std::to_string(d);
        ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
        for (int f = 0; f < 1000; ++f)
            MakeFile(sub + "/f" + std::to_string(f), 2);
    }
    CancelToken stop;
    std::vector<FolderSizeCount> reports;
    FolderSizeCount count;
    ASSERT_TRUE(CountFolderSize(
        root.c_str(), stop, 0, [&](const FolderSizeCount& c) { reports.push_back(c); }, &count));
    EXPECT_EQ(count.files, 4000u);
    EXPECT_EQ(count.bytes, 8000u);
    ASSERT_FALSE(reports.empty());
    for (size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].bytes, reports[i].files * 2);
        EXPECT_LT(reports[i].files, 4000u);
        if (i > 0) {
            EXPECT_GT(reports[i].files, reports[i - 1].files);
        }
    }

    // Stopped from the first report: the walk goes no further.
    CancelToken stopping;
    int told = 0;
    EXPECT_FALSE(CountFolderSize(
        root.c_str(), stopping, 0,
        [&](const FolderSizeCount&) {
            ++told;
            stopping.Cancel();
        },
        &count));
    EXPECT_EQ(told, 1);
    EXPECT_LT(count.files, 4000u);
    // Stopped before it starts.
    EXPECT_FALSE(CountFolderSize(root.c_str(), stopping, 0, nullptr, &count));
    EXPECT_EQ(count.files, 0u);
}

} // namespace folder_size_count_test
} // namespace
