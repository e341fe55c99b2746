// Movable global memory: the blocks that packed DIBs and clipboard data live in. A block is
// reached through its handle and addressed only while it is locked.
#pragma once

#include "platform/win32/WinTypes.h"

// An opaque, pointer-sized handle; never the address of the block's bytes.
typedef void* HGLOBAL;

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_SHARE = 0x2000;
constexpr UINT GMEM_DDESHARE = GMEM_SHARE;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// A new block of bytes bytes; null with the last error set on failure (ERROR_NOT_ENOUGH_MEMORY
// without memory). Only movable blocks exist here: GMEM_FIXED, whose handle would have to be the
// address itself, is refused with 87. GMEM_SHARE is accepted and means nothing. A movable block of
// 0 bytes is created discarded: it has a handle, a size of 0, and GlobalLock gives null for it.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// Resizes a block, keeping its handle and its first min(old, new) bytes; GMEM_ZEROINIT zeroes
// what it grows by. A locked block moves only when flags hold GMEM_MOVEABLE (its earlier
// address is then invalid); without it a locked block can only shrink in place. A size of 0
// (discarding) is refused with 87. Null with the last error set on failure.
HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags);
// Address of the block's first byte and one more lock; null for a discarded block or an
// invalid handle (6).
LPVOID GlobalLock(HGLOBAL mem);
// One lock less. TRUE while the block stays locked; FALSE with last error 0 when this was the
// last lock, FALSE with ERROR_NOT_LOCKED when it was not locked, FALSE with ERROR_INVALID_HANDLE
// for an invalid handle.
BOOL GlobalUnlock(HGLOBAL mem);
// The block's size in bytes as allocated; 0 for a discarded block, 0 with ERROR_INVALID_HANDLE for
// an invalid handle.
SIZE_T GlobalSize(HGLOBAL mem);
// Frees the block, also while locked: null on success; the handle itself, with the last error
// 6, when it names no block (already freed, or never one).
HGLOBAL GlobalFree(HGLOBAL mem);

// Owns a block from GlobalAlloc and frees it when it goes, unless it was handed over (to a
// caller, to the clipboard, to a data object) with Release.
class GlobalMemoryGuard {
public:
    GlobalMemoryGuard() noexcept = default;
    explicit GlobalMemoryGuard(HGLOBAL block) noexcept : m_block(block) {}
    GlobalMemoryGuard(GlobalMemoryGuard&& other) noexcept : m_block(other.Release()) {}
    GlobalMemoryGuard& operator=(GlobalMemoryGuard&& other) noexcept {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    GlobalMemoryGuard(const GlobalMemoryGuard&) = delete;
    GlobalMemoryGuard& operator=(const GlobalMemoryGuard&) = delete;
    ~GlobalMemoryGuard() { Reset(); }

    HGLOBAL Get() const noexcept { return m_block; }
    explicit operator bool() const noexcept { return m_block != nullptr; }
    HGLOBAL Release() noexcept {
        HGLOBAL block = m_block;
        m_block = nullptr;
        return block;
    }
    // Frees the block held, if any, and takes the one given.
    void Reset(HGLOBAL block = nullptr) noexcept {
        if (m_block != nullptr)
            GlobalFree(m_block);
        m_block = block;
    }

private:
    HGLOBAL m_block = nullptr;
};

// Where the bytes of large blocks come from. Blocks of a packed DIB hold an image's pixels, and
// the program serves such memory from a store of its own (core/ImageMemory.h), which installs
// itself here; without a source every block comes from the C heap. Each block goes back to the
// source it came from. Answers the source installed before.
struct GlobalBlockSource {
    SIZE_T threshold;                             // blocks of this size or more come from it
    void* (*allocate)(SIZE_T bytes, bool zeroed); // null when it has no memory
    void (*release)(void* data);
};
const GlobalBlockSource* SetGlobalBlockSource(const GlobalBlockSource* source);
