#include "processing/RowArithmetic.h"

#include <algorithm>

#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define ROW_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ROW_CLONES
#endif

ROW_CLONES void SetWeightedRow(uint32_t* __restrict acc, const uint8_t* __restrict p, uint32_t w,
                               int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        acc[i] = w * p[i];
}

ROW_CLONES void AddWeightedRow(uint32_t* __restrict acc, const uint8_t* __restrict p, uint32_t w,
                               int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        acc[i] += w * p[i];
}

ROW_CLONES void AddWeightedPairRow(uint32_t* __restrict acc, const uint8_t* __restrict a,
                                   const uint8_t* __restrict b, uint32_t w, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        acc[i] += w * (uint32_t(a[i]) + b[i]);
}

ROW_CLONES void MultiplyShiftRow(const uint32_t* __restrict in, uint8_t* __restrict out, uint64_t m,
                                 int shift, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>((in[i] * m) >> shift);
}

ROW_CLONES void ShiftOffsetClampRow(const uint32_t* __restrict in, uint8_t* __restrict out,
                                    int shift, int32_t offset, int32_t count) {
    // Adding 2^shift - 1 to a negative sum makes the shift truncate toward zero; the quotient
    // is bounded first so that the offset cannot overflow it.
    const int32_t mask = (1 << shift) - 1;
    for (int32_t i = 0; i < count; ++i) {
        const auto sum = static_cast<int32_t>(in[i]);
        const int32_t bias = (sum >> 31) & mask;
        const int32_t q = std::clamp((sum + bias) >> shift, -(1 << 25), 1 << 25);
        out[i] = static_cast<uint8_t>(std::clamp(q + offset, 0, 255));
    }
}
