/*
 * Checks how regions of a swap file are handed out to row buffers, released, merged and cut off
 * the end of the file. The fixture opens a new file for each test and wraps allocation and release
 * in the storage's lock. Tests compare the region list with expected offsets and sizes, and the
 * real file size with the storage's own record of its end. A last test, outside the fixture,
 * covers how the file is created and deleted.
 */
#include "core/TempStorage.h"
#include "core/PagedRowBuffer.h"
#include "platform/win32/Win32.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {
namespace temp_storage_test {

constexpr int64_t MiB = 1024 * 1024;

// A plain copy of one list node, so that the expected layout can be written as a literal and
// compared as a vector.
struct Region {
    int64_t offset;
    int64_t size;
    bool free;
    bool operator==(const Region&) const = default;
};

// Lets GoogleTest print a region readably when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Region& r) {
    return out << "{" << r.offset << ", " << r.size << (r.free ? ", free}" : "}");
}

class TempStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
        // storage without a file.
        ASSERT_EQ(storage.Create(UniqueTestPath(".swap").c_str(), 1), 1) << storage.lastError;
        for (auto& owner : owners)
            owner = std::make_unique<CPagedRowBuffer>(nullptr);
    }

    CPagedRowBuffer* Owner(int i) { return owners[i].get(); }

    int Alloc(int i, int64_t size) {
        // The lock is held for the whole call, and the guard lets go on return. The next call can
        // therefore take it afresh, and CutFreeTail finds it free.
        CriticalSectionLock guard(&storage.lock);
        return storage.AllocRegion(Owner(i), size);
    }
    int Release(int i) {
        CriticalSectionLock guard(&storage.lock);
        return storage.ReleaseRegion(Owner(i));
    }

    // Follows the links in list order, which the tests expect to be file order. A region without
    // an owner counts as free. No lock is taken, so no other thread may be changing the list
    // meanwhile.
    std::vector<Region> Regions() const {
        std::vector<Region> list;
        for (SwapRegion* r = storage.regions; r != nullptr; r = r->next)
            list.push_back({r->offset, r->size, r->owner == nullptr});
        return list;
    }

    // Asks Windows for the size, independently of usedEnd, so the two can be checked against each
    // other.
    int64_t FileSize() const {
        LARGE_INTEGER size;
        EXPECT_TRUE(GetFileSizeEx(storage.file, &size));
        return size.QuadPart;
    }

    CTempStorage storage;
    // Declared after the storage and so destroyed before it: the buffers go while the storage
    // still exists.
    std::unique_ptr<CPagedRowBuffer> owners[6];
};

TEST_F(TempStorageTest, ReleasedHoleIsReusedAndSplit) {
    ASSERT_EQ(Alloc(0, 100), 1);
    ASSERT_EQ(Alloc(1, 50), 1);
    ASSERT_EQ(Alloc(2, 100), 1);
    ASSERT_EQ(Release(1), 1);
    // The hole covers 100 to 150. Taking 40 from its front leaves a free region of 10 at 140, and
    // the file doesn't grow.
    ASSERT_EQ(Alloc(3, 40), 1);
    EXPECT_EQ(Owner(3)->regionOffset, 100);
    EXPECT_EQ(Regions(),
              (std::vector<Region>{
                  {0, 100, false}, {100, 40, false}, {140, 10, true}, {150, 100, false}}));
    EXPECT_EQ(storage.usedEnd, 250);
    EXPECT_EQ(FileSize(), 250);
}

TEST_F(TempStorageTest, BestFitPrefersTheExactHole) {
    // Holes of 60 and 50: the exact 50 wins although it comes later.
    ASSERT_EQ(Alloc(0, 60), 1);
    ASSERT_EQ(Alloc(1, 10), 1);
    ASSERT_EQ(Alloc(2, 50), 1);
    ASSERT_EQ(Alloc(3, 10), 1);
    ASSERT_EQ(Release(0), 1);
    ASSERT_EQ(Release(2), 1);
    // The hole at 0 would leave 10 over, the one at 60 + 10 = 70 leaves nothing.
    ASSERT_EQ(Alloc(4, 50), 1);
    EXPECT_EQ(Owner(4)->regionOffset, 70);
}

TEST_F(TempStorageTest, EqualLeftoversTakeTheFirstHole) {
    ASSERT_EQ(Alloc(0, 70), 1);
    ASSERT_EQ(Alloc(1, 10), 1);
    ASSERT_EQ(Alloc(2, 70), 1);
    ASSERT_EQ(Alloc(3, 10), 1);
    ASSERT_EQ(Release(0), 1);
    ASSERT_EQ(Release(2), 1);
    // Both holes would leave 20, so the tie goes to the one at 0 and not the one at 80.
    ASSERT_EQ(Alloc(4, 50), 1);
    EXPECT_EQ(Owner(4)->regionOffset, 0);
}

TEST_F(TempStorageTest, ReleaseMergesBothFreeNeighbours) {
    ASSERT_EQ(Alloc(0, 10), 1);
    ASSERT_EQ(Alloc(1, 20), 1);
    ASSERT_EQ(Alloc(2, 30), 1);
    ASSERT_EQ(Alloc(3, 40), 1);
    ASSERT_EQ(Release(0), 1);
    ASSERT_EQ(Release(2), 1);
    // Released last, the middle region touches free space on both sides: 10 + 20 + 30 becomes one
    // region of 60.
    ASSERT_EQ(Release(1), 1);
    EXPECT_EQ(Regions(), (std::vector<Region>{{0, 60, true}, {60, 40, false}}));
}

TEST_F(TempStorageTest, FreeTailIsCutBackTo30MiB) {
    ASSERT_EQ(Alloc(0, 100), 1);
    ASSERT_EQ(Alloc(1, 40 * MiB), 1);
    // The free tail of 40 MiB loses its last 10 MiB; both the region list and the file shrink to
    // match.
    ASSERT_EQ(Release(1), 1);
    EXPECT_EQ(Regions(), (std::vector<Region>{{0, 100, false}, {100, 30 * MiB, true}}));
    EXPECT_EQ(storage.usedEnd, 100 + 30 * MiB);
    EXPECT_EQ(FileSize(), 100 + 30 * MiB);

    // A smaller last region leaves the file as it is.
    ASSERT_EQ(Alloc(2, 20 * MiB), 1);
    EXPECT_EQ(Owner(2)->regionOffset, 100);
    // The released 20 MiB joins the 10 MiB still free behind it. That makes exactly 30 MiB again,
    // so nothing is cut.
    ASSERT_EQ(Release(2), 1);
    EXPECT_EQ(FileSize(), 100 + 30 * MiB);

    // A request larger than the free tail grows the file from the tail's start.
    ASSERT_EQ(Alloc(3, 31 * MiB), 1);
    EXPECT_EQ(Owner(3)->regionOffset, 100);
    EXPECT_EQ(FileSize(), 100 + 31 * MiB);
}

TEST_F(TempStorageTest, AHugeFreeTailIsCutInSlices) {
    // The release cuts one slice; the rest goes a slice at a time, each cut its own, and the
    // file is usable between them.
    ASSERT_EQ(Alloc(0, 100), 1);
    // Beyond the 30 MiB that stay, two slices and 16 MiB are surplus. The release removes one
    // slice, leaving one slice and 16 MiB for later calls.
    ASSERT_EQ(Alloc(1, 30 * MiB + 2 * SWAP_CUT_SLICE + 16 * MiB), 1);
    ASSERT_EQ(Release(1), 1);
    EXPECT_EQ(FileSize(), 100 + 30 * MiB + SWAP_CUT_SLICE + 16 * MiB);
    // The return value is the surplus still to be cut, so 0 means done and a caller can repeat
    // until then.
    EXPECT_EQ(storage.CutFreeTail(SWAP_CUT_SLICE), 16 * MiB);
    EXPECT_EQ(FileSize(), 100 + 30 * MiB + 16 * MiB);
    EXPECT_EQ(storage.usedEnd, FileSize());
    EXPECT_EQ(storage.CutFreeTail(SWAP_CUT_SLICE), 0);
    EXPECT_EQ(Regions(), (std::vector<Region>{{0, 100, false}, {100, 30 * MiB, true}}));
    EXPECT_EQ(FileSize(), 100 + 30 * MiB);
    EXPECT_EQ(storage.CutFreeTail(SWAP_CUT_SLICE), 0) << "nothing more to cut";
    EXPECT_EQ(FileSize(), 100 + 30 * MiB);

    // While another thread holds the lock, a cut waits for nothing and cuts nothing.
    ASSERT_EQ(Alloc(4, 30 * MiB + SWAP_CUT_SLICE + 16 * MiB), 1);
    ASSERT_EQ(Release(4), 1);
    {
        CriticalSectionLock reader(&storage.lock);
        // A second thread is needed because a critical section lets its own holder enter again.
        // The -1 tells a busy lock apart from the 0 of finished work, and joining here keeps the
        // lock held throughout the attempt.
        std::thread([&] { EXPECT_EQ(storage.CutFreeTail(SWAP_CUT_SLICE), -1); }).join();
    }
    EXPECT_EQ(FileSize(), 100 + 30 * MiB + 16 * MiB);
    EXPECT_EQ(storage.CutFreeTail(SWAP_CUT_SLICE), 0);

    // A region taken while cuts are due comes from the tail's start; the cuts go on behind it.
    ASSERT_EQ(Alloc(2, 30 * MiB + 3 * SWAP_CUT_SLICE), 1);
    ASSERT_EQ(Release(2), 1);
    // After the release two slices are surplus. Taking 10 from the front of the tail lowers that
    // to two slices less 10, so the next cut reports one slice less 10.
    ASSERT_EQ(Alloc(3, 10), 1);
    EXPECT_EQ(Owner(3)->regionOffset, 100);
    EXPECT_EQ(storage.CutFreeTail(SWAP_CUT_SLICE), SWAP_CUT_SLICE - 10);
    EXPECT_EQ(storage.CutFreeTail(SWAP_CUT_SLICE), 0);
    EXPECT_EQ(Regions(),
              (std::vector<Region>{{0, 100, false}, {100, 10, false}, {110, 30 * MiB, true}}));
    EXPECT_EQ(FileSize(), 110 + 30 * MiB);
}

TEST_F(TempStorageTest, OwnerAskingTwiceKeepsItsRegion) {
    ASSERT_EQ(Alloc(0, 10), 1);
    ASSERT_EQ(Alloc(1, 10), 1);
    // The second request succeeds without resizing: the region stays 10 long at offset 10, and the
    // end stays at 20.
    ASSERT_EQ(Alloc(1, 500), 1);
    EXPECT_EQ(Owner(1)->regionOffset, 10);
    EXPECT_EQ(storage.usedEnd, 20);
}

TEST_F(TempStorageTest, BadArguments) {
    EXPECT_EQ(Alloc(0, 0), 0);
    EXPECT_EQ(storage.lastError, 87u);
    {
        CriticalSectionLock guard(&storage.lock);
        EXPECT_EQ(storage.AllocRegion(nullptr, 10), 0);
        EXPECT_EQ(storage.lastError, 87u);
    }
    EXPECT_EQ(Release(0), 0); // no region
    EXPECT_EQ(storage.lastError, 87u);

    CTempStorage closed;
    CPagedRowBuffer owner(nullptr);
    // Without an open file the error is 21, which sets this case apart from the 87 given for bad
    // arguments.
    EXPECT_EQ(closed.AllocRegion(&owner, 10), 0);
    EXPECT_EQ(closed.lastError, 21u);
    EXPECT_EQ(closed.Create(nullptr, 1), 0);
    EXPECT_EQ(closed.lastError, 87u);
    // 300 characters is more than the classic Windows path limit of 260.
    std::string longPath(300, 'x');
    EXPECT_EQ(closed.Create(longPath.c_str(), 1), 0);
    EXPECT_EQ(closed.lastError, 87u);
}

TEST(TempStorageFile, CreateNewRefusesAnExistingFileAndDeletesItsFileAtTheEnd) {
    std::string path = UniqueTestPath(".swap");
    ASSERT_TRUE(WriteWholeFile(path, "old"));
    {
        // The inner scope ends the storage's life before the check that its file is gone.
        CTempStorage storage;
        EXPECT_EQ(storage.Create(path.c_str(), 1), 0);
        EXPECT_EQ(storage.lastError, 80u);
        // Opening the existing file empties it; without delete-on-close the destructor
        // deletes it by name.
        storage.deleteOnClose = 0;
        ASSERT_EQ(storage.Create(path.c_str(), 0), 1);
        // A repeated Create on an open storage reports success and keeps the current file.
        EXPECT_EQ(storage.Create(path.c_str(), 0), 1); // already open
        LARGE_INTEGER size;
        ASSERT_TRUE(GetFileSizeEx(storage.file, &size));
        EXPECT_EQ(size.QuadPart, 0);
    }
    EXPECT_EQ(GetFileAttributes(path.c_str()), INVALID_FILE_ATTRIBUTES);

    // With delete-on-close the name is gone as soon as the file is open.
    CTempStorage storage;
    std::string other = UniqueTestPath(".swap");
    ASSERT_EQ(storage.Create(other.c_str(), 1), 1);
    EXPECT_EQ(GetFileAttributes(other.c_str()), INVALID_FILE_ATTRIBUTES);
    // The storage still remembers its path although the name can no longer be found on disk.
    EXPECT_STREQ(storage.path, other.c_str());
}

} // namespace temp_storage_test
} // namespace
