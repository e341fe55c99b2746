#include "processing/ColorMapper.h"

#include "core/ErrorCodes.h"
#include "platform/win32/WinError.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kCacheCells = size_t{1} << 21;
constexpr size_t kFilledWords = kCacheCells / 32;
constexpr int kTableEntries = 1280;

// d^2 for d = -255..255, at index d + 255; the same for every mapper.
constexpr std::array<int32_t, 511> kSquares = [] {
    std::array<int32_t, 511> table{};
    for (int d = -255; d <= 255; ++d)
        table[d + 255] = d * d;
    return table;
}();

inline int32_t Square(int32_t d) {
    return kSquares[d + 255];
}

[[nodiscard]] inline uint32_t CacheIndex(int32_t red, int32_t green, int32_t blue) {
    return static_cast<uint32_t>((red >> 1) << 14 | (green >> 1) << 7 | (blue >> 1));
}

// The nearest entry, scanning from the last down so that, among entries at equal distance, the
// highest index wins; an exact match ends the scan.
uint8_t SearchPalette(const ColorMapper* mapper, int32_t red, int32_t green, int32_t blue) {
    int32_t best = 0;
    int32_t bestDistance = INT32_MAX;
    for (int32_t i = mapper->count - 1; i >= 0; --i) {
        const RGBQUAD& e = mapper->palette[i];
        const int32_t distance =
            Square(green - e.rgbGreen) + Square(red - e.rgbRed) + Square(blue - e.rgbBlue);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
            if (distance == 0)
                break;
        }
    }
    return static_cast<uint8_t>(best);
}

// The cached index of the cell of a colour, searched for with searchColour on a miss.
inline uint8_t CachedIndex(ColorMapper* mapper, uint32_t cell, int32_t red, int32_t green,
                           int32_t blue) {
    uint32_t& word = mapper->filled[cell >> 5];
    const uint32_t bit = uint32_t{1} << (cell & 31);
    if ((word & bit) == 0) {
        mapper->cache[cell] = SearchPalette(mapper, red, green, blue);
        word |= bit;
    }
    return mapper->cache[cell];
}

void MapNearestRow(ColorMapper* mapper, uint8_t* destination, const uint8_t* source) {
    for (int32_t x = 0; x < mapper->width; ++x, source += 3) {
        // The search uses the colour with its lowest bits cleared, so that the result depends
        // only on the cache cell and not on which colour of the cell came first.
        const int32_t blue = source[0] & 0xFE, green = source[1] & 0xFE, red = source[2] & 0xFE;
        destination[x] = CachedIndex(mapper, CacheIndex(red, green, blue), red, green, blue);
    }
}

void MapDiffusedRow(ColorMapper* mapper, uint8_t* destination, const uint8_t* source) {
    const int32_t width = mapper->width;
    if (width <= 0)
        return;
    const int32_t direction = (mapper->row & 1) == 0 ? 1 : -1;
    int32_t x = direction > 0 ? 0 : width - 1;
    const int32_t* clamp = mapper->clamp;
    const int32_t* limit = mapper->errorLimit;
    int32_t* errors = mapper->errors; // column c at entry c + 1
    int32_t carry[3] = {0, 0, 0};     // 7 x the previous pixel's error
    int32_t pending[3] = {0, 0, 0};   // 1 x two back + 5 x the previous pixel's error
    int32_t previous[3] = {0, 0, 0};  // the previous pixel's error
    for (int32_t n = 0; n < width; ++n, x += direction) {
        const uint8_t* in = source + static_cast<ptrdiff_t>(x) * 3;
        int32_t* below = errors + static_cast<ptrdiff_t>(x + 1) * 3;
        int32_t value[3];
        for (int c = 0; c < 3; ++c)
            value[c] = clamp[in[c] + limit[(below[c] + carry[c] + 8) >> 4]];
        const uint8_t index = CachedIndex(mapper, CacheIndex(value[2], value[1], value[0]),
                                          value[2], value[1], value[0]);
        destination[x] = index;
        const RGBQUAD& entry = mapper->palette[index];
        const int32_t chosen[3] = {entry.rgbBlue, entry.rgbGreen, entry.rgbRed};
        int32_t* behind = errors + static_cast<ptrdiff_t>(x + 1 - direction) * 3;
        for (int c = 0; c < 3; ++c) {
            const int32_t e = value[c] - chosen[c];
            behind[c] = pending[c] + 3 * e;
            pending[c] = previous[c] + 5 * e;
            previous[c] = e;
            carry[c] = 7 * e;
        }
    }
    // The last pixel's column: 1 x the error before it + 5 x its own.
    int32_t* last = errors + static_cast<ptrdiff_t>(x - direction + 1) * 3;
    for (int c = 0; c < 3; ++c)
        last[c] = pending[c];
}

void FillTables(int32_t* tables) {
    int32_t* clamp = tables + 256;
    for (int v = -256; v < 512; ++v)
        clamp[v] = v < 0 ? 0 : v > 255 ? 255 : v;
    int32_t* limit = tables + 1024;
    for (int e = 0; e <= 255; ++e) {
        // Small errors pass; larger ones are halved above 16 and held at 32, so that diffusion
        // does not smear colour over edges.
        const int32_t l = e < 16 ? e : e < 48 ? 16 + (e - 16) / 2 : 32;
        limit[e] = l;
        limit[-e] = -l;
    }
}

} // namespace

int InitColorMapper(ColorMapper* mapper, int* dither) {
    if (mapper == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::memset(mapper, 0, sizeof(*mapper));
    mapper->cache = static_cast<uint8_t*>(std::malloc(kCacheCells));
    mapper->filled = static_cast<uint32_t*>(std::calloc(kFilledWords, sizeof(uint32_t)));
    if (mapper->cache == nullptr || mapper->filled == nullptr) {
        std::free(mapper->cache);
        std::free(mapper->filled);
        mapper->cache = nullptr;
        mapper->filled = nullptr;
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (dither != nullptr && *dither != 0) {
        mapper->tables = static_cast<int32_t*>(std::malloc(kTableEntries * sizeof(int32_t)));
        if (mapper->tables == nullptr) {
            *dither = 0;
        } else {
            FillTables(mapper->tables);
            mapper->clamp = mapper->tables + 256;
            mapper->errorLimit = mapper->tables + 1024;
        }
    }
    return 0;
}

int BeginColorMapping(ColorMapper* mapper, const CRasterImage* image, int* dither) {
    if (image == nullptr || image->pixelFormat != PIXEL_RGB || image->bitsPerChannel != 8 ||
        image->hasAlpha)
        return static_cast<int>(ERR_UNSUPPORTED);
    return PrepareColorMapper(mapper, image->GetSelection().width, dither);
}

int PrepareColorMapper(ColorMapper* mapper, int width, int* dither) {
    // A count above 256 cannot be written as a byte index, and a negative width has no row.
    if (mapper == nullptr || mapper->palette == nullptr || mapper->count < 1 ||
        mapper->count > 256 || width < 0)
        return ERROR_INVALID_PARAMETER;
    if (mapper->cache == nullptr || mapper->filled == nullptr)
        return ERROR_NOT_READY;
    mapper->width = width;
    bool diffuse = false;
    if (dither != nullptr && *dither != 0 && mapper->tables != nullptr) {
        mapper->errors = static_cast<int32_t*>(std::calloc(static_cast<size_t>(width) + 2, 12));
        diffuse = mapper->errors != nullptr;
    }
    if (dither != nullptr)
        *dither = diffuse ? 1 : 0;
    mapper->mapRow = diffuse ? MapDiffusedRow : MapNearestRow;
    return 0;
}

int MapColorRows(ColorMapper* mapper, uint8_t* const* destinationRows,
                 const uint8_t* const* sourceRows, int rowCount) {
    if (mapper == nullptr || mapper->mapRow == nullptr)
        return ERROR_NOT_READY;
    for (int i = 0; i < rowCount; ++i) {
        mapper->mapRow(mapper, destinationRows[i], sourceRows[i]);
        ++mapper->row;
    }
    return 0;
}

void ResetColorMapper(ColorMapper* mapper, int clearCache) {
    if (mapper == nullptr)
        return;
    std::free(mapper->errors);
    mapper->errors = nullptr;
    mapper->mapRow = nullptr;
    if (clearCache != 0 && mapper->filled != nullptr)
        std::memset(mapper->filled, 0, kFilledWords * sizeof(uint32_t));
}

void FreeColorMapper(ColorMapper* mapper) {
    if (mapper == nullptr)
        return;
    std::free(mapper->cache);
    std::free(mapper->filled);
    std::free(mapper->tables);
    std::free(mapper->errors);
    mapper->cache = nullptr;
    mapper->filled = nullptr;
    mapper->tables = nullptr;
    mapper->errors = nullptr;
    mapper->clamp = nullptr;
    mapper->errorLimit = nullptr;
    mapper->mapRow = nullptr;
}
