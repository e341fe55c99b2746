// The IFF reader on arbitrary bytes, asked for its own format or for RGB with alpha.
#include "core/RasterImage.h"
#include "formats/iff/IffCodec.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzSwapStorage();
    if (size < 1)
        return 0;
    // The first byte picks the pixel format and alpha asked for.
    const uint8_t selector = data[0];
    const FuzzRequest request = {(selector & 1) ? PIXEL_RGB : PIXEL_ANY, (selector & 2) ? 1 : 0, 8};
    FuzzLoadAndSave(data + 1, size - 1, request, LoadIffImage, nullptr, nullptr);
    return 0;
}
