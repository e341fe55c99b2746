// The PNM reader on arbitrary bytes; what it reads is written back, plain or raw, so the writer
// sees every layout the reader delivers.
#include "core/RasterImage.h"
#include "formats/pnm/PnmCodec.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzSwapStorage();
    if (size < 1)
        return 0;
    // The first byte picks the pixel format and depth asked for and the form written back.
    const uint8_t selector = data[0];
    const FuzzRequest request = {(selector & 1) ? PIXEL_RGB : PIXEL_ANY, 0,
                                 (selector & 2) ? 16 : 8};
    const PnmSaveOptions options = {(selector & 4) ? 1 : 0};
    FuzzLoadAndSave(data + 1, size - 1, request, LoadPnmImage, SavePnmImage, &options);
    return 0;
}
