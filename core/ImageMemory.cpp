#include "core/ImageMemory.h"

#include "core/PagedRowBuffer.h"
#include "platform/win32/WinGlobalMemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define IMAGE_MEMORY_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IMAGE_MEMORY_POISONING 1
#endif
#endif
#ifdef IMAGE_MEMORY_POISONING
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Under AddressSanitizer the arena's blocks are poisoned where no caller may reach, past the
// bytes asked for and all of a kept block, so that overruns and uses after release are caught in
// them as they are in heap blocks. The marks are lifted before the memory leaves the process.
void MarkHandedOut([[maybe_unused]] uint8_t* base, [[maybe_unused]] size_t bytes,
                   [[maybe_unused]] size_t length) {
#ifdef IMAGE_MEMORY_POISONING
    ASAN_UNPOISON_MEMORY_REGION(base, bytes);
    ASAN_POISON_MEMORY_REGION(base + bytes, length - bytes);
#endif
}
void MarkKept([[maybe_unused]] uint8_t* base, [[maybe_unused]] size_t length) {
#ifdef IMAGE_MEMORY_POISONING
    ASAN_POISON_MEMORY_REGION(base, length);
#endif
}
void MarkUnmapped([[maybe_unused]] uint8_t* base, [[maybe_unused]] size_t length) {
#ifdef IMAGE_MEMORY_POISONING
    ASAN_UNPOISON_MEMORY_REGION(base, length);
#endif
}

using Clock = std::chrono::steady_clock;

// Reading the system's available memory means parsing /proc/meminfo; a burst of releases reads
// it once.
constexpr auto kAvailableMemoryRefresh = std::chrono::milliseconds(200);

struct Block {
    uint8_t* base;
    size_t length; // a multiple of IMAGE_MEMORY_BLOCK
    // Bytes from base on that an earlier user may have written; the rest of the block has never
    // been handed out since it was mapped and still reads as zeros.
    size_t dirty;
    Clock::time_point released;
};

struct Arena {
    std::mutex lock;
    std::vector<Block> live;
    std::vector<Block> kept; // by address, no two of them adjacent
    uint64_t liveBytes = 0;
    uint64_t keptBytes = 0;
    uint64_t reuses = 0;
    uint64_t freshBlocks = 0;
    uint64_t fixedCap = 0;
    uint64_t availableBytes = 0;
    Clock::time_point availableRead{};
    bool availableKnown = false;

    uint64_t Cap() const {
        if (fixedCap != 0)
            return fixedCap;
        return (availableBytes + liveBytes + keptBytes) / 4;
    }
};

// Never destroyed: blocks may be released by other objects' destructors at exit.
Arena& TheArena() {
    static auto* arena = new Arena;
    return *arena;
}

thread_local int32_t t_successesBeforeFailure = -1;

// Packed DIBs live in movable global memory: large global blocks come from the arena as well.
// Installed by the static initialisation of this file, which every program that makes images
// links.
const GlobalBlockSource kGlobalBlockSource = {IMAGE_MEMORY_BLOCK, AllocateImageMemory,
                                              FreeImageMemory};
[[maybe_unused]] const bool g_globalBlocksFromArena =
    (SetGlobalBlockSource(&kGlobalBlockSource), true);

bool HookRefuses() {
    if (t_successesBeforeFailure == 0)
        return true;
    if (t_successesBeforeFailure > 0)
        --t_successesBeforeFailure;
    return false;
}

void Unmap(const Block& block) {
    MarkUnmapped(block.base, block.length);
    munmap(block.base, block.length);
}

void UnmapAll(const std::vector<Block>& blocks) {
    for (const Block& block : blocks)
        Unmap(block);
}

// length bytes at a 2 MiB boundary, so that the kernel can back the block with whole huge
// pages; null when the system has no memory. Where transparent huge pages are off the advice is
// refused and the block works with small pages.
uint8_t* MapAligned(size_t length) {
    const size_t span = length + IMAGE_MEMORY_BLOCK;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto first = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t start = (first + IMAGE_MEMORY_BLOCK - 1) & ~(IMAGE_MEMORY_BLOCK - 1);
    const size_t head = start - first;
    if (head > 0)
        munmap(raw, head);
    const size_t tail = span - head - length;
    if (tail > 0)
        munmap(reinterpret_cast<void*>(start + length), tail);
    auto* base = reinterpret_cast<uint8_t*>(start);
    madvise(base, length, MADV_HUGEPAGE);
    return base;
}

// Moves a kept block's pages to a new aligned place of length bytes (the kernel moves page
// tables, not bytes), so that they stay in memory while the block grows. Null when the kernel
// declines; the old block is then untouched.
uint8_t* GrowBlock(const Block& block, size_t length) {
    uint8_t* target = MapAligned(length);
    if (target == nullptr)
        return nullptr;
    MarkUnmapped(block.base, block.length);
    void* moved = mremap(block.base, block.length, length, MREMAP_MAYMOVE | MREMAP_FIXED, target);
    if (moved == MAP_FAILED) {
        munmap(target, length);
        MarkKept(block.base, block.length);
        return nullptr;
    }
    madvise(target, length, MADV_HUGEPAGE);
    return target;
}

// Reads the system's available memory when the last reading is old. Outside the lock.
void RefreshAvailableMemory(Arena& arena) {
    const Clock::time_point now = Clock::now();
    {
        std::lock_guard<std::mutex> guard(arena.lock);
        if (arena.fixedCap != 0 ||
            (arena.availableKnown && now - arena.availableRead < kAvailableMemoryRefresh))
            return;
    }
    const uint64_t available = GetAvailablePhysicalMemory();
    std::lock_guard<std::mutex> guard(arena.lock);
    arena.availableBytes = available;
    arena.availableRead = now;
    arena.availableKnown = true;
}

// Takes kept blocks out, those released longest ago first, while live and kept bytes together
// with `adding` more exceed the cap. The caller holds the lock and unmaps what lands in `out`
// (with room reserved for every kept block) after letting go of it.
void TrimToCap(Arena& arena, uint64_t adding, std::vector<Block>& out) {
    const uint64_t cap = arena.Cap();
    while (!arena.kept.empty() && arena.liveBytes + arena.keptBytes + adding > cap) {
        auto oldest = std::min_element(
            arena.kept.begin(), arena.kept.end(),
            [](const Block& a, const Block& b) { return a.released < b.released; });
        arena.keptBytes -= oldest->length;
        out.push_back(*oldest);
        arena.kept.erase(oldest);
    }
}

// Puts a released block among the kept ones, merged with kept neighbours it touches. The
// caller holds the lock. False (nothing changed) without memory for the list.
bool Keep(Arena& arena, Block block) {
    auto& kept = arena.kept;
    auto at = std::lower_bound(kept.begin(), kept.end(), block.base,
                               [](const Block& b, const uint8_t* base) { return b.base < base; });
    size_t index = static_cast<size_t>(at - kept.begin());
    arena.keptBytes += block.length;
    if (index > 0 && kept[index - 1].base + kept[index - 1].length == block.base) {
        Block& below = kept[index - 1];
        if (block.dirty > 0)
            below.dirty = below.length + block.dirty;
        below.length += block.length;
        below.released = std::max(below.released, block.released);
        --index;
    } else {
        try {
            kept.insert(kept.begin() + static_cast<ptrdiff_t>(index), block);
        } catch (const std::bad_alloc&) {
            arena.keptBytes -= block.length;
            return false;
        }
    }
    if (index + 1 < kept.size() && kept[index].base + kept[index].length == kept[index + 1].base) {
        Block& merged = kept[index];
        const Block& above = kept[index + 1];
        if (above.dirty > 0)
            merged.dirty = merged.length + above.dirty;
        merged.length += above.length;
        merged.released = std::max(merged.released, above.released);
        kept.erase(kept.begin() + static_cast<ptrdiff_t>(index) + 1);
    }
    return true;
}

void* AllocateFromArena(size_t bytes, bool zeroed) {
    Arena& arena = TheArena();
    const size_t length = (bytes + IMAGE_MEMORY_BLOCK - 1) & ~(IMAGE_MEMORY_BLOCK - 1);
    RefreshAvailableMemory(arena);
    std::vector<Block> unmap;
    Block block{nullptr, 0, 0, {}};
    bool reused = false;
    {
        std::lock_guard<std::mutex> guard(arena.lock);
        try {
            arena.live.reserve(arena.live.size() + 1);
            unmap.reserve(arena.kept.size());
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        size_t best = SIZE_MAX, largest = SIZE_MAX;
        for (size_t i = 0; i < arena.kept.size(); ++i) {
            const size_t have = arena.kept[i].length;
            if (have >= length && (best == SIZE_MAX || have < arena.kept[best].length))
                best = i;
            if (have < length && (largest == SIZE_MAX || have > arena.kept[largest].length))
                largest = i;
        }
        if (best != SIZE_MAX) {
            block = arena.kept[best];
            if (block.length > length) {
                // The rest stays kept where it is: it is still the only kept block there.
                Block& rest = arena.kept[best];
                rest.base = block.base + length;
                rest.length = block.length - length;
                rest.dirty = block.dirty > length ? block.dirty - length : 0;
                block.length = length;
                block.dirty = std::min(block.dirty, length);
            } else {
                arena.kept.erase(arena.kept.begin() + static_cast<ptrdiff_t>(best));
            }
            arena.keptBytes -= length;
            arena.live.push_back(Block{block.base, length, std::max(block.dirty, bytes), {}});
            arena.liveBytes += length;
            ++arena.reuses;
            reused = true;
        } else {
            // Nothing kept is large enough: the largest kept block grows (its pages move along),
            // and kept blocks make room under the cap for the rest.
            if (largest != SIZE_MAX) {
                block = arena.kept[largest];
                arena.kept.erase(arena.kept.begin() + static_cast<ptrdiff_t>(largest));
                arena.keptBytes -= block.length;
            }
            TrimToCap(arena, length, unmap);
            arena.liveBytes += length; // held for this request while the lock is let go
        }
    }
    // The block is out of the lists: no other thread can reach it.
    const size_t stale = std::min(block.dirty, bytes);
    if (reused) {
        MarkHandedOut(block.base, bytes, length);
        if (zeroed && stale > 0)
            std::memset(block.base, 0, stale);
        return block.base;
    }
    UnmapAll(unmap);

    uint8_t* base = nullptr;
    if (block.base != nullptr) {
        base = GrowBlock(block, length);
        if (base != nullptr)
            MarkHandedOut(base, bytes, length);
        if (base != nullptr && zeroed && stale > 0)
            std::memset(base, 0, stale);
        if (base == nullptr)
            Unmap(block);
    }
    const bool grown = base != nullptr;
    const size_t dirty = grown ? std::max(block.dirty, bytes) : bytes;
    if (base == nullptr)
        base = MapAligned(length);
    if (base == nullptr) {
        // What the arena keeps may be what the system lacks.
        TrimImageMemory(0);
        base = MapAligned(length);
    }
    if (base != nullptr && !grown)
        MarkHandedOut(base, bytes, length);
    std::lock_guard<std::mutex> guard(arena.lock);
    if (base != nullptr) {
        try {
            arena.live.push_back(Block{base, length, dirty, {}});
            ++(grown ? arena.reuses : arena.freshBlocks);
            return base;
        } catch (const std::bad_alloc&) {
            Unmap(Block{base, length, 0, {}});
        }
    }
    arena.liveBytes -= length;
    return nullptr;
}

} // namespace

void* AllocateImageMemory(size_t bytes, bool zeroed) {
    if (HookRefuses())
        return nullptr;
    if (bytes < IMAGE_MEMORY_BLOCK) {
        const size_t made = bytes > 0 ? bytes : 1;
        return zeroed ? std::calloc(made, 1) : std::malloc(made);
    }
    if (bytes > SIZE_MAX / 2)
        return nullptr;
    return AllocateFromArena(bytes, zeroed);
}

void FreeImageMemory(void* block) {
    if (block == nullptr)
        return;
    // Only arena blocks start at a 2 MiB boundary, though a heap block may happen to as well.
    if ((reinterpret_cast<uintptr_t>(block) & (IMAGE_MEMORY_BLOCK - 1)) != 0) {
        std::free(block);
        return;
    }
    Arena& arena = TheArena();
    RefreshAvailableMemory(arena);
    std::vector<Block> unmap;
    {
        std::lock_guard<std::mutex> guard(arena.lock);
        auto found = std::find_if(arena.live.begin(), arena.live.end(),
                                  [&](const Block& b) { return b.base == block; });
        if (found == arena.live.end()) {
            std::free(block);
            return;
        }
        Block released = *found;
        *found = arena.live.back();
        arena.live.pop_back();
        arena.liveBytes -= released.length;
        released.released = Clock::now();
        MarkKept(released.base, released.length);
        try {
            unmap.reserve(arena.kept.size() + 1);
        } catch (const std::bad_alloc&) {
            Unmap(released);
            return;
        }
        if (!Keep(arena, released))
            unmap.push_back(released);
        TrimToCap(arena, 0, unmap);
    }
    UnmapAll(unmap);
}

void TrimImageMemory(uint64_t keepBytes) {
    Arena& arena = TheArena();
    std::vector<Block> unmap;
    {
        std::lock_guard<std::mutex> guard(arena.lock);
        while (arena.keptBytes > keepBytes) {
            auto oldest = std::min_element(
                arena.kept.begin(), arena.kept.end(),
                [](const Block& a, const Block& b) { return a.released < b.released; });
            Block gone = *oldest;
            arena.kept.erase(oldest);
            arena.keptBytes -= gone.length;
            try {
                unmap.push_back(gone);
            } catch (const std::bad_alloc&) {
                Unmap(gone);
            }
        }
    }
    UnmapAll(unmap);
}

void TrimImageMemoryAtIdle(uint32_t idleMilliseconds) {
    Arena& arena = TheArena();
    {
        std::lock_guard<std::mutex> guard(arena.lock);
        if (arena.kept.empty())
            return;
    }
    RefreshAvailableMemory(arena);
    const Clock::time_point now = Clock::now();
    const auto idle = std::chrono::milliseconds(idleMilliseconds);
    std::vector<Block> unmap;
    {
        std::lock_guard<std::mutex> guard(arena.lock);
        try {
            unmap.reserve(arena.kept.size());
        } catch (const std::bad_alloc&) {
            return;
        }
        for (size_t i = 0; i < arena.kept.size();) {
            if (now - arena.kept[i].released >= idle) {
                arena.keptBytes -= arena.kept[i].length;
                unmap.push_back(arena.kept[i]);
                arena.kept.erase(arena.kept.begin() + static_cast<ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
        TrimToCap(arena, 0, unmap);
    }
    UnmapAll(unmap);
}

void FaultInImageMemory(void* memory, size_t bytes) {
    if (memory == nullptr)
        return;
    // One write to each 4 KiB page, an atomic or of nothing, so that a byte another thread
    // writes meanwhile keeps its value.
    constexpr uintptr_t kPage = 4096;
    auto* at = static_cast<uint8_t*>(memory);
    uint8_t* const end = at + bytes;
    while (at < end) {
        __atomic_fetch_or(at, uint8_t{0}, __ATOMIC_RELAXED);
        at = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(at) | (kPage - 1)) + 1);
    }
}

void GetImageMemoryStatus(ImageMemoryStatus* status) {
    Arena& arena = TheArena();
    RefreshAvailableMemory(arena);
    std::lock_guard<std::mutex> guard(arena.lock);
    status->liveBytes = arena.liveBytes;
    status->keptBytes = arena.keptBytes;
    status->keptBlocks = static_cast<uint32_t>(arena.kept.size());
    status->capBytes = arena.Cap();
    status->reuses = arena.reuses;
    status->freshBlocks = arena.freshBlocks;
}

void SetImageMemoryCap(uint64_t bytes) {
    Arena& arena = TheArena();
    std::vector<Block> unmap;
    {
        std::lock_guard<std::mutex> guard(arena.lock);
        arena.fixedCap = bytes;
        arena.availableKnown = false;
        try {
            unmap.reserve(arena.kept.size());
        } catch (const std::bad_alloc&) {
            return;
        }
        if (bytes != 0)
            TrimToCap(arena, 0, unmap);
    }
    UnmapAll(unmap);
}

void FailImageMemoryAfter(int32_t successes) {
    t_successesBeforeFailure = successes < 0 ? -1 : successes;
}

#undef IMAGE_MEMORY_POISONING
