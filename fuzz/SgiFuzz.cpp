// The SGI reader on arbitrary bytes; what it reads is written back, verbatim or run-length
// encoded, so the writer sees every layout the reader delivers.
#include "core/MemoryByteStream.h"
#include "core/RasterImage.h"
#include "formats/SaveOptions.h"
#include "formats/sgi/SgiCodec.h"
#include "fuzz/FuzzSupport.h"
#include "platform/win32/Win32.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzSwapStorage();
    if (size < 1 || size > UINT32_MAX)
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
    CMemoryByteStream input;
    if (!input.Open("sgi", GENERIC_READ | GENERIC_WRITE) ||
        !input.Write(data + 1, static_cast<uint32_t>(size - 1)) || !input.Open("sgi", GENERIC_READ))
        return 0;
    std::unique_ptr<CRasterImage> image(CreateRasterImage(0));
    if (!image)
        return 0;
    image->pixelFormat = (selector & 1) ? PIXEL_RGB : PIXEL_ANY;
    image->hasAlpha = (selector & 2) ? 1 : 0;
    image->bitsPerChannel = (selector & 4) ? 16 : 8;
    if (LoadSgiImage(image.get(), &input, nullptr) != 0)
        return 0;
    CMemoryByteStream output;
    if (!output.Open("out", GENERIC_READ | GENERIC_WRITE))
        return 0;
    SgiSaveOptions options = {(selector & 8) ? 1 : 0};
    SaveSgiImage(&output, image.get(), &options, nullptr);
    return 0;
}
