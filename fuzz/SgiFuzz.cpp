// The SGI reader on arbitrary bytes; what it reads is written back, verbatim or run-length
// encoded, so the writer sees every layout the reader delivers.
#include "core/RasterImage.h"
#include "formats/SaveOptions.h"
#include "formats/sgi/SgiCodec.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzSwapStorage();
    if (size < 1)
        return 0;
    // Run-length rows may all share one short encoded row, so a few bytes can rightly describe
    // an image of the largest size; such images only slow the search down.
    if (size > 10 && static_cast<uint32_t>(data[7] << 8 | data[8]) *
                             static_cast<uint32_t>(data[9] << 8 | data[10]) >
                         (1u << 20))
        return 0;
    // The first byte picks the pixel format, alpha and depth asked for and the storage written
    // back.
    const uint8_t selector = data[0];
    const FuzzRequest request = {(selector & 1) ? PIXEL_RGB : PIXEL_ANY, (selector & 2) ? 1 : 0,
                                 (selector & 4) ? 16 : 8};
    const SgiSaveOptions options = {(selector & 8) ? 1 : 0};
    FuzzLoadAndSave(data + 1, size - 1, request, LoadSgiImage, SaveSgiImage, &options);
    return 0;
}
