/*
 * Applies adjustment kernels to palette entries in place, or row by row to a whole image through
 * RunImageOperation, passing the tables on unchanged.
 */
#include "processing/AdjustSupport.h"

#include <algorithm>

void TransformPaletteEntries(CRasterImage* destination, const CRasterImage* source,
                             AdjustRowFn rgbKernel, const void* tables) {
    int32_t count = 0;
    RGBQUAD* entries = destination->GetPalette(&count);
    if (entries == nullptr)
        return;
    // A source without a palette gives 0, so nothing is changed.
    count = std::min(count, source->palette != nullptr ? source->paletteEntries : 0);
    for (int32_t i = 0; i < count; ++i) {
        // An entry starts with blue, green and red, so it serves as a one-pixel row, both read and
        // written.
        uint8_t* entry = reinterpret_cast<uint8_t*>(&entries[i]);
        rgbKernel(entry, entry, 1, tables);
    }
}

uint32_t RunAdjustRows(CRasterImage* destination, const CRasterImage* source, CProgressSink* sink,
                       AdjustRowFn kernel, const void* tables) {
    return RunImageOperation(destination, source, sink,
                             [&](uint8_t* target, const uint8_t* row, int32_t width) {
                                 kernel(target, row, width, tables);
                             });
}
