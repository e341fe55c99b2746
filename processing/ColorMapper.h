// Reduction of 24-bit rows to the indexes of a palette of up to 256 colours, by nearest colour or
// by Floyd-Steinberg error diffusion in serpentine order. The nearest-colour search is the
// costly step, so each mapper remembers the index found for every colour at 7 bits per channel.
#pragma once

#include "core/RasterImage.h"
#include "platform/win32/WinTypes.h"

#include <cstdint>

struct ColorMapper;
using ColorMapRowFn = void (*)(ColorMapper* mapper, uint8_t* destination, const uint8_t* source);

// A caller-owned record: InitColorMapper; set palette and count; BeginColorMapping (or
// PrepareColorMapper); MapColorRows top to bottom; ResetColorMapper; then a new palette and
// another preparation, or FreeColorMapper.
struct ColorMapper {
    const RGBQUAD* palette; // the target palette (blue, green, red, reserved), set by the caller
    int32_t count;          // palette entries, 1..256, set by the caller
    int32_t width;          // pixels per row, set by PrepareColorMapper
    int32_t row;            // rows mapped so far; its parity chooses the diffusion direction
    uint32_t* filled;       // 2^21 bits: cache entry i is valid
    uint8_t* cache;         // 2^21 palette indexes, one per 7-bit-per-channel colour
    int32_t* tables;        // the clamp and error-limit tables; null without dithering
    int32_t* errors;      // (width + 2) x (blue, green, red) diffused errors; null unless dithering
    int32_t* clamp;       // clamp[v], v = -256..511, into 0..255
    int32_t* errorLimit;  // errorLimit[e], e = -255..255
    ColorMapRowFn mapRow; // the chosen row routine
};

// dither: in, non-zero asks for error diffusion; out, whether it is on.
[[nodiscard]] int InitColorMapper(ColorMapper* mapper, int* dither);
[[nodiscard]] int BeginColorMapping(ColorMapper* mapper, const CRasterImage* image, int* dither);
[[nodiscard]] int PrepareColorMapper(ColorMapper* mapper, int width, int* dither);
[[nodiscard]] int MapColorRows(ColorMapper* mapper, uint8_t* const* destinationRows,
                               const uint8_t* const* sourceRows, int rowCount);
void ResetColorMapper(ColorMapper* mapper, int clearCache);
void FreeColorMapper(ColorMapper* mapper);
