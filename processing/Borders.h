// A frame of a solid colour around or over a picture, and a picture on a canvas with a hard or
// soft shadow to its lower right.
#pragma once

#include "core/ProgressSink.h"
#include "core/RasterImage.h"
#include "processing/ColorValue.h"

#include <cstdint>

struct BorderSettings {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
    int32_t style; // 0: over the picture's edges, same size; otherwise the canvas grows
    ColorValue colour;
};

struct DropShadowSettings {
    ColorValue shadow;
    ColorValue background;
    int32_t offset; // distance of the shadow, and the canvas' growth at the right and bottom
    int32_t soft;   // non-zero: blurred (grey and RGB images only)
};

// Makes the uncreated destination the source with a border. With inner, the picture's area is
// filled with inner's shadow colour instead of the picture. 0 or an error code.
[[nodiscard]] int AddImageBorder(CRasterImage* destination, const CRasterImage* source,
                                 const BorderSettings* border, const DropShadowSettings* inner,
                                 CProgressSink* sink);
// Makes the uncreated destination the picture at the top left of a canvas grown by the offset,
// with the shadow below and to the right. 0 or an error code.
[[nodiscard]] int AddDropShadow(CRasterImage* destination, const CRasterImage* source,
                                const DropShadowSettings* shadow, CProgressSink* sink);
