// Memory for pixels: image windows, the buffers of the operations and the row blocks of the
// codecs. Fresh memory costs a page fault per 4 KiB page on first touch, which for a
// 24-megapixel image outweighs decoding it, so large blocks come from an arena of the program's
// own: 2 MiB-aligned mappings advised for transparent huge pages, kept on release for the next
// request of a fitting size instead of going back to the kernel. What the arena keeps is bounded
// by a cap tied to the memory the system has available; blocks the program does not ask for
// again go back at idle.
//
// Smaller requests go to the C heap. Every function is safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Requests from this size on come from the arena, in multiples of it and aligned to it: the
// size of a huge page on x86-64.
constexpr size_t IMAGE_MEMORY_BLOCK = size_t{2} << 20;

// How long a released block waits unused before the idle trim gives it back.
constexpr uint32_t IMAGE_MEMORY_IDLE_MS = 10000;

// A block of bytes bytes (at least 1 is made for 0), all zero when zeroed is true, else with
// whatever an earlier user left in it; null when memory runs out. Freed with FreeImageMemory.
void* AllocateImageMemory(size_t bytes, bool zeroed);
// Releases a block of AllocateImageMemory; null is ignored.
void FreeImageMemory(void* block);

// Takes the pages of bytes bytes at memory from the system on the calling thread, as its own
// writes would, their bytes unchanged. A read from a file into memory never touched otherwise
// takes them inside the kernel, under the lock of the whole address space (a 2 MiB page zeroed
// there at a time): a worker of low priority that loses its processor there holds off every
// other thread's mapping, the interface's paint among them.
void FaultInImageMemory(void* memory, size_t bytes);

// Gives kept blocks back to the system, those released longest ago first, until at most
// keepBytes are kept.
void TrimImageMemory(uint64_t keepBytes);
// The application's idle hook: gives back the blocks that have waited unused for at least
// idleMilliseconds and applies the cap to what the system has available now. Cheap when there
// is nothing to do, so it may run at every idle turn.
void TrimImageMemoryAtIdle(uint32_t idleMilliseconds = IMAGE_MEMORY_IDLE_MS);

struct ImageMemoryStatus {
    uint64_t liveBytes;   // in arena blocks handed out and not yet released
    uint64_t keptBytes;   // released and kept for reuse
    uint32_t keptBlocks;  // the kept bytes form this many blocks
    uint64_t capBytes;    // the most that live and kept blocks together may hold before kept
                          // ones go back
    uint64_t reuses;      // requests met from kept memory (a kept block that grew included),
                          // in the life of the process
    uint64_t freshBlocks; // requests that mapped new memory only
};
void GetImageMemoryStatus(ImageMemoryStatus* status);

// Test hooks. The cap is a quarter of the memory the system has available plus what the arena
// holds; a non-zero bytes fixes it instead (0 restores the automatic cap).
void SetImageMemoryCap(uint64_t bytes);
// On the calling thread, after `successes` more AllocateImageMemory calls have succeeded the
// following ones fail as if memory had run out, until the hook is turned off with a negative
// count.
void FailImageMemoryAfter(int32_t successes);
