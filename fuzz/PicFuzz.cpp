// The Softimage PIC reader on arbitrary bytes; what it reads is written back, so the writer sees
// every size the reader accepts, with and without alpha.
#include "core/RasterImage.h"
#include "formats/pic/PicCodec.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzSwapStorage();
    if (size < 1)
        return 0;
    // The first byte says whether alpha is asked for.
    const uint8_t selector = data[0];
    const FuzzRequest request = {PIXEL_ANY, (selector & 1) ? 1 : 0, 8};
    FuzzLoadAndSave(data + 1, size - 1, request, LoadPicImage, SavePicImage, nullptr);
    return 0;
}
