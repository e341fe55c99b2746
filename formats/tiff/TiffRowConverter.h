// The row converters of the TIFF reader: decoded TIFF samples (host order) into one image row of
// the pixel format the page delivers.
#pragma once

#include "platform/win32/WinTypes.h"

#include <cstdint>

struct TiffConvertParams;

// Converts count pixels of a decoded block into row from pixel column on. Contiguous samples
// come through planes[0], samplesPerPixel apart; separate planes through planes[channel].
typedef void (*TiffRowConverter)(uint8_t* row, int32_t column, int32_t count,
                                 const uint8_t* const* planes, const TiffConvertParams* params,
                                 int planar);

constexpr int32_t TIFF_ALPHA_NONE = 0;
constexpr int32_t TIFF_ALPHA_ASSOCIATED = 1; // colours premultiplied by alpha
constexpr int32_t TIFF_ALPHA_UNASSOCIATED = 2;

struct TiffConvertParams {
    uint16_t samplesPerPixel; // the stride between pixels of a contiguous block, in samples
    uint16_t extraSamples;
    int32_t alphaMode;      // TIFF_ALPHA_
    const RGBQUAD* palette; // 2^bits entries for palette files
    int32_t invert;         // WhiteIsZero: grey samples are inverted
    TiffRowConverter converter;
};

// The sample families the converters read.
enum TiffSampleFamily : int32_t {
    TIFF_FAMILY_GREY,    // sample 0; also LogL read as 8 bits
    TIFF_FAMILY_PALETTE, // sample 0 indexes the palette
    TIFF_FAMILY_RGB,     // samples 0-2; also LogLuv read as 8-bit RGB
    TIFF_FAMILY_CMYK,    // samples 0-3 as ink amounts
};

struct TiffConverterChoice {
    TiffSampleFamily family;
    int32_t bits;        // of the file's samples as decoded: 1, 2, 4, 8 or 16
    int32_t planar;      // separate planes
    int32_t pixelFormat; // delivered: PIXEL_GREY, PIXEL_PALETTE, PIXEL_RGB or PIXEL_CMYK
    int32_t outputBits;  // 8, or 16 for 16-bit files asked for 16 bits
    int32_t outputAlpha; // the delivered pixels carry alpha (the first extra sample)
    int32_t associated;  // that alpha is premultiplied
};

// The specialised converter for a page, or null when no converter delivers that combination.
TiffRowConverter ChooseTiffRowConverter(const TiffConverterChoice& choice);

// A premultiplied 8-bit value with its alpha made straight again, clamped to 255:
// (v x T(a) + 32768) / 65536 with T(a) = round(255 x 65536 / a) and T(0) = 0.
uint8_t UnpremultiplyTiff8(uint32_t value, uint32_t alpha);
