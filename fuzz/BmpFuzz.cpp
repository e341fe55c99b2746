// The BMP reader on arbitrary bytes, into a paged image or a DIB-backed one; what it reads is
// written back and read again, and must come back the same.
#include "core/DibImage.h"
#include "core/MemoryByteStream.h"
#include "core/RasterImage.h"
#include "formats/CodecSupport.h"
#include "formats/FormatRegistry.h"
#include "formats/SaveOptions.h"
#include "formats/bmp/BmpCodec.h"
#include "fuzz/FuzzSupport.h"
#include "platform/win32/Win32.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// Larger pictures only repeat the same work row after row; they would slow the search down.
constexpr int64_t kMostPixels = 1 << 22;

bool OpenInput(CMemoryByteStream& stream, const uint8_t* data, size_t size) {
    return stream.Open("in", GENERIC_READ | GENERIC_WRITE) &&
           (size == 0 || stream.Write(data, static_cast<uint32_t>(size))) &&
           stream.Open("in", GENERIC_READ);
}

bool SmallEnough(CMemoryByteStream& input) {
    BmpCodec probe;
    InitBmpCodec(&probe);
    probe.stream = &input;
    bool small = !ReadBmpHeader(&probe) || int64_t{probe.width} * probe.height <= kMostPixels;
    FreeBmpCodec(&probe);
    return small && input.Seek(0, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzSwapStorage();
    if (size < 1 || size > UINT32_MAX)
        return 0;
    // The first byte picks the request: RGB or the file's own model, a DIB-backed image, and
    // the form written back.
    const uint8_t selector = data[0];
    CMemoryByteStream input;
    if (!OpenInput(input, data + 1, size - 1) || !SmallEnough(input))
        return 0;
    std::unique_ptr<CRasterImage> image((selector & 2) ? CreateDibImage(0) : CreateRasterImage(0));
    if (!image)
        return 0;
    image->pixelFormat = (selector & 1) ? PIXEL_RGB : PIXEL_ANY;
    if (LoadBmpImage(image.get(), &input, nullptr) != 0 || !CanSaveBmpImage(image.get()))
        return 0;

    // The memory stream grows by its block size; sized once, it does not copy itself over and
    // over for a large picture.
    CMemoryByteStream output;
    if (!output.Open("out", GENERIC_READ | GENERIC_WRITE) ||
        !output.Grow(int64_t{image->rowBytes} * image->rowCount + 2048))
        return 0;
    const BmpSaveOptions options = {(selector & 4) ? 1 : 0};
    if (SaveBmpImage(&output, image.get(), &options, nullptr) != 0 || !output.Seek(0, 0))
        __builtin_trap();
    std::unique_ptr<CRasterImage> back(CreateRasterImage(0));
    back->pixelFormat = PIXEL_ANY;
    if (LoadBmpImage(back.get(), &output, nullptr) != 0 || back->width != image->width ||
        back->rowCount != image->rowCount || back->pixelFormat != image->pixelFormat)
        __builtin_trap();
    const size_t bytes =
        static_cast<size_t>(image->width) * (image->pixelFormat == PIXEL_RGB ? 3 : 1);
    for (int32_t y = 0; y < image->rowCount; ++y) {
        const uint8_t* a = LockRowForRead(image.get(), y);
        const uint8_t* b = LockRowForRead(back.get(), y);
        if (a == nullptr || b == nullptr || std::memcmp(a, b, bytes) != 0)
            __builtin_trap();
    }
    return 0;
}
