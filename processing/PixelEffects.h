// Point and cell effects: added noise, random displacement of pixels, mosaic cells of their
// average colour and solarisation above a threshold.
#pragma once

#include "core/Algorithms.h"
#include "processing/FilterDriver.h"

#include <cstdint>

struct AddNoiseParams {
    int32_t amount;           // percent
    int32_t reserved;         // not read
    int32_t monochrome;       // non-zero: one value for all colour channels of a pixel
    RandomSequence* sequence; // of the call; callers pass null
};

// The noise and the displacement draw from a sequence seeded with the system tick count. The
// Seeded forms take the seed instead, so that a result can be made again.
[[nodiscard]] int AddNoise(CRasterImage* destination, const CRasterImage* source, int flags,
                           const void* params, CProgressSink* progress);
[[nodiscard]] int AddNoiseSeeded(CRasterImage* destination, const CRasterImage* source, int flags,
                                 const void* params, CProgressSink* progress, uint32_t seed);
// params: one int32, the greatest displacement d in each direction.
[[nodiscard]] int ApplyRandomEffect(CRasterImage* destination, const CRasterImage* source,
                                    int flags, const void* params, CProgressSink* progress);
[[nodiscard]] int ApplyRandomEffectSeeded(CRasterImage* destination, const CRasterImage* source,
                                          int flags, const void* params, CProgressSink* progress,
                                          uint32_t seed);
// params: one int32, the cell size (2 at least).
[[nodiscard]] int ApplyMosaic(CRasterImage* destination, const CRasterImage* source, int flags,
                              const void* params, CProgressSink* progress);
// params: one int32, the threshold above which pixels are inverted.
[[nodiscard]] int Solarize(CRasterImage* destination, const CRasterImage* source, int flags,
                           const void* params, CProgressSink* progress);
