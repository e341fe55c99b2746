#include "core/ImageMemory.h"
#include "core/CheckedAlloc.h"
#include "core/DibImage.h"
#include "core/ImagePtr.h"
#include "core/RasterImage.h"

#include "platform/win32/WinError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {
namespace image_memory_test {

constexpr size_t kMiB = size_t{1} << 20;

class ImageMemoryTest : public ::testing::Test {
protected:
    // Whole images in memory, a known cap and nothing kept from earlier tests.
    void SetUp() override {
        SetAvailableMemoryOverride(uint64_t{1} << 30);
        SetImageMemoryCap(256 * kMiB);
        TrimImageMemory(0);
    }
    void TearDown() override {
        FailImageMemoryAfter(-1);
        TrimImageMemory(0);
        SetImageMemoryCap(0);
        SetAvailableMemoryOverride(0);
    }

    static ImageMemoryStatus Status() {
        ImageMemoryStatus status;
        GetImageMemoryStatus(&status);
        return status;
    }

    static ImagePtr NewRgbImage(int32_t width, int32_t height) {
        ImagePtr image(CreateRasterImage(0));
        EXPECT_EQ(image->Create(width, height), 1) << image->lastError;
        return image;
    }

    // Every row through the row lock, each filled with its own byte (or one byte for all).
    static void FillRows(CRasterImage* image, int fill = -1) {
        for (int32_t row = 0; row < image->rowCount; ++row) {
            int32_t count = 1;
            uint8_t** rows = image->LockRows(row, &count, ROWLOCK_WRITE);
            ASSERT_NE(rows, nullptr);
            std::memset(rows[0], fill >= 0 ? fill : row * 7 + 1,
                        static_cast<size_t>(image->rowBytes));
            image->dirty = 1;
        }
    }
    // The first row whose bytes are not all the expected ones, or -1.
    static int32_t FirstRowNotAsFilled(CRasterImage* image, int fill = -1) {
        for (int32_t row = 0; row < image->rowCount; ++row) {
            int32_t count = 1;
            uint8_t** rows = image->LockRows(row, &count, ROWLOCK_LOAD);
            if (rows == nullptr)
                return row;
            const auto expected = static_cast<uint8_t>(fill >= 0 ? fill : row * 7 + 1);
            const uint8_t* bytes = rows[0];
            if (!std::all_of(bytes, bytes + image->rowBytes,
                             [&](uint8_t b) { return b == expected; }))
                return row;
        }
        return -1;
    }
};

TEST_F(ImageMemoryTest, LargeBlocksAreAlignedAndSmallOnesComeFromTheHeap) {
    void* large = AllocateImageMemory(IMAGE_MEMORY_BLOCK, true);
    void* small = AllocateImageMemory(IMAGE_MEMORY_BLOCK - 1, true);
    ASSERT_NE(large, nullptr);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(large) % IMAGE_MEMORY_BLOCK, 0u);
    EXPECT_EQ(Status().liveBytes, IMAGE_MEMORY_BLOCK);
    FreeImageMemory(small);
    FreeImageMemory(large);
    FreeImageMemory(nullptr);
    EXPECT_EQ(Status().liveBytes, 0u);
    EXPECT_EQ(Status().keptBytes, IMAGE_MEMORY_BLOCK);
}

TEST_F(ImageMemoryTest, ImagesOfOtherSizesReuseKeptMemoryAndSeeOnlyZeros) {
    const ImageMemoryStatus start = Status();
    auto first = NewRgbImage(1500, 1000); // a 6 MiB block
    const uint8_t* firstWindow = first->window;
    FillRows(first.get(), 0xA5);
    first.reset();

    // A smaller image takes the front of the kept block, a larger one makes it grow.
    auto smaller = NewRgbImage(1000, 900);
    EXPECT_EQ(smaller->window, firstWindow);
    EXPECT_EQ(FirstRowNotAsFilled(smaller.get(), 0), -1);
    FillRows(smaller.get(), 0x5A);
    smaller.reset();
    auto larger = NewRgbImage(2400, 1500);
    EXPECT_EQ(FirstRowNotAsFilled(larger.get(), 0), -1);

    const ImageMemoryStatus end = Status();
    EXPECT_EQ(end.freshBlocks - start.freshBlocks, 1u);
    EXPECT_EQ(end.reuses - start.reuses, 2u);
    EXPECT_EQ(end.keptBytes, 0u);
}

TEST_F(ImageMemoryTest, ReusedBlocksReadAsZerosWhereZerosAreAsked) {
    void* dirty = AllocateImageMemory(8 * kMiB, false);
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xFF, 8 * kMiB);
    FreeImageMemory(dirty);
    struct Case {
        const char* name;
        size_t bytes;
    };
    const Case cases[] = {
        {"all of the block", 8 * kMiB},
        {"a part of it", 2 * kMiB + 1},
        {"larger than the block", 11 * kMiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t reusesBefore = Status().reuses;
        auto* block = static_cast<uint8_t*>(AllocateImageMemory(c.bytes, true));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(Status().reuses, reusesBefore + 1);
        EXPECT_TRUE(std::all_of(block, block + c.bytes, [](uint8_t b) { return b == 0; }));
        std::memset(block, 0xEE, c.bytes);
        FreeImageMemory(block);
    }
    // The operations' buffers keep their promise of zeros too.
    CheckedBuffer<uint32_t> buffer;
    ASSERT_TRUE(buffer.Allocate(3 * kMiB));
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint32_t v) { return v == 0; }));
}

TEST_F(ImageMemoryTest, KeptMemoryStaysUnderTheCapAndGoesBackAtIdle) {
    SetImageMemoryCap(12 * kMiB);
    void* blocks[4];
    for (void*& block : blocks)
        ASSERT_NE(block = AllocateImageMemory(4 * kMiB, true), nullptr);
    // Live memory may pass the cap; only what is kept is bounded.
    EXPECT_EQ(Status().liveBytes, 16 * kMiB);
    for (void* block : blocks)
        FreeImageMemory(block);
    EXPECT_EQ(Status().keptBytes, 12 * kMiB);

    // A request that would take live and kept memory over the cap sends kept blocks back first.
    void* large = AllocateImageMemory(10 * kMiB, true);
    ASSERT_NE(large, nullptr);
    ImageMemoryStatus status = Status();
    EXPECT_EQ(status.liveBytes, 10 * kMiB);
    EXPECT_LE(status.liveBytes + status.keptBytes, 12 * kMiB);
    FreeImageMemory(large);

    // At idle, blocks that have not waited long enough stay; the others go.
    TrimImageMemoryAtIdle(60000);
    EXPECT_GT(Status().keptBytes, 0u);
    TrimImageMemoryAtIdle(0);
    EXPECT_EQ(Status().keptBytes, 0u);
}

TEST_F(ImageMemoryTest, TheAutomaticCapFollowsAvailableMemory) {
    SetAvailableMemoryOverride(64 * kMiB);
    SetImageMemoryCap(0);
    void* block = AllocateImageMemory(4 * kMiB, true);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Status().capBytes, (64 + 4) * kMiB / 4);
    // Memory grows scarce while the block is in use: on release it goes back to the system.
    SetAvailableMemoryOverride(8 * kMiB);
    SetImageMemoryCap(0); // reads the figure again at once
    FreeImageMemory(block);
    EXPECT_EQ(Status().keptBytes, 0u);
}

TEST_F(ImageMemoryTest, FailedAllocationsAnswerNoMemory) {
    // A request the system cannot meet at all fails for real, after the kept blocks went back.
    FreeImageMemory(AllocateImageMemory(4 * kMiB, true));
    EXPECT_EQ(AllocateImageMemory(size_t{1} << 47, true), nullptr);
    EXPECT_EQ(Status().keptBytes, 0u);
    CheckedBuffer<uint64_t> huge;
    EXPECT_FALSE(huge.Allocate(int64_t{1} << 44));

    // An image whose rows cannot be had answers 8 and stays without rows.
    ImagePtr image(CreateRasterImage(0));
    FailImageMemoryAfter(0);
    EXPECT_EQ(image->Create(1500, 1000), 0);
    EXPECT_EQ(image->lastError, static_cast<uint32_t>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(image->window, nullptr);
    FailImageMemoryAfter(-1);

    // A paged image whose window cannot grow for LockBits answers 8 and keeps its rows.
    SetAvailableMemoryOverride(27000000);
    auto paged = NewRgbImage(2000, 1500);
    ASSERT_LT(paged->windowCapacity, paged->rowCount);
    FillRows(paged.get());
    FailImageMemoryAfter(0);
    EXPECT_EQ(paged->LockBits(), nullptr);
    EXPECT_EQ(paged->lastError, static_cast<uint32_t>(ERROR_NOT_ENOUGH_MEMORY));
    FailImageMemoryAfter(-1);
    EXPECT_EQ(FirstRowNotAsFilled(paged.get()), -1);
}

TEST_F(ImageMemoryTest, PackedDibsOfImageSizeAreArenaBlocksToo) {
    std::unique_ptr<CDibImage> first(CreateDibImage(0));
    ASSERT_EQ(first->Create(1500, 1000), 1); // 4.5 MB of rows
    uint8_t* firstBits = first->LockBits();
    ASSERT_NE(firstBits, nullptr);
    uint8_t* block = firstBits - GetDibBitsOffset(first->lockedHeader);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % IMAGE_MEMORY_BLOCK, 0u);
    std::memset(firstBits, 0x77, static_cast<size_t>(first->rowBytes) * 1000);
    first.reset();

    std::unique_ptr<CDibImage> second(CreateDibImage(0));
    ASSERT_EQ(second->Create(1200, 1100), 1);
    uint8_t* bits = second->LockBits();
    EXPECT_EQ(bits - GetDibBitsOffset(second->lockedHeader), block);
    EXPECT_TRUE(std::all_of(bits, bits + static_cast<size_t>(second->rowBytes) * 1100,
                            [](uint8_t b) { return b == 0; }));
}

TEST_F(ImageMemoryTest, ThreadsGetBlocksOfTheirOwn) {
    // Each thread marks its blocks with its own byte and checks the marks before it lets go: a
    // block handed out twice, or zeroed while in use, shows up as a foreign byte.
    SetImageMemoryCap(48 * kMiB);
    std::vector<int> faults(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &faults] {
            const auto mark = static_cast<uint8_t>(0x10 + t);
            for (int i = 0; i < 60; ++i) {
                const size_t bytes = (2 + (i * 7 + t * 3) % 9) * kMiB + 4096 * (i % 5);
                auto* block = static_cast<uint8_t*>(AllocateImageMemory(bytes, true));
                if (block == nullptr || block[0] != 0 || block[bytes - 1] != 0) {
                    ++faults[t];
                    FreeImageMemory(block);
                    continue;
                }
                std::memset(block, mark, bytes);
                std::this_thread::yield();
                if (block[0] != mark || block[bytes / 2] != mark || block[bytes - 1] != mark)
                    ++faults[t];
                FreeImageMemory(block);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(faults, std::vector<int>(4, 0));
    EXPECT_EQ(Status().liveBytes, 0u);
}

TEST_F(ImageMemoryTest, PagedImagesKeepTheirRowsWhileTheirWindowServesOthers) {
    // A window of 450 of the 1500 rows (2.7 MB): an arena block that pages through the swap file.
    SetAvailableMemoryOverride(27000000);
    auto paged = NewRgbImage(2000, 1500);
    ASSERT_EQ(paged->windowCapacity, 450);
    FillRows(paged.get());
    uint8_t* window = paged->window;
    ASSERT_EQ(paged->SwapOut(), 1);

    // The window's memory goes to the next image, which must see zeros and may scribble.
    auto other = NewRgbImage(2000, 400);
    EXPECT_EQ(other->window, window);
    EXPECT_EQ(FirstRowNotAsFilled(other.get(), 0), -1);
    FillRows(other.get(), 0xCC);

    ASSERT_EQ(paged->SwapIn(), 1);
    EXPECT_EQ(FirstRowNotAsFilled(paged.get()), -1);
    EXPECT_EQ(FirstRowNotAsFilled(other.get(), 0xCC), -1);
}

} // namespace image_memory_test
} // namespace
