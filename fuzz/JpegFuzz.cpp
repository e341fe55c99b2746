// The JPEG reader on arbitrary bytes, through a memory stream as the thumbnail cache and the
// viewers hand it files; what it decodes is written back with the JPEG writer.
#include "core/ErrorCodes.h"
#include "core/MemoryByteStream.h"
#include "core/ProgressSink.h"
#include "core/RasterImage.h"
#include "formats/SaveOptions.h"
#include "formats/jpeg/JpegCodec.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// Cancels once a megapixel has been decoded: a header may declare 30000 x 30000 pixels
// that the library then fills in, which takes seconds per input without finding anything new.
class PixelBudget : public CProgressSink {
public:
    explicit PixelBudget(const CRasterImage* image) : m_image(image) {}
    int32_t Begin(int32_t) override { return 0; }
    uint32_t Step(int32_t rows) override {
        return static_cast<int64_t>(rows) * m_image->width > (1 << 20) ? ERR_CANCELLED : 0;
    }
    void End() override {}

private:
    const CRasterImage* m_image;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzSwapStorage();
    // The requested model and the transform follow from the input's length, so that every seed
    // stays a plain JPEG file.
    static const int32_t kModels[] = {PIXEL_ANY, PIXEL_RGB, PIXEL_GREY, PIXEL_CMYK};
    std::unique_ptr<CRasterImage> image(CreateRasterImage(size & 4 ? LOADFLAG_SUBIMAGE : 0));
    if (image == nullptr)
        return 0;
    image->pixelFormat = kModels[size % 4];

    CMemoryByteStream input;
    input.Attach(const_cast<uint8_t*>(data), static_cast<int64_t>(size), GENERIC_READ, 0);
    PixelBudget budget(image.get());
    if (LoadJpegImage(image.get(), &input, &budget) != 0)
        return 0;

    CMemoryByteStream output;
    if (!output.Open(nullptr, GENERIC_READ | GENERIC_WRITE))
        return 0;
    JpegSaveOptions options = {0, static_cast<int32_t>(size % 101), static_cast<int32_t>(size & 8)};
    // Results are not the target's concern: it looks for faults on every path.
    (void)SaveJpegImage(&output, image.get(), &options, &budget);
    return 0;
}
