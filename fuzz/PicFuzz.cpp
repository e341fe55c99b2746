// The Softimage PIC reader on arbitrary bytes; what it reads is written back, so the writer sees
// every size the reader accepts, with and without alpha.
#include "core/MemoryByteStream.h"
#include "core/RasterImage.h"
#include "formats/pic/PicCodec.h"
#include "fuzz/FuzzSupport.h"
#include "platform/win32/Win32.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzSwapStorage();
    if (size < 1 || size > UINT32_MAX)
        return 0;
    // The first byte says whether alpha is asked for.
    const uint8_t selector = data[0];
    CMemoryByteStream input;
    if (!input.Open("pic", GENERIC_READ | GENERIC_WRITE) ||
        !input.Write(data + 1, static_cast<uint32_t>(size - 1)) || !input.Open("pic", GENERIC_READ))
        return 0;
    std::unique_ptr<CRasterImage> image(CreateRasterImage(0));
    if (!image)
        return 0;
    image->pixelFormat = PIXEL_ANY;
    image->hasAlpha = (selector & 1) ? 1 : 0;
    if (LoadPicImage(image.get(), &input, nullptr) != 0)
        return 0;
    CMemoryByteStream output;
    if (!output.Open("out", GENERIC_READ | GENERIC_WRITE))
        return 0;
    SavePicImage(&output, image.get(), nullptr, nullptr);
    return 0;
}
