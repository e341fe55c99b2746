// The TIFF reader on arbitrary bytes: every request a caller can make must end in a code, never
// in a crash, an endless loop or an unbounded allocation.
#include "core/MemoryByteStream.h"
#include "core/RasterImage.h"
#include "formats/tiff/TiffReader.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

struct Request {
    int32_t pixelFormat;
    int32_t hasAlpha;
    int32_t bitsPerChannel;
    int32_t loadFlags;
    int32_t pageIndex;
};

// The file's own format with alpha and 16 bits and every page; then RGB of one page.
constexpr Request kRequests[] = {
    {PIXEL_ANY, 1, 16, LOADFLAG_PAGES_IF_NO_INDEX, -1},
    {PIXEL_RGB, 0, 8, 0, 1},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzSwapStorage();
    for (const Request& request : kRequests) {
        std::unique_ptr<CRasterImage> image(CreateRasterImage(request.loadFlags));
        if (image == nullptr)
            return 0;
        image->pixelFormat = request.pixelFormat;
        image->hasAlpha = request.hasAlpha;
        image->bitsPerChannel = request.bitsPerChannel;
        image->pageIndex = request.pageIndex;
        CMemoryByteStream stream;
        stream.Attach(const_cast<uint8_t*>(data), static_cast<int64_t>(size), GENERIC_READ, 0);
        // Results are not the target's concern: it looks for faults on every path.
        (void)ReadTiff(image.get(), &stream, nullptr);
    }
    return 0;
}
