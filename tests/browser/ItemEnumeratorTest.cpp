/*
 * Tests the folder enumerator against real trees made on disk. Walk pulls entries from Next until
 * it stops returning S_OK, checks each one as it passes, and hands back the list with the final
 * result, which the tests compare with S_FALSE for a normal end. Cases that need other privileges
 * or a mount run in a child process and report through its status. The remaining tests cover
 * reference counts, stream reuse, bad roots and the search pattern built for a folder.
 */
#include "browser/ItemEnumerator.h"

#include "platform/win32/WinFile.h"
#include "tests/browser/ChildProcess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
namespace item_enumerator_test {

struct Entry {
    std::string path;
    bool started;
    DWORD attributes;
};

// Every entry up to the end of the walk (at most limit); the last result in *end.
std::vector<Entry> Walk(CItemEnumerator& enumerator, HRESULT* end, size_t limit = 100000) {
    // The path is copied into each Entry, so the results do not depend on how long the enumerator
    // keeps its own buffer.
    std::vector<Entry> entries;
    HRESULT result;
    for (;;) {
        const char* path = nullptr;
        int32_t offset = -1;
        int32_t started = -1;
        ItemFindData data;
        result = enumerator.Next(&path, &offset, &data, &started);
        // The limit is checked after Next, so a cut-off walk leaves S_OK in *end. With a limit of
        // 1000, the 1001st successful call stops the loop, and a test expecting S_FALSE then fails
        // instead of running on.
        if (result != S_OK || entries.size() >= limit)
            break;
        EXPECT_STREQ(path + offset, data.findData.cFileName);
        EXPECT_EQ(data.sourceEntry, 0u);
        entries.push_back({path, started == 1, data.findData.dwFileAttributes});
    }
    *end = result;
    return entries;
}

// Works on the text alone, so "/r/A/." gives "/r/A", the folder being listed, and Name gives ".".
std::string Folder(const std::string& path) {
    return path.substr(0, path.find_last_of('/'));
}

std::string Name(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

// mkdir makes one level at a time, so a parent must come before its children in folders. Each file
// holds its own relative path as content.
void MakeTree(const std::string& root, const std::vector<std::string>& folders,
              const std::vector<std::string>& files) {
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    for (const std::string& folder : folders)
        ASSERT_EQ(::mkdir((root + "/" + folder).c_str(), 0755), 0) << folder;
    for (const std::string& file : files)
        ASSERT_TRUE(WriteWholeFile(root + "/" + file, file));
}

TEST(ItemEnumeratorTest, FlatWalkOfAnEmptyFolder) {
    std::string root = UniqueTestPath("-empty");
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    CFolderItemEnumerator enumerator(root.c_str(), 0, 0);
    HRESULT end;
    std::vector<Entry> entries = Walk(enumerator, &end);
    EXPECT_EQ(end, S_FALSE);
    ASSERT_EQ(entries.size(), 2u);
    std::vector<std::string> names = {Name(entries[0].path), Name(entries[1].path)};
    // The order of entries within a folder is up to the file system, so the names are sorted
    // before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", ".."}));
    // The started flag marks the first entry of a folder, whichever name that is.
    EXPECT_TRUE(entries[0].started);
    EXPECT_FALSE(entries[1].started);
    // The walk has ended: it is not started again without a Reset.
    const char* path = nullptr;
    EXPECT_EQ(enumerator.Next(&path, nullptr, nullptr, nullptr), S_FALSE);
    EXPECT_EQ(enumerator.Reset(), S_OK);
    EXPECT_EQ(enumerator.Next(&path, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(Folder(path), root);
}

// Breadth-first: the root's entries, then each queued folder's, in the order they were queued;
// links to folders are listed but never entered.
TEST(ItemEnumeratorTest, RecursiveWalkIsBreadthFirstAndSkipsLinks) {
    std::string root = UniqueTestPath("-tree");
    MakeTree(root, {"A", "B", "A/C"}, {"f1", "A/a1", "B/b1", "A/C/c1"});
    // Both links lead back to the root, one relative and one absolute, so following either would
    // list the same folders again.
    ASSERT_EQ(::symlink("..", (root + "/B/up").c_str()), 0);
    ASSERT_EQ(::symlink(root.c_str(), (root + "/A/C/loop").c_str()), 0);
    CFolderItemEnumerator enumerator(root.c_str(), 0, 1);
    HRESULT end;
    std::vector<Entry> entries = Walk(enumerator, &end);
    EXPECT_EQ(end, S_FALSE);

    std::vector<std::string> folders;
    // This models the queue the walk should keep: the root first, then each real sub-folder as it
    // is listed. The folders actually entered are collected separately and compared at the end.
    std::vector<std::string> queued = {root};
    for (const Entry& entry : entries) {
        std::string folder = Folder(entry.path);
        std::string name = Name(entry.path);
        // A change of parent path means a new folder has begun, and just there started must be
        // set.
        if (folders.empty() || folders.back() != folder) {
            EXPECT_TRUE(entry.started) << entry.path;
            folders.push_back(folder);
        } else {
            EXPECT_FALSE(entry.started) << entry.path;
        }
        // The dot entries and the links carry or may carry the directory attribute too, but must
        // not be queued.
        bool folderEntry = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) && name != "." &&
                           name != ".." && !(entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT);
        if (folderEntry)
            queued.push_back(entry.path);
    }
    // Each folder was entered once, in the order it was queued, and the links were not.
    EXPECT_EQ(folders, queued);
    // A and B may be listed in either order, so their places are taken from queued. A/C comes last
    // in both cases, since it is found only while A is read, after A and B are queued.
    EXPECT_EQ(folders, (std::vector<std::string>{root, queued[1], queued[2], root + "/A/C"}));
    // The nine are A, B and f1 in the root, C and a1 in A, b1 and up in B, and c1 and loop in C,
    // which makes 17 with the dot entries.
    EXPECT_EQ(entries.size(), 4u * 2 + 9u) << ". and .. of four folders, nine other entries";
}

TEST(ItemEnumeratorTest, UnreadableFolderIsSkipped) {
    std::string root = UniqueTestPath("-locked");
    MakeTree(root, {"locked", "open"}, {"locked/secret", "open/visible"});
    ASSERT_EQ(::chmod((root + "/locked").c_str(), 0), 0);
    // A privileged user can read a folder of mode 0, so the walk runs in a child without that
    // privilege.
    int status = RunInChild(CHILD_NO_READ_PRIVILEGE, [&] {
        CFolderItemEnumerator enumerator(root.c_str(), 0, 1);
        HRESULT end;
        std::vector<Entry> entries = Walk(enumerator, &end);
        bool lockedListed = false, secret = false, visible = false;
        for (const Entry& entry : entries) {
            lockedListed = lockedListed || entry.path == root + "/locked";
            secret = secret || entry.path == root + "/locked/secret";
            visible = visible || entry.path == root + "/open/visible";
        }
        // The locked folder must appear as an entry of the root while its contents do not, and the
        // walk must still reach the other folder and end normally.
        return end == S_FALSE && lockedListed && !secret && visible ? 0 : 1;
    });
    ::chmod((root + "/locked").c_str(), 0755);
    EXPECT_EQ(status, 0);
}

// A folder bound into its own sub-folder is entered once: the walk ends.
TEST(ItemEnumeratorTest, BindMountCannotMakeTheWalkLoop) {
    std::string root = UniqueTestPath("-bind");
    MakeTree(root, {"sub", "sub/again"}, {"file"});
    // The mount is made in the child so that it stays out of the parent's mounts. Afterwards
    // sub/again shows the root's own entries, so entering it would list file a second time.
    int status = RunInChild(CHILD_OWN_MOUNTS, [&] {
        if (::mount(root.c_str(), (root + "/sub/again").c_str(), nullptr, MS_BIND, nullptr) != 0)
            return 2;
        CFolderItemEnumerator enumerator(root.c_str(), 0, 1);
        HRESULT end;
        std::vector<Entry> entries = Walk(enumerator, &end, 1000);
        bool repeated = false;
        for (const Entry& entry : entries)
            repeated = repeated || entry.path == root + "/sub/again/file";
        return end == S_FALSE && !repeated ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << "2: the bind mount could not be made";
}

TEST(ItemEnumeratorTest, ReferencesStreamsAndMissingRoot) {
    std::string root = UniqueTestPath("-refs");
    MakeTree(root, {}, {"data"});
    // Without the refcounted flag the creator owns the enumerator.
    CFolderItemEnumerator owned(root.c_str(), 0, 0);
    // Both calls answer 1 because nothing is counted here; the object lives on the stack.
    EXPECT_EQ(owned.AddRef(), 1);
    EXPECT_EQ(owned.Release(), 1);
    EXPECT_EQ(owned.Reserved(nullptr), E_NOTIMPL);

    // The count starts at 0, so the first AddRef gives 1 and the last Release below brings it back
    // to 0. The test does not touch the object after that.
    auto* counted = new CFolderItemEnumerator(root.c_str(), 1, 0);
    EXPECT_EQ(counted->AddRef(), 1);
    EXPECT_EQ(counted->AddRef(), 2);
    EXPECT_EQ(counted->Release(), 1);

    CByteStream* reused = nullptr;
    ASSERT_EQ(counted->GetStream(&reused, 1, 0), S_OK);
    // The stream is opened first so that the later check for a closed one proves something.
    ASSERT_TRUE(reused->Open((root + "/data").c_str(), GENERIC_READ));
    CByteStream* again = nullptr;
    ASSERT_EQ(counted->GetStream(&again, 1, 0), S_OK);
    EXPECT_EQ(again, reused);
    EXPECT_FALSE(again->IsOpen()) << "the reused stream comes back closed";
    CByteStream* fresh = nullptr;
    ASSERT_EQ(counted->GetStream(&fresh, 0, 0), S_OK);
    EXPECT_NE(fresh, reused);
    // The caller deletes a stream requested without reuse; the reused one is left to the
    // enumerator.
    delete fresh;
    EXPECT_EQ(counted->Release(), 0);

    CFolderItemEnumerator missing(nullptr, 0, 1);
    const char* path = nullptr;
    // A null root is an error from both Next and Reset, whereas a folder that does not exist
    // simply gives a walk with no entries.
    EXPECT_EQ(missing.Next(&path, nullptr, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(missing.Reset(), E_INVALIDARG);
    CFolderItemEnumerator vanished((root + "/none").c_str(), 0, 0);
    EXPECT_EQ(vanished.Next(&path, nullptr, nullptr, nullptr), S_FALSE);
}

TEST(ItemEnumeratorTest, FindPatterns) {
    struct Case {
        const char* folder;
        const char* pattern;
        int32_t prefix;
    };
    // The prefix is the length up to and including the last slash, where an entry's name goes: 3
    // for "/a/". A slash already present is not doubled, which gives 1 for the root folder.
    const Case cases[] = {{"/a", "/a/*.*", 3}, {"/a/", "/a/*.*", 3}, {"/", "/*.*", 1}};
    for (const Case& c : cases) {
        char* buffer = nullptr;
        int32_t prefix = 0;
        ASSERT_EQ(MakeFindPattern(&buffer, &prefix, c.folder), S_OK);
        EXPECT_STREQ(buffer, c.pattern);
        EXPECT_EQ(prefix, c.prefix);
        // The buffer belongs to the caller and is released with free.
        std::free(buffer);
    }
    // Starting from a non-null value shows that the failing call itself clears the pointer.
    char* buffer = reinterpret_cast<char*>(1);
    int32_t prefix = 0;
    EXPECT_EQ(MakeFindPattern(&buffer, &prefix, ""), E_INVALIDARG);
    EXPECT_EQ(buffer, nullptr);
}

} // namespace item_enumerator_test
} // namespace
