// The IFF reader on arbitrary bytes, asked for its own format or for RGB with alpha.
#include "core/MemoryByteStream.h"
#include "core/RasterImage.h"
#include "formats/iff/IffCodec.h"
#include "fuzz/FuzzSupport.h"
#include "platform/win32/Win32.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzSwapStorage();
    if (size < 1 || size > UINT32_MAX)
        return 0;
    // The first byte picks the pixel format and alpha asked for.
    const uint8_t selector = data[0];
    CMemoryByteStream input;
    if (!input.Open("iff", GENERIC_READ | GENERIC_WRITE) ||
        !input.Write(data + 1, static_cast<uint32_t>(size - 1)) || !input.Open("iff", GENERIC_READ))
        return 0;
    std::unique_ptr<CRasterImage> image(CreateRasterImage(0));
    if (!image)
        return 0;
    image->pixelFormat = (selector & 1) ? PIXEL_RGB : PIXEL_ANY;
    image->hasAlpha = (selector & 2) ? 1 : 0;
    LoadIffImage(image.get(), &input, nullptr);
    return 0;
}
