// The Sun raster reader on arbitrary bytes; what it reads is written back, plain or run-length
// encoded, so the writer sees every layout the reader delivers.
#include "core/RasterImage.h"
#include "formats/SaveOptions.h"
#include "formats/sun/SunRasterCodec.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzSwapStorage();
    if (size < 1)
        return 0;
    // The first byte picks the pixel format and alpha asked for and the encoding written back.
    const uint8_t selector = data[0];
    const FuzzRequest request = {(selector & 1) ? PIXEL_RGB : PIXEL_ANY, (selector & 2) ? 1 : 0, 8};
    const SunSaveOptions options = {(selector & 4) ? 1 : 0};
    FuzzLoadAndSave(data + 1, size - 1, request, LoadSunRasterImage, SaveSunRasterImage, &options);
    return 0;
}
