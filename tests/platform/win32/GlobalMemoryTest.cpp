// What global memory does that plain heap memory does not: handles apart from addresses, lock
// counts, exact sizes, zeroing on growth, and stale handles refused, not followed.
#include "platform/win32/Win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
namespace global_memory_test {

TEST(GlobalMemory, HandleIsNotTheAddressAndLocksAreCounted) {
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, 100);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(GlobalSize(mem), 100u);
    auto* first = static_cast<uint8_t*>(GlobalLock(mem));
    ASSERT_NE(first, nullptr);
    EXPECT_NE(static_cast<void*>(first), mem);
    EXPECT_EQ(GlobalLock(mem), first);

    SetLastError(87);
    EXPECT_EQ(GlobalUnlock(mem), TRUE); // one lock still held
    EXPECT_EQ(GlobalUnlock(mem), FALSE);
    EXPECT_EQ(GetLastError(), 0u); // FALSE here only says the last lock went
    EXPECT_EQ(GlobalUnlock(mem), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
    EXPECT_EQ(GlobalFree(mem), nullptr);
}

TEST(GlobalMemory, ZeroInitAndResizeKeepTheHandle) {
    HGLOBAL mem = GlobalAlloc(GHND, 16);
    ASSERT_NE(mem, nullptr);
    auto* bytes = static_cast<uint8_t*>(GlobalLock(mem));
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    std::memset(bytes, 0xAB, 16);

    // Locked and not allowed to move: it can shrink in place but not grow.
    EXPECT_EQ(GlobalReAlloc(mem, 4096, GMEM_ZEROINIT), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(GlobalReAlloc(mem, 8, 0), mem);
    EXPECT_EQ(GlobalSize(mem), 8u);
    EXPECT_EQ(bytes[7], 0xAB);

    // Allowed to move, it grows although locked; the growth is zeroed, the rest kept.
    EXPECT_EQ(GlobalReAlloc(mem, 4096, GMEM_MOVEABLE | GMEM_ZEROINIT), mem);
    EXPECT_EQ(GlobalSize(mem), 4096u);
    EXPECT_TRUE(GlobalUnlock(mem) == FALSE && GetLastError() == 0);
    bytes = static_cast<uint8_t*>(GlobalLock(mem));
    EXPECT_EQ(bytes[0], 0xAB);
    EXPECT_EQ(bytes[7], 0xAB);
    EXPECT_EQ(bytes[8], 0);
    EXPECT_EQ(bytes[4095], 0);
    GlobalUnlock(mem);

    EXPECT_EQ(GlobalReAlloc(mem, 0, GMEM_MOVEABLE), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GlobalFree(mem), nullptr);
}

TEST(GlobalMemory, ZeroBytesGiveADiscardedBlock) {
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, 0);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(GlobalSize(mem), 0u);
    EXPECT_EQ(GlobalLock(mem), nullptr);
    ASSERT_EQ(GlobalReAlloc(mem, 10, GMEM_MOVEABLE | GMEM_ZEROINIT), mem);
    auto* bytes = static_cast<uint8_t*>(GlobalLock(mem));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[9], 0);
    GlobalUnlock(mem);
    GlobalFree(mem);
}

TEST(GlobalMemory, StaleAndForeignHandlesAreRefused) {
    EXPECT_EQ(GlobalAlloc(GMEM_FIXED, 10), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, SIZE_MAX), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);

    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, 10);
    ASSERT_NE(mem, nullptr);
    GlobalLock(mem);
    EXPECT_EQ(GlobalFree(mem), nullptr); // freeing a locked block is allowed

    int local = 0;
    for (HGLOBAL bad : {mem, static_cast<HGLOBAL>(&local)}) {
        SetLastError(0);
        EXPECT_EQ(GlobalLock(bad), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(GlobalUnlock(bad), FALSE);
        EXPECT_EQ(GlobalSize(bad), 0u);
        EXPECT_EQ(GlobalReAlloc(bad, 20, GMEM_MOVEABLE), nullptr);
        EXPECT_EQ(GlobalFree(bad), bad);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
}

// A source that marks its blocks so that the test sees where each one came from and went back.
std::vector<void*> g_sourceBlocks;

void* SourceAllocate(SIZE_T bytes, bool zeroed) {
    void* data = zeroed ? std::calloc(1, bytes) : std::malloc(bytes);
    g_sourceBlocks.push_back(data);
    return data;
}

void SourceRelease(void* data) {
    auto found = std::find(g_sourceBlocks.begin(), g_sourceBlocks.end(), data);
    ASSERT_NE(found, g_sourceBlocks.end()) << "a block the source never gave";
    g_sourceBlocks.erase(found);
    std::free(data);
}

TEST(GlobalMemory, LargeBlocksComeFromTheInstalledSourceAndGoBackToIt) {
    const GlobalBlockSource source = {1000, SourceAllocate, SourceRelease};
    const GlobalBlockSource* installed = SetGlobalBlockSource(nullptr);
    HGLOBAL before = GlobalAlloc(GMEM_MOVEABLE, 2000); // from the heap: no source
    SetGlobalBlockSource(&source);
    HGLOBAL small = GlobalAlloc(GHND, 999);
    HGLOBAL large = GlobalAlloc(GHND, 1000);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(g_sourceBlocks.size(), 1u);
    EXPECT_EQ(GlobalLock(large), g_sourceBlocks[0]);
    GlobalUnlock(large);

    // Resizing across the threshold moves the bytes between the heap and the source.
    std::memset(GlobalLock(small), 0x5C, 999);
    GlobalUnlock(small);
    ASSERT_EQ(GlobalReAlloc(small, 3000, GMEM_ZEROINIT), small);
    EXPECT_EQ(g_sourceBlocks.size(), 2u);
    auto* grown = static_cast<uint8_t*>(GlobalLock(small));
    EXPECT_EQ(grown[998], 0x5C);
    EXPECT_EQ(grown[999], 0);
    GlobalUnlock(small);
    ASSERT_EQ(GlobalReAlloc(small, 10, 0), small);
    EXPECT_EQ(g_sourceBlocks.size(), 1u);
    EXPECT_EQ(static_cast<uint8_t*>(GlobalLock(small))[9], 0x5C);
    GlobalUnlock(small);

    SetGlobalBlockSource(installed);
    // A block keeps going back where it came from, whatever is installed by then.
    EXPECT_EQ(GlobalFree(large), nullptr);
    EXPECT_TRUE(g_sourceBlocks.empty());
    EXPECT_EQ(GlobalFree(small), nullptr);
    EXPECT_EQ(GlobalFree(before), nullptr);
}

} // namespace global_memory_test
} // namespace
