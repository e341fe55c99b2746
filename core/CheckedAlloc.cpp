/*
 * Turns a count and an element size into one zero-filled block, refusing totals that do not fit,
 * with a per-thread countdown that can force failure.
 */
#include "core/CheckedAlloc.h"

#include "core/CheckedMath.h"
#include "core/ImageMemory.h"

namespace {

// Successes left before the hook makes allocations fail; negative while it is off.
thread_local int32_t t_successesBeforeFailure = -1;

} // namespace

void* CheckedAllocate(int64_t count, int64_t size) {
    int64_t bytes;
    if (!CheckedMul(count, size, bytes) || !FitsAllocation(bytes))
        return nullptr;
    if (t_successesBeforeFailure == 0)
        return nullptr;
    void* block = AllocateImageMemory(static_cast<size_t>(bytes), true);
    // Only a block really handed out is counted: after a hook of 2, two calls succeed, then the 0
    // stays and later ones fail.
    if (block != nullptr && t_successesBeforeFailure > 0)
        --t_successesBeforeFailure;
    return block;
}

void CheckedFree(void* block) {
    FreeImageMemory(block);
}

void FailCheckedAllocationsAfter(int32_t successes) {
    t_successesBeforeFailure = successes < 0 ? -1 : successes;
}
