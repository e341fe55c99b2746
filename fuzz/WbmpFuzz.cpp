// The WBMP reader on arbitrary bytes; what it reads is written back, so the writer sees
// every size the reader accepts.
#include "core/RasterImage.h"
#include "formats/wbmp/WbmpCodec.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzSwapStorage();
    if (size < 1)
        return 0;
    // The first byte picks the pixel format asked for.
    const uint8_t selector = data[0];
    const FuzzRequest request = {(selector & 1) ? PIXEL_RGB : PIXEL_ANY, 0, 8};
    FuzzLoadAndSave(data + 1, size - 1, request, LoadWbmpImage, SaveWbmpImage, nullptr);
    return 0;
}
