#include "core/DibDrawing.h"

#include "core/DibImage.h"
#include "core/DibPixels.h"
#include "core/DitherMatrix.h"
#include "core/ErrorCodes.h"
#include "core/LumaTables.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

// The dithered quantiser to n levels: level(v) = floor(v (n - 1) / 255) and the remainder
// v (n - 1) - 255 level(v); a sample shows one level higher where the threshold is below the
// remainder.
struct Quantiser {
    std::array<uint8_t, 256> level;
    std::array<uint8_t, 256> remainder;
};

constexpr Quantiser MakeQuantiser(int32_t n) {
    Quantiser q{};
    for (int32_t v = 0; v < 256; ++v) {
        const int32_t scaled = v * (n - 1);
        q.level[static_cast<size_t>(v)] = static_cast<uint8_t>(scaled / 255);
        q.remainder[static_cast<size_t>(v)] = static_cast<uint8_t>(scaled - 255 * (scaled / 255));
    }
    return q;
}

constexpr Quantiser kLevels2 = MakeQuantiser(2);
constexpr Quantiser kLevels6 = MakeQuantiser(6);
constexpr Quantiser kLevels32 = MakeQuantiser(32);

inline int32_t Dither(const Quantiser& q, int32_t v, int32_t threshold) {
    return q.level[static_cast<size_t>(v)] +
           (threshold < q.remainder[static_cast<size_t>(v)] ? 1 : 0);
}

inline int32_t Over(int32_t value, int32_t alpha, int32_t background) {
    // The shift is arithmetic, rounding towards minus infinity for a darker sample.
    return background +
           ((kAlphaFactor[static_cast<size_t>(alpha)] * (value - background) + 0x8000) >> 16);
}

// The checkerboard behind alpha: white cells and light-grey cells of 8 x 8 canvas pixels.
inline int32_t CellLevel(int32_t x, int32_t y) {
    return (((y >> 3) ^ (x >> 3)) & 1) != 0 ? 192 : 255;
}

// Green of 5-6-5 pixels from a 32-level value: entries 0-15 twice the entry, 16-19 twice the
// entry, 20-31 twice the entry plus one.
constexpr std::array<uint8_t, 32> kGreen6 = [] {
    std::array<uint8_t, 32> t{};
    for (int32_t i = 0; i < 32; ++i)
        t[static_cast<size_t>(i)] = static_cast<uint8_t>(i < 20 ? 2 * i : 2 * i + 1);
    return t;
}();

// One pixel as the writers see it: blue, green, red, and for sources that are grey levels
// (grey images, palette greys into one bit) the level itself, else -1.
struct Pixel {
    int32_t b, g, r, grey;
};

// ---------------------------------------------------------------------------------------------
// Sources: how one pixel is read from an image row.

inline int64_t SourceIndex(int64_t sourceX, int64_t step, int32_t i) {
    return (sourceX + static_cast<int64_t>(i) * step) >> 16;
}

struct BilevelSource {
    static Pixel Read(const uint8_t* row, int64_t s, int32_t, int32_t, const void*) {
        const int32_t v = ((row[s >> 3] >> (7 - (s & 7))) & 1) != 0 ? 255 : 0;
        return {v, v, v, v};
    }
};

struct PaletteColourSource {
    static Pixel Read(const uint8_t* row, int64_t s, int32_t, int32_t, const void* table) {
        const RGBQUAD& c = static_cast<const RGBQUAD*>(table)[row[s]];
        return {c.rgbBlue, c.rgbGreen, c.rgbRed, -1};
    }
};

struct PaletteGreySource {
    static Pixel Read(const uint8_t* row, int64_t s, int32_t, int32_t, const void* table) {
        const int32_t v = static_cast<const uint8_t*>(table)[row[s]];
        return {v, v, v, v};
    }
};

struct GreySource {
    static Pixel Read(const uint8_t* row, int64_t s, int32_t, int32_t, const void*) {
        const int32_t v = row[s];
        return {v, v, v, v};
    }
};

struct RgbSource {
    static Pixel Read(const uint8_t* row, int64_t s, int32_t, int32_t, const void*) {
        const uint8_t* p = row + 3 * s;
        return {p[0], p[1], p[2], -1};
    }
};

struct GreyAlphaSource {
    static Pixel Read(const uint8_t* row, int64_t s, int32_t x, int32_t y, const void*) {
        const uint8_t* p = row + 2 * s;
        const int32_t v = Over(p[0], p[1], CellLevel(x, y));
        return {v, v, v, v};
    }
};

struct RgbAlphaSource {
    static Pixel Read(const uint8_t* row, int64_t s, int32_t x, int32_t y, const void*) {
        const uint8_t* p = row + 4 * s;
        const int32_t cell = CellLevel(x, y);
        return {Over(p[0], p[3], cell), Over(p[1], p[3], cell), Over(p[2], p[3], cell), -1};
    }
};

// ---------------------------------------------------------------------------------------------
// Writers: how one pixel is stored into a DIB row of each depth.

inline void PutWord(uint8_t* row, int32_t column, int32_t value) {
    row[2 * column] = static_cast<uint8_t>(value);
    row[2 * column + 1] = static_cast<uint8_t>(value >> 8);
}

inline int32_t Cube8(const Pixel& p, int32_t t) {
    return 4 * Dither(kLevels2, p.b, t) + 2 * Dither(kLevels2, p.g, t) + Dither(kLevels2, p.r, t);
}

inline int32_t Cube216(const Pixel& p, int32_t t) {
    return 36 * Dither(kLevels6, p.b, t) + 6 * Dither(kLevels6, p.g, t) + Dither(kLevels6, p.r, t);
}

inline int32_t Rgb555(const Pixel& p, int32_t t) {
    return (Dither(kLevels32, p.r, t) << 10) | (Dither(kLevels32, p.g, t) << 5) |
           Dither(kLevels32, p.b, t);
}

struct Writer1 {
    static void Put(uint8_t* row, int32_t column, const Pixel& p, int32_t t) {
        const int32_t v = p.grey >= 0
                              ? p.grey
                              : Luminance(static_cast<uint8_t>(p.r), static_cast<uint8_t>(p.g),
                                          static_cast<uint8_t>(p.b));
        PutBit(row, column, t < v ? 1 : 0);
    }
};
struct Writer4 {
    static void Put(uint8_t* row, int32_t column, const Pixel& p, int32_t t) {
        PutNibble(row, column, Cube8(p, t));
    }
};
struct Writer8 {
    static void Put(uint8_t* row, int32_t column, const Pixel& p, int32_t t) {
        row[column] = static_cast<uint8_t>(Cube216(p, t));
    }
};
struct Writer16 {
    static void Put(uint8_t* row, int32_t column, const Pixel& p, int32_t t) {
        PutWord(row, column, Rgb555(p, t));
    }
};
struct Writer24 {
    static void Put(uint8_t* row, int32_t column, const Pixel& p, int32_t) {
        uint8_t* d = row + 3 * static_cast<int64_t>(column);
        d[0] = static_cast<uint8_t>(p.b);
        d[1] = static_cast<uint8_t>(p.g);
        d[2] = static_cast<uint8_t>(p.r);
    }
};

template <class Source, class Writer>
void DrawRow(uint8_t* dibRow, int32_t firstColumn, int32_t patternX, int32_t patternY,
             const uint8_t* imageRow, int64_t sourceX, int64_t step, int32_t count,
             const void* table) {
    const uint8_t* thresholds = OrderedDitherMatrix[patternY & 7];
    for (int32_t i = 0; i < count; ++i) {
        const int32_t x = patternX + i;
        const Pixel p = Source::Read(imageRow, SourceIndex(sourceX, step, i), x, patternY, table);
        Writer::Put(dibRow, firstColumn + i, p, thresholds[x & 7]);
    }
}

// The routines whose table values are no quantised colour: a bit, a nibble or a byte as it is.
template <typename Value>
void DrawIndexRow(uint8_t* dibRow, int32_t firstColumn, const uint8_t* imageRow, int64_t sourceX,
                  int64_t step, int32_t count, int32_t bits, Value value) {
    for (int32_t i = 0; i < count; ++i) {
        const int32_t v = value(imageRow, SourceIndex(sourceX, step, i));
        const int32_t column = firstColumn + i;
        if (bits == 1)
            PutBit(dibRow, column, v);
        else if (bits == 4)
            PutNibble(dibRow, column, v);
        else if (bits == 8)
            dibRow[column] = static_cast<uint8_t>(v);
        else
            PutWord(dibRow, column, v);
    }
}

inline int32_t SourceBit(const uint8_t* row, int64_t s) {
    return (row[s >> 3] >> (7 - (s & 7))) & 1;
}

void BilevelInto1(uint8_t* dibRow, int32_t firstColumn, int32_t, int32_t, const uint8_t* imageRow,
                  int64_t sourceX, int64_t step, int32_t count, const void*) {
    DrawIndexRow(dibRow, firstColumn, imageRow, sourceX, step, count, 1, SourceBit);
}

// Bilevel into 4 bits indexes the 16 greys, into 8 bits the 256 greys, into 16 bits 5-5-5.
void BilevelInto4(uint8_t* dibRow, int32_t firstColumn, int32_t, int32_t, const uint8_t* imageRow,
                  int64_t sourceX, int64_t step, int32_t count, const void*) {
    DrawIndexRow(dibRow, firstColumn, imageRow, sourceX, step, count, 4,
                 [](const uint8_t* row, int64_t s) { return SourceBit(row, s) * 15; });
}

void BilevelInto8(uint8_t* dibRow, int32_t firstColumn, int32_t, int32_t, const uint8_t* imageRow,
                  int64_t sourceX, int64_t step, int32_t count, const void*) {
    DrawIndexRow(dibRow, firstColumn, imageRow, sourceX, step, count, 8,
                 [](const uint8_t* row, int64_t s) { return SourceBit(row, s) * 255; });
}

void BilevelInto16(uint8_t* dibRow, int32_t firstColumn, int32_t, int32_t, const uint8_t* imageRow,
                   int64_t sourceX, int64_t step, int32_t count, const void*) {
    DrawIndexRow(dibRow, firstColumn, imageRow, sourceX, step, count, 16,
                 [](const uint8_t* row, int64_t s) { return SourceBit(row, s) * 0x7FFF; });
}

// Palette indexes and grey levels copied into an 8-bit DIB whose colour table is the palette or
// the grey ramp.
void ByteInto8(uint8_t* dibRow, int32_t firstColumn, int32_t, int32_t, const uint8_t* imageRow,
               int64_t sourceX, int64_t step, int32_t count, const void*) {
    DrawIndexRow(dibRow, firstColumn, imageRow, sourceX, step, count, 8,
                 [](const uint8_t* row, int64_t s) { return static_cast<int32_t>(row[s]); });
}

// The routine the view uses most: an 8-bit colour image shown in a 24-bit DIB. Each pixel moves
// as one word, read from the byte before it and stored over the first byte of the next pixel
// (which that pixel then writes); the pixels of source column 0, whose word would start before
// the row, and the last pixel, whose word would end past the run, go byte by byte. At 100 %
// the run is the source's own bytes in order, one copy.
void RgbInto24(uint8_t* dibRow, int32_t firstColumn, int32_t, int32_t, const uint8_t* imageRow,
               int64_t sourceX, int64_t step, int32_t count, const void*) {
    uint8_t* d = dibRow + 3 * static_cast<int64_t>(firstColumn);
    if (step == 0x10000 && count > 0) {
        std::memcpy(d, imageRow + 3 * (sourceX >> 16), 3 * static_cast<size_t>(count));
        return;
    }
    int64_t position = sourceX;
    int32_t i = 0;
    auto bytewise = [&] {
        const uint8_t* p = imageRow + 3 * (position >> 16);
        d[0] = p[0];
        d[1] = p[1];
        d[2] = p[2];
    };
    for (; i < count && position < 0x10000; ++i, d += 3, position += step)
        bytewise();
    for (; i < count - 1; ++i, d += 3, position += step) {
        uint32_t word;
        std::memcpy(&word, imageRow + 3 * (position >> 16) - 1, 4);
        word >>= 8;
        std::memcpy(d, &word, 4);
    }
    if (i < count)
        bytewise();
}

constexpr int32_t kAlphaLayouts = 12;

constexpr DrawRowKernelTable BuildKernels() {
    DrawRowKernelTable t{};
    const int32_t greyAlpha = PIXEL_GREY + kAlphaLayouts, rgbAlpha = PIXEL_RGB + kAlphaLayouts;
    t[0][PIXEL_BILEVEL] = BilevelInto1;
    t[0][PIXEL_PALETTE] = DrawRow<PaletteGreySource, Writer1>;
    t[0][PIXEL_GREY] = DrawRow<GreySource, Writer1>;
    t[0][PIXEL_RGB] = DrawRow<RgbSource, Writer1>;
    t[0][greyAlpha] = DrawRow<GreyAlphaSource, Writer1>;
    t[0][rgbAlpha] = DrawRow<RgbAlphaSource, Writer1>;
    t[1][PIXEL_BILEVEL] = BilevelInto4;
    t[1][PIXEL_PALETTE] = DrawRow<PaletteColourSource, Writer4>;
    t[1][PIXEL_GREY] = DrawRow<GreySource, Writer4>;
    t[1][PIXEL_RGB] = DrawRow<RgbSource, Writer4>;
    t[1][greyAlpha] = DrawRow<GreyAlphaSource, Writer4>;
    t[1][rgbAlpha] = DrawRow<RgbAlphaSource, Writer4>;
    t[2][PIXEL_BILEVEL] = BilevelInto8;
    t[2][PIXEL_PALETTE] = ByteInto8;
    t[2][PIXEL_GREY] = ByteInto8;
    t[2][PIXEL_RGB] = DrawRow<RgbSource, Writer8>;
    t[2][greyAlpha] = DrawRow<GreyAlphaSource, Writer8>;
    t[2][rgbAlpha] = DrawRow<RgbAlphaSource, Writer8>;
    t[3][PIXEL_BILEVEL] = BilevelInto16;
    t[3][PIXEL_PALETTE] = DrawRow<PaletteColourSource, Writer16>;
    t[3][PIXEL_GREY] = DrawRow<GreySource, Writer16>;
    t[3][PIXEL_RGB] = DrawRow<RgbSource, Writer16>;
    t[3][greyAlpha] = DrawRow<GreyAlphaSource, Writer16>;
    t[3][rgbAlpha] = DrawRow<RgbAlphaSource, Writer16>;
    t[4][PIXEL_BILEVEL] = DrawRow<BilevelSource, Writer24>;
    t[4][PIXEL_PALETTE] = DrawRow<PaletteColourSource, Writer24>;
    t[4][PIXEL_GREY] = DrawRow<GreySource, Writer24>;
    t[4][PIXEL_RGB] = RgbInto24;
    t[4][greyAlpha] = DrawRow<GreyAlphaSource, Writer24>;
    t[4][rgbAlpha] = DrawRow<RgbAlphaSource, Writer24>;
    return t;
}

// The locked header of a DIB whose header and rows lie inside its block, with its row bytes
// and row count; null otherwise (the block is left unlocked).
struct LockedDib {
    HGLOBAL block = nullptr;
    BITMAPINFOHEADER* header = nullptr;
    uint8_t* bits = nullptr;
    int64_t stride = 0;
    int32_t width = 0;
    int32_t height = 0;

    explicit LockedDib(HGLOBAL dib) : block(dib) {
        if (dib == nullptr)
            return;
        const SIZE_T size = GlobalSize(dib);
        auto* h = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
        if (h == nullptr)
            return;
        header = h;
        if (size < sizeof(BITMAPINFOHEADER) || !Usable(h, static_cast<int64_t>(size))) {
            Release();
            return;
        }
        bits = reinterpret_cast<uint8_t*>(h) + GetDibBitsOffset(h);
        stride = DibStride(h->biWidth, h->biBitCount);
        width = h->biWidth;
        height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    }
    ~LockedDib() { Release(); }
    LockedDib(const LockedDib&) = delete;
    LockedDib& operator=(const LockedDib&) = delete;

    static bool Usable(const BITMAPINFOHEADER* h, int64_t blockBytes) {
        if (h->biWidth <= 0 || h->biHeight == 0 || h->biHeight == INT32_MIN)
            return false;
        const int64_t size = GetPackedDibSize(h);
        return size > 0 && size <= blockBytes;
    }
    void Release() {
        if (header != nullptr)
            GlobalUnlock(block);
        header = nullptr;
    }
    // Row r counted from the top of the picture.
    uint8_t* Row(int32_t r) const {
        return header->biHeight > 0 ? bits + (height - 1 - static_cast<int64_t>(r)) * stride
                                    : bits + static_cast<int64_t>(r) * stride;
    }
};

constexpr int64_t kCacheLine = 64;
// Pixels drawn between two prefetches of the next row.
constexpr int64_t kPrefetchRun = 256;
// How far on the next row may lie for its prefetch.
constexpr int32_t kRowsAhead = 8;

// Asks for the cache lines of bytes [first, last) of a row ahead of their reading.
void PrefetchSpan(const uint8_t* row, int64_t first, int64_t last) {
    for (int64_t at = first; at < last; at += kCacheLine)
        __builtin_prefetch(row + at);
    if (first < last)
        __builtin_prefetch(row + last - 1);
}

// The 16.16 step that shows a source of n pixels at scaled pixels: truncating division, so the
// first scaled pixel shows source pixel 0; 0 for a scaled size of one pixel.
int64_t ScaleStep(int64_t n, int64_t scaled) {
    if (scaled <= n)
        return scaled - 1 > 0 ? ((n - 1) << 16) / (scaled - 1) : 0;
    return scaled > 0 ? (n << 16) / scaled : 0;
}

} // namespace

const DrawRowKernelTable DrawRowKernels = BuildKernels();

int32_t DrawDibDepthIndex(int32_t bitCount) {
    switch (bitCount) {
    case 1:
        return 0;
    case 4:
        return 1;
    case 8:
        return 2;
    case 16:
        return 3;
    case 24:
        return 4;
    case 32:
        return 5;
    }
    return -1;
}

int32_t DrawImageLayoutIndex(const CRasterImage* image) {
    if (image == nullptr || image->pixelFormat < 0 || image->pixelFormat > 11)
        return -1;
    return image->pixelFormat + (image->hasAlpha != 0 ? 12 : 0) +
           (image->bitsPerChannel == 16 ? 24 : 0);
}

uint32_t DrawImageIntoDib(HGLOBAL dib, POINT origin, SIZE size, RECT clip, CRasterImage* image,
                          const POINT* patternOrigin) {
    LockedDib target(dib);
    if (target.header == nullptr || image == nullptr)
        return ERROR_INVALID_PARAMETER;
    // Canvas coordinates run up to 16 x 30000 pixels; they are kept in 64 bits all the same.
    const int64_t x0 = std::max<int64_t>({origin.x, clip.left, 0});
    const int64_t y0 = std::max<int64_t>({origin.y, clip.top, 0});
    const int64_t dx = x0 - origin.x;
    const int64_t dy = y0 - origin.y;
    const int64_t n =
        std::min<int64_t>(target.width - dx, std::min<int64_t>(clip.right, size.cx) - x0);
    const int64_t m =
        std::min<int64_t>(target.height - dy, std::min<int64_t>(clip.bottom, size.cy) - y0);
    if (n < 1 || m < 1)
        return 0;

    const int32_t depth = DrawDibDepthIndex(target.header->biBitCount);
    const int32_t layout = DrawImageLayoutIndex(image);
    if (depth < 0 || layout < 0)
        return ERR_UNSUPPORTED;
    const DrawRowKernel kernel =
        DrawRowKernels[static_cast<size_t>(depth)][static_cast<size_t>(layout)];
    if (kernel == nullptr)
        return ERR_UNSUPPORTED;
    if (image->width < 1 || image->rowCount < 1 || image->width > MAX_IMAGE_SIDE ||
        image->rowCount > MAX_IMAGE_SIDE)
        return ERROR_INVALID_PARAMETER;

    // Palette indexes reach all 256 entries whatever the palette's length: the ones it does not
    // have are black.
    RGBQUAD colours[256] = {};
    uint8_t greys[256] = {};
    const void* table = nullptr;
    if (image->pixelFormat == PIXEL_PALETTE) {
        int32_t entries = 0;
        const RGBQUAD* palette = image->GetPalette(&entries);
        if (palette != nullptr)
            std::memcpy(colours, palette, sizeof(RGBQUAD) * std::clamp(entries, 0, 256));
        table = colours;
        if (target.header->biBitCount == 1) {
            for (int32_t i = 0; i < 256; ++i)
                greys[i] = static_cast<uint8_t>(
                    Luminance(colours[i].rgbRed, colours[i].rgbGreen, colours[i].rgbBlue));
            table = greys;
        }
    }

    const int64_t xstep = ScaleStep(image->width, size.cx);
    const int64_t ystep = ScaleStep(image->rowCount, size.cy);
    const int64_t sx = x0 * xstep;
    int64_t sy = y0 * ystep;
    const int32_t px = static_cast<int32_t>(patternOrigin != nullptr ? patternOrigin->x : x0);
    int32_t py = static_cast<int32_t>(patternOrigin != nullptr ? patternOrigin->y : y0);
    const int64_t pixelBits =
        int64_t{image->GetChannelCount() + (image->hasAlpha != 0 ? 1 : 0)} * image->bitsPerChannel;
    // Below a step of a cache line every line of the sampled span is read.
    const bool dense = ((xstep * pixelBits) >> 19) <= kCacheLine;
    // A picture whose rows do not all fit in memory is read where its window stands, each row
    // that lies outside it read from the swap file as far as the drawing samples it: moving the
    // window would read and write rows by the hundred megabytes for a few pixels of each.
    const bool paged = image->Paged();
    std::vector<uint8_t> scratch(paged ? static_cast<size_t>(image->rowBytes) : 0);
    const int64_t spanFrom = ((sx >> 16) * pixelBits) >> 3;
    const int64_t spanTo = ((((sx + (n - 1) * xstep) >> 16) + 1) * pixelBits + 7) >> 3;
    for (int64_t j = 0; j < m; ++j, sy += ystep, ++py) {
        const auto sourceRow =
            static_cast<int32_t>(std::min<int64_t>(sy >> 16, image->rowCount - 1));
        const auto nextRow = static_cast<int32_t>(
            j + 1 < m ? std::min<int64_t>((sy + ystep) >> 16, image->rowCount - 1) : sourceRow);
        // The lock reaches the next row's pointer too when it lies a few rows on.
        const bool ahead =
            !paged && dense && nextRow > sourceRow && nextRow - sourceRow < kRowsAhead;
        int32_t count = ahead ? nextRow - sourceRow + 1 : 1;
        const uint8_t* const* row = nullptr;
        const uint8_t* peeked = nullptr;
        if (paged) {
            peeked = image->PeekRow(sourceRow, spanFrom, spanTo, scratch.data());
            row = &peeked;
        } else {
            row = image->LockRows(sourceRow, &count, ROWLOCK_LOAD);
        }
        if (row == nullptr || *row == nullptr)
            return image->lastError != 0 ? image->lastError : ERR_GENERAL;
        const uint8_t* next =
            ahead && count > nextRow - sourceRow ? row[nextRow - sourceRow] : nullptr;
        uint8_t* out = target.Row(static_cast<int32_t>(dy + j));
        // A long row goes in pieces: while one piece is drawn, the memory of the next row's
        // matching piece is already on its way, so that the next row does not wait for it.
        for (int64_t c = 0; c < n; c += kPrefetchRun) {
            const int64_t run = std::min(kPrefetchRun, n - c);
            const int64_t position = sx + c * xstep;
            kernel(out, static_cast<int32_t>(dx + c), static_cast<int32_t>(px + c), py, *row,
                   position, xstep, static_cast<int32_t>(run), table);
            if (next != nullptr)
                PrefetchSpan(next, ((position >> 16) * pixelBits) >> 3,
                             ((((position + (run - 1) * xstep) >> 16) + 1) * pixelBits + 7) >> 3);
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// 24-bit conversions

namespace {

template <class Writer>
void ConvertRow(uint8_t* destination, const uint8_t* source, int32_t count, int32_t rowIndex,
                int32_t patternX, int32_t patternY) {
    const uint8_t* thresholds = OrderedDitherMatrix[(rowIndex + patternY) & 7];
    for (int32_t i = 0; i < count; ++i, source += 3) {
        const Pixel p = {source[0], source[1], source[2], -1};
        Writer::Put(destination, i, p, thresholds[(patternX + i) & 7]);
    }
}

void ConvertRow565(uint8_t* destination, const uint8_t* source, int32_t count, int32_t rowIndex,
                   int32_t patternX, int32_t patternY) {
    const uint8_t* thresholds = OrderedDitherMatrix[(rowIndex + patternY) & 7];
    for (int32_t i = 0; i < count; ++i, source += 3) {
        const int32_t t = thresholds[(patternX + i) & 7];
        const int32_t green = kGreen6[static_cast<size_t>(Dither(kLevels32, source[1], t))];
        PutWord(destination, i,
                (Dither(kLevels32, source[2], t) << 11) | (green << 5) |
                    Dither(kLevels32, source[0], t));
    }
}

void CopyRow24(uint8_t* destination, const uint8_t* source, int32_t count, int32_t, int32_t,
               int32_t) {
    std::memcpy(destination, source, 3 * static_cast<size_t>(count));
}

void ConvertRow32(uint8_t* destination, const uint8_t* source, int32_t count, int32_t, int32_t,
                  int32_t) {
    for (int32_t i = 0; i < count; ++i, source += 3, destination += 4) {
        destination[0] = source[0];
        destination[1] = source[1];
        destination[2] = source[2];
        destination[3] = 255;
    }
}

} // namespace

DibRowReader GetDibRowReader(const BITMAPINFOHEADER* header, int32_t sourceBits) {
    if (header == nullptr || sourceBits != 24)
        return nullptr;
    switch (header->biBitCount) {
    case 1:
        return ConvertRow<Writer1>;
    case 4:
        return ConvertRow<Writer4>;
    case 8:
        return ConvertRow<Writer8>;
    case 16:
        return header->biCompression == BI_RGB ? ConvertRow<Writer16> : ConvertRow565;
    case 24:
        return CopyRow24;
    case 32:
        return ConvertRow32;
    }
    return nullptr;
}

int ConvertDibFrom24Bit(BITMAPINFOHEADER* destination, const BITMAPINFOHEADER* source,
                        int32_t patternX, int32_t patternY) {
    if (destination == nullptr || source == nullptr || source->biBitCount != 24 ||
        destination->biWidth != source->biWidth || destination->biHeight != source->biHeight ||
        source->biWidth <= 0 || source->biHeight == 0)
        return 0;
    const DibRowReader reader = GetDibRowReader(destination, 24);
    const int64_t destinationOffset = GetDibBitsOffset(destination);
    const int64_t sourceOffset = GetDibBitsOffset(source);
    if (reader == nullptr || destinationOffset < 0 || sourceOffset < 0)
        return 0;
    if (destination->biBitCount == 16 && destination->biCompression == BI_BITFIELDS) {
        const uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
        std::memcpy(reinterpret_cast<uint8_t*>(destination) + destination->biSize, masks,
                    sizeof masks);
    }
    const int32_t width = source->biWidth;
    const int32_t height = source->biHeight < 0 ? -source->biHeight : source->biHeight;
    const int64_t destinationStride = DibStride(width, destination->biBitCount);
    const int64_t sourceStride = DibStride(width, 24);
    auto* out = reinterpret_cast<uint8_t*>(destination) + destinationOffset;
    const auto* in = reinterpret_cast<const uint8_t*>(source) + sourceOffset;
    for (int32_t r = 0; r < height; ++r)
        reader(out + r * destinationStride, in + r * sourceStride, width, r, patternX, patternY);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Moving a rectangle inside a DIB

int MoveDibRect(BITMAPINFOHEADER* header, int64_t blockBytes, int32_t destinationX,
                int32_t destinationY, int32_t sourceX, int32_t sourceY, int32_t width,
                int32_t height) {
    if (header == nullptr || blockBytes < static_cast<int64_t>(sizeof(BITMAPINFOHEADER)) ||
        !LockedDib::Usable(header, blockBytes))
        return 0;
    const int32_t bits = header->biBitCount;
    if (DrawDibDepthIndex(bits) < 0)
        return 0;
    const int64_t dibWidth = header->biWidth;
    const int64_t dibHeight = header->biHeight < 0 ? -int64_t{header->biHeight} : header->biHeight;
    const int64_t tx = std::max(destinationX, 0), ty = std::max(destinationY, 0);
    const int64_t fx = std::max(sourceX, 0), fy = std::max(sourceY, 0);
    const int64_t w = std::min<int64_t>({width, dibWidth - tx, dibWidth - fx});
    const int64_t h = std::min<int64_t>({height, dibHeight - ty, dibHeight - fy});
    if (w < 1 || h < 1)
        return 0;

    uint8_t* bitsStart = reinterpret_cast<uint8_t*>(header) + GetDibBitsOffset(header);
    const int64_t stride = DibStride(dibWidth, bits);
    auto row = [&](int64_t r) {
        return header->biHeight > 0 ? bitsStart + (dibHeight - 1 - r) * stride
                                    : bitsStart + r * stride;
    };
    auto moveRow = [&](int64_t r) {
        uint8_t* to = row(ty + r);
        const uint8_t* from = row(fy + r);
        if (bits >= 8) {
            const int64_t bytes = bits / 8;
            std::memmove(to + tx * bytes, from + fx * bytes, static_cast<size_t>(w * bytes));
            return;
        }
        // Sub-byte pixels one at a time, in the direction that reads each before it is written.
        const bool forward = fx >= tx || from != to;
        for (int64_t k = 0; k < w; ++k) {
            const int64_t i = forward ? k : w - 1 - k;
            const auto s = static_cast<int32_t>(fx + i);
            const auto d = static_cast<int32_t>(tx + i);
            if (bits == 1)
                PutBit(to, d, GetBit(from, s));
            else
                PutNibble(to, d, GetNibble(from, s));
        }
    };
    if (fy < ty) {
        for (int64_t r = h - 1; r >= 0; --r)
            moveRow(r);
    } else {
        for (int64_t r = 0; r < h; ++r)
            moveRow(r);
    }
    return 1;
}
