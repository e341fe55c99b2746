// The MSP reader on arbitrary bytes (versions 1 and 2); what it reads is written back, so the
// writer sees every size the reader accepts.
#include "core/MemoryByteStream.h"
#include "core/RasterImage.h"
#include "formats/msp/MspCodec.h"
#include "fuzz/FuzzSupport.h"
#include "platform/win32/Win32.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzSwapStorage();
    if (size < 1 || size > UINT32_MAX)
        return 0;
    // The first byte picks the pixel format asked for.
    const uint8_t selector = data[0];
    CMemoryByteStream input;
    if (!OpenFuzzInput(input, data + 1, size - 1))
        return 0;
    std::unique_ptr<CRasterImage> image(CreateRasterImage(0));
    if (!image)
        return 0;
    image->pixelFormat = (selector & 1) ? PIXEL_RGB : PIXEL_ANY;
    if (LoadMspImage(image.get(), &input, nullptr) != 0)
        return 0;
    CMemoryByteStream output;
    if (!output.Open("out", GENERIC_READ | GENERIC_WRITE))
        return 0;
    SaveMspImage(&output, image.get(), nullptr, nullptr);
    return 0;
}
