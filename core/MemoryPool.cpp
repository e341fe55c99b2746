/*
 * Records each block it allocates in a growing pointer table, so that one call can free them all.
 * PoolAlloc gets the memory and AppendBlock records it; PoolAllocRows builds on PoolAlloc, and
 * PoolFree takes a single block out early. InitMemoryPool must run first, because the other
 * functions rely on the table pointer and counts it sets.
 */
#include "core/MemoryPool.h"

#include "core/CheckedMath.h"
#include "core/ImageMemory.h"

#include <cstdlib>
#include <cstring>

namespace {

// Appends block to the table, growing the table by tableGrowStep entries when it is full.
// false (pool unchanged) without memory.
bool AppendBlock(MemoryPool* pool, void* block) {
    if (pool->blockCount < 0)
        return false;
    if (pool->blocks == nullptr || pool->blockCount >= pool->tableCapacity) {
        int64_t step = pool->tableGrowStep < 1 ? 1 : pool->tableGrowStep;
        // Computed in 64 bits so that a count near INT32_MAX cannot wrap before the check. With 8
        // blocks and a step of 4 the new table holds 12.
        int64_t capacity = int64_t{pool->blockCount} + step;
        int64_t bytes;
        if (capacity > INT32_MAX || !CheckedMul(capacity, sizeof(void*), bytes) ||
            !FitsAllocation(bytes))
            return false;
        auto** table = static_cast<void**>(std::malloc(static_cast<size_t>(bytes)));
        if (table == nullptr)
            return false;
        if (pool->blocks != nullptr && pool->blockCount > 0)
            std::memcpy(table, pool->blocks, pool->blockCount * sizeof(void*));
        // The old table goes only after its pointers are copied, so a failed allocation above
        // leaves the pool intact.
        std::free(pool->blocks);
        pool->blocks = table;
        pool->tableCapacity = static_cast<int32_t>(capacity);
    }
    pool->blocks[pool->blockCount++] = block;
    return true;
}

} // namespace

void InitMemoryPool(MemoryPool* pool, int32_t tableGrowStep) {
    if (pool == nullptr)
        return;
    pool->blocks = nullptr;
    pool->tableGrowStep = tableGrowStep;
    pool->blockCount = 0;
    pool->tableCapacity = 0;
    pool->totalBytes = 0;
}

void FreeMemoryPool(MemoryPool* pool) {
    if (pool == nullptr || pool->blocks == nullptr)
        return;
    // The blocks go back to the image memory they came from, while the table itself is malloc
    // memory.
    for (int32_t i = 0; i < pool->blockCount; i++)
        FreeImageMemory(pool->blocks[i]);
    std::free(pool->blocks);
    pool->blocks = nullptr;
    pool->blockCount = 0;
    pool->tableCapacity = 0;
}

void* PoolAlloc(MemoryPool* pool, int64_t n) {
    if (pool == nullptr || n < 1 || !FitsAllocation(n))
        return nullptr;
    void* block = AllocateImageMemory(static_cast<size_t>(n), false);
    if (block == nullptr)
        return nullptr;
    // A block missing from the table would never be freed with the pool, so it is given back at
    // once.
    if (!AppendBlock(pool, block)) {
        FreeImageMemory(block);
        return nullptr;
    }
    pool->totalBytes += n;
    return block;
}

uint8_t** PoolAllocRows(MemoryPool* pool, int32_t rowBytes, int32_t rows) {
    int64_t tableBytes;
    int64_t bytes;
    if (!CheckedMul(rows, sizeof(uint8_t*), tableBytes) ||
        !CheckedMulAdd(rowBytes, rows, tableBytes, bytes) || bytes < 1)
        return nullptr;
    auto** table = static_cast<uint8_t**>(PoolAlloc(pool, bytes));
    if (table == nullptr)
        return nullptr;
    // Rows follow the pointers without padding, so their alignment depends on rowBytes. With
    // 8-byte pointers, 4 rows of 100 bytes take 32 + 400 = 432 bytes, and row 2 starts at byte
    // 232. Freeing the table frees the rows.
    uint8_t* row = reinterpret_cast<uint8_t*>(table) + tableBytes;
    for (int32_t i = 0; i < rows; i++, row += rowBytes)
        table[i] = row;
    return table;
}

void PoolFree(MemoryPool* pool, void* block, int64_t size) {
    if (pool == nullptr || block == nullptr || pool->blocks == nullptr || pool->blockCount < 1)
        return;
    for (int32_t i = 0; i < pool->blockCount; i++) {
        if (pool->blocks[i] != block)
            continue;
        int32_t following = pool->blockCount - 1 - i;
        // The ranges overlap, hence memmove: removing entry 1 of 5 moves the last 3 down by one.
        if (following > 0)
            std::memmove(pool->blocks + i, pool->blocks + i + 1, following * sizeof(void*));
        FreeImageMemory(block);
        pool->blockCount--;
        pool->totalBytes -= size;
        return;
    }
}
