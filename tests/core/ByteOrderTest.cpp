/*
 * Checks that 16-bit and 32-bit byte swapping works into another buffer and in place, and that a
 * second swap restores the bytes.
 */
#include "core/ByteOrder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {
namespace byte_order_test {

TEST(SwapBytes, CopiesAndSwapsInPlace) {
    uint8_t source[68], copy[68];
    for (int i = 0; i < 68; ++i)
        source[i] = static_cast<uint8_t>(i);
    // The last argument counts units, not bytes: 34 x 2 and 17 x 4 both cover the 68 bytes.
    SwapBytes16(copy, source, 34);
    for (int i = 0; i < 68; i += 2) {
        EXPECT_EQ(copy[i], source[i + 1]);
        EXPECT_EQ(copy[i + 1], source[i]);
    }
    SwapBytes16(copy, copy, 34);
    EXPECT_EQ(std::string(copy, copy + 68), std::string(source, source + 68));
    SwapBytes32(copy, source, 17);
    for (int i = 0; i < 68; i += 4)
        EXPECT_EQ(copy[i], source[i + 3]);
    SwapBytes32(copy, copy, 17);
    EXPECT_EQ(std::string(copy, copy + 68), std::string(source, source + 68));
}

} // namespace byte_order_test
} // namespace
