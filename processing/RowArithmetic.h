// The inner loops of the convolutions, blurs and luminance, over whole rows of bytes. They are
// built for AVX2 as well as for the baseline, and the processor picks one when the program starts,
// so that a row's sums take eight lanes at a time where the processor has them.
#pragma once

#include <cstdint>

// Marks a row loop to be built for AVX2 as well as for the baseline (not under the address
// sanitizer, whose checks the clones' dispatch does not take, nor under the thread sanitizer,
// whose instrumented dispatch runs before the sanitizer is ready). GCC only: clang 14 names the
// dispatcher of a clone set "<name>.ifunc", which the other files' calls cannot link to (the
// fuzzing build is clang's).
#if defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) &&                \
    !defined(__SANITIZE_THREAD__)
#define ROW_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ROW_CLONES
#endif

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
// The 3 x 3 sums of three rows put through ShiftOffsetClampRow in one pass: for each of count
// bytes, the sum (modulo 2^32) of weights[3r + c] x rows[r][i + c step], then
// clamp(truncate(sum / 2^shift) + offset, 0, 255), for |offset| < 2^24.
void Convolve3x3ShiftRow(uint8_t* out, const uint8_t* const rows[3], int32_t step,
                         const uint32_t weights[9], int shift, int32_t offset, int32_t count);
// The same for weights whose magnitudes add up to at most 128, so that every sum fits 16 bits
// and twice as many bytes go at once.
void Convolve3x3ShiftRow16(uint8_t* out, const uint8_t* const rows[3], int32_t step,
                           const int16_t weights[9], int shift, int32_t offset, int32_t count);
// out[i] = Luminance of the blue, green, red pixel at bgr + 3 i, for count pixels.
void LuminanceRow(uint8_t* out, const uint8_t* bgr, int32_t count);
// The exact halving of an area average without alpha, from two source rows a and b: for each
// of count target pixels of Channels (1 or 3) bytes, each byte the half of its two halves,
// rounded to nearest with halves to even at each step, (h(a0 + a1) + h(b0 + b1)) halved, where
// a0, a1 are the pixel's two source pixels in row a. That is what the horizontal area pass and
// then the vertical one give at the factor 2, in one pass without the rows between.
void HalveGreyRows(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t count);
void HalveRgbRows(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t count);
