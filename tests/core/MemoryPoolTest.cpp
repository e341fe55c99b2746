/*
 * Exercises a pool that hands out memory blocks and records them in a growing pointer table, so
 * that one call can free them all. The tests initialise a pool, allocate from it, and compare its
 * public fields with the expected block count, table capacity and byte total. Initialising has to
 * come first, as the pool is a plain struct with no values of its own. Several tests check that
 * refused or failed calls leave those fields alone.
 */
#include "core/MemoryPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {
namespace memory_pool_test {

// Copies only the used entries, so a comparison checks both which blocks the pool holds and their
// order, not its spare capacity.
std::vector<void*> Blocks(const MemoryPool& pool) {
    return std::vector<void*>(pool.blocks, pool.blocks + pool.blockCount);
}

TEST(MemoryPoolTest, InitIsEmpty) {
    MemoryPool pool;
    // Garbage in every byte makes a field that InitMemoryPool forgets show up below.
    std::memset(&pool, 0xCD, sizeof pool);
    InitMemoryPool(&pool, 10);
    EXPECT_EQ(pool.blocks, nullptr);
    EXPECT_EQ(pool.tableGrowStep, 10);
    EXPECT_EQ(pool.blockCount, 0);
    EXPECT_EQ(pool.tableCapacity, 0);
    EXPECT_EQ(pool.totalBytes, 0);
    FreeMemoryPool(&pool); // no table: nothing
    EXPECT_EQ(pool.blocks, nullptr);
}

TEST(MemoryPoolTest, TableGrowsByStep) {
    struct Case {
        int32_t growStep;
        int blocks;
        int32_t capacity;
    };
    // The capacity is the block count rounded up to whole steps: 7 blocks with a step of 3 grow
    // the table to 3, 6 and then 9.
    const Case cases[] = {
        {10, 1, 10}, {10, 10, 10}, {10, 11, 20}, {3, 7, 9}, {100, 101, 200}, {1, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.growStep << " x " << c.blocks);
        MemoryPool pool;
        InitMemoryPool(&pool, c.growStep);
        int64_t total = 0;
        for (int i = 1; i <= c.blocks; i++) {
            // Block i has i bytes, so the total for 7 blocks is 28. The table's own memory is not
            // part of it.
            void* block = PoolAlloc(&pool, i);
            ASSERT_NE(block, nullptr);
            std::memset(block, i, i);
            total += i;
            EXPECT_EQ(pool.blocks[i - 1], block);
        }
        EXPECT_EQ(pool.blockCount, c.blocks);
        EXPECT_EQ(pool.tableCapacity, c.capacity);
        EXPECT_EQ(pool.totalBytes, total);
        FreeMemoryPool(&pool);
    }
}

TEST(MemoryPoolTest, GrowStepBelowOneStillGrows) {
    MemoryPool pool;
    // A step of 0 works like 1; otherwise the table could never take its first block.
    InitMemoryPool(&pool, 0);
    for (int i = 0; i < 3; i++)
        ASSERT_NE(PoolAlloc(&pool, 8), nullptr);
    EXPECT_EQ(pool.blockCount, 3);
    EXPECT_EQ(pool.tableCapacity, 3);
    FreeMemoryPool(&pool);
}

TEST(MemoryPoolTest, AllocRefusesSizesBelowOne) {
    MemoryPool pool;
    InitMemoryPool(&pool, 10);
    for (int64_t n : {int64_t{0}, int64_t{-1}, int64_t{INT32_MIN}, INT64_MIN})
        EXPECT_EQ(PoolAlloc(&pool, n), nullptr) << n;
    // The sizes are refused before a table is made.
    EXPECT_EQ(pool.blocks, nullptr);
    EXPECT_EQ(pool.blockCount, 0);
    EXPECT_EQ(pool.totalBytes, 0);
    FreeMemoryPool(&pool);
}

TEST(MemoryPoolTest, FreeKeepsOrder) {
    MemoryPool pool;
    InitMemoryPool(&pool, 2);
    void* a = PoolAlloc(&pool, 10);
    void* b = PoolAlloc(&pool, 20);
    void* c = PoolAlloc(&pool, 30);
    void* d = PoolAlloc(&pool, 40);
    ASSERT_EQ(pool.totalBytes, 100);
    ASSERT_EQ(pool.tableCapacity, 4);

    // The total drops by the size passed in, so the caller must give the allocated one. The later
    // blocks close the gap in their old order.
    PoolFree(&pool, b, 20);
    EXPECT_EQ(Blocks(pool), (std::vector<void*>{a, c, d}));
    EXPECT_EQ(pool.totalBytes, 80);
    PoolFree(&pool, d, 0); // size 0: the total is not adjusted
    EXPECT_EQ(Blocks(pool), (std::vector<void*>{a, c}));
    EXPECT_EQ(pool.totalBytes, 80);
    PoolFree(&pool, a, 10);
    EXPECT_EQ(Blocks(pool), (std::vector<void*>{c}));
    // Only c with 30 bytes is left, but d's 40 were never deducted: 100 - 20 - 10 = 70.
    EXPECT_EQ(pool.totalBytes, 70);
    EXPECT_EQ(pool.tableCapacity, 4);

    // Not in the pool, null: nothing changes.
    int outside = 0;
    PoolFree(&pool, &outside, 4);
    PoolFree(&pool, nullptr, 4);
    EXPECT_EQ(Blocks(pool), (std::vector<void*>{c}));
    EXPECT_EQ(pool.totalBytes, 70);

    void* e = PoolAlloc(&pool, 5);
    EXPECT_EQ(Blocks(pool), (std::vector<void*>{c, e}));
    FreeMemoryPool(&pool);
}

TEST(MemoryPoolTest, FreeOnEmptyPoolChangesNothing) {
    MemoryPool pool;
    InitMemoryPool(&pool, 10);
    int outside = 0;
    PoolFree(&pool, &outside, 4);
    EXPECT_EQ(pool.blockCount, 0);
    EXPECT_EQ(pool.totalBytes, 0);
    void* a = PoolAlloc(&pool, 4);
    PoolFree(&pool, a, 4);
    EXPECT_EQ(pool.blockCount, 0);
    // Deducting the size again would take the total to -4.
    PoolFree(&pool, a, 4); // already gone: nothing
    EXPECT_EQ(pool.totalBytes, 0);
    FreeMemoryPool(&pool);
}

TEST(MemoryPoolTest, AllocRowsLayout) {
    MemoryPool pool;
    InitMemoryPool(&pool, 10);
    const int32_t rowBytes = 13;
    const int32_t rows = 5;
    // One block holds the row pointers followed by the rows. With 8-byte pointers, that is 40 + 65
    // = 105 bytes, and row 2 starts at 40 + 26 = 66.
    uint8_t** table = PoolAllocRows(&pool, rowBytes, rows);
    ASSERT_NE(table, nullptr);
    auto* block = reinterpret_cast<uint8_t*>(table);
    EXPECT_EQ(pool.blocks[0], block);
    EXPECT_EQ(pool.totalBytes, int64_t{rowBytes} * rows + int64_t{sizeof(void*)} * rows);
    for (int32_t i = 0; i < rows; i++) {
        EXPECT_EQ(table[i], block + sizeof(void*) * rows + i * rowBytes) << i;
        std::memset(table[i], i, rowBytes); // every row is writable (ASan checks the bounds)
    }
    // Checked only after all rows are filled, so that rows overlapping each other would show.
    for (int32_t i = 0; i < rows; i++)
        EXPECT_EQ(table[i][rowBytes - 1], i);
    FreeMemoryPool(&pool);
}

TEST(MemoryPoolTest, AllocRowsRefusesBadSizes) {
    struct Case {
        int32_t rowBytes;
        int32_t rows;
    };
    // A positive sum does not prove the sizes good: with 8-byte pointers, -1 x 5 gives -5 + 40 =
    // 35. Two negative sizes even have a positive product.
    const Case cases[] = {
        {100, 0}, {0, 0}, {-1, 5}, {100, -1}, {-1, -1}, {INT32_MIN, 1}, {INT32_MIN, INT32_MIN},
    };
    MemoryPool pool;
    InitMemoryPool(&pool, 10);
    for (const Case& c : cases)
        EXPECT_EQ(PoolAllocRows(&pool, c.rowBytes, c.rows), nullptr)
            << c.rowBytes << " x " << c.rows;
    EXPECT_EQ(pool.blockCount, 0);
    EXPECT_EQ(pool.totalBytes, 0);

    // Rows of 0 bytes still have their pointer table: positive size, every pointer at the end.
    uint8_t** table = PoolAllocRows(&pool, 0, 3);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[0], table[2]);
    EXPECT_EQ(pool.totalBytes, 3 * int64_t{sizeof(void*)});
    FreeMemoryPool(&pool);
}

// A request no machine can satisfy fails, and the pool stays as it was. (The sanitizer build's
// tests run with allocator_may_return_null, so it behaves the same there.)
TEST(MemoryPoolTest, FailedAllocationLeavesPoolUnchanged) {
    MemoryPool pool;
    // With a step of 1 the first block fills the table, so a further block would need it to grow.
    // The capacity must still be 1 after the failures.
    InitMemoryPool(&pool, 1);
    void* first = PoolAlloc(&pool, 16);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(PoolAlloc(&pool, INT64_MAX), nullptr);
    EXPECT_EQ(PoolAlloc(&pool, int64_t{1} << 62), nullptr);
    // The product is close to 2^62 and fits in 64 bits; computed in 32 bits it would wrap to a
    // small size.
    EXPECT_EQ(PoolAllocRows(&pool, INT32_MAX, INT32_MAX), nullptr);
    EXPECT_EQ(Blocks(pool), (std::vector<void*>{first}));
    EXPECT_EQ(pool.tableCapacity, 1);
    EXPECT_EQ(pool.totalBytes, 16);
    FreeMemoryPool(&pool);
}

TEST(MemoryPoolTest, FreeTwiceAndNullPoolAreHarmless) {
    MemoryPool pool;
    InitMemoryPool(&pool, 10);
    ASSERT_NE(PoolAlloc(&pool, 64), nullptr);
    FreeMemoryPool(&pool);
    EXPECT_EQ(pool.blocks, nullptr);
    EXPECT_EQ(pool.blockCount, 0);
    EXPECT_EQ(pool.tableGrowStep, 10);
    // Freeing the pool clears the table and the count but not the total, so totalBytes says
    // nothing about live memory until the pool is initialised again.
    EXPECT_EQ(pool.totalBytes, 64);
    FreeMemoryPool(&pool);

    InitMemoryPool(nullptr, 10);
    FreeMemoryPool(nullptr);
    EXPECT_EQ(PoolAlloc(nullptr, 10), nullptr);
    EXPECT_EQ(PoolAllocRows(nullptr, 10, 10), nullptr);
    int outside = 0;
    PoolFree(nullptr, &outside, 4);
}

} // namespace memory_pool_test
} // namespace
