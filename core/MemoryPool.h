// A pool of heap blocks freed together. Codecs embed one in their state, take their
// tables and row buffers from it and free everything with one FreeMemoryPool. Large blocks come
// from the image memory arena (core/ImageMemory.h).
#pragma once

#include <cstdint>

struct MemoryPool {
    void** blocks;         // heap table of block pointers; null until the first allocation
    int32_t tableGrowStep; // entries added to the table when full (1 or more)
    int32_t blockCount;    // blocks in the table
    int32_t tableCapacity; // entries the table can hold
    int64_t totalBytes;    // sum of the sizes of the blocks allocated, less those freed with size
};

// An empty pool: no table, no blocks, total 0. A tableGrowStep below 1 grows the table by 1.
void InitMemoryPool(MemoryPool* pool, int32_t tableGrowStep);
// Frees every block and the table. The table pointer and the two counts are cleared, so that a
// second call or a stray allocation is harmless; tableGrowStep and totalBytes are kept. A pool
// is initialised again before reuse.
void FreeMemoryPool(MemoryPool* pool);
// A new block of n bytes (contents not initialised), or null when n is below 1, the pool is null
// or memory runs out; on failure the pool is unchanged.
void* PoolAlloc(MemoryPool* pool, int64_t n);
// One block holding a table of rows row pointers followed by rows rows of rowBytes bytes
// (pointer i = block + sizeof(void*) x rows + i x rowBytes); returns the table, or null when
// rowBytes x rows + sizeof(void*) x rows overflows or is not positive, or memory runs out.
uint8_t** PoolAllocRows(MemoryPool* pool, int32_t rowBytes, int32_t rows);
// Removes block from the table (keeping the order of the others), frees it and subtracts size
// (the block's size or 0) from totalBytes. A null block, an empty pool or a block not in the pool
// changes nothing.
void PoolFree(MemoryPool* pool, void* block, int64_t size);
