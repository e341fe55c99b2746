// The inner loops of the convolutions and blurs, over whole rows of bytes. They are built for
// AVX2 as well as for the baseline, and the processor picks one when the program starts, so
// that a row's sums take eight lanes at a time where the processor has them.
#pragma once

#include <cstdint>

// acc[i] = w x p[i].
void SetWeightedRow(uint32_t* acc, const uint8_t* p, uint32_t w, int32_t count);
// acc[i] += w x p[i] (modulo 2^32, as 32-bit sums wrap).
void AddWeightedRow(uint32_t* acc, const uint8_t* p, uint32_t w, int32_t count);
// acc[i] += w x (a[i] + b[i]): two taps of one weight.
void AddWeightedPairRow(uint32_t* acc, const uint8_t* a, const uint8_t* b, uint32_t w,
                        int32_t count);
// out[i] = (in[i] x m) >> shift, the low byte.
void MultiplyShiftRow(const uint32_t* in, uint8_t* out, uint64_t m, int shift, int32_t count);
// out[i] = clamp(truncate(int32(in[i]) / 2^shift) + offset, 0, 255), for |offset| < 2^24.
void ShiftOffsetClampRow(const uint32_t* in, uint8_t* out, int shift, int32_t offset,
                         int32_t count);
