#include "processing/RowArithmetic.h"

#include <algorithm>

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

namespace {

// clamp(truncate(int32(sum) / 2^shift) + offset, 0, 255). Adding 2^shift - 1 to a negative sum
// makes the shift truncate toward zero; the quotient is bounded first so that the offset cannot
// overflow it.
inline uint8_t ShiftOffsetClamp(uint32_t sum, int shift, int32_t mask, int32_t offset) {
    const auto s = static_cast<int32_t>(sum);
    const int32_t bias = (s >> 31) & mask;
    const int32_t q = std::clamp((s + bias) >> shift, -(1 << 25), 1 << 25);
    return static_cast<uint8_t>(std::clamp(q + offset, 0, 255));
}

} // namespace

ROW_CLONES void ShiftOffsetClampRow(const uint32_t* __restrict in, uint8_t* __restrict out,
                                    int shift, int32_t offset, int32_t count) {
    const int32_t mask = (1 << shift) - 1;
    for (int32_t i = 0; i < count; ++i)
        out[i] = ShiftOffsetClamp(in[i], shift, mask, offset);
}

ROW_CLONES void Convolve3x3ShiftRow(uint8_t* __restrict out, const uint8_t* const rows[3],
                                    int32_t step, const uint32_t weights[9], int shift,
                                    int32_t offset, int32_t count) {
    const uint8_t* __restrict a = rows[0];
    const uint8_t* __restrict b = rows[1];
    const uint8_t* __restrict c = rows[2];
    const uint32_t w0 = weights[0], w1 = weights[1], w2 = weights[2], w3 = weights[3],
                   w4 = weights[4], w5 = weights[5], w6 = weights[6], w7 = weights[7],
                   w8 = weights[8];
    const int32_t mask = (1 << shift) - 1;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t sum = w0 * a[i] + w1 * a[i + step] + w2 * a[i + 2 * step] + w3 * b[i] +
                             w4 * b[i + step] + w5 * b[i + 2 * step] + w6 * c[i] +
                             w7 * c[i + step] + w8 * c[i + 2 * step];
        out[i] = ShiftOffsetClamp(sum, shift, mask, offset);
    }
}

ROW_CLONES void Convolve3x3ShiftRow16(uint8_t* __restrict out, const uint8_t* const rows[3],
                                      int32_t step, const int16_t weights[9], int shift,
                                      int32_t offset, int32_t count) {
    const uint8_t* __restrict a = rows[0];
    const uint8_t* __restrict b = rows[1];
    const uint8_t* __restrict c = rows[2];
    const int16_t w0 = weights[0], w1 = weights[1], w2 = weights[2], w3 = weights[3],
                  w4 = weights[4], w5 = weights[5], w6 = weights[6], w7 = weights[7],
                  w8 = weights[8];
    // Every sum lies within 2^15 either way, so any shift beyond 15 truncates it to 0 as 15
    // does; the limit keeps the mask within 16 bits.
    shift = std::min(shift, 15);
    const int16_t mask = static_cast<int16_t>((1 << shift) - 1);
    // Beyond 255 + 2^15 either way the offset decides alone, as it does unbounded.
    const int32_t bounded = std::clamp(offset, -(1 << 16), 1 << 16);
    for (int32_t i = 0; i < count; ++i) {
        const auto sum = static_cast<int16_t>(w0 * a[i] + w1 * a[i + step] + w2 * a[i + 2 * step] +
                                              w3 * b[i] + w4 * b[i + step] + w5 * b[i + 2 * step] +
                                              w6 * c[i] + w7 * c[i + step] + w8 * c[i + 2 * step]);
        const auto bias = static_cast<int16_t>((sum >> 15) & mask);
        const auto q = static_cast<int16_t>((sum + bias) >> shift);
        out[i] = static_cast<uint8_t>(std::clamp(int32_t(q) + bounded, 0, 255));
    }
}

ROW_CLONES void LuminanceRow(uint8_t* __restrict out, const uint8_t* __restrict bgr,
                             int32_t count) {
    // The luminance tables' entries, worked out: each is its channel's whole 16.16 weight times
    // the level plus the rounded fraction the weight leaves, (a v + c) >> s, which equals the
    // table for every level (the tests hold every colour to Luminance).
    for (int32_t i = 0; i < count; ++i) {
        const int32_t b = bgr[3 * i], g = bgr[3 * i + 1], r = bgr[3 * i + 2];
        const int32_t red = 19595 * r + ((1081 * r + 2090) >> 12);
        const int32_t green = 38469 * g + ((5177 * g + 4136) >> 13);
        const int32_t blue = 7471 * b + ((213 * b + 1020) >> 11);
        out[i] = static_cast<uint8_t>((red + green + blue + 32768) >> 16);
    }
}

namespace {

// s / 2 rounded to nearest, halves to even.
inline uint16_t HalfEven(uint16_t s) {
    return static_cast<uint16_t>((s + ((s >> 1) & 1)) >> 1);
}

// The halving of sample i from its neighbour `Step` bytes on in both rows.
template <int Step>
inline uint8_t HalfOfHalves(const uint8_t* __restrict a, const uint8_t* __restrict b, int32_t i) {
    const uint16_t top = HalfEven(static_cast<uint16_t>(a[i] + a[i + Step]));
    const uint16_t bottom = HalfEven(static_cast<uint16_t>(b[i] + b[i + Step]));
    return static_cast<uint8_t>(HalfEven(top + bottom));
}

} // namespace

ROW_CLONES void HalveGreyRows(uint8_t* __restrict out, const uint8_t* __restrict a,
                              const uint8_t* __restrict b, int32_t count) {
    for (int32_t k = 0; k < count; ++k)
        out[k] = HalfOfHalves<1>(a, b, 2 * k);
}

ROW_CLONES void HalveRgbRows(uint8_t* __restrict out, const uint8_t* __restrict a,
                             const uint8_t* __restrict b, int32_t count) {
    // Pixels two apart in three-byte steps defeat the vectoriser; every byte of a run is halved
    // with the byte three on instead, which runs in whole vectors, and every other pixel of the
    // run is kept. A run stays in the first level of cache.
    constexpr int32_t kRun = 64;
    uint8_t halves[6 * kRun];
    for (int32_t first = 0; first < count; first += kRun) {
        const int32_t pixels = std::min(kRun, count - first);
        const uint8_t* __restrict runA = a + 6 * first;
        const uint8_t* __restrict runB = b + 6 * first;
        const int32_t bytes = 6 * pixels - 3;
        for (int32_t i = 0; i < bytes; ++i)
            halves[i] = HalfOfHalves<3>(runA, runB, i);
        uint8_t* __restrict to = out + 3 * first;
        for (int32_t k = 0; k < pixels; ++k) {
            to[3 * k] = halves[6 * k];
            to[3 * k + 1] = halves[6 * k + 1];
            to[3 * k + 2] = halves[6 * k + 2];
        }
    }
}
