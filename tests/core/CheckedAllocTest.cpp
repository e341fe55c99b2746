/*
 * Exercises allocation that reports failure by its result instead of an exception: a typed buffer,
 * the raw function, a hook that forces failures, and a wrapper that turns std::bad_alloc into an
 * error code.
 */
#include "core/CheckedAlloc.h"

#include "platform/win32/WinError.h"

#include <gtest/gtest.h>

#include <new>

namespace {
namespace checked_alloc_test {

TEST(CheckedAllocTest, RequestsThatCannotBeMetAnswerFalseAndLeaveTheBufferEmpty) {
    struct Case {
        const char* name;
        int64_t count;
    };
    // With 4-byte elements, INT64_MAX / 2 asks for 2^64 - 4 bytes, beyond the signed 64-bit range,
    // and 2^62 asks for 2^64, which would wrap to 0 in unchecked 64-bit arithmetic.
    const Case cases[] = {
        {"negative count", -1},
        {"product beyond 64 bits", INT64_MAX / 2},
        {"beyond any allocation", int64_t{1} << 62},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckedBuffer<uint32_t> buffer;
        // The buffer holds a block first, so the failed request has to drop it rather than leave
        // old contents behind.
        ASSERT_TRUE(buffer.Allocate(4, 7u));
        EXPECT_FALSE(buffer.Allocate(c.count));
        EXPECT_EQ(buffer.data(), nullptr);
        EXPECT_EQ(buffer.size(), 0u);
        EXPECT_EQ(CheckedAllocate(c.count, 4), nullptr);
    }
}

TEST(CheckedAllocTest, BuffersStartZeroedOrFilled) {
    CheckedBuffer<int32_t> zeros, filled, none;
    ASSERT_TRUE(zeros.Allocate(1000));
    ASSERT_TRUE(filled.Allocate(5, -1));
    // A count of 0 succeeds and leaves an empty buffer, so false stands for failure alone.
    ASSERT_TRUE(none.Allocate(0));
    for (int32_t v : zeros)
        ASSERT_EQ(v, 0);
    for (int32_t v : filled)
        EXPECT_EQ(v, -1);
    EXPECT_TRUE(none.empty());
    // A moved buffer hands its block over whole.
    const int32_t* block = filled.data();
    CheckedBuffer<int32_t> moved = std::move(filled);
    EXPECT_EQ(moved.data(), block);
    EXPECT_EQ(moved.size(), 5u);
    EXPECT_EQ(filled.data(), nullptr);
}

TEST(CheckedAllocTest, HookFailsAllocationsAfterTheGivenSuccessesUntilTurnedOff) {
    CheckedBuffer<uint8_t> a, b, c;
    FailCheckedAllocationsAfter(1);
    EXPECT_TRUE(a.Allocate(16));
    EXPECT_FALSE(b.Allocate(16));
    EXPECT_FALSE(c.Allocate(1));
    // The hook's setting outlives the buffers and would make later allocations fail. The checks
    // above are EXPECT rather than ASSERT, so this line is reached even if one of them fails.
    FailCheckedAllocationsAfter(-1);
    EXPECT_TRUE(b.Allocate(16));
}

TEST(CheckedAllocTest, CatchNoMemoryTurnsTheStandardLibrarysFailureIntoTheCode) {
    EXPECT_EQ(CatchNoMemory(ERROR_NOT_ENOUGH_MEMORY, [] { return 5; }), 5u);
    EXPECT_EQ(CatchNoMemory(ERROR_NOT_ENOUGH_MEMORY, []() -> int { throw std::bad_alloc(); }),
              ERROR_NOT_ENOUGH_MEMORY);
}

} // namespace checked_alloc_test
} // namespace
