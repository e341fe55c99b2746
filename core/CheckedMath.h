// Size arithmetic that refuses to wrap. Every size, count and offset that sizes an allocation or
// a file region goes through these, computed in 64 bits.
#pragma once

#include <cstdint>

// a * b into result; false when either is negative or the product does not fit int64.
[[nodiscard]] inline bool CheckedMul(int64_t a, int64_t b, int64_t& result) {
    if (a < 0 || b < 0)
        return false;
    return !__builtin_mul_overflow(a, b, &result);
}

// a + b into result; false when either is negative or the sum does not fit int64.
[[nodiscard]] inline bool CheckedAdd(int64_t a, int64_t b, int64_t& result) {
    if (a < 0 || b < 0)
        return false;
    return !__builtin_add_overflow(a, b, &result);
}

// a * b + c, all non-negative, into result; false on overflow.
[[nodiscard]] inline bool CheckedMulAdd(int64_t a, int64_t b, int64_t c, int64_t& result) {
    int64_t product;
    return CheckedMul(a, b, product) && CheckedAdd(product, c, result);
}

// True when value fits a size_t allocation request on this machine.
[[nodiscard]] inline bool FitsAllocation(int64_t value) {
    return value >= 0 && static_cast<uint64_t>(value) <= SIZE_MAX / 2;
}
