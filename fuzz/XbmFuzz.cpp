// The XBM reader on arbitrary text; what it reads is written back, so the writer sees every
// size the reader accepts.
#include "core/CharClass.h"
#include "core/RasterImage.h"
#include "formats/xbm/XbmCodec.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzSwapStorage();
    static bool tables = (InitCharClassTable(), true);
    (void)tables;
    if (size < 1)
        return 0;
    // The first byte picks the pixel format asked for and the value size written back.
    const uint8_t selector = data[0];
    const FuzzRequest request = {(selector & 1) ? PIXEL_RGB : PIXEL_ANY, 0, 8};
    const XbmSaveOptions options = {(selector & 2) ? 0 : 1};
    FuzzLoadAndSave(data + 1, size - 1, request, LoadXbmImage, SaveXbmImage, &options);
    return 0;
}
