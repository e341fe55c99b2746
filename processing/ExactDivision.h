// Truncating division of non-negative sums by one divisor for a whole row: a multiply and a
// shift that the compiler can run on many values at once, where a division instruction per
// value would dominate a filter's time.
#pragma once

#include "processing/RowArithmetic.h"

#include <cstdint>

class ExactDivider {
public:
    // Divides values 0 .. 255 x divisor (a weighted mean of bytes) by divisor >= 1.
    explicit ExactDivider(uint32_t divisor) : m_divisor(divisor) {
        // With s = 31 + floor(log2 d) and m = floor(2^s / d) + 1 < 2^32, (x m) >> s equals x / d
        // for every x < 2^s / d, which covers 255 d while d stays below 2^21.
        m_exact = divisor >= 1 && divisor < (1u << 21);
        if (!m_exact)
            return;
        m_shift = 31 + (31 - __builtin_clz(divisor));
        m_multiplier = static_cast<uint32_t>((uint64_t(1) << m_shift) / divisor + 1);
    }
    // out[i] = in[i] / divisor for count values.
    void DivideRow(const uint32_t* in, uint8_t* out, int32_t count) const {
        if (m_exact) {
            MultiplyShiftRow(in, out, m_multiplier, m_shift, count);
        } else {
            for (int32_t i = 0; i < count; ++i)
                out[i] = static_cast<uint8_t>(in[i] / m_divisor);
        }
    }

private:
    uint32_t m_divisor;
    uint32_t m_multiplier = 0;
    int m_shift = 0;
    bool m_exact = false;
};
