// The Dcx reader on arbitrary bytes; what it reads is written back as PCX, so the writer sees
// every image the reader delivers.
#include "core/RasterImage.h"
#include "formats/pcx/PcxCodec.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzSwapStorage();
    if (size < 1)
        return 0;
    // The first byte picks the pixel format asked for, and which pages.
    const uint8_t selector = data[0];
    const bool directoryPages = (selector & 2) != 0;
    const FuzzRequest request = {(selector & 1) ? PIXEL_RGB : PIXEL_ANY, 0, 8,
                                 directoryPages ? LOADFLAG_PAGES_IF_NO_INDEX : 0,
                                 directoryPages ? -1 : selector >> 2};
    FuzzLoadAndSave(data + 1, size - 1, request, LoadDcxImage, SavePcxImage, nullptr);
    return 0;
}
