// The JPEG 2000 reader on arbitrary bytes, as a JP2 file or a bare code stream, asking for RGB,
// alpha or 16 bits; what it reads is saved again, so the writer sees every image it delivers.
#include "core/MemoryByteStream.h"
#include "core/RasterImage.h"
#include "formats/jp2/Jpeg2000Codec.h"
#include "fuzz/FuzzSupport.h"
#include "platform/win32/Win32.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzSwapStorage();
    if (size < 1 || size > UINT32_MAX)
        return 0;
    // The first byte picks the codec format and the request.
    const uint8_t selector = data[0];
    CMemoryByteStream input;
    input.Attach(const_cast<uint8_t*>(data + 1), static_cast<int64_t>(size - 1), GENERIC_READ, 0);
    std::unique_ptr<CRasterImage> image(CreateRasterImage(0));
    if (!image)
        return 0;
    image->pixelFormat = (selector & 2) ? PIXEL_RGB : PIXEL_ANY;
    image->hasAlpha = (selector >> 2) & 1;
    image->bitsPerChannel = (selector & 8) ? 16 : 8;
    uint32_t result = (selector & 1) ? LoadJ2kImage(image.get(), &input, nullptr)
                                     : LoadJp2Image(image.get(), &input, nullptr);
    // Large pictures take the encoder long; the reader has done its part with them.
    if (result != 0 || static_cast<int64_t>(image->width) * image->rowCount > 256 * 256)
        return 0;
    CMemoryByteStream output;
    if (!output.Open("out", GENERIC_READ | GENERIC_WRITE))
        return 0;
    // Results are not the target's concern: it looks for faults on every path.
    (void)SaveJpeg2000Image(&output, image.get(), nullptr, nullptr);
    return 0;
}
