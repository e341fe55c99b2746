// The Utah RLE reader on arbitrary bytes; what it reads is written back, so the writer sees
// every size and layout the reader accepts.
#include "core/RasterImage.h"
#include "formats/rle/UtahRleCodec.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzSwapStorage();
    if (size < 1)
        return 0;
    // The first byte picks the request: bit 0 RGB, bit 1 alpha welcome.
    const uint8_t selector = data[0];
    // A few bytes of instructions may rightly cover a picture of 30000 x 30000 pixels with
    // background (skipped lines); filling such pictures costs seconds each and teaches the
    // fuzzer nothing, so pictures above 4 million pixels are passed over.
    if (size >= 11 &&
        static_cast<uint64_t>(data[7] | data[8] << 8) * (data[9] | data[10] << 8) > (4u << 20))
        return 0;
    const FuzzRequest request = {(selector & 1) ? PIXEL_RGB : PIXEL_ANY, (selector & 2) ? 1 : 0, 8};
    FuzzLoadAndSave(data + 1, size - 1, request, LoadUtahRleImage, SaveUtahRleImage, nullptr);
    return 0;
}
