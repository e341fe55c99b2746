/*
 * Implements movable memory as a small header, whose address is the handle, pointing at separately
 * allocated bytes that can move without changing the handle. The bytes come from the installed
 * source when the request reaches its threshold and from the C heap otherwise, and the header
 * remembers the matching release function. Calls that take a handle look it up in the live set
 * under g_blocksLock before reading the header. The lock count decides whether a resize may move
 * the bytes.
 */
#include "platform/win32/WinGlobalMemory.h"

#include "platform/win32/WinError.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace {

// Null data goes with size 0. The release function must change together with data, or the bytes
// would go back to the wrong allocator.
struct GlobalBlock {
    void* data; // null while discarded
    size_t size;
    uint32_t lockCount;
    void (*release)(void* data); // of the source the data came from
};

std::atomic<const GlobalBlockSource*> g_source{nullptr};

void FreeHeapData(void* data) {
    std::free(data);
}

// The bytes of a block of bytes bytes from the installed source or the heap; null without
// memory. *release is set to the function that gives them back.
void* AllocateData(size_t bytes, bool zeroed, void (**release)(void*)) {
    const GlobalBlockSource* source = g_source.load();
    // With a threshold of 1000, a request for 1000 bytes goes to the source and one for 999 to the
    // heap. When the source has no memory the request fails; the heap is not tried instead.
    if (source != nullptr && bytes >= source->threshold) {
        *release = source->release;
        return source->allocate(bytes, zeroed);
    }
    *release = FreeHeapData;
    return zeroed ? std::calloc(1, bytes) : std::malloc(bytes);
}

// Every live block, so that a stale or foreign handle is answered with ERROR_INVALID_HANDLE instead
// of being followed; blocks travel between threads (the clipboard, worker results).
std::mutex g_blocksLock;
std::unordered_set<GlobalBlock*>& LiveBlocks() {
    static auto* blocks = new std::unordered_set<GlobalBlock*>;
    return *blocks;
}

// Callers hold g_blocksLock until they are done with the block, since GlobalFree on another thread
// could otherwise free it. The pointer is only compared here, not followed.
GlobalBlock* FindBlock(HGLOBAL mem) {
    auto* block = static_cast<GlobalBlock*>(mem);
    if (mem == nullptr || LiveBlocks().count(block) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return block;
}

bool FitsRequest(SIZE_T bytes) {
    return bytes <= SIZE_MAX / 2;
}

} // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    if (!(flags & GMEM_MOVEABLE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!FitsRequest(bytes)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* block = static_cast<GlobalBlock*>(std::malloc(sizeof(GlobalBlock)));
    if (block == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    block->data = nullptr;
    block->size = 0;
    block->lockCount = 0;
    block->release = FreeHeapData;
    if (bytes > 0) {
        block->data = AllocateData(bytes, (flags & GMEM_ZEROINIT) != 0, &block->release);
        if (block->data == nullptr) {
            std::free(block);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        block->size = bytes;
    }
    // The bytes were allocated before taking the lock, which is possible because no other thread
    // knows this handle until it is returned.
    std::lock_guard<std::mutex> guard(g_blocksLock);
    try {
        LiveBlocks().insert(block);
    } catch (const std::bad_alloc&) {
        if (block->data != nullptr)
            block->release(block->data);
        std::free(block);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return block;
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
    std::lock_guard<std::mutex> guard(g_blocksLock);
    GlobalBlock* block = FindBlock(mem);
    if (block == nullptr)
        return nullptr;
    if (bytes == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!FitsRequest(bytes)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (block->lockCount > 0 && !(flags & GMEM_MOVEABLE)) {
        // Pinned by its lock: the old address must stay valid, so only shrinking is possible.
        if (bytes > block->size) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        // Only the recorded size drops. A locked block cut from 100 bytes to 60 cannot grow back
        // to 80 while pinned, as 80 exceeds the recorded 60.
        block->size = bytes;
        return mem;
    }
    void* data;
    const GlobalBlockSource* source = g_source.load();
    const bool fromSource = source != nullptr && bytes >= source->threshold;
    if (!fromSource && block->release == FreeHeapData) {
        // A discarded block has null data and FreeHeapData, so realloc acts as malloc for it. On
        // failure realloc leaves the old bytes alone, and the block stays as it was.
        data = std::realloc(block->data, bytes);
        if (data == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    } else {
        // Between sources, or within one that cannot resize: new bytes, the old ones copied.
        void (*release)(void*) = nullptr;
        data = AllocateData(bytes, false, &release);
        if (data == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        if (block->data != nullptr) {
            std::memcpy(data, block->data, std::min(bytes, block->size));
            block->release(block->data);
        }
        block->release = release;
    }
    // Must run before the size is updated: growing from 100 to 150 bytes zeroes the 50 bytes from
    // offset 100.
    if ((flags & GMEM_ZEROINIT) && bytes > block->size)
        std::memset(static_cast<uint8_t*>(data) + block->size, 0, bytes - block->size);
    block->data = data;
    block->size = bytes;
    return mem;
}

LPVOID GlobalLock(HGLOBAL mem) {
    std::lock_guard<std::mutex> guard(g_blocksLock);
    GlobalBlock* block = FindBlock(mem);
    if (block == nullptr || block->data == nullptr)
        return nullptr;
    ++block->lockCount;
    return block->data;
}

BOOL GlobalUnlock(HGLOBAL mem) {
    std::lock_guard<std::mutex> guard(g_blocksLock);
    GlobalBlock* block = FindBlock(mem);
    if (block == nullptr)
        return FALSE;
    if (block->lockCount == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    if (--block->lockCount > 0)
        return TRUE;
    SetLastError(ERROR_SUCCESS);
    return FALSE;
}

SIZE_T GlobalSize(HGLOBAL mem) {
    std::lock_guard<std::mutex> guard(g_blocksLock);
    GlobalBlock* block = FindBlock(mem);
    return block != nullptr ? block->size : 0;
}

// The release function runs with g_blocksLock held, here and in GlobalReAlloc, so a source's
// release must not call back into these functions: std::mutex is not recursive.
HGLOBAL GlobalFree(HGLOBAL mem) {
    std::lock_guard<std::mutex> guard(g_blocksLock);
    GlobalBlock* block = FindBlock(mem);
    if (block == nullptr)
        return mem;
    LiveBlocks().erase(block);
    if (block->data != nullptr)
        block->release(block->data);
    std::free(block);
    return nullptr;
}

// Only the pointer is stored, so the source must outlive its installation. Existing blocks keep
// their own release function, which must stay callable until they are freed or moved.
const GlobalBlockSource* SetGlobalBlockSource(const GlobalBlockSource* source) {
    return g_source.exchange(source);
}
