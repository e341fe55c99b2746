// The file page: a file's facts against stat, a folder's count against find, a count that is
// stopped never showing its size for the next item, and the attributes set from the page.
#include "browser/ui/FilePropertyDlg.h"

#include "core/Formatting.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {
namespace file_property_dlg_test {

struct FreeItem {
    void operator()(FileListItem* item) const { std::free(item); }
};
using ItemPtr = std::unique_ptr<FileListItem, FreeItem>;

std::string Command(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[256];
    while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, got);
    ::pclose(pipe);
    return out;
}

std::string SizeText(uint64_t bytes) {
    char text[64];
    FormatByteSize(text, bytes);
    return text;
}

// What the page shows for a finished count, with find's count and sum of regular files.
std::string FindTotals(const std::string& folder) {
    const std::string out = Command("find '" + folder +
                                    "' -type f -printf '%s\\n' | awk '{n++; s+=$1} END "
                                    "{printf \"%d %d\", n, s}'");
    unsigned long count = 0;
    unsigned long long sum = 0;
    EXPECT_EQ(std::sscanf(out.c_str(), "%lu %llu", &count, &sum), 2) << out;
    return std::to_string(count) + " files, " + SizeText(sum);
}

class FilePropertyDlgTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        ASSERT_TRUE(host.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                                  nullptr));
        ASSERT_TRUE(page.Create(&host));
        folder = UniqueTestPath();
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    }
    void TearDown() override {
        host.DestroyWindow();
        FrameworkTest::TearDown();
    }
    std::string Text(int id) { return WindowText(page.GetDlgItem(id)->m_hWnd); }
    // Waits for the count to end and for its last report to be shown.
    void FinishCount() {
        for (int i = 0; i < 1000 && page.IsCounting(); ++i)
            PumpFor(10);
        PumpFor(20);
    }
    void MakeFile(const std::string& path, size_t bytes) {
        ASSERT_TRUE(WriteWholeFile(path, std::string(bytes, 'x'))) << path;
    }

    CWnd host;
    CFilePropertyDlg page;
    std::string folder;
};

TEST_F(FilePropertyDlgTest, AFileShowsWhatStatSays) {
    const std::string path = folder + "/photo one.jpg";
    MakeFile(path, 12345);
    ItemPtr item(CreateFileItemForPath(path.c_str()));
    ASSERT_NE(item, nullptr);
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(item->size, static_cast<uint64_t>(info.st_size));
    EXPECT_EQ(item->flags & (ITEM_FILESYSTEM | ITEM_FOLDER), ITEM_FILESYSTEM);
    // FILETIME counts 100 ns from 1601.
    const uint64_t written =
        (uint64_t{item->lastWriteTime.dwHighDateTime} << 32) | item->lastWriteTime.dwLowDateTime;
    EXPECT_EQ(written / 10000000 - 11644473600ull, static_cast<uint64_t>(info.st_mtime));

    page.ShowItem(item.get());
    EXPECT_EQ(Text(IDC_FILE_PROP_NAME), "photo one.jpg");
    EXPECT_EQ(Text(IDC_FILE_PROP_FOLDER), folder);
    EXPECT_EQ(Text(IDC_FILE_PROP_SIZE), SizeText(12345));
    char modified[64];
    FormatFileTime(modified, item->lastWriteTime);
    EXPECT_EQ(Text(IDC_FILE_PROP_MODIFIED), modified);
    EXPECT_FALSE(Text(IDC_FILE_PROP_MODIFIED).empty());
    EXPECT_FALSE(page.IsCounting());
    EXPECT_TRUE(page.GetDlgItem(IDC_FILE_PROP_APPLY)->IsWindowEnabled());
}

TEST_F(FilePropertyDlgTest, NothingOrAMissingPathShowsUnknown) {
    EXPECT_EQ(CreateFileItemForPath(nullptr), nullptr);
    EXPECT_EQ(CreateFileItemForPath((folder + "/gone").c_str()), nullptr);
    // A name that would be a pattern to a search finds only itself.
    MakeFile(folder + "/abc", 1);
    EXPECT_EQ(CreateFileItemForPath((folder + "/a*").c_str()), nullptr);

    page.ShowItem(nullptr);
    for (int id : {IDC_FILE_PROP_NAME, IDC_FILE_PROP_FOLDER, IDC_FILE_PROP_TYPE, IDC_FILE_PROP_SIZE,
                   IDC_FILE_PROP_CREATED, IDC_FILE_PROP_MODIFIED, IDC_FILE_PROP_ACCESSED})
        EXPECT_EQ(Text(id), "Unknown") << id;
    EXPECT_FALSE(page.GetDlgItem(IDC_ATTRIBUTE_READONLY)->IsWindowEnabled());
    EXPECT_EQ(page.IsDlgButtonChecked(IDC_ATTRIBUTE_READONLY), static_cast<UINT>(BST_UNCHECKED));

    // A file that vanished after its item was made still shows what the item knew.
    const std::string path = folder + "/vanishing";
    MakeFile(path, 7);
    ItemPtr item(CreateFileItemForPath(path.c_str()));
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    page.ShowItem(item.get());
    EXPECT_EQ(Text(IDC_FILE_PROP_NAME), "vanishing");
    EXPECT_EQ(Text(IDC_FILE_PROP_SIZE), SizeText(7));
}

// Links (to files and round to a folder above), a FIFO, an unreadable file and an empty folder:
// the count is find's count of regular files, never entering a link.
TEST_F(FilePropertyDlgTest, AFolderCountsWhatFindCounts) {
    ASSERT_EQ(::mkdir((folder + "/a").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((folder + "/a/b").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((folder + "/empty").c_str(), 0700), 0);
    MakeFile(folder + "/top.bin", 1000);
    MakeFile(folder + "/a/one", 1);
    MakeFile(folder + "/a/b/deep", 70000);
    MakeFile(folder + "/a/.hidden", 33);
    MakeFile(folder + "/a/locked", 20);
    ASSERT_EQ(::chmod((folder + "/a/locked").c_str(), 0), 0);
    ASSERT_EQ(::symlink("../top.bin", (folder + "/a/link-to-file").c_str()), 0);
    ASSERT_EQ(::symlink("..", (folder + "/a/b/loop").c_str()), 0);
    ASSERT_EQ(::mkfifo((folder + "/a/pipe").c_str(), 0600), 0);

    struct Case {
        std::string path;
    };
    for (const Case& c : {Case{folder}, Case{folder + "/a"}, Case{folder + "/empty"}}) {
        ItemPtr item(CreateFileItemForPath(c.path.c_str()));
        ASSERT_NE(item, nullptr) << c.path;
        ASSERT_TRUE(item->flags & ITEM_FOLDER);
        page.ShowItem(item.get());
        FinishCount();
        EXPECT_EQ(Text(IDC_FILE_PROP_SIZE), FindTotals(c.path)) << c.path;
        page.ShowItem(nullptr);
    }
    EXPECT_EQ(FindTotals(folder), "5 files, " + SizeText(1000 + 1 + 70000 + 33 + 20));
}

// A count that ended with its last report still queued, then another item shown: the queued
// report belongs to the folder and must not replace the file's size.
TEST_F(FilePropertyDlgTest, AStoppedCountNeverShowsItsSizeForTheNextItem) {
    MakeFile(folder + "/inside", 5000);
    const std::string file = UniqueTestPath();
    MakeFile(file, 42);
    ItemPtr counted(CreateFileItemForPath(folder.c_str()));
    ItemPtr next(CreateFileItemForPath(file.c_str()));
    ASSERT_TRUE(counted && next);
    page.ShowItem(counted.get());
    // No messages are dispatched while waiting: the report stays in the queue.
    for (int i = 0; i < 1000 && page.IsCounting(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(page.IsCounting());
    page.ShowItem(next.get());
    PumpFor(50);
    EXPECT_EQ(Text(IDC_FILE_PROP_SIZE), SizeText(42));

    // A count stopped midway: a large tree, another item at once, and nothing from the count
    // after it.
    for (int d = 0; d < 20; ++d) {
        const std::string sub = folder + "/d" + std::to_string(d);
        ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
        for (int f = 0; f < 100; ++f)
            MakeFile(sub + "/f" + std::to_string(f), 1);
    }
    page.ShowItem(counted.get());
    page.ShowItem(next.get());
    EXPECT_FALSE(page.IsCounting());
    PumpFor(150);
    EXPECT_EQ(Text(IDC_FILE_PROP_SIZE), SizeText(42));
}

TEST_F(FilePropertyDlgTest, ApplySetsTheAttributesOfAnItemWithoutAList) {
    const std::string path = folder + "/protect.me";
    MakeFile(path, 3);
    ItemPtr item(CreateFileItemForPath(path.c_str()));
    ASSERT_NE(item, nullptr);
    page.ShowItem(item.get());
    EXPECT_EQ(page.IsDlgButtonChecked(IDC_ATTRIBUTE_READONLY), static_cast<UINT>(BST_UNCHECKED));
    page.CheckDlgButton(IDC_ATTRIBUTE_READONLY, BST_CHECKED);
    ClickButton(page.m_hWnd, IDC_FILE_PROP_APPLY);
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0222, 0u);
    EXPECT_TRUE(item->flags & ITEM_READONLY);

    page.CheckDlgButton(IDC_ATTRIBUTE_READONLY, BST_UNCHECKED);
    ClickButton(page.m_hWnd, IDC_FILE_PROP_APPLY);
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_NE(info.st_mode & 0200, 0u);
    EXPECT_FALSE(item->flags & ITEM_READONLY);
}

TEST_F(FilePropertyDlgTest, TheRootShowsItsVolumeSpace) {
    ItemPtr root(CreateFileItemForPath("/"));
    ASSERT_NE(root, nullptr);
    page.ShowItem(root.get());
    EXPECT_EQ(Text(IDC_FILE_PROP_NAME), "/");
    EXPECT_EQ(Text(IDC_FILE_PROP_FOLDER), "");
    const std::string size = Text(IDC_FILE_PROP_SIZE);
    EXPECT_NE(size.find(" total, "), std::string::npos) << size;
    EXPECT_FALSE(page.IsCounting());
}

} // namespace file_property_dlg_test
} // namespace
