#include "platform/win32/WinGlobalMemory.h"

#include "platform/win32/WinError.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace {

struct GlobalBlock {
    void* data; // null while discarded
    size_t size;
    uint32_t lockCount;
};

// Every live block, so that a stale or foreign handle is answered with 6 instead of being
// followed; blocks travel between threads (the clipboard, worker results).
std::mutex g_blocksLock;
std::unordered_set<GlobalBlock*>& LiveBlocks() {
    static auto* blocks = new std::unordered_set<GlobalBlock*>;
    return *blocks;
}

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
    if (bytes > 0) {
        block->data = (flags & GMEM_ZEROINIT) ? std::calloc(1, bytes) : std::malloc(bytes);
        if (block->data == nullptr) {
            std::free(block);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        block->size = bytes;
    }
    std::lock_guard<std::mutex> guard(g_blocksLock);
    try {
        LiveBlocks().insert(block);
    } catch (const std::bad_alloc&) {
        std::free(block->data);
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
        block->size = bytes;
        return mem;
    }
    void* data = std::realloc(block->data, bytes);
    if (data == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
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

HGLOBAL GlobalFree(HGLOBAL mem) {
    std::lock_guard<std::mutex> guard(g_blocksLock);
    GlobalBlock* block = FindBlock(mem);
    if (block == nullptr)
        return mem;
    LiveBlocks().erase(block);
    std::free(block->data);
    std::free(block);
    return nullptr;
}
