// The owners of handles and global memory blocks: what they hold goes when they go, unless it
// was handed over, and a file's close can still be asked for its answer.
#include "platform/win32/Win32.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <string>
#include <unistd.h>
#include <utility>

namespace {
namespace guard_test {

// The count takes in "." and ".." and the descriptor that opendir itself holds, so it is higher
// than the number of files in use. The surplus is the same on each call, which is why the tests
// compare two counts and never look at one alone.
int OpenDescriptors() {
    int count = 0;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (::readdir(folder) != nullptr)
            ++count;
        ::closedir(folder);
    }
    return count;
}

class HandleGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/orvx-guard-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    // The file goes first because rmdir removes only an empty folder.
    void TearDown() override {
        ::unlink((m_folder + "/a").c_str());
        ::rmdir(m_folder.c_str());
    }
    // OPEN_ALWAYS creates the file on the first call and opens the same one afterwards. Sharing
    // for writing lets a second handle be opened while the first is still held, which the Reset
    // case needs.
    HANDLE OpenFile() {
        return CreateFile((m_folder + "/a").c_str(), GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    std::string m_folder;
};

TEST_F(HandleGuardTest, HandleGoesWithItsOwnerUnlessHandedOver) {
    int before = OpenDescriptors();
    {
        HandleGuard guard(OpenFile());
        ASSERT_TRUE(guard.Valid());
        EXPECT_EQ(OpenDescriptors(), before + 1);
    }
    EXPECT_EQ(OpenDescriptors(), before);

    // Moved: one owner closes it, once.
    {
        HandleGuard first(OpenFile());
        HandleGuard second(std::move(first));
        EXPECT_FALSE(first.Valid());
        EXPECT_TRUE(second.Valid());
        HandleGuard third;
        third = std::move(second);
        EXPECT_EQ(OpenDescriptors(), before + 1);
    }
    EXPECT_EQ(OpenDescriptors(), before);

    // Reset closes the one held before taking the next.
    {
        HandleGuard guard(OpenFile());
        // The argument is evaluated before Reset runs, so two descriptors are open for a moment;
        // one more than before means that the old one was closed.
        guard.Reset(OpenFile());
        EXPECT_EQ(OpenDescriptors(), before + 1);
    }
    EXPECT_EQ(OpenDescriptors(), before);

    // Released: the caller owns it now.
    HANDLE handle = HandleGuard(OpenFile()).Release();
    // The temporary guard is already destroyed here, and the descriptor outlived it.
    EXPECT_EQ(OpenDescriptors(), before + 1);
    EXPECT_EQ(CloseHandle(handle), TRUE);
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(HandleGuardTest, FailedOpensAreNoneAndCloseAnswersCloseHandle) {
    for (HANDLE none : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
        HandleGuard guard(none);
        EXPECT_FALSE(guard.Valid());
        EXPECT_EQ(guard.Get(), nullptr);
        // With nothing held, Close fails as CloseHandle does for a bad handle, error code
        // included.
        EXPECT_EQ(guard.Close(), FALSE);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    int before = OpenDescriptors();
    HandleGuard guard(OpenFile());
    EXPECT_EQ(guard.Close(), TRUE);
    // After Close the guard is empty, so its destructor has nothing left to close a second time.
    EXPECT_FALSE(guard.Valid());
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(GlobalMemoryGuard, BlockGoesWithItsOwnerUnlessHandedOver) {
    HGLOBAL freed = nullptr;
    {
        GlobalMemoryGuard guard(GlobalAlloc(GMEM_MOVEABLE, 64));
        ASSERT_TRUE(guard);
        freed = guard.Get();
        GlobalMemoryGuard moved(std::move(guard));
        EXPECT_FALSE(guard);
        EXPECT_EQ(GlobalSize(moved.Get()), 64u);
    }
    // A size of 0 is also what an empty block reports, so the error code is cleared first and then
    // tells a freed handle apart.
    SetLastError(0);
    EXPECT_EQ(GlobalSize(freed), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    GlobalMemoryGuard guard(GlobalAlloc(GMEM_MOVEABLE, 32));
    HGLOBAL kept = guard.Release();
    EXPECT_FALSE(guard);
    // The emptied guard can be filled again; the 8-byte block is its own, while the 32-byte one
    // stays with the caller.
    guard.Reset(GlobalAlloc(GMEM_MOVEABLE, 8));
    EXPECT_EQ(GlobalSize(kept), 32u);
    EXPECT_EQ(GlobalFree(kept), nullptr);
}

} // namespace guard_test
} // namespace
