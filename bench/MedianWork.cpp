/*
 * Prepares grey input for median benchmarks and spot-checks a filtered picture against a direct
 * selection over each sampled pixel's window. The check rebuilds the window from the source, lets
 * SelectMedianEntry choose, and compares the chosen pixel with ours.
 */
#include "MedianWork.h"

#include "ReferenceRun.h"

#include "core/LumaTables.h"
#include "processing/PixelFormatConvert.h"
#include "processing/RankFilters.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

Image Grey(CRasterImage* picture) {
    Image grey(CreateRasterImage(0));
    grey->pixelFormat = PIXEL_GREY;
    if (int code = ConvertPixelFormat(grey.get(), picture, nullptr, nullptr))
        ReferenceRun::Fail("grey conversion: error " + std::to_string(code));
    return grey;
}

int64_t CountUnlikeTheSelection(CRasterImage* source, CRasterImage* ours, int32_t radius,
                                int32_t edge) {
    int64_t wrong = 0;
    const int32_t width = source->width, height = source->rowCount;
    const int bytes = source->pixelFormat == PIXEL_GREY ? 1 : 3;
    std::vector<MedianEntry> entries;
    // i counts pixels in scan order: at width 1000, i = 1994 is x 994, y 1. It is 64-bit so that
    // width times height cannot overflow.
    for (int64_t i = 0; i < int64_t(width) * height; i += 997) {
        const int32_t x = int32_t(i % width), y = int32_t(i / width);
        if (x < edge || y < edge || x >= width - edge || y >= height - edge)
            continue;
        entries.clear();
        for (int32_t wy = std::max(0, y - radius); wy <= std::min(height - 1, y + radius); ++wy) {
            const uint8_t* row = Row(source, wy);
            for (int32_t wx = std::max(0, x - radius); wx <= std::min(width - 1, x + radius);
                 ++wx) {
                const uint8_t* p = row + wx * bytes;
                // Entries point into the source rows, which must stay in place until the
                // comparison below.
                entries.push_back({p, bytes == 1 ? p[0] : Luminance(p[2], p[1], p[0])});
            }
        }
        const int32_t m = SelectMedianEntry(entries.data(), int32_t(entries.size()));
        // Compares pixel bytes, so a different colour of equal luminance counts as wrong.
        wrong += std::memcmp(Row(ours, y) + x * bytes, entries[m].pixel, bytes) != 0;
    }
    return wrong;
}

} // namespace bench
