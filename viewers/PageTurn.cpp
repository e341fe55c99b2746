#include "viewers/PageTurn.h"

#include "core/DibPixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr double kPi = 3.1415926535;
// Points and spread edges beyond this are refused, so that the float line and the 16.16 offsets
// stay exact enough and in range.
constexpr int32_t kCoordinateLimit = 32767;

bool InCoordinateRange(int64_t v) {
    return v >= -kCoordinateLimit && v <= kCoordinateLimit;
}

// Rounds to nearest with ties to even, in 64 bits; false for a value that is not a number or
// does not fit int32.
bool RoundToInt32(double value, int32_t* out) {
    if (!(value > -2147483648.5 && value < 2147483647.5))
        return false;
    *out = static_cast<int32_t>(static_cast<int64_t>(std::nearbyint(value)));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Shading: the distance of a pixel from a line, as a running 16.16 value.

struct FoldShading {
    int64_t ax = 0;
    int64_t by = 0;
    int64_t c = 0;
    int64_t rowValue = 0; // by x row + c for the row being drawn
    int32_t count = 0;
    const int32_t* table = nullptr;

    // Narrows [*begin, *end) to the columns of the current row that the table reaches.
    void ReachedColumns(int64_t* begin, int64_t* end) const;
};

int64_t FloorDiv(int64_t a, int64_t b) { // b > 0
    const int64_t q = a / b;
    return a % b != 0 && a < 0 ? q - 1 : q;
}

// Narrows [*begin, *end) to the i for which start + i step lies in [low, high): an interval, as
// the value is linear in i. Magnitudes stay far below 2^62.
void NarrowToSteps(int64_t start, int64_t step, int64_t low, int64_t high, int64_t* begin,
                   int64_t* end) {
    low -= start, high -= start; // low <= i step < high
    int64_t first, last;
    if (step == 0) {
        first = low <= 0 && high > 0 ? *begin : *end;
        last = *end;
    } else if (step > 0) {
        first = -FloorDiv(-low, step);
        last = -FloorDiv(-high, step);
    } else {
        first = FloorDiv(-high, -step) + 1;
        last = FloorDiv(-low, -step) + 1;
    }
    *begin = std::clamp(first, *begin, *end);
    *end = std::clamp(last, *begin, *end);
}

// The index |d >> 16| of d = x ax + row value is below count exactly for d in
// [(1 - count) 65536, count 65536), so no column outside that interval is visited.
void FoldShading::ReachedColumns(int64_t* begin, int64_t* end) const {
    NarrowToSteps(rowValue, ax, (1 - int64_t{count}) * 65536, int64_t{count} * 65536, begin, end);
}

// The rounding of the scaled line; huge constants are held where every pixel is far from it.
int64_t RoundScaled(double value) {
    constexpr double kLimit = 1e15;
    return static_cast<int64_t>(std::nearbyint(std::clamp(value, -kLimit, kLimit)));
}

// Whether the params ask for shading of a target of this depth, and the shading from its line,
// starting at the given target row.
bool MakeShading(const PageDrawParams& p, int32_t targetBits, int32_t firstRow,
                 FoldShading* shading) {
    if (p.shade == 0 || targetBits <= 8 || p.shadeTable == nullptr || p.shadeCount < 1)
        return false;
    const double a = p.lineA, b = p.lineB;
    const double length = std::sqrt(a * a + b * b);
    if (!(length > 0) || !std::isfinite(length) || !std::isfinite(double{p.lineC}))
        return false;
    const double s = 65536.0 / length;
    shading->ax = RoundScaled(s * a);
    shading->by = RoundScaled(s * b);
    shading->c = RoundScaled(s * p.lineC);
    shading->rowValue = shading->by * firstRow + shading->c;
    shading->count = p.shadeCount;
    shading->table = p.shadeTable;
    return true;
}

inline int32_t Scale(int32_t channel, int32_t factor, int32_t max) {
    const int64_t v = (int64_t{channel} * factor + 0x8000) >> 16;
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, max));
}

inline void Shade24(uint8_t* p, int32_t factor) {
    p[0] = static_cast<uint8_t>(Scale(p[0], factor, 255));
    p[1] = static_cast<uint8_t>(Scale(p[1], factor, 255));
    p[2] = static_cast<uint8_t>(Scale(p[2], factor, 255));
}

inline uint32_t Load16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | (p[1] << 8));
}
inline void Store16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t Pack565(int32_t r, int32_t g, int32_t b) {
    return static_cast<uint32_t>((r << 11) | (g << 5) | b);
}

inline void Shade16(uint8_t* p, int32_t factor) {
    const uint32_t v = Load16(p);
    Store16(p, Pack565(Scale(static_cast<int32_t>(v >> 11), factor, 31),
                       Scale(static_cast<int32_t>((v >> 5) & 63), factor, 63),
                       Scale(static_cast<int32_t>(v & 31), factor, 31)));
}

// t + ((A(m) (p - t) + 0x8000) >> 16), the shift arithmetic.
inline int32_t Blend(int32_t t, int32_t p, int32_t alpha) {
    return t + ((alpha * (p - t) + 0x8000) >> 16);
}

inline uint32_t Blend565(uint32_t t, uint32_t p, int32_t alpha) {
    auto field = [&](int shift, uint32_t mask) {
        return Blend(static_cast<int32_t>((t >> shift) & mask),
                     static_cast<int32_t>((p >> shift) & mask), alpha);
    };
    return Pack565(field(11, 31), field(5, 63), field(0, 31));
}

// ---------------------------------------------------------------------------------------------
// Row routines, one per depth for each family.

using CopyRowFn = void (*)(uint8_t* target, int32_t targetX, const uint8_t* source, int32_t sourceX,
                           int32_t count, const FoldShading* shading);
using MaskedRowFn = void (*)(uint8_t* target, int32_t targetX, const uint8_t* source,
                             int32_t sourceX, const uint8_t* mask, int32_t count,
                             const FoldShading* shading);
using FillRowFn = void (*)(uint8_t* row, int32_t x, int32_t count, uint32_t colour);

// The back page's pixel positions along one target run, in 16.16.
struct Rotation {
    DibRows source;
    int64_t sx = 0;
    int64_t sy = 0;
    int64_t stepX = 0; // per pixel: + cos16 and - sin16
    int64_t stepY = 0;
    // The source's top row and the signed distance to the row below it, and the bounds of sx
    // and sy (from 0, exclusive) inside which a pixel's right and lower neighbours are in the
    // image, so that most pixels need no clamping.
    const uint8_t* topRow = nullptr;
    int64_t rowStep = 0;
    int64_t insideX = 0;
    int64_t insideY = 0;
    // The bound of sx for reading eight bytes from a 24-bit pixel: two pixels short of the row's
    // end, as the row may end the DIB.
    int64_t wideX = 0;

    void Prepare() {
        topRow = source.Row(0);
        rowStep = source.bottomUp ? -source.stride : source.stride;
        insideX = int64_t{source.width - 1} * 65536;
        insideY = int64_t{source.height - 1} * 65536;
        wideX = std::max<int64_t>(int64_t{source.width - 2} * 65536, 0);
    }
};
using BacksideRowFn = void (*)(uint8_t* target, int32_t targetX, const uint8_t* mask, int32_t count,
                               Rotation* rotation, const FoldShading* shading);

void CopyRow1(uint8_t* t, int32_t tx, const uint8_t* s, int32_t sx, int32_t n, const FoldShading*) {
    for (int32_t i = 0; i < n; ++i)
        PutBit(t, tx + i, GetBit(s, sx + i));
}

void CopyRow4(uint8_t* t, int32_t tx, const uint8_t* s, int32_t sx, int32_t n, const FoldShading*) {
    for (int32_t i = 0; i < n; ++i)
        PutNibble(t, tx + i, GetNibble(s, sx + i));
}

void CopyRow8(uint8_t* t, int32_t tx, const uint8_t* s, int32_t sx, int32_t n, const FoldShading*) {
    std::memmove(t + tx, s + sx, static_cast<size_t>(n));
}

// The 16- and 24-bit routines differ only in how a pixel is shaded, blended and interpolated.
template <int Bytes> void ShadePixel(uint8_t* p, int32_t factor) {
    if constexpr (Bytes == 2)
        Shade16(p, factor);
    else
        Shade24(p, factor);
}

// Shades the pixels of columns [begin, end) of the row that the shading reaches, leaving out
// those of zero coverage when there is a mask (its first byte for column begin). Done once the
// run is drawn, as a pass over the few columns near the line rather than a test at every pixel.
template <int Bytes>
void ShadeColumns(uint8_t* row, int64_t begin, int64_t end, const uint8_t* mask,
                  const FoldShading& shading) {
    int64_t first = begin, last = end;
    shading.ReachedColumns(&first, &last);
    int64_t d = first * shading.ax + shading.rowValue;
    for (int64_t x = first; x < last; ++x, d += shading.ax) {
        if (mask != nullptr && mask[x - begin] == 0)
            continue;
        const int64_t index = d < 0 ? -(d >> 16) : d >> 16;
        ShadePixel<Bytes>(row + Bytes * x, shading.table[index]);
    }
}

template <int Bytes>
void CopyRowDeep(uint8_t* t, int32_t tx, const uint8_t* s, int32_t sx, int32_t n,
                 const FoldShading* shading) {
    std::memmove(t + Bytes * int64_t{tx}, s + Bytes * int64_t{sx}, Bytes * static_cast<size_t>(n));
    if (shading != nullptr)
        ShadeColumns<Bytes>(t, tx, int64_t{tx} + n, nullptr, *shading);
}

// The page pixel over the target pixel with coverage m (not 0): taken at 255, else blended.
template <int Bytes> void CoverPixel(uint8_t* out, const uint8_t* page, int32_t m) {
    if constexpr (Bytes == 2) {
        const uint32_t p = Load16(page);
        Store16(out, m == 255 ? p : Blend565(Load16(out), p, kAlphaFactor[static_cast<size_t>(m)]));
    } else {
        const int32_t alpha = kAlphaFactor[static_cast<size_t>(m)];
        for (int k = 0; k < 3; ++k)
            out[k] = static_cast<uint8_t>(m == 255 ? page[k] : Blend(out[k], page[k], alpha));
    }
}

void MaskedRow1(uint8_t* t, int32_t tx, const uint8_t* s, int32_t sx, const uint8_t* m, int32_t n,
                const FoldShading*) {
    for (int32_t i = 0; i < n; ++i)
        if (m[i] != 0)
            PutBit(t, tx + i, GetBit(s, sx + i));
}

void MaskedRow4(uint8_t* t, int32_t tx, const uint8_t* s, int32_t sx, const uint8_t* m, int32_t n,
                const FoldShading*) {
    for (int32_t i = 0; i < n; ++i)
        if (m[i] != 0)
            PutNibble(t, tx + i, GetNibble(s, sx + i));
}

void MaskedRow8(uint8_t* t, int32_t tx, const uint8_t* s, int32_t sx, const uint8_t* m, int32_t n,
                const FoldShading*) {
    for (int32_t i = 0; i < n; ++i)
        if (m[i] != 0)
            t[tx + i] = s[sx + i];
}

template <int Bytes>
void MaskedRowDeep(uint8_t* t, int32_t tx, const uint8_t* s, int32_t sx, const uint8_t* m,
                   int32_t n, const FoldShading* shading) {
    uint8_t* out = t + Bytes * int64_t{tx};
    const uint8_t* in = s + Bytes * int64_t{sx};
    // Most of a polygon's mask is full coverage: those runs are plain copies.
    for (int32_t i = 0; i < n;) {
        if (m[i] == 255) {
            int32_t j = i + 1;
            while (j < n && m[j] == 255)
                ++j;
            std::memmove(out + Bytes * i, in + Bytes * i, Bytes * static_cast<size_t>(j - i));
            i = j;
            continue;
        }
        if (m[i] != 0)
            CoverPixel<Bytes>(out + Bytes * i, in + Bytes * i, m[i]);
        ++i;
    }
    if (shading != nullptr)
        ShadeColumns<Bytes>(t, tx, int64_t{tx} + n, m, *shading);
}

void FillRow1(uint8_t* row, int32_t x, int32_t n, uint32_t colour) {
    for (int32_t i = 0; i < n; ++i)
        PutBit(row, x + i, static_cast<int32_t>(colour & 1));
}

void FillRow4(uint8_t* row, int32_t x, int32_t n, uint32_t colour) {
    for (int32_t i = 0; i < n; ++i)
        PutNibble(row, x + i, static_cast<int32_t>(colour & 0x0F));
}

void FillRow8(uint8_t* row, int32_t x, int32_t n, uint32_t colour) {
    std::memset(row + x, static_cast<int>(colour & 0xFF), static_cast<size_t>(n));
}

void FillRow16(uint8_t* row, int32_t x, int32_t n, uint32_t colour) {
    for (int32_t i = 0; i < n; ++i)
        Store16(row + 2 * (int64_t{x} + i), colour & 0xFFFF);
}

void FillRow24(uint8_t* row, int32_t x, int32_t n, uint32_t colour) {
    // A COLORREF: red in the low byte, blue in bits 16-23.
    const auto blue = static_cast<uint8_t>(colour >> 16), green = static_cast<uint8_t>(colour >> 8),
               red = static_cast<uint8_t>(colour);
    for (int32_t i = 0; i < n; ++i) {
        uint8_t* p = row + 3 * (int64_t{x} + i);
        p[0] = blue, p[1] = green, p[2] = red;
    }
}

// The source position of a rotation step: the pixel at or below it, its right and lower
// neighbours (itself at the last column or row) and the 16-bit fractions.
struct SourceSpot {
    int32_t x0, x1, y0, y1;
    int32_t fx, fy;
};

inline SourceSpot Locate(const DibRows& src, int64_t sx, int64_t sy) {
    SourceSpot spot;
    spot.x0 = static_cast<int32_t>(std::clamp<int64_t>(sx >> 16, 0, src.width - 1));
    spot.y0 = static_cast<int32_t>(std::clamp<int64_t>(sy >> 16, 0, src.height - 1));
    spot.x1 = spot.x0 < src.width - 1 ? spot.x0 + 1 : spot.x0;
    spot.y1 = spot.y0 < src.height - 1 ? spot.y0 + 1 : spot.y0;
    spot.fx = static_cast<int32_t>(sx & 0xFFFF);
    spot.fy = static_cast<int32_t>(sy & 0xFFFF);
    return spot;
}

// a + f (b - a) in 16.16, rounded: (a x 65536 + f (b - a) + 0x8000) >> 16.
inline int32_t Lerp(int32_t a, int32_t b, int32_t f) {
    return static_cast<int32_t>((int64_t{a} * 65536 + int64_t{f} * (b - a) + 0x8000) >> 16);
}

inline int32_t Bilinear(int32_t a, int32_t b, int32_t c, int32_t d, const SourceSpot& spot) {
    return Lerp(Lerp(a, b, spot.fx), Lerp(c, d, spot.fx), spot.fy);
}

template <typename Copy>
void BacksideNearest(uint8_t* t, int32_t tx, const uint8_t* m, int32_t n, Rotation* r, Copy copy) {
    for (int32_t i = 0; i < n; ++i, r->sx += r->stepX, r->sy += r->stepY)
        if (m[i] > 127) {
            const SourceSpot spot = Locate(r->source, r->sx, r->sy);
            copy(t, tx + i, r->source.Row(spot.y0), spot.x0);
        }
}

void BacksideRow1(uint8_t* t, int32_t tx, const uint8_t* m, int32_t n, Rotation* r,
                  const FoldShading*) {
    BacksideNearest(t, tx, m, n, r, [](uint8_t* row, int32_t x, const uint8_t* s, int32_t sx) {
        PutBit(row, x, GetBit(s, sx));
    });
}

void BacksideRow4(uint8_t* t, int32_t tx, const uint8_t* m, int32_t n, Rotation* r,
                  const FoldShading*) {
    BacksideNearest(t, tx, m, n, r, [](uint8_t* row, int32_t x, const uint8_t* s, int32_t sx) {
        PutNibble(row, x, GetNibble(s, sx));
    });
}

void BacksideRow8(uint8_t* t, int32_t tx, const uint8_t* m, int32_t n, Rotation* r,
                  const FoldShading*) {
    BacksideNearest(t, tx, m, n, r,
                    [](uint8_t* row, int32_t x, const uint8_t* s, int32_t sx) { row[x] = s[sx]; });
}

// The back page's bilinear value at the spot, as a pixel of the depth.
template <int Bytes> void Interpolate(const Rotation& r, const SourceSpot& spot, uint8_t* out) {
    const uint8_t* upper = r.source.Row(spot.y0);
    const uint8_t* lower = r.source.Row(spot.y1);
    if constexpr (Bytes == 2) {
        const uint32_t a = Load16(upper + 2 * spot.x0), b = Load16(upper + 2 * spot.x1),
                       c = Load16(lower + 2 * spot.x0), d = Load16(lower + 2 * spot.x1);
        auto field = [&](int shift, uint32_t mask) {
            auto f = [&](uint32_t v) { return static_cast<int32_t>((v >> shift) & mask); };
            return Bilinear(f(a), f(b), f(c), f(d), spot);
        };
        Store16(out, Pack565(field(11, 31), field(5, 63), field(0, 31)));
    } else {
        for (int k = 0; k < 3; ++k)
            out[k] = static_cast<uint8_t>(Bilinear(upper[3 * spot.x0 + k], upper[3 * spot.x1 + k],
                                                   lower[3 * spot.x0 + k], lower[3 * spot.x1 + k],
                                                   spot));
    }
}

// The same value for a spot whose neighbours are the next column and row, from the upper left
// of its four pixels. Every intermediate stays below 2^26, so 32 bits hold the formula exactly.
inline int32_t LerpInside(int32_t a, int32_t b, int32_t f) {
    return (a * 65536 + f * (b - a) + 0x8000) >> 16;
}

template <int Bytes>
inline void InterpolateInside(const uint8_t* upper, int64_t rowStep, int32_t fx, int32_t fy,
                              uint8_t* out) {
    const uint8_t* lower = upper + rowStep;
    if constexpr (Bytes == 2) {
        const uint32_t a = Load16(upper), b = Load16(upper + 2), c = Load16(lower),
                       d = Load16(lower + 2);
        auto field = [&](int shift, uint32_t mask) {
            auto f = [&](uint32_t v) { return static_cast<int32_t>((v >> shift) & mask); };
            return LerpInside(LerpInside(f(a), f(b), fx), LerpInside(f(c), f(d), fx), fy);
        };
        Store16(out, Pack565(field(11, 31), field(5, 63), field(0, 31)));
    } else {
        for (int k = 0; k < 3; ++k)
            out[k] = static_cast<uint8_t>(LerpInside(LerpInside(upper[k], upper[k + 3], fx),
                                                     LerpInside(lower[k], lower[k + 3], fx), fy));
    }
}

#if defined(__SSE2__)
// a + ((f (b - a) + 0x8000) >> 16) on eight lanes of channels (0 to 255) with f from 0 to 65535
// in every lane, exactly as LerpInside: the 16-bit products give the high half of f (b - a) (with
// b - a added back where f reads as negative) and its low half's top bit is the rounding.
inline __m128i LerpLanes(__m128i a, __m128i b, __m128i f, __m128i fNegative) {
    const __m128i d = _mm_sub_epi16(b, a);
    const __m128i high = _mm_add_epi16(_mm_mulhi_epi16(d, f), _mm_and_si128(d, fNegative));
    const __m128i round = _mm_srli_epi16(_mm_mullo_epi16(d, f), 15);
    return _mm_add_epi16(a, _mm_add_epi16(high, round));
}

// InterpolateInside at 24 bits from the upper left pixel's eight bytes and those below them:
// both rows interpolated along x at once, then the two results along y. The value's channels
// are the low three bytes.
inline uint32_t InterpolateWide24(const uint8_t* upper, int64_t rowStep, int32_t fx, int32_t fy) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(upper));
    const __m128i bottom = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(upper + rowStep));
    // Lanes 0-2 the upper row's channels, 4-6 the lower row's; left pixels, then right ones.
    const __m128i left = _mm_unpacklo_epi8(_mm_unpacklo_epi32(top, bottom), zero);
    const __m128i right = _mm_unpacklo_epi8(
        _mm_unpacklo_epi32(_mm_srli_epi64(top, 24), _mm_srli_epi64(bottom, 24)), zero);
    const __m128i x = _mm_set1_epi16(static_cast<int16_t>(fx));
    const __m128i rows = LerpLanes(left, right, x, _mm_srai_epi16(x, 15));
    const __m128i y = _mm_set1_epi16(static_cast<int16_t>(fy));
    const __m128i value = LerpLanes(rows, _mm_srli_si128(rows, 8), y, _mm_srai_epi16(y, 15));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(value, value)));
}
#endif

template <int Bytes>
void BacksideRowDeep(uint8_t* t, int32_t tx, const uint8_t* m, int32_t n, Rotation* r,
                     const FoldShading* shading) {
    // The mask's bounds hold the whole polygon: most rows start and end in zero coverage.
    int64_t first = 0, end = n;
    while (first < end && m[first] == 0)
        ++first;
    while (end > first && m[end - 1] == 0)
        --end;
    const int64_t stepX = r->stepX, stepY = r->stepY, rowStep = r->rowStep;
    uint8_t* row = t + Bytes * int64_t{tx};
    // The pixels whose source pixel and its right and lower neighbours lie in the image need no
    // clamping; as the positions move along a line, they are one interval of the run.
#if defined(__SSE2__)
    constexpr bool kWide = Bytes == 3;
#else
    constexpr bool kWide = false;
#endif
    int64_t inside = first, insideEnd = end;
    NarrowToSteps(r->sx, stepX, 0, kWide ? r->wideX : r->insideX, &inside, &insideEnd);
    NarrowToSteps(r->sy, stepY, 0, r->insideY, &inside, &insideEnd);
    auto clamped = [&](int64_t from, int64_t to) {
        for (int64_t i = from; i < to; ++i) {
            if (m[i] == 0)
                continue;
            uint8_t value[Bytes];
            Interpolate<Bytes>(*r, Locate(r->source, r->sx + i * stepX, r->sy + i * stepY), value);
            CoverPixel<Bytes>(row + Bytes * i, value, m[i]);
        }
    };
    clamped(first, inside);
    int64_t sx = r->sx + inside * stepX, sy = r->sy + inside * stepY;
    uint8_t* out = row + Bytes * inside;
    for (int64_t i = inside; i < insideEnd; ++i, sx += stepX, sy += stepY, out += Bytes) {
        const int32_t cover = m[i];
        if (cover == 0)
            continue;
        const uint8_t* upper = r->topRow + (sy >> 16) * rowStep + Bytes * (sx >> 16);
        const auto fx = static_cast<int32_t>(sx & 0xFFFF), fy = static_cast<int32_t>(sy & 0xFFFF);
        uint8_t value[Bytes];
#if defined(__SSE2__)
        if constexpr (Bytes == 3) {
            const uint32_t bytes = InterpolateWide24(upper, rowStep, fx, fy);
            if (cover == 255) {
                out[0] = static_cast<uint8_t>(bytes);
                out[1] = static_cast<uint8_t>(bytes >> 8);
                out[2] = static_cast<uint8_t>(bytes >> 16);
                continue;
            }
            value[0] = static_cast<uint8_t>(bytes);
            value[1] = static_cast<uint8_t>(bytes >> 8);
            value[2] = static_cast<uint8_t>(bytes >> 16);
        } else
#endif
            InterpolateInside<Bytes>(upper, rowStep, fx, fy, value);
        CoverPixel<Bytes>(out, value, cover);
    }
    clamped(insideEnd, end);
    r->sx += n * stepX;
    r->sy += n * stepY;
    if (shading != nullptr)
        ShadeColumns<Bytes>(t, int64_t{tx} + first, int64_t{tx} + end, m + first, *shading);
}

// The routines of a depth; an unsupported depth has none.
struct DepthRoutines {
    CopyRowFn copy;
    MaskedRowFn masked;
    FillRowFn fill;
    BacksideRowFn backside;
};

const DepthRoutines* RoutinesFor(int32_t bitCount) {
    static const DepthRoutines k1 = {CopyRow1, MaskedRow1, FillRow1, BacksideRow1};
    static const DepthRoutines k4 = {CopyRow4, MaskedRow4, FillRow4, BacksideRow4};
    static const DepthRoutines k8 = {CopyRow8, MaskedRow8, FillRow8, BacksideRow8};
    static const DepthRoutines k16 = {CopyRowDeep<2>, MaskedRowDeep<2>, FillRow16,
                                      BacksideRowDeep<2>};
    static const DepthRoutines k24 = {CopyRowDeep<3>, MaskedRowDeep<3>, FillRow24,
                                      BacksideRowDeep<3>};
    switch (bitCount) {
    case 1:
        return &k1;
    case 4:
        return &k4;
    case 8:
        return &k8;
    case 16:
        return &k16;
    case 24:
        return &k24;
    }
    return nullptr;
}

// A page drawn with its top-left corner at (x, y) of the target, rows cut to the target; the
// number of columns drawn (0 when nothing was).
int32_t CopyPage(const DibRows& target, const BITMAPINFOHEADER* pageHeader, int64_t x, int64_t y,
                 CopyRowFn copy, FoldShading* shading) {
    DibRows page;
    if (!page.Open(pageHeader) || page.bitCount != target.bitCount)
        return 0;
    const int64_t columns = std::min<int64_t>(page.width, target.width - x);
    const int64_t rows = std::min<int64_t>(page.height, target.height - y);
    if (columns < 1 || rows < 1)
        return 0;
    for (int64_t r = 0; r < rows; ++r) {
        if (shading != nullptr)
            shading->rowValue = shading->by * (y + r) + shading->c;
        copy(target.Row(static_cast<int32_t>(y + r)), static_cast<int32_t>(x),
             page.Row(static_cast<int32_t>(r)), 0, static_cast<int32_t>(columns), shading);
    }
    return static_cast<int32_t>(columns);
}

bool MaskUsable(const PageDrawParams& p) {
    return p.mask != nullptr && p.maskWidth > 0 && p.maskHeight > 0 && p.maskStride >= p.maskWidth;
}

} // namespace

int ComputePageFold(PageFold* fold, int32_t x, int32_t y, int32_t corner) {
    if (fold == nullptr || corner < 0 || corner > 3)
        return 0;
    const bool rightCorner = corner >= 2;
    const bool bottomCorner = corner == 1 || corner == 3;
    const int32_t cornerX =
        rightCorner ? static_cast<int32_t>(int64_t{fold->right} - 1) : fold->left;
    const int32_t cornerY =
        bottomCorner ? static_cast<int32_t>(int64_t{fold->bottom} - 1) : fold->top;
    fold->cornerX = cornerX;
    fold->cornerY = cornerY;
    for (int64_t v : {int64_t{x}, int64_t{y}, int64_t{fold->left}, int64_t{fold->top},
                      int64_t{fold->right}, int64_t{fold->bottom}, int64_t{fold->spine}})
        if (!InCoordinateRange(v))
            return 0;
    if (x == cornerX)
        return 0;
    const int32_t farY = bottomCorner ? fold->top : fold->bottom - 1;
    const int32_t minX = rightCorner ? fold->spine : fold->left;
    const int32_t maxX = rightCorner ? fold->right - 1 : fold->spine;

    // The fold is the perpendicular bisector of the corner and the dragged point.
    const float m = static_cast<float>(x + cornerX) * 0.5f;
    float a, b, c;
    if (y == cornerY) {
        a = 1, b = 0, c = -m;
    } else {
        a = static_cast<float>(cornerX - x) / static_cast<float>(y - cornerY);
        b = -1;
        c = static_cast<float>(y + cornerY) * 0.5f - m * a;
    }
    int32_t foldX;
    if (!RoundToInt32((b * static_cast<float>(cornerY) + c) / a, &foldX))
        return 0;
    foldX = -foldX;
    if (foldX < minX || foldX > maxX)
        return 0;

    POINT lifted[4], turned[4];
    int32_t count;
    int32_t sideY = 0;
    const bool crossesSide = y != cornerY &&
                             RoundToInt32(c + a * static_cast<float>(cornerX), &sideY) &&
                             sideY >= fold->top && sideY < fold->bottom;
    if (crossesSide) {
        count = 3;
        lifted[0] = {foldX, cornerY}, lifted[1] = {cornerX, cornerY}, lifted[2] = {cornerX, sideY};
        turned[0] = lifted[0], turned[1] = {x, y}, turned[2] = lifted[2];
    } else {
        int32_t farX;
        if (!RoundToInt32((c + b * static_cast<float>(farY)) / a, &farX))
            return 0;
        farX = -farX;
        if (farX < minX || farX > maxX)
            return 0;
        // The far corner of the page reflected across the fold.
        const double da = a, db = b, dc = c;
        const double g = 1.0 / (da * da + db * db), h = da * da - db * db;
        int32_t mirrorX, mirrorY;
        if (!RoundToInt32(g * (cornerX * h + farY * 2.0 * db * da + 2.0 * dc * da), &mirrorX) ||
            !RoundToInt32(g * (farY * h - cornerX * 2.0 * db * da - 2.0 * db * dc), &mirrorY))
            return 0;
        count = 4;
        lifted[0] = {foldX, cornerY}, lifted[1] = {cornerX, cornerY}, lifted[2] = {cornerX, farY};
        lifted[3] = {farX, farY};
        turned[0] = lifted[0], turned[1] = {x, y}, turned[2] = {-mirrorX, mirrorY};
        turned[3] = lifted[3];
    }

    // The direction of the dragged point from the fold's foot, counter-clockwise in [0, 2 pi).
    const int32_t dx = x - foldX, dy = y - cornerY;
    double theta;
    if (dx == 0) {
        theta = dy == 0 ? 0 : dy < 0 ? kPi / 2 : 3 * kPi / 2;
    } else {
        const double t =
            std::atan(std::fabs(static_cast<double>(dy)) / std::fabs(static_cast<double>(dx)));
        if (dx > 0)
            theta = dy <= 0 ? t : 2 * kPi - t;
        else
            theta = dy < 0 ? kPi - t : kPi + t;
    }
    const double angle = rightCorner ? kPi - theta : -theta;
    const double cs = std::cos(angle), sn = std::sin(angle);
    const double j = foldX + dx * cs + dy * sn;
    const double k = cornerY + dy * cs - dx * sn;
    int32_t roundJ, roundK;
    if (!RoundToInt32(j, &roundJ) || !RoundToInt32(k, &roundK))
        return 0;
    const int64_t pageWidth = (int64_t{fold->right} - fold->left) / 2;
    const int64_t pageHeight = int64_t{fold->bottom} - fold->top;
    const int64_t offsetX = rightCorner ? -int64_t{roundJ} : pageWidth - 1 - roundJ;
    const int64_t offsetY = bottomCorner ? pageHeight - 1 - roundK : -int64_t{roundK};
    // Whole pixels as 16.16 values must fit 32 bits.
    if (!InCoordinateRange(offsetX) || !InCoordinateRange(offsetY))
        return 0;

    fold->lineA = a, fold->lineB = b, fold->lineC = c;
    fold->foldX = foldX;
    fold->foldY = cornerY;
    std::copy(lifted, lifted + count, fold->lifted);
    std::copy(turned, turned + count, fold->turned);
    fold->liftedCount = count;
    fold->turnedCount = count;
    fold->angle = static_cast<float>(angle);
    fold->offsetX = static_cast<int32_t>(offsetX * 65536);
    fold->offsetY = static_cast<int32_t>(offsetY * 65536);
    return 1;
}

void GetPolygonBounds(RECT* rect, const POINT* points, int32_t count) {
    if (rect == nullptr)
        return;
    if (points == nullptr || count < 1) {
        *rect = RECT{0, 0, 0, 0};
        return;
    }
    int64_t left = points[0].x, top = points[0].y, right = points[0].x, bottom = points[0].y;
    for (int32_t i = 1; i < count; ++i) {
        left = std::min<int64_t>(left, points[i].x);
        top = std::min<int64_t>(top, points[i].y);
        right = std::max<int64_t>(right, points[i].x);
        bottom = std::max<int64_t>(bottom, points[i].y);
    }
    rect->left = static_cast<LONG>(left);
    rect->top = static_cast<LONG>(top);
    rect->right = static_cast<LONG>(std::min<int64_t>(right + 1, INT32_MAX));
    rect->bottom = static_cast<LONG>(std::min<int64_t>(bottom + 1, INT32_MAX));
}

void DrawPageSpread(const PageDrawParams* params) {
    DibRows target;
    if (params == nullptr || !target.Open(params->target))
        return;
    const DepthRoutines* routines = RoutinesFor(target.bitCount);
    if (routines == nullptr)
        return;
    // A negative position counts as 0: the page's first column and row still come first.
    const int64_t x = std::max(params->x, 0), y = std::max(params->y, 0);
    FoldShading shading;
    FoldShading* shade = MakeShading(*params, target.bitCount, static_cast<int32_t>(y), &shading)
                             ? &shading
                             : nullptr;
    const int32_t columns = CopyPage(target, params->firstPage, x, y, routines->copy, shade);
    CopyPage(target, params->secondPage, x + columns, y, routines->copy, shade);
}

void DrawMaskedPagePart(const PageDrawParams* params) {
    DibRows target, page, first;
    if (params == nullptr || !target.Open(params->target) || !MaskUsable(*params))
        return;
    const DepthRoutines* routines = RoutinesFor(target.bitCount);
    if (routines == nullptr)
        return;
    int64_t pageX = params->x;
    if (params->fromLeft == 1) {
        if (!page.Open(params->firstPage))
            return;
    } else {
        if (!first.Open(params->firstPage) || !page.Open(params->secondPage))
            return;
        pageX += first.width;
    }
    if (page.bitCount != target.bitCount)
        return;
    const int64_t pageY = params->y;
    const int64_t left = std::max<int64_t>({0, pageX, params->maskLeft});
    const int64_t top = std::max<int64_t>({0, pageY, params->maskTop});
    const int64_t right = std::min<int64_t>(
        {target.width, pageX + page.width, int64_t{params->maskLeft} + params->maskWidth});
    const int64_t bottom = std::min<int64_t>(
        {target.height, pageY + page.height, int64_t{params->maskTop} + params->maskHeight});
    if (right <= left || bottom <= top)
        return;
    FoldShading shading;
    FoldShading* shade = MakeShading(*params, target.bitCount, static_cast<int32_t>(top), &shading)
                             ? &shading
                             : nullptr;
    for (int64_t row = top; row < bottom; ++row) {
        if (shade != nullptr)
            shade->rowValue = shade->by * row + shade->c;
        const uint8_t* mask =
            params->mask + (row - params->maskTop) * params->maskStride + (left - params->maskLeft);
        routines->masked(target.Row(static_cast<int32_t>(row)), static_cast<int32_t>(left),
                         page.Row(static_cast<int32_t>(row - pageY)),
                         static_cast<int32_t>(left - pageX), mask,
                         static_cast<int32_t>(right - left), shade);
    }
}

void DrawPageBackside(const PageDrawParams* params) {
    DibRows target;
    if (params == nullptr || !target.Open(params->target) || !MaskUsable(*params))
        return;
    Rotation rotation;
    if (!rotation.source.Open(params->fromLeft == 1 ? params->secondPage : params->firstPage))
        return;
    const DepthRoutines* routines = RoutinesFor(rotation.source.bitCount);
    if (routines == nullptr || rotation.source.bitCount != target.bitCount)
        return;
    const int64_t x0 = std::max(params->maskLeft, 0), y0 = std::max(params->maskTop, 0);
    const int64_t run =
        std::min<int64_t>(target.width - x0, int64_t{params->maskLeft} + params->maskWidth - x0);
    const int64_t rows =
        std::min<int64_t>(target.height - y0, int64_t{params->maskTop} + params->maskHeight - y0);
    if (run < 1 || rows < 1)
        return;
    const double angle = params->angle;
    const auto sin16 = static_cast<int64_t>(std::nearbyint(std::sin(angle) * 65536));
    const auto cos16 = static_cast<int64_t>(std::nearbyint(std::cos(angle) * 65536));
    const int64_t pivotX = params->pivotX, pivotY = params->pivotY;
    rotation.stepX = cos16;
    rotation.stepY = -sin16;
    rotation.Prepare();
    FoldShading shading;
    FoldShading* shade = MakeShading(*params, target.bitCount, static_cast<int32_t>(y0), &shading)
                             ? &shading
                             : nullptr;
    for (int64_t r = 0; r < rows; ++r) {
        const int64_t row = y0 + r;
        rotation.sx =
            pivotX * 65536 + (row - pivotY) * sin16 + (x0 - pivotX) * cos16 + params->offsetX;
        rotation.sy =
            pivotY * 65536 + (row - pivotY) * cos16 - (x0 - pivotX) * sin16 + params->offsetY;
        if (shade != nullptr)
            shade->rowValue = shade->by * row + shade->c;
        const uint8_t* mask =
            params->mask + (row - params->maskTop) * params->maskStride + (x0 - params->maskLeft);
        routines->backside(target.Row(static_cast<int32_t>(row)), static_cast<int32_t>(x0), mask,
                           static_cast<int32_t>(run), &rotation, shade);
    }
}

void BlitDibRect(BITMAPINFOHEADER* targetHeader, int32_t x, int32_t y, int32_t width,
                 int32_t height, const BITMAPINFOHEADER* sourceHeader, int32_t sourceX,
                 int32_t sourceY) {
    DibRows target, source;
    if (!target.Open(targetHeader) || !source.Open(sourceHeader) ||
        target.bitCount != source.bitCount)
        return;
    const DepthRoutines* routines = RoutinesFor(source.bitCount);
    if (routines == nullptr)
        return;
    int64_t tx = x, ty = y, sx = sourceX, sy = sourceY, w = width, h = height;
    if (tx < 0)
        sx -= tx, tx = 0;
    if (ty < 0)
        sy -= ty, ty = 0;
    w = std::min(w, target.width - tx);
    h = std::min(h, target.height - ty);
    sx = std::max<int64_t>(sx, 0);
    sy = std::max<int64_t>(sy, 0);
    w = std::min(w, source.width - sx);
    h = std::min(h, source.height - sy);
    if (w < 1 || h < 1)
        return;
    for (int64_t r = 0; r < h; ++r)
        routines->copy(target.Row(static_cast<int32_t>(ty + r)), static_cast<int32_t>(tx),
                       source.Row(static_cast<int32_t>(sy + r)), static_cast<int32_t>(sx),
                       static_cast<int32_t>(w), nullptr);
}

void FillDibRect(BITMAPINFOHEADER* header, int32_t x, int32_t y, int32_t width, int32_t height,
                 uint32_t colour) {
    DibRows dib;
    if (!dib.Open(header))
        return;
    const DepthRoutines* routines = RoutinesFor(dib.bitCount);
    if (routines == nullptr)
        return;
    const int64_t fx = std::max(x, 0), fy = std::max(y, 0);
    int64_t w = width == -1 ? dib.width : width;
    int64_t h = height == -1 ? dib.height : height;
    w = std::min(w, dib.width - fx);
    h = std::min(h, dib.height - fy);
    if (w < 1 || h < 1)
        return;
    for (int64_t r = 0; r < h; ++r)
        routines->fill(dib.Row(static_cast<int32_t>(fy + r)), static_cast<int32_t>(fx),
                       static_cast<int32_t>(w), colour);
}
